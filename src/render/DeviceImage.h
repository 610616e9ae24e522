#pragma once
// Image loading in the pixel format of a render device's display.
#include "resources/Image.h"

#include <string>

class CRenderDevice;

// The display's pixel layout: 16-bit with the device's channel masks, else 32-bit.
PixelFormat DisplayPixelFormat(const CRenderDevice& device);

// LoadImage converting to the device's display format.
Image LoadImage(const std::string& name, bool convert, const CRenderDevice& device);
