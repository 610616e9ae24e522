#include "sound/FrameSamples.h"

CFrameSampleCounter::CFrameSampleCounter(uint32_t sampleRate, uint32_t fpsNumerator, uint32_t fpsDenominator)
    : m_sampleRate(sampleRate), m_fpsNumerator(fpsNumerator ? fpsNumerator : 1),
      m_fpsDenominator(fpsDenominator ? fpsDenominator : 1)
{
}

uint64_t CFrameSampleCounter::SamplesBefore(uint64_t frame) const
{
    // frame · rate · den / num without overflow for any realistic run (128-bit intermediate).
    const unsigned __int128 product =
        static_cast<unsigned __int128>(frame) * m_sampleRate * m_fpsDenominator / m_fpsNumerator;
    return static_cast<uint64_t>(product);
}

uint32_t CFrameSampleCounter::Next()
{
    const uint64_t end = SamplesBefore(m_frame + 1);
    const uint32_t count = static_cast<uint32_t>(end - m_total);
    m_total = end;
    ++m_frame;
    return count;
}
