// The scene player layers on the headless OpenGL device: nested modifier operations with a test modifier
// (created through a test-only factory entry), the per-frame order PreApply / DrawFrame / Apply / Reapply,
// the removal of one dead modifier per frame, animation frames, the render mode, what the player leaves
// for the layers above, DotEffect's dot sizes at 16 and 32 bits and golden frames of the demo show.
#include "GoldenFrames.h"
#include "ShowFrames.h"
#include "SimLayerFixture.h"

#include "core/Exceptions.h"
#include "layers/MDLPlayer.h"
#include "modifiers/ModifierFactory.h"
#include "render/Texture.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <array>

#include <cstdlib>
#include <cstring>
#include <map>

namespace
{
// What the test modifiers did, in call order, as "<Tag>:<call>".
std::vector<std::string>& Calls()
{
    // A function-local static, so every test modifier in the process appends to the same log.
    // PlayerTest::SetUp clears it, and FrameCalls clears it again before the frame it captures.
    static std::vector<std::string> calls;
    return calls;
}

// Material textures the scene still held when a test modifier stopped.
std::vector<size_t>& TexturesAtStop()
{
    // Each Stop of a CTestModifier adds one entry: the sum of texture counts over all the scene's
    // materials at that moment. The Stop tests compare it to show the scene was still alive when
    // the modifiers stopped.
    static std::vector<size_t> counts;
    return counts;
}

// A modifier that logs each lifecycle call in Calls() under its Tag, so tests can check the order
// in which the player calls modifiers. With Repeat set, its Apply raises m_repeatPass to request a
// second pass in the same frame.
class CTestModifier : public CModifier
{
public:
    // Declaring Tag and Repeat lets a Create record's parameters, such as {"Tag", "A"} or
    // {"Repeat", "Yes"}, reach the members before Start runs.
    CTestModifier(CRenderDevice* device, CScene* scene, const OperationList& nested)
        : CModifier(device, scene, nested)
    {
        DeclareString("Tag", &m_tag);
        DeclareBool("Repeat", &m_repeat);
    }
    void Start() override
    {
        // The base start-up runs before the log entry. The naming test relies on Start giving an
        // unnamed modifier its generated "TestModifier [...]" name.
        StartModifier();
        Calls().push_back(m_tag + ":Start");
    }
    void Stop() override
    {
        Calls().push_back(m_tag + ":Stop");
        // Sums the texture counts of every material of the scene as seen at Stop. If the player
        // freed the scene before stopping its modifiers, GetScene() would no longer hold these
        // materials.
        size_t textures = 0;
        for (const auto& material : GetScene()->Materials)
            textures += material->Textures.size();
        TexturesAtStop().push_back(textures);
    }
    // Must equal the name registered in SetUp and used as CreateOp's target. The naming test
    // expects unnamed modifiers' names to begin with it.
    std::string GetTypeName() const override { return "TestModifier"; }
    void PreApply() override
    {
        // The repeat request is cleared at the start of each frame, so a request raised by one
        // frame's Apply does not carry into the next frame.
        m_repeatPass = false;
        Calls().push_back(m_tag + ":PreApply");
        // Records the device camera as PreApply sees it.
        // ModifiersPreApplyWithTheScenesCameraOfTheLastFrame reads these positions to check which
        // camera the player leaves set between frames.
        const float* p = GetDevice()->GetCameraPosition();
        CamerasAtPreApply().push_back({p[0], p[1], p[2]});
    }
    static std::vector<std::array<float, 3>>& CamerasAtPreApply()
    {
        static std::vector<std::array<float, 3>> cameras;
        return cameras;
    }
    void Apply() override
    {
        Calls().push_back(m_tag + ":Apply");
        // Only with Repeat set does Apply ask for a second pass.
        // RepeatPassAppliesTheOtherModifiersOnceMore expects the others to be applied again and
        // this one not.
        if (m_repeat) m_repeatPass = true;
    }
    const std::string& Tag() const { return m_tag; }

private:
    std::string m_tag;
    bool m_repeat = false;
};

// Builds a 100-frame scene holding one textured cube and a camera path, written in the chunk
// format. SetUp stores the result under scene.zephomdl4, the player's MDLFile.
std::vector<uint8_t> SmallSceneBytes()
{
    CScene scene;
    scene.FrameCount = 100;
    SampleScenes::AddTexturedCube(scene);
    SampleScenes::AddCameraPath(scene);
    return CSceneChunkWriter().Write(scene);
}

// Builds a Create record for the test modifier. Tag always comes first, and extras such as
// LifeTime or Repeat follow it. An empty name leaves the modifier unnamed. With bottom set, the
// modifier goes to the front of the list instead of being appended.
Operation CreateOp(const std::string& tag, const std::string& name = "", bool bottom = false,
                   std::vector<Parameter> extra = {})
{
    Operation op;
    op.kind = OperationKind::Create;
    op.target = "TestModifier";
    op.name = name;
    op.insertAtBottom = bottom;
    op.parameters = {{"Tag", tag}};
    op.parameters.insert(op.parameters.end(), extra.begin(), extra.end());
    return op;
}

// Builds an Update record that addresses a modifier by its name. move selects Top, Bottom or None,
// and restart resets the modifier's time base to the current clock time, as the restart test
// checks.
Operation UpdateOp(const std::string& target, MoveKind move = MoveKind::None, bool restart = false,
                   std::vector<Parameter> parameters = {})
{
    Operation op;
    op.kind = OperationKind::Update;
    op.target = target;
    op.move = move;
    op.restart = restart;
    op.parameters = std::move(parameters);
    return op;
}

// Delete addresses a modifier by name; an unknown name is ignored, per
// DeleteStopsAndRemovesAndIgnoresUnknownNames.
Operation DeleteOp(const std::string& target)
{
    Operation op;
    op.kind = OperationKind::Delete;
    op.target = target;
    return op;
}

// Returns the message of a CUserException thrown by action, or an empty string if action returns
// normally. Exceptions of other types propagate to the test.
std::string FatalMessage(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const CUserException& e)
    {
        return e.what();
    }
    return "";
}

class PlayerTest : public SimLayerFixture
{
protected:
    void SetUp() override
    {
        SimLayerFixture::SetUp();
        // Registering in SetUp makes Create records naming "TestModifier" resolve in every test.
        // Both logs are cleared so each test starts from empty.
        CModifierFactory::Instance().Register("TestModifier", MakeModifierCreator<CTestModifier>());
        Calls().clear();
        TexturesAtStop().clear();
        // Provides the files the player loads: the serialised scene, and an 8 x 8 solid PNG under
        // cube.png.
        Put("scene.zephomdl4", SmallSceneBytes());
        Put("cube.png", fixtures::SolidPng(8, 8, 0x3080C0));
    }

    CMDLPlayer* MakePlayer(const Parameters& extra = {}, const std::string& type = "MDLPlayer")
    {
        // Every player loads the small scene with Camera01 as its camera. Extra parameters are
        // appended after these two, and type lets the DotEffect tests build their layer with the
        // same defaults.
        Parameters parameters = {{"MDLFile", "scene.zephomdl4"}, {"CurrentCamera", "Camera01"}};
        parameters.insert(parameters.end(), extra.begin(), extra.end());
        return static_cast<CMDLPlayer*>(Create(type, parameters));
    }

    static std::vector<std::string> Order(const CMDLPlayer& player)
    {
        // The static_cast assumes every modifier in the player is a CTestModifier. That holds here
        // because only CreateOp adds modifiers in these tests.
        std::vector<std::string> tags;
        for (const auto& modifier : player.Modifiers())
            tags.push_back(static_cast<const CTestModifier&>(*modifier).Tag());
        return tags;
    }

    // The calls of one frame drawn at clock frame `frame`.
    std::vector<std::string> FrameCalls(CMDLPlayer* player, int frame)
    {
        // Clearing first leaves only this frame's calls in the returned copy.
        Calls().clear();
        Render({player}, frame);
        return Calls();
    }
};

TEST_F(PlayerTest, CreateAppendsOrInsertsAtTheBottomAndStartsWithParameters)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    // A is appended, B is appended after it, and C is inserted at the bottom, giving C, A, B.
    // Start still runs in record order: A, B, C.
    player->ApplyNestedOps({CreateOp("A", "First"), CreateOp("B"), CreateOp("C", "", true)});
    EXPECT_EQ(Order(*player), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"A:Start", "B:Start", "C:Start"}));
    // Index 1 is A, the named modifier, and it is not auto-deleted. Unnamed C at index 0 is
    // auto-deleted.
    EXPECT_EQ(player->Modifiers()[1]->GetName(), "First");
    EXPECT_FALSE(player->Modifiers()[1]->GetAutoDelete());
    // An unnamed modifier gets "<type> [<hex>]" from its Start.
    EXPECT_EQ(player->Modifiers()[0]->GetName().rfind("TestModifier [", 0), 0u);
    EXPECT_TRUE(player->Modifiers()[0]->GetAutoDelete());

    // The bottom modifier's PreApply and Apply run first; Apply after the scene's draw.
    EXPECT_EQ(FrameCalls(player, 1), (std::vector<std::string>{"C:PreApply", "A:PreApply", "B:PreApply",
                                                               "C:Apply", "A:Apply", "B:Apply"}));
}

TEST_F(PlayerTest, UpdateSetsParametersAndMovesAsTheRecordSays)
{
    OpenDevice(64, 48);
    const struct
    {
        MoveKind move;
        std::vector<std::string> order;
    } cases[] = {
        {MoveKind::Top, {"A", "C", "B2"}},
        {MoveKind::Bottom, {"B2", "A", "C"}},
        {MoveKind::None, {"A", "B2", "C"}},
    };
    // Each case builds a fresh player so the moves do not interact. Moving b to Top puts it last
    // in the list, moving it to Bottom puts it first, and None keeps its place. The Tag update
    // shows the parameters are set in every case.
    for (const auto& c : cases)
    {
        CMDLPlayer* player = MakePlayer();
        player->ApplyNestedOps({CreateOp("A", "a"), CreateOp("B", "b"), CreateOp("C", "c")});
        player->ApplyNestedOps({UpdateOp("b", c.move, false, {{"Tag", "B2"}})});
        EXPECT_EQ(Order(*player), c.order) << static_cast<int>(c.move);
    }
}

TEST_F(PlayerTest, UpdateWithRestartStartsTheModifiersLifeAgain)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    player->ApplyNestedOps({CreateOp("A", "a"), CreateOp("B", "b")});
    FrameClock::SetFrameNumber(50); // 2 s
    // Only a restarts, so its time base becomes the clock time of 2.0 while b keeps 0.
    player->ApplyNestedOps({UpdateOp("a", MoveKind::None, true)});
    EXPECT_FLOAT_EQ(player->Modifiers()[0]->GetTimeBase(), 2.0f);
    EXPECT_FLOAT_EQ(player->Modifiers()[1]->GetTimeBase(), 0.0f);
}

TEST_F(PlayerTest, UpdateOfAnUnknownModifierIsFatalAndStopsTheRecords)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    player->ApplyNestedOps({CreateOp("A", "a")});
    const std::string message = FatalMessage(
        [&] {
            // The failing Update ends the batch, so the Create after it is never applied and only
            // A remains.
            player->ApplyNestedOps({UpdateOp("Nope"), CreateOp("Late", "late")});
        });
    // The message, then the place: an operation made in code has no script file and line.
    EXPECT_EQ(message, "Could not find any MDLModifier named [Nope].\r\nUPDATE Nope");
    EXPECT_EQ(Order(*player), (std::vector<std::string>{"A"}));
}

TEST_F(PlayerTest, DeleteStopsAndRemovesAndIgnoresUnknownNames)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    player->ApplyNestedOps({CreateOp("A", "a"), CreateOp("B", "b")});
    Calls().clear();
    // Unlike Update, Delete ignores an unknown name without throwing. Only a is stopped and
    // removed.
    player->ApplyNestedOps({DeleteOp("Nope"), DeleteOp("a")});
    EXPECT_EQ(Calls(), (std::vector<std::string>{"A:Stop"}));
    EXPECT_EQ(Order(*player), (std::vector<std::string>{"B"}));
}

TEST_F(PlayerTest, RepeatPassAppliesTheOtherModifiersOnceMore)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    // R sits between A and B. The expected calls show one Apply pass over all three, then a second
    // pass over A and B only; R's own Apply is not repeated.
    player->ApplyNestedOps({CreateOp("A"), CreateOp("R", "", false, {{"Repeat", "Yes"}}), CreateOp("B")});
    EXPECT_EQ(FrameCalls(player, 1),
              (std::vector<std::string>{"A:PreApply", "R:PreApply", "B:PreApply", "A:Apply", "R:Apply",
                                        "B:Apply", "A:Apply", "B:Apply"}));
    // Without a repeat request there is no second pass.
    CMDLPlayer* plain = MakePlayer();
    plain->ApplyNestedOps({CreateOp("X"), CreateOp("Y")});
    EXPECT_EQ(FrameCalls(plain, 1),
              (std::vector<std::string>{"X:PreApply", "Y:PreApply", "X:Apply", "Y:Apply"}));
}

TEST_F(PlayerTest, OneDeadUnnamedModifierIsRemovedPerFrame)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    // LifeTime 0.1 s is 2.5 frames at 25 per second, so by frame 10 (0.4 s) A, N and B are all
    // past it. L has no LifeTime and stays throughout.
    const std::vector<Parameter> shortLife = {{"LifeTime", "0.1"}};
    player->ApplyNestedOps({CreateOp("A", "", false, shortLife), CreateOp("N", "Named", false, shortLife),
                            CreateOp("B", "", false, shortLife), CreateOp("L")});
    Render({player}, 1); // 0.04 s: all alive
    EXPECT_EQ(Order(*player), (std::vector<std::string>{"A", "N", "B", "L"}));
    // Frame 10 removes A and frame 11 removes B: one dead unnamed modifier goes per frame, in list
    // order. Frame 12 removes nothing, because N is named and stays although dead.
    const std::vector<std::vector<std::string>> expected = {{"N", "B", "L"}, {"N", "L"}, {"N", "L"}};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        Calls().clear();
        Render({player}, 10 + static_cast<int>(i));
        EXPECT_EQ(Order(*player), expected[i]) << "frame " << i;
    }
}

TEST_F(PlayerTest, StopEndsTheModifiersWhileTheSceneTexturesStillExist)
{
    OpenDevice(64, 48);
    // Counts state blocks before the player exists. Drawing a frame must raise the count, and Stop
    // must bring it back to this value.
    const int stateBlocks = device->GetStateBlockCount();
    CMDLPlayer* player = MakePlayer();
    player->ApplyNestedOps({CreateOp("A"), CreateOp("B")});
    Render({player}, 1);
    EXPECT_GT(device->GetStateBlockCount(), stateBlocks);
    Calls().clear();
    player->Stop();
    // The scene and its device objects go at Stop, not when the layer object is freed.
    EXPECT_EQ(player->Scene(), nullptr);
    EXPECT_EQ(device->GetStateBlockCount(), stateBlocks);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"A:Stop", "B:Stop"}));
    // Each modifier saw one texture, the cube material's, so both were stopped before the scene
    // was released.
    EXPECT_EQ(TexturesAtStop(), (std::vector<size_t>{1, 1}));
    EXPECT_TRUE(player->Modifiers().empty());
    layers.clear(); // already stopped
}

TEST_F(PlayerTest, AnimationFrameFollowsTimeForceFrameAndCameraStartTime)
{
    OpenDevice(64, 48);
    // The expected values imply 30 animation frames per clock second. Clock frame 25 is 1 s,
    // giving 30. CameraStartTime 2.0 adds 60. ForceFrame pins the frame at 25 whatever the clock
    // says.
    const struct
    {
        Parameters parameters;
        int clockFrame; // 25 per second
        float animationFrame;
    } cases[] = {
        {{}, 0, 0.0f},
        {{}, 25, 30.0f},
        {{{"ForceFrame", "25"}}, 0, 25.0f},
        {{{"ForceFrame", "25"}}, 40, 25.0f},
        {{{"CameraStartTime", "2.0"}}, 0, 60.0f},
        {{{"CameraStartTime", "2.0"}}, 25, 90.0f},
    };
    for (const auto& c : cases)
    {
        CMDLPlayer* player = MakePlayer(c.parameters);
        Render({player}, c.clockFrame);
        // LastFrame is the animation frame of the last frame drawn; the tolerance absorbs float
        // rounding of the time.
        EXPECT_NEAR(player->Scene()->LastFrame, c.animationFrame, 1e-3) << c.clockFrame;
    }
}

TEST_F(PlayerTest, RenderModeFollowsTheBlurParameters)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    CScene& scene = *player->Scene();
    // Defaults: without motion blur the mode is 0, with 3 blur images and an offset of 1.0 ready
    // for when blur is turned on.
    EXPECT_EQ(scene.RenderMode, 0);
    EXPECT_EQ(scene.BlurImageCount, 3);
    EXPECT_FLOAT_EQ(scene.BlurTimeOffset, 1.0f);
    // The setters act on the scene at once, without drawing a frame. MotionBlur Yes gives
    // RenderMode 1, and BlurImgCount and BlurTimeDecal map to BlurImageCount and BlurTimeOffset.
    player->SetParameter("MotionBlur", "Yes");
    EXPECT_EQ(scene.RenderMode, 1);
    player->SetParameter("BlurImgCount", "5");
    player->SetParameter("BlurTimeDecal", "2.5");
    EXPECT_EQ(scene.BlurImageCount, 5);
    EXPECT_FLOAT_EQ(scene.BlurTimeOffset, 2.5f);
    player->SetParameter("MotionBlur", "No");
    EXPECT_EQ(scene.RenderMode, 0);
}

TEST_F(PlayerTest, ParametersNameAndCamera)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    // Every parameter the player accepts must return true. The lower-case camera01 must be found
    // although the scene's camera is Camera01, since an unknown camera throws as shown further
    // down.
    const Parameters all = {{"MDLFile", "scene.zephomdl4"},
                            {"CurrentCamera", "camera01"},
                            {"NearPlane", "2"},
                            {"FarPlane", "500"},
                            {"ShowBBoxes", "Yes"},
                            {"ShowMesheCount", "Yes"},
                            {"ForceFrame", "3"},
                            {"CameraStartTime", "1"},
                            {"MotionBlur", "No"},
                            {"BlurTimeDecal", "1"},
                            {"BlurImgCount", "2"}};
    for (const auto& [name, text] : all)
        EXPECT_TRUE(player->SetParameter(name, text)) << name;
    // An unknown parameter name throws. Only the start of the message is checked.
    EXPECT_EQ(FatalMessage([&] { player->SetParameter("NoSuchParameter", "1"); })
                  .rfind("Could not find Parameter [NoSuchParameter]", 0),
              0u);
    EXPECT_NE(player->Camera(), nullptr);
    const std::string name = player->GetName();
    // An unnamed player gets a generated name of the form "MDLPlayer Layer [...]".
    EXPECT_EQ(name.rfind("MDLPlayer Layer [", 0), 0u) << name;
    EXPECT_EQ(name.back(), ']');
    EXPECT_EQ(FatalMessage([&] { player->SetParameter("CurrentCamera", "Nope"); }),
              "Could not find any camera named [Nope]");
    // A missing camera fails at creation as well, with the same message as the setter gives.
    EXPECT_EQ(FatalMessage(
                  [&] {
                      MakePlayer({{"CurrentCamera", "Missing"}});
                  }),
              "Could not find any camera named [Missing]");
}

TEST_F(PlayerTest, LayersAboveGetTheCameraFogAndIdentityWorldBack)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    // The camera, planes and fog set here stand for the settings of the layers above. After
    // drawing the scene with its own camera, the player must leave them as they were, with the
    // world matrix at identity.
    device->SetCameraPosition(1, 2, 3, 0);
    device->SetCameraTarget(0, 0, 1, 0);
    device->SetNearPlane(0.5f);
    device->SetFarPlane(50.0f);
    device->SetFog(false);
    Render({player}, 10);
    EXPECT_FLOAT_EQ(device->GetCameraPosition()[0], 1.0f);
    EXPECT_FLOAT_EQ(device->GetCameraPosition()[2], 3.0f);
    EXPECT_FLOAT_EQ(device->GetCameraTarget()[2], 1.0f);
    EXPECT_FLOAT_EQ(device->GetNearPlane(), 0.5f);
    EXPECT_FLOAT_EQ(device->GetFarPlane(), 50.0f);
    EXPECT_FALSE(device->IsFogOn());
    EXPECT_EQ(device->GetWorldMatrix(), IdentityMatrix());
}

TEST_F(PlayerTest, ModifiersPreApplyWithTheScenesCameraOfTheLastFrame)
{
    // View tests and camera distances in PreApply need the scene's camera, although the player gives the
    // layers above their own camera back after every frame.
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    player->ApplyNestedOps({CreateOp("A")});
    device->SetCameraPosition(1, 2, 3, 0);
    CTestModifier::CamerasAtPreApply().clear();
    Render({player}, 10);
    // The scene's camera after frame 10 is what the modifiers must see at PreApply of frame 11.
    const auto scenePosition = player->Scene()->CameraPosition;
    Render({player}, 11);
    ASSERT_EQ(CTestModifier::CamerasAtPreApply().size(), 2u);
    EXPECT_FLOAT_EQ(CTestModifier::CamerasAtPreApply()[0][0], 1.0f); // first frame: nothing drawn yet
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(CTestModifier::CamerasAtPreApply()[1][static_cast<size_t>(i)],
                        scenePosition[static_cast<size_t>(i)]);
    // Guards the comparison above: if the scene camera were also at x = 1, the two cameras could
    // not be told apart.
    EXPECT_NE(scenePosition[0], 1.0f);
    EXPECT_FLOAT_EQ(device->GetCameraPosition()[0], 1.0f); // and the layers above still get theirs
}

// ---- DotEffect ----------------------------------------------------------------------------------

TEST(DotSizes, BlueChannelScaledTo0To31AtEveryPixelLayout)
{
    // Each case fills 64 rows of 64 pixels with one stored value. Where the pitch is wider than 64
    // pixels (160 > 128, 300 > 256), the rows end in 0xEE padding that must not be read as pixels.
    // Blue is brought to 5 bits: at 16 bits the low 5 bits are used as they are (0x07EA gives 0x0A
    // = 10), and at 32 bits blue 0x80 gives 0x80 >> 3 = 16.
    const struct
    {
        int bits;
        int pitch;
        uint32_t pixel; // as stored
        int size;
    } cases[] = {
        {16, 128, 0x001F, 31},     // 5-6-5 blue full
        {16, 128, 0xF800, 0},      // red only
        {16, 160, 0x07EA, 10},     // green and blue 10, padded rows
        {32, 256, 0x00FF0000, 0},  // red only (X8R8G8B8)
        {32, 256, 0x000000FF, 31}, // blue full
        {32, 300, 0x00123480, 16}, // blue 0x80, padded rows
        {24, 192, 0x0000FF, 0},    // not a layout of the device: nothing
    };
    for (const auto& c : cases)
    {
        const int bytes = c.bits / 8;
        std::vector<uint8_t> pixels(static_cast<size_t>(c.pitch) * 64, 0xEE);
        for (int r = 0; r < 64; ++r)
            for (int x = 0; x < 64; ++x)
                std::memcpy(&pixels[static_cast<size_t>(r * c.pitch + x * bytes)], &c.pixel,
                            static_cast<size_t>(bytes));
        // Sizes are indexed row * 64 + column. Only the first and the last entry are checked, the
        // top-left and bottom-right pixels.
        std::array<uint8_t, DotSizes::kCount> sizes{};
        DotSizes::FromPixels(pixels, c.pitch, c.bits, sizes);
        EXPECT_EQ(sizes[0], c.size) << c.bits << " " << std::hex << c.pixel;
        EXPECT_EQ(sizes[DotSizes::kCount - 1], c.size) << c.bits << " " << std::hex << c.pixel;
    }
}

TEST(DotSizes, ShortBuffersGiveZeroForRowsTheyDoNotHold)
{
    // A 128-byte pitch at 16 bits is 64 pixels per row, so 1280 bytes hold rows 0 to 9. The 0xFF
    // bytes give full blue, 31, there. Rows from 10 on lie outside the buffer and must be
    // overwritten with 0, not left at 7.
    std::vector<uint8_t> pixels(128 * 10, 0xFF); // 10 rows of 16-bit pixels
    std::array<uint8_t, DotSizes::kCount> sizes{};
    sizes.fill(7);
    DotSizes::FromPixels(pixels, 128, 16, sizes);
    EXPECT_EQ(sizes[9 * 64 + 63], 31);
    EXPECT_EQ(sizes[10 * 64], 0);
    DotSizes::FromPixels(pixels, 64, 16, sizes); // pitch shorter than a row
    // 64 pixels at 2 bytes need 128 bytes, so no row fits and even the first size is 0.
    EXPECT_EQ(sizes[0], 0);
}

class DotEffectTest : public PlayerTest
{
protected:
    // The fixture's device, opened at the given display depth.
    void OpenAtBits(int width, int height, int bits)
    {
        // Replaces the fixture's device with one opened at the given colour depth. It then repeats
        // the fixture's clock setup: fixed steps at 25 per second, from frame 0.
        device = std::make_unique<CGLDevice>(true);
        CRenderDriver* driver = device->GetDriver(0);
        device->SelectDriver(driver);
        device->SelectDevice(&driver->types[0]);
        ASSERT_TRUE(device->Open(nullptr, false, width, height, bits)) << "no headless GL device";
        device->SetClearColorBuffer(true);
        device->SetClearColor(0, 0, 0, 0);
        FrameClock::SetFixedStep(true, 25.0f);
        FrameClock::SetFrameNumber(0);
    }
};

TEST_F(DotEffectTest, DotSizesFromAKnownTargetPictureAt16And32Bits)
{
    for (const int bits : {16, 32})
    {
        OpenAtBits(64, 48, bits);
        CTexture* target = device->CreateTexture();
        target->CreateRenderTarget(64, "", 0);
        device->SetRenderTarget(target, 0);
        device->Clear(0);
        device->SetOrthographic(1, 1, 1, -1);
        device->SetLighting(false);
        device->SetDepthTest(false);
        device->SetTexture(0, nullptr);
        device->SetColorOp(0, ColorOp::SelectArg1);
        device->SetColorArg1(0, ColorArg::Diffuse);
        // Four vertical bands of blue 0x00, 0x40, 0x80, 0xFF from left to right, red in the top half.
        const uint32_t blues[4] = {0x00, 0x40, 0x80, 0xFF};
        for (int band = 0; band < 4; ++band)
            for (int half = 0; half < 2; ++half)
            {
                // Band b starts at x = -0.5 + 0.25 b and is a quarter wide, so the four bands span
                // -0.5 to 0.5. The top half of each band also carries full red.
                const float x0 = -0.5f + 0.25f * static_cast<float>(band);
                const float y0 = half == 0 ? 0.5f : 0.0f;
                const uint32_t colour = 0xFF000000u | (half == 0 ? 0xFF0000u : 0u) | blues[band];
                Vertex quad[4] = {{x0 + 0.25f, y0 - 0.5f, 0, 0, 0, 0, colour, 0, 0, 0, 0},
                                  {x0 + 0.25f, y0, 0, 0, 0, 0, colour, 0, 0, 0, 0},
                                  {x0, y0 - 0.5f, 0, 0, 0, 0, colour, 0, 0, 0, 0},
                                  {x0, y0, 0, 0, 0, 0, colour, 0, 0, 0, 0}};
                device->Draw(Prim::TriangleStrip, quad, 4);
            }
        device->SetRenderTarget(nullptr, 0);
        int pitch = 0;
        const void* pixels = target->Lock(&pitch);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(target->Bits, bits);
        std::array<uint8_t, DotSizes::kCount> sizes{};
        // The pixels read back are taken as 64 rows of pitch bytes, at the target's own bit depth.
        DotSizes::FromPixels({static_cast<const uint8_t*>(pixels), static_cast<size_t>(pitch) * 64}, pitch,
                             target->Bits, sizes);
        target->Unlock();
        // Blue brought to 5 bits: 0x40 gives 8, 0x80 gives 16 and 0xFF gives 31. The sample at
        // band * 16 + 8 is the middle of each 16-column band, read in a top row and a bottom row.
        const int expected[4] = {0, 8, 16, 31};
        for (int band = 0; band < 4; ++band)
            for (const int row : {5, 58}) // both halves: red does not count
            {
                const int size = sizes[static_cast<size_t>(row * 64 + band * 16 + 8)];
                EXPECT_NEAR(size, expected[band], 1) << bits << " bits, band " << band << " row " << row;
            }
        device->DeleteTexture(target);
        // The device is reset at the end of each depth so the next pass opens a new one.
        device.reset();
    }
}

TEST_F(DotEffectTest, StreamedDotsMatchOneStripPerDot)
{
    OpenDevice(160, 120);
    Put("dot.png", fixtures::SolidPng(16, 16, 0xFFFFFF));
    auto* dots =
        static_cast<CDotEffect*>(MakePlayer({{"TextureMap", "dot.png"}, {"ForceFrame", "40"}}, "DotEffect"));
    const HeadlessFrame streamed = Render({dots}, 5);
    int drawn = 0;
    // Counts the dots with a non-zero size. The small scene at forced frame 40 must produce more
    // than 50.
    for (uint8_t s : dots->Sizes())
        drawn += s > 0;
    EXPECT_GT(drawn, 50) << "the scene must give dots";
    // The second render draws each dot as its own strip. WorstDifference must stay at most 1
    // against the streamed frame, which is also compared with its golden picture.
    dots->SetOneDrawPerQuad(true);
    const HeadlessFrame strips = Render({dots}, 5);
    EXPECT_LE(WorstDifference(streamed, strips), 1);
    EXPECT_GT(Brightness(streamed), 0);
    EXPECT_EQ(golden::Compare(streamed, "doteffect_small_scene"), "");
}

// The grid of 64 x 64 cells covers the whole frame, upright: on a white target every dot is full size, a
// square as tall as its cell, so the red dots of the corner cells reach the frame's top and bottom rows and
// sit in the middle of their cells across (a 640 x 480 frame has cells of 10 x 7.5 pixels).
TEST_F(DotEffectTest, OuterDotsLandInTheFramesOuterCells)
{
    OpenDevice(640, 480);
    device->SetClearColor(1, 1, 1, 1);
    Put("reddot.png", fixtures::SolidPng(16, 16, 0xFF0000));
    // The forced frame keeps the cube away from the corners of the target.
    auto* dots = static_cast<CDotEffect*>(
        MakePlayer({{"TextureMap", "reddot.png"}, {"ForceFrame", "40"}}, "DotEffect"));
    const HeadlessFrame frame = Render({dots}, 5);
    // The white clear gives every cell full blue, so the four corner cells (0, 63, 4032 and 4095)
    // all get size 31.
    for (const size_t corner : {size_t{0}, size_t{63}, size_t{63 * 64}, size_t{64 * 64 - 1}})
        ASSERT_EQ(dots->Sizes()[corner], 31) << corner;
    const struct
    {
        int x, y;
        bool red;
    } cases[] = {
        {5, 1, true},   {634, 1, true},    {5, 478, true}, {634, 478, true}, // the corner dots' middles
        {0, 1, false},  {639, 1, false},                                     // left of and right of them
        {10, 3, false}, {630, 476, false}, // between columns 0 and 1, 62 and 63
        {15, 3, true},  {625, 476, true},  // the next dots inwards
    };
    for (const auto& c : cases)
    {
        const uint8_t* p = frame.At(c.x, c.y);
        // Loose thresholds accept the texture filtering at dot edges while still separating red
        // from white.
        const bool red = p[0] > 200 && p[1] < 60 && p[2] < 60;
        const bool white = p[0] > 200 && p[1] > 200 && p[2] > 200;
        EXPECT_TRUE(c.red ? red : white)
            << c.x << "," << c.y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
}

TEST_F(DotEffectTest, StopGivesBackBothTexturesAndTheScene)
{
    OpenDevice(64, 48);
    Put("dot.png", fixtures::SolidPng(16, 16, 0xFFFFFF));
    auto* dots = static_cast<CDotEffect*>(MakePlayer({{"TextureMap", "dot.png"}}, "DotEffect"));
    dots->ApplyNestedOps({CreateOp("A")});
    Render({dots}, 1);
    // A drawn frame creates the DotEffect's render target. Stop must release it along with the
    // scene, and modifier A must stop while the material texture still exists.
    EXPECT_NE(dots->RenderTarget(), nullptr);
    Calls().clear();
    dots->Stop();
    EXPECT_EQ(dots->RenderTarget(), nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"A:Stop"}));
    EXPECT_EQ(TexturesAtStop(), (std::vector<size_t>{1}));
    // The layers are cleared because the player is already stopped.
    layers.clear();
}

// ---- the demo show ------------------------------------------------------------------------------

TEST(SceneShow, GoldenFramesOfTheDemoShow)
{
    const std::string folder = std::string(ZEPHO_TEST_SOURCE_DIR) + "/shows/scene";
    // 5 frames a second: t = 1 s the animated camera, 3 s mesh counter and boxes, 5 s the dots.
    const std::map<int, std::string> wanted = {
        {5, "mdlplayer_camera_path"}, {15, "mdlplayer_boxes_and_count"}, {25, "doteffect_scene"}};
    // The flies' homes come from the shared generator: seeded after the clock's own seeding.
    FrameClock::Init();
    // A fixed seed after FrameClock::Init makes the generated positions repeat between runs, which
    // the golden frames depend on.
    std::srand(20261215);
    std::vector<int> numbers;
    for (const auto& entry : wanted)
        numbers.push_back(entry.first);
    // KeepShowFrames runs the show in folder at 5 frames per second and 320 x 240, returning the
    // frames requested by number. A missing frame fails the size check before any comparison.
    std::map<int, HeadlessFrame> frames = KeepShowFrames(folder, 5.0f, numbers, 320, 240);
    ASSERT_EQ(frames.size(), wanted.size());
    for (const auto& [index, name] : wanted)
        EXPECT_EQ(golden::Compare(frames[index], name), "");
}
} // namespace
