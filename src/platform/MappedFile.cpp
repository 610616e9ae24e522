/*
 * Maps a regular file read-only with mmap and owns that mapping until Close, a move, destruction
 * or Release hands it on. m_base is the mapping itself and is null for an empty file. m_data is
 * what readers see, and in that case it points at a static zero byte, so an open object never has
 * a null data pointer. Open closes any earlier mapping first, so a failed Open leaves the object
 * closed.
 */
#include "platform/MappedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
const uint8_t kEmpty[1] = {0};

void SetError(std::string* error, const std::string& text)
{
    if (error) *error = text;
}
} // namespace

CMappedFile::~CMappedFile()
{
    Close();
}

CMappedFile::CMappedFile(CMappedFile&& other) noexcept
{
    *this = std::move(other);
}

CMappedFile& CMappedFile::operator=(CMappedFile&& other) noexcept
{
    if (this != &other)
    {
        // Drops this object's own mapping before taking over the other's. The moved-from object is
        // left closed with nothing to unmap.
        Close();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_base = std::exchange(other.m_base, nullptr);
        m_open = std::exchange(other.m_open, false);
    }
    return *this;
}

bool CMappedFile::Open(const std::string& path, std::string* error)
{
    Close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        SetError(error, std::strerror(errno));
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        // A folder of that name opens for reading on this platform but is no file.
        SetError(error, "not a regular file");
        ::close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* base = nullptr;
    if (size > 0)
    {
        base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (base == MAP_FAILED)
        {
            SetError(error, std::strerror(errno));
            ::close(fd);
            return false;
        }
    }
    ::close(fd); // the mapping keeps the file contents reachable
    m_base = base;
    m_data = base ? static_cast<const uint8_t*>(base) : kEmpty;
    m_size = size;
    m_open = true;
    return true;
}

void CMappedFile::Close()
{
    // Unmap ignores a null base, which covers both a closed object and an empty file.
    Unmap(m_base, m_size);
    m_base = nullptr;
    m_data = nullptr;
    m_size = 0;
    m_open = false;
}

void* CMappedFile::Release()
{
    // The size is cleared here too, so a caller must read Size() before Release to keep the length
    // that Unmap needs.
    void* base = m_base;
    m_base = nullptr;
    m_data = nullptr;
    m_size = 0;
    m_open = false;
    return base;
}

void CMappedFile::Unmap(void* base, size_t size)
{
    if (base && size > 0) ::munmap(base, size);
}
