// PNG and JPEG readers on memory blocks: every PNG colour type, damaged and hostile files.
#include "ImageFixtures.h"

#include "core/Exceptions.h"
#include "resources/Image.h"

#include <gtest/gtest.h>

#include <functional>

using namespace fixtures;

namespace
{
// Decodes an image through the public entry point and returns its Pixel32 values.
std::vector<uint32_t> Decode32(const std::string& name, const std::vector<uint8_t>& file, int* w = nullptr,
                               int* h = nullptr)
{
    // The third argument is passed as false, and the format is always Rgb32, so each value holds
    // one pixel. The returned copy has Width * Height entries in row order.
    Image image = LoadImageFromMemory(name, file, false, PixelFormat::Rgb32());
    if (w) *w = image.Width;
    if (h) *h = image.Height;
    return {image.Data32(), image.Data32() + static_cast<size_t>(image.Width) * image.Height};
}

// The logical test picture: colour of (x, y) for colour files, grey level for grey files.
uint32_t ColourAt(int x, int y)
{
    // Each channel is a different function masked to 8 bits, so neighbouring pixels differ in
    // every channel. For example, ColourAt(2, 3) gives red 85, green 166 and blue 117, that is
    // 0x55A675.
    return static_cast<uint32_t>((x * 37 + 11) & 0xFF) << 16 |
           static_cast<uint32_t>((y * 53 + 7) & 0xFF) << 8 | static_cast<uint32_t>((x * y * 19 + 3) & 0xFF);
}

// Packs samples of bitDepth bits big-endian into a row.
std::vector<uint8_t> PackRow(const std::vector<int>& samples, int bitDepth)
{
    std::vector<uint8_t> row;
    // 16-bit samples take two bytes, high byte first, as PNG stores them.
    if (bitDepth == 16)
    {
        for (int s : samples)
            row.insert(row.end(), {uint8_t(s >> 8), uint8_t(s)});
        return row;
    }
    // Sub-byte depths pack from the most significant bit, and the row is rounded up to whole bytes
    // with zero padding. For 2-bit samples {3, 1, 2} this gives one byte and shifts of 6, 4 and 2,
    // so 0xC0 | 0x10 | 0x08 = 0xD8. At depth 8 the shift is 0, so each sample fills one byte.
    row.assign((samples.size() * bitDepth + 7) / 8, 0);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const size_t bit = i * bitDepth;
        row[bit / 8] |= static_cast<uint8_t>(samples[i] << (8 - bitDepth - bit % 8));
    }
    return row;
}

// One entry of the colour-type table: the file layout, plus whether the decoder must log its alpha
// warning.
struct PngCase
{
    const char* label;
    int colorType;
    int bitDepth;
    bool interlaced;
    // Used only for palette cases; MakePng ignores it for every other type.
    bool transparency; // palette tRNS
    // True when the decoder must log its alpha-channel warning for this file.
    bool expectAlphaWarning;
};

// Builds the file for a case together with the RGB each pixel must decode to.
std::vector<uint8_t> MakePng(const PngCase& c, int width, int height, std::vector<uint32_t>& expected)
{
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colorType = c.colorType;
    layout.bitDepth = c.bitDepth;
    layout.interlaced = c.interlaced;
    // The largest sample value at this depth, for example 3 at 2 bits and 65535 at 16 bits.
    const int maxSample = (1 << c.bitDepth) - 1;
    // The palette gets one entry per possible index, capped at 256: two entries at depth 1 and
    // sixteen at depth 4.
    if (c.colorType == PNG_COLOR_TYPE_PALETTE)
    {
        for (int i = 0; i <= maxSample && i < 256; ++i)
        {
            const uint32_t rgb = ColourAt(i, i + 1);
            layout.palette.push_back({uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
        }
        // Entry 0 is fully transparent and entry 1 is half transparent. The decoded RGB is still
        // expected to be the plain palette colour.
        if (c.transparency) layout.transparency = {0, 128};
    }
    std::vector<std::vector<uint8_t>> rows;
    // The caller reuses its vector across image sizes, so it is emptied first.
    expected.clear();
    for (int y = 0; y < height; ++y)
    {
        std::vector<int> samples;
        for (int x = 0; x < width; ++x)
        {
            // PNG_COLOR_TYPE_PALETTE also carries the colour bit, which is why the palette branch
            // is tested before the colour branch.
            const bool colour = c.colorType & PNG_COLOR_MASK_COLOR;
            const bool alpha = c.colorType & PNG_COLOR_MASK_ALPHA;
            if (c.colorType == PNG_COLOR_TYPE_PALETTE)
            {
                // Indices walk through the palette and wrap around, so even a two-entry palette is
                // fully used. For example, pixel (3, 1) in a two-entry palette gets index 5 % 2 =
                // 1.
                const int index = (x + 2 * y) % static_cast<int>(layout.palette.size());
                samples.push_back(index);
                const png_color& p = layout.palette[static_cast<size_t>(index)];
                expected.push_back(uint32_t(p.red) << 16 | uint32_t(p.green) << 8 | p.blue);
                continue;
            }
            if (colour)
            {
                const uint32_t rgb = ColourAt(x, y);
                // 16-bit samples v * 257 scale back to exactly v.
                const int scale = c.bitDepth == 16 ? 257 : 1;
                samples.insert(samples.end(), {int((rgb >> 16) & 0xFF) * scale,
                                               int((rgb >> 8) & 0xFF) * scale, int(rgb & 0xFF) * scale});
                expected.push_back(rgb);
            }
            else
            {
                // 16-bit levels v * 257 scale back to exactly v.
                const int level =
                    c.bitDepth == 16 ? ((x * 7 + y * 3) & 0xFF) * 257 : (x * 7 + y * 3) % (maxSample + 1);
                // Below 16 bits the level wraps at the depth, and the expected grey is scaled to
                // 0..255. At 2 bits, level 2 becomes 2 * 255 / 3 = 170; at 1 bit, level 1 becomes
                // 255.
                samples.push_back(level);
                const uint32_t g =
                    static_cast<uint32_t>(c.bitDepth == 16 ? level / 257 : level * 255 / maxSample);
                expected.push_back(g << 16 | g << 8 | g);
            }
            // Alpha samples vary along the row but never enter expected, so the decoder must keep
            // the colour without blending it.
            if (alpha) samples.push_back((x * 29) & maxSample);
        }
        rows.push_back(PackRow(samples, c.bitDepth));
    }
    return WritePng(layout, rows);
}

// Lets googletest print a failing parameter by its label instead of as raw bytes.
void PrintTo(const PngCase& c, std::ostream* os)
{
    *os << c.label;
}

class PngColourTypes : public ::testing::TestWithParam<PngCase>
{
};

TEST_P(PngColourTypes, DecodeToTheSameRgbAsTheirSamples)
{
    const PngCase& c = GetParam();
    // 1x1 is the smallest case. Widths 9 and 33 leave partial bytes at the end of sub-byte rows,
    // and odd-sized passes in interlaced files.
    for (auto [width, height] : {std::pair{1, 1}, std::pair{9, 7}, std::pair{33, 5}})
    {
        std::vector<uint32_t> expected;
        const std::vector<uint8_t> file = MakePng(c, width, height, expected);
        ASSERT_FALSE(file.empty());
        // Created before the decode, so it holds only this decode's lines.
        LogCatcher log;
        int w = 0, h = 0;
        const std::vector<uint32_t> pixels = Decode32("pic.png", file, &w, &h);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_EQ(pixels, expected) << c.label << " " << width << "x" << height;
        // Across the table, the warning is expected exactly for the colour types with an alpha
        // channel and for the tRNS palette.
        EXPECT_EQ(log.AnyStartsWith("Warning : PngLoad : File [pic.png] has an alpha channel"),
                  c.expectAlphaWarning)
            << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Image, PngColourTypes,
    ::testing::Values(PngCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false, false},
                      PngCase{"rgb8 interlaced", PNG_COLOR_TYPE_RGB, 8, true, false, false},
                      PngCase{"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false, false},
                      PngCase{"rgba8", PNG_COLOR_TYPE_RGBA, 8, false, false, true},
                      PngCase{"rgba16 interlaced", PNG_COLOR_TYPE_RGBA, 16, true, false, true},
                      PngCase{"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false, false},
                      PngCase{"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false, false},
                      PngCase{"grey4 interlaced", PNG_COLOR_TYPE_GRAY, 4, true, false, false},
                      PngCase{"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false, false},
                      PngCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false, false},
                      PngCase{"grey+alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, true},
                      PngCase{"grey+alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false, true},
                      PngCase{"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false, false},
                      PngCase{"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, false, false},
                      PngCase{"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false, false},
                      PngCase{"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false, false},
                      PngCase{"palette8 interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, false, false},
                      PngCase{"palette8 with tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, true, true}),
    [](const auto& info)
    {
        // Test names may hold only letters, digits and underscores, so "grey+alpha8" becomes
        // "grey_alpha8" and spaces become underscores.
        std::string name = info.param.label;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(ImagePng, ReadPngSizeReadsTheHeaderOnly)
{
    const auto file = SolidPng(300, 200, 0x123456);
    const ImageSize size = ReadPngSize("a.png", file);
    EXPECT_EQ(size.Width, 300);
    EXPECT_EQ(size.Height, 200);
}

TEST(ImagePng, ReadPngGivesRgb24Rows)
{
    const auto file = WriteRgbPng(2, 1, {0x102030, 0x405060});
    std::vector<uint8_t> rgb;
    ReadPng("a.png", file, rgb);
    // Only the first six bytes, which are the two pixels, are compared.
    ASSERT_GE(rgb.size(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 6),
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
}

// Damaged and hostile PNG files: each gives its fatal message and nothing else.
struct BadPng
{
    // Each case builds its bytes through make when the test runs, and names the exact fatal text
    // it must produce.
    const char* label;
    std::function<std::vector<uint8_t>()> make;
    const char* message;
};

// A 64x64 gradient PNG that serves as the base for every damaged variant.
std::vector<uint8_t> Good()
{
    std::vector<uint32_t> pixels;
    for (int i = 0; i < 64 * 64; ++i)
        pixels.push_back(ColourAt(i % 64, i / 64));
    return WriteRgbPng(64, 64, pixels);
}

std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t n)
{
    // std::min keeps Cut from growing a file that is already shorter than n.
    v.resize(std::min(n, v.size()));
    return v;
}

// Judging by these expectations, files shorter than four bytes, or whose first four bytes differ
// from the signature, get this text. A file that keeps those four bytes gets ReadError, even if
// the signature is damaged after them.
const char* const NotPng = "PngLoad : File [bad.png] is not a valid PNG file.";
const char* const ReadError = "PngLoad : Error while reading PNG.";

void PrintTo(const BadPng& c, std::ostream* os)
{
    *os << c.label;
}

class PngDamaged : public ::testing::TestWithParam<BadPng>
{
};

TEST_P(PngDamaged, IsRefusedWithItsMessage)
{
    const BadPng& c = GetParam();
    const std::vector<uint8_t> file = c.make();
    // The decode must throw. A file that loads yields "(no error)" and fails the comparison.
    EXPECT_EQ(FatalText([&] { Decode32("bad.png", file); }), c.message) << c.label;
}

// Offsets follow the PNG layout: 8 signature bytes, then IHDR as length, type, 13 data bytes and
// CRC, ending at byte 33. So a cut at 20 falls inside the IHDR data, 33 falls right after it, and
// size - 12 drops the 12-byte IEND chunk. WithDeclaredSize keeps the CRC valid, so 16384 per side
// passes the size limit and then runs out of rows, while 16385 and 100000 get the size message.
INSTANTIATE_TEST_SUITE_P(
    Image, PngDamaged,
    ::testing::Values(
        BadPng{"empty", [] { return std::vector<uint8_t>{}; }, NotPng},
        BadPng{"three bytes", [] { return Cut(Good(), 3); }, NotPng},
        BadPng{"text", [] { return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '!', '!', '!'}; }, NotPng},
        BadPng{"jpeg named png", [] { return SolidJpeg(8, 8, 0); }, NotPng},
        BadPng{"signature only", [] { return Cut(Good(), 8); }, ReadError},
        BadPng{"four signature bytes", [] { return Cut(Good(), 4); }, ReadError},
        BadPng{"bad signature tail",
               []
               {
                   auto v = Good();
                   // Offset 6 lies inside the eight-byte signature but past its first four bytes.
                   v[6] = 0;
                   return v;
               },
               ReadError},
        BadPng{"cut in the header", [] { return Cut(Good(), 20); }, ReadError},
        BadPng{"cut after the header", [] { return Cut(Good(), 33); }, ReadError},
        BadPng{"cut in the data", [] { return Cut(Good(), Good().size() / 2); }, ReadError},
        BadPng{"missing end chunk", [] { return Cut(Good(), Good().size() - 12); }, ReadError},
        BadPng{"header CRC wrong",
               []
               {
                   auto v = Good();
                   // The IHDR CRC occupies bytes 29 to 32 (12 + 4 + 13).
                   v[29] ^= 0xFF;
                   return v;
               },
               ReadError},
        BadPng{"data CRC wrong",
               []
               {
                   auto v = Good();
                   // IEND takes the last 12 bytes, so size - 16 is the first CRC byte of the chunk
                   // just before it.
                   v[v.size() - 16] ^= 0x55;
                   return v;
               },
               ReadError},
        BadPng{"zero width", [] { return WithDeclaredSize(Good(), 0, 64); }, ReadError},
        BadPng{"zero height", [] { return WithDeclaredSize(Good(), 64, 0); }, ReadError},
        BadPng{"width beyond 2^31", [] { return WithDeclaredSize(Good(), 0x80000000u, 64); }, ReadError},
        BadPng{"declared 16384 x 16384 in a small file",
               [] { return WithDeclaredSize(Good(), 16384, 16384); }, ReadError},
        BadPng{"declared 16385 wide", [] { return WithDeclaredSize(Good(), 16385, 1); },
               "Image [bad.png] is too large (16385x1): at most 16384 pixels per side."},
        BadPng{"declared 100000 high", [] { return WithDeclaredSize(Good(), 64, 100000); },
               "Image [bad.png] is too large (64x100000): at most 16384 pixels per side."},
        BadPng{"rows fewer than declared", [] { return WithDeclaredSize(Good(), 64, 128); }, ReadError}),
    [](const auto& info)
    {
        std::string name = info.param.label;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(ImagePng, CorruptDeflateStreamIsRefused)
{
    auto file = Good();
    // IDAT begins after the signature (8) and IHDR (25): length 4, "IDAT" 4, then the zlib stream.
    ASSERT_EQ(std::string(file.begin() + 37, file.begin() + 41), "IDAT");
    // The IDAT length is read big-endian from the four bytes just before its type.
    const uint32_t length =
        uint32_t(file[33]) << 24 | uint32_t(file[34]) << 16 | uint32_t(file[35]) << 8 | file[36];
    // Starting at 2 leaves the two-byte zlib header intact; after that, every seventh byte of the
    // deflate data is flipped.
    for (uint32_t i = 2; i < length; i += 7)
        file[41 + i] ^= 0xA5;
    // The CRC is recomputed over the altered data, so the chunk passes its check and only
    // inflating fails. The new CRC is written at 37 + 4 + length.
    FixPngCrc(file, 37, length);
    EXPECT_EQ(FatalText([&] { Decode32("bad.png", file); }), ReadError);
}

// ---------------------------------------------------------------------------------------------------------
// JPEG

std::vector<uint8_t> GradientJpeg(int width, int height, bool progressive = false)
{
    // Red rises across x and green rises down y, each from 0 to 255, while blue stays at 128.
    // std::max(1, ...) avoids dividing by zero on a one-pixel side. For example, at width 37, x =
    // 18 gives 18 * 255 / 36 = 127.
    std::vector<uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples.insert(samples.end(), {uint8_t(x * 255 / std::max(1, width - 1)),
                                           uint8_t(y * 255 / std::max(1, height - 1)), 128});
    return WriteJpeg(width, height, 3, samples, progressive);
}

TEST(ImageJpeg, ColourFilesDecodeCloseToTheirSamples)
{
    // Covers both baseline and progressive encodings, at sizes that are and are not multiples of
    // the 8x8 block.
    for (bool progressive : {false, true})
        for (auto [w, h] : {std::pair{1, 1}, std::pair{16, 16}, std::pair{37, 21}})
        {
            const auto file = GradientJpeg(w, h, progressive);
            int dw = 0, dh = 0;
            const auto pixels = Decode32("g.jpg", file, &dw, &dh);
            ASSERT_EQ(dw, w);
            ASSERT_EQ(dh, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const uint32_t p = pixels[static_cast<size_t>(y * w + x)];
                    // The top byte of each Pixel32 value must be 0.
                    EXPECT_EQ(p >> 24, 0u);
                    // JPEG is lossy, so each channel may differ from its sample by up to 12.
                    EXPECT_NEAR(int((p >> 16) & 0xFF), x * 255 / std::max(1, w - 1), 12);
                    EXPECT_NEAR(int((p >> 8) & 0xFF), y * 255 / std::max(1, h - 1), 12);
                    EXPECT_NEAR(int(p & 0xFF), 128, 12);
                }
        }
}

TEST(ImageJpeg, RgbAndBgrOrders)
{
    const auto file = SolidJpeg(8, 8, 0xFF0000);
    std::vector<uint8_t> rgb, bgr;
    // According to these checks, true puts red first and false puts blue first. Only the first
    // pixel is examined.
    ReadJpeg("r.jpg", file, rgb, true);
    ReadJpeg("r.jpg", file, bgr, false);
    EXPECT_GE(rgb[0], 250);
    EXPECT_LE(rgb[2], 5);
    EXPECT_LE(bgr[0], 5);
    EXPECT_GE(bgr[2], 250);
    const ImageSize size = ReadJpegSize("r.jpg", file);
    EXPECT_EQ(size.Width, 8);
    EXPECT_EQ(size.Height, 8);
}

TEST(ImageJpeg, GreyFileIsRefusedAsNot24Bits)
{
    // A one-component file, which WriteJpeg writes as grey.
    const auto file = WriteJpeg(8, 8, 1, std::vector<uint8_t>(64, 90));
    EXPECT_EQ(FatalText([&] { Decode32("grey.jpg", file); }),
              "File [grey.jpg] is not valid JPEG file. (24Bits files only)");
    // The size alone can still be read.
    EXPECT_EQ(ReadJpegSize("grey.jpg", file).Width, 8);
}

// Offset of the first byte after the marker 0xFF m, or 0.
size_t FindMarker(const std::vector<uint8_t>& v, uint8_t m)
{
    // A match returns i + 2, which is at least 2, so 0 can only mean not found. The returned
    // offset points at the segment's two-byte length.
    for (size_t i = 0; i + 1 < v.size(); ++i)
        if (v[i] == 0xFF && v[i + 1] == m) return i + 2;
    return 0;
}

TEST(ImageJpeg, DamagedFilesAreRefused)
{
    const auto good = GradientJpeg(64, 48);
    const std::string invalid = "File [bad.jpg] is not valid JPEG file.";
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    cases.emplace_back("empty", std::vector<uint8_t>{});
    cases.emplace_back("text", std::vector<uint8_t>{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
    cases.emplace_back("png named jpg", SolidPng(4, 4, 0));
    cases.emplace_back("two bytes", Cut(good, 2));
    cases.emplace_back("cut in the header", Cut(good, 100));
    cases.emplace_back("cut in the data", Cut(good, good.size() / 2));
    cases.emplace_back("cut before the end marker", Cut(good, good.size() - 2));
    {
        // Huffman table with impossible code counts.
        auto v = good;
        const size_t dht = FindMarker(v, 0xC4);
        EXPECT_NE(dht, 0u);
        // After the marker come the two length bytes and the class/id byte, so dht + 3 to dht + 18
        // are the 16 code counts. Setting each to 0xFF claims far more codes than a Huffman table
        // can hold.
        for (size_t i = dht + 3; i < dht + 19; ++i)
            v[i] = 0xFF;
        cases.emplace_back("bad Huffman table", v);
    }
    {
        auto v = good;
        // In SOF0, after the length (2 bytes) and precision (1 byte), the height sits at sof + 3
        // and sof + 4 and the width at sof + 5 and sof + 6, both big-endian.
        const size_t sof = FindMarker(v, 0xC0);
        EXPECT_NE(sof, 0u);
        v[sof + 3] = 0; // height high byte
        v[sof + 4] = 0; // height 0
        cases.emplace_back("zero height", v);
    }
    {
        // A valid-looking header declaring 16000 x 16000 in a small file.
        auto v = good;
        const size_t sof = FindMarker(v, 0xC0);
        // 0x3E80 is 16000 for both sides, which is under the 16384 limit, so the generic invalid
        // text is expected rather than the too-large message.
        v[sof + 3] = 0x3E;
        v[sof + 4] = 0x80;
        v[sof + 5] = 0x3E;
        v[sof + 6] = 0x80;
        cases.emplace_back("declared 16000 x 16000", v);
    }
    // Found by fuzzing: 52 bytes of arithmetic-coded header declaring 10501 x 8512 pixels.
    cases.emplace_back("arithmetic coding, declared 10501 x 8512",
                       std::vector<uint8_t>{0xff, 0xd8, 0x0a, 0x0a, 0x39, 0x00, 0x0a, 0x0a, 0x0a, 0x0a, 0xff,
                                            0xc9, 0x00, 0x11, 0x08, 0x29, 0x05, 0x21, 0x40, 0x03, 0x01, 0x22,
                                            0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x79, 0xbc, 0xd4, 0xd5, 0xd6,
                                            0xd7, 0xd8, 0xd9, 0x73, 0x42, 0x49, 0x54, 0xfa, 0xff, 0xda, 0x00,
                                            0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0xd9});
    // Each case gets its own LogCatcher, so the prefix check sees only that decode's lines. The
    // byte-table case must stay last, because cases.back() below refers to it.
    for (const auto& [label, file] : cases)
    {
        LogCatcher log;
        EXPECT_EQ(FatalText([&] { Decode32("bad.jpg", file); }), invalid) << label;
        // The log says why.
        EXPECT_TRUE(log.AnyStartsWith("JpegLoad : [bad.jpg] ")) << label;
    }
    // The tiny file is refused from its header alone, before hundreds of megabytes are allocated and
    // decoded.
    EXPECT_EQ(FatalText([&] { ReadJpegSize("bad.jpg", cases.back().second); }), invalid);

    auto huge = good;
    const size_t sof = FindMarker(huge, 0xC0);
    // 0x4E20 is 20000, above the 16384 limit. The height stays 48, which gives the 20000x48 in the
    // message.
    huge[sof + 5] = 0x4E; // width 20000
    huge[sof + 6] = 0x20;
    EXPECT_EQ(FatalText([&] { Decode32("bad.jpg", huge); }),
              "Image [bad.jpg] is too large (20000x48): at most 16384 pixels per side.");
}
TEST(ImageJpeg, LargeFilesOfFewBytesLoad)
{
    // Arithmetic coding packs a flat 4096 x 4096 picture into about two hundred bytes; such a file is
    // valid, however small it is beside its pixels. Huffman coding of the same picture as a check.
    constexpr int side = 4096;
    // 4096 * 4096 * 3 = 50,331,648 bytes, all of one flat colour.
    std::vector<uint8_t> samples(size_t{side} * side * 3);
    for (size_t i = 0; i < samples.size(); i += 3)
    {
        samples[i] = 90;
        samples[i + 1] = 120;
        samples[i + 2] = 200;
    }
    for (bool arithmetic : {true, false})
    {
        // Quality 75 and non-progressive; only the entropy coding is toggled between the two
        // passes.
        const auto file = WriteJpeg(side, side, 3, samples, false, 75, arithmetic);
        if (arithmetic)
        {
            EXPECT_LT(file.size(), 400u);
        }
        int w = 0, h = 0;
        const auto pixels = Decode32("flat.jpg", file, &w, &h);
        EXPECT_EQ(w, side) << arithmetic;
        EXPECT_EQ(h, side) << arithmetic;
        ASSERT_EQ(pixels.size(), size_t{side} * side);
        // Checks the first pixel, a pixel 77 past the middle and the last pixel, with a tolerance
        // of 3 for the flat colour.
        for (size_t i : {size_t{0}, pixels.size() / 2 + 77, pixels.size() - 1})
        {
            EXPECT_NEAR(int(pixels[i] >> 16 & 0xFF), 90, 3) << i;
            EXPECT_NEAR(int(pixels[i] >> 8 & 0xFF), 120, 3) << i;
            EXPECT_NEAR(int(pixels[i] & 0xFF), 200, 3) << i;
        }
    }
}

TEST(ImageJpeg, ScanFloodIsRefused)
{
    // A progressive file whose last scan is repeated 600 times: each repetition is only a warning for the
    // decoder, but hundreds of passes over the image are refused.
    const auto good = GradientJpeg(16, 16, true);
    // Keeps the offset of the last 0xFF 0xDA, the final start-of-scan marker. Entropy-coded data
    // stuffs a 0x00 after every 0xFF, so this pair cannot occur inside scan data.
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xDA) lastScan = i;
    ASSERT_GT(lastScan, 0u);
    // Keeps the headers and all earlier scans, up to the last scan.
    std::vector<uint8_t> flood(good.begin(), good.begin() + static_cast<long>(lastScan));
    for (int i = 0; i < 600; ++i)
        flood.insert(flood.end(), good.begin() + static_cast<long>(lastScan), good.end() - 2);
    flood.insert(flood.end(), {0xFF, 0xD9});
    EXPECT_EQ(FatalText([&] { Decode32("flood.jpg", flood); }), "File [flood.jpg] is not valid JPEG file.");

    // The same file with a few repeated scans still loads.
    std::vector<uint8_t> few(good.begin(), good.begin() + static_cast<long>(lastScan));
    for (int i = 0; i < 3; ++i)
        few.insert(few.end(), good.begin() + static_cast<long>(lastScan), good.end() - 2);
    few.insert(few.end(), {0xFF, 0xD9});
    // 16 * 16 = 256 pixels.
    EXPECT_EQ(Decode32("few.jpg", few).size(), 256u);
}
} // namespace
