#pragma once
// Helpers shared by the layer and modifier factories: use counts, the name list of their lookup errors
// and the usage statistics files.
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace FactoryCommon
{
// How often the creator of a name was used; 0 for a name that is not registered.
template <class Creator>
int UseCount(const std::map<std::string, std::unique_ptr<Creator>>& creators, const std::string& name)
{
    const auto found = creators.find(name);
    return found == creators.end() ? 0 : found->second->useCount;
}

// The registered names in map (byte-wise) order.
template <class Creator>
std::vector<std::string> Names(const std::map<std::string, std::unique_ptr<Creator>>& creators)
{
    std::vector<std::string> names;
    for (const auto& entry : creators)
        names.push_back(entry.first);
    return names;
}

// " - <name>" CR LF for every registered name, in map (byte-wise) order.
template <class Creator>
std::string ListNames(const std::map<std::string, std::unique_ptr<Creator>>& creators)
{
    std::string list;
    for (const auto& entry : creators)
        list += " - " + entry.first + "\r\n";
    return list;
}

// "Used <noun> :" and the used names, then, when some were not used, an empty line, "Unused <noun> :"
// and the unused names. False when the file cannot be created.
template <class Creator>
bool WriteStatistics(const std::string& fileName, const char* noun,
                     const std::map<std::string, std::unique_ptr<Creator>>& creators)
{
    std::ofstream file(fileName, std::ios::out | std::ios::trunc);
    if (!file) return false;
    file << "Used " << noun << " :\n";
    bool anyUnused = false;
    for (const auto& entry : creators)
    {
        if (entry.second->useCount > 0)
            file << " - " << entry.first << "\n";
        else
            anyUnused = true;
    }
    if (anyUnused)
    {
        file << "\nUnused " << noun << " :\n";
        for (const auto& entry : creators)
            if (entry.second->useCount <= 0) file << " - " << entry.first << "\n";
    }
    return static_cast<bool>(file);
}
} // namespace FactoryCommon
