// Back-buffer conversion into video frames and the frame-rate settings.
#include "app/VideoOutput.h"
#include "app/VideoWriter.h"
#include "core/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{
// One pixel format and value: bits is the depth, red, green and blue are the channel masks, and
// pixel is the raw value.
struct PixelCase
{
    const char* name;
    int bits;
    uint32_t red, green, blue;
    uint32_t pixel;
    uint8_t b, g, r; // expected bytes in file order
};

// Each channel is cut to its top 8 bits, or shifted up to fill them from the top. mixed565 gives
// 30 << 3 = 240, 20 << 2 = 80 and 10 << 3 = 80; tenBitChannels gives 0x3FF >> 2 = 0xFF, 0x200 >> 2
// = 0x80 and 0x004 >> 2 = 0x01. Bits outside the masks, such as the alpha byte, are dropped, and
// an empty mask yields 0.
const PixelCase kPixelCases[] = {
    {"white565", 16, 0xF800, 0x07E0, 0x001F, 0xFFFF, 248, 252, 248},
    {"red565", 16, 0xF800, 0x07E0, 0x001F, 0xF800, 0, 0, 248},
    {"green565", 16, 0xF800, 0x07E0, 0x001F, 0x07E0, 0, 252, 0},
    {"blue565", 16, 0xF800, 0x07E0, 0x001F, 0x001F, 248, 0, 0},
    {"mixed565", 16, 0xF800, 0x07E0, 0x001F, (10u << 11) | (20u << 5) | 30u, 30 << 3, 20 << 2, 10 << 3},
    {"white555", 15, 0x7C00, 0x03E0, 0x001F, 0x7FFF, 248, 248, 248},
    {"xrgb", 32, 0xFF0000, 0xFF00, 0xFF, 0x00123456, 0x56, 0x34, 0x12},
    {"argbAlphaIgnored", 32, 0xFF0000, 0xFF00, 0xFF, 0xAB102030, 0x30, 0x20, 0x10},
    {"xbgr", 32, 0xFF, 0xFF00, 0xFF0000, 0x00123456, 0x12, 0x34, 0x56},
    {"emptyBlueMask", 32, 0xFF0000, 0xFF00, 0, 0x00FFFFFF, 0, 0xFF, 0xFF},
    {"tenBitChannels", 32, 0x3FF00000, 0x000FFC00, 0x000003FF, (0x3FFu << 20) | (0x200u << 10) | 0x004u, 0x01,
     0x80, 0xFF},
};

// Lets Google Test print a case by its name in failure messages.
void PrintTo(const PixelCase& c, std::ostream* os)
{
    *os << c.name;
}

class PixelConversion : public testing::TestWithParam<PixelCase>
{
};

TEST_P(PixelConversion, GivesTheChannelBitsAtTheTopOfEachByte)
{
    const PixelCase& c = GetParam();
    // One pixel with a pitch of 8. Depths of 16 and below are stored as two bytes, so the 15-bit
    // case is read as two bytes too. The frame starts as 0xEE so that any unwritten byte shows.
    std::vector<uint8_t> source(8, 0);
    if (c.bits <= 16)
    {
        const uint16_t p = static_cast<uint16_t>(c.pixel);
        std::memcpy(source.data(), &p, 2);
    }
    else
        std::memcpy(source.data(), &c.pixel, 4);
    std::vector<uint8_t> frame(3, 0xEE);
    ConvertToVideoFrame(source.data(), 8, 1, 1, c.bits, c.red, c.green, c.blue, frame);
    EXPECT_EQ(frame[0], c.b);
    EXPECT_EQ(frame[1], c.g);
    EXPECT_EQ(frame[2], c.r);
}

// Names each instance after its case, e.g.
// Formats/PixelConversion.GivesTheChannelBitsAtTheTopOfEachByte/red565.
INSTANTIATE_TEST_SUITE_P(Formats, PixelConversion, testing::ValuesIn(kPixelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Conversion, StoresRowsBottomUpAndHonoursThePitch)
{
    // 3 x 2 pixels of 32 bits with 4 bytes of padding per row; every pixel distinct.
    const int width = 3, height = 2, pitch = width * 4 + 4;
    std::vector<uint8_t> source(pitch * height, 0xCD);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Red byte is y * 16 + x, green x + 1, blue y + 7. For example, the top-right pixel (x
            // 2, y 0) has bytes B 7, G 3, R 2 and must appear in the last frame row, since frame
            // row i is screen row height - 1 - i. The 0xCD padding must never reach the frame.
            const uint32_t p = static_cast<uint32_t>((y * 16 + x) << 16 | (x + 1) << 8 | (y + 7));
            std::memcpy(&source[y * pitch + x * 4], &p, 4);
        }
    std::vector<uint8_t> frame(width * height * 3);
    ConvertToVideoFrame(source.data(), pitch, width, height, 32, 0xFF0000, 0xFF00, 0xFF, frame);
    for (int i = 0; i < height; ++i)
    {
        const int screenRow = height - 1 - i;
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* out = &frame[(i * width + x) * 3];
            EXPECT_EQ(out[0], screenRow + 7) << i << "," << x;
            EXPECT_EQ(out[1], x + 1) << i << "," << x;
            EXPECT_EQ(out[2], screenRow * 16 + x) << i << "," << x;
        }
    }
}

TEST(Conversion, SixteenBitRowsAreReadAsTwoBytePixels)
{
    // Two rows of two 5-6-5 pixels: top row white, bottom row black.
    const uint16_t pixels[4] = {0xFFFF, 0xFFFF, 0x0000, 0x0000};
    std::vector<uint8_t> frame(2 * 2 * 3, 0x11);
    // A pitch of 4 holds two 2-byte pixels; the black bottom row comes first in the frame.
    ConvertToVideoFrame(pixels, 4, 2, 2, 16, 0xF800, 0x07E0, 0x001F, frame);
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 248, 252, 248, 248, 252, 248};
    EXPECT_EQ(frame, expected);
}

TEST(Conversion, RefusesSizesThatDoNotFit)
{
    std::vector<uint8_t> source(64, 0);
    std::vector<uint8_t> frame(12, 0);
    // Each call breaks one rule: a 4-byte pitch for an 8-byte row of two 32-bit pixels, a 2 x 3
    // frame needing 18 bytes in a 12-byte buffer, a null source, and a width of 0.
    EXPECT_THROW(ConvertToVideoFrame(source.data(), 4, 2, 2, 32, 0xFF0000, 0xFF00, 0xFF, frame),
                 std::invalid_argument); // pitch shorter than a row
    EXPECT_THROW(ConvertToVideoFrame(source.data(), 8, 2, 3, 32, 0xFF0000, 0xFF00, 0xFF, frame),
                 std::invalid_argument); // frame too small
    EXPECT_THROW(ConvertToVideoFrame(nullptr, 8, 2, 2, 32, 0xFF0000, 0xFF00, 0xFF, frame),
                 std::invalid_argument);
    EXPECT_THROW(ConvertToVideoFrame(source.data(), 8, 0, 2, 32, 0xFF0000, 0xFF00, 0xFF, frame),
                 std::invalid_argument);
}

TEST(FrameRate, ParsesTheDialogText)
{
    struct Case
    {
        const char* text;
        bool ok;
        CFrameRate value;
    };
    // Leading space, sign, exponent and trailing text are accepted, and a slash with no
    // denominator reads as 25/1. Decimals become exact fractions: 29.97 gives 30000/1001, 23.976
    // gives 24000/1001 and 12.5 gives 25/2. Negative rates pass the parser; VideoStreamRate
    // refuses them.
    const Case cases[] = {{"25.0", true, {25, 1}},
                          {"29.97", true, {30000, 1001}},
                          {" 30", true, {30, 1}},
                          {"+12.5fps", true, {25, 2}},
                          {"23.976 fps", true, {24000, 1001}},
                          {"30000/1001", true, {30000, 1001}},
                          {"25/", true, {25, 1}},
                          {"-3", true, {-3, 1}},
                          {"1e2", true, {100, 1}},
                          {"abc", false, {}},
                          {"", false, {}}};
    for (const Case& c : cases)
    {
        // Preset to -99 so that a successful parse must really write the value.
        CFrameRate value{-99, 1};
        EXPECT_EQ(ParseFrameRate(c.text, &value), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(value, c.value) << c.text << " gave " << value.Text();
        }
    }
}

TEST(FrameRate, StreamRateIsTheExactRate)
{
    EXPECT_EQ(VideoStreamRate(CFrameRate{25, 1}), (CFrameRate{25, 1}));
    EXPECT_EQ(VideoStreamRate(CFrameRate{30000, 1001}), (CFrameRate{30000, 1001}));
    EXPECT_EQ(VideoStreamRate(CFrameRate{1, 1}), (CFrameRate{1, 1}));
    // No reduction or rounding: 121/2 comes back as 121/2.
    EXPECT_EQ(VideoStreamRate(CFrameRate{121, 2}), (CFrameRate{121, 2}));
}

TEST(FrameRate, RatesBelowOneAreRefused)
{
    for (const CFrameRate rate :
         {CFrameRate{0, 1}, CFrameRate{-1, 1}, CFrameRate{1, 2}, CFrameRate{1, 0}, CFrameRate{5000, 1}})
    {
        try
        {
            VideoStreamRate(rate);
            ADD_FAILURE() << rate.Text() << " accepted";
        }
        catch (const CTextException& e)
        {
            // rfind at position 0 checks only that the message starts with this text.
            EXPECT_EQ(std::string(e.what()).rfind("VideoForWindows : Can't create video stream.", 0), 0u)
                << e.what();
        }
    }
}

TEST(VideoOutSettings, DefaultsAreVideoAviAt25FramesPerSecond)
{
    const CVideoOutSettings settings;
    EXPECT_EQ(settings.FileName, "Video.avi");
    EXPECT_EQ(settings.FramesPerSecond, (CFrameRate{25, 1}));
    EXPECT_TRUE(settings.Codec.empty());
}
} // namespace

// ---- colour conversion for the Motion JPEG encoder (full-range 4:2:0) ----

namespace
{
struct SYuvPlanes
{
    int width, height, chromaWidth, chromaHeight;
    std::vector<uint8_t> y, u, v;

    // Chroma planes are half size rounded up, so 5 x 3 gives 3 x 2. Every sample starts as 7, so a
    // sample the converter skips is caught.
    SYuvPlanes(int w, int h)
        : width(w), height(h), chromaWidth((w + 1) / 2), chromaHeight((h + 1) / 2), y(w * h, 7),
          u(chromaWidth * chromaHeight, 7), v(chromaWidth * chromaHeight, 7)
    {
    }
    void Convert(const std::vector<uint8_t>& bottomUp)
    {
        uint8_t* planes[3] = {y.data(), u.data(), v.data()};
        const int strides[3] = {width, chromaWidth, chromaWidth};
        ConvertBgr24ToYuvj420(bottomUp, width, height, planes, strides);
    }
};

// A bottom-up BGR frame from top-first RGB pixels.
std::vector<uint8_t> BottomUpFrame(int width, int height, const std::vector<std::array<int, 3>>& topFirstRgb)
{
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
        {
            const auto& rgb = topFirstRgb[row * width + x];
            // Frame row height - 1 - row receives screen row row, with bytes in B, G, R order.
            uint8_t* p = &frame[(static_cast<size_t>(height - 1 - row) * width + x) * 3];
            p[0] = static_cast<uint8_t>(rgb[2]);
            p[1] = static_cast<uint8_t>(rgb[1]);
            p[2] = static_cast<uint8_t>(rgb[0]);
        }
    return frame;
}

TEST(Yuvj420, FlatColoursGiveTheFullRangeValues)
{
    // Full-range JPEG YCbCr. For red: Y = 0.299 * 255 = 76.2, giving 76; U = 128 - 0.168736 * 255
    // = 85.0, giving 85; V = 128 + 0.5 * 255 = 255.5, held at 255.
    struct
    {
        std::array<int, 3> rgb;
        int y, u, v;
    } cases[] = {
        {{255, 255, 255}, 255, 128, 128}, {{0, 0, 0}, 0, 128, 128},   {{128, 128, 128}, 128, 128, 128},
        {{255, 0, 0}, 76, 85, 255},       {{0, 255, 0}, 150, 44, 21}, {{0, 0, 255}, 29, 255, 107},
    };
    for (const auto& c : cases)
    {
        SYuvPlanes planes(4, 2);
        // Every pixel of the 4 x 2 frame has the same colour, so all eight Y samples and both U
        // and V samples must equal the case.
        planes.Convert(BottomUpFrame(4, 2, std::vector<std::array<int, 3>>(8, c.rgb)));
        for (uint8_t value : planes.y)
            EXPECT_EQ(value, c.y) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
        for (size_t i = 0; i < planes.u.size(); ++i)
        {
            EXPECT_EQ(planes.u[i], c.u) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
            EXPECT_EQ(planes.v[i], c.v) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
        }
    }
}

TEST(Yuvj420, KeepsTheTopRowFirstAndAveragesEachTwoByTwoBlock)
{
    // Top-left block: red and blue pixels; top-right block: white over black; bottom row: odd height,
    // so its blocks repeat the row; the odd width repeats the last column.
    const std::array<int, 3> R = {255, 0, 0}, B = {0, 0, 255}, W = {255, 255, 255}, K = {0, 0, 0};
    const std::vector<std::array<int, 3>> pixels = {
        R, B, W, W, R, //
        B, R, K, K, K, //
        W, K, K, W, W, //
    };
    SYuvPlanes planes(5, 3);
    planes.Convert(BottomUpFrame(5, 3, pixels));
    // Top row Y values are red 76, blue 29, white 255, white 255, red 76; the last row starts at
    // index 10.
    EXPECT_EQ(std::vector<uint8_t>(planes.y.begin(), planes.y.begin() + 5),
              (std::vector<uint8_t>{76, 29, 255, 255, 76}));
    EXPECT_EQ(std::vector<uint8_t>(planes.y.begin() + 10, planes.y.end()),
              (std::vector<uint8_t>{255, 0, 0, 255, 255}));
    // Red and blue in equal parts: u 170, v 181.
    EXPECT_EQ(planes.u[0], 170);
    // The first block averages to red 127.5 and blue 127.5. V = 128 + 0.5 * 127.5 - 0.081312 *
    // 127.5 = 181.4, giving 181; U = 128 - 0.168736 * 127.5 + 0.5 * 127.5 = 170.2, giving 170.
    EXPECT_EQ(planes.v[0], 181);
    // Greys stay neutral; the last column (red over black, repeated) averages to half red.
    EXPECT_EQ(planes.u[1], 128);
    EXPECT_EQ(planes.v[1], 128);
    EXPECT_EQ(planes.u[2], 106); // 128 - 0.168736 * 127.5
    EXPECT_EQ(planes.v[2], 192); // 128 + 0.5 * 127.5
    // The last chroma row comes from the odd bottom row alone. Its blocks, white and black, black
    // and white, and the repeated white, all average to grey, so they stay at 128.
    for (int x = 0; x < 3; ++x)
    {
        EXPECT_EQ(planes.u[3 + x], 128) << x;
        EXPECT_EQ(planes.v[3 + x], 128) << x;
    }
}

TEST(Yuvj420, RefusesPlanesOrFramesOfTheWrongSize)
{
    SYuvPlanes planes(4, 4);
    uint8_t* pointers[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
    const int strides[3] = {4, 2, 2};
    // A frame one byte short of 48, then a luma stride of 3 below the width of 4, must each be
    // refused.
    const std::vector<uint8_t> shortFrame(4 * 4 * 3 - 1);
    EXPECT_THROW(ConvertBgr24ToYuvj420(shortFrame, 4, 4, pointers, strides), std::invalid_argument);
    const int narrow[3] = {3, 2, 2};
    const std::vector<uint8_t> frame(4 * 4 * 3);
    EXPECT_THROW(ConvertBgr24ToYuvj420(frame, 4, 4, pointers, narrow), std::invalid_argument);
}
} // namespace
