/*
 * Pins down the exact text of a crash report and the small conversions behind it. Tests of the
 * report's sections fill a facts structure or an array with fixed values, let a writer function
 * print it into a memory buffer and compare the characters, so no crash and no live system data
 * are involved. The others call plain functions that map signals to codes, derive file names, and
 * parse memory map lines and memory figures. Expected report lines end in \r\n, and a change of
 * spacing alone fails a test.
 */
#include "foundation/CrashReportFormat.h"

#include <climits>
#include <csignal>
#include <functional>
#include <gmock/gmock.h>
#include <limits>

using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
// Gives the writer a buffer of its own and returns a copy of what was written, made before that
// buffer goes. Text beyond the capacity is cut, so a test with longer output would have to pass a
// larger one.
std::string Written(const std::function<void(CrashWriter&)>& write, std::size_t capacity = 16384)
{
    std::string buffer(capacity, '\0');
    CrashWriter out(buffer.data(), buffer.size());
    write(out);
    return std::string(out.Written());
}

TEST(CrashWriterTest, NumbersFollowTheirFormats)
{
    // The arguments after a Dec value are the least width, zero padding and left alignment. The
    // sign counts towards the width and stands before the zeros: -7 in 4 gives "-007". A width
    // never cuts digits, as 123 in 2 shows. INT64_MIN is here because its magnitude does not fit
    // in a signed 64-bit number.
    const struct
    {
        std::function<void(CrashWriter&)> write;
        const char* expected;
    } cases[] = {
        {[](CrashWriter& o) { o.Dec(0); }, "0"},
        {[](CrashWriter& o) { o.Dec(-42); }, "-42"},
        {[](CrashWriter& o) { o.Dec(INT64_MIN); }, "-9223372036854775808"},
        {[](CrashWriter& o) { o.Dec(7, 2, true); }, "07"},
        {[](CrashWriter& o) { o.Dec(-7, 4, true); }, "-007"},
        {[](CrashWriter& o) { o.Dec(123, 2, true); }, "123"},
        {[](CrashWriter& o) { o.Dec(1234, 10, false, true); }, "1234      "},
        {[](CrashWriter& o) { o.Dec(-5, 4); }, "  -5"},
        {[](CrashWriter& o) { o.Hex(0, 8); }, "00000000"},
        {[](CrashWriter& o) { o.Hex(0xC0000005, 8); }, "c0000005"},
        {[](CrashWriter& o) { o.Hex(0x7ffc12345678, 8); }, "7ffc12345678"},
        {[](CrashWriter& o) { o.Hex(0xFFFFFFFFFFFFFFFF, 0); }, "ffffffffffffffff"},
        {[](CrashWriter& o) { o.Hex(0xA, 2); }, "0a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Written(c.write), c.expected);
}

TEST(CrashWriterTest, MemoryBufferIsCutNotOverrun)
{
    // The writer is told of 8 bytes while the string goes on with "GUARD", so a write past the
    // limit would show there without leaving the string's own memory.
    std::string buffer(8, 'x');
    buffer += "GUARD";
    CrashWriter out(buffer.data(), 8);
    out.Text("0123456789abcdef");
    EXPECT_EQ(out.Written(), "01234567");
    EXPECT_EQ(buffer.substr(8), "GUARD");
}

TEST(CrashReportFormatTest, ExceptionNames)
{
    // The article belongs to the name, because the report puts the name straight after "caused".
    // Codes not known by name share one text; 0x40000015, the code for an abort signal, is among
    // them.
    const struct
    {
        std::uint32_t code;
        const char* name;
    } cases[] = {
        {0x40010005, "a Control-C"},
        {0xC0000005, "an Access Violation"},
        {0xC000008C, "a Array Bounds Exceeded"},
        {0xC0000094, "an Integer Divide by Zero"},
        {0xC00000FD, "a Stack Overflow"},
        {0xC0000142, "a DLL Initialization Failed"},
        {0xE06D7363, "a Microsoft C++ Exception"},
        {0, "an Unknown exception type"},
        {0xC0000004, "an Unknown exception type"},
        {0x40000015, "an Unknown exception type"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetExceptionName(c.code), c.name) << std::hex << c.code;
}

TEST(CrashReportFormatTest, SignalsMapToExceptionCodes)
{
    // The signal alone does not decide: its si_code separates, for example, an integer division by
    // zero from a floating-point one. nearStack turns a SIGSEGV into a stack overflow.
    const struct
    {
        int signal;
        int code;
        bool nearStack;
        std::uint32_t expected;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, 0xC0000005},
        {SIGSEGV, SEGV_ACCERR, true, 0xC00000FD},
        {SIGBUS, BUS_ADRALN, false, 0x80000002},
        {SIGBUS, BUS_ADRERR, false, 0xC0000006},
        {SIGILL, ILL_ILLOPC, false, 0xC000001D},
        {SIGILL, ILL_PRVOPC, false, 0xC0000096},
        {SIGFPE, FPE_INTDIV, false, 0xC0000094},
        {SIGFPE, FPE_INTOVF, false, 0xC0000095},
        {SIGFPE, FPE_FLTDIV, false, 0xC000008E},
        {SIGFPE, FPE_FLTINV, false, 0xC0000090},
        {SIGFPE, FPE_FLTUND, false, 0xC0000093},
        {SIGABRT, SI_TKILL, false, 0x40000015},
        // Only a segmentation fault can be a stack overflow.
        {SIGBUS, BUS_ADRERR, true, 0xC0000006},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrashExceptionCode(c.signal, c.code, c.nearStack), c.expected) << c.signal << "/" << c.code;
}

TEST(CrashReportFormatTest, FileTimeInTwoSecondStepsWithinThePackedRange)
{
    // Seconds are rounded down to an even number: 1709211907 is 13:05:07 and prints as 13:05:06.
    // The range is tested on both sides of each end, where one second outside gives an empty text
    // and not a clamped date.
    const struct
    {
        std::int64_t utc;
        std::int64_t offset;
        const char* expected;
    } cases[] = {
        {315532800, 0, "1/1/1980 00:00:00"},
        {1709211907, 0, "29/2/2024 13:05:06"},
        {1704065401, 3600, "1/1/2024 00:30:00"}, // the offset moves the day, month and year
        {1704065401, -7200, "31/12/2023 21:30:00"},
        {4354819199, 0, "31/12/2107 23:59:58"},
        {315532799, 0, ""}, // before the packed form begins
        {4354819200, 0, ""},
        {-1, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Written([&](CrashWriter& o) { FormatCrashFileTime(o, c.utc, c.offset); }), c.expected)
            << c.utc;
}

TEST(CrashReportFormatTest, ExceptionLines)
{
    // Addresses have at least eight hex digits and grow when they need more: 0x401a2b prints as
    // 00401a2b, while 0x7f0012345678 further down keeps its twelve.
    CrashExceptionFacts facts;
    facts.programName = "tolvane";
    facts.code = 0xC0000005;
    facts.moduleName = "libQt6Core.so.6";
    facts.codeSegment = 0x33;
    facts.instructionPointer = 0x401a2b;
    facts.accessKind = 1;
    facts.accessAddress = 0;
    facts.dumpWritten = true;
    facts.dumpPath = "/d/tolvane_CrashDump.dmp";
    EXPECT_EQ(Written([&](CrashWriter& o) { WriteCrashException(o, facts); }),
              "tolvane caused an Access Violation (0xc0000005) \r\nin module libQt6Core.so.6 at "
              "0033:00401a2b.\r\n\r\n"
              "Access violation caused by write to location 0x00000000.\r\n\r\n"
              "Crash dump dumped in /d/tolvane_CrashDump.dmp.\r\n\r\n");

    facts.accessKind = 0;
    facts.accessAddress = 0x7f0012345678;
    facts.dumpWritten = false;
    const std::string read = Written([&](CrashWriter& o) { WriteCrashException(o, facts); });
    EXPECT_THAT(read, HasSubstr("Access violation caused by read from location 0x7f0012345678.\r\n\r\n"));
    EXPECT_THAT(read, HasSubstr("Could not dump crash dump in /d/tolvane_CrashDump.dmp.\r\n\r\n"));

    // The access kind and address are still set from the step before, so the missing access line
    // shows that the exception code decides whether it is written.
    facts.code = 0xE06D7363;
    const std::string thrown = Written([&](CrashWriter& o) { WriteCrashException(o, facts); });
    EXPECT_THAT(thrown, HasSubstr("caused a Microsoft C++ Exception (0xe06d7363) \r\n"));
    EXPECT_THAT(thrown, Not(HasSubstr("Access violation")));
}

TEST(CrashReportFormatTest, SystemInfoRoundsMegabytesUpIn64Bits)
{
    CrashSystemFacts facts;
    facts.now = 315532800;
    facts.programPath = "/opt/tolvane/tolvane";
    facts.userName = "night";
    facts.systemName = "Linux";
    facts.systemRelease = "6.1.0";
    facts.processors = 8;
    facts.processorType = 8664;
    facts.memoryLoad = 37;
    facts.physicalTotal = std::uint64_t{16} << 30; // above 4 GB: no 32-bit wrap
    // One byte over a megabyte counts as 2, exactly 0x100000 bytes as 1, a single byte as 1, and
    // zero stays 0.
    facts.physicalFree = 0x100001;
    facts.pagingTotal = 0x100000;
    facts.pagingFree = 1;
    facts.addressSpaceTotal = std::uint64_t{1} << 47;
    facts.addressSpaceFree = 0;
    EXPECT_EQ(Written([&](CrashWriter& o) { WriteCrashSystemInfo(o, facts); }),
              "Error occurred at 1/1/1980 00:00:00.\r\n"
              "/opt/tolvane/tolvane, run by night.\r\n"
              "Operating system:  Linux (6.1.0).\r\n"
              "8 processor(s), type 8664.\r\n"
              "37% memory in use.\r\n"
              "16384 MBytes physical memory.\r\n"
              "2 MBytes physical memory free.\r\n"
              "1 MBytes paging file.\r\n"
              "1 MBytes paging file free.\r\n"
              "134217728 MBytes user address space.\r\n"
              "0 MBytes user address space free.\r\n");
}

TEST(CrashReportFormatTest, RegistersAndCodeBytes)
{
    // Registers not set here are expected to print as zeros, so the structure has to start out
    // zeroed. General registers take 16 digits, segments and flags 8.
    CrashRegisters r;
    r.rdi = 1;
    r.rax = 0xdeadbeefcafe;
    r.rip = 0x401000;
    r.cs = 0x33;
    r.flags = 0x10246;
    r.ss = 0x2b;
    r.r15 = 0xf;
    const std::string text = Written([&](CrashWriter& o) { WriteCrashRegisters(o, r); });
    EXPECT_THAT(text, HasSubstr("\r\nContext:\r\nRDI:    0x0000000000000001  RSI: 0x0000000000000000  "
                                "RAX:   0x0000deadbeefcafe\r\n"));
    EXPECT_THAT(text,
                HasSubstr("RIP:    0x0000000000401000  RBP: 0x0000000000000000  SegCs: 0x00000033\r\n"));
    EXPECT_THAT(text, HasSubstr("EFlags: 0x00010246  RSP: 0x0000000000000000  SegSs: 0x0000002b\r\n"));
    EXPECT_THAT(text, HasSubstr("R14:    0x0000000000000000  R15: 0x000000000000000f\r\n"));

    // The ten bytes not listed are zero by the rules of array initialisation.
    const std::uint8_t code[16] = {0xc7, 0x00, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(Written([&](CrashWriter& o) { WriteCrashCodeBytes(o, code, 16, 16); }),
              "\r\nBytes at CS:EIP:\r\nc7 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 ");
    EXPECT_EQ(Written([&](CrashWriter& o) { WriteCrashCodeBytes(o, code, 2, 4); }),
              "\r\nBytes at CS:EIP:\r\nc7 00 ?? ?? ");
}

TEST(CrashReportFormatTest, StackRowsPadTheLastRowAndShowCharacters)
{
    // At four words a row, 22 words make five full rows and a sixth with two.
    std::uint32_t words[22];
    for (std::uint32_t i = 0; i < 22; ++i)
        words[i] = i;
    words[0] = 0x64636241; // "Abcd" from the lowest byte up
    // Lowest byte first this is 7E 3A 20 7F, shown as "~: .": the space is printable, and 7F, the
    // delete character, becomes a dot.
    words[21] = 0x7F203A7E;
    const std::string text = Written([&](CrashWriter& o) { WriteCrashStack(o, 0x7ffc0000fff0, words, 22); });
    // The 82 characters are 12 of heading, 16 of address, four words at 9 each, 16 characters and
    // the line end.
    EXPECT_EQ(text.substr(0, 82), "\r\n\r\nStack:\r\n"
                                  "0x7ffc0000fff0: 64636241 00000001 00000002 00000003 Abcd............\r\n");
    EXPECT_THAT(text, HasSubstr("0x7ffc00010040: 00000014 7f203a7e                   ....~: .\r\n\r\n"));
    // The two absent words are padded with 9 blanks each, which keeps the character column
    // aligned; the last 4 are the row's line end and the blank line.
    EXPECT_EQ(text.size() - text.rfind("0x7ffc00010040"),
              std::string("0x7ffc00010040: ").size() + 2 * 9 + 2 * 9 + 8 + 4);
    int rows = 0;
    // Words print without "0x", so this prefix is found in row addresses alone.
    for (std::size_t at = 0; (at = text.find("0x7ffc", at)) != std::string::npos; ++at)
        ++rows;
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(Written([&](CrashWriter& o) { WriteCrashStack(o, 0x1000, words, 0); }),
              "\r\n\r\nStack:\r\n\r\n");
}

TEST(CrashReportFormatTest, ModuleEntry)
{
    // No version data is set, so the entry prints empty names and 0.0.0.0. The file size is padded
    // to 10 places, which keeps "File Time" in its column for a size of 0 too.
    CrashModuleFacts module;
    module.number = 3;
    module.path = "/usr/lib/libc.so.6";
    module.fileSize = 1922136;
    module.haveTime = true;
    module.fileTime = 1709211907;
    EXPECT_EQ(Written([&](CrashWriter& o) { WriteCrashModuleInfo(o, module); }),
              "Module 3\r\n/usr/lib/libc.so.6\r\nFile Size:  1922136     File Time:  29/2/2024 13:05:06\r\n"
              "Version Information:\r\n   Company:    \r\n   Product:    \r\n   FileDesc:   \r\n"
              "   FileVer:    0.0.0.0\r\n   ProdVer:    0.0.0.0\r\n\r\n");
    // fileTime keeps its value; haveTime alone must suppress the date.
    module.haveTime = false;
    module.fileSize = 0;
    EXPECT_THAT(Written([&](CrashWriter& o) { WriteCrashModuleInfo(o, module); }),
                HasSubstr("File Size:  0           File Time:  \r\n"));
}

TEST(CrashReportFormatTest, CrashFileNames)
{
    // "X.Y.exe" loses its last extension only. An empty program path gives the name "Unknown" and,
    // having no folder to look in, no tool path.
    const struct
    {
        const char* program;
        const char* name;
        const char* toolPath;
    } cases[] = {
        {"/opt/lab/X.Y.exe", "X.Y", "/opt/lab/Tool.exe"},
        {"/opt/lab/tolvane", "tolvane", "/opt/lab/Tool.exe"},
        {"", "Unknown", ""},
    };
    for (const auto& c : cases)
    {
        const CrashFiles files = MakeCrashFiles(c.program, "/data/Dumps", "Tool.exe");
        EXPECT_EQ(files.programName, c.name);
        EXPECT_EQ(files.dumpPath, "/data/Dumps/" + files.programName + "_CrashDump.dmp");
        EXPECT_EQ(files.reportPath, "/data/Dumps/" + files.programName + "_CrashReport.txt");
        // The argument ends in .exe even when the program's own name has no extension.
        EXPECT_EQ(files.toolArgument, "/data/Dumps/" + files.programName + ".exe");
        EXPECT_EQ(files.toolPath, c.toolPath);
    }
    EXPECT_EQ(MakeCrashFiles("", "/d/", "T").programPath, "Unknown");
}

TEST(CrashReportFormatTest, MapLines)
{
    CrashMapEntry entry;
    ASSERT_TRUE(ParseCrashMapLine("7f3a1c000000-7f3a1c028000 r-xp 00001000 08:01 1234567                    "
                                  "/usr/lib/x86_64-linux-gnu/libc.so.6",
                                  entry));
    EXPECT_EQ(entry.start, 0x7f3a1c000000u);
    EXPECT_EQ(entry.end, 0x7f3a1c028000u);
    EXPECT_EQ(entry.offset, 0x1000u);
    EXPECT_TRUE(entry.readable);
    EXPECT_TRUE(entry.executable);
    EXPECT_EQ(entry.path, "/usr/lib/x86_64-linux-gnu/libc.so.6");

    // The same entry is parsed into again, so flags and path left from the previous line must be
    // overwritten, also by a line that has no path.
    ASSERT_TRUE(ParseCrashMapLine(
        "7ffd5a3c1000-7ffd5a3e2000 rw-p 00000000 00:00 0                          [stack]", entry));
    EXPECT_FALSE(entry.executable);
    EXPECT_EQ(entry.path, "[stack]");
    ASSERT_TRUE(ParseCrashMapLine("55d0c0a00000-55d0c0a21000 ---p 00000000 00:00 0", entry));
    EXPECT_FALSE(entry.readable);
    EXPECT_EQ(entry.path, "");
    // The path runs to the end of the line, blanks included; splitting at blanks would stop at
    // "/data/my".
    ASSERT_TRUE(ParseCrashMapLine("1000-2000 r--p 00000000 08:01 42 /data/my lab/file name.so", entry));
    EXPECT_EQ(entry.path, "/data/my lab/file name.so");

    // Refused are an end below its start, lines that break off early and an offset that is not
    // hexadecimal.
    for (const char* bad :
         {"", "garbage", "2000-1000 r--p 0 0 0", "1000-2000", "1000-2000 r--p", "1000-2000 r--p zz 0 0"})
        EXPECT_FALSE(ParseCrashMapLine(bad, entry)) << bad;
}

TEST(CrashReportFormatTest, NoticeText)
{
    // Unlike the report, the notice breaks its lines with \n alone.
    EXPECT_EQ(FormatCrashNotice("tolvane"),
              "tolvane has crashed out. Furthermore Varnholt Software Diagnostics\n"
              "could not be started. Please contact Varnholt for support.\n");
}
} // namespace

TEST(CrashReportFormatTest, MemoryFiguresAreReadFromLineStartsAndSaturate)
{
    // "XMemAvailable" comes before the real line, so a plain substring search would return 5
    // instead of 42. A key must match up to the colon, which makes "Mem" count as absent, and
    // absent is -1.
    const std::string meminfo =
        "MemTotal:       16318480 kB\nMemFree: 12 kB\nSwapTotal: 99999999999999999999999 kB\n"
        "XMemAvailable: 5 kB\nMemAvailable:\t42 kB\n";
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    struct Case
    {
        const char* key;
        std::int64_t value;
    };
    for (const Case& c : {Case{"MemTotal", 16318480}, Case{"MemFree", 12}, Case{"SwapTotal", kMost},
                          Case{"MemAvailable", 42}, Case{"SwapFree", -1}, Case{"Mem", -1}})
        EXPECT_EQ(CrashFieldValue(meminfo, c.key), c.value) << c.key;

    // The "absent" value -1 becomes 0 bytes. The largest value times 1024 does not fit in 64 bits,
    // so it must stop at the maximum instead of wrapping.
    EXPECT_EQ(CrashKiloBytes(-1), 0u);
    EXPECT_EQ(CrashKiloBytes(3), 3072u);
    EXPECT_EQ(CrashKiloBytes(kMost), std::numeric_limits<std::uint64_t>::max());
}
