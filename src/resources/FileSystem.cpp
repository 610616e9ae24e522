#include "resources/FileSystem.h"

#include "core/Log.h"
#include "platform/ResourceTable.h"
#include "resources/PakArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <unistd.h>

namespace
{
// One folder's names as (lower-cased name, name), sorted, so that the names one spelling may stand for
// are one equal range, in byte order; and the folder's modification time when they were read.
struct FolderListing
{
    std::filesystem::file_time_type written;
    std::vector<std::pair<std::string, std::string>> names;
};

struct FileSystemState
{
    std::vector<std::string> folders;
    std::vector<std::unique_ptr<CPakArchive>> archives;
    bool searchPakFirst = false;
    bool discovered = false;
    bool authorFolder = false;
    size_t authorArchives = 0;
    std::set<std::string> usedFiles;
    std::set<std::string> missingFiles;
    std::map<std::string, FolderListing> listings;
};

FileSystemState& State()
{
    static FileSystemState state;
    return state;
}

bool HasPakExtension(const std::string& fileName)
{
    if (fileName.size() < 4) return false;
    std::string ext = fileName.substr(fileName.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".pak";
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The cached listing of folder, read again when the folder changed since. Empty when unreadable.
const FolderListing& Listing(const std::string& folder)
{
    static const FolderListing kNone;
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(folder, ec);
    if (ec) return kNone;
    FolderListing& listing = State().listings[folder];
    if (listing.written == written && !listing.names.empty()) return listing;
    listing.written = written;
    listing.names.clear();
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        std::string name = it->path().filename().string();
        listing.names.emplace_back(LowerAscii(name), std::move(name));
    }
    std::sort(listing.names.begin(), listing.names.end());
    return listing;
}

void AddFolderArchives(std::vector<std::unique_ptr<CPakArchive>>& archives);

// Only an archive without the PAK header is skipped; any other fault would leave the show playing from
// other archives with files silently missing or swapped, so it ends the run naming archive and fault.
void SkipOrStop(const CPakArchive& archive)
{
    if (!archive.WasNotAnArchive()) FatalError("%s", archive.GetError().c_str());
    Log("Warning : %s; archive skipped", archive.GetError().c_str());
}
} // namespace

void CFileSystem::AddSearchFolder(const std::string& folder)
{
    State().folders.push_back(folder + "/");
}

void CFileSystem::AddDefaultSearchFolders()
{
    for (const char* folder : {".", "GFX", "OLDGFX", "SFX", "DATA", "IF", "IMPORTS"})
        AddSearchFolder(folder);
}

const std::vector<std::string>& CFileSystem::GetSearchFolders()
{
    return State().folders;
}

void CFileSystem::SetSearchPakFirst(bool on)
{
    State().searchPakFirst = on;
}

bool CFileSystem::GetSearchPakFirst()
{
    return State().searchPakFirst;
}

bool CFileSystem::SetWorkingFolder(const std::string& dir, std::string* error)
{
    if (::chdir(dir.c_str()) != 0)
    {
        if (error) *error = std::string("Cannot use the folder [") + dir + "]: " + std::strerror(errno);
        return false;
    }
    State().authorFolder = true;
    return true;
}

bool CFileSystem::IsAuthorFolder()
{
    return State().authorFolder;
}

size_t CFileSystem::GetAuthorArchiveCount()
{
    return State().authorArchives;
}

bool CFileSystem::AuthorFolderHasShow()
{
    for (const char* folder : {".", "GFX", "OLDGFX", "SFX", "DATA", "IF", "IMPORTS"})
    {
        const std::string found = ResolveCase(std::string(folder) + "/Script.txt");
        std::error_code ec;
        if (!found.empty() && std::filesystem::is_regular_file(found, ec)) return true;
    }
    try
    {
        DiscoverArchives();
    }
    catch (...)
    {
        // A damaged archive is the run's to report, once its log is open: discovery is left undone
        // and meets the archive again when the show looks for its files.
        return true;
    }
    const FileSystemState& s = State();
    for (size_t i = 0; i < s.authorArchives && i < s.archives.size(); ++i)
        if (s.archives[i]->FindEntryIndex("Script.txt") >= 0) return true;
    return false;
}

void CFileSystem::DiscoverArchives()
{
    FileSystemState& s = State();
    if (s.discovered) return;
    try
    {
        DiscoverArchivesOnce();
    }
    catch (...)
    {
        // A damaged archive stops the discovery whole: the next look meets it again rather than a
        // search path with archives missing.
        s.archives.clear();
        s.authorArchives = 0;
        s.discovered = false;
        throw;
    }
}

void CFileSystem::DiscoverArchivesOnce()
{
    FileSystemState& s = State();
    s.discovered = true;

    // An author's folder: its own archives first, so that its show and files win over the program's.
    if (s.authorFolder)
    {
        AddFolderArchives(s.archives);
        s.authorArchives = s.archives.size();
    }
    std::vector<std::unique_ptr<CPakArchive>> builtIn;
    for (const ResourceEntry& resource : CResourceTable::Enumerate("RAW"))
    {
        std::string lower = resource.name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find(".pak") == std::string::npos) continue;
        auto archive = std::make_unique<CPakArchive>();
        if (archive->OpenMemory(resource.name, resource.data))
            builtIn.push_back(std::move(archive));
        else
            SkipOrStop(*archive);
    }
    for (auto& archive : builtIn)
        s.archives.push_back(std::move(archive));
    if (!s.archives.empty() || s.authorFolder) return;
    AddFolderArchives(s.archives);
}

namespace
{
// Every "*.pak" of the working folder, newest first, appended to archives.
void AddFolderArchives(std::vector<std::unique_ptr<CPakArchive>>& archives)
{
    std::error_code ec;
    std::vector<std::unique_ptr<CPakArchive>> found;
    // Error codes throughout: an unreadable folder or entry must not end the run, it just adds nothing.
    for (std::filesystem::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec))
    {
        const std::filesystem::directory_entry& item = *it;
        const std::string fileName = item.path().filename().string();
        std::error_code itemError;
        if (!HasPakExtension(fileName) || !item.is_regular_file(itemError)) continue;
        auto archive = std::make_unique<CPakArchive>();
        if (!archive->OpenFile(fileName))
        {
            SkipOrStop(*archive);
            continue;
        }
        const auto written = item.last_write_time(itemError);
        archive->SetTimeStamp(itemError ? 0 : written.time_since_epoch().count());
        found.push_back(std::move(archive));
    }
    // Newest first; equal times fall back to the name so that runs are repeatable.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b)
              {
                  if (a->GetTimeStamp() != b->GetTimeStamp()) return a->GetTimeStamp() > b->GetTimeStamp();
                  return a->GetName() < b->GetName();
              });
    for (auto& archive : found)
        archives.push_back(std::move(archive));
}
} // namespace

const std::vector<std::unique_ptr<CPakArchive>>& CFileSystem::GetArchives()
{
    return State().archives;
}

void CFileSystem::AddArchive(std::unique_ptr<CPakArchive> archive)
{
    State().discovered = true;
    if (archive) State().archives.push_back(std::move(archive));
}

std::string CFileSystem::ResolveCase(const std::string& path)
{
    std::string resolved = path.starts_with('/') ? "/" : "";
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        std::string name = component;
        if (component != "." && component != "..")
        {
            const std::string folder = resolved.empty() ? "." : resolved;
            std::error_code ec;
            if (!std::filesystem::exists(std::filesystem::path(folder) / component, ec))
            {
                const auto& names = Listing(folder).names;
                const std::string lower = LowerAscii(component);
                const auto first =
                    std::lower_bound(names.begin(), names.end(), std::make_pair(lower, std::string()));
                auto last = first;
                while (last != names.end() && last->first == lower)
                    ++last;
                if (first == last) return {};
                name = first->second;
                if (last - first > 1)
                    Log("Warning : [%s] matches %zu names in folder [%s] in another case; using [%s]",
                        component.c_str(), static_cast<size_t>(last - first), folder.c_str(), name.c_str());
            }
        }
        if (!resolved.empty() && !resolved.ends_with('/')) resolved += '/';
        resolved += name;
    }
    return resolved;
}

void CFileSystem::AddUsedFile(const std::string& name)
{
    State().usedFiles.insert(name);
}

std::vector<std::string> CFileSystem::GetUsedFiles()
{
    return {State().usedFiles.begin(), State().usedFiles.end()};
}

void CFileSystem::AddMissingFile(const std::string& name)
{
    State().missingFiles.insert(name);
}

std::vector<std::string> CFileSystem::GetMissingFiles()
{
    return {State().missingFiles.begin(), State().missingFiles.end()};
}

bool CFileSystem::WriteFileList(const std::string& fileName)
{
    std::ofstream out(fileName, std::ios::out | std::ios::trunc);
    if (!out) return false;
    for (const std::string& name : State().usedFiles)
        out << name << '\n';
    out.close();
    return static_cast<bool>(out);
}

void CFileSystem::Reset()
{
    FileSystemState& s = State();
    s.folders.clear();
    s.archives.clear();
    s.searchPakFirst = false;
    s.discovered = false;
    s.authorFolder = false;
    s.authorArchives = 0;
    s.usedFiles.clear();
    s.missingFiles.clear();
    s.listings.clear();
}
