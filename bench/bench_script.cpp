// Preprocessing and parsing a show script of 5,000 lines with 200 macros and 20 included files.
#include "script/ScriptParser.h"
#include "sequencer/Sequencer.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace
{
std::string Line(const std::string& text)
{
    // Appends CRLF, so every generated line ends in exactly one '\n', which BM_LoadScript counts.
    return text + "\r\n";
}

// Script.txt: 200 definitions and 20 includes; each included file: one part of time blocks whose
// CREATE operations use the macros with arithmetic. 5,000 lines in all.
std::map<std::string, std::string> MakeShow()
{
    std::map<std::string, std::string> files;
    std::string top = Line("// generated show") + Line("SHOWFPS No;") + Line("LOGSCRIPT No;");
    for (int i = 0; i < 200; ++i)
        top += Line("DEFINE \"Macro" + std::to_string(i) + " = " + std::to_string(i * 0.5) + "\";");
    for (int f = 0; f < 20; ++f)
        top += Line("INCLUDE \"part" + std::to_string(f) + ".txt\";");
    // Script.txt already holds three header lines, 200 DEFINEs and 20 INCLUDEs, 223 in all, so
    // perFile is (5000 - 223) / 20 = 238 with integer division.
    int lines = 3 + 200 + 20;
    const int perFile = (5000 - lines) / 20;
    for (int f = 0; f < 20; ++f)
    {
        std::string text = Line("PART {") + Line("\tMUSICSTREAM \"velko.mp3\";");
        int n = 2;
        // Each TIME block is 12 lines. Starting after the 2 header lines, blocks fit while n + 12
        // <= 237: that gives 19 blocks and n = 230, then 7 padding lines reach 237, and the
        // closing brace makes 238.
        for (int block = 0; n + 12 <= perFile - 1; ++block)
        {
            // The multipliers 37 and 11 scatter macro choices across files and blocks. Modulo 200
            // keeps every name among the defined Macro0 to Macro199, as do the (m + 1) and (m + 2)
            // wraps below.
            const int m = (f * 37 + block * 11) % 200;
            text += Line("\tTIME Macro" + std::to_string(m) + "+" + std::to_string(block) + " {");
            text += Line("\t\tDESC \"block " + std::to_string(block) + "\"; // description");
            text += Line("\t\tCREATE \"GFXLayer\" {");
            text += Line("\t\t\tTexture \"back.jpg\";");
            text += Line("\t\t\tStartTime Macro" + std::to_string((m + 1) % 200) + "*2;");
            text += Line("\t\t\tRisingTime Macro" + std::to_string((m + 2) % 200) + "-0.1;");
            text += Line("\t\t\tStableTime 3;");
            text += Line("\t\t\tFallingTime 0.5; /* fade */");
            text += Line("\t\t\tXScale 1.05;");
            text += Line("\t\t};");
            text += Line("\t\tPARTEND;");
            text += Line("\t};");
            n += 12;
        }
        while (n < perFile - 1)
        {
            text += Line("\t// padding");
            ++n;
        }
        text += Line("}");
        files["part" + std::to_string(f) + ".txt"] = text;
    }
    // Tops Script.txt up until the total reaches 5,000: 223 + 20 × 238 = 4,983, so 17 padding
    // lines.
    for (; lines + 20 * perFile < 5000; ++lines)
        top += Line("// padding");
    files["Script.txt"] = top;
    return files;
}

void BM_LoadScript(benchmark::State& state)
{
    const std::map<std::string, std::string> files = MakeShow();
    size_t lines = 0;
    for (const auto& [name, text] : files)
        for (char c : text)
            lines += (c == '\n');
    // Serves files from the map, copying the text into contents; a name not in the map returns
    // false.
    const auto reader = [&files](const std::string& name, std::string& contents)
    {
        const auto found = files.find(name);
        if (found == files.end()) return false;
        contents = found->second;
        return true;
    };
    for (auto _ : state)
    {
        // A fresh sequencer and parser each iteration, so every pass preprocesses and parses the
        // whole show from scratch.
        CSequencer sequencer(nullptr);
        CScriptParser parser(&sequencer, reader);
        parser.Load("Script.txt");
        benchmark::DoNotOptimize(sequencer.Parts().size());
    }
    // Reported once, outside the timed loop; for the generated show it comes to 5,000.
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_LoadScript)->Unit(benchmark::kMillisecond);
} // namespace
