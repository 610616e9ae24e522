// zepho-model as a user runs it: conversion of small OBJ and glTF files written here (a static quad with
// a material and a TGA texture; an animated triangle and a camera), `info` on good and damaged files.
#include "scene/GltfFixture.h"
#include "scene/SceneTestHelpers.h"

#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "scene/SceneShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace gltftest;
using namespace mdltest;
namespace fs = std::filesystem;

namespace
{
// Each test runs the built zepho-model binary as a separate process. The test works inside a
// temporary folder that is unique to this process, writes its input files there and reads back
// what the tool produced.
class ModelTool : public ::testing::Test
{
protected:
    // The folder is named after the process id and is removed before it is made. Files left by an
    // earlier run with the same id therefore cannot affect the test. The "out" subfolder is
    // created here so that every convert call has an existing target folder.
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("zepho-model-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "out");
    }
    // Removes the whole folder, including the tool's output and the captured stdout and stderr
    // files.
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs the tool; returns its exit status, standard output and error in out / err.
    int Run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr)
    {
        // Standard output and standard error go to files in the test folder. The shell's ">"
        // truncates them on each call, so every Run reads only what its own invocation printed.
        const fs::path o = m_dir / "stdout.txt", e = m_dir / "stderr.txt";
        // ZEPHO_BINARY_DIR is a compile-time macro giving the folder of the built tool. The
        // arguments are pasted into a shell command line as they stand.
        const std::string command =
            std::string(ZEPHO_BINARY_DIR) + "/zepho-model " + args + " > " + o.string() + " 2> " + e.string();
        // std::system returns a wait status, not the exit code, so it has to be decoded below.
        const int status = std::system(command.c_str());
        if (out) *out = Slurp(o);
        if (err) *err = Slurp(e);
        // A normal exit yields the tool's exit code. A process killed by a signal yields -1, which
        // never equals the 0, 1 or 2 the tests expect, so a crash fails the check.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Binary mode writes the text byte for byte, which matters for the TGA bytes and the "\n" line
    // ends.
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_dir / name, std::ios::binary) << text;
    }
    // Reads the whole file with Slurp and parses it with Read from the test helpers. The path is
    // passed along with the bytes.
    std::unique_ptr<CScene> Load(const fs::path& path)
    {
        const std::string bytes = Slurp(path);
        return Read(std::vector<uint8_t>(bytes.begin(), bytes.end()), path.string());
    }

    // Per-test working folder, set in SetUp and removed in TearDown.
    fs::path m_dir;
};

// (p1 − p0) × (p2 − p0) of a face.
Vec3 FaceCross(const CMesh& m, const Face& f)
{
    // Uses the face's three vertex indices. The sign of the z component tells the winding as seen
    // along the z axis. For example, (0,0,0), (2,0,0), (2,1,0) gives u = (2,0,0) and v = (2,1,0),
    // so z = 2·1 − 0·2 = 2 > 0.
    const Vertex &a = m.Vertices[f.a], &b = m.Vertices[f.b], &c = m.Vertices[f.c];
    const float u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}
} // namespace

TEST_F(ModelTool, HelpAndUsage)
{
    std::string out;
    // Help exits with 0, and the following checks read its text. The later Run calls pass no
    // output pointer, so `out` still holds the help text.
    EXPECT_EQ(Run("--help", &out), 0);
    EXPECT_NE(out.find("convert IN OUT.zephomdl4"), std::string::npos);
    // Usage errors exit with 2: an unknown command, and an output name without the .zephomdl4
    // extension.
    EXPECT_EQ(Run("frobnicate"), 2);
    EXPECT_EQ(Run("convert a.obj b.txt"), 2);
    EXPECT_NE(out.find("--light"), std::string::npos);
    EXPECT_NE(out.find("--time-limit SECONDS"), std::string::npos);
    EXPECT_NE(out.find("--memory-limit MIB"), std::string::npos);
    // None of these inputs exist. The expected 2 rather than the 1 that a failed conversion gives
    // therefore shows that the option itself is refused. The cases cover a zero limit, a
    // non-number, too small a memory value, a missing value and an unknown flag.
    for (const char* wrong :
         {"--time-limit 0", "--time-limit x", "--memory-limit 10", "--memory-limit", "--frobnicate"})
        EXPECT_EQ(Run(std::string("convert ") + wrong + " a.obj b.zephomdl4"), 2) << wrong;
}

TEST_F(ModelTool, ConvertsAnObjWithMaterialAndTgaTexture)
{
    // The single four-vertex face is expected to become two triangles. The object name carrying
    // ".Alpha" is expected to set flag bit 0x1 on the mesh.
    Write("quad.obj", "mtllib quad.mtl\n"
                      "o Quad.Alpha\n"
                      "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\n"
                      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                      "vn 0 0 1\n"
                      "usemtl Red\n"
                      "f 1/1/1 2/2/1 3/3/1 4/4/1\n");
    // Kd gives the diffuse red. d 0.5 is expected to come out as Transparency 128, and map_Kd
    // points at the TGA written next.
    Write("quad.mtl", "newmtl Red\nKd 1 0 0\nKa 0.1 0 0\nd 0.5\nmap_Kd tex.tga\n");
    // A 2 x 1 uncompressed true-colour TGA: blue, green (BGR order).
    std::string tga(18, '\0');
    // Standard TGA header fields: byte 2 = image type 2 (uncompressed true colour), bytes 12–13 =
    // width 2, bytes 14–15 = height 1 (little-endian), byte 16 = 24 bits per pixel.
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 1;
    tga[16] = 24;
    // The explicit length 6 (two pixels of three bytes) is needed because the embedded zero bytes
    // would end a plain C-string constant.
    tga += std::string("\xFF\x00\x00\x00\xFF\x00", 6);
    Write("tex.tga", tga);

    std::string out, err;
    ASSERT_EQ(
        Run("convert " + (m_dir / "quad.obj").string() + " " + (m_dir / "out" / "quad.zephomdl4").string(),
            &out, &err),
        0)
        << err;
    // The TGA texture is expected as a PNG written beside the converted file. The tool's output is
    // shown if it is missing.
    EXPECT_TRUE(fs::exists(m_dir / "out" / "tex.png")) << out;
    auto scene = Load(m_dir / "out" / "quad.zephomdl4");
    CMesh* quad = nullptr;
    // Takes the last mesh that has vertices, so any mesh without vertices in the scene is skipped.
    for (const auto& m : scene->Meshes)
        if (m->VertexCount() > 0) quad = m.get();
    ASSERT_NE(quad, nullptr);
    EXPECT_NE(quad->Name.find("Quad.Alpha"), std::string::npos);
    EXPECT_EQ(quad->Flags & 0x1u, 0x1u);
    // The four OBJ vertices are shared by both triangles rather than duplicated.
    EXPECT_EQ(quad->VertexCount(), 4u);
    EXPECT_EQ(quad->FaceCount, 2u);
    // Mirrored z: the normal +z of the right-handed file points to −z, towards the default camera at
    // (0, 0, −5), and each face keeps the source's order: seen from that camera it is counter-clockwise,
    // the front side for the scene's clockwise culling, so its cross product points away from the camera.
    for (const Vertex& v : quad->Vertices)
        EXPECT_NEAR(v.nz, -1.0f, 1e-5);
    // A positive z of the cross product means the source's counter-clockwise order survived the z
    // mirror.
    for (const Face& f : quad->Faces)
        EXPECT_GT(FaceCross(*quad, f).z, 0.0f);
    // Static: the pivot is the node's place, the box holds the vertices.
    EXPECT_FLOAT_EQ(quad->BoxMax.x - quad->BoxMin.x, 2.0f);
    // At least the red material must have been written.
    ASSERT_EQ(scene->Materials.size() >= 1, true);
    // The mesh refers to its material by name, and the scene resolves the name.
    const CMaterial* red = scene->FindMaterial(quad->MaterialName);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->Diffuse, (Vec3{1, 0, 0}));
    EXPECT_EQ(red->Transparency, 128);
    ASSERT_EQ(red->Maps.size(), 1u);
    // The material's map refers to the converted PNG, not the source TGA.
    EXPECT_EQ(red->Maps[0].file, "tex.png");
    // v is flipped for the player's top-down texture space: the bottom-left corner has v = 1.
    for (const Vertex& v : quad->Vertices)
    {
        // This is the vertex with vt 0 0. The flip gives v = 1 − 0 = 1.
        if (v.x == 0.0f && v.y == 0.0f)
        {
            EXPECT_FLOAT_EQ(v.v0, 1.0f);
        }
    }
}

TEST_F(ModelTool, ConvertsAGltfWithAnAnimatedNodeAndACamera)
{
    std::vector<uint8_t> buffer;
    // Buffer layout: 9 floats take 36 bytes. Four uint16 values take 8 bytes, of which the view
    // uses only 6 for three indices; the last value pads the next floats to a four-byte offset of
    // 44. Then come 8 bytes of times and 24 bytes of translations, for 76 bytes in total.
    Put<float>(buffer, {0, 0, 0, 1, 0, 0, 0, 1, 0}); // positions, offset 0
    Put<uint16_t>(buffer, {0, 1, 2, 0});             // indices, offset 36 (padded)
    Put<float>(buffer, {0, 1});                      // times, offset 44
    Put<float>(buffer, {1, 2, 3, 4, 2, 3});          // translations, offset 52
    // Must match the "byteLength": 76 declared in the JSON, or the offsets below would be wrong.
    ASSERT_EQ(buffer.size(), 76u);
    // componentType 5126 is float and 5123 is unsigned short. The LINEAR channel moves node 0 from
    // (1,2,3) at time 0 to (4,2,3) at time 1. The node has no rotation channel.
    const std::string gltf = R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0, 1]}],
  "nodes": [
    {"name": "Tri.NoCull", "mesh": 0, "translation": [1, 2, 3]},
    {"name": "Cam", "camera": 0, "translation": [0, 0, 10]}
  ],
  "cameras": [{"type": "perspective", "perspective": {"yfov": 0.8, "aspectRatio": 1.5, "znear": 0.1, "zfar": 100}}],
  "meshes": [{"name": "TriMesh", "primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
  "buffers": [{"byteLength": 76, "uri": "data:application/octet-stream;base64,)" +
                             Base64(buffer) + R"("}],
  "bufferViews": [
    {"buffer": 0, "byteOffset": 0, "byteLength": 36},
    {"buffer": 0, "byteOffset": 36, "byteLength": 6},
    {"buffer": 0, "byteOffset": 44, "byteLength": 8},
    {"buffer": 0, "byteOffset": 52, "byteLength": 24}
  ],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"},
    {"bufferView": 2, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
    {"bufferView": 3, "componentType": 5126, "count": 2, "type": "VEC3"}
  ],
  "animations": [{"channels": [{"sampler": 0, "target": {"node": 0, "path": "translation"}}],
                  "samplers": [{"input": 2, "output": 3, "interpolation": "LINEAR"}]}]
})";
    Write("anim.gltf", gltf);
    std::string out, err;
    ASSERT_EQ(
        Run("convert " + (m_dir / "anim.gltf").string() + " " + (m_dir / "out" / "anim.zephomdl4").string(),
            &out, &err),
        0)
        << err;
    auto scene = Load(m_dir / "out" / "anim.zephomdl4");
    // The animation runs from 0 to 1 s, and 30 frames per second with both ends counted gives 31
    // frames.
    EXPECT_EQ(scene->FrameCount, 31u); // one second at 30 frames per second, both ends
    // The mesh is found by its node's name. The ".NoCull" name is expected to set flag 0x200.
    CMesh* tri = scene->FindMesh("Tri.NoCull");
    ASSERT_NE(tri, nullptr) << out;
    EXPECT_EQ(tri->Flags & 0x200u, 0x200u);
    ASSERT_EQ(tri->FaceCount, 1u);
    // Local vertices (the node is animated), front-facing after the mirror.
    EXPECT_GT(FaceCross(*tri, tri->Faces[0]).z, 0.0f);

    // The animation block carries the name of the node it moves.
    const CAnimBlock* block = nullptr;
    for (const auto& b : scene->AnimBlocks)
        if (b->Name == "Tri.NoCull") block = b.get();
    ASSERT_NE(block, nullptr);
    // One key per frame.
    ASSERT_EQ(block->Position.size(), 31u);
    // At frame 0, x = 1. The file's z = 3 becomes −3 through the mirror.
    EXPECT_NEAR(block->Position[0].value[0], 1, 1e-5);
    EXPECT_NEAR(block->Position[0].value[2], -3, 1e-5);
    // Frame 15 is t = 0.5, so x = 1 + 0.5·(4 − 1) = 2.5. Frame 30 is t = 1, so x = 4.
    EXPECT_NEAR(block->Position[15].value[0], 2.5, 1e-4);
    EXPECT_NEAR(block->Position[30].value[0], 4, 1e-5);
    // With no rotation channel, every rotation key is the identity quaternion, whose w is 1.
    EXPECT_NEAR(block->Rotation[10].value[3], 1, 1e-5);

    ASSERT_EQ(scene->Cameras.size(), 1u);
    const CCamera& cam = *scene->Cameras[0];
    EXPECT_EQ(cam.Name, "Cam");
    // The node's z = 10 is mirrored to −10.
    EXPECT_NEAR(cam.Position[2], -10, 1e-5);
    // glTF cameras look down their −z, which the mirror turns into +z: towards the origin.
    EXPECT_NEAR(cam.Target->Position[2], 0, 1e-4);
    EXPECT_NEAR(cam.Target->Position[0], 0, 1e-5);
    // The stored angle is the vertical field of view of the file, after the reader's division.
    EXPECT_NEAR(cam.FieldOfView, 0.8f, 1e-3);

    std::string info;
    // info must list the mesh, the camera at its mirrored place and the position track of the
    // animation.
    ASSERT_EQ(Run("info " + (m_dir / "out" / "anim.zephomdl4").string(), &info), 0);
    EXPECT_NE(info.find("[Tri.NoCull]"), std::string::npos) << info;
    EXPECT_NE(info.find("[Cam] at (0, 0, -10)"), std::string::npos) << info;
    EXPECT_NE(info.find("0x210001 position track"), std::string::npos) << info;
}

TEST_F(ModelTool, InfoListsObjectsAndRefusesADamagedFile)
{
    // The sample scene is serialised in memory and written out directly, without the tool's
    // convert step.
    const auto bytes = CSceneChunkWriter().Write(*SampleScenes::MakeEverything());
    std::ofstream(m_dir / "good.zephomdl4", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::string out;
    ASSERT_EQ(Run("info " + (m_dir / "good.zephomdl4").string(), &out), 0);
    // The header line carries the file name and the scene's frame count.
    EXPECT_NE(out.find("Scene [good.zephomdl4]: 100 frames"), std::string::npos) << out;
    EXPECT_NE(out.find("[Cylinder01.UserModif] vertices 153"), std::string::npos) << out;
    EXPECT_NE(out.find("map [Diffuse] file [cube.png]"), std::string::npos) << out;
    EXPECT_NE(out.find("0x010001 mesh"), std::string::npos) << out;

    // Keeping only the first 100 bytes cuts off the data that the header announces.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 100);
    std::ofstream(m_dir / "cut.zephomdl4", std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    std::string err;
    // A damaged file exits with 1 and reports on standard error.
    EXPECT_EQ(Run("info " + (m_dir / "cut.zephomdl4").string(), &out, &err), 1);
    EXPECT_NE(err.find("Damaged MDLV4 file ["), std::string::npos) << err;
    EXPECT_NE(err.find("runs past the end of the file"), std::string::npos) << err;
    // Nothing at all reaches standard output for the damaged file.
    EXPECT_EQ(out, "");

    // A vertex with two coordinates, a face naming vertices that do not exist, and trailing
    // garbage. Conversion must fail with 1 and a message prefixed by the tool's name.
    Write("broken.obj", "v 0 0\nf 1 2 3 4 5\ngarbage");
    EXPECT_EQ(
        Run("convert " + (m_dir / "broken.obj").string() + " " + (m_dir / "out" / "b.zephomdl4").string(),
            &out, &err),
        1);
    EXPECT_NE(err.find("zepho-model: "), std::string::npos) << err;
}

TEST_F(ModelTool, MakeTestScenesWritesReadableFiles)
{
    std::string out;
    // The tool itself creates the samples folder, which the test never makes.
    ASSERT_EQ(Run("make-test-scenes " + (m_dir / "samples").string(), &out), 0);
    // The cube's texture comes with it, as a PNG.
    const std::string png = Slurp(m_dir / "samples" / "cube.png");
    ASSERT_GT(png.size(), 8u);
    // A PNG file starts with byte 0x89 followed by "PNG", so bytes 1–3 must read "PNG".
    EXPECT_EQ(png.substr(1, 3), "PNG");
    for (const char* name :
         {"cube", "tube", "water", "camera", "lights", "morph", "skin", "flags", "everything"})
    {
        const fs::path p = m_dir / "samples" / (std::string(name) + ".zephomdl4");
        ASSERT_TRUE(fs::exists(p)) << name;
        // Each sample must parse back without an exception.
        EXPECT_NO_THROW(Load(p)) << name;
        // Every sample shows its outside: info has no winding warning for them.
        std::string info;
        ASSERT_EQ(Run("info " + p.string(), &info), 0) << name;
        EXPECT_EQ(info.find("warning:"), std::string::npos) << name << "\n" << info;
    }
}

TEST_F(ModelTool, InfoWarnsOfAMeshWoundInsideOut)
{
    // Swapping b and c reverses the winding of every face of the cube. All 12 faces are therefore
    // expected in the warning.
    CScene scene;
    scene.FrameCount = 10;
    SampleScenes::AddTexturedCube(scene);
    for (Face& f : scene.Meshes[0]->Faces)
        std::swap(f.b, f.c);
    ASSERT_TRUE(CSceneChunkWriter().Save(scene, (m_dir / "inside.zephomdl4").string()));
    std::string out;
    ASSERT_EQ(Run("info " + (m_dir / "inside.zephomdl4").string(), &out), 0);
    // Mesh lines are indented by two spaces. The warning is indented by four and ends with a
    // newline.
    EXPECT_NE(out.find("  [Cube01] vertices 24, faces 12"), std::string::npos) << out;
    EXPECT_NE(
        out.find("    warning: 12 of 12 faces are wound to be seen from behind their normals; the player "
                 "culls clockwise faces and will show this mesh's inside\n"),
        std::string::npos)
        << out;
}

// The source's front side stays in front; a source whose faces are turned against its normals is named.
TEST_F(ModelTool, ConvertNotesAMeshWoundAgainstItsNormals)
{
    // The four corners are shared, and one normal +z serves every vertex.
    const std::string quad = "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nvn 0 0 1\n";
    // Counter-clockwise about the +z normal: the face agrees with its normals.
    Write("front.obj", "o Front\n" + quad + "f 1//1 2//1 3//1 4//1\n");
    // The same corners in reverse order, so both triangles of the quad face away from their
    // normals and the note reads "2 of 2".
    Write("turned.obj", "o Turned\n" + quad + "f 4//1 3//1 2//1 1//1\n");
    std::string out;
    ASSERT_EQ(
        Run("convert " + (m_dir / "front.obj").string() + " " + (m_dir / "out" / "f.zephomdl4").string(),
            &out),
        0);
    // A file that agrees with its normals must produce no winding note at all.
    EXPECT_EQ(out.find("wound"), std::string::npos) << out;
    ASSERT_EQ(
        Run("convert " + (m_dir / "turned.obj").string() + " " + (m_dir / "out" / "t.zephomdl4").string(),
            &out),
        0);
    EXPECT_NE(
        out.find("  note: [Turned]: 2 of 2 faces are wound to be seen from behind their normals; the player "
                 "culls clockwise faces and will show this mesh's inside\n"),
        std::string::npos)
        << out;
}

// Both lights come from KHR_lights_punctual on nodes that carry no mesh.
TEST_F(ModelTool, ConvertsGltfPointAndSpotLights)
{
    // The spot points down its −z; the node turns it by −90 degrees about x, so it shines down (−y).
    Write("lights.gltf", R"({
  "asset": {"version": "2.0"},
  "extensionsUsed": ["KHR_lights_punctual"],
  "extensions": {"KHR_lights_punctual": {"lights": [
    {"type": "point", "color": [1, 0.5, 0.25], "intensity": 2, "name": "Bulb"},
    {"type": "spot", "color": [1, 1, 1], "intensity": 1, "name": "Spot.Dyna",
     "spot": {"innerConeAngle": 0.2, "outerConeAngle": 0.5}}]}},
  "scene": 0,
  "scenes": [{"nodes": [0, 1]}],
  "nodes": [
    {"name": "Bulb", "translation": [1, 2, 3], "extensions": {"KHR_lights_punctual": {"light": 0}}},
    {"name": "Spot.Dyna", "translation": [0, 5, 0], "rotation": [-0.7071068, 0, 0, 0.7071068],
     "extensions": {"KHR_lights_punctual": {"light": 1}}}
  ]
})");
    std::string out, err;
    ASSERT_EQ(
        Run("convert " + (m_dir / "lights.gltf").string() + " " + (m_dir / "out" / "l.zephomdl4").string(),
            &out, &err),
        0)
        << err;
    auto scene = Load(m_dir / "out" / "l.zephomdl4");
    // Lights keep the order of the nodes in the scene, point first and spot second.
    ASSERT_EQ(scene->Lights.size(), 2u) << out;
    const CLight& bulb = *scene->Lights[0];
    EXPECT_EQ(bulb.Name, "Bulb");
    // Type 0 is expected for the point light and 1 for the spot.
    EXPECT_EQ(bulb.Type, 0u);
    // The file's z = 3 is mirrored to −3.
    EXPECT_NEAR(bulb.Position[2], -3, 1e-5);
    // Colour times intensity, brought to a peak of 1.
    EXPECT_NEAR(bulb.Colour.x, 1, 1e-5);
    EXPECT_NEAR(bulb.Colour.y, 0.5, 1e-5);
    const CLight& spot = *scene->Lights[1];
    EXPECT_EQ(spot.Type, 1u);
    // The ".Dyna" name is expected to set the Dyna flag.
    EXPECT_TRUE(spot.Dyna);
    // glTF cone angles are half angles, so 0.2 and 0.5 double to 0.4 and 1.0.
    EXPECT_NEAR(spot.InnerCone, 0.4, 1e-5); // full angles
    EXPECT_NEAR(spot.OuterCone, 1.0, 1e-5);
    EXPECT_NEAR(spot.Position[1], 5, 1e-5);
    // The target lies 10 units along the turned direction (0, −1, 0). The mirror leaves y
    // unchanged.
    EXPECT_NEAR(spot.Target[1] - spot.Position[1], -10, 1e-3);
    EXPECT_NEAR(spot.Target[0] - spot.Position[0], 0, 1e-4);
    EXPECT_NEAR(spot.Target[2] - spot.Position[2], 0, 1e-4);
}

namespace
{
// The player's pose of a point by a bone at its first keys: p · BoneMatrix · (rotation of the key
// quaternion, rows as the animation uses them, with the position key as translation row).
Vec3 PoseByBone(const CBone& bone, const Vertex& v)
{
    // The point is multiplied as a row vector. b[12], b[13] and b[14] form the translation row.
    const Matrix& b = bone.BoneMatrix;
    const float p[3] = {v.x * b[0] + v.y * b[4] + v.z * b[8] + b[12],
                        v.x * b[1] + v.y * b[5] + v.z * b[9] + b[13],
                        v.x * b[2] + v.y * b[6] + v.z * b[10] + b[14]};
    // at(0) throws for a bone without keys, so such a bone fails the test instead of reading past
    // the end.
    const AnimKey& rk = bone.OwnBlock->Rotation.at(0);
    const AnimKey& pk = bone.OwnBlock->Position.at(0);
    const float x = rk.value[0], y = rk.value[1], z = rk.value[2], w = rk.value[3];
    // The standard rotation matrix of a unit quaternion. For the identity quaternion (0,0,0,1) it
    // is the identity.
    const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y},
                           {2 * x * y + 2 * w * z, 1 - 2 * (x * x + z * z), 2 * y * z - 2 * w * x},
                           {2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * (x * x + y * y)}};
    Vec3 out;
    // The bone-space point times the rotation, plus the first position key.
    out.x = p[0] * r[0][0] + p[1] * r[1][0] + p[2] * r[2][0] + pk.value[0];
    out.y = p[0] * r[0][1] + p[1] * r[1][1] + p[2] * r[2][1] + pk.value[1];
    out.z = p[0] * r[0][2] + p[1] * r[1][2] + p[2] * r[2][2] + pk.value[2];
    return out;
}
} // namespace

TEST_F(ModelTool, ConvertsAGltfSkinIntoBonesThatRestoreTheBindPose)
{
    std::vector<uint8_t> buffer;
    // All four vertices lie at z = 0.5, giving 12 floats or 48 bytes.
    Put<float>(buffer, {0, 0, 0.5f, 1, 0, 0.5f, 0, 2, 0.5f, 1, 2, 0.5f});   // positions, offset 0
    // JOINTS_0 as unsigned bytes: vertices 0 and 1 use joint 0 (Bone01), vertices 2 and 3 use
    // joint 1 (Bone02).
    Put<uint8_t>(buffer, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}); // joints, offset 48
    // Every vertex puts its full weight on its first joint, so each vertex belongs to exactly one
    // bone.
    Put<float>(buffer, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});   // weights, offset 64
    // Six indices take 12 bytes, ending at 140. Two 4×4 float matrices then take 128 bytes, for
    // 268 in total.
    Put<uint16_t>(buffer, {0, 1, 2, 2, 1, 3});                              // indices, offset 128
    // Inverse bind matrices (column-major): Bone01 is turned 90 degrees about z, Bone02 sits one unit
    // up its parent's y.
    Put<float>(buffer, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); // offset 140
    // The same rotation as Bone01, with the translation column (0, −1, 0) undoing the child's
    // offset of one unit up.
    Put<float>(buffer, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1});
    ASSERT_EQ(buffer.size(), 268u);
    Write("skin.gltf", R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0, 1]}],
  "nodes": [
    {"name": "Strip", "mesh": 0, "skin": 0},
    {"name": "Bone01", "rotation": [0, 0, 0.7071068, 0.7071068], "children": [2]},
    {"name": "Bone02", "translation": [0, 1, 0]}
  ],
  "skins": [{"joints": [1, 2], "inverseBindMatrices": 4}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 1, "WEIGHTS_0": 2}, "indices": 3}]}],
  "buffers": [{"byteLength": 268, "uri": "data:application/octet-stream;base64,)" +
                           Base64(buffer) + R"("}],
  "bufferViews": [
    {"buffer": 0, "byteOffset": 0, "byteLength": 48},
    {"buffer": 0, "byteOffset": 48, "byteLength": 16},
    {"buffer": 0, "byteOffset": 64, "byteLength": 64},
    {"buffer": 0, "byteOffset": 128, "byteLength": 12},
    {"buffer": 0, "byteOffset": 140, "byteLength": 128}
  ],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0.5], "max": [1, 2, 0.5]},
    {"bufferView": 1, "componentType": 5121, "count": 4, "type": "VEC4"},
    {"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC4"},
    {"bufferView": 3, "componentType": 5123, "count": 6, "type": "SCALAR"},
    {"bufferView": 4, "componentType": 5126, "count": 2, "type": "MAT4"}
  ]
})");
    std::string out, err;
    ASSERT_EQ(
        Run("convert " + (m_dir / "skin.gltf").string() + " " + (m_dir / "out" / "s.zephomdl4").string(),
            &out, &err),
        0)
        << err;
    auto scene = Load(m_dir / "out" / "s.zephomdl4");
    CMesh* strip = nullptr;
    for (const auto& m : scene->Meshes)
        if (!m->Bones.empty()) strip = m.get();
    ASSERT_NE(strip, nullptr) << out;
    ASSERT_EQ(strip->Bones.size(), 2u);
    const CBone* root = strip->FindBone("Bone01");
    const CBone* tip = strip->FindBone("Bone02");
    ASSERT_TRUE(root && tip);
    // The parent link comes from Bone01's "children": [2].
    EXPECT_EQ(tip->Parent, root);
    size_t weights = 0;
    // Posing every weighted vertex by its bone's matrix and first keys must give back the vertex
    // as stored. That is, the bind pose is restored.
    for (const CBone* bone : {root, tip})
        for (const Weight& w : bone->Weights)
        {
            ++weights;
            const Vertex& v = strip->Vertices.at(w.vertex);
            const Vec3 posed = PoseByBone(*bone, v);
            EXPECT_NEAR(posed.x, v.x, 1e-4) << bone->Name << " vertex " << w.vertex;
            EXPECT_NEAR(posed.y, v.y, 1e-4) << bone->Name << " vertex " << w.vertex;
            EXPECT_NEAR(posed.z, v.z, 1e-4) << bone->Name << " vertex " << w.vertex;
        }
    // One weight per vertex, four vertices in all.
    EXPECT_EQ(weights, 4u);
    // The file's z = 0.5 is mirrored.
    EXPECT_NEAR(strip->Vertices[0].z, -0.5f, 1e-6);

    // info shows the flags the player gives the mesh once loaded: drawn (0x80) and skinned (0x8000000).
    std::string info;
    ASSERT_EQ(Run("info " + (m_dir / "out" / "s.zephomdl4").string(), &info), 0);
    // Expected flags: drawn (0x80) and skinned (0x08000000), printed with eight hex digits.
    EXPECT_NE(info.find("[" + strip->Name + "] vertices 4, faces 2, flags 0x08000080"), std::string::npos)
        << info;
}

// What info tells of a scene an author sees nothing of: its bounds, and for each camera where they lie.
TEST_F(ModelTool, InfoShowsTheBoundsAndWhatEachCameraSees)
{
    CScene scene;
    scene.FrameCount = 1;
    SampleScenes::AddPlainMaterial(scene, "White", {});
    // Each vertex starts at the origin with a normal towards −z and a white colour. Only the
    // position is changed below.
    std::vector<Vertex> v(3, Vertex{0, 0, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0, 0});
    v[1].y = 2; // (1, 0, 0), (1, 2, 0), (3, 0, 0) about the pivot (1, 0, 0)
    v[2].x = 2;
    // The pivot (1, 0, 0) is added to the local vertices, giving the world bounds (1,0,0) to
    // (3,2,0).
    SampleScenes::AddMesh(scene, "Triangle", "White", {1, 0, 0}, std::move(v), {{0, 1, 2}});
    // Bounds centre (2,1,0): Front stands 10 before it looking straight at it. Away looks to −z,
    // Aside looks to −x, and Inside stands at the centre itself.
    SampleScenes::AddCamera(scene, "Front", {2, 1, -10, 0}, {2, 1, 0, 0});
    SampleScenes::AddCamera(scene, "Away", {2, 1, -10, 0}, {2, 1, -20, 0});
    SampleScenes::AddCamera(scene, "Aside", {2, 1, -10, 0}, {-8, 1, -10, 0});
    SampleScenes::AddCamera(scene, "Inside", {2, 1, 0, 0}, {2, 1, 10, 0});
    ASSERT_TRUE(CSceneChunkWriter().Save(scene, (m_dir / "view.zephomdl4").string()));
    std::string out, err;
    ASSERT_EQ(Run("info " + (m_dir / "view.zephomdl4").string(), &out, &err), 0) << err;
    EXPECT_NE(out.find("Bounds: (1, 0, 0) to (3, 2, 0), size (2, 2, 0)"), std::string::npos) << out;
    // Returns the line after the camera's "at" line, where the view summary is printed. A camera
    // that is not listed yields an empty string, which fails the search below.
    auto after = [&](const std::string& camera)
    {
        const size_t at = out.find("[" + camera + "] at");
        const size_t line = out.find('\n', at);
        return at == std::string::npos ? std::string()
                                       : out.substr(line + 1, out.find('\n', line + 1) - line - 1);
    };
    // The distance from (2,1,−10) to (2,1,0) is 10, and the view points straight at it.
    EXPECT_NE(after("Front").find("sees the scene's bounds 10 away, 0 degrees off its view direction"),
              std::string::npos)
        << out;
    // The view (0,0,−10) and the direction (0,0,10) to the bounds are opposite, which is 180
    // degrees.
    EXPECT_NE(after("Away").find("the scene's bounds are behind its view (180 degrees off"),
              std::string::npos)
        << out;
    // The view along −x is perpendicular to the direction +z to the bounds, which is 90 degrees.
    EXPECT_NE(after("Aside").find("the scene's bounds are beside its view (90 degrees off"),
              std::string::npos)
        << out;
    // The box has zero depth, but (2,1,0) lies within x 1..3, y 0..2, z 0..0.
    EXPECT_NE(after("Inside").find("it stands inside the scene's bounds"), std::string::npos) << out;
}
