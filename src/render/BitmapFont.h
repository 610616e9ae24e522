#pragma once
// Bitmap font images: the glyphs of the characters "!" to "~" laid out in bands, single red pixels in the
// top row of a band marking where each glyph ends. A device's CreateFont loads the image into a surface and
// measures the glyph boxes here; printing itself goes through the device's text helper.
#include <array>
#include <cstdint>
#include <span>
#include <string>

class CRenderDevice;
class CSurface;

struct GlyphBox
{
    int x = 0, y = 0, width = 0, height = 0;
};

struct BitmapFontMetrics
{
    static constexpr int FirstChar = 33;
    static constexpr int GlyphCount = 94; // "!" .. "~"
    static constexpr uint32_t SeparatorColor = 0xFF0000;
    static constexpr int Spacing = 2; // pixels between printed glyphs

    int Height = 0;
    std::array<GlyphBox, GlyphCount> Glyphs{};
};

// The bitmap part of a font: the image in the display's pixel layout and the measured glyphs.
struct CBitmapFont
{
    std::string FileName;
    CSurface* Surface = nullptr; // owned by the font: give back with DeleteSurface
    int Width = 0;
    int Height = 0;
    BitmapFontMetrics Metrics;
};

// Fatal "Font system only accepts PNG files. ([%s] is invalid)" unless the extension is PNG.
void CheckBitmapFontName(const std::string& fileName);

// Measures the glyph boxes of a Pixel32 image (0x00RRGGBB, rows top to bottom). Fatal errors: no height
// marker in column 0, or a band that ends early. fileName only appears in the messages.
BitmapFontMetrics MeasureBitmapFont(std::span<const uint32_t> pixels, int width, int height,
                                    const std::string& fileName);

// The whole creation step of a device's CreateFont: name check, surface filled with the image in the
// display layout (through the device's CreateSurface), measuring. Every failure is a fatal error; a
// surface made before the failure is given back to the device.
CBitmapFont LoadBitmapFont(CRenderDevice& device, const std::string& fileName);
// Gives the surface back to the device.
void ReleaseBitmapFont(CRenderDevice& device, CBitmapFont& font);
