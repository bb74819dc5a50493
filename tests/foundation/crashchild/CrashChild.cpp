// Crashes in the way its first argument names, with the crash reporter installed.
#include "foundation/CrashReporter.h"
#include "foundation/Thread.h"
#include "tests/foundation/crashchild/RecordArguments.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
volatile int g_depthLimit = INT_MAX;

int Recurse(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_depthLimit)
        return 0;
    return Recurse(depth + 1) + frame[0];
}

void WriteToNull()
{
    volatile int* volatile target = nullptr;
    *target = 1;
}

class OverflowingThread : public TThread
{
protected:
    int Run() override { return Recurse(0); }
};

// Two threads released at once, both writing through a null pointer.
void FaultOnTwoThreads()
{
    std::atomic<int> waiting{2};
    auto body = [&waiting]
    {
        --waiting;
        while (waiting.load() > 0)
        {
        }
        WriteToNull();
    };
    std::thread first(body);
    std::thread second(body);
    first.join();
    second.join();
}

// Lets files grow to `bytes` at most, as a nearly full disk would; a write past it fails.
void LimitFileSize(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// Splits one mapping into thousands, so that the memory map the dump copies is far larger than the
// report.
void InflateMemoryMap()
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::size_t kPages = 8000;
    auto* base = static_cast<char*>(
        ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED)
        return;
    for (std::size_t i = 0; i < kPages; i += 2)
        ::mprotect(base + i * page, page, PROT_READ);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && argv[1] == kCrashNoticeArgument)
        return RecordArguments("notice-args.txt", argc, argv);
    const std::string_view mode = argc > 1 ? argv[1] : "";
    CrashReporter reporter(mode == "no-tool" ? "NoSuchDiagnosticsTool" : kDiagnosticsToolName);
    if (mode.starts_with("refault"))
        SetCrashHandlerProbe(WriteToNull);

    if (mode == "write-null" || mode == "no-tool" || mode == "refault")
        WriteToNull();
    if (mode == "read-bad")
    {
        volatile int* volatile source = reinterpret_cast<int*>(0x10);
        return *source;
    }
    if (mode == "divide")
    {
        volatile int one = 1;
        volatile int zero = 0;
        return one / zero;
    }
    if (mode == "overflow")
        return Recurse(0);
    if (mode == "thread-overflow")
    {
        OverflowingThread thread;
        thread.Start();
        thread.Wait(TThread::kInfinite);
        return 0;
    }
    if (mode == "two-threads")
        FaultOnTwoThreads();
    if (mode == "big-dump")
    {
        InflateMemoryMap();
        LimitFileSize(200 * 1024);
        WriteToNull();
    }
    if (mode == "full-disk")
    {
        LimitFileSize(0);
        WriteToNull();
    }
    if (mode == "throw" || mode == "refault-throw")
        throw std::runtime_error("escaped");
    if (mode == "raise-segv")
        std::raise(SIGSEGV);
    if (mode == "abort")
        std::abort();
    return 0;
}
