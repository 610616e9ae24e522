// Sound samples: loading them whole, their playbacks and the choice of the channel a playback takes.
#include "sound/SoundSystem.h"

#include "sound/SoundSystemInternal.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

using namespace SoundSystemInternal;

// Decodes the whole file into 16-bit PCM, uploads it into one OpenAL buffer and registers a
// CSample under a new handle. Playbacks later attach that buffer to channels. The lock is released
// while decoding, so Ready is checked again afterwards, before any OpenAL call, because the state
// may have changed in between.
uint32_t CSoundSystem::SampleLoad(std::span<const uint8_t> data, uint32_t maxPlaybacks, uint32_t flags)
{
    Impl& m = *m_impl;
    {
        std::lock_guard lock(m.mutex);
        if (!m.Ready()) return FailHandle(kErrorInit);
    }
    // maxPlaybacks caps how many channels TakeChannel will create for this sample. A value of zero
    // would leave the sample with no channel to play on.
    if (maxPlaybacks == 0 || maxPlaybacks > kMaxSamplePlaybacks) return FailHandle(kErrorIllegalParam);
    // The whole sample is decoded without the lock: it needs no sound state, and the loading sample's
    // thread must not hold up the main thread's frame or the stream pump while it decodes.
    const bool is3D = (flags & kSample3D) != 0;
    const uint32_t ch = is3D ? 1 : 2; // OpenAL positions mono sources only
    auto decoder = Sound::OpenStreamDecoder(data, ch);
    if (!decoder) return FailHandle(kErrorFormat, UndecodableReason(data, false));
    auto sample = std::make_unique<CSample>();
    sample->channels = ch;
    sample->nativeRate = decoder->SampleRate();
    // Also within what one OpenAL buffer can take (its size is an int): a long high-rate file would
    // otherwise overflow the size handed to OpenAL.
    const uint64_t limit = std::min<uint64_t>(
        static_cast<uint64_t>(decoder->SampleRate()) * kMaxSampleSeconds,
        static_cast<uint64_t>(std::numeric_limits<ALsizei>::max()) / (ch * sizeof(int16_t)));
    // chunk holds kStreamBufferFrames interleaved frames. Read returns a count of frames, so the
    // copy takes n * ch values. For example, 100 stereo frames copy 200 int16_t.
    std::vector<int16_t> chunk(kStreamBufferFrames * ch);
    for (;;)
    {
        const size_t n = decoder->Read(chunk.data(), kStreamBufferFrames);
        if (n == 0) break;
        sample->pcm.insert(sample->pcm.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(n * ch));
        // The limit is checked after each chunk, so an oversized file fails as soon as it passes
        // the limit rather than after it is fully decoded. For stereo, the buffer-size bound alone
        // is INT_MAX / 4, or 536870911 frames.
        if (sample->pcm.size() / ch > limit) return FailHandle(kErrorMemory);
    }
    // frames counts frames per channel, so 1000 stereo values give 500 frames. pcm is kept after
    // the upload because SampleChannelLevel reads the level from it.
    sample->frames = sample->pcm.size() / ch;
    if (sample->frames == 0) return FailHandle(kErrorFormat, "the sound holds no samples");
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return FailHandle(kErrorInit);
    // Clears any stale OpenAL error, so that the check below reports only alGenBuffers and
    // alBufferData.
    alGetError();
    alGenBuffers(1, &sample->buffer);
    alBufferData(sample->buffer, FormatOf(ch), sample->pcm.data(),
                 static_cast<ALsizei>(sample->pcm.size() * sizeof(int16_t)),
                 static_cast<ALsizei>(decoder->SampleRate()));
    // On failure the buffer name is released. The decoded PCM goes away with the unique_ptr when
    // the function returns.
    if (alGetError() != AL_NO_ERROR)
    {
        alDeleteBuffers(1, &sample->buffer);
        return FailHandle(kErrorMemory);
    }
    SoundSampleInfo& info = sample->info;
    info.frequency = decoder->SampleRate();
    info.flags = flags;
    // length is in bytes of decoded 16-bit PCM, not in frames. It is capped at the uint32_t
    // maximum so that a huge buffer does not wrap around.
    info.length = static_cast<uint32_t>(
        std::min<size_t>(sample->pcm.size() * sizeof(int16_t), std::numeric_limits<uint32_t>::max()));
    info.maxPlaybacks = maxPlaybacks;
    // Samples, channels and streams all draw their handles from NewHandle, under the lock.
    const uint32_t handle = m.NewHandle();
    m.samples.emplace(handle, std::move(sample));
    Succeed();
    return handle;
}

// PlaySample touches channels and OpenAL sources that the pump thread also uses, so it must run
// under the lock.
uint32_t CSoundSystem::SamplePlay(uint32_t sample)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->PlaySample(sample, false, nullptr, nullptr, nullptr);
}

// A null position, orientation or velocity leaves that field at the C3DState default.
uint32_t CSoundSystem::SamplePlay3D(uint32_t sample, const SoundVector* position,
                                    const SoundVector* orientation, const SoundVector* velocity)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->PlaySample(sample, true, position, orientation, velocity);
}

bool CSoundSystem::SampleFree(uint32_t sample)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    auto it = m.samples.find(sample);
    if (it == m.samples.end()) return Fail(kErrorHandle);
    // Every channel is stopped and detached before the buffer is deleted, because OpenAL cannot
    // delete a buffer that is still attached to a source.
    m.FreeSampleChannels(*it->second);
    alDeleteBuffers(1, &it->second->buffer);
    m.samples.erase(it);
    return Succeed();
}

bool CSoundSystem::SampleGetInfo(uint32_t sample, SoundSampleInfo& info)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    auto it = m.samples.find(sample);
    // The lookup runs before the Ready check. When the system is not ready, the reported code is
    // still kErrorInit rather than kErrorHandle.
    if (!m.Ready() || it == m.samples.end()) return Fail(m.Ready() ? kErrorHandle : kErrorInit);
    info = it->second->info;
    return Succeed();
}

bool CSoundSystem::SampleSetInfo(uint32_t sample, const SoundSampleInfo& info)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    auto it = m.samples.find(sample);
    if (!m.Ready() || it == m.samples.end()) return Fail(m.Ready() ? kErrorHandle : kErrorInit);
    // The negated comparisons also reject NaN: a NaN minDistance makes "> 0.0f" false, so the call
    // fails.
    if (!(info.minDistance > 0.0f) || !(info.maxDistance >= info.minDistance) ||
        info.mode3D < k3DModeNormal || info.mode3D > k3DModeOff)
        return Fail(kErrorIllegalParam);
    // Only the stored info changes. PlaySample copies info into each voice when it starts, so
    // running playbacks keep their old settings and new values apply from the next play.
    SoundSampleInfo& target = it->second->info;
    // Out-of-range values are clamped rather than rejected. For example, a frequency of 50 becomes
    // 100 and a pan of 150 becomes 100.
    target.frequency = std::clamp<uint32_t>(info.frequency, 100, 100000);
    target.volume = std::min<uint32_t>(info.volume, 100);
    target.pan = std::clamp(info.pan, -100, 100);
    target.mode3D = info.mode3D;
    target.minDistance = info.minDistance;
    target.maxDistance = info.maxDistance;
    target.insideAngle = std::clamp(info.insideAngle, 0, 360);
    target.outsideAngle = std::clamp(info.outsideAngle, 0, 360);
    target.outsideVolume = std::clamp(info.outsideVolume, 0, 100);
    // Flags keep their load-time meaning except for the looping and playback-override choices.
    const uint32_t changeable = kSampleLoop | kSampleOverMask;
    // Example: for a sample loaded with kSample3D | kSampleLoop and given flags of 0, the 3D bit
    // stays set and the loop bit is cleared.
    target.flags = (target.flags & ~changeable) | (info.flags & changeable);
    return Succeed();
}

// ---- samples ----------------------------------------------------------------------------------------------

bool CSoundSystem::Impl::ChannelPlaying(const CSampleChannel& c) const
{
    // The state starts as AL_STOPPED, so a failed query counts as not playing. A paused source
    // counts as busy, so TakeChannel will not reuse it.
    ALint state = AL_STOPPED;
    alGetSourcei(c.voice.source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING || state == AL_PAUSED;
}

float CSoundSystem::Impl::DistanceToListener(const CVoice& v) const
{
    // Non-3D voices, and 3D voices in other modes, score 0, the smallest possible distance. Under
    // the distance override they are therefore taken over last.
    if (!v.is3D || v.state3D.mode != k3DModeNormal) return 0.0f;
    const SoundVector d{v.state3D.position.x - listenerPosition.x, v.state3D.position.y - listenerPosition.y,
                        v.state3D.position.z - listenerPosition.z};
    return Length(d);
}

// Finds the channel a new playback of `sample` uses: a finished one, a new one while the sample has
// playbacks left, or (with an override flag) the busy one that matters least.
uint32_t CSoundSystem::Impl::TakeChannel(CSample& sample, uint32_t sampleHandle)
{
    // First choice: a channel of this sample whose source has stopped. It is reused without
    // creating a new source.
    CSampleChannel* reuse = nullptr;
    uint32_t reuseHandle = 0;
    for (uint32_t h : sample.channelHandles)
    {
        CSampleChannel& c = *channels.at(h);
        if (!ChannelPlaying(c))
        {
            reuse = &c;
            reuseHandle = h;
            break;
        }
    }
    // Second choice: a new source, allowed only while the sample is under maxPlaybacks and all
    // sample channels together are under sampleSourceLimit. OpenContext computes that limit so
    // that sources stay reserved for streams.
    if (!reuse && sample.channelHandles.size() < sample.info.maxPlaybacks)
    {
        if (channels.size() < sampleSourceLimit)
        {
            auto c = std::make_unique<CSampleChannel>();
            // Clears stale errors, so that the check below reports only alGenSources.
            alGetError();
            alGenSources(1, &c->voice.source);
            if (alGetError() == AL_NO_ERROR)
            {
                c->sample = sampleHandle;
                const uint32_t handle = NewHandle();
                channels.emplace(handle, std::move(c));
                sample.channelHandles.push_back(handle);
                return handle;
            }
        }
        // The device's sources are all taken: the playback takes over one that matters least.
        return StealChannel(sample, sampleHandle);
    }
    if (!reuse)
    {
        // Third choice: every allowed playback is busy. Without an override flag the play fails
        // with kErrorNoChannel.
        const uint32_t over = sample.info.flags & kSampleOverMask;
        if (over == 0) return FailHandle(kErrorNoChannel);
        float best = 0.0f;
        for (uint32_t h : sample.channelHandles)
        {
            CSampleChannel& c = *channels.at(h);
            float score = 0.0f; // higher = better to take over
            // Examples of scoring. In volume mode, volume 30 scores 70 and beats volume 80 (score
            // 20). In position mode, startOrder 5 scores -5 and beats 9 (score -9), so the oldest
            // is taken. Otherwise the channel farthest from the listener wins.
            if (over == kSampleOverVolume)
                score = 100.0f - static_cast<float>(c.voice.volume);
            else if (over == kSampleOverPosition)
                score = -static_cast<float>(c.startOrder);
            else
                score = DistanceToListener(c.voice);
            // The !reuse test takes the first channel even when its score is below the initial
            // best of 0, as position scores always are.
            if (!reuse || score > best)
            {
                reuse = &c;
                reuseHandle = h;
                best = score;
            }
        }
    }
    // A taken-over playback gets a new handle, so that its former owner cannot steer the new one.
    StopChannel(*reuse);
    // Extracting and reinserting the node changes the map key without freeing the CSampleChannel
    // or its source. channelHandles is updated to match. A reused finished channel is rekeyed the
    // same way.
    auto node = channels.extract(reuseHandle);
    const uint32_t handle = NewHandle();
    node.key() = handle;
    channels.insert(std::move(node));
    std::replace(sample.channelHandles.begin(), sample.channelHandles.end(), reuseHandle, handle);
    return handle;
}

uint32_t CSoundSystem::Impl::StealChannel(CSample& sample, uint32_t sampleHandle)
{
    // Searches the channels of all samples. A stopped channel beats a playing one. Among channels
    // in the same state, the lower volume wins, then the lower startOrder.
    uint32_t chosen = 0;
    const CSampleChannel* best = nullptr;
    bool bestPlaying = true;
    for (const auto& [handle, channel] : channels)
    {
        const bool playing = ChannelPlaying(*channel);
        const CVoice& v = channel->voice;
        const bool better = !best || (bestPlaying && !playing) ||
                            (playing == bestPlaying &&
                             (v.volume < best->voice.volume ||
                              (v.volume == best->voice.volume && channel->startOrder < best->startOrder)));
        if (better)
        {
            best = channel.get();
            bestPlaying = playing;
            chosen = handle;
        }
    }
    // Reached only when there are no sample channels at all.
    if (!best) return FailHandle(kErrorNoChannel, "no sound source is free");
    auto node = channels.extract(chosen);
    CSampleChannel& c = *node.mapped();
    StopChannel(c);
    // The old buffer is detached before the source moves to a different sample. PlaySample then
    // attaches the new buffer.
    alSourcei(c.voice.source, AL_BUFFER, 0);
    // Removing the handle from the previous owner's list frees one of that sample's playback
    // slots.
    if (auto owner = samples.find(c.sample); owner != samples.end())
        std::erase(owner->second->channelHandles, chosen);
    c.sample = sampleHandle;
    // A new handle, so that the former owner cannot steer the new playback.
    const uint32_t handle = NewHandle();
    node.key() = handle;
    channels.insert(std::move(node));
    sample.channelHandles.push_back(handle);
    return handle;
}

uint32_t CSoundSystem::Impl::PlaySample(uint32_t sampleHandle, bool as3D, const SoundVector* position,
                                        const SoundVector* orientation, const SoundVector* velocity)
{
    // The checks run in this order: initialised, known handle, 3D capability, started.
    if (!Ready()) return FailHandle(kErrorInit);
    auto it = samples.find(sampleHandle);
    if (it == samples.end()) return FailHandle(kErrorHandle);
    CSample& sample = *it->second;
    const bool sample3D = (sample.info.flags & kSample3D) != 0;
    // A 3D sample may be played with SamplePlay, but a 2D sample cannot be played with
    // SamplePlay3D.
    if (as3D && !sample3D) return FailHandle(kErrorNo3D);
    if (!started) return FailHandle(kErrorStart);
    const uint32_t handle = TakeChannel(sample, sampleHandle);
    // A handle of 0 means that no channel could be taken.
    if (handle == 0) return 0;
    CSampleChannel& c = *channels.at(handle);
    CVoice& v = c.voice;
    v.channels = sample.channels;
    v.defaultFrequency = sample.nativeRate;
    v.frequency = sample.info.frequency;
    v.volume = static_cast<int32_t>(sample.info.volume);
    v.pan = sample.info.pan;
    v.is3D = sample3D;
    // Each playback starts from the sample's current info, which is how SampleSetInfo changes
    // reach new playbacks.
    C3DState s;
    s.mode = sample.info.mode3D;
    s.minDistance = sample.info.minDistance;
    s.maxDistance = sample.info.maxDistance;
    s.insideAngle = sample.info.insideAngle;
    s.outsideAngle = sample.info.outsideAngle;
    s.outsideVolume = sample.info.outsideVolume;
    if (position) s.position = *position;
    if (orientation) s.orientation = *orientation;
    if (velocity) s.velocity = *velocity;
    // state3D and pending3D start out equal and dirty3D is cleared, so the playback begins with no
    // queued 3D change.
    v.state3D = v.pending3D = s;
    v.dirty3D = false;
    // The source is stopped first because OpenAL rejects setting AL_BUFFER on a source that is
    // playing.
    alSourceStop(v.source);
    SetupVoice(v, appliedRolloff);
    alSourcei(v.source, AL_BUFFER, static_cast<ALint>(sample.buffer));
    alSourcei(v.source, AL_LOOPING, (sample.info.flags & kSampleLoop) ? AL_TRUE : AL_FALSE);
    alSourcePlay(v.source);
    // playOrder rises with every playback. startOrder is what the position override and
    // StealChannel compare to find the oldest.
    c.startOrder = ++playOrder;
    Succeed();
    return handle;
}

void CSoundSystem::Impl::FreeSampleChannels(CSample& sample)
{
    // Handles no longer in channels are skipped. The list is cleared afterwards, so the sample
    // owns no channels.
    for (uint32_t h : sample.channelHandles)
    {
        auto it = channels.find(h);
        if (it == channels.end()) continue;
        alSourceStop(it->second->voice.source);
        alSourcei(it->second->voice.source, AL_BUFFER, 0);
        // Unlike in StealChannel, the sources are deleted here, which makes room under
        // sampleSourceLimit again.
        alDeleteSources(1, &it->second->voice.source);
        channels.erase(it);
    }
    sample.channelHandles.clear();
}
