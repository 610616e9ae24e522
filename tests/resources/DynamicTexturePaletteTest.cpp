// Dynamic texture base: palette ramps, the "Palette" parameter, update gating, writing through the palette.
#include "ImageFixtures.h"

#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "render/DynamicTexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace fixtures;

namespace
{
// Counts its updates; its indices are a plain ramp.
class CCounting : public CDynamicTexture
{
public:
    CCounting(int w, int h, const PixelFormat& f) : CDynamicTexture(nullptr, w, h, f) {}
    int Updates = 0;

protected:
    void Advance(float) override
    {
        ++Updates;
        for (size_t i = 0; i < m_indices.size(); ++i)
            m_indices[i] = static_cast<uint8_t>(i);
    }
};

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return r << 16 | g << 8 | b;
}

TEST(DynamicTexturePalette, DefaultRamps)
{
    CCounting t(8, 8, PixelFormat::Rgb32());
    const std::pair<int, uint32_t> cases[] = {
        {0, Rgb(0, 0, 0)},
        {15, Rgb(20, 20, 20)},
        {31, Rgb(200, 0, 0)},
        {47, Rgb(252, 160, 0)},
        {63, Rgb(252, 252, 80)},
        {255, Rgb(252, 252, 252)},
        // 0 -> 15: step 20 / 15 per entry, truncated: entry 7 is 9.33 -> 9.
        {7, Rgb(9, 9, 9)},
        // 15 -> 31: red +11.25, green and blue -1.25 per entry: entry 16 is 31.25, 18.75.
        {16, Rgb(31, 18, 18)},
        // 63 -> 255 blue: 80 + j * 172 / 192; entry 159 (j = 96) is 166.
        {159, Rgb(252, 252, 166)}};
    for (auto [index, colour] : cases)
        EXPECT_EQ(t.GetColor(index), colour) << index;
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t.GetPaletteEntry(i), t.GetColor(i));
}

TEST(DynamicTexturePalette, PackedFor16BitDisplays)
{
    for (const PixelFormat& f : {PixelFormat::Rgb565(), PixelFormat::Rgb555()})
    {
        CCounting t(8, 8, f);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(t.GetPaletteEntry(i), PackPixel16(f, t.GetColor(i)));
        // 252 keeps its top bits: all ones in 5-5-5, green 63 in 5-6-5.
        EXPECT_EQ(t.GetPaletteEntry(255), f.Is555() ? 0x7FFFu : 0xFFFFu);
    }
}

TEST(DynamicTexturePalette, ParameterTextMakesRamps)
{
    CCounting t(8, 8, PixelFormat::Rgb32());
    EXPECT_TRUE(t.SetParameter("Palette", "0=0,0,0;128=255,0,0;255=255,255,0"));
    EXPECT_EQ(t.PaletteText, "0=0,0,0;128=255,0,0;255=255,255,0");
    EXPECT_EQ(t.GetColor(0), Rgb(0, 0, 0));
    EXPECT_EQ(t.GetColor(64), Rgb(127, 0, 0)); // 64 * 255 / 128 = 127.5, truncated
    EXPECT_EQ(t.GetColor(128), Rgb(255, 0, 0));
    EXPECT_EQ(t.GetColor(255), Rgb(255, 255, 0));
    EXPECT_EQ(t.GetColor(192), Rgb(255, static_cast<uint32_t>(64 * (255.0f / 127.0f)), 0));
}

TEST(DynamicTexturePalette, EntryForms)
{
    struct Case
    {
        const char* text;
        int index;
        uint32_t colour;
    };
    const Case cases[] = {
        // Four components: alpha is read and not used.
        {"10=99,1,2,3;20=99,1,2,3", 15, Rgb(1, 2, 3)},
        // Entries that do not split into two pieces or three / four components are skipped.
        {"10=1,2,3;junk;12=7=8;14=1,2;20=1,2,3", 15, Rgb(1, 2, 3)},
        // Components are clamped to bytes.
        {"100=300,-5,256;101=0,0,0", 100, Rgb(255, 0, 255)},
        // Indices outside 0..255 are clamped.
        {"-20=10,10,10;300=30,30,30", 255, Rgb(30, 30, 30)},
        {"-20=10,10,10;300=30,30,30", 0, Rgb(10, 10, 10)},
        // Equal indices: the second colour wins.
        {"50=1,1,1;50=2,2,2", 50, Rgb(2, 2, 2)},
    };
    for (const Case& c : cases)
    {
        CCounting t(8, 8, PixelFormat::Rgb32());
        t.SetPaletteText(c.text);
        EXPECT_EQ(t.GetColor(c.index), c.colour) << c.text;
    }
}

TEST(DynamicTexturePalette, FallingRampIsSkippedAndOthersKeepTheirColour)
{
    CCounting t(8, 8, PixelFormat::Rgb32());
    const uint32_t before = t.GetColor(150);
    const uint32_t before200 = t.GetColor(200);
    LogCatcher log;
    t.SetPaletteText("200=255,255,255;100=0,0,0;120=0,0,255");
    EXPECT_TRUE(log.AnyStartsWith("Warning : Palette ramp from entry 200 down to entry 100 skipped"));
    // The 200 -> 100 ramp is skipped (entry 200 and those between keep their colour); 100 -> 120 applies.
    EXPECT_EQ(t.GetColor(150), before);
    EXPECT_EQ(t.GetColor(200), before200);
    EXPECT_EQ(t.GetColor(110), Rgb(0, 0, 127));

    // A single entry makes no ramp: nothing changes.
    CCounting single(8, 8, PixelFormat::Rgb32());
    const uint32_t old = single.GetColor(100);
    single.SetPaletteText("100=9,8,7");
    EXPECT_EQ(single.GetColor(100), old);
}

TEST(DynamicTexturePalette, UnknownParameterIsFatalWithTheList)
{
    CCounting t(8, 8, PixelFormat::Rgb32());
    const std::string text = FatalText([&] { t.SetParameter("Speed", "1"); });
    EXPECT_EQ(text.rfind("Could not find Parameter [Speed]\r\n Available are : \r\n", 0), 0u) << text;
    EXPECT_NE(text.find(" - Palette\r\n"), std::string::npos);
    EXPECT_NE(text.find(" - UpdateInterval\r\n"), std::string::npos);
    EXPECT_TRUE(t.SetParameter("UpdateInterval", "0.25"));
    EXPECT_FLOAT_EQ(t.UpdateInterval, 0.25f);
}

TEST(DynamicTextureUpdate, UpdateIntervalGatesUpdates)
{
    FrameClock::SetFixedStep(true, 4.0f); // a frame every 0.25 s
    CCounting t(8, 8, PixelFormat::Rgb32());
    t.UpdateInterval = 1.0f;
    for (uint32_t frame = 0; frame <= 16; ++frame)
    {
        FrameClock::SetFrameNumber(frame);
        t.Update();
    }
    // Updates at 1, 2, 3 and 4 seconds.
    EXPECT_EQ(t.Updates, 4);
    EXPECT_FLOAT_EQ(t.LastUpdate, 4.0f);
    FrameClock::SetFrameNumber(0);
    FrameClock::SetFixedStep(false, 25.0f);
}

TEST(DynamicTextureUpdate, WritesThroughThePaletteHonouringThePitch)
{
    for (const PixelFormat& f : {PixelFormat::Rgb32(), PixelFormat::Rgb565()})
    {
        FrameClock::SetFixedStep(true, 1.0f);
        FrameClock::SetFrameNumber(5);
        CCounting t(3, 2, f);
        t.Update();
        const size_t bpp = f.Is16() ? 2 : 4;
        const int pitch = static_cast<int>(3 * bpp + 6);
        std::vector<uint8_t> block(static_cast<size_t>(pitch) * 2, 0xEE);
        t.WritePixels(block.data(), pitch);
        for (int y = 0; y < 2; ++y)
        {
            for (int x = 0; x < 3; ++x)
            {
                uint32_t value = 0;
                std::memcpy(&value, block.data() + y * pitch + x * bpp, bpp);
                EXPECT_EQ(value, t.GetPaletteEntry(y * 3 + x));
            }
            for (size_t pad = 3 * bpp; pad < static_cast<size_t>(pitch); ++pad)
                EXPECT_EQ(block[y * pitch + pad], 0xEE); // padding untouched
        }
        FrameClock::SetFrameNumber(0);
        FrameClock::SetFixedStep(false, 25.0f);
    }
}

// A locked pitch narrower than a row of display pixels (a 16-bit alpha texture on a 32-bit display):
// every row is clipped to the pitch and nothing is written past the pitch x height block.
TEST(DynamicTextureUpdate, NarrowPitchClipsRowsToTheLockedBlock)
{
    struct Case
    {
        const char* name;
        PixelFormat format;
        int pitch;
    };
    const Case cases[] = {{"HalfRow32", PixelFormat::Rgb32(), 5 * 2},
                          {"OddBytes32", PixelFormat::Rgb32(), 7},
                          {"HalfRow16", PixelFormat::Rgb565(), 5},
                          {"OnePixel16", PixelFormat::Rgb565(), 2}};
    FrameClock::SetFixedStep(true, 1.0f);
    FrameClock::SetFrameNumber(5);
    for (const Case& c : cases)
    {
        CCounting t(5, 3, c.format);
        t.Update();
        const size_t bpp = c.format.Is16() ? 2 : 4;
        constexpr size_t kGuard = 64;
        const size_t blockSize = static_cast<size_t>(c.pitch) * 3;
        std::vector<uint8_t> block(blockSize + kGuard, 0xEE);
        t.WritePixels(block.data(), c.pitch);
        const size_t columns = static_cast<size_t>(c.pitch) / bpp;
        for (int y = 0; y < 3; ++y)
            for (size_t x = 0; x < columns; ++x)
            {
                uint32_t value = 0;
                std::memcpy(&value, block.data() + y * c.pitch + x * bpp, bpp);
                EXPECT_EQ(value, t.GetPaletteEntry(y * 5 + static_cast<int>(x)))
                    << c.name << " " << x << "," << y;
            }
        for (size_t i = blockSize; i < block.size(); ++i)
            ASSERT_EQ(block[i], 0xEE) << c.name << ": written past the locked block at byte " << i;
    }
    FrameClock::SetFrameNumber(0);
    FrameClock::SetFixedStep(false, 25.0f);
}

TEST(DynamicTextureRegistry, SortedNamesAndUnknownEffect)
{
    std::vector<std::string> names;
    for (const auto& entry : DynamicTextureRegistry())
        names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Fire", "Plasma"}));
    EXPECT_EQ(FatalText([] { CreateDynamicTextureEffect("Smoke", nullptr); }),
              "Could not find DynaTexture [Smoke].\r\n Available are : \r\n - Fire\r\n - Plasma\r\n");
    // The lookup is by exact name.
    EXPECT_EQ(FatalText([] { CreateDynamicTextureEffect("fire", nullptr); })
                  .rfind("Could not find DynaTexture [fire].", 0),
              0u);
    // Without a texture an effect has no pixels and updates safely.
    auto fire = CreateDynamicTextureEffect("Fire", nullptr);
    ASSERT_TRUE(fire);
    fire->Update();
    EXPECT_TRUE(fire->GetIndices().empty());
}
} // namespace
