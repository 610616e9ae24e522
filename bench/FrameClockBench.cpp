// The frame clock is read many times per frame by every layer and modifier.
#include "core/FrameClock.h"

#include <benchmark/benchmark.h>

static void FrameClockNowRealTime(benchmark::State& state)
{
    FrameClock::Init();
    FrameClock::SetFixedStep(false, 25.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(FrameClock::Now());
}
BENCHMARK(FrameClockNowRealTime);

static void FrameClockNowFixedStep(benchmark::State& state)
{
    FrameClock::SetFixedStep(true, 25.0f);
    FrameClock::SetFrameNumber(1234);
    for (auto _ : state)
        benchmark::DoNotOptimize(FrameClock::Now());
    FrameClock::SetFixedStep(false, 25.0f);
}
BENCHMARK(FrameClockNowFixedStep);
