/*
 * Builds the asteroid, glow and tunnel scenes entirely in code. The rocks and the tunnel are
 * vertex grids laid out ring by ring, with one repeated seam vertex per ring, and GridFaces
 * triangulates both. Boxes get four vertices per side so each side keeps a flat normal. Shading is
 * baked into opaque vertex colours by scaling a tint. Each mesh goes to SampleScenes::AddMesh with
 * the name of a material that the scene function adds beforehand.
 */
#include "scene/LayerScenes.h"

#include "scene/SampleScenes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace LayerScenes
{
namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// Both texture-coordinate pairs of the vertex receive the same u and v.
Vertex V(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v)
{
    return Vertex{x, y, z, nx, ny, nz, colour, u, v, u, v};
}

// Scales each 8-bit channel of tint by g clamped to [0, 1] and sets alpha to full, truncating
// rather than rounding; Grey(0.5, 0xFFE8D0) gives channels 0x7F, 0x74, 0x68, so 0xFF7F7468.
uint32_t Grey(float g, uint32_t tint = 0xFFFFFF)
{
    const float k = std::clamp(g, 0.0f, 1.0f);
    const auto c = [&](int shift) { return static_cast<uint32_t>(((tint >> shift) & 0xFF) * k) << shift; };
    return 0xFF000000u | c(16) | c(8) | c(0);
}

void AddMaterial(CScene& scene, const std::string& name, Vec3 diffuse, const std::string& map)
{
    auto m = std::make_unique<CMaterial>();
    m->Name = name;
    m->Diffuse = diffuse;
    // Ambient is always 30% of the diffuse colour for the materials made here.
    m->Ambient = {diffuse.x * 0.3f, diffuse.y * 0.3f, diffuse.z * 0.3f};
    m->Specular = {0.2f, 0.2f, 0.2f};
    // An empty map name adds no "Diffuse" entry, which is how MakeTunnel gets a material without
    // maps.
    if (!map.empty()) m->Maps = {{"Diffuse", map}};
    scene.AddMaterial(std::move(m));
}

// Faces of a rings x segments grid of vertices (segments + 1 a ring), wound so that (p1 - p0) x (p2 - p0)
// points away from the side that is seen (SampleScenes::AddMesh): inward on the rocks (rings going up,
// segments turning from +x to +z), outward in the tube (rings going along +z, segments turning from +x
// to +y).
std::vector<Face> GridFaces(int rings, int segments)
{
    // Quad (a, b, c, d) joins segments s and s+1 of ring r to the same pair on ring r+1; with
    // segments = 4, r = 0 and s = 0 it gives a=0, b=1, c=5, d=6 and faces (0,1,5), (1,6,5). The
    // result holds 2 x (rings - 1) x segments faces, and fewer than 2 rings give none.
    std::vector<Face> faces;
    for (int r = 0; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            const uint32_t a = static_cast<uint32_t>(r * (segments + 1) + s), b = a + 1;
            const uint32_t c = a + static_cast<uint32_t>(segments) + 1, d = c + 1;
            faces.push_back({a, b, c});
            faces.push_back({b, d, c});
        }
    return faces;
}

// The lumps of a rock: a few waves over the sphere's directions, different for every seed.
float Lump(float x, float y, float z, int seed)
{
    const float s = static_cast<float>(seed);
    return 0.18f * std::sin(3.1f * x + 1.7f * s) * std::cos(2.3f * y - s) +
           0.12f * std::sin(4.7f * z + 2.9f * y + s) + 0.07f * std::cos(7.3f * x - 5.1f * z + 0.5f * s);
}

void AddRock(CScene& scene, const std::string& name, int verticesPerRock, float size, int seed)
{
    // (rings) x (segments + 1) vertices with segments = 2 (rings - 1).
    const int rings = std::max(4, static_cast<int>(std::sqrt(verticesPerRock / 2.0)) + 1);
    // Example: 500 requested gives sqrt(250) = 15.8, so 16 rings, 30 segments and 16 x 31 = 496
    // vertices; the floor of 4 rings keeps a small request from collapsing.
    const int segments = 2 * (rings - 1);
    const float light[3] = {-0.5f, 0.7f, -0.5f}; // baked: the rocks are lit from the upper left
    std::vector<Vertex> v;
    for (int r = 0; r < rings; ++r)
    {
        // phi runs from -pi/2 on the first ring to +pi/2 on the last, so the rings stack from the
        // lower pole to the upper one.
        const float phi = kPi * static_cast<float>(r) / static_cast<float>(rings - 1) - kPi / 2;
        for (int s = 0; s <= segments; ++s)
        {
            // s % segments makes the last column repeat the first direction exactly, so the seam
            // closes on identical positions while u still reaches 2, wrapping the map twice
            // around.
            const float theta = 2 * kPi * static_cast<float>(s % segments) / static_cast<float>(segments);
            const float nx = std::cos(phi) * std::cos(theta), ny = std::sin(phi),
                        nz = std::cos(phi) * std::sin(theta);
            // The lumps change only the radius; the stored normal stays the plain sphere direction
            // (nx, ny, nz).
            const float radius = size * (1.0f + Lump(nx, ny, nz, seed));
            // A quarter of full brightness is the floor, rising to 1.0 where the normal faces the
            // light.
            const float lit = 0.25f + 0.75f * std::max(0.0f, nx * light[0] + ny * light[1] + nz * light[2]);
            // The height is stretched per seed: 0.9 for seed 1, 1.0 for seed 2, 1.1 for seed 3.
            v.push_back(V(radius * nx, radius * ny * (0.8f + 0.1f * seed), radius * nz, nx, ny, nz,
                          Grey(lit, 0xFFE8D0), static_cast<float>(s) / static_cast<float>(segments) * 2.0f,
                          static_cast<float>(r) / static_cast<float>(rings - 1)));
        }
    }
    // The vertices are already placed around the origin, so the mesh position passed is zero.
    SampleScenes::AddMesh(scene, name, "RockMat", {0, 0, 0}, std::move(v), GridFaces(rings, segments));
}

void AddBox(CScene& scene, const std::string& name, Vec3 centre, Vec3 half, uint32_t colour)
{
    std::vector<Vertex> v;
    std::vector<Face> f;
    // The sides run -z, +z, -x, +x, +y, -y. Each has its own four vertices, so both the normal and
    // the baked shade stay flat per side. The top is brightest (1.0) and the bottom darkest (0.4).
    const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    const float shade[6] = {0.8f, 0.55f, 0.65f, 0.9f, 1.0f, 0.4f};
    for (int side = 0; side < 6; ++side)
    {
        const float nx = n[side][0], ny = n[side][1], nz = n[side][2];
        float ax, ay, az, bx, by, bz;
        // (a, b) span the side's plane, and a corner is (n + c0*a + c1*b) scaled by half; for the
        // -z side the corner (-1, -1) lands at (-half.x, -half.y, -half.z).
        if (nx != 0)
            ax = 0, ay = 0, az = nx, bx = 0, by = 1, bz = 0;
        else if (ny != 0)
            ax = 1, ay = 0, az = 0, bx = 0, by = 0, bz = ny;
        else
            ax = -nz, ay = 0, az = 0, bx = 0, by = 1, bz = 0;
        const auto base = static_cast<uint32_t>(v.size());
        const float corner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        // u follows c0 from 0 to 1 and v is flipped from c1, so corner (-1, -1) maps to (0, 1).
        for (const auto& c : corner)
            v.push_back(V((nx + c[0] * ax + c[1] * bx) * half.x, (ny + c[0] * ay + c[1] * by) * half.y,
                          (nz + c[0] * az + c[1] * bz) * half.z, nx, ny, nz, Grey(shade[side], colour),
                          (c[0] + 1) / 2, (1 - c[1]) / 2));
        f.push_back({base, base + 2, base + 1}); // inward: seen from outside (SampleScenes::AddMesh)
        f.push_back({base, base + 3, base + 2});
    }
    // The box is built around the origin and placed by passing centre as the mesh position.
    SampleScenes::AddMesh(scene, name, "GlowMat", centre, std::move(v), std::move(f));
}
} // namespace

std::unique_ptr<CScene> MakeAsteroids(int verticesPerRock, float radius)
{
    auto scene = std::make_unique<CScene>();
    scene->FrameCount = 100;
    AddMaterial(*scene, "RockMat", {0.8f, 0.75f, 0.7f}, "rock.jpg");
    // Seeds 1, 2 and 3 give each rock its own lumps and height stretch.
    AddRock(*scene, "Rock01.UserModif", verticesPerRock, radius, 1);
    AddRock(*scene, "Rock02.UserModif", verticesPerRock, radius, 2);
    AddRock(*scene, "Rock03.UserModif", verticesPerRock, radius, 3);
    return scene;
}

std::unique_ptr<CScene> MakeGlowScene(bool withCamera)
{
    auto scene = std::make_unique<CScene>();
    scene->FrameCount = 200;
    AddMaterial(*scene, "GlowMat", {1, 1, 1}, "glowtex.jpg");
    const uint32_t colours[8] = {0xFF5030, 0xFFB020, 0xE0F040, 0x40E070,
                                 0x30C0F0, 0x4060FF, 0xA050F0, 0xF040B0};
    for (int i = 0; i < 8; ++i)
    {
        // The cubes sit on a circle of radius 6 and rise and fall twice per round; cube 2 (a =
        // pi/4) is at (4.24, 1.5, 4.24).
        const float a = 2 * kPi * static_cast<float>(i) / 8;
        AddBox(*scene, "Cube0" + std::to_string(i + 1),
               {6 * std::cos(a), 1.5f * std::sin(2 * a), 6 * std::sin(a)}, {1, 1, 1}, colours[i]);
    }
    // Half extents (0.8, 3.5, 0.8) make a 1.6 x 7 x 1.6 column at the centre.
    AddBox(*scene, "Crystal01", {0, 0, 0}, {0.8f, 3.5f, 0.8f}, 0xF0F0FF);
    if (!withCamera) return scene;

    auto camera = std::make_unique<CCamera>();
    auto target = std::make_unique<CCameraTarget>();
    camera->SetName("Camera01");
    // This static position equals the first key below, since a = -pi/2 gives (0, 6, -18).
    camera->Position = {0, 6, -18, 0};
    camera->FieldOfView = 0.9f;
    target->SetName("Camera01.Target");
    scene->AddCamera(std::move(camera), std::move(target));
    auto path = std::make_unique<CAnimBlock>();
    path->Name = "Camera01";
    // Nine keys 25 frames apart cover frames 0 to 200. Key 8 repeats key 0's position, closing the
    // loop, and the height swings by 2 twice per circle.
    for (uint32_t k = 0; k <= 8; ++k)
    {
        const float a = 2 * kPi * static_cast<float>(k) / 8 - kPi / 2;
        AnimKey key;
        key.frame = k * 25;
        key.value[0] = 18 * std::cos(a);
        key.value[1] = 6 + 2 * std::sin(2 * a);
        key.value[2] = 18 * std::sin(a);
        path->Position.push_back(key);
        AnimKey fov;
        fov.frame = k * 25;
        // The field-of-view track holds 0.9 on every key.
        fov.fieldOfView = 0.9f;
        path->FieldOfView.push_back(fov);
    }
    scene->AddAnimBlock(std::move(path));
    return scene;
}

std::unique_ptr<CScene> MakeTunnel(const std::string& textureFile)
{
    auto scene = std::make_unique<CScene>();
    scene->FrameCount = 100;
    AddMaterial(*scene, "TunnelMat", {1, 1, 1}, textureFile);
    // 41 rings sit 1.5 units apart along z, each of 25 vertices; the last vertex of a ring repeats
    // the first position at u = 2, so the map wraps twice around and six times along.
    const int segments = 24, rings = 41;
    const float radius = 2.5f, length = 60.0f;
    std::vector<Vertex> v;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s <= segments; ++s)
        {
            const float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
            const float c = std::cos(a), sn = std::sin(a);
            const float z = length * static_cast<float>(r) / static_cast<float>(rings - 1);
            // Normals point toward the axis, on the inside that is seen, and every vertex is plain
            // opaque white.
            v.push_back(V(radius * c, radius * sn, z, -c, -sn, 0, 0xFFFFFFFF,
                          2.0f * static_cast<float>(s) / static_cast<float>(segments),
                          6.0f * static_cast<float>(r) / static_cast<float>(rings - 1)));
        }
    // Rings go along +z; the tube is seen from inside.
    SampleScenes::AddMesh(*scene, "Cylinder01.UserModif", "TunnelMat", {0, 0, 0}, std::move(v),
                          GridFaces(rings, segments));
    return scene;
}
} // namespace LayerScenes
