/*
 * Prints what the render side offers, in a fixed order. It builds a module list holding the
 * internal module, creates device 0 and walks its drivers, device types and video modes, then
 * probes GL on its own. Any std::exception thrown along the way ends with its message on standard
 * error and status 1; lines already printed stay.
 */
#include "render/gl/RenderInfo.h"

#include "core/Exceptions.h"
#include "render/RenderDevice.h"
#include "render/gl/GLDevice.h"
#include "render/gl/RenderModules.h"

#include <cstdio>
#include <exception>

int PrintRenderInfo(bool headless)
{
    try
    {
        CRenderModule modules;
        // AddInternalModule ignores the folder, so this registers exactly one module.
        modules.AddInternalModule(".\\drv");
        std::printf("Render modules:\n");
        for (int i = 0; i < modules.GetModuleCount(); ++i)
            std::printf("  [%d] %s (%s)\n", i, modules.GetModule(i).description.c_str(),
                        modules.GetModule(i).fileName.c_str());
        // Index 0 is the internal module, and CreateDevice builds the GL device for any valid
        // index.
        std::unique_ptr<CRenderDevice> device = modules.CreateDevice(0, headless);
        std::printf("Drivers:\n");
        for (int d = 0; d < device->GetDriverCount(); ++d)
        {
            const CRenderDriver* driver = device->GetDriver(d);
            std::printf("  [%d] %s - %s\n", driver->adapter, driver->name.c_str(),
                        driver->description.c_str());
            if (driver->types.empty()) std::printf("    no device types (no GL driver)\n");
            for (const CRenderDeviceType& type : driver->types)
            {
                std::printf("    Device type %s (%d), %zu video modes:\n", type.name.c_str(), type.index,
                            type.modes.size());
                // Counts modes on the current output line, six per line; 14 modes print lines of
                // 6, 6 and 2.
                int column = 0;
                for (const CVideoMode& mode : type.modes)
                {
                    std::printf("%s%dx%dx%d", column == 0 ? "      " : "  ", mode.width, mode.height,
                                mode.bits);
                    if (++column == 6)
                    {
                        std::printf("\n");
                        column = 0;
                    }
                }
                // Ends a last, partly filled line; a count that is a multiple of six already ended
                // with its newline.
                if (column) std::printf("\n");
            }
        }
        // The probe does not use the device above, so a failed probe still leaves the device
        // listing printed before status 1.
        const GLDriverInfo& gl = ProbeGLDriver();
        if (!gl.available)
        {
            std::printf("GL: no context could be created\n");
            return 1;
        }
        std::printf("GL vendor: %s\nGL renderer: %s\nGL version: %s\n", gl.vendor.c_str(),
                    gl.renderer.c_str(), gl.version.c_str());
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
