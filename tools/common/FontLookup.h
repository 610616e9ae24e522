#pragma once
// Finding a font file by family name through fontconfig, the way the desktop does: "Arial" resolves to a
// metric-compatible family (Liberation Sans) when the configuration names one.
#include <string>

namespace fontraster
{
struct FontRequest
{
    std::string family; // a family name, optionally with fontconfig properties ("DejaVu Sans:condensed")
    bool bold = false;
    bool italic = false;
};

struct FontFile
{
    std::string path;
    int faceIndex = 0;
    std::string family, style;         // of the font found
    bool bold = false, italic = false; // whether the face found is already bold / italic
};

// Resolves the request. A name that fontconfig only meets with its general fallback (some other family
// the configuration does not give in its place) is refused: false, with the reason in *error.
bool FindFontFile(const FontRequest& request, FontFile* found, std::string* error);

// True when the text names a font file rather than a family: it holds a "/" or ends in a font file
// extension (.ttf, .otf, .ttc, .pfb, .pfa, .woff, .woff2; any case).
bool LooksLikeFontFile(const std::string& text);
} // namespace fontraster
