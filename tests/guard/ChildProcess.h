#pragma once
// Runs code or a program in a child process and collects its error output and how it ended: the crash
// reports under test end the process they happen in.
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct SChildRun
{
    // The exit status, or -1 when the process did not exit (killed by a signal).
    int status = -1;
    int signal = 0;
    std::string err;
};

// Forks; the child runs `body` with its error output captured and exits with what `body` returns.
SChildRun RunInChild(const std::function<int()>& body);

// Runs a program with extra environment variables; its error output is captured, its output dropped.
SChildRun RunProgram(const std::vector<std::string>& arguments,
                     const std::vector<std::pair<std::string, std::string>>& environment = {});
