/*
 * Runs the crash handler, the error guard and the built player end to end in child processes,
 * because a report ends the process it is made in; every check reads a child's error output and
 * exit status. The first group installs the crash handler and raises real faults on the main
 * thread, on a helper thread and during a fatal error. The second runs bodies under RunGuarded
 * with a test application whose Shutdown writes a line, so the output shows whether Shutdown ran
 * before the report. The third writes a small show into a temporary folder and runs the player
 * with switches and environment variables that pick a fault.
 */
#include "app/Application.h"
#include "app/ErrorGuard.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "guard/ChildProcess.h"
#include "layers/LayerFactory.h"
#include "platform/CrashHandler.h"
#include "platform/CrashReport.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <new>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// The faults raised in the children. Out of line, so the tracebacks name them.
volatile int g_sink = 0;

// Volatile operands keep the divisor unknown until run time, so the division is really executed
// and traps.
[[gnu::noinline]] void DivideByZero(int dividend)
{
    volatile int numerator = dividend;
    volatile int divisor = 0;
    // Kept in a volatile, so the division cannot be dropped as unused.
    g_sink = numerator / divisor;
}

[[gnu::noinline]] void WriteThroughNull(int value)
{
    // The pointer itself is volatile, so the compiler cannot use its null value and must emit the
    // store.
    volatile int* volatile target = nullptr;
    *target = value;
}

[[gnu::noinline]] int ReadFrom(uintptr_t address)
{
    // ReadFrom(0x10) loads from address 0x10, giving the read case of the access violation.
    volatile int* volatile source = reinterpret_cast<int*>(address);
    return *source;
}

// An application whose Shutdown says that it ran, and can fail or fault.
class CGuardTestApplication : public CApplication
{
public:
    // Chooses what Shutdown does after writing its line: nothing more, throw, or fault.
    enum class EShutdown
    {
        Quiet,
        Throws,
        Faults,
    };
    explicit CGuardTestApplication(EShutdown shutdown = EShutdown::Quiet)
        : CApplication(nullptr, "", 0), m_shutdown(shutdown)
    {
        // The title that reports made after a guarded error carry, as the expected texts show.
        m_title = "Guard test app";
    }
    void Shutdown() override
    {
        // Written straight to descriptor 2, so the line lands in the captured error output in
        // order with the report.
        Platform::WriteAll(2, "shutdown\n");
        if (m_shutdown == EShutdown::Throws) throw std::runtime_error("device lost");
        if (m_shutdown == EShutdown::Faults) WriteThroughNull(3);
    }

private:
    EShutdown m_shutdown;
};

// The faulting address changes between builds, so the tests match any 16 upper-case hex digits.
const std::string kHex16 = "[0-9A-F]{16}";

// --- processor faults ------------------------------------------------------------------------------

// Installs the crash handler as the player does (no dialogs in tests) and raises `fault`.
SChildRun Fault(bool traceExceptions, const std::function<void()>& fault)
{
    // fault is captured by reference; the child runs in its own copy of the parent's memory, so
    // the reference stays valid there. The child returns 0 only if fault comes back, and every
    // caller expects status 1.
    return RunInChild(
        [&]
        {
            Platform::InstallCrashHandler({traceExceptions, false});
            // The title appears on the first line of each report, after the program prefix.
            Platform::SetCrashReportTitle("Guard test");
            fault();
            return 0;
        });
}

// Whole-output match: the prefix-and-title line, the header and the description, each ended by LF
// on the error output where the built text uses CRLF, and nothing else.
TEST(CrashReport, IntegerDivisionWithoutTraceExIsTheDescriptionOnly)
{
    const SChildRun run = Fault(false, [] { DivideByZero(5); });
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(std::regex_match(run.err, std::regex("zepho: Guard test\nUnhandled exception : \n"
                                                     "Exception INT_DIVIDE_BY_ZERO at address 0x" +
                                                     kHex16 + "\\.\n")))
        << run.err;
}

// With tracing, the header is gone and the register block and the traceback follow the
// description.
TEST(CrashReport, IntegerDivisionWithTraceExHasRegistersAndASymbolicTraceback)
{
    const SChildRun run = Fault(true, [] { DivideByZero(5); });
    EXPECT_EQ(run.status, 1) << run.err;
    std::smatch address;
    ASSERT_TRUE(
        std::regex_search(run.err, address,
                          std::regex("^zepho: Guard test\nException INT_DIVIDE_BY_ZERO at address 0x(" +
                                     kHex16 + ")\\.\nRegisters      : RAX=")))
        << run.err;
    // The registers line carries the same instruction address.
    std::string rip = address[1];
    // The description prints the address in upper case, while the registers print it in lower
    // case.
    std::transform(rip.begin(), rip.end(), rip.begin(), [](char c) { return std::tolower(c); });
    EXPECT_NE(run.err.find("RIP=" + rip), std::string::npos) << run.err;
    // The second and fifth register lines and the traceback header each start right after a line
    // end.
    for (const char* line : {"\n               : RBX=", "\n               : R12=", "\nTraceback :\n\n"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    // The first frame is the faulting function, then its callers, with displacements.
    EXPECT_TRUE(std::regex_search(
        run.err, std::regex("Traceback :\n\n\t\\(anonymous namespace\\)::DivideByZero\\(int\\)"
                            "( \\[clone [^\\]]*\\])? \\+ [0-9A-F]+\n")))
        << run.err;
    // A caller further up is named by its demangled signature, so the traceback goes past the
    // faulting function.
    EXPECT_NE(run.err.find("\tRunInChild(std::function<int ()> const&) + "), std::string::npos) << run.err;
}

struct SAccessCase
{
    const char* label;
    std::function<void()> fault;
    const char* access;
};

class AccessViolation : public ::testing::TestWithParam<SAccessCase>
{
};

// Whole-output match, so the line telling the kind of access is the last thing written.
TEST_P(AccessViolation, TellsTheKindOfAccessAndTheAddress)
{
    const SChildRun run = Fault(false, GetParam().fault);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(
        std::regex_match(run.err, std::regex("zepho: Guard test\nUnhandled exception : \n"
                                             "Exception ACCESS_VIOLATION \\(0xC0000005\\) at address 0x" +
                                             kHex16 + "\\.\n" + GetParam().access + "\n")))
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(Faults, AccessViolation,
                         ::testing::Values(SAccessCase{"NullWrite", [] { WriteThroughNull(1); },
                                                       "Trying to write address 0x0000000000000000\\."},
                                           SAccessCase{"BadRead", [] { ReadFrom(0x10); },
                                                       "Trying to read address 0x0000000000000010\\."}),
                         [](const ::testing::TestParamInfo<SAccessCase>& info)
                         { return std::string(info.param.label); });

// Volatile, so the bound is read at run time and the compiler cannot decide the test ahead of
// time.
volatile int g_depthLimit = 1 << 30;

[[gnu::noinline]] int Recurse(int depth)
{
    // A bound the stack never lets it reach; the compiler cannot see that.
    if (depth >= g_depthLimit) return 0;
    // 256 volatile bytes per call make each frame large, so the stack runs out after fewer calls,
    // and they keep the array from being removed.
    volatile char frame[256];
    frame[depth % 256] = static_cast<char>(depth);
    // Not a tail call: the result is used after the call returns.
    return Recurse(depth + 1) + frame[(depth + 1) % 256];
}

struct SOtherFaultCase
{
    const char* label;
    std::function<void()> fault;
    std::string description;
};

class OtherFault : public ::testing::TestWithParam<SOtherFaultCase>
{
};

TEST_P(OtherFault, IsDescribedFromItsSignal)
{
    // Runs each case without tracing, so the whole output is the title line, the header and one
    // description.
    const SChildRun run = Fault(false, GetParam().fault);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(std::regex_match(
        run.err, std::regex("zepho: Guard test\nUnhandled exception : \n" + GetParam().description + "\n")))
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(Faults, OtherFault,
                         ::testing::Values(
                             // The handler runs on its own stack, so even a stack that ran out is reported.
                             SOtherFaultCase{"StackOverflow", [] { g_sink = Recurse(0); },
                                             "Exception STACK_OVERFLOW at address 0x" + kHex16 + "\\."},
                             // Every thread the player starts holds an alternate signal stack: its stack
                             // overflow is reported too (after the bounded wait for the main thread, which
                             // here waits for the thread).
                             SOtherFaultCase{"StackOverflowOnAHelperThread",
                                             []
                                             {
                                                 std::thread(
                                                     []
                                                     {
                                                         // Lives for the whole thread body, so the alternate
                                                         // stack is in place while Recurse runs.
                                                         const Platform::CThreadSignalStack signalStack;
                                                         g_sink = Recurse(0);
                                                     })
                                                     .join();
                                             },
                                             "Exception STACK_OVERFLOW at address 0x" + kHex16 + "\\."},
                             SOtherFaultCase{"IllegalInstruction", [] { __builtin_trap(); },
                                             "Exception ILLEGAL_INSTRUCTION at address 0x" + kHex16 + "\\."},
                             // Sent by a process, not raised by the processor.
                             SOtherFaultCase{"SentSignal", [] { std::raise(SIGSEGV); },
                                             "Unknown exception \\(0xe000000b\\."}),
                         [](const ::testing::TestParamInfo<SOtherFaultCase>& info)
                         { return std::string(info.param.label); });

// With tracing but without the reporter, the faulting thread writes the registers and raw
// addresses, and the name DivideByZero must not appear anywhere.
TEST(CrashReport, WithoutTheReporterTheFaultingThreadWritesTheReportWithoutSymbols)
{
    const SChildRun run = Fault(true,
                                []
                                {
                                    // Cuts the connection to the reporter process.
                                    ::close_range(3, ~0U, 0);
                                    DivideByZero(1);
                                });
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(std::regex_search(
        run.err, std::regex("^zepho: Guard test\nException INT_DIVIDE_BY_ZERO at address 0x" + kHex16 +
                            "\\.\nRegisters      : RAX=[0-9a-f]{16} CS=")))
        << run.err;
    EXPECT_TRUE(
        std::regex_search(run.err, std::regex("Traceback :\n\n\t0x" + kHex16 + " \\(Unknown symbol\\)\n")))
        << run.err;
    EXPECT_EQ(run.err.find("DivideByZero"), std::string::npos) << run.err;
}

// FatalError writes its message and throws CUserException; a fault inside the handler then reports
// that message instead of the fault, so no exception description appears.
TEST(CrashReport, AFaultWhileAFatalErrorIsHandledReportsTheFatalError)
{
    const SChildRun run = Fault(true,
                                []
                                {
                                    try
                                    {
                                        // This call's own message is the first line of the
                                        // expected output.
                                        FatalError("Could not open [%s].", "scene.zephomdl4");
                                    }
                                    catch (const CUserException&)
                                    {
                                        WriteThroughNull(2);
                                    }
                                });
    EXPECT_EQ(run.status, 1) << run.err;
    // The fatal error's own line on the error output, then the report.
    EXPECT_EQ(run.err,
              "Could not open [scene.zephomdl4].\nzepho: Guard test\nCould not open [scene.zephomdl4].\n");
}

// RunGuarded catches the fatal error and calls Shutdown, which writes its line and then faults;
// the crash report carries the application's title and the pending fatal error's text.
TEST(CrashReport, AFaultInShutdownAfterAFatalErrorReportsTheFatalError)
{
    const SChildRun run = RunInChild(
        []
        {
            Platform::InstallCrashHandler({true, false});
            CGuardTestApplication application(CGuardTestApplication::EShutdown::Faults);
            // Takes the application's title, so the report says Guard test app rather than Guard
            // test.
            Platform::SetCrashReportTitle(application.GetTitle());
            return RunGuarded({true, false}, []() -> int { FatalError("Script error at line %d.", 12); });
        });
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "shutdown\nzepho: Guard test app\nScript error at line 12.\n");
}

// A helper thread faults while the main thread loops; the handler calls the stop request, the loop
// ends, and StopAfterOtherThreadFault runs the finishing callback before the report.
TEST(CrashReport, AFaultOnAHelperThreadStopsTheShowAndFinishesTheRecordingFirst)
{
    const SChildRun run = RunInChild(
        []
        {
            Platform::InstallCrashHandler({false, false});
            Platform::SetCrashReportTitle("Guard test");
            // Static, so the capture-less lambda passed as the stop request can set it; atomic
            // because the stop request sets it while the loop reads it.
            static std::atomic<bool> stop{false};
            Platform::SetCrashStopRequest([] { stop = true; });
            std::thread helper([] { DivideByZero(7); });
            // Detached: the thread faults and never comes back to be joined.
            helper.detach();
            // The show: frames until it is asked to stop.
            while (!stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (Platform::HasOtherThreadFaulted())
                Platform::StopAfterOtherThreadFault([] { Platform::WriteAll(2, "recording finished\n"); });
            Platform::WriteAll(2, "the show went on\n");
            return 0;
        });
    EXPECT_EQ(run.status, 1) << run.err;
    // Whole-output match: the finishing line comes before the report and "the show went on" never
    // appears, so the child ends inside StopAfterOtherThreadFault.
    EXPECT_TRUE(
        std::regex_match(run.err, std::regex("recording finished\nzepho: Guard test\nUnhandled exception : \n"
                                             "Exception INT_DIVIDE_BY_ZERO at address 0x" +
                                             kHex16 + "\\.\n")))
        << run.err;
}

// --- the guard -------------------------------------------------------------------------------------

struct SGuardCase
{
    const char* label;
    // Whether a CGuardTestApplication exists while RunGuarded runs; without one there is no
    // shutdown line and the title line reads Exception.
    bool application;
    // Passed as the first option of RunGuarded; true gives the register-and-traceback form for a
    // CSeException.
    bool traceExceptions;
    std::function<int()> body;
    // The whole error output (a regular expression).
    std::string expected;
};

class Guard : public ::testing::TestWithParam<SGuardCase>
{
};

// Each case runs in its own child, since the guard ends the process with status 1.
TEST_P(Guard, ShutsDownThenReportsAndEndsWithStatus1)
{
    const SGuardCase& c = GetParam();
    const SChildRun run = RunInChild(
        [&]
        {
            std::unique_ptr<CGuardTestApplication> application;
            // Made before RunGuarded and kept until the lambda returns, so the application is
            // there when the guard reports.
            if (c.application) application = std::make_unique<CGuardTestApplication>();
            return RunGuarded({c.traceExceptions, false}, c.body);
        });
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(std::regex_match(run.err, std::regex(c.expected))) << run.err;
}

// A value some earlier call left in errno is not the error's: the report shows the system error that came
// with the error, or says there was none.
SGuardCase TextCase()
{
    return {"BareText", true, false,
            []() -> int
            {
                // A value that has nothing to do with the exception: the report still says No
                // system error.
                errno = ENOENT;
                throw CTextException("Can't initialize digital sound system");
            },
            "shutdown\nzepho: Guard test app\nMessage :\nCan't initialize digital sound system\n\n"
            "GetLastError \\(Informative\\) :\nNo system error\n\nTraceBack :\nNot available\n"};
}

SGuardCase SystemTextCase()
{
    // SystemTextError throws a CTextException carrying both texts: the first becomes the
    // GetLastError part and the second the message. The errno set later in the catch does not
    // change the report.
    return {"BareTextWithItsSystemError", true, false,
            []() -> int
            {
                errno = ENOENT;
                try
                {
                    SystemTextError("No available video device", "Can't create main Window");
                }
                catch (const CTextException&)
                {
                    errno = EBADF; // cleaning up on the way out
                    throw;
                }
            },
            "shutdown\nzepho: Guard test app\nMessage :\nCan't create main Window\n\n"
            "GetLastError \\(Informative\\) :\nNo available video device\n\nTraceBack :\nNot available\n"};
}

SGuardCase MemoryCase()
{
    // The what() text of std::bad_alloc is logged on a line of its own before Shutdown; the system
    // error shown is ENOMEM's text, not the ENOENT left in errno.
    return {
        "OutOfMemory", true, false,
        []() -> int
        {
            errno = ENOENT;
            throw std::bad_alloc();
        },
        std::string(
            "zepho: std::bad_alloc\nshutdown\nzepho: Guard test app\nMessage :\nUnhandled Exception\\.\n\n"
            "GetLastError \\(Informative\\) :\n") +
            std::strerror(ENOMEM) + "\n\nTraceBack :\nNot available\n"};
}

// Standard exceptions have their what() logged before Shutdown, and a CUserException prints just
// its message. A CSeException gives the same text as a processor fault, and anything else is a
// generic Unhandled Exception. A fatal error raised and caught earlier in the body wins over a
// later throw.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Guard,
    ::testing::Values(
        TextCase(), SystemTextCase(), MemoryCase(),
        SGuardCase{"UserException", true, false, []() -> int { FatalError("Could not find [%s].", "x.png"); },
                   "shutdown\nzepho: Guard test app\nCould not find \\[x\\.png\\]\\.\n"},
        SGuardCase{"UserExceptionWithoutApplication", false, false,
                   []() -> int { FatalError("Could not find [%s].", "x.png"); },
                   "zepho: Exception\nCould not find \\[x\\.png\\]\\.\n"},
        SGuardCase{"SeException", true, false,
                   []() -> int
                   {
                       // A hand-built record thrown as CSeException takes the same report path as
                       // a processor fault.
                       Platform::SFaultRecord record;
                       record.code = Platform::CodeIntDivideByZero;
                       record.address = 0x401000;
                       record.frames[0] = 0x401000;
                       throw CSeException(record);
                   },
                   "shutdown\nzepho: Guard test app\nUnhandled exception : \n"
                   "Exception INT_DIVIDE_BY_ZERO at address 0x0000000000401000\\.\n"},
        SGuardCase{
            "SeExceptionWithTraceEx", true, true,
            []() -> int
            {
                Platform::SFaultRecord record;
                record.code = Platform::CodeIllegalInstruction;
                record.address = 0x401000;
                // The record has no registers, so the block says not available; frames[1] stays
                // zero, so the traceback has one line.
                record.frames[0] = 0x401000;
                throw CSeException(record);
            },
            "shutdown\nzepho: Guard test app\nException ILLEGAL_INSTRUCTION at address "
            "0x0000000000401000\\.\n"
            "Registers      : not available\nTraceback :\n\n\t0x0000000000401000 \\(Unknown symbol\\)\n"},
        SGuardCase{"AnythingElse", true, false,
                   []() -> int
                   {
                       errno = ENOENT;
                       // 42 is neither a standard nor a known exception type: the report uses the
                       // generic text and does not show errno's ENOENT.
                       throw 42;
                   },
                   "shutdown\nzepho: Guard test app\nMessage :\nUnhandled Exception\\.\n\n"
                   "GetLastError \\(Informative\\) :\nNo system error\n\nTraceBack :\nNot available\n"},
        SGuardCase{
            "StandardException", true, false, []() -> int { throw std::out_of_range("vector index"); },
            "zepho: vector index\nshutdown\nzepho: Guard test app\nMessage :\nUnhandled Exception\\.\n\n"
            "GetLastError \\(Informative\\) :\nNo system error\n\nTraceBack :\nNot available\n"},
        SGuardCase{"SystemError", true, false,
                   []() -> int
                   { throw std::system_error(std::make_error_code(std::errc::permission_denied)); },
                   "zepho: [^\n]*\nshutdown\nzepho: Guard test app\nMessage :\nUnhandled Exception\\.\n\n"
                   "GetLastError \\(Informative\\) :\n" +
                       std::make_error_code(std::errc::permission_denied).message() +
                       "\n\nTraceBack :\nNot available\n"},
        SGuardCase{"AnythingElseWithAPendingFatalError", true, false,
                   []() -> int
                   {
                       try
                       {
                           FatalError("Part %d has no end.", 3);
                       }
                       catch (const CUserException&)
                       {
                       }
                       throw 42;
                   },
                   "shutdown\nzepho: Guard test app\nPart 3 has no end\\.\n"}),
    [](const ::testing::TestParamInfo<SGuardCase>& info) { return std::string(info.param.label); });

// A normal return passes through: RunGuarded returns 0, the child maps it to 7, and the empty
// output shows that Shutdown was not called and nothing was reported.
TEST(GuardRun, ANormalEndReportsNothingAndKeepsTheStatus)
{
    const SChildRun run = RunInChild(
        []
        {
            CGuardTestApplication application;
            return RunGuarded({}, [] { return 0; }) == 0 ? 7 : 8;
        });
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.err, "");
}

// The exception from Shutdown is logged after "while shutting down:", and the report of the fatal
// error still follows with status 1.
TEST(GuardRun, AFailingShutdownDoesNotHideTheReport)
{
    const SChildRun run = RunInChild(
        []
        {
            CGuardTestApplication application(CGuardTestApplication::EShutdown::Throws);
            return RunGuarded({}, []() -> int { FatalError("Script error."); });
        });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "shutdown\nzepho: while shutting down: device lost\nzepho: Guard test app\nScript error.\n");
}

// The names listed after " Available are : ", one " - Name" line each.
std::vector<std::string> ListedNames(const std::string& err)
{
    std::vector<std::string> names;
    // Starts at the header, so the first getline takes the rest of the header line. The names end
    // at the first line without the " - " prefix or at the end of the output. The result is empty
    // when there is no header.
    const size_t list = err.find(" Available are : \n");
    if (list == std::string::npos) return names;
    std::istringstream lines(err.substr(list));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.starts_with(" - "))
        names.push_back(line.substr(3));
    return names;
}

// Checks nineteen names, with the first and last fixed, in unsigned byte order.
void ExpectNineteenLayersInByteOrder(const std::string& err)
{
    const std::vector<std::string> names = ListedNames(err);
    ASSERT_EQ(names.size(), 19u) << err;
    EXPECT_EQ(names.front(), "AnimGFXLayer");
    EXPECT_EQ(names.back(), "WaterText");
    EXPECT_TRUE(std::is_sorted(
        names.begin(), names.end(),
        [](const std::string& a, const std::string& b)
        {
            // Comparing as unsigned char gives byte order whatever the signedness of char.
            return std::lexicographical_compare(
                a.begin(), a.end(), b.begin(), b.end(),
                [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
        }))
        << err;
    // Upper case sorts before lower case: "Flash" is listed, the script's "flash" is not known.
    EXPECT_NE(std::find(names.begin(), names.end(), "Flash"), names.end());
}

// The factory throws a fatal error for the lower-case name; the guard's report gives the message
// followed by the list of known layers.
TEST(GuardRun, AnUnknownLayerListsTheNineteenLayerNamesInByteOrder)
{
    const SChildRun run = RunInChild(
        []
        {
            CGuardTestApplication application;
            return RunGuarded({},
                              []
                              {
                                  CLayerFactory::Instance().CreateLayer(nullptr, {}, "flash");
                                  return 0;
                              });
        });
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("shutdown\nzepho: Guard test app\nCould not find LayerEffect [flash].\n"))
        << run.err;
    ExpectNineteenLayersInByteOrder(run.err);
}

// --- the player ------------------------------------------------------------------------------------

class Player : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One folder per process id and test name under the temporary directory, so runs and tests
        // do not share files; an old folder is removed first, and the font image is copied from
        // the source tree's show folder.
        m_folder =
            fs::temp_directory_path() / ("zepho-guard-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        fs::copy_file(fs::path(ZEPHO_TEST_SOURCE_DIR) / ".." / "show" / "font1.png", m_folder / "font1.png");
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // A one-second show; with a layer name, the show creates that layer at its start.
    void WriteScript(const std::string& layer = "")
    {
        // Binary mode keeps the CRLF line ends exactly as written.
        std::ofstream script(m_folder / "Script.txt", std::ios::binary);
        script << "PART {\r\n";
        // The TIME -1 block creates the layer with StartTime 0, and the TIME 1 block ends the part
        // after one second.
        if (!layer.empty())
            script << "\tTIME -1 {\r\n\t\tCREATE \"" << layer
                   << "\" {\r\n\t\t\tStartTime 0;\r\n\t\t};\r\n\t};\r\n";
        script << "\tTIME 1 {\r\n\t\tEND;\r\n\t};\r\n}\r\n";
    }

    SChildRun Play(const std::vector<std::string>& switches,
                   const std::vector<std::pair<std::string, std::string>>& environment = {})
    {
        // The player from the build folder, playing the test folder headless into a video file at
        // 320x240; the test's switches come after these.
        std::vector<std::string> arguments = {
            std::string(ZEPHO_BINARY_DIR) + "/zepho", "--data", m_folder.string(), "--headless", "--video",
            (m_folder / "out.avi").string(),          "--size", "320x240"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        // The environment entries are set only in the child, before it runs the player.
        return RunProgram(arguments, environment);
    }

    fs::path m_folder;
};

TEST_F(Player, AnUnknownLayerEndsTheRunWithTheMessageAndTheListOfNames)
{
    // An unknown layer name, so the run fails when the show starts.
    WriteScript("flash");
    const SChildRun run = Play({});
    EXPECT_EQ(run.status, 1) << run.err;
    // The report carries the title of the show being played: its folder's name.
    EXPECT_NE(run.err.find("zepho: " + m_folder.filename().string() +
                           "\nCould not find LayerEffect [flash].\n Available are : \n"),
              std::string::npos)
        << run.err;
    // Reported once: the fatal error is not echoed besides the report.
    EXPECT_EQ(run.err.find("Could not find LayerEffect"), run.err.rfind("Could not find LayerEffect"))
        << run.err;
    ExpectNineteenLayersInByteOrder(run.err);
}

TEST_F(Player, AnInjectedFaultGivesAReadableReportWithASymbolicTraceback)
{
    WriteScript();
    // TraceEx switches tracing on; the environment variable makes the player raise a division by
    // zero in InjectedDivision.
    const SChildRun run = Play({"TraceEx"}, {{"ZEPHO_TEST_FAULT", "divide"}});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("zepho: " + m_folder.filename().string() +
                                                      "\nException INT_DIVIDE_BY_ZERO at "
                                                      "address 0x" +
                                                      kHex16 + "\\.\nRegisters      : RAX=")))
        << run.err;
    EXPECT_TRUE(std::regex_search(
        run.err, std::regex("Traceback :\n\n\t\\(anonymous namespace\\)::InjectedDivision\\(int\\)"
                            "( \\[clone [^\\]]*\\])? \\+ [0-9A-F]+\n")))
        << run.err;
    // The player's main function appears further up the traceback.
    EXPECT_NE(run.err.find("\tZephoMain(int, char**) + "), std::string::npos) << run.err;
}

TEST_F(Player, InjectedFaultsWithoutTraceEx)
{
    WriteScript();
    // $ makes the access line the end of the output.
    const SChildRun nullWrite = Play({}, {{"ZEPHO_TEST_FAULT", "null-write"}});
    EXPECT_EQ(nullWrite.status, 1) << nullWrite.err;
    EXPECT_TRUE(std::regex_search(
        nullWrite.err, std::regex("zepho: " + m_folder.filename().string() +
                                  "\nUnhandled exception : \nException "
                                  "ACCESS_VIOLATION \\(0xC0000005\\) at address 0x" +
                                  kHex16 + "\\.\nTrying to write address 0x0000000000000000\\.\n$")))
        << nullWrite.err;
    // A fault after a fatal error reports the fatal error's message, at the very end of the
    // output.
    const SChildRun fatal = Play({}, {{"ZEPHO_TEST_FAULT", "fatal-then-fault"}});
    EXPECT_EQ(fatal.status, 1) << fatal.err;
    EXPECT_TRUE(fatal.err.ends_with("zepho: " + m_folder.filename().string() + "\nInjected fatal error.\n"))
        << fatal.err;
}

// Before a script is read the reports go by the program's name: no show is being played yet.
TEST_F(Player, AnErrorBeforeTheScriptIsReadCarriesTheProgramsName)
{
    WriteScript();
    // A second --size follows the default 320x240; the run fails while finding a video mode,
    // before any script is read.
    const SChildRun run = Play({"--size", "17x13"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("zepho: zepho\nCound not find any matching VideoMode"), std::string::npos)
        << run.err;
}
// SIGABRT (abort, std::terminate, an exception escaping a thread, the C library's heap checks) is
// reported like a processor fault, named ABORT, and the run ends with status 1.
TEST_F(Player, AnAbortIsReportedLikeAFault)
{
    // Each fault is run twice, traced and plain; both are described as ABORT and end with status
    // 1.
    WriteScript();
    for (const char* fault : {"abort", "terminate"})
    {
        const SChildRun traced = Play({"TraceEx"}, {{"ZEPHO_TEST_FAULT", fault}});
        EXPECT_EQ(traced.status, 1) << fault << "\n" << traced.err;
        EXPECT_TRUE(std::regex_search(
            traced.err, std::regex("zepho: " + m_folder.filename().string() + "\n"
                                   "Exception ABORT at address 0x" + kHex16 +
                                   "\\.\nRegisters      : RAX=")))
            << fault << "\n"
            << traced.err;
        EXPECT_NE(traced.err.find("\tZephoMain(int, char**) + "), std::string::npos) << fault << "\n"
                                                                                     << traced.err;

        const SChildRun plain = Play({}, {{"ZEPHO_TEST_FAULT", fault}});
        EXPECT_EQ(plain.status, 1) << fault << "\n" << plain.err;
        // Plain: the header and the description only, with nothing after them.
        EXPECT_TRUE(
            std::regex_search(plain.err, std::regex("zepho: " + m_folder.filename().string() + "\n"
                                   "Unhandled exception : "
                                                    "\nException ABORT at address 0x" +
                                                    kHex16 + "\\.\n$")))
            << fault << "\n"
            << plain.err;
    }
}

// A reporter that takes the report and never answers (stopped, hung) does not keep the crashed player
// alive: after a bounded wait the player writes the report itself and ends with status 1.
TEST_F(Player, AReporterThatNeverAnswersDoesNotKeepThePlayerAlive)
{
    WriteScript();
    // The environment makes the reporter hang; the player still writes the plain report itself, as
    // the last thing in the output.
    const SChildRun run = Play({}, {{"ZEPHO_TEST_FAULT", "divide"}, {"ZEPHO_TEST_REPORTER", "hang"}});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(std::regex_search(run.err,
                                  std::regex("zepho: " + m_folder.filename().string() + "\n"
                                   "Unhandled exception : \nException "
                                             "INT_DIVIDE_BY_ZERO at address 0x" +
                                             kHex16 + "\\.\n$")))
        << run.err;
}
} // namespace
