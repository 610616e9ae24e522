// Drawing a scene frame: 100 meshes of 50,000 triangles in all, two dynamic lights, fog, one mirror, at
// 1024x768 on the headless GL device (frame time, glFinish included), and the same frame on a device that
// draws nothing, which leaves the engine's own CPU work per frame. Each also counts heap allocations per
// frame (a replaced global operator new); the aim is none once the first frame has run. The "Blur3"
// variants draw in the motion-blur mode with 3 images.
#include "render/DeviceObjects.h"
#include "render/Texture.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "scene/Scene.h"

#include "support/AllocationCounter.h"
#include "support/HeadlessBench.h"
#include "support/MemoryDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace
{
// A texture with no pixels: the mirror's cube target on the idle device.
class CIdleTexture : public CTexture
{
public:
    explicit CIdleTexture(CRenderDevice* device) : CTexture(device) {}
    bool CreateRenderTarget(int size, const std::string&, int) override
    {
        Width = Height = size;
        return true;
    }
    void* Lock(int*) override { return nullptr; }
    void Unlock() override {}
    void SetCubeFace(int) override {}
    bool Upload(const void*, const uint32_t*) override { return true; }
    bool IsCached(const std::string&) override { return false; }
};

// The memory device with textures too, so that the scene runs its whole drawing path.
class CEngineOnlyDevice : public CMemoryDevice
{
public:
    CTexture* CreateTexture() override { return new CIdleTexture(this); }
    void DeleteTexture(CTexture* texture) override { delete texture; }
    bool IsPointVisible(float, float, float) override { return true; }
};

void AddDynaLight(CScene& scene, const char* name, float x)
{
    auto light = std::make_unique<CLight>();
    light->SetName(name);
    light->Position = {x, 20, -20, 0};
    light->Colour = {1, 1, 1};
    scene.AddLight(std::move(light));
}

// 99 grid meshes of 400 vertices and 500 faces, a mirror ball of 500 faces, an animated camera.
std::vector<uint8_t> DrawSceneFile()
{
    CScene source;
    source.FrameCount = 100;
    SampleScenes::AddGrid(source, 99, 400, 500);
    std::vector<Vertex> ball;
    std::vector<Face> faces;
    const int rings = 12, segments = 22;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s)
        {
            const float a = 3.14159265f * float(r) / rings, b = 6.2831853f * float(s) / segments;
            Vertex v{};
            v.nx = std::sin(a) * std::cos(b);
            v.ny = std::cos(a);
            v.nz = std::sin(a) * std::sin(b);
            v.x = 3 * v.nx;
            v.y = 3 * v.ny;
            v.z = 3 * v.nz;
            v.color = 0xFFFFFFFF;
            ball.push_back(v);
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments && faces.size() < 500; ++s)
        {
            const uint32_t a = uint32_t(r * (segments + 1) + s), b = a + segments + 1;
            faces.push_back({a, b, a + 1});
            faces.push_back({a + 1, b, b + 1});
        }
    faces.resize(500);
    SampleScenes::AddMesh(source, "Ball.Mirror", "", {50, 5, 10}, std::move(ball), std::move(faces));
    SampleScenes::AddCameraPath(source);
    AddDynaLight(source, "Key.Dyna", -20);
    AddDynaLight(source, "Fill.Dyna", 20);
    return CSceneChunkWriter().Write(source);
}

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void Configure(CScene& scene, CRenderDevice& device, bool blur)
{
    device.SetNearPlane(1);
    device.SetFarPlane(1000);
    device.SetFogColor(0.2f, 0.2f, 0.3f);
    device.SetFogParameters(0, 10, 200, 1); // linear
    device.SetFog(true);
    scene.SetRenderMode(blur ? 1 : 0);
    scene.SetBlurImageCount(3);
    scene.SetBlurTimeOffset(1);
}

// Frames of the scene with the time per frame, the thread's CPU per frame and allocations per frame
// after a first warm-up frame.
template <class Device> void RunFrames(benchmark::State& state, Device& device, bool blur, bool finish)
{
    CScene scene(&device);
    scene.LoadFromMemory(DrawSceneFile(), "bench.zephomdl4");
    scene.PrepareTextures();
    Configure(scene, device, blur);
    float frame = 0;
    auto one = [&]
    {
        device.Clear(3);
        device.BeginScene();
        scene.DrawFrame(frame);
        scene.RestoreForLayersAbove();
        device.EndScene();
        if constexpr (requires { device.Finish(); })
            if (finish) device.Finish();
        frame += 0.5f;
    };
    one();
    const long allocationsBefore = AllocationCount();
    const double cpuBefore = ThreadSeconds();
    for (auto _ : state)
        one();
    const double frames = double(state.iterations());
    state.counters["allocs_per_frame"] = double(AllocationCount() - allocationsBefore) / frames;
    state.counters["thread_cpu_us"] = (ThreadSeconds() - cpuBefore) / frames * 1e6;
    state.counters["meshes"] = scene.DrawnMeshCount;
    state.counters["faces"] = double(scene.DrawnFaceSum);
}

void BM_SceneFrame_GL(benchmark::State& state)
{
    auto device = OpenHeadlessDevice();
    RunFrames(state, *device, false, true);
}
BENCHMARK(BM_SceneFrame_GL)->Unit(benchmark::kMillisecond);

void BM_SceneFrame_GL_Blur3(benchmark::State& state)
{
    auto device = OpenHeadlessDevice();
    RunFrames(state, *device, true, true);
}
BENCHMARK(BM_SceneFrame_GL_Blur3)->Unit(benchmark::kMillisecond);

void BM_SceneFrame_EngineOnly(benchmark::State& state)
{
    CEngineOnlyDevice device;
    device.CubeMapSupport = true;
    device.Open(nullptr, false, 1024, 768, 32);
    RunFrames(state, device, false, false);
}
BENCHMARK(BM_SceneFrame_EngineOnly)->Unit(benchmark::kMicrosecond);

void BM_SceneFrame_EngineOnly_Blur3(benchmark::State& state)
{
    CEngineOnlyDevice device;
    device.CubeMapSupport = true;
    device.Open(nullptr, false, 1024, 768, 32);
    RunFrames(state, device, true, false);
}
BENCHMARK(BM_SceneFrame_EngineOnly_Blur3)->Unit(benchmark::kMicrosecond);
} // namespace
