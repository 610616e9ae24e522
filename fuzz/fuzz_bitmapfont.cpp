// The bitmap-font measurement over any picture: two bytes of width, then 0x00RRGGBB pixels row by row
// (the height is what the data holds).
#include "FuzzSupport.h"
#include "render/BitmapFont.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int width = 1 + ((data[0] | (data[1] << 8)) % 512);
    return Fuzz::Run(data + 2, size - 2,
                     [width](std::span<const uint8_t> bytes)
                     {
                         const size_t count = bytes.size() / 3;
                         const int height = static_cast<int>(count / static_cast<size_t>(width));
                         if (height < 1) return;
                         std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
                         for (size_t i = 0; i < pixels.size(); ++i)
                             pixels[i] = (uint32_t(bytes[i * 3]) << 16) | (uint32_t(bytes[i * 3 + 1]) << 8) |
                                         bytes[i * 3 + 2];
                         const BitmapFontMetrics metrics =
                             MeasureBitmapFont(pixels, width, height, "fuzz.png");
                         (void)metrics;
                     });
}
