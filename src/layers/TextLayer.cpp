/*
 * Draws one line of text as a row of textured quads, one per character, in a fixed perspective
 * camera. The renderer follows Effect and whether a BlurryMap is named: plain or shaking (the
 * whole line jittered each frame), each with an optional blurred glow pass, or a typewriter that
 * reveals the characters over the rise while a 3D typing sound plays. CTextLayer declares the
 * script parameters and passes Start, Stop and every envelope phase's frame to CTextDrawing.
 * CTextDrawing owns the font texture, the blurred texture and the CTypingSound. It keeps PrevFade
 * between frames to tell falling from rising, so Start seeds it and every draw path updates it.
 */
#include "layers/TextLayer.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/LayerDrawing.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "resources/DataFile.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

using namespace LayerFamily;

// Effect 0 and 1 pick plain or shaking, with glow only when a BlurryMap is named; 2 picks the
// typewriter; any other value keeps the current renderer. For example Effect 1 with a BlurryMap
// gives ShakingGlow, and Effect 7 changes nothing.
TextRenderer ChooseTextRenderer(int effect, bool hasBlurryMap, TextRenderer current)
{
    switch (effect)
    {
    case 0:
        return hasBlurryMap ? TextRenderer::PlainGlow : TextRenderer::Plain;
    case 1:
        return hasBlurryMap ? TextRenderer::ShakingGlow : TextRenderer::Shaking;
    case 2:
        return TextRenderer::Typewriter;
    default:
        return current;
    }
}

namespace TextFont
{
namespace
{
// Cells start at code 33; codes below it have no glyph.
constexpr int kFirst = 33;
constexpr int kCellsPerRow = 16;
// A cell is 32 texels of a 512-texel texture, a sixteenth of each axis.
constexpr float kCell = 32.0f / 512.0f;
} // namespace

bool HasCell(unsigned char c)
{
    return c >= kFirst && c < 128;
}

// Example: 'A' (65) gives index 32, so column 0 and row 2: u 0 to 0.0625, v 0.125 to 0.1875.
Cell CellOf(unsigned char c)
{
    const int index = static_cast<int>(c) - kFirst;
    const float u0 = static_cast<float>(index % kCellsPerRow) * kCell;
    const float v0 = static_cast<float>(index / kCellsPerRow) * kCell;
    return {u0, v0, u0 + kCell, v0 + kCell};
}
} // namespace TextFont

// ---- typing sound ----

void CTypingSound::Load(CSoundSystem* sound, const std::string& file, bool loop)
{
    // The file is read before the sound system is checked, so a missing file is fatal even without
    // sound.
    CDataFile data;
    if (!data.Open(file)) FatalError("Cannot open file [%s]", file.c_str());
    m_bytes.assign(data.Bytes().begin(), data.Bytes().end());
    m_sound = sound;
    m_begun = m_playing = false;
    m_channel = 0;
    if (!m_sound) return;
    const uint32_t flags = CSoundSystem::kSampleVoiceManagement | CSoundSystem::kSample3D |
                           (loop ? CSoundSystem::kSampleLoop : 0u);
    // One playback only, so there is a single typing channel.
    m_sample = CSoundSystem::RequireHandle(m_sound->SampleLoad(m_bytes, 1, flags));
    SoundSampleInfo info;
    m_sound->SampleGetInfo(m_sample, info);
    info.minDistance = 1.0f;
    info.maxDistance = 40.0f;
    m_sound->SampleSetInfo(m_sample, info);
}

void CTypingSound::Begin()
{
    // Begin is called every typewriter frame; m_begun lets it play at most once per Load.
    if (m_begun) return;
    m_begun = true;
    // A typewriter chosen only after Start has no sample: it types in silence.
    if (!m_sound || !m_sample) return;
    m_channel = m_sound->SamplePlay3D(m_sample, nullptr, nullptr, nullptr);
    if (!m_channel) return;
    m_sound->ChannelSetAttributes(m_channel, 0, 100, 0);
    m_playing = true;
    // Listener at the origin looking down -z, the same way as the text camera.
    const SoundVector origin{0, 0, 0}, front{0, 0, -5}, top{0, 1, 0};
    m_sound->Set3DPosition(&origin, &origin, &front, &top);
}

void CTypingSound::Follow()
{
    // While playing, the channel is held at the listener's position and the 3D settings are
    // applied each frame.
    if (!m_playing) return;
    const SoundVector origin{0, 0, 0};
    m_sound->ChannelSet3DPosition(m_channel, &origin, nullptr, nullptr);
    m_sound->Apply3D();
}

void CTypingSound::End()
{
    if (!m_playing) return;
    m_sound->ChannelStop(m_channel);
    m_playing = false;
}

void CTypingSound::Free()
{
    if (m_sound)
    {
        if (m_channel) m_sound->ChannelStop(m_channel);
        if (m_sample) m_sound->SampleFree(m_sample);
    }
    // The loaded bytes are dropped together with the sample, so a later Begin has nothing to play.
    m_channel = m_sample = 0;
    m_playing = false;
    m_bytes = {};
}

// ---- drawing ----

void CTextDrawing::Start(CRenderDevice& device, const TextParameters& p, TextRenderer renderer, float fade)
{
    m_font = LayerDrawing::LoadTexture(device, p.AlphaTexture, p.Texture);
    // The blurred texture exists only if BlurryMap was named by Start; Draw falls back to plain
    // writing without it.
    if (!p.BlurryMap.empty())
    {
        m_blurred = device.CreateTexture();
        if (m_blurred)
        {
            m_blurred->SetAlphaMap(p.AlphaBlurMap, 255);
            m_blurred->Load(p.BlurryMap);
        }
    }
    // Seeds PrevFade so that the first frame compares its Fade with the Fade at Start.
    PrevFade = fade;
    // The typing sound is loaded only if the typewriter is already chosen at Start.
    if (renderer == TextRenderer::Typewriter) m_sound.Load(device.SoundSystem, p.File, p.Loop);
}

void CTextDrawing::Stop(CRenderDevice& device)
{
    if (m_font) device.DeleteTexture(m_font);
    if (m_blurred) device.DeleteTexture(m_blurred);
    m_font = m_blurred = nullptr;
    m_sound.Free();
}

Quad CTextDrawing::LineStart(const TextParameters& p, float fade, uint32_t alphaByte) const
{
    const float length = static_cast<float>(p.Text.size());
    // Centering moves the line left by half its total advance: 4 characters with XScale 1 and
    // Tracking 0.1 give h = -2.2.
    const float h = p.Center ? -(p.Tracking + p.XScale) * length * 0.5f : 0.0f;
    // With o = 1 - Fade, the Start or End offsets and scales fade out as Fade reaches 1. For
    // example, XScale 1 and XScaleStart 2 at Fade 0.5 give xs 2.
    const float o = 1.0f - fade;
    float xs, ys, xo, yo, zo;
    // A falling Fade uses the End parameters; any other change uses the Start ones.
    if (IsFalling(fade, PrevFade))
    {
        xs = p.XScale + o * p.XScaleEnd;
        ys = o * p.YScaleEnd + p.YScale;
        xo = o * p.XOffsetEnd;
        yo = o * p.YOffsetEnd;
        zo = o * p.ZOffsetEnd;
    }
    else
    {
        xs = o * p.XScaleStart + p.XScale;
        ys = o * p.YScaleStart + p.YScale;
        xo = o * p.XOffsetStart;
        yo = o * p.YOffsetStart;
        zo = o * p.ZOffsetStart;
    }
    // The character template: corners at +-1 in strip order, opaque white, z 0.
    static constexpr float corners[4][2] = {{1, -1}, {1, 1}, {-1, -1}, {-1, 1}};
    Quad quad{};
    for (size_t i = 0; i < quad.size(); ++i)
    {
        Vertex& v = quad[i];
        v = Vertex{};
        v.x = h + xs * corners[i][0] + xo + p.XOffset;
        v.y = ys * corners[i][1] + yo + p.YOffset;
        v.z = zo + p.ZOffset;
        // Alpha goes in the top byte and RGB stays white, so the texture supplies the colour.
        v.color = (alphaByte << 24) | 0xFFFFFFu;
    }
    return quad;
}

void CTextDrawing::WriteCharacters(CRenderDevice& device, const TextParameters& p, const Quad& start,
                                   size_t count) const
{
    // The quad starts one advance before the first character, because each step advances before it
    // draws.
    Quad quad = start;
    // A count past the text length is cut to the length.
    const size_t n = std::min(count, p.Text.size());
    for (size_t i = 0; i < n; ++i)
    {
        // The advance is XScale + Tracking while a character is 2 XScale wide: neighbours overlap.
        for (Vertex& v : quad)
            v.x += p.XScale + p.Tracking;
        const auto c = static_cast<unsigned char>(p.Text[i]);
        // Skipped characters still advance, so they leave a gap.
        if (!TextFont::HasCell(c)) continue; // space, line feed (a gap, no new line) and codes without a cell
        const TextFont::Cell cell = TextFont::CellOf(c);
        // Texture v runs opposite to y: the corner at y -1 takes v1, and the corner at x +1 takes
        // u1.
        quad[0].u0 = cell.u1;
        quad[0].v0 = cell.v1;
        quad[1].u0 = cell.u1;
        quad[1].v0 = cell.v0;
        quad[2].u0 = cell.u0;
        quad[2].v0 = cell.v1;
        quad[3].u0 = cell.u0;
        quad[3].v0 = cell.v0;
        device.Draw(Prim::TriangleStrip, quad.data(), 4);
    }
}

namespace
{
// Alpha byte and material of one pass: AlphaType 1 lights the quads with the material, the others blend
// with the alpha byte.
uint32_t PassOpacity(CRenderDevice& device, int alphaType, float material, double value255)
{
    // With AlphaType 1 the opacity goes to the material and the vertex alpha byte is 0.
    if (alphaType == 1)
    {
        SetUniformMaterial(device, material);
        return 0;
    }
    return AlphaByte(value255);
}

Quad WithAlpha(Quad quad, uint32_t alphaByte)
{
    for (Vertex& v : quad)
        v.color = (alphaByte << 24) | 0xFFFFFFu;
    return quad;
}
} // namespace

void CTextDrawing::RenderLine(CRenderDevice& device, const TextParameters& p, const Quad& start,
                              const TextFrame& f, bool glow)
{
    const size_t all = p.Text.size();
    if (!glow)
    {
        WriteCharacters(device, p, start, all);
    }
    else
    {
        // The glow peaks at Fade 0.45 and hands over to the sharp letters between Fade 0.3 and 1.
        if (f.Fade <= 0.9f)
        {
            // g = sin(Fade pi / 0.9) rises from 0 to 1 at Fade 0.45 and back to 0 at 0.9. At Fade
            // 0.6, g is about 0.87.
            const float g = std::sin(f.Fade * std::numbers::pi_v<float> / 0.9f);
            const uint32_t alpha = PassOpacity(device, p.AlphaType, g, g * 255.0f);
            device.SetTexture(0, m_blurred);
            WriteCharacters(device, p, WithAlpha(start, alpha), all);
        }
        if (f.Fade >= 0.3f)
        {
            // The factor 1.429 is about 1/0.7, so m runs from 0 at Fade 0.3 to 1 at Fade 1. The
            // value 364.395 is 255 times that factor; at Fade 0.6 it gives about 109.
            const float m = (f.Fade - 0.3f) * 1.429f;
            const uint32_t alpha = PassOpacity(device, p.AlphaType, m, (f.Fade - 0.3f) * 364.395f);
            device.SetTexture(0, m_font);
            WriteCharacters(device, p, WithAlpha(start, alpha), all);
        }
    }
    // Updated after drawing, because LineStart must compare the new Fade with the old one.
    PrevFade = f.Fade;
}

void CTextDrawing::RenderTypewriter(CRenderDevice& device, const TextParameters& p, uint32_t alphaByte,
                                    const TextFrame& f)
{
    m_sound.Begin();
    // Rising means Fade has not dropped and is still below 1.
    const bool rising = PrevFade <= f.Fade && f.Fade < 1.0f;
    const Quad start = LineStart(p, f.Fade, alphaByte);
    device.SetTexture(0, m_font);
    // The sound stops once the line is complete: at Fade 1, or at the first frame past the rise when the
    // envelope goes straight from rising to falling.
    if (!rising) m_sound.End();
    size_t count = p.Text.size();
    if (rising && f.RisingTime > 0.0f)
    {
        // Example: 10 characters, RisingTime 2 and LocalTime 0.5 give 2 typed characters. A
        // RisingTime of 0 shows the whole line.
        const float typed = std::trunc(f.LocalTime / f.RisingTime * static_cast<float>(p.Text.size()));
        count = static_cast<size_t>(std::clamp(typed, 0.0f, static_cast<float>(p.Text.size())));
    }
    WriteCharacters(device, p, start, count);
    if (rising) m_sound.Follow();
    PrevFade = f.Fade;
}

void CTextDrawing::Draw(CRenderDevice& device, const TextParameters& p, TextRenderer renderer,
                        const TextFrame& f)
{
    // The typing sound belongs to the typewriter: another renderer chosen meanwhile silences it.
    if (renderer != TextRenderer::Typewriter) m_sound.End();
    device.PushMatrices();
    LayerDrawing::SetCamera(device, -5.0f, 1.0f, 1500.0f);
    ApplyAlphaType(device, p.AlphaType);
    // Computed once for the plain and typewriter paths; the glow passes replace it with their own
    // alpha.
    const uint32_t alpha = PassOpacity(device, p.AlphaType, f.Fade, f.Fade * 255.0f);
    if (renderer == TextRenderer::Typewriter)
    {
        RenderTypewriter(device, p, alpha, f);
    }
    else
    {
        Quad start = LineStart(p, f.Fade, alpha);
        if (renderer == TextRenderer::Shaking || renderer == TextRenderer::ShakingGlow)
        {
            // One offset for the whole line, drawn fresh each frame from the shared random
            // generator, so letters keep their spacing while the line jitters.
            const float dx = (static_cast<float>(SharedRandom()) / 32768.0f - 0.5f) * 0.02f;
            const float dy = (static_cast<float>(SharedRandom()) / 32768.0f - 0.5f) * 0.02f;
            for (Vertex& v : start)
            {
                v.x += dx;
                v.y += dy;
            }
        }
        device.SetTexture(0, m_font);
        // A BlurryMap named only after Start has no blurred texture: the line is written plainly.
        const bool glow =
            (renderer == TextRenderer::PlainGlow || renderer == TextRenderer::ShakingGlow) && m_blurred;
        RenderLine(device, p, start, f, glow);
    }
    // The matrices pushed above are popped last, after the states are restored.
    RestoreStates(device);
    device.PopMatrices();
}

// ---- layer ----

CTextLayer::CTextLayer(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    TextParameters& p = m_parameters;
    // BlurryMap and Effect each choose the renderer again, so the result does not depend on which
    // the script sets first.
    DeclareAccessor("BlurryMap",
                    [this](const std::string& text)
                    {
                        m_parameters.BlurryMap = text;
                        m_renderer = ChooseTextRenderer(m_parameters.Effect, !text.empty(), m_renderer);
                        return true;
                    });
    DeclareAccessor("Effect",
                    [this](const std::string& text)
                    {
                        // If the text does not parse, Effect keeps its old value and the renderer
                        // is chosen from that.
                        std::sscanf(text.c_str(), "%i", &m_parameters.Effect);
                        m_renderer = ChooseTextRenderer(m_parameters.Effect, !m_parameters.BlurryMap.empty(),
                                                        m_renderer);
                        return true;
                    });
    DeclareInt("AlphaType", &p.AlphaType);
    DeclareString("AlphaTexture", &p.AlphaTexture);
    DeclareString("Texture", &p.Texture);
    DeclareString("Text", &p.Text);
    DeclareString("AlphaBlurMap", &p.AlphaBlurMap);
    DeclareFloat("XOffset", &p.XOffset);
    DeclareFloat("YOffset", &p.YOffset);
    DeclareFloat("ZOffset", &p.ZOffset);
    DeclareFloat("XOffsetStart", &p.XOffsetStart);
    DeclareFloat("YOffsetStart", &p.YOffsetStart);
    DeclareFloat("ZOffsetStart", &p.ZOffsetStart);
    DeclareFloat("XOffsetEnd", &p.XOffsetEnd);
    DeclareFloat("YOffsetEnd", &p.YOffsetEnd);
    DeclareFloat("ZOffsetEnd", &p.ZOffsetEnd);
    DeclareFloat("XScaleStart", &p.XScaleStart);
    DeclareFloat("YScaleStart", &p.YScaleStart);
    DeclareFloat("XScaleEnd", &p.XScaleEnd);
    DeclareFloat("YScaleEnd", &p.YScaleEnd);
    DeclareFloat("XScale", &p.XScale);
    DeclareFloat("YScale", &p.YScale);
    DeclareFloat("Tracking", &p.Tracking);
    DeclareBool("Center", &p.Center);
    DeclareBool("Loop", &p.Loop);
    DeclareString("File", &p.File);
    m_name = GeneratedName("Gfx Text Layer [%X]");
}

CTextLayer::~CTextLayer() = default;

void CTextLayer::Start()
{
    CEnvelopeLayer::Start();
    // The renderer chosen by this point decides whether the typing sound is loaded.
    if (m_device) m_drawing.Start(*m_device, m_parameters, m_renderer, m_fade);
}

void CTextLayer::Stop()
{
    if (m_device) m_drawing.Stop(*m_device);
}

void CTextLayer::Frame()
{
    // All three phases draw alike; only the envelope's Fade and times passed here make them
    // differ.
    if (m_device) m_drawing.Draw(*m_device, m_parameters, m_renderer, {m_fade, m_localTime, m_risingTime});
}

void CTextLayer::DrawRising()
{
    Frame();
}

void CTextLayer::DrawFalling()
{
    Frame();
}

void CTextLayer::DrawStable()
{
    Frame();
}
