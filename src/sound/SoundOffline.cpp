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
    // that silence renders as exact zeros.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 static_cast<ALCint>(frequency),
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 0};
    if (!m.OpenContext(dev, attributes))
    {
        alcCloseDevice(dev);
        return Fail(kErrorDriver);
    }
    m.frequency = frequency;
    m.offline = true;
    return Succeed();
}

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
