/*
 * Turns facts already gathered about a crash into the text of a report, and parses the system text
 * some of those facts come in. The Write functions append to a CrashWriter, which collects
 * characters in a fixed-size buffer and passes them to a file descriptor when the buffer is full;
 * with a negative descriptor the text just stays in the buffer. None of the Write functions
 * flushes at its end, so the caller must call Flush after the last one. MakeCrashFiles and
 * FormatCrashNotice build std::string values instead of using the writer.
 */
#include "foundation/CrashReportFormat.h"

#include <cerrno>
#include <limits>

#include "foundation/IntegerMath.h"
#include "platform/Paths.h"

#include <csignal>
#include <unistd.h>

void CrashWriter::Text(std::string_view text)
{
    for (char c : text)
        Char(c);
}

void CrashWriter::Char(char c)
{
    // A full buffer is written out only when the next character arrives. Without a descriptor that
    // character is dropped, so the text is cut off at m_size.
    if (m_used == m_size)
    {
        if (m_fd < 0)
            return;
        Flush();
    }
    m_buffer[m_used++] = c;
}

void CrashWriter::Bytes(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        Char(bytes[i]);
}

void CrashWriter::Repeat(char c, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        Char(c);
}

// The width is a minimum, and longer numbers are not cut. For -42 in width 6 the length is 3 and
// the padding 3, giving "   -42", or "-00042" with zeroPad, because the sign goes out before the
// zeros. With leftAlign the blanks follow the number and zeroPad has no effect.
void CrashWriter::Dec(std::int64_t value, unsigned width, bool zeroPad, bool leftAlign)
{
    // Room enough: the largest magnitude, 2^63, has 19 digits.
    char digits[24];
    std::size_t count = 0;
    const bool negative = value < 0;
    // Work on the unsigned magnitude so the most negative value has one too.
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Digits are produced lowest first and written out backwards below. Testing at the end gives
    // the value 0 its one digit.
    do
    {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const std::size_t length = count + (negative ? 1 : 0);
    const std::size_t pad = width > length ? width - length : 0;
    if (!leftAlign && !zeroPad)
        Repeat(' ', pad);
    if (negative)
        Char('-');
    if (!leftAlign && zeroPad)
        Repeat('0', pad);
    while (count > 0)
        Char(digits[--count]);
    if (leftAlign)
        Repeat(' ', pad);
}

void CrashWriter::Hex(std::uint64_t value, unsigned width)
{
    // Sixteen digits of four bits each hold any 64-bit value. The width only adds leading zeros:
    // 0x1F in width 4 becomes "001f".
    char digits[16];
    std::size_t count = 0;
    do
    {
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    if (width > count)
        Repeat('0', width - count);
    while (count > 0)
        Char(digits[--count]);
}

void CrashWriter::Flush()
{
    if (m_fd < 0)
        return;
    std::size_t done = 0;
    while (done < m_used)
    {
        // A write may take fewer bytes than offered, so the loop goes on from `done`; one
        // interrupted by a signal before writing anything is simply tried again.
        const ssize_t n = ::write(m_fd, m_buffer + done, m_used - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A full disk or a closed file: the rest of the report is lost, the crash goes on.
            m_failed = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Emptied after a failure too, so Char has room again and the report goes on. Later flushes
    // still try to write; m_failed only records that something was lost.
    m_used = 0;
}

namespace
{
struct ExceptionName
{
    std::uint32_t code;
    // Includes the article, because the text is placed directly after " caused ".
    const char* text;
};

constexpr ExceptionName kExceptionNames[] = {
    {0x40010005, "a Control-C"},
    {0x40010008, "a Control-Break"},
    {0x80000002, "a Datatype Misalignment"},
    {0x80000003, "a Breakpoint"},
    {0xC0000005, "an Access Violation"},
    {0xC0000006, "an In Page Error"},
    {0xC0000017, "a No Memory"},
    {0xC000001D, "an Illegal Instruction"},
    {0xC0000025, "a Noncontinuable Exception"},
    {0xC0000026, "an Invalid Disposition"},
    {0xC000008C, "a Array Bounds Exceeded"},
    {0xC000008D, "a Float Denormal Operand"},
    {0xC000008E, "a Float Divide by Zero"},
    {0xC000008F, "a Float Inexact Result"},
    {0xC0000090, "a Float Invalid Operation"},
    {0xC0000091, "a Float Overflow"},
    {0xC0000092, "a Float Stack Check"},
    {0xC0000093, "a Float Underflow"},
    {0xC0000094, "an Integer Divide by Zero"},
    {0xC0000095, "an Integer Overflow"},
    {0xC0000096, "a Privileged Instruction"},
    {0xC00000FD, "a Stack Overflow"},
    {0xC0000142, "a DLL Initialization Failed"},
    {0xE06D7363, "a Microsoft C++ Exception"},
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day)
{
    // Moves the origin from 1970-01-01 to 0000-03-01. Years counted from March have their leap day
    // at the very end, so it does not shift the other months. Day 0 becomes 719468, which is era
    // 4, year 369 of the era and day 306 of that year: 1 January 1970.
    days += 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so negative values are
    // lowered first to round down: -1 lands in era -1, and dayOfEra stays between 0 and 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days passed so far, so that dividing by 365 gives a year from 0 to 399.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and five of them in a row from March span 153 days. Day 306
    // gives (1530 + 2) / 153 = 10, which is January.
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February belong to the counted year that began the March before, so the calendar
    // year is one higher.
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Bytes to megabytes, rounded up.
std::int64_t MegaBytes(std::uint64_t bytes)
{
    // 0 stays 0, a single byte gives 1, and 0x100001 bytes give 2.
    return static_cast<std::int64_t>((bytes + 0xFFFFF) >> 20);
}
} // namespace

const char* GetExceptionName(std::uint32_t code)
{
    for (const ExceptionName& entry : kExceptionNames)
        if (entry.code == code)
            return entry.text;
    // Code 0, which CrashExceptionCode returns for a signal it does not map, also ends here.
    return "an Unknown exception type";
}

std::uint32_t CrashExceptionCode(int signal, int signalCode, bool stackOverflow)
{
    switch (signal)
    {
    case SIGSEGV:
        // The signal itself does not tell a stack overflow from another bad access; the caller has
        // to find that out and pass it in.
        return stackOverflow ? CrashCode::kStackOverflow : CrashCode::kAccessViolation;
    case SIGBUS:
        return signalCode == BUS_ADRALN ? CrashCode::kDatatypeMisalignment : CrashCode::kInPageError;
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? CrashCode::kPrivilegedInstruction
                                                                    : CrashCode::kIllegalInstruction;
    case SIGFPE:
        switch (signalCode)
        {
        case FPE_INTDIV:
            return CrashCode::kIntegerDivideByZero;
        case FPE_INTOVF:
            return CrashCode::kIntegerOverflow;
        case FPE_FLTDIV:
            return CrashCode::kFloatDivideByZero;
        case FPE_FLTOVF:
            return CrashCode::kFloatOverflow;
        case FPE_FLTUND:
            return CrashCode::kFloatUnderflow;
        case FPE_FLTRES:
            return CrashCode::kFloatInexactResult;
        case FPE_FLTSUB:
            return CrashCode::kArrayBoundsExceeded;
        default:
            // Takes FPE_FLTINV as well as codes not listed above.
            return CrashCode::kFloatInvalidOperation;
        }
    case SIGABRT:
        return CrashCode::kFatalAppExit;
    default:
        return 0;
    }
}

void FormatCrashFileTime(CrashWriter& out, std::int64_t utcSeconds, std::int64_t utcOffsetSeconds)
{
    constexpr std::int64_t kSecondsPerDay = 86400;
    const std::int64_t local = utcSeconds + utcOffsetSeconds;
    const std::int64_t days = FloorDiv(local, kSecondsPerDay);
    const std::int64_t secondOfDay = local - days * kSecondsPerDay;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, year, month, day);
    // For a year outside this range nothing is written at all, and the caller's text around the
    // time simply closes up.
    if (year < 1980 || year > 2107)
        return;
    out.Dec(day);
    out.Char('/');
    out.Dec(month);
    out.Char('/');
    out.Dec(year);
    out.Char(' ');
    out.Dec(secondOfDay / 3600, 2, true);
    out.Char(':');
    out.Dec(secondOfDay / 60 % 60, 2, true);
    out.Char(':');
    // The remainder is taken before the mask, which clears the lowest bit and so rounds down to an
    // even second: 37 is written as 36.
    out.Dec(secondOfDay % 60 & ~std::int64_t{1}, 2, true);
}

void WriteCrashException(CrashWriter& out, const CrashExceptionFacts& facts)
{
    out.Text(facts.programName);
    out.Text(" caused ");
    out.Text(GetExceptionName(facts.code));
    out.Text(" (0x");
    out.Hex(facts.code, 8);
    out.Text(") \r\nin module ");
    out.Text(facts.moduleName);
    out.Text(" at ");
    out.Hex(facts.codeSegment, 4);
    out.Char(':');
    // Eight digits is the least written; an address above 0xffffffff takes as many more as it
    // needs.
    out.Hex(facts.instructionPointer, 8);
    out.Text(".\r\n\r\n");
    // A negative accessKind leaves this sentence out. Of the other values, 0 is reported as a read
    // and the rest as a write.
    if (facts.code == CrashCode::kAccessViolation && facts.accessKind >= 0)
    {
        out.Text("Access violation caused by ");
        out.Text(facts.accessKind == 0 ? "read from" : "write to");
        out.Text(" location 0x");
        out.Hex(facts.accessAddress, 8);
        out.Text(".\r\n\r\n");
    }
    // The path is named in both cases, so the report also tells where a dump that failed should
    // have gone.
    out.Text(facts.dumpWritten ? "Crash dump dumped in " : "Could not dump crash dump in ");
    out.Text(facts.dumpPath);
    out.Text(".\r\n\r\n");
}

void WriteCrashSystemInfo(CrashWriter& out, const CrashSystemFacts& facts)
{
    out.Text("Error occurred at ");
    FormatCrashFileTime(out, facts.now, facts.utcOffset);
    out.Text(".\r\n");
    out.Text(facts.programPath);
    out.Text(", run by ");
    out.Text(facts.userName);
    out.Text(".\r\nOperating system:  ");
    out.Text(facts.systemName);
    out.Text(" (");
    out.Text(facts.systemRelease);
    out.Text(").\r\n");
    out.Dec(facts.processors);
    out.Text(" processor(s), type ");
    out.Dec(facts.processorType);
    out.Text(".\r\n");
    out.Dec(facts.memoryLoad);
    out.Text("% memory in use.\r\n");
    const struct
    {
        std::uint64_t bytes;
        const char* label;
    } amounts[] = {
        {facts.physicalTotal, " MBytes physical memory.\r\n"},
        {facts.physicalFree, " MBytes physical memory free.\r\n"},
        {facts.pagingTotal, " MBytes paging file.\r\n"},
        {facts.pagingFree, " MBytes paging file free.\r\n"},
        {facts.addressSpaceTotal, " MBytes user address space.\r\n"},
        {facts.addressSpaceFree, " MBytes user address space free.\r\n"},
    };
    // The lines come out in the order of the array.
    for (const auto& amount : amounts)
    {
        out.Dec(MegaBytes(amount.bytes));
        out.Text(amount.label);
    }
}

void WriteCrashRegisters(CrashWriter& out, const CrashRegisters& r)
{
    constexpr unsigned kWide = 16;
    constexpr unsigned kNarrow = 8;
    // Rows are ended by the "\r\n" in `after`, not by the loop, so adding or moving a register
    // means moving those endings too. The uneven blanks inside the labels line up the columns.
    const struct
    {
        const char* label;
        std::uint64_t value;
        unsigned width;
        const char* after;
    } cells[] = {
        {"RDI:    0x", r.rdi, kWide, "  "},   {"RSI: 0x", r.rsi, kWide, "  "},
        {"RAX:   0x", r.rax, kWide, "\r\n"},  {"RBX:    0x", r.rbx, kWide, "  "},
        {"RCX: 0x", r.rcx, kWide, "  "},      {"RDX:   0x", r.rdx, kWide, "\r\n"},
        {"RIP:    0x", r.rip, kWide, "  "},   {"RBP: 0x", r.rbp, kWide, "  "},
        {"SegCs: 0x", r.cs, kNarrow, "\r\n"}, {"EFlags: 0x", r.flags, kNarrow, "  "},
        {"RSP: 0x", r.rsp, kWide, "  "},      {"SegSs: 0x", r.ss, kNarrow, "\r\n"},
        {"R8:     0x", r.r8, kWide, "  "},    {"R9:  0x", r.r9, kWide, "  "},
        {"R10:   0x", r.r10, kWide, "\r\n"},  {"R11:    0x", r.r11, kWide, "  "},
        {"R12: 0x", r.r12, kWide, "  "},      {"R13:   0x", r.r13, kWide, "\r\n"},
        {"R14:    0x", r.r14, kWide, "  "},   {"R15: 0x", r.r15, kWide, "\r\n"},
    };
    out.Text("\r\nContext:\r\n");
    for (const auto& cell : cells)
    {
        out.Text(cell.label);
        out.Hex(cell.value, cell.width);
        out.Text(cell.after);
    }
}

void WriteCrashCodeBytes(CrashWriter& out, const std::uint8_t* bytes, std::size_t readable, std::size_t total)
{
    out.Text("\r\nBytes at CS:EIP:\r\n");
    for (std::size_t i = 0; i < total; ++i)
    {
        if (i < readable)
            out.Hex(bytes[i], 2);
        else
            out.Text("??");
        out.Char(' ');
    }
}

void WriteCrashStack(CrashWriter& out, std::uint64_t address, const std::uint32_t* words, std::size_t count)
{
    constexpr std::size_t kWordsPerRow = 4;
    out.Text("\r\n\r\nStack:\r\n");
    for (std::size_t first = 0; first < count; first += kWordsPerRow)
    {
        // The last row may be short: with 6 words, the second row starts at word 4 and holds 2.
        const std::size_t inRow = count - first < kWordsPerRow ? count - first : kWordsPerRow;
        out.Text("0x");
        // Each word is four bytes, so a full row advances the address by 16: after 0x00007000
        // comes 0x00007010.
        out.Hex(address + first * 4, 8);
        out.Text(": ");
        for (std::size_t i = 0; i < inRow; ++i)
        {
            out.Hex(words[first + i], 8);
            out.Char(' ');
        }
        // Nine blanks stand for eight digits and their separator, which keeps the character column
        // of a short row in line with the others.
        for (std::size_t i = inRow; i < kWordsPerRow; ++i)
            out.Text("         ");
        for (std::size_t i = 0; i < inRow; ++i)
            for (int shift = 0; shift < 32; shift += 8)
            {
                // The lowest byte goes first, which is memory order on a little-endian machine:
                // 0x44434241 appears as "ABCD". Bytes outside printable ASCII become dots, so
                // control characters cannot break up the row.
                const auto byte = static_cast<unsigned char>(words[first + i] >> shift);
                out.Char(byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.');
            }
        out.Text("\r\n");
    }
    out.Text("\r\n");
}

void WriteCrashModuleInfo(CrashWriter& out, const CrashModuleFacts& module)
{
    out.Text("Module ");
    out.Dec(module.number);
    out.Text("\r\n");
    out.Text(module.path);
    out.Text("\r\nFile Size:  ");
    // Left aligned in ten columns, so "File Time" starts at the same place for shorter and longer
    // sizes.
    out.Dec(static_cast<std::int32_t>(static_cast<std::uint32_t>(module.fileSize)), 10, false, true);
    out.Text("  File Time:  ");
    if (module.haveTime)
        FormatCrashFileTime(out, module.fileTime, module.utcOffset);
    // Shared objects carry no version record: the strings stay empty and the versions 0.
    out.Text("\r\nVersion Information:\r\n"
             "   Company:    \r\n"
             "   Product:    \r\n"
             "   FileDesc:   \r\n"
             "   FileVer:    0.0.0.0\r\n"
             "   ProdVer:    0.0.0.0\r\n"
             "\r\n");
}

CrashFiles MakeCrashFiles(std::string_view programPath, std::string_view folder, std::string_view toolName)
{
    CrashFiles files;
    files.programPath = programPath.empty() ? "Unknown" : std::string(programPath);
    // Taken from files.programPath rather than the argument, so an empty argument still gives the
    // files a name, built from "Unknown".
    const std::string fileName = FileNamePart(files.programPath);
    const std::size_t dot = fileName.rfind('.');
    // Only the last extension goes: "a.b.exe" gives "a.b", and a name without a dot is kept whole.
    files.programName = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    files.folder = FolderText(folder);
    files.dumpPath = files.folder + files.programName + "_CrashDump.dmp";
    files.reportPath = files.folder + files.programName + "_CrashReport.txt";
    files.toolArgument = files.folder + files.programName + ".exe";
    const std::string programFolder = FolderPart(files.programPath);
    // Without a folder part toolPath is not set, so callers must expect it to be empty.
    if (!programFolder.empty())
        files.toolPath = programFolder + std::string(toolName);
    return files;
}

std::string FormatCrashNotice(std::string_view programName)
{
    return std::string(programName) + " has crashed out. Furthermore Varnholt Software Diagnostics\ncould "
                                      "not be started. Please contact "
                                      "Varnholt for support.\n";
}

namespace
{
// Reads a hexadecimal field up to `stop`; false when it holds no digit or another character.
bool TakeHex(std::string_view& text, char stop, std::uint64_t& value)
{
    value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] != stop; ++i)
    {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return false;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    // The stop character has to be there. With '-' as the stop, "1f-" gives 31, while "1f" and "-"
    // both fail.
    if (i == 0 || i == text.size())
        return false;
    // Reached only on success; after a failure `text` still starts where it did.
    text.remove_prefix(i + 1);
    return true;
}

std::string_view TakeField(std::string_view& text)
{
    // Skips leading blanks but leaves the blank that ends the field in `text`. An empty result
    // means the line is used up.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    std::size_t end = 0;
    while (end < text.size() && text[end] != ' ')
        ++end;
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(end);
    return field;
}
} // namespace

bool ParseCrashMapLine(std::string_view line, CrashMapEntry& entry)
{
    // Expects the layout of a Linux /proc maps line, such as "00400000-0040b000 r-xp 00001000
    // 08:01 1234 /usr/bin/x", which gives start 0x400000, end 0x40b000, readable and executable
    // set, and offset 0x1000. The entry is cleared first but filled step by step, so after a false
    // result it can hold part of a line and must not be used.
    entry = CrashMapEntry{};
    if (!TakeHex(line, '-', entry.start) || !TakeHex(line, ' ', entry.end) || entry.end <= entry.start)
        return false;
    const std::string_view permissions = TakeField(line);
    if (permissions.size() < 4)
        return false;
    entry.readable = permissions[0] == 'r';
    entry.executable = permissions[2] == 'x';
    // TakeField left its closing blank, and TakeHex accepts no blank before the digits, so it has
    // to go first.
    if (!line.empty())
        line.remove_prefix(1);
    if (!TakeHex(line, ' ', entry.offset))
        return false;
    TakeField(line);             // device
    if (TakeField(line).empty()) // inode
        return false;
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    // The rest of the line is the path, including blanks within it. A mapping without a name
    // leaves it empty and is still accepted.
    entry.path = line;
    return true;
}

std::int64_t CrashFieldValue(std::string_view text, std::string_view key)
{
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string_view::npos)
    {
        // The key counts only at the start of a line and directly before a colon, so "Mem" does
        // not match "MemFree:", nor does "Free".
        const bool lineStart = at == 0 || text[at - 1] == '\n';
        // Stepping past the key even when the match is rejected makes the next search go on behind
        // it.
        at += key.size();
        if (!lineStart || at >= text.size() || text[at] != ':')
            continue;
        std::int64_t value = 0;
        ++at;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        {
            // A number too long for 64 bits saturates.
            const int digit = text[at++] - '0';
            // The test comes before the multiplication, which would otherwise overflow. Once at
            // kMost the value stays there, however many digits follow.
            value = value > (kMost - digit) / 10 ? kMost : value * 10 + digit;
        }
        // A field with no digits after its colon gives 0, which keeps it apart from the -1 of a
        // missing field.
        return value;
    }
    return -1;
}

std::uint64_t CrashKiloBytes(std::int64_t value)
{
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    // The -1 that CrashFieldValue returns for a missing field becomes 0 here.
    if (value <= 0)
        return 0;
    const auto kilo = static_cast<std::uint64_t>(value);
    // Checked by division so that the product cannot wrap around: 3 gives 3072, and a value too
    // large gives the maximum.
    return kilo > kMost / 1024 ? kMost : kilo * 1024;
}
