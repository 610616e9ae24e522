/*
 * Checks a loaded show without playing it. CollectShowErrors puts the device's sound system aside
 * and lets a CShowWalker replay every part's operations on a mirror of the player's layer stack,
 * creating, setting, starting, updating and deleting real layers. Each failure is caught, tagged
 * with its place and appended to a summary instead of ending the run. CheckShow turns a non-empty
 * error list into one CUserException, and RunScriptCheck loads Script.txt on an offscreen device
 * and prints either the summary line or every error, returning 0 or 1.
 */
#include "app/ScriptCheck.h"

#include "app/HeadlessRunner.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/EffectError.h"
#include "effects/Layer.h"
#include "layers/LayerFactory.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "resources/DataFile.h"
#include "resources/FileSystem.h"
#include "sequencer/Sequencer.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <list>
#include <memory>
#include <set>

namespace
{
// Layer types whose nested operations manage the modifiers of their scene.
bool IsScenePlayer(const std::string& effect)
{
    // Exact, case-sensitive match on the effect type name.
    return effect == "MDLPlayer" || effect == "DotEffect";
}

struct CheckedLayer
{
    std::unique_ptr<CLayer> layer; // none once it failed: later operations on its name are skipped
    std::string name;              // the name operations find it by
    bool started = false;          // Start was called (also when it failed part way): Stop it
    // Modifiers whose creation failed: their nested UPDATEs are skipped.
    std::set<std::string> failedModifiers;
};

// Puts the device's sound system aside for the walk: effects check their files but play nothing.
class CSilentDevice
{
public:
    explicit CSilentDevice(CRenderDevice* device) : m_device(device)
    {
        // The swap leaves the device with a null sound system and keeps the old one for the
        // destructor; with a null device nothing is touched.
        if (m_device) std::swap(m_sound, m_device->SoundSystem);
    }
    ~CSilentDevice()
    {
        if (m_device) m_device->SoundSystem = m_sound;
    }
    CSilentDevice(const CSilentDevice&) = delete;
    CSilentDevice& operator=(const CSilentDevice&) = delete;

private:
    CRenderDevice* m_device;
    CSoundSystem* m_sound = nullptr;
};

// Keeps one entry per created layer in m_stack, in drawing order with the front drawn first, and
// collects errors in m_summary; the destructor stops whatever is left when a walk is left by an
// exception.
class CShowWalker
{
public:
    explicit CShowWalker(CRenderDevice* device) : m_device(device) {}
    ~CShowWalker() { StopAll(); }
    CShowWalker(const CShowWalker&) = delete;
    CShowWalker& operator=(const CShowWalker&) = delete;

    // The part as the player starts it, then every block of the part in the player's order; END and
    // PARTEND do not stop the check, so that every block is checked, also blocks the show would not reach.
    void WalkPart(const CPart& part, int number)
    {
        const PartSettings& settings = part.Settings();
        LoadImage(settings.loadingImage, number);
        RequireFile(settings.nextLoadSample, "NEXTLOAD_SAMPLE", number);
        const std::vector<TimeBlock>& blocks = part.TimeBlocks();
        size_t first = 0;
        // The part's start block: its lowest block when that is negative; only its CREATEs run.
        if (!blocks.empty() && blocks.front().time < 0.0f)
        {
            for (const Operation& operation : blocks.front().operations)
                if (operation.kind == OperationKind::Create) Create(operation, true);
            // The start block is skipped by the loop below, so its UPDATEs and DELETEs are not
            // checked.
            first = 1;
        }
        RequireFile(settings.musicStream, "MUSICSTREAM", number);
        RequireFile(settings.moduleMusic, "MODSTREAM", number);
        for (size_t i = first; i < blocks.size(); ++i)
        {
            for (const Operation& operation : blocks[i].operations)
            {
                if (operation.kind == OperationKind::Create)
                    Create(operation, false);
                else if (operation.kind == OperationKind::Update)
                    Update(operation);
                else if (operation.kind == OperationKind::Delete)
                    Delete(operation);
            }
        }
        // The part's layers are retired here so that the next part's operations cannot find them.
        StopAll();
    }

    // The show without parts.
    void NoPart()
    {
        try
        {
            // Thrown and caught so that the message is the fatal error's own text and goes through
            // Add like the others.
            FatalError("Nothing to be done... check for some missing PART block.");
        }
        catch (const CUserException& error)
        {
            Add(error.what());
        }
    }

    SShowCheckSummary TakeSummary() { return std::move(m_summary); }

private:
    void Add(const std::string& text)
    {
        // The walk goes on after each error, so the error is cleared from the pending state once
        // it is recorded.
        ClearErrorPending();
        m_summary.errors.push_back(text);
    }

    // Records the error in flight with its place. Errors that are not fatal errors go on.
    void Record(const SEffectPlace& place, const CParameterTable* effect)
    {
        try
        {
            // Record is only called from catch handlers, since it works on the exception currently
            // being handled.
            RethrowWithPlace(place, effect);
        }
        catch (const CUserException& error)
        {
            Add(error.what());
        }
    }

    // An error of one of the part's own files, with the statement that names it.
    void RecordPartFile(const char* statement, int number)
    {
        try
        {
            // Rethrows the current exception to sort it; an error that is not a CUserException
            // leaves this method. A recorded text reads, e.g., "Cannot open [a.ogg]" followed by
            // the line "in part 2, MUSICSTREAM".
            throw;
        }
        catch (const CUserException& error)
        {
            Add(Format("%s\r\nin part %d, %s", error.what(), number, statement));
        }
    }

    void RequireFile(const std::string& name, const char* statement, int number)
    {
        if (name.empty()) return;
        try
        {
            CDataFile file;
            // A false return becomes a fatal error, so it is recorded the same way as an error
            // thrown by Open.
            if (!file.Open(name)) FatalError("Cannot open [%s]", name.c_str());
        }
        catch (...)
        {
            RecordPartFile(statement, number);
        }
    }

    void LoadImage(const std::string& name, int number)
    {
        if (name.empty() || !m_device) return;
        CTexture* texture = m_device->CreateTexture();
        if (!texture) return;
        try
        {
            // The texture only tests that the image loads; it is deleted after a load or a
            // recorded error.
            texture->Load(name);
        }
        catch (...)
        {
            RecordPartFile("LOADINGIMG", number);
        }
        m_device->DeleteTexture(texture);
    }

    // Stops and destroys a layer; an error of its Stop is recorded too.
    void Retire(CheckedLayer& entry, const SEffectPlace& place)
    {
        if (!entry.layer) return;
        try
        {
            if (entry.started) entry.layer->Stop();
        }
        catch (...)
        {
            Record(place, nullptr);
        }
        // The entry stays in the stack with a null layer, so later operations on its name find it
        // and skip it.
        entry.layer.reset();
    }

    void StopAll()
    {
        for (CheckedLayer& entry : m_stack)
        {
            if (!entry.layer) continue;
            SEffectPlace place;
            // The place is built from the layer itself, since no operation is at hand here.
            place.effect = entry.layer->GetEffectName();
            place.name = entry.layer->GetName();
            Retire(entry, place);
        }
        m_stack.clear();
    }

    void Create(const Operation& operation, bool forwardUnderscored)
    {
        // Counted before creation, so layers that fail to create are counted too.
        ++m_summary.layers;
        if (IsScenePlayer(operation.target)) CountModifiers(operation.nested);
        CheckedLayer fresh;
        fresh.name = operation.name;
        // The entry is added before the layer exists, so a failed creation still holds the name:
        // later UPDATEs find it and are skipped instead of reporting a missing layer. References
        // into the list stay valid as entries are added.
        CheckedLayer& entry = operation.insertAtBottom ? m_stack.emplace_front(std::move(fresh))
                                                       : m_stack.emplace_back(std::move(fresh));
        SEffectPlace place = PlaceOf(operation);
        try
        {
            entry.layer = CLayerFactory::Instance().CreateLayer(m_device, operation.nested, operation.target);
        }
        catch (...)
        {
            Record(place, nullptr);
            return;
        }
        CLayer& layer = *entry.layer;
        if (!operation.name.empty()) layer.SetName(operation.name);
        // The entry takes the layer's final name, so an operation without a name is found by
        // whatever name the layer reports.
        entry.name = layer.GetName();
        place.name = entry.name;
        // Every parameter is tried, so that each wrong one is reported; Start only runs with all of them.
        bool set = true;
        for (const Parameter& parameter : operation.parameters)
        {
            try
            {
                // Only in the start block: "_Speed" is forwarded as "Speed" instead of being set
                // on the layer.
                if (forwardUnderscored && !parameter.name.empty() && parameter.name[0] == '_')
                    layer.AddForwardedParameter(parameter.name.substr(1), parameter.text);
                else
                    layer.SetParameter(parameter.name, parameter.text);
            }
            catch (...)
            {
                place.parameter = parameter.name;
                Record(place, &layer);
                place.parameter.clear();
                set = false;
            }
        }
        if (set)
        {
            try
            {
                entry.started = true;
                // ApplyNested records its own errors, so this catch is reached by errors from
                // Start.
                layer.Start();
                ApplyNested(entry, operation.nested);
                return;
            }
            catch (...)
            {
                Record(place, &layer);
            }
        }
        // Reached after a bad parameter or a failed Start: the layer is stopped if it was started
        // and then destroyed, while its entry is kept.
        Retire(entry, place);
    }

    void CountModifiers(const OperationList& nested)
    {
        for (const Operation& operation : nested)
            if (operation.kind == OperationKind::Create) ++m_summary.modifiers;
    }

    // The nested operations one by one, so that an error in one does not hide the others.
    void ApplyNested(CheckedLayer& entry, const OperationList& operations)
    {
        for (const Operation& operation : operations)
        {
            const bool named = !operation.target.empty();
            // A named UPDATE of a modifier whose CREATE failed would only repeat that failure, so
            // it is skipped.
            if (operation.kind == OperationKind::Update && named &&
                entry.failedModifiers.count(operation.target))
                continue;
            // A DELETE forgets the failure, so operations after it on that name are tried again.
            if (operation.kind == OperationKind::Delete) entry.failedModifiers.erase(operation.target);
            try
            {
                entry.layer->ApplyNestedOps(OperationList{operation});
            }
            catch (...)
            {
                Record(PlaceOf(operation), nullptr);
                // Only a named CREATE can be remembered, because UPDATEs find modifiers by name.
                if (operation.kind == OperationKind::Create && !operation.name.empty())
                    entry.failedModifiers.insert(operation.name);
            }
        }
    }

    // MOVE Top puts the entry last in the stack (drawn last), MOVE Bottom first. The order decides which
    // of several layers of one name later operations find.
    void Move(std::list<CheckedLayer>::iterator it, MoveKind move)
    {
        // splice moves the node without copying it; other move kinds leave the entry where it is.
        if (move == MoveKind::Top)
            m_stack.splice(m_stack.end(), m_stack, it);
        else if (move == MoveKind::Bottom)
            m_stack.splice(m_stack.begin(), m_stack, it);
    }

    void Update(const Operation& operation)
    {
        if (IsScenePlayerTarget(operation.target)) CountModifiers(operation.nested);
        SEffectPlace place = PlaceOf(operation);
        // The first entry of that name in stack order is the one updated.
        const auto entry = std::find_if(m_stack.begin(), m_stack.end(),
                                        [&](const CheckedLayer& l) { return l.name == operation.target; });
        if (entry == m_stack.end())
        {
            try
            {
                FatalError("Could not find any layer named [%s].", operation.target.c_str());
            }
            catch (...)
            {
                Record(place, nullptr);
            }
            return;
        }
        // An entry whose layer failed or was retired takes no parameters or nested operations, but
        // MOVE still reorders it.
        if (entry->layer)
        {
            CLayer& layer = *entry->layer;
            place.effect = layer.GetEffectName();
            place.name = layer.GetName();
            for (const Parameter& parameter : operation.parameters)
            {
                try
                {
                    layer.SetParameter(parameter.name, parameter.text);
                }
                catch (...)
                {
                    place.parameter = parameter.name;
                    Record(place, &layer);
                    place.parameter.clear();
                }
            }
            ApplyNested(*entry, operation.nested);
        }
        Move(entry, operation.move);
    }

    bool IsScenePlayerTarget(const std::string& name) const
    {
        // Decided by the first entry of that name, as Update finds it; a failed entry counts as no
        // scene player.
        for (const CheckedLayer& entry : m_stack)
            if (entry.name == name) return entry.layer && IsScenePlayer(entry.layer->GetEffectName());
        return false;
    }

    void Delete(const Operation& operation)
    {
        // Only the first entry of the name is removed; a DELETE of an unknown name records
        // nothing.
        for (auto it = m_stack.begin(); it != m_stack.end(); ++it)
            if (it->name == operation.target)
            {
                SEffectPlace place = PlaceOf(operation);
                if (it->layer)
                {
                    place.effect = it->layer->GetEffectName();
                    place.name = it->layer->GetName();
                }
                Retire(*it, place);
                m_stack.erase(it);
                return;
            }
    }

    CRenderDevice* m_device; // not owned
    std::list<CheckedLayer> m_stack;
    SShowCheckSummary m_summary;
};
} // namespace

SShowCheckSummary CollectShowErrors(const CSequencer& sequencer)
{
    // Declared before the walker, so the walker's destructor stops its layers while the sound
    // system is still put aside, and only then is the sound system restored.
    const CSilentDevice silent(sequencer.GetDevice());
    CShowWalker walker(sequencer.GetDevice());
    if (sequencer.Parts().empty()) walker.NoPart();
    int number = 0;
    for (const auto& part : sequencer.Parts())
        walker.WalkPart(*part, ++number);
    SShowCheckSummary summary = walker.TakeSummary();
    // Set here, because the walker counts only layers and modifiers.
    summary.parts = static_cast<int>(sequencer.Parts().size());
    return summary;
}

SShowCheckSummary CheckShow(const CSequencer& sequencer)
{
    SShowCheckSummary summary = CollectShowErrors(sequencer);
    // Errors are joined into one CUserException with a blank line between them; with no errors the
    // summary is returned.
    if (summary.errors.empty()) return summary;
    std::string text;
    for (const std::string& error : summary.errors)
        text += (text.empty() ? "" : "\r\n\r\n") + error;
    throw CUserException(text);
}

std::string ShowCheckLine(const SShowCheckSummary& summary)
{
    // Example: 1 part, 3 layers and 0 modifiers give "Script.txt checked: 1 part, 3 effects (3
    // layers, 0 modifiers)".
    return Format("Script.txt checked: %d part%s, %d effect%s (%d layer%s, %d modifier%s)", summary.parts,
                  summary.parts == 1 ? "" : "s", summary.layers + summary.modifiers,
                  summary.layers + summary.modifiers == 1 ? "" : "s", summary.layers,
                  summary.layers == 1 ? "" : "s", summary.modifiers, summary.modifiers == 1 ? "" : "s");
}

int RunScriptCheck()
{
    // Every error is written once, below, with its place.
    const bool echo = SetErrorEcho(false);
    // Restores the echo setting on every return, including the catch path.
    struct RestoreEcho
    {
        bool echo;
        ~RestoreEcho() { SetErrorEcho(echo); }
    } restore{echo};
    try
    {
        FrameClock::Init();
        // Default folders are added only when none were set before.
        if (CFileSystem::GetSearchFolders().empty()) CFileSystem::AddDefaultSearchFolders();
        CFileSystem::DiscoverArchives();

        // A fixed 640x480, 32-bit offscreen device; a machine without one raises an error here.
        const std::unique_ptr<CRenderDevice> device = OpenOffscreenDevice(640, 480, 32);
        SShowCheckSummary summary;
        {
            // Scoped so that the sequencer and its layers go before the device.
            CSequencer sequencer(device.get());
            sequencer.Load("Script.txt");
            summary = CollectShowErrors(sequencer);
        }
        if (summary.errors.empty())
        {
            std::printf("%s\n", ShowCheckLine(summary).c_str());
            std::fflush(stdout);
            return 0;
        }
        std::string text;
        for (const std::string& error : summary.errors)
            text += error + "\n\n";
        const size_t count = summary.errors.size();
        // The last line counts the errors, e.g. "Script.txt checked: 2 errors".
        text += Format("Script.txt checked: %zu error%s\n", count, count == 1 ? "" : "s");
        std::fputs(text.c_str(), stderr);
        return 1;
    }
    catch (const std::exception& e)
    {
        // A script that cannot be read, or no device: the one error there is.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
