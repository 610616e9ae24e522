/*
 * Reads PAK archives out of one byte block and writes new ones. Every open path (program resource,
 * mapped file, memory span) resets the object and hands the block to Parse, which checks the
 * header and every index entry before any member is served; only a fully valid index becomes
 * m_entries. GetData and GetDataAt then hand out member bytes, either in place or as unpacked
 * copies, and record each in m_blocks until Release drops it. CPakWriter collects members in
 * order, Build lays out header, index and data blocks in the layout Parse reads, and Write stores
 * the result through a temporary file.
 */
#include "resources/PakArchive.h"

#include "core/Format.h"
#include "platform/ResourceTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <zlib.h>

namespace
{
// Three magic bytes, a two-byte version and a four-byte entry count.
constexpr size_t kHeaderSize = 9;
// Fixed part of an index entry: offset, name length, packed name length, stored, real size, flags.
constexpr size_t kEntryFixedSize = 24;
// zlib cannot expand data by more than about 1032:1; a larger claimed real size is a damaged field
// and must not make us allocate it.
constexpr uint64_t kMaxInflateRatio = 1040;

// Only A to Z change; every other byte, including each byte of a multi-byte UTF-8 sequence, passes
// through untouched.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Takes the string by value and lowers that copy in place.
std::string ToLower(std::string s)
{
    for (char& c : s)
        c = LowerAscii(c);
    return s;
}

// Both separators count, so "dir\\sub/Name.PAK" gives "Name.PAK", a path with neither comes back
// whole, and one ending in a separator gives an empty name.
std::string BareName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Bounds-checked little-endian reader over the archive block.
class Reader
{
public:
    // The reader only views the bytes; they must outlive it.
    explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    size_t Pos() const { return m_pos; }
    size_t Left() const { return m_bytes.size() - m_pos; }
    // Low byte first: the bytes 01 02 03 04 give 0x04030201. On a short read neither v nor the
    // position changes.
    bool U32(uint32_t& v)
    {
        if (Left() < 4) return false;
        const uint8_t* p = m_bytes.data() + m_pos;
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        m_pos += 4;
        return true;
    }
    // Hands out a view into the block without copying; on failure the position does not move.
    bool Take(size_t n, std::span<const uint8_t>& out)
    {
        if (Left() < n) return false;
        out = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return true;
    }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
};

// Little-endian, the order Reader::U32 reads back.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Starts from zlib's worst-case bound for the input, then shrinks the buffer to the size compress
// reports.
bool Compress(std::span<const uint8_t> in, std::vector<uint8_t>& out)
{
    uLongf packed = compressBound(static_cast<uLong>(in.size()));
    out.resize(packed);
    if (compress(out.data(), &packed, in.data(), static_cast<uLong>(in.size())) != Z_OK) return false;
    out.resize(packed);
    return true;
}
} // namespace

CPakArchive::CPakArchive() = default;
CPakArchive::~CPakArchive() = default;

// Blocks are dropped before the mapping is closed, which frees every unpacked copy; any in-place
// pointer handed out earlier no longer points into a live mapping. m_name and the time stamp are
// left for the caller to set.
void CPakArchive::Reset()
{
    m_blocks.clear();
    m_entries.clear();
    m_file.Close();
    m_bytes = {};
    m_error.clear();
    m_notAnArchive = false;
    m_open = false;
}

// Leaves m_notAnArchive false, which is how WasNotAnArchive tells a damaged archive from a foreign
// file. Returns false so a caller can write return Fail(...).
bool CPakArchive::Fail(const std::string& fault)
{
    m_error = Format("Archive [%s] is damaged: %s", m_name.c_str(), fault.c_str());
    m_entries.clear();
    m_open = false;
    return false;
}

// A resource found under the bare name wins over any file. Files are probed into a local mapping,
// so the current archive is reset only once a candidate opens; when none does, the object ends
// closed with a not-found message and the reason each path failed is not kept.
bool CPakArchive::Open(const std::string& archiveName)
{
    const std::string bare = BareName(archiveName);
    if (auto resource = CResourceTable::Find("RAW", bare)) return OpenMemory(bare, *resource);
    for (const std::string& path : {archiveName, bare, "../" + bare})
    {
        CMappedFile probe;
        if (probe.Open(path))
        {
            Reset();
            m_name = archiveName;
            m_file = std::move(probe);
            // The span points into m_file's mapping, so it stays valid only while m_file holds
            // that mapping.
            m_bytes = m_file.Bytes();
            return Parse();
        }
    }
    Reset();
    m_name = archiveName;
    m_error = Format("Archive [%s] not found", archiveName.c_str());
    return false;
}

// Unlike Open, this passes the reason CMappedFile gives on to the message.
bool CPakArchive::OpenFile(const std::string& path)
{
    Reset();
    m_name = path;
    std::string why;
    if (!m_file.Open(path, &why))
    {
        m_error = Format("Cannot open archive [%s]: %s", path.c_str(), why.c_str());
        return false;
    }
    m_bytes = m_file.Bytes();
    return Parse();
}

// The span is stored, not copied: the caller's memory must stay valid while the archive is open
// and while any block from it is in use.
bool CPakArchive::OpenMemory(const std::string& name, std::span<const uint8_t> bytes)
{
    Reset();
    m_name = name;
    m_bytes = bytes;
    return Parse();
}

// Checks everything up front so that GetDataAt can index m_bytes without further range checks. The
// index is read into a local vector, so any failure leaves m_entries empty and m_open false.
bool CPakArchive::Parse()
{
    const std::span<const uint8_t> bytes = m_bytes;
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), "PAK", 3) != 0 ||
        (bytes[3] | bytes[4] << 8) != kVersion)
    {
        m_notAnArchive = true;
        m_error = Format("[%s] is not a PAK archive (no \"PAK\" header of version 0x0400)", m_name.c_str());
        return false;
    }
    Reader in(bytes.subspan(5));
    uint32_t count = 0;
    // Cannot fail: the header check above guarantees the four count bytes.
    in.U32(count);
    // Every entry needs its fixed fields plus at least one byte of packed name.
    if (count > (bytes.size() - kHeaderSize) / (kEntryFixedSize + 1))
        return Fail(Format("entry count %u does not fit in %zu bytes", count, bytes.size()));

    // With count bounded above, the header alone cannot force a huge reserve: a 1000-byte archive
    // allows at most (1000 - 9) / 25 = 39 entries.
    std::vector<PakEntry> entries;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        PakEntry e;
        uint32_t nameLength = 0, packedLength = 0;
        std::span<const uint8_t> packed;
        if (!in.U32(e.offset) || !in.U32(nameLength) || !in.U32(packedLength))
            return Fail(Format("index entry %u is truncated", i));
        // nameLength counts the NUL, so 0 is never a valid length; the upper bound keeps the
        // allocation below small.
        if (nameLength == 0 || nameLength > kMaxNameLength)
            return Fail(Format("index entry %u has a name length of %u", i, nameLength));
        if (!in.Take(packedLength, packed))
            return Fail(Format("index entry %u: packed name of %u bytes runs past the end", i, packedLength));
        std::vector<uint8_t> name(nameLength);
        // unpacked starts as the buffer's capacity, so a name that would unpack longer fails in
        // uncompress rather than writing past the buffer.
        uLongf unpacked = nameLength;
        // Three conditions: zlib success, exactly nameLength bytes, and a NUL as the last byte.
        if (uncompress(name.data(), &unpacked, packed.data(), packedLength) != Z_OK ||
            unpacked != nameLength || name.back() != 0)
            return Fail(Format("index entry %u: name does not unpack to its length %u", i, nameLength));
        // Read as a C string, so an embedded NUL ends the name early.
        e.name.assign(reinterpret_cast<const char*>(name.data()));
        if (!in.U32(e.storedSize) || !in.U32(e.realSize) || !in.U32(e.flags))
            return Fail(Format("index entry %u is truncated", i));
        entries.push_back(std::move(e));
    }
    // Data blocks may not overlap the header or index; this is the first byte after the last
    // entry.
    const uint64_t indexEnd = 5 + in.Pos(); // the reader started after magic and version
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const PakEntry& e = entries[i];
        // 64-bit sums: a 32-bit offset plus size must not wrap around into the file.
        if (e.offset < indexEnd || uint64_t(e.offset) + e.storedSize > bytes.size())
            return Fail(Format("entry \"%s\": block at %u of %u bytes lies outside the data area (%llu..%zu)",
                               e.name.c_str(), e.offset, e.storedSize, (unsigned long long)indexEnd,
                               bytes.size()));
        // A stored member is served in place as realSize bytes, so the two sizes must agree for
        // the range check above to cover what is read.
        if (!e.IsCompressed() && e.storedSize != e.realSize)
            return Fail(
                Format("entry \"%s\": stored size %u differs from real size %u of an uncompressed member",
                       e.name.c_str(), e.storedSize, e.realSize));
        // For example 10 compressed bytes allow a real size of at most 10 * 1040 + 64 = 10464.
        if (e.IsCompressed() && uint64_t(e.realSize) > uint64_t(e.storedSize) * kMaxInflateRatio + 64)
            return Fail(Format("entry \"%s\": real size %u cannot come from %u compressed bytes",
                               e.name.c_str(), e.realSize, e.storedSize));
    }
    // Only now does the archive become visible to lookups.
    m_entries = std::move(entries);
    m_open = true;
    return true;
}

int CPakArchive::FindEntryIndex(const std::string& name) const
{
    // Stored names are lower case: the request is lowered and compared exactly, so any spelling of a name
    // finds its entry, and the first equal entry wins.
    const std::string wanted = ToLower(name);
    // A linear scan over the index; no lookup table is kept.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].name == wanted) return static_cast<int>(i);
    return -1;
}

// Gives the real, unpacked size, which is the length of the block GetData hands out.
int64_t CPakArchive::FindEntry(const std::string& name) const
{
    const int index = FindEntryIndex(name);
    return index < 0 ? -1 : int64_t(m_entries[index].realSize);
}

// A miss sets m_error but leaves the archive open; the message shows the lowered name that was
// searched for.
const uint8_t* CPakArchive::GetData(const std::string& name)
{
    const int index = FindEntryIndex(name);
    if (index < 0)
    {
        m_error = Format("Archive [%s] has no member \"%s\"", m_name.c_str(), ToLower(name).c_str());
        return nullptr;
    }
    return GetDataAt(static_cast<size_t>(index));
}

const uint8_t* CPakArchive::GetDataAt(size_t index)
{
    // Also covers a closed archive, whose entries Fail and Reset have emptied.
    if (!m_open || index >= m_entries.size()) return nullptr;
    const PakEntry& e = m_entries[index];
    const uint8_t* stored = m_bytes.data() + e.offset; // range checked when the index was read
    if (!e.IsCompressed())
    {
        // Each call adds a record even for the same member, so every pointer handed out needs its
        // own Release.
        m_blocks.push_back({stored, nullptr});
        return stored;
    }
    // One spare byte so that an empty member still gets a distinct, valid block.
    std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(e.realSize) + 1]);
    // unpacked starts at realSize as the output capacity; a stream that would unpack further fails
    // instead of writing past the block.
    uLongf unpacked = e.realSize;
    const int result = uncompress(block.get(), &unpacked, stored, e.storedSize);
    // The size test also rejects a stream that ends short of realSize. On failure the unique_ptr
    // frees the buffer and no record is added, so there is nothing to release.
    if (result != Z_OK || unpacked != e.realSize)
    {
        m_error = Format("Archive [%s] is damaged: member \"%s\" does not unpack to its real size %u",
                         m_name.c_str(), e.name.c_str(), e.realSize);
        return nullptr;
    }
    const uint8_t* data = block.get();
    // The record takes ownership; the returned pointer stays valid until Release or Reset drops
    // it.
    m_blocks.push_back({data, std::move(block)});
    return data;
}

// A pointer that matches no record is ignored. Erasing a record destroys its owned copy; in-place
// records own nothing.
void CPakArchive::Release(const uint8_t* block)
{
    if (!block) return;
    // The newest matching record: a stored member handed out twice shares one pointer.
    for (size_t i = m_blocks.size(); i-- > 0;)
        if (m_blocks[i].data == block)
        {
            m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// For example "Data\\Textures/Wall.PNG" becomes "wall.png".
std::string CPakWriter::StoredName(const std::string& path)
{
    return ToLower(BareName(path));
}

// There is no duplicate check: two members with one stored name are both written, and a reader's
// FindEntryIndex finds only the first.
void CPakWriter::Add(const std::string& name, std::vector<uint8_t> data)
{
    m_members.push_back({StoredName(name), std::move(data)});
}

namespace
{
// Length of the UTF-8 sequence at text[at] that encodes a printable character, or 0 for a control
// character or a byte that starts no valid sequence.
size_t PrintableSequence(const std::string& text, size_t at)
{
    // Past the end a byte reads as 0, which fails every lead and tail test, so a sequence cut off
    // by the end of the string gives 0.
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : 0u; };
    const auto tail = [&](size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
    const uint8_t lead = byte(at);
    // C0 controls and DEL.
    if (lead < 0x20 || lead == 0x7F) return 0;
    if (lead < 0x80) return 1;
    // Leads C0 and C1 could only form overlong encodings, so two-byte leads start at C2; for
    // example C3 A9 gives 2 while C2 85 gives 0.
    if (lead >= 0xC2 && lead <= 0xDF && tail(at + 1))
        return lead == 0xC2 && byte(at + 1) < 0xA0 ? 0 : 2; // U+0080..U+009F are controls
    if (lead >= 0xE0 && lead <= 0xEF && tail(at + 1) && tail(at + 2))
    {
        const uint8_t second = byte(at + 1);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0))
            return 0; // overlong, surrogate
        return 3;
    }
    // F0 with a second byte below 90 is overlong and F4 with 90 or more lies above U+10FFFF; leads
    // from F5 up start no sequence.
    if (lead >= 0xF0 && lead <= 0xF4 && tail(at + 1) && tail(at + 2) && tail(at + 3))
    {
        const uint8_t second = byte(at + 1);
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) return 0;
        return 4;
    }
    return 0;
}
} // namespace

// Walks the name one sequence at a time: printable sequences are copied as they are and anything
// else becomes lowercase hex escapes, so "a\tb" becomes "a\\x09b".
std::string CPakArchive::PrintableName(const std::string& name)
{
    std::string out;
    for (size_t at = 0; at < name.size();)
    {
        size_t length = PrintableSequence(name, at);
        if (length)
            out.append(name, at, length);
        else
        {
            // A two-byte C1 control goes out as both of its bytes.
            length = static_cast<uint8_t>(name[at]) == 0xC2 && at + 1 < name.size() &&
                             (static_cast<uint8_t>(name[at + 1]) & 0xE0u) == 0x80u
                         ? 2
                         : 1;
            // After a one-byte escape the walk resumes at the next byte, so E2 41 becomes \xe2
            // followed by a plain A.
            for (size_t i = 0; i < length; ++i)
                out += Format("\\x%02x", static_cast<unsigned>(static_cast<uint8_t>(name[at + i])));
        }
        at += length;
    }
    return out;
}

// Printable sequences and backslashes are copied byte for byte, so any difference can only come
// from an escape.
bool CPakArchive::HasUnprintable(const std::string& name)
{
    return PrintableName(name) != name;
}

// Only the stored name is checked, so odd bytes in the folder part of the path pass; the message
// shows the whole path escaped.
bool CPakWriter::AddFile(const std::string& path, std::string* error)
{
    if (CPakArchive::HasUnprintable(StoredName(path)))
    {
        if (error)
            *error = Format("[%s] holds a control character or a byte that is no UTF-8 in its name",
                            CPakArchive::PrintableName(path).c_str());
        return false;
    }
    CMappedFile file;
    std::string why;
    if (!file.Open(path, &why))
    {
        if (error) *error = Format("Cannot read [%s]: %s", path.c_str(), why.c_str());
        return false;
    }
    // Member sizes are 32-bit fields in the index.
    if (file.Size() > UINT32_MAX)
    {
        if (error) *error = Format("[%s] is too large for an archive member", path.c_str());
        return false;
    }
    // The mapped bytes are copied, so the file can be closed when this returns.
    Add(path, std::vector<uint8_t>(file.Data(), file.Data() + file.Size()));
    return true;
}

// Three passes: the first packs every name and decides compression, which fixes the index size;
// only then are data offsets known, so the second writes the index with running offsets and the
// third appends the blocks in the same order. On failure out may hold a partial archive.
bool CPakWriter::Build(std::vector<uint8_t>& out, std::string* error) const
{
    struct Prepared
    {
        std::vector<uint8_t> packedName;
        std::vector<uint8_t> compressed;
        bool useCompressed = false;
    };
    std::vector<Prepared> prepared(m_members.size());
    // Starts after the nine header bytes. For one member whose name packs to P bytes, the index
    // ends at 9 + 24 + P, which is where its data block goes.
    uint64_t indexEnd = kHeaderSize;
    for (size_t i = 0; i < m_members.size(); ++i)
    {
        const Member& m = m_members[i];
        Prepared& p = prepared[i];
        std::vector<uint8_t> name(m.name.begin(), m.name.end());
        name.push_back(0);
        // The limit counts the NUL, the same rule Parse applies, so every name written can be read
        // back.
        if (name.size() > CPakArchive::kMaxNameLength || !Compress(name, p.packedName))
        {
            if (error) *error = Format("Cannot store the name \"%s\"", m.name.c_str());
            return false;
        }
        if (m.data.size() > UINT32_MAX)
        {
            if (error) *error = Format("Member \"%s\" is too large", m.name.c_str());
            return false;
        }
        // Compression is kept only when strictly smaller; otherwise the member is stored with flag
        // 0, so its stored and real sizes agree as Parse requires.
        if (m_compress && Compress(m.data, p.compressed) && p.compressed.size() < m.data.size())
            p.useCompressed = true;
        else
            p.compressed.clear();
        indexEnd += kEntryFixedSize + p.packedName.size();
    }
    uint64_t offset = indexEnd;
    out.assign({uint8_t('P'), uint8_t('A'), uint8_t('K'), uint8_t(CPakArchive::kVersion & 0xFF),
                uint8_t(CPakArchive::kVersion >> 8)});
    PutU32(out, static_cast<uint32_t>(m_members.size()));
    for (size_t i = 0; i < m_members.size(); ++i)
    {
        const Member& m = m_members[i];
        const Prepared& p = prepared[i];
        const uint64_t stored = p.useCompressed ? p.compressed.size() : m.data.size();
        // Checked against the end of each block, so every member's last byte lies within a 32-bit
        // offset.
        if (offset + stored > UINT32_MAX)
        {
            if (error) *error = "The archive would exceed 4 GiB";
            return false;
        }
        PutU32(out, static_cast<uint32_t>(offset));
        // The length written includes the NUL that was packed with the name.
        PutU32(out, static_cast<uint32_t>(m.name.size() + 1));
        PutU32(out, static_cast<uint32_t>(p.packedName.size()));
        out.insert(out.end(), p.packedName.begin(), p.packedName.end());
        PutU32(out, static_cast<uint32_t>(stored));
        PutU32(out, static_cast<uint32_t>(m.data.size()));
        PutU32(out, p.useCompressed ? CPakArchive::kFlagCompressed : 0u);
        offset += stored;
    }
    for (size_t i = 0; i < m_members.size(); ++i)
    {
        const std::vector<uint8_t>& block =
            prepared[i].useCompressed ? prepared[i].compressed : m_members[i].data;
        out.insert(out.end(), block.begin(), block.end());
    }
    return true;
}

// A Build failure returns before any file is touched.
bool CPakWriter::Write(const std::string& path, std::string* error) const
{
    std::vector<uint8_t> bytes;
    if (!Build(bytes, error)) return false;
    // Written beside the target and renamed over it, so a failed write never leaves half an archive.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Tested after close, so a failure to flush the last bytes also counts.
        if (!out)
        {
            std::remove(temp.c_str());
            if (error) *error = Format("Cannot write [%s]", path.c_str());
            return false;
        }
    }
    // The target is replaced only once the whole archive is on disk; if the rename fails the
    // temporary file is removed.
    if (std::rename(temp.c_str(), path.c_str()) != 0)
    {
        std::remove(temp.c_str());
        if (error) *error = Format("Cannot write [%s]", path.c_str());
        return false;
    }
    return true;
}
