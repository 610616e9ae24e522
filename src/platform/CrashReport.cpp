/*
 * Turns a fault signal into an SFaultRecord and renders that record as report text. ClassifyFault
 * maps the signal and its si_code to one of the header's codes, and tells a stack overflow by how
 * near the fault address lies to the stack pointer. The Append functions then write the
 * description, the registers and the traceback into a CReportText, filling its fixed buffer
 * without allocating and cutting only at UTF-8 boundaries. AppendFaultReport chooses between the
 * short form and the TraceEx form. CSeException's methods run the same functions over a 24 KiB
 * heap buffer and return std::string, looking up symbols through a CSymbolizer for this process.
 */
#include "platform/CrashReport.h"

#include "platform/Symbols.h"

#include <csignal>
#include <cstring>
#include <vector>

namespace Platform
{
namespace
{
struct SCodeName
{
    uint32_t code;
    const char* name;
};

// ExceptionName searches this table linearly. CodeAccessViolation and CodeSentSignal codes are
// absent, so they get no name here.
constexpr SCodeName kCodeNames[] = {
    {CodeGuardPage, "GUARD_PAGE"},
    {CodeDatatypeMisalignment, "DATATYPE_MISALIGNMENT"},
    {CodeBreakpoint, "BREAKPOINT"},
    {CodeSingleStep, "SINGLE_STEP"},
    {CodeInPageError, "IN_PAGE_ERROR"},
    {CodeInvalidHandle, "INVALID_HANDLE"},
    {CodeIllegalInstruction, "ILLEGAL_INSTRUCTION"},
    {CodeNoncontinuableException, "NONCONTINUABLE_EXCEPTION"},
    {CodeInvalidDisposition, "INVALID_DISPOSITION"},
    {CodeArrayBoundsExceeded, "ARRAY_BOUNDS_EXCEEDED"},
    {CodeFltDenormalOperand, "FLT_DENORMAL_OPERAND"},
    {CodeFltDivideByZero, "FLT_DIVIDE_BY_ZERO"},
    {CodeFltInexactResult, "FLT_INEXACT_RESULT"},
    {CodeFltInvalidOperation, "FLT_INVALID_OPERATION"},
    {CodeFltOverflow, "FLT_OVERFLOW"},
    {CodeFltStackCheck, "FLT_STACK_CHECK"},
    {CodeFltUnderflow, "FLT_UNDERFLOW"},
    {CodeIntDivideByZero, "INT_DIVIDE_BY_ZERO"},
    {CodeIntOverflow, "INT_OVERFLOW"},
    {CodePrivInstruction, "PRIV_INSTRUCTION"},
    {CodeStackOverflow, "STACK_OVERFLOW"},
    {CodeAbort, "ABORT"},
};

// A fault this close to the stack pointer is the stack running into its guard page.
constexpr uint64_t kStackOverflowReach = 64 * 1024;

// The length of the UTF-8 sequence that `lead` starts; 0 when it cannot start one.
size_t SequenceLength(unsigned char lead)
{
    // 0xC0 and 0xC1 could only start overlong forms, leads above 0xF4 would pass U+10FFFF, and
    // 0x80-0xBF are continuation bytes, so all of them give 0.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool IsContinuation(unsigned char byte)
{
    // Continuation bytes have the bit pattern 10xxxxxx.
    return (byte & 0xC0) == 0x80;
}

// Maps a SIGFPE si_code to a table code. FPE_FLTSUB (a subscript out of range) reports as
// ARRAY_BOUNDS_EXCEEDED.
uint32_t FpeCode(int signalCode)
{
    switch (signalCode)
    {
    case FPE_INTDIV:
        return CodeIntDivideByZero;
    case FPE_INTOVF:
        return CodeIntOverflow;
    case FPE_FLTDIV:
        return CodeFltDivideByZero;
    case FPE_FLTOVF:
        return CodeFltOverflow;
    case FPE_FLTUND:
        return CodeFltUnderflow;
    case FPE_FLTRES:
        return CodeFltInexactResult;
    case FPE_FLTINV:
        return CodeFltInvalidOperation;
    case FPE_FLTSUB:
        return CodeArrayBoundsExceeded;
    default:
        // An si_code the switch does not know reports as a sent signal: 0xE0000000 + SIGFPE, which
        // names no table entry and so prints as an unknown exception.
        return CodeSentSignal + SIGFPE;
    }
}

uint32_t IllCode(int signalCode)
{
    switch (signalCode)
    {
    case ILL_PRVOPC:
    case ILL_PRVREG:
        return CodePrivInstruction;
    case ILL_ILLOPC:
    case ILL_ILLOPN:
    case ILL_ILLADR:
    case ILL_ILLTRP:
    case ILL_COPROC:
    case ILL_BADSTK:
        return CodeIllegalInstruction;
    default:
        return CodeSentSignal + SIGILL;
    }
}

// BUS_MCEERR_* exist only where the C library defines them, hence the #ifdef around those cases.
uint32_t BusCode(int signalCode)
{
    switch (signalCode)
    {
    case BUS_ADRALN:
        return CodeDatatypeMisalignment;
    case BUS_ADRERR:
    case BUS_OBJERR:
#ifdef BUS_MCEERR_AR
    case BUS_MCEERR_AR:
    case BUS_MCEERR_AO:
#endif
        // The page behind a mapping could not be read (a mapped file cut short, a failing medium).
        return CodeInPageError;
    default:
        return CodeSentSignal + SIGBUS;
    }
}
} // namespace

// Starting with a zero byte keeps the buffer a valid C string before anything is appended.
CReportText::CReportText(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity)
{
    if (m_capacity > 0) m_buffer[0] = '\0';
}

void CReportText::Clear()
{
    // Clearing also resets the truncation flag, so a reused buffer accepts text again.
    m_size = 0;
    m_truncated = false;
    if (m_capacity > 0) m_buffer[0] = '\0';
}

void CReportText::Append(std::string_view text)
{
    // After one cut, every later piece is dropped, even one that would fit, so the text never
    // continues past a gap.
    if (m_truncated || m_capacity == 0) return;
    // One byte stays free for the terminating zero.
    const size_t room = m_capacity - 1 - m_size;
    size_t length = text.size();
    if (length > room)
    {
        // Cuts the piece to the free room at a UTF-8 boundary; the cut can be shorter than the
        // room.
        length = Utf8CutLength(text, room);
        m_truncated = true;
    }
    std::memcpy(m_buffer + m_size, text.data(), length);
    m_size += length;
    m_buffer[m_size] = '\0';
}

// Example: value 0x2A with 8 digits gives "0000002a". Value 0x123 with 1 digit gives "123",
// because the value's own digits are never shortened.
void CReportText::AppendHex(uint64_t value, int digits, bool upperCase)
{
    const char* alphabet = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    char out[16];
    int count = 0;
    do
    {
        out[15 - count] = alphabet[value & 0xF];
        value >>= 4;
        ++count;
    } while (value != 0 && count < 16);
    while (count < digits && count < 16)
    {
        out[15 - count] = '0';
        ++count;
    }
    Append(std::string_view(out + 16 - count, static_cast<size_t>(count)));
}

void CReportText::AppendDecimal(uint64_t value)
{
    // Twenty bytes fit the largest uint64_t, 18446744073709551615. The do-while writes "0" for
    // zero.
    char out[20];
    int count = 0;
    do
    {
        out[19 - count] = static_cast<char>('0' + value % 10);
        value /= 10;
        ++count;
    } while (value != 0);
    Append(std::string_view(out + 20 - count, static_cast<size_t>(count)));
}

// Example: "aé" (61 C3 A9) cut at 2 bytes. back=1 reaches C3, which starts a 2-byte sequence that
// the cut would split, and its continuation byte A9 is present, so the result is 1. An ill-formed
// sequence keeps the cut where it was.
size_t Utf8CutLength(std::string_view text, size_t maxBytes)
{
    if (maxBytes >= text.size()) return text.size();
    // Only a well-formed sequence that starts before the cut and ends after it moves the cut back to its
    // start; it starts at most three bytes earlier.
    for (size_t back = 1; back <= 3 && back <= maxBytes; ++back)
    {
        const size_t start = maxBytes - back;
        const auto lead = static_cast<unsigned char>(text[start]);
        if (IsContinuation(lead)) continue;
        const size_t length = SequenceLength(lead);
        // The sequence starting here ends at or before the cut, so the cut is already on a
        // boundary.
        if (length <= back) return maxBytes;
        for (size_t k = 1; k < length; ++k)
            if (start + k >= text.size() || !IsContinuation(static_cast<unsigned char>(text[start + k])))
                return maxBytes;
        return start;
    }
    return maxBytes;
}

void ClassifyFault(int signal, int signalCode, uint64_t signalAddress, uint64_t stackPointer,
                   bool writeAccess, SFaultRecord& record)
{
    // The access fields are reset first so that a reused record keeps no stale address. The
    // instruction address, registers and frames are left for the caller to fill.
    record.accessKnown = false;
    record.write = false;
    record.accessAddress = 0;
    // abort(), std::terminate, the C library's heap checks and `kill -ABRT`: reported alike, wherever the
    // signal came from.
    if (signal == SIGABRT)
    {
        record.code = CodeAbort;
        return;
    }
    // si_code values of zero and below are signals sent by a process (kill, raise, sigqueue), not faults.
    if (signalCode <= 0)
    {
        record.code = CodeSentSignal + static_cast<uint32_t>(signal);
        return;
    }
    switch (signal)
    {
    case SIGFPE:
        record.code = FpeCode(signalCode);
        return;
    case SIGILL:
        record.code = IllCode(signalCode);
        return;
    case SIGBUS:
        record.code = BusCode(signalCode);
        return;
    case SIGSEGV:
        break;
    default:
        record.code = CodeSentSignal + static_cast<uint32_t>(signal);
        return;
    }
    record.code = CodeAccessViolation;
    // SI_KERNEL: a protection fault (a non-canonical address, for one); it does not tell the address.
    if (signalCode == SI_KERNEL) return;
    // The distance is taken in either direction, because the fault may lie just below or just
    // above the stack pointer.
    const uint64_t distance =
        signalAddress > stackPointer ? signalAddress - stackPointer : stackPointer - signalAddress;
    // A stack pointer of 0 is treated as unknown. Example: sp 0x7FFD0000 and fault address
    // 0x7FFCFFF8 are 8 bytes apart, which is within 64 KiB, so the fault reports as
    // STACK_OVERFLOW.
    if (stackPointer != 0 && distance <= kStackOverflowReach)
    {
        record.code = CodeStackOverflow;
        return;
    }
    record.accessKnown = true;
    record.write = writeAccess;
    record.accessAddress = signalAddress;
}

const char* ExceptionName(uint32_t code)
{
    for (const SCodeName& entry : kCodeNames)
        if (entry.code == code) return entry.name;
    return nullptr;
}

void AppendDescription(CReportText& text, const SFaultRecord& record)
{
    // Only an access violation gets a second line, stating the accessed address and whether it was
    // a read or a write when the signal reported it. Its text therefore ends with a line break,
    // while the other forms end with ".".
    if (record.code == CodeAccessViolation)
    {
        text.Append("Exception ACCESS_VIOLATION (0x");
        text.AppendHex(record.code, 8, true);
        text.Append(") at address 0x");
        text.AppendHex(record.address, 16, true);
        text.Append(".\r\n");
        if (record.accessKnown)
        {
            text.Append("Trying to ");
            text.Append(record.write ? "write" : "read");
            text.Append(" address 0x");
            text.AppendHex(record.accessAddress, 16, true);
            text.Append(".\r\n");
        }
        else
        {
            text.Append("Trying to access an address the processor did not report.\r\n");
        }
        return;
    }
    if (const char* name = ExceptionName(record.code))
    {
        text.Append("Exception ");
        text.Append(name);
        text.Append(" at address 0x");
        text.AppendHex(record.address, 16, true);
        text.Append(".");
        return;
    }
    // Codes outside the table, such as sent signals, print as lowercase hex; for example SIGTERM
    // gives e000000f.
    text.Append("Unknown exception (0x");
    text.AppendHex(record.code, 8, false);
    text.Append(".");
}

void AppendRegisters(CReportText& text, const SFaultRecord& record)
{
    const SRegisters& r = record.registers;
    if (!record.hasRegisters)
    {
        text.Append("Registers      : not available\r\n");
        return;
    }
    // Each cell is a label and a register printed with zero padding to a fixed width: 16 digits
    // for general registers, 8 for EFLAGS and 4 for segment registers.
    struct SCell
    {
        const char* label;
        uint64_t value;
        int digits;
    };
    // The classic layout, widened to the 64-bit registers and extended by R8 to R15.
    const SCell rows[6][4] = {
        {{"RAX=", r.rax, 16}, {" CS=", r.cs, 4}, {" RIP=", r.rip, 16}, {" EFLGS=", r.eflags, 8}},
        {{"RBX=", r.rbx, 16}, {" SS=", r.ss, 4}, {" RSP=", r.rsp, 16}, {" RBP=", r.rbp, 16}},
        {{"RCX=", r.rcx, 16}, {" DS=", r.ds, 4}, {" RSI=", r.rsi, 16}, {" FS=", r.fs, 4}},
        {{"RDX=", r.rdx, 16}, {" ES=", r.es, 4}, {" RDI=", r.rdi, 16}, {" GS=", r.gs, 4}},
        {{"R8 =", r.r8, 16}, {" R9 =", r.r9, 16}, {" R10=", r.r10, 16}, {" R11=", r.r11, 16}},
        {{"R12=", r.r12, 16}, {" R13=", r.r13, 16}, {" R14=", r.r14, 16}, {" R15=", r.r15, 16}},
    };
    for (int row = 0; row < 6; ++row)
    {
        // Continuation rows are indented to the width of the "Registers      : " label so that the
        // columns line up.
        text.Append(row == 0 ? "Registers      : " : "               : ");
        for (const SCell& cell : rows[row])
        {
            text.Append(cell.label);
            text.AppendHex(cell.value, cell.digits, false);
        }
        text.Append("\r\n");
    }
}

void AppendTraceback(CReportText& text, const SFaultRecord& record, SymbolLookup lookup, void* context)
{
    text.Append("Traceback :\r\n\r\n");
    // Stops at the first zero frame or after kMaxTraceFrames, whichever comes first.
    for (int k = 0; k < kMaxTraceFrames && record.frames[k] != 0; ++k)
    {
        const uint64_t address = record.frames[k];
        // Each name gets its own CReportText on the stack. An overlong name is cut at UTF-8
        // boundaries there, without touching the report.
        char nameBuffer[kMaxSymbolName + 1];
        CReportText name(nameBuffer, sizeof(nameBuffer));
        uint64_t displacement = 0;
        // Every frame after the first is a return address, so the lookup is told to search for the
        // call before it. A failed lookup, or one that returns an empty name, falls back to the
        // raw address.
        if (lookup && lookup(context, address, k > 0, name, displacement) && !name.View().empty())
        {
            text.Append("\t");
            text.Append(name.View());
            text.Append(" + ");
            // The displacement uses as few digits as it needs, for example "+ 1A".
            text.AppendHex(displacement, 1, true);
            text.Append("\r\n");
        }
        else
        {
            text.Append("\t0x");
            text.AppendHex(address, 16, true);
            text.Append(" (Unknown symbol)\r\n");
        }
    }
}

void AppendFaultReport(CReportText& text, const SFaultRecord& record, bool traceExceptions,
                       SymbolLookup lookup, void* context)
{
    if (!traceExceptions)
    {
        text.Append("Unhandled exception : \r\n");
        AppendDescription(text, record);
        return;
    }
    AppendDescription(text, record);
    // The table's descriptions end without a line break; the registers start on a line of their own.
    if (!text.View().ends_with("\n")) text.Append("\r\n");
    AppendRegisters(text, record);
    AppendTraceback(text, record, lookup, context);
}
} // namespace Platform

namespace
{
// Room for the longest report: description and registers (well under 1 KiB each) and 32 frames of names
// of up to 512 bytes.
constexpr size_t kReportCapacity = 24 * 1024;

// Unlike the Append functions, this allocates on the heap, so it serves only the exception methods
// and not signal handlers. A report longer than kReportCapacity is cut.
template <typename Fill> std::string BuildText(Fill fill)
{
    std::vector<char> buffer(kReportCapacity);
    Platform::CReportText text(buffer.data(), buffer.size());
    fill(text);
    return std::string(text.View());
}
} // namespace

std::string CSeException::Description() const
{
    return BuildText([&](Platform::CReportText& text) { Platform::AppendDescription(text, m_record); });
}

std::string CSeException::Registers() const
{
    return BuildText([&](Platform::CReportText& text) { Platform::AppendRegisters(text, m_record); });
}

std::string CSeException::Traceback() const
{
    // The symbolizer is made anew on each call and passed to the lookup as its context.
    Platform::CSymbolizer symbols = Platform::CSymbolizer::ForThisProcess();
    return BuildText([&](Platform::CReportText& text)
                     { Platform::AppendTraceback(text, m_record, Platform::CSymbolizer::Lookup, &symbols); });
}

std::string CSeException::Report(bool traceExceptions) const
{
    Platform::CSymbolizer symbols = Platform::CSymbolizer::ForThisProcess();
    return BuildText(
        [&](Platform::CReportText& text) {
            Platform::AppendFaultReport(text, m_record, traceExceptions, Platform::CSymbolizer::Lookup,
                                        &symbols);
        });
}
