// Frame times of the layers that fly through scenes, at 1024x768 on the headless OpenGL device, with the
// show's own files (the loose files under show/, or ZEPHO_SHOW_DIR): StarField (points, trails, and the
// asteroid meshes moved per object), FocalGFX, FocalMDL and TrouDuVers. Beside them the fill-rate bound:
// the same device filling the screen N times with blended textured quads. Counter "fps": frames per second
// of wall time, each frame cleared, drawn and finished (glFinish); the CPU column is the main thread's
// time (the engine and the driver's front end; llvmpipe rasterises on its own threads).
#include "support/ShowLayerBench.h"

#include "effects/Layer.h"
#include "layers/StarField.h"

#include <benchmark/benchmark.h>

namespace
{
// Renderer 0: 2,000 grey points; renderer 1: 300 spark quads with four trails each (1,500 small additive
// quads). Speed is low so that the swarm keeps recycling without running away.
void BM_StarField(benchmark::State& state)
{
    const bool quads = state.range(0) == 1;
    RunShowLayer(state, "StarField",
                 {{"Effect", quads ? "1" : "0"},
                  {"Count", quads ? "300" : "2000"},
                  {"Length", "6"},
                  {"PlaneScale", "10,8,1"},
                  {"Speed", "0.002"},
                  {"Texture", "spark.jpg"},
                  {"XScale", "0.4"},
                  {"YScale", "0.4"},
                  {"Rotate", "0.2"},
                  {"StableTime", "1000"}},
                 1.0f, 500.0f);
}
BENCHMARK(BM_StarField)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The focus pull over the whole screen in the middle of its rise: both pictures drawn, two screens.
void BM_FocalGFX(benchmark::State& state)
{
    RunShowLayer(state, "FocalGFX",
                 {{"BlurryMap", "focus_blur.jpg"},
                  {"OrigMap", "focus_sharp.jpg"},
                  {"RisingTime", "1000"},
                  {"StableTime", "1"},
                  {"FallingTime", "1"}},
                 500.0f, 600.0f);
}
BENCHMARK(BM_FocalGFX)->Unit(benchmark::kMillisecond)->UseRealTime();

// Renderer 2 with 100 rocks of about 500 vertices each, all kept in flight (recycled at z 50). Arg 0: one
// world matrix per object over the untouched vertex buffer; arg 1: every vertex of every object moved on
// the processor and uploaded before its draw.
void BM_StarFieldRocks(benchmark::State& state)
{
    RunShowLayer(state, "StarField",
                 {{"Effect", "2"},
                  {"Count", "100"},
                  {"Length", "40"},
                  {"PlaneScale", "8,6,1"},
                  {"Speed", "0.01"},
                  {"SpeedDelta", "0"},
                  {"MDLFile", "asteroids.zephomdl4"},
                  {"File", "whoosh.wav"},
                  {"Object", "Rock01.UserModif"},
                  {"Object2", "Rock02.UserModif"},
                  {"Object3", "Rock03.UserModif"},
                  {"StableTime", "1000"}},
                 1.0f, 500.0f,
                 [&](CLayer& layer)
                 { static_cast<CStarField&>(layer).SetTransformOnCpu(state.range(0) == 1); });
}
BENCHMARK(BM_StarFieldRocks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The glowing ring drawn twice (64 x 64 target and screen) and the overlay over the whole screen.
void BM_FocalMDL(benchmark::State& state)
{
    RunShowLayer(state, "FocalMDL",
                 {{"MDLFile", "glowscene.zephomdl4"}, {"AlphaMap", "glowalpha.png"}, {"StableTime", "1000"}},
                 1.0f, 500.0f);
}
BENCHMARK(BM_FocalMDL)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tunnel stable: the tube (1,025 vertices) bent, uploaded twice and drawn into the 512 x 512 target
// and the screen, then the target added full screen twice (fan and grid).
void BM_TrouDuVers(benchmark::State& state)
{
    RunShowLayer(state, "TrouDuVers",
                 {{"MDLFile", "tunnel.zephomdl4"}, {"Texture", "tunnellayer.jpg"}, {"StableTime", "1000"}},
                 1.0f, 500.0f);
}
BENCHMARK(BM_TrouDuVers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillBound(benchmark::State& state)
{
    RunFillBound(state);
}
BENCHMARK(BM_FillBound)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
