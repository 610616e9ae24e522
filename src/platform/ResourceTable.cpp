/*
 * Keeps a process-wide list of named byte blocks in a function-local vector, searched linearly by
 * exact type and name. Add on an existing pair only swaps the span and keeps the entry's place, so
 * Enumerate's registration order holds.
 */
#include "platform/ResourceTable.h"

#include <algorithm>

namespace
{
// Function-local so that registrations from static constructors of other objects find it constructed,
// whatever the order in which the objects are initialised.
std::vector<ResourceEntry>& Table()
{
    static std::vector<ResourceEntry> table;
    return table;
}

std::vector<ResourceEntry>::iterator Locate(const std::string& type, const std::string& name)
{
    auto& table = Table();
    return std::find_if(table.begin(), table.end(),
                        [&](const ResourceEntry& e) { return e.type == type && e.name == name; });
}
} // namespace

void CResourceTable::Add(const std::string& type, const std::string& name, std::span<const uint8_t> data)
{
    auto it = Locate(type, name);
    if (it != Table().end())
        it->data = data;
    else
        Table().push_back({type, name, data});
}

bool CResourceTable::Remove(const std::string& type, const std::string& name)
{
    auto it = Locate(type, name);
    // Erasing shifts the later entries down and keeps their order.
    if (it == Table().end()) return false;
    Table().erase(it);
    return true;
}

std::optional<std::span<const uint8_t>> CResourceTable::Find(const std::string& type, const std::string& name)
{
    auto it = Locate(type, name);
    if (it == Table().end()) return std::nullopt;
    return it->data;
}

std::vector<ResourceEntry> CResourceTable::Enumerate(const std::string& type)
{
    std::vector<ResourceEntry> out;
    for (const ResourceEntry& e : Table())
        if (e.type == type) out.push_back(e);
    return out;
}
