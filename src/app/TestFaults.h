#pragma once
// Faults raised on purpose for the tests of crash reports and of recordings cut short. The environment
// variable ZEPHO_TEST_FAULT names the fault, optionally followed by "@N": raised once frame N of a
// recording has been handed to the video writer, else as soon as the show has started.
//
//   divide, null-write       an integer division by zero, a write through a null pointer
//   fatal-then-fault         a fault while a fatal error is being handled
//   fatal                    a fatal error (reported by the error guard, not the crash handler)
//   abort, terminate         abort(), std::terminate()
//   kill                     the process kills itself (SIGKILL), as the out-of-memory killer would
//   thread-exception         an exception escapes a helper thread of the player
//   helper-fault             a null write on a helper thread of the player
//   encoder-fault            a null write on the video writer's own thread
#include <optional>
#include <string>

struct STestFault
{
    std::string kind;
    // The recording frame after which it is raised; none: at the start of the show.
    std::optional<int> frame;
};

// ZEPHO_TEST_FAULT as read now; an empty kind when it is not set.
STestFault ReadTestFault();

// Raises the fault of that kind on this thread (or on the thread it names). Unknown kinds do nothing.
void RaiseTestFault(const std::string& kind);
