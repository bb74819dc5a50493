#include "tests/testmain/ThreadedSuites.h"
#include "platform/AddressSanitizer.h"

#include <QRunnable>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <ostream>
#include <pthread.h>
#include <set>
#include <sstream>

// The sanitizers start threads through their own pthread_create; taking it over there would hide thread
// creation from them, so only plain builds count.
#define TOLVANE_COUNT_THREADS !(TOLVANE_ADDRESS_SANITIZER || TOLVANE_THREAD_SANITIZER)

namespace
{
constexpr const char* kListFlag = "--tolvane_list_threaded_suites";

std::atomic<long long> s_threadsStarted{0};
// Tasks handed to a thread pool by code other than Qt's own: a pool runs them on threads it may have started
// long before (for Qt's own work, or for an earlier test), which no count of started threads sees.
std::atomic<long long> s_poolTasksStarted{0};
// Set as main begins: a thread counted before it was started by a static initialiser, and the first such
// start keeps its stack for the report.
std::atomic<bool> s_mainBegun{false};
long long s_startedBeforeMain = 0;
// Only where threads are counted: the sanitizers take pthread_create over themselves.
[[maybe_unused]] std::atomic<bool> s_firstStackTaken{false};
constexpr int kStackDepth = 32;
void* s_firstStack[kStackDepth];
int s_firstStackDepth = 0;

std::mutex& MarkedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<std::string>& Marked()
{
    static std::set<std::string> marked;
    return marked;
}

// The functions of the remembered stack, from the caller of pthread_create on.
std::string FirstStackBeforeMain()
{
    std::ostringstream text;
    if (char** names = backtrace_symbols(s_firstStack, s_firstStackDepth))
    {
        for (int i = 0; i < s_firstStackDepth; ++i)
            text << "    " << names[i] << "\n";
        std::free(names);
    }
    // The test programs export no symbols, so their own frames show as offsets only.
    text << "(addr2line -f -C -e <program> <offset> names the function and line of a frame "
            "\"program(+offset)\".)\n";
    return text.str();
}

std::string HowToMark(const std::string& suite)
{
    return "so the ThreadSanitizer run would leave it out. Add the line\nTOLVANE_THREADED_SUITE(" +
           ThreadedSuites::SuiteOf(suite) +
           ");\nto its source file (#include \"tests/testmain/ThreadedSuites.h\").";
}

// Fails the test that started a thread while its suite is not marked; threads started by the suite's
// set-up count for its first test, those started by its tear-down for the suite itself. Threads started
// before the first test (by a static initialiser, a global environment's SetUp) or after the last (a global
// environment's TearDown) or between suites fail the run: they belong to no suite, so no mark brings them
// into the ThreadSanitizer run.
class ThreadCheck : public ::testing::EmptyTestEventListener
{
    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        m_counted = ThreadedSuites::ThreadsStarted();
        if (s_startedBeforeMain > 0)
            ADD_FAILURE()
                << s_startedBeforeMain << " thread(s) started before main, by a static initialiser: "
                << "such a thread belongs to no test suite, so no mark brings it into the "
                   "ThreadSanitizer run. Start it in the tests that need it. The first was started from\n"
                << FirstStackBeforeMain();
        else if (m_counted > 0)
            ADD_FAILURE() << m_counted << " thread(s) started by the test main before the first test.";
        m_countedTasks = s_poolTasksStarted.load();
        if (m_countedTasks > 0)
            ADD_FAILURE() << m_countedTasks << " task(s) handed to a thread pool before the first test.";
    }

    // A failure here is the run's, not a suite's: every test still runs.
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest&) override
    {
        if (const Started now = Uncounted(); now)
            ADD_FAILURE() << now << " started by a global test environment's SetUp. " << kNoSuite;
    }

    void OnTestSuiteStart(const ::testing::TestSuite& suite) override
    {
        if (const Started now = Uncounted(); now)
            ADD_FAILURE() << now << " started outside any test suite, before " << suite.name() << ". "
                          << kNoSuite;
    }

    // Comes before the run's result is taken: a failure here fails the run.
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest&) override
    {
        if (const Started now = Uncounted(); now)
            ADD_FAILURE() << now << " started after the last test suite, by a global test "
                          << "environment's TearDown. " << kNoSuite;
    }

    static constexpr const char* kNoSuite =
        "Such a thread belongs to no test suite, so no mark brings it into the ThreadSanitizer run: start it "
        "in the tests that need it.";

    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        const Started now = Uncounted();
        if (!now || ThreadedSuites::IsMarked(test.test_suite_name()))
            return;
        ADD_FAILURE() << "The test started " << now << ", but its suite " << test.test_suite_name()
                      << " is not marked as threaded, " << HowToMark(test.test_suite_name());
    }

    // Called after the suite's TearDownTestSuite; a failure here is the suite's own.
    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override
    {
        const Started now = Uncounted();
        if (!now || ThreadedSuites::IsMarked(suite.name()))
            return;
        ADD_FAILURE() << "The suite's TearDownTestSuite started " << now << ", but the suite " << suite.name()
                      << " is not marked as threaded, " << HowToMark(suite.name());
    }

    // The threads started and the tasks handed to a thread pool since the last call.
    struct Started
    {
        long long threads = 0;
        long long tasks = 0;
        explicit operator bool() const { return threads > 0 || tasks > 0; }
        friend std::ostream& operator<<(std::ostream& out, const Started& started)
        {
            if (started.threads > 0)
                out << started.threads << " thread(s)" << (started.tasks > 0 ? " and " : "");
            if (started.tasks > 0)
                out << started.tasks << " task(s) on a thread pool's threads";
            return out;
        }
    };
    Started Uncounted()
    {
        const long long threads = ThreadedSuites::ThreadsStarted();
        const long long tasks = s_poolTasksStarted.load();
        const Started now{threads - m_counted, tasks - m_countedTasks};
        m_counted = threads;
        m_countedTasks = tasks;
        return now;
    }

    long long m_counted = 0;
    long long m_countedTasks = 0;
};
} // namespace

namespace ThreadedSuites
{
bool Mark(const std::string& suite)
{
    const std::lock_guard lock(MarkedMutex());
    Marked().insert(suite);
    return true;
}

std::string SuiteOf(std::string name)
{
    while (name.find('/') != std::string::npos &&
           name.find_first_not_of("0123456789", name.rfind('/') + 1) == std::string::npos)
        name.erase(name.rfind('/'));
    return name.substr(name.find('/') == std::string::npos ? 0 : name.rfind('/') + 1);
}

bool IsMarked(const std::string& suite)
{
    const std::lock_guard lock(MarkedMutex());
    return Marked().count(SuiteOf(suite)) > 0;
}

long long ThreadsStarted()
{
    return TOLVANE_COUNT_THREADS ? s_threadsStarted.load() : -1;
}

bool ForkedChildMayStartThreads()
{
    if (!TOLVANE_THREAD_SANITIZER)
        return true;
    std::error_code error;
    const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task", error),
                                       std::filesystem::directory_iterator());
    return !error && threads == 1;
}

bool ListIfAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], kListFlag) == 0)
        {
            const std::lock_guard lock(MarkedMutex());
            for (const std::string& suite : Marked())
                std::printf("%s\n", suite.c_str());
            return true;
        }
    return false;
}

void InstallCheck()
{
    if (!TOLVANE_COUNT_THREADS)
        return;
    s_startedBeforeMain = s_threadsStarted.load();
    s_mainBegun = true;
    ::testing::UnitTest::GetInstance()->listeners().Append(new ThreadCheck);
}
} // namespace ThreadedSuites

#if TOLVANE_COUNT_THREADS
namespace
{
// Set while this thread hands a task to a thread pool.
thread_local bool t_handingToAPool = false;

// Whether the code that asked for the thread, or handed the task to a thread pool, is Qt's own, as the raster
// painter's helpers in Qt's thread pool, an image conversion's or a file system model's gatherer are: they
// run none of the program's code. The first caller outside the C and C++ libraries and Qt's thread classes
// (QtCore) tells. Frame 0 is the function called (pthread_create, the pool's).
bool StartedByQtItself(void* const frames[], int count)
{
    for (int i = 1; i < count; ++i)
    {
        Dl_info info{};
        if (!dladdr(frames[i], &info) || !info.dli_fname)
            return false;
        const char* slash = std::strrchr(info.dli_fname, '/');
        const char* file = slash ? slash + 1 : info.dli_fname;
        if (std::strncmp(file, "libc.so", 7) == 0 || std::strncmp(file, "libstdc++.so", 12) == 0 ||
            std::strncmp(file, "libQt6Core.so", 13) == 0)
            continue;
        return std::strncmp(file, "libQt6", 6) == 0;
    }
    return false;
}
} // namespace

// Every thread of the process, the program's, Qt's and the standard library's, starts here: the test
// program's own definition comes before the C library's, which it then calls.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) noexcept
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    void* frames[48];
    const int count = backtrace(frames, 48);
    // A thread a pool starts for a task is the task's, counted (or not) with it.
    if (!t_handingToAPool && !StartedByQtItself(frames, count))
    {
        s_threadsStarted.fetch_add(1);
        if (!s_mainBegun.load() && !s_firstStackTaken.exchange(true))
        {
            s_firstStackDepth = std::min(count - 1, kStackDepth);
            std::copy(frames + 1, frames + 1 + s_firstStackDepth, s_firstStack);
        }
    }
    return next(thread, attributes, start, argument);
}

namespace
{
// Qt's own definition of a function this program takes over.
template <class Function> Function QtsOwn(const char* mangledName)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, mangledName));
}

// Counts a task handed to a thread pool, unless Qt's own code hands it, while the pool takes it.
class HandingToAPool
{
public:
    // `frames`: the stack from the pool function called, as backtrace gives it.
    HandingToAPool(void* const frames[], int count) : m_outermost(!t_handingToAPool)
    {
        if (m_outermost && !StartedByQtItself(frames, count))
            s_poolTasksStarted.fetch_add(1);
        t_handingToAPool = true;
    }
    ~HandingToAPool()
    {
        if (m_outermost)
            t_handingToAPool = false;
    }
    HandingToAPool(const HandingToAPool&) = delete;
    HandingToAPool& operator=(const HandingToAPool&) = delete;

private:
    const bool m_outermost;
};
} // namespace

// Every way to hand a task to a thread pool (QtConcurrent too ends here): the test program's definitions come
// before Qt's, which they then call.
#define TOLVANE_HANDING_TO_A_POOL                                                                            \
    void* frames[48];                                                                                        \
    const int count = backtrace(frames, 48);                                                                 \
    const HandingToAPool handing(frames, count)

void QThreadPool::start(QRunnable* runnable, int priority)
{
    static const auto qts =
        QtsOwn<void (*)(QThreadPool*, QRunnable*, int)>("_ZN11QThreadPool5startEP9QRunnablei");
    TOLVANE_HANDING_TO_A_POOL;
    qts(this, runnable, priority);
}

void QThreadPool::start(std::function<void()> function, int priority)
{
    static const auto qts = QtsOwn<void (*)(QThreadPool*, std::function<void()>, int)>(
        "_ZN11QThreadPool5startESt8functionIFvvEEi");
    TOLVANE_HANDING_TO_A_POOL;
    qts(this, std::move(function), priority);
}

bool QThreadPool::tryStart(QRunnable* runnable)
{
    static const auto qts =
        QtsOwn<bool (*)(QThreadPool*, QRunnable*)>("_ZN11QThreadPool8tryStartEP9QRunnable");
    TOLVANE_HANDING_TO_A_POOL;
    return qts(this, runnable);
}

bool QThreadPool::tryStart(std::function<void()> function)
{
    static const auto qts =
        QtsOwn<bool (*)(QThreadPool*, std::function<void()>)>("_ZN11QThreadPool8tryStartESt8functionIFvvEE");
    TOLVANE_HANDING_TO_A_POOL;
    return qts(this, std::move(function));
}

void QThreadPool::startOnReservedThread(QRunnable* runnable)
{
    static const auto qts =
        QtsOwn<void (*)(QThreadPool*, QRunnable*)>("_ZN11QThreadPool21startOnReservedThreadEP9QRunnable");
    TOLVANE_HANDING_TO_A_POOL;
    qts(this, runnable);
}

void QThreadPool::startOnReservedThread(std::function<void()> function)
{
    static const auto qts = QtsOwn<void (*)(QThreadPool*, std::function<void()>)>(
        "_ZN11QThreadPool21startOnReservedThreadESt8functionIFvvEE");
    TOLVANE_HANDING_TO_A_POOL;
    qts(this, std::move(function));
}
#undef TOLVANE_HANDING_TO_A_POOL
#endif
