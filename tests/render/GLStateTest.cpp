// Render states of the OpenGL device checked against the engine's figures: blend factors on both sides,
// state blocks that outlive the textures they bind, and the lighting model of spot lights and ranges.
#include "render/GLFixture.h"

#include <cmath>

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
