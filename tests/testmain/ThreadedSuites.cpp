#include "tests/testmain/ThreadedSuites.h"
#include "platform/AddressSanitizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <set>

// The sanitizers start threads through their own pthread_create; taking it over there would hide thread
// creation from them, so only plain builds count.
#define TOLVANE_COUNT_THREADS !(TOLVANE_ADDRESS_SANITIZER || TOLVANE_THREAD_SANITIZER)

namespace
{
std::atomic<long long> s_threadsStarted{0};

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

// Fails the test that started a thread while its suite is not marked; threads started by the suite's
// set-up count for its first test.
class ThreadCheck : public ::testing::EmptyTestEventListener
{
    void OnTestSuiteStart(const ::testing::TestSuite&) override { m_counted = ThreadedSuites::ThreadsStarted(); }

    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        const long long started = ThreadedSuites::ThreadsStarted();
        const long long now = started - m_counted;
        m_counted = started;
        if (now <= 0 || ThreadedSuites::IsMarked(test.test_suite_name()))
            return;
        ADD_FAILURE() << "The test started " << now << " thread(s), but its suite " << test.test_suite_name()
                      << " is not marked as threaded, so the ThreadSanitizer run would leave it out. Add the line\n"
                      << "TOLVANE_THREADED_SUITE(" << ThreadedSuites::SuiteOf(test.test_suite_name()) << ");\n"
                      << "to its source file (#include \"tests/testmain/ThreadedSuites.h\").";
    }

    long long m_counted = 0;
};
}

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

void InstallCheck()
{
    if (TOLVANE_COUNT_THREADS)
        ::testing::UnitTest::GetInstance()->listeners().Append(new ThreadCheck);
}
}

#if TOLVANE_COUNT_THREADS
namespace
{
// Whether the code that asked for the thread is Qt's own, as the raster painter's helpers in Qt's thread pool
// or a file system model's gatherer are: they run none of the program's code. The first caller outside the
// C and C++ libraries and Qt's thread classes (QtCore) tells.
[[gnu::noinline]] bool StartedByQtItself()
{
    void* frames[48];
    const int count = backtrace(frames, 48);
    // Frames 0 and 1 are this function and pthread_create.
    for (int i = 2; i < count; ++i)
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
}

// Every thread of the process, the program's, Qt's and the standard library's, starts here: the test
// program's own definition comes before the C library's, which it then calls.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) noexcept
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!StartedByQtItself())
        s_threadsStarted.fetch_add(1);
    return next(thread, attributes, start, argument);
}
#endif
