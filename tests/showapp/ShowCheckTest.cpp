// "zepho --check" with the real effects on the headless device: a show with errors found only when its
// effects start (a missing picture, a mesh or camera the scene lacks, an image list that is too short, a
// file parameter left out) reports every one of them with its script file and line, in one run.
#include "app/ScriptCheck.h"
#include "core/Log.h"
#include "resources/FileSystem.h"

#include "showapp/ShowFolderCopy.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// The source show that each test copies without its script.
const fs::path kSceneShow = fs::path(ZEPHO_TEST_SOURCE_DIR) / "shows" / "modifiers";

class CheckedShowFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = fs::current_path();
        // The process id in the folder name keeps separate test processes from sharing one folder.
        m_root = fs::temp_directory_path() / ("zepho-check-" + std::to_string(::getpid()));
        CopyShowWithoutScript(kSceneShow, m_root);
        fs::current_path(m_root);
        // Reset before the check, so that search folders left by an earlier test cannot resolve
        // this show's files.
        CFileSystem::Reset();
    }
    void TearDown() override
    {
        // Reset runs before the current folder is restored and the copy removed.
        CFileSystem::Reset();
        fs::current_path(m_previous);
        fs::remove_all(m_root);
    }
    void Write(const std::string& name, const std::vector<std::string>& lines) const
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\r\n";
        // CRLF line ends are written in binary mode so they reach the file unchanged. trunc
        // replaces any script written before.
        std::ofstream(m_root / name, std::ios::binary | std::ios::trunc) << text;
    }
    // The check's status, and its error blocks (each the lines of one error) from stderr.
    static int Check(std::vector<std::vector<std::string>>& blocks, std::string& out, std::string& tail)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = RunScriptCheck();
        out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The file system is reset and the pending error cleared after every run, so the second
        // check in a test starts afresh.
        CFileSystem::Reset();
        ClearErrorPending();
        blocks.clear();
        std::vector<std::string> block;
        size_t at = 0;
        // A blank line closes a block, and a trailing CR is dropped from each line. Lines after
        // the last blank line stay in block and become the tail. For example, "A\nB\n\nC\n" gives
        // blocks {{A, B}} and tail "C".
        while (at < err.size())
        {
            // find returns npos when no newline follows, and min clamps it to the end so a last
            // line without a newline is still read.
            const size_t end = std::min(err.find('\n', at), err.size());
            std::string line = err.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            at = end + 1;
            if (!line.empty())
            {
                block.push_back(line);
                continue;
            }
            if (!block.empty()) blocks.push_back(block);
            block.clear();
        }
        // Only the last line of the unclosed block is kept, as the summary line.
        tail = block.empty() ? "" : block.back();
        return status;
    }

    fs::path m_previous, m_root;
};

TEST_F(CheckedShowFolder, FindsEveryErrorOfAStartWithItsPlace)
{
    // Five errors, each raised only when an effect starts, are spread over three parts. The
    // trailing numbers are script lines, the ones the reported places must name. The first
    // GFXLayer, with an existing picture, raises no error.
    Write("Script.txt", {
                            "PART {",                                 // 1
                            "\tTIME -1 {",                            // 2
                            "\t\tCREATE \"MDLPlayer\" {",             // 3
                            "\t\t\tNAME \"Lake\";",                   // 4
                            "\t\t\tMDLFile \"landscape.zephomdl4\";", // 5
                            "\t\t\tCurrentCamera \"Overview\";",      // 6
                            "\t\t\tCREATE \"Glow2\" {",               // 7
                            "\t\t\t\tObjectName \"NoSuchMesh\";",     // 8
                            "\t\t\t};",                               // 9
                            "\t\t};",                                 // 10
                            "\t};",                                   // 11
                            "\tTIME 2 {",                             // 12
                            "\t\tUPDATE \"Lake\" {",                  // 13
                            "\t\t\tCurrentCamera \"Nowhere\";",       // 14
                            "\t\t};",                                 // 15
                            "\t};",                                   // 16
                            "\tTIME 10 {",                            // 17
                            "\t\tPARTEND;",                           // 18
                            "\t};",                                   // 19
                            "}",                                      // 20
                            "PART {",                                 // 21
                            "\tTIME 1 {",                             // 22
                            "\t\tCREATE \"InfiniteZoom\" {",          // 23
                            "\t\t\tNAME \"Zoom\";",                   // 24
                            "\t\t\tTexture \"white.png,black.png\";", // 25
                            "\t\t};",                                 // 26
                            "\t\tCREATE \"WaterText\" {",             // 27
                            "\t\t\tNAME \"Title\";",                  // 28
                            "\t\t\tTextureFile \"white.png\";",       // 29
                            "\t\t};",                                 // 30
                            "\t};",                                   // 31
                            "\tTIME 5 {",                             // 32
                            "\t\tPARTEND;",                           // 33
                            "\t};",                                   // 34
                            "}",                                      // 35
                            "PART {",                                 // 36
                            "\tTIME 1 {",                             // 37
                            "\t\tCREATE \"GFXLayer\" {",              // 38
                            "\t\t\tTexture \"white.png\";",           // 39
                            "\t\t};",                                 // 40
                            "\t};",                                   // 41
                            "\tTIME 3 {",                             // 42
                            "\t\tCREATE \"GFXLayer\" {",              // 43
                            "\t\t\tNAME \"Last\";",                   // 44
                            "\t\t\tTexture \"missing.png\";",         // 45
                            "\t\t};",                                 // 46
                            "\t};",                                   // 47
                            "\tTIME 4 {",                             // 48
                            "\t\tEND;",                               // 49
                            "\t};",                                   // 50
                            "}",                                      // 51
                        });
    std::vector<std::vector<std::string>> blocks;
    std::string out, tail;
    // Status 1 means errors were found, and nothing reaches stdout.
    EXPECT_EQ(Check(blocks, out, tail), 1);
    EXPECT_EQ(out, "");
    // Each entry has a fragment of the message, the start of its place line, and sometimes a
    // fragment further on in that line. The Glow2 has no NAME, so only the start of its label is
    // checked. WaterText fails on EnvMapFile, a parameter the script leaves out, with an empty
    // file name.
    const std::vector<std::vector<std::string>> expected = {
        {"Cannot find object [NoSuchMesh]", "at Script.txt:7, Glow2 \"Glow2 [", "parameter ObjectName"},
        {"Could not find any camera named [Nowhere]",
         "at Script.txt:13, MDLPlayer \"Lake\", parameter CurrentCamera"},
        {"InfiniteZoom \"Zoom\" : Effect 0 needs at least 5 images",
         "at Script.txt:23, InfiniteZoom \"Zoom\""},
        {"LoadGFX : Unable to load file []", "at Script.txt:27, WaterText \"Title\", parameter EnvMapFile"},
        {"[missing.png]", "at Script.txt:43, GFXLayer \"Last\", parameter Texture"},
    };
    ASSERT_EQ(blocks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // Each error is the player's message followed by its place, and nothing else.
        ASSERT_EQ(blocks[i].size(), 2u) << i;
        // The message as the player gives it, then its place.
        EXPECT_NE(blocks[i][0].find(expected[i][0]), std::string::npos) << blocks[i][0];
        // rfind with position 0 succeeds only when the line starts with the expected text.
        EXPECT_EQ(blocks[i][1].rfind(expected[i][1], 0), 0u) << blocks[i][1];
        if (expected[i].size() > 2)
        {
            EXPECT_NE(blocks[i][1].find(expected[i][2]), std::string::npos) << blocks[i][1];
        }
    }
    EXPECT_EQ(tail, "Script.txt checked: 5 errors");

    // Mended, the same show passes with the summary line.
    Write("Script.txt",
          {"PART {", "\tTIME -1 {", "\t\tCREATE \"MDLPlayer\" {", "\t\t\tMDLFile \"landscape.zephomdl4\";",
           "\t\t\tCurrentCamera \"Shore\";", "\t\t\tCREATE \"Glow2\" {",
           "\t\t\t\tObjectName \"Water.UserModif.Normals\";", "\t\t\t};", "\t\t};", "\t};", "\tTIME 1 {",
           "\t\tCREATE \"InfiniteZoom\" {",
           "\t\t\tTexture \"white.png,black.png,white.png,black.png,white.png\";", "\t\t};", "\t};", "}"});
    // The mended script gives status 0. On failure, the first error message is printed to help.
    EXPECT_EQ(Check(blocks, out, tail), 0) << (blocks.empty() ? "" : blocks[0][0]);
    // The MDLPlayer and InfiniteZoom are counted as the two layers and the nested Glow2 as the one
    // modifier.
    EXPECT_EQ(out, "Script.txt checked: 1 part, 3 effects (2 layers, 1 modifier)\n");
}
} // namespace
