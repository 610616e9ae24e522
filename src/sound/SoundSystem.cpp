// The sound system: start-up, opening and closing the output device, start and stop, error codes.
#include "sound/SoundSystem.h"

#include "core/Format.h"
#include "core/Log.h"
#include "platform/Affinity.h"
#include "sound/SoundSystemInternal.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace SoundSystemInternal;

namespace
{
// When ALC_ENUMERATE_ALL_EXT is present, every output is listed. The string is a sequence of
// null-terminated names ending with an empty name, which ends the loop.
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
    // An index past the end is reported with the count. A negative index means the default device,
    // which is described by the first name in the list.
    if (device >= static_cast<int>(names.size()))
        return Format("there is no playback device %d (%zu available)", device, names.size());
    const std::string& name = device >= 0 ? names[static_cast<size_t>(device)] : names.front();
    return Format("\"%s\" refused to open", name.c_str());
}
} // namespace

CSoundSystem::CSoundSystem() : m_impl(std::make_unique<Impl>()) {}
CSoundSystem::~CSoundSystem() = default;

void CSoundSystem::StartUp(int device)
{
    // Tries the modes in order of preference: A3D, which needs HRTF, then 3D, then plain output. A
    // failed Init leaves the device closed, so the next attempt can open it.
    if (Init(device, 44100, kDeviceA3D))
        Log("Using A3D Sound");
    else if (Init(device, 44100, kDevice3D))
        Log("Using 3D Sound");
    else if (!Init(device, 44100, 0))
    {
        // The error itself is the player's fixed text; the log says what was missing, so that a machine
        // without sound output is not mistaken for a broken show.
        const std::string reason = "No sound output device could be opened: " + DescribeOutputDevices(device);
        Log("%s", reason.c_str());
        SystemTextError(reason, "Can't initialize digital sound system");
    }
    // Start runs even when every Init failed; it then fails with kErrorInit.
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
        // An index past the device list fails with kErrorDriver instead of falling back to the
        // default device.
        if (static_cast<size_t>(device) >= names.size()) return Fail(kErrorDriver);
        name = names[static_cast<size_t>(device)];
    }
    // OpenAL starts its mixing thread here; it must not inherit the main thread's single processor.
    Platform::CWideAffinityScope wide;
    ALCdevice* dev = alcOpenDevice(name.empty() ? nullptr : name.c_str());
    if (!dev) return Fail(kErrorDriver);
    // The output limiter keeps a sum of loud sounds below full scale instead of clipping it hard.
    const ALCint attributes[] = {ALC_FREQUENCY, static_cast<ALCint>(frequency), ALC_OUTPUT_LIMITER_SOFT,
                                 ALC_TRUE, 0};
    // OpenContext stores the device and context only when it succeeds, so on failure only dev has
    // to be closed here.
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
            // Teardown runs in reverse order: the context is released and destroyed, then the
            // device is closed, and both fields are cleared.
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(m.context);
            alcCloseDevice(dev);
            m.context = nullptr;
            m.device = nullptr;
            return Fail(kErrorNo3D);
        }
    }
    ALCint rate = static_cast<ALCint>(frequency);
    // The device may run at a different rate from the one asked for. The actual rate is stored, or
    // the requested one if the query gives nothing positive.
    alcGetIntegerv(dev, ALC_FREQUENCY, 1, &rate);
    m.frequency = rate > 0 ? static_cast<uint32_t>(rate) : frequency;
    m.offline = false;
    // The pump runs from here until Shutdown. started stays false until Start, so PumpAll does
    // nothing in the meantime.
    m.StartPump();
    return Succeed();
}

uint32_t CSoundSystem::OutputFrequency() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->frequency;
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
    // Streams are paused and marked as not playing, so PlayStream later resumes them. Sample
    // channels are stopped outright and cannot resume.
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

int32_t CSoundSystem::ErrorGetCode()
{
    return t_lastError;
}

namespace
{
std::string TextOfCode(int32_t code)
{
    switch (code)
    {
    case CSoundSystem::kErrorOk:
        return "no error";
    case CSoundSystem::kErrorMemory:
        return "not enough memory for the sound";
    case CSoundSystem::kErrorDriver:
        return "the sound output device failed";
    case CSoundSystem::kErrorHandle:
        return "no such sound";
    case CSoundSystem::kErrorFormat:
        return "the sound data cannot be decoded";
    case CSoundSystem::kErrorInit:
        return "the sound system is not initialised";
    case CSoundSystem::kErrorStart:
        return "the sound output is not started";
    case CSoundSystem::kErrorAlready:
        return "the sound system is already initialised";
    case CSoundSystem::kErrorNoChannel:
        return "no sound channel is free";
    case CSoundSystem::kErrorIllegalType:
        return "the operation does not apply to this sound";
    case CSoundSystem::kErrorIllegalParam:
        return "a value is out of range";
    case CSoundSystem::kErrorNo3D:
        return "the sound was not made for 3D";
    default:
        return "unknown sound error";
    }
}
} // namespace

std::string CSoundSystem::ErrorGetText()
{
    // A specific reason recorded with the error takes precedence over the generic text for its
    // code.
    return t_lastReason.empty() ? TextOfCode(t_lastError) : t_lastReason;
}

uint32_t CSoundSystem::RequireHandle(uint32_t handle)
{
    // A handle of 0 is the failure value that the create and play calls return.
    if (handle == 0) FatalError("Unknown SoundSystem error.");
    return handle;
}

uint32_t CSoundSystem::RequireHandle(uint32_t handle, const std::string& file)
{
    if (handle == 0)
    {
        const std::string reason = t_lastReason.empty() ? TextOfCode(t_lastError) : t_lastReason;
        FatalError("Unknown SoundSystem error.\n%s: %s", file.c_str(), reason.c_str());
    }
    return handle;
}

bool CSoundSystem::Impl::OpenContext(ALCdevice* dev, const ALCint* attributes)
{
    ALCcontext* ctx = alcCreateContext(dev, attributes);
    if (!ctx || alcMakeContextCurrent(ctx) != ALC_TRUE)
    {
        if (ctx) alcDestroyContext(ctx);
        return false;
    }
    device = dev;
    context = ctx;
    ALCint mono = 0, stereo = 0;
    alcGetIntegerv(dev, ALC_MONO_SOURCES, 1, &mono);
    alcGetIntegerv(dev, ALC_STEREO_SOURCES, 1, &stereo);
    // Falls back to 256 when the device reports no source counts. Sample channels get the rest
    // after kStreamSourceReserve, but never fewer than 16.
    const int sources = mono + stereo > 0 ? mono + stereo : 256;
    sampleSourceLimit = static_cast<size_t>(std::max(sources - kStreamSourceReserve, 16));
    // Clamped inverse distance matches the min and max distances set per sound. The listener faces
    // -Z with +Y up.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alSpeedOfSound(kSpeedOfSound);
    alDopplerFactor(1.0f);
    const ALfloat orientation[6] = {0, 0, -1, 0, 1, 0};
    alListenerfv(AL_ORIENTATION, orientation);
    // Clears errors left over from setup, so that later checks report only their own calls.
    alGetError();
    return true;
}

void CSoundSystem::Impl::Shutdown()
{
    {
        std::lock_guard lock(mutex);
        // pumpQuit is set under the lock so the thread sees it when it wakes. The join must finish
        // before any OpenAL object is destroyed, so the pump is never in mid-call.
        pumpQuit = true;
    }
    pumpWake.notify_all();
    if (pumpThread.joinable()) pumpThread.join();
    std::lock_guard lock(mutex);
    if (!context) return;
    // Streams and channels go first, so their sources are gone before the sample buffers they may
    // reference are deleted.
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
