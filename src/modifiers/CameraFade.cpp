#include "modifiers/CameraFade.h"

#include "core/Log.h"
#include "effects/LayerFamily.h"
#include "scene/Scene.h"

CCameraFade::CCameraFade(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    DeclareString("TargetCamera", &m_targetCamera);
    // The whole screen in overlay coordinates, as a strip: (+x -y), (+x +y), (-x -y), (-x +y).
    const float corners[4][4] = {
        {0.5f, -0.5f, 1, 1}, {0.5f, 0.5f, 1, 0}, {-0.5f, -0.5f, 0, 1}, {-0.5f, 0.5f, 0, 0}};
    for (size_t i = 0; i < m_quad.size(); ++i)
        m_quad[i] =
            Vertex{corners[i][0], corners[i][1], 0, 0, 0, 0, 0xFFFFFFFFu, corners[i][2], corners[i][3], 0, 0};
}

CCameraFade::~CCameraFade() = default;

int CCameraFade::TargetSide(const CRenderDevice& device)
{
    return device.MaxTextureSize > 511 ? 512 : 256;
}

uint32_t CCameraFade::OverlayAlpha(float lifeTime, float localTime)
{
    // A zero life has a single moment, its end: the target picture covers the frame.
    if (lifeTime <= 0.0f) return 0;
    return LayerFamily::AlphaByte((lifeTime - localTime) / lifeTime * 255.0f);
}

void CCameraFade::Start()
{
    m_target = ModifierSupport::MakeRenderTarget(*m_device, TargetSide(*m_device));
    if (m_lifeTime == -1.0f) FatalError("CCameraFade : Must specify a LifeTime");
    if (m_targetCamera.empty()) FatalError("CCameraFade : Must specify a target camera");
    m_black = ModifierSupport::DeviceTexture(m_device->CreateTexture(), {m_device});
    if (m_black)
    {
        m_black->SetAlphaMap("white.png", 255);
        m_black->Load("black.png");
    }
}

void CCameraFade::Stop()
{
    // Only the textures go back: switching render targets here would end the device's frame from
    // outside a frame (Stop can come between frames).
    m_target.reset();
    m_black.reset();
    m_repeatPass = false;
}

void CCameraFade::PreApply()
{
    m_repeatPass = false;
}

void CCameraFade::DrawOverlay(uint32_t colour)
{
    ModifierSupport::BeginOverlay(*m_device);
    for (Vertex& v : m_quad)
        v.color = colour;
    m_device->SetTexture(0, m_target.get());
    m_device->Draw(Prim::TriangleStrip, m_quad.data(), 4);
    m_device->PopMatrices();
}

void CCameraFade::Apply()
{
    const uint32_t colour = (OverlayAlpha(m_lifeTime, m_localTime) << 24) | 0xFFFFFFu;
    // The texture still holds the previous frame's picture here: the first draw lags one frame behind,
    // as the fade always looked.
    DrawOverlay(colour);

    // The same frame again from the target camera, into the texture, cleared first: where the scene does
    // not cover it (the sky) the texture would otherwise keep whatever earlier frames left there. The scene's
    // own camera is given back afterwards, so that the next frame is drawn from it again and the fade really
    // goes from one camera to the other even under a player that names no camera.
    CCamera* const ownCamera = m_scene->CurrentCamera;
    m_device->SetRenderTarget(m_target.get(), 0);
    ModifierSupport::ClearTarget(*m_device);
    m_scene->SetCurrentCameraByName(m_targetCamera);
    m_scene->DrawFrame(-2.0f);
    m_device->Clear(1);
    m_scene->SetCurrentCamera(ownCamera);

    DrawOverlay(colour);
    m_repeatPass = true;
}
