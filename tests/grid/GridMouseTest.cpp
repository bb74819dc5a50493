/*
 * Plays mouse presses, moves and releases into a grid and checks what each gesture does. The spot
 * hit by the press picks the gesture: corner, column header, column border, data cell or drag
 * column. Later moves and the release are read in terms of that press, so a test has to send them
 * in order. Outcomes show in the host's capture, cursor and track line and in the grid's records
 * of clicks, drops and cancels.
 */
#include "grid/GridMessages.h"
#include "tests/grid/TestGrid.h"

#include <gtest/gtest.h>

namespace
{
constexpr unsigned kLeft = MouseKey::LeftButton;

// Columns of 60, 5 rows, RH = HH = 16, fixed column 8 wide: data cells start at x 8 and y 16.
void OpenMouseGrid(TestGrid& grid, unsigned style = 0)
{
    grid.host.style = style;
    grid.Setup({60, 60, 60}, 5);
    grid.SetCurrentDataCell(0, 0);
}

void Press(TestGrid& grid, QPoint at, unsigned flags = kLeft)
{
    grid.OnLButtonDown(flags, at.x(), at.y());
}
} // namespace

TEST(GridMouse, ClicksOutsideTheCellsChangeNothing)
{
    // The content ends at x 8 + 3 * 60 = 188 and y 16 + 5 * 16 = 96, so the first point lies to
    // its right and the second below it.
    for (const QPoint at : {QPoint(300, 40), QPoint(40, 200)})
    {
        TestGrid grid;
        OpenMouseGrid(grid);
        EXPECT_FALSE(grid.OnLButtonDown(kLeft, at.x(), at.y()));
        EXPECT_EQ(grid.Current(), QPoint(0, 0));
        EXPECT_EQ(grid.host.captures, 0);
    }
}

// One press commits the edit in (0, 0), makes (1, 2) current and hands the click to the new
// control, measured from that cell's own corner.
TEST(GridMouse, ADataClickCommitsMovesAndForwardsTheClickRelativeToTheNewCell)
{
    TestGrid grid;
    OpenMouseGrid(grid);
    grid.Control(0)->Edit(QStringLiteral("typed"));
    Press(grid, grid.CellPoint(1, 2, 10, 5));
    EXPECT_EQ(grid.Current(), QPoint(1, 2));
    ASSERT_EQ(grid.committed.size(), 1u);
    EXPECT_EQ(grid.committed[0], std::make_pair(0, 0));
    ASSERT_EQ(grid.Control(1)->clicks.size(), 1u);
    EXPECT_EQ(grid.Control(1)->clicks[0], QPoint(10, 5));
    EXPECT_TRUE(grid.host.captured);

    // Dragging with the button held moves the current cell on.
    grid.OnMouseMove(kLeft, grid.CellPoint(2, 2).x(), grid.CellPoint(2, 2).y());
    EXPECT_EQ(grid.Current(), QPoint(2, 2));
    grid.OnLButtonUp(0, grid.CellPoint(2, 2).x(), grid.CellPoint(2, 2).y());
    EXPECT_FALSE(grid.host.captured);
}

// The click is reported on the press, the release when the button comes up. Moving from x 88 to x
// 148, over the next column's header, gives up the capture, so the second release goes unreported:
// two clicks, one release.
TEST(GridMouse, ColumnHeaderReleaseOnlyFollowsAPressThatStayedOnTheHeader)
{
    TestGrid grid;
    OpenMouseGrid(grid);
    const QPoint header(8 + 60 + 20, 5); // header of data column 1
    Press(grid, header);
    grid.OnLButtonUp(0, header.x(), header.y());
    ASSERT_EQ(grid.headerClicks.size(), 1u);
    EXPECT_EQ(grid.headerClicks[0], std::make_pair(1, 0));
    ASSERT_EQ(grid.headerReleases.size(), 1u);
    EXPECT_EQ(grid.headerReleases[0], std::make_pair(1, 0));

    Press(grid, header);
    grid.OnMouseMove(kLeft, header.x() + 60, header.y()); // onto the next header
    EXPECT_FALSE(grid.host.captured);
    grid.OnLButtonUp(0, header.x() + 60, header.y());
    EXPECT_EQ(grid.headerClicks.size(), 2u);
    EXPECT_EQ(grid.headerReleases.size(), 1u);
}

TEST(GridMouse, TheCornerSelectsAll)
{
    TestGrid grid;
    OpenMouseGrid(grid, GridStyle::MultiSelect);
    Press(grid, QPoint(2, 2));
    int left, right, top, bottom;
    grid.GetSelection(left, right, top, bottom);
    EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(QPoint(0, 0), QPoint(2, 4)));
    EXPECT_TRUE(grid.host.captured);
    grid.OnMouseMove(kLeft, 100, 100); // off the corner: it lets go
    EXPECT_FALSE(grid.host.captured);
}

TEST(GridMouse, DraggingAColumnBorderSetsItsWidth)
{
    struct Case
    {
        const char* name;
        int releaseX;
        int width;
    } cases[] = {
        {"wider", 8 + 60 + 25, 85},
        {"narrower", 8 + 30, 30},
        {"left of the column's left edge", 2, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestGrid grid;
        OpenMouseGrid(grid);
        // The border is grabbed one pixel left of the column's end at x 68, and releasing at
        // releaseX - 1 keeps that offset: 92 + 1 - 8 = 85 in the wider case. In the last case 1 +
        // 1 - 8 is negative, and the width stops at 0.
        const int border = 8 + 60 - 1; // right border of data column 0
        ASSERT_TRUE(grid.OnSetCursor(QPoint(border, 5), true));
        EXPECT_EQ(grid.host.cursor, GridCursor::ResizeColumn);
        Press(grid, QPoint(border, 5));
        EXPECT_TRUE(grid.host.trackLineShown);
        grid.OnMouseMove(kLeft, c.releaseX - 1, 5);
        EXPECT_EQ(grid.host.trackLine.left, c.releaseX - 1);
        // Clearing here makes the count below cover the release alone: one resize message, even at
        // width 0.
        grid.host.messages.clear();
        grid.OnLButtonUp(0, c.releaseX - 1, 5);
        EXPECT_FALSE(grid.host.trackLineShown);
        EXPECT_EQ(grid.GetColumnWidth(0, -1), c.width);
        EXPECT_EQ(grid.host.CountOf(WM_GRID_COLUMN_RESIZED), 1);
        EXPECT_TRUE(grid.Control(0)->visible);
    }

    TestGrid grid;
    OpenMouseGrid(grid);
    EXPECT_FALSE(grid.OnSetCursor(QPoint(8 + 30, 5), true));      // mid-header
    EXPECT_FALSE(grid.OnSetCursor(QPoint(8 + 60 - 1, 40), true)); // below the header band
}

TEST(GridMouse, RowDragAsksTheWindowUnderThePointerAndDropsOrCancels)
{
    for (const bool accept : {true, false})
    {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        TestGrid grid;
        OpenMouseGrid(grid);
        SDragInfo info;
        // The grid fills info through this pointer, so the object has to outlive the drag.
        grid.dragInfo = &info;
        grid.SetDragColumn(1); // data column 0
        // The answer decides both the cursor during the drag and its end: a drop or a cancel.
        grid.host.dropAnswer = accept ? GRID_DRAG_ACCEPT : 0;
        const QPoint start = grid.CellPoint(0, 1);
        Press(grid, start);
        grid.OnMouseMove(kLeft, start.x() + 2, start.y() + 1); // not far enough
        EXPECT_FALSE(grid.IsDragging());
        grid.OnMouseMove(kLeft, start.x() + 5, start.y());
        ASSERT_TRUE(grid.IsDragging());
        EXPECT_TRUE(grid.host.dragImage);

        grid.OnMouseMove(kLeft | MouseKey::Control, 300, 200);
        EXPECT_EQ(grid.host.cursor, accept ? GridCursor::DropCopy : GridCursor::NoDrop);
        // Positions are handed over in screen coordinates; the fake host's origin is at (1000,
        // 500), so (300, 200) becomes (1300, 700).
        EXPECT_EQ(info.m_screenX, 1300);
        EXPECT_EQ(info.m_screenY, 700);
        EXPECT_EQ(info.m_keyFlags, kLeft | MouseKey::Control);

        // The release passes on its own position and keys, so info ends with Shift instead of the
        // Control of the last move.
        grid.OnLButtonUp(MouseKey::Shift, 310, 220);
        EXPECT_FALSE(grid.IsDragging());
        EXPECT_FALSE(grid.host.dragImage);
        EXPECT_EQ(info.m_screenX, 1310);
        EXPECT_EQ(info.m_screenY, 720);
        EXPECT_EQ(info.m_keyFlags, MouseKey::Shift);
        EXPECT_EQ(grid.drops.size(), accept ? 1u : 0u);
        EXPECT_EQ(grid.dragCancels, accept ? 0 : 1);
        EXPECT_EQ(grid.Current(), QPoint(0, 1)); // the drag did not move the current cell
    }
}

// A press on a row's drag cell may start a drag: the cell's editor opens only when the press ends as a
// click, never under a drag.
TEST(GridMouse, APressInTheDragColumnOpensTheEditorOnlyWhenItEndsAsAClick)
{
    for (const bool drag : {false, true})
    {
        SCOPED_TRACE(drag ? "dragged" : "clicked");
        TestGrid grid;
        OpenMouseGrid(grid);
        SDragInfo info;
        grid.dragInfo = &info;
        grid.SetDragColumn(2); // data column 1
        const QPoint start = grid.CellPoint(1, 2);
        Press(grid, start);
        EXPECT_EQ(grid.Current(), QPoint(1, 2));
        ASSERT_NE(grid.Control(1), nullptr);
        // The press has already moved the current cell and created the control, but the control
        // stays hidden until the release shows whether a drag took place.
        EXPECT_FALSE(grid.Control(1)->visible);
        if (drag)
        {
            grid.OnMouseMove(kLeft, start.x() + 10, start.y());
            ASSERT_TRUE(grid.IsDragging());
        }
        grid.OnLButtonUp(0, start.x() + (drag ? 200 : 0), start.y());
        EXPECT_EQ(grid.Control(1)->visible, !drag);
        // No drop answer is set in this test, so the sum accepts either ending, but demands
        // exactly one for a drag and none for a click.
        EXPECT_EQ(grid.drops.size() + grid.dragCancels, drag ? 1u : 0u);

        // Another column opens its editor on the press, as before.
        Press(grid, grid.CellPoint(2, 2));
        EXPECT_TRUE(grid.Control(2)->visible);
        grid.OnLButtonUp(0, 0, 0);
    }
}

TEST(GridMouse, EscapeCancelsARowDrag)
{
    TestGrid grid;
    OpenMouseGrid(grid);
    SDragInfo info;
    grid.dragInfo = &info;
    grid.SetDragColumn(1);
    const QPoint start = grid.CellPoint(0, 1);
    Press(grid, start);
    grid.OnMouseMove(kLeft, start.x() + 10, start.y());
    ASSERT_TRUE(grid.IsDragging());
    EXPECT_TRUE(grid.OnKeyDown(GridKey::Escape));
    EXPECT_FALSE(grid.IsDragging());
    EXPECT_EQ(grid.dragCancels, 1);
    // The button is still down after Escape; its release must not count as a second cancel or as a
    // drop.
    grid.OnLButtonUp(0, start.x() + 20, start.y());
    EXPECT_EQ(grid.dragCancels, 1);
    EXPECT_TRUE(grid.drops.empty());
}

// On the corner a double click shows the hidden control of (2, 3) again without moving; on a data
// cell it moves there.
TEST(GridMouse, DoubleClickOnTheCornerReactivatesTheCurrentCell)
{
    TestGrid grid;
    OpenMouseGrid(grid);
    grid.SetCurrentDataCell(2, 3);
    grid.Control(2)->Hide();
    EXPECT_TRUE(grid.OnLButtonDblClk(kLeft, 2, 2));
    EXPECT_EQ(grid.Current(), QPoint(2, 3));
    EXPECT_TRUE(grid.Control(2)->visible);
    EXPECT_TRUE(grid.OnLButtonDblClk(kLeft, grid.CellPoint(1, 1).x(), grid.CellPoint(1, 1).y()));
    EXPECT_EQ(grid.Current(), QPoint(1, 1));
}
