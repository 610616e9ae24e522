// The script reader and the block parsers, with INCLUDE served from the input itself: the input is split
// at "\n#FILE\n" lines into "Script.txt", "a.txt", "b.txt", ... so that includes between files are reached.
#include "FuzzSupport.h"
#include "script/ScriptLog.h"
#include "script/ScriptParser.h"

#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// Collects the parsed records without playing them.
class CRecordCollector : public CScriptBuilder
{
public:
    // Each part the parser adds is a default-constructed entry appended to parts, which it then
    // fills in.
    PartSettings& AddPartSettings() override { return parts.emplace_back(); }
    ShowFlags& Flags() override { return flags; }
    // Only recorded in flags; nothing is searched.
    void SetSearchPakFirst() override { flags.searchPakFirst = true; }

    std::vector<PartSettings> parts;
    ShowFlags flags;
};

// Example: "x\n#FILE\ny" gives Script.txt = "x" and a.txt = "y", the separator itself being
// dropped. At most 27 files are made: z.txt takes the text up to the next separator and anything
// after that is ignored.
std::map<std::string, std::string> SplitFiles(std::string_view input)
{
    static constexpr std::string_view kSeparator = "\n#FILE\n";
    std::map<std::string, std::string> files;
    std::string name = "Script.txt";
    char next = 'a';
    for (;;)
    {
        const size_t cut = input.find(kSeparator);
        files[name] = std::string(input.substr(0, cut));
        // With no separator left, substr(0, npos) has already stored the whole remainder as the
        // last file.
        if (cut == std::string_view::npos || next > 'z') break;
        input.remove_prefix(cut + kSeparator.size());
        name = std::string(1, next++) + ".txt";
    }
    return files;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz::Run(data, size,
                     [](std::span<const uint8_t> bytes)
                     {
                         const auto files = SplitFiles(
                             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
                         CRecordCollector records;
                         CScriptParser parser(&records,
                                              [&files](const std::string& name, std::string& contents)
                                              {
                                                  // A file not made by the split, such as an include
                                                  // of "c.txt" when the input has two separators, is
                                                  // reported as not found.
                                                  const auto found = files.find(name);
                                                  if (found == files.end()) return false;
                                                  contents = found->second;
                                                  return true;
                                              });
                         parser.Load("Script.txt");
                         // Pointers are taken only after parsing, when parts no longer grows and
                         // its elements no longer move.
                         std::vector<const PartSettings*> parts;
                         for (const PartSettings& part : records.parts)
                             parts.push_back(&part);
                         std::ostringstream log;
                         // The log goes to a string stream that is thrown away; only the writing
                         // of it over the parsed records is exercised.
                         WriteScriptLog(parts, log);
                     });
}
