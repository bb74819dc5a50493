// How the grid engine paints its header cells and corner, and which rectangles it repaints.
#include "grid/ALXGridCore.h"
#include "grid/GridPaintTools.h"

#include <QFontMetrics>
#include <algorithm>

using namespace GridPaint;

// Paints frame, face and text of one header. The column is a grid column, but the owner is asked
// for the text by data column. The font is whatever the caller has set on the painter.
void CALXGridCore::DrawColumnHeaderCell(QPainter& painter, int column, int headerRow, int x, int y)
{
    const SystemColours& sys = m_system;
    const bool threeD = GetGridStyle() & GridStyle::ThreeD;
    // One pixel wider and taller than the cell, so that neighbouring headers overlap on a shared
    // border line.
    const GridRect rect{x, y, x + GetGridColumnWidth(column, headerRow) + 1, y + m_headerHeight + 1};
    FrameRect(painter, rect, threeD ? sys.m_buttonShadow : sys.m_darkShadow);
    GridRect inner{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    const bool pressed = column == m_pressedHeaderColumn && headerRow == m_pressedHeaderRow;
    GridRect textRect;
    // A header too small for a raised edge is painted flat, like a pressed one. The text then
    // starts at left + 4, top + 2 of the inner rectangle, one pixel right of and below its raised
    // position, which makes the press visible.
    if (inner.Height() < 4 || inner.Width() < 4 || pressed)
    {
        Fill(painter, inner, sys.m_buttonFace);
        textRect = {inner.left + 4, inner.top + 2, inner.right - 1, inner.bottom};
    }
    else if (threeD)
    {
        Edge(painter, inner, sys.m_buttonHighlight, sys.m_buttonShadow);
        inner.Deflate(1);
        Fill(painter, inner, sys.m_buttonFace);
        // Relative to the rectangle before the deflate this is left + 3, top + 1, the same as in
        // the flat style below, so the text does not depend on the style.
        textRect = {inner.left + 2, inner.top, inner.right - 2, inner.bottom - 1};
    }
    else
    {
        DrawFrameControl(painter, inner, CellLook::Button, CellLook::ButtonPush);
        textRect = {inner.left + 3, inner.top + 1, inner.right - 3, inner.bottom - 2};
    }

    SGridCellText cell;
    GetColumnHeaderText(&cell, column - GetFixedColumnCount(), headerRow);
    const unsigned format = static_cast<unsigned>(cell.m_value);
    painter.save();
    painter.setPen(ToQColor(sys.m_windowText));
    // m_sortColumn is a data column, so the fixed count is added before comparing it with the grid
    // column.
    const bool sorted = column == m_sortColumn + GetFixedColumnCount() && headerRow == m_sortHeaderRow;
    if (!sorted || m_sortDirection == 2)
        DrawCellText(painter, textRect, cell.m_text, format);
    else
        DrawSortedHeaderText(painter, textRect, cell.m_text, format);
    painter.restore();
}

// Places the arrow beside the text while both fit, otherwise at the edge of the header with the
// text cut to what remains. Widths are measured with the painter's current font, so that must be
// the font the text is drawn in.
void CALXGridCore::DrawSortedHeaderText(QPainter& painter, const GridRect& rect, const QString& text,
                                        unsigned format)
{
    const int width = rect.Width();
    const int height = rect.Height();
    const int arrowWidth = width < 8 ? std::min(7, width) : 7;
    const int arrowHeight = height < 8 ? std::min(7, height) : 7;
    const int arrowTop = rect.top + (height - arrowHeight) / 2;
    // Space between arrow and header edge, at most 5: a header 11 wide with an arrow of 7 leaves
    // (11 - 7) / 2 = 2.
    const int margin = std::min(5, (width - arrowWidth) / 2);
    const QFontMetrics metrics = painter.fontMetrics();
    const int gap = 3 * metrics.horizontalAdvance(QLatin1Char(' '));
    // With a space 3 pixels wide this is 9 + 7 + 5 = 21, the width to reserve for the arrow. A
    // narrower header shows the arrow alone, centred.
    const int needed = gap + arrowWidth + margin;
    if (needed > width)
    {
        DrawSortArrow(painter, rect.left + (width - arrowWidth) / 2, arrowTop, arrowWidth, arrowHeight);
        return;
    }
    const int textWidth = metrics.horizontalAdvance(text);
    GridRect textRect = rect;
    int arrowX = 0;
    if (format & TextFormat::Right)
    {
        // Right-aligned text has its arrow on the left. In a width of 100, text of 40 plus 21 fits
        // and the arrow starts 40 + 9 + 7 = 56 before the right edge; text of 90 gives up 21 on
        // its left instead.
        if (textWidth + needed <= width)
            arrowX = rect.right - textWidth - gap - arrowWidth;
        else
        {
            textRect.left += margin + arrowWidth + gap;
            arrowX = rect.left + margin;
        }
    }
    else if (format & TextFormat::Center)
    {
        // Centred text has only half of the free width on its right: for text of 40 in 100 that is
        // 30, enough for 21, and the arrow starts at left + 70 + 9.
        if (needed <= (width - textWidth) / 2)
            arrowX = rect.left + (width + textWidth) / 2 + gap;
        else
        {
            textRect.right -= needed;
            arrowX = rect.right - arrowWidth - margin;
        }
    }
    else if (textWidth + needed <= width)
        arrowX = rect.left + textWidth + gap;
    else
    {
        textRect.right -= needed;
        arrowX = rect.right - arrowWidth - margin;
    }
    DrawCellText(painter, textRect, text, format);
    DrawSortArrow(painter, arrowX, arrowTop, arrowWidth, arrowHeight);
}

// Draws only the outline, in a light and a dark colour that give it relief. Sizes of 3 or less
// draw nothing.
void CALXGridCore::DrawSortArrow(QPainter& painter, int x, int y, int width, int height)
{
    if (width <= 3 || height <= 3)
        return;
    // Width 0 makes a cosmetic pen in Qt: one pixel wide whatever the painter's scale.
    const QPen highlight(ToQColor(m_system.m_buttonHighlight), 0);
    const QPen shadow(ToQColor(m_system.m_buttonShadow), 0);
    const int mid = x + width / 2;
    const int bottom = y + height;
    painter.save();
    // The flat side is on top and the tip at the bottom. For x 0, y 0 and size 7 the dark line
    // runs (7, 0), (0, 0), (3, 7), and the light one closes the right side from (4, 6).
    if (m_sortDirection == 1)
    {
        painter.setPen(shadow);
        painter.drawLine(x + width, y, x, y);
        painter.drawLine(x, y, mid, bottom);
        painter.setPen(highlight);
        painter.drawLine(mid + 1, bottom - 1, x + width, y);
    }
    else
    {
        painter.setPen(highlight);
        painter.drawLine(x, bottom, x + width, bottom);
        painter.drawLine(x + width, bottom, mid + 1, y);
        painter.setPen(shadow);
        painter.drawLine(x, bottom - 1, mid, y);
    }
    painter.restore();
}

void CALXGridCore::DrawRowHeaderCell(QPainter& painter, int headerColumn, int row, int x, int y)
{
    const bool pressed = headerColumn == m_pressedRowHeaderColumn && row == m_pressedRowHeaderRow;
    const bool shiftUp = !(m_pHost && m_pHost->IsShiftDown());
    // The marker appears only in the fixed column next to the data, on the current row and, while
    // Shift is up, also on the row whose header is pressed. Without a host, Shift counts as up.
    const bool marker = headerColumn == GetFixedColumnCount() - 1 &&
                        (row == m_currentRow || (shiftUp && row == m_pressedRowHeaderRow));
    DrawHeaderButton(painter, x, y, GetGridColumnWidth(headerColumn, -1) + 1, m_rowHeight + 1, pressed,
                     marker, GetGridStyle() & GridStyle::ThreeD);
}

void CALXGridCore::DrawHeaderButton(QPainter& painter, int x, int y, int width, int height, bool pressed,
                                    bool marker, bool threeD)
{
    const SystemColours& sys = m_system;
    FrameRect(painter, {x, y, x + width, y + height}, threeD ? sys.m_buttonShadow : sys.m_darkShadow);
    GridRect inner{x + 1, y + 1, x + width - 1, y + height - 1};
    // No room for an edge or a marker, so only the face is filled.
    if (inner.Width() <= 2 || inner.Height() <= 2)
    {
        Fill(painter, inner, sys.m_buttonFace);
        return;
    }
    if (pressed)
        Fill(painter, {inner.left, inner.top, inner.right - 1, inner.bottom - 1}, sys.m_buttonFace);
    else
        DrawButtonPanel(painter, inner, threeD);
    if (!marker)
        return;

    // The marker is centred in what is left of inner. DrawButtonPanel has already taken one pixel
    // off each side in the 3D style, so 1 more there equals 2 in the flat style. Pressed, the
    // triangle moves one pixel right: at an inner width of 20 it starts at 2 + (18 - 4) / 2 = 9
    // instead of 2 + (16 - 4) / 2 = 8.
    if (pressed)
    {
        inner.left += 2;
        inner.top += 1;
    }
    else
        inner.Deflate(threeD ? 1 : 2);
    // A solid triangle pointing right: corners (m, o), (m + 4, o + 4), (m, o + 8).
    const int m = inner.left + (inner.Width() - 4) / 2;
    const int o = inner.top + (inner.Height() - 9) / 2;
    // The strokes are 9, 7, 5, 3 and 1 pixels tall, from the flat left side to the tip.
    for (int i = 0; i <= 4; ++i)
        VLine(painter, m + i, o + i, o + 9 - i, sys.m_windowFrame);
}

// The frame starts two pixels left of and above the given rectangle and ends one short of its
// right and bottom: for 0, 0, 8, 16 it is -2, -2, 7, 15, one pixel larger each way.
void CALXGridCore::DrawCorner(QPainter& painter, const GridRect& rect)
{
    const SystemColours& sys = m_system;
    const bool threeD = GetGridStyle() & GridStyle::ThreeD;
    FrameRect(painter, {rect.left - 2, rect.top - 2, rect.right - 1, rect.bottom - 1},
              threeD ? sys.m_buttonShadow : sys.m_windowFrame);
    GridRect inner{rect.left - 1, rect.top - 1, rect.right - 2, rect.bottom - 2};
    if (inner.Width() < 3 || inner.Height() < 3 || m_bCornerPressed)
        Fill(painter, inner, sys.m_buttonFace);
    else
        DrawButtonPanel(painter, inner, threeD);
}

// The caller's rectangle shrinks only in the 3D style; in the flat style it comes back unchanged.
// DrawHeaderButton relies on this difference when it places the marker.
void CALXGridCore::DrawButtonPanel(QPainter& painter, GridRect& inner, bool threeD)
{
    if (!threeD)
    {
        DrawFrameControl(painter, inner, CellLook::Button, CellLook::ButtonPush);
        return;
    }
    // A raised edge around a face; the rectangle is left inside the edge.
    Edge(painter, inner, m_system.m_buttonHighlight, m_system.m_buttonShadow);
    inner.Deflate(1);
    Fill(painter, inner, m_system.m_buttonFace);
}

GridRect CALXGridCore::CellClientRect(int column, int row) const
{
    const bool headerRow = row < GetFixedRowCount();
    const bool fixedColumn = column < GetFixedColumnCount();
    // Fixed columns ignore the horizontal scroll position, as header rows ignore the vertical one.
    // Fixed column 0 starts at -1, so its left border falls just outside the client area.
    const int x = fixedColumn ? column * m_fixedColumnWidth - 1 : GetColumnX(column, headerRow ? row : -1);
    const int y = headerRow ? row * m_headerHeight - 1 : GetRowY(row);
    const int width = GetGridColumnWidth(column, headerRow ? row : -1);
    const int height = headerRow ? m_headerHeight : m_rowHeight;
    // The right and bottom border pixels are shared with the neighbours and belong to the cell's drawing.
    return {x, y, x + width + 1, y + height + 1};
}

// Takes grid coordinates, headers included. Cells wholly left of or above the client area are
// skipped; nothing is drawn here.
void CALXGridCore::RepaintCell(int column, int row)
{
    const GridRect rect = CellClientRect(column, row);
    if (m_pHost && rect.right > 0 && rect.bottom > 0)
        m_pHost->Invalidate(rect);
}

void CALXGridCore::RepaintRow(int row)
{
    InvalidateRowRect(row);
}

void CALXGridCore::InvalidateCellRect(int column, int row)
{
    RepaintCell(column, row);
}

void CALXGridCore::InvalidateRowRect(int row)
{
    if (!m_pHost)
        return;
    // The strip spans the whole client width, so the row's fixed cells are repainted with it.
    const GridRect client = m_pHost->ClientRect();
    const int y = row < GetFixedRowCount() ? row * m_headerHeight - 1 : GetRowY(row);
    const GridRect rect{client.left, y, client.right, y + m_rowHeight + 1};
    if (rect.bottom > 0)
        m_pHost->Invalidate(rect);
}

// The inside of the current cell without its border lines and image. For a cell at x 7 with width
// 80 it runs from 8 up to, but not including, 87, where the right border lies.
GridRect CALXGridCore::CurrentCellRect() const
{
    const int dataColumn = GetCurrentDataColumn();
    const int dataRow = GetCurrentDataRow();
    GridRect rect;
    rect.left = GetColumnX(m_currentColumn, -1) + 1;
    rect.right = rect.left + GetGridColumnWidth(m_currentColumn, -1) - 1;
    rect.top = GetRowY(m_currentRow) + 1;
    rect.bottom = rect.top - 1 + m_rowHeight;
    if (HasCellImage(dataColumn, dataRow))
    {
        QSize size;
        GetCellImageSize(dataColumn, dataRow, &size);
        // Clamped at the right edge, so an image as wide as the cell leaves an empty rectangle,
        // never a negative width. RedrawFocusFrame tests for that.
        rect.left = std::min(rect.right, rect.left + std::min(size.width(), rect.Width()) + 2);
    }
    return rect;
}

void CALXGridCore::RedrawFocusFrame()
{
    if (!m_pHost)
        return;
    // The frame is drawn by the next paint of these rectangles, clipped to the data area.
    const GridRect client = m_pHost->ClientRect();
    const GridRect dataArea{FixedBandWidth(), HeaderBandHeight(), client.right, client.bottom};
    const bool rowMode = GetGridStyle() & GridStyle::RowMode;
    const GridRect cell = CurrentCellRect();
    // In row mode an empty cell rectangle is no reason to stop, because the frame around the row
    // still has to be repainted.
    if (!rowMode && cell.IsEmpty())
        return;
    const GridRect visibleCell = cell.Intersected(dataArea);
    if (!visibleCell.IsEmpty())
        m_pHost->Invalidate(visibleCell);
    if (rowMode)
    {
        // Cut to the data area, so that a row partly scrolled under the headers does not cause
        // them to be repainted.
        const GridRect row = RowModeFrameRect(GetRowY(m_currentRow)).Intersected(dataArea);
        if (!row.IsEmpty())
            m_pHost->Invalidate(row);
    }
}
