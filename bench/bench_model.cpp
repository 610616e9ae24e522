// Reading model files from memory: the chunked reader on generated grids, and whole loads of long parent
// chains (no file system, no device).
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "scene/Scene.h"

#include <benchmark/benchmark.h>

namespace
{
std::vector<uint8_t> GridFile(int meshes, int vertices, int faces)
{
    CScene scene;
    scene.FrameCount = 100;
    SampleScenes::AddGrid(scene, meshes, vertices, faces);
    return CSceneChunkWriter().Write(scene);
}

void Read(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    for (auto _ : state)
    {
        CScene scene;
        scene.ReadFromMemory(bytes, "grid.zephomdl4");
        benchmark::DoNotOptimize(scene.Meshes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["file_MB"] = bytes.size() / 1e6;
}

// 200,000 vertices and 400,000 faces in 200 meshes.
void BM_ReadChunked_200Meshes_400kFaces(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes = GridFile(200, 1000, 2000);
    Read(state, bytes);
}
BENCHMARK(BM_ReadChunked_200Meshes_400kFaces)->Unit(benchmark::kMillisecond);

// One mesh of 100,000 triangles (50,000 vertices).
void BM_ReadChunked_100kTriangles(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes = GridFile(1, 50000, 100000);
    Read(state, bytes);
}
BENCHMARK(BM_ReadChunked_100kTriangles)->Unit(benchmark::kMillisecond);

// A parent chain of `meshes` triangles, each the child of the one before and one unit further along x; the
// first is animated, so every mesh below it is linked to its ancestors.
std::vector<uint8_t> ChainFile(int meshes)
{
    CScene scene;
    scene.FrameCount = 100;
    CMesh* parent = nullptr;
    for (int i = 0; i < meshes; ++i)
    {
        std::vector<Vertex> v(3, Vertex{});
        v[1].x = 1;
        v[2].y = 1;
        CMesh& mesh =
            SampleScenes::AddMesh(scene, "Link" + std::to_string(i), "", {float(i), 0, 0}, v, {{0, 1, 2}});
        if (parent) parent->AddChild(&mesh);
        parent = &mesh;
    }
    auto block = std::make_unique<CAnimBlock>();
    block->Name = "Link0";
    AnimKey key;
    block->Position = {key};
    scene.AddAnimBlock(std::move(block));
    return CSceneChunkWriter().Write(scene);
}

// Loading time (read and the steps after it, no device) against the length of a parent chain: it grows
// with the mesh count, not with its square.
void BM_LoadParentChain(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = ChainFile(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        CScene scene;
        scene.LoadFromMemory(bytes, "chain.zephomdl4");
        benchmark::DoNotOptimize(scene.AnimatedMeshes.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadParentChain)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_WriteChunked_200Meshes_400kFaces(benchmark::State& state)
{
    CScene scene;
    SampleScenes::AddGrid(scene, 200, 1000, 2000);
    size_t size = 0;
    for (auto _ : state)
    {
        std::vector<uint8_t> bytes = CSceneChunkWriter().Write(scene);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_WriteChunked_200Meshes_400kFaces)->Unit(benchmark::kMillisecond);
} // namespace
