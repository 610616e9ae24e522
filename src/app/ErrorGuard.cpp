#include "app/ErrorGuard.h"

#include "app/Application.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "platform/CrashReport.h"
#include "platform/MessageBox.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace
{
// The last-system-error line of a message report whose error came with none.
const char* const kNoSystemError = "No system error";

// Restores the echo of fatal errors however the guarded run ends.
class CErrorEchoOff
{
public:
    CErrorEchoOff() : m_previous(SetErrorEcho(false)) {}
    ~CErrorEchoOff() { SetErrorEcho(m_previous); }
    CErrorEchoOff(const CErrorEchoOff&) = delete;
    CErrorEchoOff& operator=(const CErrorEchoOff&) = delete;

private:
    bool m_previous;
};

// Shuts the application down before the report. A failure there is written out and does not hide the
// error being reported.
void ShutdownApplication()
{
    CApplication* application = CApplication::GetApplication();
    if (!application) return;
    try
    {
        application->Shutdown();
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "zepho: while shutting down: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "zepho: while shutting down: unknown error\n");
    }
    application->PostQuitMessage();
}

void TextReport(const SGuardSettings& settings, const std::string& title, const std::string& text)
{
    std::fflush(stderr);
    Platform::ShowTextReport(title, text, {settings.dialogs, 2});
}

void MessageReport(const SGuardSettings& settings, const std::string& title, const std::string& message,
                   const std::string& systemError)
{
    std::fflush(stderr);
    Platform::ShowMessageReport(title, message, systemError.empty() ? kNoSystemError : systemError,
                                {settings.dialogs, 2});
}

// The system's account of an error that is not one of the player's own; empty when it has none. A value
// left in errno by some earlier call says nothing about this error and is not used.
std::string SystemErrorOf(std::exception_ptr error)
{
    try
    {
        std::rethrow_exception(error);
    }
    catch (const std::system_error& e)
    {
        return e.code().message();
    }
    catch (const std::bad_alloc&)
    {
        return std::strerror(ENOMEM);
    }
    catch (...)
    {
    }
    return {};
}
} // namespace

std::string ReportTitle()
{
    CApplication* application = CApplication::GetApplication();
    const std::string title = application ? application->GetTitle() : std::string();
    return title.empty() ? "Exception" : title;
}

int RunGuarded(const SGuardSettings& settings, const std::function<int()>& body)
{
    try
    {
        const CErrorEchoOff quiet;
        return body();
    }
    catch (const CTextException& error)
    {
        const std::string title = ReportTitle();
        ShutdownApplication();
        MessageReport(settings, title, error.what(), error.SystemError());
    }
    catch (const CUserException& error)
    {
        const std::string title = ReportTitle();
        ShutdownApplication();
        TextReport(settings, title, error.what());
    }
    catch (const CSeException& error)
    {
        const std::string title = ReportTitle();
        ShutdownApplication();
        TextReport(settings, title, error.Report(settings.traceExceptions));
    }
    catch (...)
    {
        const std::string systemError = SystemErrorOf(std::current_exception());
        const std::string title = ReportTitle();
        // Not one of the player's own errors: its text, when it has one, goes to the error output.
        try
        {
            throw;
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "zepho: %s\n", error.what());
        }
        catch (...)
        {
        }
        ShutdownApplication();
        if (IsErrorPending())
            TextReport(settings, title, GetLastErrorText());
        else
            MessageReport(settings, title, "Unhandled Exception.", systemError);
    }
    return 1;
}
