// The mesh hierarchy from the split after loading to the posed world matrices: every mesh lands where the
// file put it whatever the draw order, levels of detail follow their root, and a very long parent chain
// neither overflows the stack nor takes long to prepare.
#include "scene/Animation.h"
#include "scene/MeshFlags.h"
#include "scene/Scene.h"
#include "scene/SceneSetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <pthread.h>
#include <vector>

namespace
{
AnimKey PositionKey(uint32_t frame, float x, float y, float z)
{
    AnimKey key;
    key.frame = frame;
    key.value[0] = x;
    key.value[1] = y;
    key.value[2] = z;
    return key;
}

CMesh* AddNamedMesh(CScene& scene, const std::string& name, std::array<float, 4> position)
{
    auto mesh = std::make_unique<CMesh>();
    mesh->SetName(name);
    mesh->Position = position;
    ApplyNameFlags(*mesh);
    return scene.AddMesh(std::move(mesh));
}

// A block without keys: the mesh is animated, its position the file's.
CAnimBlock* KeylessBlock(CScene& scene)
{
    return scene.AddAnimBlock(std::make_unique<CAnimBlock>());
}

std::array<float, 3> Translation(const CMesh& mesh)
{
    return {mesh.World[12], mesh.World[13], mesh.World[14]};
}

int ListsHolding(const CScene& scene, const CMesh* mesh)
{
    return static_cast<int>(std::count(scene.StaticMeshes.begin(), scene.StaticMeshes.end(), mesh) +
                            std::count(scene.AnimatedMeshes.begin(), scene.AnimatedMeshes.end(), mesh));
}
} // namespace

// Grandparent, parent and leaf in every draw order, with the block on each of them in turn: after the
// split and a pose, each is drawn at its file position and sits in exactly one of the two lists.
TEST(HierarchySplit, EveryMeshWhereTheFilePutItInEveryDrawOrder)
{
    const std::array<std::array<float, 4>, 3> file = {{{2, 0, 0, 0}, {5, 1, 0, 0}, {10, 2, 3, 0}}};
    for (int animatedOne = 0; animatedOne < 3; ++animatedOne)
    {
        std::array<int, 3> order = {0, 1, 2};
        do
        {
            CScene scene;
            std::array<CMesh*, 3> chain{};
            const char* names[] = {"Grand", "Parent", "Leaf"};
            for (int i : order)
                chain[i] = AddNamedMesh(scene, names[i], file[i]);
            chain[0]->AddChild(chain[1]);
            chain[1]->AddChild(chain[2]);
            chain[animatedOne]->AnimBlock = KeylessBlock(scene);
            SplitHierarchy(scene);
            PoseHierarchy(scene, 0.0f);
            const std::string where = "block on " + std::string(names[animatedOne]) + ", draw order " +
                                      std::to_string(order[0]) + std::to_string(order[1]) +
                                      std::to_string(order[2]);
            for (int i = 0; i < 3; ++i)
            {
                const std::array<float, 3> expected = {file[i][0], file[i][1], file[i][2]};
                EXPECT_EQ(Translation(*chain[i]), expected) << names[i] << ", " << where;
                EXPECT_EQ(ListsHolding(scene, chain[i]), 1) << names[i] << ", " << where;
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Parent links that go round in a damaged file: the split ends, each mesh in one list, positions finite.
TEST(HierarchySplit, ParentLoopEnds)
{
    CScene scene;
    CMesh* a = AddNamedMesh(scene, "A", {1, 0, 0, 0});
    CMesh* b = AddNamedMesh(scene, "B", {2, 0, 0, 0});
    CMesh* c = AddNamedMesh(scene, "C", {3, 0, 0, 0});
    a->AddChild(b);
    b->AddChild(c);
    c->AddChild(a);
    b->AnimBlock = KeylessBlock(scene);
    SplitHierarchy(scene);
    PoseHierarchy(scene, 0.0f);
    for (CMesh* mesh : {a, b, c})
    {
        EXPECT_EQ(ListsHolding(scene, mesh), 1) << mesh->Name;
        for (float v : mesh->World)
            EXPECT_TRUE(std::isfinite(v)) << mesh->Name;
    }
}

// An animated level-of-detail root: the chosen level is drawn where the root is at every frame, and the
// root, hidden while a level shows, still gives the distance the level is chosen by.
TEST(HierarchyLevelOfDetail, ChosenLevelFollowsItsMovingRoot)
{
    CScene scene;
    CMesh* root = AddNamedMesh(scene, "Tree.RootLod", {0, 0, 0, 0});
    CMesh* near = AddNamedMesh(scene, "Tree.Lod.d50", {5, 0, 0, 0});
    CMesh* far = AddNamedMesh(scene, "Tree.Lod.d100", {7, 0, 0, 0});
    root->AnimBlock = KeylessBlock(scene);
    root->AnimBlock->Position = {PositionKey(0, 100, 0, 0), PositionKey(30, 100, 0, 0)};
    SplitHierarchy(scene);
    BuildLodGroups(scene);
    ASSERT_EQ(root->LodGroup, (std::vector<CMesh*>{root, near, far}));
    // 30 from the root where the keys put it, 104 from the origin where the file put it.
    const std::array<float, 4> camera = {100, 0, 30, 0};
    for (float frame : {1.0f, 2.0f, 3.0f})
    {
        PoseHierarchy(scene, frame);
        ChooseLevelsOfDetail(scene, camera);
        EXPECT_EQ(near->Flags & MeshFlag::Hide, 0u) << frame;
        EXPECT_NE(root->Flags & MeshFlag::Hide, 0u) << frame;
        EXPECT_NE(far->Flags & MeshFlag::Hide, 0u) << frame;
        EXPECT_NEAR(near->World[12], 100.0f, 1e-3f) << frame;
        EXPECT_NEAR(far->World[12], 100.0f, 1e-3f) << frame;
    }
}

namespace
{
struct DeepChain
{
    static constexpr int kLength = 20000;
    CScene scene;
    CMesh* leaf = nullptr;

    static void* Run(void* self)
    {
        auto& chain = *static_cast<DeepChain*>(self);
        SplitHierarchy(chain.scene);
        PoseHierarchy(chain.scene, 0.0f);
        return nullptr;
    }
};
} // namespace

// A 20,000-mesh parent chain animated from its top is split and posed on a 256 KB stack (a walk that
// recursed once per link would overflow it); every link is one unit long, so the leaf ends at 19,999.
TEST(HierarchyDeepChain, SplitAndPosedWithoutRecursion)
{
    DeepChain chain;
    // Listed leaf first, so that combining the first mesh walks the whole chain.
    std::vector<CMesh*> links(DeepChain::kLength);
    for (int i = DeepChain::kLength - 1; i >= 0; --i)
        links[size_t(i)] = AddNamedMesh(chain.scene, "Link" + std::to_string(i), {float(i), 0, 0, 0});
    for (size_t i = 1; i < links.size(); ++i)
        links[i - 1]->AddChild(links[i]);
    chain.leaf = links.back();
    links.front()->AnimBlock = KeylessBlock(chain.scene);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, &DeepChain::Run, &chain), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);

    EXPECT_EQ(chain.scene.AnimatedMeshes.size(), size_t(DeepChain::kLength));
    EXPECT_EQ(chain.leaf->Position[0], 1.0f);
    EXPECT_EQ(chain.leaf->World[12], float(DeepChain::kLength - 1));
}
