/*
 * Keeps a zeroed CPU pixel buffer sized for the display depth, 2 bytes per pixel at 16 bits and
 * otherwise 4; Lock exposes it directly, so Unlock needs no work.
 */
#include "render/gl/GLSurface.h"

#include "core/Log.h"
#include "render/gl/GLDevice.h"

void CGLSurface::Create(int width, int height)
{
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        FatalError("Unable to create 2D Surface.");
    m_bytes = m_device->DisplayBits == 16 ? 2 : 4;
    m_width = width;
    m_height = height;
    m_pixels.assign(size_t(width) * size_t(height) * size_t(m_bytes), 0);
}

void* CGLSurface::Lock(int* pitch)
{
    // At 640 pixels wide and 16 bits the pitch is 1280 bytes; before Create the buffer is empty
    // and null is returned.
    if (pitch) *pitch = m_width * m_bytes;
    return m_pixels.empty() ? nullptr : m_pixels.data();
}
