/*
 * Draws two additive overlay layers from a shared textured quad. At Start, CRayDrawing gives each
 * of RayCount rays a random spin rate and size. Each frame it sets a perspective camera and
 * additive blending and draws every ray as a quad that turns at its own rate, stretches with a
 * sine of its phase and shines with a flickering brightness. CLineDrawing cuts the quad into
 * NBLines strips, stacked or side by side depending on Sens, and each strip pulses in opacity from
 * its own random phase. CRayLayer and CLineLayer bind script parameters to these drawings and
 * forward Start, Stop and every draw phase to them.
 */
#include "layers/RayLayers.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/CountLimits.h"
#include "effects/LayerDrawing.h"
#include "render/RenderDevice.h"

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace LayerFamily;

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// The quad both layers repeat: corners at +-1, the texture mirrored in u and kept 0.002 inside its edges,
// opaque white.
Quad RepeatedQuad()
{
    Quad quad = InsetQuad();
    for (Vertex& v : quad)
    {
        v.x *= 2.0f;
        v.y *= 2.0f;
        v.color = 0xFFFFFFFF;
    }
    return quad;
}

// D = rand() % 1000 * 0.001 from the shared generator, a new draw at every use.
float Draw01()
{
    // There are only 1000 steps: a draw of 1234 gives 234 * 0.001 = 0.234, and the result stays
    // within 0..0.999.
    return static_cast<float>(SharedRandom() % 1000) * 0.001f;
}

// The strip width divides by the number of strips.
void RequireLines(int lines)
{
    // A count of zero or less stops with a fatal error before the upper limit is checked.
    if (lines < 1) FatalError("LineLayer : NBLines must be 1 or more, not %i.", lines);
    CountLimits::Require("LineLayer", "NBLines", lines, CountLimits::kLines);
}

int ScanInt(const std::string& text, int current)
{
    int value = current;
    // If the text holds no integer, sscanf leaves value untouched and the current setting is kept;
    // %i also reads 0x hex and leading-0 octal, so "010" gives 8.
    std::sscanf(text.c_str(), "%i", &value);
    return value;
}
} // namespace

// ---- RayLayer ----

void CRayDrawing::Start(CRenderDevice& device, const RayParameters& p)
{
    m_texture = LayerDrawing::LoadTexture(device, p.AlphaTexture, p.Texture);
    m_base = RepeatedQuad();
    for (Vertex& v : m_base)
    {
        // Only the scale goes into m_base; DrawRay adds the offsets after each ray's transform, so
        // they shift the ray on screen instead of turning with it.
        v.x *= p.XScale;
        v.y *= p.YScale;
    }
    // assign zeroes every entry, so each Start draws fresh rays; the order of the draws below
    // fixes which generator value lands in which slot.
    m_rays.assign(RayCount, RayEntry{});
    for (RayEntry& ray : m_rays)
    {
        // The first two draws once filled entries 4 and 5, which end as 0.
        Draw01();
        Draw01();
        ray[4] = ray[5] = 0.0f;
        // ray[8] is the size, 0.2..0.6995; ray[3] below is the spin rate, -2.5..2.495, and a draw
        // of 0.9 gives 2.0.
        ray[8] = Draw01() * 0.5f + 0.2f;
        ray[0] = std::sin(Draw01() * kPi - kPi / 2.0f) * 5.0f;
        ray[1] = std::sin(Draw01() * kPi - kPi / 2.0f) * 5.0f;
        ray[2] = std::sin(Draw01() * kPi - kPi / 2.0f) * 3.0f;
        ray[3] = (Draw01() - 0.5f) * 5.0f;
        ray[6] = ray[7] = 0.0f;
    }
}

void CRayDrawing::Stop(CRenderDevice& device)
{
    if (m_texture) device.DeleteTexture(m_texture);
    m_texture = nullptr;
    // Emptying m_rays means a Draw after Stop loops over no rays.
    m_rays = {};
}

void CRayDrawing::SetUp(CRenderDevice& device, const RayParameters& p)
{
    device.PushMatrices();
    LayerDrawing::SetCamera(device, -10.0f, 1.0f, 50.0f);
    if (p.AlphaType == 0)
    {
        ApplyAlphaType(device, 0);
    }
    else if (p.AlphaType == 1)
    {
        device.SetLighting(true);
        device.SetAlphaBlend(true);
        device.SetDepthTest(false);
        device.SetSrcBlend(Blend::One);
        device.SetDestBlend(Blend::InvSrcAlpha);
    }
    // Whatever the AlphaType, the rays add to the frame.
    device.SetSrcBlend(Blend::One);
    device.SetDestBlend(Blend::One);
    device.SetFog(false);
    // With depth writes off, overlapping rays do not hide one another; Draw turns them back on
    // afterwards.
    device.SetDepthWrite(false);
    device.SetCullMode(Cull::None);
    device.SetTexture(0, m_texture);
}

void CRayDrawing::DrawRay(CRenderDevice& device, const RayParameters& p, int k, float fade, float t)
{
    const RayEntry& ray = m_rays[static_cast<size_t>(k)];
    const float ie = p.IntensityEffect;
    const float size = ray[8];
    // The angle grows linearly with t: a rate of 2 at t 1.5 turns the ray 3 radians.
    const float angle = ray[3] * t;
    const float c = std::cos(angle), s = std::sin(angle);
    const Matrix spin = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The view matrix that ApplyCamera has just built moves the points here, and the device applies it
    // once more when it draws them: the rays sit twice as far away as the camera's target.
    const Matrix moved = MultiplyMatrix(spin, device.GetViewMatrix());
    // Adding the ray index keeps the rays out of step, with neighbours one radian apart.
    const float phase = static_cast<float>(k) + t;
    // With ie 1, size 0.5 and sin 0, stretchX is 5, so the size term dominates and the sine only
    // wobbles it; stretchY can drop below 0 (cos -1 with size 0.5 gives -0.5), which flips the
    // quad vertically.
    const float stretchX = ie * (std::sin(phase) + size * ie * 10.0f);
    const float stretchY = (std::cos(phase) + size) * ie;
    Quad corners = m_base;
    for (Vertex& v : corners)
    {
        const auto q = LayerDrawing::TransformPoint(moved, stretchX * v.x, stretchY * v.y, v.z);
        v.x = q[0] + p.XOffset;
        v.y = q[1] + p.YOffset;
        v.z = q[2];
    }
    const float r = static_cast<float>(FlickerDraw());
    // The main term is |sin(phase)| * 0.4, peaking at 0.4 times fade; the random term is scaled by
    // 0.00008, so r = 500 adds 0.04.
    const float brightness = (r * 0.001f * 0.08f + std::fabs(std::sin(phase)) * 0.4f) * fade;
    if (p.AlphaType == 1)
    {
        SetUniformMaterial(device, brightness);
        // The brightness goes into the material, and the vertices stay black with only alpha fade
        // * 255.
        const uint32_t black = AlphaByte(fade * 255.0f) << 24;
        for (Vertex& v : corners)
            v.color = black;
    }
    else
    {
        // Multiplying one byte by 0x01010101 copies it into all four channels: brightness 0.4
        // gives about byte 102, so colour 0x66666666.
        const uint32_t grey = AlphaByte(brightness * 255.0f) * 0x01010101u;
        for (Vertex& v : corners)
            v.color = grey;
    }
    device.Draw(Prim::TriangleStrip, corners.data(), 4);
}

void CRayDrawing::Draw(CRenderDevice& device, const RayParameters& p, float fade, float t)
{
    // The PushMatrices inside SetUp is undone by the PopMatrices below; rays are drawn in index
    // order.
    SetUp(device, p);
    for (int k = 0; k < static_cast<int>(m_rays.size()); ++k)
        DrawRay(device, p, k, fade, t);
    RestoreStates(device);
    // The layers above (a 3D scene above all) expect the depth buffer written again.
    device.SetDepthWrite(true);
    device.PopMatrices();
}

CRayLayer::CRayLayer(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    RayParameters& p = m_parameters;
    DeclareString("AlphaTexture", &p.AlphaTexture);
    DeclareString("Texture", &p.Texture);
    DeclareFloat("XOffset", &p.XOffset);
    DeclareFloat("YOffset", &p.YOffset);
    DeclareFloat("XScale", &p.XScale);
    DeclareFloat("YScale", &p.YScale);
    DeclareFloat("IntensityEffect", &p.IntensityEffect);
    DeclareInt("AlphaType", &p.AlphaType);
    m_name = GeneratedName("Ray Layer [%X]");
}

CRayLayer::~CRayLayer() = default;

void CRayLayer::Start()
{
    CEnvelopeLayer::Start();
    // Without a device nothing is loaded, and Frame draws nothing either, since each step checks
    // m_device.
    if (m_device) m_drawing.Start(*m_device, m_parameters);
}

void CRayLayer::Stop()
{
    if (m_device) m_drawing.Stop(*m_device);
}

void CRayLayer::Frame()
{
    if (m_device) m_drawing.Draw(*m_device, m_parameters, m_fade, m_localTime);
}

void CRayLayer::DrawRising()
{
    Frame();
}

void CRayLayer::DrawFalling()
{
    Frame();
}

void CRayLayer::DrawStable()
{
    Frame();
}

// ---- LineLayer ----

void CLineDrawing::Start(CRenderDevice& device, const LineParameters& p)
{
    RequireLines(p.NBLines);
    m_texture = LayerDrawing::LoadTexture(device, p.AlphaTexture, p.Texture);
    m_base = RepeatedQuad();
    for (Vertex& v : m_base)
    {
        v.x = p.XScale * v.x + p.XOffset;
        v.y = p.YScale * v.y + p.YOffset;
    }
    // The phases are cleared and drawn again, so each Start gives the strips new random pulse
    // offsets.
    m_phases.clear();
    CoverStrips(p.NBLines);
}

void CLineDrawing::CoverStrips(int lines)
{
    // The drawing keeps one phase more than there are strips, so NBLines 4 keeps 5. The list only
    // grows: lowering NBLines keeps the old phases, and raising it appends fresh ones.
    const size_t wanted = static_cast<size_t>(lines) + 1;
    while (m_phases.size() < wanted)
        m_phases.push_back(static_cast<float>(SharedRandom()) / 32768.0f);
}

void CLineDrawing::Stop(CRenderDevice& device)
{
    m_phases = {};
    if (m_texture) device.DeleteTexture(m_texture);
    m_texture = nullptr;
}

uint32_t CLineDrawing::StripColor(const LineParameters& p, size_t strip, float fade, float t) const
{
    // The pulse |sin(phase + t)| lies in 0..1; with Sens set, IntensityMax scales it, and
    // otherwise it peaks at 204, 80% of 255.
    const float wave = std::fabs(std::sin(m_phases[strip] + t));
    const float alpha = p.Sens != 0 ? wave * fade * p.IntensityMax * 255.0f : wave * fade * 204.0f;
    return OpacityColor(alpha, 0xFFFFFF);
}

void CLineDrawing::DrawStacked(CRenderDevice& device, const LineParameters& p, float fade, float t)
{
    const int n = p.NBLines;
    // d is the strip size left after the Tracking gaps: YScale 1, 4 lines and Tracking 0.05 give
    // (1 - 0.2) / 4 = 0.2.
    const float d = (p.YScale - static_cast<float>(n) * p.Tracking) / static_cast<float>(n);
    Quad quad = m_base;
    for (Vertex& v : quad)
    {
        v.x = v.x * p.XScale + p.XOffset;
        v.y = d * v.y + p.YOffset;
        v.color = StripColor(p, 0, fade, t);
    }
    device.Draw(Prim::TriangleStrip, quad.data(), 4);
    // The first two quads both take phase 0: n + 1 quads in all.
    for (int i = 0; i < n; ++i)
    {
        const uint32_t color = StripColor(p, static_cast<size_t>(i), fade, t);
        for (Vertex& v : quad)
        {
            v.y += p.Tracking + d;
            v.color = color;
        }
        device.Draw(Prim::TriangleStrip, quad.data(), 4);
    }
}

void CLineDrawing::DrawSideBySide(CRenderDevice& device, const LineParameters& p, float fade, float t)
{
    const int n = p.NBLines;
    const float d = (p.XScale - static_cast<float>(n) * p.Tracking) / static_cast<float>(n);
    Quad quad = m_base;
    for (Vertex& v : quad)
    {
        v.x = d * v.x + p.XOffset;
        v.y = v.y * p.YScale + p.YOffset;
        v.color = StripColor(p, 0, fade, t);
    }
    device.Draw(Prim::TriangleStrip, quad.data(), 4);
    // Side by side draws n quads in all, the first plus n - 1 steps, each shifted right by
    // Tracking + d.
    for (int i = 1; i < n; ++i)
    {
        const uint32_t color = StripColor(p, static_cast<size_t>(i), fade, t);
        for (Vertex& v : quad)
        {
            v.x += p.Tracking + d;
            v.color = color;
        }
        device.Draw(Prim::TriangleStrip, quad.data(), 4);
    }
}

void CLineDrawing::Draw(CRenderDevice& device, const LineParameters& p, float fade, float t)
{
    // This guards against a count under 1; CoverStrips then tops up the phases if NBLines has
    // grown since Start.
    if (p.NBLines < 1) return;
    CoverStrips(p.NBLines);
    device.PushMatrices();
    LayerDrawing::SetCamera(device, -5.0f, 1.0f, 1500.0f);
    ApplyAlphaType(device, 0);
    device.SetTexture(0, m_texture);
    // Sens chooses the layout: non-zero stacks the strips along y, and zero lays them along x.
    if (p.Sens != 0)
        DrawStacked(device, p, fade, t);
    else
        DrawSideBySide(device, p, fade, t);
    RestoreStates(device);
    device.PopMatrices();
}

CLineLayer::CLineLayer(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    LineParameters& p = m_parameters;
    DeclareAccessor("AlphaTexture", TextSetter(&p.AlphaTexture));
    DeclareAccessor("Texture", TextSetter(&p.Texture));
    DeclareAccessor("XOffset", ScanFloatSetter(&p.XOffset));
    DeclareAccessor("YOffset", ScanFloatSetter(&p.YOffset));
    DeclareAccessor("XScale", ScanFloatSetter(&p.XScale));
    DeclareAccessor("YScale", ScanFloatSetter(&p.YScale));
    DeclareAccessor("XOffsetDelta", ScanFloatSetter(&p.XOffsetDelta));
    DeclareAccessor("YOffsetDelta", ScanFloatSetter(&p.YOffsetDelta));
    DeclareAccessor("XScaleDelta", ScanFloatSetter(&p.XScaleDelta));
    DeclareAccessor("YScaleDelta", ScanFloatSetter(&p.YScaleDelta));
    DeclareAccessor("NBLines",
                    [&p](const std::string& text)
                    {
                        // Refused at once, so that the script line that sets it is the one reported.
                        const int lines = ScanInt(text, p.NBLines);
                        // ScanInt keeps the old count when the text has no number, so only a
                        // parsed value below 1 or over the limit is refused.
                        RequireLines(lines);
                        p.NBLines = lines;
                        return true;
                    });
    DeclareAccessor("Tracking", ScanFloatSetter(&p.Tracking));
    DeclareAccessor("Sens",
                    [&p](const std::string& text)
                    {
                        p.Sens = ScanInt(text, p.Sens);
                        return true;
                    });
    DeclareAccessor("IntensityMax", ScanFloatSetter(&p.IntensityMax));
    m_name = GeneratedName("Gfx Layer [%X]");
}

CLineLayer::~CLineLayer() = default;

void CLineLayer::Start()
{
    CEnvelopeLayer::Start();
    if (m_device) m_drawing.Start(*m_device, m_parameters);
}

void CLineLayer::Stop()
{
    if (m_device) m_drawing.Stop(*m_device);
}

void CLineLayer::Frame()
{
    if (m_device) m_drawing.Draw(*m_device, m_parameters, m_fade, m_localTime);
}

void CLineLayer::DrawRising()
{
    Frame();
}

void CLineLayer::DrawFalling()
{
    Frame();
}

void CLineLayer::DrawStable()
{
    Frame();
}
