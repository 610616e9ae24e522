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
