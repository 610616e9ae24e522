// Texture stages of the OpenGL device: which coordinate set a stage reads before and after environment
// mapping is switched, texture filtering as a device starts and when asked, and the orientation of
// the faces of a cube map rendered around a point.
#include "render/GLFixture.h"
#include "render/gl/GLTexture.h"

#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

namespace
{
// A quad over the whole screen whose coordinate set 0 points at the centre of the left texel of a 2x1
// texture and set 1 at the centre of the right one.
void MakeTwoSetQuad(Vertex quad[4])
{
    MakeQuad(quad, -0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    for (int i = 0; i < 4; ++i)
    {
        quad[i].u0 = 0.25f, quad[i].v0 = 0.5f;
        quad[i].u1 = 0.75f, quad[i].v1 = 0.5f;
    }
}
} // namespace

// Stage 1 reads coordinate set 1 until environment mapping of stage 1 is switched on or off; from then
// on it reads set 0, as the original device's coordinate index did. Every draw path must follow:
// caller memory (stream ring), indexed caller memory and a device-side vertex buffer.
TEST_F(GLFixture, StageOneCoordinateSetBeforeAndAfterEnvironmentMapping)
{
    struct Case
    {
        std::string name;
        std::function<void(CRenderDevice&)> before;
        bool readsSetOne;
    };
    const Case cases[] = {
        {"as the device starts", [](CRenderDevice&) {}, true},
        {"after switching stage 1 off", [](CRenderDevice& d) { d.SetEnvironmentMapping(1, false); }, false},
        {"after stage 1 on and off",
         [](CRenderDevice& d)
         {
             d.SetEnvironmentMapping(1, true);
             d.SetEnvironmentMapping(1, false);
         },
         false},
        {"after switching only stage 0", [](CRenderDevice& d) { d.SetEnvironmentMapping(0, false); }, true},
        {"after a replayed state block",
         [](CRenderDevice& d)
         {
             int block = 0;
             d.BeginStateBlock();
             d.SetEnvironmentMapping(1, false);
             d.EndStateBlock(&block, -1);
             d.ApplyStateBlock(block);
         },
         false},
    };
    const std::vector<uint32_t> texels = {0xFF0000, 0x00FF00}; // left red, right green
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OpenDevice(8, 8);
        CTexture* texture = MakeTexture(2, 1, texels);
        Vertex quad[4];
        MakeTwoSetQuad(quad);
        // A first draw points the arrays before the switch, so that the switch has to point them again.
        device->Draw(Prim::TriangleStrip, quad, 4);
        c.before(*device);
        device->SetTexture(1, texture);
        device->SetColorOp(1, ColorOp::SelectArg1);
        device->SetColorArg1(1, ColorArg::Texture);
        const int green = c.readsSetOne ? 255 : 0, red = 255 - green;

        device->Draw(Prim::TriangleStrip, quad, 4);
        EXPECT_RGB_NEAR(Frame(), 4, 4, red, green, 0, 0) << "Draw";

        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        device->DrawIndexed(Prim::TriangleList, quad, 4, indices, 6);
        EXPECT_RGB_NEAR(Frame(), 4, 4, red, green, 0, 0) << "DrawIndexed";

        CVertexBuffer* buffer = device->CreateVertexBuffer();
        buffer->Create(true, 4, 6);
        std::copy(quad, quad + 4, buffer->LockVertices());
        buffer->UnlockVertices();
        std::copy(indices, indices + 6, buffer->LockIndices());
        buffer->UnlockIndices();
        buffer->DrawTriangles();
        device->DeleteVertexBuffer(buffer);
        EXPECT_RGB_NEAR(Frame(), 4, 4, red, green, 0, 0) << "vertex buffer";
        TearDown();
    }
}

// Switching environment mapping off leaves stage 0 with wrap addressing: u = 1.25 samples the left
// texel again (mirror addressing would give the right one), and no coordinate transform remains.
TEST_F(GLFixture, EnvironmentMappingOffWrapsStageZero)
{
    OpenDevice(8, 8);
    CTexture* texture = MakeTexture(2, 1, {0xFF0000, 0x00FF00});
    device->SetTexture(0, texture);
    device->SetColorOp(0, ColorOp::SelectArg1);
    device->SetColorArg1(0, ColorArg::Texture);
    Vertex quad[4];
    MakeQuad(quad, -0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    for (Vertex& v : quad)
        v.u0 = 1.25f, v.v0 = 0.5f;
    for (int stage : {0, 1})
    {
        device->SetEnvironmentMapping(stage, true);
        device->SetEnvironmentMapping(stage, false);
        device->Draw(Prim::TriangleStrip, quad, 4);
        EXPECT_RGB_NEAR(Frame(), 4, 4, 255, 0, 0, 0) << "stage " << stage << " switched";
    }
}

// Filtering on this (software) device: bilinear as it starts and when smooth filtering is asked for,
// nearest when it is not; anisotropic filtering only where the device offers it, and only once asked.
TEST_F(GLFixture, TextureFilteringAsTheDeviceStartsAndWhenAsked)
{
    OpenDevice(16, 4);
    ASSERT_FALSE(device->Hardware);
    // Two texels stretched over 16 pixels: bilinear filtering gives a ramp between them, nearest a step.
    CTexture* texture = MakeTexture(2, 1, {0x000000, 0xFFFFFF});
    device->SetTexture(0, texture);
    device->SetColorOp(0, ColorOp::SelectArg1);
    device->SetColorArg1(0, ColorArg::Texture);
    auto quarter = [&]
    {
        DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
        return Rgb(Frame(), 5, 2)[0]; // between the texel centres, a quarter of the way to white
    };
    const int asStarted = quarter();
    EXPECT_GT(asStarted, 40);
    EXPECT_LT(asStarted, 120);
    device->SetTextureFiltering(0, true);
    EXPECT_EQ(quarter(), asStarted);
    device->SetTextureFiltering(0, false);
    EXPECT_EQ(quarter(), 0);
    auto* glTexture = static_cast<CGLTexture*>(texture);
    auto sampler = [&] { return *device->SamplerStateOf(glTexture->GLTexture()); };
    EXPECT_EQ(sampler().anisotropy, 1.0f);

    // With the capability of a hardware device: still no anisotropy until smooth filtering is asked for.
    TearDown();
    OpenDevice(16, 4);
    if (device->MaxAnisotropy() <= 1.0f) GTEST_SKIP() << "the driver has no anisotropic filtering";
    device->AnisotropicSupport = true;
    texture = MakeTexture(2, 1, {0x000000, 0xFFFFFF});
    glTexture = static_cast<CGLTexture*>(texture);
    device->SetTexture(0, texture);
    device->SetColorOp(0, ColorOp::SelectArg1);
    device->SetColorArg1(0, ColorArg::Texture);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_EQ(sampler().anisotropy, 1.0f);
    EXPECT_EQ(sampler().filter, GL_LINEAR);
    device->SetTextureFiltering(0, true);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_EQ(sampler().anisotropy, device->MaxAnisotropy());
    device->SetTextureFiltering(0, false);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_EQ(sampler().anisotropy, 1.0f);
    EXPECT_EQ(sampler().filter, GL_NEAREST);
}

// Two users of one picture (two layers on one file, one of them unfiltered) share one GL texture: each
// draws with the filtering it asks for in every frame, whichever of them drew last.
TEST_F(GLFixture, SharedTextureDrawsWithEachUsersFiltering)
{
    OpenDevice(16, 4);
    CTexture* sharp = MakeTexture(2, 1, {0x000000, 0xFFFFFF}, nullptr, "checker.png");
    CTexture* smooth = NewTexture();
    smooth->Name = "checker.png";
    ASSERT_TRUE(smooth->Upload(nullptr, nullptr));
    ASSERT_EQ(static_cast<CGLTexture*>(smooth)->GLTexture(), static_cast<CGLTexture*>(sharp)->GLTexture());
    device->SetColorOp(0, ColorOp::SelectArg1);
    device->SetColorArg1(0, ColorArg::Texture);
    // A quarter of the way between the two texel centres: 0 when nearest, a grey when bilinear.
    auto quarter = [&](CTexture* texture, bool filtered)
    {
        device->SetTexture(0, texture);
        device->SetTextureFiltering(0, filtered);
        DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
        return Rgb(Frame(), 5, 2)[0];
    };
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_EQ(quarter(sharp, false), 0) << "frame " << frame;
        EXPECT_GT(quarter(smooth, true), 40) << "frame " << frame;
    }
}

namespace
{
struct Vec3
{
    float x, y, z;
};

// Where GL's cube sampling looks up a direction: the face (engine and GL order: +x, -x, +y, -y, +z,
// -z) and the texel coordinates s, t in 0..1, t = 0 being the first row of the face's image. A face is
// drawn with the engine's perspective, whose w is the distance along the face's axis plus 1: a point
// at that distance lands closer to the face's centre by distance / (distance + 1), which is where it
// is looked for here (`d` is the point itself, not only its direction).
struct CubeTexel
{
    int face;
    float s, t;
};

CubeTexel LookUp(Vec3 d)
{
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    float sc = 0, tc = 0, ma = 0;
    int face = 0;
    if (ax >= ay && ax >= az)
        face = d.x > 0 ? 0 : 1, sc = d.x > 0 ? -d.z : d.z, tc = -d.y, ma = ax;
    else if (ay >= az)
        face = d.y > 0 ? 2 : 3, sc = d.x, tc = d.y > 0 ? d.z : -d.z, ma = ay;
    else
        face = d.z > 0 ? 4 : 5, sc = d.z > 0 ? d.x : -d.x, tc = -d.y, ma = az;
    return {face, (sc / (ma + 1.0f) + 1.0f) / 2.0f, (tc / (ma + 1.0f) + 1.0f) / 2.0f};
}

// The pixels of one face of a cube texture, read straight from GL, rows in t order.
RgbImage ReadCubeFace(CGLDevice& device, CTexture* cube, int face, int size)
{
    std::vector<uint8_t> bgra(size_t(size) * size_t(size) * 4);
    device.MakeCurrent();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<CGLTexture*>(cube)->GLTexture());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    device.RestoreBindings();
    RgbImage image{size, size, std::vector<uint8_t>(size_t(size) * size_t(size) * 3)};
    for (size_t i = 0; i < size_t(size) * size_t(size); ++i)
        for (int c = 0; c < 3; ++c)
            image.pixels[i * 3 + size_t(c)] = bgra[i * 4 + size_t(2 - c)];
    return image;
}

Vertex At(Vec3 p, uint32_t color)
{
    return Vertex{p.x, p.y, p.z, 0, 0, 0, color, 0, 0, 0, 0};
}
} // namespace

// The six faces of a cube map rendered around the origin, each showing one wall of a box with a white
// marker off the wall's centre (off both of its axes, so that a flipped, mirrored or turned face moves
// it). Every marker must lie in its face where GL's cube sampling looks up the marker's direction in
// camera space (the space of the reflection vector of environment mapping), and the places where a
// flipped face would put it must show the wall. Once with the camera looking along +z, and once from
// the side, where camera space and world space differ (the faces then cut across the walls, so only
// the markers are checked).
TEST_F(GLFixture, CubeFacesAreOrientedLikeTheReflectionLookUp)
{
    const uint32_t walls[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
    // Outward axis of each wall, and the two in-plane axes its marker is offset along.
    const Vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const Vec3 along[6][2] = {{{0, 1, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}},
                              {{1, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}};
    const Vec3 cameras[2] = {{0, 0, -4}, {-3, 1, -2}};
    for (const Vec3& eye : cameras)
    {
        const bool aligned = eye.x == 0 && eye.y == 0;
        SCOPED_TRACE("camera at " + std::to_string(eye.x) + ", " + std::to_string(eye.y) + ", " +
                     std::to_string(eye.z));
        OpenDevice(16, 16);
        CTexture* cube = NewTexture();
        cube->CreateRenderTarget(64, "", 1);
        ASSERT_NE(static_cast<CGLTexture*>(cube)->GLTexture(), 0u);
        device->SetCameraPosition(eye.x, eye.y, eye.z, 0);
        device->SetCameraTarget(0, 0, 0, 0);
        device->SetCameraRoll(0);
        device->ApplyCamera();
        const Matrix view = device->GetViewMatrix();
        const Matrix identity = IdentityMatrix();
        device->SetWorldMatrix(identity.data());
        // A world direction in camera space (the view's rotation, row vectors).
        auto toCamera = [&](Vec3 d)
        {
            return Vec3{d.x * view[0] + d.y * view[4] + d.z * view[8],
                        d.x * view[1] + d.y * view[5] + d.z * view[9],
                        d.x * view[2] + d.y * view[6] + d.z * view[10]};
        };
        Vec3 markers[6];
        for (int wall = 0; wall < 6; ++wall)
        {
            const Vec3 a = axes[wall], p = along[wall][0], q = along[wall][1];
            markers[wall] = {2.9f * a.x + 1.5f * p.x + 0.6f * q.x, 2.9f * a.y + 1.5f * p.y + 0.6f * q.y,
                             2.9f * a.z + 1.5f * p.z + 0.6f * q.z};
        }
        const uint16_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
        for (int face = 0; face < 6; ++face)
        {
            cube->SetCubeFace(face);
            device->Clear(0);
            device->SetCubeFaceCamera(0, 0, 0, face);
            for (int wall = 0; wall < 6; ++wall)
            {
                const Vec3 a = axes[wall], p = along[wall][0], q = along[wall][1];
                auto corner = [&](float distance, Vec3 centre, float u, float v, uint32_t color)
                {
                    return At({centre.x * distance + u * p.x + v * q.x,
                               centre.y * distance + u * p.y + v * q.y,
                               centre.z * distance + u * p.z + v * q.z},
                              color);
                };
                const Vertex side[4] = {corner(3, a, -3, -3, walls[wall]), corner(3, a, 3, -3, walls[wall]),
                                        corner(3, a, 3, 3, walls[wall]), corner(3, a, -3, 3, walls[wall])};
                device->DrawIndexed(Prim::TriangleList, side, 4, quadIndices, 6);
                const Vertex marker[4] = {
                    corner(2.9f, a, 1.2f, 0.3f, 0xFFFFFFFF), corner(2.9f, a, 1.8f, 0.3f, 0xFFFFFFFF),
                    corner(2.9f, a, 1.8f, 0.9f, 0xFFFFFFFF), corner(2.9f, a, 1.2f, 0.9f, 0xFFFFFFFF)};
                device->DrawIndexed(Prim::TriangleList, marker, 4, quadIndices, 6);
            }
        }
        device->SetRenderTarget(nullptr, 0);
        int checked = 0;
        for (int wall = 0; wall < 6; ++wall)
        {
            const CubeTexel texel = LookUp(toCamera(markers[wall]));
            const RgbImage image = ReadCubeFace(*device, cube, texel.face, 64);
            const int x = int(texel.s * 64), y = int(texel.t * 64);
            SCOPED_TRACE("wall " + std::to_string(wall) + " in face " + std::to_string(texel.face));
            EXPECT_RGB_NEAR(image, x, y, 255, 255, 255, 0);
            if (!aligned) continue;
            // Where a face flipped across either axis, or turned, would put the marker: the wall's colour.
            const uint32_t w = walls[wall];
            const int r = int((w >> 16) & 0xFF), g = int((w >> 8) & 0xFF), b = int(w & 0xFF);
            for (const auto& [fx, fy] :
                 {std::pair{63 - x, y}, std::pair{x, 63 - y}, std::pair{63 - x, 63 - y}, std::pair{y, x},
                  std::pair{63 - y, x}, std::pair{y, 63 - x}})
                if (std::abs(fx - x) > 4 || std::abs(fy - y) > 4)
                {
                    EXPECT_RGB_NEAR(image, fx, fy, r, g, b, 0);
                    ++checked;
                }
        }
        // The marker positions were chosen off every symmetry of a face, so every flip was looked at.
        EXPECT_EQ(checked, aligned ? 6 * 6 : 0);
        TearDown();
    }
}

// A stage's combiner reaches GL only when it differs from what GL has: the layers set the whole combiner
// before every draw. What is drawn still follows every change, also back and forth.
TEST_F(GLFixture, CombinerIsSentOnlyWhenItChanges)
{
    OpenDevice(8, 8);
    CTexture* red = MakeTexture(1, 1, {0xFFFF0000});
    device->SetTexture(0, red);
    device->SetAlphaBlend(false);
    const struct
    {
        const char* what;
        int colorOp, colorArg1;
        int uploads;                 // the device starts with texture x current
        std::array<int, 3> expected; // the centre pixel of a green quad over the red texture
    } cases[] = {
        {"texture alone (operation and second source change)",
         ColorOp::SelectArg1,
         ColorArg::Texture,
         2,
         {255, 0, 0}},
        {"the same again", ColorOp::SelectArg1, ColorArg::Texture, 0, {255, 0, 0}},
        {"the diffuse colour", ColorOp::SelectArg1, ColorArg::Diffuse, 1, {0, 255, 0}},
        {"back to the texture", ColorOp::SelectArg1, ColorArg::Texture, 1, {255, 0, 0}},
        {"modulated", ColorOp::Modulate, ColorArg::Texture, 1, {0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        const int before = device->CombinerUploadCount();
        device->SetColorOp(0, c.colorOp);
        device->SetColorArg1(0, c.colorArg1);
        device->SetColorArg2(0, ColorArg::Diffuse);
        device->SetColorOp(0, c.colorOp); // repeated within the same settings: never sent twice
        EXPECT_EQ(device->CombinerUploadCount() - before, c.uploads) << c.what;
        device->Clear(0);
        device->BeginScene();
        DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFF00FF00);
        EXPECT_EQ(Rgb(Frame(), 4, 4), c.expected) << c.what;
    }
}
