// Drawing a scene: the frame in its fixed order (pose, culling, vertex work, mirrors, meshes in the
// render mode, halos, particle streams, counter) and one mesh with its states.
#include "core/FrameClock.h"
#include "render/DeviceObjects.h"
#include "render/Font.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "scene/Animation.h"
#include "scene/MeshPose.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr uint32_t kVertexWork =
    MeshFlag::Normals | MeshFlag::EnvMap | MeshFlag::BinMap | MeshFlag::MorphSource | MeshFlag::Skinned;
constexpr uint32_t kSecondStage = MeshFlag::EnvMap | MeshFlag::Mirror | MeshFlag::BinMap;
constexpr uint32_t kBlended = MeshFlag::Alpha | MeshFlag::AlphaMap | MeshFlag::Floor;

std::array<float, 4> Transform(const Vec3& p, const Matrix& m)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14], p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15]};
}

bool IsDrawable(const CMesh& mesh)
{
    return (mesh.Flags & MeshFlag::Drawn) && !(mesh.Flags & MeshFlag::Hide);
}

void DrawWithWorld(CRenderDevice& device, CMesh& mesh)
{
    device.SetWorldMatrix(mesh.World.data());
    if (mesh.VertexBuffer && mesh.VertexBuffer->GetIndexCount() > 0) mesh.VertexBuffer->DrawTriangles();
}
} // namespace

bool CScene::IsMeshInView(const CMesh& mesh) const
{
    if (!Device) return true;
    // Box corners in clip space: the mesh is out of view only when every corner lies outside one and the
    // same plane of the view volume (so a mesh that crosses the view is always kept).
    const Matrix toClip =
        MultiplyMatrix(mesh.World, MultiplyMatrix(Device->GetViewMatrix(), Device->GetProjectionMatrix()));
    int outside[6] = {0, 0, 0, 0, 0, 0};
    for (const Vec3& corner : mesh.BoxCorners)
    {
        const auto c = Transform(corner, toClip);
        outside[0] += c[0] < -c[3];
        outside[1] += c[0] > c[3];
        outside[2] += c[1] < -c[3];
        outside[3] += c[1] > c[3];
        outside[4] += c[2] < 0.0f;
        outside[5] += c[2] > c[3];
    }
    return std::none_of(std::begin(outside), std::end(outside), [](int n) { return n == 8; });
}

void CScene::ComputeSecondUVs(CMesh& mesh, float frame)
{
    if (mesh.Flags & MeshFlag::EnvMap)
    {
        const Matrix& m = Combined;
        for (Vertex& v : mesh.Vertices)
        {
            v.u1 = (v.nx * m[0] + v.ny * m[4] + v.nz * m[8] + 1.0f) * 0.5f;
            v.v1 = (1.0f - (v.nx * m[1] + v.ny * m[5] + v.nz * m[9])) * 0.5f;
        }
    }
    // The light map follows the direction from the scene's first light; a scene without lights has
    // nothing to map (DrawMesh then leaves the second stage off).
    if ((mesh.Flags & MeshFlag::BinMap) && !Lights.empty())
    {
        const auto from = Lights.front()->GetPosition(frame);
        const float dx = mesh.Position[0] - from[0], dy = mesh.Position[1] - from[1],
                    dz = mesh.Position[2] - from[2];
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float yaw = std::atan2(dx, dz) - std::numbers::pi_v<float> / 2.0f;
        const float pitch = length > 0.0f ? std::asin(std::clamp(dy / length, -1.0f, 1.0f)) : 0.0f;
        const float r00 = std::cos(yaw), r01 = 0.0f;
        const float r10 = std::sin(yaw) * std::sin(pitch), r11 = std::cos(pitch);
        const float r20 = -std::cos(pitch) * std::sin(yaw), r21 = std::sin(pitch);
        for (Vertex& v : mesh.Vertices)
        {
            v.u1 = (0.2f * (v.nx * r00 + v.ny * r10 + v.nz * r20) + 1.0f) * 0.5f;
            v.v1 = (1.0f - 0.2f * (v.nx * r01 + v.ny * r11 + v.nz * r21)) * 0.5f;
        }
    }
}

void CScene::DrawFrame(float requested)
{
    if (!Device) return;
    const float frame = WrapFrame(requested, LastFrame, FrameCount);
    LastFrame = frame;
    PoseCamera(frame);
    DrawnMeshCount = 0;
    DrawnFaceSum = 0;
    Combined = MultiplyMatrix(Device->GetViewMatrix(), Device->GetProjectionMatrix());
    PoseHierarchy(*this, frame);

    for (CMesh* mesh : StaticMeshes)
    {
        const bool shown = !(mesh->Flags & MeshFlag::MorphDest) && IsMeshInView(*mesh);
        mesh->Flags = shown ? (mesh->Flags | MeshFlag::Drawn) : (mesh->Flags & ~MeshFlag::Drawn);
    }

    PoseMeshVertices(*this, frame);
    for (const auto& owned : Meshes)
    {
        CMesh& mesh = *owned;
        if (!IsDrawable(mesh) || !(mesh.Flags & kVertexWork) || mesh.Vertices.empty()) continue;
        ComputeSecondUVs(mesh, frame);
        UploadVertices(mesh);
    }

    for (const auto& material : Materials)
        for (CTexture* texture : material->Textures)
            if (texture && texture->Effect) texture->UpdateEffect();

    PoseLights(frame);
    ChooseLevelsOfDetail(*this, CameraPosition);

    if (Device->CubeMapSupport && !MirrorMeshes.empty()) DrawMirrors();
    Device->SetTextureFiltering(0, true);
    Device->SetTextureFiltering(1, true);

    if (RenderMode == 1)
        DrawMotionBlur(frame);
    else
        DrawNormal();

    DrawHalos();
    DrawParticleStreams();

    if (ShowMeshCount)
    {
        if (!Font) Font = Device->GetFont("font1.png");
        if (Font) Font->Print(200, 10, "%d/%d", static_cast<int>(DrawnFaceSum), static_cast<int>(FaceTotal));
    }
    Device->SetAlphaOp(1, AlphaOp::Disable);
    Device->SetTexture(1, nullptr);
}

void CScene::DrawNormal()
{
    if (!DynamicLights.empty()) Device->SetLighting(true);
    for (const auto& owned : Meshes)
    {
        CMesh& mesh = *owned;
        if (IsDrawable(mesh))
        {
            DrawMesh(mesh);
            if (ShowBoxes) DrawMeshBox(mesh, 0xFFFFFF);
            ++DrawnMeshCount;
            DrawnFaceSum += mesh.FaceCount;
        }
        else if (ShowBoxes)
        {
            Device->SetWorldMatrix(mesh.World.data());
            DrawMeshBox(mesh, 0xFF0000);
        }
    }
}

void CScene::DrawMotionBlur(float frame)
{
    const int images = std::max(1, BlurImageCount);
    Device->SetAlphaBlend(true);
    Device->SetDepthWrite(true);
    for (int i = 0; i < images; ++i)
    {
        if (FrameCount > 0)
        {
            const float f =
                std::fmod(frame - static_cast<float>(i) * BlurTimeOffset, static_cast<float>(FrameCount));
            if (f >= 0.0f && CurrentCamera) PoseCamera(f);
        }
        // Depth first, colour writes off, so each image shows only its nearest surfaces.
        Device->SetDepthFunc(Cmp::Less);
        Device->SetDepthTest(true);
        Device->SetDepthWrite(true);
        Device->SetLighting(false);
        Device->SetTexture(0, nullptr);
        Device->SetTexture(1, nullptr);
        Device->SetColorWriteMask(false, false, false, false);
        for (const auto& mesh : Meshes)
            if (mesh->Flags & MeshFlag::Drawn) DrawWithWorld(*Device, *mesh);
        Device->SetColorWriteMask(true, true, true, true);
        BlurPassAlpha = 255 - i * (255 / images);
        Device->SetDepthFunc(Cmp::LessEqual);
        DrawNormal();
        Device->Clear(1);
    }
    Device->SetAlphaBlend(false);
}

void CScene::DrawMesh(CMesh& mesh)
{
    CRenderDevice& device = *Device;
    const bool lighting = device.IsLightingOn();
    const bool fog = device.IsFogOn();
    const bool blur = RenderMode == 1;
    if (StateBlock != -1) device.ApplyStateBlock(StateBlock);
    if ((mesh.Flags & MeshFlag::NoFog) && fog) device.SetFog(false);
    device.SetWorldMatrix(mesh.World.data());
    if (blur)
    {
        device.SetSrcBlend(Blend::SrcAlpha);
        device.SetDestBlend(Blend::InvSrcAlpha);
    }
    if (mesh.StateBlock != -1) device.ApplyStateBlock(mesh.StateBlock);

    // Only real textures are bound: alpha-map pairs are not textures of their own, and a light map
    // needs a light to be mapped from.
    const CMaterial* material = mesh.Material;
    const bool textured = material && !material->Maps.empty();
    const bool secondStage =
        textured && (mesh.Flags & kSecondStage) &&
        !((mesh.Flags & MeshFlag::BinMap) && Lights.empty() && !(mesh.Flags & MeshFlag::EnvMap));
    device.SetTexture(0, textured && !material->Textures.empty() ? material->Textures[0] : nullptr);
    if (secondStage && (mesh.Flags & MeshFlag::Mirror))
        device.SetTexture(1, mesh.CubeTarget);
    else if (secondStage)
        device.SetTexture(1, material->Textures.size() > 1 ? material->Textures[1] : nullptr);
    else
        device.SetTexture(1, nullptr);

    if (device.IsLightingOn())
    {
        Material values{};
        if (material)
        {
            const float diffuse[3] = {material->Diffuse.x, material->Diffuse.y, material->Diffuse.z};
            const float ambient[3] = {material->Ambient.x, material->Ambient.y, material->Ambient.z};
            const float specular[3] = {material->Specular.x, material->Specular.y, material->Specular.z};
            std::copy(std::begin(diffuse), std::end(diffuse), values.diffuse);
            std::copy(std::begin(ambient), std::end(ambient), values.ambient);
            std::copy(std::begin(diffuse), std::end(diffuse), values.emissive);
            std::copy(std::begin(specular), std::end(specular), values.specular);
        }
        device.SetMaterial(&values);
    }
    if (blur)
    {
        device.SetAlphaBlend(true);
        device.SetAlphaOp(0, AlphaOp::BlendFactorAlpha);
        device.SetAlphaArg1(0, AlphaArg::Texture);
        device.SetAlphaArg2(0, AlphaArg::TFactor);
        device.SetTextureFactor(static_cast<uint32_t>(BlurPassAlpha) << 24);
    }

    if (mesh.VertexBuffer && mesh.VertexBuffer->GetIndexCount() > 0) mesh.VertexBuffer->DrawTriangles();

    if ((mesh.Flags & MeshFlag::Mirror) && device.CubeMapSupport) device.SetEnvironmentMapping(1, false);
    if ((mesh.Flags & kBlended) && !blur)
    {
        device.SetAlphaBlend(false);
        device.SetDepthWrite(true);
    }
    if (mesh.Flags & kSecondStage)
    {
        device.SetAlphaOp(1, AlphaOp::Disable);
        device.SetColorOp(1, ColorOp::Modulate);
        device.SetColorArg1(1, ColorArg::Texture);
        device.SetColorArg2(1, ColorArg::Diffuse);
        device.SetTexture(1, nullptr);
    }
    if (fog) device.SetFog(true);
    if (lighting) device.SetLighting(true);
}

void CScene::DrawMeshBox(const CMesh& mesh, uint32_t colour)
{
    CRenderDevice& device = *Device;
    device.SetTexture(0, nullptr);
    device.SetTexture(1, nullptr);
    device.SetDepthFunc(Cmp::LessEqual);
    const auto& c = mesh.BoxCorners;
    auto vertex = [&](const Vec3& p)
    {
        Vertex v{};
        v.x = p.x;
        v.y = p.y;
        v.z = p.z;
        v.color = 0xFF000000u | colour;
        return v;
    };
    // Corner i takes x from bit 0, y from bit 1 and z from bit 2: 0, 1, 3, 2 go round the near
    // rectangle, 4, 5, 7, 6 round the far one.
    const Vertex lower[5] = {vertex(c[0]), vertex(c[1]), vertex(c[3]), vertex(c[2]), vertex(c[0])};
    const Vertex upper[5] = {vertex(c[4]), vertex(c[5]), vertex(c[7]), vertex(c[6]), vertex(c[4])};
    const Vertex edges[8] = {vertex(c[0]), vertex(c[4]), vertex(c[1]), vertex(c[5]),
                             vertex(c[2]), vertex(c[6]), vertex(c[3]), vertex(c[7])};
    device.Draw(Prim::LineStrip, lower, 5);
    device.Draw(Prim::LineStrip, upper, 5);
    device.Draw(Prim::LineList, edges, 8);
}

void CScene::DrawMirrors()
{
    for (CMesh* mirror : MirrorMeshes)
    {
        if (!mirror->CubeTarget || !IsMeshInView(*mirror)) continue;
        for (int face = 0; face < 6; ++face)
        {
            mirror->CubeTarget->SetCubeFace(face);
            Device->SetRenderTarget(mirror->CubeTarget, 0);
            Device->Clear(3);
            Device->SetCubeFaceCamera(mirror->Position[0], mirror->Position[1], mirror->Position[2], face);
            for (const auto& other : Meshes)
                if (other.get() != mirror && IsDrawable(*other) && IsMeshInView(*other)) DrawMesh(*other);
        }
    }
    Device->ApplyCamera();
    Device->SetRenderTarget(nullptr, 0);
}

void CScene::DrawHalos()
{
    // Completed in the halo change (fade by visibility, camera-facing quads).
}

void CScene::DrawParticleStreams()
{
    // Completed in the particle-stream change.
}
