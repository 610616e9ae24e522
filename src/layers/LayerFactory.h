#pragma once
// The process-wide registry of layer effects by script name ("Flash", "WaterText", ...). Each creator
// builds one concrete class and counts its uses for the statistics file "LayerFactoryStats.txt".
#include "effects/Layer.h"
#include "script/ScriptRecords.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CRenderDevice;

class CLayerCreator
{
public:
    virtual ~CLayerCreator() = default;
    virtual std::unique_ptr<CLayer> Create(CRenderDevice* device, const OperationList& nestedOperations) = 0;

    int useCount = 0;
};

template <class Layer> class TLayerCreator : public CLayerCreator
{
public:
    std::unique_ptr<CLayer> Create(CRenderDevice* device, const OperationList& nestedOperations) override
    {
        return std::make_unique<Layer>(device, nestedOperations);
    }
};

template <class Layer> std::unique_ptr<CLayerCreator> MakeLayerCreator()
{
    return std::make_unique<TLayerCreator<Layer>>();
}

class CLayerFactory
{
public:
    // A factory with every layer type of the show registered.
    CLayerFactory();
    ~CLayerFactory();
    CLayerFactory(const CLayerFactory&) = delete;
    CLayerFactory& operator=(const CLayerFactory&) = delete;

    // The process-wide factory, filled before first use.
    static CLayerFactory& Instance();

    // Unknown name: fatal "Could not find LayerEffect [%s]." with the registered names. The caller owns
    // the new layer.
    std::unique_ptr<CLayer> CreateLayer(CRenderDevice* device, const OperationList& nestedOperations,
                                        const std::string& name);

    // Adds a creator, or replaces the one registered under that name.
    void Register(const std::string& name, std::unique_ptr<CLayerCreator> creator);

    void EnableStatistics() { m_statistics = true; }
    bool IsStatisticsEnabled() const { return m_statistics; }
    int GetUseCount(const std::string& name) const;
    std::vector<std::string> GetNames() const;
    // Writes the used and unused names; false when the file cannot be created.
    bool WriteStatistics(const std::string& fileName) const;

    // A creator for a layer type whose class is not part of this build: creating it is a fatal error.
    static std::unique_ptr<CLayerCreator> Unavailable(const std::string& name);

private:
    void RegisterBuiltIns();

    std::map<std::string, std::unique_ptr<CLayerCreator>> m_creators;
    bool m_statistics = false;
};
