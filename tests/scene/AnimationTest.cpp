// Key tracks and posing against hand-computed values: frame wrapping, the segment search, the B-spline,
// slerp, quaternion matrices, the camera pose, the mesh hierarchy and the level-of-detail choice.
#include "scene/Animation.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Fills the four value slots in order, so quaternion keys pass x, y, z, w.
AnimKey Key(uint32_t frame, float x, float y = 0.0f, float z = 0.0f, float w = 0.0f)
{
    AnimKey k;
    k.value[0] = x;
    k.value[1] = y;
    k.value[2] = z;
    k.value[3] = w;
    k.frame = frame;
    return k;
}

// Sets only the field of view and roll slots. The scalar-track test relies on the X slot staying
// 0.
AnimKey ScalarKey(uint32_t frame, float fieldOfView, float roll)
{
    AnimKey k;
    k.fieldOfView = fieldOfView;
    k.roll = roll;
    k.frame = frame;
    return k;
}

// Each value equals its frame, so keys at 0, 10 and 20 give two segments of 10 frames each.
const AnimTrack kRamp = {Key(0, 0), Key(10, 10), Key(20, 20)};

void ExpectMatrixNear(const Matrix& actual, const Matrix& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "element " << i;
}

// The translation goes in elements 12 to 14, the bottom row in the row-vector convention.
Matrix Translation(float x, float y, float z)
{
    Matrix m = IdentityMatrix();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// sqrt(0.5) is both sin 45 and cos 45 degrees, and 45 degrees is the half angle of a 90-degree
// turn.
const float kHalf = std::sqrt(0.5f);
// 90 degrees about z.
const Quat kQuarterZ{0.0f, 0.0f, kHalf, kHalf};
// Rows of its matrix as the device's row-vector convention gives them.
const Matrix kQuarterZMatrix = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
} // namespace

TEST(FrameWrap, Table)
{
    struct Case
    {
        float requested, last;
        uint32_t count;
        float expected;
    };
    const Case cases[] = {
        {-2.0f, 7.5f, 100, 7.5f},  // repeats the last frame
        {100.0f, 0.0f, 100, 0.0f}, // the frame count wraps to 0
        {105.0f, 0.0f, 100, 5.0f},   {37.25f, 0.0f, 30, 7.25f},
        {-5.0f, 0.0f, 100, -5.0f}, // negative stays negative
        {-105.0f, 0.0f, 100, -5.0f}, {-2.5f, 3.0f, 100, -2.5f},
        {12.5f, 3.0f, 0, 0.0f}, // no frames: never a remainder by zero
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(WrapFrame(c.requested, c.last, c.count), c.expected) << c.requested << " " << c.count;
    EXPECT_FLOAT_EQ(WrapFrame(-2.0f, 4.0f, 0), 4.0f);
}

// u is the fraction of segment i covered. t = 12 lies in 10..20, so i = 1 and u = (12 - 10) / 10 =
// 0.2. Before the first key u goes negative. Exactly on the last key u is 1, and only beyond it is
// pastEnd set.
TEST(KeySegmentSearch, Table)
{
    struct Case
    {
        float t;
        size_t i;
        float u;
        bool pastEnd;
    };
    const Case cases[] = {
        {-5.0f, 0, -0.5f, false}, {0.0f, 0, 0.0f, false},  {5.0f, 0, 0.5f, false}, {10.0f, 0, 1.0f, false},
        {12.0f, 1, 0.2f, false},  {20.0f, 1, 1.0f, false}, {20.5f, 1, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        KeySegment s = FindKeySegment(kRamp, c.t);
        EXPECT_EQ(s.i, c.i) << c.t;
        EXPECT_FLOAT_EQ(s.u, c.u) << c.t;
        EXPECT_EQ(s.pastEnd, c.pastEnd) << c.t;
        EXPECT_FALSE(s.single);
    }
    // A one-key track is flagged single for any time.
    EXPECT_TRUE(FindKeySegment({Key(4, 1)}, 100.0f).single);
}

// The expected values use uniform cubic B-spline weights over keys i - 1 to i + 2, and positions
// off either end repeat the end key. At u = 1 the weights are 0, 1, 4, 1 over 6; at u = 0.5 they
// are 1, 23, 23, 1 over 48. For t = 5 that gives (0 + 0 + 23*10 + 20) / 48 = 125/24.
TEST(BSpline, RampValues)
{
    struct Case
    {
        float t, expected;
    };
    const Case cases[] = {
        {10.0f, 10.0f},         // i = 0, u = 1: (0 + 4*10 + 20) / 6
        {5.0f, 125.0f / 24.0f}, // u = 0.5
        {20.0f, 110.0f / 6.0f}, // (10 + 4*20 + 20) / 6
        {20.01f, 20.0f},        // past the last key: its value unchanged
        {1000.0f, 20.0f},       //
        {-5.0f, 0.625f},        // u = -0.5: not clamped
        {15.0f, 14.7916667f},   // i = 1, u = 0.5: (0 + 10*23 + 20*23 + 20*1) / 48
    };
    for (const Case& c : cases)
    {
        // The slot and vector forms must agree, and the y slot stays 0 throughout.
        EXPECT_NEAR(EvalSplineSlot(kRamp, c.t, KeySlot::X), c.expected, 1e-4f) << c.t;
        const Vec3 v = EvalSplineVec3(kRamp, c.t);
        EXPECT_NEAR(v.x, c.expected, 1e-4f) << c.t;
        EXPECT_EQ(v.y, 0.0f);
    }
}

// The weights sum to 1, so a track whose keys are all equal gives that value at every time:
// before, between and after the keys.
TEST(BSpline, DoesNotPassThroughTheKeysButKeepsConstants)
{
    const AnimTrack bump = {Key(0, 0), Key(10, 6), Key(20, 0)};
    // At key 1 the curve is (0 + 4*6 + 0)/6 = 4, not 6.
    EXPECT_NEAR(EvalSplineSlot(bump, 10.0f, KeySlot::X), 4.0f, 1e-5f);
    const AnimTrack flat = {Key(0, 3, 4, 5), Key(7, 3, 4, 5), Key(9, 3, 4, 5), Key(30, 3, 4, 5)};
    for (float t : {-3.0f, 0.0f, 4.2f, 8.0f, 29.0f, 31.0f})
    {
        const Vec3 v = EvalSplineVec3(flat, t);
        EXPECT_NEAR(v.x, 3.0f, 1e-5f);
        EXPECT_NEAR(v.y, 4.0f, 1e-5f);
        EXPECT_NEAR(v.z, 5.0f, 1e-5f);
    }
}

// A single key is returned unchanged at any time, for both spline and slerp.
TEST(BSpline, SingleKeyAndEmptyTrack)
{
    const AnimTrack one = {Key(12, 1.5f, 2.5f, 3.5f)};
    for (float t : {0.0f, 12.0f, 50.0f})
    {
        EXPECT_EQ(EvalSplineVec3(one, t), (Vec3{1.5f, 2.5f, 3.5f}));
        EXPECT_EQ(EvalSlerp({Key(12, 0, 0, 1, 0)}, t), (Quat{0, 0, 1, 0}));
    }
    // An empty track is never indexed: the caller's value comes back.
    EXPECT_EQ(EvalSplineVec3({}, 3.0f, {7, 8, 9}), (Vec3{7, 8, 9}));
    EXPECT_EQ(EvalSplineSlot({}, 3.0f, KeySlot::Roll, -1.0f), -1.0f);
    EXPECT_EQ(EvalSlerp({}, 3.0f), Quat{});
}

TEST(BSpline, ScalarTracksReadTheirSlots)
{
    const AnimTrack track = {ScalarKey(0, 0.5f, 2.0f), ScalarKey(10, 0.5f, 2.0f)};
    EXPECT_NEAR(EvalSplineSlot(track, 4.0f, KeySlot::FieldOfView), 0.5f, 1e-6f);
    EXPECT_NEAR(EvalSplineSlot(track, 4.0f, KeySlot::Roll), 2.0f, 1e-6f);
    EXPECT_NEAR(EvalSplineSlot(track, 4.0f, KeySlot::X), 0.0f, 1e-6f);
}

// Keys sharing a frame would make the segment length zero. The expected values show u taken as 0
// before that frame and 1 from it on.
TEST(BSpline, EqualKeyFramesNeverDivideByZero)
{
    // Two keys on frame 5: before it the first value leads, from it on the second.
    const AnimTrack jump = {Key(5, 2), Key(5, 8)};
    EXPECT_NEAR(EvalSplineSlot(jump, 3.0f, KeySlot::X), 3.0f, 1e-5f); // u = 0: (2 + 2*4 + 8) / 6
    EXPECT_NEAR(EvalSplineSlot(jump, 5.0f, KeySlot::X), 7.0f, 1e-5f); // u = 1: (2 + 8*4 + 8) / 6
    const AnimTrack doubled = {Key(0, 0), Key(0, 6), Key(10, 12)};
    // A doubled first key still gives finite, expected values on both sides of frame 0, and slerp
    // between keys on equal frames keeps w finite.
    EXPECT_NEAR(EvalSplineSlot(doubled, 0.0f, KeySlot::X), 6.0f, 1e-5f);
    EXPECT_NEAR(EvalSplineSlot(doubled, -1.0f, KeySlot::X), 1.0f, 1e-5f);
    EXPECT_TRUE(std::isfinite(EvalSlerp({Key(5, 0, 0, 0, 1), Key(5, 0, 0, 1, 0)}, 5.0f).w));
}

TEST(Slerp, HalfwayAboutZ)
{
    const AnimTrack track = {Key(0, 0, 0, 0, 1), Key(10, kQuarterZ.x, kQuarterZ.y, kQuarterZ.z, kQuarterZ.w)};
    const Quat q = EvalSlerp(track, 5.0f);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.y, 0.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.3826834f, 1e-5f); // sin 22.5 degrees
    EXPECT_NEAR(q.w, 0.9238795f, 1e-5f);
    const Quat quarter = EvalSlerp(track, 2.5f); // 11.25 degrees
    EXPECT_NEAR(quarter.z, 0.1950903f, 1e-5f);
    EXPECT_NEAR(quarter.w, 0.9807853f, 1e-5f);
    EXPECT_EQ(EvalSlerp(track, 11.0f), kQuarterZ);
}

// q and -q are the same rotation. The expected result stays (0, 0, 0.6, 0.8) at every time, even
// at frame 10, whose key holds the negated form, so the result keeps the first key's sign
// throughout.
TEST(Slerp, OppositeSignsGiveAConstantRotation)
{
    const AnimTrack track = {Key(0, 0, 0, 0.6f, 0.8f), Key(10, 0, 0, -0.6f, -0.8f)};
    for (float t : {0.0f, 3.0f, 7.0f, 10.0f})
    {
        const Quat q = EvalSlerp(track, t);
        EXPECT_NEAR(q.z, 0.6f, 1e-6f) << t;
        EXPECT_NEAR(q.w, 0.8f, 1e-6f) << t;
    }
}

// Both builders must give the same matrix for unit quaternions. A near-zero axis with w 0.7 gives
// identity, and w just above 1 must not produce NaN.
TEST(QuaternionMatrices, QuarterTurnAndAxisAngleForm)
{
    ExpectMatrixNear(QuaternionMatrix(kQuarterZ), kQuarterZMatrix);
    ExpectMatrixNear(QuaternionMatrix({}), IdentityMatrix());
    ExpectMatrixNear(AxisAngleMatrix(kQuarterZ), kQuarterZMatrix);
    const Quat tilted{0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f}; // (1, 2, 3, 4) normalised
    ExpectMatrixNear(AxisAngleMatrix(tilted), QuaternionMatrix(tilted));
    ExpectMatrixNear(AxisAngleMatrix({0.00001f, 0, 0, 0.7f}), IdentityMatrix());
    // A slerp result a hair past 1 in w: no NaN.
    const Matrix m = AxisAngleMatrix({0, 0, 0, 1.0000002f});
    for (float v : m)
        EXPECT_TRUE(std::isfinite(v));
}

// Without an AnimBlock, the file values come back with no position, field of view or roll offset.
// The target still gets its offset: (4, 5, 6) + (-1, -1, -1) = (3, 4, 5).
TEST(CameraPoseValues, KeysGetOffsetsStaticValuesDoNot)
{
    CCamera camera;
    CCameraTarget target;
    camera.Target = &target;
    camera.Position = {1, 2, 3, 0};
    camera.FieldOfView = 0.7f;
    camera.Roll = 0.1f;
    target.Position = {4, 5, 6, 0};
    const std::array<float, 4> posOffset = {10, 20, 30, 0};
    const std::array<float, 4> targetOffset = {-1, -1, -1, 0};

    CameraPose still = ComputeCameraPose(camera, 5.0f, posOffset, targetOffset, 0.5f, 0.25f);
    EXPECT_FALSE(still.animatedPosition);
    EXPECT_EQ(still.position, (std::array<float, 4>{1, 2, 3, 0}));
    EXPECT_FLOAT_EQ(still.fieldOfView, 0.7f);
    EXPECT_FLOAT_EQ(still.roll, 0.1f);
    EXPECT_EQ(still.target, (std::array<float, 4>{3, 4, 5, 0}));

    CAnimBlock block, targetBlock;
    block.Position = kRamp;
    block.FieldOfView = {ScalarKey(0, 0.9f, 0)};
    block.Roll = {ScalarKey(0, 0, 0.3f)};
    targetBlock.Position = {Key(0, 7, 8, 9)};
    camera.AnimBlock = &block;
    target.AnimBlock = &targetBlock;
    // With keys at frame 10, the ramp gives x = 10, and the offsets make the position (20, 20,
    // 30). The field of view is 0.9 + 0.5 = 1.4, the roll 0.3 + 0.25 = 0.55, and the target (7, 8,
    // 9) - 1 = (6, 7, 8).
    CameraPose moving = ComputeCameraPose(camera, 10.0f, posOffset, targetOffset, 0.5f, 0.25f);
    EXPECT_TRUE(moving.animatedPosition);
    EXPECT_NEAR(moving.position[0], 20.0f, 1e-5f);
    EXPECT_NEAR(moving.position[1], 20.0f, 1e-5f);
    EXPECT_NEAR(moving.position[2], 30.0f, 1e-5f);
    EXPECT_NEAR(moving.fieldOfView, 1.4f, 1e-6f);
    EXPECT_NEAR(moving.roll, 0.55f, 1e-6f);
    EXPECT_EQ(moving.target, (std::array<float, 4>{6, 7, 8, 0}));

    // A block without keys of a kind leaves that value to the file.
    block.Position.clear();
    EXPECT_EQ(ComputeCameraPose(camera, 10.0f, posOffset, targetOffset, 0, 0).position,
              (std::array<float, 4>{1, 2, 3, 0}));
}

namespace
{
// A three-level chain of Arm, Forearm and Hand, plus an unanimated Wall. The arm holds still at
// (10, 0, 0) with a constant quarter turn about z. The hand's block has scale keys only, and the
// forearm has no block.
struct Rig
{
    CScene scene;
    CMesh* parent = nullptr;
    CMesh* child = nullptr;
    CMesh* grandchild = nullptr;
    CMesh* still = nullptr;

    CMesh* Mesh(const std::string& name)
    {
        auto mesh = std::make_unique<CMesh>();
        mesh->SetName(name);
        mesh->Flags = MeshFlag::Drawn;
        // The unique_ptr is moved into the scene, and the returned pointer is what the rig keeps.
        return scene.AddMesh(std::move(mesh));
    }
    CAnimBlock* Block() { return scene.AddAnimBlock(std::make_unique<CAnimBlock>()); }

    Rig()
    {
        parent = Mesh("Arm");
        child = Mesh("Forearm");
        grandchild = Mesh("Hand");
        still = Mesh("Wall");
        parent->AddChild(child);
        child->AddChild(grandchild);
        parent->AnimBlock = Block();
        parent->AnimBlock->Position = {Key(0, 10, 0, 0), Key(30, 10, 0, 0)};
        parent->AnimBlock->Rotation = {Key(0, kQuarterZ.x, kQuarterZ.y, kQuarterZ.z, kQuarterZ.w)};
        child->Position = {1, 2, 0, 0}; // already relative to its ancestors
        grandchild->AnimBlock = Block();
        grandchild->AnimBlock->Scale = {Key(0, 2, 3, 4)};
        grandchild->Position = {0, 0, 5, 0};
        // The Wall's World is set by hand, and as a static mesh it must come through posing
        // unchanged.
        still->World = Translation(9, 9, 9);
        // Children listed first: combining must still take each parent's final matrix.
        scene.AnimatedMeshes = {grandchild, child, parent};
        scene.StaticMeshes = {still};
    }
};
} // namespace

TEST(Hierarchy, WorldMatricesDownTheChain)
{
    Rig rig;
    PoseHierarchy(rig.scene, 12.0f);
    Matrix parentWorld = kQuarterZMatrix;
    parentWorld[12] = 10;
    ExpectMatrixNear(rig.parent->World, parentWorld);
    // AnimatedPosition receives the spline value of the position track, which stays constant at x
    // = 10.
    EXPECT_EQ(rig.parent->AnimatedPosition, (std::array<float, 4>{10, 0, 0, 0}));
    // (1, 2, 0) through the parent: 1*(0, -1, 0) + 2*(1, 0, 0) + (10, 0, 0).
    Matrix childWorld = kQuarterZMatrix;
    childWorld[12] = 12;
    childWorld[13] = -1;
    ExpectMatrixNear(rig.child->World, childWorld);
    // diag(2, 3, 4) with (0, 0, 5), then the child: rows scaled and rotated, translation (12, -1, 5).
    const Matrix handWorld = {0, -2, 0, 0, 3, 0, 0, 0, 0, 0, 4, 0, 12, -1, 5, 1};
    ExpectMatrixNear(rig.grandchild->World, handWorld);
    // Posing leaves the static mesh's matrix as it was.
    ExpectMatrixNear(rig.still->World, Translation(9, 9, 9));

    // A second pose of the same frame starts afresh and gives the same matrices.
    PoseHierarchy(rig.scene, 12.0f);
    // Getting the same hand matrix again shows that posing does not build on the previous result.
    ExpectMatrixNear(rig.grandchild->World, handWorld);
}

TEST(Hierarchy, HiddenMeshesAndBlocksWithoutPositionKeys)
{
    Rig rig;
    rig.child->Flags |= MeshFlag::Hide;
    PoseHierarchy(rig.scene, 0.0f);
    // Hidden: its own matrix stays identity, yet it still carries its parent for its children.
    Matrix parentWorld = kQuarterZMatrix;
    parentWorld[12] = 10;
    ExpectMatrixNear(rig.child->World, parentWorld);
    // The hand's block has scale keys only: its file position is used and AnimatedPosition is untouched.
    rig.grandchild->AnimatedPosition = {-1, -1, -1, -1};
    rig.child->Flags &= ~MeshFlag::Hide;
    PoseHierarchy(rig.scene, 0.0f);
    EXPECT_EQ(rig.grandchild->AnimatedPosition, (std::array<float, 4>{-1, -1, -1, -1}));
    // World[14] is the z translation: the file's 5, since the chain adds no z.
    EXPECT_NEAR(rig.grandchild->World[14], 5.0f, 1e-6f);
}

// Setting the arm's parent to the hand closes the loop Arm, Forearm, Hand, Arm. Posing must still
// finish and leave finite matrices.
TEST(Hierarchy, ParentLoopInADamagedFileEnds)
{
    Rig rig;
    rig.parent->Parent = rig.grandchild;
    PoseHierarchy(rig.scene, 0.0f);
    for (CMesh* mesh : rig.scene.AnimatedMeshes)
        for (float v : mesh->World)
            EXPECT_TRUE(std::isfinite(v));
}

// The expected index is the number of distances below d, capped at the last entry. d = 1 passes 0
// and gives 1. d = 51 passes 0 and 50 and gives 2. d = 101 would give 3 and is capped at 2. With a
// first distance of 40, d = 30 stays at 0.
TEST(LevelOfDetail, IndexTable)
{
    const int distances[] = {0, 50, 100};
    struct Case
    {
        int d;
        size_t expected;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {50, 1}, {51, 2}, {100, 2}, {101, 2}, {100000, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(ChooseLodIndex(distances, c.d), c.expected) << c.d;
    const int rootOnly[] = {0};
    EXPECT_EQ(ChooseLodIndex(rootOnly, 30), 0u);
    const int farRoot[] = {40, 80};
    EXPECT_EQ(ChooseLodIndex(farRoot, 30), 0u);
}

// Distances are measured from the root's world position (3, 0, 0). A camera 50.9 away still shows
// the d50 member, as a whole-number distance of 50 would. At 51 the choice switches to d100, and a
// camera at 1e30 shows the farthest member.
TEST(LevelOfDetail, HidesAllButTheChosenMember)
{
    Rig rig;
    CMesh* root = rig.Mesh("Tree.RootLod");
    CMesh* mid = rig.Mesh("Tree.Lod.d50");
    CMesh* far = rig.Mesh("Tree.Lod.d100");
    mid->LodDistance = 50;
    far->LodDistance = 100;
    root->LodGroup = {root, mid, far};
    root->World = Translation(3, 0, 0);
    rig.scene.LodRoots = {root};
    struct Case
    {
        std::array<float, 4> camera;
        CMesh* shown;
    };
    const Case cases[] = {
        {{3, 0, 0, 0}, root}, {{3, 0, 50.9f, 0}, mid}, {{3, 0, 51, 0}, far}, {{3, 1e30f, 0, 0}, far}};
    for (const Case& c : cases)
    {
        ChooseLevelsOfDetail(rig.scene, c.camera);
        // Only the chosen member is unhidden; every other member carries Hide.
        for (CMesh* member : root->LodGroup)
            EXPECT_EQ((member->Flags & MeshFlag::Hide) == 0, member == c.shown) << member->Name;
    }
}

// Each Eval reads its own track. One-key tracks give their key at any time, and a block without
// rotation keys returns Quat{}.
TEST(BlockInterface, EveryTrackAndGetPosition)
{
    CAnimBlock block;
    block.Position = kRamp;
    block.Scale = {Key(0, 2, 3, 4)};
    block.Colour = {Key(0, 0.5f, 0.25f, 1)};
    block.Rotation = {Key(0, 0, 0, 0, 1), Key(10, kQuarterZ.x, kQuarterZ.y, kQuarterZ.z, kQuarterZ.w)};
    block.FieldOfView = {ScalarKey(0, 0.8f, 0)};
    block.Roll = {ScalarKey(0, 0, -0.3f)};
    block.OuterCone = {Key(0, 1.2f)};
    block.InnerCone = {Key(0, 0.6f)};
    EXPECT_NEAR(block.EvalPosition(5.0f).x, 125.0f / 24.0f, 1e-5f);
    EXPECT_EQ(block.EvalScale(9.0f), (Vec3{2, 3, 4}));
    EXPECT_EQ(block.EvalColour(9.0f), (Vec3{0.5f, 0.25f, 1}));
    EXPECT_NEAR(block.EvalRotation(5.0f).z, 0.3826834f, 1e-5f);
    EXPECT_FLOAT_EQ(block.EvalFieldOfView(3.0f), 0.8f);
    EXPECT_FLOAT_EQ(block.EvalRoll(3.0f), -0.3f);
    EXPECT_FLOAT_EQ(block.EvalOuterCone(3.0f), 1.2f);
    EXPECT_FLOAT_EQ(block.EvalInnerCone(3.0f), 0.6f);
    EXPECT_EQ(CAnimBlock().EvalRotation(3.0f), Quat{});

    CMesh mesh;
    mesh.Position = {1, 2, 3, 1};
    // Without a block, GetPosition returns the file position with the fourth element set to 0;
    // here the 1 becomes 0.
    EXPECT_EQ(mesh.GetPosition(5.0f), (std::array<float, 4>{1, 2, 3, 0}));
    CAnimBlock rotationOnly;
    rotationOnly.Rotation = block.Rotation;
    mesh.AnimBlock = &rotationOnly;
    // A block with no position keys also falls back to the file position.
    EXPECT_EQ(mesh.GetPosition(5.0f), (std::array<float, 4>{1, 2, 3, 0}));
    mesh.AnimBlock = &block;
    // With position keys, the ramp spline is used, giving 10 at frame 10.
    EXPECT_NEAR(mesh.GetPosition(10.0f)[0], 10.0f, 1e-5f);
    EXPECT_EQ(mesh.GetPosition(10.0f)[3], 0.0f);
}
