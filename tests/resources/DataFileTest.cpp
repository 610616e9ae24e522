/*
 * CDataFile is tested over files written into the fixture's scratch folder with Put and opened by
 * bare name, so the file system's search folders decide where each is found. A parameterised table
 * checks ReadLine call by call. Further tests cover reads cut at the end, seeks clamped to the
 * file, the rules for opening, empty files, folders that share a file's name, and program
 * resources served from their own block.
 */
#include "resources/FileSystemTestFolder.h"

#include "platform/ResourceTable.h"
#include "resources/DataFile.h"

#include <climits>
#include <cstring>

using namespace paktest;

namespace
{
struct LineCase
{
    const char* name;
    std::string data;
    // This caps the number of bytes a single ReadLine call takes.
    int maxChars;
    std::vector<std::string> lines; // successive results
    // Each count includes the line-end bytes taken, so "abc\r\n" gives 5.
    std::vector<int> consumed;      // successive return values, ending with 0
};

// gtest uses this to print a failing parameter as its name, data and limit.
[[maybe_unused]] void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name << ": " << ::testing::PrintToString(c.data) << " max " << c.maxChars;
}

class DataFileLines : public FileSystemFolder, public ::testing::WithParamInterface<LineCase>
{
};
} // namespace

TEST_P(DataFileLines, ReadLineFollowsTheLineRules)
{
    const LineCase& c = GetParam();
    Put("lines.txt", c.data);
    CDataFile file;
    ASSERT_TRUE(file.Open("lines.txt"));
    for (size_t i = 0; i < c.consumed.size(); ++i)
    {
        // The line is seeded with "stale" to prove ReadLine overwrites it, even on calls that
        // return 0.
        std::string line = "stale";
        EXPECT_EQ(file.ReadLine(line, c.maxChars), c.consumed[i]) << "call " << i;
        EXPECT_EQ(line, i < c.lines.size() ? c.lines[i] : "") << "call " << i;
    }
}

// ReadLine drops the last byte it takes before the end of a line or the end of the data, whether
// or not that byte is \r. So "abc\n" and "abc" both give "ab". With a limit of 3, "abcdef\r\n" is
// taken as "abc", "def" and "\r\n", and each loses its last byte. A limit of 0 or empty data
// returns 0 with an empty line.
INSTANTIATE_TEST_SUITE_P(
    Table, DataFileLines,
    ::testing::Values(
        LineCase{"CrLf", "abc\r\n", 256, {"abc"}, {5, 0}}, LineCase{"BareLf", "abc\n", 256, {"ab"}, {4, 0}},
        LineCase{"TwoLines", "one\r\ntwo\r\n", 256, {"one", "two"}, {5, 5, 0}},
        LineCase{"EmptyLines", "\r\n\r\nx\r\n", 256, {"", "", "x"}, {2, 2, 3, 0}},
        LineCase{"LfOnly", "\n", 256, {""}, {1, 0}}, LineCase{"NoLineEnd", "abc", 256, {"ab"}, {3, 0}},
        LineCase{"LongerThanMax", "abcdef\r\n", 3, {"ab", "de", ""}, {3, 3, 2, 0}},
        LineCase{"EmptyFile", "", 256, {}, {0, 0}}, LineCase{"MaxZero", "abc\r\n", 0, {}, {0, 0}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(FileSystemFolder, ReadIsCutAtTheEndAndSeekStaysInside)
{
    Put("ten.bin", "0123456789");
    CDataFile file;
    ASSERT_TRUE(file.Open("ten.bin"));
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file.Tell(), 4);
    // Only 6 bytes remain after position 4, so the read is cut there and the next read returns 0.
    EXPECT_EQ(file.Read(buffer, 16), 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(file.Read(buffer, 16), 0u);

    struct SeekCase
    {
        long offset;
        CDataFile::Origin origin;
        long expected;
    };
    // Seek clamps the new position to 0..10 and returns it. -20 from 5 gives 0, and 50 from the
    // start gives 10. LONG_MAX and LONG_MIN from the end stay in range rather than wrapping. The
    // unknown origin 3 yields 0.
    for (const SeekCase& c : {SeekCase{3, CDataFile::Begin, 3}, SeekCase{2, CDataFile::Current, 5},
                              SeekCase{-1, CDataFile::End, 9}, SeekCase{-20, CDataFile::Current, 0},
                              SeekCase{50, CDataFile::Begin, 10}, SeekCase{LONG_MAX, CDataFile::End, 10},
                              SeekCase{LONG_MIN, CDataFile::End, 0}, SeekCase{4, CDataFile::Origin(3), 0}})
    {
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;
        EXPECT_EQ(file.Tell(), c.expected);
    }
    file.Seek(-2, CDataFile::End);
    EXPECT_EQ(file.Read(buffer, 16), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
}

TEST_F(FileSystemFolder, OpenRefusesEmptyNamesSecondOpensAndMissingFiles)
{
    Put("a.txt", "a");
    CDataFile file;
    EXPECT_FALSE(file.Open(""));
    EXPECT_FALSE(file.Open("missing.txt"));
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(file.Open("a.txt"));
    // A second Open on a file that is already open is refused until Close.
    EXPECT_FALSE(file.Open("a.txt"));
    file.Close();
    EXPECT_TRUE(file.Open("a.txt"));
}

TEST_F(FileSystemFolder, EmptyLooseFileOpensWithSizeZero)
{
    Put("DATA/empty.txt", "");
    CDataFile file;
    ASSERT_TRUE(file.Open("empty.txt"));
    EXPECT_EQ(file.GetSize(), 0u);
    // An empty file still has a non-null data pointer, with size 0.
    EXPECT_NE(file.GetData(), nullptr);
    std::string line;
    EXPECT_EQ(file.ReadLine(line, 10), 0);
    char c;
    EXPECT_EQ(file.Read(&c, 1), 0u);
}

TEST_F(FileSystemFolder, FolderNamedLikeTheFileIsNotAFile)
{
    // The directory GFX/pic.png is passed over even though GFX is searched before SFX.
    std::filesystem::create_directories("GFX/pic.png");
    Put("SFX/pic.png", "the file");
    CDataFile file;
    ASSERT_TRUE(file.Open("pic.png"));
    EXPECT_EQ(std::string(file.Bytes().begin(), file.Bytes().end()), "the file");
}

TEST_F(FileSystemFolder, ProgramResourceServesItsBlockDirectly)
{
    static const uint8_t kBlock[] = {'r', 'e', 's'};
    CResourceTable::Add("RAW", "resource.txt", kBlock);
    {
        CDataFile file;
        ASSERT_TRUE(file.Open("resource.txt"));
        EXPECT_EQ(file.GetSource(), CDataFile::Source::Resource);
        // The resource is served from its block in place: the data pointer is the array itself.
        EXPECT_EQ(file.GetData(), kBlock);
        EXPECT_EQ(file.GetSize(), 3u);
        CDataFile other;
        EXPECT_FALSE(other.Open("RESOURCE.TXT")) << "resource names are matched exactly";
    }
    CResourceTable::Remove("RAW", "resource.txt");
    // Program resources are not recorded in the used-file list.
    EXPECT_TRUE(CFileSystem::GetUsedFiles().empty());
}
