#include "layers/StarField.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/CountLimits.h"
#include "effects/LayerDrawing.h"
#include "effects/SavedCamera.h"
#include "effects/ZRotation.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "resources/DataFile.h"
#include "scene/Scene.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>

namespace
{
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPointsFieldOfView = 1.2566371f; // 72 degrees
constexpr float kWideFieldOfView = 1.4765485f;   // 84.6 degrees

// D: a fresh value 0 .. 0.999 of the shared random generator.
float D()
{
    return static_cast<float>(SharedRandom() % 1000) * 0.001f;
}

void SwarmCamera(CRenderDevice& device, float fieldOfView)
{
    LayerDrawing::LookAtOrigin(device, 7, fieldOfView, 0.01f, 70.0f);
}

void AdditiveUntextured(CRenderDevice& device, CTexture* texture)
{
    device.SetTexture(0, texture);
    device.SetAlphaBlend(true);
    device.SetSrcBlend(1);
    device.SetDestBlend(1);
}
} // namespace

CStarField::CStarField(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    StarFieldParameters& p = m_p;
    DeclareAccessor("Effect",
                    [this](const std::string& text)
                    {
                        int value = 0;
                        if (std::sscanf(text.c_str(), "%i", &value) == 1) OnEffect(value);
                        return true;
                    });
    DeclareInt("Count", &p.Count);
    DeclareFloat("Speed", &p.Speed);
    DeclareFloat("SpeedDelta", &p.SpeedDelta, [this] { CheckSpeedDelta(); });
    DeclareFloat("Length", &p.Length);
    DeclareVector("Direction", &p.Direction);
    DeclareVector("Source", &p.Source);
    DeclareVector("PlaneScale", &p.PlaneScale);
    DeclareFloat("Rotate", &p.Rotate);
    DeclareFloat("Scintille", &p.Scintille);
    DeclareString("AlphaTexture", &p.AlphaTexture);
    DeclareString("Texture", &p.Texture);
    DeclareFloat("XScale", &p.XScale);
    DeclareFloat("YScale", &p.YScale);
    DeclareBool("Loop", &p.Loop);
    DeclareString("File", &p.File);
    DeclareString("Object", &p.Objects[0]);
    DeclareString("Object2", &p.Objects[1]);
    DeclareString("Object3", &p.Objects[2]);
    DeclareString("MDLFile", &p.MDLFile);
}

CStarField::~CStarField() = default;

void CStarField::OnEffect(int effect)
{
    m_p.Effect = effect;
    if (effect < 0 || effect > 3) return;
    m_p.Renderer = effect;
    // The meshes and the sound of renderers 2 and 3 exist only when Start prepared them; a switch to one
    // of them during the life prepares them now instead of drawing from nothing.
    if (m_started && effect >= 2 && m_loadedFor < 0 && m_device) LoadSceneRenderer(effect);
}

void CStarField::CheckSpeedDelta() const
{
    // The speed draws take a modulo by a number made from SpeedDelta: a negative spread gives a modulo by
    // zero or backward speeds.
    if (m_p.SpeedDelta < 0.0f)
        FatalError("StarField [%s] : SpeedDelta must not be negative (%g).", m_name.c_str(),
                   static_cast<double>(m_p.SpeedDelta));
}

float CStarField::StartSpeed(float speed, float speedDelta)
{
    const int r = SharedRandom();
    // SpeedDelta 0 would divide 0 by 0: no spread means the base speed.
    if (speedDelta <= 0.0f) return speed;
    const int range = static_cast<int>(speedDelta) + 1;
    return static_cast<float>(r % range) / (0.5f * speedDelta) + speed;
}

float CStarField::RecycleSpeed(float speed, float speedDelta)
{
    const int r = SharedRandom();
    if (speedDelta <= 0.0f) return speed;
    const int range = 1 - static_cast<int>(-0.5f * speedDelta);
    return static_cast<float>(r % range) / (0.5f * speedDelta) + speed;
}

uint32_t CStarField::Grey(float z, float length, float fade, float factor)
{
    // Objects behind their start plane or beyond Length would wrap around the colour byte; a Length of 0
    // would divide by zero.
    if (!(length > 0.0f)) return 0;
    const float value = factor * z / length * fade * 255.0f;
    if (!(value > 0.0f)) return 0;
    return static_cast<uint32_t>(std::min(value, 255.0f));
}

void CStarField::Start()
{
    CEnvelopeLayer::Start();
    CheckSpeedDelta();
    m_started = true;
    if (!m_device) return;
    m_texture = m_device->CreateTexture();
    if (m_texture)
    {
        if (!m_p.AlphaTexture.empty()) m_texture->SetAlphaMap(m_p.AlphaTexture, 255);
        if (!m_p.Texture.empty()) m_texture->Load(m_p.Texture);
    }
    PlaneObjects();
    m_quad = {Vertex{0.5f, -0.5f, 0, 0, 0, 0, 0xFFFFFFFF, 0.998f, 0.998f, 0, 0},
              Vertex{0.5f, 0.5f, 0, 0, 0, 0, 0xFFFFFFFF, 0.998f, 0.002f, 0, 0},
              Vertex{-0.5f, -0.5f, 0, 0, 0, 0, 0xFFFFFFFF, 0.002f, 0.998f, 0, 0},
              Vertex{-0.5f, 0.5f, 0, 0, 0, 0, 0xFFFFFFFF, 0.002f, 0.002f, 0, 0}};
    for (Vertex& v : m_quad)
    {
        v.x *= m_p.XScale;
        v.y *= m_p.YScale;
    }
    if (m_p.Renderer >= 2) LoadSceneRenderer(m_p.Renderer);
}

void CStarField::RequireCount() const
{
    CountLimits::Require(CountLimits::Owner("StarField", m_name), "Count", m_p.Count,
                         CountLimits::kStarFieldObjects);
}

void CStarField::PlaneObjects()
{
    RequireCount();
    const int count = std::max(m_p.Count, 0);
    m_objects.assign(static_cast<size_t>(count), StarObject{});
    m_points.assign(static_cast<size_t>(count), Vertex{});
    if (m_p.Renderer == 1) m_sprites.Reserve(count * kSpritesPerStar);
    for (StarObject& o : m_objects)
    {
        o.x = (D() - 0.5f) * m_p.PlaneScale.x;
        o.y = (D() - 0.5f) * m_p.PlaneScale.y;
        o.z = 0;
        o.vz = StartSpeed(m_p.Speed, m_p.SpeedDelta);
        o.t0 = D() * 5.0f - 5.0f;
    }
}

void CStarField::LoadSceneRenderer(int renderer)
{
    m_scene = std::make_unique<CScene>(m_device);
    m_scene->Load(m_p.MDLFile);
    m_scene->PrepareTextures();
    CDataFile file;
    if (!file.Open(m_p.File)) FatalError("Cannot open file [%s]", m_p.File.c_str());
    m_soundBytes.assign(file.Bytes().begin(), file.Bytes().end());
    file.Close();
    for (size_t m = 0; m < m_meshes.size(); ++m)
    {
        const std::string& name = m_p.Objects[m];
        CMesh* mesh = m_scene->FindMesh(name);
        if (!mesh) FatalError("Cannot find meshe [%s]", name.c_str());
        // The meshes are moved vertex by vertex from their untouched copy: a mesh whose vertices the scene
        // does not keep has none.
        if (mesh->WorkingCopy.size() != mesh->Vertices.size() || mesh->Vertices.empty())
            FatalError("Cannot use mesh [%s], must have the flag .UserModif", name.c_str());
        mesh->Flags |= MeshFlag::UserModif;
        m_scene->RecordMeshStateBlock(*mesh);
        m_meshes[m] = mesh;
    }
    m_pristineUploaded = false;
    RequireCount();
    const int count = std::max(m_p.Count, 0);
    m_objects.assign(static_cast<size_t>(count), StarObject{});
    m_points.assign(static_cast<size_t>(count), Vertex{});
    for (StarObject& o : m_objects)
    {
        if (renderer == 2)
        {
            const float angle = kTwoPi * D();
            o.x = std::sin(angle) * m_p.PlaneScale.x;
            o.y = std::cos(angle) * m_p.PlaneScale.y;
            o.z = -m_p.Length;
        }
        else
        {
            o.x = (D() - 0.5f) * m_p.PlaneScale.x;
            o.y = (D() - 0.5f) * m_p.PlaneScale.y;
            o.z = (D() - 0.5f) * m_p.PlaneScale.z - m_p.Length;
        }
        o.vz = StartSpeed(m_p.Speed, m_p.SpeedDelta);
        o.t0 = D() * 5.0f - 5.0f;
    }
    m_loadedFor = renderer;
    CSoundSystem* sound = m_device->SoundSystem;
    if (!sound) return; // a silent run draws the meshes without their sounds
    const uint32_t playbacks = renderer == 2 ? static_cast<uint32_t>(std::max(count, 1)) : 1u;
    const uint32_t flags = CSoundSystem::kSample3D | CSoundSystem::kSampleVoiceManagement |
                           (m_p.Loop ? CSoundSystem::kSampleLoop : 0u);
    m_sample = CSoundSystem::RequireHandle(sound->SampleLoad(m_soundBytes, playbacks, flags));
    SoundSampleInfo info;
    sound->SampleGetInfo(m_sample, info);
    info.minDistance = renderer == 2 ? 2.0f : 1.0f;
    info.maxDistance = renderer == 2 ? 100.0f : 40.0f;
    sound->SampleSetInfo(m_sample, info);
    if (renderer == 2) sound->Set3DFactors(-1.0f, 4.0f, -1.0f);
}

void CStarField::ReleaseSound()
{
    CSoundSystem* sound = m_device ? m_device->SoundSystem : nullptr;
    if (sound)
    {
        for (uint32_t channel : m_channels)
            if (channel) sound->ChannelStop(channel);
        if (m_sample) sound->SampleFree(m_sample);
    }
    m_channels.clear();
    m_sample = 0;
    m_soundsStartedFor = -1;
}

void CStarField::Stop()
{
    if (!m_device) return;
    if (m_texture) m_device->DeleteTexture(m_texture);
    m_texture = nullptr;
    ReleaseSound();
    m_scene.reset();
    m_meshes = {};
    m_soundBytes.clear();
    m_loadedFor = -1;
    m_objects.clear();
    m_points.clear();
    m_sprites.Release();
}

void CStarField::DrawRising()
{
    Frame();
}

void CStarField::DrawFalling()
{
    Frame();
}

void CStarField::DrawStable()
{
    Frame();
}

void CStarField::Frame()
{
    if (!m_device) return;
    // The renderers set their own camera and world matrix; the layers above get back what they had.
    const CSavedCamera camera(*m_device);
    m_device->PushMatrices();
    switch (m_p.Renderer)
    {
    case 0:
        Render0();
        break;
    case 1:
        Render1();
        break;
    default:
        RenderMeshes(m_p.Renderer);
        break;
    }
    m_device->SetAlphaBlend(false);
    // The mesh renderers draw with depth test and the scene's culling; the layers above draw without
    // either, as a 2D layer leaves them.
    if (m_p.Renderer >= 2)
    {
        m_device->SetDepthTest(false);
        m_device->SetCullMode(Cull::None);
    }
    camera.Restore(*m_device);
    m_device->PopMatrices();
}

void CStarField::Move(StarObject& o) const
{
    // The step grows with the object's age: the swarm accelerates (and the distance depends on the frame
    // rate, as the show was tuned).
    const float age = m_localTime - o.t0;
    o.x += age * o.vx;
    o.y += age * o.vy;
    o.z += age * o.vz;
}

void CStarField::RecycleInPlane(StarObject& o)
{
    o.x = (D() - 0.5f) * m_p.PlaneScale.x;
    o.y = (D() - 0.5f) * m_p.PlaneScale.y;
    o.z = 0;
    o.vz = RecycleSpeed(m_p.Speed, m_p.SpeedDelta);
    o.t0 = m_localTime;
}

void CStarField::Render0()
{
    // The swarm turns at Rotate, starting quadratically over the first tenth of the stable phase. A layer
    // without a stable phase turns linearly from the start (the quadratic start would divide by zero).
    const float since = m_localTime - m_phases.riseEnd;
    const float w = 0.1f * m_stableTime;
    const float theta = (m_localTime >= m_phases.riseEnd + w || w <= 0.0f) ? since * m_p.Rotate
                                                                           : since * m_p.Rotate * since / w;
    const auto world = ZRotation(theta);
    m_device->SetWorldMatrix(world.data());
    SwarmCamera(*m_device, kPointsFieldOfView);
    AdditiveUntextured(*m_device, nullptr);
    for (size_t i = 0; i < m_objects.size(); ++i)
    {
        StarObject& o = m_objects[i];
        Move(o);
        Vertex& v = m_points[i];
        v = Vertex{o.x, o.y, o.z, 0, 0, 0, Grey(o.z, m_p.Length, m_fade) * 0x010101u, 0, 0, 0, 0};
        if (o.z > m_p.Length) RecycleInPlane(o);
    }
    if (!m_points.empty())
        m_device->Draw(Prim::PointList, m_points.data(), static_cast<int>(m_points.size()));
}

void CStarField::Render1()
{
    const auto world = ZRotation(m_p.Rotate * m_localTime);
    m_device->SetWorldMatrix(world.data());
    SwarmCamera(*m_device, kWideFieldOfView);
    m_device->SetCullMode(0);
    AdditiveUntextured(*m_device, m_texture);
    // Five sprites per star (four trails, then the star), in that order, sent in a few streamed draws:
    // one draw per sprite cost the device more than the sprites' pixels.
    const int needed = static_cast<int>(m_objects.size()) * kSpritesPerStar;
    if (m_sprites.Capacity() < needed) m_sprites.Reserve(needed);
    const std::span<Vertex> sprites = m_sprites.Vertices();
    size_t next = 0;
    auto addQuad = [&](float x, float y, float z, uint32_t colour)
    {
        for (size_t c = 0; c < 4; ++c)
        {
            Vertex& v = sprites[next++];
            v = m_quad[c];
            v.x += x;
            v.y += y;
            v.z += z;
            v.color = colour;
        }
    };
    for (StarObject& o : m_objects)
    {
        Move(o);
        const uint32_t colour = Grey(o.z, m_p.Length, m_fade) * 0x010101u;
        if (o.z > m_p.Length) RecycleInPlane(o);
        for (int k = 0; k < 4; ++k)
        {
            const float back = static_cast<float>(k + 1) * 0.01f * o.vz;
            addQuad(o.x, o.y, o.z - back,
                    Grey(o.z, m_p.Length, m_fade, 1.0f - 0.25f * static_cast<float>(k)) * 0x010101u);
        }
        addQuad(o.x, o.y, o.z, colour);
    }
    m_sprites.Draw(*m_device, needed);
}

void CStarField::StartSounds(int renderer)
{
    CSoundSystem* sound = m_device->SoundSystem;
    if (!sound || !m_sample || m_soundsStartedFor == renderer) return;
    // Sounds started for the other mesh renderer (Effect switched during the life) make way.
    for (uint32_t channel : m_channels)
        if (channel) sound->ChannelStop(channel);
    m_channels.clear();
    if (renderer == 2)
    {
        for (size_t i = 0; i < m_objects.size(); ++i)
        {
            const uint32_t channel = sound->SamplePlay3D(m_sample, nullptr, nullptr, nullptr);
            if (channel) sound->ChannelSetAttributes(channel, 0, 100, 0);
            m_channels.push_back(channel);
        }
    }
    else
        m_channels.push_back(sound->SamplePlay3D(m_sample, nullptr, nullptr, nullptr));
    m_soundsStartedFor = renderer;
}

Matrix CStarField::ObjectMatrix(const StarObject& o, float scale, float offset, float a)
{
    const float alpha = 2.0f * a + offset, beta = 0.9f * a + offset, gamma = 1.1f * a + offset;
    const float ca = std::cos(alpha), sa = std::sin(alpha), cb = std::cos(beta), sb = std::sin(beta);
    const float cg = std::cos(gamma), sg = std::sin(gamma);
    // R as it turns a column vector q into R q ...
    const float r[3][3] = {{ca * cg + sa * sb * sg, cb * sg, sa * cg - ca * sb * sg},
                           {sa * sb * cg - ca * sg, cb * cg, -ca * sb * cg - sa * sg},
                           {-sa * cb, sb, ca * cb}};
    // ... is its transpose for the row vectors of the device: p' = p M.
    Matrix m = IdentityMatrix();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m[static_cast<size_t>(row * 4 + col)] = scale * r[col][row];
    m[12] = o.x;
    m[13] = o.y;
    m[14] = o.z;
    return m;
}

void CStarField::DrawTransformedMesh(CMesh& mesh, const StarObject& o, float scale, float offset)
{
    const Matrix m = ObjectMatrix(o, scale, offset, scale * m_localTime);
    if (!mesh.VertexBuffer)
    {
        m_scene->DrawMesh(mesh);
        return;
    }
    // Lit (lighting left on by a layer below), the rocks are moved vertex by vertex: a world matrix would
    // also turn their normals and scale them by the object's scale (the device does not normalise them),
    // so the light would fall on them differently.
    if (m_transformOnCpu || m_device->IsLightingOn())
    {
        // Every vertex moved on the processor and uploaded, drawn, and the mesh given its untouched
        // vertices back.
        for (size_t i = 0; i < mesh.Vertices.size(); ++i)
        {
            const Vertex& q = mesh.WorkingCopy[i];
            Vertex& v = mesh.Vertices[i];
            v.x = q.x * m[0] + q.y * m[4] + q.z * m[8] + m[12];
            v.y = q.x * m[1] + q.y * m[5] + q.z * m[9] + m[13];
            v.z = q.x * m[2] + q.y * m[6] + q.z * m[10] + m[14];
        }
        m_scene->UploadVertices(mesh);
        m_pristineUploaded = false;
        m_scene->DrawMesh(mesh);
        mesh.Vertices = mesh.WorkingCopy;
        return;
    }
    // The same pixels for a fraction of the work: the buffer keeps the untouched vertices and the object's
    // turn, scale and place go to the device as the mesh's world matrix (composed with the one it has).
    if (!m_pristineUploaded)
    {
        for (CMesh* each : m_meshes)
            if (each) m_scene->UploadVertices(*each);
        m_pristineUploaded = true;
    }
    const Matrix saved = mesh.World;
    mesh.World = MultiplyMatrix(m, saved);
    m_scene->DrawMesh(mesh);
    mesh.World = saved;
}

void CStarField::RenderMeshes(int renderer)
{
    CRenderDevice& d = *m_device;
    d.SetCameraPosition(0, 0, 0, 0);
    d.SetCameraTarget(0, 0, -2, 0);
    d.SetFieldOfView(kWideFieldOfView);
    d.SetNearPlane(0.01f);
    d.SetFarPlane(70.0f);
    d.SetCameraRoll(0);
    d.ApplyCamera();
    d.SetDepthTest(true);
    if (m_loadedFor < 0) return;
    StartSounds(renderer);
    CSoundSystem* sound = m_sample ? d.SoundSystem : nullptr;
    if (sound)
    {
        const SoundVector origin{0, 0, 0}, front{0, 0, -2}, top{0, 1, 0};
        sound->Set3DPosition(&origin, &origin, &front, &top);
    }
    for (size_t i = 0; i < m_objects.size(); ++i)
    {
        StarObject& o = m_objects[i];
        Move(o);
        if (renderer == 2)
        {
            const size_t m = i % 3;
            if (o.z > 50.0f && m_localTime < m_phases.stableEnd)
            {
                const float angle = kTwoPi * D();
                o.x = std::sin(angle) * m_p.PlaneScale.x;
                o.y = std::cos(angle) * m_p.PlaneScale.y;
                o.z = -m_p.Length;
                o.vz = RecycleSpeed(m_p.Speed, m_p.SpeedDelta);
                o.t0 = m_localTime;
            }
            DrawTransformedMesh(*m_meshes[m], o, 0.1f * o.vz, static_cast<float>(m));
            if (sound && i < m_channels.size() && m_channels[i])
            {
                const SoundVector at{0.1f * o.x, 0.1f * o.y, o.z};
                sound->ChannelSet3DPosition(m_channels[i], &at, nullptr, nullptr);
            }
        }
        else if (o.z < 5.0f)
            DrawTransformedMesh(*m_meshes[i % 3], o, 0.01f * o.vz, 36.0f * static_cast<float>(i));
    }
    if (sound)
    {
        if (renderer == 3 && !m_channels.empty() && m_channels[0] && !m_objects.empty())
        {
            const SoundVector at{m_objects[0].x, m_objects[0].y, m_objects[0].z};
            sound->ChannelSet3DPosition(m_channels[0], &at, nullptr, nullptr);
        }
        sound->Apply3D();
    }
}
