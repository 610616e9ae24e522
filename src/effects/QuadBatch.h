#pragma once
// Sends many four-vertex sprites (triangle-strip corner order) to the device in a few streamed indexed
// draws instead of one Draw per sprite. The blending order is kept (triangles are drawn in sprite order), so
// with depth writes off the picture equals the one-draw-per-sprite path. Storage is sized once (Reserve);
// drawing allocates nothing.
#include "render/RenderTypes.h"

#include <cstdint>
#include <span>
#include <vector>

class CRenderDevice;

class CQuadBatch
{
public:
    // Sprites per DrawIndexed: 16-bit indices reach 65536 vertices.
    static constexpr int kQuadsPerDraw = 8192;

    // Room for `quads` sprites (vertices for all, indices for one draw).
    void Reserve(int quads);
    void Release();
    int Capacity() const { return static_cast<int>(m_vertices.size() / 4); }

    // Where the caller writes its sprites (4 vertices each, strip order), up to Capacity.
    std::span<Vertex> Vertices() { return m_vertices; }

    // Draws the first `quads` sprites as triangle lists. Sprites beyond the capacity are dropped.
    void Draw(CRenderDevice& device, int quads) const;
    // The same sprites, taken from `source`, in the same streamed draws.
    void Draw(CRenderDevice& device, std::span<const Vertex> source) const;

private:
    std::vector<Vertex> m_vertices;
    std::vector<uint16_t> m_indices;
};
