/*
 * CFileSystem lookup is exercised through CDataFile. The tests cover the order of search folders,
 * names that ignore case and take either separator, and the choice between loose files, program
 * resources and archive members under SearchPakFirst. They also cover archive discovery by age and
 * header, the sorted used-file list, the working folder, and an author's folder whose files and
 * archives come ahead of the program's built-in archive. Files go into the fixture's scratch
 * folder with Put, and resources are registered with CResourceTable::Add and removed before each
 * test ends. Archives are built in memory with Serialize, Stored and Packed.
 */
#include "resources/FileSystemTestFolder.h"

#include "core/Exceptions.h"
#include "platform/ResourceTable.h"
#include "resources/DataFile.h"
#include "resources/PakArchive.h"

#include <chrono>

using namespace paktest;

namespace
{
// This copies the open file's bytes into a string for comparison.
std::string Text(const CDataFile& file)
{
    return {file.Bytes().begin(), file.Bytes().end()};
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Setting the modification time in minutes before now lets discovery order archives by age within
// one run.
void SetAge(const std::filesystem::path& path, int minutesAgo)
{
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::minutes(minutesAgo));
}
} // namespace

TEST_F(FileSystemFolder, DefaultSearchFoldersInTheirOrder)
{
    // Search folders are tried in this order, with "./" being the working folder itself.
    const std::vector<std::string> expected = {"./", "GFX/", "OLDGFX/", "SFX/", "DATA/", "IF/", "IMPORTS/"};
    EXPECT_EQ(CFileSystem::GetSearchFolders(), expected);
}

TEST_F(FileSystemFolder, FoldersAreSearchedInOrder)
{
    Put("IMPORTS/a.txt", "imports");
    Put("SFX/a.txt", "sfx");
    Put("OLDGFX/b.txt", "oldgfx");
    Put("IF/b.txt", "if");
    Put("c.txt", "top");
    Put("GFX/c.txt", "gfx");
    const std::vector<std::pair<std::string, std::string>> table = {
        {"a.txt", "sfx"}, {"b.txt", "oldgfx"}, {"c.txt", "top"}};
    for (const auto& [name, expected] : table)
    {
        CDataFile file;
        ASSERT_TRUE(file.Open(name)) << name;
        EXPECT_EQ(file.GetSource(), CDataFile::Source::LooseFile);
        EXPECT_EQ(Text(file), expected) << name;
    }
}

TEST_F(FileSystemFolder, FolderLookupsIgnoreCaseAndTakeBothSeparators)
{
    Put("GFX/Pic.png", "pic");
    Put("Data/Sub/Deep.txt", "deep");
    Put("IF/TWIN.txt", "upper");
    Put("IF/Twin.txt", "title");
    Put("IF/twin.txt", "lower");
    struct Case
    {
        const char* name;
        const char* text; // null: not found
        bool warns;       // several names differ only in case and none is exact
    };
    // An exact-case match wins among names that differ only in case. "tWIN.TXT" matches none of
    // the three exactly, so the test expects TWIN.txt and one warning naming it. "sub\\deep.txt"
    // is found under the DATA/ search folder even though the folder on disk is spelled "Data".
    const Case cases[] = {
        {"Pic.png", "pic", false},
        {"pic.png", "pic", false},
        {"PIC.PNG", "pic", false},
        {"sub\\deep.txt", "deep", false},
        {"DATA/SUB/deep.TXT", "deep", false},
        {"twin.txt", "lower", false},
        {"Twin.txt", "title", false},
        {"TWIN.txt", "upper", false},
        {"tWIN.TXT", "upper", true},
        {"nope.png", nullptr, false},
    };
    for (const Case& c : cases)
    {
        // Each case starts with an empty log so the warning count belongs to this lookup alone.
        m_log.clear();
        CDataFile file;
        ASSERT_EQ(file.Open(c.name), c.text != nullptr) << c.name;
        if (c.text)
        {
            EXPECT_EQ(file.GetSource(), CDataFile::Source::LooseFile) << c.name;
            EXPECT_EQ(Text(file), c.text) << c.name;
        }
        ASSERT_EQ(m_log.size(), c.warns ? 1u : 0u) << c.name;
        if (c.warns)
        {
            EXPECT_EQ(m_log[0].rfind("Warning : ", 0), 0u) << m_log[0];
            EXPECT_NE(m_log[0].find("[TWIN.txt]"), std::string::npos) << m_log[0];
        }
    }
}

TEST_F(FileSystemFolder, CaseLookupSeesFilesAddedAfterTheFolderWasListed)
{
    Put("GFX/first.png", "1");
    CDataFile missing, found;
    EXPECT_FALSE(missing.Open("Later.png"));
    // The file is added after the first lookup has already failed in GFX. It must still be found
    // by its case-insensitive name.
    Put("GFX/LATER.PNG", "later");
    ASSERT_TRUE(found.Open("Later.png"));
    EXPECT_EQ(Text(found), "later");
}

// Where a name is found with and without SearchPakFirst, loose file and archive member both present.
struct OrderCase
{
    bool pakFirst;
    bool loose;
    bool resource;
    bool member;
    CDataFile::Source expected;
    const char* text;
};

[[maybe_unused]] void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << (c.pakFirst ? "pak-first" : "folders-first") << (c.loose ? " loose" : "")
        << (c.resource ? " resource" : "") << (c.member ? " member" : "");
}

namespace
{
// The same words as PrintTo, as a test name: "PakFirst_Resource", "FoldersFirst_Loose_Resource_Member".
std::string OrderName(const OrderCase& c)
{
    // The words follow the same order as PrintTo. A case with no copy at all gets "_Nowhere", so
    // every instantiated name differs.
    std::string name = c.pakFirst ? "PakFirst" : "FoldersFirst";
    if (c.loose) name += "_Loose";
    if (c.resource) name += "_Resource";
    if (c.member) name += "_Member";
    if (!c.loose && !c.resource && !c.member) name += "_Nowhere";
    return name;
}
} // namespace

class FileSearchOrder : public FileSystemFolder, public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P(FileSearchOrder, FindsTheRightCopy)
{
    const OrderCase& c = GetParam();
    static const std::vector<uint8_t> kResource = Bytes("resource");
    if (c.loose) Put("GFX/logo.png", "loose");
    if (c.resource) CResourceTable::Add("RAW", "logo.png", kResource);
    auto archive = std::make_unique<CPakArchive>();
    // The archive always exists and holds either logo.png or an unrelated member, so only the
    // member flag changes what it can serve.
    const auto bytes = Serialize({Packed(c.member ? "logo.png" : "other.png", Repetitive(10, 'm'))});
    ASSERT_TRUE(archive->OpenMemory("test.pak", bytes));
    CFileSystem::AddArchive(std::move(archive));
    // With folders first, the order is loose file, then resource, then archive. With archives
    // first, a member wins over both, and without one a resource or loose file is still found.
    CFileSystem::SetSearchPakFirst(c.pakFirst);
    {
        CDataFile file;
        const bool found = file.Open("logo.png");
        EXPECT_EQ(found, c.expected != CDataFile::Source::None);
        EXPECT_EQ(file.GetSource(), c.expected);
        if (found)
        {
            EXPECT_EQ(Text(file), c.text);
        }
    }
    CResourceTable::Remove("RAW", "logo.png");
}

// Archive cases expect the member's unpacked bytes. The last case finds nothing, and GetSource
// reports None.
INSTANTIATE_TEST_SUITE_P(
    Table, FileSearchOrder,
    ::testing::Values(OrderCase{false, true, true, true, CDataFile::Source::LooseFile, "loose"},
                      OrderCase{true, true, true, true, CDataFile::Source::Archive, "mmmmmmmnnn"},
                      OrderCase{false, false, true, true, CDataFile::Source::Resource, "resource"},
                      OrderCase{true, false, true, false, CDataFile::Source::Resource, "resource"},
                      OrderCase{true, true, false, false, CDataFile::Source::LooseFile, "loose"},
                      OrderCase{false, false, false, true, CDataFile::Source::Archive, "mmmmmmmnnn"},
                      OrderCase{true, false, false, false, CDataFile::Source::None, ""}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return OrderName(info.param); });

TEST_F(FileSystemFolder, ArchiveLookupIgnoresCaseAndServesTheFirstDuplicate)
{
    auto archive = std::make_unique<CPakArchive>();
    // Both members have the same name. Lookup ignores case and takes the first in the archive.
    const auto bytes = Serialize(
        {Stored("white.nodither.jpg", Bytes("first")), Stored("white.nodither.jpg", Bytes("second"))});
    ASSERT_TRUE(archive->OpenMemory("dup.pak", bytes));
    CFileSystem::AddArchive(std::move(archive));
    CDataFile file;
    ASSERT_TRUE(file.Open("White.NoDither.JPG"));
    EXPECT_EQ(Text(file), "first");
    // An open file holds one block from the archive until it is closed.
    EXPECT_EQ(CFileSystem::GetArchives()[0]->GetOutstandingBlocks(), 1u);
    file.Close();
    EXPECT_EQ(CFileSystem::GetArchives()[0]->GetOutstandingBlocks(), 0u);
}

TEST_F(FileSystemFolder, DamagedMemberIsAReportedError)
{
    auto archive = std::make_unique<CPakArchive>();
    RawEntry entry = Packed("bad.txt", Repetitive(500));
    // Declaring three more bytes than the member unpacks to makes reading it an error.
    entry.realSize += 3;
    const auto bytes = Serialize({entry});
    ASSERT_TRUE(archive->OpenMemory("damaged.pak", bytes));
    CFileSystem::AddArchive(std::move(archive));
    CDataFile file;
    try
    {
        file.Open("bad.txt");
        FAIL() << "no error";
    }
    catch (const CUserException& e)
    {
        // The message names the archive in brackets and the member.
        EXPECT_NE(std::string(e.what()).find("[damaged.pak]"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("bad.txt"), std::string::npos) << e.what();
    }
    // The pending error is cleared so it does not carry into later tests.
    ClearErrorPending();
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileSystemFolder, DiscoveryTakesTheNewestPakFirstAndSkipsWrongHeaders)
{
    Put("old.pak", Serialize({Stored("which.txt", Bytes("old")), Stored("only-old.txt", Bytes("o"))}));
    Put("NEW.PAK", Serialize({Stored("which.txt", Bytes("new"))}));
    Put("middle.pak", Serialize({Stored("which.txt", Bytes("middle"))}));
    // The extra arguments give a header other than the default one, so discovery rejects this
    // file.
    Put("version.pak", Serialize({Stored("which.txt", Bytes("wrong version"))}, {}, 0x00, 0x05));
    Put("plain.pak", "plain text under an archive's name");
    Put("notes.txt", "not an archive by name");
    // Ages set the search order: NEW.PAK (10 minutes) comes before middle.pak (20) and old.pak
    // (30). The two rejected files are newest, yet only warned about.
    SetAge("old.pak", 30);
    SetAge("middle.pak", 20);
    SetAge("NEW.PAK", 10);
    SetAge("version.pak", 1);
    SetAge("plain.pak", 1);

    CFileSystem::DiscoverArchives();
    const auto& archives = CFileSystem::GetArchives();
    ASSERT_EQ(archives.size(), 3u);
    EXPECT_EQ(archives[0]->GetName(), "NEW.PAK");
    EXPECT_EQ(archives[1]->GetName(), "middle.pak");
    EXPECT_EQ(archives[2]->GetName(), "old.pak");

    ASSERT_EQ(m_log.size(), 2u);
    // The order of the two warnings is not part of the check, so they are sorted first.
    std::sort(m_log.begin(), m_log.end());
    EXPECT_EQ(m_log[0].rfind("Warning : ", 0), 0u);
    EXPECT_NE(m_log[0].find("plain.pak"), std::string::npos) << m_log[0];
    EXPECT_EQ(m_log[1].rfind("Warning : ", 0), 0u);
    EXPECT_NE(m_log[1].find("version.pak"), std::string::npos) << m_log[1];

    CDataFile which, onlyOld;
    ASSERT_TRUE(which.Open("which.txt"));
    // which.txt is served from the newest archive. only-old.txt is still found in the oldest one.
    EXPECT_EQ(Text(which), "new");
    ASSERT_TRUE(onlyOld.Open("only-old.txt"));
    EXPECT_EQ(Text(onlyOld), "o");
    // A second discovery adds nothing.
    CFileSystem::DiscoverArchives(); // runs once
    EXPECT_EQ(CFileSystem::GetArchives().size(), 3u);
}

TEST_F(FileSystemFolder, ProgramResourceArchivesWinOverPakFiles)
{
    static const std::vector<uint8_t> kPak = Serialize({Stored("which.txt", Bytes("embedded"))});
    // The header arguments make this built-in archive one that discovery rejects with a warning.
    static const std::vector<uint8_t> kBroken = Serialize({Stored("x", {})}, {}, 0x01, 0x04);
    CResourceTable::Add("RAW", "TEST.PAK", kPak);
    CResourceTable::Add("RAW", "Broken.Pak.Old", kBroken);
    CResourceTable::Add("RAW", "readme.txt", kPak);
    Put("folder.pak", Serialize({Stored("which.txt", Bytes("folder"))}));
    CFileSystem::DiscoverArchives();
    CResourceTable::Remove("RAW", "TEST.PAK");
    CResourceTable::Remove("RAW", "Broken.Pak.Old");
    CResourceTable::Remove("RAW", "readme.txt");

    // A valid built-in archive is the only one loaded. folder.pak is not taken, and readme.txt is
    // not treated as an archive.
    ASSERT_EQ(CFileSystem::GetArchives().size(), 1u);
    EXPECT_EQ(CFileSystem::GetArchives()[0]->GetName(), "TEST.PAK");
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_NE(m_log[0].find("Broken.Pak.Old"), std::string::npos) << m_log[0];
}

// A damaged archive, built in or in the folder, ends the run with a message naming it and the fault.
TEST_F(FileSystemFolder, DamagedArchivesStopTheRun)
{
    struct Case
    {
        const char* name;
        bool resource;
        std::vector<uint8_t> bytes;
        const char* fault;
    };
    // The first two cases give an entry count that does not match the one entry written. The third
    // cuts the last three bytes, so the member reaches past the data.
    const Case cases[] = {
        {"count.pak", false, Serialize({Stored("a.txt", Bytes("a"))}, 0x7FFFFFFFu), "entry count"},
        {"Show.Pak", true, Serialize({Stored("a.txt", Bytes("a"))}, 9u), "entry count"},
        {"outside.pak", false,
         []
         {
             auto bytes = Serialize({Stored("a.txt", Bytes("abcdef"))});
             bytes.resize(bytes.size() - 3);
             return bytes;
         }(),
         "outside the data area"},
    };
    for (const Case& c : cases)
    {
        // Each case starts from an empty file system with default search folders and no stale copy
        // of the file, so only this case's archive is damaged.
        CFileSystem::Reset();
        CFileSystem::AddDefaultSearchFolders();
        std::filesystem::remove(c.name);
        if (c.resource)
            CResourceTable::Add("RAW", c.name, c.bytes);
        else
            Put(c.name, c.bytes);
        Put("good.pak", Serialize({Stored("a.txt", Bytes("good"))}));
        ::testing::internal::CaptureStderr();
        std::string message;
        try
        {
            CFileSystem::DiscoverArchives();
        }
        catch (const CUserException& e)
        {
            message = e.what();
        }
        // Besides being thrown, the message is also written to stderr.
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The error is cleared and the file or resource removed before checking, so a failed
        // expectation leaves no state behind.
        ClearErrorPending();
        if (c.resource) CResourceTable::Remove("RAW", c.name);
        std::filesystem::remove(c.name);
        EXPECT_NE(message.find(std::string("[") + c.name + "]"), std::string::npos)
            << c.name << ": " << message;
        EXPECT_NE(message.find(c.fault), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(err.find(message), std::string::npos) << c.name << ": " << err;
    }
}

TEST_F(FileSystemFolder, FileListIsSortedAndUnique)
{
    Put("b.txt", "b");
    Put("DATA/a.txt", "a");
    Put("C.txt", "c");
    static const std::vector<uint8_t> kResource = Bytes("r");
    CResourceTable::Add("RAW", "resource-only.txt", kResource);
    auto archive = std::make_unique<CPakArchive>();
    const auto bytes = Serialize({Stored("member.txt", Bytes("m"))});
    ASSERT_TRUE(archive->OpenMemory("list.pak", bytes));
    CFileSystem::AddArchive(std::move(archive));
    // The list holds each found name once, spelled as it was asked for. So "Member.TXT" and
    // "member.txt" are two entries, and a.txt carries no folder. The missing file and the program
    // resource are not listed.
    for (const char* name : {"b.txt", "a.txt", "b.txt", "member.txt", "C.txt", "missing.txt",
                             "resource-only.txt", "a.txt", "Member.TXT"})
    {
        CDataFile file;
        file.Open(name);
    }
    CResourceTable::Remove("RAW", "resource-only.txt");
    ASSERT_TRUE(CFileSystem::WriteFileList("FileList.txt"));
    // Entries are sorted by byte value, so the capitalised names come before the lower-case ones.
    const std::string expected = "C.txt\nMember.TXT\na.txt\nb.txt\nmember.txt\n";
    EXPECT_EQ(ReadAll("FileList.txt"), expected);
    // A longer existing file is replaced whole, not overwritten in part.
    Put("FileList.txt", std::string(5000, 'x'));
    ASSERT_TRUE(CFileSystem::WriteFileList("FileList.txt"));
    EXPECT_EQ(ReadAll("FileList.txt"), expected) << "the list replaces an existing file";
    // Writing fails when the folder does not exist.
    EXPECT_FALSE(CFileSystem::WriteFileList("no-such-folder/FileList.txt"));
}

TEST_F(FileSystemFolder, WorkingFolderChanges)
{
    Put("show/Script.txt", "in show");
    std::string error;
    // The folder is given relative to the current one. Later lookups are made inside it.
    ASSERT_TRUE(CFileSystem::SetWorkingFolder("show", &error)) << error;
    CDataFile file;
    ASSERT_TRUE(file.Open("Script.txt"));
    EXPECT_EQ(Text(file), "in show");
    // On failure the error text names the folder.
    EXPECT_FALSE(CFileSystem::SetWorkingFolder((m_root / "none").string(), &error));
    EXPECT_NE(error.find("none"), std::string::npos);
}

TEST_F(FileSystemFolder, AnAuthorsFolderAndArchivesComeBeforeTheProgramsArchive)
{
    static const std::vector<uint8_t> kBuiltIn = Serialize(
        {Stored("script.txt", Bytes("built-in show")), Stored("guide.png", Bytes("built-in picture")),
         Stored("loose.txt", Bytes("built-in loose")), Stored("both.txt", Bytes("built-in both"))});
    CResourceTable::Add("RAW", "PROGRAM.PAK", kBuiltIn);
    // The guard removes the resource when the test ends, including when an ASSERT returns early.
    struct RemoveResource
    {
        ~RemoveResource() { CResourceTable::Remove("RAW", "PROGRAM.PAK"); }
    } remove;
    Put("show/mine.pak", Serialize({Stored("script.txt", Bytes("author's show")),
                                    Stored("both.txt", Bytes("author's archive"))}));
    Put("show/GFX/Loose.TXT", "author's loose");
    Put("show/both.txt", "author's folder");
    ASSERT_TRUE(CFileSystem::SetWorkingFolder("show"));
    EXPECT_TRUE(CFileSystem::AuthorFolderHasShow());
    // The author's archive is placed ahead of the built-in PROGRAM.PAK, and only it counts as an
    // author archive.
    ASSERT_EQ(CFileSystem::GetArchives().size(), 2u);
    EXPECT_EQ(CFileSystem::GetAuthorArchiveCount(), 1u);
    EXPECT_EQ(CFileSystem::GetArchives()[0]->GetName(), "mine.pak");

    const auto read = [](const std::string& name)
    {
        CDataFile file;
        return file.Open(name) ? Text(file) : std::string("(none)");
    };
    struct Case
    {
        const char* name;
        bool pakFirst;
        const char* text;
    };
    // Script.txt comes from the author's archive ahead of the built-in one. GFX/Loose.TXT is found
    // in any case and beats the built-in loose.txt. guide.png exists only built in. both.txt comes
    // from the author's folder with folders first and from the author's archive with archives
    // first.
    for (const Case& c :
         {Case{"Script.txt", false, "author's show"}, Case{"loose.txt", false, "author's loose"},
          Case{"guide.png", false, "built-in picture"}, Case{"both.txt", false, "author's folder"},
          Case{"both.txt", true, "author's archive"}, Case{"loose.txt", true, "author's loose"},
          Case{"Script.txt", true, "author's show"}})
    {
        CFileSystem::SetSearchPakFirst(c.pakFirst);
        EXPECT_EQ(read(c.name), c.text) << c.name << " pak first " << c.pakFirst;
    }
}

TEST_F(FileSystemFolder, AnAuthorsFolderWithoutAShowIsToldApart)
{
    static const std::vector<uint8_t> kBuiltIn = Serialize({Stored("script.txt", Bytes("built-in show"))});
    CResourceTable::Add("RAW", "PROGRAM.PAK", kBuiltIn);
    struct RemoveResource
    {
        ~RemoveResource() { CResourceTable::Remove("RAW", "PROGRAM.PAK"); }
    } remove;
    struct Case
    {
        const char* label;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        bool hasShow;
    };
    // A show is found when script.txt exists in any case in the folder, in one of its search
    // folders, or in one of its archives. Other files and archives do not count.
    const std::vector<Case> table = {
        {"empty folder", {}, false},
        {"other files only",
         {{"readme.txt", Bytes("x")}, {"other.pak", Serialize({Stored("a.txt", Bytes("a"))})}},
         false},
        {"script in the folder", {{"Script.txt", Bytes("s")}}, true},
        {"script in another case", {{"SCRIPT.TXT", Bytes("s")}}, true},
        {"script in a search folder", {{"DATA/script.txt", Bytes("s")}}, true},
        {"script in an archive", {{"mine.pak", Serialize({Stored("script.txt", Bytes("s"))})}}, true},
    };
    int serial = 0;
    for (const Case& c : table)
    {
        // Each case gets a fresh folder, and the file system is reset so no earlier folder's
        // archives remain.
        const std::filesystem::path folder = m_root / ("show" + std::to_string(serial++));
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : c.files)
            Put(folder / name, bytes);
        CFileSystem::Reset();
        ASSERT_TRUE(CFileSystem::SetWorkingFolder(folder.string()));
        EXPECT_EQ(CFileSystem::AuthorFolderHasShow(), c.hasShow) << c.label;
    }
}

TEST_F(FileSystemFolder, ArchiveOpenLooksInTheWorkingFolderThenItsParent)
{
    Put("up.pak", Serialize({Stored("a.txt", Bytes("parent"))}));
    Put("inner/here.pak", Serialize({Stored("a.txt", Bytes("here"))}));
    ASSERT_TRUE(CFileSystem::SetWorkingFolder("inner"));
    // A directory part in the name is set aside. "C:\\show\\here.pak" opens the working folder's
    // here.pak, and "elsewhere/up.pak" opens the parent's up.pak. A name found in neither folder
    // fails, with an error naming it.
    const std::vector<std::pair<std::string, bool>> table = {{"here.pak", true},
                                                             {"C:\\show\\here.pak", true},
                                                             {"up.pak", true},
                                                             {"elsewhere/up.pak", true},
                                                             {"none.pak", false}};
    for (const auto& [name, opens] : table)
    {
        CPakArchive archive;
        EXPECT_EQ(archive.Open(name), opens) << name << ": " << archive.GetError();
        if (!opens)
        {
            EXPECT_NE(archive.GetError().find(name), std::string::npos) << archive.GetError();
        }
    }
}
