/*
 * Builds one index table sized for a single draw and reuses it for every chunk of sprites. Reserve
 * sizes the vertex store and fills the indices, and Draw then walks the sprites in chunks of at
 * most kQuadsPerDraw, pointing each DrawIndexed at that chunk's first vertex so the same indices
 * 0..N serve every chunk. Without indices (Reserve(0) or after Release), Draw draws nothing.
 */
#include "effects/QuadBatch.h"

#include "render/RenderDevice.h"

#include <algorithm>

void CQuadBatch::Reserve(int quads)
{
    quads = std::max(quads, 0);
    m_vertices.assign(static_cast<size_t>(quads) * 4, Vertex{});
    // The cap keeps every index within 16 bits: the last sprite of a full draw starts at 8191 * 4
    // = 32764 and ends at 32767.
    const int perDraw = std::min(quads, kQuadsPerDraw);
    m_indices.resize(static_cast<size_t>(perDraw) * 6);
    // Strip corners 0, 1, 2, 3 become the triangles (0, 1, 2) and (2, 1, 3): the strip's second triangle
    // with its winding, so that culling treats both paths alike.
    for (int q = 0; q < perDraw; ++q)
    {
        const auto base = static_cast<uint16_t>(q * 4);
        uint16_t* out = &m_indices[static_cast<size_t>(q) * 6];
        out[0] = base;
        out[1] = static_cast<uint16_t>(base + 1);
        out[2] = static_cast<uint16_t>(base + 2);
        out[3] = static_cast<uint16_t>(base + 2);
        out[4] = static_cast<uint16_t>(base + 1);
        out[5] = static_cast<uint16_t>(base + 3);
    }
}

void CQuadBatch::Release()
{
    // After this Capacity is 0 and Draw emits nothing until the next Reserve.
    m_vertices = {};
    m_indices = {};
}

void CQuadBatch::Draw(CRenderDevice& device, int quads) const
{
    // The clamp keeps first() within the stored vertices; a negative count draws nothing.
    Draw(
        device,
        std::span<const Vertex>(m_vertices).first(static_cast<size_t>(std::clamp(quads, 0, Capacity())) * 4));
}

void CQuadBatch::Draw(CRenderDevice& device, std::span<const Vertex> source) const
{
    const int perDraw = static_cast<int>(m_indices.size() / 6);
    const int quads = static_cast<int>(source.size() / 4);
    // Without indices the loop below would never advance (first += 0), so there is nothing to
    // draw.
    if (perDraw == 0) return;
    for (int first = 0; first < quads; first += perDraw)
    {
        // The last chunk takes what is left: 10000 sprites give draws of 8192 and 1808.
        const int count = std::min(perDraw, quads - first);
        device.DrawIndexed(Prim::TriangleList, source.data() + static_cast<size_t>(first) * 4, count * 4,
                           m_indices.data(), count * 6);
    }
}
