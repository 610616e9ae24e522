/*
 * Plays a list of images on a quad, stepping through them while the owner is fully faded in.
 * CAnimGFXLayer binds the script parameters and hands its fade and local time to CAnimDrawing on
 * every rising, falling and stable frame. CAnimDrawing loads the textures and places the quad at
 * Start. Each frame it uses PrevFade, the previous frame's fade, to tell the phase. Renderer 0
 * flickers the image. Renderer 1, in the falling phase, draws the current image opaque over fading
 * copies of the images shown at earlier steps (History). Start must run before Draw.
 */
#include "layers/AnimGFXLayer.h"

#include "core/Log.h"
#include "effects/ImageList.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

#include <algorithm>
#include <cstdio>

using namespace LayerFamily;

namespace
{
// Trails fade from 80 % of full opacity.
constexpr float kTrailOpacity = 0.8f;
} // namespace

void CAnimDrawing::Start(CRenderDevice& device, const AnimParameters& p, float fade,
                         const std::string& layerName)
{
    // Without an image there is nothing to bind or step through: a script error, reported before any
    // device object exists.
    if (ImageList::SplitFileNames(p.Texture).empty())
        FatalError("AnimGFXLayer \"%s\" : the Texture list \"%s\" names no image.", layerName.c_str(),
                   p.Texture.c_str());
    ImageList::Load(device, p.Texture, p.AlphaTexture, m_textures);
    m_base = FullImageQuad();
    for (auto& v : m_base)
    {
        // Placed once here: XScale 0.5 and XOffset 0.2 move corner x = 1 to 0.7.
        v.x = p.XScale * v.x + p.XOffset;
        v.y = p.YScale * v.y + p.YOffset;
    }
    // Seeding with the starting fade keeps the first frame from comparing against a value left
    // over from an earlier run.
    PrevFade = fade;
    ImageIndex = 0;
    LastStep = 0;
    History.fill({});
}

void CAnimDrawing::Stop(CRenderDevice& device)
{
    ImageList::Release(device, m_textures);
}

void CAnimDrawing::Draw(CRenderDevice& device, const AnimParameters& p, const AnimFrame& f)
{
    // This also keeps DrawImage from indexing an empty texture list.
    if (m_textures.empty()) return;
    // The orthographic projection set here is undone by PopMatrices after the states are restored.
    device.PushMatrices();
    device.SetOrthographic(1, 1, 1, -1);
    // The stage-0 colour operation stays the device's texture x diffuse.
    ApplyAlphaType(device, p.AlphaType);
    if (p.Renderer == 1)
        Render1(device, p, f);
    else
        Render0(device, p, f);
    RestoreStates(device);
    device.PopMatrices();
}

void CAnimDrawing::StepIfDue(const AnimParameters& p, float localTime)
{
    // The step happens only after more than SpeedAnim seconds. With SpeedAnim 0.1 and LastStep
    // 1.0, time 1.05 holds and 1.11 steps. The negated test also refuses a NaN time.
    if (!(localTime - LastStep > p.SpeedAnim)) return;
    LastStep = localTime;
    // The entries move one slot toward the end and the oldest drops off. Slot 0 then records the
    // image shown until now, with its time.
    std::copy_backward(History.begin(), History.end() - 1, History.end());
    History[0] = {localTime, ImageIndex};
    ImageIndex = ImageIndex + 1;
    // The index wraps, so with three images it runs 0, 1, 2, 0.
    if (ImageIndex >= ImageCount()) ImageIndex = 0;
}

void CAnimDrawing::Rewind(float localTime)
{
    ImageIndex = 0;
    LastStep = localTime;
    History.fill({});
}

void CAnimDrawing::DrawImage(CRenderDevice& device, int index)
{
    device.SetTexture(0, m_textures[static_cast<size_t>(index)]);
    device.Draw(Prim::TriangleStrip, m_frame.data(), 4);
}

void CAnimDrawing::Render0(CRenderDevice& device, const AnimParameters& p, const AnimFrame& f)
{
    // The opacity is on the 0..255 scale. With AlphaType 1 the material carries it instead, and
    // the vertex alpha is 0.
    double alpha = f.Fade * 255.0f;
    if (p.AlphaType == 1)
    {
        SetUniformMaterial(device, f.Fade);
        alpha = 0.0;
    }
    if (!IsFalling(f.Fade, PrevFade))
    {
        if (f.Fade == 1.0f)
        {
            const float r = static_cast<float>(FlickerDraw());
            // This is the flicker: a draw of 500 with Scintille 100 takes 50 off 255.
            alpha = f.Fade * 255.0f - r * 0.001f * p.Scintille;
            if (p.AlphaType == 1)
            {
                const float r2 = static_cast<float>(FlickerDraw());
                SetUniformMaterial(device, f.Fade - r2 * 0.001f * p.Scintille);
                alpha = 0.0;
            }
            StepIfDue(p, f.LocalTime);
        }
        else
            Rewind(f.LocalTime);
    }
    else
        ImageIndex = ImageCount() - 1;
    ApplyMotion(m_base, m_frame, FadeMotion(p, f.Fade, PrevFade), p.XOffset, p.YOffset);
    for (auto& v : m_frame)
        v.color = OpacityColor(alpha, v.color);
    // This is updated only after FadeMotion has compared the fade with the previous frame's.
    PrevFade = f.Fade;
    DrawImage(device, ImageIndex);
}

void CAnimDrawing::Render1(CRenderDevice& device, const AnimParameters& p, const AnimFrame& f)
{
    double alpha = f.Fade * 255.0f;
    if (p.AlphaType == 1)
    {
        SetUniformMaterial(device, f.Fade);
        alpha = 0.0;
    }
    const bool trails = IsFalling(f.Fade, PrevFade);
    if (trails)
    {
        // The image stays fully opaque during the fall and keeps stepping.
        StepIfDue(p, f.LocalTime);
        ApplyMotion(m_base, m_frame, FadeMotion(p, f.Fade, PrevFade), p.XOffset, p.YOffset);
        for (auto& v : m_frame)
            v.color = 0xFFFFFFFFu;
    }
    else
    {
        if (f.Fade == 1.0f)
            StepIfDue(p, f.LocalTime);
        else
            Rewind(f.LocalTime);
        ApplyMotion(m_base, m_frame, FadeMotion(p, f.Fade, PrevFade), p.XOffset, p.YOffset);
        for (auto& v : m_frame)
            v.color = OpacityColor(alpha, v.color);
    }
    PrevFade = f.Fade;
    // This guards DrawImage against an index that is out of range.
    if (ImageIndex >= ImageCount() || ImageIndex < 0) ImageIndex = 0;
    DrawImage(device, ImageIndex);
    // The trails go after the current image, so they blend over it. They also overwrite m_frame's
    // colours, which is why the current image must already be drawn.
    if (trails) DrawTrails(device, p, f);
}

void CAnimDrawing::DrawTrails(CRenderDevice& device, const AnimParameters& p, const AnimFrame& f)
{
    for (const HistoryEntry& entry : History)
    {
        // The time stamp (seconds) is compared with the number of images: scripts are timed to this gate.
        if (!(entry.Time >= 0.0f && entry.Time <= static_cast<float>(ImageCount()))) continue;
        if (entry.Index < 0 || entry.Index >= ImageCount()) continue;
        // An entry older than SpeedAnim would give a negative opacity; it is held at 0 (and a zero
        // SpeedAnim gives no trail) instead of wrapping into a random alpha byte.
        float g = 1.0f - (f.LocalTime - entry.Time) / p.SpeedAnim;
        // The negated test also zeroes a NaN, which 0/0 gives when SpeedAnim and the age are both
        // 0.
        if (!(g > 0.0f)) g = 0.0f;
        g = std::min(g, 1.0f);
        uint32_t alphaByte = AlphaByte(255.0f * g * kTrailOpacity);
        if (p.AlphaType == 1)
        {
            SetUniformMaterial(device, g * f.Fade * kTrailOpacity);
            alphaByte = 0;
        }
        for (auto& v : m_frame)
            v.color = (alphaByte << 24) | 0xFFFFFFu;
        DrawImage(device, entry.Index);
    }
}

CAnimGFXLayer::CAnimGFXLayer(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    AnimParameters& p = m_parameters;
    // Each Declare call binds a script name to a field of m_parameters, so scripts write the
    // values Start and Draw read.
    DeclareTwoRendererEffect(*this, p.Effect, p.Renderer);
    DeclareInt("AlphaType", &p.AlphaType);
    DeclareString("AlphaTexture", &p.AlphaTexture);
    DeclareString("Texture", &p.Texture);
    DeclareMotionParameters(*this, p);
    DeclareFloat("SpeedAnim", &p.SpeedAnim);
    DeclareFloat("Scintille", &p.Scintille);
    m_name = GeneratedName("Anim Gfx Layer [%X]");
}

CAnimGFXLayer::~CAnimGFXLayer() = default;

std::string CAnimGFXLayer::GetEffect() const
{
    return std::to_string(m_parameters.Effect);
}

void CAnimGFXLayer::Start()
{
    CEnvelopeLayer::Start();
    // The base Start runs first, so m_fade is set before it seeds PrevFade.
    if (m_device) m_drawing.Start(*m_device, m_parameters, m_fade, m_name);
}

void CAnimGFXLayer::Stop()
{
    if (m_device) m_drawing.Stop(*m_device);
}

void CAnimGFXLayer::Frame()
{
    // All three phase hooks come here: the drawing tells the phase from the fade itself.
    if (m_device) m_drawing.Draw(*m_device, m_parameters, {m_fade, m_localTime});
}

void CAnimGFXLayer::DrawRising()
{
    Frame();
}

void CAnimGFXLayer::DrawFalling()
{
    Frame();
}

void CAnimGFXLayer::DrawStable()
{
    Frame();
}
