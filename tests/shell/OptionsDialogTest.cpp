/*
 * Drives the options sheet the way a person would, by choosing pages, editing controls, pressing
 * keys and clicking buttons, and then checks the preferences, cached settings, message boxes and
 * broadcasts that result. The fixture owns the preference values the sheet edits, a temporary
 * configuration folder and the answers behind the sheet's services. Sheet() builds a visible sheet
 * on that state and Show() brings up one page and returns it for further calls. Stored values and
 * read-only marks are put in place before a sheet is made, and results are read from the same
 * state after a button click. A rule that returns throughout is that a value left alone must
 * survive OK, even when its control cannot show it exactly.
 */
#include "components/interfaces/Montage.h"
#include "editor/EditorOptionsPages.h"
#include "editor/PatientCalOptsPage.h"
#include "foundation/SettingsAccessors.h"
#include "grid/ALXComboBoxCtrl.h"
#include "platform/ModalService.h"
#include "platform/ui/PropertyGrid.h"
#include "recording/TechNoteStore.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "res/BroadcastCodes.h"
#include "shell/GeneralOptionsPage.h"
#include "foundation/Notifiers.h"
#include "shell/NyxarDoc.h"
#include "shell/OptionsDialog.h"
#include "shell/PreferScoringItemHandler.h"
#include "shell/PreferUserItemHandler.h"
#include "shell/PreferenceValues.h"
#include "shell/RawdataPreferencesDialog.h"
#include "shell/SecurityPage.h"
#include "shell/TechNotesOptsPage.h"
#include "shell/TimebaseOptionsPage.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"
#include "tests/testmain/UiInput.h"
#include "foundation/AppServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <set>
#include <gmock/gmock.h>

namespace
{

// Walks the key table and writes each default through the key's pointer to member. Keys with a
// null intMember are skipped, since applying a null member pointer is undefined; what they
// describe keeps the value the constructor gave it.
CPreferenceValues DefaultPreferences()
{
    CPreferenceValues prefs;
    for (const PreferenceKey& key : PreferenceKeys())
        if (key.intMember)
            prefs.*key.intMember = key.defaultValue;
    return prefs;
}

// Counts the document broadcasts of one code.
class CodeCounter : public CToolBarNotifier
{
public:
    // Records the code alone, in order of arrival; the document and the extra argument are
    // ignored. Codes are not cleared between steps, so a later Count also includes earlier
    // broadcasts.
    void Notify(CNyxarDoc*, int code, std::intptr_t) override { codes.push_back(code); }
    int Count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
    std::vector<int> codes;
};

// Each test gets a new instance, so preferences, counters and read-only sets start afresh. The
// settings accessors keep their caches outside the object, which is why the constructor and
// destructor reset them.
class OptionsTest : public ::testing::Test
{
protected:
    // Members are initialised before this body runs, so home already has a path. The caches are
    // reset before the configuration path is set; the other way round, the reset could drop the
    // new path.
    OptionsTest()
    {
        InstallEditorOptionsPages();
        ResetAllSettingsCachesForTest();
        std::filesystem::create_directories(home.Path() + "config");
        SetConfigurationPath(home.Path() + "config/");
    }
    // Runs while the members still exist and clears cached settings so that values set here do not
    // reach the next test.
    ~OptionsTest() override { ResetAllSettingsCachesForTest(); }

    // The callbacks capture the fixture and look at its members when called, not when the services
    // are built. A test can therefore change browsed or readOnly later, but the fixture must
    // outlive any sheet that holds these services.
    SOptionsServices Services()
    {
        SOptionsServices services;
        services.restartSettingsTimer = [this] { ++timerRestarts; };
        services.reloadTechnicianNotes = [this] { ++reloads; };
        services.isSettingsFileReadOnly = [this](SettingsFile file) { return readOnly.count(file) > 0; };
        // A path must exist and must not be listed in readOnlyFiles. The match is on the exact
        // string, so a folder listed with a closing slash is not found without it.
        services.isFileWritable = [this](const std::string& path)
        { return std::filesystem::exists(path) && !readOnlyFiles.count(path); };
        // Existence is not checked here, unlike in isFileWritable: a missing folder that is not
        // listed still counts as taking files.
        services.folderTakesFiles = [this](const std::string& folder) { return !readOnlyFiles.count(folder); };
        // An empty optional plays the part of a folder dialog closed without a choice.
        services.browseFolder = [this](QWidget*, const std::string&) { return browsed; };
        return services;
    }
    // Shows the sheet without a modal loop, so the test keeps control and can inspect it between
    // steps. The sheet gets the fixture's own prefs, which is where the tests look for the stored
    // result after OK. The document may be null.
    std::unique_ptr<COptionsDialog> Sheet(CNyxarDoc* document = nullptr)
    {
        auto sheet = std::make_unique<COptionsDialog>(prefs, document, Services());
        sheet->show();
        QApplication::processEvents();
        return sheet;
    }
    // Shows a page of the sheet and flushes what its controls posted.
    template <class Page> Page* Show(COptionsDialog& sheet, Page* page)
    {
        for (int index = 0; index < sheet.GetPageCount(); ++index)
            if (sheet.GetPage(index) == page)
                sheet.SetActivePage(index);
        QApplication::processEvents();
        return page;
    }
    // Pending events are handled first so that the picture shows the current state. A picture that
    // cannot be saved fails the test but does not stop it. TOLVANE_SCREENSHOT_DIR must be a string
    // literal, as it is joined to the slash at compile time.
    void Screenshot(COptionsDialog& sheet, const char* name)
    {
        QApplication::processEvents();
        QDir().mkpath(QStringLiteral(TOLVANE_SCREENSHOT_DIR));
        EXPECT_TRUE(sheet.grab().save(QStringLiteral(TOLVANE_SCREENSHOT_DIR "/") + QString::fromUtf8(name) + QStringLiteral(".png")));
    }

    TempHome home;
    // Must be declared before scope, which refers to it: members are destroyed in reverse order,
    // so the handler is taken out of use before it goes away.
    ScriptedModalHandler boxes;
    ScopedModalHandler scope{boxes};
    CPreferenceValues prefs = DefaultPreferences();
    int timerRestarts = 0;
    int reloads = 0;
    std::set<SettingsFile> readOnly;
    std::set<std::string> readOnlyFiles;
    std::optional<std::string> browsed;
};

// Reads the first column of the direct children, not of deeper levels. An item without children
// gives an empty list.
std::vector<std::string> Texts(const QTreeWidgetItem* item)
{
    std::vector<std::string> texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts.push_back(item->child(i)->text(0).toStdString());
    return texts;
}

TOLVANE_THREADED_SUITE(OptionsTest);

TEST_F(OptionsTest, TreeHoldsTheTwoCategoriesWithTheirPagesAndOnlyTheFirstPageIsCreated)
{
    auto sheet = Sheet();
    EXPECT_EQ(sheet->windowTitle(), "Options");
    ASSERT_EQ(sheet->Tree()->topLevelItemCount(), 1);
    const QTreeWidgetItem* root = sheet->Tree()->topLevelItem(0);
    EXPECT_EQ(root->text(0), "Preferences");
    EXPECT_THAT(Texts(root), ::testing::ElementsAre("System Settings", "User Settings"));
    EXPECT_THAT(Texts(root->child(0)),
                ::testing::ElementsAre("General Options", "Trace Window", "Scoring", "Timebase Options",
                                       "Patient Calibration", "Security Options", "Technician Notes"));
    EXPECT_THAT(Texts(root->child(1)), ::testing::ElementsAre("User Preferences"));
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    // Page objects exist from the start and can be reached by index, but their controls do not. At
    // this point index 0 alone has been created, which is why the other tests call Show before
    // they touch a page's controls.
    for (int index = 0; index < sheet->GetPageCount(); ++index)
        EXPECT_EQ(sheet->GetPage(index)->IsPageCreated(), index == 0) << index;

    // Choosing a page in the tree creates it; choosing a category shows its first page.
    sheet->Tree()->setCurrentItem(root->child(1));
    // The item chosen is the category "User Settings", not a page, so the sheet must move on to
    // the first page below it.
    EXPECT_EQ(sheet->GetPage(sheet->GetActiveIndex()), sheet->UserPage());
    EXPECT_TRUE(sheet->UserPage()->IsPageCreated());
    Screenshot(*sheet, "options-user");
}

TEST_F(OptionsTest, OkBroadcastsOnceAndCancelNeither)
{
    TempHome docHome;
    FakeDocumentApp app;
    CNyxarDoc document(&app);
    CodeCounter counter;
    document.AddNotifier(&counter);
    // Without a document the function returns 0, which is neither IDOK nor IDCANCEL, and no dialog
    // reaches the modal handler.
    EXPECT_EQ(ShowOptionsSheet(nullptr, prefs, Services(), nullptr), 0);
    EXPECT_TRUE(boxes.dialogs.empty());

    // Cancel after an edit: nothing written, nothing announced.
    boxes.dialogAnswer = [this](QDialog& dialog)
    {
        auto& sheet = static_cast<COptionsDialog&>(dialog);
        Show(sheet, sheet.ScoringPage())->Row(9)->SetValue(QStringLiteral("7"));
        sheet.Button(IDCANCEL)->click();
        return dialog.result();
    };
    EXPECT_EQ(ShowOptionsSheet(&document, prefs, Services(), nullptr), IDCANCEL);
    EXPECT_EQ(counter.Count(DN_OPTIONS_CHANGED), 0);
    // Row 9 was set to 7, so the default of 1 shows that the edit never reached the preferences.
    EXPECT_EQ(prefs.DefaultSnoreLength, 1);
    EXPECT_EQ(timerRestarts, 0);

    // OK without a change still tells the bars once.
    boxes.dialogAnswer = [](QDialog& dialog)
    {
        static_cast<COptionsDialog&>(dialog).Button(IDOK)->click();
        return dialog.result();
    };
    EXPECT_EQ(ShowOptionsSheet(&document, prefs, Services(), nullptr), IDOK);
    // The counter still holds what the cancelled run produced, so a total of 1 also confirms that
    // Cancel added nothing.
    EXPECT_EQ(counter.Count(DN_OPTIONS_CHANGED), 1);
    // The broadcast goes out on any OK, but the timer restart depends on a changed value, and
    // nothing was edited.
    EXPECT_EQ(timerRestarts, 0);
}

TEST_F(OptionsTest, PagesNeverShownWriteNothingAndShownPagesOnlyWhatChanged)
{
    // These values would be altered if a page simply wrote back what it shows. For example, -1
    // appears as "Yes" in the scoring row, and reading that text back would not give -1. Likewise
    // an online mask of 2 is not produced by any of the box combinations in the SecurityValues
    // test.
    prefs.AllowOverlappingArousals = -1;
    prefs.DefaultPrimaryRespType = 30;
    prefs.OnlineMask = 2;
    // The general page refuses 9 when it is typed, as the next test shows. A smaller stored value
    // that nobody touches must still pass OK without a message.
    SetDiskFullThreshold(5);
    SetNotchValue(55);
    auto sheet = Sheet();
    Show(*sheet, sheet->ScoringPage());
    Show(*sheet, sheet->SecurityPage());
    Show(*sheet, sheet->TraceWindowPage());
    sheet->Button(IDOK)->click();

    EXPECT_EQ(sheet->result(), IDOK);
    // The streamed text is evaluated only when the expectation fails, that is, when there is at
    // least one box, so index 0 is valid there.
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    const CPreferenceValues defaults = DefaultPreferences();
    EXPECT_EQ(prefs.AllowOverlappingArousals, -1);
    EXPECT_EQ(prefs.DefaultPrimaryRespType, 30);
    EXPECT_EQ(prefs.OnlineMask, 2);
    EXPECT_EQ(prefs.CentralApneaBColour, defaults.CentralApneaBColour);
    EXPECT_EQ(GetDiskFullThreshold(), 5);
    EXPECT_EQ(GetNotchValue(), 55);
    // -1 is what the accessor gives when nothing is stored for a timebase. The timebase page was
    // not shown, so OK must not write its defaults.
    EXPECT_EQ(GetTimebaseMinor(30), -1);
    EXPECT_EQ(timerRestarts, 0);
}

// One set of typed texts for the general page. The numbers are kept as text so that empty and
// malformed input can be tried; refusal holds the string id of the expected message.
struct ThresholdCase
{
    const char* low;
    const char* full;
    const char* autoScale;
    unsigned refusal; // 0: accepted
};

TEST_F(OptionsTest, GeneralPageRefusesInvalidNumbersWithItsTextsAndKeepsTheStoredValues)
{
    // The full threshold is tried on both sides of its limit: 10 is accepted and 9 refused. An
    // auto scale of 0 is valid while -5 is not. "5o" ends in a letter, so a number with trailing
    // characters must not be read as 5 here.
    const ThresholdCase cases[] = {
        {"50", "10", "0", 0},
        {"50", "9", "100", IDS_DISK_THRESHOLD_INVALID},
        {"50", "", "100", IDS_DISK_THRESHOLD_INVALID},
        {"5o", "10", "100", IDS_DISK_THRESHOLD_INVALID},
        {"50", "10", "-5", IDS_AUTO_SCALE_INVALID},
        {"50", "10", "ten", IDS_AUTO_SCALE_INVALID},
    };
    for (const ThresholdCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.low) + "/" + c.full + "/" + c.autoScale);
        // Each case starts from stored values that differ from every typed number in its row
        // except an auto scale of 100, so a threshold that was written by mistake shows up.
        ResetAllSettingsCachesForTest();
        SetDiskLowThreshold(800);
        SetDiskFullThreshold(300);
        SetAutoScalePercentage(100);
        boxes.boxes.clear();
        auto sheet = Sheet();
        CGeneralOptionsPage* page = sheet->GeneralPage();
        for (auto [id, text] : {std::pair{CGeneralOptionsPage::IDC_DISK_LOW, c.low},
                                {CGeneralOptionsPage::IDC_DISK_FULL, c.full},
                                {CGeneralOptionsPage::IDC_AUTO_SCALE, c.autoScale}})
        {
            auto* edit = static_cast<QLineEdit*>(page->GetDlgItem(id));
            // Selecting and inserting replaces the text as typing does. QLineEdit::setText would
            // clear the edit's modified flag instead.
            edit->selectAll();
            edit->insert(QString::fromUtf8(text));
        }
        // Another page is asked for before OK, so that the check on the active page below means
        // something: after a refusal the page with the bad number must be in front.
        Show(*sheet, sheet->SecurityPage());
        sheet->Button(IDOK)->click();
        if (c.refusal == 0)
        {
            EXPECT_EQ(sheet->result(), IDOK);
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_EQ(GetDiskLowThreshold(), 50);
            EXPECT_EQ(GetDiskFullThreshold(), 10);
            EXPECT_EQ(GetAutoScalePercentage(), 0);
            continue;
        }
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, LoadString(c.refusal));
        EXPECT_EQ(boxes.boxes[0].caption, "Error");
        EXPECT_EQ(boxes.boxes[0].flags & MB_ICONMASK, MB_ICONERROR);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->GetPage(sheet->GetActiveIndex()), page);
        // Nothing is stored in part. In the "50"/"9" case the low threshold is valid on its own,
        // yet it stays at 800 because the full threshold was refused.
        EXPECT_EQ(GetDiskLowThreshold(), 800);
        EXPECT_EQ(GetDiskFullThreshold(), 300);
        EXPECT_EQ(GetAutoScalePercentage(), 100);
    }
}

// Covers two separate reasons for refusal. The first folder does not exist, although the
// folderTakesFiles double would accept it; the second exists but is listed as read-only. Both must
// name the folder in the message, keep the sheet open and leave the path unchanged.
TEST_F(OptionsTest, GeneralPageRefusesAFolderThatIsMissingOrNotWritable)
{
    const std::string missing = home.Path() + "nowhere/";
    const std::string locked = home.Path() + "locked/";
    std::filesystem::create_directories(locked);
    readOnlyFiles.insert(locked);
    const std::string before = GetConfigurationPath();
    for (const std::string& folder : {missing, locked})
    {
        boxes.boxes.clear();
        auto sheet = Sheet();
        auto* edit = static_cast<QLineEdit*>(sheet->GeneralPage()->GetDlgItem(CGeneralOptionsPage::IDC_CONFIG_PATH));
        edit->selectAll();
        edit->insert(QString::fromStdString(folder));
        sheet->Button(IDOK)->click();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_THAT(boxes.boxes[0].text, ::testing::HasSubstr(folder));
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(GetConfigurationPath(), before);
    }
}

TEST_F(OptionsTest, GeneralPageBrowsingEndsTheFolderWithOneSlashAndMarksThePage)
{
    auto sheet = Sheet();
    CGeneralOptionsPage* page = sheet->GeneralPage();
    auto* edit = static_cast<QLineEdit*>(page->GetDlgItem(CGeneralOptionsPage::IDC_ALERT_PATH));
    // A chosen folder gets a closing slash, but the root already ends in one and must not become
    // "//".
    for (auto [chosen, shown] : {std::pair{"/data/sounds", "/data/sounds/"}, {"/", "/"}})
    {
        browsed = chosen;
        page->BrowseFolder(CGeneralOptionsPage::IDC_ALERT_PATH);
        EXPECT_EQ(edit->text().toStdString(), shown);
    }
    EXPECT_TRUE(sheet->Button(COptionsDialog::ID_APPLY_NOW)->isEnabled());
    const QString kept = edit->text();
    // With no folder chosen, the text from the last round, "/", has to stay as it is.
    browsed.reset();
    page->BrowseFolder(CGeneralOptionsPage::IDC_ALERT_PATH);
    EXPECT_EQ(edit->text(), kept);
    Screenshot(*sheet, "options-general");
}

// The page's controls belong to two settings files. With one file read-only, its own controls must
// be disabled while those of the other stay usable, so both lists are checked in both rounds. A
// control added to the page belongs in the list of the file that stores it.
TEST_F(OptionsTest, GeneralPageDisablesEachControlByTheStoreThatHoldsItsValue)
{
    using Page = CGeneralOptionsPage;
    const std::vector<int> acquisition = {Page::IDC_DISK_LOW,        Page::IDC_DISK_FULL,     Page::IDC_CONFIG_PATH,
                                          Page::IDC_ALERT_PATH,      Page::IDC_RADIO_DISABLE, Page::IDC_INHIBIT_PATIENT,
                                          Page::IDC_BROWSE_CONFIG,   Page::IDC_BROWSE_ALERTS, Page::IDC_LOST_NONE,
                                          Page::IDC_LOST_EVENT,      Page::IDC_LOST_LOG};
    const std::vector<int> editor = {Page::IDC_AUTO_SCALE, Page::IDC_NOTCH, Page::IDC_HYPNOGRAM};
    for (SettingsFile file : {SettingsFile::Acquisition, SettingsFile::Editor})
    {
        readOnly = {file};
        auto sheet = Sheet();
        for (int id : acquisition)
            EXPECT_EQ(sheet->GeneralPage()->GetDlgItem(id)->isEnabled(), file != SettingsFile::Acquisition) << id;
        for (int id : editor)
            EXPECT_EQ(sheet->GeneralPage()->GetDlgItem(id)->isEnabled(), file != SettingsFile::Editor) << id;
    }
}

// Cells are addressed by column first, then row. Column 0 holds the name and column 1 of row 21
// the colour stored in DeltaWaveBColour.
TEST_F(OptionsTest, TraceWindowCellsWithoutValueHaveNoControlAndOkWritesTheChangedColour)
{
    auto sheet = Sheet();
    CRawdataPrefGridCtrl& grid = Show(*sheet, sheet->TraceWindowPage())->Grid();
    ASSERT_EQ(grid.GetRowCount(), 30);
    SGridCellText cell;
    grid.GetCellText(&cell, 0, 21);
    EXPECT_EQ(cell.m_text, "Delta Wave");
    grid.GetCellText(&cell, 2, 21);
    // A cell without a preference behind it still reports a colour, so the value alone does not
    // tell that it cannot be edited. The missing control checked below does.
    EXPECT_EQ(cell.m_value, 0xFFFFFF);
    grid.GetCellText(&cell, 3, 20);
    EXPECT_EQ(cell.m_value, 0);
    for (auto [column, row] : {std::pair{2, 21}, {3, 20}, {3, 29}})
    {
        grid.SetCurrentDataCell(column, row);
        EXPECT_EQ(grid.GetCellCtrl(column, row), nullptr) << column << "," << row;
    }
    // The counterpart: column 3 does have a control in a row that holds a value, so the null
    // results above come from the cells and not from the column.
    grid.SetCurrentDataCell(3, 17);
    EXPECT_NE(grid.GetCellCtrl(3, 17), nullptr);

    grid.SetCurrentDataCell(1, 21);
    CALXCellCtrl* colour = grid.GetCellCtrl(1, 21);
    ASSERT_NE(colour, nullptr);
    // Setting the value from code does not count as an edit by itself in this test; the modify
    // mark is set as well before EndEdit(false) hands the colour to the grid.
    colour->SetValue({{}, 0x123456});
    colour->SetModify(true);
    grid.EndEdit(false);
    QApplication::processEvents();
    EXPECT_TRUE(sheet->Button(COptionsDialog::ID_APPLY_NOW)->isEnabled());
    Screenshot(*sheet, "options-trace-window");
    sheet->Button(IDOK)->click();
    EXPECT_EQ(prefs.DeltaWaveBColour, 0x123456);
    // A neighbouring colour keeps its default, so OK stored the edited cell and not this one.
    EXPECT_EQ(prefs.SpindleBColour, DefaultPreferences().SpindleBColour);
    EXPECT_EQ(timerRestarts, 1);
}

TEST_F(OptionsTest, TraceWindowGridIsDisabledWithAReadOnlyProductStore)
{
    readOnly = {SettingsFile::Editor};
    auto sheet = Sheet();
    EXPECT_FALSE(Show(*sheet, sheet->TraceWindowPage())->Grid().isEnabled());
}

// A stored number of seconds and the text its row should show.
struct ScoringCase
{
    int autoSave;
    const char* shown;
};

TEST_F(OptionsTest, ScoringRowsShowTheValuesAndKeepThoseThePersonLeftAlone)
{
    // Seconds are shown in whole minutes: 180 / 60 gives "3 min", 30 / 60 rounds down to "0 min",
    // and zero or less reads "Off". The texts for 30 and -5 cannot be turned back into the stored
    // number, so an untouched row must not be written on OK.
    for (const ScoringCase& c : {ScoringCase{180, "3 min"}, {30, "0 min"}, {-5, "Off"}, {0, "Off"}, {600, "10 min"}})
    {
        prefs.AutoSave = c.autoSave;
        prefs.AllowOverlappingArousals = -1;
        auto sheet = Sheet();
        CPreferScoringItemHandler* page = Show(*sheet, sheet->ScoringPage());
        EXPECT_EQ(page->Row(0)->GetValue().toString().toStdString(), c.shown);
        EXPECT_EQ(page->Row(5)->GetValue().toString(), "Yes");
        // Row 0 offers a choice of texts, while row 9 takes typed input.
        EXPECT_FALSE(page->Row(0)->IsAllowEdit());
        EXPECT_TRUE(page->Row(9)->IsAllowEdit());
        sheet->Button(IDOK)->click();
        EXPECT_EQ(prefs.AutoSave, c.autoSave);
        EXPECT_EQ(prefs.AllowOverlappingArousals, -1);
    }
}

TEST_F(OptionsTest, ScoringRowsReadBackWhatThePersonChose)
{
    auto sheet = Sheet();
    CPreferScoringItemHandler* page = Show(*sheet, sheet->ScoringPage());
    // Texts are read without regard to case, and the minutes go back to seconds: 5 * 60 = 300. The
    // length in row 9 drops its unit, so "12 s" becomes 12.
    page->Row(0)->SetValue(QStringLiteral("5 MIN"));
    page->Row(1)->SetValue(QStringLiteral("yes"));
    page->Row(5)->SetValue(QStringLiteral("No"));
    page->Row(9)->SetValue(QStringLiteral("12 s"));
    Screenshot(*sheet, "options-scoring");
    sheet->Button(IDOK)->click();
    EXPECT_EQ(prefs.AutoSave, 300);
    EXPECT_EQ(prefs.AutoPagingInScoring, 1);
    EXPECT_EQ(prefs.AllowOverlappingArousals, 0);
    EXPECT_EQ(prefs.DefaultSnoreLength, 12);
    // Four values changed, but the timer is restarted once for the whole OK.
    EXPECT_EQ(timerRestarts, 1);
}

TEST_F(OptionsTest, ScoringLengthThatIsNotANumberIsRefusedWithAMessage)
{
    auto sheet = Sheet();
    PropertyItem* row = Show(*sheet, sheet->ScoringPage())->Row(9);
    // A refused text returns false after one message and leaves the row at its former value. A
    // number followed by a unit is still accepted, as the last line checks.
    EXPECT_FALSE(row->ParseValue(QStringLiteral("long")));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_THAT(boxes.boxes[0].text, ::testing::HasSubstr("\"long\" is not a number"));
    EXPECT_EQ(row->GetValue().toString(), "1");
    EXPECT_TRUE(row->ParseValue(QStringLiteral("12 s")));
}

TEST_F(OptionsTest, UserPageGridDisplayAndDisplaySwitches)
{
    prefs.Grid_Display_Mode = -1;
    prefs.DisplayPTT = 0;
    auto sheet = Sheet();
    CPreferUserItemHandler* page = Show(*sheet, sheet->UserPage());
    EXPECT_EQ(page->GridDisplay()->currentText(), "None");
    ASSERT_EQ(page->EventList()->count(), 19);
    EXPECT_EQ(page->EventList()->item(16)->text(), "PTT");
    EXPECT_EQ(page->EventList()->item(16)->checkState(), Qt::Unchecked);
    EXPECT_EQ(page->EventList()->item(14)->text(), "Tooltip");
    // Position 2 is stored as 1, so the stored mode is one below the list position; that leaves
    // room for -1, shown as "None".
    page->GridDisplay()->setCurrentIndex(2);
    page->EventList()->item(16)->setCheckState(Qt::Checked);
    page->EventList()->item(14)->setCheckState(Qt::Unchecked);
    sheet->Button(IDOK)->click();
    EXPECT_EQ(prefs.Grid_Display_Mode, 1);
    EXPECT_EQ(prefs.DisplayPTT, 1);
    EXPECT_EQ(prefs.EventTooltip, 0);
    // An entry that was not touched keeps its value while two others in the same list change.
    EXPECT_EQ(prefs.DisplayPLM, 1);
}

TEST_F(OptionsTest, UserPageTypeRowsFollowTheClassificationShownWhenTheyWereMade)
{
    // Without a document the scoring mode is not the default one: three rows, the first the primary input.
    prefs.CLASSIFY_HYPOPNEA = 0;
    prefs.DefaultPrimaryRespType = 30;
    prefs.DefaultPrimary2RespType = 3;
    prefs.DefaultEffort1RespType = 34;
    auto sheet = Sheet();
    CPreferUserItemHandler* page = Show(*sheet, sheet->UserPage());
    // TypeRow takes a fixed index for each preference, not a position in the list. Three rows
    // exist, yet the indexes run from 0 to 3, and index 1 gives null because that row was not
    // made.
    EXPECT_EQ(page->TypeList()->GetPropertyCount(), 3);
    EXPECT_EQ(page->TypeRow(1), nullptr);
    PropertyItem* primary = page->TypeRow(0);
    EXPECT_EQ(primary->GetName(), "Default respiratory type (Primary input)");
    EXPECT_EQ(primary->GetValue().toString(), "Hypopnea");
    // The stored 34 has no label in this state, so its row is empty. It must still be 34 after OK,
    // as checked below.
    EXPECT_EQ(page->TypeRow(2)->GetValue().toString(), "");
    EXPECT_EQ(primary->GetOptions().count(QStringLiteral("Hypopnea")), 1);
    EXPECT_EQ(primary->GetOptions().first(), "Prompt");

    // The scoring page switches classification on in the same session; the user page still reads its
    // rows with the labels it showed.
    PropertyItem* classify = Show(*sheet, sheet->ScoringPage())->Row(4);
    classify->SetValue(QStringLiteral("Yes"));
    // With classification off, 30 is shown as "Hypopnea", but choosing "Hypopnea" stores 29. Row 0
    // is left alone and keeps 30, while this row is chosen anew and ends as 29, even though
    // classification has been switched on by then.
    page->TypeRow(3)->SetValue(QStringLiteral("Hypopnea"));
    sheet->Button(IDOK)->click();
    EXPECT_EQ(prefs.CLASSIFY_HYPOPNEA, 1);
    EXPECT_EQ(prefs.DefaultPrimaryRespType, 30);
    // This preference has no row on the page, so OK must leave it as it was.
    EXPECT_EQ(prefs.DefaultPrimary2RespType, 3);
    EXPECT_EQ(prefs.DefaultEffort1RespType, 34);
    EXPECT_EQ(prefs.DefaultEffort2RespType, 29);
}

TEST_F(OptionsTest, UserPageWithClassifiedHypopneasOffersNoCentralOrMixedHypopnea)
{
    prefs.CLASSIFY_HYPOPNEA = 1;
    prefs.DefaultPrimaryRespType = 30;
    auto sheet = Sheet();
    CPreferUserItemHandler* page = Show(*sheet, sheet->UserPage());
    // A stored type is still shown by name when it is no longer offered for choice, and OK keeps
    // it. The same 30 reads "Hypopnea" when classification is off.
    EXPECT_EQ(page->TypeRow(0)->GetValue().toString(), "Central Hypopnea");
    EXPECT_FALSE(page->TypeRow(0)->GetOptions().contains(QStringLiteral("Central Hypopnea")));
    EXPECT_TRUE(page->TypeRow(0)->GetOptions().contains(QStringLiteral("Obstructive Hypopnea")));
    // Labels are matched without regard to case; "prompt" gives 0.
    EXPECT_EQ(page->TypeFromText(QStringLiteral("prompt")), 0);
    EXPECT_EQ(page->TypeFromText(QStringLiteral("user resp 2")), 40);
    sheet->Button(IDOK)->click();
    EXPECT_EQ(prefs.DefaultPrimaryRespType, 30);
}

TEST_F(OptionsTest, TimebaseMinorThatNoLongerOffersTheMajorResetsItAndOnlyThatRowIsStored)
{
    auto sheet = Sheet();
    CTimebaseCtrl& grid = Show(*sheet, sheet->TimebasePage())->Grid();
    ASSERT_EQ(grid.GetRowCount(), 15);
    const int row = 6; // 30 s
    EXPECT_EQ(grid.GetMinorsPerMajor(30), 5);
    // The cell must be current before its list control is asked for.
    grid.SetCurrentDataCell(1, row);
    auto* list = dynamic_cast<CALXComboBoxCtrl*>(grid.GetCellCtrl(1, row));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 5);
    EXPECT_EQ(list->itemText(4), "10 s");
    list->setCurrentIndex(4);
    // Setting the index from code does not emit QComboBox::activated, so the test tells the grid
    // about the new choice itself.
    grid.OnSelectionChange();
    QApplication::processEvents();
    // Intervals are kept in milliseconds, so 10 s becomes 10000. Three such minors fit into 30 s,
    // fewer than the 5 per major set before, and the major falls back to 1.
    EXPECT_EQ(grid.GetMinorInterval(30), 10000);
    EXPECT_EQ(grid.GetMinorsPerMajor(30), 1);
    EXPECT_TRUE(grid.IsTimebaseModified(30));
    EXPECT_FALSE(grid.IsTimebaseModified(20));
    EXPECT_TRUE(sheet->Button(COptionsDialog::ID_APPLY_NOW)->isEnabled());
    Screenshot(*sheet, "options-timebase");

    sheet->Button(IDOK)->click();
    EXPECT_EQ(GetTimebaseMinor(30), 10000);
    EXPECT_EQ(GetTimebaseMajor(30), 1);
    // The 20 s row was shown in the same grid but not changed, so both of its settings still read
    // as not stored.
    EXPECT_EQ(GetTimebaseMinor(20), -1);
    EXPECT_EQ(GetTimebaseMajor(20), -1);
}

TEST_F(OptionsTest, TimebaseMinorThatStillOffersTheMajorKeepsIt)
{
    auto sheet = Sheet();
    CTimebaseCtrl& grid = Show(*sheet, sheet->TimebasePage())->Grid();
    const int row = 3; // 10 s, 500 ms, 5 minors per major
    grid.SetCurrentDataCell(1, row);
    auto* list = dynamic_cast<CALXComboBoxCtrl*>(grid.GetCellCtrl(1, row));
    ASSERT_NE(list, nullptr);
    // Ten minors of 1 s fit into 10 s, and 5 per major remains among the choices, so the major
    // must not be reset here.
    list->setCurrentIndex(2); // 1 s: 1, 5 still offered
    grid.OnSelectionChange();
    EXPECT_EQ(grid.GetMinorInterval(10), 1000);
    EXPECT_EQ(grid.GetMinorsPerMajor(10), 5);
}

// Needs no fixture, because ValuesFrom is static and works on its arguments alone.
TEST(SecurityValues, MasksAndTimeoutFollowTheCheckBoxes)
{
    struct Case
    {
        bool enable, logoff;
        const char* minutes;
        bool noLocal, access, reports, scoring;
        // Online mask, timeout in minutes, offline mask. An empty optional means that the minutes
        // were refused.
        std::optional<SSecurityValues> expected;
    };
    // The online mask adds 1 for security and 2 for no local users, and is 0 with security off
    // whatever the other box says. The offline mask adds 1 for access, 2 for reports and 4 for
    // scoring, independent of security: access and scoring give 5. Minutes are read only with
    // security and auto logoff both on, so "soon" is refused in one case and ignored in the other.
    // Leading spaces and a trailing word are accepted.
    const Case cases[] = {
        {false, true, "15", true, false, false, false, SSecurityValues{0, 0, 0}},
        {true, false, "15", false, false, false, false, SSecurityValues{1, 0, 0}},
        {true, true, "15 minutes", true, false, false, false, SSecurityValues{3, 15, 0}},
        {true, true, " 7", false, true, false, true, SSecurityValues{1, 7, 5}},
        {false, false, "", false, true, true, true, SSecurityValues{0, 0, 7}},
        {true, true, "soon", false, false, false, false, std::nullopt},
        {true, false, "soon", false, false, true, false, SSecurityValues{1, 0, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.minutes);
        const auto values = CSecurityPage::ValuesFrom(c.enable, c.logoff, QString::fromUtf8(c.minutes), c.noLocal,
                                                      c.access, c.reports, c.scoring);
        ASSERT_EQ(values.has_value(), c.expected.has_value());
        if (values)
        {
            EXPECT_EQ(*values, *c.expected);
        }
    }
}

TEST_F(OptionsTest, SecurityPageShowsTheMasksAndStoresWhatChanged)
{
    // Mask 3 is 1 + 2, so both online boxes are checked. A negative timeout shows as auto logoff
    // off with 0 minutes, and offline mask 4 checks the scoring box alone.
    prefs.OnlineMask = 3;
    prefs.OnlineTimeout = -3;
    prefs.OfflineMask = 4;
    auto sheet = Sheet();
    CSecurityPage* page = Show(*sheet, sheet->SecurityPage());
    auto box = [page](int id) { return static_cast<QCheckBox*>(page->GetDlgItem(id)); };
    auto* minutes = static_cast<QLineEdit*>(page->GetDlgItem(CSecurityPage::IDC_TIMEOUT));
    EXPECT_TRUE(box(CSecurityPage::IDC_ENABLE_SECURITY)->isChecked());
    EXPECT_TRUE(box(CSecurityPage::IDC_NO_LOCAL_USERS)->isChecked());
    EXPECT_FALSE(box(CSecurityPage::IDC_AUTO_LOGOFF)->isChecked());
    EXPECT_EQ(minutes->text(), "0");
    EXPECT_TRUE(box(CSecurityPage::IDC_LOG_SCORING)->isChecked());
    EXPECT_FALSE(box(CSecurityPage::IDC_LOG_ACCESS)->isChecked());
    Screenshot(*sheet, "options-security");

    // Switching security off disables its options and stores 0 for both online values.
    box(CSecurityPage::IDC_AUTO_LOGOFF)->click();
    minutes->setText(QStringLiteral("20"));
    // Comes last on purpose: auto logoff and the 20 minutes were entered first, and switching
    // security off has to override both.
    box(CSecurityPage::IDC_ENABLE_SECURITY)->click();
    EXPECT_FALSE(box(CSecurityPage::IDC_NO_LOCAL_USERS)->isEnabled());
    EXPECT_FALSE(minutes->isEnabled());
    sheet->Button(IDOK)->click();
    EXPECT_EQ(prefs.OnlineMask, 0);
    // The page showed -3 as 0 minutes with auto logoff off, and switching security off gives a
    // timeout of 0 again. That counts as no change, so the stored -3 stays.
    EXPECT_EQ(prefs.OnlineTimeout, -3);
    EXPECT_EQ(prefs.OfflineMask, 4);
    EXPECT_EQ(timerRestarts, 1);
}

TEST_F(OptionsTest, SecurityPageRefusesMinutesThatAreNotANumber)
{
    prefs.OnlineMask = 1;
    prefs.OnlineTimeout = 15;
    auto sheet = Sheet();
    CSecurityPage* page = Show(*sheet, sheet->SecurityPage());
    auto* minutes = static_cast<QLineEdit*>(page->GetDlgItem(CSecurityPage::IDC_TIMEOUT));
    minutes->selectAll();
    minutes->insert(QStringLiteral("soon"));
    sheet->Button(IDOK)->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_THAT(boxes.boxes[0].text, ::testing::HasSubstr("\"soon\""));
    EXPECT_TRUE(sheet->isVisible());
    // The refused text leaves the stored 15 in place, and the sheet stays open so that the entry
    // can be corrected.
    EXPECT_EQ(prefs.OnlineTimeout, 15);
}

TEST_F(OptionsTest, SecurityPageWithAReadOnlyStoreDisablesEveryControl)
{
    readOnly = {SettingsFile::Security};
    // Security is on, because with it off the dependent controls would be disabled anyway and the
    // check would prove little about the read-only store.
    prefs.OnlineMask = 1;
    auto sheet = Sheet();
    CSecurityPage* page = Show(*sheet, sheet->SecurityPage());
    // Relies on the control ids running without a gap from the first to the last one, each
    // belonging to a control of the page.
    for (int id = CSecurityPage::IDC_ENABLE_SECURITY; id <= CSecurityPage::IDC_LOG_SCORING; ++id)
        EXPECT_FALSE(page->GetDlgItem(id)->isEnabled()) << id;
}

// The application's side of the notes: the store the document hands out, read anew on request.
class NotesApp : public FakeDocumentApp
{
public:
    explicit NotesApp(std::string folder) : m_folder(std::move(folder)) { Reload(); }
    // Replaces the store, so a pointer obtained earlier is dangling afterwards and has to be
    // fetched again. The application keeps ownership of the store it hands out.
    void Reload()
    {
        m_store = std::make_unique<CTechNoteStore>();
        m_store->Load(m_folder);
    }
    CTechNoteStore* GetTechnicianNotes() override { return m_store.get(); }
    CTechNoteStore* Store() const { return m_store.get(); }

private:
    std::string m_folder;
    std::unique_ptr<CTechNoteStore> m_store;
};

TEST_F(OptionsTest, TechnicianNotesCancelDropsTheEditsAndOkSavesAndReloads)
{
    NotesApp app(GetConfigurationPath());
    CNyxarDoc document(&app);
    // Taken as a copy before the loop, since the store it comes from is replaced by the first
    // reload.
    const std::string file = app.Store()->GetFilePath();
    const std::string before = ReadWholeFile(file);
    // Cancel goes first, so that the file can be compared with its content before any edit was
    // saved.
    for (const int button : {IDCANCEL, IDOK})
    {
        SCOPED_TRACE(button);
        reloads = 0;
        SOptionsServices services = Services();
        // Counts the request and then really reads the notes again, unlike the fixture's own
        // callback, which only counts.
        services.reloadTechnicianNotes = [this, &app] { ++reloads, app.Reload(); };
        COptionsDialog sheet(prefs, &document, services);
        // Captures locals of this round by reference, so it is valid only until the round ends;
        // the next round assigns a new one before its DoModal call.
        boxes.dialogAnswer = [&](QDialog&)
        {
            CTechNotesCtrl& grid = Show(sheet, sheet.TechNotesPage())->Grid();
            EXPECT_EQ(grid.GetRowCount(), app.Store()->GetEntryCount());
            grid.SetCurrentDataCell(0, 0);
            CALXCellCtrl* edit = grid.GetCellCtrl(0, 0);
            edit->SetValue({QStringLiteral("CHANGED NOTE"), -1});
            edit->SetModify(true);
            grid.EndEdit(false);
            QApplication::processEvents();
            if (button == IDCANCEL)
                Screenshot(sheet, "options-technician-notes");
            sheet.Button(button)->click();
            return sheet.result();
        };
        EXPECT_EQ(sheet.DoModal(), button);
        // Both buttons lead to one reload. After Cancel it brings back the notes as the file has
        // them; after OK it shows that the new text was saved, because the store has just been
        // read from the file.
        EXPECT_EQ(reloads, 1);
        // The reload destroyed the store the grid was using, so the grid must have been given the
        // new one.
        EXPECT_EQ(sheet.TechNotesPage()->Grid().GetTechNoteStore(), app.Store());
        if (button == IDCANCEL)
        {
            EXPECT_EQ(ReadWholeFile(file), before);
            EXPECT_NE(app.Store()->GetEntryText(0), "CHANGED NOTE");
        }
        else
            EXPECT_EQ(app.Store()->GetEntryText(0), "CHANGED NOTE");
    }
}

// The Help button and F1 both ask for the help topic of the page shown, on every page.
TEST_F(OptionsTest, EveryPageAnswersHelpWithItsTopic)
{
    CDefaultAppServices services;
    // Puts the recording services in place for the length of the test, so that help requests are
    // logged and can be counted.
    ScopedAppServices serviceScope(services);
    auto sheet = Sheet();
    const std::map<CBCGPPropertyPage*, unsigned> topics = {
        {sheet->GeneralPage(), 32150u},   {sheet->TraceWindowPage(), 32160u}, {sheet->ScoringPage(), 32180u},
        {sheet->TimebasePage(), 32190u},  {sheet->PatientCalPage(), 32200u},  {sheet->SecurityPage(), 32170u},
        {sheet->TechNotesPage(), 32210u}, {sheet->UserPage(), 32410u}};
    // Makes the test fail when a page is added to the sheet without an entry in this table.
    ASSERT_EQ(topics.size(), static_cast<std::size_t>(sheet->GetPageCount()));
    for (auto [page, topic] : topics)
    {
        SCOPED_TRACE(page->GetCaption().toStdString());
        Show(*sheet, page);
        // The log grows over all pages, so each round looks at the two calls added after this
        // point: one from the button and one from F1.
        const std::size_t before = services.HelpCalls().size();
        Click(sheet->Button(COptionsDialog::IDHELP));
        PressKey(sheet->Tree(), Qt::Key_F1);
        ASSERT_EQ(services.HelpCalls().size(), before + 2);
        for (std::size_t call = before; call < before + 2; ++call)
        {
            EXPECT_EQ(services.HelpCalls()[call].command, HH_HELP_CONTEXT);
            EXPECT_EQ(services.HelpCalls()[call].data, topic);
        }
    }
    Show(*sheet, sheet->PatientCalPage());
    Screenshot(*sheet, "options-patient-calibration");
}

} // namespace
