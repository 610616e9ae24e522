// Opening and reading every member of a 100-member archive, half compressed text, half stored
// (incompressible) bytes, 16 KiB each.
#include "resources/DataFile.h"
#include "resources/FileSystem.h"
#include "resources/PakArchive.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace
{
constexpr int kMembers = 100;
constexpr size_t kMemberSize = 16 * 1024;

// Even-indexed members repeat one short text line and compress. Odd-indexed members are
// pseudo-random bytes that stay stored. So members 0, 2, 4 … take the compressed path and 1, 3, 5
// … the stored one.
std::vector<uint8_t> MemberBytes(int index)
{
    std::vector<uint8_t> data(kMemberSize);
    // The seed uses index + 1 so that no member starts from zero, which the shift-and-xor steps
    // below would keep at zero for ever; each odd member gets its own sequence.
    uint32_t x = 2654435761u * uint32_t(index + 1);
    for (size_t i = 0; i < data.size(); ++i)
    {
        if (index % 2 == 0)
            data[i] = uint8_t("the show goes on\r\n"[i % 18]); // compresses
        else
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            data[i] = uint8_t(x >> 24); // stays stored
        }
    }
    return data;
}

const std::string& ArchivePath()
{
    // The static lambda writes the archive once per process, so both benchmarks share the file and
    // the write is never timed.
    static const std::string path = []
    {
        const auto p =
            std::filesystem::temp_directory_path() / ("zepho-bench-" + std::to_string(::getpid()) + ".pak");
        CPakWriter writer(true);
        for (int i = 0; i < kMembers; ++i)
            writer.Add("member" + std::to_string(i) + ".dat", MemberBytes(i));
        std::string error;
        if (!writer.Write(p.string(), &error)) throw std::runtime_error(error);
        std::atexit([] { std::filesystem::remove(ArchivePath()); });
        return p.string();
    }();
    return path;
}

void BM_ArchiveOpenAndReadAll(benchmark::State& state)
{
    const std::string& path = ArchivePath();
    for (auto _ : state)
    {
        CPakArchive archive;
        if (!archive.OpenFile(path)) state.SkipWithError(archive.GetError().c_str());
        uint64_t sum = 0;
        // Reading one byte in every 512 (32 per 16 KiB member) makes GetDataAt deliver each member
        // while keeping the summing cost small; Release hands each member back before the next.
        for (size_t i = 0; i < archive.GetEntries().size(); ++i)
        {
            const uint8_t* data = archive.GetDataAt(i);
            const uint32_t size = archive.GetEntries()[i].realSize;
            for (uint32_t k = 0; k < size; k += 512)
                sum += data[k];
            archive.Release(data);
        }
        benchmark::DoNotOptimize(sum);
    }
    // The bytes counted are the full member sizes, 100 × 16,384 = 1,638,400 per iteration, though
    // only the sampled bytes are read.
    state.SetBytesProcessed(int64_t(state.iterations()) * kMembers * int64_t(kMemberSize));
}
BENCHMARK(BM_ArchiveOpenAndReadAll)->Unit(benchmark::kMicrosecond);

// The same through the file search, as the player opens files (archive already discovered).
void BM_DataFileOpenAllMembers(benchmark::State& state)
{
    CFileSystem::Reset();
    auto archive = std::make_unique<CPakArchive>();
    if (!archive->OpenFile(ArchivePath())) state.SkipWithError(archive->GetError().c_str());
    CFileSystem::AddArchive(std::move(archive));
    std::vector<std::string> names;
    // These names differ in case from the ones written ("member0.dat"), and a failed open is
    // reported as an error, so the search must match them without regard to case.
    for (int i = 0; i < kMembers; ++i)
        names.push_back("Member" + std::to_string(i) + ".DAT");
    for (auto _ : state)
    {
        uint64_t sum = 0;
        for (const std::string& name : names)
        {
            CDataFile file;
            if (!file.Open(name)) state.SkipWithError("member not found");
            // This reads the last byte, index 16,383, which relies on every member being
            // non-empty.
            sum += file.GetData()[file.GetSize() - 1];
        }
        benchmark::DoNotOptimize(sum);
    }
    CFileSystem::Reset();
}
BENCHMARK(BM_DataFileOpenAllMembers)->Unit(benchmark::kMicrosecond);
} // namespace
