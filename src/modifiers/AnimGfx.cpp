/*
 * Two modifiers that put images on a scene mesh. CAnimGfx loads one texture per entry of its
 * comma-separated Texture list in Start and borrows the first texture slot of the mesh's material.
 * Each PreApply shows the current image in that slot, and Stop hands the slot back before freeing
 * the images. COndesRadio loads one image in Start. Each Apply builds a four-vertex strip around
 * the mesh's position from the local time, draws it alpha-blended under a rotation world matrix,
 * and then restores the world matrix it found.
 */
#include "modifiers/AnimGfx.h"

#include "core/Log.h"
#include "effects/LayerDrawing.h"
#include "effects/LayerFamily.h"
#include "modifiers/ModifierSupport.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// A corner of a strip quad: opaque white, with every other field zero from value-initialisation,
// so only the position and the first texture pair vary.
Vertex TemplateVertex(float x, float y, float u, float v)
{
    Vertex vertex{};
    vertex.x = x;
    vertex.y = y;
    vertex.color = 0xFFFFFFFF;
    vertex.u0 = u;
    vertex.v0 = v;
    return vertex;
}

// Row-vector rotations about x, y and z by an angle in radians.
Matrix RotationX(float a)
{
    // Only the y-z block changes; at a = π/2, m[6] = 1 sends the y axis onto z.
    Matrix m = IdentityMatrix();
    m[5] = std::cos(a);
    m[6] = std::sin(a);
    m[9] = -std::sin(a);
    m[10] = std::cos(a);
    return m;
}

Matrix RotationY(float a)
{
    Matrix m = IdentityMatrix();
    m[0] = std::cos(a);
    m[2] = -std::sin(a);
    m[8] = std::sin(a);
    m[10] = std::cos(a);
    return m;
}

Matrix RotationZ(float a)
{
    Matrix m = IdentityMatrix();
    m[0] = std::cos(a);
    m[1] = std::sin(a);
    m[4] = -std::sin(a);
    m[5] = std::cos(a);
    return m;
}
} // namespace

// ---- AnimGfx ----

CAnimGfx::CAnimGfx(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    DeclareInt("AlphaType", &m_alphaType);
    DeclareString("AlphaTexture", &m_alphaTexture);
    DeclareString("Texture", &m_texture);
    DeclareFloat("SpeedAnim", &m_speedAnim);
    DeclareString("ObjetName", &m_objetName);
}

void CAnimGfx::Start()
{
    // A missing mesh, a material without textures or an empty Texture list each stop the program,
    // so PreApply can use m_mesh->Material unchecked once Start has returned.
    m_mesh = m_scene->FindMesh(m_objetName);
    if (!m_mesh) FatalError("Cannot find ObjetName [%s]", m_objetName.c_str());
    CMaterial* material = m_mesh->Material;
    if (!material || material->Textures.empty())
        FatalError("AnimGfx : object [%s] has no material texture to animate", m_objetName.c_str());
    const std::vector<std::string> files = LayerFamily::SplitCommaList(m_texture);
    if (files.empty())
        FatalError("AnimGfx : object [%s] has no image in its Texture list", m_objetName.c_str());
    const std::vector<std::string> alphas = LayerFamily::SplitCommaList(m_alphaTexture);
    // Reset on every Start, so a restarted modifier begins again at the first image with its step
    // clock at zero.
    m_images.clear();
    m_imageIndex = 0;
    m_lastStep = 0.0f;
    // Example: Texture "a.png,b.png,c.png" with AlphaTexture "m.png" loads a.png with m.png, and
    // b.png and c.png without an alpha map.
    for (size_t i = 0; i < files.size(); ++i)
    {
        // An image past the end of a shorter alpha list goes without an alpha map.
        const std::string alpha = (!m_alphaTexture.empty() && i < alphas.size()) ? alphas[i] : std::string();
        m_images.push_back(LayerDrawing::LoadTexture(*m_device, alpha, files[i]));
    }
    ModifierSupport::BorrowFirstTexture(*material, this);
}

void CAnimGfx::Stop()
{
    // The slot is given back before the images go, so that the material never shows a freed one.
    if (m_mesh && m_mesh->Material) ModifierSupport::ReturnFirstTexture(*m_mesh->Material, this);
    for (CTexture* image : m_images)
        if (image) m_device->DeleteTexture(image);
    m_images.clear();
}

void CAnimGfx::PreApply()
{
    // Empty only before Start or after Stop, since Start either loads at least one image or stops
    // the program.
    if (m_images.empty()) return;
    // At most one step per call, so a late frame does not skip images. Example with SpeedAnim 1
    // and three images: the index goes 0→1 at the first call past local time 1, then 1→2 one unit
    // after that call, then back to 0. Because the test is strict, SpeedAnim 0 steps on every call
    // where local time has moved.
    if (m_localTime - m_lastStep > m_speedAnim)
    {
        m_lastStep = m_localTime;
        if (++m_imageIndex >= static_cast<int>(m_images.size())) m_imageIndex = 0;
    }
    ModifierSupport::ShowInFirstTexture(*m_mesh->Material, this, m_images[static_cast<size_t>(m_imageIndex)]);
}

// ---- OndesRadio ----

COndesRadio::COndesRadio(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    DeclareAccessor("XScale", ScanFloatSetter(&m_xScale));
    DeclareAccessor("YScale", ScanFloatSetter(&m_yScale));
    DeclareAccessor("Width", ScanFloatSetter(&m_width));
    DeclareAccessor("NBOndes", ScanIntSetter(&m_nbOndes));
    DeclareAccessor("ObjetName", TextSetter(&m_objetName));
    DeclareAccessor("AlphaTexture", TextSetter(&m_alphaTexture));
    DeclareAccessor("Texture", TextSetter(&m_texture));
    MarkFileParameter("Texture");
    DeclareAccessor("RotateX", ScanFloatSetter(&m_rotateX));
    DeclareAccessor("RotateY", ScanFloatSetter(&m_rotateY));
    DeclareAccessor("RotateZ", ScanFloatSetter(&m_rotateZ));
    // Unit corners in strip order, which BuildQuad scales and moves each frame. u runs from 0.002
    // at x = +1 to 0.998 at x = -1, and v runs from 0.998 at y = -1 to 0.002 at y = +1, both inset
    // 0.002 from the image edges.
    m_template = {TemplateVertex(1.0f, -1.0f, 0.002f, 0.998f), TemplateVertex(1.0f, 1.0f, 0.002f, 0.002f),
                  TemplateVertex(-1.0f, -1.0f, 0.998f, 0.998f), TemplateVertex(-1.0f, 1.0f, 0.998f, 0.002f)};
}

void COndesRadio::Start()
{
    // No check here: a name with no mesh leaves m_mesh null.
    m_mesh = m_scene->FindMesh(m_objetName);
    m_image = LayerDrawing::LoadTexture(*m_device, m_alphaTexture, m_texture);
}

void COndesRadio::Stop()
{
    if (m_image) m_device->DeleteTexture(m_image);
    m_image = nullptr;
}

bool COndesRadio::BuildQuad(float t, std::array<Vertex, 4>& quad) const
{
    // fmod keeps the sign of t, so a negative local time gives m <= 0 and draws nothing. The wave
    // shows only in the first and third quarters of each period, where |sin t| rises from 0 to 1,
    // so each pulse grows and then vanishes at once.
    const float m = std::fmod(t, 2.0f * kPi);
    if (!((m > 0.0f && m < kPi / 2.0f) || (m > kPi && m < 3.0f * kPi / 2.0f))) return false;
    const float g = std::fabs(std::sin(t));
    // Example: t = π/6 gives g = 0.5. With no life limit (-1), k = 0.5 and alpha = trunc(127.5) =
    // 127. With a limit, k = 5 and alpha clamps to 255.
    const float k = m_lifeTime == -1.0f ? g : 10.0f * g;
    // A limited life grows the wave up to ten times; its opacity stops at full.
    const uint32_t alpha = static_cast<uint32_t>(std::clamp(255.0f * k, 0.0f, 255.0f));
    std::array<float, 3> p = {0.0f, 0.0f, 0.0f};
    if (m_mesh) p = {m_mesh->Position[0], m_mesh->Position[1], m_mesh->Position[2]};
    quad = m_template;
    for (Vertex& v : quad)
    {
        // k is added to the scale, so XScale 1 with k = 0.5 gives a half-width of 1.5. The mesh
        // position is added afterwards, in the space that the rotation world matrix then turns.
        v.x = (k + m_xScale) * v.x + p[0];
        v.y = (k + m_yScale) * v.y + p[1];
        v.z = v.z + p[2];
        v.color = (alpha << 24) | 0xFFFFFF;
    }
    return true;
}

void COndesRadio::Apply()
{
    CRenderDevice& device = *m_device;
    // Saved so that the rotation set below does not reach later draws; it is put back at the end.
    const Matrix savedWorld = device.GetWorldMatrix();
    device.SetLighting(false);
    device.SetAlphaBlend(true);
    device.SetDepthTest(false);
    device.SetAlphaOp(0, AlphaOp::Modulate);
    device.SetAlphaArg1(0, AlphaArg::Texture);
    device.SetAlphaArg2(0, AlphaArg::Diffuse);
    device.SetSrcBlend(Blend::SrcAlpha);
    device.SetDestBlend(Blend::InvSrcAlpha);
    // No culling, so the quad shows whichever way the rotations turn it.
    device.SetCullMode(Cull::None);
    // RotateX, RotateY and RotateZ are taken as radians, as the rotation helpers expect.
    const Matrix world =
        MultiplyMatrix(MultiplyMatrix(RotationX(m_rotateX), RotationY(m_rotateY)), RotationZ(m_rotateZ));
    device.SetWorldMatrix(world.data());
    device.SetTexture(0, m_image);
    std::array<Vertex, 4> quad{};
    // In the quarters that draw nothing, the states below are still reset.
    if (BuildQuad(m_localTime, quad)) device.Draw(Prim::TriangleStrip, quad.data(), 4);
    device.SetAlphaOp(0, AlphaOp::Disable);
    device.SetLighting(false);
    device.SetAlphaBlend(false);
    device.SetWorldMatrix(savedWorld.data());
}
