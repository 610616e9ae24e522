// Fire: seeding, blur and shift with black borders, on plain pixel buffers.
#include "resources/Fire.h"
#include "app/FrameClock.h"

#include <gtest/gtest.h>

#include <cstring>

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
