#pragma once

#include "foundation/CrashReportFormat.h"

#include <string_view>

// Records a crash and hands it to the diagnostics tool: while an instance lives, a fatal signal
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or a C++ exception that escapes every handler writes
// "<program>_CrashReport.txt" and "<program>_CrashDump.dmp" into the Dumps folder of the common data
// folder, starts the tool beside the program with "/e <folder><program>.exe" (or, when that fails, the
// program itself with "--crash-notice <program>"), and lets the process die of its signal. This
// happens once per process and not at all under a debugger. Only one instance installs; destroying it
// puts back the handlers it replaced.
//
// The dump is our own compact format, in the machine's byte order (little-endian on our targets):
//   8 bytes   "TVCRDMP1"
//   u32       signal number (SIGABRT for an escaping C++ exception)
//   i32       signal code (si_code; 0 for an escaping C++ exception)
//   u32       exception code of the report (0xC0000005, 0xE06D7363, ...)
//   i32       access kind: 0 read, 1 write, -1 not an access violation
//   u64       faulting address
//   u32       register count N (20), then N u64 in this order: rdi rsi rax rbx rcx rdx rip rbp cs
//             flags rsp ss r8 r9 r10 r11 r12 r13 r14 r15
//   u64, u32  address and byte count S of the stack copy, then S bytes from the stack pointer up (after a
//             stack overflow, from the start of the stack mapping just above it)
//   u64, u32  address and byte count C of the code copy, then C bytes from the instruction pointer
//   the rest  the text of /proc/self/maps at the time of the crash
class CrashReporter
{
public:
    explicit CrashReporter(std::string_view toolName = kDiagnosticsToolName);
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    bool Installed() const { return m_installed; }

private:
    bool m_installed = false;
};

// A function the handler calls before it writes anything; tests use it to fault inside the handler.
void SetCrashHandlerProbe(void (*probe)());
