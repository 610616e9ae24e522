/*
 * Builds small PNG and JPEG files in memory for decoder tests and records log output. WritePng is
 * the PNG encoder and takes already packed rows. WriteRgbPng and SolidPng turn 0x00RRGGBB pixels
 * into those rows, while WriteJpeg and SolidJpeg do the same job through libjpeg's memory
 * destination. FixPngCrc and WithDeclaredSize patch an existing PNG in place, so that a forged
 * header still passes the chunk CRC check. FatalText and LogCatcher let a test compare the fatal
 * error text and the logged lines produced by a single decode.
 */
#pragma once
// Small fixture images written by the tests themselves through libpng and libjpeg, plus a log catcher.
#include "core/Exceptions.h"
#include "core/Log.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace fixtures
{
// The text of the fatal error the action raises, or "(no error)".
inline std::string FatalText(const std::function<void()>& action)
{
    // Only CUserException is caught and turned into its text. Any other exception propagates out
    // of this function, and an action that returns normally yields the fixed "(no error)" string.
    try
    {
        action();
    }
    catch (const CUserException& e)
    {
        return e.what();
    }
    return "(no error)";
}

// Feeds png_set_IHDR, and the PLTE and tRNS chunks, in WritePng. The defaults describe a 1x1 8-bit
// RGB image with no palette and no transparency.
struct PngLayout
{
    int width = 1;
    int height = 1;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;    // palette images
    // One alpha byte for each leading palette entry, as the tRNS chunk stores it. Palette entries
    // beyond its length stay opaque.
    std::vector<uint8_t> transparency; // tRNS alpha per palette entry
};

// rows: one packed row per image row, in the file's own sample layout (16-bit samples big-endian).
inline std::vector<uint8_t> WritePng(const PngLayout& layout, const std::vector<std::vector<uint8_t>>& rows)
{
    // Collects every byte libpng emits through the write callback below.
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng long-jumps here on any encoding error. The partial output is dropped and an empty
    // vector is returned, which callers test for as a failed build.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // Each block libpng writes is appended to out, which the callback reaches again through the io
    // pointer. No flush callback is needed when writing to memory.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n)
        {
            auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width), static_cast<png_uint_32>(layout.height),
                 layout.bitDepth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // PLTE and tRNS are written only when the layout supplies them, and they must be set before
    // png_write_info emits the header chunks.
    if (!layout.palette.empty())
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    if (!layout.transparency.empty())
        png_set_tRNS(png, info, layout.transparency.data(), static_cast<int>(layout.transparency.size()),
                     nullptr);
    png_write_info(png, info);
    // One pointer per image row. Each row must hold the full packed width, because libpng reads
    // that many bytes from every pointer. png_write_image runs the Adam7 passes itself, so even
    // interlaced layouts take their rows in plain top-to-bottom order.
    std::vector<png_bytep> pointers;
    for (const auto& r : rows)
        pointers.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// 8-bit RGB PNG from 0x00RRGGBB pixels.
inline std::vector<uint8_t> WriteRgbPng(int width, int height, const std::vector<uint32_t>& pixels)
{
    // Pixel (x, y) is read at y * width + x, so pixels must hold width * height values. The top
    // byte is ignored: 0x102030 becomes the bytes 10 20 30.
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint32_t p = pixels[static_cast<size_t>(y * width + x)];
            rows[y].push_back(uint8_t(p >> 16));
            rows[y].push_back(uint8_t(p >> 8));
            rows[y].push_back(uint8_t(p));
        }
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    return WritePng(layout, rows);
}

inline std::vector<uint8_t> SolidPng(int width, int height, uint32_t rgb)
{
    return WriteRgbPng(width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, rgb));
}

// JPEG (quality 100 unless given) from 8-bit samples (components 3: RGB, 1: grey), rows top to bottom.
inline std::vector<uint8_t> WriteJpeg(int width, int height, int components,
                                      const std::vector<uint8_t>& samples, bool progressive = false,
                                      int quality = 100, bool arithmetic = false)
{
    // The standard libpng-free error manager of libjpeg is used; its default error exit ends the
    // process instead of returning to the caller.
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself, and size is final only after
    // jpeg_finish_compress. That is why the copy comes after it and the buffer is released with
    // free at the end.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    // in_color_space must be set before jpeg_set_defaults, which derives the file's colour space
    // from it. Any component count other than 3 is written as grey.
    info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    // Set after jpeg_set_defaults, because that call would reset arith_code back to Huffman
    // coding.
    info.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        // Scanline n starts at n * width * components bytes into samples. jpeg_write_scanlines
        // advances next_scanline, which ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() +
                                            static_cast<size_t>(info.next_scanline) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return out;
}

inline std::vector<uint8_t> SolidJpeg(int width, int height, uint32_t rgb)
{
    std::vector<uint8_t> samples;
    for (int i = 0; i < width * height; ++i)
    {
        samples.push_back(uint8_t(rgb >> 16));
        samples.push_back(uint8_t(rgb >> 8));
        samples.push_back(uint8_t(rgb));
    }
    return WriteJpeg(width, height, 3, samples);
}

// Rewrites the CRC of the PNG chunk whose data starts at dataOffset (after its type) with length bytes.
inline void FixPngCrc(std::vector<uint8_t>& png, size_t typeOffset, size_t length)
{
    // The CRC covers the four type bytes plus the data, hence length + 4 bytes starting at
    // typeOffset. It is stored big-endian just after the data. For IHDR, typeOffset 12 and length
    // 13 hash bytes 12 to 28 and write the CRC to bytes 29 to 32.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, png.data() + typeOffset, static_cast<uInt>(length + 4));
    const size_t at = typeOffset + 4 + length;
    png[at] = uint8_t(crc >> 24);
    png[at + 1] = uint8_t(crc >> 16);
    png[at + 2] = uint8_t(crc >> 8);
    png[at + 3] = uint8_t(crc);
}

// Writes a PNG whose IHDR declares another size (with a valid CRC).
inline std::vector<uint8_t> WithDeclaredSize(std::vector<uint8_t> png, uint32_t width, uint32_t height)
{
    // Signature (8), length (4), "IHDR" at 12, width at 16, height at 20.
    for (int i = 0; i < 4; ++i)
    {
        // Each value is stored big-endian, with byte i taking bits 31 - 8i down to 24 - 8i. For
        // example, width 16385 = 0x4001 writes 00 00 40 01.
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    // 13 is the IHDR data length. Without a new CRC, a decoder would stop at the checksum mismatch
    // rather than at the forged size.
    FixPngCrc(png, 12, 13);
    return png;
}

// Collects log lines while alive.
class LogCatcher
{
public:
    // The sink receives this object as its context, so the catcher must stay at one address while
    // it is registered; copying is deleted for that reason.
    LogCatcher() { SetLogSink(&LogCatcher::Sink, this); }
    // Passing a null sink and context unregisters the catcher.
    ~LogCatcher() { SetLogSink(nullptr, nullptr); }
    LogCatcher(const LogCatcher&) = delete;
    LogCatcher& operator=(const LogCatcher&) = delete;

    const std::vector<std::string>& Lines() const { return m_lines; }
    // Counts exact whole-line matches only.
    int Count(const std::string& line) const
    {
        int n = 0;
        for (const auto& l : m_lines)
            n += l == line;
        return n;
    }
    bool AnyStartsWith(const std::string& prefix) const
    {
        for (const auto& l : m_lines)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }

private:
    static void Sink(void* context, const std::string& text)
    {
        // The context is the LogCatcher that registered itself in its constructor.
        static_cast<LogCatcher*>(context)->m_lines.push_back(text);
    }
    std::vector<std::string> m_lines;
};
} // namespace fixtures
