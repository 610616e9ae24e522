#pragma once
// CTexture on the OpenGL device.
//
// Upload contract: pixels are Width x Height texels in the display layout (Pixel32 0x00RRGGBB on a
// 32-bit display, Pixel16 5-6-5 or 5-5-5 when DisplayBits is 16), rows top first and contiguous; alpha is
// an optional Pixel32 map of the same size whose low byte is the texel's alpha. Null pixels take the
// shared texture registered under CacheKey() and raise its count. Equal cache keys share one GL texture
// through the device's shared texture cache; an empty cache key makes a private texture.
#include "render/Texture.h"
#include "render/gl/GLDevice.h"

#include <vector>

class CGLTexture : public CTexture
{
public:
    explicit CGLTexture(CGLDevice* device);
    ~CGLTexture() override;

    bool CreateRenderTarget(int size, const std::string& name, int flags) override;
    void* Lock(int* pitch) override;
    void Unlock() override;
    void SetCubeFace(int face) override;
    bool Upload(const void* pixels, const uint32_t* alpha) override;
    bool IsCached(const std::string& key) override;

    unsigned GLTexture() const { return m_texture; }
    bool IsCube() const { return m_cube; }
    unsigned Framebuffer() const { return m_framebuffer; }
    TexFormat Format() const { return m_format; }
    uint64_t Serial() const { return m_serial; }

private:
    void CreateTextureObject(int width, int height, TexFormat format, const void* data, size_t dataSize);
    void CreateFramebuffer(unsigned depth);
    // Takes a reference of the shared texture cached under a non-empty key; false when there is none.
    bool AdoptShared(const std::string& key);
    // Enters this texture into the shared cache under a non-empty key, holding its first reference.
    void PublishShared(const std::string& key);

    CGLDevice* m_device;
    uint64_t m_serial = 0;
    unsigned m_texture = 0;
    unsigned m_framebuffer = 0;
    unsigned m_depth = 0; // own depth buffer (render targets), 0 when shared or none
    bool m_cube = false;
    int m_face = 0;
    TexFormat m_format = TexFormat::X8R8G8B8;
    std::string m_sharedKey; // the key this texture holds a reference of, empty when private
    std::vector<uint8_t> m_shadow;
    bool m_shadowValid = false;
};
