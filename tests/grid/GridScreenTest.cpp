// What the grid window leaves on the screen, compared with a fresh render of the same window.
#include "tests/grid/GridCellsTest.h"

#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

namespace
{
// The pixels the window system holds for the window: what a person sees.
QImage Screen(QWidget& window)
{
    QApplication::processEvents();
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The window painted from scratch.
QImage Fresh(QWidget& window)
{
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int DifferingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// The owner's side of InsertRows/DeleteRows: its data moves first, new rows read "new".
void MoveData(CellGrid& grid, int row, int count, bool insert)
{
    std::map<std::pair<int, int>, SGridCellText> moved;
    for (const auto& [cell, value] : grid.cells)
    {
        const auto [column, at] = cell;
        if (at < row)
            moved[cell] = value;
        else if (insert)
            moved[{column, at + count}] = value;
        else if (at >= row + count)
            moved[{column, at - count}] = value;
    }
    if (insert)
        for (int at = row; at < row + count; ++at)
            moved[{TextColumn, at}] = {QStringLiteral("new"), -1};
    grid.cells = std::move(moved);
}
} // namespace

TEST(GridScreen, ShiftingRowsAboveTheOpenCellLeavesWhatAFreshRenderShows)
{
    QApplication::setCursorFlashTime(0); // a steady caret: both pictures show it alike
    struct Case
    {
        const char* name;
        int row;
        int count;
        bool insert;
        unsigned style;
    } cases[] = {
        {"insert two above", 2, 2, true, 0},
        {"insert one just above", 3, 1, true, 0},
        {"delete two above", 1, 2, false, 0},
        {"insert two above, multi-select", 2, 2, true, GridStyle::MultiSelect},
        {"delete the open row's predecessor", 2, 1, false, 0},
        {"insert two above, row mode", 2, 2, true, GridStyle::RowMode},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GridWindow w(12, nullptr, c.style);
        w.grid->SetCurrentDataCell(TextColumn, 3);
        ASSERT_EQ(QApplication::focusWidget(), w.grid->Cell<CALXEditCtrl>(TextColumn));
        ASSERT_EQ(DifferingPixels(Screen(w.window), Fresh(w.window)), 0);

        MoveData(*w.grid, c.row, c.count, c.insert);
        if (c.insert)
            w.grid->InsertRows(c.row, c.count);
        else
            w.grid->DeleteRows(c.row, c.count);
        const QImage screen = Screen(w.window);
        const QImage fresh = Fresh(w.window);
        const int differing = DifferingPixels(screen, fresh);
        screen.save(QStringLiteral("grid-rows-shifted.png"));
        if (differing != 0)
            fresh.save(QStringLiteral("grid-rows-shifted-fresh.png"));
        EXPECT_EQ(differing, 0);
    }
}

TEST(GridScreen, TheColumnResizeLineShowsOverEveryCellItCrosses)
{
    QApplication::setCursorFlashTime(0);
    GridWindow w(12);
    QWidget* viewport = w.grid->viewport();
    const QPoint origin = viewport->mapTo(&w.window, QPoint(0, 0));
    const int border = w.grid->GetColumnX(1, -1) + w.grid->GetColumnWidth(TextColumn, -1) - 1;
    const QImage before = Screen(w.window);

    SendMouse(viewport, QEvent::MouseMove, QPoint(border, 5), Qt::NoButton, Qt::NoButton);
    SendMouse(viewport, QEvent::MouseButtonPress, QPoint(border, 5), Qt::LeftButton, Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseMove, QPoint(border + 25, 5), Qt::NoButton, Qt::LeftButton);
    const QImage tracking = Screen(w.window);

    // Exactly one pixel column changed, and every pixel of it down the grid differs from the cell under it:
    // header, white cells, grid lines, the current cell and the blank area below the rows.
    std::vector<int> changedColumns;
    for (int x = origin.x(); x < origin.x() + viewport->width(); ++x)
    {
        int changed = 0;
        for (int y = origin.y(); y < origin.y() + viewport->height(); ++y)
            changed += tracking.pixel(x, y) != before.pixel(x, y);
        if (changed > 0)
            changedColumns.push_back(x);
        if (changed > 0)
        {
            EXPECT_EQ(changed, viewport->height()) << "column " << x;
        }
    }
    EXPECT_EQ(changedColumns.size(), 1u);
    tracking.save(QStringLiteral("grid-resize-line.png"));

    SendMouse(viewport, QEvent::MouseButtonRelease, QPoint(border + 25, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_GT(w.grid->GetColumnWidth(TextColumn, -1), 80);
    EXPECT_EQ(DifferingPixels(Screen(w.window), Fresh(w.window)), 0);
}
