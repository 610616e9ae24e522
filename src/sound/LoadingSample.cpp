#include "sound/LoadingSample.h"

#include "core/Log.h"
#include "platform/CrashHandler.h"
#include "sound/SoundSystem.h"

CLoadingSample::CLoadingSample(CSoundSystem& sound, std::span<const uint8_t> data, SleepFunction sleep)
    : m_sound(sound), m_sleep(std::move(sleep))
{
    m_thread = std::thread([this, data] { Run(data); });
}

CLoadingSample::~CLoadingSample()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancel = true;
        m_signalled = true;
    }
    m_wake.notify_all();
    Join();
}

void CLoadingSample::Finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_wake.notify_all();
}

void CLoadingSample::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

bool CLoadingSample::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool CLoadingSample::IsWaiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

uint32_t CLoadingSample::Channel() const
{
    std::lock_guard lock(m_mutex);
    return m_channel;
}

void CLoadingSample::Pause(std::chrono::milliseconds duration)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancel) return;
    }
    if (m_sleep)
    {
        m_sleep(duration);
        return;
    }
    // A real pause that a cancel request cuts short, so that destroying the owner never waits for a fade.
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, duration, [this] { return m_cancel; });
}

void CLoadingSample::Run(std::span<const uint8_t> data)
{
    // A stack overflow here is reported like one on the main thread.
    const Platform::CThreadSignalStack signalStack;
    auto cancelled = [this]
    {
        std::lock_guard lock(m_mutex);
        return m_cancel;
    };
    const uint32_t sample = m_sound.SampleLoad(data, 1, kSampleFlags);
    uint32_t channel = 0;
    if (sample == 0)
    {
        // The part goes on loading without its sound; this thread cannot raise errors to the show.
        Log("Warning : the loading sample cannot be played");
    }
    else
    {
        // Starts silent, so that the first moment before the fade does not blare.
        SoundSampleInfo info;
        if (m_sound.SampleGetInfo(sample, info))
        {
            info.volume = 0;
            m_sound.SampleSetInfo(sample, info);
        }
        channel = m_sound.SamplePlay(sample);
        std::lock_guard lock(m_mutex);
        m_channel = channel;
    }
    for (int volume = 5; volume <= 100 && !cancelled(); volume += 5)
    {
        m_sound.ChannelSetAttributes(channel, -1, volume, -101);
        Pause(kStep);
    }
    {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_wake.wait(lock, [this] { return m_signalled; });
        m_waiting = false;
    }
    for (int volume = 90; volume >= 0 && !cancelled(); volume -= 10)
    {
        m_sound.ChannelSetAttributes(channel, -1, volume, -101);
        Pause(kStep);
    }
    if (sample != 0)
    {
        m_sound.ChannelStop(channel);
        m_sound.SampleFree(sample);
    }
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_channel = 0;
}
