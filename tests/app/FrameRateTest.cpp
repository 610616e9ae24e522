// Frame rates as exact fractions: reading them from text, and the units (samples) before a frame.
#include "core/FrameRate.h"

#include <gtest/gtest.h>

namespace
{
TEST(FrameRate, TextIsReadAsTheExactFractionItWrites)
{
    struct Case
    {
        const char* text;
        int64_t num, den;
    };
    // Decimal text such as 29.97 or 23.98 maps to the 1001-denominator rate. Other decimals become
    // their exact reduced fraction: "12.5" gives 25/2, "29.9" gives 299/10, and "60/2" reduces to
    // 30/1. "-3" parses here.
    const Case cases[] = {
        {"25", 25, 1},
        {"30", 30, 1},
        {"29.97", 30000, 1001},
        {"29.970", 30000, 1001},
        {"23.976", 24000, 1001},
        {"23.98", 24000, 1001},
        {"59.94", 60000, 1001},
        {"47.952", 48000, 1001},
        {"119.88", 120000, 1001},
        {"30000/1001", 30000, 1001},
        {"24000/1001", 24000, 1001},
        {"60/2", 30, 1},
        {"12.5", 25, 2},
        {"24.5", 49, 2},
        {"29.9", 299, 10},
        {"30.0", 30, 1},
        {"0.5", 1, 2},
        {"+25", 25, 1},
        {"-3", -3, 1},
        {"25.", 25, 1},
        {".5", 1, 2},
    };
    for (const Case& c : cases)
    {
        const std::optional<CFrameRate> rate = ParseFrameRateText(c.text);
        ASSERT_TRUE(rate) << c.text;
        EXPECT_EQ(*rate, (CFrameRate{c.num, c.den})) << c.text << " gave " << rate->Text();
    }
    // Trailing spaces, exponents, a zero denominator and numbers too large for the fraction are
    // all rejected.
    for (const char* bad : {"", "abc", "25fps", "1/0", "/2", "3/", "1.5/2", "nan", "1e2", "25 ", ".", "+",
                            "99999999999", "1/99999999999"})
        EXPECT_FALSE(ParseFrameRateText(bad)) << "\"" << bad << "\"";
}

TEST(FrameRate, ValuesBecomeTheirFraction)
{
    EXPECT_EQ(FrameRateOfValue(25.0), (CFrameRate{25, 1}));
    EXPECT_EQ(FrameRateOfValue(29.97f), (CFrameRate{30000, 1001}));
    EXPECT_EQ(FrameRateOfValue(23.976f), (CFrameRate{24000, 1001}));
    EXPECT_EQ(FrameRateOfValue(59.94), (CFrameRate{60000, 1001}));
    EXPECT_EQ(FrameRateOfValue(12.5), (CFrameRate{25, 2}));
    EXPECT_EQ(FrameRateOfValue(0.0).numerator, 0);
    EXPECT_EQ((CFrameRate{30000, 1001}).Text(), "30000/1001");
    EXPECT_EQ((CFrameRate{25, 1}).Text(), "25");
}

// Rounds frame × units × den / num to the nearest whole number. Frame 1 at 44100 and 30000/1001
// gives 1471.47, so 1471.
TEST(FrameRate, UnitsBeforeAFrameAreTheRoundedExactShare)
{
    const CFrameRate ntsc{30000, 1001};
    EXPECT_EQ(UnitsBeforeFrame(0, 44100, ntsc), 0u);
    EXPECT_EQ(UnitsBeforeFrame(1, 44100, ntsc), 1471u); // 1471.47
    EXPECT_EQ(UnitsBeforeFrame(2, 44100, ntsc), 2943u); // 2942.94
    EXPECT_EQ(UnitsBeforeFrame(3600, 44100, ntsc), 5297292u);
    EXPECT_EQ(UnitsBeforeFrame(1, 44100, CFrameRate{24, 1}), 1838u); // 1837.5, halves up
    EXPECT_EQ(UnitsBeforeFrame(25, 44100, CFrameRate{25, 1}), 44100u);
    // Days of frames do not overflow.
    EXPECT_EQ(UnitsBeforeFrame(30000ull * 86400, 44100, ntsc), 44100ull * 1001 * 86400);
    // A zero numerator yields 0 instead of dividing by zero.
    EXPECT_EQ(UnitsBeforeFrame(10, 44100, CFrameRate{0, 1}), 0u);
}
} // namespace
