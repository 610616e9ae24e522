// The assets of the rays, glow, flip-book, wave and 3D sound modifiers: the scene they decorate (a sun, a
// lamp, a screen, an antenna and a moving engine), the lamp's and the screen's pictures, the glow halo,
// the wave rings with their alpha map, the rays' fade and the engine's sound.
#include "ShowgenCommon.h"

#include "modifiers/GlowRayScene.h"
#include "scene/ModelWriter.h"

namespace
{
using showgen::Image;
using showgen::kPi;
using showgen::WriteBytes;

// A lamp shade: warm panels with bright glass in the middle.
bool MakeLamp(const std::string& path)
{
    Image image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const double dx = (x - 31.5) / 32.0, dy = (y - 31.5) / 32.0;
            const double glass = std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy) * 1.6);
            const bool frame = x < 3 || y < 3 || x > 60 || y > 60;
            const int warm = frame ? 90 : 190;
            image.Set(x, y, warm + static_cast<int>(65 * glass), warm / 2 + static_cast<int>(200 * glass),
                      static_cast<int>(40 + 200 * glass * glass));
        }
    return showgen::WritePng(path, image);
}

// Three screen pictures: colour bars, a target, a sine scope.
bool MakeScreens(const std::string& dir)
{
    const int bars[7][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
    Image a(128, 96), b(128, 96), c(128, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const int* bar = bars[std::min(6, x * 7 / 128)];
            a.Set(x, y, bar[0], bar[1], bar[2]);
            const double d = std::sqrt((x - 63.5) * (x - 63.5) + (y - 47.5) * (y - 47.5));
            const bool ring = std::fmod(d, 16.0) < 5.0;
            b.Set(x, y, ring ? 255 : 30, ring ? 80 : 20, ring ? 40 : 60);
            const double wave = 47.5 + 30.0 * std::sin(x / 128.0 * 4.0 * kPi);
            const double near = std::exp(-std::fabs(y - wave) * 0.6);
            const bool grid = x % 16 == 0 || y % 16 == 0;
            c.Set(x, y, static_cast<int>(40 * near), static_cast<int>(40 + 215 * near) + (grid ? 40 : 0),
                  static_cast<int>(60 * near) + (grid ? 30 : 0));
        }
    return showgen::WritePng(dir + "/screen0.png", a) && showgen::WritePng(dir + "/screen1.png", b) &&
           showgen::WritePng(dir + "/screen2.png", c);
}

// A soft white halo, black at the border.
bool MakeHalo(const std::string& path)
{
    Image image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const double dx = (x - 31.5) / 32.0, dy = (y - 31.5) / 32.0;
            const double d = std::min(1.0, std::sqrt(dx * dx + dy * dy));
            const int v = static_cast<int>(255.0 * (1.0 - d) * (1.0 - d));
            image.Set(x, y, v, v, std::min(255, v + 20 * (v > 0)));
        }
    return showgen::WritePng(path, image);
}

// Radio rings and their alpha map (white where a ring is, fading towards the border).
bool MakeRings(const std::string& picture, const std::string& alpha)
{
    Image image(128, 128), mask(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const double dx = (x - 63.5) / 64.0, dy = (y - 63.5) / 64.0;
            const double d = std::sqrt(dx * dx + dy * dy);
            const double ring =
                d < 1.0 ? std::pow(std::max(0.0, std::cos(d * 5.0 * kPi)), 6.0) * (1.0 - d) : 0.0;
            image.Set(x, y, static_cast<int>(120 + 100 * ring), 255, static_cast<int>(160 + 95 * ring));
            const int a = static_cast<int>(255.0 * ring);
            mask.Set(x, y, a, a, a);
        }
    return showgen::WritePng(picture, image) && showgen::WritePng(alpha, mask);
}

// The rays' texture: bright at the root (v = 0), fading to the tip, with fine streaks across.
bool MakeRayFade(const std::string& path)
{
    Image image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const double fade = 1.0 - y / 63.0;
            const double streak = 0.6 + 0.4 * std::sin(x / 64.0 * 6.0 * kPi);
            const int v = static_cast<int>(255.0 * fade * streak);
            image.Set(x, y, v, v, v);
        }
    return showgen::WritePng(path, image);
}

// Two seconds of a throbbing engine that loops without a click: a 55 Hz buzz with its harmonics and a
// 4 Hz beat, mono 22 050 Hz.
bool MakeEngine(const std::string& path)
{
    const uint32_t rate = 22050;
    const size_t frames = 2 * rate;
    std::vector<int16_t> pcm(frames);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2 * kPi * 55.0 * h * t + h) / h;
        const double throb = 0.65 + 0.35 * std::sin(2 * kPi * 4.0 * t);
        pcm[i] = static_cast<int16_t>(std::clamp(v * throb * 9000.0, -32767.0, 32767.0));
    }
    return WriteBytes(path, showgen::MonoWav16(pcm, rate));
}
} // namespace

// glowray.zephomdl4, lamp.png, screen0..2.png, glowhalo.png, waverings.png, waveringsalpha.png,
// rayfade.png and engine.wav in the given folder.
bool MakeGlowRayAssets(const std::string& dir)
{
    return WriteBytes(dir + "/glowray.zephomdl4", CSceneChunkWriter().Write(*glowray::MakeScene())) &&
           MakeLamp(dir + "/lamp.png") && MakeScreens(dir) && MakeHalo(dir + "/glowhalo.png") &&
           MakeRings(dir + "/waverings.png", dir + "/waveringsalpha.png") &&
           MakeRayFade(dir + "/rayfade.png") && MakeEngine(dir + "/engine.wav");
}
