/*
 * Builds a plasma effect from two distance tables, each twice the texture's size and centred on
 * (width, height): rings come from ten times the distance, and waves from a sine of it. Each
 * update slides four texture-sized windows over the tables along circular paths of different
 * speeds. It then adds the four table bytes under each pixel.
 */
#include "render/Plasma.h"

#include <algorithm>
#include <cmath>

CPlasma::CPlasma(CTexture* texture) : CDynamicTexture(texture)
{
    BuildTables();
}

CPlasma::CPlasma(CTexture* texture, int width, int height, const PixelFormat& format)
    : CDynamicTexture(texture, width, height, format)
{
    BuildTables();
}

void CPlasma::BuildTables()
{
    const int w2 = 2 * m_width, h2 = 2 * m_height;
    m_rings.assign(static_cast<size_t>(w2) * h2, 0);
    m_waves.assign(static_cast<size_t>(w2) * h2, 0);
    for (int k = 0; k < h2; ++k)
        for (int l = 0; l < w2; ++l)
        {
            const double dy = m_height - k, dx = m_width - l;
            const double distance = std::sqrt(dy * dy + dx * dx);
            const size_t at = static_cast<size_t>(k) * w2 + l;
            m_rings[at] = static_cast<uint8_t>(static_cast<int>(10.0 * distance) & 0xFF);
            // Wave values lie in 0..160; at the centre, distance 0 gives a ring of 0 and a wave of
            // 80.
            m_waves[at] = static_cast<uint8_t>(static_cast<int>((std::sin(distance * 0.125) + 1.0) * 80.0));
        }
}

void CPlasma::Advance(float now)
{
    const int w = m_width, h = m_height;
    // This is integer division: for width 65, halfW is 32, so an offset reaches at most 64.
    const double halfW = w / 2, halfH = h / 2, t = now;
    // Window offsets into the tables; each stays within 0..width and 0..height, so a window of the
    // texture's size never leaves its table.
    auto offset = [](double value, int limit)
    { return std::clamp(static_cast<int>(std::lround(value)), 0, limit); };
    // At t=0, a equals w for an even width, and b is h/2.
    const int a = offset((std::cos(0.5 * t) + 1) * halfW, w), b = offset((std::sin(0.5 * t) + 1) * halfH, h);
    const int c = offset((std::cos(-t / 6) + 1) * halfW, w), d = offset((std::sin(t / 6) + 1) * halfH, h);
    const int e = offset((std::cos(t / 3) + 1) * halfW, w), f = offset((std::sin(-t / 3) + 1) * halfH, h);
    const int g = offset((std::cos(-t / 7) + 1) * halfW, w), hh = offset((std::sin(-t / 7) + 1) * halfH, h);
    const size_t stride = static_cast<size_t>(2 * w);
    for (int y = 0; y < h; ++y)
    {
        // Window rows reach at most (h-1)+h, inside the table's 2h rows.
        const uint8_t* r0 = m_rings.data() + (y + b) * stride + a;
        const uint8_t* w0 = m_waves.data() + (y + d) * stride + c;
        const uint8_t* w1 = m_waves.data() + (y + f) * stride + e;
        const uint8_t* w2 = m_waves.data() + (y + hh) * stride + g;
        uint8_t* out = m_indices.data() + static_cast<size_t>(y) * w;
        // Byte additions with wrap-around; the compiler turns this loop into packed additions.
        for (int x = 0; x < w; ++x)
            out[x] = static_cast<uint8_t>(r0[x] + w0[x] + w1[x] + w2[x]);
    }
}
