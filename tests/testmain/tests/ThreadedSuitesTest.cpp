#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <string>
#include <thread>

TOLVANE_THREADED_SUITE(MarkedThreads);
TOLVANE_THREADED_SUITE(MarkedValues);

namespace
{
void StartAThread()
{
    std::thread([] {}).join();
}

struct ChildRun
{
    int exitCode = -1;
    std::string output;
};

// This test program run once more on one disabled test: the tests below are that test's subjects.
ChildRun RunDisabledTest(const std::string& name)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QFileInfo("/proc/self/exe").symLinkTarget(),
                  {"--gtest_also_run_disabled_tests", QString::fromStdString("--gtest_filter=" + name)});
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAll().toStdString()};
}
}

TEST(UnmarkedThreads, DISABLED_StartsAThread) { StartAThread(); }
TEST(UnmarkedThreads, DISABLED_StartsNone) {}
TEST(MarkedThreads, DISABLED_StartsAThread) { StartAThread(); }

class MarkedValues : public ::testing::TestWithParam<int>
{
};
TEST_P(MarkedValues, DISABLED_StartsAThread) { StartAThread(); }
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
         "suite UnmarkedThreads is not marked as threaded, so the ThreadSanitizer run would leave it out. Add the "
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
        {"MarkedThreads", true},         {"Values/MarkedThreads", true}, {"MarkedThreads/3", true},
        {"Values/MarkedThreads/12", true}, {"MarkedThreadsToo", false},  {"Marked", false},
        {"MarkedThreads/Values", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThreadedSuites::IsMarked(c.name), c.marked) << c.name;
}
