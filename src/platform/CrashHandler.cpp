#include "platform/CrashHandler.h"

#include "core/Log.h"
#include "platform/CrashReport.h"
#include "platform/MessageBox.h"
#include "platform/Symbols.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace Platform
{
namespace
{
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr uint32_t kMessageMagic = 0x5A435248; // "ZCRH"
constexpr size_t kTitleCapacity = 256;
constexpr size_t kErrorCapacity = 8 * 1024;
// Room for the handler and the stack walk when the fault is the stack running out.
constexpr size_t kAlternateStackSize = 256 * 1024;
// How long a faulting helper thread waits for the main thread to stop the show.
constexpr int kMainThreadWaitMilliseconds = 20000;

// What the faulting thread hands to the reporter; the maps listing follows in chunks.
struct SCrashMessage
{
    uint32_t magic = kMessageMagic;
    SFaultRecord record;
    bool traceExceptions = false;
    bool dialogs = false;
    bool errorPending = false;
    char title[kTitleCapacity] = {};
    uint32_t errorLength = 0;
    char errorText[kErrorCapacity] = {};
};

enum : int
{
    HandOverNone = 0,
    HandOverAsked = 1,
    HandOverDone = 2,
};

bool g_installed = false;
SCrashSettings g_settings;
char g_title[kTitleCapacity] = {};
void (*g_stopRequest)() = nullptr;
pid_t g_mainThread = 0;
int g_reporterSocket = -1;
std::atomic<pid_t> g_reportingThread{0};
std::atomic<pid_t> g_walkingThread{0};
std::atomic<int> g_handOver{HandOverNone};
sigjmp_buf g_walkEscape;
// Static: the handler may run on a small alternate stack.
SCrashMessage g_message;
char g_fallbackBuffer[24 * 1024];

pid_t ThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void SleepMilliseconds(long milliseconds)
{
    timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR)
    {
    }
}

bool SendAll(int socket, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool ReceiveAll(int socket, void* data, size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t got = ::recv(socket, bytes, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// The first bytes of the message travel with the error output's descriptor, so the report goes where
// the process writes its errors now (a test may have redirected it since the reporter started).
bool SendHeader(int socket, const SCrashMessage& message)
{
    iovec part{const_cast<SCrashMessage*>(&message), sizeof(message)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    const int errorOutput = STDERR_FILENO;
    std::memcpy(CMSG_DATA(rights), &errorOutput, sizeof(int));
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent <= 0) return false;
    const auto* rest = reinterpret_cast<const char*>(&message) + sent;
    return SendAll(socket, rest, sizeof(message) - static_cast<size_t>(sent));
}

// The process's mappings, so the reporter can place every address in its file.
bool SendMaps(int socket)
{
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    char chunk[4096];
    for (;;)
    {
        ssize_t got = maps >= 0 ? ::read(maps, chunk, sizeof(chunk)) : 0;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) got = 0;
        const auto length = static_cast<uint32_t>(got);
        if (!SendAll(socket, &length, sizeof(length)) || !SendAll(socket, chunk, length))
        {
            if (maps >= 0) ::close(maps);
            return false;
        }
        if (length == 0) break;
    }
    if (maps >= 0) ::close(maps);
    return true;
}

// Hands the message to the reporter and waits until it has shown the report (the user closed the box).
bool ReportThroughReporter(const SCrashMessage& message)
{
    if (g_reporterSocket < 0) return false;
    if (!SendHeader(g_reporterSocket, message) || !SendMaps(g_reporterSocket)) return false;
    char done = 0;
    return ReceiveAll(g_reporterSocket, &done, 1);
}

// Writes text with its CR LF line ends as line feeds.
void WriteLines(std::string_view text)
{
    size_t start = 0;
    for (size_t k = 0; k < text.size(); ++k)
        if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')
        {
            WriteAll(STDERR_FILENO, text.substr(start, k - start));
            start = k + 1;
        }
    WriteAll(STDERR_FILENO, text.substr(start));
}

// Without the reporter: the report without symbols, written by the faulting thread itself.
void ReportInPlace(const SCrashMessage& message)
{
    CReportText text(g_fallbackBuffer, sizeof(g_fallbackBuffer));
    if (message.errorPending)
        text.Append(std::string_view(message.errorText, message.errorLength));
    else
        AppendFaultReport(text, message.record, message.traceExceptions, nullptr, nullptr);
    WriteAll(STDERR_FILENO, "zepho: ");
    WriteAll(STDERR_FILENO, message.title[0] ? message.title : "Exception");
    WriteAll(STDERR_FILENO, "\n");
    WriteLines(text.View());
    if (!text.View().ends_with("\n")) WriteAll(STDERR_FILENO, "\n");
}

#if defined(__x86_64__)
uint16_t DataSegment()
{
    uint16_t value = 0;
    asm volatile("mov %%ds, %0" : "=r"(value));
    return value;
}

uint16_t ExtraSegment()
{
    uint16_t value = 0;
    asm volatile("mov %%es, %0" : "=r"(value));
    return value;
}
#endif

// Registers and the kind of access from the interrupted context; returns the stack pointer.
uint64_t ReadContext(const ucontext_t* context, SFaultRecord& record, bool& write)
{
    write = false;
#if defined(__x86_64__)
    const greg_t* g = context->uc_mcontext.gregs;
    SRegisters& r = record.registers;
    r.rax = static_cast<uint64_t>(g[REG_RAX]);
    r.rbx = static_cast<uint64_t>(g[REG_RBX]);
    r.rcx = static_cast<uint64_t>(g[REG_RCX]);
    r.rdx = static_cast<uint64_t>(g[REG_RDX]);
    r.rsi = static_cast<uint64_t>(g[REG_RSI]);
    r.rdi = static_cast<uint64_t>(g[REG_RDI]);
    r.rbp = static_cast<uint64_t>(g[REG_RBP]);
    r.rsp = static_cast<uint64_t>(g[REG_RSP]);
    r.r8 = static_cast<uint64_t>(g[REG_R8]);
    r.r9 = static_cast<uint64_t>(g[REG_R9]);
    r.r10 = static_cast<uint64_t>(g[REG_R10]);
    r.r11 = static_cast<uint64_t>(g[REG_R11]);
    r.r12 = static_cast<uint64_t>(g[REG_R12]);
    r.r13 = static_cast<uint64_t>(g[REG_R13]);
    r.r14 = static_cast<uint64_t>(g[REG_R14]);
    r.r15 = static_cast<uint64_t>(g[REG_R15]);
    r.rip = static_cast<uint64_t>(g[REG_RIP]);
    r.eflags = static_cast<uint64_t>(g[REG_EFL]);
    // CS, GS, FS and SS share one slot, 16 bits each; DS and ES are the process's own.
    const auto segments = static_cast<uint64_t>(g[REG_CSGSFS]);
    r.cs = static_cast<uint16_t>(segments);
    r.gs = static_cast<uint16_t>(segments >> 16);
    r.fs = static_cast<uint16_t>(segments >> 32);
    r.ss = static_cast<uint16_t>(segments >> 48);
    r.ds = DataSegment();
    r.es = ExtraSegment();
    record.hasRegisters = true;
    record.address = r.rip;
    // A page fault (trap 14) says in bit 1 of its error code whether it was a write.
    write = g[REG_TRAPNO] == 14 && (g[REG_ERR] & 2) != 0;
    return r.rsp;
#else
    (void)context;
    return 0;
#endif
}

// The frames from the faulting instruction on. The walk runs through the signal frame into the
// interrupted code; a stack too damaged to walk leaves only the faulting instruction.
void WalkStack(SFaultRecord& record)
{
    for (uint64_t& frame : record.frames)
        frame = 0;
    record.frames[0] = record.address;
    static void* walked[kMaxTraceFrames + 32];
    int count = 0;
    g_walkingThread = ThreadId();
    if (sigsetjmp(g_walkEscape, 1) == 0) count = ::backtrace(walked, static_cast<int>(std::size(walked)));
    g_walkingThread = 0;
    for (int k = 0; k < count; ++k)
    {
        if (reinterpret_cast<uint64_t>(walked[k]) != record.address) continue;
        for (int f = 0; f < kMaxTraceFrames && k + f < count; ++f)
            record.frames[f] = reinterpret_cast<uint64_t>(walked[k + f]);
        return;
    }
}

void CopyPendingError(SCrashMessage& message)
{
    message.errorPending = IsErrorPending();
    message.errorLength = 0;
    if (!message.errorPending) return;
    const std::string& text = GetLastErrorText();
    const std::string_view view(text.data(), text.size());
    const size_t length = Utf8CutLength(view, kErrorCapacity - 1);
    std::memcpy(message.errorText, view.data(), length);
    message.errorText[length] = '\0';
    message.errorLength = static_cast<uint32_t>(length);
}

// A helper thread faulted: the main thread stops the show and finishes a recording first.
void WaitForMainThread()
{
    g_handOver = HandOverAsked;
    if (g_stopRequest) g_stopRequest();
    for (int waited = 0; waited < kMainThreadWaitMilliseconds && g_handOver != HandOverDone; waited += 10)
        SleepMilliseconds(10);
}

void OnFault(int signal, siginfo_t* info, void* rawContext)
{
    const pid_t self = ThreadId();
    // A fault while walking the stack: give up the walk, keep the report.
    if (g_walkingThread == self) siglongjmp(g_walkEscape, 1);
    pid_t expected = 0;
    if (!g_reportingThread.compare_exchange_strong(expected, self))
    {
        if (expected == self)
        {
            WriteAll(STDERR_FILENO, "zepho: fault while reporting a fault\n");
            ::_exit(1);
        }
        // Another thread reports; it ends the process.
        for (;;)
            ::pause();
    }

    SCrashMessage& message = g_message;
    message.record = SFaultRecord{};
    bool write = false;
    const uint64_t stackPointer =
        ReadContext(static_cast<const ucontext_t*>(rawContext), message.record, write);
    if (message.record.address == 0) message.record.address = reinterpret_cast<uint64_t>(info->si_addr);
    ClassifyFault(signal, info->si_code, reinterpret_cast<uint64_t>(info->si_addr), stackPointer, write,
                  message.record);
    WalkStack(message.record);
    message.traceExceptions = g_settings.traceExceptions;
    message.dialogs = g_settings.dialogs;
    std::memcpy(message.title, g_title, sizeof(message.title));
    CopyPendingError(message);

    if (self != g_mainThread) WaitForMainThread();
    if (!ReportThroughReporter(message)) ReportInPlace(message);
    ::_exit(1);
}

// --- the reporter process --------------------------------------------------------------------------

bool ReceiveHeader(int socket, SCrashMessage& message, int& errorOutput)
{
    iovec part{&message, sizeof(message)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    ssize_t got;
    do
        got = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            std::memcpy(&errorOutput, CMSG_DATA(c), sizeof(int));
    auto* rest = reinterpret_cast<char*>(&message) + got;
    return ReceiveAll(socket, rest, sizeof(message) - static_cast<size_t>(got)) &&
           message.magic == kMessageMagic;
}

bool ReceiveMaps(int socket, std::string& maps)
{
    for (;;)
    {
        uint32_t length = 0;
        if (!ReceiveAll(socket, &length, sizeof(length))) return false;
        if (length == 0) return true;
        if (length > 4096) return false;
        const size_t at = maps.size();
        maps.resize(at + length);
        if (!ReceiveAll(socket, maps.data() + at, length)) return false;
    }
}

void Report(const SCrashMessage& message, const std::string& maps, int errorOutput)
{
    const std::string_view title = message.title[0] ? std::string_view(message.title) : "Exception";
    const SReportOutput output{message.dialogs, errorOutput};
    if (message.errorPending)
    {
        const uint32_t length = std::min<uint32_t>(message.errorLength, kErrorCapacity - 1);
        ShowTextReport(title, std::string_view(message.errorText, length), output);
        return;
    }
    CSymbolizer symbols(maps);
    std::vector<char> buffer(sizeof(g_fallbackBuffer));
    CReportText text(buffer.data(), buffer.size());
    AppendFaultReport(text, message.record, message.traceExceptions, CSymbolizer::Lookup, &symbols);
    ShowTextReport(title, text.View(), output);
}

[[noreturn]] void RunReporter(int socket)
{
    for (const int signal : kFaultSignals)
        std::signal(signal, SIG_DFL);
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
    // Keep nothing of the player's open: a pipe held here would keep its reader waiting.
    ::close_range(0, static_cast<unsigned>(socket) - 1, 0);
    ::close_range(static_cast<unsigned>(socket) + 1, ~0U, 0);
    for (int k = 0; k < 3; ++k)
        ::open("/dev/null", O_RDWR);

    auto message = std::make_unique<SCrashMessage>();
    int errorOutput = STDERR_FILENO;
    // The player ends normally: its end of the connection closes and so does this process.
    if (!ReceiveHeader(socket, *message, errorOutput)) ::_exit(0);
    std::string maps;
    ReceiveMaps(socket, maps);
    Report(*message, maps, errorOutput);
    const char done = 1;
    SendAll(socket, &done, 1);
    ::_exit(0);
}

void StartReporter()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    // Keep both ends above the standard descriptors so the reporter can give those back to /dev/null.
    for (int& end : ends)
        if (end < 3)
        {
            const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
            ::close(end);
            end = moved;
        }
    if (ends[0] < 0 || ends[1] < 0) return;
    const pid_t reporter = ::fork();
    if (reporter == 0)
    {
        ::close(ends[0]);
        RunReporter(ends[1]);
    }
    ::close(ends[1]);
    if (reporter < 0)
    {
        ::close(ends[0]);
        return;
    }
    g_reporterSocket = ends[0];
}

void InstallAlternateStack()
{
    void* memory =
        ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAlternateStackSize;
    ::sigaltstack(&stack, nullptr);
}
} // namespace

void InstallCrashHandler(const SCrashSettings& settings)
{
    g_settings = settings;
    if (g_installed) return;
    g_installed = true;
    g_mainThread = ThreadId();
    StartReporter();
    // The first stack walk loads the unwinder; do it now, not inside the handler.
    void* warmUp[4];
    ::backtrace(warmUp, 4);
    InstallAlternateStack();
    struct sigaction action
    {
    };
    action.sa_sigaction = OnFault;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: a fault while walking the stack comes back to the handler, which abandons the walk.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (const int signal : kFaultSignals)
        ::sigaction(signal, &action, nullptr);
}

bool IsCrashHandlerInstalled()
{
    return g_installed;
}

void SetCrashReportTitle(std::string_view title)
{
    const size_t length = Utf8CutLength(title, kTitleCapacity - 1);
    std::memcpy(g_title, title.data(), length);
    g_title[length] = '\0';
}

void SetCrashStopRequest(void (*request)())
{
    g_stopRequest = request;
}

bool HasOtherThreadFaulted()
{
    return g_handOver == HandOverAsked;
}

void StopAfterOtherThreadFault(const std::function<void()>& finish)
{
    try
    {
        if (finish) finish();
    }
    catch (...)
    {
    }
    g_handOver = HandOverDone;
    for (;;)
        ::pause();
}
} // namespace Platform
