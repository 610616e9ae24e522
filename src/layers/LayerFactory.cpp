/*
 * Builds layer effects by their script name from a map of creators that the constructor fills
 * once. CreateLayer looks the name up, counts the use on that creator, builds the layer and gives
 * it the name it was asked for. Instance hands out one shared factory, and the statistics calls
 * read the same map through the FactoryCommon helpers. Unavailable makes a creator that stands for
 * a type this build lacks.
 */
#include "layers/LayerFactory.h"

#include "core/Log.h"
#include "effects/FactoryCommon.h"
#include "layers/AnimGFXLayer.h"
#include "layers/DynaTexture.h"
#include "layers/Flash.h"
#include "layers/FocusLayers.h"
#include "layers/GFXLayer.h"
#include "layers/InfiniteZoom.h"
#include "layers/MDLPlayer.h"
#include "layers/MetaballLayer.h"
#include "layers/ParasitesLayers.h"
#include "layers/ParticlesLayer.h"
#include "layers/RayLayers.h"
#include "layers/StarField.h"
#include "layers/TextLayer.h"
#include "layers/TrouDuVers.h"
#include "layers/WaterText.h"

namespace
{
// Stands in for a layer type: its Create reports a fatal error that names the type instead of
// building a layer.
class CUnavailableLayerCreator : public CLayerCreator
{
public:
    explicit CUnavailableLayerCreator(std::string name) : m_name(std::move(name)) {}
    std::unique_ptr<CLayer> Create(CRenderDevice*, const OperationList&) override
    {
        FatalError("LayerEffect [%s] is not available in this build.", m_name.c_str());
    }

private:
    std::string m_name;
};
} // namespace

CLayerFactory::CLayerFactory()
{
    RegisterBuiltIns();
}

CLayerFactory::~CLayerFactory() = default;

// Registration order has no effect on lookup or listing, since the std::map keeps its names
// sorted. A name registered twice keeps only its last creator.
void CLayerFactory::RegisterBuiltIns()
{
    // The show's layer types, in registration order. When a type's class is built, its line becomes
    // Register("<name>", MakeLayerCreator<CClass>()).
    Register("Flash", MakeLayerCreator<CFlash>());

    Register("GFXLayer", MakeLayerCreator<CGFXLayer>());

    Register("MDLPlayer", MakeLayerCreator<CMDLPlayer>());

    Register("WaterText", MakeLayerCreator<CWaterText>());

    Register("FocalMDL", MakeLayerCreator<CFocalMDL>());

    Register("FocalGFX", MakeLayerCreator<CFocalGFX>());

    Register("MetaballLayer", MakeLayerCreator<CMetaballLayer>());

    Register("DotEffect", MakeLayerCreator<CDotEffect>());

    Register("TextLayer", MakeLayerCreator<CTextLayer>());

    Register("LineLayer", MakeLayerCreator<CLineLayer>());

    Register("RayLayer", MakeLayerCreator<CRayLayer>());

    Register("ParasitesLayer", MakeLayerCreator<CParasitesLayer>());

    Register("OnduleGFXLayer", MakeLayerCreator<COnduleGFXLayer>());

    Register("InfiniteZoom", MakeLayerCreator<CInfiniteZoom>());

    Register("StarField", MakeLayerCreator<CStarField>());

    Register("AnimGFXLayer", MakeLayerCreator<CAnimGFXLayer>());

    Register("TrouDuVers", MakeLayerCreator<CTrouDuVers>());

    Register("ParticlesLayer", MakeLayerCreator<CParticlesLayer>());

    Register("DynaTexture", MakeLayerCreator<CDynaTexture>());
}

CLayerFactory& CLayerFactory::Instance()
{
    // A function-local static: it is built, with all built-ins registered, on the first call, and
    // it lives until the process exits.
    static CLayerFactory factory;
    return factory;
}

std::unique_ptr<CLayer> CLayerFactory::CreateLayer(CRenderDevice* device,
                                                   const OperationList& nestedOperations,
                                                   const std::string& name)
{
    const auto found = m_creators.find(name);
    if (found == m_creators.end())
        FatalError("Could not find LayerEffect [%s].\r\n Available are : \r\n%s", name.c_str(),
                   FactoryCommon::ListNames(m_creators).c_str());
    // The use is counted before Create runs, so a name registered through Unavailable is counted
    // as used even though creating it fails.
    ++found->second->useCount;
    std::unique_ptr<CLayer> layer = found->second->Create(device, nestedOperations);
    // Gives the layer the name it was looked up by, so two names that share a class still tell
    // their layers apart.
    layer->SetEffectName(name);
    return layer;
}

void CLayerFactory::Register(const std::string& name, std::unique_ptr<CLayerCreator> creator)
{
    // Replacing an entry destroys the old creator, and its use count goes with it: the new one
    // starts at 0.
    m_creators[name] = std::move(creator);
}

int CLayerFactory::GetUseCount(const std::string& name) const
{
    return FactoryCommon::UseCount(m_creators, name);
}

std::vector<std::string> CLayerFactory::GetNames() const
{
    return FactoryCommon::Names(m_creators);
}

bool CLayerFactory::WriteStatistics(const std::string& fileName) const
{
    return FactoryCommon::WriteStatistics(fileName, "layers", m_creators);
}

std::unique_ptr<CLayerCreator> CLayerFactory::Unavailable(const std::string& name)
{
    return std::make_unique<CUnavailableLayerCreator>(name);
}
