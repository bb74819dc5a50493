/*
 * Writes a binary dump and a text report when a fatal signal or std::terminate ends the process,
 * then starts a diagnostics tool or, failing that, the program itself with a notice argument. Work
 * is split in two: the constructor fills g_prepared and then hooks the signals and the terminate
 * handler, while the crash path reads g_prepared and works in static buffers. Both entry points
 * compete for g_once, so one thread per process writes and others wait for g_reportDone. The
 * writer scans the memory map, copies stack and code bytes through a pipe, and writes the dump
 * before the report, which states whether the dump succeeded.
 */
#include "foundation/CrashReporter.h"

#include "platform/DataFolders.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

// Everything after a crash runs on the alternate signal stack or on a stack that may be damaged, so
// the handler allocates nothing: its buffers are static and every text was prepared at install.
namespace
{
// The position in this list is also the index into g_previousActions, so installing and restoring
// must both walk it in the same order.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kSignalCount = std::size(kFatalSignals);
constexpr std::size_t kPathCapacity = 4352;
// At most 0x3000 = 12288 bytes of stack are kept. The value must stay a multiple of 4, because
// g_stackWords is sized as this limit divided by 4, which gives 3072 words.
constexpr std::size_t kStackLimit = 0x3000;
constexpr std::size_t kCodeBytes = 16;
// A segmentation fault this close to the stack pointer is taken for a stack overflow.
constexpr std::uint64_t kStackOverflowReach = 64 * 1024;
// The large buffers are static, so this stack has to hold only call frames and small locals. A big
// local array added to the crash path would use it up.
constexpr std::size_t kAltStackSize = 64 * 1024;

// Filled once by Prepare while the process is still healthy and only read after a crash. The
// defaults are what the report shows, or the empty paths that skip a step, when a value could not
// be found or did not fit.
struct Prepared
{
    char programPath[kPathCapacity] = "Unknown";
    char programName[512] = "Unknown";
    char folder[kPathCapacity] = "";
    char dumpPath[kPathCapacity] = "";
    char reportPath[kPathCapacity] = "";
    // Each file is written beside itself first and renamed over the previous one once it is complete.
    char dumpTempPath[kPathCapacity] = "";
    char reportTempPath[kPathCapacity] = "";
    char toolArgument[kPathCapacity] = "";
    char toolPath[kPathCapacity] = "";
    char userName[200] = "Unknown";
    char systemName[sizeof(utsname::sysname)] = "Unknown";
    char systemRelease[sizeof(utsname::release)] = "";
    int processors = 0;
    int processorType = 0;
    std::int64_t utcOffset = 0;
    std::uint64_t addressSpaceTotal = 0;
    // Read end and write end of the pipe used by ReadGuarded; -1 in the first slot means that no
    // guarded reads are possible.
    int probePipe[2] = {-1, -1};
};

// What is known about the fault once its context has been read.
struct Fault
{
    int signal = 0;
    int signalCode = 0;
    std::uint32_t code = 0;
    int accessKind = -1;
    std::uint64_t address = 0;
    CrashRegisters registers;
};

Prepared g_prepared;
// True until a crash claims it with exchange(false). It is not set again, so a process writes at
// most one report.
std::atomic<bool> g_once{true};
// Set once the first faulting thread has finished the report; other faulting threads wait for it.
std::atomic<bool> g_reportDone{false};
// The thread writing the report: a fault of its own while writing must not wait for itself.
std::atomic<pid_t> g_reportWriter{0};
// Lets one CrashReporter at a time own the process-wide handlers; later instances do nothing until
// the owner is destroyed.
std::atomic<bool> g_installed{false};
std::atomic<void (*)()> g_probe{nullptr};
struct sigaction g_previousActions[kSignalCount];
std::terminate_handler g_previousTerminate = nullptr;
stack_t g_previousAltStack{};
bool g_altStackSet = false;
alignas(16) char g_altStack[kAltStackSize];

// Working memory of the handler.
char g_writeBuffer[4096];
// Shared by LineReader and the map copy in WriteDump, so no LineReader may be in use while the
// dump is written, nor two at once.
char g_lineBuffer[8192];
// Holds the result of ReadSmallFile; each call overwrites the text of the one before.
char g_fileBuffer[8192];
char g_moduleName[256] = "Unknown";
char g_lastModule[kPathCapacity];
char g_folderLevel[kPathCapacity];
std::uint32_t g_stackWords[kStackLimit / 4];
std::uint8_t g_codeBytes[kCodeBytes];
// Static because a ucontext_t is large and the stack may be nearly used up when OnTerminate runs.
ucontext_t g_terminateContext;

// Copies all or nothing: a path cut short would name a different file. When the text does not fit,
// the target keeps its earlier content and the result is false.
template <std::size_t N> bool CopyText(char (&target)[N], std::string_view text)
{
    // Equality fails too, as the terminating zero needs a place: an array of 512 takes at most 511
    // characters.
    if (text.size() >= N)
        return false;
    std::memcpy(target, text.data(), text.size());
    target[text.size()] = '\0';
    return true;
}

// For display texts, where a cut version is still useful. The capacity must be at least 1, since
// capacity - 1 would wrap around at 0.
void CopyPrefix(char* target, std::size_t capacity, std::string_view text)
{
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

std::string ReadProgramPath()
{
    char path[kPathCapacity];
    // readlink adds no terminating zero and cuts silently, so a result that fills the whole buffer
    // may be incomplete and is rejected below, giving an empty string.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    return n > 0 && static_cast<std::size_t>(n) < sizeof path ? std::string(path, static_cast<std::size_t>(n))
                                                              : std::string();
}

std::string ReadUserName()
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // A return of 0 with a null result means that the user has no entry, so both are tested before
    // falling back to the environment.
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user && *user ? user : "Unknown";
}

int ProcessorType()
{
#if defined(__x86_64__)
    return 8664;
#elif defined(__i386__)
    return 586;
#else
    return 0;
#endif
}

// Does the work that is not allowed inside a signal handler: building strings, looking up the user
// and reading the time zone. It must finish before the handlers are installed, because they read
// g_prepared without any lock.
void Prepare(std::string_view toolName)
{
    Prepared& p = g_prepared;
    const CrashFiles files = MakeCrashFiles(
        ReadProgramPath(), ProductFolder(DataRoot::Common, kCrashDumpsProduct, true), toolName);
    if (!CopyText(p.programPath, files.programPath) || !CopyText(p.programName, files.programName))
    {
        // Path and name fall back together, so that the report never pairs the path of one with a
        // missing or stale name.
        CopyText(p.programPath, "Unknown");
        CopyText(p.programName, "Unknown");
    }
    // A path that does not fit leaves its text empty: that file is then not written.
    CopyText(p.folder, files.folder);
    CopyText(p.dumpPath, files.dumpPath);
    CopyText(p.reportPath, files.reportPath);
    constexpr std::string_view kTempSuffix = ".tmp";
    CopyText(p.dumpTempPath, files.dumpPath + std::string(kTempSuffix));
    CopyText(p.reportTempPath, files.reportPath + std::string(kTempSuffix));
    CopyText(p.toolArgument, files.toolArgument);
    CopyText(p.toolPath, files.toolPath);
    CopyPrefix(p.userName, sizeof p.userName, ReadUserName());
    utsname system{};
    if (::uname(&system) == 0)
    {
        CopyText(p.systemName, system.sysname);
        CopyText(p.systemRelease, system.release);
    }
    p.processors = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
    p.processorType = ProcessorType();
    // The offset is fixed here because localtime_r may take locks and read zone files. A change to
    // or from summer time after installation therefore does not show in the report.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local))
        p.utcOffset = local.tm_gmtoff;
    rlimit limit{};
    // Without a limit on the address space the total is taken as 2^47 bytes, or 128 TiB.
    p.addressSpaceTotal = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                              ? limit.rlim_cur
                              : std::uint64_t{1} << 47;
    // A pipe from an earlier installation is used again. O_NONBLOCK makes a full or empty pipe
    // return an error, so that the handler cannot hang on it.
    if (p.probePipe[0] < 0 && ::pipe2(p.probePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        p.probePipe[0] = p.probePipe[1] = -1;
}

// Copies memory that may not be readable: the kernel reads it on our behalf through a pipe, so a bad
// address gives EFAULT instead of a second fault. Returns how many leading bytes were readable.
std::size_t ReadGuarded(void* target, std::uint64_t source, std::size_t size)
{
    const int* pipe = g_prepared.probePipe;
    if (pipe[0] < 0)
        return 0;
    auto* out = static_cast<std::uint8_t*>(target);
    std::size_t done = 0;
    while (done < size)
    {
        // Chunks of at most 4096 bytes, each drained before the next is written, keep the pipe
        // from filling up. A full stack copy of 12288 bytes takes three rounds.
        const std::size_t chunk = size - done < 4096 ? size - done : 4096;
        const ssize_t written = ::write(pipe[1], reinterpret_cast<const void*>(source + done), chunk);
        if (written <= 0)
            break;
        std::size_t drained = 0;
        while (drained < static_cast<std::size_t>(written))
        {
            const ssize_t n =
                ::read(pipe[0], out + done + drained, static_cast<std::size_t>(written) - drained);
            if (n <= 0)
                return done + drained;
            drained += static_cast<std::size_t>(n);
        }
        done += drained;
        if (drained < chunk)
            break;
    }
    return done;
}

// Reads a file line by line into a fixed buffer; a line longer than the buffer is cut.
class LineReader
{
public:
    explicit LineReader(const char* path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~LineReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Hands out a view into g_lineBuffer that stays valid until the following call. Unread text is
    // moved to the front before more is read, so a line split across two reads comes out whole. A
    // last line without a line feed is still returned once, and the call after that returns false.
    // A file that could not be opened behaves like an empty one.
    bool Next(std::string_view& line)
    {
        for (;;)
        {
            for (std::size_t i = m_pos; i < m_length; ++i)
                if (g_lineBuffer[i] == '\n')
                {
                    line = std::string_view(g_lineBuffer + m_pos, i - m_pos);
                    m_pos = i + 1;
                    return true;
                }
            std::memmove(g_lineBuffer, g_lineBuffer + m_pos, m_length - m_pos);
            m_length -= m_pos;
            m_pos = 0;
            // The buffer is full and has no line feed, so the first 8192 bytes go out as one line
            // and the rest follows as the next. Without this case the read below would ask for 0
            // bytes and look like the end of the file.
            if (m_length == sizeof g_lineBuffer)
            {
                line = std::string_view(g_lineBuffer, m_length);
                m_pos = m_length;
                return true;
            }
            const ssize_t n =
                m_fd < 0 ? 0 : ::read(m_fd, g_lineBuffer + m_length, sizeof g_lineBuffer - m_length);
            if (n <= 0)
            {
                line = std::string_view(g_lineBuffer, m_length);
                m_pos = m_length;
                return m_length > 0;
            }
            m_length += static_cast<std::size_t>(n);
        }
    }

private:
    int m_fd;
    std::size_t m_length = 0;
    std::size_t m_pos = 0;
};

// The leading part of a small /proc file.
std::string_view ReadSmallFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::size_t length = 0;
    ssize_t n = 0;
    while (length < sizeof g_fileBuffer &&
           (n = ::read(fd, g_fileBuffer + length, sizeof g_fileBuffer - length)) > 0)
        length += static_cast<std::size_t>(n);
    ::close(fd);
    return {g_fileBuffer, length};
}

bool UnderDebugger()
{
    return CrashFieldValue(ReadSmallFile("/proc/self/status"), "TracerPid") > 0;
}

// Creates each level in turn: "/var/x/" makes "/var", then "/var/x", then the same folder again
// with its slash. Errors are ignored, since existing levels fail as a matter of course and a
// missing folder shows up when the file is created. An empty folder does nothing.
void MakeFolders(const char* folder)
{
    const std::size_t length = std::strlen(folder);
    for (std::size_t i = 1; i <= length; ++i)
        if (i == length || folder[i] == '/')
        {
            std::memcpy(g_folderLevel, folder, i);
            g_folderLevel[i] = '\0';
            ::mkdir(g_folderLevel, 0755);
        }
}

// Returns zeroed registers for a null context. Elsewhere zero therefore means not known, which is
// why the stack checks test the stack pointer against 0.
Fault FaultFromContext(const ucontext_t* context)
{
    Fault fault;
    if (!context)
        return fault;
    CrashRegisters& r = fault.registers;
#if defined(__x86_64__)
    const greg_t* g = context->uc_mcontext.gregs;
    auto value = [g](int index) { return static_cast<std::uint64_t>(g[index]); };
    r.rdi = value(REG_RDI), r.rsi = value(REG_RSI), r.rax = value(REG_RAX), r.rbx = value(REG_RBX);
    r.rcx = value(REG_RCX), r.rdx = value(REG_RDX), r.rip = value(REG_RIP), r.rbp = value(REG_RBP);
    r.flags = value(REG_EFL), r.rsp = value(REG_RSP), r.r8 = value(REG_R8), r.r9 = value(REG_R9);
    r.r10 = value(REG_R10), r.r11 = value(REG_R11), r.r12 = value(REG_R12), r.r13 = value(REG_R13);
    r.r14 = value(REG_R14), r.r15 = value(REG_R15);
    // cs, gs, fs and (since Linux 4.8) ss share one 64-bit slot, 16 bits each.
    r.cs = value(REG_CSGSFS) & 0xFFFF;
    r.ss = value(REG_CSGSFS) >> 48 & 0xFFFF;
#elif defined(__aarch64__)
    // Only the registers with a counterpart in the report are filled; the others stay 0.
    r.rip = context->uc_mcontext.pc;
    r.rsp = context->uc_mcontext.sp;
    r.rbp = context->uc_mcontext.regs[29];
    r.flags = context->uc_mcontext.pstate;
#endif
    return fault;
}

Fault FaultFromSignal(int signal, const siginfo_t* info, const ucontext_t* context)
{
    Fault fault = FaultFromContext(context);
    fault.signal = signal;
    fault.signalCode = info ? info->si_code : 0;
    // A signal sent by kill() or raise() (si_code <= 0) carries no faulting address.
    const bool faultSignal = signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
    const bool fromFault = faultSignal && info && info->si_code > 0;
    fault.address = fromFault ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    const std::uint64_t sp = fault.registers.rsp;
    // Adding the reach on both sides avoids a subtraction that would wrap for small addresses.
    // With a stack pointer of 0x70000000, a fault at 0x6FFFFFF8 counts as near, while one at 0x10
    // does not, as 0x10010 is still below the stack pointer.
    const bool nearStack =
        fault.address + kStackOverflowReach >= sp && fault.address < sp + kStackOverflowReach;
    fault.code =
        CrashExceptionCode(signal, fault.signalCode, fromFault && signal == SIGSEGV && sp != 0 && nearStack);
#if defined(__x86_64__)
    // Bit 1 of the page-fault error code tells a write from a read.
    if (fault.code == CrashCode::kAccessViolation && fromFault && context)
        fault.accessKind = (context->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
#endif
    return fault;
}

// Facts taken from the memory map: the module of the instruction and the stack words to show.
struct MapFacts
{
    std::uint64_t stackStart = 0;
    std::uint64_t stackEnd = 0;
};

// Walks the map once, setting g_moduleName for WriteReport and returning the stack range to copy.
// If the stack pointer is 0x7f0000000800 in an unreadable page and the next readable mapping
// starts at 0x7f0000001000, the gap of 0x800 is within reach and the words are taken from
// 0x7f0000001000. If no range fits, both ends stay 0 and nothing is copied.
MapFacts ScanMap(const Fault& fault)
{
    CopyText(g_moduleName, "Unknown");
    const std::uint64_t ip = fault.registers.rip;
    const std::uint64_t sp = fault.registers.rsp;
    MapFacts stack;
    MapFacts above; // the lowest mapping above the stack pointer
    LineReader maps("/proc/self/maps");
    std::string_view line;
    CrashMapEntry entry;
    while (maps.Next(line))
    {
        if (!ParseCrashMapLine(line, entry))
            continue;
        if (ip >= entry.start && ip < entry.end && !entry.path.empty())
        {
            // Keeps the part after the last slash: "/usr/lib/libfoo.so" becomes "libfoo.so", while
            // a name without a slash, such as "[vdso]", is kept whole.
            const std::size_t slash = entry.path.rfind('/');
            CopyPrefix(g_moduleName, sizeof g_moduleName,
                       slash == std::string_view::npos ? entry.path : entry.path.substr(slash + 1));
        }
        // A stack pointer in an unreadable mapping (the guard page below a thread's stack) overflowed it.
        if (sp >= entry.start && sp < entry.end && entry.readable)
            stack = {sp, entry.end};
        else if (entry.start > sp && entry.readable &&
                 (above.stackStart == 0 || entry.start < above.stackStart))
            above = {entry.start, entry.end};
    }
    // After a stack overflow the stack pointer lies below the stack, in or below its guard page; its words
    // begin a little higher.
    if (stack.stackEnd == 0 && sp != 0 && above.stackStart != 0 &&
        above.stackStart - sp <= kStackOverflowReach)
        stack = above;
    if (stack.stackEnd - stack.stackStart > kStackLimit)
        stack.stackEnd = stack.stackStart + kStackLimit;
    return stack;
}

// Opens the temporary file of `finalPath`; -1 when that path is unknown.
int CreateFile(const char* finalPath, const char* tempPath)
{
    // An empty path comes from a text that did not fit at installation, and the caller then skips
    // this file.
    if (!*finalPath || !*tempPath)
        return -1;
    ::unlink(tempPath);
    // O_EXCL insists on a new file, which is why a leftover from an interrupted run is removed
    // first. Without that removal one unfinished report would block the later ones.
    return ::open(tempPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// Closes the temporary file and, when everything reached the disk, puts it in place of the previous
// file; otherwise removes it, leaving the previous file as it was.
bool FinishFile(int fd, bool written, const char* finalPath, const char* tempPath)
{
    // The data is synced before the rename, so that the final name does not come to stand for a
    // file whose content was never stored.
    written = written && ::fsync(fd) == 0;
    // close stands first in the condition, so the descriptor is released even when writing has
    // already failed.
    written = ::close(fd) == 0 && written;
    written = written && ::rename(tempPath, finalPath) == 0;
    if (!written)
        ::unlink(tempPath);
    return written;
}

// Writes the value's raw bytes in the machine's own byte order. Callers name T explicitly because
// it fixes the width of the field in the dump.
template <typename T> void Put(CrashWriter& out, T value)
{
    out.Bytes(&value, sizeof value);
}

// Writes fixed-width fields first, then the registers, the stack and the code bytes, each of the
// three behind its count. The memory map comes last and runs to the end of the file, so it needs
// no length. Changing the order or a width changes the format for whatever reads it.
bool WriteDump(const Fault& fault, std::uint64_t stackStart, std::size_t stackSize, std::size_t codeSize)
{
    const int fd = CreateFile(g_prepared.dumpPath, g_prepared.dumpTempPath);
    if (fd < 0)
        return false;
    bool written = false;
    {
        CrashWriter out(g_writeBuffer, sizeof g_writeBuffer, fd);
        out.Text("TVCRDMP1");
        Put<std::uint32_t>(out, static_cast<std::uint32_t>(fault.signal));
        Put<std::int32_t>(out, fault.signalCode);
        Put<std::uint32_t>(out, fault.code);
        Put<std::int32_t>(out, fault.accessKind);
        Put<std::uint64_t>(out, fault.address);
        // The count written next, and the raw copy of the struct after it, hold only while
        // CrashRegisters is exactly 20 values of 64 bits without padding.
        static_assert(sizeof(CrashRegisters) == 20 * sizeof(std::uint64_t));
        Put<std::uint32_t>(out, 20);
        out.Bytes(&fault.registers, sizeof fault.registers);
        Put<std::uint64_t>(out, stackStart);
        Put<std::uint32_t>(out, static_cast<std::uint32_t>(stackSize));
        out.Bytes(g_stackWords, stackSize);
        Put<std::uint64_t>(out, fault.registers.rip);
        Put<std::uint32_t>(out, static_cast<std::uint32_t>(codeSize));
        out.Bytes(g_codeBytes, codeSize);
        out.Flush();
        const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        ssize_t n = 0;
        while (maps >= 0 && (n = ::read(maps, g_lineBuffer, sizeof g_lineBuffer)) > 0)
            out.Bytes(g_lineBuffer, static_cast<std::size_t>(n));
        if (maps >= 0)
            ::close(maps);
        out.Flush();
        // Asked after the last Flush, since a write error may only show when the remaining buffer
        // goes out. The writer must also be gone before FinishFile closes its descriptor.
        written = !out.Failed();
    }
    return FinishFile(fd, written, g_prepared.dumpPath, g_prepared.dumpTempPath);
}

std::int64_t Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

CrashSystemFacts SystemFacts()
{
    const Prepared& p = g_prepared;
    CrashSystemFacts facts;
    facts.now = Now();
    facts.utcOffset = p.utcOffset;
    facts.programPath = p.programPath;
    facts.userName = p.userName;
    facts.systemName = p.systemName;
    facts.systemRelease = p.systemRelease;
    facts.processors = p.processors;
    facts.processorType = p.processorType;
    // This view points into g_fileBuffer, so all four memory values must be taken before
    // /proc/self/status is read below, which overwrites it.
    const std::string_view memory = ReadSmallFile("/proc/meminfo");
    const auto kiloBytes = CrashKiloBytes;
    facts.physicalTotal = kiloBytes(CrashFieldValue(memory, "MemTotal"));
    facts.physicalFree = kiloBytes(CrashFieldValue(memory, "MemAvailable"));
    facts.pagingTotal = kiloBytes(CrashFieldValue(memory, "SwapTotal"));
    facts.pagingFree = kiloBytes(CrashFieldValue(memory, "SwapFree"));
    // Guards the division against a total of 0 and the unsigned subtraction against wrapping. With
    // 16 GB in total and 4 GB free the load is 12 * 100 / 16 = 75.
    if (facts.physicalTotal > 0 && facts.physicalFree <= facts.physicalTotal)
        facts.memoryLoad =
            static_cast<int>((facts.physicalTotal - facts.physicalFree) * 100 / facts.physicalTotal);
    const std::uint64_t used = kiloBytes(CrashFieldValue(ReadSmallFile("/proc/self/status"), "VmSize"));
    facts.addressSpaceTotal = p.addressSpaceTotal;
    facts.addressSpaceFree = used < p.addressSpaceTotal ? p.addressSpaceTotal - used : 0;
    return facts;
}

// The bytes go through ReadGuarded because a mapping in the list may not be readable; a short read
// counts as not a module.
bool IsSharedObject(std::uint64_t base)
{
    char magic[4] = {};
    return ReadGuarded(magic, base, sizeof magic) == sizeof magic && std::memcmp(magic,
                                                                                 "\x7F"
                                                                                 "ELF",
                                                                                 4) == 0;
}

void WriteCrashModuleList(CrashWriter& out)
{
    LineReader maps("/proc/self/maps");
    std::string_view line;
    CrashMapEntry entry;
    int number = 0;
    g_lastModule[0] = '\0';
    while (maps.Next(line))
    {
        // A file usually has several mappings, and only the one at offset 0 begins with its
        // header. One mapped at offsets 0, 0x1000 and 0x5000 is thus listed once, and the last
        // test drops a direct repeat at offset 0.
        if (!ParseCrashMapLine(line, entry) || entry.offset != 0 || entry.path.empty() ||
            entry.path[0] != '/' || entry.path.size() >= sizeof g_lastModule ||
            entry.path == std::string_view(g_lastModule))
            continue;
        // The path in the entry is a view into the line buffer without a terminating zero; stat
        // and the module facts need this terminated copy.
        CopyPrefix(g_lastModule, sizeof g_lastModule, entry.path);
        if (!IsSharedObject(entry.start))
            continue;
        CrashModuleFacts module;
        module.number = ++number;
        module.path = g_lastModule;
        module.utcOffset = g_prepared.utcOffset;
        struct stat status
        {
        };
        if (::stat(g_lastModule, &status) == 0)
        {
            module.fileSize = status.st_size;
            module.haveTime = true;
            module.fileTime = status.st_mtime;
        }
        WriteCrashModuleInfo(out, module);
    }
}

// Relies on earlier steps of WriteCrash: ScanMap has set g_moduleName, and the guarded reads have
// filled g_stackWords and g_codeBytes.
void WriteReport(const Fault& fault, bool dumpWritten, std::uint64_t stackStart, std::size_t stackSize,
                 std::size_t codeSize)
{
    const int fd = CreateFile(g_prepared.reportPath, g_prepared.reportTempPath);
    if (fd < 0)
        return;
    bool written = false;
    {
        CrashWriter out(g_writeBuffer, sizeof g_writeBuffer, fd);
        CrashExceptionFacts facts;
        facts.programName = g_prepared.programName;
        facts.code = fault.code;
        facts.moduleName = g_moduleName;
        facts.codeSegment = fault.registers.cs;
        facts.instructionPointer = fault.registers.rip;
        facts.accessKind = fault.accessKind;
        facts.accessAddress = fault.address;
        facts.dumpWritten = dumpWritten;
        facts.dumpPath = g_prepared.dumpPath;
        WriteCrashException(out, facts);
        WriteCrashSystemInfo(out, SystemFacts());
        WriteCrashRegisters(out, fault.registers);
        WriteCrashCodeBytes(out, g_codeBytes, codeSize, kCodeBytes);
        // Only whole words are shown: 10 readable bytes give 2 words, and the last 2 bytes are
        // left out.
        WriteCrashStack(out, stackStart, g_stackWords, stackSize / 4);
        WriteCrashModuleList(out);
        out.Text(kCrashReportEnd);
        out.Flush();
        written = !out.Failed();
    }
    FinishFile(fd, written, g_prepared.reportPath, g_prepared.reportTempPath);
}

// Starts a program with an argument vector (never through a shell) and without our open files;
// true once the new process has replaced itself with the program.
bool StartProgram(const char* path, const char* const arguments[])
{
    if (!*path)
        return false;
    // Both ends close on exec, so a successful start ends the pipe and the parent reads 0 bytes.
    // If execv fails, the child sends its errno and the parent reads those bytes instead, which
    // makes the result false.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        return false;
    // _Fork skips the handlers registered with pthread_atfork, which could wait for a lock that
    // the crashed thread holds.
    const pid_t child = ::_Fork();
    if (child == 0)
    {
        // The child inherits the signals blocked during the handler, and exec would pass them on,
        // so the mask is cleared before the new program starts.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Everything from 3 upward is closed except the status pipe. With keep at 5 the ranges are
        // 3 to 4 and 6 to the end; with keep at 3 there is nothing below it to close.
        const unsigned keep = static_cast<unsigned>(status[1]);
        if (keep > 3)
            ::close_range(3, keep - 1, 0);
        ::close_range(keep + 1, ~0U, 0);
        ::execv(path, const_cast<char* const*>(arguments));
        const int error = errno;
        [[maybe_unused]] const ssize_t ignored = ::write(status[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(status[1]);
    int error = 0;
    // Starting at -1 makes a failed fork count as a failed start, as the read is then skipped.
    ssize_t n = child < 0 ? -1 : 0;
    if (child > 0)
        do
            n = ::read(status[0], &error, sizeof error);
        while (n < 0 && errno == EINTR);
    ::close(status[0]);
    return n == 0;
}

// The order matters: the folders must exist before the files are created, the map gives the range
// for the stack copy, and the result of the dump goes into the report. The memory is copied once,
// so dump and report show the same bytes.
void WriteCrash(const Fault& fault)
{
    if (void (*probe)() = g_probe.load())
        probe();
    MakeFolders(g_prepared.folder);
    const MapFacts map = ScanMap(fault);
    const std::uint64_t stackStart = map.stackStart;
    const std::size_t stackSize =
        ReadGuarded(g_stackWords, stackStart, static_cast<std::size_t>(map.stackEnd - stackStart));
    const std::size_t codeSize = ReadGuarded(g_codeBytes, fault.registers.rip, kCodeBytes);
    const bool dumpWritten = WriteDump(fault, stackStart, stackSize, codeSize);
    WriteReport(fault, dumpWritten, stackStart, stackSize, codeSize);

    const Prepared& p = g_prepared;
    // Arguments go as a ready vector, so spaces in a path need no quoting. An empty or missing
    // tool makes StartProgram return false, which leads to the notice.
    const char* const tool[] = {p.toolPath, "/e", p.toolArgument, nullptr};
    if (!StartProgram(p.toolPath, tool))
    {
        // Passing data() as a C string works because the constant views a string literal, which
        // ends in a zero.
        const std::string_view noticeArgument = kCrashNoticeArgument;
        const char* const notice[] = {p.programPath, noticeArgument.data(), p.programName, nullptr};
        StartProgram(p.programPath, notice);
    }
}

// Lets the signal take its default course: the process ends with it once the handler returns.
void DieOf(int signal)
{
    struct sigaction action
    {
    };
    // The signal is still blocked while its handler runs, so the raise below leaves it pending,
    // and it strikes with the default action on return.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

// Waits until the thread that faulted first has finished the report: ending the process any earlier
// would lose it.
void AwaitReport()
{
    // Happens when WriteCrash faults while called from OnTerminate, where the signals are not
    // blocked: the same thread then enters OnFatalSignal, and waiting for itself would never end.
    if (g_reportWriter.load() == ::gettid())
        return;
    const timespec pause{0, 1000000};
    while (!g_reportDone.load())
        ::nanosleep(&pause, nullptr);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    if (g_once.exchange(false))
    {
        g_reportWriter = ::gettid();
        if (!UnderDebugger())
            WriteCrash(FaultFromSignal(signal, info, static_cast<const ucontext_t*>(context)));
        // Set under a debugger too, where no report is written; otherwise other faulting threads
        // would wait forever.
        g_reportDone = true;
    }
    else
        AwaitReport();
    DieOf(signal);
    errno = savedErrno;
}

// Covers exceptions that nobody caught. No signal has arrived here, so the registers are those of
// this function and not of the throw, and the access kind and address stay unknown.
[[noreturn]] void OnTerminate()
{
    if (g_once.exchange(false))
    {
        g_reportWriter = ::gettid();
        if (!UnderDebugger())
        {
            ::getcontext(&g_terminateContext);
            Fault fault = FaultFromContext(&g_terminateContext);
            fault.signal = SIGABRT;
            fault.code = CrashCode::kCppException;
            WriteCrash(fault);
        }
        g_reportDone = true;
    }
    else
        AwaitReport();
    struct sigaction action
    {
    };
    // With the default action back in place, abort ends the process directly instead of entering
    // OnFatalSignal for a crash already reported.
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGABRT, &action, nullptr);
    std::abort();
}

void InstallSignalHandlers()
{
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    // sigaltstack acts on the calling thread, so the reporter has to be destroyed on the thread
    // that created it for the earlier stack to come back there.
    g_altStackSet = ::sigaltstack(&stack, &g_previousAltStack) == 0;

    struct sigaction action
    {
    };
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second fault inside the handler finds its signal blocked, so the kernel ends the process
    // instead of entering the handler again.
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kFatalSignals[i], &action, &g_previousActions[i]);
}
} // namespace

CrashReporter::CrashReporter(std::string_view toolName)
{
    // Whoever changes the flag from false becomes the owner. Another instance leaves m_installed
    // unset, so its destructor restores nothing.
    if (g_installed.exchange(true))
        return;
    m_installed = true;
    Prepare(toolName);
    InstallSignalHandlers();
    g_previousTerminate = std::set_terminate(OnTerminate);
}

CrashReporter::~CrashReporter()
{
    if (!m_installed)
        return;
    // Puts back what the constructor replaced. Handlers that other code installed in the meantime
    // are overwritten, so such code should be undone first.
    std::set_terminate(g_previousTerminate);
    for (std::size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kFatalSignals[i], &g_previousActions[i], nullptr);
    if (g_altStackSet)
    {
        // Leave a stack the program set up itself in place; ours goes.
        const bool hadOwn = !(g_previousAltStack.ss_flags & SS_DISABLE);
        // When there was no alternate stack before, the saved state carries SS_DISABLE, and ours
        // is switched off instead of being replaced.
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        ::sigaltstack(hadOwn ? &g_previousAltStack : &disable, nullptr);
        g_altStackSet = false;
    }
    // Cleared last, so that a new reporter cannot install its handlers while the old ones are
    // still being restored.
    g_installed = false;
}

// The function runs at the start of WriteCrash, before any file exists, and must therefore keep to
// what a signal handler may do. A null pointer removes it.
void SetCrashHandlerProbe(void (*probe)())
{
    g_probe = probe;
}
