#pragma once
// In-memory script files for the reader and parser tests.
#include "script/ScriptParser.h"
#include "sequencer/Sequencer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Joins lines with CR LF line ends (the show scripts' format), each line ended.
inline std::string CrLf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// Script text built in code. A statement with a body: the head with " {", the body's lines, the closing
// line ("};" after operations and blocks, "}" after a part).
inline std::vector<std::string> BracedLines(const std::string& head, const std::vector<std::string>& body,
                                            const std::string& close = "};")
{
    std::vector<std::string> lines = {head + " {"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back(close);
    return lines;
}

// Joins pieces of script, each a run of lines, in order.
inline std::vector<std::string> JoinLines(const std::vector<std::vector<std::string>>& pieces)
{
    std::vector<std::string> lines;
    for (const auto& piece : pieces)
        lines.insert(lines.end(), piece.begin(), piece.end());
    return lines;
}

// "TIME t { ... };" around the operations.
inline std::vector<std::string> TimeLines(const std::string& time,
                                          const std::vector<std::vector<std::string>>& ops)
{
    return BracedLines("TIME " + time, JoinLines(ops));
}

// "PART { ... }" around the pieces (time blocks, part settings).
inline std::vector<std::string> PartLines(const std::vector<std::vector<std::string>>& pieces)
{
    return BracedLines("PART", JoinLines(pieces), "}");
}

struct MemoryFiles
{
    std::map<std::string, std::string> files;
    std::vector<std::string> opened;

    CScriptParser::FileReader Reader()
    {
        return [this](const std::string& name, std::string& contents)
        {
            opened.push_back(name);
            const auto found = files.find(name);
            if (found == files.end()) return false;
            contents = found->second;
            return true;
        };
    }
};

// Loads "Script.txt" from the files into a new sequencer.
inline std::unique_ptr<CSequencer> LoadShow(MemoryFiles& files)
{
    auto sequencer = std::make_unique<CSequencer>(nullptr);
    CScriptParser parser(sequencer.get(), files.Reader());
    parser.Load("Script.txt");
    return sequencer;
}

inline std::unique_ptr<CSequencer> LoadShow(const std::vector<std::string>& lines)
{
    MemoryFiles files;
    files.files["Script.txt"] = CrLf(lines);
    return LoadShow(files);
}
