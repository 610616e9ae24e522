// AnimGfx's flip-book on the screen mesh and OndesRadio's wave at the antenna.
#include "ModifierFixture.h"

#include "modifiers/AnimGfx.h"
#include "modifiers/Glow.h"
#include "render/Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numbers>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;
} // namespace

using AnimGfxFrames = ModifierFixture;

TEST_F(AnimGfxFrames, ImagesFollowEachOtherEverySpeedAnim)
{
    LoadScene();
    CMesh& screen = *m_scene->FindMesh("Screen");
    CTexture* own = screen.Material->Textures[0];
    CAnimGfx& anim = Add<CAnimGfx>(
        {{"ObjetName", "Screen"}, {"Texture", "red.png,green.png,blue.png"}, {"SpeedAnim", "0.5"}});
    ASSERT_EQ(anim.GetImages().size(), 3u);
    // At 30 frames a second: image 0 until the first frame after 0.5 s (frame 16), then a step at the first
    // frame more than 0.5 s after the last step (frames 31 or 32 and 47 or 48, as the sums round).
    const struct
    {
        uint32_t frame;
        int image;
        uint32_t colour; // of the screen's middle
    } cases[] = {{0, 0, 0xFF0000},  {15, 0, 0xFF0000}, {16, 1, 0x00FF00}, {30, 1, 0x00FF00},
                 {33, 2, 0x0000FF}, {46, 2, 0x0000FF}, {49, 0, 0xFF0000}};
    size_t next = 0;
    for (uint32_t n = 0; n <= 49; ++n)
    {
        Frame(n);
        if (next < std::size(cases) && cases[next].frame == n)
        {
            const auto& c = cases[next++];
            EXPECT_EQ(anim.GetImageIndex(), c.image) << n;
            EXPECT_EQ(screen.Material->Textures[0], anim.GetImages()[static_cast<size_t>(c.image)]) << n;
            const RgbImage frame = ReadBackBuffer(*m_device);
            const uint8_t* p = frame.At(77, 135); // the screen's middle at (-9, -7)
            const uint32_t rgb = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            EXPECT_EQ(rgb, c.colour) << n;
            if (n == 16)
            {
                EXPECT_EQ(CompareWithGolden(frame, "mod_animgfx_green"), "");
            }
        }
    }
    StopAll();
    EXPECT_EQ(screen.Material->Textures[0], own);
    EXPECT_EQ(m_device->FindSharedTexture("red.png"), nullptr);
    EXPECT_NE(m_device->FindSharedTexture("screen0.png"), nullptr);
}

TEST_F(AnimGfxFrames, RepeatedImagesAreEachGivenBackOnce)
{
    LoadScene();
    CMesh& screen = *m_scene->FindMesh("Screen");
    CTexture* own = screen.Material->Textures[0];
    Add<CAnimGfx>(
        {{"ObjetName", "Screen"}, {"Texture", "red.png,red.png,screen0.png"}, {"AlphaTexture", "glow.png"}});
    PlayTo(3);
    StopAll();
    // The repeated image left the cache with its last owner; the material's own texture is still there.
    EXPECT_EQ(m_device->FindSharedTexture("red.pngglow.png"), nullptr);
    EXPECT_EQ(m_device->FindSharedTexture("red.png"), nullptr);
    EXPECT_NE(m_device->FindSharedTexture("screen0.png"), nullptr);
    EXPECT_EQ(screen.Material->Textures[0], own);
    const RgbImage frame = PlayTo(2);
    const uint8_t* p = frame.At(77, 135);
    EXPECT_EQ(p[2], 0xFF); // the screen shows its own blue again
}

// Two flip-books and a glow on the lamp's one material, started and stopped in every order, with a frame
// after every start and stop: the material's first texture is always the lamp's own or a picture of a
// flip-book still running, and the lamp's own once all are gone.
TEST_F(AnimGfxFrames, FlipBooksAndAGlowOnOneMaterialInEveryOrder)
{
    const char* const kLamp = "Lamp.UserModif";
    // Events 2k and 2k + 1 start and stop modifier k (0, 1: flip-books, 2: the glow).
    std::vector<int> events = {0, 1, 2, 3, 4, 5};
    int orders = 0;
    do
    {
        bool startsFirst = true;
        for (int k = 0; k < 3; ++k)
            startsFirst = startsFirst && std::find(events.begin(), events.end(), 2 * k) <
                                             std::find(events.begin(), events.end(), 2 * k + 1);
        if (!startsFirst) continue;
        ++orders;
        LoadScene(*glowray::MakeScene(), 64, 48);
        CMaterial& material = *m_scene->FindMesh(kLamp)->Material;
        CTexture* const own = material.Textures[0];
        std::map<int, CModifier*> running;
        std::string order;
        uint32_t frame = 1;
        for (const int event : events)
        {
            const int k = event / 2;
            order += (event % 2 ? "-" : "+") + std::to_string(k);
            if (event % 2 == 0)
                running[k] = k == 2 ? static_cast<CModifier*>(
                                          &Add<CGlowEffect>({{"ObjetName", kLamp}, {"Texture", "glow.png"}}))
                                    : &Add<CAnimGfx>({{"ObjetName", kLamp},
                                                      {"Texture", k == 0 ? "red.png,green.png" : "blue.png"},
                                                      {"SpeedAnim", "0.03"}});
            else
            {
                running[k]->Stop();
                std::erase_if(m_modifiers, [&](const auto& m) { return m.get() == running[k]; });
                running.erase(k);
            }
            auto expectLive = [&]
            {
                std::vector<CTexture*> live = {own};
                for (const auto& [index, modifier] : running)
                    if (index < 2)
                        for (CTexture* image : static_cast<CAnimGfx*>(modifier)->GetImages())
                            live.push_back(image);
                EXPECT_NE(std::find(live.begin(), live.end(), material.Textures[0]), live.end()) << order;
            };
            expectLive();
            for (int n = 0; n < 2; ++n)
            {
                Frame(frame++);
                expectLive();
            }
        }
        EXPECT_EQ(material.Textures[0], own) << order;
        m_scene->ReleaseTextures();
        m_scene.reset();
        m_device.reset();
    } while (std::next_permutation(events.begin(), events.end()));
    EXPECT_EQ(orders, 90);
}

TEST_F(AnimGfxFrames, RefusesWhatItCannotAnimate)
{
    LoadScene();
    const struct
    {
        const char* object;
        const char* texture;
        const char* message;
    } cases[] = {
        {"Nope", "red.png", "Cannot find ObjetName [Nope]"},
        {"Screen", "", "AnimGfx : object [Screen] has no image in its Texture list"},
        {"Screen", " , ", "AnimGfx : object [Screen] has no image in its Texture list"},
        {"Antenna", "red.png", "AnimGfx : object [Antenna] has no material texture to animate"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixtures::FatalText(
                      [&] {
                          Add<CAnimGfx>({{"ObjetName", c.object}, {"Texture", c.texture}});
                      }),
                  c.message)
            << c.object << " " << c.texture;
}

using OndesFrames = ModifierFixture;

TEST_F(OndesFrames, QuadGrowsAndFadesInTheGatedQuarters)
{
    LoadScene();
    COndesRadio& waves = Add<COndesRadio>({{"ObjetName", "Antenna"}, {"Texture", "rings.png"}});
    const struct
    {
        float t;
        bool drawn;
        uint32_t alpha;
        float width; // factor of the template's x
    } cases[] = {
        {kPi / 4, true, 180, 1.0f + std::sin(kPi / 4)},
        {0.1f, true, static_cast<uint32_t>(255.0f * std::sin(0.1f)), 1.0f + std::sin(0.1f)},
        {kPi / 2 + 0.1f, false, 0, 0},
        {kPi - 0.1f, false, 0, 0},
        {kPi + 0.3f, true, static_cast<uint32_t>(255.0f * std::fabs(std::sin(kPi + 0.3f))),
         1.0f + std::fabs(std::sin(kPi + 0.3f))},
        {1.75f * kPi, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        std::array<Vertex, 4> q{};
        ASSERT_EQ(waves.BuildQuad(c.t, q), c.drawn) << c.t;
        if (!c.drawn) continue;
        EXPECT_EQ(q[0].color >> 24, c.alpha) << c.t;
        EXPECT_EQ(q[0].color & 0xFFFFFF, 0xFFFFFFu);
        // Template x = 1 at vertex 0; the antenna's pivot (9, -8, 0) is added.
        EXPECT_NEAR(q[0].x, c.width + 9.0f, 1e-4f) << c.t;
        EXPECT_NEAR(q[0].y, -c.width - 8.0f, 1e-4f) << c.t;
        EXPECT_FLOAT_EQ(q[0].u0, 0.002f);
    }
}

TEST_F(OndesFrames, LimitedLifeGrowsTenfoldAndItsAlphaStopsAtFull)
{
    LoadScene();
    COndesRadio& waves = Add<COndesRadio>({{"Texture", "rings.png"}, {"LifeTime", "20"}, {"XScale", "0.5"}});
    std::array<Vertex, 4> q{};
    ASSERT_TRUE(waves.BuildQuad(kPi / 4, q));
    EXPECT_EQ(q[0].color >> 24, 255u);                            // 255 x 7.07 does not wrap
    EXPECT_NEAR(q[0].x, 10.0f * std::sin(kPi / 4) + 0.5f, 1e-4f); // no mesh: at the origin
    ASSERT_TRUE(waves.BuildQuad(0.01f, q));
    EXPECT_EQ(q[0].color >> 24, static_cast<uint32_t>(255.0f * 10.0f * std::sin(0.01f)));
}

TEST_F(OndesFrames, WavesPulseAtTheAntennaAndTheTextureIsGivenBack)
{
    LoadScene();
    const RgbImage quietPlain = PlayTo(60);
    const RgbImage plain = PlayTo(24);
    COndesRadio& waves = Add<COndesRadio>({{"ObjetName", "Antenna"},
                                           {"Texture", "rings.png"},
                                           {"XScale", "2"},
                                           {"YScale", "2"},
                                           {"RotateZ", "0"}});
    const RgbImage frame = PlayTo(24); // T = 0.77: inside the first quarter
    EXPECT_EQ(CompareWithGolden(frame, "mod_ondes_antenna"), "");
    EXPECT_GT(Difference(plain, frame), 60);
    const RgbImage quiet = PlayTo(60); // T = 1.97: between pi/2 and pi, nothing drawn
    EXPECT_EQ(Difference(quietPlain, quiet), 0);
    EXPECT_NE(m_device->FindSharedTexture("rings.png"), nullptr);
    waves.Stop();
    EXPECT_EQ(m_device->FindSharedTexture("rings.png"), nullptr);
    m_modifiers.clear();
}
