#include "app/ShowApplication.h"

#include "app/DisplayChoice.h"
#include "app/FactoryStatistics.h"
#include "app/ScriptCheck.h"
#include "app/TestFaults.h"
#include "app/VideoOutChoice.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/FrameClock.h"
#include "core/Log.h"
#include "core/ProcessorReport.h"
#include "platform/CrashHandler.h"
#include "platform/FileWatch.h"
#include "platform/LogWindow.h"
#include "render/Font.h"
#include "render/RenderDevice.h"
#include "render/gl/RenderModules.h"
#include "resources/FileSystem.h"
#include "sequencer/Sequencer.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

namespace
{
// The built-in show's title; an author's show is named after its folder, and before a script is read the
// player goes by the program's name.
const char* const kTitle = "Vaspe by Zepho Group";
const char* const kProgramName = "zepho";
const char* const kDashes = "------------------------------------------------------------------";

// Set by RequestStop (possibly from a signal handler), taken by the next Frame.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "RequestStop must be usable in a signal handler");
// The termination signal that asked for the stop, for the exit status.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "RequestStopBySignal must be usable in a signal handler");

// The millisecond timer of the frame-rate meter, counting from the start of the show (see StartShow).
std::chrono::steady_clock::time_point g_timerOrigin = std::chrono::steady_clock::now();

uint32_t MillisecondTimer()
{
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - g_timerOrigin)
                                     .count());
}

// "%.3f" with a decimal comma. std::to_chars never looks at the locale, so the result does not depend
// on which locales the machine has installed.
std::string DecimalComma(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 3);
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

const char* const kScriptName = "Script.txt";

// The key under which --watch knows a path: file names are matched regardless of case, as the file search
// finds them.
std::string WatchKey(std::string path)
{
    for (char& c : path)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path;
}

// Where the file search finds a loose file of that name (absolute), or empty when no folder holds one.
std::string LooseFilePath(const std::string& name)
{
    namespace fs = std::filesystem;
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    std::error_code error;
    for (const std::string& folder : CFileSystem::GetSearchFolders())
    {
        std::string path = folder + relative;
        if (!fs::is_regular_file(path, error)) path = CFileSystem::ResolveCase(path);
        if (path.empty() || !fs::is_regular_file(path, error)) continue;
        const fs::path absolute = fs::absolute(path, error);
        if (!error) return absolute.lexically_normal().string();
    }
    return {};
}

// The title of the show: the built-in show's when its script comes from the program's archive, else the
// name of the show's folder (the working folder, --data).
std::string ShowTitle(bool looseScript)
{
    if (!looseScript) return kTitle;
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).filename().string();
    return error || folder.empty() ? std::string(kProgramName) : folder;
}

bool IsHardwareType(const CRenderDeviceType& type)
{
    return type.index == 1 || type.name == "HAL" || type.name.find("T&L") != std::string::npos ||
           type.name.find("Direct3D HAL") != std::string::npos;
}
} // namespace

// --- frame-rate meter ------------------------------------------------------------------------------

bool CFrameRateMeter::Tick(float seconds)
{
    ++FramesSinceSample;
    const float elapsed = seconds - LastSampleTime;
    if (!(elapsed > SampleInterval)) return false;
    Rate = static_cast<float>(FramesSinceSample) / elapsed;
    LastSampleTime = seconds;
    FramesSinceSample = 0;
    RateSum += Rate;
    // The graph keeps every sample of the run: at one sample per half second that is little memory.
    if (RecordSamples) Samples.push_back(Rate);
    ++SampleCount;
    return true;
}

std::string FrameRateText(double rate, double average)
{
    return Format("%.2f (Avg : %.2f)", rate, average);
}

std::string LevelBar(int level)
{
    const long long length = static_cast<long long>(level) * 2 / 3;
    return length > 0 ? std::string(static_cast<size_t>(length), '*') : std::string();
}

void DrawFrameRateOverlay(CFont& font, bool show, double rate, double average, int left, int right)
{
    if (!show)
    {
        font.Print(10, 10, " ");
        return;
    }
    font.Print(10, 10, "%s", FrameRateText(rate, average).c_str());
    const int mean = static_cast<int>((static_cast<long long>(left) + right) / 2);
    font.Print(10, 60, "%s", LevelBar(mean).c_str());
    font.Print(10, 80, "%s", LevelBar(left).c_str());
    font.Print(10, 100, "%s", LevelBar(right).c_str());
}

std::string TimeGraphText(std::span<const float> samples, float interval)
{
    std::string text = "Time\tFPS\t\n";
    for (size_t k = 0; k < samples.size(); ++k)
        text += DecimalComma(static_cast<double>(k) * interval) + "\t" + DecimalComma(samples[k]) + "\t\n";
    return text;
}

CVideoMode* SelectDisplay(CRenderDevice& device, int width, int height, int bits)
{
    if (device.GetDriverCount() < 1) FatalError("Cannot find any 3D Hardware accelerator.");
    CRenderDriver* driver = device.GetDriver(0);
    if (!driver) FatalError("Cannot find any 3D Hardware accelerator.");
    device.SelectDriver(driver);

    CRenderDeviceType* type = nullptr;
    for (CRenderDeviceType& candidate : driver->types)
        if (IsHardwareType(candidate))
        {
            type = &candidate;
            break;
        }
    if (!type)
        for (CRenderDeviceType& candidate : driver->types)
            if (candidate.index == 2 || candidate.name == "REF")
            {
                type = &candidate;
                break;
            }
    if (!type) FatalError("Cannot find any 3D Hardware accelerator.");
    device.SelectDevice(type);

    for (CVideoMode& mode : type->modes)
        if (mode.width == width && mode.height == height && mode.bits == bits)
        {
            device.SelectVideoMode(&mode);
            return &mode;
        }

    std::string offered;
    for (const CVideoMode& mode : type->modes)
        if (mode.bits == bits)
            offered += Format("%s%dx%d", offered.empty() ? "" : ", ", mode.width, mode.height);
    FatalError("Cound not find any matching VideoMode... Try a lower Resolution/Depth.\n"
               "%dx%d at %d bits is not offered by \"%s\" (%s). Offered at %d bits: %s.",
               width, height, bits, driver->description.c_str(), type->name.c_str(), bits,
               offered.empty() ? "none" : offered.c_str());
}

// --- show application ------------------------------------------------------------------------------

CShowApplication::CShowApplication(void* instance, const SCommandLine& commandLine, int showCommand,
                                   bool headless)
    : CApplication(instance, commandLine.switchText, showCommand), m_options(commandLine),
      m_headless(headless), m_modules(std::make_unique<CRenderModule>())
{
    CFileSystem::AddDefaultSearchFolders();

    // A recording asked for on the command line counts as the VideoOut switch.
    m_videoOut = commandLine.videoOut || !commandLine.videoFile.empty();
    m_noSplash = commandLine.noSplash;
    m_logWindow = commandLine.logWindow;
    m_skinnedLauncher = !commandLine.classicDialog;
    m_noVSync = commandLine.noVSync;
    m_textureCompression = commandLine.textureCompression;
    m_timeGraph = commandLine.timeGraph;
    if (commandLine.usageStats) EnableFactoryStatistics();
    if (commandLine.logFile && !OpenLogFile("Logging.txt"))
        std::fprintf(stderr, "zepho: cannot create \"Logging.txt\"\n");

    if (m_logWindow) OpenLogWindow();

    StartUpLine("%s", kTitle);
    StartUpLine("ZephoNG show player %s", ZEPHO_VERSION);
    StartUpLine("%s", kDashes);
    StartUpLine("Detecting 3D modules...");
    m_modules->ScanFolder("drv");
    m_modules->AddInternalModule("drv");
    StartUpLine("%s", kDashes);
    std::error_code error;
    StartUpLine("Search path : [%s]", std::filesystem::current_path(error).string().c_str());
    // After the log file opened: a damaged archive ends the run with its message there too.
    CFileSystem::DiscoverArchives();
    if (m_videoOut) StartUpLine("Output to VideoStream.");
    ReportProcessor();

    m_title = kProgramName;
    if (m_timeGraph)
    {
        m_meter.SampleInterval = 0.5f;
        m_meter.RecordSamples = true;
        m_meter.Samples.reserve(2000);
    }

    if (!commandLine.videoFile.empty()) m_videoSettings.FileName = commandLine.videoFile;
    if (commandLine.framesPerSecond) m_videoSettings.FramesPerSecond = *commandLine.framesPerSecond;
    m_videoSettings.Codec = commandLine.codec;
    m_frameLimit = commandLine.frames;
    g_stopRequested = false;
    g_stopSignal = 0;
    const STestFault testFault = ReadTestFault();
    if (testFault.frame)
    {
        m_testFaultKind = testFault.kind;
        m_testFaultFrame = testFault.frame;
    }
}

void CShowApplication::RequestStop()
{
    g_stopRequested = true;
}

void CShowApplication::RequestStopBySignal(int signal)
{
    g_stopSignal = signal;
    g_stopRequested = true;
}

int CShowApplication::GetStopSignal()
{
    return g_stopSignal;
}

CShowApplication::~CShowApplication()
{
    try
    {
        Shutdown();
    }
    catch (const std::exception& error)
    {
        // Already on its way out: the message has been written; nothing else can be done here.
        std::fprintf(stderr, "zepho: while shutting down: %s\n", error.what());
    }
    if (m_logView)
    {
        Platform::CWindow::SetOtherWindowHandler({});
        m_logView.reset();
    }
}

void CShowApplication::SetShowTitle(const std::string& title)
{
    m_title = title;
    // Reports of faults are written by the crash handler, which keeps its own copy.
    Platform::SetCrashReportTitle(title);
    if (m_mainWindow) m_mainWindow->SetTitle(title);
}

void CShowApplication::OpenLogWindow()
{
    if (m_headless)
    {
        std::fprintf(stderr, "zepho: no display: the log window is not shown\n");
        return;
    }
    try
    {
        m_logView = std::make_unique<Platform::CLogWindow>();
    }
    catch (const CTextException&)
    {
        std::fprintf(stderr, "zepho: the log window could not be opened\n");
        return;
    }
    m_logView->ConnectToLog();
    Platform::CWindow::SetOtherWindowHandler([this](const void* event)
                                             { return m_logView->HandleEvent(event); });
}

void CShowApplication::StartUpLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    // With the log window open the start-up lines are its own; without it they go to the log as any line.
    if (m_logView)
        m_logView->AddText(text);
    else
        Log("%s", text.c_str());
}

bool CShowApplication::Init()
{
    m_soundSystem = std::make_unique<CSoundSystem>();
    Log("Please wait during devices enumeration...");
    if (m_modules->GetModuleCount() < 1) TextError("Could not find any Hardware module");
    m_device = m_modules->CreateDevice(0, m_headless);
    Log("Finished enumerating devices.");

    if (!ChooseDisplay()) return false;

    // Sound comes before the window, so that a failure never shows a window that vanishes at once.
    m_device->SoundSystem = m_soundSystem.get();
    StartSoundOutput();

    if (!m_headless)
    {
        CreateMainWindow();
        ResizeMainWindow();
    }
    else
        m_running = true;

    if (m_videoOut)
    {
        if (AsksVideoOutSettings(m_options, m_headless) &&
            !AskVideoOutSettings(m_videoSettings, m_options.codec.empty()))
        {
            // The settings dialog closed without OK: nothing is recorded and the run ends quietly.
            m_quitting = true;
            PostQuitMessage();
            return false;
        }
        m_aviWriter.Open(m_width, m_height, m_videoSettings);
        m_frameBuffer.assign(static_cast<size_t>(m_width) * m_height * 3, 0);
    }

    OpenDevice();

    auto windowChanged = [this](uintptr_t, intptr_t)
    {
        UpdateWindowRect();
        return false;
    };
    AddMessageHandler(Platform::MsgMove, windowChanged);
    AddMessageHandler(Platform::MsgSize, windowChanged);
    return true;
}

bool CShowApplication::UsesDisplayDialog(const SCommandLine& commandLine, bool headless)
{
    // A display given on the command line (--size, --bits) or a recording named there (--video) is a
    // choice already made: no dialog asks for it again.
    return !headless && commandLine.videoFile.empty() && !commandLine.width && !commandLine.bits;
}

bool CShowApplication::ChooseDisplay()
{
    if (UsesDisplayDialog(m_options, m_headless) && !m_skinnedLauncher)
    {
        const std::optional<Platform::SClassicResult> choice = RunClassicDisplayDialog(*m_device, m_title);
        if (!choice)
        {
            m_quitting = true;
            PostQuitMessage();
            return false;
        }
        m_windowed = !choice->fullScreen;
        m_noVSync = choice->noVSync;
        m_textureCompression = choice->textureCompression;
        m_showFrameRate = choice->showFrameRate;
    }
    else if (UsesDisplayDialog(m_options, m_headless))
    {
        const Launcher::SLauncherResult result = RunLauncher(m_title);
        if (!result.started)
        {
            m_quitting = true;
            PostQuitMessage();
            return false;
        }
        SelectLauncherDisplay(*m_device, result.width, result.depth);
        // The launcher's FullScreen button takes effect: off plays the show in a window.
        m_windowed = !result.fullScreen;
    }
    else
    {
        // The display from --size and --bits (640x480, 32 bits by default), in a window.
        SelectDisplay(*m_device, m_options.width.value_or(640), m_options.height.value_or(480),
                      m_options.bits.value_or(32));
        m_windowed = true;
    }
    const CVideoMode* mode = m_device->GetSelectedVideoMode();
    m_width = mode->width;
    m_height = mode->height;
    return true;
}

namespace
{
// Why the last Init of the sound system failed, in words.
std::string SoundFailureReason(int32_t code)
{
    switch (code)
    {
    case CSoundSystem::kErrorDriver:
        return "no audio output device could be opened";
    case CSoundSystem::kErrorMemory:
        return "out of memory";
    case CSoundSystem::kErrorNo3D:
        return "the device offers no 3D sound";
    default:
        return Format("sound system error %d", static_cast<int>(code));
    }
}

// While alive, keeps the first log line that starts with `prefix` and passes every line on to the sink
// that was in place.
class CLogLineCatcher
{
public:
    explicit CLogLineCatcher(std::string prefix) : m_prefix(std::move(prefix))
    {
        m_previous = GetLogSink(&m_previousContext);
        SetLogSink(&CLogLineCatcher::Catch, this);
    }
    ~CLogLineCatcher() { SetLogSink(m_previous, m_previousContext); }
    CLogLineCatcher(const CLogLineCatcher&) = delete;
    CLogLineCatcher& operator=(const CLogLineCatcher&) = delete;
    const std::string& Line() const { return m_line; }

private:
    static void Catch(void* self, const std::string& text)
    {
        auto* catcher = static_cast<CLogLineCatcher*>(self);
        if (catcher->m_line.empty() && text.rfind(catcher->m_prefix, 0) == 0) catcher->m_line = text;
        if (catcher->m_previous) catcher->m_previous(catcher->m_previousContext, text);
    }

    std::string m_prefix;
    std::string m_line;
    LogSink m_previous = nullptr;
    void* m_previousContext = nullptr;
};
} // namespace

void CShowApplication::StartSoundOutput()
{
    if (m_videoOut)
    {
        // A recording mixes its sound offline, frame by frame, instead of playing it.
        if (!m_soundSystem->InitOffline(VideoSoundRate)) TextError("Can't initialize digital sound system");
        m_soundSystem->Start();
        return;
    }
    if (m_options.requireSound)
    {
        // The sound system's start-up, with its exact error; the reason it logs goes to stderr too.
        CLogLineCatcher reason("No sound output device could be opened");
        try
        {
            m_soundSystem->StartUp(-1);
        }
        catch (const CTextException&)
        {
            if (!reason.Line().empty()) std::fprintf(stderr, "%s\n", reason.Line().c_str());
            throw;
        }
        return;
    }
    // The same tries as the sound system's start-up; when none works the show plays without sound.
    if (m_soundSystem->Init(-1, 44100, CSoundSystem::kDeviceA3D))
        Log("Using A3D Sound");
    else if (m_soundSystem->Init(-1, 44100, CSoundSystem::kDevice3D))
        Log("Using 3D Sound");
    else if (!m_soundSystem->Init(-1, 44100, 0))
    {
        const std::string reason = SoundFailureReason(m_soundSystem->ErrorGetCode());
        const std::string warning = "Warning : Can't initialize digital sound system (" + reason +
                                    "): the show plays without sound (--require-sound makes this an error)";
        Log("%s", warning.c_str());
        std::fprintf(stderr, "zepho: %s\n", warning.c_str());
        // Without a device the mix is still made, frame by frame, and thrown away: the music keeps its
        // place and the level-driven effects keep moving.
        if (!m_soundSystem->InitOffline(44100)) TextError("Can't initialize digital sound system");
        m_silentSound = true;
    }
    m_soundSystem->Start();
}

void CShowApplication::ResizeMainWindow()
{
    if (!m_mainWindow || !m_windowed) return;
    m_mainWindow->ResizeClient(m_width + WindowMargin, m_height + WindowMargin);
}

void CShowApplication::UpdateWindowRect()
{
    if (!m_device || !m_mainWindow) return;
    ScreenRect rect;
    m_mainWindow->GetClientSize(rect.right, rect.bottom);
    m_device->SetWindowRect(rect);
}

void CShowApplication::OpenDevice()
{
    m_device->SetVSync(!m_noVSync);
    m_device->Open(GetMainWindow(), !m_windowed, 0, 0, 0);
    m_device->SetClearColorBuffer(true);
    m_device->SetClearColor(0, 0, 0, 0);
    m_device->TextureCompression = m_textureCompression;
    m_device->LowQuality = m_options.lowQuality;

    m_device->SetCameraPosition(0, 0, -5, 0);
    m_device->SetCameraTarget(0, 0, 0, 0);
    m_device->SetFieldOfView(0.7853982f);
    m_device->SetNearPlane(1.0f);
    m_device->SetFarPlane(4000.0f);
    m_device->SetCameraRoll(0);
    m_device->ApplyCamera();

    UpdateWindowRect();
    StartShow();
}

void CShowApplication::StartShow()
{
    m_font = m_device->GetFont("font1.png");
    if (m_videoOut)
    {
        FrameClock::SetFixedStep(true, m_videoSettings.FramesPerSecond);
        m_videoFrame = 0;
        FrameClock::SetFrameNumber(0);
        m_soundSamples = 0;
        Log("Frame-rate meter : show time, a fixed step of 1/%g s per frame, while recording",
            m_videoSettings.FramesPerSecond.Value());
    }
    m_sequencer = std::make_unique<CSequencer>(m_device.get());
    if (m_videoOut)
    {
        // --seed moves every part's seed with it, so two seeds give two different recordings.
        const unsigned partSeed = m_options.seed.value_or(RecordingPartSeed);
        m_sequencer->SetPartSeed(partSeed);
        Log("Random : every part of the recording starts the generator from seed %u + its index", partSeed);
    }
    m_looseScript = !LooseFilePath(kScriptName).empty();
    SetShowTitle(ShowTitle(m_looseScript));
    m_sequencer->Load(kScriptName);
    m_device->Clear(0);
    if (m_options.start)
    {
        const SSeekTarget target{m_options.start->part, m_options.start->seconds};
        CheckStartMoment(target);
        // In a window as in a recording: a start the show never reaches is the author's error, not an end.
        if (!SeekTo(target)) FatalError("The show ends before the start time given by --start.");
    }
    else
        m_sequencer->Start();
    if (m_options.watch && IsInteractive())
    {
        m_watch = std::make_unique<Platform::CFileWatch>();
        if (!m_watch->IsOpen()) Log("Watch : the system gives no file notification; --watch is off");
        WatchUsedFiles();
    }
    // The silent mix follows the show clock from here, where the music has just started.
    if (m_silentSound)
        m_soundSamples = static_cast<uint64_t>(std::max(0.0, std::floor(FrameClock::Now() * 44100.0)));
    // The meter's timer starts with the show, so loading time never counts as a slow first sample.
    g_timerOrigin = std::chrono::steady_clock::now();
}

void CShowApplication::Frame()
{
    if (!m_device || !m_sequencer) return;
    CheckForChanges();
    // A stop request is Escape: this turn's frame is still produced, the loop leaves at the next.
    if (g_stopRequested.exchange(false)) CApplication::OnKeyDown(Platform::KeyEscape, 0);
    using Clock = std::chrono::steady_clock;
    const auto frameStart = Clock::now();
    m_device->BeginScene();
    if (!m_sequencer->Update())
    {
        m_endReached = true;
        m_aviWriter.SetEndReached();
        PostQuitMessage();
        m_device->EndScene();
        return;
    }
    DrawFrameRate();
    DrawWatchError();
    m_device->EndScene();

    if (m_videoOut)
    {
        const auto captureStart = Clock::now();
        CaptureFrame(*m_device, m_aviWriter, m_frameBuffer);
        const auto soundStart = Clock::now();
        RecordFrameSound();
        m_timings.CaptureSeconds += std::chrono::duration<double>(soundStart - captureStart).count();
        m_timings.SoundSeconds += std::chrono::duration<double>(Clock::now() - soundStart).count();
        ++m_videoFrame;
        FrameClock::SetFrameNumber(static_cast<uint32_t>(m_videoFrame));
        if (m_testFaultFrame && *m_testFaultFrame == GetFramesRecorded()) RaiseTestFault(m_testFaultKind);
    }
    else if (m_silentSound)
    {
        // No device plays the music: mix it up to the show clock and drop it, so the level moves on.
        MixSound(static_cast<uint64_t>(std::max(0.0, std::floor(FrameClock::Now() * 44100.0))), false);
    }

    if (m_sequencer->Flags().showTime && m_font)
        m_font->Print(10, 25, "Part %d, %.2f", m_sequencer->GetPartNumber(), m_sequencer->GetPartTime());

    m_device->Present(0);
    m_device->Clear(0);
    if (m_logView) m_logView->Update();
    m_timings.FrameSeconds += std::chrono::duration<double>(Clock::now() - frameStart).count();
    // --frames: the loop leaves at its next turn, after exactly that many frames.
    if (m_frameLimit && ++m_framesDone >= *m_frameLimit)
    {
        m_endReached = true;
        m_aviWriter.SetEndReached();
        m_running = false;
        PostQuitMessage();
    }
}

void CShowApplication::RecordFrameSound(bool write)
{
    // Frame n owns the show's sound from sample round(n · 44100 / fps) to round((n + 1) · 44100 / fps)
    // at the exact fractional rate, so the counts alternate (1471 and 1472 at 29.97) and the sound of
    // any number of frames is their exact share. The sound is mixed even when the file has no sound
    // track (image sequences, containers without an audio encoder): the music level that effects follow
    // comes from this mix.
    MixSound(FirstSampleOf(static_cast<uint32_t>(m_videoFrame + 1)), write && m_aviWriter.HasSound());
}

void CShowApplication::MixSound(uint64_t end, bool write)
{
    if (end <= m_soundSamples) return;
    const size_t count = static_cast<size_t>(end - m_soundSamples);
    m_soundSamples = end;
    m_soundBuffer.resize(count * VideoSoundChannels);
    m_soundSystem->RenderOffline(m_soundBuffer.data(), count);
    if (write) m_aviWriter.WriteSound(m_soundBuffer);
}

bool CShowApplication::OnKeyDown(uintptr_t wParam, intptr_t lParam)
{
    if (IsInteractive() && HandleAuthorKey(wParam)) return true;
    return CApplication::OnKeyDown(wParam, lParam);
}

bool CShowApplication::SeekTo(const SSeekTarget& target)
{
    if (m_videoOut)
        SeekRecording(target);
    else if (!SeekWindow(target))
        return false;
    if (const CPart* part = m_sequencer->GetCurrentPart())
        Log("Seek : part %d at %.3f s (show time %.3f s)", m_sequencer->GetPartNumber(),
            static_cast<double>(part->GetPartTime()), static_cast<double>(m_sequencer->GetShowTime()));
    // The meter's timer starts again: the seek's own time is no slow frame.
    g_timerOrigin = std::chrono::steady_clock::now();
    return true;
}

void CShowApplication::SeekRecording(const SSeekTarget& target)
{
    // The recording's own clock: the frame of the moment, and the sound from that frame's first sample,
    // so that a slice holds exactly its frames' span of sound (see RecordFrameSound). The part the frame
    // falls in plays from its start up to the frame as it does in the whole recording, drawn and mixed
    // but not written: effects that carry state from frame to frame (particles, water, fire, the music
    // level, the part's random draws) reach the state they have there. A cut at a part's start plays
    // nothing before it.
    const uint32_t frame = m_sequencer->FrameOf(target);
    const SSeekResult result = m_sequencer->SeekToPartOf(frame);
    if (result.ended) FatalError("The show ends before the start time given by --start.");
    const auto preRollStart = std::chrono::steady_clock::now();
    // The part's music starts with the sound of the frame the part starts in.
    m_videoFrame = static_cast<int>(result.partStartFrame);
    m_soundSamples = FirstSampleOf(result.partStartFrame);
    m_sequencer->GetCurrentPart()->EndSkip(0.0);
    if (result.frame > result.partStartFrame) RecordFrameSound(false);
    for (uint32_t n = result.frame; n < frame; ++n)
        PreRollFrame(n);
    m_videoFrame = static_cast<int>(frame);
    FrameClock::SetFrameNumber(frame);
    m_firstVideoFrame = m_videoFrame;
    m_aviWriter.SetFirstShowFrame(m_videoFrame);
    const uint32_t preRolled = frame - result.frame;
    if (preRolled > 0)
        Log("Seek : played %u frame%s of the part before frame %u without recording them (%.2f s)", preRolled,
            preRolled == 1 ? "" : "s", frame,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - preRollStart).count());
}

uint64_t CShowApplication::FirstSampleOf(uint32_t frame) const
{
    const CFrameRate rate = m_aviWriter.IsOpen() ? m_aviWriter.GetRate() : m_videoSettings.FramesPerSecond;
    return UnitsBeforeFrame(frame, VideoSoundRate, rate);
}

void CShowApplication::PreRollFrame(uint32_t frame)
{
    // Frame() without the overlays, the capture and the written sound.
    FrameClock::SetFrameNumber(frame);
    m_videoFrame = static_cast<int>(frame);
    m_device->BeginScene();
    const bool going = m_sequencer->Update();
    m_device->EndScene();
    if (!going) FatalError("The show ends before the start time given by --start.");
    RecordFrameSound(false);
    m_device->Clear(0);
}

double CShowApplication::SeekClockTime(const CSequencer& sequencer, int part, float partTime,
                                       double otherwise)
{
    // The frame the part starts in on the replay's clock, from which its part time counts.
    const float realRate = FrameClock::GetStepsPerSecond();
    FrameClock::SetFixedStep(true, SeekStepsPerSecond);
    const std::optional<uint32_t> start =
        part >= 1 ? sequencer.PartStartFrame(static_cast<size_t>(part - 1)) : std::nullopt;
    FrameClock::SetFixedStep(false, realRate);
    // A part the changed show no longer reaches: the show time is all there is to go by.
    if (!start) return otherwise;
    return *start / static_cast<double>(SeekStepsPerSecond) + std::max(0.0f, partTime);
}

void CShowApplication::CheckStartMoment(const SSeekTarget& target)
{
    // On the clock the seek itself runs on: the recording's rate, or the window's replay rate.
    if (m_videoOut)
    {
        m_sequencer->CheckMomentInPart(target);
        return;
    }
    const float realRate = FrameClock::GetStepsPerSecond();
    FrameClock::SetFixedStep(true, SeekStepsPerSecond);
    try
    {
        m_sequencer->CheckMomentInPart(target);
    }
    catch (...)
    {
        FrameClock::SetFixedStep(false, realRate);
        throw;
    }
    FrameClock::SetFixedStep(false, realRate);
}

bool CShowApplication::SeekWindow(const SSeekTarget& target)
{
    const bool paused = FrameClock::IsPaused();
    if (!ReplayInWindow(*m_sequencer, target))
    {
        PostQuitMessage();
        return false;
    }
    FinishWindowSeek(paused);
    return true;
}

void CShowApplication::SeekWindowForward(double seconds)
{
    const bool paused = FrameClock::IsPaused();
    SSeekResult outcome;
    if (ReplayInWindow(*m_sequencer, SSeekTarget{0, seconds}, &outcome))
    {
        FinishWindowSeek(paused);
        return;
    }
    // The show ends sooner: the author lands on its last frame, paused, rather than out of the player.
    const double last =
        outcome.endFrame > 0 ? (outcome.endFrame - 1) / static_cast<double>(SeekStepsPerSecond) : 0.0;
    if (!ReplayInWindow(*m_sequencer, SSeekTarget{0, last}))
    {
        PostQuitMessage();
        return;
    }
    FinishWindowSeek(true);
    FrameClock::SetPaused(true);
}

bool CShowApplication::ReplayInWindow(CSequencer& sequencer, const SSeekTarget& target, SSeekResult* outcome)
{
    // The replay runs on a fixed step; the real-time clock then reads on from the moment reached.
    const float realRate = FrameClock::GetStepsPerSecond();
    FrameClock::SetFixedStep(true, SeekStepsPerSecond);
    SSeekResult result;
    float now = 0.0f;
    try
    {
        result = sequencer.SeekToFrame(sequencer.FrameOf(target));
        now = FrameClock::Now();
        if (outcome) *outcome = result;
    }
    catch (...)
    {
        FrameClock::SetFixedStep(false, realRate);
        throw;
    }
    FrameClock::SetFixedStep(false, realRate);
    FrameClock::SetNow(now);
    return !result.ended;
}

void CShowApplication::FinishWindowSeek(bool paused)
{
    CPart* part = m_sequencer->GetCurrentPart();
    part->EndSkip(part->GetPartTime());
    if (paused) part->PauseMusic();
    if (m_silentSound)
        m_soundSamples = static_cast<uint64_t>(std::max(0.0, std::floor(FrameClock::Now() * 44100.0)));
}

bool CShowApplication::ReloadShow()
{
    // Editors often save by deleting the file and renaming a new one into its place: while the author's
    // script is gone the show goes on and waits for it, rather than reading the script of an archive.
    if (m_looseScript && LooseFilePath(kScriptName).empty())
    {
        Log("Watch : [%s] is gone; the show goes on until it is back", kScriptName);
        return false;
    }
    const bool looseScript = !LooseFilePath(kScriptName).empty();
    const bool paused = FrameClock::IsPaused();
    const float showTime = m_sequencer->GetShowTime();
    // The moment is the part and the time in it: in a window the show time also counts the parts' loading,
    // which a replay does not have.
    const int part = m_sequencer->GetPartNumber();
    const float partTime = m_sequencer->GetPartTime();
    Log("Watch : reloading the show at %.2f s (part %d at %.2f s)", static_cast<double>(showTime), part,
        static_cast<double>(partTime));
    // The new show is built and brought to the moment beside the old one, which goes on should it fail.
    auto fresh = std::make_unique<CSequencer>(m_device.get());
    // The new script starts from no show flags: a SEARCHPAK_FIRST it no longer has must not stay.
    const bool searchPakFirst = CFileSystem::GetSearchPakFirst();
    CFileSystem::SetSearchPakFirst(false);
    bool reached = false;
    try
    {
        fresh->Load(kScriptName);
        // Every block is checked, not only those before the moment: an error further on would otherwise
        // end the show when it comes.
        CheckShow(*fresh);
        reached = ReplayInWindow(*fresh, SSeekTarget{0, SeekClockTime(*fresh, part, partTime, showTime)});
        // A show that got shorter than the moment plays from its start.
        if (!reached) reached = ReplayInWindow(*fresh, SSeekTarget{0, 0.0});
    }
    catch (const std::exception& error)
    {
        // The error is the author's to fix, not the run's: it must not count as the run's failure.
        ClearErrorPending();
        CFileSystem::SetSearchPakFirst(searchPakFirst);
        m_watchError = error.what();
        Log("Watch : the changed show has an error; the show before it goes on: %s", m_watchError.c_str());
        fresh.reset();
        WatchUsedFiles();
        return false;
    }
    // The old show ends here (its layers and music); the new one's music starts at its part time.
    m_sequencer = std::move(fresh);
    m_looseScript = looseScript;
    SetShowTitle(ShowTitle(m_looseScript));
    m_watchError.clear();
    ++m_reloads;
    WatchUsedFiles();
    if (!reached)
    {
        PostQuitMessage();
        return true;
    }
    FinishWindowSeek(paused);
    g_timerOrigin = std::chrono::steady_clock::now();
    return true;
}

void CShowApplication::WatchUsedFiles()
{
    if (!m_watch || !m_watch->IsOpen()) return;
    namespace fs = std::filesystem;
    std::error_code error;
    // Every place a file the show asked for could be: a file that was found, one that came from an archive
    // (a loose one put in its place wins) and one that was missing (the show needs it once it is there).
    // Later folders count too: a file found in a folder is also watched where it is not.
    std::vector<std::string> names = CFileSystem::GetUsedFiles();
    const std::vector<std::string> missing = CFileSystem::GetMissingFiles();
    names.insert(names.end(), missing.begin(), missing.end());
    // Folders are asked for again on every call: one that did not exist before may exist now.
    std::set<std::string> folders;
    for (std::string name : names)
    {
        std::replace(name.begin(), name.end(), '\\', '/');
        for (const std::string& folder : CFileSystem::GetSearchFolders())
        {
            const fs::path relative = fs::path(folder) / name;
            const fs::path absolute = fs::absolute(relative, error).lexically_normal();
            if (error) continue;
            m_watchedFiles.insert(WatchKey(absolute.string()));
            // A folder named in another case than on disk is the one the file search would look in.
            fs::path parent = relative.parent_path();
            if (!fs::is_directory(parent, error))
            {
                const std::string other = CFileSystem::ResolveCase(parent.string());
                if (other.empty() || !fs::is_directory(other, error)) continue;
                parent = other;
            }
            folders.insert(fs::absolute(parent, error).lexically_normal().string());
        }
    }
    for (const std::string& folder : folders)
        m_watch->AddFolder(folder);
}

void CShowApplication::CheckForChanges()
{
    if (!m_watch) return;
    // A change seen in the frame before reloads now: the events of one save (a temporary file, the
    // rename, a second file) have all arrived by then.
    if (m_changeSeen)
    {
        m_changeSeen = false;
        m_watch->TakeChanges();
        ReloadShow();
        return;
    }
    for (const std::string& path : m_watch->TakeChanges())
        if (m_watchedFiles.count(WatchKey(std::filesystem::path(path).lexically_normal().string())))
        {
            Log("Watch : [%s] changed", path.c_str());
            m_changeSeen = true;
        }
}

void CShowApplication::DrawWatchError()
{
    if (m_watchError.empty() || !m_font) return;
    int y = 130;
    m_font->Print(10, y, "%s", "Script error (the show before it goes on):");
    size_t start = 0;
    // As many lines as the screen holds.
    while (start <= m_watchError.size() && y + 36 < m_height)
    {
        const size_t end = m_watchError.find('\n', start);
        y += 18;
        m_font->Print(10, y, "%s", m_watchError.substr(start, end - start).c_str());
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

bool CShowApplication::IsPaused() const
{
    return FrameClock::IsPaused();
}

void CShowApplication::SetPaused(bool paused)
{
    if (paused == FrameClock::IsPaused() || !m_sequencer) return;
    FrameClock::SetPaused(paused);
    CPart* part = m_sequencer->GetCurrentPart();
    if (!part) return;
    if (paused)
        part->PauseMusic();
    else
        part->ResumeMusic(part->GetPartTime());
}

bool CShowApplication::HandleAuthorKey(uintptr_t key)
{
    if (!m_sequencer || !m_sequencer->GetCurrentPart()) return false;
    const int part = m_sequencer->GetPartNumber();
    const double showTime = m_sequencer->GetShowTime();
    const float partTime = m_sequencer->GetPartTime();
    const int parts = static_cast<int>(m_sequencer->Parts().size());
    switch (key)
    {
    case Platform::KeySpace:
        SetPaused(!IsPaused());
        return true;
    case Platform::KeyLeft:
        SeekTo(SSeekTarget{0, std::max(0.0, SeekClockTime(*m_sequencer, part, partTime, showTime) - 5.0)});
        return true;
    case Platform::KeyRight:
        SeekWindowForward(SeekClockTime(*m_sequencer, part, partTime, showTime) + 5.0);
        if (const CPart* current = m_sequencer->GetCurrentPart())
            Log("Seek : part %d at %.3f s (show time %.3f s)", m_sequencer->GetPartNumber(),
                static_cast<double>(current->GetPartTime()), static_cast<double>(m_sequencer->GetShowTime()));
        g_timerOrigin = std::chrono::steady_clock::now();
        return true;
    case Platform::KeyHome:
        SeekTo(SSeekTarget{0, 0.0});
        return true;
    case Platform::KeyPageUp:
        SeekTo(SSeekTarget{std::max(1, part - 1), 0.0});
        return true;
    case Platform::KeyPageDown:
        // Only to a part the show reaches; otherwise the key does nothing.
        if (part < parts && m_sequencer->PartStartFrame(static_cast<size_t>(part)))
            SeekTo(SSeekTarget{part + 1, 0.0});
        return true;
    default:
        return false;
    }
}

std::string CShowApplication::PausedText() const
{
    if (!m_sequencer) return {};
    return Format("Paused : part %d, %.2f s, show %.2f s", m_sequencer->GetPartNumber(),
                  static_cast<double>(m_sequencer->GetPartTime()),
                  static_cast<double>(m_sequencer->GetShowTime()));
}

void CShowApplication::DrawFrameRate()
{
    // A recording measures show time, so that the same show gives the same pixels on every run.
    m_meter.Tick(m_videoOut ? FrameClock::Now() : static_cast<float>(MillisecondTimer()) * 0.001f);
    const double rate = m_videoOut ? m_videoSettings.FramesPerSecond.Value() : m_meter.Rate;
    const bool show = (m_sequencer && m_sequencer->Flags().showFps) || m_showFrameRate;
    if (!m_font) return;
    int left = 0, right = 0;
    if (show && m_device && m_device->SoundSystem)
    {
        float l = 0, r = 0;
        m_device->SoundSystem->GetMusicLevel(l, r);
        left = std::isfinite(l) ? static_cast<int>(l) : 0;
        right = std::isfinite(r) ? static_cast<int>(r) : 0;
    }
    DrawFrameRateOverlay(*m_font, show, rate, m_meter.Average(), left, right);
    if (IsInteractive() && IsPaused()) m_font->Print(10, 40, "%s", PausedText().c_str());
}

void CShowApplication::WriteTimeGraph()
{
    std::ofstream file("FpsTimeGraph.txt", std::ios::out | std::ios::trunc);
    if (!file) return;
    file << TimeGraphText(m_meter.Samples, m_meter.SampleInterval);
}

void CShowApplication::Shutdown()
{
    if (m_shutDown) return;
    m_shutDown = true;
    // The clock is the process's: a show that ends paused leaves it running for whatever comes next.
    FrameClock::SetPaused(false);

    std::exception_ptr failure;
    try
    {
        // The application owns the sound: it stops all output before the show's parts give back their
        // music.
        if (m_soundSystem) m_soundSystem->Stop();
        m_sequencer.reset();
        m_font = nullptr;
        if (m_device)
        {
            if (m_device->SoundSystem)
            {
                m_device->SoundSystem = nullptr;
                m_soundSystem.reset();
            }
            m_device.reset();
        }
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    m_mainWindow.reset();
    m_running = false;
    // The recording is finished whatever happened above, so the file plays to its last frame.
    try
    {
        if (m_aviWriter.IsOpen()) m_aviWriter.Close();
    }
    catch (...)
    {
        if (!failure) failure = std::current_exception();
    }
    if (m_timeGraph) WriteTimeGraph();
    if (failure) std::rethrow_exception(failure);
}
