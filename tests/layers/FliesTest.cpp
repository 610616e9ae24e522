// "Flies" inside a scene player on the headless OpenGL device: the missing mesh, the homes and rates drawn
// at start, the stray rule around a mesh far from the origin, nothing while the mesh is out of view, the
// fog left as it was, the streamed swarm against one strip per fly, and a golden frame.
#include "GoldenFrames.h"
#include "SimLayerFixture.h"

#include "core/Exceptions.h"
#include "layers/MDLPlayer.h"
#include "modifiers/Flies.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
// A lamp (a grey quad facing the camera) far from the origin, and a camera looking at it.
std::vector<uint8_t> LampSceneBytes()
{
    CScene scene;
    scene.FrameCount = 100;
    const auto vertex = [](float x, float y, float u, float v)
    { return Vertex{x, y, 0, 0, 0, -1, 0xFF808080, u, v, 0, 0}; };
    SampleScenes::AddMesh(
        scene, "Lamp", "", {100, 2, 50},
        {vertex(-1, -1, 0, 1), vertex(-1, 1, 0, 0), vertex(1, 1, 1, 0), vertex(1, -1, 1, 1)},
        {{0, 2, 1}, {0, 3, 2}});
    auto camera = std::make_unique<CCamera>();
    auto target = std::make_unique<CCameraTarget>();
    camera->SetName("Cam");
    camera->Position = {100, 3, 42, 0};
    camera->FieldOfView = 0.9f;
    target->SetName("Cam.Target");
    target->Position = {100, 2, 50, 0};
    scene.AddCamera(std::move(camera), std::move(target));
    return CSceneChunkWriter().Write(scene);
}

Operation FliesOp(std::vector<Parameter> parameters)
{
    Operation op;
    op.kind = OperationKind::Create;
    op.target = "Flies";
    op.parameters = {{"ObjetName", "Lamp"}, {"Texture", "white.png"}, {"AlphaTexture", "spot.png"}};
    op.parameters.insert(op.parameters.end(), parameters.begin(), parameters.end());
    return op;
}

class FliesTest : public SimLayerFixture
{
protected:
    void SetUp() override
    {
        SimLayerFixture::SetUp();
        Put("lamp.zephomdl4", LampSceneBytes());
        Put("white.png", fixtures::SolidPng(8, 8, 0xFFFFFF));
    }

    CMDLPlayer* MakePlayer(const std::string& camera = "Cam")
    {
        return static_cast<CMDLPlayer*>(
            Create("MDLPlayer", {{"MDLFile", "lamp.zephomdl4"}, {"CurrentCamera", camera}}));
    }

    CFlies* AddFlies(CMDLPlayer* player, std::vector<Parameter> parameters)
    {
        player->ApplyNestedOps({FliesOp(std::move(parameters))});
        player->SetTimeBase(0.0f);
        return static_cast<CFlies*>(player->Modifiers().back().get());
    }
};

TEST_F(FliesTest, MissingMeshIsFatal)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    Operation op = FliesOp({});
    op.parameters[0].text = "Nope";
    try
    {
        player->ApplyNestedOps({op});
        FAIL() << "no fatal error";
    }
    catch (const CUserException& e)
    {
        // The message, then the place with the parameter that named the mesh.
        EXPECT_STREQ(e.what(), "Cannot find objet [Nope]\r\nCREATE Flies, parameter ObjetName");
    }
}

TEST_F(FliesTest, NBFliesAboveTheLimitIsFatal)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    for (const std::string count : {"10001", "2000000000"})
    {
        try
        {
            player->ApplyNestedOps({FliesOp({{"NBFlies", count}})});
            FAIL() << "no fatal error for " << count;
        }
        catch (const CUserException& e)
        {
            // The message, then the place line that names the parameter.
            EXPECT_EQ(std::string(e.what()), "Flies : NBFlies " + count +
                                                 " is above the limit of 10000.\r\nCREATE Flies, parameter NBFlies");
        }
    }
    EXPECT_EQ(AddFlies(player, {{"NBFlies", "10000"}})->FlyRecords().size(), 10000u);
}

TEST_F(FliesTest, HomesLieInTheZoneAndRatesInTheirRange)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    const struct
    {
        std::string zoneMin, zoneMax;
        float low, high;
    } cases[] = {{"0", "1", -1.0f, 1.0f}, {"2", "3", 1.0f, 3.0f}};
    for (const auto& c : cases)
    {
        CFlies* flies =
            AddFlies(player, {{"NBFlies", "200"}, {"ZoneMin", c.zoneMin}, {"ZoneMax", c.zoneMax}});
        ASSERT_EQ(flies->FlyRecords().size(), 200u);
        float lowest = 1e9f, highest = -1e9f;
        for (const CFlies::Fly& fly : flies->FlyRecords())
        {
            for (float h : fly.home)
            {
                lowest = std::min(lowest, h);
                highest = std::max(highest, h);
            }
            for (float w : fly.rates)
                EXPECT_TRUE(w >= -1.0f && w < 1.0f) << w;
        }
        EXPECT_GE(lowest, c.low);
        EXPECT_LE(highest, c.high);
        // The draws spread over the zone rather than sitting at one point.
        EXPECT_LT(lowest, c.low + 0.3f * (c.high - c.low));
        EXPECT_GT(highest, c.high - 0.3f * (c.high - c.low));
    }
}

TEST_F(FliesTest, OnlyFliesWhoseOffsetReachesZoneMaxGetNewRates)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    CFlies* flies = AddFlies(player, {{"NBFlies", "100"}, {"ZoneMin", "-1"}, {"ZoneMax", "1.5"}});
    const float t = 2.0f; // clock frame 50 at 25 per second
    std::vector<CFlies::Fly> before(flies->FlyRecords().begin(), flies->FlyRecords().end());
    Render({player}, 50);
    int kept = 0, changed = 0;
    for (size_t i = 0; i < before.size(); ++i)
    {
        const auto c = flies->Offset(before[i], t);
        const bool stray = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) >= 1.5f;
        const CFlies::Fly& now = flies->FlyRecords()[i];
        if (stray)
        {
            ++changed;
            for (float w : now.rates)
                EXPECT_TRUE(w >= -0.05f && w < 0.05f) << "fly " << i;
        }
        else
        {
            ++kept;
            EXPECT_EQ(now.rates, before[i].rates) << "fly " << i;
        }
    }
    // The lamp stands 100 units from the origin: flies inside their zone keep their rates.
    EXPECT_GT(kept, 0);
    EXPECT_GT(changed, 0);
}

TEST_F(FliesTest, NothingHappensWhileTheMeshIsOutOfView)
{
    OpenDevice(64, 48);
    Put("away.zephomdl4",
        []
        {
            CScene scene;
            scene.FrameCount = 100;
            SampleScenes::AddCameraPath(scene); // looks at the origin, far from the lamp
            const auto vertex = [](float x, float y)
            { return Vertex{x, y, 0, 0, 0, -1, 0xFF808080, 0, 0, 0, 0}; };
            SampleScenes::AddMesh(scene, "Lamp", "", {100, 2, 50},
                                  {vertex(-1, -1), vertex(-1, 1), vertex(1, 1), vertex(1, -1)},
                                  {{0, 1, 2}, {0, 2, 3}});
            return CSceneChunkWriter().Write(scene);
        }());
    auto* player = static_cast<CMDLPlayer*>(
        Create("MDLPlayer", {{"MDLFile", "away.zephomdl4"}, {"CurrentCamera", "Camera01"}}));
    CFlies* flies = AddFlies(player, {{"NBFlies", "50"}, {"XScale", "3"}, {"YScale", "3"}});
    std::vector<CFlies::Fly> before(flies->FlyRecords().begin(), flies->FlyRecords().end());
    const HeadlessFrame frame = Render({player}, 50);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(flies->FlyRecords()[i].rates, before[i].rates);
    EXPECT_EQ(Brightness(frame), 0);
}

TEST_F(FliesTest, FogIsLeftAsTheSceneHadIt)
{
    OpenDevice(64, 48);
    CMDLPlayer* player = MakePlayer();
    AddFlies(player, {{"NBFlies", "5"}});
    for (const bool fog : {true, false})
    {
        device->SetFog(fog);
        device->BeginScene();
        player->RenderIfLive();
        device->EndScene();
        EXPECT_EQ(device->IsFogOn(), fog);
    }
}

TEST_F(FliesTest, StreamedSwarmMatchesOneStripPerFlyAndGolden)
{
    OpenDevice(160, 120);
    std::srand(20261215); // the homes of the golden frame
    CMDLPlayer* player = MakePlayer();
    CFlies* flies = AddFlies(
        player,
        {{"NBFlies", "60"}, {"ZoneMin", "0"}, {"ZoneMax", "1.5"}, {"XScale", "0.15"}, {"YScale", "0.15"}});
    // Drawn twice at t = 0, where no offset depends on the turning rates (a stray fly's new rates would
    // otherwise move it between the two draws).
    const HeadlessFrame streamed = Render({player}, 0);
    flies->SetOneDrawPerQuad(true);
    const HeadlessFrame strips = Render({player}, 0);
    EXPECT_LE(WorstDifference(streamed, strips), 1);
    EXPECT_GT(Brightness(streamed), 0);
    EXPECT_EQ(golden::Compare(streamed, "flies_around_lamp"), "");
}
} // namespace
