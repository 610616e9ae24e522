// One frame of the sequencer: a part with 500 time blocks still waiting (all visited every frame) and 100
// live layers (image layers with each renderer and flashes) on a device that draws nothing. Reports the
// heap allocations per frame, which must stay 0 once the part runs.
#include "support/NullDevice.h"

#include "core/FrameClock.h"
#include "sequencer/Sequencer.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
Operation Create(const std::string& effect, std::vector<Parameter> parameters)
{
    Operation op;
    op.kind = OperationKind::Create;
    op.target = effect;
    op.parameters = std::move(parameters);
    return op;
}

void BuildPart(CSequencer& sequencer, int blocks, int layers)
{
    CPart& part = sequencer.AddPart();
    TimeBlock start;
    start.time = -1.0f;
    for (int i = 0; i < layers; ++i)
    {
        if (i % 5 == 4)
            start.operations.push_back(
                Create("Flash", {{"RisingTime", "1000"}, {"StableTime", "1000"}, {"FallingTime", "1000"}}));
        else
            start.operations.push_back(Create("GFXLayer", {{"Effect", std::to_string(i % 4 == 2 ? 0 : i % 4)},
                                                           {"AlphaType", std::to_string(i % 2)},
                                                           {"RisingTime", "1000"},
                                                           {"StableTime", "1000"},
                                                           {"FallingTime", "1000"},
                                                           {"Scintille", "0.3"}}));
    }
    part.TimeBlocks().push_back(std::move(start));
    for (int i = 0; i < blocks; ++i)
    {
        TimeBlock block;
        block.time = 5000.0f + static_cast<float>(i);
        block.operations.push_back(Create("Flash", {}));
        part.TimeBlocks().push_back(std::move(block));
    }
}
} // namespace

static void BM_SequencerFrame(benchmark::State& state)
{
    const int blocks = static_cast<int>(state.range(0));
    const int layers = static_cast<int>(state.range(1));
    CNullDevice device;
    device.Open(nullptr, false, 640, 480, 32);
    // Small steps keep the clock far from the waiting blocks (5000 s on) however long the run.
    FrameClock::SetFixedStep(true, 6000.0f);
    FrameClock::SetFrameNumber(0);
    CSequencer sequencer(&device);
    BuildPart(sequencer, blocks, layers);
    sequencer.Start();
    uint32_t frame = 0;
    for (int i = 0; i < 10; ++i) // warm-up: first frames grow the reused arrays
    {
        FrameClock::SetFrameNumber(++frame);
        sequencer.Update();
    }
    const long before = AllocationCount();
    for (auto _ : state)
    {
        FrameClock::SetFrameNumber(++frame);
        benchmark::DoNotOptimize(sequencer.Update());
    }
    const long allocations = AllocationCount() - before;
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.counters["layers"] = static_cast<double>(sequencer.GetCurrentPart()->Layers().size());
    FrameClock::SetFixedStep(false, 0.0f);
}
BENCHMARK(BM_SequencerFrame)->Args({500, 100})->Args({0, 100})->Args({500, 0})->Unit(benchmark::kMicrosecond);
