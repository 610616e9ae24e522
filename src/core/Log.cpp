/*
 * Keeps the log file, the sink, the echo flag and the last fatal error in one function-local
 * static guarded by a recursive mutex. Log formats first, then under the lock stamps the line with
 * FrameClock::Now(), flushes it and hands the unstamped text to the sink. FatalError records the
 * text and the pending flag under the lock and releases it before throwing CUserException.
 * TextError and SystemTextError only echo to stderr and throw CTextException, leaving the file and
 * the error state untouched.
 */
#include "core/Log.h"

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/FrameClock.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace
{
struct LogState
{
    // The show logs from the main thread, but a helper thread (the loading sample) may log a warning at
    // the same time: lines must not mix. Recursive, so a sink that logs does not deadlock.
    std::recursive_mutex mutex;
    std::ofstream file;
    LogSink sink = nullptr;
    void* sinkContext = nullptr;
    bool errorPending = false;
    bool echo = true;
    std::string lastError;
};

LogState& State()
{
    static LogState state;
    return state;
}
} // namespace

void Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Formatted before the lock is taken, so the lock covers only the writes.
    const std::string text = FormatV(format, args);
    va_end(args);

    LogState& s = State();
    const std::lock_guard lock(s.mutex);
    if (s.file.is_open())
    {
        // The stream's default float formatting: six significant digits.
        s.file << FrameClock::Now() << "\t: " << text << '\n';
        // Flushed after every line, so the file holds each line as soon as it is logged.
        s.file.flush();
    }
    // The sink receives the text without the clock stamp.
    if (s.sink) s.sink(s.sinkContext, text);
}

void FatalError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);

    LogState& s = State();
    {
        // The inner scope releases the lock before the throw, so handlers can log while the
        // exception propagates.
        const std::lock_guard lock(s.mutex);
        s.lastError = text;
        if (s.echo) std::fprintf(stderr, "%s\n", text.c_str());
        s.errorPending = true;
        if (s.file.is_open())
        {
            s.file << "------------ Exception -------------\n"
                   << text << "\n------------------------------------\n";
            s.file.flush();
        }
    }
    throw CUserException(text);
}

void TextError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    // Reads the echo flag without the lock and touches neither the file nor the pending flag.
    if (State().echo) std::fprintf(stderr, "%s\n", text.c_str());
    throw CTextException(text);
}

void SystemTextError(const std::string& systemError, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    if (State().echo) std::fprintf(stderr, "%s\n", text.c_str());
    throw CTextException(text, systemError);
}

bool OpenLogFile(const std::string& name)
{
    LogState& s = State();
    const std::lock_guard lock(s.mutex);
    if (s.file.is_open()) return true;
    // Truncates an earlier file of that name; a call while a file is open keeps that file and
    // returns true even for a different name.
    s.file.open(name, std::ios::out | std::ios::trunc);
    return s.file.is_open();
}

void CloseLogFile()
{
    const std::lock_guard lock(State().mutex);
    State().file.close();
}

bool IsLogFileOpen()
{
    return State().file.is_open();
}

void SetLogSink(LogSink sink, void* context)
{
    const std::lock_guard lock(State().mutex);
    State().sink = sink;
    State().sinkContext = context;
}

bool SetErrorEcho(bool echo)
{
    const std::lock_guard lock(State().mutex);
    const bool previous = State().echo;
    State().echo = echo;
    return previous;
}

LogSink GetLogSink(void** context)
{
    const std::lock_guard lock(State().mutex);
    // context may be null when the caller wants only the sink.
    if (context) *context = State().sinkContext;
    return State().sink;
}

bool IsErrorPending()
{
    return State().errorPending;
}

void ClearErrorPending()
{
    State().errorPending = false;
}

const std::string& GetLastErrorText()
{
    return State().lastError;
}
