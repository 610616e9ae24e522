/*
 * Counts each video frame's samples as the difference between cumulative totals from
 * UnitsBeforeFrame, so per-frame rounding never builds up across frames.
 */
#include "sound/FrameSamples.h"

#include "core/FrameRate.h"

// A zero numerator or denominator becomes 1, so the frame rate handed to UnitsBeforeFrame is never
// zero.
CFrameSampleCounter::CFrameSampleCounter(uint32_t sampleRate, uint32_t fpsNumerator, uint32_t fpsDenominator)
    : m_sampleRate(sampleRate), m_fpsNumerator(fpsNumerator ? fpsNumerator : 1),
      m_fpsDenominator(fpsDenominator ? fpsDenominator : 1)
{
}

uint64_t CFrameSampleCounter::SamplesBefore(uint64_t frame) const
{
    return UnitsBeforeFrame(
        frame, m_sampleRate,
        CFrameRate{static_cast<int64_t>(m_fpsNumerator), static_cast<int64_t>(m_fpsDenominator)});
}

uint32_t CFrameSampleCounter::Next()
{
    const uint64_t end = SamplesBefore(m_frame + 1);
    const uint32_t count = static_cast<uint32_t>(end - m_total);
    m_total = end;
    ++m_frame;
    return count;
}
