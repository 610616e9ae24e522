/*
 * Keeps one creator per modifier script name in a map sorted by name, and builds modifiers through
 * those creators. The constructor fills the map with the built-in types, and Register adds or
 * replaces entries. CreateModifier looks a name up, raises that creator's useCount and passes the
 * nested operations to it. GetUseCount and WriteStatistics read those counts back through the
 * shared factory helpers. A creator made by Unavailable keeps a name in the map while turning any
 * request for it into a fatal error.
 */
#include "modifiers/ModifierFactory.h"

#include "core/Log.h"
#include "effects/FactoryCommon.h"
#include "modifiers/Eclosion.h"
#include "modifiers/Flies.h"
#include "modifiers/AnimGfx.h"
#include "modifiers/Glow.h"
#include "modifiers/Particles.h"
#include "modifiers/LightRays.h"
#include "modifiers/Sound3D.h"
#include "modifiers/CameraFade.h"
#include "modifiers/Fog.h"
#include "modifiers/FrameEffects.h"
#include "modifiers/WaterPlane.h"

namespace
{
// Holds only the type's name, so the error can say which type was asked for.
class CUnavailableModifierCreator : public CModifierCreator
{
public:
    explicit CUnavailableModifierCreator(std::string name) : m_name(std::move(name)) {}
    std::unique_ptr<CModifier> Create(CRenderDevice*, CScene*, const OperationList&) override
    {
        // CreateModifier counted the use before this call, so the request still shows in the
        // statistics.
        FatalError("MDLModifier [%s] is not available in this build.", m_name.c_str());
    }

private:
    std::string m_name;
};
} // namespace

CModifierFactory::CModifierFactory()
{
    RegisterBuiltIns();
}

CModifierFactory::~CModifierFactory() = default;

// Each line replaces any earlier creator under the same name, so a repeated name keeps only its
// last class. The map orders names alphabetically, not in the order of these lines.
void CModifierFactory::RegisterBuiltIns()
{
    // The show's modifier types, in registration order. When a type's class is built, its line becomes
    // Register("<name>", MakeModifierCreator<CClass>()).
    Register("Flies", MakeModifierCreator<CFlies>());

    Register("GlowEffect", MakeModifierCreator<CGlowEffect>());

    Register("Particles", MakeModifierCreator<CParticles>());

    Register("AnimGfx", MakeModifierCreator<CAnimGfx>());

    Register("OndesRadio", MakeModifierCreator<COndesRadio>());

    Register("Volumetric", MakeModifierCreator<CVolumetric>());

    Register("3DSound", MakeModifierCreator<C3DSound>());

    Register("LensDeform", MakeModifierCreator<CLensDeform>());

    Register("SceneBlur", MakeModifierCreator<CSceneBlur>());

    Register("Eclosion", MakeModifierCreator<CEclosion>());

    Register("Mercure", MakeModifierCreator<CMercure>());

    Register("Glow2", MakeModifierCreator<CGlow2>());

    Register("Rays", MakeModifierCreator<CRays>());

    Register("Fog", MakeModifierCreator<CFog>());

    Register("CameraFade", MakeModifierCreator<CCameraFade>());

    Register("WaterPlane", MakeModifierCreator<CWaterPlane>());
}

CModifierFactory& CModifierFactory::Instance()
{
    // Built on the first call, with the constructor registering every built-in type. C++ runs this
    // initialisation once, even when several threads call it first at the same time.
    static CModifierFactory factory;
    return factory;
}

std::unique_ptr<CModifier> CModifierFactory::CreateModifier(CRenderDevice* device, CScene* scene,
                                                            const OperationList& nestedOperations,
                                                            const std::string& name)
{
    // The lookup compares the whole string, case included, so "fog" does not find "Fog".
    const auto found = m_creators.find(name);
    if (found == m_creators.end())
        FatalError("Could not find MDLModifier [%s].\r\n Available are : \r\n%s", name.c_str(),
                   FactoryCommon::ListNames(m_creators).c_str());
    // The count rises before creation, so each request counts once whatever the creator then does;
    // two Fog blocks give Fog a count of 2.
    ++found->second->useCount;
    return found->second->Create(device, scene, nestedOperations);
}

void CModifierFactory::Register(const std::string& name, std::unique_ptr<CModifierCreator> creator)
{
    // operator[] makes an empty slot for a new name, and the assignment destroys any creator
    // already there, along with its use count.
    m_creators[name] = std::move(creator);
}

int CModifierFactory::GetUseCount(const std::string& name) const
{
    return FactoryCommon::UseCount(m_creators, name);
}

std::vector<std::string> CModifierFactory::GetNames() const
{
    return FactoryCommon::Names(m_creators);
}

bool CModifierFactory::WriteStatistics(const std::string& fileName) const
{
    return FactoryCommon::WriteStatistics(fileName, "modifiers", m_creators);
}

std::unique_ptr<CModifierCreator> CModifierFactory::Unavailable(const std::string& name)
{
    return std::make_unique<CUnavailableModifierCreator>(name);
}
