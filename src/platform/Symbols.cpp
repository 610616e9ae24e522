/*
 * Turns a code address of a process into a function name and offset. The constructor parses the
 * maps listing into address ranges, each with its file offset and path. Find picks the range
 * holding the address, turns the address into an offset in the mapped file, then into an address
 * of the ELF image through the file's PT_LOAD segments, and searches that file's function symbols,
 * sorted by start. Each ELF file is parsed on its first lookup and kept in m_files by path, so
 * later addresses in the same library reuse its tables. Lookup adapts Find to the crash report's
 * callback, which passes the symbolizer as an untyped context.
 */
#include "platform/Symbols.h"

#include "platform/CrashReport.h"
#include "platform/MappedFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <fstream>
#include <sstream>

namespace Platform
{
namespace
{
// Reads a plain structure at `offset` of the file; false when it does not lie inside.
template <typename T> bool ReadAt(const CMappedFile& file, uint64_t offset, T& out)
{
    // The bound is tested by subtraction so that offset plus sizeof(T) cannot wrap: with an 8-byte
    // T, an offset of 0xFFFFFFFFFFFFFFFC would pass a check written as an addition.
    if (offset > file.Size() || file.Size() - offset < sizeof(T)) return false;
    std::memcpy(&out, file.Data() + offset, sizeof(T));
    return true;
}

std::string Demangle(const char* name)
{
    int status = -1;
    // The demangled text is allocated by the runtime and freed below; a name that does not
    // demangle (status not 0, such as a plain C name) is returned as it stands.
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && demangled ? demangled : name;
    std::free(demangled);
    return result;
}
} // namespace

// The function symbols of one ELF file (64-bit, little-endian) and its loadable segments.
class CSymbolizer::CElfSymbols
{
public:
    explicit CElfSymbols(const std::string& path)
    {
        // A file that cannot be opened, or is not 64-bit little-endian ELF, leaves both tables
        // empty, so AddressOfOffset and Find then return nothing for it.
        if (!m_file.Open(path)) return;
        Elf64_Ehdr header;
        if (!ReadAt(m_file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
            header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB)
            return;
        ReadSegments(header);
        // The full symbol table when the file has one (local functions too); else the dynamic one.
        if (!ReadSymbols(header, SHT_SYMTAB)) ReadSymbols(header, SHT_DYNSYM);
    }

    // The address inside the file's image of the byte at file offset `fileOffset`.
    std::optional<uint64_t> AddressOfOffset(uint64_t fileOffset) const
    {
        // File sizes (p_filesz) are used, not memory sizes, because the value is an offset into
        // the file: with p_offset 0x1000, p_vaddr 0x401000 and p_filesz 0x2000, offset 0x1234
        // gives 0x401234.
        for (const Elf64_Phdr& segment : m_segments)
            if (fileOffset >= segment.p_offset && fileOffset - segment.p_offset < segment.p_filesz)
                return segment.p_vaddr + (fileOffset - segment.p_offset);
        return std::nullopt;
    }

    // The symbol whose range holds `address`: (start, name).
    std::optional<std::pair<uint64_t, std::string>> Find(uint64_t address) const
    {
        // The first symbol starting after the address; the loop below walks back from it to the
        // candidates that start at or before it.
        auto after =
            std::upper_bound(m_symbols.begin(), m_symbols.end(), address,
                             [](uint64_t value, const SEntry& entry) { return value < entry.start; });
        // Symbols may nest (aliases, local labels); look back over the ones starting at or before it.
        for (int step = 0; after != m_symbols.begin() && step < 8; ++step)
        {
            --after;
            // The entry starts at or before the address, so the unsigned subtraction cannot wrap:
            // start 0x400, size 0x20 and address 0x410 give 0x10, inside. A holder lying more than
            // eight entries back is not found.
            if (address - after->start < after->size)
                return std::make_pair(after->start, NameAt(after->name));
        }
        return std::nullopt;
    }

private:
    struct SEntry
    {
        uint64_t start = 0, size = 0;
        uint64_t name = 0; // offset in the string table
    };

    void ReadSegments(const Elf64_Ehdr& header)
    {
        for (uint16_t k = 0; k < header.e_phnum; ++k)
        {
            Elf64_Phdr segment;
            // A header that lies outside the file ends the scan, keeping the segments already
            // read.
            if (!ReadAt(m_file, header.e_phoff + uint64_t{k} * header.e_phentsize, segment)) return;
            if (segment.p_type == PT_LOAD) m_segments.push_back(segment);
        }
    }

    bool ReadSymbols(const Elf64_Ehdr& header, uint32_t type)
    {
        for (uint16_t k = 0; k < header.e_shnum; ++k)
        {
            Elf64_Shdr section;
            if (!ReadAt(m_file, header.e_shoff + uint64_t{k} * header.e_shentsize, section)) return false;
            // The entry size must match so that the entries below can be read at a stride of
            // sizeof(Elf64_Sym).
            if (section.sh_type != type || section.sh_entsize != sizeof(Elf64_Sym)) continue;
            Elf64_Shdr strings;
            // sh_link gives the index of the string table that holds these symbols' names.
            if (!ReadAt(m_file, header.e_shoff + uint64_t{section.sh_link} * header.e_shentsize, strings))
                return false;
            // The whole string table must lie in the file, because m_strings points straight into
            // the mapped data and stays valid only while m_file is open.
            if (strings.sh_offset > m_file.Size() || m_file.Size() - strings.sh_offset < strings.sh_size)
                return false;
            m_strings = std::string_view(reinterpret_cast<const char*>(m_file.Data()) + strings.sh_offset,
                                         strings.sh_size);
            // A trailing partial entry is dropped by the integer division.
            const uint64_t count = section.sh_size / sizeof(Elf64_Sym);
            for (uint64_t s = 0; s < count; ++s)
            {
                Elf64_Sym symbol;
                if (!ReadAt(m_file, section.sh_offset + s * sizeof(Elf64_Sym), symbol)) break;
                const unsigned kind = ELF64_ST_TYPE(symbol.st_info);
                // Undefined imports and symbols without a size cannot hold an address, and a name
                // offset past the table could not be read by NameAt.
                if ((kind != STT_FUNC && kind != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF ||
                    symbol.st_size == 0 || symbol.st_name >= m_strings.size())
                    continue;
                m_symbols.push_back({symbol.st_value, symbol.st_size, symbol.st_name});
            }
            // Sorting by start is what the upper_bound in Find relies on.
            std::sort(m_symbols.begin(), m_symbols.end(),
                      [](const SEntry& a, const SEntry& b) { return a.start < b.start; });
            // Only the first section of the asked type is used; an empty result makes the
            // constructor try the dynamic table.
            return !m_symbols.empty();
        }
        return false;
    }

    std::string NameAt(uint64_t offset) const
    {
        // The offset was checked against the table size when loading, so substr cannot throw; a
        // name without a terminator runs to the table's end.
        const std::string_view rest = m_strings.substr(offset);
        return std::string(rest.substr(0, rest.find('\0')));
    }

    CMappedFile m_file;
    std::vector<Elf64_Phdr> m_segments;
    std::vector<SEntry> m_symbols;
    std::string_view m_strings;
};

CSymbolizer::CSymbolizer(std::string_view maps)
{
    // "start-end perms offset dev inode path" per line.
    std::istringstream lines{std::string(maps)};
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode;
        // Lines without all five leading fields are skipped.
        if (!(fields >> range >> permissions >> offset >> device >> inode)) continue;
        std::string path;
        std::getline(fields >> std::ws, path);
        const size_t dash = range.find('-');
        // Anonymous mappings and pseudo-paths in brackets do not start with '/' and are skipped,
        // as are ranges without a dash.
        if (path.empty() || path[0] != '/' || dash == std::string::npos) continue;
        SMapping mapping;
        char* end = nullptr;
        // strtoull stops at the dash, so this reads the start address; the end is read from just
        // after the dash.
        mapping.start = std::strtoull(range.c_str(), &end, 16);
        mapping.end = std::strtoull(range.c_str() + dash + 1, &end, 16);
        mapping.offset = std::strtoull(offset.c_str(), &end, 16);
        mapping.path = path;
        m_mappings.push_back(std::move(mapping));
    }
}

CSymbolizer::~CSymbolizer() = default;
CSymbolizer::CSymbolizer(CSymbolizer&&) noexcept = default;
CSymbolizer& CSymbolizer::operator=(CSymbolizer&&) noexcept = default;

CSymbolizer CSymbolizer::ForThisProcess()
{
    std::ifstream file("/proc/self/maps");
    std::ostringstream text;
    text << file.rdbuf();
    return CSymbolizer(text.str());
}

std::optional<SSymbol> CSymbolizer::Find(uint64_t address, bool returnAddress)
{
    // The probe is one byte back for return addresses (0x1000 becomes 0xFFF); address 0 is kept as
    // it is.
    const uint64_t probe = returnAddress && address > 0 ? address - 1 : address;
    for (const SMapping& mapping : m_mappings)
    {
        if (probe < mapping.start || probe >= mapping.end) continue;
        // operator[] adds an empty entry on first use, so each path is parsed once; a file that
        // failed to parse stays cached and is not reopened.
        std::unique_ptr<CElfSymbols>& file = m_files[mapping.path];
        if (!file) file = std::make_unique<CElfSymbols>(mapping.path);
        const std::optional<uint64_t> probeAddress =
            file->AddressOfOffset(mapping.offset + (probe - mapping.start));
        // The first mapping holding the probe decides the answer; no later mapping is tried.
        if (!probeAddress) return std::nullopt;
        const auto symbol = file->Find(*probeAddress);
        if (!symbol) return std::nullopt;
        SSymbol found;
        found.name = Demangle(symbol->second.c_str());
        found.name.resize(Utf8CutLength(found.name, kMaxSymbolName));
        // Adding back the byte taken off the probe makes the displacement count from `address`:
        // probe image address 0x401233 after 0x1000 → 0xFFF, start 0x401200, gives 0x34.
        found.displacement = *probeAddress + (address - probe) - symbol->first;
        return found;
    }
    return std::nullopt;
}

bool CSymbolizer::Lookup(void* context, uint64_t address, bool returnAddress, CReportText& name,
                         uint64_t& displacement)
{
    // The name is appended to what `name` already holds; `displacement` is left untouched when
    // nothing is found.
    const std::optional<SSymbol> symbol = static_cast<CSymbolizer*>(context)->Find(address, returnAddress);
    if (!symbol) return false;
    name.Append(symbol->name);
    displacement = symbol->displacement;
    return true;
}
} // namespace Platform
