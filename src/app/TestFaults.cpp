#include "app/TestFaults.h"

#include "app/VideoWriter.h"
#include "core/Exceptions.h"
#include "core/Log.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace
{
// Kept out of line so that the report's traceback names them.
[[gnu::noinline]] int InjectedDivision(int dividend)
{
    // Both read back from memory, so the compiler must emit the division itself.
    volatile int numerator = dividend;
    volatile int divisor = 0;
    return numerator / divisor;
}

[[gnu::noinline]] void InjectedNullWrite(int value)
{
    volatile int* volatile target = nullptr;
    *target = value;
}

// A helper thread that faults or throws while the main thread goes on with the show. The process ends
// through the crash report; the thread is never joined.
void StartFaultingHelper(bool throwException)
{
    std::thread(
        [throwException]
        {
            if (throwException) throw std::runtime_error("Injected exception on a helper thread.");
            InjectedNullWrite(3);
        })
        .detach();
}
} // namespace

STestFault ReadTestFault()
{
    STestFault fault;
    const char* text = std::getenv("ZEPHO_TEST_FAULT");
    if (!text || !*text) return fault;
    fault.kind = text;
    const size_t at = fault.kind.find('@');
    if (at != std::string::npos)
    {
        fault.frame = std::atoi(fault.kind.c_str() + at + 1);
        fault.kind.resize(at);
    }
    return fault;
}

void RaiseTestFault(const std::string& kind)
{
    if (kind == "divide") std::printf("%d\n", InjectedDivision(1));
    if (kind == "null-write") InjectedNullWrite(1);
    if (kind == "fatal-then-fault")
    {
        try
        {
            FatalError("Injected fatal error.");
        }
        catch (const CUserException&)
        {
            InjectedNullWrite(2);
        }
    }
    if (kind == "fatal") FatalError("Injected fatal error.");
    if (kind == "abort") std::abort();
    if (kind == "terminate") std::terminate();
    if (kind == "kill") ::kill(::getpid(), SIGKILL);
    if (kind == "thread-exception" || kind == "helper-fault") StartFaultingHelper(kind == "thread-exception");
    if (kind == "encoder-fault") CVideoWriter::FaultOnWriterThreadForTest();
}
