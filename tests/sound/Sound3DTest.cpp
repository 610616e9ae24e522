// 3D sound: sources placed in engine space (left-handed) are heard on the matching side.
#include "SoundFixtures.h"

#include "sound/SoundSystem.h"

#include <gtest/gtest.h>

using namespace SoundFixtures;

namespace
{
constexpr size_t kTenth = kRate / 10;

class Sound3DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sound.InitOffline(kRate));
        ASSERT_TRUE(sound.Start());
        file = MakeWav(Tone(kRate / 2, 1, 440, 20000, 20000), 1);
        sample = sound.SampleLoad(file, 4, CSoundSystem::kSample3D | CSoundSystem::kSampleLoop | 64);
        ASSERT_NE(sample, 0u);
    }
    void Listen(SoundVector front, SoundVector top = {0, 1, 0})
    {
        const SoundVector origin{0, 0, 0};
        ASSERT_TRUE(sound.Set3DPosition(&origin, &origin, &front, &top));
    }
    // RMS of left and right over 100 ms, after the mixer's short smoothing.
    std::pair<double, double> Measure()
    {
        Render(sound, 2048);
        const std::vector<int16_t> pcm = Render(sound, kTenth);
        return {Rms(pcm, 0), Rms(pcm, 1)};
    }

    // Minimum and maximum 3D distances of the sample; the listener at the origin looking along +z.
    void UseDistances(float minDistance, float maxDistance)
    {
        SoundSampleInfo info;
        ASSERT_TRUE(sound.SampleGetInfo(sample, info));
        info.minDistance = minDistance;
        info.maxDistance = maxDistance;
        ASSERT_TRUE(sound.SampleSetInfo(sample, info));
        Listen({0, 0, 1});
        sound.Apply3D();
    }

    // Left plus right level of one playback at (0, 0, z).
    double LoudnessAt(float z)
    {
        const SoundVector p{0, 0, z};
        const uint32_t channel = sound.SamplePlay3D(sample, &p, nullptr, nullptr);
        const auto [l, r] = Measure();
        sound.ChannelStop(channel);
        return l + r;
    }
    CSoundSystem sound;
    std::vector<uint8_t> file;
    uint32_t sample = 0;
};

TEST_F(Sound3DTest, SourceIsHeardOnItsSide)
{
    struct Case
    {
        const char* name;
        SoundVector front;
        SoundVector source;
        bool rightLouder;
        SoundVector top = {0, 1, 0};
    };
    const Case cases[] = {
        {"right of a listener looking into the screen", {0, 0, 1}, {10, 0, 0}, true},
        {"left of a listener looking into the screen", {0, 0, 1}, {-10, 0, 0}, false},
        {"right, listener turned around", {0, 0, -1}, {10, 0, 0}, false},
        {"in front of a listener looking left", {-1, 0, 0}, {0, 0, 10}, true},
        {"behind a listener looking left", {-1, 0, 0}, {0, 0, -10}, false},
        // Looking right with the head's top toward the screen: above (engine +y) is on the right.
        {"above a listener lying on its side", {1, 0, 0}, {0, 10, 0}, true, {0, 0, 1}},
        {"below a listener lying on its side", {1, 0, 0}, {0, -10, 0}, false, {0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        Listen(c.front, c.top);
        sound.Apply3D();
        const uint32_t channel = sound.SamplePlay3D(sample, &c.source, nullptr, nullptr);
        ASSERT_NE(channel, 0u) << c.name;
        const auto [left, right] = Measure();
        ASSERT_GT(left + right, 1000.0) << c.name;
        if (c.rightLouder)
            EXPECT_GT(right, 1.5 * left) << c.name;
        else
            EXPECT_GT(left, 1.5 * right) << c.name;
        ASSERT_TRUE(sound.ChannelStop(channel));
    }
}

TEST_F(Sound3DTest, MovesTakeEffectAtApply3D)
{
    Listen({0, 0, 1});
    sound.Apply3D();
    const SoundVector right{10, 0, 0}, left{-10, 0, 0};
    const uint32_t channel = sound.SamplePlay3D(sample, &right, nullptr, nullptr);
    ASSERT_NE(channel, 0u);
    auto [l0, r0] = Measure();
    EXPECT_GT(r0, 1.5 * l0);

    ASSERT_TRUE(sound.ChannelSet3DPosition(channel, &left, nullptr, nullptr));
    auto [l1, r1] = Measure();
    EXPECT_GT(r1, 1.5 * l1) << "moved before Apply3D";

    sound.Apply3D();
    auto [l2, r2] = Measure();
    EXPECT_GT(l2, 1.5 * r2);

    // The listener too: turned around, but heard that way only from Apply3D on.
    Listen({0, 0, -1});
    auto [l3, r3] = Measure();
    EXPECT_GT(l3, 1.5 * r3) << "turned before Apply3D";
    sound.Apply3D();
    auto [l4, r4] = Measure();
    EXPECT_GT(r4, 1.5 * l4);
}

TEST_F(Sound3DTest, DistanceAndRollOffAttenuate)
{
    ASSERT_NO_FATAL_FAILURE(UseDistances(2.0f, 100.0f));
    const double inside = LoudnessAt(1.0f); // within the minimum distance: full volume
    const double near = LoudnessAt(2.0f);
    const double far = LoudnessAt(8.0f);
    EXPECT_NEAR(inside / near, 1.0, 0.05);
    EXPECT_NEAR(far / near, 2.0 / 8.0, 0.05); // inverse distance with roll-off 1

    ASSERT_TRUE(sound.Set3DFactors(-1.0f, 4.0f, -1.0f));
    sound.Apply3D();
    const double steeper = LoudnessAt(8.0f);
    EXPECT_NEAR(steeper / near, 2.0 / (2.0 + 4.0 * 6.0), 0.03);

    // Beyond the maximum distance the sound gets no quieter.
    const double atMax = LoudnessAt(100.0f);
    const double beyond = LoudnessAt(400.0f);
    EXPECT_GT(atMax, 0.0);
    EXPECT_NEAR(beyond / atMax, 1.0, 0.1);
}

TEST_F(Sound3DTest, FactorsWaitForApply3DEvenForNewChannels)
{
    ASSERT_NO_FATAL_FAILURE(UseDistances(2.0f, 100.0f));
    const double near = LoudnessAt(2.0f);

    // A steeper roll-off set but not yet applied: a channel started now still hears roll-off 1.
    ASSERT_TRUE(sound.Set3DFactors(-1.0f, 4.0f, -1.0f));
    const SoundVector p{0, 0, 8};
    const uint32_t channel = sound.SamplePlay3D(sample, &p, nullptr, nullptr);
    ASSERT_NE(channel, 0u);
    const auto [l0, r0] = Measure();
    EXPECT_NEAR((l0 + r0) / near, 2.0 / 8.0, 0.03);
    sound.Apply3D();
    const auto [l1, r1] = Measure();
    EXPECT_NEAR((l1 + r1) / near, 2.0 / (2.0 + 4.0 * 6.0), 0.03);
}

TEST_F(Sound3DTest, ConeFollowsTheSourceOrientation)
{
    // A source in front of the listener with a narrow cone and a silent outside: heard only while it
    // faces the listener (engine −z from where it stands).
    Listen({0, 0, 1});
    sound.Apply3D();
    const SoundVector p{0, 0, 10};
    const uint32_t channel = sound.SamplePlay3D(sample, &p, nullptr, nullptr);
    ASSERT_NE(channel, 0u);
    ASSERT_TRUE(sound.ChannelSet3DAttributes(channel, -1, -1.0f, -1.0f, 60, 90, 0));
    struct Case
    {
        SoundVector orientation;
        bool heard;
    };
    for (const Case c : {Case{{0, 0, -1}, true}, Case{{0, 0, 1}, false}})
    {
        ASSERT_TRUE(sound.ChannelSet3DPosition(channel, nullptr, &c.orientation, nullptr));
        sound.Apply3D();
        const auto [l, r] = Measure();
        if (c.heard)
            EXPECT_GT(l + r, 1000.0) << c.orientation.z;
        else
            EXPECT_LT(l + r, 50.0) << c.orientation.z;
    }
}

TEST_F(Sound3DTest, ChannelAttributesOverrideSampleDefaults)
{
    Listen({0, 0, 1});
    sound.Apply3D();
    const SoundVector p{0, 0, 8};
    const uint32_t channel = sound.SamplePlay3D(sample, &p, nullptr, nullptr);
    const auto [l0, r0] = Measure();
    // A minimum distance of 10 puts the source at 8 inside it: full volume.
    ASSERT_TRUE(sound.ChannelSet3DAttributes(channel, -1, 10.0f, 1000.0f, -1, -1, -1));
    sound.Apply3D();
    const auto [l1, r1] = Measure();
    EXPECT_NEAR((l1 + r1) / (l0 + r0), 8.0, 0.5);
}

// Zero crossings of the left channel: twice the heard frequency times the duration.
int Crossings(const std::vector<int16_t>& stereo)
{
    int count = 0;
    for (size_t f = 1; f < stereo.size() / 2; ++f)
        if ((stereo[(f - 1) * 2] < 0) != (stereo[f * 2] < 0)) ++count;
    return count;
}

TEST_F(Sound3DTest, ApproachingSourceSoundsHigherWithDoppler)
{
    Listen({0, 0, 1});
    const SoundVector ahead{0, 0, 10};
    const SoundVector approaching{0, 0, -100}; // toward the listener at the origin
    struct Case
    {
        float doppler;
        double ratio; // heard / played frequency
    };
    for (const Case c : {Case{0.0f, 1.0}, Case{1.0f, 343.3 / (343.3 - 100.0)}})
    {
        ASSERT_TRUE(sound.Set3DFactors(-1.0f, -1.0f, c.doppler));
        sound.Apply3D();
        const uint32_t channel = sound.SamplePlay3D(sample, &ahead, nullptr, &approaching);
        Render(sound, 2048);
        const int crossings = Crossings(Render(sound, kTenth));
        EXPECT_NEAR(crossings / (2.0 * 440.0 * 0.1), c.ratio, 0.05) << "doppler " << c.doppler;
        sound.ChannelStop(channel);
    }
}

TEST_F(Sound3DTest, PlainChannelsHaveNo3D)
{
    const std::vector<uint8_t> plain = MakeWav(Tone(kTenth, 2, 440, 20000, 20000), 2);
    const uint32_t plainSample = sound.SampleLoad(plain, 1, 0);
    const SoundVector p{1, 0, 0};
    EXPECT_EQ(sound.SamplePlay3D(plainSample, &p, nullptr, nullptr), 0u);
    EXPECT_EQ(sound.ErrorGetCode(), CSoundSystem::kErrorNo3D);
    const uint32_t channel = sound.SamplePlay(plainSample);
    ASSERT_NE(channel, 0u);
    EXPECT_FALSE(sound.ChannelSet3DPosition(channel, &p, nullptr, nullptr));
    EXPECT_EQ(sound.ErrorGetCode(), CSoundSystem::kErrorNo3D);
}

TEST_F(Sound3DTest, ModuleMusicWith3DFlagIsPositioned)
{
    const std::vector<uint8_t> mod = MakeMod();
    const uint32_t music = sound.MusicLoad(mod, 133); // ramp + loop + 3D
    ASSERT_NE(music, 0u);
    ASSERT_TRUE(sound.ChannelSet3DAttributes(music, -1, 35.0f, 1000.0f, -1, -1, -1));
    Listen({0, 0, 1});
    const SoundVector right{40, 0, 0};
    ASSERT_TRUE(sound.ChannelSet3DPosition(music, &right, nullptr, nullptr));
    sound.Apply3D();
    ASSERT_TRUE(sound.MusicPlay(music));
    const auto [l, r] = Measure();
    EXPECT_GT(r, 1.5 * l);
    EXPECT_GT(r, 500.0);

    const uint32_t flat = sound.MusicLoad(mod, 5);
    EXPECT_FALSE(sound.ChannelSet3DPosition(flat, &right, nullptr, nullptr));
}
} // namespace
