// The scene modifiers' assets: the landscape scene (hills, a lake with a water quad, rocks, a flying ball
// and two cameras), its ground and water maps, the plain white and black images of the camera fade, and
// the night garden with the base picture of its procedural flame.
#include "ShowgenCommon.h"

#include "scene/GardenScene.h"
#include "scene/LandscapeScene.h"
#include "scene/ModelWriter.h"

namespace
{
using showgen::WriteBytes;

// Grass with a soft speckle; the vertex colours of the scene give the hills their shades.
showgen::Image Land()
{
    showgen::Image image(128, 128);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const double n = std::sin(x * 0.37) * std::cos(y * 0.29) + std::sin((x + y) * 0.11) * 0.6 +
                             std::sin(x * 1.7 + y * 2.3) * 0.3;
            const int v = 215 + static_cast<int>(n * 18);
            image.Set(x, y, v, v, v - 8);
        }
    return image;
}

// Deep blue water with light crossing wave crests, so that the ripples show.
showgen::Image Water()
{
    showgen::Image image(128, 128);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const double a = std::sin((x + std::sin(y * 0.2) * 4) * 2 * showgen::kPi / 16);
            const double b = std::sin((y + std::sin(x * 0.15) * 5) * 2 * showgen::kPi / 21);
            const double crest = std::pow(std::max(0.0, std::max(a, b)), 6.0);
            image.Set(x, y, 30 + static_cast<int>(crest * 200), 80 + static_cast<int>(crest * 165),
                      150 + static_cast<int>(crest * 105));
        }
    return image;
}

showgen::Image Black(int width, int height)
{
    showgen::Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.Set(x, y, 0, 0, 0);
    return image;
}

showgen::Image Solid(int value)
{
    showgen::Image image(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.Set(x, y, value, value, value);
    return image;
}
} // namespace

bool MakeSceneModifierAssets(const std::string& dir)
{
    const auto scene = SampleScenes::MakeLandscape(true);
    return WriteBytes(dir + "/landscape.zephomdl4", CSceneChunkWriter().Write(*scene)) &&
           showgen::WriteJpeg(dir + "/land.jpg", Land(), 90) &&
           showgen::WriteJpeg(dir + "/water.jpg", Water(), 90) &&
           showgen::WritePng(dir + "/white.png", Solid(255)) &&
           showgen::WritePng(dir + "/black.png", Solid(0)) &&
           WriteBytes(dir + "/garden.zephomdl4", CSceneChunkWriter().Write(*SampleScenes::MakeGarden())) &&
           // The fire's procedural texture takes its size from this picture and redraws every pixel.
           showgen::WriteJpeg(dir + "/flame.jpg", Black(64, 128), 90);
}
