// The steps after reading: materials, animation blocks, child names, dynamic lights, draw order,
// particle pairs, morph chains, the static/animated split, level-of-detail groups, bounds, cameras.
#include "scene/SceneSetup.h"

#include "scene/MeshFlags.h"
#include "scene/ModelBytes.h"
#include "scene/ModelWriter.h"
#include "scene/SceneTestHelpers.h"

#include <gtest/gtest.h>

using namespace mdltest;

namespace
{
// Builds a scene the way the readers do: named objects, flags from the names.
struct Builder
{
    // Each helper hands its object to the scene's Add call and returns the pointer that call gives
    // back, so tests can check the same objects after the setup steps run.
    std::unique_ptr<CScene> scene = std::make_unique<CScene>();

    CMesh* Mesh(const std::string& name, const std::string& material = "", size_t vertices = 3,
                std::array<float, 4> position = {0, 0, 0, 0})
    {
        auto mesh = std::make_unique<CMesh>();
        mesh->SetName(name);
        mesh->MaterialName = material;
        mesh->Vertices.resize(vertices);
        // Every vertex starts with alpha byte 0x7F, so material tests can see which meshes had
        // their alpha rewritten.
        for (Vertex& v : mesh->Vertices)
            v.color = 0x7F123456;
        mesh->Position = position;
        // Flags come from the name before the mesh is added, which is what the later steps read to
        // find EnvMap, LOD, morph and draw-order meshes.
        ApplyNameFlags(*mesh);
        return scene->AddMesh(std::move(mesh));
    }
    CMaterial* Material(const std::string& name, std::vector<MapPair> maps = {}, uint8_t transparency = 0)
    {
        auto material = std::make_unique<CMaterial>();
        material->Name = name;
        material->Maps = std::move(maps);
        material->Transparency = transparency;
        return scene->AddMaterial(std::move(material));
    }
    CLight* Light(const std::string& name)
    {
        auto light = std::make_unique<CLight>();
        light->SetName(name);
        return scene->AddLight(std::move(light));
    }
    CCamera* Camera(const std::string& name)
    {
        auto camera = std::make_unique<CCamera>();
        camera->SetName(name);
        auto target = std::make_unique<CCameraTarget>();
        // The target is named name + ".Target". FindObject and the animation-block match look it
        // up by that name later.
        target->SetName(name + ".Target");
        return scene->AddCamera(std::move(camera), std::move(target));
    }
    CAnimBlock* Block(const std::string& name)
    {
        auto block = std::make_unique<CAnimBlock>();
        block->Name = name;
        return scene->AddAnimBlock(std::move(block));
    }
};

// Runs one setup step and returns the message of a CUserException, or an empty string when the
// step finishes.
std::string FatalOf(void (*step)(CScene&), CScene& scene)
{
    try
    {
        step(scene);
    }
    catch (const CUserException& e)
    {
        return e.what();
    }
    return "";
}

std::vector<std::string> MeshNames(const CScene& scene)
{
    std::vector<std::string> names;
    for (const auto& mesh : scene.Meshes)
        names.push_back(mesh->Name);
    return names;
}
} // namespace

// Materials no mesh uses are removed, one warning each, and the used ones keep their order. Loose
// names a missing material, so it gets null and keeps its colour. Meshes are regrouped in material
// order (Glass, then Stone), with Stone meshes in their original order and the mesh without a
// material last.
TEST(SceneSetupMaterials, AssignmentAlphaRemovalAndGrouping)
{
    Builder b;
    b.Material("Glass", {{"Diffuse", "glass.png"}}, 55);
    b.Material("Unused1");
    b.Material("Unused2");
    b.Material("Stone", {{"Diffuse", "stone.png"}});
    b.Material("Unused3");
    CMesh* wall = b.Mesh("Wall", "Stone");
    CMesh* pane = b.Mesh("Pane.UserModif", "Glass");
    CMesh* loose = b.Mesh("Loose", "Nothing");
    CMesh* floor = b.Mesh("Floor", "Stone");
    // Runs first so WorkingCopy exists; AssignMaterials is expected to rewrite the alpha in both
    // it and Vertices.
    PrepareAllMeshVertices(*b.scene);
    LogCapture log;
    AssignMaterials(*b.scene);

    ASSERT_EQ(b.scene->Materials.size(), 2u);
    EXPECT_EQ(b.scene->Materials[0]->Name, "Glass");
    EXPECT_EQ(b.scene->Materials[1]->Name, "Stone");
    for (const char* name : {"Unused1", "Unused2", "Unused3"})
        EXPECT_TRUE(
            log.Contains(std::string("*** Warning !!! Removing unused material [") + name + "] !! ***"))
            << name;
    EXPECT_EQ(log.lines.size(), 3u);

    EXPECT_EQ(pane->Material, b.scene->Materials[0].get());
    EXPECT_EQ(wall->Material, b.scene->Materials[1].get());
    EXPECT_EQ(loose->Material, nullptr);
    EXPECT_EQ(pane->Vertices[0].color, 0xC8123456u); // 255 - 55 = 200
    EXPECT_EQ(pane->WorkingCopy[2].color, 0xC8123456u);
    EXPECT_EQ(wall->Vertices[0].color, 0xFF123456u);
    EXPECT_EQ(loose->Vertices[0].color, 0x7F123456u);
    // Meshes sharing a material are adjacent.
    EXPECT_EQ(MeshNames(*b.scene), (std::vector<std::string>{"Pane.UserModif", "Wall", "Floor", "Loose"}));
    (void)floor;
}

TEST(SceneSetupMaterials, AllUsedLogsNothing)
{
    Builder b;
    b.Material("A");
    b.Mesh("M", "A");
    LogCapture log;
    AssignMaterials(*b.scene);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(b.scene->Materials.size(), 1u);
}

// EnvMap or BinMap survives only when the material has at least two textures that count. Diffuse
// plus Reflection keeps the flag, but Diffuse plus an Opacity map does not, so that Opacity map is
// not counted. Diffuse, Bump and Opacity is enough.
TEST(SceneSetupMaterials, SecondTextureCheckCountsRealTextures)
{
    struct Case
    {
        const char* mesh;
        std::vector<MapPair> maps;
        uint32_t keptFlag; // 0 when the flag must go
    };
    const std::vector<Case> cases = {
        {"Chrome.EnvMap", {{"Diffuse", "a.png"}}, 0},
        {"Chrome.EnvMap", {{"Diffuse", "a.png"}, {"Opacity", "C:\\maps\\a_alpha.png"}}, 0},
        {"Chrome.EnvMap", {{"Diffuse", "a.png"}, {"Reflection", "sky.png"}}, MeshFlag::EnvMap},
        {"Disc.BinMap", {{"Diffuse", "a.png"}}, 0},
        {"Disc.BinMap",
         {{"Diffuse", "a.png"}, {"Bump", "b.jpg"}, {"Opacity", "b_ALPHA.png"}},
         MeshFlag::BinMap},
    };
    for (const Case& c : cases)
    {
        Builder b;
        b.Material("Mat", c.maps);
        CMesh* mesh = b.Mesh(c.mesh, "Mat");
        // flag is whichever of the two bits the name set. keptFlag 0 means it must be cleared and
        // the warning logged.
        const uint32_t flag = mesh->Flags & (MeshFlag::EnvMap | MeshFlag::BinMap);
        LogCapture log;
        AssignMaterials(*b.scene);
        EXPECT_EQ(mesh->Flags & flag, c.keptFlag) << c.mesh << " " << c.maps.size();
        const std::string warning = std::string("Warning : Meshe [") + c.mesh +
                                    "] has flag EnvMap but material [Mat] do not have at least 2 textures.";
        EXPECT_EQ(log.Contains(warning), c.keptFlag == 0) << c.mesh;
    }
}

// Blocks are matched to objects ignoring case: camera01 to Camera01, CAMERA01.TARGET to its
// target, spot01 to the light and Spot01.cible to the light's TargetBlock. Noblock has no matching
// block and must stay null.
TEST(SceneSetupBlocks, AttachedByLowerCasedNameWithTargets)
{
    Builder b;
    b.scene->FrameCount = 50;
    CCamera* camera = b.Camera("Camera01");
    CLight* spot = b.Light("Spot01");
    CMesh* box = b.Mesh("Box01");
    CMesh* other = b.Mesh("Other");
    b.Mesh("Noblock");
    for (const char* name : {"camera01", "CAMERA01.TARGET", "spot01", "Spot01.cible", "BOX01", "Other"})
        b.Block(name)->Position = {AnimKey{}};
    // Through the file: the writer and the reader keep names and blocks as they are.
    std::unique_ptr<CScene> scene = Read(CSceneChunkWriter().Write(*b.scene));
    AttachAnimBlocks(*scene);
    auto blockName = [](const CAnimBlock* block) { return block ? block->Name : std::string("<none>"); };
    EXPECT_EQ(blockName(scene->Cameras[0]->AnimBlock), "camera01");
    EXPECT_EQ(blockName(scene->Cameras[0]->Target->AnimBlock), "CAMERA01.TARGET");
    EXPECT_EQ(blockName(scene->Lights[0]->AnimBlock), "spot01");
    EXPECT_EQ(blockName(scene->Lights[0]->TargetBlock), "Spot01.cible");
    EXPECT_EQ(blockName(scene->FindMesh("Box01")->AnimBlock), "BOX01");
    EXPECT_EQ(blockName(scene->FindMesh("Other")->AnimBlock), "Other");
    EXPECT_EQ(scene->FindMesh("Noblock")->AnimBlock, nullptr);
    (void)camera;
    (void)spot;
    (void)box;
    (void)other;
}

// "Ghost" names no mesh and is skipped without an error. A found child gets both its Parent and a
// place in the parent's Children.
TEST(SceneSetupBlocks, ChildNamesLinkAndUnknownNamesAreIgnored)
{
    Builder b;
    CMesh* parent = b.Mesh("Parent");
    CMesh* child = b.Mesh("Child");
    parent->ChildNames = {"Child", "Ghost"};
    LinkChildNames(*b.scene);
    EXPECT_EQ(child->Parent, parent);
    EXPECT_EQ(parent->Children, (std::vector<CSceneObject*>{child}));
}

// "dynamo" is collected as well, so the match is not limited to a ".dyna" suffix. "Omni" is not
// collected, and the file order is kept.
TEST(SceneSetupLights, DynamicLightsInFileOrder)
{
    Builder b;
    CLight* a = b.Light("Spot.DYNA");
    b.Light("Omni");
    CLight* c = b.Light("dynamo");
    CollectDynamicLights(*b.scene);
    EXPECT_EQ(b.scene->DynamicLights, (std::vector<CLight*>{a, c}));
}

// Meshes flagged by .Alpha, .Floor, .AlphaMap and .Ray go after the others, keeping their relative
// order. Only the moved ones get MeshFlag::Moved, and Meshes[2] is the first of them, Glass.Alpha.
TEST(SceneSetupOrder, LateMeshesMoveToTheEndInOrder)
{
    Builder b;
    for (const char* name : {"Glass.Alpha", "Wall", "Ground.Floor", "Leaf.AlphaMap", "Door", "Beam.Ray"})
        b.Mesh(name);
    SortDrawOrder(*b.scene);
    EXPECT_EQ(MeshNames(*b.scene), (std::vector<std::string>{"Wall", "Door", "Glass.Alpha", "Ground.Floor",
                                                             "Leaf.AlphaMap", "Beam.Ray"}));
    EXPECT_EQ(b.scene->Meshes[0]->Flags & MeshFlag::Moved, 0u);
    EXPECT_EQ(b.scene->Meshes[2]->Flags & MeshFlag::Moved, MeshFlag::Moved);
}

// A destination pairs with a source whose prefix its own prefix contains, so
// BigFire.particlegendest pairs with Fire too. .c gives the count and .m"…" the texture, with the
// dots inside the quotes kept. Smoke has a count but no texture, so it warns and is skipped.
// Other.particlegendest has no source and is dropped without a message.
TEST(SceneSetupParticles, PairsByPrefixAndWarnsWithoutTokens)
{
    Builder b;
    CLight* fire = b.Light("Fire.particlegensrc.c200.m\"spark.v2.png\"");
    CLight* fireEnd = b.Light("Fire.particlegendest");
    CLight* bigFireEnd = b.Light("BigFire.particlegendest"); // holds the prefix "Fire" too
    b.Light("Smoke.particlegensrc.c10");
    b.Light("Smoke.particlegendest");
    b.Light("Other.particlegendest");
    LogCapture log;
    PairParticleStreams(*b.scene);
    ASSERT_EQ(b.scene->ParticlePairs.size(), 2u);
    EXPECT_EQ(b.scene->ParticlePairs[0].source, fire);
    EXPECT_EQ(b.scene->ParticlePairs[0].destination, fireEnd);
    EXPECT_EQ(b.scene->ParticlePairs[1].destination, bigFireEnd);
    EXPECT_EQ(b.scene->ParticlePairs[0].count, 200);
    EXPECT_EQ(b.scene->ParticlePairs[0].textureFile, "spark.v2.png");
    EXPECT_EQ(
        log.lines,
        (std::vector<std::string>{
            "Warning : Particle Source [Smoke] does not contain Particle Count or texture info, skipping."}));
}

// A stream's particles are all made when the scene gets its device, so a count from a mistyped name would
// take the memory (or a frame minutes long) before anything says which light asked for it.
TEST(SceneSetupParticles, CountsAboveTheLimitAreRefusedNamingTheLight)
{
    // 10000 itself is accepted, one above it is fatal, and the message names the whole light and
    // the count as written.
    const struct
    {
        const char* name;
        const char* message; // empty: paired
    } cases[] = {
        {"Jet.particlegensrc.c10000.m\"s.png\"", ""},
        {"Jet.particlegensrc.c10001.m\"s.png\"", "Light [Jet.particlegensrc.c10001.m\"s.png\"] : particle "
                                                 "count .c 10001 is above the limit of 10000."},
        {"Jet.particlegensrc.c2000000000.m\"s.png\"", "Light [Jet.particlegensrc.c2000000000.m\"s.png\"] : "
                                                      "particle count .c 2000000000 is above the limit "
                                                      "of 10000."},
    };
    for (const auto& c : cases)
    {
        Builder b;
        b.Light(c.name);
        b.Light("JetEnd.particlegendest");
        EXPECT_EQ(FatalOf(PairParticleStreams, *b.scene), c.message) << c.name;
        // A nonempty message means the step threw before any pair was stored.
        EXPECT_EQ(b.scene->ParticlePairs.size(), c.message[0] ? 0u : 1u) << c.name;
    }
}

TEST(SceneSetupMorph, ChainsOrderedByIndexWithEndFrames)
{
    Builder b;
    CMesh* src = b.Mesh("Blob.MorphSrc.f0", "", 4);
    CMesh* second = b.Mesh("Blob.MorphDest.f60.e90.c1", "", 4);
    CMesh* first = b.Mesh("Blob.MorphDest.f30.c0", "", 4);
    b.Mesh("Blob.Hide", "", 4);
    LogCapture log;
    BuildMorphChains(*b.scene);
    EXPECT_EQ(src->MorphChain, (std::vector<CMesh*>{src, first, second}));
    EXPECT_EQ(src->MorphEndFrame, 29);
    EXPECT_EQ(first->MorphEndFrame, 59);
    EXPECT_EQ(second->MorphEndFrame, 90);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"**** Warning : found a non-morph object using same PREFIX as "
                                        "an morph object. ignoring."}));
}

// A vertex-count mismatch gets its own message. Every badly filled chain gets the same "Can't find
// destination" message: a lone source, a gap at c0, a negative or huge index, and two destinations
// at c0 (Blob2 also holds the prefix "Blob").
TEST(SceneSetupMorph, FatalChains)
{
    struct Case
    {
        std::vector<std::pair<const char*, size_t>> meshes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{{"Blob.MorphSrc.f0", 4}, {"Blob.MorphDest.f30.c0", 5}},
         "Morph Meshes [Blob.MorphSrc.f0] and [Blob.MorphDest.f30.c0] must have the same number of vertices "
         "(Is 4 and 5)."},
        {{{"Blob.MorphSrc.f0", 4}}, "Can't find destination morph meshe for [Blob.MorphSrc.f0]."},
        // Names that fill the chain wrongly: a gap, a negative index, an index far past the chain, a repeat.
        {{{"Blob.MorphSrc.f0", 4}, {"Blob.MorphDest.f30.c1", 4}},
         "Can't find destination morph meshe for [Blob.MorphSrc.f0]."},
        {{{"Blob.MorphSrc.f0", 4}, {"Blob.MorphDest.f30.c-1", 4}},
         "Can't find destination morph meshe for [Blob.MorphSrc.f0]."},
        {{{"Blob.MorphSrc.f0", 4}, {"Blob.MorphDest.f30.c2000000000", 4}},
         "Can't find destination morph meshe for [Blob.MorphSrc.f0]."},
        {{{"Blob.MorphSrc.f0", 4}, {"Blob.MorphDest.f30.c0", 4}, {"Blob2.MorphDest.f40.c0", 4}},
         "Can't find destination morph meshe for [Blob.MorphSrc.f0]."},
    };
    for (const Case& c : cases)
    {
        Builder b;
        for (const auto& [name, count] : c.meshes)
            b.Mesh(name, "", count);
        EXPECT_EQ(FatalOf(BuildMorphChains, *b.scene), c.message);
    }
}

// Mid's block makes its whole chain animated, root first, while the unlinked Still tree stays
// static. Static meshes keep world-space values in World, with x at index 12: 7 for StillChild.
TEST(SceneSetupHierarchy, StaticAndAnimatedSplit)
{
    Builder b;
    CMesh* root = b.Mesh("Root", "", 3, {1, 0, 0, 0});
    CMesh* mid = b.Mesh("Mid", "", 3, {3, 0, 0, 0});
    CMesh* leaf = b.Mesh("Leaf", "", 3, {6, 1, 0, 0});
    CMesh* still = b.Mesh("Still", "", 3, {5, 5, 5, 0});
    CMesh* stillChild = b.Mesh("StillChild", "", 3, {7, 5, 5, 0});
    root->AddChild(mid);
    mid->AddChild(leaf);
    still->AddChild(stillChild);
    mid->AnimBlock = b.Block("Mid");
    SplitHierarchy(*b.scene);
    // Mid has a block: its ancestor and its descendants are animated; the others stay static.
    EXPECT_EQ(b.scene->AnimatedMeshes, (std::vector<CMesh*>{root, mid, leaf}));
    EXPECT_EQ(b.scene->StaticMeshes, (std::vector<CMesh*>{still, stillChild}));
    // Linked positions become relative: Mid - Root, then Leaf - (Mid already relative + Root) = Leaf - Mid.
    EXPECT_EQ(mid->Position, (std::array<float, 4>{2, 0, 0, 0}));
    EXPECT_EQ(leaf->Position, (std::array<float, 4>{3, 1, 0, 0}));
    EXPECT_EQ(root->Position, (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(stillChild->World[12], 7.0f);
    EXPECT_EQ(still->World[14], 5.0f);
}

// Levels join their root's group sorted by ascending .d distance and take the root's Position and
// AnimBlock. Bush.Lod.d5 has no matching root and is not grouped. Near sits at x = 4 but ends with
// World x = 10, the root's x.
TEST(SceneSetupLod, GroupsShiftedAndSorted)
{
    Builder b;
    CMesh* root = b.Mesh("Tree.RootLod", "", 3, {10, 0, 0, 0});
    CMesh* far = b.Mesh("Tree.Lod.d100", "", 3, {0, 0, 0, 0});
    CMesh* near = b.Mesh("Tree.Lod.d20", "", 3, {4, 0, 0, 0});
    b.Mesh("Bush.Lod.d5");
    root->AnimBlock = b.Block("Tree.RootLod");
    far->SetBox({-1, -1, -1}, {1, 1, 1});
    SplitHierarchy(*b.scene);
    BuildLodGroups(*b.scene);
    EXPECT_EQ(b.scene->LodRoots, (std::vector<CMesh*>{root}));
    EXPECT_EQ(root->LodGroup, (std::vector<CMesh*>{root, near, far}));
    EXPECT_EQ(near->LodDistance, 20);
    EXPECT_EQ(far->LodDistance, 100);
    // The box stays relative to the level's pivot, which moves to the root's: the world matrix carries it.
    EXPECT_EQ(far->BoxMax, (Vec3{1, 1, 1}));
    EXPECT_EQ(far->BoxMin, (Vec3{-1, -1, -1}));
    EXPECT_EQ(far->BoxCentre, (Vec3{0, 0, 0}));
    EXPECT_EQ(far->BoxCorners[0], (Vec3{-1, -1, -1}));
    EXPECT_EQ(far->World[12], 10.0f); // static at 0, shifted by 10
    EXPECT_EQ(near->World[12], 10.0f);
    EXPECT_EQ(far->Position, root->Position);
    EXPECT_EQ(far->AnimBlock, root->AnimBlock);
}

TEST(SceneSetupLod, WarningAndFatal)
{
    {
        // A root with no levels only warns and forms no group.
        Builder b;
        b.Mesh("Lone.RootLod");
        LogCapture log;
        BuildLodGroups(*b.scene);
        EXPECT_TRUE(b.scene->LodRoots.empty());
        EXPECT_EQ(log.lines, (std::vector<std::string>{"Warning : LOD mesh found with no childs. ignoring"}));
    }
    // None of these names gives a level a numeric .d distance under the Tree root, and each one is
    // fatal, naming the mesh.
    for (const char* level : {"Tree.Lod", "Tree.Lod.dfar", "BigTree.Lod"})
    {
        Builder b;
        b.Mesh("Tree.RootLod");
        b.Mesh(level);
        EXPECT_EQ(FatalOf(BuildLodGroups, *b.scene),
                  std::string("Cannot find LOD level for meshe [") + level + "]");
    }
}

// Bounds are the union of mesh boxes: max (5,2,3), min (−1,−4,0). The first camera becomes
// current. Camera lookups ignore case, mesh lookups do not, an unknown camera throws, and
// FindObject also finds camera targets.
TEST(SceneSetupWhole, BoundsCamerasAndLookups)
{
    Builder b;
    CMesh* a = b.Mesh("A");
    CMesh* c = b.Mesh("C");
    a->SetBox({-1, 0, 0}, {1, 2, 3});
    c->SetBox({0, -4, 0}, {5, 0, 1});
    CCamera* first = b.Camera("Camera01");
    CCamera* second = b.Camera("Camera02");
    PrepareScene(*b.scene);
    EXPECT_EQ(b.scene->BoundsMax, (Vec3{5, 2, 3}));
    EXPECT_EQ(b.scene->BoundsMin, (Vec3{-1, -4, 0}));
    EXPECT_EQ(b.scene->CurrentCamera, first);
    EXPECT_EQ(b.scene->FindCamera("camera02"), second);
    b.scene->SetCurrentCameraByName("CAMERA02");
    EXPECT_EQ(b.scene->CurrentCamera, second);
    try
    {
        b.scene->FindCamera("Camera03");
        ADD_FAILURE();
    }
    catch (const CUserException& e)
    {
        EXPECT_STREQ(e.what(), "Could not find any camera named [Camera03]");
    }
    EXPECT_EQ(b.scene->FindMesh("a"), nullptr); // meshes: exact names
    EXPECT_EQ(b.scene->FindObject("Camera01.Target"), first->Target);

    Builder empty;
    PrepareScene(*empty.scene);
    EXPECT_EQ(empty.scene->CurrentCamera, nullptr);
    // An empty scene leaves BoundsMax at the lowest finite float.
    EXPECT_EQ(empty.scene->BoundsMax.x, -3.4028235e38f);
}

TEST(SceneSetupWhole, StatisticsLines)
{
    Builder b;
    b.scene->Name = "city.zephomdl4";
    b.Mesh("A");
    b.Mesh("B");
    b.Camera("Camera01");
    b.Light("Omni");
    b.scene->FaceTotal = 12;
    b.scene->VertexTotal = 30;
    LogCapture log;
    // The expected lines show the time printed with three decimals and the counts taken from the
    // scene's lists and totals.
    LogSceneStatistics(*b.scene, 1.25);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Statistics for [city.zephomdl4]: ", "Meshes  : 2", "Cameras : 1",
                                        "Lights  : 1", "Total Faces     : 12", "Total Vertices  : 30",
                                        "Batch Blocks  : 0", "Loading time  : 1.250"}));
}
