#include "layers/InfiniteZoom.h"

#include "core/Format.h"
#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/ImageList.h"
#include "effects/LayerDrawing.h"
#include "effects/ZRotation.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

using namespace LayerFamily;

namespace
{
const Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// e^80 keeps the outermost corner (10 units times the scale) far inside the float range: a fall, where the
// nest does not start over, never reaches inf however long it lasts.
constexpr double kMaxLogScale = 80.0;
constexpr float kFieldOfView0 = 1.4765485f;
constexpr float kFadeOutFieldOfView = 1.4828317f;
constexpr float kFieldOfView1 = 0.9424778f;

void ZoomCamera(CRenderDevice& device, float fieldOfView)
{
    LayerDrawing::LookAtOrigin(device, -7, fieldOfView, 0.01f, 70.0f);
}
} // namespace

Quad CZoomDrawing::BaseQuad()
{
    return LayerDrawing::InsetStrip(10, 10);
}

void CZoomDrawing::Start(CRenderDevice& device, const ZoomParameters& p, float fade,
                         const std::string& layerName)
{
    // Too few images would index levels below the first (and renderer 1 with none would never draw): a
    // script error, reported before any device object exists.
    const int count = static_cast<int>(ImageList::SplitFileNames(p.Texture).size());
    const int needed = ImagesNeeded(p.Renderer);
    if (count < needed)
    {
        // The Effect as the script gave it; a value other than 0 and 1 keeps the renderer before it.
        const std::string effect = p.Effect == p.Renderer
                                       ? std::to_string(p.Effect)
                                       : Format("%d (drawn as Effect %d)", p.Effect, p.Renderer);
        FatalError(
            "InfiniteZoom \"%s\" : Effect %s needs at least %d images, the Texture list \"%s\" names %d.",
            layerName.c_str(), effect.c_str(), needed, p.Texture.c_str(), count);
    }
    ImageList::Load(device, p.Texture, p.AlphaTexture, m_textures);
    Quad base = BaseQuad();
    for (auto& v : base)
    {
        v.x = p.XScale * v.x + p.XOffset;
        v.y = p.YScale * v.y + p.YOffset;
    }
    PrevFade = fade;
    // Level i is the base quad shrunk i + 1 times, each level a little farther from the camera.
    m_templates.assign(m_textures.size(), base);
    Quad level = base;
    for (auto& t : m_templates)
    {
        for (auto& v : level)
        {
            if (p.Effect != 0)
            {
                v.x = 0.5f * v.x;
                v.y = 0.5f * v.y;
                v.z = v.z + 0.1f;
            }
            else
            {
                v.x = 0.5f * v.x * 0.999f;
                v.y = 0.5f * v.y * 1.001f;
                v.z = v.z + 0.00005f;
            }
        }
        t = level;
    }
    m_working = m_templates;
    First = 0;
    ZoomStart = 0;
    LogNestScale = LogNestScaleX = 0;
    NestDepth = 0;
    LevelBase = 0;
}

void CZoomDrawing::Stop(CRenderDevice& device)
{
    ImageList::Release(device, m_textures);
    m_templates.clear();
    m_working.clear();
}

void CZoomDrawing::Draw(CRenderDevice& device, const ZoomParameters& p, const ZoomFrame& f)
{
    // Effect may switch to a renderer that needs more images than Start checked for: nothing to draw.
    if (ImageCount() < ImagesNeeded(p.Renderer)) return;
    device.PushMatrices();
    device.SetWorldMatrix(kIdentity.data());
    ApplyAlphaType(device, p.AlphaType);
    if (f.Phase == ZoomPhase::Rising)
    {
        First = 0;
        ZoomStart = f.LocalTime;
        LogNestScale = LogNestScaleX = 0;
        NestDepth = 0;
        LevelBase = 0;
    }
    else if (f.Phase == ZoomPhase::Falling)
        First = ImageCount() - 1;
    if (p.Renderer == 1)
        Render1(device, p, f);
    else
        Render0(device, p, f);
    RestoreStates(device);
    device.PopMatrices();
}

void CZoomDrawing::ScaleLevels(float sx, float sy)
{
    for (size_t i = 0; i < m_templates.size(); ++i)
        for (size_t c = 0; c < 4; ++c)
        {
            m_working[i][c] = m_templates[i][c];
            m_working[i][c].x *= sx;
            m_working[i][c].y *= sy;
            m_working[i][c].z += NestDepth;
        }
}

void CZoomDrawing::ScaleLevelsByGrowth(double logGrowth)
{
    ScaleLevels(NestedScale(logGrowth, LogNestScaleX), NestedScale(logGrowth, LogNestScale));
}

bool CZoomDrawing::AdvanceFirst(int drawn)
{
    if (First < 0) First = 0;
    const int last = ImageCount() - drawn - 1; // the last First that still leaves an image undrawn
    const int before = First;
    const bool passed = std::fabs(m_working[static_cast<size_t>(First)][0].y) > LevelLimit;
    if (passed) First = First + 1;
    if (ImageCount() <= First + drawn) First = last;
    return passed && before == last;
}

float CZoomDrawing::NestedScale(double logGrowth, double logNest)
{
    const double logScale = std::min(logGrowth + logNest, kMaxLogScale);
    return static_cast<float>(std::exp(logScale) + std::exp(logNest));
}

void CZoomDrawing::StartNestOver()
{
    // The last level to draw (First) has passed the limit. The levels are shifted down by First + 1: the
    // nest factor shrinks by the size ratio of level First + 1 to level 0, so that the first image takes
    // that level's place at exactly its size, the next ones follow, and the zoom law goes on unchanged.
    const int shift = First + 1;
    const Vertex& from = m_templates[static_cast<size_t>(shift)][0];
    const Vertex& to = m_templates[0][0];
    LogNestScale += std::log(static_cast<double>(from.y) / to.y);
    LogNestScaleX += std::log(static_cast<double>(from.x) / to.x);
    // The levels keep their distance from the camera too.
    NestDepth += from.z - to.z;
    LevelBase += shift;
    First = 0;
}

void CZoomDrawing::DrawLevel(CRenderDevice& device, int level)
{
    device.SetTexture(0, m_textures[static_cast<size_t>(level)]);
    device.Draw(Prim::TriangleStrip, m_working[static_cast<size_t>(level)].data(), 4);
}

void CZoomDrawing::Render0(CRenderDevice& device, const ZoomParameters& p, const ZoomFrame& f)
{
    ZoomCamera(device, kFieldOfView0);
    if (ZoomStart <= 0.0f) ZoomStart = f.LocalTime;
    SharedRandom(); // drawn and not used; it keeps the shared random sequence of the other layers
    const float T = f.LocalTime - ZoomStart;
    const float w = 0.1f * f.StableTime;
    // The turn starts quadratically over the first tenth of the stable phase.
    const float theta = (ZoomStart + w <= f.LocalTime) ? T * p.Rotate : (T / w) * T * p.Rotate;
    device.SetWorldMatrix(ZRotation(theta).data());
    if (p.AlphaType == 1) SetUniformMaterial(device, f.Fade);
    const float k = std::min(1.0f, std::numbers::ln2_v<float> * (T + 1.0f) * 0.5f);
    // Scale e^(T k SpeedAnim) + 1.
    const double exponent = static_cast<double>(T) * k * p.SpeedAnim;
    ScaleLevelsByGrowth(exponent);
    const int drawn = 4;
    if (AdvanceFirst(drawn))
    {
        StartNestOver();
        ScaleLevelsByGrowth(exponent);
    }
    PrevFade = f.Fade;
    for (int level = First; level < First + drawn; ++level)
        DrawLevel(device, level);
    if (f.LocalTime < 0.5f)
    {
        // The first image fades out over the first half second on top of the zoom.
        device.SetCameraPosition(0, 0, -7, 0);
        device.SetFieldOfView(kFadeOutFieldOfView);
        device.SetCameraTarget(0, 0.065f, 0, 0);
        device.ApplyCamera();
        device.SetDepthTest(false);
        device.SetAlphaBlend(true);
        device.SetAlphaOp(0, AlphaOp::Modulate);
        device.SetAlphaArg1(0, AlphaArg::Texture);
        device.SetAlphaArg2(0, AlphaArg::Diffuse);
        device.SetSrcBlend(Blend::SrcAlpha);
        device.SetDestBlend(Blend::InvSrcAlpha);
        for (auto& v : m_working[0])
            v.color = OpacityColor(255.0f - 2.0f * f.LocalTime * 255.0f, v.color);
        DrawLevel(device, 0);
        device.SetAlphaBlend(false);
    }
}

void CZoomDrawing::Render1(CRenderDevice& device, const ZoomParameters& p, const ZoomFrame& f)
{
    ZoomCamera(device, kFieldOfView1);
    const float T = f.LocalTime - ZoomStart;
    if (p.AlphaType == 1)
    {
        const float r = static_cast<float>(FlickerDraw());
        SetUniformMaterial(device, f.Fade - r * 0.001f * p.Scintille * f.Fade);
    }
    // Scale (T SpeedAnim)^3 + 1.
    const double base = static_cast<double>(T) * p.SpeedAnim;
    const auto scale = [&]
    {
        if (base > 0.0) return ScaleLevelsByGrowth(3.0 * std::log(base));
        const double factor = base * base * base + 1.0;
        ScaleLevels(static_cast<float>(factor * std::exp(LogNestScaleX)),
                    static_cast<float>(factor * std::exp(LogNestScale)));
    };
    scale();
    const int drawn = 3;
    if (AdvanceFirst(drawn))
    {
        StartNestOver();
        scale();
    }
    PrevFade = f.Fade;
    for (int level = First; level < First + drawn; ++level)
    {
        const float y0 = m_working[static_cast<size_t>(level)][0].y;
        // A level brightens as it grows and dims as it nears the limit.
        if (p.AlphaType == 1)
            SetUniformMaterial(device,
                               -std::sin(y0 * (1.0f / LevelLimit) * std::numbers::pi_v<float>) * f.Fade);
        const float theta = T * y0 * p.Rotate * 0.1f + static_cast<float>(level + LevelBase);
        device.SetWorldMatrix(ZRotation(theta).data());
        DrawLevel(device, level);
    }
}

CInfiniteZoom::CInfiniteZoom(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    ZoomParameters& p = m_parameters;
    DeclareTwoRendererEffect(*this, p.Effect, p.Renderer);
    DeclareInt("AlphaType", &p.AlphaType);
    DeclareString("AlphaTexture", &p.AlphaTexture);
    DeclareString("Texture", &p.Texture);
    DeclareMotionParameters(*this, p);
    DeclareFloat("SpeedAnim", &p.SpeedAnim);
    DeclareFloat("Rotate", &p.Rotate);
    DeclareFloat("Scintille", &p.Scintille);
    m_name = GeneratedName("InfiniteZoom Gfx Layer [%X]");
}

CInfiniteZoom::~CInfiniteZoom() = default;

std::string CInfiniteZoom::GetEffect() const
{
    return std::to_string(m_parameters.Effect);
}

void CInfiniteZoom::Start()
{
    CEnvelopeLayer::Start();
    if (m_device) m_drawing.Start(*m_device, m_parameters, m_fade, m_name);
}

void CInfiniteZoom::Stop()
{
    if (m_device) m_drawing.Stop(*m_device);
}

void CInfiniteZoom::Frame(ZoomPhase phase)
{
    if (m_device) m_drawing.Draw(*m_device, m_parameters, {m_fade, m_localTime, m_stableTime, phase});
}

void CInfiniteZoom::DrawRising()
{
    Frame(ZoomPhase::Rising);
}

void CInfiniteZoom::DrawFalling()
{
    Frame(ZoomPhase::Falling);
}

void CInfiniteZoom::DrawStable()
{
    Frame(ZoomPhase::Stable);
}
