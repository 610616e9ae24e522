// Render states of the OpenGL device checked against the engine's figures: blend factors on both sides,
// state blocks (textures they bind, every recordable setter, their count), the lighting model of spot
// lights and ranges, colour write masks, fog read-back, and point and line lists.
#include "render/GLFixture.h"

#include <array>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace
{
// The x of the screen-space cell edge `column` of `columns`.
float Cell(int column, int columns)
{
    return -0.5f + float(column) / float(columns);
}
} // namespace

TEST_F(GLFixture, BlendFactorsOnBothSides)
{
    // Destination grey 0x80, source colour (0xFF, 0x40, 0x00) with alpha 0x40. The back buffer has no
    // alpha channel: destination alpha reads 1.
    struct Case
    {
        int src, dest;
        int r, g, b;
    } cases[] = {
        {Blend::Zero, Blend::One, 0x80, 0x80, 0x80},
        {Blend::One, Blend::Zero, 0xFF, 0x40, 0x00},
        {Blend::SrcAlpha, Blend::InvSrcAlpha, 0xA0, 0x70, 0x60},
        {Blend::Zero, Blend::SrcColor, 0x80, 0x20, 0x00},
        {Blend::Zero, Blend::InvSrcColor, 0x00, 0x60, 0x80},
        {Blend::DestColor, Blend::Zero, 0x80, 0x20, 0x00},
        {Blend::InvDestColor, Blend::Zero, 0x7F, 0x20, 0x00},
        {Blend::DestAlpha, Blend::InvDestAlpha, 0xFF, 0x40, 0x00},
        // Saturated source alpha: min(As, 1 - Ad) = 0 over a buffer whose alpha reads 1, on either side.
        {Blend::SrcAlphaSat, Blend::One, 0x80, 0x80, 0x80},
        {Blend::One, Blend::SrcAlphaSat, 0xFF, 0x40, 0x00},
        {Blend::Zero, Blend::SrcAlphaSat, 0x00, 0x00, 0x00},
    };
    const int count = int(std::size(cases));
    OpenDevice(count * 4, 4);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFF808080);
    device->SetAlphaBlend(true);
    for (int i = 0; i < count; ++i)
    {
        // A known pair first, so that a factor GL refused would leave a visible trace.
        device->SetSrcBlend(Blend::One);
        device->SetDestBlend(Blend::One);
        device->SetSrcBlend(cases[i].src);
        device->SetDestBlend(cases[i].dest);
        DrawQuad(Cell(i, count), 0.5f, Cell(i + 1, count), -0.5f, 0x40FF4000);
    }
    const RgbImage frame = Frame();
    for (int i = 0; i < count; ++i)
        EXPECT_RGB_NEAR(frame, i * 4 + 2, 2, cases[i].r, cases[i].g, cases[i].b, 2)
            << "source " << cases[i].src << ", destination " << cases[i].dest;
}

TEST_F(GLFixture, StateBlockBindingADeletedTextureBindsNothing)
{
    OpenDevice(8, 8);
    CTexture* green = MakeTexture(4, 4, std::vector<uint32_t>(16, 0x00FF00));
    device->BeginStateBlock();
    device->SetTexture(0, green);
    int block = 0;
    device->EndStateBlock(&block, -1);
    DeleteTexture(green);
    // A new texture may take the freed object's address and GL name: the block must not bind it.
    CTexture* red = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF0000));
    device->SetTexture(0, red);
    device->ApplyStateBlock(block);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_RGB_NEAR(Frame(), 4, 4, 255, 255, 255, 0);
    device->DeleteStateBlock(block);
}

TEST_F(GLFixture, StateBlockKeepsBindingALiveTexture)
{
    OpenDevice(8, 8);
    CTexture* green = MakeTexture(4, 4, std::vector<uint32_t>(16, 0x00FF00));
    device->BeginStateBlock();
    device->SetTexture(0, green);
    int block = 0;
    device->EndStateBlock(&block, -1);
    device->SetTexture(0, nullptr);
    device->ApplyStateBlock(block);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_RGB_NEAR(Frame(), 4, 4, 0, 255, 0, 0);
    device->DeleteStateBlock(block);
}

namespace
{
// A white cell lit by `light` alone (white vertices, no ambient, no specular), facing the camera.
void DrawLitCell(CGLDevice& device, int column, int columns, int row, int rows, const Light& light)
{
    device.SetLight(0, &light);
    device.EnableLight(0, true);
    const float top = 0.5f - float(row) / float(rows), bottom = top - 1.0f / float(rows);
    Vertex quad[4];
    MakeQuad(quad, Cell(column, columns), top, Cell(column + 1, columns), bottom, 0xFFFFFFFF);
    device.Draw(Prim::TriangleStrip, quad, 4);
}
} // namespace

TEST_F(GLFixture, SpotLightConeFalloffAndLightRange)
{
    OpenDevice(40, 8);
    device->SetLighting(true);
    const Material material = {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    device->SetMaterial(&material);

    // Row 0: a spot light far in front of each cell, its axis turned by `angle` away from the cell. Inner
    // cone 0.4 and outer cone 0.8 (full angles): full light within 0.2 of the axis, none beyond 0.4, and
    // between them the fraction (cos a - cos 0.4) / (cos 0.2 - cos 0.4).
    const float angles[5] = {0.0f, 0.15f, 0.3f, 0.38f, 0.5f};
    for (int i = 0; i < 5; ++i)
    {
        Light spot;
        spot.spot = 1;
        const float x = Cell(i, 5) + 0.1f;
        spot.position[0] = x, spot.position[2] = -100;
        spot.target[0] = x + 100 * std::sin(angles[i]), spot.target[2] = -100 + 100 * std::cos(angles[i]);
        spot.diffuse[0] = spot.diffuse[1] = spot.diffuse[2] = 1;
        spot.range = 1000;
        spot.innerCone = 0.4f;
        spot.outerCone = 0.8f;
        DrawLitCell(*device, i, 5, 0, 2, spot);
    }

    // Row 1: a point light 2 units in front of the cell: within its range (3) or beyond it (1.5), with
    // the attenuation 1 / (a0 + a1 d + a2 d^2).
    struct PointCase
    {
        float range, a0, a1, a2;
        int expected;
    } points[] = {{3, 1, 0, 0, 255},
                  {1.5f, 1, 0, 0, 0},
                  {3, 1, 0.25f, 0, 170},
                  {3, 0, 0, 0.5f, 127},
                  {1.8446743e19f, 1, 0, 0, 255}};
    for (int i = 0; i < 5; ++i)
    {
        Light point;
        point.position[0] = Cell(i, 5) + 0.1f, point.position[1] = -0.25f, point.position[2] = -2;
        point.diffuse[0] = point.diffuse[1] = point.diffuse[2] = 1;
        point.range = points[i].range;
        point.attenuation[0] = points[i].a0, point.attenuation[1] = points[i].a1,
        point.attenuation[2] = points[i].a2;
        DrawLitCell(*device, i, 5, 1, 2, point);
    }
    const RgbImage frame = Frame();
    for (int i = 0; i < 5; ++i)
    {
        const float a = angles[i];
        const float f = a <= 0.2f   ? 1.0f
                        : a >= 0.4f ? 0.0f
                                    : (std::cos(a) - std::cos(0.4f)) / (std::cos(0.2f) - std::cos(0.4f));
        const int level = int(255.0f * f);
        EXPECT_RGB_NEAR(frame, i * 8 + 4, 2, level, level, level, 4) << "spot at " << a;
        EXPECT_RGB_NEAR(frame, i * 8 + 4, 6, points[i].expected, points[i].expected, points[i].expected, 3)
            << "point light case " << i;
    }
}

TEST_F(GLFixture, LightProgramKeepsFogAndEnvironmentMappingOfFixedFunction)
{
    // The same textured, environment-mapped, fogged sphere drawn unlit (fixed function) and lit by a
    // glowing material with a spot light enabled (the light program): the pictures must agree.
    std::vector<uint32_t> texels(64);
    for (int i = 0; i < 64; ++i)
        texels[size_t(i)] = uint32_t((i % 8) * 32) << 16 | uint32_t((i / 8) * 32) << 8 | 0x80;
    RgbImage frames[2];
    for (int program = 0; program < 2; ++program)
    {
        OpenDevice(48, 48);
        CTexture* texture = MakeTexture(8, 8, texels);
        device->SetCameraPosition(0, 0, -4, 0);
        device->SetCameraTarget(0, 0, 0, 0);
        device->SetFieldOfView(0.7853982f);
        device->SetNearPlane(1.0f);
        device->SetFarPlane(100.0f);
        device->ApplyCamera();
        device->SetTexture(0, texture);
        device->SetEnvironmentMapping(0, true);
        device->SetFog(true);
        device->SetFogColor(0, 0, 1);
        device->SetFogParameters(FogMode::Linear, 3.0f, 5.5f, 0.0f);
        if (program)
        {
            device->SetLighting(true);
            const Material glowing = {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}};
            device->SetMaterial(&glowing);
            Light away;
            away.spot = 1;
            away.position[2] = 10, away.target[2] = 20;
            away.innerCone = 0.2f, away.outerCone = 0.4f;
            device->SetLight(0, &away);
            device->EnableLight(0, true);
        }
        std::vector<Vertex> vertices;
        std::vector<uint16_t> indices;
        const int slices = 24, stacks = 16;
        for (int i = 0; i <= stacks; ++i)
            for (int j = 0; j <= slices; ++j)
            {
                const float phi = 3.1415927f * float(i) / float(stacks),
                            theta = 6.2831853f * float(j) / float(slices);
                const float nx = std::sin(phi) * std::cos(theta), ny = std::cos(phi),
                            nz = std::sin(phi) * std::sin(theta);
                vertices.push_back(Vertex{nx, ny, nz, nx, ny, nz, 0xFFFFFFFF, 0, 0, 0, 0});
            }
        for (int i = 0; i < stacks; ++i)
            for (int j = 0; j < slices; ++j)
            {
                const uint16_t a = uint16_t(i * (slices + 1) + j), b = uint16_t(a + slices + 1);
                indices.insert(indices.end(), {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
            }
        device->DrawIndexed(Prim::TriangleList, vertices.data(), int(vertices.size()), indices.data(),
                            int(indices.size()));
        frames[program] = Frame();
        TearDown();
    }
    int differing = 0, lit = 0;
    for (size_t i = 0; i < frames[0].pixels.size(); ++i)
    {
        differing += std::abs(int(frames[0].pixels[i]) - int(frames[1].pixels[i])) > 3;
        lit += frames[0].pixels[i] > 0;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 1000);
    EXPECT_NE(Rgb(frames[0], 24, 24), Rgb(frames[0], 30, 18)); // the reflection varies over the sphere
}

TEST_F(GLFixture, StageZeroCombinesWithoutATexture)
{
    // With nothing bound, stage 0 still runs the operations that do not read the texture.
    OpenDevice(24, 4);
    device->SetTexture(0, nullptr);
    device->SetTextureFactor(0x40FFFFFF);
    // Cell 0: colour = diffuse + diffuse.
    device->SetAlphaOp(0, AlphaOp::Disable);
    device->SetColorOp(0, ColorOp::Add);
    device->SetColorArg1(0, ColorArg::Diffuse);
    device->SetColorArg2(0, ColorArg::Diffuse2);
    DrawQuad(Cell(0, 3), 0.5f, Cell(1, 3), -0.5f, 0xFF402010);
    // Cell 1: alpha = the texture factor's, seen through alpha blending of white over black.
    device->SetColorOp(0, ColorOp::SelectArg1);
    device->SetColorArg1(0, ColorArg::Diffuse);
    device->SetAlphaOp(0, AlphaOp::SelectArg1);
    device->SetAlphaArg1(0, AlphaArg::TFactor);
    device->SetAlphaBlend(true);
    device->SetSrcBlend(Blend::SrcAlpha);
    device->SetDestBlend(Blend::InvSrcAlpha);
    DrawQuad(Cell(1, 3), 0.5f, Cell(2, 3), -0.5f, 0xFFFFFFFF);
    // Cell 2: the usual texture x diffuse with nothing bound is the diffuse colour.
    device->SetAlphaBlend(false);
    device->SetAlphaOp(0, AlphaOp::Disable);
    device->SetColorOp(0, ColorOp::Modulate);
    device->SetColorArg1(0, ColorArg::Texture);
    device->SetColorArg2(0, ColorArg::Diffuse);
    DrawQuad(Cell(2, 3), 0.5f, Cell(3, 3), -0.5f, 0xFF804020);
    const RgbImage frame = Frame();
    EXPECT_RGB_NEAR(frame, 4, 2, 0x80, 0x40, 0x20, 1);
    EXPECT_RGB_NEAR(frame, 12, 2, 0x40, 0x40, 0x40, 1);
    EXPECT_RGB_NEAR(frame, 20, 2, 0x80, 0x40, 0x20, 0);
}

TEST_F(GLFixture, StatesSetAgainAfterOperationsThatChangeThemThemselves)
{
    // Repeated values are filtered out; operations that change states on their own (the occlusion test
    // switches blending and fog off) must not leave the filter believing the old value.
    OpenDevice(16, 4);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFF000000);
    device->SetAlphaBlend(true);
    device->SetSrcBlend(Blend::SrcAlpha);
    device->SetDestBlend(Blend::InvSrcAlpha);
    device->SetFog(true);
    device->SetFogColor(0, 0, 1);
    EXPECT_TRUE(device->IsPointVisible(0.25f, 0, 0.5f));
    device->SetAlphaBlend(true); // blending was switched off by the test: this must switch it on again
    device->SetDepthTest(false);
    DrawQuad(-0.5f, 0.5f, 0.0f, -0.5f, 0x80FFFFFF);
    device->SetFog(false); // fog stayed off after the test
    device->SetAlphaBlend(false);
    device->SetAlphaBlend(false);
    DrawQuad(0.0f, 0.5f, 0.5f, -0.5f, 0x80FF0000);
    const RgbImage frame = Frame();
    EXPECT_RGB_NEAR(frame, 4, 2, 128, 128, 128, 1);
    EXPECT_RGB_NEAR(frame, 12, 2, 255, 0, 0, 0);
}

TEST_F(GLFixture, SpecularIsAddedWithTheLightProgram)
{
    // A black vertex colour lit by a white specular light straight in front (range set, so the light
    // program lights it): only the specular highlight, added after the stages, brightens it.
    OpenDevice(8, 8);
    device->SetLighting(true);
    const Material shiny = {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
    device->SetMaterial(&shiny);
    Light light;
    light.position[2] = -2;
    light.specular[0] = light.specular[1] = light.specular[2] = 1;
    light.range = 10;
    device->SetLight(0, &light);
    device->EnableLight(0, true);
    DrawQuad(-0.25f, 0.25f, 0.25f, -0.25f, 0xFF000000, 0.5f);
    const auto p = Rgb(Frame(), 4, 4);
    EXPECT_GT(p[0], 230);
    EXPECT_EQ(p[0], p[2]);
}

// Colour write masks: three partial masks over grey write only their channels of a white quad; a
// depth-only pass (every channel masked) changes no pixel but hides what is drawn behind it later.
TEST_F(GLFixture, ColorWriteMaskPartialAndDepthOnly)
{
    OpenDevice(16, 4);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFF404040); // grey, depth 0.5
    const bool masks[3][3] = {{true, false, false}, {false, true, false}, {true, false, true}};
    for (int i = 0; i < 3; ++i)
    {
        device->SetColorWriteMask(masks[i][0], masks[i][1], masks[i][2], true);
        DrawQuad(Cell(i, 4), 0.5f, Cell(i + 1, 4), -0.5f, 0xFFFFFFFF);
    }
    device->SetColorWriteMask(false, false, false, false);
    DrawQuad(Cell(3, 4), 0.5f, Cell(4, 4), -0.5f, 0xFFFFFFFF, 0.5f); // depth 0.25, no colour
    device->SetColorWriteMask(true, true, true, true);
    const RgbImage masked = Frame();
    for (int i = 0; i < 3; ++i)
        EXPECT_RGB_NEAR(masked, i * 4 + 2, 2, masks[i][0] ? 255 : 0x40, masks[i][1] ? 255 : 0x40,
                        masks[i][2] ? 255 : 0x40, 0)
            << "mask " << i;
    EXPECT_RGB_NEAR(masked, 14, 2, 0x40, 0x40, 0x40, 0) << "depth-only pass";
    // Red between the two depths: in front of the grey, behind the depth-only quad.
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFF0000, 0.25f);
    const RgbImage after = Frame();
    EXPECT_RGB_NEAR(after, 2, 2, 255, 0, 0, 0);
    EXPECT_RGB_NEAR(after, 14, 2, 0x40, 0x40, 0x40, 0);
}

// Fog parameters and colour read back as last set, not while a state block records them, and again
// once it is replayed; a caller that saves them, changes them for a while and restores them draws
// the same fog as before.
TEST_F(GLFixture, FogParametersReadBackAndRestore)
{
    OpenDevice(8, 8);
    auto expectFog = [&](int mode, float start, float end, float density, float r, float g, float b)
    {
        const FogParameters& fog = device->GetFogParameters();
        EXPECT_EQ(fog.mode, mode);
        EXPECT_EQ(fog.start, start);
        EXPECT_EQ(fog.end, end);
        EXPECT_EQ(fog.density, density);
        EXPECT_EQ(device->GetFogColor(), (std::array<float, 3>{r, g, b}));
    };
    expectFog(FogMode::Linear, 0, 1, 1, 0, 0, 0); // as the device starts
    device->SetFogParameters(FogMode::Exp, 2, 30, 0.25f);
    device->SetFogColor(0.5f, 0.25f, 1);
    expectFog(FogMode::Exp, 2, 30, 0.25f, 0.5f, 0.25f, 1);
    device->SetFogParameters(3, 9, 9, 9); // no such mode: ignored
    expectFog(FogMode::Exp, 2, 30, 0.25f, 0.5f, 0.25f, 1);
    int block = 0;
    device->BeginStateBlock();
    device->SetFogParameters(FogMode::Linear, 0, 1, 1);
    device->SetFogColor(0, 0, 1);
    device->EndStateBlock(&block, -1);
    expectFog(FogMode::Exp, 2, 30, 0.25f, 0.5f, 0.25f, 1);
    device->ApplyStateBlock(block);
    expectFog(FogMode::Linear, 0, 1, 1, 0, 0, 1);

    device->SetFog(true);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF, 0.5f); // half way into the fog
    const RgbImage before = Frame();
    EXPECT_RGB_NEAR(before, 4, 4, 128, 128, 255, 2);
    const FogParameters saved = device->GetFogParameters();
    device->SetFogParameters(saved.mode, saved.start * 2, saved.end * 2, saved.density * 0.5f);
    device->Clear(0);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF, 0.5f);
    EXPECT_GT(Rgb(Frame(), 4, 4)[0], 180); // a quarter of the way in
    device->SetFogParameters(saved.mode, saved.start, saved.end, saved.density);
    device->Clear(0);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF, 0.5f);
    EXPECT_EQ(Frame().pixels, before.pixels);
    device->SetFog(false);
    device->DeleteStateBlock(block);
}

// The device counts its recorded blocks, shared ones once.
TEST_F(GLFixture, StateBlockCountOfTheDevice)
{
    OpenDevice(8, 8);
    int a = 0, b = 0, c = 0;
    device->BeginStateBlock();
    device->SetCullMode(Cull::Clockwise);
    device->EndStateBlock(&a, 0x11);
    device->BeginStateBlock();
    device->SetCullMode(Cull::Clockwise);
    device->EndStateBlock(&b, 0x11);
    device->BeginStateBlock();
    device->EndStateBlock(&c, -1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(device->GetStateBlockCount(), 2);
    device->DeleteStateBlock(a);
    device->DeleteStateBlock(c);
    EXPECT_EQ(device->GetStateBlockCount(), 1);
    device->DeleteStateBlock(b);
    EXPECT_EQ(device->GetStateBlockCount(), 0);
}

// Points and lines of the list types: each point lights its own pixel and nothing else; each pair of
// vertices is a line of its own (a strip would join the end of one to the start of the next), and a
// vertex left without a partner draws nothing.
TEST_F(GLFixture, PointListsAndLineListsDrawSeparatePrimitives)
{
    OpenDevice(16, 16);
    auto at = [](int px, int py, uint32_t color)
    {
        return Vertex{-0.5f + (float(px) + 0.5f) / 16.0f,
                      0.5f - (float(py) + 0.5f) / 16.0f,
                      0,
                      0,
                      0,
                      -1,
                      color,
                      0,
                      0,
                      0,
                      0};
    };
    auto lit = [](const RgbImage& frame)
    {
        std::vector<std::pair<int, int>> pixels;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (frame.At(x, y)[1] > 128) pixels.emplace_back(x, y);
        return pixels;
    };
    const Vertex points[4] = {at(2, 3, 0xFF00FF00), at(7, 7, 0xFF00FF00), at(12, 1, 0xFF00FF00),
                              at(5, 13, 0xFF00FF00)};
    device->Draw(Prim::PointList, points, 4);
    using Pixels = std::vector<std::pair<int, int>>;
    EXPECT_EQ(lit(Frame()), (Pixels{{12, 1}, {2, 3}, {7, 7}, {5, 13}}));
    device->Clear(0);
    const uint16_t pick[2] = {3, 1};
    device->DrawIndexed(Prim::PointList, points, 4, pick, 2);
    EXPECT_EQ(lit(Frame()), (Pixels{{7, 7}, {5, 13}}));

    device->Clear(0);
    const Vertex lines[5] = {at(1, 2, 0xFF00FF00), at(14, 2, 0xFF00FF00), at(1, 12, 0xFF00FF00),
                             at(14, 12, 0xFF00FF00), at(8, 6, 0xFF00FF00)};
    device->Draw(Prim::LineList, lines, 5);
    const RgbImage frame = Frame();
    int row2 = 0, row12 = 0, elsewhere = 0;
    for (const auto& [x, y] : lit(frame))
        (y == 2 ? row2 : y == 12 ? row12 : elsewhere)++;
    EXPECT_GE(row2, 12);
    EXPECT_GE(row12, 12);
    EXPECT_EQ(elsewhere, 0);
    device->Clear(0);
    const uint16_t pairs[4] = {2, 3, 4, 1}; // the second line runs from (8, 6) to (14, 2)
    device->DrawIndexed(Prim::LineList, lines, 5, pairs, 4);
    const RgbImage indexed = Frame();
    EXPECT_EQ(Rgb(indexed, 7, 12)[1], 255);
    EXPECT_EQ(Rgb(indexed, 11, 4)[1], 255);
    EXPECT_EQ(Rgb(indexed, 4, 2)[1], 0);
}

namespace
{
// One recordable state: the value the test's block sets, and a different value set before it.
struct RecordableState
{
    const char* name;
    std::function<void(CRenderDevice&)> value, baseline;
};
} // namespace

// A state block recorded with every recordable setter replays to the same picture as the setters
// called directly. Before the replay every state is set to another value, so that a setter that ran
// instead of recording itself is overwritten and shows; and each state alone is checked to change the
// picture, so that none of them could go missing unseen.
TEST_F(GLFixture, StateBlockWithEveryRecordableSetterReplaysLikeTheSetters)
{
    OpenDevice(32, 32);
    CTexture* a = MakeTexture(2, 2, {0xFF2020, 0x20FF20, 0x2020FF, 0xE0E0E0});
    CTexture* b = MakeTexture(2, 2, std::vector<uint32_t>(4, 0x808080));
    CTexture* c = MakeTexture(2, 2, {0x000000, 0x404040, 0x200040, 0x602000});
    CTexture* d = MakeTexture(2, 2, std::vector<uint32_t>(4, 0x600000));
    Material lit{}, unlit{};
    for (int i = 0; i < 3; ++i)
        lit.ambient[i] = 0.5f;
    lit.emissive[0] = 0.1f;
    Light bright, dim;
    bright.position[2] = dim.position[2] = -1.0f;
    for (int i = 0; i < 3; ++i)
        bright.diffuse[i] = 1.0f, dim.diffuse[i] = 0.3f;
    using D = CRenderDevice;
    const RecordableState states[] = {
        {"SetTexture 0", [&](D& x) { x.SetTexture(0, a); }, [&](D& x) { x.SetTexture(0, b); }},
        {"SetTexture 1", [&](D& x) { x.SetTexture(1, c); }, [&](D& x) { x.SetTexture(1, d); }},
        {"SetColorOp 0", [](D& x) { x.SetColorOp(0, ColorOp::Modulate); },
         [](D& x) { x.SetColorOp(0, ColorOp::SelectArg1); }},
        {"SetColorArg1 0", [](D& x) { x.SetColorArg1(0, ColorArg::Texture); },
         [](D& x) { x.SetColorArg1(0, ColorArg::Diffuse); }},
        {"SetColorArg2 0", [](D& x) { x.SetColorArg2(0, ColorArg::Diffuse); },
         [](D& x) { x.SetColorArg2(0, ColorArg::Texture); }},
        {"SetAlphaOp 0", [](D& x) { x.SetAlphaOp(0, AlphaOp::Modulate); },
         [](D& x) { x.SetAlphaOp(0, AlphaOp::SelectArg1); }},
        {"SetAlphaArg1 0", [](D& x) { x.SetAlphaArg1(0, AlphaArg::Texture); },
         [](D& x) { x.SetAlphaArg1(0, AlphaArg::Diffuse); }},
        {"SetAlphaArg2 0", [](D& x) { x.SetAlphaArg2(0, AlphaArg::TFactor); },
         [](D& x) { x.SetAlphaArg2(0, AlphaArg::Current); }},
        {"SetColorOp 1", [](D& x) { x.SetColorOp(1, ColorOp::Add); },
         [](D& x) { x.SetColorOp(1, ColorOp::Modulate); }},
        {"SetColorArg1 1", [](D& x) { x.SetColorArg1(1, ColorArg::Current); },
         [](D& x) { x.SetColorArg1(1, ColorArg::Diffuse); }},
        {"SetColorArg2 1", [](D& x) { x.SetColorArg2(1, ColorArg::Texture); },
         [](D& x) { x.SetColorArg2(1, ColorArg::Diffuse); }},
        {"SetAlphaOp 1", [](D& x) { x.SetAlphaOp(1, AlphaOp::Modulate); },
         [](D& x) { x.SetAlphaOp(1, AlphaOp::SelectArg1); }},
        {"SetAlphaArg1 1", [](D& x) { x.SetAlphaArg1(1, AlphaArg::Current); },
         [](D& x) { x.SetAlphaArg1(1, AlphaArg::Texture); }},
        {"SetAlphaArg2 1", [](D& x) { x.SetAlphaArg2(1, AlphaArg::Diffuse); },
         [](D& x) { x.SetAlphaArg2(1, AlphaArg::TFactor); }},
        {"SetEnvironmentMapping 0", [](D& x) { x.SetEnvironmentMapping(0, false); },
         [](D& x) { x.SetEnvironmentMapping(0, true); }},
        {"SetEnvironmentMapping 1", [](D& x) { x.SetEnvironmentMapping(1, false); },
         [](D& x) { x.SetEnvironmentMapping(1, true); }},
        {"SetTextureFiltering 0", [](D& x) { x.SetTextureFiltering(0, false); },
         [](D& x) { x.SetTextureFiltering(0, true); }},
        {"SetTextureFiltering 1", [](D& x) { x.SetTextureFiltering(1, false); },
         [](D& x) { x.SetTextureFiltering(1, true); }},
        {"SetSrcBlend", [](D& x) { x.SetSrcBlend(Blend::SrcAlpha); },
         [](D& x) { x.SetSrcBlend(Blend::One); }},
        {"SetDestBlend", [](D& x) { x.SetDestBlend(Blend::InvSrcAlpha); },
         [](D& x) { x.SetDestBlend(Blend::Zero); }},
        {"SetAlphaBlend", [](D& x) { x.SetAlphaBlend(true); }, [](D& x) { x.SetAlphaBlend(false); }},
        {"SetTextureFactor", [](D& x) { x.SetTextureFactor(0x80FFFFFF); },
         [](D& x) { x.SetTextureFactor(0xFFFFFFFF); }},
        {"SetDepthTest", [](D& x) { x.SetDepthTest(true); }, [](D& x) { x.SetDepthTest(false); }},
        {"SetDepthWrite", [](D& x) { x.SetDepthWrite(true); }, [](D& x) { x.SetDepthWrite(false); }},
        {"SetDepthFunc", [](D& x) { x.SetDepthFunc(Cmp::Less); }, [](D& x) { x.SetDepthFunc(Cmp::Always); }},
        {"SetColorWriteMask", [](D& x) { x.SetColorWriteMask(true, true, true, true); },
         [](D& x) { x.SetColorWriteMask(true, false, true, true); }},
        {"SetCullMode", [](D& x) { x.SetCullMode(Cull::CounterClockwise); },
         [](D& x) { x.SetCullMode(Cull::Clockwise); }},
        {"SetLighting", [](D& x) { x.SetLighting(true); }, [](D& x) { x.SetLighting(false); }},
        {"SetMaterial", [&](D& x) { x.SetMaterial(&lit); }, [&](D& x) { x.SetMaterial(&unlit); }},
        {"SetLight", [&](D& x) { x.SetLight(0, &bright); }, [&](D& x) { x.SetLight(0, &dim); }},
        {"EnableLight", [](D& x) { x.EnableLight(0, true); }, [](D& x) { x.EnableLight(0, false); }},
        {"SetAmbient", [](D& x) { x.SetAmbient(0.25f, 0.25f, 0.25f); }, [](D& x) { x.SetAmbient(0, 0, 0); }},
        {"SetFog", [](D& x) { x.SetFog(true); }, [](D& x) { x.SetFog(false); }},
        {"SetFogColor", [](D& x) { x.SetFogColor(0, 0, 1); }, [](D& x) { x.SetFogColor(1, 0, 0); }},
        {"SetFogParameters", [](D& x) { x.SetFogParameters(FogMode::Linear, 0, 1, 1); },
         [](D& x) { x.SetFogParameters(FogMode::Linear, 0, 100, 1); }},
    };
    const int count = int(std::size(states));
    device->SetClearColor(0.3f, 0.3f, 0.3f, 0);
    // The picture: a quad over the whole screen, then a second one at the same depth over its middle
    // (hidden by the depth test "less"), both half way into the fog, drawn with the states `set` leaves.
    auto picture = [&](const std::function<void()>& set)
    {
        device->Clear(0);
        set();
        DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xC0A08060, 0.5f);
        DrawQuad(-0.25f, 0.25f, 0.25f, -0.25f, 0xC030F030, 0.5f);
        return Frame();
    };
    auto setAll = [&](int except)
    {
        for (const RecordableState& s : states)
            s.baseline(*device);
        for (int i = 0; i < count; ++i)
            if (i != except) states[i].value(*device);
    };
    const RgbImage direct = picture([&] { setAll(-1); });
    int block = 0;
    const RgbImage replayed = picture(
        [&]
        {
            device->BeginStateBlock();
            for (const RecordableState& s : states)
                s.value(*device);
            device->EndStateBlock(&block, -1);
            for (const RecordableState& s : states)
                s.baseline(*device);
            device->ApplyStateBlock(block);
        });
    EXPECT_EQ(replayed.pixels, direct.pixels);
    EXPECT_EQ(CompareWithGolden(direct, "state_block_replay", 0), "");
    for (int i = 0; i < count; ++i)
        EXPECT_NE(picture([&] { setAll(i); }).pixels, direct.pixels)
            << states[i].name << " does not change the picture, so a block that lost it would pass";
    device->DeleteStateBlock(block);
    setAll(-1);
    for (const RecordableState& s : states)
        s.baseline(*device);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
}
