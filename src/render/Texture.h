#pragma once
// A texture on the render device. The loading logic (file, alpha map, fitting, MEMORY render targets,
// sharing) lives here; the device implements the virtual operations that touch the graphics API.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CRenderDevice;
class CDynamicTexture;

class CTexture
{
public:
    explicit CTexture(CRenderDevice* device);
    virtual ~CTexture();

    // Device side, in slot order.
    virtual bool CreateRenderTarget(int size, const std::string& name, int flags) = 0;
    // Pixels of level 0 (for procedural textures); pitch in bytes.
    virtual void* Lock(int* pitch) = 0;
    virtual void Unlock() = 0;
    virtual void SetCubeFace(int face) = 0;
    // Creates the device texture from Width x Height pixels (Pixel32, or Pixel16 on 16-bit displays)
    // and an optional Pixel32 alpha map of the same size; no pixels: take the shared texture of the
    // cache key and raise its count.
    virtual bool Upload(const void* pixels, const uint32_t* alpha) = 0;
    virtual bool IsCached(const std::string& key) = 0;

    // Loading.
    bool SetAlphaMap(const std::string& alphaName, int threshold);
    bool Load(const std::string& name, int flags = 0, int userValue = 0);
    void CreateDynamic(const std::string& textureName, const std::string& effectName);
    void UpdateEffect();

    int Width = 0;
    int Height = 0;
    int Bits = 0;
    std::string Name;
    std::string AlphaName;
    std::string EffectName;
    int AlphaBits = 8;
    bool IsRenderTarget = false;
    int AlphaWidth = 0;
    int AlphaHeight = 0;
    CRenderDevice* Device = nullptr;
    int AlphaThreshold = 255;
    int UserValue = 0;
    std::unique_ptr<CDynamicTexture> Effect;

    // Cache key: Name followed directly by AlphaName, and a mark for a picture the device stores
    // block-compressed, which must never be shared with a texture that is locked and redrawn.
    std::string CacheKey() const;
};

// One map of a scene material: its map name and its file path.
struct TextureMapPair
{
    std::string MapName;
    std::string FilePath;
};

// Loads a material's textures from its map pairs, in order: a pair whose file name contains "alpha" (any
// case) is not loaded itself but is the alpha map of the pair before it; every other pair gives a loaded
// texture; a map name "<name>.fx=<effect>" makes that texture procedural. The textures belong to the
// caller, who gives them back with DeleteTexture.
std::vector<CTexture*> LoadMaterialTextures(CRenderDevice* device, std::span<const TextureMapPair> maps);
