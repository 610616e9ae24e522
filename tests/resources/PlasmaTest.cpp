// Plasma: ring and wave tables, moving offsets, byte additions.
#include "render/Plasma.h"
#include "core/FrameClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
void UpdateAt(CDynamicTexture& effect, uint32_t frame, float stepsPerSecond)
{
    FrameClock::SetFixedStep(true, stepsPerSecond);
    FrameClock::SetFrameNumber(frame);
    effect.LastUpdate = -1000.0f;
    effect.Update();
    FrameClock::SetFrameNumber(0);
    FrameClock::SetFixedStep(false, 25.0f);
}

TEST(Plasma, TablesHoldRingsAndWaves)
{
    const int w = 16, h = 8;
    CPlasma plasma(nullptr, w, h, PixelFormat::Rgb32());
    const auto rings = plasma.GetRings();
    const auto waves = plasma.GetWaves();
    ASSERT_EQ(rings.size(), static_cast<size_t>(4 * w * h));
    auto at = [&](int k, int l) { return static_cast<size_t>(k * 2 * w + l); };
    // The centre (row height, column width) is at distance 0.
    EXPECT_EQ(rings[at(h, w)], 0);
    EXPECT_EQ(waves[at(h, w)], 80);
    // Corner: distance sqrt(8^2 + 16^2) = 17.89 -> rings 178, waves (sin(2.236) + 1) * 80 = 142.9 -> 142.
    EXPECT_EQ(rings[at(0, 0)], 178);
    EXPECT_EQ(waves[at(0, 0)], 142);
    // Row 0, column 16: distance 8 -> 80.
    EXPECT_EQ(rings[at(0, 16)], 80);
    for (uint8_t v : waves)
        EXPECT_LE(v, 160);

    // Rings keep the low 8 bits of ten times the distance: 32 x 32 has corner distance 45.25 -> 452 -> 196.
    CPlasma big(nullptr, 32, 32, PixelFormat::Rgb32());
    EXPECT_EQ(big.GetRings()[0], 452 & 0xFF);
}

TEST(Plasma, IndicesAtTimeZero)
{
    // At t = 0 every window starts at column width and row height / 2:
    // index(x, y) = rings[y + 8][x + 16] + 3 * waves[y + 8][x + 16] (mod 256).
    const int w = 16, h = 16;
    CPlasma plasma(nullptr, w, h, PixelFormat::Rgb32());
    UpdateAt(plasma, 0, 1.0f);
    // Pixel (0, 0): distance 8 -> ring 80, wave (sin(1) + 1) * 80 = 147; 80 + 441 = 521 -> 9.
    EXPECT_EQ(plasma.GetIndices()[0], 9);
    const auto rings = plasma.GetRings();
    const auto waves = plasma.GetWaves();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const size_t t = static_cast<size_t>((y + 8) * 2 * w + x + 16);
            EXPECT_EQ(plasma.GetIndices()[static_cast<size_t>(y * w + x)],
                      static_cast<uint8_t>(rings[t] + 3 * waves[t]));
        }
}

TEST(Plasma, MovesWithTimeAndFillsRowsOfAnyWidth)
{
    for (int w : {8, 12, 13, 64})
    {
        const int h = 10;
        CPlasma plasma(nullptr, w, h, PixelFormat::Rgb565());
        UpdateAt(plasma, 0, 1.0f);
        const std::vector<uint8_t> first(plasma.GetIndices().begin(), plasma.GetIndices().end());
        UpdateAt(plasma, 7, 1.0f);
        const std::vector<uint8_t> later(plasma.GetIndices().begin(), plasma.GetIndices().end());
        EXPECT_NE(first, later) << w;
        // At t = 7: a = round((cos 3.5 + 1) * w/2), b = round((sin 3.5 + 1) * h/2), and so on.
        const double t = 7.0;
        const int w2 = w / 2, h2 = h / 2;
        auto r = [](double v) { return static_cast<int>(std::lround(v)); };
        const int a = r((std::cos(0.5 * t) + 1) * w2), b = r((std::sin(0.5 * t) + 1) * h2);
        const int c = r((std::cos(-t / 6) + 1) * w2), d = r((std::sin(t / 6) + 1) * h2);
        const int e = r((std::cos(t / 3) + 1) * w2), f = r((std::sin(-t / 3) + 1) * h2);
        const int g = r((std::cos(-t / 7) + 1) * w2), hh = r((std::sin(-t / 7) + 1) * h2);
        const auto rings = plasma.GetRings();
        const auto waves = plasma.GetWaves();
        auto at = [&](int k, int l) { return static_cast<size_t>(k * 2 * w + l); };
        // The last column too: rows are filled to their end whatever the width.
        for (int y : {0, h - 1})
            for (int x : {0, w - 1})
                EXPECT_EQ(later[static_cast<size_t>(y * w + x)],
                          static_cast<uint8_t>(rings[at(y + b, x + a)] + waves[at(y + d, x + c)] +
                                               waves[at(y + f, x + e)] + waves[at(y + hh, x + g)]))
                    << w << " " << x << "," << y;
    }
}
} // namespace
