#pragma once
// A render device for texture tests: the recording device plus textures that keep what was uploaded
// and share device textures through the base's shared texture cache, as a real device does.
#include "render/RecordingDevice.h"
#include "render/Texture.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

class CFakeDevice;

class CFakeTexture : public CTexture
{
public:
    explicit CFakeTexture(CFakeDevice* device);
    ~CFakeTexture() override;

    bool CreateRenderTarget(int size, const std::string& name, int flags) override;
    void* Lock(int* pitch) override;
    void Unlock() override { ++Unlocks; }
    void SetCubeFace(int) override {}
    bool Upload(const void* pixels, const uint32_t* alpha) override;
    bool IsCached(const std::string& key) override;

    // What this texture's Upload received (empty when it took a shared texture).
    std::vector<uint8_t> UploadedPixels;
    std::vector<uint32_t> UploadedAlpha;
    bool Shared = false;
    // Stored block-compressed (the device compressed textures when it was made): cannot be locked.
    bool Compressed = false;
    uintptr_t Handle = 0;
    // Locked level 0: rows of Width pixels plus 8 bytes of padding.
    std::vector<uint8_t> Level0;
    int Pitch = 0;
    int Unlocks = 0;

private:
    CFakeDevice* m_fake;
    std::string m_key;
};

class CFakeDevice : public CRecordingDevice
{
public:
    CTexture* CreateTexture() override
    {
        ++LiveTextures;
        return new CFakeTexture(this);
    }
    void DeleteTexture(CTexture* texture) override
    {
        if (!texture) return;
        --LiveTextures;
        delete texture;
    }

    int LiveTextures = 0;
    // Device textures created from pixels, and those given back when their last user went.
    int DeviceTextures = 0;
    int ReleasedDeviceTextures = 0;
    int RenderTargets = 0;
    uintptr_t NextHandle = 1;
};

inline CFakeTexture::CFakeTexture(CFakeDevice* device) : CTexture(device), m_fake(device) {}

inline CFakeTexture::~CFakeTexture()
{
    if (!m_key.empty() && m_fake->ReleaseSharedTexture(m_key)) ++m_fake->ReleasedDeviceTextures;
}

inline bool CFakeTexture::CreateRenderTarget(int size, const std::string& name, int flags)
{
    if (flags != 0) return false;
    m_key = name;
    Width = Height = size;
    Bits = m_fake->DisplayBits;
    if (auto* entry = m_fake->FindSharedTexture(name))
    {
        ++entry->refCount;
        Shared = true;
        return true;
    }
    ++m_fake->RenderTargets;
    auto& entry = m_fake->AddSharedTexture(name, m_fake->NextHandle++);
    entry.width = entry.height = size;
    entry.bits = Bits;
    return true;
}

inline void* CFakeTexture::Lock(int* pitch)
{
    if (Compressed)
    {
        if (pitch) *pitch = 0;
        return nullptr;
    }
    const int bpp = Bits == 16 ? 2 : 4;
    Pitch = Width * bpp + 8;
    Level0.assign(static_cast<size_t>(Pitch) * Height, 0xEE);
    if (pitch) *pitch = Pitch;
    return Level0.data();
}

inline bool CFakeTexture::Upload(const void* pixels, const uint32_t* alpha)
{
    m_key = CacheKey();
    if (auto* entry = m_fake->FindSharedTexture(m_key))
    {
        ++entry->refCount;
        Width = entry->width;
        Height = entry->height;
        Bits = entry->bits;
        Handle = entry->handle;
        Compressed = entry->format == 1;
        Shared = true;
        return true;
    }
    Bits = m_fake->DisplayBits;
    Compressed = m_fake->TextureCompression;
    const size_t count = static_cast<size_t>(Width) * Height;
    if (pixels)
    {
        const auto* bytes = static_cast<const uint8_t*>(pixels);
        UploadedPixels.assign(bytes, bytes + count * (Bits == 16 ? 2 : 4));
    }
    if (alpha) UploadedAlpha.assign(alpha, alpha + count);
    Handle = m_fake->NextHandle++;
    auto& entry = m_fake->AddSharedTexture(m_key, Handle);
    entry.width = Width;
    entry.height = Height;
    entry.bits = Bits;
    entry.format = Compressed ? 1 : 0;
    ++m_fake->DeviceTextures;
    return true;
}

inline bool CFakeTexture::IsCached(const std::string& key)
{
    return m_fake->FindSharedTexture(key) != nullptr;
}
