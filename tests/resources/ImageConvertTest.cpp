// Layout conversions, reader choice by name, power-of-two fitting and resampling.
#include "ImageFixtures.h"

#include "core/Exceptions.h"
#include "resources/Image.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace fixtures;

namespace
{
TEST(ImageNames, ExtensionAndNoDitherRules)
{
    // The extension is the text after the last dot, upper-cased, so "a.b.JpG" gives "JPG"; a name
    // with no dot gives an empty string.
    EXPECT_EQ(UpperExtension("pics\\a.b.JpG"), "JPG");
    EXPECT_EQ(UpperExtension("a.png"), "PNG");
    EXPECT_EQ(UpperExtension("noext"), "");
    // Backslash and forward slash both count as folder separators.
    EXPECT_EQ(FileNamePart("c:\\show\\pics\\x.png"), "x.png");
    EXPECT_EQ(FileNamePart("pics/x.png"), "x.png");
    // The NoDither marker must match case exactly; all-lower and all-upper spellings are not
    // recognised.
    EXPECT_TRUE(IsNoDitherName("white.NoDither.png"));
    EXPECT_FALSE(IsNoDitherName("white.nodither.png"));
    EXPECT_FALSE(IsNoDitherName("white.NODITHER.png"));
    // Only the file name counts, not the folders.
    EXPECT_FALSE(IsNoDitherName("NoDither\\white.png"));
}

TEST(ImageConvert, ExpandTo32InPlace)
{
    // Three-byte pixels packed at the front of the buffer are spread in place to four bytes each,
    // so the buffer needs count * 4 bytes. With swap the first byte becomes the top colour byte
    // (11 22 33 gives 0x112233); without it the first byte is the lowest (0x332211).
    std::vector<uint8_t> block = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0};
    ExpandTo32(block.data(), 2, true);
    uint32_t p[2];
    std::memcpy(p, block.data(), 8);
    EXPECT_EQ(p[0], 0x112233u);
    EXPECT_EQ(p[1], 0x445566u);

    block = {0x11, 0x22, 0x33, 0, 0, 0, 0, 0};
    ExpandTo32(block.data(), 1, false);
    std::memcpy(p, block.data(), 4);
    EXPECT_EQ(p[0], 0x332211u);

    // Whatever lies after the 3-byte pixels never reaches the top byte; a longer run keeps every pixel.
    for (const bool swap : {true, false})
    {
        const size_t count = 37;
        std::vector<uint8_t> pixels(count * 4, 0xEE);
        // Byte i holds i*7+1, wrapping at 256, so pixel i's three bytes are i*21+1, i*21+8 and
        // i*21+15. The 0xEE filler beyond count*3 bytes must not appear in any result.
        for (size_t i = 0; i < count * 3; ++i)
            pixels[i] = static_cast<uint8_t>(i * 7 + 1);
        ExpandTo32(pixels.data(), count, swap);
        for (size_t i = 0; i < count; ++i)
        {
            const uint32_t b0 = static_cast<uint8_t>(i * 21 + 1), b1 = static_cast<uint8_t>(i * 21 + 8),
                           b2 = static_cast<uint8_t>(i * 21 + 15);
            uint32_t value = 0;
            std::memcpy(&value, pixels.data() + i * 4, 4);
            EXPECT_EQ(value, swap ? (b0 << 16 | b1 << 8 | b2) : (b2 << 16 | b1 << 8 | b0)) << i;
        }
    }
}

TEST(ImageConvert, PackTo16KeepsTheTopBits)
{
    struct Case
    {
        uint32_t rgb;
        uint16_t p565, p555;
    };
    // Expected values keep the top 5 bits of red and blue, and the top 6 (565) or 5 (555) bits of
    // green. For 0x84C21F that gives red 0x84>>3 = 16, green 0xC2>>2 = 48 or 0xC2>>3 = 24, and
    // blue 0x1F>>3 = 3.
    for (const Case& c :
         {Case{0xFFFFFF, 0xFFFF, 0x7FFF}, Case{0x000000, 0, 0}, Case{0xFF0000, 0xF800, 0x7C00},
          Case{0x00FF00, 0x07E0, 0x03E0}, Case{0x0000FF, 0x001F, 0x001F},
          Case{0x84C21F, uint16_t((0x84 >> 3) << 11 | (0xC2 >> 2) << 5 | (0x1F >> 3)),
               uint16_t((0x84 >> 3) << 10 | (0xC2 >> 3) << 5 | (0x1F >> 3))}})
    {
        std::vector<uint32_t> block = {c.rgb, c.rgb};
        // The 16-bit results overwrite the front of the same 32-bit buffer, so two packed pixels
        // fill its first four bytes.
        PackTo16(PixelFormat::Rgb565(), reinterpret_cast<uint8_t*>(block.data()), 2);
        uint16_t out[2];
        std::memcpy(out, block.data(), 4);
        EXPECT_EQ(out[0], c.p565);
        EXPECT_EQ(out[1], c.p565);
        block = {c.rgb};
        PackTo16(PixelFormat::Rgb555(), reinterpret_cast<uint8_t*>(block.data()), 1);
        std::memcpy(out, block.data(), 2);
        EXPECT_EQ(out[0], c.p555);
    }
}

// Loads with conversion on and returns the pixels as 16-bit values, also checking that the format
// chosen gave 2 bytes per pixel.
std::vector<uint16_t> Load16(const std::string& name, const std::vector<uint8_t>& file, const PixelFormat& f)
{
    Image image = LoadImageFromMemory(name, file, true, f);
    EXPECT_EQ(image.BytesPerPixel, 2);
    return {image.Data16(), image.Data16() + static_cast<size_t>(image.Width) * image.Height};
}

TEST(ImageLoad, PureRedPngIsFF0000On32Bits)
{
    Image image = LoadImageFromMemory("red.png", SolidPng(3, 2, 0xFF0000), true, PixelFormat::Rgb32());
    ASSERT_EQ(image.BytesPerPixel, 4);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(image.Data32()[i], 0xFF0000u);
}

TEST(ImageLoad, WhiteNoDitherOn16Bits)
{
    // Pure white must come out as the all-ones value for both readers, with or without the
    // NoDither marker.
    for (const char* name : {"white.NoDither.png", "white.NoDither.jpg", "white.png", "white.jpg"})
    {
        const std::vector<uint8_t> file =
            UpperExtension(name) == "PNG" ? SolidPng(8, 8, 0xFFFFFF) : SolidJpeg(8, 8, 0xFFFFFF);
        for (uint16_t p : Load16(name, file, PixelFormat::Rgb565()))
            EXPECT_EQ(p, 0xFFFF) << name;
        for (uint16_t p : Load16(name, file, PixelFormat::Rgb555()))
            EXPECT_EQ(p, 0x7FFF) << name;
    }
}

TEST(ImageLoad, ConvertFalseIsAlways32Bits)
{
    // With conversion off, the requested 16-bit format is ignored and pixels stay 32-bit 0xRRGGBB.
    Image image = LoadImageFromMemory("alpha.png", SolidPng(2, 2, 0x808080), false, PixelFormat::Rgb565());
    EXPECT_EQ(image.BytesPerPixel, 4);
    EXPECT_EQ(image.Data32()[3], 0x808080u);
    // JPEG decoding is lossy, so the red channel is checked against a margin rather than an exact
    // value.
    Image jpeg = LoadImageFromMemory("alpha.jpg", SolidJpeg(8, 8, 0xFF0000), false, PixelFormat::Rgb565());
    EXPECT_EQ(jpeg.BytesPerPixel, 4);
    // Red stays in the red byte whatever the display depth.
    EXPECT_GE((jpeg.Data32()[0] >> 16) & 0xFF, 250u);
    EXPECT_LE(jpeg.Data32()[0] & 0xFF, 5u);
}

TEST(ImageLoad, DitheringFollowsTheExactCaseNoDitherTest)
{
    // 0x84 lies between two 5-bit levels: packing gives one value, dithering a mix averaging to it.
    const auto file = SolidPng(8, 8, 0x848484);
    const auto packed = Load16("grey.NoDither.png", file, PixelFormat::Rgb565());
    // The lower-case "nodither" does not match the marker, so this load is dithered.
    const auto dithered = Load16("grey.nodither.png", file, PixelFormat::Rgb565());
    const uint16_t plain = PackPixel16(PixelFormat::Rgb565(), 0x848484);
    for (uint16_t p : packed)
        EXPECT_EQ(p, plain);
    double red = 0;
    bool mixed = false;
    for (uint16_t p : dithered)
    {
        // Red occupies the top 5 bits in 565; scaling by 255/31 puts it back on a 0–255 scale.
        // Here 0x84 = 132 falls between level 16 (about 131.6) and level 17 (about 139.8).
        red += (p >> 11) * 255.0 / 31.0;
        mixed |= p != dithered[0];
    }
    EXPECT_TRUE(mixed);
    // The plain pack gives level 16 everywhere, while the dithered mix must average within 4 of
    // 132.
    EXPECT_NEAR(red / static_cast<double>(dithered.size()), 0x84, 4.0);
}

TEST(ImageConvert, DitherKeepsBlackAndWhiteExact)
{
    for (const PixelFormat& f : {PixelFormat::Rgb565(), PixelFormat::Rgb555()})
        for (uint32_t colour : {0x000000u, 0xFFFFFFu, 0xFF0000u, 0x00FF00u})
        {
            std::vector<uint32_t> block(16, colour);
            // Each channel of these colours is either 0 or 0xFF, which a 16-bit level represents
            // exactly, so dithering must leave every pixel of the 4x4 block at the plain packed
            // value.
            DitherTo16(f, reinterpret_cast<uint8_t*>(block.data()), 4, 4);
            const auto* out = reinterpret_cast<const uint16_t*>(block.data());
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(out[i], PackPixel16(f, colour));
        }
}

TEST(ImageLoad, ReaderChosenByUpperCasedExtension)
{
    const auto jpeg = SolidJpeg(8, 8, 0x00FF00);
    for (const char* name : {"a.jpg", "a.JPG", "a.jPg"})
        EXPECT_EQ(LoadImageFromMemory(name, jpeg, false, PixelFormat::Rgb32()).Width, 8) << name;
    // Mixed-case extensions select a reader after being upper-cased.
    EXPECT_EQ(LoadImageFromMemory("a.PnG", SolidPng(5, 1, 0), false, PixelFormat::Rgb32()).Width, 5);

    // The upper-cased JPEG spelling is refused even though the bytes are a valid JPEG. The message
    // names only the file part, without its folder.
    EXPECT_EQ(FatalText([&] { LoadImageFromMemory("pics\\a.jpeg", jpeg, false, PixelFormat::Rgb32()); }),
              "LoadGFX : Unable to load file [a.jpeg], unsupported file type [JPEG]");
    EXPECT_EQ(FatalText([&] { LoadImageFromMemory("a.bmp", jpeg, false, PixelFormat::Rgb32()); }),
              "LoadGFX : Unable to load file [a.bmp], unsupported file type [BMP]");
    EXPECT_EQ(FatalText([&] { LoadImageFromMemory("noext", jpeg, false, PixelFormat::Rgb32()); }),
              "LoadGFX : Unable to load file [noext], unsupported file type []");
    // Render targets load no pixels.
    EXPECT_TRUE(LoadImageFromMemory("target.s8.memory", {}, true, PixelFormat::Rgb32()).Empty());
    EXPECT_TRUE(LoadImage("target.s8.MEMORY", true, PixelFormat::Rgb32()).Empty());
}

// ---------------------------------------------------------------------------------------------------------
// Sizes

TEST(ImageSize, NearestPowerOfTwoPrefersTheSmallerOnTies)
{
    // Ties round down: 3 gives 2, 6 gives 4, 384 gives 256 but 385 gives 512, and 1536 gives 1024
    // but 1537 gives 2048. Sides above 2048 are capped at 2048, as 3000 and 100000 show.
    const std::pair<int, int> cases[] = {{1, 1},       {2, 2},         {3, 2},       {5, 4},
                                         {6, 4},       {7, 8},         {200, 256},   {300, 256},
                                         {384, 256},   {385, 512},     {512, 512},   {2048, 2048},
                                         {3000, 2048}, {100000, 2048}, {1536, 1024}, {1537, 2048}};
    for (auto [side, expected] : cases)
        EXPECT_EQ(NearestPowerOfTwo(side), expected) << side;
}

// Builds a 32-bit image whose pixel i holds i, so after resampling each output pixel names the
// source index it came from.
Image Numbered(int w, int h)
{
    Image image;
    image.Width = w;
    image.Height = h;
    image.BytesPerPixel = 4;
    image.Pixels.resize(static_cast<size_t>(w) * h * 4);
    for (int i = 0; i < w * h; ++i)
        image.Data32()[i] = static_cast<uint32_t>(i);
    return image;
}

TEST(ImageSize, ResampleIsNearestNeighbourIn16Dot16)
{
    // 4 -> 3: step 87381, columns 0, 1, 2; 2 -> 4: columns 0, 0, 1, 1.
    Image a = Numbered(4, 1);
    Resample(a, 3, 1);
    EXPECT_EQ(std::vector<uint32_t>(a.Data32(), a.Data32() + 3), (std::vector<uint32_t>{0, 1, 2}));
    Image b = Numbered(2, 2);
    Resample(b, 4, 4);
    EXPECT_EQ(std::vector<uint32_t>(b.Data32(), b.Data32() + 16),
              (std::vector<uint32_t>{0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3}));
    // 300 -> 256: column i takes (i * 300 * 65536 / 256) >> 16, accumulated.
    Image c = Numbered(300, 1);
    Resample(c, 256, 1);
    // The 16.16 step is 300 * 65536 / 256 = 76800; column 100, for example, takes 7680000 >> 16 =
    // 117.
    const uint32_t step = 300u * 65536u / 256u;
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(c.Data32()[i], (i * step) >> 16);

    // 16-bit pixels are copied whole.
    std::vector<uint16_t> px = {0xAAAA, 0xBBBB};
    // Each output pixel copies both bytes of its 16-bit source pixel, so no output mixes bytes
    // from two sources.
    const auto out = ResampleNearest(reinterpret_cast<const uint8_t*>(px.data()), 2, 1, 2, 4, 1);
    std::vector<uint16_t> wide(4);
    std::memcpy(wide.data(), out.data(), 8);
    EXPECT_EQ(wide, (std::vector<uint16_t>{0xAAAA, 0xAAAA, 0xBBBB, 0xBBBB}));
}

TEST(ImageSize, FitSizeTable)
{
    struct Case
    {
        int w, h;
        bool square;
        int max;
        int ew, eh;
        bool warning;
    };
    // Each row gives the source size, the square flag, the size limit, the expected size and
    // whether a warning is logged. Non-power-of-two sides warn and snap to the nearest power
    // (300x200 becomes 256x256, 256x100 becomes 256x128). The square flag takes the larger side
    // (256x128 becomes 256x256) without warning. The limit caps sides without warning (1024x64
    // under 512 becomes 512x512), and 3000 is held to 2048 even under 4096.
    const Case cases[] = {
        {300, 200, false, 2048, 256, 256, true},  {384, 384, false, 2048, 256, 256, true},
        {256, 128, false, 2048, 256, 128, false}, {256, 100, false, 2048, 256, 128, true},
        {256, 128, true, 2048, 256, 256, false},  {1024, 64, true, 512, 512, 512, false},
        {3000, 20, false, 4096, 2048, 16, true},  {1, 1, false, 2048, 1, 1, false},
    };
    for (const Case& c : cases)
    {
        LogCatcher log;
        Image image = Numbered(c.w, c.h);
        FitSize(image, "pic.png", c.square, c.max);
        EXPECT_EQ(image.Width, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(image.Height, c.eh) << c.w << "x" << c.h;
        // The pixel buffer is resized along with the image, at 4 bytes per pixel.
        EXPECT_EQ(image.Pixels.size(), static_cast<size_t>(c.ew) * c.eh * 4);
        EXPECT_EQ(log.AnyStartsWith("PERFORMANCE Warning in file [pic.png]"), c.warning) << c.w << "x" << c.h;
    }
    LogCatcher log;
    Image image = Numbered(300, 200);
    FitSize(image, "pics\\pic.png", false, 2048);
    // Exactly one line is logged. It quotes the name as given, folder included, with both the old
    // and the new size.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "PERFORMANCE Warning in file [pics\\pic.png] : Size SHOULD be a power of 2 (is "
                              "300x200). Resizing to (256x256)");
}
} // namespace
