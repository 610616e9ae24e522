// The water text layer: the height-field step against a hand-computed one, the mesh (lift, normals, bent
// environment coordinates), text-map resampling, the music-level trigger with a generated track on the
// loopback sound device, the frame's device calls and mends, and golden frames on the OpenGL device.
#include "GoldenFrames.h"
#include "SimFakeDevice.h"
#include "SimLayerFixture.h"

#include "core/FrameClock.h"
#include "layers/LayerFactory.h"
#include "layers/WaterText.h"
#include "sound/SoundSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr int W = CWaterSurface::W;

size_t At(int column, int row)
{
    return static_cast<size_t>(row * W + column);
}
} // namespace

TEST(WaterSurface, StepMatchesAHandComputedStep)
{
    CWaterSurface s;
    auto c = s.Heights(0); // current
    auto o = s.Heights(1);
    c[At(10, 10)] = 1.0f;
    c[At(11, 10)] = 0.4f;
    o[At(12, 12)] = 0.8f; // the older height is subtracted
    o[At(0, 5)] = 3.0f;   // borders end at 0
    o[At(63, 63)] = 3.0f;
    s.Step();
    ASSERT_EQ(s.Current(), 1);
    const auto n = s.Heights(1);
    const struct
    {
        int column, row;
        float expected;
    } cases[] = {
        // (sum of the eight neighbours * 0.25 - older) * 0.75
        {10, 10, (0.4f * 0.25f - 0.0f) * 0.75f},
        {11, 10, (1.0f * 0.25f) * 0.75f},
        {9, 9, (1.0f * 0.25f) * 0.75f},
        {12, 11, (0.4f * 0.25f) * 0.75f},
        {12, 10, (0.4f * 0.25f) * 0.75f},
        {11, 11, ((1.0f + 0.4f) * 0.25f) * 0.75f},
        {12, 12, (0.0f - 0.8f) * 0.75f},
        {13, 10, 0.0f},
        {0, 5, 0.0f},
        {63, 63, 0.0f},
    };
    for (const auto& e : cases)
        EXPECT_FLOAT_EQ(n[At(e.column, e.row)], e.expected) << e.column << "," << e.row;
    // The buffer that was current keeps its values: the two are swapped, not copied.
    EXPECT_FLOAT_EQ(s.Heights(0)[At(10, 10)], 1.0f);
}

TEST(WaterSurface, RestGridAndCellIndices)
{
    CWaterSurface s;
    const auto rest = s.Rest();
    EXPECT_FLOAT_EQ(rest[0].x, -0.5f * 25.2f * 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(rest[At(63, 63)].y, 0.5f * 25.2f);
    EXPECT_FLOAT_EQ(rest[At(63, 0)].u0, 1.0f);
    EXPECT_FLOAT_EQ(rest[At(0, 63)].v0, 1.0f);
    EXPECT_EQ(rest[5].color, 0xFFFFFFu);
    ASSERT_EQ(s.Indices().size(), 23814u);
    const uint16_t cell[6] = {1 + 2 * W, 2 + 2 * W, 1 + 3 * W, 1 + 3 * W, 2 + 2 * W, 2 + 3 * W};
    // Cell (1, 2): the 6 * (2 * 63 + 1)-th index onwards.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(s.Indices()[static_cast<size_t>((2 * 63 + 1) * 6 + k)], cell[k]);
}

TEST(WaterSurface, MeshLiftsWithTheLevelAndBendsTheEnvironmentByTheNormals)
{
    CWaterSurface s;
    s.SoundAttenuate = 2.0f;
    std::vector<Vertex> out(CWaterSurface::Points);
    s.BuildVertices(0.0f, 1.0f, out);
    for (size_t i : {size_t{0}, At(30, 30), At(63, 63)})
    {
        // A full-scale level moves the whole flat surface 2 units toward the camera.
        EXPECT_FLOAT_EQ(out[i].z, 2.0f);
        EXPECT_FLOAT_EQ(out[i].nz, 1.0f);
        EXPECT_FLOAT_EQ(out[i].u1, out[i].u0);
        EXPECT_FLOAT_EQ(out[i].v1, out[i].v0);
    }
    // A bump: its right neighbour's normal leans to +x, its upper neighbour's to +y, and the second
    // texture coordinates move by the normal's x and y.
    s.Heights(0)[At(30, 30)] = 0.0f;
    s.Heights(1)[At(30, 30)] = 1.0f; // older buffer, blend 0 shows it
    s.BuildVertices(0.0f, 0.0f, out);
    const Vertex& right = out[At(31, 30)];
    const Vertex& up = out[At(30, 31)];
    EXPECT_GT(right.nx, 0.05f);
    EXPECT_GT(up.ny, 0.05f);
    EXPECT_NEAR(std::sqrt(right.nx * right.nx + right.ny * right.ny + right.nz * right.nz), 1.0f, 1e-5);
    EXPECT_FLOAT_EQ(right.u1, right.u0 + right.nx);
    EXPECT_FLOAT_EQ(up.v1, up.v0 + up.ny);
    // Blend 1 shows the newest buffer, 0.25 a quarter of the way.
    s.BuildVertices(0.25f, 0.0f, out);
    EXPECT_FLOAT_EQ(out[At(30, 30)].z, 0.75f);
}

TEST(WaterSurface, TextMapsResampleByNearestNeighbour)
{
    // 2 x 2 quadrants: each covers 32 x 32 grid points; image row 0 goes to grid row 0.
    const std::vector<uint8_t> quadrants = {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0};
    CTextMap map(quadrants, 2, 2);
    const struct
    {
        int column, row, value;
    } cases[] = {{0, 0, 10}, {31, 31, 10}, {32, 0, 20}, {63, 31, 20}, {0, 32, 30}, {63, 63, 40}};
    for (const auto& e : cases)
        EXPECT_EQ(map.Values()[At(e.column, e.row)], e.value) << e.column << "," << e.row;
    // 128 wide: every other column; the first byte of each pixel is taken.
    std::vector<uint8_t> wide(128 * 64 * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
        {
            wide[static_cast<size_t>((y * 128 + x) * 3)] = static_cast<uint8_t>(x);
            wide[static_cast<size_t>((y * 128 + x) * 3 + 1)] = 200;
        }
    CTextMap sampled(wide, 128, 64);
    EXPECT_EQ(sampled.Values()[At(5, 7)], 10);
    EXPECT_EQ(sampled.Values()[At(63, 0)], 126);
}

// ---------------------------------------------------------------------------------------------------------
// The layer on the memory device, with a generated track on the loopback sound device.

namespace
{
std::vector<uint8_t> Wav(const std::vector<int16_t>& stereo)
{
    auto u32 = [](std::vector<uint8_t>& b, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [](std::vector<uint8_t>& b, uint16_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    const uint32_t bytes = static_cast<uint32_t>(stereo.size() * 2);
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    u32(b, 36 + bytes);
    for (char ch : std::string("WAVEfmt "))
        b.push_back(static_cast<uint8_t>(ch));
    u32(b, 16);
    u16(b, 1);
    u16(b, 2);
    u32(b, 44100);
    u32(b, 44100 * 4);
    u16(b, 4);
    u16(b, 16);
    for (char ch : std::string("data"))
        b.push_back(static_cast<uint8_t>(ch));
    u32(b, bytes);
    const auto* raw = reinterpret_cast<const uint8_t*>(stereo.data());
    b.insert(b.end(), raw, raw + bytes);
    return b;
}

// A music track of two seconds: a sine at `amplitude` (0..32767) on both channels, playing on the offline
// (loopback) output, its first 100 ms mixed so that the level reflects it.
struct Music
{
    CSoundSystem sound;
    std::vector<uint8_t> wav;

    explicit Music(int amplitude)
    {
        std::vector<int16_t> pcm(44100 * 2 * 2);
        for (size_t i = 0; i < pcm.size() / 2; ++i)
        {
            const auto v =
                static_cast<int16_t>(amplitude * std::sin(2.0 * 3.14159265 * 440.0 * double(i) / 44100.0));
            pcm[i * 2] = pcm[i * 2 + 1] = v;
        }
        wav = Wav(pcm);
        EXPECT_TRUE(sound.InitOffline(44100));
        EXPECT_TRUE(sound.Start());
        const uint32_t stream = sound.StreamCreate(wav, 0);
        EXPECT_NE(stream, 0u);
        EXPECT_TRUE(sound.StreamPlay(stream, true, 0));
        sound.MusicHandle = stream;
        std::vector<int16_t> mix(4410 * 2);
        sound.RenderOffline(mix.data(), 4410);
    }
};

class WaterLayer : public FileSystemFolder
{
protected:
    void SetUp() override
    {
        FileSystemFolder::SetUp();
        FrameClock::Init();
        m_wasFixed = FrameClock::IsFixedStep();
        m_rate = FrameClock::GetStepsPerSecond();
        FrameClock::SetFixedStep(true, 25.0f);
        FrameClock::SetFrameNumber(1);
        // Three text maps: full white in a different row band each.
        for (int m = 0; m < 3; ++m)
        {
            std::vector<uint32_t> pixels(64 * 64, 0);
            for (int y = m * 20; y < m * 20 + 4; ++y)
                for (int x = 0; x < 64; ++x)
                    pixels[static_cast<size_t>(y * 64 + x)] = 0xFFFFFF;
            Put("map" + std::to_string(m) + ".png", fixtures::WriteRgbPng(64, 64, pixels));
        }
    }
    void TearDown() override
    {
        if (layer) layer->Stop();
        owner.reset();
        FrameClock::SetFixedStep(m_wasFixed, m_rate);
        FileSystemFolder::TearDown();
    }

    void Make(const std::vector<std::pair<std::string, std::string>>& parameters, CSoundSystem* sound)
    {
        device.SoundSystem = sound;
        owner = CLayerFactory::Instance().CreateLayer(&device, {}, "WaterText");
        layer = dynamic_cast<CWaterText*>(owner.get());
        layer->SetParameter("TextureFile", "w.s6.MEMORY");
        layer->SetParameter("EnvMapFile", "e.s6.MEMORY");
        for (const auto& [name, text] : parameters)
            layer->SetParameter(name, text);
        layer->Start();
    }
    void Draw(uint32_t frame)
    {
        FrameClock::SetFrameNumber(frame);
        device.calls.clear();
        layer->Draw();
    }

    CStreamRecordingDevice device;
    std::unique_ptr<CLayer> owner;
    CWaterText* layer = nullptr;

private:
    bool m_wasFixed = false;
    float m_rate = 0;
};
} // namespace

TEST_F(WaterLayer, LoudMusicPressesTheTextMapsInOneAfterTheOtherOnEveryLoudFrame)
{
    Music music(30000);
    ASSERT_GT(music.sound.GetMusicLevel() / 128.0f, 0.5f);
    // No step after the first frame: the heights show the presses alone.
    Make({{"TextMapList", "map0.png,map1.png, map2.png"},
          {"WaterInterval", "1000"},
          {"SoundTrigLevel", "0.5"}},
         &music.sound);
    ASSERT_EQ(layer->TextMapCount(), 3u);
    Draw(1);
    EXPECT_EQ(layer->NextTextMap(), 1);
    EXPECT_FLOAT_EQ(layer->LastTrigger(), layer->GetLocalTime());
    // Pressed in at the end of the next frame: a 255 pixel raises its point by 1.275.
    const int current = layer->Surface().Current();
    EXPECT_EQ(layer->Surface().Heights(current)[At(10, 1)], 0.0f);
    Draw(2);
    EXPECT_EQ(layer->NextTextMap(), 2);
    EXPECT_FLOAT_EQ(layer->Surface().Heights(current)[At(10, 1)], 1.275f);
    EXPECT_EQ(layer->Surface().Heights(current)[At(10, 21)], 0.0f);
    Draw(3);
    EXPECT_EQ(layer->NextTextMap(), 0);
    EXPECT_FLOAT_EQ(layer->Surface().Heights(current)[At(10, 21)], 1.275f);
    Draw(4);
    EXPECT_EQ(layer->NextTextMap(), 1);
    EXPECT_FLOAT_EQ(layer->Surface().Heights(current)[At(10, 41)], 1.275f);
}

TEST_F(WaterLayer, SilenceLeavesTheSurfaceFlat)
{
    Music music(0);
    Make({{"TextMapList", "map0.png"}, {"WaterInterval", "0.0001"}, {"SoundAttenuate", "2"}}, &music.sound);
    for (uint32_t k = 1; k < 6; ++k)
        Draw(k);
    EXPECT_EQ(layer->NextTextMap(), 0);
    auto* mesh = dynamic_cast<CFakeVertexBuffer*>(layer->Surface().Mesh());
    ASSERT_NE(mesh, nullptr);
    for (const Vertex& v : mesh->vertices)
        ASSERT_EQ(v.z, 0.0f);
}

TEST_F(WaterLayer, DefaultTriggerLevelAndAnEmptyListWithLoudMusic)
{
    Music music(30000);
    Make({{"WaterInterval", "0.0001"}}, &music.sound);
    EXPECT_EQ(layer->SoundTrigLevel(), CWaterText::kDefaultSoundTrigLevel);
    // No text maps: nothing to press in, and no division by the empty list's size.
    for (uint32_t k = 1; k < 4; ++k)
        Draw(k);
    EXPECT_EQ(layer->NextTextMap(), 0);
    EXPECT_EQ(layer->Surface().Pending, nullptr);
}

TEST_F(WaterLayer, FrameCallsRestoreTheStagesAndTheCameraAndStopReleasesTheMesh)
{
    Make({{"AlphaTexture", "a.s6.MEMORY"}}, nullptr);
    EXPECT_EQ(device.buffersAlive, 1);
    EXPECT_EQ(device.texturesAlive, 2);
    auto* mesh = dynamic_cast<CFakeVertexBuffer*>(layer->Surface().Mesh());
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->dynamic);
    EXPECT_EQ(mesh->vertices.size(), 4096u);
    EXPECT_EQ(mesh->indices.size(), 23814u);
    device.SetCameraPosition(4, 5, 6, 0);
    Draw(1);
    std::vector<std::string> calls;
    for (const auto& c : device.calls)
        if (c != "projection" && c != "view" && c != "world") calls.push_back(c);
    const std::vector<std::string> expected = {
        "SetCameraPosition 0 0 13.9", "SetCameraTarget 0 0 0", "SetCameraRoll 3.14159", "SetFieldOfView",
        "SetNearPlane 1", "SetFarPlane 70", "ApplyCamera", "SetCullMode 0", "SetLighting 0", "SetDepthTest 0",
        "SetFog 0", "SetColorArg1 0 2", "SetColorArg2 0 3", "SetColorOp 0 1", "SetAlphaOp 0 0",
        "SetColorArg1 1 2", "SetColorArg2 1 1", "SetColorOp 1 2", "SetAlphaOp 1 0", "SetTexture 1 1",
        "SetAlphaOp 0 2", "SetAlphaArg1 0 1", "SetAlphaArg2 0 1", "SetSrcBlend 4", "SetDestBlend 5",
        "SetAlphaBlend 1", "SetTexture 0 1", "DrawTriangles", "SetColorArg1 1 2", "SetColorArg2 1 1",
        "SetColorOp 1 1", "SetAlphaOp 1 0", "SetTexture 0 1", "SetTexture 1 0", "SetAlphaBlend 0",
        // The camera the layer found, back for the layers above.
        "SetCameraPosition 4 5 6", "SetCameraTarget 0 0 0", "SetFieldOfView", "SetNearPlane 1",
        "SetFarPlane 4000", "SetCameraRoll 0"};
    EXPECT_EQ(calls, expected);
    EXPECT_GE(mesh->locks, 2);
    layer->Stop();
    EXPECT_EQ(device.buffersAlive, 0);
    EXPECT_EQ(device.texturesAlive, 0);
    layer = nullptr;
}

TEST_F(WaterLayer, EffectOneDrawsWithoutTheEnvironmentStage)
{
    Make({{"Effect", "1"}}, nullptr);
    Draw(1);
    EXPECT_FALSE(device.Has("SetColorOp 1 2"));
    EXPECT_FALSE(device.Has("SetTexture 1 1"));
    EXPECT_EQ(device.texturesAlive, 2); // the environment image is still loaded
}

// ---------------------------------------------------------------------------------------------------------
// Pictures on the OpenGL device.

namespace
{
class WaterFrames : public SimLayerFixture
{
protected:
    void SetUp() override
    {
        SimLayerFixture::SetUp();
        // A picture with coloured bands and a frame, an environment picture of soft diagonal light, and a
        // text map with a bright block.
        std::vector<uint32_t> picture(128 * 96), environment(64 * 64), text(64 * 64, 0);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 128; ++x)
            {
                uint32_t c = ((x / 16 + y / 16) % 2) ? 0x2050A0 : 0x3070C0;
                if (y > 40 && y < 56) c = 0xE0C040;
                if (x < 3 || y < 3 || x > 124 || y > 92) c = 0xFFFFFF;
                picture[static_cast<size_t>(y * 128 + x)] = c;
            }
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                const auto g = static_cast<uint32_t>(40 + 40 * std::sin((x + y) * 0.2));
                environment[static_cast<size_t>(y * 64 + x)] = g << 16 | g << 8 | g;
                if (x > 20 && x < 44 && y > 26 && y < 38) text[static_cast<size_t>(y * 64 + x)] = 0xFFFFFF;
            }
        Put("water.png", fixtures::WriteRgbPng(128, 96, picture));
        Put("env.png", fixtures::WriteRgbPng(64, 64, environment));
        Put("text.png", fixtures::WriteRgbPng(64, 64, text));
    }
};
} // namespace

TEST_F(WaterFrames, GoldenRipplesOfAPressedTextMap)
{
    OpenDevice(96, 72);
    for (int effect : {0, 1})
    {
        auto* layer = dynamic_cast<CWaterText*>(Create("WaterText", {{"TextureFile", "water.png"},
                                                                     {"EnvMapFile", "env.png"},
                                                                     {"TextMapList", "text.png"},
                                                                     {"Effect", std::to_string(effect)},
                                                                     {"WaterInterval", "0.0001"},
                                                                     {"LifeTime", "100"}}));
        const HeadlessFrame flat = Render({layer}, 1);
        // The text map pressed in as a loud frame would; the ripples spread frame by frame.
        layer->Surface().Pending = layer->TextMap(0);
        HeadlessFrame frame;
        for (int k = 2; k <= 7; ++k)
            frame = Render({layer}, k);
        // The environment image bends strongly; the plain image only shifts with the surface's relief.
        EXPECT_GT(WorstDifference(flat, frame), effect == 0 ? 40 : 10);
        const std::string name = effect == 0 ? "water_environment" : "water_plain";
        EXPECT_EQ(golden::Compare(flat, name + "_flat"), "");
        EXPECT_EQ(golden::Compare(frame, name + "_ripples"), "");
        StopAll();
    }
}
