#pragma once
// The script log: an HTML page "ScriptLog.html" showing the parsed show as nested lists (parts, time
// blocks, operations with their parameters, nested operations), exactly as the block parsers built it.
#include <ostream>
#include <string>

class CSequencer;

// Writes the page to the stream: text, every line ended by a line feed, numbers in the stream's default
// formatting, names and values unescaped.
void WriteScriptLog(const CSequencer& sequencer, std::ostream& out);

// Creates (or overwrites) the file and writes the page; false, with nothing written, when the file
// cannot be created.
bool WriteScriptLog(const CSequencer& sequencer, const std::string& fileName);
