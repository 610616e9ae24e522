// Whole runs of the player on a small test show made here: headless recordings read back through
// FFmpeg, the exit files, and the errors that must stop a run before anything is rendered.
#include "app/EntryPoint.h"
#include "app/ShowApplication.h"
#include "core/FrameClock.h"
#include "core/Log.h"
#include "platform/Window.h"
#include "render/RenderDevice.h"
#include "resources/FileSystem.h"
#include "sound/SoundSystem.h"
#include "support/NeedsDisplay.h"
#include "video/VideoProbe.h"

#include <gtest/gtest.h>

#include "core/Exceptions.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const fs::path kShowAssets = fs::path(ZEPHO_TEST_SOURCE_DIR) / ".." / "show";

// Lines joined with CR LF, as script files written on the original platform are.
std::string CrLf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// A show of one part: a full-screen white picture that lives for the first 0.02 s only (so just frame
// 0 of a 25 frames-per-second recording shows it), the built-in show's music, and the end at `end` s.
std::string TestScript(double end)
{
    return CrLf({
        "// Test show",
        "SHOWFPS No;",
        "SHOWTIME No;",
        "PART {",
        "\tMUSICSTREAM \"velko.mp3\";",
        "\tTIME -1 {",
        "\t\tCREATE \"GFXLayer\" {",
        "\t\t\tTexture \"white.NoDither.jpg\";",
        "\t\t\tStartTime 0;",
        "\t\t\tRisingTime 0;",
        "\t\t\tStableTime 0.02;",
        "\t\t\tFallingTime 0;",
        "\t\t};",
        "\t};",
        "\tTIME " + std::to_string(end) + " {",
        "\t\tEND;",
        "\t};",
        "}",
    });
}

// A show whose every frame depends on the random generator: a white picture that a ParasitesLayer shakes
// and turns by random amounts, and no music.
std::string RandomScript()
{
    return CrLf({
        "SHOWFPS No;",
        "SHOWTIME No;",
        "PART {",
        "\tTIME -1 {",
        "\t\tCREATE \"ParasitesLayer\" {",
        "\t\t\tTexture \"white.NoDither.jpg\";",
        "\t\t\tStartTime 0;",
        "\t\t\tRisingTime 0;",
        "\t\t\tStableTime 100;",
        "\t\t\tFallingTime 0;",
        "\t\t\tXScale 0.4;",
        "\t\t\tYScale 0.4;",
        "\t\t\tEffectIntensity 0.5;",
        "\t\t};",
        "\t};",
        "\tTIME 100 {",
        "\t\tEND;",
        "\t};",
        "}",
    });
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct SRun
{
    int status;
    std::string out, err;
};

class ShowRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int serial = 0;
        m_previous = fs::current_path();
        m_root = fs::temp_directory_path() /
                 ("zepho-show-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        for (const char* asset : {"white.NoDither.jpg", "font1.png", "velko.mp3"})
            fs::copy_file(kShowAssets / asset, m_root / asset);
        WriteScript(TestScript(100));
        CFileSystem::Reset();
    }

    void TearDown() override
    {
        CFileSystem::Reset();
        FrameClock::SetFixedStep(false, 25);
        fs::current_path(m_previous);
        fs::remove_all(m_root);
    }

    void WriteScript(const std::string& text)
    {
        std::ofstream(m_root / "Script.txt", std::ios::binary) << text;
    }

    std::string PathOf(const std::string& name) const { return (m_root / name).string(); }
    // A 320x240 recording into the test folder.
    SCommandLine Recording(const std::string& file, bool headless) const
    {
        SCommandLine commandLine;
        commandLine.videoFile = PathOf(file);
        commandLine.width = 320;
        commandLine.height = 240;
        commandLine.headless = headless;
        return commandLine;
    }

    // Runs the player on the test show; extra arguments follow "--data DIR --headless".
    SRun Run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"zepho", "--data", m_root.string(), "--headless"});
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Errors of earlier runs in this process must not count against this one.
        ClearErrorPending();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        SRun run;
        run.status = ZephoMain(static_cast<int>(arguments.size()), argv.data());
        run.out = ::testing::internal::GetCapturedStdout();
        run.err = ::testing::internal::GetCapturedStderr();
        CFileSystem::Reset();
        fs::current_path(m_previous);
        return run;
    }

    fs::path m_previous;
    fs::path m_root;
};

TEST_F(ShowRecording, FramesGivesExactlyThatManyFramesAtTheIntegerRateWithSound)
{
    const SRun run = Run({"--video", PathOf("show.avi"), "--frames", "12"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("12 frames recorded to"), std::string::npos) << run.err;

    const VideoProbe probe = ProbeVideo(PathOf("show.avi"), 320, 240);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.width, 640);
    EXPECT_EQ(probe.height, 480);
    EXPECT_EQ(probe.frames, 12);
    EXPECT_EQ(probe.rateNum, 25 * probe.rateDen);
    EXPECT_NEAR(probe.firstFrameTime, 0.0, 1e-3);
    ASSERT_TRUE(probe.hasAudio);
    EXPECT_EQ(probe.sampleRate, 44100);
    EXPECT_EQ(probe.channels, 2);
    EXPECT_EQ(probe.audioSamples, 12 * 44100 / 25);
}

// The random generator's seed decides the pictures: recordings with one seed are the same file (a lossless
// codec), with another seed they differ; without --seed a recording uses seed 1 and says so.
TEST_F(ShowRecording, RecordingsWithOneSeedAreByteIdentical)
{
    WriteScript(RandomScript());
    struct SCase
    {
        const char* file;
        std::vector<std::string> seed;
        const char* announced;
    };
    const SCase cases[] = {
        {"a.avi", {"--seed", "7"}, "zepho: random seed 7\n"},
        {"b.avi", {"--seed", "7"}, "zepho: random seed 7\n"},
        {"c.avi", {"--seed", "8"}, "zepho: random seed 8\n"},
        {"d.avi", {}, "zepho: random seed 1\n"},
        {"e.avi", {}, "zepho: random seed 1\n"},
    };
    std::map<std::string, std::string> bytes;
    for (const SCase& c : cases)
    {
        std::vector<std::string> arguments = {"--video", PathOf(c.file), "--codec",  "ffv1",
                                              "--size",  "320x240",      "--frames", "20"};
        arguments.insert(arguments.end(), c.seed.begin(), c.seed.end());
        const SRun run = Run(arguments);
        ASSERT_EQ(run.status, 0) << c.file << run.err;
        EXPECT_NE(run.err.find(c.announced), std::string::npos) << c.file << run.err;
        bytes[c.file] = FileBytes(PathOf(c.file));
        ASSERT_FALSE(bytes[c.file].empty()) << c.file;
    }
    EXPECT_TRUE(bytes["a.avi"] == bytes["b.avi"]);
    EXPECT_TRUE(bytes["d.avi"] == bytes["e.avi"]);
    EXPECT_FALSE(bytes["a.avi"] == bytes["c.avi"]);
    EXPECT_FALSE(bytes["a.avi"] == bytes["d.avi"]);
}

TEST_F(ShowRecording, FrameZeroIsRenderedAtClockTimeZero)
{
    // The white picture lives from 0 to 0.02 s: only a frame taken at time 0 can show it.
    const SRun run = Run({"--video", PathOf("show.avi"), "--codec", "rawvideo", "--frames", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    const VideoProbe probe = ProbeVideo(PathOf("show.avi"), 320, 240);
    ASSERT_EQ(probe.pixels.size(), 3u);
    for (int ch = 0; ch < 3; ++ch)
    {
        EXPECT_GT(probe.pixels[0][ch], 200) << ch;
        EXPECT_EQ(probe.pixels[1][ch], 0) << ch;
        EXPECT_EQ(probe.pixels[2][ch], 0) << ch;
    }
}

TEST_F(ShowRecording, SixteenBitModeTurnsWhiteInto248_252_248)
{
    const SRun run =
        Run({"--video", PathOf("show.avi"), "--codec", "rawvideo", "--bits", "16", "--frames", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const VideoProbe probe = ProbeVideo(PathOf("show.avi"), 320, 240);
    ASSERT_EQ(probe.pixels.size(), 1u);
    EXPECT_EQ(probe.pixels[0], (std::array<int, 3>{248, 252, 248}));
}

// A fractional rate is carried as its exact fraction: the stream's rate, the clock's step and the
// sound of each frame, whose sum over the run is the run's exact share of the sound, rounded.
TEST_F(ShowRecording, FractionalRatesRecordAtTheirExactFractionWithTheirShareOfSound)
{
    struct SCase
    {
        const char* fps;
        int num, den;
    };
    const int frames = 61;
    for (const SCase& c :
         {SCase{"29.97", 30000, 1001}, SCase{"23.976", 24000, 1001}, SCase{"59.94", 60000, 1001},
          SCase{"30000/1001", 30000, 1001}, SCase{"12.5", 25, 2}, SCase{"25", 25, 1}})
    {
        const SRun run = Run({"--video", PathOf("rate.avi"), "--fps", c.fps, "--frames",
                              std::to_string(frames), "--size", "320x240"});
        ASSERT_EQ(run.status, 0) << c.fps << ": " << run.err;
        const VideoProbe probe = ProbeVideo(PathOf("rate.avi"), 0, 0);
        EXPECT_EQ(probe.frames, frames) << c.fps;
        EXPECT_EQ(probe.width, 320) << c.fps;
        EXPECT_EQ(static_cast<int64_t>(probe.rateNum) * c.den, static_cast<int64_t>(probe.rateDen) * c.num)
            << c.fps << ": " << probe.rateNum << "/" << probe.rateDen;
        // round(frames · 44100 · den / num), in integers.
        const int64_t share = static_cast<int64_t>(frames) * 44100 * c.den;
        EXPECT_EQ(probe.audioSamples, (2 * share + c.num) / (2 * c.num)) << c.fps;
    }
}

TEST_F(ShowRecording, EndOfTheShowEndsTheRecordingWithStatus0)
{
    // END at 0.22 s: the frames at 0, 0.04, ... 0.2 are recorded; the update at 0.24 ends the show and
    // its picture is not recorded.
    WriteScript(TestScript(0.22));
    const SRun run = Run({"--video", PathOf("end.avi"), "--size", "320x240"});
    ASSERT_EQ(run.status, 0) << run.err;
    const VideoProbe probe = ProbeVideo(PathOf("end.avi"), 0, 0);
    EXPECT_EQ(probe.frames, 6);
    EXPECT_EQ(probe.audioSamples, 6 * 44100 / 25);
}

TEST_F(ShowRecording, EscapeAfterAFewFramesLeavesAPlayableFile)
{
    fs::current_path(m_root);
    SCommandLine commandLine = Recording("escape.avi", true);
    ::testing::internal::CaptureStderr();
    {
        CShowApplication application(nullptr, commandLine, 1, true);
        ASSERT_TRUE(application.Init());
        for (int i = 0; i < 3; ++i)
            application.Frame();
        // Escape as the window would deliver it: the loop draws the frame of that turn, then leaves.
        application.GetMessageQueue().Post({Platform::MsgKeyDown, Platform::KeyEscape, 0});
        application.Run();
        EXPECT_TRUE(application.IsQuitting());
        EXPECT_EQ(application.GetVideoFrame(), 4);
    }
    ::testing::internal::GetCapturedStderr();
    const VideoProbe probe = ProbeVideo(PathOf("escape.avi"), 0, 0);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.frames, 4);
    EXPECT_EQ(probe.audioSamples, 4 * 44100 / 25);
}

TEST_F(ShowRecording, InterruptSignalStopsAHeadlessRecordingLikeEscape)
{
    fs::current_path(m_root);
    SCommandLine commandLine = Recording("interrupt.avi", true);
    ::testing::internal::CaptureStderr();
    {
        CShowApplication application(nullptr, commandLine, 1, true);
        ASSERT_TRUE(application.Init());
        application.Frame();
        // Ctrl+C as a terminal delivers it: the handler asks the show to stop; the frame of the next
        // turn is still recorded, then the loop leaves and the file is finished.
        InstallStopSignalHandlers();
        std::raise(SIGINT);
        std::signal(SIGTERM, SIG_DFL);
        application.Run();
        EXPECT_TRUE(application.IsQuitting());
        EXPECT_EQ(application.GetVideoFrame(), 2);
    }
    ::testing::internal::GetCapturedStderr();
    const VideoProbe probe = ProbeVideo(PathOf("interrupt.avi"), 0, 0);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.frames, 2);
    EXPECT_EQ(probe.audioSamples, 2 * 44100 / 25);
}

TEST_F(ShowRecording, FatalErrorAfterTheFileOpenedStillFinishesIt)
{
    fs::current_path(m_root);
    SCommandLine commandLine = Recording("fatal.avi", false);
    ::testing::internal::CaptureStderr();
    try
    {
        CShowApplication application(nullptr, commandLine, 1, true);
        application.Init();
        application.Frame();
        application.Frame();
        throw std::runtime_error("failure while playing");
    }
    catch (const std::runtime_error&)
    {
    }
    ::testing::internal::GetCapturedStderr();
    const VideoProbe probe = ProbeVideo(PathOf("fatal.avi"), 0, 0);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.frames, 2);
}

TEST_F(ShowRecording, TimeGraphFileHasTheHeaderAndDecimalCommas)
{
    const SRun run = Run({"--video", PathOf("tg.avi"), "--frames", "3", "--size", "320x240", "tg"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream file(m_root / "FpsTimeGraph.txt");
    ASSERT_TRUE(file.is_open());
    std::string header;
    std::getline(file, header);
    EXPECT_EQ(header, "Time\tFPS\t");
    for (std::string line; std::getline(file, line);)
    {
        EXPECT_EQ(line.find('.'), std::string::npos) << line;
        EXPECT_NE(line.find(','), std::string::npos) << line;
    }
}

TEST_F(ShowRecording, FileListIsWrittenWithGfl)
{
    const SRun run = Run({"--video", PathOf("gfl.avi"), "--frames", "1", "--size", "320x240", "gfl"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream file(m_root / "FileList.txt");
    ASSERT_TRUE(file.is_open());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("Script.txt"), std::string::npos) << text.str();
}

TEST_F(ShowRecording, BadRecordingSettingsStopBeforeAnythingIsRendered)
{
    struct
    {
        std::vector<std::string> arguments;
        const char* file;
        const char* message;
    } cases[] = {
        {{"--codec", "no-such-codec"}, "codec.avi", "no-such-codec"},
        {{"--fps", "0"}, "rate.avi", ""},
        {{"--fps", "-5"}, "negative.avi", ""},
        {{"--size", "1000x700"}, "size.avi", "1000x700"},
        {{"--bits", "16", "--size", "1000x700"}, "size16.avi", "1000x700 at 16 bits"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments = {"--video", PathOf(c.file)};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const SRun run = Run(arguments);
        EXPECT_EQ(run.status, 1) << c.file;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(PathOf(c.file))) << c.file;
    }
    const SRun run = Run({"--video", "/nonexistent-zepho-folder/out.avi"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Can't open file"), std::string::npos) << run.err;
}

TEST_F(ShowRecording, HeadlessWithoutVideoSaysItNeedsADisplayOrVideo)
{
    const SRun run = Run({});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("needs a display"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--video"), std::string::npos) << run.err;
}

TEST_F(ShowRecording, VideoOutSwitchWithoutADisplayRecordsVideoAviHeadless)
{
    // The switch asks for a recording just as --video does: with no dialog to ask, "Video.avi" at 25
    // frames per second, in the folder the command was given in (not the show's), and it says where.
    const fs::path launch = m_root / "launch";
    fs::create_directories(launch);
    const fs::path original = m_previous;
    fs::current_path(launch);
    m_previous = launch; // where Run returns to
    const SRun run = Run({"VideoOut", "--frames", "2", "--size", "320x240"});
    m_previous = original;
    fs::current_path(original);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string where = (launch / "Video.avi").string();
    EXPECT_NE(run.err.find("recording to \"" + where + "\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("2 frames recorded to \"" + where + "\""), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(m_root / "Video.avi"));
    const VideoProbe probe = ProbeVideo(where, 0, 0);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.frames, 2);
    EXPECT_EQ(probe.rateNum, 25 * probe.rateDen);
}

TEST_F(ShowRecording, LogFileHoldsTheStartUpLinesInOrder)
{
    CloseLogFile(); // the log file is opened once per process
    const SRun run = Run({"--video", PathOf("log.avi"), "--frames", "1", "--size", "320x240", "LogFile"});
    CloseLogFile();
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream file(m_root / "Logging.txt");
    ASSERT_TRUE(file.is_open());
    std::stringstream text;
    text << file.rdbuf();
    const std::string log = text.str();
    size_t previous = 0;
    const std::vector<std::string> lines = {std::string("\t: Vaspe by Zepho Group\n"),
                                            "\t: " + std::string(66, '-') + "\n",
                                            std::string("\t: Detecting 3D modules...\n"),
                                            std::string("\t: Search path : ["),
                                            std::string("\t: Output to VideoStream.\n"),
                                            std::string("\t: Processor : "),
                                            std::string("\t: Please wait during devices enumeration...\n"),
                                            std::string("\t: Finished enumerating devices.\n"),
                                            std::string("\t: Frame-rate meter : show time, a fixed step of "
                                                        "1/25 s per frame, while recording\n")};
    for (const std::string& line : lines)
    {
        const size_t at = log.find(line, previous);
        ASSERT_NE(at, std::string::npos) << line << " after position " << previous << " in\n" << log;
        previous = at;
    }
}

// A damaged archive in the show's folder stops the run with its name and fault, on stderr and in the
// log file; a file that is no archive at all is only skipped.
TEST_F(ShowRecording, DamagedArchiveStopsTheRunAndIsInTheLog)
{
    std::ofstream(m_root / "notes.pak", std::ios::binary) << "not an archive";
    std::ofstream(m_root / "broken.pak", std::ios::binary) << std::string("PAK\x00\x04\xff\xff\xff\x7f", 9);
    CloseLogFile(); // the log file is opened once per process
    const SRun run = Run({"--video", PathOf("damaged.avi"), "--frames", "1", "--size", "320x240", "LogFile"});
    CloseLogFile();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Archive [broken.pak] is damaged: entry count"), std::string::npos) << run.err;
    std::ifstream file(m_root / "Logging.txt");
    std::stringstream log;
    log << file.rdbuf();
    EXPECT_NE(log.str().find("------------ Exception -------------\nArchive [broken.pak] is damaged"),
              std::string::npos)
        << log.str();
    EXPECT_FALSE(fs::exists(PathOf("damaged.avi")));
}

TEST_F(ShowRecording, ScriptErrorIsReportedWithStatus1)
{
    WriteScript(CrLf({"SHOWFPS No;"}));
    const SRun run = Run({"--video", PathOf("noparts.avi"), "--frames", "2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("PART"), std::string::npos) << run.err;
}
} // namespace

namespace
{
TEST_F(ShowRecording, CheckLoadsTheShowWithoutPlayingIt)
{
    SRun run = Run({"--check"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Script.txt checked: 1 part, 1 effect (1 layer, 0 modifiers)\n");
    WriteScript(CrLf({"SHOWFPS No;"}));
    run = Run({"--check"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("PART"), std::string::npos) << run.err;
}

TEST_F(ShowRecording, InfoListsTheOffscreenModes)
{
    const SRun run = Run({"--info"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("display: none (headless)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("640x480x32"), std::string::npos) << run.out;
}

TEST_F(ShowRecording, UsageStatisticsAreWrittenAtExit)
{
    const SRun run = Run({"--video", PathOf("us.avi"), "--frames", "2", "--size", "320x240", "us"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream file(m_root / "LayerFactoryStats.txt");
    ASSERT_TRUE(file.is_open());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("GFXLayer"), std::string::npos) << text.str();
    EXPECT_TRUE(fs::exists(m_root / "ModifiersFactoryStats.txt"));
}

TEST_F(ShowRecording, UsageStatisticsOnlyFromTheRunThatAsks)
{
    // The factories count for the whole process: a later run without "us" writes no statistics, neither
    // in its show folder nor, when it fails before reaching it, in the folder it was started from.
    ASSERT_EQ(Run({"--video", PathOf("us.avi"), "--frames", "1", "--size", "320x240", "us"}).status, 0);
    ASSERT_TRUE(fs::exists(m_root / "LayerFactoryStats.txt"));
    fs::remove(m_root / "LayerFactoryStats.txt");
    fs::remove(m_root / "ModifiersFactoryStats.txt");
    const fs::path started = m_root / "started-here";
    fs::create_directories(started);
    const fs::path original = m_previous;
    fs::current_path(started);
    m_previous = started; // Run goes back here
    EXPECT_EQ(Run({"--video", PathOf("plain.avi"), "--frames", "1", "--size", "320x240"}).status, 0);
    SRun failed = Run({"--data", (m_root / "no-such-folder").string(), "--check"});
    EXPECT_EQ(failed.status, 1) << failed.out;
    for (const fs::path& folder : {m_root, started})
        for (const char* name : {"LayerFactoryStats.txt", "ModifiersFactoryStats.txt"})
            EXPECT_FALSE(fs::exists(folder / name)) << (folder / name);
    m_previous = original;
}
} // namespace

namespace
{
// Needs a display (run under xvfb-run).
TEST_F(ShowRecording, ClosingTheWindowDuringARecordingLeavesAPlayableFile)
{
    ZEPHO_NEEDS(Platform::HasDisplay(), "no display");
    fs::current_path(m_root);
    SCommandLine commandLine = Recording("window.avi", false);
    ::testing::internal::CaptureStderr();
    int recorded = 0;
    {
        CShowApplication application(nullptr, commandLine, 1, false);
        ASSERT_TRUE(application.Init());
        ASSERT_NE(application.GetMainWindow(), nullptr);
        application.Frame();
        application.Frame();
        application.GetMessageQueue().Post({Platform::MsgClose, 0, 0});
        application.Run();
        EXPECT_TRUE(application.IsQuitting());
        recorded = application.GetVideoFrame();
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_GE(recorded, 3);
    const VideoProbe probe = ProbeVideo(PathOf("window.avi"), 0, 0);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.frames, recorded);
    EXPECT_EQ(probe.width, 320);
}
} // namespace

namespace
{
// Bright pixels of a captured frame (bottom-up BGR) inside the screen rectangle [x0, x1) × [y0, y1).
int BrightPixels(const std::vector<uint8_t>& frame, int width, int height, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const uint8_t* p = &frame[(static_cast<size_t>(height - 1 - y) * width + x) * 3];
            if (p[0] > 128 && p[1] > 128 && p[2] > 128) ++count;
        }
    return count;
}

TEST_F(ShowRecording, RateOverlayIsRecordedAndThePartTimeIsNot)
{
    struct
    {
        const char* showFps;
        bool rateDrawn;
    } cases[] = {{"Yes", true}, {"No", false}};
    for (const auto& c : cases)
    {
        WriteScript(CrLf({"SHOWFPS " + std::string(c.showFps) + ";", "SHOWTIME Yes;", "PART {",
                          "\tTIME 100 {", "\t\tEND;", "\t};", "}"}));
        CFileSystem::Reset();
        fs::current_path(m_root);
        SCommandLine commandLine;
        commandLine.videoFile = PathOf("overlay.avi");
        commandLine.width = 320;
        commandLine.height = 240;
        ::testing::internal::CaptureStderr();
        {
            CShowApplication application(nullptr, commandLine, 1, true);
            ASSERT_TRUE(application.Init());
            application.Frame();
            const std::vector<uint8_t>& frame = application.GetCapturedFrame();
            ASSERT_EQ(frame.size(), 320u * 240 * 3);
            // "25.00 (Avg : 0.00)" at (10, 10); "Part 1, 0.00" at (10, 25) comes after the capture.
            const int rate = BrightPixels(frame, 320, 240, 10, 10, 150, 22);
            EXPECT_EQ(rate > 0, c.rateDrawn) << c.showFps << " " << rate;
            EXPECT_EQ(BrightPixels(frame, 320, 240, 10, 27, 100, 36), 0) << c.showFps;
        }
        ::testing::internal::GetCapturedStderr();
        fs::current_path(m_previous);
    }
}
} // namespace

namespace
{
TEST_F(ShowRecording, RelativeVideoFileIsWrittenWhereTheCommandWasGiven)
{
    const fs::path launch = m_root / "launch";
    fs::create_directories(launch);
    const fs::path original = m_previous;
    fs::current_path(launch);
    m_previous = launch; // where Run returns to
    const SRun run = Run({"--video", "relative.avi", "--frames", "1", "--size", "320x240"});
    m_previous = original;
    fs::current_path(original);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(launch / "relative.avi"));
    EXPECT_FALSE(fs::exists(m_root / "relative.avi"));
}
} // namespace

namespace
{
TEST_F(ShowRecording, CodecHelpListsTheEncodersARecordingCanUse)
{
    const SRun run = Run({"--codec", "help"});
    ASSERT_EQ(run.status, 0) << run.err;
    struct
    {
        const char* name;
        const char* extension;
    } expected[] = {{"mjpeg", ".avi"}, {"png", ".png"}, {"rawvideo", ".avi"}, {"ffv1", ".mkv"}};
    for (const auto& e : expected)
    {
        const size_t at = run.out.find(std::string("\n  ") + e.name + " ");
        ASSERT_NE(at, std::string::npos) << e.name << " in\n" << run.out;
        const std::string line = run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find(e.extension), std::string::npos) << line;
    }
    // Only encoders: no decoder-only format, and nothing for sound.
    EXPECT_EQ(run.out.find("\n  pcm_s16le "), std::string::npos) << run.out;
}

// A show written where file names ignore case plays here: its script names a folder and a picture in
// another case than they have on disk, and the picture is in the first frame.
TEST_F(ShowRecording, ScriptNamingItsFilesInAnotherCasePlays)
{
    fs::create_directories(m_root / "GFX" / "Pictures");
    fs::copy_file(kShowAssets / "white.NoDither.jpg", m_root / "GFX" / "Pictures" / "Bright.NoDither.JPG");
    std::string script = TestScript(100);
    const std::string from = "\"white.NoDither.jpg\"";
    script.replace(script.find(from), from.size(), "\"pictures\\BRIGHT.nodither.jpg\"");
    WriteScript(script);
    const SRun run = Run({"--video", PathOf("case.avi"), "--codec", "rawvideo", "--frames", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const VideoProbe probe = ProbeVideo(PathOf("case.avi"), 320, 240);
    ASSERT_EQ(probe.pixels.size(), 2u);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_GT(probe.pixels[0][ch], 200) << ch;
}

// Every file of a folder, by name.
std::map<std::string, std::string> FolderFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// With the meter and its time graph on, two recordings of a show are the same picture for picture: the
// meter measures show time while recording.
TEST_F(ShowRecording, TwoRecordingsWithTheMeterOnAreIdentical)
{
    WriteScript(CrLf({"SHOWFPS Yes;", "SHOWTIME No;", "PART {", "\tMUSICSTREAM \"velko.mp3\";",
                      "\tTIME 100 {", "\t\tEND;", "\t};", "}"}));
    std::string graphs[2];
    for (const char* folder : {"first", "second"})
    {
        const SRun run = Run({"--video", PathOf(std::string(folder) + "/%05d.png"), "--frames", "40",
                              "--size", "320x240", "tg"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::ifstream graph(m_root / "FpsTimeGraph.txt");
        graphs[folder[0] == 's'] = std::string(std::istreambuf_iterator<char>(graph), {});
    }
    const auto first = FolderFiles(m_root / "first");
    const auto second = FolderFiles(m_root / "second");
    ASSERT_EQ(first.size(), 40u);
    ASSERT_EQ(second.size(), 40u);
    for (const auto& [name, bytes] : first)
    {
        ASSERT_TRUE(second.count(name)) << name;
        EXPECT_TRUE(second.at(name) == bytes) << name << " differs between the two recordings";
    }
    // 40 frames are 1.6 s of show time: three samples of the half-second meter, the same in both runs.
    EXPECT_EQ(std::count(graphs[0].begin(), graphs[0].end(), '\n'), 4) << graphs[0];
    EXPECT_EQ(graphs[0], graphs[1]);
}

// A recording without a sound track still mixes the music every frame, so the level effects follow
// moves with it.
TEST_F(ShowRecording, MusicLevelMovesInAnImageSequenceRecording)
{
    fs::current_path(m_root);
    SCommandLine commandLine = Recording("frames/%05d.png", true);
    ::testing::internal::CaptureStderr();
    std::set<int> levels;
    bool sound = true;
    {
        CShowApplication application(nullptr, commandLine, 1, true);
        ASSERT_TRUE(application.Init());
        sound = application.GetAviWriter().HasSound();
        for (int frame = 0; frame < 75; ++frame)
        {
            application.Frame();
            levels.insert(static_cast<int>(application.GetDevice()->SoundSystem->GetMusicLevel()));
        }
    }
    ::testing::internal::GetCapturedStderr();
    fs::current_path(m_previous);
    EXPECT_FALSE(sound) << "an image sequence has no sound track";
    EXPECT_GE(levels.size(), 5u) << "the music level stood still";
    EXPECT_GT(*levels.rbegin(), 0);
}
} // namespace

// No audio output in this test program, whatever the machine has: OpenAL Soft is given no playback
// back end (its offline mixer, which recordings use, needs none). Set before the library starts.
[[maybe_unused]] const int g_noAudioOutput = setenv("ALSOFT_DRIVERS", "no-such-back-end", 1);

namespace
{
// Without any audio output the show plays silently with a warning; its music is still mixed (and
// thrown away) along the show clock, so the level keeps moving.
TEST_F(ShowRecording, WithoutAudioOutputTheShowPlaysSilently)
{
    fs::current_path(m_root);
    SCommandLine commandLine;
    commandLine.width = 320;
    commandLine.height = 240;
    ::testing::internal::CaptureStderr();
    std::set<int> levels;
    bool silent = false, offline = false;
    {
        CShowApplication application(nullptr, commandLine, 1, true);
        ASSERT_TRUE(application.Init());
        silent = application.IsSilent();
        offline = application.GetDevice()->SoundSystem->IsOffline();
        // The silent mix follows the show clock; a fixed step makes that clock independent of this
        // machine's speed.
        const auto base = static_cast<uint32_t>(std::ceil(FrameClock::Now() * 25.0f)) + 1;
        FrameClock::SetFixedStep(true, 25.0f);
        for (uint32_t frame = 0; frame < 75; ++frame)
        {
            FrameClock::SetFrameNumber(base + frame);
            application.Frame();
            levels.insert(static_cast<int>(application.GetDevice()->SoundSystem->GetMusicLevel()));
        }
    }
    FrameClock::SetFrameNumber(0);
    FrameClock::SetFixedStep(false, 25.0f);
    const std::string err = ::testing::internal::GetCapturedStderr();
    fs::current_path(m_previous);
    EXPECT_TRUE(silent);
    EXPECT_TRUE(offline);
    EXPECT_NE(err.find("Warning : Can't initialize digital sound system (no audio output device could be "
                       "opened): the show plays without sound"),
              std::string::npos)
        << err;
    EXPECT_GE(levels.size(), 5u) << "the music level stood still";
}

// --require-sound: no audio output is the start-up error, its reason on stderr too, and no window was
// shown before it.
TEST_F(ShowRecording, RequiredSoundWithoutAudioOutputStopsBeforeTheWindow)
{
    fs::current_path(m_root);
    SCommandLine commandLine;
    commandLine.width = 320;
    commandLine.height = 240;
    commandLine.requireSound = true;
    const bool headless = !Platform::HasDisplay();
    ::testing::internal::CaptureStderr();
    std::string message;
    bool window = true;
    {
        CShowApplication application(nullptr, commandLine, 1, headless);
        try
        {
            application.Init();
        }
        catch (const CTextException& e)
        {
            message = e.what();
        }
        window = application.GetMainWindow() != nullptr;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    fs::current_path(m_previous);
    EXPECT_EQ(message, "Can't initialize digital sound system");
    EXPECT_NE(err.find("Can't initialize digital sound system\n"), std::string::npos) << err;
    EXPECT_NE(err.find("No sound output device could be opened"), std::string::npos) << err;
    EXPECT_FALSE(window) << (headless ? "headless" : "with a display");
}
} // namespace

namespace
{
// Runs a shell command and returns what it printed on stdout (binary safe).
std::string CommandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The MD5 of every decoded picture, in order (FFmpeg's framemd5 muxer).
std::vector<std::string> FrameHashes(const std::string& file)
{
    std::istringstream lines(
        CommandOutput("ffmpeg -nostdin -v error -i '" + file + "' -map 0:v -f framemd5 -"));
    std::vector<std::string> hashes;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

// The decoded sound as 16-bit stereo samples.
std::string SoundBytes(const std::string& file)
{
    return CommandOutput("ffmpeg -nostdin -v error -i '" + file + "' -map 0:a -f s16le -ac 2 -");
}

// Two parts: a picture fading in and out over the first part, the music, the part's end at 0.5 s (in
// frame 13 at 25 frames per second), then a second picture fading in.
std::string SliceScript()
{
    auto picture = [](const char* rise, const char* stable, const char* fall)
    {
        return std::vector<std::string>{"\t\tCREATE \"GFXLayer\" {",
                                        "\t\t\tTexture \"white.NoDither.jpg\";",
                                        "\t\t\tAlphaType 1;",
                                        std::string("\t\t\tRisingTime ") + rise + ";",
                                        std::string("\t\t\tStableTime ") + stable + ";",
                                        std::string("\t\t\tFallingTime ") + fall + ";",
                                        "\t\t};"};
    };
    std::vector<std::string> lines = {"SHOWFPS No;", "SHOWTIME No;", "PART {", "\tMUSICSTREAM \"velko.mp3\";",
                                      "\tTIME -1 {"};
    for (const std::string& line : picture("0.3", "0.05", "0.3"))
        lines.push_back(line);
    lines.insert(lines.end(), {"\t};", "\tTIME 0.5 {", "\t\tPARTEND;", "\t};", "}", "PART {",
                               "\tMUSICSTREAM \"velko.mp3\";", "\tTIME 0 {"});
    for (const std::string& line : picture("0.4", "5", "0"))
        lines.push_back(line);
    lines.insert(lines.end(), {"\t};", "\tTIME 5 {", "\t\tEND;", "\t};", "}"});
    return CrLf(lines);
}
} // namespace

// A show recorded whole and in two slices (--start and --frames) joined with FFmpeg's concat demuxer:
// the same pictures frame for frame and the same sound sample for sample, each slice holding exactly its
// frames' span of sound, at whole and at fractional rates. The cut lies inside the first part; the second
// slice crosses the part change.
TEST_F(ShowRecording, TwoJoinedSlicesEqualTheWholeRecording)
{
    WriteScript(SliceScript());
    struct SCase
    {
        const char* fps;
        int64_t num, den;
    };
    const int first = 7, second = 13;
    for (const SCase& c : {SCase{"25", 25, 1}, SCase{"29.97", 30000, 1001}, SCase{"30000/1001", 30000, 1001}})
    {
        SCOPED_TRACE(c.fps);
        const std::vector<std::string> common = {"--codec", "rawvideo", "--size", "320x240", "--fps", c.fps};
        auto record = [&](const std::string& file, std::vector<std::string> extra)
        {
            std::vector<std::string> arguments = {"--video", PathOf(file)};
            arguments.insert(arguments.end(), common.begin(), common.end());
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            return Run(arguments);
        };
        // The sound before frame n: round(n · 44100 · den / num) stereo samples of 4 bytes.
        auto bytesBefore = [&](int64_t n)
        { return size_t(4 * ((2 * n * 44100 * c.den + c.num) / (2 * c.num))); };
        char start[32];
        std::snprintf(start, sizeof start, "%.6f", static_cast<double>(first) * c.den / c.num);
        SRun run = record("whole.avi", {"--frames", std::to_string(first + second)});
        ASSERT_EQ(run.status, 0) << run.err;
        run = record("slice1.avi", {"--frames", std::to_string(first)});
        ASSERT_EQ(run.status, 0) << run.err;
        run = record("slice2.avi", {"--start", start, "--frames", std::to_string(second)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("13 frames recorded to"), std::string::npos) << run.err;

        // Each slice's sound is exactly its frames' span.
        EXPECT_EQ(SoundBytes(PathOf("slice1.avi")).size(), bytesBefore(first));
        EXPECT_EQ(SoundBytes(PathOf("slice2.avi")).size(), bytesBefore(first + second) - bytesBefore(first));

        std::ofstream(m_root / "slices.txt")
            << "file '" << PathOf("slice1.avi") << "'\nfile '" << PathOf("slice2.avi") << "'\n";
        CommandOutput("ffmpeg -nostdin -v error -y -f concat -safe 0 -i '" + PathOf("slices.txt") +
                      "' -c copy '" + PathOf("joined.avi") + "'");
        const std::vector<std::string> whole = FrameHashes(PathOf("whole.avi"));
        const std::vector<std::string> joined = FrameHashes(PathOf("joined.avi"));
        ASSERT_EQ(whole.size(), size_t(first + second));
        EXPECT_EQ(joined, whole);
        // The pictures do change over the run (the test would prove nothing on a still picture).
        EXPECT_NE(whole[0], whole[5]);
        EXPECT_NE(whole[8], whole[16]);

        const std::string wholeSound = SoundBytes(PathOf("whole.avi"));
        const std::string joinedSound = SoundBytes(PathOf("joined.avi"));
        ASSERT_EQ(wholeSound.size(), bytesBefore(first + second));
        EXPECT_TRUE(joinedSound == wholeSound) << "the joined sound differs";
    }
}

// Two parts with the loading sample between them and no music: the sample starts 2 s before the first
// part's end (at 0.5 s), fades in over 2 s, and fades out over the 1 s after the second part started.
std::string LoadingSampleScript()
{
    return CrLf({"SHOWFPS No;", "SHOWTIME No;", "PART {", "\tNEXTLOAD_SAMPLE \"loading.wav\";",
                 "\tTIME 2.5 {", "\t\tPARTEND;", "\t};", "}", "PART {", "\tTIME 5 {", "\t\tEND;", "\t};",
                 "}"});
}

// The largest sample value in the stereo samples from `from` to `to` seconds of 16-bit sound bytes.
int PeakBetween(const std::string& bytes, double from, double to)
{
    const size_t count = bytes.size() / 2;
    const auto first = std::min(count, static_cast<size_t>(from * 44100) * 2);
    const auto last = std::min(count, static_cast<size_t>(to * 44100) * 2);
    int peak = 0;
    for (size_t i = first; i < last; ++i)
    {
        int16_t value = 0;
        std::memcpy(&value, bytes.data() + 2 * i, 2);
        peak = std::max(peak, std::abs(static_cast<int>(value)));
    }
    return peak;
}

// In a recording the loading sample's fades step on show time: every run has the same sound, the fade
// is over one second after the part change, and it is silent before it starts.
TEST_F(ShowRecording, TwoRecordingsWithALoadingSampleHaveTheSameSound)
{
    WriteScript(LoadingSampleScript());
    fs::copy_file(kShowAssets / "loading.wav", m_root / "loading.wav");
    std::vector<std::string> sounds;
    for (const char* file : {"first.avi", "second.avi"})
    {
        const SRun run =
            Run({"--video", PathOf(file), "--codec", "rawvideo", "--size", "320x240", "--frames", "100"});
        ASSERT_EQ(run.status, 0) << run.err;
        sounds.push_back(SoundBytes(PathOf(file)));
        ASSERT_EQ(sounds.back().size(), size_t{100 * 1764 * 4});
    }
    EXPECT_TRUE(sounds[0] == sounds[1]) << "the two recordings' sound differs";
    EXPECT_EQ(PeakBetween(sounds[0], 0.0, 0.5), 0);
    // Full volume between the end of the fade-in (2.5 s) and the part change; quieter while fading.
    const int full = PeakBetween(sounds[0], 2.52, 2.6);
    EXPECT_GT(full, 1000);
    EXPECT_LT(PeakBetween(sounds[0], 0.5, 0.6), full / 4);
    EXPECT_LT(PeakBetween(sounds[0], 3.3, 3.4), full / 3);
    // Over and freed one second after the second part started.
    EXPECT_EQ(PeakBetween(sounds[0], 3.6, 4.0), 0);
}

// A moment past the end of its part (part 1 of the slice show ends in frame 13) is refused with the
// part's length, instead of landing in the next part without a word.
TEST_F(ShowRecording, StartPastThePartsEndIsRefused)
{
    WriteScript(SliceScript());
    SRun run = Run({"--video", PathOf("late.avi"), "--size", "320x240", "--start", "1:3", "--frames", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Part 1 ends 0.52 s after its start: there is no moment 3.00 s into it."),
              std::string::npos)
        << run.err;
    run = Run({"--video", PathOf("early.avi"), "--size", "320x240", "--start", "1:0.4", "--frames", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
}

// A recording from --start: its music is at the sound of the start frame, counted from the frame its part
// started in (part 2 of the slice show starts in frame 13), and the frame count begins there.
TEST_F(ShowRecording, StartPutsTheMusicAtTheStartFramesSound)
{
    WriteScript(SliceScript());
    fs::current_path(m_root);
    struct SCase
    {
        SStartTime start;
        int frame;
        double music;
    };
    for (const SCase& c : {SCase{{0, 0.28}, 7, 0.28}, SCase{{2, 1.0}, 38, 1.0}, SCase{{1, 0.4}, 10, 0.4}})
    {
        SCommandLine commandLine = Recording("start.avi", true);
        commandLine.start = c.start;
        ::testing::internal::CaptureStderr();
        {
            CShowApplication application(nullptr, commandLine, 1, true);
            ASSERT_TRUE(application.Init());
            EXPECT_EQ(application.GetVideoFrame(), c.frame);
            EXPECT_EQ(application.GetFramesRecorded(), 0);
            CSoundSystem* sound = application.GetDevice()->SoundSystem;
            EXPECT_NEAR(sound->ChannelGetPosition(sound->MusicHandle), c.music, 1.0 / 44100);
            application.Frame();
            EXPECT_EQ(application.GetFramesRecorded(), 1);
            application.Shutdown();
        }
        ::testing::internal::GetCapturedStderr();
    }
}

// A slice cut inside a part gives the whole recording's frames and sound from its first frame on: the
// part plays from its start up to the cut without being recorded, so the particles in flight, the water's
// ripples and the part's random draws are those of the whole recording. One cut in each part.
TEST_F(ShowRecording, SliceCutInsideAPartEqualsTheWholeRecordingThere)
{
    // Two parts of particles and water; the first ends at 0.6 s (tests/shows/slices).
    for (const char* asset : {"spark.jpg", "waterlogo.jpg", "envmap.jpg", "watertext1.png", "watertext2.png"})
        fs::copy_file(kShowAssets / asset, m_root / asset);
    fs::copy_file(fs::path(ZEPHO_TEST_SOURCE_DIR) / "shows" / "slices" / "Script.txt", m_root / "Script.txt",
                  fs::copy_options::overwrite_existing);
    auto record = [&](const std::string& file, std::vector<std::string> extra)
    {
        std::vector<std::string> arguments = {"--video",  PathOf(file), "--codec",
                                              "rawvideo", "--size",     "320x240"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Run(arguments);
    };
    SRun run = record("whole.avi", {"--frames", "30"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> whole = FrameHashes(PathOf("whole.avi"));
    const std::string wholeSound = SoundBytes(PathOf("whole.avi"));
    ASSERT_EQ(whole.size(), 30u);
    ASSERT_EQ(wholeSound.size(), size_t{30 * 1764 * 4});

    struct SCase
    {
        const char* start;
        size_t frame; // the slice's first frame in the whole recording
        size_t frames;
    };
    // Frame 9 lies in the first part, frame 23 in the second (it starts in frame 16).
    for (const SCase& c : {SCase{"0.36", 9, 4}, SCase{"0.92", 23, 4}})
    {
        SCOPED_TRACE(c.start);
        run = record("slice.avi", {"--start", c.start, "--frames", std::to_string(c.frames)});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> slice = FrameHashes(PathOf("slice.avi"));
        ASSERT_EQ(slice.size(), c.frames);
        for (size_t i = 0; i < c.frames; ++i)
            EXPECT_EQ(slice[i], whole[c.frame + i]) << "frame " << c.frame + i;
        // The pictures move there (equal frames would prove nothing).
        EXPECT_NE(whole[c.frame], whole[c.frame + 1]);
        const std::string sound = SoundBytes(PathOf("slice.avi"));
        EXPECT_TRUE(sound == wholeSound.substr(c.frame * 1764 * 4, c.frames * 1764 * 4))
            << "the sound differs";
    }
}
