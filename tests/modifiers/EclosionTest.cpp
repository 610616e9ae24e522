// "Eclosion" at a mesh of the garden scene: the parameters and their defaults, the eased envelope, the
// petals' and sparks' records drawn at start, the sparks from a third of the rising time on, their bounce
// on the floor, the relaunch from the moving mesh until the stable end and none after, the effect at the
// origin without a mesh, the Effect values outside the two routines, the device operations in order and
// the states given back, and golden frames of both routines on the OpenGL device.
#include "EclosionScene.h"
#include "ModifierFixture.h"
#include "layers/SimFakeDevice.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "layers/LayerFactory.h"
#include "layers/MDLPlayer.h"
#include "modifiers/Eclosion.h"
#include "modifiers/ModifierFactory.h"
#include "scene/ModelWriter.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Parameters = std::vector<std::pair<std::string, std::string>>;

// Log lines gathered while a test has Capture installed as the sink; each test clears it first.
std::vector<std::string> Captured;
// The sink's user pointer is ignored; every line is kept in arrival order.
void Capture(void*, const std::string& text)
{
    Captured.push_back(text);
}

// The memory device, keeping the fog and lighting switches as a real device keeps them.
class CSwitchKeepingDevice : public CStreamRecordingDevice
{
public:
    // Forwards to the recording device first so the call is still logged, then keeps the switch.
    // IsFogOn and IsLightingOn can then report what the scene had set.
    void SetFog(bool on) override
    {
        CStreamRecordingDevice::SetFog(on);
        m_fogOn = on;
    }
    void SetLighting(bool on) override
    {
        CStreamRecordingDevice::SetLighting(on);
        m_lightingOn = on;
    }
};

// The modifier on the memory device, in the garden scene (no device objects in the scene), with the show
// clock in fixed steps of 1/30 s.
struct MemoryEclosion
{
    CSwitchKeepingDevice device;
    CScene scene;
    // Owns the factory-made modifier; eclosion is a downcast view of it and is valid only while
    // owner lives.
    std::unique_ptr<CModifier> owner;
    CEclosion* eclosion = nullptr;
    // Set by a test that calls Stop itself, so the destructor does not stop the modifier a second
    // time.
    bool stopped = false;

    explicit MemoryEclosion(const Parameters& parameters)
    {
        // The clock is fixed and at frame 0 before the modifier exists, so everything Start
        // computes sees show time 0.
        FrameClock::SetFixedStep(true, 30.0f);
        FrameClock::SetFrameNumber(0);
        // The petal and spark records are drawn from rand at Start, so a fixed seed gives the same
        // records in every instance. The streamed-versus-strips test compares two instances and
        // relies on this.
        std::srand(7);
        device.Open(nullptr, false, 640, 480, 32);
        // The device camera matches the scene's Camera01, so the modifier's camera-facing quads
        // are built for the same view.
        device.SetCameraPosition(0, 30, -110, 0);
        device.SetCameraTarget(0, 14, 0, 0);
        device.ApplyCamera();
        // The garden is written to chunks and loaded back, so the modifier finds its meshes as in
        // a loaded scene file.
        scene.LoadFromMemory(CSceneChunkWriter().Write(*eclosion::MakeScene()), "eclosion.zephomdl4");
        owner = CModifierFactory::Instance().CreateModifier(&device, &scene, {}, "Eclosion");
        eclosion = dynamic_cast<CEclosion*>(owner.get());
        // Set before the caller's parameters, which are applied after it in order.
        eclosion->SetParameter("Texture", "t.s6.MEMORY");
        for (const auto& [name, text] : parameters)
            eclosion->SetParameter(name, text);
        // Start comes after every parameter, since the records and the mesh lookup depend on them.
        eclosion->Start();
        // With time base 0 and steps of 1/30 s, local time is n / 30; frame 45 is t = 1.5.
        eclosion->SetTimeBase(0.0f);
    }
    ~MemoryEclosion()
    {
        // A modifier not yet stopped is stopped here, and the clock is set back to free running
        // for later tests.
        if (!stopped) eclosion->Stop();
        FrameClock::SetFixedStep(false, 30.0f);
    }
    // The modifier's frame at clock frame n, as the scene player calls it.
    void Frame(uint32_t n)
    {
        // Each recorded list is emptied so a test sees only the operations of this one frame.
        device.calls.clear();
        device.draws.clear();
        device.indexed.clear();
        device.worlds.clear();
        FrameClock::SetFrameNumber(n);
        eclosion->ApplyIfLive();
    }
};

// The centre of a quad (its four corners around it).
std::array<float, 3> Centre(const Vertex* quad)
{
    // Averages the four corners; quad must point at no fewer than four vertices.
    std::array<float, 3> c{};
    for (int i = 0; i < 4; ++i)
    {
        c[0] += quad[i].x * 0.25f;
        c[1] += quad[i].y * 0.25f;
        c[2] += quad[i].z * 0.25f;
    }
    return c;
}
} // namespace

TEST(Eclosion, ParametersDefaultsAndTheRecordsDrawnAtStart)
{
    MemoryEclosion m(Parameters{{"ObjetName", "Flower"}});
    CEclosion& e = *m.eclosion;
    EXPECT_EQ(e.GetTypeName(), "Eclosion");
    // The instance name starts with the type in brackets, so several eclosions can be told apart.
    EXPECT_EQ(e.GetName().rfind("Eclosion [", 0), 0u) << e.GetName();
    EXPECT_FLOAT_EQ(e.GetMaxIntensity(), CEclosion::kDefaultMaxIntensity);
    // The brightest petal of routine 0 stays within the alpha byte.
    EXPECT_LE(0.48f * e.GetMaxIntensity() * 153.0f, 255.0f);
    EXPECT_EQ(e.Routine(), 0);
    // A fresh modifier per name, so setting each one to "0" leaves e untouched.
    for (const char* name : {"Effect", "AlphaType", "AlphaTexture", "Texture", "ObjetName", "AmplitudeX",
                             "AmplitudeY", "AmplitudeZ", "MaxIntensity", "SensX", "SensY", "SensZ",
                             "Velocity", "RisingTime", "StableTime", "FallingTime", "StartTime", "LifeTime"})
        EXPECT_TRUE(MemoryEclosion(Parameters{}).eclosion->SetParameter(name, "0")) << name;

    // Nine petals, each with a size in [0.002, 0.007) and a spin in [-1, 1).
    ASSERT_EQ(e.PetalRecords().size(), 9u);
    for (const auto& petal : e.PetalRecords())
    {
        EXPECT_GE(petal.size, 0.002f);
        EXPECT_LT(petal.size, 0.007f);
        EXPECT_GE(petal.spin, -1.0f);
        EXPECT_LT(petal.spin, 1.0f);
    }
    // Sparks thrown from the mesh (the flower stands at the origin of the lawn) inside a cone of 45
    // degrees, with the default amplitudes 30 and velocity 40.
    ASSERT_EQ(e.SparkRecords().size(), 120u);
    // The floor is the height of the mesh's pivot, which is on the lawn.
    EXPECT_EQ(e.Floor(), eclosion::kLawnY);
    float widest = 0.0f, fastest = 0.0f;
    for (const auto& spark : e.SparkRecords())
    {
        EXPECT_EQ(spark.launchPosition[0], eclosion::kFlowerX);
        EXPECT_EQ(spark.launchPosition[1], eclosion::kLawnY);
        EXPECT_FALSE(spark.bounced);
        // All sparks start together: thrown at local time 0, born at 0, at full fade.
        EXPECT_EQ(spark.launchTime, 0.0f);
        EXPECT_EQ(spark.birth, 0.0f);
        EXPECT_EQ(spark.fade, 1.0f);
        EXPECT_GE(spark.life, 1.5f);
        EXPECT_LE(spark.life, 3.0f);
        const float across = std::hypot(spark.launchVelocity[0], spark.launchVelocity[2]);
        // Horizontal speed is bounded by 30 x sin 45 degrees, about 21.21, plus a rounding
        // tolerance.
        EXPECT_LE(across, 30.0f * std::sin(0.7853982f) + 1e-3f);
        EXPECT_GE(spark.launchVelocity[1], 0.0f);
        EXPECT_LE(spark.launchVelocity[1], 40.0f);
        widest = std::max(widest, across);
        fastest = std::max(fastest, spark.launchVelocity[1]);
    }
    // The maxima show the ranges are really spread and the records are not all near zero.
    EXPECT_GT(widest, 15.0f);
    EXPECT_GT(fastest, 30.0f);
}

TEST(Eclosion, EasedFadeOverTheEnvelope)
{
    // The cases fit 1.2u² - 0.2u for the rise, e.g. u = 0.5 gives 0.3 - 0.1 = 0.2. They fit 1 -
    // 2.2v + 1.2v² for the fall.
    EXPECT_FLOAT_EQ(CEclosion::RisingFade(0.5f), 0.2f);
    EXPECT_FLOAT_EQ(CEclosion::RisingFade(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(CEclosion::FallingFade(0.0f), 1.0f);
    EXPECT_NEAR(CEclosion::FallingFade(1.0f), 0.0f, 1e-6f);
    MemoryEclosion m(
        {{"ObjetName", "Flower"}, {"RisingTime", "3"}, {"StableTime", "2"}, {"FallingTime", "4"}});
    const struct
    {
        uint32_t frame;
        float fade;
    } cases[] = {{0, 0.0f},   {3, 1.2f / 900.0f - 0.2f / 30.0f}, // the small dip below 0 early in the rise
                 {45, 0.2f},                                     // t = 1.5 of a rise of 3 s
                 {90, 1.0f},                                     // stable
                 {149, 1.0f}, {150, 1.0f},                       // the fall begins: v = 0
                 {210, 0.2f},                                    // v = 0.5: 1 - 1.1 + 0.3
                 {270, 0.0f}};                                   // the end of the life
    for (const auto& c : cases)
    {
        // Each case traced: frame 3 is t = 0.1, u = 1/30. Frame 150 is t = 5, the end of rise 3
        // plus stable 2, so v = 0. Frame 210 is v = (7 - 5) / 4 = 0.5.
        m.Frame(c.frame);
        EXPECT_NEAR(m.eclosion->GetFade(), c.fade, 1e-5f) << c.frame;
    }
    // The life is the sum of the three phases: 3 + 2 + 4.
    EXPECT_FLOAT_EQ(m.eclosion->GetLifeTime(), 9.0f);
}

TEST(Eclosion, NoSparksBeforeAThirdOfTheRisingTime)
{
    MemoryEclosion m(
        {{"ObjetName", "Flower"}, {"RisingTime", "3"}, {"StableTime", "1"}, {"FallingTime", "1"}});
    // A third of a 3 s rise is 1 s, so frames 0 to 29 show no sparks.
    for (uint32_t n = 0; n < 30; ++n)
    {
        m.Frame(n);
        EXPECT_EQ(m.eclosion->DrawnSparks(), 0) << n;
        // The petals in one streamed draw, the flash and the beam as strips.
        ASSERT_EQ(m.device.indexed.size(), 1u) << n;
        // 36 vertices: nine petals of four corners in one streamed call.
        EXPECT_EQ(m.device.indexed[0].vertices.size(), 36u);
        EXPECT_EQ(m.device.draws.size(), 2u);
    }
    m.Frame(30);
    // At frame 30 (t = 1) all 120 sparks appear at once.
    EXPECT_EQ(m.eclosion->DrawnSparks(), 120);
    ASSERT_EQ(m.device.indexed.size(), 2u);
    // Each spark is a quad: 120 x 4 = 480 vertices and 120 x 6 = 720 indices for two triangles
    // each.
    EXPECT_EQ(m.device.indexed[1].vertices.size(), 480u);
    EXPECT_EQ(m.device.indexed[1].indices.size(), 720u);
}

TEST(Eclosion, SparksBounceOnTheFloorNoHigherThanTheirThrow)
{
    // A long stable phase: every spark falls, bounces and is thrown again many times.
    MemoryEclosion m(
        {{"ObjetName", "Flower"}, {"RisingTime", "0.3"}, {"StableTime", "10"}, {"FallingTime", "1"}});
    const float floor = m.eclosion->Floor();
    const size_t count = m.eclosion->SparkRecords().size();
    // Per spark: the height its last throw can reach, and the highest point seen since.
    std::vector<float> reach(count, 1e9f), highest(count, -1e9f), thrown(count, 0.0f);
    int bounces = 0;
    // Frame 3 is past a third of the 0.3 s rise, so sparks are in flight from the first checked
    // frame.
    for (uint32_t n = 3; n < 300; ++n)
    {
        m.Frame(n);
        const float t = m.eclosion->GetLocalTime();
        for (size_t i = 0; i < count; ++i)
        {
            const auto& s = m.eclosion->SparkRecords()[i];
            if (s.launchTime != thrown[i])
            {
                thrown[i] = s.launchTime;
                // A new throw is stamped with the local time of the frame it happens in.
                EXPECT_EQ(s.launchTime, t);
                // A new throw: the last flight stayed within its reach.
                EXPECT_LE(highest[i], reach[i] + 0.05f) << i << " at " << t;
                // Bounced throws fall under 1.2 x the gravity of 30. The peak above the launch is
                // vy² / 2g, e.g. vy 40 at g 30 gives about 26.7.
                const float gravity = s.bounced ? 30.0f * 1.2f : 30.0f;
                const float vy = s.launchVelocity[1];
                reach[i] = s.launchPosition[1] + vy * vy / (2.0f * gravity);
                highest[i] = s.launchPosition[1];
                if (s.bounced)
                {
                    ++bounces;
                    // Thrown back from where it went through the floor, within one frame's fall below it.
                    EXPECT_LT(s.launchPosition[1], floor);
                    EXPECT_GT(s.launchPosition[1], floor - 2.5f);
                    // At most 0.9 of the vertical factor, scaled by what is left of its life.
                    EXPECT_GE(vy, 0.0f);
                    // For example, a spark at fade 0.5 bounces up at no more than 0.9 x 40 x 0.5 =
                    // 18.
                    EXPECT_LE(vy, 0.9f * 40.0f * s.fade + 1e-3f);
                }
                else
                    EXPECT_GE(s.launchPosition[1], floor); // relaunched from the flower, on the lawn
            }
            highest[i] = std::max(highest[i], s.position[1]);
            // Never deeper below the floor than one frame of falling.
            EXPECT_GT(s.position[1], floor - 2.5f) << i << " at " << t;
        }
    }
    // More bounces than sparks: on average each spark bounced more than once.
    EXPECT_GT(bounces, 120);
}

TEST(Eclosion, SparksFollowTheMovingMeshUntilTheStableEndThenDieOut)
{
    // The seed pod crosses the lawn; StableEnd at 4.5 s, the life ends at 9.5 s.
    MemoryEclosion m(
        {{"ObjetName", "Seed"}, {"RisingTime", "1.5"}, {"StableTime", "3"}, {"FallingTime", "5"}});
    CMesh& seed = *m.scene.FindMesh("Seed");
    int relaunched = 0;
    // All 120 sparks are drawn when counting starts at frame 15.
    int lastDrawn = 120;
    std::vector<float> thrown(m.eclosion->SparkRecords().size(), 0.0f);
    for (uint32_t n = 15; n <= 285; ++n)
    {
        m.Frame(n);
        const float t = m.eclosion->GetLocalTime();
        // The mesh keys are in frames, so local seconds are scaled by 30.
        const std::array<float, 4> at = seed.GetPosition(t * 30.0f);
        for (size_t i = 0; i < thrown.size(); ++i)
        {
            const auto& s = m.eclosion->SparkRecords()[i];
            const bool newThrow = s.launchTime != thrown[i];
            thrown[i] = s.launchTime;
            // Only throws that are not bounces start from the mesh; bounces start where the spark
            // crossed the floor.
            if (newThrow && !s.bounced)
            {
                ++relaunched;
                EXPECT_LT(t, 4.5f) << "relaunched after the stable end";
                EXPECT_FLOAT_EQ(s.launchPosition[0], at[0]);
                // The launch height is the mesh height but never below the floor.
                EXPECT_FLOAT_EQ(s.launchPosition[1], std::max(at[1], m.eclosion->Floor()));
                EXPECT_FLOAT_EQ(s.launchPosition[2], at[2]);
                EXPECT_EQ(s.birth, t);
            }
        }
        // From StableEnd, 1.5 + 3 = 4.5 s, no spark is relaunched, so the drawn count can only
        // fall.
        if (t >= 4.5f)
        {
            // A spark gone stays gone.
            EXPECT_LE(m.eclosion->DrawnSparks(), lastDrawn) << t;
            lastDrawn = m.eclosion->DrawnSparks();
        }
    }
    EXPECT_GT(relaunched, 20);
    // Frame 285 is t = 9.5, the end of the life: none left.
    EXPECT_EQ(m.eclosion->DrawnSparks(), 0);
}

TEST(Eclosion, WithoutAMeshTheEffectHappensAtTheOriginAndTheLogSaysSo)
{
    const struct
    {
        int effect;
        // Routine 0 puts the effect 5 below the centre and routine 1 at it; the next test shows
        // the same lowering at a mesh.
        float centreY;
    } cases[] = {{0, -5.0f}, {1, 0.0f}};
    for (const auto& c : cases)
    {
        Captured.clear();
        // The sink is installed only while the modifier is built, where the failed mesh lookup is
        // logged.
        SetLogSink(&Capture, nullptr);
        MemoryEclosion m(
            {{"ObjetName", "Nowhere"}, {"Effect", std::to_string(c.effect)}, {"RisingTime", "3"}});
        SetLogSink(nullptr, nullptr);
        EXPECT_EQ(std::count(Captured.begin(), Captured.end(), "Could not find Nowhere"), 1) << c.effect;
        EXPECT_EQ(m.eclosion->Mesh(), nullptr);
        EXPECT_EQ(m.eclosion->Floor(), 0.0f);
        for (const auto& s : m.eclosion->SparkRecords())
            EXPECT_EQ(s.launchPosition, (std::array<float, 4>{0, 0, 0, 0}));
        // Frame 45 is t = 1.5, past a third of the 3 s rise, so petals and sparks make two
        // streamed calls.
        m.Frame(45);
        ASSERT_EQ(m.device.indexed.size(), 2u);
        // The first streamed call holds the nine petal quads, four vertices each.
        for (size_t q = 0; q < 9; ++q)
        {
            const auto centre = Centre(&m.device.indexed[0].vertices[q * 4]);
            EXPECT_NEAR(centre[0], 0.0f, 1e-3f);
            EXPECT_NEAR(centre[1], c.centreY, 1e-3f) << c.effect;
            EXPECT_NEAR(centre[2], 0.0f, 1e-3f);
        }
        // The beam (the last strip) stands at the centre too.
        const auto beam = Centre(m.device.draws.back().vertices.data());
        EXPECT_NEAR(beam[1], c.centreY, 1e-3f);
    }
}

TEST(Eclosion, TheNarrowedFlashStaysAtAMeshAwayFromTheOrigin)
{
    // The seed pod stands 30 units left of the origin and 20 behind it.
    const struct
    {
        int effect;
        int alphaType;
        float lowering;
        std::vector<float> halfWidths; // of the flash's strips, with the fade f
    } cases[] = {{0, 0, 5.0f, {0.01f}}, {0, 1, 5.0f, {1.0f}}, {1, 0, 0.0f, {1.0f, 0.9f}}};
    for (const auto& c : cases)
    {
        MemoryEclosion m({{"ObjetName", "Seed"},
                          {"Effect", std::to_string(c.effect)},
                          {"AlphaType", std::to_string(c.alphaType)},
                          {"RisingTime", "2"},
                          {"StableTime", "2"}});
        // One draw per quad puts the petals at draws 0 to 8 and the flash strips from draw 9.
        m.eclosion->SetOneDrawPerQuad(true);
        // Frame 75 is t = 2.5: past the 2 s rise, inside the 2 s stable phase.
        m.Frame(75); // stable: f = 1
        const float t = m.eclosion->GetLocalTime();
        const std::array<float, 4> at = m.scene.FindMesh("Seed")->GetPosition(t * 30.0f);
        ASSERT_GE(m.device.draws.size(), 9 + c.halfWidths.size());
        // Routine 1's width sways with sin t + 1, about 1.6 at t = 2.5; routine 0 does not sway.
        const float sway = c.effect == 1 ? std::sin(t) + 1.0f : 1.0f;
        for (size_t k = 0; k < c.halfWidths.size(); ++k)
        {
            const auto& flash = m.device.draws[9 + k].vertices;
            const auto centre = Centre(flash.data());
            EXPECT_NEAR(centre[0], at[0], 1e-3f) << c.effect << " " << c.alphaType;
            EXPECT_NEAR(centre[1], at[1] - c.lowering, 1e-3f);
            EXPECT_NEAR(centre[2], at[2], 1e-3f);
            // Upright: 100 up and down from the centre, the width narrowed about the centre.
            EXPECT_NEAR(flash[1].y - centre[1], 100.0f, 1e-3f);
            // For example, routine 0 with AlphaType 0 gives a half width of 100 x 1 x 0.01 = 1
            // unit.
            EXPECT_NEAR(flash[0].x - centre[0], 100.0f * sway * c.halfWidths[k], 1e-2f) << k;
        }
    }
}

TEST(Eclosion, ColourBytesAreClampedInsteadOfSpilling)
{
    MemoryEclosion m(
        {{"ObjetName", "Flower"}, {"MaxIntensity", "1000"}, {"RisingTime", "0.3"}, {"StableTime", "5"}});
    m.eclosion->SetOneDrawPerQuad(true);
    // Frame 40 is t of about 1.33, past the 0.3 s rise and in the stable phase.
    m.Frame(40);
    const float t = m.eclosion->GetLocalTime();
    // 131 draws: nine petals, one flash, one beam and 120 sparks.
    ASSERT_EQ(m.device.draws.size(), 131u);
    int saturated = 0;
    for (size_t k = 0; k < 9; ++k)
    {
        const uint32_t colour = m.device.draws[k].vertices[0].color;
        // The colour channels stay white; only the alpha byte carries the intensity.
        EXPECT_EQ(colour & 0xFFFFFFu, 0xFFFFFFu);
        // The pulse is at least |sin(k + t)| x 0.4: its alpha byte reaches 255 and stays there.
        if (std::fabs(std::sin(static_cast<float>(k) + t)) * 0.4f * 1000.0f * 153.0f >= 255.0f)
        {
            EXPECT_EQ(colour >> 24, 255u) << k;
            ++saturated;
        }
    }
    EXPECT_GT(saturated, 5);
    // Draws 11 to 130 are the sparks, in record order, so draw d belongs to record d - 11.
    for (size_t d = 11; d < 131; ++d)
    {
        const auto& spark = m.eclosion->SparkRecords()[d - 11];
        const uint32_t colour = m.device.draws[d].vertices[0].color;
        EXPECT_EQ(colour & 0xFFFFFFu, 0xFFFFFFu);
        EXPECT_EQ(colour >> 24, Particles::ColorByte(std::trunc(1000.0f * spark.fade))) << d;
        // A fade of 0.3 already gives 300, which must come out as 255 rather than wrap.
        if (spark.fade >= 0.3f)
        {
            EXPECT_EQ(colour >> 24, 255u);
        }
    }
}

TEST(Eclosion, EffectOutsideTheTwoRoutinesDrawsNothingWithOneWarning)
{
    Captured.clear();
    SetLogSink(&Capture, nullptr);
    MemoryEclosion m({{"ObjetName", "Flower"}, {"Effect", "2"}, {"RisingTime", "1"}, {"StableTime", "1"}});
    // Two frames with the same bad Effect, to show the warning is not repeated each frame.
    m.Frame(10);
    m.Frame(11);
    EXPECT_EQ(m.eclosion->Routine(), -1);
    // A routine outside 0 and 1 sends no device operation at all.
    EXPECT_TRUE(m.device.calls.empty());
    EXPECT_TRUE(m.device.indexed.empty());
    // A second bad value, -1, is expected to log its own warning.
    m.eclosion->SetParameter("Effect", "-1");
    m.Frame(12);
    EXPECT_TRUE(m.device.calls.empty());
    SetLogSink(nullptr, nullptr);
    std::vector<std::string> warnings;
    for (const auto& line : Captured)
        if (line.rfind("Warning", 0) == 0) warnings.push_back(line);
    // One warning per bad value set, not one per frame.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0],
              "Warning : Eclosion Effect 2 is not a routine (0 or 1), the modifier draws nothing.");
    // Back to a routine: drawn again, at once.
    m.eclosion->SetParameter("Effect", "1");
    m.Frame(13);
    EXPECT_EQ(m.eclosion->Routine(), 1);
    EXPECT_FALSE(m.device.indexed.empty());
}

TEST(Eclosion, DeviceOperationsInOrderOneStripPerQuad)
{
    const struct
    {
        int effect;
        int alphaType;
        std::vector<std::string> setUp;
        int flashDraws;
    } cases[] = {
        {0,
         0,
         {"SetCullMode 0", "SetLighting 0", "SetAlphaBlend 1", "SetAlphaOp 0 2", "SetAlphaArg1 0 1",
          "SetAlphaArg2 0 2", "SetSrcBlend 4", "SetDestBlend 5"},
         1},
        {0, 1, {"SetCullMode 0", "SetLighting 1", "SetAlphaBlend 1", "SetSrcBlend 1", "SetDestBlend 1"}, 1},
        {1,
         0,
         {"SetCullMode 0", "SetLighting 0", "SetAlphaBlend 1", "SetAlphaOp 0 2", "SetAlphaArg1 0 1",
          "SetAlphaArg2 0 2", "SetSrcBlend 4", "SetDestBlend 5", "SetDepthTest 1"},
         2},
        {1,
         1,
         {"SetCullMode 0", "SetLighting 1", "SetAlphaBlend 1", "SetSrcBlend 1", "SetDestBlend 1",
          "SetDepthTest 1"},
         2},
    };
    for (const auto& c : cases)
    {
        MemoryEclosion m({{"ObjetName", "Flower"},
                          {"Effect", std::to_string(c.effect)},
                          {"AlphaType", std::to_string(c.alphaType)},
                          {"RisingTime", "3"}});
        m.eclosion->SetOneDrawPerQuad(true);
        m.Frame(45);
        std::vector<std::string> expected = c.setUp;
        // States common to every case, sent after the case's own set-up.
        for (const char* call : {"SetColorOp 0 1", "SetColorArg1 0 0", "SetColorArg2 0 2", "SetFog 0",
                                 "SetDepthWrite 0", "SetTexture 0 1"})
            expected.push_back(call);
        // Routine 0 draws the petals without the depth test and turns it back on after its flash.
        if (c.effect == 0) expected.push_back("SetDepthTest 0");
        // Adds the material call that AlphaType 1 sends before a draw or a group of draws.
        const auto lit = [&](std::vector<std::string>& out)
        {
            if (c.alphaType == 1) out.push_back("SetMaterial");
        };
        for (int k = 0; k < 9; ++k)
        {
            lit(expected);
            expected.push_back("Draw 4 4");
        }
        // The flash strips share one material call, however many there are.
        lit(expected);
        for (int k = 0; k < c.flashDraws; ++k)
            expected.push_back("Draw 4 4");
        if (c.effect == 0) expected.push_back("SetDepthTest 1");
        lit(expected);
        expected.push_back("Draw 4 4"); // the beam
        for (int k = 0; k < 120; ++k)
        {
            lit(expected);
            expected.push_back("Draw 4 4");
        }
        // The restore: depth writes on, alpha op off, lighting and blending off, depth test on.
        for (const char* call :
             {"SetDepthWrite 1", "SetAlphaOp 0 0", "SetLighting 0", "SetAlphaBlend 0", "SetDepthTest 1"})
            expected.push_back(call);
        std::vector<std::string> calls;
        for (const auto& call : m.device.calls)
            if (call != "projection" && call != "view" && call != "world")
                calls.push_back(call.rfind("SetMaterial", 0) == 0 ? "SetMaterial" : call);
        EXPECT_EQ(calls, expected) << c.effect << " " << c.alphaType;
        // One world matrix per frame and no streamed draws when every quad is its own strip.
        EXPECT_EQ(m.device.worlds.size(), 1u);
        EXPECT_TRUE(m.device.indexed.empty());
    }
}

TEST(Eclosion, StreamedQuadsCarryTheColoursOfTheStripsAndTheirMaterials)
{
    for (const int alphaType : {0, 1})
    {
        std::vector<Vertex> streamed, strips;
        std::vector<float> materials;
        // The first pass keeps the streamed vertices and the second the strips. Each
        // MemoryEclosion seeds rand with 7, so both draw the same records.
        for (const bool oneDraw : {false, true})
        {
            MemoryEclosion m(
                {{"ObjetName", "Flower"}, {"AlphaType", std::to_string(alphaType)}, {"RisingTime", "3"}});
            m.eclosion->SetOneDrawPerQuad(oneDraw);
            m.Frame(45);
            if (!oneDraw)
            {
                for (const auto& call : m.device.indexed)
                    streamed.insert(streamed.end(), call.vertices.begin(), call.vertices.end());
                continue;
            }
            // Petals (9), flash, beam, sparks (120): the streamed ones are the petals and the sparks.
            ASSERT_EQ(m.device.draws.size(), 131u);
            for (size_t d = 0; d < m.device.draws.size(); ++d)
                if (d < 9 || d >= 11)
                {
                    strips.insert(strips.end(), m.device.draws[d].vertices.begin(),
                                  m.device.draws[d].vertices.end());
                    // One emissive value per strip, and so per quad of four streamed vertices.
                    materials.push_back(m.device.draws[d].material.emissive[0]);
                }
        }
        ASSERT_EQ(streamed.size(), strips.size());
        for (size_t i = 0; i < strips.size(); ++i)
        {
            EXPECT_EQ(streamed[i].x, strips[i].x);
            EXPECT_EQ(streamed[i].y, strips[i].y);
            const uint32_t expected =
                alphaType == 1 ? Particles::LitColor(materials[i / 4], strips[i].color) : strips[i].color;
            EXPECT_EQ(streamed[i].color, expected) << alphaType << " " << i;
        }
    }
}

TEST(Eclosion, StatesTheSceneExpectsAreGivenBackAndStopReleasesTheTexture)
{
    for (const int effect : {0, 1})
        for (const bool fog : {false, true})
            for (const bool lighting : {false, true})
            {
                MemoryEclosion m({{"ObjetName", "Flower"},
                                  {"Effect", std::to_string(effect)},
                                  {"AlphaType", "1"},
                                  {"RisingTime", "3"}});
                // The scene's switches are set before the frame, as a scene would leave them.
                m.device.SetFog(fog);
                m.device.SetLighting(lighting);
                m.Frame(40);
                // The last recorded call starting with prefix, or empty if there is none.
                const auto last = [&](const std::string& prefix)
                {
                    std::string found;
                    for (const auto& call : m.device.calls)
                        if (call.rfind(prefix, 0) == 0) found = call;
                    return found;
                };
                EXPECT_EQ(last("SetDepthTest"), "SetDepthTest 1");
                EXPECT_EQ(last("SetDepthWrite"), "SetDepthWrite 1");
                // Fog is sent back as the scene had it, and both switches read back unchanged.
                EXPECT_EQ(last("SetFog"), fog ? "SetFog 1" : "SetFog 0");
                EXPECT_EQ(m.device.IsFogOn(), fog);
                EXPECT_EQ(m.device.IsLightingOn(), lighting);
                EXPECT_EQ(m.eclosion->DrawnSparks(), 120);
                EXPECT_EQ(last("SetAlphaBlend"), "SetAlphaBlend 0");
                // The modifier holds one texture until Stop gives it back and clears its records.
                EXPECT_EQ(m.device.texturesAlive, 1);
                m.eclosion->Stop();
                m.stopped = true;
                EXPECT_EQ(m.device.texturesAlive, 0);
                EXPECT_TRUE(m.eclosion->SparkRecords().empty());
                EXPECT_TRUE(m.eclosion->PetalRecords().empty());
                // A frame after Stop draws nothing.
                m.Frame(41);
                EXPECT_TRUE(m.device.calls.empty());
            }
}

TEST(Eclosion, CreatedByTheFactoryWithoutDevice)
{
    // With no device and no scene, creation and setting a parameter still work.
    auto modifier = CModifierFactory::Instance().CreateModifier(nullptr, nullptr, {}, "Eclosion");
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(modifier->GetTypeName(), "Eclosion");
    EXPECT_TRUE(modifier->SetParameter("MaxIntensity", "2.5"));
}

// ---------------------------------------------------------------------------------------------------------
// Pictures on the OpenGL device.

namespace
{
class EclosionFrames : public ModifierFixture
{
protected:
    void SetUp() override
    {
        ModifierFixture::SetUp();
        // A petal: a soft upright oval, white in the middle, rose at the rim.
        PutImage("petal.png", 64, 64,
                 [](int x, int y)
                 {
                     // u and v scale the pixel offset from the centre so the oval is 20 wide and
                     // 32 tall in radius. d is clamped to 1, so everything outside the oval is
                     // black.
                     const float u = (x - 31.5f) / 20.0f, v = (y - 31.5f) / 32.0f;
                     const float d = std::min(1.0f, std::sqrt(u * u + v * v));
                     const auto c = static_cast<uint32_t>(255.0f * (1.0f - d));
                     const uint32_t g = c * 3 / 4;
                     // Red is c, green is three quarters of c, and blue is green + 40 (at most
                     // 255) wherever c > 0, packed as 0xRRGGBB.
                     return (c << 16) | (g << 8) | std::min(255u, g + 40u * (c > 0));
                 });
        // Seeds the generator the records are drawn from, so the golden frames repeat.
        std::srand(11);
    }

    CEclosion& AddEclosion(const Parameters& extra)
    {
        // The defaults give a 3 s rise, 3 s stable and 2 s fall, with one petal image as both
        // texture and alpha; the extras are appended after these.
        Parameters p = {{"ObjetName", "Flower"}, {"Texture", "petal.png"}, {"AlphaTexture", "petal.png"},
                        {"RisingTime", "3"},     {"StableTime", "3"},      {"FallingTime", "2"}};
        p.insert(p.end(), extra.begin(), extra.end());
        return Add<CEclosion>(p);
    }

    // A fresh device and scene (the modifiers of the last one stopped, its textures given back).
    void Load()
    {
        // The previous modifiers stop before the scene gives back its textures and the device is
        // dropped.
        StopAll();
        if (m_scene) m_scene->ReleaseTextures();
        m_scene.reset();
        m_device.reset();
        LoadScene(*eclosion::MakeScene(), 256, 192);
    }
};
} // namespace

TEST_F(EclosionFrames, RoutineZeroGoldenFrames)
{
    const struct
    {
        const char* alphaType;
        const char* maxIntensity;
        uint32_t frame;
        const char* golden;
    } cases[] = {
        {"1", "1", 40, "mod_eclosion_r0_additive_rise"},
        {"1", "0.4", 120, "mod_eclosion_r0_additive_stable"},
        {"0", "3.4", 90, "mod_eclosion_r0_blend_stable"},
    };
    for (const auto& c : cases)
    {
        Load();
        AddEclosion({{"AlphaType", c.alphaType}, {"MaxIntensity", c.maxIntensity}});
        EXPECT_EQ(CompareWithGolden(PlayTo(c.frame + 1), c.golden), "");
        // Stops the modifier before the next case loads a fresh device.
        StopAll();
    }
}

TEST_F(EclosionFrames, RoutineOneGoldenFrames)
{
    const struct
    {
        uint32_t frame;
        const char* golden;
    } cases[] = {{45, "mod_eclosion_r1_rise"}, {200, "mod_eclosion_r1_fall"}};
    for (const auto& c : cases)
    {
        Load();
        AddEclosion({{"Effect", "1"}, {"AlphaType", "1"}, {"MaxIntensity", "0.3"}});
        EXPECT_EQ(CompareWithGolden(PlayTo(c.frame + 1), c.golden), "");
        StopAll();
    }
}

TEST_F(EclosionFrames, StreamedDrawsGiveTheSamePixelsAsOneStripPerQuad)
{
    for (const char* effect : {"0", "1"})
        for (const char* alphaType : {"0", "1"})
        {
            RgbImage pictures[2];
            for (const bool oneDraw : {false, true})
            {
                Load();
                // Re-seeded after Load and before the modifier is added, so both passes draw the
                // same records.
                std::srand(5);
                CEclosion& e =
                    AddEclosion({{"Effect", effect}, {"AlphaType", alphaType}, {"MaxIntensity", "200"}});
                e.SetOneDrawPerQuad(oneDraw);
                // The picture is stored under the bool as index: 0 for streamed, 1 for one strip
                // per quad.
                pictures[oneDraw] = PlayTo(50);
                StopAll();
            }
            EXPECT_LE(Difference(pictures[0], pictures[1]), 2) << effect << " " << alphaType;
        }
}

TEST_F(EclosionFrames, NestedInTheScenePlayerItDrawsThenIsRemovedAtItsEnd)
{
    // The garden is stored as a file the player can open by name.
    Put("garden.zephomdl4", CSceneChunkWriter().Write(*eclosion::MakeScene()));
    m_device = OpenHeadlessDevice(256, 192);
    ASSERT_TRUE(m_device);
    FrameClock::SetFrameNumber(0);
    auto layer = CLayerFactory::Instance().CreateLayer(m_device.get(), {}, "MDLPlayer");
    layer->SetParameter("MDLFile", "garden.zephomdl4");
    layer->SetParameter("CurrentCamera", "Camera01");
    layer->Start();
    Operation op;
    op.kind = OperationKind::Create;
    op.target = "Eclosion";
    op.parameters = {{"ObjetName", "Flower"}, {"Texture", "petal.png"}, {"AlphaType", "1"},
                     {"MaxIntensity", "0.5"}, {"RisingTime", "1.5"},    {"StableTime", "0.5"},
                     {"FallingTime", "0.5"}};
    // The Create operation makes the player build the eclosion as one of its modifiers.
    layer->ApplyNestedOps({op});
    layer->SetTimeBase(0.0f);
    auto& player = dynamic_cast<CMDLPlayer&>(*layer);
    ASSERT_EQ(player.Modifiers().size(), 1u);
    EXPECT_EQ(player.Modifiers()[0]->GetTypeName(), "Eclosion");
    // Each frame is cleared to black, the layer is rendered at clock frame n, and the back buffer
    // is read back.
    const auto frame = [&](uint32_t n)
    {
        FrameClock::SetFrameNumber(n);
        m_device->SetClearColorBuffer(true);
        m_device->SetClearColor(0, 0, 0, 1);
        m_device->Clear(0);
        m_device->BeginScene();
        layer->RenderIfLive();
        m_device->EndScene();
        return ReadBackBuffer(*m_device);
    };
    RgbImage during;
    // Frames 0 to 45 reach t = 1.5, the end of the rise; the sparks started at 0.5 s.
    for (uint32_t n = 0; n <= 45; ++n)
        during = frame(n);
    EXPECT_EQ(dynamic_cast<CEclosion&>(*player.Modifiers()[0]).DrawnSparks(), 120);
    // The eclosion's life is 2.5 s: the player removes it (unnamed) in the frames after its end.
    RgbImage after;
    for (uint32_t n = 46; n <= 90; ++n)
        after = frame(n);
    EXPECT_TRUE(player.Modifiers().empty());
    // The flash and the sparks brightened the frame around the flower's foot; the garden alone is dark
    // green there.
    const auto brightness = [](const RgbImage& image)
    {
        long sum = 0;
        // A 40 by 40 window around the flower's foot.
        for (int y = 100; y < 140; ++y)
            for (int x = 108; x < 148; ++x)
            {
                const uint8_t* p = image.At(x, y);
                sum += p[0] + p[1] + p[2];
            }
        return sum;
    };
    EXPECT_GT(brightness(during), 2 * brightness(after));
    // Stops the layer so its scene and modifiers are released.
    layer->Stop();
}
