#pragma once
// The list of render modules, the sources of render devices. The player registers its one internal
// module (the OpenGL device); device modules in separate libraries are not supported.
#include <memory>
#include <string>
#include <vector>

class CRenderDevice;

// One module: its description (at most 111 characters) and its file name.
struct CModuleRecord
{
    std::string description;
    std::string fileName;
};

class CRenderModule
{
public:
    CRenderModule() = default;
    virtual ~CRenderModule();

    // Library modules are not loaded by this player: scanning registers nothing.
    virtual void ScanFolder(const std::string& folder);
    virtual bool AcceptModule(const CModuleRecord& record);
    virtual bool LoadModuleLibrary(const CModuleRecord& record);
    virtual bool FreeModuleLibrary();
    // The device made by module `index`; logs "Found Module [%s](%s)". headless: the device offers the
    // offscreen driver only and never asks for a display.
    virtual std::unique_ptr<CRenderDevice> CreateDevice(int index, bool headless = false);

    int GetModuleCount() const { return int(m_modules.size()); }
    // Raises an error for an index out of range.
    const CModuleRecord& GetModule(int index) const;
    void AddInternalModule(const std::string& folder);

private:
    std::vector<CModuleRecord> m_modules;
};

// The internal module's description, also the device's GetDescription.
extern const char* const kInternalModuleDescription;
