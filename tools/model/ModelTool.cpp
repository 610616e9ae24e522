// zepho-model: brings scenes from common 3D formats into the player's model format and shows what a
// model file holds.
//
//   zepho-model info FILE                 the chunk tree and the objects of a .zephomdl4 (or .mdl) file
//   zepho-model convert IN OUT.zephomdl4  glTF 2.0, OBJ, FBX, Collada, 3DS, ... through assimp
//   zepho-model make-test-scenes DIR      the sample scenes made in code
#include "Converter.h"

#include "core/Exceptions.h"
#include "core/Log.h"
#include "scene/ChunkFile.h"
#include "scene/ChunkIds.h"
#include "scene/MeshFlags.h"
#include "scene/MeshWinding.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "scene/Scene.h"

#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const char* kUsage =
    "Usage: zepho-model COMMAND ...\n"
    "\n"
    "  info FILE                  show the chunk tree and the objects of a model file\n"
    "                             (.zephomdl4, or the older .mdl)\n"
    "  convert IN OUT.zephomdl4   convert a glTF 2.0 (.gltf/.glb), OBJ, FBX, Collada (.dae) or\n"
    "                             3DS file; textures the player cannot read are written beside\n"
    "                             OUT as PNG\n"
    "  make-test-scenes DIR       write the sample scenes made in code into DIR\n"
    "  --help                     this text\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or is damaged, 2 on wrong usage.\n";

void PrintLog(void*, const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

std::vector<uint8_t> ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Unable to open [" + path + "]");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* ChunkName(uint32_t id)
{
    switch (id)
    {
    case ChunkId::SceneHeader:
        return "scene header";
    case ChunkId::Mesh:
        return "mesh";
    case ChunkId::Positions:
        return "vertex positions";
    case ChunkId::Normals:
        return "vertex normals";
    case ChunkId::TexCoords:
        return "texture coordinates";
    case ChunkId::Faces:
        return "faces";
    case ChunkId::FaceNormals:
        return "face normals (not read)";
    case ChunkId::Colours:
        return "vertex colours";
    case ChunkId::UserProperties:
        return "user properties";
    case ChunkId::AnimBlock:
        return "animation block";
    case ChunkId::PositionTrack:
        return "position track";
    case ChunkId::RotationTrack:
        return "rotation track";
    case ChunkId::ScaleTrack:
        return "scale track";
    case ChunkId::FieldOfViewTrack:
        return "field-of-view track";
    case ChunkId::RollTrack:
        return "roll track";
    case ChunkId::ColourTrack:
        return "colour track";
    case ChunkId::OuterConeTrack:
        return "outer cone track";
    case ChunkId::InnerConeTrack:
        return "inner cone track";
    case ChunkId::Camera:
        return "camera";
    case ChunkId::Light:
        return "light";
    case ChunkId::Material:
        return "material";
    case ChunkId::Bone:
        return "bone";
    case ChunkId::BonePositionTrack:
        return "bone position track";
    case ChunkId::BoneRotationTrack:
        return "bone rotation track";
    case ChunkId::SkinWeights:
        return "skin weights";
    }
    return "unknown (passed over)";
}

// The tree, without reading any chunk's data: one line per chunk. Mesh-level vertex chunks are many in
// big files, so children of a mesh are summarised past the first few meshes? No: every chunk is listed;
// the output is for people, who can page it.
void PrintTree(const std::vector<uint8_t>& bytes, const std::string& path)
{
    CChunkFile file;
    file.OpenMemory(bytes, path);
    std::printf("Chunks:\n");
    auto line = [&]()
    {
        const CChunkFile::Entry& e = file.Current();
        std::printf("%*s0x%06X %-24s offset %llu, size %u, data %u, children %u\n",
                    static_cast<int>(2 * file.Depth()), "", e.id, ChunkName(e.id),
                    static_cast<unsigned long long>(e.start), e.totalSize, e.dataSize, e.childCount);
    };
    file.ReadChunkHeader(0);
    line();
    while (file.HasOpenChunk())
    {
        const CChunkFile::Entry& top = file.Current();
        if (top.nextChild < top.childCount)
        {
            file.ReadChunkHeader(top.nextChild);
            line();
        }
        else
            file.PopChunk();
    }
}

void PrintTrackCounts(const CAnimBlock& b)
{
    const std::pair<const char*, const AnimTrack*> tracks[] = {
        {"position", &b.Position},         {"rotation", &b.Rotation},   {"scale", &b.Scale},
        {"field of view", &b.FieldOfView}, {"roll", &b.Roll},           {"colour", &b.Colour},
        {"outer cone", &b.OuterCone},      {"inner cone", &b.InnerCone}};
    bool any = false;
    for (const auto& [name, track] : tracks)
        if (!track->empty())
        {
            std::printf("%s %s %zu (frames %u..%u)", any ? "," : "", name, track->size(),
                        track->front().frame, track->back().frame);
            any = true;
        }
    if (!any) std::printf(" no keys");
    std::printf("\n");
}

// When most of the mesh's faces are wound for the side the player culls (and it is not double-sided), the
// sentence that says so; empty otherwise.
std::string InsideOutWarning(const CMesh& mesh)
{
    const SWindingCount winding = CountBackwardFaces(mesh);
    if ((mesh.Flags & MeshFlag::NoCull) || winding.faces == 0 || winding.backwards * 2 <= winding.faces)
        return {};
    return std::to_string(winding.backwards) + " of " + std::to_string(winding.faces) +
           " faces are wound to be seen from behind their normals; the player culls clockwise faces and will "
           "show this mesh's inside";
}

void PrintObjects(const CScene& scene)
{
    std::printf("\nScene [%s]: %u frames (%.2f s at 30 frames per second)\n", scene.Name.c_str(),
                scene.FrameCount, scene.FrameCount / 30.0);
    std::printf("Meshes: %zu, %llu vertices, %llu faces\n", scene.Meshes.size(),
                static_cast<unsigned long long>(scene.VertexTotal),
                static_cast<unsigned long long>(scene.FaceTotal));
    for (const auto& m : scene.Meshes)
    {
        std::printf("  [%s] vertices %u, faces %u, flags 0x%08X", m->Name.c_str(), m->VertexCount(),
                    m->FaceCount, m->Flags);
        if (!m->MaterialName.empty()) std::printf(", material [%s]", m->MaterialName.c_str());
        if (m->Parent) std::printf(", parent [%s]", m->Parent->Name.c_str());
        std::printf(", pivot (%g, %g, %g)\n", m->Position[0], m->Position[1], m->Position[2]);
        const std::string inside = InsideOutWarning(*m);
        if (!inside.empty()) std::printf("    warning: %s\n", inside.c_str());
        for (const auto& b : m->Bones)
        {
            std::printf("    bone [%s]%s%s%s, %zu weights,", b->Name.c_str(), b->Parent ? " parent [" : "",
                        b->Parent ? b->Parent->Name.c_str() : "", b->Parent ? "]" : "", b->Weights.size());
            PrintTrackCounts(*b->OwnBlock);
        }
        if (!m->UserProperties.empty()) std::printf("    user properties: %s\n", m->UserProperties.c_str());
    }
    std::printf("Cameras: %zu\n", scene.Cameras.size());
    for (const auto& c : scene.Cameras)
        std::printf("  [%s] at (%g, %g, %g) looking at (%g, %g, %g), field of view %.4f rad, roll %g\n",
                    c->Name.c_str(), c->Position[0], c->Position[1], c->Position[2], c->Target->Position[0],
                    c->Target->Position[1], c->Target->Position[2], c->FieldOfView, c->Roll);
    std::printf("Lights: %zu\n", scene.Lights.size());
    for (const auto& l : scene.Lights)
    {
        std::printf("  [%s] %s at (%g, %g, %g), colour (%g, %g, %g)", l->Name.c_str(),
                    l->Type ? "spot" : "point", l->Position[0], l->Position[1], l->Position[2], l->Colour.x,
                    l->Colour.y, l->Colour.z);
        if (l->Type) std::printf(", cones %g / %g rad", l->InnerCone, l->OuterCone);
        std::printf("\n");
        if (!l->UserProperties.empty()) std::printf("    user properties: %s\n", l->UserProperties.c_str());
    }
    if (!scene.Markers.empty()) std::printf("Markers: %zu\n", scene.Markers.size());
    for (const auto& m : scene.Markers)
        std::printf("  [%s] value %g at (%g, %g, %g)\n", m->Name.c_str(), m->Value, m->Position[0],
                    m->Position[1], m->Position[2]);
    std::printf("Materials: %zu\n", scene.Materials.size());
    for (const auto& m : scene.Materials)
    {
        std::printf("  [%s] diffuse (%g, %g, %g), transparency %u\n", m->Name.c_str(), m->Diffuse.x,
                    m->Diffuse.y, m->Diffuse.z, m->Transparency);
        for (const MapPair& pair : m->Maps)
            std::printf("    map [%s] file [%s]\n", pair.map.c_str(), pair.file.c_str());
    }
    std::printf("Animation blocks: %zu\n", scene.AnimBlocks.size());
    for (const auto& b : scene.AnimBlocks)
    {
        std::printf("  [%s]", b->Name.c_str());
        PrintTrackCounts(*b);
    }
}

int Info(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadWhole(path);
    const std::string ext = fs::path(path).extension().string();
    CScene scene;
    scene.ReadFromMemory(bytes, path); // refuses a damaged file before anything is printed
    if (ext.size() > 1 && (ext[1] == 'z' || ext[1] == 'Z')) PrintTree(bytes, path);
    PrintObjects(scene);
    return 0;
}

int Convert(const std::string& in, const std::string& out)
{
    const fs::path outPath = fs::absolute(out);
    std::string ext = outPath.extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".zephomdl4")
    {
        std::fprintf(stderr, "zepho-model: the output must end in .zephomdl4: %s\n", out.c_str());
        return 2;
    }
    if (!outPath.parent_path().empty()) fs::create_directories(outPath.parent_path());
    ConvertResult result = ConvertModel(in, outPath.parent_path().string());
    if (!CSceneChunkWriter().Save(*result.scene, outPath.string()))
        throw std::runtime_error("Unable to write [" + out + "]");
    // Read back what was written, so that a conversion never leaves a file the player refuses.
    CScene check;
    check.ReadFromMemory(ReadWhole(outPath.string()), outPath.string());
    std::printf("%s: %zu meshes, %llu vertices, %llu faces, %zu cameras, %zu lights, %zu materials, "
                "%zu animation blocks, %u frames\n",
                out.c_str(), check.Meshes.size(), static_cast<unsigned long long>(check.VertexTotal),
                static_cast<unsigned long long>(check.FaceTotal), check.Cameras.size(), check.Lights.size(),
                check.Materials.size(), check.AnimBlocks.size(), check.FrameCount);
    for (const std::string& file : result.writtenFiles)
        std::printf("  texture written: %s\n", file.c_str());
    for (const std::string& note : result.notes)
        std::printf("  note: %s\n", note.c_str());
    // A source whose faces and normals disagree (faces turned, or normals flipped in the modelling
    // program) would show its inside in the player: said here, where it can still be mended.
    for (const auto& m : check.Meshes)
    {
        const std::string inside = InsideOutWarning(*m);
        if (!inside.empty()) std::printf("  note: [%s]: %s\n", m->Name.c_str(), inside.c_str());
    }
    return 0;
}

// The texture the sample cube names: an 8 x 8 checker of 16-pixel squares.
void WriteCubeTexture(const fs::path& dir)
{
    const int size = 128;
    std::vector<uint8_t> rgba(size * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const bool light = ((x / 16) + (y / 16)) % 2 == 0;
            uint8_t* p = &rgba[(y * size + x) * 4];
            p[0] = light ? 230 : 40;
            p[1] = light ? 200 : 60;
            p[2] = light ? 120 : 140;
            p[3] = 255;
        }
    const std::string path = (dir / "cube.png").string();
    if (!stbi_write_png(path.c_str(), size, size, 4, rgba.data(), size * 4))
        throw std::runtime_error("Unable to write [" + path + "]");
    std::printf("%s\n", path.c_str());
}

int MakeTestScenes(const std::string& dir)
{
    fs::create_directories(dir);
    WriteCubeTexture(dir);
    for (auto& [name, scene] : SampleScenes::MakeAll())
    {
        const std::string path = (fs::path(dir) / name).string();
        if (!CSceneChunkWriter().Save(*scene, path))
            throw std::runtime_error("Unable to write [" + path + "]");
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    SetLogSink(PrintLog, nullptr);
    try
    {
        if (args[0] == "info" && args.size() == 2) return Info(args[1]);
        if (args[0] == "convert" && args.size() == 3) return Convert(args[1], args[2]);
        if (args[0] == "make-test-scenes" && args.size() == 2) return MakeTestScenes(args[1]);
    }
    catch (const CUserException&)
    {
        return 1; // the message is already on standard error
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "zepho-model: %s\n", e.what());
        return 1;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
