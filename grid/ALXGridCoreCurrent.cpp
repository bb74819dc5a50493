// The current cell of the grid engine and the in-place control that edits it.
#include "grid/ALXCellCtrl.h"
#include "grid/ALXGridCore.h"
#include "grid/GridMessages.h"

// Looks up by the cell that is current at the moment of the call, so the answer may change once
// m_currentColumn or m_currentRow is assigned.
CALXCellCtrl* CALXGridCore::GetCurrentCellCtrl() const
{
    return GetCellCtrl(GetCurrentDataColumn(), GetCurrentDataRow());
}

// True means no typed input is left unsaved; false means it was rejected. With force the control
// closes either way and rejected input is dropped. Without force it stays open and modified, so
// the input can be corrected.
bool CALXGridCore::EndCellEdit(bool force)
{
    CALXCellCtrl* control = GetCurrentCellCtrl();
    if (!control)
        return true;
    // Untouched controls skip validation and commit, so merely visiting a cell writes nothing
    // back.
    if (!control->IsModified())
    {
        control->Hide();
        return true;
    }
    if (!control->Validate())
    {
        if (force)
        {
            control->SetModify(false);
            control->Hide();
        }
        return false;
    }
    // Writes to the cell that is still current, which is why SetCurrentCell calls this before it
    // assigns the new position.
    const bool committed = CommitCell(GetCurrentDataColumn(), GetCurrentDataRow());
    if (!committed && !force)
        return false;
    // A failed commit gets this far only with force. Clearing the flag stops the next EndCellEdit
    // from trying the same input again.
    control->SetModify(false);
    control->Hide();
    return committed;
}

// False means the target is no data cell and nothing changed. True does not promise a move: if the
// open edit refuses to end, the old cell stays current and the remaining steps run for it,
// scrolling it back into view and placing its control again.
bool CALXGridCore::SetCurrentCell(int column, int row)
{
    if (!IsDataCell(column, row))
        return false;
    const int fixedColumns = GetFixedColumnCount();
    const int fixedRows = GetFixedRowCount();

    const CellRange oldSelection = m_selection;
    const int oldColumn = m_currentColumn;
    const int oldRow = m_currentRow;
    const bool rowMode = GetGridStyle() & GridStyle::RowMode;
    // A control open on the cell that stays current, untouched and showing the cell's value, stays open:
    // closing and opening it again would send the focus out and back and repaint it.
    const bool stays = column == oldColumn && row == oldRow && IsCellCtrlUpToDate();
    // Dereferenced only when stays is set, and then IsCellCtrlUpToDate has already found it
    // non-null.
    CALXCellCtrl* const open = GetCurrentCellCtrl();
    const bool ended = stays || EndCellEdit(false);
    if (ended)
    {
        m_currentColumn = m_selEndColumn = column;
        m_currentRow = m_selEndRow = row;
        if (row != oldRow)
            OnCurrentRowChanged(row - fixedRows);
        if (m_bTakeFocus && m_pHost && !(stays && open->HasFocus()))
            m_pHost->SetFocus();
    }
    OnCurrentCellChanged(GetCurrentDataColumn(), GetCurrentDataRow());

    const bool rowChanged = m_currentRow != oldRow;
    const bool columnChanged = m_currentColumn != oldColumn;
    // With the control staying open over a selection of just its cell, the cell and its headers look as they
    // did, unless the view scrolls.
    const bool sameLook = stays && oldSelection.left == column && oldSelection.right == column &&
                          oldSelection.top == row && oldSelection.bottom == row;
    // The last fixed column marks the current row, so the old row's headers must be drawn again
    // without the marker.
    if (rowChanged)
        for (int c = 0; c < fixedColumns; ++c)
            RepaintCell(c, oldRow);
    if (rowMode && rowChanged)
        RepaintRow(oldRow);
    else if (!sameLook)
    {
        m_selection = {m_currentColumn, m_currentRow, m_currentColumn, m_currentRow};
        if (GetGridStyle() & GridStyle::MultiSelect)
            RepaintRange(oldSelection);
        RepaintCell(oldColumn, oldRow);
        if (columnChanged)
            RepaintCell(oldColumn, fixedRows - 1);
    }

    const QPoint before = m_scrollPos;
    // Has to come before PlaceCellCtrl, which derives the control's position from m_scrollPos.
    ScrollIntoView(m_currentColumn, m_currentRow);

    if (CALXCellCtrl* control = GetCurrentCellCtrl())
    {
        // A control that closed opens on the value of its cell, also on the same cell, whose rows may have
        // been read again meanwhile. One that refused to close keeps what was typed into it.
        if (ended && !stays)
            LoadCellCtrl(GetCurrentDataColumn(), GetCurrentDataRow(), control);
    }
    else
    {
        const int dataColumn = GetCurrentDataColumn();
        const int dataRow = GetCurrentDataRow();
        control = CreateCellCtrl(dataColumn, dataRow, GetCellCtrlStyle(dataColumn, dataRow), 0);
        if (control)
        {
            SetCellCtrl(dataColumn, dataRow, control);
            LoadCellCtrl(dataColumn, dataRow, control);
        }
    }

    if (!sameLook || before != m_scrollPos)
    {
        if (rowChanged || before.y() == m_scrollPos.y())
            for (int c = 0; c < fixedColumns; ++c)
                RepaintCell(c, m_currentRow);
        if (rowMode && rowChanged)
            RepaintRow(m_currentRow);
        else
        {
            RepaintCell(m_currentColumn, m_currentRow);
            if (columnChanged || before.x() == m_scrollPos.x())
                RepaintCell(m_currentColumn, fixedRows - 1);
        }
    }

    Notify(WM_GRID_CURCELL_CHANGED, m_pHost ? m_pHost->WindowParam() : 0, 0);
    // Uses the members, not the arguments: after a refused edit the current cell is still the old
    // one.
    PlaceCellCtrl(m_currentColumn, m_currentRow);
    return true;
}

bool CALXGridCore::IsCellCtrlUpToDate()
{
    CALXCellCtrl* control = GetCurrentCellCtrl();
    // Rows can disappear while a control is open. The range test keeps GetCellText from being
    // asked for a cell that is gone.
    if (!control || !control->IsShown() || control->IsModified() ||
        !IsDataCell(m_currentColumn, m_currentRow))
        return false;
    SGridCellText cell;
    GetCellText(&cell, GetCurrentDataColumn(), GetCurrentDataRow());
    // Both parts: a check box or a list shows its value, not its text.
    const SGridCellText shown = control->GetValue();
    return shown.m_text == cell.m_text && shown.m_value == cell.m_value;
}

// Takes grid coordinates. With one header row and 10 data rows, rows 1 to 10 pass; 0 is a header,
// and 11 fails against 10 + 1.
bool CALXGridCore::IsDataCell(int column, int row) const
{
    const int fixedColumns = GetFixedColumnCount();
    const int fixedRows = GetFixedRowCount();
    return column >= fixedColumns && column < GetColumnCount(-1) + fixedColumns && row >= fixedRows &&
           row < GetRowCount() + fixedRows;
}

bool CALXGridCore::SetCurrentDataCell(int column, int row)
{
    return SetCurrentCell(column + GetFixedColumnCount(), row + GetFixedRowCount());
}

bool CALXGridCore::SetCurrentDataColumn(int column)
{
    return SetCurrentDataCell(column, GetCurrentDataRow());
}

bool CALXGridCore::SetCurrentDataRow(int row)
{
    return SetCurrentDataCell(GetCurrentDataColumn(), row);
}

// Nothing is clamped: on the last of 10 data rows this asks for grid row 11, and SetCurrentCell
// returns false without moving.
bool CALXGridCore::MoveToNextDataRow()
{
    return SetCurrentDataCell(GetCurrentDataColumn(), GetCurrentDataRow() + 1);
}

// Settles both axes first, then scrolls at most once. A cell that is fully visible between the
// fixed bands and the client edges leaves the view alone.
void CALXGridCore::ScrollIntoView(int column, int row)
{
    const GridRect client = ClientRect();
    const int fixedWidth = FixedBandWidth();
    const int band = HeaderBandHeight();
    int x = m_scrollPos.x();
    int y = m_scrollPos.y();
    bool move = false;

    if (GetColumnX(column, -1) < fixedWidth - 1)
    {
        // Puts the column directly after the fixed band: with left 58 and a band of 8, x is 50 and
        // GetColumnX becomes 7, the band's last pixel.
        x = GetColumnLeft(column, -1) - fixedWidth;
        move = true;
    }
    else if (GetColumnX(column + 1, -1) - 1 > client.right - 1)
    {
        // A column wider than the visible data area shows its left part.
        x = GetGridColumnWidth(column, -1) > client.Width() - fixedWidth
                ? GetColumnLeft(column, -1) - fixedWidth
                : GetColumnLeft(column + 1, -1) - client.Width();
        move = true;
    }
    if (GetRowY(row) < band - 1)
    {
        y = GetRowTop(row) - band;
        move = true;
    }
    else if (GetRowY(row + 1) - 1 > client.bottom - 1)
    {
        // Puts the row's lower border on the last client line: with the next row's top at 112 and
        // a client height of 100, y is 12 and 112 - 12 - 1 = 99. A row taller than the room below
        // the headers shows its top instead.
        y = m_rowHeight > client.Height() - band ? GetRowTop(row) - band
                                                 : GetRowTop(row + 1) - client.Height();
        move = true;
    }
    if (move)
        ScrollToPosition(std::max(0, x), std::max(0, y));
}

void CALXGridCore::PlaceCellCtrl(int column, int row)
{
    if (row < GetFixedRowCount() || m_bHoldCellCtrl)
        return;
    const int dataColumn = column - GetFixedColumnCount();
    const int dataRow = row - GetFixedRowCount();
    CALXCellCtrl* control = GetCellCtrl(dataColumn, dataRow);
    if (!control)
        return;
    int x = GetColumnX(column, -1);
    int width = GetGridColumnWidth(column, -1);
    if (HasCellImage(dataColumn, dataRow))
    {
        QSize size;
        GetCellImageSize(dataColumn, dataRow, &size);
        // An image 16 wide in a column at x 7, width 80, leaves the control x 25 and width 62.
        x += size.width() + 2;
        width -= size.width() + 2;
    }
    control->Show(x, GetRowY(row), width, m_rowHeight);
}
