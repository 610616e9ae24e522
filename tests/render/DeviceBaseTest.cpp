// The render device base: drivers, camera matrices, matrix change detection and stack, state-block
// sharing, font cache, registries and caches, checked through a recording test double.
#include "render/RecordingDevice.h"

#include "core/Exceptions.h"
#include "core/NameKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace
{
// p · M for a row vector (x, y, z, 1); returns x, y, z, w.
std::array<float, 4> Transform(const Matrix& m, float x, float y, float z)
{
    // The matrix is read as rows of four with a row vector on the left: result column c takes x
    // from m[c], y from m[4+c], z from m[8+c], and the implicit w = 1 adds the translation row
    // m[12+c]. For example, a matrix with m[14] = 5 moves (0,0,0) to z = 5.
    std::array<float, 4> r{};
    for (int c = 0; c < 4; ++c)
        r[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
    return r;
}

// All 16 elements are checked, and each mismatch is reported with its index. Callers pass
// tolerance 0 where a matrix must still be exactly identity.
void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}
} // namespace

TEST(DeviceBase, ConstructionState)
{
    CRecordingDevice device;
    ExpectMatrixNear(device.GetWorldMatrix(), IdentityMatrix(), 0);
    ExpectMatrixNear(device.GetViewMatrix(), IdentityMatrix(), 0);
    ExpectMatrixNear(device.GetProjectionMatrix(), IdentityMatrix(), 0);
    EXPECT_FLOAT_EQ(device.GetFieldOfView(), 0.7f);
    EXPECT_FALSE(device.GetClearColorBuffer());
    EXPECT_EQ(device.IsReady(), 0);
    EXPECT_EQ(device.GetDriverCount(), 0);
    EXPECT_EQ(device.GetSelectedDriver(), nullptr);
    // The recording device opens with a null window and zero size. IsReady goes from 0 to 1 only
    // after this call.
    device.Open(nullptr, false, 0, 0, 0);
    EXPECT_EQ(device.IsReady(), 1);
}

TEST(DeviceBase, DriversAndSelection)
{
    CRecordingDevice device;
    CRenderDriver driver;
    driver.adapter = 0;
    driver.name = "display0";
    CRenderDeviceType type;
    type.name = "REF";
    type.index = 2;
    type.modes.push_back({640, 480, 32, 0});
    driver.types.push_back(type);
    device.AddDriver(driver);
    // Changing the local driver after AddDriver must not reach the stored entry, as the name check
    // below proves.
    driver.name = "changed after adding";
    ASSERT_EQ(device.GetDriverCount(), 1);
    CRenderDriver* stored = device.GetDriver(0);
    EXPECT_EQ(stored->name, "display0"); // a copy was stored
    device.SelectDriver(stored);
    device.SelectDevice(&stored->types[0]);
    device.SelectVideoMode(&stored->types[0].modes[0]);
    EXPECT_EQ(device.GetSelectedDriver(), stored);
    EXPECT_EQ(device.GetSelectedDevice()->name, "REF");
    EXPECT_EQ(device.GetSelectedVideoMode()->width, 640);
    // Both an index one past the end and a negative index throw, rather than returning a null
    // driver.
    EXPECT_THROW(device.GetDriver(1), CUserException);
    EXPECT_THROW(device.GetDriver(-1), CUserException);
}

TEST(DeviceBase, OpenWithSizeSelectsItsOwnMode)
{
    CRecordingDevice device;
    // A nonzero size makes Open select a mode built from these arguments, so no driver or mode
    // selection is needed first.
    device.Open(nullptr, false, 320, 240, 16);
    CVideoMode* mode = device.GetSelectedVideoMode();
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->width, 320);
    EXPECT_EQ(mode->height, 240);
    EXPECT_EQ(mode->bits, 16);
}

TEST(DeviceBase, DefaultCameraViewMatrix)
{
    CRecordingDevice device;
    device.SetCameraPosition(0, 0, -5, 0);
    device.SetCameraTarget(0, 0, 0, 0);
    device.SetCameraRoll(0);
    device.ApplyCamera();
    // A camera at z = -5 looking at the origin needs no rotation, so the view only translates by
    // +5 along z. That value sits in expected[14], the z of the translation row.
    Matrix expected = IdentityMatrix();
    expected[14] = 5.0f;
    ExpectMatrixNear(device.GetViewMatrix(), expected);
}

TEST(DeviceBase, ViewMatrixPutsTheTargetAheadOnTheAxis)
{
    struct Case
    {
        float p[3], t[3];
    } cases[] = {
        {{0, 0, -5}, {0, 0, 0}}, {{0, 0, 0}, {1, 0, 0}},  {{0, 0, 0}, {-3, 0, 0}},   {{1, 2, 3}, {4, -2, 7}},
        {{10, 5, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, -2}}, {{-4, 1, 9}, {-4, 6, 10}},
    };
    // Each case uses a fresh device, so no camera state leaks between cases.
    for (const Case& c : cases)
    {
        CRecordingDevice device;
        device.SetCameraPosition(c.p[0], c.p[1], c.p[2], 0);
        device.SetCameraTarget(c.t[0], c.t[1], c.t[2], 0);
        // Roll spins the view about its own axis, so a nonzero roll must not move the target off
        // that axis.
        device.SetCameraRoll(0.3f);
        device.ApplyCamera();
        const float dx = c.t[0] - c.p[0], dy = c.t[1] - c.p[1], dz = c.t[2] - c.p[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The target must land on the view +z axis at its distance d from the eye. For example,
        // eye (0,0,-5) and target at the origin give d = 5 and v = (0,0,5).
        const auto v = Transform(device.GetViewMatrix(), c.t[0], c.t[1], c.t[2]);
        EXPECT_NEAR(v[0], 0.0f, 1e-4f);
        EXPECT_NEAR(v[1], 0.0f, 1e-4f);
        EXPECT_NEAR(v[2], d, 1e-4f);
        // The eye itself must map to x = 0 and z = 0; its y is not checked here.
        const auto eye = Transform(device.GetViewMatrix(), c.p[0], c.p[1], c.p[2]);
        EXPECT_NEAR(eye[0], 0.0f, 1e-4f);
        EXPECT_NEAR(eye[2], 0.0f, 1e-4f);
    }
}

TEST(DeviceBase, ViewMatrixFigures)
{
    // Camera at the origin looking along +x: yaw = -pi/2, world +x becomes view +z, world +z view -x.
    CRecordingDevice device;
    device.SetCameraPosition(0, 0, 0, 0);
    device.SetCameraTarget(1, 0, 0, 0);
    device.SetCameraRoll(0);
    device.ApplyCamera();
    // Row 0 (0,0,1) is where world x goes and row 2 (-1,0,0) is where world z goes. Transforming
    // the target (1,0,0) therefore gives (0,0,1), one unit ahead.
    ExpectMatrixNear(device.GetViewMatrix(), {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1});

    // Roll pi/2 on the default camera: the angle -r is used, so world x goes to view y.
    device.SetCameraPosition(0, 0, -5, 0);
    device.SetCameraTarget(0, 0, 0, 0);
    device.SetCameraRoll(1.5707964f);
    device.ApplyCamera();
    // The translation row (0,0,5) of the default camera is kept and only the upper 3x3 turns, so
    // world y now goes to view -x.
    ExpectMatrixNear(device.GetViewMatrix(), {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1});

    // Looking straight up: pitch = asin(1).
    device.SetCameraRoll(0);
    device.SetCameraPosition(0, 0, 0, 0);
    device.SetCameraTarget(0, 2, 0, 0);
    device.ApplyCamera();
    // Row 1 (0,0,1) sends world y straight ahead, so the target (0,2,0) maps to (0,0,2); row 2
    // sends world z to view -y.
    ExpectMatrixNear(device.GetViewMatrix(), {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1});
}

TEST(DeviceBase, CameraOnItsTargetGivesAFiniteView)
{
    CRecordingDevice device;
    device.SetCameraPosition(1, 2, 3, 0);
    device.SetCameraTarget(1, 2, 3, 0);
    // Eye and target coincide, giving a zero-length viewing direction; the only requirement is
    // that no element comes out as NaN or infinity.
    device.ApplyCamera();
    for (float value : device.GetViewMatrix())
        EXPECT_TRUE(std::isfinite(value));
}

TEST(DeviceBase, PerspectiveMatrix)
{
    CRecordingDevice device;
    // Aspect is a public field, set directly because no Open call computes it here.
    device.Aspect = 0.75f;
    device.SetFieldOfView(0.7853982f);
    device.SetNearPlane(1.0f);
    device.SetFarPlane(4000.0f);
    device.ApplyCamera();
    const float c = 1.0f / std::tan(0.7853982f / 2.0f);
    // q = far / (far - near) = 4000 / 3999, and the translation term -q * near reduces to -q
    // because near is 1.
    const float q = 4000.0f / 3999.0f;
    ExpectMatrixNear(device.GetProjectionMatrix(), {c * 0.75f, 0, 0, 0, 0, c, 0, 0, 0, 0, q, 1, 0, 0, -q, 1});
    // Worked value: 1 / tan(pi/8) is about 2.41421, and multiplied by the aspect 0.75 it gives
    // 1.81066 in p[0].
    EXPECT_NEAR(device.GetProjectionMatrix()[0], 1.8106601f, 1e-5f);
    EXPECT_EQ(device.GetProjectionMatrix()[15], 1.0f);
}

TEST(DeviceBase, DegeneratePerspectiveKeepsProjectionButSetsView)
{
    struct Case
    {
        float fov, zNear, zFar;
    } cases[] = {{0.7f, 10.0f, 10.0f}, {0.0f, 1.0f, 100.0f}, {0.7f, 5.0f, 5.005f}};
    for (const Case& c : cases)
    {
        CRecordingDevice device;
        device.SetFieldOfView(c.fov);
        device.SetNearPlane(c.zNear);
        device.SetFarPlane(c.zFar);
        device.SetCameraPosition(0, 0, -5, 0);
        device.ApplyCamera();
        EXPECT_EQ(device.projectionCalls, 0);
        EXPECT_EQ(device.viewCalls, 1);
        ExpectMatrixNear(device.GetProjectionMatrix(), IdentityMatrix(), 0);
    }
}

TEST(DeviceBase, OrthographicScreenSpace)
{
    CRecordingDevice device;
    Matrix world = IdentityMatrix();
    world[12] = 3.0f;
    device.SetWorldMatrix(world.data());
    // Besides the projection, this resets world and view to identity. The translated world set
    // above makes that reset a second world call, while the view was already identity and makes
    // none.
    device.SetOrthographic(1, 1, 1, -1);
    const Matrix& p = device.GetProjectionMatrix();
    EXPECT_EQ(p[0], 2.0f);
    EXPECT_EQ(p[5], 2.0f);
    EXPECT_EQ(p[10], -0.5f);
    EXPECT_EQ(p[14], 0.5f);
    EXPECT_EQ(p[15], 1.0f);
    ExpectMatrixNear(device.GetWorldMatrix(), IdentityMatrix(), 0);
    ExpectMatrixNear(device.GetViewMatrix(), IdentityMatrix(), 0);
    // Corners of the screen square and the depth mapping (z = +1 -> 0, z = -1 -> 1).
    const auto corner = Transform(p, 0.5f, -0.5f, 1.0f);
    EXPECT_FLOAT_EQ(corner[0], 1.0f);
    EXPECT_FLOAT_EQ(corner[1], -1.0f);
    EXPECT_FLOAT_EQ(corner[2], 0.0f);
    EXPECT_FLOAT_EQ(Transform(p, 0, 0, -1.0f)[2], 1.0f);
    // The view was identity already: only projection and world reached the API.
    EXPECT_EQ(device.viewCalls, 0);
    EXPECT_EQ(device.projectionCalls, 1);
    EXPECT_EQ(device.worldCalls, 2);
}

TEST(DeviceBase, SameMatrixTwiceMakesOneApiCall)
{
    CRecordingDevice device;
    Matrix m = IdentityMatrix();
    m[12] = 1.5f;
    // The device compares each new matrix with the one it last sent, so the second and third
    // identical sets are dropped.
    for (int i = 0; i < 3; ++i)
        device.SetWorldMatrix(m.data());
    EXPECT_EQ(device.worldCalls, 1);
    device.SetViewMatrix(m.data());
    device.SetViewMatrix(m.data());
    EXPECT_EQ(device.viewCalls, 1);
    device.SetProjectionMatrix(m.data());
    device.SetProjectionMatrix(m.data());
    EXPECT_EQ(device.projectionCalls, 1);
    // Identity at construction: setting identity makes no call.
    CRecordingDevice fresh;
    const Matrix identity = IdentityMatrix();
    fresh.SetWorldMatrix(identity.data());
    EXPECT_EQ(fresh.worldCalls, 0);
}

TEST(DeviceBase, MatrixComparisonIsBitForBit)
{
    CRecordingDevice device;
    Matrix m = IdentityMatrix();
    // Positive zero has the same bits as the identity's zero, so no call is made.
    m[12] = 0.0f;
    device.SetWorldMatrix(m.data());
    EXPECT_EQ(device.worldCalls, 0);
    m[12] = -0.0f; // equal as a number, different bits
    device.SetWorldMatrix(m.data());
    EXPECT_EQ(device.worldCalls, 1);
    // The smallest positive denormal differs from -0.0 in its bits, so it counts as a change and
    // makes a call.
    m[12] = std::nextafter(0.0f, 1.0f);
    device.SetWorldMatrix(m.data());
    EXPECT_EQ(device.worldCalls, 2);
}

TEST(DeviceBase, PushPopRestoresThroughTheSetters)
{
    CRecordingDevice device;
    device.SetCameraPosition(0, 1, -5, 0);
    device.SetCameraTarget(0, 0, 0, 0);
    device.SetFieldOfView(0.78f);
    device.SetNearPlane(1);
    device.SetFarPlane(100);
    device.ApplyCamera();
    Matrix world = IdentityMatrix();
    world[13] = 2.0f;
    device.SetWorldMatrix(world.data());
    // These copies are the state that PopMatrices must bring back exactly.
    const Matrix view = device.GetViewMatrix(), projection = device.GetProjectionMatrix();

    device.PushMatrices();
    device.SetOrthographic(1, 1, 1, -1);
    device.calls.clear();
    device.PopMatrices();
    // Pop restores through the ordinary setters in the order projection, view, world. All three
    // differ from the orthographic state, so each makes exactly one call.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"projection", "view", "world"}));
    EXPECT_EQ(device.GetViewMatrix(), view);
    EXPECT_EQ(device.GetProjectionMatrix(), projection);
    EXPECT_EQ(device.GetWorldMatrix(), world);

    // A push and pop with nothing changed in between makes no API call.
    device.calls.clear();
    device.PushMatrices();
    // The restored matrices equal the current ones bit for bit, so the setters skip every upload.
    device.PopMatrices();
    EXPECT_TRUE(device.calls.empty());

    // Nested pushes pop in reverse order.
    device.PushMatrices();
    Matrix inner = IdentityMatrix();
    inner[12] = 7.0f;
    device.SetWorldMatrix(inner.data());
    device.PushMatrices();
    device.SetOrthographic(2, 2, 0, 1);
    // The inner pop restores the translated world set before the second push, not the outer one.
    device.PopMatrices();
    EXPECT_EQ(device.GetWorldMatrix(), inner);
    device.PopMatrices();
    EXPECT_EQ(device.GetWorldMatrix(), world);
}

TEST(DeviceBase, UnbalancedPopKeepsTheMatrices)
{
    CRecordingDevice device;
    Matrix world = IdentityMatrix();
    world[12] = 4.0f;
    device.SetWorldMatrix(world.data());
    device.calls.clear();
    // Popping with an empty stack makes no call and leaves all three matrices as they were.
    device.PopMatrices();
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(device.GetWorldMatrix(), world);
}

TEST(DeviceBase, StateBlocksSharedByKey)
{
    CRecordingDevice device;
    int a = 0, b = 0;
    // Key -1 records a private block each time, so two recordings get two different handles.
    device.EndStateBlock(&a, -1);
    device.EndStateBlock(&b, -1);
    EXPECT_NE(a, b);

    int first = 0, second = 0;
    device.EndStateBlock(&first, 42);
    // Key 42 already has a block, so the second recording is released and the caller receives the
    // first handle.
    device.EndStateBlock(&second, 42);
    EXPECT_EQ(first, second);
    // The second recording was thrown away at once.
    ASSERT_EQ(device.releasedBlocks.size(), 1u);
    // The released handle is the throwaway recording, never the shared block.
    EXPECT_NE(device.releasedBlocks[0], first);

    device.DeleteStateBlock(first);
    EXPECT_EQ(device.releasedBlocks.size(), 1u); // still referenced once
    // Only the second delete drops the last reference and releases the shared block itself.
    device.DeleteStateBlock(first);
    ASSERT_EQ(device.releasedBlocks.size(), 2u);
    EXPECT_EQ(device.releasedBlocks[1], first);

    // The key is free again: a new recording under it becomes a new shared block.
    int third = 0;
    device.EndStateBlock(&third, 42);
    // Deleting the last reference freed key 42, so this recording becomes a new block with a new
    // handle.
    EXPECT_NE(third, first);

    // A private block is deleted at once.
    device.DeleteStateBlock(a);
    EXPECT_EQ(device.releasedBlocks.back(), a);
}

// The count of recorded blocks follows every step of sharing: a private block, a shared one and its
// second user, releases down to zero references, and handles that hold no block.
TEST(DeviceBase, StateBlockCountFollowsRecordingAndSharing)
{
    CRecordingDevice device;
    EXPECT_EQ(device.GetStateBlockCount(), 0);
    int own = 0, shared = 0, again = 0, other = 0;
    // Each entry pairs one action with the block count expected right after it. The steps run in
    // order on one device, so each count depends on every earlier step.
    const std::pair<std::function<void()>, int> steps[] = {
        {[&] { device.EndStateBlock(&own, -1); }, 1},
        {[&] { device.EndStateBlock(&shared, 7); }, 2},
        {[&] { device.EndStateBlock(&again, 7); }, 2}, // shares the block of key 7
        {[&] { device.EndStateBlock(&other, 8); }, 3},
        {[&] { device.DeleteStateBlock(shared); }, 3}, // key 7 still has a reference
        {[&] { device.DeleteStateBlock(again); }, 2},
        {[&] { device.DeleteStateBlock(12345); }, 2}, // no such block
        {[&] { device.DeleteStateBlock(own); }, 1},
        {[&] { device.DeleteStateBlock(own); }, 1}, // already gone
        {[&] { device.DeleteStateBlock(other); }, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        steps[i].first();
        EXPECT_EQ(device.GetStateBlockCount(), steps[i].second) << "after step " << i;
    }
}

TEST(DeviceBase, DifferentKeysGiveDifferentBlocks)
{
    CRecordingDevice device;
    int x = 0, y = 0;
    // Keys 1 and 2 each get their own block, and nothing is thrown away.
    device.EndStateBlock(&x, 1);
    device.EndStateBlock(&y, 2);
    EXPECT_NE(x, y);
    EXPECT_TRUE(device.releasedBlocks.empty());
}

TEST(DeviceBase, FontCache)
{
    {
        CRecordingDevice device;
        CFont* first = device.GetFont("Font.png");
        // Fonts are cached by file name: the same name returns the same object and loads only
        // once.
        EXPECT_EQ(device.GetFont("Font.png"), first);
        EXPECT_NE(device.GetFont("Other.png"), first);
        EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "CreateFont Font.png"), 1);
        device.ReleaseFonts();
        // ReleaseFonts deletes each cached font, one call for each of the two names loaded.
        EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "DeleteFont"), 2);
        // After the release the next request loads again.
        device.calls.clear();
        device.GetFont("Font.png");
        EXPECT_EQ(device.calls, (std::vector<std::string>{"CreateFont Font.png"}));
    }
}

TEST(DeviceBase, PrimitiveCounts)
{
    struct Case
    {
        int type, n, expected;
    } cases[] = {
        {Prim::PointList, 7, 7},     {Prim::LineList, 7, 3},
        {Prim::LineStrip, 4, 3},     {Prim::TriangleList, 7, 2},
        {Prim::TriangleStrip, 4, 2}, {Prim::TriangleFan, 4, 2},
        {Prim::TriangleFan, 1, 0},   {Prim::LineStrip, 0, 0},
        {Prim::TriangleStrip, 0, 0}, {99, 10, 0},
    };
    // Worked: a line list of 7 makes 7 / 2 = 3 lines and a triangle list of 7 makes 2. Strips need
    // n - 1 or n - 2 and fans need n - 2, giving 0 rather than a negative count for short input;
    // the unknown type 99 counts 0.
    for (const Case& c : cases)
        EXPECT_EQ(PrimitiveCount(c.type, c.n), c.expected) << c.type << " " << c.n;
}

TEST(DeviceBase, MaxTextureSizeWithLowQuality)
{
    struct Case
    {
        int max;
        bool low;
        int expected;
    } cases[] = {{4096, false, 4096}, {4096, true, 512}, {256, true, 512}, {1024, false, 1024}};
    for (const Case& c : cases)
    {
        CRecordingDevice device;
        device.MaxTextureSize = c.max;
        device.LowQuality = c.low;
        EXPECT_EQ(device.GetMaxTextureSize(), c.expected);
    }
}

TEST(DeviceBase, DynamicTextureRegistryByNameKey)
{
    CRecordingDevice device;
    // The pointer is only stored and compared here, never used as a texture.
    auto* fake = reinterpret_cast<CTexture*>(uintptr_t{0x1000});
    device.RegisterDynamicTexture("Fire", fake);
    EXPECT_EQ(device.FindDynamicTexture("Fire"), fake);
    EXPECT_EQ(device.FindDynamicTexture("Plasma"), nullptr);

    // Two names with equal keys share one entry.
    std::map<uint16_t, std::string> seen;
    std::string a, b;
    // Tries names tex0, tex1 and so on until two have the same 16-bit NameKey. With at most 65536
    // keys, a repeat must turn up within 65537 names, so the loop ends.
    for (int i = 0; a.empty(); ++i)
    {
        const std::string name = "tex" + std::to_string(i);
        auto [it, inserted] = seen.emplace(NameKey(name), name);
        if (!inserted)
        {
            a = it->second;
            b = name;
        }
    }
    device.RegisterDynamicTexture(a, fake);
    // Lookups go by key alone, so the colliding name b finds the entry registered under a.
    EXPECT_EQ(device.FindDynamicTexture(b), fake);
    device.UnregisterDynamicTexture(b);
    // Unregistering by b removes the entry registered under a, since both names map to one key.
    EXPECT_EQ(device.FindDynamicTexture(a), nullptr);
    device.UnregisterDynamicTexture("Fire");
    EXPECT_EQ(device.FindDynamicTexture("Fire"), nullptr);
}

TEST(DeviceBase, SharedTextureCacheCounts)
{
    CRecordingDevice device;
    EXPECT_EQ(device.FindSharedTexture("a.pngalpha.png"), nullptr);
    // AddSharedTexture returns a reference to the new entry, which starts with one reference.
    device.AddSharedTexture("a.pngalpha.png", 7).width = 64;
    CRenderDevice::SharedTexture* entry = device.FindSharedTexture("a.pngalpha.png");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->handle, 7u);
    EXPECT_EQ(entry->refCount, 1);
    EXPECT_EQ(entry->width, 64);
    ++entry->refCount;
    // Lookup is by exact name, so a prefix of a stored name finds nothing.
    EXPECT_EQ(device.FindSharedTexture("a.png"), nullptr);
    // ReleaseSharedTexture returns true only when it drops the last reference and removes the
    // entry. A release of a name not present returns false.
    EXPECT_FALSE(device.ReleaseSharedTexture("a.pngalpha.png"));
    EXPECT_TRUE(device.ReleaseSharedTexture("a.pngalpha.png"));
    EXPECT_EQ(device.FindSharedTexture("a.pngalpha.png"), nullptr);
    EXPECT_FALSE(device.ReleaseSharedTexture("a.pngalpha.png"));
}

TEST(DeviceBase, CubeFaceCamera)
{
    // Directions and up vectors of the six cube faces, indexed by face number.
    const float dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const float ups[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    for (int face = 0; face < 6; ++face)
    {
        CRecordingDevice device;
        device.Aspect = 0.75f;
        device.SetFieldOfView(0.5f);
        device.SetNearPlane(1);
        device.SetFarPlane(100);
        // The default camera has an identity rotation, so the faces are oriented in world space.
        device.SetCameraPosition(0, 0, -5, 0);
        device.SetCameraTarget(0, 0, 0, 0);
        device.SetCubeFaceCamera(2, 3, 4, face);
        const Matrix& view = device.GetViewMatrix();
        // The point one unit along the face direction from the cube centre (2,3,4) must land at
        // (0,0,1) in view space.
        const auto ahead = Transform(view, 2 + dirs[face][0], 3 + dirs[face][1], 4 + dirs[face][2]);
        EXPECT_NEAR(ahead[0], 0, 1e-5f) << face;
        EXPECT_NEAR(ahead[1], 0, 1e-5f) << face;
        EXPECT_NEAR(ahead[2], 1, 1e-5f) << face;
        const auto up = Transform(view, 2 + ups[face][0], 3 + ups[face][1], 4 + ups[face][2]);
        EXPECT_NEAR(up[1], 1, 1e-5f) << face;
        // Square 90-degree projection; field of view and aspect are restored.
        EXPECT_NEAR(device.GetProjectionMatrix()[0], 1.0f, 1e-5f);
        EXPECT_NEAR(device.GetProjectionMatrix()[5], 1.0f, 1e-5f);
        EXPECT_EQ(device.GetFieldOfView(), 0.5f);
        EXPECT_EQ(device.GetAspect(), 0.75f);
    }
    CRecordingDevice device;
    // Face numbers run from 0 to 5, so 6 is rejected with an exception.
    EXPECT_THROW(device.SetCubeFaceCamera(0, 0, 0, 6), CUserException);
}

TEST(DeviceBase, CubeFaceCameraFollowsTheCameraRotation)
{
    // Camera looking along +x: its rotation is applied before the face's look-at matrix.
    CRecordingDevice device;
    device.SetNearPlane(1);
    device.SetFarPlane(100);
    device.SetCameraPosition(0, 0, 0, 0);
    device.SetCameraTarget(1, 0, 0, 0);
    device.ApplyCamera();
    // With the eye at the origin the view has no translation, so it holds only the camera's
    // rotation.
    Matrix rotation = device.GetViewMatrix();
    device.SetCubeFaceCamera(0, 0, 0, 4);
    // Face 4 at the origin has an identity look-at matrix: the camera's rotation remains.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(device.GetViewMatrix()[i], rotation[i], 1e-6f);
}

TEST(PrimitiveCounts, UsedElementsAreThoseOfWholePrimitives)
{
    struct Case
    {
        int type, n, used;
    } cases[] = {{Prim::TriangleList, 8, 6},  {Prim::LineList, 5, 4},  {Prim::TriangleStrip, 2, 0},
                 {Prim::LineStrip, 1, 0},     {Prim::PointList, 3, 3}, {Prim::TriangleFan, 5, 5},
                 {Prim::TriangleStrip, 7, 7}, {Prim::LineStrip, 4, 4}, {Prim::TriangleList, -3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(UsedElementCount(c.type, c.n), c.used) << c.type << " " << c.n;
}
