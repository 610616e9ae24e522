#pragma once
// Change notification for files, through the kernel's inotify. Folders are watched rather than files:
// editors often save by writing a new file and renaming it over the old one, which a watch on the old
// file would never see. Nothing blocks: the changes are collected when asked for.
#include <map>
#include <string>
#include <vector>

namespace Platform
{
class CFileWatch
{
public:
    // Opens a notification queue; IsOpen tells whether the system gave one.
    CFileWatch();
    ~CFileWatch();
    CFileWatch(const CFileWatch&) = delete;
    CFileWatch& operator=(const CFileWatch&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Watches the files of a folder: written and closed, created by a rename into it, deleted or renamed
    // away. A folder already watched is accepted again; false when the folder cannot be watched.
    bool AddFolder(const std::string& folder);
    // The paths (folder as given + "/" + file name) that changed since the last call, each once, in the
    // order of their first change; empty when nothing changed.
    std::vector<std::string> TakeChanges();

private:
    int m_fd = -1;
    std::map<int, std::string> m_folders; // watch descriptor -> folder as given
};
} // namespace Platform
