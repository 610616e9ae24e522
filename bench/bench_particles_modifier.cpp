// The scene's particle emitter on the headless OpenGL device at 1024x768: the particle scene (a floor, a
// chimney moving across it) drawn through its camera, with one "Particles" modifier of 2,000 particles on
// the moving chimney, or none (the baseline). Counters per frame:
//   engine_ms   the engine's processor time up to EndScene (posing and drawing the scene, the emitter's
//               simulation, vertex building and submission);
//   apply_ms    the part of engine_ms spent in the modifier's Apply alone;
//   raster_ms   the wait for the software rasteriser afterwards (glFinish): the fill-rate bound of the
//               frame's pixels on this machine (the difference to the baseline is the particles' pixels);
//   allocs      C++ heap allocations made during the modifier's Apply (none expected);
//   fps         whole frames a second (wall time).
// The "PerQuad" variant sends one strip and one material per particle, for comparison with the one
// streamed draw. The "Null" variant runs the modifier alone on a device that does nothing (the scene is
// posed, not drawn): what is left is the emitter's own work per frame, and its allocations are its own.
// Every variant first plays 60 frames, so that the rasteriser's one-time work (compiling its pipelines
// for the states used) is not counted.
#include "modifiers/ParticleScene.h"
#include "resources/ImageFixtures.h"
#include "support/ModifierSceneBench.h"
#include "support/NullDevice.h"

#include "core/FrameClock.h"
#include "modifiers/ModifierFactory.h"
#include "modifiers/Particles.h"
#include "scene/ModelWriter.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace
{
using Parameters = BenchParameters;

void PutSpot(const std::string& name)
{
    const int size = 32;
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const double d = std::hypot(x - 15.5, y - 15.5) / 15.5;
            const auto g = static_cast<uint32_t>(255.0 * std::max(0.0, 1.0 - d));
            pixels[static_cast<size_t>(y * size + x)] = g << 16 | g << 8 | g;
        }
    PutFile(name, fixtures::WriteRgbPng(size, size, pixels));
}

struct Bench
{
    explicit Bench(const Parameters& parameters, bool perQuad = false)
        : rig(
              "particles", [] { PutSpot("spot.png"); }, *particlescene::MakeScene(),
              parameters.empty() ? "" : "Particles", parameters)
    {
        if (rig.modifier) dynamic_cast<CParticles&>(*rig.modifier).SetOneDrawPerQuad(perQuad);
    }

    // One frame at frame number `frame`: the scene, then the modifier.
    void Frame(uint32_t frame)
    {
        FrameClock::SetFrameNumber(frame);
        rig.BeginFrame();
        rig.scene->DrawFrame(static_cast<float>(frame % 120));
        if (rig.modifier) rig.modifier->ApplyIfLive();
        rig.device->EndScene();
    }

    void Run(benchmark::State& state)
    {
        double engine = 0, apply = 0, raster = 0;
        long allocations = 0;
        uint32_t frame = 0;
        for (; frame < 60; ++frame)
            Frame(frame);
        rig.device->Finish();
        for (auto _ : state)
        {
            // The chimney goes back and forth over 4 s; the particles keep being born and reborn.
            FrameClock::SetFrameNumber(frame);
            const auto start = std::chrono::steady_clock::now();
            rig.BeginFrame();
            rig.scene->DrawFrame(static_cast<float>(frame % 120));
            const auto applyStart = std::chrono::steady_clock::now();
            const long before = AllocationCount();
            if (rig.modifier) rig.modifier->ApplyIfLive();
            allocations += AllocationCount() - before;
            const auto applyEnd = std::chrono::steady_clock::now();
            rig.device->EndScene();
            const auto submitted = std::chrono::steady_clock::now();
            rig.device->Finish();
            const auto done = std::chrono::steady_clock::now();
            engine += std::chrono::duration<double, std::milli>(submitted - start).count();
            apply += std::chrono::duration<double, std::milli>(applyEnd - applyStart).count();
            raster += std::chrono::duration<double, std::milli>(done - submitted).count();
            ++frame;
        }
        const double n = double(state.iterations());
        state.counters["engine_ms"] = engine / n;
        state.counters["apply_ms"] = apply / n;
        state.counters["raster_ms"] = raster / n;
        state.counters["allocs"] = double(allocations) / n;
        state.counters["fps"] = (engine + raster) > 0 ? 1000.0 * n / (engine + raster) : 0.0;
    }

    CModifierSceneBench rig;
};

// 2,000 particles on the moving chimney, sprites of the size of the demo's smoke.
Parameters Emitter(int effect)
{
    return {{"ObjetName", "Chimney"},
            {"Texture", "spot.png"},
            {"AlphaTexture", "spot.png"},
            {"Effect", std::to_string(effect)},
            {"NBParticle", "2000"},
            {"LifeTimeParticules", "2"},
            {"SensY", "0.5"},
            {"AmplitudeX", "0.4"},
            {"AmplitudeY", "0.5"},
            {"AmplitudeZ", "0.4"},
            {"Gravity", "-6"},
            {"Velocity", "5"},
            {"Radius", "0.1"},
            {"XScale", "0.3"},
            {"YScale", "0.3"},
            {"MaxIntensity", effect == 0 ? "0.002" : "200"}};
}

// The modifier alone on the null device.
void BM_Particles2000Null(benchmark::State& state)
{
    FrameClock::Init();
    CNullDevice device;
    device.Open(nullptr, false, 1024, 768, 32);
    CScene scene;
    scene.LoadFromMemory(CSceneChunkWriter().Write(*particlescene::MakeScene()), "particles.zephomdl4");
    FrameClock::SetFixedStep(true, 30.0f);
    FrameClock::SetFrameNumber(0);
    std::srand(1);
    auto modifier = CModifierFactory::Instance().CreateModifier(&device, &scene, {}, "Particles");
    for (const auto& [name, text] : Emitter(static_cast<int>(state.range(0))))
        modifier->SetParameter(name, text);
    modifier->Start();
    modifier->SetTimeBase(0.0f);
    double apply = 0;
    long allocations = 0;
    uint32_t frame = 0;
    for (auto _ : state)
    {
        FrameClock::SetFrameNumber(frame++);
        const long before = AllocationCount();
        const auto start = std::chrono::steady_clock::now();
        modifier->ApplyIfLive();
        const auto end = std::chrono::steady_clock::now();
        allocations += AllocationCount() - before;
        apply += std::chrono::duration<double, std::milli>(end - start).count();
    }
    modifier->Stop();
    FrameClock::SetFixedStep(false, 30.0f);
    const double n = double(state.iterations());
    state.counters["apply_ms"] = apply / n;
    state.counters["allocs"] = double(allocations) / n;
}

void BM_SceneAlone(benchmark::State& state)
{
    Bench bench({});
    bench.Run(state);
}

void BM_Particles2000(benchmark::State& state)
{
    Bench bench(Emitter(static_cast<int>(state.range(0))));
    bench.Run(state);
}

void BM_Particles2000PerQuad(benchmark::State& state)
{
    Bench bench(Emitter(static_cast<int>(state.range(0))), true);
    bench.Run(state);
}
// The renderers measured, one run each, in milliseconds.
void EveryRenderer(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"effect"})->Unit(benchmark::kMillisecond);
    for (int effect : {0, 1, 2, 3, 4, 7, 8})
        b->Arg(effect);
}
} // namespace

BENCHMARK(BM_Particles2000Null)->Apply(EveryRenderer);
BENCHMARK(BM_SceneAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Particles2000)->Apply(EveryRenderer);
BENCHMARK(BM_Particles2000PerQuad)->ArgNames({"effect"})->Arg(0)->Unit(benchmark::kMillisecond);
