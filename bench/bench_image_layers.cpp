// Frame times of the image layers at 1024x768 on the headless OpenGL device, with the show's own pictures
// (the loose files under show/, or ZEPHO_SHOW_DIR): AnimGFXLayer (renderer 0 stable, renderer 1 falling
// with four trails), ParasitesLayer, OnduleGFXLayer (its 4,096-point grid is rewritten every frame) and
// InfiniteZoom (both renderers). Beside them, the fill-rate bound: the same device filling the screen N
// times with blended textured quads, which is what the layers' pixels alone cost. Counter "fps": frames
// per second of wall time, each frame cleared, drawn and finished (glFinish).
#include "support/ShowLayerBench.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
const std::string kAnimList = "anim_1.jpg,anim_2.jpg,anim_3.jpg,anim_4.jpg";
const std::string kZoomList =
    "zoom_1.jpg,zoom_2.jpg,zoom_3.jpg,zoom_4.jpg,zoom_1.jpg,zoom_2.jpg,zoom_3.jpg,zoom_4.jpg";

// Full screen, stable, stepping every 50 ms: one screen of pixels.
void BM_AnimGFXLayerStable(benchmark::State& state)
{
    RunShowLayer(state, "AnimGFXLayer",
                 {{"Texture", kAnimList}, {"StableTime", "100"}, {"SpeedAnim", "0.05"}}, 1.0f, 50.0f);
}
BENCHMARK(BM_AnimGFXLayerStable)->Unit(benchmark::kMillisecond)->UseRealTime();

// Renderer 1 falling within the first four seconds with a step every 4 ms: the image and four trails,
// five screens of pixels.
void BM_AnimGFXLayerTrails(benchmark::State& state)
{
    RunShowLayer(state, "AnimGFXLayer",
                 {{"Texture", kAnimList},
                  {"Effect", "1"},
                  {"StableTime", "0.5"},
                  {"FallingTime", "100"},
                  {"SpeedAnim", "0.004"}},
                 0.6f, 3.9f);
}
BENCHMARK(BM_AnimGFXLayerTrails)->Unit(benchmark::kMillisecond)->UseRealTime();

// The show's jitter on a full-screen title: one screen.
void BM_ParasitesLayer(benchmark::State& state)
{
    RunShowLayer(state, "ParasitesLayer",
                 {{"Texture", "title.jpg"},
                  {"AlphaTexture", "title.jpg"},
                  {"StableTime", "100"},
                  {"XScale", "0.5"},
                  {"YScale", "0.5"},
                  {"EffectIntensity", "0.004"}},
                 1.0f, 50.0f);
}
BENCHMARK(BM_ParasitesLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The wave grid filling the screen (6.4 x 4.8 units at the camera's 4.74 units of height): about one
// screen, and 4,096 points written per frame.
void BM_OnduleGFXLayer(benchmark::State& state)
{
    RunShowLayer(state, "OnduleGFXLayer",
                 {{"Texture", "back.jpg"}, {"StableTime", "100"}, {"XScale", "6.4"}, {"YScale", "4.8"}}, 1.0f,
                 50.0f);
}
BENCHMARK(BM_OnduleGFXLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Renderer 0: four nested levels, the outer two larger than the screen (about 2.3 screens); renderer 1:
// three levels (about 1.8 screens). The zoom runs through its wraps.
void BM_InfiniteZoom(benchmark::State& state)
{
    RunShowLayer(state, "InfiniteZoom",
                 {{"Texture", kZoomList},
                  {"Effect", std::to_string(state.range(0))},
                  {"AlphaType", "1"},
                  {"StableTime", "100"},
                  {"Rotate", "0.2"}},
                 1.0f, 50.0f);
}
BENCHMARK(BM_InfiniteZoom)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillBound(benchmark::State& state)
{
    RunFillBound(state);
}
BENCHMARK(BM_FillBound)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
