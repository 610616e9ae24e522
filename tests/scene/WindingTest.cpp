// Which side of a triangle the scene shows, and the scenes made in code wound for it: a mesh seen from
// the wrong side shows its inside (far faces in front, mirrored textures).
#include "modifiers/EclosionScene.h"
#include "modifiers/GlowRayScene.h"
#include "modifiers/ParticleScene.h"
#include "render/GLTestSupport.h"
#include "scene/GardenScene.h"
#include "scene/LandscapeScene.h"
#include "scene/LayerScenes.h"
#include "scene/MeshWinding.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "scene/SceneShapes.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>

namespace
{
// The pixels a one-triangle scene draws, seen by a camera on -z looking at the origin.
int LitPixels(Face face)
{
    auto device = OpenHeadlessDevice(64, 48);
    if (!device) return -1;
    CScene source;
    source.FrameCount = 10;
    SampleScenes::AddPlainMaterial(source, "White", {});
    std::vector<Vertex> v(3, Vertex{0, 0, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0, 0});
    v[1].y = 1; // (0, 0, 0), (0, 1, 0), (1, 0, 0)
    v[2].x = 1;
    SampleScenes::AddMesh(source, "Triangle", "White", {0, 0, 0}, std::move(v), {face});
    SampleScenes::AddCamera(source, "Camera", {0, 0, -6, 0}, {0, 0, 0, 0});
    CScene scene(device.get());
    scene.LoadFromMemory(CSceneChunkWriter().Write(source), "triangle.zephomdl4");
    device->SetClearColorBuffer(true);
    device->SetClearColor(0, 0, 0, 1);
    device->Clear(3);
    device->BeginScene();
    device->SetNearPlane(1);
    device->SetFarPlane(100);
    device->SetDepthTest(true);
    device->SetDepthWrite(true);
    scene.DrawFrame(0);
    device->EndScene();
    const RgbImage frame = ReadBackBuffer(*device);
    int lit = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            lit += frame.At(x, y)[0] > 128 ? 1 : 0;
    return lit;
}
} // namespace

TEST(SceneCulling, ATriangleIsSeenFromTheSideItsCrossProductPointsAwayFrom)
{
    // (p1 - p0) x (p2 - p0) of {0, 1, 2} points at the camera (-z); {0, 2, 1} points away from it.
    const int towards = LitPixels({0, 1, 2}), away = LitPixels({0, 2, 1});
    ASSERT_GE(towards, 0) << "no headless device";
    EXPECT_EQ(towards, 0);
    EXPECT_GT(away, 20);
}

namespace
{
// Every triangle must be wound to be seen from the side it is meant to be seen from (CountBackwardFaces).
// Double-sided meshes (".NoCull") are left out. The rocks' normals are their sphere's directions, which the
// slopes of their lumps tilt away from (up to one face in sixteen on the finer rocks), so one face in ten may
// disagree; a mesh wound the wrong way disagrees almost everywhere.
void ExpectSeenSideWinding(const CScene& scene, const std::string& sceneName)
{
    for (const auto& mesh : scene.Meshes)
    {
        if (mesh->Name.find(".NoCull") != std::string::npos) continue;
        const SWindingCount count = CountBackwardFaces(*mesh);
        EXPECT_LE(count.backwards, count.faces / 10)
            << sceneName << ": " << mesh->Name << " (" << count.faces << " faces)";
    }
}
} // namespace

TEST(SceneWinding, ScenesMadeInCodeShowTheirSeenSide)
{
    const std::vector<std::pair<std::string, std::function<std::unique_ptr<CScene>()>>> scenes = {
        {"samples", [] { return SampleScenes::MakeEverything(); }},
        {"asteroids", [] { return LayerScenes::MakeAsteroids(200, 10); }},
        {"glow", [] { return LayerScenes::MakeGlowScene(); }},
        {"tunnel", [] { return LayerScenes::MakeTunnel(); }},
        {"landscape", [] { return SampleScenes::MakeLandscape(true); }},
        {"garden", [] { return SampleScenes::MakeGarden(); }},
        {"glowray", [] { return glowray::MakeScene(); }},
        {"eclosion", [] { return eclosion::MakeScene(); }},
        {"particles", [] { return particlescene::MakeScene(); }},
    };
    for (const auto& [sceneName, make] : scenes)
        ExpectSeenSideWinding(*make(), sceneName);
}

// The built-in show's model files as shipped, read back: they come from the same code through the show's
// generator, and a file left over from before a fix would show its inside in the show.
TEST(SceneWinding, TheShowsModelFilesShowTheirSeenSide)
{
    int files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(ZEPHO_TEST_SOURCE_DIR) / ".." / "show"))
    {
        if (entry.path().extension() != ".zephomdl4") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        CScene scene;
        scene.LoadFromMemory(bytes, entry.path().filename().string());
        ExpectSeenSideWinding(scene, entry.path().filename().string());
        ++files;
    }
    EXPECT_GE(files, 8);
}
