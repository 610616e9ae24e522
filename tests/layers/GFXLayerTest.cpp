// GFXLayer renderers on the memory device: vertex colours, materials, positions and state calls for
// chosen envelope states; parameters and life cycle through the layer factory.
#include "FakeDevice.h"

#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "layers/DynaTexture.h"
#include "layers/Flash.h"
#include "layers/GFXLayer.h"
#include "layers/LayerFactory.h"
#include "render/DynamicTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// Harness for one CGfxDrawing: Start gives it a texture name and a starting fade, Draw records one
// frame on the fake device and returns the vertices of that frame's last quad draw, and Index
// looks up a recorded state call.
struct Drawn
{
    CFakeDevice device;
    CGfxDrawing drawing;
    GfxParameters p;

    // The fade passed here becomes PrevFade, as StartMovesTheBaseQuadAndScaleActsTwice checks with
    // 0.3.
    void Start(float fade = 0.0f)
    {
        // Overwrites any Texture a case set before Start, so every drawing starts with the same
        // texture name.
        p.Texture = "t.s6.MEMORY";
        drawing.Start(device, p, fade);
    }
    const std::vector<Vertex>& Draw(const GfxFrame& f)
    {
        // Clearing first keeps the result to this frame only; a frame that issues no quad draw
        // returns the empty vector rather than an older quad.
        device.draws.clear();
        drawing.Draw(device, p, f);
        // A function-local static keeps the returned reference valid after Draw returns when
        // nothing was drawn.
        static const std::vector<Vertex> none;
        return device.draws.empty() ? none : device.draws.back().vertices;
    }
    // Returns calls.size() when the call was never recorded, which is how tests check that a call
    // is absent.
    size_t Index(const std::string& call) const
    {
        return static_cast<size_t>(std::find(device.calls.begin(), device.calls.end(), call) -
                                   device.calls.begin());
    }
};

// The alpha byte sits in the top eight bits of the packed colour, so 0x7FFFFFFF gives 127.
uint32_t Alpha(const Vertex& v)
{
    return v.color >> 24;
}
} // namespace

TEST(GFXLayer, Renderer0FadesTheImageInBothAlphaTypes)
{
    // Each case gives the expected vertex alpha and, where not negative, the expected emissive
    // material. AlphaType 0 puts Fade * Intensity * 255 into the vertex alpha, truncated: 0.5 * 1
    // * 255 = 127.5 gives 127, and 1 * 0.5 gives 127 too. AlphaType 1 leaves the vertex alpha at 0
    // and puts Fade * Intensity into the material: 0.5 * 1 and 1 * 0.5 both give 0.5.
    const struct
    {
        int alphaType;
        float fade, intensity;
        uint32_t alpha;
        float material;
    } cases[] = {
        {0, 0.5f, 1.0f, 127, -1}, {0, 1.0f, 1.0f, 255, -1}, {0, 1.0f, 0.5f, 127, -1},
        {0, 0.0f, 1.0f, 0, -1},   {1, 0.5f, 1.0f, 0, 0.5f}, {1, 1.0f, 0.5f, 0, 0.5f},
    };
    for (const auto& c : cases)
    {
        Drawn d;
        d.p.AlphaType = c.alphaType;
        d.p.Intensity = c.intensity;
        d.Start();
        // The frame fields, as the falling tests use them, are fade, local time, the time the fall
        // starts, falling time and life time; LocalTime 0.5 is before the fall.
        const auto& v = d.Draw({c.fade, 0.5f, 1.0f, 1.0f, 3.0f});
        ASSERT_EQ(v.size(), 4u);
        for (const Vertex& corner : v)
        {
            EXPECT_EQ(Alpha(corner), c.alpha) << c.alphaType << " " << c.fade;
            // Both alpha types leave the colour channels white.
            EXPECT_EQ(corner.color & 0xFFFFFF, 0xFFFFFFu);
        }
        // The whole screen at XScale 1.
        EXPECT_FLOAT_EQ(v[0].x, 0.5f);
        EXPECT_FLOAT_EQ(v[3].y, 0.5f);
        // A negative material marks the AlphaType 0 cases, whose material is not checked.
        if (c.material >= 0)
        {
            EXPECT_FLOAT_EQ(d.device.draws.back().material.emissive[2], c.material);
        }
        EXPECT_TRUE(d.device.Has("SetOrthographic"));
        // Exact comparison: the drawing keeps the frame's fade unchanged as PrevFade.
        EXPECT_EQ(d.drawing.PrevFade, c.fade);
    }
}

TEST(GFXLayer, StartMovesTheBaseQuadAndScaleActsTwice)
{
    Drawn d;
    d.p.XScale = 0.5f;
    d.p.YScale = 2.0f;
    d.p.XOffset = 0.1f;
    d.Start(0.3f);
    // Start bakes XScale and XOffset into the base quad: corner 0 at x 0.5 becomes 0.5 * 0.5 + 0.1
    // = 0.35, and YScale 2 takes its y to -1.
    EXPECT_FLOAT_EQ(d.drawing.BaseQuad()[0].x, 0.5f * 0.5f + 0.1f);
    EXPECT_FLOAT_EQ(d.drawing.BaseQuad()[0].y, -1.0f);
    EXPECT_EQ(d.drawing.PrevFade, 0.3f);
    // Draw applies scale and offset a second time to the baked quad: x = 0.5 * 0.35 + 0.1 = 0.275
    // and y = 2 * -1 = -2.
    const auto& v = d.Draw({1.0f, 0.5f, 1.0f, 1.0f, 3.0f});
    EXPECT_FLOAT_EQ(v[0].x, 0.5f * (0.25f + 0.1f) + 0.1f);
    EXPECT_FLOAT_EQ(v[0].y, 2.0f * -1.0f);
}

TEST(GFXLayer, Renderer0FlickerAndRotation)
{
    Drawn d;
    // The alpha loses r * 0.001 * Scintille, so with 1000 the loss is r itself.
    d.p.Scintille = 1000.0f;
    d.p.Rotate = 2.0f;
    d.Start();
    // The same seed before both SharedRandom calls is what makes r and the value Draw uses agree.
    std::srand(7);
    const int r = SharedRandom() % 1000;
    std::srand(7);
    // LocalTime 0.25 with Rotate 2 gives an angle of 0.5 radians.
    const auto& v = d.Draw({1.0f, 0.25f, 1.0f, 1.0f, 3.0f});
    EXPECT_EQ(Alpha(v[0]), LayerFamily::AlphaByte(255.0f - static_cast<float>(r) * 0.001f * 1000.0f));
    // With Rotate the quad stays in the perspective camera, turned by Rotate * LocalTime about z.
    EXPECT_FALSE(d.device.Has("SetOrthographic"));
    ASSERT_FALSE(d.device.worlds.empty());
    // Elements 0, 1 and 4 hold cos, sin and -sin of that angle, a turn about z.
    const Matrix& w = d.device.worlds.front();
    EXPECT_FLOAT_EQ(w[0], std::cos(0.5f));
    EXPECT_FLOAT_EQ(w[1], std::sin(0.5f));
    EXPECT_FLOAT_EQ(w[4], -std::sin(0.5f));
}

TEST(GFXLayer, FrameStateSetUpAndRestore)
{
    Drawn d;
    d.p.Bilinear = false;
    d.Start();
    // Clearing after Start leaves only the calls of the one drawn frame.
    d.device.calls.clear();
    d.Draw({1.0f, 0.5f, 1.0f, 1.0f, 3.0f});
    const std::vector<std::string> expectedOrder = {
        "SetAlphaOp 0 2", "SetTextureFiltering 0 0", "SetTexture 0 1",  "Draw 4 4",
        "SetAlphaOp 0 0", "SetLighting 0",           "SetAlphaBlend 0", "SetTextureFiltering 0 1"};
    auto at = d.device.calls.begin();
    // Each search starts where the last one matched, so the calls must come in this order, though
    // others may come between them.
    for (const auto& call : expectedOrder)
    {
        at = std::find(at, d.device.calls.end(), call);
        ASSERT_NE(at, d.device.calls.end()) << call;
    }
    // Filtering is only touched for a layer with Bilinear No.
    Drawn e;
    e.Start();
    e.Draw({1.0f, 0.5f, 1.0f, 1.0f, 3.0f});
    // Index equals the call count, so neither filtering call was made with Bilinear left at its
    // default.
    EXPECT_EQ(e.Index("SetTextureFiltering 0 0"), e.device.calls.size());
    EXPECT_EQ(e.Index("SetTextureFiltering 0 1"), e.device.calls.size());
}

namespace
{
// The calls of one frame without the matrix bookkeeping the device does by itself.
std::vector<std::string> StateCalls(const std::vector<std::string>& calls)
{
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c != "projection" && c != "view" && c != "world") out.push_back(c);
    return out;
}
} // namespace

TEST(GFXLayer, FrameCallsInOrderForBothAlphaTypes)
{
    // Camera and texture-stage set-up that both alpha types issue first; the field of view is
    // checked by value below.
    const std::vector<std::string> camera = {
        "SetCameraPosition 0 0 7", "SetCameraTarget 0 0 0", "SetFieldOfView", "SetNearPlane 0.01",
        "SetFarPlane 30",          "SetCameraRoll 0",       "ApplyCamera",    "SetColorOp 0 1",
        "SetColorArg1 0 3",        "SetColorArg2 0 2",      "SetFog 0"};
    const std::vector<std::string> restore = {"SetAlphaOp 0 0", "SetLighting 0", "SetAlphaBlend 0"};
    const struct
    {
        int alphaType;
        bool bilinear;
        // group is the per-alpha-type render state set before the texture, renderer the calls
        // around the quad draw, and after what follows the shared restore; after is empty when
        // Bilinear is on, since filtering is then left alone.
        std::vector<std::string> group, renderer, after;
    } cases[] = {
        {0,
         false,
         {"SetLighting 0", "SetAlphaBlend 1", "SetDepthTest 0", "SetAlphaOp 0 2", "SetAlphaArg1 0 1",
          "SetAlphaArg2 0 2", "SetSrcBlend 4", "SetDestBlend 5", "SetTextureFiltering 0 0"},
         {"SetOrthographic", "Draw 4 4"},
         {"SetTextureFiltering 0 1"}},
        {1,
         true,
         {"SetLighting 1", "SetAlphaBlend 1", "SetDepthTest 0", "SetSrcBlend 1", "SetDestBlend 1"},
         {"SetOrthographic", "SetMaterial 0.5", "Draw 4 4"},
         {}},
    };
    for (const auto& c : cases)
    {
        Drawn d;
        d.p.AlphaType = c.alphaType;
        d.p.Bilinear = c.bilinear;
        d.Start();
        d.device.calls.clear();
        d.Draw({0.5f, 0.5f, 1.0f, 1.0f, 3.0f});
        // The expected list is camera, group, texture, renderer, restore and after, in that order.
        std::vector<std::string> expected = camera;
        expected.insert(expected.end(), c.group.begin(), c.group.end());
        expected.push_back("SetTexture 0 1");
        expected.insert(expected.end(), c.renderer.begin(), c.renderer.end());
        expected.insert(expected.end(), restore.begin(), restore.end());
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        // Whole-list equality, so an extra, missing or reordered state call fails, unlike the
        // ordered search in FrameStateSetUpAndRestore.
        EXPECT_EQ(StateCalls(d.device.calls), expected) << "AlphaType " << c.alphaType;
        EXPECT_EQ(d.device.fieldOfView, 1.4765485f);
    }
}

TEST(GFXLayer, EffectOutsideTheRenderersDrawsNothing)
{
    // The other tests exercise Effect 0 to 3; values just below, just above and far above that
    // range are tried.
    for (int effect : {-1, 4, 100})
    {
        Drawn d;
        d.Start();
        // Set after Start, so Start ran with the default effect.
        d.p.Effect = effect;
        d.device.calls.clear();
        d.Draw({1.0f, 0.5f, 1.0f, 1.0f, 3.0f});
        // Not even the camera set-up is issued for such an effect.
        EXPECT_TRUE(d.device.calls.empty()) << effect;
    }
}

TEST(GFXLayer, Renderer1SlidesOutAtFullOpacity)
{
    Drawn d;
    d.p.Effect = 1;
    d.p.XOffsetEnd = -1.2f;
    d.p.XScaleEnd = 0.5f;
    d.p.Intensity = 0.8f;
    d.Start();
    // Rising: opacity Fade * Intensity.
    auto v = d.Draw({0.5f, 0.5f, 2.0f, 1.0f, 3.0f});
    EXPECT_EQ(Alpha(v[0]), static_cast<uint32_t>(0.5f * 0.8f * 255.0f));
    EXPECT_FLOAT_EQ(v[0].x, 0.5f);
    // A stable frame at LocalTime 1.5, before the fall starts at 2.
    d.Draw({1.0f, 1.5f, 2.0f, 1.0f, 3.0f});
    // Falling, 0.05 s into a 1 s fall: the offset is eased by sin(0.05 / 0.1 * pi / 2).
    v = d.Draw({0.95f, 2.05f, 2.0f, 1.0f, 3.0f});
    EXPECT_EQ(Alpha(v[0]), static_cast<uint32_t>(255.0f * 0.8f));
    const float u = 0.95f - 1.0f;
    const float ease = std::sin(0.05f / 0.1f * 3.14159265f / 2.0f);
    EXPECT_NEAR(v[0].x, (u * 0.5f + 1.0f) * 0.5f + u * -1.2f * ease, 1e-5);
    // Past the first tenth the ease is 1.
    v = d.Draw({0.5f, 2.5f, 2.0f, 1.0f, 3.0f});
    EXPECT_NEAR(v[2].x, (-0.5f * 0.5f + 1.0f) * -0.5f + -0.5f * -1.2f, 1e-5);
    // AlphaType 1: the material follows Fade, the vertex alpha does not while falling.
    Drawn a;
    a.p.Effect = 1;
    a.p.AlphaType = 1;
    // Started at fade 1, then drawn 0.75 s into the fall with Fade 0.25.
    a.Start(1.0f);
    v = a.Draw({0.25f, 2.75f, 2.0f, 1.0f, 3.0f});
    EXPECT_EQ(Alpha(v[0]), 255u);
    // The diffuse material carries Fade itself, 0.25.
    EXPECT_FLOAT_EQ(a.device.draws.back().material.diffuse[0], 0.25f);
}

TEST(GFXLayer, Renderer3TossesAlongAParabolaSharedByAllLayers)
{
    Drawn d;
    d.p.Effect = 3;
    d.p.XOffsetEnd = 0.4f;
    d.p.YOffsetEnd = -0.6f;
    d.Start();
    // Rising: GX, GY grow with LocalTime / LifeTime.
    auto v = d.Draw({0.5f, 1.0f, 2.0f, 2.0f, 4.0f});
    // k = LocalTime * 1.15 / LifeTime = 0.2875, giving GX 0.115 and GY -0.1725.
    const float k = 1.0f * 1.15f / 4.0f;
    // GX and GY are static members of CGfxDrawing, so every drawing in renderer 3 reads and writes
    // the same pair.
    EXPECT_FLOAT_EQ(CGfxDrawing::GX, 0.4f * k);
    EXPECT_FLOAT_EQ(CGfxDrawing::GY, -0.6f * k);
    EXPECT_FLOAT_EQ(v[0].x, 0.5f + 0.4f * k);
    // Rising fade 0.5 gives alpha 127, as in renderer 0.
    EXPECT_EQ(Alpha(v[0]), 127u);
    // Last stable frame: the fall starts from its GY.
    d.Draw({1.0f, 1.9f, 2.0f, 2.0f, 4.0f});
    const float g = CGfxDrawing::GY, D = -0.6f, F = 2.0f;
    EXPECT_FLOAT_EQ(g, -0.6f * 1.9f * 1.15f / 4.0f);
    // Falling: through g at the start, 0.27 g + 0.73 D halfway and D at the end, at full opacity.
    const float taus[] = {0.0f, 1.0f, 2.0f};
    // tau runs 0, F / 2 and F with falling time F = 2; the expected y values are the parabola's
    // three anchor points.
    const float ys[] = {g, 0.27f * g + 0.73f * D, D};
    // Fade drops from 0.99 over the three frames, yet the alpha stays 255.
    float fade = 0.99f;
    for (int i = 0; i < 3; ++i)
    {
        v = d.Draw({fade, 2.0f + taus[i], 2.0f, F, 4.0f});
        fade -= 0.3f;
        EXPECT_NEAR(v[1].y, 0.5f + ys[i], 1e-5) << taus[i];
        // x stays at the unmoved corner while falling; only y follows the parabola.
        EXPECT_FLOAT_EQ(v[1].x, 0.5f);
        EXPECT_EQ(Alpha(v[1]), 255u);
    }
    // A second layer in renderer 3 overwrites the shared pair.
    Drawn other;
    other.p.Effect = 3;
    other.p.YOffsetEnd = 1.0f;
    other.Start();
    // LocalTime 2.0 equals the fall start and still takes the rising formula: 1 * 2 * 1.15 / 4 =
    // 0.575 replaces the first layer's GY.
    other.Draw({0.5f, 2.0f, 2.0f, 2.0f, 4.0f});
    EXPECT_FLOAT_EQ(CGfxDrawing::GY, 1.0f * 2.0f * 1.15f / 4.0f);
    EXPECT_TRUE(d.device.Has("SetOrthographic"));
    EXPECT_FALSE(d.device.Has("SetMaterial 0"));
}

// Only divisions by exactly zero are guarded; negative LifeTime and FallingTime follow the arithmetic.
TEST(GFXLayer, Renderer3GuardsOnlyDivisionsByZero)
{
    const struct
    {
        const char* name;
        float lifeTime, fallingTime;
    } cases[] = {{"Positive", 4.0f, 2.0f},
                 {"NegativeLife", -4.0f, 2.0f},
                 {"NegativeFall", 4.0f, -2.0f},
                 {"ZeroLife", 0.0f, 2.0f},
                 {"ZeroFall", 4.0f, 0.0f}};
    for (const auto& c : cases)
    {
        Drawn d;
        d.p.Effect = 3;
        d.p.XOffsetEnd = 0.4f;
        d.p.YOffsetEnd = -0.6f;
        d.Start();
        auto v = d.Draw({0.5f, 1.0f, 2.0f, c.fallingTime, c.lifeTime});
        // Mirrors the renderer: a zero LifeTime gives k 0 instead of dividing, a negative one a
        // negative k, -0.2875 for -4.
        const float k = c.lifeTime == 0.0f ? 0.0f : 1.0f * 1.15f / c.lifeTime;
        EXPECT_FLOAT_EQ(CGfxDrawing::GX, 0.4f * k) << c.name;
        EXPECT_FLOAT_EQ(CGfxDrawing::GY, -0.6f * k) << c.name;
        EXPECT_FLOAT_EQ(v[0].x, 0.5f + 0.4f * k) << c.name;
        // No stable frame is drawn here, so g is the GY the rising frame above left; tau is 0.5 s
        // into the fall.
        const float g = CGfxDrawing::GY, D = -0.6f, F = c.fallingTime, tau = 0.5f;
        float expected = D;
        // A zero FallingTime skips the parabola and puts y straight at D.
        if (F != 0.0f)
        {
            // For the Positive case, g = -0.1725, D = -0.6 and F = 2 give A about 0.0983 and B
            // about -0.4104, so y at tau 0.5 is about -0.3531, and y at tau 2 comes out as D.
            const float A = (2.0f * (g + D) - 4.0f * (D - 0.27f * (D - g))) / (F * F);
            const float B = ((D - g) - F * F * A) / F;
            expected = A * tau * tau + B * tau + g;
        }
        v = d.Draw({0.4f, 2.0f + tau, 2.0f, F, c.lifeTime});
        EXPECT_NEAR(v[1].y, 0.5f + expected, 1e-5) << c.name;
        // The zero cases must produce no infinity or NaN.
        EXPECT_TRUE(std::isfinite(v[1].y)) << c.name;
    }
}

TEST(GFXLayer, Renderer2ShattersTheGridFromTheFall)
{
    Drawn d;
    d.p.Effect = 2;
    d.p.AlphaType = 1;
    d.p.Intensity = 0.5f;
    d.p.XScale = 0.5f;
    d.Start();
    // Effect 2 was set before Start, so Start built the grid.
    ASSERT_TRUE(d.drawing.HasGrid());
    const auto grid = d.drawing.GridVertices();
    // 5766 vertices at six per cell, the stride of the loop below, make 961 cells.
    ASSERT_EQ(grid.size(), 5766u);
    // Adjacent vertices step by 1/15 in x, and u runs the other way as 1 - (x + 1) * 15 / 31,
    // giving 1 - 1/31 at the second vertex.
    EXPECT_FLOAT_EQ(grid[0].x, -1.0f);
    EXPECT_FLOAT_EQ(grid[1].x, -1.0f + 1.0f / 15.0f);
    EXPECT_FLOAT_EQ(grid[1].u0, 1.0f - 1.0f / 31.0f);
    // Vertex 0 has white channels with alpha byte 0; vertex 3 is all zero.
    EXPECT_EQ(grid[0].color, 0xFFFFFFu);
    EXPECT_EQ(grid[3].color, 0u);
    EXPECT_EQ(grid[0].nz, 1.0f);
    // Texture coordinates: 1 - (x + 1) * 0.48387095 (15/31 as one single-precision factor) at every cell.
    for (size_t i = 0; i < grid.size(); i += 6)
    {
        EXPECT_EQ(grid[i].u0, 1.0f - (grid[i].x + 1.0f) * 0.48387095f) << i;
        EXPECT_EQ(grid[i].v0, 1.0f - (grid[i].y + 1.0f) * 0.48387095f) << i;
        EXPECT_EQ(grid[i + 4].u0, 1.0f - (grid[i].x + 1.0f) * 0.48387095f - 0.032258064f) << i;
    }
    // The first buffer the device created holds the grid; it is dynamic and the fall rewrites its
    // vertices in place.
    auto* buffer = d.device.buffers.front().get();
    EXPECT_TRUE(buffer->dynamic);
    // The last index is 5765, the number of the last vertex.
    EXPECT_EQ(buffer->indices[5765], 5765);
    EXPECT_FLOAT_EQ(buffer->vertices[6].x, grid[6].x);
    // Before the fall the grid stays flat.
    d.Draw({1.0f, 1.0f, 2.0f, 1.0f, 3.0f});
    EXPECT_TRUE(d.device.Has("DrawTriangles"));
    EXPECT_TRUE(d.device.Has("SetCullMode 0"));
    // The grid goes through DrawTriangles and leaves draws empty, so the device's current material
    // is read: emissive Fade * Intensity = 1 * 0.5; a recorded quad draw would compare 0 with 0.5
    // and fail.
    EXPECT_FLOAT_EQ(d.device.draws.empty() ? d.device.material.emissive[0] : 0.0f, 0.5f);
    EXPECT_EQ(buffer->vertices[7].z, 0.0f);
    // World = scale (3 XScale, 3 YScale, 1) with the offsets as translation.
    EXPECT_TRUE(std::any_of(d.device.worlds.begin(), d.device.worlds.end(),
                            [](const Matrix& w) { return w[0] == 1.5f && w[5] == 3.0f && w[10] == 1.0f; }));
    // 1 s into the fall: triangle 0 turns by sin(0) = 0, so it only lifts by d = (0.1 t^2)^2; the others
    // turn about their centroids.
    d.Draw({0.5f, 3.0f, 2.0f, 1.0f, 3.0f});
    EXPECT_FLOAT_EQ(buffer->vertices[0].x, grid[0].x);
    EXPECT_FLOAT_EQ(buffer->vertices[0].z, 0.01f);
    EXPECT_FLOAT_EQ(buffer->vertices[2].z, 0.01f);
    EXPECT_NE(buffer->vertices[3].x, grid[3].x);
}

// Start builds no grid for the default effect, so switching to renderer 2 afterwards issues
// neither DrawTriangles nor a quad draw.
TEST(GFXLayer, Renderer2WithoutAGridDrawsNothing)
{
    Drawn d;
    d.Start();
    d.p.Effect = 2; // set only after Start
    d.device.calls.clear();
    d.Draw({1.0f, 3.0f, 2.0f, 1.0f, 3.0f});
    EXPECT_FALSE(d.device.Has("DrawTriangles"));
    EXPECT_TRUE(d.device.draws.empty());
}

namespace
{
// Gives each layer test a fake device, an empty operation list for the factory and a clock in
// fixed-step mode at frame 0, so every test starts from the same clock state.
class LayerObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FrameClock::SetFixedStep(true, 100.0f);
        FrameClock::SetFrameNumber(0);
    }
    // Turns fixed step off again so later tests get the normal clock.
    void TearDown() override { FrameClock::SetFixedStep(false, 0.0f); }
    CFakeDevice device;
    OperationList none;
};
} // namespace

TEST_F(LayerObjects, GfxLayerParametersAndLife)
{
    // The factory builds layers by type name; the dynamic_cast shows the GFXLayer name yields a
    // CGFXLayer.
    auto layer = CLayerFactory::Instance().CreateLayer(&device, none, "GFXLayer");
    auto* gfx = dynamic_cast<CGFXLayer*>(layer.get());
    ASSERT_NE(gfx, nullptr);
    // rfind at position 0 tests that the name starts with the prefix.
    EXPECT_EQ(gfx->GetName().rfind("Gfx Layer [", 0), 0u);
    EXPECT_TRUE(gfx->GetAutoDelete());
    const GfxParameters& p = gfx->Parameters();
    EXPECT_EQ(p.XScale, 1.0f);
    EXPECT_EQ(p.Intensity, 1.0f);
    EXPECT_TRUE(p.Bilinear);
    EXPECT_EQ(p.RenderType, 1);
    EXPECT_EQ(p.QuadCoefFall, 0.5f);
    // Every listed name must be accepted; values are given as text and parsed by field type, as
    // the checks below show for an int, a string, a float and a Yes/No flag.
    const std::pair<const char*, const char*> sets[] = {
        {"Effect", "3"},        {"AlphaType", "1"},     {"AlphaTexture", "a.png"}, {"Texture", "t.s6.MEMORY"},
        {"XOffset", "0.1"},     {"YOffset", "0.2"},     {"XOffsetStart", "1"},     {"YOffsetStart", "2"},
        {"XOffsetEnd", "3"},    {"YOffsetEnd", "4"},    {"XScaleStart", "5"},      {"YScaleStart", "6"},
        {"XScaleEnd", "7"},     {"YScaleEnd", "8"},     {"XScale", "9"},           {"YScale", "10"},
        {"Scintille", "11"},    {"Rotate", "12"},       {"Intensity", "13"},       {"QuadCoefRise", "14"},
        {"QuadCoefFall", "15"}, {"RenderType", "16"},   {"Bilinear", "No"},        {"RisingTime", "0.1"},
        {"StableTime", "0.1"},  {"FallingTime", "0.8"}, {"StartTime", "0"}};
    for (const auto& [name, text] : sets)
        EXPECT_TRUE(gfx->SetParameter(name, text)) << name;
    EXPECT_EQ(p.Effect, 3);
    EXPECT_EQ(p.AlphaTexture, "a.png");
    EXPECT_EQ(p.YScaleEnd, 8.0f);
    EXPECT_EQ(p.RenderType, 16);
    EXPECT_FALSE(p.Bilinear);
    // An unknown name throws CUserException rather than returning false.
    EXPECT_THROW(gfx->SetParameter("Colour", "1"), CUserException);
    // Clears the AlphaTexture set above before Start.
    gfx->SetParameter("AlphaTexture", "");
    gfx->Start();
    // LifeTime = RisingTime + StableTime + FallingTime = 0.1 + 0.1 + 0.8 = 1.
    EXPECT_FLOAT_EQ(gfx->GetLifeTime(), 1.0f);
    // Start leaves one texture and one buffer alive on the device; Stop releases both.
    EXPECT_EQ(device.texturesAlive, 1);
    EXPECT_EQ(device.buffersAlive, 1);
    gfx->Stop();
    EXPECT_EQ(device.texturesAlive, 0);
    EXPECT_EQ(device.buffersAlive, 0);
}

TEST_F(LayerObjects, FlashFrameIsAdditiveWithMaterialFade)
{
    // Drawn with a null texture and fade 0.25.
    CFlash::DrawFrame(device, nullptr, 0.25f);
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& draw = device.draws[0];
    // Diffuse, ambient and emissive carry the fade; specular stays 0.
    EXPECT_EQ(draw.material.diffuse[1], 0.25f);
    EXPECT_EQ(draw.material.ambient[2], 0.25f);
    EXPECT_EQ(draw.material.emissive[0], 0.25f);
    EXPECT_EQ(draw.material.specular[0], 0.0f);
    EXPECT_EQ(draw.vertices[0].u0, 0.002f);
    // Top byte 0x7F gives alpha 127 over white channels.
    EXPECT_EQ(draw.vertices[0].color, 0x7FFFFFFFu);
    const std::vector<std::string> order = {
        "SetOrthographic", "SetAlphaOp 0 1",   "SetLighting 1", "SetAlphaBlend 1", "SetSrcBlend 1",
        "SetDestBlend 1",  "SetMaterial 0.25", "Draw 4 4",      "SetLighting 0",   "SetAlphaBlend 0"};
    auto at = device.calls.begin();
    for (const auto& call : order)
    {
        at = std::find(at, device.calls.end(), call);
        EXPECT_NE(at, device.calls.end()) << call;
    }
    // The complete state sequence without matrix bookkeeping, compared whole, so any extra or
    // reordered call fails.
    const std::vector<std::string> all = {
        "SetOrthographic",  "SetColorOp 0 1",   "SetColorArg1 0 3",   "SetColorArg2 0 2", "SetAlphaOp 0 1",
        "SetAlphaArg1 0 1", "SetAlphaArg2 0 2", "SetStageOption 0 0", "SetLighting 1",    "SetAlphaBlend 1",
        "SetDepthTest 0",   "SetFog 0",         "SetSrcBlend 1",      "SetDestBlend 1",   "SetTexture 0 0",
        "SetMaterial 0.25", "Draw 4 4",         "SetAlphaOp 0 0",     "SetLighting 0",    "SetAlphaBlend 0"};
    std::vector<std::string> seen;
    for (const auto& c : device.calls)
        if (c != "projection" && c != "view" && c != "world") seen.push_back(c);
    EXPECT_EQ(seen, all);
    // The factory also builds Flash by that name.
    auto layer = CLayerFactory::Instance().CreateLayer(&device, none, "Flash");
    EXPECT_EQ(layer->GetName().rfind("Flash Layer [", 0), 0u);
}

TEST_F(LayerObjects, DynaTextureForwardsToTheDynamicTexture)
{
    // An 8 by 8 texture made dynamic under the name lava, the name the layer looks up.
    CTexture* texture = device.CreateTexture();
    texture->Width = texture->Height = 8;
    texture->CreateDynamic("lava", "Plasma");
    auto layer = CLayerFactory::Instance().CreateLayer(&device, none, "DynaTexture");
    layer->SetParameter("TextureName", "lava");
    // The forwarded value reaches the dynamic texture's effect by the time Start returns.
    layer->AddForwardedParameter("UpdateInterval", "0.25");
    layer->Start();
    EXPECT_FLOAT_EQ(texture->Effect->UpdateInterval, 0.25f);
    // The envelope is not started: LifeTime keeps its value.
    EXPECT_EQ(layer->GetLifeTime(), -1.0f);
    layer->Stop();
    device.calls.clear();
    // After Stop no device call at all is made.
    layer->RenderIfLive();
    EXPECT_TRUE(device.calls.empty());
    // A missing texture is ignored.
    auto missing = CLayerFactory::Instance().CreateLayer(&device, none, "DynaTexture");
    missing->SetParameter("TextureName", "nothing");
    missing->AddForwardedParameter("UpdateInterval", "0.5");
    // Start with an unknown texture name must not throw.
    EXPECT_NO_THROW(missing->Start());
    // Removes the name so it does not stay registered on the device.
    device.UnregisterDynamicTexture("lava");
}
