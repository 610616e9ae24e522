// Frame rates of the OpenGL device, headless: many small textured quads with state changes between
// them, and a 1024x768 back buffer filled ten times with blended quads. The "gl_wait_share" counter is
// the part of a frame spent waiting for the rasteriser at the end (glFinish); the rest is submission.
#include "support/HeadlessBench.h"

#include "render/Texture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// Owns the headless device and eight 256 x 256 textures; the destructor body deletes the textures
// through the device, which works because the unique_ptr member is destroyed only after that body
// has run.
struct Scene
{
    std::unique_ptr<CGLDevice> device;
    std::vector<CTexture*> textures;

    Scene(int width, int height)
    {
        device = OpenHeadlessDevice(width, height);
        for (int t = 0; t < 8; ++t)
        {
            std::vector<uint32_t> pixels(256 * 256), alpha(256 * 256);
            for (int i = 0; i < 256 * 256; ++i)
            {
                // Colour is the index scaled by t + 3 and cut to 24 bits, so each texture differs;
                // alpha is the row number (i >> 8), e.g. i = 513 is row 2 with alpha 2, rising to
                // 255 on the last row.
                pixels[size_t(i)] = uint32_t((i * (t + 3)) & 0xFFFFFF);
                alpha[size_t(i)] = uint32_t((i >> 8) & 0xFF);
            }
            CTexture* texture = device->CreateTexture();
            texture->Name = "bench" + std::to_string(t) + ".png";
            texture->Width = texture->Height = 256;
            texture->Upload(pixels.data(), alpha.data());
            textures.push_back(texture);
        }
    }
    ~Scene()
    {
        for (CTexture* texture : textures)
            device->DeleteTexture(texture);
    }
};

// Corners in strip order (top-left, top-right, bottom-left, bottom-right) with texture coordinates
// 0 or 1, so the strip's two triangles cover the square that runs from y down to y - size.
void Quad(Vertex out[4], float x, float y, float size, uint32_t color)
{
    const float c[4][4] = {
        {x, y, 0, 0}, {x + size, y, 1, 0}, {x, y - size, 0, 1}, {x + size, y - size, 1, 1}};
    for (int i = 0; i < 4; ++i)
        out[i] = Vertex{c[i][0], c[i][1], 0, 0, 0, -1, color, c[i][2], c[i][3], 0, 0};
}

// Times each frame: clear, begin, the benchmark's drawing, end, then the wait for the rasteriser.
template <class DrawFrame> void TimeFrames(benchmark::State& state, CGLDevice& device, DrawFrame drawFrame)
{
    // Splits each frame into two timed parts: submission (clear to EndScene) and the Finish wait,
    // whose share ReportWaitShare turns into the counter.
    CFrameSplit split;
    for (auto _ : state)
        split.Time(
            [&]
            {
                device.Clear(0);
                device.BeginScene();
                drawFrame();
                device.EndScene();
            },
            [&] { device.Finish(); });
    split.ReportWaitShare(state);
}

// 5,000 small quads at fixed pseudo-random places and colours.
std::vector<Vertex> RandomQuads()
{
    std::vector<Vertex> quads(5000 * 4);
    // A fixed seed gives the same quads on every run and in both benchmarks that use them.
    std::srand(7);
    for (int q = 0; q < 5000; ++q)
        Quad(&quads[size_t(q) * 4], float(std::rand() % 1000) / 1000.0f - 0.5f,
             float(std::rand() % 1000) / 1000.0f - 0.5f, 0.02f,
             0xFF000000u | uint32_t(std::rand() & 0xFFFFFF));
    return quads;
}

void BM_TexturedQuadsWithStateChanges(benchmark::State& state)
{
    Scene scene(1024, 768);
    CGLDevice& device = *scene.device;
    const std::vector<Vertex> quads = RandomQuads();
    TimeFrames(state, device,
               [&]
               {
                   // Push and Pop bracket the orthographic set-up, so each frame starts from the
                   // same matrices.
                   device.PushMatrices();
                   device.SetOrthographic(1, 1, 1, -1);
                   for (int q = 0; q < 5000; ++q)
                   {
                       // The periods 8, 3 and 2 differ, so neighbouring quads rarely share a
                       // state: quad 0 has texture 0, no blending and One/One, quad 1 has texture
                       // 1, blending and SrcAlpha/InvSrcAlpha; the texture factor changes on every
                       // quad.
                       device.SetTexture(0, scene.textures[size_t(q % 8)]);
                       device.SetAlphaBlend(q % 3 != 0);
                       device.SetSrcBlend(q % 2 ? Blend::SrcAlpha : Blend::One);
                       device.SetDestBlend(q % 2 ? Blend::InvSrcAlpha : Blend::One);
                       device.SetTextureFactor(uint32_t(q));
                       device.Draw(Prim::TriangleStrip, &quads[size_t(q) * 4], 4);
                   }
                   device.PopMatrices();
               });
}
// Wall-clock time, so the Finish wait counts in the reported frame time.
BENCHMARK(BM_TexturedQuadsWithStateChanges)->Unit(benchmark::kMillisecond)->UseRealTime();

// Layers set their whole state before every quad although most of it repeats: 5,000 quads in groups
// of 50 that share texture and states, each quad setting them again.
void BM_QuadsWithRepeatedStates(benchmark::State& state)
{
    Scene scene(1024, 768);
    CGLDevice& device = *scene.device;
    const std::vector<Vertex> quads = RandomQuads();
    TimeFrames(state, device,
               [&]
               {
                   device.PushMatrices();
                   device.SetOrthographic(1, 1, 1, -1);
                   for (int q = 0; q < 5000; ++q)
                   {
                       // Quads 0 to 49 are group 0 (texture 0, One/One), quads 50 to 99 are group
                       // 1 (texture 1, SrcAlpha), so only the 99 group boundaries bring a real
                       // change and every other call repeats the value already set.
                       const int group = q / 50;
                       device.SetTexture(0, scene.textures[size_t(group % 8)]);
                       device.SetAlphaBlend(true);
                       device.SetSrcBlend(group % 2 ? Blend::SrcAlpha : Blend::One);
                       device.SetDestBlend(group % 2 ? Blend::InvSrcAlpha : Blend::One);
                       device.SetTextureFactor(0xFFFFFFFF);
                       device.SetDepthTest(false);
                       device.SetDepthWrite(false);
                       device.SetCullMode(Cull::None);
                       device.SetFog(false);
                       device.Draw(Prim::TriangleStrip, &quads[size_t(q) * 4], 4);
                   }
                   // Depth test and write are switched back on after the loop, so every frame ends
                   // with them enabled.
                   device.SetDepthTest(true);
                   device.SetDepthWrite(true);
                   device.PopMatrices();
               });
}
BENCHMARK(BM_QuadsWithRepeatedStates)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlendedFillTenTimes1024x768(benchmark::State& state)
{
    Scene scene(1024, 768);
    CGLDevice& device = *scene.device;
    Vertex quad[4];
    // Half-transparent white (alpha byte 0x80) over x and y from -0.5 to 0.5, drawn ten times on
    // top of itself.
    Quad(quad, -0.5f, 0.5f, 1.0f, 0x80FFFFFF);
    TimeFrames(state, device,
               [&]
               {
                   device.SetOrthographic(1, 1, 1, -1);
                   device.SetAlphaBlend(true);
                   device.SetSrcBlend(Blend::SrcAlpha);
                   device.SetDestBlend(Blend::InvSrcAlpha);
                   for (int layer = 0; layer < 10; ++layer)
                   {
                       // Textures cycle by layer % 8, so layers 8 and 9 reuse textures 0 and 1.
                       device.SetTexture(0, scene.textures[size_t(layer % 8)]);
                       device.Draw(Prim::TriangleStrip, quad, 4);
                   }
               });
}
BENCHMARK(BM_BlendedFillTenTimes1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
