#pragma once
// The record a processor fault leaves behind and the texts that report it: the description (which fault,
// where), the registers and the traceback. Everything that fills the texts works on caller-supplied
// buffers without allocating, so the crash handler can use it inside a signal handler; CSeException is
// the same record as a C++ exception for the error guard.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform
{
// Exception codes of the reports: the processor exception numbers the reports have always named.
enum : uint32_t
{
    CodeGuardPage = 0x80000001,
    CodeDatatypeMisalignment = 0x80000002,
    CodeBreakpoint = 0x80000003,
    CodeSingleStep = 0x80000004,
    CodeAccessViolation = 0xC0000005,
    CodeInPageError = 0xC0000006,
    CodeInvalidHandle = 0xC0000008,
    CodeIllegalInstruction = 0xC000001D,
    CodeNoncontinuableException = 0xC0000025,
    CodeInvalidDisposition = 0xC0000026,
    CodeArrayBoundsExceeded = 0xC000008C,
    CodeFltDenormalOperand = 0xC000008D,
    CodeFltDivideByZero = 0xC000008E,
    CodeFltInexactResult = 0xC000008F,
    CodeFltInvalidOperation = 0xC0000090,
    CodeFltOverflow = 0xC0000091,
    CodeFltStackCheck = 0xC0000092,
    CodeFltUnderflow = 0xC0000093,
    CodeIntDivideByZero = 0xC0000094,
    CodeIntOverflow = 0xC0000095,
    CodePrivInstruction = 0xC0000096,
    CodeStackOverflow = 0xC00000FD,
    // SIGABRT (abort, std::terminate, the C library's heap checks): the code of a program that asked
    // to be ended as a fatal application exit, named "ABORT" in reports.
    CodeAbort = 0x40000015,
    // A fault signal that the processor did not raise (sent by a process): 0xE0000000 + signal number,
    // outside the table, so it reports as an unknown exception with that code.
    CodeSentSignal = 0xE0000000,
};

// The faulting thread's registers (x86-64 names; other processors fill what they have).
struct SRegisters
{
    uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
    uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    uint64_t rip = 0, eflags = 0;
    uint16_t cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
};

constexpr int kMaxTraceFrames = 32;

// Plain data, so a signal handler can fill it in place and send its bytes to another process.
struct SFaultRecord
{
    uint32_t code = 0;
    // The instruction that faulted.
    uint64_t address = 0;
    // Access violations: whether the fault told the address accessed and the kind of access.
    bool accessKnown = false;
    bool write = false;
    uint64_t accessAddress = 0;
    bool hasRegisters = false;
    SRegisters registers;
    // The faulting instruction, then return addresses of the callers; 0 after the last known frame.
    uint64_t frames[kMaxTraceFrames] = {};
};

// Text of fixed capacity over a caller's buffer, usable inside a signal handler. What does not fit is
// dropped, and a cut never falls inside a UTF-8 sequence, so the text stays valid.
class CReportText
{
public:
    CReportText(char* buffer, size_t capacity);
    void Append(std::string_view text);
    // `digits` hexadecimal digits at least (more when the value needs them).
    void AppendHex(uint64_t value, int digits, bool upperCase);
    void AppendDecimal(uint64_t value);
    std::string_view View() const { return {m_buffer, m_size}; }
    bool IsTruncated() const { return m_truncated; }
    void Clear();

private:
    char* m_buffer;
    size_t m_capacity;
    size_t m_size = 0;
    bool m_truncated = false;
};

// The largest length n <= maxBytes at which `text` can be cut without splitting a UTF-8 sequence. Bytes
// that belong to no valid sequence (text in a single-byte code page) are whole characters of their own.
size_t Utf8CutLength(std::string_view text, size_t maxBytes);

// Fills the code and the access fields of a record from a fault signal, its si_code, the address the
// signal carries, the stack pointer and whether the processor reported a write.
void ClassifyFault(int signal, int signalCode, uint64_t signalAddress, uint64_t stackPointer,
                   bool writeAccess, SFaultRecord& record);

// "INT_DIVIDE_BY_ZERO" and the rest of the table; nullptr for codes outside it (access violations too).
const char* ExceptionName(uint32_t code);

// Looks up the function holding `address`: its name into `name` and the distance from its start.
// `returnAddress`: the address follows a call (every frame but the first), so the call itself is looked up.
using SymbolLookup = bool (*)(void* context, uint64_t address, bool returnAddress, CReportText& name,
                              uint64_t& displacement);

void AppendDescription(CReportText& text, const SFaultRecord& record);
void AppendRegisters(CReportText& text, const SFaultRecord& record);
// "Traceback :" and one line per frame; without a lookup every frame is an unknown symbol.
void AppendTraceback(CReportText& text, const SFaultRecord& record, SymbolLookup lookup, void* context);
// The report: with TraceEx the description, the registers and the traceback; otherwise
// "Unhandled exception : " and the description.
void AppendFaultReport(CReportText& text, const SFaultRecord& record, bool traceExceptions,
                       SymbolLookup lookup, void* context);
} // namespace Platform

// A processor fault as an exception for the error guard.
class CSeException
{
public:
    explicit CSeException(const Platform::SFaultRecord& record) : m_record(record) {}
    const Platform::SFaultRecord& Record() const { return m_record; }
    uint32_t Code() const { return m_record.code; }
    std::string Description() const;
    std::string Registers() const;
    // Symbols of this process.
    std::string Traceback() const;
    std::string Report(bool traceExceptions) const;

private:
    Platform::SFaultRecord m_record;
};
