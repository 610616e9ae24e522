#pragma once
// The log window: a window of its own titled "Log Window" that shows the last 200 log lines, newest
// at the bottom and in view, exactly as written (no markup). CLogLines keeps the lines and can be used
// without a display; CLogWindow draws them with Dear ImGui.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Platform
{
class CImGuiWindow;

// The kept lines. Safe to add to from any thread.
class CLogLines
{
public:
    static constexpr size_t MaxLines = 200;

    // Appends a line, dropping the oldest beyond MaxLines. A text with line feeds is one line per part.
    void Add(const std::string& text);
    // A copy of the lines, oldest first.
    std::vector<std::string> Snapshot() const;
    // Changes with every Add.
    uint64_t Version() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
    uint64_t m_version = 0;
};

class CLogWindow
{
public:
    // Creates and shows the window (needs a display; throws the bare text "Can't create main Window").
    CLogWindow();
    // Disconnects from the log first when connected.
    ~CLogWindow();
    CLogWindow(const CLogWindow&) = delete;
    CLogWindow& operator=(const CLogWindow&) = delete;

    // Makes this window the log's sink: every Log line is added.
    void ConnectToLog();
    // Adds a formatted line (the start-up lines that only the window receives).
    void AddLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AddText(const std::string& text);

    // Takes the window's own events and redraws it when lines arrived or it was touched, at most
    // once every MinRedrawMs (lines arriving faster are shown together). Main thread only.
    void Update();
    // Redraws now (main thread only).
    void Draw();
    // Takes an SDL event of this window; true when it was one.
    bool HandleEvent(const void* sdlEvent);

    const CLogLines& GetLines() const { return m_lines; }
    uint32_t GetWindowId() const;
    int GetDrawCount() const { return m_draws; }

    static constexpr int MinRedrawMs = 100;

private:
    static void Sink(void* context, const std::string& text);

    CLogLines m_lines;
    std::unique_ptr<CImGuiWindow> m_window;
    std::thread::id m_owner;
    uint64_t m_shownVersion = ~uint64_t{0};
    uint32_t m_lastDrawTicks = 0;
    bool m_touched = true;
    bool m_connected = false;
    bool m_scrollToEnd = true;
    int m_draws = 0;
};
} // namespace Platform
