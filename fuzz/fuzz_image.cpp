// The image loader through the player's own entry: the first byte picks the reader (PNG or JPEG), the
// display format and whether to convert; the rest is the file.
#include "FuzzSupport.h"
#include "resources/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    return Fuzz::Run(data + 1, size - 1,
                     [selector](std::span<const uint8_t> bytes)
                     {
                         const char* name = (selector & 1) ? "fuzz.jpg" : "fuzz.png";
                         const PixelFormat formats[] = {PixelFormat::Rgb32(), PixelFormat::Rgb565(),
                                                        PixelFormat::Rgb555()};
                         const PixelFormat& display = formats[(selector >> 1) % 3];
                         const bool convert = (selector & 8) != 0;
                         Image image = LoadImageFromMemory(name, bytes, convert, display);
                         (void)image;
                     });
}
