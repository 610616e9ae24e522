/*
 * Checks the crash handler's report builders on made-up fault records, without faulting. It covers
 * the description line, the mapping of a signal and its code to an exception code, the register
 * block and the traceback through a symbol callback. It also covers the whole report with and
 * without tracing, the UTF-8 cut and the bounded CReportText. Each builder appends into a
 * CReportText over a caller's buffer, and the built text ends its lines with CRLF.
 */
#include "platform/CrashReport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Platform;

namespace
{
// Runs one builder on the record into an 8192-byte buffer and returns what it wrote.
std::string Text(void (*fill)(CReportText&, const SFaultRecord&), const SFaultRecord& record)
{
    std::vector<char> buffer(8192);
    CReportText text(buffer.data(), buffer.size());
    fill(text, record);
    return std::string(text.View());
}

// Only the code and the faulting address are set; every other field keeps its default member
// value.
SFaultRecord Record(uint32_t code, uint64_t address)
{
    SFaultRecord record;
    record.code = code;
    record.address = address;
    return record;
}

struct SNameCase
{
    uint32_t code;
    const char* name;
};

class TableDescription : public ::testing::TestWithParam<SNameCase>
{
};

// A named code gives "Exception NAME at address 0x" with the address as 16 upper-case hex digits
// and a period, with no code in parentheses and no line end.
TEST_P(TableDescription, NamesTheExceptionAndTheFaultingAddress)
{
    const SNameCase c = GetParam();
    EXPECT_EQ(Text(AppendDescription, Record(c.code, 0x401A2B)),
              std::string("Exception ") + c.name + " at address 0x0000000000401A2B.");
}

// The name generator makes each case's test name the exception name.
INSTANTIATE_TEST_SUITE_P(
    Codes, TableDescription,
    ::testing::Values(
        SNameCase{0x80000001, "GUARD_PAGE"}, SNameCase{0x80000002, "DATATYPE_MISALIGNMENT"},
        SNameCase{0x80000003, "BREAKPOINT"}, SNameCase{0x80000004, "SINGLE_STEP"},
        SNameCase{0xC0000006, "IN_PAGE_ERROR"}, SNameCase{0xC0000008, "INVALID_HANDLE"},
        SNameCase{0xC000001D, "ILLEGAL_INSTRUCTION"}, SNameCase{0xC0000025, "NONCONTINUABLE_EXCEPTION"},
        SNameCase{0xC0000026, "INVALID_DISPOSITION"}, SNameCase{0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
        SNameCase{0xC000008D, "FLT_DENORMAL_OPERAND"}, SNameCase{0xC000008E, "FLT_DIVIDE_BY_ZERO"},
        SNameCase{0xC000008F, "FLT_INEXACT_RESULT"}, SNameCase{0xC0000090, "FLT_INVALID_OPERATION"},
        SNameCase{0xC0000091, "FLT_OVERFLOW"}, SNameCase{0xC0000092, "FLT_STACK_CHECK"},
        SNameCase{0xC0000093, "FLT_UNDERFLOW"}, SNameCase{0xC0000094, "INT_DIVIDE_BY_ZERO"},
        SNameCase{0xC0000095, "INT_OVERFLOW"}, SNameCase{0xC0000096, "PRIV_INSTRUCTION"},
        SNameCase{0xC00000FD, "STACK_OVERFLOW"}),
    [](const ::testing::TestParamInfo<SNameCase>& info) { return std::string(info.param.name); });

// An access violation also shows its code in parentheses and adds a CRLF-ended second line. The
// write flag chooses between write and read, and without accessKnown the address is not printed at
// all. Address 0 still gets all 16 digits.
TEST(FaultDescription, AccessViolationTellsTheKindOfAccessAndTheAddress)
{
    SFaultRecord record = Record(CodeAccessViolation, 0x7F0012345678);
    record.accessKnown = true;
    record.write = true;
    record.accessAddress = 0;
    EXPECT_EQ(Text(AppendDescription, record),
              "Exception ACCESS_VIOLATION (0xC0000005) at address 0x00007F0012345678."
              "\r\nTrying to write address 0x0000000000000000.\r\n");
    record.write = false;
    record.accessAddress = 0xDEADBEEF10;
    EXPECT_EQ(Text(AppendDescription, record),
              "Exception ACCESS_VIOLATION (0xC0000005) at address 0x00007F0012345678."
              "\r\nTrying to read address 0x000000DEADBEEF10.\r\n");
    record.accessKnown = false;
    EXPECT_EQ(Text(AppendDescription, record),
              "Exception ACCESS_VIOLATION (0xC0000005) at address 0x00007F0012345678."
              "\r\nTrying to access an address the processor did not report.\r\n");
}

// Codes without a name print as "Unknown exception (0x" plus eight lower-case hex digits; a sent
// SIGSEGV gets this text too.
TEST(FaultDescription, OtherCodesAreUnknownExceptions)
{
    EXPECT_EQ(Text(AppendDescription, Record(CodeSentSignal + SIGSEGV, 0x1000)),
              "Unknown exception (0xe000000b.");
    EXPECT_EQ(Text(AppendDescription, Record(0x12345678, 0x1000)), "Unknown exception (0x12345678.");
}

struct SClassifyCase
{
    const char* label;
    int signal, signalCode;
    uint64_t address, stackPointer;
    bool write;
    uint32_t code;
    bool accessKnown;
};

class FaultClassification : public ::testing::TestWithParam<SClassifyCase>
{
};

// The access address and direction are checked only where the case says the address is known.
TEST_P(FaultClassification, MapsTheSignalAndItsCodeToTheExceptionCode)
{
    const SClassifyCase c = GetParam();
    SFaultRecord record;
    ClassifyFault(c.signal, c.signalCode, c.address, c.stackPointer, c.write, record);
    EXPECT_EQ(record.code, c.code);
    EXPECT_EQ(record.accessKnown, c.accessKnown);
    if (c.accessKnown)
    {
        EXPECT_EQ(record.accessAddress, c.address);
        EXPECT_EQ(record.write, c.write);
    }
}

// The stack pointer handed to every case; the stack guard case faults 8 bytes below it.
constexpr uint64_t kStack = 0x7FFD00100000;

// SIGSEGV with SEGV_MAPERR or SEGV_ACCERR is an access violation with the address known, while
// SI_KERNEL leaves it unknown. A MAPERR write 8 bytes below the stack pointer is a stack overflow
// instead. FPE_FLTSUB maps to array bounds. SI_USER and SI_QUEUE, signals sent rather than raised,
// become CodeSentSignal plus the signal number.
INSTANTIATE_TEST_SUITE_P(
    Signals, FaultClassification,
    ::testing::Values(
        SClassifyCase{"IntegerDivide", SIGFPE, FPE_INTDIV, 0x401000, kStack, false, CodeIntDivideByZero,
                      false},
        SClassifyCase{"IntegerOverflow", SIGFPE, FPE_INTOVF, 0x401000, kStack, false, CodeIntOverflow, false},
        SClassifyCase{"FloatDivide", SIGFPE, FPE_FLTDIV, 0x401000, kStack, false, CodeFltDivideByZero, false},
        SClassifyCase{"FloatOverflow", SIGFPE, FPE_FLTOVF, 0x401000, kStack, false, CodeFltOverflow, false},
        SClassifyCase{"FloatUnderflow", SIGFPE, FPE_FLTUND, 0x401000, kStack, false, CodeFltUnderflow, false},
        SClassifyCase{"FloatInexact", SIGFPE, FPE_FLTRES, 0x401000, kStack, false, CodeFltInexactResult,
                      false},
        SClassifyCase{"FloatInvalid", SIGFPE, FPE_FLTINV, 0x401000, kStack, false, CodeFltInvalidOperation,
                      false},
        SClassifyCase{"Subscript", SIGFPE, FPE_FLTSUB, 0x401000, kStack, false, CodeArrayBoundsExceeded,
                      false},
        SClassifyCase{"NullWrite", SIGSEGV, SEGV_MAPERR, 0, kStack, true, CodeAccessViolation, true},
        SClassifyCase{"ProtectedRead", SIGSEGV, SEGV_ACCERR, 0x500000, kStack, false, CodeAccessViolation,
                      true},
        SClassifyCase{"ProtectionFault", SIGSEGV, SI_KERNEL, 0, kStack, false, CodeAccessViolation, false},
        SClassifyCase{"StackGuardPage", SIGSEGV, SEGV_MAPERR, kStack - 8, kStack, true, CodeStackOverflow,
                      false},
        SClassifyCase{"IllegalOpcode", SIGILL, ILL_ILLOPN, 0x401000, kStack, false, CodeIllegalInstruction,
                      false},
        SClassifyCase{"PrivilegedOpcode", SIGILL, ILL_PRVOPC, 0x401000, kStack, false, CodePrivInstruction,
                      false},
        SClassifyCase{"Misaligned", SIGBUS, BUS_ADRALN, 0x401001, kStack, false, CodeDatatypeMisalignment,
                      false},
        SClassifyCase{"MappedFileCut", SIGBUS, BUS_ADRERR, 0x7F0000000000, kStack, false, CodeInPageError,
                      false},
        SClassifyCase{"SentSegv", SIGSEGV, SI_USER, 0, kStack, false, CodeSentSignal + SIGSEGV, false},
        SClassifyCase{"QueuedFpe", SIGFPE, SI_QUEUE, 0, kStack, false, CodeSentSignal + SIGFPE, false}),
    [](const ::testing::TestParamInfo<SClassifyCase>& info) { return std::string(info.param.label); });

// The 24 values all differ, so each label shows which field it prints: the eighth value 0x5F
// appears as RSP and the seventh 0xB9 as RBP. General registers get 16 lower-case digits, segments
// 4 and EFLGS 8. Continuation lines start with spaces up to the same colon as the first label.
TEST(FaultRegisters, SixLinesOfSixtyFourBitRegistersInTheClassicLayout)
{
    SFaultRecord record = Record(CodeIntDivideByZero, 0x401000);
    record.hasRegisters = true;
    SRegisters& r = record.registers;
    r = {0xA1, 0xB2, 0xC3, 0xD4, 0x51,     0xD1,    0xB9, 0x5F, 0x8, 0x9, 0x10, 0x11,
         0x12, 0x13, 0x14, 0x15, 0x401000, 0x10246, 0x33, 0x2B, 0x1, 0x2, 0x3,  0x4};
    EXPECT_EQ(Text(AppendRegisters, record),
              "Registers      : RAX=00000000000000a1 CS=0033 RIP=0000000000401000 EFLGS=00010246\r\n"
              "               : RBX=00000000000000b2 SS=002b RSP=000000000000005f RBP=00000000000000b9\r\n"
              "               : RCX=00000000000000c3 DS=0001 RSI=0000000000000051 FS=0003\r\n"
              "               : RDX=00000000000000d4 ES=0002 RDI=00000000000000d1 GS=0004\r\n"
              "               : R8 =0000000000000008 R9 =0000000000000009 R10=0000000000000010 "
              "R11=0000000000000011\r\n"
              "               : R12=0000000000000012 R13=0000000000000013 R14=0000000000000014 "
              "R15=0000000000000015\r\n");
    record.hasRegisters = false;
    EXPECT_EQ(Text(AppendRegisters, record), "Registers      : not available\r\n");
}

// Names the frames at even addresses; odd ones are unknown. Records what it was asked.
struct SFakeSymbols
{
    std::vector<std::pair<uint64_t, bool>> asked;
    static bool Lookup(void* context, uint64_t address, bool returnAddress, CReportText& name,
                       uint64_t& displacement)
    {
        static_cast<SFakeSymbols*>(context)->asked.emplace_back(address, returnAddress);
        if (address % 2 != 0) return false;
        name.Append("Function");
        name.AppendDecimal(address >> 8);
        displacement = address & 0xFF;
        return true;
    }
};

// frames[3] keeps its zero, so the traceback stops after three frames and frames[4] is never
// looked up. A found frame prints as name + displacement in upper-case hex; a missing one prints
// as its 16-digit address with (Unknown symbol).
TEST(FaultTraceback, NamedAndUnknownFramesUpToTheFirstEmptyOne)
{
    SFaultRecord record = Record(CodeIntDivideByZero, 0x1A2);
    record.frames[0] = 0x1A2;
    record.frames[1] = 0x2B3;
    record.frames[2] = 0x3C4;
    record.frames[4] = 0x5E6; // after the end
    SFakeSymbols symbols;
    std::vector<char> buffer(4096);
    CReportText text(buffer.data(), buffer.size());
    AppendTraceback(text, record, SFakeSymbols::Lookup, &symbols);
    EXPECT_EQ(text.View(), "Traceback :\r\n\r\n"
                           "\tFunction1 + A2\r\n"
                           "\t0x00000000000002B3 (Unknown symbol)\r\n"
                           "\tFunction3 + C4\r\n");
    // The faulting instruction itself, then return addresses.
    const std::vector<std::pair<uint64_t, bool>> expected = {{0x1A2, false}, {0x2B3, true}, {0x3C4, true}};
    EXPECT_EQ(symbols.asked, expected);

    text.Clear();
    // Without a lookup function, every frame is printed as an unknown address.
    AppendTraceback(text, record, nullptr, nullptr);
    EXPECT_EQ(text.View(), "Traceback :\r\n\r\n"
                           "\t0x00000000000001A2 (Unknown symbol)\r\n"
                           "\t0x00000000000002B3 (Unknown symbol)\r\n"
                           "\t0x00000000000003C4 (Unknown symbol)\r\n");
}

// Without tracing, the report is a header line and the description, with no line end after it.
TEST(FaultReport, WithoutTraceExOnlyTheDescription)
{
    const SFaultRecord record = Record(CodeIntDivideByZero, 0x401000);
    std::vector<char> buffer(4096);
    CReportText text(buffer.data(), buffer.size());
    AppendFaultReport(text, record, false, nullptr, nullptr);
    EXPECT_EQ(text.View(),
              "Unhandled exception : \r\nException INT_DIVIDE_BY_ZERO at address 0x0000000000401000.");
}

// With tracing there is no header: the description gets its own CRLF, then the register block and
// the traceback follow.
TEST(FaultReport, WithTraceExDescriptionRegistersAndTracebackOnLinesOfTheirOwn)
{
    SFaultRecord record = Record(CodeIntDivideByZero, 0x401000);
    record.frames[0] = 0x401000;
    std::vector<char> buffer(4096);
    CReportText text(buffer.data(), buffer.size());
    AppendFaultReport(text, record, true, nullptr, nullptr);
    EXPECT_EQ(text.View(), "Exception INT_DIVIDE_BY_ZERO at address 0x0000000000401000.\r\n"
                           "Registers      : not available\r\n"
                           "Traceback :\r\n\r\n"
                           "\t0x0000000000401000 (Unknown symbol)\r\n");
    // An access violation's description already ends its line.
    record.code = CodeAccessViolation;
    text.Clear();
    AppendFaultReport(text, record, true, nullptr, nullptr);
    // Checks that the access violation's own line end is not doubled before the register block.
    EXPECT_NE(text.View().find("processor did not report.\r\nRegisters      : "), std::string_view::npos);
}

struct SCutCase
{
    const char* label;
    std::string text;
    size_t maxBytes, expected;
};

class Utf8Cut : public ::testing::TestWithParam<SCutCase>
{
};

// Utf8CutLength gives the longest prefix within maxBytes that does not end inside a multi-byte
// character. In "ab" + a two-byte character + "z", 3 bytes would split the character, so 2 is
// returned, and 4 takes it whole.
TEST_P(Utf8Cut, NeverSplitsACharacter)
{
    const SCutCase& c = GetParam();
    EXPECT_EQ(Utf8CutLength(c.text, c.maxBytes), c.expected);
}

// A lead byte with no continuation after it, as in a single-byte code page, is kept as one byte;
// stray continuation bytes with no lead are cut like any other byte.
INSTANTIATE_TEST_SUITE_P(Texts, Utf8Cut,
                         ::testing::Values(SCutCase{"Ascii", "abcdef", 4, 4}, SCutCase{"Fits", "abc", 10, 3},
                                           SCutCase{"InsideTwoBytes", "ab\xC3\xA9z", 3, 2},
                                           SCutCase{"AfterTwoBytes", "ab\xC3\xA9z", 4, 4},
                                           SCutCase{"InsideThreeBytes", "a\xE2\x82\xAC", 3, 1},
                                           SCutCase{"InsideFourBytes", "a\xF0\x9F\x8E\xB5", 4, 1},
                                           SCutCase{"SingleByteCodePage", "caf\xE9s", 4, 4},
                                           SCutCase{"StrayContinuation", "a\x80\x80\x80\x80", 3, 3}),
                         [](const ::testing::TestParamInfo<SCutCase>& info)
                         { return std::string(info.param.label); });

// An 8-byte buffer holds 7 text bytes and a NUL. After five ASCII bytes, two are left: the first
// two-byte character fits, and the second is dropped whole, which sets the truncated flag. Later
// appends add nothing.
TEST(ReportText, KeepsWhatFitsAndStaysValid)
{
    char buffer[8];
    CReportText text(buffer, sizeof(buffer));
    text.Append("abcde");
    text.Append("\xC3\xA9\xC3\xA9"); // two bytes of room left: one whole character
    EXPECT_EQ(text.View(), "abcde\xC3\xA9");
    EXPECT_TRUE(text.IsTruncated());
    text.Append("x");
    EXPECT_EQ(text.View(), "abcde\xC3\xA9");
    EXPECT_EQ(buffer[7], '\0');

    // AppendHex's second argument is a minimum digit count: 0xABC with 1 keeps all three digits, 8
    // pads with zeros, and UINT64_MAX with 4 still prints all 16. The third argument chooses the
    // case.
    char hex[32];
    CReportText number(hex, sizeof(hex));
    number.AppendHex(0xABC, 1, true);
    number.Append(" ");
    number.AppendHex(0xabc, 8, false);
    number.Append(" ");
    number.AppendHex(UINT64_MAX, 4, true);
    EXPECT_EQ(number.View(), "ABC 00000abc FFFFFFFFFFFFFFFF");
}
} // namespace
