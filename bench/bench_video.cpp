// Video output speed: back-buffer conversion and encoding with the default codecs at the show's sizes.
// Reports frames per second and, per frame, the time of the capture conversion (main thread), the
// colour conversion for the encoder and the encoding itself (encoder thread).
#include "app/VideoOutput.h"
#include "app/VideoWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace
{
// The back buffers are cycled by k % kPictures, so 100 frames repeat 8 pictures in which the disc
// moves.
constexpr int kPictures = 8;

// 32-bit back buffers of a moving scene: smooth gradients, a bright disc and fine stripes, so the
// encoders see both flat and detailed areas.
std::vector<std::vector<uint32_t>> MakeBackBuffers(int width, int height)
{
    // At 1024x768 each picture is 786,432 pixels, or 3 MB, and the eight together take 24 MB.
    std::vector<std::vector<uint32_t>> buffers(kPictures, std::vector<uint32_t>(width * height));
    for (int t = 0; t < kPictures; ++t)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // The disc centre moves right by 5% of the width per picture: at 640 wide it is at
                // x = 192 for t = 0 and x = 416 for t = 7, with radius 96 at 480 high.
                const double dx = x - width * (0.3 + 0.05 * t), dy = y - height * 0.5;
                const bool disc = dx * dx + dy * dy < (height * 0.2) * (height * 0.2);
                const uint32_t r = disc ? 250 : (x * 255 / width);
                const uint32_t g = disc ? 230 : (y * 255 / height);
                // Gives 3-pixel-wide bright blue stripes every 12 columns in the bottom quarter,
                // shifted 3 pixels per picture.
                const uint32_t b = ((x / 3 + t) % 4 == 0 && y > height * 3 / 4) ? 255 : 96;
                // Packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, matching
                // the masks passed to ConvertToVideoFrame below.
                buffers[t][y * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
    return buffers;
}

// Processor time of the whole process (every thread), so the figures mean something on a busy machine.
double ProcessCpuSeconds()
{
    timespec t{};
    // This clock sums every thread of the process, so cpu_ms includes the encoder thread and can
    // exceed wall time per frame.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void RecordFrames(benchmark::State& state, const char* extension)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int frames = 100;
    const auto buffers = MakeBackBuffers(width, height);
    const std::string file =
        (std::filesystem::temp_directory_path() / ("zepho_bench_" + std::to_string(getpid()) + extension))
            .string();
    // The same block of 2 * VideoSoundRate / 25 samples of a sine is written after every picture.
    std::vector<int16_t> sound(2 * VideoSoundRate / 25, 0);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<int16_t>(8000 * std::sin(i * 0.03));

    double capture = 0, convert = 0, encode = 0, total = 0, cpu = 0;
    for (auto _ : state)
    {
        // Both clocks start before Open and stop after Close, so writer setup and finishing the
        // file count in fps and cpu_ms.
        const double cpuStart = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        CVideoOutSettings settings;
        settings.FileName = file;
        settings.Progress = false;
        CAviWriter writer;
        writer.Open(width, height, settings);
        std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
        for (int k = 0; k < frames; ++k)
        {
            const auto before = std::chrono::steady_clock::now();
            ConvertToVideoFrame(buffers[k % kPictures].data(), width * 4, width, height, 32, 0xFF0000, 0xFF00,
                                0xFF, frame);
            // Only the main-thread conversion counts as capture; WriteFrame and WriteSound count
            // only in the total.
            capture += Seconds(std::chrono::steady_clock::now() - before);
            writer.WriteFrame(frame);
            writer.WriteSound(sound);
        }
        writer.Close();
        // The writer's colour and encoding times are summed over iterations and divided per frame
        // at the end.
        convert += writer.GetStats().ColourSeconds;
        encode += writer.GetStats().EncodeSeconds;
        total += Seconds(std::chrono::steady_clock::now() - start);
        cpu += ProcessCpuSeconds() - cpuStart;
    }
    std::filesystem::remove(file);
    // With Iterations(2) this is 200 frames, so 200 frames in 4 s of total would give fps = 50.
    const double count = static_cast<double>(frames) * state.iterations();
    state.SetItemsProcessed(static_cast<int64_t>(count));
    state.counters["fps"] = count / total;
    state.counters["capture_ms"] = 1000 * capture / count;
    state.counters["colour_ms"] = 1000 * convert / count;
    state.counters["encode_ms"] = 1000 * encode / count;
    state.counters["cpu_ms"] = 1000 * cpu / count;
}

void BM_RecordAviMjpeg(benchmark::State& state)
{
    // The file extension is the only difference from BM_RecordMp4H264.
    RecordFrames(state, ".avi");
}
void BM_RecordMp4H264(benchmark::State& state)
{
    RecordFrames(state, ".mp4");
}

void BM_ConvertBackBuffer(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int bits = static_cast<int>(state.range(2));
    // 16-bit buffers use 2 bytes per pixel with 5-6-5 masks; every other value takes the 32-bit
    // path.
    const int pixelBytes = bits == 16 ? 2 : 4;
    std::vector<uint8_t> back(static_cast<size_t>(width) * height * pixelBytes, 0x5A);
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
    for (auto _ : state)
    {
        if (bits == 16)
            ConvertToVideoFrame(back.data(), width * 2, width, height, 16, 0xF800, 0x07E0, 0x001F, frame);
        else
            ConvertToVideoFrame(back.data(), width * 4, width, height, 32, 0xFF0000, 0xFF00, 0xFF, frame);
        benchmark::DoNotOptimize(frame.data());
    }
    // Each iteration converts one whole frame, so items per second are frames per second.
    state.SetItemsProcessed(state.iterations());
}
} // namespace

// Wall time is reported because encoding runs on the writer's thread, which the main thread's
// processor time would miss; two fixed iterations of 100 frames each bound the run.
BENCHMARK(BM_RecordAviMjpeg)
    ->Args({640, 480})
    ->Args({1024, 768})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RecordMp4H264)
    ->Args({640, 480})
    ->Args({1024, 768})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ConvertBackBuffer)
    ->Args({640, 480, 32})
    ->Args({1024, 768, 32})
    ->Args({640, 480, 16})
    ->Unit(benchmark::kMicrosecond);
