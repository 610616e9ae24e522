/*
 * Starts the envelope and loads a white texture, then draws the same frame in each phase: an inset
 * quad under an orthographic projection, coloured by diffuse times texture with the material set
 * from Fade, and added to the picture with One/One blending. Stop deletes the texture.
 */
#include "layers/Flash.h"

#include "render/RenderDevice.h"
#include "render/Texture.h"

using namespace LayerFamily;

CFlash::CFlash(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    m_name = GeneratedName("Flash Layer [%X]");
}

CFlash::~CFlash() = default;

void CFlash::Start()
{
    CEnvelopeLayer::Start();
    if (!m_device) return;
    m_texture = m_device->CreateTexture();
    if (m_texture) m_texture->Load(ImageName);
}

void CFlash::Stop()
{
    if (m_device && m_texture) m_device->DeleteTexture(m_texture);
    m_texture = nullptr;
}

void CFlash::DrawFrame(CRenderDevice& device, CTexture* white, float fade)
{
    // Built once, at the first call, and shared by every flash.
    static const Quad inset = InsetQuad();
    device.PushMatrices();
    device.SetOrthographic(1, 1, 1, -1);
    device.SetColorOp(0, 1);   // modulate
    device.SetColorArg1(0, 3); // diffuse
    device.SetColorArg2(0, 2); // texture
    device.SetAlphaOp(0, AlphaOp::SelectArg1);
    device.SetAlphaArg1(0, AlphaArg::Texture);
    device.SetAlphaArg2(0, AlphaArg::Diffuse);
    device.SetStageOption(0, 0);
    device.SetLighting(true);
    device.SetAlphaBlend(true);
    device.SetDepthTest(false);
    device.SetFog(false);
    // One/One adds the quad to what is already drawn, so the flash can only brighten.
    device.SetSrcBlend(Blend::One);
    device.SetDestBlend(Blend::One);
    device.SetTexture(0, white);
    SetUniformMaterial(device, fade);
    device.Draw(Prim::TriangleStrip, inset.data(), 4);
    RestoreStates(device);
    device.PopMatrices();
}

void CFlash::Frame()
{
    if (m_device) DrawFrame(*m_device, m_texture, m_fade);
}

void CFlash::DrawRising()
{
    Frame();
}

void CFlash::DrawFalling()
{
    Frame();
}

void CFlash::DrawStable()
{
    Frame();
}
