// The script check: loading through the file search, walking the show as the player would, creating,
// setting up, starting and stopping effects, and reporting every error with its place.
#include "ScriptTestSupport.h"

#include "app/ScriptCheck.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "layers/LayerFactory.h"
#include "layers/MDLPlayer.h"
#include "modifiers/ModifierFactory.h"
#include "resources/FileSystem.h"
#include "resources/PakArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
// How many stand-ins started and stopped; every start must be matched by a stop.
int g_started = 0;
int g_stopped = 0;

// A layer with parameters of its own, standing in for the effects of the show. "Fail" names a file that
// Start cannot open (as a missing texture does), after Start has begun.
class CCheckLayer : public CLayer
{
public:
    // Binds "Texture" and "Fail" to the two fields, so only these names are accepted; any other
    // name gives "Could not find Parameter".
    CCheckLayer(CRenderDevice* device, const OperationList& nested) : CLayer(device, nested)
    {
        DeclareString("Texture", &texture);
        DeclareString("Fail", &fail);
    }
    // The count goes up before the possible failure, so a failed Start still counts as started and
    // must be matched by a Stop.
    void Start() override
    {
        ++g_started;
        if (!fail.empty()) FatalError("Cannot open file [%s]", fail.c_str());
    }
    void Stop() override { ++g_stopped; }
    void Draw() override {}
    std::string texture;
    std::string fail;
};

class CCheckModifier : public CModifier
{
public:
    CCheckModifier(CRenderDevice* device, CScene* scene, const OperationList& nested,
                   const char* parameter = "FogStart")
        : CModifier(device, scene, nested)
    {
        // The test scene player creates every modifier with a null device and scene, so a scene
        // here means some other path built the modifier.
        EXPECT_EQ(scene, nullptr);
        // The float parameter's name comes from the caller, so a derived type can accept a
        // different name for the same field.
        DeclareFloat(parameter, &fogStart);
        DeclareString("Object", &object);
    }
    // A modifier whose object the scene does not have fails in Start, as a missing mesh does.
    void Start() override
    {
        ++g_started;
        StartModifier();
        if (object == "missing") FatalError("Cannot find object [%s]", object.c_str());
    }
    void Stop() override { ++g_stopped; }
    // This name appears in the place of an error, as in "Fog \"f\"".
    std::string GetTypeName() const override { return "Fog"; }
    void Apply() override {}
    float fogStart = 0;
    std::string object;
};

// A second modifier type, with a parameter of another name.
class CCheckGlow : public CCheckModifier
{
public:
    // Takes "GlowSize" and not "FogStart", so an update that reaches this modifier with FogStart
    // fails; the test "modifier update after a move" depends on this.
    CCheckGlow(CRenderDevice* device, CScene* scene, const OperationList& nested)
        : CCheckModifier(device, scene, nested, "GlowSize")
    {
    }
    std::string GetTypeName() const override { return "Glow2"; }
};

// A scene player without a scene: it runs its nested operations on its modifiers as the scene player
// does, and checks its camera name when it is set (CurrentCamera "missing" is not in the scene).
class CCheckScenePlayer : public CCheckLayer
{
public:
    CCheckScenePlayer(CRenderDevice* device, const OperationList& nested) : CCheckLayer(device, nested)
    {
        DeclareString("CurrentCamera", &camera,
                      [this]
                      {
                          if (camera == "missing")
                              FatalError("Could not find any camera named [%s]", camera.c_str());
                      });
    }
    // Stop clears the list, so the destructor only stops modifiers still held when Stop was not
    // called, keeping the stop count equal to the start count.
    ~CCheckScenePlayer() override
    {
        for (auto& modifier : modifiers)
            modifier->Stop();
    }
    // CREATE makes a modifier by its target name, sets its name and parameters and then starts it.
    // UPDATE and DELETE find the first modifier whose name matches from the front of the list. An
    // unknown UPDATE target is an error; an unknown DELETE target is skipped. MOVE Top moves the
    // found modifier to the back, so with a Fog and a Glow2 both named f, "UPDATE f { MOVE Top; }"
    // makes the next "UPDATE f" find the Glow2.
    void ApplyNestedOps(const OperationList& operations) override
    {
        for (const Operation& op : operations)
        {
            if (op.kind == OperationKind::Create)
            {
                modifiers.push_back(
                    CModifierFactory::Instance().CreateModifier(nullptr, nullptr, op.nested, op.target));
                if (!op.name.empty()) modifiers.back()->SetName(op.name);
                for (const Parameter& p : op.parameters)
                    modifiers.back()->SetParameter(p.name, p.text);
                // Parameters are set before Start, so Start sees the script's values, such as
                // Object "missing".
                modifiers.back()->Start();
            }
            else if (op.kind == OperationKind::Update || op.kind == OperationKind::Delete)
            {
                auto found = std::find_if(modifiers.begin(), modifiers.end(),
                                          [&](const auto& m) { return m->GetName() == op.target; });
                if (found == modifiers.end())
                {
                    // A DELETE of a name that is not present is skipped without an error, as a
                    // layer DELETE is.
                    if (op.kind == OperationKind::Delete) continue;
                    FatalError("Could not find any MDLModifier named [%s].", op.target.c_str());
                }
                if (op.kind == OperationKind::Delete)
                {
                    (*found)->Stop();
                    modifiers.erase(found);
                    continue;
                }
                for (const Parameter& p : op.parameters)
                    (*found)->SetParameter(p.name, p.text);
                // rotate over [found, end) moves the found modifier to the last place and keeps
                // the order of the others.
                if (op.move == MoveKind::Top) std::rotate(found, found + 1, modifiers.end());
            }
        }
    }
    // Stops and drops the modifiers first, so the destructor has nothing left to stop, and then
    // counts the player's own stop.
    void Stop() override
    {
        for (auto& modifier : modifiers)
            modifier->Stop();
        modifiers.clear();
        CCheckLayer::Stop();
    }
    std::string camera;
    std::vector<std::unique_ptr<CModifier>> modifiers;
};

// Registers the stand-ins for a few names of the process-wide factories, and puts the "not available"
// creators back afterwards.
class CheckFactories : public ::testing::Test
{
protected:
    // The counters are reset after the layers are registered and before the modifiers; no creator
    // is called until a show is checked, so each test starts from zero. DotEffect is made
    // unavailable on purpose, to test that error.
    void SetUp() override
    {
        CLayerFactory::Instance().Register("Flash", MakeLayerCreator<CCheckLayer>());
        CLayerFactory::Instance().Register("MDLPlayer", MakeLayerCreator<CCheckScenePlayer>());
        g_started = g_stopped = 0;
        CModifierFactory::Instance().Register("Fog", MakeModifierCreator<CCheckModifier>());
        CModifierFactory::Instance().Register("Glow2", MakeModifierCreator<CCheckGlow>());
        // A layer type that this build lacks, whatever the built-in list holds now.
        CLayerFactory::Instance().Register("DotEffect", CLayerFactory::Unavailable("DotEffect"));
    }
    // The factories outlive the test, so the names are put back. The last registrations give
    // DotEffect and MDLPlayer their real creators again, the later MDLPlayer line following its
    // "not available" one.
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

// One row of the table: a label printed on failure, the script lines, and the expected start of
// the error, or "" for a show with no errors.
struct CheckCase
{
    const char* what;
    std::vector<std::string> lines;
    std::string error;
};

TEST_F(CheckFactories, WalksTheShowAsThePlayer)
{
    const std::string unknownTexture = "Could not find Parameter [Textur]\r\n Available are : \r\n";
    // Expected errors are compared as prefixes, because some messages go on with a list of the
    // available names. The rows also show that blocks are checked in time order ("one" fails
    // before "five"), that blocks after PARTEND and parts after END are still checked, and that
    // layers end with their part.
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
        // Each case builds its own sequencer, so layers named in one case are gone in the next.
        const std::string error = Check(c.lines);
        if (c.error.empty())
            EXPECT_EQ(error, "") << c.what;
        else
            EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what;
    }
}

// One error of a check: its message and its place (the last line).
struct CheckError
{
    // The error text up to its last CR LF; it may itself hold CR LF lines.
    std::string message;
    // The last line, e.g. "at Script.txt:27, CREATE Flash, parameter Txture", or "" when the text
    // has no CR LF.
    std::string place;
};

// Splits each summary text at its last CR LF. With no CR LF, rfind gives npos, substr(0, npos)
// keeps the whole text and the place is empty.
std::vector<CheckError> Errors(const SShowCheckSummary& summary)
{
    std::vector<CheckError> errors;
    for (const std::string& text : summary.errors)
    {
        // The place is the last line; a message may have lines of its own (lists of names).
        const size_t end = text.rfind("\r\n");
        errors.push_back({text.substr(0, end), end == std::string::npos ? "" : text.substr(end + 2)});
    }
    return errors;
}

// CollectShowErrors goes on after each error and places each one by file, line, effect and
// parameter. An effect whose Start failed is skipped by later UPDATEs and gives no second error.
TEST_F(CheckFactories, ReportsEveryErrorWithItsPlaceAndGoesOn)
{
    MemoryFiles files;
    files.files["Script.txt"] = CrLf({
        "PART {",                 // 1
        "TIME -1 {",              // 2
        "CREATE Flash {",         // 3
        "NAME a;",                // 4
        "Fail title.png;",        // 5
        "};",                     // 6
        "};",                     // 7
        "TIME 1 {",               // 8
        "UPDATE a {",             // 9: a failed: skipped, no second error
        "Texture b.png;",         // 10
        "};",                     // 11
        "CREATE MDLPlayer {",     // 12
        "NAME s;",                // 13
        "CREATE Fog {",           // 14
        "NAME f;",                // 15
        "Object missing;",        // 16
        "};",                     // 17
        "CREATE Glow2 {",         // 18
        "GlowSize 2;",            // 19
        "};",                     // 20
        "};",                     // 21
        "};",                     // 22
        "INCLUDE \"later.txt\";", // 23
        "}",                      // 24
        "PART {",                 // 25
        "TIME 1 {",               // 26
        "CREATE Flash {",         // 27
        "Txture c.png;",          // 28
        "Fial d.png;",            // 29
        "};",                     // 30
        "};",                     // 31
        "}",                      // 32
    });
    files.files["later.txt"] = CrLf({
        "TIME 2 {",               // 1
        "UPDATE s {",             // 2
        "CurrentCamera missing;", // 3
        "UPDATE f {",             // 4: f failed: skipped
        "FogStart 1;",            // 5
        "};",                     // 6
        "};",                     // 7
        "UPDATE nobody {",        // 8
        "};",                     // 9
        "};",                     // 10
    });
    const auto sequencer = LoadShow(files);
    const SShowCheckSummary summary = CollectShowErrors(*sequencer);
    const std::vector<CheckError> errors = Errors(summary);
    const std::vector<CheckError> expected = {
        {"Cannot open file [title.png]", "at Script.txt:3, Flash \"a\", parameter Fail"},
        // The stand-in scene player does not place its modifiers' errors: the check gives the CREATE's place.
        {"Cannot find object [missing]", "at Script.txt:14, Fog \"f\""},
        {"Could not find any camera named [missing]",
         "at later.txt:2, MDLPlayer \"s\", parameter CurrentCamera"},
        {"Could not find any layer named [nobody].", "at later.txt:8, UPDATE nobody"},
        // Both wrong parameters are reported; Start does not run without them.
        {"Could not find Parameter [Txture]", "at Script.txt:27, CREATE Flash, parameter Txture"},
        {"Could not find Parameter [Fial]", "at Script.txt:27, CREATE Flash, parameter Fial"},
    };
    ASSERT_EQ(errors.size(), expected.size()) << ::testing::PrintToString(summary.errors);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(errors[i].message.substr(0, expected[i].message.size()), expected[i].message) << i;
        EXPECT_EQ(errors[i].place, expected[i].place) << i;
    }
    // Both PART blocks are counted even though each has errors.
    EXPECT_EQ(summary.parts, 2);
    // Every effect that was started, also those whose Start failed, was stopped.
    EXPECT_EQ(g_started, 4);
    EXPECT_EQ(g_stopped, g_started);
    // After collecting, no error is left pending for later code to pick up.
    EXPECT_FALSE(IsErrorPending());

    // CheckShow throws them as one error, in the same order.
    try
    {
        CheckShow(*sequencer);
        ADD_FAILURE() << "no error";
    }
    catch (const CUserException& error)
    {
        // rfind with position 0 tests that the message starts with the first two errors, joined by
        // an empty CR LF line.
        EXPECT_EQ(std::string(error.what()).rfind(summary.errors[0] + "\r\n\r\n" + summary.errors[1], 0), 0u);
    }
}

// Runs the whole check in a new folder under the temporary directory, named by process id and made
// the current directory, so Script.txt, SFX and ScriptLog.html are relative to it.
class CheckFolder : public CheckFactories
{
protected:
    void SetUp() override
    {
        CheckFactories::SetUp();
        m_previous = std::filesystem::current_path();
        m_folder =
            std::filesystem::temp_directory_path() / (std::string("zepho_check_") + std::to_string(getpid()));
        // A folder left by an earlier process with the same id is cleared before use.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        std::filesystem::current_path(m_folder);
        // The file system is reset whenever the folder changes: here, in TearDown and after each
        // run.
        CFileSystem::Reset();
    }
    void TearDown() override
    {
        CFileSystem::Reset();
        // The old current directory is restored before the folder is removed.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
        CheckFactories::TearDown();
    }
    static void Put(const std::string& name, const std::string& text)
    {
        // The temporary stream writes and closes at the end of the statement; binary mode keeps
        // the CR LF line ends as given.
        std::ofstream(name, std::ios::binary) << text;
    }
    // Runs the check; returns its exit code and what it wrote on stderr.
    static int Run(std::string& errors)
    {
        ::testing::internal::CaptureStderr();
        // The exit code is 1 when the check reports an error and 0 when it reports none, as the
        // three runs below show.
        const int code = RunScriptCheck();
        errors = ::testing::internal::GetCapturedStderr();
        // Reset after each run because the test adds files between runs (SFX/music.mp3, show.pak).
        CFileSystem::Reset();
        return code;
    }
    std::filesystem::path m_previous, m_folder;
};

TEST_F(CheckFolder, ReportsOnStderrWithTheExitCode)
{
    std::string errors;
    // With no Script.txt the check stops at once with the parser's message.
    EXPECT_EQ(Run(errors), 1);
    EXPECT_EQ(errors, "ScriptParser : Unable to open file [Script.txt]\n");

    Put("Script.txt", CrLf({"LOGSCRIPT Yes;", "PART {", "MUSICSTREAM \"music.mp3\";", "TIME -1 {",
                            "CREATE Flash { Texture a.png; };", "}", "TIME 3 {", "PARTEND;", "}", "}"}));
    // The music file is looked for when the show is checked: the error's place is "in part 1,
    // MUSICSTREAM", and a summary line ends the output. LOGSCRIPT Yes makes the run write
    // ScriptLog.html.
    EXPECT_EQ(Run(errors), 1);
    EXPECT_EQ(errors, "Cannot open [music.mp3]\r\nin part 1, MUSICSTREAM\n\nScript.txt checked: 1 error\n");
    EXPECT_TRUE(std::filesystem::exists("ScriptLog.html"));

    std::filesystem::create_directories("SFX");
    Put("SFX/music.mp3", "not really music");
    // With the file under SFX the same show checks with no errors, and nothing is written to
    // stderr.
    EXPECT_EQ(Run(errors), 0);
    EXPECT_EQ(errors, "");
}

TEST_F(CheckFolder, ReadsTheScriptFromAnArchive)
{
    // Both files go only into show.pak; the folder has no loose Script.txt, so the script and its
    // INCLUDE can only come from the archive.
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
    // The message lists the accepted parameter names, one per " - " line, including Texture.
    EXPECT_NE(errors.find(" - Texture\r\n"), std::string::npos);
}
} // namespace
