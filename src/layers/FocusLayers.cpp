/*
 * Holds two envelope layers that draw the same frame in every phase. CFocalGFX scales an inset
 * quad at Start and loads a blurred and a sharp texture with one alpha map. Each frame it draws
 * the blurred image and then the sharp one, at opacities derived from Fade. CFocalMDL loads a
 * scene, a 64 x 64 render target and a tint texture, and finds a camera for a scene that lacks
 * one. Each frame it draws the scene into the target and on screen, lays the tinted target over
 * the picture at Fade's opacity, and restores the saved camera and matrices.
 */
#include "layers/FocusLayers.h"

#include "core/ParameterTable.h"
#include "effects/LayerDrawing.h"
#include "effects/LayerFamily.h"
#include "effects/SavedCamera.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "scene/Scene.h"

#include <algorithm>

#include <cmath>
#include <numbers>

CFocalGFX::CFocalGFX(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    DeclareAccessor("BlurryMap", TextSetter(&m_blurryMap));
    DeclareAccessor("AlphaMap", TextSetter(&m_alphaMap));
    DeclareAccessor("OrigMap", TextSetter(&m_origMap));
    DeclareAccessor("XScale", ScanFloatSetter(&m_xScale));
    DeclareAccessor("YScale", ScanFloatSetter(&m_yScale));
    m_quad = LayerDrawing::InsetStrip(0.5f, 0.5f);
}

CFocalGFX::~CFocalGFX() = default;

int CFocalGFX::BlurredAlpha(float fade)
{
    // The blurred opacity follows one sine arch. Fade 0 gives 0, Fade 0.495 gives sin(pi/2) × 255
    // = 255, and near 0.99 it is back to about 0. Above 0.99, or for NaN, the image is not drawn.
    if (!(fade <= 0.99f)) return -1;
    return static_cast<int>(
        LayerFamily::AlphaByte(std::sin(fade * std::numbers::pi_v<float> / 0.99f) * 255.0f));
}

int CFocalGFX::SharpAlpha(float fade)
{
    // The sharp image appears from Fade 0.3 up. Fade 0.65 gives 0.35 × 364.2857 ≈ 127.5 before
    // AlphaByte, and Fade 1 gives 255. Between 0.3 and 0.99 both images are drawn.
    if (!(fade >= 0.3f)) return -1;
    // 255 / 0.7: opaque at Fade 1 (the small bias keeps float rounding from landing at 254).
    return static_cast<int>(LayerFamily::AlphaByte((static_cast<double>(fade) - 0.3) * 364.2857 + 1e-3));
}

void CFocalGFX::Start()
{
    CEnvelopeLayer::Start();
    // The quad is rebuilt from the unscaled strip, so each Start applies XScale and YScale once
    // rather than on top of the last start's scaling.
    m_quad = LayerDrawing::InsetStrip(0.5f, 0.5f);
    for (Vertex& v : m_quad)
    {
        v.x *= m_xScale;
        v.y *= m_yScale;
    }
    if (!m_device) return;
    m_blurred = LayerDrawing::LoadTexture(*m_device, m_alphaMap, m_blurryMap);
    m_sharp = LayerDrawing::LoadTexture(*m_device, m_alphaMap, m_origMap);
}

void CFocalGFX::Stop()
{
    if (!m_device) return;
    if (m_blurred) m_device->DeleteTexture(m_blurred);
    if (m_sharp) m_device->DeleteTexture(m_sharp);
    // Nulled so a second Stop does not delete them again.
    m_blurred = m_sharp = nullptr;
}

void CFocalGFX::DrawRising()
{
    Frame();
}

void CFocalGFX::DrawFalling()
{
    Frame();
}

void CFocalGFX::DrawStable()
{
    Frame();
}

void CFocalGFX::DrawImage(CTexture* texture, int alpha)
{
    if (alpha < 0) return;
    // Puts alpha in the top byte over white: alpha 128 gives 0x80FFFFFF.
    for (Vertex& v : m_quad)
        v.color = (static_cast<uint32_t>(alpha) << 24) | 0xFFFFFFu;
    m_device->SetTexture(0, texture);
    m_device->Draw(Prim::TriangleStrip, m_quad.data(), 4);
}

void CFocalGFX::Frame()
{
    if (!m_device) return;
    CRenderDevice& d = *m_device;
    d.PushMatrices();
    d.SetOrthographic(1, 1, 1, -1);
    d.SetLighting(false);
    d.SetAlphaBlend(true);
    d.SetDepthTest(false);
    d.SetAlphaOp(0, 2);
    d.SetAlphaArg1(0, 1);
    d.SetAlphaArg2(0, 2);
    d.SetSrcBlend(4);
    d.SetDestBlend(5);
    // The sharp image is drawn second, so it lies over the blurred one.
    DrawImage(m_blurred, BlurredAlpha(m_fade));
    DrawImage(m_sharp, SharpAlpha(m_fade));
    d.SetAlphaOp(0, 0);
    d.SetLighting(false);
    d.SetAlphaBlend(false);
    d.PopMatrices();
}

CFocalMDL::CFocalMDL(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    DeclareAccessor("AlphaMap", TextSetter(&m_alphaMap));
    DeclareAccessor("MDLFile", TextSetter(&m_mdlFile));
    // Made from the device's aspect (height / width). The overlay camera looks along -z, so u runs from
    // +x to -x. Stage 1 (the scene's picture) reads the second coordinates: they are the same as the first.
    const float aspect = device ? device->Aspect : 0.75f;
    auto corner = [](float x, float y, float u, float v)
    { return Vertex{x, y, 0, 0, 0, 0, 0xFFFFFFFF, u, v, u, v}; };
    // With aspect 0.75 the quad spans x ±10 and y ±7.5. Texture coordinates stop 0.002 short of
    // each edge, and Frame replaces the colours' alpha each frame.
    m_quad = {corner(10, -10 * aspect, 0.002f, 0.998f), corner(10, 10 * aspect, 0.002f, 0.002f),
              corner(-10, -10 * aspect, 0.998f, 0.998f), corner(-10, 10 * aspect, 0.998f, 0.002f)};
}

CFocalMDL::~CFocalMDL() = default;

void CFocalMDL::Start()
{
    CEnvelopeLayer::Start();
    if (!m_device) return;
    m_scene = std::make_unique<CScene>(m_device);
    m_scene->Load(m_mdlFile);
    m_scene->PrepareTextures();
    m_target = m_device->CreateTexture();
    if (m_target) m_target->CreateRenderTarget(kTargetSize, "", 0);
    m_tint = LayerDrawing::LoadTexture(*m_device, m_alphaMap, "chromic.jpg");
    // The default camera is worked out once here, from the meshes as loaded.
    if (!m_scene->CurrentCamera) SetDefaultCamera();
}

void CFocalMDL::SetDefaultCamera()
{
    bool any = false;
    Vec3 lo, hi;
    for (const auto& mesh : m_scene->Meshes)
    {
        const Vec3 a{mesh->Position[0] + mesh->BoxMin.x, mesh->Position[1] + mesh->BoxMin.y,
                     mesh->Position[2] + mesh->BoxMin.z};
        const Vec3 b{mesh->Position[0] + mesh->BoxMax.x, mesh->Position[1] + mesh->BoxMax.y,
                     mesh->Position[2] + mesh->BoxMax.z};
        // The first mesh sets the box and later ones widen it; each mesh's box is moved by its
        // Position.
        lo = any ? Vec3{std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)} : a;
        hi = any ? Vec3{std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)} : b;
        any = true;
    }
    if (!any) return; // nothing to see: the default eye at (0, 0, -5) looking at the origin
    const Vec3 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    // The radius is half the box diagonal, at least 0.01. A box from (-1, -1, -1) to (1, 1, 1)
    // gives sqrt(12)/2 ≈ 1.73 and an eye at z ≈ -4.68.
    const float radius = std::max(0.5f * std::hypot(hi.x - lo.x, hi.y - lo.y, hi.z - lo.z), 0.01f);
    // A field of view of pi/4 sees the sphere around the meshes at 2.7 radii.
    m_defaultTarget = {centre.x, centre.y, centre.z};
    m_defaultEye = {centre.x, centre.y, centre.z - 2.7f * radius};
}

void CFocalMDL::Stop()
{
    if (!m_device) return;
    // Textures are released while the scene still exists; only then is the scene freed.
    if (m_scene) m_scene->ReleaseTextures();
    m_scene.reset();
    if (m_target) m_device->DeleteTexture(m_target);
    if (m_tint) m_device->DeleteTexture(m_tint);
    m_target = m_tint = nullptr;
}

void CFocalMDL::DrawRising()
{
    Frame();
}

void CFocalMDL::DrawFalling()
{
    Frame();
}

void CFocalMDL::DrawStable()
{
    Frame();
}

void CFocalMDL::Frame()
{
    // Nothing is drawn until a Start that had a device.
    if (!m_device || !m_scene) return;
    CRenderDevice& d = *m_device;
    // The layers above get back the camera and matrices they had.
    const CSavedCamera saved(d);
    d.PushMatrices();
    if (!m_scene->CurrentCamera)
    {
        d.SetCameraPosition(m_defaultEye[0], m_defaultEye[1], m_defaultEye[2], 0);
        d.SetCameraTarget(m_defaultTarget[0], m_defaultTarget[1], m_defaultTarget[2], 0);
        d.SetFieldOfView(std::numbers::pi_v<float> / 4);
        d.SetCameraRoll(0);
    }
    d.SetNearPlane(1);
    d.SetFarPlane(4500);
    d.ApplyCamera();
    d.SetDepthTest(true);

    // Scene frames run at 30 per second: LocalTime 2 gives frame 60.
    const float frame = m_localTime * 30.0f;
    // The scene goes into the small target first and then to the screen, with the same frame
    // number, so the overlay matches the picture under it.
    d.SetRenderTarget(m_target, 0);
    m_scene->DrawFrame(frame);
    d.Clear(1);
    d.SetRenderTarget(nullptr, 0);
    m_scene->DrawFrame(frame);

    const Matrix identity = IdentityMatrix();
    d.SetWorldMatrix(identity.data());
    d.SetCullMode(0);
    LayerDrawing::LookAtOrigin(d, 6.5f, std::numbers::pi_v<float> / 2, 1, 1500);
    d.SetDepthTest(false);
    d.SetAlphaBlend(true);
    d.SetAlphaOp(0, 2);
    d.SetAlphaArg1(0, 1);
    d.SetAlphaArg2(0, 2);
    d.SetColorArg1(1, 2);
    d.SetColorArg2(1, 3);
    d.SetColorOp(1, 1);
    d.SetAlphaOp(1, 0);
    d.SetSrcBlend(4);
    d.SetDestBlend(5);
    // Only the alpha byte changes: Fade 0.5 gives 127.5 before AlphaByte.
    const uint32_t alpha = LayerFamily::AlphaByte(m_fade * 255.0f) << 24;
    for (Vertex& v : m_quad)
        v.color = alpha | (v.color & 0xFFFFFFu);
    d.SetTexture(0, m_tint);
    d.SetTexture(1, m_target);
    d.Draw(Prim::TriangleStrip, m_quad.data(), 4);
    // Unbound so that later layers do not sample the tint or the scene's target.
    d.SetTexture(0, nullptr);
    d.SetTexture(1, nullptr);
    // Stage 1 at rest for the layers above, as the scene's drawing leaves it: its texture (none bound)
    // times the diffuse colour.
    d.SetColorArg1(1, ColorArg::Texture);
    d.SetColorArg2(1, ColorArg::Diffuse);

    d.SetAlphaOp(0, 0);
    d.SetAlphaBlend(false);
    saved.Restore(d);
    d.PopMatrices();
}
