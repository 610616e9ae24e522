#pragma once
// The sequencer plays the loaded show: it runs the parts one after another; the current part executes
// its time blocks when its clock reaches them, keeps its layer stack and draws it bottom to top every
// frame, removes layers whose life has ended, shows block descriptions, plays the part's music and a
// looping sample while the next part is being prepared.
#include "script/ScriptRecords.h"

#include <ostream>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class CRenderDevice;
class CLayer;
class CFont;
class CLoadingSample;

// A running loading sample with the sample file it plays: the file stays alive as long as the thread.
struct LoadingSampleRun
{
    std::vector<uint8_t> data;
    std::unique_ptr<CLoadingSample> sample; // declared after data: ends (and joins) before data goes
    LoadingSampleRun();
    ~LoadingSampleRun();
};

class CPart
{
public:
    struct Description
    {
        std::string text;
        float expiry = 0.0f; // part time
    };

    explicit CPart(CRenderDevice* device);
    // Ends a still-running loading sample (without its fade), then Stop.
    virtual ~CPart();
    CPart(const CPart&) = delete;
    CPart& operator=(const CPart&) = delete;

    CRenderDevice* GetDevice() const { return m_device; }
    PartSettings& Settings() { return m_settings; }
    const PartSettings& Settings() const { return m_settings; }
    std::vector<TimeBlock>& TimeBlocks() { return m_settings.timeBlocks; }
    const std::vector<TimeBlock>& TimeBlocks() const { return m_settings.timeBlocks; }

    // Ascending by time; blocks of equal time keep their script order. Times that are not numbers go last.
    void SortTimeBlocks() { ::SortTimeBlocks(m_settings.timeBlocks); }

    // Prepares and begins the part: loading image, the start block (the first negative-time block), the
    // music, the clock; then the previous part's loading sample is told to fade out.
    void Start();
    // One frame; false when the part has ended (PARTEND or END).
    bool Update();
    // Ends the part's layers and music.
    void Stop();

    // Seconds since the part started.
    float GetPartTime() const;
    bool IsEndOfShow() const { return m_endOfShow; }
    float GetStartTime() const { return m_startTime; }
    // Part time at which the loading sample starts: last PARTEND block time - 2. Without a PARTEND block
    // the part never ends by itself, so the sample never starts (infinity).
    float GetSampleStartTime() const { return m_sampleStartTime; }
    const std::vector<std::unique_ptr<CLayer>>& Layers() const { return m_layers; }
    const std::vector<Description>& Descriptions() const { return m_descriptions; }

    // The part's own loading sample (started near its end), shared with the next part at the handover.
    std::shared_ptr<LoadingSampleRun> GetLoadingSample() const { return m_sample; }
    // Given by the sequencer before Start: the previous part's sample, told to fade out by Start.
    void HandOver(std::shared_ptr<LoadingSampleRun> previous) { m_previousSample = std::move(previous); }

protected:
    CLayer* CreateLayer(const Operation& op, bool forwardUnderscore);
    void UpdateLayer(const Operation& op);
    void DeleteLayer(const Operation& op);
    // Position in the stack of the lowest layer with that name, or -1.
    int FindLayer(const std::string& name) const;
    void ShowLoadingImage();
    void StartMusic();
    void DrawDescriptions();
    std::vector<uint8_t> ReadWholeFile(const std::string& name) const;

    CRenderDevice* m_device; // not owned
    PartSettings m_settings;
    std::vector<std::unique_ptr<CLayer>> m_layers; // first = bottom = drawn first
    std::vector<CLayer*> m_createdThisFrame;       // capacity kept from frame to frame
    std::vector<Description> m_descriptions;       // oldest first
    std::vector<uint8_t> m_musicData, m_moduleData, m_sampleData;
    uint32_t m_music = 0, m_module = 0;
    CFont* m_font = nullptr; // the device's "font1.png", for descriptions
    float m_startTime = 0.0f;
    float m_sampleStartTime = std::numeric_limits<float>::infinity();
    bool m_endOfShow = false;
    std::shared_ptr<LoadingSampleRun> m_sample;
    std::shared_ptr<LoadingSampleRun> m_previousSample;
};

class CSequencer : public CScriptBuilder
{
public:
    static constexpr const char* FontName = "font1.png";

    explicit CSequencer(CRenderDevice* device);
    // Deletes every part (each frees its music); the sound system keeps running for its owner.
    virtual ~CSequencer();
    CSequencer(const CSequencer&) = delete;
    CSequencer& operator=(const CSequencer&) = delete;

    // Reads, preprocesses and parses the script file through the file search, then writes the script
    // log "ScriptLog.html" when the script says LOGSCRIPT Yes. Script errors are fatal.
    void Load(const std::string& path);

    // First part; none: fatal "Nothing to be done... check for some missing PART block.".
    void Start();
    // One frame of the current part, with the part changes; false when the show is over.
    bool Update();
    // The current part's part time.
    float GetPartTime() const;
    int GetPartNumber() const { return m_partNumber; }
    CPart* GetCurrentPart() const;
    // The device's "font1.png" (created on first use).
    CFont* GetFont();

    // Appends a new part on the sequencer's device.
    CPart& AddPart();
    // The script builder's operations, used by the block parsers.
    PartSettings& AddPartSettings() override { return AddPart().Settings(); }
    // SEARCHPAK_FIRST: archives are searched before folders for every file opened from now on.
    void SetSearchPakFirst() override;

    CRenderDevice* GetDevice() const { return m_device; }
    ShowFlags& Flags() override { return m_flags; }
    const ShowFlags& Flags() const { return m_flags; }
    const std::vector<std::unique_ptr<CPart>>& Parts() const { return m_parts; }
    // What the script says about each part, in order.
    std::vector<const PartSettings*> PartSettingsList() const;

protected:
    CRenderDevice* m_device; // not owned
    std::vector<std::unique_ptr<CPart>> m_parts;
    ShowFlags m_flags;
    size_t m_current = 0;
    bool m_started = false;
    bool m_finished = false;
    int m_partNumber = 0;
    CFont* m_font = nullptr;
};

// The script log of the sequencer's parts (see script/ScriptLog.h).
void WriteScriptLog(const CSequencer& sequencer, std::ostream& out);
bool WriteScriptLog(const CSequencer& sequencer, const std::string& fileName);
