// The multi-image and disturbed-image layers on the memory device: AnimGFXLayer stepping and trails,
// ParasitesLayer jitter, OnduleGFXLayer's wave grid and InfiniteZoom's nest, with their script errors.
#include "FakeDevice.h"

#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "effects/ImageList.h"
#include "layers/AnimGFXLayer.h"
#include "layers/InfiniteZoom.h"
#include "layers/LayerFactory.h"
#include "layers/ParasitesLayers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// Takes the top byte of the packed vertex colour, which these tests read as the vertex opacity
// from 0 to 255. The low three bytes are the RGB, which some tests check on their own by masking
// with 0xFFFFFF.
uint32_t Alpha(const Vertex& v)
{
    return v.color >> 24;
}

// The values the shared random generator gives after srand(seed).
std::vector<int> RandomValues(unsigned seed, int count)
{
    // Seeds the generator and draws count values through SharedRandom, the same call the layers
    // use, so the values match what a layer would draw after this seed.
    std::srand(seed);
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(SharedRandom());
    // Reseeding with the same seed rewinds the generator, so the layer's next draws repeat exactly
    // the values returned here. Without it the test would predict values the layer never sees.
    std::srand(seed);
    return values;
}

// Compares all 16 floats of the matrix exactly with the identity. Any rounding left in a matrix
// that should be still, such as a turn by a tiny angle, fails it.
bool IsIdentity(const Matrix& m)
{
    const Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return m == identity;
}

// Runs the action and returns the text of a CUserException it throws, or an empty string when
// nothing is thrown. Exceptions of any other type are not caught and reach the test.
std::string ErrorOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const CUserException& e)
    {
        return e.Text();
    }
    return {};
}

// Layers made through the factory read the shared FrameClock, so each test pins it to a fixed step
// and frame 0. TearDown turns the fixed step off again so that later tests do not inherit it.
class LayerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FrameClock::SetFixedStep(true, 100.0f);
        FrameClock::SetFrameNumber(0);
    }
    void TearDown() override { FrameClock::SetFixedStep(false, 0.0f); }
    // Builds the layer by type name through the factory singleton on the fake device with an empty
    // operation list. Parameters are then applied in the given order, the way a script would set
    // them, and the result of each SetParameter is ignored.
    std::unique_ptr<CLayer> Create(const std::string& type,
                                   const std::vector<std::pair<std::string, std::string>>& parameters)
    {
        auto layer = CLayerFactory::Instance().CreateLayer(&device, none, type);
        for (const auto& [name, text] : parameters)
            layer->SetParameter(name, text);
        return layer;
    }
    // Records draw calls, state calls, world matrices, buffers and live texture counts. The
    // assertions below read these instead of a real screen.
    CFakeDevice device;
    OperationList none;
};
} // namespace

// ---------------------------------------------------------------------------------------------------
// Image lists

TEST(ImageList, SpacesAroundACommaAreNotPartOfTheName)
{
    // Each text is paired with the names SplitFileNames must return. Whitespace around each name
    // is trimmed, spaces inside a name are kept, and empty entries are dropped. As a result "" and
    // " , " both give an empty list.
    const struct
    {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"a.jpg,b.jpg", {"a.jpg", "b.jpg"}},
        {"a.jpg , b.jpg", {"a.jpg", "b.jpg"}},
        {" a.jpg,\tb.jpg ", {"a.jpg", "b.jpg"}},
        {"my image.jpg, c.png", {"my image.jpg", "c.png"}},
        {"a.jpg,,  ,b.jpg,", {"a.jpg", "b.jpg"}},
        {"", {}},
        {" , ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageList::SplitFileNames(c.text), c.names) << "[" << c.text << "]";
}

TEST(ImageList, ImagesBeyondAShorterAlphaListLoadWithoutAlphaMap)
{
    CFakeDevice device;
    std::vector<CTexture*> textures;
    // Alpha names are paired with images by position. Three images and two alpha names give the
    // third image an empty AlphaName, and the image still loads.
    ImageList::Load(device, "a.s6.MEMORY , b.s6.MEMORY,c.s6.MEMORY", "x.png ,y.png", textures);
    ASSERT_EQ(textures.size(), 3u);
    EXPECT_EQ(textures[0]->Name, "a.s6.MEMORY");
    EXPECT_EQ(textures[1]->Name, "b.s6.MEMORY");
    EXPECT_EQ(textures[0]->AlphaName, "x.png");
    EXPECT_EQ(textures[1]->AlphaName, "y.png");
    EXPECT_EQ(textures[2]->AlphaName, "");
    // Each loaded image counts as one live texture on the fake device, so 3 here. After Release
    // the count goes back to 0 and the vector is emptied.
    EXPECT_EQ(device.texturesAlive, 3);
    ImageList::Release(device, textures);
    EXPECT_TRUE(textures.empty());
    EXPECT_EQ(device.texturesAlive, 0);
}

// ---------------------------------------------------------------------------------------------------
// AnimGFXLayer

namespace
{
// Drives CAnimDrawing directly, without a layer or a script. The device, the drawing and its
// parameters live together, and the parameters are passed to every Start and Draw.
struct Anim
{
    CFakeDevice device;
    CAnimDrawing drawing;
    AnimParameters p;

    explicit Anim(int images = 3, int renderer = 0)
    {
        // Renderer and Effect are both set by hand because this bypasses SetParameter, which would
        // otherwise derive Renderer from Effect. The texture list is i0.s6.MEMORY, i1.s6.MEMORY
        // and so on.
        p.Renderer = p.Effect = renderer;
        for (int i = 0; i < images; ++i)
            p.Texture += (i ? ",i" : "i") + std::to_string(i) + ".s6.MEMORY";
    }
    // The drawing is started under the name "test", which error messages quote.
    void Start(float fade = 0.0f) { drawing.Start(device, p, fade, "test"); }
    // Draws one frame and returns its draw calls.
    std::vector<CFakeDevice::DrawCall> Draw(float fade, float t)
    {
        // The draws are cleared first so that the returned vector holds only this frame's calls.
        // Draw receives the fade and the time as one struct.
        device.draws.clear();
        drawing.Draw(device, p, {fade, t});
        return device.draws;
    }
};
} // namespace

TEST(AnimGFXLayer, EmptyTextureListIsAFatalErrorAtStart)
{
    for (const char* text : {"", " , ", "\t"})
    {
        // Each text names no image at all, whether it is empty, only a comma with spaces, or only
        // a tab.
        Anim a(0);
        a.p.Texture = text;
        const std::string error = ErrorOf([&] { a.Start(); });
        // A generated name carries brackets of its own: the name is quoted, not bracketed again.
        EXPECT_EQ(error.rfind("AnimGFXLayer \"test\" : ", 0), 0u) << error;
        EXPECT_NE(error.find("names no image"), std::string::npos) << error;
        // A failed Start leaves no texture alive on the device.
        EXPECT_EQ(a.device.texturesAlive, 0);
    }
}

TEST(AnimGFXLayer, StepsOnlyWhenMoreThanSpeedAnimHasPassed)
{
    Anim a(3);
    // A step happens only when t − LastStep is strictly greater than 0.5. So t = 0.5 from LastStep
    // 0 does not step, and t = 0.51 does.
    a.p.SpeedAnim = 0.5f;
    a.Start();
    // Stable frames: (time, index after the frame, LastStep after the frame).
    const struct
    {
        float t;
        int index;
        float lastStep;
    } frames[] = {{0.5f, 0, 0.0f}, {0.51f, 1, 0.51f}, {0.9f, 1, 0.51f},
                  {1.2f, 2, 1.2f}, {1.8f, 0, 1.8f},   {2.31f, 1, 2.31f}};
    // Trace with 3 images: 0.51 steps to 1; 0.9 is only 0.39 later, so no step; 1.2 steps to 2;
    // 1.8 wraps to 0; 2.31 steps to 1. Each step sets LastStep to the frame time.
    for (const auto& f : frames)
    {
        a.Draw(1.0f, f.t);
        EXPECT_EQ(a.drawing.ImageIndex, f.index) << f.t;
        EXPECT_FLOAT_EQ(a.drawing.LastStep, f.lastStep) << f.t;
    }
    // Most recent first: the image that was showing and when it was left.
    EXPECT_FLOAT_EQ(a.drawing.History[0].Time, 2.31f);
    // History[0] is the last step at 2.31, which left image 0. History[3] is the first step at
    // 0.51, which also left image 0. In between sit (1.8, 2) and (1.2, 1).
    EXPECT_EQ(a.drawing.History[0].Index, 0);
    EXPECT_FLOAT_EQ(a.drawing.History[3].Time, 0.51f);
    EXPECT_EQ(a.drawing.History[3].Index, 0);
    // A SpeedAnim shorter than a frame steps once per frame.
    Anim fast(4);
    fast.p.SpeedAnim = 0.001f;
    fast.Start();
    // Even though t = 1.0 is a thousand SpeedAnim periods after LastStep 0, the frame advances by
    // exactly one image.
    fast.Draw(1.0f, 1.0f);
    EXPECT_EQ(fast.drawing.ImageIndex, 1);
    // One image: stepping wraps to the same image.
    Anim one(1);
    one.Start();
    // With one image the step still happens and resets LastStep to 1.5. The index wraps back to 0.
    one.Draw(1.0f, 1.5f);
    EXPECT_EQ(one.drawing.ImageIndex, 0);
    EXPECT_FLOAT_EQ(one.drawing.LastStep, 1.5f);
}

TEST(AnimGFXLayer, Renderer0RisesOnTheFirstImageAndFallsOnTheLast)
{
    Anim a(3);
    a.p.XOffsetStart = 0.4f;
    a.p.XScaleEnd = 0.5f;
    a.Start();
    auto draws = a.Draw(1.0f, 2.0f);
    // SpeedAnim defaults to 1, so t = 2.0 steps to image 1 and t = 3.5 steps to image 2.
    a.Draw(1.0f, 3.5f);
    ASSERT_EQ(a.drawing.ImageIndex, 2);
    // PrevFade 0 makes the next fade of 0.5 count as rising, because the fade went up from the
    // value left by the last frame.
    a.drawing.PrevFade = 0.0f;
    // Rising: back to image 0, history cleared, the Start motion weighted by 1 - Fade.
    draws = a.Draw(0.5f, 0.2f);
    EXPECT_EQ(a.drawing.ImageIndex, 0);
    EXPECT_FLOAT_EQ(a.drawing.LastStep, 0.2f);
    EXPECT_EQ(a.drawing.History[0].Time, -1.0f);
    ASSERT_EQ(draws.size(), 1u);
    // With Fade 0.5 and XOffsetStart 0.4, the first corner is at 0.5 + 0.5 × 0.4 = 0.7.
    EXPECT_FLOAT_EQ(draws[0].vertices[0].x, 0.5f + 0.5f * 0.4f);
    // 0.5 × 255 = 127.5, which gives the byte 127.
    EXPECT_EQ(Alpha(draws[0].vertices[0]), 127u);
    // Falling (PrevFade above Fade): the last image with the End motion, no stepping.
    a.Draw(1.0f, 1.0f);
    // t = 9.0 is far past LastStep, yet the index stays at 2 because falling does not step in
    // renderer 0.
    draws = a.Draw(0.6f, 9.0f);
    EXPECT_EQ(a.drawing.ImageIndex, 2);
    // With Fade 0.6 and XScaleEnd 0.5 the corner is ((0.6 − 1) × 0.5 + 1) × 0.5 = 0.4.
    EXPECT_FLOAT_EQ(draws[0].vertices[0].x, ((0.6f - 1.0f) * 0.5f + 1.0f) * 0.5f);
    // 0.6 × 255 = 153, and the falling frame stores 0.6 as PrevFade.
    EXPECT_EQ(Alpha(draws[0].vertices[0]), static_cast<uint32_t>(0.6f * 255.0f));
    EXPECT_EQ(a.drawing.PrevFade, 0.6f);
}

TEST(AnimGFXLayer, Renderer0FlickersWhileFullyOnInBothAlphaTypes)
{
    for (int alphaType : {0, 1})
    {
        Anim a(2);
        a.p.AlphaType = alphaType;
        // With Scintille 100, each fully-on frame takes a random dip of up to (999 / 1000) × 100
        // below full opacity.
        a.p.Scintille = 100.0f;
        a.Start();
        // Seed 11 is the sequence the next Draw reads. AlphaType 0 uses the first value for the
        // vertex alpha. AlphaType 1 puts its flicker in the material from the second value.
        const auto r = RandomValues(11, 2);
        auto draws = a.Draw(1.0f, 0.2f);
        ASSERT_EQ(draws.size(), 1u);
        if (alphaType == 0)
            EXPECT_EQ(Alpha(draws[0].vertices[0]),
                      LayerFamily::AlphaByte(255.0f - (r[0] % 1000) * 0.001f * 100.0f));
        else
        {
            // A second draw gives the material's flicker; the vertex alpha is 0.
            EXPECT_EQ(Alpha(draws[0].vertices[0]), 0u);
            // With AlphaType 1 the dip comes off 1.0 in the material's emissive value rather than
            // off 255 in the vertex byte.
            EXPECT_FLOAT_EQ(draws[0].material.emissive[0], 1.0f - (r[1] % 1000) * 0.001f * 100.0f);
        }
        // Rising draws nothing from the generator.
        a.drawing.PrevFade = 0.0f;
        // Reseeding to 5 just before a rising frame shows whether that frame consumed any random
        // values.
        std::srand(5);
        a.Draw(0.5f, 0.3f);
        // If the rising frame drew from the generator, this would be the second value after
        // srand(5) or later, not the first.
        const int next = SharedRandom();
        EXPECT_EQ(next, RandomValues(5, 1)[0]);
    }
}

TEST(AnimGFXLayer, Renderer1TrailsFadeAndAreClamped)
{
    // Four images stepping every 0.5 s; the fall starts at 2.1 s, inside the first four seconds.
    Anim a(4, 1);
    a.p.SpeedAnim = 0.5f;
    a.Start();
    // This rising frame at t = 0 sets LastStep to 0. The three stable frames then step at 0.6, 1.2
    // and 1.8, reaching image 3.
    a.Draw(0.5f, 0.0f);
    for (float t : {0.6f, 1.2f, 1.8f})
        a.Draw(1.0f, t);
    ASSERT_EQ(a.drawing.ImageIndex, 3);
    // Falling keeps stepping: at 2.35 s the step of 1.8 is 0.55 s old.
    auto draws = a.Draw(0.9f, 2.35f);
    EXPECT_EQ(a.drawing.ImageIndex, 0);
    // One draw for the current image plus one trail for each of the four history entries.
    ASSERT_EQ(draws.size(), 5u);
    // The current image is drawn fully opaque white.
    EXPECT_EQ(draws[0].vertices[0].color, 0xFFFFFFFFu);
    // History: (2.35, 3), (1.8, 2), (1.2, 1), (0.6, 0). g = 1 - age / 0.5, held at 0 once older.
    const float ages[] = {0.0f, 0.55f, 1.15f, 1.75f};
    for (int k = 0; k < 4; ++k)
    {
        // The ages give g = 1, −0.1, −1.3 and −2.5. Clamping at 0 leaves only the newest trail
        // visible.
        const float g = std::max(0.0f, 1.0f - ages[k] / 0.5f);
        EXPECT_EQ(Alpha(draws[static_cast<size_t>(k) + 1].vertices[0]),
                  LayerFamily::AlphaByte(255.0f * g * 0.8f))
            << k;
        EXPECT_EQ(draws[static_cast<size_t>(k) + 1].vertices[2].color & 0xFFFFFF, 0xFFFFFFu);
    }
    // The older trails would wrap to bytes like 0xEC without the clamp; they are 0.
    EXPECT_EQ(Alpha(draws[2].vertices[0]), 0u);
    EXPECT_EQ(Alpha(draws[4].vertices[0]), 0u);
    // The newest trail has g = 1, and 255 × 1 × 0.8 = 204.
    EXPECT_EQ(Alpha(draws[1].vertices[0]), 204u);
}

TEST(AnimGFXLayer, Renderer1TrailsOnlyWithinImageCountSeconds)
{
    // Three images and the fall after 73 s: the history's time stamps are above 3, no trail.
    Anim late(3, 1);
    // At SpeedAnim 0.05 the frames at 72.9, 73.0 and 73.01 show history time stamps far above the
    // image count of 3 seconds.
    late.p.SpeedAnim = 0.05f;
    late.Start();
    late.Draw(1.0f, 72.9f);
    late.Draw(1.0f, 73.0f);
    auto draws = late.Draw(0.99f, 73.01f);
    // Only the current image is drawn, with no trail.
    EXPECT_EQ(draws.size(), 1u);
    // The same layer falling within its first three seconds draws its trails (AlphaType 1 by material).
    Anim early(3, 1);
    early.p.SpeedAnim = 0.05f;
    early.p.AlphaType = 1;
    early.Start();
    // The stable frame at 1.0 steps from LastStep 0 and leaves image 0 at 1.0. The frame at 1.06
    // is 0.06 later, more than 0.05, so it leaves image 1 at 1.06.
    early.Draw(1.0f, 1.0f);
    early.Draw(1.0f, 1.06f);
    // This falling frame is only 0.02 after the last step, so it does not step. Two history
    // entries give two trails and three draws.
    draws = early.Draw(0.5f, 1.08f);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(Alpha(draws[1].vertices[0]), 0u);
    const float g = 1.0f - (1.08f - 1.06f) / 0.05f;
    // With age 0.02, g = 1 − 0.02 / 0.05 = 0.6. The diffuse value is 0.6 × fade 0.5 × 0.8 = 0.24,
    // and the vertex alpha stays 0 because AlphaType 1 draws through the material.
    EXPECT_NEAR(draws[1].material.diffuse[0], g * 0.5f * 0.8f, 1e-5);
}

TEST_F(LayerFixture, AnimGFXLayerParametersEffectAndLife)
{
    auto layer = Create("AnimGFXLayer", {{"Texture", "a.s6.MEMORY, b.s6.MEMORY"},
                                         {"AlphaTexture", "m.png"},
                                         {"StableTime", "2"},
                                         {"FallingTime", "1"}});
    auto* anim = dynamic_cast<CAnimGFXLayer*>(layer.get());
    ASSERT_NE(anim, nullptr);
    // The generated name begins with the bracketed prefix. The earlier error test relies on this
    // when it expects the name to be quoted and not bracketed again.
    EXPECT_EQ(anim->GetName().rfind("Anim Gfx Layer [", 0), 0u);
    const AnimParameters& p = anim->Parameters();
    // These are the defaults when the script sets no value.
    EXPECT_EQ(p.SpeedAnim, 1.0f);
    EXPECT_EQ(p.XScale, 1.0f);
    EXPECT_EQ(p.Scintille, 0.0f);
    // Effect: 0 and 1 choose the renderer, other numbers are kept and change nothing.
    const struct
    {
        const char* text;
        int stored, renderer;
    } effects[] = {{"1", 1, 1}, {"2", 2, 1}, {"0", 0, 0}, {"7", 7, 0}, {"x", 7, 0}, {"0x1", 1, 1}};
    for (const auto& e : effects)
    {
        EXPECT_TRUE(anim->SetParameter("Effect", e.text));
        EXPECT_EQ(anim->GetEffect(), std::to_string(e.stored)) << e.text;
        EXPECT_EQ(p.Renderer, e.renderer) << e.text;
    }
    // Every listed name is accepted. Each is set to "1", which also changes XScale, SpeedAnim and
    // Scintille before Start.
    for (const char* name : {"AlphaType", "XOffset", "YOffset", "XOffsetStart", "YOffsetStart", "XOffsetEnd",
                             "YOffsetEnd", "XScaleStart", "YScaleStart", "XScaleEnd", "YScaleEnd", "XScale",
                             "YScale", "SpeedAnim", "Scintille"})
        EXPECT_TRUE(anim->SetParameter(name, "1")) << name;
    anim->Start();
    // StableTime 2 plus FallingTime 1 gives a life of 3 seconds.
    EXPECT_FLOAT_EQ(anim->GetLifeTime(), 3.0f);
    ASSERT_EQ(anim->Drawing().ImageCount(), 2);
    EXPECT_EQ(anim->Drawing().Textures()[1]->Name, "b.s6.MEMORY");
    // The single alpha name pairs only with the first image, so the second image has none.
    EXPECT_EQ(anim->Drawing().Textures()[1]->AlphaName, "");
    EXPECT_EQ(device.texturesAlive, 2);
    // Stop gives back both textures.
    anim->Stop();
    EXPECT_EQ(device.texturesAlive, 0);
}

TEST(AnimGFXLayer, FrameStatesInOrderForBothAlphaTypes)
{
    const struct
    {
        int alphaType;
        std::vector<std::string> group;
    } cases[] = {
        {0,
         {"SetLighting 0", "SetAlphaBlend 1", "SetDepthTest 0", "SetAlphaOp 0 2", "SetAlphaArg1 0 1",
          "SetAlphaArg2 0 2", "SetSrcBlend 4", "SetDestBlend 5"}},
        {1, {"SetLighting 1", "SetAlphaBlend 1", "SetDepthTest 0", "SetSrcBlend 1", "SetDestBlend 1"}},
    };
    for (const auto& c : cases)
    {
        Anim a(2);
        a.p.AlphaType = c.alphaType;
        a.Start();
        // The state calls made by Start are cleared so that only this frame's sequence is
        // compared.
        a.device.calls.clear();
        a.Draw(0.5f, 0.1f);
        std::vector<std::string> expected = {"SetOrthographic"};
        expected.insert(expected.end(), c.group.begin(), c.group.end());
        // AlphaType 1 sets the material with the fade, 0.5 here, just before the texture is bound.
        if (c.alphaType == 1) expected.push_back("SetMaterial 0.5");
        for (const char* s :
             {"SetTexture 0 1", "Draw 4 4", "SetAlphaOp 0 0", "SetLighting 0", "SetAlphaBlend 0"})
            expected.push_back(s);
        std::vector<std::string> seen;
        for (const auto& call : a.device.calls)
            if (call != "projection" && call != "view" && call != "world") seen.push_back(call);
        EXPECT_EQ(seen, expected) << c.alphaType;
    }
}

// ---------------------------------------------------------------------------------------------------
// ParasitesLayer

TEST_F(LayerFixture, ParasitesJitterFollowsTheRandomSequence)
{
    // These are the values the parameters below set, used to predict the jittered draw.
    const float ei = 0.004f, fade = 0.8f, intensity = 0.9f;
    auto layer = Create("ParasitesLayer", {{"Texture", "p.s6.MEMORY"},
                                           {"EffectIntensity", "0.004"},
                                           {"Intensity", "0.9"},
                                           {"XScale", "0.5"},
                                           {"YScale", "0.6"}});
    auto* parasites = dynamic_cast<CParasitesLayer*>(layer.get());
    ASSERT_NE(parasites, nullptr);
    EXPECT_EQ(parasites->GetName().rfind("Parasites Layer [", 0), 0u);
    parasites->Start();
    // Start builds the quad from XScale and YScale: corner 0 is at (0.5, −0.6).
    EXPECT_FLOAT_EQ(parasites->StartedQuad()[0].x, 0.5f);
    EXPECT_FLOAT_EQ(parasites->StartedQuad()[0].y, -0.6f);
    // The texture coordinates are inset by 0.002 from the edges, to 0.998 and 0.002.
    EXPECT_FLOAT_EQ(parasites->StartedQuad()[0].u0, 0.998f);
    EXPECT_FLOAT_EQ(parasites->StartedQuad()[3].v0, 0.002f);

    // Effect 0: opacity, angle, x and y; the shake is one-sided.
    auto r = RandomValues(21, 4);
    parasites->DrawFrame(fade);
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& v = device.draws[0].vertices;
    EXPECT_EQ(Alpha(v[0]), LayerFamily::AlphaByte((1.0f - r[0] / 32768.0f * ei) * fade * intensity * 255.0f));
    const float theta = r[1] / 32768.0f * ei * 2.0f * std::numbers::pi_v<float>;
    // x moves between −0.4 × ei and 0.1 × ei, and y only upwards. This is what makes the shake
    // one-sided.
    const float dx = (r[2] / 65536.0f - 0.4f) * ei, dy = r[3] / 65536.0f * ei;
    EXPECT_FLOAT_EQ(v[0].x, 0.5f + dx);
    EXPECT_FLOAT_EQ(v[0].y, -0.6f + dy);
    ASSERT_GE(device.worlds.size(), 2u);
    // The turn is read from the world matrix set for the draw as cos(theta) and sin(theta) in its
    // first row.
    const Matrix& world = device.worlds[device.worlds.size() - 2]; // the last one is PopMatrices' restore
    EXPECT_FLOAT_EQ(world[0], std::cos(theta));
    EXPECT_FLOAT_EQ(world[1], std::sin(theta));
    EXPECT_FLOAT_EQ(world[4], -std::sin(theta));
    const int next = SharedRandom();
    // The fifth value after srand(21) comes next only if the frame consumed exactly four.
    EXPECT_EQ(next, RandomValues(21, 5)[4]) << "four draws per frame";

    // Effect 1: a zoom pulse of EI * Fade and a centred shift.
    parasites->SetParameter("Effect", "1");
    parasites->SetParameter("EffectIntensity", "1");
    r = RandomValues(22, 3);
    device.draws.clear();
    parasites->DrawFrame(1.0f);
    const Matrix& pulse = device.worlds[device.worlds.size() - 2];
    // With EffectIntensity 1 and fade 1 the pulse scales by 1 + 1 × 1 = 2 on both axes.
    EXPECT_FLOAT_EQ(pulse[0], 2.0f);
    EXPECT_FLOAT_EQ(pulse[5], 2.0f);
    // The shift is centred on 0, from −0.05 to +0.05, with r[1] for x and r[2] for y. Vertex 1 is
    // the corner at (0.5, 0.6).
    EXPECT_FLOAT_EQ(device.draws[0].vertices[1].x, 0.5f + (r[1] / 32768.0f - 0.5f) * 0.1f);
    EXPECT_FLOAT_EQ(device.draws[0].vertices[1].y, 0.6f + (r[2] / 32768.0f - 0.5f) * 0.1f);

    // Another Effect stands still and draws only the opacity's value; AlphaType 1 adds the material's.
    parasites->SetParameter("Effect", "5");
    parasites->SetParameter("AlphaType", "1");
    r = RandomValues(23, 2);
    device.draws.clear();
    parasites->DrawFrame(0.5f);
    // Effect 5 is neither 0 nor 1, so the world stays the identity and the quad stays where Start
    // put it.
    EXPECT_TRUE(IsIdentity(device.worlds[device.worlds.size() - 2]));
    EXPECT_EQ(Alpha(device.draws[0].vertices[0]), 0u);
    // The opacity value r[1] / 32768 is scaled by EffectIntensity 1, fade 0.5 and Intensity 0.9.
    // With AlphaType 1 it goes into the material while the vertex alpha stays 0.
    EXPECT_FLOAT_EQ(device.draws[0].material.diffuse[0], r[1] / 32768.0f * 1.0f * 0.5f * 0.9f);
    EXPECT_FLOAT_EQ(device.draws[0].vertices[0].x, 0.5f);
    parasites->Stop();
    EXPECT_EQ(device.texturesAlive, 0);
}

TEST_F(LayerFixture, ParasitesWithoutIntensityIsAStillFadedImage)
{
    auto layer = Create("ParasitesLayer",
                        {{"Texture", "p.s6.MEMORY"}, {"EffectIntensity", "0"}, {"Intensity", "0.5"}});
    auto* parasites = dynamic_cast<CParasitesLayer*>(layer.get());
    parasites->Start();
    // Reseeding lets the test count how many values this frame draws.
    std::srand(3);
    parasites->DrawFrame(0.6f);
    const auto& v = device.draws[0].vertices;
    // With no jitter the opacity is 0.6 × 0.5 × 255 = 76.5. The corners stay at the default scale
    // of 1.
    EXPECT_EQ(Alpha(v[0]), LayerFamily::AlphaByte(0.6f * 0.5f * 255.0f));
    EXPECT_FLOAT_EQ(v[0].x, 1.0f);
    EXPECT_FLOAT_EQ(v[3].y, 1.0f);
    EXPECT_TRUE(IsIdentity(device.worlds[device.worlds.size() - 2]));
    // The four draws still happen.
    const int next = SharedRandom();
    // The four values are still drawn from the generator even though they move nothing. This keeps
    // later draws in step with a layer that has intensity.
    EXPECT_EQ(next, RandomValues(3, 5)[4]);
}

// ---------------------------------------------------------------------------------------------------
// OnduleGFXLayer

TEST_F(LayerFixture, OnduleGridLayoutAndRelease)
{
    auto layer = Create("OnduleGFXLayer", {{"Texture", "o.s6.MEMORY"},
                                           {"XScale", "4"},
                                           {"YScale", "3"},
                                           {"XOffset", "0.5"},
                                           {"StableTime", "10"}});
    auto* ondule = dynamic_cast<COnduleGFXLayer*>(layer.get());
    ASSERT_NE(ondule, nullptr);
    EXPECT_EQ(ondule->GetName().rfind("Ondule Gfx Layer [", 0), 0u);
    ondule->Start();
    // Start creates one dynamic vertex buffer for the grid.
    ASSERT_EQ(device.buffers.size(), 1u);
    const CFakeVertexBuffer& buffer = *device.buffers[0];
    EXPECT_TRUE(buffer.dynamic);
    // The grid has 64 × 64 points, which is 4096 vertices. It has 63 × 63 cells of two triangles
    // each, which is 3969 × 6 = 23814 indices.
    ASSERT_EQ(buffer.vertices.size(), 4096u);
    ASSERT_EQ(buffer.indices.size(), 23814u);
    // Point (i, k) = vertex i + 64 k.
    const Vertex& p = buffer.vertices[10 + 64 * 20];
    // For point (10, 20): x = (10/63 − 0.5) × XScale 4 + XOffset 0.5, and y = (20/63 − 0.5) ×
    // YScale 3. The texture coordinates run from 1 down to 0.
    EXPECT_FLOAT_EQ(p.x, (10.0f / 63.0f - 0.5f) * 4.0f + 0.5f);
    EXPECT_FLOAT_EQ(p.y, (20.0f / 63.0f - 0.5f) * 3.0f);
    EXPECT_FLOAT_EQ(p.u0, 1.0f - 10.0f / 63.0f);
    EXPECT_FLOAT_EQ(p.v0, 1.0f - 20.0f / 63.0f);
    EXPECT_EQ(p.nz, 1.0f);
    EXPECT_EQ(p.color, 0xFFFFFFFFu);
    // Cell (n, k) = 6 indices.
    const size_t cell = static_cast<size_t>(5 + 63 * 2) * 6;
    const std::vector<uint16_t> expected = {5 + 128, 6 + 128, 5 + 192, 5 + 192, 6 + 128, 6 + 192};
    EXPECT_EQ(std::vector<uint16_t>(buffer.indices.begin() + cell, buffer.indices.begin() + cell + 6),
              expected);
    // The last index is the last point of the grid.
    EXPECT_EQ(buffer.indices.back(), 4095);
    // An UPDATE of the size moves the grid at the next frame.
    ondule->SetParameter("YOffset", "1.5");
    ondule->DrawFrame(1.0f, 0.0f);
    // Vertex 0 moves from y = −0.5 × 3 = −1.5 to 0 once the YOffset of 1.5 is applied by the next
    // DrawFrame.
    EXPECT_FLOAT_EQ(buffer.vertices[0].y, -1.5f + 1.5f);
    EXPECT_TRUE(device.Has("DrawTriangles"));
    // Stop gives back the grid's buffer with the texture.
    ondule->Stop();
    // Stop releases both the buffer and the texture.
    EXPECT_EQ(device.buffersAlive, 0);
    EXPECT_EQ(device.texturesAlive, 0);
}

TEST_F(LayerFixture, OnduleWavesAndEffects)
{
    auto layer = Create("OnduleGFXLayer", {{"Texture", "o.s6.MEMORY"}, {"XScale", "6"}, {"YScale", "5"}});
    auto* ondule = dynamic_cast<COnduleGFXLayer*>(layer.get());
    ondule->Start();
    const CFakeVertexBuffer& buffer = *device.buffers[0];
    // Ring height |sin(0.25 r - t) cos(0.2 t) cos(0.5 t) 2| at each point.
    const float t = 1.3f;
    ondule->DrawFrame(1.0f, t);
    // These points lie on the first row, the middle and the last corner of the grid, so the height
    // formula is checked across its radius range.
    for (size_t index : {0u, 100u, 2080u, 4095u})
    {
        const Vertex& v = buffer.vertices[index];
        const float r = std::sqrt(v.x * v.x + v.y * v.y);
        EXPECT_NEAR(v.z, std::fabs(std::sin(0.25f * r - t) * std::cos(0.2f * t) * std::cos(0.5f * t) * 2.0f),
                    1e-5)
            << index;
    }
    // cos(0.5 t) = 0 at t = pi: a flat grid.
    ondule->DrawFrame(1.0f, std::numbers::pi_v<float>);
    for (const Vertex& v : buffer.vertices)
        ASSERT_NEAR(v.z, 0.0f, 1e-5);

    // Alpha byte per Effect; every Effect sets its own world matrix even when a 3D layer below left one.
    const Matrix below = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 2, 1, 1};
    const struct
    {
        const char* effect;
        float fade, t;
    } cases[] = {{"0", 0.5f, 1.0f}, {"1", 1.0f, 1.0f}, {"2", 1.0f, 2.0f}, {"3", 1.0f, 1.0f}};
    for (const auto& c : cases)
    {
        ondule->SetParameter("Effect", c.effect);
        // A world matrix with a translation of (3, 2, 1) stands in for what a layer below could
        // leave set.
        device.SetWorldMatrix(below.data());
        // The seed is set before the frame so that Effect 1's random opacity can be predicted from
        // r[0].
        const auto r = RandomValues(31, 1);
        device.worlds.clear();
        ondule->DrawFrame(c.fade, c.t);
        // Exactly two world settings happen: the layer's own, then the restore of the matrix found
        // before the frame.
        ASSERT_EQ(device.worlds.size(), 2u) << c.effect;
        const Matrix& world = device.worlds[0];
        EXPECT_EQ(device.worlds[1], below) << "restored for the layers above";
        uint32_t alpha = 0;
        switch (c.effect[0])
        {
        case '0':
            // Effect 0 uses the fade: 0.5 × 255 gives 127.
            alpha = LayerFamily::AlphaByte(0.5f * 255.0f);
            EXPECT_TRUE(IsIdentity(world));
            break;
        case '1':
            // Effect 1 flickers between 0 and 60 from one random value.
            alpha = LayerFamily::AlphaByte(r[0] / 32768.0f * 60.0f);
            EXPECT_TRUE(IsIdentity(world));
            break;
        case '2':
            alpha = 255;
            // Effect 2 is fully opaque and turns by 2 sin(t) radians, which is about 1.82 at t =
            // 2.
            EXPECT_FLOAT_EQ(world[0], std::cos(2.0f * std::sin(2.0f)));
            EXPECT_FLOAT_EQ(world[1], std::sin(2.0f * std::sin(2.0f)));
            break;
        default:
            // Effect 3 leaves the identity world and, through alpha's starting value here, an
            // opacity of 0.
            EXPECT_TRUE(IsIdentity(world));
        }
        EXPECT_EQ(Alpha(buffer.vertices[77]), alpha) << c.effect;
        EXPECT_EQ(buffer.vertices[77].color & 0xFFFFFF, 0xFFFFFFu);
    }
    ondule->Stop();
}

TEST_F(LayerFixture, OnduleFrameStatesInOrder)
{
    auto layer = Create("OnduleGFXLayer", {{"Texture", "o.s6.MEMORY"}});
    auto* ondule = dynamic_cast<COnduleGFXLayer*>(layer.get());
    ondule->Start();
    device.calls.clear();
    ondule->DrawFrame(1.0f, 0.5f);
    std::vector<std::string> seen;
    for (const auto& call : device.calls)
        if (call != "projection" && call != "view" && call != "world") seen.push_back(call);
    // Each frame sets the camera at z = 6.5 facing the origin with near and far planes of 1 and
    // 1500, then the same blend states as the image layers, a triangle draw and the resets.
    const std::vector<std::string> expected = {"SetCullMode 0",         "SetCameraPosition 0 0 6.5",
                                               "SetCameraTarget 0 0 0", "SetFieldOfView",
                                               "SetNearPlane 1",        "SetFarPlane 1500",
                                               "SetCameraRoll 0",       "ApplyCamera",
                                               "SetLighting 0",         "SetAlphaBlend 1",
                                               "SetDepthTest 0",        "SetAlphaOp 0 2",
                                               "SetAlphaArg1 0 1",      "SetAlphaArg2 0 2",
                                               "SetSrcBlend 4",         "SetDestBlend 5",
                                               "SetTexture 0 1",        "DrawTriangles",
                                               "SetAlphaOp 0 0",        "SetLighting 0",
                                               "SetAlphaBlend 0"};
    EXPECT_EQ(seen, expected);
    EXPECT_FLOAT_EQ(device.fieldOfView, 0.7f);
    ondule->Stop();
}

// ---------------------------------------------------------------------------------------------------
// InfiniteZoom

namespace
{
// Drives CZoomDrawing directly in the same way Anim drives CAnimDrawing. Renderer and Effect are
// set together, and the texture list is z0.s6.MEMORY, z1.s6.MEMORY and so on.
struct Zoom
{
    CFakeDevice device;
    CZoomDrawing drawing;
    ZoomParameters p;

    explicit Zoom(int images = 6, int renderer = 0)
    {
        p.Renderer = p.Effect = renderer;
        for (int i = 0; i < images; ++i)
            p.Texture += (i ? ",z" : "z") + std::to_string(i) + ".s6.MEMORY";
    }
    void Start() { drawing.Start(device, p, 0.0f, "test"); }
    // Each frame also carries the phase and StableTime. The defaults are a stable frame and a
    // StableTime of 100.
    std::vector<CFakeDevice::DrawCall> Draw(float fade, float t, ZoomPhase phase = ZoomPhase::Stable,
                                            float stableTime = 100.0f)
    {
        device.draws.clear();
        drawing.Draw(device, p, {fade, t, stableTime, phase});
        return device.draws;
    }
    // Gives the y of the first corner of a level's working quad, the quad after this frame's zoom.
    // Dividing it by the template's y gives the level's scale.
    float LevelY(int level) const { return drawing.Working()[static_cast<size_t>(level)][0].y; }
};

// Checks every vertex of every draw for a non-finite x, y or z, such as an overflowed scale or a
// NaN.
bool Finite(const std::vector<CFakeDevice::DrawCall>& draws)
{
    for (const auto& d : draws)
        for (const Vertex& v : d.vertices)
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    return true;
}
} // namespace

TEST(InfiniteZoom, TooFewImagesIsAFatalErrorNamingTheCount)
{
    // The message names the Effect the script gave, and the renderer it falls back to when that differs.
    const struct
    {
        // images 0 still reports "names 0.", which is checked on every row. When Effect differs
        // from the renderer, the message names both.
        int effect, renderer, images;
        const char* expected;
    } cases[] = {
        {0, 0, 4, "Effect 0 needs at least 5 images"},
        {0, 0, 0, "names 0."},
        {1, 1, 3, "Effect 1 needs at least 4 images"},
        {1, 1, 0, "Effect 1 needs at least 4 images"},
        {7, 0, 2, "Effect 7 (drawn as Effect 0) needs at least 5 images"},
        {12, 1, 2, "Effect 12 (drawn as Effect 1) needs at least 4 images"},
    };
    for (const auto& c : cases)
    {
        Zoom z(c.images, c.renderer);
        z.p.Effect = c.effect;
        const std::string error = ErrorOf([&] { z.Start(); });
        EXPECT_EQ(error.rfind("InfiniteZoom \"test\" : ", 0), 0u) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_NE(error.find("names " + std::to_string(c.images) + "."), std::string::npos) << error;
        // No texture is left alive after any failed Start.
        EXPECT_EQ(z.device.texturesAlive, 0);
    }
    // Exactly enough is fine.
    Zoom five(5, 0);
    EXPECT_NO_THROW(five.Start());
    Zoom four(4, 1);
    EXPECT_NO_THROW(four.Start());
    // Switching to renderer 0 after Start with four images draws nothing instead of indexing below 0.
    four.p.Renderer = 0;
    // With only four images, renderer 0 would need one image more than exists. The frame returns
    // no draws.
    EXPECT_TRUE(four.Draw(1.0f, 1.0f).empty());
}

TEST(InfiniteZoom, LevelsNestAtHalfSizeByTheNestingRule)
{
    Zoom plain(5, 1);
    plain.p.XScale = 2.0f;
    plain.Start();
    Zoom tuned(5, 0);
    tuned.Start();
    for (int i = 0; i < 5; ++i)
    {
        const float half = std::pow(0.5f, static_cast<float>(i + 1));
        const Vertex& a = plain.drawing.Templates()[static_cast<size_t>(i)][0];
        // Level i is the unit quad at half size to the power i + 1, so level 0 is already halved.
        // With XScale 2 its corner x is 20 × 0.5 = 10, and levels sit 0.1 apart in z.
        EXPECT_FLOAT_EQ(a.x, 20.0f * half);
        EXPECT_FLOAT_EQ(a.y, -10.0f * half);
        EXPECT_FLOAT_EQ(a.z, 0.1f * static_cast<float>(i + 1));
        EXPECT_FLOAT_EQ(a.u0, 0.998f);
        // Effect 0 changes the aspect slightly per level and moves each level by 0.00005.
        const Vertex& b = tuned.drawing.Templates()[static_cast<size_t>(i)][1];
        // Renderer 0 multiplies x by 0.999 and y by 1.001 for each level, so the aspect drifts by
        // a thousandth per level.
        EXPECT_NEAR(b.x, 10.0f * half * std::pow(0.999f, static_cast<float>(i + 1)), 1e-4);
        EXPECT_NEAR(b.y, 10.0f * half * std::pow(1.001f, static_cast<float>(i + 1)), 1e-4);
        EXPECT_NEAR(b.z, 0.00005f * static_cast<float>(i + 1), 1e-7);
    }
}

TEST(InfiniteZoom, Renderer0DoublesEveryLn2AndWalksThroughTheLevels)
{
    Zoom z(12, 0);
    z.Start();
    z.Draw(0.5f, 0.5f, ZoomPhase::Rising);
    // The rising frame fixes the zoom's start time, and T is measured from it.
    EXPECT_FLOAT_EQ(z.drawing.ZoomStart, 0.5f);
    // At T = 0 the scale is e^0 + 1 = 2.
    EXPECT_FLOAT_EQ(z.LevelY(0), -5.0f * 1.001f * 2.0f);
    // After the first seconds k = 1 and the scale minus one doubles every ln 2.
    z.Draw(1.0f, 0.5f + 3.0f);
    const float s1 = z.LevelY(3) / z.drawing.Templates()[3][0].y;
    z.Draw(1.0f, 0.5f + 3.0f + std::numbers::ln2_v<float>);
    const float s2 = z.LevelY(3) / z.drawing.Templates()[3][0].y;
    EXPECT_NEAR((s2 - 1.0f) / (s1 - 1.0f), 2.0f, 1e-3);
    // At T = 3 the scale is e^3 + 1, about 21.09. After another ln 2 it is 2 × 20.09 + 1.
    EXPECT_NEAR(s1, std::exp(3.0f) + 1.0f, 1e-3);
    // First counts the levels whose corner passed 26 units, one per frame, and never goes back.
    int previous = z.drawing.First;
    for (float t = 3.5f; t < 6.0f; t += 0.05f)
    {
        auto draws = z.Draw(1.0f, t);
        EXPECT_GE(z.drawing.First, previous);
        EXPECT_LE(z.drawing.First, previous + 1);
        // With 12 images and at least 5 needed, First stops at 7.
        EXPECT_LE(z.drawing.First, 12 - 5);
        ASSERT_EQ(draws.size(), 4u);
        // Each frame draws four levels from First outward, level First first.
        EXPECT_FLOAT_EQ(draws[0].vertices[0].y, z.LevelY(z.drawing.First));
        EXPECT_FLOAT_EQ(draws[3].vertices[0].y, z.LevelY(z.drawing.First + 3));
        previous = z.drawing.First;
    }
    EXPECT_GT(previous, 0);
    // Falling jumps to the end of the list, the last image stays undrawn.
    z.drawing.First = 0;
    auto draws = z.Draw(0.5f, 3.6f, ZoomPhase::Falling);
    // The falling frame sets First to 12 − 5 = 7, so the draws cover levels 7 to 10 and level 11
    // is never drawn.
    EXPECT_EQ(z.drawing.First, 7);
    EXPECT_FLOAT_EQ(draws.back().vertices[0].y, z.LevelY(10));
}

TEST(InfiniteZoom, Renderer0FadesTheFirstImageOutOverHalfASecond)
{
    Zoom z(5, 0);
    z.Start();
    auto draws = z.Draw(0.5f, 0.25f, ZoomPhase::Rising);
    // During the fade-out the first image is drawn as a fifth quad, after the four zoom levels.
    ASSERT_EQ(draws.size(), 5u);
    // At t = 0.25 its opacity is 255 − 2 × 0.25 × 255 = 127.5. By t = 0.5 it has reached 0 and is
    // no longer drawn, leaving four draws.
    EXPECT_EQ(Alpha(draws[4].vertices[0]), LayerFamily::AlphaByte(255.0f - 2.0f * 0.25f * 255.0f));
    EXPECT_FLOAT_EQ(draws[4].vertices[0].y, z.LevelY(0));
    EXPECT_FLOAT_EQ(z.device.fieldOfView, 1.4828317f);
    // The zoom levels themselves keep opaque vertices.
    EXPECT_EQ(Alpha(draws[0].vertices[0]), 255u);
    draws = z.Draw(1.0f, 0.5f);
    EXPECT_EQ(draws.size(), 4u);
    EXPECT_FLOAT_EQ(z.device.fieldOfView, 1.4765485f);
}

TEST(InfiniteZoom, Renderer0TurnStartsQuadratically)
{
    Zoom z(5, 0);
    z.p.Rotate = 2.0f;
    z.Start();
    // The rising frame at t = 1 sets the start of T.
    z.Draw(1.0f, 1.0f, ZoomPhase::Rising);
    // StableTime 10: w = 1; at T = 0.5 the turn is (T / w) T Rotate, from T = 1 on T Rotate.
    const struct
    {
        // T = 0.5 gives (0.5 / 1) × 0.5 × 2 = 0.5 radians. T = 2 gives 2 × 2 = 4.
        float T, theta;
    } cases[] = {{0.5f, 0.5f * 0.5f * 2.0f}, {2.0f, 4.0f}};
    for (const auto& c : cases)
    {
        z.device.worlds.clear();
        z.Draw(1.0f, 1.0f + c.T, ZoomPhase::Stable, 10.0f);
        ASSERT_GE(z.device.worlds.size(), 3u);
        // The turn is the second world matrix set in the frame.
        EXPECT_NEAR(z.device.worlds[1][0], std::cos(c.theta), 1e-5) << c.T;
        EXPECT_NEAR(z.device.worlds[1][1], std::sin(c.theta), 1e-5) << c.T;
    }
}

TEST(InfiniteZoom, ZoomNeverOverflowsAndStartsTheNestOver)
{
    for (int renderer : {0, 1})
    {
        Zoom z(6, renderer);
        // Renderer 1 grows as (T × SpeedAnim)^3 + 1, and renderer 0 grows exponentially. Either
        // way, 1000 seconds would overflow a float without the nest starting over.
        z.p.SpeedAnim = renderer == 0 ? 1.0f : 0.8f;
        z.Start();
        z.Draw(0.5f, 0.0f, ZoomPhase::Rising);
        int wraps = 0, previousFirst = 0;
        for (int frame = 1; frame <= 10000; ++frame)
        {
            const float t = static_cast<float>(frame) * 0.1f; // 1000 seconds
            const auto draws = z.Draw(1.0f, t);
            ASSERT_TRUE(Finite(draws)) << renderer << " at " << t;
            ASSERT_FALSE(draws.empty());
            // A wrap shows as First going down.
            if (z.drawing.First < previousFirst)
            {
                ++wraps;
                // After a wrap the first image is where the level after the passed one was: below the
                // limit, so it is drawn.
                EXPECT_LT(std::fabs(z.LevelY(0)), CZoomDrawing::LevelLimit);
                // After a wrap, level 0 takes the size the next level had. That size lies between
                // half the limit and the limit itself.
                EXPECT_GT(std::fabs(z.LevelY(0)), CZoomDrawing::LevelLimit / 2.0f * 0.99f);
            }
            previousFirst = z.drawing.First;
        }
        EXPECT_GT(wraps, 5) << renderer;
        // A negative LogNestScale means the drawing holds the growth as a shrinking nest scale
        // rather than an ever larger zoom.
        EXPECT_LT(z.drawing.LogNestScale, 0.0);
    }
    // A long fall (no wrap while falling) stays finite too.
    Zoom z(5, 0);
    z.Start();
    for (float t = 0.0f; t < 200.0f; t += 1.0f)
        ASSERT_TRUE(Finite(z.Draw(0.9f - t * 0.001f, t, ZoomPhase::Falling))) << t;
}

TEST(InfiniteZoom, Renderer1TurnsEachLevelAndBrightensItWithItsSize)
{
    Zoom z(4, 1);
    z.p.AlphaType = 1;
    z.Start();
    z.Draw(0.5f, 1.0f, ZoomPhase::Rising);
    z.device.worlds.clear();
    const auto draws = z.Draw(0.8f, 2.0f);
    // Four images give three draws here.
    ASSERT_EQ(draws.size(), 3u);
    // Scale (T SpeedAnim)^3 + 1 with T = 1.
    EXPECT_FLOAT_EQ(z.LevelY(0), -5.0f * 2.0f);
    for (int level = 0; level < 3; ++level)
    {
        // Rotate 0 still turns level L by L radians.
        const Matrix& world = z.device.worlds[static_cast<size_t>(level) + 1];
        EXPECT_NEAR(world[0], std::cos(static_cast<float>(level)), 1e-6) << level;
        const float y0 = z.LevelY(level);
        EXPECT_NEAR(draws[static_cast<size_t>(level)].material.emissive[0],
                    -std::sin(y0 / 26.0f * std::numbers::pi_v<float>) * 0.8f, 1e-6);
    }
    EXPECT_FLOAT_EQ(z.device.fieldOfView, 0.9424778f);
}

TEST_F(LayerFixture, InfiniteZoomParametersAndLife)
{
    auto layer = Create("InfiniteZoom", {{"Texture", "a.s6.MEMORY,b.s6.MEMORY ,c.s6.MEMORY,d.s6.MEMORY"},
                                         {"Effect", "1"},
                                         {"RisingTime", "1"},
                                         {"StableTime", "5"}});
    auto* zoom = dynamic_cast<CInfiniteZoom*>(layer.get());
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->GetName().rfind("InfiniteZoom Gfx Layer [", 0), 0u);
    EXPECT_EQ(zoom->Parameters().SpeedAnim, 1.0f);
    EXPECT_EQ(zoom->Parameters().YScale, 1.0f);
    for (const char* name :
         {"AlphaType", "AlphaTexture", "XOffset", "YOffset", "XOffsetStart", "YOffsetStart", "XOffsetEnd",
          "YOffsetEnd", "XScaleStart", "YScaleStart", "XScaleEnd", "YScaleEnd", "XScale", "YScale",
          "SpeedAnim", "Rotate", "Scintille"})
        EXPECT_TRUE(zoom->SetParameter(name, name == std::string("AlphaTexture") ? "" : "1")) << name;
    EXPECT_TRUE(zoom->SetParameter("Effect", "3"));
    EXPECT_EQ(zoom->GetEffect(), "3");
    // Effect 3 is stored as given and keeps renderer 1 from the earlier "1".
    EXPECT_EQ(zoom->Parameters().Renderer, 1);
    zoom->Start();
    // RisingTime 1 plus StableTime 5 gives 6 seconds.
    EXPECT_FLOAT_EQ(zoom->GetLifeTime(), 6.0f);
    EXPECT_EQ(device.texturesAlive, 4);
    zoom->Stop();
    EXPECT_EQ(device.texturesAlive, 0);
    // Three images are too few for renderer 1, through the factory as a script would meet it.
    auto few = Create("InfiniteZoom", {{"Texture", "a.s6.MEMORY,b.s6.MEMORY,c.s6.MEMORY"}, {"Effect", "1"}});
    // The count check happens at Start, not when the parameters are set.
    EXPECT_THROW(few->Start(), CUserException);
}

TEST_F(LayerFixture, ParasitesAtTheShowsIntensityStaysWithinItsBounds)
{
    // EffectIntensity 0.004: a turn of at most 0.025 rad, a shift of a few thousandths (x from -0.0016 to
    // 0.0024, y from 0 to 0.002) and an opacity dip of at most 0.4 %.
    auto layer = Create("ParasitesLayer", {{"Texture", "p.s6.MEMORY"}, {"EffectIntensity", "0.004"}});
    auto* parasites = dynamic_cast<CParasitesLayer*>(layer.get());
    parasites->Start();
    // 2000 frames from a fixed seed give repeatable extremes that come close to the bounds.
    std::srand(99);
    float maxTheta = 0, minDx = 1, maxDx = -1, minDy = 1, maxDy = -1;
    uint32_t minAlpha = 255;
    for (int frame = 0; frame < 2000; ++frame)
    {
        device.draws.clear();
        parasites->DrawFrame(1.0f);
        const Matrix& world = device.worlds[device.worlds.size() - 2];
        // atan2 of the first row gives the turn angle of each frame.
        maxTheta = std::max(maxTheta, std::atan2(world[1], world[0]));
        const Vertex& v = device.draws[0].vertices[3]; // (-1, +1) at XScale 1
        minDx = std::min(minDx, v.x + 1.0f);
        maxDx = std::max(maxDx, v.x + 1.0f);
        minDy = std::min(minDy, v.y - 1.0f);
        maxDy = std::max(maxDy, v.y - 1.0f);
        minAlpha = std::min(minAlpha, Alpha(v));
    }
    // The angle is r / 32768 × 0.004 × 2π. It stays under 0.0252 while r / 32768 stays under 1,
    // and must come above 0.02 within the 2000 frames.
    EXPECT_LE(maxTheta, 0.0252f);
    EXPECT_GT(maxTheta, 0.02f);
    EXPECT_GE(minDx, -0.0016f - 1e-6f);
    EXPECT_LE(maxDx, 0.0024f + 1e-6f);
    EXPECT_GE(minDy, -1e-6f);
    // y is r / 65536 × 0.004, so it stays at or under 0.002.
    EXPECT_LE(maxDy, 0.002f + 1e-6f);
    EXPECT_GT(maxDy, 0.0015f);
    // The dip of at most 0.004 keeps the byte at or above 253.98.
    EXPECT_GE(minAlpha, static_cast<uint32_t>(255 * 0.996f));
    EXPECT_LT(minAlpha, 255u);
    parasites->Stop();
}

TEST(OnduleGFXLayer, RingsMoveOutwardAtFourUnitsASecond)
{
    // At t where the two slow cosines are far from 0, the height at radius r + 4 dt and time t + dt is
    // the height at r and t, up to the slow swell of the cosines.
    const float t = 10.0f, dt = 0.01f;
    for (float r : {0.5f, 1.0f, 2.0f})
    {
        // The swell is the cos(0.2 t) cos(0.5 t) factor. Dividing it out leaves only the sin(0.25
        // r − t) ring.
        const float swellNow = std::fabs(std::cos(0.2f * t) * std::cos(0.5f * t) * 2.0f);
        const float swellLater = std::fabs(std::cos(0.2f * (t + dt)) * std::cos(0.5f * (t + dt)) * 2.0f);
        // Moving out by 4 dt while time moves by dt leaves 0.25 r − t unchanged, since 0.25 × 4 dt
        // = dt.
        EXPECT_NEAR(COnduleGFXLayer::WaveHeight(r + 4.0f * dt, 0.0f, t + dt) / swellLater,
                    COnduleGFXLayer::WaveHeight(r, 0.0f, t) / swellNow, 1e-4)
            << r;
        // The same ring everywhere around the origin.
        EXPECT_NEAR(COnduleGFXLayer::WaveHeight(0.0f, r, t), COnduleGFXLayer::WaveHeight(r, 0.0f, t), 1e-6);
    }
}

TEST(InfiniteZoom, APeriodicListStartsOverWithoutASeam)
{
    // A short list of four pictures repeated (8 images for renderer 0, 7 for renderer 1) draws, across its
    // wraps, what a long list of the same pictures draws without any: the same pictures at the same sizes
    // and turns.
    for (int renderer : {0, 1})
    {
        auto periodic = [&](int count)
        {
            // Each list starts with no images, then gets p0 to p3 repeated for count entries. It
            // turns at 0.7 and rises at t = 0.
            auto z = std::make_unique<Zoom>(0, renderer);
            for (int i = 0; i < count; ++i)
                z->p.Texture += (i ? ",p" : "p") + std::to_string(i % 4) + ".s6.MEMORY";
            z->p.Rotate = 0.7f;
            z->Start();
            z->Draw(0.5f, 0.0f, ZoomPhase::Rising);
            return z;
        };
        // 8 and 7 are the smallest multiples of four that reach each renderer's minimum plus the
        // images it draws beyond First.
        const auto shortOwner = periodic(renderer == 0 ? 8 : 7);
        // Forty images are enough for the long list never to wrap within 6 seconds.
        const auto longOwner = periodic(40);
        Zoom& shortList = *shortOwner;
        Zoom& longList = *longOwner;
        int wraps = 0;
        for (int frame = 1; frame <= 120; ++frame)
        {
            const float t = static_cast<float>(frame) * 0.05f;
            shortList.device.worlds.clear();
            longList.device.worlds.clear();
            const auto a = shortList.Draw(1.0f, t);
            const auto b = longList.Draw(1.0f, t);
            // The long list never wraps in this time.
            ASSERT_EQ(longList.drawing.LevelBase, 0);
            // Each wrap of the short list advances LevelBase by one period of four images.
            wraps = shortList.drawing.LevelBase / 4;
            // The short list's First plus its base matches the long list's First, so both draw the
            // same pictures.
            ASSERT_EQ(shortList.drawing.First + shortList.drawing.LevelBase, longList.drawing.First) << t;
            ASSERT_EQ(a.size(), b.size());
            for (size_t d = 0; d < a.size(); ++d)
                for (size_t c = 0; c < 4; ++c)
                {
                    // Sizes agree within 0.2 % of the long list's coordinates. The periodic wrap
                    // adds no visible jump.
                    ASSERT_NEAR(a[d].vertices[c].x, b[d].vertices[c].x, 2e-3f * std::fabs(b[d].vertices[c].x))
                        << renderer << " at " << t;
                    ASSERT_NEAR(a[d].vertices[c].y, b[d].vertices[c].y,
                                2e-3f * std::fabs(b[d].vertices[c].y));
                }
            ASSERT_EQ(shortList.device.worlds.size(), longList.device.worlds.size());
            for (size_t w = 0; w < shortList.device.worlds.size(); ++w)
                for (size_t e = 0; e < 16; ++e)
                    ASSERT_NEAR(shortList.device.worlds[w][e], longList.device.worlds[w][e], 2e-3f) << t;
        }
        EXPECT_GE(wraps, 1) << renderer;
    }
}
