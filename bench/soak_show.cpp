// Soak of the built-in show: plays it headless from start to end again and again in one process, on one
// render device and one sound system, for a given number of minutes. Whatever an effect forgets to
// release at Stop (textures, vertex buffers, render targets, sounds) piles up from one loop to the next,
// so the resident memory after the first loop must stay flat. bench/soak runs this and samples the
// memory every minute; this program prints one line per loop with its frames and the resident memory.
//
//   soak_show [MINUTES [SHOW_FOLDER [WIDTHxHEIGHT]]]     defaults: 60, the repository's show/, 640x480
#include "app/HeadlessRunner.h"
#include "core/FrameClock.h"
#include "platform/Affinity.h"
#include "render/gl/GLDevice.h"
#include "resources/FileSystem.h"
#include "sequencer/Sequencer.h"
#include "sound/SoundSystem.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr float kFramesPerSecond = 25.0f;
// A show that never ends would soak in its first loop only: each loop is cut after this many frames.
constexpr int kMaxFramesPerLoop = 25 * 60 * 10;

// VmRSS of this process in kB, from /proc (0 when it can't be read).
long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

struct SSoakOptions
{
    double minutes = 60;
    fs::path show = fs::path(__FILE__).parent_path().parent_path() / "show";
    int width = 640, height = 480;
};

SSoakOptions ParseOptions(int argc, char** argv)
{
    SSoakOptions options;
    if (argc > 1) options.minutes = std::strtod(argv[1], nullptr);
    if (argc > 2) options.show = argv[2];
    if (argc > 3 && std::sscanf(argv[3], "%dx%d", &options.width, &options.height) != 2)
        throw std::runtime_error(std::string("bad size ") + argv[3]);
    return options;
}

std::unique_ptr<CGLDevice> OpenHeadlessDevice(int width, int height)
{
    auto device = std::make_unique<CGLDevice>(true);
    if (device->GetDriverCount() < 1 || device->GetDriver(0)->types.empty())
        throw std::runtime_error("no headless OpenGL device");
    CRenderDriver* driver = device->GetDriver(0);
    device->SelectDriver(driver);
    device->SelectDevice(&driver->types[0]);
    if (!device->Open(nullptr, false, width, height, 32))
        throw std::runtime_error("no headless OpenGL device");
    return device;
}

// One play of the show from frame 0 to its end, with the frame's sound mixed as a recording does.
int PlayOnce(CGLDevice& device, CSoundSystem* sound, int width, int height)
{
    CSequencer sequencer(&device);
    sequencer.Load("Script.txt");
    FrameClock::SetFrameNumber(0);
    sequencer.Start();
    device.Clear(0);
    std::vector<int16_t> mix(2 * 44100 / 25);
    int frames = 0;
    for (; frames < kMaxFramesPerLoop; ++frames)
    {
        FrameClock::SetFrameNumber(static_cast<uint32_t>(frames));
        device.BeginScene();
        const bool running = sequencer.Update();
        device.EndScene();
        if (!running) break;
        // Reading the back buffer waits for the rasteriser as a recording's capture does.
        ReadFrame(device, width, height);
        if (sound) sound->RenderOffline(mix.data(), mix.size() / 2);
        device.Present(0);
        device.Clear(0);
    }
    return frames;
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        const SSoakOptions options = ParseOptions(argc, argv);
        Platform::ConfineMainThreadToProcessor0();
        FrameClock::Init();
        FrameClock::SetFixedStep(true, kFramesPerSecond);
        CFileSystem::AddSearchFolder(options.show.string());
        auto device = OpenHeadlessDevice(options.width, options.height);
        auto sound = std::make_unique<CSoundSystem>();
        const bool withSound = sound->InitOffline(44100) && sound->Start();
        if (withSound) device->SoundSystem = sound.get();

        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double, std::ratio<60>>(options.minutes);
        std::printf("soak: %s at %dx%d for %.1f min, sound %s\n", options.show.string().c_str(),
                    options.width, options.height, options.minutes, withSound ? "on" : "off");
        for (int loop = 1; std::chrono::steady_clock::now() < end; ++loop)
        {
            const int frames =
                PlayOnce(*device, withSound ? sound.get() : nullptr, options.width, options.height);
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("loop %d: %d frames, %.1f min, RSS %.1f MB\n", loop, frames, elapsed / 60,
                        ResidentKb() / 1024.0);
            std::fflush(stdout);
            if (frames == 0) throw std::runtime_error("the show rendered no frame");
        }
        device->SoundSystem = nullptr;
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "soak_show: %s\n", e.what());
        return 1;
    }
}
