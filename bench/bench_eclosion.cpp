// One "Eclosion" at the flower of the garden scene, on the headless OpenGL device at 1024x768: a frame is
// the scene through its camera with the eclosion drawn after it (or none, the baseline), the clock moving
// on by one frame each time so that the sparks fly, bounce and are thrown again. Counters per frame:
//   engine_ms   the engine's processor time up to EndScene (posing, drawing, the eclosion's work);
//   raster_ms   the wait for the software rasteriser afterwards (glFinish): the fill-rate bound of the
//               frame's pixels on this machine, the petals' and flash's large additive quads included;
//   allocs      heap allocations per frame (a replaced global operator new); the aim is none;
//   fps         whole frames a second (wall time).
// The Cpu benchmarks time the eclosion's own processor work alone on a device that draws nothing, with the
// petals and sparks streamed (path 0) or sent one strip per quad (path 1).
#include "modifiers/EclosionScene.h"
#include "resources/ImageFixtures.h"
#include "support/ModifierSceneBench.h"
#include "support/NullDevice.h"

#include "core/FrameClock.h"
#include "modifiers/Eclosion.h"
#include "scene/ModelWriter.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using Parameters = BenchParameters;

Parameters EclosionParameters(int effect)
{
    return {{"ObjetName", "Flower"},  {"Effect", std::to_string(effect)},
            {"Texture", "petal.png"}, {"AlphaTexture", "petal.png"},
            {"AlphaType", "1"},       {"MaxIntensity", "1"},
            {"RisingTime", "1"},      {"StableTime", "100000"},
            {"FallingTime", "1"}};
}

void PutPetal()
{
    const int size = 64;
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float u = (x - 31.5f) / 20.0f, v = (y - 31.5f) / 32.0f;
            const float d = std::min(1.0f, std::sqrt(u * u + v * v));
            const auto c = static_cast<uint32_t>(255.0f * (1.0f - d));
            pixels[static_cast<size_t>(y * size + x)] = (c << 16) | ((c * 3 / 4) << 8) | (c * 3 / 4);
        }
    PutFile("petal.png", fixtures::WriteRgbPng(size, size, pixels));
}

struct Bench
{
    explicit Bench(int effect)
        : rig("eclosion", PutPetal, *eclosion::MakeScene(), effect >= 0 ? "Eclosion" : "",
              effect >= 0 ? EclosionParameters(effect) : Parameters{})
    {
    }

    void Frame(uint32_t frame)
    {
        FrameClock::SetFrameNumber(frame);
        rig.BeginFrame();
        rig.scene->DrawFrame(static_cast<float>(frame % 300));
        if (rig.modifier) rig.modifier->ApplyIfLive();
        rig.device->EndScene();
    }

    void Run(benchmark::State& state)
    {
        CFrameSplit split;
        uint32_t frame = 30; // the sparks are out from a third of the rising time on
        // The first frames make the device's streaming buffers and the driver's shader variants.
        for (int i = 0; i < 10; ++i)
            Frame(frame++);
        rig.device->Finish();
        const long allocationsBefore = AllocationCount();
        for (auto _ : state)
        {
            split.Time([&] { Frame(frame); }, [&] { rig.device->Finish(); });
            ++frame;
        }
        split.Report(state);
        state.counters["allocs"] = double(AllocationCount() - allocationsBefore) / double(state.iterations());
    }

    CModifierSceneBench rig;
};

void BM_GardenAlone(benchmark::State& state)
{
    Bench bench(-1);
    bench.Run(state);
}

void BM_Eclosion(benchmark::State& state)
{
    Bench bench(static_cast<int>(state.range(0)));
    bench.Run(state);
}

// The eclosion's own work per frame: petals, flash, beam and 120 sparks simulated and sent to a device
// that draws nothing.
void BM_EclosionCpu(benchmark::State& state)
{
    FrameClock::Init();
    CNullDevice device;
    device.Open(nullptr, false, 1024, 768, 32);
    device.SetCameraPosition(0, 30, -110, 0);
    device.SetCameraTarget(0, 14, 0, 0);
    device.ApplyCamera();
    CScene scene;
    scene.LoadFromMemory(CSceneChunkWriter().Write(*eclosion::MakeScene()), "eclosion.zephomdl4");
    FrameClock::SetFixedStep(true, 30.0f);
    FrameClock::SetFrameNumber(0);
    CEclosion eclosion(&device, &scene, {});
    for (const auto& [name, text] : EclosionParameters(static_cast<int>(state.range(0))))
        eclosion.SetParameter(name, text);
    eclosion.SetOneDrawPerQuad(state.range(1) != 0);
    eclosion.Start();
    eclosion.SetTimeBase(0.0f);
    uint32_t frame = 30;
    FrameClock::SetFrameNumber(frame++);
    eclosion.ApplyIfLive();
    const long allocationsBefore = AllocationCount();
    for (auto _ : state)
    {
        FrameClock::SetFrameNumber(frame++);
        eclosion.ApplyIfLive();
        benchmark::DoNotOptimize(eclosion.DrawnSparks());
    }
    state.counters["allocs"] = double(AllocationCount() - allocationsBefore) / double(state.iterations());
    eclosion.Stop();
    FrameClock::SetFixedStep(false, 30.0f);
}
} // namespace

BENCHMARK(BM_GardenAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Eclosion)->ArgNames({"effect"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EclosionCpu)
    ->ArgNames({"effect", "path"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);
