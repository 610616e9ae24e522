/*
 * Tests the text forms of error reports and the symbol lookup used for tracebacks. A message
 * report joins three titled fields with CRLF. The error-output form puts "zepho: " and the title
 * on a first line and turns CRLF into LF. The dialog form also turns tabs into spaces, re-reads
 * text that is not UTF-8 as Windows-1252, and cuts long text. The symbolizer tests resolve a probe
 * function of this program by address and expect nothing for unlisted or non-ELF mappings.
 */
#include "platform/MessageBox.h"
#include "platform/Symbols.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace Platform;

namespace
{
TEST(ReportOutput, MessageReportHasItsThreeFields)
{
    EXPECT_EQ(MessageReportText("Can't create main Window", "No such file or directory"),
              "Message :\r\nCan't create main Window\r\n\r\nGetLastError (Informative) :\r\nNo such file or "
              "directory\r\n\r\nTraceBack :\r\nNot available");
}

TEST(ReportOutput, ErrorOutputHasTheTitleThenTheTextWithLineFeeds)
{
    // A trailing CRLF becomes the single closing LF, and a final LF is added only when the text
    // lacks one.
    EXPECT_EQ(ErrorOutputText("Exception", "first\r\nsecond\r\n"), "zepho: Exception\nfirst\nsecond\n");
    EXPECT_EQ(ErrorOutputText("Show", "one line"), "zepho: Show\none line\n");
    // A lone carriage return is text, not a line end.
    EXPECT_EQ(ErrorOutputText("Show", "a\rb"), "zepho: Show\na\rb\n");
}

TEST(ReportOutput, DialogTextIsValidUtf8)
{
    EXPECT_EQ(DialogText("plain\r\ntext"), "plain\ntext");
    // Each tab becomes four spaces.
    EXPECT_EQ(DialogText("Traceback :\r\n\r\n\tMain + 1A"), "Traceback :\n\n    Main + 1A");
    // Already UTF-8: unchanged.
    EXPECT_EQ(DialogText("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xC3\xA9 \xE2\x82\xAC");
    // Windows-1252 bytes from a script: e acute, the euro sign, a hole of the code page.
    EXPECT_EQ(DialogText("caf\xE9 \x80 \x81"), "caf\xC3\xA9 \xE2\x82\xAC \xEF\xBF\xBD");
    // An overlong form is not UTF-8 either.
    EXPECT_EQ(DialogText("\xC0\xAF"), "\xC3\x80\xC2\xAF");
}

TEST(ReportOutput, LongDialogTextIsCutAtACharacterBoundaryAndMarked)
{
    std::string text(kMaxDialogText - 1, 'a');
    text += "\xC3\xA9"; // straddles the limit
    text += "tail";
    // The two-byte character would cross kMaxDialogText, so it is dropped whole rather than split,
    // leaving kMaxDialogText - 1 bytes before the "\n[...]" mark.
    const std::string shown = DialogText(text);
    EXPECT_EQ(shown, std::string(kMaxDialogText - 1, 'a') + "\n[...]");
}

TEST(ReportOutput, ReportsGoToTheErrorOutputWithoutDialog)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // With the dialog turned off, the report goes to the pipe's write end as its output
    // descriptor.
    ShowTextReport("Title", "Line 1\r\nLine 2", {false, ends[1]});
    ShowMessageReport("Other", "Message", "Success", {false, ends[1]});
    ::close(ends[1]);
    std::string got;
    char chunk[256];
    // This loop ends only because the write end was closed above; otherwise read would block.
    for (ssize_t n; (n = ::read(ends[0], chunk, sizeof(chunk))) > 0;)
        got.append(chunk, static_cast<size_t>(n));
    ::close(ends[0]);
    EXPECT_EQ(got,
              "zepho: Title\nLine 1\nLine 2\n"
              "zepho: Other\nMessage :\nMessage\n\nGetLastError (Informative) :\nSuccess\n\nTraceBack :\n"
              "Not available\n");
}

[[gnu::noinline]] int SymbolProbeFunction(int value)
{
    // The empty asm and noinline keep a real out-of-line body whose address can be looked up.
    asm volatile("" ::: "memory");
    return value * 3 + 1;
}

TEST(Symbols, NamesAFunctionOfThisProgramWithItsDisplacement)
{
    ASSERT_EQ(SymbolProbeFunction(2), 7);
    const auto start = reinterpret_cast<uint64_t>(&SymbolProbeFunction);
    CSymbolizer symbols = CSymbolizer::ForThisProcess();
    const auto atStart = symbols.Find(start, false);
    ASSERT_TRUE(atStart.has_value());
    EXPECT_EQ(atStart->name, "(anonymous namespace)::SymbolProbeFunction(int)");
    EXPECT_EQ(atStart->displacement, 0u);
    // An address three bytes in resolves to the same symbol with displacement 3.
    const auto inside = symbols.Find(start + 3, false);
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->name, atStart->name);
    EXPECT_EQ(inside->displacement, 3u);
    // Address 0x10 lies in no mapping of the process.
    EXPECT_FALSE(symbols.Find(0x10, false).has_value());
}

TEST(Symbols, ReturnAddressesNameTheCallingFunction)
{
    const auto start = reinterpret_cast<uint64_t>(&SymbolProbeFunction);
    CSymbolizer symbols = CSymbolizer::ForThisProcess();
    // Flagged as a return address, start + 1 still resolves to the probe with displacement 1.
    const auto asCall = symbols.Find(start + 1, true);
    ASSERT_TRUE(asCall.has_value());
    EXPECT_EQ(asCall->name, "(anonymous namespace)::SymbolProbeFunction(int)");
    EXPECT_EQ(asCall->displacement, 1u);
}

TEST(Symbols, AddressesOutsideTheListedMappingsAreUnknown)
{
    const auto start = reinterpret_cast<uint64_t>(&SymbolProbeFunction);
    // Empty mapping text lists nothing, so every address is unknown.
    CSymbolizer none("");
    EXPECT_FALSE(none.Find(start, false).has_value());
    // A mapping of a file that is no ELF file.
    CSymbolizer notElf("00400000-00500000 r-xp 00000000 00:00 0 /etc/hostname\n"
                       "garbage line\n");
    // The address is inside the listed range, but that file is not ELF, so no symbol is found.
    EXPECT_FALSE(notElf.Find(0x401000, false).has_value());
}
} // namespace
