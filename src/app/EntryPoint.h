#pragma once
// The player's entry point, kept out of main() so that tests and tools can call it.

// Parses the command line, runs the player and returns the process exit status: 0 after a normal end,
// 1 after a command-line error or any reported error.
int ZephoMain(int argc, char** argv);
