// Shows of image and flash layers run headless frame by frame on the OpenGL device: envelope timings,
// additive flashes, texture filtering per layer and golden frames of the GFXLayer renderers.
#include "ShowFrames.h"
#include "GoldenFrames.h"
#include "resources/FileSystemTestFolder.h"
#include "resources/ImageFixtures.h"

#include "app/HeadlessRunner.h"
#include "resources/FileSystem.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
class ShowFrames : public FileSystemFolder
{
protected:
    void SetUp() override
    {
        FileSystemFolder::SetUp();
        Put("white.NoDither.jpg", fixtures::SolidJpeg(16, 16, 0xFFFFFF));
        Put("grey.png", fixtures::SolidPng(16, 16, 0x404040));
        // A picture with four coloured quadrants and a white frame, to see position, mirroring and scale.
        std::vector<uint32_t> pattern(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                uint32_t c = x < 32 ? (y < 32 ? 0xE02020 : 0x20C020) : (y < 32 ? 0x2040E0 : 0xE0E020);
                if (x < 3 || y < 3 || x > 60 || y > 60) c = 0xFFFFFF;
                pattern[static_cast<size_t>(y * 64 + x)] = c;
            }
        Put("pattern.png", fixtures::WriteRgbPng(64, 64, pattern));
        Put("checker.png", fixtures::WriteRgbPng(2, 2, {0xFFFFFF, 0x000000, 0x000000, 0xFFFFFF}));
    }

    // Runs the script and keeps the frames with the given numbers.
    std::map<int, HeadlessFrame> Run(const std::string& script, float fps, std::vector<int> wanted,
                                     int width = 64, int height = 48)
    {
        Put("Script.txt", script);
        return KeepShowFrames(".", fps, wanted, width, height);
    }
};

std::string Flash(const std::string& start, const std::string& rising, const std::string& stable,
                  const std::string& falling)
{
    return "CREATE \"Flash\" {\r\nStartTime " + start + ";\r\nRisingTime " + rising + ";\r\nStableTime " +
           stable + ";\r\nFallingTime " + falling + ";\r\n};\r\n";
}

std::string Part(const std::string& body)
{
    return "PART {\r\nTIME 100 {\r\nPARTEND;\r\n};\r\nTIME -1 {\r\n" + body + "};\r\n}\r\n";
}

const std::string GreyBackground =
    "CREATE \"GFXLayer\" {\r\nTexture \"grey.png\";\r\nStableTime 100;\r\n};\r\n";

int Grey(const HeadlessFrame& f, int x, int y)
{
    return f.At(x, y)[0];
}
} // namespace

TEST_F(ShowFrames, FlashEnvelopeOverBlack)
{
    // 20 frames a second: frame 1 is 0.05 s, 3 is 0.15 s, 12 is 0.6 s, 20 is 1.0 s.
    auto frames = Run(Part(Flash("0", "0.1", "0.1", "0.8")), 20.0f, {1, 3, 12, 20});
    ASSERT_EQ(frames.size(), 4u);
    const struct
    {
        int frame, level;
    } expected[] = {{1, 127}, {3, 255}, {12, 127}, {20, 0}};
    for (const auto& e : expected)
        for (auto [x, y] : {std::pair{0, 0}, std::pair{32, 24}, std::pair{63, 47}})
            EXPECT_NEAR(Grey(frames[e.frame], x, y), e.level, 1)
                << "frame " << e.frame << " at " << x << "," << y;
}

TEST_F(ShowFrames, FlashesAddOverAGreyPicture)
{
    // At 0.25 s: one flash rising over 1 s has Fade 0.25, the other rising over 2 s has Fade 0.125.
    auto frames =
        Run(Part(GreyBackground + Flash("0", "1", "1", "1") + Flash("0", "2", "1", "1")), 4.0f, {0, 1});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NEAR(Grey(frames[0], 10, 10), 64, 1);
    EXPECT_NEAR(Grey(frames[1], 10, 10), 64 + 0.25 * 255 + 0.125 * 255, 2);
    EXPECT_NEAR(frames[1].At(50, 40)[2], 64 + 0.375 * 255, 2);
}

TEST_F(ShowFrames, BilinearNoSamplesNearestForThatLayerOnly)
{
    // Left half: Bilinear No; right half: a filtered layer drawn after it.
    const std::string body =
        "CREATE \"GFXLayer\" {\r\nTexture \"checker.png\";\r\nStableTime 10;\r\nBilinear No;\r\n"
        "XScale 0.5;\r\nXOffset -0.125;\r\n};\r\n"
        "CREATE \"GFXLayer\" {\r\nTexture \"checker.png\";\r\nStableTime 10;\r\n"
        "XScale 0.5;\r\nXOffset 0.125;\r\n};\r\n";
    auto frames = Run(Part(body), 10.0f, {0});
    ASSERT_EQ(frames.size(), 1u);
    const HeadlessFrame& f = frames[0];
    int nearestMiddle = 0, filteredMiddle = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const int g = Grey(f, x, y);
            const bool middle = g > 8 && g < 247;
            if (x < 30) nearestMiddle += middle;
            if (x > 34) filteredMiddle += middle;
        }
    EXPECT_EQ(nearestMiddle, 0);
    EXPECT_GT(filteredMiddle, 100);
    EXPECT_EQ(golden::Compare(f, "bilinear_no"), "");
}

namespace
{
// Two layers of one renderer: AlphaType 0 on the left, AlphaType 1 on the right, over the grey picture.
// The size and offset are in the renderer's units: screen halves flat, world units of the camera's view
// when the layer rotates.
std::string RendererPair(int effect, const std::string& extra,
                         const char* size = "XScale 0.45;\r\nYScale 0.6;\r\n", const char* offset = "0.25")
{
    std::string body = GreyBackground;
    for (int alphaType = 0; alphaType < 2; ++alphaType)
        body += "CREATE \"GFXLayer\" {\r\nTexture \"pattern.png\";\r\nEffect " + std::to_string(effect) +
                ";\r\nAlphaType " + std::to_string(alphaType) +
                ";\r\nRisingTime 1;\r\nStableTime 1;\r\nFallingTime 2;\r\n" + size + "XOffset " +
                (alphaType ? "" : "-") + offset + ";\r\n" + extra + "};\r\n";
    return Part(body);
}
} // namespace

TEST_F(ShowFrames, GoldenRenderers)
{
    const struct
    {
        const char* name;
        int effect;
        std::string extra;
        int frame; // at 10 frames a second
        std::string script = "";
    } cases[] = {
        {"gfx_renderer0_rising", 0, "XScaleStart 0.5;\r\n", 5},
        // Large enough in the rotating layer's perspective view that the angle shows: both pictures turned
        // about the screen's centre by 0.8 rad/s x 1.5 s, their edges slanted.
        {"gfx_renderer0_rotating", 0, "", 15,
         RendererPair(0, "Rotate 0.8;\r\n", "XScale 2.2;\r\nYScale 1.1;\r\n", "1.0")},
        {"gfx_renderer1_falling", 1, "XOffsetEnd -0.6;\r\nYScaleEnd 0.5;\r\n", 25},
        {"gfx_renderer2_falling", 2, "", 30},
        {"gfx_renderer3_falling", 3, "YOffsetEnd -0.5;\r\nXOffsetEnd 0.1;\r\n", 30},
    };
    for (const auto& c : cases)
    {
        auto frames =
            Run(c.script.empty() ? RendererPair(c.effect, c.extra) : c.script, 10.0f, {c.frame}, 96, 72);
        ASSERT_EQ(frames.size(), 1u) << c.name;
        EXPECT_EQ(golden::Compare(frames[c.frame], c.name), "");
    }
}

TEST(BuiltInShow, RunsHeadlessToItsEndWithSound)
{
    CFileSystem::Reset();
    std::map<int, HeadlessFrame> kept;
    HeadlessOptions options;
    options.width = 96;
    options.height = 72;
    options.sound = true;
    // 5 frames a second through the five parts, which last 46.08, 46.08, 61.44 and 30.72 s to their
    // PARTEND blocks and 31.5 s to the END of the credits. A part ends in the first frame at or past its
    // end (46.2, 46.2, 61.6, 30.8 and 31.6 s on the frame grid) and the next part's clock starts in that
    // frame: 216.4 s, and the frame of the END is not drawn, so frames 0 .. 1081.
    const int rendered = RunShowHeadless(
        std::string(ZEPHO_TEST_SOURCE_DIR) + "/../show/", 1500, 5.0f,
        [&](const HeadlessFrame& f)
        {
            if (f.index == 0 || f.index == 65 || f.index % 100 == 50) kept[f.index] = f;
            return true;
        },
        options);
    CFileSystem::Reset();
    EXPECT_EQ(rendered, 1082);
    ASSERT_EQ(kept.size(), 13u);
    // The background rises from black; by 13 s the picture is up.
    EXPECT_EQ(kept[0].At(48, 36)[0], 0);
    // The show itself changes as it is authored, so its frames are checked for life, not against a picture:
    // the ornaments fill the screen at 13 s, and no frame of any part is black.
    int lit = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x)
            lit += kept[65].At(x, y)[0] + kept[65].At(x, y)[1] + kept[65].At(x, y)[2] > 60;
    EXPECT_GT(lit, 96 * 72 / 2);
    for (const auto& [index, frame] : kept)
    {
        if (index == 0) continue;
        double sum = 0;
        for (uint8_t v : frame.rgb)
            sum += v;
        EXPECT_GT(sum / static_cast<double>(frame.rgb.size()), 8.0) << "frame " << index;
    }
}
