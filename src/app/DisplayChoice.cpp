/*
 * Connects the display dialogs to the render device. On the launcher path, the skin is loaded
 * through LoadSkinPicture. The width and depth chosen there go to SelectLauncherDisplay, which
 * picks driver 0, a device type through FindLauncherDeviceType and a 4:3 mode through
 * LauncherHeight and FindLauncherVideoMode. The classic path lists every driver, type and mode for
 * the dialog and selects the indices it returns. Both paths call SelectDriver, SelectDevice and
 * SelectVideoMode in that order.
 */
#include "app/DisplayChoice.h"

#include "core/Log.h"
#include "platform/LauncherWindow.h"
#include "render/RenderDevice.h"
#include "resources/Image.h"

#include <cstring>

Launcher::SSkinPicture LoadSkinPicture(const std::string& name)
{
    const Image image = LoadImage(name, false, PixelFormat::Rgb32());
    Launcher::SSkinPicture picture;
    if (image.BytesPerPixel != 4) return picture; // reported as a damaged picture by the skin checks
    picture.width = image.Width;
    picture.height = image.Height;
    // The pixel count is widened to size_t before the multiplication, and one 32-bit value is
    // copied per pixel.
    picture.pixels.assign(image.Data32(), image.Data32() + static_cast<size_t>(image.Width) * image.Height);
    return picture;
}

Launcher::SLauncherResult RunLauncher(const std::string& title)
{
    // LoadSkin is handed LoadSkinPicture to read the skin's pictures; the result is read after
    // RunModal returns.
    Launcher::CLauncherWindow window(Launcher::LoadSkin(LoadSkinPicture), title);
    window.RunModal();
    return window.GetResult();
}

int FindLauncherDeviceType(std::span<const CRenderDeviceType> types, bool allowSoftware)
{
    // The order of the passes sets precedence over list order: for the types "REF" and "Direct3D
    // HAL" with software allowed, the second pass returns 1 before the third pass could return 0.
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].name.find("T&L") != std::string::npos || types[i].name == "HAL")
            return static_cast<int>(i);
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].name.find("Direct3D HAL") != std::string::npos) return static_cast<int>(i);
    if (allowSoftware)
        for (size_t i = 0; i < types.size(); ++i)
            if (types[i].name == "REF" || types[i].index == 2) return static_cast<int>(i);
    return -1;
}

int LauncherHeight(int width)
{
    switch (width)
    {
    case 640:
        return 480;
    case 800:
        return 600;
    case 1024:
        return 768;
    default:
        return 0;
    }
}

int FindLauncherVideoMode(const CRenderDeviceType& type, int width, int height, int bits)
{
    for (size_t i = 0; i < type.modes.size(); ++i)
    {
        const CVideoMode& mode = type.modes[i];
        // height / width == 0.75 exactly, in whole numbers.
        const bool fourByThree =
            mode.width > 0 && static_cast<long long>(mode.height) * 4 == mode.width * 3LL;
        if (fourByThree && mode.width == width && mode.height == height && mode.bits == bits)
            return static_cast<int>(i);
    }
    return -1;
}

CVideoMode* SelectLauncherDisplay(CRenderDevice& device, int width, int depth)
{
    CRenderDriver* driver = device.GetDriverCount() > 0 ? device.GetDriver(0) : nullptr;
    if (!driver) FatalError("Cannot find any 3D Hardware accelerator.");
    device.SelectDriver(driver);

    // A machine whose only renderer is a software one still plays: its type is taken last, with a
    // warning, where a hardware type would be refused for lacking.
    const int typeIndex = FindLauncherDeviceType(driver->types, true);
    if (typeIndex < 0) FatalError("Cannot find any 3D Hardware accelerator.");
    CRenderDeviceType& type = driver->types[static_cast<size_t>(typeIndex)];
    // The second call, without software types, only decides the warning; if a hardware type
    // exists, the first call has already chosen it.
    if (FindLauncherDeviceType(driver->types, false) < 0)
        Log("Warning : no 3D hardware accelerator found: using the software renderer \"%s\"",
            type.name.c_str());
    device.SelectDevice(&type);

    // A width other than 640, 800 or 1024 gives height 0. No mode can match it, because a 4:3 mode
    // needs a positive width, so such a width ends in the mode error.
    const int modeIndex = FindLauncherVideoMode(type, width, LauncherHeight(width), depth);
    if (modeIndex < 0) FatalError("Cound not find any matching VideoMode... Try a lower Resolution/Depth.");
    CVideoMode& mode = type.modes[static_cast<size_t>(modeIndex)];
    device.SelectVideoMode(&mode);
    // The returned pointer refers into the mode list of the selected type on the driver.
    return &mode;
}

std::vector<Platform::SClassicDriver> ClassicDialogDrivers(CRenderDevice& device)
{
    std::vector<Platform::SClassicDriver> drivers;
    for (int d = 0; d < device.GetDriverCount(); ++d)
    {
        const CRenderDriver* driver = device.GetDriver(d);
        if (!driver) continue;
        // The label is the driver's description, or its name when the description is empty.
        Platform::SClassicDriver entry{driver->description.empty() ? driver->name : driver->description, {}};
        for (const CRenderDeviceType& type : driver->types)
        {
            Platform::SClassicDeviceType listed{type.name, {}};
            for (const CVideoMode& mode : type.modes)
                listed.modes.push_back({mode.width, mode.height, mode.bits});
            entry.types.push_back(std::move(listed));
        }
        drivers.push_back(std::move(entry));
    }
    return drivers;
}

void SelectClassicChoice(CRenderDevice& device, const Platform::SClassicResult& choice)
{
    CRenderDriver* driver = device.GetDriver(choice.driver);
    // Both indices are checked against the driver's lists before any Select call is made.
    if (!driver || choice.type < 0 || static_cast<size_t>(choice.type) >= driver->types.size())
        FatalError("Cannot find any 3D Hardware accelerator.");
    CRenderDeviceType& type = driver->types[static_cast<size_t>(choice.type)];
    if (choice.mode < 0 || static_cast<size_t>(choice.mode) >= type.modes.size())
        FatalError("Cound not find any matching VideoMode... Try a lower Resolution/Depth.");
    device.SelectDriver(driver);
    device.SelectDevice(&type);
    device.SelectVideoMode(&type.modes[static_cast<size_t>(choice.mode)]);
}

std::optional<Platform::SClassicResult> RunClassicDisplayDialog(CRenderDevice& device,
                                                                const std::string& title)
{
    const std::vector<Platform::SClassicDriver> drivers = ClassicDialogDrivers(device);
    if (drivers.empty()) FatalError("Cannot find any 3D Hardware accelerator.");
    const std::optional<Platform::SClassicResult> choice = Platform::RunClassicDialog(
        title, drivers, [] { Launcher::OpenWebPage(Launcher::LauncherWebPage()); });
    if (choice) SelectClassicChoice(device, *choice);
    return choice;
}
