// Sound benchmarks: decoding one minute of MP3, and one music-level reading.
#include "sound/Decoder.h"
#include "sound/SoundSystem.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <lame/lame.h>
#include <vector>

namespace
{
// Sample rate shared by the synthetic PCM, the LAME input, the offline mixer and the length check:
// one minute is 44100 * 60 = 2,646,000 stereo frames.
constexpr uint32_t kRate = 44100;

// One minute of a two-voice chord with a slow tremolo, LAME-encoded at 192 kbit/s joint stereo.
const std::vector<uint8_t>& MinuteOfMp3()
{
    // Built once on the first call and kept for the process, so both benchmarks reuse the same
    // bytes and the encoding never falls inside a timed loop.
    static const std::vector<uint8_t> mp3 = []
    {
        const size_t frames = static_cast<size_t>(kRate) * 60;
        std::vector<int16_t> pcm(frames * 2);
        for (size_t f = 0; f < frames; ++f)
        {
            const double t = static_cast<double>(f) / kRate;
            // The envelope swings between 0.6 and 1.0 at 0.5 Hz, so the peak is 12000 * 1.0 * 2 =
            // 24000, within the int16_t range of the two summed sines.
            const double env = 0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t);
            pcm[f * 2] = static_cast<int16_t>(12000 * env *
                                              (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 330 * t)));
            pcm[f * 2 + 1] = static_cast<int16_t>(
                12000 * env * (std::sin(2 * M_PI * 277 * t) + std::sin(2 * M_PI * 440 * t)));
        }
        lame_t lame = lame_init();
        lame_set_in_samplerate(lame, kRate);
        lame_set_num_channels(lame, 2);
        lame_set_brate(lame, 192);
        lame_set_quality(lame, 5);
        lame_init_params(lame);
        // Sized at 1.25 bytes per frame plus 7200, here 3,314,700 bytes, well above the roughly
        // 1,440,000 bytes that 192 kbit/s for 60 s produces.
        std::vector<uint8_t> out(frames * 5 / 4 + 7200);
        const int n = lame_encode_buffer_interleaved(lame, pcm.data(), static_cast<int>(frames), out.data(),
                                                     static_cast<int>(out.size()));
        // The flush appends the encoder's last buffered frames directly after the n bytes already
        // written.
        const int tail = lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
        out.resize(static_cast<size_t>(n + tail));
        lame_close(lame);
        return out;
    }();
    return mp3;
}

void BM_DecodeOneMinuteOfMp3(benchmark::State& state)
{
    const std::vector<uint8_t>& mp3 = MinuteOfMp3();
    std::vector<int16_t> buffer(4096 * 2);
    for (auto _ : state)
    {
        auto decoder = Sound::OpenMpegDecoder(mp3, 2);
        size_t total = 0;
        // Read fills up to 4096 frames into the two-channel buffer and returns 0 at the end, which
        // stops the loop.
        while (const size_t n = decoder->Read(buffer.data(), 4096))
            total += n;
        benchmark::DoNotOptimize(total);
        // Anything from 59 s up, that is 2,601,900 frames, counts as a full decode.
        if (total < kRate * 59) state.SkipWithError("short decode");
    }
    // Throughput is in compressed MP3 bytes, not decoded samples.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mp3.size()));
}
BENCHMARK(BM_DecodeOneMinuteOfMp3)->Unit(benchmark::kMillisecond);

void BM_GetMusicLevel(benchmark::State& state)
{
    // The last argument 0 leaves any driver already set in the environment in place.
    setenv("ALSOFT_DRIVERS", "null", 0);
    CSoundSystem sound;
    if (!sound.InitOffline(kRate) || !sound.Start())
    {
        state.SkipWithError("no loopback device");
        return;
    }
    const std::vector<uint8_t>& mp3 = MinuteOfMp3();
    const uint32_t stream = sound.StreamCreate(mp3, 0x20000);
    sound.StreamPlay(stream, true, 0);
    // Marking the stream as the music is what GetMusicLevel reads.
    sound.MusicHandle = stream;
    std::vector<int16_t> pcm(1470 * 2);
    // Mixes 1470 frames (1/30 s at kRate) once before timing, so the loop measures only the level
    // reading on a stream already playing.
    sound.RenderOffline(pcm.data(), 1470);
    for (auto _ : state)
        benchmark::DoNotOptimize(sound.GetMusicLevel());
}
BENCHMARK(BM_GetMusicLevel)->Unit(benchmark::kMicrosecond);
} // namespace
