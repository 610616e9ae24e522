#include "app/EntryPoint.h"

#include "app/CommandLine.h"
#include "app/ErrorGuard.h"
#include "app/FactoryStatistics.h"
#include "app/ScriptCheck.h"
#include "app/ShowApplication.h"
#include "app/TestFaults.h"
#include "app/VideoWriter.h"
#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "core/Log.h"
#include "core/ProcessorReport.h"
#include "platform/Affinity.h"
#include "platform/CrashHandler.h"
#include "platform/Settings.h"
#include "platform/Window.h"
#include "render/gl/RenderInfo.h"
#include "resources/FileSystem.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

void InstallStopSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = [](int signal) { CShowApplication::RequestStopBySignal(signal); };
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

void InjectTestFault()
{
    const STestFault fault = ReadTestFault();
    if (!fault.frame) RaiseTestFault(fault.kind);
}

// A recording is the same to the pixel each time it is made: without --seed it uses a fixed seed. A window
// keeps the clock's seed unless one is given. Seed 1 is the generator's own seed before any seeding.
void SeedRandom(const SCommandLine& commandLine, bool recording)
{
    constexpr uint32_t kRecordingSeed = 1;
    if (!commandLine.seed && !recording) return;
    const uint32_t seed = commandLine.seed.value_or(kRecordingSeed);
    FrameClock::SeedRandom(seed);
    Log("Random seed %u", static_cast<unsigned>(seed));
    std::fprintf(stderr, "zepho: random seed %u\n", static_cast<unsigned>(seed));
}

int Play(const SCommandLine& commandLine, std::unique_ptr<CShowApplication>& application)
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
    // Before the application starts any thread: the crash reporter is a copy of the process as it is now.
    Platform::InstallCrashHandler({commandLine.traceExceptions, !headless});
    Platform::SetCrashStopRequest(&CShowApplication::RequestStop);
    FrameClock::Init();
    application = std::make_unique<CShowApplication>(nullptr, commandLine, 1, headless);
    SeedRandom(commandLine, application->IsVideoOut());
    Platform::SetCrashReportTitle(application->GetTitle());
    // With a window, a termination signal arrives as closing it (the window system's own handler).
    if (headless) InstallStopSignalHandlers();
    if (application->IsVideoOut() && !commandLine.videoFile.empty())
    {
        std::error_code error;
        const std::filesystem::path where = std::filesystem::absolute(commandLine.videoFile, error);
        std::fprintf(stderr, "zepho: recording to \"%s\"\n",
                     error ? commandLine.videoFile.c_str() : where.string().c_str());
    }
    // When Init fails it has posted the quit message (or thrown).
    if (application->Init())
    {
        InjectTestFault();
        application->Run();
    }
    // A helper thread faulted and stopped the show: finish the recording (the main thread is sound) and
    // leave the end of the process to the crash report.
    if (Platform::HasOtherThreadFaulted())
        Platform::StopAfterOtherThreadFault(
            [&]
            {
                if (application->GetAviWriter().IsOpen()) application->GetAviWriter().Close();
            });
    // Shut down here rather than in the destructor so that a failure to finish the video file is
    // reported like any other error.
    application->Shutdown();
    if (application->IsVideoOut() && !IsErrorPending())
    {
        const std::string& file = application->GetVideoSettings().FileName;
        std::error_code error;
        const std::filesystem::path where = std::filesystem::absolute(file, error);
        std::fprintf(stderr, "zepho: %d frames recorded to \"%s\"\n", application->GetFramesRecorded(),
                     error ? file.c_str() : where.string().c_str());
    }
    // Stopped by SIGINT or SIGTERM: the status a shell gives a process ended by that signal, so that a
    // script can tell an interrupted run from a complete one.
    if (const int signal = CShowApplication::GetStopSignal(); signal != 0 && !application->HasReachedEnd())
        return 128 + signal;
    return 0;
}

// What runs after the show whatever its outcome: statistics files, then the used-file list last.
void WriteExitFiles(const SCommandLine& commandLine)
{
    // Only the run that asks: the factories count for the whole process, and a later run in the same
    // process (the tests call ZephoMain many times) must not leave statistics in its working folder.
    if (commandLine.usageStats) WriteFactoryStatistics();
    if (commandLine.fileList) CFileSystem::WriteFileList("FileList.txt");
}

// "--codec help": the video encoders a recording can use, with the containers that carry each.
int PrintCodecs()
{
    std::printf("Video encoders for --codec (containers by file extension; default: mjpeg for .avi, libx264 "
                "or mpeg4 for .mp4/.mkv, the image format of an image sequence):\n");
    for (const SVideoEncoderInfo& encoder : CVideoWriter::ListRecordingEncoders())
        std::printf("  %-20s %-8s %s\n", encoder.name.c_str(), encoder.extensions.c_str(),
                    encoder.description.c_str());
    std::fflush(stdout);
    return 0;
}

int Run(SCommandLine commandLine)
{
    if (commandLine.codec == "help") return PrintCodecs();
    // The VideoOut switch without --video records to "Video.avi" where the command was given, as --video
    // with a relative name does.
    // With a display the video-out dialog asks for the file instead.
    if (commandLine.videoOut && commandLine.videoFile.empty() &&
        (commandLine.headless || !Platform::HasDisplay()))
        commandLine.videoFile = "Video.avi";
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
        // The author's folder must hold a show of its own: the program's show is never played or
        // checked in its place (the device information needs no show).
        if (!commandLine.info && !CFileSystem::AuthorFolderHasShow())
        {
            std::fprintf(stderr,
                         "zepho: the show folder \"%s\" holds no show: no Script.txt in it or in its "
                         "archives\n",
                         commandLine.dataFolder.c_str());
            return 1;
        }
    }
    if (commandLine.check) return RunScriptCheck();
    if (commandLine.info) return PrintInfo(commandLine.headless || !Platform::HasDisplay());
    // The application outlives the run, so that the guard can shut it down and take its title.
    std::unique_ptr<CShowApplication> application;
    SGuardSettings settings;
    settings.traceExceptions = commandLine.traceExceptions;
    settings.dialogs = !commandLine.headless;
    const int status = RunGuarded(settings, [&] { return Play(commandLine, application); });
    application.reset();
    Platform::SetCrashReportTitle("");
    return IsErrorPending() ? 1 : status;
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

    // Errors of the show are reported by the error guard inside Run; what still escapes (the show folder,
    // the script check, the information) ends the run with its text and status 1.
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
