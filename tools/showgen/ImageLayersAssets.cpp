// Assets of the image-sequence and zoom layers: a four-image animation of a turning glow star on black
// ("anim_1.jpg" .. "anim_4.jpg", added to the frame) and four ornaments that nest into each other
// ("zoom_1.jpg" .. "zoom_4.jpg"): each is black in its central half, where the next one is drawn, so
// the additive nest shows one continuous picture.
#include "ShowgenCommon.h"

#include <string>

namespace showgen
{
namespace
{
constexpr int kSide = 256;

// Frame k of the star: six arms turned by k/4 of their spacing, their hue moving from violet to gold.
Image AnimFrame(int k)
{
    Image image(kSide, kSide);
    const double turn = k * (kPi / 3.0) / 4.0;
    const double warm = k / 3.0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const double u = (x - 127.5) / 128.0, v = (y - 127.5) / 128.0;
            const double r = std::sqrt(u * u + v * v);
            const double a = std::atan2(v, u) + turn;
            const double arms = std::pow(std::fabs(std::cos(3.0 * a)), 8.0) * std::exp(-r * 2.6);
            const double core = std::exp(-r * r * 40.0);
            const double ring = std::exp(-std::pow((r - 0.55 - 0.05 * k) * 14.0, 2.0)) * 0.6;
            const double light = std::min(1.0, arms * 1.4 + core + ring * (1.0 - r));
            image.Set(x, y, static_cast<int>(255 * light * (0.7 + 0.3 * warm)),
                      static_cast<int>(255 * light * (0.35 + 0.5 * warm)),
                      static_cast<int>(255 * light * (1.0 - 0.7 * warm)));
        }
    return image;
}

// Ornament k: a square frame of petals and stripes between the outer edge and the central half, which
// stays black.
Image ZoomLevel(int k)
{
    static const int palettes[4][2][3] = {{{240, 120, 40}, {90, 20, 120}},
                                          {{40, 200, 220}, {20, 40, 110}},
                                          {{250, 210, 60}, {130, 30, 40}},
                                          {{150, 240, 110}, {30, 70, 140}}};
    const auto& hot = palettes[k][0];
    const auto& cold = palettes[k][1];
    Image image(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const double u = (x - 127.5) / 128.0, v = (y - 127.5) / 128.0;
            const double box = std::max(std::fabs(u), std::fabs(v)); // 0.5 .. 1: the frame
            if (box < 0.5) continue;
            const double across = (box - 0.5) / 0.5; // 0 inner edge .. 1 outer edge
            const double along = std::atan2(v, u);
            const double petals = 0.5 + 0.5 * std::cos(along * (8 + 4 * k) + across * kPi * 2.0);
            const double stripes = 0.5 + 0.5 * std::cos(across * kPi * 6.0);
            const double edge = std::min(1.0, std::min(across, 1.0 - across) * 12.0); // soft rims
            const double t = petals * 0.65 + stripes * 0.35;
            image.Set(x, y, static_cast<int>((hot[0] * t + cold[0] * (1 - t)) * edge),
                      static_cast<int>((hot[1] * t + cold[1] * (1 - t)) * edge),
                      static_cast<int>((hot[2] * t + cold[2] * (1 - t)) * edge));
        }
    return image;
}
} // namespace

bool MakeImageLayersAssets(const std::string& dir)
{
    bool ok = true;
    for (int k = 0; k < 4; ++k)
    {
        ok = WriteJpeg(dir + "/anim_" + std::to_string(k + 1) + ".jpg", AnimFrame(k), 90) && ok;
        ok = WriteJpeg(dir + "/zoom_" + std::to_string(k + 1) + ".jpg", ZoomLevel(k), 92) && ok;
    }
    return ok;
}
} // namespace showgen
