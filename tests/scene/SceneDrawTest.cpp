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
    device->Clear(3);
    device->BeginScene();
    device->SetNearPlane(1);
    device->SetFarPlane(1000);
    device->SetDepthTest(true);
    device->SetDepthWrite(true);
    scene->DrawFrame(10);
    device->EndScene();
    const RgbImage frame = ReadBackBuffer(*device);
    WritePng("/tmp/scene_cube.png", frame);
    EXPECT_EQ(scene->DrawnMeshCount, 1);
}
