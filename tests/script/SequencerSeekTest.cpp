// Seeking the sequencer: a show sought to a frame has the layer stack it has when played there frame by
// frame (names, order, parameters, time bases), with nothing drawn on the way and nothing loaded for the
// parts that ended before; part start frames and seek targets.
#include "layers/FakeDevice.h"
#include "script/ScriptTestSupport.h"

#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "effects/Layer.h"
#include "layers/LayerFactory.h"
#include "sequencer/Sequencer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
int g_draws = 0;
std::vector<std::string> g_started;

// A layer whose whole state is in its parameters: "Value" and "Text" besides the base's times.
class CSeekProbe : public CLayer
{
public:
    CSeekProbe(CRenderDevice* device, const OperationList& nested) : CLayer(device, nested)
    {
        DeclareFloat("Value", &value);
        DeclareString("Text", &text);
    }
    void Start() override { g_started.push_back(text); }
    void Stop() override {}
    void Draw() override { ++g_draws; }
    float value = 0;
    std::string text;
};

// One line per layer, bottom first: everything a frame draws from.
std::vector<std::string> Stack(const CSequencer& sequencer)
{
    std::vector<std::string> lines;
    const CPart* part = sequencer.GetCurrentPart();
    if (!part) return lines;
    for (const auto& layer : part->Layers())
    {
        const auto* probe = static_cast<const CSeekProbe*>(layer.get());
        char line[256];
        std::snprintf(line, sizeof line, "%s|%s|%g|start %g|life %g|base %.6f", probe->GetName().c_str(),
                      probe->text.c_str(), probe->value, probe->GetStartTime(), probe->GetLifeTime(),
                      probe->GetTimeBase());
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Create(const std::vector<std::string>& body)
{
    return BracedLines("CREATE \"SeekProbe\"", body);
}

std::vector<std::string> Op(const std::string& head, const std::vector<std::string>& body = {})
{
    return BracedLines(head, body);
}

// Three parts: creations, updates with parameters and moves, deletions, unnamed layers that expire and
// are removed one per frame, a start block, and part ends.
std::vector<std::string> ShowScript()
{
    return JoinLines(
        {PartLines({TimeLines("-1", {Create({"NAME \"Back\";", "Text \"back\";"})}),
                    TimeLines("0.5", {Create({"NAME \"A\";", "Value 1;", "Text \"a\";"})}),
                    TimeLines("1.0", {Create({"Text \"short1\";", "LifeTime 0.3;"}),
                                      Create({"Text \"short2\";", "LifeTime 0.3;"})}),
                    TimeLines("1.2", {Op("UPDATE \"A\"", {"Value 2;", "Text \"a2\";"})}),
                    TimeLines("1.5", {Create({"NAME \"B\";", "Value 5;", "Text \"b\";", "StartTime 0.25;"})}),
                    TimeLines("2.0", {Op("UPDATE \"Back\"", {"MOVE Top;", "Value 9;"})}),
                    TimeLines("2.5", {Op("DELETE \"A\"")}), TimeLines("3.0", {{"PARTEND;"}})}),
         PartLines({TimeLines("0", {Create({"NAME \"C\";", "Text \"c\";"})}),
                    TimeLines("0.7", {Create({"NAME \"D\";", "Text \"d\";", "LifeTime 0.2;"})}),
                    TimeLines("1.0", {Op("UPDATE \"D\"", {"MOVE Bottom;", "Value 3;", "RESTART Yes;"})}),
                    TimeLines("2.0", {{"PARTEND;"}})}),
         PartLines(
             {TimeLines("0.3", {Create({"NAME \"E\";", "Text \"e\";"})}), TimeLines("1.0", {{"END;"}})})});
}

class SequencerSeek : public ::testing::TestWithParam<uint32_t>
{
protected:
    void SetUp() override
    {
        CLayerFactory::Instance().Register("SeekProbe", MakeLayerCreator<CSeekProbe>());
        FrameClock::SetFixedStep(true, 20.0f);
        FrameClock::SetFrameNumber(0);
        g_draws = 0;
        g_started.clear();
    }
    void TearDown() override
    {
        FrameClock::SetFrameNumber(0);
        FrameClock::SetFixedStep(false, 25.0f);
    }
    std::unique_ptr<CSequencer> Load()
    {
        MemoryFiles files;
        files.files["Script.txt"] = CrLf(ShowScript());
        auto sequencer = std::make_unique<CSequencer>(&device);
        CScriptParser parser(sequencer.get(), files.Reader());
        parser.Load("Script.txt");
        return sequencer;
    }
    CFakeDevice device;
};

// Frames 0 .. frame-1 played, or sought: the same stack, part and part time.
TEST_P(SequencerSeek, SameStackAsPlayingFrameByFrame)
{
    const uint32_t frame = GetParam();
    auto played = Load();
    played->Start();
    bool running = true;
    for (uint32_t n = 0; n < frame && running; ++n)
    {
        FrameClock::SetFrameNumber(n);
        running = played->Update();
    }
    FrameClock::SetFrameNumber(frame);
    const std::vector<std::string> expected = Stack(*played);
    const int expectedPart = played->GetPartNumber();
    const float expectedTime = played->GetPartTime();

    g_draws = 0;
    g_started.clear();
    auto sought = Load();
    const SSeekResult result = sought->SeekToFrame(frame);
    EXPECT_EQ(result.ended, !running);
    EXPECT_EQ(result.frame, frame);
    EXPECT_EQ(g_draws, 0);
    // Nothing of the parts that ended before the frame was loaded: every layer started belongs to the
    // part reached.
    for (const std::string& text : g_started)
    {
        const bool firstPart =
            text == "back" || text == "a" || text == "short1" || text == "short2" || text == "b";
        const bool secondPart = text == "c" || text == "d";
        if (expectedPart == 2)
        {
            EXPECT_TRUE(secondPart) << text;
        }
        if (expectedPart == 3)
        {
            EXPECT_EQ(text, "e");
        }
        if (expectedPart == 1)
        {
            EXPECT_TRUE(firstPart) << text;
        }
    }
    if (running)
    {
        EXPECT_EQ(Stack(*sought), expected);
        EXPECT_EQ(sought->GetPartNumber(), expectedPart);
        EXPECT_EQ(sought->GetPartTime(), expectedTime);
        EXPECT_TRUE(sought->GetCurrentPart()->IsSkipping());
        sought->GetCurrentPart()->EndSkip(0.0);
        EXPECT_FALSE(sought->GetCurrentPart()->IsSkipping());
        // Both go on alike from here.
        for (uint32_t n = frame; n < frame + 15; ++n)
        {
            FrameClock::SetFrameNumber(n);
            EXPECT_EQ(played->Update(), sought->Update()) << "frame " << n;
            EXPECT_EQ(Stack(*sought), Stack(*played)) << "frame " << n;
        }
    }
}

// Frames at 20 per second: before and on block times, while the short layers expire one per frame, at the
// part change (frame 60 ends part 1), in part 2 and 3, and past the END.
INSTANTIATE_TEST_SUITE_P(Frames, SequencerSeek,
                         ::testing::Values(0u, 1u, 10u, 11u, 20u, 26u, 27u, 28u, 29u, 35u, 45u, 59u, 60u, 61u,
                                           62u, 75u, 81u, 85u, 100u, 101u, 110u, 127u, 200u));

TEST_F(SequencerSeek, PartStartFramesAndTargets)
{
    auto show = Load();
    // Part 1 ends in frame 60 (3.0 s), where part 2 starts; part 2 ends 2.0 s later, in frame 100.
    EXPECT_EQ(show->PartStartFrame(0), 0u);
    EXPECT_EQ(show->PartStartFrame(1), 60u);
    EXPECT_EQ(show->PartStartFrame(2), 100u);
    EXPECT_FALSE(show->PartStartFrame(3));
    EXPECT_EQ(show->FrameOf({0, 1.26}), 25u);
    EXPECT_EQ(show->FrameOf({1, 1.0}), 20u);
    EXPECT_EQ(show->FrameOf({2, 0.0}), 61u);
    EXPECT_EQ(show->FrameOf({2, 0.5}), 70u);
    EXPECT_EQ(show->FrameOf({3, 0.25}), 105u);
    EXPECT_THROW(show->FrameOf({4, 0.0}), CUserException);
    // A part after one that never ends is never reached.
    MemoryFiles files;
    files.files["Script.txt"] = CrLf({"PART {", "TIME 1 {", "};", "}", "PART {", "TIME 1 {", "};", "}"});
    auto endless = std::make_unique<CSequencer>(&device);
    CScriptParser parser(endless.get(), files.Reader());
    parser.Load("Script.txt");
    EXPECT_FALSE(endless->PartStartFrame(1));
    EXPECT_THROW(endless->FrameOf({2, 0.0}), CUserException);
}

// A second seek, backwards, after playing: the parts start over from the script.
TEST_F(SequencerSeek, SeekingBackAfterPlayingStartsOverFromTheScript)
{
    auto show = Load();
    show->SeekToFrame(90);
    show->GetCurrentPart()->EndSkip(0.0);
    for (uint32_t n = 90; n < 120; ++n)
    {
        FrameClock::SetFrameNumber(n);
        show->Update();
    }
    EXPECT_EQ(show->GetPartNumber(), 3);
    show->SeekToFrame(40);
    auto fresh = Load();
    fresh->SeekToFrame(40);
    EXPECT_EQ(show->GetPartNumber(), 1);
    EXPECT_EQ(Stack(*show), Stack(*fresh));
}
} // namespace
