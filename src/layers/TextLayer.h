#pragma once
// "TextLayer": one line of text written with a bitmap font held in a texture, one quad per character, in a
// fixed perspective view, moving and scaling with the envelope's Fade. Its renderers add a glow pass drawn
// with a blurred copy of the font, a random shake, or a typewriter with a 3D typing sound.
#include "effects/Layer.h"
#include "effects/LayerFamily.h"

#include <cstdint>
#include <string>
#include <vector>

class CRenderDevice;
class CSoundSystem;
class CTexture;

// The script parameters of a TextLayer besides the envelope's.
struct TextParameters
{
    std::string BlurryMap;
    int Effect = 0;
    int AlphaType = 0;
    std::string AlphaTexture;
    std::string Texture;
    std::string Text;
    std::string AlphaBlurMap;
    float XOffset = 0, YOffset = 0, ZOffset = 0;
    float XOffsetStart = 0, YOffsetStart = 0, ZOffsetStart = 0;
    float XOffsetEnd = 0, YOffsetEnd = 0, ZOffsetEnd = 0;
    float XScaleStart = 0, YScaleStart = 0, XScaleEnd = 0, YScaleEnd = 0;
    float XScale = 1, YScale = 1;
    float Tracking = 0;
    bool Center = true;
    bool Loop = true;
    std::string File;
};

enum class TextRenderer
{
    Plain,
    PlainGlow,
    Shaking,
    ShakingGlow,
    Typewriter
};

// The renderer that Effect and BlurryMap choose: Effect 0 plain, 1 shaking (each with the glow pass when a
// BlurryMap is named), 2 typewriter; other Effect values keep the current renderer.
TextRenderer ChooseTextRenderer(int effect, bool hasBlurryMap, TextRenderer current);

// The font image: 512 x 512 texels of 32 x 32 cells, 16 a row, from character 33 ("!").
namespace TextFont
{
// True for the characters that have a cell: 33 to 127. Space and line feed leave a gap; other control
// codes and codes of 128 and above have no cell and are skipped like a space.
bool HasCell(unsigned char c);
struct Cell
{
    float u0, v0, u1, v1;
};
Cell CellOf(unsigned char c);
} // namespace TextFont

// What a renderer reads from the envelope in one frame.
struct TextFrame
{
    float Fade = 0;
    float LocalTime = 0;
    float RisingTime = 0;
};

// The typing sound of the typewriter: a 3D sample played at the listener while the text types. Every call
// on a channel is made only when that channel exists.
class CTypingSound
{
public:
    // Reads the file whole ("Cannot open file [%s]") and, with a sound system, loads it as a 3D sample with a
    // 1 .. 40 distance range ("Unknown SoundSystem error." when the sample cannot be made).
    void Load(CSoundSystem* sound, const std::string& file, bool loop);
    // First typewriter frame: the playback starts at full volume and the listener is placed at the origin
    // looking along -z. Later calls do nothing.
    void Begin();
    // While the text types: the source stays at the origin.
    void Follow();
    // The typing is over: the playback stops (once).
    void End();
    // Stop of the layer: the playback ends and the sample is freed.
    void Free();

    bool HasSample() const { return m_sample != 0; }
    bool IsPlaying() const { return m_playing; }
    bool HasBegun() const { return m_begun; }
    uint32_t Channel() const { return m_channel; }

private:
    CSoundSystem* m_sound = nullptr;
    std::vector<uint8_t> m_bytes;
    uint32_t m_sample = 0;
    uint32_t m_channel = 0;
    bool m_begun = false;
    bool m_playing = false;
};

// Textures, fade state and typing sound of one TextLayer, and its renderers.
class CTextDrawing
{
public:
    // Loads the font and, when a BlurryMap is named, the blurred font; takes PrevFade; the typewriter also
    // loads its sound.
    void Start(CRenderDevice& device, const TextParameters& p, TextRenderer renderer, float fade);
    void Stop(CRenderDevice& device);
    // One frame: camera and blending, the opacity, the renderer, restore.
    void Draw(CRenderDevice& device, const TextParameters& p, TextRenderer renderer, const TextFrame& f);

    // The character quads of the line before the first advance, for the Fade of this frame and alpha byte a.
    LayerFamily::Quad LineStart(const TextParameters& p, float fade, uint32_t alphaByte) const;

    float PrevFade = 0;
    const CTypingSound& Sound() const { return m_sound; }
    CTexture* FontTexture() const { return m_font; }
    CTexture* BlurredTexture() const { return m_blurred; }

private:
    // Advances the quad by XScale + Tracking for each of the first `count` characters and draws those that
    // have a cell.
    void WriteCharacters(CRenderDevice& device, const TextParameters& p, const LayerFamily::Quad& start,
                         size_t count) const;
    void RenderLine(CRenderDevice& device, const TextParameters& p, const LayerFamily::Quad& start,
                    const TextFrame& f, bool glow);
    void RenderTypewriter(CRenderDevice& device, const TextParameters& p, uint32_t alphaByte,
                          const TextFrame& f);

    CTexture* m_font = nullptr;
    CTexture* m_blurred = nullptr;
    CTypingSound m_sound;
};

class CTextLayer : public CEnvelopeLayer
{
public:
    CTextLayer(CRenderDevice* device, const OperationList& nestedOperations);
    ~CTextLayer() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    const TextParameters& Parameters() const { return m_parameters; }
    TextRenderer Renderer() const { return m_renderer; }
    const CTextDrawing& Drawing() const { return m_drawing; }

private:
    void Frame();

    TextParameters m_parameters;
    TextRenderer m_renderer = TextRenderer::Plain;
    CTextDrawing m_drawing;
};
