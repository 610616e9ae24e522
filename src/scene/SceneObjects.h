#pragma once
// The objects of a 3D scene as the model readers build them: meshes, cameras and their targets, lights,
// markers, bones, materials and animation blocks. Every object is a non-strict parameter table, so the
// user properties written by the modelling program set what they name and ignore the rest.
#include "core/ParameterTable.h"
#include "render/RenderDevice.h"
#include "render/RenderTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTexture;
class CVertexBuffer;

struct Vec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    bool operator==(const Vec3&) const = default;
};

// One key of a track: nine 32-bit slots. Values 0..3 (x, y, z and w for rotations), 4 the field of view,
// 5 the roll, 6 and 7 the two extra rotation values, and the frame.
struct AnimKey
{
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float fieldOfView = 0.0f;
    float roll = 0.0f;
    float extra[2] = {0.0f, 0.0f};
    uint32_t frame = 0;
    bool operator==(const AnimKey&) const = default;
};
using AnimTrack = std::vector<AnimKey>;

struct Quat
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
    bool operator==(const Quat&) const = default;
};

// The animation of one object, found by name after loading.
class CAnimBlock
{
public:
    // The tracks at a frame (Animation.h): B-spline for all but the rotation, which is interpolated
    // spherically. An empty track gives zeros (the identity rotation); callers test for keys first.
    Vec3 EvalPosition(float frame) const;
    Vec3 EvalScale(float frame) const;
    Vec3 EvalColour(float frame) const;
    Quat EvalRotation(float frame) const;
    float EvalFieldOfView(float frame) const;
    float EvalRoll(float frame) const;
    float EvalOuterCone(float frame) const;
    float EvalInnerCone(float frame) const;

    std::string Name;
    AnimTrack Position;
    AnimTrack Rotation;
    AnimTrack Scale;
    AnimTrack Roll;
    AnimTrack FieldOfView;
    AnimTrack Colour;
    AnimTrack OuterCone;
    AnimTrack InnerCone;
};

class CSceneObject : public CParameterTable
{
public:
    CSceneObject();
    ~CSceneObject() override;

    virtual void SetName(const std::string& name);
    // Lines "key = value" separated by CR LF go to SetParameter; other lines are ignored.
    virtual void SetUserProperties(const std::string& text);
    // The position track of the block at the frame when it has keys, else the static Position; w is 0.
    virtual std::array<float, 4> GetPosition(float frame) const;

    const std::string& GetName() const { return Name; }
    void AddChild(CSceneObject* child);

    std::string Name;
    CSceneObject* Parent = nullptr;
    std::vector<CSceneObject*> Children;
    std::vector<std::string> ChildNames; // flat format: linked after loading
    CAnimBlock* AnimBlock = nullptr;     // owned by the scene (or by the bone)
    std::array<float, 4> Position = {0.0f, 0.0f, 0.0f, 0.0f};
    Matrix World;
    std::array<float, 4> AnimatedPosition = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t PosedThisFrame = 0;
    uint8_t CombinedThisFrame = 0;
    std::string UserProperties; // the last text handed to SetUserProperties
};

struct Weight
{
    uint32_t vertex = 0;
    float weight = 0.0f;
    bool operator==(const Weight&) const = default;
};

class CBone : public CSceneObject
{
public:
    CBone();
    Matrix BoneMatrix; // from the file
    Matrix Animated;   // computed per frame; identity at first
    std::vector<Weight> Weights;
    std::unique_ptr<CAnimBlock> OwnBlock; // bones keep their animation privately
};

class CMaterial;

struct Face
{
    uint32_t a = 0, b = 0, c = 0;
    bool operator==(const Face&) const = default;
};

// Mesh flag bits (names carry them, see MeshFlags.h).
namespace MeshFlag
{
constexpr uint32_t Alpha = 0x1;
constexpr uint32_t Hide = 0x4;
constexpr uint32_t NoFog = 0x8;
constexpr uint32_t EnvMap = 0x10;
constexpr uint32_t Normals = 0x20;
constexpr uint32_t Wire = 0x40;
constexpr uint32_t Drawn = 0x80;
constexpr uint32_t AlphaMap = 0x100;
constexpr uint32_t NoCull = 0x200;
constexpr uint32_t UserModif = 0x400;
constexpr uint32_t NoMipMap = 0x1000;
constexpr uint32_t Mirror = 0x2000;
constexpr uint32_t Floor = 0x4000;
constexpr uint32_t NoDynaLight = 0x10000;
constexpr uint32_t MorphSource = 0x40000;
constexpr uint32_t MorphDest = 0x80000;
constexpr uint32_t MorphLoop = 0x100000;
constexpr uint32_t RootLod = 0x200000;
constexpr uint32_t Lod = 0x400000;
constexpr uint32_t UserRead = 0x800000;
constexpr uint32_t Ray = 0x2000000;
constexpr uint32_t BinMap = 0x4000000;
constexpr uint32_t Skinned = 0x8000000;
constexpr uint32_t Moved = 0x80000000u;
} // namespace MeshFlag

class CMesh : public CSceneObject
{
public:
    CMesh();
    ~CMesh() override;

    CBone* FindBone(const std::string& name) const;
    uint32_t VertexCount() const { return static_cast<uint32_t>(Vertices.size()); }

    std::vector<Vertex> Vertices;
    std::vector<Vertex> WorkingCopy;
    std::vector<Face> Faces;
    uint32_t FaceCount = 0;
    std::vector<uint16_t> Indices16;
    CVertexBuffer* VertexBuffer = nullptr;
    CTexture* CubeTarget = nullptr;
    int StateBlock = -1; // recorded for the flags (SceneDevice.cpp)

    std::string MaterialName;
    CMaterial* Material = nullptr;
    uint32_t Flags = 0;
    bool KeepsVertices = true;
    bool Static = false; // in StaticMeshes: never moves, so the view test alone decides whether it is drawn

    Vec3 BoxMax, BoxMin, BoxCentre;
    std::array<Vec3, 8> BoxCorners;

    std::vector<std::unique_ptr<CBone>> Bones;

    std::vector<CMesh*> LodGroup;
    int LodDistance = 0;

    std::vector<CMesh*> MorphChain;
    int MorphStartFrame = 0;
    int MorphChainIndex = 0;
    int MorphEndFrame = 0;

    // Sets the box from the two file corners (already relative to the pivot): ordered component-wise,
    // the eight corners and the centre.
    void SetBox(const Vec3& a, const Vec3& b);
};

class CCameraTarget : public CSceneObject
{
};

class CCamera : public CSceneObject
{
public:
    float FieldOfView = 0.0f; // radians, as the device takes it
    float Roll = 0.0f;
    CCameraTarget* Target = nullptr;
};

class CLight : public CSceneObject
{
public:
    CLight();
    void SetName(const std::string& name) override;

    uint32_t Type = 0; // 0 point, else spot
    std::array<float, 4> Target = {0.0f, 0.0f, 0.0f, 0.0f};
    float Strength = 20.0f;
    Vec3 Colour;
    float InnerCone = 0.0f;
    float OuterCone = 0.0f;
    bool Halo = false;
    bool Dyna = false;
    bool ParticleSource = false;
    bool ParticleDest = false;
    CAnimBlock* TargetBlock = nullptr;
    CTexture* HaloTexture = nullptr;
    bool OwnsHaloTexture = false; // loaded by the scene (else handed in by SetHaloTexture)
    double CreationTime = 0.0;

    // Halo fading (drawing): the intensity moves toward the last visibility answer at FadeSpeed per second
    // from the value it had when that answer changed.
    float Intensity = 0.0f;
    float IntensityAtChange = 0.0f;
    float ChangeTime = 0.0f;
    float FadeSpeed = 9.0f;
    bool Visible = false;

    ParamVector Specular{1.0f, 1.0f, 1.0f, 0.0f};
    float Attenuation0 = 1.0f;
    float Attenuation1 = 0.0f;
    float Attenuation2 = 0.0f;
    float Range = 1.8446743e19f;
    std::string MapFile;
};

class CMarker : public CSceneObject
{
public:
    float Value = 0.0f;
};

struct MapPair
{
    std::string map;
    std::string file;
    bool operator==(const MapPair&) const = default;
};

class CMaterial : public CParameterTable
{
public:
    CMaterial();
    ~CMaterial() override;
    std::string Name;
    Vec3 Ambient, Diffuse, Specular;
    uint8_t Transparency = 0;
    std::vector<MapPair> Maps;
    uint32_t ExtraValue = 0; // flat format only
    std::vector<CTexture*> Textures;

    // Modifiers that show pictures of their own in the first texture slot lend them through
    // ModifierSupport (see TextureLoans there): the borrowers in start order, each with the picture it
    // shows now, and the slot's own texture of before the first of them, which comes back when the last
    // one goes.
    struct TextureLoan
    {
        const void* Borrower = nullptr;
        CTexture* Texture = nullptr;
    };
    std::vector<TextureLoan> FirstTextureLoans;
    CTexture* FirstTextureOwn = nullptr;
};
