#include "script/ScriptParser.h"

#include <fstream>
#include <iterator>

bool ReadScriptFile(const std::string& name, std::string& contents)
{
    std::ifstream file(name, std::ios::binary);
    if (!file) return false;
    contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}
