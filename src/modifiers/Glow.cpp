/*
 * Draws two kinds of glow on a named mesh. Glow2's Apply picks a sprite routine by Effect. Effect
 * 0 renders the mesh untextured into the target made at Start, then adds that picture as a
 * camera-facing quad. Effect 1 draws a loaded texture on a quad sized by ScaleX, ScaleY and the
 * mesh's animated scale. GlowEffect swaps the material's first texture for its glow texture and,
 * while its pulse is in a gated quarter, redraws the mesh three times enlarged with additive
 * greys. It then puts back the vertices from the working copy, the texture, the alpha flag and the
 * world matrix. Start must run before Apply, which dereferences the mesh found there.
 */
#include "modifiers/Glow.h"

#include "core/Log.h"
#include "effects/LayerDrawing.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "scene/Scene.h"

#include <cmath>
#include <numbers>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// Builds one sprite corner; value-initialisation leaves z at zero, so every sprite lies flat in
// its own z = 0 plane until it is turned.
Vertex SpriteVertex(float x, float y, float u, float v)
{
    Vertex vertex{};
    vertex.x = x;
    vertex.y = y;
    vertex.color = 0x7FFFFFFF;
    vertex.u0 = u;
    vertex.v0 = v;
    return vertex;
}

// The rows the glow passes work on: the mesh must have a material with a texture and keep its vertices.
void RequireMaterialTexture(const CMesh& mesh)
{
    // The checks run in this order so the index is never read on an empty list: a material, a
    // non-empty texture list, then a non-null first slot, which Apply later swaps.
    if (!mesh.Material || mesh.Material->Textures.empty() || !mesh.Material->Textures[0])
        FatalError("GlowEffect : object [%s] has no material texture", mesh.Name.c_str());
}

// First or third quarter of a 2 pi period.
bool InGatedQuarter(float m)
{
    // Both intervals are open: m in (0, pi/2) or (pi, 3pi/2). A negative m, which fmod gives for a
    // negative time, never passes; m = 1.0 passes and m = 2.0 does not.
    return (m > 0.0f && m < kPi / 2.0f) || (m > kPi && m < 3.0f * kPi / 2.0f);
}
} // namespace

// ---- Glow2 ----

CGlow2::CGlow2(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    DeclareString("ObjectName", &m_objectName);
    DeclareInt("Effect", &m_effect);
    DeclareInt("AlphaType", &m_alphaType);
    DeclareString("AlphaTexture", &m_alphaTexture);
    DeclareString("Texture", &m_texture);
    DeclareFloat("MaxIntensity", &m_maxIntensity);
    DeclareFloat("ScaleX", &m_scaleX);
    DeclareFloat("ScaleY", &m_scaleY);
    DeclareInt("RenderType", &m_renderType);
    // The corners are in strip order, with texture coordinates kept 0.002 inside each edge; the
    // upper corners (y = 0.5) take v near 0.
    m_sprite = {SpriteVertex(0.5f, -0.5f, 0.998f, 0.998f), SpriteVertex(0.5f, 0.5f, 0.998f, 0.002f),
                SpriteVertex(-0.5f, -0.5f, 0.002f, 0.998f), SpriteVertex(-0.5f, 0.5f, 0.002f, 0.002f)};
}

void CGlow2::Start()
{
    StartModifier();
    // The mesh first, so that a missing one leaves no texture behind.
    m_mesh = m_scene->FindMesh(m_objectName);
    if (!m_mesh) FatalError("Cannot find object [%s]", m_objectName.c_str());
    // Without a Texture name, m_image stays null; both names go to the loader.
    if (!m_texture.empty()) m_image = LayerDrawing::LoadTexture(*m_device, m_alphaTexture, m_texture);
    m_target = m_device->CreateTexture();
    if (m_target) m_target->CreateRenderTarget(256, "", 0);
}

void CGlow2::Stop()
{
    if (m_image) m_device->DeleteTexture(m_image);
    if (m_target) m_device->DeleteTexture(m_target);
    // Nulling both pointers means a second Stop deletes nothing.
    m_image = m_target = nullptr;
}

void CGlow2::Apply()
{
    CRenderDevice& device = *m_device;
    // Fog and the device world matrix are saved here and restored after either routine, because
    // both routines replace the world matrix and draw with fog off.
    const bool fog = device.IsFogOn();
    const Matrix savedWorld = device.GetWorldMatrix();
    device.SetFog(false);
    // An out-of-view mesh gets no glow, but fog and the world matrix are still restored.
    if (m_scene->IsMeshInView(*m_mesh))
    {
        // Effects other than the two routines draw nothing.
        if (m_effect == 0)
            DrawPictureSprite();
        else if (m_effect == 1)
            DrawTextureSprite();
    }
    device.SetFog(fog);
    device.SetWorldMatrix(savedWorld.data());
}

void CGlow2::DrawPictureSprite()
{
    CRenderDevice& device = *m_device;
    CMesh& mesh = *m_mesh;

    // The mesh alone, untextured with its vertex colours, into the target.
    device.SetRenderTarget(m_target, 0);
    device.Clear(0);
    device.SetLighting(false);
    device.SetAlphaBlend(false);
    device.SetDepthTest(false);
    device.SetCullMode(Cull::None);
    const float* target = device.GetCameraTarget();
    // The camera target is copied by value, so the original can be put back once the mesh has been
    // drawn into the target.
    const float savedTarget[4] = {target[0], target[1], target[2], target[3]};
    device.SetCameraTarget(mesh.BoxCentre.x, mesh.BoxCentre.y, mesh.BoxCentre.z, 0.0f);
    device.ApplyCamera();
    CMaterial* material = mesh.Material;
    // Clearing the material for this one draw makes the scene draw the mesh untextured; it is put
    // back straight after, so the mesh's own draws are unchanged.
    mesh.Material = nullptr;
    m_scene->DrawMesh(mesh);
    mesh.Material = material;
    // The target is released and the camera restored before the sprite pass, so the sprite lands
    // in the scene as seen from the normal camera.
    device.SetRenderTarget(nullptr, 0);
    device.SetCameraTarget(savedTarget[0], savedTarget[1], savedTarget[2], savedTarget[3]);
    device.ApplyCamera();

    device.SetCullMode(Cull::None);
    device.SetLighting(false);
    device.SetAlphaBlend(true);
    device.SetDepthTest(true);
    device.SetDepthWrite(false);
    device.SetSrcBlend(Blend::One);
    device.SetDestBlend(Blend::One);
    // The world matrix is the identity because the quad corners below are computed directly in
    // world space.
    const Matrix identity = IdentityMatrix();
    device.SetWorldMatrix(identity.data());

    // The view matrix's rotation with a unit diagonal turns the sprite towards the camera.
    const Matrix& m = device.GetViewMatrix();
    const float dx = mesh.BoxMin.x - mesh.Position[0];
    const float dy = mesh.BoxMin.y - mesh.Position[1];
    const float dz = mesh.BoxMin.z - mesh.Position[2];
    // The sprite side is eight times the distance from the pivot to the box's minimum corner: a
    // corner at (1, 2, 2) from the pivot gives distance 3 and a 24-unit quad.
    const float s = 8.0f * std::sqrt(dx * dx + dy * dy + dz * dz);
    std::array<Vertex, 4> quad = m_sprite;
    for (Vertex& v : quad)
    {
        // pz is always zero because the sprite corners have z = 0, so the third column of the
        // rotation adds nothing.
        const float px = s * v.x, py = s * v.y, pz = s * v.z;
        v.x = px + m[1] * py + m[2] * pz + mesh.Position[0];
        v.y = m[4] * px + py + m[6] * pz + mesh.Position[1];
        v.z = m[8] * px + m[9] * py + pz + mesh.Position[2];
        // With One/One blending the colours are simply added, so the zero vertex alpha does not
        // enter the result.
        v.color = 0x00FFFFFF;
    }
    device.SetTexture(0, m_target);
    device.Draw(Prim::TriangleStrip, quad.data(), 4);
    // Depth writes are switched back on after each sprite routine, so later scene draws write
    // depth again.
    device.SetDepthWrite(true);
}

void CGlow2::DrawTextureSprite()
{
    CRenderDevice& device = *m_device;
    device.SetColorOp(0, ColorOp::Modulate);
    device.SetColorArg1(0, ColorArg::Diffuse);
    device.SetColorArg2(0, ColorArg::Texture);
    // AlphaType 0 blends by texture alpha times vertex alpha. AlphaType 1 turns lighting on and
    // blends additively. Any other value keeps whatever blend factors the device already holds.
    if (m_alphaType == 0)
    {
        device.SetLighting(false);
        device.SetAlphaBlend(true);
        device.SetAlphaOp(0, AlphaOp::Modulate);
        device.SetAlphaArg1(0, AlphaArg::Texture);
        device.SetAlphaArg2(0, AlphaArg::Diffuse);
        device.SetSrcBlend(Blend::SrcAlpha);
        device.SetDestBlend(Blend::InvSrcAlpha);
    }
    else if (m_alphaType == 1)
    {
        device.SetLighting(true);
        device.SetAlphaBlend(true);
        device.SetSrcBlend(Blend::One);
        device.SetDestBlend(Blend::One);
    }
    // RenderType 1 overrides the blend factors chosen by AlphaType, because it is applied after
    // them.
    if (m_renderType == 1)
    {
        device.SetSrcBlend(Blend::One);
        device.SetDestBlend(Blend::InvSrcAlpha);
    }
    device.SetDepthTest(true);
    device.SetDepthWrite(false);
    const Matrix identity = IdentityMatrix();
    device.SetWorldMatrix(identity.data());

    const float frame = m_scene->LastFrame;
    float sx = 1.0f, sy = 1.0f;
    // Without scale keys, the mesh's animated scale counts as 1 on both axes.
    if (m_mesh->AnimBlock && !m_mesh->AnimBlock->Scale.empty())
    {
        const Vec3 scale = m_mesh->AnimBlock->EvalScale(frame);
        sx = scale.x;
        sy = scale.y;
    }
    const auto position = m_mesh->GetPosition(frame);
    const Matrix& v = device.GetViewMatrix();
    std::array<Vertex, 4> quad = m_sprite;
    for (Vertex& q : quad)
    {
        // Here the full upper 3x3 of the view matrix is used. For example, ScaleX 2 with an
        // animated x scale of 1.5 widens the unit quad to 3 units.
        const float px = m_scaleX * q.x * sx, py = m_scaleY * q.y * sy, pz = q.z;
        q.x = v[0] * px + v[1] * py + v[2] * pz + position[0];
        q.y = v[4] * px + v[5] * py + v[6] * pz + position[1];
        q.z = v[8] * px + v[9] * py + v[10] * pz + position[2];
    }
    device.SetTexture(0, m_image);
    device.Draw(Prim::TriangleStrip, quad.data(), 4);
    device.SetDepthWrite(true);
}

// ---- GlowEffect ----

CGlowEffect::CGlowEffect(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    DeclareAccessor("TimeRatio", ScanFloatSetter(&m_timeRatio));
    DeclareAccessor("Texture", TextSetter(&m_texture));
    MarkFileParameter("Texture");
    DeclareAccessor("AlphaTexture", TextSetter(&m_alphaTexture));
    DeclareAccessor("XScale", ScanFloatSetter(&m_xScale));
    DeclareAccessor("YScale", ScanFloatSetter(&m_yScale));
    DeclareAccessor("ZScale", ScanFloatSetter(&m_zScale));
    DeclareAccessor("ObjetName", TextSetter(&m_objetName));
}

void CGlowEffect::Start()
{
    StartModifier();
    m_mesh = m_scene->FindMesh(m_objetName);
    if (!m_mesh) FatalError("Cannot find object [%s]", m_objetName.c_str());
    // This is the same test as RequireCpuVertices: a mesh with KeepsVertices set stops the show.
    if (m_mesh->KeepsVertices)
        FatalError("Must specifiy the [.UserModif] for object [%s]", m_objetName.c_str());
    RequireMaterialTexture(*m_mesh);
    // The flags from before Start are kept, so Stop can restore only the UserModif bit and leave
    // any other bit changed since then as it is.
    m_startFlags = m_mesh->Flags;
    m_mesh->Flags |= MeshFlag::UserModif;
    // The state block is recorded again after each flag change, so the scene's draws reflect the
    // new flags.
    m_scene->RecordMeshStateBlock(*m_mesh);
    m_glow = LayerDrawing::LoadTexture(*m_device, m_alphaTexture, m_texture);
}

void CGlowEffect::Stop()
{
    if (m_mesh)
    {
        // The working-copy flag goes back as it was before Start.
        m_mesh->Flags = (m_mesh->Flags & ~MeshFlag::UserModif) | (m_startFlags & MeshFlag::UserModif);
        m_scene->RecordMeshStateBlock(*m_mesh);
    }
    if (m_glow) m_device->DeleteTexture(m_glow);
    m_glow = nullptr;
}

bool CGlowEffect::Glows(float t) const
{
    // Any life other than exactly -1 turns the glow off.
    if (m_lifeTime != -1.0f) return false;
    const float a = m_timeRatio * t;
    // With TimeRatio 2, t = 0.5 gives a = 1, which glows; t = 1 gives a = 2, which does not.
    return InGatedQuarter(std::fmod(a, 2.0f * kPi));
}

void CGlowEffect::Apply()
{
    CRenderDevice& device = *m_device;
    CMesh& mesh = *m_mesh;
    // The mesh's own world matrix is saved, not the device's, because DrawPasses moves the mesh by
    // writing its translation.
    const Matrix savedWorld = mesh.World;

    device.SetAlphaOp(0, AlphaOp::SelectArg1);
    device.SetAlphaArg1(0, AlphaArg::Texture);
    device.SetSrcBlend(Blend::One);
    device.SetDestBlend(Blend::One);
    const auto position = mesh.GetPosition(m_localTime * 30.0f);

    device.SetLighting(false);
    device.SetAlphaBlend(true);
    device.SetDepthTest(false);
    const uint32_t alphaBit = mesh.Flags & MeshFlag::Alpha;
    // The alpha flag is forced on for the passes so the scene draws the mesh blended; only that
    // bit is restored afterwards.
    mesh.Flags |= MeshFlag::Alpha;
    m_scene->RecordMeshStateBlock(mesh);
    // What the slot shows this frame, not what it showed at Start: a flip-book on the same material may
    // have started or stopped since, and its pictures go with it.
    CTexture* const shown = mesh.Material->Textures[0];
    mesh.Material->Textures[0] = m_glow;

    // g = |sin(TimeRatio × time)| lies in 0..1; as g grows, the greys darken and the scales grow.
    if (Glows(m_localTime)) DrawPasses(std::fabs(std::sin(m_timeRatio * m_localTime)), position);

    // The mesh as it was before the frame: vertices, texture, flags and world matrix.
    const size_t count = std::min(mesh.Vertices.size(), mesh.WorkingCopy.size());
    std::copy_n(mesh.WorkingCopy.begin(), count, mesh.Vertices.begin());
    m_scene->UploadVertices(mesh);
    mesh.Material->Textures[0] = shown;
    mesh.Flags = (mesh.Flags & ~MeshFlag::Alpha) | alphaBit;
    m_scene->RecordMeshStateBlock(mesh);
    mesh.World = savedWorld;
    device.SetLighting(false);
    device.SetAlphaBlend(false);
}

void CGlowEffect::DrawPasses(float g, const std::array<float, 4>& position)
{
    m_mesh->World[12] = position[0];
    m_mesh->World[13] = position[1];
    m_mesh->World[14] = position[2];
    // The passes compound, since each scales vertices already scaled by the one before. With g =
    // 0.5 and XScale 1, the greys are 127, 100 and 75 and the x scales 1.5, 1.6 and 1.7, so the
    // last pass draws at about 4.08 times the rest size.
    ScaleAndDraw(static_cast<uint32_t>(255.0f - 255.0f * g), g + m_xScale, g + m_yScale, g + m_zScale);
    ScaleAndDraw(static_cast<uint32_t>(200.0f - 200.0f * g), g + 1.1f, g + 1.1f, g + 1.1f);
    ScaleAndDraw(static_cast<uint32_t>(150.0f - 150.0f * g), g + 1.2f, g + 1.2f, g + 1.2f);
}

void CGlowEffect::ScaleAndDraw(uint32_t grey, float sx, float sy, float sz)
{
    // Opaque greys: the mesh's blended state adds source x source alpha, and the scene's own state leaves
    // the vertex alpha as the source alpha, so a zero alpha would add nothing.
    const uint32_t colour = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
    for (Vertex& v : m_mesh->Vertices)
    {
        v.x *= sx;
        v.y *= sy;
        v.z *= sz;
        v.color = colour;
    }
    // The upload comes before the draw so the device draws the scaled, recoloured vertices.
    m_scene->UploadVertices(*m_mesh);
    m_scene->DrawMesh(*m_mesh);
}
