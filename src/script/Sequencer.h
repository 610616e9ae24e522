#pragma once
// The sequencer owns the parts of the loaded show and the script's display flags; each part owns its
// settings and time blocks. Loading (script reader, block parsers, script log) lives here; playing the
// parts builds on these records.
#include "script/ScriptRecords.h"

#include <memory>
#include <string>
#include <vector>

class CRenderDevice;

class CPart
{
public:
    explicit CPart(CRenderDevice* device);
    virtual ~CPart();
    CPart(const CPart&) = delete;
    CPart& operator=(const CPart&) = delete;

    CRenderDevice* GetDevice() const { return m_device; }
    PartSettings& Settings() { return m_settings; }
    const PartSettings& Settings() const { return m_settings; }
    std::vector<TimeBlock>& TimeBlocks() { return m_settings.timeBlocks; }
    const std::vector<TimeBlock>& TimeBlocks() const { return m_settings.timeBlocks; }

    // Ascending by time; blocks of equal time keep their script order. Times that are not numbers go last.
    void SortTimeBlocks();

protected:
    CRenderDevice* m_device; // not owned
    PartSettings m_settings;
};

class CSequencer
{
public:
    explicit CSequencer(CRenderDevice* device);
    virtual ~CSequencer();
    CSequencer(const CSequencer&) = delete;
    CSequencer& operator=(const CSequencer&) = delete;

    // Reads, preprocesses and parses the script file through the file search, then writes the script
    // log "ScriptLog.html" when the script says LOGSCRIPT Yes. Script errors are fatal.
    void Load(const std::string& path);

    // Appends a new part on the sequencer's device (used by the block parser).
    CPart& AddPart();
    // SEARCHPAK_FIRST: archives are searched before folders for every file opened from now on.
    void SetSearchPakFirst();

    CRenderDevice* GetDevice() const { return m_device; }
    ShowFlags& Flags() { return m_flags; }
    const ShowFlags& Flags() const { return m_flags; }
    const std::vector<std::unique_ptr<CPart>>& Parts() const { return m_parts; }

protected:
    CRenderDevice* m_device; // not owned
    std::vector<std::unique_ptr<CPart>> m_parts;
    ShowFlags m_flags;
};
