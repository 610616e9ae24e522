// The image layers run headless on the OpenGL device through scripts: the image an AnimGFXLayer shows at a
// given time, and golden frames of every renderer of AnimGFXLayer, ParasitesLayer, OnduleGFXLayer and
// InfiniteZoom at chosen times.
#include "GoldenFrames.h"
#include "ShowFrames.h"
#include "resources/FileSystemTestFolder.h"
#include "resources/ImageFixtures.h"

#include "app/HeadlessRunner.h"
#include "core/Exceptions.h"
#include "core/FrameClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace
{
// Distinct colours for the images of a sequence or a nest.
const uint32_t kColours[] = {0xD03030, 0x30B040, 0x3050D0, 0xE0C020, 0xB040C0, 0x30C0C0, 0xF08030};

// A picture of one colour with a white frame, a dark diagonal and a black block low on the left, to see
// position, turn and scale (the block tells a picture from its half turn).
std::vector<uint8_t> Framed(uint32_t colour)
{
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            uint32_t c = colour;
            if (x < 4 || y < 4 || x > 59 || y > 59) c = 0xFFFFFF;
            if (std::abs(x - y) < 3) c = 0x101010;
            if (x >= 8 && x < 20 && y >= 42 && y < 54) c = 0x000000;
            pixels[static_cast<size_t>(y * 64 + x)] = c;
        }
    return fixtures::WriteRgbPng(64, 64, pixels);
}

// One level of a zoom nest: its colour in rings around a centre square whose inner half the next image
// covers, and a white bar in the top left corner (so that a half turn shows).
std::vector<uint8_t> NestLevel(uint32_t colour)
{
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const int ring = std::max(std::abs(2 * x - 63), std::abs(2 * y - 63)) / 8;
            uint32_t c = ring % 2 ? colour : (colour >> 1) & 0x7F7F7F;
            if (x >= 2 && x < 16 && y >= 2 && y < 6) c = 0xFFFFFF;
            pixels[static_cast<size_t>(y * 64 + x)] = c;
        }
    return fixtures::WriteRgbPng(64, 64, pixels);
}

class ImageLayerFrames : public FileSystemFolder
{
protected:
    void SetUp() override
    {
        FileSystemFolder::SetUp();
        Put("grey.png", fixtures::SolidPng(16, 16, 0x404040));
        for (int i = 0; i < 7; ++i)
        {
            Put("seq" + std::to_string(i) + ".png", Framed(kColours[i]));
            Put("nest" + std::to_string(i) + ".png", NestLevel(kColours[i]));
        }
        // The layers draw from the shared random generator: a fixed seed gives the same frames every run.
        FrameClock::Init();
        std::srand(1234);
    }

    std::map<int, HeadlessFrame> Run(const std::string& body, float fps, std::vector<int> wanted,
                                     int width = 96, int height = 72)
    {
        Put("Script.txt",
            "PART {\r\nTIME 100 {\r\nPARTEND;\r\n};\r\nTIME -1 {\r\nCREATE \"GFXLayer\" {\r\nTexture "
            "\"grey.png\";\r\nStableTime 100;\r\n};\r\n" +
                body + "};\r\n}\r\n");
        return KeepShowFrames(".", fps, wanted, width, height);
    }
};

std::string Sequence(int count)
{
    std::string list;
    for (int i = 0; i < count; ++i)
        list += (i ? ", seq" : "seq") + std::to_string(i) + ".png";
    return list;
}

std::string Nest(int count)
{
    std::string list;
    for (int i = 0; i < count; ++i)
        list += (i ? ",nest" : "nest") + std::to_string(i) + ".png";
    return list;
}

// A colour drawn with the given opacity over the grey background.
uint32_t Over(uint32_t colour, double opacity)
{
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
        out |= static_cast<uint32_t>(((colour >> shift) & 0xFF) * opacity + 0x40 * (1 - opacity)) << shift;
    return out;
}

bool Near(const uint8_t* pixel, uint32_t colour, int tolerance = 6)
{
    return std::abs(pixel[0] - int((colour >> 16) & 0xFF)) <= tolerance &&
           std::abs(pixel[1] - int((colour >> 8) & 0xFF)) <= tolerance &&
           std::abs(pixel[2] - int(colour & 0xFF)) <= tolerance;
}
} // namespace

TEST_F(ImageLayerFrames, AnimGFXLayerShowsTheImageOfItsStep)
{
    // 10 frames a second, SpeedAnim 0.55: the rise ends with LastStep 0.4; steps at 1.0 and 1.6 s; image 0
    // rising, 1 from 1.0 s, 2 from 1.6 s, back to 0 from 2.2 s; the fall (renderer 0) shows the last image.
    const std::string body = "CREATE \"AnimGFXLayer\" {\r\nTexture \"" + Sequence(3) +
                             "\";\r\nRisingTime 0.5;\r\nStableTime 2;\r\nFallingTime 1;\r\nSpeedAnim "
                             "0.55;\r\nXScale 0.8;\r\nYScale 0.8;\r\n};\r\n";
    auto frames = Run(body, 10.0f, {3, 8, 12, 17, 23, 28});
    ASSERT_EQ(frames.size(), 6u);
    // Rising at 0.3 s: image 0 over the grey at 60 % opacity; falling at 2.8 s: the last image at 70 %.
    const struct
    {
        int frame, image;
        double opacity;
    } expected[] = {{3, 0, 0.6}, {8, 0, 1}, {12, 1, 1}, {17, 2, 1}, {23, 0, 1}, {28, 2, 0.7}};
    for (const auto& e : expected)
    {
        const uint8_t* p = frames[e.frame].At(70, 20);
        EXPECT_TRUE(Near(p, Over(kColours[e.image], e.opacity)))
            << "frame " << e.frame << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
    EXPECT_EQ(golden::Compare(frames[17], "anim_renderer0_stable"), "");
}

TEST_F(ImageLayerFrames, GoldenRenderers)
{
    const struct
    {
        const char* name;
        std::string body;
        int frame; // at 10 frames a second
    } cases[] = {
        // Trails of the earlier images over the shrinking last one.
        {"anim_renderer1_trails",
         "CREATE \"AnimGFXLayer\" {\r\nTexture \"" + Sequence(4) +
             "\";\r\nEffect 1;\r\nRisingTime 0.2;\r\nStableTime 1.8;\r\nFallingTime 1;\r\nSpeedAnim "
             "0.15;\r\nXScale 0.8;\r\nYScale 0.8;\r\nXScaleEnd 0.4;\r\nYOffsetEnd 0.2;\r\n};\r\n",
         23},
        {"parasites_shake",
         "CREATE \"ParasitesLayer\" {\r\nTexture \"seq2.png\";\r\nStableTime 5;\r\nXScale 0.35;\r\nYScale "
         "0.35;\r\nEffectIntensity 0.08;\r\n};\r\n",
         10},
        {"parasites_pulse",
         "CREATE \"ParasitesLayer\" {\r\nTexture \"seq1.png\";\r\nEffect 1;\r\nRisingTime 1;\r\nStableTime "
         "5;\r\nXScale 0.3;\r\nYScale 0.3;\r\nEffectIntensity 0.6;\r\nIntensity 0.8;\r\n};\r\n",
         6},
        {"ondule_plain",
         "CREATE \"OnduleGFXLayer\" {\r\nTexture \"seq0.png\";\r\nStableTime 5;\r\nXScale 6;\r\nYScale "
         "4.5;\r\n};\r\n",
         13},
        {"ondule_spin",
         "CREATE \"OnduleGFXLayer\" {\r\nTexture \"seq3.png\";\r\nEffect 2;\r\nStableTime 5;\r\nXScale "
         "4;\r\nYScale 3;\r\nXOffset 0.5;\r\n};\r\n",
         20},
        // The first image fading out over the zoom at 0.2 s, then the zoom at 2.1 s with the second level
        // outermost.
        {"zoom_renderer0_fadeout",
         "CREATE \"InfiniteZoom\" {\r\nTexture \"" + Nest(6) +
             "\";\r\nStableTime 10;\r\nRotate 0.3;\r\n};\r\n",
         2},
        {"zoom_renderer0",
         "CREATE \"InfiniteZoom\" {\r\nTexture \"" + Nest(6) +
             "\";\r\nStableTime 10;\r\nRotate 0.3;\r\n};\r\n",
         21},
        {"zoom_renderer1",
         "CREATE \"InfiniteZoom\" {\r\nTexture \"" + Nest(5) +
             "\";\r\nEffect 1;\r\nStableTime 10;\r\nSpeedAnim 1.2;\r\nRotate 0.5;\r\n};\r\n",
         20},
    };
    for (const auto& c : cases)
    {
        std::srand(1234);
        auto frames = Run(c.body, 10.0f, {c.frame});
        ASSERT_EQ(frames.size(), 1u) << c.name;
        EXPECT_EQ(golden::Compare(frames[c.frame], c.name), "");
    }
}

TEST_F(ImageLayerFrames, BadListsStopTheShowWithAClearMessage)
{
    const struct
    {
        std::string body;
        const char* message;
    } cases[] = {
        {"CREATE \"AnimGFXLayer\" {\r\nTexture \" , \";\r\nStableTime 1;\r\n};\r\n", "names no image"},
        {"CREATE \"InfiniteZoom\" {\r\nTexture \"" + Nest(4) + "\";\r\nStableTime 1;\r\n};\r\n",
         "Effect 0 needs at least 5 images"},
    };
    for (const auto& c : cases)
    {
        try
        {
            Run(c.body, 10.0f, {0});
            ADD_FAILURE() << "no error for " << c.message;
        }
        catch (const CUserException& e)
        {
            EXPECT_NE(e.Text().find(c.message), std::string::npos) << e.Text();
        }
    }
}
