// The script check: loading through the file search, walking the show as the player would, creating
// effects and setting their parameters, and reporting the first error.
#include "ScriptTestSupport.h"

#include "app/ScriptCheck.h"
#include "core/Exceptions.h"
#include "layers/LayerFactory.h"
#include "layers/MDLPlayer.h"
#include "modifiers/ModifierFactory.h"
#include "resources/FileSystem.h"
#include "resources/PakArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
// A layer with one parameter of its own, standing in for the effects of the show.
class CCheckLayer : public CLayer
{
public:
    CCheckLayer(CRenderDevice* device, const OperationList& nested) : CLayer(device, nested)
    {
        DeclareString("Texture", &texture);
    }
    void Start() override { ADD_FAILURE() << "the check must not start effects"; }
    void Stop() override {}
    void Draw() override {}
    std::string texture;
};

class CCheckModifier : public CModifier
{
public:
    CCheckModifier(CRenderDevice* device, CScene* scene, const OperationList& nested,
                   const char* parameter = "FogStart")
        : CModifier(device, scene, nested)
    {
        EXPECT_EQ(scene, nullptr);
        DeclareFloat(parameter, &fogStart);
    }
    void Start() override { ADD_FAILURE() << "the check must not start effects"; }
    void Stop() override {}
    std::string GetTypeName() const override { return "Fog"; }
    void Apply() override {}
    float fogStart = 0;
};

// A second modifier type, with a parameter of another name.
class CCheckGlow : public CCheckModifier
{
public:
    CCheckGlow(CRenderDevice* device, CScene* scene, const OperationList& nested)
        : CCheckModifier(device, scene, nested, "GlowSize")
    {
    }
    std::string GetTypeName() const override { return "Glow2"; }
};

// Registers the stand-ins for a few names of the process-wide factories, and puts the "not available"
// creators back afterwards.
class CheckFactories : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"Flash", "MDLPlayer"})
            CLayerFactory::Instance().Register(name, MakeLayerCreator<CCheckLayer>());
        CModifierFactory::Instance().Register("Fog", MakeModifierCreator<CCheckModifier>());
        CModifierFactory::Instance().Register("Glow2", MakeModifierCreator<CCheckGlow>());
        // A layer type that this build lacks, whatever the built-in list holds now.
        CLayerFactory::Instance().Register("DotEffect", CLayerFactory::Unavailable("DotEffect"));
    }
    void TearDown() override
    {
        for (const char* name : {"Flash", "MDLPlayer"})
            CLayerFactory::Instance().Register(name, CLayerFactory::Unavailable(name));
        CModifierFactory::Instance().Register("Fog", CModifierFactory::Unavailable("Fog"));
        CModifierFactory::Instance().Register("Glow2", CModifierFactory::Unavailable("Glow2"));
        CLayerFactory::Instance().Register("DotEffect", MakeLayerCreator<CDotEffect>());
        CLayerFactory::Instance().Register("MDLPlayer", MakeLayerCreator<CMDLPlayer>());
    }

    // The text of the first error, or "" when the show checks clean.
    static std::string Check(const std::vector<std::string>& lines)
    {
        const auto sequencer = LoadShow(lines);
        try
        {
            CheckShow(*sequencer);
        }
        catch (const CUserException& e)
        {
            return e.Text();
        }
        return "";
    }
};

struct CheckCase
{
    const char* what;
    std::vector<std::string> lines;
    std::string error;
};

TEST_F(CheckFactories, WalksTheShowAsThePlayer)
{
    const std::string unknownTexture = "Could not find Parameter [Textur]\r\n Available are : \r\n";
    const std::vector<CheckCase> cases = {
        {"clean", {"PART {", "TIME -1 {", "CREATE Flash {", "Texture a.png;", "}", "}", "}"}, ""},
        {"no part", {"SHOWFPS Yes;"}, "Nothing to be done... check for some missing PART block."},
        {"unknown effect",
         {"PART {", "TIME 1 {", "CREATE flash {", "}", "}", "}"},
         "Could not find LayerEffect [flash]."},
        {"not built",
         {"PART {", "TIME 1 {", "CREATE DotEffect {", "}", "}", "}"},
         "LayerEffect [DotEffect] is not available in this build."},
        {"unknown parameter",
         {"PART {", "TIME 1 {", "CREATE Flash {", "Textur a.png;", "}", "}", "}"},
         unknownTexture},
        {"forwarded in the start block",
         {"PART {", "TIME -1 {", "CREATE Flash {", "_Textur a.png;", "}", "}", "}"},
         ""},
        {"set in later blocks",
         {"PART {", "TIME -1 {", "}", "TIME -0.5 {", "CREATE Flash {", "_Textur a.png;", "}", "}", "}"},
         "Could not find Parameter [_Textur]"},
        {"only CREATE runs in the start block",
         {"PART {", "TIME -1 {", "UPDATE nobody {", "}", "}", "}"},
         ""},
        {"update of a missing layer",
         {"PART {", "TIME 1 {", "UPDATE nobody {", "}", "}", "}"},
         "Could not find any layer named [nobody]."},
        {"update after delete",
         {"PART {", "TIME 1 {", "CREATE Flash {", "NAME a;", "}", "DELETE a {", "}", "UPDATE a {", "}", "}",
          "}"},
         "Could not find any layer named [a]."},
        {"update sets parameters",
         {"PART {", "TIME 1 {", "CREATE Flash {", "NAME a;", "}", "}", "TIME 2 {", "UPDATE a {", "Bad 1;",
          "}", "}", "}"},
         "Could not find Parameter [Bad]"},
        {"delete of a missing layer", {"PART {", "TIME 1 {", "DELETE nobody {", "}", "}", "}"}, ""},
        {"blocks after PARTEND are checked too",
         {"PART {", "TIME 5 {", "CREATE nothing {", "}", "}", "TIME 1 {", "PARTEND;", "}", "}"},
         "Could not find LayerEffect [nothing]."},
        {"parts after END are checked too",
         {"PART {", "TIME 1 {", "END;", "}", "}", "PART {", "TIME 1 {", "CREATE nothing {", "}", "}", "}"},
         "Could not find LayerEffect [nothing]."},
        {"blocks in time order",
         {"PART {", "TIME 5 {", "CREATE five {", "}", "}", "TIME 1 {", "CREATE one {", "}", "}", "}"},
         "Could not find LayerEffect [one]."},
        {"layers do not outlive their part",
         {"PART {", "TIME 1 {", "CREATE Flash {", "NAME a;", "}", "}", "}", "PART {", "TIME 1 {",
          "UPDATE a {", "}", "}", "}"},
         "Could not find any layer named [a]."},
        {"next part after PARTEND",
         {"PART {", "TIME 1 {", "PARTEND;", "}", "}", "PART {", "TIME 1 {", "CREATE nothing {", "}", "}",
          "}"},
         "Could not find LayerEffect [nothing]."},
        {"nested modifiers of a scene player",
         {"PART {", "TIME 1 {", "CREATE MDLPlayer {", "CREATE Fog {", "FogStart 2;", "}", "CREATE Smoke {",
          "}", "}", "}", "}"},
         "Could not find MDLModifier [Smoke]."},
        {"modifier parameters",
         {"PART {", "TIME 1 {", "CREATE MDLPlayer {", "CREATE Fog {", "FogEnd 2;", "}", "}", "}", "}"},
         "Could not find Parameter [FogEnd]"},
        {"modifier update",
         {"PART {", "TIME 1 {", "CREATE MDLPlayer {", "NAME s;", "CREATE Fog {", "NAME f;", "}", "}", "}",
          "TIME 2 {", "UPDATE s {", "UPDATE f {", "FogStart 1;", "}", "UPDATE g {", "}", "}", "}", "}"},
         "Could not find any MDLModifier named [g]."},
        // MOVE changes which of two layers of one name is found first from the bottom.
        {"update after a move",
         {"PART {", "TIME 1 {", "CREATE Flash {", "NAME a;", "}", "CREATE MDLPlayer {", "NAME a;", "}", "}",
          "TIME 2 {", "UPDATE a {", "MOVE Top;", "}", "UPDATE a {", "CREATE Smoke {", "}", "}", "}", "}"},
         "Could not find MDLModifier [Smoke]."},
        {"update after a move to the bottom",
         {"PART {", "TIME 1 {", "CREATE Flash {", "NAME a;", "}", "CREATE MDLPlayer {", "NAME a;", "}", "}",
          "TIME 2 {", "UPDATE a {", "MOVE Bottom;", "}", "UPDATE a {", "CREATE Smoke {", "}", "}", "}", "}"},
         ""},
        {"modifier update after a move",
         {"PART {",
          "TIME 1 {",
          "CREATE MDLPlayer {",
          "NAME s;",
          "CREATE Fog {",
          "NAME f;",
          "}",
          "CREATE Glow2 {",
          "NAME f;",
          "}",
          "}",
          "}",
          "TIME 2 {",
          "UPDATE s {",
          "UPDATE f {",
          "MOVE Top;",
          "}",
          "UPDATE f {",
          "FogStart 1;",
          "}",
          "}",
          "}",
          "}"},
         "Could not find Parameter [FogStart]"},
        {"other layers ignore nested blocks",
         {"PART {", "TIME 1 {", "CREATE Flash {", "CREATE Smoke {", "}", "}", "}", "}"},
         ""},
    };
    for (const CheckCase& c : cases)
    {
        const std::string error = Check(c.lines);
        if (c.error.empty())
            EXPECT_EQ(error, "") << c.what;
        else
            EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what;
    }
}

class CheckFolder : public CheckFactories
{
protected:
    void SetUp() override
    {
        CheckFactories::SetUp();
        m_previous = std::filesystem::current_path();
        m_folder =
            std::filesystem::temp_directory_path() / (std::string("zepho_check_") + std::to_string(getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        std::filesystem::current_path(m_folder);
        CFileSystem::Reset();
    }
    void TearDown() override
    {
        CFileSystem::Reset();
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
        CheckFactories::TearDown();
    }
    static void Put(const std::string& name, const std::string& text)
    {
        std::ofstream(name, std::ios::binary) << text;
    }
    // Runs the check; returns its exit code and what it wrote on stderr.
    static int Run(std::string& errors)
    {
        ::testing::internal::CaptureStderr();
        const int code = RunScriptCheck();
        errors = ::testing::internal::GetCapturedStderr();
        CFileSystem::Reset();
        return code;
    }
    std::filesystem::path m_previous, m_folder;
};

TEST_F(CheckFolder, ReportsOnStderrWithTheExitCode)
{
    std::string errors;
    EXPECT_EQ(Run(errors), 1);
    EXPECT_EQ(errors, "ScriptParser : Unable to open file [Script.txt]\n");

    Put("Script.txt", CrLf({"LOGSCRIPT Yes;", "PART {", "MUSICSTREAM \"music.mp3\";", "TIME -1 {",
                            "CREATE Flash { Texture a.png; };", "}", "TIME 3 {", "PARTEND;", "}", "}"}));
    EXPECT_EQ(Run(errors), 1);
    EXPECT_EQ(errors, "Cannot open [music.mp3]\n");
    EXPECT_TRUE(std::filesystem::exists("ScriptLog.html"));

    std::filesystem::create_directories("SFX");
    Put("SFX/music.mp3", "not really music");
    EXPECT_EQ(Run(errors), 0);
    EXPECT_EQ(errors, "");
}

TEST_F(CheckFolder, ReadsTheScriptFromAnArchive)
{
    CPakWriter writer(true);
    const std::string script = CrLf({"INCLUDE \"show.txt\";"});
    const std::string show = CrLf({"PART {", "TIME 1 {", "CREATE Flash {", "Txture a.png;", "}", "}", "}"});
    writer.Add("Script.txt", std::vector<uint8_t>(script.begin(), script.end()));
    writer.Add("show.txt", std::vector<uint8_t>(show.begin(), show.end()));
    std::string message;
    ASSERT_TRUE(writer.Write("show.pak", &message)) << message;

    std::string errors;
    EXPECT_EQ(Run(errors), 1);
    EXPECT_EQ(errors.rfind("Could not find Parameter [Txture]\r\n Available are : \r\n", 0), 0u) << errors;
    EXPECT_NE(errors.find(" - Texture\r\n"), std::string::npos);
}
} // namespace
