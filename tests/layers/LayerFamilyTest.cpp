// Shared layer helpers: comma lists, base quads, AlphaType groups, fade-driven motion, opacity bytes.
#include "FakeDevice.h"

#include "core/Exceptions.h"
#include "effects/LayerFamily.h"
#include "layers/LayerFactory.h"

#include <gtest/gtest.h>

using namespace LayerFamily;

// SplitCommaList splits on commas and on tabs and drops empty entries. It trims whitespace before
// an entry but keeps spaces inside and after it, so "  a.png,\tb c.png ,," gives "a.png" and "b
// c.png ". Blank or comma-only text gives no entries.
TEST(LayerFamily, CommaLists)
{
    const struct
    {
        std::string text;
        std::vector<std::string> entries;
    } cases[] = {
        {"a.png,b.png", {"a.png", "b.png"}},
        {"  a.png,\tb c.png ,,", {"a.png", "b c.png "}},
        {"a.png\tb.png", {"a.png", "b.png"}},
        {"", {}},
        {",,,", {}},
        {"   ", {}},
        {"only", {"only"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommaList(c.text), c.entries) << "[" << c.text << "]";
}

// Counts a layer takes memory and frame time for are refused above their limits, naming the layer, the
// parameter and the limit; the limit itself plays.
TEST(LayerFamily, CountsAboveTheirLimitsStopTheShowNamingTheLayer)
{
    const struct
    {
        const char* type;
        const char* parameter;
        const char* value;
        std::string message; // empty: starts
    } cases[] = {
        {"ParticlesLayer", "NBParticle", "100000", ""},
        {"ParticlesLayer", "NBParticle", "100001",
         "ParticlesLayer [Sparks] : NBParticle 100001 is above the limit of 100000."},
        {"ParticlesLayer", "NBParticle", "2000000000",
         "ParticlesLayer [Sparks] : NBParticle 2000000000 is above the limit of 100000."},
        {"StarField", "Count", "100000", ""},
        {"StarField", "Count", "2000000000",
         "StarField [Sparks] : Count 2000000000 is above the limit of 100000."},
        {"LineLayer", "NBLines", "10000", ""},
        {"LineLayer", "NBLines", "10001", "LineLayer : NBLines 10001 is above the limit of 10000."},
    };
    // Each case gets a fresh CFakeDevice and layer. The message stays empty unless Start or Stop
    // throws a CUserException.
    for (const auto& c : cases)
    {
        CFakeDevice device;
        std::string message;
        try
        {
            auto layer = CLayerFactory::Instance().CreateLayer(&device, {}, c.type);
            layer->SetName("Sparks");
            // A texture name is set so that only the count under test can refuse the start.
            layer->SetParameter("Texture", "t.s6.MEMORY");
            layer->SetParameter(c.parameter, c.value);
            layer->Start();
            layer->Stop();
        }
        catch (const CUserException& e)
        {
            message = e.what();
        }
        // The expected LineLayer text leaves out the "[Sparks]" name the other types include.
        // Oversized values such as 2000000000 are reported exactly as given.
        EXPECT_EQ(message, c.message) << c.type << " " << c.parameter << " " << c.value;
    }
}

// The corners come in the order (0.5,-0.5), (0.5,0.5), (-0.5,-0.5), (-0.5,0.5). The full quad maps
// x=0.5 to u=1 and y=-0.5 to v=1. The inset quad mirrors u, so x=0.5 gets u=0.002, and pulls every
// edge 0.002 in. It also halves the alpha byte (0x7F).
TEST(LayerFamily, BaseQuads)
{
    const Quad full = FullImageQuad();
    const Quad inset = InsetQuad();
    const float xs[] = {0.5f, 0.5f, -0.5f, -0.5f}, ys[] = {-0.5f, 0.5f, -0.5f, 0.5f};
    const float fu[] = {1, 1, 0, 0}, fv[] = {1, 0, 1, 0};
    const float iu[] = {0.002f, 0.002f, 0.998f, 0.998f}, iv[] = {0.998f, 0.002f, 0.998f, 0.002f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(full[i].x, xs[i]);
        EXPECT_EQ(full[i].y, ys[i]);
        EXPECT_EQ(inset[i].x, xs[i]);
        EXPECT_EQ(full[i].u0, fu[i]);
        EXPECT_EQ(full[i].v0, fv[i]);
        EXPECT_EQ(inset[i].u0, iu[i]);
        EXPECT_EQ(inset[i].v0, iv[i]);
        EXPECT_EQ(full[i].color, 0xFFFFFFFFu);
        EXPECT_EQ(inset[i].color, 0x7FFFFFFFu);
        EXPECT_EQ(full[i].z, 0.0f);
    }
}

TEST(LayerFamily, OpacityBytesTruncateAndWrap)
{
    const struct
    {
        double value;
        uint32_t byte;
    } cases[] = {{0.0, 0},    {127.5, 127}, {127.99, 127}, {255.0, 255}, {256.0, 0},
                 {300.0, 44}, {-0.5, 0},    {-1.0, 255},   {-3.7, 253},  {1e30, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(AlphaByte(c.value), c.byte) << c.value;
    // OpacityColor replaces only the top byte: 127.5 becomes 0x7F, and 0x123456 is kept.
    EXPECT_EQ(OpacityColor(127.5, 0xFF123456), 0x7F123456u);
}

// Type 0 sets stage 0's alpha operation and arguments. Type 1 sets only lighting, blending, depth
// test and blend factors. Type 2 issues no device calls.
TEST(LayerFamily, AlphaTypeGroups)
{
    CFakeDevice device;
    ApplyAlphaType(device, 0);
    EXPECT_EQ(device.calls, (std::vector<std::string>{
                                "SetLighting 0", "SetAlphaBlend 1", "SetDepthTest 0", "SetAlphaOp 0 2",
                                "SetAlphaArg1 0 1", "SetAlphaArg2 0 2", "SetSrcBlend 4", "SetDestBlend 5"}));
    device.calls.clear();
    ApplyAlphaType(device, 1);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"SetLighting 1", "SetAlphaBlend 1", "SetDepthTest 0",
                                                      "SetSrcBlend 1", "SetDestBlend 1"}));
    device.calls.clear();
    ApplyAlphaType(device, 2);
    EXPECT_TRUE(device.calls.empty());
}

TEST(LayerFamily, FadeMotionUsesPrevFadeForTheDirection)
{
    MotionParameters p;
    p.XScale = 2;
    p.YScale = 3;
    p.XScaleStart = 1;
    p.YOffsetStart = 0.5f;
    p.XScaleEnd = 4;
    p.XOffsetEnd = -1;
    // Rising (or stable): t = 1 - Fade weighs the Start values.
    Motion m = FadeMotion(p, 0.25f, 0.2f);
    EXPECT_FLOAT_EQ(m.xs, 0.75f * 1 + 2);
    EXPECT_FLOAT_EQ(m.ys, 3);
    EXPECT_FLOAT_EQ(m.xo, 0);
    EXPECT_FLOAT_EQ(m.yo, 0.75f * 0.5f);
    // Equal fades count as stable.
    m = FadeMotion(p, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(m.xs, 2);
    // Falling: u = Fade - 1 weighs the End values.
    m = FadeMotion(p, 0.25f, 0.3f);
    EXPECT_FLOAT_EQ(m.xs, -0.75f * 4 + 2);
    EXPECT_FLOAT_EQ(m.xo, 0.75f);
    Quad out;
    // Each corner becomes x*xs+xo+dx and y*ys+yo+dy. Corner 0 gives 0.5*-1+0.75+0.1 = 0.35 and
    // -0.5*3+0+0.2 = -1.3.
    ApplyMotion(FullImageQuad(), out, m, 0.1f, 0.2f);
    EXPECT_FLOAT_EQ(out[0].x, (-0.75f * 4 + 2) * 0.5f + 0.75f + 0.1f);
    EXPECT_FLOAT_EQ(out[0].y, 3 * -0.5f + 0.2f);
}

TEST(LayerFamily, GeneratedNamesUseTheSharedGenerator)
{
    // The "%X" is replaced by uppercase hex of at most 0x7FFF. The size check above eleven prefix
    // characters plus the bracket makes sure at least one digit is present.
    const std::string name = GeneratedName("Gfx Layer [%X]");
    ASSERT_GT(name.size(), 12u);
    EXPECT_EQ(name.rfind("Gfx Layer [", 0), 0u);
    EXPECT_EQ(name.back(), ']');
    const std::string digits = name.substr(11, name.size() - 12);
    EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    EXPECT_LE(std::stoul(digits, nullptr, 16), 32767u);
}
