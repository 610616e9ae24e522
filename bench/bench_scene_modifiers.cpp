// The scene modifiers CameraFade, Fog, WaterPlane, Mercure, LensDeform and SceneBlur on the landscape
// scene, headless OpenGL at 1024x768: a whole frame in the scene player's order (PreApply, the scene,
// Apply, the repeat pass). Variant 0 is the scene alone; the others add one modifier. Counters per frame:
//   engine_ms   processor time up to EndScene (posing, modifier work, submission), without waiting for
//               the rasteriser;
//   raster_ms   the wait for the software rasteriser afterwards (glFinish): the fill-rate bound of the
//               frame's pixels on this machine, not engine work;
//   fps         whole frames a second.
// The Cpu benchmarks time the modifiers' own processor work alone: WaterPlane at SquareSize 64 with a
// simulation step every frame (its worst case), Mercure's bending of a GridSize 40 sheet.
#include "resources/ImageFixtures.h"
#include "support/BenchFiles.h"
#include "support/HeadlessBench.h"

#include "core/FrameClock.h"
#include "effects/Modifier.h"
#include "modifiers/FrameEffects.h"
#include "modifiers/ModifierFactory.h"
#include "resources/FileSystem.h"
#include "scene/LandscapeScene.h"
#include "scene/ModelWriter.h"
#include "scene/Scene.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using Parameters = BenchParameters;

const std::vector<std::pair<std::string, Parameters>>& Variants()
{
    static const std::vector<std::pair<std::string, Parameters>> variants = {
        {"", {}},
        {"CameraFade", {{"TargetCamera", "Shore"}, {"LifeTime", "100000"}}},
        {"Fog", {{"EndDensity", "0.02"}, {"RisingTime", "1"}, {"StableTime", "100000"}}},
        {"WaterPlane",
         {{"Object", "Water.UserModif.Normals"}, {"SquareSize", "64"}, {"PeakFrequency", "0.5"}}},
        {"Mercure", {{"GridSize", "40"}, {"Attenuation", "40"}}},
        {"LensDeform", {}},
        {"SceneBlur", {}},
    };
    return variants;
}

void PutImages()
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("zepho-bench-modifiers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const auto& [name, rgb] :
         {std::pair<const char*, uint32_t>{"white.png", 0xFFFFFF}, {"black.png", 0}})
    {
        PutFile(folder / name, fixtures::SolidPng(8, 8, rgb));
    }
    CFileSystem::Reset();
    CFileSystem::AddSearchFolder(folder.string() + "/");
}

struct Rig
{
    std::unique_ptr<CGLDevice> device;
    std::unique_ptr<CScene> scene;
    std::unique_ptr<CModifier> modifier;

    Rig(const std::string& type, const Parameters& parameters)
    {
        PutImages();
        FrameClock::SetFixedStep(true, 30.0f);
        FrameClock::SetFrameNumber(0);
        device = OpenHeadlessDevice();
        device->SetClearColor(0.45f, 0.6f, 0.85f, 1);
        scene = std::make_unique<CScene>(device.get());
        scene->LoadFromMemory(CSceneChunkWriter().Write(*SampleScenes::MakeLandscape(false)),
                              "landscape.zephomdl4");
        if (!type.empty())
        {
            modifier = CModifierFactory::Instance().CreateModifier(device.get(), scene.get(), {}, type);
            for (const auto& [name, value] : parameters)
                modifier->SetParameter(name, value);
            modifier->Start();
        }
    }
    ~Rig()
    {
        if (modifier) modifier->Stop();
        modifier.reset();
        scene.reset();
        FrameClock::SetFixedStep(false, 30.0f);
    }

    void Frame(uint32_t number)
    {
        FrameClock::SetFrameNumber(number);
        device->Clear(0);
        device->BeginScene();
        device->SetNearPlane(1.0f);
        device->SetFarPlane(1000.0f);
        device->SetCullMode(Cull::CounterClockwise);
        device->ApplyCamera();
        device->SetDepthTest(true);
        device->SetDepthWrite(true);
        scene->SetCurrentCameraByName("Overview");
        if (modifier) modifier->PreApplyIfLive();
        scene->DrawFrame(static_cast<float>(number % 300));
        if (modifier)
        {
            modifier->ApplyIfLive();
            if (modifier->RepeatPass()) modifier->ReapplyIfLive();
        }
        device->EndScene();
    }
};

void BM_ModifierFrame(benchmark::State& state)
{
    const auto& [type, parameters] = Variants().at(static_cast<size_t>(state.range(0)));
    state.SetLabel(type.empty() ? "scene alone" : type);
    Rig rig(type, parameters);
    uint32_t frame = 1;
    for (int i = 0; i < 5; ++i)
        rig.Frame(frame++);
    rig.device->Finish();
    CFrameSplit split;
    for (auto _ : state)
        split.Time([&] { rig.Frame(frame++); }, [&] { rig.device->Finish(); });
    split.Report(state);
}
BENCHMARK(BM_ModifierFrame)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WaterPlaneCpu(benchmark::State& state)
{
    Rig rig("WaterPlane", {{"Object", "Water.UserModif.Normals"},
                           {"SquareSize", "64"},
                           {"UpdateFrequency", "0"},
                           {"PeakFrequency", "1"}});
    rig.Frame(1);
    uint32_t frame = 2;
    for (auto _ : state)
    {
        FrameClock::SetFrameNumber(frame++);
        rig.modifier->PreApplyIfLive();
    }
}
BENCHMARK(BM_WaterPlaneCpu)->Unit(benchmark::kMicrosecond);

void BM_MercureCpu(benchmark::State& state)
{
    Rig rig("Mercure", {{"GridSize", "40"}});
    auto& sheet = static_cast<CMercure&>(*rig.modifier);
    float t = 0;
    for (auto _ : state)
    {
        sheet.Bend(t);
        t += 1.0f / 30.0f;
        benchmark::DoNotOptimize(sheet.GetGrid().data());
    }
}
BENCHMARK(BM_MercureCpu)->Unit(benchmark::kMicrosecond);
} // namespace
