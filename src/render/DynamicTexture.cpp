/*
 * Holds what every procedural texture shares: a 256-entry palette built from colour ramps, an
 * index buffer that each subclass's Advance fills, and the copy of those indices through the
 * palette into the locked texture. The constructor lays down the default ramps and declares the
 * two script parameters; palette text rebuilds both the 0x00RRGGBB colours and their
 * display-format packing. Update gates Advance on the frame clock, and a sorted name map turns
 * script effect names into instances.
 */
#include "render/DynamicTexture.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "render/DeviceImage.h"
#include "render/Fire.h"
#include "render/Plasma.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Packs channels as 0x00RRGGBB, the layout of m_colors; each channel must already be 0..255.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return r << 16 | g << 8 | b;
}

// Pieces of text between separators; empty pieces are dropped.
std::vector<std::string> Split(const std::string& text, char separator)
{
    // Consecutive, leading and trailing separators give no pieces, so "a;;b;" yields "a" and "b",
    // and an empty text yields nothing.
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// A decimal integer as "%d" reads it; false when the text does not start with one.
bool ReadInt(const std::string& text, int& value)
{
    // Leading spaces and trailing text are accepted, so "12abc" reads as 12.
    return std::sscanf(text.c_str(), "%d", &value) == 1;
}

PixelFormat TextureFormat(const CTexture* texture)
{
    // Without a texture or a device, the effect falls back to 32-bit RGB.
    return texture && texture->Device ? DisplayPixelFormat(*texture->Device) : PixelFormat::Rgb32();
}
} // namespace

CDynamicTexture::CDynamicTexture(CTexture* texture)
    : CDynamicTexture(texture, texture ? texture->Width : 0, texture ? texture->Height : 0,
                      TextureFormat(texture))
{
}

// Negative sizes become 0, which gives an empty index buffer that Update skips; every index starts
// at 0, the first palette entry.
CDynamicTexture::CDynamicTexture(CTexture* texture, int width, int height, const PixelFormat& format)
    : CParameterTable(true), Texture(texture), m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      m_format(format), m_indices(static_cast<size_t>(m_width) * m_height, 0)
{
    // The classic fire ramps: black, grey, red, orange, yellow, then up to white.
    ApplyRamp(0, Rgb(0, 0, 0), 15, Rgb(20, 20, 20));
    ApplyRamp(15, Rgb(20, 20, 20), 31, Rgb(200, 0, 0));
    ApplyRamp(31, Rgb(200, 0, 0), 47, Rgb(252, 160, 0));
    ApplyRamp(47, Rgb(252, 160, 0), 63, Rgb(252, 252, 80));
    ApplyRamp(63, Rgb(252, 252, 80), 255, Rgb(252, 252, 252));
    // This must follow the ramps, or every packed entry would stay 0.
    PackPalette();
    DeclareFloat("UpdateInterval", &UpdateInterval);
    // Passes ApplyPaletteText as the parameter's callback, the same step SetPaletteText runs after
    // storing the text.
    DeclareString("Palette", &PaletteText, [this] { ApplyPaletteText(); });
}

CDynamicTexture::~CDynamicTexture() = default;

void CDynamicTexture::ApplyRamp(int i0, uint32_t c0, int i1, uint32_t c1)
{
    m_colors[static_cast<size_t>(i0)] = c0;
    m_colors[static_cast<size_t>(i1)] = c1;
    // Both ends are set first; a span of 0, 1 or less has nothing between the ends, and equal
    // indices keep c1. For example, 15 Rgb(20,20,20) to 31 Rgb(200,0,0) steps red by 11.25 and
    // green by -1.25, so entry 23 becomes Rgb(110,10,10).
    const int span = i1 - i0;
    if (span <= 1) return;
    float from[3], step[3];
    for (int k = 0; k < 3; ++k)
    {
        const int shift = 16 - 8 * k;
        from[k] = static_cast<float>((c0 >> shift) & 0xFF);
        step[k] = (static_cast<float>((c1 >> shift) & 0xFF) - from[k]) / static_cast<float>(span);
    }
    for (int j = 1; j < span; ++j)
    {
        uint32_t colour = 0;
        for (int k = 0; k < 3; ++k)
        {
            // This truncates toward zero, and the clamp keeps rounding drift inside a byte.
            const int value = static_cast<int>(from[k] + static_cast<float>(j) * step[k]);
            colour |= static_cast<uint32_t>(std::clamp(value, 0, 255)) << (16 - 8 * k);
        }
        m_colors[static_cast<size_t>(i0 + j)] = colour;
    }
}

void CDynamicTexture::PackPalette()
{
    for (size_t i = 0; i < m_colors.size(); ++i)
        m_palette[i] = m_format.Is16() ? PackPixel16(m_format, m_colors[i]) : m_colors[i];
}

void CDynamicTexture::SetPaletteText(const std::string& text)
{
    PaletteText = text;
    ApplyPaletteText();
}

void CDynamicTexture::ApplyPaletteText()
{
    const std::string& text = PaletteText;
    struct Entry
    {
        int index;
        uint32_t colour;
    };
    std::vector<Entry> entries;
    for (const std::string& item : Split(text, ';'))
    {
        const std::vector<std::string> parts = Split(item, '=');
        int index = 0;
        // Malformed entries are dropped silently, and they do not break the chain: the entries on
        // either side of one still form a ramp.
        if (parts.size() != 2 || !ReadInt(parts[0], index)) continue;
        const std::vector<std::string> components = Split(parts[1], ',');
        if (components.size() != 3 && components.size() != 4) continue;
        // Four components are alpha, red, green, blue; the alpha is not used.
        const size_t first = components.size() - 3;
        uint32_t colour = 0;
        for (size_t k = 0; k < 3; ++k)
        {
            const int value = std::atoi(components[first + k].c_str());
            colour |= static_cast<uint32_t>(std::clamp(value, 0, 255)) << (16 - 8 * k);
        }
        // The clamp comes after the colour is read, so "300=..." still counts as an entry, at
        // index 255.
        if (index < 0 || index > 255)
        {
            Log("Warning : Palette entry index %d is outside 0..255, using %d.", index,
                std::clamp(index, 0, 255));
            index = std::clamp(index, 0, 255);
        }
        entries.push_back({index, colour});
    }
    // Only ramps write colours, so a lone entry changes nothing; an entry with the same index as
    // the one before it sets that index to its own colour.
    for (size_t i = 1; i < entries.size(); ++i)
    {
        const Entry& a = entries[i - 1];
        const Entry& b = entries[i];
        if (b.index < a.index)
        {
            Log("Warning : Palette ramp from entry %d down to entry %d skipped (indices must rise).", a.index,
                b.index);
            continue;
        }
        ApplyRamp(a.index, a.colour, b.index, b.colour);
    }
    // Without repacking, the texture would keep showing the old colours.
    PackPalette();
}

void CDynamicTexture::Update()
{
    const float now = FrameClock::Now();
    // A frame runs only after UpdateInterval seconds; LastUpdate moves even when there is nothing
    // to advance.
    if (now < LastUpdate + UpdateInterval) return;
    LastUpdate = now;
    if (m_indices.empty()) return;
    Advance(now);
    // Advance runs before the texture check, so an effect made without a texture still evolves its
    // indices.
    if (!Texture) return;
    int pitch = 0;
    void* pixels = Texture->Lock(&pitch);
    if (!pixels) return;
    WritePixels(pixels, pitch);
    Texture->Unlock();
}

void CDynamicTexture::WritePixels(void* pixels, int pitch) const
{
    // Locals: the byte stores below may alias this object, which would make the compiler reload the
    // members for every pixel.
    const int width = m_width, height = m_height;
    const uint32_t* palette = m_palette.data();
    const size_t bytesPerPixel = m_format.Is16() ? 2 : 4;
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    // The device's pitch is honoured: rows of a locked texture may be padded, or narrower than a row of
    // display pixels (a 16-bit alpha texture on a 32-bit display); then each row is clipped to the pitch,
    // since the locked block holds only pitch x height bytes.
    const size_t stride = pitch > 0 ? static_cast<size_t>(pitch) : rowBytes;
    // For example, a 64-pixel 32-bit row is 256 bytes; a pitch of 128 writes only the first 32
    // pixels of each row, while the index pointer still advances 64 per row.
    const int columns = static_cast<int>(std::min(rowBytes, stride) / bytesPerPixel);
    auto* base = static_cast<uint8_t*>(pixels);
    const uint8_t* index = m_indices.data();
    for (int y = 0; y < height; ++y, index += width)
    {
        uint8_t* row = base + static_cast<size_t>(y) * stride;
        // Byte copies: a device's pitch need not keep rows aligned.
        if (bytesPerPixel == 4)
            for (int x = 0; x < columns; ++x)
            {
                const uint32_t value = palette[index[x]];
                std::memcpy(row + static_cast<size_t>(x) * 4, &value, 4);
            }
        else
            for (int x = 0; x < columns; ++x)
            {
                // The cast keeps the low 16 bits of the packed entry.
                const auto value = static_cast<uint16_t>(palette[index[x]]);
                std::memcpy(row + static_cast<size_t>(x) * 2, &value, 2);
            }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Registry

namespace
{
template <class T> std::unique_ptr<CDynamicTexture> Create(CTexture* texture)
{
    return std::make_unique<T>(texture);
}
} // namespace

const std::map<std::string, DynamicTextureCreator>& DynamicTextureRegistry()
{
    // The map is built on first use, and std::map keeps the names sorted, so the error list below
    // is alphabetical.
    static const std::map<std::string, DynamicTextureCreator> registry = {{"Fire", &Create<CFire>},
                                                                          {"Plasma", &Create<CPlasma>}};
    return registry;
}

std::unique_ptr<CDynamicTexture> CreateDynamicTextureEffect(const std::string& effectName, CTexture* texture)
{
    const auto& registry = DynamicTextureRegistry();
    const auto found = registry.find(effectName);
    if (found == registry.end())
    {
        std::string list;
        for (const auto& entry : registry)
            list += " - " + entry.first + "\r\n";
        FatalError("Could not find DynaTexture [%s].\r\n Available are : \r\n%s", effectName.c_str(),
                   list.c_str());
    }
    return found->second(texture);
}
