/*
 * Keeps a bounded, mutex-guarded list of log lines and draws it in a Dear ImGui window whose
 * redraws are throttled. Any thread may append through CLogLines::Add, which bumps a version
 * counter. The window compares that counter with the version it last drew to decide whether Update
 * redraws. Only the thread that built the window draws: AddText redraws at once there, and
 * otherwise leaves new lines for that thread's next Update. ConnectToLog routes the log sink
 * through Sink into AddText, and the destructor removes it.
 */
#include "platform/LogWindow.h"

#include "core/Format.h"
#include "core/Log.h"
#include "platform/ImGuiWindow.h"

#include <SDL.h>
#include <cstdarg>
#include <imgui.h>

namespace Platform
{
void CLogLines::Add(const std::string& text)
{
    const std::lock_guard lock(m_mutex);
    // Splits on line feeds. "a\nb\n" adds "a" and "b" with no empty third line, because the loop
    // stops once start reaches the end. An empty text still adds one empty line.
    size_t start = 0;
    do
    {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only the CR of a CR LF ending is dropped; a CR elsewhere in the line stays.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        m_lines.push_back(std::move(line));
        if (m_lines.size() > MaxLines) m_lines.pop_front();
        start = end == std::string::npos ? std::string::npos : end + 1;
    } while (start != std::string::npos && start < text.size());
    // One bump per call, however many lines the text held.
    ++m_version;
}

std::vector<std::string> CLogLines::Snapshot() const
{
    const std::lock_guard lock(m_mutex);
    return {m_lines.begin(), m_lines.end()};
}

uint64_t CLogLines::Version() const
{
    const std::lock_guard lock(m_mutex);
    return m_version;
}

CLogWindow::CLogWindow()
    : m_window(std::make_unique<CImGuiWindow>("Log Window", 560, 360, true, 16, 16, true)),
      m_owner(std::this_thread::get_id())
{
    m_window->Show();
    // Drawing here also sets m_lastDrawTicks, which the throttle in Update measures from.
    Draw();
}

CLogWindow::~CLogWindow()
{
    // Clears the sink only if ConnectToLog ran, so the sink does not keep a pointer to a destroyed
    // window.
    if (m_connected) SetLogSink(nullptr, nullptr);
}

void CLogWindow::ConnectToLog()
{
    SetLogSink(&CLogWindow::Sink, this);
    m_connected = true;
}

void CLogWindow::Sink(void* context, const std::string& text)
{
    static_cast<CLogWindow*>(context)->AddText(text);
}

void CLogWindow::AddLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    AddText(text);
}

void CLogWindow::AddText(const std::string& text)
{
    m_lines.Add(text);
    // Lines from another thread (the loading sample) wait for the main thread's next Update.
    if (std::this_thread::get_id() == m_owner) Update();
}

uint32_t CLogWindow::GetWindowId() const
{
    return m_window->GetId();
}

bool CLogWindow::HandleEvent(const void* sdlEvent)
{
    // Events of other windows return false and leave m_touched alone. One of this window's own
    // events makes the next Update redraw even without new lines.
    if (!m_window->HandleEvent(sdlEvent)) return false;
    m_touched = true;
    return true;
}

void CLogWindow::Update()
{
    if (m_window->IsCloseRequested())
    {
        // Closing hides the window; the lines are still kept.
        m_window->ClearCloseRequest();
        m_window->Hide();
    }
    if (!m_window->IsShown()) return;
    const bool changed = m_lines.Version() != m_shownVersion;
    if (!changed && !m_touched) return;
    // The unsigned subtraction keeps the interval right even when the tick counter wraps.
    if (SDL_GetTicks() - m_lastDrawTicks < static_cast<uint32_t>(MinRedrawMs)) return;
    Draw();
}

void CLogWindow::Draw()
{
    const uint64_t version = m_lines.Version();
    // m_shownVersion starts at the largest value, so the first Draw always scrolls to the end.
    if (version != m_shownVersion) m_scrollToEnd = true;
    const std::vector<std::string> lines = m_lines.Snapshot();
    m_window->DrawFrame(
        [&]
        {
            ImGui::BeginChild("##lines", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(lines.size()));
            while (clipper.Step())
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                {
                    const std::string& line = lines[static_cast<size_t>(i)];
                    ImGui::TextUnformatted(line.data(), line.data() + line.size());
                }
            if (m_scrollToEnd) ImGui::SetScrollHereY(1.0f);
            ImGui::EndChild();
        });
    // Scrolling to the end needs the layout of one frame; the next frame keeps the position.
    m_scrollToEnd = version != m_shownVersion;
    // A draw that showed new lines leaves m_touched set, so Update draws once more after the
    // throttle interval.
    m_touched = m_scrollToEnd;
    m_shownVersion = version;
    m_lastDrawTicks = SDL_GetTicks();
    ++m_draws;
}
} // namespace Platform
