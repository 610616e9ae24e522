/*
 * Rasterises the printable ASCII range "!" to "~" of a FreeType face into the two font image
 * layouts, and writes RGB pictures as PNG. FontFace::Open sets up the library and face at one
 * pixel size, and Render then yields each character as a Glyph of 8-bit coverage. Dilate turns a
 * glyph into its outline band, and Compose mixes fill and band coverage into a colour.
 * DrawBitmapFont packs per-glyph boxes into bands with red marker pixels. CellCoverage, BlurCells
 * and DrawCellFont lay the glyphs into fixed 32-pixel cells and derive the alpha, glow and
 * glow-alpha sheets from the same coverage.
 */
#include "FontRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace fontraster
{
namespace
{
constexpr int kFirst = 33; // "!"
constexpr int kLast = 126; // "~"
// 94 characters, so the bitmap font has six bands, the last holding 14, and the cell sheet fills
// its first six rows of cells.
constexpr int kGlyphCount = kLast - kFirst + 1;
constexpr int kGlyphsPerBand = 16;

// FT_Error_String can return null, for example when FreeType was built without error strings, so
// the numeric code is the fallback.
std::string FreeTypeError(FT_Error code)
{
    const char* text = FT_Error_String(code);
    return text ? text : "FreeType error " + std::to_string(code);
}

// Integer arithmetic that truncates, so a coverage of 255 with part equal to scale gives exactly
// part, and 128 with part 255 and scale 255 gives 128.
int Scale(int v, int part, int scale)
{
    return v * part / scale;
}

// A letter pixel from its fill coverage `a` and outline coverage `o` (o >= a): the letters over the outline.
std::array<int, 3> Compose(int a, int o, const LetterStyle& style)
{
    const Tint& c = style.color;
    // Without an outline the pixel is the letter colour weighted by fill coverage only, and any
    // outline coverage passed in is ignored.
    if (style.outline <= 0) return {Scale(a, c.r, c.scale), Scale(a, c.g, c.scale), Scale(a, c.b, c.scale)};
    const Tint& e = style.outlineColor;
    // The outline shows only where the letter does not, weighted by what the fill leaves. For a=0
    // and o=255 the rim is 255, which gives pure outline colour, and for a=128 and o=255 it is
    // 127*255/255 = 127. The two terms can sum above 255, and RgbImage::Set clamps them.
    const int rim = (255 - a) * o / 255;
    return {Scale(a, c.r, c.scale) + Scale(rim, e.r, e.scale),
            Scale(a, c.g, c.scale) + Scale(rim, e.g, e.scale),
            Scale(a, c.b, c.scale) + Scale(rim, e.b, e.scale)};
}

// Copies a glyph's coverage into a box of boxWidth x boxHeight whose pen sits at (penX, baseline); rows
// above minY and everything outside the box are left out.
void Stamp(const Glyph& g, int penX, int baseline, int minY, int boxWidth, int boxHeight,
           std::vector<uint8_t>& box)
{
    for (int row = 0; row < g.rows; ++row)
        for (int col = 0; col < g.width; ++col)
        {
            // The glyph's own left bearing and top offset place its bitmap against the pen and
            // baseline, so row 0 of the bitmap lands g.top rows above the baseline.
            const int x = penX + g.left + col;
            const int y = baseline - g.top + row;
            // Pixels that fall outside are dropped silently rather than growing the box, so a
            // glyph wider than its box is cut.
            if (x < 0 || x >= boxWidth || y < minY || y >= boxHeight) continue;
            box[static_cast<size_t>(y) * static_cast<size_t>(boxWidth) + static_cast<size_t>(x)] =
                g.coverage[static_cast<size_t>(row) * static_cast<size_t>(g.width) +
                           static_cast<size_t>(col)];
        }
}
} // namespace

void RgbImage::Set(int x, int y, int r, int g, int b)
{
    // Out-of-range coordinates are ignored, which lets callers draw markers without checking the
    // image size first.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    // Channels are clamped instead of wrapping, so summed colours above 255 saturate.
    p[0] = static_cast<uint8_t>(std::clamp(r, 0, 255));
    p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
    p[2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
}

struct FontFace::Handles
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Handles()
    {
        // The face is released before the library that owns it. Either handle may still be null
        // when Open failed partway, and then that release is skipped.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

FontFace::~FontFace() = default;

std::unique_ptr<FontFace> FontFace::Open(const std::string& file, int faceIndex, int pixelHeight,
                                         Synthesis synthesis, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<FontFace>
    {
        if (error) *error = why;
        return nullptr;
    };
    // A failure returns null, and destroying the half-built FontFace releases whatever FreeType
    // handles were already created.
    if (pixelHeight <= 0) return fail("the pixel size must be positive");
    std::unique_ptr<FontFace> font(new FontFace());
    font->m_ft = std::make_unique<Handles>();
    font->m_pixelHeight = pixelHeight;
    font->m_synthesis = synthesis;
    if (FT_Error e = FT_Init_FreeType(&font->m_ft->library)) return fail(FreeTypeError(e));
    if (FT_Error e = FT_New_Face(font->m_ft->library, file.c_str(), faceIndex, &font->m_ft->face))
        return fail(e == FT_Err_Cannot_Open_Resource  ? "cannot open the file"
                    : e == FT_Err_Unknown_File_Format ? "not a font file (unknown file format)"
                                                      : FreeTypeError(e));
    // Width 0 asks FreeType to use the same value as the height, so pixelHeight sets the nominal
    // em size.
    if (FT_Error e = FT_Set_Pixel_Sizes(font->m_ft->face, 0, static_cast<FT_UInt>(pixelHeight)))
        return fail("no size of " + std::to_string(pixelHeight) + " pixels: " + FreeTypeError(e));
    return font;
}

Glyph FontFace::Render(char32_t code) const
{
    Glyph g;
    FT_Face face = m_ft->face;
    // Synthetic styles need the outline before rasterising, so that path loads without rendering,
    // slants and thickens the outline slot, and renders it afterwards.
    const bool synthetic = m_synthesis.embolden || m_synthesis.slant;
    if (!synthetic)
    {
        // A character that fails to load yields an empty Glyph with zero size and advance, which
        // later code treats as a blank cell or a minimum-width box.
        if (FT_Load_Char(face, code, FT_LOAD_RENDER)) return g;
    }
    else
    {
        if (FT_Load_Char(face, code, FT_LOAD_DEFAULT)) return g;
        if (m_synthesis.slant) FT_GlyphSlot_Oblique(face->glyph);
        if (m_synthesis.embolden) FT_GlyphSlot_Embolden(face->glyph);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) return g;
    }
    const FT_GlyphSlot slot = face->glyph;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(slot->bitmap.width);
    g.rows = static_cast<int>(slot->bitmap.rows);
    // FreeType advances are 26.6 fixed point, so shifting by 6 drops the fraction, for example 640
    // becomes 10 pixels.
    g.advance = static_cast<int>(slot->advance.x >> 6);
    // The coverage is sized even when the copy below is skipped, so it is always width*rows zeros
    // at the least.
    g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
    // Only 8-bit grey bitmaps flowing downwards are copied; a face that renders another mode leaves the
    // glyph blank.
    if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && slot->bitmap.pitch >= g.width && slot->bitmap.buffer)
        for (int row = 0; row < g.rows; ++row)
            std::memcpy(&g.coverage[static_cast<size_t>(row) * static_cast<size_t>(g.width)],
                        slot->bitmap.buffer + static_cast<ptrdiff_t>(row) * slot->bitmap.pitch,
                        static_cast<size_t>(g.width));
    return g;
}

bool FontFace::HasGlyph(char32_t code) const
{
    // Glyph index 0 is FreeType's missing-glyph slot, so any other index means the face maps the
    // character.
    return FT_Get_Char_Index(m_ft->face, code) != 0;
}

int FontFace::Ascender() const
{
    // Size metrics are 26.6 fixed point, and the shift rounds toward negative infinity to whole
    // pixels.
    return static_cast<int>(m_ft->face->size->metrics.ascender >> 6);
}

int FontFace::LineHeight() const
{
    return static_cast<int>(m_ft->face->size->metrics.height >> 6);
}

std::string FontFace::FamilyName() const
{
    return m_ft->face->family_name ? m_ft->face->family_name : "";
}

std::string FontFace::StyleName() const
{
    return m_ft->face->style_name ? m_ft->face->style_name : "";
}

Glyph Dilate(const Glyph& glyph, int radius)
{
    // A radius of zero or less returns a copy of the glyph unchanged, which lets callers pass
    // outline 0 straight through.
    if (radius <= 0) return glyph;
    Glyph out;
    // The bitmap grows by radius on every side while its top-left moves out by the same amount, so
    // the source pixels stay where they were relative to pen and baseline.
    out.left = glyph.left - radius;
    out.top = glyph.top + radius;
    out.width = glyph.width + 2 * radius;
    out.rows = glyph.rows + 2 * radius;
    out.advance = glyph.advance + 2 * radius;
    out.coverage.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.rows), 0);
    // A round pen: the offsets within the radius, with a soft rim half a pixel wide.
    struct Tap
    {
        int dx, dy, weight; // weight out of 256
    };
    std::vector<Tap> pen;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
        {
            const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            // The weight is 1 inside radius-0.5, falls linearly to 0 at radius+0.5 and is cut off
            // beyond that. For radius 1 the centre tap gets 256, the four edge neighbours get 128,
            // and the diagonals at distance 1.414 get lround(0.086*256) = 22.
            const double w = std::clamp(radius + 0.5 - d, 0.0, 1.0);
            if (w > 0) pen.push_back({dx, dy, static_cast<int>(std::lround(w * 256))});
        }
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.width; ++x)
        {
            int best = 0;
            for (const Tap& t : pen)
            {
                // Output pixel (x, y) corresponds to source pixel (x-radius, y-radius), and each
                // tap looks at a neighbour of it.
                const int sx = x - radius + t.dx, sy = y - radius + t.dy;
                if (sx < 0 || sy < 0 || sx >= glyph.width || sy >= glyph.rows) continue;
                const int v = glyph.coverage[static_cast<size_t>(sy) * static_cast<size_t>(glyph.width) +
                                             static_cast<size_t>(sx)] *
                              t.weight / 256;
                // Taking the maximum rather than a sum keeps full-coverage strokes at 255 and
                // gives a morphological dilation with soft edges.
                best = std::max(best, v);
            }
            out.coverage[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(best);
        }
    return out;
}

RgbImage DrawBitmapFont(const FontFace& face, const LetterStyle& style, int bandHeight)
{
    // The extra row is the separator row that sits above each glyph.
    const int height = bandHeight > 0 ? bandHeight : face.LineHeight() + 1;
    const int outline = std::max(0, style.outline);
    struct Box
    {
        int width;
        std::vector<uint8_t> fill, ring; // width x height each
    };
    std::vector<Box> boxes;
    // The outline extends above the ascender, so the baseline moves down by its width to keep the
    // outline inside the box.
    const int baseline = face.Ascender() + outline;
    for (int c = kFirst; c <= kLast; ++c)
    {
        const Glyph glyph = face.Render(static_cast<char32_t>(c));
        // A glyph with no advance, such as a failed load, still gets a box 3 pixels wide, and the
        // outline adds its width on both sides.
        const int width = std::max(3, glyph.advance) + 2 * outline;
        Box box{width, std::vector<uint8_t>(static_cast<size_t>(width) * height, 0), {}};
        // Row 0 of a band carries the separators, so the glyph starts one row lower.
        Stamp(glyph, outline, baseline + 1, 1, width, height, box.fill);
        if (outline > 0)
        {
            box.ring.assign(box.fill.size(), 0);
            // The dilated band is stamped with the same pen and baseline as the fill, because
            // Dilate keeps the glyph in place.
            Stamp(Dilate(glyph, outline), outline, baseline + 1, 1, width, height, box.ring);
        }
        boxes.push_back(std::move(box));
    }
    // Rounds up: (94+15)/16 = 6 bands.
    const int bands = (kGlyphCount + kGlyphsPerBand - 1) / kGlyphsPerBand;
    // Gives the index one past the last glyph of band b, capped at the glyph count, so band 5
    // covers glyphs 80 to 93.
    auto bandGlyphs = [](int b) { return std::min(kGlyphCount, (b + 1) * kGlyphsPerBand); };
    int imageWidth = 0;
    for (int b = 0; b < bands; ++b)
    {
        int w = 0;
        for (int i = b * kGlyphsPerBand; i < bandGlyphs(b); ++i)
            w += boxes[static_cast<size_t>(i)].width + 1;
        // The extra column leaves room for the band's second separator.
        imageWidth = std::max(imageWidth, w + 1);
    }
    // Each band takes height rows plus one blank row before the next band starts.
    RgbImage image(imageWidth, bands * (height + 1));
    for (int b = 0; b < bands; ++b)
    {
        const int top = b * (height + 1);
        int x = 0;
        for (int i = b * kGlyphsPerBand; i < bandGlyphs(b); ++i)
        {
            const Box& box = boxes[static_cast<size_t>(i)];
            for (int y = 0; y < height; ++y)
                for (int gx = 0; gx < box.width; ++gx)
                {
                    const size_t at =
                        static_cast<size_t>(y) * static_cast<size_t>(box.width) + static_cast<size_t>(gx);
                    const int a = box.fill[at];
                    // Without an outline the fill coverage is passed as its own outline coverage,
                    // and Compose ignores it anyway.
                    auto [r, g, bl] = Compose(a, outline > 0 ? box.ring[at] : a, style);
                    // A letter pixel never reads as a separator.
                    if (r >= 255 && g <= 0 && bl <= 0) bl = 1;
                    image.Set(x + gx, top + y, r, g, bl);
                }
            x += box.width;
            // The separator sits on the band's top row in the column just past the glyph's box.
            image.Set(x, top, 255, 0, 0); // end of this glyph
            ++x;
        }
        // The band's last separator and this one are adjacent red pixels, which marks the end of
        // the band. The final band gets only the single separator.
        if (b + 1 < bands) image.Set(x, top, 255, 0, 0); // second separator: end of band
    }
    // Column 0 at row height is the first blank row below band 0, so its y gives the band height.
    image.Set(0, height, 255, 0, 0); // height marker
    return image;
}

int CenteredCellBaseline(const FontFace& face)
{
    int above = 0, below = 0;
    for (int c = kFirst; c <= kLast; ++c)
    {
        const Glyph g = face.Render(static_cast<char32_t>(c));
        // Glyphs with no ink, such as a failed load, do not affect the extent.
        if (g.rows == 0) continue;
        above = std::max(above, g.top);
        below = std::max(below, g.rows - g.top);
    }
    // above is the tallest ink above the baseline and below the deepest ink beneath it. For above
    // 15 and below 4, (32+15-4+1)/2 = 22, so the ink spans rows 7 to 25 with 7 blank rows above
    // and 6 below.
    return (kCell + above - below + 1) / 2;
}

std::string CellOverflow(const FontFace& face, int baseline, int outline)
{
    std::string cut;
    for (int c = kFirst; c <= kLast; ++c)
    {
        const Glyph shape = Dilate(face.Render(static_cast<char32_t>(c)), outline);
        if (shape.rows == 0) continue;
        const int top = baseline - shape.top;
        // Only the width is tested horizontally, because CellCoverage centres each glyph on its
        // ink rather than on its bearing.
        if (shape.width > kCell || top < 0 || top + shape.rows > kCell) cut += static_cast<char>(c);
    }
    return cut;
}

std::vector<uint8_t> CellCoverage(const FontFace& face, int baseline, int outline, std::vector<uint8_t>* fill)
{
    const size_t side = kCellSheetSide;
    std::vector<uint8_t> coverage(side * side, 0);
    if (fill) fill->assign(side * side, 0);
    for (int c = kFirst; c <= kLast; ++c)
    {
        const int index = c - kFirst;
        // With 16 cells to a row, index 17 ("2") lands at cellX 32 and cellY 32.
        const int cellX = (index % kCellsPerRow) * kCell, cellY = (index / kCellsPerRow) * kCell;
        const Glyph glyph = face.Render(static_cast<char32_t>(c));
        const Glyph shape = Dilate(glyph, outline);
        // Centred on its ink, not on its advance; nothing leaves its cell, so a glyph never shows in its
        // neighbour's quad.
        const int left = cellX + (kCell - shape.width) / 2;
        // The glyph's left bearing is ignored here, since x0 already carries the centred ink
        // position.
        auto put = [&](const Glyph& g, int x0, std::vector<uint8_t>& into)
        {
            for (int row = 0; row < g.rows; ++row)
                for (int col = 0; col < g.width; ++col)
                {
                    const int x = x0 + col;
                    const int y = cellY + baseline - g.top + row;
                    if (x < cellX || x >= cellX + kCell || y < cellY || y >= cellY + kCell) continue;
                    into[static_cast<size_t>(y) * side + static_cast<size_t>(x)] =
                        g.coverage[static_cast<size_t>(row) * static_cast<size_t>(g.width) +
                                   static_cast<size_t>(col)];
                }
        };
        put(shape, left, coverage);
        // The fill starts outline columns to the right of the dilated band, because the band was
        // widened by that much on its left.
        if (fill) put(glyph, left + std::max(0, outline), *fill);
    }
    return coverage;
}

std::vector<uint8_t> BlurCells(const std::vector<uint8_t>& coverage)
{
    constexpr int radius = 5;
    constexpr double sigma = 2.6;
    constexpr int side = kCellSheetSide;
    std::array<double, 2 * radius + 1> kernel{};
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[static_cast<size_t>(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
    // Normalising makes the taps sum to 1, so a uniform area keeps its value before the
    // brightening below.
    for (double& k : kernel)
        k /= sum;
    std::vector<double> pass(coverage.size(), 0.0), out(coverage.size(), 0.0);
    auto at = [](int x, int y) { return static_cast<size_t>(y) * side + static_cast<size_t>(x); };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            // Taps in a neighbouring cell are skipped rather than renormalised, so no halo bleeds
            // across cells and the blur fades near cell edges.
            const int cellX = x / kCell * kCell;
            double v = 0;
            for (int i = -radius; i <= radius; ++i)
            {
                const int sx = x + i;
                if (sx >= cellX && sx < cellX + kCell)
                    v += kernel[static_cast<size_t>(i + radius)] * coverage[at(sx, y)];
            }
            // The horizontal pass writes into pass, and the vertical pass reads only from it,
            // which keeps the two directions separate.
            pass[at(x, y)] = v;
        }
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const int cellY = y / kCell * kCell;
            double v = 0;
            for (int i = -radius; i <= radius; ++i)
            {
                const int sy = y + i;
                if (sy >= cellY && sy < cellY + kCell)
                    v += kernel[static_cast<size_t>(i + radius)] * pass[at(x, sy)];
            }
            out[at(x, y)] = v;
        }
    std::vector<uint8_t> blurred(coverage.size());
    for (size_t i = 0; i < out.size(); ++i)
        blurred[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(out[i] * 2.4)), 0, 255));
    return blurred;
}

CellSheets DrawCellFont(const FontFace& face, const CellStyle& style)
{
    const int outline = std::max(0, style.letters.outline);
    const int baseline = style.baseline > 0 ? style.baseline : CenteredCellBaseline(face);
    std::vector<uint8_t> fill;
    const std::vector<uint8_t> shape = CellCoverage(face, baseline, outline, outline > 0 ? &fill : nullptr);
    // With an outline, the letter colour is weighted by the bare letter coverage and shape carries
    // the outline band. Without one, the single coverage serves both roles.
    const std::vector<uint8_t>& letters = outline > 0 ? fill : shape;
    // The glow blurs the full shape, including any outline band.
    const std::vector<uint8_t> blurred = BlurCells(shape);
    CellSheets sheets{RgbImage(kCellSheetSide, kCellSheetSide), RgbImage(kCellSheetSide, kCellSheetSide),
                      RgbImage(kCellSheetSide, kCellSheetSide), RgbImage(kCellSheetSide, kCellSheetSide)};
    const Tint& glow = style.glow;
    for (int y = 0; y < kCellSheetSide; ++y)
        for (int x = 0; x < kCellSheetSide; ++x)
        {
            const size_t i = static_cast<size_t>(y) * kCellSheetSide + static_cast<size_t>(x);
            const auto [r, g, b] = Compose(letters[i], shape[i], style.letters);
            sheets.letters.Set(x, y, r, g, b);
            // The alpha sheet repeats the shape coverage in all three channels, so it covers
            // letters and outline together.
            sheets.alpha.Set(x, y, shape[i], shape[i], shape[i]);
            const int v = blurred[i];
            sheets.glow.Set(x, y, Scale(v, glow.r, glow.scale), Scale(v, glow.g, glow.scale),
                            Scale(v, glow.b, glow.scale));
            sheets.glowAlpha.Set(x, y, v, v, v);
        }
    return sheets;
}

bool WritePng(const std::string& path, const RgbImage& image, std::string* error)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
    {
        if (error) *error = std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this point, which frees the encoder, closes the
    // file and returns false.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        if (error) *error = "the PNG encoder failed";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&image.rgb[static_cast<size_t>(y) * image.width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data can fail only at flush or close, so both are checked before success is
    // reported.
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    // errno is saved before fclose can overwrite it, so a failed flush reports its own cause.
    const int savedErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!flushed || !closed)
    {
        if (error) *error = std::strerror(flushed ? errno : savedErrno);
        return false;
    }
    return true;
}
} // namespace fontraster
