#include "resources/Image.h"

#include "core/Log.h"
#include "resources/DataFile.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

// ---------------------------------------------------------------------------------------------------------
// Names

std::string FileNamePart(const std::string& name)
{
    // Scripts write Windows paths; files found on this system may use slashes.
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string UpperExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

bool IsNoDitherName(const std::string& name)
{
    return FileNamePart(name).find("NoDither") != std::string::npos;
}

namespace
{
[[noreturn]] void TooLarge(const std::string& name, long width, long height)
{
    FatalError("Image [%s] is too large (%ldx%ld): at most %d pixels per side.", name.c_str(), width, height,
               MaxImageSide);
}

// ---------------------------------------------------------------------------------------------------------
// PNG through libpng. Everything between png_create_read_struct and png_destroy_read_struct that may
// longjmp runs in the small functions below, which hold no C++ objects; they report failure by return
// value and the caller raises the fatal error afterwards.

struct PngSource
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    char error[256] = {};
    char warning[256] = {};
    int warnings = 0;
};

void PngOnError(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->error, sizeof source->error, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void PngOnWarning(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    if (source->warnings++ == 0)
        std::snprintf(source->warning, sizeof source->warning, "%s", message ? message : "");
}

void PngOnRead(png_structp png, png_bytep out, size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->position) png_error(png, "Read beyond the end of the file");
    std::memcpy(out, source->data + source->position, count);
    source->position += count;
}

struct PngHeader
{
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    bool transparency = false;
};

bool PngReadHeader(png_structp png, png_infop info, PngHeader* header)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &header->width, &header->height, &header->bitDepth, &header->colorType,
                 &header->interlace, nullptr, nullptr);
    header->transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    return true;
}

// Asks libpng for 8-bit RGB whatever the file holds; returns the row size it will deliver.
bool PngSetRgb8(png_structp png, png_infop info, const PngHeader* header, size_t* rowBytes, int* channels)
{
    if (setjmp(png_jmpbuf(png))) return false;
    if (header->colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (header->colorType == PNG_COLOR_TYPE_GRAY && header->bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (header->bitDepth == 16) png_set_scale_16(png);
    // Palette expansion may turn tRNS into an alpha channel; alpha comes from alpha maps here.
    if ((header->colorType & PNG_COLOR_MASK_ALPHA) || header->transparency) png_set_strip_alpha(png);
    if (!(header->colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    *channels = png_get_channels(png, info);
    return true;
}

bool PngReadRows(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// The libpng structures of one file; a member of its own so that they are released also when the reader's
// constructor raises a fatal error.
struct PngHandles
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngHandles() = default;
    PngHandles(const PngHandles&) = delete;
    PngHandles& operator=(const PngHandles&) = delete;
    ~PngHandles()
    {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

class PngReader
{
public:
    PngReader(const std::string& name, std::span<const uint8_t> data) : m_name(name)
    {
        if (data.size() < 4 || png_sig_cmp(data.data(), 0, 4) != 0)
            FatalError("PngLoad : File [%s] is not a valid PNG file.", name.c_str());
        m_source.data = data.data();
        m_source.size = data.size();
        m_handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_source, PngOnError, PngOnWarning);
        if (!m_handles.png) FatalError("PngLoad : Invalid PNGLibrary Version.");
        m_handles.info = png_create_info_struct(m_handles.png);
        m_png = m_handles.png;
        m_info = m_handles.info;
        if (!m_info) Fail();
        png_set_read_fn(m_png, &m_source, PngOnRead);
        // Sides are checked by this reader with its own message; libpng's own limit must not come first.
        png_set_user_limits(m_png, 0x7FFFFFFF, 0x7FFFFFFF);
        if (!PngReadHeader(m_png, m_info, &m_header)) Fail();
        if (m_header.width > static_cast<png_uint_32>(MaxImageSide) ||
            m_header.height > static_cast<png_uint_32>(MaxImageSide))
            TooLarge(name, static_cast<long>(m_header.width), static_cast<long>(m_header.height));
        // Deflate packs at most 1032 bytes into one: a file too small to hold the rows its header declares
        // is damaged, and is refused before the pixel block is allocated.
        const int channels = m_header.colorType == PNG_COLOR_TYPE_PALETTE
                                 ? 1
                                 : (m_header.colorType & PNG_COLOR_MASK_COLOR ? 3 : 1) +
                                       (m_header.colorType & PNG_COLOR_MASK_ALPHA ? 1 : 0);
        const uint64_t rowBytes = (uint64_t{m_header.width} * channels * m_header.bitDepth + 7) / 8 + 1;
        if (rowBytes * m_header.height > uint64_t{data.size()} * 1032 + 1024)
        {
            std::snprintf(m_source.error, sizeof m_source.error,
                          "file too short for its declared size (%ux%u)",
                          static_cast<unsigned>(m_header.width), static_cast<unsigned>(m_header.height));
            Fail();
        }
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    ImageSize Size() const { return {static_cast<int>(m_header.width), static_cast<int>(m_header.height)}; }

    ImageSize Read(std::vector<uint8_t>& out, size_t reservedBytesPerPixel)
    {
        const size_t width = m_header.width, height = m_header.height;
        size_t rowBytes = 0;
        int channels = 0;
        if (!PngSetRgb8(m_png, m_info, &m_header, &rowBytes, &channels)) Fail();
        if (channels != 3 || rowBytes != width * 3)
        {
            std::snprintf(m_source.error, sizeof m_source.error, "unexpected row layout (%d channels)",
                          channels);
            Fail();
        }
        if ((m_header.colorType & PNG_COLOR_MASK_ALPHA) || m_header.transparency)
            Log("Warning : PngLoad : File [%s] has an alpha channel, which is ignored (use an alpha map).",
                m_name.c_str());
        out.assign(width * height * std::max<size_t>(reservedBytesPerPixel, 3), 0);
        std::vector<png_bytep> rows(height);
        for (size_t y = 0; y < height; ++y)
            rows[y] = out.data() + y * rowBytes;
        if (!PngReadRows(m_png, rows.data())) Fail();
        if (m_source.warnings > 0) Log("PngLoad : [%s] %s", m_name.c_str(), m_source.warning);
        return Size();
    }

private:
    [[noreturn]] void Fail()
    {
        if (m_source.error[0]) Log("PngLoad : [%s] %s", m_name.c_str(), m_source.error);
        FatalError("PngLoad : Error while reading PNG.");
    }

    std::string m_name;
    PngSource m_source;
    PngHandles m_handles;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    PngHeader m_header;
};

// ---------------------------------------------------------------------------------------------------------
// JPEG through libjpeg-turbo, with the same rule: the setjmp functions hold no C++ objects.

struct JpegErrors
{
    jpeg_error_mgr manager; // first member: libjpeg hands back a pointer to it
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    bool prematureEnd = false;
    jpeg_progress_mgr progress{};
};

// A progressive file may declare any number of scans, each one a pass over the whole image: beyond this
// count the file is hostile or broken, and decoding it could take minutes.
constexpr int MaxJpegScans = 500;

void JpegOnProgress(j_common_ptr info)
{
    if (!info->is_decompressor) return;
    auto* decoder = reinterpret_cast<j_decompress_ptr>(info);
    // Data that ended early stops the decoder at once, rather than after it filled the rest of a huge
    // declared picture with nothing (the warning's text is the reason).
    if (reinterpret_cast<JpegErrors*>(info->err)->prematureEnd)
        std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
    if (decoder->input_scan_number > MaxJpegScans)
    {
        auto* errors = reinterpret_cast<JpegErrors*>(info->err);
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", MaxJpegScans);
        std::longjmp(errors->jump, 1);
    }
}

void JpegOnError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    errors->manager.format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void JpegOnMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    // Level -1 is a warning about damaged data; a file that ends early is refused. The Huffman decoder
    // says so when a scan's data stops before the picture does (hit marker): in a sequential file, or in
    // the first scan of a progressive one, which covers every block (later refinement scans of a
    // repaired file may run short and still give a picture). The arithmetic decoder runs on past its
    // data by design (a flat picture packs into a few bytes), and is bounded by the picture's size alone.
    if (level < 0)
    {
        const int code = errors->manager.msg_code;
        const auto* decoder = info->is_decompressor ? reinterpret_cast<j_decompress_ptr>(info) : nullptr;
        if (code == JWRN_JPEG_EOF || (code == JWRN_HIT_MARKER && decoder &&
                                      (!decoder->progressive_mode || decoder->input_scan_number <= 1)))
            errors->prematureEnd = true;
        if (!errors->message[0]) errors->manager.format_message(info, errors->message);
        ++errors->manager.num_warnings;
    }
}

bool JpegCreate(jpeg_decompress_struct* info, JpegErrors* errors)
{
    info->err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = JpegOnError;
    errors->manager.emit_message = JpegOnMessage;
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(info);
    return true;
}

bool JpegReadHeader(jpeg_decompress_struct* info, JpegErrors* errors, const uint8_t* data, size_t size)
{
    if (setjmp(errors->jump)) return false;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    errors->progress.progress_monitor = JpegOnProgress;
    info->progress = &errors->progress;
    // No decoder work area may grow beyond this, whatever the file declares.
    info->mem->max_memory_to_use = 512L * 1024 * 1024;
    return jpeg_read_header(info, TRUE) == JPEG_HEADER_OK;
}

// Decodes the rows into out, which grows one row at a time inside its reserved capacity: memory is
// touched only as far as the file really reaches. The decoder warns the moment the data runs out (it
// would go on with blank rows): the file is refused at that row, so a few bytes declaring a huge picture
// cost no more than the rows they hold, while a valid file of any size, however small it packs, decodes.
bool JpegReadPixels(jpeg_decompress_struct* info, JpegErrors* errors, J_COLOR_SPACE space,
                    std::vector<uint8_t>* out)
{
    if (setjmp(errors->jump)) return false;
    info->out_color_space = space;
    jpeg_start_decompress(info);
    if (errors->prematureEnd) return false;
    const size_t rowBytes = static_cast<size_t>(info->output_width) * 3;
    while (info->output_scanline < info->output_height)
    {
        const size_t at = static_cast<size_t>(info->output_scanline) * rowBytes;
        out->resize(at + rowBytes);
        JSAMPROW row = out->data() + at;
        if (jpeg_read_scanlines(info, &row, 1) != 1 || errors->prematureEnd) return false;
    }
    jpeg_finish_decompress(info);
    return !errors->prematureEnd;
}

// The decoder record; released by its own destructor, also when the reader's constructor fails.
struct JpegHandle
{
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    bool created = false;
    JpegHandle() = default;
    JpegHandle(const JpegHandle&) = delete;
    JpegHandle& operator=(const JpegHandle&) = delete;
    ~JpegHandle()
    {
        if (created) jpeg_destroy_decompress(&info);
    }
};

class JpegReader
{
public:
    JpegReader(const std::string& name, std::span<const uint8_t> data) : m_name(name)
    {
        if (!JpegCreate(&m_info, &m_errors)) FatalError("Cannot init jpeg lib");
        m_handle.created = true;
        if (data.empty()) Invalid("empty file");
        if (!JpegReadHeader(&m_info, &m_errors, data.data(), data.size())) Invalid("no picture header");
        // A header cut short is completed by the decoder with an end marker and only a warning.
        if (m_errors.prematureEnd) Invalid("the file ends inside its header");
        if (m_info.image_width == 0 || m_info.image_height == 0) Invalid("zero width or height");
        if (m_info.image_width > static_cast<JDIMENSION>(MaxImageSide) ||
            m_info.image_height > static_cast<JDIMENSION>(MaxImageSide))
            TooLarge(name, static_cast<long>(m_info.image_width), static_cast<long>(m_info.image_height));
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    ImageSize Size() const
    {
        return {static_cast<int>(m_info.image_width), static_cast<int>(m_info.image_height)};
    }

    ImageSize Read(std::vector<uint8_t>& out, bool rgbOrder, size_t reservedBytesPerPixel)
    {
        if (m_info.num_components != 3)
            FatalError("File [%s] is not valid JPEG file. (24Bits files only)", m_name.c_str());
        const ImageSize size = Size();
        const size_t total =
            static_cast<size_t>(size.Width) * size.Height * std::max<size_t>(reservedBytesPerPixel, 3);
        out.clear();
        out.reserve(total);
        if (!JpegReadPixels(&m_info, &m_errors, rgbOrder ? JCS_RGB : JCS_EXT_BGR, &out))
            Invalid(m_errors.prematureEnd ? "the file ends before its last row" : "damaged picture data");
        if (m_info.output_width != m_info.image_width || m_info.output_height != m_info.image_height)
            Invalid("decoded size differs from the declared size");
        out.resize(total);
        return size;
    }

private:
    // Logs the decoder's own message, or the reader's reason when the decoder gave none.
    [[noreturn]] void Invalid(const char* reason)
    {
        Log("JpegLoad : [%s] %s", m_name.c_str(), m_errors.message[0] ? m_errors.message : reason);
        FatalError("File [%s] is not valid JPEG file.", m_name.c_str());
    }

    std::string m_name;
    JpegHandle m_handle;
    jpeg_decompress_struct& m_info = m_handle.info;
    JpegErrors& m_errors = m_handle.errors;
};

// Bayer 4 x 4 thresholds.
constexpr uint8_t Bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Readers

ImageSize ReadPngSize(const std::string& name, std::span<const uint8_t> data)
{
    return PngReader(name, data).Size();
}

ImageSize ReadPng(const std::string& name, std::span<const uint8_t> data, std::vector<uint8_t>& out,
                  size_t bytesPerPixelReserved)
{
    PngReader reader(name, data);
    return reader.Read(out, bytesPerPixelReserved);
}

ImageSize ReadJpegSize(const std::string& name, std::span<const uint8_t> data)
{
    return JpegReader(name, data).Size();
}

ImageSize ReadJpeg(const std::string& name, std::span<const uint8_t> data, std::vector<uint8_t>& out,
                   bool rgbOrder, size_t bytesPerPixelReserved)
{
    JpegReader reader(name, data);
    return reader.Read(out, rgbOrder, bytesPerPixelReserved);
}

// ---------------------------------------------------------------------------------------------------------
// Conversions

void ExpandTo32(uint8_t* pixels, size_t count, bool swap)
{
    // Backwards, so that every 3-byte source is read before its 4-byte destination overwrites it. Each
    // pixel is read as one 4-byte word (its three bytes plus the first byte of the next source pixel,
    // still inside the block of count x 4 bytes, and masked off); a word load and a byte swap cost much
    // less than three byte loads.
    for (size_t i = count; i-- > 0;)
    {
        uint32_t word;
        std::memcpy(&word, pixels + i * 3, 4);
        if constexpr (std::endian::native == std::endian::little)
        {
            // Memory b0 b1 b2: the word is b2 << 16 | b1 << 8 | b0 plus the stray top byte.
            const uint32_t value = swap ? __builtin_bswap32(word) >> 8 : word & 0x00FFFFFFu;
            std::memcpy(pixels + i * 4, &value, 4);
        }
        else
        {
            const uint8_t* s = pixels + i * 3;
            const uint32_t b0 = s[0], b1 = s[1], b2 = s[2];
            const uint32_t value = swap ? (b0 << 16 | b1 << 8 | b2) : (b2 << 16 | b1 << 8 | b0);
            std::memcpy(pixels + i * 4, &value, 4);
        }
    }
}

uint16_t PackPixel16(const PixelFormat& format, uint32_t rgb)
{
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (format.Is555()) return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

void PackTo16(const PixelFormat& format, uint8_t* pixels, size_t count)
{
    // Forwards: the 2-byte destination of pixel i never reaches the source of pixel i + 1.
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t value;
        std::memcpy(&value, pixels + i * 4, 4);
        const uint16_t packed = PackPixel16(format, value);
        std::memcpy(pixels + i * 2, &packed, 2);
    }
}

void DitherTo16(const PixelFormat& format, uint8_t* pixels, int width, int height)
{
    // Locals and per-position tables: the byte stores below may alias the format, and the thresholds
    // depend only on the position in the 4 x 4 pattern.
    const bool is555 = format.Is555();
    const int greenStep = 256 >> (is555 ? 5 : 6);
    int add5[4][4], addG[4][4];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // Threshold (2k + 1) / 32 of one output step: black stays black and white stays white.
            const int k = 2 * Bayer4[y][x] + 1;
            add5[y][x] = (k * 8) / 32;
            addG[y][x] = (k * greenStep) / 32;
        }
    size_t i = 0;
    for (int y = 0; y < height; ++y)
    {
        const int* rowAdd5 = add5[y & 3];
        const int* rowAddG = addG[y & 3];
        for (int x = 0; x < width; ++x, ++i)
        {
            uint32_t value;
            std::memcpy(&value, pixels + i * 4, 4);
            const int r = std::min(255, static_cast<int>((value >> 16) & 0xFF) + rowAdd5[x & 3]);
            const int g = std::min(255, static_cast<int>((value >> 8) & 0xFF) + rowAddG[x & 3]);
            const int b = std::min(255, static_cast<int>(value & 0xFF) + rowAdd5[x & 3]);
            const auto packed = static_cast<uint16_t>(is555 ? (r >> 3) << 10 | (g >> 3) << 5 | b >> 3
                                                            : (r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
            std::memcpy(pixels + i * 2, &packed, 2);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// LoadImage

Image LoadImageFromMemory(const std::string& name, std::span<const uint8_t> data, bool convert,
                          const PixelFormat& display)
{
    Image image;
    const std::string ext = UpperExtension(name);
    if (ext == "MEMORY") return image;

    ImageSize size;
    if (ext == "JPG")
        size = ReadJpeg(name, data, image.Pixels, true, 4);
    else if (ext == "PNG")
        size = ReadPng(name, data, image.Pixels, 4);
    else
        FatalError("LoadGFX : Unable to load file [%s], unsupported file type [%s]",
                   FileNamePart(name).c_str(), ext.c_str());

    image.Width = size.Width;
    image.Height = size.Height;
    const size_t count = static_cast<size_t>(size.Width) * size.Height;
    ExpandTo32(image.Pixels.data(), count, true);
    image.BytesPerPixel = 4;
    if (convert && display.Is16())
    {
        if (IsNoDitherName(name))
            PackTo16(display, image.Pixels.data(), count);
        else
            DitherTo16(display, image.Pixels.data(), size.Width, size.Height);
        image.Pixels.resize(count * 2);
        image.BytesPerPixel = 2;
    }
    return image;
}

Image LoadImage(const std::string& name, bool convert, const PixelFormat& display)
{
    const std::string ext = UpperExtension(name);
    if (ext == "MEMORY") return {};
    if (ext != "JPG" && ext != "PNG")
        FatalError("LoadGFX : Unable to load file [%s], unsupported file type [%s]",
                   FileNamePart(name).c_str(), ext.c_str());
    CDataFile file;
    if (!file.Open(name))
    {
        if (ext == "PNG") FatalError("PngLoad : Cannot open File [%s].", name.c_str());
        FatalError("Cannot open file [%s]", name.c_str());
    }
    return LoadImageFromMemory(name, file.Bytes(), convert, display);
}

// ---------------------------------------------------------------------------------------------------------
// Sizes

std::vector<uint8_t> ResampleNearest(const uint8_t* pixels, int width, int height, int bytesPerPixel,
                                     int newWidth, int newHeight)
{
    std::vector<uint8_t> out(static_cast<size_t>(newWidth) * newHeight * bytesPerPixel);
    if (newWidth <= 0 || newHeight <= 0 || width <= 0 || height <= 0) return out;
    const uint32_t stepX = static_cast<uint32_t>((static_cast<uint64_t>(width) << 16) / newWidth);
    const uint32_t stepY = static_cast<uint32_t>((static_cast<uint64_t>(height) << 16) / newHeight);
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    uint8_t* d = out.data();
    uint32_t sy = 0;
    for (int j = 0; j < newHeight; ++j, sy += stepY)
    {
        const uint8_t* row = pixels + static_cast<size_t>(sy >> 16) * width * bpp;
        uint32_t sx = 0;
        if (bpp == 4)
            for (int i = 0; i < newWidth; ++i, sx += stepX, d += 4)
                std::memcpy(d, row + (sx >> 16) * 4, 4);
        else
            for (int i = 0; i < newWidth; ++i, sx += stepX, d += bpp)
                std::memcpy(d, row + (sx >> 16) * bpp, bpp);
    }
    return out;
}

void Resample(Image& image, int newWidth, int newHeight)
{
    if (image.Empty() || (newWidth == image.Width && newHeight == image.Height)) return;
    image.Pixels = ResampleNearest(image.Pixels.data(), image.Width, image.Height, image.BytesPerPixel,
                                   newWidth, newHeight);
    image.Width = newWidth;
    image.Height = newHeight;
}

int NearestPowerOfTwo(int side)
{
    int best = 1;
    long bestDistance = -1;
    for (int p = 1; p <= 2048; p *= 2)
    {
        if (p == side) return p;
        const long distance = std::labs(static_cast<long>(p) - side);
        // Only a strictly smaller distance wins, so a tie keeps the smaller power.
        if (bestDistance < 0 || distance < bestDistance)
        {
            best = p;
            bestDistance = distance;
        }
    }
    return best;
}

void FitSize(Image& image, const std::string& name, bool squareOnly, int maxTextureSize)
{
    const int width = NearestPowerOfTwo(image.Width), height = NearestPowerOfTwo(image.Height);
    if (width != image.Width || height != image.Height)
    {
        Log("PERFORMANCE Warning in file [%s] : Size SHOULD be a power of 2 (is %dx%d). Resizing to (%dx%d)",
            name.c_str(), image.Width, image.Height, width, height);
        Resample(image, width, height);
    }
    if (squareOnly && image.Width != image.Height)
    {
        const int side = std::min(std::max(image.Width, image.Height), maxTextureSize);
        Resample(image, side, side);
    }
}
