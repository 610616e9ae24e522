#pragma once
// The script reader: turns a show script file into tagged, preprocessed text (comments removed, DEFINE
// macros collected and substituted with their one-operator arithmetic, INCLUDE files inserted) and hands
// it to the block parsers. Created for one load and destroyed right after it.
#include "script/Statement.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CScriptBuilder;

class CScriptParser
{
public:
    // Reads a whole file by name into contents; false when it cannot be opened.
    using FileReader = std::function<bool(const std::string& name, std::string& contents)>;

    // Limits that keep hostile scripts from recursing or growing without bound.
    static constexpr size_t MaxIncludeDepth = 64;
    static constexpr size_t MaxIncludeCount = 4096;
    static constexpr size_t MaxTextSize = 64u << 20;
    static constexpr size_t MaxOperatorChain = 64;
    // Bytes per read line; a longer line continues as the next line.
    static constexpr size_t MaxReadLine = 65535;

    // Without a reader, files are read through the file search.
    explicit CScriptParser(CScriptBuilder* builder, FileReader reader = {});

    // Reads, preprocesses and parses the file into the builder's parts and flags (none: preprocessing only).
    // Errors are fatal.
    bool Load(const std::string& path);

    // One tagged line per line of the file: "<path>|<line number>$<statement>" CR LF; one more CR LF ends
    // the text. Fatal "ScriptParser : Unable to open file [%s]" when the file cannot be opened.
    std::string ReadTaggedFile(const std::string& path);

    // Comments, macro definitions, macro substitution and includes over the text of one file.
    std::string Preprocess(const std::string& tagged);

    // Splits a statement into keyword and value; false for comments, block ends and lines without a
    // separator after the keyword.
    static bool SplitStatement(std::string_view line, std::string& keyword, std::string& value)
    {
        return ::SplitStatement(line, keyword, value);
    }

    // Replaces a value that names a macro by the macro's value, with its arithmetic applied.
    bool Substitute(std::string& value);

    const std::map<std::string, float>& Macros() const { return m_macros; }
    const std::string& GetPath() const { return m_path; }

    // The passes of Preprocess, one by one.
    static std::string RemoveComments(std::string_view text);
    void CollectDefinitions(std::string& text);
    std::string SubstituteMacros(const std::string& text);
    std::string InsertIncludes(const std::string& text);

private:
    // ReadTaggedFile + Preprocess, guarded against include cycles.
    std::string LoadFile(const std::string& path);

    CScriptBuilder* m_builder; // not owned; may be null
    FileReader m_reader;
    std::string m_path;
    // Byte-wise ordered by name; shared by every file of one load.
    std::map<std::string, float> m_macros;
    std::vector<std::string> m_includeChain;
    size_t m_includeCount = 0;
};

// Reads a whole file through the file search.
bool ReadScriptFile(const std::string& name, std::string& contents);
