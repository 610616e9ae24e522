// The particle simulation (first generation, renderers, rebirth, bounces, colours) and the particle layer on
// the memory device (parameters, frame calls, mends) and on the OpenGL device (golden frames of every
// renderer, the streamed draw equal to one draw per sprite).
#include "GoldenFrames.h"
#include "SimFakeDevice.h"
#include "SimLayerFixture.h"

#include "core/FrameClock.h"
#include "effects/ParticleSystem.h"
#include "layers/LayerFactory.h"
#include "layers/ParticlesLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace Particles;

namespace
{
float R()
{
    return static_cast<float>(SharedRandom()) / 32768.0f;
}

const Matrix kIdentity = IdentityMatrix();

// Centre of a quad: the mean of its four corners.
std::array<float, 3> Centre(std::span<const Vertex> quads, size_t q)
{
    std::array<float, 3> c{};
    for (size_t k = q * 4; k < q * 4 + 4; ++k)
    {
        c[0] += quads[k].x / 4;
        c[1] += quads[k].y / 4;
        c[2] += quads[k].z / 4;
    }
    return c;
}
} // namespace

TEST(ParticleSystem, FirstGenerationFollowsTheRandomDrawsOfEachRenderer)
{
    Settings s;
    s.NBParticle = 1;
    s.LifeTimeParticules = 2.0f;
    s.AmplitudeX = 0.4f;
    s.AmplitudeY = 0.6f;
    s.AmplitudeZ = 0.8f;
    s.SensZ = 3.0f;
    s.Radius = 0.5f;
    s.SourceX = 1.0f;
    s.SourceY = 2.0f;
    s.SourceZ = 3.0f;
    for (int effect : {0, 1, 2, 4})
    {
        s.Effect = effect;
        std::srand(11);
        CParticleSystem system;
        system.Start(s, 7.0f);
        const Particle p = system.ParticleRecords()[0];
        std::srand(11);
        Particle e{};
        e.x = 1, e.y = 2, e.z = 3;
        if (effect == 0)
        {
            e.life = 2 - 2 * R() * 0.5f;
            e.birth = R() * e.life - R();
        }
        else if (effect == 1)
        {
            const float a = R() * 6.2831855f;
            e.x = 1 + std::sin(a) * 0.5f;
            e.y = 2 + std::cos(a) * 0.5f;
            e.vz = R() * 3.0f;
            e.life = 2 - 2 * R() * 0.5f;
            e.birth = R() * e.life - R();
        }
        else if (effect == 2)
        {
            e.x += (R() - 0.5f) * 0.4f;
            e.y += (R() - 0.5f) * 0.6f;
            e.z += (R() - 0.5f) * 0.8f;
            e.life = 2;
            e.birth = R() * e.life - R();
        }
        else
        {
            e.x += (R() - 0.5f) * 0.1f;
            e.y += (R() - 0.5f) * 0.1f;
            e.z += (R() - 0.5f) * 0.1f;
            e.life = 2 - 2 * R() * 0.5f;
            e.fade = 1;
            e.birth = 7;
        }
        e.size = R() + 1;
        e.spin = R() - 0.5f;
        EXPECT_FLOAT_EQ(p.x, e.x) << effect;
        EXPECT_FLOAT_EQ(p.y, e.y) << effect;
        EXPECT_FLOAT_EQ(p.z, e.z) << effect;
        EXPECT_FLOAT_EQ(p.vz, e.vz) << effect;
        EXPECT_FLOAT_EQ(p.life, e.life) << effect;
        EXPECT_FLOAT_EQ(p.birth, e.birth) << effect;
        EXPECT_FLOAT_EQ(p.fade, e.fade) << effect;
        EXPECT_FLOAT_EQ(p.size, e.size) << effect;
        EXPECT_FLOAT_EQ(p.spin, e.spin) << effect;
        EXPECT_TRUE(system.FlightRecords().empty());
    }
}

TEST(ParticleSystem, SpritesGrowWithTheSquareOfTheScales)
{
    Settings s;
    s.Effect = Fountain;
    s.XScale = 0.5f;
    s.YScale = 0.25f;
    CParticleSystem system;
    system.Start(s, 0.0f);
    EXPECT_FLOAT_EQ(system.Template()[0].x, 0.5f);
    EXPECT_FLOAT_EQ(system.Template()[0].y, -0.25f);
    ASSERT_EQ(system.Update(s, {0.0f, 1.0f, &kIdentity}), 1);
    // Fountain corners are scaled again: half-width 0.5 * 0.5, half-height 0.25 * 0.25.
    const auto q = system.Quads();
    EXPECT_NEAR(q[0].x - q[2].x, 2 * 0.25f, 1e-6);
    EXPECT_NEAR(q[1].y - q[0].y, 2 * 0.0625f, 1e-6);
}

TEST(ParticleSystem, StreamDriftsSwaysAndIsRebornAtTheEndOfItsLife)
{
    Settings s;
    s.Effect = Stream;
    s.SensX = 0.1f;
    s.SensY = 0.2f;
    s.AmplitudeX = 0.3f;
    s.AmplitudeY = 0.4f;
    s.AmplitudeZ = 0.5f;
    s.MaxIntensity = 1.0f;
    CParticleSystem system;
    system.Start(s, 0.0f);
    Particle& p = system.ParticleRecords()[0];
    p.birth = 0.0f;
    p.life = 1.0f;
    p.spin = 0.0f;
    const float t = 0.25f;
    ASSERT_EQ(system.Update(s, {t, 1.0f, &kIdentity}), 1);
    const auto c = Centre(system.Quads(), 0);
    const float sway = 0.5f * t + 1;
    EXPECT_NEAR(c[0], 4 * t * 0.1f + sway * std::cos(2 * t) * 0.3f, 1e-5);
    EXPECT_NEAR(c[1], 4 * t * 0.2f + sway * std::sin(2.2f * t) * 0.4f, 1e-5);
    EXPECT_NEAR(c[2], sway * std::cos(2.2f * t) * 0.5f, 1e-5);
    // fade 0.75 at MaxIntensity 1 and Fade 1: grey 191 with equal alpha.
    EXPECT_EQ(system.Quads()[0].color, 0xBFBFBFBFu);

    // At the end of its life the last quad shows with fade 0, then the particle starts again.
    std::srand(3);
    ASSERT_EQ(system.Update(s, {1.0f, 1.0f, &kIdentity}), 1);
    EXPECT_EQ(system.Quads()[0].color, 0u);
    std::srand(3);
    const float x = (R() - 0.5f) * 0.3f;
    const float z = (R() - 0.5f) * 0.4f;
    const float size = R() + 1;
    const float life = 1 - R() * 0.5f;
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    EXPECT_FLOAT_EQ(p.z, z);
    EXPECT_FLOAT_EQ(p.size, size);
    EXPECT_FLOAT_EQ(p.life, life);
    EXPECT_FLOAT_EQ(p.birth, 1.0f);
}

TEST(ParticleSystem, RingExpandsAwayFromTheOrigin)
{
    Settings s;
    s.Effect = ExpandingRing;
    s.NBParticle = 8;
    s.AmplitudeX = 1.0f;
    s.AmplitudeY = 1.0f;
    s.Radius = 0.1f;
    s.LifeTimeParticules = 100.0f;
    CParticleSystem system;
    system.Start(s, 0.0f);
    for (Particle& p : system.ParticleRecords())
        p.birth = 0.0f;
    system.Update(s, {0.0f, 1.0f, &kIdentity});
    std::vector<float> before;
    for (size_t q = 0; q < 8; ++q)
        before.push_back(std::hypot(Centre(system.Quads(), q)[0], Centre(system.Quads(), q)[1]));
    system.Update(s, {0.5f, 1.0f, &kIdentity});
    for (size_t q = 0; q < 8; ++q)
    {
        EXPECT_NEAR(before[q], 0.1f, 1e-5);
        // 1 + 4 * 0.5 * AmplitudeX times the start radius.
        EXPECT_NEAR(std::hypot(Centre(system.Quads(), q)[0], Centre(system.Quads(), q)[1]), 0.3f, 1e-5);
    }
}

TEST(ParticleSystem, CloudTremblesInPlace)
{
    Settings s;
    s.Effect = FlickeringCloud;
    s.NBParticle = 20;
    s.AmplitudeX = 1.0f;
    s.LifeTimeParticules = 1000.0f;
    CParticleSystem system;
    system.Start(s, 0.0f);
    for (float t : {0.1f, 0.2f, 5.0f})
    {
        ASSERT_EQ(system.Update(s, {t, 1.0f, &kIdentity}), 20);
        for (size_t q = 0; q < 20; ++q)
        {
            const Particle& p = system.ParticleRecords()[q];
            const auto c = Centre(system.Quads(), q);
            EXPECT_LE(std::abs(c[0] - p.x), 0.15f + 1e-5f);
            EXPECT_LE(std::abs(c[1] - p.y), 0.15f + 1e-5f);
        }
    }
}

TEST(ParticleSystem, BurstFliesOutwardAndBends)
{
    Settings s;
    s.Effect = Burst;
    s.AmplitudeX = 2.0f;
    s.AmplitudeY = 1.0f;
    s.AmplitudeZ = 3.0f;
    s.Gravity = 0.5f;
    s.LifeTimeParticules = 10.0f;
    CParticleSystem system;
    system.Start(s, 0.0f);
    Particle& p = system.ParticleRecords()[0];
    p.x = 0.02f;
    p.y = 0.04f;
    p.z = -0.01f;
    p.spin = 0.0f;
    ASSERT_EQ(system.Update(s, {0.5f, 1.0f, &kIdentity}), 1);
    const auto c = Centre(system.Quads(), 0);
    EXPECT_NEAR(c[0], 2 * 2.0f * 0.02f, 1e-6);
    EXPECT_NEAR(c[1], 1.0f * (2 * 0.04f - 0.5f * (2 * 0.04f - 0.04f) * (2 * 0.04f - 0.04f)), 1e-6);
    EXPECT_NEAR(c[2], 2 * 3.0f * -0.01f, 1e-6);
    // AlphaType 0: (trunc(fade * MaxIntensity) << 24) | 0xFFFFFF.
    const float fade = (p.life - 0.5f) / p.life;
    EXPECT_EQ(system.Quads()[0].color, static_cast<uint32_t>(fade * 255.0f) << 24 | 0xFFFFFFu);
    // A MaxIntensity above one byte's worth saturates the alpha.
    s.MaxIntensity = 1000.0f;
    system.Update(s, {0.6f, 1.0f, &kIdentity});
    EXPECT_EQ(system.Quads()[0].color, 0xFFFFFFFFu);
}

TEST(ParticleSystem, FountainsRiseForEverWithTheDefaultGravityAndBounceWithANegativeOne)
{
    Settings s;
    s.Effect = FountainNoBias;
    s.NBParticle = 16;
    s.Velocity = 2.0f;
    s.AmplitudeX = 1.0f;
    s.AmplitudeZ = 1.0f;
    s.Radius = -1.0f; // below the source: a slow particle is not taken for a bounce on its first frame
    {
        CParticleSystem rising;
        rising.Start(s, 0.0f);
        std::vector<float> last(16, -1.0f);
        for (int k = 1; k < 50; ++k)
        {
            rising.Update(s, {0.1f * k, 1.0f, &kIdentity});
            for (size_t i = 0; i < 16; ++i)
            {
                const Flight& f = rising.FlightRecords()[i];
                EXPECT_FALSE(f.bounced);
                EXPECT_GT(f.position[1], last[i]);
                last[i] = f.position[1];
            }
        }
    }
    s.Gravity = -9.8f;
    s.Radius = -0.5f;
    s.LifeTimeParticules = 0.5f;
    CParticleSystem falling;
    falling.Start(s, 0.0f);
    int bounces = 0, relaunches = 0;
    for (int k = 1; k < 200; ++k)
    {
        const float t = 0.02f * k;
        std::vector<bool> wasBounced;
        for (const Flight& f : falling.FlightRecords())
            wasBounced.push_back(f.bounced);
        falling.Update(s, {t, 1.0f, &kIdentity});
        for (size_t i = 0; i < 16; ++i)
        {
            const Flight& f = falling.FlightRecords()[i];
            if (f.launchTime == t && f.bounced)
            {
                ++bounces;
                EXPECT_LT(f.launchPosition[1], s.Radius);
                EXPECT_GE(f.launchVelocity[1], 0.0f);
            }
            if (wasBounced[i] && !f.bounced)
            {
                ++relaunches;
                EXPECT_EQ(f.launchPosition[1], 0.0f);
                EXPECT_EQ(f.birth, t);
                EXPECT_EQ(f.fade, 1.0f);
            }
        }
    }
    EXPECT_GT(bounces, 16);
    EXPECT_GT(relaunches, 0);
}

TEST(ParticleSystem, ColourBytesAreClampedInsteadOfSpilling)
{
    const struct
    {
        int effect, alphaType;
        float maxIntensity, fade;
        uint32_t color;
        float material;
    } cases[] = {
        // Default MaxIntensity 255: saturates at white instead of spilling into the next byte.
        {Stream, 0, 255.0f, 0.5f, 0xFFFFFFFFu, kNoMaterial},
        {Stream, 0, 0.5f, 1.0f, 0x7F7F7F7Fu, kNoMaterial},
        {ExpandingRing, 0, 255.0f, 0.5f, 0x00FFFFFFu, kNoMaterial},
        {ExpandingRing, 0, 0.5f, 1.0f, 0x007F7F7Fu, kNoMaterial},
        // AlphaType 1: the material carries the brightness; trunc(fade) is 0 below a full fade.
        {Stream, 1, 255.0f, 0.5f, 0x00000000u, 127.5f},
        {Stream, 1, 0.5f, 1.0f, 0x007F7F7Fu, 0.5f},
    };
    for (const auto& c : cases)
    {
        Settings s;
        s.Effect = c.effect;
        s.AlphaType = c.alphaType;
        s.MaxIntensity = c.maxIntensity;
        CParticleSystem system;
        system.Start(s, 0.0f);
        Particle& p = system.ParticleRecords()[0];
        p.birth = 0.0f;
        p.life = 1.0f;
        system.Update(s, {1.0f - c.fade, 1.0f, &kIdentity});
        EXPECT_EQ(system.Quads()[0].color, c.color)
            << c.effect << " " << c.alphaType << " " << c.maxIntensity;
        EXPECT_FLOAT_EQ(system.Materials()[0], c.material);
    }
    // The cloud's frame of rebirth has a negative fade: black, not wrapped-around bytes.
    EXPECT_EQ(ColorByte(-3.0), 0u);
    EXPECT_EQ(ColorByte(255.9), 255u);
    EXPECT_EQ(ColorByte(1e9), 255u);
    EXPECT_EQ(LitColor(2.0f, 0x12345678u), 0x12FFFFFFu);
    EXPECT_EQ(LitColor(0.5f, 0u), 0x00808080u);
}

// ---------------------------------------------------------------------------------------------------------
// The layer on the memory device.

namespace
{
struct FakeParticles
{
    CStreamRecordingDevice device;
    std::unique_ptr<CLayer> owner;
    CParticlesLayer* layer = nullptr;

    explicit FakeParticles(const std::vector<std::pair<std::string, std::string>>& parameters)
    {
        FrameClock::Init();
        owner = CLayerFactory::Instance().CreateLayer(&device, {}, "ParticlesLayer");
        layer = dynamic_cast<CParticlesLayer*>(owner.get());
        layer->SetParameter("Texture", "t.s6.MEMORY");
        for (const auto& [name, text] : parameters)
            layer->SetParameter(name, text);
        layer->Start();
    }
    ~FakeParticles() { layer->Stop(); }
    void Draw()
    {
        device.calls.clear();
        device.indexed.clear();
        device.draws.clear();
        layer->DrawStable();
    }
};

std::vector<std::string> Captured;
void Capture(void*, const std::string& text)
{
    Captured.push_back(text);
}
} // namespace

TEST(ParticlesLayer, ParametersAndDefaults)
{
    FakeParticles d({});
    const Settings& s = d.layer->Settings();
    EXPECT_EQ(s.Effect, 0);
    EXPECT_EQ(s.AlphaType, 0);
    EXPECT_EQ(s.NBParticle, 1);
    EXPECT_EQ(s.MaxIntensity, 255.0f);
    EXPECT_EQ(s.LifeTimeParticules, 1.0f);
    EXPECT_EQ(s.Gravity, 1.0f);
    EXPECT_EQ(s.Velocity, 10.0f);
    EXPECT_EQ(s.Radius, 0.03f);
    EXPECT_EQ(d.layer->GetName(), "");
    for (const char* name : {"Effect", "AlphaType", "NBParticle", "AlphaTexture", "Texture", "AmplitudeX",
                             "AmplitudeY", "AmplitudeZ", "MaxIntensity", "SensX", "SensY", "SensZ",
                             "LifeTimeParticules", "Gravity", "XScale", "YScale", "Velocity", "Radius"})
        EXPECT_TRUE(d.layer->SetParameter(name, "1")) << name;
    EXPECT_TRUE(d.layer->SetParameter("SourceParticle", "0.5,-1,2"));
    EXPECT_EQ(d.layer->Settings().SourceX, 0.5f);
    EXPECT_EQ(d.layer->Settings().SourceY, -1.0f);
    EXPECT_EQ(d.layer->Settings().SourceZ, 2.0f);
}

TEST(ParticlesLayer, FrameCallsSendAllSpritesInOneStreamedDrawAndRestoreTheCamera)
{
    FakeParticles d({{"NBParticle", "50"}, {"AlphaType", "1"}, {"Texture", "t.s6.MEMORY"}});
    d.device.SetCameraPosition(1, 2, 3, 0);
    d.device.SetFieldOfView(0.7f);
    d.device.SetNearPlane(1);
    d.device.SetFarPlane(4000);
    d.Draw();
    const std::vector<std::string> expected = {
        "SetCameraPosition 0 0 2", "SetCameraTarget 0 0 0", "SetFieldOfView", "SetNearPlane 0.01",
        "SetFarPlane 30", "SetCameraRoll 0", "ApplyCamera", "SetColorOp 0 1", "SetColorArg1 0 3",
        "SetColorArg2 0 2", "SetFog 0", "SetLighting 1", "SetAlphaBlend 1", "SetDepthTest 0", "SetSrcBlend 1",
        "SetDestBlend 1", "SetTexture 0 1", "SetLighting 0", "DrawIndexed 3 200 300", "SetAlphaOp 0 0",
        "SetLighting 0", "SetAlphaBlend 0",
        // The camera values the layer found, back for the layers above.
        "SetCameraPosition 1 2 3", "SetCameraTarget 0 0 0", "SetFieldOfView", "SetNearPlane 1",
        "SetFarPlane 4000", "SetCameraRoll 0"};
    std::vector<std::string> calls;
    for (const auto& c : d.device.calls)
        if (c != "projection" && c != "view" && c != "world") calls.push_back(c);
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(d.device.GetFieldOfView(), 0.7f);
    ASSERT_EQ(d.device.indexed.size(), 1u);
    EXPECT_EQ(d.device.indexed[0].indices[3], 2);
    EXPECT_EQ(d.device.indexed[0].indices[4], 1);
}

TEST(ParticlesLayer, OneDrawPerSpritePathSetsEachSpritesMaterial)
{
    FakeParticles d({{"NBParticle", "3"}, {"AlphaType", "1"}, {"MaxIntensity", "0.5"}});
    d.layer->SetOneDrawPerQuad(true);
    d.Draw();
    EXPECT_TRUE(d.device.indexed.empty());
    ASSERT_EQ(d.device.draws.size(), 3u);
    const auto materials = d.layer->System().Materials();
    for (size_t q = 0; q < 3; ++q)
    {
        EXPECT_EQ(d.device.draws[q].type, Prim::TriangleStrip);
        EXPECT_FLOAT_EQ(d.device.draws[q].material.emissive[0], materials[q]);
        EXPECT_FLOAT_EQ(d.device.draws[q].material.diffuse[1], materials[q]);
    }
}

TEST(ParticlesLayer, EffectOutsideTheTableDrawsNothingAndWarnsOnce)
{
    Captured.clear();
    SetLogSink(&Capture, nullptr);
    {
        FakeParticles d({{"Effect", "7"}, {"NBParticle", "5"}});
        d.Draw();
        d.Draw();
        EXPECT_TRUE(d.device.calls.empty());
        EXPECT_TRUE(d.device.indexed.empty());
    }
    FakeParticles negative({{"Effect", "-1"}, {"NBParticle", "2"}});
    negative.Draw();
    EXPECT_TRUE(negative.device.calls.empty());
    SetLogSink(nullptr, nullptr);
    std::vector<std::string> warnings;
    for (const auto& line : Captured)
        if (line.rfind("Warning", 0) == 0) warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0],
              "Warning : ParticlesLayer Effect 7 is not a renderer (0..6), the layer draws nothing.");
}

TEST(ParticlesLayer, SwitchingToAFountainByUpdateLaunchesItsFlights)
{
    FakeParticles d({{"Effect", "0"}, {"NBParticle", "6"}});
    EXPECT_TRUE(d.layer->System().FlightRecords().empty());
    for (int effect : {3, 5, 6})
    {
        d.layer->SetParameter("Effect", std::to_string(effect));
        d.Draw();
        ASSERT_EQ(d.layer->System().FlightRecords().size(), 6u);
        ASSERT_EQ(d.device.indexed.size(), 1u);
        EXPECT_EQ(d.device.indexed[0].vertices.size(), 24u);
        for (const Vertex& v : d.device.indexed[0].vertices)
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
}

TEST(ParticlesLayer, FountainsAndBurstOfALateLayerAreBornWhenItsLifeBegins)
{
    // LocalTime counts from StartTime: the first generation is born at LocalTime 0, not at StartTime (which
    // would put the fountains half a parabola away and the burst's particles on a backwards flight).
    FakeParticles fountain({{"StartTime", "3"}, {"Effect", "3"}, {"NBParticle", "5"}});
    for (const Flight& f : fountain.layer->System().FlightRecords())
    {
        EXPECT_EQ(f.launchTime, 0.0f);
        EXPECT_EQ(f.birth, 0.0f);
    }
    FakeParticles burst({{"StartTime", "3"}, {"Effect", "4"}, {"NBParticle", "5"}});
    for (const Particle& p : burst.layer->System().ParticleRecords())
        EXPECT_EQ(p.birth, 0.0f);
}

TEST(ParticlesLayer, NoParticlesDrawNothingButTheStatesAndStopGivesTheTextureBack)
{
    FakeParticles d({{"NBParticle", "0"}, {"Texture", "t.s6.MEMORY"}});
    d.Draw();
    EXPECT_TRUE(d.device.indexed.empty());
    EXPECT_TRUE(d.device.draws.empty());
    EXPECT_TRUE(d.device.Has("ApplyCamera"));
    EXPECT_EQ(d.device.texturesAlive, 1);
    d.layer->Stop();
    EXPECT_EQ(d.device.texturesAlive, 0);
    d.layer->Start();
}

// ---------------------------------------------------------------------------------------------------------
// Pictures on the OpenGL device.

namespace
{
class ParticleFrames : public SimLayerFixture
{
protected:
    // The material is on the 0..1 scale; the blended stream and cloud take their alpha from
    // fade * MaxIntensity * 255, the fountains and the burst from fade * MaxIntensity.
    static const char* MaxIntensity(int effect, int alphaType)
    {
        if (alphaType == 1) return "0.4";
        return effect <= 2 ? "1" : "255";
    }
    // The layer of one renderer with parameters that show its behaviour in a small view.
    static Parameters RendererParameters(int effect, int alphaType)
    {
        Parameters p = {{"Texture", "spot.png"},
                        {"AlphaTexture", "spot.png"},
                        {"Effect", std::to_string(effect)},
                        {"AlphaType", std::to_string(alphaType)},
                        {"RisingTime", "0.2"},
                        {"StableTime", "10"},
                        {"FallingTime", "1"},
                        {"XScale", "0.55"},
                        {"YScale", "0.55"},
                        {"MaxIntensity", MaxIntensity(effect, alphaType)},
                        {"LifeTimeParticules", "2"}};
        auto add = [&](const char* n, const char* v) { p.push_back({n, v}); };
        switch (effect)
        {
        case 0:
            add("NBParticle", "60");
            add("SensY", "0.1");
            add("AmplitudeX", "0.2");
            add("AmplitudeY", "0.2");
            add("SourceParticle", "0,-0.8,0");
            break;
        case 1:
            add("NBParticle", "60");
            add("AmplitudeX", "0.3");
            add("AmplitudeY", "0.3");
            add("Radius", "0.4");
            break;
        case 2:
            add("NBParticle", "40");
            add("AmplitudeX", "1.5");
            add("AmplitudeY", "1");
            add("AmplitudeZ", "0.5");
            break;
        case 4:
            add("NBParticle", "60");
            add("AmplitudeX", "8");
            add("AmplitudeY", "8");
            add("AmplitudeZ", "8");
            add("Gravity", "3");
            break;
        default: // fountains
            add("NBParticle", "80");
            add("Gravity", "-4");
            add("Velocity", "3");
            add("AmplitudeX", "1.5");
            add("AmplitudeZ", "1.5");
            add("Radius", "-0.8");
            add("SourceParticle", "0,-0.8,0");
            add("SensX", "0.4");
            break;
        }
        return p;
    }
};
} // namespace

TEST_F(ParticleFrames, GoldenFramesOfEveryRenderer)
{
    OpenDevice(96, 72);
    for (int effect = 0; effect < RendererCount; ++effect)
        for (int alphaType : {0, 1})
        {
            std::srand(1234);
            CLayer* layer = Create("ParticlesLayer", RendererParameters(effect, alphaType));
            HeadlessFrame frame;
            for (int k = 0; k <= 20; ++k) // 0.8 s at 25 frames a second, every frame simulated
                frame = Render({layer}, k);
            const std::string name =
                "particles_renderer" + std::to_string(effect) + (alphaType ? "_additive" : "_blended");
            // The blended ring has alpha 0 in its vertex colours: its particles do not show.
            if (effect == 1 && alphaType == 0)
            {
                EXPECT_EQ(Brightness(frame), 0) << name;
            }
            else
            {
                EXPECT_GT(Brightness(frame), 2000) << name;
            }
            EXPECT_EQ(golden::Compare(frame, name), "");
            StopAll();
        }
}

TEST_F(ParticleFrames, StreamedDrawEqualsOneDrawPerSprite)
{
    OpenDevice(96, 72);
    for (int effect = 0; effect < RendererCount; ++effect)
        for (int alphaType : {0, 1})
        {
            HeadlessFrame frames[2];
            for (int path = 0; path < 2; ++path)
            {
                std::srand(99);
                auto* layer = dynamic_cast<CParticlesLayer*>(
                    Create("ParticlesLayer", RendererParameters(effect, alphaType)));
                layer->SetOneDrawPerQuad(path == 1);
                for (int k = 0; k <= 12; ++k)
                    frames[path] = Render({layer}, k);
                StopAll();
            }
            if (effect != 1 || alphaType != 0)
            {
                EXPECT_GT(Brightness(frames[0]), 2000);
            }
            // Lit sprites meet the frame as floating-point colours on one path and as 8-bit vertex colours
            // on the other: each overlapping sprite may round half a level differently.
            EXPECT_LE(WorstDifference(frames[0], frames[1]), alphaType == 1 ? 3 : 0)
                << effect << " " << alphaType;
        }
}
