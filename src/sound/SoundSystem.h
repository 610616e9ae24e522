#pragma once
// The sound system: output device, music streams, module music, samples, 3D sound and the music level.
// Callers see 32-bit handles (0 = failure) and the flag bits below; the audio back end (OpenAL Soft with
// libmpg123, libsndfile and libopenmpt for decoding) stays inside src/sound/.
//
// Conventions shared by every operation:
// - Sound data is played from memory blocks that the caller keeps alive (and unchanged) until the
//   stream, music or sample made from it has been freed.
// - Integer attributes of −1, float factors of −1.0 and a pan of −101 leave a setting unchanged;
//   volumes run from 0 to 100, pans from −100 (left) to 100 (right).
// - Positions are engine coordinates (left-handed: x right, y up, z into the screen).
// - Every operation may be called from any thread; the system serialises them internally.
// - A failing operation returns 0 / false and leaves its reason for ErrorGetCode (per thread).
// - One initialised system per process at a time (OpenAL's current context is process-wide).
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct SoundVector
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Default settings of a sample, applied to every playback started after they are set.
struct SoundSampleInfo
{
    uint32_t frequency = 44100; // playback rate in Hz
    uint32_t volume = 100;      // 0..100
    int32_t pan = 0;            // −100..100
    uint32_t flags = 0;         // the flags the sample was loaded with (read only)
    uint32_t length = 0;        // decoded length in bytes of 16-bit PCM (read only)
    uint32_t maxPlaybacks = 1;  // most simultaneous playbacks (read only)
    int32_t mode3D = 0;         // one of the k3DMode values
    float minDistance = 1.0f;   // distance up to which the sound keeps full volume
    float maxDistance = 1.0e9f; // distance beyond which it gets no quieter
    int32_t insideAngle = 360;  // sound cone, degrees
    int32_t outsideAngle = 360;
    int32_t outsideVolume = 100; // volume outside the outer cone, 0..100
};

class CSoundSystem
{
public:
    // Init flags.
    static constexpr uint32_t kDevice3D = 4;
    static constexpr uint32_t kDeviceA3D = 8; // spatial output: HRTF rendering (or a device that earns it)

    // Sample and stream flags.
    static constexpr uint32_t kSampleMono = 2;
    static constexpr uint32_t kSampleLoop = 4;
    static constexpr uint32_t kSample3D = 8;
    static constexpr uint32_t kSampleVoiceManagement = 64;   // accepted; playback management is always on
    static constexpr uint32_t kSampleOverVolume = 0x10000;   // full: take over the quietest playback
    static constexpr uint32_t kSampleOverPosition = 0x20000; // full: take over the longest-playing one
    static constexpr uint32_t kSampleOverDistance = 0x30000; // full: take over the farthest one
    static constexpr uint32_t kSampleOverMask = 0x30000;
    static constexpr uint32_t kStreamSeekable = 0x20000; // accepted: streams can always restart

    // Module music flags.
    static constexpr uint32_t kMusicRamp = 1; // accepted; the module renderer always ramps
    static constexpr uint32_t kMusicLoop = 4;
    static constexpr uint32_t kMusicMono = 64;
    static constexpr uint32_t kMusic3D = 128;

    // 3D modes.
    static constexpr int32_t k3DModeNormal = 0;
    static constexpr int32_t k3DModeRelative = 1; // position relative to the listener
    static constexpr int32_t k3DModeOff = 2;

    // ChannelIsActive results.
    static constexpr uint32_t kActiveStopped = 0;
    static constexpr uint32_t kActivePlaying = 1;

    // ErrorGetCode results.
    enum Error : int32_t
    {
        kErrorOk = 0,
        kErrorMemory = 1,
        kErrorDriver = 3,
        kErrorHandle = 5,
        kErrorFormat = 6,
        kErrorInit = 8,
        kErrorStart = 9,
        kErrorAlready = 14,
        kErrorNoChannel = 18,
        kErrorIllegalType = 19,
        kErrorIllegalParam = 20,
        kErrorNo3D = 21,
        kErrorUnknown = -1,
    };

    // GetLevel result of a channel that is not playing.
    static constexpr uint32_t kLevelNotPlaying = 0xFFFFFFFFu;
    // Peak level of a full-scale signal.
    static constexpr uint32_t kLevelFullScale = 128;

    CSoundSystem();
    ~CSoundSystem();
    CSoundSystem(const CSoundSystem&) = delete;
    CSoundSystem& operator=(const CSoundSystem&) = delete;

    // Output start-up of the application: Init with kDeviceA3D, then kDevice3D, then 0, logging "Using A3D
    // Sound" or "Using 3D Sound" for the first two; none working throws "Can't initialize digital sound
    // system" (CTextException). Then Start.
    void StartUp(int device = -1);

    // Opens output device `device` (−1: the default, else an index into the playback device list) at
    // `frequency` Hz. kDeviceA3D succeeds only when the device renders spatially (HRTF).
    bool Init(int device, uint32_t frequency, uint32_t flags);
    // Opens no audio device: the mix is produced only by RenderOffline (video recording, tests).
    bool InitOffline(uint32_t frequency);
    bool IsOffline() const;
    uint32_t OutputFrequency() const;
    // Mixes exactly `frames` stereo frames (2 × frames values) of everything playing into `out` and
    // advances the sound time by that much. Offline mode only; elsewhere the buffer is filled with silence.
    bool RenderOffline(int16_t* out, size_t frames);

    bool Start();
    // Stops every channel and all output. Playing needs Start again.
    bool Stop();

    uint32_t StreamCreate(std::span<const uint8_t> data, uint32_t flags);
    // Plays a stream; `flush` restarts it from its beginning, else it continues where it stopped.
    bool StreamPlay(uint32_t stream, bool flush, uint32_t flags);
    bool StreamFree(uint32_t stream);

    uint32_t MusicLoad(std::span<const uint8_t> data, uint32_t flags);
    bool MusicPlay(uint32_t music);
    bool MusicFree(uint32_t music);

    // Works on a stream, a module music, a sample channel, or a sample (all of its playbacks).
    bool ChannelStop(uint32_t channel);
    bool ChannelSetAttributes(uint32_t channel, int32_t frequency, int32_t volume, int32_t pan);
    // Peak levels of the last 20 ms around the playback position, 0..128 each: left in the low 16 bits,
    // right in the high 16 bits; kLevelNotPlaying when the channel is not playing or does not exist.
    // The channel's volume and pan are not applied.
    uint32_t ChannelGetLevel(uint32_t channel);
    uint32_t ChannelIsActive(uint32_t channel);
    // Streams and module music: moves the playback to `seconds` from the start of the data (a seek).
    // A playing channel goes on playing from there; a stopped one starts there at its next play without
    // a flush. The position is rounded to the nearest frame of the data's own rate.
    bool ChannelSetPosition(uint32_t channel, double seconds);
    // Streams and module music: seconds of the data heard so far (frames the output has played); -1 for a
    // channel that is not a stream or music.
    double ChannelGetPosition(uint32_t channel);

    uint32_t SampleLoad(std::span<const uint8_t> data, uint32_t maxPlaybacks, uint32_t flags);
    // Starts a playback of the sample; returns its channel handle.
    uint32_t SamplePlay(uint32_t sample);
    // Starts a 3D playback at an optional position, orientation (cone direction) and velocity.
    uint32_t SamplePlay3D(uint32_t sample, const SoundVector* position, const SoundVector* orientation,
                          const SoundVector* velocity);
    bool SampleFree(uint32_t sample);
    bool SampleGetInfo(uint32_t sample, SoundSampleInfo& info);
    bool SampleSetInfo(uint32_t sample, const SoundSampleInfo& info);

    // The 3D setters take effect at the next Apply3D, all at once.
    bool ChannelSet3DAttributes(uint32_t channel, int32_t mode, float minDistance, float maxDistance,
                                int32_t insideAngle, int32_t outsideAngle, int32_t outsideVolume);
    bool ChannelSet3DPosition(uint32_t channel, const SoundVector* position, const SoundVector* orientation,
                              const SoundVector* velocity);
    bool Set3DPosition(const SoundVector* position, const SoundVector* velocity, const SoundVector* front,
                       const SoundVector* top);
    // distance: metres per engine unit; rolloff: 0..10, 1 = real world; doppler: 0..10, 1 = real world.
    bool Set3DFactors(float distance, float rolloff, float doppler);
    void Apply3D();

    int32_t ErrorGetCode();
    // The last failure of this thread in words: the decoder's reason for data it cannot read ("the file
    // is empty", "not a tracker module: it is a WAV file"), else what the error code means.
    std::string ErrorGetText();

    // Level of MusicHandle: (left + right) / 2 in integer arithmetic, 0 when nothing plays.
    float GetMusicLevel(float& left, float& right);
    float GetMusicLevel();

    // Throws the fatal error "Unknown SoundSystem error." for a 0 handle; returns the handle otherwise.
    static uint32_t RequireHandle(uint32_t handle);
    // The same, with a second line naming the file and why this thread's last call failed:
    // "Unknown SoundSystem error.\nsong.wav: not a tracker module: it is a WAV file".
    static uint32_t RequireHandle(uint32_t handle, const std::string& file);

    // The stream or module music whose level the layers follow (0: none). Set by whoever starts music.
    std::atomic<uint32_t> MusicHandle{0};

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
