// Golden frames of StarField, FocalGFX (and the scene-drawing layers) on the headless OpenGL device, drawn
// directly at chosen clock frames with a fixed seed of the shared random generator.
#include "GoldenFrames.h"
#include "SimLayerFixture.h"

#include "layers/StarField.h"
#include "scene/LayerScenes.h"
#include "scene/ModelWriter.h"

#include <cstdlib>
#include <map>

namespace
{
using LayerParameters = std::vector<std::pair<std::string, std::string>>;

// Where both pictures have a yellow mark, so that a half turn shows: the square of column 6, row 1.
constexpr double kMarkX = 51.5, kMarkY = 11.5;

// A sharp picture: a checkerboard of 8-pixel squares in two colours with a white cross and a yellow square.
std::vector<uint8_t> SharpPicture()
{
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            uint32_t c = ((x / 8 + y / 8) % 2) ? 0xE04020 : 0x2050E0;
            if (std::abs(x - 32) < 2 || std::abs(y - 32) < 2) c = 0xFFFFFF;
            if (std::abs(x - kMarkX) < 4 && std::abs(y - kMarkY) < 4) c = 0xF0E040;
            pixels[static_cast<size_t>(y * 64 + x)] = c;
        }
    return fixtures::WriteRgbPng(64, 64, pixels);
}

// A texture of bright seams between dark plates (the tunnel wall and the rocks use it, tinted).
std::vector<uint8_t> Plates(uint32_t seam, uint32_t plate)
{
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            pixels[static_cast<size_t>(y * 64 + x)] = (x % 16 < 2 || y % 16 < 2) ? seam : plate;
    return fixtures::WriteRgbPng(64, 64, pixels);
}

// A vertical gradient, warm at the top.
std::vector<uint8_t> Streaks()
{
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const uint32_t v = static_cast<uint32_t>(x % 8 < 3 ? 255 - 3 * y : 40);
            pixels[static_cast<size_t>(y * 64 + x)] = v << 16 | (v / 2) << 8 | (v / 5);
        }
    return fixtures::WriteRgbPng(64, 64, pixels);
}

// A grey radial map: opaque in the middle, clear at the edges.
std::vector<uint8_t> RadialAlpha()
{
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const double d = std::hypot(x - 31.5, y - 31.5) / 32.0;
            const auto g = static_cast<uint32_t>(255 * std::clamp(1.1 - d, 0.0, 1.0));
            pixels[static_cast<size_t>(y * 64 + x)] = g << 16 | g << 8 | g;
        }
    return fixtures::WriteRgbPng(64, 64, pixels);
}

// The model of a scene with its maps renamed to the PNG fixtures.
std::vector<uint8_t> Model(std::unique_ptr<CScene> scene, const std::string& map)
{
    for (auto& material : scene->Materials)
        for (auto& pair : material->Maps)
            pair.file = map;
    return CSceneChunkWriter().Write(*scene);
}

// Its blurred copy: the two colours averaged into purple with a soft white glow in the middle and a soft
// yellow spot where the sharp picture has its yellow square.
std::vector<uint8_t> BlurredPicture()
{
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const double d = std::hypot(x - 31.5, y - 31.5) / 45.0;
            const double glow = std::max(0.0, 1.0 - d);
            const double spot = std::max(0.0, 1.0 - std::hypot(x - kMarkX, y - kMarkY) / 8.0);
            auto channel = [&](int base, int mark)
            {
                const double glowing = base + (255 - base) * glow * glow;
                return static_cast<uint32_t>(glowing + (mark - glowing) * spot);
            };
            pixels[static_cast<size_t>(y * 64 + x)] =
                channel(0x81, 0xF0) << 16 | channel(0x48, 0xE0) << 8 | channel(0x80, 0x40);
        }
    return fixtures::WriteRgbPng(64, 64, pixels);
}

class SceneLayerFrames : public SimLayerFixture
{
protected:
    void SetUp() override
    {
        SimLayerFixture::SetUp();
        Put("sharp.png", SharpPicture());
        Put("blurred.png", BlurredPicture());
        Put("plates.png", Plates(0x60C0FF, 0x182030));
        Put("rockmap.png", Plates(0xE0D0B0, 0x807060));
        Put("streaks.png", Streaks());
        Put("radial.png", RadialAlpha());
        Put("chromic.jpg", fixtures::SolidJpeg(16, 16, 0xFFFFFF));
        Put("asteroids.zephomdl4", Model(LayerScenes::MakeAsteroids(200), "rockmap.png"));
        Put("glowmap.png", Plates(0xFFFFFF, 0xB0B0B0));
        Put("glow.zephomdl4", Model(LayerScenes::MakeGlowScene(), "glowmap.png"));
        Put("tunnel.zephomdl4", Model(LayerScenes::MakeTunnel(), "plates.png"));
        Put("silence.wav",
            std::vector<uint8_t>{'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                 ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58,
                                 1,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0});
        std::srand(4321);
    }

    // A star field drawn every frame from 0 up to `frame` (the swarm moves frame after frame), the random
    // generator seeded as for its golden frame; transformOnCpu picks where the rocks' matrices are applied.
    HeadlessFrame StarFieldFrame(const Parameters& parameters, int frame, bool transformOnCpu = false)
    {
        std::srand(4321);
        auto* layer = static_cast<CStarField*>(Create("StarField", parameters));
        layer->SetTransformOnCpu(transformOnCpu);
        HeadlessFrame drawn;
        for (int f = 0; f <= frame; ++f)
            drawn = Render({layer}, f);
        StopAll();
        return drawn;
    }
};

// A frame that shows something and matches its golden image.
void ExpectGolden(const HeadlessFrame& frame, const std::string& name)
{
    EXPECT_GT(Brightness(frame), 0) << name;
    EXPECT_EQ(golden::Compare(frame, name), "");
}

// A golden frame of one layer: its parameters and the clock frame compared.
struct GoldenCase
{
    const char* name;
    LayerParameters parameters;
    int frame;
};
} // namespace

TEST_F(SceneLayerFrames, StarFieldPointsAndTrails)
{
    OpenDevice(160, 120, 25.0f);
    const GoldenCase cases[] = {
        {"starfield_renderer0",
         {{"Count", "400"},
          {"Length", "6"},
          {"PlaneScale", "8,6,1"},
          {"Speed", "0.02"},
          {"Rotate", "0.5"},
          {"RisingTime", "1"},
          {"StableTime", "10"}},
         50},
        {"starfield_renderer1",
         {{"Effect", "1"},
          {"Count", "60"},
          {"Length", "6"},
          {"PlaneScale", "8,6,1"},
          {"Speed", "0.02"},
          {"SpeedDelta", "4"},
          {"Texture", "spot.png"},
          {"XScale", "0.3"},
          {"YScale", "0.3"},
          {"RisingTime", "0.5"},
          {"StableTime", "10"}},
         40},
    };
    for (const auto& c : cases)
        ExpectGolden(StarFieldFrame(c.parameters, c.frame), c.name);
}

TEST_F(SceneLayerFrames, FocalGFXPullsFocus)
{
    OpenDevice(128, 96, 10.0f);
    CLayer* layer = Create("FocalGFX", {{"BlurryMap", "blurred.png"},
                                        {"OrigMap", "sharp.png"},
                                        {"XScale", "0.8"},
                                        {"YScale", "0.8"},
                                        {"RisingTime", "2"},
                                        {"StableTime", "1"},
                                        {"FallingTime", "2"}});
    // Rising: blurred only (Fade 0.2), both (0.6), sharp only (stable); the pixel in the middle of a blue
    // square shows the blurred purple giving way to the blue.
    const HeadlessFrame blurred = Render({layer}, 4);
    const HeadlessFrame mixed = Render({layer}, 12);
    const HeadlessFrame sharp = Render({layer}, 25);
    EXPECT_EQ(golden::Compare(blurred, "focalgfx_blurred"), "");
    EXPECT_EQ(golden::Compare(mixed, "focalgfx_mixed"), "");
    EXPECT_EQ(golden::Compare(sharp, "focalgfx_sharp"), "");
    // Outside the 0.8-screen quad the black background stays.
    EXPECT_EQ(sharp.At(2, 2)[0], 0);
    // The first square of the picture (blue): purple-ish blurred, pure blue when sharp.
    const uint8_t* b = blurred.At(18, 14);
    const uint8_t* s = sharp.At(18, 14);
    EXPECT_GT(b[0], 40);
    EXPECT_LT(s[0], 0x30);
    EXPECT_GT(s[2], 0xC0);
}

namespace
{
const LayerParameters kRocks = {{"Effect", "2"},
                                {"Count", "24"},
                                {"Length", "20"},
                                {"PlaneScale", "6,4,1"},
                                {"Speed", "0.1"},
                                {"SpeedDelta", "0"},
                                {"MDLFile", "asteroids.zephomdl4"},
                                {"File", "silence.wav"},
                                {"Object", "Rock01.UserModif"},
                                {"Object2", "Rock02.UserModif"},
                                {"Object3", "Rock03.UserModif"},
                                {"StableTime", "100"}};

// The parameters with some values replaced, each where it stands.
LayerParameters With(LayerParameters parameters, const std::map<std::string, std::string>& changes)
{
    for (auto& [name, value] : parameters)
        if (const auto changed = changes.find(name); changed != changes.end()) value = changed->second;
    return parameters;
}
} // namespace

TEST_F(SceneLayerFrames, StarFieldRocks)
{
    OpenDevice(160, 120, 25.0f);
    const GoldenCase cases[] = {
        {"starfield_renderer2", kRocks, 30},
        {"starfield_renderer3",
         With(kRocks, {{"Effect", "3"},
                       {"Count", "30"},
                       {"Length", "12"},
                       {"PlaneScale", "8,6,10"},
                       {"Speed", "0.5"}}),
         8},
    };
    for (const auto& c : cases)
        ExpectGolden(StarFieldFrame(c.parameters, c.frame), c.name);
}

TEST_F(SceneLayerFrames, StarFieldWorldMatricesGiveTheProcessorTransformsPixels)
{
    OpenDevice(160, 120, 25.0f);
    const HeadlessFrame frames[2] = {StarFieldFrame(kRocks, 30, false), StarFieldFrame(kRocks, 30, true)};
    EXPECT_GT(Brightness(frames[0]), 0);
    EXPECT_LE(WorstDifference(frames[0], frames[1]), 2);
    EXPECT_EQ(golden::Compare(frames[1], "starfield_renderer2"), "");
}

namespace
{
// A layer below that leaves lighting on, with a white point light at the camera and a dim ambient light.
class CLightsOnLayer : public CLayer
{
public:
    explicit CLightsOnLayer(CRenderDevice* device) : CLayer(device, {}) {}
    void Start() override {}
    void Stop() override {}
    void Draw() override
    {
        Light light;
        light.diffuse[0] = light.diffuse[1] = light.diffuse[2] = 1.0f;
        m_device->SetLight(0, &light);
        m_device->EnableLight(0, true);
        m_device->SetAmbient(0.1f, 0.1f, 0.1f);
        m_device->SetLighting(true);
    }
};
} // namespace

// Lit by the layer below, the rocks turned and scaled by their world matrices would be lit through turned
// normals shrunk to a tenth; moved vertex by vertex they keep their normals, as the processor path does.
TEST_F(SceneLayerFrames, StarFieldRocksLitByALayerBelowAsWhenMovedVertexByVertex)
{
    OpenDevice(160, 120, 25.0f);
    CLightsOnLayer lights(device.get());
    HeadlessFrame frames[2];
    for (const bool transformOnCpu : {false, true})
    {
        std::srand(4321);
        auto* layer = static_cast<CStarField*>(Create("StarField", kRocks));
        layer->SetTransformOnCpu(transformOnCpu);
        for (int f = 0; f <= 30; ++f)
            frames[transformOnCpu] = Render({&lights, layer}, f);
        StopAll();
    }
    EXPECT_GT(Brightness(frames[1]), 0);
    EXPECT_LE(WorstDifference(frames[0], frames[1]), 2);
}

TEST_F(SceneLayerFrames, FocalMDLGlows)
{
    OpenDevice(160, 120, 25.0f);
    for (const auto& [alpha, name] : {std::pair<std::string, std::string>{"", "focalmdl_plain"},
                                      std::pair<std::string, std::string>{"radial.png", "focalmdl_glow"}})
    {
        std::vector<std::pair<std::string, std::string>> p = {
            {"MDLFile", "glow.zephomdl4"}, {"RisingTime", "1"}, {"StableTime", "10"}};
        if (!alpha.empty()) p.emplace_back("AlphaMap", alpha);
        CLayer* layer = Create("FocalMDL", p);
        HeadlessFrame frame;
        for (int f = 0; f <= 40; f += 4)
            frame = Render({layer}, f);
        ExpectGolden(frame, name);
        StopAll();
    }
}

TEST_F(SceneLayerFrames, TrouDuVersFlight)
{
    OpenDevice(160, 120, 25.0f);
    const struct
    {
        const char* name;
        int frame;
    } cases[] = {{"troudvers_rising", 10}, {"troudvers_stable", 60}};
    for (const auto& c : cases)
    {
        std::srand(4321);
        CLayer* layer = Create("TrouDuVers", {{"MDLFile", "tunnel.zephomdl4"},
                                              {"Texture", "streaks.png"},
                                              {"RisingTime", "1"},
                                              {"StableTime", "10"},
                                              {"FallingTime", "1"}});
        ExpectGolden(Render({layer}, c.frame), c.name);
        StopAll();
    }
}
