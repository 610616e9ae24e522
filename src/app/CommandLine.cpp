/*
 * Turns the argument list into an SCommandLine in two stages. ParseCommandLine walks the
 * arguments, matches each "--name" or "--name=value" word against the LongOptions table and hands
 * it to ApplyOption, which validates and stores it; every other word is kept. The kept words are
 * joined into switchText, and RecogniseSwitches then sets each flag of the Switches table through
 * its member pointer by substring search. Any unusable input throws CCommandLineError through
 * Fail. UsageLine and HelpText are built from the same two tables, so a new table row also appears
 * in the help.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace
{
// Whether a long option takes a value; an option marked None is rejected when it is written with
// "=value".
enum class EValue
{
    None,
    Required
};

// One row of the long-option table; argument is the placeholder shown in the usage and help text,
// and it is null exactly for the options marked EValue::None.
struct SLongOption
{
    const char* name;
    EValue value;
    const char* argument;
    const char* help;
};

// The order here is the order of the usage line and the help text. Names must be unique, since
// ParseCommandLine compares the whole name.
constexpr SLongOption LongOptions[] = {
    {"data", EValue::Required, "DIR", "play the show in DIR (the player works in that folder)"},
    {"video", EValue::Required, "FILE", "record the show to FILE without dialogs"},
    {"fps", EValue::Required, "N", "frames per second of the recording (25, 29.97, 30000/1001)"},
    {"size", EValue::Required, "WxH", "video mode size, e.g. 1024x768 (no launcher)"},
    {"bits", EValue::Required, "16|32", "video mode colour depth (no launcher)"},
    {"codec", EValue::Required, "NAME", "video codec of the recording (\"help\" lists them)"},
    {"frames", EValue::Required, "N", "stop after N frames"},
    {"start", EValue::Required, "TIME",
     "start at TIME: seconds of show time, or PART:SECONDS (part from 1); with --video and --frames it "
     "records a slice"},
    {"seed", EValue::Required, "N",
     "seed the random generator with N (0 to 4294967295): the same seed gives the same pictures; a "
     "recording uses seed 1 without it, a window the clock's"},
    {"watch", EValue::None, nullptr,
     "reload the show at the same time when its script or a file it uses changes (in a window)"},
    {"headless", EValue::None, nullptr, "render off screen, without a window"},
    {"require-sound", EValue::None, nullptr,
     "stop when no sound output opens (otherwise the show plays silently with a warning)"},
    {"check", EValue::None, nullptr, "load and check the show script, then exit (0 clean, 1 error)"},
    {"info", EValue::None, nullptr, "print what the player finds on this machine, then exit"},
    {"version", EValue::None, nullptr, "print the version, then exit"},
    {"help", EValue::None, nullptr, "print this help, then exit"},
};

// flag points to the SCommandLine member the switch sets, so RecogniseSwitches needs no code of
// its own for each switch.
struct SSwitch
{
    const char* name;
    bool SCommandLine::*flag;
    const char* help;
};

const SSwitch Switches[] = {
    {"VideoOut", &SCommandLine::videoOut, "render into a video file at a fixed frame rate"},
    {"NoSplash", &SCommandLine::noSplash, "recognised; has no effect"},
    {"LogWindow", &SCommandLine::logWindow, "open the log window"},
    {"ClassicDlg", &SCommandLine::classicDialog, "use the classic display dialog instead of the launcher"},
    {"NoVSync", &SCommandLine::noVSync, "present frames without waiting for the vertical retrace"},
    {"DXTC", &SCommandLine::textureCompression, "compress textures"},
    {"tg", &SCommandLine::timeGraph, "sample the frame rate every 0.5 s and write \"FpsTimeGraph.txt\""},
    {"us", &SCommandLine::usageStats, "write \"LayerFactoryStats.txt\" and \"ModifiersFactoryStats.txt\""},
    {"LogFile", &SCommandLine::logFile, "write the log file \"Logging.txt\""},
    {"LQ", &SCommandLine::lowQuality, "low quality: textures at most 512 pixels wide"},
    {"gfl", &SCommandLine::fileList, "write the list of used files \"FileList.txt\" at the end"},
    {"TraceEx", &SCommandLine::traceExceptions, "show registers and traceback in crash reports"},
};

// Accepts only base-10 digits that fill the whole text. from_chars rejects a leading '+' or space,
// a value outside T's range (so "4294967296" fails for uint32_t) and, for an unsigned T, a minus
// sign. Trailing characters fail the end check, as in "16px".
template <typename T> bool ParseInteger(const std::string& text, T& value)
{
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

[[noreturn]] void Fail(const std::string& text)
{
    throw CCommandLineError(text);
}

// Validates and stores one long option. Options without a value receive an empty string, which the
// first check lets through because it applies only to Required options. A name that matches no
// branch changes nothing.
void ApplyOption(SCommandLine& out, const SLongOption& option, const std::string& value)
{
    const std::string name = option.name;
    if (option.value == EValue::Required && value.empty()) Fail("--" + name + " needs a non-empty value");
    if (name == "data")
        out.dataFolder = value;
    else if (name == "video")
        out.videoFile = value;
    else if (name == "codec")
        out.codec = value;
    else if (name == "fps")
    {
        // Kept as the exact fraction it writes: 29.97 is 30000/1001, "30000/1001" is taken as it is.
        const std::optional<CFrameRate> fps = ParseFrameRateText(value);
        if (!fps || fps->numerator <= 0 || fps->Value() > 1000.0)
            Fail("--fps needs a number of frames per second above 0 and at most 1000, not \"" + value + "\"");
        out.framesPerSecond = *fps;
    }
    else if (name == "size")
    {
        // The first x or X splits the text: "1024x768" gives width 1024 and height 768, while
        // "x768" leaves an empty width and fails.
        const size_t x = value.find_first_of("xX");
        int width = 0, height = 0;
        if (x == std::string::npos || !ParseInteger(value.substr(0, x), width) ||
            !ParseInteger(value.substr(x + 1), height) || width < 1 || height < 1 || width > 16384 ||
            height > 16384)
            Fail("--size needs WIDTHxHEIGHT with sizes from 1 to 16384, not \"" + value + "\"");
        out.width = width;
        out.height = height;
    }
    else if (name == "bits")
    {
        int bits = 0;
        if (!ParseInteger(value, bits) || (bits != 16 && bits != 32))
            Fail("--bits needs 16 or 32, not \"" + value + "\"");
        out.bits = bits;
    }
    else if (name == "frames")
    {
        uint32_t frames = 0;
        // Zero is refused here because ParseInteger itself accepts "0".
        if (!ParseInteger(value, frames) || frames == 0)
            Fail("--frames needs a positive whole number, not \"" + value + "\"");
        out.frames = frames;
    }
    else if (name == "start")
    {
        out.start = ParseStartTime(value);
        if (!out.start)
            Fail("--start needs seconds of show time or PART:SECONDS (part from 1), not \"" + value + "\"");
    }
    else if (name == "seed")
    {
        uint32_t seed = 0;
        // Any uint32_t is a valid seed, zero included; only the range check of ParseInteger
        // applies.
        if (!ParseInteger(value, seed))
            Fail("--seed needs a whole number from 0 to 4294967295, not \"" + value + "\"");
        out.seed = seed;
    }
    else if (name == "watch")
        out.watch = true;
    else if (name == "headless")
        out.headless = true;
    else if (name == "require-sound")
        out.requireSound = true;
    else if (name == "check")
        out.check = true;
    else if (name == "info")
        out.info = true;
    else if (name == "version")
        out.version = true;
    else if (name == "help")
        out.help = true;
}
} // namespace

// Without a colon the whole text is seconds of show time and part stays 0. With a colon, the part
// before it must be a whole number of at least 1: "2:30.5" gives part 2 at 30.5 s, and "0:5" is
// refused. The seconds must fill the rest exactly, be finite (isfinite rejects the "inf" and "nan"
// that from_chars accepts) and lie from 0 to 1e6. "1:2:3" fails because the parse stops at the
// second colon.
std::optional<SStartTime> ParseStartTime(const std::string& text)
{
    SStartTime start;
    std::string seconds = text;
    const size_t colon = text.find(':');
    if (colon != std::string::npos)
    {
        if (!ParseInteger(text.substr(0, colon), start.part) || start.part < 1) return std::nullopt;
        seconds = text.substr(colon + 1);
    }
    const char* first = seconds.data();
    const char* last = first + seconds.size();
    const auto result = std::from_chars(first, last, start.seconds);
    if (seconds.empty() || result.ec != std::errc() || result.ptr != last || !std::isfinite(start.seconds) ||
        start.seconds < 0.0 || start.seconds > 1.0e6)
        return std::nullopt;
    return start;
}

bool HasSwitch(const std::string& switchText, const char* name)
{
    return switchText.find(name) != std::string::npos;
}

void RecogniseSwitches(SCommandLine& commandLine)
{
    // Every flag is assigned, so a switch absent from the text resets its flag to false rather
    // than keeping an earlier value.
    for (const SSwitch& option : Switches)
        commandLine.*option.flag = HasSwitch(commandLine.switchText, option.name);
}

// Arguments are consumed left to right; a later copy of an option overwrites the earlier one.
SCommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    SCommandLine out;
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& word = arguments[i];
        // Words shorter than two characters, single-dash words and everything after "--" are kept
        // for the switch search and never parsed as options.
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0)
        {
            words.push_back(word);
            continue;
        }
        if (word == "--")
        {
            optionsEnded = true;
            continue;
        }
        const size_t equals = word.find('=');
        // The name runs up to the first '=' if there is one: "--fps=25" gives the name "fps" and
        // the value "25".
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const SLongOption* option = nullptr;
        for (const SLongOption& candidate : LongOptions)
            if (name == candidate.name) option = &candidate;
        if (!option) Fail("unknown option \"" + word + "\"");

        // The value comes from after '=' or else from the next argument, which is taken even when
        // it starts with "--": "--video --help" records to a file named "--help". "--video="
        // yields an empty value, which ApplyOption refuses.
        std::string value;
        if (option->value == EValue::None)
        {
            if (equals != std::string::npos) Fail("--" + name + " takes no value");
        }
        else if (equals != std::string::npos)
            value = word.substr(equals + 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        else
            Fail("--" + name + " needs a value (" + option->argument + ")");
        ApplyOption(out, *option, value);
    }

    // Joined with single spaces, so a switch name matches inside a longer word as well as on its
    // own.
    for (const std::string& word : words)
    {
        if (!out.switchText.empty()) out.switchText += ' ';
        out.switchText += word;
    }
    // Runs once switchText is complete and before the --watch check, so the VideoOut switch counts
    // in that check.
    RecogniseSwitches(out);
    // A reload replaces the show in its window; a recording or an off-screen run has nothing to reload.
    if (out.watch && (out.headless || !out.videoFile.empty() || out.videoOut))
        Fail("--watch reloads a show playing in a window; it cannot be used with --video, VideoOut or "
             "--headless");
    return out;
}

SCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    return ParseCommandLine(arguments);
}

std::string UsageLine()
{
    std::string line = "usage: zepho";
    for (const SLongOption& option : LongOptions)
    {
        line += " [--";
        line += option.name;
        // Only options with a value show a placeholder: " [--data DIR]" but " [--help]".
        if (option.argument)
        {
            line += ' ';
            line += option.argument;
        }
        line += ']';
    }
    line += " [SWITCH...]";
    return line;
}

std::string HelpText()
{
    std::string text =
        UsageLine() + "\n\nPlays the built-in show \"Vaspe\" (or the show in --data DIR).\n\nOptions:\n";
    for (const SLongOption& option : LongOptions)
    {
        std::string left = std::string("  --") + option.name;
        if (option.argument) left += std::string(" ") + option.argument;
        // Pads the left column to 20 characters, always adding at least one space, so a name
        // longer than the column still stays apart from its help text.
        left.resize(std::max<size_t>(left.size() + 1, 20), ' ');
        text += left + option.help + "\n";
    }
    text += "\nSwitches (recognised anywhere in the remaining words, case-sensitive):\n";
    for (const SSwitch& option : Switches)
    {
        std::string left = std::string("  ") + option.name;
        left.resize(std::max<size_t>(left.size() + 1, 20), ' ');
        text += left + option.help + "\n";
    }
    return text;
}
