// Line ends: every script fixture of the project (the built-in show, the test shows, the fuzzing seeds)
// read with LF line ends gives the same tagged text as with CR LF line ends, and a show loaded from either
// form has the same parts (same script log page) and the same flags.
#include "ScriptTestSupport.h"

#include "script/ScriptLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
const fs::path kRoot = fs::path(ZEPHO_TEST_SOURCE_DIR) / "..";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every CR LF becomes LF.
std::string LfForm(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Every line end becomes CR LF.
std::string CrLfForm(const std::string& text)
{
    const std::string lf = LfForm(text);
    std::string out;
    out.reserve(lf.size() + lf.size() / 16);
    for (char c : lf)
    {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The script files of one fixture folder, by file name.
std::map<std::string, std::string> ScriptFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".txt" &&
            entry.path().filename() != "CMakeLists.txt")
            files[entry.path().filename().string()] = ReadFile(entry.path());
    return files;
}

std::vector<fs::path> FixtureFolders()
{
    std::vector<fs::path> folders = {kRoot / "show", kRoot / "fuzz" / "seeds" / "script"};
    for (const fs::directory_entry& entry : fs::directory_iterator(kRoot / "tests" / "shows"))
        if (entry.is_directory()) folders.push_back(entry.path());
    return folders;
}

struct SLoaded
{
    std::string log;
    ShowFlags flags;
};

SLoaded LoadForm(const std::map<std::string, std::string>& files, std::string (*form)(const std::string&))
{
    MemoryFiles memory;
    for (const auto& [name, text] : files)
        memory.files[name] = form(text);
    const auto sequencer = LoadShow(memory);
    std::ostringstream log;
    WriteScriptLog(*sequencer, log);
    return {log.str(), sequencer->Flags()};
}

TEST(LineEnds, EveryFixtureReadsTheSameWithLfAndCrLf)
{
    for (const fs::path& folder : FixtureFolders())
    {
        const std::map<std::string, std::string> files = ScriptFiles(folder);
        for (const auto& [name, text] : files)
        {
            SCOPED_TRACE((folder / name).string());
            // A fixture that uses no line end at all would show nothing.
            ASSERT_NE(text.find('\n'), std::string::npos);
            MemoryFiles lf, crlf;
            lf.files[name] = LfForm(text);
            crlf.files[name] = CrLfForm(text);
            ASSERT_NE(lf.files[name], crlf.files[name]);
            CScriptParser lfParser(nullptr, lf.Reader()), crlfParser(nullptr, crlf.Reader());
            const std::string tagged = crlfParser.ReadTaggedFile(name);
            EXPECT_EQ(lfParser.ReadTaggedFile(name), tagged);
            // Every line of the file is a tagged line: nothing stops the reading early.
            const size_t lines =
                static_cast<size_t>(std::count(crlf.files[name].begin(), crlf.files[name].end(), '\n'));
            EXPECT_NE(tagged.find(name + "|" + std::to_string(lines) + "$"), std::string::npos);
        }
        if (files.count("Script.txt"))
        {
            SCOPED_TRACE((folder / "Script.txt").string());
            const SLoaded lf = LoadForm(files, LfForm);
            const SLoaded crlf = LoadForm(files, CrLfForm);
            EXPECT_NE(crlf.log.find("<B>Part 0 : </B>"), std::string::npos);
            EXPECT_EQ(lf.log, crlf.log);
            EXPECT_EQ(lf.flags.showFps, crlf.flags.showFps);
            EXPECT_EQ(lf.flags.showTime, crlf.flags.showTime);
            EXPECT_EQ(lf.flags.logScript, crlf.flags.logScript);
            EXPECT_EQ(lf.flags.timeStretch, crlf.flags.timeStretch);
            EXPECT_EQ(lf.flags.searchPakFirst, crlf.flags.searchPakFirst);
        }
    }
}
} // namespace
