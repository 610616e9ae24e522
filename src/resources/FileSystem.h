#pragma once
// The process-wide file search: search folders relative to the working folder, program resources and
// archives, and the list of used files.
//
// Program libraries are never loaded from archives or from the working folder: the sound and image
// decoders are linked into the program, so the in-memory library loader of the original (loading code
// straight out of an archive member) has no counterpart here.
#include <memory>
#include <string>
#include <vector>

class CPakArchive;

class CFileSystem
{
public:
    // Appends a search folder (relative to the working folder); stored with a '/' appended.
    static void AddSearchFolder(const std::string& folder);
    // The player's folders in their order: ".", "GFX", "OLDGFX", "SFX", "DATA", "IF", "IMPORTS".
    static void AddDefaultSearchFolders();
    static const std::vector<std::string>& GetSearchFolders();
    static void SetSearchPakFirst(bool on);
    static bool GetSearchPakFirst();

    // Makes dir the working folder (--data DIR) and the author's show folder; call before discovery.
    // False with a message in error.
    static bool SetWorkingFolder(const std::string& dir, std::string* error = nullptr);
    // True after SetWorkingFolder: the show is the author's, its folder and archives come first.
    static bool IsAuthorFolder();

    // Archive discovery: program resources whose lower-cased name contains ".pak" first; only when there
    // is none, every "*.pak" of the working folder, newest first. In an author's folder every "*.pak" of
    // the folder comes first (newest first), the program's archives after them. Runs once; later calls
    // do nothing unless Reset was called. An archive without the PAK header is skipped with a
    // "Warning : " log line; any other fault (damaged index, unreadable file) is a FatalError naming the
    // archive and the fault.
    static void DiscoverArchives();
    // How many archives at the front of GetArchives come from the author's folder (0 outside one).
    static size_t GetAuthorArchiveCount();
    // True when the author's folder holds a show: a "Script.txt" in one of the player's search folders
    // under it (any letter case), or in one of its archives. Discovers the archives.
    static bool AuthorFolderHasShow();
    static const std::vector<std::unique_ptr<CPakArchive>>& GetArchives();
    // Appends an opened archive to the list (after discovery, which then counts as done).
    static void AddArchive(std::unique_ptr<CPakArchive> archive);

    // The path of a loose file whose name was written in another letter case, as the show's scripts and
    // models were made on a platform that ignores case. Each component of path (separated by '/') is
    // matched in its folder's listing: the exact name when it exists, else the one name that differs only
    // in case; when several do, the first in byte order wins and a "Warning : " line says so. Empty when
    // some component matches nothing. Listings are cached per folder and read again when the folder's
    // modification time changes.
    static std::string ResolveCase(const std::string& path);

    // Used-file list, written sorted and unique.
    static void AddUsedFile(const std::string& name);
    static std::vector<std::string> GetUsedFiles();
    static bool WriteFileList(const std::string& fileName);
    // Names asked for that no folder, resource or archive had (--watch waits for them to appear).
    static void AddMissingFile(const std::string& name);
    static std::vector<std::string> GetMissingFiles();

    // Forgets folders, archives, flags, folder listings and the used and missing files (tests, and the start
    // of a run). Every CDataFile served from an archive must be closed before.
    static void Reset();

private:
    // DiscoverArchives' work; it leaves nothing half discovered when an archive is refused.
    static void DiscoverArchivesOnce();
};
