#include "sound/SoundSystem.h"

#include "core/Format.h"
#include "core/Log.h"
#include "platform/Affinity.h"
#include "sound/Decoder.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{
// Streams keep a few short buffers queued: enough to ride out a late pump, small enough that memory stays
// bounded and a flush takes effect at once.
constexpr size_t kStreamBufferFrames = 4096;
constexpr int kStreamBuffers = 4;
// Decoded history kept for the level: everything queued plus a margin for the window before the position.
constexpr size_t kRingFrames = kStreamBufferFrames * (kStreamBuffers + 1);
constexpr double kLevelWindowSeconds = 0.02;
// Offline mixing runs in slices no longer than a stream buffer so that streams are refilled in between.
constexpr size_t kRenderSliceFrames = 1024;
// Samples are decoded whole; this keeps a mistaken multi-hour file from exhausting memory.
constexpr uint64_t kMaxSampleSeconds = 1800;
constexpr float kSpeedOfSound = 343.3f;
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

thread_local int32_t t_lastError = CSoundSystem::kErrorOk;

bool Fail(int32_t code)
{
    t_lastError = code;
    return false;
}
uint32_t FailHandle(int32_t code)
{
    t_lastError = code;
    return 0;
}
bool Succeed()
{
    t_lastError = CSoundSystem::kErrorOk;
    return true;
}

// Engine space is left-handed (z into the screen); OpenAL's is right-handed (z out of the screen).
void ToAl(const SoundVector& v, ALfloat out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = -v.z;
}

float Length(const SoundVector& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

std::vector<std::string> PlaybackDevices()
{
    const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
    const ALCchar* list = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    std::vector<std::string> names;
    for (const ALCchar* p = list; p && *p; p += std::strlen(p) + 1)
        names.emplace_back(p);
    return names;
}

// Why no output device could be opened, in words for the log.
std::string DescribeOutputDevices(int device)
{
    const std::vector<std::string> names = PlaybackDevices();
    if (names.empty()) return "the system offers no audio playback device";
    if (device >= static_cast<int>(names.size()))
        return Format("there is no playback device %d (%zu available)", device, names.size());
    const std::string& name = device >= 0 ? names[static_cast<size_t>(device)] : names.front();
    return Format("\"%s\" refused to open", name.c_str());
}

uint32_t LevelOfPeak(int32_t peak)
{
    const uint32_t level = static_cast<uint32_t>((static_cast<int64_t>(peak) * 128 + 16384) / 32768);
    return std::min<uint32_t>(level, CSoundSystem::kLevelFullScale);
}

struct C3DState
{
    int32_t mode = CSoundSystem::k3DModeNormal;
    SoundVector position;
    SoundVector orientation;
    SoundVector velocity;
    float minDistance = 1.0f;
    float maxDistance = 1.0e9f;
    int32_t insideAngle = 360;
    int32_t outsideAngle = 360;
    int32_t outsideVolume = 100;
};

// What every playing thing has: an OpenAL source and its mixing attributes.
struct CVoice
{
    ALuint source = 0;
    uint32_t channels = 2;
    uint32_t defaultFrequency = 44100;
    uint32_t frequency = 44100;
    int32_t volume = 100;
    int32_t pan = 0;
    bool is3D = false;
    C3DState state3D;   // committed by Apply3D
    C3DState pending3D; // set by the 3D setters
    bool dirty3D = false;
};

enum class StreamKind
{
    Stream,
    Music
};

struct CStream
{
    StreamKind kind = StreamKind::Stream;
    CVoice voice;
    std::unique_ptr<Sound::CDecoder> decoder;
    bool loop = false;
    bool playing = false; // asked to play and not yet at its end
    bool eof = false;     // the decoder has delivered everything
    std::vector<ALuint> freeBuffers;
    std::vector<ALuint> allBuffers;
    std::deque<size_t> queuedFrames;
    uint64_t decodedTotal = 0; // frames decoded since the last restart
    uint64_t playedBase = 0;   // frames in buffers already played and taken back
    std::vector<int16_t> ring; // the last kRingFrames decoded frames, indexed by absolute frame
};

struct CSampleChannel;

struct CSample
{
    ALuint buffer = 0;
    std::vector<int16_t> pcm;
    uint32_t channels = 2;
    size_t frames = 0;
    uint32_t nativeRate = 44100; // rate of the decoded PCM; info.frequency plays relative to it
    SoundSampleInfo info;
    std::vector<uint32_t> channelHandles;
};

struct CSampleChannel
{
    uint32_t sample = 0;
    CVoice voice;
    uint64_t startOrder = 0;
};

void ApplyMix(const CVoice& v)
{
    alSourcef(v.source, AL_GAIN, static_cast<float>(v.volume) / 100.0f);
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

void Apply3DState(const CVoice& v, float rolloff)
{
    const C3DState& s = v.state3D;
    ALfloat p[3], d[3], vel[3];
    ToAl(s.position, p);
    ToAl(s.orientation, d);
    ToAl(s.velocity, vel);
    if (s.mode == CSoundSystem::k3DModeOff)
    {
        const ALfloat zero[3] = {0, 0, 0};
        alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcefv(v.source, AL_POSITION, zero);
        alSourcefv(v.source, AL_VELOCITY, zero);
        alSourcef(v.source, AL_ROLLOFF_FACTOR, 0.0f);
    }
    else
    {
        alSourcei(v.source, AL_SOURCE_RELATIVE, s.mode == CSoundSystem::k3DModeRelative ? AL_TRUE : AL_FALSE);
        alSourcefv(v.source, AL_POSITION, p);
        alSourcefv(v.source, AL_VELOCITY, vel);
        alSourcef(v.source, AL_ROLLOFF_FACTOR, rolloff);
    }
    alSourcef(v.source, AL_REFERENCE_DISTANCE, s.minDistance);
    alSourcef(v.source, AL_MAX_DISTANCE, s.maxDistance);
    alSourcefv(v.source, AL_DIRECTION, d);
    alSourcef(v.source, AL_CONE_INNER_ANGLE, static_cast<float>(s.insideAngle));
    alSourcef(v.source, AL_CONE_OUTER_ANGLE, static_cast<float>(s.outsideAngle));
    alSourcef(v.source, AL_CONE_OUTER_GAIN, static_cast<float>(s.outsideVolume) / 100.0f);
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

ALenum FormatOf(uint32_t channels)
{
    return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}
} // namespace

struct CSoundSystem::Impl
{
    std::mutex mutex;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool offline = false;
    bool started = false;
    uint32_t frequency = 44100;

    uint32_t nextHandle = 1;
    uint64_t playOrder = 0;
    std::unordered_map<uint32_t, std::unique_ptr<CStream>> streams;
    std::unordered_map<uint32_t, std::unique_ptr<CSample>> samples;
    std::unordered_map<uint32_t, std::unique_ptr<CSampleChannel>> channels;

    // Listener and factors, pending until Apply3D.
    SoundVector listenerPosition, listenerVelocity;
    SoundVector listenerFront{0, 0, 1}, listenerTop{0, 1, 0};
    bool listenerDirty = false;
    float distanceFactor = 1.0f, rolloffFactor = 1.0f, dopplerFactor = 1.0f;
    float appliedRolloff = 1.0f; // what the sources use; new ones too, until the next Apply3D
    bool factorsDirty = false;

    std::vector<int16_t> scratch;
    std::vector<float> mixBuffer;

    std::thread pumpThread;
    std::condition_variable pumpWake;
    bool pumpQuit = false;

    ~Impl() { Shutdown(); }

    uint32_t NewHandle()
    {
        uint32_t h = nextHandle++;
        if (nextHandle == 0) nextHandle = 1;
        return h;
    }

    bool Ready() const { return context != nullptr; }

    CVoice* FindVoice(uint32_t handle)
    {
        if (auto it = streams.find(handle); it != streams.end()) return &it->second->voice;
        if (auto it = channels.find(handle); it != channels.end()) return &it->second->voice;
        return nullptr;
    }

    bool OpenContext(ALCdevice* dev, const ALCint* attributes)
    {
        ALCcontext* ctx = alcCreateContext(dev, attributes);
        if (!ctx || alcMakeContextCurrent(ctx) != ALC_TRUE)
        {
            if (ctx) alcDestroyContext(ctx);
            return false;
        }
        device = dev;
        context = ctx;
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        alSpeedOfSound(kSpeedOfSound);
        alDopplerFactor(1.0f);
        const ALfloat orientation[6] = {0, 0, -1, 0, 1, 0};
        alListenerfv(AL_ORIENTATION, orientation);
        alGetError();
        return true;
    }

    void StartPump()
    {
        pumpQuit = false;
        pumpThread = std::thread(
            [this]
            {
                Platform::AllowAllProcessors();
                std::unique_lock lock(mutex);
                while (!pumpQuit)
                {
                    PumpAll();
                    pumpWake.wait_for(lock, kPumpInterval);
                }
            });
    }

    void Shutdown()
    {
        {
            std::lock_guard lock(mutex);
            pumpQuit = true;
        }
        pumpWake.notify_all();
        if (pumpThread.joinable()) pumpThread.join();
        std::lock_guard lock(mutex);
        if (!context) return;
        for (auto& [handle, stream] : streams)
            DestroyStream(*stream);
        streams.clear();
        for (auto& [handle, channel] : channels)
        {
            alSourceStop(channel->voice.source);
            alDeleteSources(1, &channel->voice.source);
        }
        channels.clear();
        for (auto& [handle, sample] : samples)
            alDeleteBuffers(1, &sample->buffer);
        samples.clear();
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        context = nullptr;
        device = nullptr;
        started = false;
    }

    // ---- streams ------------------------------------------------------------------------------------------
    void DestroyStream(CStream& s)
    {
        alSourceStop(s.voice.source);
        alSourcei(s.voice.source, AL_BUFFER, 0);
        alDeleteSources(1, &s.voice.source);
        alDeleteBuffers(static_cast<ALsizei>(s.allBuffers.size()), s.allBuffers.data());
    }

    // A looping stream fills the whole chunk, passing its end as often as needed: a loop shorter than a
    // buffer would otherwise leave the queue nearly empty and the sound would break up between refills.
    size_t DecodeChunk(CStream& s, int16_t* out, size_t frames)
    {
        size_t n = s.decoder->Read(out, frames);
        if (!s.loop || s.kind != StreamKind::Stream) return n;
        while (n < frames)
        {
            const size_t more = s.decoder->Read(out + n * s.voice.channels, frames - n);
            if (more > 0)
            {
                n += more;
                continue;
            }
            // At the end: go back to the start, unless a whole pass yields nothing (nothing left to loop).
            if (!s.decoder->Rewind()) break;
            const size_t first = s.decoder->Read(out + n * s.voice.channels, frames - n);
            if (first == 0) break;
            n += first;
        }
        return n;
    }

    void AppendToRing(CStream& s, const int16_t* pcm, size_t frames)
    {
        const uint32_t ch = s.voice.channels;
        for (size_t f = 0; f < frames; ++f)
        {
            const size_t slot = static_cast<size_t>((s.decodedTotal + f) % kRingFrames);
            std::memcpy(&s.ring[slot * ch], pcm + f * ch, ch * sizeof(int16_t));
        }
        s.decodedTotal += frames;
    }

    void PumpStream(CStream& s)
    {
        if (!s.playing) return;
        const ALuint src = s.voice.source;
        ALint processed = 0;
        alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0 && !s.queuedFrames.empty())
        {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(src, 1, &buffer);
            s.playedBase += s.queuedFrames.front();
            s.queuedFrames.pop_front();
            s.freeBuffers.push_back(buffer);
        }
        const uint32_t ch = s.voice.channels;
        scratch.resize(kStreamBufferFrames * ch);
        while (!s.freeBuffers.empty() && !s.eof)
        {
            const size_t n = DecodeChunk(s, scratch.data(), kStreamBufferFrames);
            if (n == 0)
            {
                s.eof = true;
                break;
            }
            AppendToRing(s, scratch.data(), n);
            const ALuint buffer = s.freeBuffers.back();
            s.freeBuffers.pop_back();
            alBufferData(buffer, FormatOf(ch), scratch.data(), static_cast<ALsizei>(n * ch * sizeof(int16_t)),
                         static_cast<ALsizei>(s.decoder->SampleRate()));
            alSourceQueueBuffers(src, 1, &buffer);
            s.queuedFrames.push_back(n);
        }
        ALint state = AL_STOPPED;
        alGetSourcei(src, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING)
        {
            if (!s.queuedFrames.empty())
                alSourcePlay(src); // first start, or a restart after the mixer ran dry
            else if (s.eof)
                s.playing = false; // everything has been heard
        }
    }

    void PumpAll()
    {
        if (!context || !started) return;
        for (auto& [handle, stream] : streams)
            PumpStream(*stream);
    }

    void ResetStream(CStream& s)
    {
        const ALuint src = s.voice.source;
        alSourceStop(src);
        alSourcei(src, AL_BUFFER, 0); // takes back every queued buffer
        s.freeBuffers = s.allBuffers;
        s.queuedFrames.clear();
        s.decodedTotal = 0;
        s.playedBase = 0;
        s.eof = false;
        std::fill(s.ring.begin(), s.ring.end(), int16_t{0});
    }

    // Locks by itself: the decoder is opened (headers parsed, a module loaded, the first frames decoded)
    // without the lock, so that the stream pump and the other thread's calls go on meanwhile.
    uint32_t CreateStream(std::span<const uint8_t> data, StreamKind kind, uint32_t flags)
    {
        uint32_t rate = 0;
        {
            std::lock_guard lock(mutex);
            if (!Ready()) return FailHandle(kErrorInit);
            rate = frequency;
        }
        const bool want3D = kind == StreamKind::Stream ? (flags & kSample3D) != 0 : (flags & kMusic3D) != 0;
        const uint32_t ch = want3D ? 1 : 2;
        auto s = std::make_unique<CStream>();
        s->kind = kind;
        if (kind == StreamKind::Stream)
        {
            s->decoder = Sound::OpenStreamDecoder(data, ch);
            s->loop = (flags & kSampleLoop) != 0;
        }
        else
        {
            s->loop = (flags & kMusicLoop) != 0;
            s->decoder = Sound::OpenModuleDecoder(data, ch, rate, s->loop);
        }
        if (!s->decoder) return FailHandle(kErrorFormat);
        std::lock_guard lock(mutex);
        if (!Ready()) return FailHandle(kErrorInit);
        alGetError();
        alGenSources(1, &s->voice.source);
        if (alGetError() != AL_NO_ERROR) return FailHandle(kErrorNoChannel);
        s->allBuffers.resize(kStreamBuffers);
        alGenBuffers(kStreamBuffers, s->allBuffers.data());
        if (alGetError() != AL_NO_ERROR)
        {
            alDeleteSources(1, &s->voice.source);
            return FailHandle(kErrorMemory);
        }
        s->freeBuffers = s->allBuffers;
        s->voice.channels = ch;
        s->voice.defaultFrequency = s->voice.frequency = s->decoder->SampleRate();
        s->voice.is3D = want3D;
        SetupVoice(s->voice, appliedRolloff);
        s->ring.assign(kRingFrames * ch, 0);
        const uint32_t handle = NewHandle();
        streams.emplace(handle, std::move(s));
        Succeed();
        return handle;
    }

    bool PlayStream(uint32_t handle, StreamKind kind, bool flush, bool loop)
    {
        if (!Ready()) return Fail(kErrorInit);
        auto it = streams.find(handle);
        if (it == streams.end() || it->second->kind != kind) return Fail(kErrorHandle);
        if (!started) return Fail(kErrorStart);
        CStream& s = *it->second;
        if (loop) s.loop = true;
        const bool finished = !s.playing && s.eof && s.queuedFrames.empty();
        if (flush || finished)
        {
            ResetStream(s);
            if (!s.decoder->Rewind()) return Fail(kErrorFormat);
        }
        s.playing = true;
        PumpStream(s);
        if (!s.queuedFrames.empty())
        {
            ALint state = AL_STOPPED;
            alGetSourcei(s.voice.source, AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING) alSourcePlay(s.voice.source);
        }
        return Succeed();
    }

    bool FreeStream(uint32_t handle, StreamKind kind)
    {
        if (!Ready()) return Fail(kErrorInit);
        auto it = streams.find(handle);
        if (it == streams.end() || it->second->kind != kind) return Fail(kErrorHandle);
        DestroyStream(*it->second);
        streams.erase(it);
        return Succeed();
    }

    // ---- samples ------------------------------------------------------------------------------------------
    void StopChannel(CSampleChannel& c) { alSourceStop(c.voice.source); }

    bool ChannelPlaying(const CSampleChannel& c) const
    {
        ALint state = AL_STOPPED;
        alGetSourcei(c.voice.source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING || state == AL_PAUSED;
    }

    float DistanceToListener(const CVoice& v) const
    {
        if (!v.is3D || v.state3D.mode != k3DModeNormal) return 0.0f;
        const SoundVector d{v.state3D.position.x - listenerPosition.x,
                            v.state3D.position.y - listenerPosition.y,
                            v.state3D.position.z - listenerPosition.z};
        return Length(d);
    }

    // Finds the channel a new playback of `sample` uses: a finished one, a new one while the sample has
    // playbacks left, or (with an override flag) the busy one that matters least.
    uint32_t TakeChannel(CSample& sample, uint32_t sampleHandle)
    {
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
        if (!reuse && sample.channelHandles.size() < sample.info.maxPlaybacks)
        {
            auto c = std::make_unique<CSampleChannel>();
            alGetError();
            alGenSources(1, &c->voice.source);
            if (alGetError() != AL_NO_ERROR) return FailHandle(kErrorNoChannel);
            c->sample = sampleHandle;
            const uint32_t handle = NewHandle();
            channels.emplace(handle, std::move(c));
            sample.channelHandles.push_back(handle);
            return handle;
        }
        if (!reuse)
        {
            const uint32_t over = sample.info.flags & kSampleOverMask;
            if (over == 0) return FailHandle(kErrorNoChannel);
            float best = 0.0f;
            for (uint32_t h : sample.channelHandles)
            {
                CSampleChannel& c = *channels.at(h);
                float score = 0.0f; // higher = better to take over
                if (over == kSampleOverVolume)
                    score = 100.0f - static_cast<float>(c.voice.volume);
                else if (over == kSampleOverPosition)
                    score = -static_cast<float>(c.startOrder);
                else
                    score = DistanceToListener(c.voice);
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
        auto node = channels.extract(reuseHandle);
        const uint32_t handle = NewHandle();
        node.key() = handle;
        channels.insert(std::move(node));
        std::replace(sample.channelHandles.begin(), sample.channelHandles.end(), reuseHandle, handle);
        return handle;
    }

    uint32_t PlaySample(uint32_t sampleHandle, bool as3D, const SoundVector* position,
                        const SoundVector* orientation, const SoundVector* velocity)
    {
        if (!Ready()) return FailHandle(kErrorInit);
        auto it = samples.find(sampleHandle);
        if (it == samples.end()) return FailHandle(kErrorHandle);
        CSample& sample = *it->second;
        const bool sample3D = (sample.info.flags & kSample3D) != 0;
        if (as3D && !sample3D) return FailHandle(kErrorNo3D);
        if (!started) return FailHandle(kErrorStart);
        const uint32_t handle = TakeChannel(sample, sampleHandle);
        if (handle == 0) return 0;
        CSampleChannel& c = *channels.at(handle);
        CVoice& v = c.voice;
        v.channels = sample.channels;
        v.defaultFrequency = sample.nativeRate;
        v.frequency = sample.info.frequency;
        v.volume = static_cast<int32_t>(sample.info.volume);
        v.pan = sample.info.pan;
        v.is3D = sample3D;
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
        v.state3D = v.pending3D = s;
        v.dirty3D = false;
        alSourceStop(v.source);
        SetupVoice(v, appliedRolloff);
        alSourcei(v.source, AL_BUFFER, static_cast<ALint>(sample.buffer));
        alSourcei(v.source, AL_LOOPING, (sample.info.flags & kSampleLoop) ? AL_TRUE : AL_FALSE);
        alSourcePlay(v.source);
        c.startOrder = ++playOrder;
        Succeed();
        return handle;
    }

    void FreeSampleChannels(CSample& sample)
    {
        for (uint32_t h : sample.channelHandles)
        {
            auto it = channels.find(h);
            if (it == channels.end()) continue;
            alSourceStop(it->second->voice.source);
            alSourcei(it->second->voice.source, AL_BUFFER, 0);
            alDeleteSources(1, &it->second->voice.source);
            channels.erase(it);
        }
        sample.channelHandles.clear();
    }

    // ---- levels -------------------------------------------------------------------------------------------
    uint32_t StreamLevel(CStream& s)
    {
        if (!s.playing || !started) return kLevelNotPlaying;
        ALint offset = 0;
        alGetSourcei(s.voice.source, AL_SAMPLE_OFFSET, &offset);
        const uint64_t position = s.playedBase + static_cast<uint64_t>(std::max(0, offset));
        const uint64_t half = static_cast<uint64_t>(s.decoder->SampleRate() * kLevelWindowSeconds / 2.0);
        const uint64_t oldest = s.decodedTotal > kRingFrames ? s.decodedTotal - kRingFrames : 0;
        const uint64_t first = std::max(oldest, position > half ? position - half : 0);
        const uint64_t last = std::min(s.decodedTotal, position + half);
        const uint32_t ch = s.voice.channels;
        int32_t peak[2] = {0, 0};
        for (uint64_t f = first; f < last; ++f)
        {
            const int16_t* frame = &s.ring[static_cast<size_t>(f % kRingFrames) * ch];
            for (uint32_t c = 0; c < ch; ++c)
                peak[c] = std::max(peak[c], std::abs(static_cast<int32_t>(frame[c])));
        }
        if (ch == 1) peak[1] = peak[0];
        return LevelOfPeak(peak[0]) | (LevelOfPeak(peak[1]) << 16);
    }

    uint32_t SampleChannelLevel(CSampleChannel& c)
    {
        if (!started || !ChannelPlaying(c)) return kLevelNotPlaying;
        const CSample& sample = *samples.at(c.sample);
        if (sample.frames == 0) return 0;
        ALint offset = 0;
        alGetSourcei(c.voice.source, AL_SAMPLE_OFFSET, &offset);
        const bool loop = (sample.info.flags & kSampleLoop) != 0;
        const int64_t frames = static_cast<int64_t>(sample.frames);
        const int64_t half = static_cast<int64_t>(sample.nativeRate * kLevelWindowSeconds / 2.0);
        const uint32_t ch = sample.channels;
        int32_t peak[2] = {0, 0};
        for (int64_t f = offset - half; f < offset + half; ++f)
        {
            int64_t index = f;
            if (loop)
                index = ((f % frames) + frames) % frames;
            else if (f < 0 || f >= frames)
                continue;
            const int16_t* frame = &sample.pcm[static_cast<size_t>(index) * ch];
            for (uint32_t k = 0; k < ch; ++k)
                peak[k] = std::max(peak[k], std::abs(static_cast<int32_t>(frame[k])));
        }
        if (ch == 1) peak[1] = peak[0];
        return LevelOfPeak(peak[0]) | (LevelOfPeak(peak[1]) << 16);
    }
};

// ==========================================================================================================

CSoundSystem::CSoundSystem() : m_impl(std::make_unique<Impl>()) {}
CSoundSystem::~CSoundSystem() = default;

void CSoundSystem::StartUp(int device)
{
    if (Init(device, 44100, kDeviceA3D))
        Log("Using A3D Sound");
    else if (Init(device, 44100, kDevice3D))
        Log("Using 3D Sound");
    else if (!Init(device, 44100, 0))
    {
        // The error itself is the player's fixed text; the log says what was missing, so that a machine
        // without sound output is not mistaken for a broken show.
        Log("No sound output device could be opened: %s", DescribeOutputDevices(device).c_str());
        TextError("Can't initialize digital sound system");
    }
    Start();
}

bool CSoundSystem::Init(int device, uint32_t frequency, uint32_t flags)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (m.Ready()) return Fail(kErrorAlready);
    if (frequency < 8000 || frequency > 192000) return Fail(kErrorIllegalParam);
    std::string name;
    if (device >= 0)
    {
        const std::vector<std::string> names = PlaybackDevices();
        if (static_cast<size_t>(device) >= names.size()) return Fail(kErrorDriver);
        name = names[static_cast<size_t>(device)];
    }
    // OpenAL starts its mixing thread here; it must not inherit the main thread's single processor.
    Platform::CWideAffinityScope wide;
    ALCdevice* dev = alcOpenDevice(name.empty() ? nullptr : name.c_str());
    if (!dev) return Fail(kErrorDriver);
    const ALCint attributes[] = {ALC_FREQUENCY, static_cast<ALCint>(frequency), 0};
    if (!m.OpenContext(dev, attributes))
    {
        alcCloseDevice(dev);
        return Fail(kErrorDriver);
    }
    if (flags & kDeviceA3D)
    {
        // Spatial output is only claimed when the device really renders it (HRTF chosen for headphones
        // or by the user's OpenAL configuration).
        ALCint hrtf = ALC_FALSE;
        if (alcIsExtensionPresent(dev, "ALC_SOFT_HRTF") == ALC_TRUE)
            alcGetIntegerv(dev, ALC_HRTF_SOFT, 1, &hrtf);
        if (hrtf != ALC_TRUE)
        {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(m.context);
            alcCloseDevice(dev);
            m.context = nullptr;
            m.device = nullptr;
            return Fail(kErrorNo3D);
        }
    }
    ALCint rate = static_cast<ALCint>(frequency);
    alcGetIntegerv(dev, ALC_FREQUENCY, 1, &rate);
    m.frequency = rate > 0 ? static_cast<uint32_t>(rate) : frequency;
    m.offline = false;
    m.StartPump();
    return Succeed();
}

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

uint32_t CSoundSystem::OutputFrequency() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->frequency;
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

bool CSoundSystem::Start()
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    if (!m.offline && alcIsExtensionPresent(m.device, "ALC_SOFT_pause_device") == ALC_TRUE)
        alcDeviceResumeSOFT(m.device);
    m.started = true;
    return Succeed();
}

bool CSoundSystem::Stop()
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    for (auto& [handle, stream] : m.streams)
    {
        alSourcePause(stream->voice.source);
        stream->playing = false;
    }
    for (auto& [handle, channel] : m.channels)
        alSourceStop(channel->voice.source);
    if (!m.offline && alcIsExtensionPresent(m.device, "ALC_SOFT_pause_device") == ALC_TRUE)
        alcDevicePauseSOFT(m.device);
    m.started = false;
    return Succeed();
}

uint32_t CSoundSystem::StreamCreate(std::span<const uint8_t> data, uint32_t flags)
{
    return m_impl->CreateStream(data, StreamKind::Stream, flags);
}

bool CSoundSystem::StreamPlay(uint32_t stream, bool flush, uint32_t flags)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->PlayStream(stream, StreamKind::Stream, flush, (flags & kSampleLoop) != 0);
}

bool CSoundSystem::StreamFree(uint32_t stream)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->FreeStream(stream, StreamKind::Stream);
}

uint32_t CSoundSystem::MusicLoad(std::span<const uint8_t> data, uint32_t flags)
{
    return m_impl->CreateStream(data, StreamKind::Music, flags);
}

bool CSoundSystem::MusicPlay(uint32_t music)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->PlayStream(music, StreamKind::Music, false, false);
}

bool CSoundSystem::MusicFree(uint32_t music)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->FreeStream(music, StreamKind::Music);
}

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

uint32_t CSoundSystem::SampleLoad(std::span<const uint8_t> data, uint32_t maxPlaybacks, uint32_t flags)
{
    Impl& m = *m_impl;
    {
        std::lock_guard lock(m.mutex);
        if (!m.Ready()) return FailHandle(kErrorInit);
    }
    if (maxPlaybacks == 0 || maxPlaybacks > 256) return FailHandle(kErrorIllegalParam);
    // The whole sample is decoded without the lock: it needs no sound state, and the loading sample's
    // thread must not hold up the main thread's frame or the stream pump while it decodes.
    const bool is3D = (flags & kSample3D) != 0;
    const uint32_t ch = is3D ? 1 : 2; // OpenAL positions mono sources only
    auto decoder = Sound::OpenStreamDecoder(data, ch);
    if (!decoder) return FailHandle(kErrorFormat);
    auto sample = std::make_unique<CSample>();
    sample->channels = ch;
    sample->nativeRate = decoder->SampleRate();
    // Also within what one OpenAL buffer can take (its size is an int): a long high-rate file would
    // otherwise overflow the size handed to OpenAL.
    const uint64_t limit = std::min<uint64_t>(
        static_cast<uint64_t>(decoder->SampleRate()) * kMaxSampleSeconds,
        static_cast<uint64_t>(std::numeric_limits<ALsizei>::max()) / (ch * sizeof(int16_t)));
    std::vector<int16_t> chunk(kStreamBufferFrames * ch);
    for (;;)
    {
        const size_t n = decoder->Read(chunk.data(), kStreamBufferFrames);
        if (n == 0) break;
        sample->pcm.insert(sample->pcm.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(n * ch));
        if (sample->pcm.size() / ch > limit) return FailHandle(kErrorMemory);
    }
    sample->frames = sample->pcm.size() / ch;
    if (sample->frames == 0) return FailHandle(kErrorFormat);
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return FailHandle(kErrorInit);
    alGetError();
    alGenBuffers(1, &sample->buffer);
    alBufferData(sample->buffer, FormatOf(ch), sample->pcm.data(),
                 static_cast<ALsizei>(sample->pcm.size() * sizeof(int16_t)),
                 static_cast<ALsizei>(decoder->SampleRate()));
    if (alGetError() != AL_NO_ERROR)
    {
        alDeleteBuffers(1, &sample->buffer);
        return FailHandle(kErrorMemory);
    }
    SoundSampleInfo& info = sample->info;
    info.frequency = decoder->SampleRate();
    info.flags = flags;
    info.length = static_cast<uint32_t>(
        std::min<size_t>(sample->pcm.size() * sizeof(int16_t), std::numeric_limits<uint32_t>::max()));
    info.maxPlaybacks = maxPlaybacks;
    const uint32_t handle = m.NewHandle();
    m.samples.emplace(handle, std::move(sample));
    Succeed();
    return handle;
}

uint32_t CSoundSystem::SamplePlay(uint32_t sample)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->PlaySample(sample, false, nullptr, nullptr, nullptr);
}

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
    if (!(info.minDistance > 0.0f) || !(info.maxDistance >= info.minDistance) ||
        info.mode3D < k3DModeNormal || info.mode3D > k3DModeOff)
        return Fail(kErrorIllegalParam);
    SoundSampleInfo& target = it->second->info;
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
    target.flags = (target.flags & ~changeable) | (info.flags & changeable);
    return Succeed();
}

bool CSoundSystem::ChannelSet3DAttributes(uint32_t channel, int32_t mode, float minDistance,
                                          float maxDistance, int32_t insideAngle, int32_t outsideAngle,
                                          int32_t outsideVolume)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    CVoice* v = m.FindVoice(channel);
    if (!v) return Fail(kErrorHandle);
    if (!v->is3D) return Fail(kErrorNo3D);
    C3DState& s = v->pending3D;
    if (mode >= k3DModeNormal && mode <= k3DModeOff) s.mode = mode;
    if (minDistance > 0.0f) s.minDistance = minDistance;
    if (maxDistance > 0.0f) s.maxDistance = maxDistance;
    s.maxDistance = std::max(s.maxDistance, s.minDistance);
    if (insideAngle >= 0) s.insideAngle = std::min(insideAngle, 360);
    if (outsideAngle >= 0) s.outsideAngle = std::min(outsideAngle, 360);
    if (outsideVolume >= 0) s.outsideVolume = std::min(outsideVolume, 100);
    v->dirty3D = true;
    return Succeed();
}

bool CSoundSystem::ChannelSet3DPosition(uint32_t channel, const SoundVector* position,
                                        const SoundVector* orientation, const SoundVector* velocity)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    CVoice* v = m.FindVoice(channel);
    if (!v) return Fail(kErrorHandle);
    if (!v->is3D) return Fail(kErrorNo3D);
    if (position) v->pending3D.position = *position;
    if (orientation) v->pending3D.orientation = *orientation;
    if (velocity) v->pending3D.velocity = *velocity;
    v->dirty3D = true;
    return Succeed();
}

bool CSoundSystem::Set3DPosition(const SoundVector* position, const SoundVector* velocity,
                                 const SoundVector* front, const SoundVector* top)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    if (position) m.listenerPosition = *position;
    if (velocity) m.listenerVelocity = *velocity;
    if (front) m.listenerFront = *front;
    if (top) m.listenerTop = *top;
    m.listenerDirty = true;
    return Succeed();
}

bool CSoundSystem::Set3DFactors(float distance, float rolloff, float doppler)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    if (distance > 0.0f) m.distanceFactor = distance;
    if (rolloff >= 0.0f) m.rolloffFactor = std::min(rolloff, 10.0f);
    if (doppler >= 0.0f) m.dopplerFactor = std::min(doppler, 10.0f);
    m.factorsDirty = true;
    return Succeed();
}

void CSoundSystem::Apply3D()
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready())
    {
        Fail(kErrorInit);
        return;
    }
    // Everything of this frame reaches the mixer in one update.
    alDeferUpdatesSOFT();
    const bool rolloffChanged = m.factorsDirty && m.rolloffFactor != m.appliedRolloff;
    if (m.factorsDirty)
    {
        alSpeedOfSound(kSpeedOfSound / m.distanceFactor);
        alDopplerFactor(m.dopplerFactor);
        m.appliedRolloff = m.rolloffFactor;
        m.factorsDirty = false;
    }
    if (m.listenerDirty)
    {
        ALfloat p[3], v[3];
        ToAl(m.listenerPosition, p);
        ToAl(m.listenerVelocity, v);
        alListenerfv(AL_POSITION, p);
        alListenerfv(AL_VELOCITY, v);
        // OpenAL wants a unit front and an up vector at right angles to it.
        SoundVector f = m.listenerFront, u = m.listenerTop;
        const float fl = Length(f);
        if (fl > 1e-6f)
        {
            f = {f.x / fl, f.y / fl, f.z / fl};
            const float d = u.x * f.x + u.y * f.y + u.z * f.z;
            u = {u.x - d * f.x, u.y - d * f.y, u.z - d * f.z};
            float ul = Length(u);
            if (ul <= 1e-6f)
            {
                u = std::fabs(f.y) < 0.9f ? SoundVector{0, 1, 0} : SoundVector{0, 0, 1};
                const float d2 = u.x * f.x + u.y * f.y + u.z * f.z;
                u = {u.x - d2 * f.x, u.y - d2 * f.y, u.z - d2 * f.z};
                ul = Length(u);
            }
            u = {u.x / ul, u.y / ul, u.z / ul};
            ALfloat fa[3], ua[3];
            ToAl(f, fa);
            ToAl(u, ua);
            const ALfloat orientation[6] = {fa[0], fa[1], fa[2], ua[0], ua[1], ua[2]};
            alListenerfv(AL_ORIENTATION, orientation);
        }
        m.listenerDirty = false;
    }
    auto commit = [&](CVoice& v)
    {
        if (!v.is3D || (!v.dirty3D && !rolloffChanged)) return;
        v.state3D = v.pending3D;
        v.dirty3D = false;
        Apply3DState(v, m.appliedRolloff);
    };
    for (auto& [handle, stream] : m.streams)
        commit(stream->voice);
    for (auto& [handle, channel] : m.channels)
        commit(channel->voice);
    alProcessUpdatesSOFT();
    Succeed();
}

int32_t CSoundSystem::ErrorGetCode()
{
    return t_lastError;
}

float CSoundSystem::GetMusicLevel(float& left, float& right)
{
    const uint32_t handle = MusicHandle.load();
    uint32_t level = handle != 0 ? ChannelGetLevel(handle) : kLevelNotPlaying;
    if (level == kLevelNotPlaying) level = 0;
    const uint32_t l = level & 0xFFFF;
    const uint32_t r = level >> 16;
    left = static_cast<float>(l);
    right = static_cast<float>(r);
    return static_cast<float>((l + r) / 2);
}

float CSoundSystem::GetMusicLevel()
{
    float left = 0.0f, right = 0.0f;
    return GetMusicLevel(left, right);
}

uint32_t CSoundSystem::RequireHandle(uint32_t handle)
{
    if (handle == 0) FatalError("Unknown SoundSystem error.");
    return handle;
}
