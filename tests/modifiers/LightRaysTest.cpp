// Rays and Volumetric: the rays' geometry on a small known mesh, the start checks, the picture.
#include "ModifierFixture.h"

#include "modifiers/LightRays.h"
#include "render/Texture.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Params = std::vector<std::pair<std::string, std::string>>;

// An octahedron of radius 2 around its pivot at (1, 2, 3), 8 faces, plus a face using the pivot itself.
std::unique_ptr<CScene> Octahedron(const std::string& name)
{
    auto scene = std::make_unique<CScene>();
    scene->FrameCount = 100;
    std::vector<Vertex> v = {
        glowray::V(2, 0, 0, 0xFFFFFFFF),  glowray::V(-2, 0, 0, 0xFFFFFFFF), glowray::V(0, 2, 0, 0xFFFFFFFF),
        glowray::V(0, -2, 0, 0xFFFFFFFF), glowray::V(0, 0, 2, 0xFFFFFFFF),  glowray::V(0, 0, -2, 0xFFFFFFFF),
        glowray::V(0, 0, 0, 0xFFFFFFFF),
    };
    // Face 8 uses vertex 6, which sits at the pivot, so one ray starts where no direction away
    // from the pivot exists.
    std::vector<Face> f = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5},
                           {1, 2, 5}, {3, 1, 5}, {0, 3, 5}, {6, 0, 2}};
    SampleScenes::AddMesh(*scene, name, "", {1, 2, 3}, std::move(v), std::move(f));
    return scene;
}

// The scene read without a device: the CPU arrays stay as the flags leave them.
std::unique_ptr<CScene> Loaded(const std::string& name)
{
    auto scene = std::make_unique<CScene>();
    // The octahedron is written to chunks and read back into a scene made without a device.
    scene->LoadFromMemory(CSceneChunkWriter().Write(*Octahedron(name)), "oct.zephomdl4");
    return scene;
}

std::unique_ptr<CRays> StartRays(CScene& scene, const Params& parameters)
{
    // No device is passed, and unlike the fixture's Add, no time base is set. Only geometry is
    // read back from these rays.
    auto rays = std::make_unique<CRays>(nullptr, &scene, OperationList{});
    for (const auto& [name, text] : parameters)
        rays->SetParameter(name, text);
    rays->Start();
    return rays;
}

// Rays asks for both ".UserRead" and ".UserModif" in the name, as the start checks below show.
const std::string kOct = "Oct.UserRead.UserModif";
} // namespace

TEST(RaysGeometry, StepFollowsThePercentage)
{
    const struct
    {
        const char* percentage;
        int step;
    } cases[] = {{"50", 2}, {"100", 1}, {"30", 3}, {"12.5", 8}, {"99", 1}};
    auto scene = Loaded(kOct);
    for (const auto& c : cases)
    {
        auto rays = StartRays(*scene, {{"Object", kOct}, {"RayPercentage", c.percentage}});
        EXPECT_EQ(rays->GetStep(), c.step) << c.percentage;
    }
}

TEST(RaysGeometry, QuadOfTheFirstFaceAtTimeZero)
{
    auto scene = Loaded(kOct);
    auto rays = StartRays(*scene, {{"Object", kOct}, {"Color", "255,128,0"}});
    // With the default size 150 and swing 50, face 0 at t = 0 gives sin(cos 0) · 50 + 150 = sin(1)
    // · 50 + 150 ≈ 42.07 + 150 = 192.07.
    const float length = std::sin(1.0f) * 50.0f + 150.0f;
    EXPECT_NEAR(rays->RayLength(0, 0.0f), 192.07f, 0.01f);
    std::array<Vertex, 4> q{};
    ASSERT_TRUE(rays->BuildQuad(0, 0.0f, q));
    // Face 0 is (0, 2, 4): A = (2, 0, 0), B = (0, 2, 0), both 2 from the pivot.
    EXPECT_FLOAT_EQ(q[0].x, 2.0f);
    EXPECT_FLOAT_EQ(q[1].y, 2.0f);
    // A tip is its root pushed along the unit direction from the pivot by the ray's length. Here
    // that means (2, 0, 0) + (1, 0, 0) · 192.07, in the mesh's own coordinates.
    EXPECT_FLOAT_EQ(q[2].x, 2.0f + length);
    EXPECT_FLOAT_EQ(q[2].y, 0.0f);
    EXPECT_FLOAT_EQ(q[3].x, 0.0f);
    EXPECT_FLOAT_EQ(q[3].y, 2.0f + length);
    // Roots carry the Color with alpha 0, and tips are 0, so each ray fades along its length.
    EXPECT_EQ(q[0].color, 0x00FF8000u);
    EXPECT_EQ(q[1].color, 0x00FF8000u);
    EXPECT_EQ(q[2].color, 0u);
    EXPECT_EQ(q[3].color, 0u);
    // Roots keep the other fields of their vertices; tips have none.
    EXPECT_FLOAT_EQ(q[0].nx, 1.0f);
    EXPECT_FLOAT_EQ(q[1].ny, 1.0f);
    EXPECT_FLOAT_EQ(q[2].nx, 0.0f);
    // Roots lie on v = 0 and tips on v = 1, with u running 0 to 1 across the face edge.
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(q[i].u0, uv[i][0]) << i;
        EXPECT_FLOAT_EQ(q[i].v0, uv[i][1]) << i;
    }
}

TEST(RaysGeometry, LengthPulsesPerFaceAndWithTime)
{
    auto scene = Loaded(kOct);
    auto rays =
        StartRays(*scene, {{"Object", kOct}, {"RaySize", "10"}, {"RaySizeDelta", "4"}, {"RaySpeed", "2"}});
    const struct
    {
        int face;
        float t;
    } cases[] = {{0, 0.0f}, {3, 0.0f}, {0, 0.7f}, {5, 1.3f}};
    for (const auto& c : cases)
    {
        const float i = static_cast<float>(c.face);
        // For example, face 0 at t = 0 gives sin(cos 0 + 0) · 4 + 10 = sin(1) · 4 + 10 ≈ 13.37.
        // Changing the face index shifts the phase.
        const float expected = std::sin(std::cos(i + c.t) + (0.25f * i + 4.0f * c.t) * 2.0f) * 4.0f + 10.0f;
        EXPECT_NEAR(rays->RayLength(c.face, c.t), expected, 1e-4f) << c.face << " " << c.t;
    }
}

TEST(RaysGeometry, VertexAtThePivotGivesAFiniteQuad)
{
    auto scene = Loaded(kOct);
    auto rays = StartRays(*scene, {{"Object", kOct}});
    std::array<Vertex, 4> q{};
    // This face has no direction at the pivot vertex, so the test checks that no NaN or infinity
    // appears.
    ASSERT_TRUE(rays->BuildQuad(8, 0.5f, q)); // face (6, 0, 2): vertex 6 is the pivot
    for (const Vertex& v : q)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_FLOAT_EQ(q[2].x, 0.0f); // the pivot's ray has no direction: its tip stays on it
    // The other root, (2, 0, 0), still gets its ray pushed outward.
    EXPECT_GT(q[3].x, 2.0f);
}

TEST(RaysGeometry, ColourComponentsAreClamped)
{
    const struct
    {
        const char* colour;
        uint32_t root;
    } cases[] = {{"255,0,255", 0xFF00FFu}, {"300,-20,128", 0xFF0080u}, {"12.7,1000,0.5", 0x0CFF00u}};
    auto scene = Loaded(kOct);
    for (const auto& c : cases)
    {
        auto rays = StartRays(*scene, {{"Object", kOct}, {"Color", c.colour}});
        EXPECT_EQ(rays->RootColour(), c.root) << c.colour;
    }
}

TEST(RaysStart, RefusesWhatItCannotDraw)
{
    const struct
    {
        const char* meshName;
        const char* object;
        const char* percentage;
        const char* message;
    } cases[] = {
        {"Oct.UserRead.UserModif", "Nope", "50", "Cannot find object [Nope]"},
        {"Oct.UserModif", "Oct.UserModif", "50", "Must specifiy the [.UserRead] for object [Oct.UserModif]"},
        {"Oct.UserRead", "Oct.UserRead", "50", "Must specifiy the [.UserModif] for object [Oct.UserRead]"},
        {"Oct.UserRead.UserModif", "Oct.UserRead.UserModif", "0",
         "Rays : RayPercentage of object [Oct.UserRead.UserModif] must be above 0 and at most 100, not 0."},
        {"Oct.UserRead.UserModif", "Oct.UserRead.UserModif", "-5",
         "Rays : RayPercentage of object [Oct.UserRead.UserModif] must be above 0 and at most 100, not -5."},
        {"Oct.UserRead.UserModif", "Oct.UserRead.UserModif", "150",
         "Rays : RayPercentage of object [Oct.UserRead.UserModif] must be above 0 and at most 100, not 150."},
    };
    for (const auto& c : cases)
    {
        // Each case needs a fresh scene because the mesh name itself changes from case to case.
        auto scene = Loaded(c.meshName);
        EXPECT_EQ(fixtures::FatalText(
                      [&] {
                          StartRays(*scene, {{"Object", c.object}, {"RayPercentage", c.percentage}});
                      }),
                  c.message)
            << c.meshName;
    }
}

TEST(Volumetric, FindsItsMeshOrNone)
{
    auto scene = Loaded(kOct);
    CVolumetric found(nullptr, scene.get(), {});
    found.SetParameter("Object", kOct);
    found.Start();
    EXPECT_EQ(found.GetMesh(), scene->FindMesh(kOct));
    CVolumetric missing(nullptr, scene.get(), {});
    missing.SetParameter("Object", "Nope");
    // Unlike Rays, Volumetric does not stop on a missing mesh; it only ends up with no mesh.
    missing.Start();
    EXPECT_EQ(missing.GetMesh(), nullptr);
    EXPECT_EQ(missing.GetTypeName(), "Volumetric");
}

using RaysFrames = ModifierFixture;

TEST_F(RaysFrames, RaysShineFromTheSun)
{
    LoadScene();
    const RgbImage plain = PlayTo(16);
    Add<CRays>({{"Object", "Sun.UserRead.UserModif"},
                {"Color", "255,200,80"},
                {"RaySize", "6"},
                {"RaySizeDelta", "2"},
                {"RayPercentage", "25"}});
    const RgbImage frame = PlayTo(16);
    EXPECT_EQ(CompareWithGolden(frame, "mod_rays_sun"), "");
    // Rays reach past the sphere (radius 3 at (-9, 5)) where the plain scene is background.
    EXPECT_GT(Difference(plain, frame), 100);
}

TEST_F(RaysFrames, TexturedRaysGiveTheirTextureBackAtStop)
{
    LoadScene();
    CRays& rays = Add<CRays>({{"Object", "Sun.UserRead.UserModif"},
                              {"Texture", "glow.png"},
                              {"RaySize", "5"},
                              {"RaySizeDelta", "3"},
                              {"Color", "120,160,255"}});
    // Texture loading happens in Start, before any frame is drawn.
    EXPECT_NE(m_device->FindSharedTexture("glow.png"), nullptr);
    const RgbImage frame = PlayTo(10);
    EXPECT_EQ(CompareWithGolden(frame, "mod_rays_textured"), "");
    rays.Stop();
    EXPECT_EQ(m_device->FindSharedTexture("glow.png"), nullptr);
    // Depth writes are on again for what is drawn next.
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    EXPECT_EQ(depthMask, GL_TRUE);
    // The rays are already stopped, so they are removed before TearDown stops them again.
    m_modifiers.clear();
}

TEST_F(RaysFrames, VolumetricDrawsNothing)
{
    LoadScene();
    const RgbImage plain = PlayTo(5);
    Add<CVolumetric>({{"Object", "Sun.UserRead.UserModif"}});
    // With a mesh found, Volumetric still leaves every pixel of frame 4 unchanged.
    EXPECT_EQ(Difference(plain, PlayTo(5)), 0);
}
