#pragma once
// The scene the particle emitter is tried on: a dark floor, a chimney that moves from left to right over
// frames 0..60 and back by 120, a post with a beacon 10 units away from it (6 right, 8 up), a stone far
// behind the camera, and a still camera looking at the middle of the floor from 8 units away.
#include "GlowRayScene.h"

namespace particlescene
{
inline constexpr float kChimneyLeft = -3.0f, kChimneyRight = 3.0f, kChimneyY = 1.0f;
inline constexpr float kPostX = -2.0f, kPostY = 0.5f, kPostZ = 2.0f;

inline std::unique_ptr<CScene> MakeScene()
{
    using glowray::Box;
    using glowray::Key;
    auto scene = std::make_unique<CScene>();
    scene->FrameCount = 120;
    auto camera = std::make_unique<CCamera>();
    auto target = std::make_unique<CCameraTarget>();
    camera->SetName("Cam");
    camera->Position = {0, 2.5f, -8, 0};
    camera->FieldOfView = 0.9f;
    target->SetName("Cam.Target");
    target->Position = {0, 1.5f, 0, 0};
    scene->AddCamera(std::move(camera), std::move(target));
    glowray::AddMaterial(*scene, "Plain", {});

    std::vector<Vertex> v;
    std::vector<Face> f;
    Box(8.0f, 0.05f, 6.0f, 0xFF303840, v, f);
    SampleScenes::AddMesh(*scene, "Floor", "Plain", {0, -0.05f, 2}, v, f);

    v.clear(), f.clear();
    Box(0.3f, 0.5f, 0.3f, 0xFF905040, v, f);
    SampleScenes::AddMesh(*scene, "Chimney", "Plain", {kChimneyLeft, kChimneyY, 0}, v, f);
    auto block = std::make_unique<CAnimBlock>();
    block->Name = "Chimney";
    block->Position = {Key(0, kChimneyLeft, kChimneyY, 0), Key(60, kChimneyRight, kChimneyY, 0),
                       Key(120, kChimneyLeft, kChimneyY, 0)};
    scene->AddAnimBlock(std::move(block));

    v.clear(), f.clear();
    Box(0.1f, 0.5f, 0.1f, 0xFF808080, v, f);
    SampleScenes::AddMesh(*scene, "Post", "Plain", {kPostX, kPostY, kPostZ}, v, f);
    v.clear(), f.clear();
    Box(0.2f, 0.2f, 0.2f, 0xFFFFE040, v, f);
    SampleScenes::AddMesh(*scene, "Beacon", "Plain", {kPostX + 6.0f, kPostY + 8.0f, kPostZ}, v, f);

    v.clear(), f.clear();
    Box(0.5f, 0.5f, 0.5f, 0xFF808080, v, f);
    SampleScenes::AddMesh(*scene, "Stone", "Plain", {0, 1, -40}, v, f);
    return scene;
}
} // namespace particlescene
