/*
 * Joins three parties: an owner subclass that supplies counts, widths, texts and cell controls, a
 * host window reached through IGridHost, and the shared state between them, such as the current
 * cell, selection, scroll position and pressed headers. A change of current cell runs through
 * SetCurrentCell, which ends the open edit, moves the cell, invalidates what looks different,
 * scrolls it into view and places its control. RepaintCell and RepaintRow only mark rectangles at
 * the host; the pixels come with a later paint. Client positions of data cells depend on the
 * scroll position, so compute them after scrolling.
 */
#pragma once

#include "grid/CellColours.h"
#include "grid/CellTextCache.h"
#include "grid/GridHost.h"
#include "grid/GridTypes.h"

#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <vector>

class CALXCellCtrl;
class QPainter;

// What an owner fills in to have an image-list entry drawn as a cell image.
struct SImageListDrawParams
{
    // Borrowed: the struct neither owns nor frees the list, and the pointer is null until the
    // cell's owner sets it.
    const std::vector<QPixmap>* m_pImageList = nullptr;
    int m_index = 0;
    GridRect m_dest;
    ColourRef m_background = kNoColour;
    ColourRef m_foreground = kNoColour;
};

// The engine of the grid: geometry, scrolling, painting and the current cell of an owner-drawn table whose
// rows are virtual and whose columns and cells an owner supplies through the virtual operations below.
// Grid coordinates count the fixed header rows and columns; every owner callback receives data coordinates
// (grid coordinate minus the fixed count) unless its parameter says it is a header index.
class CALXGridCore
{
public:
    CALXGridCore();
    virtual ~CALXGridCore();
    CALXGridCore(const CALXGridCore&) = delete;
    CALXGridCore& operator=(const CALXGridCore&) = delete;

    // Stores the pointer and nothing more: the host is not owned, and attaching it measures and
    // repaints nothing.
    void AttachHost(IGridHost* host) { m_pHost = host; }
    IGridHost* GetHost() const { return m_pHost; }
    // Only the low 16 bits of the host's style are kept. Without a host the result is 0, so every
    // GridStyle test comes out false: no row mode, no multi-select, flat headers.
    unsigned GetGridStyle() const { return m_pHost ? m_pHost->GridStyle() & 0xFFFF : 0; }

    // Drawing, replaceable by an owner.
    virtual void Draw(QPainter& painter, const GridRect& clip);
    virtual void DrawCorner(QPainter& painter, const GridRect& rect);
    virtual void DrawRow(QPainter& painter, int row, int y, const GridRect& contentClip);
    virtual void DrawCell(QPainter& painter, int column, int row, int x, int y);
    virtual void DrawColumnHeaderCell(QPainter& painter, int column, int headerRow, int x, int y);
    virtual void DrawRowHeaderCell(QPainter& painter, int headerColumn, int row, int x, int y);

    // Owner callbacks (data coordinates).
    virtual int GetRowCount() const { return 0; }
    // A row of -1 asks about the data rows in general instead of one header row; IsDataCell asks
    // that way. While either count is 0, no cell passes IsDataCell and SetCurrentCell refuses
    // every target.
    virtual int GetColumnCount(int row) const { return 0; }
    virtual int GetColumnWidth(int column, int row) const = 0;
    virtual void SetColumnWidth(int column, int row, int width) = 0;
    // SetCurrentCell calls this when GetCellCtrl has nothing for the new current cell. A null
    // result is accepted: the cell then has no control to load or show.
    virtual CALXCellCtrl* CreateCellCtrl(int column, int row, unsigned style, int id);
    // Receives a new control before it is loaded. PlaceCellCtrl and EndCellEdit find controls
    // through GetCellCtrl alone, so an owner that creates one must keep it where its GetCellCtrl
    // returns it.
    virtual void SetCellCtrl(int column, int row, CALXCellCtrl* control) {}
    virtual void LoadCellCtrl(int column, int row, CALXCellCtrl* control);
    // The current cell's control is open over it, untouched, and shows what the cell holds.
    bool IsCellCtrlUpToDate();
    // One control can serve many cells, as the default does by returning the same pointer for each
    // of them. An edit therefore has to end before the current cell moves.
    virtual CALXCellCtrl* GetCellCtrl(int column, int row) const { return m_pSharedCtrl; }
    virtual unsigned GetCellCtrlStyle(int column, int row) const { return 0x40000000; }
    // False means the value was not taken: EndCellEdit(false) then leaves the control open and
    // modified, and the current cell does not move.
    virtual bool CommitCell(int column, int row) = 0;
    virtual void OnCellCommitted(int column, int row) = 0;
    // The default hands out the address of the engine's own colours, so a change made through
    // GetColours reaches each cell that has no colours of its own.
    virtual const SCellColours* GetCellColours(int column, int row) const { return &m_colours; }
    virtual bool HasCellImage(int column, int row) const { return false; }
    virtual int GetCellImageKind(int column, int row) const { return CellImage::None; }
    // PlaceCellCtrl and CurrentCellRect both move their left edge by this width plus 2 pixels,
    // which keeps the control and the focus frame off the image.
    virtual bool GetCellImageSize(int column, int row, QSize* size) const;
    virtual QPixmap GetCellImageHandle(int column, int row, bool current) const { return {}; }
    virtual void FillCellImageParams(int column, int row, SImageListDrawParams* params, bool current) const {}
    // SetCurrentCell calls this for every valid target, even if the cell is the same or an open
    // edit refused to end. The arguments name the cell that is current afterwards; selection and
    // scrolling are not yet updated.
    virtual void OnCurrentCellChanged(int column, int row) {}
    // SetCurrentCell calls this before OnCurrentCellChanged, and only if the row differs;
    // m_currentRow already holds the new row.
    virtual void OnCurrentRowChanged(int row) {}
    virtual void GetCellFormat(SCellFormat* format, int column, int row) const;
    virtual void GetCellText(SGridCellText* cell, int column, int row) const;
    // For headers the cell's m_value carries TextFormat flags, which DrawColumnHeaderCell uses to
    // align the text.
    virtual void GetColumnHeaderText(SGridCellText* cell, int column, int headerRow) const = 0;
    virtual void OnScrolled() {}
    virtual bool DestroyCellCtrl(int column) { return true; }
    // Conversions between grid and data coordinates go through these virtual getters, not the
    // members. An override returning 2 makes grid row 2 the first data row.
    virtual int GetFixedRowCount() const { return m_fixedRowCount; }
    virtual int GetFixedColumnCount() const { return m_fixedColumnCount; }

    // Geometry (client coordinates unless said).
    int GetGridColumnWidth(int column, int row) const;
    int GetColumnLeft(int count, int row) const;
    // The extra 1 makes this the border pixel left of the column's content: a column at 58 in a
    // view scrolled by 50 gives 58 - 50 - 1 = 7.
    int GetColumnX(int column, int row) const { return GetColumnLeft(column, row) - m_scrollPos.x() - 1; }
    int GetRowTop(int row) const;
    int GetRowY(int row) const { return GetRowTop(row) - m_scrollPos.y() - 1; }
    int RowFromY(int y, int* remainder) const;
    int ColumnFromX(int x, int row, int* remainder) const;
    void GetRowRange(const GridRect& contentRect, int& first, int& last) const;
    void GetColumnRange(const GridRect& contentRect, int& first, int& last, int row) const;
    bool HitTestColumnBorder(int x, int* column, int row) const;
    int HeaderBandHeight() const;
    int FixedBandWidth() const;

    // Layout and scrolling.
    void RecalcMetrics();
    void RecalcScrollRange();
    void SetTotalSize(QSize total);
    void UpdateScrollBars();
    void ScrollToPosition(int x, int y);
    bool ScrollBy(int dx, int dy, bool doScroll);
    void ScrollContent(int dx, int dy);
    bool OnScroll(unsigned code, int position, bool doScroll);
    bool OnMouseWheel(unsigned flags, int delta, QPoint point, bool takeFocus);

    // Painting helpers.
    void Paint(QPainter& painter, const GridRect& clip);
    void RepaintCell(int column, int row);
    void RepaintRow(int row);
    void InvalidateCellRect(int column, int row);
    void InvalidateRowRect(int row);
    void RedrawFocusFrame();
    bool DrawCellLook(QPainter& painter, const GridRect& rect, const SCellFormat& format,
                      const SGridCellText& cell);
    void DrawCellImage(QPainter& painter, int column, int row, QPoint position, QSize size, bool current);
    void DrawSortArrow(QPainter& painter, int x, int y, int width, int height);
    void DrawHeaderButton(QPainter& painter, int x, int y, int width, int height, bool pressed, bool marker,
                          bool threeD);
    void DrawCellBorder(QPainter& painter, const GridRect& rect, ColourRef left, ColourRef top,
                        ColourRef right, ColourRef bottom, int flag);

    // Current cell (grid coordinates) and its control.
    bool SetCurrentCell(int column, int row);
    bool SetCurrentDataCell(int column, int row);
    bool SetCurrentDataColumn(int column);
    bool SetCurrentDataRow(int row);
    bool MoveToNextDataRow();
    int GetCurrentDataRow() const { return m_currentRow - GetFixedRowCount(); }
    int GetCurrentDataColumn() const { return m_currentColumn - GetFixedColumnCount(); }
    bool EndCellEdit(bool force);
    void PlaceCellCtrl(int column, int row);
    CALXCellCtrl* GetCurrentCellCtrl() const;

    // Selection (grid coordinates); without the multi-select style it is the current cell.
    bool ExtendSelection(int column, int row);
    bool SelectRange(int left, int right, int top, int bottom);

    // Keyboard (GridKey codes) and focus: true when the key was used.
    bool OnKeyDown(unsigned key);
    // The grid window got the focus; fromOtherWindow when it came from a window other than the current
    // cell's control.
    void OnSetFocus(bool fromOtherWindow);
    virtual void CancelDrag() {}

    // State read by owners, tests and the grid window.
    int GetHeaderHeight() const { return m_headerHeight; }
    int GetRowHeight() const { return m_rowHeight; }
    int GetFixedColumnWidth() const { return m_fixedColumnWidth; }
    int GetTotalColumnWidth() const { return m_totalColumnWidth; }
    QSize GetTotalSize() const { return m_totalSize; }
    QSize GetPageSize() const { return m_pageSize; }
    QSize GetLineSize() const { return m_lineSize; }
    QPoint GetScrollPosition() const { return m_scrollPos; }
    float GetHorizontalScale() const { return m_horzScale; }
    float GetVerticalScale() const { return m_vertScale; }
    const QFont& GetGridFont() const { return m_gridFont; }
    void SetGridFont(const QFont& font)
    {
        // Assigned in place, so m_pHeaderFont follows when it points here. Texts cached under the
        // old font are dropped.
        m_gridFont = font;
        m_cellTexts.Clear();
    }
    // The font is not copied and must outlive its use here. Null selects the grid font itself, so
    // later SetGridFont calls reach the headers too.
    void SetHeaderFont(const QFont* font) { m_pHeaderFont = font ? font : &m_gridFont; }
    const SCellColours& GetColours() const { return m_colours; }
    SCellColours& GetColours() { return m_colours; }
    const SystemColours& GetSystemColours() const { return m_system; }
    void SetSystemColours(const SystemColours& system);
    void SetHasFocus(bool focus) { m_bHasFocus = focus; }

protected:
    // All four ends are inclusive: left 2 and right 2 is one column, and the default zeros already
    // contain cell 0, 0.
    struct CellRange
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        bool Contains(int column, int row) const
        {
            return column >= left && column <= right && row >= top && row <= bottom;
        }
    };

    bool CanScroll(GridAxis axis) const { return m_pHost && m_pHost->IsScrollBarShown(axis); }
    GridRect ClientRect() const;
    GridRect CurrentCellRect() const;
    GridRect RowModeFrameRect(int y) const;
    GridRect CellClientRect(int column, int row) const;
    bool IsDataCell(int column, int row) const;
    void RepaintRange(const CellRange& range);
    int PageRows() const;
    void ScrollIntoView(int column, int row);
    std::intptr_t Notify(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    void PaintDataRows(QPainter& painter, const GridRect& rect);
    void PaintRowHeaders(QPainter& painter, const GridRect& rect);
    void PaintColumnHeaders(QPainter& painter, const GridRect& rect);
    void PaintBlankArea(QPainter& painter, const GridRect& clip);
    void DrawCellText(QPainter& painter, const GridRect& rect, const QString& text, unsigned format);
    void DrawSortedHeaderText(QPainter& painter, const GridRect& rect, const QString& text, unsigned format);
    bool DrawFrameControl(QPainter& painter, const GridRect& rect, int type, unsigned state);
    void DrawButtonPanel(QPainter& painter, GridRect& inner, bool threeD);

    // Lets SetCurrentCell give the focus to the host, except when the cell's control stays open
    // and already has it.
    bool m_bTakeFocus = true;
    IGridHost* m_pHost = nullptr;
    bool m_bBorderHover = false;
    bool m_bResizing = false;
    int m_resizeColumn = -1;
    int m_resizeHeaderRow = -1;
    int m_headerHeight = 16;
    int m_rowHeight = 16;
    int m_totalColumnWidth = 0;
    int m_linesPerRow = 1;
    // With one header row and one fixed column this is data cell 0, 0, whether or not the owner
    // has such a cell.
    int m_currentColumn = 1;
    int m_currentRow = 1;
    int m_selEndColumn = 1;
    int m_selEndRow = 1;
    // A data column, whereas the pressed header columns below are grid columns. With one fixed
    // column, -1 alone would match grid column 0; the header row of -1 keeps that header unsorted.
    int m_sortColumn = -1;
    int m_sortHeaderRow = -1;
    // 1 draws an arrow pointing down, 2 draws none, and other values draw one pointing up.
    int m_sortDirection = 2;
    QFont m_gridFont;
    CCellTextCache m_cellTexts;
    const QFont* m_pHeaderFont = nullptr;
    QSize m_totalSize{0, 0};
    QSize m_pageSize{0, 0};
    QSize m_lineSize{0, 0};
    QSize m_extraSize{0, 0};
    bool m_bInsideUpdate = false;
    QPoint m_scrollPos{0, 0};
    float m_vertScale = 1.0f;
    float m_horzScale = 1.0f;
    int m_fixedRowCount = 1;
    int m_fixedColumnCount = 1;
    // Shared by the fixed columns, so column n starts at n * 8 - 1 with this default.
    int m_fixedColumnWidth = 8;
    // In these pairs -1 means nothing is pressed, since no header has that index.
    int m_pressedHeaderColumn = -1;
    int m_pressedHeaderRow = -1;
    int m_pressedRowHeaderColumn = -1;
    int m_pressedRowHeaderRow = -1;
    bool m_bCornerPressed = false;
    SystemColours m_system;
    SCellColours m_colours;
    CellRange m_selection;
    CALXCellCtrl* m_pSharedCtrl = nullptr;
    bool m_bHasFocus = false;
    // A press in the drag column may start a drag: its cell's control stays closed until the press ends
    // as a click.
    bool m_bHoldCellCtrl = false;
};
