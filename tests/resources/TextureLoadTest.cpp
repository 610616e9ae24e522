// CTexture loading through real files in a temporary working folder and a fake device.
#include "ImageFixtures.h"
#include "TextureFakeDevice.h"

#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "render/DynamicTexture.h"
#include "resources/FileSystem.h"
#include "resources/Image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace fixtures;

namespace
{
// Each test runs in its own temporary working folder with a fake device, a fixed-step frame clock
// at frame 0 and a fresh LogCatcher. Log counts and device counters therefore see only that test's
// work.
class TextureFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Together with the process id, this keeps folder names apart between tests and between
        // test processes run at once.
        static int serial = 0;
        m_previous = std::filesystem::current_path();
        m_root = std::filesystem::temp_directory_path() /
                 ("zepho-tex-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        // A folder left by an earlier process with the same id is cleared first.
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        std::filesystem::current_path(m_root);
        CFileSystem::Reset();
        CFileSystem::AddSearchFolder(".");
        // Frame 0 of the fixed-step clock: every load takes 0.00 seconds.
        FrameClock::SetFixedStep(true, 25.0f);
        FrameClock::SetFrameNumber(0);
        m_log = std::make_unique<LogCatcher>();
    }

    void TearDown() override
    {
        m_log.reset();
        // The clock is process-wide state, so it is returned to free running for whatever runs
        // next.
        FrameClock::SetFixedStep(false, 25.0f);
        CFileSystem::Reset();
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_root);
    }

    static void Put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    using TexturePtr = std::unique_ptr<CFakeTexture, std::function<void(CFakeTexture*)>>;
    // The deleter goes through device.DeleteTexture rather than delete, so LiveTextures drops and
    // the fake texture's destructor gives its shared entry back. The cast holds because
    // CFakeDevice::CreateTexture only makes CFakeTexture.
    TexturePtr Make()
    {
        return TexturePtr(static_cast<CFakeTexture*>(device.CreateTexture()),
                          [this](CFakeTexture* t) { device.DeleteTexture(t); });
    }
    // The alpha map is set before Load because, as the equal-pair test shows, it is part of the
    // shared cache key. A failed load is recorded, but the texture is still returned for the
    // caller to inspect or delete.
    TexturePtr Load(const std::string& name, const std::string& alpha = "", int threshold = 255)
    {
        TexturePtr t = Make();
        if (!alpha.empty()) t->SetAlphaMap(alpha, threshold);
        EXPECT_TRUE(t->Load(name));
        return t;
    }
    const std::vector<std::string>& Lines() const { return m_log->Lines(); }

    CFakeDevice device;
    std::filesystem::path m_previous;
    std::filesystem::path m_root;
    std::unique_ptr<LogCatcher> m_log;
};

// Each case sets both device limits, so no setting leaks into the next row. Shown outcomes: 300 x
// 200 and 384 x 384 become 256 x 256. 1024 x 512 under a 512 limit becomes 512 x 512. 256 x 128 on
// a square-only device becomes 256 x 256. 64 x 32 is kept. 3000 x 16 under a 1024 limit becomes
// 1024 x 1024.
TEST_F(TextureFolder, FitsToPowersOfTwoWithTheWarning)
{
    struct Case
    {
        int w, h;
        int max;
        bool square;
        int ew, eh;
    };
    const Case cases[] = {{300, 200, 2048, false, 256, 256}, {384, 384, 2048, false, 256, 256},
                          {1024, 512, 512, false, 512, 512}, {256, 128, 2048, true, 256, 256},
                          {64, 32, 2048, false, 64, 32},     {3000, 16, 1024, false, 1024, 1024}};
    for (const Case& c : cases)
    {
        device.MaxTextureSize = c.max;
        device.SquareTexturesOnly = c.square;
        const std::string name = "pic" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png";
        Put(name, SolidPng(c.w, c.h, 0x00FF00));
        auto t = Load(name);
        EXPECT_EQ(t->Width, c.ew) << name;
        EXPECT_EQ(t->Height, c.eh) << name;
        // At the default 32 display bits the fake copies Width * Height * 4 bytes, for example 256
        // * 256 * 4 = 262144 for the first case.
        EXPECT_EQ(t->UploadedPixels.size(), static_cast<size_t>(c.ew) * c.eh * 4) << name;
    }
    // The warning is checked only for the 300 x 200 case, and it must appear exactly once.
    EXPECT_EQ(m_log->Count("PERFORMANCE Warning in file [pic300x200.png] : Size SHOULD be a power of 2 (is "
                           "300x200). Resizing to (256x256)"),
              1);
    // The "0.00 seconds" holds because SetUp pins the fixed-step clock to frame 0.
    EXPECT_EQ(m_log->Count("Loaded [ pic300x200.png ]. (256x256x32)(0.00 seconds)"), 1);
    EXPECT_EQ(m_log->Count("Loaded [ pic1024x512.png ]. (512x512x32)(0.00 seconds)"), 1);
}

TEST_F(TextureFolder, LowQualityLimitsTo512)
{
    device.LowQuality = true;
    Put("big.png", SolidPng(1024, 1024, 0));
    auto t = Load("big.png");
    EXPECT_EQ(t->Width, 512);
    EXPECT_EQ(t->Height, 512);
}

// At 32 bits a 4 x 4 image uploads 16 * 4 = 64 bytes, and its first pixel reads back as 0xFF0000
// in host byte order.
TEST_F(TextureFolder, PixelsInTheDisplayLayout)
{
    Put("red.png", SolidPng(4, 4, 0xFF0000));
    Put("white.NoDither.jpg", SolidJpeg(8, 8, 0xFFFFFF));
    auto red = Load("red.png");
    ASSERT_EQ(red->UploadedPixels.size(), 64u);
    uint32_t p = 0;
    std::memcpy(&p, red->UploadedPixels.data(), 4);
    EXPECT_EQ(p, 0xFF0000u);
    EXPECT_EQ(red->Bits, 32);

    // The display settings change before the second Load, because the fake's Upload takes Bits
    // from the device. With 5-5-5 masks, white is 0x7FFF, and 8 * 8 pixels take 128 bytes, read
    // two bytes at a time, low byte first.
    device.DisplayBits = 16;
    device.RedMask = 0x7C00;
    device.GreenMask = 0x3E0;
    device.BlueMask = 0x1F;
    auto white = Load("white.NoDither.jpg");
    ASSERT_EQ(white->UploadedPixels.size(), 128u);
    for (size_t i = 0; i < 128; i += 2)
        EXPECT_EQ(uint16_t(white->UploadedPixels[i] | white->UploadedPixels[i + 1] << 8), 0x7FFF);
    EXPECT_EQ(m_log->Count("Loaded [ white.NoDither.jpg ]. (8x8x16)(0.00 seconds)"), 1);
}

TEST_F(TextureFolder, EqualPairsShareOneDeviceTexture)
{
    Put("pic.png", SolidPng(16, 16, 0x123456));
    Put("a1.png", SolidPng(16, 16, 0x000080));
    Put("a2.png", SolidPng(16, 16, 0x0000FF));
    {
        auto first = Load("pic.png", "a1.png");
        auto other = Load("pic.png", "a2.png");
        // The same picture with different alpha maps gives two keys, hence two device textures
        // with different handles.
        EXPECT_EQ(device.DeviceTextures, 2);
        EXPECT_NE(first->Handle, other->Handle);

        // For the same pair again, the fake finds the key, takes the first entry's handle and
        // size, bumps its count and uploads nothing, so DeviceTextures stays 2.
        auto again = Load("pic.png", "a1.png");
        EXPECT_EQ(device.DeviceTextures, 2);
        EXPECT_TRUE(again->Shared);
        EXPECT_EQ(again->Handle, first->Handle);
        EXPECT_EQ(again->Width, 16);
        EXPECT_EQ(m_log->Count("Cached [ pic.png ] map."), 1);
        EXPECT_EQ(m_log->Count("Cached [ a1.png ] map."), 1);
        // The two Cached lines for the shared pair must be the latest log lines, with the picture
        // before the alpha map.
        ASSERT_GE(Lines().size(), 2u);
        EXPECT_EQ(Lines()[Lines().size() - 2], "Cached [ pic.png ] map.");
        EXPECT_EQ(Lines().back(), "Cached [ a1.png ] map.");

        // Without an alpha map the key is the name alone: a third device texture, then shared.
        auto plain = Load("pic.png");
        auto plainAgain = Load("pic.png");
        EXPECT_EQ(device.DeviceTextures, 3);
        EXPECT_TRUE(plainAgain->Shared);
        // The first Cached [ pic.png ] line came from again, the second from plainAgain.
        EXPECT_EQ(m_log->Count("Cached [ pic.png ] map."), 2);
    }
    // Every device texture went back once its last user was deleted.
    EXPECT_EQ(device.ReleasedDeviceTextures, 3);
    // All five textures made in the block were deleted through the device.
    EXPECT_EQ(device.LiveTextures, 0);
}

// The map's first row holds 16 pixels of 0x40, then 16 of 0xC0. Stretched by 2 in x, target column
// 31 reads source column 15 (0x40), and column 32 reads source column 16 (0xC0).
TEST_F(TextureFolder, AlphaMapsGreyAndTwoLevel)
{
    // A 32 x 16 alpha map (left half 0x40, right half 0xC0) for a 64 x 64 image: stretched to 64 x 64.
    std::vector<uint32_t> alpha(32 * 16);
    for (int i = 0; i < 32 * 16; ++i)
        alpha[static_cast<size_t>(i)] = (i % 32) < 16 ? 0x404040 : 0xC0C0C0;
    Put("alpha.png", WriteRgbPng(32, 16, alpha));
    Put("pic.png", SolidPng(64, 64, 0xFFFFFF));

    auto grey = Load("pic.png", "alpha.png");
    // With the default threshold of 255, the map keeps 8 alpha bits. AlphaWidth and AlphaHeight
    // keep the file's 32 x 16, not the stretched size.
    EXPECT_EQ(grey->AlphaBits, 8);
    EXPECT_EQ(grey->AlphaWidth, 32);
    EXPECT_EQ(grey->AlphaHeight, 16);
    ASSERT_EQ(grey->UploadedAlpha.size(), 64u * 64u);
    EXPECT_EQ(grey->UploadedAlpha[0] & 0xFF, 0x40u);
    EXPECT_EQ(grey->UploadedAlpha[31] & 0xFF, 0x40u);
    EXPECT_EQ(grey->UploadedAlpha[32] & 0xFF, 0xC0u);
    EXPECT_EQ(grey->UploadedAlpha[64 * 63 + 63] & 0xFF, 0xC0u);
    EXPECT_EQ(m_log->Count("Loaded [ alpha.png ] alphamap. (32x16x32)"), 1);

    // A second picture file is used because pic.png with alpha.png would hit the cached key, and
    // the fake's shared path fills no UploadedAlpha.
    Put("pic2.png", SolidPng(64, 64, 0xFFFFFF));
    // Threshold 0x80 gives a one-bit map. Column 40 reads source column 20, which is 0xC0.
    auto twoLevel = Load("pic2.png", "alpha.png", 0x80);
    EXPECT_EQ(twoLevel->AlphaBits, 1);
    ASSERT_EQ(twoLevel->UploadedAlpha.size(), 64u * 64u);
    EXPECT_EQ(twoLevel->UploadedAlpha[0], 0xFFFFFFFFu); // 0x40 <= 0x80
    EXPECT_EQ(twoLevel->UploadedAlpha[40], 0u);         // 0xC0 > 0x80
}

// Names ending in .memory become render targets sized by the number after "s" as a power of two:
// s8 gives 256 and s6 gives 64. The fake counts them in RenderTargets, not DeviceTextures.
TEST_F(TextureFolder, MemoryNamesAreRenderTargets)
{
    device.MaxTextureSize = 2048;
    auto target = Load("scene.s8.memory");
    EXPECT_TRUE(target->IsRenderTarget);
    EXPECT_EQ(target->Width, 256);
    EXPECT_EQ(device.RenderTargets, 1);
    EXPECT_EQ(device.DeviceTextures, 0);
    EXPECT_EQ(m_log->Count("Loaded [ scene.s8.memory ]. (256x256x32)(0.00 seconds)"), 1);
    // The same name again shares the first target and says so like any cached texture; the extension may
    // be in any letter case.
    auto same = Load("scene.s8.memory");
    EXPECT_EQ(device.RenderTargets, 1);
    EXPECT_TRUE(same->Shared);
    EXPECT_TRUE(same->IsRenderTarget);
    EXPECT_EQ(same->Width, 256);
    EXPECT_EQ(m_log->Count("Cached [ scene.s8.memory ] map."), 1);
    EXPECT_EQ(m_log->Count("Loaded [ scene.s8.memory ]. (256x256x32)(0.00 seconds)"), 1);
    // An upper-case extension is accepted, and s6 makes a second target, 64 x 64.
    auto upper = Load("other.s6.MEMORY");
    EXPECT_TRUE(upper->IsRenderTarget);
    EXPECT_EQ(upper->Width, 64);
    EXPECT_EQ(device.RenderTargets, 2);

    struct Bad
    {
        const char* name;
        const char* message;
    };
    // With MaxTextureSize at 2048, s5 (32) and s12 (4096) fall outside the range, as do absurd or
    // negative exponents, while s6 (64) and s8 are accepted. A name with no size part gets its own
    // message.
    const Bad bad[] = {{"small.s5.memory", "Invalid size for texture [small.s5.memory]: 64 < Size < 2048"},
                       {"big.s12.memory", "Invalid size for texture [big.s12.memory]: 64 < Size < 2048"},
                       {"huge.s99.memory", "Invalid size for texture [huge.s99.memory]: 64 < Size < 2048"},
                       {"neg.s-3.memory", "Invalid size for texture [neg.s-3.memory]: 64 < Size < 2048"},
                       {"nosize.memory", "Unable to find size for texture [nosize.memory]"}};
    for (const Bad& b : bad)
    {
        // Each case uses a fresh texture, so one failed load cannot affect the next.
        auto t = Make();
        EXPECT_EQ(FatalText([&] { t->Load(b.name); }), b.message);
    }
    // Low quality lowers the upper bound to 512, so s10 (1024) is refused.
    device.LowQuality = true;
    auto t = Make();
    EXPECT_EQ(FatalText([&] { t->Load("t.s10.memory"); }),
              "Invalid size for texture [t.s10.memory]: 64 < Size < 512");
}

// Each failure is fatal and names the loader that failed. The same texture object is reused after
// every failure.
TEST_F(TextureFolder, MissingAndDamagedFilesAreFatal)
{
    auto t = Make();
    EXPECT_EQ(FatalText([&] { t->Load("missing.png"); }), "PngLoad : Cannot open File [missing.png].");
    EXPECT_EQ(FatalText([&] { t->Load("missing.jpg"); }), "Cannot open file [missing.jpg]");
    EXPECT_EQ(FatalText([&] { t->Load("pic.gif"); }),
              "LoadGFX : Unable to load file [pic.gif], unsupported file type [GIF]");
    // The file starts like a PNG signature and then breaks off.
    Put("broken.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3});
    EXPECT_EQ(FatalText([&] { t->Load("broken.png"); }), "PngLoad : Error while reading PNG.");
    Put("pic.png", SolidPng(8, 8, 0));
    auto withAlpha = Make();
    // The picture exists but the alpha map does not, and failing to open the alpha map fails the
    // whole load.
    withAlpha->SetAlphaMap("noalpha.png", 255);
    EXPECT_EQ(FatalText([&] { withAlpha->Load("pic.png"); }), "PngLoad : Cannot open File [noalpha.png].");
    // None of the failed loads made a device texture.
    EXPECT_EQ(device.DeviceTextures, 0);
}

// The expectations show these rules. An Opacity entry with nothing before it is dropped. An
// Opacity entry after a map becomes that map's AlphaName. A ".fx=Effect" suffix adds an effect
// named by the part before ".fx". A malformed suffix only warns. So five entries give three
// textures.
TEST_F(TextureFolder, MaterialMapListRules)
{
    Put("wall.png", SolidPng(16, 16, 0x808080));
    Put("wall_ALPHA.png", SolidPng(16, 16, 0x0000FF));
    Put("flame.png", SolidPng(32, 32, 0));
    Put("glow.png", SolidPng(8, 8, 0));
    const TextureMapPair maps[] = {{"Opacity", "lone_alpha.png"}, // an alpha map with no map before it
                                   {"Diffuse", "maps\\wall.png"},
                                   {"Opacity", "maps\\wall_ALPHA.png"},
                                   {"Flame.fx=Fire", "flame.png"},
                                   {"Glow.fx=A=B", "glow.png"}};
    // Folders in material paths are searched like any name; put the files there too.
    std::filesystem::create_directories("maps");
    Put("maps/wall.png", SolidPng(16, 16, 0x808080));
    Put("maps/wall_ALPHA.png", SolidPng(16, 16, 0x0000FF));

    std::vector<CTexture*> textures = LoadMaterialTextures(&device, maps);
    ASSERT_EQ(textures.size(), 3u);
    // Names keep the material's backslash form.
    EXPECT_EQ(textures[0]->Name, "maps\\wall.png");
    EXPECT_EQ(textures[0]->AlphaName, "maps\\wall_ALPHA.png");
    EXPECT_EQ(textures[1]->Name, "flame.png");
    EXPECT_TRUE(textures[1]->AlphaName.empty());
    ASSERT_TRUE(textures[1]->Effect);
    EXPECT_EQ(textures[1]->EffectName, "Flame");
    EXPECT_EQ(device.FindDynamicTexture("Flame"), textures[1]);
    EXPECT_EQ(m_log->Count("Created dynamic texture [Flame] with effect [Fire]"), 1);
    // Two "=" after ".fx": no effect, a warning.
    EXPECT_FALSE(textures[2]->Effect);
    EXPECT_TRUE(m_log->AnyStartsWith("Warning : Map [Glow.fx=A=B]"));
    // Deleting the effect texture also removes it from the device's dynamic texture list.
    for (CTexture* t : textures)
        device.DeleteTexture(t);
    EXPECT_EQ(device.FindDynamicTexture("Flame"), nullptr);
    EXPECT_EQ(device.LiveTextures, 0);
}

// With compression on, the same file and alpha map are loaded as plain, then as fire, then as
// plain again. The compressed entry from the first load therefore exists when the fire texture
// looks up its key.
TEST_F(TextureFolder, ProceduralTexturesNeverShareACompressedTexture)
{
    Put("flame.png", SolidPng(32, 32, 0x404040));
    Put("flame_alpha.png", SolidPng(32, 32, 0x0000FF));
    device.TextureCompression = true;
    const TextureMapPair plainMaps[] = {{"Diffuse", "flame.png"}, {"Opacity", "flame_alpha.png"}};
    const TextureMapPair fireMaps[] = {{"Flame.fx=Fire", "flame.png"}, {"Opacity", "flame_alpha.png"}};
    std::vector<CTexture*> plain = LoadMaterialTextures(&device, plainMaps);
    std::vector<CTexture*> fire = LoadMaterialTextures(&device, fireMaps);
    std::vector<CTexture*> plainAgain = LoadMaterialTextures(&device, plainMaps);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(fire.size(), 1u);
    ASSERT_EQ(plainAgain.size(), 1u);
    auto* still = static_cast<CFakeTexture*>(plain[0]);
    auto* flame = static_cast<CFakeTexture*>(fire[0]);
    EXPECT_TRUE(still->Compressed);
    // The procedural texture has plain pixels of its own, which it redraws every frame.
    EXPECT_FALSE(flame->Compressed);
    EXPECT_NE(flame->Handle, still->Handle);
    // The fake shares whenever an entry with the same CacheKey exists, so an unshared flame means
    // its key differs from the plain one.
    EXPECT_FALSE(flame->Shared);
    // Compressed textures still share among themselves.
    EXPECT_EQ(static_cast<CFakeTexture*>(plainAgain[0])->Handle, still->Handle);
    EXPECT_EQ(device.TextureCompression, true);
    // Each effect update locks and unlocks once, so three frames give three unlocks.
    for (uint32_t frame = 1; frame <= 3; ++frame)
    {
        FrameClock::SetFrameNumber(frame);
        flame->UpdateEffect();
    }
    EXPECT_EQ(flame->Unlocks, 3);
    // All three lists are given back, so LiveTextures returns to 0.
    for (auto* list : {&plain, &fire, &plainAgain})
        for (CTexture* t : *list)
            device.DeleteTexture(t);
    EXPECT_EQ(device.LiveTextures, 0);
}

// The second map names an unknown effect, and the fatal message lists the effects that exist.
TEST_F(TextureFolder, UnknownEffectInAMapListGivesTheTexturesBack)
{
    Put("a.png", SolidPng(8, 8, 0));
    Put("b.png", SolidPng(8, 8, 0));
    const TextureMapPair maps[] = {{"Diffuse", "a.png"}, {"Smoke.fx=Smoke", "b.png"}};
    EXPECT_EQ(FatalText([&] { LoadMaterialTextures(&device, maps); }),
              "Could not find DynaTexture [Smoke].\r\n Available are : \r\n - Fire\r\n - Plasma\r\n");
    // The texture already loaded from a.png was deleted on the failure path, so none is left
    // alive.
    EXPECT_EQ(device.LiveTextures, 0);
}

// The loop runs once at 32 bits and once at 16, with matching channel masks. Each pass has its own
// scope, so the texture, and with it the named dynamic texture, is gone before the next pass.
TEST_F(TextureFolder, DynamicTexturesDrawIntoTheLockedTexture)
{
    Put("fire.png", SolidPng(32, 16, 0xFFFFFF));
    for (int bits : {32, 16})
    {
        device.DisplayBits = bits;
        device.RedMask = bits == 16 ? 0xF800 : 0xFF0000;
        device.GreenMask = bits == 16 ? 0x7E0 : 0xFF00;
        device.BlueMask = bits == 16 ? 0x1F : 0xFF;
        const std::string name = "Fire" + std::to_string(bits);
        {
            auto t = Load("fire.png");
            t->CreateDynamic(name, "Fire");
            CDynamicTexture* effect = t->Effect.get();
            ASSERT_NE(effect, nullptr);
            // The effect takes the texture's 32 x 16 size and the display's bit depth.
            EXPECT_EQ(effect->GetWidth(), 32);
            EXPECT_EQ(effect->GetHeight(), 16);
            EXPECT_EQ(effect->GetFormat().Bits, bits);
            // A second call changes nothing.
            t->CreateDynamic("Other", "Plasma");
            EXPECT_EQ(t->Effect.get(), effect);
            EXPECT_EQ(t->EffectName, name);
            EXPECT_EQ(device.FindDynamicTexture("Other"), nullptr);
            EXPECT_EQ(device.FindDynamicTexture(name), t.get());

            // Frames 1 to 20 each drive one update on the fixed clock from SetUp.
            for (uint32_t frame = 1; frame <= 20; ++frame)
            {
                FrameClock::SetFrameNumber(frame);
                t->UpdateEffect();
            }
            EXPECT_EQ(t->Unlocks, 20);
            // The fake's Lock fills Level0 with 0xEE and pads each row by 8 bytes. The pitch is 32
            // * 4 + 8 = 136 at 32 bits and 32 * 2 + 8 = 72 at 16, so pixel (x, y) sits at y *
            // Pitch + x * bpp.
            const size_t bpp = bits == 16 ? 2 : 4;
            bool hot = false;
            for (int y = 0; y < 16; ++y)
            {
                for (int x = 0; x < 32; ++x)
                {
                    uint32_t p = 0;
                    std::memcpy(&p, t->Level0.data() + static_cast<size_t>(y) * t->Pitch + x * bpp, bpp);
                    // Rows 0 and 1 and the first and last columns must be zero.
                    if (y < 2 || x == 0 || x == 31)
                    {
                        EXPECT_EQ(p, 0u) << x << "," << y;
                    }
                    hot |= p != 0;
                }
                // The row padding is not written.
                EXPECT_EQ(t->Level0[static_cast<size_t>(y) * t->Pitch + 32 * bpp], 0xEE);
            }
            EXPECT_TRUE(hot);
        }
        // Destroying the texture unregistered its name.
        EXPECT_EQ(device.FindDynamicTexture(name), nullptr);
        // The clock returns to frame 0 so the next pass and the load logs start from the same
        // clock.
        FrameClock::SetFrameNumber(0);
    }
    // A texture without an effect ignores UpdateEffect.
    auto plain = Load("fire.png");
    // A texture without an effect never locks, so Unlocks stays 0.
    plain->UpdateEffect();
    EXPECT_EQ(plain->Unlocks, 0);
}
} // namespace
