// The simulation layers on the headless OpenGL device at 1024x768, one layer drawn per frame over a
// cleared buffer. Counters per frame:
//   engine_ms   the engine's processor time: simulation, vertex building and submission to the device
//               (everything up to EndScene, without waiting for the rasteriser);
//   raster_ms   the wait for the software rasteriser afterwards (glFinish): the fill-rate bound of the
//               effect's pixels on this machine, not engine work;
//   allocs      C++ heap allocations made while drawing;
//   fps         whole frames a second, both parts together (wall time).
// The "null" variants draw on a device that does nothing (memory vertex buffers only): what is left is the
// layer's own work, and its allocations are the layer's alone (none per frame). On the OpenGL device the
// allocations counted are the device's own state recording.
// The "PerQuad" variants draw one quad per device call, for comparison with the streamed draw.
#include "resources/ImageFixtures.h"

#include "core/FrameClock.h"
#include "effects/Layer.h"
#include "layers/LayerFactory.h"
#include "layers/MetaballLayer.h"
#include "layers/ParticlesLayer.h"
#include "layers/WaterText.h"
#include "resources/FileSystem.h"

#include "support/AllocationCounter.h"
#include "support/BenchFiles.h"
#include "support/HeadlessBench.h"
#include "support/MemoryDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Parameters = BenchParameters;

// The test pictures in a temporary folder of the file search.
void MakeAssets()
{
    static bool made = false;
    if (made) return;
    made = true;
    const auto folder = std::filesystem::temp_directory_path() / "zepho-bench-sim";
    std::filesystem::create_directories(folder);
    std::vector<uint32_t> spot(64 * 64), picture(256 * 256), text(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const double d = std::hypot(x - 31.5, y - 31.5) / 31.5;
            const auto g = static_cast<uint32_t>(255.0 * std::max(0.0, 1.0 - d));
            spot[size_t(y * 64 + x)] = g << 16 | g << 8 | g;
            text[size_t(y * 64 + x)] = (x > 16 && x < 48 && y > 24 && y < 40) ? 0xFFFFFF : 0;
        }
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            picture[size_t(y * 256 + x)] = uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t((x ^ y) & 0xFF);
    PutFile(folder / "spot.png", fixtures::WriteRgbPng(64, 64, spot));
    PutFile(folder / "picture.png", fixtures::WriteRgbPng(256, 256, picture));
    PutFile(folder / "text.png", fixtures::WriteRgbPng(64, 64, text));
    CFileSystem::AddSearchFolder(folder.string());
}

struct Bench
{
    std::unique_ptr<CRenderDevice> device;
    CGLDevice* gl = nullptr;
    std::vector<std::unique_ptr<CLayer>> layers;

    explicit Bench(bool onGL)
    {
        FrameClock::Init();
        MakeAssets();
        if (onGL)
        {
            auto glDevice = OpenHeadlessDevice();
            gl = glDevice.get();
            device = std::move(glDevice);
        }
        else
        {
            device = std::make_unique<CMemoryDevice>();
            device->Open(nullptr, false, kBenchWidth, kBenchHeight, 32);
            device->SetClearColorBuffer(true);
            device->SetClearColor(0, 0, 0, 0);
        }
        FrameClock::SetFixedStep(true, 60.0f);
        FrameClock::SetFrameNumber(0);
    }
    ~Bench()
    {
        for (auto& layer : layers)
            layer->Stop();
        layers.clear();
        FrameClock::SetFixedStep(false, 60.0f);
    }
    CLayer* Add(const std::string& type, const Parameters& parameters)
    {
        auto layer = CLayerFactory::Instance().CreateLayer(device.get(), {}, type);
        for (const auto& [name, text] : parameters)
            layer->SetParameter(name, text);
        layer->Start();
        layer->SetTimeBase(0.0f);
        layers.push_back(std::move(layer));
        return layers.back().get();
    }

    void Run(benchmark::State& state)
    {
        CFrameSplit split;
        long allocations = 0;
        uint32_t frame = 60; // one second in: the simulations are under way
        for (auto _ : state)
        {
            FrameClock::SetFrameNumber(frame++);
            split.Time(
                [&]
                {
                    const long before = AllocationCount();
                    device->Clear(0);
                    device->BeginScene();
                    for (auto& layer : layers)
                        layer->RenderIfLive();
                    device->EndScene();
                    allocations += AllocationCount() - before;
                },
                [&]
                {
                    if (gl) gl->Finish();
                });
        }
        split.Report(state);
        state.counters["allocs"] = double(allocations) / double(state.iterations());
    }
};

Parameters ParticleParameters(int effect)
{
    return {{"Texture", "spot.png"},
            {"AlphaTexture", "spot.png"},
            {"Effect", std::to_string(effect)},
            {"AlphaType", "1"},
            {"NBParticle", "2000"},
            {"StableTime", "1000"},
            {"XScale", "0.3"},
            {"YScale", "0.3"},
            {"MaxIntensity", "0.2"},
            {"AmplitudeX", "1"},
            {"AmplitudeY", "1"},
            {"AmplitudeZ", "1"},
            {"SensY", "0.1"},
            {"Gravity", "-3"},
            {"Radius", "-1"},
            {"Velocity", "3"},
            {"LifeTimeParticules", "2"}};
}

void BM_Particles2000(benchmark::State& state)
{
    Bench bench(state.range(2) != 0);
    auto* layer =
        dynamic_cast<CParticlesLayer*>(bench.Add("ParticlesLayer", ParticleParameters(int(state.range(0)))));
    layer->SetOneDrawPerQuad(state.range(1) != 0);
    bench.Run(state);
}
void BM_WaterText(benchmark::State& state)
{
    Bench bench(state.range(0) != 0);
    bench.Add("WaterText", {{"TextureFile", "picture.png"},
                            {"EnvMapFile", "picture.png"},
                            {"TextMapList", "text.png"},
                            {"WaterInterval", "0.0001"},
                            {"SoundAttenuate", "2"},
                            {"LifeTime", "1000"}});
    bench.Run(state);
}
// A frame with no layer: what the device itself takes (and allocates) for clearing and ending a frame.
void BM_EmptyFrame(benchmark::State& state)
{
    Bench bench(true);
    bench.Run(state);
}

// Two layers of three balls each, as the show uses them at once.
void BM_TwoMetaballLayers(benchmark::State& state)
{
    Bench bench(state.range(1) != 0);
    for (int layer = 0; layer < 2; ++layer)
    {
        auto* metaballs =
            dynamic_cast<CMetaballLayer*>(bench.Add("MetaballLayer", {{"Texture", "spot.png"},
                                                                      {"AlphaTexture", "spot.png"},
                                                                      {"Texture2", "spot.png"},
                                                                      {"NBMeta", "3"},
                                                                      {"ZOffset", "10"},
                                                                      {"StableTime", "1000"}}));
        metaballs->SetOneDrawPerQuad(state.range(0) != 0);
    }
    bench.Run(state);
}
} // namespace

BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);

// One draw per point (0 streamed, 1 per point), device (1 OpenGL, 0 null).
BENCHMARK(BM_TwoMetaballLayers)
    ->ArgNames({"perquad", "gl"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WaterText)->ArgNames({"gl"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Effect (0 stream, 2 cloud, 3 fountain), one draw per quad (0 streamed, 1 per quad), device (1 OpenGL, 0
// null).
BENCHMARK(BM_Particles2000)
    ->ArgNames({"effect", "perquad", "gl"})
    ->Args({0, 0, 1})
    ->Args({2, 0, 1})
    ->Args({3, 0, 1})
    ->Args({0, 1, 1})
    ->Args({0, 0, 0})
    ->Args({2, 0, 0})
    ->Args({3, 0, 0})
    ->Unit(benchmark::kMillisecond);
