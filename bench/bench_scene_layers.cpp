// Frame times of the layers that fly through scenes, at 1024x768 on the headless OpenGL device, with the
// show's own files (the loose files under show/, or ZEPHO_SHOW_DIR): StarField (points, trails, and the
// asteroid meshes moved per object), FocalGFX, FocalMDL and TrouDuVers. Beside them the fill-rate bound:
// the same device filling the screen N times with blended textured quads. Counter "fps": frames per second
// of wall time, each frame cleared, drawn and finished (glFinish); the CPU column is the main thread's
// time (the engine and the driver's front end; llvmpipe rasterises on its own threads).
#include "core/FrameClock.h"
#include "effects/Layer.h"
#include "layers/LayerFactory.h"
#include "layers/StarField.h"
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
constexpr float kStepsPerSecond = 1000.0f;

fs::path ShowFolder()
{
    if (const char* folder = std::getenv("ZEPHO_SHOW_DIR")) return folder;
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

// Runs one layer frame after frame; the clock goes round a window of local times [first, last) so that the
// layer stays in the phase being measured. prepare runs on the started layer before the first frame.
template <class Prepare>
void RunLayer(benchmark::State& state, const std::string& type, const Parameters& parameters, float first,
              float last, Prepare prepare)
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
    std::srand(1);
    {
        auto device = OpenDevice();
        auto layer = CLayerFactory::Instance().CreateLayer(device.get(), {}, type);
        for (const auto& [name, text] : parameters)
            layer->SetParameter(name, text);
        layer->Start();
        layer->SetTimeBase(0.0f);
        prepare(*layer);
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

void RunLayer(benchmark::State& state, const std::string& type, const Parameters& parameters, float first,
              float last)
{
    RunLayer(state, type, parameters, first, last, [](CLayer&) {});
}

// Renderer 0: 2,000 grey points; renderer 1: 300 spark quads with four trails each (1,500 small additive
// quads). Speed is low so that the swarm keeps recycling without running away.
void BM_StarField(benchmark::State& state)
{
    const bool quads = state.range(0) == 1;
    RunLayer(state, "StarField",
             {{"Effect", quads ? "1" : "0"},
              {"Count", quads ? "300" : "2000"},
              {"Length", "6"},
              {"PlaneScale", "10,8,1"},
              {"Speed", "0.002"},
              {"Texture", "spark.jpg"},
              {"XScale", "0.4"},
              {"YScale", "0.4"},
              {"Rotate", "0.2"},
              {"StableTime", "1000"}},
             1.0f, 500.0f);
}
BENCHMARK(BM_StarField)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The focus pull over the whole screen in the middle of its rise: both pictures drawn, two screens.
void BM_FocalGFX(benchmark::State& state)
{
    RunLayer(state, "FocalGFX",
             {{"BlurryMap", "focus_blur.jpg"},
              {"OrigMap", "focus_sharp.jpg"},
              {"RisingTime", "1000"},
              {"StableTime", "1"},
              {"FallingTime", "1"}},
             500.0f, 600.0f);
}
BENCHMARK(BM_FocalGFX)->Unit(benchmark::kMillisecond)->UseRealTime();

// Renderer 2 with 100 rocks of about 500 vertices each, all kept in flight (recycled at z 50). Arg 0: one
// world matrix per object over the untouched vertex buffer; arg 1: every vertex of every object moved on
// the processor and uploaded before its draw.
void BM_StarFieldRocks(benchmark::State& state)
{
    RunLayer(state, "StarField",
             {{"Effect", "2"},
              {"Count", "100"},
              {"Length", "40"},
              {"PlaneScale", "8,6,1"},
              {"Speed", "0.01"},
              {"SpeedDelta", "0"},
              {"MDLFile", "asteroids.zephomdl4"},
              {"File", "whoosh.wav"},
              {"Object", "Rock01.UserModif"},
              {"Object2", "Rock02.UserModif"},
              {"Object3", "Rock03.UserModif"},
              {"StableTime", "1000"}},
             1.0f, 500.0f,
             [&](CLayer& layer) { static_cast<CStarField&>(layer).SetTransformOnCpu(state.range(0) == 1); });
}
BENCHMARK(BM_StarFieldRocks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The glowing ring drawn twice (64 x 64 target and screen) and the overlay over the whole screen.
void BM_FocalMDL(benchmark::State& state)
{
    RunLayer(state, "FocalMDL",
             {{"MDLFile", "glowscene.zephomdl4"}, {"AlphaMap", "glowalpha.png"}, {"StableTime", "1000"}},
             1.0f, 500.0f);
}
BENCHMARK(BM_FocalMDL)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tunnel stable: the tube (1,025 vertices) bent, uploaded twice and drawn into the 512 x 512 target
// and the screen, then the target added full screen twice (fan and grid).
void BM_TrouDuVers(benchmark::State& state)
{
    RunLayer(state, "TrouDuVers",
             {{"MDLFile", "tunnel.zephomdl4"}, {"Texture", "tunnellayer.jpg"}, {"StableTime", "1000"}}, 1.0f,
             500.0f);
}
BENCHMARK(BM_TrouDuVers)->Unit(benchmark::kMillisecond)->UseRealTime();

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
