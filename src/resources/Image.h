#pragma once
// Image files (PNG, JPEG) turned into pixel blocks in the layout the texture code wants.
//
// Layouts, rows top to bottom, no padding:
//   RGB24   3 bytes: red, green, blue
//   BGR24   3 bytes: blue, green, red
//   Pixel32 uint32 0x00RRGGBB (top byte 0)
//   Pixel16 uint16 in the display format, 5-6-5 or 5-5-5
//
// Both decoders read straight from a memory block (the CDataFile's). libpng and libjpeg report errors by
// longjmp; those jumps are caught inside the C frames of this module and turned into fatal errors only
// once control is back in plain C++ code.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Largest width or height accepted from a file; checked before any pixel memory is allocated.
constexpr int MaxImageSide = 16384;

// The display's pixel format: what convert = true packs to.
struct PixelFormat
{
    int Bits = 32; // 32, or 16 for a 16-bit display
    uint32_t RedMask = 0xFF0000, GreenMask = 0xFF00, BlueMask = 0xFF;

    bool Is16() const { return Bits == 16; }
    // 5-5-5 when green has 5 bits (mask 0x3E0), otherwise 5-6-5.
    bool Is555() const { return GreenMask == 0x3E0; }

    static PixelFormat Rgb32() { return {}; }
    static PixelFormat Rgb565() { return {16, 0xF800, 0x07E0, 0x001F}; }
    static PixelFormat Rgb555() { return {16, 0x7C00, 0x03E0, 0x001F}; }
};

// A decoded image. Pixels holds Width x Height pixels of BytesPerPixel bytes (2 or 4 after LoadImage),
// or nothing for a render-target (MEMORY) name.
struct Image
{
    std::vector<uint8_t> Pixels;
    int Width = 0;
    int Height = 0;
    int BytesPerPixel = 0;

    bool Empty() const { return Pixels.empty(); }
    const uint32_t* Data32() const { return reinterpret_cast<const uint32_t*>(Pixels.data()); }
    uint32_t* Data32() { return reinterpret_cast<uint32_t*>(Pixels.data()); }
    const uint16_t* Data16() const { return reinterpret_cast<const uint16_t*>(Pixels.data()); }
    uint16_t* Data16() { return reinterpret_cast<uint16_t*>(Pixels.data()); }
};

// The part of a path after its last backslash or slash.
std::string FileNamePart(const std::string& name);
// The text after the last "." of the name, upper-cased; empty without a ".".
std::string UpperExtension(const std::string& name);
// Whether the file name part contains "NoDither" (exact letter case).
bool IsNoDitherName(const std::string& name);

// Loads the file found by the file search. convert = true: Pixel16 in the display format on a 16-bit
// display (dithered unless the name says NoDither), Pixel32 otherwise; convert = false: always Pixel32.
// MEMORY names give an empty image. Every failure is a fatal error.
Image LoadImage(const std::string& name, bool convert, const PixelFormat& display);
// The same from a block already in memory; name chooses the reader and the dithering and appears in
// the messages.
Image LoadImageFromMemory(const std::string& name, std::span<const uint8_t> data, bool convert,
                          const PixelFormat& display);

// PNG reader. Every valid PNG (palette, grey, grey + alpha, RGB, RGBA, 1 to 16 bits, interlaced) comes
// out as 8-bit RGB24; an alpha channel is dropped with a warning line.
struct ImageSize
{
    int Width = 0;
    int Height = 0;
};
ImageSize ReadPngSize(const std::string& name, std::span<const uint8_t> data);
// Decodes into out (resized to at least Width x Height x 3 bytes; minimumBytes lets the caller reserve
// room for the later in-place expansion to 32 bits).
ImageSize ReadPng(const std::string& name, std::span<const uint8_t> data, std::vector<uint8_t>& out,
                  size_t bytesPerPixelReserved = 3);

// JPEG reader: three-channel files only. rgbOrder = true gives RGB24, false BGR24.
ImageSize ReadJpegSize(const std::string& name, std::span<const uint8_t> data);
ImageSize ReadJpeg(const std::string& name, std::span<const uint8_t> data, std::vector<uint8_t>& out,
                   bool rgbOrder, size_t bytesPerPixelReserved = 3);

// 3-byte pixels at the start of the block to Pixel32, in place (the block holds count x 4 bytes).
// swap = true exchanges the first and third byte, so RGB24 becomes 0x00RRGGBB.
void ExpandTo32(uint8_t* pixels, size_t count, bool swap);
// Pixel32 to Pixel16 in the display format by keeping the top bits of each channel; written over the
// start of the same block.
void PackTo16(const PixelFormat& format, uint8_t* pixels, size_t count);
// One Pixel32 value packed as PackTo16 does.
uint16_t PackPixel16(const PixelFormat& format, uint32_t rgb);
// Pixel32 to Pixel16 with a 4 x 4 ordered dither, in place (written over the start of the block).
void DitherTo16(const PixelFormat& format, uint8_t* pixels, int width, int height);

// Nearest-neighbour resampling in 16.16 fixed point; pixels are copied whole.
std::vector<uint8_t> ResampleNearest(const uint8_t* pixels, int width, int height, int bytesPerPixel,
                                     int newWidth, int newHeight);
void Resample(Image& image, int newWidth, int newHeight);

// The power of two nearest to side among 1 .. 2048 (the smaller one on ties); 2048 above.
int NearestPowerOfTwo(int side);
// Brings the image to power-of-two sides (with the PERFORMANCE warning when it had to change), then to
// a square of the larger side limited to maxTextureSize when the device takes square textures only.
void FitSize(Image& image, const std::string& name, bool squareOnly, int maxTextureSize);
