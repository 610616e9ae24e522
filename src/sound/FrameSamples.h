#pragma once
// Splits a sample rate into video frames: frame n gets the samples from round(n · rate / fps) up to
// round((n + 1) · rate / fps), so the fractional remainder is carried and after any number of frames N
// the total is exactly round(N · rate / fps) (44100 Hz at 24 fps: 1838 or 1837 per frame, 44100 per
// second; at 30000/1001: 1471 or 1472 per frame). The player's recordings count their sound this way.
#include <cstdint>

class CFrameSampleCounter
{
public:
    // Frame rate as a fraction (30000 / 1001 for NTSC rates); a zero rate or denominator counts as 1.
    CFrameSampleCounter(uint32_t sampleRate, uint32_t fpsNumerator, uint32_t fpsDenominator = 1);

    // Samples that belong to the next frame; advances by one frame.
    uint32_t Next();
    uint64_t Frame() const { return m_frame; }
    uint64_t TotalSamples() const { return m_total; }

private:
    uint64_t SamplesBefore(uint64_t frame) const;

    uint64_t m_sampleRate;
    uint64_t m_fpsNumerator;
    uint64_t m_fpsDenominator;
    uint64_t m_frame = 0;
    uint64_t m_total = 0;
};
