// RayLayer and LineLayer on the memory device: the ray table, the rays' corners with the view applied on
// the processor, brightness for both AlphaTypes, the state calls and the depth-write restore; the strips
// side by side and stacked with their blinking, NBLines checks, parameters and life cycle.
#include "FakeDevice.h"

#include "app/ScriptCheck.h"
#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "layers/LayerFactory.h"
#include "layers/RayLayers.h"
#include "resources/FileSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <unistd.h>

namespace
{
// The memory device, also recording depth writes.
class CProbeDevice : public CFakeDevice
{
public:
    void SetDepthWrite(bool on) override { calls.push_back(on ? "SetDepthWrite 1" : "SetDepthWrite 0"); }
};

// The calls of one frame without the matrix bookkeeping the device does by itself.
std::vector<std::string> StateCalls(const std::vector<std::string>& calls)
{
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c != "projection" && c != "view" && c != "world") out.push_back(c);
    return out;
}

const std::vector<std::string> kRayCamera = {"SetCameraPosition 0 0 -10",
                                             "SetCameraTarget 0 0 0",
                                             "SetFieldOfView",
                                             "SetNearPlane 1",
                                             "SetFarPlane 50",
                                             "SetCameraRoll 0",
                                             "ApplyCamera"};

struct Rays
{
    CProbeDevice device;
    CRayDrawing drawing;
    RayParameters p;
    void Start(unsigned seed = 11)
    {
        p.Texture = "ray.s6.MEMORY";
        FrameClock::Init(); // seeds once per process: after it, srand decides
        std::srand(seed);
        drawing.Start(device, p);
    }
    void Draw(float fade, float t, unsigned seed = 5)
    {
        device.calls.clear();
        device.draws.clear();
        std::srand(seed);
        drawing.Draw(device, p, fade, t);
    }
};

float D(int r)
{
    return static_cast<float>(r % 1000) * 0.001f;
}
} // namespace

TEST(RayLayer, RayTableFromTheSharedGenerator)
{
    Rays r;
    r.Start(11);
    std::srand(11);
    const float pi = std::numbers::pi_v<float>;
    ASSERT_EQ(r.drawing.Rays().size(), 10u);
    for (const auto& ray : r.drawing.Rays())
    {
        SharedRandom();
        SharedRandom();
        EXPECT_FLOAT_EQ(ray[8], D(SharedRandom()) * 0.5f + 0.2f);
        EXPECT_FLOAT_EQ(ray[0], std::sin(D(SharedRandom()) * pi - pi / 2) * 5.0f);
        EXPECT_FLOAT_EQ(ray[1], std::sin(D(SharedRandom()) * pi - pi / 2) * 5.0f);
        EXPECT_FLOAT_EQ(ray[2], std::sin(D(SharedRandom()) * pi - pi / 2) * 3.0f);
        EXPECT_FLOAT_EQ(ray[3], (D(SharedRandom()) - 0.5f) * 5.0f);
        for (size_t zero : {4u, 5u, 6u, 7u})
            EXPECT_EQ(ray[zero], 0.0f);
    }
}

TEST(RayLayer, CornersAreSpunStretchedAndMovedByTheViewOnTheProcessor)
{
    Rays r;
    r.p.XScale = 2.0f;
    r.p.YScale = 0.5f;
    r.p.IntensityEffect = 0.8f;
    r.p.XOffset = 0.3f;
    r.p.YOffset = -0.2f;
    r.Start();
    // The base quad is scaled once at Start, corners at +-1 with the inset texture coordinates.
    EXPECT_FLOAT_EQ(r.drawing.BaseQuad()[0].x, 2.0f);
    EXPECT_FLOAT_EQ(r.drawing.BaseQuad()[0].y, -0.5f);
    EXPECT_FLOAT_EQ(r.drawing.BaseQuad()[0].u0, 0.002f);
    EXPECT_FLOAT_EQ(r.drawing.BaseQuad()[3].u0, 0.998f);
    const float t = 0.7f;
    r.Draw(1.0f, t);
    ASSERT_EQ(r.device.draws.size(), 10u);
    for (int k = 0; k < 10; ++k)
    {
        const auto& ray = r.drawing.Rays()[static_cast<size_t>(k)];
        const float ie = 0.8f, s = ray[8], a = ray[3] * t;
        const float sx = ie * (std::sin(k + t) + s * ie * 10.0f), sy = (std::cos(k + t) + s) * ie;
        const auto& drawn = r.device.draws[static_cast<size_t>(k)];
        EXPECT_EQ(drawn.type, 4);
        for (size_t i = 0; i < 4; ++i)
        {
            const float x = sx * r.drawing.BaseQuad()[i].x, y = sy * r.drawing.BaseQuad()[i].y;
            EXPECT_NEAR(drawn.vertices[i].x, x * std::cos(a) - y * std::sin(a) + 0.3f, 1e-5) << k;
            EXPECT_NEAR(drawn.vertices[i].y, x * std::sin(a) + y * std::cos(a) - 0.2f, 1e-5) << k;
            // The camera at z = -10: the view moves the points 10 further, and the device does it again.
            EXPECT_NEAR(drawn.vertices[i].z, 10.0f, 1e-5) << k;
        }
    }
}

TEST(RayLayer, BrightnessForBothAlphaTypes)
{
    const struct
    {
        int alphaType;
        float fade;
    } cases[] = {{0, 1.0f}, {0, 0.5f}, {0, 0.0f}, {1, 1.0f}, {1, 0.4f}, {1, 0.0f}};
    for (const auto& c : cases)
    {
        Rays r;
        r.p.AlphaType = c.alphaType;
        r.Start();
        const float t = 1.3f;
        r.Draw(c.fade, t, 99);
        std::srand(99);
        ASSERT_EQ(r.device.draws.size(), 10u);
        for (int k = 0; k < 10; ++k)
        {
            const float rnd = static_cast<float>(SharedRandom() % 1000);
            const float a = (rnd * 0.001f * 0.08f + std::fabs(std::sin(k + t)) * 0.4f) * c.fade;
            const auto& drawn = r.device.draws[static_cast<size_t>(k)];
            if (c.alphaType == 1)
            {
                EXPECT_FLOAT_EQ(drawn.material.emissive[0], a);
                EXPECT_FLOAT_EQ(drawn.material.diffuse[2], a);
                EXPECT_EQ(drawn.vertices[0].color, LayerFamily::AlphaByte(c.fade * 255.0f) << 24);
            }
            else
            {
                const uint32_t b = LayerFamily::AlphaByte(a * 255.0f);
                EXPECT_EQ(drawn.vertices[2].color, b * 0x01010101u) << k;
            }
            if (c.fade == 0.0f)
            {
                EXPECT_EQ(drawn.vertices[0].color & 0xFFFFFF, 0u);
            }
        }
    }
}

TEST(RayLayer, FrameCallsAndDepthWritesRestored)
{
    const struct
    {
        int alphaType;
        std::vector<std::string> group;
    } cases[] = {
        {0,
         {"SetLighting 0", "SetAlphaBlend 1", "SetDepthTest 0", "SetAlphaOp 0 2", "SetAlphaArg1 0 1",
          "SetAlphaArg2 0 2", "SetSrcBlend 4", "SetDestBlend 5"}},
        {1, {"SetLighting 1", "SetAlphaBlend 1", "SetDepthTest 0", "SetSrcBlend 1", "SetDestBlend 5"}},
        {3, {}},
    };
    for (const auto& c : cases)
    {
        Rays r;
        r.p.AlphaType = c.alphaType;
        r.Start();
        r.Draw(0.5f, 0.25f);
        std::vector<std::string> expected = kRayCamera;
        expected.insert(expected.end(), c.group.begin(), c.group.end());
        for (const char* s : {"SetSrcBlend 1", "SetDestBlend 1", "SetFog 0", "SetDepthWrite 0",
                              "SetCullMode 0", "SetTexture 0 1"})
            expected.push_back(s);
        for (int k = 0; k < 10; ++k)
        {
            if (c.alphaType == 1) expected.push_back("SetMaterial");
            expected.push_back("Draw 4 4");
        }
        for (const char* s : {"SetAlphaOp 0 0", "SetLighting 0", "SetAlphaBlend 0", "SetDepthWrite 1"})
            expected.push_back(s);
        std::vector<std::string> seen = StateCalls(r.device.calls);
        for (auto& call : seen)
            if (call.rfind("SetMaterial", 0) == 0) call = "SetMaterial";
        EXPECT_EQ(seen, expected) << "AlphaType " << c.alphaType;
        EXPECT_FLOAT_EQ(r.device.fieldOfView, std::numbers::pi_v<float> / 4.0f);
        // The camera's matrices are popped: the layers above see the ones from before.
        EXPECT_EQ(r.device.GetViewMatrix(), IdentityMatrix());
        EXPECT_EQ(r.device.GetWorldMatrix(), IdentityMatrix());
    }
}

namespace
{
struct Lines
{
    CFakeDevice device;
    CLineDrawing drawing;
    LineParameters p;
    void Start(unsigned seed = 3)
    {
        p.Texture = "bar.s6.MEMORY";
        FrameClock::Init();
        std::srand(seed);
        drawing.Start(device, p);
    }
    const std::vector<CFakeDevice::DrawCall>& Draw(float fade, float t)
    {
        device.calls.clear();
        device.draws.clear();
        drawing.Draw(device, p, fade, t);
        return device.draws;
    }
};

uint32_t Alpha(const Vertex& v)
{
    return v.color >> 24;
}
} // namespace

TEST(LineLayer, OneStripIsTwiceOneMinusTrackingWideAtTheCentre)
{
    Lines l;
    l.p.NBLines = 1;
    l.p.Tracking = 0.1f;
    l.Start();
    const auto& draws = l.Draw(1.0f, 0.5f);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FLOAT_EQ(draws[0].vertices[0].x, 0.9f);
    EXPECT_FLOAT_EQ(draws[0].vertices[2].x, -0.9f);
    EXPECT_FLOAT_EQ(draws[0].vertices[1].y, 1.0f);
}

TEST(LineLayer, SideBySideStripsBlinkWithTheirPhases)
{
    Lines l;
    l.p.NBLines = 5;
    l.p.Tracking = 0.2f;
    l.p.XScale = 2.0f;
    l.p.XOffset = 0.1f;
    l.p.YScale = 0.5f;
    l.p.YOffset = 0.3f;
    l.Start(3);
    std::srand(3);
    ASSERT_EQ(l.drawing.Phases().size(), 6u);
    for (float phase : l.drawing.Phases())
        EXPECT_FLOAT_EQ(phase, static_cast<float>(SharedRandom()) / 32768.0f);
    const float fade = 0.75f, t = 1.2f;
    const auto& draws = l.Draw(fade, t);
    ASSERT_EQ(draws.size(), 5u);
    const float d = (2.0f - 5 * 0.2f) / 5;
    for (size_t i = 0; i < 5; ++i)
    {
        // Corners of the base quad as moved at Start, scaled by the strip width, then stepped along x.
        const float baseX = 2.0f * 1.0f + 0.1f;
        EXPECT_NEAR(draws[i].vertices[0].x, d * baseX + 0.1f + static_cast<float>(i) * (0.2f + d), 1e-5) << i;
        EXPECT_NEAR(draws[i].vertices[0].y, (0.5f * -1.0f + 0.3f) * 0.5f + 0.3f, 1e-6) << i;
        const uint32_t a =
            LayerFamily::AlphaByte(std::fabs(std::sin(l.drawing.Phases()[i] + t)) * fade * 204.0f);
        EXPECT_EQ(Alpha(draws[i].vertices[3]), a) << i;
        EXPECT_EQ(draws[i].vertices[3].color & 0xFFFFFF, 0xFFFFFFu);
    }
}

TEST(LineLayer, StackedStripsDrawOneMoreQuadTheFirstTwoWithPhaseZero)
{
    Lines l;
    l.p.Sens = 1;
    l.p.NBLines = 4;
    l.p.Tracking = 0.1f;
    l.p.YScale = 2.0f;
    l.p.IntensityMax = 0.5f;
    l.Start();
    const float fade = 1.0f, t = 0.4f;
    const auto& draws = l.Draw(fade, t);
    ASSERT_EQ(draws.size(), 5u);
    const float d = (2.0f - 4 * 0.1f) / 4;
    const auto alpha = [&](size_t phase) {
        return LayerFamily::AlphaByte(std::fabs(std::sin(l.drawing.Phases()[phase] + t)) * fade * 0.5f *
                                      255.0f);
    };
    EXPECT_EQ(Alpha(draws[0].vertices[0]), alpha(0));
    EXPECT_EQ(Alpha(draws[1].vertices[0]), alpha(0));
    for (size_t i = 1; i < 5; ++i)
    {
        EXPECT_EQ(Alpha(draws[i].vertices[0]), alpha(i - 1)) << i;
        EXPECT_NEAR(draws[i].vertices[1].y, d * 2.0f + static_cast<float>(i) * (0.1f + d), 1e-5) << i;
        EXPECT_FLOAT_EQ(draws[i].vertices[1].x, 1.0f);
    }
}

TEST(LineLayer, FrameCalls)
{
    Lines l;
    l.p.NBLines = 2;
    l.Start();
    l.Draw(0.5f, 0.0f);
    const std::vector<std::string> expected = {"SetCameraPosition 0 0 -5",
                                               "SetCameraTarget 0 0 0",
                                               "SetFieldOfView",
                                               "SetNearPlane 1",
                                               "SetFarPlane 1500",
                                               "SetCameraRoll 0",
                                               "ApplyCamera",
                                               "SetLighting 0",
                                               "SetAlphaBlend 1",
                                               "SetDepthTest 0",
                                               "SetAlphaOp 0 2",
                                               "SetAlphaArg1 0 1",
                                               "SetAlphaArg2 0 2",
                                               "SetSrcBlend 4",
                                               "SetDestBlend 5",
                                               "SetTexture 0 1",
                                               "Draw 4 4",
                                               "Draw 4 4",
                                               "SetAlphaOp 0 0",
                                               "SetLighting 0",
                                               "SetAlphaBlend 0"};
    EXPECT_EQ(StateCalls(l.device.calls), expected);
}

TEST(LineLayer, MoreLinesByUpdateGetPhasesOfTheirOwn)
{
    Lines l;
    l.p.NBLines = 2;
    l.Start();
    l.p.NBLines = 6;
    const auto& draws = l.Draw(1.0f, 0.3f);
    EXPECT_EQ(draws.size(), 6u);
    ASSERT_EQ(l.drawing.Phases().size(), 7u);
    for (float phase : l.drawing.Phases())
    {
        EXPECT_GE(phase, 0.0f);
        EXPECT_LT(phase, 1.0f);
    }
}

namespace
{
class LineAndRayObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FrameClock::SetFixedStep(true, 100.0f);
        FrameClock::SetFrameNumber(0);
    }
    void TearDown() override { FrameClock::SetFixedStep(false, 0.0f); }
    std::unique_ptr<CLayer> Create(const char* name)
    {
        return CLayerFactory::Instance().CreateLayer(&device, none, name);
    }
    CProbeDevice device;
    OperationList none;
};

std::string FatalText(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const CUserException& e)
    {
        return e.what();
    }
    return {};
}
} // namespace

TEST_F(LineAndRayObjects, NoLinesIsAClearError)
{
    for (const char* text : {"0", "-3"})
    {
        auto layer = Create("LineLayer");
        const std::string message = FatalText([&] { layer->SetParameter("NBLines", text); });
        EXPECT_EQ(message, std::string("LineLayer : NBLines must be 1 or more, not ") + text + ".");
        // The refused value is not taken.
        EXPECT_EQ(dynamic_cast<CLineLayer&>(*layer).Parameters().NBLines, 32);
    }
    // A drawing started without the parameter table's check refuses too.
    CLineDrawing drawing;
    LineParameters p;
    p.NBLines = 0;
    EXPECT_EQ(FatalText([&] { drawing.Start(device, p); }), "LineLayer : NBLines must be 1 or more, not 0.");
}

TEST_F(LineAndRayObjects, LineLayerParametersAreReadAsText)
{
    auto layer = Create("LineLayer");
    auto& line = dynamic_cast<CLineLayer&>(*layer);
    EXPECT_EQ(line.GetName().rfind("Gfx Layer [", 0), 0u);
    const LineParameters& p = line.Parameters();
    EXPECT_EQ(p.NBLines, 32);
    EXPECT_FLOAT_EQ(p.Tracking, 0.1f);
    EXPECT_EQ(p.Sens, 0);
    EXPECT_EQ(p.IntensityMax, 1.0f);
    const std::pair<const char*, const char*> sets[] = {{"AlphaTexture", "a.png"},
                                                        {"Texture", "t.s6.MEMORY"},
                                                        {"XOffset", "0.5"},
                                                        {"YOffset", "-1"},
                                                        {"XScale", "2"},
                                                        {"YScale", "3"},
                                                        {"XOffsetDelta", "1"},
                                                        {"YOffsetDelta", "2"},
                                                        {"XScaleDelta", "3"},
                                                        {"YScaleDelta", "4"},
                                                        {"NBLines", "7"},
                                                        {"Tracking", "0.05"},
                                                        {"Sens", "1"},
                                                        {"IntensityMax", "0.8"},
                                                        {"RisingTime", "1"},
                                                        {"StableTime", "2"}};
    for (const auto& [name, text] : sets)
        EXPECT_TRUE(line.SetParameter(name, text)) << name;
    EXPECT_EQ(p.AlphaTexture, "a.png");
    EXPECT_FLOAT_EQ(p.YOffset, -1.0f);
    EXPECT_FLOAT_EQ(p.YScaleDelta, 4.0f);
    EXPECT_EQ(p.NBLines, 7);
    EXPECT_EQ(p.Sens, 1);
    EXPECT_FLOAT_EQ(p.IntensityMax, 0.8f);
    // Text that does not read as a number leaves the value as it was.
    line.SetParameter("Tracking", "wide");
    line.SetParameter("NBLines", "many");
    EXPECT_FLOAT_EQ(p.Tracking, 0.05f);
    EXPECT_EQ(p.NBLines, 7);
    line.SetParameter("AlphaTexture", "");
    line.Start();
    EXPECT_FLOAT_EQ(line.GetLifeTime(), 3.0f);
    EXPECT_EQ(device.texturesAlive, 1);
    EXPECT_EQ(line.Drawing().Phases().size(), 8u);
    line.Stop();
    EXPECT_EQ(device.texturesAlive, 0);
    EXPECT_TRUE(line.Drawing().Phases().empty());
}

TEST_F(LineAndRayObjects, RayLayerParametersAndLife)
{
    auto layer = Create("RayLayer");
    auto& ray = dynamic_cast<CRayLayer&>(*layer);
    EXPECT_EQ(ray.GetName().rfind("Ray Layer [", 0), 0u);
    const RayParameters& p = ray.Parameters();
    EXPECT_EQ(p.XScale, 1.0f);
    EXPECT_EQ(p.IntensityEffect, 1.0f);
    EXPECT_EQ(p.AlphaType, 0);
    const std::pair<const char*, const char*> sets[] = {{"AlphaTexture", "a.png"},
                                                        {"Texture", "r.s6.MEMORY"},
                                                        {"XOffset", "0.5"},
                                                        {"YOffset", "-1"},
                                                        {"XScale", "2"},
                                                        {"YScale", "3"},
                                                        {"IntensityEffect", "0.5"},
                                                        {"AlphaType", "1"},
                                                        {"FallingTime", "2"}};
    for (const auto& [name, text] : sets)
        EXPECT_TRUE(ray.SetParameter(name, text)) << name;
    EXPECT_FLOAT_EQ(p.IntensityEffect, 0.5f);
    EXPECT_EQ(p.AlphaType, 1);
    EXPECT_THROW(ray.SetParameter("Rotate", "1"), CUserException);
    ray.SetParameter("AlphaTexture", "");
    ray.Start();
    EXPECT_EQ(device.texturesAlive, 1);
    FrameClock::SetFrameNumber(50);
    device.calls.clear();
    ray.RenderIfLive();
    EXPECT_EQ(device.draws.size(), 10u);
    // The depth writes come back last of the render states (the camera values the ray's camera replaced
    // are put back after the frame).
    std::vector<std::string> states = StateCalls(device.calls);
    std::erase_if(states, [](const std::string& call)
                  { return call.rfind("SetCamera", 0) == 0 || call.rfind("SetFieldOfView", 0) == 0 ||
                           call.rfind("SetNearPlane", 0) == 0 || call.rfind("SetFarPlane", 0) == 0; });
    EXPECT_EQ(states.back(), "SetDepthWrite 1");
    ray.Stop();
    EXPECT_EQ(device.texturesAlive, 0);
    EXPECT_TRUE(ray.Drawing().Rays().empty());
}

TEST(LineLayerScript, TheScriptCheckNamesABadLineCount)
{
    // "zepho --check" refuses the count when the parameter is set, before the layer starts; with a good
    // count the only error is the picture, which this folder does not have.
    const auto folder =
        std::filesystem::temp_directory_path() / ("zepho-lines-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    CFileSystem::Reset();
    const struct
    {
        const char* lines;
        bool countRefused;
    } cases[] = {{"0", true}, {"12", false}};
    for (const auto& c : cases)
    {
        std::ofstream("Script.txt", std::ios::binary)
            << "PART {\r\nTIME -1 {\r\nCREATE \"LineLayer\" {\r\nTexture \"bar.jpg\";\r\nNBLines " << c.lines
            << ";\r\n};\r\n};\r\n}\r\n";
        ::testing::internal::CaptureStderr();
        const int code = RunScriptCheck();
        const std::string errors = ::testing::internal::GetCapturedStderr();
        CFileSystem::Reset();
        EXPECT_EQ(code, 1) << c.lines;
        const std::string refused =
            "LineLayer : NBLines must be 1 or more, not 0.\r\nat Script.txt:3, LineLayer \"";
        EXPECT_EQ(errors.rfind(refused, 0) == 0, c.countRefused) << errors;
        EXPECT_EQ(errors.find(", parameter NBLines\n") != std::string::npos, c.countRefused) << errors;
        EXPECT_EQ(errors.find("[bar.jpg]") != std::string::npos, !c.countRefused) << errors;
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}
