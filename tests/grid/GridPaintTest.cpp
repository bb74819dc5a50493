#include "tests/grid/TestGrid.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace
{
const QColor kUnpainted(255, 0, 255);
const QColor kWindow(255, 255, 255);
const QColor kText(0, 0, 0);
const QColor kFace(240, 240, 240);
const QColor kShadow(160, 160, 160);
const QColor kHighlight(250, 250, 250);
const QColor kDarkShadow(105, 105, 105);
const QColor kFrame(1, 2, 3);
const QColor kFocus(0, 100, 200);
const QColor kRed(255, 0, 0);

// Columns: text 60, colour swatch 50, flat check box 40; three rows; window 300 x 120.
class GridPaint : public testing::Test
{
protected:
    GridPaint()
    {
        grid.host.width = 300;
        grid.host.height = 120;
        grid.AppendColumn(60, "Name", 0x804, 0x8024, 0, 0, 0);
        grid.AppendColumn(50, "Colour", 0x804, 0x8024, 14, 0, 0);
        grid.AppendColumn(40, "On", 0x805, 0x8025, 4, 0x4000, 0);
        grid.cells[{1, 0}] = {"", static_cast<int>(MakeColourRef(255, 0, 0))};
        grid.cells[{2, 0}] = {"", 1};
        grid.cells[{2, 1}] = {"", 2};
        grid.cells[{2, 2}] = {"", 0};
        grid.SetRowCount(3, false);
        grid.RecalcLayout();
    }

    QImage Render()
    {
        QImage image(grid.host.width, grid.host.height, QImage::Format_RGB32);
        image.fill(kUnpainted);
        QPainter painter(&image);
        grid.Draw(painter, grid.host.ClientRect());
        return image;
    }

    int CountPixels(const QImage& image, QRect area, const QColor& colour)
    {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += image.pixelColor(x, y) == colour;
        return count;
    }

    TestGrid grid;
};
} // namespace

TEST_F(GridPaint, CoversTheWholeClientWithCellsHeadersAndBlankArea)
{
    const QImage image = Render();
    EXPECT_EQ(CountPixels(image, image.rect(), kUnpainted), 0);
    // Right of the last column (x 158 on) and below the last row (y 64 on) is window colour.
    EXPECT_EQ(image.pixelColor(157, 5), kDarkShadow); // last header cell's outline
    EXPECT_EQ(image.pixelColor(158, 5), kWindow);
    EXPECT_EQ(image.pixelColor(20, 63), kFace); // last row's bottom border
    EXPECT_EQ(image.pixelColor(20, 64), kWindow);
    EXPECT_EQ(CountPixels(image, QRect(158, 0, 142, 120), kWindow), 142 * 120);
    EXPECT_EQ(CountPixels(image, QRect(0, 64, 300, 56), kWindow), 300 * 56);
}

TEST_F(GridPaint, CurrentCellGetsTheFocusFrameAndItsRowHeaderTheMarker)
{
    const QImage image = Render();
    // Current cell (0, 0): border at x 7 and y 15, frame just inside it.
    for (QPoint p : {QPoint(8, 16), QPoint(66, 16), QPoint(8, 30), QPoint(66, 30), QPoint(30, 16)})
        EXPECT_EQ(image.pixelColor(p), kFocus) << p.x() << "," << p.y();
    EXPECT_EQ(image.pixelColor(9, 17), kWindow);
    EXPECT_EQ(image.pixelColor(7, 16), kDarkShadow); // the row header's outline, not the clipped cell border
    EXPECT_EQ(CountPixels(image, QRect(8, 32, 59, 15), kFocus), 0); // the next row has none

    EXPECT_EQ(image.pixelColor(2, 23), kFrame);
    EXPECT_EQ(image.pixelColor(6, 23), kFrame); // the triangle's tip
    EXPECT_NE(image.pixelColor(2, 39), kFrame);

    grid.GetColours().m_focusFrame.m_frame = MakeColourRef(10, 200, 30);
    EXPECT_EQ(Render().pixelColor(8, 16), QColor(10, 200, 30));
}

TEST_F(GridPaint, ColourSwatchFillsTheCellInsetByTwoAndThree)
{
    const QImage image = Render();
    // Cell (1, 0): x 67..117, y 15..31; the look rectangle is (69, 17)-(116, 30).
    const QRect swatch(71, 20, 43, 7);
    EXPECT_EQ(CountPixels(image, swatch, kRed), swatch.width() * swatch.height());
    EXPECT_EQ(CountPixels(image, QRect(67, 15, 51, 17), kRed), swatch.width() * swatch.height());
}

TEST_F(GridPaint, CheckBoxesShowTheirValueCentred)
{
    const QImage image = Render();
    // Cell column x 117..157: the 13-pixel box starts at 119 + (37 - 13) / 2 = 131.
    struct Case
    {
        int row;
        QColor mark;
    } cases[] = {{0, kText}, {1, kWindow}, {2, kWindow}}; // value 2 in a two-state box is unchecked
    for (const Case& c : cases)
    {
        const int y = 15 + 16 * c.row;
        SCOPED_TRACE(c.row);
        EXPECT_EQ(image.pixelColor(131, y + 2), kShadow);
        EXPECT_EQ(image.pixelColor(143, y + 14), kShadow);
        EXPECT_EQ(image.pixelColor(144, y + 8), kWindow);
        EXPECT_EQ(image.pixelColor(136, y + 9), c.mark);
    }
}

TEST_F(GridPaint, CurrentCellShowsTheValueHeldByItsControl)
{
    ASSERT_TRUE(grid.SetCurrentDataCell(0, 1));
    auto* control = static_cast<FakeCellCtrl*>(grid.GetCellCtrl(0, 1));
    ASSERT_NE(control, nullptr);
    const QRect textArea(9, 33, 56, 13);
    EXPECT_EQ(CountPixels(Render(), textArea, kWindow), textArea.width() * textArea.height());
    control->Edit("WWWW");
    EXPECT_GT(textArea.width() * textArea.height() - CountPixels(Render(), textArea, kWindow), 10);
}

TEST_F(GridPaint, NarrowHeaderCellsAreFilledFlat)
{
    grid.SetColumnWidth(1, 0, 3);
    grid.RecalcLayout();
    const QImage image = Render();
    // Header of column 0 (x 7..67) is a button: highlight on its inner top-left; column 1 (67..70) is flat.
    EXPECT_EQ(image.pixelColor(8, 0), kHighlight);
    EXPECT_EQ(image.pixelColor(68, 0), kFace);
    EXPECT_EQ(image.pixelColor(69, 8), kFace);
    EXPECT_EQ(image.pixelColor(67, 8), kDarkShadow);
}

TEST_F(GridPaint, PaintingAClipOnlyTouchesTheClip)
{
    QImage image(300, 120, QImage::Format_RGB32);
    image.fill(kUnpainted);
    {
        QPainter painter(&image);
        grid.Draw(painter, {70, 20, 110, 28});
    }
    EXPECT_EQ(CountPixels(image, QRect(70, 20, 40, 8), kRed), 39 * 7); // the swatch starts at x 71
    EXPECT_EQ(CountPixels(image, image.rect(), kUnpainted), 300 * 120 - 40 * 8);
}
