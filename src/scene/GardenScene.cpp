/*
 * Builds the garden sample scene out of the shared SampleScenes helpers. The ground, gravel ring
 * and fire quads are built as raw vertex and face lists; the other props are shaded boxes and
 * drums. The cart, its chimney and the smoke point share one circular path keyed every ten frames,
 * and the circling camera gets its own position keys.
 */
#include "scene/GardenScene.h"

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
constexpr float kTrackRadius = 120.0f;
constexpr uint32_t kFrames = 480;
// Equal to kFrames, so the cart completes exactly one lap in the scene.
constexpr uint32_t kLapFrames = 480;

// Flat inside the garden, gentle hills beyond it.
float GroundHeight(float x, float z)
{
    const float r = std::sqrt(x * x + z * z);
    // Zero out to radius 190, rising linearly to full height at 270; at r = 230 the factor is 0.5,
    // giving half of the 18 +/- 10 hills.
    const float out = std::clamp((r - 190.0f) / 80.0f, 0.0f, 1.0f);
    return out * (18.0f + 10.0f * std::sin(x * 0.02f) * std::cos(z * 0.025f));
}

void AddGround(CScene& scene)
{
    constexpr uint32_t n = 33;
    auto lawn = [](const Vertex& p)
    {
        // A dark lawn, a touch lighter where the hills catch the light.
        const float shade = 0.55f + 0.1f * std::sin(p.x * 0.05f + p.z * 0.031f);
        return Shade(0.16f, 0.34f, 0.14f, Lambert(p.nx, p.ny, p.nz) * shade);
    };
    AddMesh(scene, "Ground", "GardenMat", {0, 0, 0}, HeightField(n, 400.0f, 1.0f, GroundHeight, lawn),
            GridFaces(n));
}

// The cart's ring of gravel, just above the lawn.
void AddTrack(CScene& scene)
{
    constexpr int segments = 72;
    std::vector<Vertex> v;
    std::vector<Face> f;
    // s runs to segments inclusive, giving 73 pairs (146 vertices); the last pair repeats the
    // first angle so the ring closes.
    for (int s = 0; s <= segments; ++s)
    {
        const float a = static_cast<float>(s) * 2 * kPi / segments;
        // Alternating segments get slightly different shades so the gravel shows bands.
        const uint32_t colour = Shade(0.55f, 0.47f, 0.36f, s % 2 ? 0.8f : 0.72f);
        for (const float r : {kTrackRadius - 9, kTrackRadius + 9})
            v.push_back(Vertex{r * std::cos(a), 0, r * std::sin(a), 0, 1, 0, colour, 0, 0, 0, 0});
    }
    for (uint32_t s = 0; s < segments; ++s)
    {
        // Vertex 2s is the inner edge and 2s+1 the outer at step s; for s = 0 the faces are (0, 1,
        // 2) and (1, 3, 2).
        const uint32_t a = 2 * s;
        f.push_back({a, a + 1, a + 2}); // seen from above (SampleScenes::AddMesh)
        f.push_back({a + 1, a + 3, a + 2});
    }
    AddMesh(scene, "Track", "GardenMat", {0, 0.6f, 0}, std::move(v), std::move(f));
}

// The cart and its chimney go round the track once; "SmokeOut" rides at the chimney's mouth.
void AddCart(CScene& scene)
{
    // The props start at angle 0 on the track (x = radius, z = 0), where the frame 0 key puts
    // them.
    AddShadedDrum(scene, "Engine", "GardenMat", {kTrackRadius, 12, 0}, 14, 10, 16, {0.62f, 0.16f, 0.1f});
    AddShadedDrum(scene, "Chimney", "GardenMat", {kTrackRadius, 30, 0}, 3.5f, 8, 10, {0.2f, 0.2f, 0.22f});
    AddShadedBox(scene, "SmokeOut.Hide", "GardenMat", {kTrackRadius, 39, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 0});
    for (const auto& [name, y] :
         {std::pair{"Engine", 12.0f}, std::pair{"Chimney", 30.0f}, std::pair{"SmokeOut.Hide", 39.0f}})
    {
        CAnimBlock& block = AddBlock(scene, name);
        // 49 keys, frames 0 to 480; at frame 240 the angle is pi, and the last key returns to the
        // start.
        for (uint32_t k = 0; k <= kFrames / 10; ++k)
        {
            const float a = static_cast<float>(k * 10) * 2 * kPi / kLapFrames;
            block.Position.push_back(
                PositionKey(k * 10, kTrackRadius * std::cos(a), y, kTrackRadius * std::sin(a)));
        }
    }
}

// Two crossed upright quads with the procedural flame, drawn additively over the fire pit.
void AddFire(CScene& scene, Vec3 at)
{
    std::vector<Vertex> v;
    std::vector<Face> f;
    const float w = 15, h = 44;
    for (const auto& [dx, dz] : {std::pair{1.0f, 0.0f}, std::pair{0.0f, 1.0f}})
    {
        const uint32_t base = static_cast<uint32_t>(v.size());
        // The normal is the quad's span turned a quarter turn about y: the quad along x faces +z,
        // the one along z faces -x.
        const float nx = -dz, nz = dx;
        // Texture coordinates are inset to 0.02..0.98.
        v.push_back(Vertex{-w * dx, 0, -w * dz, nx, 0, nz, 0xFFFFFFFFu, 0.02f, 0.98f, 0, 0});
        v.push_back(Vertex{-w * dx, h, -w * dz, nx, 0, nz, 0xFFFFFFFFu, 0.02f, 0.02f, 0, 0});
        v.push_back(Vertex{w * dx, h, w * dz, nx, 0, nz, 0xFFFFFFFFu, 0.98f, 0.02f, 0, 0});
        v.push_back(Vertex{w * dx, 0, w * dz, nx, 0, nz, 0xFFFFFFFFu, 0.98f, 0.98f, 0, 0});
        f.push_back({base, base + 1, base + 2});
        f.push_back({base, base + 2, base + 3});
    }
    AddMesh(scene, "Fire.Alpha.NoCull", "FlameMat", at, std::move(v), std::move(f));
}

void AddTree(CScene& scene, int index, float x, float z, float height)
{
    // Only single-digit indices give the names Tree01..Tree04.
    const std::string n = "Tree0" + std::to_string(index);
    AddShadedDrum(scene, n, "GardenMat", {x, height / 2, z}, 3.5f, height / 2, 8, {0.35f, 0.24f, 0.14f});
    AddShadedDrum(scene, n + "Crown", "GardenMat", {x, height + 12, z}, 18, 16, 10, {0.1f, 0.3f, 0.16f});
}
} // namespace

std::unique_ptr<CScene> MakeGarden()
{
    auto scene = std::make_unique<CScene>();
    scene->FrameCount = kFrames;
    AddPlainMaterial(*scene, "GardenMat", {});
    AddPlainMaterial(*scene, "FlameMat", {{"flame.fx=Fire", "flame.jpg"}});
    AddGround(*scene);
    AddTrack(*scene);
    AddCart(*scene);

    AddShadedBox(*scene, "LampPost", "GardenMat", {-62, 40, 74}, {2, 40, 2}, {0.25f, 0.25f, 0.28f});
    AddShadedBox(*scene, "Lamp", "GardenMat", {-62, 86, 74}, {6, 6, 6}, {1.0f, 0.9f, 0.55f});
    AddShadedBox(*scene, "Stem", "GardenMat", {0, 16, 0}, {1.5f, 16, 1.5f}, {0.2f, 0.6f, 0.2f});
    AddShadedDrum(*scene, "Bud", "GardenMat", {0, 38, 0}, 7, 6, 12, {0.9f, 0.3f, 0.6f});
    AddShadedDrum(*scene, "FirePit", "GardenMat", {70, 3, -150}, 16, 3, 14, {0.45f, 0.43f, 0.4f});
    // Placed 2 units above the pit's centre.
    AddFire(*scene, {70, 5, -150});
    AddShadedBox(*scene, "Hut", "GardenMat", {-170, 22, -60}, {30, 22, 24}, {0.5f, 0.36f, 0.22f});
    AddShadedBox(*scene, "Roof", "GardenMat", {-170, 48, -60}, {35, 4, 29}, {0.3f, 0.12f, 0.1f});
    AddTree(*scene, 1, 160, 150, 50);
    AddTree(*scene, 2, -140, 160, 60);
    AddTree(*scene, 3, 200, -90, 44);
    AddTree(*scene, 4, -60, -200, 56);

    // Half a turn round the garden, high enough to see the cart cross behind the flower.
    AddCamera(*scene, "Garden", {0, 120, -260, 0}, {0, 30, 0, 0});
    CAnimBlock& orbit = AddBlock(*scene, "Garden");
    // Nine keys every 60 frames, angles -pi/2 to pi/2: k = 0 gives (0, 120, -260), the camera's
    // start, and k = 4 gives (260, 120, 0) at frame 240.
    for (uint32_t k = 0; k <= 8; ++k)
    {
        const float a = static_cast<float>(k) * kPi / 8 - kPi / 2;
        orbit.Position.push_back(PositionKey(k * kFrames / 8, 260 * std::cos(a), 120, 260 * std::sin(a)));
    }
    // No block is added for this camera, so it stays still.
    AddCamera(*scene, "Flower", {0, 70, -175, 0}, {0, 42, 0, 0});
    return scene;
}
} // namespace SampleScenes
