#pragma once

// The texts of the crash report. Everything that runs after a crash is safe inside a signal handler:
// no allocation, no stdio, no locale, only fixed buffers and write(2). The few helpers that build
// strings (file names, the notice text) run when the reporter is installed or in another process.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text output into a fixed buffer; with a file descriptor the buffer is written out whenever it
// fills and on Flush, without one the text stays in memory (and is cut when the buffer is full).
class CrashWriter
{
public:
    CrashWriter(char* buffer, std::size_t size, int fd = -1) : m_buffer(buffer), m_size(size), m_fd(fd) {}
    ~CrashWriter() { Flush(); }
    CrashWriter(const CrashWriter&) = delete;
    CrashWriter& operator=(const CrashWriter&) = delete;

    void Text(std::string_view text);
    void Char(char c);
    void Bytes(const void* data, std::size_t size);
    void Repeat(char c, std::size_t count);
    // Decimal with a minimum width, padded on the left with blanks or zeros, or on the right ("%-10d").
    void Dec(std::int64_t value, unsigned width = 0, bool zeroPad = false, bool leftAlign = false);
    // Lower-case hexadecimal with at least `width` digits, zero padded ("%08x"); wider values keep all
    // their digits.
    void Hex(std::uint64_t value, unsigned width = 0);
    void Flush();
    // True once a write to the file failed (a full disk): what followed was lost.
    bool Failed() const { return m_failed; }

    std::string_view Written() const { return {m_buffer, m_used}; }

private:
    char* m_buffer;
    std::size_t m_size;
    std::size_t m_used = 0;
    int m_fd;
    bool m_failed = false;
};

// Exception codes of the report, one per kind of fault.
namespace CrashCode
{
constexpr std::uint32_t kDatatypeMisalignment = 0x80000002;
constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::uint32_t kInPageError = 0xC0000006;
constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008C;
constexpr std::uint32_t kFloatDivideByZero = 0xC000008E;
constexpr std::uint32_t kFloatInexactResult = 0xC000008F;
constexpr std::uint32_t kFloatInvalidOperation = 0xC0000090;
constexpr std::uint32_t kFloatOverflow = 0xC0000091;
constexpr std::uint32_t kFloatUnderflow = 0xC0000093;
constexpr std::uint32_t kIntegerDivideByZero = 0xC0000094;
constexpr std::uint32_t kIntegerOverflow = 0xC0000095;
constexpr std::uint32_t kPrivilegedInstruction = 0xC0000096;
constexpr std::uint32_t kStackOverflow = 0xC00000FD;
constexpr std::uint32_t kCppException = 0xE06D7363;
// abort(): a fatal application exit, which has no name of its own in the report.
constexpr std::uint32_t kFatalAppExit = 0x40000015;
} // namespace CrashCode

// The text of an exception code ("an Access Violation"); "an Unknown exception type" for others.
const char* GetExceptionName(std::uint32_t code);

// The exception code for a fatal signal and its si_code; `stackOverflow` when a segmentation fault hit
// next to the stack pointer.
std::uint32_t CrashExceptionCode(int signal, int signalCode, bool stackOverflow);

// "%d/%d/%d %02d:%02d:%02d" (day, month, year) of a UTC time moved by a fixed offset, in two-second
// steps; nothing is written when the time lies outside 1980-2107, the range of the packed form.
void FormatCrashFileTime(CrashWriter& out, std::int64_t utcSeconds, std::int64_t utcOffsetSeconds);

// What the first lines of the report say about the fault.
struct CrashExceptionFacts
{
    const char* programName = "Unknown";
    std::uint32_t code = 0;
    const char* moduleName = "Unknown";
    std::uint64_t codeSegment = 0;
    std::uint64_t instructionPointer = 0;
    int accessKind = -1; // 0 read, 1 write, -1 not known
    std::uint64_t accessAddress = 0;
    bool dumpWritten = false;
    const char* dumpPath = "";
};
void WriteCrashException(CrashWriter& out, const CrashExceptionFacts& facts);

struct CrashSystemFacts
{
    std::int64_t now = 0;
    std::int64_t utcOffset = 0;
    const char* programPath = "Unknown";
    const char* userName = "Unknown";
    const char* systemName = "Unknown";
    const char* systemRelease = "";
    int processors = 0;
    int processorType = 0;
    int memoryLoad = 0;
    std::uint64_t physicalTotal = 0;
    std::uint64_t physicalFree = 0;
    std::uint64_t pagingTotal = 0;
    std::uint64_t pagingFree = 0;
    std::uint64_t addressSpaceTotal = 0;
    std::uint64_t addressSpaceFree = 0;
};
void WriteCrashSystemInfo(CrashWriter& out, const CrashSystemFacts& facts);

// The register block of the fault's context (64-bit registers; segment registers and flags as 32-bit).
struct CrashRegisters
{
    std::uint64_t rdi = 0, rsi = 0, rax = 0, rbx = 0, rcx = 0, rdx = 0, rip = 0, rbp = 0, cs = 0;
    std::uint64_t flags = 0, rsp = 0, ss = 0, r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0,
                  r15 = 0;
};
void WriteCrashRegisters(CrashWriter& out, const CrashRegisters& registers);

// The code bytes at the instruction pointer; bytes that could not be read show as "??".
void WriteCrashCodeBytes(CrashWriter& out, const std::uint8_t* bytes, std::size_t readable,
                         std::size_t total);

// The stack section: 32-bit words from `address` upward, four to a row with their characters.
void WriteCrashStack(CrashWriter& out, std::uint64_t address, const std::uint32_t* words, std::size_t count);

struct CrashModuleFacts
{
    int number = 0;
    const char* path = "";
    std::int64_t fileSize = 0;
    bool haveTime = false;
    std::int64_t fileTime = 0;
    std::int64_t utcOffset = 0;
};
void WriteCrashModuleInfo(CrashWriter& out, const CrashModuleFacts& module);

// One line of the process's memory map ("start-end perms offset device inode path").
struct CrashMapEntry
{
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    bool readable = false;
    bool executable = false;
    std::string_view path; // empty for anonymous memory
};
bool ParseCrashMapLine(std::string_view line, CrashMapEntry& entry);

constexpr std::string_view kCrashReportEnd = "\r\n===== [end crash report] =====\r\n";

// The folder of the dumps below the common data folder; "\" parts are folders.
constexpr std::string_view kCrashDumpsProduct = "Varnholt\\Quillon Sleep\\Dumps";
// The diagnostics tool, looked for in the program's own folder.
constexpr std::string_view kDiagnosticsToolName = "VarnholtSoftwareDiagnosticsSR.exe";
// The argument with which the program shows the crash notice in a fresh process.
constexpr std::string_view kCrashNoticeArgument = "--crash-notice";

// The paths of one program's crash files, worked out when the reporter is installed.
struct CrashFiles
{
    std::string programPath; // "Unknown" when it could not be read
    std::string programName; // the file name without the part from its last full stop
    std::string folder;      // ends in "/"
    std::string dumpPath;
    std::string reportPath;
    std::string toolArgument; // folder + name + ".exe"
    std::string toolPath;     // the tool in the program's folder
};
CrashFiles MakeCrashFiles(std::string_view programPath, std::string_view folder, std::string_view toolName);

// The text of the message shown when the diagnostics tool could not be started.
std::string FormatCrashNotice(std::string_view programName);

// The number after "<key>:" at the start of a line of a /proc file such as /proc/meminfo (-1 when absent);
// a number too long for 64 bits saturates.
std::int64_t CrashFieldValue(std::string_view text, std::string_view key);
// A count of kilobytes in bytes; 0 for counts below 1, saturating at the largest value.
std::uint64_t CrashKiloBytes(std::int64_t value);
