/*
 * Builds sound-system test input in memory and measures what comes out. Tone and Concat make
 * interleaved 16-bit PCM. MakeWav and MakeMp3 wrap that PCM in file bytes, and MakeMod builds a
 * tiny four-channel module. The tests hand these bytes to the sound system's loaders, pull mixed
 * stereo back through Render, and read it with Peak and Rms. The only shared state is the
 * environment setting made during static initialisation.
 */
#include "SoundFixtures.h"

#include "sound/SoundSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <lame/lame.h>
#include <stdexcept>

namespace
{
// The OpenAL null back end stands in for a sound card; set before the library initialises.
const int g_noHardware = setenv("ALSOFT_DRIVERS", "null", 1);

// Appends the low 16 bits little-endian, low byte first, and drops any higher bits: 0x12345678
// appends 0x78 then 0x56.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// Copies exactly four characters and no terminator.
void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}
void PutBE16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
} // namespace

namespace SoundFixtures
{
std::vector<int16_t> Tone(size_t frames, uint32_t channels, double hz, int amplitudeLeft, int amplitudeRight,
                          uint32_t rate)
{
    (void)g_noHardware;
    std::vector<int16_t> pcm(frames * channels);
    for (size_t f = 0; f < frames; ++f)
    {
        // At 440 Hz and 44100 Hz, frame 25 gives sin(2π·440·25/44100) ≈ sin(1.567) ≈ 1.0, so an
        // amplitude of 29000 yields 29000.
        const double s = std::sin(2.0 * M_PI * hz * static_cast<double>(f) / rate);
        for (uint32_t c = 0; c < channels; ++c)
            pcm[f * channels + c] =
                static_cast<int16_t>(std::lround(s * (c == 0 ? amplitudeLeft : amplitudeRight)));
    }
    return pcm;
}

std::vector<int16_t> Concat(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    std::vector<int16_t> out(a);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::vector<uint8_t> MakeWav(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate)
{
    std::vector<uint8_t> out;
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    PutTag(out, "RIFF");
    // Counts everything after this field: 4 for WAVE, 24 for the fmt chunk and 8 for the data
    // header, so 400 data bytes give 436.
    Put32(out, 36 + bytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, rate * channels * 2);
    Put16(out, channels * 2);
    Put16(out, 16);
    PutTag(out, "data");
    Put32(out, bytes);
    for (int16_t s : pcm)
        Put16(out, static_cast<uint16_t>(s));
    return out;
}

std::vector<uint8_t> MakeMp3(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate)
{
    lame_t lame = lame_init();
    lame_set_in_samplerate(lame, static_cast<int>(rate));
    lame_set_out_samplerate(lame, static_cast<int>(rate));
    lame_set_num_channels(lame, static_cast<int>(channels));
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, 192);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 1);
    if (lame_init_params(lame) < 0) throw std::runtime_error("lame_init_params failed");
    const size_t frames = pcm.size() / channels;
    // One buffer holds both encode and flush output. For 44100 frames that is 55125 + 7200 + 16384
    // = 78709 bytes.
    std::vector<uint8_t> out(frames * 5 / 4 + 7200 + 16384);
    std::vector<int16_t> copy(pcm); // LAME's interface takes non-const buffers
    int n = 0;
    if (channels == 1)
        n = lame_encode_buffer(lame, copy.data(), copy.data(), static_cast<int>(frames), out.data(),
                               static_cast<int>(out.size()));
    else
        n = lame_encode_buffer_interleaved(lame, copy.data(), static_cast<int>(frames), out.data(),
                                           static_cast<int>(out.size()));
    if (n < 0) throw std::runtime_error("lame_encode_buffer failed");
    // Flush output goes after the n bytes already written; a negative result adds nothing.
    const int tail = lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
    out.resize(static_cast<size_t>(n + std::max(tail, 0)));
    // The first frame was reserved for the gapless information; write it now that it is known.
    std::vector<uint8_t> tag(2880);
    const size_t tagSize = lame_get_lametag_frame(lame, tag.data(), tag.size());
    if (tagSize > 0 && tagSize <= out.size()) std::memcpy(out.data(), tag.data(), tagSize);
    lame_close(lame);
    return out;
}

std::vector<uint8_t> MakeMod()
{
    const char title[20] = "zepho test";
    std::vector<uint8_t> mod(title, title + 20);
    // Writes 31 headers of 30 bytes each: name 22, length 2, finetune 1, volume 1, loop start 2,
    // loop length 2. The header so far is 20 + 31 × 30 = 950 bytes.
    for (int i = 0; i < 31; ++i)
    {
        const char name[22] = {};
        mod.insert(mod.end(), name, name + 22);
        const bool used = i == 0;
        PutBE16(mod, used ? 16 : 0); // length in words
        mod.push_back(0);            // finetune
        mod.push_back(used ? 64 : 0);
        PutBE16(mod, 0);             // loop start
        PutBE16(mod, used ? 16 : 1); // loop length: the whole sample loops
    }
    mod.push_back(1);   // song length
    mod.push_back(127); // restart
    // All 128 order entries are 0, so the single order plays pattern 0. The tag then lands at 950
    // + 2 + 128 = 1080.
    for (int i = 0; i < 128; ++i)
        mod.push_back(0);
    PutTag(mod, "M.K.");
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    auto cell = [&](int row, int channel) { return &pattern[static_cast<size_t>((row * 4 + channel) * 4)]; };
    for (int channel = 0; channel < 2; ++channel)
    {
        uint8_t* c = cell(0, channel);
        const int period = 428;
        // Sample 1 and period 428 (0x1AC) are split across the cell: byte 0 gets the sample's high
        // nibble (0) and period bits 8–11 (0x1), byte 1 gets 0xAC, and the top of byte 2 gets the
        // sample's low nibble.
        c[0] = static_cast<uint8_t>((1 & 0xF0) | (period >> 8));
        c[1] = static_cast<uint8_t>(period & 0xFF);
        c[2] = static_cast<uint8_t>((1 & 0x0F) << 4);
        c[3] = 0;
    }
    cell(3, 0)[2] = 0x0D; // pattern break: the one-order song ends after row 3
    mod.insert(mod.end(), pattern.begin(), pattern.end());
    // The sample is 16 bytes at +127 and then 16 at −128, one cycle of a square wave. The module
    // totals 1084 + 1024 + 32 = 2140 bytes.
    for (int i = 0; i < 32; ++i)
        mod.push_back(i < 16 ? 0x7F : 0x80);
    return mod;
}

std::vector<int16_t> Render(CSoundSystem& sound, size_t frames)
{
    std::vector<int16_t> out(frames * 2);
    sound.RenderOffline(out.data(), frames);
    return out;
}

int Peak(const std::vector<int16_t>& stereo, int channel, size_t first, size_t last)
{
    // last is clamped to the frame count, so the default SIZE_MAX means the end; if first is at or
    // past last, the result is 0.
    last = std::min(last, stereo.size() / 2);
    int peak = 0;
    for (size_t f = first; f < last; ++f)
        peak = std::max(peak, std::abs(static_cast<int>(stereo[f * 2 + static_cast<size_t>(channel)])));
    return peak;
}

double Rms(const std::vector<int16_t>& stereo, int channel, size_t first, size_t last)
{
    last = std::min(last, stereo.size() / 2);
    // An empty range returns 0 rather than dividing by zero.
    if (last <= first) return 0.0;
    double sum = 0.0;
    for (size_t f = first; f < last; ++f)
    {
        const double s = stereo[f * 2 + static_cast<size_t>(channel)];
        sum += s * s;
    }
    return std::sqrt(sum / static_cast<double>(last - first));
}
} // namespace SoundFixtures
