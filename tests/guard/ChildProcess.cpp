/*
 * Runs a function or a program in a forked child whose error output goes into a pipe and whose
 * standard output is dropped, then collects what the child wrote and how it ended. Both entry
 * points flush the parent's streams before fork, so buffered text is not written twice. They also
 * close the parent's write end, so the read sees end of file once the child is done. Collect reads
 * to the end first, then waits, and turns the wait status into an exit status or a signal number.
 */
#include "guard/ChildProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
SChildRun Collect(pid_t child, int readEnd)
{
    SChildRun run;
    char chunk[4096];
    for (;;)
    {
        // Reads until end of file; an interrupted read is retried, and any other error stops
        // reading.
        const ssize_t got = ::read(readEnd, chunk, sizeof(chunk));
        if (got > 0)
            run.err.append(chunk, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(readEnd);
    int raw = 0;
    while (::waitpid(child, &raw, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
    return run;
}

// In the child: error output into the pipe, output to nowhere.
void Redirect(int ends[2])
{
    ::close(ends[0]);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    const int nowhere = ::open("/dev/null", O_WRONLY);
    ::dup2(nowhere, STDOUT_FILENO);
    ::close(nowhere);
}
} // namespace

SChildRun RunInChild(const std::function<int()>& body)
{
    int ends[2];
    // A failed pipe returns the default run: status -1, no signal, no output.
    if (::pipe(ends) != 0) return {};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0)
    {
        Redirect(ends);
        const int status = body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    ::close(ends[1]);
    return Collect(child, ends[0]);
}

SChildRun RunProgram(const std::vector<std::string>& arguments,
                     const std::vector<std::pair<std::string, std::string>>& environment)
{
    int ends[2];
    if (::pipe(ends) != 0) return {};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0)
    {
        Redirect(ends);
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    return Collect(child, ends[0]);
}
