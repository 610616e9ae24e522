// Pictures of the built-in show's parts: the loading image shown while each part loads ("loading_1.jpg"
// .. "loading_5.jpg": the title, the part's name and a thin progress rule on that part's colours), one
// background per part after the first ("back_2.jpg" .. "back_5.jpg") and the group's logo for additive
// drawing on black ("zepho.jpg").
#include "ShowgenCommon.h"

#include <array>
#include <string>

namespace showgen
{
namespace
{
// Colour channels on the 0–255 scale; DrawText mixes them by glyph coverage and clamps the result.
struct Rgb
{
    double r, g, b;
};

// Draws `text` centred on `baseline` with a vertical gradient from `top` to `bottom`, added to the image.
void DrawText(Image& image, GlyphRenderer& glyphs, const std::string& text, int baseline, int size, Rgb top,
              Rgb bottom, double tracking = 0)
{
    // Measures the whole line first, since centring needs its total width before the first glyph
    // is drawn. FreeType advances are in 26.6 fixed point, so `>> 6` gives whole pixels, and
    // tracking is cast to int for each character, which drops any fraction.
    int total = 0;
    for (char c : text)
        total += static_cast<int>(glyphs.Render(c)->advance.x >> 6) + static_cast<int>(tracking);
    int pen = (image.width - total) / 2;
    for (char c : text)
    {
        // Render returns the face's one glyph slot, which the next Render call overwrites, so each
        // glyph is rendered again here rather than kept from the measuring pass.
        FT_GlyphSlot slot = glyphs.Render(c);
        for (unsigned row = 0; row < slot->bitmap.rows; ++row)
            for (unsigned col = 0; col < slot->bitmap.width; ++col)
            {
                const int x = pen + slot->bitmap_left + static_cast<int>(col);
                const int y = baseline - slot->bitmap_top + static_cast<int>(row);
                // Glyph pixels that fall outside the image are skipped.
                if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
                // Coverage 0–255 from the glyph bitmap; rows are `pitch` bytes apart, which may be
                // more than the bitmap's width.
                const double a = slot->bitmap.buffer[row * slot->bitmap.pitch + col] / 255.0;
                // The gradient runs over `size` pixels above the baseline. With baseline 270 and
                // size 80, y = 190 gives t = 0 (the top colour) and y = 270 gives t = 1; rows
                // above or below are clamped to the end colours.
                const double t = std::clamp(static_cast<double>(y - (baseline - size)) / size, 0.0, 1.0);
                uint8_t* p = image.At(x, y);
                const Rgb c2{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                             top.b + (bottom.b - top.b) * t};
                // Moves the existing pixel towards the gradient colour by the coverage, so a = 1
                // replaces it and a = 0 leaves it.
                p[0] = static_cast<uint8_t>(std::clamp(p[0] * (1 - a) + c2.r * a, 0.0, 255.0));
                p[1] = static_cast<uint8_t>(std::clamp(p[1] * (1 - a) + c2.g * a, 0.0, 255.0));
                p[2] = static_cast<uint8_t>(std::clamp(p[2] * (1 - a) + c2.b * a, 0.0, 255.0));
            }
        pen += static_cast<int>(slot->advance.x >> 6) + static_cast<int>(tracking);
    }
}

struct PartLook
{
    const char* name;
    Rgb dark, light;
};
// One entry per part in show order; index `part` yields loading_(part+1).jpg.
constexpr std::array<PartLook, 5> kParts = {{
    {"I  OPENING", {14, 6, 40}, {150, 110, 255}},
    {"II  BUILD", {40, 8, 6}, {255, 140, 60}},
    {"III  DROP", {4, 24, 38}, {80, 230, 255}},
    {"IV  OUTRO", {30, 8, 36}, {255, 110, 200}},
    {"V  CREDITS", {6, 16, 10}, {150, 255, 140}},
}};

// A loading image: a dark vignette in the part's colour, the title, the part's name, and a rule whose
// lit share shows how far into the show the part lies.
Image LoadingImage(size_t part, const char* bold, const char* sans)
{
    // `part` must be below kParts.size(); the index is not checked.
    const PartLook& look = kParts[part];
    Image image(512, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
        {
            const double u = (x - 256) / 256.0, v = (y - 256) / 256.0;
            // At the centre the vignette is 1, so the background is 1.4 × dark. In a corner (u = v
            // = 1) it is exp(-2.8) ≈ 0.06, giving about 0.46 × dark.
            const double vignette = std::exp(-(u * u + v * v) * 1.4);
            // Scan lines about 5 pixels apart that dim rows to between 0.84 and 1.0.
            const double scan = 0.92 + 0.08 * std::sin(y * 1.2);
            image.Set(x, y, static_cast<int>(look.dark.r * (0.4 + vignette) * scan),
                      static_cast<int>(look.dark.g * (0.4 + vignette) * scan),
                      static_cast<int>(look.dark.b * (0.4 + vignette) * scan));
        }
    // The font is 110 pixels, while DrawText's gradient covers only 80 pixels above the baseline,
    // so the tallest glyph parts keep the pure top colour.
    GlyphRenderer title(bold, 110);
    DrawText(image, title, "VASPE", 270, 80, {255, 255, 255}, look.light, 6);
    GlyphRenderer caption(sans, 26);
    DrawText(image, caption, look.name, 330, 20, look.light, look.light, 4);
    // Integer share of the 320-pixel rule. Part 0 lights up to x = 96 + 320·1/5 = 160, and part 4
    // lights up to 416, the whole rule.
    const int lit = 96 + static_cast<int>(320 * (part + 1) / kParts.size());
    // The rule spans x 96..415 and is 3 pixels high (y 360..362); unlit pixels are a quarter as
    // bright.
    for (int x = 96; x < 416; ++x)
        for (int y = 360; y < 363; ++y)
        {
            const double k = x < lit ? 1.0 : 0.25;
            image.Set(x, y, static_cast<int>(look.light.r * k), static_cast<int>(look.light.g * k),
                      static_cast<int>(look.light.b * k));
        }
    return image;
}

// Backgrounds: build (warm rays from below), drop (a cyan and magenta grid in perspective), outro (dusk
// bands), credits (a dark green field of small stars).
Image Background(int part)
{
    Image image(512, 512);
    // Seeded by part number, so each background's stars come out the same on every run.
    uint32_t seed = 77u + static_cast<uint32_t>(part);
    const auto random = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the linear congruential state, divided by 2^24, give a value in [0,
        // 1).
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
        {
            const double u = (x - 256) / 256.0, v = (y - 256) / 256.0;
            double r = 0, g = 0, b = 0;
            if (part == 2)
            {
                // Angle seen from a point below the image's lower edge (v = 1.2), so the 22-fold
                // cosine makes rays fanning up from below; the cube narrows them.
                const double a = std::atan2(u, 1.2 - v);
                const double rays = std::pow(0.5 + 0.5 * std::cos(a * 22.0), 3.0) * (0.4 + 0.6 * (v + 1) / 2);
                // Warm glow centred at the bottom middle (u = 0, v = 1).
                const double glow = std::exp(-((v - 1) * (v - 1) + u * u) * 1.5);
                r = 60 + 150 * glow + 60 * rays;
                g = 12 + 70 * glow + 25 * rays;
                b = 10 + 20 * glow;
            }
            else if (part == 3)
            {
                // The horizon lies at v = -0.1, slightly above the middle (y ≈ 230).
                const double horizon = -0.1;
                if (v > horizon)
                {
                    // Depth grows towards the horizon: about 20 just below it, 1/1.15 ≈ 0.87 at
                    // the bottom, so grid lines crowd together near the horizon.
                    const double depth = 1.0 / (v - horizon + 0.05);
                    const double gx = std::fabs(std::sin(u * depth * 6.0)),
                                 gz = std::fabs(std::sin(depth * 3.0));
                    // The 14th power keeps only pixels where a sine is near zero, giving thin
                    // lines for the lines running into the distance (gx) and the cross lines (gz).
                    const double line =
                        std::pow(std::max(1 - gx, 0.0), 14.0) + std::pow(std::max(1 - gz, 0.0), 14.0);
                    // The grid fades out over the last third of a unit before the horizon.
                    const double fade = std::min(1.0, (v - horizon) * 3.0);
                    r = 20 + 200 * line * fade;
                    g = 10 + 60 * line * fade;
                    b = 40 + 220 * line * fade;
                }
                else
                {
                    // 0 at the horizon, rising to 0.9 at the top row.
                    const double sky = (horizon - v) / 1.0;
                    r = 10 + 40 * (1 - sky);
                    g = 30 + 120 * std::exp(-sky * 3.0);
                    b = 60 + 120 * std::exp(-sky * 2.0);
                }
            }
            else if (part == 4)
            {
                const double band = 0.5 + 0.5 * std::sin(v * 9.0 + std::sin(u * 3.0) * 0.8);
                r = 70 + 90 * (1 - (v + 1) / 2) + 30 * band;
                g = 15 + 20 * band;
                b = 60 + 70 * (v + 1) / 2 + 30 * band;
            }
            else
            {
                // Every part other than 2–4 gets this dim green field, brightest at the top and
                // black-green at the bottom.
                r = 4 + 10 * (1 - (v + 1) / 2);
                g = 14 + 22 * (1 - (v + 1) / 2);
                b = 10 + 12 * (1 - (v + 1) / 2);
            }
            image.Set(x, y, static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
        }
    // 260 stars are drawn only on the credits background, at random pixel positions.
    if (part == 5)
        for (int k = 0; k < 260; ++k)
        {
            const int x = static_cast<int>(random() * 512), y = static_cast<int>(random() * 512);
            const int light = 90 + static_cast<int>(random() * 165);
            image.Set(x, y, light * 3 / 4, light, light * 3 / 4);
            // Stars brighter than 200 get two dimmer neighbours; Set ignores any that land past
            // the edge.
            if (light > 200)
            {
                image.Set(x + 1, y, light / 3, light / 2, light / 3);
                image.Set(x, y + 1, light / 3, light / 2, light / 3);
            }
        }
    return image;
}

// The group's logo on black: white letters with a cyan glow below them, for additive drawing.
Image Logo(const char* bold)
{
    Image letters(512, 128);
    GlyphRenderer glyphs(bold, 96);
    // The letters go on a separate black canvas, so the glow pass below reads only the letters.
    DrawText(letters, glyphs, "ZEPHO", 100, 72, {255, 255, 255}, {200, 240, 255}, 10);
    Image image(512, 128);
    // Sampling every second pixel within ±6 gives 7 × 7 = 49 samples, hence the divisor 49 below.
    // Near the image edges fewer samples count but the divisor stays, so the glow is weaker there.
    const int radius = 6;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 512; ++x)
        {
            double glow = 0;
            for (int dy = -radius; dy <= radius; dy += 2)
                for (int dx = -radius; dx <= radius; dx += 2)
                {
                    const int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= 512 || sy >= 128) continue;
                    // Only the red channel is used as the letters' brightness.
                    glow += letters.At(sx, sy)[0];
                }
            glow /= 49.0;
            const uint8_t* p = letters.At(x, y);
            // Glow weighted towards green and blue makes the cyan halo. Sums can exceed 255 (up to
            // 229.5 + 255), and Set clamps them.
            image.Set(x, y, static_cast<int>(p[0] * 0.9 + glow * 0.1),
                      static_cast<int>(p[1] * 0.9 + glow * 0.8), static_cast<int>(p[2] * 0.9 + glow * 1.0));
        }
    return image;
}
} // namespace

bool MakeShowAssets(const std::string& dir, const char* boldFont, const char* sansFont)
{
    // The write comes before `&& ok`, so every file is attempted even after an earlier failure,
    // and `ok` reports whether all succeeded.
    bool ok = true;
    for (size_t part = 0; part < kParts.size(); ++part)
        ok = WriteJpeg(dir + "/loading_" + std::to_string(part + 1) + ".jpg",
                       LoadingImage(part, boldFont, sansFont), 90) &&
             ok;
    // Only parts 2–5 have a background; the first part has none.
    for (int part = 2; part <= 5; ++part)
        ok = WriteJpeg(dir + "/back_" + std::to_string(part) + ".jpg", Background(part), 90) && ok;
    ok = WriteJpeg(dir + "/zepho.jpg", Logo(boldFont), 92) && ok;
    return ok;
}
} // namespace showgen
