// Mercure, LensDeform and SceneBlur: their grids, their limits and their pictures.
#include "modifiers/FrameEffects.h"
#include "ModifierRig.h"
#include "layers/SimFakeDevice.h"

#include <cmath>

TEST(Mercure, LimitsOfGridAndTexture)
{
    const struct
    {
        std::string grid, texture;
        int gridSize, textureSize;
    } cases[] = {{"2", "32", 4, 64}, {"40", "512", 40, 512}, {"1000", "64", 255, 64}};
    for (const auto& c : cases)
    {
        ModifierRig rig;
        ASSERT_TRUE(rig.device);
        auto& mercure =
            static_cast<CMercure&>(rig.Add("Mercure", {{"GridSize", c.grid}, {"TextureSize", c.texture}}));
        EXPECT_EQ(mercure.GetGridSize(), c.gridSize);
        EXPECT_EQ(mercure.GetTextureSize(), c.textureSize);
        const size_t side = static_cast<size_t>(c.gridSize + 1);
        EXPECT_EQ(mercure.GetGrid().size(), side * side);
        EXPECT_EQ(mercure.GetIndices().size(), static_cast<size_t>(6 * c.gridSize * c.gridSize));
    }
}

TEST(Mercure, RestGridAndFlatSheetLeaveThePictureUnbent)
{
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    auto& mercure = static_cast<CMercure&>(rig.Add("Mercure", {{"GridSize", "4"}, {"WaveCountX", "0"}}));
    const Vertex& v = mercure.GetGrid()[1 + 2 * 5]; // column 1, row 2
    EXPECT_FLOAT_EQ(v.x, -0.25f);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.u1, 0.25f);
    EXPECT_FLOAT_EQ(v.v1, 0.5f);
    EXPECT_EQ(v.color, 0xFFFFFFu);
    // WaveCountX 0 at time 0: sin(0) everywhere, a flat sheet, so the texture is not moved.
    mercure.Bend(0.0f);
    for (const Vertex& g : mercure.GetGrid())
    {
        EXPECT_FLOAT_EQ(g.z, 0.0f);
        EXPECT_FLOAT_EQ(std::fabs(g.nz), 1.0f);
        EXPECT_FLOAT_EQ(g.u0, g.u1);
        EXPECT_FLOAT_EQ(g.v0, g.v1);
    }
}

TEST(Mercure, HeightsOfTheFourVariants)
{
    CMercure mercure(nullptr, nullptr, {});
    const float x = 0.2f, y = -0.1f, t = 1.5f;
    const float r = std::sqrt(x * x + y * y);
    const int k = 7;
    const float sk = std::sin(7.0f);
    const struct
    {
        int variant;
        float z;
    } cases[] = {
        {0, std::fabs(std::cos(r + t) * std::cos(16 * y + sk * t) * std::sin(16 * x + sk * t)) / 700},
        {1, std::sin((t + std::sqrt(0.09f + 0.36f)) * 10) * 0.0025f},
        {2, std::sin((t + 1 - r) * 10) * std::sin((1 - r) * 0.004f)},
        {3, 1 / (std::cos(std::sin(t + 10 - r)) * 0.4f)},
        {9, std::fabs(std::cos(r + t) * std::cos(16 * y + sk * t) * std::sin(16 * x + sk * t)) / 700},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(mercure.Height(c.variant, x, y, k, t), c.z, 1e-6f) << c.variant;
}

TEST(Mercure, RedirectsTheSceneAndReleasesAtStop)
{
    ModifierRig plain, rig;
    ASSERT_TRUE(rig.device);
    // A huge Attenuation makes the sheet flat: the picture is the scene's, through the texture.
    rig.Add("Mercure", {{"Attenuation", "1e9"}, {"TextureSize", "512"}});
    const RgbImage through = rig.Frame(20);
    EXPECT_LT(MeanDifference(through, plain.Frame(20)), 6.0);
    // Its target texture and its vertex buffer live from Start to Stop.
    CStreamRecordingDevice device;
    CMercure mercure(&device, nullptr, {});
    mercure.Start();
    EXPECT_EQ(device.texturesAlive, 1);
    EXPECT_EQ(device.buffersAlive, 1);
    mercure.Stop();
    EXPECT_EQ(device.texturesAlive, 0);
    EXPECT_EQ(device.buffersAlive, 0);
}

TEST(Mercure, GoldenWaves)
{
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    rig.Add("Mercure", {{"Attenuation", "30"}});
    EXPECT_EQ(CompareWithGolden(rig.Frame(30), "modifiers_mercure"), "");
}

TEST(LensDeform, SwirlAtTimeZeroOnlyWobbles)
{
    const float x = 2.0f, y = 1.0f, r = std::sqrt(5.0f), theta = std::atan2(1.0f, 2.0f);
    const auto p = CLensDeform::Swirl(x, y, 0.0f);
    EXPECT_NEAR(p[0], r * std::cos(theta + 0.125f * std::sin(r)), 1e-5f);
    EXPECT_NEAR(p[1], r * std::sin(theta + 0.125f * std::cos(r)), 1e-5f);
    // Later the angle turns with the distance from the centre.
    const float t = 1.0f, s = std::sin(1.5f) / 15, w = s * std::exp(std::fabs(s));
    const auto q = CLensDeform::Swirl(x, y, t);
    EXPECT_NEAR(q[0], r * std::cos(theta + r * w + 0.125f * std::sin(2 * w + r)), 1e-5f);
    EXPECT_NEAR(q[1], r * std::sin(theta + r * w + 0.125f * std::cos(2 * w + r)), 1e-5f);
}

TEST(LensDeform, RestGrid)
{
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    auto& lens = static_cast<CLensDeform&>(rig.Add("LensDeform", {}));
    const auto& grid = lens.GetRestGrid();
    ASSERT_EQ(grid.size(), 676u);
    EXPECT_FLOAT_EQ(grid[0].x, -12.6f);
    EXPECT_FLOAT_EQ(grid[675].y, 12.6f);
    EXPECT_FLOAT_EQ(grid[1].u0, 0.96f);
    EXPECT_FLOAT_EQ(grid[26].v0, 0.96f);
}

TEST(LensDeform, ClearsItsTargetAndGivesTheCameraBack)
{
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    rig.Add("LensDeform", {});
    rig.Frame(10);
    const float fov = rig.device->GetFieldOfView();
    EXPECT_NE(fov, std::numbers::pi_v<float> / 4); // the scene's camera, not the lens camera
    EXPECT_EQ(CompareWithGolden(rig.Frame(30), "modifiers_lensdeform"), "");
    // With every mesh hidden the texture holds only the clear colour: nothing of the earlier frames.
    for (const auto& mesh : rig.scene->Meshes)
        mesh->Flags |= MeshFlag::Hide;
    const RgbImage empty = rig.Frame(31);
    const uint8_t* centre = empty.At(160, 120);
    for (int x : {10, 160, 300})
        for (int y : {10, 120, 230})
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(empty.At(x, y)[c], centre[c], 2) << x << "," << y;
    EXPECT_NEAR(centre[2], 0.85 * 255, 3);
}

TEST(SceneBlur, TextureSizeAndBorderColour)
{
    const struct
    {
        std::string size;
        int maximum, expected;
    } cases[] = {{"4096", 2048, 2048}, {"4", 2048, 64}, {"256", 2048, 256}};
    for (const auto& c : cases)
    {
        ModifierRig rig;
        ASSERT_TRUE(rig.device);
        rig.device->MaxTextureSize = c.maximum;
        auto& blur = static_cast<CSceneBlur&>(rig.Add("SceneBlur", {{"TextureSize", c.size}}));
        EXPECT_EQ(blur.GetTextureSize(), c.expected);
        EXPECT_EQ(blur.GetFan()[0].color, 0xFFFFFFu);
        for (size_t i = 1; i < 6; ++i)
            EXPECT_EQ(blur.GetFan()[i].color, 0xCC4C004Cu);
    }
    EXPECT_EQ(CSceneBlur::BorderColour({1, 0.5f, 0, 0}, 1.0f), 0xFFFF7F00u);
    EXPECT_EQ(CSceneBlur::BorderColour({0, 0, 0, 0}, 0.0f), 0x00000000u);
}

TEST(SceneBlur, NoBorderAlphaLeavesTheFrameAndTheLastFrameStays)
{
    ModifierRig plain, rig;
    ASSERT_TRUE(rig.device);
    rig.Add("SceneBlur", {{"BorderAlpha", "0"}, {"StartTime", "1"}});
    const RgbImage blurred = rig.Frame(60); // the modifier's own frame is 30, the player's 60
    EXPECT_LT(MeanDifference(blurred, plain.Frame(60)), 0.5);
    EXPECT_FLOAT_EQ(rig.scene->LastFrame, 60.0f);
}

// The copy is drawn into a target cleared every frame: where the scene leaves it uncovered (the sky) it
// shows the clear colour, never the texture's first contents nor what an earlier frame drawn from another
// camera left there. So a frame is the same whether it is the blur's first or follows frames from elsewhere.
TEST(SceneBlur, EveryFrameStartsFromAClearedTarget)
{
    ModifierRig first, later(320, 240, "Shore");
    ASSERT_TRUE(first.device);
    first.Add("SceneBlur", {{"BorderAlpha", "1"}});
    later.Add("SceneBlur", {{"BorderAlpha", "1"}});
    for (uint32_t frame : {10u, 20u})
        later.Frame(frame);
    later.UseCamera("Overview");
    const RgbImage after = later.Frame(30);
    const RgbImage alone = first.Frame(30);
    EXPECT_LT(MeanDifference(after, alone), 0.5);
    EXPECT_EQ(CompareWithGolden(alone, "modifiers_sceneblur"), "");
}

TEST(SceneBlur, GoldenBorders)
{
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    rig.Add("SceneBlur", {{"BorderAlpha", "1"}});
    const RgbImage frame = rig.Frame(30);
    EXPECT_EQ(CompareWithGolden(frame, "modifiers_sceneblur"), "");
    // The corners show only the tinted copy: (0.3, 0, 0.3) times the scene, no green.
    EXPECT_LT(frame.At(0, 239)[1], 10);
}
