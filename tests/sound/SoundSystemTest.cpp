// Streams, module music, samples, levels and bad input, checked on PCM rendered through the loopback device.
#include "SoundFixtures.h"

#include "core/Exceptions.h"
#include "core/Log.h"
#include "sound/SoundSystem.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>

using namespace SoundFixtures;

namespace
{
// Near full scale; the loud checks below use 9/10 of it, which is 26100.
constexpr int kLoud = 29000;
// The quiet checks accept 4800 to 7200, far below the loud threshold, so a window measured in the
// wrong half fails.
constexpr int kQuiet = 6000;
// 4410 frames, a tenth of a second at kRate.
constexpr size_t kTenth = kRate / 10;
// OpenAL fades volume changes and stops over one mixing update (1024 frames); measure after it.
constexpr size_t kSettle = 1200;

// Each test gets its own system on an offline loopback output at kRate, already started. Audio
// advances only when the test calls Render.
class SoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp skips the test body, so no test runs against an
        // uninitialised system.
        ASSERT_TRUE(sound.InitOffline(kRate));
        ASSERT_TRUE(sound.Start());
    }
    CSoundSystem sound;
};

// 0.25 s loud, then 0.25 s quiet: tells the beginning of a stream from the rest.
std::vector<int16_t> LoudThenQuiet()
{
    // Half a second in all: frames 0–11024 at kLoud and 11025–22049 at kQuiet.
    return Concat(Tone(kRate / 4, 2, 440, kLoud, kLoud), Tone(kRate / 4, 2, 440, kQuiet, kQuiet));
}

// Each StreamTest runs once on a WAV and once on an MP3 of the same PCM.
enum class Container
{
    Wav,
    Mp3
};

// googletest finds this through argument-dependent lookup, so failure messages show the
// container's name.
void PrintTo(Container c, std::ostream* os)
{
    *os << (c == Container::Wav ? "Wav" : "Mp3");
}

// Both encoders use their default rate kRate, so file frame counts match the mix rate.
std::vector<uint8_t> Encode(Container c, const std::vector<int16_t>& pcm, uint32_t channels)
{
    return c == Container::Wav ? MakeWav(pcm, channels) : MakeMp3(pcm, channels);
}

class StreamTest : public SoundTest, public ::testing::WithParamInterface<Container>
{
};

// Traces playback through stop, resume and flush. The first tenth from the start is loud; after
// skipping 0.2 s, the window 0.3–0.4 s falls in the quiet half that begins at 0.25 s.
TEST_P(StreamTest, PlaysFromItsBeginningAndFlushRestarts)
{
    const std::vector<uint8_t> file = Encode(GetParam(), LoudThenQuiet(), 2);
    const uint32_t stream = sound.StreamCreate(file, 0x20000);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(sound.StreamPlay(stream, true, 0));

    std::vector<int16_t> start = Render(sound, kTenth);
    EXPECT_GT(Peak(start, 0, kSettle), kLoud * 9 / 10);
    EXPECT_GT(Peak(start, 1, kSettle), kLoud * 9 / 10);
    // Moves playback from 0.1 s to 0.3 s, past the loud half; the output is discarded.
    Render(sound, kTenth * 2);
    std::vector<int16_t> later = Render(sound, kTenth);
    EXPECT_LT(Peak(later, 0, kSettle), kQuiet * 12 / 10);
    EXPECT_GT(Peak(later, 0, kSettle), kQuiet * 8 / 10);

    // Stopped and played on without a flush: continues in the quiet half.
    ASSERT_TRUE(sound.ChannelStop(stream));
    EXPECT_EQ(Peak(Render(sound, kTenth), 0, kSettle), 0);
    // Playing without a flush resumes near 0.4 s, still in the quiet half. The peak covers frames
    // 1200 to 2205 of this short render.
    ASSERT_TRUE(sound.StreamPlay(stream, false, 0));
    EXPECT_LT(Peak(Render(sound, kTenth / 2), 0, kSettle), kQuiet * 12 / 10);

    // A flush goes back to the loud beginning.
    ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
    // A flush starts the stream over at frame 0, so the first tenth is loud again.
    EXPECT_GT(Peak(Render(sound, kTenth), 0, kSettle), kLoud * 9 / 10);

    // At its end a stream falls silent and stops.
    Render(sound, kRate);
    // A whole second runs well past the file's 0.5 s, so the channel has stopped on its own.
    EXPECT_EQ(sound.ChannelIsActive(stream), CSoundSystem::kActiveStopped);
    EXPECT_EQ(Peak(Render(sound, kTenth), 0), 0);
    EXPECT_TRUE(sound.StreamFree(stream));
    // Freeing the same handle again fails because the first free released it.
    EXPECT_FALSE(sound.StreamFree(stream));
}

TEST_P(StreamTest, VolumeChangesTakeEffect)
{
    const std::vector<uint8_t> file = Encode(GetParam(), Tone(kRate, 2, 440, kLoud, kLoud), 2);
    const uint32_t stream = sound.StreamCreate(file, 0);
    ASSERT_NE(stream, 0u);
    // Looping is requested in StreamPlay's third argument here, not at creation.
    ASSERT_TRUE(sound.StreamPlay(stream, true, CSoundSystem::kSampleLoop));
    const double full = Rms(Render(sound, kTenth), 0, kSettle);
    // A sine's RMS is amplitude/√2, about 20506 for kLoud. The bound of 0.6 × kLoud = 17400 only
    // shows the stream is audible at full volume.
    ASSERT_GT(full, kLoud * 0.6);

    // The pan argument −101 lies outside the ±100 range the pan tests use; only the volume
    // argument varies in this test.
    ASSERT_TRUE(sound.ChannelSetAttributes(stream, -1, 50, -101));
    const double half = Rms(Render(sound, kTenth), 0, kSettle);
    // Volume 50 must halve the RMS. The test compares a ratio, so it holds at any absolute level.
    EXPECT_NEAR(half / full, 0.5, 0.05);

    ASSERT_TRUE(sound.ChannelSetAttributes(stream, -1, 0, -101));
    // An RMS below 30 counts as silence once the kSettle fade has passed.
    EXPECT_LT(Rms(Render(sound, kTenth), 0, kSettle), 30.0);

    // −1 keeps the volume: still silent.
    ASSERT_TRUE(sound.ChannelSetAttributes(stream, -1, -1, -101));
    EXPECT_LT(Rms(Render(sound, kTenth), 0, kSettle), 30.0);
}

// 1470 frames are a thirtieth of a second, so 90 slices cover three seconds. The one-second file
// must loop at least twice, and every slice must peak above 14500.
TEST_P(StreamTest, LoopingStreamKeepsPlayingWithoutGaps)
{
    // One second of tone rendered in video-frame slices for three seconds: no slice may fall silent.
    const std::vector<uint8_t> file = Encode(GetParam(), Tone(kRate, 2, 440, kLoud, kLoud), 2);
    const uint32_t stream = sound.StreamCreate(file, CSoundSystem::kSampleLoop);
    ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
    for (int frame = 0; frame < 90; ++frame)
    {
        std::vector<int16_t> slice = Render(sound, 1470);
        ASSERT_GT(Peak(slice, 0), kLoud / 2) << "frame " << frame;
    }
}

// kRate / 400 = 110 frames, about one cycle of the 400 Hz tone (44100 / 400 = 110.25).
TEST_P(StreamTest, ShortLoopingStreamFillsEveryBuffer)
{
    // A loop far shorter than a stream buffer: each buffer must hold many passes, or the queued
    // buffers run dry between two refills and the sound breaks up.
    const std::vector<uint8_t> file = Encode(GetParam(), Tone(kRate / 400, 2, 400, kLoud, kLoud), 2);
    const uint32_t stream = sound.StreamCreate(file, CSoundSystem::kSampleLoop);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
    const std::vector<int16_t> pcm = Render(sound, kRate / 2);
    // 86 windows of 256 frames cover 22016 of the 22050 rendered frames. Each window spans more
    // than two 110-frame cycles, so a playing tone peaks above 7250 in every one.
    for (size_t first = 0; first + 256 <= kRate / 2; first += 256)
        ASSERT_GT(Peak(pcm, 0, first, first + 256), kLoud / 4) << "frames from " << first;
}

// A seek before the first play starts the stream there; a seek while playing jumps at once; the position
// reads the frames heard.
TEST_P(StreamTest, SetPositionMovesThePlaybackAndThePositionFollows)
{
    const std::vector<uint8_t> file = Encode(GetParam(), LoudThenQuiet(), 2);
    const uint32_t stream = sound.StreamCreate(file, 0x20000);
    ASSERT_NE(stream, 0u);
    // The seek comes before the first play, and 0.3 s is past the 0.25 s boundary. Playback
    // without a flush must therefore start in the quiet half.
    ASSERT_TRUE(sound.ChannelSetPosition(stream, 0.3));
    ASSERT_TRUE(sound.StreamPlay(stream, false, 0));
    const std::vector<int16_t> quiet = Render(sound, kTenth);
    EXPECT_LT(Peak(quiet, 0, kSettle), kQuiet * 12 / 10);
    EXPECT_GT(Peak(quiet, 0, kSettle), kQuiet * 8 / 10);
    // The position is the seek target plus the frames heard: 0.3 + 0.1 = 0.4 s, within 0.03 s
    // (1323 frames).
    EXPECT_NEAR(sound.ChannelGetPosition(stream), 0.4, 0.03);

    ASSERT_TRUE(sound.ChannelSetPosition(stream, 0.0));
    // The new position reads back at once, before any further rendering.
    EXPECT_NEAR(sound.ChannelGetPosition(stream), 0.0, 0.001);
    EXPECT_GT(Peak(Render(sound, kTenth), 0, kSettle), kLoud * 9 / 10);

    // Past the end the stream is simply over.
    ASSERT_TRUE(sound.ChannelSetPosition(stream, 30.0));
    EXPECT_EQ(Peak(Render(sound, kTenth), 0, kSettle), 0);
    EXPECT_FALSE(sound.ChannelSetPosition(stream, -1.0));
    EXPECT_FALSE(sound.ChannelSetPosition(9999, 0.0));
    EXPECT_EQ(sound.ChannelGetPosition(9999), -1.0);
}

// The name generator gives each instance the suffix Wav or Mp3 instead of an index.
INSTANTIATE_TEST_SUITE_P(Containers, StreamTest, ::testing::Values(Container::Wav, Container::Mp3),
                         [](const auto& info) { return info.param == Container::Wav ? "Wav" : "Mp3"; });

// The loopback mix after a seek is the file from exactly that frame on (no resampling at the mix rate).
TEST_F(SoundTest, SeekedWavPlaysFromTheExactFrame)
{
    // A ramp of step 37 that wraps within −10000…9999. Neighbouring samples differ by 37 and
    // neighbouring frames by 74, so a shift of one frame or one channel breaks the tolerance of 1
    // almost everywhere.
    std::vector<int16_t> pcm(static_cast<size_t>(kRate) * 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(static_cast<int>((i * 37) % 20000) - 10000);
    const std::vector<uint8_t> file = MakeWav(pcm, 2);
    const uint32_t stream = sound.StreamCreate(file, 0x20000);
    ASSERT_NE(stream, 0u);
    // 12345 / 44100 ≈ 0.27993 s; the seek must land back on exactly frame 12345.
    const size_t at = 12345;
    ASSERT_TRUE(sound.ChannelSetPosition(stream, static_cast<double>(at) / kRate));
    ASSERT_TRUE(sound.StreamPlay(stream, false, 0));
    const std::vector<int16_t> out = Render(sound, 2000);
    int worst = 0;
    for (size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::abs(out[i] - pcm[at * 2 + i]));
    EXPECT_LE(worst, 1);
}

// A module also accepts a seek before play: seeking to 0.2 s and rendering 0.1 s must read about
// 0.3 s, inside the song's roughly 0.48 s.
TEST_F(SoundTest, ModuleSeekIsAccepted)
{
    const std::vector<uint8_t> mod = MakeMod();
    const uint32_t music = sound.MusicLoad(mod, 0);
    ASSERT_NE(music, 0u);
    ASSERT_TRUE(sound.ChannelSetPosition(music, 0.2));
    ASSERT_TRUE(sound.MusicPlay(music));
    Render(sound, kTenth);
    EXPECT_NEAR(sound.ChannelGetPosition(music), 0.3, 0.03);
}

TEST_F(SoundTest, PanMovesAPlainChannelToOneSide)
{
    const std::vector<uint8_t> file = MakeWav(Tone(kRate, 2, 440, kLoud, kLoud), 2);
    const uint32_t stream = sound.StreamCreate(file, CSoundSystem::kSampleLoop);
    ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
    struct Case
    {
        int pan;
        int loud;
    };
    // loud is the output channel that must dominate: 0 (left) at pan −100, 1 (right) at 100. Both
    // cases reuse one stream that keeps playing.
    for (const Case c : {Case{-100, 0}, Case{100, 1}})
    {
        ASSERT_TRUE(sound.ChannelSetAttributes(stream, -1, -1, c.pan));
        std::vector<int16_t> pcm = Render(sound, kTenth);
        // The dominant side's RMS must exceed four times the other side's.
        EXPECT_GT(Rms(pcm, c.loud, kSettle), 4.0 * Rms(pcm, 1 - c.loud, kSettle)) << "pan " << c.pan;
    }
}

TEST_F(SoundTest, FrequencyAttributeChangesPitch)
{
    // Twice the frequency plays the one-second file in half a second.
    const std::vector<uint8_t> file = MakeWav(Tone(kRate, 2, 440, kLoud, kLoud), 2);
    const uint32_t stream = sound.StreamCreate(file, 0);
    // Frequency 88200 on a 44100 Hz file doubles the playback rate.
    ASSERT_TRUE(sound.ChannelSetAttributes(stream, 2 * kRate, -1, -101));
    ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
    std::vector<int16_t> pcm = Render(sound, kRate);
    // The window 0.40–0.45 s (frames 17640–19845) must still sound. From 0.6 s (frame 26460) on
    // the file is over, so the output is 0.
    EXPECT_GT(Peak(pcm, 0, kRate * 4 / 10, kRate * 45 / 100), kLoud / 2);
    EXPECT_EQ(Peak(pcm, 0, kRate * 6 / 10), 0);
}

// ---- levels --------------------------------------------------------------------------------------------

TEST_F(SoundTest, MusicLevelIsZeroBeforeAnyMusic)
{
    // Both outputs start at −1, so the check shows they were written.
    float left = -1, right = -1;
    EXPECT_EQ(sound.GetMusicLevel(left, right), 0.0f);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
}

TEST_F(SoundTest, LevelOfFullScaleToneIsNear128AndOfSilenceZero)
{
    struct Case
    {
        int left, right;
        uint32_t minLeft, maxLeft, minRight, maxRight;
    };
    // Full scale reads 124–128, half scale (16384) 62–66 and silence 0, so the level scales with
    // amplitude up to about 128. The low 16 bits hold the left level and the high 16 the right.
    const Case cases[] = {
        {32767, 32767, 124, 128, 124, 128},
        {0, 0, 0, 0, 0, 0},
        {32767, 0, 124, 128, 0, 0},
        {16384, 32767, 62, 66, 124, 128},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> file = MakeWav(Tone(kRate, 2, 440, c.left, c.right), 2);
        const uint32_t stream = sound.StreamCreate(file, CSoundSystem::kSampleLoop);
        ASSERT_NE(stream, 0u);
        ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
        // GetMusicLevel reports on the channel held in MusicHandle.
        sound.MusicHandle = stream;
        Render(sound, kTenth);
        const uint32_t level = sound.ChannelGetLevel(stream);
        ASSERT_NE(level, CSoundSystem::kLevelNotPlaying);
        const uint32_t l = level & 0xFFFF, r = level >> 16;
        EXPECT_GE(l, c.minLeft) << c.left;
        EXPECT_LE(l, c.maxLeft) << c.left;
        EXPECT_GE(r, c.minRight) << c.right;
        EXPECT_LE(r, c.maxRight) << c.right;
        float fl = 0, fr = 0;
        // (l + r) / 2 is integer division done before the float conversion, so l = 64 and r = 127
        // give 95, not 95.5.
        EXPECT_EQ(sound.GetMusicLevel(fl, fr), static_cast<float>((l + r) / 2));
        EXPECT_EQ(fl, static_cast<float>(l));
        EXPECT_EQ(fr, static_cast<float>(r));
        sound.StreamFree(stream);
    }
    // The freed music no longer plays: level 0.
    EXPECT_EQ(sound.GetMusicLevel(), 0.0f);
}

TEST_F(SoundTest, LevelFollowsThePlaybackPosition)
{
    const std::vector<int16_t> pcm =
        Concat(Tone(kRate / 4, 2, 440, 32767, 32767), Tone(kRate / 4, 2, 440, 0, 0));
    const std::vector<uint8_t> file = MakeWav(pcm, 2);
    const uint32_t stream = sound.StreamCreate(file, 0);
    ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
    sound.MusicHandle = stream;
    Render(sound, kTenth);
    // At 0.1 s playback is in the full-scale part.
    EXPECT_GE(sound.GetMusicLevel(), 124.0f);
    Render(sound, kTenth * 2);
    // At 0.3 s the silent part plays: the level is 0, yet the channel still counts as playing.
    EXPECT_EQ(sound.GetMusicLevel(), 0.0f);
    EXPECT_NE(sound.ChannelGetLevel(stream), CSoundSystem::kLevelNotPlaying);
    Render(sound, kRate);
    // After a further second the 0.5 s stream has ended, so the not-playing marker returns.
    EXPECT_EQ(sound.ChannelGetLevel(stream), CSoundSystem::kLevelNotPlaying);
}

TEST_F(SoundTest, LevelOfSampleChannel)
{
    // The sample is mono, so both halves of the packed level must be equal.
    const std::vector<uint8_t> file = MakeWav(Tone(kRate / 10, 1, 441, 32767, 32767), 1);
    const uint32_t sample = sound.SampleLoad(file, 1, CSoundSystem::kSampleLoop);
    ASSERT_NE(sample, 0u);
    const uint32_t channel = sound.SamplePlay(sample);
    ASSERT_NE(channel, 0u);
    Render(sound, kTenth);
    const uint32_t level = sound.ChannelGetLevel(channel);
    EXPECT_GE(level & 0xFFFF, 124u);
    EXPECT_EQ(level & 0xFFFF, level >> 16);
    ASSERT_TRUE(sound.ChannelStop(channel));
    // A stopped channel reports the not-playing marker at once, without any rendering.
    EXPECT_EQ(sound.ChannelGetLevel(channel), CSoundSystem::kLevelNotPlaying);
}

// ---- module music ----------------------------------------------------------------------------------------

TEST_F(SoundTest, ModulePlaysAndEnds)
{
    const std::vector<uint8_t> mod = MakeMod();
    const uint32_t music = sound.MusicLoad(mod, 0);
    ASSERT_NE(music, 0u);
    sound.ErrorGetCode();                         // the sequencer asks once after loading; harmless
    EXPECT_EQ(Peak(Render(sound, kTenth), 0), 0); // loaded, not yet playing
    ASSERT_TRUE(sound.MusicPlay(music));
    sound.MusicHandle = music;
    std::vector<int16_t> pcm = Render(sound, kTenth * 3);
    // The note sits in the first two of the module's four channels; both output sides must carry
    // it above 3000.
    EXPECT_GT(Peak(pcm, 0), 3000);
    EXPECT_GT(Peak(pcm, 1), 3000);
    EXPECT_GT(sound.GetMusicLevel(), 10.0f);
    // The song is four rows long: after a second it has ended.
    Render(sound, kRate);
    EXPECT_EQ(sound.ChannelIsActive(music), CSoundSystem::kActiveStopped);
    EXPECT_EQ(sound.GetMusicLevel(), 0.0f);
    EXPECT_TRUE(sound.MusicFree(music));
    // After MusicFree the handle is unknown, so playing it fails.
    EXPECT_FALSE(sound.MusicPlay(music));
}

TEST_F(SoundTest, LoopingModuleKeepsPlayingUntilStopped)
{
    const std::vector<uint8_t> mod = MakeMod();
    const uint32_t music = sound.MusicLoad(mod, CSoundSystem::kMusicRamp | CSoundSystem::kMusicLoop);
    ASSERT_NE(music, 0u);
    ASSERT_TRUE(sound.MusicPlay(music));
    // With looping, the roughly 0.48 s song is still playing after two seconds.
    Render(sound, 2 * kRate);
    EXPECT_EQ(sound.ChannelIsActive(music), CSoundSystem::kActivePlaying);
    EXPECT_GT(Peak(Render(sound, kTenth), 0), 3000);
    ASSERT_TRUE(sound.ChannelStop(music));
    std::vector<int16_t> after = Render(sound, kTenth);
    EXPECT_EQ(Peak(after, 0, kSettle), 0);
    EXPECT_TRUE(sound.MusicFree(music));
}

TEST_F(SoundTest, SampleFilesAreNoModules)
{
    // A sound effect falls back to a sample when module loading refuses it.
    const std::vector<uint8_t> wav = MakeWav(Tone(kTenth, 1, 440, kLoud, kLoud), 1);
    // The flag values 133 and 76 are passed as given. The refused module load leaves an error
    // code, and the successful sample load resets it to kErrorOk, so the code reflects only the
    // last call.
    EXPECT_EQ(sound.MusicLoad(wav, 133), 0u);
    EXPECT_NE(sound.ErrorGetCode(), CSoundSystem::kErrorOk);
    EXPECT_NE(sound.SampleLoad(wav, 1, 76), 0u);
    EXPECT_EQ(sound.ErrorGetCode(), CSoundSystem::kErrorOk);
}

// ---- samples ---------------------------------------------------------------------------------------------

TEST_F(SoundTest, SamplePlaybackLimitAndOverride)
{
    const std::vector<uint8_t> file = MakeWav(Tone(kRate, 1, 440, kLoud, kLoud), 1);
    const uint32_t strict = sound.SampleLoad(file, 1, 0);
    ASSERT_NE(strict, 0u);
    const uint32_t first = sound.SamplePlay(strict);
    ASSERT_NE(first, 0u);
    // At most one playback and no override flag: a second play is refused with kErrorNoChannel
    // while the first still plays.
    EXPECT_EQ(sound.SamplePlay(strict), 0u);
    EXPECT_EQ(sound.ErrorGetCode(), CSoundSystem::kErrorNoChannel);
    // 1.1 s outlasts the one-second sample and frees its only slot.
    Render(sound, kRate + kTenth); // the one-shot playback ends
    EXPECT_NE(sound.SamplePlay(strict), 0u);

    // With kSampleOverPosition, a full sample hands its slot to the new play. The new play gets a
    // new handle, and the old handle stops being valid.
    const uint32_t taking = sound.SampleLoad(file, 1, CSoundSystem::kSampleOverPosition);
    const uint32_t a = sound.SamplePlay(taking);
    const uint32_t b = sound.SamplePlay(taking);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_FALSE(sound.ChannelSetAttributes(a, -1, 10, -101)); // the old handle is gone
    EXPECT_TRUE(sound.ChannelSetAttributes(b, -1, 10, -101));

    // Stopping a sample stops all its playbacks.
    EXPECT_TRUE(sound.ChannelStop(strict));
    EXPECT_TRUE(sound.ChannelStop(taking));
    EXPECT_EQ(Peak(Render(sound, kTenth), 0, kSettle), 0);
}

TEST_F(SoundTest, SampleInfoReadModifyWrite)
{
    const std::vector<uint8_t> file = MakeWav(Tone(kTenth, 1, 440, kLoud, kLoud), 1);
    // Three playbacks and flags 72, both read back unchanged.
    const uint32_t sample = sound.SampleLoad(file, 3, 72);
    ASSERT_NE(sample, 0u);
    SoundSampleInfo info;
    ASSERT_TRUE(sound.SampleGetInfo(sample, info));
    EXPECT_EQ(info.maxPlaybacks, 3u);
    EXPECT_EQ(info.flags, 72u);
    EXPECT_EQ(info.frequency, kRate);
    // Length is in bytes: 4410 mono frames × 2 bytes = 8820.
    EXPECT_EQ(info.length, kTenth * 2);
    info.minDistance = 35.0f;
    info.maxDistance = 1000.0f;
    // Writes back the whole structure read above, with only the distances changed.
    ASSERT_TRUE(sound.SampleSetInfo(sample, info));
    SoundSampleInfo back;
    ASSERT_TRUE(sound.SampleGetInfo(sample, back));
    EXPECT_EQ(back.minDistance, 35.0f);
    EXPECT_EQ(back.maxDistance, 1000.0f);
    EXPECT_EQ(back.maxPlaybacks, 3u);

    info.minDistance = 0.0f; // nonsense distances are refused and change nothing
    EXPECT_FALSE(sound.SampleSetInfo(sample, info));
    ASSERT_TRUE(sound.SampleGetInfo(sample, back));
    EXPECT_EQ(back.minDistance, 35.0f);
}

// ---- bad input -------------------------------------------------------------------------------------------

enum class Loader
{
    Stream,
    Music,
    Sample
};

// Each loader gets fixed flags; samples get one playback.
uint32_t LoadWith(CSoundSystem& sound, Loader loader, std::span<const uint8_t> data)
{
    switch (loader)
    {
    case Loader::Stream:
        return sound.StreamCreate(data, 0x20000);
    case Loader::Music:
        return sound.MusicLoad(data, 0);
    case Loader::Sample:
        return sound.SampleLoad(data, 1, 68);
    }
    // Reached only for a value outside the three enumerators, and it returns 0 like a refusal.
    return 0;
}

TEST_F(SoundTest, UnplayableDataGivesNoHandle)
{
    // Seed 7 makes the noise identical on every run; each byte is the low 8 bits of one 32-bit
    // draw.
    std::mt19937 random(7);
    std::vector<uint8_t> noise(8192);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(random());
    const std::vector<uint8_t> wav = MakeWav(Tone(kTenth, 2, 440, kLoud, kLoud), 2);
    const std::vector<uint8_t> mp3 = MakeMp3(Tone(kTenth, 2, 440, kLoud, kLoud), 2);
    const std::vector<uint8_t> mod = MakeMod();
    // The first 44 bytes are the whole header MakeWav writes (12 RIFF, 24 fmt, 8 data header). The
    // data chunk therefore announces samples that are not there.
    std::vector<uint8_t> wavNoData(wav.begin(), wav.begin() + 44);
    // Only the 12-byte RIFF/WAVE header, then 500 noise bytes where chunks should be.
    std::vector<uint8_t> riffGarbage(wav.begin(), wav.begin() + 12);
    riffGarbage.insert(riffGarbage.end(), noise.begin(), noise.begin() + 500);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        std::vector<Loader> loaders;
    };
    const std::vector<Loader> all = {Loader::Stream, Loader::Music, Loader::Sample};
    // The module cut at 100 bytes ends inside the sample headers, long before the tag at byte
    // 1080.
    const Case cases[] = {
        {"empty", {}, all},
        {"noise", noise, all},
        {"wav header cut", std::vector<uint8_t>(wav.begin(), wav.begin() + 20), all},
        {"wav without samples", wavNoData, all},
        {"riff with garbage", riffGarbage, all},
        {"mp3 first bytes", std::vector<uint8_t>(mp3.begin(), mp3.begin() + 10), all},
        {"module header cut", std::vector<uint8_t>(mod.begin(), mod.begin() + 100), all},
        {"wav as module", wav, {Loader::Music}},
        {"mp3 as module", mp3, {Loader::Music}},
    };
    for (const Case& c : cases)
        for (Loader loader : c.loaders)
        {
            EXPECT_EQ(LoadWith(sound, loader, c.data), 0u)
                << c.name << " loader " << static_cast<int>(loader);
            // Each refusal must leave an error code as well as return 0.
            EXPECT_NE(sound.ErrorGetCode(), CSoundSystem::kErrorOk) << c.name;
        }
    // RequireHandle throws CUserException for 0 and returns any other handle unchanged.
    EXPECT_THROW(CSoundSystem::RequireHandle(0), CUserException);
    EXPECT_EQ(CSoundSystem::RequireHandle(5), 5u);
    ClearErrorPending();
}

TEST_F(SoundTest, FatalErrorTextForUnplayableData)
{
    try
    {
        // Without a file name, the message is exactly the one fixed line, with no reason added.
        CSoundSystem::RequireHandle(sound.StreamCreate({}, 0x20000));
        FAIL() << "no exception";
    }
    catch (const CUserException& e)
    {
        EXPECT_EQ(e.Text(), "Unknown SoundSystem error.");
    }
    ClearErrorPending();
}

TEST_F(SoundTest, TruncatedMp3PlaysWhatIsThereAndNeverReadsPastTheBlock)
{
    // The block handed over is the first quarter of a one-second file; the rest of the file follows in
    // memory. A decoder reading past the block would play on past the quarter.
    const std::vector<uint8_t> mp3 = MakeMp3(Tone(kRate, 2, 440, kLoud, kLoud), 2);
    // A quarter of the bytes is about a quarter of a second. The last loud frame must lie between
    // 0.125 s (5512) and 0.4 s (17640).
    const size_t cut = mp3.size() / 4;
    const std::span<const uint8_t> block(mp3.data(), cut);
    const uint32_t stream = sound.StreamCreate(block, 0);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
    std::vector<int16_t> pcm = Render(sound, kRate);
    size_t lastSound = 0;
    for (size_t f = 0; f < kRate; ++f)
        if (std::abs(pcm[f * 2]) > 1000) lastSound = f;
    EXPECT_GT(lastSound, kRate / 8);
    EXPECT_LT(lastSound, kRate * 4 / 10);

    // Cut in the middle of a frame, in every sample too: no crash, some sound or a clean refusal.
    const std::span<const uint8_t> odd(mp3.data(), cut + 211);
    // The load may succeed or be refused; only a loaded sample must also play.
    const uint32_t sample = sound.SampleLoad(odd, 1, 0);
    if (sample != 0)
    {
        EXPECT_NE(sound.SamplePlay(sample), 0u);
    }
}

TEST_F(SoundTest, TruncatedWavAndModuleAreHarmless)
{
    const std::vector<uint8_t> wav = MakeWav(Tone(kRate, 2, 440, kLoud, kLoud), 2);
    const std::vector<uint8_t> mod = MakeMod();
    // A WAV whose data chunk claims more than there is plays what is there.
    const uint32_t stream = sound.StreamCreate(std::span(wav.data(), wav.size() / 2), 0);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
    std::vector<int16_t> pcm = Render(sound, kRate);
    EXPECT_GT(Peak(pcm, 0, 0, kRate * 4 / 10), kLoud / 2);
    EXPECT_EQ(Peak(pcm, 0, kRate * 6 / 10), 0);
    // A module cut inside its pattern data either loads what is there or is refused.
    for (size_t size : {size_t{1090}, size_t{1500}, mod.size() - 10})
    {
        // Cut points: 1090 lies just inside the pattern, which starts at byte 1084. 1500 lies
        // deeper in the pattern, and size − 10 = 2130 falls inside the sample data starting at
        // 2108.
        const uint32_t music = sound.MusicLoad(std::span(mod.data(), size), 0);
        if (music != 0)
        {
            EXPECT_TRUE(sound.MusicPlay(music));
            Render(sound, kTenth);
            EXPECT_TRUE(sound.MusicFree(music));
        }
    }
}

TEST_F(SoundTest, UnknownHandlesAreRefused)
{
    // A value none of the calls here has returned.
    const uint32_t bogus = 0xDEAD;
    SoundSampleInfo info;
    const SoundVector v{1, 2, 3};
    EXPECT_FALSE(sound.StreamPlay(bogus, true, 0));
    EXPECT_EQ(sound.ErrorGetCode(), CSoundSystem::kErrorHandle);
    EXPECT_FALSE(sound.StreamFree(bogus));
    EXPECT_FALSE(sound.MusicPlay(bogus));
    EXPECT_FALSE(sound.MusicFree(bogus));
    EXPECT_FALSE(sound.ChannelStop(bogus));
    EXPECT_FALSE(sound.ChannelSetAttributes(bogus, -1, 50, -101));
    EXPECT_EQ(sound.ChannelGetLevel(bogus), CSoundSystem::kLevelNotPlaying);
    EXPECT_EQ(sound.SamplePlay(bogus), 0u);
    EXPECT_EQ(sound.SamplePlay3D(bogus, &v, nullptr, nullptr), 0u);
    EXPECT_FALSE(sound.SampleFree(bogus));
    EXPECT_FALSE(sound.SampleGetInfo(bogus, info));
    EXPECT_FALSE(sound.SampleSetInfo(bogus, info));
    EXPECT_FALSE(sound.ChannelSet3DAttributes(bogus, -1, 35, 1000, -1, -1, -1));
    EXPECT_FALSE(sound.ChannelSet3DPosition(bogus, &v, nullptr, nullptr));
    // Like the first call, the last of these refusals leaves kErrorHandle.
    EXPECT_EQ(sound.ErrorGetCode(), CSoundSystem::kErrorHandle);
    sound.MusicHandle = bogus;
    // A bogus music handle reads as level 0, not as an error.
    EXPECT_EQ(sound.GetMusicLevel(), 0.0f);

    // A stream handle is no module handle and the other way round.
    const std::vector<uint8_t> wav = MakeWav(Tone(kTenth, 2, 440, kLoud, kLoud), 2);
    const uint32_t stream = sound.StreamCreate(wav, 0);
    // Module calls refuse a stream handle. The stream still frees afterwards, so the refused
    // MusicFree did not release it.
    EXPECT_FALSE(sound.MusicPlay(stream));
    EXPECT_FALSE(sound.MusicFree(stream));
    EXPECT_TRUE(sound.StreamFree(stream));
}

TEST_F(SoundTest, CallsAfterStopAreHarmless)
{
    const std::vector<uint8_t> wav = MakeWav(Tone(kRate, 2, 440, kLoud, kLoud), 2);
    const uint32_t stream = sound.StreamCreate(wav, CSoundSystem::kSampleLoop);
    const uint32_t sample = sound.SampleLoad(wav, 1, CSoundSystem::kSampleLoop);
    ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
    ASSERT_NE(sound.SamplePlay(sample), 0u);
    ASSERT_GT(Peak(Render(sound, kTenth), 0), 1000);

    // After Stop the output is silent, and playing is refused with kErrorStart. Attribute changes,
    // Apply3D and freeing still succeed.
    ASSERT_TRUE(sound.Stop());
    EXPECT_EQ(Peak(Render(sound, kTenth), 0, kSettle), 0);
    EXPECT_FALSE(sound.StreamPlay(stream, true, 0));
    EXPECT_EQ(sound.ErrorGetCode(), CSoundSystem::kErrorStart);
    EXPECT_EQ(sound.SamplePlay(sample), 0u);
    EXPECT_EQ(sound.ChannelGetLevel(stream), CSoundSystem::kLevelNotPlaying);
    EXPECT_TRUE(sound.ChannelSetAttributes(stream, -1, 20, -101));
    sound.Apply3D();
    EXPECT_EQ(Peak(Render(sound, kTenth), 0), 0);
    EXPECT_TRUE(sound.StreamFree(stream));
    EXPECT_TRUE(sound.SampleFree(sample));

    // Start brings output back.
    ASSERT_TRUE(sound.Start());
    // Streams created after Start play again.
    const uint32_t again = sound.StreamCreate(wav, 0);
    ASSERT_TRUE(sound.StreamPlay(again, true, 0));
    EXPECT_GT(Peak(Render(sound, kTenth), 0), 1000);
}

TEST(SoundSystemTest, CallsBeforeInitAreRefused)
{
    // A system that was never initialised refuses loads with kErrorInit, cannot start or stop, and
    // reads level 0.
    CSoundSystem sound;
    const std::vector<uint8_t> wav = MakeWav(Tone(kTenth, 2, 440, kLoud, kLoud), 2);
    EXPECT_EQ(sound.StreamCreate(wav, 0), 0u);
    EXPECT_EQ(sound.ErrorGetCode(), CSoundSystem::kErrorInit);
    EXPECT_EQ(sound.SampleLoad(wav, 1, 0), 0u);
    EXPECT_FALSE(sound.Start());
    EXPECT_FALSE(sound.Stop());
    sound.Apply3D();
    EXPECT_EQ(sound.GetMusicLevel(), 0.0f);
    // Filled with 7 to show what RenderOffline writes; 200 samples are 100 stereo frames.
    std::vector<int16_t> out(200, 7);
    EXPECT_FALSE(sound.RenderOffline(out.data(), 100));
    // Even while refusing, RenderOffline leaves the left channel of the requested frames at 0
    // rather than 7.
    EXPECT_EQ(Peak(out, 0), 0);
}

TEST_F(SoundTest, RenderWritesExactlyTheFramesAskedFor)
{
    const std::vector<uint8_t> wav = MakeWav(Tone(kRate, 2, 440, kLoud, kLoud), 2);
    const uint32_t stream = sound.StreamCreate(wav, CSoundSystem::kSampleLoop);
    ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
    for (size_t frames : {size_t{1}, size_t{735}, size_t{1837}, size_t{5000}})
    {
        // The 64 guard samples of 12345 after frames × 2 must stay untouched, including for 1
        // frame and odd counts.
        std::vector<int16_t> out(frames * 2 + 64, 12345);
        ASSERT_TRUE(sound.RenderOffline(out.data(), frames));
        for (size_t i = frames * 2; i < out.size(); ++i)
            ASSERT_EQ(out[i], 12345) << frames;
    }
    // A system already rendering refuses a second InitOffline with kErrorAlready.
    EXPECT_FALSE(sound.InitOffline(kRate)); // one output per system
    EXPECT_EQ(sound.ErrorGetCode(), CSoundSystem::kErrorAlready);
}

// One thread changes a sample's volume 2000 times, cycling 0–100. Meanwhile this thread creates,
// plays, renders, reads the level of and frees 50 streams, and all of it must complete.
TEST_F(SoundTest, TwoThreadsMayCallAtOnce)
{
    const std::vector<uint8_t> wav = MakeWav(Tone(kTenth, 2, 440, kLoud, kLoud), 2);
    const uint32_t sample = sound.SampleLoad(wav, 1, CSoundSystem::kSampleLoop);
    const uint32_t channel = sound.SamplePlay(sample);
    ASSERT_NE(channel, 0u);
    std::thread other(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
                sound.ChannelSetAttributes(channel, -1, i % 101, -101);
        });
    for (int i = 0; i < 50; ++i)
    {
        const uint32_t stream = sound.StreamCreate(wav, 0);
        sound.StreamPlay(stream, true, 0);
        sound.MusicHandle = stream;
        Render(sound, 256);
        sound.GetMusicLevel();
        sound.StreamFree(stream);
    }
    // Joined before SampleFree, so the other thread has finished with the channel.
    other.join();
    EXPECT_TRUE(sound.SampleFree(sample));
}

// ---- output devices --------------------------------------------------------------------------------------

class LogCapture
{
public:
    // The sink keeps this object's address, so the capture must stay in place until its destructor
    // removes the sink.
    LogCapture() { SetLogSink(&LogCapture::Sink, this); }
    ~LogCapture() { SetLogSink(nullptr, nullptr); }
    std::string text;

private:
    static void Sink(void* self, const std::string& line)
    {
        static_cast<LogCapture*>(self)->text += line + "\n";
    }
};

TEST(SoundDeviceTest, StartUpOnPlainStereoDeviceUses3DSound)
{
    LogCapture log;
    CSoundSystem sound;
    // Starts on the device output, not the loopback: the log must name 3D sound and not the A3D
    // path.
    sound.StartUp();
    EXPECT_NE(log.text.find("Using 3D Sound"), std::string::npos) << log.text;
    EXPECT_EQ(log.text.find("Using A3D Sound"), std::string::npos);
    EXPECT_FALSE(sound.IsOffline());

    // Music plays through the device; its level is read at the playback position.
    const std::vector<uint8_t> wav = MakeWav(Tone(kRate, 2, 440, 32767, 32767), 2);
    // RequireHandle throws if the stream was refused, which ends the test.
    const uint32_t stream = CSoundSystem::RequireHandle(sound.StreamCreate(wav, 0x20000));
    ASSERT_TRUE(sound.StreamPlay(stream, true, CSoundSystem::kSampleLoop));
    sound.MusicHandle = stream;
    EXPECT_EQ(sound.ChannelIsActive(stream), CSoundSystem::kActivePlaying);
    // No Render call here, because the device output plays on its own.
    EXPECT_GE(sound.GetMusicLevel(), 124.0f);
    ASSERT_TRUE(sound.Stop());
    // After Stop the music level falls to 0.
    EXPECT_EQ(sound.GetMusicLevel(), 0.0f);
}

TEST(SoundDeviceTest, DecoderThreadFeedsAStreamToItsEnd)
{
    CSoundSystem sound;
    sound.StartUp();
    // Five stream buffers' worth: the device can only reach the end if the decoder thread refills.
    const std::vector<uint8_t> wav = MakeWav(Tone(kRate / 2, 2, 440, kLoud, kLoud), 2);
    const uint32_t stream = sound.StreamCreate(wav, 0);
    ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
    // A hang guard only (the null device plays in real time); nothing here measures speed.
    for (int i = 0; i < 30000 && sound.ChannelIsActive(stream) == CSoundSystem::kActivePlaying; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop waits up to 30000 × 1 ms. By then the stream must have ended on its own and report
    // that it is not playing.
    EXPECT_EQ(sound.ChannelIsActive(stream), CSoundSystem::kActiveStopped);
    EXPECT_EQ(sound.ChannelGetLevel(stream), CSoundSystem::kLevelNotPlaying);
}

TEST(SoundDeviceTest, NoDeviceIsTheStartUpError)
{
    LogCapture log;
    CSoundSystem sound;
    try
    {
        // The argument given here makes StartUp fail. It throws CTextException with a fixed
        // message, and the reason appears only in the log.
        sound.StartUp(100000);
        FAIL() << "no exception";
    }
    catch (const CTextException& e)
    {
        EXPECT_STREQ(e.what(), "Can't initialize digital sound system");
    }
    // The log tells why: no usable output device, not a fault of the show.
    EXPECT_NE(log.text.find("No sound output device could be opened"), std::string::npos) << log.text;
    EXPECT_FALSE(sound.Init(-1, 1, 0)); // an impossible rate is refused too
}
} // namespace
