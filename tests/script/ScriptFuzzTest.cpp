// Random and mutated scripts through the reader and the block parsers: every input either loads or stops
// with a reported script error; nothing crashes, hangs or grows without bound.
#include "ScriptTestSupport.h"

#include "core/Exceptions.h"
#include "script/ScriptLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <unistd.h>

namespace
{
// Pool of pieces that RandomScript and Mutate draw from. It holds keywords, assignment and
// arithmetic operators, braces, quote and comment markers, the tag characters "$" and "|", blanks
// and line ends, numbers including nan, inf and 1e30, and the names of the in-memory files, so
// that an INCLUDE can reach a real file. CR LF is listed three times, so it is drawn three times
// as often as any single entry.
const char* const kTokens[] = {
    "PART",        "TIME",       "CREATE",    "UPDATE",    "DELETE",
    "END",         "PARTEND",    "DESC",      "NAME",      "INSERT",
    "Bottom",      "Top",        "MOVE",      "RESTART",   "Yes",
    "DEFINE",      "INCLUDE",    "LOGSCRIPT", "SHOWFPS",   "SEARCHPAK_FIRST",
    "MUSICSTREAM", "StartTime",  "A",         "B",         "X",
    "=",           "+=",         "-=",        "*=",        "/=",
    "+",           "-",          "*",         "/",         "{",
    "}",           ";",          "\"",        "(",         ")",
    "//",          "/*",         "*/",        "$",         "|",
    " ",           "\t",         "\r\n",      "\r\n",      "\r\n",
    "\n",          "\r",         "0",         "1.5",       "-1",
    "80",          "nan",        "inf",       "1e30",      "a.txt",
    "b.txt",       "Script.txt", "\"a.txt\"", "\"b.txt\"",
};

// Mutation seed that puts most statement kinds side by side: global options, both DEFINE forms,
// macro arithmetic and a compound assignment, nested CREATE/UPDATE/DELETE blocks, a TIME with no
// space before its brace, an include and both comment styles. Small edits therefore land near many
// parser paths.
const std::string kSeed = CrLf({
    "LOGSCRIPT Yes;",
    "DEFINE \"A = 1\";",
    "DEFINE B=2",
    "SEARCHPAK_FIRST Yes;",
    "PART {",
    "  MUSICSTREAM \"m.mp3\";",
    "  TIME 80{",
    "    PARTEND;",
    "  };",
    "  TIME -1 {",
    "    CREATE \"MDLPlayer\" {",
    "      NAME scene; INSERT Bottom;",
    "      StartTime A+B;",
    "      X+=1;",
    "      CREATE Fog { FogStart 1; };",
    "      UPDATE Fog {",
    "        RESTART Yes;",
    "      }",
    "    };",
    "    UPDATE scene { MOVE Top; }",
    "    DELETE scene {",
    "    }",
    "  }",
    "  INCLUDE \"a.txt\";",
    "}",
    "/* comment",
    " */ // more",
});

// Joins 0 to 199 pieces. Each piece is a token from kTokens or, one time in ten, a single
// arbitrary byte, which may be zero. About a third of the pieces are followed by a space. A count
// of 0 gives an empty script.
std::string RandomScript(std::mt19937& rng)
{
    std::string text;
    const size_t count = rng() % 200;
    for (size_t i = 0; i < count; ++i)
    {
        if (rng() % 10 == 0)
            text += static_cast<char>(rng() % 256);
        else
            text += kTokens[rng() % (sizeof(kTokens) / sizeof(kTokens[0]))];
        if (rng() % 3 == 0) text += ' ';
    }
    return text;
}

// Applies 1 to 8 edits at random positions: overwrite one byte, erase up to 16 bytes, insert a
// token, duplicate a following slice of up to 63 bytes in place, or insert a run of 1 to 4 copies
// of one marker character. The loop stops early if erasing leaves the text empty, because a
// position needs a non-empty string.
std::string Mutate(std::string text, std::mt19937& rng)
{
    const size_t edits = 1 + rng() % 8;
    for (size_t i = 0; i < edits && !text.empty(); ++i)
    {
        // pos is always below text.size(), so every edit starts inside the string; erase clips its
        // count at the end of the text.
        const size_t pos = rng() % text.size();
        switch (rng() % 5)
        {
        case 0:
            text[pos] = static_cast<char>(rng() % 256);
            break;
        case 1:
            text.erase(pos, 1 + rng() % 16);
            break;
        case 2:
            text.insert(pos, kTokens[rng() % (sizeof(kTokens) / sizeof(kTokens[0]))]);
            break;
        case 3:
        {
            // The copy is clipped to the bytes from pos onward. For example, with a size of 10 and
            // pos 7 at most 3 bytes are copied, so substr never reads past the end.
            const size_t length = std::min<size_t>(text.size() - pos, rng() % 64);
            text.insert(pos, text.substr(pos, length));
            break;
        }
        default:
            // These characters are the block, quote, tag and line-end markers, so runs of them
            // stress block nesting, quoting and line tagging.
            text.insert(pos, std::string(1 + rng() % 4, "{}\"$\r\n"[rng() % 6]));
            break;
        }
    }
    return text;
}

// Silences stderr (every fatal error writes its text there) for the scope.
class QuietStderr
{
public:
    // Flushes pending output first so that it still reaches the real stderr, then keeps a
    // duplicate of descriptor 2 and points descriptor 2 at /dev/null. Closing the FILE afterwards
    // leaves descriptor 2 open, since dup2 made it a separate descriptor. If /dev/null cannot be
    // opened, stderr stays as it was.
    QuietStderr()
    {
        std::fflush(stderr);
        m_saved = dup(2);
        FILE* null = std::fopen("/dev/null", "w");
        if (null)
        {
            dup2(fileno(null), 2);
            std::fclose(null);
        }
    }
    // Flushes before restoring, so text buffered while silenced is discarded rather than printed
    // later.
    ~QuietStderr()
    {
        std::fflush(stderr);
        if (m_saved >= 0)
        {
            dup2(m_saved, 2);
            close(m_saved);
        }
    }

private:
    // Stays -1 if dup failed; the destructor then leaves descriptor 2 where it points.
    int m_saved = -1;
};

// Loads the files; returns false when the load stopped with a script error. Checks what a successful
// load must give.
bool LoadAndCheck(MemoryFiles& files)
{
    CSequencer sequencer(nullptr);
    CScriptParser parser(&sequencer, files.Reader());
    try
    {
        // Only CUserException counts as a script error; any other exception escapes and fails the
        // test.
        parser.Load("Script.txt");
    }
    catch (const CUserException&)
    {
        return false;
    }
    for (const auto& part : sequencer.Parts())
    {
        const auto& blocks = part->TimeBlocks();
        // Time blocks must come out in ascending order, with NaN times only at the end. A NaN
        // followed by a number fails, and so does a larger time followed by a smaller one.
        for (size_t i = 1; i < blocks.size(); ++i)
        {
            const float a = blocks[i - 1].time, b = blocks[i].time;
            EXPECT_TRUE(std::isnan(b) || (!std::isnan(a) && a <= b));
        }
    }
    std::ostringstream log;
    WriteScriptLog(sequencer, log);
    // rfind with position 0 only tests whether the page starts with "<HTML>".
    EXPECT_EQ(log.str().rfind("<HTML>", 0), 0u);
    return true;
}

TEST(ScriptFuzz, RandomAndMutatedScripts)
{
    QuietStderr quiet;
    // A fixed seed makes every generated script repeatable, so a failing index can be reproduced.
    std::mt19937 rng(20061215);
    int loaded = 0, failed = 0;
    for (int i = 0; i < 20000; ++i)
    {
        MemoryFiles files;
        // Even iterations mutate the seed and a small a.txt script that includes b.txt; odd
        // iterations use random text. b.txt is random either way.
        const bool mutate = (i % 2) == 0;
        files.files["Script.txt"] = mutate ? Mutate(kSeed, rng) : RandomScript(rng);
        files.files["a.txt"] =
            mutate ? Mutate(CrLf({"TIME 5 {", "DESC x;", "}", "INCLUDE b.txt;"}), rng) : RandomScript(rng);
        files.files["b.txt"] = RandomScript(rng);
        if (LoadAndCheck(files))
            ++loaded;
        else
            ++failed;
        // HasFailure stays true once any expectation has failed, so this stops the loop at the
        // first bad script and prints that script.
        ASSERT_FALSE(::testing::Test::HasFailure()) << "script " << i << ":\n" << files.files["Script.txt"];
    }
    // Both outcomes occur: the inputs reach the parsers as well as the error paths.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(failed, 100);
}

// On random text cut to at most 80 bytes, a found statement must give a non-empty keyword with no
// blank, tab, semicolon or closing brace, and a value with no quote. A statement that is not found
// must leave the value empty.
TEST(ScriptFuzz, RandomStatementsSplitCleanly)
{
    std::mt19937 rng(7);
    std::string keyword, value;
    for (int i = 0; i < 20000; ++i)
    {
        const std::string line = RandomScript(rng).substr(0, 80);
        if (!CScriptParser::SplitStatement(line, keyword, value))
        {
            EXPECT_TRUE(value.empty());
            continue;
        }
        EXPECT_FALSE(keyword.empty());
        EXPECT_EQ(keyword.find_first_of(" \t;}"), std::string::npos) << line;
        EXPECT_EQ(value.find('"'), std::string::npos) << line;
    }
}

// Inputs aimed at size and depth limits: 1 MiB of random bytes, 200000 braces of one kind, very
// long words and lines, a huge macro chain, keywords without values, and thousands of bare line
// ends.
TEST(ScriptFuzz, HostileShapes)
{
    QuietStderr quiet;
    std::mt19937 rng(99);
    // 1 << 20 is 1048576 bytes.
    std::string garbage(1 << 20, '\0');
    for (char& c : garbage)
        c = static_cast<char>(rng() % 256);

    // The chain has 30001 operands, far beyond the 101 that Substitute already rejects, so loading
    // it must stop with a script error.
    std::string longChain = "DEFINE A=1\r\nX A";
    for (int i = 0; i < 30000; ++i)
        longChain += "+A";
    longChain += "\r\n";

    // 1: loads, 0: stops with a script error, -1: either.
    const std::vector<std::pair<std::string, int>> scripts = {
        {garbage, -1},
        {std::string(200000, '{'), 1},
        {std::string(200000, '}'), 1},
        {"\"" + kSeed, 0}, // one unbalanced quote keeps the comments; the include is missing
        {CrLf({"PART {", "TIME 1 {", std::string(100000, 'x') + " " + std::string(100000, 'y')}), 1},
        {std::string(300000, 'a'), 1}, // one line far longer than a read line
        {longChain, 0},
        {CrLf({"DEFINE", "INCLUDE", "DEFINE=", "INCLUDE;"}), 0},
        {std::string(5000, '\n'), 1},
        {std::string(5000, '\r'), 1},
    };
    for (const auto& [script, expected] : scripts)
    {
        MemoryFiles files;
        files.files["Script.txt"] = script;
        const bool loaded = LoadAndCheck(files);
        // For an outcome of -1 only the load's own checks in LoadAndCheck apply; the input must
        // still finish without a crash.
        if (expected >= 0)
        {
            EXPECT_EQ(loaded, expected == 1) << script.substr(0, 60);
        }
    }
}
} // namespace
