// zepho-model: brings scenes from common 3D formats into the player's model format and shows what a
// model file holds.
//
//   zepho-model info FILE                 the chunk tree and the objects of a .zephomdl4 (or .mdl) file
//   zepho-model convert [OPTIONS] IN OUT.zephomdl4  glTF 2.0, OBJ, FBX, Collada, 3DS, ... through assimp
//   zepho-model make-test-scenes DIR      the sample scenes made in code
#include "Converter.h"
#include "InputCheck.h"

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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    "                             OUT as PNG. Options before IN:\n"
    "      --light                light the model: the file's lights become dynamic lights, and a\n"
    "                             file without any gets the point light \"KeyLight.dyna\"\n"
    "      --time-limit SECONDS   give up on an input after this long (default 60)\n"
    "      --memory-limit MIB     give up on an input that needs more memory (default 4096)\n"
    "  make-test-scenes DIR       write the sample scenes made in code into DIR\n"
    "  --help                     this text\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or is damaged, 2 on wrong usage.\n";

void PrintLog(void*, const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

// Reads the whole file into memory in one pass and throws a runtime_error naming the path when it
// cannot be opened; an empty file gives an empty vector, not an error.
std::vector<uint8_t> ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Unable to open [" + path + "]");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives a readable name for each chunk id the tree printer may meet; any other id falls through
// the switch to the "unknown (passed over)" text.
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
    // The tree is walked over the bytes already in memory, so the file is never opened a second
    // time.
    CChunkFile file;
    file.OpenMemory(bytes, path);
    std::printf("Chunks:\n");
    // Prints the chunk at the top of the reader's stack, indented two spaces per level of Depth(),
    // with its id, name, offset and the three sizes from its header.
    auto line = [&]()
    {
        const CChunkFile::Entry& e = file.Current();
        std::printf("%*s0x%06X %-24s offset %llu, size %u, data %u, children %u\n",
                    static_cast<int>(2 * file.Depth()), "", e.id, ChunkName(e.id),
                    static_cast<unsigned long long>(e.start), e.totalSize, e.dataSize, e.childCount);
    };
    // The walk is depth-first: a chunk with children not yet listed has its next child's header
    // read, and a chunk whose children are all listed is popped, so each chunk's line appears
    // right after its parent's or its earlier siblings' subtrees.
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
    // Each track is paired with the name it is printed under, so that one loop can print every
    // kind of track in a fixed order.
    const std::pair<const char*, const AnimTrack*> tracks[] = {
        {"position", &b.Position},         {"rotation", &b.Rotation},   {"scale", &b.Scale},
        {"field of view", &b.FieldOfView}, {"roll", &b.Roll},           {"colour", &b.Colour},
        {"outer cone", &b.OuterCone},      {"inner cone", &b.InnerCone}};
    // The comma goes before every track but the first: a block with position and rotation keys
    // prints " position 3 (frames 0..30), rotation 2 (frames 0..30)".
    bool any = false;
    for (const auto& [name, track] : tracks)
        if (!track->empty())
        {
            // The frame range shown is that of the first and the last key as they are stored.
            std::printf("%s %s %zu (frames %u..%u)", any ? "," : "", name, track->size(),
                        track->front().frame, track->back().frame);
            any = true;
        }
    // A block with no keys in any track still ends its line, with " no keys".
    if (!any) std::printf(" no keys");
    std::printf("\n");
}

// When most of the mesh's faces are wound for the side the player culls (and it is not double-sided), the
// sentence that says so; empty otherwise.
std::string InsideOutWarning(const CMesh& mesh)
{
    const SWindingCount winding = CountBackwardFaces(mesh);
    // No warning is given when the mesh is drawn double-sided, has no faces, or when backward
    // faces are at most half: 5 of 10 gives 10 <= 10 and no warning, while 6 of 10 gives 12 > 10
    // and a warning.
    if ((mesh.Flags & MeshFlag::NoCull) || winding.faces == 0 || winding.backwards * 2 <= winding.faces)
        return {};
    return std::to_string(winding.backwards) + " of " + std::to_string(winding.faces) +
           " faces are wound to be seen from behind their normals; the player culls clockwise faces and will "
           "show this mesh's inside";
}

// The box around every mesh's vertices where the file places them (pivot plus vertex), if any.
struct SceneBounds
{
    // While any is false, lo and hi carry no meaning; BoundsOf sets it only once a vertex has been
    // seen.
    bool any = false;
    Vec3 lo{0, 0, 0}, hi{0, 0, 0};
};

SceneBounds BoundsOf(const CScene& scene)
{
    SceneBounds b;
    for (const auto& m : scene.Meshes)
        for (const Vertex& v : m->Vertices)
        {
            // Only the mesh's own Position is added to the vertex; nothing else is applied to it.
            const Vec3 p{v.x + m->Position[0], v.y + m->Position[1], v.z + m->Position[2]};
            // The first vertex sets both corners to itself; every later one widens them with min
            // and max per axis.
            b.lo = b.any ? Vec3{std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)} : p;
            b.hi = b.any ? Vec3{std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)} : p;
            b.any = true;
        }
    return b;
}

// Where the scene's bounds stand in a camera's picture, in a sentence: so that an author can tell why
// nothing is on screen (behind the camera, beside its view, too far to see, the camera inside).
std::string WhatTheCameraSees(const CCamera& camera, const SceneBounds& bounds)
{
    // The scene is treated as a sphere around the box's centre, with half the box's diagonal as
    // its radius.
    if (!bounds.any) return "there is no mesh to see";
    const double c[3] = {(bounds.lo.x + bounds.hi.x) / 2.0, (bounds.lo.y + bounds.hi.y) / 2.0,
                         (bounds.lo.z + bounds.hi.z) / 2.0};
    const double half[3] = {(bounds.hi.x - bounds.lo.x) / 2.0, (bounds.hi.y - bounds.lo.y) / 2.0,
                            (bounds.hi.z - bounds.lo.z) / 2.0};
    const double radius = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
    double toCentre[3], view[3];
    for (int i = 0; i < 3; ++i)
    {
        toCentre[i] = c[i] - camera.Position[i];
        view[i] = camera.Target->Position[i] - camera.Position[i];
    }
    const double distance =
        std::sqrt(toCentre[0] * toCentre[0] + toCentre[1] * toCentre[1] + toCentre[2] * toCentre[2]);
    const double viewLength = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
    char text[256];
    // Once the camera is inside that sphere, angles towards the centre mean nothing, so this is
    // reported first.
    if (distance <= radius) return "it stands inside the scene's bounds";
    if (viewLength <= 0) return "its target is on its position: it looks nowhere";
    // The angle between the view direction and the direction to the centre; clamping keeps
    // rounding errors from pushing the cosine past 1 and making acos return NaN.
    const double cosine =
        (toCentre[0] * view[0] + toCentre[1] * view[1] + toCentre[2] * view[2]) / (distance * viewLength);
    const double off = std::acos(std::clamp(cosine, -1.0, 1.0));
    // Example: a box from (-1,-1,-1) to (1,1,1) has radius about 1.732; seen from 10 away, spread
    // is asin(0.1732), about 0.174 rad or 10 degrees.
    const double spread = std::asin(std::min(1.0, radius / distance)); // the bounds' angular radius
    // The picture is 4:3: its width spans more than the vertical angle.
    const double halfWidth = std::atan(std::tan(camera.FieldOfView / 2.0) * 4.0 / 3.0);
    // The bounds are out of the picture only when even their nearest edge (off minus spread) lies
    // past the wider of the two half-angles; anything more than 0.6 pi (108 degrees) off is called
    // behind.
    if (off - spread > std::max(halfWidth, double(camera.FieldOfView) / 2.0))
    {
        std::snprintf(text, sizeof text,
                      "the scene's bounds are %s its view (%.0f degrees off its view direction), %g away",
                      off > 0.6 * 3.14159265 ? "behind" : "beside", off * 180.0 / 3.14159265, distance);
        return text;
    }
    // Continuing the example with a camera at (0,0,10) looking at the origin and a field of view
    // of 0.8 rad: off is 0, and the bounds fill 100 * 2 * 0.174 / 0.8, about 43% of the picture's
    // height; the 1e-6 floor keeps a zero field of view from dividing by zero.
    std::snprintf(text, sizeof text,
                  "sees the scene's bounds %g away, %.0f degrees off its view direction, about %.0f%% of the "
                  "picture's height across",
                  distance, off * 180.0 / 3.14159265,
                  100.0 * 2.0 * spread / std::max(1e-6f, camera.FieldOfView));
    return text;
}

// Prints the scene as read from the file; prepared, when not null, is the same file loaded by the
// player and is only used to show the flags that loading sets.
void PrintObjects(const CScene& scene, const CScene* prepared)
{
    // The duration assumes 30 frames per second: 90 frames print as 3.00 s.
    std::printf("\nScene [%s]: %u frames (%.2f s at 30 frames per second)\n", scene.Name.c_str(),
                scene.FrameCount, scene.FrameCount / 30.0);
    std::printf("Meshes: %zu, %llu vertices, %llu faces\n", scene.Meshes.size(),
                static_cast<unsigned long long>(scene.VertexTotal),
                static_cast<unsigned long long>(scene.FaceTotal));
    for (const auto& m : scene.Meshes)
    {
        // The flags as the player holds them once the scene is prepared (skin, morphs, draw order).
        const CMesh* ready = prepared ? prepared->FindMesh(m->Name) : nullptr;
        std::printf("  [%s] vertices %u, faces %u, flags 0x%08X", m->Name.c_str(), m->VertexCount(),
                    m->FaceCount, ready ? ready->Flags : m->Flags);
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
    const SceneBounds bounds = BoundsOf(scene);
    // With no vertex anywhere, the size line is replaced by "none" and each camera reports that
    // there is nothing to see.
    if (bounds.any)
        std::printf("Bounds: (%g, %g, %g) to (%g, %g, %g), size (%g, %g, %g)\n", bounds.lo.x, bounds.lo.y,
                    bounds.lo.z, bounds.hi.x, bounds.hi.y, bounds.hi.z, bounds.hi.x - bounds.lo.x,
                    bounds.hi.y - bounds.lo.y, bounds.hi.z - bounds.lo.z);
    else
        std::printf("Bounds: none (no vertices)\n");
    std::printf("Cameras: %zu\n", scene.Cameras.size());
    for (const auto& c : scene.Cameras)
    {
        std::printf("  [%s] at (%g, %g, %g) looking at (%g, %g, %g), field of view %.4f rad (%.1f degrees), "
                    "roll %g\n",
                    c->Name.c_str(), c->Position[0], c->Position[1], c->Position[2], c->Target->Position[0],
                    c->Target->Position[1], c->Target->Position[2], c->FieldOfView,
                    c->FieldOfView * 180.0 / 3.14159265, c->Roll);
        std::printf("    %s\n", WhatTheCameraSees(*c, bounds).c_str());
    }
    std::printf("Lights: %zu\n", scene.Lights.size());
    for (const auto& l : scene.Lights)
    {
        std::printf("  [%s] %s at (%g, %g, %g), colour (%g, %g, %g)", l->Name.c_str(),
                    l->Type ? "spot" : "point", l->Position[0], l->Position[1], l->Position[2], l->Colour.x,
                    l->Colour.y, l->Colour.z);
        // Type is taken as a spot light when non-zero, and only spot lights have cone angles
        // printed.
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
    // The mesh with the reserved name kAnimationRangesMesh carries the named frame ranges in its
    // user properties rather than geometry.
    for (const auto& m : scene.Meshes)
        if (m->Name == kAnimationRangesMesh)
        {
            // "name=first-last" lines, one a range.
            std::printf("Animations:\n");
            std::string text = m->UserProperties;
            // Lines are split at "\r\n"; after the last line end is set to the size, so start
            // becomes size + 2 and the loop ends.
            for (size_t start = 0; start < text.size();)
            {
                size_t end = text.find("\r\n", start);
                if (end == std::string::npos) end = text.size();
                const std::string line = text.substr(start, end - start);
                // The last '=' and the last '-' are used, and the dash must come after the equals
                // sign: "walk=10-40" prints [walk] frames 10..40, while a line without both is
                // skipped.
                const size_t eq = line.rfind('='), dash = line.rfind('-');
                if (eq != std::string::npos && dash != std::string::npos && dash > eq)
                    std::printf("  [%s] frames %s..%s\n", line.substr(0, eq).c_str(),
                                line.substr(eq + 1, dash - eq - 1).c_str(), line.substr(dash + 1).c_str());
                start = end + 2;
            }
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
    // The file is parsed twice from the same bytes: once as stored, for the listing, and once
    // through the player's loading, for the flags it sets and the warnings it logs.
    const std::vector<uint8_t> bytes = ReadWhole(path);
    const std::string ext = fs::path(path).extension().string();
    CScene scene;
    scene.ReadFromMemory(bytes, path); // refuses a damaged file before anything is printed
    // The player's own preparation, for the flags it sets; its log lines are kept for the warnings.
    std::vector<std::string> logged;
    void* oldContext = nullptr;
    // The current log sink and its context are saved so they can be put back on both the failing
    // and the succeeding path.
    const LogSink oldSink = GetLogSink(&oldContext);
    SetLogSink([](void* context, const std::string& text)
               { static_cast<std::vector<std::string>*>(context)->push_back(text); },
               &logged);
    CScene prepared;
    try
    {
        prepared.LoadFromMemory(bytes, path);
    }
    catch (...)
    {
        // On failure the sink is restored before the captured lines go to standard error, so the
        // player's reasons for refusing the file are not lost when the exception moves on to main.
        SetLogSink(oldSink, oldContext);
        for (const std::string& line : logged)
            std::fprintf(stderr, "%s\n", line.c_str());
        throw;
    }
    SetLogSink(oldSink, oldContext);
    // Only files whose extension begins with z or Z get the chunk tree; an .mdl file gets only its
    // objects.
    if (ext.size() > 1 && (ext[1] == 'z' || ext[1] == 'Z')) PrintTree(bytes, path);
    PrintObjects(scene, &prepared);
    for (const std::string& line : logged)
        if (line.find("arning") != std::string::npos) std::printf("Player: %s\n", line.c_str());
    return 0;
}

// The settings of one convert command; seconds and memoryMiB hold the defaults given in the usage
// text until ParseConvert replaces them.
struct ConvertRequest
{
    std::string in, out;
    ConvertOptions options;
    int seconds = 60;
    uint64_t memoryMiB = 4096;
};

// One line: the 3D library's messages may hold line breaks.
std::string OneLine(std::string text)
{
    // Each line break becomes a space and trailing spaces are cut: "bad header\r\n" becomes "bad
    // header".
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Every refusal leaves as a runtime_error naming the input, which RunChild prints on one line to
// standard error.
[[noreturn]] void Refuse(const std::string& in, const std::string& reason)
{
    throw std::runtime_error("Unable to convert [" + in + "]: " + OneLine(reason));
}

// The conversion itself, run in the child process under the limits. Every file is announced through
// `announce` before it is written.
int ConvertBounded(const ConvertRequest& request, const fs::path& outPath,
                   const std::function<void(const std::string&)>& announce)
{
    const std::string& in = request.in;
    std::error_code ec;
    // The cheap checks come first, in order: the input must be a regular file, must not be empty
    // and must pass the header count check, all before the 3D library sees it.
    if (!fs::is_regular_file(in, ec)) Refuse(in, "no such file");
    {
        // The bytes are held only inside this block, so their memory is freed before the
        // conversion starts under the same address-space limit.
        const std::vector<uint8_t> bytes = ReadWhole(in);
        if (bytes.empty()) Refuse(in, "the file is empty");
        const std::string reason = CheckDeclaredCounts(fs::path(in).extension().string(), bytes);
        if (!reason.empty()) Refuse(in, reason);
    }
    ConvertOptions options = request.options;
    // Each file the converter writes, such as a texture, is announced to the parent before it
    // exists, so a failing child leaves none of them behind.
    options.beforeWrite = announce;
    ConvertResult result;
    try
    {
        result = ConvertModel(in, outPath.parent_path().string(), options);
    }
    catch (const std::bad_alloc&)
    {
        Refuse(in, "it needs more than the " + std::to_string(request.memoryMiB) +
                       " MiB of memory allowed (--memory-limit)");
    }
    catch (const std::runtime_error& e)
    {
        std::string text = e.what();
        // An allocation failure may also arrive wrapped in a runtime_error whose text names
        // bad_alloc; both forms get the same memory-limit message, and other errors are rethrown
        // unchanged.
        if (text.find("bad_alloc") != std::string::npos)
            Refuse(in, "it needs more than the " + std::to_string(request.memoryMiB) +
                           " MiB of memory allowed (--memory-limit)");
        throw;
    }
    // A scene with no mesh, camera or light is refused rather than written as an empty model.
    if (result.scene->Meshes.empty() && result.scene->Cameras.empty() && result.scene->Lights.empty())
        Refuse(in, "the file holds no mesh, camera or light");
    // Written beside the output under another name first: a conversion stopped half-way leaves no file
    // that the player would take for a model.
    const fs::path partial = outPath.string() + ".partial";
    announce(partial.string());
    if (!CSceneChunkWriter().Save(*result.scene, partial.string()))
        throw std::runtime_error("Unable to write [" + request.out + "]");
    // Read back what was written, so that a conversion never leaves a file the player refuses.
    CScene check;
    check.ReadFromMemory(ReadWhole(partial.string()), outPath.string());
    // The final name is announced before the rename, so the parent still removes it if the child
    // fails after this point.
    announce(outPath.string());
    fs::rename(partial, outPath);
    const std::string& out = request.out;
    // The summary is taken from the scene read back from disk, not from the converter's own scene,
    // so it shows what the player will find.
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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The child: its address space is limited, so that an allocation past the limit fails in the library
// (which reports it) instead of taking the machine's memory. Sanitizer builds reserve far more address
// space than they use and keep their own allocation limits.
[[noreturn]] void RunChild(const ConvertRequest& request, const fs::path& outPath, int reportFd)
{
    // Example: the default 4096 MiB shifted by 20 gives 4294967296 bytes; the largest allowed
    // value, 1 << 20 MiB, gives 2^40 bytes.
    if (!kSanitized)
    {
        const rlim_t bytes = static_cast<rlim_t>(request.memoryMiB) << 20;
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
    }
    // status stays 1 for every exception caught below; only a normal return from ConvertBounded
    // can set it to 0.
    int status = 1;
    try
    {
        status = ConvertBounded(request, outPath,
                                [reportFd](const std::string& path)
                                {
                                    const std::string line = path + "\n";
                                    // Announced before the file is written: the parent removes it when
                                    // the conversion fails.
                                    if (write(reportFd, line.data(), line.size()) < 0) _exit(1);
                                });
    }
    catch (const CUserException&)
    {
        status = 1; // the message is already on standard error
    }
    catch (const std::bad_alloc&)
    {
        std::fprintf(stderr,
                     "zepho-model: Unable to convert [%s]: it needs more than the %llu MiB of memory "
                     "allowed (--memory-limit)\n",
                     request.in.c_str(), static_cast<unsigned long long>(request.memoryMiB));
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "zepho-model: %s\n", OneLine(e.what()).c_str());
    }
    // _exit runs no stdio flushing, atexit handlers or static destructors, so the child's buffered
    // output is flushed by hand first.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

// Converts in a child process that the parent ends when it runs past the time limit; a child that
// fails in any way (its own message, a fault in the library, the watchdog) leaves none of the files it
// announced behind.
int Convert(const ConvertRequest& request)
{
    // The path is made absolute before the fork, so the paths the child announces still name the
    // right files for the parent.
    const fs::path outPath = fs::absolute(request.out);
    std::string ext = outPath.extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The extension is compared in lower case, so OUT.ZEPHOMDL4 is accepted too; anything else is
    // wrong usage and returns 2.
    if (ext != ".zephomdl4")
    {
        std::fprintf(stderr, "zepho-model: the output must end in .zephomdl4: %s\n", request.out.c_str());
        return 2;
    }
    if (!outPath.parent_path().empty()) fs::create_directories(outPath.parent_path());
    int fds[2];
    // The pipe carries the child's announced paths; O_CLOEXEC keeps its ends from passing into any
    // program the process might start.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("Unable to start the conversion (pipe)");
    // Both streams are flushed before forking so that text still buffered is not printed twice,
    // once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("Unable to start the conversion (fork)");
    if (child == 0)
    {
        close(fds[0]);
        RunChild(request, outPath, fds[1]);
    }
    // The parent closes its write end so that read returns 0 once the child has ended and its own
    // write end is gone.
    close(fds[1]);
    std::string announced;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.seconds);
    // Polling in slices of at most a second keeps the deadline checked even while the child sends
    // nothing; a signal interrupting poll only restarts the wait.
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break; // the child has ended (or closed its end)
        announced.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // The child is always reaped, including after SIGKILL, and waitpid is repeated while a signal
    // interrupts it.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    const bool success = !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (success) return 0;
    size_t start = 0;
    // Only complete lines are taken as paths; removal errors are ignored, since some announced
    // files may never have been created.
    for (size_t end; (end = announced.find('\n', start)) != std::string::npos; start = end + 1)
    {
        std::error_code ec;
        fs::remove(announced.substr(start, end - start), ec);
    }
    // A child that exited with a non-zero status has already printed its own reason, so only the
    // timeout and the signal cases are reported here.
    if (timedOut)
        std::fprintf(stderr, "zepho-model: Unable to convert [%s]: gave up after %d seconds (--time-limit)\n",
                     request.in.c_str(), request.seconds);
    else if (WIFSIGNALED(status))
        std::fprintf(stderr,
                     "zepho-model: Unable to convert [%s]: the 3D library stopped on signal %d (%s) while "
                     "reading it: the file is damaged, or needs more than the %llu MiB of memory allowed "
                     "(--memory-limit)\n",
                     request.in.c_str(), WTERMSIG(status), strsignal(WTERMSIG(status)),
                     static_cast<unsigned long long>(request.memoryMiB));
    return 1;
}

// convert [--light] [--time-limit S] [--memory-limit MIB] IN OUT; false on wrong usage.
bool ParseConvert(const std::vector<std::string>& args, ConvertRequest& request)
{
    std::vector<std::string> files;
    for (size_t i = 1; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        // The value may have at most nine digits and only digits, so stoull can neither throw nor
        // overflow; it must then lie between low and high.
        auto number = [&](uint64_t low, uint64_t high, uint64_t& value)
        {
            if (i + 1 >= args.size()) return false;
            const std::string& text = args[++i];
            if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
                return false;
            value = std::stoull(text);
            return value >= low && value <= high;
        };
        if (a == "--light")
            request.options.light = true;
        else if (a == "--time-limit")
        {
            uint64_t v = 0;
            // Time limits run from 1 second to 86400 seconds (one day).
            if (!number(1, 86400, v)) return false;
            request.seconds = static_cast<int>(v);
        }
        else if (a == "--memory-limit")
        {
            // Memory limits run from 64 MiB to 1048576 MiB.
            if (!number(64, 1 << 20, request.memoryMiB)) return false;
        }
        else if (a.rfind("--", 0) == 0)
            return false;
        else
            files.push_back(a);
    }
    // args[0] is the command itself; of the remaining words, everything not starting with "--"
    // counts as a file, and there must be exactly two: the input, then the output.
    if (files.size() != 2) return false;
    request.in = files[0];
    request.out = files[1];
    return true;
}

// The texture the sample cube names: an 8 x 8 checker of 16-pixel squares.
void WriteCubeTexture(const fs::path& dir)
{
    // 128 pixels in 16-pixel squares gives eight squares a side; for example pixel (20, 5) lies in
    // square (1, 0), whose odd sum makes it dark.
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
    // Rows are written tightly packed, so the stride is 128 * 4 = 512 bytes.
    if (!stbi_write_png(path.c_str(), size, size, 4, rgba.data(), size * 4))
        throw std::runtime_error("Unable to write [" + path + "]");
    std::printf("%s\n", path.c_str());
}

int MakeTestScenes(const std::string& dir)
{
    fs::create_directories(dir);
    // The texture is written before the scenes that name it, and each written path is printed on
    // its own line.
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
    // With no arguments the usage goes to standard error with status 2; an explicit request for
    // help prints it on standard output with status 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    // From here on, every library log line goes straight to standard error.
    SetLogSink(PrintLog, nullptr);
    try
    {
        // A command whose name or number of arguments does not match falls through to the usage
        // text and status 2.
        if (args[0] == "info" && args.size() == 2) return Info(args[1]);
        ConvertRequest request;
        if (args[0] == "convert" && ParseConvert(args, request)) return Convert(request);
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
