// The multi-cell selection, the keyboard and the arrival of the focus.
#include "grid/ALXCellCtrl.h"
#include "grid/ALXGridCore.h"
#include "grid/GridMessages.h"

#include <algorithm>

namespace
{
// Moves one axis of the selection towards the new end `end`, given the current cell `current` and the
// previous end `oldEnd`.
void AdjustAxis(int& low, int& high, int current, int end, int oldEnd)
{
    // The current cell stays one end of the range. From 5 to 8 with current 5, a new end of 6
    // gives 5 to 6, and a new end of 3 flips it to 3 to 5. An end inside the range that equals the
    // old one changes nothing, which SelectRange relies on.
    if (end < low)
    {
        low = end;
        high = current;
    }
    else if (end > high)
    {
        low = current;
        high = end;
    }
    else if (end > oldEnd)
        low = std::min(end, current);
    else if (end < oldEnd)
        high = std::max(end, current);
}
} // namespace

// A negative right or bottom marks an empty range. The + 1 takes in the border line shared with
// the next cell.
void CALXGridCore::RepaintRange(const CellRange& range)
{
    if (!m_pHost || range.right < 0 || range.bottom < 0)
        return;
    const GridRect client = ClientRect();
    const GridRect cells{GetColumnX(range.left, -1), GetRowY(range.top), GetColumnX(range.right + 1, -1) + 1,
                         GetRowY(range.bottom + 1) + 1};
    const GridRect visible = cells.Intersected(client);
    if (!visible.IsEmpty())
        m_pHost->Invalidate(visible);
}

// Moves the free end of the selection while the current cell stays as the anchor. Without
// MultiSelect it is a plain move of the current cell. If EndCellEdit returns false, the end keeps
// its place.
bool CALXGridCore::ExtendSelection(int column, int row)
{
    if (!(GetGridStyle() & GridStyle::MultiSelect))
        return SetCurrentCell(column, row);
    if (!IsDataCell(column, row))
        return false;

    const int oldEndColumn = m_selEndColumn;
    const int oldEndRow = m_selEndRow;
    const CellRange old = m_selection;
    if (EndCellEdit(false))
    {
        m_selEndColumn = column;
        m_selEndRow = row;
    }
    if (m_bTakeFocus && m_pHost)
        m_pHost->SetFocus();

    if (m_selection.right < 0 || m_selection.bottom < 0)
        m_selection = {m_selEndColumn, m_selEndRow, m_selEndColumn, m_selEndRow};
    else
    {
        AdjustAxis(m_selection.left, m_selection.right, m_currentColumn, m_selEndColumn, oldEndColumn);
        AdjustAxis(m_selection.top, m_selection.bottom, m_currentRow, m_selEndRow, oldEndRow);
    }

    const int fixedRows = GetFixedRowCount();
    const bool endColumnChanged = m_selEndColumn != oldEndColumn;
    // The old range is invalidated before ScrollIntoView and the new one after it, since
    // RepaintRange works with the client positions of the moment.
    RepaintRange(old);
    RepaintCell(oldEndColumn, oldEndRow);
    if (endColumnChanged)
        RepaintCell(oldEndColumn, fixedRows - 1);

    const QPoint before = m_scrollPos;
    ScrollIntoView(m_selEndColumn, m_selEndRow);

    RepaintRange(m_selection);
    RepaintCell(m_selEndColumn, m_selEndRow);
    if (endColumnChanged || before.x() == m_scrollPos.x())
        RepaintCell(m_selEndColumn, fixedRows - 1);

    Notify(WM_GRID_SELECTION_CHANGED, m_pHost ? m_pHost->WindowParam() : 0, 0);
    return true;
}

// The arguments come as left, right, top, bottom, while CellRange is filled as left, top, right,
// bottom. A negative right or bottom reduces the selection to the current cell.
bool CALXGridCore::SelectRange(int left, int right, int top, int bottom)
{
    if (!(GetGridStyle() & GridStyle::MultiSelect))
        return false;
    EndCellEdit(false);
    if (m_bTakeFocus && m_pHost)
        m_pHost->SetFocus();

    const CellRange old = m_selection;
    if (right < 0 || bottom < 0)
        m_selection = {m_currentColumn, m_currentRow, m_currentColumn, m_currentRow};
    else
        m_selection = {left, top, right, bottom};
    // With the end already at left and top, ExtendSelection sees no movement and keeps the range;
    // it still scrolls, repaints and notifies.
    m_selEndColumn = left;
    m_selEndRow = top;
    // The current cell stays inside the selection; the owner hears of it through the notification below.
    m_currentColumn =
        std::clamp(m_currentColumn, m_selection.left, std::max(m_selection.left, m_selection.right));
    // std::clamp needs a low bound that does not exceed the high one; the inner max ensures that
    // for a range given back to front.
    m_currentRow = std::clamp(m_currentRow, m_selection.top, std::max(m_selection.top, m_selection.bottom));
    RepaintRange(old);
    return ExtendSelection(left, top);
}

int CALXGridCore::PageRows() const
{
    // The page height is only known while a vertical bar is needed; otherwise the client height is the page.
    int height = m_pageSize.height();
    if (height <= 0)
        height = ClientRect().Height();
    // A page of 200 with rows of 20 and one fixed row moves 9 rows. The minimum of 1 below keeps
    // the page keys working in a very low window.
    const int rows = m_rowHeight > 0 ? height / m_rowHeight - GetFixedRowCount() : 1;
    return std::max(1, rows);
}

// True means the key is used up. FilterKey passes the result on to Qt, so false lets the key
// travel further.
bool CALXGridCore::OnKeyDown(unsigned key)
{
    // A key ends the wait for a press in the drag column to become a click.
    m_bHoldCellCtrl = false;
    const bool shift = m_pHost && m_pHost->IsShiftDown();
    const int column = m_currentColumn;
    const int row = m_currentRow;
    const int dataColumn = GetCurrentDataColumn();
    const int dataRow = GetCurrentDataRow();
    switch (key)
    {
    case GridKey::Tab:
        SetCurrentCell(shift ? column - 1 : column + 1, row);
        return true;
    case GridKey::Return:
        // In the last row Enter stays and shows the control again, after committing its value.
        if (!MoveToNextDataRow())
            SetCurrentCell(column, row);
        return true;
    // Pressing a modifier by itself must not fall into the default case, which sets the current
    // cell again.
    case GridKey::Shift:
    case GridKey::Control:
        return true;
    case GridKey::Escape:
        CancelDrag();
        return true;
    case GridKey::PageUp:
        SetCurrentDataCell(dataColumn, std::max(0, dataRow - PageRows()));
        return true;
    case GridKey::PageDown:
        SetCurrentDataCell(dataColumn, std::min(GetRowCount() - 1, dataRow + PageRows()));
        return true;
    case GridKey::End:
        SetCurrentDataCell(GetColumnCount(-1) - 1, dataRow);
        return true;
    case GridKey::Home:
        SetCurrentDataCell(0, dataRow);
        return true;
    case GridKey::Left:
        // With Shift the step is taken from the selection's end, not from the current cell.
        if (shift)
            ExtendSelection(m_selEndColumn - 1, m_selEndRow);
        else
            SetCurrentCell(column - 1, row);
        return true;
    case GridKey::Up:
        if (shift)
            ExtendSelection(m_selEndColumn, m_selEndRow - 1);
        else
            SetCurrentCell(column, row - 1);
        return true;
    case GridKey::Right:
        if (shift)
            ExtendSelection(m_selEndColumn + 1, m_selEndRow);
        else
            SetCurrentCell(column + 1, row);
        return true;
    case GridKey::Down:
        if (shift)
            ExtendSelection(m_selEndColumn, m_selEndRow + 1);
        else
            MoveToNextDataRow();
        return true;
    default:
        SetCurrentCell(column, row);
        return false;
    }
}

// With a control open, focus from another window sets the current cell again if one cell is
// selected; a larger selection stays as it is. Without a control the selection end is set again
// instead.
void CALXGridCore::OnSetFocus(bool fromOtherWindow)
{
    if (!GetCurrentCellCtrl())
    {
        ExtendSelection(m_selEndColumn, m_selEndRow);
        return;
    }
    const bool singleCell = m_selection.left == m_selection.right && m_selection.top == m_selection.bottom;
    if (fromOtherWindow && singleCell)
        SetCurrentCell(m_currentColumn, m_currentRow);
}
