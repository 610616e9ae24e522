/*
 * Builds a render device's display pixel format from its depth and channel masks, and loads images
 * converted to that format.
 */
#include "render/DeviceImage.h"

#include "render/RenderDevice.h"

PixelFormat DisplayPixelFormat(const CRenderDevice& device)
{
    PixelFormat f;
    f.Bits = device.DisplayBits == 16 ? 16 : 32;
    f.RedMask = device.RedMask;
    f.GreenMask = device.GreenMask;
    f.BlueMask = device.BlueMask;
    return f;
}

Image LoadImage(const std::string& name, bool convert, const CRenderDevice& device)
{
    return LoadImage(name, convert, DisplayPixelFormat(device));
}
