#pragma once
// The image lists of the multi-image layers: a Texture comma list with an optional AlphaTexture comma list
// beside it, loaded into one texture per image and given back together.
#include <string>
#include <vector>

class CRenderDevice;
class CTexture;

namespace ImageList
{
// Splits a list of file names at commas and tabs. Spaces on either side of a name are not part of it
// ("a.jpg , b.jpg" names "a.jpg" and "b.jpg"); empty entries are dropped.
std::vector<std::string> SplitFileNames(const std::string& text);

// One texture per entry of the Texture list, in order. Image i gets the alpha map of alpha entry i when the
// AlphaTexture list has one; images beyond the end of a shorter alpha list are loaded without alpha map.
// Each texture is appended to `textures` before it loads, so that a failed load leaves nothing the caller
// cannot give back. An empty Texture list adds nothing (the caller decides whether that is an error).
void Load(CRenderDevice& device, const std::string& textureList, const std::string& alphaList,
          std::vector<CTexture*>& textures);

// Gives every texture back to the device and empties the list.
void Release(CRenderDevice& device, std::vector<CTexture*>& textures);
} // namespace ImageList
