/*
 * Tests for ParseCommandLine, HelpText and UsageLine. SwitchBits folds the twelve switch booleans
 * of an SCommandLine into one bitmask, so each table case checks every switch with a single
 * comparison against the enum above. Two parameterised tables cover switch recognition and
 * rejected command lines; ArgumentsName turns an argument list into a readable test name for the
 * second table. Separate tests cover long option values, error text, --watch conflicts, help
 * contents, --seed and --start.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace
{
// One bit per switch, in the documented order.
enum : unsigned
{
    VideoOut = 1 << 0,
    NoSplash = 1 << 1,
    LogWindow = 1 << 2,
    ClassicDlg = 1 << 3,
    NoVSync = 1 << 4,
    DXTC = 1 << 5,
    Tg = 1 << 6,
    Us = 1 << 7,
    LogFile = 1 << 8,
    LQ = 1 << 9,
    Gfl = 1 << 10,
    TraceEx = 1 << 11,
};

// Bit i is set when flags[i] is true, so the order of this array must match the enum above. For
// example, textureCompression is at index 5, which gives 1 << 5, the DXTC bit (32). Reordering
// either list without the other makes cases pass or fail for the wrong switch.
unsigned SwitchBits(const SCommandLine& c)
{
    const bool flags[] = {c.videoOut, c.noSplash,           c.logWindow, c.classicDialog,
                          c.noVSync,  c.textureCompression, c.timeGraph, c.usageStats,
                          c.logFile,  c.lowQuality,         c.fileList,  c.traceExceptions};
    unsigned bits = 0;
    for (unsigned i = 0; i < std::size(flags); ++i)
        if (flags[i]) bits |= 1u << i;
    return bits;
}

// name becomes the test name, so it may hold only letters, digits and underscores. expected is a
// SwitchBits mask. switchText is the plain words the parser keeps, joined by single spaces.
struct SSwitchCase
{
    const char* name;
    std::vector<std::string> arguments;
    unsigned expected;
    std::string switchText;
};

// gtest finds this overload by argument-dependent lookup and uses it to print a failing parameter.
// It prints the name, then each argument in brackets, e.g. "TwoSwitches [LogWindow][ClassicDlg]",
// so an empty argument still shows as "[]".
void PrintTo(const SSwitchCase& c, std::ostream* os)
{
    *os << c.name << ' ';
    for (const std::string& argument : c.arguments)
        *os << '[' << argument << ']';
}

class SwitchRecognition : public ::testing::TestWithParam<SSwitchCase>
{
};

TEST_P(SwitchRecognition, FindsSwitchesBySubstringInRemainingWords)
{
    // The vector overload takes the words without a program name; compare the argc/argv overload
    // below, where "zepho" comes first.
    const SCommandLine line = ParseCommandLine(GetParam().arguments);
    EXPECT_EQ(SwitchBits(line), GetParam().expected);
    EXPECT_EQ(line.switchText, GetParam().switchText);
}

// The lambda at the end names each case from SSwitchCase::name, so names must be unique within the
// table.
INSTANTIATE_TEST_SUITE_P(
    Table, SwitchRecognition,
    ::testing::Values(
        SSwitchCase{"NoWords", {}, 0, ""}, SSwitchCase{"VideoOut", {"VideoOut"}, VideoOut, "VideoOut"},
        SSwitchCase{
            "TwoSwitches", {"LogWindow", "ClassicDlg"}, LogWindow | ClassicDlg, "LogWindow ClassicDlg"},
        SSwitchCase{"TwoSwitchesReversed",
                    {"ClassicDlg", "LogWindow"},
                    LogWindow | ClassicDlg,
                    "ClassicDlg LogWindow"},
        SSwitchCase{"SwitchInsideAWord", {"NoVSyncPlease"}, NoVSync, "NoVSyncPlease"},
        // Any word holding the letters "us" or "tg" sets those switches, as it always did.
        SSwitchCase{"UsAndTgInsideWords", {"Status", "outgoing"}, Us | Tg, "Status outgoing"},
        SSwitchCase{"WrongCaseSetsNothing", {"logfile", "lq", "DxTc"}, 0, "logfile lq DxTc"},
        SSwitchCase{"SixSwitches",
                    {"NoSplash", "DXTC", "LogFile", "LQ", "gfl", "TraceEx"},
                    NoSplash | DXTC | LogFile | LQ | Gfl | TraceEx,
                    "NoSplash DXTC LogFile LQ gfl TraceEx"},
        // Values of long options are removed before the search: no switch from a file name.
        SSwitchCase{"VideoFileName", {"--video", "/tmp/us/tg/LQ_LogFile.avi"}, 0, ""},
        SSwitchCase{"DataAndCodecValues", {"--data=/home/status/tgLQ", "--codec", "usLQ"}, 0, ""},
        SSwitchCase{"SwitchAfterDataValue", {"--data", "/srv/us", "LogFile"}, LogFile, "LogFile"},
        // After "--" everything is a plain word.
        SSwitchCase{"PlainWordsAfterDoubleDash", {"--", "--video", "us"}, Us, "--video us"}),
    [](const auto& info) { return std::string(info.param.name); });

// "29.97" must come back as the exact fraction 30000/1001, not a float. "1024x768" is split into
// width and height. The value "show dir" stays one word even with its space. Both the
// "--video=out.mkv" and the separate-word forms are read. No switch bit is set because option
// values are removed before the switch search.
TEST(CommandLine, ParsesLongOptionValues)
{
    const SCommandLine line = ParseCommandLine(
        {"--data", "show dir", "--video=out.mkv", "--fps", "29.97", "--size", "1024x768", "--bits", "32",
         "--codec", "mpeg4", "--frames", "250", "--headless", "--check", "--info", "--require-sound"});
    EXPECT_EQ(line.dataFolder, "show dir");
    EXPECT_EQ(line.videoFile, "out.mkv");
    ASSERT_TRUE(line.framesPerSecond);
    EXPECT_EQ(*line.framesPerSecond, (CFrameRate{30000, 1001}));
    ASSERT_TRUE(line.width && line.height && line.bits && line.frames);
    EXPECT_EQ(*line.width, 1024);
    EXPECT_EQ(*line.height, 768);
    EXPECT_EQ(*line.bits, 32);
    EXPECT_EQ(line.codec, "mpeg4");
    EXPECT_EQ(*line.frames, 250u);
    EXPECT_TRUE(line.headless && line.check && line.info && line.requireSound);
    EXPECT_FALSE(line.version || line.help);
    EXPECT_EQ(SwitchBits(line), 0u);
}

TEST(CommandLine, EmptyCommandLineSetsNothing)
{
    const char* argv[] = {"zepho"};
    // argc is 1 because argv[0] is the program name, so this parses zero arguments.
    const SCommandLine line = ParseCommandLine(1, argv);
    EXPECT_EQ(SwitchBits(line), 0u);
    EXPECT_TRUE(line.switchText.empty());
    EXPECT_FALSE(line.framesPerSecond || line.width || line.bits || line.frames);
    EXPECT_FALSE(line.headless || line.check || line.info || line.version || line.help || line.requireSound);
}

// A test name spelled from the words: "--fps -5" gives "fps_minus5", "--video=" gives "video_eq".
std::string ArgumentsName(const std::vector<std::string>& arguments)
{
    std::string name;
    for (const std::string& argument : arguments)
    {
        if (!name.empty()) name += '_';
        // rfind("--", 0) == 0 tests for a leading "--", and the loop then starts at index 2 to
        // drop it. Trace for "--fps", "-5": "fps", then '_' between the words, then "minus" and
        // "5".
        for (size_t i = argument.rfind("--", 0) == 0 ? 2 : 0; i < argument.size(); ++i)
        {
            const char ch = argument[i];
            // The cast keeps bytes above 127 in the range std::isalnum accepts.
            if (std::isalnum(static_cast<unsigned char>(ch)))
                name += ch;
            else if (ch == '-')
                name += "minus";
            else if (ch == '=')
                name += i + 1 < argument.size() ? "_eq_" : "_eq";
            else
                name += '_';
        }
    }
    return name;
}

class CommandLineErrors : public ::testing::TestWithParam<std::vector<std::string>>
{
};

TEST_P(CommandLineErrors, AreReportedAsUsageErrors)
{
    // Any other exception type, or none at all, fails the case.
    EXPECT_THROW(ParseCommandLine(GetParam()), CCommandLineError);
}

// The table covers unknown and wrongly cased option names, missing or empty values, non-numeric
// and out-of-range numbers, and flags given a value. "--seed 4294967296" is one more than
// 4294967295, which is accepted further down.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineErrors,
    ::testing::Values(std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--Video", "a"},
                      std::vector<std::string>{"--video"}, std::vector<std::string>{"--video="},
                      std::vector<std::string>{"--fps", "0"}, std::vector<std::string>{"--fps", "-5"},
                      std::vector<std::string>{"--fps", "abc"}, std::vector<std::string>{"--fps", "25fps"},
                      std::vector<std::string>{"--fps", "nan"}, std::vector<std::string>{"--size", "640"},
                      std::vector<std::string>{"--size", "0x480"}, std::vector<std::string>{"--size", "640x"},
                      std::vector<std::string>{"--size", "99999x480"},
                      std::vector<std::string>{"--bits", "24"}, std::vector<std::string>{"--frames", "-1"},
                      std::vector<std::string>{"--frames", "0"},
                      std::vector<std::string>{"--frames", "99999999999"},
                      std::vector<std::string>{"--headless=yes"}, std::vector<std::string>{"--start", "-1"},
                      std::vector<std::string>{"--start", "0:5"}, std::vector<std::string>{"--start", "x"},
                      std::vector<std::string>{"--start", "2:"}, std::vector<std::string>{"--start", "1:2:3"},
                      std::vector<std::string>{"--start", "inf"}, std::vector<std::string>{"--start"},
                      std::vector<std::string>{"--watch=1"}, std::vector<std::string>{"--seed", "-1"},
                      std::vector<std::string>{"--seed", "x"},
                      std::vector<std::string>{"--seed", "4294967296"},
                      std::vector<std::string>{"--seed", "1.5"}, std::vector<std::string>{"--seed"}),
    [](const ::testing::TestParamInfo<std::vector<std::string>>& info) { return ArgumentsName(info.param); });

TEST(CommandLine, ErrorTextNamesTheOffendingOption)
{
    try
    {
        ParseCommandLine(std::vector<std::string>{"--frobnicate"});
        // FAIL() returns from the test rather than throwing, so the catch below does not swallow
        // it.
        FAIL() << "no error";
    }
    catch (const CCommandLineError& error)
    {
        // Only checks that the option appears somewhere in the message, not the exact wording.
        EXPECT_NE(std::string(error.what()).find("--frobnicate"), std::string::npos);
    }
}

// --watch needs a show in a window: with a recording or off screen it is refused, naming the reason.
TEST(CommandLine, WatchIsRefusedForRecordingsAndHeadlessRuns)
{
    // --watch comes first in some cases and last in others, so the conflict is found regardless of
    // order.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--watch", "--video", "a.avi"},
          std::vector<std::string>{"--watch", "--headless"}, std::vector<std::string>{"VideoOut", "--watch"},
          std::vector<std::string>{"--headless", "--video", "a.avi", "--watch"}})
    {
        try
        {
            ParseCommandLine(arguments);
            // ADD_FAILURE records the failure but keeps the loop going, so the remaining
            // combinations are still checked.
            ADD_FAILURE() << "no error for " << ArgumentsName(arguments);
        }
        catch (const CCommandLineError& error)
        {
            EXPECT_EQ(std::string(error.what()),
                      "--watch reloads a show playing in a window; it cannot be used "
                      "with --video, VideoOut or --headless");
        }
    }
    // A window size alone does not conflict; only --video, VideoOut and --headless do.
    EXPECT_TRUE(ParseCommandLine(std::vector<std::string>{"--watch", "--size", "320x240"}).watch);
}

TEST(CommandLine, HelpListsEveryLongOptionAndSwitch)
{
    const std::string help = HelpText();
    // Each name is searched with a space on both sides, so a short name such as "us" or "tg" must
    // appear as its own token, not only inside a longer word.
    for (const char* name : {"--data",    "--video",    "--fps",
                             "--size",    "--bits",     "--codec",
                             "--frames",  "--headless", "--require-sound",
                             "--check",   "--info",     "--version",
                             "--help",    "VideoOut",   "NoSplash",
                             "LogWindow", "ClassicDlg", "NoVSync",
                             "DXTC",      "tg",         "us",
                             "LogFile",   "LQ",         "gfl",
                             "TraceEx",   "--start",    "--watch",
                             "--seed"})
        EXPECT_NE(help.find(std::string(" ") + name + " "), std::string::npos) << name;
    // rfind with position 0 is a prefix test: the help must begin with the usage line.
    EXPECT_EQ(help.rfind(UsageLine(), 0), 0u);
}
// --seed takes the whole range of the generator's seed; without it there is none (the mode decides).
TEST(CommandLine, SeedTakesAnyUnsigned32BitNumber)
{
    EXPECT_FALSE(ParseCommandLine(std::vector<std::string>{}).seed);
    // seed is an optional, so an explicit 0 is present and differs from the absent seed above.
    EXPECT_EQ(ParseCommandLine(std::vector<std::string>{"--seed", "0"}).seed, 0u);
    EXPECT_EQ(ParseCommandLine(std::vector<std::string>{"--seed=4294967295"}).seed, 4294967295u);
    // The option consumes "12" as its value, so only "VideoOut" reaches switchText.
    EXPECT_EQ(ParseCommandLine(std::vector<std::string>{"--seed", "12", "VideoOut"}).switchText, "VideoOut");
}

// --start takes show seconds or PART:SECONDS; --watch is a plain flag; neither sets a switch.
TEST(CommandLine, StartAndWatch)
{
    struct SCase
    {
        const char* text;
        int part;
        double seconds;
    };
    // Without a colon the part is 0; "3:1.25" gives part 3 and 1.25 seconds.
    for (const SCase& c : {SCase{"12.5", 0, 12.5}, SCase{"0", 0, 0.0}, SCase{"3:1.25", 3, 1.25},
                           SCase{"1:0", 1, 0.0}, SCase{"600", 0, 600.0}})
    {
        const SCommandLine line = ParseCommandLine(std::vector<std::string>{"--start", c.text, "--watch"});
        ASSERT_TRUE(line.start) << c.text;
        EXPECT_EQ(line.start->part, c.part) << c.text;
        EXPECT_DOUBLE_EQ(line.start->seconds, c.seconds) << c.text;
        EXPECT_TRUE(line.watch);
        EXPECT_TRUE(line.switchText.empty());
    }
    const SCommandLine plain = ParseCommandLine(std::vector<std::string>{});
    EXPECT_FALSE(plain.start);
    EXPECT_FALSE(plain.watch);
}
} // namespace
