#pragma once
// "Fire": heat seeded in the top rows, blurred and shifted one row down per update.
#include "render/DynamicTexture.h"

class CFire : public CDynamicTexture
{
public:
    explicit CFire(CTexture* texture);
    CFire(CTexture* texture, int width, int height, const PixelFormat& format);

    std::span<const uint8_t> GetWork() const { return m_work; }

protected:
    void Advance(float now) override;

private:
    std::vector<uint8_t> m_work;
};
