/*
 * Opens a named file from the first source that has it and keeps the contents as one pointer and
 * size with a cursor, which Read, Seek and ReadLine share. m_source records who owns the block, so
 * Close gives it back the right way: loose files are unmapped and archive blocks are released to
 * their archive. A program resource needs nothing returned. Open refuses while a file is open, so
 * Close must come first; the destructor calls Close.
 */
#include "resources/DataFile.h"

#include "core/Log.h"
#include "platform/MappedFile.h"
#include "platform/ResourceTable.h"
#include "resources/FileSystem.h"
#include "resources/PakArchive.h"

#include <algorithm>
#include <cstring>

CDataFile::CDataFile() = default;

CDataFile::~CDataFile()
{
    Close();
}

void CDataFile::Close()
{
    // A Resource block belongs to the program's resource table, so there is nothing to give back.
    if (m_source == Source::LooseFile)
        CMappedFile::Unmap(m_mapping, m_size);
    else if (m_source == Source::Archive && m_archive)
        m_archive->Release(m_data);
    m_data = nullptr;
    m_size = 0;
    m_cursor = 0;
    m_mapping = nullptr;
    m_archive = nullptr;
    m_source = Source::None;
    m_name.clear();
}

bool CDataFile::Open(const std::string& name)
{
    if (name.empty() || IsOpen()) return false;
    CFileSystem::DiscoverArchives();
    const bool pakFirst = CFileSystem::GetSearchPakFirst();
    bool found = false;
    if (CFileSystem::IsAuthorFolder())
    {
        // The author's folder and archives (in the order the script asks for) before anything of the
        // program's own.
        const size_t own = CFileSystem::GetAuthorArchiveCount();
        // With pakFirst false the order is loose files, then author archives [0, own), then
        // program resources, then the remaining archives [own, end); with pakFirst true the author
        // archives come before the loose files.
        found = (pakFirst ? (OpenFromArchives(name, 0, own) || OpenLoose(name))
                          : (OpenLoose(name) || OpenFromArchives(name, 0, own))) ||
                OpenResource(name) || OpenFromArchives(name, own, SIZE_MAX);
    }
    else
        found = pakFirst ? (OpenFromArchives(name, 0, SIZE_MAX) || OpenLoose(name) || OpenResource(name))
                         : (OpenLoose(name) || OpenResource(name) || OpenFromArchives(name, 0, SIZE_MAX));
    if (found)
        m_name = name;
    else
        CFileSystem::AddMissingFile(name);
    return found;
}

bool CDataFile::OpenLoose(const std::string& name)
{
    // Show scripts name files with '\' as the folder separator.
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    for (const std::string& folder : CFileSystem::GetSearchFolders())
    {
        CMappedFile file;
        // Search folders already end in '/', since AddSearchFolder appends one.
        if (!file.Open(folder + relative))
        {
            // Names written in another case than the file on disk still find it.
            const std::string other = CFileSystem::ResolveCase(folder + relative);
            if (other.empty() || !file.Open(other)) continue;
        }
        m_data = file.Data();
        m_size = file.Size();
        // Taking the mapping out of CMappedFile keeps its destructor from unmapping at the end of
        // the loop; Close later unmaps it using m_mapping and m_size.
        m_mapping = file.Release();
        m_cursor = 0;
        m_source = Source::LooseFile;
        CFileSystem::AddUsedFile(name);
        return true;
    }
    return false;
}

bool CDataFile::OpenResource(const std::string& name)
{
    // Resource hits are not recorded through AddUsedFile, unlike loose and archive hits.
    const auto resource = CResourceTable::Find("RAW", name);
    if (!resource) return false;
    m_data = resource->data();
    m_size = resource->size();
    m_cursor = 0;
    m_source = Source::Resource;
    return true;
}

bool CDataFile::OpenFromArchives(const std::string& name, size_t first, size_t end)
{
    const auto& archives = CFileSystem::GetArchives();
    for (size_t i = first; i < std::min(end, archives.size()); ++i)
    {
        const auto& archive = archives[i];
        const int index = archive->FindEntryIndex(name);
        if (index < 0) continue;
        // A member that is listed but yields no data ends the run rather than falling through to
        // other sources.
        const uint8_t* data = archive->GetDataAt(static_cast<size_t>(index));
        if (!data) FatalError("%s", archive->GetError().c_str());
        m_data = data;
        m_size = archive->GetEntries()[static_cast<size_t>(index)].realSize;
        // Not owned: the archives belong to CFileSystem's list, and Close hands the block back to
        // this archive.
        m_archive = archive.get();
        m_cursor = 0;
        m_source = Source::Archive;
        CFileSystem::AddUsedFile(name);
        return true;
    }
    return false;
}

size_t CDataFile::Read(void* buffer, size_t count)
{
    if (!m_data || m_cursor >= m_size) return 0;
    // With size 100 and cursor 90, a request for 32 bytes copies 10.
    const size_t n = std::min(count, m_size - m_cursor);
    std::memcpy(buffer, m_data + m_cursor, n);
    m_cursor += n;
    return n;
}

long CDataFile::Seek(long offset, Origin origin)
{
    long base = 0;
    switch (origin)
    {
    case Begin:
        base = 0;
        break;
    case Current:
        base = static_cast<long>(m_cursor);
        break;
    case End:
        base = static_cast<long>(m_size);
        break;
    default:
        return static_cast<long>(m_cursor);
    }
    long target = 0;
    // When base plus offset overflows, a negative offset goes to 0 and a positive one to the end.
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0L : static_cast<long>(m_size);
    // With size 100, Seek(-10, Begin) lands on 0 and Seek(20, End) lands on 100.
    target = std::clamp(target, 0L, static_cast<long>(m_size));
    m_cursor = static_cast<size_t>(target);
    return target;
}

int CDataFile::ReadLine(std::string& out, int maxChars)
{
    out.clear();
    int consumed = 0;
    // A line longer than maxChars is split: the rest comes back on the next call.
    while (consumed < maxChars && m_data && m_cursor < m_size)
    {
        const char c = static_cast<char>(m_data[m_cursor++]);
        ++consumed;
        if (c == '\n') break;
        out.push_back(c);
    }
    // "ab\r\n" consumes 4 bytes and leaves "ab"; a final line "ab" with no line end leaves "a".
    if (!out.empty()) out.pop_back();
    return consumed;
}
