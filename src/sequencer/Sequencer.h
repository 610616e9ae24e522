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
#include <optional>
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

    // Skipping (a seek): Start shows no loading image and starts no music, Update draws nothing and
    // starts no loading sample; the time blocks run, layers are created, updated, moved, deleted and
    // removed as when playing. EndSkip leaves it and starts the music at `musicSeconds` of its data.
    void BeginSkip() { m_skipping = true; }
    void EndSkip(double musicSeconds);
    bool IsSkipping() const { return m_skipping; }
    // Back to the state before Start: layers and music ended, the time blocks as the script gave them.
    void Reset();
    // The part time at which the part ends by itself (the earliest block with PARTEND or END; the start
    // block ends nothing), and whether that ends the show. Empty when the part never ends by itself.
    struct EndPoint
    {
        float time = 0.0f;
        bool endOfShow = false;
    };
    std::optional<EndPoint> GetEndPoint() const;
    // With the fixed-step clock: the frame in which the part, started in frame `start` and first updated
    // in frame `first`, ends; empty when that is not before frame `limit`.
    std::optional<uint32_t> EndFrame(uint32_t start, uint32_t first, uint32_t limit) const;
    // Pause and resume of the part's music; resuming plays from `seconds` of its data.
    void PauseMusic();
    void ResumeMusic(double seconds);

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
    // Plays the part's music from `seconds` of its data (0: from its beginning).
    void StartMusic(double seconds = 0.0);
    void DrawDescriptions();
    // The oldest description goes once its time has passed (one per frame).
    void ExpireDescription();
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
    bool m_skipping = false;
    // The time blocks as the script gave them, kept at the first Start for Reset.
    std::optional<std::vector<TimeBlock>> m_scriptBlocks;
};

// Where a seek goes: show time in seconds (part 0), or part `part` (from 1) at `seconds` of part time.
struct SSeekTarget
{
    int part = 0;
    double seconds = 0.0;
};

// Where a seek went, in frames of the fixed-step clock.
struct SSeekResult
{
    uint32_t frame = 0;          // the frame the show goes on with
    uint32_t partStartFrame = 0; // the frame in which the current part started
    bool ended = false;          // the show was over before that frame
    uint32_t endFrame = 0;       // when ended: the frame in which the show ends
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
    // Seconds since the first part started.
    float GetShowTime() const;

    // With the fixed-step clock: the frame of a seek target. Throws a fatal error for a part that does
    // not exist or that the show never reaches.
    uint32_t FrameOf(const SSeekTarget& target) const;
    // With the fixed-step clock: throws a fatal error when a (part, time in part) target lies at or past
    // the end of its part (it would land in a later part).
    void CheckMomentInPart(const SSeekTarget& target) const;
    // The frame in which part `index` (from 0) starts when the show plays from frame 0; empty when the
    // show never gets there.
    std::optional<uint32_t> PartStartFrame(size_t index) const;
    // With the fixed-step clock: ends what plays, then runs the show from its first frame up to frame
    // `frame` without drawing or sound (every part's time blocks in order, parts ending as they would),
    // and leaves the clock at `frame` with the part there skipping: the caller ends the skip with the
    // music position it needs (CPart::EndSkip). Nothing is loaded for the parts before that one.
    SSeekResult SeekToFrame(uint32_t frame);
    // The first half of SeekToFrame: ends what plays, runs the parts before the frame's part by their end
    // frames alone, and starts the frame's part skipping, with the clock at the frame it starts in. The
    // result's `frame` is the part's first update; a recording plays from there up to the frame itself
    // (a pre-roll that draws and mixes without writing, so that every effect's state is the played one).
    SSeekResult SeekToPartOf(uint32_t frame);
    // Recordings: every part starts the shared random generator from `base` + its index (from 0), so
    // that a part's random draws do not depend on the parts played before it and a slice's pre-roll
    // from the part's start draws the same numbers as the whole recording. Empty: the generator runs on.
    void SetPartSeed(std::optional<unsigned> base) { m_partSeed = base; }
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
    float m_showOrigin = 0.0f;
    std::optional<unsigned> m_partSeed;

    // Starts part m_current, seeding the shared generator first when part seeds are on.
    void StartCurrentPart();
};

// The script log of the sequencer's parts (see script/ScriptLog.h).
void WriteScriptLog(const CSequencer& sequencer, std::ostream& out);
bool WriteScriptLog(const CSequencer& sequencer, const std::string& fileName);
