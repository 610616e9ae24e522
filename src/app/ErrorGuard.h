#pragma once
// The error guard of the entry point. Nothing inside the player recovers from an error: every failure
// travels up to here. The guard shuts the application down (when one exists), reports the error to the
// user in one of the two report dialogs, and the run ends with status 1.
//
//   bare text (CTextException)   the message report: the text, the system error that came with it
//                                ("No system error" when none did), no traceback
//   CUserException (FatalError)  the text report with the message
//   CSeException                 the text report with "Unhandled exception : " and the description, or
//                                with TraceEx the description, the registers and the traceback
//   anything else                the text report with the pending fatal error's text, else the message
//                                report with "Unhandled Exception."
//
// Processor faults do not arrive here as exceptions: the crash handler (platform/CrashHandler.h) reports
// them from the faulting thread with the same texts and ends the process.
#include <functional>
#include <string>

struct SGuardSettings
{
    // TraceEx: registers and traceback in fault reports.
    bool traceExceptions = false;
    // Show reports in message boxes too (where a display exists); the error output always has them.
    bool dialogs = false;
};

// Runs `body` under the guard: its status when it returns, 1 after a report. Fatal errors and text
// errors are not echoed on the error output while it runs, since the guard reports them.
int RunGuarded(const SGuardSettings& settings, const std::function<int()>& body);

// The title of reports: the application's title, or "Exception" when there is no application object.
std::string ReportTitle();
