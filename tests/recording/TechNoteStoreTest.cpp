/*
 * Checks a list of technician notes and the five keys bound to them, as read from an XML file,
 * changed in memory and saved back. The small builders and readers at the top write such a file
 * and turn a store or a saved file into plain lists of texts to compare. Each test works in a
 * temporary home of its own, and a store has to be loaded from a folder before a save can reach
 * its file. The file names a key's note by index, so the tests follow those indexes through
 * inserting, deleting and saving.
 */
#include "recording/TechNoteStore.h"

#include "platform/Files.h"
#include "platform/XmlDom.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <filesystem>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{

// The texts go into the XML as they are, without escaping, so a caller must not pass markup
// characters. An empty key list gives an empty HotKeys element.
std::string NotesFile(const std::vector<std::string>& notes, const std::vector<std::string>& hotKeys,
                      const std::string& extra = {})
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TechnicianNotes>\n  <TechNoteEntries>\n";
    for (const std::string& note : notes)
        xml += "    <TechNote>" + note + "</TechNote>\n";
    xml += "  </TechNoteEntries>\n  <HotKeys>";
    for (const std::string& key : hotKeys)
        xml += "<HotKey>" + key + "</HotKey>";
    return xml + "</HotKeys>" + extra + "\n</TechnicianNotes>\n";
}

// Each text carries its original index, so a note can still be recognised after others have been
// inserted or deleted around it.
std::vector<std::string> Notes(int count)
{
    std::vector<std::string> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back("note " + std::to_string(i));
    return notes;
}

std::vector<std::string> Texts(const CTechNoteStore& store)
{
    std::vector<std::string> texts;
    for (int i = 0; i < store.GetEntryCount(); ++i)
        texts.push_back(store.GetEntryText(i));
    return texts;
}

// The note text bound to F5 .. F9, "-" for none.
std::vector<std::string> HotKeys(const CTechNoteStore& store)
{
    std::vector<std::string> keys;
    for (int key = 0; key < CTechNoteStore::kHotKeyCount; ++key)
    {
        const CTechnicianEntry* entry = store.GetHotKeyEntry(key);
        keys.push_back(entry ? entry->GetText() : "-");
    }
    return keys;
}

// Reads the saved file directly and not through a store, so a mistake shared by loading and saving
// would still show. A file that does not load is reported as a failure here.
std::vector<std::string> ElementTexts(const std::string& path, const std::string& xpath)
{
    XmlDocument document;
    EXPECT_TRUE(document.Load(path)) << path;
    std::vector<std::string> texts;
    for (const XmlNode& node : document.SelectNodes(xpath))
        texts.push_back(node.Text());
    return texts;
}

class TechNoteStoreTest : public ::testing::Test
{
protected:
    // The tests that start without a notes file create this folder themselves, since loading
    // creates a missing file but not a missing folder.
    std::string Folder() const { return m_home.Path() + "config/"; }
    std::string FilePath() const { return Folder() + CTechNoteStore::kFileName; }
    std::string Write(const std::string& content) const
    {
        return m_home.WriteFile(std::string("config/") + CTechNoteStore::kFileName, content);
    }

    TempHome m_home;
};

TOLVANE_THREADED_SUITE(TechNoteStoreTest);

TEST_F(TechNoteStoreTest, MissingFileIsCreatedEmptyAndStartsWithTheBuiltInNotes)
{
    std::filesystem::create_directories(Folder());
    CTechNoteStore store;
    // The folder is passed with a backslash at its end, and the path reported below still has to
    // use a forward slash.
    ASSERT_TRUE(store.Load(m_home.Path() + "config\\"));
    EXPECT_EQ(store.GetFilePath(), FilePath());
    EXPECT_FALSE(store.IsReadOnly());
    // The new file stays empty although the store already offers 19 notes; the built-in ones reach
    // the disk only with the Save below.
    EXPECT_EQ(ReadWholeFile(FilePath()), "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                         "<TechnicianNotes><TechNoteEntries/><HotKeys/></TechnicianNotes>");
    ASSERT_EQ(store.GetEntryCount(), 19);
    EXPECT_EQ(store.GetEntryText(0), "OPEN EYES (30 sec)");
    EXPECT_EQ(store.GetEntryText(18), "LIGHTS ON");
    EXPECT_THAT(HotKeys(store), ElementsAre("TECH IN ROOM", "TECH OUT OF ROOM", "PT TO REST ROOM",
                                            "PT BACK IN BED", "SETTING UP CPAP"));

    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ElementTexts(FilePath(), "/TechnicianNotes/TechNoteEntries/TechNote"), Texts(store));
    // The keys are saved as note indexes counted from 0: F5 is bound to built-in note 12, and the
    // other four follow in order.
    EXPECT_THAT(ElementTexts(FilePath(), "/TechnicianNotes/HotKeys/HotKey"),
                ElementsAre("12", "13", "14", "15", "16"));

    CTechNoteStore reloaded;
    ASSERT_TRUE(reloaded.Load(Folder()));
    EXPECT_EQ(Texts(reloaded), Texts(store));
    EXPECT_EQ(HotKeys(reloaded), HotKeys(store));
}

TEST_F(TechNoteStoreTest, HotKeyTextsThatNameNoNoteLeaveTheKeyFree)
{
    struct Case
    {
        std::vector<std::string> keys;
        std::vector<std::string> expected;
    };
    // With three notes the indexes 0 to 2 are valid, so 3 is already out of range. Spaces around a
    // number are accepted and -0 counts as 0, but a fraction, a hexadecimal number or other text
    // leaves the key free. Two keys may name the same note, and keys without an element are free.
    const Case cases[] = {
        {{"2", "0", "1", "-1", "2"}, {"note 2", "note 0", "note 1", "-", "note 2"}},
        {{"25", "abc", "", "3", "19"}, {"-", "-", "-", "-", "-"}},
        {{" 1 ", "1.5", "70000", "-0", "0x1"}, {"note 1", "-", "-", "note 0", "-"}},
        // Only the first five elements count.
        {{"-1", "-1", "-1", "-1", "-1", "0"}, {"-", "-", "-", "-", "-"}},
        {{"0"}, {"note 0", "-", "-", "-", "-"}},
    };
    for (const Case& c : cases)
    {
        Write(NotesFile(Notes(3), c.keys));
        CTechNoteStore store;
        ASSERT_TRUE(store.Load(Folder()));
        EXPECT_EQ(HotKeys(store), c.expected) << ::testing::PrintToString(c.keys);
    }
}

TEST_F(TechNoteStoreTest, AFileMayHoldMoreNotesThanTheStoreAdds)
{
    // The limit of 100 applies to adding and inserting, not to loading or saving: all 120 notes
    // are kept and written back. The second half checks the edge, where 99 notes leave room for
    // exactly one.
    Write(NotesFile(Notes(120), {"119", "-1", "-1", "-1", "-1"}));
    CTechNoteStore store;
    ASSERT_TRUE(store.Load(Folder()));
    EXPECT_EQ(store.GetEntryCount(), 120);
    EXPECT_EQ(store.GetHotKeyEntry(0), store.GetEntry(119));
    EXPECT_FALSE(store.AddEntry("more"));
    EXPECT_FALSE(store.InsertEntry(0, "more"));
    EXPECT_EQ(store.GetEntryCount(), 120);
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ElementTexts(FilePath(), "//TechNote").size(), 120u);

    Write(NotesFile(Notes(99), {}));
    CTechNoteStore nearlyFull;
    ASSERT_TRUE(nearlyFull.Load(Folder()));
    EXPECT_TRUE(nearlyFull.AddEntry("100th"));
    EXPECT_FALSE(nearlyFull.AddEntry("101st"));
    EXPECT_EQ(nearlyFull.GetEntryCount(), 100);
}

TEST_F(TechNoteStoreTest, HotKeysStayWithTheirNotesWhenNotesComeAndGo)
{
    Write(NotesFile(Notes(10), {"3", "7", "0", "-1", "9"}));
    CTechNoteStore store;
    ASSERT_TRUE(store.Load(Folder()));

    store.DeleteEntry(3);
    EXPECT_THAT(HotKeys(store), ElementsAre("-", "note 7", "note 0", "-", "note 9"));
    // Deleting note 3 moved note 7 to index 6. Slots count from 1 for F5, with 0 for no key, so F6
    // is slot 2.
    EXPECT_EQ(store.GetHotKeySlot(6), 2);

    store.InsertEntry(0, "first");
    // The first insertion brought note 7 back to index 7, so this one goes right in front of it
    // and pushes it to 8.
    store.InsertEntry(7, "before note 7");
    EXPECT_THAT(HotKeys(store), ElementsAre("-", "note 7", "note 0", "-", "note 9"));
    EXPECT_EQ(store.GetHotKeyLabel(8), "F6");
    EXPECT_EQ(store.GetHotKeyLabel(7), "None");

    // One index below and one just past the end: both are ignored, and 10 - 1 + 2 = 11 notes
    // remain.
    store.DeleteEntry(-1);
    store.DeleteEntry(store.GetEntryCount());
    EXPECT_EQ(store.GetEntryCount(), 11);
    ASSERT_TRUE(store.Save());
    EXPECT_THAT(ElementTexts(FilePath(), "//HotKey"), ElementsAre("-1", "8", "1", "-1", "10"));
}

TEST_F(TechNoteStoreTest, AKeyMovesToTheNoteItIsGivenTo)
{
    Write(NotesFile(Notes(5), {"0", "1", "2", "3", "0"}));
    CTechNoteStore store;
    ASSERT_TRUE(store.Load(Folder()));

    // F7 is taken from note 2, which is left without a key. Giving note 4 another key next frees
    // F7 again, because a note holds one key at a time when bound this way.
    store.SetHotKey(4, "F7");
    EXPECT_THAT(HotKeys(store), ElementsAre("note 0", "note 1", "note 4", "note 3", "note 0"));
    EXPECT_EQ(store.GetHotKeyLabel(2), "None");
    store.SetHotKey(4, "F8");
    EXPECT_THAT(HotKeys(store), ElementsAre("note 0", "note 1", "-", "note 4", "note 0"));
    // Note 0 was bound twice by the file; "None" frees both keys.
    store.SetHotKey(0, "None");
    EXPECT_THAT(HotKeys(store), ElementsAre("-", "note 1", "-", "note 4", "-"));
    // An unknown label is not ignored but works like None: note 1 held F6 until now and has no key
    // afterwards.
    store.SetHotKey(1, "f9");
    EXPECT_EQ(store.GetHotKeySlot(1), 0) << "labels are compared exactly";
    // Index 5 is just past the last of the five notes, so F5, freed above, stays free.
    store.SetHotKey(5, "F5");
    EXPECT_EQ(store.GetHotKeyEntry(0), nullptr);
    EXPECT_EQ(store.GetHotKeyEntry(5), nullptr);
    EXPECT_EQ(store.GetHotKeyEntry(-1), nullptr);
}

TEST_F(TechNoteStoreTest, LongNotesAreCutToTheLimitAndShownShort)
{
    CTechNoteStore store;
    const std::string long300(300, 'x');
    ASSERT_TRUE(store.AddEntry(long300));
    EXPECT_EQ(store.GetEntryText(0), std::string(255, 'x'));
    EXPECT_EQ(store.GetEntryDisplayText(0), std::string(38, 'x') + "...");

    // Exactly 38 characters are shown whole; the three dots appear only when something has been
    // cut off.
    store.SetEntryText(0, std::string(38, 'y'));
    EXPECT_EQ(store.GetEntryDisplayText(0), std::string(38, 'y'));
    // Characters, not bytes: "ä" takes two.
    std::string umlauts;
    for (int i = 0; i < 300; ++i)
        umlauts += "\xC3\xA4";
    store.SetEntryText(0, umlauts);
    // 255 characters of two bytes each are 510 bytes, and the 38 shown below are 76. Cutting by
    // bytes could split a character in two.
    EXPECT_EQ(store.GetEntryText(0), umlauts.substr(0, 510));
    EXPECT_EQ(store.GetEntryDisplayText(0), umlauts.substr(0, 76) + "...");

    store.SetEntryText(1, "outside");
    EXPECT_EQ(store.GetEntryCount(), 1);
    EXPECT_EQ(store.GetEntryText(1), "");
    EXPECT_EQ(store.GetEntryDisplayText(-1), "");
    EXPECT_EQ(store.GetEntry(1), nullptr);
}

TEST_F(TechNoteStoreTest, SaveRewritesOnlyTheNotesAndKeys)
{
    // What lies outside the two lists has to survive a save: the comment, the attribute, Owner and
    // Later, whose TechNote is not read as a note. The lists are rebuilt, so the comment among the
    // notes disappears and the keys are filled up to five.
    Write(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- lab notes --><TechnicianNotes site=\"North\">"
        "<Owner>Sleep lab 2</Owner><TechNoteEntries><TechNote>old</TechNote><!-- kept? --></TechNoteEntries>"
        "<HotKeys><HotKey>0</HotKey></HotKeys><Later><TechNote>not a "
        "note</TechNote></Later></TechnicianNotes>");
    CTechNoteStore store;
    ASSERT_TRUE(store.Load(Folder()));
    EXPECT_THAT(Texts(store), ElementsAre("old"));
    store.SetEntryText(0, "new & <improved>");
    store.AddEntry("second");
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadWholeFile(FilePath()),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- lab notes --><TechnicianNotes site=\"North\">"
              "<Owner>Sleep lab 2</Owner><TechNoteEntries><TechNote>new &amp; &lt;improved&gt;</TechNote>"
              "<TechNote>second</TechNote></TechNoteEntries><HotKeys><HotKey>0</HotKey><HotKey>-1</HotKey>"
              "<HotKey>-1</HotKey><HotKey>-1</HotKey><HotKey>-1</HotKey></HotKeys><Later><TechNote>not a note"
              "</TechNote></Later></TechnicianNotes>");
}

TEST_F(TechNoteStoreTest, AReadOnlyFileIsReadButNeverWritten)
{
    const std::string path = Write(NotesFile(Notes(2), {"1"}));
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    const std::string before = ReadWholeFile(path);
    CTechNoteStore store;
    ASSERT_TRUE(store.Load(Folder()));
    EXPECT_TRUE(store.IsReadOnly());
    EXPECT_THAT(Texts(store), ElementsAre("note 0", "note 1"));
    store.AddEntry("added");
    // Saving a read-only store reports success without writing, so the added note exists in memory
    // only.
    EXPECT_TRUE(store.Save()) << "nothing to write";
    EXPECT_EQ(ReadWholeFile(path), before);
}

TEST_F(TechNoteStoreTest, ABrokenFileGivesAnEmptyStoreWhoseSaveFailsWithoutTouchingIt)
{
    // One content is cut off and does not parse, the other is well-formed but has the wrong root
    // element. Either way the store is not read-only, so Save has to report an error instead of
    // passing over the typed note in silence.
    for (const std::string& content :
         {std::string("<TechnicianNotes><TechNoteEntries>"),
          std::string("<?xml version=\"1.0\"?><Notes><TechNoteEntries/></Notes>")})
    {
        Write(content);
        CTechNoteStore store;
        EXPECT_FALSE(store.Load(Folder())) << content;
        EXPECT_EQ(store.GetEntryCount(), 0);
        EXPECT_FALSE(store.IsReadOnly());
        ASSERT_TRUE(store.AddEntry("typed"));
        EXPECT_FALSE(store.Save());
        EXPECT_THAT(store.LastError(), ::testing::HasSubstr(CTechNoteStore::kFileName));
        EXPECT_EQ(ReadWholeFile(FilePath()), content);
    }
}

TEST_F(TechNoteStoreTest, NoUsableFolderGivesAReadOnlyEmptyStore)
{
    // Remembered because the machine may already have such a file; the check below is only that
    // the loads do not change whether it exists.
    const bool rootFileExisted = FileExists("/NyxarTechNotes.xml");
    for (const std::string& folder :
         {std::string(), std::string("/"), std::string("\\"), Folder() + "missing/"})
    {
        CTechNoteStore store;
        EXPECT_FALSE(store.Load(folder)) << folder;
        EXPECT_TRUE(store.IsReadOnly());
        EXPECT_EQ(store.GetEntryCount(), 0);
        // Unlike after a broken file, the store is read-only here, so Save has nothing to do and
        // succeeds.
        EXPECT_TRUE(store.Save());
    }
    EXPECT_EQ(FileExists("/NyxarTechNotes.xml"), rootFileExisted);
    EXPECT_FALSE(std::filesystem::exists(Folder() + "missing"));
}

TEST_F(TechNoteStoreTest, AFileThatVanishesOrBreaksAfterLoadFailsTheSave)
{
    Write(NotesFile(Notes(2), {}));
    CTechNoteStore store;
    ASSERT_TRUE(store.Load(Folder()));
    store.AddEntry("typed");
    std::filesystem::remove(FilePath());
    // Save works on the file as it is now and does not make a missing one anew, as Load does. A
    // file that has lost its TechNoteEntries element is refused too and left as it was.
    EXPECT_FALSE(store.Save());
    EXPECT_FALSE(FileExists(FilePath()));
    Write("<TechnicianNotes><HotKeys/></TechnicianNotes>");
    EXPECT_FALSE(store.Save()) << "no TechNoteEntries";
    EXPECT_EQ(ReadWholeFile(FilePath()), "<TechnicianNotes><HotKeys/></TechnicianNotes>");
}

} // namespace

// A note typed or pasted with a control character or a byte that is not UTF-8 is saved, not refused: what
// XML cannot hold is stored by the storable rule and the rest of the note as it was.
TEST_F(TechNoteStoreTest, ANoteWithAControlCharacterIsSavedAndReadBack)
{
    std::filesystem::create_directories(Folder());
    CTechNoteStore store;
    ASSERT_TRUE(store.Load(Folder()));
    ASSERT_TRUE(store.AddEntry("leads\x1b checked\xff"));
    ASSERT_TRUE(store.Save()) << store.LastError();
    CTechNoteStore reloaded;
    ASSERT_TRUE(reloaded.Load(Folder()));
    // The escape character comes back as its visible symbol, U+2400 + 0x1B = U+241B, and the stray
    // byte as the replacement character U+FFFD. The note is the last entry because the built-in
    // ones stand before it.
    EXPECT_EQ(reloaded.GetEntryText(reloaded.GetEntryCount() - 1), "leads\xE2\x90\x9B checked\xEF\xBF\xBD");
}
