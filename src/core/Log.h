#pragma once
// Process-wide log: the optional log file "Logging.txt", the log sink (the log window), and fatal errors.
#include <string>

// Writes "<clock time>\t: <text>\n" to the log file when it is open, then hands the text to the sink.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Records the message (last error text, error pending, framed lines in the log file), writes it to
// stderr as the debugger output, and throws CUserException carrying the text.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats a start-up error the same way and throws it as a bare-text CTextException (no log lines).
[[noreturn]] void TextError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, for a failure of a system service: systemError is the service's description of it, which
// the report shows as the last system error.
[[noreturn]] void SystemTextError(const std::string& systemError, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Opens (truncating) the log file unless one is already open. Returns false when it cannot be created.
bool OpenLogFile(const std::string& name);
void CloseLogFile();
bool IsLogFileOpen();

using LogSink = void (*)(void* context, const std::string& text);
void SetLogSink(LogSink sink, void* context);
// The sink in place (null when none) and its context, so that a caller can chain to it for a while.
LogSink GetLogSink(void** context);

// Whether FatalError and TextError write their text to stderr (on by default). The entry point's error
// guard turns it off while it runs, since it reports every error itself. Returns the previous value.
bool SetErrorEcho(bool echo);

bool IsErrorPending();
void ClearErrorPending();
const std::string& GetLastErrorText();
