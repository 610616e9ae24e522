/*
 * Builds the test scene in code. V makes a vertex with a unit normal and one UV pair used for both
 * texture sets, and Sphere and Box append those vertices and their faces to shared vectors.
 * MakeScene passes each mesh to SampleScenes::AddMesh with a material and a position, after adding
 * a camera with its target and four materials, two of which carry a diffuse map. An animation
 * block moves the engine mesh across the view, and the caller owns the returned scene.
 */
#pragma once
// The scene the rays, glow, flip-book, wave and 3D sound modifiers are tried on: a sun that shines rays,
// a textured lamp, a screen, an antenna and an engine moving across the view, seen by a still camera.
#include "scene/SampleScenes.h"
#include "scene/Scene.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace glowray
{
// The normal is the position divided by its length, so it points away from the pivot: (3, 4, 0)
// gives (0.6, 0.8, 0). At the pivot itself the length is 0, and the normal becomes (0, 0, 0)
// rather than a division by zero.
inline Vertex V(float x, float y, float z, uint32_t colour, float u = 0.0f, float v = 0.0f)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    const float n = length > 0.0f ? 1.0f / length : 0.0f;
    return Vertex{x, y, z, x * n, y * n, z * n, colour, u, v, u, v};
}

// A sphere of `rings` bands and `segments` slices around its pivot.
inline void Sphere(float radius, int rings, int segments, uint32_t colour, std::vector<Vertex>& vertices,
                   std::vector<Face>& faces)
{
    const float pi = std::numbers::pi_v<float>;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s)
        {
            // Theta runs from the top pole (y = radius) to the bottom, and phi makes a full turn.
            // Column s = segments repeats the position of s = 0 with u = 1, so the texture wraps.
            // That gives (rings+1)(segments+1) vertices, 77 for the sun.
            const float theta = pi * float(r) / float(rings);
            const float phi = 2.0f * pi * float(s) / float(segments);
            vertices.push_back(V(radius * std::sin(theta) * std::cos(phi), radius * std::cos(theta),
                                 radius * std::sin(theta) * std::sin(phi), colour, float(s) / float(segments),
                                 float(r) / float(rings)));
        }
    // Row-major index into this sphere's vertex block. Each quad splits into two triangles, so the
    // sun gets 6*10*2 = 120 faces.
    const auto at = [&](int r, int s) { return static_cast<uint32_t>(r * (segments + 1) + s); };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            faces.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            faces.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
}

// A box of half sizes (hx, hy, hz) around its pivot, textured 0..1 on every side.
inline void Box(float hx, float hy, float hz, uint32_t colour, std::vector<Vertex>& vertices,
                std::vector<Face>& faces)
{
    const float corner[6][4][3] = {
        {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
        {{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}},
        {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
        {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
    };
    // UVs follow each side's corner order, so every side shows the whole texture.
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (const auto& side : corner)
    {
        // The base index is taken before this side's four corners are appended, so faces stay
        // correct when the vector already holds vertices. A box adds 24 vertices and 12 faces.
        const uint32_t base = static_cast<uint32_t>(vertices.size());
        for (int i = 0; i < 4; ++i)
            vertices.push_back(
                V(side[i][0] * hx, side[i][1] * hy, side[i][2] * hz, colour, uv[i][0], uv[i][1]));
        // Wound inwards: the scene's culling shows the outside (SampleScenes::AddMesh).
        faces.push_back({base, base + 2, base + 1});
        faces.push_back({base, base + 3, base + 2});
    }
}

// Only the frame and the first three values are filled.
inline AnimKey Key(uint32_t frame, float x, float y, float z)
{
    AnimKey key;
    key.frame = frame;
    key.value[0] = x;
    key.value[1] = y;
    key.value[2] = z;
    return key;
}

// Every material shares the same ambient, diffuse and specular; only the name and the maps differ.
inline void AddMaterial(CScene& scene, const std::string& name, std::vector<MapPair> maps)
{
    auto material = std::make_unique<CMaterial>();
    material->Name = name;
    material->Ambient = {0.2f, 0.2f, 0.2f};
    material->Diffuse = {1, 1, 1};
    material->Specular = {1, 1, 1};
    material->Maps = std::move(maps);
    scene.AddMaterial(std::move(material));
}

// The textures the scene's materials name: "lamp.png" and "screen0.png".
inline std::unique_ptr<CScene> MakeScene()
{
    auto scene = std::make_unique<CScene>();
    // 300 frames match the engine's last key, so its path closes within the scene.
    scene->FrameCount = 300;
    auto camera = std::make_unique<CCamera>();
    auto target = std::make_unique<CCameraTarget>();
    camera->SetName("Camera01");
    camera->Position = {0, 0, -40, 0};
    camera->FieldOfView = 0.8f;
    target->SetName("Camera01.Target");
    scene->AddCamera(std::move(camera), std::move(target));

    AddMaterial(*scene, "SunMat", {});
    AddMaterial(*scene, "LampMat", {{"Diffuse", "lamp.png"}});
    AddMaterial(*scene, "ScreenMat", {{"Diffuse", "screen0.png"}});
    AddMaterial(*scene, "MetalMat", {});

    std::vector<Vertex> v;
    std::vector<Face> f;
    Sphere(3.0f, 6, 10, 0xFFFFB030, v, f);
    SampleScenes::AddMesh(*scene, "Sun.UserRead.UserModif", "SunMat", {-9, 5, 0}, v, f);

    // The helpers only append, so the vectors are cleared before each mesh to keep the previous
    // mesh's geometry out.
    v.clear(), f.clear();
    Box(1.5f, 1.5f, 1.5f, 0xFFFFFFFF, v, f);
    SampleScenes::AddMesh(*scene, "Lamp.UserModif", "LampMat", {9, 5, 0}, v, f);

    v.clear(), f.clear();
    Box(5.0f, 3.5f, 0.2f, 0xFFFFFFFF, v, f);
    SampleScenes::AddMesh(*scene, "Screen", "ScreenMat", {-9, -7, 0}, v, f);

    v.clear(), f.clear();
    Box(0.2f, 3.0f, 0.2f, 0xFF909098, v, f);
    SampleScenes::AddMesh(*scene, "Antenna", "MetalMat", {9, -8, 0}, v, f);

    v.clear(), f.clear();
    Box(1.0f, 0.6f, 0.6f, 0xFF40C0FF, v, f);
    SampleScenes::AddMesh(*scene, "Engine", "MetalMat", {-20, 0, 10}, v, f);
    auto block = std::make_unique<CAnimBlock>();
    block->Name = "Engine";
    // The engine goes from x = -20 to x = 20 by frame 150 and back by frame 300, while y and z
    // stay at 0 and 10.
    block->Position = {Key(0, -20, 0, 10), Key(150, 20, 0, 10), Key(300, -20, 0, 10)};
    scene->AddAnimBlock(std::move(block));
    return scene;
}
} // namespace glowray
