// Sound streams and module music: creating, playing and freeing them, the stream pump thread, levels.
#include "sound/SoundSystem.h"

#include "platform/Affinity.h"
#include "platform/CrashHandler.h"
#include "sound/SoundSystemInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

using namespace SoundSystemInternal;

uint32_t CSoundSystem::StreamCreate(std::span<const uint8_t> data, uint32_t flags)
{
    // Unlike the other stream calls, this one takes no lock here: CreateStream locks by itself.
    return m_impl->CreateStream(data, StreamKind::Stream, flags);
}

bool CSoundSystem::StreamPlay(uint32_t stream, bool flush, uint32_t flags)
{
    std::lock_guard lock(m_impl->mutex);
    // The loop flag can only be switched on here, because PlayStream never clears s.loop.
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

// The level packs left in the low 16 bits and right in the high 16. kLevelNotPlaying maps to 0, so
// stopped music reads as silence. The average uses integer division: l = 3 and r = 4 give 3.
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

// ---- streams ----------------------------------------------------------------------------------------------

void CSoundSystem::Impl::StartPump()
{
    // pumpQuit is reset before the thread starts, so the loop also runs after an earlier Shutdown
    // has set it.
    pumpQuit = false;
    pumpThread = std::thread(
        [this]
        {
            Platform::AllowAllProcessors();
            const Platform::CThreadSignalStack signalStack;
            // The thread holds the mutex while it pumps. wait_for releases the mutex during the
            // pause, so API calls run between passes, and a notify on pumpWake ends the wait
            // early.
            std::unique_lock lock(mutex);
            while (!pumpQuit)
            {
                PumpAll();
                pumpWake.wait_for(lock, kPumpInterval);
            }
        });
}

void CSoundSystem::Impl::DestroyStream(CStream& s)
{
    // The source is stopped and detached first because OpenAL will not delete buffers that are
    // still queued on a source.
    alSourceStop(s.voice.source);
    alSourcei(s.voice.source, AL_BUFFER, 0);
    alDeleteSources(1, &s.voice.source);
    alDeleteBuffers(static_cast<ALsizei>(s.allBuffers.size()), s.allBuffers.data());
}

// A looping stream fills the whole chunk, passing its end as often as needed: a loop shorter than a
// buffer would otherwise leave the queue nearly empty and the sound would break up between refills.
size_t CSoundSystem::Impl::DecodeChunk(CStream& s, int16_t* out, size_t frames)
{
    // Music and non-looping streams return a short count at their end. For music, the loop flag
    // goes to OpenModuleDecoder instead.
    size_t n = s.decoder->Read(out, frames);
    if (!s.loop || s.kind != StreamKind::Stream) return n;
    // Example: 100 frames are wanted and 60 remain. The first read gives 60, the next gives 0, the
    // decoder rewinds, and 40 more come from the start.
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

void CSoundSystem::Impl::AppendToRing(CStream& s, const int16_t* pcm, size_t frames)
{
    // Slots are indexed by absolute frame number modulo kRingFrames, so frame kRingFrames + 3
    // overwrites slot 3. This keeps the newest kRingFrames frames for StreamLevel.
    const uint32_t ch = s.voice.channels;
    for (size_t f = 0; f < frames; ++f)
    {
        const size_t slot = static_cast<size_t>((s.decodedTotal + f) % kRingFrames);
        std::memcpy(&s.ring[slot * ch], pcm + f * ch, ch * sizeof(int16_t));
    }
    s.decodedTotal += frames;
}

void CSoundSystem::Impl::PumpStream(CStream& s)
{
    if (!s.playing) return;
    const ALuint src = s.voice.source;
    ALint processed = 0;
    alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
    // Processed buffers come back in queue order, so the front of queuedFrames matches each
    // unqueued buffer. playedBase becomes the absolute frame at the head of the queue.
    while (processed-- > 0 && !s.queuedFrames.empty())
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(src, 1, &buffer);
        s.playedBase += s.queuedFrames.front();
        s.queuedFrames.pop_front();
        s.freeBuffers.push_back(buffer);
    }
    const uint32_t ch = s.voice.channels;
    // scratch is shared by all streams, which works because every pump runs under the mutex.
    scratch.resize(kStreamBufferFrames * ch);
    while (!s.freeBuffers.empty() && !s.eof)
    {
        const size_t n = DecodeChunk(s, scratch.data(), kStreamBufferFrames);
        // Zero frames marks the end. No more buffers are refilled until ResetStream clears eof.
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
    // Stop pauses streams and clears playing, so this early return at the top keeps a stopped
    // stream from being restarted here.
    if (state != AL_PLAYING)
    {
        if (!s.queuedFrames.empty())
            alSourcePlay(src); // first start, or a restart after the mixer ran dry
        else if (s.eof)
            s.playing = false; // everything has been heard
    }
}

void CSoundSystem::Impl::PumpAll()
{
    // Nothing is pumped while stopped, so sources paused by Stop stay paused.
    if (!context || !started) return;
    for (auto& [handle, stream] : streams)
        PumpStream(*stream);
}

void CSoundSystem::Impl::ResetStream(CStream& s)
{
    const ALuint src = s.voice.source;
    alSourceStop(src);
    alSourcei(src, AL_BUFFER, 0); // takes back every queued buffer
    // Detaching the buffer unqueues everything, so all buffers are free again.
    s.freeBuffers = s.allBuffers;
    s.queuedFrames.clear();
    s.decodedTotal = 0;
    s.playedBase = 0;
    s.eof = false;
    // The ring is zeroed so that levels after a reset or seek do not show audio from before it.
    std::fill(s.ring.begin(), s.ring.end(), int16_t{0});
}

// Locks by itself: the decoder is opened (headers parsed, a module loaded, the first frames decoded)
// without the lock, so that the stream pump and the other thread's calls go on meanwhile.
uint32_t CSoundSystem::Impl::CreateStream(std::span<const uint8_t> data, StreamKind kind, uint32_t flags)
{
    // The output rate is read under the lock, because the module decoder renders at that rate.
    uint32_t rate = 0;
    {
        std::lock_guard lock(mutex);
        if (!Ready()) return FailHandle(kErrorInit);
        rate = frequency;
    }
    // Streams and music test different 3D flag bits. A 3D sound is decoded as mono.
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
    if (!s->decoder) return FailHandle(kErrorFormat, UndecodableReason(data, kind == StreamKind::Music));
    std::lock_guard lock(mutex);
    // Checked again because the lock was released while the decoder was opened.
    if (!Ready()) return FailHandle(kErrorInit);
    alGetError();
    alGenSources(1, &s->voice.source);
    // On this and later failures, the decoder is freed with s when the function returns.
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
    // The ring holds kRingFrames interleaved frames, so its size is kRingFrames * ch values.
    s->ring.assign(kRingFrames * ch, 0);
    const uint32_t handle = NewHandle();
    streams.emplace(handle, std::move(s));
    Succeed();
    return handle;
}

bool CSoundSystem::Impl::PlayStream(uint32_t handle, StreamKind kind, bool flush, bool loop)
{
    if (!Ready()) return Fail(kErrorInit);
    auto it = streams.find(handle);
    // The kind check keeps music handles out of the stream calls and stream handles out of the
    // music calls.
    if (it == streams.end() || it->second->kind != kind) return Fail(kErrorHandle);
    if (!started) return Fail(kErrorStart);
    CStream& s = *it->second;
    if (loop) s.loop = true;
    // finished means everything was decoded and heard, so replaying rewinds. A stream paused by
    // Stop resumes where it was unless flush is set.
    const bool finished = !s.playing && s.eof && s.queuedFrames.empty();
    if (flush || finished)
    {
        ResetStream(s);
        if (!s.decoder->Rewind()) return Fail(kErrorFormat);
    }
    s.playing = true;
    // Pumping at once fills the queue, so playback does not wait for the pump thread's next pass.
    PumpStream(s);
    if (!s.queuedFrames.empty())
    {
        ALint state = AL_STOPPED;
        alGetSourcei(s.voice.source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) alSourcePlay(s.voice.source);
    }
    return Succeed();
}

bool CSoundSystem::Impl::FreeStream(uint32_t handle, StreamKind kind)
{
    if (!Ready()) return Fail(kErrorInit);
    auto it = streams.find(handle);
    if (it == streams.end() || it->second->kind != kind) return Fail(kErrorHandle);
    // DestroyStream frees the OpenAL objects. Erasing the entry frees the decoder and the ring.
    DestroyStream(*it->second);
    streams.erase(it);
    return Succeed();
}

// ---- levels -----------------------------------------------------------------------------------------------

uint32_t CSoundSystem::Impl::StreamLevel(CStream& s)
{
    // Takes the peak over a window centred on the frame being heard, clipped to frames that are
    // both decoded and still in the ring. At 44100 Hz with a 0.1 s window, half is 2205, so
    // position 1000 scans from max(oldest, 0) to min(decodedTotal, 3205).
    if (!s.playing || !started) return kLevelNotPlaying;
    ALint offset = 0;
    alGetSourcei(s.voice.source, AL_SAMPLE_OFFSET, &offset);
    // For a queue, AL_SAMPLE_OFFSET counts from the first buffer still queued. playedBase holds
    // the frames already unqueued, so the sum is the absolute frame.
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
    // A mono stream reports the same level on both sides.
    if (ch == 1) peak[1] = peak[0];
    return LevelOfPeak(peak[0]) | (LevelOfPeak(peak[1]) << 16);
}

uint32_t CSoundSystem::Impl::SampleChannelLevel(CSampleChannel& c)
{
    // Reads straight from the sample's PCM around the source offset. When looping, indices wrap:
    // with 1000 frames, f = -5 reads frame 995. Otherwise, frames outside the data are skipped.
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

// ---- positions --------------------------------------------------------------------------------------------

bool CSoundSystem::ChannelSetPosition(uint32_t channel, double seconds)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    // Only stream and music handles are looked up here, so a sample channel handle fails with
    // kErrorHandle.
    auto it = m.streams.find(channel);
    if (it == m.streams.end()) return Fail(kErrorHandle);
    if (!std::isfinite(seconds) || seconds < 0.0) return Fail(kErrorIllegalParam);
    CStream& s = *it->second;
    const bool wasPlaying = s.playing;
    m.ResetStream(s);
    // Example: 2.5 s at 44100 Hz rounds to frame 110250.
    const auto frame = static_cast<uint64_t>(std::llround(seconds * s.decoder->SampleRate()));
    if (!s.decoder->Seek(frame)) return Fail(kErrorFormat);
    // Positions count from the start of the data, so that the level and the position read on from here.
    s.decodedTotal = frame;
    s.playedBase = frame;
    s.playing = wasPlaying;
    if (wasPlaying && m.started) m.PumpStream(s);
    return Succeed();
}

double CSoundSystem::ChannelGetPosition(uint32_t channel)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    // The comma operator records the error through Fail and then returns -1.0.
    if (!m.Ready()) return Fail(kErrorInit), -1.0;
    auto it = m.streams.find(channel);
    if (it == m.streams.end()) return Fail(kErrorHandle), -1.0;
    CStream& s = *it->second;
    ALint offset = 0;
    // The offset is read only while buffers are queued. Otherwise the position is playedBase
    // alone.
    if (!s.queuedFrames.empty()) alGetSourcei(s.voice.source, AL_SAMPLE_OFFSET, &offset);
    Succeed();
    return static_cast<double>(s.playedBase + static_cast<uint64_t>(std::max(0, offset))) /
           s.decoder->SampleRate();
}

namespace SoundSystemInternal
{
std::string UndecodableReason(std::span<const uint8_t> data, bool module)
{
    // Builds the text behind a kErrorFormat failure, naming what the data looks like when its
    // signature is recognised.
    if (data.empty()) return "the file is empty";
    // What the file is, by its signature, when it is a sound of the other kind or no sound at all.
    struct SKind
    {
        std::string_view signature;
        const char* name;
        bool isModule;
    };
    static constexpr SKind kKinds[] = {
        {"RIFF", "a WAV file", false},
        {"OggS", "an OGG file", false},
        {"fLaC", "a FLAC file", false},
        {"ID3", "an MP3 file", false},
        {"Extended Module:", "an XM module", true},
        {"IMPM", "an IT module", true},
        {"\x89PNG", "a PNG picture", false},
        {"\xFF\xD8\xFF", "a JPEG picture", false},
    };
    // The head is capped by the data size. A signature longer than the head cannot match, because
    // substr returns the shorter view.
    const std::string_view head(reinterpret_cast<const char*>(data.data()),
                                std::min<size_t>(data.size(), 17));
    std::string what;
    for (const SKind& k : kKinds)
        if (head.substr(0, k.signature.size()) == k.signature)
        {
            what = k.name;
            break;
        }
    // A sound file passed to the module loader is pointed towards MUSICSTREAM. A recognised
    // signature that the stream decoders fail on is reported as not decoding.
    if (module)
        return "not a tracker module the module decoder can read (MOD, XM, S3M, IT, ...)" +
               (what.empty() ? std::string() : ": it is " + what + " (MUSICSTREAM plays sound files)");
    return "not a sound file the decoders can read (WAV, OGG, FLAC, MP3)" +
           (what.empty() ? std::string() : ": it looks like " + what + " but does not decode");
}
} // namespace SoundSystemInternal
