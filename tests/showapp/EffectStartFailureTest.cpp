// A fatal error in Start is an exception: the show (or the script check, which goes on after it) then
// stops and destroys the effect. For every layer and every modifier, Start is made to fail part way (most
// after they have made device objects) and the effect is stopped and destroyed; under the sanitizers
// this finds what a half-done Start leaves unsafe. The scene player's modifiers are created through the
// scene player, as the script creates them.
#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "core/Log.h"
#include "layers/LayerFactory.h"
#include "modifiers/ModifierFactory.h"
#include "render/GLTestSupport.h"
#include "resources/FileSystem.h"

#include "showapp/ShowFolderCopy.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const fs::path kSceneShow = fs::path(ZEPHO_TEST_SOURCE_DIR) / "shows" / "modifiers";
constexpr const char* kMesh = "Water.UserModif.Normals";

struct FailingStart
{
    const char* effect;
    std::vector<Parameter> parameters;
    // A few effects have nothing in Start that a script can make fail.
    bool fails = true;
};

class StartFailure : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FrameClock::Init();
        m_previous = fs::current_path();
        m_root = fs::temp_directory_path() / ("zepho-startfail-" + std::to_string(::getpid()));
        CopyShowWithoutScript(kSceneShow, m_root);
        fs::current_path(m_root);
        CFileSystem::Reset();
        CFileSystem::AddDefaultSearchFolders();
        m_echo = SetErrorEcho(false);
        m_device = OpenHeadlessDevice(320, 240);
        ASSERT_TRUE(m_device);
    }
    void TearDown() override
    {
        m_device.reset();
        SetErrorEcho(m_echo);
        ClearErrorPending();
        CFileSystem::Reset();
        fs::current_path(m_previous);
        fs::remove_all(m_root);
    }

    // Runs Start; the error's text, or "" when it started.
    template <class Effect> static std::string StartError(Effect& effect)
    {
        try
        {
            effect.Start();
        }
        catch (const CUserException& error)
        {
            return error.what();
        }
        return "";
    }

    std::unique_ptr<CGLDevice> m_device;
    fs::path m_previous, m_root;
    bool m_echo = true;
};

TEST_F(StartFailure, EveryLayerIsSafeToStopAndDestroyAfterAFailedStart)
{
    const std::vector<FailingStart> cases = {
        {"Flash", {}},
        {"GFXLayer", {{"AlphaTexture", "white.png"}, {"Texture", "missing.png"}}},
        {"MDLPlayer", {{"MDLFile", "landscape.zephomdl4"}, {"CurrentCamera", "Nowhere"}}},
        {"WaterText", {{"TextureFile", "white.png"}}},
        {"FocalMDL", {{"MDLFile", "missing.zephomdl4"}}},
        {"FocalGFX", {{"OrigMap", "white.png"}, {"BlurryMap", "missing.png"}}},
        {"MetaballLayer", {{"Texture", "white.png"}, {"Texture2", "missing.png"}}},
        {"DotEffect", {{"MDLFile", "landscape.zephomdl4"}, {"TextureMap", "missing.png"}}},
        {"TextLayer", {{"AlphaTexture", "white.png"}, {"Texture", "missing.png"}}},
        {"LineLayer", {{"Texture", "missing.png"}}},
        {"RayLayer", {{"Texture", "missing.png"}}},
        {"ParasitesLayer", {{"Texture", "missing.png"}}},
        {"OnduleGFXLayer", {{"Texture", "missing.png"}}},
        {"InfiniteZoom", {{"Texture", "white.png,black.png,white.png,black.png,missing.png"}}},
        {"StarField", {{"Texture", "missing.png"}}},
        {"AnimGFXLayer", {{"Texture", "white.png,missing.png"}}},
        {"TrouDuVers", {{"MDLFile", "landscape.zephomdl4"}, {"Texture", "missing.png"}}},
        {"ParticlesLayer", {{"Texture", "missing.png"}}},
        {"DynaTexture", {{"TextureName", "NoSuchTexture"}}, false},
    };
    // Every registered layer has its case.
    std::vector<std::string> covered;
    for (const FailingStart& c : cases)
        covered.push_back(c.effect);
    std::sort(covered.begin(), covered.end());
    EXPECT_EQ(covered, CLayerFactory::Instance().GetNames());

    for (const FailingStart& c : cases)
    {
        std::unique_ptr<CLayer> layer = CLayerFactory::Instance().CreateLayer(m_device.get(), {}, c.effect);
        for (const Parameter& p : c.parameters)
            layer->SetParameter(p.name, p.text);
        const std::string error = StartError(*layer);
        EXPECT_EQ(!error.empty(), c.fails) << c.effect << ": " << error;
        layer->Stop();
        layer.reset();
        ClearErrorPending();
    }
}

TEST_F(StartFailure, EveryModifierIsSafeToStopAndDestroyAfterAFailedStart)
{
    const std::vector<FailingStart> cases = {
        {"Flies", {{"ObjetName", kMesh}}},
        {"GlowEffect", {{"ObjetName", kMesh}, {"Texture", "missing.png"}}},
        {"Particles", {{"ObjetName", kMesh}, {"Texture", "missing.png"}}},
        {"AnimGfx", {{"ObjetName", kMesh}, {"Texture", "white.png,missing.png"}}},
        {"OndesRadio", {{"ObjetName", kMesh}}},
        {"Volumetric", {{"Object", "NoSuchMesh"}}, false},
        {"3DSound", {{"Object", kMesh}, {"File", "missing.wav"}}},
        {"LensDeform", {}, false},
        {"SceneBlur", {}, false},
        {"Eclosion", {{"ObjetName", kMesh}}},
        {"Mercure", {}, false},
        {"Glow2", {{"ObjectName", kMesh}, {"Texture", "missing.png"}}},
        {"Rays", {{"Object", kMesh}, {"Texture", "missing.png"}}},
        {"Fog", {{"Object", "NoSuchMesh"}}, false},
        {"CameraFade", {{"TargetCamera", "Nowhere"}}},
        {"WaterPlane", {{"Object", kMesh}, {"SquareSize", "3"}}},
    };
    std::vector<std::string> covered;
    for (const FailingStart& c : cases)
        covered.push_back(c.effect);
    std::sort(covered.begin(), covered.end());
    EXPECT_EQ(covered, CModifierFactory::Instance().GetNames());

    for (const FailingStart& c : cases)
    {
        std::unique_ptr<CLayer> player =
            CLayerFactory::Instance().CreateLayer(m_device.get(), {}, "MDLPlayer");
        player->SetParameter("MDLFile", "landscape.zephomdl4");
        ASSERT_EQ(StartError(*player), "");
        Operation create;
        create.kind = OperationKind::Create;
        create.target = c.effect;
        create.parameters = c.parameters;
        std::string error;
        try
        {
            player->ApplyNestedOps({create});
        }
        catch (const CUserException& e)
        {
            error = e.what();
        }
        EXPECT_EQ(!error.empty(), c.fails) << c.effect << ": " << error;
        // The scene player stops its modifiers, the failed one too, then goes.
        player->Stop();
        player.reset();
        ClearErrorPending();
    }
}
} // namespace
