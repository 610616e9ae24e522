#pragma once
// The player's command line. Long options ("--video FILE", ...) are parsed first and removed; the
// original switches (VideoOut, LogFile, tg, us, ...) are then recognised by substring, case-sensitively,
// in the words that remain, so a file name given to a long option never sets a switch.
#include "core/FrameRate.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A command line that cannot be used (unknown long option, missing or bad value).
class CCommandLineError : public std::runtime_error
{
public:
    explicit CCommandLineError(const std::string& text) : std::runtime_error(text) {}
};

// --start: show time in seconds (part 0), or part `part` (from 1) at `seconds` of its own time.
struct SStartTime
{
    int part = 0;
    double seconds = 0.0;
    bool operator==(const SStartTime&) const = default;
};

// Reads "SECONDS" or "PART:SECONDS"; empty when the text is neither.
std::optional<SStartTime> ParseStartTime(const std::string& text);

struct SCommandLine
{
    // Long options.
    std::string dataFolder; // --data DIR
    std::string videoFile;  // --video FILE
    std::optional<CFrameRate> framesPerSecond; // exact: "29.97" is 30000/1001
    std::optional<int> width, height; // --size WxH
    std::optional<int> bits;          // --bits 16|32
    std::string codec;                // --codec NAME
    std::optional<uint32_t> frames;   // --frames N
    std::optional<SStartTime> start;  // --start TIME
    std::optional<uint32_t> seed;     // --seed N
    bool watch = false;               // --watch
    bool headless = false;
    bool requireSound = false; // no sound output is an error instead of a silent show
    bool check = false;
    bool info = false;
    bool version = false;
    bool help = false;

    // The words left after the long options, joined by single spaces: the text the switches are
    // searched in, and the command line the application keeps.
    std::string switchText;

    // The original switches.
    bool videoOut = false;
    bool noSplash = false;
    bool logWindow = false;
    bool classicDialog = false;
    bool noVSync = false;
    bool textureCompression = false; // DXTC
    bool timeGraph = false;          // tg
    bool usageStats = false;         // us
    bool logFile = false;
    bool lowQuality = false; // LQ
    bool fileList = false;   // gfl
    bool traceExceptions = false;
};

// Parses argv[1..argc-1]. Throws CCommandLineError with a one-line reason.
SCommandLine ParseCommandLine(int argc, const char* const* argv);
SCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// True when the switch's text occurs anywhere in the switch text (case-sensitive substring).
bool HasSwitch(const std::string& switchText, const char* name);
// Fills the switch flags of the command line from its switch text.
void RecogniseSwitches(SCommandLine& commandLine);

std::string UsageLine();
std::string HelpText();
