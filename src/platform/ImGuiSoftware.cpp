/*
 * Rasterises Dear ImGui draw lists on the processor into 0x00RRGGBB pixels. CopyDrawData takes a
 * deep copy of each list's vertices, indices and commands and moves positions and clip rectangles
 * so that the display's corner is 0,0. RenderDrawListsSoftware walks each command's indices. It
 * takes six at a time when IsFlatQuad recognises an axis-aligned one-colour rectangle and hands it
 * to FillQuad, and otherwise takes three for FillTriangle. Both fills sample an alpha-only atlas
 * at the nearest texel and mix into the target through Blend. RenderDrawDataSoftware is the copy
 * and the render in one call.
 */
#include "platform/ImGuiSoftware.h"

#include <algorithm>
#include <cmath>
#include <imgui.h>

namespace Platform
{
namespace
{
struct SClip
{
    // Columns x0 to x1 - 1 and rows y0 to y1 - 1 are drawn.
    int x0, y0, x1, y1; // half-open
};

struct SColour
{
    // Kept as floats so that interpolated channels are not rounded until Blend writes them.
    float r, g, b, a; // 0 ... 255
};

// The packed colour holds red in the low byte and alpha in the top byte, so 0xFF0000FF unpacks to
// r 255, g 0, b 0, a 255.
SColour Unpack(ImU32 c)
{
    return {static_cast<float>(c & 0xFF), static_cast<float>((c >> 8) & 0xFF),
            static_cast<float>((c >> 16) & 0xFF), static_cast<float>((c >> 24) & 0xFF)};
}

// Mixes a colour over a 0x00RRGGBB pixel by its alpha and truncates each channel; the top byte is
// always written as zero. For example, red 255 at alpha 127.5 over black gives k 0.5 and red 127,
// so the pixel becomes 0x7F0000.
inline void Blend(uint32_t& dst, float r, float g, float b, float a)
{
    // Near-transparent samples leave the pixel untouched.
    if (a <= 0.5f) return;
    const float k = a / 255.0f, keep = 1.0f - k;
    const float dr = static_cast<float>((dst >> 16) & 0xFF), dg = static_cast<float>((dst >> 8) & 0xFF),
                db = static_cast<float>(dst & 0xFF);
    dst = (static_cast<uint32_t>(dr * keep + r * k) << 16) | (static_cast<uint32_t>(dg * keep + g * k) << 8) |
          static_cast<uint32_t>(db * keep + b * k);
}

// Nearest texel: u and v from 0 to 1 are scaled by the size, truncated and clamped, so with width
// 512 both u 0.999 and u 1.0 give column 511.
inline uint8_t Texel(const SAlphaTexture& texture, float u, float v)
{
    const int x = std::clamp(static_cast<int>(u * static_cast<float>(texture.width)), 0, texture.width - 1);
    const int y = std::clamp(static_cast<int>(v * static_cast<float>(texture.height)), 0, texture.height - 1);
    return texture.alpha[static_cast<size_t>(y) * texture.width + x];
}

// Two triangles (a, b, c) and (a, c, d) over an axis-aligned rectangle with one colour.
bool IsFlatQuad(const ImDrawVert* v, const ImDrawIdx* idx)
{
    // The second triangle must reuse the first one's corners a and c, so that the six indices read
    // a, b, c, a, c, d.
    if (idx[3] != idx[0] || idx[4] != idx[2]) return false;
    const ImDrawVert &a = v[idx[0]], &b = v[idx[1]], &c = v[idx[2]], &d = v[idx[5]];
    if (a.col != b.col || a.col != c.col || a.col != d.col) return false;
    // Edges must run horizontal, vertical, horizontal, vertical in both position and texture
    // space, with exact float equality, so that the corners a and c alone describe the rectangle.
    return a.pos.y == b.pos.y && b.pos.x == c.pos.x && c.pos.y == d.pos.y && d.pos.x == a.pos.x &&
           a.uv.y == b.uv.y && b.uv.x == c.uv.x && c.uv.y == d.uv.y && d.uv.x == a.uv.x;
}

// Fills the rectangle spanned by the opposite corners a and c, clipped, mapping texture
// coordinates linearly across it.
void FillQuad(const ImDrawVert& a, const ImDrawVert& c, const SClip& clip, const SAlphaTexture& texture,
              std::span<uint32_t> pixels, int width)
{
    const float left = std::min(a.pos.x, c.pos.x), right = std::max(a.pos.x, c.pos.x);
    const float top = std::min(a.pos.y, c.pos.y), bottom = std::max(a.pos.y, c.pos.y);
    // A pixel is covered when its centre x + 0.5 lies in [left, right). Left 10.0 and right 20.0
    // give pixels 10 to 19, while left 10.6 starts at 11, because pixel 10's centre 10.5 lies
    // outside.
    const int x0 = std::max(clip.x0, static_cast<int>(std::ceil(left - 0.5f)));
    const int x1 = std::min(clip.x1, static_cast<int>(std::ceil(right - 0.5f)));
    const int y0 = std::max(clip.y0, static_cast<int>(std::ceil(top - 0.5f)));
    const int y1 = std::min(clip.y1, static_cast<int>(std::ceil(bottom - 0.5f)));
    if (x0 >= x1 || y0 >= y1) return;
    const SColour colour = Unpack(a.col);
    // Reaching this line means both extents are at least a pixel wide, so neither divisor is zero;
    // du and dv are the texture steps per pixel.
    const float du = (c.uv.x - a.uv.x) / (c.pos.x - a.pos.x), dv = (c.uv.y - a.uv.y) / (c.pos.y - a.pos.y);
    // A quad whose texture coordinates do not move samples one texel: the atlas's white pixel.
    const bool solid = a.uv.x == c.uv.x && a.uv.y == c.uv.y;
    // Computed once and used for every pixel of a solid quad.
    const float solidAlpha = colour.a * static_cast<float>(Texel(texture, a.uv.x, a.uv.y)) / 255.0f;
    for (int y = y0; y < y1; ++y)
    {
        uint32_t* row = &pixels[static_cast<size_t>(y) * width];
        // The texture row at this pixel row's centre, measured from corner a.
        const float v = a.uv.y + (static_cast<float>(y) + 0.5f - a.pos.y) * dv;
        for (int x = x0; x < x1; ++x)
        {
            float alpha = solidAlpha;
            if (!solid)
                alpha = colour.a *
                        static_cast<float>(
                            Texel(texture, a.uv.x + (static_cast<float>(x) + 0.5f - a.pos.x) * du, v)) /
                        255.0f;
            Blend(row[x], colour.r, colour.g, colour.b, alpha);
        }
    }
}

// Fills a triangle with interpolated colours and texture coordinates by testing each pixel centre
// in its clipped bounding box against barycentric weights.
void FillTriangle(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, const SClip& clip,
                  const SAlphaTexture& texture, std::span<uint32_t> pixels, int width)
{
    // Twice the signed area. Its sign follows the winding, and dividing the edge terms by it makes
    // the weights inside come out positive for either winding.
    const float area = (b.pos.x - a.pos.x) * (c.pos.y - a.pos.y) - (b.pos.y - a.pos.y) * (c.pos.x - a.pos.x);
    // Degenerate triangles draw nothing and would otherwise divide by nearly zero.
    if (std::abs(area) < 1e-6f) return;
    const int x0 = std::max(clip.x0, static_cast<int>(std::floor(std::min({a.pos.x, b.pos.x, c.pos.x}))));
    const int x1 = std::min(clip.x1, static_cast<int>(std::ceil(std::max({a.pos.x, b.pos.x, c.pos.x}))));
    const int y0 = std::max(clip.y0, static_cast<int>(std::floor(std::min({a.pos.y, b.pos.y, c.pos.y}))));
    const int y1 = std::min(clip.y1, static_cast<int>(std::ceil(std::max({a.pos.y, b.pos.y, c.pos.y}))));
    const SColour ca = Unpack(a.col), cb = Unpack(b.col), cc = Unpack(c.col);
    const bool flatUv = a.uv.x == b.uv.x && a.uv.x == c.uv.x && a.uv.y == b.uv.y && a.uv.y == c.uv.y;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            // Worked example: for a (0,0), b (4,0), c (0,4) the area is 16, and the centre
            // (0.5,0.5) gets wa 0.75, wb 0.125 and wc 0.125.
            const float wa = ((b.pos.x - px) * (c.pos.y - py) - (b.pos.y - py) * (c.pos.x - px)) / area;
            const float wb = ((c.pos.x - px) * (a.pos.y - py) - (c.pos.y - py) * (a.pos.x - px)) / area;
            const float wc = 1.0f - wa - wb;
            // A centre lying exactly on an edge has a weight of zero and still counts as inside.
            if (wa < 0 || wb < 0 || wc < 0) continue;
            // Untextured triangles name one texel (the atlas's white one): interpolating it would drift.
            const float u = flatUv ? a.uv.x : wa * a.uv.x + wb * b.uv.x + wc * c.uv.x;
            const float v = flatUv ? a.uv.y : wa * a.uv.y + wb * b.uv.y + wc * c.uv.y;
            // The vertex alphas are interpolated and then scaled by the texel's coverage.
            const float alpha =
                (wa * ca.a + wb * cb.a + wc * cc.a) * static_cast<float>(Texel(texture, u, v)) / 255.0f;
            Blend(pixels[static_cast<size_t>(y) * width + x], wa * ca.r + wb * cb.r + wc * cc.r,
                  wa * ca.g + wb * cb.g + wc * cc.g, wa * ca.b + wb * cb.b + wc * cc.b, alpha);
        }
}
} // namespace

// A negative list count gives an empty result. The copies own their data, so the lists can be
// drawn after ImGui has reused its own buffers.
std::vector<SDrawListCopy> CopyDrawData(const ImDrawData& data)
{
    std::vector<SDrawListCopy> lists(static_cast<size_t>(std::max(data.CmdListsCount, 0)));
    for (int n = 0; n < data.CmdListsCount; ++n)
    {
        const ImDrawList& list = *data.CmdLists[n];
        SDrawListCopy& copy = lists[static_cast<size_t>(n)];
        copy.vertices.assign(list.VtxBuffer.Data, list.VtxBuffer.Data + list.VtxBuffer.Size);
        copy.indices.assign(list.IdxBuffer.Data, list.IdxBuffer.Data + list.IdxBuffer.Size);
        copy.commands.assign(list.CmdBuffer.Data, list.CmdBuffer.Data + list.CmdBuffer.Size);
        // Positions relative to the display's corner.
        for (ImDrawVert& vertex : copy.vertices)
        {
            vertex.pos.x -= data.DisplayPos.x;
            vertex.pos.y -= data.DisplayPos.y;
        }
        // ClipRect holds left, top, right, bottom, so x and z are shifted by the horizontal offset
        // and y and w by the vertical one.
        for (ImDrawCmd& command : copy.commands)
            command.ClipRect =
                ImVec4(command.ClipRect.x - data.DisplayPos.x, command.ClipRect.y - data.DisplayPos.y,
                       command.ClipRect.z - data.DisplayPos.x, command.ClipRect.w - data.DisplayPos.y);
    }
    return lists;
}

// Copies the frame first, so this entry point has the same cost as drawing a list copied earlier.
void RenderDrawDataSoftware(const ImDrawData& data, const SAlphaTexture& texture, std::span<uint32_t> pixels,
                            int width, int height)
{
    const std::vector<SDrawListCopy> lists = CopyDrawData(data);
    RenderDrawListsSoftware(lists, texture, pixels, width, height);
}

void RenderDrawListsSoftware(std::span<const SDrawListCopy> lists, const SAlphaTexture& texture,
                             std::span<uint32_t> pixels, int width, int height)
{
    // Without an atlas nothing is drawn at all, because every fill samples it.
    if (!texture.alpha || texture.width <= 0 || texture.height <= 0) return;
    // The buffer must hold at least width × height pixels, or nothing is drawn.
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height) return;
    for (const SDrawListCopy& list : lists)
    {
        const int vertexCount = static_cast<int>(list.vertices.size());
        for (const ImDrawCmd& command : list.commands)
        {
            // Callbacks are skipped, not called.
            if (command.UserCallback) continue;
            // A command whose indices would run past the index buffer is skipped as a whole.
            if (static_cast<size_t>(command.IdxOffset) + command.ElemCount > list.indices.size()) continue;
            // The clip rectangle is truncated to ints and clamped to the target: (-5, 2.7, 900,
            // 50) on an 800-wide target gives 0, 2, 800, 50.
            const SClip clip{std::max(0, static_cast<int>(command.ClipRect.x)),
                             std::max(0, static_cast<int>(command.ClipRect.y)),
                             std::min(width, static_cast<int>(command.ClipRect.z)),
                             std::min(height, static_cast<int>(command.ClipRect.w))};
            if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) continue;
            const ImDrawIdx* indices = list.indices.data() + command.IdxOffset;
            const ImDrawVert* base = list.vertices.data() + command.VtxOffset;
            // Indices count from VtxOffset, so each one must be below the number of vertices left
            // after it; a negative count rejects them all.
            const int available = vertexCount - static_cast<int>(command.VtxOffset);
            unsigned i = 0;
            while (i + 3 <= command.ElemCount)
            {
                const ImDrawIdx* idx = indices + i;
                // Six indices are tried while six remain. With 9 indices, a quad at 0 is followed
                // by a single triangle at 6.
                const unsigned span = i + 6 <= command.ElemCount ? 6 : 3;
                bool inRange = true;
                for (unsigned k = 0; k < span; ++k)
                    inRange = inRange && idx[k] < available;
                // The first index out of range ends this command; the remaining indices are not
                // drawn.
                if (!inRange) break;
                if (span == 6 && IsFlatQuad(base, idx))
                {
                    FillQuad(base[idx[0]], base[idx[2]], clip, texture, pixels, width);
                    i += 6;
                    continue;
                }
                // Not a quad: only the first triangle is drawn, so the next three indices can
                // still begin a quad.
                FillTriangle(base[idx[0]], base[idx[1]], base[idx[2]], clip, texture, pixels, width);
                i += 3;
            }
        }
    }
}
} // namespace Platform
