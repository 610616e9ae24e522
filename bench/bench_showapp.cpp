// Headless recording of the built-in show (the loose files under show/, or ZEPHO_SHOW_DIR) with the
// default codecs: frames per second of the whole player loop, and where the time goes. Counters:
//   fps          frames recorded per second of wall time (rendering, capture, sound, encoding overlap)
//   readback_ms  reading the back buffer once (measured separately on the same device)
//   convert_ms   converting that back buffer to a 24-bit video frame once (measured separately)
//   capture_ms   the whole capture on the main thread: waiting for the software rasteriser to finish
//                the frame, read-back, conversion to 24 bits, hand-over to the encoder thread (which
//                waits when the encoder is behind)
//   sound_ms     offline sound mixing for one frame
//   colour_ms    the encoder thread's conversion to the codec's pixel format
//   encode_ms    the encoder thread's encoding and writing
// All per frame; the shares are of the main thread's frame time.
#include "app/CommandLine.h"
#include "app/ShowApplication.h"
#include "app/VideoOutput.h"
#include "core/FrameClock.h"
#include "render/RenderDevice.h"
#include "resources/FileSystem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr int kFrames = 100; // 4 s of show at 25 frames per second

fs::path ShowFolder()
{
    if (const char* folder = std::getenv("ZEPHO_SHOW_DIR")) return folder;
    return fs::path(__FILE__).parent_path().parent_path() / "show";
}

void BM_RecordBuiltInShow(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const fs::path previous = fs::current_path();
    const fs::path output =
        fs::temp_directory_path() / ("zepho-bench-" + std::to_string(::getpid()) + ".avi");
    FrameClock::Init();

    double frames = 0, wall = 0, frameSeconds = 0, capture = 0, sound = 0, colour = 0, encode = 0,
           readback = 0;
    int readbacks = 0;
    double convert = 0;
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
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
        commandLine.videoFile = output.string();
        commandLine.width = width;
        commandLine.height = height;
        commandLine.headless = true;
        CShowApplication application(nullptr, commandLine, 1, true);
        application.Init();

        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i)
            application.Frame();
        // Read-back alone, on the same device and picture.
        const auto readStart = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i)
        {
            int pitch = 0;
            benchmark::DoNotOptimize(application.GetDevice()->LockBackBuffer(&pitch));
            application.GetDevice()->UnlockBackBuffer();
        }
        const auto readEnd = std::chrono::steady_clock::now();
        readback += std::chrono::duration<double>(readEnd - readStart).count();
        readbacks += 20;
        // Conversion alone, from the same back buffer.
        {
            CRenderDevice& device = *application.GetDevice();
            int pitch = 0;
            const void* pixels = device.LockBackBuffer(&pitch);
            const auto convertStart = std::chrono::steady_clock::now();
            for (int i = 0; i < 20; ++i)
                ConvertToVideoFrame(pixels, pitch, width, height, device.DisplayBits, device.RedMask,
                                    device.GreenMask, device.BlueMask, frame);
            convert += std::chrono::duration<double>(std::chrono::steady_clock::now() - convertStart).count();
            device.UnlockBackBuffer();
        }
        const auto convertEnd = std::chrono::steady_clock::now();
        const CShowTimings timings = application.GetTimings();
        application.Shutdown(); // waits for the encoder to finish the file
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
            std::chrono::duration<double>(readEnd - readStart).count() -
            std::chrono::duration<double>(convertEnd - readEnd).count();
        state.SetIterationTime(seconds);

        frames += kFrames;
        wall += seconds;
        frameSeconds += timings.FrameSeconds;
        capture += timings.CaptureSeconds;
        sound += timings.SoundSeconds;
        colour += application.GetAviWriter().GetStats().ColourSeconds;
        encode += application.GetAviWriter().GetStats().EncodeSeconds;
    }
    fs::current_path(previous);
    CFileSystem::Reset();
    fs::remove(output);
    if (frames == 0) return;
    state.counters["fps"] = frames / wall;
    state.counters["frame_ms"] = 1000 * frameSeconds / frames;
    state.counters["readback_ms"] = readbacks ? 1000 * readback / readbacks : 0;
    state.counters["convert_ms"] = readbacks ? 1000 * convert / readbacks : 0;
    state.counters["capture_ms"] = 1000 * capture / frames;
    state.counters["capture_share"] = capture / frameSeconds;
    state.counters["sound_ms"] = 1000 * sound / frames;
    state.counters["colour_ms"] = 1000 * colour / frames;
    state.counters["encode_ms"] = 1000 * encode / frames;
}
BENCHMARK(BM_RecordBuiltInShow)
    ->Args({640, 480})
    ->Args({1024, 768})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
} // namespace
