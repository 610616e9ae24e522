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
