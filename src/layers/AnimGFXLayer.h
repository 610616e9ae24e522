#pragma once
// "AnimGFXLayer": a sequence of images on one screen quad. The first image shows while the layer rises,
// the images step every SpeedAnim seconds while it is fully on, and while it goes away renderer 0 shows
// the last image and renderer 1 keeps stepping with up to four fading trail copies of earlier images.
#include "effects/Layer.h"
#include "effects/LayerFamily.h"

#include <array>
#include <string>
#include <vector>

class CRenderDevice;
class CTexture;

// The script parameters of an AnimGFXLayer besides the envelope's.
struct AnimParameters : LayerFamily::MotionParameters
{
    int Effect = 0;   // as the script set it
    int Renderer = 0; // follows Effect 0 and 1 only
    int AlphaType = 0;
    std::string AlphaTexture;
    std::string Texture;
    float SpeedAnim = 1;
    float Scintille = 0;
};

// What the renderers read from the envelope in one frame.
struct AnimFrame
{
    float Fade = 0;
    float LocalTime = 0;
};

// The textures and the stepping state of one AnimGFXLayer, and its two renderers.
class CAnimDrawing
{
public:
    static constexpr int HistorySize = 4;
    struct HistoryEntry
    {
        float Time = -1; // -1: unused
        int Index = 0;
    };

    // Loads one texture per image (fatal error naming the layer when the Texture list is empty), moves
    // the base quad by XScale/YScale and XOffset/YOffset and clears the stepping state.
    void Start(CRenderDevice& device, const AnimParameters& p, float fade, const std::string& layerName);
    void Stop(CRenderDevice& device);
    // One frame: set-up, the renderer of p.Renderer, restore.
    void Draw(CRenderDevice& device, const AnimParameters& p, const AnimFrame& f);

    float PrevFade = 0;
    int ImageIndex = 0;
    float LastStep = 0;
    std::array<HistoryEntry, HistorySize> History{};
    int ImageCount() const { return static_cast<int>(m_textures.size()); }
    const std::vector<CTexture*>& Textures() const { return m_textures; }
    const LayerFamily::Quad& BaseQuad() const { return m_base; }

private:
    void Render0(CRenderDevice& device, const AnimParameters& p, const AnimFrame& f);
    void Render1(CRenderDevice& device, const AnimParameters& p, const AnimFrame& f);
    void StepIfDue(const AnimParameters& p, float localTime);
    void Rewind(float localTime);
    void DrawImage(CRenderDevice& device, int index);
    void DrawTrails(CRenderDevice& device, const AnimParameters& p, const AnimFrame& f);

    std::vector<CTexture*> m_textures;
    LayerFamily::Quad m_base = LayerFamily::FullImageQuad();
    LayerFamily::Quad m_frame{};
};

class CAnimGFXLayer : public CEnvelopeLayer
{
public:
    CAnimGFXLayer(CRenderDevice* device, const OperationList& nestedOperations);
    ~CAnimGFXLayer() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    // The stored Effect number as decimal text.
    std::string GetEffect() const;
    const AnimParameters& Parameters() const { return m_parameters; }
    const CAnimDrawing& Drawing() const { return m_drawing; }

private:
    void Frame();

    AnimParameters m_parameters;
    CAnimDrawing m_drawing;
};
