// The flat "MDL" 3.1 reader on byte fixtures: cameras, lights, meshes, markers, materials, animations
// with relative rotations, the slot placement and the refusals.
#include "scene/ModelBytes.h"
#include "scene/PlayerLoad.h"
#include "scene/SceneTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mdltest;

namespace
{
// Header counts for a flat file, zeroed except frames, whose default of 60 is what
// EveryObjectKindInItsSlot expects back as FrameCount.
struct FlatCounts
{
    // Declared in the order FlatHeader writes them, which is the order the reader takes them from
    // the header.
    uint32_t meshes = 0, materials = 0, animations = 0, frames = 60, cameras = 0, lights = 0, markers = 0;
};

// Writes the magic "MDL", then the version bytes 1 and 3, read as 3.1 (WrongVersion shows the
// first byte is the minor number), then the seven counts; the caller appends the records in the
// order the reader expects.
Bytes FlatHeader(const FlatCounts& c)
{
    Bytes b;
    b.Raw("MDL", 3).U8(1).U8(3);
    b.U32(c.meshes)
        .U32(c.materials)
        .U32(c.animations)
        .U32(c.frames)
        .U32(c.cameras)
        .U32(c.lights)
        .U32(c.markers);
    return b;
}

// A triangle mesh record with three vertices and one face (indices given).
void TriangleMesh(Bytes& b, const std::string& name, std::array<uint32_t, 3> face = {0, 1, 2},
                  std::vector<std::string> children = {})
{
    // Record layout: name, material name, vertex count, face count, then per vertex a position and
    // a normal.
    b.Short(name).Short("Mat");
    b.U32(3).U32(1);
    // The normals are chosen to show normalising: (0,0,2) is expected as nz = 1, the zero normal
    // (0,0,0) stays 0, and (3,0,4) gives nx = 3/5 = 0.6.
    b.F3(0, 0, 0).F3(0, 0, 2);
    b.F3(0, 1, 0).F3(0, 0, 0);
    b.F3(1, 0, 0).F3(3, 0, 4);
    b.U32(face[0]).U32(face[1]).U32(face[2]).F3(0, 0, 1);
    // Per vertex u, v and a colour; the test expects the top byte as 0x7F for both 0xFF and 0x00
    // here, with the low three bytes kept.
    b.F32(0.5f).F32(0.25f).U32(0xFF010203);
    b.F32(1).F32(1).U32(0x00AABBCC);
    b.F32(0).F32(1).U32(0);
    // Bounds are expected relative to the first of these three: (11,1,1)−(10,0,0) = (1,1,1) and
    // (9,−1,−1)−(10,0,0) = (−1,−1,−1).
    b.F3(10, 0, 0).F3(11, 1, 1).F3(9, -1, -1);
    b.U32(static_cast<uint32_t>(children.size()));
    for (const std::string& c : children)
        b.Short(c);
}
} // namespace

TEST(FlatReader, EveryObjectKindInItsSlot)
{
    FlatCounts counts;
    counts.cameras = 1;
    counts.lights = 1;
    counts.meshes = 2;
    counts.markers = 1;
    counts.materials = 1;
    counts.animations = 1;
    Bytes b = FlatHeader(counts);
    // Camera: name, position, target, field of view and roll; the 1.17 stored here is expected
    // back as 0.75, not as written.
    b.Short("Camera01").F3(1, 2, 3).F3(4, 5, 6).F32(1.17f).F32(0.5f);
    // Light: name, position, colour and strength; Halo comes from the ".Halo" in the name.
    b.Short("Omni.Halo").F3(7, 8, 9).F3(1, 0.5f, 0).F32(42);
    // "Nothing" names no mesh in the file, yet it is still expected in ChildNames.
    TriangleMesh(b, "Box.Alpha", {0, 1, 2}, {"Child", "Nothing"});
    TriangleMesh(b, "Child");
    // Marker: name, value, then position.
    b.Short("Mark01").F32(3.5f).F3(1, 1, 1);
    b.Short("Mat")
        .U32(2)
        .Short("a.jpg")
        .Short("b_alpha.png")
        .F3(0.1f, 0.1f, 0.1f)
        .F3(1, 1, 1)
        .F3(0, 0, 0)
        .U8(40)
        .U32(77);
    // Animation: 1 position, 1 roll, 1 field of view, 2 rotations, 1 scale.
    b.Short("Box.Alpha").U32(1).U32(1).U32(1).U32(2).U32(1);
    b.U32(0).F3(1, 2, 3);
    b.U32(0).F32(0.3f);
    b.U32(0).F32(1.56f);
    const float half = 3.14159265f / 2;
    b.U32(0).F3(0, 0, 1).F32(half).F32(7).F32(8); // 90 degrees about z
    b.U32(10).F3(0, 0, 1).F32(half).F32(0).F32(0);
    b.U32(0).F3(2, 2, 2);

    // Only the part after the last backslash becomes the scene's name.
    auto scene = Read(b.b, "c:\\models\\old.MDL");
    EXPECT_EQ(scene->Name, "old.MDL");
    EXPECT_EQ(scene->FrameCount, 60u);
    // Cameras, materials and animation blocks take no slot; each camera contributes its target, so
    // 1 + 1 + 2 + 1 = 5.
    ASSERT_EQ(scene->Objects.size(), 5u);
    // Slots: cameras' targets, lights, meshes, markers.
    EXPECT_EQ(scene->Objects[0], scene->CameraTargets[0].get());
    EXPECT_EQ(scene->Objects[1], scene->Lights[0].get());
    EXPECT_EQ(scene->Objects[2], scene->Meshes[0].get());
    EXPECT_EQ(scene->Objects[3], scene->Meshes[1].get());
    EXPECT_EQ(scene->Objects[4], scene->Markers[0].get());

    const CCamera& cam = *scene->Cameras[0];
    EXPECT_FLOAT_EQ(cam.FieldOfView, 0.75f);
    EXPECT_FLOAT_EQ(cam.Roll, 0.5f);
    EXPECT_FLOAT_EQ(cam.Target->Position[0], 4);

    const CLight& light = *scene->Lights[0];
    EXPECT_EQ(light.Type, 0u);
    EXPECT_FLOAT_EQ(light.Strength, 42);
    EXPECT_EQ(light.Colour, (Vec3{1, 0.5f, 0}));
    EXPECT_TRUE(light.Halo);

    const CMesh& mesh = *scene->Meshes[0];
    EXPECT_EQ(mesh.MaterialName, "Mat");
    ASSERT_EQ(mesh.VertexCount(), 3u);
    EXPECT_FLOAT_EQ(mesh.Vertices[0].nz, 1);
    EXPECT_EQ(mesh.Vertices[1].nz, 0);
    EXPECT_FLOAT_EQ(mesh.Vertices[2].nx, 0.6f);
    EXPECT_FLOAT_EQ(mesh.Vertices[0].u1, 0.5f);
    EXPECT_EQ(mesh.Vertices[0].color, 0x7F010203u);
    EXPECT_EQ(mesh.Vertices[1].color, 0x7FAABBCCu);
    EXPECT_EQ(mesh.Faces[0], (Face{0, 1, 2}));
    EXPECT_EQ(mesh.BoxMax, (Vec3{1, 1, 1}));
    EXPECT_EQ(mesh.BoxMin, (Vec3{-1, -1, -1}));
    // 0x80 plus 0x1 from ".Alpha", matching the "Box.alpha" row of the flag table.
    EXPECT_EQ(mesh.Flags, 0x81u); // the name-flag pass ran
    EXPECT_EQ(mesh.ChildNames, (std::vector<std::string>{"Child", "Nothing"}));
    // Totals add up over both meshes: 3 + 3 vertices and 1 + 1 faces.
    EXPECT_EQ(scene->VertexTotal, 6u);
    EXPECT_EQ(scene->FaceTotal, 2u);

    EXPECT_FLOAT_EQ(scene->Markers[0]->Value, 3.5f);
    EXPECT_FLOAT_EQ(scene->Markers[0]->Position[2], 1);

    const CMaterial& mat = *scene->Materials[0];
    ASSERT_EQ(mat.Maps.size(), 2u);
    EXPECT_EQ(mat.Maps[1], (MapPair{"", "b_alpha.png"}));
    EXPECT_EQ(mat.Transparency, 40);
    EXPECT_EQ(mat.ExtraValue, 77u);

    const CAnimBlock& block = *scene->AnimBlocks[0];
    EXPECT_EQ(block.Name, "Box.Alpha");
    EXPECT_FLOAT_EQ(block.Position[0].value[1], 2);
    EXPECT_FLOAT_EQ(block.Roll[0].roll, 0.3f);
    // The same conversion that maps the camera's 1.17 to 0.75 maps this key's 1.56 to 1.0.
    EXPECT_FLOAT_EQ(block.FieldOfView[0].fieldOfView, 1.0f);
    EXPECT_FLOAT_EQ(block.Scale[0].value[2], 2);
    ASSERT_EQ(block.Rotation.size(), 2u);
    // Key 1: K = (−sin 45°·axis, cos 45°); key 2 adds another 90 degrees: (0, 0, −1, 0) up to sign.
    const float s = std::sqrt(0.5f);
    EXPECT_NEAR(block.Rotation[0].value[2], -s, 1e-6);
    EXPECT_NEAR(block.Rotation[0].value[3], s, 1e-6);
    // The two trailing floats of a rotation key pass through unchanged.
    EXPECT_FLOAT_EQ(block.Rotation[0].extra[0], 7);
    EXPECT_NEAR(block.Rotation[1].value[2], -1, 1e-6);
    EXPECT_NEAR(block.Rotation[1].value[3], 0, 1e-6);
    EXPECT_EQ(block.Rotation[1].frame, 10u);
}

TEST(FlatReader, RelativeRotationsAboutDifferentAxes)
{
    // x by 90 degrees, then y by 90 degrees: Q = K2 ⊗ K1.
    FlatCounts counts;
    counts.animations = 1;
    Bytes b = FlatHeader(counts);
    const float half = 3.14159265f / 2;
    // Counts per track: no position, roll or field of view keys, two rotations, no scale.
    b.Short("Obj").U32(0).U32(0).U32(0).U32(2).U32(0);
    b.U32(0).F3(1, 0, 0).F32(half).F32(0).F32(0);
    b.U32(5).F3(0, 1, 0).F32(half).F32(0).F32(0);
    auto scene = Read(b.b, "r.mdl");
    const AnimKey& k = scene->AnimBlocks[0]->Rotation[1];
    // K1 = (−s, 0, 0, s), K2 = (0, −s, 0, s); K2 ⊗ K1 = (−1/2, −1/2, −1/2, 1/2).
    EXPECT_NEAR(k.value[0], -0.5f, 1e-6);
    EXPECT_NEAR(k.value[1], -0.5f, 1e-6);
    EXPECT_NEAR(k.value[2], -0.5f, 1e-6);
    EXPECT_NEAR(k.value[3], 0.5f, 1e-6);
}

// One malformed file for the refusal table: a name for the test's label, the bytes, and a
// substring the error must contain.
struct FlatDamage
{
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
};

// Prints only the name, so gtest labels a failing case without dumping its bytes.
std::ostream& operator<<(std::ostream& os, const FlatDamage& d)
{
    return os << d.name;
}

class FlatReaderRefuses : public ::testing::TestWithParam<FlatDamage>
{
};

TEST_P(FlatReaderRefuses, WithItsMessage)
{
    // ReadError yields the reader's error text; the expected message only has to appear somewhere
    // in it.
    const std::string error = ReadError(GetParam().bytes, "bad.mdl");
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// The same file in a player with a device: a read that stops part way must leave no empty slot in the
// scene's lists for the player's Stop to release.
TEST_P(FlatReaderRefuses, ByAPlayerThatThenStops)
{
    const std::string error = PlayAndStop(GetParam().bytes, "bad.mdl");
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

namespace
{
// Each case stops at a different check: magic, version, header counts against the data, vertex
// bytes, face indices and a cut record.
std::vector<FlatDamage> FlatCases()
{
    std::vector<FlatDamage> cases;
    cases.push_back(
        {"WrongMagic", Bytes().Raw("MDX", 3).U8(1).U8(3).b, "File [bad.mdl] is not a valid MDL file."});
    // Only two bytes, so the magic check itself runs out of data.
    cases.push_back({"ShortMagic", Bytes().Raw("MD", 2).b, "File [bad.mdl] is not a valid MDL file."});
    cases.push_back({"WrongVersion", Bytes().Raw("MDL", 3).U8(2).U8(3).b,
                     "Wrong MDL Version for file [bad.mdl]\n (is 3.2, should be 3.1)"});
    FlatCounts huge;
    // A header with no body; the counts alone already ask for more bytes than follow.
    huge.meshes = 0x10000000;
    cases.push_back({"AbsurdMeshCount", FlatHeader(huge).b,
                     "Damaged MDL file [bad.mdl]: the object counts need at least"});
    FlatCounts one;
    one.meshes = 1;
    Bytes bigMesh = FlatHeader(one);
    // 0x01000000 vertices claimed with only 60 bytes behind them.
    bigMesh.Short("M").Short("").U32(0x01000000).U32(1).Raw(std::vector<uint8_t>(60).data(), 60);
    cases.push_back({"VertexCountPastTheData", bigMesh.b, "vertex and face bytes"});
    Bytes badFace = FlatHeader(one);
    // Index 3 is not below the vertex count of 3.
    TriangleMesh(badFace, "M", {0, 3, 1});
    cases.push_back(
        {"FaceIndexPastTheVertices", badFace.b, "a face index of mesh [M] is not below its vertex count 3"});
    Bytes cut = FlatHeader(one);
    TriangleMesh(cut, "M");
    // Removes three of the four bytes of the final child count, which is 0 here.
    cut.b.resize(cut.b.size() - 3);
    cases.push_back({"Truncated", cut.b, "runs past the data"});
    return cases;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Table, FlatReaderRefuses, ::testing::ValuesIn(FlatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlatReader, EveryTruncationIsRefused)
{
    FlatCounts counts;
    counts.meshes = 1;
    counts.cameras = 1;
    Bytes b = FlatHeader(counts);
    b.Short("Cam").F3(0, 0, 0).F3(0, 0, 1).F32(1).F32(0);
    TriangleMesh(b, "M");
    // The whole file must first load by both paths, so each later refusal comes from the cut
    // alone.
    ASSERT_EQ(ReadError(b.b, "t.mdl"), "");
    ASSERT_EQ(PlayAndStop(b.b, "t.mdl"), "");
    // Every prefix from zero bytes up to one byte short of the whole file.
    for (size_t size = 0; size < b.b.size(); ++size)
    {
        std::vector<uint8_t> cut(b.b.begin(), b.b.begin() + static_cast<long>(size));
        // Every refusal names the file, whichever check stops it.
        EXPECT_NE(ReadError(cut, "t.mdl").find("[t.mdl]"), std::string::npos) << size;
        EXPECT_NE(PlayAndStop(cut, "t.mdl").find("[t.mdl]"), std::string::npos) << size;
    }
}
