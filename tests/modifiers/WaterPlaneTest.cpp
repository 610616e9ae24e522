// WaterPlane on the landscape's lake and on small scenes made for one check.
#include "modifiers/WaterPlane.h"
#include "ModifierRig.h"
#include "scene/SampleScenes.h"

#include <cstdlib>

using fixtures::FatalText;

namespace
{
// The lake mesh of the default rig scene; its name carries both the .UserModif and .Normals flags
// that the checks below require.
const std::string kWater = "Water.UserModif.Normals";

// A rig whose scene is replaced by one made for the check.
void UseScene(ModifierRig& rig, CScene& source)
{
    // The replacement scene is built on the rig's device and goes through the chunk writer and
    // loader, like a real file.
    rig.scene = std::make_unique<CScene>(rig.device.get());
    rig.scene->LoadFromMemory(CSceneChunkWriter().Write(source), "check.zephomdl4");
}

// Corners are laid out two to a row, 10 apart: i = 0..4 gives (0,0), (10,0), (0,10), (10,10),
// (0,20) in x and z; only face {0, 1, 2} is added, so the 3- and 5-corner meshes are still valid
// meshes and only the vertex count check rejects them.
void AddQuad(CScene& scene, const std::string& name, int corners)
{
    std::vector<Vertex> v;
    for (int i = 0; i < corners; ++i)
        v.push_back(Vertex{float(i % 2) * 10, 0, float(i / 2) * 10, 0, 1, 0, 0xFFFFFFFF, 0, 0, 0, 0});
    SampleScenes::AddMesh(scene, name, "", {0, 0, 0}, std::move(v), {{0, 1, 2}});
}

// Checks row 0, row n-1, column 0 and column n-1 for exact zeros; for n = 6 these are cells 0..5,
// 30..35, 0, 6, …, 30 and 5, 11, …, 35.
bool BordersFlat(const std::vector<float>& field, int n)
{
    for (int k = 0; k < n; ++k)
        for (int cell : {k, (n - 1) * n + k, k * n, k * n + n - 1})
            if (field[static_cast<size_t>(cell)] != 0.0f) return false;
    return true;
}
} // namespace

TEST(WaterPlane, QuadBecomesAGridAlongThePlane)
{
    // 32 is a power of two and 7 is odd and just above the minimum of 6; both windings are tried
    // for each.
    for (int n : {32, 7})
    {
        for (bool invert : {false, true})
        {
            ModifierRig rig;
            ASSERT_TRUE(rig.device);
            auto& water =
                static_cast<CWaterPlane&>(rig.Add("WaterPlane", {{"Object", kWater},
                                                                 {"SquareSize", std::to_string(n)},
                                                                 {"InvertNormals", invert ? "Yes" : "No"}}));
            const CMesh& mesh = *rig.scene->FindMesh(kWater);
            const uint32_t un = static_cast<uint32_t>(n);
            // n by n vertices make (n-1)² cells of two triangles each: 2 · 31 · 31 = 1922 for n =
            // 32.
            ASSERT_EQ(mesh.VertexCount(), un * un);
            EXPECT_EQ(mesh.FaceCount, 2 * (un - 1) * (un - 1));
            EXPECT_EQ(mesh.Faces.size(), mesh.FaceCount);
            if (n == 32)
            {
                EXPECT_EQ(mesh.FaceCount, 1922u);
            }
            // Corners 0 and 1 of the lake run along +x: the normal corner0 x corner1 points down.
            EXPECT_EQ(water.GetPlaneNormal(), (Vec3{0, -1, 0}));
            // Rows run from corner 0 towards corner 2 (+z), columns towards corner 1 (+x), step 36 / n.
            const float step = 36.0f / static_cast<float>(n);
            // Index 2n + 3 is row 2, column 3; for n = 32 the step is 1.125, so x = -18 + 3.375
            // and z = -18 + 2.25.
            const Vertex& v = mesh.Vertices[un * 2 + 3];
            EXPECT_FLOAT_EQ(v.x, -18 + 3 * step);
            EXPECT_FLOAT_EQ(v.z, -18 + 2 * step);
            EXPECT_FLOAT_EQ(v.u0, 3.0f / static_cast<float>(n));
            EXPECT_FLOAT_EQ(v.v0, 2.0f / static_cast<float>(n));
            EXPECT_EQ(v.color, 0xFFFFFFu);
            // Cell (0, 0) is split into 0, 1, n and n, 1, n + 1; InvertNormals swaps the last two
            // indices of the first triangle and the first two of the second, which reverses their
            // winding.
            const Face first = invert ? Face{0, un, 1} : Face{0, 1, un};
            const Face second = invert ? Face{1, un, un + 1} : Face{un, 1, un + 1};
            EXPECT_EQ(mesh.Faces[0], first);
            EXPECT_EQ(mesh.Faces[1], second);
            // The working copy is the flat grid the heights start from.
            EXPECT_EQ(mesh.WorkingCopy.size(), mesh.Vertices.size());
        }
    }
}

TEST(WaterPlane, FatalMessages)
{
    CScene source;
    AddQuad(source, "Pond", 4);
    AddQuad(source, "Three.UserModif.Normals", 3);
    AddQuad(source, "Five.UserModif.Normals", 5);
    AddQuad(source, "Small.UserModif.Normals", 4);
    // Pond lacks .UserModif, Three and Five fail the four-corner rule, and Small is a valid quad
    // used only to reach the SquareSize range (6 to 256) and Density (at least 1) checks.
    const std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::string>> cases = {
        {{{"Object", "Nope"}}, "Could not find meshe [Nope]"},
        {{{"Object", "Pond"}}, "Cannot use mesh [Pond], must have the flag .UserModif"},
        {{{"Object", "Three.UserModif.Normals"}},
         "Cannot use mesh [Three.UserModif.Normals], must have exactly 4 vertices, (Currently has 3)"},
        {{{"Object", "Five.UserModif.Normals"}},
         "Cannot use mesh [Five.UserModif.Normals], must have exactly 4 vertices, (Currently has 5)"},
        {{{"Object", "Small.UserModif.Normals"}, {"SquareSize", "5"}},
         "WaterPlane [Small.UserModif.Normals] : SquareSize must be between 6 and 256 (is 5)"},
        {{{"Object", "Small.UserModif.Normals"}, {"Density", "0.5"}},
         "WaterPlane [Small.UserModif.Normals] : Density must be at least 1 (is 0.5)"},
    };
    for (const auto& [parameters, message] : cases)
    {
        ModifierRig rig;
        ASSERT_TRUE(rig.device);
        UseScene(rig, source);
        EXPECT_EQ(FatalText([&] { rig.Add("WaterPlane", parameters); }), message);
        // Whatever Add left behind is discarded before the next case builds a fresh rig.
        rig.modifiers.clear();
    }
}

// .UserModif without .Normals is accepted, and exactly one warning is logged.
TEST(WaterPlane, WarnsWhenTheWaterCannotMove)
{
    CScene source;
    AddQuad(source, "Still.UserModif", 4);
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    UseScene(rig, source);
    fixtures::LogCatcher log;
    rig.Add("WaterPlane", {{"Object", "Still.UserModif"}});
    EXPECT_EQ(
        log.Count("Warning : WaterPlane mesh [Still.UserModif] has no per-frame flag such as .Normals: the "
                  "water will not move."),
        1);
}

TEST(WaterPlane, DampingIsFloatArithmetic)
{
    const int n = 6;
    std::vector<float> from(36, 0.0f), to(36, 0.0f);
    from[2 * n + 3] = 4.0f; // right neighbour of cell (2, 2)
    // A 6 by 6 field with damping 100 and a single 4 at row 2, column 3.
    CWaterPlane::WaveStep(from, to, n, 100);
    // x = 0.25 x 4 - 0 = 1; it keeps 1 - 1/100 of itself (integer division would keep all of it).
    EXPECT_FLOAT_EQ(to[2 * n + 2], 0.99f);
    // A diagonal neighbour counts the same.
    EXPECT_FLOAT_EQ(to[3 * n + 2], 0.99f);
    EXPECT_TRUE(BordersFlat(to, n));
}

// In an 8 by 8 grid, row or column 6 lies next to the border at 7, so these drops test that the
// spread stops one cell short of the edge.
TEST(WaterPlane, DropsNeverWriteTheBorder)
{
    const int n = 8;
    for (int row : {4, 6})
        for (int column : {4, 6})
        {
            std::vector<float> field(64, 0.0f);
            CWaterPlane::Drop(field, n, row, column, 10.0f);
            EXPECT_FLOAT_EQ(field[static_cast<size_t>(row * n + column)], 10.0f);
            EXPECT_FLOAT_EQ(field[static_cast<size_t>((row - 1) * n + column)], 5.0f);
            EXPECT_TRUE(BordersFlat(field, n)) << row << " " << column;
        }
    // And a long run with a drop at every step keeps both buffers' borders flat.
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    // SquareSize 6 is the smallest grid allowed, which gives the most border cells relative to its
    // size.
    auto& water = static_cast<CWaterPlane&>(
        rig.Add("WaterPlane",
                {{"Object", kWater}, {"SquareSize", "6"}, {"PeakFrequency", "0"}, {"UpdateFrequency", "0"}}));
    rig.Frame(0);
    // 399 steps, each one advancing both height buffers.
    for (uint32_t frame = 1; frame < 400; ++frame)
    {
        FrameClock::SetFrameNumber(frame);
        water.PreApplyIfLive();
    }
    EXPECT_TRUE(BordersFlat(water.GetHeights(0), 6));
    EXPECT_TRUE(BordersFlat(water.GetHeights(1), 6));
}

TEST(WaterPlane, FlatUntilTheFirstDropThenMovingAlongTheNormal)
{
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    auto& water =
        static_cast<CWaterPlane&>(rig.Add("WaterPlane", {{"Object", kWater}, {"PeakFrequency", "2"}}));
    const CMesh& mesh = *rig.scene->FindMesh(kWater);
    rig.Frame(0);
    // Flat means each vertex still has the y of the working copy, the undisturbed grid.
    auto flat = [&]
    {
        for (size_t k = 0; k < mesh.Vertices.size(); ++k)
            if (mesh.Vertices[k].y != mesh.WorkingCopy[k].y) return false;
        return true;
    };
    // At 30 steps a second, frames 1 to 60 cover the first two seconds.
    for (uint32_t frame = 1; frame <= 60; ++frame)
    {
        FrameClock::SetFrameNumber(frame);
        water.PreApplyIfLive();
    }
    EXPECT_TRUE(flat());
    // The first drop falls at the first step after two seconds; the surface then moves along -y only.
    for (uint32_t frame = 61; frame <= 70; ++frame)
    {
        FrameClock::SetFrameNumber(frame);
        water.PreApplyIfLive();
    }
    EXPECT_FALSE(flat());
    // Only y may change; x and z of every vertex stay on the grid.
    for (size_t k = 0; k < mesh.Vertices.size(); ++k)
    {
        EXPECT_EQ(mesh.Vertices[k].x, mesh.WorkingCopy[k].x);
        EXPECT_EQ(mesh.Vertices[k].z, mesh.WorkingCopy[k].z);
    }
}

TEST(WaterPlane, StopHidesTheWater)
{
    ModifierRig rig;
    ASSERT_TRUE(rig.device);
    rig.Add("WaterPlane", {{"Object", kWater}});
    rig.Frame(0);
    const int drawn = rig.scene->DrawnMeshCount;
    // Stop marks the mesh hidden; the modifier is then destroyed, and the next frame draws one
    // mesh fewer.
    rig.modifiers.back()->Stop();
    rig.modifiers.clear();
    EXPECT_TRUE(rig.scene->FindMesh(kWater)->Flags & MeshFlag::Hide);
    rig.Frame(0);
    EXPECT_EQ(rig.scene->DrawnMeshCount, drawn - 1);
}

TEST(WaterPlane, GoldenRipples)
{
    // A fixed seed makes the random drop places, and so the golden frame, repeatable.
    std::srand(1); // the drops fall at random places
    ModifierRig rig(320, 240, "Shore");
    ASSERT_TRUE(rig.device);
    rig.Add("WaterPlane",
            {{"Object", kWater}, {"PeakFrequency", "0.4"}, {"PeakSize", "6"}, {"UpdateFrequency", "0.1"}});
    RgbImage frame;
    // Frames 0 to 75 are rendered in order, because the ripples build up step by step; only the
    // last frame is compared, and an empty result means it matched.
    for (uint32_t f = 0; f <= 75; ++f)
        frame = rig.Frame(f);
    EXPECT_EQ(CompareWithGolden(frame, "modifiers_waterplane"), "");
}
