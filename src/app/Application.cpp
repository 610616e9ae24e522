#include "app/Application.h"

using Platform::SMessage;

namespace
{
// The one application object of the process, found by the window procedure.
CApplication* g_application = nullptr;
} // namespace

CApplication::CApplication(void* instance, std::string commandLine, int showCommand)
    : m_commandLine(std::move(commandLine)), m_instance(instance), m_className("Zepho"),
      m_showCommand(showCommand)
{
    g_application = this;
    AddMessageHandler(Platform::MsgSetCursor, [this](uintptr_t w, intptr_t l) { return OnSetCursor(w, l); });
    AddMessageHandler(Platform::MsgDestroy, [this](uintptr_t w, intptr_t l) { return OnDestroy(w, l); });
    AddMessageHandler(Platform::MsgKeyDown, [this](uintptr_t w, intptr_t l) { return OnKeyDown(w, l); });
    AddMessageHandler(Platform::MsgSysCommand,
                      [this](uintptr_t w, intptr_t l) { return OnSysCommand(w, l); });
}

CApplication::~CApplication()
{
    if (g_application == this) g_application = nullptr;
}

CApplication* CApplication::GetApplication()
{
    return g_application;
}

bool CApplication::PeekMessage(SMessage& message)
{
    // Window events are fetched only when nothing is waiting, so one message is taken per turn and
    // the loop never blocks.
    if (!m_messages.HasMessage() && m_mainWindow) m_mainWindow->PumpEvents();
    return m_messages.Take(message);
}

bool CApplication::Run()
{
    for (;;)
    {
        SMessage message;
        if (PeekMessage(message))
        {
            if (message.message == Platform::MsgQuit) break;
            WindowProcedure(message.message, message.wParam, message.lParam);
        }
        Frame();
    }
    return false;
}

bool CApplication::Init()
{
    CreateMainWindow();
    return true;
}

std::string CApplication::GetTitle()
{
    return m_title;
}

void CApplication::Frame() {}

bool CApplication::OnSetCursor(uintptr_t, intptr_t)
{
    // No pointer is shown over the window.
    if (m_mainWindow) m_mainWindow->HidePointer();
    return false;
}

bool CApplication::OnDestroy(uintptr_t, intptr_t)
{
    m_quitting = true;
    m_running = false;
    PostQuitMessage();
    return false;
}

bool CApplication::OnKeyDown(uintptr_t wParam, intptr_t)
{
    if (wParam == Platform::KeyEscape)
    {
        m_running = false;
        m_quitting = true;
        PostQuitMessage();
    }
    return false;
}

bool CApplication::OnSysCommand(uintptr_t wParam, intptr_t)
{
    // Powering the monitor down would blank the show: swallow it. (The window also keeps the screen
    // saver and display blanking off while it exists.)
    return (wParam & 0xFFFFu) == Platform::SysCommandMonitorPower;
}

void CApplication::AddMessageHandler(uint32_t message, MessageHandler handler)
{
    m_messageMap[message] = std::move(handler);
}

void CApplication::CreateMainWindow()
{
    Platform::SWindowDesc desc;
    desc.title = GetTitle();
    desc.width = m_width;
    desc.height = m_height;
    desc.windowed = m_windowed;
    m_mainWindow = std::make_unique<Platform::CWindow>(desc, m_messages);
    m_running = true;
}

intptr_t CApplication::WindowProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    CApplication* application = g_application;
    if (!application) return 0;
    const auto entry = application->m_messageMap.find(message);
    if (entry != application->m_messageMap.end() && entry->second)
    {
        // A copy, so a handler may replace its own map entry while it runs.
        const MessageHandler handler = entry->second;
        if (handler(wParam, lParam)) return 1;
    }
    return application->DefaultProcessing(SMessage{message, wParam, lParam});
}

void CApplication::PostQuitMessage(int exitCode)
{
    m_messages.PostQuit(exitCode);
}

intptr_t CApplication::DefaultProcessing(const SMessage& message)
{
    if (m_defaultProcessor) return m_defaultProcessor(message);
    if (m_mainWindow) return m_mainWindow->DefaultProcessing(message);
    return 0;
}
