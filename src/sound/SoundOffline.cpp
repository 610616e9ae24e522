// Offline sound: the loopback device that mixes into memory for recordings and tests.
#include "sound/SoundSystem.h"

#include "sound/SoundSystemInternal.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace SoundSystemInternal;

bool CSoundSystem::InitOffline(uint32_t frequency)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (m.Ready()) return Fail(kErrorAlready);
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) return Fail(kErrorDriver);
    ALCdevice* dev = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!dev) return Fail(kErrorDriver);
    if (alcIsRenderFormatSupportedSOFT(dev, static_cast<ALCsizei>(frequency), ALC_STEREO_SOFT,
                                       ALC_FLOAT_SOFT) != ALC_TRUE)
    {
        alcCloseDevice(dev);
        return Fail(kErrorIllegalParam);
    }
    // Plain stereo panning: recordings should sound the same on speakers and headphones. The mix comes
    // out as floats and is converted here, without the dither noise OpenAL adds to 16-bit output, so
    // that silence renders as exact zeros. OpenAL's own limiter stays off here: for float output it lets
    // peaks reach full scale, and its look-ahead delays the sound and carries state across a cut, so a
    // slice would not start with the whole recording's samples. The mix goes through COfflineLimiter.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 static_cast<ALCint>(frequency),
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,
                                 ALC_FALSE,
                                 0};
    if (!m.OpenContext(dev, attributes))
    {
        alcCloseDevice(dev);
        return Fail(kErrorDriver);
    }
    m.frequency = frequency;
    m.offline = true;
    m.limiter = COfflineLimiter(frequency);
    return Succeed();
}

namespace SoundSystemInternal
{
COfflineLimiter::COfflineLimiter(uint32_t frequency)
    // The held peak halves every 100 ms once the loud sound is over.
    : m_decay(std::exp(std::log(0.5f) / (0.1f * static_cast<float>(std::max<uint32_t>(frequency, 1)))))
{
}

float COfflineLimiter::Curve(float peak)
{
    // Straight up to the threshold, then bending toward the ceiling without reaching it: the slope is 1
    // at the threshold and falls as 1 / (1 + u)², so louder stays louder (no flat tops).
    const float room = kCeiling - kThreshold;
    const float u = (peak - kThreshold) / room;
    return kThreshold + room * u / (1.0f + u);
}

void COfflineLimiter::Process(std::span<float> stereo)
{
    for (size_t i = 0; i + 1 < stereo.size(); i += 2)
    {
        const float level = std::max(std::fabs(stereo[i]), std::fabs(stereo[i + 1]));
        m_peak = std::max(level, m_peak * m_decay);
        if (m_peak <= kThreshold) continue; // below the threshold the mix passes untouched
        const float gain = Curve(m_peak) / m_peak;
        stereo[i] *= gain;
        stereo[i + 1] *= gain;
    }
}
} // namespace SoundSystemInternal

bool CSoundSystem::IsOffline() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->Ready() && m_impl->offline;
}

bool CSoundSystem::RenderOffline(int16_t* out, size_t frames)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!out) return Fail(kErrorIllegalParam);
    if (!m.Ready() || !m.offline)
    {
        std::fill(out, out + frames * 2, int16_t{0});
        return Fail(m.Ready() ? kErrorIllegalType : kErrorInit);
    }
    for (size_t done = 0; done < frames;)
    {
        const size_t slice = std::min(frames - done, kRenderSliceFrames);
        m.PumpAll();
        m.mixBuffer.resize(slice * 2);
        alcRenderSamplesSOFT(m.device, m.mixBuffer.data(), static_cast<ALCsizei>(slice));
        m.limiter.Process(m.mixBuffer);
        for (size_t i = 0; i < slice * 2; ++i)
        {
            const float v = std::nearbyint(m.mixBuffer[i] * 32768.0f);
            out[done * 2 + i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
        }
        done += slice;
    }
    m.PumpAll();
    return Succeed();
}
