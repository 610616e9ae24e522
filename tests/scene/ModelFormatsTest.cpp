// zepho-model on models as other programs write them: the same small scene written here in each format
// the tool reads (two quads coloured by their materials' base colours, no texture, no light, a camera of
// a known angle), converted, then played on a headless device. The picture must show the quads in their
// own colours, as large as the file's camera angle makes them, turned by the camera's roll.
#include "render/GLTestSupport.h"
#include "scene/GltfFixture.h"
#include "scene/ModelWriter.h"
#include "scene/Scene.h"
#include "support/NeedsDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace gltftest;
namespace fs = std::filesystem;

namespace
{
constexpr float kPi = 3.14159265f;
constexpr int kWidth = 160, kHeight = 120;
constexpr float kDistance = 10.0f; // from the camera to the quads

// Left quad x in [-2, 0], right quad x in [0, 2], both y in [-1, 1] at z = 0 (right-handed, y up),
// seen from a camera at z = 10 looking down -z. With roll, the camera is turned a quarter about its
// view direction (counter-clockwise as seen from behind it), so the left quad shows above the right one.
struct FormatCase
{
    const char* name;
    // Writes the file(s) into the folder and returns the file to convert.
    std::function<std::string(const fs::path&, bool roll)> write;
    float verticalAngle; // radians; 0 when the format has no camera
    bool hasRoll;        // the format states a camera roll
};

// ---- glTF ----
std::string WriteGltf(const fs::path& dir, bool roll)
{
    std::vector<uint8_t> b;
    Put<float>(b, {-2, -1, 0, 0, -1, 0, 0, 1, 0, -2, 1, 0}); // 0: left quad, 48 bytes
    Put<float>(b, {0, -1, 0, 2, -1, 0, 2, 1, 0, 0, 1, 0});   // 48: right quad, 48
    Put<uint16_t>(b, {0, 1, 2, 0, 2, 3});                    // 96: indices, 12
    const std::string rotation = roll ? R"(, "rotation": [0, 0, 0.7071068, 0.7071068])" : "";
    const std::string gltf = R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0, 1, 2]}],
  "nodes": [
    {"name": "Left", "mesh": 0},
    {"name": "Right", "mesh": 1},
    {"name": "Cam", "camera": 0, "translation": [0, 0, 10])" +
                             rotation + R"(}
  ],
  "cameras": [{"type": "perspective", "perspective": {"yfov": 0.8, "aspectRatio": 1.5, "znear": 0.1, "zfar": 100}}],
  "materials": [
    {"name": "Red", "pbrMetallicRoughness": {"baseColorFactor": [1, 0, 0, 1]}},
    {"name": "Green", "pbrMetallicRoughness": {"baseColorFactor": [0, 1, 0, 1]}}
  ],
  "meshes": [
    {"name": "LeftMesh", "primitives": [{"attributes": {"POSITION": 0}, "indices": 2, "material": 0}]},
    {"name": "RightMesh", "primitives": [{"attributes": {"POSITION": 1}, "indices": 2, "material": 1}]}
  ],
  "buffers": [{"byteLength": 108, "uri": "data:application/octet-stream;base64,)" +
                             Base64(b) + R"("}],
  "bufferViews": [
    {"buffer": 0, "byteOffset": 0, "byteLength": 48},
    {"buffer": 0, "byteOffset": 48, "byteLength": 48},
    {"buffer": 0, "byteOffset": 96, "byteLength": 12}
  ],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [-2, -1, 0], "max": [0, 1, 0]},
    {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, -1, 0], "max": [2, 1, 0]},
    {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}
  ]
})";
    std::ofstream(dir / "quads.gltf") << gltf;
    return "quads.gltf";
}

// ---- Collada: the 37.8-degree vertical angle with a 1.5 aspect ratio ----
std::string ColladaQuad(const std::string& id, float x0)
{
    char positions[160];
    std::snprintf(positions, sizeof positions, "%g -1 0 %g -1 0 %g 1 0 %g 1 0", x0, x0 + 2, x0 + 2, x0);
    return "<geometry id=\"" + id + "\" name=\"" + id + "\"><mesh><source id=\"" + id +
           "-p\"><float_array id=\"" + id + "-a\" count=\"12\">" + positions +
           "</float_array><technique_common><accessor source=\"#" + id +
           "-a\" count=\"4\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" "
           "type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
           "<vertices id=\"" +
           id + "-v\"><input semantic=\"POSITION\" source=\"#" + id +
           "-p\"/></vertices><triangles material=\"m\" count=\"2\"><input semantic=\"VERTEX\" source=\"#" +
           id + "-v\" offset=\"0\"/><p>0 1 2 0 2 3</p></triangles></mesh></geometry>\n";
}

std::string ColladaEffect(const std::string& id, const char* colour)
{
    return "<effect id=\"" + id +
           "-fx\"><profile_COMMON><technique sid=\"common\"><lambert><diffuse><color>" + colour +
           "</color></diffuse></lambert></technique></profile_COMMON></effect>\n";
}

std::string ColladaNode(const std::string& name, const std::string& geometry, const std::string& material)
{
    return "<node id=\"" + name + "\" name=\"" + name + "\"><instance_geometry url=\"#" + geometry +
           "\"><bind_material><technique_common><instance_material symbol=\"m\" target=\"#" + material +
           "\"/></technique_common></bind_material></instance_geometry></node>\n";
}

std::string WriteCollada(const fs::path& dir, bool roll)
{
    const std::string dae =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
        "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n"
        "<library_cameras><camera id=\"cam\" name=\"cam\"><optics><technique_common><perspective>"
        "<yfov sid=\"yfov\">37.8</yfov><aspect_ratio>1.5</aspect_ratio><znear>0.1</znear><zfar>100</zfar>"
        "</perspective></technique_common></optics></camera></library_cameras>\n"
        "<library_effects>" +
        ColladaEffect("red", "1 0 0 1") + ColladaEffect("green", "0 1 0 1") +
        "</library_effects>\n<library_materials>"
        "<material id=\"red\" name=\"Red\"><instance_effect url=\"#red-fx\"/></material>"
        "<material id=\"green\" name=\"Green\"><instance_effect url=\"#green-fx\"/></material>"
        "</library_materials>\n<library_geometries>" +
        ColladaQuad("left", -2) + ColladaQuad("right", 0) +
        "</library_geometries>\n<library_visual_scenes><visual_scene id=\"scene\">\n" +
        ColladaNode("Left", "left", "red") + ColladaNode("Right", "right", "green") +
        "<node id=\"Cam\" name=\"Cam\"><translate>0 0 10</translate>" +
        (roll ? "<rotate>0 0 1 90</rotate>" : "") +
        "<instance_camera url=\"#cam\"/></node>\n"
        "</visual_scene></library_visual_scenes>\n"
        "<scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n";
    std::ofstream(dir / "quads.dae") << dae;
    return "quads.dae";
}

// ---- OBJ: no camera; the right quad's colour is its material's (cyan) times its vertices' (yellow) ----
std::string WriteObj(const fs::path& dir, bool)
{
    std::ofstream(dir / "quads.obj") << "mtllib quads.mtl\n"
                                        "o Left\n"
                                        "v -2 -1 0 1 1 1\nv 0 -1 0 1 1 1\nv 0 1 0 1 1 1\nv -2 1 0 1 1 1\n"
                                        "usemtl Red\nf 1 2 3 4\n"
                                        "o Right\n"
                                        "v 0 -1 0 1 1 0\nv 2 -1 0 1 1 0\nv 2 1 0 1 1 0\nv 0 1 0 1 1 0\n"
                                        "usemtl Cyan\nf 5 6 7 8\n";
    std::ofstream(dir / "quads.mtl") << "newmtl Red\nKd 1 0 0\nnewmtl Cyan\nKd 0 1 1\n";
    return "quads.obj";
}

// ---- 3DS: z up (the camera stands at y = -10 and looks along +y), a 35 mm lens; the bank angle turns
// the camera about its view direction by the right hand, so -90 degrees is a counter-clockwise quarter ----
std::string Chunk(uint16_t id, const std::string& body)
{
    std::string out(6, '\0');
    const uint32_t length = static_cast<uint32_t>(6 + body.size());
    std::memcpy(&out[0], &id, 2);
    std::memcpy(&out[2], &length, 4);
    return out + body;
}

template <typename T> std::string Bytes(std::initializer_list<T> values)
{
    std::string out;
    for (T v : values)
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

std::string Material3ds(const std::string& name, uint8_t r, uint8_t g, uint8_t b)
{
    return Chunk(0xAFFF,
                 Chunk(0xA000, name + '\0') + Chunk(0xA020, Chunk(0x0011, Bytes<uint8_t>({r, g, b}))));
}

std::string Quad3ds(const std::string& name, float x0, const std::string& material)
{
    // Seen from -y with z up, (x0, 0, -1) (x0+2, 0, -1) (x0+2, 0, 1) runs counter-clockwise.
    const std::string vertices =
        Bytes<uint16_t>({4}) + Bytes<float>({x0, 0, -1, x0 + 2, 0, -1, x0 + 2, 0, 1, x0, 0, 1});
    const std::string faces = Bytes<uint16_t>({2, 0, 1, 2, 0, 0, 2, 3, 0}) +
                              Chunk(0x4130, material + '\0' + Bytes<uint16_t>({2, 0, 1}));
    return Chunk(0x4000, name + '\0' + Chunk(0x4100, Chunk(0x4110, vertices) + Chunk(0x4120, faces)));
}

std::string Write3ds(const fs::path& dir, bool roll)
{
    const std::string camera = Chunk(
        0x4000, std::string("Cam") + '\0' +
                    Chunk(0x4700, Bytes<float>({0, -kDistance, 0, 0, 0, 0, roll ? -90.0f : 0.0f, 35.0f})));
    const std::string editor = Material3ds("Red", 255, 0, 0) + Material3ds("Green", 0, 255, 0) +
                               Quad3ds("Left", -2, "Red") + Quad3ds("Right", 0, "Green") + camera;
    const std::string file = Chunk(0x4D4D, Chunk(0x0002, Bytes<uint32_t>({3})) + Chunk(0x3D3D, editor));
    std::ofstream(dir / "quads.3ds", std::ios::binary) << file;
    return "quads.3ds";
}

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

const FormatCase kFormats[] = {
    {"glTF", WriteGltf, 0.8f, true},
    {"Collada", WriteCollada, 37.8f * kPi / 180.0f, true},
    {"OBJ", WriteObj, 0.0f, false},
    // 3ds Max's film is 36 mm wide; a 4:3 picture is 27 mm high.
    {"3DS", Write3ds, 2.0f * std::atan(13.5f / 35.0f), true},
};

// Runs zepho-model; returns its exit status, standard output and error in out / err.
int RunTool(const fs::path& dir, const std::string& args, std::string* out, std::string* err)
{
    const fs::path o = dir / "stdout.txt", e = dir / "stderr.txt";
    const std::string command =
        std::string(ZEPHO_BINARY_DIR) + "/zepho-model " + args + " > " + o.string() + " 2> " + e.string();
    const int status = std::system(command.c_str());
    if (out) *out = Slurp(o);
    if (err) *err = Slurp(e);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The running test's name, fit for a file name.
std::string TestName()
{
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/') c = '-';
    return name;
}

// A fresh folder per test, named after it.
fs::path TestFolder(const std::string& prefix)
{
    const fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(::getpid()) + "-" + TestName());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

class ModelFormats : public ::testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        m_dir = TestFolder("zepho-formats-");
        m_name = TestName();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    int Run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr)
    {
        return RunTool(m_dir, args, out, err);
    }

    // Converts the file and plays frame 0 headless. A scene without a camera is seen from where the
    // file's camera would be, at a 0.8 angle.
    // inspect sees the loaded scene while its device is open.
    RgbImage Play(const std::string& input, const std::string& options,
                  const std::function<void(const CScene&)>& inspect = nullptr)
    {
        std::vector<RgbImage> frames = PlayFrames(input, options, {0.0f}, inspect);
        return frames.empty() ? RgbImage{} : frames[0];
    }

    // The pictures of the given frames, drawn one after the other (none without a headless device).
    std::vector<RgbImage> PlayFrames(const std::string& input, const std::string& options,
                                     const std::vector<float>& frames,
                                     const std::function<void(const CScene&)>& inspect = nullptr)
    {
        std::string out, err;
        const fs::path converted = m_dir / "out.zephomdl4";
        EXPECT_EQ(
            Run("convert " + options + " " + (m_dir / input).string() + " " + converted.string(), &out, &err),
            0)
            << out << err;
        const std::string bytes = Slurp(converted);
        std::vector<RgbImage> pictures;
        // Each frame on a fresh device and scene: the first picture of a device starts from black.
        for (float frame : frames)
        {
            auto device = OpenHeadlessDevice(kWidth, kHeight);
            if (!device) return {};
            auto scene = std::make_unique<CScene>(device.get());
            scene->LoadFromMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()), converted.string());
            device->BeginScene();
            device->SetClearColorBuffer(true);
            device->SetClearColor(0, 0, 0, 1);
            device->Clear(3);
            device->SetNearPlane(1);
            device->SetFarPlane(100);
            device->SetDepthTest(true);
            device->SetDepthWrite(true);
            device->SetCameraPosition(0, 0, -kDistance, 0);
            device->SetCameraTarget(0, 0, 0, 0);
            device->SetFieldOfView(0.8f);
            device->SetCameraRoll(0);
            device->ApplyCamera();
            scene->DrawFrame(frame);
            device->EndScene();
            pictures.push_back(ReadBackBuffer(*device));
            // Kept for a look: <build>/golden-actual/model-<test>[-<frame>].png.
            const fs::path seen = fs::path(ZEPHO_BINARY_DIR) / "golden-actual";
            fs::create_directories(seen);
            char suffix[32] = "";
            if (frames.size() > 1) std::snprintf(suffix, sizeof suffix, "-%d", int(frame));
            WritePng((seen / ("model-" + m_name + suffix + ".png")).string(), pictures.back());
            if (inspect && pictures.size() == frames.size()) inspect(*scene);
        }
        return pictures;
    }

    fs::path m_dir;
    std::string m_name;
};

bool IsRed(const uint8_t* p)
{
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
}
bool IsGreen(const uint8_t* p)
{
    return p[0] < 60 && p[1] > 200 && p[2] < 60;
}
std::string Pixel(const RgbImage& f, int x, int y)
{
    const uint8_t* p = f.At(x, y);
    char text[64];
    std::snprintf(text, sizeof text, "(%d, %d, %d) at %d, %d", p[0], p[1], p[2], x, y);
    return text;
}

// The row and column on screen of a point at height y and side x on the quads' plane, with the player's
// projection: x and y scale by cot(angle / 2) / (distance + 1), x also by the picture's height / width.
float ScreenRow(float y, float angle)
{
    const float ndc = y / std::tan(angle / 2) / (kDistance + 1);
    return (1 - ndc) / 2 * kHeight;
}
float ScreenColumn(float x, float angle)
{
    const float ndc = x / std::tan(angle / 2) * (float(kHeight) / kWidth) / (kDistance + 1);
    return (1 + ndc) / 2 * kWidth;
}
} // namespace

TEST_P(ModelFormats, PlaysInItsMaterialColoursAtItsCamerasAngle)
{
    const FormatCase& c = GetParam();
    const std::string input = c.write(m_dir, false);
    const RgbImage frame = Play(input, "");
    ZEPHO_NEEDS(!frame.pixels.empty(), "no headless device");
    const float angle = c.verticalAngle > 0 ? c.verticalAngle : 0.8f;
    const int left = int(ScreenColumn(-1, angle)), right = int(ScreenColumn(1, angle));
    EXPECT_TRUE(IsRed(frame.At(left, kHeight / 2))) << c.name << ": " << Pixel(frame, left, kHeight / 2);
    EXPECT_TRUE(IsGreen(frame.At(right, kHeight / 2))) << c.name << ": " << Pixel(frame, right, kHeight / 2);
    // The top edge of the quads, down the left quad's middle column: where the file's angle puts it.
    int top = -1;
    for (int y = 0; y < kHeight && top < 0; ++y)
        if (frame.At(left, y)[0] > 128) top = y;
    EXPECT_NEAR(top, ScreenRow(1, angle), 1.5) << c.name << ": the angle on screen is not the file's";
}

TEST_P(ModelFormats, TurnsThePictureByTheCamerasRoll)
{
    const FormatCase& c = GetParam();
    if (!c.hasRoll) GTEST_SKIP() << c.name << " has no camera";
    const std::string input = c.write(m_dir, true);
    const RgbImage frame = Play(input, "");
    ZEPHO_NEEDS(!frame.pixels.empty(), "no headless device");
    // A quarter turn: the quads' x runs up the screen, the left (red) quad above the right one.
    const int above = int(ScreenRow(1, c.verticalAngle)), below = int(ScreenRow(-1, c.verticalAngle));
    EXPECT_TRUE(IsRed(frame.At(kWidth / 2, above))) << c.name << ": " << Pixel(frame, kWidth / 2, above);
    EXPECT_TRUE(IsGreen(frame.At(kWidth / 2, below))) << c.name << ": " << Pixel(frame, kWidth / 2, below);
}

// A glTF quad with a morph target that lifts its top edge by one unit, and two animations: "Grow"
// (one second: the target's weight from 0 to 1) and "Slide" (one second: the node from x = 0 to 3).
std::string WriteMorphGltf(const fs::path& dir)
{
    std::vector<uint8_t> b;
    Put<float>(b, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}); // 0: quad, 48
    Put<float>(b, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0});     // 48: the target's offsets, 48
    Put<uint16_t>(b, {0, 1, 2, 0, 2, 3});                    // 96: indices, 12
    Put<float>(b, {0, 1});                                   // 108: times, 8
    Put<float>(b, {0, 1});                                   // 116: weights, 8
    Put<float>(b, {0, 0, 0, 3, 0, 0});                       // 124: translations, 24
    std::ofstream(dir / "morph.gltf") << R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0]}],
  "nodes": [{"name": "Face", "mesh": 0}],
  "meshes": [{"name": "FaceMesh", "weights": [0],
              "primitives": [{"attributes": {"POSITION": 0}, "indices": 2, "targets": [{"POSITION": 1}]}]}],
  "buffers": [{"byteLength": 148, "uri": "data:application/octet-stream;base64,)" +
                                             Base64(b) + R"("}],
  "bufferViews": [
    {"buffer": 0, "byteOffset": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 48},
    {"buffer": 0, "byteOffset": 96, "byteLength": 12}, {"buffer": 0, "byteOffset": 108, "byteLength": 8},
    {"buffer": 0, "byteOffset": 116, "byteLength": 8}, {"buffer": 0, "byteOffset": 124, "byteLength": 24}
  ],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [-1, -1, 0], "max": [1, 1, 0]},
    {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [0, 1, 0]},
    {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"},
    {"bufferView": 3, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
    {"bufferView": 4, "componentType": 5126, "count": 2, "type": "SCALAR"},
    {"bufferView": 5, "componentType": 5126, "count": 2, "type": "VEC3"}
  ],
  "animations": [
    {"name": "Grow", "channels": [{"sampler": 0, "target": {"node": 0, "path": "weights"}}],
     "samplers": [{"input": 3, "output": 4, "interpolation": "LINEAR"}]},
    {"name": "Slide", "channels": [{"sampler": 0, "target": {"node": 0, "path": "translation"}}],
     "samplers": [{"input": 3, "output": 5, "interpolation": "LINEAR"}]}
  ]
})";
    return "morph.gltf";
}

using ModelAnimation = ModelFormats;

// Both animations play, one after the other ("Grow" frames 0..30, "Slide" 31..61); the morph target is a
// chain of shapes the player blends between.
TEST_F(ModelAnimation, PlaysMorphTargetsAndEveryAnimationInItsRange)
{
    const std::string input = WriteMorphGltf(m_dir);
    std::string chain;
    const std::vector<RgbImage> frames = PlayFrames(input, "", {15.0f, 46.0f},
                                                    [&](const CScene& scene)
                                                    {
                                                        EXPECT_EQ(scene.FrameCount, 62u);
                                                        for (const auto& m : scene.Meshes)
                                                            chain += m->Name + " ";
                                                    });
    ZEPHO_NEEDS(!frames.empty(), "no headless device");
    EXPECT_NE(chain.find("Morph1_Face.MorphSrc.f0 "), std::string::npos) << chain;
    EXPECT_NE(chain.find("Morph1_Face.MorphDest.f30.c0 "), std::string::npos) << chain;
    auto topAt = [](const RgbImage& f, int column)
    {
        for (int y = 0; y < kHeight; ++y)
            if (f.At(column, y)[0] > 128) return y;
        return -1;
    };
    auto leftAt = [](const RgbImage& f, int row)
    {
        for (int x = 0; x < kWidth; ++x)
            if (f.At(x, row)[0] > 128) return x;
        return -1;
    };
    // Frame 15 of "Grow": the chain's first segment runs from frame 0 to 29, so the top edge has risen by
    // 15 / 29 of a unit.
    EXPECT_NEAR(topAt(frames[0], kWidth / 2), ScreenRow(1.0f + 15.0f / 29.0f, 0.8f), 1.5);
    EXPECT_NEAR(leftAt(frames[0], kHeight / 2), ScreenColumn(-1, 0.8f), 1.5);
    // Frame 46 is half-way through "Slide": the quad in its first shape, moved 1.5 units along x.
    EXPECT_NEAR(topAt(frames[1], int(ScreenColumn(1.5f, 0.8f))), ScreenRow(1, 0.8f), 1.5);
    EXPECT_NEAR(leftAt(frames[1], kHeight / 2), ScreenColumn(0.5f, 0.8f), 1.5);

    std::string info;
    ASSERT_EQ(Run("info " + (m_dir / "out.zephomdl4").string(), &info), 0);
    EXPECT_NE(info.find("Animations:\n  [Grow] frames 0..30\n  [Slide] frames 31..61\n"), std::string::npos)
        << info;
}

// --light: the model is lit by an added key light (none of the files has a light) and keeps its colours.
TEST_P(ModelFormats, KeepsItsColoursUnderTheAddedKeyLight)
{
    const FormatCase& c = GetParam();
    const std::string input = c.write(m_dir, false);
    bool lit = false;
    const RgbImage frame = Play(input, "--light",
                                [&](const CScene& scene)
                                {
                                    ASSERT_EQ(scene.DynamicLights.size(), 1u) << c.name;
                                    const CLight& light = *scene.DynamicLights[0];
                                    EXPECT_EQ(light.Name, "KeyLight.dyna");
                                    // Above the quads, on their camera's side (the player's -z), aimed
                                    // at their middle.
                                    EXPECT_GT(light.Position[1], 1.0f) << c.name;
                                    EXPECT_LT(light.Position[2], 0.0f) << c.name;
                                    EXPECT_NEAR(light.Target[1], 0.0f, 1e-4) << c.name;
                                    lit = true;
                                });
    ZEPHO_NEEDS(!frame.pixels.empty(), "no headless device");
    EXPECT_TRUE(lit);
    const float angle = c.verticalAngle > 0 ? c.verticalAngle : 0.8f;
    const int left = int(ScreenColumn(-1, angle)), right = int(ScreenColumn(1, angle));
    EXPECT_TRUE(IsRed(frame.At(left, kHeight / 2))) << c.name << ": " << Pixel(frame, left, kHeight / 2);
    // Lit, the player adds the material's own colour to the lit vertex colours: the OBJ's cyan material
    // shows through its yellow vertices' green.
    const uint8_t* p = frame.At(right, kHeight / 2);
    if (std::string(c.name) == "OBJ")
        EXPECT_TRUE(p[0] < 60 && p[1] > 200) << c.name << ": " << Pixel(frame, right, kHeight / 2);
    else
        EXPECT_TRUE(IsGreen(p)) << c.name << ": " << Pixel(frame, right, kHeight / 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, ModelFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

namespace
{
// Files damaged the ways real collections hold them. Each is refused with one line that names it and
// says why, a failure status, and nothing left where the output would go.
struct BrokenCase
{
    const char* name;
    const char* file;
    std::function<std::string()> bytes;
    const char* reason; // a part of the message after the file name
};

std::string GoodGltf()
{
    const fs::path dir = TestFolder("zepho-good-");
    WriteGltf(dir, false);
    std::string text = Slurp(dir / "quads.gltf");
    fs::remove_all(dir);
    return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.name;
}

const BrokenCase kBroken[] = {
    {"Empty", "empty.obj", [] { return std::string(); }, "the file is empty"},
    {"TruncatedGltf", "cut.gltf", [] { return GoodGltf().substr(0, 300); }, ""},
    {"Truncated3ds", "cut.3ds",
     []
     {
         const fs::path dir = TestFolder("zepho-good-");
         Write3ds(dir, false);
         const std::string bytes = Slurp(dir / "quads.3ds");
         fs::remove_all(dir);
         return bytes.substr(0, bytes.size() / 2);
     },
     ""},
    // The count line of the collection's OutOfMemory.off: 353535235358 vertices in 309 bytes.
    {"HugeOffCount", "huge.off",
     []
     {
         std::string text = "OFF\n353535235358 6 0\n";
         for (int i = 0; i < 8; ++i)
             text += "-0.500000 -0.500000 0.500000\n";
         return text + "4 0 1 3 2\n4 2 3 5 4\n";
     },
     "declares 353535235358 vertices and 6 faces, more than its"},
    {"HugePlyCount", "huge.ply",
     []
     {
         return std::string("ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\n"
                            "property float x\nproperty float y\nproperty float z\nend_header\n") +
                std::string(24, '\0');
     },
     "declares 4000000000 vertex elements"},
    {"HugeStlCount", "huge.stl",
     []
     {
         std::string bytes(84, '\0');
         const uint32_t count = 0x7FFFFFFF;
         std::memcpy(&bytes[80], &count, 4);
         return bytes + std::string(50, '\0');
     },
     "declares 2147483647 triangles"},
    {"MissingBuffer", "missing.gltf",
     []
     {
         const std::string text = GoodGltf();
         const size_t start = text.find("data:application");
         return text.substr(0, start) + "quads.bin" + text.substr(text.find('"', start));
     },
     ""},
    {"RecursiveNodes", "loop.gltf",
     [] { return Replace(GoodGltf(), R"("mesh": 0})", R"("mesh": 0, "children": [0]})"); }, ""},
};

class BrokenModels : public ::testing::TestWithParam<BrokenCase>
{
protected:
    void SetUp() override { m_dir = TestFolder("zepho-broken-"); }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};
} // namespace

TEST_P(BrokenModels, AreRefusedWithAMessageAndNoOutput)
{
    const BrokenCase& c = GetParam();
    const fs::path input = m_dir / c.file;
    std::ofstream(input, std::ios::binary) << c.bytes();
    fs::create_directories(m_dir / "out");
    std::string out, err;
    const int status = RunTool(
        m_dir, "convert " + input.string() + " " + (m_dir / "out" / "x.zephomdl4").string(), &out, &err);
    EXPECT_EQ(status, 1) << c.name << ": " << out << err;
    const std::string head = "zepho-model: Unable to convert [" + input.string() + "]: ";
    EXPECT_NE(err.find(head), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
    EXPECT_TRUE(fs::is_empty(m_dir / "out")) << c.name << ": the conversion left a file behind";
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenModels, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });
