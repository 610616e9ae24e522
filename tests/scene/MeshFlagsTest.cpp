// The name-flag pass: the flag table, the substring rule, the morph handlers and the name tokens.
#include "scene/MeshFlags.h"
#include "core/Exceptions.h"
#include "scene/SceneObjects.h"

#include <gtest/gtest.h>

namespace
{
// A mesh name with the Flags and KeepsVertices the name-flag pass must produce from it.
struct FlagCase
{
    const char* name;
    uint32_t flags;
    bool keeps;
};

std::ostream& operator<<(std::ostream& os, const FlagCase& c)
{
    return os << c.name;
}

class MeshNameFlags : public ::testing::TestWithParam<FlagCase>
{
};

// Matching ignores case ("Box.alpha", "box.nocull.wire") and finds words inside longer ones
// ("AlphaMap" also sets Alpha's 0x1); 0x80 is in each row except the MorphDest row, whose only bit
// is 0x80000.
const FlagCase kFlagCases[] = {
    {"Plain", 0x80, true},
    {"Box01.Alpha.NoCull", 0x1 | 0x200 | 0x80, true},
    {"Glass.AlphaMap", 0x1 | 0x100 | 0x80, true},
    {"Box.alpha", 0x1 | 0x80, true},
    {"Chrome.EnvMap", 0x10 | 0x80, false},
    {"Ground.Floor", 0x4000 | 0x80, true},
    {"Grid.Wire", 0x40 | 0x80, true},
    {"Lamp.NoLight", 0x80, true},
    {"Lamp.NoDynaLight", 0x10000 | 0x80, true},
    {"Box.Hide", 0x4 | 0x80, true},
    {"Box.NoFog", 0x8 | 0x80, true},
    {"Beam.Ray", 0x2000000 | 0x80, true},
    {"Tree.RootLod", 0x200000 | 0x80, true},
    {"Tree.Lod.d50", 0x400000 | 0x80, true},
    {"Cylinder01.UserModif", 0x400 | 0x80, false},
    {"Far.NoMipMap", 0x1000 | 0x80, true},
    {"Probe.UserRead", 0x800000 | 0x80, true},
    {"Water.UserModif.Normals", 0x400 | 0x20 | 0x80, false},
    {"Pond.Mirror", 0x2000 | 0x80, true},
    {"Disc.BinMap", 0x4000000 | 0x80, false},
    {"Blob.MorphSrc.f10", 0x40020 | 0x80, false},
    {"Blob.MorphSrc.f10.Loop", 0x40020 | 0x100000 | 0x80, false},
    {"Blob.MorphDest.f40.c0", 0x80000, false},
    {"box.nocull.wire", 0x200 | 0x40 | 0x80, true},
};
} // namespace

// Only the name drives the result; the mesh is otherwise empty.
TEST_P(MeshNameFlags, Table)
{
    CMesh mesh;
    mesh.SetName(GetParam().name);
    ApplyNameFlags(mesh);
    EXPECT_EQ(mesh.Flags, GetParam().flags);
    EXPECT_EQ(mesh.KeepsVertices, GetParam().keeps);
}

// Non-alphanumeric characters become '_' because gtest accepts only letters, digits and
// underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(Names, MeshNameFlags, ::testing::ValuesIn(kFlagCases),
                         [](const auto& info)
                         {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// Only the low three bytes go to 0xFF: 0x7F102030 becomes 0x7FFFFFFF and 0x00000000 becomes
// 0x00FFFFFF.
TEST(MeshNameFlags, NoLightWhitensVertexColoursKeepingAlpha)
{
    CMesh mesh;
    mesh.SetName("Lamp.NoLight");
    mesh.Vertices.resize(2);
    mesh.Vertices[0].color = 0x7F102030;
    mesh.Vertices[1].color = 0x00000000;
    ApplyNameFlags(mesh);
    EXPECT_EQ(mesh.Vertices[0].color, 0x7FFFFFFFu);
    EXPECT_EQ(mesh.Vertices[1].color, 0x00FFFFFFu);
}

// ".f" gives the start frame, ".e" the end frame, ".c" the chain index.
TEST(MeshNameFlags, MorphValues)
{
    CMesh dest;
    dest.SetName("Blob.MorphDest.f40.e70.c2");
    ApplyNameFlags(dest);
    EXPECT_EQ(dest.MorphStartFrame, 40);
    EXPECT_EQ(dest.MorphEndFrame, 70);
    EXPECT_EQ(dest.MorphChainIndex, 2);
}

// A missing start frame, a non-numeric one, a missing chain index and a missing ".f" all raise the
// same "start frame" message.
TEST(MeshNameFlags, MorphWithoutItsNumbersIsFatal)
{
    for (const char* name : {"Blob.MorphSrc", "Blob.MorphSrc.fx", "Blob.MorphDest.f3", "Blob.MorphDest.c1"})
    {
        CMesh mesh;
        mesh.SetName(name);
        try
        {
            ApplyNameFlags(mesh);
            // Reached only when no exception was thrown.
            ADD_FAILURE() << name;
        }
        catch (const CUserException& e)
        {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Error : Could not find start frame for Morph object [") + name + "].");
        }
    }
}

// NameToken drops quotes and returns nothing when the marker is absent; NamePrefix keeps quotes
// and stops at the first unquoted dot.
TEST(NameTokens, QuotedValuesAndPrefix)
{
    EXPECT_EQ(NameToken("Light.Halo.m\"glow.v2.png\".c40", ".m"), "glow.v2.png");
    EXPECT_EQ(NameToken("Light.Halo.c40", ".c"), "40");
    EXPECT_FALSE(NameToken("Light", ".c").has_value());
    EXPECT_EQ(NamePrefix("\"a.b\".Halo"), "\"a.b\"");
    EXPECT_EQ(NamePrefix("Plain"), "Plain");
    EXPECT_EQ(NameNumber("Tree.Lod.d120", ".d"), 120);
    EXPECT_FALSE(NameNumber("Tree.Lod.dabc", ".d").has_value());
}

TEST(NameTokens, EveryMarkerReadsUpToTheNextUnquotedDot)
{
    struct Case
    {
        const char* name;
        const char* marker;
        const char* value; // nullptr: no token
    };
    const Case cases[] = {
        {"Blob.MorphDest.f40.e70.c2", ".f", "40"},
        {"Blob.MorphDest.f40.e70.c2", ".e", "70"},
        {"Blob.MorphDest.f40.e70.c2", ".c", "2"},
        {"Tree.Lod.d120", ".d", "120"},
        {"Fire.particlegensrc.c200.m\"sparks.v1.png\"", ".m", "sparks.v1.png"},
        {"Fire.particlegensrc.c200.m\"sparks.v1.png\"", ".c", "200"},
        {"Halo.m\"a\"\"b.c\".x", ".m", "ab.c"}, // quotes dropped wherever they stand
        {"Tree.Lod", ".d", nullptr},
        {"Tree.Lod.d", ".d", ""},
        // The first occurrence counts, even inside a word: ".dyna" is read as a ".d" token.
        {"Omni.dyna.d30", ".d", "yna"},
    };
    for (const Case& c : cases)
    {
        std::optional<std::string> token = NameToken(c.name, c.marker);
        if (!c.value)
            EXPECT_FALSE(token.has_value()) << c.name << " " << c.marker;
        else
            EXPECT_EQ(token.value_or("<none>"), c.value) << c.name << " " << c.marker;
    }
    // The first ".d" yields "yna", which is not a number, so the later ".d30" is never reached.
    EXPECT_FALSE(NameNumber("Omni.dyna.d30", ".d").has_value());
    // An empty token is not a number either.
    EXPECT_FALSE(NameNumber("Tree.Lod.d", ".d").has_value());
    EXPECT_EQ(NamePrefix("Fire.particlegensrc.c200"), "Fire");
    EXPECT_EQ(NamePrefix("\"My.Fire\".particlegensrc"), "\"My.Fire\"");
}

TEST(NameTokens, PrefixGroupsMatchBySubstring)
{
    EXPECT_TRUE(InPrefixGroup("Tree.Lod.d10", "Tree"));
    EXPECT_TRUE(InPrefixGroup("BigTree.Lod.d10", "Tree")); // surprising, and kept
    EXPECT_FALSE(InPrefixGroup("tree.Lod.d10", "Tree"));   // case counts here
    EXPECT_FALSE(InPrefixGroup("Bush.Lod.d10", "Tree"));
}

// Bones add 0x8000000 and clear KeepsVertices; PrepareMeshVertices shifts each vertex by Position,
// so x = 1 + 10 = 11, z = 0 + 30 = 30, and the working copy holds the shifted values (y = 0 + 20 =
// 20).
TEST(MeshVertices, SkinnedMeshesAndWorkingCopies)
{
    CMesh skinned;
    skinned.SetName("Skin");
    skinned.Vertices.resize(2);
    skinned.Vertices[1].x = 1.0f;
    skinned.Position = {10, 20, 30, 0};
    skinned.Bones.push_back(std::make_unique<CBone>());
    ApplyNameFlags(skinned);
    PrepareMeshVertices(skinned);
    EXPECT_EQ(skinned.Flags, 0x80u | 0x8000000u);
    EXPECT_FALSE(skinned.KeepsVertices);
    EXPECT_FLOAT_EQ(skinned.Vertices[1].x, 11.0f);
    EXPECT_FLOAT_EQ(skinned.Vertices[1].z, 30.0f);
    ASSERT_EQ(skinned.WorkingCopy.size(), 2u);
    EXPECT_FLOAT_EQ(skinned.WorkingCopy[1].y, 20.0f);

    // "UserModif" gets a working copy of every vertex; "Box.Alpha", which keeps its vertices, gets
    // none.
    CMesh water;
    water.SetName("Water.UserModif");
    water.Vertices.resize(3);
    ApplyNameFlags(water);
    PrepareMeshVertices(water);
    EXPECT_EQ(water.WorkingCopy.size(), 3u);

    CMesh box;
    box.SetName("Box.Alpha");
    box.Vertices.resize(3);
    ApplyNameFlags(box);
    PrepareMeshVertices(box);
    EXPECT_TRUE(box.WorkingCopy.empty());
    EXPECT_TRUE(box.KeepsVertices);
}

TEST(LightProperties, DefaultsNameWordsAndUserProperties)
{
    CLight light;
    EXPECT_EQ(light.Specular.x, 1.0f);
    EXPECT_EQ(light.Specular.y, 1.0f);
    EXPECT_EQ(light.Specular.z, 1.0f);
    EXPECT_EQ(light.Attenuation0, 1.0f);
    EXPECT_EQ(light.Attenuation1, 0.0f);
    EXPECT_EQ(light.Attenuation2, 0.0f);
    EXPECT_EQ(light.Range, 1.8446743e19f);
    EXPECT_EQ(light.MapFile, "");
    EXPECT_EQ(light.Strength, 20.0f);

    // Lines split on CRLF, with spaces around keys and values trimmed; a line without '=' and an
    // unknown key are skipped without error.
    light.SetUserProperties("Specular = 0.5,0.25,0.125\r\n  Attenuation0=0.5 \r\nAttenuation1 = 0.25\r\n"
                            "Attenuation2 = 2\r\nRange = 300\r\nMapFile = halo.png\r\nStrength = 7\r\n"
                            "Nonsense\r\nUnknownKey = 4");
    EXPECT_FLOAT_EQ(light.Specular.x, 0.5f);
    EXPECT_FLOAT_EQ(light.Specular.y, 0.25f);
    EXPECT_FLOAT_EQ(light.Specular.z, 0.125f);
    EXPECT_FLOAT_EQ(light.Attenuation0, 0.5f);
    EXPECT_FLOAT_EQ(light.Attenuation1, 0.25f);
    EXPECT_FLOAT_EQ(light.Attenuation2, 2.0f);
    EXPECT_FLOAT_EQ(light.Range, 300.0f);
    EXPECT_EQ(light.MapFile, "halo.png");
    EXPECT_FLOAT_EQ(light.Strength, 7.0f);

    struct Words
    {
        const char* name;
        bool halo, dyna, source, dest;
    };
    // Words match whatever their case and inside other words: "dynahalo" sets both Dyna and Halo
    // without any dots.
    const Words words[] = {
        {"Omni01", false, false, false, false},
        {"Sun.HALO.m\"sun.png\"", true, false, false, false},
        {"Spot.Dyna", false, true, false, false},
        {"Fire.ParticleGenSrc.c10", false, false, true, false},
        {"Fire.particlegendest", false, false, false, true},
        {"dynahalo", true, true, false, false},
    };
    for (const Words& w : words)
    {
        CLight l;
        l.SetName(w.name);
        EXPECT_EQ(l.Halo, w.halo) << w.name;
        EXPECT_EQ(l.Dyna, w.dyna) << w.name;
        EXPECT_EQ(l.ParticleSource, w.source) << w.name;
        EXPECT_EQ(l.ParticleDest, w.dest) << w.name;
    }
}
