/*
 * Converts display-layout pixels for texture upload. MergeAlpha packs colour and an alpha map into
 * A8R8G8B8 or A4R4G4B4 texels, and ToArgb widens pixels to full 0xAARRGGBB by bit replication.
 * CompressDXT turns such an ARGB image into S3TC blocks through stb_dxt. The functions share no
 * state; ToArgb's output is the form CompressDXT takes, so a compressed upload calls them in that
 * order.
 */
#include "render/TexturePixels.h"

#include <algorithm>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>
#pragma GCC diagnostic pop

namespace
{
// Example in 5-6-5: white 0xFFFF becomes 0x00F8FCF8, not 0x00FFFFFF, because the low bits stay 0.
// Any redMask other than 0x7C00 is read as 5-6-5.
uint32_t Expand16(uint16_t p, uint32_t redMask)
{
    // Channels shifted to the top of their bytes (the low bits stay 0), as the merge table asks.
    if (redMask == 0x7C00)
        return (uint32_t(p & 0x7C00) << 9) | (uint32_t(p & 0x03E0) << 6) | (uint32_t(p & 0x001F) << 3);
    return (uint32_t(p & 0xF800) << 8) | (uint32_t(p & 0x07E0) << 5) | (uint32_t(p & 0x001F) << 3);
}
} // namespace

void TexturePixels::MergeAlpha(const void* pixels, const uint32_t* alpha, int count, int displayBits,
                               uint32_t redMask, bool toA8R8G8B8, void* out)
{
    for (int i = 0; i < count; ++i)
    {
        // Only the low byte of each alpha-map pixel counts, whatever the map's other channels
        // hold.
        const uint32_t a = alpha[i] & 0xFF;
        if (displayBits == 16)
        {
            const uint16_t p = static_cast<const uint16_t*>(pixels)[i];
            if (toA8R8G8B8)
                static_cast<uint32_t*>(out)[i] = Expand16(p, redMask) | (a << 24);
            else
            {
                uint32_t r, g, b;
                // Each channel keeps its top four bits: in 5-5-5 that is red bits 14..11, green
                // 9..6 and blue 4..1; in 5-6-5 it is red 15..12, green 10..7 and blue 4..1.
                // Example: 5-6-5 white 0xFFFF with alpha 0x80 gives 0x8FFF.
                if (redMask == 0x7C00)
                    r = (p >> 11) & 0xF, g = (p >> 6) & 0xF, b = (p >> 1) & 0xF;
                else
                    r = (p >> 12) & 0xF, g = (p >> 7) & 0xF, b = (p >> 1) & 0xF;
                static_cast<uint16_t*>(out)[i] = uint16_t(((a >> 4) << 12) | (r << 8) | (g << 4) | b);
            }
        }
        else
        {
            const uint32_t p = static_cast<const uint32_t*>(pixels)[i];
            if (toA8R8G8B8)
                static_cast<uint32_t*>(out)[i] = (p & 0xFFFFFF) | (a << 24);
            else
                static_cast<uint16_t*>(out)[i] = uint16_t(((a >> 4) << 12) | (((p >> 20) & 0xF) << 8) |
                                                          (((p >> 12) & 0xF) << 4) | ((p >> 4) & 0xF));
        }
    }
}

std::vector<uint32_t> TexturePixels::ToArgb(const void* pixels, const uint32_t* alpha, int count,
                                            int displayBits, uint32_t redMask)
{
    std::vector<uint32_t> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        uint32_t rgb;
        if (displayBits == 16)
        {
            // Replicate the top bits into the low ones so that full channels stay full (white is white).
            const uint16_t p = static_cast<const uint16_t*>(pixels)[i];
            const bool is555 = redMask == 0x7C00;
            const uint32_t r5 = is555 ? (p >> 10) & 0x1F : (p >> 11) & 0x1F;
            const uint32_t b5 = p & 0x1F;
            uint32_t g8;
            if (is555)
            {
                const uint32_t g5 = (p >> 5) & 0x1F;
                g8 = (g5 << 3) | (g5 >> 2);
            }
            else
            {
                const uint32_t g6 = (p >> 5) & 0x3F;
                g8 = (g6 << 2) | (g6 >> 4);
            }
            // Example: a full 5-bit channel of 31 becomes (31 << 3) | (31 >> 2) = 255, and a full
            // 6-bit green of 63 becomes (63 << 2) | (63 >> 4) = 255.
            rgb = (((r5 << 3) | (r5 >> 2)) << 16) | (g8 << 8) | ((b5 << 3) | (b5 >> 2));
        }
        else
            rgb = static_cast<const uint32_t*>(pixels)[i] & 0xFFFFFF;
        // Without a map every texel is opaque.
        const uint32_t a = alpha ? (alpha[i] & 0xFF) : 0xFF;
        out[static_cast<size_t>(i)] = rgb | (a << 24);
    }
    return out;
}

std::vector<uint8_t> TexturePixels::CompressDXT(const uint32_t* argb, int width, int height, bool withAlpha)
{
    // Sides round up to whole blocks: a 6 x 5 image gives 2 x 2 blocks. withAlpha selects 16-byte
    // DXT5 blocks, otherwise 8-byte DXT1, so that image takes 64 or 32 bytes.
    const int blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    const size_t blockBytes = withAlpha ? 16 : 8;
    std::vector<uint8_t> out(size_t(blocksX) * size_t(blocksY) * blockBytes);
    uint8_t block[64];
    size_t offset = 0;
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx)
        {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                {
                    // Clamping repeats the last column and row: in a 6-wide image the second
                    // block's columns 4..7 read source columns 4, 5, 5, 5.
                    const int sx = std::min(bx * 4 + x, width - 1), sy = std::min(by * 4 + y, height - 1);
                    const uint32_t p = argb[size_t(sy) * size_t(width) + size_t(sx)];
                    uint8_t* d = block + (y * 4 + x) * 4;
                    // stb_dxt takes each texel as R, G, B, A bytes, so the 0xAARRGGBB word is
                    // split in that order.
                    d[0] = uint8_t(p >> 16);
                    d[1] = uint8_t(p >> 8);
                    d[2] = uint8_t(p);
                    d[3] = uint8_t(p >> 24);
                }
            stb_compress_dxt_block(out.data() + offset, block, withAlpha ? 1 : 0, STB_DXT_HIGHQUAL);
            offset += blockBytes;
        }
    return out;
}
