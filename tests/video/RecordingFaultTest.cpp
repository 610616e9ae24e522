// Faults while the player records: the output's file system is full, the output is deleted, the
// process is asked to terminate. Each runs the real player (build/zepho) headless on a small show in a
// child process and checks what it says, its exit status and what the file still plays.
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

// A white picture over the whole screen for 100 s: every recorded frame is white, and the show lasts far
// longer than any of the faults below takes to happen.
const char* const kScript = "SHOWFPS No;\r\n"
                            "SHOWTIME No;\r\n"
                            "PART {\r\n"
                            "\tTIME -1 {\r\n"
                            "\t\tCREATE \"GFXLayer\" {\r\n"
                            "\t\t\tTexture \"white.NoDither.jpg\";\r\n"
                            "\t\t\tStartTime 0;\r\n"
                            "\t\t\tRisingTime 0;\r\n"
                            "\t\t\tStableTime 100;\r\n"
                            "\t\t\tFallingTime 0;\r\n"
                            "\t\t};\r\n"
                            "\t};\r\n"
                            "\tTIME 100 {\r\n"
                            "\t\tEND;\r\n"
                            "\t};\r\n"
                            "}\r\n";

struct SPlayerRun
{
    int status = -1; // exit status; -1 when a signal ended the process
    std::string err;
    bool acted = false; // the fault was sent while the player was still running
};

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
        for (const char* asset : {"white.NoDither.jpg", "font1.png"})
            fs::copy_file(kShowAssets / asset, m_folder / "show" / asset);
        std::ofstream(m_folder / "show" / "Script.txt", std::ios::binary) << kScript;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Video() const { return (m_folder / "show.avi").string(); }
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
                      const std::function<void(pid_t)>& whileRunning)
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
            const char* argv[] = {kPlayer.c_str(), "--data",  showFolder.c_str(), "--headless", "--size",
                                  "320x240",       "--video", video.c_str(),      nullptr};
            ::execv(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        int raw = 0;
        bool acted = false;
        for (;;)
        {
            const pid_t done = ::waitpid(child, &raw, acted ? 0 : WNOHANG);
            if (done == child) break;
            if (done < 0 && errno != EINTR) break;
            std::error_code error;
            if (!acted && fs::file_size(video, error) >= bytes && !error)
            {
                whileRunning(child);
                acted = true;
            }
            if (!acted) ::usleep(2000);
        }
        SPlayerRun run;
        run.acted = acted;
        if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
        std::ifstream in(errFile, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        run.err = text.str();
        return run;
    }

    // Every frame the file plays is the show's white picture.
    static void ExpectWhiteFrames(const VideoProbe& probe)
    {
        ASSERT_EQ(probe.pixels.size(), static_cast<size_t>(probe.frames));
        for (int k = 0; k < probe.frames; ++k)
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(probe.pixels[k][channel], 255, 8) << "frame " << k << " channel " << channel;
    }

    fs::path m_folder;
};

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

// SIGTERM in the middle finishes the file like Escape: status 0, and the file plays every frame the
// player says it recorded.
TEST_F(RecordingFaults, TerminateSignalFinishesTheFileWithStatus0)
{
    const SPlayerRun run = Record([] {}, 64 * 1024, [](pid_t player) { ::kill(player, SIGTERM); });
    ASSERT_TRUE(run.acted) << "the player ended before the signal was sent: " << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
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
}
} // namespace
