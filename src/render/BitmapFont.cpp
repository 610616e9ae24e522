#include "render/BitmapFont.h"

#include "core/Log.h"
#include "render/DeviceImage.h"
#include "render/DeviceObjects.h"
#include "render/RenderDevice.h"

#include <cstring>

namespace
{
bool IsSeparator(uint32_t pixel)
{
    return (pixel & 0xFFFFFF) == BitmapFontMetrics::SeparatorColor;
}
} // namespace

void CheckBitmapFontName(const std::string& fileName)
{
    if (UpperExtension(fileName) != "PNG")
        FatalError("Font system only accepts PNG files. ([%s] is invalid)", FileNamePart(fileName).c_str());
}

BitmapFontMetrics MeasureBitmapFont(std::span<const uint32_t> pixels, int width, int height,
                                    const std::string& fileName)
{
    BitmapFontMetrics metrics;
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
    // A block shorter than the stated size is treated as the rows it really holds.
    const size_t rows = w ? std::min(h, pixels.size() / w) : 0;
    auto at = [&](size_t x, size_t y) { return pixels[y * w + x]; };

    size_t fontHeight = 0;
    for (size_t y = 0; y < rows; ++y)
        if (IsSeparator(at(0, y)))
        {
            fontHeight = y;
            break;
        }
    if (fontHeight == 0)
        FatalError("Error loading font from file [%s] (Can't find height of font)\n", fileName.c_str());
    metrics.Height = static_cast<int>(fontHeight);

    size_t row = 0, x = 0;
    int count = 0;
    for (int g = 0; g < BitmapFontMetrics::GlyphCount;)
    {
        // A band below the image is as malformed as a short band (the row would not exist).
        if (row >= rows) FatalError("Malformed font for file [%s] (at char %d)", fileName.c_str(), g);
        size_t xs = x;
        while (xs < w && !IsSeparator(at(xs, row)))
            ++xs;
        if (xs < w && xs > x)
        {
            metrics.Glyphs[static_cast<size_t>(g)] = {static_cast<int>(x), static_cast<int>(row),
                                                      static_cast<int>(xs - x), metrics.Height};
            ++count;
            x = xs + 1;
            ++g;
            continue;
        }
        // A separator right at x, or none to the end of the row: the band ends, which is only allowed
        // after a whole number of 16-glyph groups (an empty band is skipped; the row check above stops
        // a run of them at the bottom of the image).
        if (g == 0 || count % 16 != 0)
            FatalError("Malformed font for file [%s] (at char %d)", fileName.c_str(), g);
        row += fontHeight + 1;
        x = 0;
        count = 0;
    }
    return metrics;
}

CBitmapFont LoadBitmapFont(CRenderDevice& device, const std::string& fileName)
{
    CheckBitmapFontName(fileName);
    CBitmapFont font;
    font.FileName = fileName;

    const Image display = LoadImage(fileName, true, device);
    font.Width = display.Width;
    font.Height = display.Height;
    font.Surface = device.CreateSurface();
    try
    {
        if (font.Surface)
        {
            font.Surface->Create(display.Width, display.Height);
            int pitch = 0;
            auto* target = static_cast<uint8_t*>(font.Surface->Lock(&pitch));
            const size_t rowBytes =
                static_cast<size_t>(display.Width) * static_cast<size_t>(display.BytesPerPixel);
            if (target && pitch >= static_cast<int>(rowBytes))
                for (int y = 0; y < display.Height; ++y)
                    std::memcpy(target + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                                display.Pixels.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
            font.Surface->Unlock();
        }
        const Image measure = LoadImage(fileName, false, device);
        const std::span<const uint32_t> pixels(measure.Data32(), measure.Pixels.size() / 4);
        font.Metrics = MeasureBitmapFont(pixels, measure.Width, measure.Height, fileName);
    }
    catch (...)
    {
        ReleaseBitmapFont(device, font);
        throw;
    }
    return font;
}

void ReleaseBitmapFont(CRenderDevice& device, CBitmapFont& font)
{
    if (font.Surface) device.DeleteSurface(font.Surface);
    font.Surface = nullptr;
}
