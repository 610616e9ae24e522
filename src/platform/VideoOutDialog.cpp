/*
 * Runs the recording's dialogs as modal Dear ImGui windows. Each Run function copies its input
 * into local variables, hands RunImGuiModal a per-frame callback that draws the controls and
 * returns false to stop, and reads back what the callback recorded once the modal call returns.
 * The overloads without a window build one with MakeVideoOutWindow or MakeCompressorWindow and
 * keep it only for the call; the others use a window the caller supplies.
 */
#include "platform/VideoOutDialog.h"

#include "platform/ImGuiWindow.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <imgui.h>

namespace Platform
{
namespace
{
template <size_t N> void CopyText(std::array<char, N>& buffer, const std::string& text)
{
    // At most N−1 bytes are copied and the buffer is always terminated, so a 2000-character file
    // name in the 1025-byte buffer keeps its first 1024 characters.
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(buffer.data(), text.data(), length);
    buffer[length] = '\0';
}
} // namespace

std::unique_ptr<CImGuiWindow> MakeVideoOutWindow()
{
    return std::make_unique<CImGuiWindow>("Video Out session settings", 420, 150, false);
}

std::unique_ptr<CImGuiWindow> MakeCompressorWindow()
{
    return std::make_unique<CImGuiWindow>("Video Compression", 460, 360, true);
}

bool RunVideoOutDialog(SVideoOutDialogState& state, const VideoOutValidator& validate)
{
    // The temporary window lives until the end of this statement, so the dialog runs in it and it
    // is destroyed on return.
    return RunVideoOutDialog(*MakeVideoOutWindow(), state, validate);
}

std::optional<size_t> RunCompressorDialog(std::span<const SCompressorChoice> choices, size_t initial)
{
    return RunCompressorDialog(*MakeCompressorWindow(), choices, initial);
}

bool RunVideoOutDialog(CImGuiWindow& window, SVideoOutDialogState& state, const VideoOutValidator& validate)
{
    // One byte more than the limit leaves room for the terminator, so a name of exactly
    // VideoOutFileNameLimit characters fits.
    std::array<char, VideoOutFileNameLimit + 1> fileName{};
    std::array<char, 64> frameRate{};
    CopyText(fileName, state.fileName);
    CopyText(frameRate, state.frameRate);
    std::string problem;
    bool accepted = false;
    // Counts frames so keyboard focus is requested on the first two frames only.
    int frames = 0;

    const bool closedByDialog =
        RunImGuiModal(window,
                      [&]
                      {
                          ImGui::TextUnformatted("FileName");
                          ImGui::SameLine(90);
                          ImGui::SetNextItemWidth(-1);
                          // The file name takes the keyboard when the dialog opens.
                          if (frames++ < 2) ImGui::SetKeyboardFocusHere();
                          ImGui::InputText("##FileName", fileName.data(), fileName.size());
                          ImGui::TextUnformatted("Frame Rate");
                          ImGui::SameLine(90);
                          ImGui::SetNextItemWidth(100);
                          ImGui::InputText("##FrameRate", frameRate.data(), frameRate.size(),
                                           ImGuiInputTextFlags_CharsDecimal);
                          if (!problem.empty())
                              ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.35f, 1.0f), "%s", problem.c_str());
                          // Places the 86-pixel OK button from the window's own size: 38 pixels
                          // above the bottom edge and 98 from the right.
                          ImGui::SetCursorPosY(ImGui::GetWindowHeight() - 38);
                          ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 98);
                          // Queried before the button so the key is checked every frame, as the ||
                          // below would skip it after a click.
                          const bool enter = IsDialogOkKeyPressed();
                          if (ImGui::Button("OK", ImVec2(86, 0)) || enter)
                          {
                              SVideoOutDialogState typed{fileName.data(), frameRate.data()};
                              // Without a validator any typed text is accepted.
                              problem = validate ? validate(typed) : std::string();
                              if (problem.empty())
                              {
                                  state = typed;
                                  accepted = true;
                                  // Returning false ends the modal loop; a failed check leaves the
                                  // dialog open with the problem drawn under the fields on the
                                  // next frame.
                                  return false;
                              }
                          }
                          return true;
                      });
    // False unless OK passed the check, even when the modal loop reports a close.
    return closedByDialog && accepted;
}

std::optional<size_t> RunCompressorDialog(CImGuiWindow& window, std::span<const SCompressorChoice> choices,
                                          size_t initial)
{
    // An empty list gives nothing without opening the window.
    if (choices.empty()) return std::nullopt;
    // An initial index past the end selects the last entry: 7 with three choices selects 2.
    size_t selected = std::min(initial, choices.size() - 1);
    std::optional<size_t> result;
    RunImGuiModal(window,
                  [&]
                  {
                      ImGui::TextUnformatted("Compressor:");
                      // Keeps 40 pixels under the list for the buttons.
                      const float listHeight = ImGui::GetContentRegionAvail().y - 40;
                      if (ImGui::BeginListBox("##Compressors", ImVec2(-1, listHeight)))
                      {
                          for (size_t i = 0; i < choices.size(); ++i)
                          {
                              // The index as ID keeps entries with equal descriptions distinct.
                              ImGui::PushID(static_cast<int>(i));
                              if (ImGui::Selectable(choices[i].description.c_str(), i == selected,
                                                    ImGuiSelectableFlags_AllowDoubleClick))
                              {
                                  selected = i;
                                  // A double click chooses the entry at once, as OK does.
                                  if (ImGui::IsMouseDoubleClicked(0)) result = selected;
                              }
                              // Scrolls the initially selected entry into view when the window
                              // first appears.
                              if (i == selected && ImGui::IsWindowAppearing()) ImGui::SetScrollHereY();
                              ImGui::PopID();
                          }
                          ImGui::EndListBox();
                      }
                      ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 196);
                      if (ImGui::Button("OK", ImVec2(86, 0)) || IsDialogOkKeyPressed()) result = selected;
                      ImGui::SameLine();
                      if (ImGui::Button("Cancel", ImVec2(86, 0)) || IsDialogCancelKeyPressed()) return false;
                      // The loop continues until OK or a double click has set a result.
                      return !result.has_value();
                  });
    return result;
}
} // namespace Platform
