#include "platform/ReportDialog.h"

#include "platform/ImGuiWindow.h"

#include <imgui.h>
#include <vector>

namespace Platform
{
std::unique_ptr<CImGuiWindow> MakeReportWindow(std::string_view title)
{
    // Drawn on the processor: the report may come from a process that has no GL of its own.
    return std::make_unique<CImGuiWindow>(std::string(title), 640, 400, true, -1, -1, true);
}

void RunReportDialog(CImGuiWindow& window, const std::string& text)
{
    // The edit control wants a writable buffer even when read-only.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    RunImGuiModal(window,
                  [&]
                  {
                      const float editHeight = ImGui::GetContentRegionAvail().y - 32;
                      ImGui::InputTextMultiline("##Report", buffer.data(), buffer.size(),
                                                ImVec2(-1, editHeight), ImGuiInputTextFlags_ReadOnly);
                      ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 96);
                      const bool ok = ImGui::Button("OK", ImVec2(86, 0)) ||
                                      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
                      return !ok;
                  });
}
} // namespace Platform
