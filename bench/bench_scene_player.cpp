// The scene player layers on the headless OpenGL device at 1024x768: the sample scene (textured cube,
// tube, water quad with an environment map, lights, morph, skinned strip, animated camera) played by
// "MDLPlayer", and the same scene turned into 4,096 dots by "DotEffect". Counters per frame:
//   engine_ms   the engine's processor time up to EndScene (posing, vertex work, submission, and for the
//               dots the read-back of the 64 x 64 target, which waits for that small picture);
//   raster_ms   the wait for the software rasteriser afterwards (glFinish): the fill-rate bound of the
//               frame's pixels on this machine, not engine work;
//   allocs      C++ heap allocations made while drawing;
//   fps         whole frames a second (wall time).
// "PerDot" draws one strip per dot, for comparison with the one streamed draw; "Flies100" adds a swarm of
// 100 flies around the cube.
#include "resources/ImageFixtures.h"

#include "core/FrameClock.h"
#include "layers/LayerFactory.h"
#include "layers/MDLPlayer.h"
#include "resources/FileSystem.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"

#include "support/AllocationCounter.h"
#include "support/BenchFiles.h"
#include "support/HeadlessBench.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Parameters = BenchParameters;

void MakeAssets()
{
    static bool made = false;
    if (made) return;
    made = true;
    const auto folder = std::filesystem::temp_directory_path() / "zepho-bench-player";
    std::filesystem::create_directories(folder);
    PutFile(folder / "everything.zephomdl4", CSceneChunkWriter().Write(*SampleScenes::MakeEverything()));
    PutFile(folder / "cube.png", fixtures::SolidPng(32, 32, 0x3080FF));
    PutFile(folder / "water.jpg", fixtures::SolidJpeg(32, 32, 0x2040C0));
    PutFile(folder / "sky.jpg", fixtures::SolidJpeg(32, 32, 0x80A0FF));
    PutFile(folder / "dot.png", fixtures::SolidPng(16, 16, 0xFFFFFF));
    CFileSystem::AddSearchFolder(folder.string());
}

struct Bench
{
    std::unique_ptr<CGLDevice> device;
    std::unique_ptr<CLayer> layer;

    Bench(const std::string& type, const Parameters& extra, const OperationList& nested = {})
    {
        FrameClock::Init();
        MakeAssets();
        device = OpenHeadlessDevice();
        FrameClock::SetFixedStep(true, 60.0f);
        FrameClock::SetFrameNumber(0);
        layer = CLayerFactory::Instance().CreateLayer(device.get(), {}, type);
        layer->SetParameter("MDLFile", "everything.zephomdl4");
        layer->SetParameter("CurrentCamera", "Camera01");
        for (const auto& [name, text] : extra)
            layer->SetParameter(name, text);
        layer->Start();
        layer->ApplyNestedOps(nested);
        layer->SetTimeBase(0.0f);
    }
    ~Bench()
    {
        layer->Stop();
        layer.reset();
        FrameClock::SetFixedStep(false, 60.0f);
    }

    void Run(benchmark::State& state)
    {
        CFrameSplit split;
        long allocations = 0;
        uint32_t frame = 60;
        for (auto _ : state)
        {
            FrameClock::SetFrameNumber(frame++);
            split.Time(
                [&]
                {
                    const long before = AllocationCount();
                    device->Clear(0);
                    device->BeginScene();
                    layer->RenderIfLive();
                    device->EndScene();
                    allocations += AllocationCount() - before;
                },
                [&] { device->Finish(); });
        }
        split.Report(state);
        state.counters["allocs"] = double(allocations) / double(state.iterations());
    }
};

void BM_MDLPlayer(benchmark::State& state)
{
    Bench bench("MDLPlayer", {});
    bench.Run(state);
}
BENCHMARK(BM_MDLPlayer)->Unit(benchmark::kMillisecond);

void BM_DotEffect(benchmark::State& state)
{
    Bench bench("DotEffect", {{"TextureMap", "dot.png"}});
    bench.Run(state);
}
BENCHMARK(BM_DotEffect)->Unit(benchmark::kMillisecond);

void BM_DotEffectPerDot(benchmark::State& state)
{
    Bench bench("DotEffect", {{"TextureMap", "dot.png"}});
    static_cast<CDotEffect&>(*bench.layer).SetOneDrawPerQuad(true);
    bench.Run(state);
}
BENCHMARK(BM_DotEffectPerDot)->Unit(benchmark::kMillisecond);
// The scene with 100 flies around the cube: the difference to BM_MDLPlayer is the swarm's cost.
void BM_MDLPlayerFlies100(benchmark::State& state)
{
    Operation flies;
    flies.kind = OperationKind::Create;
    flies.target = "Flies";
    flies.parameters = {{"ObjetName", "Cube01"}, {"NBFlies", "100"}, {"ZoneMax", "1.5"},
                        {"XScale", "0.1"},       {"YScale", "0.1"},  {"Texture", "dot.png"}};
    Bench bench("MDLPlayer", {}, {flies});
    bench.Run(state);
}
BENCHMARK(BM_MDLPlayerFlies100)->Unit(benchmark::kMillisecond);
} // namespace
