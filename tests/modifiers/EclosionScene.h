#pragma once
// The garden the eclosion is tried on: a closed flower bud on its stalk standing on a lawn (the bud's pivot
// on the ground, so the sparks bounce on the lawn), a seed pod that drifts across the lawn, and a still
// camera looking at the flower from a little above.
#include "GlowRayScene.h"

#include "scene/SampleScenes.h"
#include "scene/Scene.h"

#include <memory>
#include <vector>

namespace eclosion
{
inline constexpr float kFlowerX = 0.0f;
inline constexpr float kLawnY = 0.0f;

// Frames 0..300: the seed pod runs from x = -30 to x = 30 and back, on the lawn.
inline std::unique_ptr<CScene> MakeScene()
{
    using glowray::Box;
    using glowray::Key;
    using glowray::Sphere;
    auto scene = std::make_unique<CScene>();
    scene->FrameCount = 300;
    auto camera = std::make_unique<CCamera>();
    auto target = std::make_unique<CCameraTarget>();
    camera->SetName("Camera01");
    camera->Position = {0, 30, -110, 0};
    camera->FieldOfView = 0.8f;
    target->SetName("Camera01.Target");
    target->Position = {0, 14, 0, 0};
    scene->AddCamera(std::move(camera), std::move(target));

    glowray::AddMaterial(*scene, "LawnMat", {});
    glowray::AddMaterial(*scene, "PlantMat", {});

    std::vector<Vertex> v;
    std::vector<Face> f;
    Box(90.0f, 0.5f, 90.0f, 0xFF1E5A24, v, f);
    SampleScenes::AddMesh(*scene, "Lawn", "LawnMat", {0, kLawnY - 0.5f, 0}, v, f);

    // The flower: a stalk from the ground up to a bud; the mesh's pivot is the foot of the stalk.
    v.clear(), f.clear();
    Box(0.5f, 6.0f, 0.5f, 0xFF3C9040, v, f);
    for (Vertex& vertex : v)
        vertex.y += 6.0f;
    std::vector<Vertex> bud;
    std::vector<Face> budFaces;
    Sphere(3.0f, 8, 12, 0xFFE05A8C, bud, budFaces);
    const auto base = static_cast<uint32_t>(v.size());
    for (Vertex vertex : bud)
    {
        vertex.y = vertex.y * 1.4f + 14.0f;
        v.push_back(vertex);
    }
    for (Face face : budFaces)
        f.push_back({face.a + base, face.b + base, face.c + base});
    SampleScenes::AddMesh(*scene, "Flower", "PlantMat", {kFlowerX, kLawnY, 0}, v, f);

    v.clear(), f.clear();
    Sphere(1.5f, 6, 10, 0xFFC8A040, v, f);
    SampleScenes::AddMesh(*scene, "Seed", "PlantMat", {-30, kLawnY, 20}, v, f);
    auto block = std::make_unique<CAnimBlock>();
    block->Name = "Seed";
    block->Position = {Key(0, -30, kLawnY, 20), Key(150, 30, kLawnY, 20), Key(300, -30, kLawnY, 20)};
    scene->AddAnimBlock(std::move(block));
    return scene;
}
} // namespace eclosion
