// The loading sample's fades, driven by rendered sound time instead of real sleeps.
#include "SoundFixtures.h"

#include "sound/LoadingSample.h"
#include "sound/SoundSystem.h"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using namespace SoundFixtures;

namespace
{
// Peak of every test tone; a sine with this peak has an RMS of kAmplitude / √2, which the tests
// use as full volume.
constexpr int kAmplitude = 30000;

class LoadingSampleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An offline system renders only when asked, so the test, not a real clock, decides how
        // much sound time passes.
        ASSERT_TRUE(sound.InitOffline(kRate));
        ASSERT_TRUE(sound.Start());
        file = MakeWav(Tone(kRate / 10, 2, 440, kAmplitude, kAmplitude), 2);
    }
    // Each pause of the thread renders that much sound and keeps its RMS.
    CLoadingSample::SleepFunction Recorder()
    {
        // Replaces the thread's sleep: a pause of ms renders kRate · ms / 1000 frames (100 ms
        // gives kRate / 10), so each fade step is heard for exactly its pause and its level is
        // recorded in order.
        return [this](std::chrono::milliseconds ms)
        {
            const std::vector<int16_t> pcm = Render(sound, static_cast<size_t>(kRate * ms.count() / 1000));
            stepRms.push_back(Rms(pcm, 0, pcm.size() / 4)); // after the gain has settled
        };
    }
    // Polls until the thread reaches its waiting state or ends, so the asserts that follow see a
    // finished fade-in or a stopped thread, never a fade in progress.
    static void WaitFor(const CLoadingSample& loading)
    {
        while (!loading.IsWaiting() && loading.IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CSoundSystem sound;
    std::vector<uint8_t> file;
    std::vector<double> stepRms;
};

TEST_F(LoadingSampleTest, FullAfterTwoSecondsSilentOneSecondAfterTheEvent)
{
    const double full = kAmplitude / std::sqrt(2.0);
    CLoadingSample loading(sound, file, Recorder());
    WaitFor(loading);
    ASSERT_TRUE(loading.IsWaiting());
    // Step i is expected near (i + 1) / 20 of full: 0.05 at step 0, 0.5 at step 9 and 1.0 at step
    // 19.
    ASSERT_EQ(stepRms.size(), 20u); // 5, 10, ... 100, 100 ms each
    EXPECT_NEAR(stepRms[0] / full, 0.05, 0.02);
    EXPECT_NEAR(stepRms[9] / full, 0.50, 0.03);
    EXPECT_NEAR(stepRms[19] / full, 1.0, 0.03);
    for (size_t i = 1; i < 20; ++i)
        EXPECT_GT(stepRms[i], stepRms[i - 1]);

    // Waiting for the event keeps it looping at full volume.
    EXPECT_NEAR(Rms(Render(sound, kRate / 2), 0) / full, 1.0, 0.03);

    // Finish starts the fade-out and Join waits for it, which adds ten more steps, from 0.9 down
    // to 0.
    loading.Finish();
    loading.Join();
    EXPECT_FALSE(loading.IsRunning());
    ASSERT_EQ(stepRms.size(), 30u); // 90, 80, ... 0
    EXPECT_NEAR(stepRms[20] / full, 0.9, 0.03);
    EXPECT_NEAR(stepRms[28] / full, 0.1, 0.02);
    EXPECT_LT(stepRms[29], 20.0);
    // Stopped and freed: silence.
    EXPECT_EQ(Peak(Render(sound, kRate / 10), 0, 1200), 0);
}

TEST_F(LoadingSampleTest, DestroyingTheOwnerWhileWaitingEndsTheThread)
{
    {
        CLoadingSample loading(sound, file, Recorder());
        WaitFor(loading);
        ASSERT_TRUE(loading.IsWaiting());
    }
    // Still 20 steps, because destruction skips the fade-out, and the peak of 0 shows the channel
    // no longer plays.
    EXPECT_EQ(stepRms.size(), 20u); // no fade-out on destruction
    EXPECT_EQ(Peak(Render(sound, kRate / 10), 0, 1200), 0);
}

TEST_F(LoadingSampleTest, DestroyingWithRealPausesEndsAtOnce)
{
    {
        // Uses real sleeps; destruction right after construction must still end the thread and
        // leave silence.
        CLoadingSample loading(sound, file);
    }
    EXPECT_EQ(Peak(Render(sound, kRate / 10), 0, 1200), 0);
}

TEST_F(LoadingSampleTest, UnplayableSampleStillFollowsTheProtocol)
{
    // Not a valid WAV, so no channel is made, yet the thread still makes all 30 pauses and follows
    // the same Finish and Join sequence.
    const std::vector<uint8_t> junk(100, 0x42);
    CLoadingSample loading(sound, junk, Recorder());
    WaitFor(loading);
    EXPECT_EQ(loading.Channel(), 0u);
    loading.Finish();
    loading.Join();
    EXPECT_FALSE(loading.IsRunning());
    EXPECT_EQ(stepRms.size(), 30u);
}
} // namespace

TEST(LoadingSampleDeviceTest, RunsBesideTheMusicOnAPlayingDevice)
{
    // The device's stream pump, the loading sample's thread and the main thread all call at once.
    CSoundSystem sound;
    sound.StartUp();
    const std::vector<uint8_t> music = MakeWav(Tone(kRate / 2, 2, 440, 32767, 32767), 2);
    const std::vector<uint8_t> file = MakeWav(Tone(kRate / 10, 2, 440, kAmplitude, kAmplitude), 2);
    const uint32_t stream = CSoundSystem::RequireHandle(sound.StreamCreate(music, 0x20000));
    ASSERT_TRUE(sound.StreamPlay(stream, true, CSoundSystem::kSampleLoop));
    sound.MusicHandle = stream;
    {
        CLoadingSample loading(sound, file);
        for (int i = 0; i < 500; ++i)
        {
            // The looping music must keep a level of at least 124 in each of the 500 rounds while
            // the main thread changes attributes and applies 3D.
            ASSERT_GE(sound.GetMusicLevel(), 124.0f) << i;
            ASSERT_TRUE(sound.ChannelSetAttributes(stream, -1, i % 101, -101));
            sound.Apply3D();
        }
        loading.Finish();
    }
    // Ending the loading sample leaves the music stream playing.
    EXPECT_EQ(sound.ChannelIsActive(stream), CSoundSystem::kActivePlaying);
    EXPECT_TRUE(sound.StreamFree(stream));
}
