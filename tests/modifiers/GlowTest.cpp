// Glow2 and GlowEffect on the lamp of the glow/ray scene.
#include "ModifierFixture.h"

#include "modifiers/Glow.h"
#include "render/Texture.h"

#include <gtest/gtest.h>

#include <numbers>

namespace
{
// The lamp mesh of the glow/ray scene. Its ".UserModif" suffix is needed: GlowEffect refuses
// "Screen" for lacking it.
const std::string kLamp = "Lamp.UserModif";
} // namespace

using GlowFrames = ModifierFixture;

TEST_F(GlowFrames, Glow2PictureSpriteOfTheMesh)
{
    // The picture lines up with a mesh whose pivot is at the origin: the target's camera looks at the box
    // centre taken in the mesh's own coordinates. The sprite stands in the pivot's plane with the depth
    // test on, so a solid mesh around its pivot hides it; this orb is a thin slab just behind the pivot.
    auto source = std::make_unique<CScene>();
    source->FrameCount = 100;
    auto camera = std::make_unique<CCamera>();
    auto target = std::make_unique<CCameraTarget>();
    camera->SetName("Camera01");
    camera->Position = {0, 0, -10, 0};
    camera->FieldOfView = 0.8f;
    target->SetName("Camera01.Target");
    source->AddCamera(std::move(camera), std::move(target));
    std::vector<Vertex> v;
    std::vector<Face> f;
    glowray::Box(1.0f, 1.0f, 0.05f, 0xFFFF6020, v, f);
    for (Vertex& vertex : v)
    {
        // Moving every vertex away from the camera at z = -10 puts the slab behind the pivot's
        // plane at z = 0, where the sprite is drawn with the depth test on.
        vertex.z += 0.5f;
        // A blue top left corner: a sprite turned by half a turn would not cover the orb's own picture.
        if (vertex.x < 0 && vertex.y > 0) vertex.color = 0xFF2060FF;
    }
    SampleScenes::AddMesh(*source, "Orb", "", {0, 0, 0}, v, f);
    // A black clear colour lets the corner check below expect exactly 0. The fixture's default
    // clear would leave about 13 in the red channel.
    m_clear[0] = m_clear[1] = m_clear[2] = 0.0f;
    LoadScene(*source);
    // Both pictures end on frame 3, since PlayTo(4) plays frames 0 to 3. The glow is the only
    // difference between them.
    const RgbImage plain = PlayTo(4);
    Add<CGlow2>({{"ObjectName", "Orb"}});
    const RgbImage frame = PlayTo(4);
    EXPECT_EQ(CompareWithGolden(frame, "mod_glow2_effect0"), "");
    // The sprite adds the orb's own picture over the orb; the view around it stays black.
    EXPECT_GT(frame.At(128, 96)[1], plain.At(128, 96)[1] + 40);
    EXPECT_EQ(frame.At(20, 20)[0], 0);
}

TEST_F(GlowFrames, Glow2TextureSpriteAndItsRelease)
{
    LoadScene();
    const RgbImage plain = PlayTo(4);
    CGlow2& glow = Add<CGlow2>({{"ObjectName", kLamp},
                                {"Effect", "1"},
                                {"Texture", "glow.png"},
                                {"AlphaTexture", "glow.png"},
                                {"ScaleX", "14"},
                                {"ScaleY", "10"},
                                {"RenderType", "1"}});
    // The shared texture is kept under the texture name followed by the alpha texture name, and it
    // exists as soon as Start returns.
    EXPECT_NE(m_device->FindSharedTexture("glow.pngglow.png"), nullptr);
    const RgbImage frame = PlayTo(4);
    EXPECT_EQ(CompareWithGolden(frame, "mod_glow2_effect1"), "");
    // Difference is the largest change in any one channel, so one bright sprite pixel is enough to
    // pass.
    EXPECT_GT(Difference(plain, frame), 60);
    // Stopping the glow must drop the shared texture it took.
    glow.Stop();
    EXPECT_EQ(m_device->FindSharedTexture("glow.pngglow.png"), nullptr);
    // The glow is already stopped, so it is removed before TearDown's StopAll would stop it a
    // second time.
    m_modifiers.clear();
}

TEST_F(GlowFrames, Glow2WithAnotherEffectDrawsNothing)
{
    LoadScene();
    const RgbImage plain = PlayTo(4);
    // Effect 2 is neither the picture sprite nor the texture sprite tried above, and it must leave
    // every pixel as it was.
    Add<CGlow2>({{"ObjectName", kLamp}, {"Effect", "2"}, {"Texture", "glow.png"}});
    EXPECT_EQ(Difference(plain, PlayTo(4)), 0);
}

TEST_F(GlowFrames, Glow2LeavesTheFogAsItWas)
{
    LoadScene();
    CGlow2& glow = Add<CGlow2>({{"ObjectName", kLamp}, {"Effect", "1"}, {"Texture", "glow.png"}});
    PlayTo(2);
    // Both fog states are tried, so the glow has to restore whichever state it found rather than
    // set a fixed one.
    for (bool fog : {true, false})
    {
        m_device->SetFog(fog);
        // The glow is applied outside a full frame, so only the glow's own fog handling is
        // measured.
        glow.ApplyIfLive();
        EXPECT_EQ(m_device->IsFogOn(), fog);
    }
}

TEST_F(GlowFrames, Glow2NeedsItsMesh)
{
    LoadScene();
    EXPECT_EQ(fixtures::FatalText(
                  [&] {
                      // FatalText returns the message of the fatal error raised while the modifier
                      // starts.
                      Add<CGlow2>({{"ObjectName", "Nope"}});
                  }),
              "Cannot find object [Nope]");
}

TEST_F(GlowFrames, GlowEffectHaloWhileUnlimited)
{
    LoadScene();
    const RgbImage plain = PlayTo(16);
    // GlowEffect reads "ObjetName", spelled as it stands here, while CGlow2 reads "ObjectName".
    Add<CGlowEffect>({{"ObjetName", kLamp},
                      {"Texture", "glow.png"},
                      {"XScale", "1.2"},
                      {"YScale", "1.2"},
                      {"ZScale", "1.2"}});
    // Frame 15 at 30 frames a second gives 15 / 30 = 0.5 s.
    const RgbImage frame = PlayTo(16); // T = 0.5: inside the first quarter of the pulse
    EXPECT_EQ(CompareWithGolden(frame, "mod_gloweffect_halo"), "");
    EXPECT_GT(Difference(plain, frame), 30);
}

TEST_F(GlowFrames, GlowEffectWithALimitedLifeDrawsNothing)
{
    LoadScene();
    const RgbImage plain = PlayTo(16);
    // A LifeTime makes the effect draw nothing, even at the 0.5 s where the unlimited halo shows.
    Add<CGlowEffect>({{"ObjetName", kLamp}, {"Texture", "glow.png"}, {"LifeTime", "10"}});
    EXPECT_EQ(Difference(plain, PlayTo(16)), 0);
}

TEST_F(GlowFrames, GlowEffectGatesOnTheQuartersOfThePulse)
{
    LoadScene();
    // TimeRatio 1 lets the cases below pass plain times to Glows.
    CGlowEffect& glow = Add<CGlowEffect>({{"ObjetName", kLamp}, {"Texture", "glow.png"}, {"TimeRatio", "1"}});
    const float pi = std::numbers::pi_v<float>;
    const struct
    {
        float t;
        bool glows;
    } cases[] = {{0.0f, false},     {0.5f, true},      {pi / 2 + 0.1f, false}, {pi - 0.1f, false},
                 {pi + 0.1f, true}, {1.4f * pi, true}, {1.6f * pi, false},     {2 * pi + 0.3f, true}};
    for (const auto& c : cases)
        EXPECT_EQ(glow.Glows(c.t), c.glows) << c.t;
}

TEST_F(GlowFrames, GlowEffectPutsTheMeshBackAfterEveryFrame)
{
    LoadScene();
    CMesh& lamp = *m_scene->FindMesh(kLamp);
    PlayTo(1);
    // The snapshot is taken after frame 0, before the effect is added, so it holds the mesh as the
    // scene alone leaves it.
    const std::vector<Vertex> vertices = lamp.Vertices;
    CTexture* texture = lamp.Material->Textures[0];
    const uint32_t flags = lamp.Flags;
    Add<CGlowEffect>({{"ObjetName", kLamp}, {"Texture", "glow.png"}});
    // These frames fall at different points of the pulse. After each one the mesh must be back as
    // it was.
    for (uint32_t n : {5u, 15u, 40u})
    {
        Frame(n);
        ASSERT_EQ(lamp.Vertices.size(), vertices.size());
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            EXPECT_EQ(lamp.Vertices[i].x, vertices[i].x);
            EXPECT_EQ(lamp.Vertices[i].color, vertices[i].color);
        }
        EXPECT_EQ(lamp.Material->Textures[0], texture);
        // The Drawn bit is ignored because drawing a frame changes it. The UserModif bit is
        // expected to be set.
        EXPECT_EQ(lamp.Flags & ~MeshFlag::Drawn, (flags | MeshFlag::UserModif) & ~MeshFlag::Drawn);
    }
    StopAll();
    // Here the key is "glow.png" alone, because no alpha texture was given.
    EXPECT_EQ(m_device->FindSharedTexture("glow.png"), nullptr);
}

TEST_F(GlowFrames, GlowEffectRefusesMeshesItCannotDraw)
{
    LoadScene();
    const struct
    {
        const char* object;
        const char* message;
    } cases[] = {
        {"Nope", "Cannot find object [Nope]"},
        {"Screen", "Must specifiy the [.UserModif] for object [Screen]"},
        {"Sun.UserRead.UserModif", "GlowEffect : object [Sun.UserRead.UserModif] has no material texture"},
    };
    // Each bad mesh stops Start with its own message: a missing name, a missing ".UserModif", or
    // no material texture.
    for (const auto& c : cases)
        EXPECT_EQ(fixtures::FatalText(
                      [&] {
                          Add<CGlowEffect>({{"ObjetName", c.object}, {"Texture", "glow.png"}});
                      }),
                  c.message)
            << c.object;
}
