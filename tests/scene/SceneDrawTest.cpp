// Scenes drawn through the headless GL device.
#include "render/GLTestSupport.h"
#include "render/gl/GLDevice.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<CScene> LoadOnDevice(CRenderDevice& device, CScene& source, const std::string& name)
{
    auto scene = std::make_unique<CScene>(&device);
    scene->LoadFromMemory(CSceneChunkWriter().Write(source), name);
    return scene;
}
} // namespace

TEST(SceneDraw, CubeSeenByTheAnimatedCamera)
{
    auto device = OpenHeadlessDevice(320, 240);
    ASSERT_TRUE(device);
    CScene source;
    source.FrameCount = 100;
    SampleScenes::AddTexturedCube(source);
    SampleScenes::AddCameraPath(source);
    SampleScenes::AddLights(source);
    auto scene = LoadOnDevice(*device, source, "cube.zephomdl4");
    device->SetClearColorBuffer(true);
    device->SetClearColor(0.1f, 0.1f, 0.2f, 1);
    device->Clear(0);
    device->BeginScene();
    device->SetNearPlane(1);
    device->SetFarPlane(1000);
    device->SetDepthTest(true);
    device->SetDepthWrite(true);
    scene->DrawFrame(10);
    device->EndScene();
    const RgbImage frame = ReadBackBuffer(*device);
    EXPECT_EQ(scene->DrawnMeshCount, 1);
    EXPECT_EQ(CompareWithGolden(frame, "scene/cube_animated_camera"), "");
}

// The halos' visibility answer: the first question of a key is answered at once; later ones give the
// previous test's answer, so a surface drawn over the point shows one question late, and off screen is
// false at once.
TEST(SceneDraw, LaggedPointVisibilityAnswersOneQuestionLate)
{
    auto device = OpenHeadlessDevice(32, 32);
    ASSERT_TRUE(device);
    device->SetClearColorBuffer(true);
    device->SetClearColor(0, 0, 0, 0);
    device->Clear(3);
    device->SetOrthographic(1, 1, 1, -1);
    device->BeginScene();
    device->SetDepthTest(true);
    device->SetDepthWrite(true);
    const int key = 0;
    EXPECT_TRUE(device->IsPointVisibleLagged(&key, 0, 0, 0.5f)); // at once: nothing drawn yet
    EXPECT_TRUE(device->IsPointVisibleLagged(&key, 0, 0, 0.5f)); // the answer of the first question
    Vertex quad[4];
    MakeQuad(quad, -0.25f, 0.25f, 0.25f, -0.25f, 0xFFFFFFFF, 0.8f); // nearer than the point
    device->Draw(Prim::TriangleStrip, quad, 4);
    // A frame's end lets the card finish: each question then finds the previous test done.
    device->Finish();
    EXPECT_TRUE(device->IsPointVisibleLagged(&key, 0, 0, 0.5f)); // still the test before the quad
    device->Finish();
    EXPECT_FALSE(device->IsPointVisibleLagged(&key, 0, 0, 0.5f));    // the test behind the quad
    EXPECT_FALSE(device->IsPointVisibleLagged(&key, 0.7f, 0, 0.9f)); // off screen: at once
    // Another key has its own first answer, at once.
    const int other = 0;
    EXPECT_FALSE(device->IsPointVisibleLagged(&other, 0, 0, 0.5f));
    device->ForgetPointQuery(&key);
    device->ForgetPointQuery(&other);
    device->EndScene();
}
