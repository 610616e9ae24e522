// FocalGFX on the memory device: the opacities of the blurred and the sharp image along Fade, the quad, the
// order of the device operations and the textures given back at Stop.
#include "FakeDevice.h"

#include "core/FrameClock.h"
#include "layers/FocusLayers.h"
#include "layers/LayerFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace
{
// Truncates toward zero, so sin(0.2 * pi / 0.99) * 255 ≈ 151.2 gives 151.
int Expected(double value)
{
    return static_cast<int>(value);
}
} // namespace

TEST(FocalGFX, OpacitiesAlongFade)
{
    const double pi = std::numbers::pi;
    const struct
    {
        float fade;
        // The tolerance below is 1 only for positive alphas, so 0 and the -1 "not drawn" marker
        // must come back exactly.
        int blurred, sharp; // -1: not drawn
    } cases[] = {
        {0.0f, 0, -1},
        {0.2f, Expected(std::sin(0.2 * pi / 0.99) * 255), -1},
        {0.3f, Expected(std::sin(0.3 * pi / 0.99) * 255), 0},
        {0.495f, 254, Expected(0.195 * 255 / 0.7)},
        {0.8f, Expected(std::sin(0.8 * pi / 0.99) * 255), Expected(0.5 * 255 / 0.7)},
        {0.99f, 0, Expected(0.69 * 255 / 0.7)},
        {1.0f, -1, 255},
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR(CFocalGFX::BlurredAlpha(c.fade), c.blurred, c.blurred > 0 ? 1 : 0) << c.fade;
        EXPECT_NEAR(CFocalGFX::SharpAlpha(c.fade), c.sharp, c.sharp > 0 ? 1 : 0) << c.fade;
    }
    // The edge cases of the focus pull: at 0.3 the blurred image is about 81 % opaque.
    EXPECT_NEAR(CFocalGFX::BlurredAlpha(0.3f) / 255.0, 0.81, 0.01);
}

TEST(FocalGFX, FrameDrawsBlurredThenSharpAndRestores)
{
    // FrameClock is global state, so its settings are saved here and restored at the end for the
    // tests that follow.
    const bool wasFixed = FrameClock::IsFixedStep();
    const float rate = FrameClock::GetStepsPerSecond();
    FrameClock::Init();
    // At 10 steps a second, with one second each of rising, stable and falling time, frames 0 to
    // 10 rise, 10 to 20 hold and 20 to 30 fall. So frame 2 and frame 28 both expect the alphas of
    // Fade 0.2.
    FrameClock::SetFixedStep(true, 10.0f);
    FrameClock::SetFrameNumber(0);
    CFakeDevice device;
    auto layer = CLayerFactory::Instance().CreateLayer(&device, {}, "FocalGFX");
    for (const auto& [name, text] :
         std::vector<std::pair<std::string, std::string>>{{"BlurryMap", "b.s6.MEMORY"},
                                                          {"OrigMap", "o.s7.MEMORY"},
                                                          {"XScale", "0.5"},
                                                          {"YScale", "2x"},
                                                          {"RisingTime", "1"},
                                                          {"StableTime", "1"},
                                                          {"FallingTime", "1"}})
        layer->SetParameter(name, text);
    layer->Start();
    layer->SetTimeBase(0.0f);
    // Start loads one texture for BlurryMap and one for OrigMap.
    EXPECT_EQ(device.texturesAlive, 2);
    auto& focal = static_cast<CFocalGFX&>(*layer);
    EXPECT_FLOAT_EQ(focal.XScale(), 0.5f);
    EXPECT_FLOAT_EQ(focal.YScale(), 2.0f); // read with "%f": the text after the number is ignored
    EXPECT_FLOAT_EQ(focal.Quad()[0].x, 0.25f);
    EXPECT_FLOAT_EQ(focal.Quad()[1].y, 1.0f);
    EXPECT_FLOAT_EQ(focal.Quad()[2].u0, 0.002f);

    const struct
    {
        uint32_t frame;
        std::vector<int> alphas; // of the drawn images, blurred first
    } cases[] = {
        {2, {CFocalGFX::BlurredAlpha(0.2f)}},
        {5, {CFocalGFX::BlurredAlpha(0.5f), CFocalGFX::SharpAlpha(0.5f)}},
        {15, {255}}, // stable
        {28, {CFocalGFX::BlurredAlpha(0.2f)}},
    };
    for (const auto& c : cases)
    {
        FrameClock::SetFrameNumber(c.frame);
        // Clearing both logs leaves only this frame's calls and draws to compare.
        device.calls.clear();
        device.draws.clear();
        layer->RenderIfLive();
        ASSERT_EQ(device.draws.size(), c.alphas.size()) << c.frame;
        for (size_t i = 0; i < c.alphas.size(); ++i)
            for (const Vertex& v : device.draws[i].vertices)
            {
                // The alpha sits in the top byte of the vertex colour, and the lower 24 bits stay
                // white.
                EXPECT_NEAR(static_cast<int>(v.color >> 24), c.alphas[i], 1) << c.frame;
                EXPECT_EQ(v.color & 0xFFFFFF, 0xFFFFFFu);
            }
        const std::vector<std::string> head = {
            "SetOrthographic",  "SetLighting 0",    "SetAlphaBlend 1", "SetDepthTest 0", "SetAlphaOp 0 2",
            "SetAlphaArg1 0 1", "SetAlphaArg2 0 2", "SetSrcBlend 4",   "SetDestBlend 5", "SetTexture 0 1"};
        std::vector<std::string> seen;
        for (const std::string& call : device.calls)
            if (call != "world" && call != "view" && call != "projection") seen.push_back(call);
        // Requires room for the head, at least one line between, and the three-line tail, so that
        // seen.end() - 3 does not reach into the head.
        ASSERT_GE(seen.size(), head.size() + 4);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), seen.begin())) << c.frame;
        const std::vector<std::string> tail = {"SetAlphaOp 0 0", "SetLighting 0", "SetAlphaBlend 0"};
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), seen.end() - 3)) << c.frame;
    }
    layer->Stop();
    // Stop must delete both textures that Start created.
    EXPECT_EQ(device.texturesAlive, 0);
    FrameClock::SetFixedStep(wasFixed, rate);
}
