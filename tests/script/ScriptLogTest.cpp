// The script log page, byte for byte.
#include "ScriptTestSupport.h"

#include "resources/FileSystem.h"
#include "script/ScriptLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
// Script behind kExpectedLog. It has macro arithmetic in a parameter (Beat-0.1 gives 8.700), a
// value holding HTML characters, a nested CREATE, a TIME with no space before its brace, and time
// blocks given in the order 80, -1, 2.5, which the page lists as -1, 2.5, 80.
const std::vector<std::string> kScript = {
    "LOGSCRIPT Yes;",
    "DEFINE \"Beat = 8.8\";",
    "PART {",
    "    TIME 80{",
    "        PARTEND;",
    "    };",
    "    TIME -1 {",
    "        CREATE \"MDLPlayer\" {",
    "            StartTime Beat-0.1;",
    "            Text \"a <b>\";",
    "            CREATE \"Fog\" {",
    "            };",
    "        };",
    "    }",
    "    TIME 2.5 {",
    "    }",
    "}",
};

// The page for kScript, written out by hand.
const char* const kExpectedLog = "<HTML><HEAD><TITLE>Script stored in memory</TITLE><HEAD>\n"
                                 "<BR><BR>Part blocks : <I>1 </I><BR>\n"
                                 "<UL>\n"
                                 "<B>Part 0 : </B>\n"
                                 "Time blocks : <I>3 </I><BR>\n"
                                 "<UL>\n"
                                 "<LI>\n"
                                 "Time : -1<BR>\n"
                                 "Layer operation count : 1\n"
                                 "<BLOCKQUOTE>\n"
                                 "<UL>\n"
                                 "<LI>\n"
                                 "Layer name : MDLPlayer<BR>\n"
                                 "Parameters count : 2<BR>\n"
                                 "<BLOCKQUOTE>\n"
                                 "<TABLE>\n"
                                 "<TR>\n"
                                 "<TD WIDTH=150>\n"
                                 "StartTime</TD>\n"
                                 "<TD>\n"
                                 "8.700</TD>\n"
                                 "</TR>\n"
                                 "<TR>\n"
                                 "<TD WIDTH=150>\n"
                                 "Text</TD>\n"
                                 "<TD>\n"
                                 "a <b></TD>\n"
                                 "</TR>\n"
                                 "</TABLE>\n"
                                 "</BLOCKQUOTE>\n"
                                 "Nested blocks : 1<BR>\n"
                                 "<BLOCKQUOTE>\n"
                                 "<UL>\n"
                                 "<LI>\n"
                                 "Layer name : Fog<BR>\n"
                                 "Parameters count : 0<BR>\n"
                                 "<BLOCKQUOTE>\n"
                                 "<TABLE>\n"
                                 "</TABLE>\n"
                                 "</BLOCKQUOTE>\n"
                                 "Nested blocks : 0<BR>\n"
                                 "<BLOCKQUOTE>\n"
                                 "<UL>\n"
                                 "</UL>\n"
                                 "</BLOCKQUOTE>\n"
                                 "<BR>\n"
                                 "</LI>\n"
                                 "</UL>\n"
                                 "</BLOCKQUOTE>\n"
                                 "<BR>\n"
                                 "</LI>\n"
                                 "</UL>\n"
                                 "</BLOCKQUOTE>\n"
                                 "</LI>\n"
                                 "<LI>\n"
                                 "Time : 2.5<BR>\n"
                                 "Layer operation count : 0\n"
                                 "<BLOCKQUOTE>\n"
                                 "<UL>\n"
                                 "</UL>\n"
                                 "</BLOCKQUOTE>\n"
                                 "</LI>\n"
                                 "<LI>\n"
                                 "Time : 80<BR>\n"
                                 "Layer operation count : 1\n"
                                 "<BLOCKQUOTE>\n"
                                 "<UL>\n"
                                 "<LI>\n"
                                 "Layer name : <BR>\n"
                                 "Parameters count : 0<BR>\n"
                                 "<BLOCKQUOTE>\n"
                                 "<TABLE>\n"
                                 "</TABLE>\n"
                                 "</BLOCKQUOTE>\n"
                                 "Nested blocks : 0<BR>\n"
                                 "<BLOCKQUOTE>\n"
                                 "<UL>\n"
                                 "</UL>\n"
                                 "</BLOCKQUOTE>\n"
                                 "<BR>\n"
                                 "</LI>\n"
                                 "</UL>\n"
                                 "</BLOCKQUOTE>\n"
                                 "</LI>\n"
                                 "</UL>\n"
                                 "</UL>\n";

// Reads the whole file in binary mode, so CR LF bytes compare unchanged. A file that cannot be
// opened gives an empty string, because nothing is inserted.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Runs the test body in a fresh folder as the working folder.
class WorkingFolder
{
public:
    // The folder name carries the process id so separate test processes do not share a folder.
    // remove_all clears anything left from an earlier run before the folder is created. The file
    // system is reset and given its default search folders only after the working folder has
    // changed.
    WorkingFolder()
    {
        m_previous = std::filesystem::current_path();
        m_folder = std::filesystem::temp_directory_path() /
                   (std::string("zepho_scriptlog_") + std::to_string(getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        std::filesystem::current_path(m_folder);
        CFileSystem::Reset();
        CFileSystem::AddDefaultSearchFolders();
    }
    // The previous working folder is restored before the temporary folder is removed, so the
    // process never sits in a deleted folder.
    ~WorkingFolder()
    {
        CFileSystem::Reset();
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
    }

private:
    // Saved working folder and the temporary folder in use.
    std::filesystem::path m_previous, m_folder;
};

TEST(ScriptLog, WritesThePageByteForByte)
{
    // The page must match byte for byte, including the unescaped "a <b>" value and the empty layer
    // name on the PARTEND block.
    const auto sequencer = LoadShow(kScript);
    std::ostringstream out;
    WriteScriptLog(*sequencer, out);
    EXPECT_EQ(out.str(), kExpectedLog);
}

// A sequencer with no parts still writes the header, a part count of 0 and an empty list.
TEST(ScriptLog, EmptyShow)
{
    CSequencer sequencer(nullptr);
    std::ostringstream out;
    WriteScriptLog(sequencer, out);
    EXPECT_EQ(out.str(), "<HTML><HEAD><TITLE>Script stored in memory</TITLE><HEAD>\n"
                         "<BR><BR>Part blocks : <I>0 </I><BR>\n<UL>\n</UL>\n");
}

TEST(ScriptLog, LoadWritesItOnlyWhenAsked)
{
    WorkingFolder folder;
    {
        // The inner scope closes the stream, so the bytes are flushed before Load opens the file.
        std::ofstream script("Script.txt", std::ios::binary);
        script << CrLf(kScript);
    }
    CSequencer sequencer(nullptr);
    sequencer.Load("Script.txt");
    // Load itself writes ScriptLog.html into the working folder when the script says LOGSCRIPT
    // Yes.
    EXPECT_EQ(ReadFile("ScriptLog.html"), kExpectedLog);

    // The first page is deleted, so its absence later shows that the second load wrote nothing.
    std::filesystem::remove("ScriptLog.html");
    {
        std::ofstream script("Script.txt", std::ios::binary);
        script << CrLf({"LOGSCRIPT No;", "PART {", "}"});
    }
    CSequencer quiet(nullptr);
    quiet.Load("Script.txt");
    // The part count shows that the second script was loaded, so a missing log comes from
    // LOGSCRIPT No and not from a failed load.
    EXPECT_EQ(quiet.Parts().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists("ScriptLog.html"));
}

TEST(ScriptLog, UnwritableFileWritesNothing)
{
    CSequencer sequencer(nullptr);
    // The path form of WriteScriptLog returns false when the file cannot be created.
    EXPECT_FALSE(WriteScriptLog(sequencer, "/nonexistent-folder/ScriptLog.html"));
}
} // namespace
