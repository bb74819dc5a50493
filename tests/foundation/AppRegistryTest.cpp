/*
 * Exercises CAppRegistry, a settings store kept as one XML file in which each section is an
 * element under the Registry root and each entry is a child of its section. The file on disk is
 * the state the stores share, so many tests open several store objects, or several processes, on
 * one path and compare what each sees. A write outside a batch reaches the file at once, while
 * writes between Open and Close are saved together at Close. Reads take the file as it is on disk
 * unless HoldReads has fixed them to one load. The fixture supplies the expected path and a way to
 * plant file content without going through a store.
 */
#include "foundation/AppRegistry.h"
#include "platform/DataFolders.h"
#include "platform/Files.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Expected files are compared byte for byte. The store puts the root element directly after this
// declaration, with no line break between them.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

class AppRegistryTest : public ::testing::Test
{
protected:
    // Gives the path a store for all users should resolve to when asked for "Quillon PSG\\3.0":
    // the backslash in the product name becomes a folder level. CommonDataFolder() must end with a
    // separator, because the rest is simply appended.
    std::string EditorFile(const char* name = "AppRegistry.xml") const
    {
        return CommonDataFolder() + "Varnholt/Quillon PSG/3.0/" + name;
    }
    // Plants content directly, so tests can set up text the store itself would not produce. The
    // path here is relative to m_home and has to name the same file as EditorFile(), or the stores
    // under test would not see it.
    std::string WriteEditorFile(const std::string& content) const
    {
        return m_home.WriteFile("common/Varnholt/Quillon PSG/3.0/AppRegistry.xml", content);
    }

    // GoogleTest builds a new fixture object for each test, so no test shares this object with
    // another.
    TempHome m_home;
};
} // namespace

TOLVANE_THREADED_SUITE(AppRegistryTest);

TEST_F(AppRegistryTest, ReadsWithoutAFileGiveDefaultsAndTheFirstWriteCreatesIt)
{
    CAppRegistry store(true, "Varnholt", "Quillon PSG\\3.0");
    EXPECT_EQ(store.Path(), EditorFile());
    EXPECT_EQ(store.GetInt("Settings", "NotchValue", 50), 50);
    EXPECT_EQ(store.GetString("Settings", "Name", "dflt"), "dflt");
    // The 7 is a marker: a failed GetBinary must leave the caller's vector as it was, neither
    // cleared nor resized.
    std::vector<std::uint8_t> bytes = {7};
    EXPECT_FALSE(store.GetBinary("Settings", "Blob", bytes));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});
    EXPECT_FALSE(store.Exists());
    EXPECT_FALSE(store.IsReadOnly());

    EXPECT_TRUE(store.WriteInt("Settings", "NotchValue", -5));
    const std::uint8_t blob[] = {1, 171, 255};
    EXPECT_TRUE(store.WriteBinary("Settings", "Blob", blob, 3));
    EXPECT_TRUE(store.WriteString("Other", "Name", "a < b"));
    // Sections and entries appear in the order they were first written, with upper-cased names and
    // no white space between elements. Bytes are stored as two lower-case hex digits separated by
    // single blanks, so 1, 171, 255 becomes "01 ab ff".
    EXPECT_EQ(ReadWholeFile(EditorFile()),
              std::string(kDeclaration) +
                  "<Registry><SETTINGS><NOTCHVALUE>-5</NOTCHVALUE><BLOB>01 ab ff</BLOB>"
                  "</SETTINGS><OTHER><NAME>a &lt; b</NAME></OTHER></Registry>");
    EXPECT_EQ(store.GetInt("settings", "notchVALUE", 0), -5);
    EXPECT_EQ(store.GetString("OTHER", "name"), "a < b");
    ASSERT_TRUE(store.GetBinary("Settings", "Blob", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 171, 255}));
}

TEST_F(AppRegistryTest, EntryTextsReadAsTheTypedGettersSay)
{
    // One stored text and what the integer and binary getters make of it; bytes is compared only
    // when binaryOk is true.
    struct Case
    {
        const char* text;
        int asInt;
        bool binaryOk;
        std::vector<std::uint8_t> bytes;
    };
    // GetInt takes the leading number and stops at the first character that does not fit, so
    // "12abc" gives 12 and "0f" gives 0. A number below the int range is clamped to the smallest
    // int. For binary, "12abc" yields "12" from characters 0 and 1 and "bc" from 3 and 4; the "a"
    // sits in the separator position and is skipped.
    const Case cases[] = {
        {"-5", -5, false, {}},
        {"12abc", 12, true, {0x12, 0xbc}}, // byte k is read from characters 3k and 3k + 1
        {"abc", 0, true, {0xab}},
        {"xyz", 0, false, {}},
        {"", 0, true, {}},
        {"+7", 7, false, {}},
        {"0f", 0, true, {15}},
        {"00 0f ff", 0, true, {0, 15, 255}},
        {"-99999999999", -2147483647 - 1, false, {}},
    };
    CAppRegistry store(true, "Varnholt", "Nyxar\\3.0");
    for (const Case& c : cases)
    {
        ASSERT_TRUE(store.WriteString("S", "E", c.text));
        // The default of 42 must not come back for any row: it stands for a missing entry, while
        // an entry whose text holds no number, such as "xyz", reads as 0.
        EXPECT_EQ(store.GetInt("S", "E", 42), c.asInt) << c.text;
        EXPECT_EQ(store.GetString("S", "E", "dflt"), c.text);
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(store.GetBinary("S", "E", bytes), c.binaryOk) << c.text;
        if (c.binaryOk)
        {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
    EXPECT_TRUE(store.WriteBinary("S", "Empty", nullptr, 0));
    // Starts non-empty to show that a successful read of an empty blob clears the vector, unlike a
    // failed read.
    std::vector<std::uint8_t> bytes = {1};
    EXPECT_TRUE(store.GetBinary("S", "Empty", bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(AppRegistryTest, ForeignContentIsKeptAndElementsAreAppended)
{
    WriteEditorFile("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Registry>\n  <!-- note -->\n  <SETTINGS>\n"
                    "    <A>1</A>\n  </SETTINGS>\n  <X attr=\"1\">y</X>\n</Registry>\n");
    CAppRegistry store(true, "Varnholt", "Quillon PSG\\3.0");
    EXPECT_TRUE(store.WriteInt("settings", "B", 2));
    // A was there before B, so it is changed in place and stays first although it is written last.
    // The indentation is gone after saving, while the comment, the foreign element and its
    // attribute survive.
    EXPECT_TRUE(store.WriteInt("settings", "a", 3));
    EXPECT_EQ(ReadWholeFile(EditorFile()), std::string(kDeclaration) +
                                               "<Registry><!-- note --><SETTINGS><A>3</A><B>2</B></SETTINGS>"
                                               "<X attr=\"1\">y</X></Registry>");
}

TEST_F(AppRegistryTest, UnusableFilesAndNamesFailWithoutTouchingTheFile)
{
    struct Case
    {
        std::string content;
        const char* section;
        const char* entry;
    };
    // Every opening tag gets its closing tag, so this text is well-formed and only its depth makes
    // it unusable.
    std::string deep = "<Registry><SETTINGS><A>";
    for (int i = 0; i < 120000; ++i)
        deep += "<X>";
    for (int i = 0; i < 120000; ++i)
        deep += "</X>";
    deep += "</A></SETTINGS></Registry>";
    const Case cases[] = {
        {"<Registry><SETTINGS>", "Settings", "A"},                         // not well-formed
        {"<Registry><SETTINGS><A>1</A></SETTINGS></Registry>stray", "Settings", "A"},
        {"<Registry><SETTINGS b=\"1\" b=\"2\"><A>1</A></SETTINGS></Registry>", "Settings", "A"},
        {deep, "Settings", "A"}, // nested too deep to read
        {"<Other><SETTINGS><A>1</A></SETTINGS></Other>", "Settings", "A"}, // foreign root
        {"<Registry/>", "1Settings", "A"},                                 // names that are no element names
        {"<Registry/>", "Settings", "A B"},
        {"<Registry/>", "Settings", "A/B"},
        {"<Registry/>", "x:y", "A"},
        {"<Registry/>", "Settings", ""},
    };
    for (const Case& c : cases)
    {
        const std::string path = WriteEditorFile(c.content);
        CAppRegistry store(true, "Varnholt", "Quillon PSG\\3.0");
        // Several of these files do contain an A with the value 1. Getting 9 shows that nothing is
        // salvaged from a file that cannot be used as a whole.
        EXPECT_EQ(store.GetInt(c.section, c.entry, 9), 9) << c.content << c.entry;
        EXPECT_FALSE(store.WriteInt(c.section, c.entry, 1)) << c.content << c.entry;
        store.Open();
        // Inside a batch the write is refused at once too, and the following Close must not save
        // anything over the content.
        EXPECT_FALSE(store.WriteInt(c.section, c.entry, 1)) << c.content << c.entry;
        store.Close();
        EXPECT_EQ(ReadWholeFile(path), c.content);
    }
}

TEST_F(AppRegistryTest, ABatchIsSavedOnceAtCloseAndReadsSeeTheDisk)
{
    CAppRegistry store(true, "Varnholt", "Quillon PSG\\3.0");
    ASSERT_TRUE(store.WriteInt("Settings", "A", 1));
    const std::string before = ReadWholeFile(store.Path());
    store.Open();
    EXPECT_TRUE(store.WriteInt("Settings", "A", 2));
    EXPECT_TRUE(store.WriteInt("Settings", "B", 3));
    // Pending batch values are invisible even to the store that wrote them: A still reads 1 from
    // disk and B is still missing until Close.
    EXPECT_EQ(store.GetInt("Settings", "A", -1), 1);
    EXPECT_EQ(store.GetInt("Settings", "B", -1), -1);
    EXPECT_EQ(ReadWholeFile(store.Path()), before);
    EXPECT_TRUE(store.Close());
    EXPECT_EQ(store.GetInt("Settings", "A", -1), 2);
    EXPECT_EQ(store.GetInt("Settings", "B", -1), 3);
    EXPECT_TRUE(store.Close()); // no batch: nothing to do

    {
        CAppRegistry batch(true, "Varnholt", "quillon psg\\3.0"); // another spelling of the same folder
        batch.Open();
        // Close is not called here. The batch is saved when the store is destroyed at the end of
        // this block, which is why the outer store can read C afterwards.
        batch.WriteInt("Settings", "C", 4);
    }
    EXPECT_EQ(store.GetInt("Settings", "C", -1), 4);
}

TEST_F(AppRegistryTest, HeldReadsAnswerFromOneLoadUntilTheStoreWritesItself)
{
    CAppRegistry held(true, "Varnholt", "Quillon PSG\\3.0");
    held.HoldReads();
    EXPECT_EQ(held.GetInt("Settings", "A", -1), -1); // no file yet
    CAppRegistry other(true, "Varnholt", "Quillon PSG\\3.0");
    ASSERT_TRUE(other.WriteInt("Settings", "A", 1));
    // The absence of the file is held as well: the first read found none, so the default keeps
    // coming back although another store has since created it.
    EXPECT_EQ(held.GetInt("Settings", "A", -1), -1);
    EXPECT_EQ(other.GetInt("Settings", "A", -1), 1);

    ASSERT_TRUE(held.WriteInt("Settings", "B", 2));
    // The store's own write works on the current file and refreshes the held load, so A, written
    // by the other store, now shows up alongside B.
    EXPECT_EQ(held.GetInt("Settings", "A", -1), 1);
    EXPECT_EQ(held.GetString("Settings", "B"), "2");
    ASSERT_TRUE(other.WriteInt("Settings", "A", 3));
    // Holding goes on from the refreshed load: the later 3 stays hidden here, while a new store
    // reads it from disk.
    EXPECT_EQ(held.GetInt("Settings", "A", -1), 1);
    EXPECT_EQ(CAppRegistry(true, "Varnholt", "Quillon PSG\\3.0").GetInt("Settings", "A", -1), 3);
}

// Every read, and every batch of held reads, takes the file as it is then, however it changed since the
// read before: a parse is reused only for the same bytes.
TEST_F(AppRegistryTest, ReadsSeeTheFileAsItIsNowWhateverChangedIt)
{
    const auto read = [](bool hold)
    {
        // A new store per call means that a hold ends with its object and cannot explain a stale
        // answer in the next call.
        CAppRegistry store(true, "Varnholt", "Quillon PSG\\3.0");
        if (hold)
            store.HoldReads();
        return store.GetInt("Settings", "A", -1);
    };
    const auto withA = [](const std::string& value)
    { return std::string(kDeclaration) + "<Registry><SETTINGS><A>" + value + "</A></SETTINGS></Registry>"; };
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this lambda, not
    // the test.
    const auto writeThroughTheStore = []
    { ASSERT_TRUE(CAppRegistry(true, "Varnholt", "Quillon PSG\\3.0").WriteInt("Settings", "A", 2)); };
    const struct
    {
        const char* name;
        std::function<void()> change;
        // The rows run in order on one file, each starting from what the previous row left, so
        // they cannot be reordered freely.
        int expected;
    } cases[] = {
        {"written by this program", writeThroughTheStore, 2},
        // The same size and no time to tell the two versions apart: only the bytes differ.
        {"rewritten in place by another program", [&] { WriteEditorFile(withA("3")); }, 3},
        {"made malformed", [&] { WriteEditorFile("<Registry><SETTINGS>"); }, -1},
        {"written again after it was malformed", [&] { WriteEditorFile(withA("4")); }, 4},
        {"removed", [&] { std::filesystem::remove(EditorFile()); }, -1},
    };
    WriteEditorFile(withA("1"));
    EXPECT_EQ(read(true), 1);
    EXPECT_EQ(read(false), 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(read(true), c.expected);
        EXPECT_EQ(read(false), c.expected);
    }
}

TEST_F(AppRegistryTest, AMissingFileIsCreatedByOpen)
{
    CAppRegistry store(true, "Varnholt", "Nyxar\\3.0", "SecurityReg.xml");
    EXPECT_EQ(store.Path(), CommonDataFolder() + "Varnholt/Nyxar/3.0/SecurityReg.xml");
    store.Open();
    EXPECT_TRUE(store.Exists());
    // Open writes the empty root to disk straight away; it does not wait for Close.
    EXPECT_EQ(ReadWholeFile(store.Path()), std::string(kDeclaration) + "<Registry/>");
    store.WriteInt("Security", "Mask", 3);
    store.Close();
    EXPECT_EQ(store.GetInt("Security", "Mask", 0), 3);
    EXPECT_EQ(store.CreateFileIfMissing(), S_OK);
}

TEST_F(AppRegistryTest, AReadOnlyFileReadsButKeepsItsContent)
{
    CAppRegistry store(true, "Varnholt", "Quillon PSG\\3.0", "SecurityReg.xml");
    ASSERT_TRUE(store.WriteInt("Security", "Timeout", 10));
    const std::string before = ReadWholeFile(store.Path());
    CAppRegistry::SetReadOnlyForTest(store.Path(), true);
    EXPECT_TRUE(store.IsReadOnly());
    EXPECT_EQ(store.GetInt("Security", "Timeout", 0), 10);
    EXPECT_FALSE(store.WriteInt("Security", "Timeout", 20));
    store.Open();
    // In a batch the write only changes the pending content and so succeeds. The read-only file
    // makes itself felt at Close, whose result must therefore be checked.
    EXPECT_TRUE(store.WriteInt("Security", "Timeout", 30));
    EXPECT_FALSE(store.Close());
    EXPECT_EQ(ReadWholeFile(store.Path()), before);
    CAppRegistry::SetReadOnlyForTest(store.Path(), false);
    // The same store object answered true before, so the state is looked up anew for each
    // question.
    EXPECT_FALSE(store.IsReadOnly());
}

TEST_F(AppRegistryTest, PerUserStoresLiveInTheUserFolder)
{
    CAppRegistry store(false, "Varnholt", "Quillon PSG\\3.0");
    EXPECT_EQ(store.Path(), UserDataFolder() + "Varnholt/Quillon PSG/3.0/AppRegistry.xml");
    EXPECT_TRUE(store.WriteInt("S", "E", 1));
    EXPECT_EQ(CAppRegistry(true, "Varnholt", "Quillon PSG\\3.0").GetInt("S", "E", 0), 0);
}

TEST_F(AppRegistryTest, AFolderThatTakesNoFileMakesTheStoreReadOnly)
{
    // The company "folder" is a plain file: nothing can be created below it, whoever runs this.
    m_home.WriteFile("common/Blocked", "a file, not a folder");
    CAppRegistry blocked(true, "Blocked", "Quillon PSG\\3.0");
    EXPECT_TRUE(blocked.IsReadOnly());
    EXPECT_FALSE(blocked.WriteInt("Settings", "A", 1));

    CAppRegistry usable(true, "Varnholt", "Quillon PSG\\3.0");
    // No file exists yet, but its folder can take one, and that is enough for the store to count
    // as writable.
    EXPECT_FALSE(usable.IsReadOnly());
    ASSERT_TRUE(usable.WriteInt("Settings", "A", 1));
    EXPECT_FALSE(usable.IsReadOnly());
}

TEST_F(AppRegistryTest, ProcessesWritingAtOnceLoseNoValue)
{
    constexpr int kWriters = 4;
    constexpr int kValues = 40;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w)
    {
        TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
        // All children are started before the first is waited for, so their writes can overlap.
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            CAppRegistry store(true, "Varnholt", "Quillon PSG\\3.0");
            bool ok = true;
            for (int i = 0; i < kValues; ++i)
                ok = store.WriteInt("W" + std::to_string(w), "V" + std::to_string(i), i) && ok;
            // A batch applies its writes to the file as it is at Close.
            store.Open();
            store.WriteInt("Batch", "B" + std::to_string(w), w);
            ok = store.Close() && ok;
            // The child reports through its exit code, since failed expectations recorded in it
            // would not reach the parent. _Exit also ends it without running destructors, so it
            // does not take down the fixture the parent is still using, nor go on with the
            // parent's loop.
            std::_Exit(ok ? 0 : 1);
        }
        writers.push_back(pid);
    }
    for (const pid_t pid : writers)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CAppRegistry store(true, "Varnholt", "Quillon PSG\\3.0");
    int kept = 0;
    for (int w = 0; w < kWriters; ++w)
    {
        for (int i = 0; i < kValues; ++i)
            kept += store.GetInt("W" + std::to_string(w), "V" + std::to_string(i), -1) == i;
        kept += store.GetInt("Batch", "B" + std::to_string(w), -1) == w;
    }
    // Each writer leaves 40 values of its own plus one in the shared Batch section, so 4 * 41 =
    // 164 must survive. The default of -1 matches no written value, so a lost entry is not
    // counted.
    EXPECT_EQ(kept, kWriters * (kValues + 1));
}

TEST_F(AppRegistryTest, NamesAreUpperCasedByTheUnicodeRules)
{
    CAppRegistry store(true, "Varnholt", "Quillon PSG\\3.0");
    ASSERT_TRUE(store.WriteString("Größe", "Maßeinheit", "mm"));
    // Upper-casing can lengthen a name: "ß" becomes "SS". Names spelled with "ß" and with "SS"
    // therefore reach the same entry.
    EXPECT_EQ(store.GetString("GRÖSSE", "MASSEINHEIT"), "mm");
    EXPECT_EQ(store.GetString("größe", "maßeinheit"), "mm");
    EXPECT_NE(ReadWholeFile(store.Path()).find("<GRÖSSE><MASSEINHEIT>mm</MASSEINHEIT></GRÖSSE>"),
              std::string::npos);
}

TEST_F(AppRegistryTest, TheStoresFolderIsMadeAgainWhenRemovedAndPreferredAsSpelledOnceItExists)
{
    const std::string common = CommonDataFolder();
    CAppRegistry first(true, "Varnholt", "Quillon PSG\\3.0");
    ASSERT_TRUE(first.WriteInt("S", "E", 1));

    // Removed while the program runs: the next store makes it again.
    std::filesystem::remove_all(common + "Varnholt");
    CAppRegistry again(true, "Varnholt", "Quillon PSG\\3.0");
    EXPECT_TRUE(std::filesystem::is_directory(common + "Varnholt/Quillon PSG/3.0"));
    // The old value went with the folder; the recreated one starts without a file, so the default
    // comes back.
    EXPECT_EQ(again.GetInt("S", "E", 0), 0);
    ASSERT_TRUE(again.WriteInt("S", "E", 2));

    // Asked in another spelling, the folder that exists is used, until one spelled as asked appears.
    for (int round = 0; round < 2; ++round)
    {
        CAppRegistry other(true, "VARNHOLT", "Quillon PSG\\3.0");
        EXPECT_EQ(other.Path(), common + "Varnholt/Quillon PSG/3.0/AppRegistry.xml");
        EXPECT_EQ(other.GetInt("S", "E", 0), 2);
    }
    // Needs a file system that tells case apart, where this is a second folder beside "Varnholt".
    // The exact spelling now wins, and the value 2 stays behind in the other folder.
    std::filesystem::create_directories(common + "VARNHOLT/Quillon PSG/3.0");
    CAppRegistry exact(true, "VARNHOLT", "Quillon PSG\\3.0");
    EXPECT_EQ(exact.Path(), common + "VARNHOLT/Quillon PSG/3.0/AppRegistry.xml");
    EXPECT_EQ(exact.GetInt("S", "E", 0), 0);
}
