// Per-frame vertex work against hand-computed values: normals, morphing, a two-bone skinned strip, and
// the dynamic-light values.
#include "scene/MeshPose.h"

#include "scene/Animation.h"
#include "scene/MeshFlags.h"
#include "scene/Scene.h"
#include "scene/SceneSetup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
Vertex At(float x, float y, float z)
{
    Vertex v{};
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

AnimKey Key(uint32_t frame, float x, float y = 0, float z = 0, float w = 0)
{
    AnimKey k;
    k.value[0] = x;
    k.value[1] = y;
    k.value[2] = z;
    k.value[3] = w;
    k.frame = frame;
    return k;
}

void ExpectPosition(const Vertex& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

void ExpectNormal(const Vertex& v, float x, float y, float z)
{
    EXPECT_NEAR(v.nx, x, 1e-5f);
    EXPECT_NEAR(v.ny, y, 1e-5f);
    EXPECT_NEAR(v.nz, z, 1e-5f);
}
} // namespace

TEST(VertexWork, NormalsFromFaces)
{
    CMesh mesh;
    // A quad folded along its diagonal: one face in the z = 0 plane, one in the x = 0 plane.
    mesh.Vertices = {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), At(0, 0, -1), At(5, 5, 5)};
    mesh.Vertices[4].nx = 3.0f; // not used by any face: its normal becomes 0
    mesh.Faces = {{0, 1, 2}, {0, 2, 3}, {0, 0, 1}, {0, 1, 99}};
    RecomputeNormals(mesh);
    const float h = std::sqrt(0.5f);
    ExpectNormal(mesh.Vertices[1], 0, 0, 1);
    ExpectNormal(mesh.Vertices[3], -1, 0, 0); // (0,1,0) x (0,-1,-1)
    ExpectNormal(mesh.Vertices[0], -h, 0, h);
    ExpectNormal(mesh.Vertices[2], -h, 0, h);
    ExpectNormal(mesh.Vertices[4], 0, 0, 0);
}

TEST(VertexWork, MorphBlendsTheSegmentAroundTheFrame)
{
    CMesh src, first, second;
    src.MorphStartFrame = 0;
    src.MorphEndFrame = 29;
    first.MorphStartFrame = 30;
    first.MorphEndFrame = 59;
    second.MorphStartFrame = 60;
    second.MorphEndFrame = 90;
    src.WorkingCopy = {At(0, 0, 0)};
    first.WorkingCopy = {At(29, 0, 0)};
    second.WorkingCopy = {At(29, 58, 0)};
    src.MorphChain = {&src, &first, &second};
    struct Case
    {
        float t;
        float x, y;
    };
    const Case cases[] = {
        {14.5f, 14.5f, 0},     // segment 0, w = 0.5
        {1.0f, 1.0f, 0},       //
        {44.5f, 29.0f, 29.0f}, // segment 1, w = 0.5
        {29.5f, -7, -7},       // between segments: left as it was
        {0.0f, -7, -7},        // the bounds themselves are outside
        {75.0f, -7, -7},       // the last entry starts no segment
    };
    for (const Case& c : cases)
    {
        src.Vertices = {At(-7, -7, 0)};
        Morph(src, c.t);
        ExpectPosition(src.Vertices[0], c.x, c.y, 0);
    }
}

TEST(VertexWork, TwoBoneStrip)
{
    CMesh mesh;
    mesh.WorkingCopy = {At(0, 0, 0), At(3, 0, 0), At(1, 1, 1)};
    mesh.Vertices = mesh.WorkingCopy;
    mesh.World[12] = 4.0f;
    auto root = std::make_unique<CBone>();
    root->OwnBlock->Position = {Key(0, 1, 0, 0)};
    root->OwnBlock->Rotation = {Key(0, 0, 0, 0, 1)};
    root->Weights = {{0, 1.0f}, {1, 0.5f}, {7, 1.0f}}; // index 7 is past the vertices
    auto tip = std::make_unique<CBone>();
    const float h = std::sqrt(0.5f);
    tip->OwnBlock->Rotation = {Key(0, 0, 0, 0, 1), Key(10, 0, 0, h, h)};
    tip->BoneMatrix[12] = -2.0f; // back from the tip's rest place
    tip->Weights = {{1, 0.5f}};
    mesh.Bones.push_back(std::move(root));
    mesh.Bones.push_back(std::move(tip));

    Skin(mesh, 10.0f);
    ExpectPosition(mesh.Vertices[0], 1, 0, 0);
    // Half of (3,0,0) + (1,0,0) and half of ((3,0,0) - (2,0,0)) turned a quarter about z: (0,-1,0).
    ExpectPosition(mesh.Vertices[1], 2.0f, -0.5f, 0);
    ExpectPosition(mesh.Vertices[2], 0, 0, 0); // no weights: nothing
    EXPECT_EQ(mesh.World, IdentityMatrix());

    // At frame 0 the tip does not turn: half of (4,0,0) and half of (1,0,0).
    Skin(mesh, 0.0f);
    ExpectPosition(mesh.Vertices[1], 2.5f, 0, 0);
    // A bone without any keys keeps its file position as its translation.
    mesh.Bones[0]->OwnBlock->Position.clear();
    mesh.Bones[0]->OwnBlock->Rotation.clear();
    mesh.Bones[0]->Position = {0, 0, 2, 0};
    Skin(mesh, 0.0f);
    ExpectPosition(mesh.Vertices[0], 0, 0, 2);
}

TEST(VertexWork, LightValuesFromKeysOnly)
{
    CLight light;
    light.Position = {1, 2, 3, 0};
    light.Target = {4, 5, 6, 0};
    light.Colour = {0.1f, 0.2f, 0.3f};
    light.OuterCone = 0.8f;
    light.InnerCone = 0.4f;
    CAnimBlock block, target;
    block.Colour = {Key(0, 1, 0.5f, 0.25f)};
    light.AnimBlock = &block;
    light.TargetBlock = &target;
    // No position, cone or target keys: the file values stay (the tracks are never indexed).
    PoseLight(light, 5.0f);
    EXPECT_EQ(light.Position, (std::array<float, 4>{1, 2, 3, 0}));
    EXPECT_EQ(light.Target, (std::array<float, 4>{4, 5, 6, 0}));
    EXPECT_EQ(light.Colour, (Vec3{1, 0.5f, 0.25f}));
    EXPECT_EQ(light.OuterCone, 0.8f);

    block.Position = {Key(0, 7, 8, 9)};
    block.OuterCone = {Key(0, 0.6f)};
    block.InnerCone = {Key(0, 0.3f)};
    target.Position = {Key(0, -1, -2, -3)};
    PoseLight(light, 5.0f);
    EXPECT_EQ(light.Position, (std::array<float, 4>{7, 8, 9, 0}));
    EXPECT_EQ(light.Target, (std::array<float, 4>{-1, -2, -3, 0}));
    EXPECT_FLOAT_EQ(light.OuterCone, 0.6f);
    EXPECT_FLOAT_EQ(light.InnerCone, 0.3f);

    // A target block alone moves the target; colour and cones need the light's own block.
    CLight lone;
    lone.TargetBlock = &target;
    lone.Colour = {0.5f, 0.5f, 0.5f};
    PoseLight(lone, 0.0f);
    EXPECT_EQ(lone.Target, (std::array<float, 4>{-1, -2, -3, 0}));
    EXPECT_EQ(lone.Colour, (Vec3{0.5f, 0.5f, 0.5f}));
}

TEST(VertexWork, FramePassInDrawOrder)
{
    CScene scene;
    auto add = [&](const std::string& name, std::vector<Vertex> vertices)
    {
        auto mesh = std::make_unique<CMesh>();
        mesh->SetName(name);
        mesh->Vertices = std::move(vertices);
        mesh->Faces = {{0, 1, 2}};
        ApplyNameFlags(*mesh);
        return scene.AddMesh(std::move(mesh));
    };
    CMesh* src = add("Sheet.MorphSrc.f0", {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)});
    CMesh* dest = add("Sheet.MorphDest.f20.c0", {At(0, 0, 0), At(0, 0, -1), At(0, 1, 0)});
    CMesh* hidden = add("Ghost.Normals.Hide", {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)});
    PrepareScene(scene);
    ASSERT_EQ(src->MorphChain.size(), 2u);
    src->MorphEndFrame = 20; // the source's own end: the segment runs from 0 to 20

    PoseMeshVertices(scene, 10.0f);
    // Normals first, from the shape before this frame's morph: the sheet in the z = 0 plane.
    ExpectNormal(src->Vertices[1], 0, 0, 1);
    // Then the morph halfway: vertex 1 between (1,0,0) and (0,0,-1).
    ExpectPosition(src->Vertices[1], 0.5f, 0, -0.5f);
    // The destination is not drawn and the hidden mesh is skipped: their normals stay unset.
    ExpectNormal(dest->Vertices[1], 0, 0, 0);
    ExpectNormal(hidden->Vertices[1], 0, 0, 0);

    PoseMeshVertices(scene, 10.0f);
    // Next frame the normals follow the morphed shape.
    const Vertex& v = src->Vertices[1];
    EXPECT_GT(std::abs(v.nx), 0.1f);
}
