/*
 * Finds a system font file through fontconfig, rasterises the printable ASCII characters with
 * FreeType into one white A4R4G4B4 OpenGL texture, and draws strings from it as textured quads
 * with fixed-function GL. The constructor builds the atlas and the per-character texture
 * rectangles in m_glyphs; TextWidth and Draw only read them, and Draw does nothing when the
 * constructor failed and left m_texture at zero. A GL context must be current when the helper is
 * built, drawn or destroyed. CGLFont::Print formats its arguments and hands the text to the
 * device.
 */
#include "render/gl/GLFont.h"

#include "core/Format.h"
#include "core/Log.h"
#include "render/gl/GLDevice.h"

#include <epoxy/gl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdarg>

namespace
{
const int kPointSize = 10;
const int kScreenDpi = 96; // the vertical resolution the original font was made for

// Returns the file path fontconfig matches for a family name, or an empty string when no config
// loads or the match has no file; the match, pattern and config made here are destroyed before
// returning.
std::string FindFontFile(const char* family)
{
    std::string path;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    // Both substitution steps run before FcFontMatch so the pattern carries the configured aliases
    // and default properties it is matched with.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result))
    {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
            path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return path;
}
} // namespace

CTextHelper::CTextHelper(int maxTextureSize)
{
    const std::string file = FindFontFile("Arial");
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Either failure, like the one below, leaves m_texture at 0, so IsReady reports false and Draw
    // returns at once.
    if (file.empty() || FT_Init_FreeType(&library) != 0)
    {
        Log("Warning : no system font for the text helper.");
        return;
    }
    if (FT_New_Face(library, file.c_str(), 0, &face) != 0)
    {
        Log("Warning : cannot open font [%s].", file.c_str());
        FT_Done_FreeType(library);
        return;
    }
    // Points become pixels rounded to nearest: (10 * 96 + 36) / 72 = 996 / 72 = 13 pixels.
    const int pixelHeight = (kPointSize * kScreenDpi + 36) / 72;
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelHeight));
    // FreeType size metrics are 26.6 fixed point, so shifting right by 6 keeps whole pixels; the
    // line height spans the ascender down to the descender, which is negative.
    const int ascender = int(face->size->metrics.ascender >> 6);
    m_lineHeight = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6);

    // With kPointSize 10 the atlas is 256 texels square. A smaller driver limit shrinks the
    // texture and records the ratio: a limit of 128 gives m_scale 0.5, which TextWidth and Draw
    // divide glyph sizes by.
    m_side = kPointSize > 40 ? 1024 : kPointSize > 20 ? 512 : 256;
    if (maxTextureSize < m_side)
    {
        m_scale = float(maxTextureSize) / float(m_side);
        m_side = maxTextureSize;
    }
    // Glyphs white on black, left to right one texel apart, wrapping to a new line when full.
    std::vector<uint8_t> intensity(size_t(m_side) * size_t(m_side), 0);
    int x = 0, y = 0;
    // Characters 32..126 fill m_glyphs[0..94]; a character FreeType cannot load keeps a zero-width
    // entry and takes no room when drawn.
    for (int c = 32; c <= 126; ++c)
    {
        if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        // The cell width is the glyph's advance rather than its bitmap width, so cells step like
        // the pen does in text.
        const int w = int(slot->advance.x >> 6);
        if (x + w + 1 > m_side)
        {
            x = 0;
            y += m_lineHeight + 1;
        }
        // Once a row would pass the bottom edge, packing stops and every remaining character keeps
        // a zero width.
        if (y + m_lineHeight > m_side) break;
        const FT_Bitmap& bitmap = slot->bitmap;
        for (int row = 0; row < int(bitmap.rows); ++row)
            for (int col = 0; col < int(bitmap.width); ++col)
            {
                // The baseline sits ascender pixels below the cell top; bitmap_left and bitmap_top
                // offset the bitmap from the pen, so ink may extend past the cell and is clipped
                // only at the texture edges.
                const int tx = x + slot->bitmap_left + col, ty = y + ascender - slot->bitmap_top + row;
                if (tx < 0 || ty < 0 || tx >= m_side || ty >= m_side) continue;
                uint8_t& dst = intensity[size_t(ty) * size_t(m_side) + size_t(tx)];
                // Taking the maximum lets ink reaching into a neighbouring cell overlap it without
                // erasing what is already there.
                dst = std::max(dst, bitmap.buffer[row * bitmap.pitch + col]);
            }
        Glyph& g = m_glyphs[c - 32];
        g.width = w;
        // Texture coordinates are cell corners divided by the side, e.g. x = 40 in a 256 atlas
        // gives u0 = 0.15625.
        g.u0 = float(x) / float(m_side);
        g.v0 = float(y) / float(m_side);
        g.u1 = float(x + w) / float(m_side);
        g.v1 = float(y + m_lineHeight) / float(m_side);
        x += w + 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // A4R4G4B4: white with the top four bits of the intensity as alpha.
    std::vector<uint16_t> texels(intensity.size());
    for (size_t i = 0; i < texels.size(); ++i)
    {
        // Only the top four intensity bits survive. Intensity 200 gives level 12 and 12 * 4096 +
        // 4095 = 0xCFFF: alpha nibble 12 with all twelve colour bits set, so every texel is white
        // and only alpha varies.
        const int level = intensity[i] >> 4;
        texels[i] = level ? uint16_t(level * 4096 + 4095) : 0;
    }
    GLint previous = 0;
    glActiveTexture(GL_TEXTURE0);
    // The caller's 2D binding on unit 0 is saved here and rebound after the upload.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are tightly packed 16-bit texels, so byte alignment makes GL read them with no row
    // padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA4, m_side, m_side, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV,
                 texels.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

CTextHelper::~CTextHelper()
{
    if (m_texture) glDeleteTextures(1, &m_texture);
}

// Sums the advances of printable characters scaled back by m_scale and truncates only the total;
// line feeds add nothing, so this measures one line.
int CTextHelper::TextWidth(const std::string& text) const
{
    float width = 0;
    for (unsigned char c : text)
        if (c >= 32 && c <= 126) width += float(m_glyphs[c - 32].width) / m_scale;
    return int(width);
}

void CTextHelper::Draw(int x, int y, const std::string& text, int width, int height)
{
    // Nothing is drawn without an atlas or for an empty target, which would give a degenerate
    // projection.
    if (!m_texture || width <= 0 || height <= 0) return;
    // m_vertices holds four floats per vertex (x, y, u, v) and six vertices, two triangles, per
    // character.
    m_vertices.clear();
    float px = float(x), py = float(y);
    const float h = float(m_lineHeight) / m_scale;
    for (unsigned char c : text)
    {
        // A line feed returns the pen to x and moves it down one scaled line height.
        if (c == '\n')
        {
            px = float(x);
            py += h;
            continue;
        }
        if (c < 32 || c > 126) continue;
        const Glyph& g = m_glyphs[c - 32];
        const float w = float(g.width) / m_scale;
        // GL pixel centres lie at +0.5, so a quad from the pixel corner maps texels onto pixels.
        const float quad[6][4] = {{px, py, g.u0, g.v0},         {px + w, py, g.u1, g.v0},
                                  {px + w, py + h, g.u1, g.v1}, {px, py, g.u0, g.v0},
                                  {px + w, py + h, g.u1, g.v1}, {px, py + h, g.u0, g.v1}};
        for (const auto& v : quad)
            m_vertices.insert(m_vertices.end(), v, v + 4);
        px += w;
    }
    if (m_vertices.empty()) return;

    // All server and client state changed below is pushed here and popped at the end, along with
    // the three matrices pushed further down.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Texels whose filtered alpha is under 8/255 are discarded; the weakest stored level, 1, is
    // 17/255 and passes.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 8.0f / 255.0f);
    // Texture unit 1 is switched off so only the atlas on unit 0 contributes to the colour.
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    // MODULATE multiplies the white texels by the current colour, set to opaque white below, so
    // text is white with the atlas alpha.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Pixel rows counted from the target's top row, which is row 0 of every render target here.
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    // With no array buffer bound, the pointers below are client addresses into m_vertices rather
    // than buffer offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glClientActiveTexture(GL_TEXTURE1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Stride is 16 bytes; texture coordinates start two floats into each vertex.
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), m_vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), m_vertices.data() + 2);
    glColor4f(1, 1, 1, 1);
    // The vertex count is floats / 4: three characters give 72 floats and 18 vertices.
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_vertices.size() / 4));

    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}

// Formats the printf-style arguments into a string and passes it to the device's DrawText.
void CGLFont::Print(int x, int y, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    m_device->DrawText(x, y, text);
}
