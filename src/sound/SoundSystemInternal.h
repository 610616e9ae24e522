#pragma once
// The sound system's inner state and the helper types and functions its source files share (OpenAL).
#include "sound/Decoder.h"
#include "sound/SoundSystem.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace SoundSystemInternal
{
// Streams keep a few short buffers queued: enough to ride out a late pump, small enough that memory stays
// bounded and a flush takes effect at once.
inline constexpr size_t kStreamBufferFrames = 4096;
inline constexpr int kStreamBuffers = 4;
// Decoded history kept for the level: everything queued plus a margin for the window before the position.
inline constexpr size_t kRingFrames = kStreamBufferFrames * (kStreamBuffers + 1);
inline constexpr double kLevelWindowSeconds = 0.02;
// Offline mixing runs in slices no longer than a stream buffer so that streams are refilled in between.
inline constexpr size_t kRenderSliceFrames = 1024;
// Samples are decoded whole; this keeps a mistaken multi-hour file from exhausting memory.
inline constexpr uint64_t kMaxSampleSeconds = 1800;
inline constexpr float kSpeedOfSound = 343.3f;
inline constexpr auto kPumpInterval = std::chrono::milliseconds(10);
// Sources kept free of sample playbacks, so that a part's music can always start however many sounds
// the effects play; the playbacks share the rest of the device's sources.
inline constexpr int kStreamSourceReserve = 16;
// Most playbacks one sample may ask for (a star field asks for one per object).
inline constexpr uint32_t kMaxSamplePlaybacks = 4096;

// The reason of the last failure, per thread: inline, so that every source file sets the same variable.
// The text, when there is one, says in words what failed (the decoder's reason); else the code's text.
inline thread_local int32_t t_lastError = CSoundSystem::kErrorOk;
inline thread_local std::string t_lastReason;

inline bool Fail(int32_t code)
{
    t_lastError = code;
    t_lastReason.clear();
    return false;
}

inline uint32_t FailHandle(int32_t code)
{
    t_lastError = code;
    t_lastReason.clear();
    return 0;
}

inline uint32_t FailHandle(int32_t code, std::string reason)
{
    t_lastError = code;
    t_lastReason = std::move(reason);
    return 0;
}

inline bool Succeed()
{
    t_lastError = CSoundSystem::kErrorOk;
    t_lastReason.clear();
    return true;
}

// Why no decoder took `data`, in words: an empty file, or what the file looks like instead.
std::string UndecodableReason(std::span<const uint8_t> data, bool module);

// Engine space is left-handed (z into the screen); OpenAL's is right-handed (z out of the screen).
inline void ToAl(const SoundVector& v, ALfloat out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = -v.z;
}

inline float Length(const SoundVector& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

inline uint32_t LevelOfPeak(int32_t peak)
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

// The limiter of the offline mix (recordings): a sum of sounds above -1 dBFS is brought back under full
// scale by a gain that follows the held peak of both channels, with no look-ahead and so no delay. The
// held peak rises at once and falls by half every 100 ms; while it is under the threshold the mix
// passes bit for bit, so the limiter keeps no state that matters once a loud moment has faded, and a
// slice recorded from a quiet moment on starts with the whole recording's samples.
class COfflineLimiter
{
public:
    static constexpr float kThreshold = 0.8912509f;        // -1 dBFS
    static constexpr float kCeiling = 32766.0f / 32768.0f; // never reached: no sample at full scale

    explicit COfflineLimiter(uint32_t frequency = 44100);
    // Limits interleaved stereo floats (full scale 1.0) in place.
    void Process(std::span<float> stereo);
    // The level a held peak comes out at.
    static float Curve(float peak);

private:
    float m_decay;
    float m_peak = 0.0f;
};

// Mixing attributes and source set-up of a voice (SoundChannels.cpp), its 3D state (Sound3D.cpp).
void ApplyMix(const CVoice& v);
void SetupVoice(CVoice& v, float rolloff);
void Apply3DState(const CVoice& v, float rolloff);

inline ALenum FormatOf(uint32_t channels)
{
    return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}
} // namespace SoundSystemInternal

struct CSoundSystem::Impl
{
    // The helper types by their short names, in the members here and in the member functions' bodies.
    using CStream = SoundSystemInternal::CStream;
    using CSample = SoundSystemInternal::CSample;
    using CSampleChannel = SoundSystemInternal::CSampleChannel;
    using CVoice = SoundSystemInternal::CVoice;
    using StreamKind = SoundSystemInternal::StreamKind;

    std::mutex mutex;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool offline = false;
    bool started = false;
    uint32_t frequency = 44100;

    uint32_t nextHandle = 1;
    uint64_t playOrder = 0;
    // Sample playbacks that may hold a source at once (the device's sources less the streams' reserve).
    size_t sampleSourceLimit = 240;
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
    SoundSystemInternal::COfflineLimiter limiter;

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

    // Opening and closing (SoundSystem.cpp).
    bool OpenContext(ALCdevice* dev, const ALCint* attributes);
    void Shutdown();

    // Streams and the stream pump (SoundStreams.cpp).
    void StartPump();
    void DestroyStream(CStream& s);
    size_t DecodeChunk(CStream& s, int16_t* out, size_t frames);
    void AppendToRing(CStream& s, const int16_t* pcm, size_t frames);
    void PumpStream(CStream& s);
    void PumpAll();
    void ResetStream(CStream& s);
    uint32_t CreateStream(std::span<const uint8_t> data, StreamKind kind, uint32_t flags);
    bool PlayStream(uint32_t handle, StreamKind kind, bool flush, bool loop);
    bool FreeStream(uint32_t handle, StreamKind kind);

    // Sample playbacks (SoundSamples.cpp).
    void StopChannel(CSampleChannel& c) { alSourceStop(c.voice.source); }
    bool ChannelPlaying(const CSampleChannel& c) const;
    float DistanceToListener(const CVoice& v) const;
    uint32_t TakeChannel(CSample& sample, uint32_t sampleHandle);
    // A playback of any sample handed to `sample`: a finished one first, else the quietest, the oldest
    // among equals. 0 when no sample has any.
    uint32_t StealChannel(CSample& sample, uint32_t sampleHandle);
    uint32_t PlaySample(uint32_t sampleHandle, bool as3D, const SoundVector* position,
                        const SoundVector* orientation, const SoundVector* velocity);
    void FreeSampleChannels(CSample& sample);

    // Levels (SoundStreams.cpp).
    uint32_t StreamLevel(CStream& s);
    uint32_t SampleChannelLevel(CSampleChannel& c);
};
