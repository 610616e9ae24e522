#pragma once
// The looping sample that covers the loading of the next part: it fades in, loops until the part has
// loaded (Finish), fades out and frees itself. Played live, the fades run on their own thread with real
// pauses, since the main thread is busy loading. In a recording the sound is mixed by show frames, so
// the fades step on show time instead (Advance, once a frame): every run then has the same sound.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

class CSoundSystem;

class CLoadingSample
{
public:
    using SleepFunction = std::function<void(std::chrono::milliseconds)>;

    static constexpr auto kStep = std::chrono::milliseconds(100);
    // Volume steps: up by 5 every step to 100 (two seconds), then down by 10 every step to 0 (one second).
    static constexpr int kFadeInSteps = 20;
    static constexpr int kFadeOutSteps = 10;
    static constexpr uint32_t kSampleFlags = 68; // loop + voice management

    // Starts the thread at once. `data` (the sample file) must stay alive until the thread has ended.
    // `sleep` replaces the pauses between the volume steps (tests drive time with it); by default the
    // thread sleeps for real.
    // `name` is the sample's file, for the warning when it cannot be played.
    CLoadingSample(CSoundSystem& sound, std::span<const uint8_t> data, SleepFunction sleep = {},
                   std::string name = {});
    // Stepped on show time, without a thread: starts now, at show time `startTime`, silent; each Advance
    // sets the volume of its moment.
    CLoadingSample(CSoundSystem& sound, std::span<const uint8_t> data, double startTime, std::string name);
    // Ends the thread without a fade: raises the event with a cancel request, then joins. The sample is
    // stopped and freed by the thread itself before it ends.
    ~CLoadingSample();
    CLoadingSample(const CLoadingSample&) = delete;
    CLoadingSample& operator=(const CLoadingSample&) = delete;

    // The manual-reset event "loading has finished": the sample fades out over one second (stepped: from
    // the first Advance after it, once the fade-in is over).
    void Finish();
    // Stepped only (nothing otherwise): the volume of show time `now`; after the fade-out the sample is
    // stopped and freed.
    void Advance(double now);
    // Waits for the thread's end.
    void Join();
    bool IsRunning() const;
    // True while the fade-in is over and the thread waits for Finish.
    bool IsWaiting() const;
    // The sample and channel handles (0 before the thread created them or when loading failed).
    uint32_t Channel() const;

private:
    enum class Phase
    {
        FadeIn,
        Waiting,
        FadeOut,
        Done
    };

    // Loads the sample and starts it silent; 0 when it cannot be played (logged).
    uint32_t StartSilent(std::span<const uint8_t> data);
    void Release();
    void Run(std::span<const uint8_t> data);
    void Pause(std::chrono::milliseconds duration);

    CSoundSystem& m_sound;
    SleepFunction m_sleep;
    std::string m_name;
    bool m_stepped = false;
    // Stepped: the phase, the show time the sample started and the one its fade-out started.
    Phase m_phase = Phase::FadeIn;
    double m_startTime = 0.0;
    double m_fadeOutStart = 0.0;
    uint32_t m_sample = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_signalled = false;
    bool m_cancel = false;
    bool m_running = true;
    bool m_waiting = false;
    uint32_t m_channel = 0;
    std::thread m_thread;
};
