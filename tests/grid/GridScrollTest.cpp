/*
 * Checks how the grid turns content and client sizes into scroll bars, and scroll or wheel
 * requests into a new position. The tests lay out a TestGrid through Setup, then compare the
 * grid's own position with what it reported to its FakeGridHost: bars shown, ranges, pages and
 * moved areas. Expected numbers follow from 16-pixel rows: the total height is rows * 16 + 15, and
 * the last reachable position is total - page + 1. With both bars shown the client shrinks from
 * 400 x 300 to 383 x 283, which the request and wheel cases count with.
 */
#include "grid/GridMessages.h"
#include "tests/grid/TestGrid.h"

#include <gtest/gtest.h>

namespace
{
// The request goes in the high byte and 0xFF fills the unused low byte: request 1 gives 0x01FF.
constexpr unsigned Vertical(unsigned request)
{
    return request << 8 | 0xFF;
}
// Here the low byte holds the request. The high byte 0xFF puts the code above 2047, so no vertical
// request is read from it: request 1 gives 0xFF01.
constexpr unsigned Horizontal(unsigned request)
{
    return 0xFF00 | request;
}
} // namespace

// Window 400 x 300, bars 17 pixels, RH = HH = 16, fixed column 8.
TEST(GridScrollBars, NeedAndPageFollowTotalAndClientSizes)
{
    // One bar can force the other. Widths 100, 100 and 183 total 8 + 383 - 1 = 390, which fits 400
    // but not the 383 left beside a vertical bar. Seventeen rows total 287, which fits 300 but not
    // the 283 left above a horizontal bar.
    struct Case
    {
        const char* name;
        std::vector<int> widths;
        int rows;
        bool parentAnswers;
        bool needH;
        bool needV;
        // A page of 0 is expected in a direction that needs no bar.
        int pageCx;
        int pageCy;
    } cases[] = {
        {"everything fits", {100, 100}, 10, false, false, false, 0, 0},
        {"rows overflow", {100, 100}, 100, false, false, true, 0, 300},
        {"columns overflow", {500, 500}, 5, false, true, false, 400, 0},
        {"vertical bar pushes columns over", {100, 100, 183}, 100, false, true, true, 383, 283},
        {"horizontal bar pushes rows over", {500, 500}, 17, false, true, true, 383, 283},
        {"seventeen rows fit", {100}, 17, false, false, false, 0, 0},
        {"parent rectangle decides", {100, 100}, 17, true, false, true, 0, 200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestGrid grid;
        // When the parent answers, its height of 200 counts instead of the window's 300, so 17
        // rows (287 pixels) overflow.
        grid.host.parentAnswers = c.parentAnswers;
        grid.host.parentRect = {0, 0, 500, 200};
        grid.Setup(c.widths, c.rows);
        // Index 0 of the host's arrays is the horizontal bar, index 1 the vertical one.
        EXPECT_EQ(grid.host.shown[0], c.needH);
        EXPECT_EQ(grid.host.shown[1], c.needV);
        EXPECT_EQ(grid.GetPageSize(), QSize(c.pageCx, c.pageCy));
        if (c.needV)
        {
            EXPECT_EQ(grid.host.maximum[1], grid.GetTotalSize().height());
            EXPECT_EQ(grid.host.page[1], c.pageCy);
            EXPECT_EQ(grid.GetLineSize().height(), 16);
        }
        if (c.needH)
        {
            // A horizontal line step is a tenth of the page, rounded down: 400 gives 40 and 383
            // gives 38.
            EXPECT_EQ(grid.GetLineSize().width(), c.pageCx / 10);
        }
    }
}

TEST(GridScrollBars, TotalsAndTheirClampedPosition)
{
    TestGrid grid;
    grid.Setup({100}, 0);
    EXPECT_EQ(grid.GetTotalSize(), QSize(107, 15)); // no rows: only the header row, less one

    grid.SetRowCount(100, false);
    grid.RecalcLayout();
    EXPECT_EQ(grid.GetTotalSize().height(), 100 * 16 + 16 - 1);
    grid.OnScroll(Vertical(ScrollRequest::Bottom), 0, true);
    // The + 1 makes up for the total being one less than the pixels it covers: 1616 pixels of
    // content less a page of 300 leave 1316.
    EXPECT_EQ(grid.GetScrollPosition().y(), 1615 - 300 + 1);
    // Fewer rows pull the position back so that the last row stays at the bottom.
    grid.SetRowCount(30, false);
    // The new total is 495, so the old position 1316 is out of range and layout clamps it to 196.
    grid.RecalcLayout();
    EXPECT_EQ(grid.GetScrollPosition().y(), 30 * 16 + 15 - 300 + 1);
}

TEST(GridScrollBars, LargeTotalsAreScaledIntoSixteenBits)
{
    TestGrid grid;
    grid.Setup({100}, 4095);
    grid.SetExtraSize(QSize(0, -1), true); // total height 4095 * 16 + 16 - 1 - 1 = 65534
    ASSERT_EQ(grid.GetTotalSize().height(), 65534);
    // Range and page are both divided by the scale, 65534 / 3 = 21844 and 300 / 3 = 100; the width
    // of 107 needs no scaling.
    EXPECT_FLOAT_EQ(grid.GetVerticalScale(), 3.0f);
    EXPECT_FLOAT_EQ(grid.GetHorizontalScale(), 1.0f);
    EXPECT_EQ(grid.host.maximum[1], 65534 / 3);
    EXPECT_EQ(grid.host.page[1], 100);

    // Thumb positions arrive in bar units and are multiplied back: 1000 * 3 = 3000 pixels.
    EXPECT_TRUE(grid.OnScroll(Vertical(ScrollRequest::ThumbTrack), 1000, true));
    EXPECT_EQ(grid.GetScrollPosition().y(), 3000);
    EXPECT_EQ(grid.host.position[1], 1000);
    EXPECT_FALSE(grid.OnScroll(Vertical(ScrollRequest::ThumbPosition), 50, true)); // only tracking moves
    EXPECT_EQ(grid.GetScrollPosition().y(), 3000);
}

TEST(GridScrolling, RequestsMoveByLinesPagesAndEnds)
{
    struct Case
    {
        unsigned code;
        int position;
        QPoint start;
        QPoint expected;
    } cases[] = {
        {Vertical(ScrollRequest::LineDown), 0, {0, 100}, {0, 116}},
        {Vertical(ScrollRequest::LineUp), 0, {0, 100}, {0, 84}},
        {Vertical(ScrollRequest::PageDown), 0, {0, 100}, {0, 100 + 283 - 16}},
        {Vertical(ScrollRequest::PageUp), 0, {0, 400}, {0, 400 - 283 + 16}}, // symmetric with page down
        {Vertical(ScrollRequest::PageUp), 0, {0, 100}, {0, 0}},
        {Vertical(ScrollRequest::Top), 0, {0, 100}, {0, 0}},
        {Vertical(ScrollRequest::Bottom), 0, {0, 0}, {0, 1615 - 283 + 1}},
        {Vertical(ScrollRequest::ThumbTrack), 5000, {0, 0}, {0, 1615 - 283 + 1}},
        {Vertical(ScrollRequest::EndScroll), 0, {0, 100}, {0, 100}},
        {Horizontal(ScrollRequest::LineDown), 0, {0, 0}, {38, 0}},
        {Horizontal(ScrollRequest::PageDown), 0, {0, 0}, {383, 0}},
        {Horizontal(ScrollRequest::Bottom), 0, {0, 0}, {1007 - 383 + 1, 0}},
        {Horizontal(ScrollRequest::LineUp), 0, {0, 0}, {0, 0}},
        {0x0800 | ScrollRequest::LineDown,
         0,
         {0, 0},
         {38, 0}}, // a code above 2047 carries no vertical request
    };
    // A vertical page moves 283 - 16 = 267 pixels, a horizontal one the full 383. Results are
    // clamped to 0 and to the last positions, 1333 down and 625 across, which is where a thumb
    // position of 5000 ends up.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "code " << std::hex << c.code);
        TestGrid grid;
        grid.Setup({500, 500}, 100); // both bars: client 383 x 283
        grid.ScrollToPosition(c.start.x(), c.start.y());
        grid.host.scrolls.clear();
        const bool moved = grid.OnScroll(c.code, c.position, true);
        EXPECT_EQ(grid.GetScrollPosition(), c.expected);
        // The return value tells whether the position changed, so a request at either end yields
        // false.
        EXPECT_EQ(moved, c.start != c.expected);
    }
}

TEST(GridScrolling, ContentMovesAroundTheFixedBands)
{
    TestGrid grid;
    grid.Setup({500, 500}, 100);
    grid.host.scrolls.clear();
    grid.ScrollToPosition(10, 20);
    ASSERT_EQ(grid.host.scrolls.size(), 2u);
    // The horizontal move comes first and spares the fixed column (x below 8) but takes the header
    // along; the vertical move spares the header (y below 16) but takes the fixed column along.
    EXPECT_EQ(grid.host.scrolls[0].dx, -10);
    EXPECT_EQ(grid.host.scrolls[0].area, (GridRect{8, 0, 383, 283}));
    EXPECT_EQ(grid.host.scrolls[1].dy, -20);
    EXPECT_EQ(grid.host.scrolls[1].area, (GridRect{0, 16, 383, 283}));

    grid.host.scrolls.clear();
    EXPECT_TRUE(grid.ScrollBy(-10, 0, true));
    ASSERT_EQ(grid.host.scrolls.size(), 1u);
    EXPECT_EQ(grid.host.scrolls[0].area, (GridRect{8, 0, 383, 283}));
    EXPECT_TRUE(grid.ScrollBy(0, 5, false)); // would move, but does not
    EXPECT_EQ(grid.GetScrollPosition(), QPoint(0, 20));
}

TEST(GridScrolling, WheelStepsByLinesCappedAtAPage)
{
    // A negative delta scrolls down, by lines * 16 pixels for a notch of 120: three lines make 48.
    // A setting of -1 moves a whole page of 283, without the 16 pixels PageDown holds back, and
    // 100 lines (1600 pixels) are cut to that same page.
    struct Case
    {
        int lines;
        int delta;
        int start;
        int expected;
    } cases[] = {
        {3, -120, 100, 148},         {3, 120, 100, 52},
        {1, -120, 100, 116},         {1, 120, 100, 84}, // one notch up is one line up, like one notch down
        {-1, 120, 400, 400 - 283},   {-1, -120, 100, 100 + 283},
        {100, -120, 100, 100 + 283}, {3, -120, 1333 - 10, 1333}, // stops at the end
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "lines " << c.lines << " delta " << c.delta);
        TestGrid grid;
        grid.host.wheelLines = c.lines;
        grid.Setup({500, 500}, 100);
        grid.ScrollToPosition(0, c.start);
        grid.OnMouseWheel(0, c.delta, {}, true);
        EXPECT_EQ(grid.GetScrollPosition().y(), c.expected);
    }

    TestGrid empty;
    empty.Setup({100}, 0);
    EXPECT_FALSE(empty.OnMouseWheel(0, -120, {}, true)); // no bar, nothing to scroll
    EXPECT_FALSE(empty.OnScroll(Vertical(ScrollRequest::PageDown), 0, true));
    EXPECT_EQ(empty.GetScrollPosition(), QPoint(0, 0));
}
