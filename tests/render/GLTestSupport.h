#pragma once
// Helpers of the OpenGL device tests: a headless device of a given size, PNG files through libpng,
// and the comparison of rendered frames with the reference pictures under tests/golden/.
#include "render/gl/GLDevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An RGB picture, rows top first, 3 bytes per pixel.
struct RgbImage
{
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* At(int x, int y) const { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

bool WritePng(const std::string& path, const RgbImage& image);
bool ReadPng(const std::string& path, RgbImage* image);

// A headless device opened on the offscreen driver with a width x height x bits mode. Tests always
// use the EGL path, with or without a display server.
std::unique_ptr<CGLDevice> OpenHeadlessDevice(int width, int height, int bits = 32);

// The back buffer as RGB (16-bit modes unpacked by shifting: 5-6-5 white reads 248, 252, 248).
RgbImage ReadBackBuffer(CGLDevice& device);

// Compares the frame with tests/golden/<name>.png, allowing `tolerance` per channel. With
// ZEPHO_UPDATE_GOLDEN=1 in the environment the reference is (re)written instead. The frame is always
// saved to <build>/golden-actual/<name>.png for inspection. Returns a description of the mismatch, or
// an empty text when the pictures agree.
std::string CompareWithGolden(const RgbImage& frame, const std::string& name, int tolerance = 3);

// A quad of two triangles as a 4-vertex strip: corners (x0, y0) top-left to (x1, y1) bottom-right in
// the orthographic screen space (y up), texture coordinates 0..1 with v down.
void MakeQuad(Vertex out[4], float x0, float y0, float x1, float y1, uint32_t color, float z = 0.0f);
