#pragma once
// The block parsers: read the preprocessed script line by line and build a script builder's parts, their
// time blocks and the operation records, and the top-level flags. They raise no errors for unknown or
// misplaced statements: those are ignored or carried as parameters.
#include "script/ScriptRecords.h"

#include <string>
#include <string_view>

class CBlockParser
{
public:
    // Operation blocks nested deeper than this are a fatal error (keeps recursion bounded).
    static constexpr int MaxNesting = 256;

    CBlockParser(CScriptBuilder& builder, std::string_view text);

    // Reads the text to its end, filling the builder's flags and parts.
    void ParseTopLevel();

private:
    bool NextLine(std::string_view& line);
    void ParsePart(PartSettings& settings);
    void ParseTimeBlock(TimeBlock& block);
    void ParseOperation(Operation& operation, OperationKind kind, const std::string& target, int depth,
                        std::string_view openingLine);

    CScriptBuilder& m_builder;
    std::string_view m_text;
    size_t m_pos = 0;
    std::string m_keyword;
    std::string m_value;
};
