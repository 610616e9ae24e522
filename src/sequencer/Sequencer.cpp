/*
 * Plays a loaded show frame by frame. Each part runs its time blocks against its part time: it
 * creates, updates and deletes layers, renders them, lists descriptions, and owns its music and a
 * loading sample that it hands to the next part. The sequencer moves to the next part when the
 * current part's Update returns false. For a seek, it precomputes the frame in which each earlier
 * part ends, then replays the target part with rendering skipped. Parts share the FrameClock, the
 * sound system's MusicHandle and the C library's random generator, and the expected order is Load,
 * Start, then Update once per frame.
 */
#include "sequencer/Sequencer.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/EffectError.h"
#include "effects/Layer.h"
#include "layers/LayerFactory.h"
#include "render/Font.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "resources/DataFile.h"
#include "resources/FileSystem.h"
#include "script/ScriptLog.h"
#include "script/ScriptParser.h"
#include "sound/LoadingSample.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// Seconds a description stays listed after its block runs, counted in part time.
constexpr float kDescriptionLife = 5.0f;
// The loading sample starts once part time passes the PARTEND block's time minus this lead, e.g. a
// PARTEND at 30 s gives 28 s.
constexpr float kSampleLead = 2.0f;
constexpr uint32_t kStreamFlags = 0x20000;

// One corner of the loading quad at position (x, y) with texture coordinates (u, v); the other
// fields are the same for every corner.
Vertex LoadingCorner(float x, float y, float u, float v)
{
    return Vertex{x, y, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFF, u, v, 0.0f, 0.0f};
}
} // namespace

LoadingSampleRun::LoadingSampleRun() = default;
LoadingSampleRun::~LoadingSampleRun() = default;

// ---------------------------------------------------------------------------------------------------
// CPart

CPart::CPart(CRenderDevice* device) : m_device(device) {}

CPart::~CPart()
{
    // A loading sample still waiting for its event is woken with a cancel request and joined by its
    // destructor, once the last part holding it goes.
    m_sample.reset();
    m_previousSample.reset();
    // The samples are released first, then Stop removes the layers and frees the part's music.
    Stop();
}

// Seconds since Start read the clock; before any Start, m_startTime is 0 and this is the clock
// time itself.
float CPart::GetPartTime() const
{
    return FrameClock::Now() - m_startTime;
}

// The bytes are copied into a vector the part keeps; a file that cannot be opened is a fatal
// error.
std::vector<uint8_t> CPart::ReadWholeFile(const std::string& name) const
{
    CDataFile file;
    if (!file.Open(name)) FatalError("Cannot open [%s]", name.c_str());
    const auto bytes = file.Bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Draws the loading image once over the screen and presents it, before any layer of the part
// exists; the texture lives only inside this call.
void CPart::ShowLoadingImage()
{
    CTexture* texture = m_device->CreateTexture();
    // Without a texture nothing is shown and the part starts anyway.
    if (!texture) return;
    try
    {
        texture->Load(m_settings.loadingImage);
    }
    catch (...)
    {
        // A failed load still deletes the texture before the error goes on.
        m_device->DeleteTexture(texture);
        throw;
    }
    m_device->SetOrthographic(1, 1, 1, -1);
    m_device->SetLighting(false);
    m_device->SetAlphaBlend(false);
    m_device->SetDepthTest(false);
    m_device->BeginScene();
    m_device->SetTexture(0, texture);
    // The strip's corners span -0.5 to 0.5, and the texture coordinates stay 0.002 inside each
    // edge.
    const Vertex strip[4] = {
        LoadingCorner(0.5f, -0.5f, 0.998f, 0.998f), LoadingCorner(0.5f, 0.5f, 0.998f, 0.002f),
        LoadingCorner(-0.5f, -0.5f, 0.002f, 0.998f), LoadingCorner(-0.5f, 0.5f, 0.002f, 0.002f)};
    m_device->Draw(Prim::TriangleStrip, strip, 4);
    m_device->EndScene();
    m_device->Present(0);
    m_device->Clear(0);
    m_device->SetTexture(0, nullptr);
    m_device->DeleteTexture(texture);
}

// Each file is read even without a sound system, so a missing file is fatal in tests too. The
// bytes stay in members while the handles exist, and Stop frees both.
void CPart::StartMusic(double seconds)
{
    // Without a sound system (tests, tools) the part simply plays silent.
    CSoundSystem* sound = m_device->SoundSystem;
    // A position of zero or less plays from the start without seeking; EndSkip passes the time
    // skipped to.
    const bool seek = seconds > 0.0;
    if (!m_settings.musicStream.empty())
    {
        m_musicData = ReadWholeFile(m_settings.musicStream);
        if (sound)
        {
            m_music = CSoundSystem::RequireHandle(sound->StreamCreate(m_musicData, kStreamFlags),
                                                  m_settings.musicStream);
            if (seek) sound->ChannelSetPosition(m_music, seconds);
            sound->StreamPlay(m_music, !seek, 0);
            sound->MusicHandle = m_music;
        }
    }
    if (!m_settings.moduleMusic.empty())
    {
        m_moduleData = ReadWholeFile(m_settings.moduleMusic);
        if (sound)
        {
            // When both a stream and a module are given, both play, and MusicHandle ends up naming
            // the module.
            m_module = CSoundSystem::RequireHandle(sound->MusicLoad(m_moduleData, 0), m_settings.moduleMusic);
            if (seek) sound->ChannelSetPosition(m_module, seconds);
            sound->MusicPlay(m_module);
            sound->MusicHandle = m_module;
        }
    }
}

// Stops the channels but keeps the handles and data, so ResumeMusic can restart them at a
// position.
void CPart::PauseMusic()
{
    CSoundSystem* sound = m_device ? m_device->SoundSystem : nullptr;
    if (!sound) return;
    if (m_music) sound->ChannelStop(m_music);
    if (m_module) sound->ChannelStop(m_module);
}

void CPart::ResumeMusic(double seconds)
{
    CSoundSystem* sound = m_device ? m_device->SoundSystem : nullptr;
    if (!sound) return;
    // Negative positions are clamped to 0.
    const double at = std::max(0.0, seconds);
    if (m_music)
    {
        sound->ChannelSetPosition(m_music, at);
        sound->StreamPlay(m_music, false, 0);
    }
    if (m_module)
    {
        sound->ChannelSetPosition(m_module, at);
        sound->MusicPlay(m_module);
    }
}

// Only acts during a skip, so a second call does nothing. Start skipped the music while skipping,
// so it starts here at the position reached.
void CPart::EndSkip(double musicSeconds)
{
    if (!m_skipping) return;
    m_skipping = false;
    StartMusic(std::max(0.0, musicSeconds));
}

// Returns the part to its state before Start: samples dropped, layers and music stopped, time
// blocks restored from the copy the first Start kept, and no sample start time until Start finds a
// PARTEND.
void CPart::Reset()
{
    m_sample.reset();
    m_previousSample.reset();
    Stop();
    // Before the first Start there is no copy, and the blocks are still as the script left them.
    if (m_scriptBlocks) m_settings.timeBlocks = *m_scriptBlocks;
    m_descriptions.clear();
    m_createdThisFrame.clear();
    m_sampleData = {};
    m_endOfShow = false;
    m_skipping = false;
    m_startTime = 0.0f;
    m_sampleStartTime = std::numeric_limits<float>::infinity();
}

// The earliest end among the blocks after the start block. Within that block, the first END or
// PARTEND decides endOfShow. Example: blocks at -1 (END), 5 (END), 10 (PARTEND) give an end at 5 s
// that ends the show. The script copy is used because Start erases the start block.
std::optional<CPart::EndPoint> CPart::GetEndPoint() const
{
    const std::vector<TimeBlock>& blocks = m_scriptBlocks ? *m_scriptBlocks : m_settings.timeBlocks;
    // The start block only creates: a PARTEND or END in it ends nothing.
    const size_t first = (!blocks.empty() && blocks.front().time < 0.0f) ? 1 : 0;
    std::optional<EndPoint> end;
    for (size_t i = first; i < blocks.size(); ++i)
    {
        const TimeBlock& block = blocks[i];
        // NaN times never run in Update, and a block at the same time as, or later than, the end
        // found so far cannot end the part sooner.
        if (std::isnan(block.time) || (end && !(block.time < end->time))) continue;
        for (const Operation& op : block.operations)
            if (op.kind == OperationKind::End || op.kind == OperationKind::PartEnd)
            {
                end = EndPoint{block.time, op.kind == OperationKind::End};
                break;
            }
    }
    return end;
}

// Finds the first frame n in [first, limit) whose Update reaches the end block when the part
// started at frame `start`, or nullopt. Example: at 60 steps per second with a start time of 0, an
// end at 2.0 s guesses frame 120, and the loops settle on the first n where TimeOfFrame(n) -
// startTime reaches 2.0.
std::optional<uint32_t> CPart::EndFrame(uint32_t start, uint32_t first, uint32_t limit) const
{
    const std::optional<EndPoint> end = GetEndPoint();
    if (!end || first >= limit) return std::nullopt;
    // The same float arithmetic as the frames themselves: part time = Now() - start time, both as the
    // fixed-step clock reads them, so the part ends in exactly the frame it would end in when played.
    const float startTime = FrameClock::TimeOfFrame(start);
    auto endsIn = [&](uint32_t n) { return end->time <= FrameClock::TimeOfFrame(n) - startTime; };
    const double guess =
        std::floor((static_cast<double>(end->time) + startTime) * FrameClock::GetStepRate().Value());
    uint32_t n = first;
    // A guess at or below first starts at first; a guess at or past limit starts at limit, and the
    // loop below walks back from there.
    if (guess > static_cast<double>(first)) n = guess >= limit ? limit : static_cast<uint32_t>(guess);
    // Walks back while the previous frame also reaches the end, so n is the first such frame.
    while (n > first && endsIn(n - 1))
        --n;
    // Walks forward until the frame reaches the end; reaching limit means the part does not end in
    // range.
    while (n < limit && !endsIn(n))
        ++n;
    if (n >= limit) return std::nullopt;
    return n;
}

// The factory gets the effect name and the nested operations. The layer goes to the bottom (front)
// or top (back) of the stack, is named, gets its parameters in script order, is started, and then
// applies the nested operations. Any exception is rethrown with the layer and the parameter being
// set. With forwardUnderscore, "_Speed" is forwarded as "Speed".
CLayer* CPart::CreateLayer(const Operation& op, bool forwardUnderscore)
{
    SEffectPlace place = PlaceOf(op);
    CLayer* layer = nullptr;
    try
    {
        std::unique_ptr<CLayer> owned = CLayerFactory::Instance().CreateLayer(m_device, op.nested, op.target);
        layer = owned.get();
        if (op.insertAtBottom)
            m_layers.insert(m_layers.begin(), std::move(owned));
        else
            m_layers.push_back(std::move(owned));
        // Without NAME the layer keeps the name the factory gave it.
        if (!op.name.empty()) layer->SetName(op.name);
        place.name = layer->GetName();
        for (const Parameter& p : op.parameters)
        {
            place.parameter = p.name;
            if (forwardUnderscore && !p.name.empty() && p.name[0] == '_')
                layer->AddForwardedParameter(p.name.substr(1), p.text);
            else
                layer->SetParameter(p.name, p.text);
        }
        place.parameter.clear();
        // Recorded before Start so that Update gives it the frame's time base.
        m_createdThisFrame.push_back(layer);
        layer->Start();
        layer->ApplyNestedOps(op.nested);
    }
    catch (...)
    {
        RethrowWithPlace(place, layer);
    }
    return layer;
}

// Returns the index of the lowest layer with the name, or -1. With duplicate names, update and
// delete act on the lowest one.
int CPart::FindLayer(const std::string& name) const
{
    for (size_t i = 0; i < m_layers.size(); ++i)
        if (m_layers[i]->GetName() == name) return static_cast<int>(i);
    return -1;
}

// Unlike delete, an unknown name is fatal. After the parameters, RESTART and the nested
// operations, MOVE shifts the layer. From [A,B,C], moving A to the top gives [B,C,A], and moving C
// to the bottom gives [C,A,B].
void CPart::UpdateLayer(const Operation& op)
{
    SEffectPlace place = PlaceOf(op);
    CLayer* layer = nullptr;
    try
    {
        const int at = FindLayer(op.target);
        if (at < 0) FatalError("Could not find any layer named [%s].", op.target.c_str());
        layer = m_layers[static_cast<size_t>(at)].get();
        place.effect = layer->GetEffectName();
        place.name = layer->GetName();
        for (const Parameter& p : op.parameters)
        {
            place.parameter = p.name;
            layer->SetParameter(p.name, p.text);
        }
        place.parameter.clear();
        if (op.restart) layer->SetTimeBase(-1.0f);
        layer->ApplyNestedOps(op.nested);
        const auto it = m_layers.begin() + at;
        if (op.move == MoveKind::Top)
            std::rotate(it, it + 1, m_layers.end());
        else if (op.move == MoveKind::Bottom)
            std::rotate(m_layers.begin(), it, it + 1);
    }
    catch (...)
    {
        RethrowWithPlace(place, layer);
    }
}

// Deleting a name that no layer has does nothing; the layer is stopped before it is erased.
void CPart::DeleteLayer(const Operation& op)
{
    const int at = FindLayer(op.target);
    if (at < 0) return;
    const auto it = m_layers.begin() + at;
    // A layer created earlier in this frame must not get the frame's time base after it is gone.
    m_createdThisFrame.erase(std::remove(m_createdThisFrame.begin(), m_createdThisFrame.end(), it->get()),
                             m_createdThisFrame.end());
    (*it)->Stop();
    m_layers.erase(it);
}

// Runs in this order: keep a copy of the blocks, prepare the device, show the loading image, clear
// the done flags, read the sample bytes, run the start block, start the music, set every layer's
// time base to -1, then read the clock.
void CPart::Start()
{
    // Taken once, so Reset can restore the start block that is erased below.
    if (!m_scriptBlocks) m_scriptBlocks = m_settings.timeBlocks;
    m_device->Prepare();
    if (!m_settings.loadingImage.empty() && !m_skipping) ShowLoadingImage();

    for (TimeBlock& block : m_settings.timeBlocks)
    {
        block.done = false;
        for (const Operation& op : block.operations)
            if (op.kind == OperationKind::PartEnd) m_sampleStartTime = block.time - kSampleLead;
    }
    if (!m_settings.nextLoadSample.empty()) m_sampleData = ReadWholeFile(m_settings.nextLoadSample);

    // The start block: only the first block, when its time is negative. It runs here, before the clock
    // starts, and leaves the part; a second negative block runs in the first Update.
    m_createdThisFrame.clear();
    if (!m_settings.timeBlocks.empty() && m_settings.timeBlocks.front().time < 0.0f)
    {
        TimeBlock& block = m_settings.timeBlocks.front();
        block.done = true;
        for (const Operation& op : block.operations)
            if (op.kind == OperationKind::Create) CreateLayer(op, true);
        if (!block.description.empty()) m_descriptions.push_back({block.description, kDescriptionLife});
        // Once erased, Update never sees it; a second negative block stays and runs in the first
        // Update, since its time is at most 0.
        m_settings.timeBlocks.erase(m_settings.timeBlocks.begin());
    }
    m_createdThisFrame.clear();

    if (!m_skipping) StartMusic();
    for (auto& layer : m_layers)
        layer->SetTimeBase(-1.0f);
    // Part time counts from here, after loading and layer creation.
    m_startTime = FrameClock::Now();
    if (m_settings.showDescriptions) m_font = m_device->GetFont(CSequencer::FontName);
    // Each remaining block adds at most one description.
    m_descriptions.reserve(m_descriptions.size() + m_settings.timeBlocks.size());
    // The sample handed over by the previous part is finished once this part has loaded.
    if (m_previousSample && m_previousSample->sample) m_previousSample->sample->Finish();
}

// Returns false when an END or PARTEND operation runs. The rest of that block and any later blocks
// do not run, and nothing renders in that frame.
bool CPart::Update()
{
    const float T = GetPartTime();
    // Starts the sample once (m_sample stays set): not while skipping, only with a sound system,
    // and only once part time passes the lead point.
    if (!m_sample && !m_skipping && T > m_sampleStartTime && !m_settings.nextLoadSample.empty() &&
        m_device->SoundSystem)
    {
        m_sample = std::make_shared<LoadingSampleRun>();
        // The bytes go into the run, which the next part may keep after this part stops.
        m_sample->data = m_sampleData;
        // In a recording the sound is mixed by show frames: the fades step on show time with it.
        if (FrameClock::IsFixedStep())
            m_sample->sample = std::make_unique<CLoadingSample>(*m_device->SoundSystem, m_sample->data,
                                                                FrameClock::Now(), m_settings.nextLoadSample);
        else
            m_sample->sample =
                std::make_unique<CLoadingSample>(*m_device->SoundSystem, m_sample->data,
                                                 CLoadingSample::SleepFunction{}, m_settings.nextLoadSample);
    }

    // This part's sample and the one handed from the previous part both advance every frame.
    for (const std::shared_ptr<LoadingSampleRun>& run : {m_sample, m_previousSample})
        if (run && run->sample) run->sample->Advance(FrameClock::Now());

    m_createdThisFrame.clear();
    for (TimeBlock& block : m_settings.timeBlocks)
    {
        // The test also skips NaN times; done blocks are skipped, so each block runs once per
        // Start.
        if (!(block.time <= T) || block.done) continue;
        if (!block.description.empty())
            m_descriptions.push_back({block.description, GetPartTime() + kDescriptionLife});
        block.done = true;
        for (const Operation& op : block.operations)
        {
            switch (op.kind)
            {
            case OperationKind::Create:
                CreateLayer(op, false);
                break;
            case OperationKind::Update:
                UpdateLayer(op);
                break;
            case OperationKind::Delete:
                DeleteLayer(op);
                break;
            case OperationKind::End:
                m_endOfShow = true;
                return false;
            case OperationKind::PartEnd:
                return false;
            default:
                break;
            }
        }
    }

    // Layers created in this frame count from the same instant, so equal StartTimes start together.
    for (CLayer* layer : m_createdThisFrame)
        layer->SetTimeBase(m_startTime + T);
    m_createdThisFrame.clear();

    if (!m_skipping)
        for (auto& layer : m_layers)
        {
            try
            {
                layer->RenderIfLive();
            }
            catch (...)
            {
                SEffectPlace place;
                place.effect = layer->GetEffectName();
                place.name = layer->GetName();
                RethrowWithPlace(place, nullptr);
            }
        }

    // At most one dead auto-delete layer goes per frame, and the loop must stop because erase
    // invalidates the iterator.
    for (auto it = m_layers.begin(); it != m_layers.end(); ++it)
        if (!(*it)->IsAlive() && (*it)->GetAutoDelete())
        {
            (*it)->Stop();
            m_layers.erase(it);
            break;
        }

    if (m_settings.showDescriptions)
    {
        // While skipping, descriptions only expire, so the list stays in step with what a played
        // run shows.
        if (m_skipping)
            ExpireDescription();
        else
            DrawDescriptions();
    }
    return true;
}

// Checks only the last description and drops it once its expiry has passed, at most one per call.
void CPart::ExpireDescription()
{
    if (!m_descriptions.empty() && GetPartTime() > m_descriptions.back().expiry) m_descriptions.pop_back();
}

// Prints lines upward from the screen's bottom at x 10. With a height of 600 and a line height of
// 16, the lines are at 580, 560 and so on. Without a font nothing is printed, but expiry still
// runs.
void CPart::DrawDescriptions()
{
    if (!m_font) m_font = m_device->GetFont(CSequencer::FontName);
    const CVideoMode* mode = m_device->GetSelectedVideoMode();
    const int screenHeight = mode ? mode->height : m_device->GetRenderHeight();
    const int lineHeight = m_font ? m_font->LineHeight : 0;
    int i = 1;
    for (const Description& d : m_descriptions)
    {
        if (m_font) m_font->Print(10, screenHeight - i * (lineHeight + 4), "%s", d.text.c_str());
        ++i;
    }
    ExpireDescription();
}

void CPart::Stop()
{
    // Each layer is stopped and deleted before the next one is stopped, bottom to top.
    for (auto& layer : m_layers)
    {
        layer->Stop();
        layer.reset();
    }
    m_layers.clear();
    // MusicHandle is cleared only while it still names this part's handle. The handles are zeroed
    // even without a sound system, so a second Stop frees nothing.
    CSoundSystem* sound = m_device ? m_device->SoundSystem : nullptr;
    if (m_music && sound)
    {
        sound->ChannelStop(m_music);
        sound->StreamFree(m_music);
        if (sound->MusicHandle == m_music) sound->MusicHandle = 0;
    }
    if (m_module && sound)
    {
        sound->ChannelStop(m_module);
        sound->MusicFree(m_module);
        if (sound->MusicHandle == m_module) sound->MusicHandle = 0;
    }
    m_music = m_module = 0;
    m_musicData = {};
    m_moduleData = {};
}

// ---------------------------------------------------------------------------------------------------
// CSequencer

CSequencer::CSequencer(CRenderDevice* device) : m_device(device) {}

CSequencer::~CSequencer()
{
    // The sound system is not ours to stop: its owner stops it at shutdown, and another sequencer on the
    // same sound system must go on playing. Each part gives back its own music and samples.
    m_parts.clear();
}

// The parser's scope ends before the log is written from the parts and flags it filled.
void CSequencer::Load(const std::string& path)
{
    {
        CScriptParser parser(this);
        parser.Load(path);
    }
    if (m_flags.logScript) WriteScriptLog(*this, "ScriptLog.html");
}

// No parts is fatal. Show time counts from the first part's start time, read after that part
// started.
void CSequencer::Start()
{
    if (m_parts.empty()) FatalError("Nothing to be done... check for some missing PART block.");
    m_current = 0;
    m_started = true;
    m_finished = false;
    StartCurrentPart();
    m_partNumber = 1;
    m_showOrigin = m_parts[m_current]->GetStartTime();
}

// Returns true while the show plays. When a part ends, it is stopped. An END finishes the show;
// otherwise the part number counts up, and the last part finishes the show. Example: with three
// parts, a PARTEND in the second gives m_current 2 and part number 3.
bool CSequencer::Update()
{
    if (!m_started || m_finished) return false;
    CPart& part = *m_parts[m_current];
    if (part.Update()) return true;
    part.Stop();
    if (part.IsEndOfShow())
    {
        m_finished = true;
        return false;
    }
    // The part change is counted also when there is no next part; the finished show keeps its last part
    // as the current one, so that its part time can still be read.
    ++m_partNumber;
    if (m_current + 1 >= m_parts.size())
    {
        m_finished = true;
        return false;
    }
    // Taken from the ending part before the index moves; the next part's Start finishes it.
    std::shared_ptr<LoadingSampleRun> sample = part.GetLoadingSample();
    ++m_current;
    CPart& next = *m_parts[m_current];
    next.HandOver(std::move(sample));
    StartCurrentPart();
    return true;
}

// Seeding with the part index gives part 2 seed+1 whether the earlier parts were played or passed
// by a seek.
void CSequencer::StartCurrentPart()
{
    // The shared generator is the C library's (SharedRandom).
    if (m_partSeed) std::srand(*m_partSeed + static_cast<unsigned>(m_current));
    m_parts[m_current]->Start();
}

float CSequencer::GetPartTime() const
{
    const CPart* part = GetCurrentPart();
    return part ? part->GetPartTime() : 0.0f;
}

float CSequencer::GetShowTime() const
{
    return FrameClock::Now() - m_showOrigin;
}

// Chains EndFrame from frame 0: each part starts in the frame its predecessor ends, with its first
// update in the next frame. If part 1 ends at frame 120, part 2 starts at 120 with its first
// update at 121. An earlier part that never ends, or that ends the show, gives nullopt.
std::optional<uint32_t> CSequencer::PartStartFrame(size_t index) const
{
    if (index >= m_parts.size()) return std::nullopt;
    uint32_t start = 0, first = 0;
    for (size_t k = 0; k < index; ++k)
    {
        // Frames are 32-bit: a part that ends later than that is as good as one that never ends.
        const std::optional<uint32_t> end =
            m_parts[k]->EndFrame(start, first, std::numeric_limits<uint32_t>::max() - 1);
        if (!end) return std::nullopt;
        const std::optional<CPart::EndPoint> point = m_parts[k]->GetEndPoint();
        if (point && point->endOfShow) return std::nullopt;
        start = *end;
        first = start + 1;
    }
    return start;
}

// A part of 0 or less counts seconds from the show's start. Otherwise, at 60 steps per second,
// with part 2 starting at frame 120, 0.5 s gives frame 150, and 0 s gives frame 121. Negative
// seconds count as 0, and frame counts are capped at half of 32 bits.
uint32_t CSequencer::FrameOf(const SSeekTarget& target) const
{
    const double fps = FrameClock::GetStepRate().Value();
    const auto frames = [fps](double seconds)
    {
        const double n = std::llround(std::max(0.0, seconds) * fps);
        return static_cast<uint32_t>(
            std::min(n, static_cast<double>(std::numeric_limits<uint32_t>::max() / 2)));
    };
    if (target.part <= 0) return frames(target.seconds);
    const size_t index = static_cast<size_t>(target.part - 1);
    if (index >= m_parts.size())
        FatalError("There is no part %d: the show has %d part%s.", target.part,
                   static_cast<int>(m_parts.size()), m_parts.size() == 1 ? "" : "s");
    const std::optional<uint32_t> start = PartStartFrame(index);
    if (!start) FatalError("The show never reaches part %d: an earlier part does not end.", target.part);
    // A later part's first update comes one frame after its start; the first part's in the same frame.
    const uint32_t offset = frames(target.seconds);
    return *start + (index == 0 ? offset : std::max<uint32_t>(1, offset));
}

// A moment at or after the part's end frame is fatal. Example: a part starting at frame 120 and
// ending at 300 at 60 steps per second lasts 3.00 s, so 3.5 s (frame 330) is rejected.
void CSequencer::CheckMomentInPart(const SSeekTarget& target) const
{
    if (target.part <= 0) return;
    const uint32_t frame = FrameOf(target);
    const size_t index = static_cast<size_t>(target.part - 1);
    // FrameOf has already made a missing start fatal, so the start exists here.
    const uint32_t start = *PartStartFrame(index);
    const uint32_t first = index == 0 ? 0 : start + 1;
    const std::optional<uint32_t> end =
        m_parts[index]->EndFrame(start, first, std::numeric_limits<uint32_t>::max() - 1);
    if (end && frame >= *end)
        FatalError("Part %d ends %.2f s after its start: there is no moment %.2f s into it.", target.part,
                   static_cast<double>(*end - start) / FrameClock::GetStepRate().Value(), target.seconds);
}

// Resets every part, then passes each part that ends before `frame` without starting it. The first
// part that does not end before `frame` starts in skipping mode at its start frame. When the show
// ends before `frame`, the result is marked ended, with that end frame.
SSeekResult CSequencer::SeekToPartOf(uint32_t frame)
{
    for (auto& part : m_parts)
        part->Reset();
    if (m_parts.empty()) FatalError("Nothing to be done... check for some missing PART block.");
    m_current = 0;
    m_partNumber = 1;
    m_started = true;
    m_finished = false;
    m_showOrigin = 0.0f;

    SSeekResult result;
    uint32_t start = 0, first = 0;
    for (;;)
    {
        CPart& part = *m_parts[m_current];
        const std::optional<uint32_t> end = part.EndFrame(start, first, frame);
        if (!end) break;
        // The part ends before the frame: nothing of it needs loading, its end is all that counts.
        const std::optional<CPart::EndPoint> point = part.GetEndPoint();
        // Counts the part change the same way Update does: every end except END.
        if (!(point && point->endOfShow)) ++m_partNumber;
        if ((point && point->endOfShow) || m_current + 1 >= m_parts.size())
        {
            m_finished = true;
            result.ended = true;
            result.endFrame = *end;
            result.frame = frame;
            result.partStartFrame = start;
            FrameClock::SetFrameNumber(frame);
            return result;
        }
        ++m_current;
        start = *end;
        first = start + 1;
    }

    // The clock is set to the part's start frame before Start, so its start time matches the one a
    // played run gets. BeginSkip makes that Start leave out the loading image and the music.
    FrameClock::SetFrameNumber(start);
    m_parts[m_current]->BeginSkip();
    StartCurrentPart();
    result.frame = first;
    result.partStartFrame = start;
    return result;
}

// Replays the part's frames from its first update up to frame - 1, without rendering, so its
// blocks and layers reach the same state. The part stays in skipping mode until EndSkip starts its
// music.
SSeekResult CSequencer::SeekToFrame(uint32_t frame)
{
    SSeekResult result = SeekToPartOf(frame);
    if (result.ended) return result;
    CPart& part = *m_parts[m_current];
    for (uint32_t n = result.frame; n < frame; ++n)
    {
        FrameClock::SetFrameNumber(n);
        if (!part.Update()) break; // cannot happen: the part ends at `frame` or later
    }
    FrameClock::SetFrameNumber(frame);
    result.frame = frame;
    return result;
}

// Null when the show has no parts.
CPart* CSequencer::GetCurrentPart() const
{
    return m_current < m_parts.size() ? m_parts[m_current].get() : nullptr;
}

// The font is fetched on the first call and kept; without a device it stays null.
CFont* CSequencer::GetFont()
{
    if (!m_font && m_device) m_font = m_device->GetFont(FontName);
    return m_font;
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

// The pointers point into the parts and stay valid while the sequencer keeps those parts.
std::vector<const PartSettings*> CSequencer::PartSettingsList() const
{
    std::vector<const PartSettings*> settings;
    settings.reserve(m_parts.size());
    for (const auto& part : m_parts)
        settings.push_back(&part->Settings());
    return settings;
}

void WriteScriptLog(const CSequencer& sequencer, std::ostream& out)
{
    WriteScriptLog(sequencer.PartSettingsList(), out);
}

bool WriteScriptLog(const CSequencer& sequencer, const std::string& fileName)
{
    return WriteScriptLog(sequencer.PartSettingsList(), fileName);
}
