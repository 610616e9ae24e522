#pragma once
// A font made from a bitmap font image; text is drawn through the device's text helper.
#include <string>

class CFont
{
public:
    virtual ~CFont() = default;
    // Formats like printf and draws the text in white with its top-left corner at pixel (x, y)
    // of the render target.
    virtual void Print(int x, int y, const char* format, ...) __attribute__((format(printf, 4, 5))) = 0;
    virtual void Reserved() {}

    // Height in pixels of one printed line (the device sets it when it creates the font).
    int LineHeight = 0;
};
