// The part's sequencer on a memory device with the fixed-step clock: start block, time blocks, layer
// stack order, removal, descriptions, part changes, loading image, failures.
#include "layers/FakeDevice.h"
#include "resources/FileSystemTestFolder.h"
#include "resources/ImageFixtures.h"
#include "script/ScriptTestSupport.h"

#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/Layer.h"
#include "layers/LayerFactory.h"
#include "sequencer/Sequencer.h"
#include "sound/LoadingSample.h"
#include "sound/SoundSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace
{
// Event log shared by every probe layer and the tests; SetUp clears it, so each test sees only its
// own events in the order they happened.
std::vector<std::string> g_events;

// A layer that records what the sequencer does with it. "Value" is typed; LifeTime and StartTime come
// from the base.
class CProbeLayer : public CLayer
{
public:
    // Value's setter callback logs "<label> value <n>" each time the script sets it, so tests can
    // count parameter assignments separately from starts.
    CProbeLayer(CRenderDevice* device, const OperationList& nested) : CLayer(device, nested)
    {
        DeclareFloat("Value", &value, [this] { g_events.push_back(Label() + " value " + Number(value)); });
        DeclareString("Fail", &fail);
    }
    // Logging destruction as "gone" lets tests tell a layer that was only stopped from one the
    // part has also destroyed.
    ~CProbeLayer() override { g_events.push_back(Label() + " gone"); }
    // "Fail" names a file that Start cannot open; "Fail memory" runs out of memory.
    void Start() override
    {
        // The start is logged before any failure, so a failing layer still shows as started;
        // bad_alloc surfaces to the script user as "Not enough memory." in the error test below.
        g_events.push_back(Label() + " start");
        if (fail == "memory") throw std::bad_alloc();
        if (!fail.empty()) FatalError("Cannot open file [%s]", fail.c_str());
    }
    void Stop() override { g_events.push_back(Label() + " stop"); }
    void Draw() override { g_events.push_back(Label() + " draw"); }
    void ApplyNestedOps(const OperationList& ops) override
    {
        // Only non-empty lists are logged, with their size, so a layer created without nested
        // operations leaves no "nested" event.
        if (!ops.empty()) g_events.push_back(Label() + " nested " + std::to_string(ops.size()));
    }
    // Unnamed layers are told apart by their value: an unnamed probe with Value 3 is labelled
    // "?3", one never given a value "?0".
    std::string Label() const
    {
        if (!m_name.empty()) return m_name;
        std::string label = "?";
        label += Number(value);
        return label;
    }
    static std::string Number(float v)
    {
        char text[32];
        // %g drops a trailing ".0", so 7.0 becomes "7" and 0.5 stays "0.5"; the expected event
        // strings rely on this.
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    float value = 0;
    std::string fail;
};

int Count(const std::string& event)
{
    return static_cast<int>(std::count(g_events.begin(), g_events.end(), event));
}

// An empty name leaves out the NAME line, giving an unnamed layer, which is the kind removed on
// expiry.
std::vector<std::string> Probe(const std::string& name, const std::vector<std::string>& body = {})
{
    std::vector<std::string> lines;
    if (!name.empty()) lines.push_back("NAME \"" + name + "\";");
    lines.insert(lines.end(), body.begin(), body.end());
    return BracedLines("CREATE \"Probe\"", lines);
}

class Sequencer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory is registered again in each test; with the fixed step at 10 per second,
        // frame k is k / 10 s on the clock.
        CLayerFactory::Instance().Register("Probe", MakeLayerCreator<CProbeLayer>());
        FrameClock::SetFixedStep(true, 10.0f);
        FrameClock::SetFrameNumber(0);
        g_events.clear();
    }
    void TearDown() override { FrameClock::SetFixedStep(false, 0.0f); }

    // Parses only; nothing runs until Start, and the file reader serves the script from memory
    // instead of from disk.
    std::unique_ptr<CSequencer> Load(const std::vector<std::string>& lines)
    {
        MemoryFiles files;
        files.files["Script.txt"] = CrLf(lines);
        auto sequencer = std::make_unique<CSequencer>(&device);
        CScriptParser parser(sequencer.get(), files.Reader());
        parser.Load("Script.txt");
        return sequencer;
    }
    // Frame k runs at k / 10 s.
    static bool Frame(CSequencer& s, uint32_t k)
    {
        FrameClock::SetFrameNumber(k);
        return s.Update();
    }
    // Layers are listed bottom first; the static_cast holds only because these scripts create
    // nothing but probes.
    static std::vector<std::string> Names(const CPart& part)
    {
        std::vector<std::string> names;
        for (const auto& l : part.Layers())
            names.push_back(static_cast<CProbeLayer*>(l.get())->Label());
        return names;
    }
    static float Value(const CPart& part, size_t i)
    {
        return static_cast<CProbeLayer*>(part.Layers()[i].get())->value;
    }

    CFakeDevice device;
};
} // namespace

TEST_F(Sequencer, NoPartIsFatal)
{
    // A script with settings but no PART block loads without complaint and fails only when
    // started.
    auto s = Load({"SHOWFPS Yes;"});
    try
    {
        s->Start();
        FAIL();
    }
    catch (const CUserException& e)
    {
        EXPECT_EQ(e.Text(), "Nothing to be done... check for some missing PART block.");
    }
}

TEST_F(Sequencer, StartBlockCreatesBeforeTheClockAndPartEndsTheShow)
{
    // The start block is listed after the PARTEND block yet still runs inside Start, before any
    // Update.
    auto s = Load(PartLines({TimeLines("80", {{"PARTEND;"}}), TimeLines("-1", {Probe("A"), Probe("B")})}));
    // Starting at frame 3 puts the part's start at 0.3 s, which becomes both the part start time
    // and the start block layers' time base.
    FrameClock::SetFrameNumber(3);
    s->Start();
    EXPECT_EQ(s->GetPartNumber(), 1);
    EXPECT_EQ((std::vector<std::string>{"A start", "B start"}), g_events);
    const CPart& part = *s->GetCurrentPart();
    EXPECT_EQ(part.TimeBlocks().size(), 1u); // the start block left the part
    EXPECT_FLOAT_EQ(part.GetStartTime(), 0.3f);
    EXPECT_FLOAT_EQ(part.Layers()[0]->GetTimeBase(), 0.3f);
    // The loading sample is set to begin two seconds before the part's last PARTEND: 80 - 2 = 78.
    EXPECT_FLOAT_EQ(part.GetSampleStartTime(), 78.0f);
    // Frame 802 is 79.9 s into the part, so the show runs on; frame 803 is 80.0 s, the PARTEND
    // block is due and Update returns false.
    EXPECT_TRUE(Frame(*s, 3 + 799));
    EXPECT_FALSE(Frame(*s, 3 + 800));
    // Stop ran for both layers; the show is over for good.
    EXPECT_EQ(Count("A stop"), 1);
    EXPECT_EQ(Count("B stop"), 1);
    EXPECT_FALSE(Frame(*s, 3 + 801));
}

TEST_F(Sequencer, NegativeBlocksMinusTwoInStartMinusOneInFirstUpdate)
{
    // Block -2 is run by Start itself, while block -1 waits for the first Update; hence one layer
    // after Start and B only after frame 5.
    auto s =
        Load(PartLines({TimeLines("-1", {Probe("B", {"Value 2;"})}),
                        TimeLines("-2", {Probe("A", {"Value 1;", "_Palette \"0=1,2,3\";", "_Speed 4;"})})}));
    s->Start();
    const CPart& part = *s->GetCurrentPart();
    ASSERT_EQ(part.Layers().size(), 1u);
    const auto& forwarded = part.Layers()[0]->GetForwardedParameters();
    // Start-block parameters with a leading underscore are kept for the layer with the underscore
    // removed and the value as text.
    EXPECT_EQ(forwarded, (std::vector<Parameter>{{"Palette", "0=1,2,3"}, {"Speed", "4"}}));
    EXPECT_EQ(Count("A value 1"), 1);
    EXPECT_EQ(Count("B start"), 0);
    Frame(*s, 5);
    EXPECT_EQ(Count("B value 2"), 1);
    EXPECT_EQ(Count("B start"), 1);
    // B counts from the frame it was created in.
    EXPECT_FLOAT_EQ(part.Layers()[1]->GetTimeBase(), 0.5f);
}

TEST_F(Sequencer, UnderscoreParameterOutsideTheStartBlockIsAnUnknownParameter)
{
    // A block at time 0 only runs in the first Update, so the unknown "_Speed" parameter throws
    // there, not in Start.
    auto s = Load(PartLines({TimeLines("0", {Probe("A", {"_Speed 4;"})})}));
    s->Start();
    EXPECT_THROW(Frame(*s, 0), CUserException);
}

TEST_F(Sequencer, EqualTimesRunInOneFrameInScriptOrderAndLateBlocksRunOnce)
{
    // Two blocks share time 1 and the 0.5 block comes last in the file; sorting by time must keep
    // the equal pair in script order.
    auto s = Load(PartLines(
        {TimeLines("1", {Probe("A")}), TimeLines("1", {Probe("B")}), TimeLines("0.5", {Probe("C")})}));
    s->Start();
    // At frame 0 (0 s) not even the 0.5 s block is due.
    Frame(*s, 0);
    EXPECT_TRUE(g_events.empty());
    // Frame 20 is well past every time: all three run once, in sorted order.
    Frame(*s, 20);
    ASSERT_GE(g_events.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(g_events.begin(), g_events.begin() + 3)),
              (std::vector<std::string>{"C start", "A start", "B start"}));
    Frame(*s, 21);
    // Later frames must not run any block a second time.
    Frame(*s, 40);
    EXPECT_EQ(Count("A start"), 1);
    EXPECT_EQ(Count("B start"), 1);
    EXPECT_EQ(Count("C start"), 1);
}

TEST_F(Sequencer, CommonTimeBaseForLayersOfOneFrame)
{
    // No Update runs before frame 7, so both blocks fall due together and their layers share that
    // frame's time, not their own block times.
    auto s = Load(PartLines({TimeLines("0.2", {Probe("A")}), TimeLines("0.3", {Probe("B")})}));
    s->Start();
    // Both blocks first become due in frame 7 (0.7 s).
    Frame(*s, 7);
    const CPart& part = *s->GetCurrentPart();
    ASSERT_EQ(part.Layers().size(), 2u);
    EXPECT_FLOAT_EQ(part.Layers()[0]->GetTimeBase(), 0.7f);
    EXPECT_FLOAT_EQ(part.Layers()[1]->GetTimeBase(), 0.7f);
}

TEST_F(Sequencer, StackOrderInsertMoveAndLowestOfEqualNames)
{
    // C's INSERT Bottom puts it under the three layers created before it, and the two X layers
    // keep creation order, lowest first.
    auto s = Load(PartLines({TimeLines("-1", {Probe("A"), Probe("B"), Probe("X", {"Value 1;"}),
                                              Probe("X", {"Value 2;"}), Probe("C", {"INSERT Bottom;"})}),
                             TimeLines("1", {{"UPDATE \"X\" {", "Value 7;", "};"}}),
                             TimeLines("2", {{"UPDATE \"X\" {", "MOVE Bottom;", "};"}}),
                             TimeLines("3", {{"UPDATE \"C\" {", "MOVE Top;", "};"}}),
                             TimeLines("4", {{"DELETE \"X\" {", "};"}, {"DELETE \"Nobody\" {", "};"}})}));
    s->Start();
    const CPart& part = *s->GetCurrentPart();
    EXPECT_EQ(Names(part), (std::vector<std::string>{"C", "A", "B", "X", "X"}));
    // At 1 s the UPDATE finds the lowest X (index 3), so only it gets 7.
    Frame(*s, 10);
    // The lowest X took the value.
    EXPECT_EQ(Value(part, 3), 7.0f);
    EXPECT_EQ(Value(part, 4), 2.0f);
    // MOVE Bottom acts on the same lowest X, the one with value 7, giving X C A B X.
    Frame(*s, 20);
    EXPECT_EQ(Names(part), (std::vector<std::string>{"X", "C", "A", "B", "X"}));
    // The log is cleared so the next frame's draw events can be read in order.
    g_events.clear();
    Frame(*s, 30);
    EXPECT_EQ(Names(part), (std::vector<std::string>{"X", "A", "B", "X", "C"}));
    // Drawn bottom to top in the new order.
    EXPECT_EQ(g_events.front(), "X draw");
    EXPECT_EQ(g_events.back(), "C draw");
    // DELETE removes the lowest X (value 7), leaving A B X C with the value-2 X at index 2;
    // deleting "Nobody" is silently ignored.
    Frame(*s, 40);
    ASSERT_EQ(part.Layers().size(), 4u);
    EXPECT_EQ(Value(part, 2), 2.0f);
    EXPECT_EQ(Count("X stop"), 1);
}

TEST_F(Sequencer, LayerCreatedAndDeletedInOneFrame)
{
    // Creation and deletion in one block: A is started and then stopped in the same frame, and B
    // keeps the frame's time base of 1.0 s.
    auto s = Load(PartLines({TimeLines("1", {Probe("A"), Probe("B"), {"DELETE \"A\" {", "};"}})}));
    s->Start();
    Frame(*s, 10);
    const CPart& part = *s->GetCurrentPart();
    EXPECT_EQ(Names(part), (std::vector<std::string>{"B"}));
    EXPECT_EQ(Count("A stop"), 1);
    EXPECT_FLOAT_EQ(part.Layers()[0]->GetTimeBase(), 1.0f);
}

TEST_F(Sequencer, UpdateOfAMissingLayerIsFatal)
{
    auto s = Load(PartLines({TimeLines("0", {{"UPDATE \"Ghost\" {", "Value 1;", "};"}})}));
    s->Start();
    try
    {
        Frame(*s, 0);
        FAIL();
    }
    catch (const CUserException& e)
    {
        EXPECT_EQ(e.Text(), "Could not find any layer named [Ghost].\r\nat Script.txt:3, UPDATE Ghost");
    }
}

// An error of an effect keeps its message as the first line and says where in a second: the script file
// and line of the CREATE or UPDATE, the effect and its name, and the parameter when one is to blame.
TEST_F(Sequencer, ErrorsOfEffectsSayWhere)
{
    const struct
    {
        std::vector<std::string> block;
        std::string text;
    } cases[] = {
        {Probe("A", {"Fail \"x.png\";"}),
         "Cannot open file [x.png]\r\nat Script.txt:3, Probe \"A\", parameter Fail"},
        {Probe("B", {"Fail memory;"}), "Not enough memory.\r\nat Script.txt:3, Probe \"B\""},
        {Probe("C", {"Bad 1;"}), "\r\nat Script.txt:3, Probe \"C\", parameter Bad"},
        {{"CREATE \"Nothing\" {", "};"}, "\r\nat Script.txt:3, CREATE Nothing"},
    };
    for (const auto& c : cases)
    {
        auto s = Load(PartLines({TimeLines("0", {c.block})}));
        s->Start();
        try
        {
            Frame(*s, 0);
            ADD_FAILURE() << c.text;
        }
        catch (const CUserException& e)
        {
            const std::string text = e.Text();
            // Compares the tail of the message; the min keeps substr in range when the message is
            // shorter than the expected text.
            EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.text.size())), c.text);
            // The message stays the first line.
            EXPECT_NE(text.find("\r\n"), 0u);
        }
        // Called after each caught error so the next case's sequencer starts from a clean state.
        ClearErrorPending();
    }
    // The same in an UPDATE, on the layer's parameter.
    auto s = Load(
        PartLines({TimeLines("0", {Probe("D")}), TimeLines("1", {{"UPDATE \"D\" {", "Wrong 2;", "};"}})}));
    s->Start();
    Frame(*s, 0);
    try
    {
        Frame(*s, 10);
        ADD_FAILURE();
    }
    catch (const CUserException& e)
    {
        const std::string text = e.Text();
        // rfind at position 0 tests that the message starts with the given text.
        EXPECT_EQ(text.rfind("Could not find Parameter [Wrong]", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.rfind("\r\n") + 2), "at Script.txt:8, Probe \"D\", parameter Wrong");
    }
    ClearErrorPending();
}

TEST_F(Sequencer, RestartAndNestedOperations)
{
    auto s = Load(
        PartLines({TimeLines("-1", {Probe("A", {"CREATE \"Fog\" {", "};"})}),
                   TimeLines("1", {{"UPDATE \"A\" {", "RESTART Yes;", "DELETE \"Fog\" {", "};", "};"}})}));
    s->Start();
    // The nested CREATE reaches the layer once, while Start runs.
    EXPECT_EQ(Count("A nested 1"), 1);
    // Frame 12 is 1.2 s: the UPDATE passes its one nested DELETE on, and RESTART resets the time
    // base to the frame's time, not the block's 1 s.
    Frame(*s, 12);
    EXPECT_EQ(Count("A nested 1"), 2);
    EXPECT_FLOAT_EQ(s->GetCurrentPart()->Layers()[0]->GetTimeBase(), 1.2f);
}

TEST_F(Sequencer, EndStopsAtOnce)
{
    // END comes before B's CREATE in its block, and C's block has the same time; neither B nor C
    // may be created.
    auto s = Load(PartLines({TimeLines("-1", {Probe("A")}), TimeLines("1", {{"END;"}, Probe("B")}),
                             TimeLines("1", {Probe("C")})}));
    s->Start();
    EXPECT_TRUE(Frame(*s, 0));
    g_events.clear();
    // The frame that meets END draws nothing and returns false at once.
    EXPECT_FALSE(Frame(*s, 10));
    // Nothing more ran or was drawn; the part was stopped.
    EXPECT_EQ(g_events, (std::vector<std::string>{"A stop", "A gone"}));
    EXPECT_TRUE(s->GetCurrentPart()->IsEndOfShow());
    // END leaves before the part change.
    EXPECT_EQ(s->GetPartNumber(), 1);
}

TEST_F(Sequencer, PartStopEndsEachLayerBeforeTheNextBottomToTop)
{
    // Each layer is stopped and destroyed before the next one above it is touched, not all stopped
    // first and then all destroyed.
    auto s = Load(
        PartLines({TimeLines("-1", {Probe("A"), Probe("B"), Probe("C")}), TimeLines("1", {{"PARTEND;"}})}));
    s->Start();
    g_events.clear();
    EXPECT_FALSE(Frame(*s, 10));
    EXPECT_EQ(g_events,
              (std::vector<std::string>{"A stop", "A gone", "B stop", "B gone", "C stop", "C gone"}));
}

TEST_F(Sequencer, OneExpiredUnnamedLayerLeavesPerFrame)
{
    std::vector<std::vector<std::string>> ops;
    // Ten unnamed layers with values 0 to 9 and one second of life, all made in the start block at
    // 0 s.
    for (int i = 0; i < 10; ++i)
        ops.push_back(Probe("", {"Value " + std::to_string(i) + ";", "LifeTime 1;"}));
    ops.push_back(Probe("Named", {"LifeTime 1;"}));
    auto s = Load(PartLines({TimeLines("-1", ops)}));
    s->Start();
    const CPart& part = *s->GetCurrentPart();
    // At frame 10 the age is exactly 1 s, which does not count as expired.
    Frame(*s, 10); // t = 1: still alive
    EXPECT_EQ(part.Layers().size(), 11u);
    for (int k = 0; k < 10; ++k)
    {
        // From frame 11 every unnamed layer has expired, but only one leaves per frame, lowest
        // first: after frame 11 + k there are 10 - k left, the named one included.
        Frame(*s, 11 + static_cast<uint32_t>(k));
        EXPECT_EQ(part.Layers().size(), static_cast<size_t>(10 - k)) << "frame " << k;
        // Appended piece by piece: GCC 12 warns of a false overlap (-Wrestrict) in "?" + std::to_string(k).
        std::string stopLine = "?";
        stopLine += std::to_string(k);
        stopLine += " stop";
        EXPECT_EQ(Count(stopLine), 1);
    }
    // The named layer stays.
    Frame(*s, 30);
    EXPECT_EQ(Names(part), (std::vector<std::string>{"Named"}));
}

TEST_F(Sequencer, PartChangeStartsTheNextPartAndCountsParts)
{
    // Part 1 ends at 1 s and part 2 at 2 s of its own time, each with a layer made in its start
    // block.
    auto s = Load({"PART {", "TIME -1 {", "CREATE \"Probe\" {", "NAME \"P1\";", "};",
                   "};",     "TIME 1 {",  "PARTEND;",           "};",           "}",
                   "PART {", "TIME -1 {", "CREATE \"Probe\" {", "NAME \"P2\";", "};",
                   "};",     "TIME 2 {",  "PARTEND;",           "};",           "}"});
    s->Start();
    EXPECT_TRUE(Frame(*s, 5));
    // The part change and the next part's start happen in the same frame, so part 2's clock starts
    // at 0 there.
    EXPECT_TRUE(Frame(*s, 10)); // part 1 ends, part 2 starts
    EXPECT_EQ(s->GetPartNumber(), 2);
    EXPECT_EQ(Count("P1 stop"), 1);
    EXPECT_EQ(Count("P2 start"), 1);
    EXPECT_FLOAT_EQ(s->GetPartTime(), 0.0f);
    // Part 2 began at frame 10, so its PARTEND at 2 s is due in frame 30, not 29.
    EXPECT_TRUE(Frame(*s, 29));
    EXPECT_FALSE(Frame(*s, 30));
    EXPECT_EQ(Count("P2 stop"), 1);
    // Running out of parts counts one more part change; the part time stays that of the last part.
    EXPECT_EQ(s->GetPartNumber(), 3);
    EXPECT_FLOAT_EQ(s->GetPartTime(), 2.0f);
    EXPECT_FALSE(Frame(*s, 31));
    EXPECT_EQ(s->GetPartNumber(), 3);
}

TEST_F(Sequencer, DescriptionsLeaveNewestFirstOnePerFrame)
{
    // Gives the fake device a 640 by 480 mode, so the description lines are placed from a known
    // screen height.
    device.UseOwnVideoMode(640, 480, 32);
    auto s = Load(PartLines({{"SHOWDESC Yes;"},
                             TimeLines("-1", {{"DESC \"zero\";"}}),
                             TimeLines("1", {{"DESC \"one\";"}}),
                             TimeLines("2", {{"DESC \"two\";"}})}));
    s->Start();
    const CPart& part = *s->GetCurrentPart();
    ASSERT_EQ(part.Descriptions().size(), 1u);
    // A description made in Start at 0 s expires five seconds later; those made at 1 s and 2 s
    // expire at 6 and 7.
    EXPECT_FLOAT_EQ(part.Descriptions()[0].expiry, 5.0f);
    Frame(*s, 10);
    Frame(*s, 20);
    ASSERT_EQ(part.Descriptions().size(), 3u);
    // Oldest on the lowest line: y = 480 - i * (18 + 4).
    EXPECT_TRUE(device.Has("Print 10 458 zero"));
    EXPECT_TRUE(device.Has("Print 10 436 one"));
    EXPECT_TRUE(device.Has("Print 10 414 two"));
    EXPECT_FLOAT_EQ(part.Descriptions()[1].expiry, 6.0f);
    EXPECT_FLOAT_EQ(part.Descriptions()[2].expiry, 7.0f);
    Frame(*s, 70); // 7.0 is not past 7.0
    EXPECT_EQ(part.Descriptions().size(), 3u);
    // At 7.1 s all three have expired, but only the newest, "two", leaves in this frame.
    Frame(*s, 71);
    ASSERT_EQ(part.Descriptions().size(), 2u);
    EXPECT_EQ(part.Descriptions().back().text, "one");
    Frame(*s, 72);
    // One more description leaves in each of the next two frames.
    Frame(*s, 73);
    EXPECT_TRUE(part.Descriptions().empty());
    // Showing descriptions loads the font image.
    EXPECT_TRUE(device.Has("CreateFont font1.png"));
}

TEST_F(Sequencer, DescriptionsStayWithoutShowDesc)
{
    // Without SHOWDESC the description is never removed and no font is created.
    auto s = Load(PartLines({TimeLines("-1", {{"DESC \"zero\";"}})}));
    s->Start();
    Frame(*s, 100);
    EXPECT_EQ(s->GetCurrentPart()->Descriptions().size(), 1u);
    EXPECT_FALSE(device.Has("CreateFont font1.png"));
}

TEST_F(Sequencer, SampleStartTimeFromTheLastPartEnd)
{
    // With two PARTENDs the sample time comes from the later one: 30 - 2 = 28; a part without
    // PARTEND gets infinity.
    auto s = Load(PartLines({TimeLines("10", {{"PARTEND;"}}), TimeLines("30", {{"PARTEND;"}})}));
    s->Start();
    EXPECT_FLOAT_EQ(s->GetCurrentPart()->GetSampleStartTime(), 28.0f);
    auto t = Load(PartLines({TimeLines("10", {Probe("A")})}));
    t->Start();
    EXPECT_TRUE(std::isinf(t->GetCurrentPart()->GetSampleStartTime()));
}

namespace
{
// Uses real files in a test folder, written with Put; the sequencer loads the script with its own
// Load, not a memory reader.
class SequencerFiles : public FileSystemFolder
{
protected:
    void SetUp() override
    {
        FileSystemFolder::SetUp();
        FrameClock::SetFixedStep(true, 10.0f);
        FrameClock::SetFrameNumber(0);
    }
    void TearDown() override
    {
        FrameClock::SetFixedStep(false, 0.0f);
        FileSystemFolder::TearDown();
    }
};
} // namespace

TEST_F(SequencerFiles, LoadingImageIsDrawnOnceWithInsetCoordinates)
{
    Put("load.png", fixtures::SolidPng(4, 4, 0x336699));
    Put("Script.txt",
        std::string("PART {\r\nLOADINGIMG \"load.png\";\r\nTIME 5 {\r\nPARTEND;\r\n};\r\n}\r\n"));
    CFakeDevice device;
    CSequencer s(&device);
    s.Load("Script.txt");
    s.Start();
    // The loading image is drawn once, during Start, before any frame is updated.
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& v = device.draws[0].vertices;
    EXPECT_EQ(device.draws[0].type, Prim::TriangleStrip);
    // The quad runs from +0.5 to -0.5 in x, with texture coordinates pulled in to 0.998 and 0.002
    // rather than 1 and 0, as the test name says.
    EXPECT_FLOAT_EQ(v[0].x, 0.5f);
    EXPECT_FLOAT_EQ(v[0].u0, 0.998f);
    EXPECT_FLOAT_EQ(v[3].x, -0.5f);
    EXPECT_FLOAT_EQ(v[3].v0, 0.002f);
    EXPECT_EQ(v[1].color, 0xFFFFFFFFu);
    // The image's texture is released once drawn.
    EXPECT_EQ(device.texturesAlive, 0);
    // Position of a call in the device log; a missing call gives the log size, so the last check
    // proves Present was made.
    const auto at = [&](const std::string& c)
    { return std::find(device.calls.begin(), device.calls.end(), c) - device.calls.begin(); };
    EXPECT_LT(at("Prepare"), at("BeginScene"));
    EXPECT_LT(at("BeginScene"), at("Draw 4 4"));
    EXPECT_LT(at("EndScene"), at("Present"));
    EXPECT_LT(at("Present"), static_cast<long>(device.calls.size()));
}

TEST_F(SequencerFiles, MissingFilesAreFatal)
{
    struct Case
    {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"MUSICSTREAM \"gone.mp3\";", "Cannot open [gone.mp3]"},
        {"MODSTREAM \"gone.xm\";", "Cannot open [gone.xm]"},
        {"NEXTLOAD_SAMPLE \"gone.wav\";", "Cannot open [gone.wav]"},
    };
    for (const Case& c : cases)
    {
        // Each script names one missing file; the error comes only from Start, with the file name
        // in brackets.
        Put("Script.txt", std::string("PART {\r\n") + c.line + "\r\nTIME 5 {\r\nPARTEND;\r\n};\r\n}\r\n");
        CFakeDevice device;
        CSequencer s(&device);
        s.Load("Script.txt");
        try
        {
            s.Start();
            ADD_FAILURE() << c.line;
        }
        catch (const CUserException& e)
        {
            EXPECT_EQ(e.Text(), c.message);
        }
    }
}

TEST_F(SequencerFiles, MissingLayerImageStopsWithTheImageLoaderMessage)
{
    Put("Script.txt",
        std::string(
            "PART {\r\nTIME -1 {\r\nCREATE \"GFXLayer\" {\r\nTexture \"nothere.jpg\";\r\n};\r\n};\r\n}\r\n"));
    CFakeDevice device;
    CSequencer s(&device);
    s.Load("Script.txt");
    try
    {
        s.Start();
        FAIL();
    }
    catch (const CUserException& e)
    {
        // Only the file name is checked, since the message text belongs to the image loader.
        EXPECT_NE(e.Text().find("nothere.jpg"), std::string::npos) << e.Text();
    }
}

namespace
{
// A short mono 16-bit WAV file.
std::vector<uint8_t> Wav(int frames)
{
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v)
    {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    // Two bytes per 16-bit mono sample; the RIFF size below is that data plus the 36 header bytes
    // after the size field.
    const uint32_t bytes = static_cast<uint32_t>(frames) * 2;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    u32(36 + bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    // PCM format, one channel, 22050 samples per second, 44100 bytes per second (22050 × 2),
    // 2-byte blocks, 16 bits per sample.
    u16(1);
    u16(1);
    u32(22050);
    u32(44100);
    u16(2);
    u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(bytes);
    for (int i = 0; i < frames; ++i)
        u16(static_cast<uint16_t>((i % 50) * 400));
    return out;
}
} // namespace

TEST_F(SequencerFiles, LoadingSampleStartsTwoSecondsBeforePartEndAndEndsWithTheSequencer)
{
    // 2205 samples at 22050 per second make a 0.1 s sample.
    Put("loop.wav", Wav(2205));
    Put("Script.txt",
        std::string("PART {\r\nNEXTLOAD_SAMPLE \"loop.wav\";\r\nTIME 3 {\r\nPARTEND;\r\n};\r\n}\r\n"
                    "PART {\r\nTIME 30 {\r\nPARTEND;\r\n};\r\n}\r\n"));
    CSoundSystem sound;
    ASSERT_TRUE(sound.InitOffline(44100));
    sound.Start();
    CFakeDevice device;
    device.SoundSystem = &sound;
    std::shared_ptr<LoadingSampleRun> run;
    {
        CSequencer s(&device);
        s.Load("Script.txt");
        s.Start();
        CPart* first = s.GetCurrentPart();
        // The sample may start once the part time is past 3 - 2 = 1 s; frame 10 is exactly 1.0 s,
        // so only frame 11 starts it.
        FrameClock::SetFrameNumber(10); // 1.0 s: not yet past 3 - 2
        s.Update();
        EXPECT_EQ(first->GetLoadingSample(), nullptr);
        FrameClock::SetFrameNumber(11);
        s.Update();
        run = first->GetLoadingSample();
        ASSERT_NE(run, nullptr);
        ASSERT_NE(run->sample, nullptr);
        EXPECT_TRUE(run->sample->IsRunning());
        // The next part starts at 3 s and tells the sample to fade out; the sequencer's end cuts it short.
        FrameClock::SetFrameNumber(30);
        EXPECT_TRUE(s.Update());
        EXPECT_EQ(s.GetPartNumber(), 2);
        // Part 2 has no NEXTLOAD_SAMPLE, so it holds no sample of its own.
        EXPECT_EQ(s.GetCurrentPart()->GetLoadingSample(), nullptr);
        // Someone besides this test still holds the run while the sequencer lives.
        EXPECT_GE(run.use_count(), 2);
    }
    // Only this test still holds the run: both parts are gone; ending it joins the thread at once.
    EXPECT_EQ(run.use_count(), 1);
    run.reset();
}

// The sound system belongs to the application: a sequencer that ends leaves it running, so the next
// sequencer on it plays its music.
TEST_F(SequencerFiles, ASecondSequencerOnTheSameSoundSystemPlaysItsMusic)
{
    // One second of audio, long enough to keep playing through the render below.
    Put("tune.wav", Wav(22050));
    Put("Script.txt",
        std::string("PART {\r\nMUSICSTREAM \"tune.wav\";\r\nTIME 30 {\r\nPARTEND;\r\n};\r\n}\r\n"));
    CSoundSystem sound;
    ASSERT_TRUE(sound.InitOffline(44100));
    sound.Start();
    CFakeDevice device;
    device.SoundSystem = &sound;
    // Room for two values per rendered frame; 2205 frames at 44100 per second is 0.05 s of mix.
    std::vector<int16_t> mix(2 * 2205);
    for (int run = 0; run < 2; ++run)
    {
        CSequencer s(&device);
        s.Load("Script.txt");
        s.Start();
        ASSERT_NE(sound.MusicHandle.load(), 0u) << "run " << run;
        sound.RenderOffline(mix.data(), 2205);
        // Checks the channel is playing again in the second run, after the first sequencer was
        // destroyed.
        EXPECT_EQ(sound.ChannelIsActive(sound.MusicHandle), CSoundSystem::kActivePlaying) << "run " << run;
        EXPECT_GT(sound.GetMusicLevel(), 0.0f) << "run " << run;
        EXPECT_TRUE(std::any_of(mix.begin(), mix.end(), [](int16_t v) { return v != 0; })) << "run " << run;
    }
    // Both sequencers are gone, and no music handle is left set.
    EXPECT_EQ(sound.MusicHandle.load(), 0u);
}

TEST_F(SequencerFiles, NoLoadingSampleWithoutASoundSystem)
{
    Put("loop.wav", Wav(100));
    Put("Script.txt",
        std::string("PART {\r\nNEXTLOAD_SAMPLE \"loop.wav\";\r\nTIME 3 {\r\nPARTEND;\r\n};\r\n}\r\n"));
    CFakeDevice device;
    CSequencer s(&device);
    s.Load("Script.txt");
    s.Start();
    // Frame 25 is 2.5 s, well past the 1 s point, yet with no sound system on the device no sample
    // is made.
    FrameClock::SetFrameNumber(25);
    s.Update();
    EXPECT_EQ(s.GetCurrentPart()->GetLoadingSample(), nullptr);
}
