// zepho-font as a user runs it: its bitmap fonts load and measure in the device's font loader, its cell
// fonts draw text in the text layer (headless frames), family names resolve through fontconfig, and every
// error ends with a message and a status instead of a crash.
#include "FakeDevice.h"
#include "GoldenFrames.h"
#include "resources/FileSystemTestFolder.h"
#include "resources/ImageFixtures.h"

#include "app/HeadlessRunner.h"
#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "render/BitmapFont.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kLiberation = "/usr/share/fonts/truetype/liberation/";

// Width in pixels of a line printed with the measured glyphs, 2 pixels apart; a space is as wide as "i".
int TextWidth(const BitmapFontMetrics& m, const std::string& text)
{
    int width = 0;
    for (unsigned char c : text)
    {
        const int index = (c == ' ' ? 'i' : c) - BitmapFontMetrics::FirstChar;
        if (index < 0 || index >= BitmapFontMetrics::GlyphCount) continue;
        width += m.Glyphs[static_cast<size_t>(index)].width + BitmapFontMetrics::Spacing;
    }
    return width;
}

class FontTool : public FileSystemFolder
{
protected:
    // Runs the tool in the test's working folder; returns its exit status, standard output and error.
    int Run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr)
    {
        const std::string command =
            std::string(ZEPHO_BINARY_DIR) + "/zepho-font " + args + " > tool.out 2> tool.err";
        const int status = std::system(command.c_str());
        if (out) *out = Slurp("tool.out");
        if (err) *err = Slurp("tool.err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Slurp(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs a one-part show (a dim background and `body`) headless at 10 frames a second; keeps one frame.
    HeadlessFrame Show(const std::string& body, int frame)
    {
        Put("grey.png", fixtures::SolidPng(16, 16, 0x303848));
        const std::string background =
            "CREATE \"GFXLayer\" {\r\nTexture \"grey.png\";\r\nStableTime 100;\r\n};\r\n";
        Put("Script.txt",
            "PART {\r\nTIME 100 {\r\nPARTEND;\r\n};\r\nTIME -1 {\r\n" + background + body + "};\r\n}\r\n");
        FrameClock::Init();
        std::srand(20261215);
        HeadlessFrame kept;
        HeadlessOptions options;
        options.width = 160;
        options.height = 120;
        RunShowHeadless(
            ".", frame + 1, 10.0f,
            [&](const HeadlessFrame& f)
            {
                if (f.index == frame) kept = f;
                return true;
            },
            options);
        return kept;
    }
};

// Pixels of a frame region whose brightest channel passes `level`, and their summed red and blue.
struct Lit
{
    int count = 0;
    long red = 0, blue = 0;
};
Lit LitPixels(const HeadlessFrame& f, int x0, int y0, int x1, int y1, int level)
{
    Lit lit;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const uint8_t* p = f.At(x, y);
            if (std::max({p[0], p[1], p[2]}) <= level) continue;
            ++lit.count;
            lit.red += p[0];
            lit.blue += p[2];
        }
    return lit;
}
} // namespace

TEST_F(FontTool, DefaultsRedrawTheShowsFontsByteForByte)
{
    // The show generator and the tool share the drawing: Liberation Sans through its "Arial" alias.
    ASSERT_EQ(Run("Arial --bitmap a.png"), 0);
    ASSERT_EQ(Run("Arial --bold --cells c.png --glow g.png"), 0);
    const fs::path show = fs::path(ZEPHO_TEST_SOURCE_DIR) / ".." / "show";
    EXPECT_EQ(ReadBytes("a.png"), ReadBytes(show / "font1.png"));
    EXPECT_EQ(ReadBytes("c.png"), ReadBytes(show / "textfont.png"));
    EXPECT_EQ(ReadBytes("g.png"), ReadBytes(show / "textglow.png"));
    // Deterministic with every option as well.
    const std::string styled = kLiberation +
                               "LiberationSerif-Regular.ttf --bold --italic --color 20C0FF "
                               "--outline 2 --outline-color 400000 --glow-color FF8000 --size 19";
    ASSERT_EQ(Run(styled + " --bitmap s1.png --cells t1.png --glow u1.png"), 0);
    ASSERT_EQ(Run(styled + " --bitmap s2.png --cells t2.png --glow u2.png"), 0);
    EXPECT_EQ(ReadBytes("s1.png"), ReadBytes("s2.png"));
    EXPECT_EQ(ReadBytes("t1.png"), ReadBytes("t2.png"));
    EXPECT_EQ(ReadBytes("u1.png"), ReadBytes("u2.png"));
}

TEST_F(FontTool, BitmapFontsLoadAndMeasureText)
{
    struct Case
    {
        const char* name;
        std::string args;
        int height; // the band height the loader must find
    };
    const Case cases[] = {
        {"regular 15", "Arial", 18},
        {"larger", "Arial --size 24", 29},
        {"serif bold", "\"Liberation Serif\" --bold --size 20", 24},
        // A pure red letter colour must not read as separators or as the height marker.
        {"red letters", "Arial --color FF0000", 18},
        {"outlined and slanted file", kLiberation + "LiberationMono-Regular.ttf --italic --outline 2", 18},
    };
    CFakeDevice device;
    std::map<std::string, BitmapFontMetrics> measured;
    for (const Case& c : cases)
    {
        const std::string file = std::string("font") + std::to_string(measured.size()) + ".png";
        std::string err;
        ASSERT_EQ(Run(c.args + " --bitmap " + file, nullptr, &err), 0) << c.name << ": " << err;
        CBitmapFont font;
        ASSERT_NO_THROW(font = LoadBitmapFont(device, file)) << c.name;
        const BitmapFontMetrics& m = font.Metrics;
        EXPECT_EQ(m.Height, c.height) << c.name;
        // Five bands of 16 glyphs and one of 14, every glyph with a width.
        EXPECT_EQ(m.Glyphs[79].y, 4 * (m.Height + 1)) << c.name;
        EXPECT_EQ(m.Glyphs[80].y, 5 * (m.Height + 1)) << c.name;
        EXPECT_EQ(m.Glyphs[93].y, 5 * (m.Height + 1)) << c.name;
        for (const GlyphBox& g : m.Glyphs)
            EXPECT_GE(g.width, 3) << c.name;
        measured[c.name] = m;
        ReleaseBitmapFont(device, font);
    }
    EXPECT_EQ(device.surfacesAlive, 0);

    const auto& regular = measured["regular 15"];
    // Proportional letters: "W" is wider than "i", so a line of each differs; a monospaced font's do not.
    EXPECT_GT(TextWidth(regular, "WWWW"), TextWidth(regular, "iiii") + 12);
    const auto& mono = measured["outlined and slanted file"];
    EXPECT_EQ(TextWidth(mono, "WWWW"), TextWidth(mono, "iiii"));
    // A larger size measures a wider line; the colour changes no glyph box.
    EXPECT_GT(TextWidth(measured["larger"], "Vaspe 2026"), TextWidth(regular, "Vaspe 2026") * 5 / 4);
    const auto& red = measured["red letters"];
    for (size_t i = 0; i < regular.Glyphs.size(); ++i)
    {
        EXPECT_EQ(red.Glyphs[i].x, regular.Glyphs[i].x) << i;
        EXPECT_EQ(red.Glyphs[i].width, regular.Glyphs[i].width) << i;
    }
}

TEST_F(FontTool, CellFontsDrawTextInTheTextLayer)
{
    // White letters with the default glow (each its own alpha map), and orange outlined letters that need
    // the separate alpha map.
    ASSERT_EQ(Run("Arial --bold --cells white.png --glow glow.png"), 0);
    ASSERT_EQ(Run("\"Liberation Serif\" --bold --color FF9020 --outline 1 --outline-color 600000 "
                  "--cells orange.png --alpha orangealpha.png"),
              0);
    const std::string layer = "CREATE \"TextLayer\" {\r\nRisingTime 1;\r\nStableTime 1;\r\nFallingTime 1;\r\n"
                              "XScale 0.5;\r\nYScale 0.62;\r\nTracking 0.03;\r\n";
    const std::string glowing =
        layer + "Texture \"white.png\";\r\nAlphaTexture \"white.png\";\r\n"
                "BlurryMap \"glow.png\";\r\nAlphaBlurMap \"glow.png\";\r\nText \"FONTS\";\r\n};\r\n";
    // Fade 0.6: the glow and the sharp letters together; Fade 0.2: the glow alone.
    const HeadlessFrame white = Show(glowing, 6);
    const HeadlessFrame halo = Show(glowing, 2);
    const HeadlessFrame orange = Show(
        layer + "Texture \"orange.png\";\r\nAlphaTexture \"orangealpha.png\";\r\nText \"Vaspe\";\r\n};\r\n",
        15);
    ASSERT_EQ(white.width, 160);
    ASSERT_EQ(orange.width, 160);
    ASSERT_EQ(halo.width, 160);
    EXPECT_EQ(golden::Compare(white, "fonttool_cells_white_glow"), "");
    EXPECT_EQ(golden::Compare(halo, "fonttool_cells_glow_alone"), "");
    EXPECT_EQ(golden::Compare(orange, "fonttool_cells_orange_outline"), "");

    // Whatever the references say: the letters stand out of the background (brightest channel 0x48) in the
    // middle band of the frame and leave its top and bottom alone.
    const Lit whiteText = LitPixels(white, 0, 40, 160, 80, 0xA0);
    EXPECT_GT(whiteText.count, 150);
    EXPECT_EQ(LitPixels(white, 0, 0, 160, 25, 0x50).count, 0);
    EXPECT_EQ(LitPixels(white, 0, 95, 160, 120, 0x50).count, 0);
    const Lit haloText = LitPixels(halo, 0, 40, 160, 80, 0x50);
    EXPECT_GT(haloText.count, 150);
    EXPECT_GT(haloText.blue, haloText.red); // the pale blue halo
    const Lit orangeText = LitPixels(orange, 0, 40, 160, 80, 0x80);
    EXPECT_GT(orangeText.count, 100);
    EXPECT_GT(orangeText.red, orangeText.blue * 2); // orange, not white
}

TEST_F(FontTool, FamilyNamesResolveThroughFontconfig)
{
    struct Case
    {
        std::string args;
        const char* file; // the font file the tool reports
    };
    const Case cases[] = {
        {"Arial", "LiberationSans-Regular.ttf"},
        {"Arial --bold", "LiberationSans-Bold.ttf"},
        {"Arial --italic", "LiberationSans-Italic.ttf"},
        {"Arial --bold --italic", "LiberationSans-BoldItalic.ttf"},
        {"\"liberation sans\"", "LiberationSans-Regular.ttf"},
        {"\"Times New Roman\"", "LiberationSerif-Regular.ttf"},
        {"\"Courier New\" --bold", "LiberationMono-Bold.ttf"},
        {"\"Liberation Sans:bold\"", "LiberationSans-Bold.ttf"},
    };
    for (const Case& c : cases)
    {
        std::string out, err;
        ASSERT_EQ(Run(c.args + " --bitmap f.png", &out, &err), 0) << c.args << ": " << err;
        EXPECT_NE(out.find("/" + std::string(c.file) + ")"), std::string::npos) << c.args << ": " << out;
        // A face that has the style is used as it is, never thickened or slanted on top.
        EXPECT_EQ(out.find("thickened"), std::string::npos) << c.args;
        EXPECT_EQ(out.find("slanted"), std::string::npos) << c.args;
    }
    // A font file without the asked style gets it drawn.
    std::string out;
    ASSERT_EQ(Run(kLiberation + "LiberationSans-Regular.ttf --bold --italic --bitmap f.png", &out), 0);
    EXPECT_NE(out.find("thickened, slanted"), std::string::npos) << out;
    // A generic family takes what the configuration prefers.
    EXPECT_EQ(Run("sans-serif --bitmap f.png"), 0);
}

TEST_F(FontTool, ErrorsEndWithAMessageAndAStatus)
{
    fs::create_directories("adir");
    Put("junk.ttf", std::string("this is not a font, only some text"));
    Put("empty.ttf", std::string());
    struct Case
    {
        std::string args;
        int status;
        std::string message; // part of standard error
        const char* output;  // a file that must not appear
    };
    const Case cases[] = {
        {"missing.ttf --bitmap o.png", 1, "cannot read font file \"missing.ttf\": No such file or directory",
         "o.png"},
        {"/no/such/dir/font.otf --cells o.png", 1, "cannot read font file \"/no/such/dir/font.otf\"",
         "o.png"},
        {"junk.ttf --bitmap o.png", 1, "cannot use font file \"junk.ttf\": not a font file", "o.png"},
        {"empty.ttf --cells o.png", 1, "cannot use font file \"empty.ttf\"", "o.png"},
        {"adir/ --bitmap o.png", 1, "cannot read font file \"adir/\": it is a folder", "o.png"},
        {"NoSuchFamilyZepho --bitmap o.png", 1, "no font named \"NoSuchFamilyZepho\" is installed", "o.png"},
        {"\"No Such Family:bold\" --cells o.png", 1, "no font named \"No Such Family\"", "o.png"},
        {"Arial --size 0 --bitmap o.png", 2, "bad size \"0\" for --size", "o.png"},
        {"Arial --size -5 --bitmap o.png", 2, "bad size \"-5\"", "o.png"},
        {"Arial --size abc --bitmap o.png", 2, "bad size \"abc\"", "o.png"},
        {"Arial --size 12px --bitmap o.png", 2, "bad size \"12px\"", "o.png"},
        {"Arial --size 97 --bitmap o.png", 2, "bad size \"97\" for --size: give whole pixels from 4 to 96",
         "o.png"},
        {"Arial --size 31 --cells o.png", 2, "bad size \"31\" for --size: give whole pixels from 4 to 30",
         "o.png"},
        {"Arial --size 40 --bitmap o.png --glow g.png", 2, "bad size \"40\"", "o.png"},
        {"Arial --size 99999999999999999999 --bitmap o.png", 2, "bad size", "o.png"},
        {"Arial --bitmap /no/such/dir/o.png", 1,
         "cannot write \"/no/such/dir/o.png\": No such file or directory", nullptr},
        {"Arial --cells adir", 1, "cannot write \"adir\"", nullptr},
        {"Arial --cells c.png --glow /no/such/dir/g.png", 1, "cannot write \"/no/such/dir/g.png\"", nullptr},
        {"Arial", 2, "nothing to make", nullptr},
        {"--bitmap o.png", 2, "no font given", "o.png"},
        {"Arial Verdana --bitmap o.png", 2, "more than one font", "o.png"},
        {"Arial --bitmap", 2, "--bitmap needs a value", nullptr},
        {"Arial --shadow --bitmap o.png", 2, "unknown option --shadow", "o.png"},
        {"Arial --color red --bitmap o.png", 2, "bad colour \"red\" for --color", "o.png"},
        {"Arial --glow-color 12345 --glow g.png", 2, "bad colour \"12345\"", "g.png"},
        {"Arial --outline 9 --bitmap o.png", 2, "bad outline \"9\"", "o.png"},
    };
    for (const Case& c : cases)
    {
        std::string err;
        EXPECT_EQ(Run(c.args, nullptr, &err), c.status) << c.args << ": " << err;
        EXPECT_NE(err.find("zepho-font: " + c.message), std::string::npos) << c.args << ": " << err;
        if (c.output)
        {
            EXPECT_FALSE(fs::exists(c.output)) << c.args;
        }
    }
    // --help is no error.
    std::string out;
    EXPECT_EQ(Run("--help", &out), 0);
    EXPECT_NE(out.find("--bitmap OUT.png"), std::string::npos);
}

TEST_F(FontTool, WarnsWhenGlyphsOutgrowTheirCells)
{
    std::string err;
    ASSERT_EQ(Run("Arial --bold --cells c.png", nullptr, &err), 0);
    EXPECT_EQ(err, "");
    // The largest size fits a 32-pixel cell as it is; with an outline the widest letter, and with a wider
    // one the tall ones too, are drawn cut, and the tool says so.
    ASSERT_EQ(Run("Arial --size 30 --cells c.png", nullptr, &err), 0);
    EXPECT_EQ(err, "");
    ASSERT_EQ(Run("\"Liberation Serif\" --bold --size 30 --outline 2 --cells c.png", nullptr, &err), 0);
    EXPECT_NE(err.find("warning: \"W\" is cut at the edges of its cell"), std::string::npos) << err;
    ASSERT_EQ(Run("Arial --size 30 --outline 3 --cells c.png", nullptr, &err), 0);
    EXPECT_NE(err.find("are cut at the edges of their cell"), std::string::npos) << err;
}
