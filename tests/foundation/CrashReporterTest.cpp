#include "foundation/CrashReporter.h"
#include "platform/DataFolders.h"
#include "platform/Paths.h"
#include "tests/testmain/TempHome.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gmock/gmock.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
constexpr const char* kChild = TOLVANE_CRASH_CHILD;
constexpr auto kDeadline = std::chrono::seconds(20);

// Waits until every child of this process has ended, the processes the crashed child left behind included
// (the diagnostics tool or the notice its handler started): they write into the test's data home, which must
// not go before they end. False when one still ran at the deadline.
bool AwaitDescendants(std::chrono::steady_clock::time_point deadline)
{
    while (std::chrono::steady_clock::now() < deadline)
    {
        const pid_t done = ::waitpid(-1, nullptr, WNOHANG);
        if (done < 0 && errno == ECHILD)
            return true;
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// How a child process ended: the signal that killed it, or -1 when it exited or had to be killed. Returns
// once the processes it started have ended as well.
int WaitForEnd(pid_t pid, bool traced = false)
{
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    const auto ended = [deadline](int result)
    {
        EXPECT_TRUE(AwaitDescendants(deadline)) << "a process the crashed child started is still running";
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        return result;
    };
    while (std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid && WIFSIGNALED(status))
            return ended(WTERMSIG(status));
        if (done == pid && WIFEXITED(status))
            return ended(-1);
        if (done == pid && traced && WIFSTOPPED(status))
        {
            // Act as a debugger that passes every signal on.
            const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
            ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    return -1;
}

// Starts the crash child; until WaitForEnd, the processes it leaves behind become this process's children.
pid_t StartChild(const char* mode, bool traced = false)
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (traced)
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execl(kChild, kChild, mode, static_cast<char*>(nullptr));
        ::_exit(126);
    }
    return pid;
}

// Waits for a file that a grandchild writes whole; empty when it does not come.
std::string AwaitFile(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ReadWholeFile(path);
}

struct CrashFolder
{
    std::string folder = ProductFolder(DataRoot::Common, kCrashDumpsProduct, false);
    std::string name = FileNamePart(kChild);
    std::string report = folder + name + "_CrashReport.txt";
    std::string dump = folder + name + "_CrashDump.dmp";
};

template <typename T> T At(const std::string& bytes, std::size_t offset)
{
    T value{};
    if (offset + sizeof value <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

struct CrashCase
{
    const char* mode;
    int signal;
    const char* exception;
    std::uint32_t code;
    const char* access; // empty when the report has no access line
};

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << c.mode;
}

class CrashChildTest : public ::testing::TestWithParam<CrashCase>
{
};

TEST_P(CrashChildTest, WritesReportAndDumpThenStartsTheTool)
{
    const CrashCase& c = GetParam();
    TempHome home;
    const CrashFolder files;
    EXPECT_EQ(WaitForEnd(StartChild(c.mode)), c.signal);

    const std::string tool = AwaitFile(home.Path() + "diagnostics-args.txt");
    EXPECT_EQ(tool, FolderPart(BuildPath(kChild)) + std::string(kDiagnosticsToolName) + "\n/e\n" +
                        files.folder + files.name + ".exe\n");

    const std::string report = ReadWholeFile(files.report);
    EXPECT_THAT(report, HasSubstr(files.name + " caused " + c.exception + " \r\nin module "));
    if (*c.access)
        EXPECT_THAT(report, HasSubstr(std::string("Access violation caused by ") + c.access + ".\r\n\r\n"));
    else
        EXPECT_THAT(report, Not(HasSubstr("Access violation caused by")));
    for (const std::string& section :
         {"Crash dump dumped in " + files.dump + ".\r\n\r\nError occurred at ", std::string(", run by "),
          std::string("Operating system:  "), std::string(" MBytes user address space free.\r\n"),
          std::string("\r\nContext:\r\nRDI:    0x"), std::string("\r\nBytes at CS:EIP:\r\n"),
          std::string("\r\n\r\nStack:\r\n0x"), "Module 1\r\n" + BuildPath(kChild) + "\r\nFile Size:  ",
          std::string("libc.so"), std::string(kCrashReportEnd)})
        EXPECT_THAT(report, HasSubstr(section));
    EXPECT_THAT(report, Not(HasSubstr("?? ")));

    // The dump: magic, the exception code, registers, the stack copy from the stack pointer, the map.
    const std::string dump = ReadWholeFile(files.dump);
    ASSERT_GT(dump.size(), 200u);
    EXPECT_EQ(dump.substr(0, 8), "TVCRDMP1");
    EXPECT_EQ(At<std::uint32_t>(dump, 16), c.code);
    ASSERT_EQ(At<std::uint32_t>(dump, 32), 20u);
    const std::size_t registers = 36;
    const auto rip = At<std::uint64_t>(dump, registers + 6 * 8);
    const auto rsp = At<std::uint64_t>(dump, registers + 10 * 8);
    const std::size_t stack = registers + 20 * 8;
    // From the stack pointer, or after a stack overflow that left it in the guard page, from the stack just
    // above it (a frame that probes below its stack pointer overflows with the pointer still readable).
    const auto stackAddress = At<std::uint64_t>(dump, stack);
    if (c.code == 0xC00000FD)
        EXPECT_TRUE(stackAddress >= rsp && stackAddress - rsp <= 0x10000)
            << std::hex << stackAddress << " " << rsp;
    else
        EXPECT_EQ(stackAddress, rsp);
    const auto stackSize = At<std::uint32_t>(dump, stack + 8);
    EXPECT_GT(stackSize, 0u);
    EXPECT_LE(stackSize, 0x3000u);
    const std::size_t code = stack + 12 + stackSize;
    EXPECT_EQ(At<std::uint64_t>(dump, code), rip);
    EXPECT_EQ(At<std::uint32_t>(dump, code + 8), 16u);
    EXPECT_THAT(dump.substr(code + 12 + 16), HasSubstr("[stack]"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashChildTest,
    ::testing::Values(CrashCase{"write-null", SIGSEGV, "an Access Violation (0xc0000005)", 0xC0000005,
                                "write to location 0x00000000"},
                      CrashCase{"read-bad", SIGSEGV, "an Access Violation (0xc0000005)", 0xC0000005,
                                "read from location 0x00000010"},
                      // A signal sent by raise() has no faulting address.
                      CrashCase{"raise-segv", SIGSEGV, "an Access Violation (0xc0000005)", 0xC0000005, ""},
                      CrashCase{"divide", SIGFPE, "an Integer Divide by Zero (0xc0000094)", 0xC0000094, ""},
                      CrashCase{"overflow", SIGSEGV, "a Stack Overflow (0xc00000fd)", 0xC00000FD, ""},
                      // The body of a worker thread overflows its own stack.
                      CrashCase{"thread-overflow", SIGSEGV, "a Stack Overflow (0xc00000fd)", 0xC00000FD, ""},
                      CrashCase{"throw", SIGABRT, "a Microsoft C++ Exception (0xe06d7363)", 0xE06D7363, ""},
                      CrashCase{"abort", SIGABRT, "an Unknown exception type (0x40000015)", 0x40000015, ""}),
    [](const auto& info)
    {
        std::string name = info.param.mode;
        std::erase(name, '-');
        return name;
    });

TEST(CrashReporterTest, WithoutTheToolTheProgramShowsTheNotice)
{
    TempHome home;
    const CrashFolder files;
    EXPECT_EQ(WaitForEnd(StartChild("no-tool")), SIGSEGV);
    EXPECT_EQ(AwaitFile(home.Path() + "notice-args.txt"),
              BuildPath(kChild) + "\n" + std::string(kCrashNoticeArgument) + "\n" + files.name + "\n");
    EXPECT_THAT(ReadWholeFile(files.report), HasSubstr(std::string(kCrashReportEnd)));
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "diagnostics-args.txt"));
}

TEST(CrashReporterTest, ASecondThreadFaultingMeanwhileWaitsForTheWholeReport)
{
    // The race is lost only now and then; every run must give the whole report.
    for (int run = 0; run < 8; ++run)
    {
        TempHome home;
        const CrashFolder files;
        EXPECT_EQ(WaitForEnd(StartChild("two-threads")), SIGSEGV);
        EXPECT_THAT(ReadWholeFile(files.report), HasSubstr(std::string(kCrashReportEnd))) << "run " << run;
        EXPECT_THAT(ReadWholeFile(files.report), HasSubstr("Crash dump dumped in ")) << "run " << run;
    }
}

TEST(CrashReporterTest, OnAFullDiskThePreviousFilesStayAndTheReportTellsTheTruth)
{
    struct Case
    {
        const char* mode;
        bool reportFits; // the dump never does
    };
    for (const Case& c : {Case{"big-dump", true}, Case{"full-disk", false}})
    {
        TempHome home;
        const CrashFolder files;
        home.WriteFile(files.report.substr(home.Path().size()), "previous report");
        home.WriteFile(files.dump.substr(home.Path().size()), "previous dump");
        EXPECT_EQ(WaitForEnd(StartChild(c.mode)), SIGSEGV) << c.mode;

        EXPECT_EQ(ReadWholeFile(files.dump), "previous dump") << c.mode;
        const std::string report = ReadWholeFile(files.report);
        if (c.reportFits)
        {
            EXPECT_THAT(report, HasSubstr("Could not dump crash dump in " + files.dump + ".\r\n")) << c.mode;
            EXPECT_THAT(report, Not(HasSubstr("Crash dump dumped in"))) << c.mode;
            EXPECT_THAT(report, HasSubstr(std::string(kCrashReportEnd))) << c.mode;
        }
        else
            EXPECT_EQ(report, "previous report") << c.mode;
        EXPECT_FALSE(std::filesystem::exists(files.report + ".tmp")) << c.mode;
        EXPECT_FALSE(std::filesystem::exists(files.dump + ".tmp")) << c.mode;
    }
}

TEST(CrashReporterTest, SecondFaultInsideTheHandlerEndsTheProcess)
{
    for (const char* mode : {"refault", "refault-throw"})
    {
        TempHome home;
        const CrashFolder files;
        EXPECT_EQ(WaitForEnd(StartChild(mode)), SIGSEGV) << mode;
        EXPECT_FALSE(std::filesystem::exists(files.report)) << mode;
    }
}

TEST(CrashReporterTest, UnderADebuggerNothingIsWritten)
{
    TempHome home;
    const CrashFolder files;
    EXPECT_EQ(WaitForEnd(StartChild("write-null", true), true), SIGSEGV);
    EXPECT_FALSE(std::filesystem::exists(files.report));
    EXPECT_FALSE(std::filesystem::exists(files.dump));
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "diagnostics-args.txt"));
}

TEST(CrashReporterTest, OnlyOneInstanceInstallsAndRestoresOnExit)
{
    struct sigaction before
    {
    };
    ::sigaction(SIGSEGV, nullptr, &before);
    {
        CrashReporter first;
        CrashReporter second;
        EXPECT_TRUE(first.Installed());
        EXPECT_FALSE(second.Installed());
        struct sigaction during
        {
        };
        ::sigaction(SIGSEGV, nullptr, &during);
        EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
        EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
    }
    struct sigaction after
    {
    };
    ::sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    stack_t stack{};
    ::sigaltstack(nullptr, &stack);
    EXPECT_TRUE(stack.ss_flags & SS_DISABLE);
}
} // namespace
