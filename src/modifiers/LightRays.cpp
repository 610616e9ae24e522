/*
 * Draws light rays out of a mesh as additive quads, and looks up the mesh for the volumetric
 * placeholder. Rays' Start checks the mesh, its name flag and RayPercentage, loads the optional
 * texture and fixes the face step. Apply sets additive state and translates to the mesh's animated
 * position. Then, for each step-th face, BuildQuad extrudes the face's first two vertices away
 * from the pivot by a length that varies with time.
 */
#include "modifiers/LightRays.h"

#include "core/Log.h"
#include "effects/LayerDrawing.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>

namespace
{
uint32_t ClampByte(float value)
{
    // Negative values and NaN both fail value > 0 and map to 0; 300 gives 255 and 127.9 truncates
    // to 127.
    if (!(value > 0.0f)) return 0; // NaN too
    if (value >= 255.0f) return 255;
    return static_cast<uint32_t>(value);
}

// The direction of a vertex seen from the mesh pivot; a vertex at the pivot has none, and its ray tip
// stays on it.
std::array<float, 3> Direction(const Vertex& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero, NaN or infinite length gives a zero direction, so Tip returns a point on the root.
    if (!(length > 0.0f) || !std::isfinite(length)) return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

Vertex Tip(const Vertex& root, float length)
{
    const auto d = Direction(root);
    // The value-initialised tip has colour 0, and black adds nothing under One/One blending, so
    // the ray fades from the root colour to nothing along its length.
    Vertex tip{};
    tip.x = root.x + length * d[0];
    tip.y = root.y + length * d[1];
    tip.z = root.z + length * d[2];
    return tip;
}
} // namespace

void RequireCpuVertices(const CMesh& mesh)
{
    if (mesh.KeepsVertices) FatalError("Must specifiy the [.UserModif] for object [%s]", mesh.Name.c_str());
}

// ---- Rays ----

CRays::CRays(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    DeclareString("Object", &m_object);
    DeclareVector("Color", &m_color);
    DeclareString("Texture", &m_texture);
    DeclareFloat("RayPercentage", &m_rayPercentage);
    DeclareFloat("RaySize", &m_raySize);
    DeclareFloat("RaySizeDelta", &m_raySizeDelta);
    DeclareFloat("RaySpeed", &m_raySpeed);
}

void CRays::Start()
{
    m_mesh = m_scene->FindMesh(m_object);
    if (!m_mesh) FatalError("Cannot find object [%s]", m_object.c_str());
    // The check is on the text of the name, not on the mesh's flags.
    if (m_object.find(".UserRead") == std::string::npos)
        FatalError("Must specifiy the [.UserRead] for object [%s]", m_object.c_str());
    // ".UserRead" alone lets the arrays go once the vertex buffer holds them.
    RequireCpuVertices(*m_mesh);
    // A share of 0 or less never advances over the faces, and one above 100 % cannot be had.
    if (!(m_rayPercentage > 0.0f && m_rayPercentage <= 100.0f))
        FatalError("Rays : RayPercentage of object [%s] must be above 0 and at most 100, not %g.",
                   m_object.c_str(), static_cast<double>(m_rayPercentage));
    if (!m_texture.empty())
    {
        m_image = m_device->CreateTexture();
        if (m_image) m_image->Load(m_texture);
    }
    const float faces = static_cast<float>(m_mesh->Faces.size());
    // Both branches come to 100 / RayPercentage: 50 gives 2 (every second face), 30 gives 3.33,
    // truncated to 3, and 100 gives 1. The max keeps the step at least 1, so Apply's loop always
    // advances.
    const float share = faces > 0.0f ? faces / (faces * m_rayPercentage * 0.01f) : 100.0f / m_rayPercentage;
    m_step = std::max(1, static_cast<int>(share));
}

void CRays::Stop()
{
    if (m_image) m_device->DeleteTexture(m_image);
    m_image = nullptr;
}

float CRays::RayLength(int face, float t) const
{
    const float i = static_cast<float>(face);
    // With the defaults, face 0 at t = 0 gives sin(cos 0) = sin 1 ≈ 0.841, times 50 plus 150 ≈
    // 192.1. The length always stays within RaySize ± RaySizeDelta.
    return std::sin(std::cos(i + t) + (0.25f * i + 4.0f * t) * m_raySpeed) * m_raySizeDelta + m_raySize;
}

uint32_t CRays::RootColour() const
{
    return (ClampByte(m_color.x) << 16) | (ClampByte(m_color.y) << 8) | ClampByte(m_color.z);
}

bool CRays::BuildQuad(int face, float t, std::array<Vertex, 4>& quad) const
{
    if (!m_mesh || face < 0 || static_cast<size_t>(face) >= m_mesh->Faces.size()) return false;
    const Face& f = m_mesh->Faces[static_cast<size_t>(face)];
    const auto& vertices = m_mesh->Vertices;
    // Both indices are checked before either vertex is read.
    if (f.a >= vertices.size() || f.b >= vertices.size()) return false;
    const float length = RayLength(face, t);
    const uint32_t colour = RootColour();
    // The strip order root a, root b, tip a, tip b makes two triangles covering the quad; v runs
    // from 0 at the roots to 1 at the tips.
    quad[0] = vertices[f.a];
    quad[0].color = colour;
    quad[0].u0 = 0.0f;
    quad[0].v0 = 0.0f;
    quad[1] = vertices[f.b];
    quad[1].color = colour;
    quad[1].u0 = 1.0f;
    quad[1].v0 = 0.0f;
    quad[2] = Tip(vertices[f.a], length);
    quad[2].u0 = 0.0f;
    quad[2].v0 = 1.0f;
    quad[3] = Tip(vertices[f.b], length);
    quad[3].u0 = 1.0f;
    quad[3].v0 = 1.0f;
    return true;
}

void CRays::Apply()
{
    CRenderDevice& device = *m_device;
    const float t = m_localTime;
    const Matrix savedWorld = device.GetWorldMatrix();

    device.SetLighting(false);
    device.SetAlphaBlend(true);
    device.SetDepthTest(true);
    device.SetDepthWrite(false);
    device.SetCullMode(Cull::None);
    device.SetAlphaOp(0, AlphaOp::Modulate);
    device.SetAlphaArg1(0, AlphaArg::Texture);
    device.SetAlphaArg2(0, AlphaArg::Diffuse);
    device.SetSrcBlend(Blend::One);
    device.SetDestBlend(Blend::One);
    device.SetTexture(0, m_image);

    Matrix world = IdentityMatrix();
    // Only a translation is applied, so the face vertices are drawn relative to the mesh's
    // position. That position uses time since m_startTime scaled by 30, while RayLength uses the
    // raw local time.
    const auto position = m_mesh->GetPosition((m_localTime - m_startTime) * 30.0f);
    world[12] = position[0];
    world[13] = position[1];
    world[14] = position[2];
    device.SetWorldMatrix(world.data());

    const int faces = static_cast<int>(m_mesh->Faces.size());
    std::array<Vertex, 4> quad{};
    for (int i = 0; i < faces; i += m_step)
        if (BuildQuad(i, t, quad)) device.Draw(Prim::TriangleStrip, quad.data(), 4);

    device.SetDepthWrite(true);
    device.SetWorldMatrix(savedWorld.data());
}

// ---- Volumetric ----

CVolumetric::CVolumetric(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    DeclareString("Object", &m_object);
}

void CVolumetric::Start()
{
    // A missing name is not an error here; m_mesh simply stays null.
    m_mesh = m_scene->FindMesh(m_object);
}
