#pragma once

#include <string>

// Marks a test suite whose tests start threads of the program (its data thread, a device's timer, the study
// store's syncer, the file closer, a remote channel's reader...): the ThreadSanitizer run takes exactly the
// suites marked so, as the test programs list them (--tolvane_list_threaded_suites). Put it beside the
// suite's tests, once for each suite:
//     TOLVANE_THREADED_SUITE(DataThreadTest);
// In plain builds a test (or a suite's TearDownTestSuite) that starts a thread, or hands a task to a thread
// pool (whose threads may have been started long before, by Qt or by an earlier suite), in an unmarked suite
// fails, so no such suite goes unseen, and so does a run in which a static initialiser started a thread;
// threads and tasks Qt starts for its own work (the raster painter's helpers, an image's conversion) are not
// counted.
#define TOLVANE_THREADED_SUITE(suite) TOLVANE_THREADED_SUITE_AT(suite, __COUNTER__)
#define TOLVANE_THREADED_SUITE_AT(suite, n) TOLVANE_THREADED_SUITE_NAMED(suite, n)
#define TOLVANE_THREADED_SUITE_NAMED(suite, n)                                                               \
    [[maybe_unused]] static const bool tolvaneThreadedSuite##n = ::ThreadedSuites::Mark(#suite)

// The suites marked as threaded, and the check that fails a test starting a thread outside them.
namespace ThreadedSuites
{
bool Mark(const std::string& suite);
// The suite's own name in GoogleTest's name of it: "Suite" in "Values/Suite" (parameterized tests) and in
// "Suite/0" (typed tests).
std::string SuiteOf(std::string name);
// Whether the suite, by GoogleTest's name of it, was marked.
bool IsMarked(const std::string& suite);
// How many threads the process has started so far; -1 where they are not counted (sanitizer builds).
long long ThreadsStarted();
// Whether a child forked now may start threads: not under ThreadSanitizer once the process runs threads, as
// the sanitizer goes on counting the parent's threads in the child while the C library hands the child their
// stacks for its own threads, and the sanitizer then ends the child.
bool ForkedChildMayStartThreads();
// With the argument --tolvane_list_threaded_suites, prints the marked suites, one a line, and answers true:
// the program then ends without running a test. Every test program's main asks first.
bool ListIfAsked(int argc, char** argv);
// Adds the check to GoogleTest's listeners: every test program's main calls it as it begins.
void InstallCheck();
} // namespace ThreadedSuites

// Skips, under ThreadSanitizer, a test whose forked child runs the program's threaded code (a second writer,
// a program killed mid-write) when the test process already runs threads.
#define TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS()                                                \
    if (!::ThreadedSuites::ForkedChildMayStartThreads())                                                     \
    GTEST_SKIP() << "under ThreadSanitizer a child forked from a process with threads may not start threads"
