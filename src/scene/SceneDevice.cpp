// The device objects of a scene: its own state block, one state block per mesh shared by flag
// combination, the vertex buffers, the mirror cube targets and the textures of materials and halos.
#include "core/FrameClock.h"
#include "core/Log.h"
#include "render/DeviceObjects.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "scene/MeshFlags.h"
#include "scene/Scene.h"
#include "scene/SceneSetup.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
// Vertex indices are 16 bits on the device: a mesh must stay within them.
constexpr size_t kMaxMeshVertices = std::numeric_limits<uint16_t>::max() + size_t{1};

// Stage 0 colour = diffuse x texture, stage 0 alpha = current x texture; stage 1 colour = current (op)
// texture, stage 1 alpha = diffuse. Blend factors source colour / destination colour.
void RecordTwoStageSetup(CRenderDevice& device, int stage1ColorOp)
{
    device.SetSrcBlend(Blend::SrcColor);
    device.SetDestBlend(Blend::DestColor);
    device.SetColorOp(0, ColorOp::Modulate);
    device.SetColorArg1(0, ColorArg::Diffuse);
    device.SetColorArg2(0, ColorArg::Texture);
    device.SetAlphaOp(0, AlphaOp::Modulate);
    device.SetAlphaArg1(0, AlphaArg::Current);
    device.SetAlphaArg2(0, AlphaArg::Texture);
    device.SetColorOp(1, stage1ColorOp);
    device.SetColorArg1(1, ColorArg::Current);
    device.SetColorArg2(1, ColorArg::Texture);
    device.SetAlphaOp(1, AlphaOp::SelectArg1);
    device.SetAlphaArg1(1, AlphaArg::Diffuse);
    device.SetAlphaArg2(1, AlphaArg::Texture);
}

// Records the states of every row that applies to the flags; returns the sharing key.
int RecordMeshStates(CRenderDevice& device, uint32_t flags)
{
    int key = 0;
    if (flags & MeshFlag::Alpha)
    {
        device.SetSrcBlend(Blend::SrcAlpha);
        device.SetDestBlend(Blend::One);
        device.SetCullMode(Cull::None);
        device.SetAlphaBlend(true);
        device.SetDepthWrite(false);
        key |= MeshFlag::Alpha;
    }
    if (flags & MeshFlag::AlphaMap)
    {
        device.SetCullMode(Cull::None);
        device.SetAlphaBlend(true);
        device.SetSrcBlend(Blend::SrcAlpha);
        device.SetDestBlend(Blend::InvSrcAlpha);
        device.SetAlphaOp(0, AlphaOp::SelectArg1);
        device.SetAlphaArg1(0, AlphaArg::Texture);
        device.SetDepthWrite(false);
        key |= MeshFlag::AlphaMap;
    }
    if (flags & MeshFlag::Ray)
    {
        device.SetCullMode(Cull::Clockwise);
        device.SetAlphaBlend(true);
        device.SetSrcBlend(Blend::SrcAlpha);
        device.SetDestBlend(Blend::One);
        device.SetAlphaOp(0, AlphaOp::SelectArg1);
        device.SetAlphaArg1(0, AlphaArg::Current);
        device.SetDepthWrite(false);
        key |= static_cast<int>(MeshFlag::Ray);
    }
    if (flags & MeshFlag::Floor)
    {
        device.SetAlphaBlend(true);
        device.SetSrcBlend(Blend::InvSrcColor);
        device.SetDestBlend(Blend::SrcColor);
        key |= MeshFlag::Floor;
    }
    if (flags & MeshFlag::EnvMap)
    {
        RecordTwoStageSetup(device, ColorOp::Add);
        key |= MeshFlag::EnvMap;
    }
    if (flags & MeshFlag::NoCull)
    {
        device.SetCullMode(Cull::None);
        key |= MeshFlag::NoCull;
    }
    if (flags & MeshFlag::NoDynaLight)
    {
        device.SetLighting(false);
        key |= MeshFlag::NoDynaLight;
    }
    if ((flags & MeshFlag::Mirror) && device.CubeMapSupport)
    {
        RecordTwoStageSetup(device, ColorOp::AddSigned);
        device.SetEnvironmentMapping(1, true);
        key |= MeshFlag::Mirror;
    }
    device.SetStageOption(0,
                          static_cast<int>(((flags >> 20) << 8) | ((flags & MeshFlag::NoMipMap) ? 0u : 1u)));
    if (flags & MeshFlag::NoMipMap) key |= MeshFlag::NoMipMap;
    return key;
}

std::vector<uint16_t> SixteenBitIndices(const CMesh& mesh)
{
    std::vector<uint16_t> indices;
    indices.reserve(mesh.Faces.size() * 3);
    const uint32_t count = mesh.VertexCount();
    for (const Face& face : mesh.Faces)
        for (uint32_t index : {face.a, face.b, face.c})
            // The readers refuse faces past the vertices; a mesh built in code is held to the same rule.
            indices.push_back(static_cast<uint16_t>(index < count ? index : 0));
    return indices;
}
} // namespace

void RecordSceneStateBlock(CScene& scene)
{
    CRenderDevice& device = *scene.Device;
    if (scene.StateBlock != -1) device.DeleteStateBlock(scene.StateBlock);
    device.BeginStateBlock();
    device.SetSrcBlend(Blend::One);
    device.SetDestBlend(Blend::One);
    device.SetColorOp(0, ColorOp::Modulate);
    device.SetColorArg1(0, ColorArg::Texture);
    device.SetColorArg2(0, ColorArg::Diffuse);
    device.SetAlphaOp(0, AlphaOp::Disable);
    device.SetDepthTest(true);
    device.SetCullMode(Cull::Clockwise);
    device.SetAlphaBlend(false);
    device.EndStateBlock(&scene.StateBlock, -1);
}

void CScene::RecordMeshStateBlock(CMesh& mesh)
{
    if (!Device) return;
    if (mesh.StateBlock != -1) Device->DeleteStateBlock(mesh.StateBlock);
    mesh.StateBlock = -1;
    Device->BeginStateBlock();
    const int key = RecordMeshStates(*Device, mesh.Flags);
    Device->EndStateBlock(&mesh.StateBlock, key);
}

void CScene::UploadVertices(CMesh& mesh)
{
    if (!mesh.VertexBuffer || mesh.Vertices.empty()) return;
    Vertex* to = mesh.VertexBuffer->LockVertices();
    if (!to) return;
    std::memcpy(to, mesh.Vertices.data(), mesh.Vertices.size() * sizeof(Vertex));
    mesh.VertexBuffer->UnlockVertices();
}

void CScene::CreateDeviceObjects()
{
    if (!Device) return;
    m_deviceObjects = true;
    if (Device->CubeMapSupport)
    {
        MirrorMeshes.clear();
        for (const auto& mesh : Meshes)
        {
            if (!(mesh->Flags & MeshFlag::Mirror)) continue;
            mesh->CubeTarget = Device->CreateTexture();
            if (!mesh->CubeTarget) continue;
            mesh->CubeTarget->CreateRenderTarget(256, "", 1);
            MirrorMeshes.push_back(mesh.get());
        }
    }
    for (const auto& mesh : Meshes)
    {
        if (mesh->VertexCount() > kMaxMeshVertices)
            FatalError("Meshe [%s] has %u vertices; a mesh can have at most %zu.", mesh->Name.c_str(),
                       mesh->VertexCount(), kMaxMeshVertices);
        // A mesh without vertices (an empty node that only carries the motion of its children, as the
        // model tool writes for animated hierarchies) draws nothing and gets no buffer: the device
        // refuses an empty one.
        if (mesh->VertexCount() == 0) continue;
        std::vector<uint16_t> indices = SixteenBitIndices(*mesh);
        mesh->VertexBuffer = Device->CreateVertexBuffer();
        mesh->VertexBuffer->Create(mesh->KeepsVertices, static_cast<int>(mesh->VertexCount()),
                                   static_cast<int>(indices.size()));
        if (!indices.empty())
        {
            uint16_t* to = mesh->VertexBuffer->LockIndices();
            if (to) std::copy(indices.begin(), indices.end(), to);
            mesh->VertexBuffer->UnlockIndices();
        }
        UploadVertices(*mesh);
        if (mesh->KeepsVertices)
        {
            // Drawn from the device only: the CPU arrays are not needed any more.
            mesh->Vertices = {};
            mesh->WorkingCopy = {};
            mesh->Faces = {};
        }
        else
        {
            mesh->Indices16 = std::move(indices);
        }
        RecordMeshStateBlock(*mesh);
    }
}

void CScene::PrepareTextures()
{
    if (!Device) return;
    for (const auto& material : Materials)
    {
        std::vector<TextureMapPair> maps;
        for (const MapPair& pair : material->Maps)
            maps.push_back({pair.map, pair.file});
        material->Textures = LoadMaterialTextures(Device, maps);
    }
    HaloLights.clear();
    for (const auto& light : Lights)
    {
        if (!light->Halo) continue;
        std::string file = light->MapFile;
        if (file.empty()) file = NameToken(light->Name, ".m").value_or("");
        if (file.empty())
        {
            Log("Warning : Halo [%s] has no texture file, skipping.", light->Name.c_str());
            continue;
        }
        if (light->HaloTexture && light->OwnsHaloTexture) Device->DeleteTexture(light->HaloTexture);
        light->HaloTexture = Device->CreateTexture();
        light->OwnsHaloTexture = true;
        light->HaloTexture->Load(file, 0, 0);
        HaloLights.push_back(light.get());
    }
    CreateParticleStreams();
}

void CScene::CreateParticleStreams()
{
    if (!Device) return;
    ReleaseParticleStreams();
    for (const ParticleStreamPair& pair : ParticlePairs)
    {
        SceneParticleStream stream;
        stream.Source = {pair.source->Position[0], pair.source->Position[1], pair.source->Position[2]};
        stream.Destination = {pair.destination->Position[0], pair.destination->Position[1],
                              pair.destination->Position[2]};
        stream.Texture = Device->CreateTexture();
        if (stream.Texture) stream.Texture->Load(pair.textureFile, 0, 0);
        stream.Quad = SceneSpriteQuad();
        stream.Particles.resize(static_cast<size_t>(std::max(pair.count, 0)));
        const Vec3 toward = {stream.Destination.x - stream.Source.x, stream.Destination.y - stream.Source.y,
                             stream.Destination.z - stream.Source.z};
        // Each particle starts at a different age, so the stream is full from the first frame.
        for (SceneParticle& particle : stream.Particles)
        {
            particle.Origin = particle.Position = stream.Source;
            particle.Velocity = {toward.x + static_cast<float>(SharedRandom() % 100) * 0.1f - 5.0f,
                                 toward.y + static_cast<float>(SharedRandom() % 100) * 0.1f - 5.0f,
                                 toward.z + static_cast<float>(SharedRandom() % 100) * 0.1f - 5.0f};
            particle.BirthTime = static_cast<float>(SharedRandom() % 100) * 0.1f - 10.0f;
            particle.LifeSpan = static_cast<float>(SharedRandom() % 50) * 0.1f + 5.0f;
        }
        ParticleStreams.push_back(std::move(stream));
    }
}

void CScene::ReleaseParticleStreams()
{
    for (SceneParticleStream& stream : ParticleStreams)
        if (stream.Texture && Device) Device->DeleteTexture(stream.Texture);
    ParticleStreams.clear();
}

void CScene::ReleaseTextures()
{
    if (!Device) return;
    for (const auto& material : Materials)
    {
        if (!material) continue;
        // A picture a modifier still lends the first slot is the modifier's to give back: the material's
        // own texture is the one released here.
        if (!material->FirstTextureLoans.empty() && !material->Textures.empty())
            material->Textures[0] = material->FirstTextureOwn;
        material->FirstTextureLoans.clear();
        for (CTexture* texture : material->Textures)
            Device->DeleteTexture(texture);
        material->Textures.clear();
    }
}

void CScene::SetHaloTexture(CTexture* texture)
{
    for (CLight* light : HaloLights)
    {
        if (light->HaloTexture && light->OwnsHaloTexture && Device) Device->DeleteTexture(light->HaloTexture);
        light->HaloTexture = texture;
        light->OwnsHaloTexture = false;
    }
}

void CScene::ReleaseDeviceObjects()
{
    if (!Device) return;
    ReleaseTextures();
    ReleaseParticleStreams();
    // Every list is walked with a check for empty slots: a scene is released whatever state a refused
    // file or a failed step left it in.
    for (const auto& light : Lights)
    {
        if (!light) continue;
        Device->ForgetPointQuery(light.get());
        // A halo texture handed in by SetHaloTexture belongs to the caller; only our own loads go.
        if (light->HaloTexture && light->OwnsHaloTexture) Device->DeleteTexture(light->HaloTexture);
        light->HaloTexture = nullptr;
    }
    for (const auto& mesh : Meshes)
    {
        if (!mesh) continue;
        if (mesh->StateBlock != -1) Device->DeleteStateBlock(mesh->StateBlock);
        mesh->StateBlock = -1;
        if (mesh->VertexBuffer) Device->DeleteVertexBuffer(mesh->VertexBuffer);
        mesh->VertexBuffer = nullptr;
        if (mesh->CubeTarget) Device->DeleteTexture(mesh->CubeTarget);
        mesh->CubeTarget = nullptr;
    }
    if (StateBlock != -1) Device->DeleteStateBlock(StateBlock);
    StateBlock = -1;
}
