// The archive reader: index parsing and the unpacking of every member.
#include "FuzzSupport.h"
#include "resources/PakArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz::Run(data, size,
                     [](std::span<const uint8_t> bytes)
                     {
                         CPakArchive archive;
                         if (!archive.OpenMemory("fuzz.pak", bytes)) return;
                         // Every member is read through the index and by name, then given back.
                         for (size_t i = 0; i < archive.GetEntries().size(); ++i)
                         {
                             const uint8_t* member = archive.GetDataAt(i);
                             if (member) archive.Release(member);
                             const uint8_t* byName = archive.GetData(archive.GetEntries()[i].name);
                             if (byName) archive.Release(byName);
                         }
                     });
}
