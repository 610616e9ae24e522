// Writer -> reader: every object kind comes back as it was written.
#include "scene/SceneTestHelpers.h"

#include "scene/ChunkFile.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"

#include <gtest/gtest.h>

using namespace mdltest;

namespace
{
// Compares two animation tracks key by key. A size mismatch stops this helper before the loop, so
// it never indexes past the shorter track. The four value components must match within 1e-5 and
// the field of view within 1e-6; frame, roll and the first extra entry must match exactly. The
// `what` label names the failing track in each message.
void ExpectKeysNear(const AnimTrack& a, const AnimTrack& b, const char* what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ(a[i].frame, b[i].frame) << what;
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(a[i].value[k], b[i].value[k], 1e-5) << what << " key " << i;
        EXPECT_NEAR(a[i].fieldOfView, b[i].fieldOfView, 1e-6) << what;
        EXPECT_EQ(a[i].roll, b[i].roll) << what;
        // Only the first entry of `extra` is compared; any further entries may differ without
        // failing the test.
        EXPECT_EQ(a[i].extra[0], b[i].extra[0]) << what;
    }
}

// Checks the block's name, then each of its eight tracks through ExpectKeysNear, labelled so that
// a failure says which track differs.
void ExpectBlock(const CAnimBlock& a, const CAnimBlock& b)
{
    EXPECT_EQ(a.Name, b.Name);
    ExpectKeysNear(a.Position, b.Position, "position");
    ExpectKeysNear(a.Rotation, b.Rotation, "rotation");
    ExpectKeysNear(a.Scale, b.Scale, "scale");
    ExpectKeysNear(a.FieldOfView, b.FieldOfView, "field of view");
    ExpectKeysNear(a.Roll, b.Roll, "roll");
    ExpectKeysNear(a.Colour, b.Colour, "colour");
    ExpectKeysNear(a.OuterCone, b.OuterCone, "outer cone");
    ExpectKeysNear(a.InnerCone, b.InnerCone, "inner cone");
}

// Positions and the first texture coordinates must match exactly, while normals may drift by 1e-6.
// For colour, a written 0xFF123456 is expected back as 0x7F123456 on a lit mesh and as 0x7FFFFFFF
// on a ".NoLight" one.
void ExpectVertex(const Vertex& a, const Vertex& b, bool noLight)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_NEAR(a.nx, b.nx, 1e-6);
    EXPECT_NEAR(a.ny, b.ny, 1e-6);
    EXPECT_NEAR(a.nz, b.nz, 1e-6);
    // The file keeps RGB; reading sets alpha 0x7F; ".NoLight" meshes come back white.
    EXPECT_EQ(noLight ? 0x7FFFFFFFu : (a.color & 0xFFFFFF) | 0x7F000000u, b.color);
    EXPECT_EQ(a.u0, b.u0);
    EXPECT_EQ(a.v0, b.v0);
    // The second texture coordinates are not taken from the input: the read vertex must carry
    // copies of its own first pair.
    EXPECT_EQ(b.u1, b.u0);
    EXPECT_EQ(b.v1, b.v0);
}

// Walks meshes, cameras, lights, materials and animation blocks index by index, so the reader must
// return each list in the order it was written. Every size check is an ASSERT, which leaves the
// helper before mismatched vectors are indexed.
void ExpectSameScene(const CScene& in, const CScene& out)
{
    EXPECT_EQ(in.FrameCount, out.FrameCount);
    ASSERT_EQ(in.Meshes.size(), out.Meshes.size());
    for (size_t i = 0; i < in.Meshes.size(); ++i)
    {
        const CMesh& a = *in.Meshes[i];
        const CMesh& b = *out.Meshes[i];
        // Adds the mesh name to every failure reported from the vertex and bone checks below.
        SCOPED_TRACE(a.Name);
        EXPECT_EQ(a.Name, b.Name);
        EXPECT_EQ(a.MaterialName, b.MaterialName);
        EXPECT_EQ(a.Position, b.Position);
        EXPECT_EQ(a.BoxMax, b.BoxMax);
        EXPECT_EQ(a.BoxMin, b.BoxMin);
        // Parents belong to different scenes, so they are compared by name, with an empty string
        // standing for no parent.
        EXPECT_EQ(a.Parent ? a.Parent->Name : "", b.Parent ? b.Parent->Name : "");
        ASSERT_EQ(a.Vertices.size(), b.Vertices.size());
        for (size_t v = 0; v < a.Vertices.size(); ++v)
            ExpectVertex(a.Vertices[v], b.Vertices[v], a.Name.find(".NoLight") != std::string::npos);
        EXPECT_EQ(a.Faces, b.Faces);
        EXPECT_EQ(a.FaceCount, b.FaceCount);
        ASSERT_EQ(a.Bones.size(), b.Bones.size());
        for (size_t k = 0; k < a.Bones.size(); ++k)
        {
            EXPECT_EQ(a.Bones[k]->Name, b.Bones[k]->Name);
            EXPECT_EQ(a.Bones[k]->BoneMatrix, b.Bones[k]->BoneMatrix);
            EXPECT_EQ(a.Bones[k]->Weights, b.Bones[k]->Weights);
            EXPECT_EQ(a.Bones[k]->Parent ? a.Bones[k]->Parent->Name : "",
                      b.Bones[k]->Parent ? b.Bones[k]->Parent->Name : "");
            ExpectBlock(*a.Bones[k]->OwnBlock, *b.Bones[k]->OwnBlock);
        }
    }
    ASSERT_EQ(in.Cameras.size(), out.Cameras.size());
    for (size_t i = 0; i < in.Cameras.size(); ++i)
    {
        EXPECT_EQ(in.Cameras[i]->Name, out.Cameras[i]->Name);
        EXPECT_EQ(in.Cameras[i]->Position, out.Cameras[i]->Position);
        EXPECT_NEAR(in.Cameras[i]->FieldOfView, out.Cameras[i]->FieldOfView, 1e-6);
        EXPECT_EQ(in.Cameras[i]->Roll, out.Cameras[i]->Roll);
        // A camera's target is compared only by its position.
        EXPECT_EQ(in.Cameras[i]->Target->Position, out.Cameras[i]->Target->Position);
    }
    ASSERT_EQ(in.Lights.size(), out.Lights.size());
    for (size_t i = 0; i < in.Lights.size(); ++i)
    {
        const CLight& a = *in.Lights[i];
        const CLight& b = *out.Lights[i];
        EXPECT_EQ(a.Name, b.Name);
        EXPECT_EQ(a.Type, b.Type);
        EXPECT_EQ(a.Position, b.Position);
        EXPECT_EQ(a.Target, b.Target);
        EXPECT_EQ(a.InnerCone, b.InnerCone);
        EXPECT_EQ(a.OuterCone, b.OuterCone);
        EXPECT_EQ(a.Colour, b.Colour);
        EXPECT_EQ(a.Strength, b.Strength);
        EXPECT_EQ(a.Range, b.Range);
        EXPECT_EQ(a.Attenuation1, b.Attenuation1);
        EXPECT_EQ(a.UserProperties, b.UserProperties);
    }
    ASSERT_EQ(in.Materials.size(), out.Materials.size());
    for (size_t i = 0; i < in.Materials.size(); ++i)
    {
        const CMaterial& a = *in.Materials[i];
        const CMaterial& b = *out.Materials[i];
        EXPECT_EQ(a.Name, b.Name);
        EXPECT_EQ(a.Ambient, b.Ambient);
        EXPECT_EQ(a.Diffuse, b.Diffuse);
        EXPECT_EQ(a.Specular, b.Specular);
        EXPECT_EQ(a.Transparency, b.Transparency);
        EXPECT_EQ(a.Maps, b.Maps);
    }
    ASSERT_EQ(in.AnimBlocks.size(), out.AnimBlocks.size());
    for (size_t i = 0; i < in.AnimBlocks.size(); ++i)
        ExpectBlock(*in.AnimBlocks[i], *out.AnimBlocks[i]);
    // The read scene's object list must hold exactly its meshes, camera targets and lights.
    // Cameras, materials and animation blocks are not counted in it.
    EXPECT_EQ(out.Objects.size(), out.Meshes.size() + out.CameraTargets.size() + out.Lights.size());
}

// One writer configuration. `name` labels the test instance, and `options` is handed unchanged to
// the writer.
struct RoundTripCase
{
    const char* name;
    ModelWriteOptions options;
};
// Lets GoogleTest print a failing case by its name.
std::ostream& operator<<(std::ostream& os, const RoundTripCase& c)
{
    return os << c.name;
}
class RoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};
} // namespace

TEST_P(RoundTrip, EveryObjectKindComesBack)
{
    auto in = SampleScenes::MakeEverything();
    // The scene is written to bytes in memory and read straight back, with no file in between.
    auto out = Read(CSceneChunkWriter(GetParam().options).Write(*in));
    ExpectSameScene(*in, *out);
}

// Three instantiations, one per writer option set. The naming lambda turns each case name into the
// test's suffix. As the file-size test below confirms, {true, false} turns on the extra track
// record.
INSTANTIATE_TEST_SUITE_P(Options, RoundTrip,
                         ::testing::Values(RoundTripCase{"Plain", {}},
                                           RoundTripCase{"ExtraTrackRecord", {true, false}},
                                           RoundTripCase{"FaceNormals", {false, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RoundTripFile, ExtraRecordIsReallyInTheFile)
{
    // The option must change the bytes: the rotation track chunks grow by one 28-byte record.
    auto scene = SampleScenes::MakeEverything();
    const auto plain = CSceneChunkWriter().Write(*scene);
    // With the sizes stated below, the file grows by 2 × 28 + 2 × 16 = 88 bytes.
    const auto extra = CSceneChunkWriter({true, false}).Write(*scene);
    // Rotation tracks: the strip's two bones; bone position tracks: the same two bones.
    EXPECT_EQ(extra.size(), plain.size() + 2 * 28 + 2 * 16);
}

TEST(RoundTripFile, NamesAndFlagsOfTheSampleScenes)
{
    // The scene takes only the file part of the given path as its name, without the directory.
    auto out = Read(CSceneChunkWriter().Write(*SampleScenes::MakeEverything()), "dir/Everything.ZephoMDL4");
    EXPECT_EQ(out->Name, "Everything.ZephoMDL4");
    CMesh* tube = out->FindMesh("Cylinder01.UserModif");
    ASSERT_NE(tube, nullptr);
    EXPECT_EQ(tube->Flags, 0x480u);
    EXPECT_EQ(tube->Parent, out->FindMesh("Cube01"));
    EXPECT_EQ(out->FindMesh("Water.UserModif.Normals")->Flags, 0x4A0u);
    // The expected flags are 0x40020 | 0x80 = 0x400A0.
    EXPECT_EQ(out->FindMesh("Blob.MorphSrc.f0")->Flags, 0x40020u | 0x80u);
    CMesh* dest = out->FindMesh("Blob.MorphDest.f30.c0");
    EXPECT_EQ(dest->Flags, 0x80000u);
    EXPECT_EQ(dest->MorphStartFrame, 30);
    // Relies on the mesh with every flag being the last mesh the sample scene adds.
    const CMesh* every = out->Meshes.back().get();
    // Every table flag and the destination's morph flag (its handler clears 0x80). The mesh is no morph
    // source (a source needs a destination sharing its prefix to load), so ".Loop" sets nothing.
    EXPECT_EQ(every->Flags, 0x1u | 0x100 | 0x10 | 0x4000 | 0x40 | 0x80000 | 0x200 |
                                0x10000 | 0x4 | 0x8 | 0x2000000 | 0x200000 | 0x400000 | 0x400 | 0x1000 |
                                0x800000 | 0x20 | 0x2000 | 0x4000000);
    EXPECT_EQ(every->MorphEndFrame, 9);
    EXPECT_EQ(every->MorphChainIndex, 1);
    EXPECT_EQ(every->Vertices[0].color & 0xFFFFFFu, 0xFFFFFFu); // .NoLight
}

TEST(RoundTripFile, ChunkTreeFollowsTheLayout)
{
    // The writer's tree read with the bare chunk file: one top-level scene header whose children are the
    // objects, every size consistent.
    auto scene = SampleScenes::MakeEverything();
    const auto bytes = CSceneChunkWriter().Write(*scene);
    CChunkFile file;
    file.OpenMemory(bytes, "x.zephomdl4");
    // At the top level, child 0 is the scene header with id 0x000001. Its total size equals the
    // whole buffer, so it encloses every other chunk.
    ASSERT_EQ(file.ReadChunkHeader(0), 0x000001);
    EXPECT_EQ(file.Current().totalSize, bytes.size());
    EXPECT_EQ(file.Current().dataSize, 4u);
    const uint32_t children = file.ChildCount();
    EXPECT_EQ(children, scene->Meshes.size() + scene->Cameras.size() + scene->Lights.size() +
                            scene->Materials.size() + scene->AnimBlocks.size());
    // Reading a child's header enters that chunk. PopChunk is needed before another sibling can be
    // read by index.
    EXPECT_EQ(file.ReadChunkHeader(0), 0x010001);
    file.PopChunk();
    // Out-of-order requests find the same children.
    EXPECT_EQ(file.ReadChunkHeader(children - 1), 0x110007);
    file.PopChunk();
    EXPECT_EQ(file.ReadChunkHeader(0), 0x010001);
    file.PopChunk();
    // An index equal to the child count is one past the last child and yields -1.
    EXPECT_EQ(file.ReadChunkHeader(children), -1);
}
