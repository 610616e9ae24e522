#pragma once
// Processor faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) and aborts (SIGABRT) end the run with a crash report:
// the description of the fault, and with TraceEx the registers and a symbolic traceback from the faulting
// context. After a fault nothing in the process can be trusted, so the faulting thread only gathers the facts
// (signal-safe calls alone) and hands them to a small reporter process started at installation, which reads
// the symbols, writes the report to the error output and shows it in a message box; then the process ends
// with status 1. When a fatal error was pending, the report is that error's text.
//
// A fault on another thread than the main one first asks the main thread to stop the show; the main
// thread finishes what it safely can (a recording) and waits to be ended. A main thread that does not
// answer in time is ended with the rest. Whichever thread faults, the thread that writes a recording is
// asked to finish its file (unless it is the one that faulted). Every wait on the way out is bounded,
// the reporter's too: when it does not write the report in time, the faulting thread writes it.
#include <functional>
#include <string_view>

namespace Platform
{
struct SCrashSettings
{
    // TraceEx: registers and traceback in the report.
    bool traceExceptions = false;
    // Show the report in a message box too (where a display exists).
    bool dialogs = false;
};

// Installs the handlers and starts the reporter process. Call on the main thread before other threads
// exist; later calls only replace the settings.
void InstallCrashHandler(const SCrashSettings& settings);
bool IsCrashHandlerInstalled();

// The title of fault reports (the application's); empty gives "Exception".
void SetCrashReportTitle(std::string_view title);

// Called from the faulting thread's signal handler when another thread than the main one faults: it may
// only set a flag that the main thread polls (the show application's stop request).
void SetCrashStopRequest(void (*request)());

// Gives the calling thread an alternate signal stack while it lives, so that a thread whose stack runs
// out is reported too. Every thread the player starts holds one for its whole life.
class CThreadSignalStack
{
public:
    CThreadSignalStack();
    ~CThreadSignalStack();
    CThreadSignalStack(const CThreadSignalStack&) = delete;
    CThreadSignalStack& operator=(const CThreadSignalStack&) = delete;

private:
    void* m_memory;
};

// The calling thread's system id.
int CurrentThreadId();

// The thread that writes a recording and how to have it finish the file after a crash elsewhere.
// `request` is called from a signal handler: it may only set flags that the thread polls. `isDone` says
// when the file is finished. A thread of 0 (the default) removes the finisher.
struct SCrashFinisher
{
    int thread = 0;
    void (*request)() = nullptr;
    bool (*isDone)() = nullptr;
};
void SetCrashFinisher(const SCrashFinisher& finisher);

// True once another thread has faulted and waits for the main thread.
bool HasOtherThreadFaulted();
// The main thread's answer to another thread's fault: runs `finish` (ending a recording; what it throws
// is dropped), lets the faulting thread report, and waits for the end of the process.
[[noreturn]] void StopAfterOtherThreadFault(const std::function<void()>& finish);
} // namespace Platform
