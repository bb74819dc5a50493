#pragma once

#include "grid/ALXGridCore.h"

#include <QRect>
#include <cstdint>
#include <utility>
#include <vector>

class CALXCellCtrl;
struct SDragInfo;

// One column of a grid: its header, formats, look, image, control and width.
struct ColInfo
{
    QString m_title;
    unsigned m_headerFormat = 0;
    unsigned m_cellFormat = 0;
    int m_lookType = 0;
    unsigned m_lookState = 0;
    int m_imageKind = 0;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    std::uint8_t m_ctrlKind = 1;
    unsigned m_ctrlStyle = 0x40000000;
    int m_ctrlId = 0;
    // The column's one cell control, created on demand; owned by the grid, not by copies of this record.
    CALXCellCtrl* m_pCtrl = nullptr;
    int m_width = 0;
};

// A grid with a column model and a row count: every engine callback answered from the column records.
// Owners keep their rows, report how many there are and answer GetCellText for each cell.
class CALXGrid : public CALXGridCore
{
public:
    CALXGrid();
    ~CALXGrid() override;

    int GetRowCount() const override { return m_rowCount; }
    int GetColumnCount(int row) const override { return static_cast<int>(m_columns.size()); }
    int GetColumnWidth(int column, int row) const override;
    void SetColumnWidth(int column, int row, int width) override;
    CALXCellCtrl* CreateCellCtrl(int column, int row, unsigned style, int id) override;
    void SetCellCtrl(int column, int row, CALXCellCtrl* control) override;
    CALXCellCtrl* GetCellCtrl(int column, int row) const override;
    unsigned GetCellCtrlStyle(int column, int row) const override;
    bool CommitCell(int column, int row) override;
    void OnCellCommitted(int column, int row) override {}
    bool HasCellImage(int column, int row) const override;
    int GetCellImageKind(int column, int row) const override;
    bool GetCellImageSize(int column, int row, QSize* size) const override;
    void GetCellFormat(SCellFormat* format, int column, int row) const override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;
    void GetColumnHeaderText(SGridCellText* cell, int column, int headerRow) const override;
    bool DestroyCellCtrl(int column) override;
    virtual bool SelectAll();
    virtual bool OnColumnHeaderClick(int column, int headerRow);
    virtual void OnColumnHeaderRelease(int column, int headerRow) {}
    virtual bool OnRowHeaderClick(int headerColumn, int row);
    virtual void OnRowHeaderRelease(int headerColumn, int row) {}
    virtual void OnColumnHeaderDblClk(int column, int headerRow) { OnColumnHeaderClick(column, headerRow); }
    virtual void OnRowHeaderDblClk(int headerColumn, int row) { OnRowHeaderClick(headerColumn, row); }
    // The owner's record for a drag of the row of a cell; null: the row cannot be dragged.
    virtual SDragInfo* GetDragInfo(int column, int row) { return nullptr; }
    virtual void OnDrop(SDragInfo* info) {}
    virtual void OnDragCancelled() {}
    virtual int GetColumnCtrlId(int column, int row) const;

    // Mouse (client coordinates, MouseKey flags).
    bool OnLButtonDown(unsigned flags, int x, int y);
    void OnLButtonUp(unsigned flags, int x, int y);
    void OnMouseMove(unsigned flags, int x, int y);
    bool OnLButtonDblClk(unsigned flags, int x, int y);
    // The pointer is at a client point (inside false: outside the client area); true when it shows the
    // column-resize cursor.
    bool OnSetCursor(QPoint point, bool inside);
    void EndColumnResize(int x);
    void CancelDrag() override;
    bool IsDragging() const { return m_bDragging; }
    // The grid column in which a press can start a row drag; -1: none.
    void SetDragColumn(int column) { m_dragColumn = column; }

    // Columns.
    int InsertColumn(int index, int width, const QString& title, unsigned cellFormat, unsigned headerFormat,
                     int lookType, unsigned lookState, int ctrlId);
    int AppendColumn(int width, const QString& title, unsigned cellFormat, unsigned headerFormat,
                     int lookType, unsigned lookState, int ctrlId);
    int AddColumn(const ColInfo& column);
    bool SetColumnCtrl(int column, std::uint8_t kind, unsigned style, int id);
    void DeleteColumn(int column);
    void DeleteAllColumns();
    bool GetColumnInfo(ColInfo* info, int column) const;

    // Rows: the owner changes its own data first, then reports it here.
    void SetRowCount(int count, bool notify);
    // The owner emptied its rows or read them anew: the row count is reported, the scroll range follows,
    // a current cell beyond the rows moves to the last one (its open control closes), a closed control
    // takes the value of its cell's new row and, with repaint, the whole area is painted again, so that no
    // row of the old content stays on the screen.
    void RowsReplaced(int count, bool repaint = true);
    void InsertRows(int row, int count);
    void DeleteRows(int row, int count);
    void InvalidateRow(int row);
    void InvalidateCell(int column, int row);

    void RecalcLayout() { RecalcScrollRange(); }
    bool EndEdit(bool force) { return EndCellEdit(force); }
    void SetLinesPerRow(int lines) { m_linesPerRow = lines; }
    void SetExtraSize(QSize size, bool recalc);
    void GetSelection(int& left, int& right, int& top, int& bottom) const;

protected:
    // Makes the (not yet created) control of a kind for a control style; null for a kind without a control.
    virtual CALXCellCtrl* NewCellCtrlOfKind(std::uint8_t kind, unsigned style);
    ColInfo* Column(int column);
    const ColInfo* Column(int column) const;
    void ShiftRowsOnScreen(int row, int count, bool insert, int oldCurrentRow);
    // Repaints the strip of grid rows first..last across the client area.
    void InvalidateRowSpan(int first, int last);
    void MoveTrackingLine(int x);
    void StartRowDrag(int column, int row, QPoint point);
    // The press in the drag column ended as a click: the current cell's control opens.
    void ReleaseHeldCellCtrl();
    void EndDragImage();
    void UpdateDragInfo(unsigned flags, QPoint screenPoint);
    void RepaintCorner();
    // The data columns (or rows) a header click at index selects: [first, last].
    std::pair<int, int> HeaderRange(int index, bool columns) const;
    // Client point (already one pixel on) right of the last column or below the last row.
    bool IsPastLastCell(int x, int y) const;
    // Marks the header cell under a client point pressed and takes the mouse; its grid column and row.
    QPoint PressColumnHeader(int x, int y);
    QPoint PressRowHeader(int x, int y);

    std::vector<ColInfo> m_columns;
    QRect m_resizeTrackLine;
    int m_rowCount = 0;
    int m_dragColumn = -1;
    int m_pressColumn = -1;
    int m_pressRow = -1;
    QPoint m_pressPoint;
    SDragInfo* m_pDragInfo = nullptr;
    bool m_bDragging = false;
};
