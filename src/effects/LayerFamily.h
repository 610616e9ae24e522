#pragma once
// What the screen-quad layers share: the two base-quad layouts, comma lists, the AlphaType state groups,
// fade-driven motion, flicker, opacity into vertex colour and the generated layer names. 2D layers draw in
// the space of SetOrthographic(1, 1, 1, -1): x and y from -0.5 to +0.5, y up, z = 0.
#include "render/RenderTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CRenderDevice;
class CParameterTable;

namespace LayerFamily
{
using Quad = std::array<Vertex, 4>;

// Corners in triangle-strip order (+x-y, +x+y, -x-y, -x+y), full image, colour 0xFFFFFFFF.
Quad FullImageQuad();
// The same corners with the texture mirrored in u and kept 0.002 inside the edges, colour 0x7FFFFFFF.
Quad InsetQuad();

// Splits a list of file names at commas and tabs. Spaces before an entry are skipped, spaces inside and
// after it are kept, empty entries are dropped.
std::vector<std::string> SplitCommaList(const std::string& text);

// The blending group of an AlphaType: 0 alpha blending, 1 additive with lighting; other values set nothing.
void ApplyAlphaType(CRenderDevice& device, int alphaType);
// Diffuse, ambient and emissive all equal to value, specular 0.
void SetUniformMaterial(CRenderDevice& device, float value);
// The restore step of every screen-quad frame (before PopMatrices).
void RestoreStates(CRenderDevice& device);

// Parameters of the fade-driven motion.
struct MotionParameters
{
    float XScale = 1, YScale = 1;
    float XOffset = 0, YOffset = 0;
    float XScaleStart = 0, YScaleStart = 0, XOffsetStart = 0, YOffsetStart = 0;
    float XScaleEnd = 0, YScaleEnd = 0, XOffsetEnd = 0, YOffsetEnd = 0;
};
struct Motion
{
    float xs, ys, xo, yo;
};
// Falling is told apart by PrevFade - Fade > 0, not by the envelope's phase.
inline bool IsFalling(float fade, float prevFade)
{
    return prevFade - fade > 0.0f;
}
Motion FadeMotion(const MotionParameters& p, float fade, float prevFade);
// Declares the motion's twelve float parameters (XOffset ... YScale) on a layer's parameter table.
void DeclareMotionParameters(CParameterTable& table, MotionParameters& p);
// Declares "Effect" read with "%i": the number is always kept in effect, and only 0 and 1 also choose the
// renderer (any other number changes nothing); a text that is not a number leaves both as they were.
void DeclareTwoRendererEffect(CParameterTable& table, int& effect, int& renderer);
// Writes corner (x, y) of the base quad to (xs x + xo + XOffset, ys y + yo + YOffset).
void ApplyMotion(const Quad& base, Quad& out, const Motion& m, float xOffset, float yOffset);

// r = rand() % 1000 from the shared random generator, once per frame.
int FlickerDraw();

// The alpha byte of an opacity already on the 0..255 scale: truncated toward zero, low 8 bits kept (no
// clamping, a negative or too large value wraps).
uint32_t AlphaByte(double value255);
// (AlphaByte(value255) << 24) | (corner & 0xFFFFFF).
inline uint32_t OpacityColor(double value255, uint32_t corner)
{
    return (AlphaByte(value255) << 24) | (corner & 0xFFFFFFu);
}

// The constructor-generated name: format filled with one value of the shared random generator.
std::string GeneratedName(const char* format);
} // namespace LayerFamily
