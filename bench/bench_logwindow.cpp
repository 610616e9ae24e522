// The log window's cost to the show's main thread, per frame. Needs a display (run it under xvfb-run).
//   IdleUpdate      a frame in which no line arrives: the window's Update has nothing to draw
//   LinePerFrame    one Log line every frame: the line is kept and the window redraws at most every
//                   CLogWindow::MinRedrawMs, so most frames only keep the line
//   FullRedraw      one redraw of a window holding 200 lines (the frame that does redraw), at most one
//                   every CLogWindow::MinRedrawMs as in the show (the pause is not timed), so the display
//                   server has drawn the previous picture
//   FullRedrawBackToBack  the same without the pause: bounded by the display server's drawing
#include "core/Log.h"
#include "platform/LogWindow.h"
#include "platform/Window.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
std::unique_ptr<Platform::CLogWindow> MakeWindow(benchmark::State& state)
{
    if (!Platform::HasDisplay())
    {
        state.SkipWithError("no display");
        return nullptr;
    }
    auto window = std::make_unique<Platform::CLogWindow>();
    window->ConnectToLog();
    for (int i = 0; i < 200; ++i)
        Log("Loaded [ texture%03d.jpg ]. (512x512x32)(0.00 seconds)", i);
    window->Draw();
    return window;
}

void IdleUpdate(benchmark::State& state)
{
    auto window = MakeWindow(state);
    if (!window) return;
    window->Update();
    for (auto _ : state)
        window->Update();
}
BENCHMARK(IdleUpdate)->Unit(benchmark::kMicrosecond);

void LinePerFrame(benchmark::State& state)
{
    auto window = MakeWindow(state);
    if (!window) return;
    const int drawsBefore = window->GetDrawCount();
    int frame = 0;
    for (auto _ : state)
    {
        Log("Frame %d : layer created", ++frame);
        window->Update();
    }
    state.counters["redraw_share"] =
        static_cast<double>(window->GetDrawCount() - drawsBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(LinePerFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void FullRedraw(benchmark::State& state)
{
    auto window = MakeWindow(state);
    if (!window) return;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(Platform::CLogWindow::MinRedrawMs));
        state.ResumeTiming();
        window->Draw();
    }
}
BENCHMARK(FullRedraw)->Unit(benchmark::kMicrosecond)->Iterations(60);

void FullRedrawBackToBack(benchmark::State& state)
{
    auto window = MakeWindow(state);
    if (!window) return;
    for (auto _ : state)
        window->Draw();
}
BENCHMARK(FullRedrawBackToBack)->Unit(benchmark::kMicrosecond);
} // namespace
