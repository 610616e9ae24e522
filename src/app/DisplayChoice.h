#pragma once
// Choosing the display before the show: the skinned launcher over the skin found by the file search,
// and turning its choice (width, depth) into a driver, device type and video mode on the render device.
#include "platform/ClassicDialog.h"
#include "platform/LauncherLogic.h"
#include "render/RenderTypes.h"

#include <optional>
#include <span>
#include <string>

class CRenderDevice;

// A skin picture through the file search and the image loader (24-bit pixels); a missing or damaged
// file is the loader's fatal error.
Launcher::SSkinPicture LoadSkinPicture(const std::string& name);

// Loads the skin, opens the launcher (window class "ZephoStartup", the application's title) and runs it
// until it closes.
Launcher::SLauncherResult RunLauncher(const std::string& title);

// The launcher's device type: first pass, the first type whose name contains "T&L" or is exactly
// "HAL"; second pass, the first whose name contains "Direct3D HAL"; when `allowSoftware`, a third pass
// takes the first software type ("REF" or index 2). -1 when none is found.
int FindLauncherDeviceType(std::span<const CRenderDeviceType> types, bool allowSoftware);

// The height of a launcher width: 640 -> 480, 800 -> 600, 1024 -> 768 (0 for any other width).
int LauncherHeight(int width);

// The first mode of the type that is exactly 4:3 and of the given width, height and bits; -1 when none.
int FindLauncherVideoMode(const CRenderDeviceType& type, int width, int height, int bits);

// The display selection after the launcher: driver 0, the device type above, the 4:3 mode of the chosen
// width and depth. Fatal errors "Cannot find any 3D Hardware accelerator." and "Cound not find any
// matching VideoMode... Try a lower Resolution/Depth.".
CVideoMode* SelectLauncherDisplay(CRenderDevice& device, int width, int depth);

// The device's drivers, device types and modes as the classic dialog lists them.
std::vector<Platform::SClassicDriver> ClassicDialogDrivers(CRenderDevice& device);
// Selects the classic dialog's choice on the device (SelectDriver, SelectDevice, SelectVideoMode).
void SelectClassicChoice(CRenderDevice& device, const Platform::SClassicResult& choice);
// Runs the classic dialog titled `title` over the device's lists; on Start the choice is selected on the
// device and returned, on Quit nothing is.
std::optional<Platform::SClassicResult> RunClassicDisplayDialog(CRenderDevice& device,
                                                                const std::string& title);
