/*
 * Turns the preprocessed script, whose lines read "<path>|<line>$<statement>", into the builder's
 * flags, parts, time blocks and operation trees. One CBlockParser walks the text once:
 * ParseTopLevel sets flags and opens parts, ParsePart and ParseTimeBlock consume lines up to their
 * closing brace, and ParseOperation recurses into nested CREATE, UPDATE and DELETE blocks. They
 * all pull lines from the shared position m_pos and split each statement into the shared m_keyword
 * and m_value, so every call continues where the previous one stopped. Operations record the file
 * and line from the tag before the "$".
 */
#include "script/BlockParser.h"

#include "core/Log.h"
#include "script/Statement.h"

#include <cstdio>

namespace
{
bool Contains(std::string_view line, char c)
{
    return line.find(c) != std::string_view::npos;
}

// The statement of a tagged line at the top level: the part after "$" when the line has exactly one
// "$", otherwise the whole line (which then matches no keyword).
std::string_view TopStatement(std::string_view line)
{
    const size_t first = line.find('$');
    if (first == std::string_view::npos || line.find('$', first + 1) != std::string_view::npos) return line;
    return line.substr(first + 1);
}

// Inside blocks: always the second "$" piece (empty when the line has no "$").
std::string_view BlockStatement(std::string_view line)
{
    const size_t first = line.find('$');
    if (first == std::string_view::npos) return {};
    const size_t second = line.find('$', first + 1);
    return line.substr(first + 1,
                       second == std::string_view::npos ? std::string_view::npos : second - first - 1);
}

// A "}" that stands ahead of any "//".
bool ClosesBeforeComment(std::string_view line)
{
    const size_t brace = line.find('}');
    if (brace == std::string_view::npos) return false;
    const size_t comment = line.find("//");
    return comment == std::string_view::npos || brace < comment;
}

float ReadTime(const std::string& text)
{
    float time = 0.0f;
    // sscanf reads a leading number and ignores what follows it: "12.5s" gives 12.5, and text
    // without a leading number gives 0.
    if (std::sscanf(text.c_str(), "%f", &time) != 1) time = 0.0f;
    return time;
}

std::string LineTag(std::string_view line)
{
    const size_t dollar = line.find('$');
    // substr with npos keeps the whole line when it holds no "$".
    std::string tag(line.substr(0, dollar));
    // Leading line-feed and carriage-return bytes are dropped so that the tag begins with the
    // path.
    while (!tag.empty() && (tag.front() == '\n' || tag.front() == '\r'))
        tag.erase(tag.begin());
    return tag;
}
// The file and line of a tag "<path>|<line number>".
void SetPlace(Operation& operation, const std::string& tag)
{
    const size_t bar = tag.rfind('|');
    if (bar == std::string::npos) return;
    int line = 0;
    // A missing, non-numeric or negative line number leaves the operation's file and line as they
    // were.
    if (std::sscanf(tag.c_str() + bar + 1, "%d", &line) != 1 || line < 0) return;
    operation.file = tag.substr(0, bar);
    operation.line = line;
}
} // namespace

// Only a view of the text is kept, so the text must outlive the parser.
CBlockParser::CBlockParser(CScriptBuilder& builder, std::string_view text) : m_builder(builder), m_text(text)
{
}

bool CBlockParser::NextLine(std::string_view& line)
{
    // Lines are split at LF only, and a CR before it stays in the line. A final line without LF is
    // returned whole, and text ending in LF yields no extra empty line.
    if (m_pos >= m_text.size()) return false;
    const size_t end = m_text.find('\n', m_pos);
    if (end == std::string_view::npos)
    {
        line = m_text.substr(m_pos);
        m_pos = m_text.size();
    }
    else
    {
        line = m_text.substr(m_pos, end - m_pos);
        m_pos = end + 1;
    }
    return true;
}

void CBlockParser::ParseTopLevel()
{
    std::string_view line;
    while (NextLine(line))
    {
        if (!SplitStatement(TopStatement(line), m_keyword, m_value)) continue;
        const bool opens = Contains(line, '{');
        if (m_keyword == "PART")
        {
            // A PART line without "{" is ignored. The part is added to the builder before its
            // lines are read, so it exists even when it holds no settings.
            if (!opens) continue;
            PartSettings& part = m_builder.AddPartSettings();
            ParsePart(part);
            // ParsePart stores time blocks in file order; they are sorted once the part's closing
            // line has been read.
            SortTimeBlocks(part.timeBlocks);
            continue;
        }
        // At this level a "{" only ever opens a part; the lines of any other block are top-level lines.
        if (opens) continue;
        // Each flag becomes true only for the exact value "Yes" and false for any other value; a
        // flag written twice keeps its last value.
        ShowFlags& flags = m_builder.Flags();
        if (m_keyword == "SHOWFPS")
            flags.showFps = (m_value == "Yes");
        else if (m_keyword == "SHOWTIME")
            flags.showTime = (m_value == "Yes");
        else if (m_keyword == "LOGSCRIPT")
            flags.logScript = (m_value == "Yes");
        else if (m_keyword == "TIMESTRETCH")
            flags.timeStretch = (m_value == "Yes");
        else if (m_keyword == "SEARCHPAK_FIRST")
            m_builder.SetSearchPakFirst(); // the value is not examined
    }
}

void CBlockParser::ParsePart(PartSettings& settings)
{
    std::string_view line;
    while (NextLine(line))
    {
        const bool opens = Contains(line, '{');
        // Inside a part the statement is the second "$" piece; a line that yields no statement
        // still reaches the closing check below.
        if (SplitStatement(BlockStatement(line), m_keyword, m_value))
        {
            if (m_keyword == "TIME" && opens)
            {
                TimeBlock block;
                // The block's lines are read before it is appended, so time blocks are kept in the
                // order they appear in the file.
                block.time = ReadTime(m_value);
                ParseTimeBlock(block);
                settings.timeBlocks.push_back(std::move(block));
                continue;
            }
            // A "{" line only ever opens a time block: a setting on it is not taken.
            if (opens) continue;
            // Values are stored as they stand; a setting written twice keeps the last one.
            if (m_keyword == "SHOWDESC")
                settings.showDescriptions = (m_value == "Yes");
            else if (m_keyword == "LOADINGIMG")
                settings.loadingImage = m_value;
            else if (m_keyword == "MUSICSTREAM")
                settings.musicStream = m_value;
            else if (m_keyword == "MODSTREAM")
                settings.moduleMusic = m_value;
            else if (m_keyword == "NEXTLOAD_SAMPLE")
                settings.nextLoadSample = m_value;
        }
        // A "}" ends the part, also after a setting on the same line; a "{" line never does.
        if (!opens && Contains(line, '}')) return;
    }
}

void CBlockParser::ParseTimeBlock(TimeBlock& block)
{
    std::string_view line;
    while (NextLine(line))
    {
        if (!SplitStatement(BlockStatement(line), m_keyword, m_value))
        {
            // Only a line without a statement can close the time block, and only when its "}"
            // stands ahead of any "//"; a "}" on a statement line is not seen.
            if (ClosesBeforeComment(line)) return;
            continue;
        }
        OperationKind kind = OperationKind::Other;
        if (m_keyword == "CREATE")
            kind = OperationKind::Create;
        else if (m_keyword == "UPDATE")
            kind = OperationKind::Update;
        else if (m_keyword == "DELETE")
            kind = OperationKind::Delete;

        if (kind != OperationKind::Other)
        {
            // An operation keyword counts only on a line that opens its block; without "{" the
            // line is skipped.
            if (!Contains(line, '{')) continue;
            // m_value is overwritten by every line the operation reads, so the target is copied
            // out first.
            const std::string target = m_value;
            Operation operation;
            // Top-level operations start at depth 1 and take their file and line from this opening
            // line.
            ParseOperation(operation, kind, target, 1, line);
            block.operations.push_back(std::move(operation));
        }
        else if (m_keyword == "END")
        {
            Operation operation;
            // END and PARTEND carry only their kind, kept at their place among the block's
            // operations.
            operation.kind = OperationKind::End;
            block.operations.push_back(std::move(operation));
        }
        else if (m_keyword == "PARTEND")
        {
            Operation operation;
            operation.kind = OperationKind::PartEnd;
            block.operations.push_back(std::move(operation));
        }
        else if (m_keyword == "DESC")
        {
            // A later DESC replaces an earlier one; any other keyword at this level is ignored.
            block.description = m_value;
        }
    }
}

void CBlockParser::ParseOperation(Operation& operation, OperationKind kind, const std::string& target,
                                  int depth, std::string_view openingLine)
{
    // Top-level operations have depth 1, so 256 levels are accepted and the 257th stops with a
    // fatal error naming the opening line's tag.
    if (depth > MaxNesting)
        FatalError("ScriptParser : Blocks nested deeper than %d levels at [%s]", MaxNesting,
                   LineTag(openingLine).c_str());
    // The record is reset, so anything the caller left in it is discarded.
    operation = Operation();
    operation.kind = kind;
    operation.target = target;
    SetPlace(operation, LineTag(openingLine));

    std::string_view line;
    while (NextLine(line))
    {
        if (!SplitStatement(BlockStatement(line), m_keyword, m_value))
        {
            // Any "}" on a line without a statement closes the operation; unlike the time block's
            // check, "//" is not looked for.
            if (Contains(line, '}')) return;
            continue;
        }
        const bool nestedKeyword = (m_keyword == "CREATE" || m_keyword == "UPDATE" || m_keyword == "DELETE");
        // A nested keyword opens a nested operation whether or not its line has "{". Inside DELETE
        // these keywords fall through and are kept as parameters.
        if (nestedKeyword && kind != OperationKind::Delete)
        {
            const OperationKind nestedKind = m_keyword == "CREATE"   ? OperationKind::Create
                                             : m_keyword == "UPDATE" ? OperationKind::Update
                                                                     : OperationKind::Delete;
            const std::string nestedTarget = m_value;
            Operation nested;
            // The recursion reads the nested block up to its "}", and this loop then continues
            // after it; depth + 1 keeps the nesting limit counting.
            ParseOperation(nested, nestedKind, nestedTarget, depth + 1, line);
            operation.nested.push_back(std::move(nested));
            continue;
        }
        // Keywords are read by operation kind: NAME and INSERT for CREATE, MOVE and RESTART for
        // UPDATE, NAME for DELETE. Anything else, such as NAME in an UPDATE, becomes a parameter,
        // in file order.
        if (kind == OperationKind::Create && m_keyword == "NAME")
            operation.name = m_value;
        else if (kind == OperationKind::Create && m_keyword == "INSERT")
            operation.insertAtBottom = (m_value == "Bottom");
        else if (kind == OperationKind::Update && m_keyword == "MOVE")
            operation.move = m_value == "Bottom" ? MoveKind::Bottom
                             : m_value == "Top"  ? MoveKind::Top
                                                 : MoveKind::None;
        else if (kind == OperationKind::Update && m_keyword == "RESTART")
            operation.restart = (m_value == "Yes");
        else if (kind == OperationKind::Delete && m_keyword == "NAME")
            operation.name = m_value;
        else
            operation.parameters.push_back({m_keyword, m_value});
    }
}
