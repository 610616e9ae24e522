// CameraFade and Fog on the landscape, through the factory and a headless device.
#include "ModifierRig.h"
#include "modifiers/CameraFade.h"
#include "modifiers/Fog.h"

#include <cmath>

using fixtures::FatalText;

namespace
{
// A modifier that counts its passes, to see the second Apply pass that CameraFade asks for.
class CCountingModifier : public CModifier
{
public:
    CCountingModifier(CRenderDevice* device, CScene* scene) : CModifier(device, scene, {}) {}
    void Start() override {}
    void Stop() override {}
    std::string GetTypeName() const override { return "Counting"; }
    void Apply() override { ++applies; }
    int applies = 0;
};
} // namespace

TEST(Factory, EveryModifierOfTheFamilyIsBuiltWithItsTypeName)
{
    for (const std::string name : {"CameraFade", "Fog", "WaterPlane", "Mercure", "LensDeform", "SceneBlur"})
    {
        auto modifier = CModifierFactory::Instance().CreateModifier(nullptr, nullptr, {}, name);
        ASSERT_TRUE(modifier) << name;
        EXPECT_EQ(modifier->GetTypeName(), name);
    }
}

TEST(Factory, UnknownNamesListTheBuiltOnes)
{
    const std::string text =
        FatalText([] { CModifierFactory::Instance().CreateModifier(nullptr, nullptr, {}, "Nope"); });
    EXPECT_EQ(text.rfind("Could not find MDLModifier [Nope].\r\n Available are : \r\n", 0), 0u) << text;
    for (const char* name : {"CameraFade", "Fog", "WaterPlane", "Mercure", "LensDeform", "SceneBlur"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

TEST(Factory, EveryParameterIsDeclared)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
        {"CameraFade", {"TargetCamera", "StartTime", "LifeTime"}},
        {"Fog",
         {"StartDensity", "EndDensity", "Color", "Object", "Radius", "NearPlane", "FarPlane", "Effect",
          "ColorFadeTime", "NewColor", "RisingTime", "StableTime", "FallingTime"}},
        {"WaterPlane",
         {"Object", "SquareSize", "UpdateFrequency", "PeakFrequency", "PeakSize", "Density", "AlreadyMoving",
          "InvertNormals"}},
        {"Mercure",
         {"WaveCountX", "WaveCountY", "Attenuation", "GridSize", "Effect", "Variant", "TextureSize"}},
        {"LensDeform", {"StartTime", "LifeTime"}},
        {"SceneBlur", {"BorderColor", "BorderAlpha", "TextureSize"}},
    };
    for (const auto& [type, names] : table)
    {
        auto modifier = CModifierFactory::Instance().CreateModifier(nullptr, nullptr, {}, type);
        for (const auto& name : names)
            EXPECT_TRUE(modifier->SetParameter(name, "1")) << type << " " << name;
        EXPECT_NE(FatalText([&] { modifier->SetParameter("NoSuchParameter", "1"); })
                      .find("Could not find Parameter [NoSuchParameter]"),
                  std::string::npos)
            << type;
    }
}

TEST(CameraFade, FatalMessages)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> parameters;
        std::string message;
    };
    const Case cases[] = {
        {{{"TargetCamera", "Shore"}}, "CCameraFade : Must specify a LifeTime"},
        {{{"LifeTime", "2"}}, "CCameraFade : Must specify a target camera"},
    };
    for (const Case& c : cases)
    {
        ModifierRig rig;
        ASSERT_TRUE(rig.device);
        EXPECT_EQ(FatalText([&] { rig.Add("CameraFade", c.parameters); }), c.message);
    }
    // The camera is looked up at the first Apply.
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    rig.Add("CameraFade", {{"TargetCamera", "Nowhere"}, {"LifeTime", "2"}});
    EXPECT_EQ(FatalText([&] { rig.Frame(0); }), "Could not find any camera named [Nowhere]");
}

TEST(CameraFade, OverlayAlphaRunsDownOverTheLife)
{
    const struct
    {
        float life, local;
        uint32_t alpha;
    } cases[] = {{2, 0, 255}, {2, 1, 127}, {2, 2, 0}, {4, 1, 191}, {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CCameraFade::OverlayAlpha(c.life, c.local), c.alpha) << c.life << " " << c.local;
}

TEST(CameraFade, TargetSideFollowsTheLargestTexture)
{
    auto device = OpenHeadlessDevice(64, 64);
    ASSERT_TRUE(device);
    device->MaxTextureSize = 4096;
    EXPECT_EQ(CCameraFade::TargetSide(*device), 512);
    device->MaxTextureSize = 511;
    EXPECT_EQ(CCameraFade::TargetSide(*device), 256);
}

// The overlay is drawn twice a frame with source x (1 - a) + destination x a: once with last frame's
// target picture (the one-frame lag) and once with this frame's. With a still target camera both are the
// same picture, so the frame is target x (1 - a^2) + own x a^2.
TEST(CameraFade, MixesTheTwoCamerasOverItsLife)
{
    ModifierRig own, target(320, 240, "Shore"), fade;
    ASSERT_TRUE(fade.device);
    auto& modifier = fade.Add("CameraFade", {{"TargetCamera", "Shore"}, {"LifeTime", "2"}});
    for (uint32_t frame : {0u, 15u, 30u, 45u})
    {
        const RgbImage mixed = fade.Frame(frame);
        const RgbImage a = own.Frame(frame), b = target.Frame(frame);
        const float alpha = static_cast<float>(CCameraFade::OverlayAlpha(2.0f, frame / 30.0f)) / 255.0f;
        RgbImage expected = a;
        for (size_t i = 0; i < expected.pixels.size(); ++i)
            expected.pixels[i] = static_cast<uint8_t>(
                std::lround(b.pixels[i] * (1 - alpha) * (1 + alpha) + a.pixels[i] * alpha * alpha));
        // Only the very first frame's first overlay shows an empty texture; from then on the mix holds.
        if (frame > 0)
        {
            EXPECT_LT(MeanDifference(mixed, expected), 2.0) << "frame " << frame;
        }
        EXPECT_TRUE(modifier.RepeatPass());
    }
    EXPECT_EQ(CompareWithGolden(fade.Frame(30), "modifiers_camerafade_half"), "");
}

TEST(CameraFade, GivesTheSceneItsCameraBackAndAsksForTheSecondPass)
{
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    auto counter = std::make_unique<CCountingModifier>(rig.device.get(), rig.scene.get());
    CCountingModifier* counting = counter.get();
    rig.modifiers.push_back(std::move(counter));
    rig.Add("CameraFade", {{"TargetCamera", "Shore"}, {"LifeTime", "2"}});
    rig.Frame(10);
    EXPECT_EQ(counting->applies, 2); // once in the pass, once more in the repeat pass
    EXPECT_EQ(rig.scene->CurrentCamera, rig.scene->FindCamera("Overview"));
    // After its life the fade (named, so it stays in the list) does nothing and asks for no second pass:
    // the others are applied once a frame, frame after frame.
    for (uint32_t frame : {90u, 91u, 92u})
        rig.Frame(frame);
    EXPECT_FALSE(rig.modifiers.back()->RepeatPass());
    EXPECT_EQ(counting->applies, 5);
}

namespace
{
struct FogCase
{
    uint32_t frame;
    int mode;
    float start, end, density;
};

void ExpectFog(ModifierRig& rig, const FogCase& c)
{
    rig.Frame(c.frame);
    const FogParameters& fog = rig.device->GetFogParameters();
    EXPECT_TRUE(rig.device->IsFogOn()) << c.frame;
    EXPECT_EQ(fog.mode, c.mode) << c.frame;
    EXPECT_NEAR(fog.density, c.density, 1e-4) << c.frame;
    if (c.mode == FogMode::Linear)
    {
        EXPECT_NEAR(fog.start, c.start, 1e-4) << c.frame;
        EXPECT_NEAR(fog.end, c.end, 1e-3) << c.frame;
    }
}
} // namespace

TEST(Fog, ExponentialDensityFollowsTheEnvelope)
{
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    auto& fog = rig.Add("Fog", {{"StartDensity", "0.1"},
                                {"EndDensity", "0.5"},
                                {"RisingTime", "1"},
                                {"StableTime", "1"},
                                {"FallingTime", "1"}});
    const FogCase cases[] = {{0, FogMode::Exp, 0, 0, 0.1f},
                             {15, FogMode::Exp, 0, 0, 0.3f},
                             {45, FogMode::Exp, 0, 0, 0.5f},
                             {75, FogMode::Exp, 0, 0, 0.3f},
                             {87, FogMode::Exp, 0, 0, 0.14f}};
    for (const FogCase& c : cases)
        ExpectFog(rig, c);
    fog.Stop();
    EXPECT_FALSE(rig.device->IsFogOn());
    rig.modifiers.clear();
}

TEST(Fog, LinearRangesAndTheDefaultEndDensity)
{
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    rig.Add(
        "Fog",
        {{"Effect", "1"}, {"NearPlane", "5"}, {"FarPlane", "100"}, {"RisingTime", "2"}, {"StableTime", "2"}});
    const FogCase cases[] = {
        {0, FogMode::Linear, 5, 10, 1}, {30, FogMode::Linear, 5, 60, 1}, {90, FogMode::Linear, 5, 100, 1}};
    for (const FogCase& c : cases)
        ExpectFog(rig, c);

    ModifierRig unset;
    ASSERT_TRUE(unset.device);
    unset.Add("Fog", {{"StartDensity", "0.2"}, {"RisingTime", "1"}, {"StableTime", "2"}});
    ExpectFog(unset, {45, FogMode::Exp, 0, 0, 0.0f}); // EndDensity 0 when the script leaves it out
}

TEST(Fog, DistanceFactor)
{
    const struct
    {
        float radius, distance, factor;
    } cases[] = {{10, 0, 1}, {10, 5, 0.5f}, {10, 10, 0}, {10, 25, 0}, {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CFog::DistanceFactor(c.radius, c.distance), c.factor)
            << c.radius << " " << c.distance;
}

TEST(Fog, ObjectDistanceDrivesTheDensity)
{
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    rig.Add("Fog", {{"Object", "FogBall"}, {"Radius", "200"}, {"RisingTime", "1"}, {"StableTime", "10"}});
    for (uint32_t frame : {10u, 60u, 120u})
    {
        rig.Frame(frame);
        // The camera the fog saw is the one of the frame before (PreApply runs before the scene poses).
        rig.Frame(frame);
        const float* c = rig.device->GetCameraPosition(); // the rig leaves the scene's camera on the device
        const auto p = rig.scene->FindMesh("FogBall")->GetPosition(static_cast<float>(frame));
        const float d = std::sqrt((p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) +
                                  (p[2] - c[2]) * (p[2] - c[2]));
        const float f = CFog::DistanceFactor(200, d);
        ASSERT_GT(f, 0.0f);
        const float expected = frame < 30 ? f : 0.005f * f;
        EXPECT_NEAR(rig.device->GetFogParameters().density, expected, 1e-4f) << frame;
    }
}

TEST(Fog, ColourChangeStartsWhenItsTimeIsSetAndKeepsTheNewColour)
{
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    auto& fog = rig.Add(
        "Fog", {{"Color", "0,0,0"}, {"NewColor", "255,0,0"}, {"StableTime", "10"}, {"EndDensity", "0.01"}});
    auto colour = [&] { return rig.device->GetFogColor(); };
    rig.Frame(15);
    EXPECT_FLOAT_EQ(colour()[0], 0.0f); // no change before ColorFadeTime is set
    fog.SetParameter("ColorFadeTime", "2");
    rig.Frame(30); // the change starts at this frame (local time 1)
    EXPECT_FLOAT_EQ(colour()[0], 0.0f);
    rig.Frame(60); // half way
    EXPECT_NEAR(colour()[0], 0.5f, 1e-3f);
    rig.Frame(91); // over: the new colour, kept from now on
    EXPECT_FLOAT_EQ(colour()[0], 1.0f);
    rig.Frame(200);
    EXPECT_FLOAT_EQ(colour()[0], 1.0f);
    EXPECT_FLOAT_EQ(colour()[1], 0.0f);
}

TEST(Fog, GoldenFrameInTheStablePhase)
{
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    rig.Add("Fog",
            {{"EndDensity", "0.02"}, {"RisingTime", "1"}, {"StableTime", "5"}, {"Color", "200,200,220"}});
    rig.Frame(40);
    EXPECT_EQ(CompareWithGolden(rig.Frame(45), "modifiers_fog_stable"), "");
}
