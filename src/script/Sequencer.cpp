#include "script/Sequencer.h"

#include "resources/FileSystem.h"
#include "script/ScriptLog.h"
#include "script/ScriptParser.h"

#include <algorithm>
#include <cmath>

CPart::CPart(CRenderDevice* device) : m_device(device) {}

CPart::~CPart() = default;

void CPart::SortTimeBlocks()
{
    // Stable, so that blocks of equal time keep their script order; a time that is not a number
    // ("TIME nan") sorts after all others instead of breaking the ordering.
    std::stable_sort(m_settings.timeBlocks.begin(), m_settings.timeBlocks.end(),
                     [](const TimeBlock& a, const TimeBlock& b)
                     {
                         const bool aNan = std::isnan(a.time);
                         const bool bNan = std::isnan(b.time);
                         if (aNan || bNan) return !aNan && bNan;
                         return a.time < b.time;
                     });
}

CSequencer::CSequencer(CRenderDevice* device) : m_device(device) {}

CSequencer::~CSequencer() = default;

void CSequencer::Load(const std::string& path)
{
    {
        CScriptParser parser(this);
        parser.Load(path);
    }
    if (m_flags.logScript) WriteScriptLog(*this, "ScriptLog.html");
}

CPart& CSequencer::AddPart()
{
    m_parts.push_back(std::make_unique<CPart>(m_device));
    return *m_parts.back();
}

void CSequencer::SetSearchPakFirst()
{
    m_flags.searchPakFirst = true;
    CFileSystem::SetSearchPakFirst(true);
}
