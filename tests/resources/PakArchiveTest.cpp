/*
 * Tests CPakArchive and CPakWriter against archives built by the paktest helpers (Serialize,
 * Stored, Packed, RawEntry, Expected), and also tests the program's resource table. Reading goes
 * through FindEntry for the size, GetData or GetDataAt for the bytes, and Release for each block
 * returned. GetOutstandingBlocks counts the blocks not yet released, and the tests expect it back
 * at zero once their reads are done. Damaged archives either fail OpenMemory with a message naming
 * the archive and the fault, or open and then fail per member in GetData. CResourceTable is shared
 * global state, so tests that add entries remove them again.
 */
#include "resources/PakTestWriter.h"

#include "platform/ResourceTable.h"
#include "resources/PakArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <unistd.h>

using namespace paktest;

namespace
{
std::vector<uint8_t> Contents(CPakArchive& archive, const std::string& name)
{
    // Returns -1 for a missing name, otherwise the member's size without touching its data.
    const int64_t size = archive.FindEntry(name);
    const uint8_t* data = archive.GetData(name);
    // A missing name or a failed read yields an empty vector.
    if (size < 0 || !data) return {};
    std::vector<uint8_t> out(data, data + size);
    // Each block is released once its bytes are copied, so Contents leaves no outstanding block.
    archive.Release(data);
    return out;
}

struct Sample
{
    // script and noise are stored as they are, text is packed, and empty.dat has no bytes at all.
    // The entries keep this order in GetEntries.
    std::vector<uint8_t> script = Bytes("// top script\r\nPART\r\n");
    std::vector<uint8_t> text = Repetitive(5000);
    std::vector<uint8_t> noise = Noise(3000);
    std::vector<uint8_t> bytes = Serialize({Stored("script.txt", script), Packed("text.txt", text),
                                            Stored("noise.bin", noise), Stored("empty.dat", {})});
};
} // namespace

TEST(PakArchive, ReadsAnIndependentlyWrittenArchive)
{
    Sample s;
    CPakArchive archive;
    ASSERT_TRUE(archive.OpenMemory("sample.pak", s.bytes)) << archive.GetError();
    ASSERT_EQ(archive.GetEntries().size(), 4u);
    EXPECT_EQ(archive.GetEntries()[1].name, "text.txt");
    EXPECT_TRUE(archive.GetEntries()[1].IsCompressed());
    // Packing the repetitive text must make its stored size smaller than its real size.
    EXPECT_LT(archive.GetEntries()[1].storedSize, archive.GetEntries()[1].realSize);
    EXPECT_EQ(Contents(archive, "script.txt"), s.script);
    EXPECT_EQ(Contents(archive, "text.txt"), s.text);
    EXPECT_EQ(Contents(archive, "noise.bin"), s.noise);
    // A size of zero is distinct from the -1 returned for a missing name.
    EXPECT_EQ(archive.FindEntry("empty.dat"), 0);
    EXPECT_EQ(archive.GetOutstandingBlocks(), 0u);
}

TEST(PakArchive, LookupIgnoresCaseAndMissingNamesGiveMinusOne)
{
    Sample s;
    CPakArchive archive;
    ASSERT_TRUE(archive.OpenMemory("sample.pak", s.bytes));
    EXPECT_EQ(archive.FindEntry("Script.TXT"), int64_t(s.script.size()));
    EXPECT_EQ(archive.FindEntry("TEXT.txt"), int64_t(s.text.size()));
    // Lookup does not strip folders, so a name with a path is not found.
    EXPECT_EQ(archive.FindEntry("gfx/script.txt"), -1);
    EXPECT_EQ(archive.FindEntry("nothing.txt"), -1);
    EXPECT_EQ(archive.GetData("nothing.txt"), nullptr);
}

// The requested name is lower-cased and compared exactly: an entry stored with capitals (by a writer that
// did not follow the lower-case rule) is never the match, so the lower-case entry after it is served.
TEST(PakArchive, LookupLowerCasesTheQueryAndComparesEntriesExactly)
{
    const auto bytes = Serialize({Stored("Mixed.TXT", Bytes("capitals")), Stored("mixed.txt", Bytes("lower")),
                                  Stored("ONLY.DAT", Bytes("unreachable"))});
    CPakArchive archive;
    ASSERT_TRUE(archive.OpenMemory("case.pak", bytes));
    const struct
    {
        const char* query;
        int expectedIndex;
    } table[] = {{"mixed.txt", 1}, {"MIXED.TXT", 1}, {"Mixed.TXT", 1}, {"only.dat", -1}, {"ONLY.DAT", -1}};
    for (const auto& c : table)
    {
        EXPECT_EQ(archive.FindEntryIndex(c.query), c.expectedIndex) << c.query;
        // 5 is the length of "lower", the data of entry 1.
        EXPECT_EQ(archive.FindEntry(c.query), c.expectedIndex < 0 ? -1 : 5) << c.query;
    }
    EXPECT_EQ(Contents(archive, "MIXED.txt"), Bytes("lower"));
}

TEST(PakArchive, StoredMembersAreServedInPlaceAndPackedOnesUnpackedPerCall)
{
    Sample s;
    CPakArchive archive;
    ASSERT_TRUE(archive.OpenMemory("sample.pak", s.bytes));
    const uint8_t* stored = archive.GetData("noise.bin");
    ASSERT_NE(stored, nullptr);
    // A stored member's pointer lies inside the caller's bytes, so those bytes must outlive any
    // use of the pointer.
    EXPECT_GE(stored, s.bytes.data());
    EXPECT_LE(stored + s.noise.size(), s.bytes.data() + s.bytes.size());

    const uint8_t* first = archive.GetData("text.txt");
    const uint8_t* second = archive.GetData("text.txt");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each call unpacks into a fresh buffer outside the input.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first < s.bytes.data() || first >= s.bytes.data() + s.bytes.size());
    EXPECT_EQ(std::memcmp(first, s.text.data(), s.text.size()), 0);
    // The stored pointer counts as outstanding too: one stored block and two packed ones.
    EXPECT_EQ(archive.GetOutstandingBlocks(), 3u);
    archive.Release(first);
    archive.Release(stored);
    archive.Release(second);
    EXPECT_EQ(archive.GetOutstandingBlocks(), 0u);
}

TEST(PakArchive, FirstOfTwoEqualNamesWins)
{
    const auto bytes = Serialize({Stored("white.nodither.jpg", Bytes("first")), Stored("other", Bytes("x")),
                                  Stored("white.nodither.jpg", Bytes("second one"))});
    CPakArchive archive;
    ASSERT_TRUE(archive.OpenMemory("dup.pak", bytes));
    // The query is lower-cased, and then the first equal entry, index 0, is served.
    EXPECT_EQ(Contents(archive, "White.NoDither.jpg"), Bytes("first"));
}

TEST(PakArchive, EmptyArchiveOpens)
{
    const auto bytes = Serialize({});
    CPakArchive archive;
    ASSERT_TRUE(archive.OpenMemory("empty.pak", bytes));
    EXPECT_TRUE(archive.GetEntries().empty());
}

TEST(PakArchive, OpenFindsProgramResourceThenFile)
{
    const auto bytes = Serialize({Stored("a.txt", Bytes("from resource"))});
    CResourceTable::Add("RAW", "RESTEST.PAK", bytes);
    CPakArchive fromResource;
    // The resource is found by its bare name, so leading folders with either separator are dropped
    // before the lookup.
    EXPECT_TRUE(fromResource.Open("somewhere\\else/RESTEST.PAK"));
    EXPECT_EQ(Contents(fromResource, "a.txt"), Bytes("from resource"));
    // Removed so that later tests do not find it in the global table.
    CResourceTable::Remove("RAW", "RESTEST.PAK");

    const auto dir =
        std::filesystem::temp_directory_path() / ("zepho-pak-open-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto fileBytes = Serialize({Stored("a.txt", Bytes("from file"))});
    std::ofstream((dir / "file.pak").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(fileBytes.data()), std::streamsize(fileBytes.size()));
    CPakArchive fromFile;
    EXPECT_TRUE(fromFile.Open((dir / "file.pak").string()));
    EXPECT_EQ(Contents(fromFile, "A.TXT"), Bytes("from file"));
    CPakArchive missing;
    EXPECT_FALSE(missing.Open((dir / "missing.pak").string()));
    // The error message names the missing file.
    EXPECT_NE(missing.GetError().find("missing.pak"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// Damaged archives: each is refused with a message naming the archive and the fault.
struct DamageCase
{
    const char* label;
    std::function<std::vector<uint8_t>()> make;
    const char* fault; // text expected in the message
    // True where the bytes are refused as not being an archive at all, rather than as a damaged
    // one.
    bool notAnArchive = false;
};

[[maybe_unused]] void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.label;
}

class PakDamage : public ::testing::TestWithParam<DamageCase>
{
};

TEST_P(PakDamage, IsRefusedWithANamedFault)
{
    const auto bytes = GetParam().make();
    CPakArchive archive;
    EXPECT_FALSE(archive.OpenMemory("broken.pak", bytes));
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_EQ(archive.WasNotAnArchive(), GetParam().notAnArchive);
    EXPECT_NE(archive.GetError().find("[broken.pak]"), std::string::npos) << archive.GetError();
    EXPECT_NE(archive.GetError().find(GetParam().fault), std::string::npos) << archive.GetError();
    // A refused archive keeps no entries.
    EXPECT_TRUE(archive.GetEntries().empty());
}

namespace
{
// Takes the entry by value, applies change to the copy and returns it, so one base entry can be
// varied per case.
RawEntry With(RawEntry e, const std::function<void(RawEntry&)>& change)
{
    change(e);
    return e;
}

// 16 bytes of member data.
const std::vector<uint8_t> kData = Bytes("0123456789abcdef");

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> CutInSecondEntry()
{
    // Two entries with no data at all: cut three bytes into the second entry's flags.
    auto bytes = Serialize({Stored("a", {}), Stored("b", {})});
    return Truncated(bytes, bytes.size() - 3);
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Table, PakDamage,
    ::testing::Values(
        DamageCase{"ShortHeader", [] { return Bytes("PAK\x00"); }, "not a PAK archive", true},
        DamageCase{"WrongMagic",
                   []
                   {
                       // The first header byte is overwritten in an archive that has no entries.
                       auto b = Serialize({});
                       b[0] = 'Z';
                       return b;
                   },
                   "not a PAK archive", true},
        DamageCase{"WrongVersion", [] { return Serialize({Stored("a", kData)}, {}, 0x00, 0x03); },
                   "not a PAK archive", true},
        DamageCase{"SwappedVersionBytes", [] { return Serialize({Stored("a", kData)}, {}, 0x04, 0x00); },
                   "not a PAK archive", true},
        DamageCase{"AbsurdCount", [] { return Serialize({Stored("a", kData)}, 0xFFFFFFFFu); }, "entry count"},
        DamageCase{"CountTooHigh", [] { return Serialize({Stored("a", {})}, 2u); }, "entry count"},
        DamageCase{"TruncatedIndex", CutInSecondEntry, "truncated"},
        DamageCase{"BlockPastEnd",
                   [] { return Serialize({With(Stored("a", kData), [](RawEntry& e) { e.offset = 60; })}); },
                   "outside"},
        DamageCase{"BlockWrapsAround",
                   []
                   {
                       return Serialize({With(Stored("a", kData),
                                              [](RawEntry& e)
                                              {
                                                  // 0xFFFFFFF8 + 0x30 is 0x100000028, which wraps to
                                                  // 0x28 = 40 in 32 bits and looks like a small offset
                                                  // inside the file. The bounds check must not accept
                                                  // it.
                                                  e.offset = 0xFFFFFFF8u;
                                                  e.storedSize = 0x30;
                                                  e.realSize = 0x30;
                                              })});
                   },
                   "outside"},
        DamageCase{"BlockInsideIndex",
                   [] { return Serialize({With(Stored("a", kData), [](RawEntry& e) { e.offset = 0; })}); },
                   "outside"},
        DamageCase{"StoredSizeDiffersFromReal",
                   [] { return Serialize({With(Stored("a", kData), [](RawEntry& e) { e.realSize = 99; })}); },
                   "differs from real size"},
        DamageCase{"NameLongerThanStated",
                   []
                   { return Serialize({With(Stored("abc", kData), [](RawEntry& e) { e.nameLength = 3; })}); },
                   "does not unpack to its length"},
        DamageCase{"NameShorterThanStated",
                   []
                   { return Serialize({With(Stored("abc", kData), [](RawEntry& e) { e.nameLength = 5; })}); },
                   "does not unpack to its length"},
        DamageCase{"NameWithoutNul",
                   []
                   {
                       return Serialize({With(Stored("abc", kData),
                                              [](RawEntry& e)
                                              {
                                                  // The name unpacks to exactly "abc" with a stated
                                                  // length of 3. Together with NameLongerThanStated,
                                                  // this means the reader requires a trailing NUL
                                                  // within the stated length.
                                                  e.nameLength = 3;
                                                  e.packedName = Zlib(Bytes("abc"));
                                              })});
                   },
                   "does not unpack to its length"},
        DamageCase{"NameNotZlib",
                   [] {
                       // These bytes are not a zlib stream at all.
                       return Serialize({With(Stored("abc", kData),
                                              [](RawEntry& e) { e.packedName = Bytes("garbage!"); })});
                   },
                   "does not unpack to its length"},
        DamageCase{"ZeroNameLength",
                   []
                   { return Serialize({With(Stored("abc", kData), [](RawEntry& e) { e.nameLength = 0; })}); },
                   "name length"},
        DamageCase{"HugeNameLength",
                   [] {
                       return Serialize(
                           {With(Stored("abc", kData), [](RawEntry& e) { e.nameLength = 0xFFFFFFF0u; })});
                   },
                   "name length"},
        DamageCase{"PackedNameRunsPastEnd",
                   []
                   {
                       auto b = Serialize({Stored("abc", kData), Stored("d", {})});
                       b[9 + 8] = 0xF0; // packed name length of the first entry
                       return b;
                   },
                   "runs past the end"},
        DamageCase{"AbsurdRealSize",
                   [] {
                       // 16 bytes cannot unpack to 0xFFFFFFFF bytes, so this archive is refused at
                       // open, unlike the read-time cases below.
                       return Serialize(
                           {With(Packed("a", kData), [](RawEntry& e) { e.realSize = 0xFFFFFFFFu; })});
                   },
                   "cannot come from"}),
    [](const auto& info) { return std::string(info.param.label); });

// Members whose compressed block does not unpack to exactly the real size: the archive opens, the
// member read fails with a message.
TEST(PakArchive, BadCompressedMembersFailWhenRead)
{
    const auto text = Repetitive(4000);
    // realSize + 1 makes the block unpack one byte short of the stated size, and realSize - 1
    // makes it one byte long. The other two cases overwrite or halve the deflate data.
    const std::vector<std::pair<const char*, RawEntry>> cases = {
        {"short", With(Packed("short", text), [](RawEntry& e) { e.realSize += 1; })},
        {"long", With(Packed("long", text), [](RawEntry& e) { e.realSize -= 1; })},
        {"garbage", With(Packed("garbage", text), [](RawEntry& e) { e.block.assign(e.block.size(), 0x55); })},
        {"cut", With(Packed("cut", text), [](RawEntry& e) { e.block.resize(e.block.size() / 2); })},
    };
    for (const auto& [name, entry] : cases)
    {
        const auto bytes = Serialize({entry});
        CPakArchive archive;
        ASSERT_TRUE(archive.OpenMemory("members.pak", bytes)) << name << ": " << archive.GetError();
        EXPECT_EQ(archive.GetData(name), nullptr) << name;
        EXPECT_NE(archive.GetError().find("[members.pak]"), std::string::npos) << archive.GetError();
        EXPECT_NE(archive.GetError().find(name), std::string::npos) << archive.GetError();
        // A failed read leaves no block outstanding.
        EXPECT_EQ(archive.GetOutstandingBlocks(), 0u);
    }
}

// Any damage to a valid archive: opening and reading every member stays inside the bytes and ends.
TEST(PakArchive, RandomDamageNeverReadsOutOfBounds)
{
    Sample s;
    // The seed is fixed, so every run damages the same bytes in the same way.
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round)
    {
        std::vector<uint8_t> bytes = s.bytes;
        // One to four single-byte overwrites per round.
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i)
            bytes[random() % bytes.size()] = uint8_t(random());
        // Every third round also truncates to a random length below the full size, possibly zero.
        if (round % 3 == 0) bytes.resize(random() % bytes.size());
        // A heap copy of exactly the damaged size, so that a sanitizer build sees any overrun.
        auto exact = std::make_unique<uint8_t[]>(bytes.size() + (bytes.empty() ? 1 : 0));
        std::copy(bytes.begin(), bytes.end(), exact.get());
        CPakArchive archive;
        // The archive reads from the exact heap copy, not from bytes.
        if (!archive.OpenMemory("fuzz.pak", {exact.get(), bytes.size()}))
        {
            // A refusal must carry a message.
            EXPECT_FALSE(archive.GetError().empty());
            continue;
        }
        for (size_t i = 0; i < archive.GetEntries().size(); ++i)
        {
            const PakEntry& e = archive.GetEntries()[i];
            const uint8_t* data = archive.GetDataAt(i);
            // Members that fail to read are skipped.
            if (!data) continue;
            uint32_t sum = 0;
            // Touches every one of the realSize bytes, so an overrun past the block's end would be
            // caught. sum is discarded and exists only to force the reads.
            for (uint32_t k = 0; k < e.realSize; ++k)
                sum += data[k];
            (void)sum;
            archive.Release(data);
        }
        EXPECT_EQ(archive.GetOutstandingBlocks(), 0u);
    }
}

// The writer, checked byte for byte against the independent writer above.
TEST(PakWriter, MatchesTheFormatByteForByte)
{
    // Paths with folders, backslashes and capitals exercise the stored-name rule, and the empty
    // and one-byte files test the size edges.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"show/Script.txt", Bytes("// script\r\nPART\r\n")},
        {"C:\\data\\GFX\\Back.JPG", Noise(2048, 7)},
        {"text/Long.TXT", Repetitive(9000)},
        {"empty.bin", {}},
        {"tiny", Bytes("x")},
    };
    // Both the stored and the packed output must match the reference built by Expected.
    for (const bool compress : {false, true})
    {
        CPakWriter writer(compress);
        for (const auto& [path, data] : files)
            writer.Add(path, data);
        std::vector<uint8_t> built;
        std::string error;
        ASSERT_TRUE(writer.Build(built, &error)) << error;
        EXPECT_EQ(built, Expected(files, compress)) << "compress=" << compress;
    }
}

TEST(PakWriter, StoredNameIsTheLowerCasedBareName)
{
    const std::vector<std::pair<std::string, std::string>> table = {
        {"Script.txt", "script.txt"},
        {"show/GFX/Back.JPG", "back.jpg"},
        {"a\\B\\C.Png", "c.png"},
        {"mixed/dir\\Name.TXT", "name.txt"},
        {"dir/", ""},
    };
    for (const auto& [path, name] : table)
        EXPECT_EQ(CPakWriter::StoredName(path), name) << path;
}

TEST(PakWriter, WriteReplacesAnExistingFileWhole)
{
    const auto path =
        std::filesystem::temp_directory_path() / ("zepho-pak-write-" + std::to_string(::getpid()));
    // The old file is 100000 bytes, larger than the new archive, so any leftover tail after a
    // partial overwrite would make the bytes differ.
    std::ofstream(path.string(), std::ios::binary) << std::string(100000, 'z');
    CPakWriter writer(true);
    writer.Add("a.txt", Repetitive(300));
    std::string error;
    ASSERT_TRUE(writer.Write(path.string(), &error)) << error;
    std::ifstream in(path.string(), std::ios::binary);
    const std::vector<uint8_t> onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, Expected({{"a.txt", Repetitive(300)}}, true));
    // No ".tmp" file may be left next to the target.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    std::filesystem::remove(path);
}

// This test program carries one file compiled in by the build's resource function.
TEST(ResourceTable, EmbeddedFileIsFoundAndEnumerated)
{
    // The embedded resource holds the bytes of PakTestWriter.h, read here from the source tree for
    // comparison.
    std::ifstream in(std::string(ZEPHO_TEST_SOURCE_DIR) + "/resources/PakTestWriter.h", std::ios::binary);
    const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    ASSERT_FALSE(expected.empty());
    const auto found = CResourceTable::Find("RAW", "embedded sample.txt");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(std::vector<uint8_t>(found->begin(), found->end()), expected);
    // Lookup is exact in case, and separate for each type.
    EXPECT_FALSE(CResourceTable::Find("RAW", "Embedded Sample.txt").has_value());
    EXPECT_FALSE(CResourceTable::Find("DATA", "embedded sample.txt").has_value());
    const auto all = CResourceTable::Enumerate("RAW");
    // The embedded name must appear exactly once in the enumeration.
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const ResourceEntry& e) { return e.name == "embedded sample.txt"; }),
              1);
}

TEST(ResourceTable, AddReplacesAndRemoveForgets)
{
    // Static storage lasts for the whole run, whatever the table keeps of these bytes.
    static const uint8_t kOne[] = {1}, kTwo[] = {2, 2};
    CResourceTable::Add("RAW", "replace-me", kOne);
    // Adding the same type and name again replaces the data, so the size becomes 2.
    CResourceTable::Add("RAW", "replace-me", kTwo);
    ASSERT_TRUE(CResourceTable::Find("RAW", "replace-me").has_value());
    EXPECT_EQ(CResourceTable::Find("RAW", "replace-me")->size(), 2u);
    EXPECT_TRUE(CResourceTable::Remove("RAW", "replace-me"));
    // A second Remove finds nothing and returns false.
    EXPECT_FALSE(CResourceTable::Remove("RAW", "replace-me"));
    EXPECT_FALSE(CResourceTable::Find("RAW", "replace-me").has_value());
}
