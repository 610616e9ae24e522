#pragma once
// The classic display dialog (switch ClassicDlg): lists of drivers, device types and 4:3 video modes,
// the option boxes, the makers' web link, Start and Quit, drawn with Dear ImGui in a window of its own.
// The list rules are plain functions, usable without a display.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Platform
{
class CImGuiWindow;

struct SClassicMode
{
    int width = 0, height = 0, bits = 0;
};
struct SClassicDeviceType
{
    std::string name;
    std::vector<SClassicMode> modes;
};
struct SClassicDriver
{
    std::string name;
    std::vector<SClassicDeviceType> types;
};

// The device type selected for a driver: the last whose name contains "Hardware", else the first.
int ClassicDeviceChoice(std::span<const SClassicDeviceType> types);
// The modes listed for a device type: indices of the 16- and 32-bit modes whose height / width is 0.75.
std::vector<int> ClassicModeList(const SClassicDeviceType& type);
// "%dx%dx%d" (width, height, bits).
std::string ClassicModeLabel(const SClassicMode& mode);
// The position in `listed` selected at first: 640x480x32 when listed, else 0.
int ClassicModeChoice(const SClassicDeviceType& type, const std::vector<int>& listed);

struct SClassicResult
{
    int driver = 0, type = 0, mode = 0; // indices into the lists given (mode: into the type's modes)
    bool fullScreen = false;
    bool textureCompression = false;
    bool noVSync = false;
    bool showFrameRate = false;
    bool loopAnimation = false; // read, not used
};

// Runs the dialog titled `title`. The choice on Start (or Enter); nothing on Quit (or Escape) or when the
// window is closed.
std::optional<SClassicResult> RunClassicDialog(const std::string& title,
                                               std::span<const SClassicDriver> drivers,
                                               const std::function<void()>& openWebPage);
// The same in a window made by the caller (tests send it events).
std::optional<SClassicResult> RunClassicDialog(CImGuiWindow& window, std::span<const SClassicDriver> drivers,
                                               const std::function<void()>& openWebPage);
// The dialog's window, titled `title`.
std::unique_ptr<CImGuiWindow> MakeClassicWindow(const std::string& title);
} // namespace Platform
