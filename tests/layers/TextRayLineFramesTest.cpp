// Ray, line and text layers in shows run headless frame by frame on the OpenGL device: golden frames of
// each renderer at chosen times, and what the pictures must show whatever the reference says.
#include "GoldenFrames.h"
#include "ShowFrames.h"
#include "resources/FileSystemTestFolder.h"
#include "resources/ImageFixtures.h"

#include "app/HeadlessRunner.h"
#include "core/FrameClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

namespace
{
std::vector<uint8_t> ShowFile(const std::string& name)
{
    std::ifstream in(std::string(ZEPHO_TEST_SOURCE_DIR) + "/../show/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The dim background: blue-grey with a darker block near the top left corner, so that a half turn shows.
std::vector<uint8_t> MarkedBackground()
{
    std::vector<uint32_t> pixels(16 * 16, 0x303848);
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 4; ++x)
            pixels[static_cast<size_t>(y * 16 + x)] = 0x181C24;
    return fixtures::WriteRgbPng(16, 16, pixels);
}

class TextRayLineFrames : public FileSystemFolder
{
protected:
    void SetUp() override
    {
        FileSystemFolder::SetUp();
        for (const char* name : {"textfont.png", "textglow.png", "ray.jpg", "bar.jpg", "baralpha.png"})
            Put(name, ShowFile(name));
        Put("grey.png", MarkedBackground());
    }

    // Runs the part body over a dim background at 10 frames a second and keeps the wanted frame. The shared
    // random generator is seeded the same way for every run, so random tables and flicker repeat.
    HeadlessFrame Run(const std::string& body, int frame, int width = 160, int height = 120)
    {
        const std::string background =
            "CREATE \"GFXLayer\" {\r\nTexture \"grey.png\";\r\nStableTime 100;\r\n};\r\n";
        Put("Script.txt",
            "PART {\r\nTIME 100 {\r\nPARTEND;\r\n};\r\nTIME -1 {\r\n" + background + body + "};\r\n}\r\n");
        FrameClock::Init();
        std::srand(20261215);
        return KeepShowFrames(".", 10.0f, {frame}, width, height)[frame];
    }
};

std::string Layer(const std::string& type, const std::string& lines)
{
    return "CREATE \"" + type + "\" {\r\nRisingTime 1;\r\nStableTime 1;\r\nFallingTime 1;\r\n" + lines +
           "};\r\n";
}

// Brightest channel value in a rectangle of the frame.
int Brightest(const HeadlessFrame& f, int x0, int y0, int x1, int y1)
{
    int best = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                best = std::max(best, static_cast<int>(f.At(x, y)[c]));
    return best;
}

struct GoldenCase
{
    const char* name;
    std::string body;
    int frame; // at 10 frames a second
};

const std::string kRay = "Texture \"ray.jpg\";\r\n";
const std::string kBar = "Texture \"bar.jpg\";\r\nAlphaTexture \"baralpha.png\";\r\n";
const std::string kFont = "Texture \"textfont.png\";\r\nAlphaTexture \"textfont.png\";\r\nXScale 0.34;\r\n"
                          "YScale 0.42;\r\nTracking 0.02;\r\n";
const std::string kGlow = "BlurryMap \"textglow.png\";\r\nAlphaBlurMap \"textglow.png\";\r\n";
} // namespace

TEST_F(TextRayLineFrames, GoldenFrames)
{
    const GoldenCase cases[] = {
        {"ray_alphatype0_stable", Layer("RayLayer", kRay + "XScale 1.2;\r\nYScale 0.4;\r\n"), 15},
        {"ray_alphatype1_rising",
         Layer("RayLayer", kRay + "AlphaType 1;\r\nIntensityEffect 0.7;\r\nXOffset 0.5;\r\nYScale 0.5;\r\n"),
         6},
        {"line_side_by_side_stable",
         Layer("LineLayer",
               kBar + "NBLines 10;\r\nXScale 3;\r\nTracking 0.26;\r\nXOffset -1.3;\r\nYScale 1.3;\r\n"),
         14},
        {"line_stacked_falling",
         Layer("LineLayer", kBar + "Sens 1;\r\nNBLines 8;\r\nXScale 1.6;\r\nYScale 3;\r\nTracking 0.33;\r\n"
                                   "YOffset -1.435;\r\nIntensityMax 0.9;\r\n"),
         24},
        {"text_plain_rising",
         Layer("TextLayer", kFont + "Text \"ZEPHO GROUP\";\r\nXOffsetStart -1;\r\nZOffsetStart 3;\r\n"), 6},
        {"text_plain_additive_falling",
         Layer("TextLayer", kFont + "Text \"Vaspe!\";\r\nAlphaType 1;\r\nYOffset 0.8;\r\nXScaleEnd 0.3;\r\n"
                                    "YOffsetEnd 1;\r\n"),
         25},
        {"text_glow_rising", Layer("TextLayer", kFont + kGlow + "Text \"GLOWING\";\r\n"), 5},
        {"text_glow_additive_stable",
         Layer("TextLayer", kFont + kGlow + "Text \"GLOWING\";\r\nAlphaType 1;\r\n"), 15},
        {"text_shake_glow_rising", Layer("TextLayer", kFont + kGlow + "Text \"SHAKE\";\r\nEffect 1;\r\n"), 8},
        {"text_typewriter_rising",
         Layer("TextLayer", kFont + "Text \"TYPEWRITER\";\r\nEffect 2;\r\n"
                                    "File \"typing.wav\";\r\nCenter No;\r\nXOffset -2;\r\n"),
         6},
    };
    Put("typing.wav", ShowFile("typing.wav"));
    for (const auto& c : cases)
    {
        const HeadlessFrame frame = Run(c.body, c.frame);
        ASSERT_EQ(frame.width, 160) << c.name;
        EXPECT_EQ(golden::Compare(frame, c.name), "");
    }
}

TEST_F(TextRayLineFrames, NothingShowsWhereTheLayersAddNothing)
{
    const GoldenCase cases[] = {
        // Fade 0: every ray has brightness 0.
        {"rays at fade 0", Layer("RayLayer", kRay + "AlphaType 1;\r\n") + Layer("RayLayer", kRay), 0},
        // Spaces and line feeds leave gaps only.
        {"a text of spaces", Layer("TextLayer", kFont + "Text \"      \";\r\n"), 15},
        // Strips at fade 0 are transparent.
        {"strips at fade 0", Layer("LineLayer", kBar + "NBLines 4;\r\n"), 0},
    };
    for (const auto& c : cases)
    {
        const HeadlessFrame frame = Run(c.body, c.frame);
        ASSERT_EQ(frame.width, 160) << c.name;
        // The background alone: its brightest channel is blue 0x48.
        EXPECT_LE(Brightest(frame, 0, 0, 160, 120), 0x48 + 1) << c.name;
    }
    // The same layers later in their life do show.
    EXPECT_GT(Brightest(Run(Layer("RayLayer", kRay), 15), 0, 0, 160, 120), 0x80);
    EXPECT_GT(Brightest(Run(Layer("LineLayer", kBar + "NBLines 4;\r\n"), 15), 0, 0, 160, 120), 0x80);
}
