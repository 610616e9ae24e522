#pragma once
// Processor affinity. The main thread (which reads the clock and runs the show) is confined to
// processor 0; threads doing heavy work on the show's behalf keep every processor.
#include <vector>

namespace Platform
{
// Confines the calling thread to processor 0 when the machine has more than one.
void ConfineMainThreadToProcessor0();

// Lets the calling thread run on every processor (encoder and decoder threads call this).
void AllowAllProcessors();

// Processors the calling thread may run on.
std::vector<int> AllowedProcessors();

// Widens the calling thread's mask for its lifetime and restores it afterwards: wrap calls that make a
// library start its own worker threads (the GL driver's rasteriser threads at context creation) so that
// those threads inherit every processor.
class CWideAffinityScope
{
public:
    CWideAffinityScope();
    ~CWideAffinityScope();
    CWideAffinityScope(const CWideAffinityScope&) = delete;
    CWideAffinityScope& operator=(const CWideAffinityScope&) = delete;

private:
    std::vector<int> m_saved;
};
} // namespace Platform
