#pragma once
// CSurface on the OpenGL device: a system-memory picture in the display's pixel format.
#include "render/DeviceObjects.h"

#include <vector>

class CGLDevice;

class CGLSurface : public CSurface
{
public:
    explicit CGLSurface(CGLDevice* device) : m_device(device) {}

    void Create(int width, int height) override;
    void* Lock(int* pitch) override;
    void Unlock() override {}

    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    CGLDevice* m_device;
    int m_width = 0, m_height = 0, m_bytes = 4;
    std::vector<uint8_t> m_pixels;
};
