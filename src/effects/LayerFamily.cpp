/*
 * Implements the screen-quad helpers as free functions that keep no state of their own. A layer
 * picks its render states with ApplyAlphaType and SetUniformMaterial, builds its frame from a base
 * quad through FadeMotion and ApplyMotion, and ends with RestoreStates. The parameter declarations
 * bind table names to the caller's own variables by pointer or reference, so those variables must
 * stay alive while the table can write them. Flicker draws and generated names both take values
 * from the shared random generator.
 */
#include "effects/LayerFamily.h"

#include "core/Format.h"
#include "core/FrameClock.h"
#include "core/ParameterTable.h"
#include "render/RenderDevice.h"

#include <cmath>
#include <cstdio>

namespace LayerFamily
{
namespace
{
Vertex Corner(float x, float y, float u, float v, uint32_t color)
{
    return Vertex{x, y, 0.0f, 0.0f, 0.0f, 0.0f, color, u, v, 0.0f, 0.0f};
}
} // namespace

Quad FullImageQuad()
{
    return {Corner(0.5f, -0.5f, 1.0f, 1.0f, 0xFFFFFFFF), Corner(0.5f, 0.5f, 1.0f, 0.0f, 0xFFFFFFFF),
            Corner(-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF), Corner(-0.5f, 0.5f, 0.0f, 0.0f, 0xFFFFFFFF)};
}

Quad InsetQuad()
{
    return {Corner(0.5f, -0.5f, 0.002f, 0.998f, 0x7FFFFFFF), Corner(0.5f, 0.5f, 0.002f, 0.002f, 0x7FFFFFFF),
            Corner(-0.5f, -0.5f, 0.998f, 0.998f, 0x7FFFFFFF),
            Corner(-0.5f, 0.5f, 0.998f, 0.002f, 0x7FFFFFFF)};
}

std::vector<std::string> SplitCommaList(const std::string& text)
{
    std::vector<std::string> entries;
    size_t at = 0;
    // The test uses <= so the piece after the last separator is still visited. For "a, b," the
    // pieces are "a", "b" (its leading space skipped) and an empty tail, which is dropped. An
    // empty text yields no entries.
    while (at <= text.size())
    {
        size_t end = text.find_first_of(",\t", at);
        if (end == std::string::npos) end = text.size();
        size_t begin = at;
        while (begin < end && text[begin] == ' ')
            ++begin;
        if (end > begin) entries.emplace_back(text, begin, end - begin);
        at = end + 1;
    }
    return entries;
}

void ApplyAlphaType(CRenderDevice& device, int alphaType)
{
    // Type 0 takes alpha as texture alpha times diffuse alpha and blends the source over the
    // destination by that alpha, with no depth comparison.
    if (alphaType == 0)
    {
        device.SetLighting(false);
        device.SetAlphaBlend(true);
        device.SetDepthTest(false);
        device.SetAlphaOp(0, AlphaOp::Modulate);
        device.SetAlphaArg1(0, AlphaArg::Texture);
        device.SetAlphaArg2(0, AlphaArg::Diffuse);
        device.SetSrcBlend(Blend::SrcAlpha);
        device.SetDestBlend(Blend::InvSrcAlpha);
    }
    else if (alphaType == 1)
    {
        // Type 1 adds the source to the destination unweighted (One, One). Lighting is on, so the
        // lit colour depends on the current material set by SetUniformMaterial.
        device.SetLighting(true);
        device.SetAlphaBlend(true);
        device.SetDepthTest(false);
        device.SetSrcBlend(Blend::One);
        device.SetDestBlend(Blend::One);
    }
}

void SetUniformMaterial(CRenderDevice& device, float value)
{
    Material m{};
    // Only the first three entries of diffuse, ambient and emissive are set. Everything else keeps
    // the zero from m{}.
    for (int i = 0; i < 3; ++i)
        m.diffuse[i] = m.ambient[i] = m.emissive[i] = value;
    device.SetMaterial(&m);
}

void RestoreStates(CRenderDevice& device)
{
    // Only the alpha op of stage 0, lighting and blending are reset. The blend factors and depth
    // test chosen by ApplyAlphaType stay as they are.
    device.SetAlphaOp(0, AlphaOp::Disable);
    device.SetLighting(false);
    device.SetAlphaBlend(false);
}

void DeclareMotionParameters(CParameterTable& table, MotionParameters& p)
{
    table.DeclareFloat("XOffset", &p.XOffset);
    table.DeclareFloat("YOffset", &p.YOffset);
    table.DeclareFloat("XOffsetStart", &p.XOffsetStart);
    table.DeclareFloat("YOffsetStart", &p.YOffsetStart);
    table.DeclareFloat("XOffsetEnd", &p.XOffsetEnd);
    table.DeclareFloat("YOffsetEnd", &p.YOffsetEnd);
    table.DeclareFloat("XScaleStart", &p.XScaleStart);
    table.DeclareFloat("YScaleStart", &p.YScaleStart);
    table.DeclareFloat("XScaleEnd", &p.XScaleEnd);
    table.DeclareFloat("YScaleEnd", &p.YScaleEnd);
    table.DeclareFloat("XScale", &p.XScale);
    table.DeclareFloat("YScale", &p.YScale);
}

void DeclareTwoRendererEffect(CParameterTable& table, int& effect, int& renderer)
{
    // The lambda holds references to effect and renderer, so both variables must outlive every
    // call the table makes to it. It returns true even when the text is unreadable, so no failure
    // is reported.
    table.DeclareAccessor("Effect",
                          [&effect, &renderer](const std::string& text)
                          {
                              int value = effect;
                              if (std::sscanf(text.c_str(), "%i", &value) != 1) return true;
                              effect = value;
                              if (value == 0 || value == 1) renderer = value;
                              return true;
                          });
}

Motion FadeMotion(const MotionParameters& p, float fade, float prevFade)
{
    // While falling, u = fade - 1 moves from 0 toward -1, so the End terms grow as the fade drops.
    // Example: XScaleEnd 2, XScale 1 and fade 0.25 give xs = -0.75 * 2 + 1 = -0.5.
    if (IsFalling(fade, prevFade))
    {
        const float u = fade - 1.0f;
        return {u * p.XScaleEnd + p.XScale, u * p.YScaleEnd + p.YScale, u * p.XOffsetEnd, u * p.YOffsetEnd};
    }
    // Otherwise t = 1 - fade shrinks to 0 as the fade rises. Example: XScaleStart 2, XScale 1 and
    // fade 0.25 give xs = 0.75 * 2 + 1 = 2.5. At fade 1 only XScale and XOffset remain.
    const float t = 1.0f - fade;
    return {t * p.XScaleStart + p.XScale, t * p.YScaleStart + p.YScale, t * p.XOffsetStart,
            t * p.YOffsetStart};
}

void ApplyMotion(const Quad& base, Quad& out, const Motion& m, float xOffset, float yOffset)
{
    for (size_t i = 0; i < base.size(); ++i)
    {
        // The whole vertex is copied first so the base colour, z and texture coordinates carry
        // over. Only x and y are moved.
        out[i] = base[i];
        out[i].x = m.xs * base[i].x + m.xo + xOffset;
        out[i].y = m.ys * base[i].y + m.yo + yOffset;
    }
}

int FlickerDraw()
{
    // Each call gives a value in 0..999 and advances the shared generator, so a second call in one
    // frame changes later draws.
    return SharedRandom() % 1000;
}

uint32_t AlphaByte(double value255)
{
    // Truncate toward zero; a value far outside the int range (or NaN) has no meaningful low byte, so it is
    // taken as 0 rather than converted with undefined behaviour.
    if (!(std::fabs(value255) < 9.0e18)) return 0;
    const auto whole = static_cast<int64_t>(value255);
    // Example: 300.7 truncates to 300, which keeps the low byte 44. -1.0 becomes 0xFF.
    return static_cast<uint32_t>(static_cast<uint64_t>(whole) & 0xFFu);
}

std::string GeneratedName(const char* format)
{
    // Each call draws a fresh value, so names from the same format usually differ, but equal draws
    // give equal names.
    return Format(format, SharedRandom());
}
} // namespace LayerFamily
