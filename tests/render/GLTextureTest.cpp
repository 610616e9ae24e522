// Device side of textures: the alpha merge table, the 16-bit dither, upload formats, the shared texture
// cache, compression, render targets and locks.
#include "render/GLFixture.h"

#include "core/Exceptions.h"
#include "core/Log.h"
#include "render/TexturePixels.h"
#include "render/gl/GLTexture.h"

namespace
{
// The tests here only pass in textures made by the fixture's GL device, so the cast lets them
// reach GL-only accessors such as Format and GLTexture.
CGLTexture* Gl(CTexture* texture)
{
    return static_cast<CGLTexture*>(texture);
}
} // namespace

TEST(TexturePixels, AlphaMergeTable)
{
    // The channel values 22, 45 and 13 (and 29 for five-bit green) are chosen so that every field
    // stays distinct after widening. Each expected value below shifts a field left to eight bits
    // and fills with zeros. For example, 5-6-5 red 22 becomes 22 << 3 = 176 at bits 16..23.
    const uint16_t p565 = uint16_t(22 << 11 | 45 << 5 | 13);
    const uint16_t p555 = uint16_t(22 << 10 | 29 << 5 | 13);
    // MergeAlpha reads one alpha entry per pixel, and the high bytes of the entry are set so that
    // a result carrying them would fail every 8-bit alpha case.
    const uint32_t alpha = 0xFF0000AB; // only the low byte counts
    struct Case
    {
        int displayBits;
        uint32_t redMask;
        uint32_t pixel;
        bool a8;
        uint32_t expected;
    } cases[] = {
        {32, 0xFF0000, 0x00123456, true, 0xAB123456},
        {32, 0xFF0000, 0x00123456, false, 0xA135},
        {16, 0xF800, 0xFFFF, true, 0xABF8FCF8},
        {16, 0x7C00, 0x7FFF, true, 0xABF8F8F8},
        {16, 0xF800, p565, true, 0xAB000000u | (22u << 19) | (45u << 10) | (13u << 3)},
        {16, 0x7C00, p555, true, 0xAB000000u | (22u << 19) | (29u << 11) | (13u << 3)},
        {16, 0xF800, 0xFFFF, false, 0xAFFF},
        {16, 0xF800, p565, false, 0xA000u | (11u << 8) | (11u << 4) | 6u},
        {16, 0x7C00, p555, false, 0xA000u | (11u << 8) | (14u << 4) | 6u},
    };
    // For 4-4-4-4 output, each widened 8-bit channel keeps its top four bits under an alpha nibble
    // of A. So 0x00123456 gives 1, 3 and 5. For p565, red 176 >> 4 = 11, green 45 << 2 = 180 >> 4
    // = 11 and blue 104 >> 4 = 6.
    for (const Case& c : cases)
    {
        uint32_t out32 = 0;
        uint16_t out16 = 0;
        const uint16_t pixel16 = uint16_t(c.pixel);
        // A 16-bit display pixel is read as one uint16_t, so those cases pass a narrowed copy and
        // not the uint32_t field.
        const void* pixel = c.displayBits == 16 ? static_cast<const void*>(&pixel16) : &c.pixel;
        TexturePixels::MergeAlpha(pixel, &alpha, 1, c.displayBits, c.redMask, c.a8,
                                  c.a8 ? static_cast<void*>(&out32) : &out16);
        EXPECT_EQ(c.a8 ? out32 : out16, c.expected)
            << std::hex << c.pixel << " " << c.displayBits << " " << c.a8;
    }
}

TEST(TexturePixels, CompressedBlocks)
{
    const std::vector<uint32_t> argb(16 * 8, 0xFF00FF00);
    // A 16x8 image is 4 x 2 = 8 blocks of 4x4 texels. Each block takes 8 bytes with the flag
    // cleared and 16 bytes with it set.
    EXPECT_EQ(TexturePixels::CompressDXT(argb.data(), 16, 8, false).size(), 8u * 8u);
    EXPECT_EQ(TexturePixels::CompressDXT(argb.data(), 16, 8, true).size(), 8u * 16u);
    EXPECT_EQ(TexturePixels::CompressDXT(argb.data(), 2, 2, false).size(), 8u); // padded to one block
}

TEST_F(GLFixture, UploadFormatsAndSampledColours)
{
    struct Case
    {
        int bits;
        bool alpha;
        bool allowA8;
        TexFormat format;
        int textureBits;
    } cases[] = {{32, false, true, TexFormat::X8R8G8B8, 32},
                 {32, true, true, TexFormat::A8R8G8B8, 32},
                 {32, true, false, TexFormat::A4R4G4B4, 16},
                 {16, false, true, TexFormat::R5G6B5, 16},
                 {16, true, true, TexFormat::A8R8G8B8, 32}};
    // Alpha on a 32-bit display gives A8R8G8B8 only while AllowA8R8G8B8 is set, and falls back to
    // the 16-bit A4R4G4B4 otherwise. A 16-bit display still gets a 32-bit texture when alpha is
    // present and allowed.
    for (const Case& c : cases)
    {
        OpenDevice(8, 8, c.bits);
        device->AllowA8R8G8B8 = c.allowA8;
        // 0xF800 is full red in 5-6-5. It widens to 31 << 3 = 248, which is the red expected on
        // 16-bit displays.
        const uint32_t pixel = c.bits == 16 ? 0xF800u : 0xFF0000u; // red
        const std::vector<uint32_t> pixels32(16, pixel);
        std::vector<uint32_t> pixels(pixels32);
        if (c.bits == 16)
        {
            // Pixel16 blocks: pack two per uint32 slot.
            auto* p16 = reinterpret_cast<uint16_t*>(pixels.data());
            for (int i = 0; i < 16; ++i)
                p16[i] = uint16_t(pixel);
        }
        const std::vector<uint32_t> alpha(16, 0xFF);
        // Every alpha entry is 0xFF, so blending leaves the sampled red unchanged. Passing nullptr
        // uploads with no alpha map.
        CTexture* texture = MakeTexture(4, 4, pixels, c.alpha ? &alpha : nullptr, "red.png");
        EXPECT_EQ(Gl(texture)->Format(), c.format);
        EXPECT_EQ(texture->Bits, c.textureBits);
        device->SetTexture(0, texture);
        // A quad from -0.5 to 0.5 covers the centre of the 8x8 frame, so pixel (4, 4) shows the
        // texture. The last argument of EXPECT_RGB_NEAR is the allowed difference per channel.
        DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
        const int red = c.bits == 16 ? 248 : 255;
        EXPECT_RGB_NEAR(Frame(), 4, 4, red, 0, 0, 0) << "display bits " << c.bits;
        // Each case opens a device with its own display depth, so this device is torn down inside
        // the loop before the next OpenDevice.
        TearDown();
    }
}

TEST_F(GLFixture, SharedTextureCacheByNameAndAlphaName)
{
    OpenDevice(8, 8);
    const std::vector<uint32_t> pixels(16, 0x00FF00);
    const std::vector<uint32_t> alpha(16, 0x80);
    CTexture* a = MakeTexture(4, 4, pixels, &alpha, "leaf.png");
    a->AlphaName = "leafalpha.png";
    DeleteTexture(a); // registered under "leaf.png" alone: the alpha name was set after the upload
    EXPECT_FALSE(NewTexture()->IsCached("leaf.png"));

    CTexture* first = NewTexture();
    first->Name = "leaf.png";
    first->AlphaName = "leafalpha.png";
    first->Width = first->Height = 4;
    first->Upload(pixels.data(), alpha.data());
    CTexture* second = NewTexture();
    second->Name = "leaf.png";
    second->AlphaName = "leafalpha.png";
    // The cache key is Name followed by AlphaName, as the literal "leaf.pngleafalpha.png" further
    // down shows.
    EXPECT_TRUE(second->IsCached(second->CacheKey()));
    // With no pixels, Upload succeeds only by taking the cached GL texture. It also takes that
    // texture's width and bit depth, which were never set on second.
    EXPECT_TRUE(second->Upload(nullptr, nullptr));
    EXPECT_EQ(Gl(second)->GLTexture(), Gl(first)->GLTexture());
    EXPECT_EQ(second->Width, 4);
    EXPECT_EQ(second->Bits, 32);
    // The same image with another alpha map is another texture.
    CTexture* other = NewTexture();
    other->Name = "leaf.png";
    other->AlphaName = "other.png";
    EXPECT_FALSE(other->IsCached(other->CacheKey()));
    other->Width = other->Height = 4;
    other->Upload(pixels.data(), alpha.data());
    EXPECT_NE(Gl(other)->GLTexture(), Gl(first)->GLTexture());
    // The shared texture lives while any holder does.
    DeleteTexture(first);
    // The entry is shared by first and second, so deleting first leaves it registered.
    EXPECT_TRUE(other->IsCached("leaf.pngleafalpha.png"));
    device->SetTexture(0, second);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_RGB_NEAR(Frame(), 4, 4, 0, 255, 0, 0);
    DeleteTexture(second);
    // Deleting the last holder removes the entry. other is registered under its own key, so it
    // does not keep this one alive.
    EXPECT_FALSE(other->IsCached("leaf.pngleafalpha.png"));
    // Nothing cached and no pixels: nothing to take.
    CTexture* missing = NewTexture();
    missing->Name = "missing.png";
    EXPECT_FALSE(missing->Upload(nullptr, nullptr));
}

TEST_F(GLFixture, UnnamedTexturesArePrivate)
{
    OpenDevice(8, 8);
    const std::vector<uint32_t> pixels(16, 0x0000FF);
    CTexture* a = MakeTexture(4, 4, pixels);
    CTexture* b = MakeTexture(4, 4, pixels);
    EXPECT_NE(Gl(a)->GLTexture(), Gl(b)->GLTexture());
    // An empty name is never a cache key, so every unnamed upload makes its own GL texture.
    EXPECT_FALSE(a->IsCached(""));
}

TEST_F(GLFixture, CompressedUploadWhenAskedAndOffered)
{
    OpenDevice(8, 8);
    device->TextureCompression = true;
    std::vector<uint32_t> pixels(64, 0x2080E0);
    const std::vector<uint32_t> alpha(64, 0xFF);
    CTexture* plain = MakeTexture(8, 8, pixels, nullptr, "plain.png");
    CTexture* withAlpha = MakeTexture(8, 8, pixels, &alpha, "alpha.png");
    // The outcome depends on whether the driver offers S3TC: DXT1 for an image without alpha and
    // DXT5 with alpha, or the uncompressed formats otherwise.
    if (device->HasS3TC())
    {
        EXPECT_EQ(Gl(plain)->Format(), TexFormat::DXT1);
        EXPECT_EQ(Gl(withAlpha)->Format(), TexFormat::DXT5);
    }
    else
    {
        EXPECT_EQ(Gl(plain)->Format(), TexFormat::X8R8G8B8);
        EXPECT_EQ(Gl(withAlpha)->Format(), TexFormat::A8R8G8B8);
    }
    int pitch = 0;
    if (device->HasS3TC())
    {
        EXPECT_EQ(plain->Lock(&pitch), nullptr); // compressed texels are not handed out
    }
    device->SetTexture(0, plain);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    // The tolerance of 8 allows for the colour loss of block compression on 0x2080E0.
    EXPECT_RGB_NEAR(Frame(), 4, 4, 0x20, 0x80, 0xE0, 8);
}

TEST_F(GLFixture, NamedRenderTargetsShareUnnamedOnesDoNot)
{
    OpenDevice(16, 16);
    CTexture* first = NewTexture();
    // The flags argument 0 asks for a flat render target, and the name makes it shareable like an
    // uploaded texture.
    ASSERT_TRUE(first->CreateRenderTarget(64, "Glow.s6.MEMORY", 0));
    CTexture* second = NewTexture();
    ASSERT_TRUE(second->CreateRenderTarget(64, "Glow.s6.MEMORY", 0));
    EXPECT_EQ(Gl(first)->GLTexture(), Gl(second)->GLTexture());
    EXPECT_TRUE(second->IsCached("Glow.s6.MEMORY"));
    // Drawing into the second shows in the first.
    device->SetRenderTarget(second, 0);
    // The clear colour stays green for the rest of the test, including the back-buffer clear at
    // the end.
    device->SetClearColor(0, 1, 0, 0);
    device->Clear(0);
    device->SetRenderTarget(nullptr, 0);
    int pitch = 0;
    const auto* texels = static_cast<const uint32_t*>(first->Lock(&pitch));
    ASSERT_NE(texels, nullptr);
    // The pitch is 64 texels times 4 bytes per 32-bit texel.
    EXPECT_EQ(pitch, 64 * 4);
    EXPECT_EQ(texels[0] & 0xFFFFFF, 0x00FF00u);
    first->Unlock();

    CTexture* a = NewTexture();
    CTexture* b = NewTexture();
    a->CreateRenderTarget(64, "", 0);
    b->CreateRenderTarget(64, "", 0);
    EXPECT_NE(Gl(a)->GLTexture(), Gl(b)->GLTexture());
    // Other flags make nothing.
    CTexture* odd = NewTexture();
    // Flags 2 is neither flat (0) nor cube (1), so no GL texture is made and the id stays 0.
    EXPECT_FALSE(odd->CreateRenderTarget(64, "", 2));
    EXPECT_EQ(Gl(odd)->GLTexture(), 0u);
    // A render target being drawn into may be deleted: drawing goes back to the back buffer.
    device->SetRenderTarget(a, 0);
    DeleteTexture(a);
    // Deleting the bound target returns drawing to the back buffer, so this clear shows green at
    // the centre (8, 8) of the 16x16 frame.
    device->Clear(0);
    EXPECT_RGB_NEAR(Frame(), 8, 8, 0, 255, 0, 0);
}

TEST_F(GLFixture, CubeFaceErrors)
{
    OpenDevice(8, 8);
    CTexture* flat = NewTexture();
    flat->CreateRenderTarget(64, "", 0);
    try
    {
        flat->SetCubeFace(0);
        ADD_FAILURE() << "SetCubeFace on a flat texture";
    }
    catch (const CUserException& e)
    {
        EXPECT_STREQ(e.what(), "Cannot set CubeMap level on standard texture.");
    }
    CTexture* cube = NewTexture();
    // Flags 1 makes a cube texture even though the call returns false.
    EXPECT_FALSE(cube->CreateRenderTarget(64, "", 1));
    EXPECT_TRUE(Gl(cube)->IsCube());
    EXPECT_THROW(cube->SetCubeFace(6), CUserException);
    // The shared cube depth buffer is looked up by size, so asking twice for 64 gives the same
    // one.
    EXPECT_EQ(device->SharedCubeDepth(64), device->SharedCubeDepth(64));
}

TEST_F(GLFixture, LockAndUnlockLevelZero)
{
    OpenDevice(8, 8);
    const std::vector<uint32_t> pixels(16, 0x000000FF);
    CTexture* texture = MakeTexture(4, 4, pixels, nullptr, "fire.png");
    int pitch = 0;
    auto* texels = static_cast<uint32_t*>(texture->Lock(&pitch));
    ASSERT_NE(texels, nullptr);
    // The pitch is 4 texels times 4 bytes. Texel 5 is row 1, column 1.
    EXPECT_EQ(pitch, 16);
    EXPECT_EQ(texels[5] & 0xFFFFFF, 0x0000FFu);
    for (int i = 0; i < 16; ++i)
        texels[i] = 0x00FFFF00;
    texture->Unlock();
    device->SetTexture(0, texture);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_RGB_NEAR(Frame(), 4, 4, 255, 255, 0, 0);
}

TEST_F(GLFixture, OversizedUploadIsFatal)
{
    OpenDevice(8, 8);
    CTexture* texture = NewTexture();
    texture->Width = device->MaxTextureSize * 2;
    texture->Height = 4;
    const std::vector<uint32_t> pixels(4, 0);
    EXPECT_THROW(texture->Upload(pixels.data(), nullptr), CUserException);
    // Besides throwing, Upload leaves its message as the last error text.
    EXPECT_EQ(GetLastErrorText(), "Unable to create texture.");
}

TEST(GLDeviceObjects, NothingIsCreatedOnADeviceThatIsNotOpen)
{
    // The device is constructed but never opened. Every object creation throws CUserException,
    // while Clear does nothing and Present still returns true.
    CGLDevice device(true);
    CTexture* texture = device.CreateTexture();
    texture->Width = texture->Height = 4;
    const std::vector<uint32_t> pixels(16, 0);
    EXPECT_THROW(texture->Upload(pixels.data(), nullptr), CUserException);
    EXPECT_THROW(texture->CreateRenderTarget(64, "x.s6.MEMORY", 0), CUserException);
    device.DeleteTexture(texture);
    CVertexBuffer* buffer = device.CreateVertexBuffer();
    EXPECT_THROW(buffer->Create(true, 4, 6), CUserException);
    device.DeleteVertexBuffer(buffer);
    device.Clear(0); // no context: nothing happens
    EXPECT_TRUE(device.Present(0));
    int pitch = 0;
    EXPECT_THROW(device.LockBackBuffer(&pitch), CUserException);
}
