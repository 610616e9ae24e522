// Assets of the text, ray and line layers: the 512 x 512 cell font and its blurred copy (each also serves as
// its own alpha map; drawn by tools/common, as zepho-font draws them), a ray streak, a soft bar with its
// alpha map, and the typewriter's typing click.
#include "ShowgenCommon.h"

#include "FontRaster.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace showgen;

namespace
{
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

// textfont.png, textglow.png, ray.jpg, bar.jpg, baralpha.png and typing.wav in the show folder. The cell font
// is Liberation Sans Bold at 21 pixels on baseline 22 of its cells, white (its own alpha map), with the pale
// blue glow whose blue channel carries the full coverage (the glow's own alpha map).
bool MakeTextAssets(const std::string& dir, const char* boldFont)
{
    std::string why;
    const auto face = fontraster::FontFace::Open(boldFont, 0, 21, {}, &why);
    if (!face)
    {
        std::fprintf(stderr, "showgen: cannot load font %s: %s\n", boldFont, why.c_str());
        return false;
    }
    fontraster::CellStyle style;
    style.baseline = 22;
    const fontraster::CellSheets sheets = fontraster::DrawCellFont(*face, style);
    return fontraster::WritePng(dir + "/textfont.png", sheets.letters) &&
           fontraster::WritePng(dir + "/textglow.png", sheets.glow) && MakeRay(dir + "/ray.jpg") &&
           MakeBar(dir + "/bar.jpg", dir + "/baralpha.png") && MakeTypingClick(dir + "/typing.wav", 0.2);
}
