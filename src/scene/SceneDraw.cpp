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

// Whether a mirror shows the mesh when it lies in the view of a cube face: the main camera's view test
// (which cleared the drawn flag of static meshes it does not see, those behind the viewer too) does not
// count here; a static mesh is left out only as a morph destination, any other as the frame leaves it out.
bool IsReflected(const CMesh& mesh)
{
    if (mesh.Flags & MeshFlag::Hide) return false;
    if (mesh.Static) return !(mesh.Flags & MeshFlag::MorphDest);
    return (mesh.Flags & MeshFlag::Drawn) != 0;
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
    // A skinned mesh is placed by its bones every frame (its world matrix is then identity and its
    // vertices already in place), so its file box says nothing of where it is: never taken as out of view.
    if (mesh.Flags & MeshFlag::Skinned) return true;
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
    SaveDeviceCamera();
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
    const Matrix identity = IdentityMatrix();
    Device->SetWorldMatrix(identity.data());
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
                if (other.get() != mirror && IsReflected(*other) && IsMeshInView(*other)) DrawMesh(*other);
        }
    }
    Device->ApplyCamera();
    Device->SetRenderTarget(nullptr, 0);
}

std::array<Vertex, 4> SceneSpriteQuad()
{
    std::array<Vertex, 4> quad{};
    const float corners[4][4] = {
        {-0.1f, 0.1f, 0, 0}, {0.1f, 0.1f, 1, 0}, {-0.1f, -0.1f, 0, 1}, {0.1f, -0.1f, 1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        quad[i].x = corners[i][0];
        quad[i].y = corners[i][1];
        quad[i].nz = -1.0f;
        quad[i].color = 0xFFFFFFFFu;
        quad[i].u0 = corners[i][2];
        quad[i].v0 = corners[i][3];
    }
    return quad;
}

namespace
{
// Places a sprite template at p facing the camera: x and y of each vertex, scaled and turned by angle in
// the sprite's plane, go along the view's right and up axes (the columns of the view rotation).
void FaceCamera(const std::array<Vertex, 4>& from, Vertex* to, const Matrix& view, const float* p,
                float scale, float angle, uint32_t colour)
{
    const float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 4; ++i)
    {
        const float x = (from[i].x * c - from[i].y * s) * scale;
        const float y = (from[i].x * s + from[i].y * c) * scale;
        to[i] = from[i];
        to[i].x = p[0] + x * view[0] + y * view[1];
        to[i].y = p[1] + x * view[4] + y * view[5];
        to[i].z = p[2] + x * view[8] + y * view[9];
        to[i].color = colour;
    }
}

uint32_t Grey(float level)
{
    const auto v = static_cast<uint32_t>(std::clamp(level, 0.0f, 1.0f) * 255.0f);
    return 0xFF000000u | (v << 16) | (v << 8) | v;
}

float Distance(const float* a, const float* b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// (random mod 100) x 0.1 - 5: the spread added to a particle's velocity on each axis.
float Spread()
{
    return static_cast<float>(SharedRandom() % 100) * 0.1f - 5.0f;
}
} // namespace

void CScene::DrawHalos()
{
    if (HaloLights.empty()) return;
    CRenderDevice& device = *Device;
    const FogParameters fog = device.GetFogParameters();
    const bool fogOn = device.IsFogOn();
    device.SetAlphaOp(0, AlphaOp::SelectArg1);
    device.SetAlphaArg1(0, AlphaArg::Texture);
    device.SetLighting(false);
    device.SetSrcBlend(Blend::One);
    device.SetDestBlend(Blend::One);
    device.SetCullMode(Cull::None);
    // Halos lie in front of what they light: fog that far away would swallow them.
    if (fogOn) device.SetFogParameters(fog.mode, fog.start * 2.0f, fog.end * 2.0f, fog.density * 0.5f);
    const Matrix identity = IdentityMatrix();
    device.SetWorldMatrix(identity.data());
    const float now = FrameClock::Now();
    for (CLight* light : HaloLights)
        DrawHalo(*light, now);
    device.SetFogParameters(fog.mode, fog.start, fog.end, fog.density);
    // The visibility test switches fog off for its point; the layers above find it as it was.
    device.SetFog(fogOn);
    device.SetAlphaBlend(false);
    device.SetDepthWrite(true);
    device.SetCullMode(Cull::Clockwise);
}

void CScene::DrawHalo(CLight& light, float now)
{
    CRenderDevice& device = *Device;
    const std::array<float, 4> p = light.GetPosition(LastFrame);
    // The answer of the previous frame's test: the card is never waited for, and the fade hides the lag.
    const bool visible = device.IsPointVisibleLagged(&light, p[0], p[1], p[2]);
    if (visible != light.Visible)
    {
        light.IntensityAtChange = light.Intensity;
        light.ChangeTime = now;
        light.Visible = visible;
    }
    if (!visible && light.Intensity <= 1e-6f) return;
    const float change = (now - light.ChangeTime) * light.FadeSpeed;
    float intensity = light.IntensityAtChange + (visible ? change : -change);
    intensity = std::min(intensity, 1.0f);
    light.Intensity = intensity < 1e-6f ? 0.0f : intensity;

    const float* camera = device.GetCameraPosition();
    const float* target = device.GetCameraTarget();
    // A halo of strength 0 has no size; it also must not turn by a division by zero.
    const float scale = Distance(camera, p.data()) * 0.01f * light.Strength;
    float angle = 0.0f;
    if (light.Strength != 0.0f)
    {
        const float dot = (camera[0] - p[0]) * (camera[0] - target[0]) +
                          (camera[1] - p[1]) * (camera[1] - target[1]) +
                          (camera[2] - p[2]) * (camera[2] - target[2]);
        angle = dot * 0.00001f / light.Strength;
    }
    Vertex quad[4];
    FaceCamera(HaloQuad, quad, device.GetViewMatrix(), p.data(), scale, angle, Grey(light.Intensity));
    device.SetColorOp(0, ColorOp::Modulate);
    device.SetColorArg1(0, ColorArg::Texture);
    device.SetColorArg2(0, ColorArg::Diffuse);
    device.SetAlphaBlend(true);
    device.SetDepthWrite(false);
    device.SetTexture(0, light.HaloTexture);
    device.Draw(Prim::TriangleStrip, quad, 4);
}

void CScene::DrawParticleStreams()
{
    if (ParticleStreams.empty()) return;
    CRenderDevice& device = *Device;
    const float now = FrameClock::Now();
    const Matrix identity = IdentityMatrix();
    for (SceneParticleStream& stream : ParticleStreams)
    {
        for (SceneParticle& particle : stream.Particles)
        {
            const float age = now - particle.BirthTime;
            const float e = 4.0f * age;
            // Thrown along the velocity, falling with gravity (0, -5, 0) at half the square of the time.
            particle.Position = {particle.Origin.x + particle.Velocity.x * e,
                                 particle.Origin.y + particle.Velocity.y * e - 0.5f * e * e * 5.0f,
                                 particle.Origin.z + particle.Velocity.z * e};
            if (age > particle.LifeSpan)
            {
                particle.LifeSpan = static_cast<float>((SharedRandom() % 50) / 10 + 5);
                particle.Velocity.x += Spread();
                particle.Velocity.y += Spread();
                particle.Velocity.z += Spread();
                particle.BirthTime = now;
            }
            particle.Fade = particle.LifeSpan > 0.0f ? 1.0f - age / particle.LifeSpan : 0.0f;
        }

        device.SetLighting(false);
        device.SetDepthWrite(false);
        device.SetAlphaOp(0, AlphaOp::SelectArg1);
        device.SetAlphaArg1(0, AlphaArg::Texture);
        device.SetSrcBlend(Blend::One);
        device.SetDestBlend(Blend::One);
        device.SetCullMode(Cull::None);
        device.SetWorldMatrix(identity.data());
        device.SubmitParticles(stream.Particles.data(), stream.Quad.data(),
                               static_cast<int>(stream.Particles.size()));
        device.SetColorOp(0, ColorOp::Modulate);
        device.SetColorArg1(0, ColorArg::Texture);
        device.SetColorArg2(0, ColorArg::Diffuse);
        device.SetAlphaBlend(true);
        device.SetDepthTest(false);
        device.SetTexture(0, stream.Texture);
        const Matrix& view = device.GetViewMatrix();
        for (const SceneParticle& particle : stream.Particles)
        {
            Vertex quad[4];
            const float at[3] = {particle.Position.x, particle.Position.y, particle.Position.z};
            FaceCamera(stream.Quad, quad, view, at, 75.0f, 0.0f, Grey(particle.Fade));
            device.Draw(Prim::TriangleStrip, quad, 4);
        }
        device.SetAlphaBlend(false);
        device.SetDepthTest(true);
        device.SetCullMode(Cull::Clockwise);
        device.SetDepthWrite(true);
    }
}

void CScene::SaveDeviceCamera()
{
    if (m_cameraSaved) return;
    const float* position = Device->GetCameraPosition();
    const float* target = Device->GetCameraTarget();
    std::copy(position, position + 4, m_savedCamera.position.begin());
    std::copy(target, target + 4, m_savedCamera.target.begin());
    m_savedCamera.fieldOfView = Device->GetFieldOfView();
    m_savedCamera.roll = Device->GetCameraRoll();
    m_savedCamera.nearPlane = Device->GetNearPlane();
    m_savedCamera.farPlane = Device->GetFarPlane();
    m_cameraSaved = true;
}

void CScene::RestoreForLayersAbove()
{
    if (!Device) return;
    const Matrix identity = IdentityMatrix();
    Device->SetWorldMatrix(identity.data());
    if (!m_cameraSaved) return;
    const SavedCamera& c = m_savedCamera;
    Device->SetCameraPosition(c.position[0], c.position[1], c.position[2], c.position[3]);
    Device->SetCameraTarget(c.target[0], c.target[1], c.target[2], c.target[3]);
    Device->SetFieldOfView(c.fieldOfView);
    Device->SetCameraRoll(c.roll);
    Device->SetNearPlane(c.nearPlane);
    Device->SetFarPlane(c.farPlane);
    Device->ApplyCamera();
    m_cameraSaved = false;
}
