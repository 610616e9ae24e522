#pragma once
// "MetaballLayer": a soft blob of up to three moving field centres. The iso-surface is found by an
// octree search with marching cubes, and every surface point is drawn as a small additive camera-facing
// sprite (all of them in one streamed draw); a large ring sprite spins around each ball, and the camera
// orbits the scene.
#include "effects/Layer.h"
#include "effects/QuadBatch.h"
#include "render/RenderTypes.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

class CTexture;
class CVertexBuffer;

// The implicit surface and its search, apart from any device.
class CMetaballField
{
public:
    static constexpr float kRadius = 5.0f;   // a ball contributes only within this distance
    static constexpr float kWeight = 0.2f;   // contribution (5 - distance)² * 0.2
    static constexpr float kIsoLevel = 0.1f; // surface threshold
    static constexpr float kHalfSize = 9.0f; // octree root: ball centre ± 9
    static constexpr int kMaxDepth = 4;      // leaf cells 18 / 2⁴ wide
    static constexpr int kCapacity = 2000;   // points a frame
    static constexpr int kEmitLimit = 1995;  // a cell emits only while fewer points are stored
    static constexpr int kMaxBalls = 3;

    struct Point
    {
        float x, y, z, w;
    };
    using Corners = std::array<std::array<float, 3>, 8>;

    std::array<std::array<float, 3>, kMaxBalls> Centres{};
    int BallCount = 1;

    float Field(float x, float y, float z) const;
    // The cell's corners c0..c7 in the search's numbering.
    static Corners CellCorners(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax);
    // The vertex on edge e of a cell with corner values `values`.
    static std::array<float, 3> EdgeVertex(const Corners& corners, const std::array<float, 8>& values,
                                           int edge);
    // Cube index: bit k set when corner k lies below the iso level.
    static int CubeIndex(const std::array<float, 8>& values);

    // PointCount = 0, then the octree search around each used ball.
    void Search();
    int PointCount() const { return m_count; }
    const std::array<Point, kCapacity + 1>& Points() const { return m_points; }
    // Number of field evaluations of the last Search (for measurements).
    long Evaluations() const { return m_evaluations; }

private:
    void SearchBox(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax, int depth);
    void Polygonise(const Corners& corners, const std::array<float, 8>& values);

    std::array<Point, kCapacity + 1> m_points{};
    int m_count = 0;
    long m_evaluations = 0;
};

class CMetaballLayer : public CEnvelopeLayer
{
public:
    static constexpr float kRingSize = 15.5f;
    static constexpr float kRingSpin = 10.0f;
    static constexpr float kPointBrightness = 50.0f;
    static constexpr float kRingBrightness = 150.0f;

    CMetaballLayer(CRenderDevice* device, const OperationList& nestedOperations);
    ~CMetaballLayer() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    // Off (the default): the point sprites go to the device in one streamed draw. On: one Draw per point,
    // the reference for the streamed path.
    void SetOneDrawPerQuad(bool on) { m_oneDrawPerQuad = on; }

    // Motion values p0..p8 of each ball, drawn from the shared random generator by the constructor.
    const std::array<std::array<float, 9>, CMetaballField::kMaxBalls>& Motion() const { return m_motion; }
    // Places the used balls for LocalTime t around the motion centre.
    void PlaceBalls(float t);
    const CMetaballField& Field() const { return m_field; }
    int BallCount() const { return m_nbMeta; }
    CTexture* PointTexture() const { return m_pointTexture; }
    CTexture* RingTexture() const { return m_ringTexture; }

private:
    void Frame();
    void DrawPoints(float t);
    void DrawRings(float t);

    std::string m_alphaTexture, m_texture, m_alphaTexture2, m_texture2;
    float m_xOffset = 0, m_yOffset = 0, m_zOffset = 0;
    float m_xScale = 1, m_yScale = 1, m_zScale = 1; // stored, no effect on drawing
    int m_nbMeta = 3;

    std::array<std::array<float, 9>, CMetaballField::kMaxBalls> m_motion{};
    std::array<float, 3> m_centre{};
    CMetaballField m_field;
    CQuadBatch m_batch;
    CTexture* m_pointTexture = nullptr;
    CTexture* m_ringTexture = nullptr;
    CVertexBuffer* m_rings = nullptr;
    bool m_oneDrawPerQuad = false;
};
