/*
 * Tests the helpers that turn processor identification values into report text: a name looked up
 * by family and model, decoded signature fields, a trimmed brand and a flags line. It also tests
 * ReportProcessor, whose lines are read back from a temporary log file after their time prefix is
 * cut off.
 */
#include "core/ProcessorReport.h"
#include "core/FrameClock.h"
#include "core/Log.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

namespace
{
struct SNameCase
{
    int family, model;
    const char* name;
};

// Lets gtest print a failing case by its family and model.
void PrintTo(const SNameCase& c, std::ostream* os)
{
    *os << "family " << c.family << " model " << c.model;
}

class ProcessorNames : public ::testing::TestWithParam<SNameCase>
{
};

TEST_P(ProcessorNames, FollowFamilyAndModel)
{
    EXPECT_EQ(ProcessorName(GetParam().family, GetParam().model), GetParam().name);
}

// Each case is named from its numbers, such as Family6Model8; the last two pairs are not in the
// table and give an empty name.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessorNames,
    ::testing::Values(SNameCase{5, 2, "Pentium"}, SNameCase{6, 1, "AMD Athlon"},
                      SNameCase{6, 6, "Intel Celeron(tm)"}, SNameCase{6, 7, "Intel Pentium III"},
                      SNameCase{6, 8, "Intel Pentium III"}, SNameCase{6, 3, "Intel Pentium II"},
                      SNameCase{6, 15, "Intel Pentium II"}, SNameCase{4, 8, ""}, SNameCase{15, 2, ""}),
    [](const auto& info)
    { return "Family" + std::to_string(info.param.family) + "Model" + std::to_string(info.param.model); });

TEST(ProcessorReport, DecodesTheSignatureFields)
{
    // Type 2, family 6, model 8, stepping 3, plus extended bits that are not part of the fields.
    const SProcessorSignature s = DecodeProcessorSignature(0x0F0F2683u, 0x1234u);
    EXPECT_TRUE(s.available);
    EXPECT_EQ(s.stepping, 3);
    EXPECT_EQ(s.model, 8);
    EXPECT_EQ(s.family, 6);
    EXPECT_EQ(s.type, 2);
    EXPECT_EQ(s.features, 0x1234u);
    EXPECT_EQ(ProcessorName(s.family, s.model), "Intel Pentium III");
}

TEST(ProcessorReport, BrandLosesPaddingOnBothSides)
{
    using namespace std::string_view_literals;
    // String-view literals keep the embedded NULs, where a plain literal would end the text;
    // padding goes from both ends, text after the first NUL is dropped and inner double spaces
    // stay.
    const std::pair<std::string_view, std::string> cases[] = {
        {"       Intel(R) Xeon(R) CPU @ 2.20GHz"sv, "Intel(R) Xeon(R) CPU @ 2.20GHz"},
        {"AMD EPYC 7B13 64-Core Processor                \0\0\0"sv, "AMD EPYC 7B13 64-Core Processor"},
        {"  Mid  Spaces  Stay  \0junk after the end"sv, "Mid  Spaces  Stay"},
        {"        \0\0"sv, ""},
        {""sv, ""},
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(CleanProcessorBrand(raw), expected) << raw;
}

TEST(ProcessorReport, FlagsLineNamesSetBits)
{
    // Each tested bit fills its own slot in the order MMX, SIMD, CMOV; a clear bit leaves only
    // spaces, so even the zero mask keeps the spacing and the closing dot.
    EXPECT_EQ(CpuFlagsLine(0), "Cpu Flags :   .");
    EXPECT_EQ(CpuFlagsLine(1u << 23), "Cpu Flags : MMX   .");
    EXPECT_EQ(CpuFlagsLine(1u << 25), "Cpu Flags :  SIMD  .");
    EXPECT_EQ(CpuFlagsLine(1u << 15), "Cpu Flags :   CMOV .");
    EXPECT_EQ(CpuFlagsLine((1u << 23) | (1u << 25) | (1u << 15)), "Cpu Flags : MMX  SIMD  CMOV .");
}

TEST(ProcessorReport, WritesTheReportLines)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zepho-cpu-" + std::to_string(getpid()) + ".txt"))
            .string();
    // Closed first because a second open would keep writing to a file already open.
    CloseLogFile();
    ASSERT_TRUE(OpenLogFile(path));
    ReportProcessor();
    CloseLogFile();

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find("\t: ") + 3));
    std::filesystem::remove(path);

    ASSERT_GE(lines.size(), 2u);
    // The last line is checked as 57 dashes whether or not the processor could be read.
    EXPECT_EQ(lines.back(), std::string(57, '-'));
    // Reads the machine running the test, so the expected lines are rebuilt with the same helpers
    // and are checked only when a signature is available.
    const SProcessorSignature cpu = ReadProcessorSignature();
    if (cpu.available)
    {
        char expected[256];
        std::snprintf(expected, sizeof expected, "Processor : %s (Stepping %d, Model %d, Family %d, Type %d)",
                      ProcessorName(cpu.family, cpu.model).c_str(), cpu.stepping, cpu.model, cpu.family,
                      cpu.type);
        EXPECT_EQ(lines.front(), expected);
        ASSERT_GE(lines.size(), 4u);
        // Counted from the end: the frequency line with two decimals, then the flags line, then
        // the dashes.
        EXPECT_TRUE(std::regex_match(lines[lines.size() - 3], std::regex(R"(Frequency : \d+\.\d\d Mhz)")))
            << lines[lines.size() - 3];
        EXPECT_EQ(lines[lines.size() - 2], CpuFlagsLine(cpu.features));
    }
}
} // namespace
