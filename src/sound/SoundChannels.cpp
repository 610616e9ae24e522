// Sound channels: stopping them, their volume, pan and frequency, their level and whether they play.
#include "sound/SoundSystem.h"

#include "sound/SoundSystemInternal.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace SoundSystemInternal;

namespace SoundSystemInternal
{
// A pan swings both stereo halves toward one side, where they add up: at a full pan both are on that
// side, so a sound whose halves are alike would come out twice as loud. The gain takes back what the
// far half adds (sin of the swing, as the stereo panning law gives it), so no pan is ever louder than
// the louder half.
float PanGain(const CVoice& v)
{
    if (v.is3D || v.pan == 0 || v.channels != 2) return 1.0f;
    const float p = std::fabs(static_cast<float>(v.pan)) / 100.0f;
    return 1.0f / (1.0f + std::sin(p * static_cast<float>(M_PI / 2.0)));
}

void ApplyMix(const CVoice& v)
{
    alSourcef(v.source, AL_GAIN, static_cast<float>(v.volume) / 100.0f * PanGain(v));
    alSourcef(v.source, AL_PITCH,
              static_cast<float>(v.frequency) /
                  static_cast<float>(std::max<uint32_t>(1, v.defaultFrequency)));
    if (v.is3D) return;
    // Plain channels go straight to the speakers; a pan swings both stereo halves toward one side.
    if (v.pan == 0)
    {
        alSourcei(v.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        return;
    }
    alSourcei(v.source, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
    const float halfPi = static_cast<float>(M_PI / 2.0);
    const float p = static_cast<float>(v.pan) / 100.0f;
    const ALfloat angles[2] = {p > 0 ? halfPi - p * 2.0f * halfPi : halfPi,
                               p < 0 ? -halfPi - p * 2.0f * halfPi : -halfPi};
    alSourcefv(v.source, AL_STEREO_ANGLES, angles);
}

// Sets up a fresh source for a voice: plain channels sit on the listener, 3D ones in the world.
void SetupVoice(CVoice& v, float rolloff)
{
    alSourcei(v.source, AL_LOOPING, AL_FALSE);
    alSourcei(v.source, AL_BUFFER, 0);
    if (v.is3D)
    {
        alSourcei(v.source, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
        Apply3DState(v, rolloff);
    }
    else
    {
        const ALfloat zero[3] = {0, 0, 0};
        alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcefv(v.source, AL_POSITION, zero);
        alSourcefv(v.source, AL_VELOCITY, zero);
        alSourcef(v.source, AL_ROLLOFF_FACTOR, 0.0f);
    }
    ApplyMix(v);
}
} // namespace SoundSystemInternal

bool CSoundSystem::ChannelStop(uint32_t channel)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    if (auto it = m.streams.find(channel); it != m.streams.end())
    {
        // Paused rather than stopped, so that playing on without a flush continues where it was.
        alSourcePause(it->second->voice.source);
        it->second->playing = false;
        return Succeed();
    }
    if (auto it = m.channels.find(channel); it != m.channels.end())
    {
        m.StopChannel(*it->second);
        return Succeed();
    }
    if (auto it = m.samples.find(channel); it != m.samples.end())
    {
        for (uint32_t h : it->second->channelHandles)
            m.StopChannel(*m.channels.at(h));
        return Succeed();
    }
    return Fail(kErrorHandle);
}

bool CSoundSystem::ChannelSetAttributes(uint32_t channel, int32_t frequency, int32_t volume, int32_t pan)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    CVoice* v = m.FindVoice(channel);
    if (!v) return Fail(kErrorHandle);
    if (frequency == 0)
        v->frequency = v->defaultFrequency;
    else if (frequency > 0)
        v->frequency = static_cast<uint32_t>(std::clamp(frequency, 100, 100000));
    if (volume != -1) v->volume = std::clamp(volume, 0, 100);
    if (pan != -101) v->pan = std::clamp(pan, -100, 100);
    ApplyMix(*v);
    return Succeed();
}

uint32_t CSoundSystem::ChannelGetLevel(uint32_t channel)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready())
    {
        Fail(kErrorInit);
        return kLevelNotPlaying;
    }
    if (auto it = m.streams.find(channel); it != m.streams.end())
    {
        Succeed();
        return m.StreamLevel(*it->second);
    }
    if (auto it = m.channels.find(channel); it != m.channels.end())
    {
        Succeed();
        return m.SampleChannelLevel(*it->second);
    }
    Fail(kErrorHandle);
    return kLevelNotPlaying;
}

uint32_t CSoundSystem::ChannelIsActive(uint32_t channel)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return kActiveStopped;
    if (auto it = m.streams.find(channel); it != m.streams.end())
        return it->second->playing && m.started ? kActivePlaying : kActiveStopped;
    if (auto it = m.channels.find(channel); it != m.channels.end())
        return m.ChannelPlaying(*it->second) ? kActivePlaying : kActiveStopped;
    return kActiveStopped;
}
