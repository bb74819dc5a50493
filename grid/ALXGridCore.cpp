/*
 * Does the measuring and scrolling for a grid and gives plain default answers to the cell
 * callbacks that derived grids override. Geometry works in content pixels, with the fixed rows and
 * columns first and the data after them; the scroll position is the offset between content and
 * client area. RecalcScrollRange drives a layout change: metrics first, then the total size and
 * scales, then the scroll bars. User scrolling passes through ScrollBy, which shifts the pixels
 * and keeps the bars and position in step. Window work is left to a host, which several paths
 * allow to be absent.
 */
#include "grid/ALXGridCore.h"

#include "grid/ALXCellCtrl.h"
#include "grid/GridMessages.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>

namespace
{
// a * b / c rounded to the nearest integer, halves away from zero, without intermediate overflow.
int MulDivRound(int a, int b, int c)
{
    // A zero divisor has no quotient; -1 is returned instead of dividing.
    if (c == 0)
        return -1;
    const long long product = static_cast<long long>(a) * b;
    // Half the divisor is added to the magnitude and the sign put back afterwards, so both
    // directions round alike: 60 * 1 / 120 gives 1 and -60 * 1 / 120 gives -1.
    const long long half = std::llabs(static_cast<long long>(c)) / 2;
    const bool negative = (product < 0) != (c < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(c));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

float ScaleFor(int total)
{
    // Keeps scroll bar values below 32767 however large the content is. A total of 65534 gets
    // scale 3, so the bar sees 21844; up to 32766 the bar works in plain pixels.
    return total > 32766 ? static_cast<float>(total) / 32767.0f + 1.0f : 1.0f;
}

// Holds the flag set for the length of a scope and clears it on every way out, early returns
// included. It clears rather than restores, so the flag has to be tested before a guard is made.
struct UpdateGuard
{
    bool& flag;
    explicit UpdateGuard(bool& f) : flag(f) { flag = true; }
    ~UpdateGuard() { flag = false; }
};
} // namespace

CALXGridCore::CALXGridCore()
{
    // The font and palette come from the application object; without one the default-built font
    // and colours stay.
    if (QGuiApplication::instance())
    {
        m_gridFont = QGuiApplication::font();
        m_system = SystemColours::FromPalette(QGuiApplication::palette());
    }
    // Points at the grid font rather than copying it. RecalcMetrics compares the addresses to see
    // whether the headers share the rows' font.
    m_pHeaderFont = &m_gridFont;
    m_colours.SetSystemColours(m_system);
    m_selection = {m_currentColumn, m_currentRow, m_currentColumn, m_currentRow};
    m_selEndColumn = m_currentColumn;
    m_selEndRow = m_currentRow;
}

CALXGridCore::~CALXGridCore()
{
    delete m_pSharedCtrl;
}

void CALXGridCore::SetSystemColours(const SystemColours& system)
{
    m_system = system;
    m_colours.SetSystemColours(system);
}

CALXCellCtrl* CALXGridCore::CreateCellCtrl(int column, int row, unsigned style, int id)
{
    // The engine keeps a single plain control for every cell; it owns it and deletes it when destroyed.
    if (!m_pSharedCtrl)
    {
        m_pSharedCtrl = new CALXCellCtrl;
        // The style and the id, taken from the column, are those of the first request; later cells
        // get the same control whatever they ask for.
        m_pSharedCtrl->Create(style, m_pHost ? m_pHost->Window() : nullptr, kCellCtrlIdBase + column);
        m_pSharedCtrl->Enable(false);
        m_pSharedCtrl->SetFont(&m_gridFont, true);
    }
    return m_pSharedCtrl;
}

void CALXGridCore::LoadCellCtrl(int column, int row, CALXCellCtrl* control)
{
    if (!control)
        return;
    // The value is fetched through the virtual GetCellText, so a derived grid's data reaches the
    // control without further code here.
    SGridCellText cell;
    GetCellText(&cell, column, row);
    control->SetValue(cell);
}

bool CALXGridCore::GetCellImageSize(int column, int row, QSize* size) const
{
    if (size)
        *size = QSize(0, 0);
    return false;
}

void CALXGridCore::GetCellFormat(SCellFormat* format, int column, int row) const
{
    if (format)
        *format = SCellFormat{};
}

void CALXGridCore::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    // The default text names the position, so column 2 and row 5 read "2 - 5".
    cell->m_text = QString::asprintf("%u - %u", static_cast<unsigned>(column), static_cast<unsigned>(row));
    cell->m_value = -1;
}

int CALXGridCore::GetGridColumnWidth(int column, int row) const
{
    const int fixedColumns = GetFixedColumnCount();
    // Grid columns count the fixed ones first: with two fixed columns, grid column 3 is data
    // column 1. The fixed columns share one width, and a negative index has none.
    if (column >= fixedColumns)
        return GetColumnWidth(column - fixedColumns, row);
    if (column >= 0)
        return m_fixedColumnWidth;
    return 0;
}

int CALXGridCore::GetColumnLeft(int count, int row) const
{
    // Adds up the widths of the columns before the given one, so the result is the content
    // position of its left edge.
    int left = 0;
    for (int i = 0; i < count; ++i)
        left += GetGridColumnWidth(i, row);
    return left;
}

int CALXGridCore::GetRowTop(int row) const
{
    const int fixedRows = GetFixedRowCount();
    if (row < fixedRows)
        return row * m_headerHeight;
    // With one header row of 20 and data rows of 18, grid row 3 starts at 20 + 2 * 18 = 56.
    return fixedRows * m_headerHeight + (row - fixedRows) * m_rowHeight;
}

int CALXGridCore::HeaderBandHeight() const
{
    const int fixedRows = GetFixedRowCount();
    return fixedRows >= 1 ? m_headerHeight * fixedRows : 0;
}

int CALXGridCore::FixedBandWidth() const
{
    const int fixedColumns = GetFixedColumnCount();
    return fixedColumns >= 1 ? m_fixedColumnWidth * fixedColumns : 0;
}

// The reverse of GetRowTop, for a content position. With a header row of 20 and data rows of 18, y
// 57 gives row 3 with remainder 1. The row is not limited to the existing ones, so callers must
// clamp it. A height of 0 is tested for to avoid dividing by it.
int CALXGridCore::RowFromY(int y, int* remainder) const
{
    const int band = HeaderBandHeight();
    int row = 0;
    int rest = 0;
    if (y < band)
    {
        row = m_headerHeight > 0 ? y / m_headerHeight : 0;
        rest = m_headerHeight > 0 ? y % m_headerHeight : 0;
    }
    else
    {
        row = (m_rowHeight > 0 ? (y - band) / m_rowHeight : 0) + GetFixedRowCount();
        rest = m_rowHeight > 0 ? (y - band) % m_rowHeight : 0;
    }
    if (remainder)
        *remainder = rest;
    return row;
}

int CALXGridCore::ColumnFromX(int x, int row, int* remainder) const
{
    const int count = GetColumnCount(row) + GetFixedColumnCount();
    int left = 0;
    for (int i = 0; i < count; ++i)
    {
        const int right = left + GetGridColumnWidth(i, row);
        // A position on a border belongs to the column on its left, because that one is tested
        // first: with two columns of 50, x 50 is column 0 with remainder 50.
        if ((left <= x && x <= right) || i == count - 1)
        {
            // Right of the last column the answer is one past it, so x 120 over two columns of 50
            // gives 2. Callers must expect an index without a column.
            if (x > right)
            {
                if (remainder)
                    *remainder = 0;
                return i + 1;
            }
            if (remainder)
                *remainder = x - left;
            return i;
        }
        left = right;
    }
    if (remainder)
        *remainder = 0;
    return 0;
}

void CALXGridCore::GetRowRange(const GridRect& contentRect, int& first, int& last) const
{
    // The limit is kept at 0 or more, as std::clamp needs an upper bound that is not below the
    // lower one, even in an empty grid.
    const int lastRow = std::max(0, GetRowCount() + GetFixedRowCount() - 1);
    first = std::clamp(RowFromY(contentRect.top, nullptr), 0, lastRow);
    last = std::clamp(RowFromY(contentRect.bottom, nullptr), 0, lastRow);
}

void CALXGridCore::GetColumnRange(const GridRect& contentRect, int& first, int& last, int row) const
{
    // ColumnFromX can answer one past the last column, which the clamping below brings back to an
    // existing one.
    const int lastColumn = std::max(0, GetColumnCount(row) + GetFixedColumnCount() - 1);
    first = std::clamp(ColumnFromX(contentRect.left, row, nullptr), 0, lastColumn);
    last = std::clamp(ColumnFromX(contentRect.right, row, nullptr), 0, lastColumn);
}

bool CALXGridCore::HitTestColumnBorder(int x, int* column, int row) const
{
    // The point comes in client coordinates, whereas the column edges are summed in content
    // coordinates.
    const int contentX = x + m_scrollPos.x();
    const int count = GetColumnCount(row) + GetFixedColumnCount();
    int left = 0;
    int borderColumn = -1;
    bool near = false;
    for (int i = 0; i < count && !near; ++i)
    {
        const int right = left + GetGridColumnWidth(i, row);
        if (contentX <= right)
        {
            if (contentX < left - 2)
                return false;
            // A border can be grabbed from two pixels on either side.
            near = contentX <= left + 2 || contentX >= right - 2;
            if (!near)
                return false;
            // The column to resize is the one left of the border. With two columns of 50,
            // positions 49 and 51 both give column 0. Near the left edge of the first column this
            // gives -1, which is turned down below.
            borderColumn = contentX > left + 2 ? i : i - 1;
        }
        left = right;
    }
    // Just right of the last column still grabs its right border.
    if (!near && count > 0 && contentX <= left + 2)
    {
        near = true;
        borderColumn = count - 1;
    }
    if (!near || borderColumn < 0)
        return false;
    // Without KeepFixedWidth, RecalcMetrics derives the fixed width from the row height and would
    // overwrite a dragged one, so those borders cannot be grabbed.
    const bool resizable =
        borderColumn >= GetFixedColumnCount() || (GetGridStyle() & GridStyle::KeepFixedWidth);
    if (resizable && column)
        *column = borderColumn;
    return resizable;
}

void CALXGridCore::RecalcMetrics()
{
    const unsigned style = GetGridStyle();
    if (m_pHost)
    {
        // A font height of 15 with 2 lines per row gives 33.
        m_rowHeight = m_pHost->FontHeight(m_gridFont) * m_linesPerRow + 3;
        // With the shared font a header is as tall as a row, including its extra lines; a font of
        // its own gives a header of one line.
        if (!(style & GridStyle::KeepHeaderHeight))
            m_headerHeight =
                m_pHeaderFont == &m_gridFont ? m_rowHeight : m_pHost->FontHeight(*m_pHeaderFont) + 3;
        if (GetFixedColumnCount() >= 1 && !(style & GridStyle::KeepFixedWidth))
            m_fixedColumnWidth = m_rowHeight / 2;
    }
    // Summed after the fixed width is settled, since the total includes the fixed columns. Row -1
    // stands for no particular row.
    const int count = GetColumnCount(-1) + GetFixedColumnCount();
    int total = 0;
    for (int i = 0; i < count; ++i)
        total += GetGridColumnWidth(i, -1);
    m_totalColumnWidth = total;
}

void CALXGridCore::RecalcScrollRange()
{
    // The row and header heights and the total width used below must be current first.
    RecalcMetrics();
    // The total is one less than the content in pixels: 10 rows of 18 and a header of 20 give 199.
    // The page arithmetic adds the 1 back.
    const int height = std::max(0, GetRowCount() * m_rowHeight + m_headerHeight * GetFixedRowCount() +
                                       m_extraSize.height() - 1);
    const int width = std::max(0, m_totalColumnWidth + m_extraSize.width() - 1);
    SetTotalSize(QSize(width, height));
    if (m_scrollPos.y() + m_pageSize.height() > m_totalSize.height())
    {
        // Shrunken content pulls the position back so that a full page stays in view: total 199
        // with page 100 allows at most 100, and content smaller than the page gives 0.
        m_scrollPos.setY(std::max(0, m_totalSize.height() - m_pageSize.height() + 1));
        OnScrolled();
    }
    if (m_scrollPos.x() + m_pageSize.width() > m_totalSize.width())
        m_scrollPos.setX(std::max(0, m_totalSize.width() - m_pageSize.width() + 1));
}

void CALXGridCore::SetTotalSize(QSize total)
{
    m_totalSize = total;
    // The scales must follow the new total before the bars are updated, which divides by them.
    m_horzScale = ScaleFor(total.width());
    m_vertScale = ScaleFor(total.height());
    if (m_pHost)
        UpdateScrollBars();
}

GridRect CALXGridCore::ClientRect() const
{
    return m_pHost ? m_pHost->ClientRect() : GridRect{};
}

void CALXGridCore::UpdateScrollBars()
{
    // Showing or hiding a bar changes the client area and can lead back here; the flag makes such
    // a nested call return at once.
    if (!m_pHost || m_bInsideUpdate)
        return;
    UpdateGuard guard(m_bInsideUpdate);

    const QSize bars(m_pHost->ScrollBarExtent(GridAxis::Vertical),
                     m_pHost->ScrollBarExtent(GridAxis::Horizontal));
    GridRect parentRect;
    const bool fromParent = m_pHost->QueryParentLayout(parentRect);
    QSize client;
    if (fromParent)
        client = QSize(parentRect.Width(), parentRect.Height());
    else
    {
        const GridRect rect = m_pHost->ClientRect();
        client = QSize(rect.Width(), rect.Height());
        // Bars now shown are added back to get the size without any, so the decision below does
        // not depend on their present state.
        if (m_pHost->IsScrollBarShown(GridAxis::Vertical))
            client.rwidth() += bars.width();
        if (m_pHost->IsScrollBarShown(GridAxis::Horizontal))
            client.rheight() += bars.height();
        // A window smaller than the bars has no room for them, so both are hidden and the rest of
        // the layout is skipped.
        if (client.width() < bars.width() || client.height() < bars.height())
        {
            if (!rect.IsEmpty())
            {
                m_pHost->ShowScrollBar(GridAxis::Horizontal, false);
                m_pHost->ShowScrollBar(GridAxis::Vertical, false);
            }
            return;
        }
    }

    // The 1 makes up for the total being one short: content of 200 in a client of 200 gives 199 -
    // 200 + 1 = 0 and needs no bar, while one pixel more does.
    int rangeX = static_cast<int>((m_totalSize.width() - client.width() + 1) / m_horzScale);
    int rangeY = static_cast<int>((m_totalSize.height() - client.height() + 1) / m_vertScale);
    bool needH = rangeX > 0;
    // Each bar takes room from the other axis. Rows that just fit need a vertical bar once a
    // horizontal one covers the last of them, and the other way round. A parent's layout is taken
    // as it is.
    if (!fromParent && needH)
        rangeY += bars.height();
    const bool needV = rangeY > 0;
    if (!fromParent && needV)
    {
        rangeX += bars.width();
        if (!needH && rangeX > 0)
        {
            needH = true;
            rangeY += bars.height();
        }
    }

    // An axis without a bar goes back to 0, and otherwise the position is held within the new
    // range. The range is in bar units, so it is compared after dividing by the scale and
    // multiplied on the way back.
    QPoint position = m_scrollPos;
    if (!needH)
        position.setX(0);
    else if (position.x() / m_horzScale >= rangeX)
        position.setX(static_cast<int>(rangeX * m_horzScale));
    if (!needV)
        position.setY(0);
    else if (position.y() / m_vertScale >= rangeY)
        position.setY(static_cast<int>(rangeY * m_vertScale));
    ScrollToPosition(position.x(), position.y());

    m_pHost->ShowScrollBar(GridAxis::Horizontal, needH);
    m_pHost->ShowScrollBar(GridAxis::Vertical, needV);
    // A parent that lays the grid out decides the visible size; otherwise the window's client area does.
    const GridRect rect = fromParent ? parentRect : m_pHost->ClientRect();
    // The sizes are taken after the bars were switched, as that changes the client area. A
    // horizontal line step is a tenth of the width, a vertical one is a row; the page given to the
    // bar is at least 1 after scaling.
    if (needH)
    {
        m_pageSize.setWidth(rect.Width());
        m_lineSize.setWidth(rect.Width() / 10);
        m_pHost->SetScrollInfo(GridAxis::Horizontal, static_cast<int>(m_totalSize.width() / m_horzScale),
                               std::max(1, static_cast<int>(rect.Width() / m_horzScale)));
    }
    if (needV)
    {
        m_pageSize.setHeight(rect.Height());
        m_lineSize.setHeight(m_rowHeight);
        m_pHost->SetScrollInfo(GridAxis::Vertical, static_cast<int>(m_totalSize.height() / m_vertScale),
                               std::max(1, static_cast<int>(rect.Height() / m_vertScale)));
    }
}

// Takes the position as it is, so the caller must have limited it. OnScrolled runs even when
// nothing moved.
void CALXGridCore::ScrollToPosition(int x, int y)
{
    const QPoint old = m_scrollPos;
    if (m_pHost)
    {
        m_pHost->SetScrollPos(GridAxis::Horizontal, static_cast<int>(x / m_horzScale));
        m_pHost->SetScrollPos(GridAxis::Vertical, static_cast<int>(y / m_vertScale));
    }
    // The content moves against the position: going from 0 to 30 shifts the pixels by -30.
    ScrollContent(old.x() - x, old.y() - y);
    m_scrollPos = QPoint(x, y);
    OnScrolled();
}

bool CALXGridCore::ScrollBy(int dx, int dy, bool doScroll)
{
    if (!CanScroll(GridAxis::Horizontal))
        dx = 0;
    if (!CanScroll(GridAxis::Vertical))
        dy = 0;
    const QPoint old = m_scrollPos;
    // Holds the position between 0 and the total size; OnScroll applies the tighter limit that
    // keeps a full page in view.
    const int x = std::clamp(old.x() + dx, 0, std::max(0, m_totalSize.width()));
    const int y = std::clamp(old.y() + dy, 0, std::max(0, m_totalSize.height()));
    if (x == old.x() && y == old.y())
        return false;
    // With doScroll false the call just answers whether there would be any movement.
    if (!doScroll)
        return true;
    ScrollContent(old.x() - x, old.y() - y);
    if (x != old.x())
    {
        m_pHost->SetScrollPos(GridAxis::Horizontal, static_cast<int>(x / m_horzScale));
        m_scrollPos.setX(x);
    }
    if (y != old.y())
    {
        m_pHost->SetScrollPos(GridAxis::Vertical, static_cast<int>(y / m_vertScale));
        m_scrollPos.setY(y);
        // Reported for vertical movement alone; a purely horizontal scroll does not reach it.
        OnScrolled();
    }
    return true;
}

void CALXGridCore::ScrollContent(int dx, int dy)
{
    if (!m_pHost || (dx == 0 && dy == 0))
        return;
    const GridRect client = m_pHost->ClientRect();
    // Without fixed rows or columns nothing has to stand still, so the whole client area moves in
    // one step.
    if (GetFixedRowCount() < 1 && GetFixedColumnCount() < 1)
    {
        m_pHost->ScrollContent(dx, dy, client);
        return;
    }
    // Starts at the client's top, so column headers move sideways with their columns while the
    // fixed columns stay. The vertical shift below starts at the client's left instead, so row
    // headers follow their rows and the header band stays. The two areas differ, so a diagonal
    // move takes two steps.
    const GridRect rightOfFixed{FixedBandWidth(), client.top, client.right, client.bottom};
    if (dy != 0)
    {
        if (dx != 0)
            m_pHost->ScrollContent(dx, 0, rightOfFixed);
        m_pHost->ScrollContent(0, dy, GridRect{client.left, HeaderBandHeight(), client.right, client.bottom});
    }
    else
        m_pHost->ScrollContent(dx, 0, rightOfFixed);
}

bool CALXGridCore::OnScroll(unsigned code, int position, bool doScroll)
{
    int x = m_scrollPos.x();
    int y = m_scrollPos.y();
    // The low byte carries the horizontal request and the byte above it the vertical one; a
    // request without a case leaves its axis where it is.
    switch (code & 0xFF)
    {
    case ScrollRequest::LineUp:
        x -= m_lineSize.width();
        break;
    case ScrollRequest::LineDown:
        x += m_lineSize.width();
        break;
    case ScrollRequest::PageUp:
        x -= m_pageSize.width();
        break;
    case ScrollRequest::PageDown:
        x += m_pageSize.width();
        break;
    case ScrollRequest::ThumbTrack:
        // The thumb position comes in bar units: at scale 3, position 100 means pixel 300.
        x = static_cast<int>(position * m_horzScale);
        break;
    case ScrollRequest::Top:
        x = 0;
        break;
    case ScrollRequest::Bottom:
        x = m_totalSize.width() - m_pageSize.width() + 1;
        break;
    default:
        break;
    }
    if (code <= 2047)
    {
        // A page moves by what is visible below the header band, in both directions.
        const int band = GetFixedRowCount() * m_headerHeight;
        switch ((code >> 8) & 0xFF)
        {
        case ScrollRequest::LineUp:
            y -= m_lineSize.height();
            break;
        case ScrollRequest::LineDown:
            y += m_lineSize.height();
            break;
        case ScrollRequest::PageUp:
            // A page of 100 under a header band of 20 moves by 80, so no row is skipped behind the
            // header.
            y -= m_pageSize.height() - band;
            break;
        case ScrollRequest::PageDown:
            y += m_pageSize.height() - band;
            break;
        case ScrollRequest::ThumbTrack:
            y = static_cast<int>(position * m_vertScale);
            break;
        case ScrollRequest::Top:
            y = 0;
            break;
        case ScrollRequest::Bottom:
            y = m_totalSize.height() - m_pageSize.height() + 1;
            break;
        default:
            break;
        }
    }
    // The lower limit is applied last, so content smaller than the page, whose upper limit is
    // negative, ends at 0.
    x = std::max(0, std::min(x, m_totalSize.width() - m_pageSize.width() + 1));
    y = std::max(0, std::min(y, m_totalSize.height() - m_pageSize.height() + 1));
    const bool scrolled = ScrollBy(x - m_scrollPos.x(), y - m_scrollPos.y(), doScroll);
    if (scrolled && doScroll)
    {
        // The scrolled content is painted before the control is hidden and the focus frame drawn
        // again.
        m_pHost->UpdateNow();
        if (CALXCellCtrl* control = GetCurrentCellCtrl())
            control->Hide();
        // If the focus is on the parent after the control has closed, the grid takes it back so
        // that keys keep reaching it.
        if (m_pHost->IsFocusOnParent())
            m_pHost->SetFocus();
        if (GetRowCount() > 0)
            RedrawFocusFrame();
    }
    return scrolled;
}

bool CALXGridCore::OnMouseWheel(unsigned flags, int delta, QPoint point, bool takeFocus)
{
    // The open control closes even if the grid then turns out to have nothing to scroll.
    if (CALXCellCtrl* control = GetCurrentCellCtrl())
        control->Hide();
    if (takeFocus && m_bTakeFocus && m_pHost)
        m_pHost->SetFocus();
    const bool canV = CanScroll(GridAxis::Vertical);
    const bool canH = CanScroll(GridAxis::Horizontal);
    if (!canV && !canH)
        return false;
    const int lines = m_pHost->WheelScrollLines();
    // Turning the wheel up gives a positive delta and must lower the position, hence the sign.
    // With 3 lines per notch, delta -120 gives 3 lines and delta 40 gives -1.
    const int n = MulDivRound(-delta, lines, 120);
    // Page scrolling only for the system's page setting; a one-line setting scrolls a line either way.
    auto step = [&](int page, int line, int total, int position)
    {
        if (lines == -1)
            return delta > 0 ? -page : page;
        int s = n * line;
        // Limits a downward step to one page and to the distance left: with total 199, page 100
        // and position 90, a step of 54 shrinks to 10. The line after it limits an upward step to
        // one page.
        s = std::min({s, page, total - page - position + 1});
        return std::max(s, -page);
    };
    // Vertical scrolling has precedence; the wheel moves the columns when the rows cannot scroll.
    if (canV)
        return ScrollBy(
            0, step(m_pageSize.height(), m_lineSize.height(), m_totalSize.height(), m_scrollPos.y()), true);
    return ScrollBy(step(m_pageSize.width(), m_lineSize.width(), m_totalSize.width(), m_scrollPos.x()), 0,
                    true);
}

std::intptr_t CALXGridCore::Notify(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Without a host there is no parent to ask, and the answer is 0.
    return m_pHost ? m_pHost->SendToParent(message, wParam, lParam) : 0;
}
