// Crashes in the way its first argument names, with the crash reporter installed.
#include "foundation/CrashReporter.h"
#include "tests/foundation/crashchild/RecordArguments.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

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
    if (mode == "throw" || mode == "refault-throw")
        throw std::runtime_error("escaped");
    if (mode == "raise-segv")
        std::raise(SIGSEGV);
    if (mode == "abort")
        std::abort();
    return 0;
}
