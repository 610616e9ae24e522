#include "app/EntryPoint.h"

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/Exceptions.h"
#include "app/Log.h"
#include "app/ProcessorReport.h"
#include "platform/Affinity.h"
#include "platform/Settings.h"
#include "platform/Window.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace
{
// Opens the main window and runs the loop until Escape or closing the window. Stands in for the show
// application, which replaces it.
class CWindowApplication final : public CApplication
{
public:
    explicit CWindowApplication(const SCommandLine& commandLine)
        : CApplication(nullptr, commandLine.switchText, 1)
    {
        m_title = "Vaspe by Zepho Group";
        if (commandLine.width && commandLine.height)
        {
            m_width = *commandLine.width;
            m_height = *commandLine.height;
        }
    }
    ~CWindowApplication() override { Shutdown(); }

    void Shutdown() override { m_mainWindow.reset(); }

    void Frame() override
    {
        // Nothing is drawn yet, so nothing paces the loop: leave the processor to others.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

int PrintInfo()
{
    std::printf("zepho %s\n", ZEPHO_VERSION);
    std::printf("display: %s\n", Platform::HasDisplay() ? "available" : "none (headless)");
    const SProcessorSignature cpu = ReadProcessorSignature();
    std::printf("processors: %u", std::thread::hardware_concurrency());
    if (!cpu.brand.empty()) std::printf(" (%s)", cpu.brand.c_str());
    std::printf("\n");
    std::printf("settings: %s\n", CSettingsKey(LauncherSubKey, false).GetFilePath().c_str());
    return 0;
}

int Play(const SCommandLine& commandLine)
{
    if (!commandLine.dataFolder.empty())
    {
        std::error_code error;
        std::filesystem::current_path(commandLine.dataFolder, error);
        if (error)
        {
            std::fprintf(stderr, "zepho: cannot work in the show folder \"%s\": %s\n",
                         commandLine.dataFolder.c_str(), error.message().c_str());
            return 1;
        }
    }
    if (commandLine.check)
    {
        std::fprintf(stderr, "zepho: --check is not available in this build\n");
        return 1;
    }
    if (commandLine.headless || !Platform::HasDisplay())
    {
        std::fprintf(stderr, "zepho: no display available to open the show window\n");
        return 1;
    }

    // The main thread reads the clock and runs the show on one processor.
    Platform::ConfineMainThreadToProcessor0();
    if (commandLine.logFile && !OpenLogFile("Logging.txt"))
        std::fprintf(stderr, "zepho: cannot create \"Logging.txt\"\n");
    ReportProcessor();
    auto application = std::make_unique<CWindowApplication>(commandLine);
    // Init's result is not needed: when it fails it has posted the quit message and Run returns at once.
    application->Init();
    application->Run();
    application.reset();
    return IsErrorPending() ? 1 : 0;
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
        if (commandLine.info) return PrintInfo();
        return Play(commandLine);
    }
    catch (const CUserException&)
    {
        return 1;
    }
    catch (const CTextException&)
    {
        return 1;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "zepho: %s\n", error.what());
        return 1;
    }
    catch (...)
    {
        std::fprintf(stderr, "zepho: unknown error\n");
        return 1;
    }
}
