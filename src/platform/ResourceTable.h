#pragma once
// Program resources: named blocks of bytes compiled into the executable at build time (see
// cmake/parts/resources.cmake), looked up by type and name and enumerated by type. Generated sources
// register their blocks from static constructors, so a program that links none has an empty table.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct ResourceEntry
{
    std::string type;
    std::string name;
    std::span<const uint8_t> data;
};

class CResourceTable
{
public:
    // Adds a resource, replacing one of the same type and name. The bytes must outlive the table entry
    // (embedded data lives as long as the program).
    static void Add(const std::string& type, const std::string& name, std::span<const uint8_t> data);
    // Removes a resource; false when there was none (tests use this to clean up after themselves).
    static bool Remove(const std::string& type, const std::string& name);
    // Exact (case-sensitive) match of type and name.
    static std::optional<std::span<const uint8_t>> Find(const std::string& type, const std::string& name);
    // All resources of one type, in registration order.
    static std::vector<ResourceEntry> Enumerate(const std::string& type);
};

// Used by generated sources: a static object of this type registers one embedded block at start-up.
struct CResourceRegistration
{
    CResourceRegistration(const char* type, const char* name, const uint8_t* data, size_t size)
    {
        CResourceTable::Add(type, name, {data, size});
    }
};
