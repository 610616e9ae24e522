#include "platform/Affinity.h"

#include <pthread.h>
#include <sched.h>

namespace
{
void SetMask(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

std::vector<int> ReadMask(pid_t thread)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(thread, sizeof set, &set) != 0) return cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    return cpus;
}

// The processors the process was started with, read before anything narrows a thread's mask. These
// are the processors "all" means: under a restricted cpuset they need not start at 0 nor be contiguous.
const std::vector<int>& ProcessProcessors()
{
    static const std::vector<int> processors = ReadMask(0);
    return processors;
}

// Taken at load time, before main confines itself.
[[maybe_unused]] const bool g_processMaskRead = !ProcessProcessors().empty();
} // namespace

void Platform::ConfineMainThreadToProcessor0()
{
    // "Processor 0" is the first processor the process may use.
    const std::vector<int>& all = ProcessProcessors();
    if (all.size() > 1) SetMask({all.front()});
}

void Platform::AllowAllProcessors()
{
    const std::vector<int>& all = ProcessProcessors();
    if (!all.empty()) SetMask(all);
}

std::vector<int> Platform::AllowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    return cpus;
}

Platform::CWideAffinityScope::CWideAffinityScope() : m_saved(AllowedProcessors())
{
    AllowAllProcessors();
}

Platform::CWideAffinityScope::~CWideAffinityScope()
{
    if (!m_saved.empty()) SetMask(m_saved);
}
