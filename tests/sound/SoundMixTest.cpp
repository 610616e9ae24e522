// The mix's limits: more playbacks than the device has sources, full pans, sums above full scale, and
// errors that name what failed. Checked on PCM rendered through the loopback device.
#include "SoundFixtures.h"

#include "core/Exceptions.h"
#include "core/Log.h"
#include "sound/LoadingSample.h"
#include "sound/SoundSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace SoundFixtures;

namespace
{
constexpr size_t kTenth = kRate / 10;
constexpr size_t kSettle = 1200;

class SoundMixTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sound.InitOffline(kRate));
        ASSERT_TRUE(sound.Start());
    }
    void TearDown() override { ClearErrorPending(); }
    CSoundSystem sound;
};

// A star field's worth of 3D playbacks of one looping sample, more than the device has sources: each
// playback gets a channel, by taking over the oldest when the pool is used up, and a music stream
// started after them still plays.
TEST_F(SoundMixTest, PlaybacksBeyondThePoolTakeOverOldOnesAndMusicStillStarts)
{
    const std::vector<uint8_t> whoosh = MakeWav(Tone(kRate, 1, 330, 3000, 3000), 1);
    const uint32_t flags =
        CSoundSystem::kSample3D | CSoundSystem::kSampleVoiceManagement | CSoundSystem::kSampleLoop;
    const uint32_t sample = sound.SampleLoad(whoosh, 400, flags);
    ASSERT_NE(sample, 0u) << sound.ErrorGetText();
    std::vector<uint32_t> channels;
    for (int i = 0; i < 400; ++i)
    {
        const uint32_t channel = sound.SamplePlay3D(sample, nullptr, nullptr, nullptr);
        ASSERT_NE(channel, 0u) << "playback " << i << ": " << sound.ErrorGetText();
        channels.push_back(channel);
    }
    // The newest playbacks play; the first ones made way for them.
    EXPECT_EQ(sound.ChannelIsActive(channels.back()), CSoundSystem::kActivePlaying);
    EXPECT_EQ(sound.ChannelIsActive(channels.front()), CSoundSystem::kActiveStopped);
    EXPECT_FALSE(sound.ChannelSetAttributes(channels.front(), -1, 50, -101)); // its handle is gone

    const std::vector<uint8_t> song = MakeWav(Tone(kRate / 2, 2, 440, 20000, 20000), 2);
    const uint32_t music = sound.StreamCreate(song, 0);
    ASSERT_NE(music, 0u) << sound.ErrorGetText();
    ASSERT_TRUE(sound.StreamPlay(music, true, 0));
    EXPECT_EQ(sound.ChannelIsActive(music), CSoundSystem::kActivePlaying);
    // A second sample after the pool is full still plays, taking over one of the star field's.
    const uint32_t click = sound.SampleLoad(MakeWav(Tone(kTenth, 2, 880, 8000, 8000), 2), 1, 0);
    ASSERT_NE(click, 0u);
    EXPECT_NE(sound.SamplePlay(click), 0u) << sound.ErrorGetText();
    EXPECT_GT(Peak(Render(sound, kTenth), 0, kSettle), 15000);
}

TEST_F(SoundMixTest, PlaybackCountsStayBounded)
{
    const std::vector<uint8_t> file = MakeWav(Tone(kTenth, 1, 440, 3000, 3000), 1);
    EXPECT_EQ(sound.SampleLoad(file, 0, 0), 0u);
    EXPECT_EQ(sound.SampleLoad(file, 1u << 20, 0), 0u);
    EXPECT_EQ(sound.ErrorGetCode(), CSoundSystem::kErrorIllegalParam);
    EXPECT_NE(sound.SampleLoad(file, 4096, 0), 0u);
}

// A full pan puts a stereo sound on one side at the level of its louder half, not at their sum; a
// half pan is never louder than the louder half either.
TEST_F(SoundMixTest, PanKeepsTheLevelOfTheLouderSide)
{
    struct Case
    {
        int pan;
        int left, right; // amplitudes of the two halves
        int side;        // the side that must keep the level
    };
    const Case cases[] = {{100, 19660, 19660, 1}, {-100, 19660, 19660, 0}, {100, 19660, 6000, 1},
                          {-100, 6000, 19660, 0}, {50, 19660, 19660, 1},   {-50, 19660, 19660, 0}};
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> file = MakeWav(Tone(kRate / 2, 2, 440, c.left, c.right), 2);
        const uint32_t stream = sound.StreamCreate(file, CSoundSystem::kSampleLoop);
        ASSERT_NE(stream, 0u);
        ASSERT_TRUE(sound.ChannelSetAttributes(stream, -1, -1, c.pan));
        ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
        const std::vector<int16_t> pcm = Render(sound, kTenth);
        const int louder = std::max(c.left, c.right);
        const int peak = Peak(pcm, c.side, kSettle);
        EXPECT_LE(peak, louder * 103 / 100) << "pan " << c.pan << " " << c.left << "/" << c.right;
        EXPECT_GE(peak, louder * 60 / 100) << "pan " << c.pan << " " << c.left << "/" << c.right;
        if (std::abs(c.pan) == 100 && c.left == c.right)
        {
            EXPECT_GE(peak, louder * 95 / 100) << "pan " << c.pan;
        }
        sound.StreamFree(stream);
    }
}

// Sounds whose sum goes far above full scale come out below it, without runs of equal samples at the
// top (the flat tops of hard clipping): the output limiter catches them.
TEST_F(SoundMixTest, SumAboveFullScaleIsLimitedWithoutFlatTops)
{
    const std::vector<uint8_t> loud = MakeWav(Tone(kRate, 2, 220, 30000, 30000), 2);
    std::vector<uint32_t> streams;
    for (int i = 0; i < 3; ++i)
    {
        streams.push_back(sound.StreamCreate(loud, 0));
        ASSERT_NE(streams.back(), 0u);
    }
    for (uint32_t stream : streams)
        ASSERT_TRUE(sound.StreamPlay(stream, true, 0));
    const std::vector<int16_t> pcm = Render(sound, kRate / 2);
    int atFullScale = 0, longestFlat = 0, flat = 0;
    for (size_t i = 0; i < pcm.size(); i += 2)
    {
        const int v = pcm[i];
        if (v >= 32767 || v <= -32768) ++atFullScale;
        flat = (i >= 2 && v == pcm[i - 2] && std::abs(v) > 16000) ? flat + 1 : 0;
        longestFlat = std::max(longestFlat, flat);
    }
    EXPECT_EQ(atFullScale, 0);
    EXPECT_LT(longestFlat, 3);
    // Still loud: limited, not silenced.
    EXPECT_GT(Peak(pcm, 0, kRate / 4), 20000);
}

// The first line stays the player's; the second names the file and why the decoder refused it.
TEST_F(SoundMixTest, RefusedMusicNamesTheFileAndTheReason)
{
    const std::vector<uint8_t> wav = MakeWav(Tone(kTenth, 2, 440, 8000, 8000), 2);
    const std::vector<uint8_t> empty;
    struct Case
    {
        const char* file;
        bool module;
        const std::vector<uint8_t>* data;
        const char* reason;
    };
    const Case cases[] = {
        {"song.wav", true, &wav, "song.wav: not a tracker module"},
        {"empty.xm", true, &empty, "empty.xm: the file is empty"},
        {"empty.mp3", false, &empty, "empty.mp3: the file is empty"},
    };
    for (const Case& c : cases)
    {
        try
        {
            const uint32_t handle = c.module ? sound.MusicLoad(*c.data, 0) : sound.StreamCreate(*c.data, 0);
            CSoundSystem::RequireHandle(handle, c.file);
            ADD_FAILURE() << c.file << " accepted";
        }
        catch (const CUserException& e)
        {
            const std::string text = e.Text();
            EXPECT_EQ(text.rfind("Unknown SoundSystem error.\n", 0), 0u) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
        ClearErrorPending();
    }
    EXPECT_EQ(sound.MusicLoad(wav, 0), 0u);
    EXPECT_NE(sound.ErrorGetText().find("it is a WAV file"), std::string::npos) << sound.ErrorGetText();
}

class LogLines
{
public:
    LogLines() { SetLogSink(&LogLines::Sink, this); }
    ~LogLines() { SetLogSink(nullptr, nullptr); }
    std::string text;

private:
    static void Sink(void* self, const std::string& line)
    {
        static_cast<LogLines*>(self)->text += line + "\n";
    }
};

TEST_F(SoundMixTest, UnplayableLoadingSampleIsLoggedWithItsFileAndReason)
{
    LogLines log;
    const std::vector<uint8_t> nothing;
    {
        CLoadingSample loading(sound, nothing, 0.0, "load.wav");
        loading.Finish();
        for (int frame = 0; frame < 40; ++frame)
            loading.Advance(frame * 0.1);
        EXPECT_FALSE(loading.IsRunning());
    }
    EXPECT_NE(log.text.find("\"load.wav\" cannot be played: the file is empty"), std::string::npos)
        << log.text;
}
} // namespace
