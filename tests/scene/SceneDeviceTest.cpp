// The scene's device objects and its drawing, operation by operation, on a recording device: state
// blocks per flag combination and their sharing, vertex buffers, mirror targets, textures of materials,
// halos and particle streams, and the states DrawMesh, halos and particle streams leave behind.
#include "core/FrameClock.h"
#include "core/Log.h"
#include "resources/FileSystem.h"
#include "resources/ImageFixtures.h"
#include "scene/GardenScene.h"
#include "scene/ModelBytes.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "scene/SceneRecordingDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
std::vector<Vertex> Triangle()
{
    std::vector<Vertex> v(3, Vertex{});
    v[0].x = -1;
    v[1].x = 1;
    v[2].y = 1;
    for (Vertex& vertex : v)
    {
        vertex.nz = -1;
        vertex.color = 0xFFFFFFFF;
    }
    return v;
}

void AddMaterial(CScene& scene, const std::string& name, std::vector<MapPair> maps)
{
    auto material = std::make_unique<CMaterial>();
    material->Name = name;
    material->Diffuse = {0.5f, 0.25f, 1.0f};
    material->Ambient = {0.1f, 0.2f, 0.3f};
    material->Specular = {1, 1, 1};
    material->Maps = std::move(maps);
    scene.AddMaterial(std::move(material));
}

CMesh& AddTriangle(CScene& scene, const std::string& name, const std::string& material = "",
                   Vec3 pivot = {0, 0, 10})
{
    return SampleScenes::AddMesh(scene, name, material, pivot, Triangle(), {{0, 1, 2}});
}

CLight& AddLight(CScene& scene, const std::string& name, Vec3 at)
{
    auto light = std::make_unique<CLight>();
    light->SetName(name);
    light->Position = {at.x, at.y, at.z, 0};
    return *scene.AddLight(std::move(light));
}

// A folder of the file search with small pictures, the working folder while a test runs.
class SceneDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = std::filesystem::current_path();
        m_root = std::filesystem::temp_directory_path() / ("zepho-scenedevice-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        std::filesystem::current_path(m_root);
        CFileSystem::Reset();
        CFileSystem::AddDefaultSearchFolders();
        for (const char* name : {"wall.png", "sky.png", "glow.png", "spark.png", "leaf.png"})
            Put(name, fixtures::SolidPng(4, 4, 0x808080));
        Put("leafalpha.png", fixtures::SolidPng(4, 4, 0xFFFFFF));
        std::srand(7);
    }
    void TearDown() override
    {
        CFileSystem::Reset();
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_root);
    }
    static void Put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::unique_ptr<CScene> Load(CScene& source)
    {
        if (source.FrameCount == 0) source.FrameCount = 10;
        auto scene = std::make_unique<CScene>(&device);
        scene->LoadFromMemory(CSceneChunkWriter().Write(source), "test.zephomdl4");
        return scene;
    }
    // The device camera at the origin looking along +z, planes 1 and 1000.
    void LookAlongZ()
    {
        device.SetNearPlane(1);
        device.SetFarPlane(1000);
        device.SetCameraPosition(0, 0, 0, 0);
        device.SetCameraTarget(0, 0, 1, 0);
        device.ApplyCamera();
    }
    // The operations recorded between the mesh's BeginStateBlock and its EndStateBlock.
    static std::vector<std::string> Block(const std::vector<std::string>& calls, int index)
    {
        int seen = -1;
        std::vector<std::string> out;
        bool inside = false;
        for (const std::string& c : calls)
        {
            if (c == "BeginStateBlock")
            {
                inside = ++seen == index;
                continue;
            }
            if (c.rfind("EndStateBlock", 0) == 0)
            {
                if (inside) out.push_back(c);
                inside = false;
            }
            if (inside) out.push_back(c);
        }
        return out;
    }

    CSceneRecordingDevice device;
    std::filesystem::path m_previous, m_root;
};

struct StateBlockCase
{
    const char* name;
    bool cubeMaps;
    std::vector<std::string> recorded;
};

// Blend factors, cull modes and ops by their numbers (RenderTypes.h). Blended meshes were moved to the end
// of the draw order, and their moved bit 0x80000000 shows in the stage option as 0x80000 (a ray's own bit
// 0x2000000 as 0x2000).
const std::vector<StateBlockCase> kStateBlockCases = {
    {"Plain", true, {"SetStageOption 0, 1", "EndStateBlock 0"}},
    {"Glass.Alpha",
     true,
     {"SetSrcBlend 4", "SetDestBlend 1", "SetCullMode 0", "SetAlphaBlend on", "SetDepthWrite off",
      "SetStageOption 0, 524289", "EndStateBlock 1"}},
    {"Leaf.AlphaMap",
     true,
     // ".AlphaMap" holds ".Alpha": both rows apply.
     {"SetSrcBlend 4", "SetDestBlend 1", "SetCullMode 0", "SetAlphaBlend on", "SetDepthWrite off",
      "SetCullMode 0", "SetAlphaBlend on", "SetSrcBlend 4", "SetDestBlend 5", "SetAlphaOp 0, 1",
      "SetAlphaArg1 0, 1", "SetDepthWrite off", "SetStageOption 0, 524289", "EndStateBlock 257"}},
    {"Beam.Ray",
     true,
     {"SetCullMode 1", "SetAlphaBlend on", "SetSrcBlend 4", "SetDestBlend 1", "SetAlphaOp 0, 1",
      "SetAlphaArg1 0, 0", "SetDepthWrite off", "SetStageOption 0, 532481", "EndStateBlock 33554432"}},
    {"Ground.Floor",
     true,
     {"SetAlphaBlend on", "SetSrcBlend 3", "SetDestBlend 2", "SetStageOption 0, 524289",
      "EndStateBlock 16384"}},
    {"Chrome.EnvMap",
     true,
     {"SetSrcBlend 2", "SetDestBlend 8", "SetColorOp 0, 1", "SetColorArg1 0, 0", "SetColorArg2 0, 2",
      "SetAlphaOp 0, 2", "SetAlphaArg1 0, 0", "SetAlphaArg2 0, 1", "SetColorOp 1, 2", "SetColorArg1 1, 1",
      "SetColorArg2 1, 2", "SetAlphaOp 1, 1", "SetAlphaArg1 1, 2", "SetAlphaArg2 1, 1", "SetStageOption 0, 1",
      "EndStateBlock 16"}},
    {"Card.NoCull.NoDynaLight.NoMipMap",
     true,
     {"SetCullMode 0", "SetLighting off", "SetStageOption 0, 0", "EndStateBlock 70144"}},
    {"Ball.Mirror",
     true,
     {"SetSrcBlend 2", "SetDestBlend 8", "SetColorOp 0, 1", "SetColorArg1 0, 0", "SetColorArg2 0, 2",
      "SetAlphaOp 0, 2", "SetAlphaArg1 0, 0", "SetAlphaArg2 0, 1", "SetColorOp 1, 3", "SetColorArg1 1, 1",
      "SetColorArg2 1, 2", "SetAlphaOp 1, 1", "SetAlphaArg1 1, 2", "SetAlphaArg2 1, 1",
      "SetEnvironmentMapping 1, on", "SetStageOption 0, 1", "EndStateBlock 8192"}},
    // Without cube maps a mirror records no mirror states.
    {"Ball.Mirror", false, {"SetStageOption 0, 1", "EndStateBlock 0"}},
};
} // namespace

TEST_F(SceneDevice, StateBlockOfEveryFlagRow)
{
    for (const StateBlockCase& c : kStateBlockCases)
    {
        SCOPED_TRACE(c.name);
        device.calls.clear();
        device.CubeMapSupport = c.cubeMaps;
        CScene source;
        AddTriangle(source, c.name);
        auto scene = Load(source);
        // Block 0 is the scene's own, block 1 the mesh's.
        EXPECT_EQ(Block(device.calls, 0),
                  (std::vector<std::string>{"SetSrcBlend 1", "SetDestBlend 1", "SetColorOp 0, 1",
                                            "SetColorArg1 0, 2", "SetColorArg2 0, 0", "SetAlphaOp 0, 0",
                                            "SetDepthTest on", "SetCullMode 1", "SetAlphaBlend off",
                                            "EndStateBlock -1"}));
        EXPECT_EQ(Block(device.calls, 1), c.recorded);
    }
}

TEST_F(SceneDevice, MeshesWithEqualFlagsShareOneBlockAndGiveItBackOnce)
{
    {
        CScene source;
        AddTriangle(source, "A.Alpha");
        AddTriangle(source, "B.Alpha");
        AddTriangle(source, "C.NoCull");
        auto scene = Load(source);
        ASSERT_EQ(scene->Meshes.size(), 3u);
        const CMesh* a = scene->FindMesh("A.Alpha");
        const CMesh* b = scene->FindMesh("B.Alpha");
        const CMesh* c = scene->FindMesh("C.NoCull");
        EXPECT_EQ(a->StateBlock, b->StateBlock);
        EXPECT_NE(a->StateBlock, c->StateBlock);
        // The scene's block, one for ".Alpha", one for ".NoCull".
        EXPECT_EQ(device.GetStateBlockCount(), 3);
    }
    EXPECT_EQ(device.GetStateBlockCount(), 0);
    EXPECT_EQ(device.Buffers.size(), 0u);
    EXPECT_EQ(device.DeletedBuffers, 3);
}

TEST_F(SceneDevice, VertexBuffersFilledAndCpuArraysKeptOnlyWhereNeeded)
{
    struct Case
    {
        const char* name;
        bool keepsCpuArrays;
    };
    const Case cases[] = {{"Static", false},
                          {"Shiny.EnvMap", true},
                          {"Water.UserModif", true},
                          {"Soft.Normals", true},
                          {"Lit.BinMap", true},
                          {"Blob.MorphSrc.f0", true},
                          {"Blob.MorphDest.f9.c0", true},
                          {"Glass.Alpha.NoCull", false}};
    CScene source;
    for (const Case& c : cases)
        AddTriangle(source, c.name);
    auto scene = Load(source);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CMesh* mesh = scene->FindMesh(c.name);
        ASSERT_NE(mesh, nullptr);
        const auto* buffer = static_cast<const CKeptVertexBuffer*>(mesh->VertexBuffer);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->Static, !c.keepsCpuArrays);
        ASSERT_EQ(buffer->Vertices.size(), 3u);
        EXPECT_FLOAT_EQ(buffer->Vertices[1].x, 1.0f); // relative to the pivot, as read
        EXPECT_EQ(buffer->Indices, (std::vector<uint16_t>{0, 1, 2}));
        EXPECT_EQ(mesh->Vertices.empty(), !c.keepsCpuArrays);
        EXPECT_EQ(mesh->Faces.empty(), !c.keepsCpuArrays);
    }
}

TEST_F(SceneDevice, MirrorTargetsOnlyWithCubeSupport)
{
    for (bool cube : {true, false})
    {
        SCOPED_TRACE(cube);
        device.CubeMapSupport = cube;
        const int before = device.LiveTextures;
        CScene source;
        AddTriangle(source, "Ball.Mirror");
        AddTriangle(source, "Wall");
        auto scene = Load(source);
        EXPECT_EQ(scene->MirrorMeshes.size(), cube ? 1u : 0u);
        EXPECT_EQ(device.LiveTextures - before, cube ? 1 : 0);
        EXPECT_EQ(scene->FindMesh("Ball.Mirror")->CubeTarget != nullptr, cube);
        EXPECT_EQ(scene->FindMesh("Wall")->CubeTarget, nullptr);
    }
}

TEST_F(SceneDevice, TexturesOfMaterialsHalosAndStreamsAndTheirRelease)
{
    CScene source;
    AddMaterial(source, "Bark", {{"Diffuse", "wall.png"}, {"Reflection", "sky.png"}});
    AddMaterial(source, "Leaves", {{"Diffuse", "leaf.png"}, {"Opacity", "leafalpha.png"}});
    AddMaterial(source, "OnlyAlpha", {{"Opacity", "leafalpha.png"}});
    AddTriangle(source, "Trunk", "Bark");
    AddTriangle(source, "Crown", "Leaves");
    AddTriangle(source, "Ghost", "OnlyAlpha");
    CLight& byFile = AddLight(source, "Lamp.Halo", {0, 0, 5});
    byFile.SetUserProperties("MapFile = glow.png");
    AddLight(source, "Torch.Halo.m\"glow.png\"", {1, 0, 5});
    AddLight(source, "Bare.Halo", {2, 0, 5});
    AddLight(source, "Fountain.ParticleGenSrc.c12.m\"spark.png\"", {0, 0, 0});
    AddLight(source, "Fountain.ParticleGenDest", {0, 10, 0});
    auto scene = Load(source);

    mdltest::LogCapture log;
    scene->PrepareTextures();
    std::vector<std::string> warnings;
    for (const std::string& line : log.lines)
        if (line.rfind("Warning", 0) == 0) warnings.push_back(line);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"Warning : Halo [Bare.Halo] has no texture file, skipping."}));
    const CMaterial* bark = scene->FindMaterial("Bark");
    ASSERT_EQ(bark->Textures.size(), 2u);
    EXPECT_EQ(bark->Textures[0]->Name, "wall.png");
    EXPECT_EQ(bark->Textures[1]->Name, "sky.png");
    // The alpha map is the leaf texture's alpha, not a texture of its own.
    const CMaterial* leaves = scene->FindMaterial("Leaves");
    ASSERT_EQ(leaves->Textures.size(), 1u);
    EXPECT_EQ(leaves->Textures[0]->AlphaName, "leafalpha.png");
    EXPECT_TRUE(scene->FindMaterial("OnlyAlpha")->Textures.empty());

    ASSERT_EQ(scene->HaloLights.size(), 2u);
    EXPECT_EQ(scene->HaloLights[0]->HaloTexture->Name, "glow.png");
    EXPECT_EQ(scene->HaloLights[1]->HaloTexture->Name, "glow.png");

    ASSERT_EQ(scene->ParticleStreams.size(), 1u);
    const SceneParticleStream& stream = scene->ParticleStreams[0];
    EXPECT_EQ(stream.Texture->Name, "spark.png");
    ASSERT_EQ(stream.Particles.size(), 12u);
    for (const SceneParticle& p : stream.Particles)
    {
        EXPECT_EQ(p.Origin, (Vec3{0, 0, 0}));
        // Toward the destination (0, 10, 0) with a spread of -5..4.9 per axis.
        EXPECT_GE(p.Velocity.y, 5.0f);
        EXPECT_LE(p.Velocity.y, 14.91f);
        EXPECT_GE(p.Velocity.x, -5.0f);
        EXPECT_LE(p.Velocity.x, 4.91f);
        EXPECT_GE(p.BirthTime, -10.0f);
        EXPECT_LE(p.BirthTime, -0.09f);
        EXPECT_GE(p.LifeSpan, 5.0f);
        EXPECT_LE(p.LifeSpan, 9.91f);
    }

    // 2 + 1 material textures, 2 halo textures, 1 stream texture.
    EXPECT_EQ(device.LiveTextures, 6);
    scene->ReleaseTextures();
    EXPECT_TRUE(bark->Textures.empty());
    EXPECT_EQ(device.LiveTextures, 3);
    // Again: the streams are made anew, never twice.
    scene->PrepareTextures();
    EXPECT_EQ(scene->ParticleStreams.size(), 1u);
    EXPECT_EQ(device.LiveTextures, 6);
    scene.reset();
    EXPECT_EQ(device.LiveTextures, 0);
}

TEST_F(SceneDevice, SetHaloTextureReplacesOwnLoadsAndKeepsTheCallersTexture)
{
    CScene source;
    AddLight(source, "Lamp.Halo.m\"glow.png\"", {0, 0, 5});
    auto scene = Load(source);
    scene->PrepareTextures();
    EXPECT_EQ(device.LiveTextures, 1);
    CTexture* mine = device.CreateTexture();
    scene->SetHaloTexture(mine);
    EXPECT_EQ(device.LiveTextures, 1); // the scene's own load went back
    EXPECT_EQ(scene->HaloLights[0]->HaloTexture, mine);
    scene.reset();
    EXPECT_EQ(device.LiveTextures, 1); // the caller's texture stays the caller's
    device.DeleteTexture(mine);
}

TEST_F(SceneDevice, DrawMeshStatesTexturesMaterialAndRestore)
{
    device.CubeMapSupport = true;
    CScene source;
    AddMaterial(source, "Bark", {{"Diffuse", "wall.png"}, {"Reflection", "sky.png"}});
    AddMaterial(source, "OnlyAlpha", {{"Opacity", "leafalpha.png"}});
    AddTriangle(source, "Chrome.EnvMap", "Bark");
    AddTriangle(source, "Ghost.EnvMap", "OnlyAlpha");
    AddTriangle(source, "Bare");
    AddTriangle(source, "Ball.Mirror", "Bark");
    AddTriangle(source, "Glass.Alpha.NoFog", "Bark");
    auto scene = Load(source);
    scene->PrepareTextures();
    device.SetFog(true);
    device.SetLighting(true);

    struct Case
    {
        const char* mesh;
        std::vector<std::string> expected;
    };
    const CMesh& chrome = *scene->FindMesh("Chrome.EnvMap");
    const std::string chromeBlock = "ApplyStateBlock " + std::to_string(chrome.StateBlock);
    const Case cases[] = {
        {"Chrome.EnvMap",
         {"ApplyStateBlock 100", chromeBlock, "SetTexture 0, wall.png", "SetTexture 1, sky.png",
          "SetMaterial", "DrawTriangles", "SetAlphaOp 1, 0", "SetColorOp 1, 1", "SetColorArg1 1, 2",
          "SetColorArg2 1, 0", "SetTexture 1, none", "SetFog on", "SetLighting on"}},
        // Only an alpha map: no texture at all, on either stage (and no environment map: the load took the
        // flag away for want of a second texture).
        {"Ghost.EnvMap",
         {"ApplyStateBlock 100",
          "ApplyStateBlock " + std::to_string(scene->FindMesh("Ghost.EnvMap")->StateBlock),
          "SetTexture 0, none", "SetTexture 1, none", "SetMaterial", "DrawTriangles", "SetFog on",
          "SetLighting on"}},
        {"Ball.Mirror",
         {"ApplyStateBlock 100",
          "ApplyStateBlock " + std::to_string(scene->FindMesh("Ball.Mirror")->StateBlock),
          "SetTexture 0, wall.png", "SetTexture 1, target", "SetMaterial", "DrawTriangles",
          "SetEnvironmentMapping 1, off", "SetAlphaOp 1, 0", "SetColorOp 1, 1", "SetColorArg1 1, 2",
          "SetColorArg2 1, 0", "SetTexture 1, none", "SetFog on", "SetLighting on"}},
        {"Glass.Alpha.NoFog",
         {"ApplyStateBlock 100", "SetFog off",
          "ApplyStateBlock " + std::to_string(scene->FindMesh("Glass.Alpha.NoFog")->StateBlock),
          "SetTexture 0, wall.png", "SetTexture 1, none", "SetMaterial", "DrawTriangles", "SetAlphaBlend off",
          "SetDepthWrite on", "SetFog on", "SetLighting on"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mesh);
        device.calls.clear();
        device.Materials.clear();
        scene->DrawMesh(*scene->FindMesh(c.mesh));
        std::vector<std::string> calls;
        for (const std::string& call : device.calls)
            if (call != "world")
                calls.push_back(call.rfind("DrawTriangles", 0) == 0 ? "DrawTriangles" : call);
        EXPECT_EQ(calls, c.expected);
    }

    // The material as lighting sees it: emissive = diffuse; a mesh without material gets zeros.
    device.Materials.clear();
    scene->DrawMesh(*scene->FindMesh("Chrome.EnvMap"));
    scene->DrawMesh(*scene->FindMesh("Bare"));
    ASSERT_EQ(device.Materials.size(), 2u);
    EXPECT_FLOAT_EQ(device.Materials[0].diffuse[1], 0.25f);
    EXPECT_FLOAT_EQ(device.Materials[0].emissive[2], 1.0f);
    EXPECT_FLOAT_EQ(device.Materials[0].ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(device.Materials[1].diffuse[0], 0.0f);
    EXPECT_FLOAT_EQ(device.Materials[1].emissive[0], 0.0f);
}

TEST_F(SceneDevice, BinMapWithoutLightsDrawsWithoutTheSecondStage)
{
    CScene source;
    AddMaterial(source, "Bark", {{"Diffuse", "wall.png"}, {"Reflection", "sky.png"}});
    AddTriangle(source, "Lit.BinMap", "Bark");
    auto scene = Load(source);
    scene->PrepareTextures();
    LookAlongZ();
    device.calls.clear();
    scene->DrawFrame(1);
    EXPECT_EQ(device.CallsStartingWith("SetTexture 1"),
              (std::vector<std::string>{"SetTexture 1, none", "SetTexture 1, none", "SetTexture 1, none"}));
    // The light-map coordinates were left alone (no light to map from).
    ASSERT_EQ(device.Buffer(0)->Vertices.size(), 3u);
    EXPECT_FLOAT_EQ(device.Buffer(0)->Vertices[0].u1, 0.0f);

    // With a light the second texture is bound and the coordinates follow the light's direction.
    CScene lit;
    AddMaterial(lit, "Bark", {{"Diffuse", "wall.png"}, {"Reflection", "sky.png"}});
    AddTriangle(lit, "Lit.BinMap", "Bark");
    AddLight(lit, "Sun", {0, 0, -10});
    auto second = Load(lit);
    second->PrepareTextures();
    device.calls.clear();
    second->DrawFrame(1);
    EXPECT_EQ(device.CallsStartingWith("SetTexture 1")[0], "SetTexture 1, sky.png");
    const auto* buffer = static_cast<const CKeptVertexBuffer*>(second->FindMesh("Lit.BinMap")->VertexBuffer);
    // Light straight behind the camera: yaw -pi/2 and pitch 0; the normal (0, 0, -1) gives u1 = (1 - 0.2)
    // / 2.
    EXPECT_NEAR(buffer->Vertices[0].u1, 0.4f, 1e-5f);
    EXPECT_NEAR(buffer->Vertices[0].v1, 0.5f, 1e-5f);
}

TEST_F(SceneDevice, DrawFrameOrderWithBoxesAndCounter)
{
    CScene source;
    AddTriangle(source, "Shown");
    AddTriangle(source, "Away", "", {0, 0, -50}); // behind the camera
    AddTriangle(source, "Hidden.Hide");
    auto scene = Load(source);
    scene->ShowBoxes = true;
    scene->ShowMeshCount = true;
    LookAlongZ();
    device.calls.clear();
    scene->DrawFrame(2);
    EXPECT_EQ(scene->DrawnMeshCount, 1);
    EXPECT_EQ(scene->DrawnFaceSum, 1u);
    EXPECT_EQ(scene->FaceTotal, 3u);
    // One mesh drawn with a white box, two boxes in red; each box: two strips of 5 and a list of 8.
    EXPECT_EQ(
        device.CallsStartingWith("Draw"),
        (std::vector<std::string>{"DrawTriangles vb0", "Draw 2, 5", "Draw 2, 5", "Draw 1, 8", "Draw 2, 5",
                                  "Draw 2, 5", "Draw 1, 8", "Draw 2, 5", "Draw 2, 5", "Draw 1, 8"}));
    EXPECT_EQ(device.Drawn[0][0].color, 0xFFFFFFFFu);
    EXPECT_EQ(device.Drawn[3][0].color, 0xFFFF0000u);
    EXPECT_EQ(device.CallsStartingWith("CreateFont"), (std::vector<std::string>{"CreateFont font1.png"}));
    // The frame ends with stage 1 off and the identity world matrix for the layers above.
    const std::vector<std::string> tail(device.calls.end() - 3, device.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"SetAlphaOp 1, 0", "SetTexture 1, none", "world"}));
    const Matrix identity = IdentityMatrix();
    EXPECT_EQ(device.GetWorldMatrix(), identity);
}

TEST_F(SceneDevice, MotionBlurPassesDepthThenColourAtFallingAlpha)
{
    CScene source;
    AddTriangle(source, "Shown");
    auto scene = Load(source);
    scene->SetRenderMode(1);
    scene->SetBlurImageCount(3);
    scene->SetBlurTimeOffset(1);
    LookAlongZ();
    device.calls.clear();
    scene->DrawFrame(5);
    EXPECT_EQ(device.CallsStartingWith("SetTextureFactor"),
              (std::vector<std::string>{"SetTextureFactor " + std::to_string(255u << 24),
                                        "SetTextureFactor " + std::to_string(170u << 24),
                                        "SetTextureFactor " + std::to_string(85u << 24)}));
    EXPECT_EQ(device.CallsStartingWith("Clear"), (std::vector<std::string>{"Clear 1", "Clear 1", "Clear 1"}));
    // Each image: the depth pass with colour writes off draws the buffer, then the colour pass.
    const std::vector<std::string> image = device.CallsFrom("SetDepthFunc 1");
    const std::vector<std::string> expectedStart = {
        "SetDepthFunc 1",     "SetDepthTest on",      "SetDepthWrite on",      "SetLighting off",
        "SetTexture 0, none", "SetTexture 1, none",   "SetColorWriteMask off", "world",
        "DrawTriangles vb0",  "SetColorWriteMask on", "SetDepthFunc 3"};
    ASSERT_GE(image.size(), expectedStart.size());
    EXPECT_EQ(std::vector<std::string>(image.begin(), image.begin() + expectedStart.size()), expectedStart);
    EXPECT_EQ(device.calls.back(), "world");
}

TEST_F(SceneDevice, MirrorPassSixFacesOfEveryOtherMeshOnlyWhenInView)
{
    device.CubeMapSupport = true;
    CScene source;
    AddTriangle(source, "Ball.Mirror");
    AddTriangle(source, "Wall", "", {0, 0, 20});
    auto scene = Load(source);
    LookAlongZ();
    device.calls.clear();
    scene->DrawFrame(1);
    EXPECT_EQ(device.CallsStartingWith("SetRenderTarget"),
              (std::vector<std::string>{"SetRenderTarget target", "SetRenderTarget target",
                                        "SetRenderTarget target", "SetRenderTarget target",
                                        "SetRenderTarget target", "SetRenderTarget target",
                                        "SetRenderTarget none"}));
    // The wall straight ahead of the ball is in the view of one cube face only; then the frame draws it.
    EXPECT_EQ(device.CallsStartingWith("DrawTriangles vb1").size(), 2u);
    EXPECT_EQ(device.CallsStartingWith("Clear"), std::vector<std::string>(6, "Clear 3"));

    // A mirror out of view renders no faces.
    device.SetCameraTarget(0, 0, -1, 0);
    device.ApplyCamera();
    device.calls.clear();
    scene->DrawFrame(1);
    EXPECT_EQ(device.CallsStartingWith("SetRenderTarget"),
              (std::vector<std::string>{"SetRenderTarget none"}));
}

// The mirror's cube faces see what the main camera does not: a wall behind the viewer is culled from the
// frame yet drawn into the face that looks at it.
TEST_F(SceneDevice, MirrorReflectsStaticMeshesBehindTheViewer)
{
    device.CubeMapSupport = true;
    CScene source;
    AddTriangle(source, "Ball.Mirror", "", {0, 0, 10});
    AddTriangle(source, "Wall", "", {0, 0, -20});
    auto scene = Load(source);
    LookAlongZ();
    device.calls.clear();
    scene->DrawFrame(1);
    EXPECT_EQ(scene->DrawnMeshCount, 1); // the ball
    const std::vector<std::string> mirrorPass = device.CallsFrom("SetRenderTarget target");
    const auto end = std::find(mirrorPass.begin(), mirrorPass.end(), "SetRenderTarget none");
    EXPECT_EQ(std::count(mirrorPass.begin(), end, "DrawTriangles vb1"), 1);
    EXPECT_EQ(std::count(end, mirrorPass.end(), "DrawTriangles vb1"), 0);
}

// A skinned mesh whose pivot lies far from the origin stays drawn after its first frame (skinning leaves
// it an identity world matrix, with which its file box would sit at the origin, out of view).
TEST_F(SceneDevice, SkinnedMeshAwayFromTheOriginStaysInView)
{
    CScene source;
    SampleScenes::AddSkinnedStrip(source);
    source.Meshes.back()->Position = {-60, 0, 0, 0};
    auto scene = Load(source);
    ASSERT_NE(scene->Meshes[0]->Flags & MeshFlag::Skinned, 0u);
    device.SetNearPlane(1);
    device.SetFarPlane(1000);
    device.SetCameraPosition(-60, 2, -10, 0);
    device.SetCameraTarget(-60, 2, 0, 0);
    device.ApplyCamera();
    for (float frame : {1.0f, 2.0f, 3.0f})
    {
        scene->DrawFrame(frame);
        EXPECT_EQ(scene->DrawnMeshCount, 1) << frame;
        EXPECT_TRUE(scene->IsMeshInView(*scene->Meshes[0])) << frame;
    }
}

// A level drawn at its root's place is tested for view there too: a level modelled far to the side of its
// root is not culled when the camera sees the root's place.
TEST_F(SceneDevice, LevelOfDetailTestedForViewWhereItIsDrawn)
{
    CScene source;
    AddTriangle(source, "Tree.RootLod", "", {0, 0, 20});
    AddTriangle(source, "Tree.Lod.d50", "", {-300, 0, 20});
    auto scene = Load(source);
    LookAlongZ();
    for (float frame : {1.0f, 2.0f})
    {
        scene->DrawFrame(frame);
        EXPECT_EQ(scene->DrawnMeshCount, 1) << frame;
    }
    const CMesh* level = scene->FindMesh("Tree.Lod.d50");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->Flags & MeshFlag::Hide, 0u);
    EXPECT_TRUE(scene->IsMeshInView(*level));
}

TEST_F(SceneDevice, HalosFadeByVisibilityAndRestoreFog)
{
    FrameClock::SetFixedStep(true, 90.0f); // 1/90 s a step: a full fade takes 10 steps
    FrameClock::SetFrameNumber(100);
    CScene source;
    CLight& lamp = AddLight(source, "Lamp.Halo.m\"glow.png\"", {0, 0, 10});
    lamp.SetUserProperties("Strength = 10");
    AddLight(source, "Dark.Halo.m\"glow.png\"", {0, 0, 20}).SetUserProperties("Strength = 0");
    auto scene = Load(source);
    scene->PrepareTextures();
    LookAlongZ();
    device.SetFogParameters(1, 10, 100, 0.5f);
    device.SetFog(true);

    CLight* halo = scene->HaloLights[0];
    std::vector<float> intensities;
    auto frame = [&](uint32_t step, bool visible)
    {
        FrameClock::SetFrameNumber(step);
        device.Visible = visible;
        scene->DrawFrame(1);
        intensities.push_back(halo->Intensity);
    };
    for (uint32_t step = 100; step <= 106; ++step)
        frame(step, true);
    frame(120, true);
    for (uint32_t step = 121; step <= 123; ++step)
        frame(step, false);
    frame(124, true);
    frame(140, false);
    frame(150, false);
    // Each change starts from the intensity of the moment: a tenth a step up while visible, down while
    // hidden, at most 1, nothing below 0.
    const std::vector<float> expected = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f,
                                         1.0f, 1.0f, 0.9f, 0.8f, 0.8f, 0.8f, 0.0f};
    ASSERT_EQ(intensities.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(intensities[i], expected[i], 1e-4f) << "frame " << i;

    // The fog for halos (start and end doubled, density halved) and the fog as it was afterwards.
    device.calls.clear();
    frame(160, true);
    EXPECT_EQ(
        device.CallsStartingWith("SetFogParameters"),
        (std::vector<std::string>{"SetFogParameters 1, 20, 200, 0.25", "SetFogParameters 1, 10, 100, 0.5"}));
    EXPECT_TRUE(device.IsFogOn());
    EXPECT_EQ(device.GetFogParameters().start, 10.0f);

    // The quad: grey of the intensity, centred on the light, facing the camera; strength 0 gives a quad of
    // no size and no division by zero.
    device.Drawn.clear();
    frame(161, true);
    ASSERT_EQ(device.Drawn.size(), 2u);
    const std::vector<Vertex>& quad = device.Drawn[0];
    ASSERT_EQ(quad.size(), 4u);
    float cx = 0, cy = 0, cz = 0;
    for (const Vertex& v : quad)
    {
        cx += v.x / 4;
        cy += v.y / 4;
        cz += v.z / 4;
        EXPECT_FLOAT_EQ(v.z, 10.0f);
    }
    EXPECT_NEAR(cx, 0.0f, 1e-5f);
    EXPECT_NEAR(cy, 0.0f, 1e-5f);
    // Half-size 0.1 x distance 10 x 0.01 x strength 10 = 0.1.
    EXPECT_NEAR(std::fabs(quad[1].x - quad[0].x), 0.2f, 1e-5f);
    EXPECT_EQ(quad[0].color & 0xFFFFFF, 0x191919u); // 0.1 x 255
    for (const Vertex& v : device.Drawn[1])
    {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        EXPECT_FLOAT_EQ(v.x, 0.0f);
        EXPECT_FLOAT_EQ(v.z, 20.0f);
    }
    FrameClock::SetFixedStep(false, 0.0f);
}

TEST_F(SceneDevice, ParticleStreamsUpdateAndDrawFacingTheCamera)
{
    FrameClock::SetFixedStep(true, 10.0f);
    FrameClock::SetFrameNumber(0);
    CScene source;
    AddLight(source, "Jet.ParticleGenSrc.c3.m\"spark.png\"", {0, 0, 0});
    AddLight(source, "Jet.ParticleGenDest", {0, 10, 0});
    auto scene = Load(source);
    scene->PrepareTextures();
    ASSERT_EQ(scene->ParticleStreams.size(), 1u);
    SceneParticleStream& stream = scene->ParticleStreams[0];
    // A particle born now flies along its velocity and falls: at a = 0.5 s, e = 2.
    stream.Particles[0].BirthTime = 0.0f;
    stream.Particles[0].LifeSpan = 5.0f;
    stream.Particles[0].Velocity = {1, 10, 0};
    // One at the end of its life is born again now from the origin.
    stream.Particles[1].BirthTime = -6.0f;
    stream.Particles[1].LifeSpan = 5.0f;
    device.SetCameraPosition(0, 0, -50, 0);
    device.SetCameraTarget(0, 0, 0, 0);
    device.ApplyCamera();
    FrameClock::SetFrameNumber(5);
    device.calls.clear();
    scene->DrawFrame(1);
    const SceneParticle& p = stream.Particles[0];
    EXPECT_NEAR(p.Position.x, 2.0f, 1e-5f);
    EXPECT_NEAR(p.Position.y, 20.0f - 10.0f, 1e-5f);
    EXPECT_NEAR(p.Fade, 0.9f, 1e-5f);
    EXPECT_FLOAT_EQ(stream.Particles[1].BirthTime, 0.5f);
    EXPECT_GE(stream.Particles[1].LifeSpan, 5.0f);
    EXPECT_LE(stream.Particles[1].LifeSpan, 9.0f);
    EXPECT_EQ(std::floor(stream.Particles[1].LifeSpan), stream.Particles[1].LifeSpan);

    const std::vector<std::string> expected = {
        "SetLighting off",  "SetDepthWrite off",       "SetAlphaOp 0, 1",   "SetAlphaArg1 0, 1",
        "SetSrcBlend 1",    "SetDestBlend 1",          "SetCullMode 0",     "SubmitParticles 3",
        "SetColorOp 0, 1",  "SetColorArg1 0, 2",       "SetColorArg2 0, 0", "SetAlphaBlend on",
        "SetDepthTest off", "SetTexture 0, spark.png", "Draw 4, 4",         "Draw 4, 4",
        "Draw 4, 4",        "SetAlphaBlend off",       "SetDepthTest on",   "SetCullMode 1",
        "SetDepthWrite on"};
    std::vector<std::string> calls;
    for (const std::string& c : device.calls)
        if (c != "world") calls.push_back(c);
    // From the stream's first state (seven before SubmitParticles) on.
    const auto submit = std::find(calls.begin(), calls.end(), "SubmitParticles 3");
    ASSERT_NE(submit, calls.end());
    ASSERT_GE(submit - calls.begin(), 7);
    ASSERT_GE(calls.end() - submit, static_cast<long>(expected.size()) - 7);
    EXPECT_EQ(std::vector<std::string>(submit - 7, submit - 7 + static_cast<long>(expected.size())),
              expected);
    // The quad: 0.1 x 75 = 7.5 to each side of the particle, in the camera's plane (z stays).
    const std::vector<Vertex>& quad = device.Drawn[0];
    EXPECT_NEAR(quad[1].x - quad[0].x, 15.0f, 1e-4f);
    EXPECT_NEAR(quad[0].z, p.Position.z, 1e-4f);
    EXPECT_EQ(quad[0].color & 0xFF, 229u); // 0.9 x 255
    FrameClock::SetFixedStep(false, 0.0f);
}

TEST_F(SceneDevice, RestoreForLayersAbovePutsBackTheCameraOfBeforeTheFrames)
{
    CScene source;
    SampleScenes::AddCameraPath(source);
    AddTriangle(source, "Shown");
    source.FrameCount = 100;
    auto scene = Load(source);
    device.SetCameraPosition(1, 2, 3, 0);
    device.SetCameraTarget(4, 5, 6, 0);
    device.SetFieldOfView(0.5f);
    device.SetNearPlane(2);
    device.SetFarPlane(300);
    device.ApplyCamera();
    const Matrix view = device.GetViewMatrix();
    scene->DrawFrame(10);
    scene->DrawFrame(20);
    EXPECT_NE(device.GetViewMatrix(), view);
    scene->RestoreForLayersAbove();
    EXPECT_EQ(device.GetViewMatrix(), view);
    EXPECT_EQ(device.GetCameraPosition()[2], 3.0f);
    EXPECT_EQ(device.GetCameraTarget()[0], 4.0f);
    EXPECT_EQ(device.GetFieldOfView(), 0.5f);
    EXPECT_EQ(device.GetFarPlane(), 300.0f);
    EXPECT_EQ(device.GetWorldMatrix(), IdentityMatrix());
}

TEST_F(SceneDevice, LoadingMessageOpensTheLog)
{
    CScene source;
    AddTriangle(source, "Shown");
    mdltest::LogCapture log;
    auto scene = Load(source);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front(), "-- Loading MDL ------------------");
}

// The show's garden: its flame registers as a procedural fire texture, the fire pit's quads draw blended
// and unculled, and the cart, its chimney and the smoke's mouth ride the track together.
TEST_F(SceneDevice, GardenRegistersItsFlameAndTheCartRidesTheTrack)
{
    Put("flame.jpg", fixtures::SolidJpeg(8, 16, 0));
    auto source = SampleScenes::MakeGarden();
    auto scene = Load(*source);
    scene->PrepareTextures();
    EXPECT_NE(device.FindDynamicTexture("flame"), nullptr);
    const CMesh* fire = scene->FindMesh("Fire.Alpha.NoCull");
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(fire->Flags & 0x201u, 0x201u);
    const CMesh* engine = scene->FindMesh("Engine");
    const CMesh* chimney = scene->FindMesh("Chimney");
    const CMesh* mouth = scene->FindMesh("SmokeOut.Hide");
    ASSERT_TRUE(engine && chimney && mouth);
    EXPECT_NE(mouth->Flags & 0x4u, 0u);
    for (const float frame : {0.0f, 60.0f, 150.0f, 300.0f})
    {
        const auto e = engine->GetPosition(frame), c = chimney->GetPosition(frame),
                   m = mouth->GetPosition(frame);
        EXPECT_NEAR(std::hypot(e[0], e[2]), 120.0f, 3.0f) << frame;
        EXPECT_NEAR(c[0], e[0], 1e-3f) << frame;
        EXPECT_NEAR(m[2], e[2], 1e-3f) << frame;
        EXPECT_GT(m[1], c[1]) << frame;
    }
    // A quarter lap after the start the cart is on the +z side of the track.
    EXPECT_NEAR(engine->GetPosition(120)[2], 120.0f, 3.0f);
    EXPECT_NE(scene->FindCamera("Garden"), nullptr);
    EXPECT_NE(scene->FindCamera("Flower"), nullptr);
}
