/*
 * Turns rate text and floating-point rates into exact fractions and counts samples from them.
 * Parsing reads a whole part, then either a '/' denominator or up to six decimals; a decimal is
 * first matched against the NTSC family by NtscRateOf, otherwise it becomes digits over a power of
 * ten, reduced by Reduced. FrameRateOfValue makes the same choice for a double, and
 * UnitsBeforeFrame widens to 128 bits before multiplying, so its product does not overflow as 64
 * bits could.
 */
#include "core/FrameRate.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace
{
// The whole rates of video whose NTSC variant runs 1000/1001 as fast.
constexpr std::array<int64_t, 5> kNtscBases = {24, 30, 48, 60, 120};

CFrameRate Reduced(int64_t num, int64_t den)
{
    // The gcd takes the numerator's magnitude, so the sign stays on the numerator: -50/2 becomes
    // -25/1, and 0/1000 becomes 0/1.
    const int64_t g = std::gcd(num < 0 ? -num : num, den);
    return g > 1 ? CFrameRate{num / g, den / g} : CFrameRate{num, den};
}

// The NTSC rate that `digits` / 10^decimals writes rounded to those decimals (two at least: "30.0" is 30).
std::optional<CFrameRate> NtscRateOf(int64_t digits, int decimals)
{
    if (decimals < 2 || digits <= 0) return std::nullopt;
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    for (int64_t base : kNtscBases)
    {
        // base·1000/1001 at `decimals` places, rounded half up, in integers.
        const int64_t num = base * 1000 * scale;
        // (2·num + 1001) / 2002 rounds num / 1001 half up: for base 30 and two decimals, num is
        // 3,000,000 and the result is 2997, so "29.97" matches 30000/1001.
        const int64_t rounded = (2 * num + 1001) / (2 * 1001);
        if (rounded == digits) return CFrameRate{base * 1000, 1001};
    }
    return std::nullopt;
}

bool ReadDigits(std::string_view text, size_t& at, int64_t& value, int& count, int64_t limit)
{
    value = 0;
    count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
    {
        value = value * 10 + (text[at] - '0');
        // Checked after each digit, so the value ends at most one digit past the limit and cannot
        // overflow int64; false rejects the text.
        if (value > limit) return false;
        ++at;
        ++count;
    }
    return true;
}
} // namespace

std::string CFrameRate::Text() const
{
    char text[48];
    if (denominator == 1)
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(numerator));
    else
        std::snprintf(text, sizeof text, "%lld/%lld", static_cast<long long>(numerator),
                      static_cast<long long>(denominator));
    return text;
}

std::optional<CFrameRate> ParseFrameRateText(std::string_view text)
{
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t whole = 0;
    int wholeDigits = 0;
    if (!ReadDigits(text, at, whole, wholeDigits, kMaxFrameRateNumerator)) return std::nullopt;
    const int sign = negative ? -1 : 1;
    if (at < text.size() && text[at] == '/')
    {
        ++at;
        int64_t den = 0;
        int denDigits = 0;
        // A fraction needs digits on both sides, a nonzero denominator and nothing after it: "/2",
        // "1/" and "1/0" give nullopt.
        if (wholeDigits == 0 || !ReadDigits(text, at, den, denDigits, kMaxFrameRateDenominator) ||
            denDigits == 0 || den == 0 || at != text.size())
            return std::nullopt;
        // 30000/1001 stays as it is; 50/2 becomes 25/1.
        return Reduced(sign * whole, den);
    }
    int64_t fraction = 0;
    int decimals = 0;
    if (at < text.size() && text[at] == '.')
    {
        ++at;
        // Six decimals at most: a millionth of a frame per second is far below anything a video notices.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        {
            // Digits past the sixth are consumed but dropped, so the rate is truncated rather than
            // rounded.
            if (decimals < 6)
            {
                fraction = fraction * 10 + (text[at] - '0');
                ++decimals;
            }
            ++at;
        }
    }
    // Rejects leftover text and text with no digits at all; "5." and ".5" are accepted.
    if (at != text.size() || (wholeDigits == 0 && decimals == 0)) return std::nullopt;
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // Keeps whole·scale within the numerator limit: with six decimals the whole part may be at
    // most 1000.
    if (whole > kMaxFrameRateNumerator / scale) return std::nullopt;
    const int64_t digits = whole * scale + fraction;
    // The match uses the digits as written, so "29.970" (three decimals, 29970) also maps to
    // 30000/1001.
    if (const std::optional<CFrameRate> ntsc = NtscRateOf(digits, decimals))
        return CFrameRate{sign * ntsc->numerator, ntsc->denominator};
    // "12.5" is 125 over 10, reduced to 25/2.
    return Reduced(sign * digits, scale);
}

CFrameRate FrameRateOfValue(double value)
{
    if (!std::isfinite(value)) return CFrameRate{0, 1};
    const double whole = std::nearbyint(value);
    // Within 1e-9 of a whole number the rate is that number: 25.0 gives 25/1.
    if (std::fabs(value - whole) < 1e-9 && std::fabs(whole) <= static_cast<double>(kMaxFrameRateNumerator))
        return CFrameRate{static_cast<int64_t>(whole), 1};
    for (int64_t base : kNtscBases)
        if (std::fabs(value - static_cast<double>(base) * 1000.0 / 1001.0) < 5e-4 * base / 30.0)
            return CFrameRate{base * 1000, 1001};
    // Anything else is rounded to thousandths: 12.5 gives 12500/1000, reduced to 25/2.
    const double thousandths = std::nearbyint(value * 1000.0);
    if (std::fabs(thousandths) > static_cast<double>(kMaxFrameRateNumerator)) return CFrameRate{0, 1};
    return Reduced(static_cast<int64_t>(thousandths), 1000);
}

uint64_t UnitsBeforeFrame(uint64_t frame, uint64_t perSecond, const CFrameRate& rate)
{
    if (rate.numerator <= 0 || rate.denominator <= 0) return 0;
    const auto num = static_cast<unsigned __int128>(rate.numerator);
    const unsigned __int128 scaled =
        static_cast<unsigned __int128>(frame) * perSecond * static_cast<uint64_t>(rate.denominator);
    // (2·scaled + num) / (2·num) rounds half up: at 30000/1001 and 48000 per second, frame 1 is
    // 48000·1001/30000 = 1601.6, so 1602 samples come before it.
    return static_cast<uint64_t>((2 * scaled + num) / (2 * num));
}
