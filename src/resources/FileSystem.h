#pragma once
// The process-wide file search: search folders relative to the working folder, program resources and
// archives, and the list of used files.
#include <memory>
#include <string>
#include <vector>

class CPakArchive;

class CFileSystem
{
public:
    // Appends a search folder (relative to the working folder).
    static void AddSearchFolder(const std::string& folder);
    static const std::vector<std::string>& GetSearchFolders();
    static void SetSearchPakFirst(bool on);
    static bool GetSearchPakFirst();

    // Archive discovery: program resources whose lower-cased name contains ".pak" first; only when there
    // is none, every "*.pak" of the working folder, newest first. Runs once; later calls do nothing
    // unless Reset was called.
    static void DiscoverArchives();
    static const std::vector<std::unique_ptr<CPakArchive>>& GetArchives();

    // Used-file list, written sorted and unique.
    static void AddUsedFile(const std::string& name);
    static bool WriteFileList(const std::string& fileName);

    // Forgets folders, archives, flags and the used-file list (tests, and the start of a run).
    static void Reset();
};
