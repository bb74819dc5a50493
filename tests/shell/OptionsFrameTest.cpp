/*
 * Runs the Options command on a real main frame and checks how edits made in the sheet reach the
 * application, the document's notifiers and the stored settings. The fixture loads preferences and
 * notes from a temporary home, and RunOptions then edits the modal sheet from a callback and
 * presses a button. Storing is delayed by a timer, so the tests advance a manual clock instead of
 * waiting.
 */
#include "editor/EditorOptionsPages.h"
#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"
#include "grid/ALXCellCtrl.h"
#include "platform/WindowTimer.h"
#include "platform/ui/PropertyGrid.h"
#include "recording/TechNoteStore.h"
#include "res/CommandIds.h"
#include "res/BroadcastCodes.h"
#include "shell/OptionsDialog.h"
#include "shell/PreferScoringItemHandler.h"
#include "shell/TechNotesOptsPage.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QAction>
#include <QPushButton>
#include <filesystem>
#include <gmock/gmock.h>

namespace
{

class DocumentCodes : public CToolBarNotifier
{
public:
    void Notify(CNyxarDoc*, int code, std::intptr_t) override { codes.push_back(code); }
    int Count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
    std::vector<int> codes;
};

// Tools > Options on the program's own main frame, application and document.
class OptionsFrameTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    OptionsFrameTest()
    {
        InstallEditorOptionsPages(); // as the program does
        // Settings caches outlive a single test, so values read by an earlier one are dropped
        // before the loads below.
        ResetAllSettingsCachesForTest();
        std::filesystem::create_directories(home.Path() + "config");
        SetConfigurationPath(home.Path() + "config/");
        app.LoadPreferences(false);
        app.LoadTechnicianNotes();
    }
    ~OptionsFrameTest() override { ResetAllSettingsCachesForTest(); }

    int StoredSnoreLength() const
    {
        // The store is opened anew for this read, and -1 stands for a value that was never
        // written.
        return CAppRegistry(true, kSettingsCompany, kEditorProductFolder).GetInt("Settings", "DefaultSnoreLength", -1);
    }
    // Runs Tools > Options, letting `work` act on the sheet before it presses `button`.
    void RunOptions(int button, const std::function<void(COptionsDialog&)>& work)
    {
        // Must be set before the command runs, because the modal sheet is answered from inside
        // ExecuteCommand.
        boxes.dialogAnswer = [&](QDialog& dialog)
        {
            // A cast to a reference throws if the command opened some other dialog, so the work
            // never runs on the wrong one.
            auto& sheet = dynamic_cast<COptionsDialog&>(dialog);
            work(sheet);
            sheet.Button(button)->click();
            return sheet.result();
        };
        EXPECT_TRUE(frame->ExecuteCommand(ID_OPTIONS));
        FlushPosted();
    }

    ManualTimerClock clock;
    // Initialised from clock, so it must be declared after it; destruction in reverse order then
    // ends the scope first.
    ScopedTimerClock clockScope{clock};
    DocumentCodes codes;
};

TOLVANE_THREADED_SUITE(OptionsFrameTest);

TEST_F(OptionsFrameTest, OkStoresTheChangeFiveSecondsLaterAndTellsTheBars)
{
    MakeFrame(false);
    document.AddNotifier(&codes);
    EXPECT_TRUE(frame->Action(ID_OPTIONS)->isEnabled());
    RunOptions(IDOK,
               [](COptionsDialog& sheet)
               {
                   sheet.SetActivePage(2);
                   sheet.ScoringPage()->Row(9)->SetValue(QStringLiteral("12"));
                   FlushPosted();
                   SaveScreenshot(sheet, "options-sheet-over-frame");
               });
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(app.DefaultSnoreLength, 12);
    EXPECT_EQ(codes.Count(DN_OPTIONS_CHANGED), 1);
    EXPECT_TRUE(frame->IsSettingsTimerRunning());
    // The application already holds 12 here while the store still yields the -1 default, which
    // shows that saving waits for the timer.
    EXPECT_EQ(StoredSnoreLength(), -1);
    clock.Advance(CMainFrame::kSettingsDelayMs);
    EXPECT_EQ(StoredSnoreLength(), 12);
}

TEST_F(OptionsFrameTest, CancelStoresAndAnnouncesNothing)
{
    MakeFrame(false);
    document.AddNotifier(&codes);
    RunOptions(IDCANCEL,
               [](COptionsDialog& sheet)
               {
                   sheet.SetActivePage(2);
                   sheet.ScoringPage()->Row(9)->SetValue(QStringLiteral("12"));
               });
    EXPECT_EQ(app.DefaultSnoreLength, 1);
    EXPECT_EQ(codes.Count(DN_OPTIONS_CHANGED), 0);
    EXPECT_FALSE(frame->IsSettingsTimerRunning());
}

TEST_F(OptionsFrameTest, NotesPageEditsTheApplicationsStoreAndOkReadsItAnew)
{
    MakeFrame(false);
    // OK may replace the store, so this pointer is just compared while the sheet is open and the
    // store is fetched again afterwards.
    CTechNoteStore* before = app.GetTechNoteStore();
    ASSERT_NE(before, nullptr);
    RunOptions(IDOK,
               [&](COptionsDialog& sheet)
               {
                   sheet.SetActivePage(6);
                   CTechNotesCtrl& grid = sheet.TechNotesPage()->Grid();
                   EXPECT_EQ(grid.GetTechNoteStore(), before);
                   grid.SetCurrentDataCell(0, 0);
                   CALXCellCtrl* edit = grid.GetCellCtrl(0, 0);
                   edit->SetValue({QStringLiteral("LIGHTS DIMMED"), -1});
                   // The text is set from code rather than typed, so the modified mark is set by
                   // hand before the edit ends.
                   edit->SetModify(true);
                   grid.EndEdit(false);
               });
    ASSERT_NE(app.GetTechNoteStore(), nullptr);
    EXPECT_EQ(app.GetTechNoteStore()->GetEntryText(0), "LIGHTS DIMMED");
    // A separate store loaded from the configuration folder shows that the text reached the disk
    // and not just memory.
    CTechNoteStore reread;
    reread.Load(GetConfigurationPath());
    EXPECT_EQ(reread.GetEntryText(0), "LIGHTS DIMMED");
}

TEST_F(OptionsFrameTest, WithoutADocumentNothingIsShown)
{
    CMainFrame bare(app, nullptr);
    ASSERT_TRUE(bare.Create());
    EXPECT_EQ(bare.OnOptions(), 0);
    EXPECT_TRUE(boxes.dialogs.empty());
}

} // namespace
