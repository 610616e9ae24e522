// "zepho --check" on the built-in show (the loose files under show/, or ZEPHO_SHOW_DIR): the whole
// command as the player runs it, from the file search to the summary line: the headless device opened,
// the script read, every layer and modifier of the five parts created, started and stopped. The aim is
// under 10 s on the project's two-core machine. The machine's load changes the wall time: give the load
// (uptime) beside the figure.
#include "app/ScriptCheck.h"
#include "resources/FileSystem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{
fs::path ShowFolder()
{
    if (const char* folder = std::getenv("ZEPHO_SHOW_DIR")) return folder;
    return fs::path(__FILE__).parent_path().parent_path() / "show";
}

void BM_CheckBuiltInShow(benchmark::State& state)
{
    const fs::path previous = fs::current_path();
    int status = 0;
    for (auto _ : state)
    {
        CFileSystem::Reset();
        std::string error;
        if (!CFileSystem::SetWorkingFolder(ShowFolder().string(), &error))
        {
            state.SkipWithError(error.c_str());
            break;
        }
        status = RunScriptCheck();
        fs::current_path(previous);
    }
    CFileSystem::Reset();
    if (status != 0) state.SkipWithError("the built-in show does not pass the check");
}
BENCHMARK(BM_CheckBuiltInShow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace
