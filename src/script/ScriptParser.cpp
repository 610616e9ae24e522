/*
 * Loads a script and its includes into one preprocessed text and hands it to the block parser.
 * Load calls LoadFile, which reads a file through the reader, tags each line with "<path>|<line>$"
 * and runs Preprocess: comments are removed, DEFINE statements fill the macro table, macro
 * expressions in values become numbers, and each INCLUDE statement is replaced by the recursively
 * loaded file. The include chain, the include count and the macro table are members shared by
 * every file of a load, so a file included later sees the macros defined before it. Unreadable
 * files, self-includes and breached size or nesting limits end in FatalError.
 */
#include "script/ScriptParser.h"

#include "core/Format.h"
#include "core/Log.h"
#include "script/BlockParser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{
// Tried in this order: compound operators before their one-character forms.
constexpr std::array<std::string_view, 8> kOperators = {"+=", "-=", "*=", "/=", "+", "-", "*", "/"};
constexpr int kCompoundOperators = 4;

// n separators give n + 1 pieces, empty ones kept: "a==b" gives "a", "", "b", and an empty text
// gives one empty piece, so back() always exists.
std::vector<std::string_view> SplitAll(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;)
    {
        const size_t found = text.find(separator, start);
        if (found == std::string_view::npos)
        {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, found - start));
        start = found + 1;
    }
}

// Only the space character is removed; tabs stay.
std::string RemoveSpaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// "%f" as the C library reads it; false when the text does not start with a number.
bool ReadFloat(const std::string& text, float& out)
{
    return std::sscanf(text.c_str(), "%f", &out) == 1;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        // Bytes are passed to tolower as unsigned char so that values above 127 stay within its
        // valid range.
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

std::string JoinChain(const std::vector<std::string>& chain, const std::string& last)
{
    std::string out;
    for (const std::string& name : chain)
        out += name + " -> ";
    return out + last;
}
} // namespace

CScriptParser::CScriptParser(CScriptBuilder* builder, FileReader reader)
    : m_builder(builder), m_reader(reader ? std::move(reader) : FileReader(ReadScriptFile))
{
}

bool CScriptParser::Load(const std::string& path)
{
    m_path = path;
    const std::string text = LoadFile(path);
    // Without a builder the files are still read and preprocessed, with the same fatal errors, but
    // nothing is parsed; Load returns true whenever it gets this far.
    if (m_builder)
    {
        CBlockParser parser(*m_builder, text);
        parser.ParseTopLevel();
    }
    return true;
}

std::string CScriptParser::LoadFile(const std::string& path)
{
    // Paths are compared ignoring case, so "Show.txt" including "show.txt" is reported as
    // including itself.
    for (const std::string& open : m_includeChain)
        if (EqualsIgnoringCase(open, path))
            FatalError("ScriptParser : File [%s] includes itself : %s", path.c_str(),
                       JoinChain(m_includeChain, path).c_str());
    if (m_includeChain.size() >= MaxIncludeDepth)
        FatalError("ScriptParser : Includes nested deeper than %zu files : %s", MaxIncludeDepth,
                   JoinChain(m_includeChain, path).c_str());

    // The path stays on the chain while this file is preprocessed, because its INCLUDE statements
    // call LoadFile again and must see it; it is popped only afterwards.
    m_includeChain.push_back(path);
    std::string text = Preprocess(ReadTaggedFile(path));
    m_includeChain.pop_back();
    return text;
}

std::string CScriptParser::ReadTaggedFile(const std::string& path)
{
    std::string contents;
    if (!m_reader(path, contents)) FatalError("ScriptParser : Unable to open file [%s]", path.c_str());

    std::string tagged;
    // Room for the tags is estimated at an eighth of the file plus a little; the string grows past
    // it when needed.
    tagged.reserve(contents.size() + contents.size() / 8 + 64);
    size_t pos = 0;
    int lineNumber = 0;
    while (pos < contents.size())
    {
        // One line: the bytes before the next LF, at most MaxReadLine of them.
        const size_t start = pos;
        // A line longer than MaxReadLine becomes several tagged lines with consecutive numbers.
        while (pos < contents.size() && pos - start < MaxReadLine && contents[pos] != '\n')
            ++pos;
        std::string_view line(contents.data() + start, pos - start);
        const bool endedByLineFeed = pos < contents.size() && contents[pos] == '\n';
        const bool atEnd = pos == contents.size();
        if (endedByLineFeed) ++pos; // the LF is consumed, not stored

        // Editors save LF or CR LF line ends: a CR before the LF (or before the end of the file) belongs to
        // the line end. A piece cut by the length limit keeps all its bytes, so long lines are split but not
        // shortened; an empty line is an empty statement like any other line.
        if ((endedByLineFeed || atEnd) && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The text is handled as a C string: a zero byte ends its line.
        const size_t zero = line.find('\0');
        if (zero != std::string_view::npos) line = line.substr(0, zero);

        ++lineNumber;
        // File "s.txt" holding "A 1\r\nB 2" becomes "s.txt|1$A 1\r\ns.txt|2$B 2\r\n" plus a final
        // "\r\n"; an empty file gives only "\r\n".
        tagged += Format("%s|%d$", path.c_str(), lineNumber);
        tagged.append(line);
        tagged += "\r\n";
        // The size is checked after each line is appended, so growing past MaxTextSize stops with
        // a fatal error naming the file.
        if (tagged.size() > MaxTextSize)
            FatalError("ScriptParser : File [%s] is larger than %zu bytes", path.c_str(), MaxTextSize);
    }
    tagged += "\r\n";
    return tagged;
}

std::string CScriptParser::Preprocess(const std::string& tagged)
{
    // Comments go first so that DEFINE and INCLUDE inside them are not seen, and definitions are
    // collected before substitution. Includes come last, each already preprocessed by its own
    // LoadFile, so macros defined in an included file never apply to the including file's text.
    std::string text = RemoveComments(tagged);
    CollectDefinitions(text);
    text = SubstituteMacros(text);
    return InsertIncludes(text);
}

std::string CScriptParser::RemoveComments(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool inQuotes = false;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n)
    {
        const char c = text[i];
        // The quote state carries across lines, so after an unmatched quote no comment is removed
        // until the next quote.
        if (c == '"')
        {
            inQuotes = !inQuotes;
            out += c;
            ++i;
        }
        else if (inQuotes || c != '/')
        {
            out += c;
            ++i;
        }
        else if (i + 1 >= n)
        {
            ++i; // a "/" at the very end is dropped
        }
        else if (text[i + 1] == '/')
        {
            // A line comment runs up to the CR, which is kept along with its LF, so the tagged
            // line stays and ends as before.
            const size_t cr = text.find('\r', i);
            i = (cr == std::string_view::npos) ? n : cr; // the CR itself is kept
        }
        else if (text[i + 1] == '*')
        {
            const size_t close = text.find("*/", i + 2);
            i = (close == std::string_view::npos) ? n : close + 2;
        }
        else
        {
            // The second character goes with the "/" unexamined (so "/" followed by a quote does not
            // toggle the quotes).
            out += c;
            out += text[i + 1];
            i += 2;
        }
    }
    return out;
}

void CScriptParser::CollectDefinitions(std::string& text)
{
    size_t pos = 0;
    for (;;)
    {
        // Every occurrence of "DEFINE" is taken, up to its line's CR.
        const size_t start = text.find("DEFINE", pos);
        if (start == std::string::npos) return;
        size_t end = text.find('\r', start);
        if (end == std::string::npos) end = text.size();

        std::string keyword, value;
        SplitStatement(std::string_view(text).substr(start, end - start), keyword, value);
        // "DEFINE SPEED = 2.5" gives the name "SPEED" and the value 2.5; only the first two "="
        // pieces are used, and a definition without "=" defines nothing.
        const std::vector<std::string_view> pieces = SplitAll(value, '=');
        if (pieces.size() >= 2)
        {
            const std::string name = RemoveSpaces(pieces[0]);
            const std::string number = RemoveSpaces(pieces[1]);
            if (!name.empty())
            {
                float macroValue = 0.0f;
                if (!ReadFloat(number, macroValue))
                {
                    Log("Warning : ScriptParser : Macro [%s] has no numeric value [%s]; 0 is used",
                        name.c_str(), number.c_str());
                    macroValue = 0.0f;
                }
                // A later DEFINE of the same name replaces the value.
                m_macros[name] = macroValue;
            }
        }
        // The definition is blanked with spaces, keeping the text's length and positions, so the
        // block parser sees an empty statement there and the search does not find it again.
        std::fill(text.begin() + static_cast<std::ptrdiff_t>(start),
                  text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
        pos = end;
    }
}

std::string CScriptParser::SubstituteMacros(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::string keyword, value;
    size_t pos = 0;
    const size_t n = text.size();
    while (pos < n)
    {
        // Lines are taken up to each CR; the LF after it starts the next piece and is carried over
        // unchanged.
        const size_t cr = text.find('\r', pos);
        const size_t lineEnd = (cr == std::string::npos) ? n : cr;
        const size_t next = (cr == std::string::npos) ? n : cr + 1;
        const std::string_view line(text.data() + pos, lineEnd - pos);

        const std::vector<std::string_view> pieces = SplitAll(line, '$');
        // The statement is the last "$" piece; a line whose value names no macro is copied
        // unchanged.
        if (SplitStatement(pieces.back(), keyword, value) && Substitute(value))
        {
            // The line is rewritten from its parts; its CR is replaced, its LF stays.
            out.append(pieces.front());
            out += '$';
            out += keyword;
            out += ' ';
            out += value;
            out += ' ';
            // Only the tag, the keyword, the substituted value and any "{" or ";" survive the
            // rewrite; other text on the line is dropped.
            if (line.find('{') != std::string_view::npos) out += '{';
            if (line.find(';') != std::string_view::npos) out += ';';
            out += "\r\n";
        }
        else
        {
            out.append(text, pos, next - pos);
        }
        pos = next;
    }
    return out;
}

std::string CScriptParser::InsertIncludes(const std::string& text)
{
    std::string out;
    size_t pos = 0;
    for (;;)
    {
        // The search runs over the input text and resumes after each statement, so the inserted
        // text, already preprocessed, is never searched again.
        const size_t start = text.find("INCLUDE", pos);
        if (start == std::string::npos) break;
        const size_t cr = text.find('\r', start);
        const size_t end = (cr == std::string::npos) ? text.size() : cr + 1;

        std::string keyword, fileName;
        SplitStatement(
            std::string_view(text).substr(start, (cr == std::string::npos ? text.size() : cr) - start),
            keyword, fileName);
        // The count is a member that is never reset, so it limits INCLUDE statements over every
        // file this parser loads, not per file.
        if (++m_includeCount > MaxIncludeCount)
            FatalError("ScriptParser : More than %zu INCLUDE statements in [%s]", MaxIncludeCount,
                       m_path.c_str());
        const std::string included = LoadFile(fileName);

        // The statement and its CR become spaces; the included text goes in front of them.
        out.append(text, pos, start - pos);
        // The line end placed before the included text keeps its first tagged line apart from the
        // INCLUDE line's tag.
        out += "\r\n";
        out += included;
        out.append(end - start, ' ');
        pos = end;
        if (out.size() > MaxTextSize)
            FatalError("ScriptParser : Script [%s] is larger than %zu bytes with its includes",
                       m_path.c_str(), MaxTextSize);
    }
    // With no INCLUDE the text is returned as it came, without building out.
    if (pos == 0) return text;
    out.append(text, pos, std::string::npos);
    return out;
}

bool CScriptParser::Substitute(std::string& value)
{
    // The value names a macro, possibly followed by an operator and an operand that may itself name a
    // macro. The chain is unrolled here and evaluated from its innermost operand outwards.
    struct Step
    {
        std::map<std::string, float>::iterator macro;
        int op; // index into kOperators, -1 when no operator follows
    };
    std::vector<Step> chain;
    std::string current = value;
    for (;;)
    {
        const std::string_view text(current);
        // Only the piece before the first "=" is searched for a macro name, so in "X += Y" the
        // right side cannot be taken for the left macro.
        const size_t equals = text.find('=');
        const std::string_view firstPiece =
            (equals == std::string_view::npos) ? text : text.substr(0, equals);
        auto macro = m_macros.begin();
        // The first macro in the map's sorted order whose name occurs anywhere in the piece is
        // taken.
        for (; macro != m_macros.end(); ++macro)
            if (macro->first.size() <= firstPiece.size() &&
                firstPiece.find(macro->first) != std::string_view::npos)
                break;
        if (macro == m_macros.end()) break;

        int op = -1;
        size_t opPos = std::string_view::npos;
        // Operators are tried in kOperators order over the whole text, not by position, so the
        // first operator of that list that occurs anywhere wins.
        for (int k = 0; k < static_cast<int>(kOperators.size()); ++k)
        {
            opPos = text.find(kOperators[static_cast<size_t>(k)]);
            if (opPos != std::string_view::npos)
            {
                op = k;
                break;
            }
        }
        chain.push_back({macro, op});
        if (op < 0) break;
        if (chain.size() > MaxOperatorChain)
            FatalError("ScriptParser : Macro arithmetic in [%s] is nested more than %zu times", value.c_str(),
                       MaxOperatorChain);
        // The text after the operator, spaces removed, becomes the next operand; if it names a
        // macro the loop adds another step, otherwise it stays a literal.
        current = RemoveSpaces(text.substr(opPos + kOperators[static_cast<size_t>(op)].size()));
    }
    // false leaves the line unchanged, because the value names no macro.
    if (chain.empty()) return false;

    std::string text = std::move(current);
    // Evaluation starts at the last step: with X = 2 and Y = 3, "X + Y" gives steps (X, "+") and
    // (Y, none); Y yields "3.000", then 2 + 3 gives "5.000" and X is left unchanged.
    for (size_t i = chain.size(); i-- > 0;)
    {
        const Step& step = chain[i];
        if (step.op < 0)
        {
            text = Format("%.3f", static_cast<double>(step.macro->second));
            continue;
        }
        float operand = 0.0f;
        // A literal operand that is not a number counts as 0.
        if (!ReadFloat(text, operand)) operand = 0.0f;
        // The left operand is always the macro's own value.
        const float left = step.macro->second;
        float result = 0.0f;
        // The index modulo 4 maps each compound operator onto its plain form; a division by 0
        // divides by 1 instead.
        switch (step.op % kCompoundOperators)
        {
        case 0:
            result = left + operand;
            break;
        case 1:
            result = left - operand;
            break;
        case 2:
            result = left * operand;
            break;
        default:
            result = left / (operand == 0.0f ? 1.0f : operand);
            break;
        }
        // Compound operators store the result back: with X = 2, "X+=1" gives "3.000" and leaves X
        // = 3 for every later line.
        if (step.op < kCompoundOperators) step.macro->second = result;
        // Results are written with three decimals, so 2.5 becomes "2.500".
        text = Format("%.3f", static_cast<double>(result));
    }
    value = std::move(text);
    return true;
}
