#pragma once
// A read-only file found by its bare name through the file search (search folders, program resources,
// archives); its whole contents are one memory block.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class CPakArchive;

class CDataFile
{
public:
    enum Origin
    {
        Begin = 0,
        Current = 1,
        End = 2
    };

    // Where an open file came from.
    enum class Source
    {
        None,
        LooseFile,
        Resource,
        Archive
    };

    CDataFile();
    ~CDataFile();
    CDataFile(const CDataFile&) = delete;
    CDataFile& operator=(const CDataFile&) = delete;

    // Searches for the file (see CFileSystem; archive discovery runs first if it has not yet). A member
    // that does not unpack is a FatalError naming the archive. False when the name is empty, when this object
    // already holds an open file, or when nothing is found.
    bool Open(const std::string& name);

    bool IsOpen() const { return m_source != Source::None; }
    Source GetSource() const { return m_source; }
    const std::string& GetName() const { return m_name; }

    const uint8_t* GetData() const { return m_data; }
    size_t GetSize() const { return m_size; }
    std::span<const uint8_t> Bytes() const { return {m_data, m_size}; }

    // Gives the data back (unmaps a loose file, returns an archive block); the object can open again.
    void Close();

    // Sequential read from the cursor; cut to the remaining bytes; 0 at the end.
    size_t Read(void* buffer, size_t count);
    // New position; origin Begin, Current or End. The position is kept inside 0 ... size; an unknown
    // origin leaves it where it is.
    long Seek(long offset, Origin origin);
    long Tell() const { return static_cast<long>(m_cursor); }
    // Reads bytes up to a line feed (consumed, not stored), maxChars bytes or the end, then drops the
    // last character when the string is not empty (the CR of a CR LF line end). out is cleared first.
    // Returns the bytes consumed, line feed included, so 0 means the end of the data.
    int ReadLine(std::string& out, int maxChars);

private:
    bool OpenLoose(const std::string& name);
    bool OpenResource(const std::string& name);
    // The first matching member of the archives first .. end-1 (end clipped to the list).
    bool OpenFromArchives(const std::string& name, size_t first, size_t end);

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_cursor = 0;
    // Where the block came from, so that the destructor gives it back the right way.
    void* m_mapping = nullptr;        // loose file: mmap'ed region
    CPakArchive* m_archive = nullptr; // archive block
    Source m_source = Source::None;
    std::string m_name;
};
