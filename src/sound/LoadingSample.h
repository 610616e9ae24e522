#pragma once
// The looping sample that covers the loading of the next part: it fades in on its own thread, loops
// until the part has loaded (Finish), fades out and frees itself.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

class CSoundSystem;

class CLoadingSample
{
public:
    using SleepFunction = std::function<void(std::chrono::milliseconds)>;

    static constexpr auto kStep = std::chrono::milliseconds(100);
    static constexpr uint32_t kSampleFlags = 68; // loop + voice management

    // Starts the thread at once. `data` (the sample file) must stay alive until the thread has ended.
    // `sleep` replaces the pauses between the volume steps (tests drive time with it); by default the
    // thread sleeps for real.
    CLoadingSample(CSoundSystem& sound, std::span<const uint8_t> data, SleepFunction sleep = {});
    // Ends the thread without a fade: raises the event with a cancel request, then joins. The sample is
    // stopped and freed by the thread itself before it ends.
    ~CLoadingSample();
    CLoadingSample(const CLoadingSample&) = delete;
    CLoadingSample& operator=(const CLoadingSample&) = delete;

    // The manual-reset event "loading has finished": the sample fades out over one second.
    void Finish();
    // Waits for the thread's end.
    void Join();
    bool IsRunning() const;
    // True while the fade-in is over and the thread waits for Finish.
    bool IsWaiting() const;
    // The sample and channel handles (0 before the thread created them or when loading failed).
    uint32_t Channel() const;

private:
    void Run(std::span<const uint8_t> data);
    void Pause(std::chrono::milliseconds duration);

    CSoundSystem& m_sound;
    SleepFunction m_sleep;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_signalled = false;
    bool m_cancel = false;
    bool m_running = true;
    bool m_waiting = false;
    uint32_t m_channel = 0;
    std::thread m_thread;
};
