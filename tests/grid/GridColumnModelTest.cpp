/*
 * Checks how the grid manages columns and rows and which notifications it gives its parent. Most
 * tests drive a TestGrid and read the messages its host recorded, along with the grid's own record
 * of commits and destroyed controls. The last two use a real CGridHostWidget, because the delivery
 * of posted messages and the repainting of scroll bars depend on Qt's event loop.
 */
#include "grid/GridHostWidget.h"
#include "grid/GridMessages.h"
#include "tests/grid/TestGrid.h"
#include "tests/platform/gui/WindowTestSupport.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

TEST(GridColumns, InsertClampsIndexesAndSetColumnCtrlAssignsIds)
{
    TestGrid grid;
    EXPECT_EQ(grid.AppendColumn(50, "A", 0x804, 0x8024, 0, 0, 0), 0);
    EXPECT_EQ(grid.InsertColumn(99, 60, "B", 0x805, 0x8025, 0, 0, 300), 1); // beyond the end appends
    EXPECT_EQ(grid.InsertColumn(0, 70, "C", 0x806, 0x8024, 4, 0x4000, 0), 0);
    ColInfo copy;
    // Inserting C at 0 moved the others up, so the order is now C, A, B and index 2 is B. Its copy
    // is added at the end as index 3.
    ASSERT_TRUE(grid.GetColumnInfo(&copy, 2));
    EXPECT_EQ(grid.AddColumn(copy), 3);

    const char* titles[] = {"C", "A", "B", "B"};
    for (int i = 0; i < 4; ++i)
    {
        ColInfo info;
        ASSERT_TRUE(grid.GetColumnInfo(&info, i));
        EXPECT_EQ(info.m_title, titles[i]);
        // A column that has not been through SetColumnCtrl still counts as an edit column with
        // this basic style, and it has no control object yet.
        EXPECT_EQ(info.m_ctrlKind, CellCtrlKind::Edit);
        EXPECT_EQ(info.m_ctrlStyle, 0x40000000u);
        EXPECT_EQ(info.m_pCtrl, nullptr);
    }

    EXPECT_TRUE(grid.SetColumnCtrl(1, CellCtrlKind::ComboBox, 0x40200003, 0));
    // A column without an id of its own gets 17006 plus its index when its control is set, here
    // 17007.
    EXPECT_EQ(grid.GetColumnCtrlId(1, 0), 17006 + 1);
    EXPECT_TRUE(grid.SetColumnCtrl(2, CellCtrlKind::Edit, 0x40000080, 0));
    EXPECT_EQ(grid.GetColumnCtrlId(2, 0), 300); // an id given at insertion stays
    EXPECT_EQ(grid.GetColumnCtrlId(0, 0), 0);   // never passed through SetColumnCtrl
    EXPECT_EQ(grid.GetCellCtrlStyle(1, 0), 0x40200003u);

    SCellFormat format;
    // The format comes from the column and not from the row: these are the values C was inserted
    // with.
    grid.GetCellFormat(&format, 0, 5);
    EXPECT_EQ(format.m_textFormat, 0x806u);
    EXPECT_EQ(format.m_lookType, 4);
    EXPECT_EQ(format.m_lookState, 0x4000u);
    SGridCellText header;
    // The header cell carries the column's header format in m_value; 0x8025 is what B was given.
    grid.GetColumnHeaderText(&header, 2, 0);
    EXPECT_EQ(header.m_text, "B");
    EXPECT_EQ(header.m_value, 0x8025);
}

TEST(GridColumns, OutOfRangeColumnsAnswerNeutrally)
{
    TestGrid grid;
    grid.Setup({50}, 2);
    // With one column the only valid index is 0. The values tried lie just below, just above and
    // far beyond it.
    for (int column : {-1, 1, 1000})
    {
        SCOPED_TRACE(column);
        EXPECT_EQ(grid.GetColumnWidth(column, 0), 0);
        // This call and DeleteColumn return nothing to check. The two expectations after the loop
        // show that the real column kept its place and its width of 50.
        grid.SetColumnWidth(column, 0, 40);
        EXPECT_EQ(grid.GetCellCtrl(column, 0), nullptr);
        EXPECT_EQ(grid.CreateCellCtrl(column, 0, 0, 0), nullptr);
        EXPECT_FALSE(grid.SetColumnCtrl(column, 1, 0, 0));
        ColInfo info;
        EXPECT_FALSE(grid.GetColumnInfo(&info, column));
        SCellFormat format;
        grid.GetCellFormat(&format, column, 0);
        EXPECT_EQ(format.m_textFormat, 0x5u);
        EXPECT_FALSE(grid.HasCellImage(column, 0));
        // Having no control to destroy counts as success.
        EXPECT_TRUE(grid.DestroyCellCtrl(column));
        grid.DeleteColumn(column);
    }
    EXPECT_EQ(grid.GetColumnCount(-1), 1);
    EXPECT_EQ(grid.GetColumnWidth(0, 0), 50);
}

TEST(GridColumns, DefaultCellTextsOfEngineAndGrid)
{
    TestGrid grid;
    grid.Setup({50}, 2);
    // The cell starts with other contents, so a default that left it untouched would be noticed.
    SGridCellText cell{"x", 7};
    // The qualified calls go past virtual overrides and reach the defaults of the two base classes
    // themselves.
    grid.CALXGrid::GetCellText(&cell, 0, 1);
    EXPECT_TRUE(cell.m_text.isEmpty());
    EXPECT_EQ(cell.m_value, -1);
    // The engine's own default spells out the position, column first and then row.
    grid.CALXGridCore::GetCellText(&cell, 3, 12);
    EXPECT_EQ(cell.m_text, "3 - 12");
}

TEST(GridNotifications, RowCountIsPostedOnlyWhenItChanges)
{
    TestGrid grid;
    // The second call repeats the count and the third one passes false, so of the three calls only
    // the first posts a message.
    grid.SetRowCount(5, true);
    grid.SetRowCount(5, true);
    grid.SetRowCount(7, false);
    ASSERT_EQ(grid.host.messages.size(), 1u);
    EXPECT_EQ(grid.host.messages[0].message, WM_GRID_ROWCOUNT_CHANGED);
    EXPECT_EQ(grid.host.messages[0].lParam, 5);
    EXPECT_TRUE(grid.host.messages[0].posted);
}

TEST(GridNotifications, CommitSendsTheCellThenTellsTheOwner)
{
    TestGrid grid;
    grid.Setup({50, 50}, 3);
    // The message is sent, not posted, so the parent has handled it when CommitCell returns. It
    // carries the column in wParam and the row in lParam.
    EXPECT_TRUE(grid.CommitCell(1, 2));
    ASSERT_EQ(grid.host.messages.size(), 1u);
    EXPECT_EQ(grid.host.messages[0].message, WM_GRID_CELL_COMMITTED);
    EXPECT_EQ(grid.host.messages[0].wParam, 1u);
    EXPECT_EQ(grid.host.messages[0].lParam, 2);
    EXPECT_FALSE(grid.host.messages[0].posted);
    EXPECT_EQ(grid.committed, (std::vector<std::pair<int, int>>{{1, 2}}));
}

TEST(GridRows, AppendingMovesToTheLastRowAndDeletingAllHidesTheEdit)
{
    TestGrid grid;
    grid.Setup({50, 50}, 0);
    // The text is in place before the row exists, because inserting the rows opens the last one at
    // once.
    grid.cells[{0, 2}] = {"row two", -1};
    grid.InsertRows(0, 3);
    EXPECT_EQ(grid.GetCurrentDataRow(), 2);
    EXPECT_EQ(grid.GetCurrentDataColumn(), 0);
    auto* control = static_cast<FakeCellCtrl*>(grid.GetCellCtrl(0, 0));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetValue().m_text, "row two");
    EXPECT_TRUE(control->visible);
    // The rectangle is left, top, right, bottom: 57 - 7 = 50 is the column's width and 63 - 47 =
    // 16 the height.
    EXPECT_EQ(control->shownAt, (GridRect{7, 47, 57, 63}));

    control->Edit("typed");
    // Messages from the insertion are dropped here, so the loop at the end sees those of the
    // deletion only. The typed text goes away with its row and must not be committed.
    grid.host.messages.clear();
    grid.DeleteRows(0, 3);
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_EQ(grid.GetCurrentDataRow(), -1); // the current row rests on the header row
    EXPECT_FALSE(control->visible);
    EXPECT_FALSE(control->IsModified());
    EXPECT_TRUE(grid.committed.empty());
    for (const auto& m : grid.host.messages)
        EXPECT_NE(m.message, WM_GRID_CELL_COMMITTED);
}

TEST(GridRows, DeletingAColumnCommitsAndFreesItsControl)
{
    TestGrid grid;
    grid.Setup({50, 50}, 2);
    ASSERT_TRUE(grid.SetCurrentDataCell(1, 0));
    auto* control = static_cast<FakeCellCtrl*>(grid.GetCellCtrl(1, 0));
    ASSERT_NE(control, nullptr);
    control->Edit("new");
    // The pending edit is committed while the column still has its index 1, and then the control
    // is destroyed. `control` dangles from here on, so the checks read the grid alone.
    grid.DeleteColumn(1);
    EXPECT_EQ(grid.committed, (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(grid.controlsDestroyed, 1);
    EXPECT_EQ(grid.GetColumnCount(-1), 1);
    EXPECT_EQ(grid.GetCurrentDataColumn(), 0);
}

TEST(GridHostWidget, PostedNotificationsArriveLaterAndDieWithTheWindow)
{
    std::vector<unsigned> received;
    auto handler = [&](unsigned message, std::uintptr_t, std::intptr_t lParam)
    {
        received.push_back(message);
        return std::intptr_t{0};
    };
    // The host is on the heap because the test deletes it while a posted message is still waiting.
    auto* host = new CGridHostWidget;
    host->SetNotifyHandler(handler);
    EXPECT_TRUE(host->PostToParent(WM_GRID_ROWCOUNT_CHANGED, 0, 4));
    // The sent message reaches the handler at once and overtakes the one posted before it, which
    // waits for processEvents().
    host->SendToParent(WM_GRID_CURCELL_CHANGED, 0, 0);
    EXPECT_EQ(received, std::vector<unsigned>{WM_GRID_CURCELL_CHANGED});
    QCoreApplication::processEvents();
    EXPECT_EQ(received, (std::vector<unsigned>{WM_GRID_CURCELL_CHANGED, WM_GRID_ROWCOUNT_CHANGED}));

    // This message is still queued when its window is deleted, so the handler must not get it and
    // the count stays at 2.
    host->PostToParent(WM_GRID_ROWCOUNT_CHANGED, 0, 5);
    delete host;
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 2u);
}

// The grid asks for its scroll bars at every change of its rows; asking for the bars it has repaints nothing.
TEST(GridHostWidget, AskingForTheScrollBarsItHasRepaintsNothing)
{
    struct PaintCounter : QObject
    {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Returning false lets the event go on to its widget, so counting does not suppress
            // the painting.
            count += event->type() == QEvent::Paint;
            return false;
        }
    };
    CGridHostWidget host;
    host.resize(300, 200);
    host.ShowScrollBar(GridAxis::Vertical, true);
    host.ShowScrollBar(GridAxis::Horizontal, true);
    host.show();
    PaintCounter firstPaint;
    host.viewport()->installEventFilter(&firstPaint);
    // The first paint after show() has to be over before the counting starts, or it would be taken
    // for a repaint caused by the calls below.
    ASSERT_TRUE(ProcessEventsUntil([&] { return firstPaint.count > 0; }));
    ASSERT_TRUE(host.verticalScrollBar()->isVisible());
    ASSERT_TRUE(host.horizontalScrollBar()->isVisible());
    PaintCounter paints;
    // findChildren also goes into nested children, which covers the viewport and the scroll bars.
    // The host is not among its own children and gets the filter separately.
    for (QWidget* part : host.findChildren<QWidget*>())
        part->installEventFilter(&paints);
    host.installEventFilter(&paints);
    for (int i = 0; i < 3; ++i)
    {
        host.ShowScrollBar(GridAxis::Vertical, true);
        host.ShowScrollBar(GridAxis::Horizontal, true);
        // A repaint would be queued as an event, so the queue is run in each round, before the
        // count is read.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(paints.count, 0);
    EXPECT_TRUE(host.IsScrollBarShown(GridAxis::Vertical));

    // A bar that goes does go, and the area is painted again without it.
    host.ShowScrollBar(GridAxis::Horizontal, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(host.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(host.IsScrollBarShown(GridAxis::Horizontal));
    EXPECT_GT(paints.count, 0);
}
