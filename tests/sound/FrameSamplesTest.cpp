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
        {44100, 30, 1, 1470, 1470},     {44100, 25, 1, 1764, 1764},       {44100, 24, 1, 1837, 1838},
        {44100, 60, 1, 735, 735},       {44100, 30000, 1001, 1471, 1472}, {44100, 24000, 1001, 1839, 1840},
        {44100, 60000, 1001, 735, 736}, {48000, 7, 1, 6857, 6858},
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
            // After every frame the total is the exact share of the elapsed time, rounded (halves up).
            const uint64_t share = (f + 1) * c.rate * c.den;
            ASSERT_EQ(counter.TotalSamples(), (2 * share + c.num) / (2 * c.num));
        }
        EXPECT_EQ(counter.Frame(), frames);
        EXPECT_EQ(counter.TotalSamples(), 10ull * c.rate * c.den);
    }
}

// An hour and more of frames at the NTSC rates: the counts alternate between the two neighbours of the
// exact share, and the total after N frames is round(N · 44100 · 1001 / (1000 · base)) at every N.
TEST(FrameSampleCounterTest, NtscRatesKeepTheExactShareOverLongRuns)
{
    for (const uint32_t num : {24000u, 30000u, 60000u})
    {
        CFrameSampleCounter counter(44100, num, 1001);
        const uint64_t frames = 4 * 3600 * num / 1000; // four hours
        const uint64_t low = 44100ull * 1001 / num;
        uint64_t counted = 0;
        for (uint64_t f = 1; f <= frames; ++f)
        {
            const uint32_t n = counter.Next();
            counted += n;
            ASSERT_TRUE(n == low || n == low + 1) << num << " frame " << f << ": " << n;
            const uint64_t share = f * 44100 * 1001;
            ASSERT_EQ(counted, (2 * share + num) / (2 * num)) << num << " frame " << f;
        }
        EXPECT_EQ(counter.TotalSamples(), counted);
    }
    // The recording of the acceptance: 3600 frames at 29.97 carry 5,297,292 samples (not 5,474,441).
    CFrameSampleCounter ntsc(44100, 30000, 1001);
    for (int f = 0; f < 3600; ++f)
        ntsc.Next();
    EXPECT_EQ(ntsc.TotalSamples(), 5297292u);
}

TEST(FrameSampleCounterTest, ZeroRateCountsAsOne)
{
    CFrameSampleCounter counter(44100, 0, 0);
    EXPECT_EQ(counter.Next(), 44100u);
}
} // namespace
