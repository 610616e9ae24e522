/*
 * Checks that NameKey gives fixed 16-bit keys for known names and that Format returns text longer
 * than a small buffer.
 */
#include "core/NameKey.h"
#include "core/Format.h"

#include <gtest/gtest.h>

TEST(NameKey, MatchesKnownKeys)
{
    struct Case
    {
        const char* name;
        uint16_t key;
    } cases[] = {{"123456789", 0x374B}, {"StartTime", 0x025C}, {"LifeTime", 0xD431}};
    for (const Case& c : cases)
        EXPECT_EQ(NameKey(c.name), c.key) << c.name;
}

TEST(Format, GrowsPastTheSmallBuffer)
{
    const std::string longText(5000, 'x');
    const std::string out = Format("[%s]", longText.c_str());
    // 5000 characters plus the two brackets.
    ASSERT_EQ(out.size(), 5002u);
    EXPECT_EQ(out.front(), '[');
    EXPECT_EQ(out.back(), ']');
    EXPECT_EQ(Format("%.3f", 8.7f), "8.700");
}
