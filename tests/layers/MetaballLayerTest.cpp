// The metaball layer: the marching-cubes tables (a sphere polygonised into a closed surface, the edge table
// against the corner signs), the field and octree search, the ball motion, the frame's device calls and
// mends on the memory device, and golden frames on the OpenGL device with the streamed draw equal to one
// draw per point.
#include "GoldenFrames.h"
#include "SimFakeDevice.h"
#include "SimLayerFixture.h"

#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "layers/LayerFactory.h"
#include "layers/MarchingCubesTables.h"
#include "layers/MetaballLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <tuple>

// For each of the 256 corner-sign patterns, bit e of the expected mask is set when edge e's two
// corners fall on different sides. The table row must equal that mask.
TEST(MarchingCubes, EdgeTableFlagsTheEdgesWhoseCornersDiffer)
{
    for (int cube = 0; cube < 256; ++cube)
    {
        int expected = 0;
        for (int e = 0; e < 12; ++e)
        {
            // Bit c of cube is corner c's sign. Shift binds tighter than &, so this reads (cube >>
            // corner) & 1.
            const bool a = cube >> MarchingCubes::EdgeCorners[e][0] & 1;
            const bool b = cube >> MarchingCubes::EdgeCorners[e][1] & 1;
            if (a != b) expected |= 1 << e;
        }
        ASSERT_EQ(MarchingCubes::EdgeTable[static_cast<size_t>(cube)], expected) << cube;
        // Every triangle of the row uses flagged edges only.
        for (int8_t edge : MarchingCubes::TriangleTable[static_cast<size_t>(cube)])
        {
            // -1 entries end the row, so only non-negative edges are checked.
            if (edge >= 0)
            {
                ASSERT_TRUE(expected >> edge & 1) << cube;
            }
        }
    }
}

TEST(MarchingCubes, PolygonisesASphereIntoAClosedSurface)
{
    // A grid of 1.125-unit cells (the layer's leaf size) over one ball: every triangle side must be shared
    // by exactly two triangles. Vertices are named by their grid edge, so that neighbouring cells agree.
    CMetaballField field;
    field.BallCount = 1;
    field.Centres[0] = {0.3f, -0.2f, 0.1f};
    const int n = 16;
    // 16 cells of 18 / 16 = 1.125 units span -9 to 9. That encloses the surface at radius 5 -
    // sqrt(0.5), about 4.29, with room around it.
    const float step = 18.0f / n, origin = -9.0f;
    using Key = std::tuple<int, int, int, int>; // lower grid point and axis
    std::map<std::pair<Key, Key>, int> sides;
    int triangles = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
            {
                const float x0 = origin + i * step, y0 = origin + j * step, z0 = origin + k * step;
                const auto corners = CMetaballField::CellCorners(x0, x0 + step, y0, y0 + step, z0, z0 + step);
                std::array<float, 8> values;
                for (size_t c = 0; c < 8; ++c)
                    values[c] = field.Field(corners[c][0], corners[c][1], corners[c][2]);
                const int cube = CMetaballField::CubeIndex(values);
                // Grid coordinates of each corner.
                auto grid = [&](int c)
                {
                    return std::array<int, 3>{i + (corners[static_cast<size_t>(c)][0] > x0 ? 1 : 0),
                                              j + (corners[static_cast<size_t>(c)][1] > y0 ? 1 : 0),
                                              k + (corners[static_cast<size_t>(c)][2] > z0 ? 1 : 0)};
                };
                // An edge is keyed by its lower endpoint and the axis it runs along. The two or
                // four cells that share an edge therefore produce the same key, whichever way the
                // table lists its corners.
                auto key = [&](int edge)
                {
                    auto a = grid(MarchingCubes::EdgeCorners[edge][0]);
                    auto b = grid(MarchingCubes::EdgeCorners[edge][1]);
                    if (b < a) std::swap(a, b);
                    const int axis = a[0] != b[0] ? 0 : (a[1] != b[1] ? 1 : 2);
                    return Key{a[0], a[1], a[2], axis};
                };
                const auto& row = MarchingCubes::TriangleTable[static_cast<size_t>(cube)];
                // A row lists triangles as triples of edges, ended by -1. The bound of 16 stops at
                // the end of the row if no -1 is met.
                for (size_t t = 0; t < 16 && row[t] != -1; t += 3)
                {
                    ++triangles;
                    const Key v[3] = {key(row[t]), key(row[t + 1]), key(row[t + 2])};
                    for (int s = 0; s < 3; ++s)
                    {
                        // A side is keyed by its ordered pair of vertex keys. On a closed surface
                        // each side is counted exactly twice, once from each triangle that shares
                        // it.
                        auto side = std::minmax(v[s], v[(s + 1) % 3]);
                        ++sides[{side.first, side.second}];
                    }
                    // The vertices lie on the sphere of radius 5 - sqrt(0.5), up to the error of
                    // interpolating the quadratic field linearly along a cell edge.
                    const auto p = CMetaballField::EdgeVertex(corners, values, row[t]);
                    // The offsets are taken from the ball centre (0.3, -0.2, 0.1).
                    const float r = std::hypot(p[0] - 0.3f, p[1] + 0.2f, p[2] - 0.1f);
                    EXPECT_NEAR(r, 5.0f - std::sqrt(0.5f), 0.3f);
                }
            }
    EXPECT_GT(triangles, 400);
    int open = 0;
    for (const auto& [side, count] : sides)
        open += count != 2;
    EXPECT_EQ(open, 0);
}

TEST(MetaballField, OneBallGivesPointsOnItsSphereAndTheSearchCullsEmptyBoxes)
{
    CMetaballField field;
    field.BallCount = 1;
    field.Centres[0] = {1.0f, 2.0f, -3.0f};
    // At the centre the field is 25 * 0.2 = 5. At distance 5.5, along z, it is exactly 0.
    EXPECT_FLOAT_EQ(field.Field(1.0f, 2.0f, -3.0f), 25.0f * 0.2f);
    EXPECT_FLOAT_EQ(field.Field(1.0f, 2.0f, 2.5f), 0.0f);
    field.Search();
    EXPECT_GT(field.PointCount(), 100);
    EXPECT_LT(field.PointCount(), CMetaballField::kCapacity);
    for (int i = 0; i < field.PointCount(); ++i)
    {
        const auto& p = field.Points()[static_cast<size_t>(i)];
        EXPECT_NEAR(std::hypot(p.x - 1.0f, p.y - 2.0f, p.z + 3.0f), 5.0f - std::sqrt(0.5f), 0.3f);
    }
    // Far fewer evaluations than a full grid of 16³ cells with 8 corners each.
    EXPECT_LT(field.Evaluations(), 16L * 16 * 16 * 8 / 2);
}

TEST(MetaballField, PointCapacityIsNeverExceeded)
{
    CMetaballField field;
    field.BallCount = 3;
    // Three balls 6 apart, so their surfaces run into each other's search boxes.
    field.Centres = {{{0, 0, 0}, {6, 0, 0}, {0, 6, 0}}};
    field.Search();
    // Each ball's box reaches the others' surfaces: far more than 2000 points would be found, but cells stop
    // emitting at 1995.
    EXPECT_GE(field.PointCount(), CMetaballField::kEmitLimit);
    EXPECT_LE(field.PointCount(), CMetaballField::kEmitLimit + 4);
}

// ---------------------------------------------------------------------------------------------------------
// The layer on the memory device.

namespace
{
// Builds a MetaballLayer on the recording device through the layer factory and starts it. owner
// keeps the layer alive. The destructor stops the layer unless a test has stopped it itself and
// cleared layer.
struct FakeMetaballs
{
    CStreamRecordingDevice device;
    std::unique_ptr<CLayer> owner;
    CMetaballLayer* layer = nullptr;

    explicit FakeMetaballs(const std::vector<std::pair<std::string, std::string>>& parameters)
    {
        FrameClock::Init();
        owner = CLayerFactory::Instance().CreateLayer(&device, {}, "MetaballLayer");
        layer = dynamic_cast<CMetaballLayer*>(owner.get());
        // Texture is set before the test's parameters, so a test can override it.
        layer->SetParameter("Texture", "p.s6.MEMORY");
        for (const auto& [name, text] : parameters)
            layer->SetParameter(name, text);
        layer->Start();
    }
    ~FakeMetaballs()
    {
        if (layer) layer->Stop();
    }
    void Draw()
    {
        // Clearing the recordings first leaves only the calls of this one DrawStable.
        device.calls.clear();
        device.indexed.clear();
        device.draws.clear();
        layer->DrawStable();
    }
};
} // namespace

TEST(MetaballLayer, BallMotionValuesComeFromTheSharedGenerator)
{
    FrameClock::Init(); // seeds the generator once per process: before the test's own seed
    std::srand(21);
    FakeMetaballs d({{"XOffset", "1"}, {"YOffset", "2"}, {"ZOffset", "30"}, {"NBMeta", "2"}});
    // Reseeding with the same value replays the sequence the layer used at creation, so each
    // motion value can be recomputed. Each ball takes nine values, with one draw skipped between
    // the sixth and the seventh.
    std::srand(21);
    for (const auto& p : d.layer->Motion())
    {
        auto r = [] { return static_cast<float>(SharedRandom()); };
        EXPECT_FLOAT_EQ(p[0], r() * 11.0f / 32768.0f);
        EXPECT_FLOAT_EQ(p[1], r() * 11.0f / 32768.0f);
        EXPECT_FLOAT_EQ(p[2], r() / 32768.0f);
        EXPECT_FLOAT_EQ(p[3], r() / 16384.0f);
        EXPECT_FLOAT_EQ(p[4], r() / 16384.0f);
        EXPECT_FLOAT_EQ(p[5], r() / 16384.0f);
        SharedRandom();
        EXPECT_FLOAT_EQ(p[6], r() * 3.14f / 32768.0f);
        EXPECT_FLOAT_EQ(p[7], r() * p[6] * 3.14f / 32768.0f + 1.570796f);
        EXPECT_FLOAT_EQ(p[8], r() * 3.14f / 32768.0f);
    }
    // At time 0.7 each centre coordinate is its offset plus cos(0.7 * p[3..5] + p[6..8]) *
    // p[0..2]. For ball 1, x is 1 + cos(0.7 p[3] + p[6]) p[0].
    d.layer->PlaceBalls(0.7f);
    const auto& p = d.layer->Motion()[1];
    EXPECT_EQ(d.layer->Field().BallCount, 2);
    EXPECT_FLOAT_EQ(d.layer->Field().Centres[1][0], 1.0f + std::cos(0.7f * p[3] + p[6]) * p[0]);
    EXPECT_FLOAT_EQ(d.layer->Field().Centres[1][1], 2.0f + std::cos(0.7f * p[4] + p[7]) * p[1]);
    EXPECT_FLOAT_EQ(d.layer->Field().Centres[1][2], 30.0f + std::cos(0.7f * p[5] + p[8]) * p[2]);
}

TEST(MetaballLayer, NBMetaOutsideOneToThreeIsRefused)
{
    // Each bad value gets a fresh layer. SetParameter must throw with the exact range message;
    // reaching ADD_FAILURE means it did not throw.
    for (const char* value : {"0", "4", "-1"})
    {
        FakeMetaballs d({});
        try
        {
            d.layer->SetParameter("NBMeta", value);
            ADD_FAILURE() << value;
        }
        catch (const CUserException& e)
        {
            EXPECT_EQ(std::string(e.what()), "MetaballLayer : NBMeta [" + std::string(value) +
                                                 "] is out of range, it must be 1, 2 or 3.");
        }
    }
    // The lower bound, 1, is accepted.
    FakeMetaballs one({{"NBMeta", "1"}, {"ZOffset", "0"}});
    EXPECT_EQ(one.layer->BallCount(), 1);
}

TEST(MetaballLayer, FrameCallsDrawThePointsInOneStreamedDrawAndRestoreDepthWrites)
{
    FakeMetaballs d({{"Texture2", "r.s6.MEMORY"}, {"NBMeta", "3"}, {"RisingTime", "1"}, {"StableTime", "5"}});
    d.device.SetCameraPosition(7, 8, 9, 0);
    // A time base 1.5 s back with RisingTime 1 and StableTime 5 puts the layer in its stable
    // phase.
    d.layer->SetTimeBase(FrameClock::Now() - 1.5f);
    d.layer->RenderIfLive(); // sets LocalTime and the stable Fade
    d.Draw();
    std::vector<std::string> calls;
    // Camera, view, projection and world calls are filtered out, so the expected list holds only
    // render states and draws.
    for (const auto& c : d.device.calls)
        if (c != "projection" && c != "view" && c != "world" && c.rfind("SetCamera", 0) != 0 &&
            c.rfind("SetNear", 0) != 0 && c.rfind("SetFar", 0) != 0 && c != "SetFieldOfView")
            calls.push_back(c);
    const int points = d.layer->Field().PointCount();
    ASSERT_GT(points, 100);
    // The points go in one indexed draw of 4 vertices and 6 indices per point. The second
    // DrawIndexed draws the rings. The list ends by restoring depth writes.
    const std::vector<std::string> expected = {
        "ApplyCamera",      "SetColorOp 0 1",
        "SetColorArg1 0 3", "SetColorArg2 0 2",
        "SetLighting 0",    "SetAlphaBlend 1",
        "SetDepthTest 0",   "SetSrcBlend 1",
        "SetDestBlend 1",   "SetFog 0",
        "SetDepthWrite 0",  "SetCullMode 0",
        "SetTexture 0 1",   "DrawIndexed 3 " + std::to_string(points * 4) + " " + std::to_string(points * 6),
        "SetTexture 0 1",   "DrawIndexed",
        "SetSrcBlend 1",    "SetDestBlend 1",
        "SetAlphaOp 0 0",   "SetLighting 0",
        "SetAlphaBlend 0",  "SetDepthWrite 1"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(d.device.GetCameraPosition()[0], 7.0f);
    // Stable phase: point colour trunc(50) in every byte, rings trunc(150).
    ASSERT_EQ(d.device.indexed.size(), 1u);
    EXPECT_EQ(d.device.indexed[0].vertices[0].color, 50u * 0x01010101u);
    auto* rings = dynamic_cast<CFakeVertexBuffer*>(d.device.buffers.back().get());
    ASSERT_NE(rings, nullptr);
    EXPECT_EQ(rings->vertices[0].color, 150u * 0x01010101u);
    EXPECT_EQ(rings->indices[4], 2);
    // The rings lie in the world's xy plane around each ball, corners 7.75 from the centre on each axis.
    const auto& centre = d.layer->Field().Centres[2];
    EXPECT_FLOAT_EQ(rings->vertices[8].z, centre[2]);
    // Corners 7.75 out on both x and y lie 7.75 * sqrt 2, about 10.96, from the centre in that
    // plane.
    EXPECT_NEAR(std::hypot(rings->vertices[8].x - centre[0], rings->vertices[8].y - centre[1]),
                7.75f * std::sqrt(2.0f), 1e-3);
    // Stop gives back both textures and the ring buffer.
    EXPECT_EQ(d.device.texturesAlive, 2);
    EXPECT_EQ(d.device.buffersAlive, 1);
    d.layer->Stop();
    EXPECT_EQ(d.device.texturesAlive, 0);
    EXPECT_EQ(d.device.buffersAlive, 0);
    // layer is cleared so the destructor does not stop it a second time.
    d.layer = nullptr;
}

TEST(MetaballLayer, EmptyTexture2DrawsTheRingsUntexturedAndFadeZeroAddsNothing)
{
    FrameClock::Init(); // seeds the generator once per process: before the test's own seed
    std::srand(8);
    FakeMetaballs d({{"NBMeta", "1"}, {"RisingTime", "1"}, {"StableTime", "5"}, {"XScale", "7"}});
    // Without Texture2 no ring texture is made, so only one texture exists.
    EXPECT_EQ(d.layer->RingTexture(), nullptr);
    EXPECT_EQ(d.device.texturesAlive, 1);
    d.layer->SetTimeBase(FrameClock::Now()); // LocalTime 0: Fade 0
    d.Draw();
    // With no ring texture, the rings are drawn with texture stage 0 unbound.
    EXPECT_TRUE(d.device.Has("SetTexture 0 0"));
    ASSERT_EQ(d.device.indexed.size(), 1u);
    for (const Vertex& v : d.device.indexed[0].vertices)
        ASSERT_EQ(v.color, 0u);
    // XScale changes nothing: the same balls give the same points and rings as without it.
    std::srand(8);
    FakeMetaballs plain({{"NBMeta", "1"}, {"RisingTime", "1"}, {"StableTime", "5"}});
    plain.layer->SetTimeBase(FrameClock::Now());
    plain.Draw();
    ASSERT_EQ(plain.device.indexed.size(), 1u);
    const auto samePlaces = [](std::span<const Vertex> a, std::span<const Vertex> b)
    {
        // ASSERT inside the lambda returns from the lambda only, and the test still fails.
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(a.size(), 0u);
        for (size_t i = 0; i < a.size(); ++i)
        {
            ASSERT_FLOAT_EQ(a[i].x, b[i].x) << i;
            ASSERT_FLOAT_EQ(a[i].y, b[i].y) << i;
            ASSERT_FLOAT_EQ(a[i].z, b[i].z) << i;
        }
    };
    samePlaces(d.device.indexed[0].vertices, plain.device.indexed[0].vertices);
    auto* rings = dynamic_cast<CFakeVertexBuffer*>(d.device.buffers.back().get());
    auto* plainRings = dynamic_cast<CFakeVertexBuffer*>(plain.device.buffers.back().get());
    ASSERT_TRUE(rings && plainRings);
    samePlaces(rings->vertices, plainRings->vertices);
}

// ---------------------------------------------------------------------------------------------------------
// Pictures on the OpenGL device.

namespace
{
class MetaballFrames : public SimLayerFixture
{
protected:
    void SetUp() override
    {
        SimLayerFixture::SetUp();
        // A thin bright ring.
        std::vector<uint32_t> ring(64 * 64, 0);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                // g falls linearly from 255 at radius 26 to 0 three pixels either side. Red gets
                // half of g, and green and blue get all of it.
                const double d = std::abs(std::hypot(x - 31.5, y - 31.5) - 26.0);
                const auto g = static_cast<uint32_t>(255.0 * std::max(0.0, 1.0 - d / 3.0));
                ring[static_cast<size_t>(y * 64 + x)] = g / 2 << 16 | g << 8 | g;
            }
        Put("ring.png", fixtures::WriteRgbPng(64, 64, ring));
    }
    // RisingTime 0.5 means that at 1 s, frame 25, the layer is in its stable phase.
    Parameters Blob(int balls) const
    {
        return {{"Texture", "spot.png"},
                {"AlphaTexture", "spot.png"},
                {"Texture2", "ring.png"},
                {"AlphaTexture2", "ring.png"},
                {"NBMeta", std::to_string(balls)},
                {"RisingTime", "0.5"},
                {"StableTime", "5"},
                {"FallingTime", "1"}};
    }
};
} // namespace

TEST_F(MetaballFrames, GoldenFramesOfOneAndThreeBalls)
{
    OpenDevice(128, 96);
    for (int balls : {1, 3})
    {
        // Reseeding before each layer makes its ball motion, and so its frame, repeatable. StopAll
        // clears the layer before the next count is drawn.
        std::srand(77);
        CLayer* layer = Create("MetaballLayer", Blob(balls));
        const HeadlessFrame frame = Render({layer}, 25); // 1 s
        EXPECT_GT(Brightness(frame), 20000);
        EXPECT_EQ(golden::Compare(frame, "metaball_" + std::to_string(balls)), "");
        StopAll();
    }
}

TEST_F(MetaballFrames, StreamedDrawEqualsOneDrawPerPoint)
{
    OpenDevice(96, 72);
    HeadlessFrame frames[2];
    for (int path = 0; path < 2; ++path)
    {
        // The same seed on both paths places the balls alike, so the streamed and per-point frames
        // must be identical.
        std::srand(5);
        auto* layer = dynamic_cast<CMetaballLayer*>(Create("MetaballLayer", Blob(3)));
        layer->SetOneDrawPerQuad(path == 1);
        frames[path] = Render({layer}, 40);
        StopAll();
    }
    EXPECT_GT(Brightness(frames[0]), 20000);
    EXPECT_EQ(WorstDifference(frames[0], frames[1]), 0);
}
