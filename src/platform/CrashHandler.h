#pragma once
// Processor faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) end the run with a crash report: the description of
// the fault, and with TraceEx the registers and a symbolic traceback from the faulting context. After a
// fault nothing in the process can be trusted, so the faulting thread only gathers the facts (signal-safe
// calls alone) and hands them to a small reporter process started at installation, which reads the
// symbols, writes the report to the error output and shows it in a message box; then the process ends
// with status 1. When a fatal error was pending, the report is that error's text.
//
// A fault on another thread than the main one (the loading sample's) first asks the main thread to stop
// the show; the main thread finishes what it safely can (a recording) and waits to be ended. A main
// thread that does not answer in time is ended with the rest.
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

// True once another thread has faulted and waits for the main thread.
bool HasOtherThreadFaulted();
// The main thread's answer to another thread's fault: runs `finish` (ending a recording; what it throws
// is dropped), lets the faulting thread report, and waits for the end of the process.
[[noreturn]] void StopAfterOtherThreadFault(const std::function<void()>& finish);
} // namespace Platform
