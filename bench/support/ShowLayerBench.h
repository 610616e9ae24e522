// Frame times of one layer with the show's own files (the loose files under show/, or ZEPHO_SHOW_DIR) on
// the headless device, and the fill-rate bound to set beside them.
#pragma once

#include "support/BenchFiles.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

class CLayer;

// Runs one layer frame after frame, each frame cleared, drawn and finished (glFinish), with the clock
// stepping 1 ms a frame so that the layer sees a moving LocalTime. The clock goes round a window of local
// times [first, last) so that the layer stays in the phase being measured. prepare runs on the started
// layer before the first frame. Counter "fps".
void RunShowLayer(benchmark::State& state, const std::string& type, const BenchParameters& parameters,
                  float first, float last, const std::function<void(CLayer&)>& prepare = {});

// The fill-rate bound: state.range(0) full-screen quads (0: the clear and finish of an empty frame) with a
// 256x256 texture, alpha blended, nothing else. Counter "fps".
void RunFillBound(benchmark::State& state);
