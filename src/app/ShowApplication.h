#pragma once
// CShowApplication: the player itself. It reads the options, chooses the display, opens the render
// device and the sound output, loads and starts the show and produces one frame of it per loop turn,
// on screen or into a video file. Also the frame-rate meter and its time graph.
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/VideoOutput.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace Platform
{
class CFileWatch;
class CLogWindow;
} // namespace Platform
class CFont;
class CRenderDevice;
class CRenderModule;
class CSequencer;
class CSoundSystem;
struct SSeekTarget;
struct SSeekResult;
struct CVideoMode;

// The frame-rate meter: real time in, one sample of frames per second every sample interval.
struct CFrameRateMeter
{
    unsigned int FramesSinceSample = 0;
    float Rate = 0.0f;
    float LastSampleTime = 0.0f;
    int SampleCount = 0;
    float SampleInterval = 1.0f;
    // Sum of all samples, for the average.
    double RateSum = 0.0;
    // Recorded samples for the time graph (only when recording is on).
    bool RecordSamples = false;
    std::vector<float> Samples;

    // Counts one frame at `seconds` of real time; true when a sample was taken.
    bool Tick(float seconds);
    // Average of the samples so far, 0 while there is none.
    double Average() const { return SampleCount > 0 ? RateSum / SampleCount : 0.0; }
};

// "%.2f (Avg : %.2f)".
std::string FrameRateText(double rate, double average);
// A music-level bar: level × 2 / 3 "*" characters (truncated toward zero); empty for 0 or less.
std::string LevelBar(int level);
// The overlay of DrawFrameRate through a font: " " at (10, 10) when not shown; otherwise the rate
// text at (10, 10) and the bars of the mean, left and right levels at y = 60, 80 and 100.
void DrawFrameRateOverlay(CFont& font, bool show, double rate, double average, int left, int right);

// The time graph text: the header "Time\tFPS\t\n", then "%.3f\t%.3f\t\n" per sample (k × interval,
// sample k) with decimal commas, whatever the process locale.
std::string TimeGraphText(std::span<const float> samples, float interval);

// The display selection without the launcher: driver 0, its first hardware device type or else its
// software one, and its first video mode of width × height × bits. Fatal error when there is none.
CVideoMode* SelectDisplay(CRenderDevice& device, int width, int height, int bits);

// Where the main thread spent its time while recording (seconds): whole frames, the capture (back
// buffer read-back, conversion to 24 bits and hand-over to the encoder thread) and the offline sound.
struct CShowTimings
{
    double FrameSeconds = 0;
    double CaptureSeconds = 0;
    double SoundSeconds = 0;
};

class CShowApplication : public CApplication
{
public:
    // `headless`: no window; the show is rendered off screen (video recording only).
    CShowApplication(void* instance, const SCommandLine& commandLine, int showCommand, bool headless);
    ~CShowApplication() override;

    bool Init() override;
    void Shutdown() override;
    void Frame() override;
    bool OnKeyDown(uintptr_t wParam, intptr_t lParam) override;

    // Whether the display is chosen in a dialog (the launcher or the classic dialog): with a display,
    // when neither --video nor --size nor --bits is given.
    static bool UsesDisplayDialog(const SCommandLine& commandLine, bool headless);

    // Asks the show to stop at its next frame as Escape does. Safe to call from a signal handler.
    static void RequestStop();
    // The same for a termination signal (SIGINT, SIGTERM), which the run's exit status then reports.
    static void RequestStopBySignal(int signal);
    // The signal that stopped the show (RequestStopBySignal), 0 when none did.
    static int GetStopSignal();

    void OpenDevice();
    void StartShow();

    // Moves the running show to a moment (see --start): every time block before it has run, the music
    // plays from there. A recording goes to the frame of that moment and its sound to that frame's first
    // sample; a window keeps playing (or stays paused) from there. False when a window's show is over
    // before the moment (the show then ends); a recording's is a fatal error.
    bool SeekTo(const SSeekTarget& target);
    // The keys of show authors in a window: Space pauses and resumes (music too), Left/Right jump 5 s,
    // Page Up/Page Down go to the start of the previous/next part, Home to the start. True when the key
    // was one of them.
    bool HandleAuthorKey(uintptr_t key);
    bool IsPaused() const;
    void SetPaused(bool paused);
    // The overlay line while paused: "Paused : part N, P s, show S s".
    std::string PausedText() const;
    // --watch: loads the script again and goes back to the same show time in the same window with the same
    // sound device. When the script (or anything the replay loads) has an error, the old show goes on and
    // the error stays on the screen and in the log until a later change loads cleanly. While the script
    // read from a loose file is gone, nothing is loaded: the show goes on until the file is back. The new
    // script starts without the old one's show flags. True when the new show took over.
    bool ReloadShow();
    // The error of the last reload that failed; empty once a reload succeeded.
    const std::string& GetWatchError() const { return m_watchError; }
    int GetReloadCount() const { return m_reloads; }
    // Frames per second of the silent replay that a seek in a window runs (blocks land within 1/100 s).
    static constexpr float SeekStepsPerSecond = 100.0f;
    // The seed of a recording's first part (see CSequencer::SetPartSeed).
    static constexpr unsigned RecordingPartSeed = 1;
    // Pixels the window's client area has beyond the picture in width and in height (the window opens at
    // the picture's size, then grows by this much where it stands).
    static constexpr int WindowMargin = 10;
    void DrawFrameRate();
    void WriteTimeGraph();

    CRenderDevice* GetDevice() const { return m_device.get(); }
    CSequencer* GetSequencer() const { return m_sequencer.get(); }
    const CAviWriter& GetAviWriter() const { return m_aviWriter; }
    CAviWriter& GetAviWriter() { return m_aviWriter; }
    const CFrameRateMeter& GetFrameRateMeter() const { return m_meter; }
    int GetVideoFrame() const { return m_videoFrame; }
    // Frames recorded so far: a recording from --start counts from its first frame.
    int GetFramesRecorded() const { return m_videoFrame - m_firstVideoFrame; }
    bool IsVideoOut() const { return m_videoOut; }
    // Whether the show ran to its end (or to the frame count of --frames) rather than being stopped.
    bool HasReachedEnd() const { return m_endReached; }
    // True when no sound output device opened and the show plays without sound.
    bool IsSilent() const { return m_silentSound; }
    const CShowTimings& GetTimings() const { return m_timings; }
    const CVideoOutSettings& GetVideoSettings() const { return m_videoSettings; }
    // The last frame captured for the video: blue, green, red, bottom row first.
    const std::vector<uint8_t>& GetCapturedFrame() const { return m_frameBuffer; }

private:
    // The title of windows and reports: the program's name until a script is read, then the show's.
    void SetShowTitle(const std::string& title);
    // Opens the log window and makes it the log's sink (needs a display).
    void OpenLogWindow();
    // A start-up line: to the log window when it is open, else to the log.
    void StartUpLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Runs the launcher or takes the command line's display; false when the user quit.
    bool ChooseDisplay();
    // Opens the sound output (before the window): offline for a recording; otherwise a device, or, when
    // none opens, the offline mixer of a silent show with a warning (--require-sound: the start-up error,
    // its reason on stderr too).
    void StartSoundOutput();
    // Renders the sound of the frame just captured into the recording (mixed even without a sound track).
    // write false: mixed (the music level moves on) but not written, for a slice's pre-roll.
    void RecordFrameSound(bool write = true);
    // Mixes the sound up to sample frame `end` and writes it to the recording when `write` is set.
    void MixSound(uint64_t end, bool write);
    void UpdateWindowRect();
    // Gives the main window in a window its start-up size, the picture's grown by WindowMargin, its
    // top-left corner where it opened. Full screen covers the display and keeps its size.
    void ResizeMainWindow();
    void SeekRecording(const SSeekTarget& target);
    // The first sound sample of a recording's frame.
    uint64_t FirstSampleOf(uint32_t frame) const;
    // One frame of a slice's pre-roll: drawn and mixed like a recorded frame, neither captured nor written.
    void PreRollFrame(uint32_t frame);
    bool SeekWindow(const SSeekTarget& target);
    // --start with a part: refuses a moment past the part's end, which would land in a later part.
    void CheckStartMoment(const SSeekTarget& target);
    // Replays `sequencer` up to the target on the fixed-step clock of a window seek and sets the real-time
    // clock to the moment reached; false when the show was over before it. The part stays skipping.
    bool ReplayInWindow(CSequencer& sequencer, const SSeekTarget& target, SSeekResult* outcome = nullptr);
    // The moment (part, time in part) as a show time on the replay's clock, which knows no loading time;
    // `otherwise` when the sequencer does not reach that part.
    static double SeekClockTime(const CSequencer& sequencer, int part, float partTime, double otherwise);
    // Right: 5 s on, or, when the show ends before that, its last frame, paused.
    void SeekWindowForward(double seconds);
    // Ends the skip of the current part: its music from the part time, paused again if the show was.
    void FinishWindowSeek(bool paused);
    // --watch: the search folders of every file the show asked for, found or missing, are watched; a
    // change to such a file in one of them (written, created, renamed into place or away, deleted) reloads
    // the show at the next frame (so that the events of one save come together).
    void WatchUsedFiles();
    void CheckForChanges();
    void DrawWatchError();
    // Whether author keys and the pause apply: a show playing in a window, not a recording.
    bool IsInteractive() const { return !m_videoOut && !m_headless; }

    SCommandLine m_options;
    bool m_headless = false;
    bool m_videoOut = false;
    bool m_noSplash = false;
    bool m_logWindow = false;
    bool m_skinnedLauncher = true;
    bool m_noVSync = false;
    bool m_textureCompression = false;
    bool m_timeGraph = false;
    bool m_showFrameRate = false;
    bool m_silentSound = false;

    std::unique_ptr<CSoundSystem> m_soundSystem;
    std::unique_ptr<CRenderModule> m_modules;
    std::unique_ptr<CRenderDevice> m_device;
    CAviWriter m_aviWriter;
    std::vector<uint8_t> m_frameBuffer;
    int m_videoFrame = 0;
    int m_firstVideoFrame = 0;
    CFrameRateMeter m_meter;
    std::unique_ptr<CSequencer> m_sequencer;
    CFont* m_font = nullptr;
    CVideoOutSettings m_videoSettings;

    // Offline sound of the recording: samples rendered so far and the mixing buffer.
    uint64_t m_soundSamples = 0;
    std::vector<int16_t> m_soundBuffer;
    std::optional<uint32_t> m_frameLimit;
    uint32_t m_framesDone = 0;
    bool m_endReached = false;
    // ZEPHO_TEST_FAULT with a frame number (app/TestFaults.h).
    std::string m_testFaultKind;
    std::optional<int> m_testFaultFrame;
    bool m_shutDown = false;
    std::unique_ptr<Platform::CLogWindow> m_logView;
    CShowTimings m_timings;
    std::unique_ptr<Platform::CFileWatch> m_watch;
    // Absolute, normal, lower-case paths of every place a file the show asked for may be (see WatchKey).
    std::set<std::string> m_watchedFiles;
    bool m_looseScript = false; // the show's script was read from a loose file
    bool m_changeSeen = false;
    std::string m_watchError;
    int m_reloads = 0;
};
