#pragma once
// Incremental PCM decoders over memory blocks owned by the caller. Each decoder produces signed 16-bit
// interleaved frames in the channel count asked for (1: mixed to mono, 2: stereo; mono sources are
// duplicated), a few thousand frames at a time, so that a whole song never sits in memory as PCM.
// No decoder ever reads outside the block it was given.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Sound
{
class CDecoder
{
public:
    virtual ~CDecoder() = default;

    // Decodes up to `frames` frames into `out` (frames × Channels() values). Returns the frames
    // written; 0 at the end of the data (or on a decoding error that cannot be skipped).
    virtual size_t Read(int16_t* out, size_t frames) = 0;
    // Goes back to the first frame. False when the data cannot be decoded again.
    virtual bool Rewind() = 0;
    // Goes to frame `frame` (counted from the first, at SampleRate()). False when the data cannot be
    // positioned; past the end the next Read returns 0. The base rewinds and decodes up to the frame.
    virtual bool Seek(uint64_t frame);

    uint32_t Channels() const { return m_channels; }
    uint32_t SampleRate() const { return m_sampleRate; }

protected:
    uint32_t m_channels = 2;
    uint32_t m_sampleRate = 44100;
};

// WAV, OGG/Vorbis, FLAC and the other containers libsndfile knows. nullptr when not one of them.
std::unique_ptr<CDecoder> OpenSndfileDecoder(std::span<const uint8_t> data, uint32_t channels);
// MPEG audio layers 1-3. nullptr when no decodable frame is found.
std::unique_ptr<CDecoder> OpenMpegDecoder(std::span<const uint8_t> data, uint32_t channels);
// Any of the above, the strict container formats first (MPEG sync words also occur inside other data).
std::unique_ptr<CDecoder> OpenStreamDecoder(std::span<const uint8_t> data, uint32_t channels);
// Tracker modules (MOD, XM, S3M, IT, ...) rendered at `sampleRate`; `loop` repeats the song forever.
std::unique_ptr<CDecoder> OpenModuleDecoder(std::span<const uint8_t> data, uint32_t channels,
                                            uint32_t sampleRate, bool loop);
} // namespace Sound
