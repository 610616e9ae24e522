/*
 * Holds the render module list. Only AddInternalModule fills it, and the library hooks do nothing:
 * scanning adds nothing, loading reports failure and freeing reports success. CreateDevice checks
 * the index through GetModule, then builds a GL device.
 */
#include "render/gl/RenderModules.h"

#include "core/Log.h"
#include "render/gl/GLDevice.h"

const char* const kInternalModuleDescription = "OpenGL Module for ZephoNG Library";

CRenderModule::~CRenderModule() = default;

void CRenderModule::ScanFolder(const std::string&) {}

bool CRenderModule::AcceptModule(const CModuleRecord&)
{
    return true;
}

bool CRenderModule::LoadModuleLibrary(const CModuleRecord&)
{
    return false;
}

bool CRenderModule::FreeModuleLibrary()
{
    return true;
}

const CModuleRecord& CRenderModule::GetModule(int index) const
{
    // Checked before indexing, so a bad index ends in FatalError rather than reading past the
    // list.
    if (index < 0 || index >= GetModuleCount())
        FatalError("Invalid render module index %d (%d modules).", index, GetModuleCount());
    return m_modules[size_t(index)];
}

void CRenderModule::AddInternalModule(const std::string&)
{
    m_modules.push_back({kInternalModuleDescription, "Internal Module"});
}

std::unique_ptr<CRenderDevice> CRenderModule::CreateDevice(int index, bool headless)
{
    const CModuleRecord& record = GetModule(index);
    // Every module index gives the internal device.
    Log("Found Module [%s](%s)", "Internal module", record.description.c_str());
    return std::make_unique<CGLDevice>(headless);
}
