#pragma once
// The player's entry point, kept out of main() so that tests and tools can call it.

// Parses the command line, runs the player under the error guard (app/ErrorGuard.h) and the crash handler
// (platform/CrashHandler.h) and returns the process exit status: 0 after a normal end, 1 after a
// command-line error or any reported error.
//
// For the tests of crash reports and of recordings cut short, the environment variable ZEPHO_TEST_FAULT
// raises a fault once the show has started or at a recording's frame (app/TestFaults.h).
int ZephoMain(int argc, char** argv);

// Headless runs have no window to close: SIGINT and SIGTERM then ask the show to stop as Escape does, so
// a recording is finished and plays to its last frame. A second signal ends the process at once.
void InstallStopSignalHandlers();
