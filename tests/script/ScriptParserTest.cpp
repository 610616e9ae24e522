// The script reader: statement splitting, macro arithmetic, reading tagged text, the preprocessing passes
// and includes.
#include "ScriptTestSupport.h"

#include "core/Exceptions.h"
#include "core/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace
{
// One SplitStatement case. found is the expected return value; keyword and value are checked only
// when found is true.
struct SplitCase
{
    const char* name;
    std::string line;
    bool found;
    std::string keyword;
    std::string value;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitStatementTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitStatementTest, GivesKeywordAndValue)
{
    const SplitCase& c = GetParam();
    // Both outputs start as "stale", so a found case that fails to overwrite them is caught, and a
    // case that is not found must clear value.
    std::string keyword = "stale", value = "stale";
    EXPECT_EQ(CScriptParser::SplitStatement(c.line, keyword, value), c.found) << c.line;
    if (c.found)
    {
        EXPECT_EQ(keyword, c.keyword) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
    else
    {
        EXPECT_EQ(value, "") << c.line;
    }
}

// The cases set out the splitting rules. The keyword ends at a blank or slash. The value is the
// first word after blanks and ends at a blank, semicolon or opening brace. Quotes keep blanks,
// semicolons and braces. Parentheses keep everything up to the first closing one ("(1, 2;3)" gives
// "1, 2;3"). A keyword with no separator after it, a leading brace or a comment is not a
// statement. For example, "PART{" is not found, but "PART {" gives PART with an empty value.
INSTANTIATE_TEST_SUITE_P(
    Statements, SplitStatementTest,
    ::testing::Values(
        SplitCase{"TimeWithBrace", "TIME 80{", true, "TIME", "80"},
        SplitCase{"QuotedValueWithBrace", "CREATE \"MDLPlayer\"{", true, "CREATE", "MDLPlayer"},
        SplitCase{"QuotedValueWithSemicolon", "Texture \"metaball.jpg\";", true, "Texture", "metaball.jpg"},
        SplitCase{"NumberWithSemicolon", "XScale 1.05;", true, "XScale", "1.05"},
        SplitCase{"KeywordSpaceBrace", "PART {", true, "PART", ""},
        SplitCase{"KeywordBraceWithoutSpace", "PART{", false, "", ""},
        SplitCase{"ClosingBrace", "}", false, "", ""},
        SplitCase{"ClosingBraceSemicolon", "};", false, "", ""},
        SplitCase{"KeywordThenClosingBrace", "Key}", false, "", ""},
        SplitCase{"Comment", "// a comment", false, "", ""},
        SplitCase{"CommentAfterKeyword", "Key//comment", false, "", ""},
        SplitCase{"SlashStartsValue", "Key /x", true, "Key", "/x"},
        SplitCase{"SlashAfterKeyword", "Key/x 1", true, "Key", "x"},
        SplitCase{"TrailingSlash", "Key/", true, "Key", ""},
        SplitCase{"LeadingBlanksAndSemicolon", "\t ;Key\tValue", true, "Key", "Value"},
        SplitCase{"KeywordAlone", "Key", false, "", ""}, SplitCase{"EmptyLine", "", false, "", ""},
        SplitCase{"KeywordSemicolon", "Key;", true, "Key", ""},
        SplitCase{"QuotedValueKeepsSeparators", "Text \"a b;c{d\tx\"", true, "Text", "a b;c{d\tx"},
        SplitCase{"ParenthesisedValue", "Val (1, 2;3)", true, "Val", "1, 2;3"},
        SplitCase{"QuotedParentheses", "Val \"(x y)\"", true, "Val", "(x y)"},
        SplitCase{"NestedParentheses", "Val ((a b))", true, "Val", "a"},
        SplitCase{"BraceEndsValue", "Val a{b", true, "Val", "a"},
        SplitCase{"FirstWordOfValue", "Val   \t value  more", true, "Val", "value"},
        SplitCase{"SemicolonCarriageReturn", "PARTEND;\r", true, "PARTEND", ""},
        SplitCase{"KeywordCarriageReturn", "END\r", false, "", ""},
        SplitCase{"QuotedClosingBrace", "Key \"}\"", true, "Key", "}"},
        SplitCase{"EmptyQuotesThenWord", "Key \"\"x", true, "Key", "x"},
        SplitCase{"QuotedKeyword", "\"Key\" v", true, "\"Key\"", "v"},
        SplitCase{"UnclosedQuote", "Key \"open", true, "Key", "open"},
        SplitCase{"QuotedDoubleSlash", "Key \"a//b\";", true, "Key", "a//b"},
        SplitCase{"BraceInsideValue", "Key a}b", true, "Key", "a}b"}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// A parser whose macro table holds the given "name=value" definitions.
CScriptParser ParserWithMacros(const std::vector<std::string>& definitions)
{
    // The reader never opens a file, so only the given definitions shape the parser. Each one
    // becomes a CR LF terminated DEFINE line passed to CollectDefinitions.
    CScriptParser parser(nullptr, [](const std::string&, std::string&) { return false; });
    std::string text;
    for (const std::string& d : definitions)
        text += "DEFINE " + d + "\r\n";
    parser.CollectDefinitions(text);
    return parser;
}

struct SubstituteCase
{
    const char* name;
    std::vector<std::string> macros;
    std::string value;
    bool substituted;
    std::string result;
};

void PrintTo(const SubstituteCase& c, std::ostream* os)
{
    *os << c.name;
}

class SubstituteTest : public ::testing::TestWithParam<SubstituteCase>
{
};

// Substitute returns true only when a macro name occurs in the value, and then replaces the value
// with the result printed to three decimals. When it returns false, the value must be left
// unchanged.
TEST_P(SubstituteTest, AppliesTheMacroArithmetic)
{
    const SubstituteCase& c = GetParam();
    CScriptParser parser = ParserWithMacros(c.macros);
    std::string value = c.value;
    EXPECT_EQ(parser.Substitute(value), c.substituted) << c.value;
    EXPECT_EQ(value, c.result) << c.value;
}

// Outcomes the cases pin down: 8.8-0.1 gives "8.700". Division by zero leaves the macro's value,
// so 6/0 gives "6.000". Digits after an operator are read with their blanks dropped, so "A+ 2 5"
// with A=1 gives 26. A word after an operator adds nothing. With both A and AB defined, "AB" takes
// A's value. A leading "=" or an unknown name before "=" is not substituted.
INSTANTIATE_TEST_SUITE_P(
    Values, SubstituteTest,
    ::testing::Values(
        // A is visited first by name; the left operand is always the macro's own value.
        SubstituteCase{"SecondMacroPlusFirst", {"A=1", "B=2"}, "B+A", true, "2.000"},
        SubstituteCase{"FirstMacroPlusSecond", {"A=1", "B=2"}, "A+B", true, "3.000"},
        SubstituteCase{
            "LongNameMinusNumber", {"BeatGelatineuxVelko=8.8"}, "BeatGelatineuxVelko-0.1", true, "8.700"},
        SubstituteCase{"LongNamePlusNumber",
                       {"CrabeEnversDanubeStart=18"},
                       "CrabeEnversDanubeStart+4.9",
                       true,
                       "22.900"},
        SubstituteCase{"DivideByZero", {"A=6"}, "A/0", true, "6.000"},
        SubstituteCase{"CompoundDivideByZero", {"A=6"}, "A/=0", true, "6.000"},
        SubstituteCase{"Divide", {"A=6"}, "A/4", true, "1.500"},
        SubstituteCase{"Multiply", {"A=6"}, "A*2", true, "12.000"},
        SubstituteCase{"MacroAlone", {"A=1"}, "A", true, "1.000"},
        SubstituteCase{"UnknownName", {"A=1"}, "B", false, "B"},
        SubstituteCase{"PlusWord", {"A=1"}, "A+foo", true, "1.000"},
        SubstituteCase{"PlusSpacedDigits", {"A=1"}, "A+ 2 5", true, "26.000"},
        SubstituteCase{"LeadingEquals", {"A=1"}, "=A", false, "=A"},
        SubstituteCase{"AssignToUnknownName", {"A=1"}, "Q=A", false, "Q=A"},
        SubstituteCase{"AssignToMacro", {"A=1"}, "A=5", true, "1.000"},
        SubstituteCase{"NumberPlusMacro", {"A=2", "B=3"}, "5+B", true, "6.000"},
        SubstituteCase{"ShorterNameMatchesFirst", {"A=1", "AB=5"}, "AB", true, "1.000"},
        SubstituteCase{"LeftToRightChain", {"A=1", "B=2", "C=3"}, "A+B*C", true, "7.000"},
        SubstituteCase{"NegativeSquared", {"X=-2.5"}, "X*X", true, "6.250"},
        SubstituteCase{"NoMacros", {}, "anything", false, "anything"}),
    [](const ::testing::TestParamInfo<SubstituteCase>& info) { return std::string(info.param.name); });

// A compound operator stores its result back into the table: X+=1 three times gives 1, 2 and 3 and
// leaves X at 3. A/=0 leaves A unchanged at 2.
TEST(Substitute, CompoundOperatorsWriteBack)
{
    CScriptParser parser = ParserWithMacros({"X=0"});
    for (const char* expected : {"1.000", "2.000", "3.000"})
    {
        std::string value = "X+=1";
        ASSERT_TRUE(parser.Substitute(value));
        EXPECT_EQ(value, expected);
    }
    EXPECT_EQ(parser.Macros().at("X"), 3.0f);

    CScriptParser other = ParserWithMacros({"A=6"});
    std::string value = "A-=2";
    other.Substitute(value);
    EXPECT_EQ(value, "4.000");
    EXPECT_EQ(other.Macros().at("A"), 4.0f);
    value = "A*=0.5";
    other.Substitute(value);
    EXPECT_EQ(other.Macros().at("A"), 2.0f);
    value = "A/=0";
    other.Substitute(value);
    EXPECT_EQ(other.Macros().at("A"), 2.0f);
}

// A chain of 101 operands throws, while one of 21 operands is still evaluated (21 ones give
// 21.000), so the limit lies between those two lengths.
TEST(Substitute, LongOperatorChainsAreAnError)
{
    CScriptParser parser = ParserWithMacros({"A=1"});
    std::string value = "A";
    for (int i = 0; i < 100; ++i)
        value += "+A";
    EXPECT_THROW(parser.Substitute(value), CUserException);
    value = "A";
    for (int i = 0; i < 20; ++i)
        value += "+A";
    ASSERT_TRUE(parser.Substitute(value));
    EXPECT_EQ(value, "21.000");
}

// DEFINE is found anywhere, even after "Key x" on a line. Each definition is overwritten with
// spaces, so the text length and the tags stay in place. Only definitions with both a name and a
// value are kept: "=4" and "W" are dropped, "Z=abc" stores 0, and the later definitions of Y
// override earlier ones, ending at 4.
TEST(Definitions, AreCollectedAnywhereAndBlanked)
{
    CScriptParser parser(nullptr, [](const std::string&, std::string&) { return false; });
    std::string text =
        "f|1$DEFINE \"IncrementAnimMain = 0.2\";\r\nf|2$Key xDEFINE Y=3\r\nf|3$DEFINE Z=abc\r\n"
        "f|4$DEFINE =4\r\nf|5$DEFINE W\r\nf|6$DEFINE Y = 9\r\nf|7$DEFINE \"Y = 4\"\r\n";
    const std::string before = text;
    parser.CollectDefinitions(text);
    ASSERT_EQ(text.size(), before.size());
    // The two bytes after the tag are now blanks where the quoted definition began.
    EXPECT_EQ(text.substr(0, 6), "f|1$  ");
    EXPECT_EQ(text.substr(text.find("f|2$"), 12), "f|2$Key x   ");
    EXPECT_EQ(text.find("DEFINE"), std::string::npos);
    const std::map<std::string, float> expected{{"IncrementAnimMain", 0.2f}, {"Y", 4.0f}, {"Z", 0.0f}};
    EXPECT_EQ(parser.Macros(), expected);
}

// Each line gets the prefix "name|number$" and ends with CR LF, with numbers starting at 1. One
// extra CR LF follows the last line, so even an empty file gives "\r\n".
TEST(ReadTaggedFile, TagsEveryLine)
{
    struct Case
    {
        std::string contents;
        std::string tagged;
    };
    const std::vector<Case> cases = {
        {"a\r\nb\r\n", "f|1$a\r\nf|2$b\r\n\r\n"},
        // LF line ends read as CR LF line ends; mixed ones too.
        {"ab\ncd\n", "f|1$ab\r\nf|2$cd\r\n\r\n"},
        {"ab\r\ncd\nef\r\n", "f|1$ab\r\nf|2$cd\r\nf|3$ef\r\n\r\n"},
        // A last line without a line end keeps all its bytes; a CR at the very end is a line end.
        {"a\r\nbc", "f|1$a\r\nf|2$bc\r\n\r\n"},
        {"a\nbc\r", "f|1$a\r\nf|2$bc\r\n\r\n"},
        // Only the CR right before the LF belongs to the line end.
        {"a\r\r\nb\rc\n", "f|1$a\r\r\nf|2$b\rc\r\n\r\n"},
        // An empty line is an empty statement and never ends the reading, whatever its line end.
        {"a\r\n\nb\r\n", "f|1$a\r\nf|2$\r\nf|3$b\r\n\r\n"},
        {"a\r\n\r\nb\r\n", "f|1$a\r\nf|2$\r\nf|3$b\r\n\r\n"},
        {"a\n\n\nb", "f|1$a\r\nf|2$\r\nf|3$\r\nf|4$b\r\n\r\n"},
        {"\n", "f|1$\r\n\r\n"},
        {"", "\r\n"},
        // A zero byte ends its line.
        {std::string("a\0b\r\nc\r\n", 8), "f|1$a\r\nf|2$c\r\n\r\n"},
    };
    for (const Case& c : cases)
    {
        MemoryFiles files;
        files.files["f"] = c.contents;
        CScriptParser parser(nullptr, files.Reader());
        EXPECT_EQ(parser.ReadTaggedFile("f"), c.tagged);
    }
}

TEST(ReadTaggedFile, SplitsLongLinesWithoutLosingBytes)
{
    MemoryFiles files;
    files.files["f"] = std::string(70000, 'x') + "\r\ny\r\n";
    CScriptParser parser(nullptr, files.Reader());
    // A 70000-byte line is cut into one MaxReadLine piece and the rest. Each piece is tagged as
    // its own line, so "y" is numbered 3, and no byte is lost.
    const std::string expected = "f|1$" + std::string(CScriptParser::MaxReadLine, 'x') + "\r\nf|2$" +
                                 std::string(70000 - CScriptParser::MaxReadLine, 'x') + "\r\nf|3$y\r\n\r\n";
    EXPECT_EQ(parser.ReadTaggedFile("f"), expected);
}

TEST(ReadTaggedFile, LineEndAtTheLengthLimitIsStillALineEnd)
{
    MemoryFiles files;
    // The CR is the last byte the first piece can hold; the LF follows it.
    files.files["f"] = std::string(CScriptParser::MaxReadLine - 1, 'x') + "\r\ny\n";
    CScriptParser parser(nullptr, files.Reader());
    // The CR LF is still read as one line end even though the LF lies past the first piece, so no
    // empty extra line appears.
    EXPECT_EQ(parser.ReadTaggedFile("f"),
              "f|1$" + std::string(CScriptParser::MaxReadLine - 1, 'x') + "\r\nf|2$y\r\n\r\n");
}

TEST(ReadTaggedFile, MissingFileIsFatal)
{
    MemoryFiles files;
    CScriptParser parser(nullptr, files.Reader());
    try
    {
        parser.ReadTaggedFile("nofile.txt");
        FAIL() << "no error";
    }
    catch (const CUserException& e)
    {
        // The message names the file exactly as it was requested.
        EXPECT_EQ(e.Text(), "ScriptParser : Unable to open file [nofile.txt]");
    }
}

TEST(RemoveComments, FollowsQuotesAndSlashes)
{
    struct Case
    {
        std::string in, out;
    };
    // A line comment keeps its line end. A block comment is removed together with the line ends
    // inside it. An unclosed block comment drops the rest of the text. Comment markers inside
    // quotes are kept.
    const std::vector<Case> cases = {
        {"a // b\r\nc", "a \r\nc"},
        {"\"a // b\"\r\n", "\"a // b\"\r\n"},
        {"a /* b \r\n c */ d", "a  d"},
        {"a /* never closed\r\nx", "a "},
        {"a/b", "a/b"},
        // The character after a single "/" is copied unexamined: this quote does not open a string.
        {"a/\"b // c\r\n", "a/\"b \r\n"},
        {"a/", "a"},
        {"\"/*\" x", "\"/*\" x"},
        {"x /*/ y */z", "x z"},
        {"//only\r\n", "\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CScriptParser::RemoveComments(c.in), c.out) << c.in;
}

TEST(Preprocess, RewritesSubstitutedLines)
{
    MemoryFiles files;
    files.files["S"] = CrLf({"DEFINE B=8.8", "StartTime B-0.1;", "TIME B {", "Plain 1;"});
    CScriptParser parser(nullptr, files.Reader());
    const std::string text = parser.Preprocess(parser.ReadTaggedFile("S"));
    // The DEFINE line becomes 12 blanks. A substituted line is rewritten with the number, a blank
    // before its terminator and an extra LF after its CR LF. An unchanged line stays as it was.
    EXPECT_EQ(text, "S|1$            \r\n"
                    "S|2$StartTime 8.700 ;\r\n\n"
                    "S|3$TIME 8.800 {\r\n\n"
                    "S|4$Plain 1;\r\n\r\n");
}

TEST(Preprocess, MacrosAreUsableAboveTheirDefinition)
{
    MemoryFiles files;
    files.files["S"] = CrLf({"X M;", "DEFINE M=2"});
    CScriptParser parser(nullptr, files.Reader());
    // Definitions are collected over the whole text before any substitution, so M works on the
    // line above its definition.
    EXPECT_THAT(parser.Preprocess(parser.ReadTaggedFile("S")), HasSubstr("S|1$X 2.000 ;\r\n"));
}

TEST(Includes, InsertTheIncludedText)
{
    MemoryFiles files;
    files.files["Script.txt"] = CrLf({"A", "INCLUDE \"b.txt\";", "C"});
    files.files["b.txt"] = CrLf({"B"});
    CScriptParser parser(nullptr, files.Reader());
    const std::string text = parser.Preprocess(parser.ReadTaggedFile("Script.txt"));
    // The included text follows the tag of the include line. The 16-byte statement and its CR are
    // then overwritten by 17 blanks, leaving the LF.
    EXPECT_EQ(text, "Script.txt|1$A\r\nScript.txt|2$\r\nb.txt|1$B\r\n\r\n" + std::string(17, ' ') +
                        "\nScript.txt|3$C\r\n\r\n");
}

TEST(Includes, ShareTheMacroTableInReadingOrder)
{
    MemoryFiles files;
    files.files["Script.txt"] = CrLf({"DEFINE P=1", "X P;", "Y Q;", "INCLUDE \"b.txt\";", "W Q;"});
    files.files["b.txt"] = CrLf({"DEFINE Q=5", "Z P+Q;"});
    CScriptParser parser(nullptr, files.Reader());
    const std::string text = parser.Preprocess(parser.ReadTaggedFile("Script.txt"));
    EXPECT_THAT(text, HasSubstr("Script.txt|2$X 1.000 ;"));
    // The including file was substituted before its include was read.
    EXPECT_THAT(text, HasSubstr("Script.txt|3$Y Q;"));
    EXPECT_THAT(text, HasSubstr("Script.txt|5$W Q;"));
    EXPECT_THAT(text, HasSubstr("b.txt|2$Z 6.000 ;"));
}

TEST(Includes, ErrorsNameTheFileOrTheChain)
{
    struct Case
    {
        std::map<std::string, std::string> files;
        std::string message;
    };
    // A missing include names the file. A file that includes itself is caught even with different
    // letter case (SCRIPT.TXT and Script.txt), and the error lists the whole chain.
    const std::vector<Case> cases = {
        {{{"Script.txt", CrLf({"INCLUDE nope.txt;"})}}, "ScriptParser : Unable to open file [nope.txt]"},
        {{{"Script.txt", CrLf({"INCLUDE Script.txt;"})}},
         "ScriptParser : File [Script.txt] includes itself : Script.txt -> Script.txt"},
        {{{"Script.txt", CrLf({"INCLUDE a.txt;"})},
          {"a.txt", CrLf({"INCLUDE b.txt;"})},
          {"b.txt", CrLf({"INCLUDE SCRIPT.TXT;"})}},
         "ScriptParser : File [SCRIPT.TXT] includes itself : Script.txt -> a.txt -> b.txt -> SCRIPT.TXT"},
    };
    for (const Case& c : cases)
    {
        MemoryFiles files;
        files.files = c.files;
        CSequencer sequencer(nullptr);
        CScriptParser parser(&sequencer, files.Reader());
        try
        {
            parser.Load("Script.txt");
            ADD_FAILURE() << "no error for " << c.message;
        }
        catch (const CUserException& e)
        {
            EXPECT_EQ(e.Text(), c.message);
        }
    }
}

// Two limits are checked: nesting deeper than 64 files, and more than 4096 INCLUDE statements in
// total. The second limit stops a short chain from multiplying its work.
TEST(Includes, DeepAndExplodingIncludesStop)
{
    MemoryFiles deep;
    for (int i = 0; i < 100; ++i)
        deep.files[std::string("f") + std::to_string(i)] =
            CrLf({std::string("INCLUDE f") + std::to_string(i + 1) + ";"});
    {
        CScriptParser parser(nullptr, deep.Reader());
        try
        {
            parser.Load("f0");
            FAIL() << "no error";
        }
        catch (const CUserException& e)
        {
            EXPECT_THAT(e.Text(), HasSubstr("Includes nested deeper than 64 files"));
        }
    }
    // Each file includes the next twice: 2^40 inclusions unless stopped.
    MemoryFiles exploding;
    for (int i = 0; i < 40; ++i)
    {
        const std::string next = std::string("INCLUDE g") + std::to_string(i + 1) + ";";
        exploding.files[std::string("g") + std::to_string(i)] = CrLf({next, next});
    }
    exploding.files["g40"] = CrLf({"X 1;"});
    CScriptParser parser(nullptr, exploding.Reader());
    try
    {
        parser.Load("g0");
        FAIL() << "no error";
    }
    catch (const CUserException& e)
    {
        EXPECT_THAT(e.Text(), HasSubstr("More than 4096 INCLUDE statements"));
    }
}

// Any statement whose text contains INCLUDE is taken as an include. opened records the names
// requested, and the last one is empty.
TEST(Includes, AValueContainingTheWordIsAnInclude)
{
    MemoryFiles files;
    files.files["Script.txt"] = CrLf({"Texture INCLUDEME.png;"});
    CSequencer sequencer(nullptr);
    CScriptParser parser(&sequencer, files.Reader());
    EXPECT_THROW(parser.Load("Script.txt"), CUserException);
    // "INCLUDEME.png;" splits into that keyword and an empty value: the file name is empty.
    EXPECT_EQ(files.opened.back(), "");
}
} // namespace

namespace
{
// Routes log lines into the vector through the context pointer. The sink is cleared before the
// checks, so the vector is no longer referenced after the test. A macro with no number stores 0
// and logs exactly one warning; LF-only line ends and empty lines log nothing.
TEST(Warnings, MacrosWithoutANumber)
{
    std::vector<std::string> lines;
    SetLogSink([](void* context, const std::string& text)
               { static_cast<std::vector<std::string>*>(context)->push_back(text); },
               &lines);
    MemoryFiles files;
    // LF line ends and an empty line are ordinary: no warning for them.
    files.files["S"] = "DEFINE Speed=fast\r\nX 1;\nY 2;\r\n\nZ 3;\r\n";
    CScriptParser parser(nullptr, files.Reader());
    parser.Preprocess(parser.ReadTaggedFile("S"));
    SetLogSink(nullptr, nullptr);
    EXPECT_EQ(parser.Macros().at("Speed"), 0.0f);
    EXPECT_EQ(lines, (std::vector<std::string>{"Warning : ScriptParser : Macro [Speed] has no numeric value "
                                               "[fast]; 0 is used"}));
}
} // namespace
