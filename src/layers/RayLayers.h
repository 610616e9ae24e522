#pragma once
// "RayLayer": ten copies of an image, stretched, pulsed and spun around the centre of the view and added to
// the frame with a pulsing, slightly random brightness (a burst of light rays). "LineLayer": a region cut
// into NBLines strips side by side or stacked, the image drawn once per strip, each strip blinking with
// its own phase. Both draw in a fixed perspective camera.
#include "effects/Layer.h"
#include "effects/LayerFamily.h"

#include <array>
#include <string>
#include <vector>

class CRenderDevice;
class CTexture;

// The script parameters of a RayLayer besides the envelope's.
struct RayParameters
{
    std::string AlphaTexture;
    std::string Texture;
    float XOffset = 0, YOffset = 0;
    float XScale = 1, YScale = 1;
    float IntensityEffect = 1;
    int AlphaType = 0;
};

// Texture, base quad and ray table of one RayLayer, and its frame.
class CRayDrawing
{
public:
    static constexpr int RayCount = 10;
    // Ten floats a ray; entry 3 is the spin speed and entry 8 the size, the others do not change the picture.
    using RayEntry = std::array<float, 10>;

    // Creates the texture, scales the base quad by XScale/YScale and draws the ray table from the shared
    // random generator.
    void Start(CRenderDevice& device, const RayParameters& p);
    void Stop(CRenderDevice& device);
    // One frame at local time t with the envelope's Fade: set-up, ten rays, restore (depth writes on again).
    void Draw(CRenderDevice& device, const RayParameters& p, float fade, float t);

    const LayerFamily::Quad& BaseQuad() const { return m_base; }
    const std::vector<RayEntry>& Rays() const { return m_rays; }
    CTexture* Texture() const { return m_texture; }

private:
    void SetUp(CRenderDevice& device, const RayParameters& p);
    void DrawRay(CRenderDevice& device, const RayParameters& p, int k, float fade, float t);

    CTexture* m_texture = nullptr;
    LayerFamily::Quad m_base{};
    std::vector<RayEntry> m_rays;
};

class CRayLayer : public CEnvelopeLayer
{
public:
    CRayLayer(CRenderDevice* device, const OperationList& nestedOperations);
    ~CRayLayer() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    const RayParameters& Parameters() const { return m_parameters; }
    const CRayDrawing& Drawing() const { return m_drawing; }

private:
    void Frame();

    RayParameters m_parameters;
    CRayDrawing m_drawing;
};

// The script parameters of a LineLayer besides the envelope's.
struct LineParameters
{
    std::string AlphaTexture;
    std::string Texture;
    float XOffset = 0, YOffset = 0;
    float XScale = 1, YScale = 1;
    float XOffsetDelta = 0, YOffsetDelta = 0, XScaleDelta = 0, YScaleDelta = 0; // stored, no effect
    int NBLines = 32;
    float Tracking = 0.1f;
    int Sens = 0; // 0 side by side along x, other values stacked along y
    float IntensityMax = 1;
};

// Texture, base quad and strip phases of one LineLayer, and its frame.
class CLineDrawing
{
public:
    // Creates the texture, moves the base quad by the scale and offset and draws NBLines + 1 phases. NBLines
    // below 1 is a fatal error: the strip width divides by it.
    void Start(CRenderDevice& device, const LineParameters& p);
    void Stop(CRenderDevice& device);
    // One frame at local time t with the envelope's Fade.
    void Draw(CRenderDevice& device, const LineParameters& p, float fade, float t);

    const LayerFamily::Quad& BaseQuad() const { return m_base; }
    const std::vector<float>& Phases() const { return m_phases; }

private:
    uint32_t StripColor(const LineParameters& p, size_t strip, float fade, float t) const;
    void DrawStacked(CRenderDevice& device, const LineParameters& p, float fade, float t);
    void DrawSideBySide(CRenderDevice& device, const LineParameters& p, float fade, float t);
    // An UPDATE may raise NBLines after Start: the strips it adds get phases of their own.
    void CoverStrips(int lines);

    CTexture* m_texture = nullptr;
    LayerFamily::Quad m_base{};
    std::vector<float> m_phases;
};

class CLineLayer : public CEnvelopeLayer
{
public:
    CLineLayer(CRenderDevice* device, const OperationList& nestedOperations);
    ~CLineLayer() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    const LineParameters& Parameters() const { return m_parameters; }
    const CLineDrawing& Drawing() const { return m_drawing; }

private:
    void Frame();

    LineParameters m_parameters;
    CLineDrawing m_drawing;
};
