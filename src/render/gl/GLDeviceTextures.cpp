// Textures on the GL device: texture stages and their combiners, samplers, render targets and cube faces.
#include "render/gl/GLDevice.h"

#include "core/Log.h"
#include "render/gl/GLDeviceInternal.h"
#include "render/gl/GLTexture.h"

#include <epoxy/gl.h>

#include <array>

using GLDeviceInternal::InRange;

namespace
{
// Colour arguments: diffuse, current, texture, diffuse. Alpha arguments: current, texture, diffuse, factor.
const GLenum kColorArgs[4] = {GL_PRIMARY_COLOR, GL_PREVIOUS, GL_TEXTURE, GL_PRIMARY_COLOR};
const GLenum kAlphaArgs[4] = {GL_PREVIOUS, GL_TEXTURE, GL_PRIMARY_COLOR, GL_CONSTANT};
} // namespace

// --- textures and render targets ---------------------------------------------------------------------

unsigned CGLDevice::SharedCubeDepth(int size)
{
    // One depth buffer per side length: cube targets of one size share it, as the original's targets did.
    auto it = m_cubeDepth.find(size);
    if (it != m_cubeDepth.end()) return it->second;
    unsigned depth = 0;
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    while (glGetError() != GL_NO_ERROR)
    {
    }
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size, size);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteRenderbuffers(1, &depth);
        return 0;
    }
    m_cubeDepth[size] = depth;
    return depth;
}

void CGLDevice::RenderToCubeFace(CGLTexture* texture, int)
{
    EndScene();
    BindFramebuffer(texture->Framebuffer(), texture->Width, texture->Height);
    BeginScene();
    Clear(1);
}

uint64_t CGLDevice::RegisterTexture(CGLTexture* texture)
{
    const uint64_t serial = m_nextTextureSerial++;
    m_liveTextures[serial] = texture;
    return serial;
}

void CGLDevice::ForgetTexture(CGLTexture* texture)
{
    m_liveTextures.erase(texture->Serial());
    for (int stage = 0; stage < 2; ++stage)
        if (m_stages[stage].texture == texture)
        {
            m_stages[stage].texture = nullptr;
            if (m_context) UpdateStageEnable(stage);
        }
    if (m_context && texture->Framebuffer() && m_currentFramebuffer == texture->Framebuffer())
        BindFramebuffer(m_backFramebuffer, m_width, m_height);
}

void CGLDevice::RestoreBindings()
{
    for (int stage = 1; stage >= 0; --stage)
    {
        glActiveTexture(GLenum(GL_TEXTURE0 + stage));
        glBindTexture(GL_TEXTURE_2D, m_units[stage].texture2D);
        glBindTexture(GL_TEXTURE_CUBE_MAP, m_units[stage].textureCube);
    }
}

void CGLDevice::SetRenderTarget(CTexture* texture, int)
{
    if (!m_context) return;
    MakeCurrent();
    EndScene();
    auto* target = dynamic_cast<CGLTexture*>(texture);
    if (target && target->Framebuffer())
        BindFramebuffer(target->Framebuffer(), target->Width, target->Height);
    else
    {
        if (texture) Log("Warning : texture [%s] is not a render target.", texture->Name.c_str());
        BindFramebuffer(m_backFramebuffer, m_width, m_height);
    }
    BeginScene();
}

// --- texture stages ----------------------------------------------------------------------------------

void CGLDevice::SetTexture(int stage, CTexture* texture)
{
    if (!InRange(stage, 2)) return;
    auto* glTexture = dynamic_cast<CGLTexture*>(texture);
    if (m_recording)
    {
        // Held by serial number: the texture may be deleted before the block is replayed.
        const uint64_t serial = glTexture ? glTexture->Serial() : 0;
        Recording(
            [=, this]
            {
                auto it = m_liveTextures.find(serial);
                SetTexture(stage, it == m_liveTextures.end() ? nullptr : it->second);
            });
        return;
    }
    m_stages[stage].texture = glTexture;
    if (m_context) UpdateStageEnable(stage);
}

void CGLDevice::UpdateStageEnable(int stage)
{
    MakeCurrent();
    const Stage& s = m_stages[stage];
    CGLTexture* t = s.texture && s.texture->GLTexture() ? s.texture : nullptr;
    const bool on = t && (stage == 0 || s.colorOpSet);
    // GL state changes cost the driver a validation each: only what differs is sent.
    unsigned texture2D = t && !t->IsCube() ? t->GLTexture() : 0;
    const unsigned textureCube = t && t->IsCube() ? t->GLTexture() : 0;
    int enabled = !on ? 0 : t->IsCube() ? 2 : 1;
    // GL skips a unit without a texture, but the original's stage 0 still combines the diffuse colour
    // and the texture factor: run the unit on a white texel it never reads.
    if (stage == 0 && !t && StageZeroNeedsCombiner()) texture2D = m_whiteTexture, enabled = 1;
    UnitState& unit = m_units[stage];
    if (unit.texture2D == texture2D && unit.textureCube == textureCube && unit.enabled == enabled) return;
    glActiveTexture(GLenum(GL_TEXTURE0 + stage));
    if (unit.texture2D != texture2D) glBindTexture(GL_TEXTURE_2D, texture2D);
    if (unit.textureCube != textureCube) glBindTexture(GL_TEXTURE_CUBE_MAP, textureCube);
    if (unit.enabled != enabled)
    {
        enabled == 1 ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
        enabled == 2 ? glEnable(GL_TEXTURE_CUBE_MAP) : glDisable(GL_TEXTURE_CUBE_MAP);
    }
    glActiveTexture(GL_TEXTURE0);
    unit = UnitState{texture2D, textureCube, enabled};
}

bool CGLDevice::StageZeroNeedsCombiner() const
{
    const Stage& s = m_stages[0];
    const bool colorTwoArgs = s.colorOp != ColorOp::SelectArg1;
    const bool alphaUsed = s.alphaOp != AlphaOp::Disable;
    const bool alphaTwoArgs = alphaUsed && s.alphaOp != AlphaOp::SelectArg1;
    // What an unbound texture argument reads is left as GL's skipped unit gives it (the diffuse colour
    // for the usual texture x diffuse).
    if (s.colorArg1 == ColorArg::Texture || (colorTwoArgs && s.colorArg2 == ColorArg::Texture) ||
        (alphaUsed && s.alphaArg1 == AlphaArg::Texture) || (alphaTwoArgs && s.alphaArg2 == AlphaArg::Texture))
        return false;
    // Selecting the diffuse colour (current is the diffuse colour on stage 0) is what the skip gives too.
    const bool colorPasses = !colorTwoArgs;
    const bool alphaPasses = !alphaUsed || (!alphaTwoArgs && s.alphaArg1 != AlphaArg::TFactor);
    return !(colorPasses && alphaPasses);
}

void CGLDevice::ApplyCombiner(int stage)
{
    const Stage& s = m_stages[stage];
    static const GLenum kColorOps[5] = {GL_REPLACE, GL_MODULATE, GL_ADD, GL_ADD_SIGNED, GL_INTERPOLATE};
    // Alpha "disable" passes the incoming alpha on.
    static const GLenum kAlphaOps[7] = {GL_REPLACE,    GL_REPLACE,  GL_MODULATE,   GL_ADD,
                                        GL_ADD_SIGNED, GL_SUBTRACT, GL_INTERPOLATE};
    const std::array<int, 6> values = {
        int(kColorOps[s.colorOp]),
        int(kColorArgs[s.colorArg1]),
        int(kColorArgs[s.colorArg2]),
        int(kAlphaOps[s.alphaOp]),
        int(s.alphaOp == AlphaOp::Disable ? GL_PREVIOUS : kAlphaArgs[s.alphaArg1]),
        int(kAlphaArgs[s.alphaArg2])};
    std::array<int, 6>& applied = m_appliedCombiners[size_t(stage)];
    if (applied == values) return;
    applied = values;
    ++m_combinerUploads;

    MakeCurrent();
    glActiveTexture(GLenum(GL_TEXTURE0 + stage));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, values[0]);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, values[1]);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, values[2]);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA); // blend by the texture factor's alpha
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, values[3]);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, values[4]);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, values[5]);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_ALPHA, GL_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
}

void CGLDevice::SetColorOp(int stage, int op)
{
    if (!InRange(stage, 2) || !InRange(op, 5)) return;
    if (Recording([=, this] { SetColorOp(stage, op); })) return;
    m_stages[stage].colorOp = op;
    m_stages[stage].colorOpSet = true;
    if (!m_context) return;
    ApplyCombiner(stage);
    UpdateStageEnable(stage);
}

void CGLDevice::SetColorArg1(int stage, int arg)
{
    if (!InRange(stage, 2) || !InRange(arg, 4)) return;
    if (Recording([=, this] { SetColorArg1(stage, arg); })) return;
    m_stages[stage].colorArg1 = arg;
    if (!m_context) return;
    ApplyCombiner(stage);
    UpdateStageEnable(stage);
}

void CGLDevice::SetColorArg2(int stage, int arg)
{
    if (!InRange(stage, 2) || !InRange(arg, 4)) return;
    if (Recording([=, this] { SetColorArg2(stage, arg); })) return;
    m_stages[stage].colorArg2 = arg;
    if (!m_context) return;
    ApplyCombiner(stage);
    UpdateStageEnable(stage);
}

void CGLDevice::SetAlphaOp(int stage, int op)
{
    if (!InRange(stage, 2) || !InRange(op, 7)) return;
    if (Recording([=, this] { SetAlphaOp(stage, op); })) return;
    m_stages[stage].alphaOp = op;
    if (!m_context) return;
    ApplyCombiner(stage);
    UpdateStageEnable(stage);
}

void CGLDevice::SetAlphaArg1(int stage, int arg)
{
    if (!InRange(stage, 2) || !InRange(arg, 4)) return;
    if (Recording([=, this] { SetAlphaArg1(stage, arg); })) return;
    m_stages[stage].alphaArg1 = arg;
    if (!m_context) return;
    ApplyCombiner(stage);
    UpdateStageEnable(stage);
}

void CGLDevice::SetAlphaArg2(int stage, int arg)
{
    if (!InRange(stage, 2) || !InRange(arg, 4)) return;
    if (Recording([=, this] { SetAlphaArg2(stage, arg); })) return;
    m_stages[stage].alphaArg2 = arg;
    if (!m_context) return;
    ApplyCombiner(stage);
    UpdateStageEnable(stage);
}

void CGLDevice::SetEnvironmentMapping(int stage, bool on)
{
    if (!InRange(stage, 2)) return;
    if (Recording([=, this] { SetEnvironmentMapping(stage, on); })) return;
    m_stages[stage].envMap = on;
    m_stages[0].mirror = on;
    m_lightUniformsDirty = true;
    // On, the reflection vector takes the place of coordinate set stage - 1; off, the stage reads set 0.
    // Either way the stage no longer reads its own set: the arrays are pointed again at the next draw.
    if (m_stages[stage].coordSet != 0)
    {
        m_stages[stage].coordSet = 0;
        m_arraySource = ArraySource::Unknown;
    }
    if (!m_context) return;
    MakeCurrent();
    // The camera-space reflection vector: eye space here is the engine's camera space (the modelview is
    // view and world, nothing else), so GL's reflection map gives the same vector.
    glActiveTexture(GLenum(GL_TEXTURE0 + stage));
    for (GLenum coord : {GL_S, GL_T, GL_R})
        glTexGeni(coord, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    for (GLenum gen : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R})
        if (on)
            glEnable(gen);
        else
            glDisable(gen);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glActiveTexture(GL_TEXTURE0);
}

void CGLDevice::SetTextureFiltering(int stage, bool smooth)
{
    if (!InRange(stage, 2)) return;
    if (Recording([=, this] { SetTextureFiltering(stage, smooth); })) return;
    m_stages[stage].smooth = smooth;
    m_stages[stage].anisotropic = smooth;
}

void CGLDevice::SyncSampler(int stage)
{
    const Stage& s = m_stages[stage];
    CGLTexture* t = s.texture;
    if (!t || !t->GLTexture()) return;
    // Smooth is bilinear on every device, the software renderer included (it stands in for the hardware
    // the show was made for); anisotropic filtering is added only where it was asked for and offered.
    const int filter = s.smooth ? GL_LINEAR : GL_NEAREST;
    const float anisotropy = AnisotropicSupport && s.anisotropic ? m_maxAnisotropy : 1.0f;
    const int wrap =
        t->IsCube() ? GL_CLAMP_TO_EDGE : (stage == 0 && s.mirror ? GL_MIRRORED_REPEAT : GL_REPEAT);
    // The state is remembered per GL texture: two users of one shared texture with other settings each
    // send theirs when they draw, and neither's memory goes stale.
    SamplerState& sent = m_samplerStates[t->GLTexture()];
    if (sent.filter == filter && sent.wrap == wrap && sent.anisotropy == anisotropy) return;
    const GLenum target = t->IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glActiveTexture(GLenum(GL_TEXTURE0 + stage));
    glBindTexture(target, t->GLTexture());
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    if (AnisotropicSupport || sent.anisotropy > 1.0f)
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    glActiveTexture(GL_TEXTURE0);
    sent = SamplerState{filter, wrap, anisotropy};
}

const CGLDevice::SamplerState* CGLDevice::SamplerStateOf(unsigned glTexture) const
{
    const auto it = m_samplerStates.find(glTexture);
    return it == m_samplerStates.end() ? nullptr : &it->second;
}
