#include "app/ScriptCheck.h"

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/Log.h"
#include "layers/LayerFactory.h"
#include "modifiers/ModifierFactory.h"
#include "resources/DataFile.h"
#include "resources/FileSystem.h"
#include "sequencer/Sequencer.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <list>
#include <memory>
#include <new>

namespace
{
// Layer types whose nested operations manage the modifiers of their scene.
bool IsScenePlayer(const std::string& effect)
{
    return effect == "MDLPlayer" || effect == "DotEffect";
}

struct CheckedModifier
{
    std::unique_ptr<CModifier> modifier;
};

struct CheckedLayer
{
    std::unique_ptr<CLayer> layer;
    std::string effect;
    std::list<CheckedModifier> modifiers;
};

class CShowWalker
{
public:
    // Every block of the part in the player's order; END and PARTEND do not stop the check, so that the
    // effects of every block are created, also of blocks the show would not reach.
    void WalkPart(const CPart& part)
    {
        m_stack.clear();
        const PartSettings& settings = part.Settings();
        // The files the part reads while it starts, in the order it reads them.
        RequireFile(settings.nextLoadSample);
        const std::vector<TimeBlock>& blocks = part.TimeBlocks();
        size_t first = 0;
        // The part's start block: its lowest block when that is negative; only its CREATEs run.
        if (!blocks.empty() && blocks.front().time < 0.0f)
        {
            for (const Operation& operation : blocks.front().operations)
                if (operation.kind == OperationKind::Create) Create(operation, true);
            first = 1;
        }
        RequireFile(settings.musicStream);
        RequireFile(settings.moduleMusic);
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
        m_stack.clear();
    }

private:
    static void RequireFile(const std::string& name)
    {
        if (name.empty()) return;
        CDataFile file;
        if (!file.Open(name)) FatalError("Cannot open [%s]", name.c_str());
    }

    void Create(const Operation& operation, bool forwardUnderscored)
    {
        ++m_summary.layers;
        CheckedLayer entry;
        entry.effect = operation.target;
        entry.layer = CLayerFactory::Instance().CreateLayer(nullptr, operation.nested, operation.target);
        CLayer& layer = *entry.layer;
        if (operation.insertAtBottom)
            m_stack.push_front(std::move(entry));
        else
            m_stack.push_back(std::move(entry));
        CheckedLayer& placed = operation.insertAtBottom ? m_stack.front() : m_stack.back();
        if (!operation.name.empty()) layer.SetName(operation.name);
        for (const Parameter& parameter : operation.parameters)
        {
            if (forwardUnderscored && !parameter.name.empty() && parameter.name[0] == '_')
                layer.AddForwardedParameter(parameter.name.substr(1), parameter.text);
            else
                layer.SetParameter(parameter.name, parameter.text);
        }
        ApplyNestedOps(placed, operation.nested);
    }

    // MOVE Top puts the entry last in its list (drawn or applied last), MOVE Bottom first. The order
    // decides which of several entries of one name later operations find.
    template <class Entry>
    static void Move(std::list<Entry>& list, typename std::list<Entry>::iterator it, MoveKind move)
    {
        if (move == MoveKind::Top)
            list.splice(list.end(), list, it);
        else if (move == MoveKind::Bottom)
            list.splice(list.begin(), list, it);
    }

    void Update(const Operation& operation)
    {
        const auto entry =
            std::find_if(m_stack.begin(), m_stack.end(),
                         [&](const CheckedLayer& l) { return l.layer->GetName() == operation.target; });
        if (entry == m_stack.end())
            FatalError("Could not find any layer named [%s].", operation.target.c_str());
        for (const Parameter& parameter : operation.parameters)
            entry->layer->SetParameter(parameter.name, parameter.text);
        ApplyNestedOps(*entry, operation.nested);
        Move(m_stack, entry, operation.move);
    }

    void Delete(const Operation& operation)
    {
        for (auto it = m_stack.begin(); it != m_stack.end(); ++it)
            if (it->layer->GetName() == operation.target)
            {
                m_stack.erase(it);
                return;
            }
    }

    void ApplyNestedOps(CheckedLayer& owner, const OperationList& operations)
    {
        if (!IsScenePlayer(owner.effect)) return;
        for (const Operation& operation : operations)
        {
            if (operation.kind == OperationKind::Create)
            {
                ++m_summary.modifiers;
                CheckedModifier entry;
                entry.modifier = CModifierFactory::Instance().CreateModifier(
                    nullptr, nullptr, operation.nested, operation.target);
                CModifier& modifier = *entry.modifier;
                if (operation.insertAtBottom)
                    owner.modifiers.push_front(std::move(entry));
                else
                    owner.modifiers.push_back(std::move(entry));
                if (!operation.name.empty()) modifier.SetName(operation.name);
                for (const Parameter& parameter : operation.parameters)
                    modifier.SetParameter(parameter.name, parameter.text);
            }
            else if (operation.kind == OperationKind::Update)
            {
                auto found = std::find_if(owner.modifiers.begin(), owner.modifiers.end(),
                                          [&](const CheckedModifier& m)
                                          { return m.modifier->GetName() == operation.target; });
                if (found == owner.modifiers.end())
                    FatalError("Could not find any MDLModifier named [%s].", operation.target.c_str());
                for (const Parameter& parameter : operation.parameters)
                    found->modifier->SetParameter(parameter.name, parameter.text);
                Move(owner.modifiers, found, operation.move);
            }
            else if (operation.kind == OperationKind::Delete)
            {
                auto found = std::find_if(owner.modifiers.begin(), owner.modifiers.end(),
                                          [&](const CheckedModifier& m)
                                          { return m.modifier->GetName() == operation.target; });
                if (found != owner.modifiers.end()) owner.modifiers.erase(found);
            }
        }
    }

public:
    const SShowCheckSummary& Summary() const { return m_summary; }

private:
    std::list<CheckedLayer> m_stack;
    SShowCheckSummary m_summary;
};
} // namespace

SShowCheckSummary CheckShow(const CSequencer& sequencer)
{
    if (sequencer.Parts().empty()) FatalError("Nothing to be done... check for some missing PART block.");
    CShowWalker walker;
    for (const auto& part : sequencer.Parts())
        walker.WalkPart(*part);
    SShowCheckSummary summary = walker.Summary();
    summary.parts = static_cast<int>(sequencer.Parts().size());
    return summary;
}

std::string ShowCheckLine(const SShowCheckSummary& summary)
{
    return Format("Script.txt checked: %d part%s, %d effect%s (%d layer%s, %d modifier%s)", summary.parts,
                  summary.parts == 1 ? "" : "s", summary.layers + summary.modifiers,
                  summary.layers + summary.modifiers == 1 ? "" : "s", summary.layers,
                  summary.layers == 1 ? "" : "s", summary.modifiers, summary.modifiers == 1 ? "" : "s");
}

int RunScriptCheck()
{
    try
    {
        if (CFileSystem::GetSearchFolders().empty()) CFileSystem::AddDefaultSearchFolders();
        CFileSystem::DiscoverArchives();

        CSequencer sequencer(nullptr);
        sequencer.Load("Script.txt");
        std::printf("%s\n", ShowCheckLine(CheckShow(sequencer)).c_str());
        std::fflush(stdout);
        return 0;
    }
    catch (const CUserException&)
    {
        // FatalError has already written the text to stderr.
        return 1;
    }
    catch (const CTextException&)
    {
        return 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
