#include "scene/SceneSetup.h"

#include "core/Log.h"
#include "effects/CountLimits.h"
#include "render/RenderDevice.h"
#include "scene/MeshFlags.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace
{
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Calls visit for every ancestor of object, nearest first. A parent loop in a damaged file stops after
// as many steps as the scene has objects.
template <class Visit> void ForEachAncestor(const CScene& scene, const CSceneObject& object, Visit visit)
{
    size_t steps = scene.Objects.size() + scene.Cameras.size() + 1;
    for (CSceneObject* a = object.Parent; a && a != &object && steps > 0; a = a->Parent, --steps)
        visit(*a);
}

// Map pairs that name a real texture: a pair whose file name holds "alpha" is the alpha map of the
// pair before it, not a texture of its own.
size_t RealTextureCount(const CMaterial& material)
{
    return static_cast<size_t>(
        std::count_if(material.Maps.begin(), material.Maps.end(),
                      [](const MapPair& pair)
                      { return Lower(FileNamePart(pair.file)).find("alpha") == std::string::npos; }));
}

void AddOnce(std::vector<CMesh*>& list, CMesh* mesh)
{
    if (std::find(list.begin(), list.end(), mesh) == list.end()) list.push_back(mesh);
}

void Shift(Vec3& v, const Vec3& by)
{
    v.x += by.x;
    v.y += by.y;
    v.z += by.z;
}
} // namespace

void PrepareAllMeshVertices(CScene& scene)
{
    for (const auto& mesh : scene.Meshes)
        PrepareMeshVertices(*mesh);
}

void AssignMaterials(CScene& scene)
{
    auto& materials = scene.Materials;
    for (size_t m = 0; m < materials.size();)
    {
        CMaterial* material = materials[m].get();
        const uint32_t alpha = static_cast<uint32_t>(255 - material->Transparency) << 24;
        bool used = false;
        for (const auto& mesh : scene.Meshes)
        {
            if (mesh->MaterialName != material->Name) continue;
            used = true;
            mesh->Material = material;
            for (Vertex& v : mesh->Vertices)
                v.color = (v.color & 0x00FFFFFFu) | alpha;
            for (Vertex& v : mesh->WorkingCopy)
                v.color = (v.color & 0x00FFFFFFu) | alpha;
            // Both second-texture rules read the material's second texture: without one the flag goes.
            if ((mesh->Flags & (MeshFlag::EnvMap | MeshFlag::BinMap)) && RealTextureCount(*material) < 2)
            {
                Log("Warning : Meshe [%s] has flag EnvMap but material [%s] do not have at least 2 textures.",
                    mesh->Name.c_str(), material->Name.c_str());
                mesh->Flags &= ~(MeshFlag::EnvMap | MeshFlag::BinMap);
            }
        }
        if (used)
        {
            ++m;
            continue;
        }
        Log("*** Warning !!! Removing unused material [%s] !! ***", material->Name.c_str());
        materials.erase(materials.begin() + static_cast<std::ptrdiff_t>(m));
    }
    // Group meshes sharing a material, the groups in material order, meshes without one last.
    std::unordered_map<const CMaterial*, size_t> rank;
    for (size_t m = 0; m < materials.size(); ++m)
        rank[materials[m].get()] = m;
    auto rankOf = [&](const std::unique_ptr<CMesh>& mesh)
    { return mesh->Material ? rank[mesh->Material] : materials.size(); };
    std::stable_sort(scene.Meshes.begin(), scene.Meshes.end(),
                     [&](const auto& a, const auto& b) { return rankOf(a) < rankOf(b); });
}

void AttachAnimBlocks(CScene& scene)
{
    for (const auto& owned : scene.AnimBlocks)
    {
        CAnimBlock* block = owned.get();
        const std::string name = Lower(block->Name);
        auto isTargetOf = [&](const std::string& objectName)
        { return name == objectName + ".target" || name == objectName + ".cible"; };
        for (const auto& camera : scene.Cameras)
        {
            const std::string cameraName = Lower(camera->Name);
            if (cameraName == name) camera->AnimBlock = block;
            if (camera->Target && isTargetOf(cameraName)) camera->Target->AnimBlock = block;
        }
        for (const auto& light : scene.Lights)
        {
            const std::string lightName = Lower(light->Name);
            if (lightName == name) light->AnimBlock = block;
            if (isTargetOf(lightName)) light->TargetBlock = block;
        }
        for (CSceneObject* object : scene.Objects)
            if (object && !object->AnimBlock && Lower(object->Name) == name) object->AnimBlock = block;
    }
}

void LinkChildNames(CScene& scene)
{
    for (CSceneObject* object : scene.Objects)
    {
        if (!object) continue;
        for (const std::string& childName : object->ChildNames)
        {
            CSceneObject* child = scene.FindObject(childName);
            if (child && child != object) object->AddChild(child);
        }
        object->ChildNames.clear();
    }
}

void CollectDynamicLights(CScene& scene)
{
    scene.DynamicLights.clear();
    for (const auto& light : scene.Lights)
    {
        if (!light->Dyna) continue;
        // A light past the device's slots would be set into a slot that does not exist: left out.
        const int slot = static_cast<int>(scene.DynamicLights.size());
        if (scene.Device && !scene.Device->EnableLight(slot, true))
        {
            Log("Warning : no device light slot %d for dynamic light [%s], leaving it out.", slot,
                light->Name.c_str());
            continue;
        }
        scene.DynamicLights.push_back(light.get());
    }
}

void SortDrawOrder(CScene& scene)
{
    constexpr uint32_t late = MeshFlag::Alpha | MeshFlag::AlphaMap | MeshFlag::Floor | MeshFlag::Ray;
    std::stable_partition(scene.Meshes.begin(), scene.Meshes.end(),
                          [](const auto& mesh) { return (mesh->Flags & late) == 0; });
    for (const auto& mesh : scene.Meshes)
        if (mesh->Flags & late) mesh->Flags |= MeshFlag::Moved;
}

void PairParticleStreams(CScene& scene)
{
    scene.ParticlePairs.clear();
    for (const auto& source : scene.Lights)
    {
        if (!source->ParticleSource) continue;
        const std::string prefix = NamePrefix(source->Name);
        const std::optional<int> count = NameNumber(source->Name, ".c");
        const std::optional<std::string> texture = NameToken(source->Name, ".m");
        for (const auto& destination : scene.Lights)
        {
            if (!destination->ParticleDest || !InPrefixGroup(destination->Name, prefix)) continue;
            if (!count || !texture)
            {
                Log("Warning : Particle Source [%s] does not contain Particle Count or texture info, "
                    "skipping.",
                    prefix.c_str());
                continue;
            }
            CountLimits::Require("Light [" + source->Name + "]", "particle count .c", *count,
                                 CountLimits::kStreamParticles);
            scene.ParticlePairs.push_back({source.get(), destination.get(), *count, *texture});
        }
    }
}

void BuildMorphChains(CScene& scene)
{
    for (const auto& owned : scene.Meshes)
    {
        CMesh* source = owned.get();
        if (!(source->Flags & MeshFlag::MorphSource)) continue;
        const std::string prefix = NamePrefix(source->Name);
        std::vector<CMesh*> chain{source};
        for (const auto& other : scene.Meshes)
        {
            CMesh* dest = other.get();
            if (dest == source || !InPrefixGroup(dest->Name, prefix)) continue;
            if (!(dest->Flags & MeshFlag::MorphDest))
            {
                Log("**** Warning : found a non-morph object using same PREFIX as an morph object. "
                    "ignoring.");
                continue;
            }
            if (dest->VertexCount() != source->VertexCount())
                FatalError("Morph Meshes [%s] and [%s] must have the same number of vertices (Is %d and %d).",
                           source->Name.c_str(), dest->Name.c_str(), static_cast<int>(source->VertexCount()),
                           static_cast<int>(dest->VertexCount()));
            // A chain index that leaves a gap, points back before the chain or repeats another is a chain
            // the names fill wrongly: refused like a missing destination.
            const int c = dest->MorphChainIndex;
            if (c < 0 || static_cast<size_t>(c) >= scene.Meshes.size())
                FatalError("Can't find destination morph meshe for [%s].", source->Name.c_str());
            if (chain.size() < static_cast<size_t>(c) + 2) chain.resize(static_cast<size_t>(c) + 2, nullptr);
            if (chain[static_cast<size_t>(c) + 1])
                FatalError("Can't find destination morph meshe for [%s].", source->Name.c_str());
            chain[static_cast<size_t>(c) + 1] = dest;
        }
        if (chain.size() < 2 || std::find(chain.begin(), chain.end(), nullptr) != chain.end())
            FatalError("Can't find destination morph meshe for [%s].", source->Name.c_str());
        for (size_t k = 0; k + 1 < chain.size(); ++k)
            chain[k]->MorphEndFrame = chain[k + 1]->MorphStartFrame - 1;
        source->MorphChain = std::move(chain);
    }
}

void SplitHierarchy(CScene& scene)
{
    scene.StaticMeshes.clear();
    scene.AnimatedMeshes.clear();
    for (const auto& owned : scene.Meshes)
    {
        CMesh* q = owned.get();
        const bool hasBlock = q->AnimBlock != nullptr;
        bool ancestorHasBlock = false;
        ForEachAncestor(scene, *q, [&](CSceneObject& a) { ancestorHasBlock |= a.AnimBlock != nullptr; });
        const bool linked = ancestorHasBlock || (hasBlock && q->Parent);
        if (hasBlock)
            ForEachAncestor(scene, *q,
                            [&](CSceneObject& a)
                            {
                                CMesh* mesh = dynamic_cast<CMesh*>(&a);
                                if (!mesh) return;
                                AddOnce(scene.AnimatedMeshes, mesh);
                                std::erase(scene.StaticMeshes, mesh);
                            });
        if (linked)
            ForEachAncestor(scene, *q,
                            [&](CSceneObject& a)
                            {
                                for (int k = 0; k < 3; ++k)
                                    q->Position[k] -= a.Position[k];
                            });
        if (hasBlock || linked)
            AddOnce(scene.AnimatedMeshes, q);
        else
        {
            scene.StaticMeshes.push_back(q);
            q->World = IdentityMatrix();
            q->World[12] = q->Position[0];
            q->World[13] = q->Position[1];
            q->World[14] = q->Position[2];
        }
    }
}

void BuildLodGroups(CScene& scene)
{
    scene.LodRoots.clear();
    for (const auto& owned : scene.Meshes)
    {
        CMesh* root = owned.get();
        if (!(root->Flags & MeshFlag::RootLod)) continue;
        const std::string prefix = NamePrefix(root->Name);
        std::vector<CMesh*> group{root};
        for (const auto& other : scene.Meshes)
            if (other.get() != root && (other->Flags & MeshFlag::Lod) && InPrefixGroup(other->Name, prefix))
                group.push_back(other.get());
        if (group.size() == 1)
        {
            Log("Warning : LOD mesh found with no childs. ignoring");
            continue;
        }
        for (size_t l = 1; l < group.size(); ++l)
        {
            CMesh* level = group[l];
            const std::optional<int> distance = NameNumber(level->Name, ".d");
            if (!distance) FatalError("Cannot find LOD level for meshe [%s]", level->Name.c_str());
            level->LodDistance = *distance;
            const Vec3 by{root->Position[0] - level->Position[0], root->Position[1] - level->Position[1],
                          root->Position[2] - level->Position[2]};
            Shift(level->BoxMax, by);
            Shift(level->BoxMin, by);
            for (Vec3& corner : level->BoxCorners)
                Shift(corner, by);
            Shift(level->BoxCentre, by);
            level->World[12] += by.x;
            level->World[13] += by.y;
            level->World[14] += by.z;
            level->Position = root->Position;
            level->AnimBlock = root->AnimBlock;
        }
        std::stable_sort(group.begin() + 1, group.end(),
                         [](const CMesh* a, const CMesh* b) { return a->LodDistance < b->LodDistance; });
        root->LodDistance = 0; // never read from the root's name: it stays first
        root->LodGroup = std::move(group);
        scene.LodRoots.push_back(root);
    }
}

void ComputeBounds(CScene& scene)
{
    for (const CMesh* mesh : scene.StaticMeshes)
    {
        scene.BoundsMax = {std::max(scene.BoundsMax.x, mesh->BoxMax.x),
                           std::max(scene.BoundsMax.y, mesh->BoxMax.y),
                           std::max(scene.BoundsMax.z, mesh->BoxMax.z)};
        scene.BoundsMin = {std::min(scene.BoundsMin.x, mesh->BoxMin.x),
                           std::min(scene.BoundsMin.y, mesh->BoxMin.y),
                           std::min(scene.BoundsMin.z, mesh->BoxMin.z)};
    }
}

void LogSceneStatistics(const CScene& scene, double seconds)
{
    Log("Statistics for [%s]: ", scene.Name.c_str());
    Log("Meshes  : %d", static_cast<int>(scene.Meshes.size()));
    Log("Cameras : %d", static_cast<int>(scene.Cameras.size()));
    Log("Lights  : %d", static_cast<int>(scene.Lights.size()));
    Log("Total Faces     : %d", static_cast<int>(scene.FaceTotal));
    Log("Total Vertices  : %d", static_cast<int>(scene.VertexTotal));
    Log("Batch Blocks  : %d", scene.Device ? scene.Device->GetStateBlockCount() : 0);
    Log("Loading time  : %.3f", seconds);
}

void PrepareScene(CScene& scene)
{
    PrepareAllMeshVertices(scene);
    AssignMaterials(scene);
    AttachAnimBlocks(scene);
    LinkChildNames(scene);
    CollectDynamicLights(scene);
    if (scene.Device) RecordSceneStateBlock(scene);
    SortDrawOrder(scene);
    PairParticleStreams(scene);
    BuildMorphChains(scene);
    SplitHierarchy(scene);
    BuildLodGroups(scene);
    if (scene.Device) scene.CreateDeviceObjects();
    ComputeBounds(scene);
    scene.CurrentCamera = scene.Cameras.empty() ? nullptr : scene.Cameras.front().get();
}
