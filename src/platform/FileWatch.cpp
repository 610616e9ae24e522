#include "platform/FileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Platform
{
namespace
{
// A change is complete when the writer closes the file or a rename puts it in place; a deletion or a
// rename away counts too (the next load would miss the file).
constexpr uint32_t kWatchedEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
} // namespace

CFileWatch::CFileWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

CFileWatch::~CFileWatch()
{
    if (m_fd >= 0) ::close(m_fd);
}

bool CFileWatch::AddFolder(const std::string& folder)
{
    if (m_fd < 0) return false;
    const int wd = inotify_add_watch(m_fd, folder.c_str(), kWatchedEvents | IN_ONLYDIR);
    if (wd < 0) return false;
    // The same folder under another name keeps the first name: the descriptor is the kernel's per inode.
    m_folders.emplace(wd, folder);
    return true;
}

std::vector<std::string> CFileWatch::TakeChanges()
{
    std::vector<std::string> changes;
    if (m_fd < 0) return changes;
    alignas(inotify_event) char buffer[16384];
    for (;;)
    {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0) break; // EAGAIN: nothing more waiting
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;)
        {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const ssize_t next = at + static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            if (next > length) break;
            const auto folder = m_folders.find(event.wd);
            if (event.len > 0 && folder != m_folders.end())
            {
                // The name is NUL-padded within its length.
                const char* name = buffer + at + sizeof(inotify_event);
                const std::string path = folder->second + "/" + std::string(name, strnlen(name, event.len));
                if (std::find(changes.begin(), changes.end(), path) == changes.end()) changes.push_back(path);
            }
            if (event.mask & IN_IGNORED) m_folders.erase(event.wd);
            at = next;
        }
    }
    return changes;
}
} // namespace Platform
