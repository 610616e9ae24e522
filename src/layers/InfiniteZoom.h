#pragma once
// "InfiniteZoom": a list of images nested inside each other, each half the size of the one before, and a
// zoom into the nest without end. Renderer 0 zooms exponentially over four levels with the first image
// fading out in the first half second; renderer 1 zooms with a cubic law over three levels, each turning
// at its own rate.
#include "effects/Layer.h"
#include "effects/LayerFamily.h"

#include <string>
#include <vector>

class CRenderDevice;
class CTexture;

struct ZoomParameters : LayerFamily::MotionParameters // the Start/End motion is stored, not used
{
    int Effect = 0;   // as the script set it
    int Renderer = 0; // follows Effect 0 and 1 only
    int AlphaType = 0;
    std::string AlphaTexture;
    std::string Texture;
    float SpeedAnim = 1;
    float Rotate = 0;
    float Scintille = 0;
};

enum class ZoomPhase
{
    Rising,
    Stable,
    Falling
};

struct ZoomFrame
{
    float Fade = 0;
    float LocalTime = 0;
    float StableTime = 0;
    ZoomPhase Phase = ZoomPhase::Stable;
};

// The textures, the level quads and the zoom state of one InfiniteZoom, and its two renderers.
class CZoomDrawing
{
public:
    // Quads farther than this (|y| of corner 0, world units) leave the drawn levels.
    static constexpr float LevelLimit = 26.0f;
    // Images each renderer needs: it draws four (three) levels from First and the last image is the
    // innermost, never drawn.
    static int ImagesNeeded(int renderer) { return renderer == 1 ? 4 : 5; }

    // Loads one texture per image (fatal error naming the layer when the list is shorter than the
    // renderer needs) and builds the nested level templates by the nesting rule of p.Effect.
    void Start(CRenderDevice& device, const ZoomParameters& p, float fade, const std::string& layerName);
    void Stop(CRenderDevice& device);
    void Draw(CRenderDevice& device, const ZoomParameters& p, const ZoomFrame& f);

    float PrevFade = 0;
    float ZoomStart = 0;
    int First = 0;
    // Once the last drawn level passes the limit, the nest starts over from the first image: the levels
    // are shifted down and drawn with the nest factor e^LogNestScale (below 1), so that the zoom exponent
    // plus this logarithm stays small while the zoom law itself goes on. A list that repeats its pictures
    // with the period of the shift zooms on without a seam.
    double LogNestScale = 0, LogNestScaleX = 0; // y and x (the nesting rule of Effect 0 changes the aspect)
    float NestDepth = 0;                        // the shifted levels keep their distance from the camera
    // Levels the nest has been shifted by: renderer 1 turns each level by its number counted from the
    // nest's first start, so a level keeps its turn when the nest starts over.
    int LevelBase = 0;

    int ImageCount() const { return static_cast<int>(m_textures.size()); }
    const std::vector<LayerFamily::Quad>& Templates() const { return m_templates; }
    const std::vector<LayerFamily::Quad>& Working() const { return m_working; }
    // The base quad: (+-10, +-10) with the texture kept 0.002 inside its edges.
    static LayerFamily::Quad BaseQuad();

private:
    void Render0(CRenderDevice& device, const ZoomParameters& p, const ZoomFrame& f);
    void Render1(CRenderDevice& device, const ZoomParameters& p, const ZoomFrame& f);
    void ScaleLevels(float sx, float sy);
    void ScaleLevelsByGrowth(double logGrowth);
    // (growth + 1) e^logNest for growth = e^logGrowth, in logarithms so that nothing overflows.
    static float NestedScale(double logGrowth, double logNest);
    void StartNestOver();
    // The First rules; returns true when the last level passed its limit and the nest must start over.
    bool AdvanceFirst(int drawn);
    void DrawLevel(CRenderDevice& device, int level);

    std::vector<CTexture*> m_textures;
    std::vector<LayerFamily::Quad> m_templates;
    std::vector<LayerFamily::Quad> m_working;
};

class CInfiniteZoom : public CEnvelopeLayer
{
public:
    CInfiniteZoom(CRenderDevice* device, const OperationList& nestedOperations);
    ~CInfiniteZoom() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    std::string GetEffect() const;
    const ZoomParameters& Parameters() const { return m_parameters; }
    const CZoomDrawing& Drawing() const { return m_drawing; }

private:
    void Frame(ZoomPhase phase);

    ZoomParameters m_parameters;
    CZoomDrawing m_drawing;
};
