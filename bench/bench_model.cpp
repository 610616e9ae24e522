// Reading model files from memory: the chunked reader on generated grids (no file system, no device).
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
