// Fire: seeding, blur and shift with black borders, on plain pixel buffers.
#include "render/Fire.h"
#include "core/FrameClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace
{
// Runs n updates on the fixed-step clock (a new frame per update so that the interval gate opens).
void RunUpdates(CDynamicTexture& effect, int n, int firstFrame = 1)
{
    FrameClock::SetFixedStep(true, 1.0f);
    for (int i = firstFrame; i < firstFrame + n; ++i)
    {
        FrameClock::SetFrameNumber(static_cast<uint32_t>(i));
        effect.Update();
    }
    FrameClock::SetFrameNumber(0);
    FrameClock::SetFixedStep(false, 25.0f);
}

TEST(Fire, BordersStayBlackAndHeatMovesDown)
{
    for (const PixelFormat& f : {PixelFormat::Rgb32(), PixelFormat::Rgb565()})
    {
        const int w = 64, h = 48;
        CFire fire(nullptr, w, h, f);
        RunUpdates(fire, 30);
        const auto indices = fire.GetIndices();
        ASSERT_EQ(indices.size(), static_cast<size_t>(w * h));
        int hot = 0, lowerHalfHot = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const uint8_t v = indices[static_cast<size_t>(y * w + x)];
                if (y < 2 || x == 0 || x == w - 1)
                {
                    EXPECT_EQ(v, 0) << x << "," << y;
                }
                hot += v != 0;
                lowerHalfHot += (v != 0 && y >= h / 2);
            }
        EXPECT_GT(hot, 0);
        // After 30 updates the heat has moved well below the seeded rows.
        EXPECT_GT(lowerHalfHot, 0);

        // The written texture shows palette entry 0 (black) on those borders.
        const size_t bpp = f.Is16() ? 2 : 4;
        std::vector<uint8_t> pixels(static_cast<size_t>(w * h) * bpp, 0xCC);
        fire.WritePixels(pixels.data(), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                uint32_t p = 0;
                std::memcpy(&p, pixels.data() + (static_cast<size_t>(y) * w + x) * bpp, bpp);
                EXPECT_EQ(p, fire.GetPaletteEntry(indices[static_cast<size_t>(y * w + x)]));
                if (y < 2 || x == 0 || x == w - 1)
                {
                    EXPECT_EQ(p, 0u);
                }
            }
    }
}

TEST(Fire, WorkFollowsIndicesAndBlurAveragesNeighbours)
{
    const int w = 16, h = 24;
    CFire fire(nullptr, w, h, PixelFormat::Rgb32());
    RunUpdates(fire, 12);
    const std::vector<uint8_t> before(fire.GetIndices().begin(), fire.GetIndices().end());
    RunUpdates(fire, 1, 13);
    const auto indices = fire.GetIndices();
    const auto work = fire.GetWork();
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), work.begin(), work.end()));
    // Rows from 10 down are not touched by the seeding (rows 0..6 and one spilled byte): each index is the
    // eighth of the sum of the eight neighbours one row up in the previous buffer.
    int nonZero = 0;
    for (int y = 10; y < h; ++y)
        for (int x = 1; x < w - 1; ++x)
        {
            unsigned sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx || dy) sum += before[static_cast<size_t>((y - 1 + dy) * w + x + dx)];
            EXPECT_EQ(indices[static_cast<size_t>(y * w + x)], sum >> 3) << x << "," << y;
            nonZero += indices[static_cast<size_t>(y * w + x)] != 0;
        }
    EXPECT_GT(nonZero, 0);
}

// One update from a cold start, replayed from the same random sequence: ten rounds of seeding (a hot
// byte in rows 0 and 1, then a three-byte blob of round(s * sin(pi * x / W)) in each of rows 0 to 6,
// spilling over row ends), then every inner pixel gets the eighth of its eight neighbours one row down.
TEST(Fire, OneUpdateSeedsBlursAndShiftsAsReplayed)
{
    for (auto [w, h] : {std::pair{16, 12}, std::pair{5, 9}})
    {
        const size_t size = static_cast<size_t>(w) * h;
        CFire fire(nullptr, w, h, PixelFormat::Rgb32());
        std::srand(1234);
        RunUpdates(fire, 1);

        std::srand(1234);
        std::vector<uint8_t> work(size, 0), indices(size, 0);
        auto put = [&](long at, uint8_t v)
        {
            if (at >= 0 && at < static_cast<long>(size)) work[static_cast<size_t>(at)] = v;
        };
        for (int round = 0; round < 10; ++round)
        {
            for (int r = 0; r < 2; ++r)
            {
                const int v = SharedRandom() % 255;
                const int x = SharedRandom() % w;
                put(static_cast<long>(r) * w + x, static_cast<uint8_t>(v));
            }
            for (int r = 0; r < 7; ++r)
            {
                const int x = SharedRandom() % w;
                const int s = SharedRandom() % 256;
                const auto c =
                    static_cast<uint8_t>(std::lround(s * std::sin(std::numbers::pi * x / w)) & 0xFF);
                for (long at = static_cast<long>(r) * w + x - 1; at <= static_cast<long>(r) * w + x + 1; ++at)
                    put(at, c);
            }
        }
        for (int y = 1; y <= h - 2; ++y)
            for (int x = 1; x <= w - 2; ++x)
            {
                unsigned sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (dx || dy) sum += work[static_cast<size_t>((y + dy) * w + x + dx)];
                indices[static_cast<size_t>((y + 1) * w + x)] = static_cast<uint8_t>(sum >> 3);
            }
        const auto got = fire.GetIndices();
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), indices) << w << "x" << h;
        const auto gotWork = fire.GetWork();
        EXPECT_EQ(std::vector<uint8_t>(gotWork.begin(), gotWork.end()), indices) << w << "x" << h;
        EXPECT_NE(indices, std::vector<uint8_t>(size, 0)) << w << "x" << h;
    }
}

TEST(Fire, TinySizesUpdateSafely)
{
    for (auto [w, h] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{8, 3}, std::pair{3, 8}, std::pair{1, 40},
                        std::pair{40, 1}, std::pair{0, 0}})
    {
        CFire fire(nullptr, w, h, PixelFormat::Rgb32());
        RunUpdates(fire, 5);
        const auto indices = fire.GetIndices();
        ASSERT_EQ(indices.size(), static_cast<size_t>(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (y < 2 || x == 0 || x == w - 1)
                {
                    EXPECT_EQ(indices[static_cast<size_t>(y * w + x)], 0) << w << "x" << h;
                }
    }
}
} // namespace
