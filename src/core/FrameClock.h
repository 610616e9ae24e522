#pragma once
// The show's one time source. Real time from the steady clock, or, in fixed-step (video-out) mode,
// frame number / steps per second so that a recording plays at the show's speed.
#include "core/FrameRate.h"

#include <cstdint>

namespace FrameClock
{
// Initialises the clock once per process (later calls do nothing): seeds the shared random generator
// from the calendar time and takes the origin. The program confines its main thread to one processor
// before this (Platform::ConfineMainThreadToProcessor0), so that every reading comes from one processor.
void Init();
// Reseeds the shared random generator: the same seed gives the same draws, so a recording made with
// it is the same to the pixel.
void SeedRandom(uint32_t seed);

// Seconds since initialisation, or frame number / steps per second in fixed-step mode.
float Now();

// The step is an exact fraction of a second: 30000/1001 steps per second advance by 1001/30000 s.
void SetFixedStep(bool enabled, const CFrameRate& stepsPerSecond);
// A rate given as a number is taken as its fraction (FrameRateOfValue: 29.97 is 30000/1001).
void SetFixedStep(bool enabled, float stepsPerSecond);
// What Now() reads in fixed-step mode at frame `frame` with the current steps per second (whatever the
// mode is now): frame · denominator / numerator, the one formula, so that a computed frame time equals
// the played one to the last bit.
float TimeOfFrame(uint32_t frame);
bool IsFixedStep();
float GetStepsPerSecond();
CFrameRate GetStepRate();
void SetFrameNumber(uint32_t frame);
uint32_t GetFrameNumber();

// Real-time mode only: moves the clock so that Now() reads `seconds` at this instant and runs on from
// there (a seek in a window). The fixed-step clock follows its frame number instead.
void SetNow(float seconds);
// Real-time mode only: a paused clock keeps reading the time it had when it was paused; resuming runs
// it on from that time, so the pause leaves no jump.
void SetPaused(bool paused);
bool IsPaused();
} // namespace FrameClock

// The shared random generator (the C library's, values 0..32767), seeded once by FrameClock::Init
// (or again by FrameClock::SeedRandom).
int SharedRandom();
