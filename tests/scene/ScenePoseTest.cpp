// The posing steps that hand values to the device: the camera with its offsets, the dynamic lights and
// their slots.
#include "scene/ModelBytes.h"
#include "scene/Scene.h"
#include "scene/SceneSetup.h"
#include "support/NullDevice.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace mdltest;

namespace
{
// Writes each camera and light call as one text line in call order and keeps copies of the lights
// it receives. EnableLight succeeds only for indices below `slots`, so a test can shrink the
// device's light slots. Camera setters forward to CNullDevice after recording.
class CPoseDevice : public CNullDevice
{
public:
    std::vector<std::string> calls;
    std::vector<Light> lights;
    int slots = 8;

    void SetFieldOfView(float v) override
    {
        Record("fov", {v});
        CNullDevice::SetFieldOfView(v);
    }
    void SetCameraRoll(float v) override
    {
        Record("roll", {v});
        CNullDevice::SetCameraRoll(v);
    }
    void SetCameraPosition(float x, float y, float z, float w) override
    {
        Record("position", {x, y, z});
        CNullDevice::SetCameraPosition(x, y, z, w);
    }
    void SetCameraTarget(float x, float y, float z, float w) override
    {
        Record("target", {x, y, z});
        CNullDevice::SetCameraTarget(x, y, z, w);
    }
    // ApplyCamera only records; it does not call into CNullDevice.
    void ApplyCamera() override { calls.push_back("apply"); }
    void SetLight(int index, const Light* light) override
    {
        calls.push_back("light " + std::to_string(index));
        // The light is copied, so tests can read the values after the scene's own Light has
        // changed or gone.
        lights.push_back(*light);
    }
    void SetLighting(bool on) override { calls.push_back(on ? "lighting on" : "lighting off"); }
    bool EnableLight(int index, bool) override { return index < slots; }

private:
    // %g prints 0.5 as "0.5" and 105 as "105", which is the form the expected strings are written
    // in.
    void Record(const char* what, std::initializer_list<float> values)
    {
        std::string line = what;
        for (float v : values)
        {
            char text[32];
            std::snprintf(text, sizeof text, " %g", v);
            line += text;
        }
        calls.push_back(line);
    }
};

// Sets the first three value components and the frame; every other AnimKey member keeps its
// default.
AnimKey Key(uint32_t frame, float x, float y, float z)
{
    AnimKey k;
    k.value[0] = x;
    k.value[1] = y;
    k.value[2] = z;
    k.frame = frame;
    return k;
}

// A camera at (1,2,3) with a target at (0,0,10), made current, with all four offsets nonzero.
// device is declared before scene, so the scene is built with a live device pointer and destroyed
// before the device.
struct CameraScene
{
    CPoseDevice device;
    CScene scene{&device};
    CCamera* camera = nullptr;
    CAnimBlock block;

    CameraScene()
    {
        auto c = std::make_unique<CCamera>();
        c->SetName("Camera01");
        c->Position = {1, 2, 3, 0};
        c->FieldOfView = 0.5f;
        c->Roll = 0.25f;
        auto t = std::make_unique<CCameraTarget>();
        t->Position = {0, 0, 10, 0};
        camera = scene.AddCamera(std::move(c), std::move(t));
        scene.CurrentCamera = camera;
        scene.CameraPositionOffset = {100, 0, 0, 0};
        scene.CameraTargetOffset = {0, 1, 0, 0};
        scene.FieldOfViewOffset = 0.5f;
        scene.RollOffset = 1.0f;
    }
};
} // namespace

// The expected trace sends position, field of view and roll unchanged (1 2 3, 0.5, 0.25) despite
// the offsets. Only the target takes its offset: (0,0,10) + (0,1,0) gives "target 0 1 10".
TEST(PoseCameraOnDevice, StaticCameraIgnoresPositionOffsetTargetTakesItsOwn)
{
    CameraScene s;
    s.scene.CameraPosition = {-9, -9, -9, 0};
    s.scene.PoseCamera(3.0f);
    EXPECT_EQ(s.device.calls,
              (std::vector<std::string>{"position 1 2 3", "fov 0.5", "roll 0.25", "target 0 1 10", "apply"}));
    // Without position keys the scene camera position stays as it was.
    EXPECT_EQ(s.scene.CameraPosition, (std::array<float, 4>{-9, -9, -9, 0}));
    EXPECT_EQ(s.scene.CameraTargetInUse, (std::array<float, 4>{0, 1, 10, 0}));
}

// With a key at frame 0, the position offset does apply: x = 5 + 100 = 105. That value is both
// sent to the device and stored in CameraPosition.
TEST(PoseCameraOnDevice, KeyedCameraAndSkippedFrames)
{
    CameraScene s;
    s.block.Position = {Key(0, 5, 6, 7)};
    s.camera->AnimBlock = &s.block;
    s.scene.PoseCamera(0.0f);
    EXPECT_EQ(s.device.calls.front(), "position 105 6 7");
    EXPECT_EQ(s.scene.CameraPosition, (std::array<float, 4>{105, 6, 7, 0}));
    s.device.calls.clear();
    // Both calls below must send nothing, which the empty log after clear() checks.
    s.scene.PoseCamera(-3.0f); // negative frames leave the camera alone
    s.scene.CurrentCamera = nullptr;
    s.scene.PoseCamera(4.0f); // so does a scene without a camera
    EXPECT_TRUE(s.device.calls.empty());
}

// The names that contain "dyna" in any case are Spot.Dyna, Fill.dyna and Extra.DYNA. With slots =
// 2, Extra.DYNA would need slot 2, so only the first two are kept and a warning is logged for the
// third.
TEST(PoseLightsOnDevice, SlotsValuesAndLighting)
{
    CPoseDevice device;
    device.slots = 2;
    CScene scene(&device);
    for (const char* name : {"Spot.Dyna", "Omni", "Fill.dyna", "Extra.DYNA"})
    {
        auto light = std::make_unique<CLight>();
        light->SetName(name);
        light->Position = {1, 2, 3, 0};
        light->Colour = {0.5f, 0.25f, 1.0f};
        light->Type = 1;
        scene.AddLight(std::move(light));
    }
    // Only the first dynamic light gets Range and Attenuation1. The second shows what a light
    // without these properties receives.
    scene.Lights[0]->SetUserProperties("Range = 50\r\nAttenuation1 = 0.5");
    LogCapture log;
    CollectDynamicLights(scene);
    ASSERT_EQ(scene.DynamicLights.size(), 2u);
    EXPECT_EQ(scene.DynamicLights[1]->Name, "Fill.dyna");
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "Warning : no device light slot 2 for dynamic light [Extra.DYNA], leaving it out."}));

    CAnimBlock block;
    block.Position = {Key(0, 7, 8, 9)};
    scene.Lights[0]->AnimBlock = &block;
    // The first light's key at frame 0 moves it to x = 7, while the unkeyed second light keeps x =
    // 1. Type 1 is expected to come out as spot = 1, Colour fills both diffuse and specular, and
    // attenuation[0] is 1.
    scene.PoseLights(0.0f);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"light 0", "light 1", "lighting on"}));
    ASSERT_EQ(device.lights.size(), 2u);
    const Light& first = device.lights[0];
    EXPECT_EQ(first.spot, 1);
    EXPECT_EQ(first.position[0], 7.0f);
    EXPECT_EQ(first.diffuse[1], 0.25f);
    EXPECT_EQ(first.specular[2], 1.0f);
    EXPECT_EQ(first.range, 50.0f);
    EXPECT_EQ(first.attenuation[0], 1.0f);
    EXPECT_EQ(first.attenuation[1], 0.5f);
    EXPECT_EQ(device.lights[1].position[0], 1.0f);
    EXPECT_EQ(device.lights[1].range, 1.8446743e19f);

    // A scene with no dynamic lights sends no SetLight calls, only "lighting off".
    CPoseDevice dark;
    CScene empty(&dark);
    empty.PoseLights(0.0f);
    EXPECT_EQ(dark.calls, (std::vector<std::string>{"lighting off"}));
}
