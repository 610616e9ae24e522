// The device operations of the rays and the wave quad, in order, on a device that only records them.
#include "GlowRayScene.h"

#include "core/FrameClock.h"
#include "modifiers/AnimGfx.h"
#include "modifiers/LightRays.h"
#include "scene/ModelWriter.h"
#include "support/NullDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Each state setter and draw it overrides is logged as one string, "Name a" or "Name a b", in call
// order. A test can then compare the exact sequence a modifier sends with a written list. Calls it
// does not override reach the null device unlogged.
class COrderDevice : public CNullDevice
{
public:
    // The recorded operations, oldest first; a test clears this before each frame it checks.
    std::vector<std::string> calls;

    void SetLighting(bool on) override { Log("Lighting", on); }
    void SetAlphaBlend(bool on) override { Log("AlphaBlend", on); }
    void SetDepthTest(bool on) override { Log("DepthTest", on); }
    void SetDepthWrite(bool on) override { Log("DepthWrite", on); }
    void SetCullMode(int mode) override { Log("Cull", mode); }
    void SetAlphaOp(int stage, int op) override { Log("AlphaOp", stage, op); }
    void SetAlphaArg1(int stage, int arg) override { Log("AlphaArg1", stage, arg); }
    void SetAlphaArg2(int stage, int arg) override { Log("AlphaArg2", stage, arg); }
    void SetSrcBlend(int factor) override { Log("SrcBlend", factor); }
    void SetDestBlend(int factor) override { Log("DestBlend", factor); }
    // Only whether a texture is bound is kept, as 1 or 0, so "Texture 0 0" means stage 0 was left
    // without a texture.
    void SetTexture(int stage, CTexture* texture) override { Log("Texture", stage, texture != nullptr); }
    // Logs the primitive type and the vertex count; each quad strip in these tests shows as "Draw
    // 4 4".
    void Draw(int type, const Vertex*, int count) override { Log("Draw", type, count); }

protected:
    // Only the fact that a world matrix was applied is recorded, not its contents.
    void ApplyWorldMatrix(const Matrix&) override { calls.push_back("World"); }

private:
    // b = -1 means "no second argument". For example, Log("AlphaOp", 0, 2) gives "AlphaOp 0 2" and
    // Log("Lighting", true) gives "Lighting 1". A real second argument of -1 would print like the
    // one-argument form.
    void Log(const char* name, int a, int b = -1)
    {
        std::string call = std::string(name) + " " + std::to_string(a);
        if (b != -1) call.append(" ").append(std::to_string(b));
        calls.push_back(std::move(call));
    }
};

std::vector<std::string> Expected(std::initializer_list<const char*> calls)
{
    // Turns a braced list of literals into the string vector that is compared with calls.
    return {calls.begin(), calls.end()};
}
} // namespace

TEST(ModifierDeviceOrder, RaysStatesThenOneStripPerEmittingFace)
{
    CScene scene;
    scene.LoadFromMemory(CSceneChunkWriter().Write(*glowray::MakeScene()), "glowray.zephomdl4");
    COrderDevice device;
    device.Open(nullptr, false, 640, 480, 32);
    CRays rays(&device, &scene, {});
    rays.SetParameter("Object", "Sun.UserRead.UserModif");
    rays.SetParameter("RayPercentage", "10"); // Step 10 over the sun's 120 faces: 12 rays
    rays.Start();
    rays.SetTimeBase(0.0f);
    // A single Apply at local time 0 must give exactly the state set-up, the strips and the
    // restore listed below.
    rays.Apply();
    std::vector<std::string> expected =
        Expected({"Lighting 0", "AlphaBlend 1", "DepthTest 1", "DepthWrite 0", "Cull 0", "AlphaOp 0 2",
                  "AlphaArg1 0 1", "AlphaArg2 0 2", "SrcBlend 1", "DestBlend 1", "Texture 0 0", "World"});
    // One four-vertex strip per emitting face: 120 faces stepped by 10 gives 12.
    for (int i = 0; i < 12; ++i)
        expected.push_back("Draw 4 4");
    // Depth writes come back on after the rays are drawn.
    expected.push_back("DepthWrite 1");
    expected.push_back("World"); // the world matrix found is put back
    EXPECT_EQ(device.calls, expected);
}

TEST(ModifierDeviceOrder, WaveQuadStatesDrawAndRestore)
{
    CScene scene;
    scene.LoadFromMemory(CSceneChunkWriter().Write(*glowray::MakeScene()), "glowray.zephomdl4");
    COrderDevice device;
    device.Open(nullptr, false, 640, 480, 32);
    COndesRadio waves(&device, &scene, {});
    waves.SetParameter("ObjetName", "Antenna");
    waves.SetParameter("RotateX", "0.5");
    waves.Start();
    waves.SetTimeBase(0.0f);
    // Fixed steps make local time follow the frame number and StartTime alone, here frame 0.
    FrameClock::SetFixedStep(true, 30.0f);
    FrameClock::SetFrameNumber(0);
    for (const bool drawn : {true, false})
    {
        device.calls.clear();
        // Local time 0.5 lies in a drawn quarter, 2.0 in a quiet one.
        waves.SetParameter("StartTime", drawn ? "-0.5" : "-2");
        waves.ApplyIfLive();
        std::vector<std::string> expected =
            Expected({"Lighting 0", "AlphaBlend 1", "DepthTest 0", "AlphaOp 0 2", "AlphaArg1 0 1",
                      "AlphaArg2 0 2", "SrcBlend 4", "DestBlend 5", "Cull 0", "World", "Texture 0 0"});
        if (drawn) expected.push_back("Draw 4 4");
        // The set-up and these restoring calls come in both cases; only the draw depends on the
        // quarter.
        for (const char* call : {"AlphaOp 0 0", "Lighting 0", "AlphaBlend 0", "World"})
            expected.push_back(call);
        EXPECT_EQ(device.calls, expected) << drawn;
    }
    // Puts the clock back to free running so later tests do not inherit fixed steps.
    FrameClock::SetFixedStep(false, 30.0f);
}
