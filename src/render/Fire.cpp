/*
 * Advances a fire effect. Each update seeds random heat into a scratch copy of the indices,
 * averages each inner cell's eight neighbours, and writes the result one row lower into the
 * indices. The indices are then copied back as the next scratch buffer.
 */
#include "render/Fire.h"

#include "core/FrameClock.h"

#include <cmath>
#include <numbers>

CFire::CFire(CTexture* texture) : CDynamicTexture(texture), m_work(m_indices.size(), 0) {}

CFire::CFire(CTexture* texture, int width, int height, const PixelFormat& format)
    : CDynamicTexture(texture, width, height, format), m_work(m_indices.size(), 0)
{
}

void CFire::Advance(float)
{
    const int w = m_width, h = m_height;
    const long size = static_cast<long>(w) * h;
    if (size == 0) return;
    auto put = [&](long position, uint8_t value)
    {
        // A blob at a row end spills into the neighbouring row; nothing is written outside the buffer.
        if (position >= 0 && position < size) m_work[static_cast<size_t>(position)] = value;
    };
    for (int n = 0; n < 10; ++n)
    {
        for (int r = 0; r < 2; ++r)
        {
            // Twenty random sparks land in rows 0 and 1, with values up to 254.
            const int v = SharedRandom() % 255;
            const int x = SharedRandom() % w;
            put(static_cast<long>(r) * w + x, static_cast<uint8_t>(v));
        }
        for (int r = 0; r < 7; ++r)
        {
            const int x = SharedRandom() % w;
            const int s = SharedRandom() % 256;
            // Blobs in rows 0 to 6 are scaled by a sine of x, so they are near 0 at the edges; for
            // an even width, s=200 at x=w/2 gives 200.
            const long c = std::lround(s * std::sin(std::numbers::pi * x / w));
            const auto value = static_cast<uint8_t>(c & 0xFF);
            const long at = static_cast<long>(r) * w + x;
            put(at - 1, value);
            put(at, value);
            put(at + 1, value);
        }
    }
    // Blur with the eight neighbours and move down one row; rows 0 and 1 and the side columns stay 0.
    for (int y = 1; y + 1 < h; ++y)
    {
        const uint8_t* above = m_work.data() + static_cast<size_t>(y - 1) * w;
        const uint8_t* row = above + w;
        const uint8_t* below = row + w;
        uint8_t* out = m_indices.data() + static_cast<size_t>(y + 1) * w;
        for (int x = 1; x + 1 < w; ++x)
        {
            const unsigned sum = above[x - 1] + above[x] + above[x + 1] + row[x - 1] + row[x + 1] +
                                 below[x - 1] + below[x] + below[x + 1];
            // Eight bytes sum to at most 2040, and the shift divides the sum by 8.
            out[x] = static_cast<uint8_t>(sum >> 3);
        }
    }
    // The scratch buffer restarts from this frame's result, and its rows 0 and 1 are 0 again until
    // the next seeding.
    m_work = m_indices;
}
