#pragma once
// What the show's asset generators share: an RGB image, PNG and JPEG writers, whole files and 16-bit mono
// WAVE files, FreeType glyph rendering.
// Each family of assets has its own source file in this folder with a Make...Assets(dir) function that
// showgen's main calls.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace showgen
{
inline constexpr double kPi = 3.14159265358979323846;

struct Image
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel, rows top to bottom

    Image(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
    uint8_t* At(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    void Set(int x, int y, int r, int g, int b)
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = At(x, y);
        p[0] = static_cast<uint8_t>(std::clamp(r, 0, 255));
        p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
        p[2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
    }
};

inline double Clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Writes the bytes as a new file; false when it cannot be written whole.
inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A RIFF WAVE file of 16-bit mono PCM at `rate` samples a second, little-endian as the format wants.
inline std::vector<uint8_t> MonoWav16(const std::vector<int16_t>& pcm, uint32_t rate)
{
    const auto dataSize = static_cast<uint32_t>(pcm.size() * 2);
    std::vector<uint8_t> bytes;
    bytes.reserve(44 + dataSize);
    auto put = [&bytes](uint32_t value, int size)
    {
        for (int k = 0; k < size; ++k)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * k)));
    };
    auto tag = [&bytes](const char* fourCharacters)
    {
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<uint8_t>(fourCharacters[k]));
    };
    tag("RIFF");
    put(36 + dataSize, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);   // format chunk size
    put(1, 2);    // PCM
    put(1, 2);    // mono
    put(rate, 4); // frames a second
    put(rate * 2, 4);
    put(2, 2); // bytes a frame
    put(16, 2);
    tag("data");
    put(dataSize, 4);
    for (int16_t sample : pcm)
        put(static_cast<uint16_t>(sample), 2);
    return bytes;
}

inline bool WritePng(const std::string& path, const Image& image)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&image.rgb[static_cast<size_t>(y) * image.width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

inline bool WriteJpeg(const std::string& path, const Image& image, int quality)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW row =
            const_cast<JSAMPROW>(&image.rgb[static_cast<size_t>(cinfo.next_scanline) * image.width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
    return true;
}

// Glyph rendering with FreeType, for the title images and pictures with lettering (the fonts themselves are
// drawn by tools/common/FontRaster).
class GlyphRenderer
{
public:
    GlyphRenderer(const char* fontFile, int pixelHeight)
    {
        if (FT_Init_FreeType(&m_library) || FT_New_Face(m_library, fontFile, 0, &m_face))
        {
            std::fprintf(stderr, "showgen: cannot load font %s\n", fontFile);
            std::exit(1);
        }
        FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(pixelHeight));
    }
    ~GlyphRenderer()
    {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    FT_GlyphSlot Render(char c)
    {
        FT_Load_Char(m_face, static_cast<FT_ULong>(static_cast<unsigned char>(c)), FT_LOAD_RENDER);
        return m_face->glyph;
    }
    int Ascender() const { return static_cast<int>(m_face->size->metrics.ascender >> 6); }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};
} // namespace showgen
