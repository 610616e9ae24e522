// Pictures drawn by the OpenGL device through its own operations, headless, compared with reference
// PNGs under tests/golden/ and, where the engine's conventions give exact figures, pixel by pixel.
#include "render/GLFixture.h"
#include "resources/FileSystem.h"

#include "render/Font.h"

#include <cmath>

namespace
{
// Single-precision π shared by the sphere angles, LookFrom's field of view (kPi / 4) and the fog
// test's 1 / tan(kPi / 8), so figures derived in the tests agree with the camera they set.
const float kPi = 3.14159265f;

// The x of the screen-space cell edge `column` of `columns`.
float CellX(int column, int columns)
{
    // The screen space runs from -0.5 to 0.5 across. CellX(1, 7) = -0.5 + 1/7 ≈ -0.357, and on a
    // 56-pixel-wide device each of 7 cells is 8 pixels wide, so cell i is centred on pixel i * 8 +
    // 4.
    return -0.5f + float(column) / float(columns);
}

// Vertex and index lists in the form DrawIndexed takes; the 16-bit indices limit a mesh to 65536
// vertices.
struct Mesh
{
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
};

// Builds a grid of (stacks + 1) x (slices + 1) vertices with the seam column repeated, so u runs
// from 0 to 1 without wrapping; 24 slices and 16 stacks give 425 vertices and 16 x 24 x 6 = 2304
// indices.
Mesh MakeSphere(float radius, int slices, int stacks, uint32_t color)
{
    Mesh mesh;
    for (int i = 0; i <= stacks; ++i)
    {
        const float phi = kPi * float(i) / float(stacks); // 0 at the top
        for (int j = 0; j <= slices; ++j)
        {
            const float theta = 2.0f * kPi * float(j) / float(slices);
            // The normal is the unit direction from the centre and the position is that normal
            // times radius; at phi 0 every theta gives the top pole (0, 1, 0).
            const float nx = std::sin(phi) * std::cos(theta), ny = std::cos(phi),
                        nz = std::sin(phi) * std::sin(theta);
            mesh.vertices.push_back(Vertex{radius * nx, radius * ny, radius * nz, nx, ny, nz, color,
                                           float(j) / float(slices), float(i) / float(stacks), 0, 0});
        }
    }
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j)
        {
            // a is the vertex at stack i, slice j, and b the one straight below it in the next
            // stack row; with 24 slices, i = 1 and j = 0 give a = 25 and b = 50.
            const uint16_t a = uint16_t(i * (slices + 1) + j), b = uint16_t(a + slices + 1);
            // Two triangles per grid cell, (a, b, a+1) and (a+1, b, b+1), so every cell has the
            // same winding.
            mesh.indices.insert(mesh.indices.end(),
                                {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
        }
    return mesh;
}

// Aims the camera from the given point at the origin with a 45-degree field of view and planes at
// 1 and 100, then sets an identity world matrix so mesh coordinates are used unchanged as world
// coordinates.
void LookFrom(CGLDevice& device, float x, float y, float z)
{
    device.SetCameraPosition(x, y, z, 0);
    device.SetCameraTarget(0, 0, 0, 0);
    device.SetCameraRoll(0);
    device.SetFieldOfView(kPi / 4);
    device.SetNearPlane(1.0f);
    device.SetFarPlane(100.0f);
    device.ApplyCamera();
    const Matrix identity = IdentityMatrix();
    device.SetWorldMatrix(identity.data());
}
} // namespace

TEST_F(GLFixture, FullScreenQuadLandsOnThePixels)
{
    OpenDevice(32, 24);
    std::vector<uint32_t> texels(16);
    // Red grows with the texel column and green with the row, each at the middle of a 64-wide
    // band; texel (1, 2) is 0x60A080, read back as (96, 160, 128).
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx)
            texels[size_t(ty * 4 + tx)] = uint32_t((tx * 64 + 32) << 16 | (ty * 64 + 32) << 8 | 0x80);
    CTexture* texture = MakeTexture(4, 4, texels);
    device->SetTexture(0, texture);
    // Without filtering every pixel in a texel's 8 x 6 block takes that texel's exact value, which
    // the exact comparison below needs.
    device->SetTextureFiltering(0, false);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    const RgbImage frame = Frame();
    // v runs down: texel row 0 covers the top pixel rows; each texel covers 8 x 6 pixels exactly.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(Rgb(frame, x, y), (std::array<int, 3>{(x / 8) * 64 + 32, (y / 6) * 64 + 32, 0x80}))
                << x << ", " << y;
    // An empty string means the frame matched the stored reference of that name; anything else is
    // the message the check prints.
    EXPECT_EQ(CompareWithGolden(frame, "fullscreen_quad", 0), "");
}

TEST_F(GLFixture, HalfScreenQuadCoversExactlyHalfThePixels)
{
    OpenDevice(32, 24);
    // The edges fall on pixel edges (x = 16, y = 12), so no pixel is partly covered.
    DrawQuad(-0.5f, 0.5f, 0.0f, 0.0f, 0xFFFFFFFF); // top-left quarter
    const RgbImage frame = Frame();
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(Rgb(frame, x, y)[0], x < 16 && y < 12 ? 255 : 0) << x << ", " << y;
}

TEST_F(GLFixture, StageColourAndAlphaOperations)
{
    OpenDevice(56, 16);
    const std::vector<uint32_t> pixels(16, 0x4080C0);
    const std::vector<uint32_t> alpha(16, 0x80);
    CTexture* texture = MakeTexture(4, 4, pixels, &alpha);
    device->SetTexture(0, texture);
    // Factor alpha 0x40 (0.25) is the weight BlendFactorAlpha uses in both rows and the amount
    // Subtract removes in row 1.
    device->SetTextureFactor(0x40102030);

    // Row 0: colour operations with texture (0x40, 0x80, 0xC0) and diffuse (0x80, 0x40, 0x20).
    struct ColorCase
    {
        int op;
        int r, g, b;
    } colorCases[] = {{ColorOp::SelectArg1, 0x40, 0x80, 0xC0},
                      {ColorOp::Modulate, 0x20, 0x20, 0x18},
                      {ColorOp::Add, 0xC0, 0xC0, 0xE0},
                      {ColorOp::AddSigned, 0x40, 0x40, 0x60},
                      {ColorOp::BlendFactorAlpha, 0x70, 0x50, 0x48}};
    device->SetColorArg1(0, ColorArg::Texture);
    device->SetColorArg2(0, ColorArg::Diffuse);
    device->SetAlphaOp(0, AlphaOp::SelectArg1);
    device->SetAlphaArg1(0, AlphaArg::Texture);
    for (int i = 0; i < 5; ++i)
    {
        // With texture (0x40, 0x80, 0xC0) and diffuse (0x80, 0x40, 0x20): Modulate gives 0x40 x
        // 0x80 / 255 ≈ 0x20 red, Add 0xC0 + 0x20 = 0xE0 blue, AddSigned the sum minus 0x80, and
        // BlendFactorAlpha 0x40 x 0.25 + 0x80 x 0.75 = 0x70 red.
        device->SetColorOp(0, colorCases[i].op);
        // Row 0 is drawn before blending is turned on, so the stage alpha does not affect these
        // cells.
        DrawQuad(CellX(i, 7), 0.5f, CellX(i + 1, 7), 0.0f, 0xFF804020);
    }

    // Row 1: alpha operations seen through alpha blending of white over black.
    struct AlphaCase
    {
        int op, arg1, arg2;
        int expected;
    } alphaCases[] = {{AlphaOp::Disable, AlphaArg::Texture, AlphaArg::Diffuse, 0xC0},
                      {AlphaOp::SelectArg1, AlphaArg::Texture, AlphaArg::Diffuse, 0x80},
                      {AlphaOp::Modulate, AlphaArg::Texture, AlphaArg::Diffuse, 0x60},
                      {AlphaOp::Add, AlphaArg::Texture, AlphaArg::Diffuse, 0xFF},
                      {AlphaOp::AddSigned, AlphaArg::Texture, AlphaArg::Diffuse, 0xC0},
                      {AlphaOp::Subtract, AlphaArg::Texture, AlphaArg::TFactor, 0x40},
                      {AlphaOp::BlendFactorAlpha, AlphaArg::Texture, AlphaArg::Diffuse, 0xB0}};
    // White diffuse colour blended by source alpha over the black clear leaves a grey equal to the
    // stage's output alpha.
    device->SetColorOp(0, ColorOp::SelectArg1);
    device->SetColorArg1(0, ColorArg::Diffuse);
    device->SetAlphaBlend(true);
    device->SetSrcBlend(Blend::SrcAlpha);
    device->SetDestBlend(Blend::InvSrcAlpha);
    for (int i = 0; i < 7; ++i)
    {
        // With texture alpha 0x80, diffuse 0xC0 and factor 0x40: Disable keeps 0xC0, Modulate
        // gives 0x80 x 0xC0 / 255 ≈ 0x60, Add saturates at 0xFF, Subtract 0x80 - 0x40 = 0x40,
        // BlendFactorAlpha 0x80 x 0.25 + 0xC0 x 0.75 = 0xB0.
        device->SetAlphaOp(0, alphaCases[i].op);
        device->SetAlphaArg1(0, alphaCases[i].arg1);
        device->SetAlphaArg2(0, alphaCases[i].arg2);
        DrawQuad(CellX(i, 7), 0.0f, CellX(i + 1, 7), -0.5f, 0xC0FFFFFF);
    }
    const RgbImage frame = Frame();
    // Cell centres: x = i * 8 + 4, y = 4 in row 0 and 12 in row 1; a tolerance of 3 absorbs
    // rounding in the stage arithmetic.
    for (int i = 0; i < 5; ++i)
        EXPECT_RGB_NEAR(frame, i * 8 + 4, 4, colorCases[i].r, colorCases[i].g, colorCases[i].b, 3)
            << "colour op " << i;
    for (int i = 0; i < 7; ++i)
        EXPECT_RGB_NEAR(frame, i * 8 + 4, 12, alphaCases[i].expected, alphaCases[i].expected,
                        alphaCases[i].expected, 3)
            << "alpha op " << i;
    EXPECT_EQ(CompareWithGolden(frame, "stage_operations"), "");
}

TEST_F(GLFixture, AdditiveAndAlphaBlending)
{
    OpenDevice(32, 8);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFF808080);
    device->SetAlphaBlend(true);
    device->SetSrcBlend(Blend::One);
    device->SetDestBlend(Blend::One);
    // One + One adds 0x40 to the 0x80 base on the left half, giving 0xC0.
    DrawQuad(-0.5f, 0.5f, 0.0f, -0.5f, 0xFF404040);
    device->SetSrcBlend(Blend::SrcAlpha);
    device->SetDestBlend(Blend::InvSrcAlpha);
    // Half-transparent red: red ≈ 255 x 0.5 + 128 x 0.5 = 192, green and blue ≈ 128 x 0.5 = 64,
    // the values checked at x = 24.
    DrawQuad(0.0f, 0.5f, 0.5f, -0.5f, 0x80FF0000);
    const RgbImage frame = Frame();
    EXPECT_RGB_NEAR(frame, 8, 4, 0xC0, 0xC0, 0xC0, 1);
    EXPECT_RGB_NEAR(frame, 24, 4, 192, 64, 64, 2);
    EXPECT_EQ(CompareWithGolden(frame, "blending"), "");
}

TEST_F(GLFixture, DepthTestAndWrite)
{
    // Three 16-pixel stripes; the green quads that meet a full-height red one cover only the top
    // half, so y = 2 shows the depth outcome and y = 6 the red alone.
    OpenDevice(48, 8);
    // Stripe 0: red in front writes depth, green behind is hidden.
    DrawQuad(CellX(0, 3), 0.5f, CellX(1, 3), -0.5f, 0xFFFF0000, 0.5f);
    DrawQuad(CellX(0, 3), 0.5f, CellX(1, 3), 0.0f, 0xFF00FF00, 0.0f);
    // Stripe 1: without depth writes the red leaves nothing behind, green passes.
    device->SetDepthWrite(false);
    DrawQuad(CellX(1, 3), 0.5f, CellX(2, 3), -0.5f, 0xFFFF0000, 0.5f);
    device->SetDepthWrite(true);
    DrawQuad(CellX(1, 3), 0.5f, CellX(2, 3), 0.0f, 0xFF00FF00, 0.0f);
    // Stripe 2: red in front, then green with the test reversed (greater) wins only where red is.
    DrawQuad(CellX(2, 3), 0.5f, CellX(3, 3), 0.0f, 0xFFFF0000, 0.5f);
    // Green passes only where the red stored its depth; in the lower half the cleared depth fails
    // Greater, leaving black at (40, 6).
    device->SetDepthFunc(Cmp::Greater);
    DrawQuad(CellX(2, 3), 0.5f, CellX(3, 3), -0.5f, 0xFF00FF00, 0.0f);
    device->SetDepthFunc(Cmp::LessEqual);
    const RgbImage frame = Frame();
    EXPECT_RGB_NEAR(frame, 8, 2, 255, 0, 0, 0);
    EXPECT_RGB_NEAR(frame, 8, 6, 255, 0, 0, 0);
    EXPECT_RGB_NEAR(frame, 24, 2, 0, 255, 0, 0);
    EXPECT_RGB_NEAR(frame, 24, 6, 255, 0, 0, 0);
    EXPECT_RGB_NEAR(frame, 40, 2, 0, 255, 0, 0);
    EXPECT_RGB_NEAR(frame, 40, 6, 0, 0, 0, 0);
    EXPECT_EQ(CompareWithGolden(frame, "depth", 0), "");
}

TEST_F(GLFixture, CullModesRemoveTheSameTrianglesAsTheOriginal)
{
    OpenDevice(48, 36);
    // Each row: a triangle that is clockwise on screen (left) and a counter-clockwise one (right), drawn
    // with cull modes none, clockwise and counter-clockwise from top to bottom.
    for (int row = 0; row < 3; ++row)
    {
        // The row number is passed as the cull mode, so rows 0, 1 and 2 use the modes with those
        // values.
        device->SetCullMode(row);
        // Each row is a third of the height less a 0.03 margin at either end, keeping rows apart;
        // row 0 runs from 0.47 down to about 0.197.
        const float top = 0.5f - float(row) / 3.0f - 0.03f, bottom = top - 1.0f / 3.0f + 0.06f;
        // Bottom-left, top, bottom-right with y pointing up turns clockwise; the right triangle
        // lists the mirrored points and turns the other way.
        const Vertex clockwise[3] = {{-0.45f, bottom, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0, 0},
                                     {-0.25f, top, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0, 0},
                                     {-0.05f, bottom, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0, 0}};
        const Vertex counter[3] = {{0.45f, bottom, 0, 0, 0, -1, 0xFF00FFFF, 0, 0, 0, 0},
                                   {0.25f, top, 0, 0, 0, -1, 0xFF00FFFF, 0, 0, 0, 0},
                                   {0.05f, bottom, 0, 0, 0, -1, 0xFF00FFFF, 0, 0, 0, 0}};
        device->Draw(Prim::TriangleList, clockwise, 3);
        device->Draw(Prim::TriangleList, counter, 3);
    }
    device->SetCullMode(Cull::None);
    const RgbImage frame = Frame();
    const bool expectedLeft[3] = {true, false, true}, expectedRight[3] = {true, true, false};
    for (int row = 0; row < 3; ++row)
    {
        // Rows are 12 pixels high; x = 12 and 36 are screen x -0.25 and 0.25 on 48 pixels, red
        // testing the white triangle and blue the cyan one.
        const int y = row * 12 + 7;
        EXPECT_EQ(Rgb(frame, 12, y)[0] == 255, expectedLeft[row]) << "clockwise triangle, cull mode " << row;
        EXPECT_EQ(Rgb(frame, 36, y)[2] == 255, expectedRight[row])
            << "counter-clockwise triangle, cull mode " << row;
    }
    EXPECT_EQ(CompareWithGolden(frame, "cull_modes", 0), "");
}

TEST_F(GLFixture, LinearAndExponentialFog)
{
    OpenDevice(48, 36);
    // Camera at z = -5 looking at the origin, so a point at world z lies at view depth z + 5.
    LookFrom(*device, 0, 0, -5);
    device->SetFog(true);
    device->SetFogColor(0, 0, 1);
    // c is cot 22.5° ≈ 2.414 for the 45-degree field of view; multiplying a normalised screen
    // coordinate by w and dividing by c (and by the aspect for x) gives the world coordinate at
    // that depth.
    const float c = 1.0f / std::tan(kPi / 8), a = device->GetAspect();
    const float distances[3] = {5, 10, 15};
    const int modes[3] = {FogMode::Linear, FogMode::Exp, FogMode::Exp2};
    for (int row = 0; row < 3; ++row)
    {
        device->SetFogParameters(modes[row], 5.0f, 20.0f, 0.1f);
        for (int col = 0; col < 3; ++col)
        {
            // A quad at view depth d covering one cell of the screen (w = z + 1 with this projection).
            const float d = distances[col], z = d - 5.0f, w = d + 1.0f;
            // Column col spans normalised x from -1 + 2 col / 3 to -1 + 2 (col + 1) / 3; for col 0
            // at d = 5, w = 6 and x0 = -6 / (2.414 a).
            const float x0 = (-1.0f + 2.0f * float(col) / 3.0f) * w / (c * a);
            const float x1 = (-1.0f + 2.0f * float(col + 1) / 3.0f) * w / (c * a);
            const float y0 = (1.0f - 2.0f * float(row) / 3.0f) * w / c;
            const float y1 = (1.0f - 2.0f * float(row + 1) / 3.0f) * w / c;
            DrawQuad(x0, y0, x1, y1, 0xFFFFFFFF, z);
        }
    }
    device->SetFog(false);
    const RgbImage frame = Frame();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
        {
            const float d = distances[col];
            // f is the share of the white colour left after fog: at d = 10, linear gives 10 / 15 ≈
            // 0.667, Exp e^-1 ≈ 0.368 and Exp2 e^-1 as well.
            const float f = row == 0   ? (20.0f - d) / 15.0f
                            : row == 1 ? std::exp(-0.1f * d)
                                       : std::exp(-0.01f * d * d);
            // The fog is pure blue, so blue stays 255 while red and green fall to 255 x f, 170 at
            // d = 10 in the linear row.
            const int white = int(std::lround(255.0f * f));
            EXPECT_RGB_NEAR(frame, col * 16 + 8, row * 12 + 6, white, white, 255, 3)
                << "mode " << row << " distance " << d;
        }
    EXPECT_EQ(CompareWithGolden(frame, "fog"), "");
}

TEST_F(GLFixture, LitSphereWithPointAndSpotLight)
{
    OpenDevice(64, 64);
    LookFrom(*device, 0, 0, -4);
    device->SetLighting(true);
    Material material = {{1, 1, 1}, {0.2f, 0.2f, 0.2f}, {0, 0, 0}, {0.4f, 0.4f, 0.4f}};
    device->SetMaterial(&material);
    device->SetAmbient(0.25f, 0.25f, 0.25f);
    Light point;
    // Left of, above and in front of the sphere (the camera is at z = -4), so it reaches the
    // visible left side.
    point.position[0] = -4, point.position[1] = 1, point.position[2] = -2;
    point.diffuse[0] = 1.0f;
    point.specular[0] = point.specular[1] = point.specular[2] = 0.5f;
    point.range = 100;
    Light spot;
    spot.spot = 1;
    // spot = 1 makes this light a spot; its narrow cone, inner 0.2 and outer 0.3, reaches only
    // part of the sphere.
    spot.position[0] = 3, spot.position[1] = 3, spot.position[2] = -3;
    spot.diffuse[1] = 1.0f;
    spot.range = 100;
    spot.innerCone = 0.2f;
    spot.outerCone = 0.3f;
    device->SetLight(0, &point);
    device->SetLight(1, &spot);
    EXPECT_TRUE(device->EnableLight(0, true));
    EXPECT_TRUE(device->EnableLight(1, true));
    // Index 8 is refused and reports false.
    EXPECT_FALSE(device->EnableLight(8, true));
    const Mesh sphere = MakeSphere(1.0f, 24, 16, 0xFFFFFFFF);
    device->DrawIndexed(Prim::TriangleList, sphere.vertices.data(), int(sphere.vertices.size()),
                        sphere.indices.data(), int(sphere.indices.size()));
    device->SetLighting(false);
    const RgbImage frame = Frame();
    // The point light lights the left side red, the spot's narrow cone puts green on the upper right
    // only, and the global ambient alone (0.2 x 0.25) greys the lower right.
    EXPECT_GT(Rgb(frame, 22, 30)[0], 150);
    EXPECT_GT(Rgb(frame, 22, 30)[0], Rgb(frame, 22, 30)[1] + 80);
    EXPECT_GT(Rgb(frame, 38, 26)[1], 60);
    EXPECT_LT(Rgb(frame, 36, 42)[1], 30);
    // Blue comes from the ambient term only, since neither light has blue: 0.05 x 255 ≈ 12.75.
    EXPECT_NEAR(Rgb(frame, 40, 40)[2], 12, 3);
    // A corner outside the sphere must keep the black clear colour.
    EXPECT_EQ(Rgb(frame, 2, 2), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(CompareWithGolden(frame, "lit_sphere"), "");
}

TEST_F(GLFixture, RenderToMemoryTextureThenSampleItUpright)
{
    OpenDevice(32, 32);
    CTexture* target = NewTexture();
    // The target is 64 pixels wide, twice the 32-pixel screen.
    EXPECT_TRUE(target->CreateRenderTarget(64, "Picture.s6.MEMORY", 0));
    EXPECT_EQ(target->Width, 64);
    device->SetRenderTarget(target, 0);
    device->Clear(0);
    // In the target, red fills the top half, green the bottom half and blue the top-left 16 x 16
    // corner.
    DrawQuad(-0.5f, 0.5f, 0.5f, 0.0f, 0xFFFF0000);
    DrawQuad(-0.5f, 0.0f, 0.5f, -0.5f, 0xFF00FF00);
    DrawQuad(-0.5f, 0.5f, -0.25f, 0.25f, 0xFF0000FF);
    device->SetRenderTarget(nullptr, 0);
    device->Clear(1);
    device->SetTexture(0, target);
    device->SetTextureFiltering(0, false);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    device->SetTexture(0, nullptr);
    const RgbImage frame = Frame();
    // Blue at the top-left, red at the top and green at the bottom: a texture sampled upside-down
    // would swap them.
    EXPECT_RGB_NEAR(frame, 2, 2, 0, 0, 255, 0);
    EXPECT_RGB_NEAR(frame, 28, 4, 255, 0, 0, 0);
    EXPECT_RGB_NEAR(frame, 16, 28, 0, 255, 0, 0);
    EXPECT_EQ(CompareWithGolden(frame, "render_to_texture", 0), "");
}

TEST_F(GLFixture, CubeMapRenderedAroundAPointAndUsedForEnvironmentMapping)
{
    OpenDevice(64, 48);
    CTexture* cube = NewTexture();
    EXPECT_FALSE(cube->CreateRenderTarget(32, "", 1));
    LookFrom(*device, 0, 0, -4);
    // A box around the origin, one colour per side: +x red, -x green, +y blue, -y yellow, +z magenta,
    // -z cyan.
    const float s = 3.0f;
    // Each side is a square at distance 3 on one axis, its corners listed so indices 0, 1, 2 and
    // 0, 2, 3 split it into two triangles.
    const float sides[6][4][3] = {{{s, -s, -s}, {s, s, -s}, {s, s, s}, {s, -s, s}},
                                  {{-s, -s, -s}, {-s, s, -s}, {-s, s, s}, {-s, -s, s}},
                                  {{-s, s, -s}, {s, s, -s}, {s, s, s}, {-s, s, s}},
                                  {{-s, -s, -s}, {s, -s, -s}, {s, -s, s}, {-s, -s, s}},
                                  {{-s, -s, s}, {s, -s, s}, {s, s, s}, {-s, s, s}},
                                  {{-s, -s, -s}, {s, -s, -s}, {s, s, -s}, {-s, s, -s}}};
    const uint32_t colors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
    const uint16_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
    for (int face = 0; face < 6; ++face)
    {
        // Each pass selects one cube face, clears it and puts a camera at the origin looking
        // through that face, then draws all six sides of the box.
        cube->SetCubeFace(face);
        device->Clear(0);
        device->SetCubeFaceCamera(0, 0, 0, face);
        for (int side = 0; side < 6; ++side)
        {
            Vertex quad[4];
            for (int i = 0; i < 4; ++i)
                quad[i] = Vertex{sides[side][i][0],
                                 sides[side][i][1],
                                 sides[side][i][2],
                                 0,
                                 0,
                                 0,
                                 colors[side],
                                 0,
                                 0,
                                 0,
                                 0};
            device->DrawIndexed(Prim::TriangleList, quad, 4, quadIndices, 6);
        }
    }
    device->SetRenderTarget(nullptr, 0);
    device->Clear(0);
    LookFrom(*device, 0, 0, -4);
    device->SetTexture(0, cube);
    // SelectArg1 of the texture replaces the white vertex colour with the colour looked up in the
    // cube.
    device->SetEnvironmentMapping(0, true);
    device->SetColorOp(0, ColorOp::SelectArg1);
    device->SetColorArg1(0, ColorArg::Texture);
    const Mesh sphere = MakeSphere(1.0f, 32, 24, 0xFFFFFFFF);
    device->DrawIndexed(Prim::TriangleList, sphere.vertices.data(), int(sphere.vertices.size()),
                        sphere.indices.data(), int(sphere.indices.size()));
    device->SetEnvironmentMapping(0, false);
    device->SetTexture(0, nullptr);
    const RgbImage frame = Frame();
    // Facing the camera the sphere mirrors what lies behind the camera (-z: cyan); halfway up it
    // mirrors the ceiling (+y: blue), halfway to the right the +x side (red).
    EXPECT_RGB_NEAR(frame, 32, 24, 0, 255, 255, 0);
    EXPECT_RGB_NEAR(frame, 32, 15, 0, 0, 255, 0);
    EXPECT_RGB_NEAR(frame, 41, 24, 255, 0, 0, 0);
    EXPECT_RGB_NEAR(frame, 23, 24, 0, 255, 0, 0);
    EXPECT_RGB_NEAR(frame, 32, 33, 255, 255, 0, 0);
    EXPECT_EQ(CompareWithGolden(frame, "cube_environment", 2), "");
}

TEST_F(GLFixture, PointVisibilityBehindASurfaceAndOffScreen)
{
    OpenDevice(32, 32);
    // A quad at z 0.5 over the central quarter, the depth at which the red quads hid z = 0.0 in
    // the depth test.
    DrawQuad(-0.25f, 0.25f, 0.25f, -0.25f, 0xFFFFFFFF, 0.5f);
    // Frame ends the scene, so the queries run in a new scene begun on the next line.
    const RgbImage before = Frame();
    device->BeginScene();
    EXPECT_FALSE(device->IsPointVisible(0, 0, 0.0f));       // behind the quad
    EXPECT_TRUE(device->IsPointVisible(0, 0, 0.8f));        // in front of it
    EXPECT_TRUE(device->IsPointVisible(0.4f, 0.4f, 0.0f));  // beside it
    // x = 0.7 and y = -0.6 lie outside the -0.5..0.5 screen space.
    EXPECT_FALSE(device->IsPointVisible(0.7f, 0.0f, 0.8f)); // off screen
    EXPECT_FALSE(device->IsPointVisible(0.0f, -0.6f, 0.8f));
    EXPECT_FALSE(device->IsFogOn());
    const RgbImage after = Frame();
    EXPECT_EQ(before.pixels, after.pixels); // the test leaves no mark in the picture

    // Behind the camera nothing is visible.
    device->Clear(1);
    // After LookFrom the coordinates are world coordinates: the camera at z = -5 looks toward +z,
    // so z = 10 is ahead of it and z = -20 behind.
    LookFrom(*device, 0, 0, -5);
    EXPECT_TRUE(device->IsPointVisible(0, 0, 10));
    EXPECT_FALSE(device->IsPointVisible(0, 0, -20));
}

TEST_F(GLFixture, BackBufferReadInThirtyTwoBits)
{
    OpenDevice(16, 8, 32);
    device->SetClearColor(1, 1, 1, 0);
    device->Clear(0);
    DrawQuad(-0.5f, 0.5f, 0.5f, 0.25f, 0xFFFF0000);
    int pitch = 0;
    const auto* pixels = static_cast<const uint32_t*>(device->LockBackBuffer(&pitch));
    // 16 pixels x 4 bytes: rows come back without padding.
    EXPECT_EQ(pitch, 16 * 4);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u);      // top row first
    // pixels[7 * 16] is the first pixel of row 7, the bottom row, which the red quad over rows 0
    // and 1 does not reach.
    EXPECT_EQ(pixels[7 * 16] & 0xFFFFFF, 0xFFFFFFu); // bottom row white
    device->UnlockBackBuffer();
}

TEST_F(GLFixture, BackBufferReadInSixteenBits)
{
    OpenDevice(16, 8, 16);
    EXPECT_EQ(device->DisplayBits, 16);
    // 5-6-5 layout: red in bits 11 to 15, green 5 to 10, blue 0 to 4.
    EXPECT_EQ(device->RedMask, 0xF800u);
    EXPECT_EQ(device->GreenMask, 0x07E0u);
    EXPECT_EQ(device->BlueMask, 0x001Fu);
    device->SetClearColor(1, 1, 1, 0);
    device->Clear(0);
    DrawQuad(-0.5f, 0.5f, 0.5f, 0.25f, 0xFFFF0000);
    int pitch = 0;
    const auto* pixels = static_cast<const uint16_t*>(device->LockBackBuffer(&pitch));
    EXPECT_EQ(pitch, 16 * 2);
    EXPECT_EQ(pixels[0], 0xF800);
    EXPECT_EQ(pixels[7 * 16], 0xFFFF);
    device->UnlockBackBuffer();
    const RgbImage frame = Frame();
    // Converted to RGB the channels are shifted up without refilling the low bits: 31 becomes 248
    // and 63 becomes 252.
    EXPECT_RGB_NEAR(frame, 3, 7, 248, 252, 248, 0);
    EXPECT_RGB_NEAR(frame, 3, 0, 248, 0, 0, 0);
}

TEST_F(GLFixture, TextHelperOutput)
{
    OpenDevice(96, 40);
    // Creating a font loads and measures the bitmap font image: the show's own font1.png.
    CFileSystem::AddSearchFolder(std::string(ZEPHO_TEST_SOURCE_DIR) + "/../show/");
    CFont* font = device->GetFont("font1.png");
    ASSERT_NE(font, nullptr);
    // A second request for the same name returns the same font object.
    EXPECT_EQ(device->GetFont("font1.png"), font);
    // printf-style formatting, so the first line reads "Zepho 42" and the line feed starts a
    // second line.
    font->Print(2, 2, "Zepho %d\nline two", 42);
    const RgbImage frame = Frame();
    int bright = 0, darkRowsBelow = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 96; ++x)
        {
            const auto p = Rgb(frame, x, y);
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "text is grey-white only";
            if (p[0] > 200) ++bright;
            if (y >= 34 && p[0] == 0) ++darkRowsBelow;
        }
    EXPECT_GT(bright, 40);
    // Rows 34 to 39 must be wholly black: 6 rows x 96 pixels = 576.
    EXPECT_EQ(darkRowsBelow, 6 * 96); // two lines of a 10-point font end well above row 34
    EXPECT_EQ(Rgb(frame, 0, 0)[0], 0);
    EXPECT_EQ(CompareWithGolden(frame, "text"), "");

    // Text longer than the original's 1024-byte buffer is drawn whole: 1100 spaces, then a line feed
    // and a visible second line.
    device->BeginScene();
    // The previous Frame ended the scene, so a new one is begun and cleared before the second
    // print.
    device->Clear(0);
    const std::string spaces(1100, ' ');
    // Spaces light nothing, so any lit pixel must come from "WWW" after the line feed.
    font->Print(0, 0, "%s\nWWW", spaces.c_str());
    const RgbImage wide = Frame();
    int lit = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 96; ++x)
            lit += Rgb(wide, x, y)[0] > 128;
    EXPECT_GT(lit, 0);
}
