#pragma once
// "StarField": a swarm of objects flying along +z through a perspective view, faster the older they get.
// Renderer 0 draws grey points, renderer 1 additive textured quads with four trail quads each, renderer 2
// three meshes of a model tumbling past the camera, each object with its own 3D copy of a sound, renderer 3
// the meshes with one sound that follows the first object. The layer puts the camera, the matrices and the
// blending back for the layers above.
#include "core/ParameterTable.h"
#include "effects/Layer.h"
#include "effects/QuadBatch.h"
#include "render/RenderDevice.h"
#include "render/RenderTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMesh;
class CScene;
class CTexture;

// One flying object: position and velocity (w unused, 0) and the local time it was born at.
struct StarObject
{
    float x = 0, y = 0, z = 0, w = 0;
    float vx = 0, vy = 0, vz = 0, vw = 0;
    float t0 = 0;
};

struct StarFieldParameters
{
    int Effect = 0;   // as the script set it
    int Renderer = 0; // follows Effect 0..3 only
    int Count = 100;
    float Speed = 1;
    float SpeedDelta = 0.5f;
    // No default is given for these two in the show's scripts; these are the values a script that leaves
    // them out gets: objects recycled (renderers 0 and 1) or started (2 and 3) ten units away, sounds that
    // play once.
    float Length = 10;
    bool Loop = false;
    ParamVector Direction{0, 0, 1, 0}; // stored, no effect
    ParamVector Source{0, 0, 0, 0};    // stored, no effect
    ParamVector PlaneScale{1, 1, 1, 0};
    float Rotate = 0;
    float Scintille = 0; // stored, no effect
    std::string AlphaTexture;
    std::string Texture;
    float XScale = 1, YScale = 1;
    std::string File;
    std::array<std::string, 3> Objects; // Object, Object2, Object3
    std::string MDLFile;
};

class CStarField : public CEnvelopeLayer
{
public:
    CStarField(CRenderDevice* device, const OperationList& nestedOperations);
    ~CStarField() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    const StarFieldParameters& Parameters() const { return m_p; }
    const std::vector<StarObject>& Objects() const { return m_objects; }
    const std::vector<Vertex>& Points() const { return m_points; }
    // The meshes of renderers 2 and 3 (none before a scene is loaded).
    const std::array<CMesh*, 3>& Meshes() const { return m_meshes; }
    CScene* Scene() const { return m_scene.get(); }
    uint32_t Sample() const { return m_sample; }
    const std::vector<uint32_t>& Channels() const { return m_channels; }

    // The speed draws (one or two values of the shared random generator). SpeedDelta 0 gives Speed.
    static float StartSpeed(float speed, float speedDelta);
    static float RecycleSpeed(float speed, float speedDelta);
    // The grey of a point or trail at z: trunc(factor z / Length Fade 255), kept within 0..255.
    static uint32_t Grey(float z, float length, float fade, float factor = 1.0f);
    // The turn (angles 2a, 0.9a and 1.1a plus offset), scale and place of a mesh object as a row-vector
    // world matrix.
    static Matrix ObjectMatrix(const StarObject& o, float scale, float offset, float a);
    // The meshes are drawn from their untouched vertices with a world matrix per object; true moves every
    // vertex on the processor and uploads it instead (the same pixels, kept to compare and measure).
    void SetTransformOnCpu(bool on) { m_transformOnCpu = on; }

private:
    void OnEffect(int effect);
    void CheckSpeedDelta() const;
    // The object table of renderers 0 and 1 (x, y in the plane, z = 0).
    // The object count within its limit (fatal otherwise), before the tables take memory.
    void RequireCount() const;
    void PlaneObjects();
    // The scene, meshes, sound file, object table and sample of renderer 2 or 3.
    void LoadSceneRenderer(int renderer);
    void ReleaseSound();
    void Frame();
    void Move(StarObject& o) const;
    void RecycleInPlane(StarObject& o);
    void Render0();
    void Render1();
    void RenderMeshes(int renderer);
    void StartSounds(int renderer);
    void DrawTransformedMesh(CMesh& mesh, const StarObject& o, float scale, float offset);

    StarFieldParameters m_p;
    std::vector<StarObject> m_objects;
    std::vector<Vertex> m_points;
    std::array<Vertex, 4> m_quad{};
    // Renderer 1's sprites of a frame, sized once for the swarm.
    static constexpr int kSpritesPerStar = 5;
    CQuadBatch m_sprites;
    CTexture* m_texture = nullptr;
    bool m_started = false;

    std::unique_ptr<CScene> m_scene;
    std::array<CMesh*, 3> m_meshes{};
    bool m_transformOnCpu = false;
    bool m_pristineUploaded = false;
    int m_loadedFor = -1; // the renderer whose scene, table and sample Start prepared (2 or 3)
    std::vector<uint8_t> m_soundBytes;
    uint32_t m_sample = 0;
    std::vector<uint32_t> m_channels; // started playbacks
    int m_soundsStartedFor = -1;      // the renderer that started them
};
