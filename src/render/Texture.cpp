/*
 * Loads image files, or creates square render targets, into device textures, and reuses cached
 * copies through a key built from the file name, the alpha map name and compression. It also
 * attaches procedural effects, which are registered with the device by texture name.
 * LoadMaterialTextures walks a scene's map list and pairs each map with a following alpha map. It
 * turns compression off while loading maps named as effects. If a fatal error interrupts the walk,
 * it hands every texture made so far back to the device.
 */
#include "render/Texture.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "render/DeviceImage.h"
#include "render/DynamicTexture.h"
#include "render/RenderDevice.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

CTexture::CTexture(CRenderDevice* device) : Device(device) {}

CTexture::~CTexture()
{
    // Only a texture that got an effect through CreateDynamic registered itself, under EffectName,
    // so only such a texture unregisters.
    if (Effect && Device) Device->UnregisterDynamicTexture(EffectName);
}

bool CTexture::SetAlphaMap(const std::string& alphaName, int threshold)
{
    AlphaName = alphaName;
    AlphaThreshold = threshold;
    return true;
}

std::string CTexture::CacheKey() const
{
    // Compressed and plain uploads of the same file get different keys, and render targets never
    // get the suffix. Because TextureCompression is read here, LoadMaterialTextures switching it
    // off changes the key of dynamic maps.
    const bool compressed = Device && Device->TextureCompression && UpperExtension(Name) != "MEMORY";
    return Name + AlphaName + (compressed ? "|DXTC" : "");
}

namespace
{
// Side of a MEMORY render target: 2^N from the ".s<N>" part of the file name.
int RenderTargetSize(const std::string& name, int maxTextureSize)
{
    // A file part of glow.s8.memory gives exponent 8 and size 256. A .s5 part gives 32, which is
    // below 64, and a missing number gives exponent 0 and size 1; both are fatal.
    const std::string file = FileNamePart(name);
    const size_t at = file.find(".s");
    if (at == std::string::npos) FatalError("Unable to find size for texture [%s]", name.c_str());
    const long exponent = std::strtol(file.c_str() + at + 2, nullptr, 10);
    // An exponent that would overflow is simply too large.
    const long size = exponent >= 0 && exponent < 31 ? 1L << exponent : (exponent < 0 ? 0 : LONG_MAX);
    if (size < 64 || size > maxTextureSize)
        FatalError("Invalid size for texture [%s]: %d < Size < %d", name.c_str(), 64, maxTextureSize);
    return static_cast<int>(size);
}
} // namespace

bool CTexture::Load(const std::string& name, int /*flags*/, int userValue)
{
    const float start = FrameClock::Now();
    Name = name;
    UserValue = userValue;
    const std::string key = CacheKey();
    const bool renderTarget = UpperExtension(Name) == "MEMORY";
    const int maxSize = Device->GetMaxTextureSize();

    if (renderTarget)
    {
        // The device shares render targets by name itself (a second one takes the first one's surface,
        // and can still be rendered into).
        const bool cached = IsCached(key);
        const int size = RenderTargetSize(Name, maxSize);
        CreateRenderTarget(size, Name, 0);
        IsRenderTarget = true;
        Width = Height = size;
        if (cached)
        {
            Log("Cached [ %s ] map.", Name.c_str());
            return true;
        }
    }
    else if (IsCached(key))
    {
        // A cached image is not read from disk: Upload gets no pixels and no alpha.
        Upload(nullptr, nullptr);
        Log("Cached [ %s ] map.", Name.c_str());
        if (!AlphaName.empty()) Log("Cached [ %s ] map.", AlphaName.c_str());
        return true;
    }
    else
    {
        Image alpha;
        if (!AlphaName.empty())
        {
            alpha = LoadImage(AlphaName, false, *Device);
            FitSize(alpha, AlphaName, Device->SquareTexturesOnly, maxSize);
            AlphaWidth = alpha.Width;
            AlphaHeight = alpha.Height;
            // Threshold 255 keeps the map as 8-bit alpha. Any other threshold makes it 1-bit: a
            // pixel whose low byte is at or below the threshold becomes all ones, and any other
            // becomes 0. With threshold 128, a low byte of 0x80 is kept and 0x81 is cleared.
            if (AlphaThreshold == 255)
                AlphaBits = 8; // the texel's alpha is the map pixel's low byte
            else
            {
                AlphaBits = 1;
                for (size_t i = 0; i < static_cast<size_t>(alpha.Width) * alpha.Height; ++i)
                {
                    uint32_t& p = alpha.Data32()[i];
                    p = static_cast<int>(p & 0xFF) <= AlphaThreshold ? 0xFFFFFFFFu : 0u;
                }
            }
            Log("Loaded [ %s ] alphamap. (%dx%dx%d)", AlphaName.c_str(), AlphaWidth, AlphaHeight,
                Device->DisplayBits);
        }

        Image image = LoadImage(Name, true, *Device);
        FitSize(image, Name, Device->SquareTexturesOnly, maxSize);
        // A side still above the device maximum after FitSize makes the image resample to maxSize
        // by maxSize.
        if (image.Width > maxSize || image.Height > maxSize) Resample(image, maxSize, maxSize);
        Width = image.Width;
        Height = image.Height;
        // The alpha map is fitted on its own, then resampled to the final image size so both
        // arrays line up texel for texel.
        if (!alpha.Empty() && (alpha.Width != Width || alpha.Height != Height))
            Resample(alpha, Width, Height);
        Upload(image.Pixels.data(), alpha.Empty() ? nullptr : alpha.Data32());
    }

    Log("Loaded [ %s ]. (%dx%dx%d)(%.2f seconds)", FileNamePart(Name).c_str(), Width, Height,
        Device->DisplayBits, static_cast<double>(FrameClock::Now() - start));
    return true;
}

void CTexture::CreateDynamic(const std::string& textureName, const std::string& effectName)
{
    // A texture takes one effect only; later calls leave the first effect and name in place.
    if (Effect) return;
    Effect = CreateDynamicTextureEffect(effectName, this);
    EffectName = textureName;
    Device->RegisterDynamicTexture(textureName, this);
    Log("Created dynamic texture [%s] with effect [%s]", textureName.c_str(), effectName.c_str());
}

void CTexture::UpdateEffect()
{
    if (Effect) Effect->Update();
}

// ---------------------------------------------------------------------------------------------------------
// Scene material maps

namespace
{
bool IsAlphaMapFile(const std::string& path)
{
    // Case-insensitive search of the file part only: RockAlpha.tga matches, while a folder named
    // alpha does not.
    std::string file = FileNamePart(path);
    for (char& c : file)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return file.find("alpha") != std::string::npos;
}
} // namespace

std::vector<CTexture*> LoadMaterialTextures(CRenderDevice* device, std::span<const TextureMapPair> maps)
{
    std::vector<CTexture*> textures;
    // A fatal error half-way gives the textures made so far back to the device.
    struct Guard
    {
        CRenderDevice* device;
        std::vector<CTexture*>* textures;
        bool armed = true;
        ~Guard()
        {
            if (armed)
                for (CTexture* t : *textures)
                    device->DeleteTexture(t);
        }
    } guard{device, &textures};

    for (size_t i = 0; i < maps.size(); ++i)
    {
        const TextureMapPair& map = maps[i];
        // An alpha map never becomes a texture of its own. It is attached to the map just before
        // it, with threshold 255, that is as 8-bit alpha.
        if (IsAlphaMapFile(map.FilePath)) continue;
        CTexture* texture = device->CreateTexture();
        // The texture is listed before Load, so the guard frees it too if its Load fails.
        textures.push_back(texture);
        if (i + 1 < maps.size() && IsAlphaMapFile(maps[i + 1].FilePath))
            texture->SetAlphaMap(maps[i + 1].FilePath, 255);
        // The map name water.fx=ripple gives rest =ripple with one '=', so a dynamic texture named
        // water with the effect ripple. Names like water.fx or a.fx=b=c stay plain textures and
        // log a warning.
        const size_t fx = map.MapName.find(".fx");
        const std::string rest = fx == std::string::npos ? std::string() : map.MapName.substr(fx + 3);
        const size_t equal = rest.find('=');
        const bool dynamic = equal != std::string::npos && std::count(rest.begin(), rest.end(), '=') == 1;
        {
            // A procedural texture is redrawn through Lock every frame: it must keep plain pixels even
            // when the device compresses textures.
            const bool compression = device->TextureCompression;
            if (dynamic) device->TextureCompression = false;
            // Restores the device's compression flag when the scope ends, also if Load leaves by
            // an exception.
            struct Restore
            {
                CRenderDevice* device;
                bool value;
                ~Restore() { device->TextureCompression = value; }
            } restore{device, compression};
            texture->Load(map.FilePath, 0, 0);
        }

        if (fx == std::string::npos) continue;
        if (!dynamic)
        {
            Log("Warning : Map [%s] names a procedural texture but not as <name>.fx=<effect>; it stays a "
                "plain "
                "texture.",
                map.MapName.c_str());
            continue;
        }
        texture->CreateDynamic(map.MapName.substr(0, fx), rest.substr(equal + 1));
    }
    guard.armed = false;
    return textures;
}
