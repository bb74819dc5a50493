/*
 * Gives the editor's grids their shared column set-up, width fitting, owned drop-down lists and
 * context-menu start. Column widths rest on TextWidth, measured afresh for headers and through a
 * cache for cells. The methods that change widths later call RecalcLayout themselves. Lists from
 * MakeOwnList stay in m_ownLists until the destructor removes them.
 */
#include "editor/EditorGrid.h"

#include "editor/EditorSupport.h"
#include "foundation/NumberFormat.h"
#include "grid/ALXComboBoxCtrl.h"
#include "grid/GridMessages.h"
#include "platform/StringConv.h"

#include <QFontMetrics>
#include <algorithm>

namespace
{
constexpr unsigned kCellTextFormat = 0x804;
constexpr unsigned kHeaderTextFormat = 0x8024;
// The frame and margins around a cell's or header's text.
constexpr int kTextPadding = 10;
} // namespace

CEditorGrid::CEditorGrid(QWidget* parent) : CALXGridCtrl(parent)
{
    OnMessage(WM_CELLCTRL_SELCHANGE,
              [this](Message&)
              {
                  // A choice in a list commits at once.
                  EndEdit(false);
                  return LRESULT(0);
              });
}

CEditorGrid::~CEditorGrid()
{
    // The lists were given pointers to this grid's font and focus frame, so they must go before
    // those members do.
    for (CALXComboBoxCtrl* list : m_ownLists)
    {
        list->DestroyWindow();
        delete list;
    }
}

void CEditorGrid::AppendColumns(std::initializer_list<SColumn> columns)
{
    for (const SColumn& column : columns)
    {
        const QString title = LoadQString(column.title);
        // A column of width 60 whose title measures 75 becomes 85 wide, the text plus
        // kTextPadding.
        const int width = std::max(column.width, TextWidth(*m_pHeaderFont, title));
        const int index = AppendColumn(width, title, kCellTextFormat, kHeaderTextFormat, 0, 0, column.id);
        SetColumnCtrl(index, column.kind, column.style, 0);
    }
}

int CEditorGrid::TextWidth(const QFont& font, const QString& text) const
{
    return QFontMetrics(font).horizontalAdvance(text) + kTextPadding;
}

int CEditorGrid::CellTextWidth(const QString& text)
{
    // Widths hold for one font only, so a font change empties the cache. Reaching
    // kMaxCellTextWidths does too, even if the text asked for is in it.
    if (m_measuredFont != m_gridFont || m_cellTextWidths.size() >= kMaxCellTextWidths)
    {
        m_cellTextWidths.clear();
        m_measuredFont = m_gridFont;
    }
    const auto found = m_cellTextWidths.constFind(text);
    if (found != m_cellTextWidths.cend())
        return *found;
    const int width = TextWidth(m_gridFont, text);
    m_cellTextWidths.insert(text, width);
    return width;
}

void CEditorGrid::FitTwoColumnsOnce(const QSize& size, bool& fitted)
{
    const int client = viewport()->width();
    if (fitted || client <= 0 || size.width() <= 0 || size.height() <= 0)
        return;
    const int needed = GetColumnLeft(GetColumnCount(-1) + GetFixedColumnCount(), -1);
    // `fitted` stays false here, so a later, smaller size can still trigger the narrowing.
    if (client >= needed)
        return;
    // Rounds the excess up to even, then takes one pixel more per column: two columns of 150 that
    // need 300 in a client of 280 lose 11 each and end at 139, 278 in all. Both get the width
    // worked out from column 1, so they are expected to start equal.
    int excess = needed - client;
    excess += excess % 2;
    const int width = GetColumnWidth(1, -1) - (excess / 2 + 1);
    if (width <= 0)
        return;
    SetColumnWidth(0, -1, width);
    SetColumnWidth(1, -1, width);
    fitted = true;
    RecalcLayout();
}

void CEditorGrid::WidenColumnToContents(int column)
{
    int width = GetColumnWidth(column, -1);
    const int before = width;
    for (int row = 0; row < GetRowCount(); ++row)
    {
        SGridCellText cell;
        GetCellText(&cell, column, row);
        width = std::max(width, CellTextWidth(cell.m_text));
    }
    // No text was wider, so the relayout and repaint are spared.
    if (width == before)
        return;
    SetColumnWidth(column, -1, width);
    RecalcLayout();
    if (m_pHost)
        m_pHost->InvalidateAll();
    // An open control sits over its cell at the cell's new width.
    if (CALXCellCtrl* control = GetCurrentCellCtrl(); control && control->IsShown())
        PlaceCellCtrl(m_currentColumn, m_currentRow);
}

CALXComboBoxCtrl* CEditorGrid::MakeOwnList(int id)
{
    auto* list = new CALXComboBoxCtrl;
    list->Create(kDropListStyle, m_pHost ? m_pHost->Window() : nullptr, id);
    list->Enable(false);
    list->SetFocusFrame(&m_colours.m_focusFrame);
    list->SetFont(&m_gridFont, true);
    m_ownLists.push_back(list);
    return list;
}

QString CEditorGrid::FilterText(float filter, int decimals)
{
    std::string text;
    FormatLocaleNumber(filter, decimals, false, text);
    return ToQString(text);
}

bool CEditorGrid::BeginContextMenu(QContextMenuEvent* event)
{
    const int row = DataRowAt(event->pos());
    if (row < 0)
    {
        event->ignore();
        return false;
    }
    // The edit ends only once a data row is hit; on a header it stays open and m_contextRow keeps
    // its old value.
    EndEdit(false);
    m_contextRow = row;
    return true;
}
