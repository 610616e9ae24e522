#include "scene/SceneSetup.h"

#include "core/Log.h"
#include "effects/CountLimits.h"
#include "render/RenderDevice.h"
#include "scene/MeshFlags.h"
#include "scene/Scene.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

namespace
{
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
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

// The objects an index holds under name, none when it has none.
template <class T>
std::span<T* const> Named(const std::unordered_map<std::string, std::vector<T*>>& index,
                          const std::string& name)
{
    const auto found = index.find(name);
    if (found == index.end()) return {};
    return found->second;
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
    // The meshes by material name, in mesh order: each material finds its users without a pass over all.
    std::unordered_map<std::string, std::vector<CMesh*>> users;
    for (const auto& mesh : scene.Meshes)
        users[mesh->MaterialName].push_back(mesh.get());
    for (auto& owned : materials)
    {
        CMaterial* material = owned.get();
        const uint32_t alpha = static_cast<uint32_t>(255 - material->Transparency) << 24;
        const std::span<CMesh* const> meshes = Named(users, material->Name);
        const bool used = !meshes.empty();
        for (CMesh* mesh : meshes)
        {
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
        if (used) continue;
        Log("*** Warning !!! Removing unused material [%s] !! ***", material->Name.c_str());
        owned.reset();
    }
    std::erase(materials, nullptr);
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
    // Lower-cased names indexed once, each list in scene order, so that a block finds its objects without
    // a pass over every object (a scene of thousands of animated meshes would otherwise load in minutes).
    std::unordered_map<std::string, std::vector<CCamera*>> cameras;
    for (const auto& camera : scene.Cameras)
        cameras[Lower(camera->Name)].push_back(camera.get());
    std::unordered_map<std::string, std::vector<CLight*>> lights;
    for (const auto& light : scene.Lights)
        lights[Lower(light->Name)].push_back(light.get());
    std::unordered_map<std::string, std::vector<CSceneObject*>> objects;
    for (CSceneObject* object : scene.Objects)
        if (object) objects[Lower(object->Name)].push_back(object);
    for (const auto& owned : scene.AnimBlocks)
    {
        CAnimBlock* block = owned.get();
        const std::string name = Lower(block->Name);
        // The object a ".target" or ".cible" block name belongs to.
        std::optional<std::string> owner;
        for (const std::string_view suffix : {".target", ".cible"})
            if (name.ends_with(suffix)) owner = name.substr(0, name.size() - suffix.size());
        for (CCamera* camera : Named(cameras, name))
            camera->AnimBlock = block;
        if (owner)
            for (CCamera* camera : Named(cameras, *owner))
                if (camera->Target) camera->Target->AnimBlock = block;
        for (CLight* light : Named(lights, name))
            light->AnimBlock = block;
        if (owner)
            for (CLight* light : Named(lights, *owner))
                light->TargetBlock = block;
        for (CSceneObject* object : Named(objects, name))
            if (!object->AnimBlock) object->AnimBlock = block;
    }
}

void LinkChildNames(CScene& scene)
{
    // Only the flat format gives child names; without any there is nothing to index.
    if (std::none_of(scene.Objects.begin(), scene.Objects.end(),
                     [](const CSceneObject* object) { return object && !object->ChildNames.empty(); }))
        return;
    // The first object of each name, as FindObject would find it, indexed once.
    std::unordered_map<std::string, CSceneObject*> byName;
    for (CSceneObject* object : scene.Objects)
        if (object) byName.emplace(object->Name, object);
    for (CSceneObject* object : scene.Objects)
    {
        if (!object) continue;
        for (const std::string& childName : object->ChildNames)
        {
            const auto found = byName.find(childName);
            CSceneObject* child = found == byName.end() ? nullptr : found->second;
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

namespace
{
// What the split knows of each object of the hierarchy.
struct HierarchyNode
{
    CSceneObject* parent = nullptr; // none also where a parent loop of a damaged file is cut
    bool ancestorHasBlock = false;
    bool descendantHasBlock = false;
    bool onPath = false;                // on the walk up being placed: met again, it closes a loop
    std::array<float, 3> ancestorSum{}; // the positions of all ancestors, each as the split leaves it
};

using HierarchyNodes = std::unordered_map<CSceneObject*, HierarchyNode>;

// Every mesh and every object above one, parents before their children whatever the draw order, without
// recursion (a chain can be as long as the file is). The node of each object is made on the way.
std::vector<CSceneObject*> ParentFirst(const CScene& scene, HierarchyNodes& nodes)
{
    std::vector<CSceneObject*> order;
    std::vector<CSceneObject*> path;
    for (const auto& mesh : scene.Meshes)
    {
        path.clear();
        for (CSceneObject* o = mesh.get(); o && !nodes.contains(o); o = o->Parent)
        {
            nodes[o].onPath = true;
            path.push_back(o);
        }
        // Down the path from its top: each parent has its node before its child. The top's parent is
        // none, an object placed before, or (in a damaged file) one of this path, where the loop is cut.
        for (auto it = path.rbegin(); it != path.rend(); ++it)
        {
            HierarchyNode& node = nodes[*it];
            const auto parent = nodes.find((*it)->Parent);
            if (parent != nodes.end() && !parent->second.onPath)
            {
                node.parent = parent->first;
                node.ancestorHasBlock =
                    parent->first->AnimBlock != nullptr || parent->second.ancestorHasBlock;
            }
            node.onPath = false;
            order.push_back(*it);
        }
    }
    return order;
}
} // namespace

void SplitHierarchy(CScene& scene)
{
    scene.StaticMeshes.clear();
    scene.AnimatedMeshes.clear();
    HierarchyNodes nodes;
    nodes.reserve(scene.Meshes.size());
    const std::vector<CSceneObject*> order = ParentFirst(scene, nodes);

    // The ancestors of a mesh with a block move with it; each ancestor is marked once.
    for (const auto& mesh : scene.Meshes)
        if (mesh->AnimBlock)
            for (CSceneObject* a = nodes[mesh.get()].parent; a && !nodes[a].descendantHasBlock;
                 a = nodes[a].parent)
                nodes[a].descendantHasBlock = true;

    auto animated = [&](CMesh* mesh)
    {
        const HierarchyNode& node = nodes[mesh];
        return mesh->AnimBlock || node.ancestorHasBlock || node.descendantHasBlock;
    };

    // Parent first, an animated mesh below another object becomes relative to it: its position minus
    // its ancestors' positions as already made relative, which is the parent's place in the scene. An
    // ancestor that is animated only because of a descendant is made relative too, so that combining it
    // with its own parent puts it where the file put it.
    for (CSceneObject* object : order)
    {
        HierarchyNode& node = nodes[object];
        if (node.parent)
        {
            const HierarchyNode& up = nodes[node.parent];
            for (int k = 0; k < 3; ++k)
                node.ancestorSum[k] = node.parent->Position[k] + up.ancestorSum[k];
        }
        auto* mesh = dynamic_cast<CMesh*>(object);
        if (mesh && node.parent && animated(mesh))
            for (int k = 0; k < 3; ++k)
                mesh->Position[k] -= node.ancestorSum[k];
    }

    for (const auto& owned : scene.Meshes)
    {
        CMesh* q = owned.get();
        q->Static = !animated(q);
        if (!q->Static)
        {
            scene.AnimatedMeshes.push_back(q);
            continue;
        }
        scene.StaticMeshes.push_back(q);
        q->World = IdentityMatrix();
        q->World[12] = q->Position[0];
        q->World[13] = q->Position[1];
        q->World[14] = q->Position[2];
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
            // The level is shown where the root is: its vertices and its box stay relative to its pivot,
            // which moves to the root's (the drawing then gives it the root's world matrix every frame).
            const Vec3 by{root->Position[0] - level->Position[0], root->Position[1] - level->Position[1],
                          root->Position[2] - level->Position[2]};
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
