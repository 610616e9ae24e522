#pragma once
// Procedural texture effects ("Fire", "Plasma"): an 8-bit index buffer of the texture's size, redrawn at
// most once per UpdateInterval and written through a 256-entry palette into the locked texture.
#include "core/ParameterTable.h"
#include "resources/Image.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CTexture;

// A strict parameter table: "UpdateInterval" (float seconds) and "Palette" (ramps, see SetPaletteText);
// unknown names are a fatal error listing the known ones.
class CDynamicTexture : public CParameterTable
{
public:
    // Takes the size from the texture and the pixel format from its device.
    explicit CDynamicTexture(CTexture* texture);
    // Without a texture: width x height indices in the given format (Update then only advances them).
    CDynamicTexture(CTexture* texture, int width, int height, const PixelFormat& format);
    virtual ~CDynamicTexture();
    CDynamicTexture(const CDynamicTexture&) = delete;
    CDynamicTexture& operator=(const CDynamicTexture&) = delete;

    // Redraws the indices when UpdateInterval has passed since the last update, then writes them into
    // the texture.
    virtual void Update();

    // "index=r,g,b" or "index=a,r,g,b" entries separated by ";"; every two neighbouring entries make a
    // ramp. Indices are clamped to 0..255 and colour components to 0..255; a ramp whose second index is
    // lower than its first is skipped with a warning. Entries no ramp covers keep their colour.
    void SetPaletteText(const std::string& text);

    // Writes Palette[Indices[i]] row by row into a block of pitch x height bytes (pitch 0: rows are
    // contiguous); a pitch smaller than a row of pixels clips every row to the pitch.
    void WritePixels(void* pixels, int pitch) const;

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    const PixelFormat& GetFormat() const { return m_format; }
    std::span<const uint8_t> GetIndices() const { return m_indices; }
    // 0x00RRGGBB colour of a palette entry, and the entry in the texture's pixel layout.
    uint32_t GetColor(int index) const { return m_colors[static_cast<size_t>(index & 0xFF)]; }
    uint32_t GetPaletteEntry(int index) const { return m_palette[static_cast<size_t>(index & 0xFF)]; }

    CTexture* Texture = nullptr;
    float LastUpdate = 0.0f;
    float UpdateInterval = 0.001f;
    std::string PaletteText;

protected:
    // Computes the next indices; now is the frame clock time of this update.
    virtual void Advance(float now) = 0;

    int m_width = 0;
    int m_height = 0;
    PixelFormat m_format;
    std::vector<uint8_t> m_indices;

private:
    void ApplyPaletteText();
    void ApplyRamp(int i0, uint32_t c0, int i1, uint32_t c1);
    void PackPalette();

    std::array<uint32_t, 256> m_colors{};
    std::array<uint32_t, 256> m_palette{};
};

// Effect registry: script name -> creator, sorted by name.
using DynamicTextureCreator = std::unique_ptr<CDynamicTexture> (*)(CTexture* texture);
const std::map<std::string, DynamicTextureCreator>& DynamicTextureRegistry();
// Creates the named effect for the texture (exact name); an unknown name is the fatal
// "Could not find DynaTexture [...]" error listing the registered names.
std::unique_ptr<CDynamicTexture> CreateDynamicTextureEffect(const std::string& effectName, CTexture* texture);
