/*
 * Runs ZephoMain in-process through RunMain, capturing stdout and stderr, and checks the exit
 * status and output text. Cases cover --version, --help, rejected command lines, a headless run
 * with nothing to record, and show folders that are missing or hold no show. The empty-folder test
 * builds a temporary folder and clears CFileSystem state before each run and when it finishes.
 */
#include "app/EntryPoint.h"

#include "resources/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct SRun
{
    int status;
    std::string out, err;
};

// Puts the program name in front, as a real argv has it. The char pointers point into arguments'
// own buffers, so arguments must outlive the call. The trailing nullptr matches a real argv, while
// argc counts only the words.
SRun RunMain(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "zepho");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    SRun run;
    run.status = ZephoMain(static_cast<int>(arguments.size()), argv.data());
    run.out = ::testing::internal::GetCapturedStdout();
    run.err = ::testing::internal::GetCapturedStderr();
    return run;
}

TEST(EntryPoint, VersionPrintsTheVersion)
{
    const SRun run = RunMain({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("zepho ") + ZEPHO_VERSION + "\n");
}

TEST(EntryPoint, HelpPrintsOptionsAndSwitches)
{
    const SRun run = RunMain({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("--video FILE"), std::string::npos);
    EXPECT_NE(run.out.find("ClassicDlg"), std::string::npos);
}

TEST(EntryPoint, BadCommandLineIsAUsageErrorWithStatus1)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--nonsense"}, std::vector<std::string>{"--bits", "8"},
          std::vector<std::string>{"LogFile", "--fps"}})
    {
        // A usage error must go to stderr with status 1 and leave stdout empty.
        const SRun run = RunMain(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("usage: zepho"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(EntryPoint, HeadlessWithoutAnythingToRecordFailsClearly)
{
    const SRun run = RunMain({"--headless"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
}

// A show folder with no Script.txt, loose or in an archive, is not a show: the run stops saying so, for a
// check as for a play, and never falls back to another show.
TEST(EntryPoint, ShowFolderWithoutAShowFailsClearly)
{
    // The working directory is saved and restored after each run so later tests see the original
    // one.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The process id keeps concurrent test processes from sharing the folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zepho-noshow-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "readme.txt") << "no show here";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--data", folder.string(), "--check"},
          std::vector<std::string>{"--data", folder.string(), "--headless", "--video", "x.avi"}})
    {
        // Reset before each run so state from the previous run does not carry over.
        CFileSystem::Reset();
        const SRun run = RunMain(arguments);
        std::filesystem::current_path(previous);
        EXPECT_EQ(run.status, 1) << arguments.back();
        EXPECT_NE(run.err.find("the show folder \"" + folder.string() + "\" holds no show"),
                  std::string::npos)
            << run.err;
    }
    CFileSystem::Reset();
    // The failed headless run must not have written its video file into the folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "x.avi"));
    std::filesystem::remove_all(folder);
}

TEST(EntryPoint, MissingShowFolderFailsClearly)
{
    const SRun run = RunMain({"--data", "/nonexistent/zepho-show"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("/nonexistent/zepho-show"), std::string::npos) << run.err;
}
} // namespace
