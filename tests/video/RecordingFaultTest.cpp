// Faults while the player records: the output's file system is full, the output is deleted, the
// process is asked to stop, killed, or crashes on one of its threads. Each runs the real player (build/zepho)
// headless on a small show in a child process and checks what it says, its exit status and what the file
// still plays.
#include "video/VideoProbe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const fs::path kShowAssets = fs::path(ZEPHO_TEST_SOURCE_DIR) / ".." / "show";
const fs::path kPlayer = fs::path(ZEPHO_BINARY_DIR) / "zepho";

// A part with a white picture over the whole screen for 100 s, its music (if any) and its last block.
std::string WhitePart(const std::string& music, const std::string& lastBlock)
{
    return "PART {\r\n" + music +
           "\tTIME -1 {\r\n"
           "\t\tCREATE \"GFXLayer\" {\r\n"
           "\t\t\tTexture \"white.NoDither.jpg\";\r\n"
           "\t\t\tStartTime 0;\r\n"
           "\t\t\tRisingTime 0;\r\n"
           "\t\t\tStableTime 100;\r\n"
           "\t\t\tFallingTime 0;\r\n"
           "\t\t};\r\n"
           "\t};\r\n" +
           lastBlock + "}\r\n";
}

const std::string kHeader = "SHOWFPS No;\r\nSHOWTIME No;\r\n";
const std::string kMusic = "\tMUSICSTREAM \"velko.mp3\";\r\n";
const std::string kEndAt100 = "\tTIME 100 {\r\n\t\tEND;\r\n\t};\r\n";

// White over the whole screen for 100 s: every recorded frame is white, and the show lasts far longer than
// any of the faults below takes to happen.
const std::string kScript = kHeader + WhitePart("", kEndAt100);

// Two parts with music: the first ends at 4 s (frame 100), the second is white for 100 s.
const std::string kTwoPartScript = kHeader + WhitePart(kMusic, "\tTIME 4 {\r\n\t\tPARTEND;\r\n\t};\r\n") +
                                   WhitePart(kMusic, kEndAt100);

// The frame rate of the recordings below.
constexpr int kRate = 25;
// The two-part show's first frame of its second part.
constexpr int kPartChangeFrame = 100;

struct SPlayerRun
{
    int status = -1; // exit status; -1 when a signal ended the process
    int signal = 0;  // the signal that ended it
    bool hung = false; // still running after the test's generous limit (then killed)
    std::string err;
    bool acted = false; // the fault was sent while the player was still running
};

// The last line the player wrote about the recording's progress (the one with "show time").
std::string LastProgressLine(const std::string& err)
{
    std::string last;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.find(", show time ") != std::string::npos) last = line;
    return last;
}

// Whether the AVI file has its index (written when the file is finished).
bool HasAviIndex(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find("idx1") != std::string::npos;
}

// The show lasts 100 s at 25 frames per second: a run that ends with fewer frames ended early.
constexpr int kShowFrames = 2500;

// The frame count of the player's closing line "N frames recorded to ..." (-1 when there is none).
int RecordedFrames(const std::string& err)
{
    const size_t at = err.find(" frames recorded to ");
    if (at == std::string::npos) return -1;
    const size_t line = err.rfind('\n', at);
    return std::atoi(err.c_str() + (line == std::string::npos ? 0 : line + 1) + 7);
}

class RecordingFaults : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(kPlayer)) GTEST_SKIP() << kPlayer << " is not built";
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_folder =
            fs::temp_directory_path() / ("zepho_fault_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "show");
        for (const char* asset : {"white.NoDither.jpg", "font1.png", "velko.mp3"})
            fs::copy_file(kShowAssets / asset, m_folder / "show" / asset);
        UseScript(kScript);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    void UseScript(const std::string& script)
    {
        std::ofstream(m_folder / "show" / "Script.txt", std::ios::binary | std::ios::trunc) << script;
    }

    std::string Video() const { return (m_folder / ("show" + m_extension)).string(); }
    // The file name in double quotes, as the player's messages give it.
    std::string QuotedVideo() const
    {
        std::string text = "\"";
        text += Video();
        text += '"';
        return text;
    }

    // Starts the player recording the show into Video(). `inChild` runs in the child before the player
    // starts (limits, signal dispositions: both survive exec). `whileRunning` is called once the file has
    // reached `bytes` bytes, unless the player has ended before.
    SPlayerRun Record(const std::function<void()>& inChild, uintmax_t bytes,
                      const std::function<void(pid_t)>& whileRunning,
                      const std::vector<std::string>& extra = {})
    {
        const std::string errFile = (m_folder / "stderr.txt").string();
        const std::string showFolder = (m_folder / "show").string();
        const std::string video = Video();
        const pid_t child = ::fork();
        if (child == 0)
        {
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, STDERR_FILENO);
            const int nowhere = ::open("/dev/null", O_WRONLY);
            ::dup2(nowhere, STDOUT_FILENO);
            inChild();
            std::vector<const char*> argv = {kPlayer.c_str(), "--data",  showFolder.c_str(), "--headless",
                                             "--size",        "320x240", "--video",          video.c_str()};
            for (const std::string& argument : extra)
                argv.push_back(argument.c_str());
            argv.push_back(nullptr);
            ::execv(argv[0], const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        int raw = 0;
        bool acted = false;
        bool hung = false;
        // A generous limit for a loaded machine: none of these runs needs a tenth of it. Past it the player
        // is taken to hang (a wait without an end) and killed.
        constexpr int kLimitPolls = 120 * 500;
        for (int polls = 0;; ++polls)
        {
            const pid_t done = ::waitpid(child, &raw, WNOHANG);
            if (done == child) break;
            if (done < 0 && errno != EINTR) break;
            if (polls == kLimitPolls)
            {
                hung = true;
                ::kill(child, SIGKILL);
            }
            std::error_code error;
            if (!acted && fs::file_size(video, error) >= bytes && !error)
            {
                whileRunning(child);
                acted = true;
            }
            ::usleep(2000);
        }
        SPlayerRun run;
        run.hung = hung;
        run.acted = acted;
        if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
        if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
        std::ifstream in(errFile, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        run.err = text.str();
        return run;
    }

    // Every frame the file plays is the show's white picture (but the first of the two-part show's second
    // part, which the part change shows black).
    static void ExpectWhiteFrames(const VideoProbe& probe)
    {
        ASSERT_EQ(probe.pixels.size(), static_cast<size_t>(probe.frames));
        for (int k = 0; k < probe.frames; ++k)
            for (int channel = 0; channel < 3 && k != kPartChangeFrame; ++channel)
                EXPECT_NEAR(probe.pixels[k][channel], 255, 8) << "frame " << k << " channel " << channel;
    }

    // A file cut short at frame `frame` (the player had handed that many frames to the writer; after a
    // crash on a helper thread the main thread may hand over `more` before it stops): it plays to within a
    // second of there, white, with the sound of the same span.
    void ExpectPlaysToWithinASecondOf(int frame, const std::string& what, int more = 0)
    {
        const VideoProbe probe = ProbeVideo(Video(), 160, 120);
        ASSERT_TRUE(probe.opened) << what;
        EXPECT_GE(probe.frames, frame - kRate) << what;
        EXPECT_LE(probe.frames, frame + more) << what;
        ExpectWhiteFrames(probe);
        ASSERT_TRUE(probe.hasAudio) << what;
        const double seconds = static_cast<double>(probe.audioSamples) / probe.sampleRate;
        EXPECT_GE(seconds, (frame - kRate) / static_cast<double>(kRate)) << what;
        EXPECT_LE(seconds, (frame + more) / static_cast<double>(kRate) + 1.0) << what;
        EXPECT_GT(probe.audioPeak, 0.01) << what;
    }

    std::string m_extension = ".avi";
    fs::path m_folder;
};

// Moments of a kill, in recorded frames at 25 frames per second: just after the first second, in the
// middle of the first part, on the part change (frame 100: the second part's music starts) and later.
const int kKillFrames[] = {26, 60, 100, 101, 180};

// The containers the player offers (.avi is the default): a process killed at any of those moments
// leaves a file that FFmpeg plays to within a second of the kill, with its sound.
class KilledRecording : public RecordingFaults, public testing::WithParamInterface<const char*>
{
};

TEST_P(KilledRecording, PlaysToWithinASecondOfTheKill)
{
    m_extension = GetParam();
    UseScript(kTwoPartScript);
    for (const int frame : kKillFrames)
    {
        const std::string what = "killed at frame " + std::to_string(frame);
        const SPlayerRun run =
            Record([frame] { ::setenv("ZEPHO_TEST_FAULT", ("kill@" + std::to_string(frame)).c_str(), 1); },
                   UINTMAX_MAX, [](pid_t) {});
        ASSERT_FALSE(run.hung) << what;
        ASSERT_EQ(run.signal, SIGKILL) << what << "\n" << run.err;
        ExpectPlaysToWithinASecondOf(frame, what);
        fs::remove(Video());
    }
}

// Killed during its first frames, the file is not empty: it starts with the container's header. AVI and
// Matroska write it at once; MP4 with its first fragment, once both streams have their first packet (a
// quarter of a second of video at most, plus the encoder's delay).
TEST_P(KilledRecording, KilledDuringTheFirstFramesLeavesTheContainersHeader)
{
    m_extension = GetParam();
    const std::string signature = m_extension == ".avi"   ? std::string("RIFF")
                                  : m_extension == ".mkv" ? std::string("\x1A\x45\xDF\xA3")
                                                          : std::string("\0\0\0", 3);
    const std::vector<int> frames = m_extension == ".mp4" ? std::vector<int>{20} : std::vector<int>{1, 3};
    for (const int frame : frames)
    {
        const SPlayerRun run =
            Record([frame] { ::setenv("ZEPHO_TEST_FAULT", ("kill@" + std::to_string(frame)).c_str(), 1); },
                   UINTMAX_MAX, [](pid_t) {});
        ASSERT_EQ(run.signal, SIGKILL) << run.err;
        std::ifstream in(Video(), std::ios::binary);
        std::string start(12, '\0');
        in.read(start.data(), static_cast<std::streamsize>(start.size()));
        EXPECT_TRUE(in) << "killed at frame " << frame << ": the file is shorter than a header";
        EXPECT_TRUE(start.starts_with(signature)) << "killed at frame " << frame;
        if (m_extension == ".mp4")
        {
            EXPECT_EQ(start.substr(4, 4), "ftyp") << "killed at frame " << frame;
        }
        fs::remove(Video());
    }
}

// A kill from outside at a moment the test does not choose (the file passing a size): the file plays
// with its sound.
TEST_P(KilledRecording, KilledFromOutsidePlaysWithItsSound)
{
    m_extension = GetParam();
    UseScript(kTwoPartScript);
    const SPlayerRun run = Record([] {}, 300 * 1024, [](pid_t player) { ::kill(player, SIGKILL); });
    ASSERT_EQ(run.signal, SIGKILL) << run.err;
    const VideoProbe probe = ProbeVideo(Video(), 160, 120);
    ASSERT_TRUE(probe.opened);
    EXPECT_GT(probe.frames, 0);
    ExpectWhiteFrames(probe);
    ASSERT_TRUE(probe.hasAudio);
    EXPECT_NEAR(static_cast<double>(probe.audioSamples) / probe.sampleRate,
                static_cast<double>(probe.frames) / kRate, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Containers, KilledRecording, testing::Values(".avi", ".mkv", ".mp4"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param + 1); });

// A full file system (here: the process's file size limit, which makes writes fail as a full tmpfs does)
// stops the recording with a message naming the file and the cause, status 1, and the frames that
// reached the file still play.
TEST_F(RecordingFaults, FullDiskStopsWithStatus1AndTheFramesWrittenPlay)
{
    const SPlayerRun run = Record(
        []
        {
            const rlimit limit = {256 * 1024, 256 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // Without this the kernel ends the process at the limit instead of failing the write.
            std::signal(SIGXFSZ, SIG_IGN);
        },
        UINTMAX_MAX, [](pid_t) {});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Can't write AVI file."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(QuotedVideo() + ": writing failed: File too large"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("stopped by a write error"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("frames recorded to"), std::string::npos) << run.err;

    EXPECT_LE(fs::file_size(Video()), 256u * 1024u);
    const VideoProbe probe = ProbeVideo(Video(), 160, 120);
    ASSERT_TRUE(probe.opened);
    EXPECT_GE(probe.frames, 5);
    ExpectWhiteFrames(probe);
}

// Deleting the file while recording is noticed at the next frame: the player says the frames are lost
// and ends with status 1 instead of recording on into a file nobody can reach.
TEST_F(RecordingFaults, DeletedOutputStopsWithStatus1AndSaysSo)
{
    const SPlayerRun run = Record([] {}, 64 * 1024, [this](pid_t) { fs::remove(Video()); });
    ASSERT_TRUE(run.acted) << "the player ended before the file was deleted: " << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Can't write AVI file."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(QuotedVideo() + " was deleted or replaced while recording"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("frames recorded to"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Video()));
}

// A file put in the place of the one being recorded is left alone and the fault is reported the same way.
TEST_F(RecordingFaults, ReplacedOutputIsLeftAloneAndReported)
{
    const SPlayerRun run = Record([] {}, 64 * 1024,
                                  [this](pid_t)
                                  {
                                      fs::remove(Video());
                                      std::ofstream(Video(), std::ios::binary) << "someone else's";
                                  });
    ASSERT_TRUE(run.acted) << "the player ended before the file was replaced: " << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("was deleted or replaced while recording"), std::string::npos) << run.err;
    EXPECT_EQ(fs::file_size(Video()), 14u);
}

// SIGTERM or SIGINT (Ctrl+C) in the middle finishes the file like Escape, and the run ends with the
// status a shell gives a process ended by that signal; the last progress line says the recording was
// stopped, not finished. The file plays every frame the player says it recorded.
TEST_F(RecordingFaults, StopSignalFinishesTheFileAndEndsWithTheSignalsStatus)
{
    const struct
    {
        int signal;
        int status;
    } cases[] = {{SIGTERM, 143}, {SIGINT, 130}};
    for (const auto& c : cases)
    {
        const std::string what = "signal " + std::to_string(c.signal);
        const SPlayerRun run = Record([] {}, 64 * 1024, [&c](pid_t player) { ::kill(player, c.signal); });
        ASSERT_TRUE(run.acted) << what << ": the player ended before the signal was sent: " << run.err;
        ASSERT_EQ(run.status, c.status) << what << "\n" << run.err;
        const std::string last = LastProgressLine(run.err);
        EXPECT_TRUE(last.ends_with(", stopped.")) << what << "\n" << run.err;
        EXPECT_EQ(run.err.find("finished"), std::string::npos) << what << "\n" << run.err;
        ASSERT_NE(run.err.find(" frames recorded to " + QuotedVideo()), std::string::npos) << run.err;
        const int frames = RecordedFrames(run.err);
        EXPECT_GT(frames, 0) << run.err;
        // The signal ended the run: the show itself lasts longer.
        EXPECT_LT(frames, kShowFrames) << run.err;

        const VideoProbe probe = ProbeVideo(Video(), 160, 120);
        ASSERT_TRUE(probe.opened);
        EXPECT_EQ(probe.frames, frames);
        EXPECT_EQ(probe.audioSamples, static_cast<int64_t>(frames) * 44100 / 25);
        ExpectWhiteFrames(probe);
        EXPECT_TRUE(HasAviIndex(Video()));
        fs::remove(Video());
    }
}

// A recording that runs to the show's end (here the frame count asked for) says "finished", status 0.
TEST_F(RecordingFaults, ARunToItsEndSaysFinished)
{
    const SPlayerRun run = Record([] {}, UINTMAX_MAX, [](pid_t) {}, {"--frames", "30"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(LastProgressLine(run.err).ends_with(", finished.")) << run.err;
}

// A run that fails never says "finished": a fatal error in the middle of a recording ends with status 1
// and the last progress line says the recording stopped; the file is finished and plays.
TEST_F(RecordingFaults, AFailedRunSaysStopped)
{
    const SPlayerRun run =
        Record([] { ::setenv("ZEPHO_TEST_FAULT", "fatal@40", 1); }, UINTMAX_MAX, [](pid_t) {});
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Injected fatal error."), std::string::npos) << run.err;
    EXPECT_TRUE(LastProgressLine(run.err).ends_with(", stopped.")) << run.err;
    EXPECT_EQ(run.err.find("finished"), std::string::npos) << run.err;
    const VideoProbe probe = ProbeVideo(Video(), 160, 120);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.frames, 40);
}

// Crashes during a recording, on the main thread or a helper thread: each is reported (status 1, the
// report's first line), ends without waiting on the crashed thread, and the file is finished (it has its
// index) by the writer's thread, unless that thread is the one that crashed: then what reached the file
// plays. "abort" and "terminate" are SIGABRT, reported as ABORT.
TEST_F(RecordingFaults, CrashesAreReportedAndTheFileIsFinished)
{
    const struct
    {
        const char* fault;
        const char* report;
        bool finished;
    } cases[] = {
        {"null-write@40", "Unhandled exception : \nException ACCESS_VIOLATION", true},
        {"divide@40", "Exception INT_DIVIDE_BY_ZERO at address 0x", true},
        {"abort@40", "Exception ABORT at address 0x", true},
        {"terminate@40", "Exception ABORT at address 0x", true},
        {"thread-exception@40", "Exception ABORT at address 0x", true},
        {"helper-fault@40", "Exception ACCESS_VIOLATION", true},
        {"encoder-fault@40", "Exception ACCESS_VIOLATION", false},
    };
    UseScript(kTwoPartScript);
    for (const auto& c : cases)
    {
        const std::string fault = c.fault;
        const SPlayerRun run =
            Record([&fault] { ::setenv("ZEPHO_TEST_FAULT", fault.c_str(), 1); }, UINTMAX_MAX, [](pid_t) {});
        ASSERT_FALSE(run.hung) << fault;
        EXPECT_EQ(run.status, 1) << fault << "\n" << run.err;
        EXPECT_NE(run.err.find(c.report), std::string::npos) << fault << "\n" << run.err;
        EXPECT_EQ(run.err.find("finished"), std::string::npos) << fault << "\n" << run.err;
        EXPECT_EQ(HasAviIndex(Video()), c.finished) << fault;
        ExpectPlaysToWithinASecondOf(40, fault, kRate);
        fs::remove(Video());
    }
}

// `kill -ABRT` from outside is reported like an abort inside, and ends with status 1.
TEST_F(RecordingFaults, AbortSignalFromOutsideIsReported)
{
    const SPlayerRun run = Record([] {}, 64 * 1024, [](pid_t player) { ::kill(player, SIGABRT); });
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Exception ABORT at address 0x"), std::string::npos) << run.err;
    EXPECT_TRUE(HasAviIndex(Video()));
}
} // namespace
