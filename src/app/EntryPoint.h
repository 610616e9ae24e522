#pragma once
// The player's entry point, kept out of main() so that tests and tools can call it.

// Parses the command line, runs the player and returns the process exit status: 0 after a normal end,
// 1 after a command-line error or any reported error.
int ZephoMain(int argc, char** argv);

// Headless runs have no window to close: SIGINT and SIGTERM then ask the show to stop as Escape does, so
// a recording is finished and plays to its last frame. A second signal ends the process at once.
void InstallStopSignalHandlers();
