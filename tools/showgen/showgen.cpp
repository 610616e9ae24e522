// Generates the built-in show's binary assets reproducibly: the bitmap font (drawn by tools/common, as
// zepho-font draws it), the white flash image, the images of the opening part; the music is made by
// MusicAssets.cpp. Run it with the show folder as argument; its outputs are committed so that the build
// needs neither FreeType glyph rendering nor an MP3 encoder.
#include "ShowgenCommon.h"

#include "FontLookup.h"
#include "FontRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace showgen;

namespace showgen
{
bool MakeImageLayersAssets(const std::string& dir); // ImageLayersAssets.cpp
bool MakeMusicAssets(const std::string& dir);       // MusicAssets.cpp
bool MakeShowAssets(const std::string& dir, const char* boldFont, const char* sansFont); // ShowAssets.cpp
} // namespace showgen

namespace
{
// The bitmap font "font1.png": Liberation Sans at 15 pixels in bands 18 rows tall (tools/common/FontRaster).
bool MakeFont(const std::string& path, const char* ttf)
{
    std::string why;
    const auto face = fontraster::FontFace::Open(ttf, 0, 15, {}, &why);
    // When the face cannot be opened, the reason is printed here and false is returned, so main
    // reports font1.png as well.
    if (!face)
    {
        std::fprintf(stderr, "showgen: cannot load font %s: %s\n", ttf, why.c_str());
        return false;
    }
    return fontraster::WritePng(path, fontraster::DrawBitmapFont(*face, {}, 18));
}

// Filling every byte of rgb with 255 sets all three channels of each of the 64 x 64 pixels to
// white.
bool MakeWhite(const std::string& path)
{
    Image image(64, 64);
    std::fill(image.rgb.begin(), image.rgb.end(), 255);
    return WriteJpeg(path, image, 95);
}

// Deep blue-violet background with soft interference rings.
bool MakeBackground(const std::string& path)
{
    Image image(512, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
        {
            // u and v run from -1 to 1 about the centre (256, 256), so r is 1 at the middle of an
            // edge and about 1.41 in the corners.
            const double u = (x - 256) / 256.0, v = (y - 256) / 256.0;
            const double r = std::sqrt(u * u + v * v);
            // The phase rises with radius and turns three whole cycles around the centre through
            // the angle term, so the bright rings wind as three spiral arms.
            const double rings = 0.5 + 0.5 * std::sin(r * 18.0 - std::atan2(v, u) * 3.0);
            const double glow = std::exp(-r * 2.2);
            // glow falls from 1 at the centre to exp(-2.2), about 0.11, at r = 1. So red peaks at
            // 30 + 90 + 40 = 160 and blue at 70 + 150 + 30 = 250. The green factor 1 - r * 0.5 is
            // still about 0.29 in the corners.
            image.Set(x, y, static_cast<int>(30 + 90 * glow + 40 * rings * glow),
                      static_cast<int>(10 + 40 * rings * (1 - r * 0.5)),
                      static_cast<int>(70 + 150 * glow + 30 * rings));
        }
    return WriteJpeg(path, image, 90);
}

// The show's title in large letters with a warm gradient, on black.
bool MakeTitle(const std::string& path, const char* ttf, const std::string& text)
{
    Image image(512, 128);
    GlyphRenderer glyphs(ttf, 80);
    int total = 0;
    for (char c : text)
        total += static_cast<int>(glyphs.Render(c)->advance.x >> 6);
    int pen = (512 - total) / 2;
    // A baseline at row 96 leaves 32 rows below it in the 128-row image for descenders.
    const int baseline = 96;
    for (char c : text)
    {
        FT_GlyphSlot slot = glyphs.Render(c);
        for (unsigned row = 0; row < slot->bitmap.rows; ++row)
            for (unsigned col = 0; col < slot->bitmap.width; ++col)
            {
                const int x = pen + slot->bitmap_left + static_cast<int>(col);
                const int y = baseline - slot->bitmap_top + static_cast<int>(row);
                // pitch is the bitmap's bytes per row and may differ from its width, so rows are
                // stepped by pitch.
                const int a = slot->bitmap.buffer[row * slot->bitmap.pitch + col];
                // t grows from 0 at the top to just under 1 at the bottom. Green fades from 0.9 to
                // 0.4 of the coverage and blue from 0.3 to 0, turning yellow-white into red
                // downwards.
                const double t = y / 128.0;
                image.Set(x, y, a, static_cast<int>(a * (0.9 - 0.5 * t)),
                          static_cast<int>(a * 0.3 * (1 - t)));
            }
        pen += static_cast<int>(slot->advance.x >> 6);
    }
    return WriteJpeg(path, image, 92);
}

// Grey-level alpha map: a soft round spot.
bool MakeSpot(const std::string& path)
{
    Image image(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const double u = (x - 63.5) / 64.0, v = (y - 63.5) / 64.0;
            // Coverage falls linearly from 255 at the centre to 0 at 64 pixels out. For example,
            // 32 pixels out gives 127, and the corners clamp to 0.
            const int a = static_cast<int>(255 * std::clamp(1.0 - std::sqrt(u * u + v * v), 0.0, 1.0));
            image.Set(x, y, a, a, a);
        }
    // PNG is lossless, so the grey levels of the alpha map come out exactly as computed.
    return WritePng(path, image);
}

} // namespace

namespace showgen
{
bool MakeLauncherAssets(const std::string& dir, const char* sansFont, const char* boldFont);
}
bool MakeTextAssets(const std::string& dir, const char* boldFont); // TextAssets.cpp
bool MakeSimAssets(const std::string& dir, const char* boldFont);  // SimAssets.cpp
bool MakeGlowRayAssets(const std::string& dir);                    // GlowRayAssets.cpp
bool MakeSceneModifierAssets(const std::string& dir);              // SceneModifierAssets.cpp
bool MakeSceneLayerAssets(const std::string& dir);                 // SceneLayerAssets.cpp
bool MakeEclosionAssets(const std::string& dir);                    // EclosionAssets.cpp
bool MakeParticlesAssets(const std::string& dir);                 // ParticlesAssets.cpp

int main(int argc, char** argv)
{
    // Exit codes are 2 for wrong usage and 1 for missing fonts or any failed output.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: showgen SHOWFOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The show's letters are Liberation Sans (fonts-liberation), found where fontconfig has it.
    fontraster::FontFile sansFile, boldFile;
    std::string why;
    // The bold lookup must also report a bold face, so a regular face returned for the bold
    // request is refused. In that case why may be empty, hence the "no bold face" text.
    if (!fontraster::FindFontFile({"Liberation Sans", false, false}, &sansFile, &why) ||
        !fontraster::FindFontFile({"Liberation Sans", true, false}, &boldFile, &why) || !boldFile.bold)
    {
        std::fprintf(stderr, "showgen: Liberation Sans regular and bold are needed (fonts-liberation): %s\n",
                     why.empty() ? "no bold face" : why.c_str());
        return 1;
    }
    // These pointers stay valid as long as sansFile and boldFile live, which is until main
    // returns.
    const char* sans = sansFile.path.c_str();
    const char* bold = boldFile.path.c_str();
    // Each generator runs while steps is initialised, in the listed order, so a failing step does
    // not stop the ones after it; only its result and name are kept.
    struct Step
    {
        const char* name;
        bool ok;
    } steps[] = {
        {"font1.png", MakeFont(dir + "/font1.png", sans)},
        {"white.NoDither.jpg", MakeWhite(dir + "/white.NoDither.jpg")},
        {"back.jpg", MakeBackground(dir + "/back.jpg")},
        {"title.jpg", MakeTitle(dir + "/title.jpg", bold, "VASPE")},
        {"spot.png", MakeSpot(dir + "/spot.png")},
        {"music: velko*.mp3, loading.wav, vaspe.mod", MakeMusicAssets(dir)},
        {"part pictures: loading_*.jpg, back_*.jpg, zepho.jpg", MakeShowAssets(dir, bold, sans)},
        {"launcher skin", MakeLauncherAssets(dir, sans, bold)},
        {"anim_*.jpg, zoom_*.jpg", MakeImageLayersAssets(dir)},
        {"text, ray and line layer assets", MakeTextAssets(dir, bold)},
        {"simulation layer assets", MakeSimAssets(dir, bold)},
        {"rays, glow, flip-book, wave and 3D sound assets", MakeGlowRayAssets(dir)},
        {"scene modifier assets", MakeSceneModifierAssets(dir)},
        {"scene layer assets", MakeSceneLayerAssets(dir)},
        {"eclosion assets: eclosion.zephomdl4, eclosionpetal*.png", MakeEclosionAssets(dir)},
        {"particle emitter assets: chimney.zephomdl4, smokepuff*.png, ember.png, starflare.png",
         MakeParticlesAssets(dir)},
    };
    // Every failed step is reported by name before the single exit code is chosen.
    int failures = 0;
    for (const Step& s : steps)
        if (!s.ok)
        {
            std::fprintf(stderr, "showgen: could not write %s\n", s.name);
            ++failures;
        }
    return failures ? 1 : 0;
}
