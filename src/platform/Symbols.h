#pragma once
// Symbols for crash reports: the function that holds a code address, read from the symbol tables of
// the executable and libraries mapped into a process (its "maps" listing), names demangled.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform
{
class CReportText;

// Names longer than this are cut (at a character boundary).
constexpr size_t kMaxSymbolName = 512;

struct SSymbol
{
    std::string name;
    uint64_t displacement = 0;
};

class CSymbolizer
{
public:
    // `maps`: the text of /proc/<pid>/maps of the process whose addresses are looked up.
    explicit CSymbolizer(std::string_view maps);
    ~CSymbolizer();
    CSymbolizer(CSymbolizer&&) noexcept;
    CSymbolizer& operator=(CSymbolizer&&) noexcept;
    static CSymbolizer ForThisProcess();

    // The function holding `address`. A return address (`returnAddress`) is looked up one byte back, so a
    // call that ends its function still names the caller; the displacement is always from `address`.
    std::optional<SSymbol> Find(uint64_t address, bool returnAddress);

    // The lookup of the crash report texts; `context` is a CSymbolizer.
    static bool Lookup(void* context, uint64_t address, bool returnAddress, CReportText& name,
                       uint64_t& displacement);

private:
    struct SMapping
    {
        uint64_t start = 0, end = 0, offset = 0;
        std::string path;
    };
    class CElfSymbols;

    std::vector<SMapping> m_mappings;
    std::map<std::string, std::unique_ptr<CElfSymbols>> m_files;
};
} // namespace Platform
