// The main window on a 1280 x 720 screen: whatever docks the program and its menus open, the window keeps
// within the screen and its status line stays in view.
#include "tests/road/RoadFixture.h"

#include "res/FrameMessages.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <cstdlib>
#include <sstream>

namespace
{
constexpr QRect kScreen(0, 0, 1280, 720);

// Each dock and the central widget with the least size it asks for and where it lies.
std::string DescribeLayout(const CMainFrame& frame)
{
    std::ostringstream out;
    const auto describe = [&out](const char* kind, const QWidget* widget)
    {
        const QSize least = widget->minimumSizeHint().expandedTo(widget->minimumSize());
        const QRect at = widget->geometry();
        out << "\n  " << kind << " " << widget->objectName().toStdString() << " \""
            << widget->windowTitle().toStdString() << "\": least " << least.width() << "x" << least.height()
            << ", at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    };
    out << "window least " << frame.minimumSizeHint().height() << " high, " << frame.height() << " high";
    describe("menu", frame.menuBar());
    for (const QToolBar* bar : frame.findChildren<QToolBar*>())
        if (bar->isVisible())
            describe("toolbar", bar);
    for (const QDockWidget* dock : frame.findChildren<QDockWidget*>())
        if (dock->isVisible() && dock->parentWidget() == &frame)
            describe("dock", dock);
    describe("view", frame.centralWidget());
    describe("status", frame.statusBar());
    return out.str();
}

class SmallScreenRoadTest : public RoadTest
{
protected:
    SmallScreenRoadTest()
    {
        setenv("TOLVANE_ACQUISITION", "1", 1);
        screenArea = kScreen;
    }
    ~SmallScreenRoadTest() override { unsetenv("TOLVANE_ACQUISITION"); }

    // The window's least height and its status line against the room the screen leaves below a title bar.
    ::testing::AssertionResult FitsTheScreen(const std::string& step)
    {
        FlushPosted();
        const int titleBar = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
        const int room = kScreen.height() - titleBar;
        const QRect status(frame->statusBar()->mapToGlobal(QPoint(0, 0)), frame->statusBar()->size());
        if (frame->minimumSizeHint().height() > room || frame->minimumHeight() > room ||
            frame->geometry().bottom() > kScreen.bottom() || !frame->statusBar()->isVisible() ||
            !kScreen.contains(status))
            return ::testing::AssertionFailure()
                   << step << ": " << room << " px of room; " << DescribeLayout(*frame)
                   << "\n  status line at " << status.y() << " to " << status.bottom() << ", window ends at "
                   << frame->geometry().bottom();
        return ::testing::AssertionSuccess();
    }
};

TOLVANE_THREADED_SUITE(SmallScreenRoadTest);
} // namespace

// Every dock a menu or the program opens, opened one after the other and all together, with the most trace
// panes a layout holds: the window keeps within the screen and its status line in view.
TEST_F(SmallScreenRoadTest, EveryDockTheMenusOpenLeavesTheWindowWithinTheScreen)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(FitsTheScreen("first start"));

    struct Step
    {
        const char* what;
        std::function<void()> act;
    };
    const auto command = [this](unsigned id)
    { return [this, id] { ASSERT_TRUE(frame->ExecuteCommand(id)); }; };
    const auto toggle = [this](unsigned id, bool shown)
    {
        return [this, id, shown]
        {
            if (frame->IsCommandChecked(id) != shown)
            {
                ASSERT_TRUE(frame->ExecuteCommand(id));
            }
            ASSERT_EQ(frame->IsCommandChecked(id), shown);
        };
    };
    const Step steps[] = {
        {"User Inputs", command(ID_USER_INPUTS)},
        {"Trend shown", toggle(ID_VIEW_TREND, true)},
        {"a third pane", command(ID_ADD_TRACE_PANE)},
        {"the live observation chart",
         [this] { SendMessage(frame->GetSafeHwnd(), WM_OBSCHART_NOTIFY, 0, 0); }},
        {"Meter Bar hidden", toggle(ID_VIEW_METER_BAR, false)},
        {"Meter Bar shown", toggle(ID_VIEW_METER_BAR, true)},
        {"Recording Configuration hidden", toggle(ID_VIEW_RECORDING_CONFIGURATION, false)},
        {"Recording Configuration shown", toggle(ID_VIEW_RECORDING_CONFIGURATION, true)},
        {"View Configuration hidden", toggle(ID_VIEW_VIEW_CONFIGURATION, false)},
        {"View Configuration shown", toggle(ID_VIEW_VIEW_CONFIGURATION, true)},
        {"ten panes",
         [this]
         {
             while (frame->TracePaneCount() < 10)
                 ASSERT_TRUE(frame->ExecuteCommand(ID_ADD_TRACE_PANE));
         }},
    };
    for (const Step& step : steps)
    {
        step.act();
        ASSERT_FALSE(HasFatalFailure()) << step.what;
        EXPECT_TRUE(FitsTheScreen(step.what));
    }
    SaveScreenshot(*frame, "small-screen-every-dock");
}
