// Golden frames of scene drawing on the headless GL device, from one room made with the model writer:
// textured walls and ground, an alpha-mapped pane, an additive glow, a floor-blended puddle, an
// environment-mapped block, a mirror ball, a morphing blob, a skinned strip, a halo lamp, a particle
// fountain and an animated camera. Each picture is named for what it shows.
#include "core/FrameClock.h"
#include "render/GLTestSupport.h"
#include "render/gl/GLDevice.h"
#include "resources/FileSystem.h"
#include "resources/ImageFixtures.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "scene/Scene.h"
#include "scene/SceneObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
// Size of every headless frame here; the blur test also walks these bounds and takes its 1%
// threshold from them.
constexpr int kWidth = 320, kHeight = 240;

// Right-handed cross product; AddPanel uses it to get a panel's second edge from its first edge
// and its facing.
Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A rectangle facing n: corners c ± a ± b with b = a × n scaled to `height`, texture repeated `tiles`
// times; front-facing for the device seen from the side n points to.
void AddPanel(std::vector<Vertex>& v, std::vector<Face>& f, Vec3 c, Vec3 a, Vec3 n, float height,
              float tiles = 1)
{
    // b lies across both a and n, and its length is replaced by height, so only a's own length
    // sets the width: the panel spans 2|a| by 2·height. For the back wall, a=(-20,0,0) and
    // n=(0,0,-1) give b=(0,-20,0), which is scaled to (0,-8,0), so the wall runs from x -20 to 20
    // and y 0 to 16 about its centre (0,8,20).
    Vec3 b = Cross(a, n);
    // A zero length, from an a parallel to n or a zero a, would divide by zero; every call in this
    // file passes an a perpendicular to n.
    const float length = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    b = {b.x / length * height, b.y / length * height, b.z / length * height};
    // Face indices are offsets past the vertices already in v, so several panels can share one
    // vertex list and one mesh, as the walls do.
    const uint32_t base = static_cast<uint32_t>(v.size());
    // The corner signs go round the rectangle in order, so the two triangles below split it along
    // the corner 0 to corner 2 diagonal.
    const float corner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (const auto& k : corner)
    {
        Vertex vertex{};
        vertex.x = c.x + k[0] * a.x + k[1] * b.x;
        vertex.y = c.y + k[0] * a.y + k[1] * b.y;
        vertex.z = c.z + k[0] * a.z + k[1] * b.z;
        vertex.nx = n.x;
        vertex.ny = n.y;
        vertex.nz = n.z;
        vertex.color = 0xFFFFFFFF;
        // u runs from 0 to tiles along a, and v runs from tiles to 0 along b; with tiles 4, a
        // 40-wide wall repeats its texture four times.
        vertex.u0 = (k[0] + 1) * 0.5f * tiles;
        vertex.v0 = (1 - k[1]) * 0.5f * tiles;
        v.push_back(vertex);
    }
    // Both triangles keep the same winding, which with b = a × n makes the front face the one on
    // n's side, as the comment above says.
    f.push_back({base, base + 2, base + 1});
    f.push_back({base, base + 3, base + 2});
}

void AddBox(std::vector<Vertex>& v, std::vector<Face>& f, float half)
{
    // Six faces: for each axis, a panel at +half and one at -half along it, edged by the next
    // axis. Because b = a × n flips with n, each face's winding follows its own normal.
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        for (float sign : {1.0f, -1.0f})
        {
            const Vec3 n = {axes[i].x * sign, axes[i].y * sign, axes[i].z * sign};
            const Vec3 a = axes[(i + 1) % 3];
            AddPanel(v, f, {n.x * half, n.y * half, n.z * half}, {a.x * half, a.y * half, a.z * half}, n,
                     half);
        }
}

// A UV sphere about the origin whose normals are unit directions, so each position is its normal
// times radius.
void AddSphere(std::vector<Vertex>& v, std::vector<Face>& f, float radius)
{
    const int rings = 12, segments = 20;
    // The loops run one past each count: the seam column s=20 repeats s=0 with u=1, and each pole
    // ring repeats one point, giving 13×21 = 273 vertices.
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s)
        {
            const float a = 3.14159265f * float(r) / rings, b = 6.2831853f * float(s) / segments;
            Vertex vertex{};
            vertex.nx = std::sin(a) * std::cos(b);
            vertex.ny = std::cos(a);
            vertex.nz = std::sin(a) * std::sin(b);
            vertex.x = radius * vertex.nx;
            vertex.y = radius * vertex.ny;
            vertex.z = radius * vertex.nz;
            vertex.color = 0xFFFFFFFF;
            vertex.u0 = float(s) / segments;
            vertex.v0 = float(r) / rings;
            v.push_back(vertex);
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            // a is a vertex on ring r and b the one under it on ring r+1, 21 places later, so each
            // of the 12×20 cells gives two triangles, 480 in all.
            const uint32_t a = uint32_t(r * (segments + 1) + s), b = a + segments + 1;
            f.push_back({a, b, a + 1});
            f.push_back({a + 1, b, b + 1});
        }
}

void AddMaterial(CScene& scene, const std::string& name, Vec3 diffuse, std::vector<MapPair> maps)
{
    auto material = std::make_unique<CMaterial>();
    material->Name = name;
    material->Diffuse = diffuse;
    // Every material gets the same 0.3 ambient; only the diffuse colour and the maps differ.
    material->Ambient = {0.3f, 0.3f, 0.3f};
    material->Maps = std::move(maps);
    scene.AddMaterial(std::move(material));
}

CLight& AddLight(CScene& scene, const std::string& name, Vec3 at)
{
    auto light = std::make_unique<CLight>();
    light->SetName(name);
    light->Position = {at.x, at.y, at.z, 0};
    light->Colour = {1, 1, 1};
    // The light is returned as the scene holds it, so a caller can go on setting it, as the halo
    // lamp's strength is set.
    return *scene.AddLight(std::move(light));
}

AnimKey Key(uint32_t frame, float x, float y, float z)
{
    AnimKey k;
    k.frame = frame;
    k.value[0] = x;
    k.value[1] = y;
    k.value[2] = z;
    return k;
}

// The room, 100 frames: the camera walks from the left to the right of the room looking at its middle.
CScene& BuildRoom(CScene& room)
{
    // The 100 frames match the camera's last key, which is at frame 100.
    room.FrameCount = 100;
    AddMaterial(room, "Brick", {1, 1, 1}, {{"Diffuse", "brick.png"}});
    AddMaterial(room, "Tiles", {1, 1, 1}, {{"Diffuse", "tiles.png"}});
    AddMaterial(room, "Pane", {1, 1, 1}, {{"Diffuse", "pane.png"}, {"Opacity", "panealpha.png"}});
    AddMaterial(room, "Glow", {1, 1, 1}, {{"Diffuse", "glow.png"}});
    AddMaterial(room, "Chrome", {1, 1, 1}, {{"Diffuse", "tiles.png"}, {"Reflection", "sky.png"}});
    AddMaterial(room, "Ball", {1, 1, 1}, {{"Diffuse", "glow.png"}});

    std::vector<Vertex> v;
    std::vector<Face> f;
    // The back wall and the two side walls are each 40 wide and 16 tall and face into the room;
    // all three share one Brick mesh.
    AddPanel(v, f, {0, 8, 20}, {-20, 0, 0}, {0, 0, -1}, 8, 4);
    AddPanel(v, f, {-20, 8, 0}, {0, 0, -20}, {1, 0, 0}, 8, 4);
    AddPanel(v, f, {20, 8, 0}, {0, 0, 20}, {-1, 0, 0}, 8, 4);
    SampleScenes::AddMesh(room, "Walls", "Brick", {0, 0, 0}, v, f);
    v.clear(), f.clear();
    // The ground is one 40 by 40 panel at y 0 whose texture is repeated 6 times.
    AddPanel(v, f, {0, 0, 0}, {20, 0, 0}, {0, 1, 0}, 20, 6);
    SampleScenes::AddMesh(room, "Ground", "Tiles", {0, 0, 0}, v, f);
    v.clear(), f.clear();
    AddPanel(v, f, {0, 0, 0}, {5, 0, 0}, {0, 1, 0}, 4);
    // The puddle is lifted 0.05 above the ground at y 0, so the two don't draw at the same depth.
    SampleScenes::AddMesh(room, "Puddle.Floor", "Glow", {-8, 0.05f, -6}, v, f);
    v.clear(), f.clear();
    // These meshes are named for the effects in the file's opening list; AddPanel builds each one
    // about the origin, and the position argument places it.
    AddPanel(v, f, {0, 0, 0}, {4, 0, 0}, {0, 0, -1}, 4);
    SampleScenes::AddMesh(room, "Window.AlphaMap", "Pane", {-9, 6, 4}, v, f);
    v.clear(), f.clear();
    AddPanel(v, f, {0, 0, 0}, {3, 0, 0}, {0, 0, -1}, 3);
    SampleScenes::AddMesh(room, "Spark.Alpha", "Glow", {9, 9, 6}, v, f);
    v.clear(), f.clear();
    AddBox(v, f, 2.5f);
    SampleScenes::AddMesh(room, "Block.EnvMap", "Chrome", {9, 2.5f, 4}, v, f);
    v.clear(), f.clear();
    AddSphere(v, f, 3);
    // The ball's centre is the camera target (0,4,8), so it stays in the middle of every frame.
    SampleScenes::AddMesh(room, "Orb.Mirror", "Ball", {0, 4, 8}, v, f);
    SampleScenes::AddMorphPair(room);
    SampleScenes::AddSkinnedStrip(room);

    auto camera = std::make_unique<CCamera>();
    auto target = std::make_unique<CCameraTarget>();
    camera->SetName("Camera01");
    camera->Position = {-10, 8, -30, 0};
    camera->FieldOfView = 0.9f;
    target->SetName("Camera01.Target");
    target->Position = {0, 4, 8, 0};
    room.AddCamera(std::move(camera), std::move(target));
    auto block = std::make_unique<CAnimBlock>();
    block->Name = "Camera01";
    // The keys put x at -12, -6, 0, 6 and 12 at frames 0, 25, 50, 75 and 100, keeping y 8 and z
    // -30; so frame 10 is near the left and frame 70 right of centre.
    for (uint32_t k = 0; k <= 4; ++k)
        block->Position.push_back(Key(k * 25, -12.0f + 6.0f * float(k), 8, -30));
    room.AddAnimBlock(std::move(block));

    AddLight(room, "Sun.Dyna", {0, 15, -15});
    // The quoted sprite name sits inside the light's name; the halo lamp also gets a strength
    // through its user properties.
    AddLight(room, "Lamp.Halo.m\"halo.png\"", {12, 12, 14}).SetUserProperties("Strength = 40");
    // The source and the destination share the "Jet" prefix; the halo test renames the source to
    // plain "Jet" to remove the fountain.
    AddLight(room, "Jet.ParticleGenSrc.c40.m\"spark.png\"", {-12, 1, 12});
    AddLight(room, "Jet.ParticleGenDest", {-12, 5, 12});
    return room;
}

// A checkerboard of cell-by-cell squares: odd cell parity picks a, so the top-left cell is b. With
// size 32 and cell 8 it is 4 by 4 squares.
std::vector<uint32_t> Pattern(int size, uint32_t a, uint32_t b, int cell)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels[static_cast<size_t>(y * size + x)] = ((x / cell + y / cell) % 2) ? a : b;
    return pixels;
}

std::vector<uint32_t> Radial(int size, uint32_t rgb)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float dx = (x + 0.5f) / size - 0.5f, dy = (y + 0.5f) / size - 0.5f;
            // k is 1 at the centre and falls linearly to 0 half the image width away, so the
            // corners are black; a pixel a quarter of the width out gets k 0.5, which turns 0xFF
            // into 0x7F.
            const float k = std::max(0.0f, 1.0f - 2.0f * std::sqrt(dx * dx + dy * dy));
            // Each 8-bit channel is scaled on its own and shifted back into place; the top byte
            // stays zero.
            auto channel = [&](int shift) { return uint32_t(float((rgb >> shift) & 0xFF) * k) << shift; };
            pixels[static_cast<size_t>(y * size + x)] = channel(16) | channel(8) | channel(0);
        }
    return pixels;
}

// Each test runs in its own temporary folder of generated textures, with a fixed clock and random
// seed, so its frames can be compared with stored goldens.
class SceneGolden : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = std::filesystem::current_path();
        // The process id in the folder name keeps test processes that run at the same time apart;
        // removing the folder first drops files left by an earlier run that failed.
        m_root = std::filesystem::temp_directory_path() / ("zepho-scenegolden-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        // Put writes relative names, so the textures land in this folder.
        std::filesystem::current_path(m_root);
        CFileSystem::Reset();
        CFileSystem::AddDefaultSearchFolders();
        CFileSystem::AddSearchFolder(std::string(ZEPHO_TEST_SOURCE_DIR) + "/../show/"); // "font1.png"
        Put("brick.png", fixtures::WriteRgbPng(32, 32, Pattern(32, 0xA04030, 0x702018, 8)));
        Put("tiles.png", fixtures::WriteRgbPng(32, 32, Pattern(32, 0xD0D0C0, 0x303040, 16)));
        Put("pane.png", fixtures::WriteRgbPng(16, 16, Pattern(16, 0x40A0FF, 0x80FFFF, 4)));
        Put("panealpha.png", fixtures::WriteRgbPng(16, 16, Pattern(16, 0xFFFFFF, 0x404040, 8)));
        Put("glow.png", fixtures::WriteRgbPng(32, 32, Radial(32, 0xFFC040)));
        Put("sky.png", fixtures::WriteRgbPng(32, 32, Pattern(32, 0x2040FF, 0xFFFFFF, 16)));
        Put("halo.png", fixtures::WriteRgbPng(32, 32, Radial(32, 0xFFFFA0)));
        Put("spark.png", fixtures::WriteRgbPng(16, 16, Radial(16, 0x60FF60)));
        // A fixed seed and a fixed 30-step clock, so anything drawn from rand or from the clock
        // repeats from run to run.
        std::srand(11);
        FrameClock::SetFixedStep(true, 30.0f);
        FrameClock::SetFrameNumber(0);
        device = OpenHeadlessDevice(kWidth, kHeight);
        ASSERT_TRUE(device);
    }
    void TearDown() override
    {
        // The scene was built on device.get(), so it is released before the device.
        scene.reset();
        device.reset();
        FrameClock::SetFixedStep(false, 0.0f);
        CFileSystem::Reset();
        // The old working folder is restored before the temporary one is removed, so the process
        // never sits in a deleted folder.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_root);
    }
    static void Put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void LoadRoom(void (*change)(CScene&) = nullptr)
    {
        CScene source;
        BuildRoom(source);
        // The change runs on the source before it is written, so it goes through the same write
        // and load as the room itself.
        if (change) change(source);
        scene = std::make_unique<CScene>(device.get());
        scene->LoadFromMemory(CSceneChunkWriter().Write(source), "room.zephomdl4");
        // Textures are prepared once after loading and before any draw.
        scene->PrepareTextures();
        scene->SetCurrentCameraByName("camera01");
    }
    // One frame as the scene player draws it: clear, planes, the scene, the restore.
    RgbImage Draw(float frame, uint32_t clockStep)
    {
        // The clock step is set apart from the animation frame, so a test can hold the frame still
        // while clock-driven effects advance, as the halo and particle tests do.
        FrameClock::SetFrameNumber(clockStep);
        device->SetClearColorBuffer(true);
        device->SetClearColor(0.05f, 0.05f, 0.1f, 1);
        device->Clear(3);
        device->BeginScene();
        device->SetNearPlane(1);
        device->SetFarPlane(1000);
        device->SetDepthTest(true);
        device->SetDepthWrite(true);
        scene->DrawFrame(frame);
        scene->RestoreForLayersAbove();
        device->EndScene();
        return ReadBackBuffer(*device);
    }
    void ExpectGolden(const RgbImage& frame, const std::string& name)
    {
        EXPECT_EQ(CompareWithGolden(frame, "scene/" + name, 6), "");
    }

    std::unique_ptr<CGLDevice> device;
    std::unique_ptr<CScene> scene;
    std::filesystem::path m_previous, m_root;
};

} // namespace

TEST_F(SceneGolden, RoomEveryFlagMirrorAndEnvMap)
{
    LoadRoom();
    const RgbImage start = Draw(10, 10);
    ExpectGolden(start, "room_frame10");
    const RgbImage later = Draw(70, 70);
    ExpectGolden(later, "room_frame70_camera_moved");
    // BuildRoom adds seven meshes of its own, plus those of the morph pair and the skinned strip.
    EXPECT_GE(scene->DrawnMeshCount, 8);
    EXPECT_LT(scene->DrawnMeshCount, static_cast<int>(scene->Meshes.size())); // never the morph destination
}

TEST_F(SceneGolden, MotionBlurOfThreeImages)
{
    LoadRoom();
    // Mode 1 turns on the blur this test is named for; mode 0 below draws the same frame sharp to
    // compare against.
    scene->SetRenderMode(1);
    scene->SetBlurImageCount(3);
    scene->SetBlurTimeOffset(6);
    const RgbImage blurred = Draw(60, 60);
    ExpectGolden(blurred, "room_motion_blur3");
    scene->SetRenderMode(0);
    const RgbImage sharp = Draw(60, 60);
    // The blurred picture differs from the sharp one along the edges the camera moved across.
    int differing = 0;
    // Only the red channel is compared, and a pixel counts when it differs by more than 24.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            differing += std::abs(blurred.At(x, y)[0] - sharp.At(x, y)[0]) > 24;
    // More than 1% of the frame must differ: 768 of the 76,800 pixels.
    EXPECT_GT(differing, kWidth * kHeight / 100);
}

TEST_F(SceneGolden, FogOverTheRoom)
{
    LoadRoom();
    device->SetFogColor(0.5f, 0.5f, 0.6f);
    // Linear fog that starts at 30 and is full at 120; both the fog switch and the end distance
    // are checked again after the draw.
    device->SetFogParameters(0, 30, 120, 1); // linear
    device->SetFog(true);
    const RgbImage fogged = Draw(10, 10);
    ExpectGolden(fogged, "room_fog");
    EXPECT_TRUE(device->IsFogOn()); // the halo pass leaves it as it found it
    EXPECT_EQ(device->GetFogParameters().end, 120.0f);
}

TEST_F(SceneGolden, MeshCounterText)
{
    LoadRoom();
    // Both switches go into the one golden; the counter's text relies on the show folder that
    // SetUp put on the search path.
    scene->ShowMeshCount = true;
    scene->ShowBoxes = true;
    const RgbImage frame = Draw(10, 10);
    ExpectGolden(frame, "room_boxes_and_mesh_counter");
}

// The lamp hangs behind the right wall's corner: a panel moved in front of it hides it. Visible, the halo
// fades in at 9 a second (about a third of the way each frame at 30 frames a second); hidden, it fades
// out the same way, one frame late for the occlusion answer.
TEST_F(SceneGolden, HaloFadesInAndOutBehindAWall)
{
    // The shutter is added to the source before it is written: a 6 by 6 panel at (10,11.6,10),
    // facing -z toward the camera.
    LoadRoom(
        [](CScene& room)
        {
            std::vector<Vertex> v;
            std::vector<Face> f;
            AddPanel(v, f, {0, 0, 0}, {3, 0, 0}, {0, 0, -1}, 3);
            SampleScenes::AddMesh(room, "Shutter", "Tiles", {10, 11.6f, 10}, v, f);
            // No fountain in front of the lamp.
            for (const auto& light : room.Lights)
                if (light->ParticleSource) light->SetName("Jet");
        });
    CMesh* shutter = scene->FindMesh("Shutter");
    ASSERT_NE(shutter, nullptr);
    std::vector<float> levels;
    RgbImage last;
    auto frame = [&](uint32_t step, bool hidden)
    {
        // The shutter stands between the camera and the lamp; hidden, it is not drawn.
        shutter->Flags = hidden ? (shutter->Flags & ~MeshFlag::Hide) : (shutter->Flags | MeshFlag::Hide);
        last = Draw(10, step);
        // HaloLights[0] is the room's only halo lamp; its intensity is read after each drawn
        // frame.
        levels.push_back(scene->HaloLights[0]->Intensity);
    };
    // Five steps with the lamp visible and then six with the shutter drawn give the 11 levels
    // expected below.
    for (uint32_t s = 100; s <= 104; ++s)
        frame(s, false);
    const RgbImage shown = last;
    for (uint32_t s = 105; s <= 110; ++s)
        frame(s, true);
    const RgbImage hidden = last;
    ExpectGolden(shown, "halo_faded_in");
    ExpectGolden(hidden, "halo_faded_out_behind_wall");
    // In: 0 then up by 0.3 a frame to 1; out: the answer comes a frame late and the fade starts from the
    // change, then down by 0.3 a frame to 0.
    const std::vector<float> expected = {0, 0.3f, 0.6f, 0.9f, 1, 1, 1, 0.7f, 0.4f, 0.1f, 0};
    // An ASSERT, so a wrong count stops the test before levels is indexed.
    ASSERT_EQ(levels.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(levels[i], expected[i], 1e-4f) << i;
}

TEST_F(SceneGolden, ParticleFountain)
{
    LoadRoom();
    // Most particles start old and are far off already; those young enough are near the source.
    const RgbImage early = Draw(10, 3);
    const RgbImage later = Draw(10, 9);
    ExpectGolden(early, "particles_at_0_1s");
    ExpectGolden(later, "particles_at_0_3s");
}
