// The name-flag pass: the flag table, the substring rule, the morph handlers and the name tokens.
#include "scene/MeshFlags.h"
#include "core/Exceptions.h"
#include "scene/SceneObjects.h"

#include <gtest/gtest.h>

namespace
{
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

TEST_P(MeshNameFlags, Table)
{
    CMesh mesh;
    mesh.SetName(GetParam().name);
    ApplyNameFlags(mesh);
    EXPECT_EQ(mesh.Flags, GetParam().flags);
    EXPECT_EQ(mesh.KeepsVertices, GetParam().keeps);
}

INSTANTIATE_TEST_SUITE_P(Names, MeshNameFlags, ::testing::ValuesIn(kFlagCases),
                         [](const auto& info)
                         {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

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

TEST(MeshNameFlags, MorphValues)
{
    CMesh dest;
    dest.SetName("Blob.MorphDest.f40.e70.c2");
    ApplyNameFlags(dest);
    EXPECT_EQ(dest.MorphStartFrame, 40);
    EXPECT_EQ(dest.MorphEndFrame, 70);
    EXPECT_EQ(dest.MorphChainIndex, 2);
}

TEST(MeshNameFlags, MorphWithoutItsNumbersIsFatal)
{
    for (const char* name : {"Blob.MorphSrc", "Blob.MorphSrc.fx", "Blob.MorphDest.f3", "Blob.MorphDest.c1"})
    {
        CMesh mesh;
        mesh.SetName(name);
        try
        {
            ApplyNameFlags(mesh);
            ADD_FAILURE() << name;
        }
        catch (const CUserException& e)
        {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Error : Could not find start frame for Morph object [") + name + "].");
        }
    }
}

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
