/*
 * Writes the parsed script as an HTML page of nested lists. WriteScriptLog walks the parts,
 * WriteTimeBlock writes each time block, and WriteOperationList and WriteOperation call each other
 * to descend into nested operations. All output goes to one stream; the file overload only opens
 * it and reports whether writing succeeded.
 */
#include "script/ScriptLog.h"

#include <fstream>

namespace
{
// Declared ahead because WriteOperationList and WriteOperation call each other; the recursion goes
// as deep as the operations are nested.
void WriteOperation(std::ostream& out, const Operation& operation);

// A list of operations: each one's lines between "<LI>" and "</LI>", inside "<BLOCKQUOTE>" and "<UL>".
void WriteOperationList(std::ostream& out, const OperationList& operations)
{
    out << "<BLOCKQUOTE>\n"
        << "<UL>\n";
    for (const Operation& operation : operations)
    {
        out << "<LI>\n";
        WriteOperation(out, operation);
        out << "</LI>\n";
    }
    out << "</UL>\n"
        << "</BLOCKQUOTE>\n";
}

void WriteOperation(std::ostream& out, const Operation& operation)
{
    out << "Layer name : " << operation.target << "<BR>\n";
    out << "Parameters count : " << operation.parameters.size() << "<BR>\n";
    out << "<BLOCKQUOTE>\n"
        << "<TABLE>\n";
    for (const Parameter& parameter : operation.parameters)
    {
        out << "<TR>\n"
            << "<TD WIDTH=150>\n"
            << parameter.name << "</TD>\n"
            << "<TD>\n"
            << parameter.text << "</TD>\n"
            << "</TR>\n";
    }
    out << "</TABLE>\n"
        << "</BLOCKQUOTE>\n";
    out << "Nested blocks : " << operation.nested.size() << "<BR>\n";
    // Every operation writes a nested list, which stays empty when it has no nested operations.
    WriteOperationList(out, operation.nested);
    out << "<BR>\n";
}

void WriteTimeBlock(std::ostream& out, const TimeBlock& block)
{
    out << "<LI>\n";
    out << "Time : " << block.time << "<BR>\n";
    out << "Layer operation count : " << block.operations.size() << "\n";
    WriteOperationList(out, block.operations);
    out << "</LI>\n";
}
} // namespace

void WriteScriptLog(std::span<const PartSettings* const> parts, std::ostream& out)
{
    out << "<HTML><HEAD><TITLE>Script stored in memory</TITLE><HEAD>\n";
    out << "<BR><BR>Part blocks : <I>" << parts.size() << " </I><BR>\n";
    out << "<UL>\n";
    // Parts are numbered from 0 in the order of the span.
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const auto& blocks = parts[i]->timeBlocks;
        out << "<B>Part " << i << " : </B>\n";
        out << "Time blocks : <I>" << blocks.size() << " </I><BR>\n";
        out << "<UL>\n";
        for (const TimeBlock& block : blocks)
            WriteTimeBlock(out, block);
        out << "</UL>\n";
    }
    out << "</UL>\n";
}

bool WriteScriptLog(std::span<const PartSettings* const> parts, const std::string& fileName)
{
    std::ofstream file(fileName, std::ios::out | std::ios::trunc);
    if (!file) return false;
    WriteScriptLog(parts, file);
    // The stream's state after writing is returned, so a failed write also gives false.
    return static_cast<bool>(file);
}
