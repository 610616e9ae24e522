#include "core/FrameClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace
{
class FixedStep : public ::testing::TestWithParam<std::tuple<float, uint32_t>>
{
protected:
    void TearDown() override
    {
        FrameClock::SetFixedStep(false, 25.0f);
        FrameClock::SetFrameNumber(0);
    }
};

TEST_P(FixedStep, FrameKIsAtKOverFramesPerSecond)
{
    const auto [fps, frame] = GetParam();
    FrameClock::SetFixedStep(true, fps);
    FrameClock::SetFrameNumber(frame);
    const float first = FrameClock::Now();
    // 29.97 steps by its exact NTSC fraction, 1001/30000 s.
    const double rate = fps == 29.97f ? 30000.0 / 1001.0 : fps;
    EXPECT_NEAR(first, static_cast<double>(frame) / rate, 1e-6 * (1.0 + frame / rate));
    // Every call within one frame gives the same time.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(FrameClock::Now(), first);
    EXPECT_TRUE(FrameClock::IsFixedStep());
    EXPECT_EQ(FrameClock::GetFrameNumber(), frame);
}

INSTANTIATE_TEST_SUITE_P(Table, FixedStep,
                         ::testing::Combine(::testing::Values(25.0f, 30.0f, 29.97f, 60.0f),
                                            ::testing::Values(0u, 1u, 24u, 25u, 1000u, 90000u)),
                         [](const ::testing::TestParamInfo<std::tuple<float, uint32_t>>& info)
                         {
                             // "29.97" becomes "29_97": a test name takes letters, digits and '_' only.
                             char fps[32];
                             std::snprintf(fps, sizeof fps, "%g", std::get<0>(info.param));
                             std::string name = std::string("Fps") + fps;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name + "_Frame" + std::to_string(std::get<1>(info.param));
                         });

// A fractional rate steps by its exact fraction: an hour of 30000/1001 frames ends at 3603.6 s exactly.
TEST(FrameClock, FractionalStepIsExact)
{
    FrameClock::SetFixedStep(true, CFrameRate{30000, 1001});
    EXPECT_EQ(FrameClock::GetStepRate(), (CFrameRate{30000, 1001}));
    EXPECT_EQ(FrameClock::TimeOfFrame(108000), 3603.6f);
    EXPECT_EQ(FrameClock::TimeOfFrame(30000), 1001.0f);
    FrameClock::SetFixedStep(true, 23.976f);
    EXPECT_EQ(FrameClock::GetStepRate(), (CFrameRate{24000, 1001}));
    EXPECT_EQ(FrameClock::TimeOfFrame(24000), 1001.0f);
    FrameClock::SetFixedStep(false, 25.0f);
}

TEST(FrameClock, RealTimeNeverGoesBackwards)
{
    FrameClock::SetFixedStep(false, 25.0f);
    FrameClock::Init();
    float previous = FrameClock::Now();
    EXPECT_GE(previous, 0.0f);
    for (int i = 0; i < 100000; ++i)
    {
        const float now = FrameClock::Now();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(FrameClock, LeavingFixedStepReturnsToRealTime)
{
    FrameClock::SetFixedStep(true, 25.0f);
    FrameClock::SetFrameNumber(250000); // 10000 s, far beyond this process's age
    EXPECT_FLOAT_EQ(FrameClock::Now(), 10000.0f);
    FrameClock::SetFixedStep(false, 25.0f);
    FrameClock::SetFrameNumber(0);
    EXPECT_LT(FrameClock::Now(), 10000.0f);
    EXPECT_FALSE(FrameClock::IsFixedStep());
}

TEST(FrameClock, SharedRandomStaysInRange)
{
    FrameClock::Init();
    for (int i = 0; i < 1000; ++i)
    {
        const int value = SharedRandom();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
    }
}

// One seed gives one sequence of draws (what makes a recording the same each time); another seed another.
TEST(FrameClock, ReseedingRepeatsTheDraws)
{
    const auto draws = [](uint32_t seed)
    {
        FrameClock::SeedRandom(seed);
        std::vector<int> values(16);
        for (int& value : values)
            value = SharedRandom();
        return values;
    };
    const std::vector<int> first = draws(7);
    EXPECT_EQ(draws(7), first);
    EXPECT_NE(draws(8), first);
}
} // namespace

// A seek in a window sets the real-time clock; a paused clock holds its time, and resuming runs on from
// that time without a jump.
TEST(RealTimeClock, SetNowAndPauseHoldTheTime)
{
    FrameClock::SetFixedStep(false, 25.0f);
    FrameClock::SetPaused(true);
    EXPECT_TRUE(FrameClock::IsPaused());
    FrameClock::SetNow(42.5f);
    EXPECT_EQ(FrameClock::Now(), 42.5f);
    EXPECT_EQ(FrameClock::Now(), 42.5f);
    FrameClock::SetPaused(false);
    EXPECT_FALSE(FrameClock::IsPaused());
    const float resumed = FrameClock::Now();
    EXPECT_GE(resumed, 42.5f);
    FrameClock::SetNow(7.0f);
    EXPECT_GE(FrameClock::Now(), 7.0f);
    EXPECT_LT(FrameClock::Now(), 42.5f);
    // The fixed step ignores the pause: a recording never stands still.
    FrameClock::SetPaused(true);
    FrameClock::SetFixedStep(true, 10.0f);
    FrameClock::SetFrameNumber(30);
    EXPECT_FLOAT_EQ(FrameClock::Now(), 3.0f);
    FrameClock::SetFixedStep(false, 25.0f);
    FrameClock::SetPaused(false);
    FrameClock::SetFrameNumber(0);
}
