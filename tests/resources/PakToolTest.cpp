// Runs the built zepho-pak on archives and files made here.
#include "resources/PakTestWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace paktest;
namespace fs = std::filesystem;

namespace
{
// Outcome of one tool run: status is the exit code, or -1 when the process did not exit normally
// (for example when killed by a signal); out and err hold everything the tool wrote to stdout and
// stderr.
struct ToolRun
{
    int status;
    std::string out;
    std::string err;
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PakTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id plus a per-process counter gives each test its own directory, and
        // remove_all first clears anything an earlier process with the same id left behind.
        static int serial = 0;
        m_dir = fs::temp_directory_path() /
                ("zepho-paktool-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // A fatal failure in SetUp keeps the test body from running, so every test here needs the
        // built tool.
        ASSERT_TRUE(fs::exists(Tool())) << Tool();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::string Tool() { return std::string(ZEPHO_BINARY_DIR) + "/zepho-pak"; }

    ToolRun Exec(const std::vector<std::string>& args) const
    {
        // The tool path comes from the build and holds no quotes or spaces; the words are quoted.
        const fs::path out = m_dir / "stdout.txt", err = m_dir / "stderr.txt";
        // Each word is wrapped in single quotes so that spaces, newlines and escape bytes, as in
        // the odd names below, reach the tool unchanged through the shell.
        std::string command = Tool();
        for (const std::string& word : args)
            command.append(" '").append(word).append("'");
        command.append(" >'").append(out.string()).append("' 2>'").append(err.string()).append("'");
        const int raw = std::system(command.c_str());
        // On POSIX std::system returns a wait status, and WIFEXITED and WEXITSTATUS turn it into
        // the plain exit code.
        ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(out), ReadAll(err)};
        // Deleting the capture files leaves the test directory holding only what the test and the
        // tool made, which the existence checks later rely on.
        fs::remove(out);
        fs::remove(err);
        return run;
    }

    std::string Put(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        const fs::path path = m_dir / relative;
        // Parent folders are made first, so a relative path such as "in/GFX/Back.JPG" is written
        // in one call; the returned full path is what gets passed to the tool.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }

    fs::path m_dir;
};
} // namespace

TEST_F(PakTool, CreateWritesTheFormatByteForByte)
{
    // Upper-case names and folders test lower-casing and stripping; Noise does not shrink under
    // zlib and stays stored even with --compress, Repetitive(20000) does shrink, and the empty and
    // one-byte files compress to more bytes than they hold, so Expected keeps them stored.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"in/Script.txt", Bytes("// script\r\nPART\r\n")},
        {"in/GFX/Back.JPG", Noise(3000, 3)},
        {"in/Long.TXT", Repetitive(20000)},
        {"in/empty.bin", {}},
        {"in/sub/tiny", Bytes("x")},
    };
    std::vector<std::string> paths;
    for (const auto& [relative, data] : files)
        paths.push_back(Put(relative, data));
    // Both passes write the same out.pak, so the compressed pass also replaces the archive from
    // the first pass.
    for (const bool compress : {false, true})
    {
        std::vector<std::string> args = {"create", (m_dir / "out.pak").string()};
        if (compress) args.push_back("--compress");
        args.insert(args.end(), paths.begin(), paths.end());
        const ToolRun run = Exec(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        const std::string written = ReadAll(m_dir / "out.pak");
        const std::vector<uint8_t> expected = Expected(files, compress);
        EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected) << "compress=" << compress;
    }
}

TEST_F(PakTool, CreateReplacesAnExistingArchiveWhole)
{
    // The 50000-byte placeholder is far longer than the new archive, so any leftover tail would
    // make the byte comparison fail.
    const std::string archive = Put("out.pak", std::vector<uint8_t>(50000, 'z'));
    const std::string input = Put("a.txt", Bytes("abc"));
    ASSERT_EQ(Exec({"create", archive, input}).status, 0);
    const std::string written = ReadAll(archive);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()),
              Expected({{"a.txt", Bytes("abc")}}, false));
}

TEST_F(PakTool, ListsAnIndependentArchiveInIndexOrder)
{
    const auto text = Repetitive(4000);
    // The two script.txt entries must both be listed, in index order, not merged.
    const auto bytes = Serialize(
        {Stored("script.txt", Bytes("abc")), Packed("text.txt", text), Stored("script.txt", Bytes("again"))});
    const std::string archive = Put("in.pak", bytes);
    const ToolRun run = Exec({"list", archive});
    ASSERT_EQ(run.status, 0) << run.err;
    // The packed size comes from the same zlib call Serialize used, and each line reads name,
    // stored size, real size and flags, separated by tabs.
    const std::string packed = std::to_string(Zlib(text).size());
    EXPECT_EQ(run.out, "script.txt\t3\t3\t0\ntext.txt\t" + packed + "\t4000\t1\nscript.txt\t5\t5\t0\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(PakTool, ListingEscapesControlCharactersInNames)
{
    // Names from an archive made elsewhere: a line feed, a terminal escape sequence, a tab, a C1 control
    // in UTF-8, a lone byte that is no UTF-8, and a plain accented name that stays as it is.
    const auto bytes =
        Serialize({Stored("two\nlines.txt", Bytes("a")), Stored("\x1b[2Jred\x1b[0m", Bytes("b")),
                   Stored("tab\there", Bytes("c")), Stored("c1\xc2\x9b.txt", Bytes("d")),
                   Stored("lone\xff.txt", Bytes("e")), Stored("caf\xc3\xa9.txt", Bytes("f"))});
    const ToolRun run = Exec({"list", Put("odd.pak", bytes)});
    ASSERT_EQ(run.status, 0) << run.err;
    // Each offending byte becomes \x and two lower-case hex digits; the C1 control and the lone
    // 0xff are escaped byte by byte, while the valid UTF-8 name is kept as it is.
    EXPECT_EQ(run.out, "two\\x0alines.txt\t1\t1\t0\n"
                       "\\x1b[2Jred\\x1b[0m\t1\t1\t0\n"
                       "tab\\x09here\t1\t1\t0\n"
                       "c1\\xc2\\x9b.txt\t1\t1\t0\n"
                       "lone\\xff.txt\t1\t1\t0\n"
                       "caf\xc3\xa9.txt\t1\t1\t0\n");

    // Such names are refused when an archive is made, and nothing is written.
    for (const std::string name : {"new\nline.txt", "esc\x1b[31m.txt"})
    {
        // Put makes an input file whose own name holds the control character.
        const ToolRun create = Exec({"create", (m_dir / "new.pak").string(), Put(name, Bytes("x"))});
        EXPECT_EQ(create.status, 1) << name;
        EXPECT_NE(create.err.find("control character"), std::string::npos) << create.err;
        // The first newline must be the last character, so the message is one line; echoing the
        // raw name would add a line break or an ESC byte.
        EXPECT_EQ(create.err.find('\n'), create.err.size() - 1) << create.err;
        EXPECT_EQ(create.err.find('\x1b'), std::string::npos) << create.err;
        EXPECT_FALSE(fs::exists(m_dir / "new.pak"));
    }
}

TEST_F(PakTool, ExtractsMembersByteForByte)
{
    const auto text = Repetitive(7000);
    const auto noise = Noise(5000, 9);
    const std::string archive =
        Put("in.pak", Serialize({Packed("text.txt", text), Stored("noise.bin", noise),
                                 Stored("text.txt", Bytes("shadowed")), Stored("empty", {})}));
    const fs::path one = m_dir / "one.txt";
    // "TEXT.Txt" must match text.txt despite the case, and the first of the two text.txt entries
    // wins, so the file holds the unpacked text and not "shadowed".
    ASSERT_EQ(Exec({"extract", archive, "TEXT.Txt", one.string()}).status, 0);
    const std::string got = ReadAll(one);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), text);

    // Neither folder exists yet, so --all must create the whole path.
    const fs::path all = m_dir / "all" / "deeper";
    const ToolRun run = Exec({"extract", archive, "--all", all.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(all))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    // The duplicate name gives a single file, and the content check below shows it holds the first
    // entry's data.
    EXPECT_EQ(names, (std::vector<std::string>{"empty", "noise.bin", "text.txt"}));
    const std::string gotText = ReadAll(all / "text.txt");
    const std::string gotNoise = ReadAll(all / "noise.bin");
    EXPECT_EQ(std::vector<uint8_t>(gotText.begin(), gotText.end()), text);
    EXPECT_EQ(std::vector<uint8_t>(gotNoise.begin(), gotNoise.end()), noise);
    EXPECT_EQ(fs::file_size(all / "empty"), 0u);
}

TEST_F(PakTool, ErrorsGiveOneLineAndNonZeroStatus)
{
    // The declared real size of 101 does not match the 100 bytes the block inflates to.
    auto badMember = Packed("bad.txt", Repetitive(100));
    badMember.realSize = 101;
    auto unsafe = Stored("../escaped.txt", Bytes("x"));
    const std::string good = Put("good.pak", Serialize({Stored("a.txt", Bytes("a"))}));
    // The version bytes 0 and 5 replace the defaults 0x00 and 0x04.
    const std::string wrongVersion = Put("version.pak", Serialize({Stored("a.txt", Bytes("a"))}, {}, 0, 5));
    // An entry count of 1000 with only one entry in the index.
    const std::string damaged = Put("damaged.pak", Serialize({Stored("a.txt", Bytes("a"))}, 1000u));
    const std::string member = Put("member.pak", Serialize({badMember}));
    const std::string escape = Put("escape.pak", Serialize({unsafe}));
    const std::string input = Put("input.txt", Bytes("x"));
    struct ErrorCase
    {
        std::vector<std::string> args;
        std::string inMessage;
    };
    // Each case pairs the arguments with a fragment that must appear in stderr.
    const std::vector<ErrorCase> table = {
        {{}, "usage"},
        {{"frobnicate"}, "usage"},
        {{"list"}, "usage"},
        {{"list", (m_dir / "missing.pak").string()}, "missing.pak"},
        {{"list", wrongVersion}, "version.pak"},
        {{"list", damaged}, "entry count"},
        {{"list", input}, "not a PAK archive"},
        {{"list", m_dir.string()}, "not a regular file"},
        {{"extract", good, "nothing.txt", (m_dir / "x").string()}, "nothing.txt"},
        {{"extract", member, "bad.txt", (m_dir / "x").string()}, "does not unpack"},
        {{"extract", member, "--all", (m_dir / "y").string()}, "does not unpack"},
        {{"extract", escape, "--all", (m_dir / "sub").string()}, "unsafe member name"},
        {{"extract", good, "a.txt", (m_dir / "no" / "such" / "folder").string()}, "cannot write"},
        {{"create", (m_dir / "new.pak").string(), (m_dir / "missing.txt").string()}, "missing.txt"},
        {{"create", (m_dir / "no" / "such" / "x.pak").string(), input}, "Cannot write"},
    };
    for (const ErrorCase& c : table)
    {
        const ToolRun run = Exec(c.args);
        const std::string label = c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back();
        EXPECT_NE(run.status, 0) << label;
        EXPECT_EQ(run.out, "") << label;
        // This check matters, since on an empty string find returns npos and size() - 1 wraps to
        // npos, so the next check alone would pass.
        ASSERT_FALSE(run.err.empty()) << label;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << label << ": " << run.err;
        EXPECT_NE(run.err.find(c.inMessage), std::string::npos) << label << ": " << run.err;
    }
    // "../escaped.txt" extracted under m_dir/sub would land in m_dir, and m_dir/x is the target of
    // both failed single extracts.
    EXPECT_FALSE(fs::exists(m_dir / "new.pak"));
    EXPECT_FALSE(fs::exists(m_dir / "escaped.txt"));
    EXPECT_FALSE(fs::exists(m_dir / "x")) << "nothing written for a damaged member";
}

// The archive the build embeds in the player.
TEST_F(PakTool, ShowArchiveListsTheTopScript)
{
    const fs::path pak = fs::path(ZEPHO_BINARY_DIR) / "VELKO.PAK";
    // VELKO.PAK is the archive the build embeds in the player, so it exists only when the player
    // is built.
    if (!fs::exists(pak)) GTEST_SKIP() << "the player (and its show archive) is not built";
    const ToolRun run = Exec({"list", pak.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("script.txt\t"), std::string::npos) << run.out;
}
