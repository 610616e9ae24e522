// Assets of the simulation layers: the metaball glow and its ring, the particle spark, the water logo, the
// environment picture bent over the water, and the grey-level text maps pressed into the water.
#include "ShowgenCommon.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace showgen;

namespace
{
// A soft round glow, white at the centre turning to a cool blue at the rim.
bool MakeGlow(const std::string& path)
{
    Image image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const double d = std::hypot(x - 31.5, y - 31.5) / 32.0;
            const double a = std::pow(Clamp01(1.0 - d), 2.0);
            image.Set(x, y, static_cast<int>(255 * a * (0.6 + 0.4 * a)),
                      static_cast<int>(255 * a * (0.8 + 0.2 * a)), static_cast<int>(255 * a));
        }
    return WriteJpeg(path, image, 92);
}

// A thin bright ring with a faint halo.
bool MakeRing(const std::string& path)
{
    Image image(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const double r = std::hypot(x - 63.5, y - 63.5);
            const double line = std::exp(-std::pow((r - 54.0) / 2.0, 2.0));
            const double halo = 0.25 * std::exp(-std::pow((r - 54.0) / 8.0, 2.0));
            const double v = Clamp01(line + halo);
            image.Set(x, y, static_cast<int>(150 * v), static_cast<int>(210 * v), static_cast<int>(255 * v));
        }
    return WriteJpeg(path, image, 92);
}

// A four-pointed spark: a hot core with thin rays, orange at the edges.
bool MakeSpark(const std::string& path)
{
    Image image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const double u = (x - 31.5) / 32.0, v = (y - 31.5) / 32.0;
            const double core = std::exp(-(u * u + v * v) * 18.0);
            const double rays = std::exp(-std::abs(u) * 40.0) * Clamp01(1.0 - std::abs(v)) +
                                std::exp(-std::abs(v) * 40.0) * Clamp01(1.0 - std::abs(u));
            const double a = Clamp01(core + 0.6 * rays);
            image.Set(x, y, static_cast<int>(255 * a), static_cast<int>(255 * a * (0.55 + 0.45 * core)),
                      static_cast<int>(255 * a * core * 0.8));
        }
    return WriteJpeg(path, image, 92);
}

// Draws text centred on a baseline, with colour(x, y, coverage 0..1) deciding each pixel.
template <typename Colour>
void DrawText(Image& image, const char* ttf, int pixelHeight, const std::string& text, int baseline,
              Colour colour)
{
    GlyphRenderer glyphs(ttf, pixelHeight);
    int total = 0;
    for (char c : text)
        total += static_cast<int>(glyphs.Render(c)->advance.x >> 6);
    int pen = (image.width - total) / 2;
    for (char c : text)
    {
        FT_GlyphSlot slot = glyphs.Render(c);
        for (unsigned row = 0; row < slot->bitmap.rows; ++row)
            for (unsigned col = 0; col < slot->bitmap.width; ++col)
            {
                const int x = pen + slot->bitmap_left + static_cast<int>(col);
                const int y = baseline - slot->bitmap_top + static_cast<int>(row);
                const double a =
                    slot->bitmap.buffer[row * static_cast<unsigned>(slot->bitmap.pitch) + col] / 255.0;
                if (a > 0 && x >= 0 && y >= 0 && x < image.width && y < image.height) colour(x, y, a);
            }
        pen += static_cast<int>(slot->advance.x >> 6);
    }
}

// The picture on the water: deep blue water light with a golden "ZEPHO" across the middle.
bool MakeWaterLogo(const std::string& path, const char* ttf)
{
    Image image(512, 384);
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 512; ++x)
        {
            const double t = y / 384.0;
            const double caustic = 0.5 + 0.5 * std::sin(x * 0.045 + std::sin(y * 0.03) * 2.0) *
                                             std::sin(y * 0.05 + std::sin(x * 0.02) * 2.0);
            image.Set(x, y, static_cast<int>(10 + 30 * caustic), static_cast<int>(40 + 60 * caustic + 30 * t),
                      static_cast<int>(90 + 90 * caustic + 40 * t));
        }
    DrawText(image, ttf, 120, "ZEPHO", 236,
             [&](int x, int y, double a)
             {
                 uint8_t* p = image.At(x, y);
                 const double g = 0.8 + 0.2 * std::sin(y * 0.08);
                 p[0] = static_cast<uint8_t>(p[0] * (1 - a) + 250 * g * a);
                 p[1] = static_cast<uint8_t>(p[1] * (1 - a) + 200 * g * a);
                 p[2] = static_cast<uint8_t>(p[2] * (1 - a) + 90 * g * a);
             });
    return WriteJpeg(path, image, 90);
}

// The environment picture: a dark sky with soft light bands, added over the water where its normals bend.
bool MakeEnvironment(const std::string& path)
{
    Image image(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const double u = x / 256.0, v = y / 256.0;
            const double bands = std::pow(0.5 + 0.5 * std::sin((u * 3.0 + v * 2.0) * kPi * 2.0), 6.0);
            const double spot = std::exp(-(std::pow(u - 0.35, 2) + std::pow(v - 0.3, 2)) * 30.0);
            const double l = Clamp01(0.1 * bands + 0.7 * spot);
            image.Set(x, y, static_cast<int>(255 * l * 0.9), static_cast<int>(255 * l * 0.95),
                      static_cast<int>(255 * l));
        }
    return WriteJpeg(path, image, 92);
}

// A text map: white lettering on black, pressed into the water where it is bright.
bool MakeTextMap(const std::string& path, const char* ttf, const std::string& text)
{
    Image image(128, 128);
    DrawText(image, ttf, 30, text, 75,
             [&](int x, int y, double a)
             {
                 const int g = static_cast<int>(255 * a);
                 image.Set(x, y, g, g, g);
             });
    return WritePng(path, image);
}
} // namespace

bool MakeSimAssets(const std::string& dir, const char* boldFont)
{
    bool ok = MakeGlow(dir + "/metaball.jpg");
    ok = MakeRing(dir + "/metaball_ring.jpg") && ok;
    ok = MakeSpark(dir + "/spark.jpg") && ok;
    ok = MakeWaterLogo(dir + "/waterlogo.jpg", boldFont) && ok;
    ok = MakeEnvironment(dir + "/envmap.jpg") && ok;
    ok = MakeTextMap(dir + "/watertext1.png", boldFont, "VASPE") && ok;
    ok = MakeTextMap(dir + "/watertext2.png", boldFont, "ZEPHO") && ok;
    return ok;
}
