// Seeking 659 s into a long show (59 s into its eleventh part): twelve parts of one minute, each with 240
// time blocks that create short-lived flashes (removed again as they expire, one per frame), named layers
// that are updated, moved and deleted, on a device that draws nothing. The seek replays the part it lands in
// frame by frame and only computes where the earlier parts end; reported per seek, at the window's replay
// rate (100 steps per second) and at a recording's 25 frames per second.
#include "support/NullDevice.h"

#include "core/FrameClock.h"
#include "sequencer/Sequencer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
std::string LayerName(int k)
{
    std::string name = "L";
    name += static_cast<char>('0' + k);
    return name;
}

Operation Op(OperationKind kind, const std::string& target, std::vector<Parameter> parameters = {})
{
    Operation op;
    op.kind = kind;
    op.target = target;
    op.parameters = std::move(parameters);
    return op;
}

void BuildShow(CSequencer& sequencer, int parts, float partSeconds, int blocksPerPart)
{
    for (int p = 0; p < parts; ++p)
    {
        CPart& part = sequencer.AddPart();
        for (int b = 0; b < blocksPerPart; ++b)
        {
            TimeBlock block;
            block.time = partSeconds * static_cast<float>(b) / static_cast<float>(blocksPerPart);
            block.operations.push_back(
                Op(OperationKind::Create, "Flash",
                   {{"RisingTime", "0.5"}, {"StableTime", "0"}, {"FallingTime", "0.5"}}));
            const std::string name = LayerName(b % 8);
            if (b % 8 == 0 && b >= 8)
                for (int k = 0; k < 8; ++k)
                    block.operations.push_back(Op(OperationKind::Delete, LayerName(k)));
            if (b % 8 == 0)
                for (int k = 0; k < 8; ++k)
                {
                    Operation create =
                        Op(OperationKind::Create, "Flash",
                           {{"RisingTime", "100"}, {"StableTime", "100"}, {"FallingTime", "100"}});
                    create.name = LayerName(k);
                    block.operations.push_back(create);
                }
            Operation update = Op(OperationKind::Update, name, {{"StartTime", "0"}});
            update.move = b % 2 ? MoveKind::Top : MoveKind::Bottom;
            block.operations.push_back(update);
            part.TimeBlocks().push_back(std::move(block));
        }
        TimeBlock end;
        end.time = partSeconds;
        end.operations.push_back(Op(OperationKind::PartEnd, ""));
        part.TimeBlocks().push_back(std::move(end));
    }
}

void SeekTenMinutes(benchmark::State& state, float stepsPerSecond)
{
    CNullDevice device;
    CSequencer sequencer(&device);
    BuildShow(sequencer, 12, 60.0f, 240);
    FrameClock::SetFixedStep(true, stepsPerSecond);
    const uint32_t frame = sequencer.FrameOf(SSeekTarget{0, 659.0});
    size_t layers = 0;
    for (auto _ : state)
    {
        sequencer.SeekToFrame(frame);
        layers = sequencer.GetCurrentPart()->Layers().size();
        benchmark::DoNotOptimize(layers);
    }
    state.counters["part"] = sequencer.GetPartNumber();
    state.counters["layers"] = static_cast<double>(layers);
    FrameClock::SetFrameNumber(0);
    FrameClock::SetFixedStep(false, 25.0f);
}
} // namespace

static void BM_SeekTenMinutesWindowReplay(benchmark::State& state)
{
    SeekTenMinutes(state, 100.0f);
}
BENCHMARK(BM_SeekTenMinutesWindowReplay)->Unit(benchmark::kMillisecond);

static void BM_SeekTenMinutesRecording25(benchmark::State& state)
{
    SeekTenMinutes(state, 25.0f);
}
BENCHMARK(BM_SeekTenMinutesRecording25)->Unit(benchmark::kMillisecond);
