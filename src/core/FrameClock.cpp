/*
 * Keeps the clock's whole state in one function-local static that every FrameClock function reads
 * and writes, with no locking. Now() checks fixed-step mode first, so in that mode it reads only
 * the frame number and step rate and ignores the pause and the origin; otherwise it initialises on
 * demand and measures from the steady-clock origin. SetNow moves that origin, and SetPaused
 * freezes the reading into pausedAt, then hands it back to SetNow on resume.
 */
#include "core/FrameClock.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace
{
// started guards Init; origin is the steady-clock instant that reads zero; pausedAt is what Now()
// returns while paused.
struct ClockState
{
    bool started = false;
    std::chrono::steady_clock::time_point origin;
    bool fixedStep = false;
    CFrameRate stepsPerSecond{25, 1};
    uint32_t frameNumber = 0;
    bool paused = false;
    float pausedAt = 0.0f;
};

ClockState& State()
{
    static ClockState state;
    return state;
}
} // namespace

void FrameClock::Init()
{
    ClockState& s = State();
    // A second Init would reseed the random generator and reset the origin, throwing the clock
    // back to zero; the flag keeps the first one.
    if (s.started) return;
    s.started = true;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    s.origin = std::chrono::steady_clock::now();
}

void FrameClock::SeedRandom(uint32_t seed)
{
    std::srand(static_cast<unsigned>(seed));
}

float FrameClock::Now()
{
    ClockState& s = State();
    // Tested before the lazy Init and the pause, so a recording's time depends only on the frame
    // number: frame 50 at 25/1 reads about 2 s.
    if (s.fixedStep) return TimeOfFrame(s.frameNumber);
    if (!s.started) Init();
    if (s.paused) return s.pausedAt;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - s.origin;
    return static_cast<float>(elapsed.count());
}

float FrameClock::TimeOfFrame(uint32_t frame)
{
    const CFrameRate& rate = State().stepsPerSecond;
    // Whole rates keep the float step the show has always been timed with, to the last bit; a fraction
    // has no exact float step, so its frames are placed from the exact fraction.
    if (rate.denominator == 1) return (1.0f / static_cast<float>(rate.numerator)) * static_cast<float>(frame);
    // Frame 3 at 30000/1001 is 3 · 1001 / 30000 = 0.1001 s, computed in double and rounded to
    // float once.
    return static_cast<float>(static_cast<double>(frame) * static_cast<double>(rate.denominator) /
                              static_cast<double>(rate.numerator));
}

void FrameClock::SetFixedStep(bool enabled, const CFrameRate& stepsPerSecond)
{
    State().fixedStep = enabled;
    // A rate that is no rate keeps the clock usable: one step per second.
    State().stepsPerSecond =
        stepsPerSecond.numerator > 0 && stepsPerSecond.denominator > 0 ? stepsPerSecond : CFrameRate{1, 1};
}

void FrameClock::SetFixedStep(bool enabled, float stepsPerSecond)
{
    // NaN or infinity gives 0/1 here, which the other overload replaces with 1/1.
    SetFixedStep(enabled, FrameRateOfValue(static_cast<double>(stepsPerSecond)));
}

bool FrameClock::IsFixedStep()
{
    return State().fixedStep;
}

float FrameClock::GetStepsPerSecond()
{
    return static_cast<float>(State().stepsPerSecond.Value());
}

CFrameRate FrameClock::GetStepRate()
{
    return State().stepsPerSecond;
}

void FrameClock::SetFrameNumber(uint32_t frame)
{
    State().frameNumber = frame;
}

uint32_t FrameClock::GetFrameNumber()
{
    return State().frameNumber;
}

void FrameClock::SetNow(float seconds)
{
    ClockState& s = State();
    if (!s.started) Init();
    // Putting the origin `seconds` before now makes the next reading of now − origin equal
    // `seconds`.
    s.origin =
        std::chrono::steady_clock::now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(static_cast<double>(seconds)));
    // While paused, Now() returns pausedAt instead of measuring from the origin, so the seek must
    // change it too.
    if (s.paused) s.pausedAt = seconds;
}

void FrameClock::SetPaused(bool paused)
{
    ClockState& s = State();
    if (paused == s.paused) return;
    if (paused)
    {
        // Read before the flag is set; afterwards Now() would return the stale pausedAt.
        s.pausedAt = Now();
        s.paused = true;
    }
    else
    {
        // The flag is cleared first, so SetNow only moves the origin so that the clock resumes at
        // pausedAt, and leaves pausedAt alone.
        s.paused = false;
        SetNow(s.pausedAt);
    }
}

bool FrameClock::IsPaused()
{
    return State().paused;
}

int SharedRandom()
{
    // Masking to 15 bits gives 0..32767 whatever RAND_MAX the C library has.
    return std::rand() & 0x7FFF;
}
