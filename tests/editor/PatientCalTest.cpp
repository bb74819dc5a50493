/*
 * Drives the patient calibration options page against a real XML file in a temporary home and
 * checks three things: what the grid shows, whether it can be edited, and the exact bytes left on
 * disk. A test puts the file in place and locks its path, if it needs to, before Page() builds the
 * page. Edits then go through a cell control or the scripted context menu, and OnApply() is what
 * carries them to the file. Message boxes are caught by the fixture's handler, so a failed save
 * can be read back rather than waiting for a person.
 */
#include "editor/PatientCalOptsPage.h"
#include "foundation/SettingsAccessors.h"
#include "grid/ALXCellCtrl.h"
#include "platform/ModalService.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <filesystem>
#include <set>
#include <gmock/gmock.h>

namespace
{

// The version attribute and the Site and Notes elements surround the list so that a save which
// drops or reorders anything outside it fails the byte comparison.
constexpr char kThreeEntries[] =
    R"(<?xml version="1.0"?><PatientCalibration version="2"><Site>Ward 4</Site><Calibrations>)"
    R"(<Calibration>Supine</Calibration><Calibration>Left</Calibration><Calibration>Right</Calibration>)"
    R"(</Calibrations><Notes>kept</Notes></PatientCalibration>)";

// Answers the grid's context menu in place of a person and remembers what it offered.
struct MenuScript
{
    // Text of the entry to choose; empty: close the menu.
    QString choose;
    // Holds the latest run only, in menu order, each text paired with whether the entry was
    // enabled.
    std::vector<std::pair<QString, bool>> shown;

    // Returns the matching action even when it is disabled, and null when none matches. A test
    // that chooses a greyed entry therefore also checks that the grid does nothing with it.
    QAction* Run(QMenu& menu)
    {
        shown.clear();
        QAction* chosen = nullptr;
        for (QAction* action : menu.actions())
        {
            shown.emplace_back(action->text(), action->isEnabled());
            if (action->text() == choose)
                chosen = action;
        }
        return chosen;
    }
};

// The page as the sheet holds it, with the grid's menu scripted.
class PatientCalTest : public ::testing::Test
{
protected:
    PatientCalTest()
    {
        ResetAllSettingsCachesForTest();
        std::filesystem::create_directories(home.Path() + "config");
        SetConfigurationPath(home.Path() + "config/");
    }
    // The caches outlive a single test, so they are reset at both ends and nothing read under this
    // home carries over to the next test.
    ~PatientCalTest() override { ResetAllSettingsCachesForTest(); }

    std::string Path() const { return home.Path() + "config/patientcal.xml"; }
    // A path counts as writable when it exists and is not in the locked set, so write protection
    // is simulated without touching file permissions. The set is looked up at each call through
    // this, so the page must not outlive the fixture.
    std::function<bool(const std::string&)> Probe()
    {
        return [this](const std::string& path) { return std::filesystem::exists(path) && !locked.count(path); };
    }
    // The page is shown because a child's isVisible() is true only when its parents are visible,
    // and the tests ask that of the note. The runner refers to the fixture's menu, so a test can
    // change the choice after the page is built.
    std::unique_ptr<CPatientCalOptsPage> Page()
    {
        auto page = std::make_unique<CPatientCalOptsPage>(Probe());
        page->resize(600, 300);
        page->show();
        page->CreatePage();
        page->Grid().SetMenuRunner([this](QMenu& shownMenu, QPoint) { return menu.Run(shownMenu); });
        QApplication::processEvents();
        return page;
    }
    // Takes a data row counted from 0; the header takes grid row 0, hence the + 1. A row past the
    // last entry is allowed and clicks below the list.
    void RightClick(CPatCalConfigCtrl& grid, int row)
    {
        const QPoint at(20, grid.GetRowY(row + 1) + 3);
        grid.OnContextMenu(at, grid.mapToGlobal(at));
    }

    TempHome home;
    ScriptedModalHandler boxes;
    // Refers to boxes and so is declared after it: members are destroyed in reverse order, which
    // ends the scope first.
    ScopedModalHandler scope{boxes};
    std::set<std::string> locked;
    MenuScript menu;
};

void Screenshot(QWidget& page, const char* name)
{
    // Saving an image does not create its directory.
    QDir().mkpath(QStringLiteral(TOLVANE_SCREENSHOT_DIR));
    EXPECT_TRUE(page.grab().save(QStringLiteral(TOLVANE_SCREENSHOT_DIR "/%1.png").arg(QString::fromUtf8(name))));
}

std::vector<std::string> Entries(const CPatCalConfigCtrl& grid)
{
    return grid.GetEntries();
}

TOLVANE_THREADED_SUITE(PatientCalTest);

TEST_F(PatientCalTest, WithoutAFileTheListIsEmptyReadOnlyAndNoFileIsWritten)
{
    auto page = Page();
    CPatCalConfigCtrl& grid = page->Grid();
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_TRUE(grid.IsReadOnly());
    // A missing file is not an error: no note appears, and applying succeeds without creating the
    // file.
    EXPECT_FALSE(page->Note()->isVisible());
    EXPECT_TRUE(page->OnApply());
    EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(PatientCalTest, AWriteProtectedFileIsShownButNotEditable)
{
    home.WriteFile("config/patientcal.xml", kThreeEntries);
    locked.insert(Path());
    auto page = Page();
    CPatCalConfigCtrl& grid = page->Grid();
    EXPECT_THAT(Entries(grid), ::testing::ElementsAre("Supine", "Left", "Right"));
    EXPECT_EQ(grid.GetRowCount(), 3);
    EXPECT_TRUE(grid.IsReadOnly());
    grid.SetCurrentDataCell(0, 1);
    EXPECT_EQ(grid.GetCurrentCellCtrl(), nullptr);
    // Sent as a real event to the viewport, because RightClick() calls the handler directly and
    // would bypass the grid's own event handling. The context row staying at -1 shows the click
    // was not taken up.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 40), grid.viewport()->mapToGlobal(QPoint(20, 40)));
    QApplication::sendEvent(grid.viewport(), &event);
    EXPECT_EQ(grid.GetContextRow(), -1);
}

TEST_F(PatientCalTest, EditsAreWrittenInPlaceAndEverythingElseInTheFileStays)
{
    home.WriteFile("config/patientcal.xml", kThreeEntries);
    auto page = Page();
    auto& grid = page->Grid();
    ASSERT_FALSE(grid.IsReadOnly());
    grid.SetCurrentDataCell(0, 1);
    CALXCellCtrl* edit = grid.GetCurrentCellCtrl();
    ASSERT_NE(edit, nullptr);
    edit->SetValue({QStringLiteral("Left lateral"), -1});
    // The control is marked as changed by hand, in place of typing, before the edit ends.
    edit->SetModify(true);
    grid.EndEdit(false);
    QApplication::processEvents();
    EXPECT_TRUE(page->IsModified());
    Screenshot(*page, "options-patient-calibration-entries");
    EXPECT_TRUE(page->OnApply());
    EXPECT_EQ(ReadWholeFile(Path()),
              R"(<?xml version="1.0"?><PatientCalibration version="2"><Site>Ward 4</Site><Calibrations>)"
              R"(<Calibration>Supine</Calibration><Calibration>Left lateral</Calibration>)"
              R"(<Calibration>Right</Calibration></Calibrations><Notes>kept</Notes></PatientCalibration>)");
}

TEST_F(PatientCalTest, ACommentInTheListIsNoEntryAndStaysInTheFile)
{
    home.WriteFile("config/patientcal.xml",
                   "<PatientCalibration><Calibrations><!--site list--><Calibration>A</Calibration>"
                   "<Calibration>B</Calibration></Calibrations></PatientCalibration>");
    auto page = Page();
    auto& grid = page->Grid();
    EXPECT_THAT(Entries(grid), ::testing::ElementsAre("A", "B"));
    menu.choose = QStringLiteral("Insert Entry");
    // Row 5 lies below the two entries, so the new one is appended, and being empty it is written
    // as a self-closed element.
    RightClick(grid, 5);
    EXPECT_TRUE(page->OnApply());
    EXPECT_EQ(ReadWholeFile(Path()), "<PatientCalibration><Calibrations><!--site list--><Calibration>A</Calibration>"
                                     "<Calibration>B</Calibration><Calibration/></Calibrations>"
                                     "</PatientCalibration>");
}

TEST_F(PatientCalTest, ContextMenuInsertsAndDeletesAtTheRowClicked)
{
    home.WriteFile("config/patientcal.xml", kThreeEntries);
    auto page = Page();
    auto& grid = page->Grid();

    // Below the last row "Delete Entry" is greyed and "Insert Entry" appends.
    menu.choose = QStringLiteral("Delete Entry");
    RightClick(grid, 6);
    ASSERT_EQ(menu.shown.size(), 2u);
    EXPECT_EQ(menu.shown[0], std::pair(QStringLiteral("Insert Entry"), true));
    EXPECT_EQ(menu.shown[1], std::pair(QStringLiteral("Delete Entry"), false));
    EXPECT_EQ(grid.GetRowCount(), 3);
    menu.choose = QStringLiteral("Insert Entry");
    RightClick(grid, 6);
    EXPECT_THAT(Entries(grid), ::testing::ElementsAre("Supine", "Left", "Right", ""));

    // Deleting row 0 leaves Left, Right and the empty entry; inserting at row 1 then puts the new
    // entry before Right, not after it.
    menu.choose = QStringLiteral("Delete Entry");
    RightClick(grid, 0);
    menu.choose = QStringLiteral("Insert Entry");
    RightClick(grid, 1);
    EXPECT_THAT(Entries(grid), ::testing::ElementsAre("Left", "", "Right", ""));
    EXPECT_EQ(grid.GetRowCount(), 4);

    // The header row has no menu.
    menu.shown.clear();
    grid.OnContextMenu(QPoint(20, 2), grid.mapToGlobal(QPoint(20, 2)));
    EXPECT_TRUE(menu.shown.empty());
}

TEST_F(PatientCalTest, AFileThatCannotBeReadIsShownReadOnlyWithTheReasonAndNeverRewritten)
{
    // The first content breaks off inside a tag; the second is well formed but has no Calibrations
    // element. Both must count as unreadable rather than as an empty list.
    for (const char* content : {"<PatientCalibration><Calibrations><Calibration>A</Calibr",
                                "<PatientCalibration><List><Calibration>A</Calibration></List></PatientCalibration>"})
    {
        SCOPED_TRACE(content);
        home.WriteFile("config/patientcal.xml", content);
        auto page = Page();
        EXPECT_TRUE(page->Grid().IsReadOnly());
        EXPECT_EQ(page->Grid().GetRowCount(), 0);
        EXPECT_TRUE(page->Note()->isVisible());
        EXPECT_THAT(page->Note()->text().toStdString(), ::testing::HasSubstr(Path()));
        Screenshot(*page, "options-patient-calibration-unreadable");
        EXPECT_TRUE(page->OnApply());
        EXPECT_EQ(ReadWholeFile(Path()), content);
    }
}

TEST_F(PatientCalTest, AFailedSaveIsReportedAndRefusedAndKeepsTheFile)
{
    home.WriteFile("config/patientcal.xml", kThreeEntries);
    auto page = Page();
    auto& grid = page->Grid();
    menu.choose = QStringLiteral("Insert Entry");
    RightClick(grid, 0);
    // Another program broke the file while the page was open.
    const std::string broken = "<PatientCalibration><Calibrations>";
    home.WriteFile("config/patientcal.xml", broken);
    // The path still passes the probe, so the refusal comes from what the file holds at the time
    // of saving. The pending insert is what gives the page something to write.
    EXPECT_FALSE(page->OnApply());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_THAT(boxes.boxes[0].text, ::testing::HasSubstr("could not be saved"));
    EXPECT_EQ(ReadWholeFile(Path()), broken);
}

TEST_F(PatientCalTest, AnUnchangedListIsNotRewritten)
{
    // The newline after the root element is a byte that a rewrite could lose, so the exact
    // comparison would show it.
    const std::string spaced = std::string(kThreeEntries) + "\n";
    home.WriteFile("config/patientcal.xml", spaced);
    auto page = Page();
    EXPECT_TRUE(page->OnApply());
    EXPECT_EQ(ReadWholeFile(Path()), spaced);
}

} // namespace
