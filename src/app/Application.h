#pragma once
// CApplication: the reusable top of the player. It owns the main window, a message map from message
// numbers to handlers and the message loop, which produces one frame per turn and never sleeps. The
// show application derives from it and fills in Init, Frame and Shutdown.
#include "platform/Window.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class CApplication
{
public:
    // A handler takes (word parameter, long parameter) and reports whether it handled the message.
    using MessageHandler = std::function<bool(uintptr_t wParam, intptr_t lParam)>;
    // What happens to a message nobody handled; by default the window's own processing.
    using DefaultProcessor = std::function<intptr_t(const Platform::SMessage& message)>;

    CApplication(void* instance, std::string commandLine, int showCommand);
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    virtual ~CApplication();
    // The message loop: each turn takes one waiting message (leaving at once on the quit message) and
    // dispatches it, then calls Frame. Returns false.
    virtual bool Run();
    // Base: creates the main window. Derived classes choose the display first and post the quit
    // message when they fail.
    virtual bool Init();
    virtual void Shutdown() = 0;
    virtual std::string GetTitle();
    // Called once per loop turn; the base does nothing.
    virtual void Frame();
    virtual bool OnSetCursor(uintptr_t wParam, intptr_t lParam);
    virtual bool OnDestroy(uintptr_t wParam, intptr_t lParam);
    virtual bool OnKeyDown(uintptr_t wParam, intptr_t lParam);
    virtual bool OnSysCommand(uintptr_t wParam, intptr_t lParam);

    // Inserts or replaces the handler of a message number.
    void AddMessageHandler(uint32_t message, MessageHandler handler);

    // Creates the main window (centred on the work area in windowed mode, covering the display in full
    // screen) and sets the running flag. Throws CTextException "Unable to register Window Class" or
    // "Can't create main Window".
    void CreateMainWindow();

    // The window procedure: handled by the map -> 1; otherwise the default processing's result.
    static intptr_t WindowProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam);
    static CApplication* GetApplication();

    void PostQuitMessage(int exitCode = 0);
    Platform::CMessageQueue& GetMessageQueue() { return m_messages; }
    // Replaces the default processing (tests observe what reaches it).
    void SetDefaultProcessor(DefaultProcessor processor) { m_defaultProcessor = std::move(processor); }
    intptr_t DefaultProcessing(const Platform::SMessage& message);

    // The main window's native handle (an SDL_Window*), null before CreateMainWindow.
    void* GetMainWindow() const { return m_mainWindow ? m_mainWindow->GetHandle() : nullptr; }
    Platform::CWindow* GetWindow() const { return m_mainWindow.get(); }
    void* GetInstance() const { return m_instance; }
    const std::string& GetCommandLine() const { return m_commandLine; }
    const std::string& GetClassName() const { return m_className; }
    int GetShowCommand() const { return m_showCommand; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool IsWindowed() const { return m_windowed; }
    bool IsQuitting() const { return m_quitting; }
    bool IsRunning() const { return m_running; }

protected:
    // Takes one waiting message without blocking; false when none is waiting.
    bool PeekMessage(Platform::SMessage& message);

    std::string m_commandLine;
    std::string m_title;
    std::unique_ptr<Platform::CWindow> m_mainWindow;
    void* m_instance = nullptr;
    bool m_quitting = false;
    int m_width = 640;
    int m_height = 480;
    bool m_windowed = true;
    std::map<uint32_t, MessageHandler> m_messageMap;
    std::string m_className;
    int m_showCommand = 0;
    bool m_running = false;

private:
    Platform::CMessageQueue m_messages;
    DefaultProcessor m_defaultProcessor;
};
