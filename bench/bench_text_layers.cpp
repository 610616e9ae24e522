// Frame rates of the ray, line and text layers at 1024x768 on the headless OpenGL device. Each layer
// benchmark counts the pixels its quads cover ("pixels", overdraw included); the matching *_FillBound
// benchmark fills that many pixels with plain blended screen quads: the rasteriser's floor for that
// layer, whatever its code does. The "gl_wait_share" counter is the part of a frame spent waiting for the
// rasteriser at the end (glFinish).
#include "support/HeadlessBench.h"

#include "core/FrameClock.h"
#include "layers/RayLayers.h"
#include "layers/TextLayer.h"
#include "render/Texture.h"
#include "resources/FileSystem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
constexpr int kWidth = kBenchWidth, kHeight = kBenchHeight;

// The GL device, also adding up the screen area of every quad drawn.
class CCountingDevice : public CGLDevice
{
public:
    CCountingDevice() : CGLDevice(true) {}
    void Draw(int type, const Vertex* vertices, int count) override
    {
        if (counting && type == Prim::TriangleStrip && count == 4) pixels += QuadPixels(vertices);
        CGLDevice::Draw(type, vertices, count);
    }
    double pixels = 0;
    bool counting = false;

private:
    // Area in pixels of the strip's two triangles after world, view, projection and the viewport.
    double QuadPixels(const Vertex* v) const
    {
        const Matrix m =
            MultiplyMatrix(MultiplyMatrix(GetWorldMatrix(), GetViewMatrix()), GetProjectionMatrix());
        double sx[4], sy[4];
        for (int i = 0; i < 4; ++i)
        {
            const double x = v[i].x * m[0] + v[i].y * m[4] + v[i].z * m[8] + m[12];
            const double y = v[i].x * m[1] + v[i].y * m[5] + v[i].z * m[9] + m[13];
            const double w = v[i].x * m[3] + v[i].y * m[7] + v[i].z * m[11] + m[15];
            sx[i] = std::clamp((x / w + 1.0) * 0.5, 0.0, 1.0) * kWidth;
            sy[i] = std::clamp((y / w + 1.0) * 0.5, 0.0, 1.0) * kHeight;
        }
        auto triangle = [&](int a, int b, int c)
        { return std::fabs((sx[b] - sx[a]) * (sy[c] - sy[a]) - (sx[c] - sx[a]) * (sy[b] - sy[a])) * 0.5; };
        return triangle(0, 1, 2) + triangle(1, 2, 3);
    }
};

std::unique_ptr<CCountingDevice> OpenDevice()
{
    FrameClock::Init();
    std::srand(7); // the same ray table and flicker for a layer and its bound
    // The show's assets: <source>/show beside the build folder that holds build/bench/<this program>.
    const auto exe = std::filesystem::canonical("/proc/self/exe");
    CFileSystem::AddSearchFolder((exe.parent_path().parent_path().parent_path() / "show").string());
    auto device = std::make_unique<CCountingDevice>();
    OpenHeadless(*device);
    return device;
}

// Times each frame: clear, begin, the layer's frame, end, then the wait for the rasteriser. The pixels of
// the last frame go into the "pixels" counter.
template <class DrawFrame>
void TimeFrames(benchmark::State& state, CCountingDevice& device, DrawFrame drawFrame)
{
    CFrameSplit split;
    for (auto _ : state)
        split.Time(
            [&]
            {
                device.Clear(0);
                device.BeginScene();
                device.pixels = 0;
                device.counting = true;
                drawFrame();
                device.counting = false;
                device.EndScene();
            },
            [&] { device.Finish(); });
    split.ReportWaitShare(state);
    state.counters["pixels"] = device.pixels;
    state.counters["screens"] = device.pixels / (kWidth * kHeight);
}

// Fills `pixels` pixels with blended screen quads of one texture: whole screens, then a part of one.
void FillBound(benchmark::State& state, double pixels)
{
    auto device = OpenDevice();
    CTexture* texture = device->CreateTexture();
    texture->Load("ray.jpg");
    auto quad = [](float top, float bottom)
    {
        std::array<Vertex, 4> q{};
        const float c[4][2] = {{0.5f, bottom}, {0.5f, top}, {-0.5f, bottom}, {-0.5f, top}};
        for (int i = 0; i < 4; ++i)
            q[size_t(i)] =
                Vertex{c[i][0], c[i][1], 0, 0, 0, -1, 0x80FFFFFF, c[i][0] + 0.5f, 0.5f - c[i][1], 0, 0};
        return q;
    };
    const double screens = pixels / (kWidth * kHeight);
    const int whole = static_cast<int>(screens);
    const auto full = quad(0.5f, -0.5f);
    const auto part = quad(0.5f, 0.5f - static_cast<float>(screens - whole));
    TimeFrames(state, *device,
               [&]
               {
                   device->PushMatrices();
                   device->SetOrthographic(1, 1, 1, -1);
                   device->SetAlphaBlend(true);
                   device->SetSrcBlend(Blend::One);
                   device->SetDestBlend(Blend::One);
                   device->SetTexture(0, texture);
                   for (int i = 0; i < whole; ++i)
                       device->Draw(Prim::TriangleStrip, full.data(), 4);
                   device->Draw(Prim::TriangleStrip, part.data(), 4);
                   device->SetAlphaBlend(false);
                   device->PopMatrices();
               });
    device->DeleteTexture(texture);
}

// The pixels of one frame of a layer, measured once before the bound runs.
template <class Setup> double MeasurePixels(Setup setup)
{
    auto device = OpenDevice();
    auto frame = setup(*device);
    device->BeginScene();
    device->pixels = 0;
    device->counting = true;
    frame();
    device->EndScene();
    return device->pixels;
}

// Ray layer: ten additive rays a frame.
auto RaySetup(int alphaType)
{
    return [alphaType](CCountingDevice& device)
    {
        auto p = std::make_shared<RayParameters>();
        p->Texture = "ray.jpg";
        p->AlphaType = alphaType;
        p->XScale = 1.5f;
        p->YScale = 0.5f;
        auto drawing = std::make_shared<CRayDrawing>();
        drawing->Start(device, *p);
        return [&device, p, drawing] { drawing->Draw(device, *p, 1.0f, 1.7f); };
    };
}

// Line layer: 32 blinking strips side by side over the middle of the screen.
auto LineSetup(int sens)
{
    return [sens](CCountingDevice& device)
    {
        auto p = std::make_shared<LineParameters>();
        p->Texture = "bar.jpg";
        p->AlphaTexture = "baralpha.png";
        p->Sens = sens;
        p->XScale = 3.0f;
        p->YScale = 1.3f;
        p->Tracking = 0.05f;
        auto drawing = std::make_shared<CLineDrawing>();
        drawing->Start(device, *p);
        return [&device, p, drawing] { drawing->Draw(device, *p, 1.0f, 0.8f); };
    };
}

// Text layer: a 40-character line, plain, with the glow pass at Fade 0.5 (both passes), or typing.
auto TextSetup(TextRenderer renderer)
{
    return [renderer](CCountingDevice& device)
    {
        auto p = std::make_shared<TextParameters>();
        p->Texture = "textfont.png";
        p->AlphaTexture = "textfont.png";
        p->BlurryMap = "textglow.png";
        p->AlphaBlurMap = "textglow.png";
        p->Text = "ZEPHO GROUP PRESENTS VASPE, A SHOW 2026!";
        p->XScale = 0.12f;
        p->YScale = 0.16f;
        auto drawing = std::make_shared<CTextDrawing>();
        // The typewriter draws silently here: it is chosen after Start, so no sound is loaded.
        drawing->Start(device, *p, TextRenderer::Plain, 0.0f);
        const float fade = renderer == TextRenderer::PlainGlow ? 0.5f : 1.0f;
        return [&device, p, drawing, renderer, fade] {
            drawing->Draw(device, *p, renderer,
                          {fade, renderer == TextRenderer::Typewriter ? 0.5f : 2.0f, 1.0f});
        };
    };
}

template <class Setup> void LayerBenchmark(benchmark::State& state, Setup setup)
{
    auto device = OpenDevice();
    auto frame = setup(*device);
    TimeFrames(state, *device, frame);
}

void BM_RayLayerAdditive(benchmark::State& state)
{
    LayerBenchmark(state, RaySetup(0));
}
void BM_RayLayerAdditive_FillBound(benchmark::State& state)
{
    FillBound(state, MeasurePixels(RaySetup(0)));
}
void BM_RayLayerLit(benchmark::State& state)
{
    LayerBenchmark(state, RaySetup(1));
}
void BM_LineLayerSideBySide(benchmark::State& state)
{
    LayerBenchmark(state, LineSetup(0));
}
void BM_LineLayerSideBySide_FillBound(benchmark::State& state)
{
    FillBound(state, MeasurePixels(LineSetup(0)));
}
void BM_LineLayerStacked(benchmark::State& state)
{
    LayerBenchmark(state, LineSetup(1));
}
void BM_LineLayerStacked_FillBound(benchmark::State& state)
{
    FillBound(state, MeasurePixels(LineSetup(1)));
}
void BM_TextLayerPlain(benchmark::State& state)
{
    LayerBenchmark(state, TextSetup(TextRenderer::Plain));
}
void BM_TextLayerPlain_FillBound(benchmark::State& state)
{
    FillBound(state, MeasurePixels(TextSetup(TextRenderer::Plain)));
}
void BM_TextLayerGlowBothPasses(benchmark::State& state)
{
    LayerBenchmark(state, TextSetup(TextRenderer::PlainGlow));
}
void BM_TextLayerGlowBothPasses_FillBound(benchmark::State& state)
{
    FillBound(state, MeasurePixels(TextSetup(TextRenderer::PlainGlow)));
}
void BM_TextLayerTypewriter(benchmark::State& state)
{
    LayerBenchmark(state, TextSetup(TextRenderer::Typewriter));
}
} // namespace

BENCHMARK(BM_RayLayerAdditive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RayLayerAdditive_FillBound)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RayLayerLit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LineLayerSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LineLayerSideBySide_FillBound)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LineLayerStacked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LineLayerStacked_FillBound)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextLayerPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextLayerPlain_FillBound)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextLayerGlowBothPasses)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextLayerGlowBothPasses_FillBound)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextLayerTypewriter)->Unit(benchmark::kMillisecond)->UseRealTime();
