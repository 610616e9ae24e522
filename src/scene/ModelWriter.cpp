/*
 * Serialises a scene as a tree of chunks, each written as a 16-byte header, then its children,
 * then its own data. Write fills one SceneHeader chunk with meshes (parents before children), then
 * cameras, lights, materials and animation blocks. WriteMesh hangs vertex arrays, faces, optional
 * face normals, bones and skin weights under each mesh. The tree is sized and flattened only once
 * it is complete, and Save writes the bytes to a file.
 */
#include "scene/ModelWriter.h"

#include "core/Log.h"
#include "scene/ChunkIds.h"
#include "scene/Scene.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

namespace
{
// A chunk while it is being built: its own data and its children.
struct Chunk
{
    explicit Chunk(uint32_t chunkId) : id(chunkId) {}
    uint32_t id;
    std::vector<uint8_t> data;
    std::vector<Chunk> children;

    Chunk& Add(uint32_t childId) { return children.emplace_back(childId); }
    void Raw(const void* p, size_t n)
    {
        // resize + memcpy rather than insert: g++ 12 warns falsely (stringop-overflow) on the inlined insert.
        const size_t old = data.size();
        data.resize(old + n);
        if (n) std::memcpy(data.data() + old, p, n);
    }
    void U8(uint8_t v) { data.push_back(v); }
    // Values are copied from memory as they are, so they go out in the machine's byte order.
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void F32s(const float* v, size_t n) { Raw(v, n * 4); }
    void Vec(const Vec3& v) { F32s(&v.x, 3); }
    // Only the first three of the four floats are written.
    void Point(const std::array<float, 4>& p) { F32s(p.data(), 3); }
    // A 32-bit length followed by the bytes, with no terminator; an empty string is four zero
    // bytes.
    void String(const std::string& s)
    {
        U32(static_cast<uint32_t>(s.size()));
        Raw(s.data(), s.size());
    }

    uint64_t TotalSize() const
    {
        // Each chunk costs 16 header bytes plus its data plus all its children, recursively; a
        // leaf with 12 bytes of data totals 28.
        uint64_t total = 16 + data.size();
        for (const Chunk& c : children)
            total += c.TotalSize();
        return total;
    }
    void Serialize(std::vector<uint8_t>& out) const
    {
        const uint64_t total = TotalSize();
        if (total > 0xFFFFFFFFu)
            FatalError("Model chunk 0x%06X is %llu bytes; the format holds at most 4 GB per chunk.", id,
                       static_cast<unsigned long long>(total));
        // The header is id, total size (header and children included), own data size and child
        // count.
        const uint32_t header[4] = {id, static_cast<uint32_t>(total), static_cast<uint32_t>(data.size()),
                                    static_cast<uint32_t>(children.size())};
        const auto* h = reinterpret_cast<const uint8_t*>(header);
        out.insert(out.end(), h, h + 16);
        for (const Chunk& c : children)
            c.Serialize(out);
        out.insert(out.end(), data.begin(), data.end());
    }
};

void WriteTrack(Chunk& parent, uint32_t id, const AnimTrack& track, bool extraRecord)
{
    // An empty track is left out entirely rather than written with a zero count.
    if (track.empty()) return;
    Chunk& c = parent.Add(id);
    c.U32(static_cast<uint32_t>(track.size()));
    auto record = [&](const AnimKey& key)
    {
        // Each record is the frame followed by a payload chosen by track id: rotation keys write 4
        // + 2 floats, field of view is scaled, roll is one float, cone angles are divided by the
        // conversion constant, and any other track writes 3 floats.
        c.U32(key.frame);
        switch (id)
        {
        case ChunkId::RotationTrack:
        case ChunkId::BoneRotationTrack:
            c.F32s(key.value, 4);
            c.F32s(key.extra, 2);
            break;
        case ChunkId::FieldOfViewTrack:
            c.F32(key.fieldOfView * ChunkId::FieldOfViewScale);
            break;
        case ChunkId::RollTrack:
            c.F32(key.roll);
            break;
        case ChunkId::OuterConeTrack:
        case ChunkId::InnerConeTrack:
            c.F32(key.value[0] / ChunkId::DegreesToRadians);
            break;
        default:
            c.F32s(key.value, 3);
            break;
        }
    };
    for (const AnimKey& key : track)
        record(key);
    if (extraRecord)
    {
        // The extra record repeats the last key one frame later.
        AnimKey extra = track.back();
        extra.frame += 1;
        record(extra);
    }
}

void WriteBlock(Chunk& parent, const CAnimBlock& block, bool extraRecord)
{
    // Tracks follow the name in a fixed order, and only the rotation track can get the extra
    // record.
    Chunk& c = parent.Add(ChunkId::AnimBlock);
    c.String(block.Name);
    WriteTrack(c, ChunkId::PositionTrack, block.Position, false);
    WriteTrack(c, ChunkId::RotationTrack, block.Rotation, extraRecord);
    WriteTrack(c, ChunkId::ScaleTrack, block.Scale, false);
    WriteTrack(c, ChunkId::FieldOfViewTrack, block.FieldOfView, false);
    WriteTrack(c, ChunkId::RollTrack, block.Roll, false);
    WriteTrack(c, ChunkId::ColourTrack, block.Colour, false);
    WriteTrack(c, ChunkId::OuterConeTrack, block.OuterCone, false);
    WriteTrack(c, ChunkId::InnerConeTrack, block.InnerCone, false);
}

void WriteUserProperties(Chunk& parent, const CSceneObject& object)
{
    if (object.UserProperties.empty()) return;
    parent.Add(ChunkId::UserProperties).String(object.UserProperties);
}

void WriteMesh(Chunk& header, const CMesh& mesh, const ModelWriteOptions& options)
{
    const uint32_t nv = mesh.VertexCount();
    // The 65536 limit keeps every valid index (at most 65535) within the 16-bit face entries
    // written below.
    if (nv > 65536)
        FatalError("Mesh [%s] has %u vertices; a model file holds at most 65536 per mesh.", mesh.Name.c_str(),
                   nv);
    Chunk& c = header.Add(ChunkId::Mesh);
    c.String(mesh.Name);
    const auto* parent = dynamic_cast<const CMesh*>(mesh.Parent);
    // A parent that is not a mesh is written as an empty name.
    c.String(parent ? parent->Name : std::string());
    c.String(mesh.MaterialName);
    c.Point(mesh.Position);
    const Vec3 pivot{mesh.Position[0], mesh.Position[1], mesh.Position[2]};
    // The box is stored with the pivot added, BoxMax before BoxMin.
    c.Vec({mesh.BoxMax.x + pivot.x, mesh.BoxMax.y + pivot.y, mesh.BoxMax.z + pivot.z});
    c.Vec({mesh.BoxMin.x + pivot.x, mesh.BoxMin.y + pivot.y, mesh.BoxMin.z + pivot.z});
    // User properties go to the object read last, so they come first among the children.
    WriteUserProperties(c, mesh);

    // Built apart and moved in at the end: a reference into the child list would not survive the
    // next Add.
    Chunk positions(ChunkId::Positions), normals(ChunkId::Normals), uvs(ChunkId::TexCoords);
    Chunk colours(ChunkId::Colours);
    positions.U32(nv);
    normals.U32(nv);
    uvs.U32(nv);
    colours.U32(nv);
    // Each reserve covers the 4-byte count plus 12, 8 or 4 bytes per vertex.
    positions.data.reserve(4 + nv * 12);
    normals.data.reserve(4 + nv * 12);
    uvs.data.reserve(4 + nv * 8);
    colours.data.reserve(4 + nv * 4);
    for (const Vertex& v : mesh.Vertices)
    {
        const float p[3] = {v.x, v.y, v.z};
        const float n[3] = {v.nx, v.ny, v.nz};
        const float t[2] = {v.u0, v.v0};
        positions.F32s(p, 3);
        normals.F32s(n, 3);
        uvs.F32s(t, 2);
        // Alpha is dropped; only the RGB bytes are written.
        colours.U32(v.color & 0xFFFFFFu);
    }
    c.children.push_back(std::move(positions));
    c.children.push_back(std::move(normals));
    c.children.push_back(std::move(uvs));
    c.children.push_back(std::move(colours));
    Chunk& faces = c.Add(ChunkId::Faces);
    faces.U32(static_cast<uint32_t>(mesh.Faces.size()));
    faces.data.reserve(4 + mesh.Faces.size() * 6);
    for (const Face& f : mesh.Faces)
    {
        // Each index is cast down to 16 bits.
        faces.U16(static_cast<uint16_t>(f.a));
        faces.U16(static_cast<uint16_t>(f.b));
        faces.U16(static_cast<uint16_t>(f.c));
    }
    if (options.faceNormals)
    {
        Chunk& fn = c.Add(ChunkId::FaceNormals);
        fn.U32(static_cast<uint32_t>(mesh.Faces.size()));
        for (const Face& f : mesh.Faces)
        {
            const Vertex& a = mesh.Vertices[f.a];
            const Vertex& b = mesh.Vertices[f.b];
            const Vertex& d = mesh.Vertices[f.c];
            const float u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
            const float w[3] = {d.x - a.x, d.y - a.y, d.z - a.z};
            // (b - a) x (c - a) is left unnormalised, so its length is twice the face area.
            const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                u[0] * w[1] - u[1] * w[0]};
            fn.F32s(n, 3);
        }
    }

    bool weighted = false;
    for (const auto& bone : mesh.Bones)
    {
        Chunk& b = c.Add(ChunkId::Bone);
        b.String(bone->Name);
        b.String(bone->Parent ? bone->Parent->Name : std::string());
        b.F32s(bone->BoneMatrix.data(), 16);
        WriteTrack(b, ChunkId::BonePositionTrack, bone->OwnBlock->Position, options.extraTrackRecord);
        WriteTrack(b, ChunkId::BoneRotationTrack, bone->OwnBlock->Rotation, options.extraTrackRecord);
        weighted = weighted || !bone->Weights.empty();
    }
    // The skin-weights chunk is added only when at least one bone has weights.
    if (weighted)
    {
        Chunk& s = c.Add(ChunkId::SkinWeights);
        uint32_t count = 0;
        // Both the count and the entries below skip bones without weights, so the count matches
        // the entries.
        for (const auto& bone : mesh.Bones)
            count += bone->Weights.empty() ? 0 : 1;
        s.U32(count);
        const Matrix identity = IdentityMatrix();
        for (const auto& bone : mesh.Bones)
        {
            if (bone->Weights.empty()) continue;
            s.String(bone->Name);
            s.U32(static_cast<uint32_t>(bone->Weights.size()));
            s.F32s(bone->BoneMatrix.data(), 16);
            // The second matrix of every entry is identity.
            s.F32s(identity.data(), 16);
            for (const Weight& w : bone->Weights)
            {
                s.U32(w.vertex);
                s.F32(w.weight);
            }
        }
    }
}
} // namespace

std::vector<uint8_t> CSceneChunkWriter::Write(const CScene& scene) const
{
    Chunk header(ChunkId::SceneHeader);
    header.U32(scene.FrameCount);

    // Parents first: the reader links a mesh only to a parent it has already read. Each mesh's unwritten
    // ancestors are gathered going up, then written going down (no recursion: a chain can be long).
    std::set<const CMesh*> written;
    std::vector<const CMesh*> path;
    for (const auto& mesh : scene.Meshes)
    {
        path.clear();
        // written.insert runs as the walk climbs, so the walk stops at the first ancestor already
        // written. Example: C under B under A, none written yet: path becomes C, B, A and is
        // written as A, B, C, and a later visit to B adds nothing.
        for (const CMesh* m = mesh.get(); m && written.insert(m).second;
             m = dynamic_cast<const CMesh*>(m->Parent))
            path.push_back(m);
        for (auto it = path.rbegin(); it != path.rend(); ++it)
            WriteMesh(header, **it, m_options);
    }

    for (size_t i = 0; i < scene.Cameras.size(); ++i)
    {
        const CCamera& camera = *scene.Cameras[i];
        Chunk& c = header.Add(ChunkId::Camera);
        c.String(camera.Name);
        c.Point(camera.Position);
        c.F32(camera.FieldOfView * ChunkId::FieldOfViewScale);
        c.F32(camera.Roll);
        static const std::array<float, 4> origin = {0, 0, 0, 0};
        // A camera without a target writes the origin as its target position and no user
        // properties.
        c.Point(camera.Target ? camera.Target->Position : origin);
        if (camera.Target) WriteUserProperties(c, *camera.Target);
    }
    for (const auto& light : scene.Lights)
    {
        Chunk& c = header.Add(ChunkId::Light);
        c.String(light->Name);
        c.U32(light->Type);
        c.Point(light->Position);
        c.Point(light->Target);
        c.F32(light->InnerCone);
        c.F32(light->OuterCone);
        c.Vec(light->Colour);
        WriteUserProperties(c, *light);
    }
    for (const auto& material : scene.Materials)
    {
        Chunk& c = header.Add(ChunkId::Material);
        c.String(material->Name);
        c.Vec(material->Ambient);
        c.Vec(material->Diffuse);
        c.Vec(material->Specular);
        // Transparency takes a single byte.
        c.U8(material->Transparency);
        c.U32(static_cast<uint32_t>(material->Maps.size()));
        for (const MapPair& pair : material->Maps)
        {
            c.String(pair.map);
            c.String(pair.file);
        }
    }
    // Null entries in AnimBlocks are skipped.
    for (const auto& block : scene.AnimBlocks)
        if (block) WriteBlock(header, *block, m_options.extraTrackRecord);

    std::vector<uint8_t> out;
    // Reserving TotalSize lets the flattening append without regrowing; Serialize walks the tree
    // for sizes again.
    out.reserve(header.TotalSize());
    header.Serialize(out);
    return out;
}

bool CSceneChunkWriter::Save(const CScene& scene, const std::string& path) const
{
    const std::vector<uint8_t> bytes = Write(scene);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // Returns false when the file cannot be opened or the write fails. The bytes are built before
    // the file is opened, so a failed open still costs a full Write.
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}
