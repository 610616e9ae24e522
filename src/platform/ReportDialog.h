#pragma once
// The report dialog drawn by the player itself (Dear ImGui, like its other dialogs): the report's text,
// read-only and selectable, and an OK button. Shown when the platform's message box cannot be (no
// dialog tool, no X core fonts), so that a report reaches the user on any desktop.
#include <memory>
#include <string>
#include <string_view>

namespace Platform
{
class CImGuiWindow;

// The dialog's window, titled with the report's title. Throws like CImGuiWindow when it cannot be made.
std::unique_ptr<CImGuiWindow> MakeReportWindow(std::string_view title);
// Shows `text` (already in dialog form, see DialogText) until OK, Enter, Escape or the close box.
void RunReportDialog(CImGuiWindow& window, const std::string& text);
} // namespace Platform
