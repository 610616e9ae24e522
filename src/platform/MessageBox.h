#pragma once
// The report dialogs of the error guard and the crash handler. Every report goes to the error output;
// with a display it is also shown in a modal message box, which the user closes before the process ends.
#include <cstddef>
#include <string>
#include <string_view>

namespace Platform
{
struct SReportOutput
{
    // Show a message box too (only where a display exists).
    bool dialog = false;
    // The error output's file descriptor.
    int fd = 2;
};

// Longer texts are cut in the message box (at a character boundary, marked); the error output has them whole.
constexpr size_t kMaxDialogText = 16 * 1024;

// The message report (text errors and unhandled exceptions): the message, the text of the last system
// error ("GetLastError (Informative)") and the traceback field, which holds "Not available".
void ShowMessageReport(std::string_view title, std::string_view message, std::string_view lastError,
                       const SReportOutput& output);
// The text report (fatal errors and processor faults): one block of text.
void ShowTextReport(std::string_view title, std::string_view text, const SReportOutput& output);

// Shows a report in a modal message box (nothing without a display) and waits until it is closed. When
// the platform's message box fails, the player's own report dialog (ReportDialog.h) shows it.
void ShowReportDialog(std::string_view title, std::string_view text);

// The platform's message box: true when it was shown. Replaceable for the tests (nullptr: SDL's);
// returns the one before.
using PlatformMessageBox = bool (*)(const std::string& title, const std::string& text);
PlatformMessageBox SetPlatformMessageBox(PlatformMessageBox show);

// The body of the message report.
std::string MessageReportText(std::string_view message, std::string_view lastError);
// What a report writes to the error output: "zepho: <title>", then the text with its CR LF line ends as
// line feeds, ending with one line feed.
std::string ErrorOutputText(std::string_view title, std::string_view text);
// The text of a message box: line feeds for CR LF, four spaces for a tab, bytes that are not UTF-8 read
// as Windows-1252 (the show's scripts were written in it), at most kMaxDialogText bytes of the source.
std::string DialogText(std::string_view text);

// Writes all of `text` to the descriptor, retrying after interruptions. Usable in a signal handler.
void WriteAll(int fd, std::string_view text);
} // namespace Platform
