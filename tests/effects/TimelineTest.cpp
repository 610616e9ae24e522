// Timeline bases: life window, removal test, envelope phases and Fade, names, forwarded parameters,
// modifier start and passes, destruction log lines.
#include "effects/Layer.h"
#include "effects/Modifier.h"

#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "core/Log.h"
#include "core/NameKey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using ::testing::MatchesRegex;

namespace
{
// Fixed-step clock at 4 steps per second: times are exact multiples of 0.25 s.
class Clock : public ::testing::Test
{
protected:
    // Each test in a suite built on this fixture has the fixed step from its first line, so At can
    // be called before any layer or modifier exists.
    void SetUp() override { FrameClock::SetFixedStep(true, 4.0f); }
    void TearDown() override
    {
        // FrameClock is set through static calls, so its state outlives the test: resetting the
        // frame and dropping the fixed step keeps later tests, including the fixture-less
        // Destruction test, off the 4-per-second clock.
        FrameClock::SetFrameNumber(0);
        FrameClock::SetFixedStep(false, 25.0f);
    }
    // Truncates seconds * 4 to a frame number: At(11.75) gives frame 47, which is 11.75 s again,
    // while a time between steps such as 0.3 falls back to frame 1, 0.25 s.
    static void At(float seconds) { FrameClock::SetFrameNumber(static_cast<uint32_t>(seconds * 4.0f)); }
};

// Minimal concrete layer: Draw records the local time it was called with, so a test sees both
// whether RenderIfLive drew and at what local time.
class CPlainLayer : public CLayer
{
public:
    CPlainLayer() : CLayer(nullptr, {}) {}
    void Start() override {}
    void Stop() override {}
    void Draw() override { draws.push_back(m_localTime); }
    std::vector<float> draws;
};

// Records one letter per phase that the base Draw dispatches to (R, S, F) in call order, and
// exposes the phase ends that Start computes.
class CEnvelope : public CEnvelopeLayer
{
public:
    CEnvelope() : CEnvelopeLayer(nullptr, {}) {}
    void Stop() override {}
    void DrawRising() override { phases += 'R'; }
    void DrawStable() override { phases += 'S'; }
    void DrawFalling() override { phases += 'F'; }
    // Runs the phase dispatch at the given local time.
    float DrawAt(float localTime)
    {
        // Setting the local time directly bypasses the clock and the life window, so the phase
        // choice and the fade depend on this value alone.
        m_localTime = localTime;
        Draw();
        return m_fade;
    }
    float RiseEnd() const { return m_phases.riseEnd; }
    float StableEnd() const { return m_phases.stableEnd; }
    float FallEnd() const { return m_phases.fallEnd; }
    std::string phases;
};

// Apply counts each call, lets the base envelope dispatch reach one Apply hook, then copies
// askRepeat into m_repeatPass. Pre-apply hooks log lower-case letters and apply hooks upper-case
// ones, so the two passes can be told apart in phases.
class CTestModifier : public CEnvelopeModifier
{
public:
    CTestModifier() : CEnvelopeModifier(nullptr, nullptr, {}) {}
    std::string GetTypeName() const override { return "WaterPlane"; }
    void Apply() override
    {
        ++applies;
        CEnvelopeModifier::Apply();
        // Set after the base Apply, so the request that RepeatPass reports belongs to the pass
        // that just ran.
        m_repeatPass = askRepeat;
    }
    void ApplyRising() override { phases += 'R'; }
    void ApplyStable() override { phases += 'S'; }
    void ApplyFalling() override { phases += 'F'; }
    void PreApplyRising() override { phases += 'r'; }
    void PreApplyStable() override { phases += 's'; }
    void PreApplyFalling() override { phases += 'f'; }
    int applies = 0;
    bool askRepeat = false;
    std::string phases;
};

// Modifier without envelope phases: Apply only counts, so a test sees exactly when ApplyIfLive
// calls it.
class CPlainModifier : public CModifier
{
public:
    CPlainModifier() : CModifier(nullptr, nullptr, {}) {}
    void Start() override {}
    void Stop() override {}
    std::string GetTypeName() const override { return "Fog"; }
    void Apply() override { ++applies; }
    int applies = 0;
};

using LayerLife = Clock;

// With time base 10, StartTime 2 and LifeTime 3, the window is clock 12 to 15 with both ends
// included, and the local time is the clock minus 12. Before the window the layer stays alive
// without drawing; after it, it is no longer alive.
TEST_F(LayerLife, DrawsInsideItsWindowOnly)
{
    CPlainLayer layer;
    EXPECT_EQ(layer.GetStartTime(), 0.0f);
    // A LifeTime of -1 is the unlimited life that the next test relies on.
    EXPECT_EQ(layer.GetLifeTime(), -1.0f);
    layer.SetParameter("StartTime", "2");
    layer.SetParameter("LifeTime", "3");
    layer.SetTimeBase(10.0f);
    struct Step
    {
        float now;
        bool draws;
        float localTime;
        bool alive;
    };
    // Each step holds the clock time, whether Draw runs, the local time it gets and IsAlive
    // afterwards; 15.0 checks the inclusive end and 15.25 the first step past it.
    const std::vector<Step> steps = {{11.75f, false, 0, true},
                                     {12.0f, true, 0.0f, true},
                                     {13.5f, true, 1.5f, true},
                                     {15.0f, true, 3.0f, true},
                                     {15.25f, false, 0, false}};
    for (const Step& step : steps)
    {
        At(step.now);
        layer.draws.clear();
        layer.RenderIfLive();
        EXPECT_EQ(!layer.draws.empty(), step.draws) << step.now;
        if (step.draws)
        {
            EXPECT_EQ(layer.draws.at(0), step.localTime) << step.now;
        }
        EXPECT_EQ(layer.IsAlive(), step.alive) << step.now;
    }
}

// Time base 0 and the default StartTime 0 make the local time equal the clock, and the -1 life
// keeps the layer alive even at 1000 s.
TEST_F(LayerLife, UnlimitedLifeAndTimeBaseRestart)
{
    CPlainLayer layer;
    layer.SetTimeBase(0.0f);
    At(1000.0f);
    EXPECT_TRUE(layer.IsAlive());
    layer.RenderIfLive();
    EXPECT_EQ(layer.draws.back(), 1000.0f);
    // -1 restarts the life from the current clock time.
    layer.SetTimeBase(-1.0f);
    EXPECT_EQ(layer.GetTimeBase(), 1000.0f);
    At(1000.5f);
    layer.RenderIfLive();
    // 1000.5 minus the new time base 1000.
    EXPECT_EQ(layer.draws.back(), 0.5f);
}

// Setting a name turns auto deletion off; forwarded parameters keep duplicates of one name, in the
// order they were added.
TEST_F(LayerLife, NamesAndForwardedParameters)
{
    CPlainLayer layer;
    EXPECT_EQ(layer.GetName(), "");
    EXPECT_TRUE(layer.GetAutoDelete());
    layer.SetName("logo");
    EXPECT_EQ(layer.GetName(), "logo");
    EXPECT_FALSE(layer.GetAutoDelete());
    layer.AddForwardedParameter("Texture", "a.png");
    layer.AddForwardedParameter("Texture", "b.png");
    EXPECT_EQ(layer.GetForwardedParameters(),
              (std::vector<Parameter>{{"Texture", "a.png"}, {"Texture", "b.png"}}));
}

// ListParameters writes each accepted name as " - Name" plus CRLF, in NameKey order; the envelope
// layer lists the five time names, and an unlisted name throws CUserException.
TEST_F(LayerLife, StrictTableListsTheBaseParameters)
{
    CEnvelope layer;
    // Sorted with NameKey's ordering, which ListParameters must match, rather than plain string
    // order.
    std::vector<std::string> names = {"StartTime", "LifeTime", "RisingTime", "FallingTime", "StableTime"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NameKey(a) < NameKey(b); });
    std::string list;
    for (const std::string& name : names)
        list += " - " + name + "\r\n";
    EXPECT_EQ(layer.ListParameters(), list);
    EXPECT_THROW(layer.SetParameter("XScale", "1"), CUserException);
}

using Envelope = Clock;

// Start at clock 3 takes 3 as the time base and replaces LifeTime 50 with the sum of the phases,
// 0.1 + 0.1 + 0.8 = 1.0. The phase ends are the running sums 0.1, 0.2 and 1.0.
TEST_F(Envelope, FadeFollowsThePhases)
{
    CEnvelope layer;
    layer.SetParameter("RisingTime", "0.1");
    layer.SetParameter("StableTime", "0.1");
    layer.SetParameter("FallingTime", "0.8");
    layer.SetParameter("LifeTime", "50");
    At(3.0f);
    layer.Start();
    EXPECT_EQ(layer.GetTimeBase(), 3.0f);
    EXPECT_FLOAT_EQ(layer.GetLifeTime(), 1.0f);
    EXPECT_FLOAT_EQ(layer.RiseEnd(), 0.1f);
    EXPECT_FLOAT_EQ(layer.StableEnd(), 0.2f);
    EXPECT_FLOAT_EQ(layer.FallEnd(), 1.0f);
    struct Point
    {
        float localTime;
        float fade;
    };
    // Fade rises linearly over the rise (0.05 of 0.1 gives 0.5), is 1 while stable, and falls
    // linearly to the fall end ((1.0 - 0.6) / 0.8 = 0.5). Local 0 counts as rising and 1.0 as
    // falling, hence RRSFF. NEAR is used because sums such as 0.1 + 0.1 are not exact in float.
    for (const Point& p :
         std::vector<Point>{{0.0f, 0.0f}, {0.05f, 0.5f}, {0.15f, 1.0f}, {0.6f, 0.5f}, {1.0f, 0.0f}})
        EXPECT_NEAR(layer.DrawAt(p.localTime), p.fade, 1e-5f) << p.localTime;
    EXPECT_EQ(layer.phases, "RRSFF");
}

TEST_F(Envelope, ZeroPhaseTimes)
{
    // Only LifeTime given: the life becomes 0, and the layer draws only at exactly StartTime.
    CEnvelope layer;
    // Start replaces this value with the sum of the three phase times, none of which is set here.
    layer.SetParameter("LifeTime", "10");
    At(0.0f);
    layer.Start();
    EXPECT_EQ(layer.GetLifeTime(), 0.0f);
    At(0.0f);
    // With every phase of length 0, local time 0 already lies in the falling phase: F with Fade 0.
    layer.RenderIfLive();
    EXPECT_EQ(layer.phases, "F");
    EXPECT_EQ(layer.GetFade(), 0.0f);
    // One step past the zero-length life: nothing is drawn, so phases stays F.
    At(0.25f);
    layer.RenderIfLive();
    EXPECT_EQ(layer.phases, "F");
    EXPECT_FALSE(layer.IsAlive());

    // No rising time: straight to stable; no falling time: Fade 0 once the falling phase is reached.
    CEnvelope hold;
    hold.SetParameter("StableTime", "1");
    // Start only fixes the phase ends here; DrawAt below sets the local times itself.
    hold.Start();
    // Stable time 1 and no rise: local 0 is stable with Fade 1, and local 1.0, the stable end, is
    // already falling with Fade 0.
    EXPECT_EQ(hold.DrawAt(0.0f), 1.0f);
    EXPECT_EQ(hold.DrawAt(1.0f), 0.0f);
    EXPECT_EQ(hold.phases, "SF");
}

using Modifiers = Clock;

// Start names an unnamed modifier after its type name followed by upper-case hex digits in
// brackets, and leaves auto deletion on. It also takes the clock, here 2.0, as the time base, so
// the local time starts at 0.
TEST_F(Modifiers, StartNamesUnnamedModifiers)
{
    At(2.0f);
    CTestModifier unnamed;
    unnamed.Start();
    EXPECT_THAT(unnamed.GetName(), MatchesRegex("WaterPlane \\[[0-9A-F]+\\]"));
    EXPECT_TRUE(unnamed.GetAutoDelete());
    EXPECT_EQ(unnamed.GetTimeBase(), 2.0f);
    EXPECT_EQ(unnamed.GetLocalTime(), 0.0f);

    CTestModifier named;
    // Named before Start: the name is kept and auto deletion is off.
    named.SetName("water");
    named.Start();
    EXPECT_EQ(named.GetName(), "water");
    EXPECT_FALSE(named.GetAutoDelete());
}

// On a plain modifier, StartTime and LifeTime are the only listed parameters, and SetParameter
// returns true for them even when the text cannot be read.
TEST_F(Modifiers, TimesAreAccessors)
{
    CPlainModifier modifier;
    EXPECT_TRUE(modifier.SetParameter("StartTime", "1.5"));
    EXPECT_TRUE(modifier.SetParameter("LifeTime", "2"));
    EXPECT_EQ(modifier.GetStartTime(), 1.5f);
    EXPECT_EQ(modifier.GetLifeTime(), 2.0f);
    // An unreadable text leaves the value.
    EXPECT_TRUE(modifier.SetParameter("LifeTime", "soon"));
    EXPECT_EQ(modifier.GetLifeTime(), 2.0f);
    EXPECT_EQ(modifier.ListParameters(), " - LifeTime\r\n - StartTime\r\n");

    // Time base 0, start 1.5 and life 2: Apply runs only for clock times 1.5 to 3.5 inclusive. At
    // 3.5 the local time is 2.0 and the modifier is still alive; at 3.75 it is past its life.
    modifier.SetTimeBase(0.0f);
    At(1.25f);
    modifier.ApplyIfLive();
    EXPECT_EQ(modifier.applies, 0);
    At(3.5f);
    modifier.ApplyIfLive();
    EXPECT_EQ(modifier.applies, 1);
    EXPECT_EQ(modifier.GetLocalTime(), 2.0f);
    EXPECT_TRUE(modifier.IsAlive());
    At(3.75f);
    modifier.ApplyIfLive();
    EXPECT_EQ(modifier.applies, 1);
    EXPECT_FALSE(modifier.IsAlive());
}

// Three one-second phases give a life of 3. PreApplyIfLive runs the pre-apply hook of the phase at
// the clock time and leaves Fade at (3 - 2.5) / 1 = 0.5. ApplyIfLive does the same with the apply
// hooks and ends at 3 - 2.75 = 0.25.
TEST_F(Modifiers, EnvelopePassesAndRepeat)
{
    CTestModifier modifier;
    modifier.SetParameter("RisingTime", "1");
    modifier.SetParameter("StableTime", "1");
    modifier.SetParameter("FallingTime", "1");
    At(0.0f);
    modifier.Start();
    EXPECT_EQ(modifier.GetLifeTime(), 3.0f);
    for (float t : {0.5f, 1.5f, 2.5f})
    {
        At(t);
        modifier.PreApplyIfLive();
    }
    EXPECT_EQ(modifier.phases, "rsf");
    EXPECT_EQ(modifier.GetFade(), 0.5f);
    modifier.phases.clear();
    for (float t : {0.25f, 1.5f, 2.75f})
    {
        At(t);
        modifier.ApplyIfLive();
    }
    EXPECT_EQ(modifier.phases, "RSF");
    EXPECT_EQ(modifier.GetFade(), 0.25f);
    modifier.applies = 0;

    // With no repeat asked, ApplyIfLive and ReapplyIfLive each reach Apply once.
    At(1.5f);
    modifier.ApplyIfLive();
    EXPECT_EQ(modifier.applies, 1);
    modifier.ReapplyIfLive();
    EXPECT_EQ(modifier.applies, 2);
    // From the next Apply on, the pass sets the request that RepeatPass reports.
    modifier.askRepeat = true;
    modifier.ApplyIfLive();
    EXPECT_TRUE(modifier.RepeatPass());
    modifier.ReapplyIfLive();
    EXPECT_EQ(modifier.applies, 3);
    // Past its life it is not applied, and the request of its last frame ends with it.
    At(3.5f);
    modifier.ApplyIfLive();
    EXPECT_EQ(modifier.applies, 3);
    EXPECT_FALSE(modifier.RepeatPass());
}

// A plain test with no fixture: the sink is set for the test's length and receives each
// destruction line through the context pointer.
TEST(Destruction, LogsTheName)
{
    std::vector<std::string> lines;
    SetLogSink([](void* context, const std::string& text)
               { static_cast<std::vector<std::string>*>(context)->push_back(text); },
               &lines);
    {
        // Objects in one scope are destroyed in reverse order, so the modifier's line comes before
        // the layer's.
        CPlainLayer layer;
        layer.SetName("logo");
        CPlainModifier modifier;
        modifier.SetName("fog");
    }
    {
        // An unnamed layer still logs a line, with empty brackets.
        CPlainLayer unnamed;
    }
    // The sink is removed while lines is still alive, so later log output never writes into the
    // vector.
    SetLogSink(nullptr, nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"Destroying Modifier [fog]", "Destroying Layer [logo]",
                                               "Destroying Layer []"}));
}
} // namespace
