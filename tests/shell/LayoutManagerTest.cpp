/*
 * Exercises the layout manager from the inside out: the dialog alone over a folder of layout
 * files, then the document's command with a scripted frame in the dialog's place, then the menu
 * command in a real main frame. The dialog tests write files, open the dialog without a modal loop
 * and call its handlers directly; the name dialogs these bring up are answered from a queue of
 * scripted names. The results are read from the files on disk, the shown list, the recorded
 * message boxes, and the current name and changed flag that the dialog leaves for its caller.
 * Files and names have to be scripted before the handler runs, since it finishes within the call.
 */
#include "components/montage/MontageClasses.h"
#include "foundation/CopyPolyDialog.h"
#include "foundation/SettingsAccessors.h"
#include "platform/Files.h"
#include "platform/StringConv.h"
#include "recording/RecordingConfig.h"
#include "res/CommandIds.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/SelectPolygraphDialog.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <deque>
#include <filesystem>
#include <gmock/gmock.h>
#include <set>

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace
{
CChannelInfo Channel(const char* name)
{
    // The channels made here differ in name alone, so whether a layout fits the configuration
    // depends only on the input names it uses.
    return CChannelInfo(0, name, 256, "V", 1.0f, 0.0f, -1, "", 0, kChannelSynchronous, 0.0f, 0.0f, {}, 0.0f,
                        false);
}

// A configuration folder with trace layouts that fit the configuration (C3, A1) and ones that do not,
// trend layouts with and without graphs, and broken files. The folder's own name holds "Night", a
// layout name, so that a path edited by text would go wrong.
class LayoutManagerTest : public ::testing::Test
{
protected:
    LayoutManagerTest()
    {
        // WriteTraceLayout and the dialogs share this registry, so the montage classes have to be
        // in it before either is used.
        EXPECT_TRUE(SUCCEEDED(RegisterMontageClasses(&registry)));
        std::filesystem::create_directories(folder);
        // The configuration path outlives the fixture, so the old one is kept here, before it is
        // replaced, for the destructor to put back.
        m_previousFolder = GetConfigurationPath();
        SetConfigurationPath(folder);
        // The dialog stores the state of its filter box; a choice left over from another test
        // would hide "Foreign" from the first listing.
        SetUseCompatiblePolygraphs(false);
        config.AddChannel(Channel("C3"));
        config.AddChannel(Channel("A1"));
        handler.dialogAnswer = [this](QDialog& shown) { return AnswerNameDialog(shown); };
    }
    ~LayoutManagerTest() override
    {
        SetUseCompatiblePolygraphs(false);
        SetConfigurationPath(m_previousFolder);
    }

    // Each file has a part in the filtering. Of the four .pol.xml files, the three that load are
    // listed, and "Foreign" drops out once only compatible ones are wanted, because the
    // configuration has no such input. "Broken" ends with its elements still open. "Night" exists
    // as both a trace and a trend layout, so a mix-up of the two kinds would show. Adult.xml is a
    // configuration and has neither layout suffix.
    void WriteFolder()
    {
        WriteTraceLayout(registry, folder + "Night.pol.xml", {{"C3"}});
        WriteTraceLayout(registry, folder + "Foreign.pol.xml", {{"NoSuchInput"}});
        WriteTraceLayout(registry, folder + "Adult.pol.xml", {{"A1"}, {"C3"}});
        Write("Broken.pol.xml", "<MONTAGE><PANES>");
        Write("Night.tnd.xml", "<QVTREND><GRAPHS/></QVTREND>");
        Write("Flat.tnd.xml", "<QVTREND/>");
        Write("Adult.xml", ConfigurationText("TolvanePSG"));
    }
    void Write(const std::string& name, const std::string& text)
    {
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(WriteFileAtomic(folder + name, text));
    }

    // CreateWindowPart fills the dialog without running it, so a test can look at the controls and
    // call the handlers between steps. `current` is the layout in use, which comes back in
    // m_strCurrentName.
    std::unique_ptr<CSelectPolygraphDialog> Open(int mode, const std::string& current)
    {
        auto dialog = std::make_unique<CSelectPolygraphDialog>(nullptr, &config, mode, current, registry);
        dialog->CreateWindowPart();
        return dialog;
    }
    // The names come in the list's own order; the tests that expect several compare them without
    // regard to order.
    static std::vector<std::string> Shown(const CSelectPolygraphDialog& dialog)
    {
        std::vector<std::string> names;
        for (int i = 0; i < dialog.List()->count(); ++i)
            names.push_back(FromQString(dialog.List()->item(i)->text()));
        return names;
    }
    // The name has to match exactly, case included; without a match nothing stays selected.
    static void SelectOnly(CSelectPolygraphDialog& dialog, const std::string& name)
    {
        dialog.List()->clearSelection();
        for (int i = 0; i < dialog.List()->count(); ++i)
            if (FromQString(dialog.List()->item(i)->text()) == name)
                dialog.List()->item(i)->setSelected(true);
    }
    std::vector<std::string> Files() const
    {
        // Directory iteration has no fixed order, so the names are sorted to let two listings be
        // compared as a whole. Folders are included as well.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The name dialog gets the next scripted name (empty: Cancel); it records what it showed.
    int AnswerNameDialog(QDialog& shown)
    {
        auto* names = dynamic_cast<CCopyPolyDialog*>(&shown);
        // Any other dialog, or a name dialog no test has scripted, is cancelled and not recorded.
        if (!names || typedNames.empty())
            return IDCANCEL;
        nameHelpTopics.insert(names->GetHelpID());
        // Recorded before the answer is typed, so the last part is the name the dialog proposed,
        // and a dialog that is then cancelled is recorded too.
        nameDialogs.push_back(FromQString(shown.windowTitle()) + " | " +
                              FromQString(names->GetDlgItemText(CCopyPolyDialog::IDC_LABEL)) + " | " +
                              FromQString(names->GetDlgItemText(CCopyPolyDialog::IDC_NAME)));
        const std::string typed = typedNames.front();
        typedNames.pop_front();
        if (typed.empty())
            return IDCANCEL;
        // The name goes through the field and the OK button, so the dialog's own handling of OK
        // runs and decides the result returned here.
        static_cast<QLineEdit*>(names->GetDlgItem(CCopyPolyDialog::IDC_NAME))->setText(ToQString(typed));
        static_cast<QPushButton*>(names->GetDlgItem(IDOK))->click();
        return shown.result();
    }

    // The order of these members matters: `folder` is built from `home`, and `scope` refers to
    // `handler`, so it must be made after it and destroyed before it.
    TempHome home;
    std::string folder = home.Path() + "Night/config/";
    ClassRegistry registry;
    CRecordingConfig config{8};
    ScriptedModalHandler handler;
    ScopedModalHandler scope{handler};
    std::deque<std::string> typedNames;
    std::vector<std::string> nameDialogs;
    std::set<unsigned> nameHelpTopics; // what F1 opens in the name dialogs shown

private:
    std::string m_previousFolder;
};

TOLVANE_THREADED_SUITE(LayoutManagerTest);

TEST_F(LayoutManagerTest, TraceModeListsLoadableLayoutsAndCanHideTheIncompatibleOnes)
{
    WriteFolder();
    auto dialog = Open(CSelectPolygraphDialog::kTraceLayouts, "Night");
    EXPECT_EQ(FromQString(dialog->windowTitle()), "Manage Trace Layouts");
    EXPECT_THAT(Shown(*dialog), UnorderedElementsAre("Night", "Foreign", "Adult"));
    EXPECT_TRUE(dialog->CompatibleOnlyCheck()->isEnabled());

    dialog->CompatibleOnlyCheck()->click();
    EXPECT_THAT(Shown(*dialog), UnorderedElementsAre("Night", "Adult"));
    EXPECT_NE(GetUseCompatiblePolygraphs(), 0) << "the choice is stored";
    // The second shown item is the second compatible entry, whichever file comes between.
    dialog->List()->item(1)->setSelected(true);
    typedNames = {"Renamed"};
    // Read before the rename, which changes the text in the list.
    const std::string second = FromQString(dialog->List()->item(1)->text());
    dialog->OnRename();
    EXPECT_TRUE(FileExists(folder + "Renamed.pol.xml"));
    EXPECT_FALSE(FileExists(folder + second + ".pol.xml"));
    // With the filter on, rows and entries can differ. If the entries were Night, Foreign, Adult,
    // row 1 would be entry 2, and using the row as the entry's index would rename "Foreign".
    EXPECT_TRUE(FileExists(folder + "Foreign.pol.xml"));

    // A second dialog has only the stored setting to go by, as it shares no state with the first.
    auto again = Open(CSelectPolygraphDialog::kTraceLayouts, "");
    EXPECT_TRUE(again->CompatibleOnlyCheck()->isChecked()) << "the stored choice comes back";
}

TEST_F(LayoutManagerTest, TrendModeListsLayoutsWithGraphsAndDisablesTheFilter)
{
    WriteFolder();
    auto dialog = Open(CSelectPolygraphDialog::kTrendLayouts, "");
    EXPECT_EQ(FromQString(dialog->windowTitle()), "Manage Trend Layouts");
    // An empty GRAPHS element is enough to be listed; "Flat", which has none, is left out.
    EXPECT_THAT(Shown(*dialog), ElementsAre("Night"));
    EXPECT_FALSE(dialog->CompatibleOnlyCheck()->isEnabled());
}

TEST_F(LayoutManagerTest, ButtonsFollowTheSelection)
{
    WriteFolder();
    auto dialog = Open(CSelectPolygraphDialog::kTraceLayouts, "");
    const auto enabled = [&](int id) { return dialog->GetDlgItem(id)->isEnabled(); };
    EXPECT_FALSE(enabled(CSelectPolygraphDialog::IDC_RENAME) || enabled(CSelectPolygraphDialog::IDC_COPY) ||
                 enabled(CSelectPolygraphDialog::IDC_DELETE));
    dialog->List()->item(0)->setSelected(true);
    EXPECT_TRUE(enabled(CSelectPolygraphDialog::IDC_RENAME) && enabled(CSelectPolygraphDialog::IDC_COPY) &&
                enabled(CSelectPolygraphDialog::IDC_DELETE));
    // This adds to the selection, making two. Rename and Copy need exactly one layout, while
    // Delete takes one or more.
    dialog->List()->item(1)->setSelected(true);
    EXPECT_FALSE(enabled(CSelectPolygraphDialog::IDC_RENAME) || enabled(CSelectPolygraphDialog::IDC_COPY));
    EXPECT_TRUE(enabled(CSelectPolygraphDialog::IDC_DELETE));
}

TEST_F(LayoutManagerTest, RenameBuildsThePathFromFolderNameAndSuffixAndHandsTheCurrentNameBack)
{
    WriteFolder();
    // The current name differs from the file's in case only, and the rename below still counts as
    // one of the current layout.
    auto dialog = Open(CSelectPolygraphDialog::kTraceLayouts, "NIGHT");
    SelectOnly(*dialog, "Night");
    typedNames = {"Day"};
    dialog->OnRename();
    EXPECT_THAT(nameDialogs, ElementsAre("Rename Trace | Enter the new name forf the trace layout. | Night"));
    EXPECT_THAT(nameHelpTopics, ElementsAre(CSelectPolygraphDialog::kHelpTopic)) << "the page of the layouts";
    // The folder holds "Night" too: only the file's name changes.
    EXPECT_TRUE(FileExists(folder + "Day.pol.xml"));
    EXPECT_FALSE(FileExists(folder + "Night.pol.xml"));
    EXPECT_EQ(dialog->m_strCurrentName, "Day");
    EXPECT_TRUE(dialog->m_bChanged);
    EXPECT_THAT(Shown(*dialog), UnorderedElementsAre("Day", "Foreign", "Adult"));
    // The entries behind the list stay in step with it: a rename replaces one and adds none.
    EXPECT_EQ(dialog->Entries().size(), 3u);
    EXPECT_TRUE(handler.boxes.empty());

    // Here the renamed layout is not the current one, so the current name has to come back
    // untouched.
    auto trends = Open(CSelectPolygraphDialog::kTrendLayouts, "Other");
    SelectOnly(*trends, "Night");
    typedNames = {"Evening"};
    trends->OnRename();
    EXPECT_EQ(nameDialogs.back(), "Rename Trend | Enter the new name for the trend layout. | Night");
    EXPECT_TRUE(FileExists(folder + "Evening.tnd.xml"));
    EXPECT_EQ(trends->m_strCurrentName, "Other");
}

TEST_F(LayoutManagerTest, ARenameThatCannotBeDoneChangesNoFile)
{
    WriteFolder();
    const std::vector<std::string> before = Files();
    struct Case
    {
        const char* typed;
        const char* message;
    };
    // "ADULT" shows that a clash of names is found without regard to case. The three blanks stand
    // for an empty name, because an empty string in the script means Cancel and never reaches the
    // check.
    const Case cases[] = {
        {"Adult", "Cannot rename file.  A file with the given name already exists."},
        {"ADULT", "Cannot rename file.  A file with the given name already exists."},
        {"../Escaped", "A layout name must not be empty and must not contain \"/\" or \"\\\"."},
        {"a\\b", "A layout name must not be empty and must not contain \"/\" or \"\\\"."},
        {"   ", "A layout name must not be empty and must not contain \"/\" or \"\\\"."},
        {"", nullptr}, // cancelled
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // A new dialog for each case, so that the changed flag and the current name start afresh.
        auto dialog = Open(CSelectPolygraphDialog::kTraceLayouts, "Night");
        SelectOnly(*dialog, "Night");
        handler.boxes.clear();
        typedNames = {c.typed};
        dialog->OnRename();
        EXPECT_EQ(Files(), before);
        EXPECT_FALSE(dialog->m_bChanged);
        EXPECT_EQ(dialog->m_strCurrentName, "Night");
        if (c.message)
        {
            ASSERT_EQ(handler.boxes.size(), 1u);
            EXPECT_EQ(handler.boxes[0].text, c.message);
            EXPECT_EQ(handler.boxes[0].caption, "Error");
        }
        else
            EXPECT_TRUE(handler.boxes.empty());
    }
}

TEST_F(LayoutManagerTest, CopyAsksBeforeOverwritingAndReportsAFailureWithoutAChange)
{
    WriteFolder();
    // Kept to tell by content, not just by the file's presence, which layout a target holds after
    // each copy.
    const std::string adult = ReadWholeFile(folder + "Adult.pol.xml");
    auto dialog = Open(CSelectPolygraphDialog::kTraceLayouts, "Night");
    SelectOnly(*dialog, "Adult");

    typedNames = {"Child"};
    dialog->OnCopy();
    EXPECT_EQ(nameDialogs.back(), "Copy Trace Layout | Enter the new trace layout name. | Adult");
    EXPECT_EQ(ReadWholeFile(folder + "Child.pol.xml"), adult);
    EXPECT_TRUE(dialog->m_bChanged);
    EXPECT_THAT(Shown(*dialog), UnorderedElementsAre("Night", "Foreign", "Adult"))
        << "the rescan lists copies";

    // An existing name: No keeps the file, Yes overwrites it.
    const std::string night = ReadWholeFile(folder + "Night.pol.xml");
    // Each copy to a taken name uses one typed name and one answer, so the first call meets No and
    // the second Yes. "Adult" stays selected throughout.
    handler.boxAnswers = {IDNO, IDYES};
    typedNames = {"Night", "Night"};
    dialog->OnCopy();
    EXPECT_EQ(ReadWholeFile(folder + "Night.pol.xml"), night);
    dialog->OnCopy();
    EXPECT_EQ(ReadWholeFile(folder + "Night.pol.xml"), adult);
    ASSERT_EQ(handler.boxes.size(), 2u);
    EXPECT_EQ(handler.boxes[0].text, "A file with that name already exists.  Continue anyway?");
    EXPECT_EQ(handler.boxes[0].caption, "Warning");

    // A target that cannot be written: reported, nothing changed.
    std::filesystem::create_directory(folder + "Stuck.pol.xml");
    // A new dialog, since the changed flag of the first is already set by the copies above.
    auto failing = Open(CSelectPolygraphDialog::kTraceLayouts, "");
    SelectOnly(*failing, "Adult");
    handler.boxes.clear();
    // The folder's name counts as taken, so the overwrite question comes first and is answered
    // Yes. The failure is then the second box, at index 1.
    handler.boxAnswers = {IDYES};
    typedNames = {"Stuck"};
    failing->OnCopy();
    EXPECT_FALSE(failing->m_bChanged);
    ASSERT_EQ(handler.boxes.size(), 2u);
    EXPECT_THAT(handler.boxes[1].text, ::testing::StartsWith("Failed to copy the layout file:"));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "Stuck.pol.xml"));
}

TEST_F(LayoutManagerTest, AFileThatWentAwayIsReportedAndLeavesTheList)
{
    WriteFolder();
    auto dialog = Open(CSelectPolygraphDialog::kTraceLayouts, "");
    SelectOnly(*dialog, "Adult");
    // Removed after the dialog has read the folder, so the list still offers a layout whose file
    // is gone.
    std::filesystem::remove(folder + "Adult.pol.xml");
    typedNames = {"Other"};
    dialog->OnCopy();
    ASSERT_EQ(handler.boxes.size(), 1u);
    EXPECT_EQ(handler.boxes[0].text, "The layout file \"Adult\" no longer exists.");
    EXPECT_FALSE(FileExists(folder + "Other.pol.xml"));
    EXPECT_THAT(Shown(*dialog), UnorderedElementsAre("Night", "Foreign"));
}

TEST_F(LayoutManagerTest, DeleteTakesAtMostTwentyFromTheLastAndEmptiesTheCurrentName)
{
    for (int i = 0; i < 25; ++i)
        WriteTraceLayout(registry, folder + "Layout" + std::to_string(100 + i) + ".pol.xml", {{"C3"}});
    auto dialog = Open(CSelectPolygraphDialog::kTraceLayouts, "layout124");
    ASSERT_EQ(dialog->List()->count(), 25);
    dialog->List()->selectAll();
    // Both names are read before the deletion, which shifts the rows. Of the 25 selected, rows 0
    // to 19 go and rows 20 to 24 stay, so the first name must vanish and the last remain.
    const std::string firstShown = FromQString(dialog->List()->item(0)->text());
    const std::string lastShown = FromQString(dialog->List()->item(24)->text());
    dialog->OnDelete();
    EXPECT_EQ(Files().size(), 5u);
    EXPECT_EQ(dialog->List()->count(), 5);
    EXPECT_EQ(dialog->Entries().size(), 5u);
    EXPECT_TRUE(FileExists(folder + lastShown + ".pol.xml")) << "the 21st to 25th items stay";
    EXPECT_FALSE(FileExists(folder + firstShown + ".pol.xml"));
    EXPECT_TRUE(dialog->m_bChanged);
    EXPECT_TRUE(handler.boxes.empty()) << "no question before deleting";
    // The current layout was deleted when it was among the first twenty shown.
    const bool currentDeleted = !FileExists(folder + "Layout124.pol.xml");
    // The test does not assume where the list puts Layout124, so it takes the expected result from
    // the disk: the current name is emptied exactly when its file is gone. The name was given as
    // "layout124", so case does not matter here either.
    EXPECT_EQ(dialog->m_strCurrentName.empty(), currentDeleted);
}

TEST_F(LayoutManagerTest, AFailedDeleteStopsThereWithTheMessage)
{
    WriteFolder();
    auto dialog = Open(CSelectPolygraphDialog::kTraceLayouts, "");
    // A file that cannot be removed: its name is taken by a folder that is not empty after the scan.
    dialog->List()->selectAll();
    const std::string last = FromQString(dialog->List()->item(2)->text());
    std::filesystem::remove(folder + last + ".pol.xml");
    // The inner folder matters: an empty folder could be removed like a file, but one with
    // something in it cannot.
    std::filesystem::create_directories(folder + last + ".pol.xml/inside");
    dialog->OnDelete();
    ASSERT_EQ(handler.boxes.size(), 1u);
    EXPECT_EQ(handler.boxes[0].text, "Failed to delete trace layout.");
    EXPECT_EQ(dialog->List()->count(), 3) << "the deletion stopped at the last item, the first one to go";
    // The item that fails is the first one tried, so nothing has been deleted and there is no
    // change to report.
    EXPECT_FALSE(dialog->m_bChanged);
}

// Checks nothing; a row is selected so that the picture shows the buttons as they are for a single
// layout.
TEST_F(LayoutManagerTest, Screenshot)
{
    WriteFolder();
    auto dialog = Open(CSelectPolygraphDialog::kTraceLayouts, "");
    dialog->List()->item(0)->setSelected(true);
    dialog->show();
    SaveScreenshot(*dialog, "layout-manager");
}
} // namespace

namespace
{
// Covers the document's side alone: the fixture's frame notes each request in `log`, and its
// `layoutManager` function plays the part of the dialog.
class ManageLayoutsCommandTest : public DocumentTest
{
};

TOLVANE_THREADED_SUITE(ManageLayoutsCommandTest);

TEST_F(ManageLayoutsCommandTest, TheDocumentAsksTheFrameRescansAndFollowsARenameOfItsTraceLayout)
{
    WriteTraceLayout(registry, folder + "Night.pol.xml", {{}});
    doc.ScanDisplayFiles(true, true, true);
    doc.SetTraceLayoutName("Night", false);
    // Setting up the layout may log calls too; only those of the command are to be counted.
    log.clear();
    // The manager renames the file, as a person's rename in it does.
    frame.layoutManager = [&](bool, std::string* name)
    {
        std::filesystem::rename(folder + "Night.pol.xml", folder + "Day.pol.xml");
        *name = "Day";
        // True reports a change, on which the document rescans the folder and refills the combo
        // box. The new name goes back through the same string that brought the current one in.
        return true;
    };
    doc.OnManageTraceLayouts();
    EXPECT_EQ(std::count(log.begin(), log.end(), "ManageLayouts:trace:Night"), 1);
    EXPECT_EQ(doc.GetTraceLayoutName(), "Day");
    ASSERT_EQ(doc.GetFileLists().m_traceLayouts.size(), 1u);
    EXPECT_EQ(doc.GetFileLists().m_traceLayouts[0].m_title, "Day");
    EXPECT_EQ(std::count(log.begin(), log.end(), "RefillTraceLayoutCombo"), 1);
    EXPECT_TRUE(boxes.dialogs.empty()) << "the document shows no dialog of its own";

    // Nothing changed: nothing rescanned or refilled.
    log.clear();
    frame.layoutManager = nullptr;
    doc.OnManageTrendLayouts();
    // The entry ends at the colon because no trend layout is current.
    EXPECT_EQ(std::count(log.begin(), log.end(), "ManageLayouts:trend:"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "RefillTrendLayoutCombo"), 0);
}
} // namespace

namespace
{
class ManageLayoutsFrameTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    // The base class has already built the registry and the application that refers to it, so the
    // montage classes are added to that same registry.
    ManageLayoutsFrameTest() { EXPECT_TRUE(SUCCEEDED(RegisterMontageClasses(&registry))); }
};

TOLVANE_THREADED_SUITE(ManageLayoutsFrameTest);

// The menu command: the frame shows the layout manager over itself, and a rename made there reaches the
// document and the toolbar's list.
TEST_F(ManageLayoutsFrameTest, TheCommandShowsTheManagerOverTheFrameAndTheDocumentFollowsARename)
{
    MakeFrame(true);
    const std::string folder = GetConfigurationPath();
    std::filesystem::create_directories(folder);
    WriteTraceLayout(registry, folder + "Night.pol.xml", {{}});
    document.ScanDisplayFiles(true, true, true);
    document.SetTraceLayoutName("Night", false);
    document.StartDataConnection();
    // Noted while the manager is open, as the dialog may be gone by the time the command returns;
    // afterwards the pointer is only compared.
    QWidget* owner = nullptr;
    // Called twice, one call inside the other: first for the manager, whose OnRename then shows
    // the name dialog and comes back here for its answer.
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        if (auto* names = dynamic_cast<CCopyPolyDialog*>(&shown))
        {
            static_cast<QLineEdit*>(names->GetDlgItem(CCopyPolyDialog::IDC_NAME))->setText("Day");
            static_cast<QPushButton*>(names->GetDlgItem(IDOK))->click();
            return shown.result();
        }
        // The cast to a reference throws on any other kind of dialog, so an unexpected one cannot
        // pass for the manager.
        auto& manager = dynamic_cast<CSelectPolygraphDialog&>(shown);
        owner = manager.parentWidget();
        manager.List()->item(0)->setSelected(true);
        manager.OnRename();
        // The rename is done on disk by now, so closing the manager with Cancel does not undo it,
        // and the document still has to follow.
        return IDCANCEL;
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_MANAGE_TRACE_LAYOUTS));
    EXPECT_EQ(owner, frame.get());
    EXPECT_EQ(document.GetTraceLayoutName(), "Day");
    // The list begins with an empty item; "Day" has replaced "Night" and does not stand beside it.
    EXPECT_EQ(Items(*frame->ToolbarCombo(ID_TRACE_LAYOUT_COMBO)), (std::vector<std::string>{"", "Day"}));
}
} // namespace
