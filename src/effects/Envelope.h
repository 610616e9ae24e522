#pragma once
// The life envelope of layers and modifiers: rising, stable and falling phases.

// Shared by layers and modifiers: the envelope's phase ends and factors, and Fade for a local time.
struct EnvelopePhases
{
    float riseEnd, stableEnd, fallEnd, invRising, invFalling;

    static EnvelopePhases From(float risingTime, float stableTime, float fallingTime);
    enum Phase
    {
        Rising,
        Stable,
        Falling
    };
    // Fade for local time a; a falling phase of zero length gives 0.
    Phase Evaluate(float a, float& fade) const;

    // Sets Fade for local time a and calls the operation of that phase on the object.
    template <class T>
    void Dispatch(T& object, float a, float& fade, void (T::*rising)(), void (T::*stable)(),
                  void (T::*falling)()) const
    {
        switch (Evaluate(a, fade))
        {
        case Rising:
            (object.*rising)();
            break;
        case Stable:
            (object.*stable)();
            break;
        case Falling:
            (object.*falling)();
            break;
        }
    }
};
