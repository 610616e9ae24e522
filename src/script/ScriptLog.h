#pragma once
// The script log: an HTML page "ScriptLog.html" showing the parsed show as nested lists (parts, time
// blocks, operations with their parameters, nested operations), exactly as the block parsers built it.
#include "script/ScriptRecords.h"

#include <ostream>
#include <span>
#include <string>

// Writes the page to the stream: text, every line ended by a line feed, numbers in the stream's default
// formatting, names and values unescaped.
void WriteScriptLog(std::span<const PartSettings* const> parts, std::ostream& out);

// Creates (or overwrites) the file and writes the page; false, with nothing written, when the file
// cannot be created.
bool WriteScriptLog(std::span<const PartSettings* const> parts, const std::string& fileName);
