#include "platform/CrashHandler.h"

#include "core/Log.h"
#include "platform/CrashReport.h"
#include "platform/MessageBox.h"
#include "platform/Symbols.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

// The bounds of the executable's code, from the linker.
extern "C" char __executable_start;
extern "C" char etext;

namespace Platform
{
namespace
{
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr uint32_t kMessageMagic = 0x5A435248; // "ZCRH"
constexpr size_t kTitleCapacity = 256;
constexpr size_t kErrorCapacity = 8 * 1024;
// Room for the handler and the stack walk when the fault is the stack running out.
constexpr size_t kAlternateStackSize = 256 * 1024;
// Every wait on the way out has a limit, so that nothing the crash left behind (a thread stuck on a
// lock the faulting thread held, a reporter that was stopped) keeps the process alive.
// How long a faulting helper thread waits for the main thread to stop the show and finish a recording.
constexpr int kMainThreadWaitMilliseconds = 3000;
// How long the faulting thread waits for the recording's own thread to finish the file.
constexpr int kFinishWaitMilliseconds = 5000;
// How long the reporter may take to write the report before the faulting thread writes it itself.
constexpr int kReporterWaitMilliseconds = 5000;
// The reporter's answers: the report is written (a dialog may still be open), the dialog is closed.
constexpr char kReportWritten = 2;
constexpr char kReportClosed = 1;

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
pid_t g_reporterProcess = 0;
// The thread that writes the recording, and how to ask it to finish the file (see SetCrashFinisher).
std::atomic<int> g_finisherThread{0};
std::atomic<void (*)()> g_finisherRequest{nullptr};
std::atomic<bool (*)()> g_finisherDone{nullptr};
std::atomic<pid_t> g_reportingThread{0};
std::atomic<int> g_handOver{HandOverNone};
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

// One byte from the reporter within `milliseconds`; 0 when none came (timeout, closed connection).
char ReceiveAnswer(int milliseconds)
{
    pollfd wait{g_reporterSocket, POLLIN, 0};
    for (int waited = 0; waited < milliseconds; waited += 100)
    {
        const int ready = ::poll(&wait, 1, 100);
        if (ready < 0 && errno != EINTR) return 0;
        if (ready <= 0) continue;
        char answer = 0;
        return ::recv(g_reporterSocket, &answer, 1, MSG_DONTWAIT) == 1 ? answer : 0;
    }
    return 0;
}

// Whether the reporter process still runs (not ended, not stopped), read from its /proc entry.
bool IsReporterRunning()
{
    char path[64] = "/proc/";
    CReportText name(path + 6, sizeof(path) - 6);
    name.AppendDecimal(static_cast<uint64_t>(g_reporterProcess));
    name.Append("/stat");
    path[6 + name.View().size()] = '\0';
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    char stat[256] = {};
    const ssize_t got = ::read(file, stat, sizeof(stat) - 1);
    ::close(file);
    if (got <= 0) return false;
    // "pid (name) S ...": the state follows the last closing parenthesis.
    const char* state = nullptr;
    for (ssize_t k = 0; k < got; ++k)
        if (stat[k] == ')') state = stat + k;
    if (!state || state + 2 >= stat + got) return false;
    const char letter = state[2];
    return letter != 'T' && letter != 't' && letter != 'Z' && letter != 'X';
}

// Hands the message to the reporter and waits until it has written the report and, with a dialog, until
// the user has closed it. False when the reporter did not write the report in time: the caller writes it.
bool ReportThroughReporter(const SCrashMessage& message)
{
    if (g_reporterSocket < 0) return false;
    if (!SendHeader(g_reporterSocket, message) || !SendMaps(g_reporterSocket)) return false;
    const char answer = ReceiveAnswer(kReporterWaitMilliseconds);
    if (answer == kReportClosed) return true;
    if (answer != kReportWritten) return false;
    // The dialog is open: the user takes the time they need, unless the reporter stops or ends.
    for (;;)
    {
        const char closed = ReceiveAnswer(1000);
        if (closed == kReportClosed) return true;
        if (!IsReporterRunning()) return true;
    }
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

// Reads memory of this process without touching it directly: false where it is not readable, so a
// damaged stack ends the walk instead of faulting again.
bool ReadMemory(uint64_t address, void* out, size_t size)
{
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// The player's own code, built with frame pointers: a return address into it marks a frame record.
bool IsPlayerCode(uint64_t address)
{
    return address >= reinterpret_cast<uint64_t>(&__executable_start) &&
           address < reinterpret_cast<uint64_t>(&etext);
}

// The largest frame the walk steps over; a link further up is taken for a damaged one.
constexpr uint64_t kMaxFrameBytes = 1024 * 1024;
// How far above the stack pointer the walk looks for the first frame record when the frame pointer
// holds none (a fault inside a library built without frame pointers).
constexpr uint64_t kFrameSearchBytes = 64 * 1024;

// A frame record: the caller's frame pointer (further up the stack) and a return address into the
// player's code.
bool IsFrameRecord(uint64_t at, uint64_t stackPointer)
{
    if (at < stackPointer || at - stackPointer > kFrameSearchBytes + kMaxFrameBytes || at % 8 != 0)
        return false;
    uint64_t record[2] = {};
    if (!ReadMemory(at, record, sizeof(record))) return false;
    return IsPlayerCode(record[1]) &&
           (record[0] == 0 || (record[0] > at && record[0] - at <= kMaxFrameBytes));
}

uint64_t FindFrameRecord(uint64_t stackPointer)
{
    static uint64_t words[512];
    for (uint64_t block = stackPointer & ~uint64_t{7}; block < stackPointer + kFrameSearchBytes;
         block += sizeof(words))
    {
        if (!ReadMemory(block, words, sizeof(words))) return 0;
        for (size_t k = 0; k + 1 < std::size(words); ++k)
            if (IsPlayerCode(words[k + 1]) && IsFrameRecord(block + 8 * k, stackPointer))
                return block + 8 * k;
    }
    return 0;
}

// The frames from the faulting instruction on, by the chain of frame records that the frame pointer
// starts: no unwinder, no lock, no allocation, so a fault anywhere (while another thread holds the
// unwinder's lock, for one) still gets its traceback. The symbols are looked up by the reporter.
void WalkStack(SFaultRecord& record)
{
    for (uint64_t& frame : record.frames)
        frame = 0;
    record.frames[0] = record.address;
    const uint64_t stackPointer = record.registers.rsp;
    uint64_t at = record.registers.rbp;
    if (!IsFrameRecord(at, stackPointer)) at = FindFrameRecord(stackPointer);
    for (int count = 1; count < kMaxTraceFrames && at != 0; ++count)
    {
        uint64_t link[2] = {};
        if (!ReadMemory(at, link, sizeof(link)) || link[1] == 0) break;
        record.frames[count] = link[1];
        if (link[0] <= at || link[0] - at > kMaxFrameBytes) break;
        at = link[0];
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

// The recording's thread finishes the file by itself, unless it is the thread that faulted.
void FinishRecording(pid_t faulted)
{
    const int writer = g_finisherThread;
    void (*request)() = g_finisherRequest;
    bool (*done)() = g_finisherDone;
    if (writer == 0 || writer == faulted || !request || !done) return;
    request();
    for (int waited = 0; waited < kFinishWaitMilliseconds && !done(); waited += 10)
        SleepMilliseconds(10);
}

void OnFault(int signal, siginfo_t* info, void* rawContext)
{
    const pid_t self = ThreadId();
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

    // When the recording's own thread faulted, nothing can finish the file (what reached it plays) and
    // the main thread may be waiting on that thread: it is not waited for.
    const bool writerFaulted = self == g_finisherThread;
    FinishRecording(self);
    if (self != g_mainThread && !writerFaulted) WaitForMainThread();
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

// Writes the report, tells the faulting thread so (it may end the process from then on), then shows
// the dialog.
void Report(int socket, const SCrashMessage& message, const std::string& maps, int errorOutput)
{
    const std::string_view title = message.title[0] ? std::string_view(message.title) : "Exception";
    std::string text;
    if (message.errorPending)
    {
        const uint32_t length = std::min<uint32_t>(message.errorLength, kErrorCapacity - 1);
        text.assign(message.errorText, length);
    }
    else
    {
        CSymbolizer symbols(maps);
        std::vector<char> buffer(sizeof(g_fallbackBuffer));
        CReportText report(buffer.data(), buffer.size());
        AppendFaultReport(report, message.record, message.traceExceptions, CSymbolizer::Lookup, &symbols);
        text = report.View();
    }
    ShowTextReport(title, text, {false, errorOutput});
    SendAll(socket, &kReportWritten, 1);
    if (message.dialogs) ShowReportDialog(title, text);
}

// Tests of the bounded wait: a reporter that takes the report and never answers, until the player's end
// closes the connection.
[[noreturn]] void HangUntilThePlayerEnds(int socket)
{
    char sink[4096];
    for (;;)
    {
        const ssize_t got = ::recv(socket, sink, sizeof(sink), 0);
        if (got == 0 || (got < 0 && errno != EINTR)) ::_exit(0);
    }
}

[[noreturn]] void RunReporter(int socket, bool hangForTest)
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
    if (hangForTest) HangUntilThePlayerEnds(socket);
    std::string maps;
    ReceiveMaps(socket, maps);
    Report(socket, *message, maps, errorOutput);
    SendAll(socket, &kReportClosed, 1);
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
    const char* test = std::getenv("ZEPHO_TEST_REPORTER");
    const bool hangForTest = test && std::strcmp(test, "hang") == 0;
    const pid_t reporter = ::fork();
    if (reporter == 0)
    {
        ::close(ends[0]);
        RunReporter(ends[1], hangForTest);
    }
    ::close(ends[1]);
    if (reporter < 0)
    {
        ::close(ends[0]);
        return;
    }
    g_reporterSocket = ends[0];
    g_reporterProcess = reporter;
}

// Maps an alternate signal stack for the calling thread; nullptr when there is none.
void* InstallAlternateStack()
{
    void* memory =
        ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAlternateStackSize;
    if (::sigaltstack(&stack, nullptr) != 0)
    {
        ::munmap(memory, kAlternateStackSize);
        return nullptr;
    }
    return memory;
}
} // namespace

CThreadSignalStack::CThreadSignalStack() : m_memory(InstallAlternateStack()) {}

CThreadSignalStack::~CThreadSignalStack()
{
    if (!m_memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(m_memory, kAlternateStackSize);
}

int CurrentThreadId()
{
    return ThreadId();
}

void SetCrashFinisher(const SCrashFinisher& finisher)
{
    g_finisherThread = 0;
    g_finisherRequest = finisher.request;
    g_finisherDone = finisher.isDone;
    g_finisherThread = finisher.thread;
}

void InstallCrashHandler(const SCrashSettings& settings)
{
    g_settings = settings;
    if (g_installed) return;
    g_installed = true;
    g_mainThread = ThreadId();
    StartReporter();
    InstallAlternateStack();
    struct sigaction action
    {
    };
    action.sa_sigaction = OnFault;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: a fault inside the handler comes back to it, which then ends the process.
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
