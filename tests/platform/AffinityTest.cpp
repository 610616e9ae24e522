/*
 * These tests check the Platform affinity helpers against the kernel's own per-thread report read
 * from /proc. The fixture first widens the calling thread and records every allowed processor as
 * the baseline, skips on machines with fewer than two, and widens again after each test. The tests
 * cover confining the main thread to the first allowed processor, new threads inheriting that
 * confinement until they widen themselves, and a scope object that widens the caller and the
 * threads started inside it, then restores the confinement when it ends.
 */
#include "platform/Affinity.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
// The kernel's own view of the calling thread's allowed processors ("Cpus_allowed_list", e.g. "0-1,4").
std::vector<int> KernelAllowedList()
{
    // The per-task status file is read so that each thread reports its own mask, not another
    // thread's.
    const long tid = syscall(SYS_gettid);
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    std::vector<int> cpus;
    while (std::getline(in, line))
    {
        if (line.rfind("Cpus_allowed_list:", 0) != 0) continue;
        std::stringstream ranges(line.substr(line.find(':') + 1));
        // A list such as "0-1,4" expands to 0, 1 and 4; std::stoi skips the whitespace after the
        // colon.
        for (std::string range; std::getline(ranges, range, ',');)
        {
            const size_t dash = range.find('-');
            const int first = std::stoi(range.substr(0, dash));
            const int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
            for (int cpu = first; cpu <= last; ++cpu)
                cpus.push_back(cpu);
        }
    }
    return cpus;
}

class Affinity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Platform::AllowAllProcessors();
        m_all = KernelAllowedList();
        // GTEST_SKIP in SetUp skips the test body, while TearDown still runs.
        if (m_all.size() < 2) GTEST_SKIP() << "one processor: nothing to confine";
    }
    void TearDown() override { Platform::AllowAllProcessors(); }
    std::vector<int> m_all;
};

TEST_F(Affinity, MainThreadIsConfinedToOneProcessor)
{
    Platform::ConfineMainThreadToProcessor0();
    EXPECT_EQ(KernelAllowedList(), std::vector<int>{m_all.front()});
    EXPECT_EQ(Platform::AllowedProcessors(), std::vector<int>{m_all.front()});
}

TEST_F(Affinity, WorkerThreadsWidenAgain)
{
    Platform::ConfineMainThreadToProcessor0();
    std::vector<int> inherited, widened;
    std::thread worker(
        [&]
        {
            inherited = KernelAllowedList();
            Platform::AllowAllProcessors();
            widened = KernelAllowedList();
        });
    worker.join();
    // A thread inherits the confinement, which is why workers must widen themselves.
    EXPECT_EQ(inherited, std::vector<int>{m_all.front()});
    EXPECT_EQ(widened, m_all);
    // The main thread stays confined.
    EXPECT_EQ(KernelAllowedList(), std::vector<int>{m_all.front()});
}

TEST_F(Affinity, WideScopeLetsLibraryThreadsUseEveryProcessor)
{
    Platform::ConfineMainThreadToProcessor0();
    std::vector<int> insideScope, libraryThread;
    {
        Platform::CWideAffinityScope wide;
        insideScope = KernelAllowedList();
        // Stands in for a worker a library starts during the wrapped call.
        std::thread worker([&] { libraryThread = KernelAllowedList(); });
        worker.join();
    }
    EXPECT_EQ(insideScope, m_all);
    EXPECT_EQ(libraryThread, m_all);
    EXPECT_EQ(KernelAllowedList(), std::vector<int>{m_all.front()});
}
} // namespace
