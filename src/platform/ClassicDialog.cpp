/*
 * Holds the classic display dialog's list rules and its Dear ImGui loop. The rule functions pick a
 * default device type, keep only 16- and 32-bit 4:3 modes, label them and pick a default row.
 * RunClassicDialog keeps one SClassicResult and the listed mode indices, refilling the type and
 * mode lists whenever the driver or type selection changes. It redraws each frame inside
 * RunImGuiModal until Quit or Start. On Start, the chosen row of `listed` becomes an index into
 * the type's modes.
 */
#include "platform/ClassicDialog.h"

#include "core/Format.h"
#include "platform/ImGuiWindow.h"

#include <imgui.h>

namespace Platform
{
int ClassicDeviceChoice(std::span<const SClassicDeviceType> types)
{
    int chosen = 0;
    // Later matches overwrite earlier ones, so the last "Hardware" type wins; with no match or an
    // empty span the result is 0.
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].name.find("Hardware") != std::string::npos) chosen = static_cast<int>(i);
    return chosen;
}

std::vector<int> ClassicModeList(const SClassicDeviceType& type)
{
    std::vector<int> listed;
    for (size_t i = 0; i < type.modes.size(); ++i)
    {
        const SClassicMode& mode = type.modes[i];
        // Compares height * 4 with width * 3 in 64 bits rather than dividing: 640x480 gives 1920
        // == 1920 and is kept, while 1280x1024 gives 4096 != 3840 and is dropped. The width > 0
        // test excludes 0x0 modes.
        const bool fourByThree =
            mode.width > 0 && static_cast<long long>(mode.height) * 4 == mode.width * 3LL;
        if ((mode.bits == 16 || mode.bits == 32) && fourByThree) listed.push_back(static_cast<int>(i));
    }
    return listed;
}

std::string ClassicModeLabel(const SClassicMode& mode)
{
    return Format("%dx%dx%d", mode.width, mode.height, mode.bits);
}

int ClassicModeChoice(const SClassicDeviceType& type, const std::vector<int>& listed)
{
    for (size_t i = 0; i < listed.size(); ++i)
    {
        const SClassicMode& mode = type.modes[static_cast<size_t>(listed[i])];
        // Returns a position in `listed`, not a mode index: with listed {2, 5, 7} and 640x480x32
        // at mode 5, the result is 1. An empty `listed` still yields 0, so callers must check it
        // before indexing.
        if (mode.width == 640 && mode.height == 480 && mode.bits == 32) return static_cast<int>(i);
    }
    return 0;
}

namespace
{
// A list box of texts; true when the selection changed.
bool ListBox(const char* id, const std::vector<std::string>& items, int& selected, float height,
             bool scrollToSelection)
{
    bool changed = false;
    if (ImGui::BeginListBox(id, ImVec2(-1, height)))
    {
        for (size_t i = 0; i < items.size(); ++i)
        {
            ImGui::PushID(static_cast<int>(i));
            // The second test keeps a click on the already selected row from counting as a change,
            // which would otherwise refill the lists below it.
            if (ImGui::Selectable(items[i].c_str(), static_cast<int>(i) == selected) &&
                selected != static_cast<int>(i))
            {
                selected = static_cast<int>(i);
                changed = true;
            }
            // The selection is scrolled into view when the list has been (re)filled.
            if (static_cast<int>(i) == selected && scrollToSelection) ImGui::SetScrollHereY(0.5f);
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }
    return changed;
}
} // namespace

std::unique_ptr<CImGuiWindow> MakeClassicWindow(const std::string& title)
{
    return std::make_unique<CImGuiWindow>(title, 420, 470, false);
}

std::optional<SClassicResult> RunClassicDialog(const std::string& title,
                                               std::span<const SClassicDriver> drivers,
                                               const std::function<void()>& openWebPage)
{
    // Both overloads reject an empty span, because the lambdas index drivers[result.driver] right
    // away.
    if (drivers.empty()) return std::nullopt;
    return RunClassicDialog(*MakeClassicWindow(title), drivers, openWebPage);
}

std::optional<SClassicResult> RunClassicDialog(CImGuiWindow& window, std::span<const SClassicDriver> drivers,
                                               const std::function<void()>& openWebPage)
{
    if (drivers.empty()) return std::nullopt;
    SClassicResult result;
    std::vector<int> listed;
    int modeRow = 0;
    int refilled = 0;
    // Refills the lists below the driver (device types) or below the device type (modes).
    auto fillModes = [&]
    {
        // Precondition: the driver has at least one type; fillTypes checks this before calling.
        const SClassicDeviceType& type =
            drivers[static_cast<size_t>(result.driver)].types[static_cast<size_t>(result.type)];
        listed = ClassicModeList(type);
        modeRow = ClassicModeChoice(type, listed);
        // The scroll is requested on two frames; the count drops at the end of each frame.
        refilled = 2; // the list's layout takes a frame before it can scroll
    };
    auto fillTypes = [&]
    {
        const SClassicDriver& driver = drivers[static_cast<size_t>(result.driver)];
        result.type = ClassicDeviceChoice(driver.types);
        // With no types, clearing `listed` leaves modeNames empty, which disables Start and Enter.
        if (driver.types.empty())
            listed.clear();
        else
            fillModes();
    };
    fillTypes();

    std::vector<std::string> driverNames;
    for (const SClassicDriver& driver : drivers)
        driverNames.push_back(driver.name);

    bool started = false;
    RunImGuiModal(
        window,
        [&]
        {
            const SClassicDriver& driver = drivers[static_cast<size_t>(result.driver)];
            std::vector<std::string> typeNames, modeNames;
            for (const SClassicDeviceType& type : driver.types)
                typeNames.push_back(type.name);
            // Needed because result.type cannot index an empty type list.
            if (!driver.types.empty())
                for (int index : listed)
                    modeNames.push_back(ClassicModeLabel(
                        driver.types[static_cast<size_t>(result.type)].modes[static_cast<size_t>(index)]));

            ImGui::TextUnformatted("Driver");
            if (ListBox("##Driver", driverNames, result.driver, 60, false)) fillTypes();
            ImGui::TextUnformatted("Device");
            if (ListBox("##Device", typeNames, result.type, 50, false)) fillModes();
            ImGui::TextUnformatted("Resolution");
            ListBox("##Resolution", modeNames, modeRow, 110, refilled > 0);
            if (refilled > 0) --refilled;

            ImGui::Checkbox("Fullscreen", &result.fullScreen);
            ImGui::SameLine(200);
            ImGui::Checkbox("Texture Compression", &result.textureCompression);
            ImGui::Checkbox("No VSync", &result.noVSync);
            ImGui::SameLine(200);
            ImGui::Checkbox("Show Frame Rate", &result.showFrameRate);
            // A local that is always unchecked and drawn disabled; it never reaches the result.
            bool anisotropic = false;
            ImGui::BeginDisabled();
            ImGui::Checkbox("Anisotropic Filtering", &anisotropic);
            ImGui::EndDisabled();
            ImGui::SameLine(200);
            ImGui::Checkbox("Loop Animation", &result.loopAnimation);

            // The web link: highlighted while the pointer is over it.
            ImGui::Spacing();
            ImGui::TextColored(ImVec4(0.45f, 0.65f, 1.0f, 1.0f), "Zepho Group on the web");
            if (ImGui::IsItemHovered())
            {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                if (ImGui::IsMouseClicked(0) && openWebPage) openWebPage();
            }

            // Places the buttons 38 pixels above the bottom and 196 pixels from the right edge.
            ImGui::SetCursorPosY(ImGui::GetWindowHeight() - 38);
            ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 196);
            // Start is the default button (Enter) and Quit the cancel button (Escape); without a listed
            // mode there is nothing to start.
            ImGui::BeginDisabled(modeNames.empty());
            if (ImGui::Button("Start", ImVec2(86, 0))) started = true;
            ImGui::EndDisabled();
            // Enter is ignored when no mode is listed, just as the disabled button is.
            if (IsDialogOkKeyPressed() && !modeNames.empty()) started = true;
            ImGui::SameLine();
            // Quitting leaves `started` false, so the function returns nothing.
            if (ImGui::Button("Quit", ImVec2(86, 0)) || IsDialogCancelKeyPressed()) return false;
            return !started;
        });
    if (!started) return std::nullopt;
    // Turns the list row back into a mode index: with modeRow 1 and listed {2, 5}, mode is 5.
    // `listed` is non-empty here because Start needs listed modes.
    result.mode = listed[static_cast<size_t>(modeRow)];
    return result;
}
} // namespace Platform
