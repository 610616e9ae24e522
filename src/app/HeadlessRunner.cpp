/*
 * Drives a show frame by frame without a window. RunShowHeadless opens the offscreen device,
 * optionally attaches an offline sound mix and switches the shared frame clock to fixed steps at
 * the asked rate. It then loads and starts a sequencer and loops: set the frame number, draw, read
 * the back buffer into RGB with ReadFrame, present, clear and hand the frame to the callback. The
 * clock's previous mode is put back however the run ends.
 */
#include "app/HeadlessRunner.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "platform/Affinity.h"
#include "render/gl/GLDevice.h"
#include "resources/FileSystem.h"
#include "sequencer/Sequencer.h"
#include "sound/SoundSystem.h"

#include <memory>

HeadlessFrame ReadFrame(CRenderDevice& device, int width, int height)
{
    HeadlessFrame frame;
    frame.width = width;
    frame.height = height;
    // Zero-filled first, so a back buffer that cannot be locked yields a black frame of the asked
    // size.
    frame.rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    int pitch = 0;
    const auto* base = static_cast<const uint8_t*>(device.LockBackBuffer(&pitch));
    if (!base) return frame;
    for (int y = 0; y < height; ++y)
    {
        // Rows are stepped by the device's pitch in bytes, which can be wider than the visible
        // pixels.
        const uint8_t* row = base + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        for (int x = 0; x < width; ++x)
        {
            uint8_t* out =
                &frame
                     .rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            if (device.DisplayBits == 16)
            {
                const uint16_t p = reinterpret_cast<const uint16_t*>(row)[x];
                // 5-6-5 is widened by shifts alone: p = 0xFFFF gives 248, 252, 248, so full white
                // does not reach 255.
                out[0] = static_cast<uint8_t>((p >> 11) << 3);
                out[1] = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
                out[2] = static_cast<uint8_t>((p & 0x1F) << 3);
            }
            else
            {
                const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
                out[0] = static_cast<uint8_t>(p >> 16);
                out[1] = static_cast<uint8_t>(p >> 8);
                out[2] = static_cast<uint8_t>(p);
            }
        }
    }
    device.UnlockBackBuffer();
    return frame;
}

std::unique_ptr<CRenderDevice> OpenOffscreenDevice(int width, int height, int bits)
{
    auto device = std::make_unique<CGLDevice>(true);
    if (device->GetDriverCount() < 1 || device->GetDriver(0)->types.empty())
        TextError("No headless OpenGL device");
    CRenderDriver* driver = device->GetDriver(0);
    device->SelectDriver(driver);
    device->SelectDevice(&driver->types[0]);
    if (!device->Open(nullptr, false, width, height, bits)) TextError("No headless OpenGL device");
    return device;
}

int RunShowHeadless(const std::string& folder, int frames, float fps, const HeadlessFrameCallback& callback,
                    const HeadlessOptions& options)
{
    // Written as !(fps > 0) so that NaN is rejected as well as zero and negative rates.
    if (!(fps > 0.0f)) FatalError("Invalid frame rate %f for a headless run", fps);
    Platform::ConfineMainThreadToProcessor0();
    FrameClock::Init();
    CFileSystem::AddSearchFolder(folder);

    const std::unique_ptr<CRenderDevice> device =
        OpenOffscreenDevice(options.width, options.height, options.bits);

    std::unique_ptr<CSoundSystem> sound;
    if (options.sound)
    {
        sound = std::make_unique<CSoundSystem>();
        // Attached only when both the offline init and Start succeed; otherwise the show runs
        // silent.
        if (sound->InitOffline(44100) && sound->Start()) device->SoundSystem = sound.get();
    }

    const bool wasFixed = FrameClock::IsFixedStep();
    const float previousRate = FrameClock::GetStepsPerSecond();
    FrameClock::SetFixedStep(true, fps);
    FrameClock::SetFrameNumber(0);
    struct RestoreClock
    {
        bool fixed;
        float rate;
        // Runs during unwinding too, so an error thrown by the sequencer still restores the clock.
        ~RestoreClock() { FrameClock::SetFixedStep(fixed, rate); }
    } restore{wasFixed, previousRate};

    device->SetClearColorBuffer(true);
    device->SetClearColor(0, 0, 0, 0);
    device->Clear(0);

    int rendered = 0;
    {
        // The sequencer goes before the sound system and the device it uses.
        CSequencer sequencer(device.get());
        sequencer.Load(options.script);
        sequencer.Start();
        device->Clear(0);
        for (int k = 0; k < frames; ++k)
        {
            // Frame k at a fixed step of 1 / fps: frame 50 at 25 fps is 2 seconds in.
            FrameClock::SetFrameNumber(static_cast<uint32_t>(k));
            device->BeginScene();
            const bool running = sequencer.Update();
            device->EndScene();
            // Update returning false means the show has ended: this frame is neither counted nor
            // read.
            if (!running) break;
            ++rendered;
            // Read after EndScene and before the Clear below, which would wipe the picture.
            const HeadlessFrame frame = [&]
            {
                HeadlessFrame f = ReadFrame(*device, options.width, options.height);
                f.index = k;
                return f;
            }();
            device->Present(0);
            device->Clear(0);
            if (callback && !callback(frame)) break;
        }
    }
    // Detached because `sound` is destroyed before the device, which would otherwise keep a
    // pointer to it.
    device->SoundSystem = nullptr;
    return rendered;
}
