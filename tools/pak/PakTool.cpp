// zepho-pak: creates, lists and extracts PAK archives.
//   zepho-pak create ARCHIVE [--compress] FILE...
//   zepho-pak list ARCHIVE
//   zepho-pak extract ARCHIVE NAME OUTFILE
//   zepho-pak extract ARCHIVE --all DIR
// Exit status 0 on success; on any error one line on stderr and a non-zero status.
#include "resources/PakArchive.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{
// Printed to stderr by Usage on bad arguments and to stdout by --help.
constexpr const char* kUsage = "usage: zepho-pak create ARCHIVE [--compress] FILE... | list ARCHIVE | "
                               "extract ARCHIVE NAME OUTFILE | extract ARCHIVE --all DIR";

// Returns 1 so callers can write `return Error(...)`; Usage returns 2, which keeps misuse distinct
// from failure.
int Error(const std::string& text)
{
    std::fprintf(stderr, "zepho-pak: %s\n", text.c_str());
    return 1;
}

int Usage()
{
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
}

// Truncates any existing file. The stream state after close reflects open, write and close
// failures alike.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return static_cast<bool>(out);
}

// Member names come from outside: only bare names may become file names under the target folder.
bool IsSafeName(const std::string& name)
{
    // Rejects empty names, "." and "..", and any name holding either slash; "..x" still passes.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// --compress is recognised only directly after the archive path. With no FILE arguments nothing is
// added, but Write still runs.
int Create(const std::vector<std::string>& args)
{
    if (args.empty()) return Usage();
    const std::string& archivePath = args[0];
    size_t first = 1;
    const bool compress = args.size() > 1 && args[1] == "--compress";
    if (compress) first = 2;
    CPakWriter writer(compress);
    std::set<std::string> names;
    for (size_t i = first; i < args.size(); ++i)
    {
        std::string error;
        if (!writer.AddFile(args[i], &error)) return Error(error);
        const std::string stored = CPakWriter::StoredName(args[i]);
        // A repeated stored name only warns; both copies are added to the archive.
        if (!names.insert(stored).second)
            std::fprintf(stderr, "zepho-pak: warning: \"%s\" is stored twice; readers use the first\n",
                         CPakArchive::PrintableName(stored).c_str());
    }
    std::string error;
    if (!writer.Write(archivePath, &error)) return Error(error);
    return 0;
}

// Prints the archive's error itself, so callers just return 1.
bool OpenArchive(CPakArchive& archive, const std::string& path)
{
    if (archive.OpenFile(path)) return true;
    Error(archive.GetError());
    return false;
}

int List(const std::vector<std::string>& args)
{
    if (args.size() != 1) return Usage();
    CPakArchive archive;
    if (!OpenArchive(archive, args[0])) return 1;
    // One tab-separated line per entry in archive order: printable name, stored size, real size,
    // flags.
    for (const PakEntry& e : archive.GetEntries())
        std::printf("%s\t%u\t%u\t%u\n", CPakArchive::PrintableName(e.name).c_str(), e.storedSize, e.realSize,
                    e.flags);
    // Buffered output may fail only when flushed, so a write error surfaces here rather than in
    // printf.
    return std::fflush(stdout) == 0 ? 0 : Error("cannot write the listing");
}

// `index` must be a valid entry. The buffer is released before a write failure is reported, so
// both paths give it back.
int ExtractOne(CPakArchive& archive, size_t index, const std::string& outPath)
{
    const PakEntry& e = archive.GetEntries()[index];
    const uint8_t* data = archive.GetDataAt(index);
    if (!data) return Error(archive.GetError());
    const bool ok = WriteFile(outPath, data, e.realSize);
    archive.Release(data);
    return ok ? 0 : Error("cannot write [" + outPath + "]");
}

int Extract(const std::vector<std::string>& args)
{
    if (args.size() != 3) return Usage();
    CPakArchive archive;
    if (!OpenArchive(archive, args[0])) return 1;
    // Any second argument other than --all is taken as a member name.
    if (args[1] != "--all")
    {
        const int index = archive.FindEntryIndex(args[1]);
        if (index < 0) return Error("no member \"" + args[1] + "\" in [" + args[0] + "]");
        return ExtractOne(archive, static_cast<size_t>(index), args[2]);
    }
    const std::filesystem::path dir = args[2];
    // Every name is checked before the folder is made or any file written, so one unsafe name
    // stops the whole extraction.
    for (const PakEntry& e : archive.GetEntries())
        if (!IsSafeName(e.name))
            return Error("[" + args[0] + "] holds the unsafe member name \"" +
                         CPakArchive::PrintableName(e.name) + "\"");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return Error("cannot create [" + args[2] + "]: " + ec.message());
    std::set<std::string> written;
    for (size_t i = 0; i < archive.GetEntries().size(); ++i)
    {
        // A later entry of an existing name is never served; the first one is the member.
        if (!written.insert(archive.GetEntries()[i].name).second) continue;
        // The first failure stops the loop; files already written stay.
        if (const int status = ExtractOne(archive, i, (dir / archive.GetEntries()[i].name).string()))
            return status;
    }
    return 0;
}
} // namespace

// Help is handled outside the try block. Exceptions from a command become one error line with
// status 1, and an unknown command falls through to usage with status 2.
int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    // Holds the arguments after the command, without the program name.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h")
    {
        std::printf("%s\n", kUsage);
        return 0;
    }
    try
    {
        if (command == "create") return Create(args);
        if (command == "list") return List(args);
        if (command == "extract") return Extract(args);
    }
    catch (const std::exception& e)
    {
        return Error(e.what());
    }
    return Usage();
}
