// The rays, glow, flip-book and wave modifiers on the glow/ray scene, on the headless OpenGL device at
// 1024x768: one frame is the scene drawn through its camera with one modifier (or none, the baseline).
// Counters per frame:
//   engine_ms   the engine's processor time up to EndScene (posing, drawing, the modifier's work);
//   raster_ms   the wait for the software rasteriser afterwards (glFinish): the fill-rate bound of the
//               frame's pixels on this machine, the modifier's additive quads and redraws included;
//   fps         whole frames a second (wall time).
#include "modifiers/GlowRayScene.h"
#include "resources/ImageFixtures.h"
#include "support/ModifierSceneBench.h"

#include "core/FrameClock.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using Parameters = BenchParameters;

void PutImage(const std::string& name, int size, uint32_t (*colour)(int, int, int))
{
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels[static_cast<size_t>(y * size + x)] = colour(x, y, size);
    PutFile(name, fixtures::WriteRgbPng(size, size, pixels));
}

uint32_t Spot(int x, int y, int size)
{
    const float h = size / 2.0f;
    const float dx = (x - h + 0.5f) / h, dy = (y - h + 0.5f) / h;
    const float d = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
    const auto c = static_cast<uint32_t>(255.0f * (1.0f - d) * (1.0f - d));
    return (c << 16) | (c << 8) | c;
}

// The glow/ray scene's pictures.
void PutPictures()
{
    PutImage("lamp.png", 64, [](int x, int y, int) { return ((x / 8 + y / 8) % 2) ? 0xFFE080u : 0xFF8000u; });
    PutImage("screen0.png", 64, [](int x, int, int) { return x < 32 ? 0x2040FFu : 0xFFFFFFu; });
    PutImage("screen1.png", 64, [](int, int y, int) { return y < 32 ? 0xFF2040u : 0x000000u; });
    PutImage("glow.png", 64, Spot);
}

struct Bench
{
    Bench(const std::string& modifier, const Parameters& parameters)
        : rig("glowray", PutPictures, *glowray::MakeScene(), modifier, parameters)
    {
    }

    void Run(benchmark::State& state)
    {
        CFrameSplit split;
        uint32_t frame = 15; // T = 0.5: the glow and the waves are in their drawn quarter
        for (auto _ : state)
        {
            // Every frame at a time where everything draws: the same quarter of the pulse again and again.
            FrameClock::SetFrameNumber(frame + (state.iterations() % 2));
            split.Time([&] { Submit(frame); }, [&] { rig.device->Finish(); });
        }
        split.Report(state);
    }

    // The frame up to EndScene: the modifier around the scene drawn through its camera.
    void Submit(uint32_t frame)
    {
        rig.BeginFrame();
        if (rig.modifier) rig.modifier->PreApplyIfLive();
        rig.scene->DrawFrame(static_cast<float>(frame));
        if (rig.modifier) rig.modifier->ApplyIfLive();
        rig.device->EndScene();
    }

    CModifierSceneBench rig;
};

void BM_SceneAlone(benchmark::State& state)
{
    Bench bench("", {});
    bench.Run(state);
}

void BM_Rays(benchmark::State& state)
{
    Bench bench("Rays", {{"Object", "Sun.UserRead.UserModif"},
                         {"Texture", "glow.png"},
                         {"Color", "255,190,90"},
                         {"RayPercentage", std::to_string(state.range(0))},
                         {"RaySize", "7"},
                         {"RaySizeDelta", "3"}});
    bench.Run(state);
}

void BM_Glow2(benchmark::State& state)
{
    Bench bench("Glow2", {{"ObjectName", "Lamp.UserModif"},
                          {"Effect", std::to_string(state.range(0))},
                          {"Texture", "glow.png"},
                          {"AlphaTexture", "glow.png"},
                          {"ScaleX", "12"},
                          {"ScaleY", "12"}});
    bench.Run(state);
}

void BM_GlowEffect(benchmark::State& state)
{
    Bench bench("GlowEffect", {{"ObjetName", "Lamp.UserModif"}, {"Texture", "glow.png"}});
    bench.Run(state);
}

void BM_AnimGfx(benchmark::State& state)
{
    Bench bench("AnimGfx",
                {{"ObjetName", "Screen"}, {"Texture", "screen0.png,screen1.png"}, {"SpeedAnim", "0"}});
    bench.Run(state);
}

void BM_OndesRadio(benchmark::State& state)
{
    Bench bench("OndesRadio",
                {{"ObjetName", "Antenna"}, {"Texture", "glow.png"}, {"XScale", "4"}, {"YScale", "4"}});
    bench.Run(state);
}
} // namespace

BENCHMARK(BM_SceneAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rays)->ArgNames({"percent"})->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glow2)->ArgNames({"effect"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlowEffect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimGfx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OndesRadio)->Unit(benchmark::kMillisecond);
