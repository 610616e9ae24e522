// Effect factories: registered names, lookup errors, not-yet-built effects, use counts and statistics.
#include "app/FactoryStatistics.h"
#include "layers/LayerFactory.h"
#include "modifiers/ModifierFactory.h"

#include "core/Exceptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
// The names each factory registers, in byte order: MDLPlayer comes before MetaballLayer because
// 'D' sorts before 'e', and 3DSound leads the modifiers because digits sort before letters.
const std::vector<std::string> kLayerNames = {
    "AnimGFXLayer",  "DotEffect",      "DynaTexture",    "Flash",          "FocalGFX",
    "FocalMDL",      "GFXLayer",       "InfiniteZoom",   "LineLayer",      "MDLPlayer",
    "MetaballLayer", "OnduleGFXLayer", "ParasitesLayer", "ParticlesLayer", "RayLayer",
    "StarField",     "TextLayer",      "TrouDuVers",     "WaterText"};

const std::vector<std::string> kModifierNames = {
    "3DSound",    "AnimGfx", "CameraFade", "Eclosion",  "Flies", "Fog",       "Glow2",      "GlowEffect",
    "LensDeform", "Mercure", "OndesRadio", "Particles", "Rays",  "SceneBlur", "Volumetric", "WaterPlane"};

// Builds the list part of a lookup error, one " - name" line ending in CRLF for each name.
std::string List(const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names)
        list += " - " + name + "\r\n";
    return list;
}

// Binary mode keeps line endings as written, so the \n endings of the statistics files are
// compared exactly.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Effects with empty bodies, so the factories can build them with a null device and scene.
class CTestLayer : public CLayer
{
public:
    CTestLayer(CRenderDevice* device, const OperationList& nested) : CLayer(device, nested) {}
    void Start() override {}
    void Stop() override {}
    void Draw() override {}
};

class CTestModifier : public CModifier
{
public:
    CTestModifier(CRenderDevice* device, CScene* scene, const OperationList& nested)
        : CModifier(device, scene, nested)
    {
    }
    void Start() override {}
    void Stop() override {}
    // Every instance reports Fog, which RegisteredCreatorsBuildAndCount checks after creating
    // through the factory.
    std::string GetTypeName() const override { return "Fog"; }
    void Apply() override {}
};

// Returns the text of a CUserException, or "no error" when the action does not throw; other
// exceptions reach the test and fail it.
std::string ErrorOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const CUserException& e)
    {
        return e.Text();
    }
    return "no error";
}

TEST(Factories, RegisterEveryNameOfTheShow)
{
    EXPECT_EQ(CLayerFactory().GetNames(), kLayerNames);
    EXPECT_EQ(CModifierFactory().GetNames(), kModifierNames);
}

TEST(Factories, UnknownNamesListTheRegisteredOnesInByteOrder)
{
    CLayerFactory layers;
    // Lookup is case-sensitive, so flash misses Flash, and a failed lookup adds no use.
    EXPECT_EQ(ErrorOf([&] { layers.CreateLayer(nullptr, {}, "flash"); }),
              "Could not find LayerEffect [flash].\r\n Available are : \r\n" + List(kLayerNames));
    CModifierFactory modifiers;
    EXPECT_EQ(ErrorOf([&] { modifiers.CreateModifier(nullptr, nullptr, {}, "fog"); }),
              "Could not find MDLModifier [fog].\r\n Available are : \r\n" + List(kModifierNames));
    EXPECT_EQ(layers.GetUseCount("flash"), 0);
}

TEST(Factories, EffectsNotInThisBuildAreAFatalError)
{
    // Registered here as not built, so that the test does not depend on which effects are built yet.
    CLayerFactory layers;
    // Register puts a creator that throws the not-available error under a name that is already
    // listed.
    layers.Register("DotEffect", CLayerFactory::Unavailable("DotEffect"));
    EXPECT_EQ(ErrorOf([&] { layers.CreateLayer(nullptr, {}, "DotEffect"); }),
              "LayerEffect [DotEffect] is not available in this build.");
    CModifierFactory modifiers;
    modifiers.Register("3DSound", CModifierFactory::Unavailable("3DSound"));
    EXPECT_EQ(ErrorOf([&] { modifiers.CreateModifier(nullptr, nullptr, {}, "3DSound"); }),
              "MDLModifier [3DSound] is not available in this build.");
}

TEST(Factories, RegisteredCreatorsBuildAndCount)
{
    CLayerFactory layers;
    layers.Register("Flash", MakeLayerCreator<CTestLayer>());
    OperationList nested(1);
    nested[0].target = "Fog";
    std::unique_ptr<CLayer> layer = layers.CreateLayer(nullptr, nested, "Flash");
    ASSERT_NE(dynamic_cast<CTestLayer*>(layer.get()), nullptr);
    // The nested operations reach the layer unchanged.
    EXPECT_EQ(layer->GetNestedOperations(), nested);
    layers.CreateLayer(nullptr, {}, "Flash");
    EXPECT_EQ(layers.GetUseCount("Flash"), 2);
    // Registering under a listed name adds no new entry.
    EXPECT_EQ(layers.GetNames(), kLayerNames);

    CModifierFactory modifiers;
    modifiers.Register("Fog", MakeModifierCreator<CTestModifier>());
    std::unique_ptr<CModifier> modifier = modifiers.CreateModifier(nullptr, nullptr, {}, "Fog");
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(modifier->GetTypeName(), "Fog");
    EXPECT_EQ(modifiers.GetUseCount("Fog"), 1);
}

class StatisticsFolder : public ::testing::Test
{
protected:
    // Each test runs inside a fresh temporary folder made current, because the statistics files
    // are written to relative paths; remove_all first clears anything left from an earlier run
    // with the same process id.
    void SetUp() override
    {
        m_previous = std::filesystem::current_path();
        m_folder =
            std::filesystem::temp_directory_path() / (std::string("zepho_stats_") + std::to_string(getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        std::filesystem::current_path(m_folder);
    }
    void TearDown() override
    {
        // The old folder is made current again before removal, so the process is not left inside a
        // deleted folder.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path m_previous, m_folder;
};

TEST_F(StatisticsFolder, UsedAndUnusedNames)
{
    CLayerFactory layers;
    layers.Register("Flash", MakeLayerCreator<CTestLayer>());
    layers.Register("ParasitesLayer", MakeLayerCreator<CTestLayer>());
    layers.CreateLayer(nullptr, {}, "ParasitesLayer");
    layers.CreateLayer(nullptr, {}, "Flash");
    layers.CreateLayer(nullptr, {}, "Flash");
    ASSERT_TRUE(layers.WriteStatistics("layers.txt"));
    // Used names come in byte order, not creation order, and each appears once however often it
    // was created; then come a blank line and the unused names in list order.
    std::string expected = "Used layers :\n - Flash\n - ParasitesLayer\n\nUnused layers :\n";
    for (const std::string& name : kLayerNames)
        if (name != "Flash" && name != "ParasitesLayer") expected += " - " + name + "\n";
    EXPECT_EQ(ReadFile("layers.txt"), expected);

    // Every name used: no unused section. Three uses still list the name once.
    CModifierFactory modifiers;
    for (const std::string& name : kModifierNames)
    {
        modifiers.Register(name, MakeModifierCreator<CTestModifier>());
        modifiers.CreateModifier(nullptr, nullptr, {}, name);
    }
    modifiers.CreateModifier(nullptr, nullptr, {}, "Fog");
    modifiers.CreateModifier(nullptr, nullptr, {}, "Fog");
    ASSERT_TRUE(modifiers.WriteStatistics("modifiers.txt"));
    // With every name used there is no unused section and no blank line.
    expected = "Used modifiers :\n";
    for (const std::string& name : kModifierNames)
        expected += " - " + name + "\n";
    EXPECT_EQ(ReadFile("modifiers.txt"), expected);

    // A path into a missing folder makes WriteStatistics return false.
    EXPECT_FALSE(layers.WriteStatistics("missing-folder/layers.txt"));
}

TEST_F(StatisticsFolder, WrittenAtExitOnlyWhenEnabled)
{
    // Before EnableFactoryStatistics the exit writer creates no files.
    WriteFactoryStatistics();
    EXPECT_FALSE(std::filesystem::exists("LayerFactoryStats.txt"));
    EXPECT_FALSE(std::filesystem::exists("ModifiersFactoryStats.txt"));
    EnableFactoryStatistics();
    WriteFactoryStatistics();
    // rfind from position 0 matches only at the start, so this checks that each file begins with
    // its heading.
    EXPECT_EQ(ReadFile("LayerFactoryStats.txt").rfind("Used layers :\n", 0), 0u);
    EXPECT_EQ(ReadFile("ModifiersFactoryStats.txt").rfind("Used modifiers :\n", 0), 0u);
}
} // namespace
