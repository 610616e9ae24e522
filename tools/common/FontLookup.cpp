/*
 * Resolves a family request through fontconfig. It parses the name into a pattern, forces bold or
 * italic when asked, applies configuration and default substitution and takes the best match. The
 * match is refused unless one of its families is a family the configuration bound strongly to the
 * request, or unless the request is a generic family. The result gives the file path, face index,
 * family, style and whether the face is already bold or italic. LooksLikeFontFile separately tells
 * a path from a family name by a slash or a font file extension.
 */
#include "FontLookup.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <vector>

namespace fontraster
{
namespace
{
// Lets unique_ptr destroy each pattern on every early return.
struct PatternDeleter
{
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// FcChar8 is unsigned char, so the cast is needed to build a std::string.
const char* Text(const FcChar8* s)
{
    return reinterpret_cast<const char*>(s);
}

// Family names compare as fontconfig compares them: letter case and blanks do not count.
bool SameFamily(const std::string& a, const std::string& b)
{
    // "DejaVu Sans" and "dejavusans" squeeze to the same text. Only the space character is
    // removed, not tabs.
    auto squeeze = [](const std::string& s)
    {
        std::string out;
        for (unsigned char c : s)
            if (c != ' ') out += static_cast<char>(std::tolower(c));
        return out;
    };
    return squeeze(a) == squeeze(b);
}

// The generic families stand for whatever the configuration prefers, so any match serves them.
bool IsGeneric(const std::string& family)
{
    static const std::array<const char*, 9> generic = {
        "sans-serif", "sans", "serif", "monospace", "mono", "cursive", "fantasy", "system-ui", "emoji"};
    return std::any_of(generic.begin(), generic.end(), [&](const char* g) { return SameFamily(g, family); });
}

// The families the configuration binds strongly to the request: the name itself and the aliases that
// stand in for it (metric-compatible families). The general fallback list is bound weakly.
std::vector<std::string> StrongFamilies(FcPattern* substituted)
{
    std::vector<std::string> families;
    FcValue value;
    FcValueBinding binding;
    // Walks the family values by index until fontconfig reports no match, skipping values that are
    // not strings.
    for (int i = 0; FcPatternGetWithBinding(substituted, FC_FAMILY, i, &value, &binding) == FcResultMatch;
         ++i)
        if (value.type == FcTypeString && binding == FcValueBindingStrong)
            families.emplace_back(Text(value.u.s));
    return families;
}

// All family names of the matched font in fontconfig's order; the first is reported as the family.
std::vector<std::string> Families(FcPattern* font)
{
    std::vector<std::string> families;
    FcChar8* s = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &s) == FcResultMatch; ++i)
        families.emplace_back(Text(s));
    return families;
}
} // namespace

bool LooksLikeFontFile(const std::string& text)
{
    // Any slash counts, so "fonts/a" is a file even without an extension.
    if (text.find('/') != std::string::npos) return true;
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* ext : {".ttf", ".otf", ".ttc", ".pfb", ".pfa", ".woff", ".woff2"})
    {
        const std::string e(ext);
        // The length must exceed the extension, so a bare ".ttf" is not a file, while "A.TTF",
        // lowered to "a.ttf", is one.
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

bool FindFontFile(const FontRequest& request, FontFile* found, std::string* error)
{
    auto fail = [&](const std::string& why)
    {
        if (error) *error = why;
        return false;
    };
    if (request.family.empty()) return fail("no font name given");
    if (!FcInit()) return fail("fontconfig cannot be initialised");
    Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(request.family.c_str())));
    if (!pattern) return fail("\"" + request.family + "\" is not a font name fontconfig understands");
    FcChar8* requested = nullptr;
    // The family is read from the parsed pattern, so "DejaVu Sans:condensed" yields "DejaVu Sans".
    // It is read before substitution adds aliases.
    if (FcPatternGetString(pattern.get(), FC_FAMILY, 0, &requested) != FcResultMatch)
        return fail("\"" + request.family + "\" names no font family");
    const std::string family = Text(requested);
    if (request.bold)
    {
        // Deleting first replaces any weight given in the name instead of adding a second value.
        FcPatternDel(pattern.get(), FC_WEIGHT);
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_BOLD);
    }
    if (request.italic)
    {
        FcPatternDel(pattern.get(), FC_SLANT);
        FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ITALIC);
    }
    // Configuration substitution adds the aliases and their bindings that StrongFamilies reads, so
    // it must run before default substitution and before the match.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
        return fail("no font named \"" + family + "\" is installed");

    const std::vector<std::string> have = Families(match.get());
    // Generic names accept any match, since the configuration decides what they mean.
    if (!IsGeneric(family))
    {
        const std::vector<std::string> wanted = StrongFamilies(pattern.get());
        // The match is served when any of its families equals any strongly bound family.
        const bool served =
            std::any_of(have.begin(), have.end(),
                        [&](const std::string& h)
                        {
                            return std::any_of(wanted.begin(), wanted.end(),
                                               [&](const std::string& w) { return SameFamily(h, w); });
                        });
        if (!served)
            return fail("no font named \"" + family + "\" is installed (fontconfig would fall back to \"" +
                        (have.empty() ? std::string("?") : have.front()) + "\"; name that one to use it)");
    }
    FontFile out;
    out.path = Text(file);
    int index = 0;
    // The index picks a face inside a collection file and stays 0 when the match has none.
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) == FcResultMatch) out.faceIndex = index;
    out.family = have.empty() ? family : have.front();
    FcChar8* style = nullptr;
    if (FcPatternGetString(match.get(), FC_STYLE, 0, &style) == FcResultMatch) out.style = Text(style);
    // The defaults stand when the match carries no weight or slant.
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
    // Demibold and heavier count as bold, and any slant other than roman counts as italic.
    out.bold = weight >= FC_WEIGHT_DEMIBOLD;
    out.italic = slant != FC_SLANT_ROMAN;
    if (found) *found = out;
    return true;
}
} // namespace fontraster
