/*
 * Turns a chunked model file into scene objects. A table from chunk id to member handler drives a
 * depth-first walk of the chunk tree, and each handler reads its chunk's data through a bounded
 * cursor. The handlers share the reader's current mesh, bone and animation block, so chunk order
 * matters: geometry, bones and skin weights attach to the latest mesh, and tracks attach to the
 * latest block or bone. Vertex data that comes before the positions is held until they arrive, and
 * index checks wait for the mesh's final vertex count. Finish closes the last mesh, repairs the
 * frame count and checks the material names.
 */
#include "scene/ChunkReader.h"

#include "core/Log.h"
#include "scene/ChunkIds.h"
#include "scene/MeshFlags.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace
{
Vec3 ReadVec3(CByteCursor& data)
{
    Vec3 v;
    float f[3];
    data.F32s(f, 3);
    v.x = f[0];
    v.y = f[1];
    v.z = f[2];
    return v;
}

// The fourth entry of a point read from the file is always 0.
void ReadPoint(CByteCursor& data, std::array<float, 4>& out)
{
    data.F32s(out.data(), 3);
    out[3] = 0.0f;
}

// Mesh and bone track ids share the same slots. An id outside the track kinds gives null, which
// OnTrack and OnBoneTrack do not meet, because only track ids are routed to them.
AnimTrack* TrackOf(CAnimBlock& block, uint32_t id)
{
    switch (id)
    {
    case ChunkId::PositionTrack:
    case ChunkId::BonePositionTrack:
        return &block.Position;
    case ChunkId::RotationTrack:
    case ChunkId::BoneRotationTrack:
        return &block.Rotation;
    case ChunkId::ScaleTrack:
        return &block.Scale;
    case ChunkId::FieldOfViewTrack:
        return &block.FieldOfView;
    case ChunkId::RollTrack:
        return &block.Roll;
    case ChunkId::ColourTrack:
        return &block.Colour;
    case ChunkId::OuterConeTrack:
        return &block.OuterCone;
    case ChunkId::InnerConeTrack:
        return &block.InnerCone;
    }
    return nullptr;
}

// Reads count records of one track kind into keys, with the conversion of its kind.
void ReadTrack(CByteCursor& data, uint32_t id, AnimTrack& track)
{
    const bool rotation = id == ChunkId::RotationTrack || id == ChunkId::BoneRotationTrack;
    const bool triple = id == ChunkId::PositionTrack || id == ChunkId::BonePositionTrack ||
                        id == ChunkId::ScaleTrack || id == ChunkId::ColourTrack;
    // Each record is a u32 frame followed by the values: 6 floats for rotations (4 + 24 = 28), 3
    // for triples (16), and 1 for the rest (8).
    const size_t recordSize = rotation ? 28 : triple ? 16 : 8;
    // Count checks that every record fits before assign allocates, so a damaged count is fatal
    // instead of causing a huge allocation.
    const uint32_t n = data.Count(recordSize, "track keys");
    // assign replaces any keys that an earlier chunk of the same track left.
    track.assign(n, AnimKey{});
    for (AnimKey& key : track)
    {
        key.frame = data.U32();
        if (rotation)
        {
            data.F32s(key.value, 4);
            data.F32s(key.extra, 2);
        }
        else if (triple)
            data.F32s(key.value, 3);
        else
        {
            const float v = data.F32();
            switch (id)
            {
            case ChunkId::FieldOfViewTrack:
                // Divided by the same factor that OnCamera applies to the static field of view.
                key.fieldOfView = v / ChunkId::FieldOfViewScale;
                break;
            case ChunkId::RollTrack:
                key.roll = v;
                break;
            default: // cone angles in degrees
                // Cone tracks keep their angle in value[0], converted to radians.
                key.value[0] = v * ChunkId::DegreesToRadians;
                break;
            }
        }
    }
}
} // namespace

CSceneChunkReader::CSceneChunkReader()
{
    using R = CSceneChunkReader;
    // An id missing from this table is not read, but its children are still visited.
    m_handlers = {
        {ChunkId::SceneHeader, &R::OnSceneHeader},
        {ChunkId::Mesh, &R::OnMesh},
        {ChunkId::Positions, &R::OnPositions},
        {ChunkId::Normals, &R::OnVertexData},
        {ChunkId::TexCoords, &R::OnVertexData},
        {ChunkId::Faces, &R::OnFaces},
        {ChunkId::Colours, &R::OnVertexData},
        {ChunkId::UserProperties, &R::OnUserProperties},
        {ChunkId::AnimBlock, &R::OnAnimBlock},
        {ChunkId::PositionTrack, &R::OnTrack},
        {ChunkId::RotationTrack, &R::OnTrack},
        {ChunkId::ScaleTrack, &R::OnTrack},
        {ChunkId::FieldOfViewTrack, &R::OnTrack},
        {ChunkId::RollTrack, &R::OnTrack},
        {ChunkId::ColourTrack, &R::OnTrack},
        {ChunkId::OuterConeTrack, &R::OnTrack},
        {ChunkId::InnerConeTrack, &R::OnTrack},
        {ChunkId::Camera, &R::OnCamera},
        {ChunkId::Light, &R::OnLight},
        {ChunkId::Material, &R::OnMaterial},
        {ChunkId::Bone, &R::OnBone},
        {ChunkId::BonePositionTrack, &R::OnBoneTrack},
        {ChunkId::BoneRotationTrack, &R::OnBoneTrack},
        {ChunkId::SkinWeights, &R::OnSkinWeights},
        // Face normals (0x110005) have no handler: the chunk is passed over.
    };
}

// Meshes already in the scene are indexed first, so a mesh in this file can name one of them as
// its parent.
void CSceneChunkReader::Read(CScene& scene, const std::string& path)
{
    // A missing file is fatal.
    if (!m_file.Open(path)) FatalError("Unable to open MDLV4 file [%s]", path.c_str());
    m_scene = &scene;
    IndexMeshNames();
    Visit();
    Finish();
    scene.Name = FileNamePart(path);
}

// Same steps as the path form, over bytes that the caller keeps alive.
void CSceneChunkReader::Read(CScene& scene, std::span<const uint8_t> bytes, const std::string& path)
{
    m_file.OpenMemory(bytes, path);
    m_scene = &scene;
    IndexMeshNames();
    Visit();
    Finish();
    scene.Name = FileNamePart(path);
}

void CSceneChunkReader::IndexMeshNames()
{
    m_meshByName.clear();
    // emplace keeps the first mesh of a repeated name. Null entries are skipped.
    for (const auto& mesh : m_scene->Meshes)
        if (mesh) m_meshByName.emplace(mesh->Name, mesh.get());
}

// Depth first without recursion, so that a deeply nested file cannot exhaust the stack: each open chunk
// remembers which child comes next.
void CSceneChunkReader::Visit()
{
    // m_chunkId tells the shared handlers (vertex data and tracks) which kind of chunk they are
    // reading.
    auto dispatch = [this]()
    {
        const CChunkFile::Entry& chunk = m_file.Current();
        auto handler = m_handlers.find(chunk.id);
        if (handler == m_handlers.end()) return;
        m_chunkId = chunk.id;
        // The cursor covers only this chunk's own data, not its children.
        CByteCursor data = m_file.Data();
        (this->*handler->second)(data);
    };
    m_file.ReadChunkHeader(0);
    dispatch();
    while (m_file.HasOpenChunk())
    {
        const CChunkFile::Entry& top = m_file.Current();
        // ReadChunkHeader advances nextChild, so each child is pushed once, in order, with one
        // header read each.
        if (top.nextChild < top.childCount)
        {
            m_file.ReadChunkHeader(top.nextChild);
            dispatch();
        }
        else
            m_file.PopChunk();
    }
}

void CSceneChunkReader::Finish()
{
    // The last mesh has no following OnMesh call to finish it.
    FinishMesh();
    CScene& scene = *m_scene;
    const char* path = m_file.Path().c_str();
    // A frame count of 0 would divide the animation time by zero.
    if (!m_sawHeader)
    {
        Log("Warning : MDLV4 file [%s] has no scene header; frame count set to 1.", path);
        scene.FrameCount = 1;
    }
    else if (scene.FrameCount == 0)
    {
        Log("Warning : MDLV4 file [%s] has a frame count of 0; frame count set to 1.", path);
        scene.FrameCount = 1;
    }
    std::unordered_set<std::string> materials; // indexed once: a file of many meshes and materials
    for (const auto& material : scene.Materials)
        materials.insert(material->Name);
    for (const auto& mesh : scene.Meshes)
    {
        // A mesh with no material name is not checked.
        if (!mesh->MaterialName.empty() && !materials.contains(mesh->MaterialName))
            Log("Warning : Mesh [%s] uses material [%s], which the file does not hold.", mesh->Name.c_str(),
                mesh->MaterialName.c_str());
        ApplyNameFlags(*mesh);
    }
}

CMesh& CSceneChunkReader::NeedMesh(CByteCursor& data, const char* what)
{
    // Fail does not return, so a null mesh is never dereferenced.
    if (!m_mesh) data.Fail(data.Position(), std::string(what) + " before any mesh");
    return *m_mesh;
}

// Runs when the next mesh starts and at the end: the checks that need the mesh's final vertex count.
void CSceneChunkReader::FinishMesh()
{
    // Each index check holds only the largest index of one chunk. For example, a largest face
    // index of 120 with 100 vertices is fatal and names the offset of that face.
    if (!m_mesh) return;
    const uint32_t vertexCount = m_mesh->VertexCount();
    for (const IndexCheck& check : m_indexChecks)
        if (check.index >= vertexCount)
            ModelDamage(check.context, check.at,
                        std::string(check.what) + " " + std::to_string(check.index) + " of mesh [" +
                            m_mesh->Name + "] is not below its vertex count " + std::to_string(vertexCount));
    m_indexChecks.clear();
    // Data still deferred here means the mesh never received a positions chunk.
    if (!m_deferred.empty())
        Log("Warning : Mesh [%s] has vertex data but no vertex positions; the data is ignored.",
            m_mesh->Name.c_str());
    m_deferred.clear();
}

void CSceneChunkReader::OnSceneHeader(CByteCursor& data)
{
    m_scene->FrameCount = data.U32(); // further bytes are not read
    m_sawHeader = true;
}

void CSceneChunkReader::OnMesh(CByteCursor& data)
{
    // The previous mesh is finished before m_mesh changes, so its checks use its own vertex count.
    FinishMesh();
    auto mesh = std::make_unique<CMesh>();
    const std::string name = data.String();
    const std::string parentName = data.String();
    mesh->MaterialName = data.String();
    mesh->SetName(name);
    ReadPoint(data, mesh->Position);
    Vec3 a = ReadVec3(data);
    Vec3 b = ReadVec3(data);
    const Vec3 pivot{mesh->Position[0], mesh->Position[1], mesh->Position[2]};
    // The box corners become relative to the mesh position: a position of (10, 0, 0) turns a
    // corner at (12, 1, 1) into (2, 1, 1).
    a = {a.x - pivot.x, a.y - pivot.y, a.z - pivot.z};
    b = {b.x - pivot.x, b.y - pivot.y, b.z - pivot.z};
    mesh->SetBox(a, b);
    // The first mesh of that name, as FindMesh would find it, from the index (a long parent chain would
    // otherwise search the whole list for every mesh).
    const auto found = parentName.empty() ? m_meshByName.end() : m_meshByName.find(parentName);
    // The parent is looked up before this mesh is indexed, so only an earlier mesh can be the
    // parent.
    CMesh* parent = found == m_meshByName.end() ? nullptr : found->second;
    CMesh* added = m_scene->AddMesh(std::move(mesh));
    // emplace leaves the earlier mesh when a name repeats.
    m_meshByName.emplace(added->Name, added);
    if (parent)
        parent->AddChild(added);
    else if (!parentName.empty())
        Log("Warning : Unable to find parent Mesh [%s] for Mesh [%s].", parentName.c_str(), name.c_str());
    m_mesh = added;
    // Cleared so that bone tracks cannot attach to a bone of the previous mesh.
    m_bone = nullptr;
}

void CSceneChunkReader::OnPositions(CByteCursor& data)
{
    CMesh& mesh = NeedMesh(data, "vertex positions");
    // Each position is 3 floats (12 bytes).
    const uint32_t n = data.Count(12, "vertex positions");
    mesh.Vertices.resize(n, Vertex{});
    // VertexTotal grows with every positions chunk that is read.
    m_scene->VertexTotal += n;
    for (Vertex& v : mesh.Vertices)
    {
        float p[3];
        data.F32s(p, 3);
        v.x = p[0];
        v.y = p[1];
        v.z = p[2];
    }
    // Normals, texture coordinates or colours written before the positions land now.
    std::vector<Deferred> deferred;
    // The swap empties m_deferred before the data is applied, so FinishMesh does not warn about
    // data that has been applied.
    deferred.swap(m_deferred);
    for (Deferred& d : deferred)
    {
        // The saved context keeps the messages pointing at the chunk the data came from.
        CByteCursor later(m_file.Bytes(), d.begin, d.end, &d.context);
        ApplyVertexData(d.id, later);
    }
}

void CSceneChunkReader::OnVertexData(CByteCursor& data)
{
    CMesh& mesh = NeedMesh(data, "vertex data");
    if (mesh.Vertices.empty())
    {
        // Check the count now, so the message points at this chunk, and apply it with the positions.
        CByteCursor probe = data;
        const size_t recordSize = m_chunkId == ChunkId::Normals     ? 12
                                  : m_chunkId == ChunkId::TexCoords ? 8
                                                                    : 4;
        // A chunk with no records is dropped.
        if (probe.Count(recordSize, "vertex records") > 0)
            m_deferred.push_back({m_chunkId, data.Context(), data.Position(), data.End()});
        return;
    }
    ApplyVertexData(m_chunkId, data);
}

void CSceneChunkReader::ApplyVertexData(uint32_t id, CByteCursor& data)
{
    CMesh& mesh = *m_mesh;
    const size_t recordSize = id == ChunkId::Normals ? 12 : id == ChunkId::TexCoords ? 8 : 4;
    const uint32_t n = data.Count(recordSize, "vertex records");
    // A count above the vertex count writes the existing vertices only.
    const uint32_t used = std::min<uint32_t>(n, mesh.VertexCount());
    for (uint32_t i = 0; i < used; ++i)
    {
        Vertex& v = mesh.Vertices[i];
        if (id == ChunkId::Normals)
        {
            float nrm[3];
            data.F32s(nrm, 3);
            const float length = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
            // A zero-length normal is stored unchanged.
            if (length > 0.0f)
                for (float& c : nrm)
                    c /= length;
            v.nx = nrm[0];
            v.ny = nrm[1];
            v.nz = nrm[2];
        }
        else if (id == ChunkId::TexCoords)
        {
            // Both texture coordinate sets get the same values.
            v.u0 = v.u1 = data.F32();
            v.v0 = v.v1 = data.F32();
        }
        else
            v.color = (data.U32() & 0xFFFFFFu) | 0x7F000000u;
    }
}

void CSceneChunkReader::OnFaces(CByteCursor& data)
{
    CMesh& mesh = NeedMesh(data, "faces");
    // A face is three u16 indices (6 bytes).
    const uint32_t n = data.Count(6, "faces");
    mesh.Faces.resize(n);
    mesh.FaceCount = n;
    m_scene->FaceTotal += n;
    uint32_t largest = 0;
    size_t largestAt = data.Position();
    // Count has already ensured that these bytes fit.
    const uint8_t* raw = data.Raw(static_cast<size_t>(n) * 6, "faces");
    // The offset of the first face, so each face's file offset can be reported.
    const size_t base = data.Position() - static_cast<size_t>(n) * 6;
    for (uint32_t i = 0; i < n; ++i)
    {
        uint16_t idx[3];
        std::memcpy(idx, raw + i * 6, 6);
        mesh.Faces[i] = {idx[0], idx[1], idx[2]};
        const uint32_t m = std::max({idx[0], idx[1], idx[2]});
        // i == 0 records the first face's offset even when every index is 0. For example, faces
        // (0, 1, 2) and (3, 9, 4) give 9 at base + 6.
        if (m > largest || i == 0)
        {
            largest = m;
            largestAt = base + i * 6;
        }
    }
    // The check runs in FinishMesh, once the mesh's vertex count is final.
    if (n > 0) m_indexChecks.push_back({data.Context(), largestAt, largest, "face index"});
}

void CSceneChunkReader::OnUserProperties(CByteCursor& data)
{
    const std::string text = data.String();
    if (m_scene->Objects.empty())
    {
        Log("Warning : User properties in MDLV4 file [%s] before any object; ignored.",
            m_file.Path().c_str());
        return;
    }
    // The text goes to the last entry of Objects, whatever kind it is.
    m_scene->Objects.back()->SetUserProperties(text);
}

void CSceneChunkReader::OnAnimBlock(CByteCursor& data)
{
    auto block = std::make_unique<CAnimBlock>();
    block->Name = data.String();
    // Every following track chunk goes to this block until the next block starts.
    m_block = m_scene->AddAnimBlock(std::move(block));
}

void CSceneChunkReader::OnTrack(CByteCursor& data)
{
    if (!m_block) data.Fail(data.Position(), "a track before any animation block");
    ReadTrack(data, m_chunkId, *TrackOf(*m_block, m_chunkId));
}

void CSceneChunkReader::OnCamera(CByteCursor& data)
{
    auto camera = std::make_unique<CCamera>();
    auto target = std::make_unique<CCameraTarget>();
    camera->SetName(data.String());
    ReadPoint(data, camera->Position);
    // Scaled the same way as the field-of-view track keys.
    camera->FieldOfView = data.F32() / ChunkId::FieldOfViewScale;
    camera->Roll = data.F32();
    ReadPoint(data, target->Position);
    m_scene->AddCamera(std::move(camera), std::move(target));
}

void CSceneChunkReader::OnLight(CByteCursor& data)
{
    auto light = std::make_unique<CLight>();
    light->SetName(data.String());
    light->Type = data.U32();
    ReadPoint(data, light->Position);
    ReadPoint(data, light->Target);
    light->InnerCone = data.F32();
    light->OuterCone = data.F32();
    light->Colour = ReadVec3(data);
    m_scene->AddLight(std::move(light));
}

void CSceneChunkReader::OnMaterial(CByteCursor& data)
{
    auto material = std::make_unique<CMaterial>();
    material->Name = data.String();
    material->Ambient = ReadVec3(data);
    material->Diffuse = ReadVec3(data);
    material->Specular = ReadVec3(data);
    material->Transparency = data.U8();
    // Each pair has at least two 4-byte string lengths, which bounds the count; String checks each
    // string's bytes as it reads them.
    const uint32_t m = data.Count(8, "map pairs"); // two string lengths at least
    for (uint32_t i = 0; i < m; ++i)
    {
        MapPair pair;
        pair.map = data.String();
        pair.file = data.String();
        // A pair with an empty map name or file name is dropped.
        if (!pair.map.empty() && !pair.file.empty()) material->Maps.push_back(std::move(pair));
    }
    m_scene->AddMaterial(std::move(material));
}

void CSceneChunkReader::OnBone(CByteCursor& data)
{
    CMesh& mesh = NeedMesh(data, "a bone");
    auto bone = std::make_unique<CBone>();
    bone->SetName(data.String());
    const std::string parentName = data.String();
    data.F32s(bone->BoneMatrix.data(), 16);
    // Only bones already read for this mesh can be found. When FindBone gives null, a warning is
    // logged and the bone stays without a parent.
    if (CBone* parent = mesh.FindBone(parentName))
        parent->AddChild(bone.get());
    else
        Log("Warning : Unable to find parent Bone [%s] for Bone [%s].", parentName.c_str(),
            bone->Name.c_str());
    mesh.Bones.push_back(std::move(bone));
    // Bone tracks that follow go to this bone.
    m_bone = mesh.Bones.back().get();
}

void CSceneChunkReader::OnBoneTrack(CByteCursor& data)
{
    if (!m_bone) data.Fail(data.Position(), "a bone track before any bone of the mesh");
    ReadTrack(data, m_chunkId, *TrackOf(*m_bone->OwnBlock, m_chunkId));
}

void CSceneChunkReader::OnSkinWeights(CByteCursor& data)
{
    CMesh& mesh = NeedMesh(data, "skin weights");
    // The smallest list is a 4-byte name length, a 4-byte weight count and the 128 matrix bytes.
    const uint32_t b = data.Count(4 + 4 + 128, "bone weight lists");
    uint32_t largest = 0;
    size_t largestAt = data.Position();
    bool any = false;
    for (uint32_t i = 0; i < b; ++i)
    {
        const std::string name = data.String();
        const uint32_t w = data.U32();
        data.Skip(128, "the two bone matrices");
        // Checked before the weights are resized or skipped, so a damaged count is fatal first.
        data.CheckRecords(w, 8, "weights");
        CBone* bone = mesh.FindBone(name);
        if (!bone)
        {
            Log("Warning : Bone [%s] is unknown.", name.c_str());
            // An unknown bone's weights are skipped, so the next list is read from the right
            // place.
            data.Skip(static_cast<size_t>(w) * 8, "weights");
            continue;
        }
        // resize replaces the weights of an earlier list for the same bone.
        bone->Weights.resize(w);
        for (Weight& weight : bone->Weights)
        {
            const size_t at = data.Position();
            weight.vertex = data.U32();
            weight.weight = data.F32();
            // The first weight seeds the largest index, so its offset is known even when the index
            // is 0.
            if (!any || weight.vertex > largest)
            {
                largest = weight.vertex;
                largestAt = at;
                any = true;
            }
        }
    }
    // Only added when at least one weight was read.
    if (any) m_indexChecks.push_back({data.Context(), largestAt, largest, "skin-weight vertex index"});
}
