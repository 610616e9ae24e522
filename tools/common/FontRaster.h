#pragma once
// Drawing TrueType glyphs into the player's two kinds of font image, shared by the show asset generator and
// zepho-font:
//   - the bitmap font: glyphs of "!" to "~" in bands of 16, red separator pixels on each band's top row and
//     a red height marker in column 0 (what the device's font loader measures);
//   - the cell font of the text layer: a 512 x 512 sheet of 32 x 32 cells, 16 to a row from "!", and a
//     blurred copy of it for the glow pass.
// Everything here is deterministic: the same font file and options give the same bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fontraster
{
// An RGB picture, 3 bytes a pixel, rows top to bottom.
struct RgbImage
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    RgbImage() = default;
    RgbImage(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0)
    {
    }
    void Set(int x, int y, int r, int g, int b);
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// A colour as three fractions of `scale`: a coverage v becomes (v * r / scale, v * g / scale, v * b / scale).
// The default is white.
struct Tint
{
    int r = 255, g = 255, b = 255;
    int scale = 255;

    static Tint FromRgb(uint32_t rrggbb)
    {
        return {static_cast<int>(rrggbb >> 16 & 0xFF), static_cast<int>(rrggbb >> 8 & 0xFF),
                static_cast<int>(rrggbb & 0xFF), 255};
    }
};

// One rendered glyph: 8-bit coverage, its placement against the pen position and baseline, its advance.
struct Glyph
{
    int left = 0; // from the pen to the first column
    int top = 0;  // from the baseline up to the first row
    int width = 0, rows = 0;
    int advance = 0;
    std::vector<uint8_t> coverage; // width x rows
};

// Synthetic styles, for a font file that has no bold or italic face of its own.
struct Synthesis
{
    bool embolden = false;
    bool slant = false;
};

// A FreeType face at one pixel size. Open reports why it failed instead of stopping the program.
class FontFace
{
public:
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    static std::unique_ptr<FontFace> Open(const std::string& file, int faceIndex, int pixelHeight,
                                          Synthesis synthesis, std::string* error);

    Glyph Render(char32_t code) const;
    bool HasGlyph(char32_t code) const;
    int PixelHeight() const { return m_pixelHeight; }
    int Ascender() const;
    int LineHeight() const;
    std::string FamilyName() const;
    std::string StyleName() const;

private:
    FontFace() = default;
    struct Handles;
    std::unique_ptr<Handles> m_ft;
    int m_pixelHeight = 0;
    Synthesis m_synthesis;
};

// Grows a glyph by `radius` pixels on every side: the coverage of a round pen of that radius drawn along
// the glyph's shape (its outline band). The glyph keeps its place; its advance grows by 2 * radius.
Glyph Dilate(const Glyph& glyph, int radius);

// Letter colour, and an optional outline of `outline` pixels in its own colour behind the letters.
struct LetterStyle
{
    Tint color;
    int outline = 0;
    Tint outlineColor{0, 0, 0, 255};
};

// The bitmap font. bandHeight 0 takes the face's line height plus the separator row.
RgbImage DrawBitmapFont(const FontFace& face, const LetterStyle& style, int bandHeight = 0);

inline constexpr int kCellSheetSide = 512;
inline constexpr int kCell = 32;
inline constexpr int kCellsPerRow = 16;

// The cell font's sheets: the letters, their coverage as a grey alpha map, the blurred glow and its alpha
// map.
struct CellSheets
{
    RgbImage letters, alpha, glow, glowAlpha;
};

struct CellStyle
{
    LetterStyle letters;
    Tint glow{60, 85, 100, 100}; // a pale blue halo
    int baseline = 0;            // in the cell; 0 centres the ink of "!".."~" vertically
};

// Coverage of the whole 512 x 512 sheet: each glyph centred in its cell on a common baseline, nothing
// outside its own cell. outline > 0 adds the outline band (then `fill` receives the letters' own coverage).
std::vector<uint8_t> CellCoverage(const FontFace& face, int baseline, int outline = 0,
                                  std::vector<uint8_t>* fill = nullptr);
// The baseline that centres the printable characters' ink in a cell.
int CenteredCellBaseline(const FontFace& face);
// The printable characters whose shape (with an outline of `outline` pixels) is cut at the edges of its
// cell when drawn on `baseline`; empty when every glyph fits.
std::string CellOverflow(const FontFace& face, int baseline, int outline = 0);
// A Gaussian blur of each cell on its own, brightened so that the halo shows, not only the blurred stroke.
std::vector<uint8_t> BlurCells(const std::vector<uint8_t>& coverage);
CellSheets DrawCellFont(const FontFace& face, const CellStyle& style);

// PNG writer (RGB, 8 bits a channel). False with the reason in *error when the file cannot be written.
bool WritePng(const std::string& path, const RgbImage& image, std::string* error = nullptr);
} // namespace fontraster
