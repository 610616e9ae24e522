#include "app/EntryPoint.h"

#include "app/CommandLine.h"
#include "app/FactoryStatistics.h"
#include "app/ScriptCheck.h"
#include "app/ShowApplication.h"
#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "core/Log.h"
#include "core/ProcessorReport.h"
#include "platform/Affinity.h"
#include "platform/Settings.h"
#include "platform/Window.h"
#include "render/gl/RenderInfo.h"
#include "resources/FileSystem.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

void InstallStopSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = [](int) { CShowApplication::RequestStop(); };
    sigemptyset(&action.sa_mask);
    // The first signal asks for a stop; the handler then reverts, so a second one ends the process.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

namespace
{
int PrintInfo(bool headless)
{
    std::printf("zepho %s\n", ZEPHO_VERSION);
    std::printf("display: %s\n", headless ? "none (headless)" : "available");
    const SProcessorSignature cpu = ReadProcessorSignature();
    std::printf("processors: %u", std::thread::hardware_concurrency());
    if (!cpu.brand.empty()) std::printf(" (%s)", cpu.brand.c_str());
    std::printf("\n");
    std::printf("settings: %s\n", CSettingsKey(LauncherSubKey, false).GetFilePath().c_str());
    std::fflush(stdout);
    return PrintRenderInfo(headless);
}

int Play(const SCommandLine& commandLine)
{
    const bool headless = commandLine.headless || !Platform::HasDisplay();
    // The VideoOut switch asks for a recording as --video does (to "Video.avi"), so it needs no display.
    if (headless && !commandLine.videoOut && commandLine.videoFile.empty())
    {
        std::fprintf(stderr,
                     "zepho: no display: playing the show needs a display; without one, record it with "
                     "--video FILE (for example --video Vaspe.avi)\n");
        return 1;
    }

    // The main thread reads the clock and runs the show on one processor.
    Platform::ConfineMainThreadToProcessor0();
    FrameClock::Init();
    auto application = std::make_unique<CShowApplication>(nullptr, commandLine, 1, headless);
    // With a window, a termination signal arrives as closing it (the window system's own handler).
    if (headless) InstallStopSignalHandlers();
    // When Init fails it has posted the quit message (or thrown).
    if (application->Init()) application->Run();
    // Shut down here rather than in the destructor so that a failure to finish the video file is
    // reported like any other error.
    application->Shutdown();
    if (application->IsVideoOut() && !IsErrorPending())
    {
        const std::string& file = application->GetVideoSettings().FileName;
        std::error_code error;
        const std::filesystem::path where = std::filesystem::absolute(file, error);
        std::fprintf(stderr, "zepho: %d frames recorded to \"%s\"\n", application->GetVideoFrame(),
                     error ? file.c_str() : where.string().c_str());
    }
    return 0;
}

// What runs after the show whatever its outcome: statistics files, then the used-file list last.
void WriteExitFiles(const SCommandLine& commandLine)
{
    WriteFactoryStatistics();
    if (commandLine.fileList) CFileSystem::WriteFileList("FileList.txt");
}

int Run(SCommandLine commandLine)
{
    if (!commandLine.dataFolder.empty())
    {
        // A video file named on the command line belongs where the command was given, not in the show
        // folder the player is about to work in.
        if (!commandLine.videoFile.empty() && std::filesystem::path(commandLine.videoFile).is_relative())
        {
            std::error_code error;
            const std::filesystem::path absolute = std::filesystem::absolute(commandLine.videoFile, error);
            if (!error) commandLine.videoFile = absolute.string();
        }
        std::string error;
        if (!CFileSystem::SetWorkingFolder(commandLine.dataFolder, &error))
        {
            std::fprintf(stderr, "zepho: cannot work in the show folder \"%s\": %s\n",
                         commandLine.dataFolder.c_str(), error.c_str());
            return 1;
        }
    }
    if (commandLine.check) return RunScriptCheck();
    if (commandLine.info) return PrintInfo(commandLine.headless || !Platform::HasDisplay());
    const int status = Play(commandLine);
    return status != 0 || IsErrorPending() ? 1 : 0;
}
} // namespace

int ZephoMain(int argc, char** argv)
{
    SCommandLine commandLine;
    try
    {
        commandLine = ParseCommandLine(argc, argv);
    }
    catch (const CCommandLineError& error)
    {
        std::fprintf(stderr, "zepho: %s\n%s\n", error.what(), UsageLine().c_str());
        return 1;
    }
    if (commandLine.help)
    {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (commandLine.version)
    {
        std::printf("zepho %s\n", ZEPHO_VERSION);
        return 0;
    }

    // Until the error guard takes over: report what escapes and end with status 1. Fatal errors and
    // start-up text errors have already written their message to stderr.
    try
    {
        const int status = Run(commandLine);
        WriteExitFiles(commandLine);
        return status;
    }
    catch (const CUserException&)
    {
    }
    catch (const CTextException&)
    {
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "zepho: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "zepho: unknown error\n");
    }
    try
    {
        WriteExitFiles(commandLine);
    }
    catch (...)
    {
    }
    return 1;
}
