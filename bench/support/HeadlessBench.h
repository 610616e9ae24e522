// The frame benchmarks' shared scaffolding: the headless OpenGL device at the show's 1024x768, and the
// split of a frame's time into the engine's part and the wait for the software rasteriser.
#pragma once

#include "render/gl/GLDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

constexpr int kBenchWidth = 1024, kBenchHeight = 768;

// Opens `device` without a window on its first driver and device type, clearing its colour buffer to
// black every frame.
void OpenHeadless(CGLDevice& device, int width = kBenchWidth, int height = kBenchHeight);
std::unique_ptr<CGLDevice> OpenHeadlessDevice(int width = kBenchWidth, int height = kBenchHeight);

// Counter "fps": the benchmark's iterations (one frame each) per second.
void ReportFrameRate(benchmark::State& state);

// Adds up, frame after frame, the engine's processor time up to EndScene and the wait for the software
// rasteriser afterwards (glFinish), which is the fill-rate bound of the frame's pixels, not engine work.
class CFrameSplit
{
public:
    // Times one frame: submit() draws it up to EndScene, wait() waits for the rasteriser.
    template <class Submit, class Wait> void Time(Submit&& submit, Wait&& wait)
    {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        submit();
        const auto submitted = Clock::now();
        wait();
        const auto done = Clock::now();
        m_engineMs += std::chrono::duration<double, std::milli>(submitted - start).count();
        m_rasterMs += std::chrono::duration<double, std::milli>(done - submitted).count();
    }

    // Counters per frame: "engine_ms", "raster_ms", and "fps", whole frames a second of both together.
    void Report(benchmark::State& state) const;
    // Counters "fps" (see ReportFrameRate) and "gl_wait_share", the part of a frame spent waiting for the
    // rasteriser at the end.
    void ReportWaitShare(benchmark::State& state) const;

private:
    double m_engineMs = 0, m_rasterMs = 0;
};
