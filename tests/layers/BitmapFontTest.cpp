// Bitmap font measuring on generated font images and their malformed variants, and loading through a
// device surface.
#include "FakeDevice.h"
#include "resources/FileSystemTestFolder.h"
#include "resources/ImageFixtures.h"

#include "core/Exceptions.h"
#include "render/BitmapFont.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr uint32_t Red = 0xFF0000;

// A font image with glyph widths given per band; a red height marker in column 0 at row `height`, and a
// double separator after the last glyph of each band.
struct FontImage
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

FontImage MakeFont(int glyphHeight, const std::vector<std::vector<int>>& bands, int width = 200)
{
    FontImage f;
    f.width = width;
    f.height = static_cast<int>(bands.size()) * (glyphHeight + 1) + 1;
    f.pixels.assign(static_cast<size_t>(f.width * f.height), 0x202020);
    auto put = [&](int x, int y) { f.pixels[static_cast<size_t>(y * f.width + x)] = Red; };
    put(0, glyphHeight);
    for (size_t b = 0; b < bands.size(); ++b)
    {
        const int row = static_cast<int>(b) * (glyphHeight + 1);
        int x = 0;
        for (int w : bands[b])
        {
            x += w;
            put(x, row);
            ++x;
        }
        if (x < f.width) put(x, row);
    }
    return f;
}

std::vector<int> Widths(int n, int base = 3)
{
    std::vector<int> w;
    for (int i = 0; i < n; ++i)
        w.push_back(base + i % 4);
    return w;
}

std::string FatalText(const FontImage& f, const std::string& name)
{
    try
    {
        MeasureBitmapFont(f.pixels, f.width, f.height, name);
    }
    catch (const CUserException& e)
    {
        return e.Text();
    }
    return "";
}
} // namespace

TEST(BitmapFont, MeasuresBandsOfSixteen)
{
    const auto f = MakeFont(9, {Widths(16), Widths(32, 2), Widths(16), Widths(16), Widths(14)});
    const auto m = MeasureBitmapFont(f.pixels, f.width, f.height, "f.png");
    EXPECT_EQ(m.Height, 9);
    // Glyph 0 starts at the left edge; each next glyph one pixel after the previous separator.
    EXPECT_EQ(m.Glyphs[0].x, 0);
    EXPECT_EQ(m.Glyphs[0].width, 3);
    EXPECT_EQ(m.Glyphs[1].x, 4);
    EXPECT_EQ(m.Glyphs[1].width, 4);
    EXPECT_EQ(m.Glyphs[15].y, 0);
    // Band 2 starts at row Height + 1, band 5 at 4 * (Height + 1).
    EXPECT_EQ(m.Glyphs[16].x, 0);
    EXPECT_EQ(m.Glyphs[16].y, 10);
    EXPECT_EQ(m.Glyphs[16].width, 2);
    EXPECT_EQ(m.Glyphs[48].y, 20);
    EXPECT_EQ(m.Glyphs[93].y, 40);
    EXPECT_EQ(m.Glyphs[93].width, Widths(14)[13]);
    for (const auto& g : m.Glyphs)
        EXPECT_EQ(g.height, 9);
}

TEST(BitmapFont, MalformedVariants)
{
    struct Case
    {
        const char* what;
        FontImage image;
        std::string message;
    };
    FontImage noHeight = MakeFont(9, {Widths(94)}, 600);
    noHeight.pixels[9 * 600] = 0x202020;
    FontImage heightAtTop = noHeight;
    heightAtTop.pixels[0] = Red;
    FontImage shortImage = MakeFont(9, {Widths(16), Widths(16)});
    FontImage noSeparators = MakeFont(9, {Widths(94)}, 600);
    std::fill(noSeparators.pixels.begin() + 1, noSeparators.pixels.begin() + 600, 0x202020u);
    const std::vector<Case> cases = {
        {"no height marker", noHeight, "Error loading font from file [a.png] (Can't find height of font)\n"},
        {"marker in row 0", heightAtTop,
         "Error loading font from file [a.png] (Can't find height of font)\n"},
        {"15 glyphs in band 1", MakeFont(9, {Widths(15), Widths(79)}, 500),
         "Malformed font for file [a.png] (at char 15)"},
        {"no separator in the first row", noSeparators, "Malformed font for file [a.png] (at char 0)"},
        {"17 glyphs then a band", MakeFont(9, {Widths(17), Widths(77)}, 500),
         "Malformed font for file [a.png] (at char 17)"},
        {"bands run out of the image", shortImage, "Malformed font for file [a.png] (at char 32)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FatalText(c.image, "a.png"), c.message) << c.what;
}

TEST(BitmapFont, RowWithoutSeparatorsEndsTheBand)
{
    // No closing double separator: the end of the row ends the band.
    FontImage f = MakeFont(5, {Widths(16), Widths(78)}, 500);
    // Band 1 is 4 x (3 + 4 + 5 + 6) pixels of glyphs plus 16 separators: its closing separator is at 88.
    ASSERT_EQ(f.pixels[88], Red);
    f.pixels[88] = 0x202020;
    const auto m = MeasureBitmapFont(f.pixels, f.width, f.height, "x.png");
    EXPECT_EQ(m.Glyphs[16].y, 6);
}

TEST(BitmapFont, EmptyBandIsSkipped)
{
    // A band whose top row starts with a separator holds no glyph: after a whole group of 16 the next band
    // is tried, so the remaining glyphs come from the band below it.
    FontImage f = MakeFont(6, {Widths(16), {}, Widths(78)}, 500);
    const int emptyRow = 7;
    ASSERT_EQ(f.pixels[static_cast<size_t>(emptyRow * f.width)], Red);
    const auto m = MeasureBitmapFont(f.pixels, f.width, f.height, "e.png");
    EXPECT_EQ(m.Glyphs[15].y, 0);
    EXPECT_EQ(m.Glyphs[16].y, 14);
    EXPECT_EQ(m.Glyphs[16].x, 0);
    EXPECT_EQ(m.Glyphs[93].y, 14);
    // Empty bands down to the bottom of the image are malformed, not read past.
    FontImage g = MakeFont(6, {Widths(16), {}, {}}, 500);
    EXPECT_EQ(FatalText(g, "g.png"), "Malformed font for file [g.png] (at char 16)");
}

TEST(BitmapFont, ShortPixelBlockIsNotReadPast)
{
    FontImage f = MakeFont(9, {Widths(16), Widths(78)}, 500);
    // The stated height says two bands, the block holds only the first.
    std::vector<uint32_t> cut(f.pixels.begin(), f.pixels.begin() + 10 * 500);
    EXPECT_THROW(MeasureBitmapFont(cut, f.width, f.height, "c.png"), CUserException);
}

class BitmapFontFiles : public FileSystemFolder
{
};

TEST_F(BitmapFontFiles, LoadsThroughTheDeviceSurface)
{
    const auto f = MakeFont(7, {Widths(48), Widths(46)}, 300);
    Put("font.png", fixtures::WriteRgbPng(f.width, f.height, f.pixels));
    CFakeDevice device;
    CBitmapFont font = LoadBitmapFont(device, "font.png");
    EXPECT_EQ(font.Metrics.Height, 7);
    EXPECT_EQ(font.Metrics.Glyphs[48].y, 8);
    ASSERT_NE(font.Surface, nullptr);
    auto* surface = static_cast<CFakeSurface*>(font.Surface);
    EXPECT_EQ(surface->w, 300);
    uint32_t marker = 0;
    std::memcpy(&marker, surface->pixels.data() + 7 * 300 * 4, 4);
    EXPECT_EQ(marker & 0xFFFFFF, Red);
    ReleaseBitmapFont(device, font);
    EXPECT_EQ(device.surfacesAlive, 0);
}

TEST_F(BitmapFontFiles, Errors)
{
    CFakeDevice device;
    EXPECT_THROW(
        {
            try
            {
                LoadBitmapFont(device, "dir\\font.jpg");
            }
            catch (const CUserException& e)
            {
                EXPECT_EQ(e.Text(), "Font system only accepts PNG files. ([font.jpg] is invalid)");
                throw;
            }
        },
        CUserException);
    // A malformed image gives its surface back.
    Put("bad.png", fixtures::WriteRgbPng(8, 8, std::vector<uint32_t>(64, 0)));
    EXPECT_THROW(LoadBitmapFont(device, "bad.png"), CUserException);
    EXPECT_EQ(device.surfacesAlive, 0);
    EXPECT_THROW(LoadBitmapFont(device, "missing.png"), CUserException);
}

TEST(BitmapFontShow, ShippedFont)
{
    CFileSystem::Reset();
    CFileSystem::AddSearchFolder(std::string(ZEPHO_TEST_SOURCE_DIR) + "/../show/");
    CFakeDevice device;
    CBitmapFont font = LoadBitmapFont(device, "font1.png");
    EXPECT_GT(font.Metrics.Height, 0);
    // Six bands: five of 16 glyphs and one of 14.
    EXPECT_EQ(font.Metrics.Glyphs[79].y, 4 * (font.Metrics.Height + 1));
    EXPECT_EQ(font.Metrics.Glyphs[80].y, 5 * (font.Metrics.Height + 1));
    EXPECT_EQ(font.Metrics.Glyphs[93].y, 5 * (font.Metrics.Height + 1));
    ReleaseBitmapFont(device, font);
    CFileSystem::Reset();
}
