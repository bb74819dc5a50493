// The trace panes and the live observation chart in the running program, while the traces move.
#include "tests/road/LiveRoadFixture.h"

#include "obscharts/ObsChartBar.h"
#include "obscharts/ObsChartBars.h"
#include "obscharts/ObsChartCtrl.h"
#include "res/FrameMessages.h"
#include "tests/testmain/ThreadedSuites.h"

namespace
{
class PanesAndChartRoadTest : public LiveRoadTest
{
};

TOLVANE_THREADED_SUITE(PanesAndChartRoadTest);

// Add Trace Pane brings the pane it adds into sight, below the others; the first pane's names stay as large as
// their capitals fit the rows. The live chart then opens with all its columns in view.
TEST_F(PanesAndChartRoadTest, AnAddedPaneAndTheLiveChartLeaveEverythingReadable)
{
    InstallObsChartBars();
    StartWithTraces();
    ASSERT_FALSE(HasFatalFailure());
    frame->resize(1280, 860);
    EXPECT_TRUE(TracesMoveOn("panes-before-add"));

    frame->OnAddTracePane();
    ASSERT_TRUE(ProcessEventsUntil([&] { return view->GetPaneCount() == 3; }));
    const TraceRect added = display->GetPane(2)->GetRect();
    const int scrolled = view->ScrollBar()->value();
    EXPECT_TRUE(added.top >= scrolled && added.top < scrolled + view->height())
        << "the pane added lies at " << added.top << ", the view shows " << scrolled << " on";
    SaveScreenshot(*frame, "pane-added");
    EXPECT_TRUE(TracesMoveOn("panes-after-add"));

    auto* live = dynamic_cast<CObsChartBar*>(frame->Bar(BarSlot::ObsChart));
    ASSERT_NE(live, nullptr);
    CObsChartCtrl* chart = live->Chart();
    const std::string path = home.WriteFile(
        "chart/Wide.obs.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><Observations><Entries>"
                              "<Entry><Name>Time</Name><Type>(none)</Type><ColWidth>150</ColWidth></Entry>"
                              "<Entry><Name>Notes</Name><Type>(none)</Type><ColWidth>200</ColWidth></Entry>"
                              "</Entries><NotifyMethod>NOTIFY_OBSCHART</NotifyMethod></Observations>");
    chart->OpenTemplate(path);
    const int columns = chart->GetTotalColumnWidth();
    PostMessage(frame->GetSafeHwnd(), WM_OBSCHART_NOTIFY, 0, 0);
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return live->isVisible() && chart->viewport()->width() >= columns; }))
        << "columns " << columns << " wide in a view " << chart->viewport()->width() << " wide";
    EXPECT_TRUE(TracesMoveOn("live-chart-shown"));
}
} // namespace
