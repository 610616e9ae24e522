// TextLayer on the memory device: the line layout with its overlapping advance, font cells and skipped
// characters, the renderers (plain, shake, glow passes, typewriter), motion with Fade, state calls,
// parameters and life cycle; and the typewriter's typing sound on the offline (loopback) sound device.
#include "FakeDevice.h"
#include "resources/FileSystemTestFolder.h"

#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "layers/LayerFactory.h"
#include "layers/TextLayer.h"
#include "sound/SoundSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
// Fixture for one text drawing on the fake device. Start binds the memory font and starts the
// drawing at a given Fade. Draw runs one frame and returns that frame's draws. The returned
// reference points into device.draws, so the next Draw overwrites it; MovesAndScalesWithFade
// copies the vector with auto for that reason.
struct Text
{
    CFakeDevice device;
    CTextDrawing drawing;
    TextParameters p;
    // Start and Draw both pass this renderer, so a test can change it between them to simulate a
    // renderer chosen after Start.
    TextRenderer renderer = TextRenderer::Plain;

    void Start(float fade = 0.0f)
    {
        p.Texture = "font.s9.MEMORY";
        // Start reseeds here, so ShakeMovesTheWholeLineByTwoDraws calls srand after Start to fix
        // the random sequence the shake reads.
        FrameClock::Init(); // seeds once per process: after it, srand decides
        drawing.Start(device, p, renderer, fade);
    }
    const std::vector<CFakeDevice::DrawCall>& Draw(float fade, float localTime = 0.5f,
                                                   float risingTime = 1.0f)
    {
        // Both lists are cleared so calls and draws hold only this frame; FrameCalls compares the
        // whole call list and would otherwise also see Start's calls.
        device.calls.clear();
        device.draws.clear();
        drawing.Draw(device, p, renderer, {fade, localTime, risingTime});
        return device.draws;
    }
};

// The alpha is the top 8 bits of the packed vertex colour; the low 24 bits are checked separately
// as white.
uint32_t Alpha(const Vertex& v)
{
    return v.color >> 24;
}

// The calls of one frame without the matrix bookkeeping the device does by itself.
std::vector<std::string> StateCalls(const std::vector<std::string>& calls)
{
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c != "projection" && c != "view" && c != "world") out.push_back(c);
    return out;
}
} // namespace

// The strip order is (+1,-1), (+1,+1), (-1,-1), (-1,+1), so vertices[2].x is a quad's left edge,
// vertices[0].x its right edge and vertices[1].y its top. Each quad spans plus or minus XScale,
// but the pen advances only by XScale + Tracking, so with the defaults (XScale 1, Tracking 0) the
// quads are 2 wide and 1 apart.
TEST(TextLayer, NeighboursOverlapWithTheAdvanceOfXScalePlusTracking)
{
    Text t;
    t.p.Text = "AB";
    t.Start();
    const auto& draws = t.Draw(1.0f);
    ASSERT_EQ(draws.size(), 2u);
    // h = -1: the first character spans -1 .. 1, the second 0 .. 2.
    EXPECT_FLOAT_EQ(draws[0].vertices[2].x, -1.0f);
    EXPECT_FLOAT_EQ(draws[0].vertices[0].x, 1.0f);
    EXPECT_FLOAT_EQ(draws[1].vertices[2].x, 0.0f);
    EXPECT_FLOAT_EQ(draws[1].vertices[0].x, 2.0f);
    EXPECT_FLOAT_EQ(draws[1].vertices[1].y, 1.0f);
    // Without centring and with tracking the line starts at XOffset.
    Text u;
    u.p.Text = "AB";
    u.p.Center = false;
    u.p.Tracking = 0.5f;
    u.p.XOffset = 0.25f;
    u.Start();
    const auto& spaced = u.Draw(1.0f);
    ASSERT_EQ(spaced.size(), 2u);
    // The advance is 1 + 0.5 = 1.5, so the first centre is 0.25 + 1.5 = 1.75 and its left edge
    // 0.75. The pen moves before the first character is placed.
    EXPECT_FLOAT_EQ(spaced[0].vertices[2].x, 0.25f + 1.5f - 1.0f);
    // The second centre is 0.25 + 2 × 1.5 = 3.25, so its left edge is 2.25.
    EXPECT_FLOAT_EQ(spaced[1].vertices[2].x, 0.25f + 3.0f - 1.0f);
}

// The cell index is the character code minus '!', in 16 columns of 1/16. For example, '0' is 48 −
// 33 = 15, which is column 15 of row 0; 'Z' is 90 − 33 = 57, which is row 3, column 9; '~' is 93,
// which is row 5, column 13.
TEST(TextLayer, FontCellsFromExclamationMarkSixteenARow)
{
    const struct
    {
        char c;
        float u0, v0;
    } cases[] = {{'!', 0.0f, 0.0f},      {'0', 15.0f / 16, 0.0f},     {'1', 0.0f, 1.0f / 16},
                 {'A', 0.0f, 2.0f / 16}, {'Z', 9.0f / 16, 3.0f / 16}, {'~', 13.0f / 16, 5.0f / 16}};
    for (const auto& c : cases)
    {
        Text t;
        t.p.Text = std::string(1, c.c);
        t.Start();
        const auto& draws = t.Draw(1.0f);
        ASSERT_EQ(draws.size(), 1u) << c.c;
        const auto& v = draws[0].vertices;
        // Strip order (+1,-1), (+1,+1), (-1,-1), (-1,+1) takes (u1,v1), (u1,v0), (u0,v1), (u0,v0).
        EXPECT_FLOAT_EQ(v[3].u0, c.u0) << c.c;
        EXPECT_FLOAT_EQ(v[3].v0, c.v0) << c.c;
        // Vertex 0, at (+1,-1), takes the far corner (u0 + 1/16, v0 + 1/16) of the cell.
        EXPECT_FLOAT_EQ(v[0].u0, c.u0 + 1.0f / 16) << c.c;
        EXPECT_FLOAT_EQ(v[0].v0, c.v0 + 1.0f / 16) << c.c;
        EXPECT_FLOAT_EQ(v[1].v0, c.v0) << c.c;
        EXPECT_FLOAT_EQ(v[2].u0, c.u0) << c.c;
    }
}

TEST(TextLayer, CharactersWithoutACellLeaveAGapOnly)
{
    // The NUL is added with std::string(1, '\0') because a literal would end there. The high-byte
    // literal is split before "B" because B is a hex digit and would otherwise join the \xA9
    // escape. As bytes, that text is A at 0, three bytes with no cell, B at 3 and two more bytes
    // with no cell.
    const struct
    {
        const char* name;
        std::string text;
        std::vector<size_t> drawnAt; // positions in the text of the characters drawn
    } cases[] = {
        {"space and line feed", "A B\nC", {0, 2, 4}},
        {"control codes", std::string("A\tB\x01") + "C" + std::string(1, '\0') + "D", {0, 2, 4, 6}},
        {"codes of 128 and above",
         "A\xC3\xA9"
         "B\x80\xFF",
         {0, 3}},
        {"only spaces", "     ", {}},
        {"delete has a cell", "\x7F", {0}},
    };
    for (const auto& c : cases)
    {
        Text t;
        t.p.Text = c.text;
        t.p.Center = false;
        t.Start();
        const auto& draws = t.Draw(1.0f);
        ASSERT_EQ(draws.size(), c.drawnAt.size()) << c.name;
        for (size_t i = 0; i < draws.size(); ++i)
        {
            // Every character advances the pen by XScale, whether drawn or not.
            EXPECT_FLOAT_EQ(draws[i].vertices[2].x, static_cast<float>(c.drawnAt[i]) + 1.0f - 1.0f) << c.name;
            // Only cells of the 512 x 512 image: 95 cells from "!" fill six rows.
            EXPECT_LE(draws[i].vertices[0].v0, 6.0f / 16) << c.name;
            // Along with the v bound, this keeps every drawn quad inside the font grid. 0x7F maps
            // to index 94, row 5 column 14, which is the last cell.
            EXPECT_GE(draws[i].vertices[3].u0, 0.0f) << c.name;
        }
    }
}

// Effect 0 chooses Plain, or PlainGlow when there is a blurry map. Effect 1 chooses Shaking or
// ShakingGlow. Effect 2 always chooses Typewriter. Any other effect (3, −1) returns the current
// renderer unchanged.
TEST(TextLayer, EffectAndBlurryMapChooseTheRenderer)
{
    using R = TextRenderer;
    const struct
    {
        int effect;
        bool blurry;
        R current, chosen;
    } cases[] = {
        {0, false, R::Typewriter, R::Plain},       {0, true, R::Plain, R::PlainGlow},
        {1, false, R::Plain, R::Shaking},          {1, true, R::Plain, R::ShakingGlow},
        {2, true, R::Plain, R::Typewriter},        {2, false, R::Shaking, R::Typewriter},
        {3, true, R::ShakingGlow, R::ShakingGlow}, {-1, false, R::Typewriter, R::Typewriter},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseTextRenderer(c.effect, c.blurry, c.current), c.chosen) << c.effect << " " << c.blurry;
}

// Offsets and scales mix in Start values weighted by 1 − Fade while rising, and End values
// weighted the same way once falling. The constant XOffset/ZOffset/XScale/YScale stay in full.
TEST(TextLayer, MovesAndScalesWithFade)
{
    Text t;
    t.p.Text = "A";
    t.p.Center = false;
    t.p.XOffsetStart = 2.0f;
    t.p.YOffsetStart = -1.0f;
    t.p.ZOffsetStart = 4.0f;
    t.p.XScaleStart = 1.0f;
    t.p.XOffsetEnd = -3.0f;
    t.p.ZOffsetEnd = 2.0f;
    t.p.YScaleEnd = 0.5f;
    t.p.ZOffset = 1.0f;
    t.Start();
    // Rising at Fade 0.25: o = 0.75 weighs the Start values.
    auto draws = t.Draw(0.25f);
    ASSERT_EQ(draws.size(), 1u);
    // Rising at Fade 0.25 gives the weight o = 1 − 0.25.
    const float o = 0.75f;
    // The right edge is (0.75 × 1 + 1) + 0.75 × 2 + 1 = 1.75 + 1.5 + 1 = 4.25.
    EXPECT_FLOAT_EQ(draws[0].vertices[0].x, (o * 1.0f + 1.0f) + o * 2.0f + 1.0f);
    // The bottom is −1 moved by 0.75 × −1, giving −1.75.
    EXPECT_FLOAT_EQ(draws[0].vertices[0].y, -1.0f + o * -1.0f);
    // z = 0.75 × 4 + 1 = 4.
    EXPECT_FLOAT_EQ(draws[0].vertices[0].z, o * 4.0f + 1.0f);
    // A frame at Fade 1 comes between the two, so the next, lower Fade is drawn as falling.
    t.Draw(1.0f);
    // Falling at Fade 0.5: the End values are weighed by 1 - Fade too.
    draws = t.Draw(0.5f);
    // The right edge is 1 + 0.5 × −3 + 1 = 0.5. XScaleEnd is 0, so the width stays 1.
    EXPECT_FLOAT_EQ(draws[0].vertices[0].x, 1.0f + 0.5f * -3.0f + 1.0f);
    // The top is YScale 1 plus 0.5 × YScaleEnd 0.5, giving 1.25.
    EXPECT_FLOAT_EQ(draws[0].vertices[1].y, 0.5f * 0.5f + 1.0f);
    EXPECT_FLOAT_EQ(draws[0].vertices[0].z, 0.5f * 2.0f + 1.0f);
    // The drawing stores the Fade of the last frame it drew.
    EXPECT_EQ(t.drawing.PrevFade, 0.5f);
}

// AlphaType 0 puts Fade × 255 into the vertex alpha (0.5 gives 127). AlphaType 1 keeps the vertex
// alpha at 0 and carries Fade in the material's emissive term instead.
TEST(TextLayer, OpacityForBothAlphaTypes)
{
    const struct
    {
        int alphaType;
        float fade;
        uint32_t alpha;
    } cases[] = {{0, 1.0f, 255}, {0, 0.5f, 127}, {1, 0.5f, 0}, {1, 1.0f, 0}};
    for (const auto& c : cases)
    {
        Text t;
        t.p.Text = "Hi";
        t.p.AlphaType = c.alphaType;
        t.Start();
        const auto& draws = t.Draw(c.fade);
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(Alpha(draws[1].vertices[2]), c.alpha);
        // Opacity never changes the colour channels, which stay white.
        EXPECT_EQ(draws[1].vertices[2].color & 0xFFFFFF, 0xFFFFFFu);
        if (c.alphaType == 1)
        {
            EXPECT_FLOAT_EQ(draws[0].material.emissive[1], c.fade);
        }
    }
}

// The shake is one random (dx, dy) pair per frame applied to the whole line, so both characters
// move by the same dx. Two SharedRandom calls are computed first from seed 42, then the seed is
// reset so the draw reads the same two values.
TEST(TextLayer, ShakeMovesTheWholeLineByTwoDraws)
{
    Text t;
    t.p.Text = "AB";
    t.renderer = TextRenderer::Shaking;
    t.Start();
    std::srand(42);
    const float dx = (static_cast<float>(SharedRandom()) / 32768.0f - 0.5f) * 0.02f;
    const float dy = (static_cast<float>(SharedRandom()) / 32768.0f - 0.5f) * 0.02f;
    std::srand(42);
    const auto& draws = t.Draw(1.0f);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_FLOAT_EQ(draws[0].vertices[2].x, -1.0f + dx);
    // EXPECT_NEAR allows for float rounding when dx is added to a centre of 1 and the half width
    // is then subtracted.
    EXPECT_NEAR(draws[1].vertices[2].x, 0.0f + dx, 1e-6);
    // Vertex 0 is the bottom edge (−1), shifted by dy.
    EXPECT_FLOAT_EQ(draws[1].vertices[0].y, -1.0f + dy);
}

// Each pass draws both letters of "OK", so the draw count is twice the number of passes. The glow
// pass uses g = sin(Fade × π / 0.9), and the sharp pass uses m = (Fade − 0.3) × 1.429. At Fade
// 0.2, m is negative and only the glow draws. At 0.95 only the sharp pass draws.
TEST(TextLayer, GlowPassesHandOverToTheSharpLetters)
{
    const struct
    {
        int alphaType;
        float fade;
        bool glow, sharp;
    } cases[] = {{0, 0.2f, true, false},  {0, 0.45f, true, true}, {0, 0.9f, true, true},
                 {0, 0.95f, false, true}, {1, 0.2f, true, false}, {1, 0.6f, true, true}};
    for (const auto& c : cases)
    {
        Text t;
        t.p.Text = "OK";
        t.p.BlurryMap = "blur.s9.MEMORY";
        t.p.AlphaType = c.alphaType;
        t.renderer = TextRenderer::PlainGlow;
        t.Start();
        // Start loads the blurred font only because the renderer is already PlainGlow and
        // BlurryMap is set.
        ASSERT_NE(t.drawing.BlurredTexture(), nullptr);
        const auto& draws = t.Draw(c.fade);
        ASSERT_EQ(draws.size(), size_t(2 * (c.glow + c.sharp))) << c.fade;
        const float g = std::sin(c.fade * std::numbers::pi_v<float> / 0.9f);
        const float m = (c.fade - 0.3f) * 1.429f;
        size_t at = 0;
        if (c.glow)
        {
            if (c.alphaType == 1)
            {
                EXPECT_FLOAT_EQ(draws[at].material.diffuse[0], g);
                EXPECT_EQ(Alpha(draws[at].vertices[0]), 0u);
            }
            else
            {
                // At Fade 0.45, g = sin(π / 2) = 1, so the glow alpha is AlphaByte(255).
                EXPECT_EQ(Alpha(draws[at].vertices[0]), LayerFamily::AlphaByte(g * 255.0f)) << c.fade;
            }
            at += 2;
        }
        if (c.sharp)
        {
            if (c.alphaType == 1)
            {
                EXPECT_FLOAT_EQ(draws[at].material.ambient[0], m);
            }
            else
            {
                // 364.395 is 1.429 × 255. At Fade 0.45 this gives 0.15 × 364.395 ≈ 54.7 before
                // AlphaByte.
                EXPECT_EQ(Alpha(draws[at + 1].vertices[3]),
                          LayerFamily::AlphaByte((c.fade - 0.3f) * 364.395f))
                    << c.fade;
            }
            // The same line again, from its start.
            EXPECT_FLOAT_EQ(draws[at].vertices[0].x, draws[0].vertices[0].x);
        }
        // Font, then blurred font for the glow, then the font again for the sharp pass.
        std::vector<std::string> textures;
        for (const auto& call : t.device.calls)
            if (call.rfind("SetTexture", 0) == 0) textures.push_back(call);
        EXPECT_EQ(textures.size(), size_t(1 + c.glow + c.sharp));
    }
}

// Without a blurred texture loaded at Start, PlainGlow falls back to one plain pass. Two draws at
// alpha 0.5 × 255 = 127 show that no glow pass ran.
TEST(TextLayer, AGlowChosenAfterStartWithoutABlurredFontWritesPlainly)
{
    Text t;
    t.p.Text = "OK";
    t.Start();
    t.p.BlurryMap = "blur.s9.MEMORY";
    t.renderer = TextRenderer::PlainGlow;
    const auto& draws = t.Draw(0.5f);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(Alpha(draws[0].vertices[0]), 127u);
}

// With RisingTime 2, every frame shows floor(10 × localTime / 2) characters, capped at 10. For
// example, 1.1 s gives 5.5, so 5 are shown; 1.99 s gives 9.95, so 9. The falling frame at 3.5 s
// keeps the whole line.
TEST(TextLayer, TypewriterWritesTheFirstCharactersWhileRising)
{
    const struct
    {
        float fade, localTime;
        size_t drawn;
    } frames[] = {{0.0f, 0.0f, 0},   {0.25f, 0.5f, 2}, {0.55f, 1.1f, 5},
                  {0.99f, 1.99f, 9}, {1.0f, 2.5f, 10}, {0.5f, 3.5f, 10}};
    Text t;
    t.p.Text = "ABCD FGHIJ"; // the space counts as a character but is not drawn
    t.Start();
    t.renderer = TextRenderer::Typewriter; // chosen after Start: no sound to load
    for (const auto& f : frames)
    {
        const auto& draws = t.Draw(f.fade, f.localTime, 2.0f);
        // Once more than four characters are written, the space at position 4 is among them and
        // produces no draw.
        const size_t spaces = f.drawn > 4 ? 1 : 0;
        EXPECT_EQ(draws.size(), f.drawn - spaces) << f.localTime;
    }
}

// Pins the exact order of one frame: camera setup, then the blend group for the alpha type, then
// one textured draw, then resetting alpha op, lighting and blending. For AlphaType 1, SetMaterial
// carries the frame's Fade of 0.5.
TEST(TextLayer, FrameCalls)
{
    const struct
    {
        int alphaType;
        std::vector<std::string> group;
    } cases[] = {
        {0,
         {"SetLighting 0", "SetAlphaBlend 1", "SetDepthTest 0", "SetAlphaOp 0 2", "SetAlphaArg1 0 1",
          "SetAlphaArg2 0 2", "SetSrcBlend 4", "SetDestBlend 5"}},
        {1,
         {"SetLighting 1", "SetAlphaBlend 1", "SetDepthTest 0", "SetSrcBlend 1", "SetDestBlend 1",
          "SetMaterial 0.5"}},
    };
    for (const auto& c : cases)
    {
        Text t;
        t.p.Text = "A";
        t.p.AlphaType = c.alphaType;
        t.Start();
        t.Draw(0.5f);
        std::vector<std::string> expected = {
            "SetCameraPosition 0 0 -5", "SetCameraTarget 0 0 0", "SetFieldOfView", "SetNearPlane 1",
            "SetFarPlane 1500",         "SetCameraRoll 0",       "ApplyCamera"};
        expected.insert(expected.end(), c.group.begin(), c.group.end());
        for (const char* s :
             {"SetTexture 0 1", "Draw 4 4", "SetAlphaOp 0 0", "SetLighting 0", "SetAlphaBlend 0"})
            expected.push_back(s);
        EXPECT_EQ(StateCalls(t.device.calls), expected) << c.alphaType;
        // The frame leaves the view matrix at identity.
        EXPECT_EQ(t.device.GetViewMatrix(), IdentityMatrix());
    }
}

// ---- the layer through the factory ----

namespace
{
// The sample rate used both for the offline mixer and for the generated WAV files.
constexpr uint32_t kRate = 44100;

// A WAV of `seconds` of 16-bit mono: a 3 ms burst at 2 kHz at its start, then silence (one key stroke).
std::vector<uint8_t> ClickWav(double seconds, double toneSeconds = 0.003)
{
    // A 0.1 s file has 4410 frames, and the 3 ms burst covers the first 132 of them.
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<int16_t> pcm(frames, 0);
    // An amplitude of 20000 lies well above the 2000 level that Clicks treats as loud.
    for (size_t i = 0; i < frames && i < static_cast<size_t>(toneSeconds * kRate); ++i)
        pcm[i] =
            static_cast<int16_t>(20000.0 * std::sin(2.0 * std::numbers::pi * 2000.0 * double(i) / kRate));
    // The standard 44-byte PCM WAV header is followed by 2 bytes per mono sample.
    std::vector<uint8_t> wav(44 + frames * 2);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&wav[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&wav[at], &v, 2); };
    std::memcpy(&wav[0], "RIFF", 4);
    // The RIFF size is the file length minus its first 8 bytes: 36 header bytes plus the data.
    put32(4, static_cast<uint32_t>(36 + frames * 2));
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    put32(16, 16);
    // Format 1 (PCM), one channel, a byte rate of rate × 2, 2 bytes per block and 16 bits per
    // sample.
    put16(20, 1);
    put16(22, 1);
    put32(24, kRate);
    put32(28, kRate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(&wav[36], "data", 4);
    put32(40, static_cast<uint32_t>(frames * 2));
    std::memcpy(&wav[44], pcm.data(), frames * 2);
    return wav;
}

// Frame positions (in the stereo mix) where a click begins: loud after at least 20 ms of quiet.
std::vector<size_t> Clicks(const std::vector<int16_t>& stereo)
{
    std::vector<size_t> onsets;
    // 882 frames is 20 ms at 44100. Starting the count there lets a sound in the very first frame
    // count as a click.
    size_t quiet = 882;
    for (size_t f = 0; f < stereo.size() / 2; ++f)
    {
        // The mix is interleaved stereo, so a frame is loud when either channel exceeds 2000.
        const int level = std::max(std::abs(int(stereo[2 * f])), std::abs(int(stereo[2 * f + 1])));
        if (level > 2000)
        {
            // Zero crossings inside one 3 ms burst drop below 2000 only briefly, far under 882
            // frames, so one burst counts once.
            if (quiet >= 882) onsets.push_back(f);
            quiet = 0;
        }
        else
            ++quiet;
    }
    return onsets;
}

class TextLayerObjects : public FileSystemFolder
{
protected:
    void SetUp() override
    {
        FileSystemFolder::SetUp();
        // The offline device mixes only when RenderOffline is called, so audio follows the
        // fixed-step frames exactly.
        ASSERT_TRUE(sound.InitOffline(kRate));
        ASSERT_TRUE(sound.Start());
        // The layer reaches the sound system through the device.
        device.SoundSystem = &sound;
        Put("click.wav", ClickWav(0.1));
        Put("tone.wav", ClickWav(1.0, 1.0));
    }
    void TearDown() override
    {
        // Turns the fixed-step clock off again so tests that run later do not inherit it.
        FrameClock::SetFixedStep(false, 0.0f);
        device.SoundSystem = nullptr;
        FileSystemFolder::TearDown();
    }
    std::unique_ptr<CLayer> Typewriter(const std::string& text, float rising, float stable, float falling)
    {
        // Effect 2 makes the renderer Typewriter, so Start loads File as its typing sound.
        auto layer = CLayerFactory::Instance().CreateLayer(&device, none, "TextLayer");
        const std::pair<std::string, std::string> sets[] = {{"Texture", "font.s9.MEMORY"},
                                                            {"Text", text},
                                                            {"Effect", "2"},
                                                            {"File", "click.wav"},
                                                            {"RisingTime", std::to_string(rising)},
                                                            {"StableTime", std::to_string(stable)},
                                                            {"FallingTime", std::to_string(falling)}};
        for (const auto& [name, value] : sets)
            layer->SetParameter(name, value);
        return layer;
    }
    // Starts the layer at frame 0 of a fixed-step clock and plays `frames` frames, mixing the sound of each
    // frame after it is drawn.
    std::vector<int16_t> Play(CLayer& layer, float fps, int frames, bool start = true)
    {
        FrameClock::SetFixedStep(true, fps);
        FrameClock::SetFrameNumber(0);
        if (start) layer.Start();
        // At 20 fps, each frame mixes lround(44100 / 20) = 2205 stereo frames.
        const auto step = static_cast<size_t>(std::lround(kRate / fps));
        std::vector<int16_t> mix;
        for (int k = 0; k < frames; ++k)
        {
            FrameClock::SetFrameNumber(static_cast<uint32_t>(k));
            // Drawing comes before mixing, so a sound started in frame k is heard from the start
            // of that frame's slice.
            layer.RenderIfLive();
            std::vector<int16_t> part(step * 2);
            sound.RenderOffline(part.data(), step);
            mix.insert(mix.end(), part.begin(), part.end());
        }
        return mix;
    }
    // A tone playing on a channel of its own, which no typewriter call may touch.
    uint32_t PlayTone()
    {
        toneFile = ClickWav(1.0, 1.0);
        // The looping tone is kept in the fixture so it keeps playing on its own channel while the
        // layer starts and stops.
        toneSample = sound.SampleLoad(toneFile, 1, CSoundSystem::kSampleLoop);
        return sound.SamplePlay(toneSample);
    }

    CSoundSystem sound;
    CFakeDevice device;
    OperationList none;
    std::vector<uint8_t> toneFile;
    uint32_t toneSample = 0;
};
} // namespace

TEST_F(TextLayerObjects, ParametersRendererAndLife)
{
    auto layer = CLayerFactory::Instance().CreateLayer(&device, none, "TextLayer");
    auto& text = dynamic_cast<CTextLayer&>(*layer);
    // The name starts with "Gfx Text Layer [" followed by a per-layer part.
    EXPECT_EQ(text.GetName().rfind("Gfx Text Layer [", 0), 0u);
    const TextParameters& p = text.Parameters();
    EXPECT_TRUE(p.Center);
    EXPECT_TRUE(p.Loop);
    EXPECT_EQ(p.XScale, 1.0f);
    EXPECT_EQ(p.Tracking, 0.0f);
    EXPECT_EQ(text.Renderer(), TextRenderer::Plain);
    // BlurryMap is set before Effect 1, so the choice made when Effect is set already sees a
    // blurry map and gives ShakingGlow.
    const std::pair<const char*, const char*> sets[] = {{"BlurryMap", "blur.s9.MEMORY"},
                                                        {"Effect", "1"},
                                                        {"AlphaType", "1"},
                                                        {"AlphaTexture", ""},
                                                        {"Texture", "font.s9.MEMORY"},
                                                        {"Text", "Hello"},
                                                        {"AlphaBlurMap", "b.png"},
                                                        {"XOffset", "1"},
                                                        {"YOffset", "2"},
                                                        {"ZOffset", "3"},
                                                        {"XOffsetStart", "4"},
                                                        {"YOffsetStart", "5"},
                                                        {"ZOffsetStart", "6"},
                                                        {"XOffsetEnd", "7"},
                                                        {"YOffsetEnd", "8"},
                                                        {"ZOffsetEnd", "9"},
                                                        {"XScaleStart", "10"},
                                                        {"YScaleStart", "11"},
                                                        {"XScaleEnd", "12"},
                                                        {"YScaleEnd", "13"},
                                                        {"XScale", "14"},
                                                        {"YScale", "15"},
                                                        {"Tracking", "16"},
                                                        {"Center", "No"},
                                                        {"Loop", "No"},
                                                        {"File", "click.wav"},
                                                        {"RisingTime", "1"},
                                                        {"StableTime", "1"}};
    for (const auto& [name, value] : sets)
        EXPECT_TRUE(text.SetParameter(name, value)) << name;
    EXPECT_EQ(p.ZOffsetEnd, 9.0f);
    EXPECT_EQ(p.Tracking, 16.0f);
    EXPECT_FALSE(p.Center);
    EXPECT_FALSE(p.Loop);
    EXPECT_EQ(text.Renderer(), TextRenderer::ShakingGlow);
    text.SetParameter("Effect", "7"); // keeps the renderer
    EXPECT_EQ(text.Renderer(), TextRenderer::ShakingGlow);
    text.SetParameter("BlurryMap", "");
    // Clearing BlurryMap re-chooses with the stored Effect 7, which keeps the current renderer.
    EXPECT_EQ(text.Renderer(), TextRenderer::ShakingGlow); // Effect 7 chooses nothing
    text.SetParameter("Effect", "0");
    EXPECT_EQ(text.Renderer(), TextRenderer::Plain);
    text.SetParameter("BlurryMap", "blur.s9.MEMORY");
    EXPECT_EQ(text.Renderer(), TextRenderer::PlainGlow);
    // An unknown parameter name throws instead of being ignored.
    EXPECT_THROW(text.SetParameter("Colour", "1"), CUserException);
    text.SetParameter("AlphaBlurMap", "");
    text.Start();
    // Start with PlainGlow holds two textures, and Stop releases both.
    EXPECT_EQ(device.texturesAlive, 2);
    text.Stop();
    EXPECT_EQ(device.texturesAlive, 0);
}

TEST_F(TextLayerObjects, TypewriterErrors)
{
    auto missing = Typewriter("AB", 1, 1, 1);
    missing->SetParameter("File", "nothing.wav");
    try
    {
        missing->Start();
        FAIL() << "no error";
    }
    catch (const CUserException& e)
    {
        // A missing sound file fails at Start, not when File is set.
        EXPECT_STREQ(e.what(), "Cannot open file [nothing.wav]");
    }
    // A file that exists but is not a sound fails later, in the sound system.
    Put("noise.wav", std::string("not a sound at all"));
    auto broken = Typewriter("AB", 1, 1, 1);
    broken->SetParameter("File", "noise.wav");
    try
    {
        broken->Start();
        FAIL() << "no error";
    }
    catch (const CUserException& e)
    {
        EXPECT_STREQ(e.what(), "Unknown SoundSystem error.");
    }
}

TEST_F(TextLayerObjects, AClickPerCharacterWhileTheTextTypes)
{
    // Ten characters over one second with a 0.1 s looping click: ten clicks, then silence once the line is
    // complete (the first stable frame at 1 s).
    auto layer = Typewriter("TYPEWRITER", 1.0f, 1.0f, 0.5f);
    // 50 frames at 20 fps cover 2.5 s: the 1 s rise, the 1 s stable phase and the 0.5 s fall.
    const std::vector<int16_t> mix = Play(*layer, 20.0f, 50);
    const std::vector<size_t> clicks = Clicks(mix);
    ASSERT_EQ(clicks.size(), 10u);
    for (size_t i = 0; i < clicks.size(); ++i)
        EXPECT_NEAR(double(clicks[i]), double(i * kRate / 10), 64.0) << i;
    auto& text = dynamic_cast<CTextLayer&>(*layer);
    // The sound began during the rise and had stopped by the end of play.
    EXPECT_TRUE(text.Drawing().Sound().HasBegun());
    EXPECT_FALSE(text.Drawing().Sound().IsPlaying());
    layer->Stop();
    // Stop releases the loaded sample.
    EXPECT_FALSE(text.Drawing().Sound().HasSample());
}

TEST_F(TextLayerObjects, WithoutAStableFrameTheSoundStopsWhenTheFallBegins)
{
    // Rising for 0.93 s and no stable phase: at 20 frames a second no frame has Fade exactly 1. The typing
    // stops at the first falling frame (0.95 s) instead of clicking on through the fall.
    auto layer = Typewriter("TYPEWRITER", 0.93f, 0.0f, 1.0f);
    const std::vector<int16_t> mix = Play(*layer, 20.0f, 40);
    const std::vector<size_t> clicks = Clicks(mix);
    ASSERT_EQ(clicks.size(), 10u);
    // The last onset, near 0.9 s (about 39690), comes before the first falling frame at 0.95 ×
    // 44100 = 41895.
    EXPECT_LT(clicks.back(), size_t(0.95 * kRate));
    layer->Stop();
}

TEST_F(TextLayerObjects, TypewriterChosenAfterStartTypesInSilence)
{
    const uint32_t tone = PlayTone();
    ASSERT_NE(tone, 0u);
    auto layer = Typewriter("TYPE", 1.0f, 1.0f, 1.0f);
    // With Effect 0 at Start, no typing sound is loaded.
    layer->SetParameter("Effect", "0");
    FrameClock::SetFixedStep(true, 20.0f);
    FrameClock::SetFrameNumber(0);
    layer->Start();
    // Switching to Typewriter after Start changes how the text is drawn but loads no sound.
    layer->SetParameter("Effect", "2");
    auto& text = dynamic_cast<CTextLayer&>(*layer);
    EXPECT_EQ(text.Renderer(), TextRenderer::Typewriter);
    device.draws.clear();
    // start = false keeps the Start done above at frame 0 instead of restarting the layer.
    Play(*layer, 20.0f, 12, false);
    // No sample and channel 0 mean the typewriter never played anything.
    EXPECT_FALSE(text.Drawing().Sound().HasSample());
    EXPECT_EQ(text.Drawing().Sound().Channel(), 0u);
    // It still types: by 0.55 s two of the four characters show.
    EXPECT_GT(device.draws.size(), 0u);
    layer->Stop();
    // Stopping the layer leaves the unrelated tone channel playing.
    EXPECT_EQ(sound.ChannelIsActive(tone), CSoundSystem::kActivePlaying);
}

// Start loads the sample but plays it only on a drawn frame, so Stop right after Start must
// release the sample without stopping a channel, leaving the tone untouched.
TEST_F(TextLayerObjects, StopBeforeTheFirstFrameTouchesNoChannel)
{
    const uint32_t tone = PlayTone();
    ASSERT_NE(tone, 0u);
    auto layer = Typewriter("TYPE", 1.0f, 1.0f, 1.0f);
    FrameClock::SetFixedStep(true, 20.0f);
    FrameClock::SetFrameNumber(0);
    layer->Start();
    auto& text = dynamic_cast<CTextLayer&>(*layer);
    EXPECT_TRUE(text.Drawing().Sound().HasSample());
    layer->Stop();
    EXPECT_FALSE(text.Drawing().Sound().HasSample());
    EXPECT_EQ(text.Drawing().Sound().Channel(), 0u);
    EXPECT_EQ(sound.ChannelIsActive(tone), CSoundSystem::kActivePlaying);
    // Nothing of the typewriter sounds: only the tone's level is left after it is stopped.
    sound.ChannelStop(tone);
    // 4410 frames, or 0.1 s, is long enough to hear one more loop of the click if it were playing.
    std::vector<int16_t> rest(2 * 4410);
    sound.RenderOffline(rest.data(), 4410);
    EXPECT_TRUE(Clicks(rest).empty());
}

TEST_F(TextLayerObjects, AnotherRendererChosenWhileTypingSilencesTheSound)
{
    auto layer = Typewriter("TYPEWRITER", 1.0f, 1.0f, 1.0f);
    // Six frames cover 0.3 s, so clicks sound at 0, 0.1 and 0.2 s.
    std::vector<int16_t> mix = Play(*layer, 20.0f, 6);
    EXPECT_EQ(Clicks(mix).size(), 3u);
    // The renderer becomes Plain in the middle of the rise.
    layer->SetParameter("Effect", "0");
    FrameClock::SetFrameNumber(6);
    // The next frame, drawn with another renderer, stops the typing sound.
    layer->RenderIfLive();
    std::vector<int16_t> rest(2 * kRate);
    sound.RenderOffline(rest.data(), kRate);
    // A full second of mix follows with no onset, so the looping click does not carry on.
    EXPECT_TRUE(Clicks(rest).empty());
    layer->Stop();
}
