#include "script/ScriptRecords.h"

#include <algorithm>
#include <cmath>

void SortTimeBlocks(std::vector<TimeBlock>& blocks)
{
    // Stable, so that blocks of equal time keep their script order; a time that is not a number
    // ("TIME nan") sorts after all others instead of breaking the ordering.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const TimeBlock& a, const TimeBlock& b)
                     {
                         const bool aNan = std::isnan(a.time);
                         const bool bNan = std::isnan(b.time);
                         if (aNan || bNan) return !aNan && bNan;
                         return a.time < b.time;
                     });
}
