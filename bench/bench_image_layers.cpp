// Frame times of the image layers at 1024x768 on the headless OpenGL device, with the show's own pictures
// (the loose files under show/, or ZEPHO_SHOW_DIR): AnimGFXLayer (renderer 0 stable, renderer 1 falling
// with four trails), ParasitesLayer, OnduleGFXLayer (its 4,096-point grid is rewritten every frame) and
// InfiniteZoom (both renderers). Beside them, the fill-rate bound: the same device filling the screen N
// times with blended textured quads, which is what the layers' pixels alone cost. Counter "fps": frames
// per second of wall time, each frame cleared, drawn and finished (glFinish).
#include "core/FrameClock.h"
#include "layers/LayerFactory.h"
#include "render/Texture.h"
#include "render/gl/GLDevice.h"
#include "resources/FileSystem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr int kWidth = 1024, kHeight = 768;
// The clock steps 1 ms a frame so that the layers see a moving LocalTime.
constexpr float kStepsPerSecond = 1000.0f;

fs::path ShowFolder()
{
    if (const char* folder = std::getenv("ZEPHO_SHOW_DIR")) return folder;
    // __FILE__ may be relative to the build folder; run from the source tree, "show" is found directly.
    const fs::path beside = fs::path(__FILE__).parent_path().parent_path() / "show";
    return fs::exists(beside) ? beside : fs::current_path() / "show";
}

std::unique_ptr<CGLDevice> OpenDevice()
{
    auto device = std::make_unique<CGLDevice>(true);
    CRenderDriver* driver = device->GetDriver(0);
    device->SelectDriver(driver);
    device->SelectDevice(&driver->types.at(0));
    device->Open(nullptr, false, kWidth, kHeight, 32);
    device->SetClearColorBuffer(true);
    device->SetClearColor(0, 0, 0, 0);
    return device;
}

using Parameters = std::vector<std::pair<std::string, std::string>>;

// Runs one layer frame after frame; the clock goes round a window of local times [first, last) so that
// the layer stays in the phase being measured.
void RunLayer(benchmark::State& state, const std::string& type, const Parameters& parameters, float first,
              float last)
{
    const fs::path previous = fs::current_path();
    CFileSystem::Reset();
    std::string error;
    if (!CFileSystem::SetWorkingFolder(ShowFolder().string(), &error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    CFileSystem::AddDefaultSearchFolders();
    FrameClock::Init();
    FrameClock::SetFixedStep(true, kStepsPerSecond);
    FrameClock::SetFrameNumber(0);
    {
        auto device = OpenDevice();
        OperationList none;
        auto layer = CLayerFactory::Instance().CreateLayer(device.get(), none, type);
        for (const auto& [name, text] : parameters)
            layer->SetParameter(name, text);
        layer->Start();
        const auto firstFrame = static_cast<uint32_t>(first * kStepsPerSecond);
        const auto window = static_cast<uint32_t>((last - first) * kStepsPerSecond);
        uint32_t frame = 0;
        for (auto _ : state)
        {
            FrameClock::SetFrameNumber(firstFrame + frame++ % window);
            device->Clear(0);
            device->BeginScene();
            layer->RenderIfLive();
            device->EndScene();
            device->Finish();
        }
        layer->Stop();
        state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    FrameClock::SetFixedStep(false, 25.0f);
    CFileSystem::Reset();
    fs::current_path(previous);
}

const std::string kAnimList = "anim_1.jpg,anim_2.jpg,anim_3.jpg,anim_4.jpg";
const std::string kZoomList =
    "zoom_1.jpg,zoom_2.jpg,zoom_3.jpg,zoom_4.jpg,zoom_1.jpg,zoom_2.jpg,zoom_3.jpg,zoom_4.jpg";

// Full screen, stable, stepping every 50 ms: one screen of pixels.
void BM_AnimGFXLayerStable(benchmark::State& state)
{
    RunLayer(state, "AnimGFXLayer", {{"Texture", kAnimList}, {"StableTime", "100"}, {"SpeedAnim", "0.05"}},
             1.0f, 50.0f);
}
BENCHMARK(BM_AnimGFXLayerStable)->Unit(benchmark::kMillisecond)->UseRealTime();

// Renderer 1 falling within the first four seconds with a step every 4 ms: the image and four trails,
// five screens of pixels.
void BM_AnimGFXLayerTrails(benchmark::State& state)
{
    RunLayer(state, "AnimGFXLayer",
             {{"Texture", kAnimList},
              {"Effect", "1"},
              {"StableTime", "0.5"},
              {"FallingTime", "100"},
              {"SpeedAnim", "0.004"}},
             0.6f, 3.9f);
}
BENCHMARK(BM_AnimGFXLayerTrails)->Unit(benchmark::kMillisecond)->UseRealTime();

// The show's jitter on a full-screen title: one screen.
void BM_ParasitesLayer(benchmark::State& state)
{
    RunLayer(state, "ParasitesLayer",
             {{"Texture", "title.jpg"},
              {"AlphaTexture", "title.jpg"},
              {"StableTime", "100"},
              {"XScale", "0.5"},
              {"YScale", "0.5"},
              {"EffectIntensity", "0.004"}},
             1.0f, 50.0f);
}
BENCHMARK(BM_ParasitesLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The wave grid filling the screen (6.4 x 4.8 units at the camera's 4.74 units of height): about one
// screen, and 4,096 points written per frame.
void BM_OnduleGFXLayer(benchmark::State& state)
{
    RunLayer(state, "OnduleGFXLayer",
             {{"Texture", "back.jpg"}, {"StableTime", "100"}, {"XScale", "6.4"}, {"YScale", "4.8"}}, 1.0f,
             50.0f);
}
BENCHMARK(BM_OnduleGFXLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Renderer 0: four nested levels, the outer two larger than the screen (about 2.3 screens); renderer 1:
// three levels (about 1.8 screens). The zoom runs through its wraps.
void BM_InfiniteZoom(benchmark::State& state)
{
    RunLayer(state, "InfiniteZoom",
             {{"Texture", kZoomList},
              {"Effect", std::to_string(state.range(0))},
              {"AlphaType", "1"},
              {"StableTime", "100"},
              {"Rotate", "0.2"}},
             1.0f, 50.0f);
}
BENCHMARK(BM_InfiniteZoom)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fill-rate bound: N full-screen quads (N = 0: the clear and finish of an empty frame) with a 256x256
// texture, alpha blended, nothing else.
void BM_FillBound(benchmark::State& state)
{
    auto device = OpenDevice();
    std::vector<uint32_t> pixels(256 * 256, 0x806040), alpha(256 * 256, 0x80);
    CTexture* texture = device->CreateTexture();
    texture->Name = "fill.png";
    texture->Width = texture->Height = 256;
    texture->Upload(pixels.data(), alpha.data());
    Vertex quad[4] = {{0.5f, -0.5f, 0, 0, 0, 0, 0xC0FFFFFF, 1, 1, 0, 0},
                      {0.5f, 0.5f, 0, 0, 0, 0, 0xC0FFFFFF, 1, 0, 0, 0},
                      {-0.5f, -0.5f, 0, 0, 0, 0, 0xC0FFFFFF, 0, 1, 0, 0},
                      {-0.5f, 0.5f, 0, 0, 0, 0, 0xC0FFFFFF, 0, 0, 0, 0}};
    const auto screens = state.range(0);
    for (auto _ : state)
    {
        device->Clear(0);
        device->BeginScene();
        device->PushMatrices();
        device->SetOrthographic(1, 1, 1, -1);
        device->SetAlphaBlend(true);
        device->SetDepthTest(false);
        device->SetSrcBlend(Blend::SrcAlpha);
        device->SetDestBlend(Blend::InvSrcAlpha);
        device->SetAlphaOp(0, AlphaOp::Modulate);
        device->SetTexture(0, texture);
        for (int64_t i = 0; i < screens; ++i)
            device->Draw(Prim::TriangleStrip, quad, 4);
        device->SetAlphaBlend(false);
        device->PopMatrices();
        device->EndScene();
        device->Finish();
    }
    device->DeleteTexture(texture);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillBound)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
