#include "effects/ParticleQuads.h"

#include "effects/LayerFamily.h"
#include "effects/QuadBatch.h"
#include "render/RenderDevice.h"

#include <algorithm>

namespace Particles
{
void SendQuads(CRenderDevice& device, const CParticleSystem& system, CQuadBatch& batch, int quads,
               bool oneDrawPerQuad)
{
    const auto source = system.Quads();
    const auto materials = system.Materials();
    quads = std::clamp(quads, 0, static_cast<int>(materials.size()));
    if (oneDrawPerQuad)
    {
        for (int q = 0; q < quads; ++q)
        {
            if (materials[static_cast<size_t>(q)] != kNoMaterial)
                LayerFamily::SetUniformMaterial(device, materials[static_cast<size_t>(q)]);
            device.Draw(Prim::TriangleStrip, &source[static_cast<size_t>(q) * 4], 4);
        }
        return;
    }
    quads = std::min(quads, batch.Capacity());
    if (quads <= 0) return;
    const auto used = materials.first(static_cast<size_t>(quads));
    if (std::all_of(used.begin(), used.end(), [](float m) { return m == kNoMaterial; }))
    {
        // Nothing to light: the system's own quads go to the device as they are.
        batch.Draw(device, source.first(static_cast<size_t>(quads) * 4));
        return;
    }
    // Lit sprites: the lighting of a quad with zero normals is its material's emissive plus ambient
    // (no global ambient is set), so the colour goes into the vertices and lighting is switched off.
    const auto out = batch.Vertices();
    for (size_t q = 0; q < static_cast<size_t>(quads); ++q)
    {
        const float m = materials[q];
        for (size_t k = q * 4; k < q * 4 + 4; ++k)
        {
            out[k] = source[k];
            if (m != kNoMaterial) out[k].color = LitColor(m, source[k].color);
        }
    }
    device.SetLighting(false);
    batch.Draw(device, quads);
}
} // namespace Particles
