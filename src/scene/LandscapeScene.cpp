#include "scene/LandscapeScene.h"

#include "scene/SampleScenes.h"
#include "scene/SceneShapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace SampleScenes
{
namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// The hills: a bowl around the lake at the centre, with ripples of hills further out.
float GroundHeight(float x, float z)
{
    const float r = std::sqrt(x * x + z * z);
    const float bowl = std::clamp((r - 14.0f) * 0.35f, -2.0f, 6.0f);
    return bowl +
           2.5f * std::sin(x * 0.15f) * std::cos(z * 0.12f) * std::clamp((r - 16.0f) / 10.0f, 0.0f, 1.0f);
}

void AddGround(CScene& scene)
{
    constexpr uint32_t n = 33;
    auto land = [](const Vertex& p)
    {
        const float light = Lambert(p.nx, p.ny, p.nz);
        // Sand at the shore, grass on the slopes, rock and snow at the top.
        uint32_t colour = Shade(0.35f, 0.6f, 0.25f, light);
        if (p.y < 0.3f) colour = Shade(0.75f, 0.68f, 0.45f, light);
        if (p.y > 4.5f) colour = Shade(0.55f, 0.5f, 0.45f, light);
        if (p.y > 6.5f) colour = Shade(0.95f, 0.95f, 1.0f, light);
        return colour;
    };
    AddMesh(scene, "Ground", "GroundMat", {0, 0, 0}, HeightField(n, 60.0f, 0.5f, GroundHeight, land),
            GridFaces(n));
}

void AddWater(CScene& scene)
{
    // Corners 0 and 1 span a row along +x, corners 0 and 2 a column along +z, so that the water grid's
    // triangles face the cameras above; the plane's normal (corner 0 x corner 1) is then -y.
    const uint32_t c = 0xFF4080C0u;
    std::vector<Vertex> v = {
        Vertex{-18, 0, -18, 0, 1, 0, c, 0, 0, 0, 0}, Vertex{18, 0, -18, 0, 1, 0, c, 1, 0, 0, 0},
        Vertex{-18, 0, 18, 0, 1, 0, c, 0, 1, 0, 0}, Vertex{18, 0, 18, 0, 1, 0, c, 1, 1, 0, 0}};
    AddMesh(scene, "Water.UserModif.Normals", "WaterMat", {0, 0.2f, 0}, std::move(v), {{0, 1, 2}, {2, 1, 3}});
}

// A box of half sizes (w, h, d) resting on the ground at (x, z).
void AddBox(CScene& scene, const std::string& name, float x, float z, Vec3 half, Vec3 rgb)
{
    AddShadedBox(scene, name, "RockMat", {x, GroundHeight(x, z) + half.y - 0.5f, z}, half, rgb);
}
} // namespace

std::unique_ptr<CScene> MakeLandscape(bool textured)
{
    auto scene = std::make_unique<CScene>();
    scene->FrameCount = 300;
    AddPlainMaterial(*scene, "GroundMat",
                     textured ? std::vector<MapPair>{{"Diffuse", "land.jpg"}} : std::vector<MapPair>{});
    AddPlainMaterial(*scene, "WaterMat",
                     textured ? std::vector<MapPair>{{"Diffuse", "water.jpg"}} : std::vector<MapPair>{});
    AddPlainMaterial(*scene, "RockMat", {});
    AddGround(*scene);
    AddWater(*scene);
    AddBox(*scene, "Rock01", 22, 6, {2, 4, 2}, {0.8f, 0.3f, 0.2f});
    AddBox(*scene, "Rock02", -20, 12, {1.5f, 6, 1.5f}, {0.85f, 0.75f, 0.3f});
    AddBox(*scene, "Rock03", 8, -24, {3, 2.5f, 2}, {0.4f, 0.4f, 0.8f});
    AddBox(*scene, "Rock04", -12, -22, {1, 8, 1}, {0.9f, 0.9f, 0.9f});
    AddBox(*scene, "FogBall", 0, 0, {1, 1, 1}, {1.0f, 0.5f, 0.1f});

    // The ball flies over the lake into the shore camera (frame 150) and back.
    CAnimBlock& ball = AddBlock(*scene, "FogBall");
    ball.Position = {PositionKey(0, 0, 6, 30),    PositionKey(50, 0, 6, 10),   PositionKey(100, 0, 7, -15),
                     PositionKey(150, 0, 9, -34), PositionKey(200, 0, 7, -15), PositionKey(250, 0, 6, 10),
                     PositionKey(300, 0, 6, 30)};

    AddCamera(*scene, "Overview", {0, 30, -55, 0}, {0, 0, 0, 0});
    CAnimBlock& orbit = AddBlock(*scene, "Overview");
    for (uint32_t k = 0; k <= 6; ++k)
    {
        const float a = static_cast<float>(k) * kPi / 6 - kPi / 2;
        orbit.Position.push_back(PositionKey(k * 50, 55 * std::cos(a), 28, 55 * std::sin(a)));
    }
    AddCamera(*scene, "Shore", {0, 9, -34, 0}, {0, 0, 0, 0});
    return scene;
}
} // namespace SampleScenes
