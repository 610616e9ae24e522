// The show authors' guide (docs/authoring.md) and the built-in show: every example block of the guide,
// saved with LF line ends as an editor on Linux saves it, passes "zepho --check" (which starts every effect
// with its pictures and model files) and plays headless without an error, the guide's first show plays with
// its flash on the bar, the guide's own scene (a glTF file converted with zepho-model, as the guide tells)
// plays between its picture and its flashes and shows the outside of its crate, and every file the built-in
// show's script names is in the show folder.
#include "app/EntryPoint.h"
#include "app/HeadlessRunner.h"
#include "core/Log.h"
#include "resources/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const fs::path kShow = fs::path(ZEPHO_TEST_SOURCE_DIR) / ".." / "show";
const fs::path kGuide = fs::path(ZEPHO_TEST_SOURCE_DIR) / ".." / "docs" / "authoring.md";
// The scene of the guide's step-by-step example as a modelling program exports it: a cube "Crate" with
// one grey per face (near face 1.0, top 0.95, far 0.55, bottom 0.45), textured "crate.jpg", turning once
// about y in 4 seconds, and a camera "Camera" above and in front of it, looking at its centre.
const fs::path kCrateGltf = fs::path(ZEPHO_TEST_SOURCE_DIR) / "fixtures" / "guide" / "crate.gltf";
const std::string kModelTool = std::string(ZEPHO_BINARY_DIR) + "/zepho-model";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct SExample
{
    int line;         // of the opening fence in the guide
    bool wholeScript; // "zepho": a whole script; "zepho-block": operations for a time block
    std::string text; // LF line ends, as in the guide
};

// The fenced blocks of the guide whose info string is "zepho" or "zepho-block".
std::vector<SExample> Examples(const std::string& markdown)
{
    std::vector<SExample> examples;
    std::istringstream in(markdown);
    std::string line;
    int number = 0;
    SExample* open = nullptr;
    while (std::getline(in, line))
    {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (open)
        {
            if (line == "```")
                open = nullptr;
            else
                open->text += line + "\n";
        }
        else if (line == "```zepho" || line == "```zepho-block")
        {
            examples.push_back({number, line == "```zepho", ""});
            open = &examples.back();
        }
    }
    return examples;
}

// A layer block runs in a part of its own: created at 0 s, the show ends at 10 s.
std::string WrapBlock(const std::string& block)
{
    std::string script = "PART {\n\tTIME 0 {\n";
    std::istringstream in(block);
    std::string line;
    while (std::getline(in, line))
        script += "\t\t" + line + "\n";
    return script + "\t};\n\tTIME 10 {\n\t\tEND;\n\t};\n}\n";
}

// A show folder in the temporary directory that sees every file of the built-in show.
class ShowFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int serial = 0;
        m_previous = fs::current_path();
        m_root = fs::temp_directory_path() /
                 ("zepho-guide-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        for (const fs::directory_entry& entry : fs::directory_iterator(kShow))
            if (entry.path().filename() != "Script.txt")
                fs::create_symlink(fs::absolute(entry.path()), m_root / entry.path().filename());
        CFileSystem::Reset();
    }
    void TearDown() override
    {
        CFileSystem::Reset();
        fs::current_path(m_previous);
        fs::remove_all(m_root);
    }

    void WriteScript(const std::string& text)
    {
        // With the guide's own LF line ends, as an editor on Linux saves it.
        std::ofstream(m_root / "Script.txt", std::ios::binary | std::ios::trunc) << text;
    }

    // "zepho --data ROOT --check": status and both outputs.
    int Check(std::string& out, std::string& err)
    {
        std::vector<std::string> arguments = {"zepho", "--data", m_root.string(), "--check"};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ClearErrorPending();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = ZephoMain(static_cast<int>(arguments.size()), argv.data());
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        CFileSystem::Reset();
        fs::current_path(m_previous);
        return status;
    }

    // The guide's crate converted by zepho-model into the show folder as "crate.zephomdl4", with the
    // show's picture `texture` as its "crate.jpg" next to the glTF file. Returns the tool's exit status.
    int ConvertCrate(const std::string& texture)
    {
        const fs::path source = m_root / "modelling";
        fs::create_directories(source);
        fs::copy_file(kCrateGltf, source / "crate.gltf", fs::copy_options::overwrite_existing);
        fs::copy_file(kShow / texture, source / "crate.jpg", fs::copy_options::overwrite_existing);
        const std::string command = kModelTool + " convert " + (source / "crate.gltf").string() + " " +
                                    (m_root / "crate.zephomdl4").string() + " > " +
                                    (source / "out.txt").string() + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Plays the folder's script headless at 10 frames a second and keeps the frames asked for.
    std::map<int, HeadlessFrame> Play(int frames, const std::set<int>& keep, int width = 64, int height = 48)
    {
        std::map<int, HeadlessFrame> kept;
        HeadlessOptions options;
        options.width = width;
        options.height = height;
        RunShowHeadless(
            m_root.string(), frames, 10.0f,
            [&](const HeadlessFrame& f)
            {
                if (keep.count(f.index)) kept[f.index] = f;
                return true;
            },
            options);
        CFileSystem::Reset();
        fs::current_path(m_previous);
        return kept;
    }

    fs::path m_previous, m_root;
};

// Mean of the three channels over a rectangle of a frame.
double MeanOver(const HeadlessFrame& f, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++count)
        {
            const uint8_t* p = f.At(x, y);
            sum += p[0] + p[1] + p[2];
        }
    return count ? sum / (3.0 * count) : 0.0;
}

// Mean over a rectangle of the per-pixel, per-channel difference between two frames of one size.
double MeanDifference(const HeadlessFrame& a, const HeadlessFrame& b, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++count)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c]));
    return count ? sum / (3.0 * count) : 0.0;
}

// The guide's example that holds `text`.
const SExample* ExampleWith(const std::vector<SExample>& examples, const std::string& text)
{
    for (const SExample& example : examples)
        if (example.text.find(text) != std::string::npos) return &example;
    return nullptr;
}

TEST_F(ShowFolder, EveryExampleOfTheGuidePassesTheCheck)
{
    const std::vector<SExample> examples = Examples(ReadFile(kGuide));
    ASSERT_FALSE(examples.empty()) << "no example blocks found in " << kGuide;
    // The step-by-step example's crate, converted as the guide tells.
    ASSERT_EQ(ConvertCrate("rock.jpg"), 0);
    for (const SExample& example : examples)
    {
        WriteScript(example.wholeScript ? example.text : WrapBlock(example.text));
        std::string out, err;
        EXPECT_EQ(Check(out, err), 0) << "docs/authoring.md line " << example.line << ":\n" << err;
        EXPECT_EQ(out.rfind("Script.txt checked: ", 0), 0u) << "docs/authoring.md line " << example.line;
    }
}

// Playing opens what the check does not: pictures, sounds and model files, the meshes and cameras that
// modifiers and layers look up. Every example plays its first 10 seconds at 4 frames a second; the
// step-by-step example plays with its converted crate.
TEST_F(ShowFolder, EveryExampleOfTheGuidePlaysHeadless)
{
    const std::vector<SExample> examples = Examples(ReadFile(kGuide));
    ASSERT_FALSE(examples.empty());
    ASSERT_EQ(ConvertCrate("rock.jpg"), 0);
    for (const SExample& example : examples)
    {
        WriteScript(example.wholeScript ? example.text : WrapBlock(example.text));
        HeadlessOptions options;
        options.width = 64;
        options.height = 48;
        int frames = 0;
        try
        {
            frames = RunShowHeadless(
                m_root.string(), 40, 4.0f, [](const HeadlessFrame&) { return true; }, options);
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << "docs/authoring.md line " << example.line << ": " << e.what();
        }
        CFileSystem::Reset();
        fs::current_path(m_previous);
        EXPECT_GT(frames, 0) << "docs/authoring.md line " << example.line;
    }
}

// A play that meets a missing mesh fails: the test above can tell.
// The check starts the modifier as playing does, so both refuse the mesh; the check says where.
TEST_F(ShowFolder, CheckAndPlayingRefuseAModifierOnAMeshTheSceneDoesNotHave)
{
    WriteScript(WrapBlock("CREATE \"MDLPlayer\" {\n\tMDLFile \"landscape.zephomdl4\";\n"
                          "\tCREATE \"Flies\" {\n\t\tObjetName \"Nowhere\";\n\t};\n};\n"));
    std::string out, err;
    ASSERT_EQ(Check(out, err), 1) << out;
    EXPECT_EQ(err.rfind("Cannot find objet [Nowhere]\r\nat Script.txt:", 0), 0u) << err;
    EXPECT_NE(err.find(", CREATE Flies, parameter ObjetName\n"), std::string::npos) << err;
    EXPECT_THROW(Play(4, {}), std::exception);
}

// The step-by-step example as the guide tells it: the glTF converted by zepho-model, the script played.
// At 1.5 s the crate stands in the middle of the picture (compared with the same script without the
// scene, the middle differs and the corners do not); the block of the second bar (1.92 s) runs in the
// frame at 2.0 s and its first flash whitens the frame at 2.1 s, gone by 2.4 s.
TEST_F(ShowFolder, StepByStepSceneExamplePlaysTheCrateBetweenPictureAndFlash)
{
    const std::vector<SExample> examples = Examples(ReadFile(kGuide));
    const SExample* example = ExampleWith(examples, "MDLFile \"crate.zephomdl4\"");
    ASSERT_NE(example, nullptr);
    ASSERT_TRUE(example->wholeScript);
    ASSERT_EQ(ConvertCrate("rock.jpg"), 0);
    ASSERT_TRUE(fs::exists(m_root / "crate.jpg"));

    WriteScript(example->text);
    std::map<int, HeadlessFrame> with = Play(25, {15, 19, 21, 24}, 80, 60);
    ASSERT_EQ(with.size(), 4u);

    // The same script without the player block: the picture and the flashes alone.
    std::string without = example->text;
    const size_t from = without.find("\t\tCREATE \"MDLPlayer\"");
    ASSERT_NE(from, std::string::npos);
    const size_t to = without.find("\t\t};\n", from);
    ASSERT_NE(to, std::string::npos);
    without.erase(from, to + 5 - from);
    WriteScript(without);
    std::map<int, HeadlessFrame> alone = Play(16, {15}, 80, 60);
    ASSERT_EQ(alone.size(), 1u);

    const HeadlessFrame &scene = with[15], &picture = alone[15];
    EXPECT_GT(MeanDifference(scene, picture, 32, 22, 48, 38), 30.0);
    EXPECT_LT(MeanDifference(scene, picture, 0, 0, 12, 12), 3.0);
    EXPECT_GT(MeanOver(with[21], 0, 0, 80, 60), MeanOver(with[19], 0, 0, 80, 60) + 100.0);
    EXPECT_LT(MeanOver(with[24], 0, 0, 80, 60), MeanOver(with[21], 0, 0, 80, 60) - 100.0);
}

// The converted crate, unturned and white-textured, seen from its camera: the middle of the frame is its
// near face (grey 1.0), not the inside of its far face (0.55), and the top face (0.95) shows above it.
TEST_F(ShowFolder, ConvertedSceneShowsTheOutsideOfItsMeshes)
{
    ASSERT_EQ(ConvertCrate("white.NoDither.jpg"), 0);
    WriteScript("PART {\n\tTIME -1 {\n\t\tCREATE \"MDLPlayer\" {\n\t\t\tMDLFile \"crate.zephomdl4\";\n"
                "\t\t\tForceFrame 0;\n\t\t};\n\t};\n\tTIME 1 {\n\t\tEND;\n\t};\n}\n");
    std::map<int, HeadlessFrame> frames = Play(3, {2}, 160, 120);
    ASSERT_EQ(frames.size(), 1u);
    const HeadlessFrame& f = frames[2];
    EXPECT_GT(MeanOver(f, 76, 66, 84, 74), 225.0);         // the near face, below the centre line
    EXPECT_NEAR(MeanOver(f, 76, 38, 84, 42), 242.0, 12.0); // the top face, above it
    EXPECT_LT(MeanOver(f, 0, 0, 10, 10), 5.0);             // black around the scene
}

// A modifier that a later UPDATE of its player creates counts its times from the player's creation, as
// the guide says. The player starts at 1 s of the part; the UPDATE at 2 s creates a red-bordered
// SceneBlur with StartTime 3 and LifeTime 2 of the player's time: its borders show from 4 to 6 s of the
// part, not from 3 to 5 s (the clock's own origin).
TEST_F(ShowFolder, ModifierCreatedByALaterUpdateCountsFromThePlayersCreation)
{
    WriteScript("PART {\n\tTIME 1 {\n\t\tCREATE \"MDLPlayer\" {\n\t\t\tNAME \"Lake\";\n"
                "\t\t\tMDLFile \"landscape.zephomdl4\";\n\t\t\tCurrentCamera \"Overview\";\n\t\t};\n\t};\n"
                "\tTIME 2 {\n\t\tUPDATE \"Lake\" {\n\t\t\tCREATE \"SceneBlur\" {\n\t\t\t\tStartTime 3;\n"
                "\t\t\t\tLifeTime 2;\n\t\t\t\tBorderColor \"1,0,0\";\n\t\t\t\tBorderAlpha 1;\n"
                "\t\t\t};\n\t\t};\n\t};\n\tTIME 8 {\n\t\tEND;\n\t};\n}\n");
    std::map<int, HeadlessFrame> frames = Play(66, {35, 45, 55, 65});
    ASSERT_EQ(frames.size(), 4u);
    // The bottom left corner (the white hills) turns red while the borders show.
    const auto red = [](const HeadlessFrame& f)
    {
        const uint8_t* p = f.At(0, f.height - 1);
        return p[0] > p[1] + 80 && p[0] > p[2] + 80;
    };
    EXPECT_FALSE(red(frames[35])) << "3.5 s";
    EXPECT_TRUE(red(frames[45])) << "4.5 s";
    EXPECT_TRUE(red(frames[55])) << "5.5 s";
    EXPECT_FALSE(red(frames[65])) << "6.5 s";
}

// The check of a broken example fails: the test above can tell.
TEST_F(ShowFolder, CheckRefusesAnUnknownParameterInABlock)
{
    WriteScript(WrapBlock("CREATE \"Flash\" {\n\tBrightness 2;\n};\n"));
    std::string out, err;
    EXPECT_EQ(Check(out, err), 1);
    EXPECT_NE(err.find("Could not find Parameter [Brightness]"), std::string::npos) << err;
}

// The guide's first show, headless at 10 frames a second: the background is up at 1.5 s; the block of
// bar 1 (1.92 s) runs in the frame at 2.0 s, where its flash starts, so the frame at 2.1 s is white; the
// flash has faded by 2.6 s.
TEST_F(ShowFolder, FirstShowOfTheGuidePlaysWithItsFlashOnTheBar)
{
    const std::vector<SExample> examples = Examples(ReadFile(kGuide));
    ASSERT_FALSE(examples.empty());
    ASSERT_TRUE(examples.front().wholeScript);
    WriteScript(examples.front().text);
    std::map<int, HeadlessFrame> kept;
    HeadlessOptions options;
    options.width = 64;
    options.height = 48;
    RunShowHeadless(
        m_root.string(), 28, 10.0f,
        [&](const HeadlessFrame& f)
        {
            if (f.index == 15 || f.index == 21 || f.index == 27) kept[f.index] = f;
            return true;
        },
        options);
    ASSERT_EQ(kept.size(), 3u);
    const auto mean = [](const HeadlessFrame& f)
    {
        double sum = 0;
        for (uint8_t v : f.rgb)
            sum += v;
        return sum / static_cast<double>(f.rgb.size());
    };
    EXPECT_GT(mean(kept[15]), 20.0);
    EXPECT_GT(mean(kept[21]), 200.0);
    EXPECT_LT(mean(kept[27]), mean(kept[21]) - 60.0);
}

// The names in double quotes of the built-in script that look like files (an extension of a picture,
// sound or module), comma lists split.
std::set<std::string> FilesNamed(const std::string& script)
{
    std::set<std::string> names;
    size_t at = 0;
    while ((at = script.find('"', at)) != std::string::npos)
    {
        const size_t end = script.find('"', at + 1);
        if (end == std::string::npos) break;
        std::stringstream list(script.substr(at + 1, end - at - 1));
        std::string name;
        while (std::getline(list, name, ','))
        {
            name.erase(0, name.find_first_not_of(' '));
            const size_t dot = name.rfind('.');
            if (dot == std::string::npos) continue;
            std::string ext = name.substr(dot + 1);
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (std::set<std::string>{"jpg", "png", "wav", "mp3", "mod"}.count(ext)) names.insert(name);
        }
        at = end + 1;
    }
    return names;
}

// Every file the script names is in the show folder (not only in the archive built from it).
TEST(BuiltInShow, EveryFileItsScriptNamesIsInTheShowFolder)
{
    const std::set<std::string> names = FilesNamed(ReadFile(kShow / "Script.txt"));
    EXPECT_GT(names.size(), 20u);
    for (const std::string& name : names)
        EXPECT_TRUE(fs::exists(kShow / name)) << name;
}

TEST_F(ShowFolder, BuiltInShowPassesTheCheck)
{
    fs::copy_file(kShow / "Script.txt", m_root / "Script.txt");
    std::string out, err;
    ASSERT_EQ(Check(out, err), 0) << err;
    EXPECT_EQ(out.rfind("Script.txt checked: 5 parts, ", 0), 0u) << out;
}
} // namespace
