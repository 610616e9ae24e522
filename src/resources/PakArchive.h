#pragma once
// PAK archives: one read-only memory block (a mapped file or a program resource) holding a header, an
// index of zlib-compressed names and the members' data blocks; plus the writer that produces them.
//
// Layout (little-endian, no padding): "PAK", version uint16 0x0400, entry count uint32, the index
// entries {data offset, name length incl. NUL, packed name length, packed name, stored size, real size,
// flags}, then the data blocks in index order. Flags bit 0: the block is zlib-compressed.
#include "platform/MappedFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct PakEntry
{
    std::string name; // bare lower-case file name
    uint32_t offset = 0;
    uint32_t storedSize = 0;
    uint32_t realSize = 0;
    uint32_t flags = 0;

    bool IsCompressed() const { return (flags & 1u) != 0; }
};

class CPakArchive
{
public:
    static constexpr uint16_t kVersion = 0x0400;
    static constexpr uint32_t kFlagCompressed = 1u;
    // Longest name (with its NUL) accepted from an index: far above any file name, low enough that a
    // damaged length never makes us allocate gigabytes.
    static constexpr uint32_t kMaxNameLength = 4096;

    CPakArchive();
    ~CPakArchive();
    CPakArchive(const CPakArchive&) = delete;
    CPakArchive& operator=(const CPakArchive&) = delete;

    // Opens an archive by name the way the player does: the part after the last path separator is
    // looked up as a program resource of type "RAW"; else the file is opened as given, then under its
    // bare name in the working folder, then in the parent folder.
    bool Open(const std::string& archiveName);
    // Opens exactly the file at path (the archive tool and directory discovery).
    bool OpenFile(const std::string& path);
    // Opens an archive held in memory that outlives this object (program resources, tests).
    bool OpenMemory(const std::string& name, std::span<const uint8_t> bytes);

    // Why the last Open or GetData failed, naming the archive: "Archive [x] is damaged: ...".
    const std::string& GetError() const { return m_error; }
    // True when the last failed Open found no "PAK" header of version 0x0400 (rather than a damaged one).
    bool WasNotAnArchive() const { return m_notAnArchive; }

    bool IsOpen() const { return m_open; }
    const std::string& GetName() const { return m_name; }
    const std::vector<PakEntry>& GetEntries() const { return m_entries; }

    // Real size of the first entry whose name equals the lower-cased name, or -1.
    int64_t FindEntry(const std::string& name) const;
    // Index of that entry, or -1.
    int FindEntryIndex(const std::string& name) const;

    // The member's bytes, real size long. Compressed members are unpacked into a new block on every
    // call; stored members are served in place. Null when the name is unknown or the member does not
    // unpack to exactly its real size (GetError then says why). Every block must go back via Release.
    const uint8_t* GetData(const std::string& name);
    const uint8_t* GetDataAt(size_t index);
    // Forgets a block handed out by GetData, freeing it when it was an unpacked copy.
    void Release(const uint8_t* block);
    // Blocks handed out and not yet released.
    size_t GetOutstandingBlocks() const { return m_blocks.size(); }

    // A member name fit for one line of a terminal: control characters (C0, DEL, C1 in UTF-8) and
    // bytes that are not UTF-8 become \xNN; everything else is kept.
    static std::string PrintableName(const std::string& name);
    // True when PrintableName would change the name.
    static bool HasUnprintable(const std::string& name);

    // Discovery order: resources carry 0, files their last write time.
    int64_t GetTimeStamp() const { return m_timeStamp; }
    void SetTimeStamp(int64_t stamp) { m_timeStamp = stamp; }

private:
    bool Parse();
    bool Fail(const std::string& fault);
    void Reset();

    struct Block
    {
        const uint8_t* data;
        std::unique_ptr<uint8_t[]> owned; // unpacked copy, or null for a block served in place
    };

    std::string m_name;
    CMappedFile m_file;
    std::span<const uint8_t> m_bytes;
    std::vector<PakEntry> m_entries;
    std::vector<Block> m_blocks;
    std::string m_error;
    bool m_notAnArchive = false;
    bool m_open = false;
    int64_t m_timeStamp = 0;
};

// Builds archives: members are added in order and written index first, data after, by these rules:
// the stored name is the text after the last '/' or '\' of the given name, lower-cased; with
// compression a member is stored zlib-compressed only when that is smaller.
class CPakWriter
{
public:
    explicit CPakWriter(bool compress) : m_compress(compress) {}

    void Add(const std::string& name, std::vector<uint8_t> data);
    // Reads the file at path and adds it under its bare name. False with a message when unreadable, or
    // when the name holds a control character (it could not be listed on one line).
    bool AddFile(const std::string& path, std::string* error);

    // The whole archive; false with a message when it would not fit the format's 32-bit fields.
    bool Build(std::vector<uint8_t>& out, std::string* error) const;
    // Builds and writes the archive, replacing an existing file whole (through a temporary file).
    bool Write(const std::string& path, std::string* error) const;

    static std::string StoredName(const std::string& path);

private:
    struct Member
    {
        std::string name;
        std::vector<uint8_t> data;
    };
    bool m_compress;
    std::vector<Member> m_members;
};
