#pragma once
// Pixel work of texture uploads that needs no graphics API: the alpha merge table and S3TC block
// compression (pictures are dithered to 16 bits when they are read, not here). Pixels come in the
// display layout: Pixel32 0x00RRGGBB, or Pixel16 in the display's 5-6-5 (red mask 0xF800) or 5-5-5
// (red mask 0x7C00) format.
#include <cstdint>
#include <vector>

namespace TexturePixels
{
// Combines count display-layout pixels with a Pixel32 alpha map (alpha = the map pixel's low byte).
// toA8R8G8B8: writes uint32 0xAARRGGBB texels; otherwise uint16 A4R4G4B4 texels.
void MergeAlpha(const void* pixels, const uint32_t* alpha, int count, int displayBits, uint32_t redMask,
                bool toA8R8G8B8, void* out);

// Expands display-layout pixels (and an optional alpha map) to 0xAARRGGBB; alpha 0xFF without a map.
std::vector<uint32_t> ToArgb(const void* pixels, const uint32_t* alpha, int count, int displayBits,
                             uint32_t redMask);

// DXT1 (no alpha) or DXT5 (alpha) blocks of a 0xAARRGGBB image; sides that are not multiples of 4
// repeat their edge pixels into the last block.
std::vector<uint8_t> CompressDXT(const uint32_t* argb, int width, int height, bool withAlpha);
} // namespace TexturePixels
