#include "effects/Envelope.h"

#include <cmath>

EnvelopePhases EnvelopePhases::From(float risingTime, float stableTime, float fallingTime)
{
    EnvelopePhases p;
    p.riseEnd = risingTime;
    p.stableEnd = risingTime + stableTime;
    p.fallEnd = risingTime + stableTime + fallingTime;
    // A zero time gives an infinite factor; its phase is then never entered (rising) or handled below.
    p.invRising = 1.0f / risingTime;
    p.invFalling = 1.0f / fallingTime;
    return p;
}

EnvelopePhases::Phase EnvelopePhases::Evaluate(float a, float& fade) const
{
    if (a < riseEnd)
    {
        fade = a * invRising;
        return Rising;
    }
    if (a < stableEnd)
    {
        fade = 1.0f;
        return Stable;
    }
    // With no falling time the factor is infinite and the formula gives no number: the envelope has
    // ended when this phase is reached.
    fade = std::isfinite(invFalling) ? fallEnd * invFalling - a * invFalling : 0.0f;
    return Falling;
}
