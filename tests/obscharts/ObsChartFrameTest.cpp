// The observation chart in the program's frame: its two bars in their slots, saving a template through
// the frame, choosing it in the toolbar, managing the charts and showing the live chart.
#include "tests/obscharts/ObsChartTestSupport.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/shell/SaveFakes.h"

#include "components/montage/MontageClasses.h"
#include "foundation/CopyPolyDialog.h"
#include "foundation/SettingsAccessors.h"
#include "obscharts/ManageObsChartDlg.h"
#include "obscharts/ObsChartBar.h"
#include "obscharts/ObsChartBars.h"
#include "obscharts/ObsChartColumnDialogs.h"
#include "obscharts/ObsChartConfigBar.h"
#include "obscharts/ObsChartCtrl.h"
#include "obscharts/ObsChartPreviewCtrl.h"
#include "recording/DataThreadNotify.h"
#include "res/CommandIds.h"
#include "res/FrameMessages.h"
#include "shell/FileSaver.h"
#include "shell/SavePolygraphDialog.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <gmock/gmock.h>

#include <cstdlib>

namespace
{
class ObsChartFrameTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    // The fixture's members are set before this body runs, so the earlier bar factory is already
    // stored and Adult.xml already written when the chart bars are installed and the configuration
    // path is moved to the test's folder.
    ObsChartFrameTest() : m_previousFactory(CMainFrame::GetBarFactory())
    {
        InstallObsChartBars();
        m_previousFolder = GetConfigurationPath();
        SetConfigurationPath(folder);
        EXPECT_TRUE(SUCCEEDED(RegisterMontageClasses(&registry)));
    }
    ~ObsChartFrameTest() override
    {
        // The frame goes first, while the test's bar factory and configuration folder are still in
        // place. Only then are the earlier global values put back for the tests that follow.
        frame.reset();
        CMainFrame::SetBarFactory(m_previousFactory);
        SetConfigurationPath(m_previousFolder);
    }

    void OpenConfiguration()
    {
        MakeFrame(true);
        FlushPosted();
        // OpenSettled can fail fatally inside itself, and the wrapper turns that into a return
        // from here, so the next check runs only on a document that opened.
        ASSERT_NO_FATAL_FAILURE(OpenSettled(document, path));
        ASSERT_TRUE(frame->Saver().ConfigWriter().PassThrough().IsLoaded());
    }

    std::string folder = home.Path() + "config/";
    // It is built from `home`, which belongs to the base class and so exists before this member.
    // `folder` names the same directory with its closing slash, because the tests append file
    // names to it directly.
    std::string path = home.WriteFile("config/Adult.xml", kSavedConfiguration);

private:
    CMainFrame::BarFactory m_previousFactory;
    std::string m_previousFolder;
};

TOLVANE_THREADED_SUITE(ObsChartFrameTest);

// The steps build on each other: the template saved as "Night" is the one chosen in the toolbar
// and then renamed to "Day". Each dialog is answered by the handler set just before the click or
// command that opens it.
TEST_F(ObsChartFrameTest, ATemplateIsSavedChosenManagedAndTheLiveChartShown)
{
    OpenConfiguration();
    auto* page = dynamic_cast<CObsChartConfigBar*>(frame->Bar(BarSlot::ObsChartConfig));
    auto* live = dynamic_cast<CObsChartBar*>(frame->Bar(BarSlot::ObsChart));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(live, nullptr);
    EXPECT_FALSE(live->isVisible());
    // The page wears the frame's background, which the frame chooses after it has made its bars.
    EXPECT_EQ(page->widget()->palette().color(QPalette::Window), frame->GetBackgroundColour());

    // A column the technician types, then Save Observation Chart as "Night".
    boxes.dialogAnswer = [](QDialog& dialog)
    {
        // Each handler casts to the dialog it expects and cancels every other one, so an
        // unexpected dialog makes the later checks fail and is not confirmed by mistake.
        auto* add = dynamic_cast<CNewObsChartColDlg*>(&dialog);
        if (!add)
            return IDCANCEL;
        add->NameEdit()->setText(QStringLiteral("Notes"));
        SaveScreenshot(dialog, "obschart-new-column-dialog");
        return PressButton(dialog, IDOK);
    };
    page->AddColumnButton()->click();
    EXPECT_TRUE(frame->IsAnyFileModified());
    // The delete dialog offers the new column, not the time column.
    boxes.dialogAnswer = [](QDialog& dialog)
    {
        auto* remove = dynamic_cast<DeleteObsChartDlg*>(&dialog);
        if (!remove)
            return IDCANCEL;
        // The page now holds two columns, Time and Notes. Time cannot be deleted, which leaves 2 -
        // 1 = 1 entry.
        EXPECT_EQ(remove->Available()->count(), 1);
        SaveScreenshot(dialog, "obschart-delete-columns-dialog");
        return PressButton(dialog, IDCANCEL);
    };
    page->DeleteColumnButton()->click();
    // The dialog was cancelled, so both columns must still be there for the save.
    EXPECT_EQ(page->Columns().size(), 2u);
    boxes.dialogAnswer = [](QDialog& dialog)
    {
        if (!dynamic_cast<CSavePolygraphDialog*>(&dialog))
            return IDCANCEL;
        // The combo box is found by type alone, so this takes the first one in the dialog. The
        // text typed becomes the chart name, and "Night" is stored as Night.obs.xml.
        dialog.findChild<QComboBox*>()->setEditText(QStringLiteral("Night"));
        return PressButton(dialog, IDOK);
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_SAVE_OBS_CHART));
    EXPECT_NE(ReadWholeFile(folder + "Night.obs.xml").find("<Name>Notes</Name>"), std::string::npos);
    EXPECT_FALSE(frame->IsAnyFileModified());
    QComboBox* combo = frame->ToolbarCombo(ID_OBS_CHART_COMBO);
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(combo->findText(QStringLiteral("Night")), -1);

    // Choosing it in the toolbar reads it into the page again.
    page->ClearTemplate();
    // The page was emptied just before, so the two columns found next can only have come from the
    // file.
    frame->OnObsChartSelected("Night");
    ASSERT_EQ(page->Columns().size(), 2u);
    EXPECT_EQ(page->Columns()[1].m_name, "Notes");

    // Manage Observation Charts renames it; the document and the combo box follow.
    ASSERT_TRUE(frame->IsCommandEnabled(ID_MANAGE_OBS_CHARTS));
    boxes.dialogAnswer = [](QDialog& dialog)
    {
        // This handler runs twice, one call inside the other. OnRename opens the name dialog while
        // the manager is still being answered, and that dialog comes back to this same handler and
        // takes the second branch.
        if (auto* manager = dynamic_cast<CManageObsChartDlg*>(&dialog))
        {
            // Row 0 has to be "Night", as the checks below expect that file to be gone after the
            // rename.
            manager->List()->item(0)->setSelected(true);
            SaveScreenshot(dialog, "obschart-manager-dialog");
            manager->OnRename();
            // The rename is complete when OnRename returns, so cancelling the manager does not
            // undo it.
            return PressButton(dialog, IDCANCEL);
        }
        if (auto* names = dynamic_cast<CCopyPolyDialog*>(&dialog))
        {
            static_cast<QLineEdit*>(names->GetDlgItem(CCopyPolyDialog::IDC_NAME))
                ->setText(QStringLiteral("Day"));
            return PressButton(dialog, IDOK);
        }
        return IDCANCEL;
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_MANAGE_OBS_CHARTS));
    EXPECT_TRUE(FileExists(folder + "Day.obs.xml"));
    EXPECT_FALSE(FileExists(folder + "Night.obs.xml"));
    // "Night" was the chart in use, so the document has to take over the new name, or it would
    // refer to a file that no longer exists.
    EXPECT_EQ(document.GetObsChartName(), "Day");
    EXPECT_EQ(combo->findText(QStringLiteral("Night")), -1);
    EXPECT_NE(combo->findText(QStringLiteral("Day")), -1);

    // A waiting row shows the live chart.
    PostMessage(frame->GetSafeHwnd(), WM_OBSCHART_NOTIFY, 0, 0);
    // PostMessage only queues the notification. The bar can be visible only after the queue has
    // been flushed.
    FlushPosted();
    EXPECT_TRUE(live->isVisible());
    frame->ExecuteCommand(ID_VIEW_RECORDING_CONFIGURATION);
    FlushPosted();
    SaveScreenshot(*frame, "obschart-frame");
}

TEST_F(ObsChartFrameTest, WhileAStudyRecordsADueRowShowsTheLiveChart)
{
    // The variable is set only while the document opens. A fatal failure in OpenConfiguration
    // returns just to this test, so unsetenv still runs and later tests do not inherit the
    // setting.
    setenv("TOLVANE_ACQUISITION", "1", 1);
    OpenConfiguration();
    unsetenv("TOLVANE_ACQUISITION");
    auto* live = dynamic_cast<CObsChartBar*>(frame->Bar(BarSlot::ObsChart));
    ASSERT_NE(live, nullptr);
    CObsChartCtrl* chart = live->Chart();
    const std::string path =
        home.WriteFile("config/Quarter.obs.xml",
                       TemplateText("<Frequency>15</Frequency><Entries>" + EntryText("Time", "(none)", 150) +
                                    EntryText("Notes", "(none)", 120) +
                                    "</Entries><NotifyMethod>NOTIFY_OBSCHART</NotifyMethod>"));
    chart->OpenTemplate(path);
    QDateTime now(QDate(2026, 3, 9), QTime(22, 7, 20));
    // The clock reads `now` by reference, so each later assignment to `now` moves the chart's time
    // without waiting.
    chart->SetClock([&now] { return now; });

    // No row falls due before a study records, however much time passes.
    now = now.addSecs(3600);
    // An hour has passed on the clock, from 22:07:20 to 23:07:20, and the schedule still stands
    // idle because no recording has been announced.
    ASSERT_FALSE(live->IsScheduleTicking());
    PostMessage(frame->GetSafeHwnd(), WM_DATATHREAD_NOTIFY, DTN_RECORDING_STARTED, 0);
    FlushPosted();
    ASSERT_TRUE(live->IsScheduleTicking());
    EXPECT_FALSE(live->isVisible());
    EXPECT_EQ(chart->GetRowCount(), 0);
    // Started at 23:07:20, the first row is due at 23:30:20.
    now = now.addSecs(22 * 60 + 59);
    // 22 * 60 + 59 = 1379 seconds take 23:07:20 to 23:30:19, one second before the row. The row is
    // not due at 23:22:20, a plain fifteen minutes after the start, but at the following quarter
    // hour with the seconds of the start kept.
    EXPECT_EQ(live->OnScheduleTick(), 1);
    EXPECT_EQ(chart->GetRowCount(), 0) << "a second early";
    now = now.addSecs(1);
    // OnScheduleTick is not called by hand this time. The row has to arrive through the schedule's
    // own ticking while events are processed, so the wait is generous.
    ASSERT_TRUE(ProcessEventsUntil([&] { return live->isVisible(); }, 20000));
    ASSERT_EQ(chart->GetRowCount(), 1);
    EXPECT_EQ(chart->GetCellText(0, 0),
              CObsChartCtrl::FormatRowTime(QDateTime(QDate(2026, 3, 9), QTime(23, 30, 20))));
    // The new row, index 0, is the one that waits for an answer.
    EXPECT_EQ(live->PendingRow(), 0);
    SaveScreenshot(*frame, "obschart-due-row");

    // A closed study lets no more rows fall due.
    PostMessage(frame->GetSafeHwnd(), WM_DATATHREAD_NOTIFY, DTN_STUDY_CLOSED, 0);
    FlushPosted();
    EXPECT_FALSE(live->IsScheduleTicking());
}
// The live chart opens wide enough for its columns: the Confirm and Confirmed Time columns are in view
// without scrolling, while the window has room for them.
TEST_F(ObsChartFrameTest, TheLiveChartShowsAllItsColumnsWhenItOpens)
{
    OpenConfiguration();
    // A fixed frame size makes the room for the chart known: half of 1280 is 640, and the check
    // below requires the columns to stay under that. Time and Notes alone take 150 + 200 = 350.
    frame->resize(1280, 860);
    auto* live = dynamic_cast<CObsChartBar*>(frame->Bar(BarSlot::ObsChart));
    ASSERT_NE(live, nullptr);
    CObsChartCtrl* chart = live->Chart();
    chart->OpenTemplate(home.WriteFile(
        "config/Wide.obs.xml",
        TemplateText("<Entries>" + EntryText("Time", "(none)", 150) + EntryText("Notes", "(none)", 200) +
                     "</Entries><NotifyMethod>NOTIFY_OBSCHART</NotifyMethod>")));
    const int columns = chart->GetTotalColumnWidth();
    ASSERT_LT(columns, frame->width() / 2);

    PostMessage(frame->GetSafeHwnd(), WM_OBSCHART_NOTIFY, 0, 0);
    // Both conditions are polled together because the bar can become visible before the layout has
    // given the view its final width.
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return live->isVisible() && chart->viewport()->width() >= columns; }))
        << "columns " << columns << " wide in a view " << chart->viewport()->width() << " wide";
    // A view that is wide enough but scrolled would still hide the first columns.
    EXPECT_EQ(chart->horizontalScrollBar()->value(), 0);
    SaveScreenshot(*frame, "obschart-wide-chart");
}
} // namespace
