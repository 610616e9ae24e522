/*
 * Turns a headless frame into PNG bytes and checks it against a stored reference image. Compare
 * drives the rest: it encodes the frame with EncodePng and saves the result through WriteFile on
 * every call. It then either overwrites the reference or loads it and scans every pixel for the
 * largest single-channel difference. An empty string means the frame passed; any other return is a
 * message for the test to report.
 */
#pragma once
// Reference pictures of the layer tests under tests/layers/golden/: a frame is compared with its PNG
// within a per-channel tolerance; with ZEPHO_UPDATE_GOLDEN=1 the reference is written instead. Every
// compared frame is also saved to <build>/golden-actual/layers/ for inspection.
#include "resources/ImageFixtures.h"

#include "app/HeadlessRunner.h"
#include "resources/Image.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace golden
{
// Packs p[0], p[1] and p[2] into bits 16-23, 8-15 and 0-7 of one word per pixel, the layout handed
// to fixtures::WriteRgbPng; any further byte of the pixel is dropped.
inline std::vector<uint8_t> EncodePng(const HeadlessFrame& frame)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
        {
            const uint8_t* p = frame.At(x, y);
            pixels[static_cast<size_t>(y * frame.width + x)] =
                (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
    return fixtures::WriteRgbPng(frame.width, frame.height, pixels);
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // Creates missing output folders on the first run; existing ones are left as they are.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Empty when the frame matches tests/layers/golden/<name>.png, otherwise what differs.
inline std::string Compare(const HeadlessFrame& frame, const std::string& name, int tolerance = 3)
{
    const auto png = EncodePng(frame);
    WriteFile(std::filesystem::path(ZEPHO_BINARY_DIR) / "golden-actual" / "layers" / (name + ".png"), png);
    const auto reference =
        std::filesystem::path(ZEPHO_TEST_SOURCE_DIR) / "layers" / "golden" / (name + ".png");
    // Only the exact value 1 switches to writing the reference; unset or any other value compares.
    const char* update = std::getenv("ZEPHO_UPDATE_GOLDEN");
    if (update && std::string(update) == "1")
    {
        // Returns empty, so every frame passes while references are being rewritten.
        WriteFile(reference, png);
        return {};
    }
    std::ifstream in(reference, std::ios::binary);
    if (!in) return "missing reference " + reference.string();
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Decoded as Rgb32, each pixel is one word with red, green and blue at the same shifts used
    // below.
    const Image image = LoadImageFromMemory(name + ".png", bytes, false, PixelFormat::Rgb32());
    if (image.Width != frame.width || image.Height != frame.height)
        return "size differs from " + reference.string();
    // worst starts at 0, so identical images leave wx and wy at 0 and pass.
    int worst = 0, wx = 0, wy = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
        {
            const uint32_t r = image.Data32()[y * frame.width + x];
            const uint8_t* p = frame.At(x, y);
            // d is the largest channel difference: differences 1, 4 and 2 give 4, which fails the
            // default tolerance of 3.
            const int d = std::max({std::abs(p[0] - int((r >> 16) & 0xFF)),
                                    std::abs(p[1] - int((r >> 8) & 0xFF)), std::abs(p[2] - int(r & 0xFF))});
            // The strict comparison keeps the first pixel in row order that reaches the worst
            // value.
            if (d > worst)
            {
                worst = d;
                wx = x;
                wy = y;
            }
        }
    if (worst <= tolerance) return {};
    return name + ": pixel (" + std::to_string(wx) + ", " + std::to_string(wy) + ") differs by " +
           std::to_string(worst);
}
} // namespace golden
