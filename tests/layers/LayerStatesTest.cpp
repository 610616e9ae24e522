// What every layer gives back to the layers above it: each of the nineteen layer types (several renderers
// of some) drawn between two probes on the headless OpenGL device. The probe below sets the states a layer
// finds at the start of its frame; the probe above reads what the layer left. Blending, depth test,
// depth writes and depth function, lighting, fog, culling, the two texture stages' operations (and stage 1's
// texture), the camera values and matrices and the world matrix must come back as the layer found them.
// Not among them: the blend factors and stage 0's texture, colour operation and arguments, which every
// drawing (the layers' and the scene's state blocks) sets for itself before it draws.
#include "SimLayerFixture.h"

#include "render/RenderDevice.h"
#include "scene/LayerScenes.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Parameters = std::vector<std::pair<std::string, std::string>>;

// Everything the probe above compares.
struct LeftStates
{
    CGLDevice::RenderStates render{};
    std::array<float, 4> position{}, target{};
    float fieldOfView = 0, nearPlane = 0, farPlane = 0, roll = 0;
    Matrix view{}, projection{}, world{};
};

LeftStates Read(CGLDevice& device)
{
    LeftStates s;
    s.render = device.CurrentRenderStates();
    std::copy_n(device.GetCameraPosition(), 4, s.position.begin());
    std::copy_n(device.GetCameraTarget(), 4, s.target.begin());
    s.fieldOfView = device.GetFieldOfView();
    s.nearPlane = device.GetNearPlane();
    s.farPlane = device.GetFarPlane();
    s.roll = device.GetCameraRoll();
    s.view = device.GetViewMatrix();
    s.projection = device.GetProjectionMatrix();
    s.world = device.GetWorldMatrix();
    return s;
}

// The promised states that differ, one "name: found -> left" each.
std::vector<std::string> Leaks(const LeftStates& found, const LeftStates& left)
{
    std::vector<std::string> leaks;
    auto check = [&](const char* name, auto a, auto b)
    {
        if (a == b) return;
        std::ostringstream text;
        text << name << ": " << a << " -> " << b;
        leaks.push_back(text.str());
    };
    const auto &f = found.render, &l = left.render;
    check("alpha blend", f.alphaBlend, l.alphaBlend);
    check("depth test", f.depthTest, l.depthTest);
    check("depth write", f.depthWrite, l.depthWrite);
    check("depth function", f.depthFunc, l.depthFunc);
    check("lighting", f.lighting, l.lighting);
    check("fog", f.fog, l.fog);
    check("cull mode", f.cull, l.cull);
    check("stage 0 alpha op", f.stages[0].alphaOp, l.stages[0].alphaOp);
    check("stage 1 colour op", f.stages[1].colorOp, l.stages[1].colorOp);
    check("stage 1 colour arg 1", f.stages[1].colorArg1, l.stages[1].colorArg1);
    // Stage 1 rests reading its texture over the diffuse colour (as the scene's drawing leaves it) or over
    // stage 0's result (as the water leaves it): either is at rest with nothing bound.
    const int arg2 = l.stages[1].colorArg2;
    check("stage 1 colour arg 2 at rest", true, arg2 == ColorArg::Diffuse || arg2 == ColorArg::Current);
    check("stage 1 alpha op", f.stages[1].alphaOp, l.stages[1].alphaOp);
    check("stage 1 texture", static_cast<const void*>(f.stages[1].texture),
          static_cast<const void*>(l.stages[1].texture));
    check("camera position", found.position == left.position, true);
    check("camera target", found.target == left.target, true);
    check("field of view", found.fieldOfView, left.fieldOfView);
    check("near plane", found.nearPlane, left.nearPlane);
    check("far plane", found.farPlane, left.farPlane);
    check("camera roll", found.roll, left.roll);
    check("view matrix", found.view == left.view, true);
    check("projection matrix", found.projection == left.projection, true);
    check("world matrix", found.world == left.world, true);
    return leaks;
}

// Sets the states a layer finds: blending, depth test, lighting and fog off, depth writes on, no culling,
// stage 0 texture x diffuse without alpha, stage 1 at rest (its texture times the diffuse colour, nothing
// bound, no alpha), a camera no layer uses itself, the identity world matrix. Called directly, not as a
// layer: a layer's camera values are put back after its frame.
LeftStates SetRestStates(CGLDevice& d)
{
    d.SetAlphaBlend(false);
    d.SetDepthTest(false);
    d.SetDepthWrite(true);
    d.SetDepthFunc(Cmp::LessEqual);
    d.SetLighting(false);
    d.SetFog(false);
    d.SetCullMode(Cull::None);
    d.SetColorOp(0, ColorOp::Modulate);
    d.SetColorArg1(0, ColorArg::Texture);
    d.SetColorArg2(0, ColorArg::Diffuse);
    d.SetAlphaOp(0, AlphaOp::Disable);
    d.SetColorOp(1, ColorOp::Modulate);
    d.SetColorArg1(1, ColorArg::Texture);
    d.SetColorArg2(1, ColorArg::Diffuse);
    d.SetAlphaOp(1, AlphaOp::Disable);
    d.SetTexture(1, nullptr);
    d.SetCameraPosition(3, 4, -20, 0);
    d.SetCameraTarget(1, 0, 2, 0);
    d.SetFieldOfView(1.1f);
    d.SetNearPlane(2);
    d.SetFarPlane(700);
    d.SetCameraRoll(0.2f);
    d.ApplyCamera();
    const Matrix identity = IdentityMatrix();
    d.SetWorldMatrix(identity.data());
    return Read(d);
}

std::vector<uint8_t> Model(std::unique_ptr<CScene> scene, const std::string& map)
{
    for (auto& material : scene->Materials)
        for (auto& pair : material->Maps)
            pair.file = map;
    return CSceneChunkWriter().Write(*scene);
}

std::vector<uint8_t> SmallSceneBytes()
{
    CScene scene;
    scene.FrameCount = 100;
    SampleScenes::AddTexturedCube(scene);
    SampleScenes::AddCameraPath(scene);
    return CSceneChunkWriter().Write(scene);
}

// A layer type and its parameters; envelope layers get a life that covers the frames drawn.
struct LayerCase
{
    std::string type;
    Parameters parameters;
    bool envelope = true;
};

class LayerStates : public SimLayerFixture
{
protected:
    void SetUp() override
    {
        SimLayerFixture::SetUp();
        Put("white.NoDither.jpg", fixtures::SolidJpeg(16, 16, 0xFFFFFF));
        Put("chromic.jpg", fixtures::SolidJpeg(16, 16, 0xFFFFFF));
        Put("scene.zephomdl4", SmallSceneBytes());
        Put("cube.png", fixtures::SolidPng(8, 8, 0x3080C0));
        Put("grey.png", fixtures::SolidPng(64, 64, 0x808080));
        Put("asteroids.zephomdl4", Model(LayerScenes::MakeAsteroids(200), "grey.png"));
        Put("glow.zephomdl4", Model(LayerScenes::MakeGlowScene(), "grey.png"));
        Put("tunnel.zephomdl4", Model(LayerScenes::MakeTunnel(), "grey.png"));
        Put("silence.wav",
            std::vector<uint8_t>{'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                 ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58,
                                 1,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0});
    }
};

std::vector<LayerCase> Cases()
{
    const Parameters rocks = {{"Count", "24"},
                              {"Length", "20"},
                              {"PlaneScale", "6,4,1"},
                              {"Speed", "0.1"},
                              {"SpeedDelta", "0"},
                              {"MDLFile", "asteroids.zephomdl4"},
                              {"File", "silence.wav"},
                              {"Object", "Rock01.UserModif"},
                              {"Object2", "Rock02.UserModif"},
                              {"Object3", "Rock03.UserModif"}};
    auto with = [](Parameters p, const Parameters& more)
    {
        p.insert(p.end(), more.begin(), more.end());
        return p;
    };
    const Parameters spot = {{"Texture", "spot.png"}, {"AlphaTexture", "spot.png"}};
    return {
        {"Flash", {}},
        {"GFXLayer", spot},
        {"GFXLayer", with(spot, {{"AlphaType", "1"}, {"Effect", "1"}, {"Bilinear", "No"}})},
        {"MDLPlayer", {{"MDLFile", "scene.zephomdl4"}, {"CurrentCamera", "Camera01"}}, false},
        {"MDLPlayer",
         {{"MDLFile", "scene.zephomdl4"}, {"CurrentCamera", "Camera01"}, {"MotionBlur", "Yes"}},
         false},
        {"WaterText",
         {{"TextureFile", "grey.png"},
          {"EnvMapFile", "spot.png"},
          {"TextMapList", "spot.png"},
          {"Effect", "1"}},
         false},
        {"WaterText",
         {{"TextureFile", "grey.png"}, {"EnvMapFile", "spot.png"}, {"TextMapList", "spot.png"}},
         false},
        {"FocalMDL", {{"MDLFile", "glow.zephomdl4"}, {"AlphaMap", "spot.png"}}},
        {"FocalGFX", {{"BlurryMap", "spot.png"}, {"OrigMap", "grey.png"}}},
        {"MetaballLayer",
         with(spot, {{"Texture2", "spot.png"}, {"AlphaTexture2", "spot.png"}, {"NBMeta", "3"}})},
        {"DotEffect",
         {{"MDLFile", "scene.zephomdl4"}, {"CurrentCamera", "Camera01"}, {"TextureMap", "spot.png"}},
         false},
        {"TextLayer", with(spot, {{"Text", "ZEPHO"}})},
        {"TextLayer", with(spot, {{"Text", "ZEPHO"}, {"BlurryMap", "spot.png"}, {"AlphaType", "1"}})},
        {"LineLayer", spot},
        {"RayLayer", spot},
        {"RayLayer", with(spot, {{"AlphaType", "1"}})},
        {"ParasitesLayer", {{"Texture", "p.s6.MEMORY"}}},
        {"OnduleGFXLayer", {{"Texture", "o.s6.MEMORY"}}},
        {"InfiniteZoom", {{"Texture", "a.s6.MEMORY,b.s6.MEMORY,c.s6.MEMORY,d.s6.MEMORY,e.s6.MEMORY"}}},
        {"InfiniteZoom", {{"Texture", "a.s6.MEMORY,b.s6.MEMORY,c.s6.MEMORY,d.s6.MEMORY"}, {"Effect", "1"}}},
        {"StarField", {{"Count", "100"}}},
        {"StarField", {{"Effect", "1"}, {"Count", "20"}, {"Texture", "spot.png"}}},
        {"StarField", with(rocks, {{"Effect", "2"}})},
        {"StarField", with(rocks, {{"Effect", "3"}})},
        {"AnimGFXLayer", {{"Texture", "a.s6.MEMORY, b.s6.MEMORY"}}},
        {"AnimGFXLayer", {{"Texture", "a.s6.MEMORY, b.s6.MEMORY"}, {"Effect", "1"}, {"AlphaType", "1"}}},
        {"TrouDuVers", {{"MDLFile", "tunnel.zephomdl4"}, {"Texture", "spot.png"}}},
        {"ParticlesLayer", with(spot, {{"NBParticle", "40"}})},
        {"ParticlesLayer", with(spot, {{"NBParticle", "40"}, {"Effect", "3"}, {"AlphaType", "1"}})},
        {"DynaTexture", {{"TextureName", "nothing"}}},
    };
}
} // namespace

TEST_F(LayerStates, EveryLayerGivesBackWhatItFound)
{
    OpenDevice(96, 72, 25.0f);
    std::set<std::string> types;
    for (const LayerCase& c : Cases())
    {
        std::srand(4321);
        Parameters parameters = c.parameters;
        if (c.envelope) parameters.insert(parameters.end(), {{"RisingTime", "0.2"}, {"StableTime", "10"}});
        CLayer* layer = Create(c.type, parameters);
        std::string description = c.type;
        for (const auto& [name, value] : c.parameters)
            description += " " + name + "=" + value;
        for (const int frame : {2, 10, 30}) // rising, stable and stable again
        {
            FrameClock::SetFrameNumber(static_cast<uint32_t>(frame));
            device->Clear(0);
            device->BeginScene();
            const LeftStates found = SetRestStates(*device);
            layer->RenderIfLive();
            const LeftStates left = Read(*device);
            device->EndScene();
            const std::vector<std::string> leaks = Leaks(found, left);
            std::string list;
            for (const std::string& leak : leaks)
                list += "\n  " + leak;
            EXPECT_TRUE(leaks.empty()) << description << " at frame " << frame << " leaves:" << list;
        }
        StopAll();
        types.insert(c.type);
    }
    // Every type the factory registers is among the cases.
    const std::vector<std::string> registered = CLayerFactory::Instance().GetNames();
    EXPECT_EQ(std::set<std::string>(registered.begin(), registered.end()), types);
}
