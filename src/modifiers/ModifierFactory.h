#pragma once
// The process-wide registry of scene modifiers by script name ("Fog", "WaterPlane", ...), created by the
// scene player for the CREATE blocks nested in its own block. Each creator builds one concrete class and
// counts its uses for the statistics file "ModifiersFactoryStats.txt".
#include "effects/Modifier.h"
#include "script/ScriptRecords.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CRenderDevice;
class CScene;

class CModifierCreator
{
public:
    virtual ~CModifierCreator() = default;
    virtual std::unique_ptr<CModifier> Create(CRenderDevice* device, CScene* scene,
                                              const OperationList& nestedOperations) = 0;

    int useCount = 0;
};

template <class Modifier> class TModifierCreator : public CModifierCreator
{
public:
    std::unique_ptr<CModifier> Create(CRenderDevice* device, CScene* scene,
                                      const OperationList& nestedOperations) override
    {
        return std::make_unique<Modifier>(device, scene, nestedOperations);
    }
};

template <class Modifier> std::unique_ptr<CModifierCreator> MakeModifierCreator()
{
    return std::make_unique<TModifierCreator<Modifier>>();
}

class CModifierFactory
{
public:
    // A factory with every modifier type of the show registered.
    CModifierFactory();
    ~CModifierFactory();
    CModifierFactory(const CModifierFactory&) = delete;
    CModifierFactory& operator=(const CModifierFactory&) = delete;

    // The process-wide factory, filled before first use.
    static CModifierFactory& Instance();

    // Unknown name: fatal "Could not find MDLModifier [%s]." with the registered names. The caller owns
    // the new modifier.
    std::unique_ptr<CModifier> CreateModifier(CRenderDevice* device, CScene* scene,
                                              const OperationList& nestedOperations, const std::string& name);

    // Adds a creator, or replaces the one registered under that name.
    void Register(const std::string& name, std::unique_ptr<CModifierCreator> creator);

    void EnableStatistics() { m_statistics = true; }
    bool IsStatisticsEnabled() const { return m_statistics; }
    int GetUseCount(const std::string& name) const;
    std::vector<std::string> GetNames() const;
    // Writes the used and unused names; false when the file cannot be created.
    bool WriteStatistics(const std::string& fileName) const;

    // A creator for a modifier type whose class is not part of this build: creating it is a fatal error.
    static std::unique_ptr<CModifierCreator> Unavailable(const std::string& name);

private:
    void RegisterBuiltIns();

    std::map<std::string, std::unique_ptr<CModifierCreator>> m_creators;
    bool m_statistics = false;
};
