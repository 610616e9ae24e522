#pragma once
// A frame rate as an exact fraction of whole numbers: 25/1, 30000/1001 for the 29.97 of NTSC video. The
// show clock, the video file's time base and the sound's samples per frame all take it, so that a
// recording at a fractional rate keeps its picture and its sound together to the sample.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct CFrameRate
{
    // Signed, so that a rate below zero typed into the settings dialog still reaches the writer's refusal.
    int64_t numerator = 25;
    int64_t denominator = 1;

    constexpr CFrameRate() = default;
    constexpr CFrameRate(int64_t whole) : numerator(whole) {}
    constexpr CFrameRate(int64_t num, int64_t den) : numerator(num), denominator(den) {}

    double Value() const { return denominator ? static_cast<double>(numerator) / denominator : 0.0; }
    bool IsWhole() const { return denominator == 1; }
    // "25", "30000/1001".
    std::string Text() const;
    friend bool operator==(const CFrameRate&, const CFrameRate&) = default;
};

// Fractions are kept within these, so that both fit the 32-bit fields of video containers.
inline constexpr int64_t kMaxFrameRateDenominator = 1000000;
inline constexpr int64_t kMaxFrameRateNumerator = 1000000000;

// Reads a rate written as a whole number ("25"), a decimal ("12.5" is 25/2) or a fraction ("30000/1001"),
// reduced to its lowest terms. The decimals of the NTSC family stand for their exact fraction: 23.976 and
// 23.98 are 24000/1001, 29.97 is 30000/1001, 47.952 is 48000/1001, 59.94 is 60000/1001 and 119.88 is
// 120000/1001. The whole text must be the rate; leading '+' or '-' is taken. nullopt when it is not a
// number, has a zero denominator, or needs terms beyond the limits above.
std::optional<CFrameRate> ParseFrameRateText(std::string_view text);

// The fraction nearest to a floating-point rate: its NTSC fraction when it is one, else thousandths.
CFrameRate FrameRateOfValue(double value);

// round(count · numerator / (denominator · rate)): the units of `perSecond` that come before frame
// `frame` at `rate` (samples before a frame), exact in integers, halves rounded up. 0 for a rate that is
// not above zero.
uint64_t UnitsBeforeFrame(uint64_t frame, uint64_t perSecond, const CFrameRate& rate);
