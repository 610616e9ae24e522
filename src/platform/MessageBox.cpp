/*
 * Builds report texts and sends them to the error output and, where a display exists, to a message
 * box. ShowMessageReport and ShowTextReport write to the descriptor first and only then open the
 * dialog, so the output holds the report even if no dialog appears. ErrorOutputText turns the CR
 * LF report into line feeds for that output. DialogText reshapes the text for the box: line feeds,
 * spaces for tabs, valid UTF-8 kept and other high bytes mapped through the Windows-1252 table.
 * The box is the replaceable g_platformBox, with a Dear ImGui dialog as the fallback.
 */
#include "platform/MessageBox.h"

#include "platform/CrashReport.h"
#include "platform/ImGuiWindow.h"
#include "platform/ReportDialog.h"
#include "platform/Window.h"

#include <SDL.h>
#include <cerrno>
#include <unistd.h>

namespace Platform
{
namespace
{
// Windows-1252 characters 0x80-0x9F (0 where the code page leaves a hole: shown as U+FFFD).
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Encodes at most three bytes, which is enough because every caller passes at most U+FFFD. For
// example, 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the well-formed UTF-8 sequence at `text[at]`, 0 when there is none.
size_t ValidSequence(std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    // 0xC0 and 0xC1 can only start overlong forms, and 0xF5 upwards lie past U+10FFFF, so those
    // leads get no length.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    // The bounds check comes before any trailing byte is read, so text[at + 1] below is always
    // inside the text.
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

std::string WithLineFeeds(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k)
        if (!(text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) out += text[k];
    return out;
}

bool ShowSdlMessageBox(const std::string& title, const std::string& text)
{
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) == 0;
}

PlatformMessageBox g_platformBox = &ShowSdlMessageBox;
} // namespace

void ShowReportDialog(std::string_view title, std::string_view text)
{
    if (!HasDisplay()) return;
    const std::string shownTitle = DialogText(title);
    const std::string shownText = DialogText(text);
    // A true return ends here; false falls through to the Dear ImGui dialog.
    if (g_platformBox(shownTitle, shownText)) return;
    // The platform's box failed (no dialog tool, no X core fonts): the player's own dialog shows it.
    try
    {
        const std::unique_ptr<CImGuiWindow> window = MakeReportWindow(shownTitle);
        RunReportDialog(*window, shownText);
    }
    catch (...)
    {
        // No dialog at all: the error output has the report.
    }
}

PlatformMessageBox SetPlatformMessageBox(PlatformMessageBox show)
{
    const PlatformMessageBox previous = g_platformBox;
    // A null argument restores the SDL box, so a test can pass back the returned pointer or
    // nullptr.
    g_platformBox = show ? show : &ShowSdlMessageBox;
    return previous;
}

void WriteAll(int fd, std::string_view text)
{
    while (!text.empty())
    {
        const ssize_t written = ::write(fd, text.data(), text.size());
        // An interrupted write is retried. Any other error, or a write of zero bytes, ends the
        // loop without a report.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        // A partial write advances the view, and the loop sends the rest.
        text.remove_prefix(static_cast<size_t>(written));
    }
}

std::string MessageReportText(std::string_view message, std::string_view lastError)
{
    std::string text = "Message :\r\n";
    text.append(message);
    text.append("\r\n\r\nGetLastError (Informative) :\r\n");
    text.append(lastError);
    text.append("\r\n\r\nTraceBack :\r\nNot available");
    return text;
}

std::string ErrorOutputText(std::string_view title, std::string_view text)
{
    std::string out = "zepho: ";
    out.append(title);
    out += '\n';
    out += WithLineFeeds(text);
    // The prefix means out is never empty here. A line feed is added only when the text does not
    // already end in one.
    if (out.back() != '\n') out += '\n';
    return out;
}

std::string DialogText(std::string_view text)
{
    const std::string lines = WithLineFeeds(text);
    std::string_view source = lines;
    // The limit is checked after CR LF became LF. The output can still exceed it, because tabs
    // grow to four bytes and Windows-1252 bytes to two or three.
    const bool cut = source.size() > kMaxDialogText;
    if (cut) source = source.substr(0, Utf8CutLength(source, kMaxDialogText));
    std::string out;
    out.reserve(source.size() + 16);
    for (size_t k = 0; k < source.size();)
    {
        const auto byte = static_cast<unsigned char>(source[k]);
        if (byte == '\t')
        {
            // Message boxes draw a tab as an unknown glyph; the traceback indents its lines with one.
            out += "    ";
            ++k;
            continue;
        }
        if (byte < 0x80)
        {
            out += source[k++];
            continue;
        }
        if (const size_t length = ValidSequence(source, k))
        {
            out.append(source.substr(k, length));
            k += length;
            continue;
        }
        // Bytes 0xA0 to 0xFF equal their code points. Bytes 0x80 to 0x9F go through the table, and
        // its zero entries become U+FFFD.
        const char32_t c = byte >= 0xA0 ? char32_t{byte} : kCp1252High[byte - 0x80];
        AppendUtf8(out, c != 0 ? c : char32_t{0xFFFD});
        ++k;
    }
    if (cut) out += "\n[...]";
    return out;
}

void ShowMessageReport(std::string_view title, std::string_view message, std::string_view lastError,
                       const SReportOutput& output)
{
    const std::string text = MessageReportText(message, lastError);
    WriteAll(output.fd, ErrorOutputText(title, text));
    if (output.dialog) ShowReportDialog(title, text);
}

void ShowTextReport(std::string_view title, std::string_view text, const SReportOutput& output)
{
    WriteAll(output.fd, ErrorOutputText(title, text));
    if (output.dialog) ShowReportDialog(title, text);
}
} // namespace Platform
