#pragma once
// A 3D scene read from one model file: its meshes, cameras and their targets, lights, markers, materials
// and animation blocks. The readers (ChunkReader.h for ".zephomdl4", FlatReader.h for the older "MDL")
// fill the lists; the scene owns every object.
#include "render/RenderDevice.h"
#include "resources/Image.h" // FileNamePart
#include "scene/SceneObjects.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CRenderDevice;
class CFont;
class CTexture;

// A particle stream found between a "particlegensrc" light and a "particlegendest" light sharing its
// prefix: the count and texture file come from the source's ".c" and ".m" tokens.
struct ParticleStreamPair
{
    CLight* source = nullptr;
    CLight* destination = nullptr;
    int count = 0;
    std::string textureFile;
};

// The square of half-size 0.1 in the x-y plane, white, covering the texture, as a triangle strip: the
// template of halos and particles.
std::array<Vertex, 4> SceneSpriteQuad();

// One particle of a stream: thrown from the origin with its velocity, falling, fading over its life.
struct SceneParticle
{
    Vec3 Origin, Velocity, Position;
    float BirthTime = 0.0f; // timer seconds
    float LifeSpan = 0.0f;  // seconds
    float Fade = 0.0f;      // 1 at birth, 0 at the end of the life
};

// A particle stream on the device: particles thrown from the source light toward the destination light.
struct SceneParticleStream
{
    Vec3 Source, Destination;
    CTexture* Texture = nullptr; // the ".m" file of the source light, owned by the scene
    std::array<Vertex, 4> Quad{};
    std::vector<SceneParticle> Particles;
};

class CScene
{
public:
    // The device may be none for tools and tests that only read files.
    explicit CScene(CRenderDevice* device = nullptr);
    ~CScene();
    CScene(const CScene&) = delete;
    CScene& operator=(const CScene&) = delete;

    // Finds the file through the file search, reads it with the reader its extension names ("MDL" or
    // "ZEPHOMDL4", any case) and prepares the scene for drawing (SceneSetup.h, then the device objects
    // when there is a device), logging the statistics.
    void Load(const std::string& path);
    // The same from bytes already in memory; path names the file in messages and the scene name.
    void LoadFromMemory(std::span<const uint8_t> bytes, const std::string& path);
    // Only the reader: the objects as the file holds them, nothing prepared (tools and reader tests).
    // Each of the three leaves the scene empty when it refuses the file (Clear), so that releasing it
    // afterwards is safe.
    void ReadFromMemory(std::span<const uint8_t> bytes, const std::string& path);

    // Device objects (SceneDevice.cpp). Each mesh gets a vertex buffer and a state block recorded for its
    // flags; mirror meshes a cube render target; the scene its own state block.
    void CreateDeviceObjects();
    // The materials' textures (alpha maps paired, procedural ".fx" maps) and the halo textures.
    void PrepareTextures();
    // The materials' textures go back to the device (the halo textures stay until the scene goes).
    void ReleaseTextures();
    void SetHaloTexture(CTexture* texture);
    // The particle streams of the paired lights, each with its texture and its particles (called by
    // PrepareTextures; again drops the old streams first).
    void CreateParticleStreams();
    // Records the mesh's state block again from its flags (an effect that changed the flags calls it).
    void RecordMeshStateBlock(CMesh& mesh);
    // Copies the mesh's CPU vertices into its vertex buffer; for effects that change the vertices of a
    // mesh that keeps them (".UserModif") outside the frame's own vertex work.
    void UploadVertices(CMesh& mesh);

    // Drawing (SceneDraw.cpp). DrawFrame poses the scene at a frame (-2 repeats the last one) and draws
    // it with the device's current target; DrawMesh draws one mesh with its states as last uploaded.
    void DrawFrame(float frame);
    void DrawMesh(CMesh& mesh);
    // False only when the mesh's box is certainly outside the device camera's view volume.
    bool IsMeshInView(const CMesh& mesh) const;
    // What the frames leave on the device for the layers drawn above the scene: the world matrix is
    // identity again after every DrawFrame; this puts back the camera values (position, target, field
    // of view, roll, planes) that the device had before the first DrawFrame since the last call.
    void RestoreForLayersAbove();
    void SetRenderMode(int mode) { RenderMode = mode; }
    void SetBlurImageCount(int count) { BlurImageCount = count; }
    void SetBlurTimeOffset(float frames) { BlurTimeOffset = frames; }

    CMesh* FindMesh(const std::string& name) const;
    CSceneObject* FindObject(const std::string& name) const;
    CMaterial* FindMaterial(const std::string& name) const;

    // The camera at a frame (frames below 0 leave it alone; so does a scene without a camera): keyed
    // values with the offsets, the target, then ApplyCamera on the device.
    void PoseCamera(float frame);
    // The dynamic lights at a frame into device slots 0, 1, ...; lighting on when there is one.
    void PoseLights(float frame);
    // Camera names compare without regard to case; no match is fatal.
    CCamera* FindCamera(const std::string& name) const;
    void SetCurrentCamera(CCamera* camera) { CurrentCamera = camera; }
    void SetCurrentCameraByName(const std::string& name) { CurrentCamera = FindCamera(name); }

    // What the readers call to grow the scene (each also lists the object where the model says).
    CMesh* AddMesh(std::unique_ptr<CMesh> mesh);
    CCamera* AddCamera(std::unique_ptr<CCamera> camera, std::unique_ptr<CCameraTarget> target);
    CLight* AddLight(std::unique_ptr<CLight> light);
    CMarker* AddMarker(std::unique_ptr<CMarker> marker);
    CMaterial* AddMaterial(std::unique_ptr<CMaterial> material);
    CAnimBlock* AddAnimBlock(std::unique_ptr<CAnimBlock> block);

    CRenderDevice* Device = nullptr;
    std::string Name = "No Name";
    uint32_t FrameCount = 0;

    std::vector<std::unique_ptr<CMesh>> Meshes;
    std::vector<CMesh*> StaticMeshes, AnimatedMeshes, LodRoots, MirrorMeshes;
    std::vector<std::unique_ptr<CLight>> Lights;
    std::vector<CLight*> HaloLights, DynamicLights;
    std::vector<std::unique_ptr<CCamera>> Cameras;
    std::vector<std::unique_ptr<CCameraTarget>> CameraTargets;
    std::vector<std::unique_ptr<CMarker>> Markers;
    std::vector<std::unique_ptr<CMaterial>> Materials;
    std::vector<std::unique_ptr<CAnimBlock>> AnimBlocks;
    std::vector<CSceneObject*> Objects; // meshes, camera targets, lights, markers (not cameras)
    std::vector<ParticleStreamPair> ParticlePairs;

    uint64_t FaceTotal = 0;
    uint64_t VertexTotal = 0;
    CCamera* CurrentCamera = nullptr;

    std::array<float, 4> CameraPositionOffset = {0, 0, 0, 0};
    std::array<float, 4> CameraTargetOffset = {0, 0, 0, 0};
    std::array<float, 4> CameraPosition = {0, 0, 0, 0};    // the animated camera position
    std::array<float, 4> CameraTargetInUse = {0, 0, 0, 0}; // the target given to the device last
    float FieldOfViewOffset = 0.0f;
    float RollOffset = 0.0f;
    bool ShowBoxes = false;
    bool ShowMeshCount = false;
    Vec3 BoundsMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    Vec3 BoundsMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    int StateBlock = -1;
    float LastFrame = 0.0f;
    int RenderMode = 0; // 0 normal, 1 motion blur
    int BlurImageCount = 0;
    float BlurTimeOffset = 0.0f;

    // Draw-time values.
    CFont* Font = nullptr; // "font1.png" from the device, taken when the mesh count is first shown
    int DrawnMeshCount = 0;
    uint64_t DrawnFaceSum = 0;
    Matrix Combined = IdentityMatrix(); // device view x projection, refreshed each frame
    int BlurPassAlpha = 255;            // alpha of the motion-blur image being drawn
    std::array<Vertex, 4> HaloQuad{};   // half-size 0.1 in the x-y plane, white, covering the texture
    std::vector<SceneParticleStream> ParticleStreams;

    // Gives back the device objects and drops every object and list: the scene as created.
    void Clear();

private:
    void Prepare(std::chrono::steady_clock::time_point started);
    void ReleaseDeviceObjects();
    void ComputeSecondUVs(CMesh& mesh, float frame);
    void DrawNormal();
    void DrawMotionBlur(float frame);
    void DrawMirrors();
    void DrawHalos();
    void DrawParticleStreams();
    void DrawMeshBox(const CMesh& mesh, uint32_t colour);
    void DrawHalo(CLight& light, float now);
    void ReleaseParticleStreams();
    // The device camera before the first frame since the last RestoreForLayersAbove.
    struct SavedCamera
    {
        std::array<float, 4> position{}, target{};
        float fieldOfView = 0.0f, roll = 0.0f, nearPlane = 0.0f, farPlane = 0.0f;
    };
    void SaveDeviceCamera();
    bool m_deviceObjects = false;
    bool m_cameraSaved = false;
    SavedCamera m_savedCamera;
};
