/*
 * Draws two layers that disturb the picture, both built on the envelope layer base.
 * CParasitesLayer loads its texture and scales and offsets a fixed quad once in Start. Each
 * DrawFrame then takes values from the shared random generator for an opacity flicker and,
 * depending on Effect, a turn and shift or a zoom and shift, and draws the quad under an
 * orthographic projection. COnduleGFXLayer fills a vertex buffer at Start with a 64 x 64 point
 * grid and two triangles per cell, then rewrites every vertex's position, colour and wave height
 * each frame before drawing. Stop releases what Start created, and every draw phase forwards to
 * DrawFrame with the envelope's fade.
 */
#include "layers/ParasitesLayers.h"

#include "core/FrameClock.h"
#include "effects/LayerDrawing.h"
#include "effects/ZRotation.h"
#include "render/DeviceObjects.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace LayerFamily;

namespace
{
// One value of the shared random generator on the 0..1 scale (R / 32768).
float Unit()
{
    // Dividing by 32768 maps a draw of 16384 to 0.5; the result reaches 1 only if the generator
    // returns 32768 or more.
    return static_cast<float>(SharedRandom()) / 32768.0f;
}

// The starting world matrix for both layers: an Effect value not handled below leaves it in place,
// so the quad or grid is drawn untransformed.
const Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
} // namespace

// ---------------------------------------------------------------------------------------------------
// ParasitesLayer

CParasitesLayer::CParasitesLayer(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    ParasitesParameters& p = m_parameters;
    DeclareAccessor("AlphaType", ScanIntSetter(&p.AlphaType));
    DeclareAccessor("AlphaTexture", TextSetter(&p.AlphaTexture));
    DeclareAccessor("Texture", TextSetter(&p.Texture));
    DeclareAccessor("Effect", ScanIntSetter(&p.Effect));
    DeclareFloat("XOffset", &p.XOffset);
    DeclareFloat("YOffset", &p.YOffset);
    DeclareFloat("XScale", &p.XScale);
    DeclareFloat("YScale", &p.YScale);
    DeclareFloat("EffectIntensity", &p.EffectIntensity);
    DeclareFloat("Intensity", &p.Intensity);
    m_name = GeneratedName("Parasites Layer [%X]");
}

CParasitesLayer::~CParasitesLayer() = default;

Quad CParasitesLayer::BaseQuad()
{
    return LayerDrawing::InsetStrip(1, 1);
}

void CParasitesLayer::Start()
{
    // The base Start runs first, so the envelope is set up even when there is no device to load
    // into.
    CEnvelopeLayer::Start();
    if (!m_device) return;
    const ParasitesParameters& p = m_parameters;
    m_texture = LayerDrawing::LoadTexture(*m_device, p.AlphaTexture, p.Texture);
    // m_base is rebuilt from BaseQuad on every Start, so scale and offset are applied to fresh
    // corners and do not compound across runs: with XScale 0.5 and XOffset 0.1, a corner at x 1
    // lands at 0.6.
    m_base = BaseQuad();
    for (auto& v : m_base)
    {
        v.x = v.x * p.XScale + p.XOffset;
        v.y = v.y * p.YScale + p.YOffset;
    }
}

void CParasitesLayer::Stop()
{
    // The null check and the reset let Stop run twice, or run without a Start, without deleting
    // the same texture again.
    if (m_device && m_texture) m_device->DeleteTexture(m_texture);
    m_texture = nullptr;
}

void CParasitesLayer::DrawFrame(float fade)
{
    if (!m_device) return;
    CRenderDevice& device = *m_device;
    const ParasitesParameters& p = m_parameters;
    // ei scales every random term: at 0 the opacity is fade * Intensity * 255, the shake and zoom
    // vanish, and the quad holds still.
    const float ei = p.EffectIntensity;
    device.PushMatrices();
    device.SetOrthographic(1, 1, 1, -1);
    ApplyAlphaType(device, p.AlphaType);
    device.SetTexture(0, m_texture);
    // The random draws come in a fixed order: opacity, then the effect's own, then the material.
    double alpha = (1.0f - Unit() * ei) * fade * p.Intensity * 255.0f;
    // The opacity above takes away up to ei of the full value: with ei 1, a draw of 0.25, fade 1
    // and Intensity 1, it is 0.75 * 255 = 191.25.
    Matrix world = kIdentity;
    float dx = 0.0f, dy = 0.0f;
    if (p.Effect == 0)
    {
        // The turn reaches up to a full circle times ei, with a fresh angle every frame; the two
        // shake draws below divide by 65536, half the Unit scale.
        world = ZRotation(Unit() * ei * 2.0f * std::numbers::pi_v<float>);
        // The shake is one-sided: x leans left of centre, y only moves up.
        dx = (static_cast<float>(SharedRandom()) / 65536.0f - 0.4f) * ei;
        dy = static_cast<float>(SharedRandom()) / 65536.0f * ei;
    }
    else if (p.Effect == 1)
    {
        // The pulse scales x and y by 1 + ei * fade, so with ei 0.5 at full fade the quad is drawn
        // 1.5 times its size; each shift stays within 0.05 * ei either way.
        world[0] = world[5] = ei * fade + 1.0f;
        dx = (Unit() - 0.5f) * ei * 0.1f;
        dy = (Unit() - 0.5f) * ei * 0.1f;
    }
    device.SetWorldMatrix(world.data());
    // With AlphaType 1 the flicker goes into a uniform material instead, taken after the effect's
    // draws, and the vertex opacity becomes 0.
    if (p.AlphaType == 1)
    {
        SetUniformMaterial(device, Unit() * ei * fade * p.Intensity);
        alpha = 0.0;
    }
    // Corners are copied from m_base, so one frame's shift never carries into the next.
    Quad corners = m_base;
    for (auto& v : corners)
    {
        v.x += dx;
        v.y += dy;
        v.color = OpacityColor(alpha, v.color);
    }
    device.Draw(Prim::TriangleStrip, corners.data(), 4);
    RestoreStates(device);
    // This pairs with the PushMatrices at the top; any exit added after the push must also reach
    // it.
    device.PopMatrices();
}

void CParasitesLayer::DrawRising()
{
    // The rising, falling and stable phases differ only in m_fade, which DrawFrame folds into
    // opacity and zoom.
    DrawFrame(m_fade);
}

void CParasitesLayer::DrawFalling()
{
    DrawFrame(m_fade);
}

void CParasitesLayer::DrawStable()
{
    DrawFrame(m_fade);
}

// ---------------------------------------------------------------------------------------------------
// OnduleGFXLayer

COnduleGFXLayer::COnduleGFXLayer(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    OnduleParameters& p = m_parameters;
    DeclareAccessor("Effect", ScanIntSetter(&p.Effect));
    DeclareAccessor("AlphaTexture", TextSetter(&p.AlphaTexture));
    DeclareAccessor("Texture", TextSetter(&p.Texture));
    DeclareAccessor("XOffset", ScanFloatSetter(&p.XOffset));
    DeclareAccessor("YOffset", ScanFloatSetter(&p.YOffset));
    DeclareAccessor("XScale", ScanFloatSetter(&p.XScale));
    DeclareAccessor("YScale", ScanFloatSetter(&p.YScale));
    m_name = GeneratedName("Ondule Gfx Layer [%X]");
}

COnduleGFXLayer::~COnduleGFXLayer() = default;

void COnduleGFXLayer::Start()
{
    CEnvelopeLayer::Start();
    if (!m_device) return;
    m_texture = LayerDrawing::LoadTexture(*m_device, m_parameters.AlphaTexture, m_parameters.Texture);
    // The grid is written only when the device returns a buffer; without one, DrawFrame returns
    // early and the layer draws nothing.
    m_buffer = m_device->CreateVertexBuffer();
    if (m_buffer) WriteGrid();
}

void COnduleGFXLayer::WriteGrid()
{
    const OnduleParameters& p = m_parameters;
    // 64 * 64 = 4096 vertices and 63 * 63 * 6 = 23814 indices; every vertex number fits the 16-bit
    // indices written below.
    m_buffer->Create(false, VertexCount, IndexCount);
    if (Vertex* vertices = m_buffer->LockVertices())
    {
        for (int k = 0; k < Points; ++k)
            for (int i = 0; i < Points; ++i)
            {
                // a and b run from 0 to 1 across the grid, with point 63 giving 1, so x spans
                // XOffset +- XScale/2; the texture coordinates 1 - a and 1 - b flip the image both
                // ways.
                const float a = static_cast<float>(i) / Cells, b = static_cast<float>(k) / Cells;
                vertices[i + k * Points] = Vertex{(a - 0.5f) * p.XScale + p.XOffset,
                                                  (b - 0.5f) * p.YScale + p.YOffset,
                                                  0.0f,
                                                  0.0f,
                                                  0.0f,
                                                  1.0f,
                                                  0xFFFFFFFF,
                                                  1.0f - a,
                                                  1.0f - b,
                                                  0.0f,
                                                  0.0f};
            }
        m_buffer->UnlockVertices();
    }
    if (uint16_t* indices = m_buffer->LockIndices())
    {
        size_t at = 0;
        for (int k = 0; k < Cells; ++k)
            for (int n = 0; n < Cells; ++n)
            {
                // i00 is at column n, row k; i10 is one column right, i01 one row down and i11
                // diagonal. The two triangles share the edge from i10 to i01. For n 0 and k 0 the
                // indices are 0, 1, 64, 64, 1, 65.
                const int i00 = n + k * Points, i10 = n + 1 + k * Points;
                const int i01 = n + (k + 1) * Points, i11 = n + 1 + (k + 1) * Points;
                for (int index : {i00, i10, i01, i01, i10, i11})
                    indices[at++] = static_cast<uint16_t>(index);
            }
        m_buffer->UnlockIndices();
    }
}

void COnduleGFXLayer::Stop()
{
    if (!m_device) return;
    if (m_texture) m_device->DeleteTexture(m_texture);
    // The grid's buffer is the layer's too: it goes back with the texture.
    if (m_buffer) m_device->DeleteVertexBuffer(m_buffer);
    m_texture = nullptr;
    m_buffer = nullptr;
}

float COnduleGFXLayer::WaveHeight(float x, float y, float t)
{
    // The height depends only on the distance from (0, 0), so rings run outward as t grows. The
    // cosines of 0.2t and 0.5t swell and calm the whole surface, fabs keeps it at 0 or above, and
    // the peak is 2. At t 0 and distance 0 the height is 0.
    return std::fabs(std::sin(0.25f * std::sqrt(x * x + y * y) - t) * std::cos(0.2f * t) *
                     std::cos(0.5f * t) * 2.0f);
}

void COnduleGFXLayer::DrawFrame(float fade, float t)
{
    if (!m_device || !m_buffer) return;
    CRenderDevice& device = *m_device;
    const OnduleParameters& p = m_parameters;
    device.PushMatrices();
    // Culling is off, so triangles show whichever way they face once the waves tilt them.
    device.SetCullMode(Cull::None);
    LayerDrawing::LookAtOrigin(device, 6.5f, 0.7f, 1.0f, 1500.0f);
    // AlphaType is fixed at 0 for this layer, which has no parameter for it.
    ApplyAlphaType(device, 0);
    device.SetTexture(0, m_texture);
    // Every Effect sets its own world matrix, so that the grid sits where it belongs whatever the layer
    // below left (a 3D scene leaves its last object's matrix).
    double alpha = 0.0;
    Matrix world = kIdentity;
    switch (p.Effect)
    {
    case 0:
        alpha = fade * 255.0f;
        break;
    case 1:
        // Each frame takes a new brightness, up to 60 of 255 at full fade.
        alpha = Unit() * fade * 60.0f; // a dim flicker
        break;
    case 2:
        // The angle t * sin t swings back and forth with growing reach: about 1.57 radians at t =
        // pi/2 and about -4.71 at t = 3pi/2.
        world = ZRotation(t * std::sin(t));
        alpha = fade * 255.0f;
        break;
    default:
        break; // invisible
    }
    device.SetWorldMatrix(world.data());
    // All vertices share one white colour, so Effect decides only the opacity and the matrix.
    const uint32_t color = OpacityColor(alpha, 0xFFFFFF);
    if (Vertex* vertices = m_buffer->LockVertices())
    {
        for (int k = 0; k < Points; ++k)
            for (int i = 0; i < Points; ++i)
            {
                Vertex& v = vertices[i + k * Points];
                // WaveHeight takes the scaled x and y, so a larger XScale shows more rings across
                // the grid rather than stretching them; the positions are rewritten each frame, so
                // z never builds on the last frame's value.
                v.x = p.XOffset + p.XScale * (static_cast<float>(i) / Cells - 0.5f);
                v.y = (static_cast<float>(k) / Cells - 0.5f) * p.YScale + p.YOffset;
                v.color = color;
                v.z = WaveHeight(v.x, v.y, t);
            }
        m_buffer->UnlockVertices();
    }
    m_buffer->DrawTriangles();
    RestoreStates(device);
    device.PopMatrices();
}

void COnduleGFXLayer::DrawRising()
{
    // The wave follows the layer's local time, not a global clock.
    DrawFrame(m_fade, m_localTime);
}

void COnduleGFXLayer::DrawFalling()
{
    DrawFrame(m_fade, m_localTime);
}

void COnduleGFXLayer::DrawStable()
{
    DrawFrame(m_fade, m_localTime);
}
