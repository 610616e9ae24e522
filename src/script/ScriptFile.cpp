/*
 * Reads a whole script file through CDataFile into a string; false when the file cannot be opened.
 */
#include "script/ScriptParser.h"

#include "resources/DataFile.h"

bool ReadScriptFile(const std::string& name, std::string& contents)
{
    CDataFile file;
    if (!file.Open(name)) return false;
    const auto bytes = file.Bytes();
    contents.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}
