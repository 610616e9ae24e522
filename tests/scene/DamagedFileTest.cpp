// Damaged chunked files: every one is refused with a fatal error that names the file, the chunk and the
// offset; none reads outside the data or allocates from an absurd count.
#include "scene/ModelBytes.h"
#include "scene/PlayerLoad.h"
#include "scene/SceneTestHelpers.h"

#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace mdltest;

namespace
{
// A mesh chunk (id 0x010001) built from a mesh record with only a name, plus optional children.
Chunk Mesh(const std::string& name, std::vector<Chunk> kids = {})
{
    return Chunk(0x010001, MeshData(name), std::move(kids));
}

// A 4x4 identity matrix as 16 reals, the size of the 64-byte matrix field used by bones and skin
// entries.
std::vector<float> Identity()
{
    std::vector<float> m(16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

// One damage case: name labels the test instance, build makes the damaged bytes, and message must
// appear in the fatal error.
struct DamageCase
{
    const char* name;
    std::function<std::vector<uint8_t>()> build;
    const char* message; // part of the fatal message
};

// Lets gtest print a case by its name rather than by its raw contents.
std::ostream& operator<<(std::ostream& os, const DamageCase& c)
{
    return os << c.name;
}

// Overwrites four bytes at offset at with value, in host byte order. The vector is taken by value,
// so the caller gets a changed copy.
std::vector<uint8_t> WithU32(std::vector<uint8_t> bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
}

// As the messages show, offset 4 of a chunk holds its total size and offset 8 its data size. A
// 5-frame header on its own builds to 20 bytes.
const DamageCase kCases[] = {
    {"EmptyFile", [] { return std::vector<uint8_t>(); },
     "the top-level chunk needs 16 header bytes; the file is shorter"},
    {"TopLevelPastTheFile", [] { return WithU32(Header(5).Build(), 4, 1000); },
     "total size 1000 runs past the end of the file (20 bytes left) (chunk 0x000001 at offset 0"},
    {"TotalSmallerThanHeader", [] { return WithU32(Header(5).Build(), 4, 8); },
     "total size 8 is smaller than the header"},
    {"DataSizePastTotal", [] { return WithU32(Header(5).Build(), 8, 5); },
     "data size 5 does not fit in total size 20"},
    {"ChildPastItsParent",
     []
     {
         Chunk m = Mesh("M");
         // The mesh claims 4 bytes more than it has: 69 against the 65 its parent leaves.
         m.total = m.TrueTotal() + 4;
         return Header(1, {m}).Build();
     },
     "total size 69 runs past its parent (65 bytes left) (chunk 0x010001 at offset 16"},
    {"MoreChildrenThanFit",
     []
     {
         Chunk h = Header(1, {Mesh("A"), Mesh("B")});
         // The header claims five children but only two are built, so the walk fails on the third.
         h.childCount = 5;
         return h.Build();
     },
     "child chunk 3 of 5 does not fit in its parent (chunk 0x000001 at offset 0"},
    {"PositionCountPastTheData",
     []
     {
         Chunk p = Positions(2);
         // The count says 1000 positions of 12 bytes each, but only one position follows it.
         p.data = Bytes().U32(1000).F3(1, 2, 3).b;
         return Header(1, {Mesh("M", {p})}).Build();
     },
     "count 1000 of vertex positions (12 bytes each) runs past the data (12 bytes left) (chunk 0x110001"},
    {"AbsurdFaceCount",
     []
     {
         // A count of 0xFFFFFFFF followed by the three indices of a single face. The count is
         // refused against the data size before anything is allocated from it.
         Chunk f(0x110004, Bytes().U32(0xFFFFFFFFu).U16(0).U16(0).U16(0));
         return Header(1, {Mesh("M", {Positions(3), f})}).Build();
     },
     "count 4294967295 of faces"},
    {"StringPastTheData", [] { return Header(1, {Chunk(0x010001, Bytes().U32(1000).Str("x"))}).Build(); },
     "a string of 1000 bytes runs past the data"},
    {"FaceIndexPastTheVertices",
     [] {
         // Index 5 in the second face is not below the 3 vertices.
         return Header(1, {Mesh("M", {Positions(3), Faces({{0, 1, 2}, {2, 5, 1}})})}).Build();
     },
     "face index 5 of mesh [M] is not below its vertex count 3 (chunk 0x110004 at offset"},
    {"FacesWithoutPositions",
     [] {
         // With no positions the vertex count is 0, so every index is out of range. The expected
         // message names index 2.
         return Header(1, {Mesh("M", {Faces({{0, 1, 2}})})}).Build();
     },
     "face index 2 of mesh [M] is not below its vertex count 0"},
    {"SkinWeightIndexPastTheVertices",
     []
     {
         std::vector<float> m = Identity();
         Chunk bone(0x120011, Bytes().Str("B").Str("").Raw(m.data(), 64));
         Bytes s;
         // Weight count 2 with pairs (1, 1) and (9, 1). Vertex 9 is past the 3 vertices.
         s.U32(1).Str("B").U32(2).Raw(m.data(), 64).Raw(m.data(), 64).U32(1).F32(1).U32(9).F32(1);
         return Header(1, {Mesh("M", {Positions(3), bone, Chunk(0x120002, s)})}).Build();
     },
     "skin-weight vertex index 9 of mesh [M] is not below its vertex count 3 (chunk 0x120002"},
    {"AbsurdSkinWeightCount",
     []
     {
         std::vector<float> m = Identity();
         Bytes s;
         // 0x40000000 is 1073741824 weights, with only one pair behind the count.
         s.U32(1).Str("B").U32(0x40000000).Raw(m.data(), 64).Raw(m.data(), 64).U32(1).F32(1);
         return Header(1, {Mesh("M", {Positions(3), Chunk(0x120002, s)})}).Build();
     },
     "count 1073741824 of weights"},
    {"AbsurdMapPairCount",
     []
     {
         Bytes d;
         // 0x7FFFFFFF map pairs after an otherwise complete material record.
         d.Str("Mat").F3(0, 0, 0).F3(0, 0, 0).F3(0, 0, 0).U8(0).U32(0x7FFFFFFF);
         return Header(1, {Chunk(0x010004, d)}).Build();
     },
     "count 2147483647 of map pairs"},
    {"TrackOutsideABlock", [] { return Header(1, {Chunk(0x210001, Bytes().U32(0))}).Build(); },
     "a track before any animation block (chunk 0x210001"},
    {"PositionsOutsideAMesh", [] { return Header(1, {Positions(1)}).Build(); },
     "vertex positions before any mesh"},
    {"BoneTrackWithoutABone",
     [] { return Header(1, {Mesh("M", {Chunk(0x120022, Bytes().U32(0))})}).Build(); },
     "a bone track before any bone of the mesh"},
    {"TruncatedCameraRecord",
     [] { return Header(1, {Chunk(0x010002, Bytes().Str("Cam").F3(0, 0, 0))}).Build(); },
     "a real of 4 bytes runs past the data (0 bytes left) (chunk 0x010002"},
    {"TrackCountPastTheData",
     []
     {
         // Three keys are declared but only one is written: frame 0 and six reals, 28 bytes.
         Chunk t(0x210002, Bytes().U32(3).U32(0).F3(0, 0, 0).F32(1).F32(0).F32(0));
         return Header(1, {Chunk(0x110007, Bytes().Str("B"), {t})}).Build();
     },
     "count 3 of track keys (28 bytes each) runs past the data (28 bytes left)"},
};

class DamagedFile : public ::testing::TestWithParam<DamageCase>
{
};
} // namespace

TEST_P(DamagedFile, IsRefusedWithItsMessage)
{
    // ReadError returns the fatal message. Its prefix names the file, and the case's message gives
    // the reason.
    const std::string error = ReadError(GetParam().build(), "damaged.zephomdl4");
    EXPECT_NE(error.find("Damaged MDLV4 file [damaged.zephomdl4]: "), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// The same file in a player with a device: refused with the same message, then stopped without a fault.
TEST_P(DamagedFile, IsRefusedByAPlayerThatThenStops)
{
    // PlayAndStop loads the same bytes in a player and returns its error text.
    const std::string error = PlayAndStop(GetParam().build(), "damaged.zephomdl4");
    EXPECT_NE(error.find("Damaged MDLV4 file [damaged.zephomdl4]: "), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Table, DamagedFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedFileTruncation, EveryShorterPrefixOfAWrittenFileIsRefused)
{
    // A file holding every object kind. It must load whole before any of its prefixes are tried.
    const std::vector<uint8_t> whole = CSceneChunkWriter().Write(*SampleScenes::MakeEverything());
    ASSERT_NO_THROW(Read(whole));
    for (size_t size = 0; size < whole.size(); ++size)
    {
        // Every prefix from 0 bytes up to one byte short is cut off and must be refused. The cast
        // suits the iterator arithmetic.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        const std::string error = ReadError(cut);
        ASSERT_NE(error.find("Damaged MDLV4 file"), std::string::npos) << "size " << size << ": " << error;
    }
}

// Random damage to a file holding every object kind: each damaged copy either loads or is refused with
// a fatal error; nothing else may happen. Bounded, with a fixed seed.
TEST(DamagedFileRandom, EveryDamagedCopyLoadsOrIsRefused)
{
    const std::vector<uint8_t> whole = CSceneChunkWriter().Write(*SampleScenes::MakeEverything());
    // The seed is fixed, so the 3000 rounds make the same damage on every run.
    std::mt19937 random(1234);
    int refused = 0;
    int loaded = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> bytes = whole;
        // Rounds cycle through three kinds of damage: a random byte, a 4-byte value at an aligned
        // offset, and a truncation.
        const int kind = round % 3;
        const int edits = 1 + static_cast<int>(random() % 4);
        // A kind 1 edit too near the end falls through to truncation. Truncation keeps at least
        // one byte, so the next modulo by bytes.size() never divides by zero.
        for (int e = 0; e < edits; ++e)
        {
            // The offset is drawn from the current size, which an earlier truncation in this round
            // may have shrunk.
            const size_t at = random() % bytes.size();
            if (kind == 0)
                bytes[at] = static_cast<uint8_t>(random());
            else if (kind == 1 && at + 4 <= bytes.size())
            {
                // A field-sized value: small, huge, or just past a likely size.
                const uint32_t values[] = {0u, 1u, 0xFFFFFFFFu, 0x7FFFFFFFu,
                                           static_cast<uint32_t>(random() % 70000)};
                const uint32_t v = values[random() % 5];
                // at & ~3 rounds down to a multiple of 4, and since at + 4 fits, the aligned write
                // fits too.
                std::memcpy(bytes.data() + (at & ~size_t(3)), &v, 4);
            }
            else
                bytes.resize(std::max<size_t>(at, 1));
        }
        try
        {
            // As the accepted prefix shows, the refusal text for this read names test.zephomdl4.
            Read(bytes);
            ++loaded;
        }
        catch (const CUserException& e)
        {
            ++refused;
            // A damaged name can also lose the tokens a morph mesh needs: that is refused too.
            const std::string text = e.what();
            // rfind from position 0 tests for a prefix. Either the damaged-file refusal or the
            // missing-start-frame error is accepted.
            ASSERT_TRUE(text.rfind("Damaged MDLV4 file [test.zephomdl4]: ", 0) == 0 ||
                        text.rfind("Error : Could not find start frame", 0) == 0)
                << text;
        }
    }
    // Both outcomes must occur, so the damage is neither always fatal nor always harmless.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}
