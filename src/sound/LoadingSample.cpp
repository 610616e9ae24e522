#include "sound/LoadingSample.h"

#include "core/Log.h"
#include "platform/CrashHandler.h"
#include "sound/SoundSystem.h"

#include <cmath>

namespace
{
// The step a time lies in; a hair of tolerance so that a time exactly on a step boundary, as a float
// clock gives it, counts in the step it starts.
int StepAt(double seconds)
{
    constexpr double step = std::chrono::duration<double>(CLoadingSample::kStep).count();
    return static_cast<int>(std::floor(seconds / step + 1e-6));
}
} // namespace

CLoadingSample::CLoadingSample(CSoundSystem& sound, std::span<const uint8_t> data, SleepFunction sleep,
                               std::string name)
    : m_sound(sound), m_sleep(std::move(sleep)), m_name(std::move(name))
{
    m_thread = std::thread([this, data] { Run(data); });
}

CLoadingSample::CLoadingSample(CSoundSystem& sound, std::span<const uint8_t> data, double startTime,
                               std::string name)
    : m_sound(sound), m_name(std::move(name)), m_stepped(true), m_startTime(startTime)
{
    m_sample = StartSilent(data);
    Advance(startTime);
}

CLoadingSample::~CLoadingSample()
{
    if (m_stepped)
    {
        // Ends without a fade, like a cancelled thread.
        Release();
        return;
    }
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

void CLoadingSample::Advance(double now)
{
    if (!m_stepped || m_phase == Phase::Done) return;
    int volume = 100;
    if (m_phase == Phase::FadeIn)
    {
        const int step = StepAt(now - m_startTime);
        if (step < kFadeInSteps)
            volume = 5 * (std::max(step, 0) + 1);
        else
            m_phase = Phase::Waiting;
    }
    if (m_phase == Phase::Waiting)
    {
        std::lock_guard lock(m_mutex);
        m_waiting = !m_signalled;
        if (m_signalled)
        {
            m_phase = Phase::FadeOut;
            m_fadeOutStart = now;
        }
    }
    if (m_phase == Phase::FadeOut)
    {
        const int step = StepAt(now - m_fadeOutStart);
        if (step >= kFadeOutSteps)
        {
            Release();
            return;
        }
        volume = 90 - 10 * std::max(step, 0);
    }
    std::lock_guard lock(m_mutex);
    if (m_channel) m_sound.ChannelSetAttributes(m_channel, -1, volume, -101);
}

void CLoadingSample::Release()
{
    uint32_t channel = 0;
    {
        std::lock_guard lock(m_mutex);
        channel = m_channel;
        m_channel = 0;
        m_running = false;
        m_waiting = false;
    }
    m_phase = Phase::Done;
    if (m_sample != 0)
    {
        m_sound.ChannelStop(channel);
        m_sound.SampleFree(m_sample);
        m_sample = 0;
    }
}

uint32_t CLoadingSample::StartSilent(std::span<const uint8_t> data)
{
    const uint32_t sample = m_sound.SampleLoad(data, 1, kSampleFlags);
    if (sample == 0)
    {
        // The part goes on loading without its sound; this sample cannot raise errors to the show.
        Log("Warning : the loading sample%s%s%s cannot be played: %s", m_name.empty() ? "" : " \"",
            m_name.c_str(), m_name.empty() ? "" : "\"", m_sound.ErrorGetText().c_str());
        return 0;
    }
    // Starts silent, so that the first moment before the fade does not blare.
    SoundSampleInfo info;
    if (m_sound.SampleGetInfo(sample, info))
    {
        info.volume = 0;
        m_sound.SampleSetInfo(sample, info);
    }
    const uint32_t channel = m_sound.SamplePlay(sample);
    std::lock_guard lock(m_mutex);
    m_channel = channel;
    return sample;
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
    const uint32_t sample = StartSilent(data);
    const uint32_t channel = Channel();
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
