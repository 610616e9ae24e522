// Posing a scene frame on the CPU (hierarchy, morphing, skinning, level of detail) and preparing a
// read scene (the steps after reading), without a device. The posing benchmark counts heap allocations
// per frame through a replaced global operator new (the aim is none once running).
#include "scene/Animation.h"
#include "scene/MeshFlags.h"
#include "scene/MeshPose.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "scene/Scene.h"
#include "scene/SceneSetup.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
AnimKey Key(uint32_t frame, float x, float y, float z, float w = 0.0f)
{
    AnimKey k;
    k.value[0] = x;
    k.value[1] = y;
    k.value[2] = z;
    k.value[3] = w;
    k.frame = frame;
    return k;
}

CAnimBlock* AnimatedBlock(CScene& scene, const std::string& name, int seed)
{
    auto block = std::make_unique<CAnimBlock>();
    block->Name = name;
    for (uint32_t k = 0; k <= 20; ++k)
    {
        const float a = 0.1f * static_cast<float>(k + seed);
        block->Position.push_back(Key(k * 5, std::sin(a), std::cos(a), 0.1f * k));
        block->Rotation.push_back(Key(k * 5, 0, std::sin(a / 2), 0, std::cos(a / 2)));
        block->Scale.push_back(Key(k * 5, 1, 1 + 0.01f * k, 1));
    }
    return scene.AddAnimBlock(std::move(block));
}

CMesh* AddMesh(CScene& scene, const std::string& name, uint32_t vertices)
{
    auto mesh = std::make_unique<CMesh>();
    mesh->SetName(name);
    mesh->Vertices.resize(vertices);
    for (uint32_t v = 0; v < vertices; ++v)
    {
        mesh->Vertices[v].x = static_cast<float>(v % 50);
        mesh->Vertices[v].y = static_cast<float>(v / 50);
    }
    for (uint32_t f = 0; f + 2 < vertices; f += 3)
        mesh->Faces.push_back({f, f + 1, f + 2});
    mesh->FaceCount = static_cast<uint32_t>(mesh->Faces.size());
    ApplyNameFlags(*mesh);
    return scene.AddMesh(std::move(mesh));
}

// 50 animated meshes of 400 vertices in five chains of ten, two morph pairs of 2,000 vertices and a
// skinned mesh of 2,000 vertices with 4 bones, prepared as after reading.
std::unique_ptr<CScene> PoseScene()
{
    auto scene = std::make_unique<CScene>();
    scene->FrameCount = 100;
    for (int chain = 0; chain < 5; ++chain)
    {
        CMesh* parent = nullptr;
        for (int link = 0; link < 10; ++link)
        {
            const std::string name = "Arm" + std::to_string(chain) + "_" + std::to_string(link);
            CMesh* mesh = AddMesh(*scene, name, 400);
            AnimatedBlock(*scene, name, chain * 10 + link);
            if (parent) parent->AddChild(mesh);
            parent = mesh;
        }
    }
    for (const char* prefix : {"BlobA", "BlobB"})
    {
        AddMesh(*scene, std::string(prefix) + ".MorphSrc.f0", 2000);
        AddMesh(*scene, std::string(prefix) + ".MorphDest.f90.c0", 2000);
    }
    CMesh* skin = AddMesh(*scene, "Skin", 2000);
    for (int b = 0; b < 4; ++b)
    {
        auto bone = std::make_unique<CBone>();
        bone->SetName("Bone" + std::to_string(b));
        for (uint32_t k = 0; k <= 20; ++k)
        {
            const float a = 0.05f * static_cast<float>(k * (b + 1));
            bone->OwnBlock->Rotation.push_back(Key(k * 5, std::sin(a), 0, 0, std::cos(a)));
            bone->OwnBlock->Position.push_back(Key(k * 5, 0, static_cast<float>(b), 0));
        }
        for (uint32_t v = static_cast<uint32_t>(b) * 500; v < static_cast<uint32_t>(b + 1) * 500; ++v)
            bone->Weights.push_back({v, 1.0f});
        skin->Bones.push_back(std::move(bone));
    }
    PrepareScene(*scene);
    return scene;
}

void BM_PoseFrame_50Meshes_2Morphs_1Skin(benchmark::State& state)
{
    std::unique_ptr<CScene> scene = PoseScene();
    float requested = 0.0f;
    // One frame first: whatever grows once (working arrays) does so before the count starts.
    PoseHierarchy(*scene, 0.0f);
    PoseMeshVertices(*scene, 0.0f);
    const long allocationsBefore = AllocationCount();
    for (auto _ : state)
    {
        const float frame = WrapFrame(requested, scene->LastFrame, scene->FrameCount);
        scene->LastFrame = frame;
        PoseHierarchy(*scene, frame);
        PoseMeshVertices(*scene, frame);
        ChooseLevelsOfDetail(*scene, {0, 0, 0, 0});
        benchmark::DoNotOptimize(scene->Meshes.front()->World.data());
        requested += 0.37f;
    }
    state.counters["allocs_per_frame"] =
        double(AllocationCount() - allocationsBefore) / double(state.iterations());
}
BENCHMARK(BM_PoseFrame_50Meshes_2Morphs_1Skin)->Unit(benchmark::kMicrosecond);

// Reading a 200-mesh file and the steps after reading.
void BM_ReadAndPrepare_200Meshes(benchmark::State& state)
{
    CScene source;
    source.FrameCount = 100;
    SampleScenes::AddGrid(source, 200, 1000, 2000);
    const std::vector<uint8_t> bytes = CSceneChunkWriter().Write(source);
    for (auto _ : state)
    {
        CScene scene;
        scene.LoadFromMemory(bytes, "grid.zephomdl4"); // read and prepared
        benchmark::DoNotOptimize(scene.Meshes.data());
    }
}
BENCHMARK(BM_ReadAndPrepare_200Meshes)->Unit(benchmark::kMillisecond);
} // namespace
