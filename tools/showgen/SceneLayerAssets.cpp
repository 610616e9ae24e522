// Assets of the layers that draw scenes: the asteroid set with its rock texture and the looping rush of air
// each rock carries (StarField), the glowing ring scene with its texture, tint and glow map (FocalMDL), the
// tunnel tube with its wall and energy textures (TrouDuVers), and a sharp picture with its blurred copy
// (FocalGFX). The models come from the scene's own writer.
#include "ShowgenCommon.h"

#include "scene/LayerScenes.h"
#include "scene/ModelWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace showgen;

namespace
{
// The generator's picture (the scene headers bring the player's own Image too).
using Image = showgen::Image;

// A small value-noise function on a repeating lattice, for textures that tile.
double Noise(double x, double y, int period, uint32_t seed)
{
    auto hash = [&](int ix, int iy)
    {
        ix = ((ix % period) + period) % period;
        iy = ((iy % period) + period) % period;
        uint32_t h = static_cast<uint32_t>(ix) * 374761393u + static_cast<uint32_t>(iy) * 668265263u +
                     seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<double>((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
    };
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const double fx = x - ix, fy = y - iy;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = hash(ix, iy), b = hash(ix + 1, iy), c = hash(ix, iy + 1), d = hash(ix + 1, iy + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

double Fractal(double x, double y, int period, uint32_t seed)
{
    double sum = 0, amplitude = 0.5;
    for (int octave = 0; octave < 4; ++octave)
    {
        sum += amplitude * Noise(x, y, period, seed + static_cast<uint32_t>(octave));
        x *= 2, y *= 2, period *= 2, amplitude *= 0.5;
    }
    return sum;
}

// Grey-brown pitted stone.
bool MakeRock(const std::string& path)
{
    Image image(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const double n = Fractal(x / 16.0, y / 16.0, 8, 11);
            const double pits = Noise(x / 5.0, y / 5.0, 25, 3) > 0.78 ? 0.55 : 1.0;
            const double v = (0.45 + 0.6 * n) * pits;
            image.Set(x, y, static_cast<int>(200 * v), static_cast<int>(180 * v), static_cast<int>(160 * v));
        }
    return WriteJpeg(path, image, 90);
}

// Two seconds of rushing air that loop without a seam: low-passed noise whose end is cross-faded into its
// start, mono 16-bit at 22,050 Hz.
bool MakeWhoosh(const std::string& path)
{
    const int rate = 22050;
    const int frames = rate * 2, fade = rate / 4;
    std::vector<double> raw(static_cast<size_t>(frames + fade));
    uint32_t noise = 987654321u;
    double low = 0, lower = 0;
    for (size_t i = 0; i < raw.size(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        const double t = static_cast<double>(i) / rate;
        const double cutoff = 0.05 + 0.04 * std::sin(2 * kPi * t * 1.5);
        low += cutoff * (white - low);
        lower += 0.3 * (low - lower);
        raw[i] = lower * (0.7 + 0.3 * std::sin(2 * kPi * t * 0.5));
    }
    for (int i = 0; i < fade; ++i)
    {
        const double w = static_cast<double>(i) / fade;
        raw[static_cast<size_t>(i)] =
            raw[static_cast<size_t>(i)] * w + raw[static_cast<size_t>(frames + i)] * (1 - w);
    }
    double peak = 1e-9;
    for (int i = 0; i < frames; ++i)
        peak = std::max(peak, std::abs(raw[static_cast<size_t>(i)]));
    std::vector<int16_t> pcm(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        pcm[static_cast<size_t>(i)] = static_cast<int16_t>(raw[static_cast<size_t>(i)] / peak * 26000.0);
    return WriteBytes(path, MonoWav16(pcm, rate));
}

// Near white with faint facets, so that the glow scene shows its vertex colours.
bool MakeGlowTexture(const std::string& path)
{
    Image image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const double edge =
                std::min({x, y, 63 - x, 63 - y}) < 3 ? 1.0 : 0.82 + 0.1 * Noise(x / 8.0, y / 8.0, 8, 5);
            const int v = static_cast<int>(255 * edge);
            image.Set(x, y, v, v, v);
        }
    return WriteJpeg(path, image, 92);
}

// A chromatic sweep: hue across, brightness down.
bool MakeChromic(const std::string& path)
{
    Image image(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const double h = x / 128.0 * 2 * kPi;
            const double k = 0.6 + 0.4 * (1 - y / 128.0);
            image.Set(x, y, static_cast<int>(255 * k * (0.5 + 0.5 * std::cos(h))),
                      static_cast<int>(255 * k * (0.5 + 0.5 * std::cos(h - 2.094))),
                      static_cast<int>(255 * k * (0.5 + 0.5 * std::cos(h + 2.094))));
        }
    return WriteJpeg(path, image, 92);
}

// The glow's shape: strong in the middle of the screen, fading to nothing at the edges.
bool MakeGlowAlpha(const std::string& path)
{
    Image image(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const double d = std::hypot(x - 63.5, y - 63.5) / 64.0;
            const int a = static_cast<int>(230 * Clamp01(1.1 - d));
            image.Set(x, y, a, a, a);
        }
    return WritePng(path, image);
}

// The tunnel wall: glowing seams between dark plates, repeating in both directions.
bool MakeTunnelWall(const std::string& path)
{
    Image image(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const double u = x / 256.0 * 8, v = y / 256.0 * 4;
            const double du = std::abs(u - std::round(u)), dv = std::abs(v - std::round(v));
            const double seam = std::exp(-std::min(du, dv) * 40.0);
            const double plate = 0.12 + 0.1 * Fractal(x / 32.0, y / 32.0, 8, 21);
            image.Set(x, y, static_cast<int>(255 * Clamp01(plate + 0.3 * seam)),
                      static_cast<int>(255 * Clamp01(plate * 0.8 + 0.75 * seam)),
                      static_cast<int>(255 * Clamp01(plate * 1.2 + 1.0 * seam)));
        }
    return WriteJpeg(path, image, 90);
}

// The energy drawn on the tube into the off-screen picture: warm streaks along the tube.
bool MakeTunnelLayer(const std::string& path)
{
    Image image(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const double streak = Fractal(x / 8.0, y / 64.0, 32, 41);
            const double v = std::pow(Clamp01(streak * 1.6 - 0.45), 2.0);
            image.Set(x, y, static_cast<int>(255 * Clamp01(v * 1.2)), static_cast<int>(255 * v * 0.55),
                      static_cast<int>(255 * v * 0.25));
        }
    return WriteJpeg(path, image, 90);
}

// A sharp picture for the focus pull: a sunset over rippled water with a thin horizon line and rings.
Image SharpPicture()
{
    Image image(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const double u = (x - 128) / 128.0, v = (y - 128) / 128.0;
            double r, g, b;
            if (v < 0.1)
            {
                const double sky = (v + 1) / 1.1;
                r = 0.95 - 0.3 * (1 - sky), g = 0.35 + 0.25 * sky, b = 0.5 - 0.35 * sky;
                const double sun = std::hypot(u, (v + 0.1) * 1.0);
                if (sun < 0.28) r = 1.0, g = 0.9, b = 0.55;
                const double ring = std::abs(std::sin(sun * 40.0));
                if (sun < 0.7 && ring < 0.08) r = 1.0, g = 0.8, b = 0.6;
            }
            else
            {
                const double ripple =
                    0.5 + 0.5 * std::sin(u * 60.0 + std::sin(v * 90.0) * 2.0) * std::sin(v * 70.0);
                r = 0.2 + 0.5 * ripple * (1 - v), g = 0.15 + 0.2 * ripple, b = 0.35 + 0.3 * ripple;
            }
            if (std::abs(v - 0.1) < 0.006) r = g = b = 1.0;
            image.Set(x, y, static_cast<int>(255 * Clamp01(r)), static_cast<int>(255 * Clamp01(g)),
                      static_cast<int>(255 * Clamp01(b)));
        }
    return image;
}

// Box blur, three passes of radius 6 in each direction (close to a Gaussian).
Image Blurred(const Image& in)
{
    Image a = in, b = in;
    const int radius = 6;
    for (int pass = 0; pass < 3; ++pass)
        for (int axis = 0; axis < 2; ++axis)
        {
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                {
                    int sum[3] = {0, 0, 0}, n = 0;
                    for (int k = -radius; k <= radius; ++k)
                    {
                        const int sx = axis == 0 ? std::clamp(x + k, 0, a.width - 1) : x;
                        const int sy = axis == 1 ? std::clamp(y + k, 0, a.height - 1) : y;
                        const uint8_t* p = a.At(sx, sy);
                        sum[0] += p[0], sum[1] += p[1], sum[2] += p[2], ++n;
                    }
                    b.Set(x, y, sum[0] / n, sum[1] / n, sum[2] / n);
                }
            std::swap(a, b);
        }
    return a;
}
} // namespace

bool MakeSceneLayerAssets(const std::string& dir)
{
    const CSceneChunkWriter writer;
    const showgen::Image sharp = SharpPicture();
    return writer.Save(*LayerScenes::MakeAsteroids(), dir + "/asteroids.zephomdl4") &&
           MakeRock(dir + "/rock.jpg") && MakeWhoosh(dir + "/whoosh.wav") &&
           writer.Save(*LayerScenes::MakeGlowScene(), dir + "/glowscene.zephomdl4") &&
           MakeGlowTexture(dir + "/glowtex.jpg") && MakeChromic(dir + "/chromic.jpg") &&
           MakeGlowAlpha(dir + "/glowalpha.png") &&
           writer.Save(*LayerScenes::MakeTunnel(), dir + "/tunnel.zephomdl4") &&
           MakeTunnelWall(dir + "/tunnelwall.jpg") && MakeTunnelLayer(dir + "/tunnellayer.jpg") &&
           WriteJpeg(dir + "/focus_sharp.jpg", sharp, 92) &&
           WriteJpeg(dir + "/focus_blur.jpg", Blurred(sharp), 92);
}
