#include "tests/testmain/ThreadedSuites.h"
#include "tests/testmain/TempHome.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStringList>
#include <QThreadPool>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

TOLVANE_THREADED_SUITE(MarkedThreads);
TOLVANE_THREADED_SUITE(MarkedValues);
TOLVANE_THREADED_SUITE(MarkedTearDown);

namespace
{
void StartAThread()
{
    std::thread([] {}).join();
}

// A task on Qt's global thread pool, run on one of its threads. The pool keeps its threads: waitForDone would
// end them.
void HandATaskToThePool()
{
    QSemaphore done;
    QThreadPool::globalInstance()->start([&done] { done.release(); });
    done.acquire();
}

// Converts an image large enough that Qt spreads the work over its global thread pool, starting its threads:
// Qt's own work.
void ConvertAnImage()
{
    QImage image(1024, 1024, QImage::Format_ARGB4444_Premultiplied);
    image.fill(Qt::gray);
    EXPECT_FALSE(image.convertToFormat(QImage::Format_RGB30).isNull());
}

long ThreadsRunning()
{
    return static_cast<long>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                           std::filesystem::directory_iterator()));
}

constexpr const char* kThreadBeforeMain = "TOLVANE_TEST_THREAD_BEFORE_MAIN";
// "SetUp" or "TearDown": where the global environment below starts a thread.
constexpr const char* kThreadInEnvironment = "TOLVANE_TEST_THREAD_IN_ENVIRONMENT";

// A static initialiser that starts a thread when the run asks for one: the subject of a test below.
[[maybe_unused]] const bool s_threadBeforeMain = []
{
    if (std::getenv(kThreadBeforeMain))
        StartAThread();
    return true;
}();

// A global environment that starts a thread where the run asks for one: the subject of a test below.
class ThreadStartingEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { StartIn("SetUp"); }
    void TearDown() override { StartIn("TearDown"); }

private:
    static void StartIn(const std::string& phase)
    {
        if (const char* asked = std::getenv(kThreadInEnvironment); asked && asked == phase)
            StartAThread();
    }
};
[[maybe_unused]] ::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new ThreadStartingEnvironment);

struct ChildRun
{
    int exitCode = -1;
    std::string output;
};

// A program run with the arguments (and, when given, an environment variable set).
ChildRun RunProgram(const QString& program, const QStringList& arguments, const char* variable = nullptr,
                    const char* value = "1")
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (variable)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(variable, value);
        process.setProcessEnvironment(environment);
    }
    process.start(program, arguments);
    // However long a busy machine makes it take: the test's own time limit ends a program that hangs.
    if (!process.waitForFinished(-1))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAll().toStdString()};
}

QString ThisProgram()
{
    return QFileInfo("/proc/self/exe").symLinkTarget();
}

// This test program run once more with the arguments.
ChildRun RunThisProgram(const QStringList& arguments, const char* variable = nullptr, const char* value = "1")
{
    return RunProgram(ThisProgram(), arguments, variable, value);
}

// This test program run once more on disabled tests: the tests below are their subjects.
ChildRun RunDisabledTest(const std::string& filter, const char* variable = nullptr, const char* value = "1")
{
    return RunThisProgram(
        {"--gtest_also_run_disabled_tests", QString::fromStdString("--gtest_filter=" + filter)}, variable,
        value);
}

// A run of disabled tests, how it must end and what its output must say.
struct ExpectedRun
{
    std::string tests;
    int exitCode;
    std::string saying;
};

void ExpectRuns(const std::vector<ExpectedRun>& runs)
{
    for (const ExpectedRun& expected : runs)
    {
        const ChildRun run = RunDisabledTest(expected.tests);
        EXPECT_EQ(run.exitCode, expected.exitCode) << expected.tests << "\n" << run.output;
        EXPECT_NE(run.output.find(expected.saying), std::string::npos) << expected.tests << "\n"
                                                                       << run.output;
    }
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
TEST(MarkedThreads, DISABLED_HandsATaskToThePool)
{
    HandATaskToThePool();
}

// Registered after MarkedThreads, so run after it.
TEST(UnmarkedPool, DISABLED_ConvertsAnImage)
{
    ConvertAnImage();
}
TEST(UnmarkedPool, DISABLED_HandsATaskToAThreadQtStarted)
{
    ConvertAnImage();
    const long threads = ThreadsRunning();
    HandATaskToThePool();
    ASSERT_EQ(ThreadsRunning(), threads) << "the task ran on a thread Qt had started";
}
TEST(UnmarkedPool, DISABLED_HandsATaskToThePool)
{
    HandATaskToThePool();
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
    ExpectRuns({
        {"UnmarkedThreads.DISABLED_StartsAThread", 1,
         "suite UnmarkedThreads is not marked as threaded, so the ThreadSanitizer run would leave it out. "
         "Add the "
         "line\nTOLVANE_THREADED_SUITE(UnmarkedThreads);\n"},
        {"UnmarkedThreads.DISABLED_StartsNone", 0, "[  PASSED  ] 1 test"},
        {"MarkedThreads.DISABLED_StartsAThread", 0, "[  PASSED  ] 1 test"},
        {"Some/MarkedValues.DISABLED_StartsAThread/0", 0, "[  PASSED  ] 1 test"},
    });
}

// A task handed to a thread pool runs on a thread the pool may have started long before, for Qt's own work or
// for an earlier suite's test: it is the test's all the same, as a thread it started would be. Qt's own tasks
// are not counted.
TEST(ThreadedSuitesTest, ATaskHandedToAThreadPoolCountsWhicheverThreadRunsIt)
{
    if (ThreadedSuites::ThreadsStarted() < 0)
        GTEST_SKIP() << "sanitizer builds do not count threads";
    const std::string unmarked =
        "The test started 1 task(s) on a thread pool's threads, but its suite "
        "UnmarkedPool is not marked as threaded, so the ThreadSanitizer run would leave it "
        "out.";
    const std::string afterAMarkedSuite =
        "MarkedThreads.DISABLED_HandsATaskToThePool:UnmarkedPool.DISABLED_HandsATaskToThePool";
    ExpectRuns({
        {"UnmarkedPool.DISABLED_HandsATaskToAThreadQtStarted", 1, unmarked},
        {afterAMarkedSuite, 1, "[       OK ] MarkedThreads.DISABLED_HandsATaskToThePool"},
        {afterAMarkedSuite, 1, unmarked},
        {"UnmarkedPool.DISABLED_ConvertsAnImage", 0, "[  PASSED  ] 1 test"},
        {"MarkedThreads.DISABLED_HandsATaskToThePool", 0, "[  PASSED  ] 1 test"},
    });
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

// Threads a global environment starts, in its SetUp before the first suite or in its TearDown after the
// last, belong to no suite: each fails the run, and the tests still run.
TEST(ThreadedSuitesTest, ThreadsAGlobalEnvironmentStartsFailTheRun)
{
    if (ThreadedSuites::ThreadsStarted() < 0)
        GTEST_SKIP() << "sanitizer builds do not count threads";
    const struct
    {
        const char* phase;
        const char* saying;
    } cases[] = {
        {"SetUp", "1 thread(s) started by a global test environment's SetUp."},
        {"TearDown",
         "1 thread(s) started after the last test suite, by a global test environment's TearDown."},
    };
    for (const auto& c : cases)
    {
        const ChildRun run =
            RunDisabledTest("UnmarkedThreads.DISABLED_StartsNone", kThreadInEnvironment, c.phase);
        EXPECT_EQ(run.exitCode, 1) << c.phase << "\n" << run.output;
        EXPECT_NE(run.output.find(c.saying), std::string::npos) << c.phase << "\n" << run.output;
        EXPECT_NE(run.output.find("[       OK ] UnmarkedThreads.DISABLED_StartsNone"), std::string::npos)
            << c.phase << "\n"
            << run.output;
    }
}

// The ThreadSanitizer run (scripts/sanitize.sh) asks every test program of the build for the suites it
// marks, and its ctest selection takes the tests of those suites under every name ctest gives them (the
// suite's run, a test's own run, parameterized and typed suites), and no other test.
TEST(ThreadedSuitesTest, TheThreadSanitizerRunTakesTheTestsOfTheSuitesTheProgramsMark)
{
    // The script's own functions, on a build whose programs are this one and one that marks nothing, and
    // on ctest names as the build gives them.
    const TempHome scratch;
    const std::vector<std::string> names = {
        "MarkedThreads.*",      "Some/MarkedValues.*",
        "MarkedValues/0.*",     "MarkedTearDown.DISABLED_StartsNoneItself",
        "LogCaptureTest.*",     "MarkedThreadsToo.*",
        "UnmarkedThreads.*",    "Some/UnmarkedThreads/3.*",
        "ThreadedSuitesTest.*", "XMarkedThreads.*",
    };
    std::string tests;
    for (const std::string& name : names)
        tests += "add_test([=[" + name + "]=] true)\n";
    scratch.WriteFile("ctest/CTestTestfile.cmake", tests);
    const QString script = QStringLiteral(R"(set -euo pipefail
export TOLVANE_ROOT="$1" TOLVANE_BUILD_DIR="$2/build"
source "$TOLVANE_ROOT/scripts/setup.sh"
source "$TOLVANE_ROOT/scripts/sanitize.sh"
tolvane_build() { :; } # the programs are built
tolvane_threaded_suites "$2/list"
cat "$2/list"
regex=$(tolvane_tsan_tests "$2/list")
cd "$2/ctest" && "$3" -N --tests-regex "$regex" | sed -n 's/^ *Test *#[0-9]*: //p')");
    const auto runScript = [&](const std::string& programs)
    {
        scratch.WriteFile("build/tests/programs.txt", programs);
        return RunProgram("bash", {"-c", script, "bash", TOLVANE_SOURCE_DIR,
                                   QString::fromStdString(scratch.Path()), TOLVANE_CTEST});
    };

    const ChildRun run = runScript(ThisProgram().toStdString() + "\n/bin/true\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "tolvane_testmain_tests LogCaptureTest MarkedTearDown MarkedThreads MarkedValues\n"
                          "MarkedThreads.*\nSome/MarkedValues.*\nMarkedValues/0.*\n"
                          "MarkedTearDown.DISABLED_StartsNoneItself\nLogCaptureTest.*\n");

    // A program that cannot list its suites stops the run, which would otherwise leave them out.
    const ChildRun failed = runScript(ThisProgram().toStdString() + "\n/bin/false\n");
    EXPECT_NE(failed.exitCode, 0) << failed.output;
    EXPECT_NE(failed.output.find("Listing the threaded suites of /bin/false failed"), std::string::npos)
        << failed.output;
}

namespace
{
// Runs `body` in bash with the suite's own functions (scripts/setup.sh), in a scratch folder ($scratch) that
// holds the runs' markers and temporary folders, and folders that stand for /tmp ($tmp) and /dev/shm ($shm),
// so that nothing is made outside it even when the test is stopped; the output ends with the markers left
// ("runs: ").
ChildRun RunSuiteScript(const QString& body)
{
    const TempHome scratch;
    const QString script = QStringLiteral(R"sh(set -euo pipefail
export TOLVANE_ROOT="$1" TOLVANE_RUNS_DIR="$2/runs" TMPDIR="$2"
export TOLVANE_CHECK_TMP="$2/tmp" TOLVANE_CHECK_SHM="$2/shm"
scratch=$2 tmp=$2/tmp shm=$2/shm
mkdir "$tmp" "$shm"
source "$TOLVANE_ROOT/scripts/setup.sh"
)sh") + body + QStringLiteral(R"sh(
echo "runs: $(ls -A "$scratch/runs")")sh");
    return RunProgram("bash",
                      {"-c", script, "bash", TOLVANE_SOURCE_DIR, QString::fromStdString(scratch.Path())});
}
} // namespace

// The leftover check of a run of the suite (scripts/setup.sh), beside another run: it names and removes what
// its own run left in its temporary folder and what bears the run's mark outside it (the tests' short
// folders and the runtime folder in /tmp, shared memory blocks), ends the run's processes, and leaves
// alone what the other run made and what no run marked (a test program run by hand).
TEST(SuiteRunsTest, TheCheckRemovesWhatItsRunLeftAndNothingElse)
{
    const ChildRun run = RunSuiteScript(QStringLiteral(R"sh(user=$(id -u)
# What a run's program and tests make outside its temporary folder, by its mark.
makes() {
    mkdir "$tmp/tv-$1-abcdef" "$tmp/tolvane-$user-$1"
    echo bytes >"$shm/tolvane-$user-$1-0123456789abcdef-Block"
}
tolvane_run_begin
first=$tolvane_run_id first_folder=$tolvane_run_folder first_marker=$tolvane_run_marker first_holder=$tolvane_run_holder
tolvane_run_begin
second=$tolvane_run_id second_folder=$tolvane_run_folder second_marker=$tolvane_run_marker second_holder=$tolvane_run_holder
makes "$first"
makes "$second"
mkdir "$first_folder/config"
touch "$first_folder/config/left.xml" "$second_folder/running.xml"
# Left running by a test of the run, and not this shell's own child.
left_running=$(TOLVANE_RUN_ID=$first bash -c 'sleep 300 >/dev/null 2>&1 & echo $!')
# Made by no run: a test program run by hand, whose names hold the run's mark elsewhere.
unmarked=("$tmp/tolvane-test-$first" "$shm/tolvane-$user-0123456789abcdef-$first")
mkdir "${unmarked[0]}"
echo bytes >"${unmarked[1]}"
# Its lines read the same whatever the marks and process ids.
named() { sed -E "s|$scratch/|SCRATCH/|; s/$first/FIRST/g; s/-$user-/-UID-/g; s/^ +[0-9]+ /    PID /"; }
if tolvane_check_left "$first_folder" "$first" | named; then echo "check: passed"; else echo "check: failed"; fi
# Ended: gone, or not yet reaped by whoever took it over.
alive() { local state; state=$(ps -o stat= -p "$1") && [[ "$state" != Z* ]]; }
for _ in $(seq 100); do alive "$left_running" || break; sleep 0.05; done
alive "$left_running" || echo "the process left was ended"
tolvane_run_marker=$first_marker tolvane_run_holder=$first_holder
tolvane_run_end
for path in "$first_folder" "$tmp/tv-$first-abcdef" "$tmp/tolvane-$user-$first" \
            "$shm/tolvane-$user-$first-0123456789abcdef-Block"; do
    [ ! -e "$path" ] || echo "not removed: $path"
done
for path in "$second_folder/running.xml" "$tmp/tv-$second-abcdef" "$tmp/tolvane-$user-$second" \
            "$shm/tolvane-$user-$second-0123456789abcdef-Block" "${unmarked[@]}"; do
    [ -e "$path" ] || echo "removed: $path"
done
rm -r "${unmarked[@]}"
rm "$second_folder/running.xml"
tolvane_check_left "$second_folder" "$second" | sed -E "s|$scratch/|SCRATCH/|; s/$second/SECOND/g; s/-$user-/-UID-/g" ||
    echo "check: failed"
tolvane_run_marker=$second_marker tolvane_run_holder=$second_holder
tolvane_run_end)sh"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "The tests left processes running:\n"
                          "    PID sleep 300\n"
                          "The tests left in their temporary folder (2 files and folders):\n"
                          "    config\n"
                          "    config/left.xml\n"
                          "The tests left outside their temporary folder:\n"
                          "    SCRATCH/shm/tolvane-UID-FIRST-0123456789abcdef-Block\n"
                          "    SCRATCH/tmp/tolvane-UID-FIRST\n"
                          "    SCRATCH/tmp/tv-FIRST-abcdef\n"
                          "check: failed\n"
                          "the process left was ended\n"
                          "The tests left outside their temporary folder:\n"
                          "    SCRATCH/shm/tolvane-UID-SECOND-0123456789abcdef-Block\n"
                          "    SCRATCH/tmp/tolvane-UID-SECOND\n"
                          "    SCRATCH/tmp/tv-SECOND-abcdef\n"
                          "check: failed\n"
                          "runs: \n");
}

// A run stopped by a signal removes what it made before it ends; what a run killed outright left (its
// marker held by nobody) goes at the next run's start, and a run that goes on keeps its folder.
TEST(SuiteRunsTest, WhatAStoppedRunMadeGoesAndARunThatGoesOnKeepsItsOwn)
{
    const ChildRun run = RunSuiteScript(
        QStringLiteral(R"sh(gone() { for path; do [ ! -e "$path" ] || echo "not removed: $path"; done; }
# Stopped while its tests run: the tests' stand-in makes its files and waits.
ctest() {
    mkdir "$tmp/tv-$TOLVANE_RUN_ID-abcdef"
    touch "$TMPDIR/file"
    echo "$TOLVANE_RUN_ID $TMPDIR" >"$scratch/stopped.new"
    mv "$scratch/stopped.new" "$scratch/stopped"
    sleep 300 &
    wait $!
}
(tolvane_ctest 2>&1) &
runner=$!
until [ -e "$scratch/stopped" ]; do sleep 0.05; done
read -r stopped stopped_folder <"$scratch/stopped"
kill -TERM "$runner"
wait "$runner" && echo "stopped run: ended" || echo "stopped run: ended by its signal ($?)"
gone "$stopped_folder" "$tmp/tv-$stopped-abcdef"
unset -f ctest
# Killed outright: its shell gone, its marker stays, held by nobody.
bash -c 'source "$TOLVANE_ROOT/scripts/setup.sh"; tolvane_run_begin
         mkdir "$TOLVANE_CHECK_TMP/tv-$tolvane_run_id-abcdef"; touch "$tolvane_run_folder/file"
         echo "$tolvane_run_id $tolvane_run_folder $tolvane_run_marker"' >"$scratch/killed"
read -r killed killed_folder killed_marker <"$scratch/killed"
until flock --nonblock --shared "$killed_marker" true; do sleep 0.05; done
tolvane_run_begin >"$scratch/begun"
sed "s|$killed_folder|KILLED|" "$scratch/begun"
first=$tolvane_run_id first_folder=$tolvane_run_folder first_marker=$tolvane_run_marker first_holder=$tolvane_run_holder
gone "$killed_folder" "$tmp/tv-$killed-abcdef" "$killed_marker"
touch "$first_folder/running.xml"
tolvane_run_begin
[ -e "$first_folder/running.xml" ] && echo "the run that goes on keeps its folder"
tolvane_check_left "$tolvane_run_folder" "$tolvane_run_id"
tolvane_run_end
rm "$first_folder/running.xml"
tolvane_check_left "$first_folder" "$first"
tolvane_run_marker=$first_marker tolvane_run_holder=$first_holder
tolvane_run_end)sh"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "The run was stopped; what it made is removed.\n"
                          "stopped run: ended by its signal (143)\n"
                          "Removing what a run of the suite that was stopped left: KILLED\n"
                          "the run that goes on keeps its folder\n"
                          "runs: \n");
}

// CI's phases (scripts/phases.sh): every phase runs whatever the ones before it did, and the summary gives
// each phase's result, time and the processor time its processes took, the processes they started included.
TEST(PhasesTest, TheSummaryGivesEachPhasesResultTimeAndProcessorTime)
{
    const QString script = QStringLiteral(R"sh(source "$1/scripts/phases.sh"
# Burns two seconds of processor time in a process of its own, however busy the machine is.
burn() {
    bash -c 'ticks=$((2 * $(getconf CLK_TCK)))
             while read -r stat </proc/$BASHPID/stat; do read -r -a f <<<"${stat##*) }";
                 [ $((f[11] + f[12])) -ge $ticks ] && break; done'
}
tolvane_phase "Burns two seconds" burn
tolvane_phase "Fails" bash -c 'exit 3'
tolvane_phase "Waits" sleep 0.1
tolvane_phase_summary)sh");
    const ChildRun run = RunProgram("bash", {"-c", script, "bash", TOLVANE_SOURCE_DIR});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const QString summary = QString::fromStdString(run.output).section(QStringLiteral("== Summary"), 1);
    // "   m:ss  CPU-seconds CPU-s  result (24 wide)  name"
    const QRegularExpression line(QStringLiteral(R"(\n +\d+:\d\d +(\d+) CPU-s  (.{24})  (.*))"));
    QStringList phases;
    for (auto match = line.globalMatch(summary); match.hasNext();)
    {
        const QRegularExpressionMatch phase = match.next();
        phases << phase.captured(3) + ": " + phase.captured(2).trimmed() + ", " +
                      (phase.captured(1).toInt() >= 2 ? "at least two CPU-seconds" : "less");
    }
    EXPECT_EQ(phases.join('\n').toStdString(), "Burns two seconds: passed, at least two CPU-seconds\n"
                                               "Fails: FAILED (exit code 3), less\n"
                                               "Waits: passed, less")
        << run.output;
    EXPECT_NE(run.output.find("== 1 of 3 phases failed"), std::string::npos) << run.output;
}
