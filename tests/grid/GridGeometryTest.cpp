/*
 * Checks the arithmetic that places rows and columns: metrics taken from the font height,
 * conversion between pixels and cells, and the search for a resizable border. The row and column
 * indexes in the pixel conversions count the header as row 0 and the fixed column as column 0, so
 * data begins at 1.
 */
#include "grid/GridMessages.h"
#include "tests/grid/TestGrid.h"

#include <gtest/gtest.h>

// A row is font height times lines plus 3, the header matches it, and the fixed column is half of
// it, rounded down: 13 * 2 + 3 = 29 and 29 / 2 = 14. A Keep style holds its metric at 16 or 8
// although the larger font would give 23 or 11.
TEST(GridMetrics, FollowTheFontAndTheStyleBits)
{
    struct Case
    {
        int fontHeight;
        int lines;
        unsigned style;
        int rowHeight;
        int headerHeight;
        int fixedWidth;
    } cases[] = {
        {20, 1, 0, 23, 23, 11},
        {13, 1, 0, 16, 16, 8},
        {13, 2, 0, 29, 29, 14},
        {20, 1, GridStyle::KeepHeaderHeight, 23, 16, 11},
        {20, 1, GridStyle::KeepFixedWidth, 23, 23, 8},
    };
    for (const Case& c : cases)
    {
        TestGrid grid;
        grid.host.fontHeight = c.fontHeight;
        grid.host.style = c.style;
        grid.SetLinesPerRow(c.lines);
        grid.Setup({50, 70}, 0);
        SCOPED_TRACE(testing::Message()
                     << "font " << c.fontHeight << " lines " << c.lines << " style " << c.style);
        EXPECT_EQ(grid.GetRowHeight(), c.rowHeight);
        EXPECT_EQ(grid.GetHeaderHeight(), c.headerHeight);
        EXPECT_EQ(grid.GetFixedColumnWidth(), c.fixedWidth);
        EXPECT_EQ(grid.GetTotalColumnWidth(), c.fixedWidth + 120);
    }
}

TEST(GridCoordinates, ConvertBetweenPixelsAndGridCells)
{
    TestGrid grid; // RH = HH = 16, FCW = 8
    grid.host.height = 100;
    grid.Setup({100, 50, 30}, 50);
    EXPECT_EQ(grid.GetRowTop(0), 0);
    EXPECT_EQ(grid.GetRowTop(1), 16);
    EXPECT_EQ(grid.GetRowTop(5), 80);
    EXPECT_EQ(grid.GetColumnLeft(2, -1), 108);
    EXPECT_EQ(grid.GetColumnX(2, -1), 107);

    struct RowCase
    {
        int y;
        int row;
        int remainder;
    } rows[] = {{0, 0, 0}, {15, 0, 15}, {16, 1, 0}, {33, 2, 1}, {80, 5, 0}};
    for (const RowCase& c : rows)
    {
        int remainder = -1;
        EXPECT_EQ(grid.RowFromY(c.y, &remainder), c.row) << "y " << c.y;
        EXPECT_EQ(remainder, c.remainder) << "y " << c.y;
    }
    EXPECT_EQ(grid.RowFromY(40, nullptr), 2);

    // Columns treat their edges differently from rows: y 16 already belongs to row 1, but x 8
    // still belongs to column 0 and x 9 is the first in column 1. Past the last column the result
    // is the column count, 4, with remainder 0.
    struct ColumnCase
    {
        int x;
        int column;
        int remainder;
    } columns[] = {
        {0, 0, 0}, {8, 0, 8}, {9, 1, 1}, {108, 1, 100}, {109, 2, 1}, {188, 3, 30}, {189, 4, 0}, {5000, 4, 0},
    };
    for (const ColumnCase& c : columns)
    {
        int remainder = -1;
        EXPECT_EQ(grid.ColumnFromX(c.x, -1, &remainder), c.column) << "x " << c.x;
        EXPECT_EQ(remainder, c.remainder) << "x " << c.x;
    }

    grid.OnScroll(ScrollRequest::ThumbTrack << 8 | 0xFF, 40, true);
    ASSERT_EQ(grid.GetScrollPosition().y(), 40);
    EXPECT_EQ(grid.GetRowY(1), 16 - 40 - 1);
    int first = 0;
    int last = 0;
    // The range takes content coordinates, so the scroll position of 40 is not added: 40 / 16 = 2
    // and 90 / 16 = 5.
    grid.GetRowRange({0, 40, 100, 90}, first, last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 5);
    // A right edge beyond the content stops at the last column, 3, where ColumnFromX would give 4.
    grid.GetColumnRange({100, 0, 10000, 10}, first, last, -1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
}

// The data columns end at 8 + 100 = 108 and 108 + 50 = 158. The first border is caught from 106 to
// 110, and the index returned is that of the column to its left.
TEST(GridCoordinates, BorderHitTestFindsResizableBorders)
{
    struct Case
    {
        unsigned style;
        int x;
        bool hit;
        int column;
    } cases[] = {
        {0, 108, true, 1}, // on the border between the first and the second data column
        {0, 106, true, 1}, // two pixels inside the left column
        {0, 110, true, 1}, // two pixels inside the right column still grabs the left column's border
        {0, 111, false, -1},
        {0, 50, false, -1},
        {0, 158, true, 2},
        {0, 160, true, 2}, // just past the last column
        {0, 161, false, -1},
        {0, 7, false, -1},                       // the fixed column's border is not resizable ...
        {GridStyle::KeepFixedWidth, 7, true, 0}, // ... unless the fixed width is kept
    };
    for (const Case& c : cases)
    {
        TestGrid grid;
        grid.host.style = c.style;
        grid.Setup({100, 50}, 3);
        int column = -1;
        EXPECT_EQ(grid.HitTestColumnBorder(c.x, &column, 0), c.hit) << "x " << c.x;
        EXPECT_EQ(column, c.column) << "x " << c.x;
    }
}
