// The column dialogs and the chart manager.
#include "tests/obscharts/ObsChartTestSupport.h"
#include "tests/testmain/TempHome.h"

#include "foundation/CopyPolyDialog.h"
#include "foundation/SettingsAccessors.h"
#include "obscharts/ManageObsChartDlg.h"
#include "obscharts/ObsChartColumnDialogs.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <gmock/gmock.h>
#include <set>

namespace
{
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Checks the dialogs that add and delete chart columns and the one that manages the chart files.
// Each is built with CreateWindowPart instead of being run modally; the tests then work its
// controls and call its command handlers directly. The column dialogs leave their results in
// variables passed to their constructors, while the manager works on real files in a temporary
// folder. The name dialogs it opens are answered by AnswerName from typedNames. This helper gives
// a list's texts in display order, so contents and order are compared together.
std::vector<std::string> Texts(const QListWidget& list)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.count(); ++i)
        texts.push_back(FromQString(list.item(i)->text()));
    return texts;
}

TEST(ObsChartColumnDialogTest, NewColumnOffersTheLinearAndSteppedChannels)
{
    FakeObsChartDocument document;
    document.LoadConfiguration("");
    std::string name;
    std::string type;
    // The dialog leaves its answer in name and type, so both must outlive it; they are looked at
    // after OK.
    CNewObsChartColDlg dialog(name, type, document.GetConfiguration());
    dialog.CreateWindowPart();
    QComboBox& types = *dialog.TypeList();
    ASSERT_EQ(types.count(), 3);
    EXPECT_EQ(types.itemText(0), QStringLiteral("(none)"));
    EXPECT_EQ(types.itemText(1), QStringLiteral("SpO2"));
    EXPECT_EQ(types.itemText(2), QStringLiteral("Position"));
    EXPECT_EQ(types.currentIndex(), 0);

    // A channel names the column and locks the name; "(none)" unlocks it and keeps the text.
    types.setCurrentIndex(2);
    // The handler is called by hand after the index is set, as the page's own test does when it
    // answers this dialog.
    dialog.OnTypeChanged();
    EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("Position"));
    EXPECT_FALSE(dialog.NameEdit()->isEnabled());
    types.setCurrentIndex(0);
    dialog.OnTypeChanged();
    EXPECT_TRUE(dialog.NameEdit()->isEnabled());
    EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("Position"));

    // Text typed into the type field is no choice.
    types.setEditText(QStringLiteral("Typed"));
    // The name is emptied as well, so the empty strings after OK show that "Typed" went into
    // neither result.
    dialog.NameEdit()->setText(QString());
    static_cast<QPushButton*>(dialog.GetDlgItem(IDOK))->click();
    // An empty name does not hold the dialog open; the caller receives IDOK with nothing in it.
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(name, "");
    EXPECT_EQ(type, "");

    std::string noName;
    std::string noType;
    // Without a configuration there are no channels to offer, and "(none)" is the only item.
    CNewObsChartColDlg bare(noName, noType, nullptr);
    bare.CreateWindowPart();
    EXPECT_EQ(bare.TypeList()->count(), 1);
}

TEST(ObsChartColumnDialogTest, DeleteMovesColumnsBetweenTheListsInOrder)
{
    // Two columns are called "B", so the name alone cannot say which one is meant; only the index
    // can.
    const std::vector<COLUMN_INFORMATION> columns = {
        {"Time", "(none)"}, {"A", "(none)"}, {"B", "SpO2"}, {"C", "(none)"}, {"B", "(none)"}};
    std::vector<DeleteObsChartDlg::SDeletion> deletions;
    DeleteObsChartDlg dialog(columns, deletions);
    dialog.CreateWindowPart();
    QListWidget& available = *dialog.Available();
    // The leading time column is not offered, so at first row n of this list is column n + 1.
    EXPECT_THAT(Texts(available), ElementsAre("A", "B", "C", "B"));

    available.item(1)->setSelected(true);
    available.item(2)->setSelected(true);
    dialog.OnAdd();
    EXPECT_THAT(Texts(available), ElementsAre("A", "B"));
    EXPECT_THAT(Texts(*dialog.DeletionSetList()), ElementsAre("B", "C"));
    // Each deletion keeps the index of its column in the vector given to the dialog. Rows 1 and 2
    // were chosen, which are columns 2 and 3, and those indices stay right however the lists
    // change.
    EXPECT_THAT(deletions, ElementsAre(DeleteObsChartDlg::SDeletion{"B", 2}, DeleteObsChartDlg::SDeletion{"C", 3}));

    // Back to the end of the available list, not to its former place.
    dialog.DeletionSetList()->item(0)->setSelected(true);
    dialog.OnRemove();
    EXPECT_THAT(Texts(available), ElementsAre("A", "B", "B"));
    EXPECT_THAT(deletions, ElementsAre(DeleteObsChartDlg::SDeletion{"C", 3}));

    // The rest is appended in the order of the available list. That list is now A, B, B, with the
    // returned B last, so the indices follow as 1, 4, 2 after the C already there.
    dialog.OnDeleteAll();
    EXPECT_TRUE(available.count() == 0);
    EXPECT_THAT(deletions, ElementsAre(DeleteObsChartDlg::SDeletion{"C", 3}, DeleteObsChartDlg::SDeletion{"A", 1},
                                       DeleteObsChartDlg::SDeletion{"B", 4}, DeleteObsChartDlg::SDeletion{"B", 2}));
    // The first match wins: "B" is at 2 and at 4. The leading time column is not found at all.
    EXPECT_EQ(dialog.FindColumn("B"), 2);
    EXPECT_EQ(dialog.FindColumn("Time"), -1);

    // A chart with the time column alone has nothing to offer for deletion.
    const std::vector<COLUMN_INFORMATION> timeOnly = {{"Time", "(none)"}};
    std::vector<DeleteObsChartDlg::SDeletion> none;
    DeleteObsChartDlg empty(timeOnly, none);
    empty.CreateWindowPart();
    EXPECT_EQ(empty.Available()->count(), 0);
}

// A configuration folder whose own path holds "Night", a chart name, so that a path edited as text would
// go wrong.
class ManageObsChartDlgTest : public ::testing::Test
{
protected:
    ManageObsChartDlgTest()
    {
        std::filesystem::create_directories(folder);
        // The configuration path is shared by the whole program, so the former value is kept
        // before it is replaced.
        m_previousFolder = GetConfigurationPath();
        SetConfigurationPath(folder);
        handler.dialogAnswer = [this](QDialog& shown) { return AnswerName(shown); };
    }
    // Puts the path back, so that later tests do not look into a temporary folder that is gone.
    ~ManageObsChartDlgTest() override { SetConfigurationPath(m_previousFolder); }

    void Write(const std::string& name, const std::string& text = TemplateText("<Entries/>"))
    {
        // A fatal assertion needs a function that returns void, and it leaves only this helper.
        // The default text is an empty template, for tests that care about the names alone.
        ASSERT_TRUE(WriteFileAtomic(folder + name, text));
    }
    std::unique_ptr<CManageObsChartDlg> Open(const std::string& current)
    {
        // The name passed in is the chart in use; the dialog keeps it in m_strCurrentName, where
        // the tests see it follow a rename or a delete.
        auto dialog = std::make_unique<CManageObsChartDlg>(current);
        dialog->CreateWindowPart();
        return dialog;
    }
    static void Select(CManageObsChartDlg& dialog, const std::vector<std::string>& names)
    {
        // Cleared first, so that exactly the named charts end up selected. A name that is not in
        // the list is passed over.
        dialog.List()->clearSelection();
        for (int i = 0; i < dialog.List()->count(); ++i)
            if (std::count(names.begin(), names.end(), FromQString(dialog.List()->item(i)->text())))
                dialog.List()->item(i)->setSelected(true);
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no set order; sorting lets the tests compare
        // the whole list.
        std::sort(names.begin(), names.end());
        return names;
    }
    int AnswerName(QDialog& shown)
    {
        auto* names = dynamic_cast<CCopyPolyDialog*>(&shown);
        // Cancels a dialog of another kind, and a name dialog for which no name is left.
        if (!names || typedNames.empty())
            return IDCANCEL;
        askedHelpTopics.insert(names->GetHelpID());
        // Recorded before the new name is typed, so the third part is the name the dialog
        // proposed.
        asked.push_back(FromQString(shown.windowTitle()) + " | " +
                        FromQString(names->GetDlgItemText(CCopyPolyDialog::IDC_LABEL)) + " | " +
                        FromQString(names->GetDlgItemText(CCopyPolyDialog::IDC_NAME)));
        static_cast<QLineEdit*>(names->GetDlgItem(CCopyPolyDialog::IDC_NAME))->setText(ToQString(typedNames.front()));
        typedNames.pop_front();
        static_cast<QPushButton*>(names->GetDlgItem(IDOK))->click();
        return shown.result();
    }

    TempHome home;
    // Built from home's path, so it has to be declared after it. The closing slash is needed
    // because file names are appended directly.
    std::string folder = home.Path() + "Night/config/";
    ScriptedModalHandler handler;
    ScopedModalHandler scope{handler};
    std::deque<std::string> typedNames;
    std::vector<std::string> asked;
    std::set<unsigned> askedHelpTopics; // what F1 opens in the name dialogs shown

private:
    std::string m_previousFolder;
};

TOLVANE_THREADED_SUITE(ManageObsChartDlgTest);

TEST_F(ManageObsChartDlgTest, ListsTheChartsByTheirInnerExtension)
{
    // The inner extension has to be ".obs" in lower case, which leaves out "Upper.OBS.xml", while
    // the case of the outer one does not matter, so "Eve.obs.XML" is listed. "Day.tnd.xml" and
    // "Config.xml" have no such inner extension.
    for (const char* name : {"Night.obs.xml", "Day.tnd.xml", "Config.xml", "Upper.OBS.xml", "Eve.obs.XML"})
        Write(name);
    auto dialog = Open("");
    EXPECT_EQ(FromQString(dialog->windowTitle()), "Manage Observation Charts");
    EXPECT_THAT(Texts(*dialog->List()), UnorderedElementsAre("Night", "Eve"));
    const auto enabled = [&](int id) { return dialog->GetDlgItem(id)->isEnabled(); };
    EXPECT_FALSE(enabled(CManageObsChartDlg::IDC_RENAME) || enabled(CManageObsChartDlg::IDC_DELETE));
    Select(*dialog, {"Night", "Eve"});
    // Renaming and copying need a single chart; deleting takes several.
    EXPECT_FALSE(enabled(CManageObsChartDlg::IDC_RENAME) || enabled(CManageObsChartDlg::IDC_COPY));
    EXPECT_TRUE(enabled(CManageObsChartDlg::IDC_DELETE));
}

TEST_F(ManageObsChartDlgTest, RenameMovesOnlyTheFileAndNeverOverwrites)
{
    // Each file has its own content, so reading it back tells which file ended up under which
    // name.
    Write("Night.obs.xml", "night");
    Write("Eve.obs.XML", "eve");
    Write("Taken.obs.xml", "taken");
    auto dialog = Open("Night");
    Select(*dialog, {"Night"});
    typedNames = {"Day"};
    dialog->OnRename();
    EXPECT_THAT(asked, ElementsAre("Rename Observation Chart | Enter the new observation chart name | Night"));
    EXPECT_THAT(askedHelpTopics, ElementsAre(CManageObsChartDlg::kHelpTopic)) << "the page of the charts";
    EXPECT_EQ(ReadWholeFile(folder + "Day.obs.xml"), "night");
    // The renamed chart was the current one, so the current name has to follow it, or the caller
    // would go on with a name that has no file.
    EXPECT_EQ(dialog->m_strCurrentName, "Day");
    EXPECT_EQ(dialog->m_nChanged, 1);
    EXPECT_THAT(Texts(*dialog->List()), UnorderedElementsAre("Day", "Eve", "Taken"));

    // The extensions of the file stay as they were; the renamed chart can be renamed again.
    Select(*dialog, {"Eve"});
    typedNames = {"Late"};
    dialog->OnRename();
    Select(*dialog, {"Day"});
    typedNames = {"Dawn"};
    dialog->OnRename();
    EXPECT_THAT(Files(), ElementsAre("Dawn.obs.xml", "Late.obs.XML", "Taken.obs.xml"));

    // Onto an existing chart: refused, both files as they were.
    Select(*dialog, {"Dawn"});
    typedNames = {"Taken"};
    dialog->OnRename();
    ASSERT_EQ(handler.boxes.size(), 1u);
    EXPECT_EQ(handler.boxes[0].text, "Cannot rename file.  A file with the given name already exists.");
    EXPECT_EQ(handler.boxes[0].caption, "Error");
    EXPECT_EQ(ReadWholeFile(folder + "Taken.obs.xml"), "taken");
    EXPECT_EQ(ReadWholeFile(folder + "Dawn.obs.xml"), "night");

    // A name that leads out of the folder is refused.
    typedNames = {"../Away"};
    dialog->OnRename();
    EXPECT_EQ(handler.boxes.size(), 2u);
    // Files looks into this folder alone; Dawn still being listed shows that it was not moved out.
    EXPECT_THAT(Files(), ElementsAre("Dawn.obs.xml", "Late.obs.XML", "Taken.obs.xml"));
}

TEST_F(ManageObsChartDlgTest, CopyAsksBeforeOverwriting)
{
    Write("Night.obs.xml", "night");
    Write("Day.obs.xml", "day");
    auto dialog = Open("");
    Select(*dialog, {"Night"});
    // No comes first, because Yes replaces the content of "Day" that the first pass has to find
    // unchanged.
    for (const int answer : {IDNO, IDYES})
    {
        handler.boxAnswers = {answer};
        typedNames = {"Day"};
        dialog->OnCopy();
        EXPECT_EQ(handler.boxes.back().text, "A file with that name already exists.  Continue anyway?");
        EXPECT_EQ(handler.boxes.back().caption, "Warning");
        EXPECT_EQ(handler.boxes.back().flags, MB_YESNO);
        EXPECT_EQ(ReadWholeFile(folder + "Day.obs.xml"), answer == IDYES ? "night" : "day");
    }
    typedNames = {"Morning"};
    dialog->OnCopy();
    EXPECT_EQ(ReadWholeFile(folder + "Morning.obs.xml"), "night");
    // Nothing was in the way of "Morning", so the two questions of the loop remain the only ones.
    EXPECT_EQ(handler.boxes.size(), 2u);
    // An overwrite and a new copy were made, yet the value is 1: it marks that something changed
    // and does not count.
    EXPECT_EQ(dialog->m_nChanged, 1);
    // The list shows a copy the next time only.
    EXPECT_EQ(dialog->List()->count(), 2);
}

TEST_F(ManageObsChartDlgTest, DeleteTakesTheFirstTwentyChosenAndHandsBackTheCurrentName)
{
    std::vector<std::string> names;
    // Five more charts than one delete command takes. Numbers from 100 to 124 give all names the
    // same length.
    for (int i = 0; i < 25; ++i)
    {
        names.push_back("C" + std::to_string(100 + i));
        Write(names.back() + ".obs.xml");
    }
    // The current chart is one of the first twenty in the folder's order.
    const std::vector<std::string> listed = Texts(*Open("")->List());
    // Index 5 lies within the first twenty, so the delete has to reach the current chart and empty
    // its name.
    auto dialog = Open(listed[5]);
    Select(*dialog, names);
    dialog->OnDelete();
    EXPECT_TRUE(handler.boxes.empty()) << "no question is asked";
    EXPECT_EQ(dialog->m_strCurrentName, "");
    // One command removes entries 0 to 19 of the list and leaves 20 to 24.
    const std::vector<std::string> left(listed.begin() + 20, listed.end());
    EXPECT_EQ(Texts(*dialog->List()), left);
    EXPECT_EQ(Files().size(), 5u);
    // The five left over are still selected, so the second OnDelete below works on them without a
    // new Select.
    EXPECT_EQ(dialog->List()->selectedItems().size(), 5);

    // A chart whose file went meanwhile fails to delete, and the ones before it in the list stay.
    std::filesystem::remove(folder + left[3] + ".obs.xml");
    dialog->OnDelete();
    ASSERT_EQ(handler.boxes.size(), 1u);
    EXPECT_EQ(handler.boxes[0].text, "Failed to delete observation chart.");
    // Of the five, left[4] is gone and left[0] to left[3] remain. The command works from the last
    // chosen chart backwards and stops at the first failure, so left[3] also stays listed although
    // its file no longer exists.
    EXPECT_EQ(Texts(*dialog->List()), std::vector<std::string>(left.begin(), left.begin() + 4));
}
} // namespace
