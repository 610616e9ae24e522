#pragma once
// The recording's dialogs, drawn with Dear ImGui in windows of their own: the video-out session
// settings ("FileName", "Frame Rate", OK) and the choice of the compressor among the encoders offered.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace Platform
{
class CImGuiWindow;

// What the settings dialog shows and returns: the texts as typed.
struct SVideoOutDialogState
{
    std::string fileName = "Video.avi";
    std::string frameRate = "25.0";
};

// Longest file name the dialog takes (longer text is cut).
inline constexpr size_t VideoOutFileNameLimit = 1024;

// Checks the typed values; an empty text means OK may close the dialog, any other text is shown
// under the fields and keeps the dialog open.
using VideoOutValidator = std::function<std::string(const SVideoOutDialogState& state)>;

// "Video Out session settings". True when closed with OK (state holds the values); false when the
// window was closed without OK.
bool RunVideoOutDialog(SVideoOutDialogState& state, const VideoOutValidator& validate);
// The same in a window made by the caller (tests send it events).
bool RunVideoOutDialog(CImGuiWindow& window, SVideoOutDialogState& state, const VideoOutValidator& validate);

struct SCompressorChoice
{
    std::string name;        // encoder name given to the writer; empty: the container's default
    std::string description; // what the list shows
};

// The compressor choice: the list with `initial` selected, OK and Cancel. The chosen index, or nothing
// when cancelled or closed.
std::optional<size_t> RunCompressorDialog(std::span<const SCompressorChoice> choices, size_t initial);
std::optional<size_t> RunCompressorDialog(CImGuiWindow& window, std::span<const SCompressorChoice> choices,
                                          size_t initial);

// The dialogs' windows.
std::unique_ptr<CImGuiWindow> MakeVideoOutWindow();
std::unique_ptr<CImGuiWindow> MakeCompressorWindow();
} // namespace Platform
