// The launcher's skin: "Main.png" (the background, 0xFF00FF outside the window's outline),
// "AlphaTest.png", "ButtonMapping.png" (each button's rectangle in its key colour) and the three
// pictures of each of the nine buttons. Everything is drawn here; the labels are rendered with FreeType.
#include "ShowgenCommon.h"

namespace showgen
{
namespace
{
constexpr int kWidth = 440;
constexpr int kHeight = 300;

struct Rgb
{
    double r, g, b;
};

struct ButtonLayout
{
    const char* name;
    uint32_t key;
    const char* label;
    int x, y, w, h;
};

// The nine buttons with their key colours; three columns under the title.
constexpr ButtonLayout kButtons[] = {
    {"Res640", 0x0000FF, "640 x 480", 34, 118, 118, 30},
    {"Res800", 0x00FF00, "800 x 600", 34, 156, 118, 30},
    {"Res1024", 0x00FFFF, "1024 x 768", 34, 194, 118, 30},
    {"Depth16", 0xFF0000, "16 bits", 166, 118, 112, 30},
    {"Depth32", 0xFF00FF, "32 bits", 166, 156, 112, 30},
    {"FullScreen", 0xFFFF00, "Full screen", 166, 194, 112, 30},
    {"Start", 0x7F0000, "START", 294, 112, 112, 48},
    {"Quit", 0x007F00, "Quit", 294, 170, 112, 26},
    {"ZephoWS", 0x00007F, "zepho.com", 294, 204, 112, 22},
};

// Signed distance from (x, y) to a rectangle with corners rounded by radius: negative inside, zero
// on the edge. For a 0..10 square with radius 2, the centre (5, 5) gives hx = hy = 3, qx = qy = -3
// and an outside term of 0, so the result is -3 - 2 = -5, which is five units from every side.
double RoundedBoxDistance(double x, double y, double left, double top, double right, double bottom,
                          double radius)
{
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
    const double qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    // The hypot term measures past the rounded corner when outside; the min/max term gives the
    // negative depth to the nearest side when inside.
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// The window's outline: a rounded body, a round badge rising above it for the title and a smaller
// one at the lower right. Negative inside.
double OutlineDistance(double x, double y)
{
    const double body = RoundedBoxDistance(x, y, 8, 70, kWidth - 9, kHeight - 26, 30);
    const double badge = std::hypot(x - 150, y - 66) - 62;
    const double ear = std::hypot(x - (kWidth - 64), y - (kHeight - 34)) - 32;
    // Taking the minimum joins the three shapes into one outline.
    return std::min({body, badge, ear});
}

void Blend(Image& image, int x, int y, Rgb colour, double alpha)
{
    // Pixels off the image and zero coverage are dropped, so glyphs or dots that overhang an edge
    // are clipped.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height || alpha <= 0) return;
    // Alpha above 1 is clamped so the blend never overshoots the colour.
    alpha = std::min(alpha, 1.0);
    uint8_t* p = image.At(x, y);
    image.Set(x, y, static_cast<int>(std::lround(p[0] * (1 - alpha) + colour.r * alpha)),
              static_cast<int>(std::lround(p[1] * (1 - alpha) + colour.g * alpha)),
              static_cast<int>(std::lround(p[2] * (1 - alpha) + colour.b * alpha)));
}

int TextWidth(GlyphRenderer& glyphs, const std::string& text)
{
    int width = 0;
    for (char c : text)
        width += static_cast<int>(glyphs.Render(c)->advance.x >> 6);
    return width;
}

void DrawText(Image& image, GlyphRenderer& glyphs, int x, int baseline, const std::string& text, Rgb colour)
{
    for (char c : text)
    {
        FT_GlyphSlot slot = glyphs.Render(c);
        for (unsigned row = 0; row < slot->bitmap.rows; ++row)
            for (unsigned col = 0; col < slot->bitmap.width; ++col)
                Blend(image, x + slot->bitmap_left + static_cast<int>(col),
                      baseline - slot->bitmap_top + static_cast<int>(row), colour,
                      slot->bitmap.buffer[row * slot->bitmap.pitch + col] / 255.0);
        x += static_cast<int>(slot->advance.x >> 6);
    }
}

void DrawCentredText(Image& image, GlyphRenderer& glyphs, int centreX, int baseline, const std::string& text,
                     Rgb colour)
{
    // Integer halving of the width: a 51-pixel label starts 25 pixels left of centreX.
    DrawText(image, glyphs, centreX - TextWidth(glyphs, text) / 2, baseline, text, colour);
}

Image MakeBackground(GlyphRenderer& title, GlyphRenderer& small)
{
    Image image(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            // Sampled at the pixel centre.
            const double d = OutlineDistance(x + 0.5, y + 0.5);
            // Outside pixels get exactly 255, 0, 255, the value MakeLauncherAssets tests for
            // transparency. Inside pixels start with green of at least 20 and the rim pulls green
            // towards 170, so the fill never hits the key.
            if (d > 0)
            {
                image.Set(x, y, 255, 0, 255);
                continue;
            }
            // Deep violet to night blue, with faint rings around the badge.
            const double t = static_cast<double>(y) / kHeight;
            const double rings = 0.5 + 0.5 * std::sin(std::hypot(x - 150.0, y - 66.0) * 0.09);
            Rgb colour{34 + 26 * (1 - t) + 10 * rings, 20 + 12 * t + 6 * rings, 58 + 40 * t + 14 * rings};
            // A bright rim just inside the outline, fading inwards.
            const double rim = std::exp(d * 0.45);
            colour = {colour.r + (250 - colour.r) * rim * 0.9, colour.g + (170 - colour.g) * rim * 0.9,
                      colour.b + (70 - colour.b) * rim * 0.9};
            image.Set(x, y, static_cast<int>(colour.r), static_cast<int>(colour.g),
                      static_cast<int>(colour.b));
        }
    // Text is drawn after the fill so it blends over the gradient; the second argument is the
    // baseline row.
    DrawCentredText(image, title, 150, 58, "VASPE", {255, 214, 120});
    DrawCentredText(image, small, 150, 80, "by Zepho Group", {210, 190, 235});
    DrawText(image, small, 36, 110, "RESOLUTION", {170, 150, 210});
    DrawText(image, small, 168, 110, "DISPLAY", {170, 150, 210});
    DrawText(image, small, 36, 250, "Enter starts, Escape quits", {150, 135, 190});
    return image;
}

// Each button gets one picture per look, named by the suffixes in MakeLauncherAssets.
enum class Look
{
    Disabled,
    Hover,
    Enabled
};

// A pill on the background's own pixels, so its rounded corners sit on the skin.
Image MakeButton(const Image& background, const ButtonLayout& button, Look look, GlyphRenderer& label)
{
    // Rows are copied straight from the background, so every button rectangle must lie within the
    // 440 x 300 canvas; the widest, Start, ends at x = 406.
    Image image(button.w, button.h);
    for (int y = 0; y < button.h; ++y)
        std::memcpy(image.At(0, y),
                    &background.rgb[(static_cast<size_t>(button.y + y) * kWidth + button.x) * 3],
                    static_cast<size_t>(button.w) * 3);
    // Only the Start button counts as the action: it gets a lower baseline here, the 18-point font
    // there, and never the lit dot.
    const bool action = button.key == 0x7F0000;
    const Rgb fill = look == Look::Enabled ? Rgb{236, 142, 40}
                     : look == Look::Hover ? Rgb{92, 70, 150}
                                           : Rgb{52, 40, 88};
    const Rgb edge = look == Look::Disabled ? Rgb{120, 100, 170} : Rgb{255, 220, 150};
    const Rgb text = look == Look::Enabled ? Rgb{40, 16, 8}
                     : look == Look::Hover ? Rgb{255, 240, 210}
                                           : Rgb{200, 190, 225};
    // Half the height less one makes the ends fully round. For h = 30 the box spans y 1 to 29, so
    // hy = 14 - 14 = 0.
    const double radius = button.h / 2.0 - 1;
    for (int y = 0; y < button.h; ++y)
        for (int x = 0; x < button.w; ++x)
        {
            const double d = RoundedBoxDistance(x + 0.5, y + 0.5, 1, 1, button.w - 1, button.h - 1, radius);
            // Gives one pixel of antialiasing: d = -0.5 is full cover and d = 0.5 is none.
            const double inside = std::clamp(0.5 - d, 0.0, 1.0);
            // Shading runs from 1.125 at the top row to just under 0.875 at the bottom.
            const double shade = 1.0 + 0.25 * (0.5 - static_cast<double>(y) / button.h);
            Blend(image, x, y, {fill.r * shade, fill.g * shade, fill.b * shade}, inside);
            // The edge line peaks 0.8 pixels inside the outline and covers d from -2 to 0.4.
            Blend(image, x, y, edge, std::clamp(1.2 - std::abs(d + 0.8), 0.0, 1.0));
        }
    const int baseline = button.h / 2 + (action ? 7 : 5);
    DrawCentredText(image, label, button.w / 2, baseline, button.label, text);
    // The dot centres at x = 10 and mid-height, with a radius of about 3.5 and a one-pixel soft
    // edge, inside the 16 columns scanned.
    if (look == Look::Enabled && !action)
    {
        // A lit dot at the left end of a chosen setting.
        for (int y = 0; y < button.h; ++y)
            for (int x = 0; x < 16; ++x)
                Blend(image, x, y, {255, 255, 230},
                      std::clamp(3.5 - std::hypot(x - 10.0, y - button.h / 2.0), 0.0, 1.0));
    }
    return image;
}
} // namespace

bool MakeLauncherAssets(const std::string& dir, const char* sansFont, const char* boldFont)
{
    GlyphRenderer title(boldFont, 30);
    GlyphRenderer small(sansFont, 12);
    GlyphRenderer label(boldFont, 13);
    GlyphRenderer big(boldFont, 18);

    const Image background = MakeBackground(title, small);
    Image alpha(kWidth, kHeight), mapping(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const uint8_t* p = background.rgb.data() + (static_cast<size_t>(y) * kWidth + x) * 3;
            // Transparent exactly where MakeBackground wrote the key colour.
            const int a = (p[0] == 255 && p[1] == 0 && p[2] == 255) ? 0 : 255;
            alpha.Set(x, y, a, a, a);
        }
    // && short-circuits here, so AlphaTest.png is not written if Main.png fails.
    bool ok = WritePng(dir + "/Main.png", background) && WritePng(dir + "/AlphaTest.png", alpha);

    for (const ButtonLayout& button : kButtons)
    {
        // The nine rectangles do not overlap: the columns span x 34-152, 166-278 and 294-406. Each
        // pixel therefore holds a single key, split into its red, green and blue bytes.
        for (int y = button.y; y < button.y + button.h; ++y)
            for (int x = button.x; x < button.x + button.w; ++x)
                mapping.Set(x, y, static_cast<int>(button.key >> 16),
                            static_cast<int>((button.key >> 8) & 0xFF), static_cast<int>(button.key & 0xFF));
        GlyphRenderer& font = button.key == 0x7F0000 ? big : label;
        const std::string base = dir + "/" + button.name;
        // WritePng comes before && ok, so every picture is still attempted after an earlier
        // failure.
        ok = WritePng(base + "-Disabled.png", MakeButton(background, button, Look::Disabled, font)) && ok;
        ok = WritePng(base + "-Hover.png", MakeButton(background, button, Look::Hover, font)) && ok;
        ok = WritePng(base + "-Enabled.png", MakeButton(background, button, Look::Enabled, font)) && ok;
    }
    // Returns true only when every file was written.
    return WritePng(dir + "/ButtonMapping.png", mapping) && ok;
}
} // namespace showgen
