// Loose-file lookups through the search folders: names written as on disk, and names written in another
// case (each folder's listing is read once and matched without regard to case). 200 files in "GFX",
// the player's seven search folders.
#include "resources/DataFile.h"
#include "resources/FileSystem.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kFiles = 200;

// Builds a throwaway show folder for one benchmark run. GFX is filled and made current before the
// file system is reset and given its default search folders, and the destructor undoes these steps
// in reverse order.
class CShowFolder
{
public:
    CShowFolder()
    {
        m_previous = std::filesystem::current_path();
        m_root =
            std::filesystem::temp_directory_path() / ("zepho-bench-search-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_root / "GFX");
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(m_root / "GFX" / OnDisk(i), std::ios::binary) << "picture " << i;
        std::filesystem::current_path(m_root);
        CFileSystem::Reset();
        CFileSystem::AddDefaultSearchFolders();
    }
    ~CShowFolder()
    {
        CFileSystem::Reset();
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_root);
    }
    static std::string OnDisk(int i) { return "Picture" + std::to_string(i) + ".Png"; }
    // Upper(7) gives "PICTURE7.PNG" against OnDisk's "Picture7.Png", so every lookup made with it
    // must match without regard to case.
    static std::string Upper(int i)
    {
        std::string name = OnDisk(i);
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_root;
};

// The name function picks the case. The names are built before the timed loop, so only the opens
// and size reads are measured.
void OpenAll(benchmark::State& state, std::string (*name)(int))
{
    CShowFolder folder;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i)
        names.push_back(name(i));
    for (auto _ : state)
    {
        size_t bytes = 0;
        for (const std::string& n : names)
        {
            CDataFile file;
            if (!file.Open(n)) state.SkipWithError("file not found");
            bytes += file.GetSize();
        }
        benchmark::DoNotOptimize(bytes);
    }
    // Items are files opened: 200 per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}

void BM_OpenLooseExactCase(benchmark::State& state)
{
    OpenAll(state, &CShowFolder::OnDisk);
}
BENCHMARK(BM_OpenLooseExactCase)->Unit(benchmark::kMicrosecond);

void BM_OpenLooseOtherCase(benchmark::State& state)
{
    OpenAll(state, &CShowFolder::Upper);
}
BENCHMARK(BM_OpenLooseOtherCase)->Unit(benchmark::kMicrosecond);
} // namespace
