#pragma once
// CFont on the OpenGL device and the system-font text helper that draws its text: FreeType renders the
// font fontconfig gives for "Arial" at 10 points, glyphs 32..126 packed into one texture.
#include "render/BitmapFont.h"
#include "render/Font.h"

#include <string>
#include <vector>

class CGLDevice;

class CTextHelper
{
public:
    // maxTextureSize: the glyph texture is 256 texels square unless the driver allows less.
    explicit CTextHelper(int maxTextureSize);
    ~CTextHelper();
    CTextHelper(const CTextHelper&) = delete;
    CTextHelper& operator=(const CTextHelper&) = delete;

    bool IsReady() const { return m_texture != 0; }
    int LineHeight() const { return m_lineHeight; }
    // Width in pixels of one line of text (characters outside 32..126 take no room).
    int TextWidth(const std::string& text) const;
    // Draws white, alpha-blended, filtered text with its top-left corner at pixel (x, y) of a
    // width x height render target; a line feed returns to x one line lower. Leaves GL state as found.
    void Draw(int x, int y, const std::string& text, int width, int height);

private:
    struct Glyph
    {
        int width = 0;
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    };
    Glyph m_glyphs[95];
    unsigned m_texture = 0;
    int m_side = 256;
    float m_scale = 1.0f;
    int m_lineHeight = 0;
    std::vector<float> m_vertices; // reused between draws
};

class CGLFont : public CFont
{
public:
    CGLFont(CGLDevice* device, const std::string& fileName) : m_device(device), m_fileName(fileName) {}
    void Print(int x, int y, const char* format, ...) override __attribute__((format(printf, 4, 5)));
    const std::string& FileName() const { return m_fileName; }

    // The font image in a device surface and its measured glyphs (owned; given back by DeleteFont).
    CBitmapFont Bitmap;

private:
    CGLDevice* m_device;
    std::string m_fileName;
};
