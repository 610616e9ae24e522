// The show authors' guide (docs/authoring.md) and the built-in show: every example block of the guide
// passes "zepho --check", the guide's first show plays headless with its flash on the bar, and every
// file the built-in show's script names is in the show folder.
#include "app/EntryPoint.h"
#include "app/HeadlessRunner.h"
#include "core/Log.h"
#include "resources/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const fs::path kShow = fs::path(ZEPHO_TEST_SOURCE_DIR) / ".." / "show";
const fs::path kGuide = fs::path(ZEPHO_TEST_SOURCE_DIR) / ".." / "docs" / "authoring.md";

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

std::string CrLf(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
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
        std::ofstream(m_root / "Script.txt", std::ios::binary | std::ios::trunc) << CrLf(text);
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

    fs::path m_previous, m_root;
};

TEST_F(ShowFolder, EveryExampleOfTheGuidePassesTheCheck)
{
    const std::vector<SExample> examples = Examples(ReadFile(kGuide));
    ASSERT_FALSE(examples.empty()) << "no example blocks found in " << kGuide;
    for (const SExample& example : examples)
    {
        WriteScript(example.wholeScript ? example.text : WrapBlock(example.text));
        std::string out, err;
        EXPECT_EQ(Check(out, err), 0) << "docs/authoring.md line " << example.line << ":\n" << err;
        EXPECT_EQ(out.rfind("Script.txt checked: ", 0), 0u) << "docs/authoring.md line " << example.line;
    }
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

// "--check" creates effects without loading their pictures, so the files are checked here.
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
