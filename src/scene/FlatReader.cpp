/*
 * Parses an MDL 3.1 model image held in memory into a CScene. CFlatParser checks the magic and
 * version, reads the seven object counts and checks them against the bytes left before any list is
 * sized. It then reads cameras, lights, meshes, markers, materials and animations in that fixed
 * order through one sequential CByteCursor, each reader placing its object in its typed list and,
 * where it has one, its slot in scene.Objects. The CSceneFlatReader entry points name the scene
 * and reset its totals before parsing.
 */
#include "scene/FlatReader.h"

#include "core/Log.h"
#include "resources/DataFile.h"
#include "scene/ByteCursor.h"
#include "scene/ChunkIds.h"
#include "scene/MeshFlags.h"
#include "scene/Scene.h"

#include <cmath>
#include <cstring>

namespace
{
// The smallest record of each kind, so that counts can be checked against the bytes left before any
// list is sized.
constexpr size_t kMinCamera = 1 + 32;
// Each minimum is the fixed fields its reader takes, e.g. a camera is a name (1) plus eight floats
// (two points, field of view, roll) = 32, and a mesh is two names, nv and nf (8), position and box
// corners as nine floats (36) and the child count (4).
constexpr size_t kMinLight = 1 + 28;
constexpr size_t kMinMesh = 1 + 1 + 8 + 36 + 4;
constexpr size_t kMinMarker = 1 + 16;
constexpr size_t kMinMaterial = 1 + 4 + 36 + 1 + 4;
constexpr size_t kMinAnimation = 1 + 20;

Vec3 ReadVec3(CByteCursor& data)
{
    float f[3];
    data.F32s(f, 3);
    return {f[0], f[1], f[2]};
}

// Takes three floats and sets w to 0.
void ReadPoint(CByteCursor& data, std::array<float, 4>& out)
{
    data.F32s(out.data(), 3);
    out[3] = 0.0f;
}

// q = a ⊗ b (Hamilton product), quaternions as (x, y, z, w).
std::array<float, 4> Multiply(const std::array<float, 4>& a, const std::array<float, 4>& b)
{
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

class CFlatParser
{
public:
    // m_context is declared before m_data, so it is built first and the cursor's pointer to it is
    // valid; swapping the member order would break this.
    CFlatParser(CScene& scene, std::span<const uint8_t> bytes, const std::string& path)
        : m_scene(scene), m_context{path, false, 0, 0}, m_data(bytes, 0, bytes.size(), &m_context)
    {
    }

    void Parse()
    {
        CScene& scene = m_scene;
        const char* path = m_context.path.c_str();
        if (m_data.Remaining() < 3 || std::memcmp(m_data.Raw(3, "the magic"), "MDL", 3) != 0)
            FatalError("File [%s] is not a valid MDL file.", path);
        // Too few bytes for a version is reported as version 0.0.
        if (m_data.Remaining() < 2)
            FatalError("Wrong MDL Version for file [%s]\n (is %d.%d, should be %d.%d)", path, 0, 0, 3, 1);
        // The minor number comes first in the file, then the major.
        const uint8_t minor = m_data.U8();
        const uint8_t major = m_data.U8();
        if (minor != 1 || major != 3)
            FatalError("Wrong MDL Version for file [%s]\n (is %d.%d, should be %d.%d)", path, major, minor, 3,
                       1);

        const uint32_t meshes = m_data.U32();
        const uint32_t materials = m_data.U32();
        const uint32_t animations = m_data.U32();
        scene.FrameCount = m_data.U32();
        const uint32_t cameras = m_data.U32();
        const uint32_t lights = m_data.U32();
        const uint32_t markers = m_data.U32();
        // Summed in 64 bits so that counts near 2^32 cannot wrap; e.g. 1000 meshes and nothing
        // else need 1000 * 50 = 50,000 bytes.
        const uint64_t least = meshes * uint64_t(kMinMesh) + materials * uint64_t(kMinMaterial) +
                               animations * uint64_t(kMinAnimation) + cameras * uint64_t(kMinCamera) +
                               lights * uint64_t(kMinLight) + markers * uint64_t(kMinMarker);
        if (least > m_data.Remaining())
            m_data.Fail(m_data.Position(), "the object counts need at least " + std::to_string(least) +
                                               " bytes (" + std::to_string(m_data.Remaining()) + " left)");

        scene.Meshes.resize(meshes);
        scene.Materials.resize(materials);
        scene.AnimBlocks.resize(animations);
        scene.Lights.resize(lights);
        scene.Cameras.resize(cameras);
        scene.CameraTargets.resize(cameras);
        scene.Markers.resize(markers);
        // Slots run cameras, lights, meshes, markers: with 2 cameras, 1 light and 3 meshes the
        // light takes slot 2, the meshes 3..5 and markers start at 6.
        scene.Objects.assign(size_t(markers) + lights + cameras + meshes, nullptr);

        // The loops must follow the file's order, since the cursor only moves forward.
        for (uint32_t i = 0; i < cameras; ++i)
            ReadCamera(i);
        for (uint32_t i = 0; i < lights; ++i)
            ReadLight(i, cameras + i);
        for (uint32_t i = 0; i < meshes; ++i)
            ReadMesh(i, lights + cameras + i);
        for (uint32_t i = 0; i < markers; ++i)
            ReadMarker(i, lights + cameras + meshes + i);
        for (uint32_t i = 0; i < materials; ++i)
            ReadMaterial(i);
        for (uint32_t i = 0; i < animations; ++i)
            ReadAnimation(i);
        // Checked after all reads, so a zero count in the header still parses and is only patched
        // here.
        if (scene.FrameCount == 0)
        {
            Log("Warning : MDL file [%s] has a frame count of 0; frame count set to 1.", path);
            scene.FrameCount = 1;
        }
    }

private:
    void ReadCamera(uint32_t i)
    {
        auto camera = std::make_unique<CCamera>();
        auto target = std::make_unique<CCameraTarget>();
        camera->SetName(m_data.ShortString());
        ReadPoint(m_data, camera->Position);
        ReadPoint(m_data, target->Position);
        camera->FieldOfView = m_data.F32() / ChunkId::FieldOfViewScale;
        camera->Roll = m_data.F32();
        camera->Target = target.get();
        // The camera's slot holds its target, not the camera itself.
        m_scene.Objects[i] = target.get();
        m_scene.Cameras[i] = std::move(camera);
        m_scene.CameraTargets[i] = std::move(target);
    }

    void ReadLight(uint32_t i, size_t slot)
    {
        auto light = std::make_unique<CLight>();
        light->SetName(m_data.ShortString());
        light->Type = 0;
        ReadPoint(m_data, light->Position);
        light->Colour = ReadVec3(m_data);
        light->Strength = m_data.F32();
        m_scene.Objects[slot] = light.get();
        m_scene.Lights[i] = std::move(light);
    }

    void ReadMesh(uint32_t i, size_t slot)
    {
        auto mesh = std::make_unique<CMesh>();
        mesh->SetName(m_data.ShortString());
        mesh->MaterialName = m_data.ShortString();
        const uint32_t nv = m_data.U32();
        const uint32_t nf = m_data.U32();
        // Positions and normals, faces, then texture coordinates and colours.
        m_data.CheckRecords(uint64_t(nv) * 36 + uint64_t(nf) * 24, 1, "vertex and face bytes");
        mesh->Vertices.resize(nv, Vertex{});
        for (Vertex& v : mesh->Vertices)
        {
            float f[6];
            m_data.F32s(f, 6);
            v.x = f[0];
            v.y = f[1];
            v.z = f[2];
            // The normal is scaled to unit length, e.g. (0, 3, 4) becomes (0, 0.6, 0.8); a zero
            // normal is kept as read.
            const float length = std::sqrt(f[3] * f[3] + f[4] * f[4] + f[5] * f[5]);
            if (length > 0.0f)
                for (int k = 3; k < 6; ++k)
                    f[k] /= length;
            v.nx = f[3];
            v.ny = f[4];
            v.nz = f[5];
        }
        mesh->Faces.resize(nf);
        mesh->FaceCount = nf;
        for (Face& face : mesh->Faces)
        {
            // Remembered so that a bad index is reported at the start of its face.
            const size_t at = m_data.Position();
            face.a = m_data.U32();
            face.b = m_data.U32();
            face.c = m_data.U32();
            m_data.Skip(12, "a face normal");
            if (face.a >= nv || face.b >= nv || face.c >= nv)
                m_data.Fail(at, "a face index of mesh [" + mesh->Name + "] is not below its vertex count " +
                                    std::to_string(nv));
        }
        CRenderDevice* device = m_scene.Device;
        for (Vertex& v : mesh->Vertices)
        {
            // Both texture coordinate sets get the same values.
            v.u0 = v.u1 = m_data.F32();
            v.v0 = v.v1 = m_data.F32();
            uint32_t colour = m_data.U32();
            if (device) colour = static_cast<uint32_t>(device->TranslateColor(static_cast<int>(colour)));
            // The low 24 bits are kept and the top byte is forced to 0x7F, so 0xFF112233 becomes
            // 0x7F112233.
            v.color = (colour & 0xFFFFFFu) | 0x7F000000u;
        }
        m_scene.VertexTotal += nv;
        m_scene.FaceTotal += nf;
        ReadPoint(m_data, mesh->Position);
        Vec3 a = ReadVec3(m_data);
        Vec3 b = ReadVec3(m_data);
        const Vec3 pivot{mesh->Position[0], mesh->Position[1], mesh->Position[2]};
        // The box corners are stored relative to the mesh position: with the position at (10, 0,
        // 0), corner (8, -1, -1) becomes (-2, -1, -1).
        mesh->SetBox({a.x - pivot.x, a.y - pivot.y, a.z - pivot.z},
                     {b.x - pivot.x, b.y - pivot.y, b.z - pivot.z});
        const uint32_t children = m_data.U32();
        // Each child name takes at least one byte.
        m_data.CheckRecords(children, 1, "child names");
        for (uint32_t c = 0; c < children; ++c)
            mesh->ChildNames.push_back(m_data.ShortString());
        ApplyNameFlags(*mesh);
        m_scene.Objects[slot] = mesh.get();
        m_scene.Meshes[i] = std::move(mesh);
    }

    void ReadMarker(uint32_t i, size_t slot)
    {
        auto marker = std::make_unique<CMarker>();
        marker->SetName(m_data.ShortString());
        marker->Value = m_data.F32();
        ReadPoint(m_data, marker->Position);
        m_scene.Objects[slot] = marker.get();
        m_scene.Markers[i] = std::move(marker);
    }

    void ReadMaterial(uint32_t i)
    {
        auto material = std::make_unique<CMaterial>();
        material->Name = m_data.ShortString();
        const uint32_t t = m_data.U32();
        m_data.CheckRecords(t, 1, "texture paths");
        for (uint32_t k = 0; k < t; ++k)
            material->Maps.push_back({std::string(), m_data.ShortString()});
        material->Ambient = ReadVec3(m_data);
        material->Diffuse = ReadVec3(m_data);
        material->Specular = ReadVec3(m_data);
        material->Transparency = m_data.U8();
        material->ExtraValue = m_data.U32();
        m_scene.Materials[i] = std::move(material);
    }

    void ReadAnimation(uint32_t i)
    {
        auto block = std::make_unique<CAnimBlock>();
        block->Name = m_data.ShortString();
        uint32_t counts[5];
        for (uint32_t& c : counts)
            c = m_data.U32();
        // Per key: position and scale 16 bytes (frame and three floats), roll and field of view 8,
        // rotation 28 (frame, four floats, two extras).
        m_data.CheckRecords(uint64_t(counts[0]) * 16 + uint64_t(counts[1]) * 8 + uint64_t(counts[2]) * 8 +
                                uint64_t(counts[3]) * 28 + uint64_t(counts[4]) * 16,
                            1, "animation key bytes");
        block->Position.assign(counts[0], AnimKey{});
        for (AnimKey& key : block->Position)
        {
            key.frame = m_data.U32();
            m_data.F32s(key.value, 3);
        }
        block->Roll.assign(counts[1], AnimKey{});
        for (AnimKey& key : block->Roll)
        {
            key.frame = m_data.U32();
            key.roll = m_data.F32();
        }
        block->FieldOfView.assign(counts[2], AnimKey{});
        for (AnimKey& key : block->FieldOfView)
        {
            key.frame = m_data.U32();
            key.fieldOfView = m_data.F32() / ChunkId::FieldOfViewScale;
        }
        // Each rotation is relative to the previous key: keep the running product.
        block->Rotation.assign(counts[3], AnimKey{});
        std::array<float, 4> q = {0.0f, 0.0f, 0.0f, 1.0f};
        for (AnimKey& key : block->Rotation)
        {
            key.frame = m_data.U32();
            float f[4];
            m_data.F32s(f, 4);
            // f[0..2] is the axis and f[3] the angle; the step quaternion is (-sin(h) * axis,
            // cos(h)) and is applied on the left of the running product. E.g. a first key with
            // axis (0, 0, 1) and angle pi gives q = (0, 0, -1, 0).
            const float h = f[3] / 2.0f;
            const float s = std::sin(h);
            q = Multiply({-s * f[0], -s * f[1], -s * f[2], std::cos(h)}, q);
            for (int k = 0; k < 4; ++k)
                key.value[k] = q[k];
            m_data.F32s(key.extra, 2);
        }
        block->Scale.assign(counts[4], AnimKey{});
        for (AnimKey& key : block->Scale)
        {
            key.frame = m_data.U32();
            m_data.F32s(key.value, 3);
        }
        m_scene.AnimBlocks[i] = std::move(block);
    }

    CScene& m_scene;
    ReadContext m_context;
    CByteCursor m_data;
};
} // namespace

void CSceneFlatReader::Read(CScene& scene, const std::string& path)
{
    CDataFile file;
    if (!file.Open(path)) FatalError("Unable to open MDL file [%s]", path.c_str());
    Read(scene, file.Bytes(), path);
}

// The totals are reset here because ReadMesh only adds to them.
void CSceneFlatReader::Read(CScene& scene, std::span<const uint8_t> bytes, const std::string& path)
{
    scene.Name = FileNamePart(path);
    scene.FaceTotal = 0;
    scene.VertexTotal = 0;
    CFlatParser(scene, bytes, path).Parse();
}
