#pragma once
// Two layers that disturb a picture. "ParasitesLayer": an image on a screen quad that jitters every frame
// like a bad video signal (a random small turn and shift, or a pulsing zoom, and a flicker of its
// opacity). "OnduleGFXLayer": an image on a 64 x 64 point grid in a perspective camera, lifted into ring
// waves that run outward from the grid's origin.
#include "effects/Layer.h"
#include "effects/LayerFamily.h"

#include <string>

class CRenderDevice;
class CTexture;
class CVertexBuffer;

struct ParasitesParameters
{
    int AlphaType = 0;
    std::string AlphaTexture;
    std::string Texture;
    int Effect = 0; // 0 shake, 1 pulse, other still
    float XOffset = 0, YOffset = 0;
    float XScale = 1, YScale = 1;
    float EffectIntensity = 1;
    float Intensity = 1;
};

class CParasitesLayer : public CEnvelopeLayer
{
public:
    CParasitesLayer(CRenderDevice* device, const OperationList& nestedOperations);
    ~CParasitesLayer() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    // One frame at the given Fade (every phase draws the same way).
    void DrawFrame(float fade);
    // The quad is twice the screen: XScale 0.5 fills it.
    static LayerFamily::Quad BaseQuad();

    ParasitesParameters& Parameters() { return m_parameters; }
    const LayerFamily::Quad& StartedQuad() const { return m_base; }

private:
    ParasitesParameters m_parameters;
    CTexture* m_texture = nullptr;
    LayerFamily::Quad m_base = BaseQuad();
};

struct OnduleParameters
{
    int Effect = 0; // 0 plain, 1 flicker, 2 spin, other invisible
    std::string AlphaTexture;
    std::string Texture;
    float XOffset = 0, YOffset = 0;
    float XScale = 1, YScale = 1;
};

class COnduleGFXLayer : public CEnvelopeLayer
{
public:
    static constexpr int Cells = 63;         // cells per side
    static constexpr int Points = Cells + 1; // points per side
    static constexpr int VertexCount = Points * Points;
    static constexpr int IndexCount = Cells * Cells * 6;

    COnduleGFXLayer(CRenderDevice* device, const OperationList& nestedOperations);
    ~COnduleGFXLayer() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    // One frame at the given Fade and local time t.
    void DrawFrame(float fade, float t);
    // Height of the wave at grid position (x, y) and time t.
    static float WaveHeight(float x, float y, float t);

    OnduleParameters& Parameters() { return m_parameters; }

private:
    void WriteGrid();

    OnduleParameters m_parameters;
    CTexture* m_texture = nullptr;
    CVertexBuffer* m_buffer = nullptr;
};
