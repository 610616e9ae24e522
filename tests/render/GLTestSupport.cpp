/*
 * Gives the render tests their support code: PNG files through libpng, a headless device,
 * back-buffer readback, golden-picture comparison and quad vertices. WritePng and ReadPng move
 * RgbImage rows top first, 3 bytes per pixel. OpenHeadlessDevice takes the first driver and its
 * first device type. ReadBackBuffer turns 16-bit or 32-bit back-buffer pixels into RgbImage.
 * CompareWithGolden saves the frame and an enlarged copy, then either rewrites the reference or
 * counts the channel values that stray beyond the tolerance.
 */
#include "render/GLTestSupport.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

bool WritePng(const std::string& path, const RgbImage& image)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng jumps back here if any later call fails, so the same cleanup frees both structs,
    // closes the file and reports failure.
    if (!png || !info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // pixels must hold width * height * 3 bytes, because each row is read from At(0, y) as width *
    // 3 contiguous bytes.
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, image.At(0, y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

bool ReadPng(const std::string& path, RgbImage* image)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // These transforms turn 16-bit, alpha, palette and gray pictures into 8-bit RGB. They must be
    // set before png_read_update_info so that rowbytes reflects them.
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_palette_to_rgb(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    image->width = int(png_get_image_width(png, info));
    image->height = int(png_get_image_height(png, info));
    // Rejects any layout that is not 3 bytes per pixel, for example a 100-pixel row that is not
    // 300 bytes.
    if (png_get_rowbytes(png, info) != size_t(image->width) * 3)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    image->pixels.assign(size_t(image->width) * size_t(image->height) * 3, 0);
    for (int y = 0; y < image->height; ++y)
        png_read_row(png, &image->pixels[size_t(y) * size_t(image->width) * 3], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

std::unique_ptr<CGLDevice> OpenHeadlessDevice(int width, int height, int bits)
{
    auto device = std::make_unique<CGLDevice>(true);
    // Returns null when there is no driver, or when the first driver lists no device types.
    if (device->GetDriverCount() < 1 || device->GetDriver(0)->types.empty()) return nullptr;
    CRenderDriver* driver = device->GetDriver(0);
    device->SelectDriver(driver);
    device->SelectDevice(&driver->types[0]);
    device->Open(nullptr, false, width, height, bits);
    return device;
}

RgbImage ReadBackBuffer(CGLDevice& device)
{
    RgbImage image;
    const CVideoMode* mode = device.GetSelectedVideoMode();
    image.width = mode->width;
    image.height = mode->height;
    image.pixels.resize(size_t(image.width) * size_t(image.height) * 3);
    int pitch = 0;
    // The pitch can exceed the packed row width, so each row starts at base + y * pitch.
    const auto* base = static_cast<const uint8_t*>(device.LockBackBuffer(&pitch));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            uint8_t* out = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 3];
            // 5-6-5 with red in the top bits: 0xF800 gives red 31 << 3 = 248, green 0, blue 0.
            if (device.DisplayBits == 16)
            {
                const uint16_t p = reinterpret_cast<const uint16_t*>(base + size_t(y) * size_t(pitch))[x];
                out[0] = uint8_t((p >> 11) << 3);
                out[1] = uint8_t(((p >> 5) & 0x3F) << 2);
                out[2] = uint8_t((p & 0x1F) << 3);
            }
            else
            {
                // Red sits in bits 16-23, green in 8-15 and blue in 0-7. The top byte is ignored.
                const uint32_t p = reinterpret_cast<const uint32_t*>(base + size_t(y) * size_t(pitch))[x];
                out[0] = uint8_t(p >> 16);
                out[1] = uint8_t(p >> 8);
                out[2] = uint8_t(p);
            }
        }
    device.UnlockBackBuffer();
    return image;
}

std::string CompareWithGolden(const RgbImage& frame, const std::string& name, int tolerance)
{
    // The actual picture is written before any comparison and also in update mode, so every run
    // leaves files to inspect.
    const std::filesystem::path actualDir = std::filesystem::path(ZEPHO_BINARY_DIR) / "golden-actual";
    // Names may hold a folder ("show/opening_rays").
    std::filesystem::create_directories((actualDir / name).parent_path());
    WritePng((actualDir / (name + ".png")).string(), frame);
    // An enlarged copy, for looking at the small frames.
    RgbImage large;
    // The zoom is an integer factor that brings the width near 384. A 64-wide frame gets 6, and
    // frames wider than 192 get 1. The inner max avoids division by zero on an empty frame.
    const int zoom = std::max(1, 384 / std::max(frame.width, 1));
    large.width = frame.width * zoom;
    large.height = frame.height * zoom;
    large.pixels.resize(size_t(large.width) * size_t(large.height) * 3);
    // Nearest-neighbour enlargement: each target pixel copies source pixel (x / zoom, y / zoom).
    for (int y = 0; y < large.height; ++y)
        for (int x = 0; x < large.width; ++x)
            std::copy_n(frame.At(x / zoom, y / zoom), 3,
                        &large.pixels[(size_t(y) * size_t(large.width) + size_t(x)) * 3]);
    WritePng((actualDir / (name + ".zoom.png")).string(), large);
    const std::string reference = std::string(ZEPHO_TEST_SOURCE_DIR) + "/golden/" + name + ".png";
    const char* update = std::getenv("ZEPHO_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites the reference and passes. Any other value compares.
    if (update && std::string(update) == "1")
    {
        std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
        WritePng(reference, frame);
        return "";
    }
    RgbImage golden;
    if (!ReadPng(reference, &golden)) return "missing reference " + reference;
    if (golden.width != frame.width || golden.height != frame.height) return "size differs from " + reference;
    // bad counts channel values, not pixels. worst covers all channels, even those within
    // tolerance, and keeps the first position found because of the strict >.
    int worst = 0, wx = 0, wy = 0, bad = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            for (int c = 0; c < 3; ++c)
            {
                const int d = std::abs(int(frame.At(x, y)[c]) - int(golden.At(x, y)[c]));
                if (d > tolerance) ++bad;
                if (d > worst) worst = d, wx = x, wy = y;
            }
    if (bad == 0) return "";
    return name + ": " + std::to_string(bad) + " channel values off by more than " +
           std::to_string(tolerance) + ", worst " + std::to_string(worst) + " at (" + std::to_string(wx) +
           ", " + std::to_string(wy) + ")";
}

void MakeQuad(Vertex out[4], float x0, float y0, float x1, float y1, uint32_t color, float z)
{
    // The corners are in strip order: top-left, top-right, bottom-left, bottom-right, each with
    // its u, v.
    const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1}, {x1, y1, 1, 1}};
    // Each vertex gets z, then 0, 0, -1, the color, and its u, v pair twice.
    for (int i = 0; i < 4; ++i)
        out[i] = Vertex{corners[i][0], corners[i][1], z, 0, 0, -1, color, corners[i][2], corners[i][3],
                        corners[i][2], corners[i][3]};
}
