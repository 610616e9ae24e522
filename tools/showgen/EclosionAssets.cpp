// The assets of the eclosion modifier: the garden it is tried on (a flower bud on its stalk, a lawn, a
// drifting seed pod) and the picture of its petals, flash and sparks with its alpha map.
#include "ShowgenCommon.h"

#include "modifiers/EclosionScene.h"
#include "scene/ModelWriter.h"

#include <fstream>

namespace
{
using showgen::Image;

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A petal standing upright: a pointed oval, white-hot along its middle vein, rose towards its edge, black
// outside. The alpha map is the petal's brightness, soft at the rim.
bool MakePetal(const std::string& picture, const std::string& alpha)
{
    const int size = 128;
    Image image(size, size), mask(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const double u = (x + 0.5) / size * 2.0 - 1.0; // across
            const double v = (y + 0.5) / size * 2.0 - 1.0; // along
            const double halfWidth = 0.55 * std::sin((v + 1.0) * 0.5 * showgen::kPi);
            const double across = halfWidth > 0.0 ? std::fabs(u) / halfWidth : 2.0;
            const double inside = std::clamp(1.0 - across, 0.0, 1.0);
            const double body = std::pow(inside, 0.6) * (1.0 - 0.35 * v * v);
            const double vein = std::pow(inside, 4.0);
            const double r = 255.0 * std::min(1.0, body * 1.1 + vein);
            const double g = 255.0 * std::min(1.0, body * 0.55 + vein * 0.9);
            const double b = 255.0 * std::min(1.0, body * 0.7 + vein * 0.8);
            image.Set(x, y, static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
            const int a = static_cast<int>(255.0 * std::min(1.0, body * 1.3));
            mask.Set(x, y, a, a, a);
        }
    return showgen::WritePng(picture, image) && showgen::WritePng(alpha, mask);
}
} // namespace

// eclosion.zephomdl4, eclosionpetal.png, eclosionpetalalpha.png.
bool MakeEclosionAssets(const std::string& dir)
{
    return WriteBytes(dir + "/eclosion.zephomdl4", CSceneChunkWriter().Write(*eclosion::MakeScene())) &&
           MakePetal(dir + "/eclosionpetal.png", dir + "/eclosionpetalalpha.png");
}
