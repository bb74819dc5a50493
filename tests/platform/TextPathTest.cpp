/*
 * Checks the helpers that turn text into safe names and paths, and those that read and write files
 * under them. The text and path tests compare plain results. The name tests also try each accepted
 * name on a real folder, so that the rules agree with the file system. The file tests watch what a
 * save leaves behind: content, temporary files, open descriptors and permissions. Those that touch
 * the disk work inside a TempHome, which also supplies the environment that the data folders are
 * derived from.
 */
#include "platform/DataFolders.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TextUtil.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

TEST(TextUtil, CaseInsensitiveComparesFoldAsciiOnly)
{
    EXPECT_EQ(CompareNoCase("abc", "ABC"), 0);
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(CompareNoCase("abcd", "ABC"), 0);
    // '_' is 95, between 'Z' (90) and 'a' (97), so this order holds only if letters are folded to
    // lower case.
    EXPECT_LT(CompareNoCase("_", "a"), 0); // '_' sorts before letters, whatever their case
    EXPECT_TRUE(EqualsNoCase("Ärger", "Ärger"));
    // The ASCII letters would match; the pair differs in the first letter alone, whose bytes are
    // not folded.
    EXPECT_FALSE(EqualsNoCase("Ärger", "äRGER"));
    EXPECT_TRUE(EndsWithNoCase("Adult.POL.xml", ".pol.XML"));
    // The suffix is longer than the text, which must give false and not a read before its start.
    EXPECT_FALSE(EndsWithNoCase("xml", ".xml"));
    EXPECT_EQ(WithoutSuffixNoCase("Night.OBS", ".obs"), "Night");
    EXPECT_EQ(WithoutSuffixNoCase("Night.obs.xml", ".obs"), "Night.obs.xml");
    EXPECT_TRUE(StartsWithNoCase("RegServer", "regs"));
    EXPECT_EQ(ToUpper("NotchValue_3"), "NOTCHVALUE_3");
}

TEST(TextUtil, TrimSplitReplace)
{
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  x "), "x ");
    EXPECT_EQ(TrimRight("  x "), "  x");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    // An empty text has one empty field, not none, just as the empty field between two commas is
    // kept.
    EXPECT_EQ(Split("", ','), (std::vector<std::string>{""}));
    EXPECT_EQ(ReplaceAll("a\\b\\c", "\\", "/"), "a/b/c");
}

TEST(Paths, FoldersEndInExactlyOneSlashAndAcceptBackslashes)
{
    EXPECT_EQ(FolderText("C:\\Configs\\"), "C:/Configs/");
    EXPECT_EQ(FolderText("/data/configs///"), "/data/configs/");
    EXPECT_EQ(FolderText("/data/configs"), "/data/configs/");
    // An empty folder stays empty: a slash added here would turn "no folder" into the root of the
    // file system.
    EXPECT_EQ(FolderText(""), "");
    EXPECT_EQ(FolderText("/"), "/");
    // The slashes on both sides of the joint become one, and backslashes turn into slashes.
    EXPECT_EQ(JoinPath("/data/", "/sub\\file.xml"), "/data/sub/file.xml");
    EXPECT_EQ(FileNamePart("C:\\cfg\\Adult.pol.xml"), "Adult.pol.xml");
    EXPECT_EQ(FileNamePart("plain"), "plain");
    EXPECT_EQ(FolderPart("a\\b/c.xml"), "a/b/");
}

TEST(Paths, FileKindsByCaseInsensitiveSuffix)
{
    struct Case
    {
        const char* name;
        FileKind kind;
        const char* stripped;
    };
    // Adult.pol.xml also ends in .xml, so the longer suffixes must win over the plain one;
    // otherwise it would count as a configuration and be stripped to Adult.pol. Without the final
    // .xml, Adult.pol is of no known kind and keeps its whole name.
    const Case cases[] = {
        {"Adult.xml", FileKind::Configuration, "Adult"},   {"Adult.XML", FileKind::Configuration, "Adult"},
        {"Adult.pol.xml", FileKind::TraceLayout, "Adult"}, {"Adult.POL.Xml", FileKind::TraceLayout, "Adult"},
        {"Adult.tnd.xml", FileKind::TrendLayout, "Adult"}, {"Adult.obs.xml", FileKind::ObsChart, "Adult"},
        {"Adult.pol", FileKind::Other, "Adult.pol"},       {"notes.txt", FileKind::Other, "notes.txt"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FileKindOf(c.name), c.kind) << c.name;
        EXPECT_EQ(StripKindSuffix(c.name), c.stripped) << c.name;
    }
}

// A name is usable exactly when a save can write a file under it: the longest one saves, one byte more
// (multi-byte characters counted in bytes) is refused before any save is tried.
TEST(FileNames, ANameIsUsableExactlyWhenASaveCanWriteIt)
{
    TempHome home;
    // The check and a real save are both tried at this length and one byte beyond it, so the
    // constant cannot drift away from what the writer manages.
    const std::string longest(kMaxSavedFileNameBytes, 'n');
    std::string error;
    EXPECT_EQ(CheckFileName(longest), FileNameCheck::Usable);
    EXPECT_TRUE(WriteFileAtomic(home.Path() + longest, "x", &error)) << error;
    const std::string tooLong = longest + "n";
    EXPECT_EQ(CheckFileName(tooLong), FileNameCheck::TooLong);
    EXPECT_FALSE(WriteFileAtomic(home.Path() + tooLong, "x", &error)) << "the limit is the writer's";
    // "\xC3\xA9" is one character and two bytes: 123 characters take 246 bytes.
    std::string accented;
    for (int i = 0; i < 123; ++i)
        accented += "\xC3\xA9";
    EXPECT_EQ(CheckFileName(accented), FileNameCheck::TooLong);

    // Only the whole names . and .. are refused, so ..a passes. Either kind of slash and a control
    // character such as the tab make a text no name.
    const std::pair<std::string, FileNameCheck> names[] = {
        {"Adult.pol.xml", FileNameCheck::Usable}, {"..", FileNameCheck::NotAName},
        {".", FileNameCheck::NotAName},           {"", FileNameCheck::NotAName},
        {"a/b", FileNameCheck::NotAName},         {"a\\b", FileNameCheck::NotAName},
        {"a\tb", FileNameCheck::NotAName},        {"..a", FileNameCheck::Usable},
    };
    for (const auto& [name, check] : names)
        EXPECT_EQ(CheckFileName(name), check) << name;
}

// A name read from a file never leads out of its folder: it is one file of the folder or nothing.
TEST(FileNames, ANameFromAFileStaysInItsFolder)
{
    EXPECT_EQ(FileInFolder("/data/charts/", "Night.obs.xml"), "/data/charts/Night.obs.xml");
    EXPECT_EQ(FileInFolder("/data/charts", "Night.obs.xml"), "/data/charts/Night.obs.xml");
    // A refusal is the empty string. Names that climb out, start at the root or just enter a
    // sub-folder are treated alike.
    for (const char* name : {"../../victim.txt", "/etc/passwd", "..\\..\\victim.txt", "sub/Night.obs.xml", "..", ""})
        EXPECT_EQ(FileInFolder("/data/charts/", name), "") << name;
}

// Whatever text it is made from, a folder name is one entry that can be made: never empty, "." or "..", never
// over the system's limit, and a character that does not fit is left out whole.
TEST(FileNames, AUsableNameFromAnyTextIsOneEntryOfTheFolder)
{
    TempHome home;
    // 0x80 is a UTF-8 continuation byte without a first byte. Cutting back to the start of a
    // character would find none and eat the whole text, yet a name must remain.
    const std::string stray(300, '\x80');
    std::string accented;
    for (int i = 0; i < 200; ++i)
        accented += "\xC3\xA9";
    // The limit is 255 bytes. The accented text has 400, and 255 would split its 128th character,
    // so 127 characters or 254 bytes stay. After 254 letters one byte is free, too little for the
    // three-byte character, which goes as a whole. A dot in front of stray bytes is kept, since
    // the name is then more than dots.
    const std::pair<std::string, std::string> texts[] = {
        {".", "_"},
        {"..", "__"},
        {"a/b", "a_b"},
        {stray, std::string(255, '\x80')},
        {"." + stray, "." + std::string(254, '\x80')},
        {".." + stray, ".." + std::string(253, '\x80')},
        {accented, accented.substr(0, 254)},
        {std::string(254, 'a') + "\xE2\x82\xAC", std::string(254, 'a')},
    };
    for (const auto& [text, expected] : texts)
    {
        const std::string name = UsableFileName(text);
        EXPECT_EQ(name, expected) << text.size() << " bytes";
        // The system has the last word on whether a name can be made. create_directory returns
        // false for a folder that exists, so the expected names must differ from each other.
        EXPECT_TRUE(std::filesystem::create_directory(home.Path() + name)) << name;
    }
    EXPECT_EQ(UsableFileName(""), "") << "no text, no name";
}

TEST(DataFolders, HomeComesFromTheEnvironmentAndProductFoldersAreCreatedOnDemand)
{
    TempHome home;
    EXPECT_EQ(DataHomeFolder(), home.Path());
    EXPECT_EQ(CommonDataFolder(), home.Path() + "common/");
    EXPECT_EQ(UserDataFolder(), home.Path() + "user/");
    EXPECT_EQ(RegistryFolder(), home.Path() + "registry/");

    // With false the path is only worked out, backslashes included, and nothing is made on disk.
    const std::string folder = ProductFolder(DataRoot::Common, "Varnholt\\Quillon PSG\\3.0", false);
    EXPECT_EQ(folder, home.Path() + "common/Varnholt/Quillon PSG/3.0/");
    EXPECT_FALSE(std::filesystem::exists(folder));

    bool created = false;
    // The folders in between are made along with the last one.
    EXPECT_EQ(ProductFolder(DataRoot::User, "Varnholt/Nyxar/3.0", true, &created),
              home.Path() + "user/Varnholt/Nyxar/3.0/");
    EXPECT_TRUE(created);
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "user/Varnholt/Nyxar/3.0"));
}

TEST(DataFolders, XdgDataHomeIsTheFallback)
{
    TempHome home;
    // TempHome points this variable at its folder, and it would win over XDG_DATA_HOME if it
    // stayed set.
    unsetenv("TOLVANE_HOME");
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may make the pointer from getenv invalid. Afterwards the pointer
    // serves only to tell a variable that was unset from one that was empty.
    const std::string previous = old ? old : "";
    setenv("XDG_DATA_HOME", "/srv/share", 1);
    EXPECT_EQ(DataHomeFolder(), "/srv/share/tolvane/");
    if (old)
        setenv("XDG_DATA_HOME", previous.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TOLVANE_THREADED_SUITE(Files);

TEST(Files, AtomicWriteReplacesWholeOrLeavesTheOldFile)
{
    TempHome home;
    const std::string path = home.WriteFile("cfg/a.xml", "old");
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(path, "new content", &error)) << error;
    EXPECT_EQ(ReadWholeFile(path), "new content");

    // A target that cannot be replaced (here a folder of that name): the save fails, says why, and
    // what stood there stays.
    const std::string blocked = home.Path() + "cfg/blocked.xml";
    // A file cannot be renamed over a folder, so this save fails at its last step or before,
    // whoever runs the test.
    std::filesystem::create_directory(blocked);
    EXPECT_FALSE(WriteFileAtomic(blocked, "lost", &error));
    EXPECT_NE(error.find("blocked.xml"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_EQ(ReadWholeFile(path), "new content");
    // A missing folder fails without creating anything.
    EXPECT_FALSE(WriteFileAtomic(home.Path() + "missing/b.xml", "x", &error));
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "missing"));

    // No temporary files are left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home.Path() + "cfg"))
        ++entries;
    // The two are a.xml and the folder blocked.xml; a temporary file left by the good or the
    // failed save would be a third.
    EXPECT_EQ(entries, 2u);
}

TEST(Files, ReplacedFilesAreReleasedAndNoHandleIsKept)
{
    // A save holds the file it replaces until that file is closed off the saving thread; the next save
    // waits for it. However many saves replace a file, the process holds at most the last one.
    const auto openHandles = [] {
        // The folder being listed is itself open and is counted too, but equally in both counts,
        // so it cancels out.
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            ++count;
        return count;
    };
    TempHome home;
    const std::string path = home.WriteFile("cfg/a.xml", "old");
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(path, "first", &error)) << error;
    // Counted after a first save, which may still hold the file it replaced. The extra one allowed
    // below covers the case where it had already let go.
    const std::size_t before = openHandles();
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(WriteFileAtomic(path, std::string(4096, static_cast<char>('a' + i % 26)), &error)) << error;
    EXPECT_LE(openHandles(), before + 1);
    // The last round has i = 39, and 39 % 26 is 13, which gives 'n'.
    EXPECT_EQ(ReadWholeFile(path), std::string(4096, 'n'));
}

TEST(Files, SavesOnSeveralThreadsNeverTouchTheUmask)
{
    // A save that set the umask to read it would, now and then, let another save create its file
    // world-writable or leave the umask at 0.
    TempHome home;
    // The umask belongs to the whole process and can be read with this call only by setting it, so
    // the old value is kept for the end. 027 takes write from the group and everything from
    // others: 0666 becomes 0640.
    const mode_t previous = ::umask(027);
    constexpr int kSavers = 8;
    constexpr int kFiles = 400;
    std::vector<std::thread> savers;
    for (int t = 0; t < kSavers; ++t)
    {
        // A folder for each thread, so that the saves run side by side without replacing each
        // other's files.
        const std::string folder = home.Path() + std::to_string(t) + "/";
        std::filesystem::create_directory(folder);
        savers.emplace_back(
            [folder]
            {
                for (int i = 0; i < kFiles; ++i)
                    WriteFileAtomic(folder + std::to_string(i), "x");
            });
    }
    for (std::thread& saver : savers)
        saver.join();
    // One call reads the umask the savers left and puts back the one from before the test. It must
    // come after the joins, or late saves would run under the wrong one.
    const mode_t after = ::umask(previous);
    EXPECT_EQ(after, 027u);
    // New files get the permissions any new file gets under that umask.
    int wrongModes = 0;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path()))
    {
        if (!entry.is_regular_file())
            continue;
        struct stat info = {};
        ::stat(entry.path().c_str(), &info);
        // Adds one for each file whose permissions are not 0640, so a rare slip among the 3200
        // files is still counted.
        wrongModes += (info.st_mode & 0777) != 0640;
        ++files;
    }
    // The savers ignore the result of each save; a failed one shows here as a missing file.
    EXPECT_EQ(files, kSavers * kFiles);
    EXPECT_EQ(wrongModes, 0);
}

TEST(Files, ASaveRemovesTheTemporaryFilesKilledSavesOfThatFileLeft)
{
    TempHome home;
    const std::string folder = home.Path();
    struct Case
    {
        const char* name;
        bool old;
        bool locked; // a save still writing it
        bool removed;
    };
    // Only the first goes. The others each miss one condition: the second is locked, the third is
    // fresh, the fourth belongs to b.xml, the fifth has seven characters after the dash instead of
    // six, and the last is no temporary file at all.
    const Case cases[] = {
        {"a.xml.tmp-Ab12Cd", true, false, true},   {"a.xml.tmp-Ef34Gh", true, true, false},
        {"a.xml.tmp-Ij56Kl", false, false, false}, {"b.xml.tmp-Mn78Op", true, false, false},
        {"a.xml.tmp-Qr90Stu", true, false, false}, {"a.xml.bak", true, false, false},
    };
    std::vector<int> held;
    for (const Case& c : cases)
    {
        const std::string path = home.WriteFile(c.name, "partial");
        if (c.old)
        {
            // Leaves the access time alone and moves the time of the last change back by an hour.
            const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        if (c.locked)
        {
            // A flock lock lasts as long as its open file, so the descriptor is kept until the
            // checks are done. It also stands against another open of the same file in this
            // process, which is why one process is enough here.
            held.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            ::flock(held.back(), LOCK_EX);
        }
    }
    ASSERT_TRUE(WriteFileAtomic(folder + "a.xml", "saved"));
    // The file must exist exactly when it was not to be removed, hence the not-equal.
    for (const Case& c : cases)
        EXPECT_NE(std::filesystem::exists(folder + c.name), c.removed) << c.name;
    EXPECT_EQ(ReadWholeFile(folder + "a.xml"), "saved");
    for (const int fd : held)
        ::close(fd);
}

TEST(Files, AFolderTakesFilesOnlyWhenANewFileCanBeCreatedThere)
{
    TempHome home;
    const std::string blocker = home.WriteFile("plain-file", "x");
    EXPECT_TRUE(FolderTakesFiles(home.Path()));
    // A path below a plain file cannot be a folder, so this fails for every user, even one whom
    // permissions do not stop.
    EXPECT_FALSE(FolderTakesFiles(blocker + "/inside"));
    EXPECT_FALSE(FolderTakesFiles(home.Path() + "missing/"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home.Path()))
        ++entries;
    EXPECT_EQ(entries, 1u); // the probe leaves nothing behind
}

// One letter may become two, as ß becomes SS, so the result can be longer than the text. A byte
// that is not valid UTF-8 passes through unchanged.
TEST(TextUtil, UnicodeUpperCaseIsTheSameInEveryLocale)
{
    struct Case
    {
        const char* text;
        const char* upper;
    };
    for (const Case& c : {Case{"Größe", "GRÖSSE"}, Case{"énergie_2", "ÉNERGIE_2"}, Case{"Ωmega", "ΩMEGA"},
                          Case{"abc", "ABC"}, Case{"", ""}, Case{"bad\xff", "bad\xff"}})
        EXPECT_EQ(ToUpperUnicode(c.text), c.upper) << c.text;
}

TEST(Files, ReadReportsMissingFiles)
{
    // Set beforehand to show that a failed read leaves the caller's text alone.
    std::string content = "unchanged", error;
    EXPECT_FALSE(ReadFileText("/nonexistent/x.xml", content, &error));
    EXPECT_EQ(content, "unchanged");
    EXPECT_NE(error.find("/nonexistent/x.xml"), std::string::npos);
}

TEST(Files, ReadGivesEveryByteWhateverTheSizeTheFolderReports)
{
    TempHome home;
    // From an empty file through one byte and a round 4096 to an odd size beyond 64 KiB, so that
    // reading in blocks is tried with and without a rest.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{70001}})
    {
        std::string bytes(size, '\0');
        // The first NUL comes at i = 73, where 73 * 7 + 1 is 512 and the low byte is 0. The
        // pattern repeats every 256 bytes, so a reader that stopped at a NUL would fail for the
        // two larger sizes.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + 1); // NULs among them too
        const std::string path = home.WriteFile("sized.bin", bytes);
        // Must be replaced, not added to, even when the file is empty.
        std::string content = "stale";
        ASSERT_TRUE(ReadFileText(path, content)) << size;
        EXPECT_EQ(content, bytes) << size;
    }
    // A file whose size the system reports as 0 is read to its end all the same.
    std::string status;
    ASSERT_TRUE(ReadFileText("/proc/self/status", status));
    EXPECT_NE(status.find("\nPid:"), std::string::npos);
    EXPECT_EQ(status.back(), '\n');

    std::string content = "unchanged", error;
    // Linux lets a folder be opened for reading and fails at the read itself, so an error that
    // late must be reported too and must not pass for an empty file.
    EXPECT_FALSE(ReadFileText(home.Path(), content, &error));
    EXPECT_EQ(content, "unchanged");
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}
