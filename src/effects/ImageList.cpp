/*
 * Turns the Texture and AlphaTexture lists of a layer into textures of the render device and gives
 * them back; Load and Release both work on the caller's vector.
 */
#include "effects/ImageList.h"

#include "render/RenderDevice.h"
#include "render/Texture.h"

namespace ImageList
{
std::vector<std::string> SplitFileNames(const std::string& text)
{
    std::vector<std::string> names;
    size_t at = 0;
    // The bound includes size so the text after the last separator is read too; "a.jpg , b.jpg,"
    // yields a.jpg and b.jpg, and an empty text yields nothing.
    while (at <= text.size())
    {
        size_t end = text.find_first_of(",\t", at);
        if (end == std::string::npos) end = text.size();
        size_t begin = at;
        size_t last = end;
        while (begin < last && text[begin] == ' ')
            ++begin;
        while (last > begin && text[last - 1] == ' ')
            --last;
        if (last > begin) names.emplace_back(text, begin, last - begin);
        at = end + 1;
    }
    return names;
}

void Load(CRenderDevice& device, const std::string& textureList, const std::string& alphaList,
          std::vector<CTexture*>& textures)
{
    const std::vector<std::string> images = SplitFileNames(textureList);
    const std::vector<std::string> alphas = SplitFileNames(alphaList);
    textures.reserve(textures.size() + images.size());
    for (size_t i = 0; i < images.size(); ++i)
    {
        CTexture* texture = device.CreateTexture();
        textures.push_back(texture);
        // A texture the device could not create stays in the list as null, keeping later images at
        // their index; Release skips it.
        if (!texture) continue;
        if (i < alphas.size()) texture->SetAlphaMap(alphas[i], 255);
        texture->Load(images[i]);
    }
}

void Release(CRenderDevice& device, std::vector<CTexture*>& textures)
{
    for (CTexture* texture : textures)
        if (texture) device.DeleteTexture(texture);
    textures.clear();
}
} // namespace ImageList
