#pragma once
// "GFXLayer": one textured screen quad with four renderers (0 flicker quad with rotation, 1 slide-out,
// 2 shatter, 3 toss) and both AlphaTypes.
#include "effects/Layer.h"
#include "effects/LayerFamily.h"

#include <array>
#include <span>
#include <string>
#include <vector>

class CRenderDevice;
class CTexture;
class CVertexBuffer;

// The script parameters of a GFXLayer besides the envelope's.
struct GfxParameters : LayerFamily::MotionParameters
{
    int Effect = 0;
    int AlphaType = 0;
    std::string AlphaTexture;
    std::string Texture;
    float Scintille = 0;
    float Rotate = 0;
    float Intensity = 1;
    float QuadCoefRise = 0.5f, QuadCoefFall = 0.5f; // stored, no effect on drawing
    int RenderType = 1;                             // stored, no effect on drawing
    bool Bilinear = true;
};

// What the renderers read from the envelope in one frame.
struct GfxFrame
{
    float Fade = 0;
    float LocalTime = 0;
    float StableEnd = 0;
    float FallingTime = 0;
    float LifeTime = 0;
};

// The device objects and frame-to-frame state of one GFXLayer, and its renderers. Kept apart from the
// timeline base so that a frame can be drawn for any envelope state.
class CGfxDrawing
{
public:
    static constexpr int RendererCount = 4;
    // Shatter grid: 31 x 31 cells of side 1/15 from -1, two triangles each.
    static constexpr int GridSide = 31;
    static constexpr int GridVertexCount = GridSide * GridSide * 6;

    // Creates the texture (alpha map, image) and the vertex buffer, moves the base quad by XScale/YScale and
    // XOffset/YOffset, takes PrevFade and builds the shatter grid when Effect is 2 now.
    void Start(CRenderDevice& device, const GfxParameters& p, float fade);
    void Stop(CRenderDevice& device);
    // One frame: set-up, the renderer of p.Effect, restore. An Effect outside 0..3 draws nothing and
    // changes no state.
    void Draw(CRenderDevice& device, const GfxParameters& p, const GfxFrame& f);

    float PrevFade = 0;
    const LayerFamily::Quad& BaseQuad() const { return m_base; }
    bool HasGrid() const { return !m_pristine.empty(); }
    std::span<const Vertex> GridVertices() const { return m_pristine; }
    CTexture* Texture() const { return m_texture; }

    // The toss offsets shared by every GFXLayer: a second layer in renderer 3 overwrites what the first
    // one falls from.
    static float GX, GY;

private:
    void SetUp(CRenderDevice& device, const GfxParameters& p, const GfxFrame& f);
    void Render0(CRenderDevice& device, const GfxParameters& p, const GfxFrame& f);
    void Render1(CRenderDevice& device, const GfxParameters& p, const GfxFrame& f);
    void Render2(CRenderDevice& device, const GfxParameters& p, const GfxFrame& f);
    void Render3(CRenderDevice& device, const GfxParameters& p, const GfxFrame& f);
    void BuildGrid();

    CTexture* m_texture = nullptr;
    CVertexBuffer* m_buffer = nullptr;
    LayerFamily::Quad m_base = LayerFamily::FullImageQuad();
    LayerFamily::Quad m_frame{};
    std::vector<Vertex> m_pristine;
    std::vector<Vertex> m_working;
    std::vector<std::array<float, 3>> m_centroids;
};

class CGFXLayer : public CEnvelopeLayer
{
public:
    CGFXLayer(CRenderDevice* device, const OperationList& nestedOperations);
    ~CGFXLayer() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    const GfxParameters& Parameters() const { return m_parameters; }
    const CGfxDrawing& Drawing() const { return m_drawing; }

private:
    void Frame();

    GfxParameters m_parameters;
    CGfxDrawing m_drawing;
};
