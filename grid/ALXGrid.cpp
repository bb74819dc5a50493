/*
 * Answers the engine's questions about cells from one record per column, with the rows known just
 * as a count. A column's control is made on demand from the kind and style in its record, entered
 * there through SetCellCtrl and destroyed with the record. Row changes follow a fixed path: the
 * owner changes its data, then the control is reloaded, the pixels are shifted, the count is set
 * and the layout recalculated. Parameters here are mostly data indexes, whereas the current cell
 * and the selection are grid indexes that also count the fixed rows and columns.
 */
#include "grid/ALXGrid.h"

#include "grid/ALXButtonCtrl.h"
#include "grid/ALXCellCtrl.h"
#include "grid/ALXColourCtrl.h"
#include "grid/ALXComboBoxCtrl.h"
#include "grid/ALXEditCtrl.h"
#include "grid/ALXMultiLineEditCtrl.h"
#include "grid/GridMessages.h"
#include "grid/VuvuzaButtonCtrl.h"

#include <QtGlobal>
#include <algorithm>

CALXGrid::CALXGrid()
{
    m_bHasFocus = false;
}

CALXGrid::~CALXGrid()
{
    // A column record has no destructor that frees its control, so the controls must go before the
    // vector does. Any derived part is already gone here, so the virtual DestroyCellCtrl resolves
    // to this class's version.
    DeleteAllColumns();
}

// An index outside the columns is a caller's mistake; it is logged and answered neutrally, never thrown
// through the window's event handlers.
ColInfo* CALXGrid::Column(int column)
{
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
    {
        qWarning("grid: column %d outside 0..%d", column, static_cast<int>(m_columns.size()) - 1);
        return nullptr;
    }
    // The pointer leads into the vector, so inserting or erasing a column makes it invalid; do not
    // keep it across such a call.
    return &m_columns[static_cast<std::size_t>(column)];
}

const ColInfo* CALXGrid::Column(int column) const
{
    // Shares the range check and the log entry of the other overload; nothing is changed through
    // the cast, and the result is const again.
    return const_cast<CALXGrid*>(this)->Column(column);
}

int CALXGrid::GetColumnWidth(int column, int row) const
{
    // Checks the range itself instead of using Column, so an index outside the columns yields
    // width 0 without a log entry. The row plays no part, as a column has one width for all rows.
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return 0;
    return m_columns[static_cast<std::size_t>(column)].m_width;
}

void CALXGrid::SetColumnWidth(int column, int row, int width)
{
    if (column < 0)
        return;
    if (ColInfo* info = Column(column))
        info->m_width = width;
    if (m_pHost)
        m_pHost->InvalidateAll();
}

// The style matters just for the edit kind, where it picks the multi-line control. The object
// returned has no window until CreateCellCtrl calls Create on it.
CALXCellCtrl* CALXGrid::NewCellCtrlOfKind(std::uint8_t kind, unsigned style)
{
    switch (kind)
    {
    case CellCtrlKind::Edit:
        if (style & CellCtrlStyle::EditMultiLine)
            return new CALXMultiLineEditCtrl;
        return new CALXEditCtrl;
    case CellCtrlKind::CheckButton:
        return new CALXButtonCtrl;
    case CellCtrlKind::ComboBox:
        return new CALXComboBoxCtrl;
    case CellCtrlKind::ColourButton:
        return new CALXColourCtrl;
    case CellCtrlKind::ReleaseButton:
        return new CVuvuzaButtonCtrl;
    default:
        return nullptr;
    }
}

CALXCellCtrl* CALXGrid::CreateCellCtrl(int column, int row, unsigned style, int id)
{
    ColInfo* info = Column(column);
    if (!info)
        return nullptr;
    // A column has one control for all its rows, so a repeated request gets the existing one, and
    // its style and id arguments have no effect.
    if (info->m_pCtrl)
        return info->m_pCtrl;
    // An id of 0 means the one kept in the record. Whichever is used is written back, even when
    // the kind turns out to have no control.
    if (id == 0)
        id = info->m_ctrlId;
    info->m_ctrlId = id;
    CALXCellCtrl* control = NewCellCtrlOfKind(info->m_ctrlKind, style);
    if (!control)
        return nullptr;
    control->Create(style, m_pHost ? m_pHost->Window() : nullptr, id);
    control->Enable(false);
    control->SetFocusFrame(&m_colours.m_focusFrame);
    control->SetFont(&m_gridFont, true);
    // The control is not yet in the record. Until SetCellCtrl enters it, DestroyCellCtrl cannot
    // find it and another call here would make a second one.
    return control;
}

void CALXGrid::SetCellCtrl(int column, int row, CALXCellCtrl* control)
{
    if (ColInfo* info = Column(column))
        info->m_pCtrl = control;
}

CALXCellCtrl* CALXGrid::GetCellCtrl(int column, int row) const
{
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return nullptr;
    return m_columns[static_cast<std::size_t>(column)].m_pCtrl;
}

unsigned CALXGrid::GetCellCtrlStyle(int column, int row) const
{
    const ColInfo* info = Column(column);
    return info ? info->m_ctrlStyle : kChildWindowStyle;
}

bool CALXGrid::CommitCell(int column, int row)
{
    // The parent hears of the commit before the grid's own hook runs. Its reply is not used, so
    // this version does not refuse a commit.
    Notify(WM_GRID_CELL_COMMITTED, static_cast<std::uintptr_t>(column), row);
    OnCellCommitted(column, row);
    return true;
}

bool CALXGrid::HasCellImage(int column, int row) const
{
    const ColInfo* info = Column(column);
    return info && info->m_imageKind != CellImage::None;
}

int CALXGrid::GetCellImageKind(int column, int row) const
{
    const ColInfo* info = Column(column);
    return info ? info->m_imageKind : CellImage::None;
}

bool CALXGrid::GetCellImageSize(int column, int row, QSize* size) const
{
    const ColInfo* info = Column(column);
    // The size is written in either case, 0 by 0 for an unknown column. The result tells whether
    // the column exists, not whether it has an image.
    if (size)
        *size = info ? QSize(info->m_imageWidth, info->m_imageHeight) : QSize(0, 0);
    return info != nullptr;
}

void CALXGrid::GetCellFormat(SCellFormat* format, int column, int row) const
{
    if (!format)
        return;
    const ColInfo* info = Column(column);
    if (!info)
    {
        *format = SCellFormat{};
        return;
    }
    *format = SCellFormat{info->m_cellFormat, info->m_lookType, info->m_lookState, info->m_imageKind};
}

void CALXGrid::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (cell)
        *cell = SGridCellText{};
}

void CALXGrid::GetColumnHeaderText(SGridCellText* cell, int column, int headerRow) const
{
    if (!cell)
        return;
    // The header format travels in the numeric value beside the title. The header row is not
    // looked at, so with several header rows each gets the same title.
    const ColInfo* info = Column(column);
    cell->m_text = info ? info->m_title : QString();
    cell->m_value = info ? static_cast<int>(info->m_headerFormat) : 0;
}

bool CALXGrid::DestroyCellCtrl(int column)
{
    ColInfo* info = Column(column);
    if (!info || !info->m_pCtrl)
        return true;
    // The kind decides who frees the control, so it must still be the one the control was made
    // with; SetColumnCtrl keeps to that by refusing a change while a control exists.
    switch (info->m_ctrlKind)
    {
    case CellCtrlKind::Edit:
    case CellCtrlKind::CheckButton:
    case CellCtrlKind::ComboBox:
    case CellCtrlKind::ColourButton:
    case CellCtrlKind::ReleaseButton:
        info->m_pCtrl->DestroyWindow();
        delete info->m_pCtrl;
        break;
    default:
        break; // a control of another kind belongs to the owner that created it
    }
    // Cleared for the foreign control as well, so a second call finds nothing to free and a later
    // request can make a new control.
    info->m_pCtrl = nullptr;
    return true;
}

int CALXGrid::GetColumnCtrlId(int column, int row) const
{
    const ColInfo* info = Column(column);
    return info ? info->m_ctrlId : 0;
}

int CALXGrid::InsertColumn(int index, int width, const QString& title, unsigned cellFormat,
                           unsigned headerFormat, int lookType, unsigned lookState, int ctrlId)
{
    ColInfo info;
    info.m_title = title;
    info.m_headerFormat = headerFormat;
    info.m_cellFormat = cellFormat;
    info.m_lookType = lookType;
    info.m_lookState = lookState;
    info.m_ctrlId = ctrlId;
    info.m_width = width;
    // With three columns, index -1 inserts at 0 and index 10 appends at 3. The clamped index is
    // returned, so callers should use the result rather than what they passed.
    index = std::clamp(index, 0, static_cast<int>(m_columns.size()));
    m_columns.insert(m_columns.begin() + index, info);
    return index;
}

int CALXGrid::AppendColumn(int width, const QString& title, unsigned cellFormat, unsigned headerFormat,
                           int lookType, unsigned lookState, int ctrlId)
{
    return InsertColumn(static_cast<int>(m_columns.size()), width, title, cellFormat, headerFormat, lookType,
                        lookState, ctrlId);
}

int CALXGrid::AddColumn(const ColInfo& column)
{
    m_columns.push_back(column);
    // A copied record never shares the control of the column it was copied from.
    m_columns.back().m_pCtrl = nullptr;
    return static_cast<int>(m_columns.size()) - 1;
}

bool CALXGrid::SetColumnCtrl(int column, std::uint8_t kind, unsigned style, int id)
{
    ColInfo* info = Column(column);
    // The kind and style are read when the control is created, so they must be set before that;
    // afterwards the call fails and leaves the record as it was.
    if (!info || info->m_pCtrl)
        return false;
    info->m_ctrlKind = kind;
    info->m_ctrlStyle = style;
    // An explicit id wins, an id already in the record is kept otherwise, and a column with
    // neither gets one from its position: column 3 takes kCellCtrlIdBase + 3.
    if (id != 0)
        info->m_ctrlId = id;
    else if (info->m_ctrlId == 0)
        info->m_ctrlId = kCellCtrlIdBase + column;
    return true;
}

void CALXGrid::DeleteColumn(int column)
{
    if (!Column(column))
        return;
    // The current column moves while the record still exists and the indexes still hold. Deleting
    // column 2 makes column 1 current; deleting column 0 leaves the current column at 0.
    SetCurrentDataColumn(std::max(column - 1, 0));
    // The record goes, so its control goes with it; nothing else would ever free it.
    DestroyCellCtrl(column);
    m_columns.erase(m_columns.begin() + column);
    if (m_pHost)
        m_pHost->InvalidateAll();
}

void CALXGrid::DeleteAllColumns()
{
    // Clearing the vector would just drop the pointers, so the controls are destroyed first.
    for (int column = 0; column < static_cast<int>(m_columns.size()); ++column)
        DestroyCellCtrl(column);
    m_columns.clear();
    SetCurrentDataColumn(0);
}

bool CALXGrid::GetColumnInfo(ColInfo* info, int column) const
{
    // The copy carries the control pointer too, but not its ownership: it must not be deleted
    // through the copy and goes stale once the column is deleted.
    const ColInfo* record = Column(column);
    if (!record || !info)
        return false;
    *info = *record;
    return true;
}

void CALXGrid::SetRowCount(int count, bool notify)
{
    // An unchanged count sends no message. Otherwise just the number changes here; the scroll
    // range and the current cell are left to the caller.
    if (count == m_rowCount)
        return;
    m_rowCount = count;
    if (notify && m_pHost)
        m_pHost->PostToParent(WM_GRID_ROWCOUNT_CHANGED, m_pHost->WindowParam(), count);
}

void CALXGrid::RowsReplaced(int count, bool repaint)
{
    SetRowCount(count, true);
    // A grid row, counted with the header rows. With one header row, 5 rows give 5; an empty grid
    // is treated as having one row and gives 1, so the current cell still has a place below the
    // header.
    const int lastRow = GetFixedRowCount() + std::max(count, 1) - 1;
    if (m_currentRow > lastRow)
    {
        if (CALXCellCtrl* control = GetCurrentCellCtrl())
        {
            // The typed text belonged to a row that no longer exists, so its modified mark is
            // dropped before the control closes.
            control->SetModify(false);
            control->Hide();
        }
        m_currentRow = m_selEndRow = lastRow;
        // The old selection may reach beyond the rows, so it shrinks to the current cell.
        m_selection = {m_currentColumn, m_currentRow, m_currentColumn, m_currentRow};
    }
    // The current cell is drawn from its closed control's value: the control takes the value of the row
    // that is there now, not that of the row it last showed.
    if (CALXCellCtrl* control = GetCurrentCellCtrl(); control && count > 0 && !control->IsShown())
        LoadCellCtrl(GetCurrentDataColumn(), GetCurrentDataRow(), control);
    RecalcLayout();
    if (repaint && m_pHost)
        m_pHost->InvalidateAll();
}

// Moves the pixels already on the screen instead of painting all rows again. The row is a data
// row, and the call must come before the layout is recalculated, since that can change the scroll
// position.
void CALXGrid::ShiftRowsOnScreen(int row, int count, bool insert, int oldCurrentRow)
{
    if (!m_pHost)
        return;
    const GridRect client = m_pHost->ClientRect();
    const int band = HeaderBandHeight();
    const int gridRow = row + GetFixedRowCount();
    const int top = GetRowY(gridRow);
    // The change begins above the visible rows, so there is no edge on the screen to scroll from
    // and everything below the header is painted again.
    if (top < band - 1)
    {
        m_pHost->Invalidate({client.left, band, client.right, client.bottom});
        return;
    }
    const int shift = count * m_rowHeight;
    m_pHost->ScrollContent(0, insert ? shift : -shift, {client.left, top, client.right, client.bottom});
    InvalidateRowRect(insert ? gridRow + 1 : gridRow);

    // The scroll moved pixels that belong to row numbers rather than to the data: the current row's frame,
    // marker and open control, and the selection. Where they landed, and the rows they belong to now, are
    // painted again.
    const auto landed = [&](int oldRow)
    {
        // Inserting 2 rows at grid row 3 takes the pixels of row 5 to row 7, while those of row 2
        // stay.
        if (insert)
            return oldRow >= gridRow ? oldRow + count : oldRow;
        // Deleting 2 rows at grid row 3 takes row 6 to row 4; a deleted row such as 4 keeps its
        // own number.
        return oldRow >= gridRow + count ? oldRow - count : oldRow;
    };
    InvalidateRowSpan(landed(oldCurrentRow), landed(oldCurrentRow));
    InvalidateRowSpan(m_currentRow, m_currentRow);
    if (GetGridStyle() & GridStyle::MultiSelect)
    {
        InvalidateRowSpan(landed(m_selection.top), landed(m_selection.bottom));
        InvalidateRowSpan(m_selection.top, m_selection.bottom);
    }
}

void CALXGrid::InvalidateRowSpan(int first, int last)
{
    const GridRect client = m_pHost->ClientRect();
    // Reaches one pixel beyond the rows on both sides: rows starting at 60 and 78 with height 18
    // give 59 to 97. A reversed span or one outside the client area is ignored. The host must be
    // set.
    const GridRect rect{client.left, GetRowY(first) - 1, client.right, GetRowY(last) + m_rowHeight + 1};
    if (first <= last && !rect.Intersected(client).IsEmpty())
        m_pHost->Invalidate(rect);
}

void CALXGrid::InsertRows(int row, int count)
{
    if (count <= 0)
        return;
    CALXCellCtrl* control = GetCurrentCellCtrl();
    // m_rowCount is still the old count here; with no rows before the insertion there was no
    // current row whose value could be loaded.
    if (control && m_rowCount > 0)
        LoadCellCtrl(GetCurrentDataColumn(), GetCurrentDataRow(), control);
    // Worked out before the shift and the recalculation, either of which may alter what is in
    // view.
    const bool aboveView = GetRowY(row + GetFixedRowCount()) < HeaderBandHeight() - 1;
    ShiftRowsOnScreen(row, count, true, m_currentRow);
    const int oldCount = m_rowCount;
    SetRowCount(count + m_rowCount, true);
    RecalcLayout();
    if (aboveView)
        SetCurrentCell(m_currentColumn, m_currentRow);
    // An insertion among the rows keeps the current row number and puts the control back in place.
    // Appending moves to the new last row: 5 rows plus 2 under one header row make grid row 7
    // current.
    if (row < oldCount)
        PlaceCellCtrl(m_currentColumn, m_currentRow);
    else
        SetCurrentCell(m_currentColumn, m_rowCount + GetFixedRowCount() - 1);
}

void CALXGrid::DeleteRows(int row, int count)
{
    if (count <= 0)
        return;
    count = std::min(count, m_rowCount);
    const int oldCurrentRow = m_currentRow;
    // Keeps the current row within what will remain: deleting 2 of 5 rows under one header row
    // limits it to grid row 3. This comes before the control is loaded, so that the value is taken
    // from the row it will stand on.
    m_currentRow = std::min(m_currentRow, m_rowCount + GetFixedRowCount() - count - 1);
    const bool rowsRemain = m_rowCount - count > 0;
    CALXCellCtrl* control = GetCurrentCellCtrl();
    if (control && rowsRemain)
        LoadCellCtrl(GetCurrentDataColumn(), GetCurrentDataRow(), control);
    // Needs the row that was current before the deletion, because the pixels of its frame have
    // moved with the content.
    ShiftRowsOnScreen(row, count, false, oldCurrentRow);
    SetRowCount(m_rowCount - count, true);
    RecalcLayout();
    if (rowsRemain)
    {
        PlaceCellCtrl(m_currentColumn, m_currentRow);
        InvalidateRowRect(m_currentRow);
    }
    else if (control)
    {
        // With no row left there is nothing an edit could be stored in, so it is dropped and the
        // control closed.
        control->SetModify(false);
        control->Hide();
    }
}

void CALXGrid::InvalidateRow(int row)
{
    // Callers pass data rows, while the rectangle functions count the header rows too: under one
    // header row, data row 0 is grid row 1.
    InvalidateRowRect(row + GetFixedRowCount());
}

void CALXGrid::InvalidateCell(int column, int row)
{
    InvalidateCellRect(column + GetFixedColumnCount(), row + GetFixedRowCount());
}

void CALXGrid::SetExtraSize(QSize size, bool recalc)
{
    // The extra space enters the total size in RecalcScrollRange, so without recalc it has no
    // effect on scrolling until the next recalculation.
    m_extraSize = size;
    if (recalc)
        RecalcLayout();
}

void CALXGrid::GetSelection(int& left, int& right, int& top, int& bottom) const
{
    // The results come in the order left, right, top, bottom. A selection that starts in a fixed
    // column or row gives a negative index, such as -1 for grid column 0 beside one fixed column.
    left = m_selection.left - GetFixedColumnCount();
    right = m_selection.right - GetFixedColumnCount();
    top = m_selection.top - GetFixedRowCount();
    bottom = m_selection.bottom - GetFixedRowCount();
}
