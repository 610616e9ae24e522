#pragma once
// Draws Dear ImGui's triangles into plain pixels without a GPU: the log window is drawn this way so that
// it never touches the show's GL context and costs the main thread little.
#include <imgui.h>

#include <cstdint>
#include <span>
#include <vector>

namespace Platform
{
struct SAlphaTexture
{
    const uint8_t* alpha = nullptr; // one byte a texel, rows top to bottom
    int width = 0;
    int height = 0;
};

// Rasterises the draw lists into `pixels` (0x00RRGGBB, `width` × `height`, rows `width` apart): each
// triangle with its vertex colours (interpolated) times the texture's alpha at its coordinates (nearest
// texel), blended over what is there, inside its command's clip rectangle. Axis-aligned quads of one
// colour, which make most of ImGui's text and panels, take a faster path.
void RenderDrawDataSoftware(const ImDrawData& data, const SAlphaTexture& texture, std::span<uint32_t> pixels,
                            int width, int height);

// A draw list copied out of ImGui's frame, so that it can be drawn later on another thread.
struct SDrawListCopy
{
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    std::vector<ImDrawCmd> commands;
};
std::vector<SDrawListCopy> CopyDrawData(const ImDrawData& data);
void RenderDrawListsSoftware(std::span<const SDrawListCopy> lists, const SAlphaTexture& texture,
                             std::span<uint32_t> pixels, int width, int height);
} // namespace Platform
