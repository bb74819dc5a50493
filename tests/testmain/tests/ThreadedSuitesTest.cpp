#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdlib>
#include <string>
#include <thread>

TOLVANE_THREADED_SUITE(MarkedThreads);
TOLVANE_THREADED_SUITE(MarkedValues);
TOLVANE_THREADED_SUITE(MarkedTearDown);

namespace
{
void StartAThread()
{
    std::thread([] {}).join();
}

constexpr const char* kThreadBeforeMain = "TOLVANE_TEST_THREAD_BEFORE_MAIN";

// A static initialiser that starts a thread when the run asks for one: the subject of a test below.
[[maybe_unused]] const bool s_threadBeforeMain = []
{
    if (std::getenv(kThreadBeforeMain))
        StartAThread();
    return true;
}();

struct ChildRun
{
    int exitCode = -1;
    std::string output;
};

// This test program run once more with the arguments (and, when given, an environment variable set).
ChildRun RunThisProgram(const QStringList& arguments, const char* variable = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (variable)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(variable, "1");
        process.setProcessEnvironment(environment);
    }
    process.start(QFileInfo("/proc/self/exe").symLinkTarget(), arguments);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAll().toStdString()};
}

// This test program run once more on disabled tests: the tests below are their subjects.
ChildRun RunDisabledTest(const std::string& filter, const char* variable = nullptr)
{
    return RunThisProgram(
        {"--gtest_also_run_disabled_tests", QString::fromStdString("--gtest_filter=" + filter)}, variable);
}
} // namespace

// Registered first, so run first: a thread its tear-down starts must not count for the next suite.
class UnmarkedTearDown : public ::testing::Test
{
public:
    static void TearDownTestSuite() { StartAThread(); }
};
TEST_F(UnmarkedTearDown, DISABLED_StartsNoneItself)
{
}

class MarkedTearDown : public ::testing::Test
{
public:
    static void TearDownTestSuite() { StartAThread(); }
};
TEST_F(MarkedTearDown, DISABLED_StartsNoneItself)
{
}

TEST(UnmarkedThreads, DISABLED_StartsAThread)
{
    StartAThread();
}
TEST(UnmarkedThreads, DISABLED_StartsNone)
{
}
TEST(MarkedThreads, DISABLED_StartsAThread)
{
    StartAThread();
}

class MarkedValues : public ::testing::TestWithParam<int>
{
};
TEST_P(MarkedValues, DISABLED_StartsAThread)
{
    StartAThread();
}
INSTANTIATE_TEST_SUITE_P(Some, MarkedValues, ::testing::Values(1));

TEST(ThreadedSuitesTest, ATestStartingAThreadFailsUnlessItsSuiteIsMarkedAndSaysHowToMarkIt)
{
    if (ThreadedSuites::ThreadsStarted() < 0)
        GTEST_SKIP() << "sanitizer builds do not count threads";
    const struct
    {
        const char* test;
        int exitCode;
        const char* saying;
    } cases[] = {
        {"UnmarkedThreads.DISABLED_StartsAThread", 1,
         "suite UnmarkedThreads is not marked as threaded, so the ThreadSanitizer run would leave it out. "
         "Add the "
         "line\nTOLVANE_THREADED_SUITE(UnmarkedThreads);\n"},
        {"UnmarkedThreads.DISABLED_StartsNone", 0, "[  PASSED  ] 1 test"},
        {"MarkedThreads.DISABLED_StartsAThread", 0, "[  PASSED  ] 1 test"},
        {"Some/MarkedValues.DISABLED_StartsAThread/0", 0, "[  PASSED  ] 1 test"},
    };
    for (const auto& c : cases)
    {
        const ChildRun run = RunDisabledTest(c.test);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.test << "\n" << run.output;
        EXPECT_NE(run.output.find(c.saying), std::string::npos) << c.test << "\n" << run.output;
    }
}

TEST(ThreadedSuitesTest, GoogleTestsNamesOfParameterizedAndTypedSuitesAreMatchedByTheSuiteAlone)
{
    const struct
    {
        const char* name;
        bool marked;
    } cases[] = {
        {"MarkedThreads", true},           {"Values/MarkedThreads", true}, {"MarkedThreads/3", true},
        {"Values/MarkedThreads/12", true}, {"MarkedThreadsToo", false},    {"Marked", false},
        {"MarkedThreads/Values", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThreadedSuites::IsMarked(c.name), c.marked) << c.name;
}

// A thread started by a suite's tear-down is the suite's, not the next suite's; one started before main fails
// the run and names where it was started.
TEST(ThreadedSuitesTest, ThreadsStartedInATearDownOrBeforeMainAreFound)
{
    if (ThreadedSuites::ThreadsStarted() < 0)
        GTEST_SKIP() << "sanitizer builds do not count threads";
    const ChildRun afterTearDown =
        RunDisabledTest("UnmarkedTearDown.DISABLED_StartsNoneItself:UnmarkedThreads.DISABLED_StartsNone");
    EXPECT_EQ(afterTearDown.exitCode, 1) << afterTearDown.output;
    EXPECT_NE(afterTearDown.output.find("The suite's TearDownTestSuite started 1 thread(s), but the suite "
                                        "UnmarkedTearDown is not marked as threaded"),
              std::string::npos)
        << afterTearDown.output;
    EXPECT_NE(afterTearDown.output.find("[       OK ] UnmarkedThreads.DISABLED_StartsNone"),
              std::string::npos)
        << afterTearDown.output;
    EXPECT_NE(afterTearDown.output.find("[  FAILED  ] UnmarkedTearDown: SetUpTestSuite or TearDownTestSuite"),
              std::string::npos)
        << afterTearDown.output;

    const ChildRun marked = RunDisabledTest("MarkedTearDown.*");
    EXPECT_EQ(marked.exitCode, 0) << marked.output;

    const ChildRun beforeMain = RunDisabledTest("UnmarkedThreads.DISABLED_StartsNone", kThreadBeforeMain);
    EXPECT_EQ(beforeMain.exitCode, 1) << beforeMain.output;
    EXPECT_NE(beforeMain.output.find("1 thread(s) started before main, by a static initialiser"),
              std::string::npos)
        << beforeMain.output;
    EXPECT_NE(beforeMain.output.find("tolvane_testmain_tests"), std::string::npos) << beforeMain.output;
}

// The list the ThreadSanitizer run takes: every suite the program marks, wherever the mark stands, and
// nothing else; no test runs.
TEST(ThreadedSuitesTest, TheProgramListsTheSuitesItMarks)
{
    const ChildRun run = RunThisProgram({"--tolvane_list_threaded_suites"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "LogCaptureTest\nMarkedTearDown\nMarkedThreads\nMarkedValues\n");
}
