// Header and corner clicks, the mouse, column resizing and row dragging.
#include "grid/ALXCellCtrl.h"
#include "grid/ALXGrid.h"
#include "grid/DragInfo.h"
#include "grid/GridMessages.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

namespace
{
// Compared with a strict "greater than", so a straight move of 4 pixels (16) starts a row drag,
// while 3 across and 2 down (9 + 4 = 13) does not.
constexpr int kDragStartDistanceSquared = 15;
// Applies above and to the left of the corner; to the right and below, the press is dropped as
// soon as the pointer leaves the bands.
constexpr int kCornerSlack = 3;
} // namespace

// The edit is closed before the style is looked at, so it ends even in a grid without MultiSelect.
// SelectRange takes grid indexes, fixed cells included: with 1 fixed column and 5 data columns the
// range is columns 1 to 5.
bool CALXGrid::SelectAll()
{
    if (!EndEdit(true) || !(GetGridStyle() & GridStyle::MultiSelect))
        return false;
    const int fixedColumns = GetFixedColumnCount();
    const int fixedRows = GetFixedRowCount();
    return SelectRange(fixedColumns, GetColumnCount(-1) + fixedColumns - 1, fixedRows,
                       m_rowCount + fixedRows - 1);
}

// The index is a data row or column, and the result is a first/last pair in the same numbering.
// Shift can widen the span but not shrink it: with columns 2 to 4 selected, a click on 6 gives 2
// to 6 and a click on 3 gives 2 to 4 again.
std::pair<int, int> CALXGrid::HeaderRange(int index, bool columns) const
{
    // With Shift held a header click also covers the selection's span, when it is more than one cell.
    int left, right, top, bottom;
    GetSelection(left, right, top, bottom);
    if (!m_pHost || !m_pHost->IsShiftDown() || (left == right && top == bottom))
        return {index, index};
    return columns ? std::pair{std::min(index, left), std::max(index, right)}
                   : std::pair{std::min(index, top), std::max(index, bottom)};
}

bool CALXGrid::OnColumnHeaderClick(int column, int headerRow)
{
    // A header click closes the edit for good: a value that does not validate is dropped.
    if (!EndEdit(true))
        return false;
    // With several header rows a click selects nothing here, yet it has already closed the edit
    // and still counts as handled.
    if (GetFixedRowCount() > 1)
        return true;
    if (!(GetGridStyle() & GridStyle::MultiSelect))
        return SetCurrentDataColumn(column);
    const auto [first, last] = HeaderRange(column, true);
    if (CALXCellCtrl* control = GetCellCtrl(column, GetCurrentDataRow()))
    {
        SGridCellText cell;
        GetCellText(&cell, column, GetCurrentDataRow());
        control->SetValue(cell);
    }
    const int fixedColumns = GetFixedColumnCount();
    const int fixedRows = GetFixedRowCount();
    // Data indexes become grid indexes here: with 2 fixed columns, data columns 3 to 5 are
    // selected as 5 to 7, over the full height of the data rows.
    return SelectRange(first + fixedColumns, last + fixedColumns, fixedRows, m_rowCount + fixedRows - 1);
}

bool CALXGrid::OnRowHeaderClick(int headerColumn, int row)
{
    if (!EndEdit(true))
        return false;
    if (GetFixedColumnCount() > 1)
        return true;
    const int fixedColumns = GetFixedColumnCount();
    const int fixedRows = GetFixedRowCount();
    // Kept before the selection changes, because m_currentRow may move below and both the old and
    // the new row headers need repainting.
    const int previousRow = m_currentRow;
    bool result = false;
    if (!(GetGridStyle() & GridStyle::MultiSelect))
        result = SetCurrentDataRow(row);
    else
    {
        const auto [first, last] = HeaderRange(row, false);
        const int dataRow = GetCurrentDataRow();
        // The control is refilled from the clicked row when the current row lies outside the new
        // range; inside the range it keeps what it shows.
        if (CALXCellCtrl* control = GetCellCtrl(GetCurrentDataColumn(), dataRow);
            control && (dataRow < first || dataRow > last))
        {
            SGridCellText cell;
            GetCellText(&cell, GetCurrentDataColumn(), row);
            control->SetValue(cell);
        }
        result = SelectRange(fixedColumns, GetColumnCount(-1) + fixedColumns - 1, first + fixedRows,
                             last + fixedRows);
    }
    for (int c = 0; c < fixedColumns; ++c)
    {
        RepaintCell(c, previousRow);
        RepaintCell(c, m_currentRow);
    }
    return result;
}

void CALXGrid::RepaintCorner()
{
    if (m_pHost)
        m_pHost->Invalidate({0, 0, FixedBandWidth() + 1, HeaderBandHeight() + 1});
}

// Takes client coordinates already shifted by one. With columns 300 wide in total and a horizontal
// scroll of 50, an x above 250 is past the last cell.
bool CALXGrid::IsPastLastCell(int x, int y) const
{
    return x > m_totalColumnWidth - m_scrollPos.x() ||
           y > HeaderBandHeight() + m_rowCount * m_rowHeight - m_scrollPos.y();
}

// Returns grid indexes, so callers subtract the fixed column count. The header band does not
// scroll vertically, hence x gets the scroll offset and y does not. The row is capped because y
// may equal the band height, which can already fall in the first data row.
QPoint CALXGrid::PressColumnHeader(int x, int y)
{
    const int headerRow = std::min(RowFromY(y, nullptr), GetFixedRowCount() - 1);
    const int column = ColumnFromX(x + m_scrollPos.x(), headerRow, nullptr);
    m_pressedHeaderColumn = column;
    m_pressedHeaderRow = headerRow;
    RepaintCell(column, headerRow);
    m_pHost->SetCapture();
    return QPoint(column, headerRow);
}

// The mirror of PressColumnHeader: the row header stays put horizontally, so here y gets the
// scroll offset and x does not. The recorded cell is what OnMouseMove and OnLButtonUp compare with
// or release.
QPoint CALXGrid::PressRowHeader(int x, int y)
{
    const int headerColumn = ColumnFromX(x, -1, nullptr);
    const int row = RowFromY(y + m_scrollPos.y(), nullptr);
    m_pressedRowHeaderColumn = headerColumn;
    m_pressedRowHeaderRow = row;
    RepaintCell(headerColumn, row);
    m_pHost->SetCapture();
    return QPoint(headerColumn, row);
}

bool CALXGrid::OnLButtonDown(unsigned flags, int x, int y)
{
    if (!m_pHost)
        return false;
    // Relies on OnSetCursor having run for this pointer position, as it sets the flag and the
    // column to resize. It must come before the header tests, since a column border lies inside
    // the header band and would otherwise count as a header click.
    if (m_bBorderHover)
    {
        m_bResizing = true;
        m_pHost->SetCapture();
        const GridRect client = ClientRect();
        m_resizeTrackLine = QRect(x, client.top, 1, client.Height());
        const GridRect line = GridRect::FromQRect(m_resizeTrackLine);
        m_pHost->ShowTrackingLine(&line);
        return true;
    }
    // Hit tests work on coordinates one greater than the client point; the tracking line above
    // uses the plain x.
    x += 1;
    y += 1;
    const int band = HeaderBandHeight();
    const int fixedWidth = FixedBandWidth();
    if (IsPastLastCell(x, y))
        return false;

    // The areas share their edge pixels, so the order of the tests decides: a point exactly on
    // both band edges belongs to the corner.
    if (x <= fixedWidth && y <= band)
    {
        m_bCornerPressed = true;
        RepaintCorner();
        m_pHost->SetCapture();
        SelectAll();
        return true;
    }
    if (y <= band && x >= fixedWidth)
    {
        const QPoint cell = PressColumnHeader(x, y);
        OnColumnHeaderClick(cell.x() - GetFixedColumnCount(), cell.y());
        return true;
    }
    if (x <= fixedWidth && y >= band)
    {
        const QPoint cell = PressRowHeader(x, y);
        OnRowHeaderClick(cell.x(), cell.y() - GetFixedRowCount());
        return true;
    }

    const int column = ColumnFromX(x + m_scrollPos.x(), -1, nullptr);
    const int row = RowFromY(y + m_scrollPos.y(), nullptr);
    if (flags & MouseKey::Shift)
        ExtendSelection(column, row);
    else
    {
        // A press in the drag column may turn into a row drag, so opening the control is put off:
        // ReleaseHeldCellCtrl places it when the press ends, unless StartRowDrag has cleared the
        // flag. It is set first so that it already holds while SetCurrentCell runs.
        m_bHoldCellCtrl = column == m_dragColumn;
        if (SetCurrentCell(column, row))
        {
            // The click that made the cell current also acts on its control (a check box toggles).
            const int offsetX = x + m_scrollPos.x() - GetColumnLeft(m_currentColumn, -1);
            // Offsets are measured from the cell that is current now, not from the one that was
            // hit. If that cell starts to the right of or below the pointer, an offset is negative
            // and the click is not forwarded.
            const int offsetY = y + m_scrollPos.y() - GetRowTop(m_currentRow);
            CALXCellCtrl* control = GetCurrentCellCtrl();
            if (control && offsetX >= 0 && offsetY >= 0)
                control->ForwardClick(flags, offsetX, offsetY);
        }
    }
    // Remembering the press is what lets OnMouseMove begin a row drag; in other columns a move
    // with the button down extends the selection instead.
    if (column == m_dragColumn)
    {
        m_pressColumn = column;
        m_pressRow = row;
        m_pressPoint = QPoint(x, y);
    }
    m_pHost->SetCapture();
    return true;
}

// Moves just the line; the column keeps its old width until EndColumnResize.
void CALXGrid::MoveTrackingLine(int x)
{
    m_resizeTrackLine.moveLeft(x);
    const GridRect line = GridRect::FromQRect(m_resizeTrackLine);
    m_pHost->ShowTrackingLine(&line);
}

void CALXGrid::OnMouseMove(unsigned flags, int x, int y)
{
    if (!m_pHost)
        return;
    const bool leftDown = flags & MouseKey::LeftButton;
    if (m_bResizing)
    {
        // OnSetCursor renews the hover flag during a resize without testing the border again, and
        // clears it once the pointer is below the header band.
        if (leftDown && m_bBorderHover)
            MoveTrackingLine(x);
        else
        {
            // The button went up where we could not see it: the resize ends here.
            m_bResizing = false;
            EndColumnResize(x + 1);
            m_pHost->ReleaseCapture();
            m_pHost->ShowTrackingLine(nullptr);
        }
        return;
    }
    if (m_bHoldCellCtrl && !leftDown)
        ReleaseHeldCellCtrl(); // the press ended where the grid did not see it
    const int px = x + 1;
    const int py = y + 1;
    const int band = HeaderBandHeight();
    const int fixedWidth = FixedBandWidth();

    if (m_bCornerPressed && (px < -kCornerSlack || py < -kCornerSlack || px > fixedWidth || py > band))
    {
        m_bCornerPressed = false;
        RepaintCorner();
        m_pHost->ReleaseCapture();
    }
    if (m_pressedHeaderColumn >= 0)
    {
        // Below the band the row becomes -1, which cannot match the pressed row and so drops the
        // press. ColumnFromX still needs a usable row, hence the max with 0 in the next call.
        const int headerRow = py <= band ? std::min(RowFromY(py, nullptr), GetFixedRowCount() - 1) : -1;
        const int column = ColumnFromX(px + m_scrollPos.x(), std::max(headerRow, 0), nullptr);
        if (headerRow != m_pressedHeaderRow || column != m_pressedHeaderColumn)
        {
            const int oldColumn = m_pressedHeaderColumn;
            const int oldRow = m_pressedHeaderRow;
            m_pressedHeaderColumn = m_pressedHeaderRow = -1;
            RepaintCell(oldColumn, oldRow);
            m_pHost->ReleaseCapture();
        }
    }
    if (m_pressedRowHeaderRow >= 0)
    {
        const int headerColumn = px <= fixedWidth ? ColumnFromX(px, -1, nullptr) : -1;
        const int row = RowFromY(py + m_scrollPos.y(), nullptr);
        if (headerColumn != m_pressedRowHeaderColumn || row != m_pressedRowHeaderRow)
        {
            const int oldColumn = m_pressedRowHeaderColumn;
            const int oldRow = m_pressedRowHeaderRow;
            m_pressedRowHeaderColumn = m_pressedRowHeaderRow = -1;
            RepaintCell(oldColumn, oldRow);
            m_pHost->ReleaseCapture();
        }
    }

    // Worked out after the checks above, so the same move that drops a header press can already
    // extend the selection.
    const bool headerPressed = m_pressedHeaderColumn >= 0 || m_pressedRowHeaderRow >= 0 || m_bCornerPressed;
    if (leftDown && !headerPressed)
    {
        const GridRect client = ClientRect();
        // Pulls the pointer back into the data area: with a band of 20 and a client bottom of 200,
        // y stays within 21 to 199. The inner max keeps the upper bound from falling below the
        // lower one in a tiny window, which std::clamp does not allow.
        const int cx = std::clamp(px, fixedWidth + 1, std::max(fixedWidth + 1, client.right - 1));
        const int cy = std::clamp(py, band + 1, std::max(band + 1, client.bottom - 1));
        const int column = ColumnFromX(cx + m_scrollPos.x(), -1, nullptr);
        const int row = RowFromY(cy + m_scrollPos.y(), nullptr);
        if (!m_bDragging && column == m_pressColumn && row == m_pressRow)
        {
            const QPoint d = QPoint(px, py) - m_pressPoint;
            if (d.x() * d.x() + d.y() * d.y() > kDragStartDistanceSquared)
            {
                StartRowDrag(column, row, QPoint(px, py));
                return;
            }
        }
        else if (!m_bDragging && (column != m_selEndColumn || row != m_selEndRow))
        {
            // Once the pointer has left the pressed cell the gesture is a selection; forgetting
            // the press keeps a return to that cell from starting a drag.
            m_pressColumn = m_pressRow = -1;
            ExtendSelection(column, row);
        }
    }

    if (m_bDragging)
    {
        const QPoint screen = m_pHost->ClientToScreen(QPoint(x, y));
        m_pHost->MoveDragImage(screen);
        // Position and keys are refreshed before the target is asked, so it judges the current
        // state. For the cursor, Control outranks Shift.
        UpdateDragInfo(flags, screen);
        if (m_pHost->QueryDropTarget(screen, m_pDragInfo) == GRID_DRAG_ACCEPT)
            m_pHost->SetGridCursor((flags & MouseKey::Control) ? GridCursor::DropCopy
                                   : (flags & MouseKey::Shift) ? GridCursor::DropInsert
                                                               : GridCursor::DropMove);
        else
            m_pHost->SetGridCursor(GridCursor::NoDrop);
    }
}

void CALXGrid::UpdateDragInfo(unsigned flags, QPoint screenPoint)
{
    if (!m_pDragInfo)
        return;
    m_pDragInfo->m_screenX = screenPoint.x();
    m_pDragInfo->m_screenY = screenPoint.y();
    m_pDragInfo->m_keyFlags = flags;
}

void CALXGrid::StartRowDrag(int column, int row, QPoint point)
{
    const int dataColumn = column - GetFixedColumnCount();
    const int dataRow = row - GetFixedRowCount();
    // Without colours no drag begins; the press stays recorded, so the next move far enough inside
    // the cell tries again.
    const SCellColours* colours = GetCellColours(dataColumn, dataRow);
    if (!colours)
        return;
    SGridCellText cell;
    GetCellText(&cell, dataColumn, dataRow);
    // A hidden column can have width 0, and QPainter cannot draw on an empty image.
    const int width = std::max(1, GetGridColumnWidth(column, -1));
    const int height = std::max(1, m_rowHeight);
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(colours->m_pOtherFont ? *colours->m_pOtherFont : m_gridFont);
        painter.setPen(Qt::black);
        painter.drawText(QRect(4, 0, width - 4, height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cell.m_text);
    }
    m_pDragInfo = GetDragInfo(dataColumn, dataRow);
    m_bDragging = true;
    // The press became a drag, not a click: the cell's control stays closed.
    m_bHoldCellCtrl = false;
    // The hot spot is the pointer's place inside the cell: with the cell at 120, a scroll of 20
    // and the pointer at 110, it is 10 from the left.
    const QPoint cellTopLeft(GetColumnLeft(column, -1) - m_scrollPos.x(), GetRowTop(row) - m_scrollPos.y());
    m_pHost->BeginDragImage(image, point - cellTopLeft, m_pHost->ClientToScreen(point));
}

// Leaves m_pDragInfo alone, because OnLButtonUp still needs it to decide the drop.
void CALXGrid::EndDragImage()
{
    m_bDragging = false;
    if (m_pHost)
        m_pHost->EndDragImage();
}

void CALXGrid::OnLButtonUp(unsigned flags, int x, int y)
{
    if (!m_pHost)
        return;
    if (m_bDragging)
    {
        EndDragImage();
        // The record belongs to the owner; the grid forgets it once the drop is decided.
        SDragInfo* info = m_pDragInfo;
        bool dropped = false;
        if (info)
        {
            const QPoint screen = m_pHost->ClientToScreen(QPoint(x, y));
            UpdateDragInfo(flags, screen);
            dropped = m_pHost->QueryDropTarget(screen, info) == GRID_DRAG_ACCEPT;
        }
        // Cleared before the owner is called; OnDrop gets the local copy of the pointer. With no
        // record the drag ends as cancelled.
        m_pDragInfo = nullptr;
        m_pHost->SetGridCursor(GridCursor::Arrow);
        if (dropped)
            OnDrop(info);
        else
            OnDragCancelled();
    }
    m_pressColumn = m_pressRow = -1;
    ReleaseHeldCellCtrl();
    if (m_bResizing)
    {
        m_bResizing = false;
        EndColumnResize(x + 1);
        m_pHost->ReleaseCapture();
        m_pHost->ShowTrackingLine(nullptr);
    }
    if (m_bCornerPressed)
    {
        m_bCornerPressed = false;
        RepaintCorner();
        m_pHost->ReleaseCapture();
    }
    if (m_pressedHeaderColumn >= 0)
    {
        // Reached when the pointer has stayed on the pressed header cell, since OnMouseMove drops
        // the press otherwise. The state is cleared and the capture released before the owner's
        // callback, which therefore finds no press pending.
        const int column = m_pressedHeaderColumn;
        const int headerRow = m_pressedHeaderRow;
        m_pressedHeaderColumn = m_pressedHeaderRow = -1;
        RepaintCell(column, headerRow);
        m_pHost->ReleaseCapture();
        OnColumnHeaderRelease(column - GetFixedColumnCount(), headerRow);
    }
    if (m_pressedRowHeaderRow >= 0)
    {
        const int headerColumn = m_pressedRowHeaderColumn;
        const int row = m_pressedRowHeaderRow;
        m_pressedRowHeaderColumn = m_pressedRowHeaderRow = -1;
        RepaintCell(headerColumn, row);
        m_pHost->ReleaseCapture();
        OnRowHeaderRelease(headerColumn, row - GetFixedRowCount());
    }
    m_pHost->ReleaseCapture();
}

void CALXGrid::ReleaseHeldCellCtrl()
{
    if (!m_bHoldCellCtrl)
        return;
    m_bHoldCellCtrl = false;
    PlaceCellCtrl(m_currentColumn, m_currentRow);
}

// Ends a running drag without asking the drop target; when none is running it does nothing, so no
// cancel callback is sent.
void CALXGrid::CancelDrag()
{
    if (!m_bDragging)
        return;
    EndDragImage();
    m_pDragInfo = nullptr;
    m_pressColumn = m_pressRow = -1;
    if (m_pHost)
        m_pHost->SetGridCursor(GridCursor::Arrow);
    OnDragCancelled();
}

bool CALXGrid::OnLButtonDblClk(unsigned flags, int x, int y)
{
    if (!m_pHost)
        return false;
    x += 1;
    y += 1;
    const int band = HeaderBandHeight();
    const int fixedWidth = FixedBandWidth();
    if (IsPastLastCell(x, y))
        return false;
    if (y <= band && x >= fixedWidth)
    {
        // Records a header press as a single click does, so the following button release also
        // reaches OnColumnHeaderRelease.
        const QPoint cell = PressColumnHeader(x, y);
        OnColumnHeaderDblClk(cell.x() - GetFixedColumnCount(), cell.y());
        return true;
    }
    if (x <= fixedWidth && y > band)
    {
        const QPoint cell = PressRowHeader(x, y);
        OnRowHeaderDblClk(cell.x(), cell.y() - GetFixedRowCount());
        return true;
    }
    // An axis over a fixed band keeps the current cell's value (the corner re-activates the current cell).
    const int column = x > fixedWidth ? ColumnFromX(x + m_scrollPos.x(), -1, nullptr) : m_currentColumn;
    const int row = y > band ? RowFromY(y + m_scrollPos.y(), nullptr) : m_currentRow;
    return SetCurrentCell(column, row);
}

bool CALXGrid::OnSetCursor(QPoint point, bool inside)
{
    m_bBorderHover = false;
    if (!inside || !m_pHost)
        return false;
    const int x = point.x() + 1;
    const int y = point.y() + 1;
    const int band = HeaderBandHeight();
    // Leaves a few pixels of reach around the borders: with 300 pixels of columns and no scroll,
    // the last border can be caught up to x = 304.
    if (x < FixedBandWidth() - 2 || y > band || x > m_totalColumnWidth + 4 - m_scrollPos.x())
        return false;
    const int headerRow = m_headerHeight > 0 ? std::min(y / m_headerHeight, GetFixedRowCount() - 1) : 0;
    // During a resize the column stays the one first caught, whatever border the pointer passes.
    if (!m_bResizing)
    {
        int column = -1;
        if (!HitTestColumnBorder(x, &column, headerRow))
            return false;
        m_resizeColumn = column;
        m_resizeHeaderRow = headerRow;
    }
    m_bBorderHover = true;
    m_pHost->SetGridCursor(GridCursor::ResizeColumn);
    return true;
}

void CALXGrid::EndColumnResize(int x)
{
    if (m_resizeColumn < 0)
        return;
    // The right edge in scrolled content minus the column's left: x 150, scroll 30 and left 120
    // give a width of 60. Dragging past the left edge gives 0.
    const int width = std::max(0, x + m_scrollPos.x() - GetColumnLeft(m_resizeColumn, m_resizeHeaderRow));
    const bool fixedColumn = m_resizeColumn < GetFixedColumnCount();
    // Fixed columns share this one width, so resizing one of them changes the others too.
    if (fixedColumn)
        m_fixedColumnWidth = width;
    else
        SetColumnWidth(m_resizeColumn - GetFixedColumnCount(), m_resizeHeaderRow, width);
    CALXCellCtrl* control = GetCurrentCellCtrl();
    // Read before hiding the control, which is put back at the end, when the new widths and scroll
    // range are in place.
    const bool wasEnabled = control && control->IsEnabled();
    if (control)
        control->Hide();
    RecalcScrollRange();
    Notify(WM_GRID_COLUMN_RESIZED, m_pHost ? m_pHost->WindowParam() : 0, 0);
    if (m_bTakeFocus && m_pHost)
        m_pHost->SetFocus();
    if (fixedColumn && m_pHost)
        m_pHost->InvalidateAll();
    if (wasEnabled)
        PlaceCellCtrl(m_currentColumn, m_currentRow);
}
