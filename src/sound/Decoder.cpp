/*
 * Decodes sound held in a caller's memory block into interleaved 16-bit frames of one or two
 * channels: libsndfile handles container formats, mpg123 handles MPEG audio and libopenmpt handles
 * tracker modules. Each Open function builds a decoder, checks IsUsable and returns null when the
 * data cannot be played, so the returned decoders always have an open stream. The libsndfile and
 * mpg123 decoders read through a CMemoryCursor that points into the caller's block, so the block
 * has to stay alive as long as the decoder. OpenStreamDecoder uses the first four bytes to choose
 * which of those two to try first. All decoders share Read, Rewind and Seek from CDecoder.
 */
#include "sound/Decoder.h"

#include <algorithm>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <mpg123.h>
#include <mutex>
#include <ostream>
#include <sndfile.h>
#include <streambuf>
#include <string_view>
#include <vector>

namespace Sound
{
namespace
{
// A read position inside the caller's block. Every read is clamped to the block's end, so the
// libraries see the block as a file of exactly that size and can never reach the bytes after it.
struct CMemoryCursor
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;

    // Copies only what is left, which keeps pos <= size. With size 10 and pos 8, a request for 5
    // bytes copies 2 and leaves pos at 10, and every later read returns 0.
    size_t Read(void* out, size_t bytes)
    {
        const size_t n = std::min(bytes, size - pos);
        if (n > 0) std::memcpy(out, data + pos, n);
        pos += n;
        return n;
    }
    // Returns the new position, or -1 when the target lies outside the block.
    int64_t Seek(int64_t offset, int whence)
    {
        int64_t base = 0;
        if (whence == SEEK_CUR)
            base = static_cast<int64_t>(pos);
        else if (whence == SEEK_END)
            base = static_cast<int64_t>(size);
        else if (whence != SEEK_SET)
            return -1;
        // The end itself is a valid target, so SEEK_END with offset 0 gives size. A target before
        // 0 or past the end returns -1 and leaves pos unchanged: with size 100 and pos 40,
        // SEEK_CUR -50 fails.
        const int64_t target = base + offset;
        if (target < 0 || target > static_cast<int64_t>(size)) return -1;
        pos = static_cast<size_t>(target);
        return target;
    }
};

// Mixes `frames` interleaved frames of `inChannels` into `outChannels` (1 or 2).
void MixChannels(const int16_t* in, uint32_t inChannels, int16_t* out, uint32_t outChannels, size_t frames)
{
    // Mono output is the average of all input channels, and the integer division truncates toward
    // zero (3 and -4 give 0). Stereo output keeps the first two channels and drops the rest. A
    // mono input is copied to both sides.
    for (size_t f = 0; f < frames; ++f)
    {
        const int16_t* src = in + f * inChannels;
        if (outChannels == 1)
        {
            // The sum is 32-bit, so even 64 channels at full scale cannot overflow.
            int32_t sum = 0;
            for (uint32_t c = 0; c < inChannels; ++c)
                sum += src[c];
            out[f] = static_cast<int16_t>(sum / static_cast<int32_t>(inChannels));
        }
        else
        {
            out[f * 2] = src[0];
            out[f * 2 + 1] = inChannels > 1 ? src[1] : src[0];
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
class CSndfileDecoder final : public CDecoder
{
public:
    // The callbacks forward every libsndfile access to m_cursor. The cursor must be set before
    // sf_open_virtual, because the open reads the header. Writes report 0 bytes because the file
    // is opened for reading only.
    CSndfileDecoder(std::span<const uint8_t> data, uint32_t channels)
    {
        m_cursor = {data.data(), data.size(), 0};
        m_io.get_filelen = [](void* user) -> sf_count_t
        { return static_cast<sf_count_t>(static_cast<CMemoryCursor*>(user)->size); };
        m_io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t
        { return static_cast<CMemoryCursor*>(user)->Seek(offset, whence); };
        m_io.read = [](void* out, sf_count_t count, void* user) -> sf_count_t
        {
            // A non-positive count returns 0 here; converting it to size_t would turn a negative
            // value into a huge request.
            if (count <= 0) return 0;
            return static_cast<sf_count_t>(
                static_cast<CMemoryCursor*>(user)->Read(out, static_cast<size_t>(count)));
        };
        m_io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        m_io.tell = [](void* user) -> sf_count_t
        { return static_cast<sf_count_t>(static_cast<CMemoryCursor*>(user)->pos); };
        // On failure m_file stays null, and IsUsable rejects that case.
        m_file = sf_open_virtual(&m_io, SFM_READ, &m_info, &m_cursor);
        m_channels = channels;
    }
    ~CSndfileDecoder() override
    {
        if (m_file) sf_close(m_file);
    }

    // MPEG files go to the dedicated decoder, which does gapless playback and keeps its reads bounded.
    bool IsUsable() const
    {
        // Also rejects files that report no frames, a channel count from 1 to 64 is not met, or a
        // sample rate outside 1 kHz to 384 kHz.
        return m_file && m_info.frames > 0 && m_info.channels > 0 && m_info.channels <= 64 &&
               m_info.samplerate >= 1000 && m_info.samplerate <= 384000 &&
               (m_info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
    }
    void Prepare()
    {
        m_sampleRate = static_cast<uint32_t>(m_info.samplerate);
        // Makes libsndfile scale floating-point sample data when it is read as 16-bit integers.
        sf_command(m_file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    }

    size_t Read(int16_t* out, size_t frames) override
    {
        const uint32_t inChannels = static_cast<uint32_t>(m_info.channels);
        size_t done = 0;
        while (done < frames)
        {
            // Reading in chunks of at most 1024 frames keeps the scratch buffer at 1024 times the
            // input channels. For example, 2500 frames are read as 1024, 1024 and 452.
            const size_t chunk = std::min<size_t>(frames - done, 1024);
            m_scratch.resize(chunk * inChannels);
            const sf_count_t got = sf_readf_short(m_file, m_scratch.data(), static_cast<sf_count_t>(chunk));
            // At the end of the data or on an error, the loop stops and Read returns fewer frames
            // than were asked for.
            if (got <= 0) break;
            MixChannels(m_scratch.data(), inChannels, out + done * m_channels, m_channels,
                        static_cast<size_t>(got));
            done += static_cast<size_t>(got);
        }
        return done;
    }
    // sf_seek returns the new frame offset, so success means 0.
    bool Rewind() override { return sf_seek(m_file, 0, SEEK_SET) == 0; }
    bool Seek(uint64_t frame) override
    {
        // libsndfile refuses positions past the end; there the stream is simply over.
        const uint64_t last = static_cast<uint64_t>(std::max<sf_count_t>(m_info.frames, 0));
        // With a 1000-frame file, a request for frame 5000 seeks to 1000, and the next Read
        // returns 0.
        return sf_seek(m_file, static_cast<sf_count_t>(std::min(frame, last)), SEEK_SET) >= 0;
    }

private:
    CMemoryCursor m_cursor;
    SF_VIRTUAL_IO m_io{};
    SF_INFO m_info{};
    SNDFILE* m_file = nullptr;
    std::vector<int16_t> m_scratch;
};

// ---------------------------------------------------------------------------------------------------------
class CMpegDecoder final : public CDecoder
{
public:
    CMpegDecoder(std::span<const uint8_t> data, uint32_t channels)
    {
        static std::once_flag once;
        // call_once runs mpg123's library initialisation a single time for the whole process, even
        // when decoders are built on several threads.
        std::call_once(once, [] { mpg123_init(); });
        m_channels = channels;
        m_cursor = {data.data(), data.size(), 0};
        m_handle = mpg123_new(nullptr, nullptr);
        if (!m_handle) return;
        // The mono mix or forced stereo makes mpg123 produce exactly m_channels, which the frame
        // arithmetic in Read and ReadDirect relies on.
        mpg123_param(m_handle, MPG123_ADD_FLAGS,
                     MPG123_QUIET | MPG123_GAPLESS | (channels == 1 ? MPG123_MONO_MIX : MPG123_FORCE_STEREO),
                     0.0);
        // First clears every output format, then allows only signed 16-bit output at each
        // supported rate, with the requested channel count.
        mpg123_format_none(m_handle);
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format(m_handle, rates[i], channels == 1 ? MPG123_MONO : MPG123_STEREO,
                          MPG123_ENC_SIGNED_16);
        mpg123_replace_reader_handle(
            m_handle,
            [](void* user, void* out, size_t bytes) -> ssize_t
            { return static_cast<ssize_t>(static_cast<CMemoryCursor*>(user)->Read(out, bytes)); },
            [](void* user, off_t offset, int whence) -> off_t
            { return static_cast<off_t>(static_cast<CMemoryCursor*>(user)->Seek(offset, whence)); },
            nullptr);
        // m_open is set only after a successful open, so the destructor closes only a handle that
        // was opened.
        if (data.empty() || mpg123_open_handle(m_handle, &m_cursor) != MPG123_OK) return;
        m_open = true;
        long rate = 0;
        int ch = 0, encoding = 0;
        // When the format query fails, m_usable stays false and OpenMpegDecoder returns null.
        if (mpg123_getformat(m_handle, &rate, &ch, &encoding) != MPG123_OK || rate <= 0) return;
        m_sampleRate = static_cast<uint32_t>(rate);
        // A stream that yields no sound at all cannot be played; decoding the first frames also throws
        // out data in which only a stray sync word looked like MPEG.
        m_pending.resize(2048 * m_channels);
        // Up to 2048 frames are decoded here to test the stream. They are kept in m_pending so
        // that Read returns them first and no sound is lost.
        m_pendingFrames = ReadDirect(m_pending.data(), 2048);
        m_usable = m_pendingFrames > 0;
    }
    ~CMpegDecoder() override
    {
        if (m_handle)
        {
            if (m_open) mpg123_close(m_handle);
            mpg123_delete(m_handle);
        }
    }
    bool IsUsable() const { return m_usable; }

    size_t Read(int16_t* out, size_t frames) override
    {
        size_t done = 0;
        if (m_pendingPos < m_pendingFrames)
        {
            // Pending frames are served first; the rest of the request is then decoded directly.
            const size_t n = std::min(frames, m_pendingFrames - m_pendingPos);
            std::memcpy(out, m_pending.data() + m_pendingPos * m_channels, n * m_channels * sizeof(int16_t));
            m_pendingPos += n;
            done = n;
        }
        return done + ReadDirect(out + done * m_channels, frames - done);
    }
    bool Rewind() override
    {
        // The pending frames are dropped because mpg123 decodes again from the new position.
        m_pendingPos = m_pendingFrames = 0;
        return mpg123_seek(m_handle, 0, SEEK_SET) >= 0;
    }
    bool Seek(uint64_t frame) override
    {
        // With gapless decoding on, mpg123 positions to the exact sample (it scans the frames it needs).
        m_pendingPos = m_pendingFrames = 0;
        return mpg123_seek(m_handle, static_cast<off_t>(frame), SEEK_SET) >= 0;
    }

private:
    // Converts the bytes returned into whole frames. Reads that succeed but return no bytes are
    // counted over the whole call, and after 16 of them the loop gives up, so a stalled stream
    // cannot loop forever.
    size_t ReadDirect(int16_t* out, size_t frames)
    {
        size_t done = 0;
        int failures = 0;
        while (done < frames)
        {
            size_t bytes = 0;
            const int rc = mpg123_read(m_handle, reinterpret_cast<unsigned char*>(out + done * m_channels),
                                       (frames - done) * m_channels * sizeof(int16_t), &bytes);
            done += bytes / (m_channels * sizeof(int16_t));
            if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT)
            {
                if (bytes == 0 && ++failures > 16) break;
                continue;
            }
            break; // MPG123_DONE or an error: the stream ends here.
        }
        return done;
    }

    CMemoryCursor m_cursor;
    mpg123_handle* m_handle = nullptr;
    bool m_open = false;
    bool m_usable = false;
    std::vector<int16_t> m_pending;
    size_t m_pendingFrames = 0;
    size_t m_pendingPos = 0;
};

// ---------------------------------------------------------------------------------------------------------
// libopenmpt reports load problems on a log stream; the player has no use for them.
class CNullBuffer final : public std::streambuf
{
protected:
    // Discards each character but reports success, so the log stream never enters a failed state.
    int overflow(int c) override { return traits_type::not_eof(c); }
};

class CModuleDecoder final : public CDecoder
{
public:
    // m_log is built on m_nullBuffer, which is declared first and is therefore constructed before
    // it.
    CModuleDecoder(std::span<const uint8_t> data, uint32_t channels, uint32_t sampleRate, bool loop)
        : m_log(&m_nullBuffer)
    {
        m_channels = channels;
        m_sampleRate = sampleRate;
        if (data.empty()) return;
        // The header probe keeps plain audio files (which a module loader might wrap) out of this path.
        if (openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, data.data(), data.size(),
                                       data.size()) != openmpt::probe_file_header_result_success)
            return;
        try
        {
            m_module = std::make_unique<openmpt::module>(data.data(), data.size(), m_log);
            // A repeat count of -1 loops the module forever; 0 plays it once.
            m_module->set_repeat_count(loop ? -1 : 0);
            // Written as a negation so that a NaN duration is also rejected.
            if (!(m_module->get_duration_seconds() > 0.0)) m_module.reset();
        }
        catch (...)
        {
            m_module.reset();
        }
    }
    bool IsUsable() const { return m_module != nullptr; }

    // m_module is never null here, because OpenModuleDecoder returns only usable decoders. Without
    // looping, Read returns 0 at the end of the song, and an exception also returns 0, which ends
    // the stream.
    size_t Read(int16_t* out, size_t frames) override
    {
        try
        {
            const int32_t rate = static_cast<int32_t>(m_sampleRate);
            if (m_channels == 1) return m_module->read(rate, frames, out);
            return m_module->read_interleaved_stereo(rate, frames, out);
        }
        catch (...)
        {
            return 0;
        }
    }
    bool Rewind() override
    {
        try
        {
            m_module->set_position_seconds(0.0);
            return true;
        }
        catch (...)
        {
            return false;
        }
    }
    bool Seek(uint64_t frame) override
    {
        try
        {
            // Converts frames to seconds at the output rate: frame 88200 at 44100 Hz is 2.0 s.
            m_module->set_position_seconds(static_cast<double>(frame) / m_sampleRate);
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

private:
    CNullBuffer m_nullBuffer;
    std::ostream m_log;
    std::unique_ptr<openmpt::module> m_module;
};
} // namespace

// Generic seek: rewinds, then decodes and discards in chunks of up to 4096 frames. Frame 10000
// takes 4096, 4096 and 1808 frames. When the stream ends early, it stops there and still returns
// true.
bool CDecoder::Seek(uint64_t frame)
{
    if (!Rewind()) return false;
    std::vector<int16_t> scratch(4096 * static_cast<size_t>(m_channels));
    while (frame > 0)
    {
        const size_t n = Read(scratch.data(), static_cast<size_t>(std::min<uint64_t>(frame, 4096)));
        if (n == 0) break;
        frame -= n;
    }
    return true;
}

std::unique_ptr<CDecoder> OpenSndfileDecoder(std::span<const uint8_t> data, uint32_t channels)
{
    if (data.empty()) return nullptr;
    // Any channel count other than 1 becomes stereo. Prepare runs only after the file has passed
    // IsUsable.
    auto decoder = std::make_unique<CSndfileDecoder>(data, channels == 1 ? 1 : 2);
    if (!decoder->IsUsable()) return nullptr;
    decoder->Prepare();
    return decoder;
}

std::unique_ptr<CDecoder> OpenMpegDecoder(std::span<const uint8_t> data, uint32_t channels)
{
    if (data.empty()) return nullptr;
    auto decoder = std::make_unique<CMpegDecoder>(data, channels == 1 ? 1 : 2);
    if (!decoder->IsUsable()) return nullptr;
    return decoder;
}

std::unique_ptr<CDecoder> OpenStreamDecoder(std::span<const uint8_t> data, uint32_t channels)
{
    // Files with a container signature go to libsndfile first; everything else (MP3 files start with an
    // ID3 tag or a frame sync) to the MPEG decoder first, which spares libsndfile's own MPEG probing.
    static constexpr std::string_view kContainers[] = {"RIFF", "RIFX", "RF64", "OggS", "fLaC",
                                                       "FORM", ".snd", "caff", "wvpk", "BW64"};
    // Data shorter than four bytes gives a shorter head, which matches no signature and so goes to
    // the MPEG decoder first.
    const std::string_view head(reinterpret_cast<const char*>(data.data()), std::min<size_t>(data.size(), 4));
    const bool container =
        std::find(std::begin(kContainers), std::end(kContainers), head) != std::end(kContainers);
    if (container)
    {
        if (auto decoder = OpenSndfileDecoder(data, channels)) return decoder;
        return OpenMpegDecoder(data, channels);
    }
    if (auto decoder = OpenMpegDecoder(data, channels)) return decoder;
    return OpenSndfileDecoder(data, channels);
}

std::unique_ptr<CDecoder> OpenModuleDecoder(std::span<const uint8_t> data, uint32_t channels,
                                            uint32_t sampleRate, bool loop)
{
    // Empty data and data that fails the module header probe are both rejected inside the
    // constructor, so null is returned for them.
    auto decoder = std::make_unique<CModuleDecoder>(data, channels == 1 ? 1 : 2, sampleRate, loop);
    if (!decoder->IsUsable()) return nullptr;
    return decoder;
}
} // namespace Sound
