// The block parsers: top-level flags, part settings, time blocks, operation records, block-end rules and
// the ordering of time blocks.
#include "ScriptTestSupport.h"

#include "core/Exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace
{
// Returns the show's one part; the count is checked with a non-fatal EXPECT, and at(0) throws
// std::out_of_range on an empty list, so a show that lost its part fails the test instead of
// reading past the end.
const CPart& OnlyPart(const CSequencer& sequencer)
{
    EXPECT_EQ(sequencer.Parts().size(), 1u);
    return *sequencer.Parts().at(0);
}

// The times of a part's blocks in stored order, which after loading is the sorted order, so a test
// can compare the whole sequence at once, e.g. {80.0f}.
std::vector<float> Times(const CPart& part)
{
    std::vector<float> times;
    for (const TimeBlock& block : part.TimeBlocks())
        times.push_back(block.time);
    return times;
}

// Each case loads a fresh show, so no flag carries over between cases. Together the cases show
// that values are case-sensitive ("yes" and "YES" set nothing), that a keyword with no separator
// after it is no statement, that unknown keywords are skipped, and that only the first statement
// on a line is read.
TEST(TopLevel, FlagsTakeTheirLastValue)
{
    struct Case
    {
        std::vector<std::string> lines;
        ShowFlags expected;
    };
    // Builds the expected flags in the fixed order fps, time, log, stretch, pak, so each case row
    // reads as five booleans.
    auto flags = [](bool fps, bool time, bool log, bool stretch, bool pak)
    {
        ShowFlags f;
        f.showFps = fps;
        f.showTime = time;
        f.logScript = log;
        f.timeStretch = stretch;
        f.searchPakFirst = pak;
        return f;
    };
    // The second case shows the last value winning: "SHOWFPS Yes;" then "SHOWFPS No;" leaves
    // showFps false.
    const std::vector<Case> cases = {
        {{"SHOWFPS Yes;", "SHOWTIME Yes;", "LOGSCRIPT Yes;", "TIMESTRETCH Yes;"},
         flags(true, true, true, true, false)},
        {{"SHOWFPS Yes;", "SHOWFPS No;"}, flags(false, false, false, false, false)},
        {{"SHOWFPS yes;", "SHOWTIME YES;"}, flags(false, false, false, false, false)},
        // The value of SEARCHPAK_FIRST is not examined.
        {{"SEARCHPAK_FIRST No;"}, flags(false, false, false, false, true)},
        // With "{" on its line a flag statement is ignored, and so is the block's closing line.
        {{"SHOWFPS Yes {", "SHOWTIME Yes;", "}"}, flags(false, true, false, false, false)},
        {{"SHOWFPS"}, flags(false, false, false, false, false)},
        {{"unknown Yes;", "LOGSCRIPT Yes; SHOWFPS Yes;"}, flags(false, false, true, false, false)},
    };
    // No case has a PART line, so every loaded show must have an empty part list as well as the
    // expected flags.
    for (const Case& c : cases)
    {
        const auto sequencer = LoadShow(c.lines);
        const ShowFlags& f = sequencer->Flags();
        // The first script line is printed with each failure, to tell which case failed.
        EXPECT_EQ(f.showFps, c.expected.showFps) << c.lines.front();
        EXPECT_EQ(f.showTime, c.expected.showTime) << c.lines.front();
        EXPECT_EQ(f.logScript, c.expected.logScript) << c.lines.front();
        EXPECT_EQ(f.timeStretch, c.expected.timeStretch) << c.lines.front();
        EXPECT_EQ(f.searchPakFirst, c.expected.searchPakFirst) << c.lines.front();
        EXPECT_TRUE(sequencer->Parts().empty());
    }
}

// "PART{" with no space and "PART" with "{" on the next line both give no part; a quoted name
// between PART and "{" is allowed and still gives one part.
TEST(TopLevel, PartNeedsABraceOnItsLine)
{
    EXPECT_TRUE(LoadShow({"PART{", "TIME 1 {", "}", "}"})->Parts().empty());
    EXPECT_TRUE(LoadShow({"PART", "{", "}"})->Parts().empty());
    EXPECT_EQ(LoadShow({"PART {", "}", "PART {", "}"})->Parts().size(), 2u);
    EXPECT_EQ(LoadShow({"PART \"x\" {", "}"})->Parts().size(), 1u);
}

// Quoted values lose their quotes and unquoted ones are taken as written ("tune.xm"); the unknown
// setting is skipped without an error, and a part with no TIME line has no blocks.
TEST(PartBlock, TakesItsSettings)
{
    const auto sequencer =
        LoadShow({"PART {", "SHOWDESC Yes;", "LOADINGIMG \"load.jpg\";", "MUSICSTREAM \"velko.mp3\";",
                  "MODSTREAM tune.xm;", "NEXTLOAD_SAMPLE \"next.wav\";", "UNKNOWN 3;", "}"});
    const PartSettings& s = OnlyPart(*sequencer).Settings();
    EXPECT_TRUE(s.showDescriptions);
    EXPECT_EQ(s.loadingImage, "load.jpg");
    EXPECT_EQ(s.musicStream, "velko.mp3");
    EXPECT_EQ(s.moduleMusic, "tune.xm");
    EXPECT_EQ(s.nextLoadSample, "next.wav");
    EXPECT_TRUE(s.timeBlocks.empty());
}

// Three ways a part or time block can end early or be missed; each reloads the show into the same
// pointer.
TEST(PartBlock, EndRules)
{
    // A setting followed by "}" on its line is taken, then the part ends: the TIME line after it is a
    // top-level line and ignored.
    auto sequencer = LoadShow({"PART {", "MUSICSTREAM a.mp3; }", "TIME 5 {", "}", "}"});
    EXPECT_EQ(OnlyPart(*sequencer).Settings().musicStream, "a.mp3");
    EXPECT_TRUE(OnlyPart(*sequencer).TimeBlocks().empty());

    // Another keyword with "{" is ignored; its lines are part lines and its "}" ends the part.
    sequencer = LoadShow({"PART {", "GROUP {", "MODSTREAM m.it;", "}", "TIME 1 {", "}", "}"});
    // The "GROUP {" line opens nothing, so MODSTREAM is read as a part setting and the first "}"
    // closes the part; the TIME line after it is then at top level.
    EXPECT_EQ(OnlyPart(*sequencer).Settings().moduleMusic, "m.it");
    EXPECT_TRUE(OnlyPart(*sequencer).TimeBlocks().empty());

    // TIME without "{" on its line is ignored.
    sequencer = LoadShow({"PART {", "TIME 3;", "TIME 80{", "PARTEND;", "};", "}"});
    // Only "TIME 80{" opens a block; "TIME 3;" without a brace adds nothing.
    EXPECT_EQ(Times(OnlyPart(*sequencer)), std::vector<float>{80.0f});
}

// Nothing in this part reaches the settings, so all five keep their defaults: false and empty
// strings.
TEST(PartBlock, SettingsOnABraceLineAreIgnored)
{
    // At part level a "{" line only ever opens a time block: a setting on it is not taken, and the lines
    // of its block are part lines.
    const auto sequencer = LoadShow({"PART {", "MUSICSTREAM a.mp3 {", "SHOWDESC Yes {", "LOADINGIMG l.jpg {",
                                     "MODSTREAM m.it {", "NEXTLOAD_SAMPLE s.wav {", "}"});
    const PartSettings& s = OnlyPart(*sequencer).Settings();
    EXPECT_FALSE(s.showDescriptions);
    EXPECT_EQ(s.loadingImage, "");
    EXPECT_EQ(s.musicStream, "");
    EXPECT_EQ(s.moduleMusic, "");
    EXPECT_EQ(s.nextLoadSample, "");
}

// DESC keeps the last value, unquoted; "CREATE \"Flash\"" without a brace and the unknown keyword
// add no operation, leaving END and PARTEND in script order.
TEST(TimeBlock, ReadsOperationsAndDescription)
{
    const auto sequencer = LoadShow({"PART {", "TIME 2.5 {", "DESC first;", "DESC \"second one\";",
                                     "CREATE \"Flash\"", "END;", "PARTEND;", "UNKNOWN;", "END", "}", "}"});
    const TimeBlock& block = OnlyPart(*sequencer).TimeBlocks().at(0);
    EXPECT_EQ(block.time, 2.5f);
    EXPECT_FALSE(block.done);
    EXPECT_EQ(block.description, "second one");
    // CREATE without "{" is ignored; "END" without a separator after it is no statement.
    ASSERT_EQ(block.operations.size(), 2u);
    EXPECT_EQ(block.operations[0].kind, OperationKind::End);
    EXPECT_EQ(block.operations[1].kind, OperationKind::PartEnd);
    // END names no effect, so its target stays empty.
    EXPECT_EQ(block.operations[0].target, "");
}

// The first "\"//\" }" closes TIME's block only if the brace counts; the two operations found, the
// CREATE and the PARTEND after it, show that it did not, while the same line inside CREATE's block
// did close it.
TEST(TimeBlock, EndsAtABraceAheadOfAnyComment)
{
    // "//" can only survive preprocessing inside quotes. In a time block the brace after it does not end
    // the block; in an operation block any brace on a line that is no statement does.
    const auto sequencer = LoadShow({"PART {", "TIME 1 {", "\"//\" }", "CREATE Flash {", "StartTime 1;",
                                     "\"//\" }", "PARTEND;", "}", "}"});
    const TimeBlock& block = OnlyPart(*sequencer).TimeBlocks().at(0);
    ASSERT_EQ(block.operations.size(), 2u);
    EXPECT_EQ(block.operations[0].parameters, (std::vector<Parameter>{{"StartTime", "1"}}));
    EXPECT_EQ(block.operations[1].kind, OperationKind::PartEnd);
}

// NAME and INSERT become fields of the record and not parameters; CREATE, UPDATE and DELETE lines
// inside the block become nested records in script order.
TEST(Operations, CreateRecord)
{
    const auto sequencer =
        LoadShow({"PART {", "TIME -1 {", "CREATE \"MDLPlayer\" {", "NAME scene;", "INSERT Bottom;",
                  "MDLFile \"a.zephomdl4\";", "StartTime 1; LifeTime 2;", "CREATE \"Fog\" {", "FogStart 10;",
                  "};", "UPDATE Fog {", "}", "DELETE Fog {", "}", "XScale (1, 2);", "};", "}", "}"});
    const Operation& op = OnlyPart(*sequencer).TimeBlocks().at(0).operations.at(0);
    EXPECT_EQ(op.kind, OperationKind::Create);
    EXPECT_EQ(op.target, "MDLPlayer");
    EXPECT_EQ(op.name, "scene");
    EXPECT_TRUE(op.insertAtBottom);
    // Two statements on one line: only the first is taken.
    EXPECT_EQ(op.parameters,
              (std::vector<Parameter>{{"MDLFile", "a.zephomdl4"}, {"StartTime", "1"}, {"XScale", "1, 2"}}));
    ASSERT_EQ(op.nested.size(), 3u);
    EXPECT_EQ(op.nested[0].kind, OperationKind::Create);
    EXPECT_EQ(op.nested[0].target, "Fog");
    EXPECT_EQ(op.nested[0].parameters, (std::vector<Parameter>{{"FogStart", "10"}}));
    EXPECT_EQ(op.nested[1].kind, OperationKind::Update);
    EXPECT_EQ(op.nested[2].kind, OperationKind::Delete);
}

// INSERT is only tried in a CREATE block and MOVE and RESTART only in an UPDATE block, because
// CREATE keeps MOVE and RESTART as plain parameters (see KeywordsThatBecomeParameters).
TEST(Operations, InsertMoveRestartValues)
{
    struct Case
    {
        std::string statement;
        bool insertAtBottom;
        MoveKind move;
        bool restart;
    };
    // Only the exact words count: "bottom" leaves insertAtBottom false, "Up" gives MoveKind::None,
    // and "No" leaves restart false.
    const std::vector<Case> cases = {
        {"INSERT Bottom;", true, MoveKind::None, false},  {"INSERT Top;", false, MoveKind::None, false},
        {"INSERT bottom;", false, MoveKind::None, false}, {"MOVE Top;", false, MoveKind::Top, false},
        {"MOVE Bottom;", false, MoveKind::Bottom, false}, {"MOVE Up;", false, MoveKind::None, false},
        {"RESTART Yes;", false, MoveKind::None, true},    {"RESTART No;", false, MoveKind::None, false},
    };
    for (const Case& c : cases)
    {
        // rfind with position 0 tests only whether the statement starts with "INSERT".
        const bool isCreate = c.statement.rfind("INSERT", 0) == 0;
        const auto sequencer = LoadShow({"PART {", "TIME 0 {", isCreate ? "CREATE Flash {" : "UPDATE logo {",
                                         c.statement, "}", "}", "}"});
        const Operation& op = OnlyPart(*sequencer).TimeBlocks().at(0).operations.at(0);
        EXPECT_EQ(op.insertAtBottom, c.insertAtBottom) << c.statement;
        EXPECT_EQ(op.move, c.move) << c.statement;
        EXPECT_EQ(op.restart, c.restart) << c.statement;
        // The keyword is used up by the record even when its value is not recognized, so no
        // parameter is left behind.
        EXPECT_TRUE(op.parameters.empty()) << c.statement;
    }
}

TEST(Operations, KeywordsThatBecomeParameters)
{
    // UPDATE keeps NAME as a parameter; CREATE keeps MOVE and RESTART; DELETE keeps everything but NAME,
    // nested operation keywords included.
    const auto sequencer =
        LoadShow({"PART {", "TIME 0 {", "UPDATE logo {", "NAME other;", "INSERT Bottom;", "}",
                  "CREATE Flash {", "MOVE Top;", "RESTART Yes;", "}", "DELETE Flash {", "NAME x;",
                  "CREATE Fog;", "StartTime 1;", "}", "DELETE Flash;", "}", "}"});
    // The trailing "DELETE Flash;" has no brace and adds no operation, hence three operations and
    // not four.
    const auto& ops = OnlyPart(*sequencer).TimeBlocks().at(0).operations;
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].parameters, (std::vector<Parameter>{{"NAME", "other"}, {"INSERT", "Bottom"}}));
    // INSERT inside UPDATE is only a parameter, so it does not set the flag.
    EXPECT_FALSE(ops[0].insertAtBottom);
    EXPECT_EQ(ops[1].parameters, (std::vector<Parameter>{{"MOVE", "Top"}, {"RESTART", "Yes"}}));
    EXPECT_EQ(ops[2].kind, OperationKind::Delete);
    EXPECT_EQ(ops[2].target, "Flash");
    EXPECT_EQ(ops[2].name, "x");
    EXPECT_EQ(ops[2].parameters, (std::vector<Parameter>{{"CREATE", "Fog"}, {"StartTime", "1"}}));
    // Inside DELETE, "CREATE Fog;" stays a parameter and opens no nested record.
    EXPECT_TRUE(ops[2].nested.empty());
}

// A DELETE whose block is just "{" and "}" is still recorded with its target.
TEST(Operations, DeleteBlockOfTwoLines)
{
    const auto sequencer = LoadShow({"PART {", "TIME 4 {", "DELETE Flash {", "}", "}", "}"});
    const auto& ops = OnlyPart(*sequencer).TimeBlocks().at(0).operations;
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].kind, OperationKind::Delete);
    EXPECT_EQ(ops[0].target, "Flash");
}

// The DEFINE text "name = value" replaces the name in a TIME value and in a parameter; "8.8-0.1"
// is worked out as 8.7 and written back with three decimals as "8.700".
TEST(Operations, MacrosReachParameters)
{
    const auto sequencer =
        LoadShow({"DEFINE \"BeatGelatineuxVelko = 8.8\";", "PART {", "TIME BeatGelatineuxVelko {",
                  "CREATE Flash {", "StartTime BeatGelatineuxVelko-0.1;", "}", "}", "}"});
    const TimeBlock& block = OnlyPart(*sequencer).TimeBlocks().at(0);
    EXPECT_EQ(block.time, 8.8f);
    EXPECT_EQ(block.operations.at(0).parameters, (std::vector<Parameter>{{"StartTime", "8.700"}}));
}

// Times read 5, 1, 5, -1, 1, nan and 0 sort to -1 (d), 0 (g), 1 (b then e), 5 (a then c), and
// "nan" goes last (f), giving "dgbeacf"; b before e and a before c show that equal times keep
// their script order.
TEST(Sorting, IsStableAndPutsNonNumbersLast)
{
    std::vector<std::string> lines = {"PART {"};
    const std::vector<std::pair<std::string, std::string>> blocks = {
        {"5", "a"}, {"1", "b"}, {"5", "c"}, {"-1", "d"}, {"1", "e"}, {"nan", "f"}, {"0", "g"}};
    for (const auto& [time, desc] : blocks)
    {
        lines.push_back("TIME " + time + " {");
        lines.push_back("DESC " + desc + ";");
        lines.push_back("}");
    }
    lines.push_back("}");
    const auto sequencer = LoadShow(lines);
    std::string order;
    for (const TimeBlock& block : OnlyPart(*sequencer).TimeBlocks())
        order += block.description;
    EXPECT_EQ(order, "dgbeacf");
}

// Forty blocks with times (i*7)%3 = 0, 1, 2, 0, 1, 2, ... give about thirteen blocks per time; the
// expected string lists them by time and then by script index, so any reordering of equal times
// shows up.
TEST(Sorting, EqualTimesKeepScriptOrderInLargeParts)
{
    std::vector<std::string> lines = {"PART {"};
    std::string expected;
    for (int i = 0; i < 40; ++i)
    {
        const int time = (i * 7) % 3;
        lines.push_back(std::string("TIME ") + std::to_string(time) + " {");
        lines.push_back(std::string("DESC d") + std::to_string(i) + ";");
        lines.push_back("}");
    }
    // For time 0 the expected order starts d0, d3, d6, since (3*7)%3 and (6*7)%3 are 0.
    for (int time = 0; time < 3; ++time)
        for (int i = 0; i < 40; ++i)
            if ((i * 7) % 3 == time) expected += std::string("d") + std::to_string(i) + ",";
    lines.push_back("}");
    const auto sequencer = LoadShow(lines);
    std::string order;
    for (const TimeBlock& block : OnlyPart(*sequencer).TimeBlocks())
        order += block.description + ",";
    EXPECT_EQ(order, expected);
}

// Three hundred open CREATE blocks pass the 256-level limit; the error names the file inside its
// place text.
TEST(Nesting, TooDeepIsAnError)
{
    std::vector<std::string> lines = {"PART {", "TIME 0 {"};
    for (int i = 0; i < 300; ++i)
        lines.push_back("CREATE Flash {");
    try
    {
        LoadShow(lines);
        FAIL() << "no error";
    }
    catch (const CUserException& e)
    {
        EXPECT_THAT(e.Text(), HasSubstr("Blocks nested deeper than 256 levels at [Script.txt|"));
    }
    // The vector held 302 lines, PART, TIME and 300 CREATE lines; cutting it to 202 keeps 200
    // CREATE lines, and the 200 "}" close only those, leaving PART and TIME open, which still
    // loads.
    lines.resize(2 + 200);
    for (int i = 0; i < 200; ++i)
        lines.push_back("}");
    const auto sequencer = LoadShow(lines);
    const Operation* op = &OnlyPart(*sequencer).TimeBlocks().at(0).operations.at(0);
    // The outer CREATE counts as level 1; each step down follows the first nested record, so 200
    // levels give 200.
    int depth = 1;
    while (!op->nested.empty())
    {
        op = &op->nested[0];
        ++depth;
    }
    EXPECT_EQ(depth, 200);
}

// A quoted value 5001 characters long is kept whole, and the XScale line after it is still read as
// its own statement.
TEST(Operations, LongLinesAreReadWhole)
{
    const std::string list = std::string(3000, 'a') + "," + std::string(2000, 'b');
    const auto sequencer = LoadShow({"PART {", "TIME 1 {", "CREATE Flash {", "TextMapList \"" + list + "\";",
                                     "XScale 2;", "}", "}", "}"});
    EXPECT_EQ(OnlyPart(*sequencer).TimeBlocks().at(0).operations.at(0).parameters,
              (std::vector<Parameter>{{"TextMapList", list}, {"XScale", "2"}}));
}

// An empty script gives no parts; a script cut off inside open blocks keeps what it read, here one
// operation with one parameter.
TEST(TopLevel, EmptyAndUnclosedScriptsLoad)
{
    EXPECT_TRUE(LoadShow(std::vector<std::string>{})->Parts().empty());
    const auto sequencer = LoadShow({"PART {", "TIME 1 {", "CREATE Flash {", "StartTime 2;"});
    EXPECT_EQ(OnlyPart(*sequencer).TimeBlocks().at(0).operations.at(0).parameters.size(), 1u);
}
} // namespace
