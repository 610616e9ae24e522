// Golden frames of StarField, FocalGFX (and the scene-drawing layers) on the headless OpenGL device, drawn
// directly at chosen clock frames with a fixed seed of the shared random generator.
#include "GoldenFrames.h"
#include "SimLayerFixture.h"

#include <cstdlib>

namespace
{
// A sharp picture: a checkerboard of 8-pixel squares in two colours with a white cross.
std::vector<uint8_t> SharpPicture()
{
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            uint32_t c = ((x / 8 + y / 8) % 2) ? 0xE04020 : 0x2050E0;
            if (std::abs(x - 32) < 2 || std::abs(y - 32) < 2) c = 0xFFFFFF;
            pixels[static_cast<size_t>(y * 64 + x)] = c;
        }
    return fixtures::WriteRgbPng(64, 64, pixels);
}

// Its blurred copy: the two colours averaged into purple with a soft white glow in the middle.
std::vector<uint8_t> BlurredPicture()
{
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const double d = std::hypot(x - 31.5, y - 31.5) / 45.0;
            const double glow = std::max(0.0, 1.0 - d);
            auto channel = [&](int base) { return static_cast<uint32_t>(base + (255 - base) * glow * glow); };
            pixels[static_cast<size_t>(y * 64 + x)] =
                channel(0x81) << 16 | channel(0x48) << 8 | channel(0x80);
        }
    return fixtures::WriteRgbPng(64, 64, pixels);
}

class SceneLayerFrames : public SimLayerFixture
{
protected:
    void SetUp() override
    {
        SimLayerFixture::SetUp();
        Put("sharp.png", SharpPicture());
        Put("blurred.png", BlurredPicture());
        std::srand(4321);
    }
};
} // namespace

TEST_F(SceneLayerFrames, StarFieldPointsAndTrails)
{
    OpenDevice(160, 120, 25.0f);
    const struct
    {
        const char* name;
        Parameters parameters;
        int frame;
    } cases[] = {
        {"starfield_renderer0",
         {{"Count", "400"},
          {"Length", "6"},
          {"PlaneScale", "8,6,1"},
          {"Speed", "0.02"},
          {"Rotate", "0.5"},
          {"RisingTime", "1"},
          {"StableTime", "10"}},
         50},
        {"starfield_renderer1",
         {{"Effect", "1"},
          {"Count", "60"},
          {"Length", "6"},
          {"PlaneScale", "8,6,1"},
          {"Speed", "0.02"},
          {"SpeedDelta", "4"},
          {"Texture", "spot.png"},
          {"XScale", "0.3"},
          {"YScale", "0.3"},
          {"RisingTime", "0.5"},
          {"StableTime", "10"}},
         40},
    };
    for (const auto& c : cases)
    {
        std::srand(4321);
        CLayer* layer = Create("StarField", c.parameters);
        HeadlessFrame frame;
        // The swarm moves frame after frame: draw every frame up to the one compared.
        for (int f = 0; f <= c.frame; ++f)
            frame = Render({layer}, f);
        EXPECT_GT(Brightness(frame), 0) << c.name;
        EXPECT_EQ(golden::Compare(frame, c.name), "");
        StopAll();
    }
}

TEST_F(SceneLayerFrames, FocalGFXPullsFocus)
{
    OpenDevice(128, 96, 10.0f);
    CLayer* layer = Create("FocalGFX", {{"BlurryMap", "blurred.png"},
                                        {"OrigMap", "sharp.png"},
                                        {"XScale", "0.8"},
                                        {"YScale", "0.8"},
                                        {"RisingTime", "2"},
                                        {"StableTime", "1"},
                                        {"FallingTime", "2"}});
    // Rising: blurred only (Fade 0.2), both (0.6), sharp only (stable); the pixel in the middle of a blue
    // square shows the blurred purple giving way to the blue.
    const HeadlessFrame blurred = Render({layer}, 4);
    const HeadlessFrame mixed = Render({layer}, 12);
    const HeadlessFrame sharp = Render({layer}, 25);
    EXPECT_EQ(golden::Compare(blurred, "focalgfx_blurred"), "");
    EXPECT_EQ(golden::Compare(mixed, "focalgfx_mixed"), "");
    EXPECT_EQ(golden::Compare(sharp, "focalgfx_sharp"), "");
    // Outside the 0.8-screen quad the black background stays.
    EXPECT_EQ(sharp.At(2, 2)[0], 0);
    // The first square of the picture (blue): purple-ish blurred, pure blue when sharp.
    const uint8_t* b = blurred.At(18, 14);
    const uint8_t* s = sharp.At(18, 14);
    EXPECT_GT(b[0], 40);
    EXPECT_LT(s[0], 0x30);
    EXPECT_GT(s[2], 0xC0);
}
