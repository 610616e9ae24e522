#pragma once
// Fixture of the OpenGL device tests: a headless device with a black, cleared back buffer in the
// orthographic screen space, and textures made from pixels held by the test.
#include "render/GLTestSupport.h"
#include "render/Texture.h"

#include <gtest/gtest.h>

class GLFixture : public ::testing::Test
{
protected:
    void OpenDevice(int width, int height, int bits = 32)
    {
        device = OpenHeadlessDevice(width, height, bits);
        ASSERT_TRUE(device) << "no headless GL device";
        device->SetClearColorBuffer(true);
        device->SetClearColor(0, 0, 0, 0);
        device->Clear(0);
        device->SetOrthographic(1, 1, 1, -1);
        device->BeginScene();
    }

    // A texture of width x height display-layout pixels (Pixel32 on 32-bit modes), optional alpha map.
    CTexture* MakeTexture(int width, int height, const std::vector<uint32_t>& pixels,
                          const std::vector<uint32_t>* alpha = nullptr, const std::string& name = "")
    {
        CTexture* texture = device->CreateTexture();
        textures.push_back(texture);
        texture->Name = name;
        texture->Width = width;
        texture->Height = height;
        texture->Upload(pixels.data(), alpha ? alpha->data() : nullptr);
        return texture;
    }

    CTexture* NewTexture()
    {
        textures.push_back(device->CreateTexture());
        return textures.back();
    }

    void DeleteTexture(CTexture* texture)
    {
        textures.erase(std::remove(textures.begin(), textures.end(), texture), textures.end());
        device->DeleteTexture(texture);
    }

    // A quad from (x0, y0) top-left to (x1, y1) bottom-right of the screen space, as a triangle strip.
    void DrawQuad(float x0, float y0, float x1, float y1, uint32_t color, float z = 0.0f)
    {
        Vertex quad[4];
        MakeQuad(quad, x0, y0, x1, y1, color, z);
        device->Draw(Prim::TriangleStrip, quad, 4);
    }

    RgbImage Frame()
    {
        device->EndScene();
        return ReadBackBuffer(*device);
    }

    void TearDown() override
    {
        if (!device) return;
        for (CTexture* texture : textures)
            device->DeleteTexture(texture);
        textures.clear();
        device.reset();
    }

    std::unique_ptr<CGLDevice> device;
    std::vector<CTexture*> textures;
};

// Channel values of a pixel, for compact comparisons.
inline std::array<int, 3> Rgb(const RgbImage& image, int x, int y)
{
    const uint8_t* p = image.At(x, y);
    return {p[0], p[1], p[2]};
}

// Whether a pixel has the given channel values within a tolerance.
inline ::testing::AssertionResult RgbNear(const RgbImage& image, int x, int y, int r, int g, int b,
                                          int tolerance)
{
    const auto p = Rgb(image, x, y);
    if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is (" << p[0] << ", " << p[1] << ", " << p[2]
           << "), expected (" << r << ", " << g << ", " << b << ") +-" << tolerance;
}

#define EXPECT_RGB_NEAR(image, x, y, r, g, b, tol) EXPECT_TRUE(RgbNear(image, x, y, r, g, b, tol))
