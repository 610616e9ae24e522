/*
 * Measures single show layers and the raw fill rate on the headless device. RunShowLayer points
 * the file system at the show's folder, steps the clock 1 ms a frame, creates the layer by type
 * with its parameters, and renders it frame after frame over a fixed window of local times,
 * putting the clock, file system and working folder back at the end. RunFillBound draws a chosen
 * number of alpha-blended textured quads a frame with nothing else, as the bound a layer's frame
 * rate can be set against.
 */
#include "support/ShowLayerBench.h"

#include "support/HeadlessBench.h"

#include "core/FrameClock.h"
#include "effects/Layer.h"
#include "layers/LayerFactory.h"
#include "render/Texture.h"
#include "resources/FileSystem.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
// 1000 steps a second: each benchmark iteration advances LocalTime by 1 ms.
constexpr float kStepsPerSecond = 1000.0f;

fs::path ShowFolder()
{
    // The environment variable wins over both folders found from the source tree.
    if (const char* folder = std::getenv("ZEPHO_SHOW_DIR")) return folder;
    // __FILE__ may be relative to the build folder; run from the source tree, "show" is found directly.
    const fs::path beside = fs::path(__FILE__).parent_path().parent_path().parent_path() / "show";
    return fs::exists(beside) ? beside : fs::current_path() / "show";
}
} // namespace

void RunShowLayer(benchmark::State& state, const std::string& type, const BenchParameters& parameters,
                  float first, float last, const std::function<void(CLayer&)>& prepare)
{
    // Saved so that the working folder the benchmark started in is restored at the end.
    const fs::path previous = fs::current_path();
    CFileSystem::Reset();
    std::string error;
    if (!CFileSystem::SetWorkingFolder(ShowFolder().string(), &error))
    {
        // The benchmark is skipped before the clock or a device is touched, so nothing needs
        // undoing.
        state.SkipWithError(error.c_str());
        return;
    }
    CFileSystem::AddDefaultSearchFolders();
    FrameClock::Init();
    FrameClock::SetFixedStep(true, kStepsPerSecond);
    FrameClock::SetFrameNumber(0);
    // A fixed seed makes the layer's random choices the same in every run.
    std::srand(1);
    {
        // Device and layer live in this block so that both are gone before the clock and file
        // system are reset below.
        auto device = OpenHeadlessDevice();
        auto layer = CLayerFactory::Instance().CreateLayer(device.get(), {}, type);
        for (const auto& [name, text] : parameters)
            layer->SetParameter(name, text);
        layer->Start();
        layer->SetTimeBase(0.0f);
        if (prepare) prepare(*layer);
        // Example: first 2.0 and last 2.5 give firstFrame 2000 and window 500, so frames run 2000
        // to 2499 and then wrap to 2000; last must exceed first by at least 1 ms for the window to
        // be non-zero.
        const auto firstFrame = static_cast<uint32_t>(first * kStepsPerSecond);
        const auto window = static_cast<uint32_t>((last - first) * kStepsPerSecond);
        uint32_t frame = 0;
        for (auto _ : state)
        {
            // The modulo applies to the value before the increment, so the first iteration draws
            // firstFrame itself.
            FrameClock::SetFrameNumber(firstFrame + frame++ % window);
            device->Clear(0);
            device->BeginScene();
            layer->RenderIfLive();
            device->EndScene();
            // Waiting for the rasteriser puts each frame's whole fill cost inside its iteration.
            device->Finish();
        }
        layer->Stop();
        ReportFrameRate(state);
    }
    FrameClock::SetFixedStep(false, 25.0f);
    CFileSystem::Reset();
    fs::current_path(previous);
}

void RunFillBound(benchmark::State& state)
{
    auto device = OpenHeadlessDevice();
    // One 256x256 texture with every pixel the same colour and alpha.
    std::vector<uint32_t> pixels(256 * 256, 0x806040), alpha(256 * 256, 0x80);
    CTexture* texture = device->CreateTexture();
    texture->Name = "fill.png";
    texture->Width = texture->Height = 256;
    texture->Upload(pixels.data(), alpha.data());
    Vertex quad[4] = {{0.5f, -0.5f, 0, 0, 0, 0, 0xC0FFFFFF, 1, 1, 0, 0},
                      {0.5f, 0.5f, 0, 0, 0, 0, 0xC0FFFFFF, 1, 0, 0, 0},
                      {-0.5f, -0.5f, 0, 0, 0, 0, 0xC0FFFFFF, 0, 1, 0, 0},
                      {-0.5f, 0.5f, 0, 0, 0, 0, 0xC0FFFFFF, 0, 0, 0, 0}};
    // 0 quads leaves only the clear and finish of an empty frame.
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
        // Blending and matrices are restored every frame so that each iteration starts from the
        // same state.
        device->SetAlphaBlend(false);
        device->PopMatrices();
        device->EndScene();
        device->Finish();
    }
    // The texture is given back to the device before the device is destroyed at the end of the
    // function.
    device->DeleteTexture(texture);
    ReportFrameRate(state);
}
