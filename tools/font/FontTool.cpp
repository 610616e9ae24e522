// zepho-font: draws a TrueType (or OpenType) font into the player's two kinds of font image: the bitmap
// font that the device's font loader measures ("font1.png") and the text layer's 512 x 512 cell font with
// its blurred copy for the glow. The font is a file or a family name looked up through fontconfig.
#include "FontLookup.h"
#include "FontRaster.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace fontraster;

namespace
{
// This text is printed only when --help or -h is the sole argument.
const char* kUsage =
    "Usage: zepho-font FONT [OPTIONS] OUTPUT...\n"
    "\n"
    "FONT is a font file (a path with \"/\" or a name ending in .ttf, .otf, .ttc, ...) or a family name\n"
    "that fontconfig knows (\"Arial\", \"DejaVu Sans\", \"Liberation Serif:condensed\").\n"
    "\n"
    "Outputs (at least one):\n"
    "  --bitmap OUT.png         the bitmap font: \"!\" to \"~\" in bands of 16 with red separators\n"
    "  --cells OUT.png          the text layer's 512 x 512 font of 32 x 32 cells\n"
    "  --alpha OUT.png          the cells' coverage as a grey alpha map (needed with --color or\n"
    "                           --outline; a white font is its own alpha map)\n"
    "  --glow OUT.png           the blurred copy of the cells for the glow pass\n"
    "  --glow-alpha OUT.png     the glow's coverage as a grey alpha map (needed when the glow colour's\n"
    "                           blue is not full; the default glow is its own alpha map)\n"
    "\n"
    "Options:\n"
    "  --size N                 glyph size in pixels (bitmap 4..96, default 15; cells 4..30, default 21)\n"
    "  --bold, --italic         the bold / italic face; drawn slanted or thickened when the font has none\n"
    "  --color RRGGBB           letter colour (default FFFFFF)\n"
    "  --outline N              an outline of N pixels (0..4, default 0) behind the letters\n"
    "  --outline-color RRGGBB   outline colour (default 000000)\n"
    "  --glow-color RRGGBB      glow colour (default 99D9FF, a pale blue)\n"
    "  --help                   this text\n"
    "\n"
    "Exit status: 0 on success, 1 when the font cannot be found or read or an output cannot be written,\n"
    "2 on wrong usage.\n";

// These defaults apply separately: the bitmap face and the cell face each open at their own size
// unless --size is given.
constexpr int kBitmapDefaultSize = 15;
constexpr int kCellDefaultSize = 21;

struct Options
{
    std::string font;
    std::optional<int> size;
    // The raw --size text is kept because its allowed range is known only after all outputs have
    // been parsed.
    std::string sizeText;
    bool bold = false, italic = false;
    Tint color;
    int outline = 0;
    Tint outlineColor{0, 0, 0, 255};
    // Left empty, the glow keeps CellStyle's default tint.
    std::optional<Tint> glowColor;
    std::string bitmap, cells, alpha, glow, glowAlpha;
};

// This is thrown for command-line mistakes and leads to exit status 2, while Error leads to 1.
struct UsageError
{
    std::string text;
};

int ParseInt(const std::string& option, const std::string& text, int low, int high, const char* what)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a base-10 number with nothing after it, and values outside low..high
    // or beyond long's range are rejected. The message gives the allowed range.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < low || v > high)
        throw UsageError{"bad " + std::string(what) + " \"" + text + "\" for " + option +
                         ": give whole pixels from " + std::to_string(low) + " to " + std::to_string(high)};
    return static_cast<int>(v);
}

Tint ParseColor(const std::string& option, const std::string& text)
{
    std::string hex = text;
    // A single leading "#" is accepted and stripped.
    if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
    char* end = nullptr;
    const unsigned long v = std::strtoul(hex.c_str(), &end, 16);
    // The signs and spaces that strtoul would skip or accept are refused, so only exactly six hex
    // digits pass.
    if (hex.size() != 6 || *end != '\0' || hex.find_first_of("+- ") != std::string::npos)
        throw UsageError{"bad colour \"" + text + "\" for " + option + ": give six hex digits RRGGBB"};
    return Tint::FromRgb(static_cast<uint32_t>(v));
}

Options Parse(int argc, char** argv)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        // The lambda consumes the next argument by advancing i, so the loop skips the value. An
        // option at the end of the line is reported as missing its value.
        auto value = [&]() -> const std::string&
        {
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            return args[++i];
        };
        if (a == "--bitmap")
            o.bitmap = value();
        else if (a == "--cells")
            o.cells = value();
        else if (a == "--alpha")
            o.alpha = value();
        else if (a == "--glow")
            o.glow = value();
        else if (a == "--glow-alpha")
            o.glowAlpha = value();
        else if (a == "--size")
            o.sizeText = value();
        else if (a == "--bold")
            o.bold = true;
        else if (a == "--italic")
            o.italic = true;
        else if (a == "--color")
            o.color = ParseColor(a, value());
        else if (a == "--outline")
            o.outline = ParseInt(a, value(), 0, 4, "outline");
        else if (a == "--outline-color")
            o.outlineColor = ParseColor(a, value());
        else if (a == "--glow-color")
            o.glowColor = ParseColor(a, value());
        else if (a.size() > 1 && a[0] == '-')
            throw UsageError{"unknown option " + a};
        else if (o.font.empty())
            o.font = a;
        else
            throw UsageError{"more than one font given (\"" + o.font + "\" and \"" + a + "\")"};
    }
    // The font is the only positional argument, and a lone "-" counts as one.
    if (o.font.empty()) throw UsageError{"no font given"};
    if (o.bitmap.empty() && o.cells.empty() && o.alpha.empty() && o.glow.empty() && o.glowAlpha.empty())
        throw UsageError{"nothing to make: give --bitmap and/or --cells"};
    // Any of the four cell outputs needs the cell face.
    const bool cellOutputs = !o.cells.empty() || !o.alpha.empty() || !o.glow.empty() || !o.glowAlpha.empty();
    // The cells are 32 pixels: a larger glyph would be cut at its cell's edges.
    if (std::find(args.begin(), args.end(), "--size") != args.end())
        o.size = cellOutputs ? ParseInt("--size", o.sizeText, 4, 30, "size")
                             : ParseInt("--size", o.sizeText, 4, 96, "size");
    // o.size stays empty without --size, so each face later falls back to its own default.
    return o;
}

// A runtime failure such as a missing font or an unwritable output, reported with exit status 1.
struct Error
{
    std::string text;
};

// The font file and the styles still to be drawn by hand (the face found lacks them).
struct ChosenFont
{
    std::string path;
    int faceIndex = 0;
    Synthesis synthesis;
};

ChosenFont Choose(const Options& o)
{
    ChosenFont chosen;
    // A font file is used as given, so every requested style is synthesised.
    if (LooksLikeFontFile(o.font))
    {
        std::error_code ec;
        // A folder can be opened as a stream on some systems, so it is rejected first with a
        // clearer message.
        if (std::filesystem::is_directory(o.font, ec))
            throw Error{"cannot read font file \"" + o.font + "\": it is a folder"};
        std::ifstream probe(o.font, std::ios::binary);
        if (!probe) throw Error{"cannot read font file \"" + o.font + "\": " + std::strerror(errno)};
        chosen.path = o.font;
        chosen.synthesis = {o.bold, o.italic};
        return chosen;
    }
    FontFile found;
    std::string why;
    if (!FindFontFile({o.font, o.bold, o.italic}, &found, &why)) throw Error{why};
    chosen.path = found.path;
    chosen.faceIndex = found.faceIndex;
    // Only the styles that the looked-up face lacks are drawn by hand. A real bold face found for
    // --bold is not thickened again.
    chosen.synthesis = {o.bold && !found.bold, o.italic && !found.italic};
    return chosen;
}

std::unique_ptr<FontFace> OpenFace(const ChosenFont& chosen, int size)
{
    std::string why;
    auto face = FontFace::Open(chosen.path, chosen.faceIndex, size, chosen.synthesis, &why);
    // The message names the file that was actually opened, which may differ from the family name
    // given.
    if (!face) throw Error{"cannot use font file \"" + chosen.path + "\": " + why};
    return face;
}

void Write(const std::string& path, const RgbImage& image)
{
    std::string why;
    if (!WritePng(path, image, &why)) throw Error{"cannot write \"" + path + "\": " + why};
    std::printf("wrote %s (%d x %d)\n", path.c_str(), image.width, image.height);
}

// The printed line gives the family, the style, any synthesis, the path and the pixel size.
// Characters without a glyph are only warned about and drawing goes on.
void Describe(const ChosenFont& chosen, const FontFace& face, const char* what)
{
    std::printf("%s: %s %s%s%s (%s) at %d pixels\n", what, face.FamilyName().c_str(),
                face.StyleName().c_str(), chosen.synthesis.embolden ? ", thickened" : "",
                chosen.synthesis.slant ? ", slanted" : "", chosen.path.c_str(), face.PixelHeight());
    std::string missing;
    for (char32_t c = 33; c <= 126; ++c)
        if (!face.HasGlyph(c)) missing += static_cast<char>(c);
    if (!missing.empty())
        std::fprintf(stderr,
                     "zepho-font: warning: the font has no glyph for \"%s\" (those cells stay blank)\n",
                     missing.c_str());
}

int Run(const Options& o)
{
    const ChosenFont chosen = Choose(o);
    LetterStyle letters{o.color, o.outline, o.outlineColor};
    if (!o.bitmap.empty())
    {
        // The bitmap and cell outputs each open their own face, because their default sizes
        // differ.
        const auto face = OpenFace(chosen, o.size.value_or(kBitmapDefaultSize));
        Describe(chosen, *face, "bitmap font");
        Write(o.bitmap, DrawBitmapFont(*face, letters));
    }
    if (!o.cells.empty() || !o.alpha.empty() || !o.glow.empty() || !o.glowAlpha.empty())
    {
        const auto face = OpenFace(chosen, o.size.value_or(kCellDefaultSize));
        Describe(chosen, *face, "cell font");
        CellStyle style;
        style.letters = letters;
        if (o.glowColor) style.glow = *o.glowColor;
        // The baseline is always centred here, and the same value goes to CellOverflow and
        // DrawCellFont so that the warning matches what is drawn.
        style.baseline = CenteredCellBaseline(*face);
        const std::string cut = CellOverflow(*face, style.baseline, o.outline);
        // An overflow is only a warning, and the clipped sheets are still written.
        if (!cut.empty())
            std::fprintf(
                stderr, "zepho-font: warning: \"%s\" %s cut at the edges of %s cell; a smaller --size fits\n",
                cut.c_str(), cut.size() == 1 ? "is" : "are", cut.size() == 1 ? "its" : "their");
        const CellSheets sheets = DrawCellFont(*face, style);
        if (!o.cells.empty()) Write(o.cells, sheets.letters);
        if (!o.alpha.empty()) Write(o.alpha, sheets.alpha);
        if (!o.glow.empty()) Write(o.glow, sheets.glow);
        if (!o.glowAlpha.empty()) Write(o.glowAlpha, sheets.glowAlpha);
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // --help among other arguments reaches Parse and is reported as an unknown option.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    try
    {
        options = Parse(argc, argv);
    }
    catch (const UsageError& e)
    {
        std::fprintf(stderr, "zepho-font: %s\n(zepho-font --help lists the options)\n", e.text.c_str());
        return 2;
    }
    try
    {
        return Run(options);
    }
    catch (const Error& e)
    {
        std::fprintf(stderr, "zepho-font: %s\n", e.text.c_str());
        return 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "zepho-font: %s\n", e.what());
        return 1;
    }
}
