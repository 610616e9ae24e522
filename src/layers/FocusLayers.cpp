#include "layers/FocusLayers.h"

#include "core/ParameterTable.h"
#include "effects/LayerDrawing.h"
#include "effects/LayerFamily.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

#include <cmath>
#include <numbers>

namespace
{
// Strip order, the texture kept 0.002 inside its edges.
std::array<Vertex, 4> InsetStrip(float x, float y)
{
    auto corner = [](float cx, float cy, float u, float v)
    { return Vertex{cx, cy, 0, 0, 0, 0, 0xFFFFFFFF, u, v, 0, 0}; };
    return {corner(x, -y, 0.998f, 0.998f), corner(x, y, 0.998f, 0.002f), corner(-x, -y, 0.002f, 0.998f),
            corner(-x, y, 0.002f, 0.002f)};
}
} // namespace

CFocalGFX::CFocalGFX(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    DeclareAccessor("BlurryMap", TextSetter(&m_blurryMap));
    DeclareAccessor("AlphaMap", TextSetter(&m_alphaMap));
    DeclareAccessor("OrigMap", TextSetter(&m_origMap));
    DeclareAccessor("XScale", ScanFloatSetter(&m_xScale));
    DeclareAccessor("YScale", ScanFloatSetter(&m_yScale));
    m_quad = InsetStrip(0.5f, 0.5f);
}

CFocalGFX::~CFocalGFX() = default;

int CFocalGFX::BlurredAlpha(float fade)
{
    if (!(fade <= 0.99f)) return -1;
    return static_cast<int>(
        LayerFamily::AlphaByte(std::sin(fade * std::numbers::pi_v<float> / 0.99f) * 255.0f));
}

int CFocalGFX::SharpAlpha(float fade)
{
    if (!(fade >= 0.3f)) return -1;
    // 255 / 0.7: opaque at Fade 1 (the small bias keeps float rounding from landing at 254).
    return static_cast<int>(LayerFamily::AlphaByte((static_cast<double>(fade) - 0.3) * 364.2857 + 1e-3));
}

void CFocalGFX::Start()
{
    CEnvelopeLayer::Start();
    m_quad = InsetStrip(0.5f, 0.5f);
    for (Vertex& v : m_quad)
    {
        v.x *= m_xScale;
        v.y *= m_yScale;
    }
    if (!m_device) return;
    m_blurred = LayerDrawing::LoadTexture(*m_device, m_alphaMap, m_blurryMap);
    m_sharp = LayerDrawing::LoadTexture(*m_device, m_alphaMap, m_origMap);
}

void CFocalGFX::Stop()
{
    if (!m_device) return;
    if (m_blurred) m_device->DeleteTexture(m_blurred);
    if (m_sharp) m_device->DeleteTexture(m_sharp);
    m_blurred = m_sharp = nullptr;
}

void CFocalGFX::DrawRising()
{
    Frame();
}

void CFocalGFX::DrawFalling()
{
    Frame();
}

void CFocalGFX::DrawStable()
{
    Frame();
}

void CFocalGFX::DrawImage(CTexture* texture, int alpha)
{
    if (alpha < 0) return;
    for (Vertex& v : m_quad)
        v.color = (static_cast<uint32_t>(alpha) << 24) | 0xFFFFFFu;
    m_device->SetTexture(0, texture);
    m_device->Draw(Prim::TriangleStrip, m_quad.data(), 4);
}

void CFocalGFX::Frame()
{
    if (!m_device) return;
    CRenderDevice& d = *m_device;
    d.PushMatrices();
    d.SetOrthographic(1, 1, 1, -1);
    d.SetLighting(false);
    d.SetAlphaBlend(true);
    d.SetDepthTest(false);
    d.SetAlphaOp(0, 2);
    d.SetAlphaArg1(0, 1);
    d.SetAlphaArg2(0, 2);
    d.SetSrcBlend(4);
    d.SetDestBlend(5);
    DrawImage(m_blurred, BlurredAlpha(m_fade));
    DrawImage(m_sharp, SharpAlpha(m_fade));
    d.SetAlphaOp(0, 0);
    d.SetLighting(false);
    d.SetAlphaBlend(false);
    d.PopMatrices();
}
