// Assets of the text, ray and line layers: the 512 x 512 cell font and its blurred copy (each also serves as
// its own alpha map), a ray streak, a soft bar with its alpha map, and the typewriter's typing click.
#include "ShowgenCommon.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace showgen;

namespace
{
constexpr int kFontSide = 512;
constexpr int kCell = 32;
constexpr int kCellsPerRow = 16;
constexpr int kFirst = 33; // "!"
constexpr int kLast = 126; // "~"

// Coverage (0..255) of the whole font sheet: each glyph centred in its cell on a common baseline, small
// enough to leave room around it for the blur.
std::vector<uint8_t> FontCoverage(const char* ttf)
{
    std::vector<uint8_t> coverage(static_cast<size_t>(kFontSide) * kFontSide, 0);
    GlyphRenderer glyphs(ttf, 21);
    const int baseline = 22;
    for (int c = kFirst; c <= kLast; ++c)
    {
        const int index = c - kFirst;
        const int cellX = (index % kCellsPerRow) * kCell, cellY = (index / kCellsPerRow) * kCell;
        FT_GlyphSlot slot = glyphs.Render(static_cast<char>(c));
        const int width = static_cast<int>(slot->bitmap.width);
        const int left = cellX + (kCell - width) / 2;
        for (unsigned row = 0; row < slot->bitmap.rows; ++row)
            for (unsigned col = 0; col < slot->bitmap.width; ++col)
            {
                const int x = left + static_cast<int>(col);
                const int y = cellY + baseline - slot->bitmap_top + static_cast<int>(row);
                // Nothing leaves its cell: a glyph never shows in its neighbour's quad.
                if (x < cellX || x >= cellX + kCell || y < cellY || y >= cellY + kCell) continue;
                coverage[static_cast<size_t>(y) * kFontSide + x] =
                    slot->bitmap.buffer[row * static_cast<unsigned>(slot->bitmap.pitch) + col];
            }
    }
    return coverage;
}

// A Gaussian blur of each cell on its own (no glow crosses into a neighbouring cell), brightened so that the
// halo is seen, not only the blurred stroke.
std::vector<uint8_t> BlurCells(const std::vector<uint8_t>& coverage)
{
    constexpr int radius = 5;
    constexpr double sigma = 2.6;
    std::array<double, 2 * radius + 1> kernel{};
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[static_cast<size_t>(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
    for (double& k : kernel)
        k /= sum;
    std::vector<double> pass(coverage.size(), 0.0), out(coverage.size(), 0.0);
    auto at = [](int x, int y) { return static_cast<size_t>(y) * kFontSide + x; };
    for (int y = 0; y < kFontSide; ++y)
        for (int x = 0; x < kFontSide; ++x)
        {
            const int cellX = x / kCell * kCell;
            double v = 0;
            for (int i = -radius; i <= radius; ++i)
            {
                const int sx = x + i;
                if (sx >= cellX && sx < cellX + kCell)
                    v += kernel[static_cast<size_t>(i + radius)] * coverage[at(sx, y)];
            }
            pass[at(x, y)] = v;
        }
    for (int y = 0; y < kFontSide; ++y)
        for (int x = 0; x < kFontSide; ++x)
        {
            const int cellY = y / kCell * kCell;
            double v = 0;
            for (int i = -radius; i <= radius; ++i)
            {
                const int sy = y + i;
                if (sy >= cellY && sy < cellY + kCell)
                    v += kernel[static_cast<size_t>(i + radius)] * pass[at(x, sy)];
            }
            out[at(x, y)] = v;
        }
    std::vector<uint8_t> blurred(coverage.size());
    for (size_t i = 0; i < out.size(); ++i)
        blurred[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(out[i] * 2.4)), 0, 255));
    return blurred;
}

// White letters; the grey level is also the alpha map.
bool MakeFontSheet(const std::string& path, const std::vector<uint8_t>& coverage)
{
    Image image(kFontSide, kFontSide);
    for (int y = 0; y < kFontSide; ++y)
        for (int x = 0; x < kFontSide; ++x)
        {
            const int v = coverage[static_cast<size_t>(y) * kFontSide + x];
            image.Set(x, y, v, v, v);
        }
    return WritePng(path, image);
}

// A pale blue halo; its blue channel (the alpha map's byte) carries the full coverage.
bool MakeGlowSheet(const std::string& path, const std::vector<uint8_t>& blurred)
{
    Image image(kFontSide, kFontSide);
    for (int y = 0; y < kFontSide; ++y)
        for (int x = 0; x < kFontSide; ++x)
        {
            const int v = blurred[static_cast<size_t>(y) * kFontSide + x];
            image.Set(x, y, v * 6 / 10, v * 85 / 100, v);
        }
    return WritePng(path, image);
}

// A horizontal light streak on black: bright along the middle, fading to both ends and edges.
bool MakeRay(const std::string& path)
{
    Image image(256, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const double u = (x - 127.5) / 128.0, v = (y - 31.5) / 32.0;
            const double along = std::pow(std::max(0.0, 1.0 - u * u), 1.5);
            const double across = std::exp(-v * v * 18.0);
            const double light = along * across;
            image.Set(x, y, static_cast<int>(255 * light), static_cast<int>(235 * light),
                      static_cast<int>(190 * light));
        }
    return WriteJpeg(path, image, 92);
}

// A vertical bar in a cyan to violet gradient, and its soft-edged alpha map.
bool MakeBar(const std::string& path, const std::string& alphaPath)
{
    Image image(64, 256), alpha(64, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const double t = y / 255.0;
            image.Set(x, y, static_cast<int>(60 + 150 * t), static_cast<int>(220 - 150 * t), 255);
            const double u = (x - 31.5) / 32.0;
            const double edge = std::min(1.0, (1.0 - std::abs(2.0 * t - 1.0)) * 6.0);
            const int a = static_cast<int>(255 * std::max(0.0, 1.0 - u * u * u * u) * edge);
            alpha.Set(x, y, a, a, a);
        }
    return WriteJpeg(path, image, 92) && WritePng(alphaPath, alpha);
}

// One typewriter key stroke of `seconds` (the loop length: one click per typed character): a sharp
// noise tick and a short low knock, then silence. 16-bit mono at 44.1 kHz.
bool MakeTypingClick(const std::string& path, double seconds)
{
    const uint32_t rate = 44100;
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> pcm(frames, 0);
    uint32_t noise = 2024;
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        const double tick = white * std::exp(-t * 900.0);
        const double knock = std::sin(2 * kPi * 190.0 * t) * std::exp(-t * 120.0) * 0.6;
        pcm[i] = static_cast<int16_t>(std::clamp((tick + knock) * 24000.0, -32767.0, 32767.0));
    }
    return WriteBytes(path, MonoWav16(pcm, rate));
}
} // namespace

// textfont.png, textglow.png, ray.jpg, bar.jpg, baralpha.png and typing.wav in the show folder.
bool MakeTextAssets(const std::string& dir)
{
    const auto coverage = FontCoverage("/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf");
    return MakeFontSheet(dir + "/textfont.png", coverage) &&
           MakeGlowSheet(dir + "/textglow.png", BlurCells(coverage)) && MakeRay(dir + "/ray.jpg") &&
           MakeBar(dir + "/bar.jpg", dir + "/baralpha.png") && MakeTypingClick(dir + "/typing.wav", 0.2);
}
