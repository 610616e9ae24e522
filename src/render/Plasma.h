#pragma once
// "Plasma": four moving windows into precomputed ring and wave tables, added byte-wise.
#include "render/DynamicTexture.h"

class CPlasma : public CDynamicTexture
{
public:
    explicit CPlasma(CTexture* texture);
    CPlasma(CTexture* texture, int width, int height, const PixelFormat& format);

    // Tables of (2 x width) x (2 x height) entries, rows of 2 x width.
    std::span<const uint8_t> GetRings() const { return m_rings; }
    std::span<const uint8_t> GetWaves() const { return m_waves; }

protected:
    void Advance(float now) override;

private:
    void BuildTables();

    std::vector<uint8_t> m_rings;
    std::vector<uint8_t> m_waves;
};
