// The built-in show (the loose files under show/, or ZEPHO_SHOW_DIR) part by part at 1024x768, played
// as the player plays it: the real-time clock, no recording. Two modes:
//   BM_ShowPartHeadless/P  off screen on the EGL device (what --headless draws, without the video capture)
//   BM_ShowPartLive/P      in a window on the display (run under Xvfb), "NoVSync": frames are presented
//                          without waiting for the retrace, so the rate is what the machine can draw
// For each part P (from 1) the player starts at four moments spread over the part (15, 40, 65 and 90 %
// of its length, reached with the same seek as --start); at each it draws two frames to settle (first
// uses of textures), then times kTimedFrames frames, each ended with a wait for the rasteriser
// (glFinish), so a frame's time is all of its work. Counters, per frame, over the four moments:
//   fps        frames per second
//   frame_ms   the mean frame time; worst_ms the mean of the slowest moment
//   screens    the pixels the part draws, in screens of 1024x768: the fragments that pass the depth test
//              in every draw of the frame (back buffer and render targets), counted by an occlusion query
//              around the whole frame over kCountedFrames further frames (not timed: the count waits)
//   bound_ms   the fill-rate bound: screens x the measured time of one full-screen, textured (256x256,
//              bilinear), alpha-blended quad on this device, plus the measured time of one clear of colour
//              and depth. It is what the device needs for the part's pixels if every draw cost only its
//              blended pixels; everything above it is per-draw, per-layer and CPU work.
//   ratio      frame_ms / bound_ms (the aim is 1.5 or less)
//   quad_ms, clear_ms  the measured costs behind the bound
//   cpu_ms, cpu_bound_ms, cpu_ratio  the same in processor time of the whole process (the rasteriser's
//              threads included): the work done, which other programs on a shared machine change far less
//              than the wall time
// The machine's load changes the wall-time figures: compare runs made one after the other, and give the
// load (uptime) beside them. scripts/bench-show-parts runs both modes and prints a table.
#include "app/CommandLine.h"
#include "app/ShowApplication.h"
#include "core/FrameClock.h"
#include "platform/Window.h"
#include "render/Texture.h"
#include "render/gl/GLDevice.h"
#include "resources/FileSystem.h"
#include "sequencer/Sequencer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr int kWidth = 1024, kHeight = 768;
constexpr int kSettleFrames = 2;
constexpr int kTimedFrames = 8;
constexpr int kCountedFrames = 3;
constexpr std::array<double, 4> kMoments = {0.15, 0.40, 0.65, 0.90};

fs::path ShowFolder()
{
    if (const char* folder = std::getenv("ZEPHO_SHOW_DIR")) return folder;
    return fs::path(__FILE__).parent_path().parent_path() / "show";
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Processor time of the whole process (the rasteriser's threads too): the work, whatever else runs.
double ProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The costs behind the bound, measured once per process on a headless device of the show's size: one
// full-screen blended textured quad, one clear of colour and depth (medians of five runs).
struct FillCosts
{
    double quadSeconds = 0, clearSeconds = 0;
    double quadCpu = 0, clearCpu = 0; // processor time
};

const FillCosts& MeasureFillCosts()
{
    static const FillCosts costs = []
    {
        FillCosts result;
        CGLDevice device(true);
        CRenderDriver* driver = device.GetDriver(0);
        device.SelectDriver(driver);
        device.SelectDevice(&driver->types.at(0));
        if (!device.Open(nullptr, false, kWidth, kHeight, 32)) return result;
        device.SetClearColorBuffer(true);
        device.SetClearColor(0, 0, 0, 0);
        std::vector<uint32_t> pixels(256 * 256), alpha(256 * 256);
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            pixels[i] = uint32_t((i * 2654435761u) & 0xFFFFFF);
            alpha[i] = uint32_t((i >> 8) & 0xFF);
        }
        CTexture* texture = device.CreateTexture();
        texture->Name = "fill.png";
        texture->Width = texture->Height = 256;
        texture->Upload(pixels.data(), alpha.data());
        Vertex quad[4];
        const float corners[4][4] = {
            {-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 1, 1}};
        for (int i = 0; i < 4; ++i)
            quad[i] = Vertex{corners[i][0], corners[i][1], 0, 0, 0, -1, 0xC0FFFFFF,
                             corners[i][2], corners[i][3], 0, 0};
        constexpr int kQuads = 20, kClears = 20, kRuns = 5;
        std::vector<double> quads, clears, quadCpus, clearCpus;
        for (int run = 0; run < kRuns; ++run)
        {
            device.Clear(0);
            device.BeginScene();
            device.SetOrthographic(1, 1, 1, -1);
            device.SetDepthTest(false);
            device.SetAlphaBlend(true);
            device.SetSrcBlend(Blend::SrcAlpha);
            device.SetDestBlend(Blend::InvSrcAlpha);
            device.SetTexture(0, texture);
            device.SetTextureFiltering(0, true);
            device.Finish();
            auto start = std::chrono::steady_clock::now();
            double cpu = ProcessSeconds();
            for (int q = 0; q < kQuads; ++q)
                device.Draw(Prim::TriangleStrip, quad, 4);
            device.Finish();
            quads.push_back(Seconds(std::chrono::steady_clock::now() - start) / kQuads);
            quadCpus.push_back((ProcessSeconds() - cpu) / kQuads);
            device.EndScene();
            start = std::chrono::steady_clock::now();
            cpu = ProcessSeconds();
            for (int c = 0; c < kClears; ++c)
            {
                device.Clear(0);
                device.Finish();
            }
            clears.push_back(Seconds(std::chrono::steady_clock::now() - start) / kClears);
            clearCpus.push_back((ProcessSeconds() - cpu) / kClears);
        }
        device.SetTexture(0, nullptr);
        device.DeleteTexture(texture);
        const auto median = [](std::vector<double>& values)
        {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        result.quadSeconds = median(quads);
        result.clearSeconds = median(clears);
        result.quadCpu = median(quadCpus);
        result.clearCpu = median(clearCpus);
        return result;
    }();
    return costs;
}

void RunPart(benchmark::State& state, bool headless)
{
    const int part = static_cast<int>(state.range(0));
    if (!headless && !Platform::HasDisplay())
    {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    const FillCosts& costs = MeasureFillCosts();
    const fs::path previous = fs::current_path();
    FrameClock::Init();

    double timedSeconds = 0, worstSeconds = 0, fragments = 0, cpuSeconds = 0;
    int timedFrames = 0, countedFrames = 0;
    for (auto _ : state)
    {
        CFileSystem::Reset();
        std::string error;
        if (!CFileSystem::SetWorkingFolder(ShowFolder().string(), &error))
        {
            state.SkipWithError(error.c_str());
            break;
        }
        SCommandLine commandLine;
        commandLine.width = kWidth;
        commandLine.height = kHeight;
        commandLine.headless = headless;
        commandLine.noVSync = true;
        commandLine.switchText = "NoVSync";
        commandLine.start = SStartTime{part, 0.0};
        CShowApplication application(nullptr, commandLine, 1, headless);
        if (!application.Init())
        {
            state.SkipWithError("the player did not start");
            break;
        }
        auto* device = dynamic_cast<CGLDevice*>(application.GetDevice());
        CSequencer* sequencer = application.GetSequencer();
        if (!device || !sequencer || part > static_cast<int>(sequencer->Parts().size()))
        {
            state.SkipWithError("no GL device or no such part");
            break;
        }
        const auto end = sequencer->Parts()[static_cast<size_t>(part - 1)]->GetEndPoint();
        const double length = end ? static_cast<double>(end->time) : 30.0;
        for (double moment : kMoments)
        {
            application.SeekTo(SSeekTarget{part, moment * length});
            for (int i = 0; i < kSettleFrames; ++i)
                application.Frame();
            device->Finish();
            const auto start = std::chrono::steady_clock::now();
            const double cpu = ProcessSeconds();
            for (int i = 0; i < kTimedFrames; ++i)
            {
                application.Frame();
                device->Finish();
            }
            const double seconds = Seconds(std::chrono::steady_clock::now() - start);
            cpuSeconds += ProcessSeconds() - cpu;
            timedSeconds += seconds;
            timedFrames += kTimedFrames;
            worstSeconds = std::max(worstSeconds, seconds / kTimedFrames);
            for (int i = 0; i < kCountedFrames; ++i)
            {
                device->BeginFragmentCount();
                application.Frame();
                fragments += static_cast<double>(device->EndFragmentCount());
                ++countedFrames;
            }
        }
        state.SetIterationTime(timedSeconds);
        application.Shutdown();
    }
    fs::current_path(previous);
    CFileSystem::Reset();
    if (timedFrames == 0 || countedFrames == 0) return;
    const double frameSeconds = timedSeconds / timedFrames;
    const double screens = fragments / countedFrames / (double(kWidth) * kHeight);
    const double bound = screens * costs.quadSeconds + costs.clearSeconds;
    state.counters["fps"] = 1.0 / frameSeconds;
    state.counters["frame_ms"] = 1000 * frameSeconds;
    state.counters["worst_ms"] = 1000 * worstSeconds;
    state.counters["screens"] = screens;
    state.counters["bound_ms"] = 1000 * bound;
    state.counters["ratio"] = bound > 0 ? frameSeconds / bound : 0.0;
    const double cpuBound = screens * costs.quadCpu + costs.clearCpu;
    state.counters["cpu_ms"] = 1000 * cpuSeconds / timedFrames;
    state.counters["cpu_bound_ms"] = 1000 * cpuBound;
    state.counters["cpu_ratio"] = cpuBound > 0 ? cpuSeconds / timedFrames / cpuBound : 0.0;
    state.counters["quad_ms"] = 1000 * costs.quadSeconds;
    state.counters["clear_ms"] = 1000 * costs.clearSeconds;
    state.counters["quad_cpu_ms"] = 1000 * costs.quadCpu;
}

void BM_ShowPartHeadless(benchmark::State& state)
{
    RunPart(state, true);
}
void BM_ShowPartLive(benchmark::State& state)
{
    RunPart(state, false);
}
BENCHMARK(BM_ShowPartHeadless)
    ->DenseRange(1, 5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ShowPartLive)->DenseRange(1, 5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
