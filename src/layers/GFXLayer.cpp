/*
 * Declares the script parameters of a GFX layer and hands each frame to CGfxDrawing, with the
 * envelope's Fade, local time, stable end, falling time and lifetime. Start loads the texture with
 * an optional alpha map, scales and offsets the base quad, and records the starting fade; for
 * Effect 2 it also lays a grid of triangles into a vertex buffer. Draw picks a renderer from
 * Effect at every frame, between a shared set-up and RestoreStates. Renderers 0, 1 and 3 move the
 * four-vertex quad and keep PrevFade to tell rising from falling. Renderer 2 breaks the grid into
 * spinning triangles after StableEnd.
 */
#include "layers/GFXLayer.h"

#include "effects/LayerDrawing.h"
#include "render/DeviceObjects.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace LayerFamily;

// Static, so there is one pair for all instances: Render3 writes both while rising, and the fall
// starts from GY.
float CGfxDrawing::GX = 0.0f;
float CGfxDrawing::GY = 0.0f;

namespace
{
// State values as the device's operations take them.
constexpr int kColorOpModulate = 1;
constexpr int kColorArgDiffuse = 3;
constexpr int kColorArgTexture = 2;
constexpr float kFieldOfView = 1.4765485f; // 84.6 degrees
} // namespace

void CGfxDrawing::Start(CRenderDevice& device, const GfxParameters& p, float fade)
{
    m_texture = device.CreateTexture();
    m_buffer = device.CreateVertexBuffer();
    if (m_texture)
    {
        if (!p.AlphaTexture.empty()) m_texture->SetAlphaMap(p.AlphaTexture, 255);
        m_texture->Load(p.Texture);
    }
    m_base = FullImageQuad();
    for (auto& v : m_base)
    {
        // The base quad is scaled, then offset: a corner at x = 1 with XScale 2 and XOffset 0.5
        // ends at 2.5.
        v.x = p.XScale * v.x + p.XOffset;
        v.y = p.YScale * v.y + p.YOffset;
    }
    // The first frame's rise-or-fall test compares against the fade at Start.
    PrevFade = fade;
    // The grid exists only if Effect is 2 at Start.
    if (p.Effect == 2) BuildGrid();
}

void CGfxDrawing::Stop(CRenderDevice& device)
{
    if (m_texture) device.DeleteTexture(m_texture);
    if (m_buffer) device.DeleteVertexBuffer(m_buffer);
    m_texture = nullptr;
    m_buffer = nullptr;
    m_pristine = {};
    m_working = {};
    m_centroids = {};
}

void CGfxDrawing::BuildGrid()
{
    const float s = 1.0f / 15.0f;
    const float step = 1.0f / 31.0f;
    // 15/31 is one single-precision factor (0.48387095); dividing the product by 31 would round
    // differently.
    const float span = 15.0f / 31.0f;
    m_pristine.clear();
    m_pristine.reserve(GridVertexCount);
    // The grid is laid out with single-precision loop variables, as the shatter's cell positions depend on
    // their rounding; the bound keeps it at 31 x 31 whatever that rounding does.
    int rows = 0;
    for (float y = -1.0f; y < 1.0f && rows < GridSide; y += s, ++rows)
    {
        int columns = 0;
        for (float x = -1.0f; x < 1.0f && columns < GridSide; x += s, ++columns)
        {
            // a and b grow by span × s = 1/31 per cell, the same as step. Texture coordinates
            // therefore fall from 1 at x = -1, and neighbouring cells meet.
            const float a = (x + 1.0f) * span;
            const float b = (y + 1.0f) * span;
            auto vertex = [](float vx, float vy, float u, float v, uint32_t color)
            { return Vertex{vx, vy, 0.0f, 0.0f, 0.0f, 1.0f, color, u, v, 0.0f, 0.0f}; };
            // Each cell is two triangles on its diagonal from (x, y) to (x + s, y + s), so every
            // triple of vertices is one piece for the shatter.
            m_pristine.push_back(vertex(x, y, 1 - a, 1 - b, 0xFFFFFF));
            m_pristine.push_back(vertex(x + s, y + s, 1 - a - step, 1 - b - step, 0xFFFFFF));
            m_pristine.push_back(vertex(x, y + s, 1 - a, 1 - b - step, 0xFFFFFF));
            m_pristine.push_back(vertex(x, y, 1 - a, 1 - b, 0));
            m_pristine.push_back(vertex(x + s, y, 1 - a - step, 1 - b, 0));
            m_pristine.push_back(vertex(x + s, y + s, 1 - a - step, 1 - b - step, 0));
        }
    }
    m_working = m_pristine;
    m_centroids.clear();
    // Builds one centroid per triangle, in vertex order; Render2 spins each triangle about its own
    // centroid.
    for (size_t i = 0; i + 2 < m_pristine.size(); i += 3)
    {
        const Vertex* t = &m_pristine[i];
        m_centroids.push_back({(t[0].x + t[1].x + t[2].x) / 3.0f, (t[0].y + t[1].y + t[2].y) / 3.0f,
                               (t[0].z + t[1].z + t[2].z) / 3.0f});
    }
    if (!m_buffer) return;
    const int count = static_cast<int>(m_pristine.size());
    // Indices count from 0 to count - 1. At 31 × 31 cells × 6 vertices = 5766 they fit in 16 bits.
    m_buffer->Create(false, count, count);
    if (uint16_t* indices = m_buffer->LockIndices())
    {
        for (int i = 0; i < count; ++i)
            indices[i] = static_cast<uint16_t>(i);
        m_buffer->UnlockIndices();
    }
    if (Vertex* vertices = m_buffer->LockVertices())
    {
        std::copy(m_pristine.begin(), m_pristine.end(), vertices);
        m_buffer->UnlockVertices();
    }
}

void CGfxDrawing::Draw(CRenderDevice& device, const GfxParameters& p, const GfxFrame& f)
{
    // An Effect outside 0 to RendererCount - 1 returns before any state or matrix is pushed. In
    // range, any value above 2 goes to Render3.
    if (p.Effect < 0 || p.Effect >= RendererCount) return;
    device.PushMatrices();
    SetUp(device, p, f);
    switch (p.Effect)
    {
    case 0:
        Render0(device, p, f);
        break;
    case 1:
        Render1(device, p, f);
        break;
    case 2:
        Render2(device, p, f);
        break;
    default:
        Render3(device, p, f);
        break;
    }
    RestoreStates(device);
    // Filtering, turned off in SetUp when Bilinear is false, is turned back on after
    // RestoreStates.
    if (!p.Bilinear) device.SetTextureFiltering(0, true);
    device.PopMatrices();
}

void CGfxDrawing::SetUp(CRenderDevice& device, const GfxParameters& p, const GfxFrame& f)
{
    LayerDrawing::LookAtOrigin(device, 7, kFieldOfView, 0.01f, 30.0f);
    device.SetColorOp(0, kColorOpModulate);
    device.SetColorArg1(0, kColorArgDiffuse);
    device.SetColorArg2(0, kColorArgTexture);
    device.SetFog(false);
    ApplyAlphaType(device, p.AlphaType);
    if (!p.Bilinear) device.SetTextureFiltering(0, false);
    // Spins about z by Rotate × LocalTime radians: Rotate 0.5 at 2 s turns the quad by 1 radian.
    const float theta = p.Rotate * f.LocalTime;
    const float c = std::cos(theta), s = std::sin(theta);
    const Matrix world = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device.SetWorldMatrix(world.data());
    device.SetTexture(0, m_texture);
}

void CGfxDrawing::Render0(CRenderDevice& device, const GfxParameters& p, const GfxFrame& f)
{
    // Only a non-rotating quad is drawn orthographically; a rotating one keeps the perspective
    // camera from SetUp.
    if (p.Rotate == 0.0f) device.SetOrthographic(1, 1, 1, -1);
    const float r = static_cast<float>(FlickerDraw());
    // Flicker grows with Scintille and Fade. A draw of 500 with Scintille 10 at Fade 1 takes 5 off
    // the opacity byte; with AlphaType 1 it comes off Fade itself.
    const float flicker = r * 0.001f * p.Scintille * f.Fade;
    double alpha = 0.0;
    // With AlphaType 1 the material carries the opacity, and the vertex alpha handed to
    // OpacityColor stays 0.
    if (p.AlphaType == 1)
        SetUniformMaterial(device, (f.Fade - flicker) * p.Intensity);
    else
        alpha = (f.Fade * 255.0f - flicker) * p.Intensity;
    ApplyMotion(m_base, m_frame, FadeMotion(p, f.Fade, PrevFade), p.XOffset, p.YOffset);
    for (auto& v : m_frame)
        v.color = OpacityColor(alpha, v.color);
    // Stored after use, so the next frame can tell rising from falling.
    PrevFade = f.Fade;
    device.Draw(Prim::TriangleStrip, m_frame.data(), 4);
}

void CGfxDrawing::Render1(CRenderDevice& device, const GfxParameters& p, const GfxFrame& f)
{
    device.SetOrthographic(1, 1, 1, -1);
    const float o = f.Fade * p.Intensity;
    double alpha = 0.0;
    if (p.AlphaType == 1)
        SetUniformMaterial(device, o);
    else
        alpha = o * 255.0f;
    // While rising or steady, the quad moves as in Render0 but without flicker.
    if (!IsFalling(f.Fade, PrevFade))
    {
        ApplyMotion(m_base, m_frame, FadeMotion(p, f.Fade, PrevFade), p.XOffset, p.YOffset);
        for (auto& v : m_frame)
            v.color = OpacityColor(alpha, v.color);
    }
    else
    {
        // The image keeps full opacity while it slides out; the offset eases in over the first tenth of
        // the fall.
        const float r = static_cast<float>(FlickerDraw());
        const uint32_t color = OpacityColor((255.0f - r * 0.001f * p.Scintille) * p.Intensity, 0xFFFFFF);
        const float tau = f.LocalTime - f.StableEnd;
        // With FallingTime 2 the ease window is 0.2 s; at tau 0.1 the ease is sin(pi/4) ≈ 0.71.
        const float w = 0.1f * f.FallingTime;
        float ease = 1.0f;
        if (tau < w) ease = std::min(std::sin(tau / w * std::numbers::pi_v<float> / 2.0f), 1.0f);
        // u runs from 0 at the start of the fall to -1 at Fade 0. This takes the scale from XScale
        // to XScale - XScaleEnd and shifts the offset by up to -XOffsetEnd.
        const float u = f.Fade - 1.0f;
        for (size_t i = 0; i < m_base.size(); ++i)
        {
            m_frame[i] = m_base[i];
            m_frame[i].x = (u * p.XScaleEnd + p.XScale) * m_base[i].x + u * p.XOffsetEnd * ease + p.XOffset;
            m_frame[i].y = (u * p.YScaleEnd + p.YScale) * m_base[i].y + u * p.YOffsetEnd * ease + p.YOffset;
            m_frame[i].color = color;
        }
    }
    PrevFade = f.Fade;
    device.Draw(Prim::TriangleStrip, m_frame.data(), 4);
}

void CGfxDrawing::Render2(CRenderDevice& device, const GfxParameters& p, const GfxFrame& f)
{
    // Without a grid (Effect set to 2 only after Start) there is nothing to shatter: the layer draws
    // nothing.
    if (!HasGrid() || !m_buffer) return;
    // No culling, so the spinning pieces show both faces.
    device.SetCullMode(Cull::None);
    if (p.AlphaType == 1) SetUniformMaterial(device, p.Intensity * f.Fade);
    const float tau = f.LocalTime - f.StableEnd;
    // Before StableEnd the buffer keeps what was last written to it, which is the flat grid from
    // BuildGrid until the fall begins.
    if (tau >= 0.0f)
    {
        // The push along z grows as 0.0001 × tau^4: 0.16 at tau 2 and 6.25 at tau 5.
        const float d = (0.1f * tau * tau) * (0.1f * tau * tau);
        for (size_t t = 0; t < m_centroids.size(); ++t)
        {
            const size_t i = t * 3;
            // Each triangle's angle changes at sin(first vertex index) radians per second, so the
            // pieces turn at different rates between -1 and 1.
            const float alpha = std::sin(static_cast<float>(i)) * tau;
            const float s = std::sin(alpha), k = std::cos(alpha);
            const float r00 = k * k + s * s * s, r01 = k * s, r02 = s * k - k * s * s;
            const float r10 = s * s * k - k * s, r11 = k * k, r12 = -k * s * k - s * s;
            const float r20 = -s * k, r21 = s, r22 = k * k;
            const auto& c = m_centroids[t];
            for (size_t j = i; j < i + 3; ++j)
            {
                const Vertex& src = m_pristine[j];
                // Each vertex's offset from the centroid, with z replaced by the push d, goes
                // through r and is added back to the centroid.
                const float qx = src.x - c[0], qy = src.y - c[1], qz = d;
                Vertex& dst = m_working[j];
                dst.x = c[0] + r00 * qx + r01 * qy + r02 * qz;
                dst.y = c[1] + r10 * qx + r11 * qy + r12 * qz;
                dst.z = c[2] + r20 * qx + r21 * qy + r22 * qz;
            }
        }
        if (Vertex* vertices = m_buffer->LockVertices())
        {
            std::copy(m_working.begin(), m_working.end(), vertices);
            m_buffer->UnlockVertices();
        }
    }
    // Scales the grid's -1..1 to ±3 XScale by ±3 YScale and moves it by the offsets in the last
    // row.
    const Matrix world = {3 * p.XScale, 0,         0, 0, 0, 3 * p.YScale, 0, 0, 0, 0, 1, 0,
                          p.XOffset,    p.YOffset, 0, 1};
    device.SetWorldMatrix(world.data());
    m_buffer->DrawTriangles();
}

void CGfxDrawing::Render3(CRenderDevice& device, const GfxParameters& p, const GfxFrame& f)
{
    device.SetOrthographic(1, 1, 1, -1);
    // Falling frames keep full opacity.
    double alpha = 255.0;
    float xShift = 0.0f, yShift = 0.0f;
    // Steady frames count as rising.
    if (PrevFade <= f.Fade)
    {
        alpha = p.Intensity * f.Fade * 255.0f;
        // Only a LifeTime of exactly zero (all phase times 0) is kept from dividing: no toss then. A
        // negative one tosses the other way, as the arithmetic says.
        const float k = f.LifeTime != 0.0f ? f.LocalTime * 1.15f / f.LifeTime : 0.0f;
        // k reaches 1 when LocalTime is LifeTime / 1.15. With LifeTime 10 at LocalTime 5, k =
        // 0.575, so an offset difference of 2 shifts the quad by 1.15.
        GX = (p.XOffsetEnd - p.XOffset) * k;
        GY = (p.YOffsetEnd - p.YOffset) * k;
        // Only the shift is added, because XOffset and YOffset entered the base quad at Start.
        xShift = GX;
        yShift = GY;
    }
    else
    {
        const float D = p.YOffsetEnd - p.YOffset;
        const float g = GY;
        const float F = f.FallingTime;
        const float tau = f.LocalTime - f.StableEnd;
        // A FallingTime of exactly zero lands at once; any other value, negative too, follows the parabola.
        if (F != 0.0f)
        {
            // A simplifies to -0.92 (D - g) / F² and B to 1.92 (D - g) / F. yShift therefore
            // starts at g and reaches D at tau = F; with D 2, g 1 and F 1 it is 1.73 halfway.
            const float A = (2.0f * (g + D) - 4.0f * (D - 0.27f * (D - g))) / (F * F);
            const float B = ((D - g) - F * F * A) / F;
            yShift = A * tau * tau + B * tau + g;
        }
        else
            yShift = D;
    }
    for (size_t i = 0; i < m_base.size(); ++i)
    {
        m_frame[i] = m_base[i];
        m_frame[i].x = p.XScale * m_base[i].x + xShift;
        m_frame[i].y = p.YScale * m_base[i].y + yShift;
        m_frame[i].color = OpacityColor(alpha, m_base[i].color);
    }
    PrevFade = f.Fade;
    device.Draw(Prim::TriangleStrip, m_frame.data(), 4);
}

CGFXLayer::CGFXLayer(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    GfxParameters& p = m_parameters;
    // The renderer is picked from Effect at every frame, so a change (also by UPDATE) takes effect at once.
    DeclareInt("Effect", &p.Effect);
    DeclareInt("AlphaType", &p.AlphaType);
    DeclareString("AlphaTexture", &p.AlphaTexture);
    DeclareString("Texture", &p.Texture);
    DeclareMotionParameters(*this, p);
    DeclareFloat("Scintille", &p.Scintille);
    DeclareFloat("Rotate", &p.Rotate);
    DeclareFloat("Intensity", &p.Intensity);
    DeclareFloat("QuadCoefRise", &p.QuadCoefRise);
    DeclareFloat("QuadCoefFall", &p.QuadCoefFall);
    DeclareInt("RenderType", &p.RenderType);
    DeclareBool("Bilinear", &p.Bilinear);
    m_name = GeneratedName("Gfx Layer [%X]");
}

CGFXLayer::~CGFXLayer() = default;

void CGFXLayer::Start()
{
    CEnvelopeLayer::Start();
    // Drawing starts from the fade the envelope has just set.
    if (m_device) m_drawing.Start(*m_device, m_parameters, m_fade);
}

void CGFXLayer::Stop()
{
    if (m_device) m_drawing.Stop(*m_device);
}

void CGFXLayer::Frame()
{
    if (!m_device) return;
    m_drawing.Draw(*m_device, m_parameters,
                   {m_fade, m_localTime, m_phases.stableEnd, m_fallingTime, m_lifeTime});
}

void CGFXLayer::DrawRising()
{
    Frame();
}

void CGFXLayer::DrawFalling()
{
    Frame();
}

void CGFXLayer::DrawStable()
{
    Frame();
}
