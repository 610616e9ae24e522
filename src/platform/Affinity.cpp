#include "platform/Affinity.h"

#include <pthread.h>
#include <sched.h>
#include <thread>

namespace
{
void SetMask(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

std::vector<int> AllProcessors()
{
    std::vector<int> cpus;
    const unsigned count = std::thread::hardware_concurrency();
    for (unsigned i = 0; i < (count ? count : 1); ++i) cpus.push_back(static_cast<int>(i));
    return cpus;
}
} // namespace

void Platform::ConfineMainThreadToProcessor0()
{
    if (std::thread::hardware_concurrency() > 1) SetMask({0});
}

void Platform::AllowAllProcessors()
{
    SetMask(AllProcessors());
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
