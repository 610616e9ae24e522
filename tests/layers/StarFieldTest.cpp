// StarField on the memory device: parameters and defaults, the speed draws (with the spreads that used to
// divide by zero), the motion, recycling and grey of renderers 0 and 1, the swarm's turn, and what the
// layer puts back for the layers above.
#include "SimFakeDevice.h"

#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "layers/LayerFactory.h"
#include "layers/StarField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using Parameters = std::vector<std::pair<std::string, std::string>>;

// Keeps every field of view set, since the layer puts the previous one back at the end of its frame, and
// the streamed sprite draws.
class CFovDevice : public CStreamRecordingDevice
{
public:
    // Logs each value and then forwards it, so the device still keeps the field of view it is
    // given.
    void SetFieldOfView(float v) override
    {
        fieldsOfView.push_back(v);
        CStreamRecordingDevice::SetFieldOfView(v);
    }
    std::vector<float> fieldsOfView;
};

// The clock runs at 100 steps a second, so a frame number counts hundredths of a second; srand(99)
// fixes the layer's random draws.
class StarFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FrameClock::Init();
        m_wasFixed = FrameClock::IsFixedStep();
        m_rate = FrameClock::GetStepsPerSecond();
        FrameClock::SetFixedStep(true, 100.0f);
        FrameClock::SetFrameNumber(0);
        std::srand(99);
    }
    // Stops a layer that is still held; the layer member is destroyed before the device, which is
    // declared first.
    void TearDown() override
    {
        if (layer) layer->Stop();
        FrameClock::SetFixedStep(m_wasFixed, m_rate);
    }

    // Creates through the factory and casts the returned CLayer to CStarField, the class
    // "StarField" names; the parameters go in their order, and start = false leaves the layer
    // unstarted for the parameter tests.
    CStarField& Make(const Parameters& parameters, bool start = true)
    {
        auto created = CLayerFactory::Instance().CreateLayer(&device, {}, "StarField");
        layer.reset(static_cast<CStarField*>(created.release()));
        for (const auto& [name, text] : parameters)
            layer->SetParameter(name, text);
        if (start)
        {
            layer->Start();
            layer->SetTimeBase(0.0f);
        }
        return *layer;
    }
    // Draws the layer at local time t (hundredths of a second).
    void DrawAt(int hundredths)
    {
        // At 100 steps a second, frame n is n hundredths of a second.
        FrameClock::SetFrameNumber(static_cast<uint32_t>(hundredths));
        // All four logs are cleared so the checks see this frame alone.
        device.draws.clear();
        device.indexed.clear();
        device.calls.clear();
        device.fieldsOfView.clear();
        layer->RenderIfLive();
    }

    CFovDevice device;
    std::unique_ptr<CStarField> layer;

private:
    bool m_wasFixed = false;
    float m_rate = 0;
};

// Returns what() of a CUserException thrown by f, or an empty string when f returns; other
// exception types pass through.
std::string FatalText(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const CUserException& e)
    {
        return e.what();
    }
    return "";
}
} // namespace

TEST_F(StarFieldTest, DefaultsAndEffectSelection)
{
    CStarField& s = Make({}, false);
    const StarFieldParameters& p = s.Parameters();
    EXPECT_EQ(p.Count, 100);
    EXPECT_FLOAT_EQ(p.Speed, 1.0f);
    EXPECT_FLOAT_EQ(p.SpeedDelta, 0.5f);
    EXPECT_FLOAT_EQ(p.Length, 10.0f);
    EXPECT_FALSE(p.Loop);
    EXPECT_FLOAT_EQ(p.Direction.z, 1.0f);
    EXPECT_FLOAT_EQ(p.PlaneScale.x, 1.0f);
    EXPECT_FLOAT_EQ(p.XScale, 1.0f);
    EXPECT_EQ(s.GetName(), "");
    // Effect takes "%i"; only 0..3 choose a renderer, other numbers and non-numbers keep it.
    const struct
    {
        const char* text;
        int effect, renderer;
    } cases[] = {{"1", 1, 1}, {"7", 7, 1}, {"0x0", 0, 0}, {"-1", -1, 0}, {"abc", -1, 0}};
    for (const auto& c : cases)
    {
        s.SetParameter("Effect", c.text);
        EXPECT_EQ(p.Effect, c.effect) << c.text;
        EXPECT_EQ(p.Renderer, c.renderer) << c.text;
    }
    // Each name is accepted on an unstarted layer, File and MDLFile included, though no such files
    // are put here.
    for (const char* name :
         {"Direction", "Source", "Scintille", "AlphaTexture", "File", "Object3", "MDLFile"})
        EXPECT_TRUE(s.SetParameter(name, "1")) << name;
}

TEST_F(StarFieldTest, SpeedDrawsNeverDivideByZero)
{
    const struct
    {
        float speed, delta;
        int startRange, recycleRange; // 0: the base speed whatever the draw
    } cases[] = {{1, 0.5f, 1, 1}, {2, 4, 5, 3}, {3, 0, 0, 0}, {1.5f, 9, 10, 5}, {1, 1, 2, 1}};
    for (const auto& c : cases)
    {
        // The generator is read three times and then reseeded, so the two draws see r1 and r2 and
        // the value after them is r3.
        std::srand(5);
        const int r1 = SharedRandom();
        const int r2 = SharedRandom();
        const int r3 = SharedRandom();
        std::srand(5);
        const float start = CStarField::StartSpeed(c.speed, c.delta);
        const float recycle = CStarField::RecycleSpeed(c.speed, c.delta);
        ASSERT_TRUE(std::isfinite(start) && std::isfinite(recycle)) << c.delta;
        // The spread is r % range divided by half the delta: for speed 2, delta 4 and r1 % 5 = 3,
        // the start is 3 / 2 + 2 = 3.5.
        const float expectStart =
            c.startRange ? float(r1 % c.startRange) / (0.5f * c.delta) + c.speed : c.speed;
        const float expectRecycle =
            c.recycleRange ? float(r2 % c.recycleRange) / (0.5f * c.delta) + c.speed : c.speed;
        EXPECT_FLOAT_EQ(start, expectStart) << c.delta;
        EXPECT_FLOAT_EQ(recycle, expectRecycle) << c.delta;
        // Each draw takes one value of the generator, also with no spread.
        EXPECT_EQ(SharedRandom(), r3) << c.delta;
    }
}

TEST_F(StarFieldTest, NegativeSpeedDeltaIsAClearError)
{
    CStarField& s = Make({}, false);
    const std::string text = FatalText([&] { s.SetParameter("SpeedDelta", "-2"); });
    EXPECT_NE(text.find("SpeedDelta must not be negative"), std::string::npos) << text;
    // Zero is allowed: no exception, so the text is empty.
    EXPECT_EQ(FatalText([&] { s.SetParameter("SpeedDelta", "0"); }), "");
}

TEST_F(StarFieldTest, GreyFollowsDepthAndFadeWithinTheByte)
{
    const struct
    {
        float z, length, fade, factor;
        uint32_t grey;
    } cases[] = {{5, 10, 1, 1, 127}, {5, 10, 0.5f, 1, 63},   {-3, 10, 1, 1, 0},      {30, 10, 1, 1, 255},
                 {5, 0, 1, 1, 0},    {10, 10, 1, 0.5f, 127}, {20, 10, 0.25f, 1, 127}};
    // Depth over length, times 255, Fade and factor, kept in 0..255 and truncated: 5 / 10 gives
    // 127, -3 gives 0, 30 gives 255 and length 0 gives 0. At z 20 with Fade 0.25 the result is 2 *
    // 0.25 * 255 = 127, so a ratio above 1 is not cut before Fade.
    for (const auto& c : cases)
        EXPECT_EQ(CStarField::Grey(c.z, c.length, c.fade, c.factor), c.grey) << c.z << " " << c.length;
}

TEST_F(StarFieldTest, Renderer0MovesGreysAndRecyclesThePoints)
{
    CStarField& s = Make({{"Count", "40"},
                          {"Length", "10"},
                          {"PlaneScale", "4,2,1"},
                          {"Speed", "3"},
                          {"SpeedDelta", "0"},
                          {"StableTime", "100"}});
    ASSERT_EQ(s.Objects().size(), 40u);
    for (const StarObject& o : s.Objects())
    {
        // x stays within half of PlaneScale 4 and y within half of 2; every point starts at z 0 at
        // speed 3, since SpeedDelta 0 gives no spread, with t0 in [-5, 0).
        EXPECT_LE(std::abs(o.x), 2.0f);
        EXPECT_LE(std::abs(o.y), 1.0f);
        EXPECT_EQ(o.z, 0.0f);
        EXPECT_FLOAT_EQ(o.vz, 3.0f);
        EXPECT_GE(o.t0, -5.0f);
        EXPECT_LT(o.t0, 0.0f);
    }
    const std::vector<StarObject> before = s.Objects();
    DrawAt(100); // t = 1 s
    ASSERT_EQ(device.draws.size(), 1u);
    ASSERT_EQ(device.draws[0].type, Prim::PointList);
    ASSERT_EQ(device.draws[0].vertices.size(), 40u);
    int recycled = 0;
    for (size_t i = 0; i < before.size(); ++i)
    {
        // z = (t - t0) * speed, which is 3 to 18 at t = 1 for t0 in [-5, 0), so points with t0
        // below about -2.33 have passed Length 10.
        const float z = (1.0f - before[i].t0) * 3.0f;
        const Vertex& v = device.draws[0].vertices[i];
        EXPECT_FLOAT_EQ(v.z, z);
        EXPECT_FLOAT_EQ(v.x, before[i].x);
        // The grey is repeated into red, green and blue by the multiplication by 0x010101.
        EXPECT_EQ(v.color, CStarField::Grey(z, 10, 1) * 0x010101u);
        const StarObject& now = s.Objects()[i];
        if (z > 10)
        {
            // A recycled point restarts at z 0 with t0 set to the current time, 1 s.
            ++recycled;
            EXPECT_EQ(now.z, 0.0f);
            EXPECT_FLOAT_EQ(now.t0, 1.0f);
        }
        else
            EXPECT_FLOAT_EQ(now.z, z);
    }
    // Seed 99 gives some points of each kind, so both paths are checked.
    EXPECT_GT(recycled, 0);
    EXPECT_LT(recycled, 40);
    // Renderer 0 draws untextured points with its own camera and far plane.
    EXPECT_TRUE(device.Has("SetCameraPosition 0 0 7"));
    EXPECT_TRUE(device.Has("SetFarPlane 70"));
    EXPECT_TRUE(device.Has("SetTexture 0 0"));
    EXPECT_TRUE(device.Has("SetSrcBlend 1"));
    // Two field-of-view sets: the layer's own comes first, then the one it found.
    ASSERT_EQ(device.fieldsOfView.size(), 2u);
    EXPECT_FLOAT_EQ(device.fieldsOfView[0], 1.2566371f);
}

TEST_F(StarFieldTest, LayersAboveGetTheirCameraMatricesAndBlendingBack)
{
    // A camera different from the layer's, applied so its matrices can be compared after each
    // frame.
    device.SetCameraPosition(1, 2, -30, 0);
    device.SetCameraTarget(0, 1, 0, 0);
    device.SetFieldOfView(0.9f);
    device.ApplyCamera();
    const Matrix view = device.GetViewMatrix();
    const Matrix projection = device.GetProjectionMatrix();
    const Matrix world = device.GetWorldMatrix();
    for (const char* effect : {"0", "1"})
    {
        // Each pass makes a new layer and draws it at 2.5 s.
        Make({{"Effect", effect}, {"Count", "5"}, {"Rotate", "1"}, {"StableTime", "10"}});
        DrawAt(250);
        EXPECT_EQ(device.GetCameraPosition()[2], -30.0f) << effect;
        EXPECT_EQ(device.GetCameraTarget()[1], 1.0f) << effect;
        EXPECT_EQ(device.GetFieldOfView(), 0.9f) << effect;
        EXPECT_EQ(device.GetViewMatrix(), view) << effect;
        EXPECT_EQ(device.GetProjectionMatrix(), projection) << effect;
        EXPECT_EQ(device.GetWorldMatrix(), world) << effect;
        // Alpha blending is switched off before the frame ends.
        EXPECT_TRUE(device.Has("SetAlphaBlend 0")) << effect;
        layer->Stop();
        layer.reset();
    }
}

// Worked angles. Rising 1 s and stable 10 s at 1.5 s give t - R = 0.5, inside the first tenth (1
// s) of the stable phase, so the angle is 0.5² · 1 / 1 = 0.25. At 3 s it is (3 - 1) · 1 = 2. With
// no stable phase, at 0.5 s it is (0.5 - 1) · 1 = -0.5, and no division by a zero tenth takes
// place.
TEST_F(StarFieldTest, SwarmTurnStartsQuadraticallyAndNeverDividesByZero)
{
    const struct
    {
        const char* rising;
        const char* stable;
        int hundredths;
        float theta;
    } cases[] = {
        {"1", "10", 150, 0.5f * 0.5f / 1.0f}, // first tenth of the stable phase: (t - R)^2 Rotate / w
        {"1", "10", 300, 2.0f},               // afterwards (t - R) Rotate
        {"1", "0", 50, -0.5f},                // no stable phase: linear, also while rising
    };
    for (const auto& c : cases)
    {
        Make({{"Count", "1"},
              {"Rotate", "1"},
              {"RisingTime", c.rising},
              {"StableTime", c.stable},
              {"FallingTime", "1"}});
        // Cleared so that front() is this frame's first world matrix.
        device.worlds.clear();
        DrawAt(c.hundredths);
        ASSERT_FALSE(device.worlds.empty());
        const Matrix& w = device.worlds.front();
        // The turn shows in the first column as the cosine and sine of the angle.
        EXPECT_NEAR(w[0], std::cos(c.theta), 1e-5) << c.hundredths;
        EXPECT_NEAR(w[1], std::sin(c.theta), 1e-5) << c.hundredths;
        layer->Stop();
        layer.reset();
    }
}

TEST_F(StarFieldTest, Renderer1DrawsFourTrailsBehindEachQuad)
{
    CStarField& s = Make({{"Effect", "1"},
                          {"Count", "2"},
                          {"Length", "1000"},
                          {"Speed", "2"},
                          {"SpeedDelta", "0"},
                          {"XScale", "0.5"},
                          {"YScale", "0.25"},
                          {"StableTime", "100"}});
    const std::vector<StarObject> before = s.Objects();
    DrawAt(200);
    // The ten sprites (four trails, then the star, for each star in turn) go in one streamed draw, each
    // quad as the triangles (0, 1, 2) and (2, 1, 3) of its strip corners.
    EXPECT_TRUE(device.draws.empty());
    // Two stars of five sprites each give 40 corners and 60 indices in a single draw.
    ASSERT_EQ(device.indexed.size(), 1u);
    const auto& d = device.indexed[0];
    ASSERT_EQ(d.type, Prim::TriangleList);
    ASSERT_EQ(d.vertices.size(), 40u);
    ASSERT_EQ(d.indices.size(), 60u);
    EXPECT_TRUE(device.Has("SetCullMode 0"));
    ASSERT_EQ(device.fieldsOfView.size(), 2u);
    EXPECT_FLOAT_EQ(device.fieldsOfView[0], 1.4765485f);
    for (size_t i = 0; i < 2; ++i)
    {
        // At t = 2 s each star is at (t - t0) * Speed.
        const float z = (2.0f - before[i].t0) * 2.0f;
        for (int k = 0; k < 5; ++k)
        {
            const size_t sprite = i * 5 + static_cast<size_t>(k);
            const Vertex* v = &d.vertices[sprite * 4];
            // Trail k sits (k + 1) * 0.01 * speed behind the star, 0.02 to 0.08, with grey factors
            // 1, 0.75, 0.5 and 0.25; k = 4 is the star itself at full grey.
            const float back = k < 4 ? float(k + 1) * 0.01f * 2.0f : 0.0f;
            const float factor = k < 4 ? 1.0f - 0.25f * float(k) : 1.0f;
            EXPECT_FLOAT_EQ(v[0].z, z - back) << i << " " << k;
            // The corner offsets are half the scales: 0.25 in x and 0.125 in y.
            EXPECT_FLOAT_EQ(v[0].x, before[i].x + 0.25f);
            EXPECT_FLOAT_EQ(v[1].y, before[i].y + 0.125f);
            EXPECT_EQ(v[2].color, CStarField::Grey(z, 1000, 1, factor) * 0x010101u);
            const uint16_t first = static_cast<uint16_t>(sprite * 4);
            const std::vector<uint16_t> triangles(d.indices.begin() + long(sprite * 6),
                                                  d.indices.begin() + long(sprite * 6 + 6));
            // Each quad's six indices count from its first corner in the order (0, 1, 2), (2, 1,
            // 3).
            EXPECT_EQ(triangles,
                      (std::vector<uint16_t>{first, uint16_t(first + 1), uint16_t(first + 2),
                                             uint16_t(first + 2), uint16_t(first + 1), uint16_t(first + 3)}));
        }
    }
}

TEST_F(StarFieldTest, StopGivesTheTextureBack)
{
    Make({{"Effect", "1"}, {"Count", "3"}});
    // Renderer 1 makes its texture at Start.
    EXPECT_EQ(device.texturesAlive, 1);
    DrawAt(10);
    layer->Stop();
    // Stop gives the texture back and empties the objects.
    EXPECT_EQ(device.texturesAlive, 0);
    EXPECT_TRUE(layer->Objects().empty());
    layer.reset();
}
