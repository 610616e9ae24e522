// Parameter tables: the five types and their text forms, callbacks, accessors, strict and non-strict
// lookup, the error list and declaration clashes.
#include "core/ParameterTable.h"

#include "core/Exceptions.h"
#include "core/NameKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace
{
// Declares one parameter of each typed kind and two accessors, with Empty having no setter. The
// starting values of the fields below show what a SetParameter left untouched, and Count's
// callback counts how often it ran.
class CSample : public CParameterTable
{
public:
    explicit CSample(bool strict) : CParameterTable(strict)
    {
        DeclareInt("Count", &count, [this] { ++changes; });
        DeclareFloat("Scale", &scale);
        DeclareString("Texture", &texture);
        DeclareBool("Enabled", &enabled);
        DeclareVector("Position", &position);
        DeclareAccessor("Load",
                        [this](const std::string& text)
                        {
                            loaded = text;
                            return text == "ok";
                        });
        DeclareAccessor("Empty", nullptr);
    }

    int32_t count = 7;
    float scale = 1.0f;
    std::string texture = "default.png";
    bool enabled = true;
    ParamVector position{9, 9, 9, 9};
    std::string loaded;
    int changes = 0;
};

// The whole expected state after one SetParameter, so each case also checks that the other
// parameters kept their starting values.
struct TextCase
{
    const char* label;
    std::string name;
    std::string text;
    int32_t count;
    float scale;
    std::string texture;
    bool enabled;
    ParamVector position;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.label;
}

class TextForms : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(TextForms, ParseByType)
{
    const TextCase& c = GetParam();
    CSample sample(true);
    EXPECT_TRUE(sample.SetParameter(c.name, c.text));
    EXPECT_EQ(sample.count, c.count);
    EXPECT_EQ(sample.scale, c.scale);
    EXPECT_EQ(sample.texture, c.texture);
    EXPECT_EQ(sample.enabled, c.enabled);
    EXPECT_EQ(sample.position.x, c.position.x);
    EXPECT_EQ(sample.position.y, c.position.y);
    EXPECT_EQ(sample.position.z, c.position.z);
    EXPECT_EQ(sample.position.w, c.position.w);
}

// Matches CSample's starting position, for cases that leave Position alone.
const ParamVector kUnset{9, 9, 9, 9};

// Integers read leading digits, give 0 for no number and clamp at the int32 limits. Floats skip
// leading spaces, read an exponent and ignore a tail, so "  -2.5e1z" gives -25. Strings are taken
// verbatim, empty included. Only an exact "Yes" sets true, so "yes", "1", "TRUE" and "Yes " all
// set false. A vector takes up to three comma-separated values and keeps the old ones it does not
// reach. It always sets w to 0 and ignores a fourth value, and a space before the comma ends it
// after x.
INSTANTIATE_TEST_SUITE_P(
    Types, TextForms,
    ::testing::Values(
        TextCase{"CountPlain", "Count", "42", 42, 1.0f, "default.png", true, kUnset},
        TextCase{"CountLeadingDigits", "Count", "-3xyz", -3, 1.0f, "default.png", true, kUnset},
        TextCase{"CountNotANumber", "Count", "abc", 0, 1.0f, "default.png", true, kUnset},
        TextCase{"CountAboveRange", "Count", "99999999999", INT32_MAX, 1.0f, "default.png", true, kUnset},
        TextCase{"CountBelowRange", "Count", "-99999999999", INT32_MIN, 1.0f, "default.png", true, kUnset},
        TextCase{"ScalePlain", "Scale", "1.05", 7, 1.05f, "default.png", true, kUnset},
        TextCase{"ScaleSpacesExponentAndTail", "Scale", "  -2.5e1z", 7, -25.0f, "default.png", true, kUnset},
        TextCase{"ScaleNotANumber", "Scale", "x", 7, 0.0f, "default.png", true, kUnset},
        TextCase{"TextureWithSpacesAndCommas", "Texture", "a b,c.png", 7, 1.0f, "a b,c.png", true, kUnset},
        TextCase{"TextureEmpty", "Texture", "", 7, 1.0f, "", true, kUnset},
        TextCase{"EnabledYes", "Enabled", "Yes", 7, 1.0f, "default.png", true, kUnset},
        TextCase{"EnabledLowerCaseYes", "Enabled", "yes", 7, 1.0f, "default.png", false, kUnset},
        TextCase{"EnabledOne", "Enabled", "1", 7, 1.0f, "default.png", false, kUnset},
        TextCase{"EnabledTrue", "Enabled", "TRUE", 7, 1.0f, "default.png", false, kUnset},
        TextCase{"EnabledYesWithSpace", "Enabled", "Yes ", 7, 1.0f, "default.png", false, kUnset},
        TextCase{"PositionThreeValues", "Position", "1,2,3", 7, 1.0f, "default.png", true,
                 ParamVector{1, 2, 3, 0}},
        TextCase{"PositionTwoValues", "Position", "1,2", 7, 1.0f, "default.png", true,
                 ParamVector{1, 2, 9, 0}},
        TextCase{"PositionEmpty", "Position", "", 7, 1.0f, "default.png", true, ParamVector{9, 9, 9, 0}},
        TextCase{"PositionSpaceBeforeComma", "Position", "1 , 2", 7, 1.0f, "default.png", true,
                 ParamVector{1, 9, 9, 0}},
        TextCase{"PositionFourValues", "Position", "-1.5,0.25,8,7", 7, 1.0f, "default.png", true,
                 ParamVector{-1.5f, 0.25f, 8, 0}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.label); });

// The callback runs on each set, even when the value is unchanged, and only for the parameter it
// was declared with.
TEST(ParameterTable, LastSetWinsAndCallbackRunsEveryTime)
{
    CSample sample(true);
    sample.SetParameter("Count", "5");
    sample.SetParameter("Count", "5");
    sample.SetParameter("Count", "6");
    EXPECT_EQ(sample.count, 6);
    EXPECT_EQ(sample.changes, 3);
    sample.SetParameter("Scale", "2");
    EXPECT_EQ(sample.changes, 3);
}

TEST(ParameterTable, AccessorsPassTheirResult)
{
    CSample sample(true);
    // SetParameter returns the accessor's own result, and the accessor sees the text even when it
    // then returns false.
    EXPECT_TRUE(sample.SetParameter("Load", "ok"));
    EXPECT_EQ(sample.loaded, "ok");
    EXPECT_FALSE(sample.SetParameter("Load", "bad"));
    EXPECT_EQ(sample.loaded, "bad");
}

// A non-strict table returns false for unknown names instead of throwing and does not call
// accessors, yet typed parameters still work.
TEST(ParameterTable, NonStrictTablesIgnoreUnknownNamesAndAccessors)
{
    CSample sample(false);
    EXPECT_FALSE(sample.SetParameter("Unknown", "1"));
    EXPECT_FALSE(sample.SetParameter("Load", "ok"));
    EXPECT_EQ(sample.loaded, "");
    EXPECT_TRUE(sample.SetParameter("Scale", "3"));
    EXPECT_EQ(sample.scale, 3.0f);
}

// The error lists accessors first, Empty before Load, then the typed names sorted by their keys as
// rebuilt here; an accessor without a setter raises the same error as a name never declared.
TEST(ParameterTable, StrictUnknownNameListsAccessorsThenTypedByKey)
{
    CSample sample(true);
    std::vector<std::string> typed = {"Count", "Scale", "Texture", "Enabled", "Position"};
    std::sort(typed.begin(), typed.end(),
              [](const std::string& a, const std::string& b) { return NameKey(a) < NameKey(b); });
    std::string list = " - Empty\r\n - Load\r\n";
    for (const std::string& name : typed)
        list += " - " + name + "\r\n";
    // An accessor declared without a setter counts as unknown.
    for (const char* name : {"Unknown", "Empty"})
    {
        try
        {
            sample.SetParameter(name, "1");
            ADD_FAILURE() << "no error for " << name;
        }
        catch (const CUserException& e)
        {
            EXPECT_EQ(e.Text(),
                      std::string("Could not find Parameter [") + name + "]\r\n Available are : \r\n" + list);
        }
    }
}

// Each line, such as " - AccessorNumber1000" plus CRLF, is 23 characters, so 200 accessors give
// 4600, and the last one must still appear.
TEST(ParameterTable, LongErrorListsAreNotCut)
{
    class CMany : public CParameterTable
    {
    public:
        CMany() : CParameterTable(true)
        {
            for (int i = 0; i < 200; ++i)
                DeclareAccessor(std::string("AccessorNumber") + std::to_string(1000 + i), nullptr);
        }
    } many;
    try
    {
        many.SetParameter("Missing", "");
        FAIL() << "no error";
    }
    catch (const CUserException& e)
    {
        EXPECT_GT(e.Text().size(), 4000u);
        EXPECT_NE(e.Text().find(" - AccessorNumber1199\r\n"), std::string::npos);
    }
}

// A name whose key equals that of a declared parameter.
std::string NameWithKeyOf(const std::string& declared)
{
    // Tries three-character names of the printable characters from '!' to '~', at most 128 cubed,
    // about 2.1 million tries. The modulo repeats characters, and an empty result means no name
    // was found, which TypedLookupComparesKeysOnly asserts against.
    const uint16_t key = NameKey(declared);
    for (int a = 0; a < 128; ++a)
        for (int b = 0; b < 128; ++b)
            for (int c = 0; c < 128; ++c)
            {
                const std::string name{static_cast<char>('!' + a % 94), static_cast<char>('!' + b % 94),
                                       static_cast<char>('!' + c % 94)};
                if (name != declared && NameKey(name) == key) return name;
            }
    return {};
}

TEST(ParameterTable, TypedLookupComparesKeysOnly)
{
    CSample sample(true);
    const std::string alias = NameWithKeyOf("Scale");
    ASSERT_FALSE(alias.empty());
    // Typed lookup compares only the 16-bit keys, so a different name with Scale's key sets Scale.
    EXPECT_TRUE(sample.SetParameter(alias, "4.5"));
    EXPECT_EQ(sample.scale, 4.5f);
}

using ParameterTableDeathTest = ::testing::Test;

void DeclareTwice()
{
    CParameterTable table(true);
    float a = 0, b = 0;
    table.DeclareFloat("Speed", &a);
    table.DeclareFloat("Speed", &b);
}

void DeclareSameKey()
{
    CParameterTable table(true);
    float a = 0, b = 0;
    table.DeclareFloat("Scale", &a);
    table.DeclareFloat(NameWithKeyOf("Scale"), &b);
}

void DeclareTypedOverAccessor()
{
    CParameterTable table(true);
    float a = 0;
    table.DeclareAccessor("Speed", nullptr);
    table.DeclareFloat("Speed", &a);
}

void DeclareAccessorTwice()
{
    CParameterTable table(true);
    table.DeclareAccessor("Speed", nullptr);
    table.DeclareAccessor("Speed", nullptr);
}

TEST(ParameterTableDeathTest, DeclarationClashesStopTheProcess)
{
    // The threadsafe style re-runs the test binary for each death test instead of forking the
    // current state, which matters once other tests have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each helper dies in a child process; the brackets are escaped because the message is a
    // regular expression.
    EXPECT_DEATH(DeclareTwice(), "key already taken by \\[Speed\\]");
    EXPECT_DEATH(DeclareSameKey(), "key already taken by \\[Scale\\]");
    EXPECT_DEATH(DeclareTypedOverAccessor(), "already declared as an accessor \\[Speed\\]");
    EXPECT_DEATH(DeclareAccessorTwice(), "Accessor already declared \\[Speed\\]");
}

TEST(ParameterTable, AnAccessorMayShareATypedName)
{
    // A typed parameter declared first and then an accessor of the same name is allowed, while the
    // reverse order dies above; the typed parameter wins and the accessor is not called.
    CParameterTable table(true);
    float value = 0;
    bool called = false;
    table.DeclareFloat("Speed", &value);
    table.DeclareAccessor("Speed",
                          [&](const std::string&)
                          {
                              called = true;
                              return true;
                          });
    EXPECT_TRUE(table.SetParameter("Speed", "2"));
    EXPECT_EQ(value, 2.0f);
    EXPECT_FALSE(called);
}
} // namespace

namespace
{
// A table with two file parameters that Start needs, in their load order, and an optional one.
class CFiles : public CParameterTable
{
public:
    // AlphaTexture is a string that is not marked, so only a bracket match can name it; SquareSize
    // is an int that messages may name.
    CFiles() : CParameterTable(true)
    {
        DeclareString("Texture", &texture);
        DeclareAccessor("EnvMap", [this](const std::string& text) { return (envMap = text), true; });
        DeclareString("AlphaTexture", &alpha);
        DeclareInt("SquareSize", &size);
        MarkFileParameter("Texture");
        MarkFileParameter("EnvMap");
    }
    std::string texture, envMap, alpha;
    int32_t size = 0;
};
} // namespace

// With nothing set, empty brackets give Texture; with Texture set they give EnvMap; with both set
// they give none. WaterPlane [Water] gives SquareSize although Water is Texture's text, so a named
// parameter wins over the brackets. Texture set to a.png does not make "texture" match, since the
// case differs.
TEST(ParameterTable, NamesTheParameterAnErrorIsAbout)
{
    const struct
    {
        std::vector<std::pair<std::string, std::string>> given;
        std::string message;
        std::string parameter;
    } cases[] = {
        // The file in brackets, by the text the script gave (also inside a comma list).
        {{{"Texture", "a.png"}, {"EnvMap", "b.png"}}, "PngLoad : Cannot open File [b.png].", "EnvMap"},
        {{{"Texture", "a.png,c.png"}}, "Cannot open file [c.png]", "Texture"},
        {{{"AlphaTexture", "a.png"}}, "Cannot open file [a.png]", "AlphaTexture"},
        // No name: the first needed file parameter left empty.
        {{}, "LoadGFX : Unable to load file [], unsupported file type []", "Texture"},
        {{{"Texture", "a.png"}}, "LoadGFX : Unable to load file [], unsupported file type []", "EnvMap"},
        {{{"Texture", "a.png"}, {"EnvMap", "b.png"}}, "LoadGFX : Unable to load file []", ""},
        // A parameter the message names goes before the object in brackets.
        {{{"Texture", "Water"}, {"SquareSize", "3"}},
         "WaterPlane [Water] : SquareSize must be between 6 and 256",
         "SquareSize"},
        // Only whole names, and only of parameters the script set.
        {{{"Texture", "a.png"}}, "Textures [x.png] are missing", ""},
        {{}, "SquareSize must be between 6 and 256", ""},
        {{{"Texture", "a.png"}}, "Unable to create texture.", ""},
    };
    for (const auto& c : cases)
    {
        // A fresh table for each case, so values set in one case cannot match another case's
        // message.
        CFiles table;
        for (const auto& [name, text] : c.given)
            table.SetParameter(name, text);
        EXPECT_EQ(table.ParameterForError(c.message), c.parameter) << c.message;
    }
}
