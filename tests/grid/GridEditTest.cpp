/*
 * Exercises the link between editing and moving in a grid: an open edit has to be settled before
 * the current cell or the selection changes. Open builds the grid and enters cell (0, 0), which
 * gives column 0 its control; a test then sets that control's text and validity, or the host's
 * Shift state, and calls the grid. Results come back through the position, the selection, the
 * commit records and the host's messages. Points hold the data column in x and the data row in y,
 * both from 0.
 */
#include "grid/GridMessages.h"
#include "tests/grid/TestGrid.h"

#include <gtest/gtest.h>

namespace
{
// Three columns of 60 and `rows` rows in a 400 x 300 window; the first cell's control open.
void Open(TestGrid& grid, int rows = 5, unsigned style = 0)
{
    grid.host.style = style;
    grid.Setup({60, 60, 60}, rows);
    // Entering the cell is what creates and shows the column's control; after Setup alone
    // Control(0) is still null, as the focus test asserts.
    grid.SetCurrentDataCell(0, 0);
}
} // namespace

// Changed text has to pass two gates, the control's validity and then the answer to the commit.
// Failing either one keeps the control open and still marked modified, unless force is set: then
// the text is dropped and the control closes.
TEST(GridEdit, EndCellEditFollowsTheCommitProtocol)
{
    struct Case
    {
        const char* name;
        bool modified;
        bool valid;
        bool commitAnswer;
        bool force;
        // True means that no input was lost, not that the control closed: both forced failures
        // close it and still return false.
        bool result;
        bool stillOpen;
        bool stillModified;
        // Counts attempts, so a refused commit scores 1, while invalid text scores 0 because it is
        // stopped before the commit.
        int commits;
    } cases[] = {
        {"unmodified closes", false, true, true, false, true, false, false, 0},
        {"modified commits and closes", true, true, true, false, true, false, false, 1},
        {"invalid stays open", true, false, true, false, false, true, true, 0},
        {"invalid forced is discarded", true, false, true, true, false, false, false, 0},
        {"refused commit stays open", true, true, false, false, false, true, true, 1},
        {"refused commit forced closes", true, true, false, true, false, false, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestGrid grid;
        Open(grid);
        FakeCellCtrl* control = grid.Control(0);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->visible);
        if (c.modified)
            control->Edit(QStringLiteral("typed"));
        control->valid = c.valid;
        grid.commitAnswer = c.commitAnswer;
        EXPECT_EQ(grid.EndEdit(c.force), c.result);
        EXPECT_EQ(control->visible, c.stillOpen);
        EXPECT_EQ(control->modified, c.stillModified);
        EXPECT_EQ(grid.commitCalls, c.commits);
    }
}

// SetCurrentDataCell returns true and reports a cell change even when a failed edit holds the grid
// in place, so a caller has to compare Current with its target.
TEST(GridEdit, AMoveWhoseCommitFailsKeepsTheCellButStillReports)
{
    TestGrid grid;
    Open(grid);
    grid.Control(0)->Edit(QStringLiteral("bad"));
    grid.Control(0)->valid = false;
    // Open has already moved into (0, 0); clearing both records leaves the reports of the failed
    // move alone to count.
    grid.cellChanges = 0;
    grid.host.messages.clear();

    EXPECT_TRUE(grid.SetCurrentDataCell(1, 2));
    EXPECT_EQ(grid.Current(), QPoint(0, 0));
    EXPECT_TRUE(grid.Control(0)->visible);
    EXPECT_TRUE(grid.Control(0)->modified);
    EXPECT_EQ(grid.cellChanges, 1);
    EXPECT_EQ(grid.host.CountOf(WM_GRID_CURCELL_CHANGED), 1);

    grid.Control(0)->valid = true;
    EXPECT_TRUE(grid.SetCurrentDataCell(1, 2));
    EXPECT_EQ(grid.Current(), QPoint(1, 2));
    ASSERT_EQ(grid.committed.size(), 1u);
    EXPECT_EQ(grid.committed[0], std::make_pair(0, 0));
}

// With three columns and five rows the last cell is (2, 4). A key the grid handles is consumed
// even when the cell cannot move: Down at (1, 4) stays there and still returns true.
TEST(GridKeys, KeyTableMovesTheCurrentCell)
{
    struct Case
    {
        const char* name;
        QPoint start;
        unsigned key;
        bool shift;
        QPoint end;
        bool consumed;
    } cases[] = {
        {"Tab moves right", {0, 1}, GridKey::Tab, false, {1, 1}, true},
        {"Tab in the last column does not wrap", {2, 1}, GridKey::Tab, false, {2, 1}, true},
        {"Shift+Tab moves left", {1, 1}, GridKey::Tab, true, {0, 1}, true},
        {"Enter moves down", {1, 1}, GridKey::Return, false, {1, 2}, true},
        {"Enter in the last row stays", {1, 4}, GridKey::Return, false, {1, 4}, true},
        {"Down in the last row stays", {1, 4}, GridKey::Down, false, {1, 4}, true},
        {"Up in the first row stays", {1, 0}, GridKey::Up, false, {1, 0}, true},
        {"Left in the first column stays", {0, 3}, GridKey::Left, false, {0, 3}, true},
        {"Right moves right", {0, 3}, GridKey::Right, false, {1, 3}, true},
        {"Home goes to the first column", {2, 3}, GridKey::Home, false, {0, 3}, true},
        {"End goes to the last column", {0, 3}, GridKey::End, false, {2, 3}, true},
        {"Page Up stops at the first row", {1, 3}, GridKey::PageUp, false, {1, 0}, true},
        {"Page Down stops at the last row", {1, 1}, GridKey::PageDown, false, {1, 4}, true},
        {"Shift is consumed", {1, 1}, GridKey::Shift, false, {1, 1}, true},
        {"Escape is consumed", {1, 1}, GridKey::Escape, false, {1, 1}, true},
        {"a letter is left to others", {1, 1}, 'A', false, {1, 1}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestGrid grid;
        Open(grid);
        grid.SetCurrentDataCell(c.start.x(), c.start.y());
        grid.host.shift = c.shift;
        EXPECT_EQ(grid.OnKeyDown(c.key), c.consumed);
        EXPECT_EQ(grid.Current(), c.end);
    }
}

// A key that cannot move the cell still ends the edit: the text is committed, and the control is
// open again on the same cell, now unmodified.
TEST(GridKeys, EnterInTheLastRowCommitsAndShowsTheControlAgain)
{
    TestGrid grid;
    Open(grid, 2);
    grid.SetCurrentDataCell(1, 1);
    grid.Control(1)->Edit(QStringLiteral("last"));
    grid.OnKeyDown(GridKey::Return);
    EXPECT_EQ(grid.Current(), QPoint(1, 1));
    ASSERT_EQ(grid.committed.size(), 1u);
    EXPECT_EQ(grid.committed[0], std::make_pair(1, 1));
    EXPECT_TRUE(grid.Control(1)->visible);
    EXPECT_FALSE(grid.Control(1)->modified);
}

TEST(GridKeys, PageStepsByTheRowsOfAPage)
{
    // Client 200 high with a vertical bar, RH 16: 200 / 16 - 1 = 11 rows.
    TestGrid grid;
    // Forty rows of 16 need 640 pixels, more than the 200 available, which brings up the vertical
    // bar.
    grid.host.height = 200;
    Open(grid, 40);
    ASSERT_TRUE(grid.host.shown[1]);
    grid.OnKeyDown(GridKey::PageDown);
    EXPECT_EQ(grid.Current(), QPoint(0, 11));
    grid.OnKeyDown(GridKey::PageUp);
    EXPECT_EQ(grid.Current(), QPoint(0, 0));

    // Without a vertical bar the page is the client height, never a step the wrong way.
    TestGrid small;
    // Five rows and the header take 96 of 300 pixels, so there is no bar; the oversized page stops
    // at the last row, 4.
    Open(small, 5);
    ASSERT_FALSE(small.host.shown[1]);
    small.OnKeyDown(GridKey::PageDown);
    EXPECT_EQ(small.Current(), QPoint(0, 4));
}

// The current cell stays as the fixed corner while Shift moves the opposite one: two Rights from
// (0, 1) take the right edge from 0 to 2, with one message per step.
TEST(GridSelection, ShiftArrowsGrowTheSelectionFromTheCurrentCell)
{
    TestGrid grid;
    Open(grid, 5, GridStyle::MultiSelect);
    grid.SetCurrentDataCell(0, 1);
    grid.host.shift = true;
    grid.host.messages.clear();
    grid.OnKeyDown(GridKey::Right);
    grid.OnKeyDown(GridKey::Right);
    int left, right, top, bottom;
    // The order is left, right, top, bottom, with inclusive bounds; a QRect built from two points
    // is inclusive too, so one comparison checks four edges.
    grid.GetSelection(left, right, top, bottom);
    EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(QPoint(0, 1), QPoint(2, 1)));
    EXPECT_EQ(grid.Current(), QPoint(0, 1));
    EXPECT_EQ(grid.host.CountOf(WM_GRID_SELECTION_CHANGED), 2);

    // Back one step shrinks it; a plain move collapses it.
    grid.OnKeyDown(GridKey::Left);
    grid.GetSelection(left, right, top, bottom);
    EXPECT_EQ(right, 1);
    grid.host.shift = false;
    // Without Shift the step starts from the current cell (0, 1), not from the far end (1, 1), and
    // so lands on (0, 2).
    grid.OnKeyDown(GridKey::Down);
    grid.GetSelection(left, right, top, bottom);
    EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(QPoint(0, 2), QPoint(0, 2)));
}

TEST(GridSelection, SelectAllAndHeaderClicksSelectWholeRowsAndColumns)
{
    TestGrid grid;
    Open(grid, 5, GridStyle::MultiSelect);
    grid.SetCurrentDataCell(2, 3);
    int left, right, top, bottom;

    ASSERT_TRUE(grid.SelectAll());
    grid.GetSelection(left, right, top, bottom);
    EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(QPoint(0, 0), QPoint(2, 4)));

    ASSERT_TRUE(grid.OnColumnHeaderClick(1, 0));
    grid.GetSelection(left, right, top, bottom);
    EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(QPoint(1, 0), QPoint(1, 4)));
    EXPECT_EQ(grid.Current().x(), 1);

    // Shift widens a header click over the columns already selected.
    grid.host.shift = true;
    ASSERT_TRUE(grid.OnColumnHeaderClick(2, 0));
    grid.host.shift = false;
    grid.GetSelection(left, right, top, bottom);
    EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(QPoint(1, 0), QPoint(2, 4)));

    ASSERT_TRUE(grid.OnRowHeaderClick(0, 2));
    grid.GetSelection(left, right, top, bottom);
    EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(QPoint(0, 2), QPoint(2, 2)));
    EXPECT_EQ(grid.Current().y(), 2);

    // Without the multi-select style a header click only moves the current cell.
    TestGrid single;
    Open(single);
    EXPECT_FALSE(single.SelectAll());
    single.OnColumnHeaderClick(2, 0);
    EXPECT_EQ(single.Current(), QPoint(2, 0));
}

// Where SetCurrentDataCell leaves an invalid edit open, a header click forces it closed: the text
// is lost, nothing is committed, and cell and selection stay as they were.
TEST(GridSelection, HeaderClickWithAnInvalidEditDiscardsItAndDoesNothingElse)
{
    TestGrid grid;
    Open(grid, 5, GridStyle::MultiSelect);
    grid.SetCurrentDataCell(0, 1);
    grid.Control(0)->Edit(QStringLiteral("bad"));
    grid.Control(0)->valid = false;
    EXPECT_FALSE(grid.OnColumnHeaderClick(2, 0));
    EXPECT_EQ(grid.Current(), QPoint(0, 1));
    EXPECT_FALSE(grid.Control(0)->visible);
    EXPECT_FALSE(grid.Control(0)->modified);
    EXPECT_TRUE(grid.committed.empty());
    int left, right, top, bottom;
    grid.GetSelection(left, right, top, bottom);
    EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(QPoint(0, 1), QPoint(0, 1)));
}

// True opens the control of a cell that has none yet, or shows a hidden one again; false has to
// leave a hidden control hidden.
TEST(GridFocus, ArrivingFocusOpensOrReshowsTheCurrentCell)
{
    TestGrid grid;
    grid.Setup({60, 60}, 3);
    ASSERT_EQ(grid.Control(0), nullptr);
    grid.OnSetFocus(true);
    ASSERT_NE(grid.Control(0), nullptr);
    EXPECT_TRUE(grid.Control(0)->visible);

    grid.Control(0)->Hide();
    grid.OnSetFocus(false); // from the control itself: nothing to do
    EXPECT_FALSE(grid.Control(0)->visible);
    grid.OnSetFocus(true);
    EXPECT_TRUE(grid.Control(0)->visible);
}
