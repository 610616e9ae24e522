// Render states of the GL device: blending, depth, colour writes, culling, fog, matrices and state blocks.
#include "render/gl/GLDevice.h"

#include "render/gl/GLDeviceInternal.h"
#include "render/gl/GLTexture.h"

#include <epoxy/gl.h>

#include <utility>

using GLDeviceInternal::InRange;
using GLDeviceInternal::ToByte;

namespace
{
// Indexed by the factor number the setters accept: SetSrcBlend and SetDestBlend reject anything
// outside 0..10, so ApplyBlendFunc indexes without a check. For example, factors 4 and 5 give
// GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA, the usual alpha blend.
const GLenum kBlendFactors[11] = {GL_ZERO,
                                  GL_ONE,
                                  GL_SRC_COLOR,
                                  GL_ONE_MINUS_SRC_COLOR,
                                  GL_SRC_ALPHA,
                                  GL_ONE_MINUS_SRC_ALPHA,
                                  GL_DST_ALPHA,
                                  GL_ONE_MINUS_DST_ALPHA,
                                  GL_DST_COLOR,
                                  GL_ONE_MINUS_DST_COLOR,
                                  GL_SRC_ALPHA_SATURATE};
// Indexed by SetDepthFunc's argument, which is checked to be 0..7; 3 selects GL_LEQUAL.
const GLenum kDepthFuncs[8] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                               GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Fog mode 0 is linear, 1 exponential and 2 squared exponential; SetFogParameters rejects other
// modes.
const GLenum kFogModes[3] = {GL_LINEAR, GL_EXP, GL_EXP2};

// Unpacks a packed ARGB word into GL's RGBA float order: 0x80FF0000 gives {1, 0, 0, 128/255 ≈
// 0.502}.
void ColorOf(uint32_t argb, float out[4])
{
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    // Alpha is the top byte, so the shift by 24 needs no mask.
    out[3] = float(argb >> 24) / 255.0f;
}
} // namespace

// --- state blocks ------------------------------------------------------------------------------------

void CGLDevice::BeginStateBlock()
{
    // States set while recording are stored in the block, not applied, as the original device did.
    m_recording = true;
    m_recordBuffer.clear();
}

// Recording is switched off first, so setters called after this apply directly again. Each call
// takes the next handle from m_nextBlock.
int CGLDevice::FinishStateBlock()
{
    m_recording = false;
    const int handle = m_nextBlock++;
    m_blocks[handle] = std::move(m_recordBuffer);
    // A moved-from vector is only guaranteed to be valid, not empty; clearing it makes its state
    // definite.
    m_recordBuffer.clear();
    return handle;
}

// Replays the stored calls in the order they were recorded; an unknown or released handle does
// nothing. If this runs while another block is being recorded, each replayed setter records itself
// into that block instead of applying.
void CGLDevice::ApplyStateBlock(int handle)
{
    auto it = m_blocks.find(handle);
    if (it == m_blocks.end()) return;
    for (const auto& replay : it->second)
        replay();
}

void CGLDevice::ReleaseStateBlock(int handle)
{
    m_blocks.erase(handle);
}

// --- blending and depth ------------------------------------------------------------------------------

CGLDevice::RenderStates CGLDevice::CurrentRenderStates() const
{
    // Most fields report what GL was last sent (m_applied). The blend factors are the requested
    // values, which match GL only once ApplyBlendFunc has run with a context.
    RenderStates states{};
    states.alphaBlend = m_applied.blend;
    states.srcBlend = m_srcBlend;
    states.destBlend = m_destBlend;
    states.depthTest = m_applied.depthTest;
    states.depthWrite = m_applied.depthWrite;
    states.depthFunc = m_applied.depthFunc;
    states.cull = m_applied.cull;
    states.fog = m_applied.fog;
    states.lighting = m_applied.lighting;
    for (size_t i = 0; i < states.stages.size(); ++i)
    {
        const Stage& s = m_stages[i];
        states.stages[i] = {s.colorOp,
                            s.colorArg1,
                            s.colorArg2,
                            s.alphaOp,
                            s.alphaArg1,
                            s.alphaArg2,
                            static_cast<const CTexture*>(s.texture)};
    }
    return states;
}

void CGLDevice::SetSrcBlend(int factor)
{
    if (!InRange(factor, 11)) return;
    if (Recording([=, this] { SetSrcBlend(factor); })) return;
    m_srcBlend = factor;
    ApplyBlendFunc();
}

void CGLDevice::SetDestBlend(int factor)
{
    if (!InRange(factor, 11)) return;
    if (Recording([=, this] { SetDestBlend(factor); })) return;
    m_destBlend = factor;
    ApplyBlendFunc();
}

void CGLDevice::ApplyBlendFunc()
{
    // Sends nothing when both factors already match what GL holds. Without a context the requested
    // factors stay in m_srcBlend and m_destBlend, and a later call that finds a context sends
    // them.
    if (!m_context || (m_applied.srcBlend == m_srcBlend && m_applied.destBlend == m_destBlend)) return;
    MakeCurrent();
    glBlendFunc(kBlendFactors[m_srcBlend], kBlendFactors[m_destBlend]);
    m_applied.srcBlend = m_srcBlend;
    m_applied.destBlend = m_destBlend;
}

// Enables or disables a GL capability unless GL already has that value.
void CGLDevice::ApplyEnable(int& applied, bool on, unsigned capability)
{
    // applied holds the last value sent, as 0 or 1. Without a context nothing is sent and applied
    // keeps its old value.
    if (!m_context || applied == int(on)) return;
    MakeCurrent();
    on ? glEnable(capability) : glDisable(capability);
    applied = int(on);
}

void CGLDevice::SetAlphaBlend(bool on)
{
    if (Recording([=, this] { SetAlphaBlend(on); })) return;
    ApplyEnable(m_applied.blend, on, GL_BLEND);
}

void CGLDevice::SetTextureFactor(uint32_t argb)
{
    if (Recording([=, this] { SetTextureFactor(argb); })) return;
    m_textureFactor = argb;
    // m_textureFactor is stored even without a context. factorKnown stops the first call from
    // being skipped by a chance match with an m_applied.factor that was never sent.
    if (!m_context || (m_applied.factorKnown && m_applied.factor == argb)) return;
    m_applied.factorKnown = true;
    m_applied.factor = argb;
    MakeCurrent();
    float color[4];
    ColorOf(argb, color);
    // Both units get the constant colour. Unit 1 goes first so that unit 0 is the active unit
    // afterwards.
    for (int unit = 1; unit >= 0; --unit)
    {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
    }
}

void CGLDevice::SetDepthTest(bool on)
{
    if (Recording([=, this] { SetDepthTest(on); })) return;
    ApplyEnable(m_applied.depthTest, on, GL_DEPTH_TEST);
}

void CGLDevice::SetDepthWrite(bool on)
{
    if (Recording([=, this] { SetDepthWrite(on); })) return;
    if (!m_context || m_applied.depthWrite == int(on)) return;
    MakeCurrent();
    // Depth writing is a mask rather than a capability, so it cannot go through ApplyEnable; it
    // uses the same compare-then-send pattern.
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    m_applied.depthWrite = int(on);
}

void CGLDevice::SetDepthFunc(int func)
{
    if (!InRange(func, 8)) return;
    if (Recording([=, this] { SetDepthFunc(func); })) return;
    if (!m_context || m_applied.depthFunc == func) return;
    MakeCurrent();
    glDepthFunc(kDepthFuncs[func]);
    m_applied.depthFunc = func;
}

void CGLDevice::SetColorWriteMask(bool r, bool g, bool b, bool a)
{
    if (Recording([=, this] { SetColorWriteMask(r, g, b, a); })) return;
    if (!m_context) return;
    MakeCurrent();
    glColorMask(r, g, b, a);
}

// --- culling and fog ---------------------------------------------------------------------------------

void CGLDevice::SetCullMode(int mode)
{
    if (!InRange(mode, 3)) return;
    if (Recording([=, this] { SetCullMode(mode); })) return;
    // The mode is stored as applied before the GL calls, so a repeat of the same mode sends
    // nothing.
    if (!m_context || m_applied.cull == mode) return;
    m_applied.cull = mode;
    MakeCurrent();
    if (mode == Cull::None)
    {
        glDisable(GL_CULL_FACE);
        return;
    }
    // The y flip into row-0-at-top targets reverses the winding GL sees: a triangle that is clockwise
    // on screen is counter-clockwise in GL's window coordinates. Cull the back faces with the front
    // face chosen so that mode 1 removes the triangles that look clockwise, mode 2 the others.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // For example, mode Clockwise makes GL_CW the front face. GL then culls the triangles that are
    // counter-clockwise in its window coordinates, which after the flip are the ones that look
    // clockwise on screen.
    glFrontFace(mode == Cull::Clockwise ? GL_CW : GL_CCW);
}

void CGLDevice::SetFog(bool on)
{
    if (Recording([=, this] { SetFog(on); })) return;
    m_fogOn = on;
    ApplyEnable(m_applied.fog, on, GL_FOG);
}

void CGLDevice::SetFogColor(float r, float g, float b)
{
    if (Recording([=, this] { SetFogColor(r, g, b); })) return;
    m_fogColor = {r, g, b};
    if (!m_context) return;
    MakeCurrent();
    // Each channel goes through ToByte's truncation first, so 0.5 becomes byte 127 and GL receives
    // 127/255 ≈ 0.498, not 0.5.
    const float color[4] = {float(ToByte(r)) / 255.0f, float(ToByte(g)) / 255.0f, float(ToByte(b)) / 255.0f,
                            1};
    glFogfv(GL_FOG_COLOR, color);
}

void CGLDevice::SetFogParameters(int mode, float start, float end, float density)
{
    if (!InRange(mode, 3)) return;
    if (Recording([=, this] { SetFogParameters(mode, start, end, density); })) return;
    // Kept before the context check, so the values survive a call made without a context.
    m_fogParameters = FogParameters{mode, start, end, density};
    if (!m_context) return;
    MakeCurrent();
    glFogi(GL_FOG_MODE, GLint(kFogModes[mode]));
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    glFogf(GL_FOG_DENSITY, density);
}

// --- matrices ----------------------------------------------------------------------------------------

void CGLDevice::ApplyProjectionMatrix(const Matrix&)
{
    // The matrix argument is not read here; this only marks GL's projection as stale.
    m_projectionDirty = true;
}

void CGLDevice::ApplyViewMatrix(const Matrix&)
{
    // Both the view and the world matrix feed GL's single modelview matrix, so either change marks
    // it stale.
    m_modelviewDirty = true;
    m_lightsDirty = true; // lights are given in world space: they follow the view
}

void CGLDevice::ApplyWorldMatrix(const Matrix&)
{
    m_modelviewDirty = true;
}
