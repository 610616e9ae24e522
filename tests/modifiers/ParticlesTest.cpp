// "Particles", the scene's particle emitter: parameters, the missing meshes, the scene's own first
// generation, the emitter following its animated mesh, the drift towards a target, the view test, the
// frozen sprites and the points, the mends shared with the particle layer, the device operations of Apply
// on the memory device, and on the OpenGL device a golden frame of every renderer and the streamed draw
// against one draw per sprite.
#include "ModifierFixture.h"
#include "ParticleScene.h"

#include "core/Log.h"
#include "effects/ParticleSystem.h"
#include "layers/SimFakeDevice.h"
#include "modifiers/ModifierFactory.h"
#include "modifiers/Particles.h"
#include "scene/ModelWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace Particles;

namespace
{
using Parameters = std::vector<std::pair<std::string, std::string>>;

// Scales one SharedRandom draw by 1/32768. Each call consumes one draw, so the expectations below
// must call R() in exactly the order in which the particle system draws, or every later value
// shifts.
float R()
{
    return static_cast<float>(SharedRandom()) / 32768.0f;
}

// Averages the four vertices of quad q, which are vertices 4q to 4q+3, so quads must hold at least
// 4q+4 vertices. Each coordinate is divided by 4 before it is summed. The tests rely on quad q
// belonging to particle record q.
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

// Log lines collected by Capture while it is the log sink; each test that reads them clears the
// list before installing the sink.
std::vector<std::string> Captured;
// Log sink callback: keeps every line of text and ignores the user pointer.
void Capture(void*, const std::string& text)
{
    Captured.push_back(text);
}
// rfind at position 0 is a prefix test: only lines that begin with "Warning" are kept, in the
// order they were logged.
std::vector<std::string> Warnings()
{
    std::vector<std::string> warnings;
    for (const auto& line : Captured)
        if (line.rfind("Warning", 0) == 0) warnings.push_back(line);
    return warnings;
}

// The particle scene without a device (the view test then passes) and an emitter on the memory device,
// with its clock driven by the fixed-step frame clock (30 frames a second).
struct MemoryEmitter
{
    // Records every device call as text (calls), plus the indexed and plain draws with their
    // vertices, and counts live textures.
    CStreamRecordingDevice device;
    CScene scene;
    // Owns the modifier; particles is a raw view of the same object and is valid only while owner
    // lives.
    std::unique_ptr<CModifier> owner;
    CParticles* particles = nullptr;

    // Texture and ObjetName are set before the caller's list, so a caller's entry overrides them
    // (e.g. {"ObjetName","Nope"} replaces Chimney). Start runs after all parameters, and it is
    // where a missing emitter or an oversized NBParticle throws.
    explicit MemoryEmitter(std::initializer_list<std::pair<std::string, std::string>> parameters)
    {
        FrameClock::SetFixedStep(true, 30.0f);
        // Frame 0 before Start, so the first generation is built at local time 0.
        FrameClock::SetFrameNumber(0);
        scene.LoadFromMemory(CSceneChunkWriter().Write(*particlescene::MakeScene()), "particles.zephomdl4");
        owner = CModifierFactory::Instance().CreateModifier(&device, &scene, {}, "Particles");
        particles = dynamic_cast<CParticles*>(owner.get());
        particles->SetParameter("Texture", "t.s6.MEMORY");
        particles->SetParameter("ObjetName", "Chimney");
        for (const auto& [name, text] : parameters)
            particles->SetParameter(name, text);
        particles->Start();
        particles->SetTimeBase(0.0f);
    }
    ~MemoryEmitter()
    {
        // Stop releases the texture and records; the fixed step is then turned off so later tests
        // get the normal clock.
        particles->Stop();
        FrameClock::SetFixedStep(false, 30.0f);
    }
    // Each frame clears the three recordings before applying, so assertions see only this frame's
    // device traffic. With the 30 frames a second step, frame n is n/30 s, e.g. frame 9 is 0.3 s.
    void Frame(uint32_t n)
    {
        FrameClock::SetFrameNumber(n);
        device.calls.clear();
        device.indexed.clear();
        device.draws.clear();
        particles->ApplyIfLive();
    }
    // The device calls without the matrix bookkeeping lines.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> calls;
        for (const auto& c : device.calls)
            if (c != "projection" && c != "view" && c != "world") calls.push_back(c);
        return calls;
    }
};
} // namespace

// Checks every default, then that each known parameter name is accepted, with SetParameter
// returning true. An unknown name throws CUserException rather than returning false.
TEST(ParticlesModifier, ParametersAndDefaults)
{
    auto modifier = CModifierFactory::Instance().CreateModifier(nullptr, nullptr, {}, "Particles");
    auto* particles = dynamic_cast<CParticles*>(modifier.get());
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(particles->GetTypeName(), "Particles");
    // A reference: the same s shows the values written by the SetParameter calls further down.
    const Settings& s = particles->Settings();
    EXPECT_EQ(s.Effect, 0);
    EXPECT_EQ(s.AlphaType, 0);
    EXPECT_EQ(s.NBParticle, 1);
    EXPECT_EQ(s.AmplitudeX, 0.0f);
    EXPECT_EQ(s.AmplitudeY, 0.0f);
    EXPECT_EQ(s.AmplitudeZ, 0.0f);
    EXPECT_EQ(s.MaxIntensity, 255.0f);
    EXPECT_EQ(s.SensX, 0.0f);
    EXPECT_EQ(s.SensY, 0.0f);
    EXPECT_EQ(s.SensZ, 0.0f);
    EXPECT_EQ(s.LifeTimeParticules, 1.0f);
    EXPECT_EQ(s.Gravity, 1.0f);
    EXPECT_EQ(s.XScale, 1.0f);
    EXPECT_EQ(s.YScale, 1.0f);
    EXPECT_EQ(s.Velocity, 10.0f);
    EXPECT_EQ(s.Radius, 0.03f);
    EXPECT_TRUE(s.SceneEmitter);
    EXPECT_FALSE(particles->ForceVisible());
    EXPECT_EQ(particles->RenderType(), 0);
    const struct
    {
        const char* name;
        const char* text;
    } parameters[] = {{"Effect", "2"},
                      {"AlphaType", "1"},
                      {"NBParticle", "7"},
                      {"AlphaTexture", "a.png"},
                      {"TargetObjectName", "T"},
                      {"Texture", "t.png"},
                      {"ObjetName", "E"},
                      {"AmplitudeX", "1"},
                      {"AmplitudeY", "2"},
                      {"AmplitudeZ", "3"},
                      {"MaxIntensity", "0.5"},
                      {"SensX", "4"},
                      {"SensY", "5"},
                      {"SensZ", "6"},
                      {"LifeTimeParticules", "3"},
                      {"Gravity", "-2"},
                      {"XScale", "0.1"},
                      {"YScale", "0.2"},
                      {"Velocity", "7"},
                      {"Radius", "0.5"},
                      {"ForceVisible", "Yes"},
                      {"RenderType", "1"}};
    // The failure message streams the parameter name, so a refused entry is identified in the
    // output.
    for (const auto& p : parameters)
        EXPECT_TRUE(particles->SetParameter(p.name, p.text)) << p.name;
    EXPECT_EQ(s.Effect, 2);
    EXPECT_EQ(s.NBParticle, 7);
    EXPECT_EQ(s.AmplitudeZ, 3.0f);
    EXPECT_EQ(s.SensZ, 6.0f);
    EXPECT_EQ(s.Radius, 0.5f);
    EXPECT_TRUE(particles->ForceVisible());
    EXPECT_EQ(particles->RenderType(), 1);
    // The layer's emitter position is not a parameter here: the emitter is a mesh.
    EXPECT_THROW(particles->SetParameter("SourceParticle", "1,2,3"), CUserException);
}

TEST(ParticlesModifier, MissingEmitterIsFatalAndAMissingTargetOnlyWarns)
{
    // The constructor must throw from Start; reaching FAIL means no exception came. The message
    // text is compared exactly.
    try
    {
        MemoryEmitter e({{"ObjetName", "Nope"}});
        FAIL() << "no fatal error";
    }
    catch (const CUserException& error)
    {
        EXPECT_STREQ(error.what(), "Cannot find object [Nope]");
    }
    Captured.clear();
    // The sink is installed only after the fatal case, so its output is not counted among the
    // warnings.
    SetLogSink(&Capture, nullptr);
    {
        // A missing target leaves Target null and keeps the script's SensX and Radius, even after
        // a frame has been applied.
        MemoryEmitter e({{"TargetObjectName", "Nowhere"}, {"SensX", "0.25"}, {"Radius", "0.5"}});
        // The script's drift and floor stay in force.
        EXPECT_EQ(e.particles->Target(), nullptr);
        EXPECT_EQ(e.particles->Settings().SensX, 0.25f);
        EXPECT_EQ(e.particles->Settings().Radius, 0.5f);
        e.Frame(3);
        EXPECT_EQ(e.particles->Settings().SensX, 0.25f);
    }
    {
        // Without a TargetObjectName nothing is looked up, so the expected list has exactly one
        // warning.
        MemoryEmitter none({}); // no target named: nothing to warn about
    }
    // The sink is removed before the comparison so no further lines reach Captured.
    SetLogSink(nullptr, nullptr);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Warning : Mesh Nowhere not found, ignoring"});
}

TEST(ParticlesModifier, NBParticleAboveTheLimitIsRefusedNamingTheModifier)
{
    // Both counts are above the limit; 2000000000 still fits in a 32-bit int, so the limit check
    // itself is what rejects it.
    for (const std::string count : {"100001", "2000000000"})
    {
        try
        {
            MemoryEmitter e({{"NBParticle", count}});
            FAIL() << "no fatal error for " << count;
        }
        catch (const CUserException& error)
        {
            // The generated name: "Particles [<hex>]".
            const std::string text = error.what();
            // Only the prefix and the suffix are checked, because the hex part of the generated
            // name varies.
            EXPECT_EQ(text.rfind("Particles [", 0), 0u) << text;
            EXPECT_NE(text.find("] : NBParticle " + count + " is above the limit of 100000."),
                      std::string::npos)
                << text;
        }
    }
    // The limit is inclusive: exactly 100000 is accepted.
    MemoryEmitter atTheLimit({{"NBParticle", "100000"}});
    EXPECT_EQ(atTheLimit.particles->Settings().NBParticle, 100000);
}

// Replays the first generation by hand. Re-seeding std::srand with the same value before Start and
// before the replay makes SharedRandom give the same sequence, so each field must come out equal
// when the draws are taken in the system's order.
TEST(ParticlesModifier, FirstGenerationFollowsTheRandomDrawsOfEachRenderer)
{
    Settings s;
    s.SceneEmitter = true;
    s.NBParticle = 1;
    s.LifeTimeParticules = 2.0f;
    s.AmplitudeX = 0.4f;
    s.AmplitudeY = 0.6f;
    s.AmplitudeZ = 0.8f;
    s.SensX = 0.1f;
    s.SensY = 0.2f;
    s.SensZ = 0.3f;
    s.Radius = 0.5f;
    s.SourceX = 1.0f;
    s.SourceY = 2.0f;
    s.SourceZ = 3.0f;
    for (int effect : {0, 1, 2, 4, 7, 8})
    {
        s.Effect = effect;
        std::srand(11);
        CParticleSystem system;
        system.Start(s, 0.0f);
        const Particle p = system.ParticleRecords()[0];
        std::srand(11);
        Particle e{};
        e.x = 1, e.y = 2, e.z = 3;
        // The shared tail: fade is drawn first, then two draws for birth, and e.life must already
        // be set. For example, life 1.5, r1 0.5 and r2 0.25 give birth 0.5; birth can be negative
        // when r2 exceeds r1 × life.
        const auto tailA = [&]
        {
            e.fade = 0.8f + 0.2f * R();
            const float r1 = R();
            const float r2 = R();
            e.birth = r1 * e.life - r2;
        };
        // u is the sine of a random angle, in -1..1, and the scale 0.5 + R/2 lies between 0.5 and
        // 1. With source 1, amplitude 0.4, scale 0.75 and u 1 the result is 1.3.
        const auto shell = [&](float source, float amplitude)
        {
            const float u = std::sin(R() * 6.2831855f);
            return source + (0.5f + R() * 0.5f) * amplitude * u;
        };
        switch (effect)
        {
        case 0:
        {
            // The angles come from raw draws times 2π/32768, the same draws R() would use,
            // multiplied in this order to match the system's float rounding.
            const float a = static_cast<float>(SharedRandom()) * 6.2831855f / 32768.0f;
            const float b = static_cast<float>(SharedRandom()) * 6.2831855f / 32768.0f;
            const float c = static_cast<float>(SharedRandom()) * 6.2831855f / 32768.0f;
            e.x += 0.4f * std::sin(a), e.y += 0.6f * std::sin(b), e.z += 0.8f * std::sin(c);
            e.vx = 0.1f, e.vy = 0.2f, e.vz = 0.3f;
            // With LifeTimeParticules 2, life = 2 − R: for example, R 0.5 gives 1.5, and no draw
            // gives more than 2.
            e.life = 2 - 2 * R() * 0.5f;
            tailA();
            break;
        }
        // Position stays at the source; only the velocity is spread, centred on zero and scaled by
        // each amplitude.
        case 1:
            e.vx = (R() - 0.5f) * 0.4f;
            e.vy = (R() - 0.5f) * 0.6f;
            e.vz = (R() - 0.5f) * 0.8f;
            e.life = 2 - 2 * R() * 0.5f;
            tailA();
            break;
        // The position is spread by the amplitudes and the velocity is Sens. Life takes
        // LifeTimeParticules exactly, with no draw.
        case 2:
            e.x += (R() - 0.5f) * 0.4f;
            e.y += (R() - 0.5f) * 0.6f;
            e.z += (R() - 0.5f) * 0.8f;
            e.vx = 0.1f, e.vy = 0.2f, e.vz = 0.3f;
            e.life = 2;
            tailA();
            break;
        case 4:
            // The burst's spread is a fixed ±0.05 per axis, independent of the amplitudes. No
            // draws are taken for fade or birth, so size and spin follow straight after the life
            // draw.
            e.x += (R() - 0.5f) * 0.1f;
            e.y += (R() - 0.5f) * 0.1f;
            e.z += (R() - 0.5f) * 0.1f;
            e.vx = 1, e.vy = 2, e.vz = 3; // the origin of the burst: the emitter at birth
            e.life = 2 - 2 * R() * 0.5f;
            e.fade = 1;
            e.birth = 0;
            break;
        default: // 7 and 8: a shell between Radius and 1 times the amplitudes
            e.x = shell(1, 0.4f);
            e.y = shell(2, 0.6f);
            e.z = shell(3, 0.8f);
            e.life = 2 - 2 * R() * 0.5f;
            tailA();
            break;
        }
        // Size and spin are the last two draws for every renderer, after each case's own draws.
        e.size = R() + 1;
        e.spin = R() - 0.5f;
        EXPECT_FLOAT_EQ(p.x, e.x) << effect;
        EXPECT_FLOAT_EQ(p.y, e.y) << effect;
        EXPECT_FLOAT_EQ(p.z, e.z) << effect;
        EXPECT_FLOAT_EQ(p.vx, e.vx) << effect;
        EXPECT_FLOAT_EQ(p.vy, e.vy) << effect;
        EXPECT_FLOAT_EQ(p.vz, e.vz) << effect;
        EXPECT_FLOAT_EQ(p.life, e.life) << effect;
        EXPECT_FLOAT_EQ(p.birth, e.birth) << effect;
        EXPECT_FLOAT_EQ(p.fade, e.fade) << effect;
        EXPECT_FLOAT_EQ(p.size, e.size) << effect;
        EXPECT_FLOAT_EQ(p.spin, e.spin) << effect;
        // The point list is filled only when the point renderer draws, so Start alone leaves it
        // empty.
        EXPECT_EQ(system.Points().size(), 0u) << "no point list before the point renderer ran";
    }
}

TEST(ParticlesModifier, ColourMPutsTheOpacityIntoTheAlphaByteOverWhite)
{
    // Renderer by renderer: v and m for a particle with fade 0.5 at MaxIntensity 100 (renderer 0 takes
    // v on the 0..255 scale and saturates).
    const Matrix identity = IdentityMatrix();
    const struct
    {
        int effect, alphaType;
        uint32_t color;
        float material;
    } cases[] = {
        {Stream, 0, 0xFFFFFFFFu, kNoMaterial}, // v = 0.5 * 100 * 255 clamped to 255
        {Stream, 1, 0x00FFFFFFu, 50.0f},       // m = fade * MaxIntensity
        {DirectedStream, 0, 0x32FFFFFFu, kNoMaterial},
        {DirectedStream, 1, 0x00FFFFFFu, 100.0f}, // m = MaxIntensity
        {FrozenSprites, 0, 0x32FFFFFFu, kNoMaterial},
        {FrozenSprites, 1, 0x00FFFFFFu, 50.0f},
    };
    for (const auto& c : cases)
    {
        Settings s;
        s.SceneEmitter = true;
        s.Effect = c.effect;
        s.AlphaType = c.alphaType;
        s.MaxIntensity = 100.0f;
        CParticleSystem system;
        system.Start(s, 0.0f);
        // With birth 0, life 1 and an update at 0.5 the age is half the life, so a renderer that
        // recomputes fade gets 1 − 0.5, the same 0.5 the frozen sprites keep; 0x32 is 0.5 × 100.
        Particle& p = system.ParticleRecords()[0];
        p.birth = 0.0f;
        p.life = 1.0f;
        p.fade = 0.5f; // kept by the frozen sprites, computed as 1 - 0.5 by the others
        // Update returns 1 here, one particle handled. The colour and material checks read index 0
        // of the arrays it filled.
        ASSERT_EQ(system.Update(s, {0.5f, 1.0f, &identity}), 1);
        EXPECT_EQ(system.Quads()[0].color, c.color) << c.effect << " " << c.alphaType;
        EXPECT_FLOAT_EQ(system.Materials()[0], c.material) << c.effect << " " << c.alphaType;
    }
    // The cloud: v = fade * MaxIntensity, m = MaxIntensity.
    Settings s;
    s.SceneEmitter = true;
    s.Effect = FlickeringCloud;
    s.MaxIntensity = 100.0f;
    s.LifeTimeParticules = 4.0f;
    CParticleSystem cloud;
    cloud.Start(s, 0.0f);
    cloud.ParticleRecords()[0].birth = 0.0f;
    cloud.Update(s, {1.0f, 1.0f, &identity});
    EXPECT_EQ(cloud.Quads()[0].color, 75u << 24 | 0xFFFFFFu);
}

// The stored position and velocity are overwritten after Start, so the expected centre depends
// only on these numbers and Amplitude 2.
TEST(ParticlesModifier, DirectedStreamFliesAlongItsVelocityAndIsRebornAtTheEmitter)
{
    Settings s;
    s.SceneEmitter = true;
    s.Effect = DirectedStream;
    s.AmplitudeX = 2.0f;
    s.AmplitudeY = 2.0f;
    s.AmplitudeZ = 2.0f;
    const Matrix identity = IdentityMatrix();
    CParticleSystem system;
    system.Start(s, 0.0f);
    Particle& p = system.ParticleRecords()[0];
    p.x = 1, p.y = 2, p.z = 3;
    p.vx = 0.5f, p.vy = -0.25f, p.vz = 1.0f;
    p.birth = 0.0f;
    p.life = 1.0f;
    system.Update(s, {0.5f, 1.0f, &identity});
    const auto c = Centre(system.Quads(), 0);
    // At time 0.5 the centre sits 2 × v from the stored position: x 1 + 2 × 0.5 = 2, y 2 − 0.5 =
    // 1.5, z 3 + 2 = 5.
    EXPECT_NEAR(c[0], 1 + 2 * 0.5f, 1e-5);
    EXPECT_NEAR(c[1], 2 - 2 * 0.25f, 1e-5);
    EXPECT_NEAR(c[2], 3 + 2 * 1.0f, 1e-5);
    // Reborn at the emitter's current position with a new velocity.
    s.SourceX = 10, s.SourceY = 20, s.SourceZ = 30;
    // Time 1 reaches birth 0 + life 1, so this update rebirths the particle. Seeding 5 before it
    // and again before the replay lets the next lines redraw velocity, size, life and fade in the
    // system's order.
    std::srand(5);
    system.Update(s, {1.0f, 1.0f, &identity});
    std::srand(5);
    // The velocity spread is (R − 0.5) × Amplitude 2, and life is 1 − R/2 from the default
    // LifeTimeParticules of 1. Position takes no draw: it is the new source exactly.
    const float vx = (R() - 0.5f) * 2, vy = (R() - 0.5f) * 2, vz = (R() - 0.5f) * 2;
    const float size = R() + 1;
    const float life = 1 - R() * 0.5f;
    const float fade = 0.8f + 0.2f * R();
    EXPECT_EQ(p.x, 10.0f);
    EXPECT_EQ(p.y, 20.0f);
    EXPECT_EQ(p.z, 30.0f);
    EXPECT_FLOAT_EQ(p.vx, vx);
    EXPECT_FLOAT_EQ(p.vy, vy);
    EXPECT_FLOAT_EQ(p.vz, vz);
    EXPECT_FLOAT_EQ(p.size, size);
    EXPECT_FLOAT_EQ(p.life, life);
    EXPECT_FLOAT_EQ(p.fade, fade);
    EXPECT_EQ(p.birth, 1.0f);
}

TEST(ParticlesModifier, BurstFliesOutFromTheEmitterWhereTheParticleWasBorn)
{
    Settings s;
    s.SceneEmitter = true;
    s.Effect = Burst;
    s.AmplitudeX = 2.0f;
    s.AmplitudeY = 1.0f;
    s.AmplitudeZ = 3.0f;
    s.Gravity = 0.5f;
    s.LifeTimeParticules = 10.0f;
    s.SourceX = 50.0f, s.SourceY = 5.0f, s.SourceZ = -20.0f;
    const Matrix identity = IdentityMatrix();
    CParticleSystem system;
    system.Start(s, 0.0f);
    // For the burst, v holds the origin captured at Start (50, 5, −20, as in the first
    // generation). Moving SourceX afterwards must not move the particle's flight.
    Particle& p = system.ParticleRecords()[0];
    p.x = 50.02f, p.y = 5.04f, p.z = -20.01f;
    p.spin = 0.0f;
    // The emitter moved on; the particle keeps flying out from where it was born.
    s.SourceX = 0.0f;
    ASSERT_EQ(system.Update(s, {0.5f, 1.0f, &identity}), 1);
    const auto c = Centre(system.Quads(), 0);
    // With the stored 50.02, 5.04 and −20.01: x 50 + 4 × 0.02 = 50.08, y 5 + (0.08 − 0.5 × 0.04²)
    // = 5.0792, z −20 + 6 × (−0.01) = −20.06.
    const float dx = p.x - 50.0f, dy = p.y - 5.0f, dz = p.z + 20.0f;
    EXPECT_NEAR(c[0], 50 + 2 * 2.0f * dx, 1e-4);
    EXPECT_NEAR(c[1], 5 + 1.0f * (2 * dy - 0.5f * (2 * dy - dy) * (2 * dy - dy)), 1e-4);
    EXPECT_NEAR(c[2], -20 + 2 * 3.0f * dz, 1e-4);
    // Reborn at the emitter's new place, which becomes its origin.
    system.Update(s, {10.0f, 1.0f, &identity});
    EXPECT_EQ(p.vx, 0.0f);
    EXPECT_NEAR(p.x, 0.0f, 0.05f);
}

TEST(ParticlesModifier, EmitterFollowsTheAnimatedMesh)
{
    // Directed stream without spread: every particle is reborn at the emitter and stays there.
    MemoryEmitter e({{"Effect", "1"}, {"NBParticle", "40"}, {"LifeTimeParticules", "0.3"}});
    // The emitter mesh is sampled at local time × 30, the same mapping the modifier must use for
    // SourceX and SourceY to match every frame.
    const CMesh& chimney = *e.particles->Emitter();
    int reborn = 0;
    for (uint32_t n = 1; n <= 60; ++n)
    {
        e.Frame(n);
        const float t = e.particles->GetLocalTime();
        const auto s = chimney.GetPosition(t * 30.0f);
        EXPECT_FLOAT_EQ(e.particles->Settings().SourceX, s[0]) << n;
        EXPECT_FLOAT_EQ(e.particles->Settings().SourceY, s[1]) << n;
        for (const Particle& p : e.particles->System().ParticleRecords())
            if (p.birth == t)
            {
                ++reborn;
                EXPECT_FLOAT_EQ(p.x, s[0]) << n;
                EXPECT_FLOAT_EQ(p.y, s[1]) << n;
                EXPECT_FLOAT_EQ(p.z, s[2]) << n;
            }
    }
    // Lives of at most 0.3 s (9 frames) over 60 frames rebirth each of the 40 particles several
    // times, e.g. 6 × 40 = 240, well above 100.
    EXPECT_GT(reborn, 100);
    // The chimney crossed the floor: half-way at frame 30, at the right end at frame 60.
    // The chimney crossed a good part of the floor.
    const float travelled = e.particles->Settings().SourceX - chimney.GetPosition(0.0f)[0];
    EXPECT_GT(travelled, 2.5f);
    // The sprites drawn last stand around the new position.
    ASSERT_EQ(e.device.indexed.size(), 1u);
    float meanX = 0;
    for (const Vertex& v : e.device.indexed[0].vertices)
        meanX += v.x / static_cast<float>(e.device.indexed[0].vertices.size());
    EXPECT_NEAR(meanX, e.particles->Settings().SourceX, 0.5f);
}

TEST(ParticlesModifier, FountainsLaunchFromTheEmitterWhereItIsNow)
{
    MemoryEmitter e({{"Effect", "5"},
                     {"NBParticle", "30"},
                     {"Gravity", "-9"},
                     {"Velocity", "4"},
                     {"LifeTimeParticules", "0.2"},
                     {"Radius", "0.5"}});
    int relaunched = 0;
    for (uint32_t n = 1; n <= 45; ++n)
    {
        e.Frame(n);
        const float t = e.particles->GetLocalTime();
        // Flights with a birth equal to the current time and not bounced were launched this frame,
        // and their launch x must be the source at that moment.
        for (const Flight& f : e.particles->System().FlightRecords())
            if (f.birth == t && !f.bounced)
            {
                ++relaunched;
                EXPECT_FLOAT_EQ(f.launchPosition[0], e.particles->Settings().SourceX) << n;
            }
    }
    EXPECT_GT(relaunched, 0);
}

TEST(ParticlesModifier, TargetTenUnitsAwayGivesADriftOfLengthOne)
{
    // The emitter is Post and the target is Beacon. Start replaces the script's Sens (all 0 by
    // default) with the unit direction towards the target, which hypot checks as length 1.
    MemoryEmitter e({{"ObjetName", "Post"}, {"TargetObjectName", "Beacon"}, {"NBParticle", "5"}});
    const Settings& s = e.particles->Settings();
    EXPECT_NEAR(s.SensX, 0.6f, 1e-5);
    EXPECT_NEAR(s.SensY, 0.8f, 1e-5);
    EXPECT_NEAR(s.SensZ, 0.0f, 1e-5);
    EXPECT_NEAR(std::hypot(s.SensX, s.SensY, s.SensZ), 1.0f, 1e-5);
    // With a target, its height raises the fountains' floor.
    EXPECT_NEAR(s.Radius, 0.03f + particlescene::kPostY + 8.0f, 1e-5);
    // The stream drifts 4 units per second of age towards the target (no sway: amplitudes 0).
    const std::vector<Particle> before(e.particles->System().ParticleRecords().begin(),
                                       e.particles->System().ParticleRecords().end());
    e.Frame(9);
    const float t = e.particles->GetLocalTime();
    const auto quads = e.device.indexed.at(0).vertices;
    const auto records = e.particles->System().ParticleRecords();
    for (size_t q = 0; q < records.size(); ++q)
    {
        const Particle& p = before[q];
        // Births may be negative, so age can exceed the local time. For example, age 0.5 gives an
        // x drift of 4 × 0.5 × 0.6 = 1.2.
        const float age = t - p.birth;
        const auto c = Centre(quads, q);
        EXPECT_NEAR(c[0] - p.x, 4 * age * 0.6f, 1e-4) << q;
        EXPECT_NEAR(c[1] - p.y, 4 * age * 0.8f, 1e-4) << q;
        EXPECT_NEAR(c[2] - p.z, 0.0f, 1e-4) << q;
    }
}

TEST(ParticlesModifier, EffectOutsideTheRenderersDrawsNothingAndWarnsOnce)
{
    Captured.clear();
    SetLogSink(&Capture, nullptr);
    for (const char* effect : {"9", "-1"})
    {
        MemoryEmitter e({{"Effect", effect}, {"NBParticle", "4"}});
        // No device call at all, not even state setup, for every frame while the effect is out of
        // range.
        for (uint32_t n = 0; n < 5; ++n)
        {
            e.Frame(n);
            EXPECT_TRUE(e.device.calls.empty()) << effect;
        }
        // Back to a renderer: it draws again.
        e.particles->SetParameter("Effect", "0");
        e.Frame(5);
        EXPECT_EQ(e.device.indexed.size(), 1u);
    }
    SetLogSink(nullptr, nullptr);
    // One warning per emitter, although each emitter ran five frames, and each warning names the
    // offending value.
    EXPECT_EQ(Warnings(),
              (std::vector<std::string>{
                  "Warning : Particles Effect 9 is not a renderer (0..8), the emitter draws nothing.",
                  "Warning : Particles Effect -1 is not a renderer (0..8), the emitter draws nothing."}));
}

TEST(ParticlesModifier, SwitchingToAFountainByUpdateLaunchesItsFlightsFromTheEmitter)
{
    for (const char* effect : {"3", "5", "6"})
    {
        // Effect 0 builds particle records only; the flight list stays empty until a fountain
        // effect is applied.
        MemoryEmitter e({{"Effect", "0"}, {"NBParticle", "6"}});
        EXPECT_TRUE(e.particles->System().FlightRecords().empty());
        e.particles->SetParameter("Effect", effect);
        e.Frame(12);
        const auto flights = e.particles->System().FlightRecords();
        // The switch takes effect on the next Apply: one flight per particle, launched at the
        // current source with the current local time as birth.
        ASSERT_EQ(flights.size(), 6u) << effect;
        for (const Flight& f : flights)
        {
            EXPECT_FLOAT_EQ(f.launchPosition[0], e.particles->Settings().SourceX);
            EXPECT_EQ(f.birth, e.particles->GetLocalTime());
        }
        ASSERT_EQ(e.device.indexed.size(), 1u);
        // 6 sprites × 4 vertices = 24, all finite, so the switch leaves no uninitialised flight
        // behind.
        EXPECT_EQ(e.device.indexed[0].vertices.size(), 24u);
        for (const Vertex& v : e.device.indexed[0].vertices)
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
}

TEST(ParticlesModifier, FrozenSpritesStayWhereStartPutThem)
{
    MemoryEmitter e({{"Effect", "7"},
                     {"NBParticle", "25"},
                     {"AmplitudeX", "2"},
                     {"AmplitudeY", "1"},
                     {"AmplitudeZ", "2"},
                     {"Radius", "0.5"}});
    std::vector<Particle> start(e.particles->System().ParticleRecords().begin(),
                                e.particles->System().ParticleRecords().end());
    const auto s0 = e.particles->Emitter()->GetPosition(0.0f);
    // The shell's scale is at most 1 and |sin| is at most 1, so each offset from the chimney at
    // time 0 stays within its amplitude.
    for (const Particle& p : start)
    {
        // Inside the box of the amplitudes around the chimney's place at Start.
        EXPECT_LE(std::abs(p.x - s0[0]), 2.0f);
        EXPECT_LE(std::abs(p.y - s0[1]), 1.0f);
        EXPECT_LE(std::abs(p.z - s0[2]), 2.0f);
    }
    e.Frame(1);
    const std::vector<Vertex> first = e.device.indexed.at(0).vertices;
    e.Frame(60); // the chimney has moved 6 units to the right
    const auto records = e.particles->System().ParticleRecords();
    // Position and fade stay bit-identical across frames, and the drawn vertices too, even though
    // the emitter has moved.
    for (size_t i = 0; i < start.size(); ++i)
    {
        EXPECT_EQ(records[i].x, start[i].x);
        EXPECT_EQ(records[i].y, start[i].y);
        EXPECT_EQ(records[i].z, start[i].z);
        EXPECT_EQ(records[i].fade, start[i].fade);
    }
    const std::vector<Vertex> later = e.device.indexed.at(0).vertices;
    ASSERT_EQ(later.size(), first.size());
    for (size_t k = 0; k < later.size(); ++k)
    {
        EXPECT_EQ(later[k].x, first[k].x);
        EXPECT_EQ(later[k].color, first[k].color);
    }
    for (size_t q = 0; q < start.size(); ++q)
    {
        const auto c = Centre(later, q);
        EXPECT_NEAR(c[0], start[q].x, 1e-4);
        EXPECT_NEAR(c[1], start[q].y, 1e-4);
        EXPECT_NEAR(c[2], start[q].z, 1e-4);
    }
}

// The points renderer issues one plain point-list draw and no indexed one. Each point is a
// particle's stored position coloured grey by its fade, with no alpha byte.
TEST(ParticlesModifier, PointsAreOneDrawOfNBParticlePointsAtTheirStartPositions)
{
    const struct
    {
        const char* maxIntensity;
        bool saturated;
    } cases[] = {{"200", false}, {"1000", true}};
    for (const auto& c : cases)
    {
        MemoryEmitter e({{"Effect", "8"},
                         {"NBParticle", "37"},
                         {"AmplitudeX", "1"},
                         {"AmplitudeY", "1"},
                         {"AmplitudeZ", "1"},
                         {"MaxIntensity", c.maxIntensity}});
        e.Frame(40);
        ASSERT_EQ(e.device.draws.size(), 1u);
        EXPECT_TRUE(e.device.indexed.empty());
        const auto& draw = e.device.draws[0];
        EXPECT_EQ(draw.type, Prim::PointList);
        ASSERT_EQ(draw.vertices.size(), 37u);
        const auto records = e.particles->System().ParticleRecords();
        for (size_t i = 0; i < 37; ++i)
        {
            EXPECT_EQ(draw.vertices[i].x, records[i].x);
            EXPECT_EQ(draw.vertices[i].y, records[i].y);
            EXPECT_EQ(draw.vertices[i].z, records[i].z);
            // g = trunc(MaxIntensity * fade), clamped to a byte instead of spilling into the next one.
            const uint32_t g = c.saturated ? 255u : static_cast<uint32_t>(200.0f * records[i].fade);
            EXPECT_EQ(draw.vertices[i].color, g | g << 8 | g << 16) << i;
        }
    }
}

TEST(ParticlesModifier, ApplyDeviceOperationsInOrder)
{
    // Stage 0 colour = diffuse x texture, then the blending group.
    const std::vector<std::string> stage = {"SetColorOp 0 1", "SetColorArg1 0 0", "SetColorArg2 0 2"};
    const std::vector<std::string> blended = {"SetLighting 0",  "SetAlphaBlend 1",  "SetDepthTest 1",
                                              "SetAlphaOp 0 2", "SetAlphaArg1 0 1", "SetAlphaArg2 0 2",
                                              "SetSrcBlend 4",  "SetDestBlend 5"};
    const std::vector<std::string> additive = {"SetLighting 1",  "SetAlphaBlend 1",  "SetDepthTest 1",
                                               "SetAlphaOp 0 2", "SetAlphaArg1 0 1", "SetAlphaArg2 0 2",
                                               "SetAlphaOp 1 0", "SetSrcBlend 1",    "SetDestBlend 1"};
    const std::vector<std::string> around = {"SetDepthWrite 0", "SetFog 0"};
    const std::vector<std::string> after = {"SetDepthWrite 1", "SetAlphaOp 0 0", "SetLighting 0",
                                            "SetAlphaBlend 0"};
    // Concatenates the groups in the order given.
    const auto join = [](std::initializer_list<std::vector<std::string>> parts)
    {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    {
        MemoryEmitter e({{"NBParticle", "3"}});
        e.Frame(2);
        // Effect 0 with AlphaType 0 uses the blended group. DrawIndexed 3 12 18 is 3 sprites, 4
        // vertices and 6 indices each.
        EXPECT_EQ(e.Calls(),
                  join({stage, blended, around, {"SetTexture 0 1", "DrawIndexed 3 12 18"}, after}));
    }
    {
        // Additive and lit: the lit sprites become vertex colours, lighting off for the one streamed draw.
        MemoryEmitter e({{"NBParticle", "3"}, {"Effect", "1"}, {"AlphaType", "1"}, {"MaxIntensity", "0.5"}});
        e.Frame(2);
        EXPECT_EQ(e.Calls(), join({stage,
                                   additive,
                                   around,
                                   {"SetTexture 0 1", "SetLighting 0", "DrawIndexed 3 12 18"},
                                   after}));
        // The reference path: one material (MaxIntensity for the directed stream) and one strip per sprite.
        e.particles->SetOneDrawPerQuad(true);
        // Frame clears the previous recording, so only the reference path's calls are compared: a
        // material and a 4-vertex strip for each of the 3 sprites.
        e.Frame(3);
        EXPECT_EQ(e.Calls(), join({stage,
                                   additive,
                                   around,
                                   {"SetTexture 0 1", "SetMaterial 0.5", "Draw 4 4", "SetMaterial 0.5",
                                    "Draw 4 4", "SetMaterial 0.5", "Draw 4 4"},
                                   after}));
    }
    {
        // RenderType 1 replaces the blend factors; the points draw untextured, blended one and one.
        MemoryEmitter e({{"NBParticle", "3"}, {"RenderType", "1"}, {"Effect", "8"}});
        e.Frame(2);
        // RenderType 1 appends its own blend pair after the blended group. The points then unbind
        // the texture and set their blending again before Draw 0 3, the 3 points.
        EXPECT_EQ(e.Calls(),
                  join({stage,
                        blended,
                        {"SetSrcBlend 1", "SetDestBlend 5"},
                        around,
                        {"SetTexture 0 0", "SetAlphaBlend 1", "SetSrcBlend 1", "SetDestBlend 1", "Draw 0 3"},
                        after}));
    }
    {
        // Out of view and not forced visible: nothing at all (the memory scene has no device, so its view
        // test passes; a device-less scene is the only way to reach this branch without pictures).
        MemoryEmitter e({{"NBParticle", "3"}});
        // The device is attached only for this one frame, and the camera looks from z 100 towards
        // z 200. Afterwards the scene is device-less again, as the fixture built it.
        e.scene.Device = &e.device;
        e.device.SetCameraPosition(0, 0, 100, 0);
        e.device.SetCameraTarget(0, 0, 200, 0);
        e.device.ApplyCamera();
        e.Frame(2);
        e.scene.Device = nullptr;
        EXPECT_TRUE(e.Calls().empty());
    }
}

TEST(ParticlesModifier, StopGivesTheTextureBackAndFreesTheRecords)
{
    // Effect 3 makes one flight per particle at Start, and the texture is loaded once.
    MemoryEmitter e({{"NBParticle", "10"}, {"Effect", "3"}});
    EXPECT_EQ(e.device.texturesAlive, 1);
    EXPECT_EQ(e.particles->System().FlightRecords().size(), 10u);
    // Stop releases the texture and empties both record lists. A later Frame draws nothing, since
    // nothing is left to simulate.
    e.particles->Stop();
    EXPECT_EQ(e.device.texturesAlive, 0);
    EXPECT_TRUE(e.particles->System().ParticleRecords().empty());
    EXPECT_TRUE(e.particles->System().FlightRecords().empty());
    e.Frame(1);
    EXPECT_TRUE(e.device.calls.empty()); // stopped: nothing drawn
    e.particles->Start();                // for the fixture's own Stop
}

TEST(ParticlesModifier, WithoutATextureNamedNothingIsLoadedAndTheSpritesDrawPlain)
{
    // The points need no texture; a script leaves Texture empty for them.
    for (const char* effect : {"8", "0"})
    {
        // An empty Texture loads nothing: no live texture and a null Texture(). The draw binds
        // texture 0 and still happens exactly once, indexed for sprites and plain for points.
        MemoryEmitter e({{"Texture", ""}, {"Effect", effect}, {"NBParticle", "4"}});
        EXPECT_EQ(e.device.texturesAlive, 0);
        EXPECT_EQ(e.particles->Texture(), nullptr);
        e.Frame(3);
        const auto calls = e.Calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "SetTexture 0 0"), calls.end()) << effect;
        EXPECT_EQ(e.device.draws.size() + e.device.indexed.size(), 1u) << effect;
    }
}

TEST(ParticlesModifier, BurstAndFountainsOfALateStartBeginWithTheirLife)
{
    // StartTime 2: the life window opens 2 s into the player; LocalTime is 0 there, and so is the birth
    // of the fountains' and the burst's first generation.
    for (const char* effect : {"3", "4"})
    {
        MemoryEmitter e(
            {{"Effect", effect}, {"NBParticle", "8"}, {"StartTime", "2"}, {"LifeTimeParticules", "5"}});
        // With StartTime 2, frame 60 is 2 s into the player at 30 frames a second, which is local
        // time 0.
        e.Frame(60); // LocalTime 0
        if (std::string(effect) == "3")
            for (const Flight& f : e.particles->System().FlightRecords())
            {
                EXPECT_EQ(f.launchTime, 0.0f);
                EXPECT_FLOAT_EQ(f.position[1],
                                f.launchPosition[1]); // at the emitter, not half a parabola away
            }
        else
            for (const Particle& p : e.particles->System().ParticleRecords())
            {
                EXPECT_EQ(p.birth, 0.0f);
                EXPECT_FLOAT_EQ(p.fade, 1.0f);
            }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Pictures on the OpenGL device.

namespace
{
// Draws the particle scene on the OpenGL device. SetUp provides two 32 × 32 textures, and each
// test adds emitters, plays to a frame and stops them before the next.
class ParticleFrames : public ModifierFixture
{
protected:
    void SetUp() override
    {
        ModifierFixture::SetUp();
        // A soft white spot whose grey level is its alpha.
        PutImage("spot.png", 32, 32,
                 [](int x, int y)
                 {
                     // d is the distance from the centre in radii, and the grey falls linearly to
                     // 0 at the rim: pixel (15,15) gives d ≈ 0.046 and g ≈ 243, and the corners
                     // give 0.
                     const double d = std::hypot(x - 15.5, y - 15.5) / 15.5;
                     const auto g = static_cast<uint32_t>(255.0 * std::max(0.0, 1.0 - d));
                     return g << 16 | g << 8 | g;
                 });
        PutImage("ember.png", 32, 32,
                 [](int x, int y)
                 {
                     // Red falls linearly, green with k² and blue with k³, so the spot reddens
                     // towards its edge: k 0.5 gives 127, 42 and 7.
                     const double d = std::hypot(x - 15.5, y - 15.5) / 15.5;
                     const double k = std::max(0.0, 1.0 - d);
                     return static_cast<uint32_t>(255 * k) << 16 | static_cast<uint32_t>(170 * k * k) << 8 |
                            static_cast<uint32_t>(60 * k * k * k);
                 });
    }

    // The mean absolute difference of two pictures, per channel (0..255).
    static double MeanDifference(const RgbImage& a, const RgbImage& b)
    {
        double sum = 0;
        // Only the common length is compared, but the sum is divided by a's size, and an empty a
        // gives 0.
        for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
            sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        return a.pixels.empty() ? 0.0 : sum / static_cast<double>(a.pixels.size());
    }

    void LoadParticleScene()
    {
        // The clear colour is set before LoadScene so the scene is built with it.
        m_clear[0] = 0.02f, m_clear[1] = 0.03f, m_clear[2] = 0.08f;
        LoadScene(*particlescene::MakeScene(), 160, 120);
    }

    // The emitter of one renderer with parameters that show it in the small view.
    static Parameters RendererParameters(int effect)
    {
        Parameters p = {{"ObjetName", "Chimney"},     {"Texture", "spot.png"},
                        {"AlphaTexture", "spot.png"}, {"Effect", std::to_string(effect)},
                        {"XScale", "0.35"},           {"YScale", "0.35"},
                        {"LifeTimeParticules", "1.5"}};
        // Appends to the base list. Case 1 appends a second Texture entry after the base spot.png.
        auto add = [&](const char* n, const char* v) { p.push_back({n, v}); };
        switch (effect)
        {
        case 0: // smoke rising from the chimney
            add("NBParticle", "80");
            add("SensY", "0.6");
            add("AmplitudeX", "0.3");
            add("AmplitudeZ", "0.3");
            add("MaxIntensity", "0.5");
            break;
        case 1: // sparks thrown every way
            add("NBParticle", "80");
            add("AmplitudeX", "1.2");
            add("AmplitudeY", "1.2");
            add("AmplitudeZ", "1.2");
            add("AlphaType", "1");
            add("MaxIntensity", "0.7");
            add("Texture", "ember.png");
            break;
        case 2: // a trembling cloud
            add("NBParticle", "50");
            add("AmplitudeX", "2.5");
            add("AmplitudeY", "1.5");
            add("AmplitudeZ", "1");
            add("MaxIntensity", "150");
            break;
        case 4: // a burst of sparks around the chimney, bending down
            add("NBParticle", "80");
            add("AmplitudeX", "10");
            add("AmplitudeY", "10");
            add("AmplitudeZ", "10");
            add("Gravity", "3");
            add("MaxIntensity", "255");
            break;
        case 7: // a frozen shell of stars
            add("NBParticle", "60");
            add("AmplitudeX", "2.5");
            add("AmplitudeY", "2");
            add("AmplitudeZ", "2");
            add("Radius", "0.4");
            add("XScale", "0.6");
            add("YScale", "0.6");
            add("MaxIntensity", "255");
            break;
        case 8: // one-pixel points
            add("NBParticle", "400");
            add("AmplitudeX", "3");
            add("AmplitudeY", "2.5");
            add("AmplitudeZ", "2");
            add("Radius", "0.2");
            add("MaxIntensity", "255");
            break;
        default: // fountains falling back to the floor around the chimney
            add("NBParticle", "80");
            add("Gravity", "-6");
            add("Velocity", "5");
            add("AmplitudeX", "1.5");
            add("AmplitudeZ", "1.5");
            add("SensX", "0.8");
            add("Radius", "0.1");
            add("XScale", "0.45");
            add("YScale", "0.45");
            // Effect 6 is the lit fountain, with AlphaType 1 and MaxIntensity 0.8 as the material
            // level; the other fountain effects take AlphaType 0 at 255.
            add("AlphaType", effect == 6 ? "1" : "0");
            add("MaxIntensity", effect == 6 ? "0.8" : "255");
            break;
        }
        return p;
    }
};
} // namespace

TEST_F(ParticleFrames, GoldenFramesOfEveryRenderer)
{
    LoadParticleScene();
    ASSERT_TRUE(m_device);
    // Each renderer runs alone: the seed is reset before Add so its random draws repeat from one
    // run to the next. CompareWithGolden returns an empty string on a match, and StopAll clears
    // the emitter before the next effect.
    for (int effect = 0; effect < SceneRendererCount; ++effect)
    {
        std::srand(4321);
        Add<CParticles>(RendererParameters(effect));
        const RgbImage frame = PlayTo(45); // the chimney well on its way to the right
        const std::string name = "mod_particles_renderer" + std::to_string(effect);
        EXPECT_EQ(CompareWithGolden(frame, name), "");
        StopAll();
    }
}

TEST_F(ParticleFrames, EveryRendererDrawsSomethingOverTheScene)
{
    LoadParticleScene();
    ASSERT_TRUE(m_device);
    // The frame without any emitter at the same frame number is the reference for every renderer.
    const RgbImage bare = PlayTo(25);
    for (int effect = 0; effect < SceneRendererCount; ++effect)
    {
        std::srand(4321);
        Add<CParticles>(RendererParameters(effect));
        const RgbImage frame = PlayTo(25);
        // A mean change above 0.3 levels proves the renderer reached the picture; the exact pixels
        // are left to the golden frames.
        EXPECT_GT(MeanDifference(frame, bare), 0.3) << effect;
        StopAll();
    }
}

TEST_F(ParticleFrames, StreamedDrawEqualsOneDrawPerSprite)
{
    LoadParticleScene();
    ASSERT_TRUE(m_device);
    // Covers effects 0 through FrozenSprites. Both paths use seed 99, so they simulate the same
    // particles and differ only in how they are submitted.
    for (int effect = 0; effect < FrozenSprites + 1; ++effect)
    {
        RgbImage frames[2];
        for (int path = 0; path < 2; ++path)
        {
            std::srand(99);
            Add<CParticles>(RendererParameters(effect)).SetOneDrawPerQuad(path == 1);
            frames[path] = PlayTo(12);
            StopAll();
        }
        // Lit sprites meet the frame as floating-point colours on one path and as 8-bit vertex colours
        // on the other: overlapping sprites may round half a level differently.
        EXPECT_LE(Difference(frames[0], frames[1]), 3) << effect;
    }
}

TEST_F(ParticleFrames, ParticlesOfAnEmitterOutOfViewShowOnlyWhenForcedVisible)
{
    LoadParticleScene();
    ASSERT_TRUE(m_device);
    const RgbImage bare = PlayTo(20);
    // The stone stands 28 units behind the camera; the stream drifts forward into the view.
    const Parameters stream = {
        {"ObjetName", "Stone"},      {"Texture", "spot.png"}, {"AlphaTexture", "spot.png"},
        {"NBParticle", "60"},        {"SensZ", "10"},         {"SensY", "0.3"},
        {"LifeTimeParticules", "2"}, {"MaxIntensity", "0.8"}};
    // The same stream is run unforced and forced, each with seed 7 and a fresh emitter.
    for (const bool force : {false, true})
    {
        Parameters p = stream;
        p.push_back({"ForceVisible", force ? "Yes" : "No"});
        std::srand(7);
        auto& particles = Add<CParticles>(p);
        const RgbImage frame = PlayTo(20);
        if (force)
        {
            EXPECT_GT(MeanDifference(frame, bare), 0.3);
            // 60 particles × 4 vertices = 240: forced visible, every sprite is simulated.
            EXPECT_EQ(particles.System().Quads().size(), 240u);
        }
        else
        {
            // Unforced, the frame is identical to the bare one and no quad is built.
            EXPECT_EQ(Difference(frame, bare), 0);
            EXPECT_TRUE(particles.System().Quads().empty()); // not even simulated
        }
        StopAll();
    }
}

TEST_F(ParticleFrames, FogAndLightingAreLeftAsTheSceneHadThem)
{
    LoadParticleScene();
    ASSERT_TRUE(m_device);
    auto& particles = Add<CParticles>(RendererParameters(1)); // lit sprites
    // Fog and lighting are set both on and off before the same emitter applies; afterwards the
    // device must report the state the scene had, whatever Apply changed in between.
    for (const bool on : {true, false})
    {
        // The frame number is set again before each Apply so the emitter is live at the same time
        // in both passes.
        FrameClock::SetFrameNumber(5);
        m_device->SetFog(on);
        m_device->SetLighting(on);
        particles.ApplyIfLive();
        EXPECT_EQ(m_device->IsFogOn(), on);
        EXPECT_EQ(m_device->IsLightingOn(), on);
    }
}
