#include "sound/FrameSamples.h"

#include <gtest/gtest.h>

namespace
{
TEST(FrameSampleCounterTest, CarriesTheRemainder)
{
    struct Case
    {
        uint32_t rate, num, den;
        uint32_t low, high; // per-frame counts that may occur
    };
    const Case cases[] = {
        {44100, 30, 1, 1470, 1470}, {44100, 25, 1, 1764, 1764},       {44100, 24, 1, 1837, 1838},
        {44100, 60, 1, 735, 735},   {44100, 30000, 1001, 1471, 1472}, {48000, 7, 1, 6857, 6858},
    };
    for (const Case& c : cases)
    {
        CFrameSampleCounter counter(c.rate, c.num, c.den);
        const uint64_t frames = 10 * static_cast<uint64_t>(c.num);
        for (uint64_t f = 0; f < frames; ++f)
        {
            const uint32_t n = counter.Next();
            ASSERT_GE(n, c.low) << c.rate << "/" << c.num;
            ASSERT_LE(n, c.high) << c.rate << "/" << c.num;
            // After every frame the total is the exact share of the elapsed time, rounded down.
            ASSERT_EQ(counter.TotalSamples(), (f + 1) * c.rate * c.den / c.num);
        }
        EXPECT_EQ(counter.Frame(), frames);
        EXPECT_EQ(counter.TotalSamples(), 10ull * c.rate * c.den);
    }
}

TEST(FrameSampleCounterTest, ZeroRateCountsAsOne)
{
    CFrameSampleCounter counter(44100, 0, 0);
    EXPECT_EQ(counter.Next(), 44100u);
}
} // namespace
