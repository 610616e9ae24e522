// Textures loaded from files and drawn through the real OpenGL device (headless), read back from the
// back buffer.
#include "ImageFixtures.h"
#include "support/NeedsDisplay.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "render/DynamicTexture.h"
#include "render/Texture.h"
#include "render/gl/GLDevice.h"
#include "resources/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace fixtures;

namespace
{
// Each test gets a fresh temporary working folder, set as the only file search root, and a GL
// device opened by Open. Textures made through Load are listed so that TearDown can give them back
// to the device before the device itself is released.
class TextureOnGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Together with the process id, this gives every test, and every test process running at
        // once, its own folder. For example, the third test of process 4242 uses
        // zepho-texgl-4242-2.
        static int serial = 0;
        m_previous = std::filesystem::current_path();
        m_root = std::filesystem::temp_directory_path() /
                 ("zepho-texgl-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::create_directories(m_root);
        // The folder becomes the working directory before "." is added as a search folder, so the
        // files that Put writes by relative name are the ones Load finds.
        std::filesystem::current_path(m_root);
        CFileSystem::Reset();
        CFileSystem::AddSearchFolder(".");
    }

    void TearDown() override
    {
        // These textures were made by the device, so they are deleted through it before
        // device.reset().
        for (CTexture* t : m_textures)
            device->DeleteTexture(t);
        m_textures.clear();
        device.reset();
        CFileSystem::Reset();
        // The test leaves the folder before removing it.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_root);
    }

    // Returns false for ZEPHO_NEEDS to act on when no driver or device type is offered, or when
    // opening the 64 x 64 target fails. On success the target is cleared to black and a scene is
    // open, ready for DrawFullScreen.
    bool Open(int bits)
    {
        device = std::make_unique<CGLDevice>(true);
        if (device->GetDriverCount() < 1 || device->GetDriver(0)->types.empty()) return false;
        CRenderDriver* driver = device->GetDriver(0);
        device->SelectDriver(driver);
        device->SelectDevice(&driver->types[0]);
        if (!device->Open(nullptr, false, 64, 64, bits)) return false;
        device->SetClearColorBuffer(true);
        device->SetClearColor(0, 0, 0, 0);
        device->Clear(0);
        device->SetOrthographic(1, 1, 1, -1);
        device->BeginScene();
        return true;
    }

    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // the next Load reads it.
    static void Put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The texture is listed before Load so that TearDown frees it even when loading fails. Load's
    // result is not checked here; the tests look at the texture's fields instead.
    CTexture* Load(const std::string& name)
    {
        CTexture* t = device->CreateTexture();
        m_textures.push_back(t);
        t->Load(name);
        return t;
    }

    // Draws the texture over the whole target and returns the back buffer as 0x00RRGGBB per pixel.
    std::vector<uint32_t> DrawFullScreen(CTexture* texture)
    {
        // Each row is x, y, u, v. The top left corner (-0.5, 0.5) takes texel (0, 0), so the
        // texture's first row lands at the top of the frame, which the quadrant test depends on.
        const float c[4][4] = {
            {-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 1, 1}};
        Vertex quad[4];
        for (int i = 0; i < 4; ++i)
            quad[i] = Vertex{c[i][0], c[i][1], 0, 0, 0, -1, 0xFFFFFFFF, c[i][2], c[i][3], c[i][2], c[i][3]};
        // Unfiltered sampling keeps quadrant and border edges sharp, so single pixels can be
        // compared exactly.
        device->SetTextureFiltering(0, false);
        device->SetTexture(0, texture);
        device->Draw(Prim::TriangleStrip, quad, 4);
        // The scene is ended before the back buffer is locked and reopened after unlocking,
        // leaving the device as Open left it for a further draw.
        device->EndScene();
        std::vector<uint32_t> out(64 * 64);
        int pitch = 0;
        const auto* base = static_cast<const uint8_t*>(device->LockBackBuffer(&pitch));
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                // The 5-6-5 channels are widened by shifting, without filling the low bits. Full
                // white 0xFFFF becomes 31 << 3 = 0xF8, 63 << 2 = 0xFC and 31 << 3 = 0xF8, giving
                // 0xF8FCF8.
                if (device->DisplayBits == 16)
                {
                    uint16_t p;
                    std::memcpy(&p, base + y * pitch + x * 2, 2);
                    out[static_cast<size_t>(y * 64 + x)] = uint32_t((p >> 11) << 3) << 16 |
                                                           uint32_t(((p >> 5) & 0x3F) << 2) << 8 |
                                                           uint32_t((p & 0x1F) << 3);
                }
                else
                {
                    uint32_t p;
                    std::memcpy(&p, base + y * pitch + x * 4, 4);
                    // Only the top byte is dropped.
                    out[static_cast<size_t>(y * 64 + x)] = p & 0xFFFFFF;
                }
            }
        device->UnlockBackBuffer();
        device->BeginScene();
        return out;
    }

    std::unique_ptr<CGLDevice> device;
    std::vector<CTexture*> m_textures;
    std::filesystem::path m_previous;
    std::filesystem::path m_root;
};

// The quadrant borders at x 150 and y 100 of the file fall on the middle of the 64 x 64 frame. The
// probes, given as (x, y) at 8 and 56, sit well inside each quadrant, so resampling near the
// borders cannot reach them.
TEST_F(TextureOnGL, PngQuadrantsAppearInPlace)
{
    ZEPHO_NEEDS(Open(32), "no headless GL device");
    // 300 x 200 (fitted to 256 x 256 on load): red, green / blue, white quadrants, top row first.
    std::vector<uint32_t> pixels(300 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            pixels[static_cast<size_t>(y * 300 + x)] =
                y < 100 ? (x < 150 ? 0xFF0000 : 0x00FF00) : (x < 150 ? 0x0000FF : 0xFFFFFF);
    Put("quads.png", WriteRgbPng(300, 200, pixels));
    CTexture* t = Load("quads.png");
    EXPECT_EQ(t->Width, 256);
    EXPECT_EQ(t->Height, 256);
    const auto frame = DrawFullScreen(t);
    const std::array<std::pair<int, int>, 4> probes = {{{8, 8}, {56, 8}, {8, 56}, {56, 56}}};
    const std::array<uint32_t, 4> expected = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (size_t i = 0; i < probes.size(); ++i)
        EXPECT_EQ(frame[static_cast<size_t>(probes[i].second * 64 + probes[i].first)], expected[i]) << i;
}

// With a 16-bit display the texture takes 16 bits, and every pixel must read back as full 5-6-5
// white. ASSERT stops at the first wrong pixel instead of reporting up to 4096.
TEST_F(TextureOnGL, NoDitherWhiteJpegOn16Bits)
{
    ZEPHO_NEEDS(Open(16), "no headless GL device");
    Put("white.NoDither.jpg", SolidJpeg(16, 16, 0xFFFFFF));
    CTexture* t = Load("white.NoDither.jpg");
    EXPECT_EQ(t->Bits, 16);
    const auto frame = DrawFullScreen(t);
    for (uint32_t p : frame)
        ASSERT_EQ(p, 0xF8FCF8u); // 5-6-5 white read back by shifting
}

TEST_F(TextureOnGL, FireDrawsBlackBordersThroughTheDevice)
{
    ZEPHO_NEEDS(Open(32), "no headless GL device");
    Put("flame.png", SolidPng(64, 64, 0xFFFFFF));
    CTexture* t = Load("flame.png");
    // CreateDynamic registers the texture under the given name, and FindDynamicTexture must return
    // it.
    t->CreateDynamic("Flame", "Fire");
    ASSERT_EQ(device->FindDynamicTexture("Flame"), t);
    // The frame clock is global. A fixed step of 1 drives 40 effect updates, and afterwards the
    // clock is put back to frame 0 and free running so later tests see the usual clock.
    FrameClock::SetFixedStep(true, 1.0f);
    for (uint32_t frame = 1; frame <= 40; ++frame)
    {
        FrameClock::SetFrameNumber(frame);
        t->UpdateEffect();
    }
    FrameClock::SetFrameNumber(0);
    FrameClock::SetFixedStep(false, 25.0f);
    const auto frame = DrawFullScreen(t);
    // The 64 x 64 texture covers the 64 x 64 target one to one: rows 0 and 1 and both side columns are
    // palette entry 0 (black); the white file pixels are gone, the heat shows somewhere below.
    bool hot = false;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const uint32_t p = frame[static_cast<size_t>(y * 64 + x)];
            if (y < 2 || x == 0 || x == 63)
            {
                EXPECT_EQ(p, 0u) << x << "," << y;
            }
            // No pixel keeps the white of the file, because the effect overwrote every texel.
            EXPECT_NE(p, 0xFFFFFFu);
            hot |= p != 0;
        }
    EXPECT_TRUE(hot);
}

// With texture compression on, a material's procedural texture keeps plain pixels: it locks and the fire
// shows, while a plain texture of the same material is compressed.
TEST_F(TextureOnGL, ProceduralTexturesAreNeverCompressed)
{
    ZEPHO_NEEDS(Open(32), "no headless GL device");
    // Without S3TC the device cannot compress, so there is nothing to check.
    if (!device->HasS3TC()) GTEST_SKIP() << "no S3TC on this device";
    device->TextureCompression = true;
    Put("flame.png", SolidPng(64, 64, 0xFFFFFF));
    Put("wall.png", SolidPng(64, 64, 0x808080));
    std::vector<std::string> log;
    // The sink receives the address of log as its first argument. It is removed before log is
    // read, so nothing is appended while the loop walks the vector.
    SetLogSink([](void* self, const std::string& text)
               { static_cast<std::vector<std::string>*>(self)->push_back(text); },
               &log);
    // The ".fx=Fire" suffix gives the first map the Fire effect under the name Flame; the second
    // is a plain diffuse map.
    const TextureMapPair maps[] = {{"Flame.fx=Fire", "flame.png"}, {"Diffuse", "wall.png"}};
    const std::vector<CTexture*> textures = LoadMaterialTextures(device.get(), maps);
    m_textures.insert(m_textures.end(), textures.begin(), textures.end());
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_TRUE(device->TextureCompression) << "the device setting is restored";
    FrameClock::SetFixedStep(true, 1.0f);
    for (uint32_t frame = 1; frame <= 40; ++frame)
    {
        FrameClock::SetFrameNumber(frame);
        textures[0]->UpdateEffect();
    }
    FrameClock::SetFrameNumber(0);
    FrameClock::SetFixedStep(false, 25.0f);
    SetLogSink(nullptr, nullptr);
    for (const std::string& line : log)
        EXPECT_EQ(line.find("cannot be locked"), std::string::npos) << line;
    const auto frame = DrawFullScreen(textures[0]);
    // The top left pixel lies in the fire's black border rows, and some other pixel must be
    // neither black nor the file's white.
    EXPECT_EQ(frame[0], 0u);
    EXPECT_TRUE(std::any_of(frame.begin(), frame.end(), [](uint32_t p) { return p != 0 && p != 0xFFFFFFu; }));
    int pitch = 0;
    EXPECT_EQ(textures[1]->Lock(&pitch), nullptr) << "the plain texture is compressed";
}
} // namespace
