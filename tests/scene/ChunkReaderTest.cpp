// The chunked reader on byte fixtures built from the layout, one per chunk kind, and the format's edge
// cases.
#include "scene/ModelBytes.h"
#include "scene/SceneTestHelpers.h"

#include "scene/ChunkReader.h"
#include "scene/MeshFlags.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mdltest;

namespace
{
// Wraps the given chunks as children of a scene header chunk that holds the frame count (100
// unless given), and returns the built bytes.
std::vector<uint8_t> File(std::vector<Chunk> kids, uint32_t frames = 100)
{
    return Header(frames, std::move(kids)).Build();
}

// Builds a mesh chunk (id 0x010001) from a mesh record. Parent and material default to empty, the
// pivot defaults to the origin, and kids become its child chunks.
Chunk Mesh(const std::string& name, std::vector<Chunk> kids = {}, const std::string& parent = "",
           const std::string& material = "", float px = 0, float py = 0, float pz = 0)
{
    return Chunk(0x010001, MeshData(name, parent, material, px, py, pz), std::move(kids));
}
} // namespace

// The path mixes a backslash and a slash. The expected scene name keeps only the text after the
// last separator of either kind, and the frame count comes from the header's data.
TEST(ChunkReader, SceneHeaderFrameCountAndSceneName)
{
    auto scene = Read(File({}, 321), "models\\sub/dent.zephomdl4");
    EXPECT_EQ(scene->FrameCount, 321u);
    EXPECT_EQ(scene->Name, "dent.zephomdl4");
}

TEST(ChunkReader, SceneHeaderWithEightDataBytesReadsOnlyTheFrameCount)
{
    // The header's data holds two 32-bit values, 450 then 0. Only the first becomes the frame
    // count, and the second does not stop the load.
    Chunk header(0x000001, Bytes().U32(450).U32(0));
    std::vector<uint8_t> bytes = header.Build();
    // 16 header bytes plus 8 data bytes give 24.
    ASSERT_EQ(bytes.size(), 24u); // total size equals the file size
    EXPECT_EQ(Read(bytes)->FrameCount, 450u);
}

TEST(ChunkReader, MeshHeaderPivotBoxAndParent)
{
    // The record is name, parent, material, then the pivot (10, 20, 30) and two box corners. The
    // box is kept relative to the pivot.
    Bytes child;
    // Corner A greater than corner B on x and z, smaller on y.
    child.Str("Child").Str("Root").Str("Steel").F3(10, 20, 30).F3(12, 19, 33).F3(8, 22, 29);
    auto scene = Read(File({Mesh("Root"), Chunk(0x010001, child)}));
    ASSERT_EQ(scene->Meshes.size(), 2u);
    CMesh& m = *scene->Meshes[1];
    EXPECT_EQ(m.Name, "Child");
    EXPECT_EQ(m.MaterialName, "Steel");
    EXPECT_FLOAT_EQ(m.Position[0], 10);
    EXPECT_FLOAT_EQ(m.Position[2], 30);
    // Corner A minus the pivot is (2, -1, 3) and corner B minus the pivot is (-2, 2, -1). The
    // per-axis maximum gives (2, 2, 3), the minimum gives (-2, -1, -1), and their midpoint is (0,
    // 0.5, 1).
    EXPECT_EQ(m.BoxMax, (Vec3{2, 2, 3}));
    EXPECT_EQ(m.BoxMin, (Vec3{-2, -1, -1}));
    EXPECT_EQ(m.BoxCentre, (Vec3{0, 0.5f, 1}));
    // The eight corners start at the minimum and end at the maximum.
    EXPECT_EQ(m.BoxCorners[0], m.BoxMin);
    EXPECT_EQ(m.BoxCorners[7], m.BoxMax);
    // The parent name "Root" resolves to the earlier mesh, and the link is kept both ways.
    EXPECT_EQ(m.Parent, scene->Meshes[0].get());
    ASSERT_EQ(scene->Meshes[0]->Children.size(), 1u);
    // Objects holds the meshes in file order, so the child is at index 1.
    ASSERT_EQ(scene->Objects.size(), 2u);
    EXPECT_EQ(scene->Objects[1], &m);
}

TEST(ChunkReader, VertexChunks)
{
    Bytes normals;
    // Vertex 0's normal (0, 3, 4) has length 5 and is expected as (0, 0.6, 0.8). Vertex 2's normal
    // (2, 0, 0) becomes (1, 0, 0).
    normals.U32(3).F3(0, 3, 4).F3(0, 0, 0).F3(2, 0, 0);
    Bytes uvs;
    // Three (u, v) pairs. This single set is expected in both the u0/v0 and the u1/v1 channels.
    uvs.U32(3).F32(0.25f).F32(0.5f).F32(1).F32(0).F32(0.75f).F32(1);
    Bytes colours;
    // The top byte of each colour is replaced: 0xFF123456 and 0x00ABCDEF both come out with 0x7F
    // there.
    colours.U32(3).U32(0xFF123456).U32(0x00ABCDEF).U32(0x00000000);
    Bytes faceNormals;
    // A face-normal chunk with one normal, placed after the faces. It leaves the per-vertex values
    // checked below unchanged.
    faceNormals.U32(1).F3(0, 0, 1);
    auto scene =
        Read(File({Mesh("M", {Positions(3), Chunk(0x110002, normals), Chunk(0x110003, uvs),
                              Chunk(0x110006, colours), Faces({{0, 1, 2}}), Chunk(0x110005, faceNormals)})}));
    CMesh& m = *scene->Meshes[0];
    ASSERT_EQ(m.VertexCount(), 3u);
    EXPECT_FLOAT_EQ(m.Vertices[2].x, 2);
    EXPECT_FLOAT_EQ(m.Vertices[2].y, 4);
    EXPECT_FLOAT_EQ(m.Vertices[2].z, 6);
    EXPECT_FLOAT_EQ(m.Vertices[0].ny, 0.6f);
    EXPECT_FLOAT_EQ(m.Vertices[0].nz, 0.8f);
    // A normal of length 0 stays (0, 0, 0).
    EXPECT_EQ(m.Vertices[1].nx, 0.0f);
    EXPECT_EQ(m.Vertices[1].ny, 0.0f);
    EXPECT_EQ(m.Vertices[1].nz, 0.0f);
    EXPECT_FLOAT_EQ(m.Vertices[2].nx, 1);
    EXPECT_FLOAT_EQ(m.Vertices[0].u0, 0.25f);
    EXPECT_FLOAT_EQ(m.Vertices[0].u1, 0.25f);
    EXPECT_FLOAT_EQ(m.Vertices[0].v1, 0.5f);
    EXPECT_EQ(m.Vertices[0].color, 0x7F123456u);
    EXPECT_EQ(m.Vertices[1].color, 0x7FABCDEFu);
    ASSERT_EQ(m.FaceCount, 1u);
    EXPECT_EQ(m.Faces[0], (Face{0, 1, 2}));
    // The scene totals count the vertices and faces of the mesh that was read.
    EXPECT_EQ(scene->VertexTotal, 3u);
    EXPECT_EQ(scene->FaceTotal, 1u);
}

// Four colours are given for two vertices. Only vertices 0 and 1 take values, so vertex 1 ends up
// with 2 under the 0x7F top byte, and the surplus records are not written anywhere.
TEST(ChunkReader, VertexDataCountAboveTheVertexCountWritesOnlyExistingVertices)
{
    Bytes colours;
    colours.U32(4).U32(1).U32(2).U32(3).U32(4);
    auto scene = Read(File({Mesh("M", {Positions(2), Chunk(0x110006, colours)})}));
    ASSERT_EQ(scene->Meshes[0]->VertexCount(), 2u);
    EXPECT_EQ(scene->Meshes[0]->Vertices[1].color, 0x7F000002u);
}

// The UV and colour chunks come before the positions. Their values are kept and land on the
// vertices once Positions(2) creates them.
TEST(ChunkReader, VertexDataBeforeThePositionsIsAppliedWithThem)
{
    Bytes uvs;
    uvs.U32(2).F32(0.5f).F32(0.25f).F32(1).F32(1);
    Bytes colours;
    colours.U32(2).U32(0x112233).U32(0x445566);
    auto scene = Read(File({Mesh("M", {Chunk(0x110003, uvs), Chunk(0x110006, colours), Positions(2)})}));
    const CMesh& m = *scene->Meshes[0];
    EXPECT_FLOAT_EQ(m.Vertices[0].u0, 0.5f);
    EXPECT_FLOAT_EQ(m.Vertices[0].v0, 0.25f);
    EXPECT_EQ(m.Vertices[1].color, 0x7F445566u);
    EXPECT_FLOAT_EQ(m.Vertices[1].x, 1);
}

// A mesh with colours but no positions keeps zero vertices. Its pending colours are discarded
// rather than passed on, so the following mesh's vertex colour stays 0.
TEST(ChunkReader, VertexDataOfAMeshWithoutPositionsIsDroppedWithAWarning)
{
    LogCapture log;
    Bytes colours;
    colours.U32(1).U32(0x112233);
    auto scene = Read(File({Mesh("Empty", {Chunk(0x110006, colours)}), Mesh("Next", {Positions(1)})}));
    EXPECT_EQ(scene->Meshes[0]->VertexCount(), 0u);
    EXPECT_EQ(scene->Meshes[1]->Vertices[0].color, 0u); // not taken by the next mesh
    EXPECT_TRUE(log.Contains("Warning : Mesh [Empty] has vertex data but no vertex positions"));
}

TEST(ChunkReader, UserPropertiesGoToTheLastObject)
{
    Bytes light;
    // Light record: name, type 0, position, target, inner cone, outer cone, then colour.
    light.Str("Omni01").U32(0).F3(1, 2, 3).F3(0, 0, 0).F32(0).F32(0).F3(1, 1, 1);
    // The text mixes spaced and unspaced assignments, a line without '=' and an unknown key. The
    // known keys are still read and the rest are passed over.
    Chunk props(0x100000, Bytes().Str("Strength = 7.5\r\nRange=12\r\nnonsense\r\nUnknown = 3"));
    // The properties chunk is a child of the light, the most recently read object, so the light
    // rather than the mesh receives them.
    auto scene = Read(File({Mesh("M"), Chunk(0x010003, light, {props})}));
    const CLight& l = *scene->Lights[0];
    EXPECT_FLOAT_EQ(l.Strength, 7.5f);
    EXPECT_FLOAT_EQ(l.Range, 12.0f);
    // No Attenuation0 line is given, so it stays at 1.
    EXPECT_FLOAT_EQ(l.Attenuation0, 1.0f);
}

TEST(ChunkReader, AnimationBlockWithEveryTrack)
{
    // Each track has two keys, at frames 0 and 10. Key k stores the given values each increased by
    // k, so key 1 of the position track is (2, 3, 4).
    auto track = [](uint32_t id, int values, std::vector<float> v)
    {
        Bytes d;
        d.U32(2);
        for (uint32_t k = 0; k < 2; ++k)
        {
            d.U32(k * 10);
            for (int i = 0; i < values; ++i)
                d.F32(v[i] + k);
        }
        return Chunk(id, d);
    };
    // The block's tracks by id: position, rotation (four values plus two extras), scale, field of
    // view, roll, colour, outer cone and inner cone.
    Chunk block(0x110007, Bytes().Str("Camera01"),
                {track(0x210001, 3, {1, 2, 3}), track(0x210002, 6, {0.1f, 0.2f, 0.3f, 0.9f, 5, 6}),
                 track(0x210003, 3, {2, 2, 2}), track(0x210004, 1, {1.17f}), track(0x210005, 1, {0.5f}),
                 track(0x210006, 3, {0.1f, 0.2f, 0.3f}), track(0x210007, 1, {90}), track(0x210008, 1, {45})});
    auto scene = Read(File({block}));
    ASSERT_EQ(scene->AnimBlocks.size(), 1u);
    const CAnimBlock& b = *scene->AnimBlocks[0];
    EXPECT_EQ(b.Name, "Camera01");
    ASSERT_EQ(b.Position.size(), 2u);
    EXPECT_EQ(b.Position[1].frame, 10u);
    EXPECT_FLOAT_EQ(b.Position[1].value[2], 4);
    EXPECT_FLOAT_EQ(b.Rotation[0].value[3], 0.9f);
    EXPECT_FLOAT_EQ(b.Rotation[0].extra[0], 5);
    EXPECT_FLOAT_EQ(b.Rotation[0].extra[1], 6);
    EXPECT_FLOAT_EQ(b.Scale[1].value[0], 3);
    EXPECT_FLOAT_EQ(b.FieldOfView[0].fieldOfView, 0.75f);
    // Roll key 1 is 0.5 + 1.
    EXPECT_FLOAT_EQ(b.Roll[1].roll, 1.5f);
    EXPECT_FLOAT_EQ(b.Colour[0].value[1], 0.2f);
    // The cone tracks are expected in radians. 90 becomes pi/2, and inner-cone key 1 (45 + 1 = 46)
    // becomes 46 times the degree-to-radian factor.
    EXPECT_NEAR(b.OuterCone[0].value[0], 1.5707963f, 1e-6);
    EXPECT_NEAR(b.InnerCone[1].value[0], 46 * 0.017453292f, 1e-6);
}

TEST(ChunkReader, RotationTrackWithOneRecordMoreThanItsCountYieldsTheCount)
{
    // The track declares 20 rotation keys but holds 21 records of 28 bytes each: a frame plus six
    // reals.
    Bytes d;
    d.U32(20);
    for (uint32_t k = 0; k < 21; ++k)
        d.U32(k).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0);
    // Bone record: name, empty parent name and a 64-byte matrix of zeros. Its children are a
    // rotation track (0x120021) and a position track (0x120022) that declares 2 keys over 3
    // records.
    Chunk bone(0x120011, Bytes().Str("Root").Str("").Raw(std::vector<float>(16, 0.0f).data(), 64),
               {Chunk(0x120021, d), Chunk(0x120022,
                                          []
                                          {
                                              Bytes p;
                                              p.U32(2);
                                              for (uint32_t k = 0; k < 3; ++k)
                                                  p.U32(k).F3(float(k), 0, 0);
                                              return p;
                                          }())});
    // The same rotation bytes also serve as an animation-block track, so the declared count is
    // checked both in a block and on a bone.
    auto scene = Read(File({Chunk(0x110007, Bytes().Str("B"), {Chunk(0x210002, d)}), Mesh("M", {bone})}));
    EXPECT_EQ(scene->AnimBlocks[0]->Rotation.size(), 20u);
    // Only records 0 to 19 are taken, so the last frame is 19 and the extra record is ignored.
    EXPECT_EQ(scene->AnimBlocks[0]->Rotation.back().frame, 19u);
    const CBone& b = *scene->Meshes[0]->Bones[0];
    EXPECT_EQ(b.OwnBlock->Rotation.size(), 20u);
    EXPECT_EQ(b.OwnBlock->Position.size(), 2u);
}

TEST(ChunkReader, CameraWithTarget)
{
    Bytes d;
    // Camera record: name, position (1, 2, 3), field of view, roll, then the target position (4,
    // 5, 6).
    d.Str("Camera01").F3(1, 2, 3).F32(1.17f).F32(0.25f).F3(4, 5, 6);
    Chunk props(0x100000, Bytes().Str("Anything = 1"));
    // The properties chunk is a child of the camera. Only the target enters Objects, so the
    // properties attach to the target.
    auto scene = Read(File({Chunk(0x010002, d, {props})}));
    ASSERT_EQ(scene->Cameras.size(), 1u);
    const CCamera& c = *scene->Cameras[0];
    EXPECT_EQ(c.Name, "Camera01");
    EXPECT_FLOAT_EQ(c.FieldOfView, 0.75f);
    EXPECT_FLOAT_EQ(c.Roll, 0.25f);
    EXPECT_FLOAT_EQ(c.Position[1], 2);
    // The camera points at its target object, which is owned by CameraTargets.
    ASSERT_EQ(c.Target, scene->CameraTargets[0].get());
    EXPECT_FLOAT_EQ(c.Target->Position[2], 6);
    ASSERT_EQ(scene->Objects.size(), 1u); // the target, not the camera
    EXPECT_EQ(scene->Objects[0], c.Target);
    EXPECT_EQ(c.Target->UserProperties, "Anything = 1");
}

TEST(ChunkReader, LightsPointAndSpot)
{
    Bytes spot;
    // The tokens Halo and Dyna in the name set the matching flags, while the absence of a
    // ParticleSource token leaves that flag off. The type 7 is stored unchanged.
    spot.Str("Spot.Halo.Dyna").U32(7).F3(1, 2, 3).F3(4, 5, 6).F32(0.3f).F32(0.6f).F3(1, 0.5f, 0.25f);
    auto scene = Read(File({Chunk(0x010003, spot)}));
    const CLight& l = *scene->Lights[0];
    EXPECT_EQ(l.Type, 7u);
    EXPECT_FLOAT_EQ(l.Target[1], 5);
    EXPECT_FLOAT_EQ(l.InnerCone, 0.3f);
    EXPECT_FLOAT_EQ(l.OuterCone, 0.6f);
    EXPECT_EQ(l.Colour, (Vec3{1, 0.5f, 0.25f}));
    EXPECT_TRUE(l.Halo);
    EXPECT_TRUE(l.Dyna);
    EXPECT_FALSE(l.ParticleSource);
    // Without a properties chunk, the strength reads 20.
    EXPECT_FLOAT_EQ(l.Strength, 20.0f);
}

TEST(ChunkReader, MaterialKeepsOnlyCompleteMapPairs)
{
    Bytes d;
    // Material record: name, three colour triples (the second is the diffuse, the third the
    // specular), a transparency byte of 128, then a count of 3 map pairs.
    d.Str("Steel").F3(0.1f, 0.2f, 0.3f).F3(0.4f, 0.5f, 0.6f).F3(0.7f, 0.8f, 0.9f).U8(128).U32(3);
    // The middle pair has an empty first string, so only the first and third pairs are kept.
    d.Str("Diffuse").Str("steel.jpg").Str("").Str("lost.png").Str("Env").Str("chrome.jpg");
    auto scene = Read(File({Chunk(0x010004, d)}));
    const CMaterial& m = *scene->Materials[0];
    EXPECT_EQ(m.Name, "Steel");
    EXPECT_EQ(m.Diffuse, (Vec3{0.4f, 0.5f, 0.6f}));
    EXPECT_EQ(m.Specular.z, 0.9f);
    EXPECT_EQ(m.Transparency, 128);
    ASSERT_EQ(m.Maps.size(), 2u);
    EXPECT_EQ(m.Maps[1], (MapPair{"Env", "chrome.jpg"}));
}

TEST(ChunkReader, BonesParentsWarningsAndSkinWeights)
{
    LogCapture log;
    // An identity matrix with 5 at element 12.
    std::vector<float> m(16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1;
    m[12] = 5;
    // Bone record: name, parent name, then the 64-byte matrix.
    auto bone = [&](const std::string& name, const std::string& parent)
    { return Chunk(0x120011, Bytes().Str(name).Str(parent).Raw(m.data(), 64)); };
    Bytes skin;
    skin.U32(2);
    // Skin entry: bone name, weight count, two matrices, then (vertex index, weight) pairs. Tip
    // gets vertex 1 at 0.5 and vertex 2 at 1.
    skin.Str("Tip").U32(2).Raw(m.data(), 64).Raw(m.data(), 64).U32(1).F32(0.5f).U32(2).F32(1);
    // Ghost names no bone of the mesh, so its entry is warned about and its weights are attached
    // to no bone.
    skin.Str("Ghost").U32(1).Raw(m.data(), 64).Raw(m.data(), 64).U32(0).F32(1);
    auto scene = Read(
        File({Mesh("Strip", {Positions(3), bone("Root", ""), bone("Tip", "Root"), Chunk(0x120002, skin)})}));
    const CMesh& mesh = *scene->Meshes[0];
    ASSERT_EQ(mesh.Bones.size(), 2u);
    // Even an empty parent name is looked up, and warned about when no bone has it.
    EXPECT_TRUE(log.Contains("Warning : Unable to find parent Bone [] for Bone [Root]."));
    EXPECT_TRUE(log.Contains("Warning : Bone [Ghost] is unknown."));
    EXPECT_EQ(mesh.Bones[1]->Parent, mesh.Bones[0].get());
    EXPECT_FLOAT_EQ(mesh.Bones[0]->BoneMatrix[12], 5);
    // The animated matrix starts as identity, not as the bone's own matrix with 5 at index 12.
    EXPECT_EQ(mesh.Bones[0]->Animated, IdentityMatrix());
    ASSERT_EQ(mesh.Bones[1]->Weights.size(), 2u);
    EXPECT_EQ(mesh.Bones[1]->Weights[1], (Weight{2, 1.0f}));
    EXPECT_TRUE(mesh.Bones[0]->Weights.empty());
    EXPECT_EQ(scene->AnimBlocks.size(), 0u); // bones keep their blocks privately
}

TEST(ChunkReader, UnknownChunksArePassedOverWithTheirChildrenVisited)
{
    // An unrecognised id with 8 data bytes. Its data is skipped, but its child mesh is still read,
    // before the sibling that follows.
    Chunk unknown(0x7777777, Bytes().U32(99).U32(98), {Mesh("Inside", {Positions(2)})});
    auto scene = Read(File({unknown, Mesh("After")}));
    ASSERT_EQ(scene->Meshes.size(), 2u);
    EXPECT_EQ(scene->Meshes[0]->Name, "Inside");
    EXPECT_EQ(scene->Meshes[0]->VertexCount(), 2u);
    EXPECT_EQ(scene->Meshes[1]->Name, "After");
}

TEST(ChunkReader, DataSizeZeroWithChildrenAndEmptyChunks)
{
    // A grouping chunk without data, and an empty chunk of exactly 16 bytes between siblings.
    Chunk group(0x010001, Bytes(), {});
    // The grouping chunk has no data. Between the two meshes sits a header-only chunk with no data
    // and no children.
    group = Chunk(0x5555, Bytes(), {Mesh("A"), Chunk(0x6666), Mesh("B")});
    EXPECT_EQ(Chunk(0x6666).Build().size(), 16u);
    auto scene = Read(File({group}));
    ASSERT_EQ(scene->Meshes.size(), 2u);
    // The empty chunk does not end the sibling walk, so B is still read.
    EXPECT_EQ(scene->Meshes[1]->Name, "B");
}

TEST(ChunkReader, ParentHandlerRunsBeforeChildrenAndSiblingsInFileOrder)
{
    // The positions belong to the mesh whose chunk holds them, since each mesh's handler runs first.
    auto scene =
        Read(File({Mesh("A", {Positions(1)}), Mesh("B", {Positions(2), Mesh("C", {Positions(3)})})}));
    // Meshes are listed in pre-order: A, B, then C, which is nested in B.
    ASSERT_EQ(scene->Meshes.size(), 3u);
    EXPECT_EQ(scene->Meshes[0]->VertexCount(), 1u);
    EXPECT_EQ(scene->Meshes[1]->VertexCount(), 2u);
    EXPECT_EQ(scene->Meshes[2]->Name, "C");
    // C's positions go to C, even though they come after B's positions inside B's chunk.
    EXPECT_EQ(scene->Meshes[2]->VertexCount(), 3u);
}

TEST(ChunkReader, MissingSceneHeaderGivesOneFrameWithAWarning)
{
    LogCapture log;
    // The top chunk is not a scene header, yet its children are still read.
    auto scene = Read(Chunk(0x4242, Bytes(), {Mesh("M")}).Build(), "noheader.zephomdl4");
    EXPECT_EQ(scene->FrameCount, 1u);
    EXPECT_EQ(scene->Meshes.size(), 1u);
    EXPECT_TRUE(
        log.Contains("Warning : MDLV4 file [noheader.zephomdl4] has no scene header; frame count set to 1."));
}

TEST(ChunkReader, FrameCountZeroBecomesOneWithAWarning)
{
    LogCapture log;
    // A header frame count of 0 is raised to 1.
    EXPECT_EQ(Read(File({}, 0))->FrameCount, 1u);
    EXPECT_TRUE(log.Contains("has a frame count of 0"));
}

TEST(ChunkReader, UnknownMaterialAndParentAreWarned)
{
    LogCapture log;
    // Mesh "Orphan" names parent "Nobody" and material "Missing", and neither is present in the
    // file.
    auto scene = Read(File({Mesh("Orphan", {}, "Nobody", "Missing")}));
    // An unresolved parent leaves the pointer null, and the load carries on with warnings only.
    EXPECT_EQ(scene->Meshes[0]->Parent, nullptr);
    EXPECT_TRUE(log.Contains("Warning : Unable to find parent Mesh [Nobody] for Mesh [Orphan]."));
    EXPECT_TRUE(
        log.Contains("Warning : Mesh [Orphan] uses material [Missing], which the file does not hold."));
}

TEST(ChunkReader, NameFlagPassRunsOnEveryMesh)
{
    // Both names carry tokens, and each mesh gets its own flags, so the pass is not limited to the
    // first mesh.
    auto scene = Read(File({Mesh("Box01.Alpha.NoCull"), Mesh("Water.UserModif.Normals")}));
    EXPECT_EQ(scene->Meshes[0]->Flags, 0x1u | 0x200u | 0x80u);
    EXPECT_TRUE(scene->Meshes[0]->KeepsVertices);
    EXPECT_EQ(scene->Meshes[1]->Flags, 0x400u | 0x20u | 0x80u);
    // KeepsVertices also follows from the name: true for the first mesh and false for the second.
    EXPECT_FALSE(scene->Meshes[1]->KeepsVertices);
}

TEST(ChunkReader, EmptyMeshWithZeroCountVertexChunksLoadsWithoutWarning)
{
    LogCapture log;
    Chunk zero(0x110002, Bytes().U32(0));
    Chunk zeroColours(0x110006, Bytes().U32(0));
    // Positions, normals and colours with count 0, plus an empty face list, make a grouping mesh
    // that loads and writes no log line.
    auto scene = Read(File({Mesh("Group", {Positions(0), zero, zeroColours, Faces({})})}));
    EXPECT_EQ(scene->Meshes[0]->VertexCount(), 0u);
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // reached on an empty list.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

TEST(ChunkReader, EveryChunkHeaderIsReadOnceWhateverTheNumberOfSiblings)
{
    // Visiting the children in order costs one header read per chunk, not a walk over the earlier
    // siblings for each child.
    for (uint32_t siblings : {1u, 10u, 1000u})
    {
        std::vector<Chunk> kids;
        for (uint32_t i = 0; i < siblings; ++i)
        {
            std::string name = "M";
            name += std::to_string(i); // GCC 12 warns falsely on "M" + std::to_string(i)
            kids.push_back(Mesh(name, {Positions(1)}));
        }
        // Each mesh has exactly one Positions child.
        const std::vector<uint8_t> bytes = File(std::move(kids));
        CScene scene;
        // The reader is used directly rather than through Read, so its HeaderReads counter can be
        // checked after the load.
        CSceneChunkReader reader;
        reader.Read(scene, bytes, "many.zephomdl4");
        EXPECT_EQ(scene.Meshes.size(), siblings);
        // One read for the scene header plus two per mesh (its own header and its Positions
        // child). That gives 2001 for 1000 meshes, so the count grows linearly.
        EXPECT_EQ(reader.HeaderReads(), 1 + 2 * uint64_t(siblings));
    }
}
