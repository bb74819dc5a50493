// How the grid engine paints: corner, headers, row headers, cells, looks, images and the blank area.
#include "grid/ALXCellCtrl.h"
#include "grid/ALXGridCore.h"
#include "grid/GridPaintTools.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <climits>

using namespace GridPaint;

// TrackingLine also comes in through here, to render the cells beneath the line into an image.
void CALXGridCore::Draw(QPainter& painter, const GridRect& clip)
{
    Paint(painter, clip);
}

// Splits the clip by the header band and the fixed columns and paints the parts it reaches: data
// first, then row headers, column headers and corner, and the blank area last. All painter changes
// sit between save and restore, so the caller gets its font, pen and clip back.
void CALXGridCore::Paint(QPainter& painter, const GridRect& clip)
{
    if (clip.IsEmpty())
        return;
    painter.save();
    painter.setFont(m_gridFont);
    painter.setPen(ToQColor(m_system.m_windowText));
    painter.setBackgroundMode(Qt::TransparentMode);

    const int band = HeaderBandHeight();
    const int fixedWidth = FixedBandWidth();
    const GridRect dataArea{fixedWidth, band, ClipAll().right, ClipAll().bottom};
    const bool headerReached = clip.top <= band - 1;
    const bool fixedReached = clip.left <= fixedWidth - 1;

    auto paintData = [&](const GridRect& rect)
    {
        // The data area limits the pixels, so a row or column scrolled halfway out cannot paint
        // over the headers. PaintDataRows still gets the full rect, as it uses it just to find
        // rows and columns.
        const GridRect clipped = rect.Intersected(clip).Intersected(dataArea);
        if (clipped.IsEmpty())
            return;
        painter.setClipRect(clipped.ToQRect());
        PaintDataRows(painter, rect);
        // Without widening the clip again, the headers painted next would be cut to the data area.
        painter.setClipRect(clip.ToQRect());
    };
    painter.setClipRect(clip.ToQRect());
    if (!headerReached && !fixedReached)
        paintData(clip);
    else if (!headerReached)
    {
        paintData({fixedWidth, clip.top, clip.right, clip.bottom});
        PaintRowHeaders(painter, {clip.left, clip.top, fixedWidth, clip.bottom});
    }
    else if (!fixedReached)
    {
        paintData({clip.left, band - 1, clip.right, clip.bottom});
        PaintColumnHeaders(painter, {clip.left, clip.top, clip.right, band});
    }
    else
    {
        paintData({fixedWidth, band - 1, clip.right, clip.bottom});
        PaintRowHeaders(painter, {clip.left, band, fixedWidth, clip.bottom});
        PaintColumnHeaders(painter, {fixedWidth, clip.top, clip.right, band});
        DrawCorner(painter, {1, 1, fixedWidth + 1, band + 1});
    }
    PaintBlankArea(painter, clip);
    painter.restore();
}

// Adds the scroll position to turn client into content coordinates, then draws the rows touched.
// Row numbers count the fixed rows first: with 1 fixed and 10 data rows, data runs from 1 to 10.
// With no data rows, last is 0 and first is 1, so nothing is drawn.
void CALXGridCore::PaintDataRows(QPainter& painter, const GridRect& rect)
{
    GridRect content = rect;
    content.Offset(m_scrollPos.x(), m_scrollPos.y());
    int first = 0;
    int last = 0;
    GetRowRange(content, first, last);
    first = std::max(GetFixedRowCount(), first);
    last = std::min(last, GetRowCount() + GetFixedRowCount() - 1);
    // Only the first row's position is looked up; each next one lies m_rowHeight lower, so data
    // rows must share one height.
    int y = GetRowY(first);
    for (int row = first; row <= last; ++row, y += m_rowHeight)
        DrawRow(painter, row, y, content);
}

// y is a client position, while contentClip is already shifted by the scroll position. The -1
// passed as row asks for the column layout of the data cells, where PaintColumnHeaders passes a
// header row.
void CALXGridCore::DrawRow(QPainter& painter, int row, int y, const GridRect& contentClip)
{
    const int fixedColumns = GetFixedColumnCount();
    int first = 0;
    int last = 0;
    GetColumnRange(contentClip, first, last, -1);
    first = std::max(fixedColumns, first);
    int x = GetColumnX(first, -1);
    for (int column = first; column <= last; ++column)
    {
        DrawCell(painter, column, row, x, y);
        x += GetGridColumnWidth(column, -1);
    }
    // The frame spans the whole row, so it has to come after the last cell or the cells' fills
    // would cover it.
    if ((GetGridStyle() & GridStyle::RowMode) && row == m_currentRow)
        m_colours.m_focusFrame.Draw(painter, RowModeFrameRect(y));
}

// The left side follows the first data column but stops at the fixed band; the right side is the
// end of the last column, as m_totalColumnWidth includes the fixed columns. With firstX 19, a
// fixed band of 20 and a total of 300 the frame runs from 20 to 299; scrolled by 100, firstX is
// -81 and it runs from 19 to 199.
GridRect CALXGridCore::RowModeFrameRect(int y) const
{
    const int firstX = GetColumnX(GetFixedColumnCount(), -1);
    const int fixedWidth = FixedBandWidth();
    const int left = std::max(firstX + 1, fixedWidth - 1);
    const int right = std::max(left, firstX + m_totalColumnWidth - fixedWidth);
    return {left, y + 1, right, y + m_rowHeight};
}

// Fixed columns move with the rows but not sideways, so the row lookup adds the vertical scroll
// offset while the column lookup uses rect as it is.
void CALXGridCore::PaintRowHeaders(QPainter& painter, const GridRect& rect)
{
    GridRect content = rect;
    content.Offset(0, m_scrollPos.y());
    int firstRow = 0;
    int lastRow = 0;
    GetRowRange(content, firstRow, lastRow);
    firstRow = std::max(GetFixedRowCount(), firstRow);
    lastRow = std::min(lastRow, GetRowCount() + GetFixedRowCount() - 1);
    int firstColumn = 0;
    int lastColumn = 0;
    GetColumnRange(rect, firstColumn, lastColumn, -1);
    lastColumn = std::min(lastColumn, GetFixedColumnCount() - 1);
    int y = GetRowY(firstRow);
    for (int row = firstRow; row <= lastRow; ++row, y += m_rowHeight)
    {
        int x = GetColumnLeft(firstColumn, -1) - 1;
        for (int column = firstColumn; column <= lastColumn; ++column)
        {
            DrawRowHeaderCell(painter, column, row, x, y);
            x += GetGridColumnWidth(column, -1);
        }
    }
}

// Header rows stay in place vertically, so rect's top and bottom are looked up unscrolled and only
// the column lookup adds the horizontal offset. That lookup is repeated for each header row, as
// column widths are asked for per header row.
void CALXGridCore::PaintColumnHeaders(QPainter& painter, const GridRect& rect)
{
    const int first = std::max(0, RowFromY(rect.top, nullptr));
    const int last = std::min(RowFromY(rect.bottom, nullptr), GetFixedRowCount() - 1);
    if (m_pHeaderFont != &m_gridFont)
        painter.setFont(*m_pHeaderFont);
    int y = GetRowTop(first) - 1;
    for (int headerRow = first; headerRow <= last; ++headerRow, y += m_headerHeight)
    {
        GridRect content = rect;
        content.Offset(m_scrollPos.x(), 0);
        int firstColumn = 0;
        int lastColumn = 0;
        GetColumnRange(content, firstColumn, lastColumn, headerRow);
        firstColumn = std::max(GetFixedColumnCount(), firstColumn);
        int x = GetColumnX(firstColumn, headerRow);
        for (int column = firstColumn; column <= lastColumn; ++column)
        {
            DrawColumnHeaderCell(painter, column, headerRow, x, y);
            x += GetGridColumnWidth(column, headerRow);
        }
    }
    // DrawCorner runs after this on the same painter, so the grid font has to be back in place.
    painter.setFont(m_gridFont);
}

// Fills the space below the last row and right of the last column. The + 1 leaves the last row its
// bottom border line, and the max keeps the fill out of the header band. With a total width of 300
// and a scroll of 50, the right strip starts at 250.
void CALXGridCore::PaintBlankArea(QPainter& painter, const GridRect& clip)
{
    const int bottom = std::max(HeaderBandHeight(), GetRowY(GetRowCount() + GetFixedRowCount()) + 1);
    const int right = m_totalColumnWidth - m_scrollPos.x();
    const ColourRef window = m_system.m_window;
    if (bottom < clip.bottom)
    {
        Fill(painter, {clip.left, bottom, clip.right, clip.bottom}, window);
        if (right - 1 < clip.right)
            Fill(painter, {right, clip.top - 1, clip.right, bottom}, window);
    }
    else if (right - 1 < clip.right)
        Fill(painter, {right, clip.top, clip.right, clip.bottom}, window);
}

// Draws one data cell in layers: border, background, image, focus frame, then look or text. Column
// and row include the fixed ones, while the content getters take data indices. Current beats
// selected in the choice of colours; in row mode the whole current row counts as selected.
void CALXGridCore::DrawCell(QPainter& painter, int column, int row, int x, int y)
{
    const int dataColumn = column - GetFixedColumnCount();
    const int dataRow = row - GetFixedRowCount();
    const SCellColours* colours = GetCellColours(dataColumn, dataRow);
    if (!colours)
        colours = &m_colours;
    const unsigned style = GetGridStyle();
    const bool rowMode = style & GridStyle::RowMode;
    const bool current = column == m_currentColumn && row == m_currentRow;
    const bool selected = (rowMode && row == m_currentRow) ||
                          ((style & GridStyle::MultiSelect) && m_selection.Contains(column, row));
    const ColourRef back = current    ? colours->m_currentBack
                           : selected ? colours->m_selectedBack
                                      : colours->m_cellBack;
    const ColourRef text = current    ? colours->m_currentText
                           : selected ? colours->m_selectedText
                                      : colours->m_cellText;

    // One pixel wider and higher than the cell, so neighbours share a border line: a cell 50 wide
    // at x 100 covers 100 to 150, and the next one starts at 150.
    GridRect rect{x, y, x + GetGridColumnWidth(column, -1) + 1, y + m_rowHeight + 1};
    if (style & GridStyle::NoGridLines)
    {
        // Without grid lines the border is still painted, in background colours. The sides take
        // the selected colour in a selected cell, which keeps a selected row unbroken from cell to
        // cell.
        const ColourRef sides =
            (selected || (current && rowMode)) ? colours->m_selectedBack : colours->m_cellBack;
        DrawCellBorder(painter, rect, sides, colours->m_cellBack, sides, colours->m_cellBack, 1);
    }
    else
        DrawCellBorder(painter, rect, colours->m_borderLeft, colours->m_borderTop, colours->m_borderRight,
                       colours->m_borderBottom, colours->m_borderFlag);
    rect.Deflate(1);
    if (rect.IsEmpty())
        return;

    SCellFormat format;
    GetCellFormat(&format, dataColumn, dataRow);
    SGridCellText cell;
    // The current cell shows what its open control holds, which may not be stored yet; without a
    // control it reads the grid's data like the other cells.
    CALXCellCtrl* control = current ? GetCellCtrl(dataColumn, dataRow) : nullptr;
    if (control)
        cell = control->GetValue();
    else
        GetCellText(&cell, dataColumn, dataRow);

    Fill(painter, rect, back);
    if (HasCellImage(dataColumn, dataRow))
    {
        QSize size;
        GetCellImageSize(dataColumn, dataRow, &size);
        size = size.boundedTo(QSize(rect.Width(), rect.Height()));
        DrawCellImage(painter, dataColumn, dataRow,
                      QPoint(rect.left + 1, rect.top + (rect.Height() - size.height()) / 2), size, current);
        // The frame and the text get what is left beside the image. Stopping at rect.right makes
        // that rest empty instead of inverted when the image fills the cell.
        rect.left = std::min(rect.right, rect.left + size.width() + 2);
    }
    if (current && !rect.IsEmpty())
        colours->m_focusFrame.Draw(painter, rect);
    rect.Deflate(1);

    painter.save();
    painter.setPen(ToQColor(text));
    if (current && colours->m_pCurrentFont)
        painter.setFont(*colours->m_pCurrentFont);
    else if (!current && colours->m_pOtherFont)
        painter.setFont(*colours->m_pOtherFont);
    if (format.m_lookType != CellLook::None)
        DrawCellLook(painter, rect, format, cell);
    else
        DrawCellText(painter, rect, cell.m_text, format.m_textFormat);
    painter.restore();
}

// The flag decides how the corners are shared. For a rect from 100 to 151, flag 0 gives the
// horizontal lines the ends 100 and 150; flag 1 gives them 99 and 152 and stops the vertical lines
// one pixel sooner. Horizontals are drawn last and win where lines cross.
void CALXGridCore::DrawCellBorder(QPainter& painter, const GridRect& rect, ColourRef left, ColourRef top,
                                  ColourRef right, ColourRef bottom, int flag)
{
    const int r = rect.right - 1;
    const int b = rect.bottom - 1;
    VLine(painter, rect.left, rect.top, b + 1 - flag, left);
    VLine(painter, r, rect.top, b + 1 - flag, right);
    HLine(painter, rect.left - flag, r + 2 * flag, rect.top, top);
    HLine(painter, rect.left - flag, r + 2 * flag, b, bottom);
}

// Translates TextFormat bits into Qt flags. Where bits compete, centre wins over right, vertical
// centre over bottom and single line over word break; with none set the text sits top left. Unless
// NoPrefix is set, an ampersand marks a mnemonic instead of being shown.
void CALXGridCore::DrawCellText(QPainter& painter, const GridRect& rect, const QString& text, unsigned format)
{
    if (rect.IsEmpty() || text.isEmpty())
        return;
    int flags = (format & TextFormat::Center)  ? Qt::AlignHCenter
                : (format & TextFormat::Right) ? Qt::AlignRight
                                               : Qt::AlignLeft;
    flags |= (format & TextFormat::VCenter)  ? Qt::AlignVCenter
             : (format & TextFormat::Bottom) ? Qt::AlignBottom
                                             : Qt::AlignTop;
    if (format & TextFormat::SingleLine)
        flags |= Qt::TextSingleLine;
    else if (format & TextFormat::WordBreak)
        flags |= Qt::TextWordWrap;
    if (!(format & TextFormat::NoPrefix))
        flags |= Qt::TextShowMnemonic;
    m_cellTexts.Draw(painter, rect.ToQRect(), flags, text, format & TextFormat::EndEllipsis);
}

// Divides the cell between text and look by look type, then lets DrawFrameControl draw the look.
// lookBehind sets the order: a look that lies under the text goes first, otherwise the text does.
// The result tells whether the look was drawn and says nothing about the text.
bool CALXGridCore::DrawCellLook(QPainter& painter, const GridRect& rect, const SCellFormat& format,
                                const SGridCellText& cell)
{
    GridRect textRect = rect;
    GridRect lookRect = rect;
    QString text = cell.m_text;
    // For check boxes and radio buttons the cell's value overrides the format: a value other than
    // 1, or 2 in a three-state box, clears Checked even if the format set it.
    unsigned state = format.m_lookState;
    int type = format.m_lookType;
    bool lookBehind = false;

    switch (type)
    {
    case CellLook::Caption:
        // A square at the right end: in a cell from 0 to 100 and 18 high, the look takes 82 to 100
        // and the text 0 to 82.
        lookRect.left = std::max(lookRect.left, lookRect.right - lookRect.Height());
        textRect.right = lookRect.left;
        break;
    case CellLook::Menu:
        text = QLatin1Char(' ') + text;
        lookRect.right = std::min(lookRect.right, lookRect.left + 13);
        textRect.left = lookRect.right + 2;
        lookBehind = true;
        break;
    case CellLook::Scroll:
        if (state & CellLook::ScrollSpin)
        {
            const int spinWidth = m_pHost ? m_pHost->ScrollBarExtent(GridAxis::Vertical) : 16;
            GridRect spin = rect;
            spin.left = std::max(rect.left, rect.right - spinWidth);
            textRect.right = spin.left;
            DrawCellText(painter, textRect, text, format.m_textFormat);
            GridRect up = spin;
            up.bottom = spin.top + spin.Height() / 2;
            GridRect down = spin;
            down.top = up.bottom;
            const unsigned base = state & ~CellLook::ScrollSpin;
            const bool upDrawn = DrawFrameControl(painter, up, type, base);
            // The lower button's state is the upper one's plus 1, so this depends on the down
            // value following directly after the up value.
            const bool downDrawn = DrawFrameControl(painter, down, type, base + 1);
            return upDrawn && downDrawn;
        }
        if (state & CellLook::ScrollSizeGrip)
        {
            textRect.right = std::max(textRect.left, textRect.right - textRect.Height() / 2 - 1);
            lookBehind = true;
        }
        else if ((state & CellLook::ScrollComboBox) == CellLook::ScrollComboBox)
        {
            lookRect.left = std::max(lookRect.left, lookRect.right - lookRect.Height());
            textRect.right = lookRect.left;
        }
        break;
    case CellLook::Button:
        if (state & CellLook::ButtonPush)
        {
            lookRect.left += 1;
            lookRect.bottom -= 1;
            lookBehind = true;
            break;
        }
        lookRect.top = std::max(lookRect.top, lookRect.top + (lookRect.Height() - kCheckBoxSize) / 2);
        lookRect.bottom = lookRect.top + kCheckBoxSize;
        if (text.isEmpty())
            lookRect.left = lookRect.left + (lookRect.Width() - kCheckBoxSize) / 2;
        else
        {
            text = QLatin1Char(' ') + text;
            textRect.left = rect.left + 15;
        }
        lookRect.right = lookRect.left + kCheckBoxSize;
        lookBehind = true;
        // A three-state box draws value 1 as a plain checked box; value 2 is indeterminate only there.
        if (cell.m_value == 1)
            state = (state & ~CellLook::Button3State) | CellLook::Checked;
        else if (cell.m_value == 2 && (state & CellLook::Button3State))
            state |= CellLook::Checked;
        else
            state &= ~(CellLook::Checked | CellLook::Button3State);
        break;
    case CellLook::ColourSwatch:
    {
        GridRect swatch = rect;
        swatch.Deflate(2, 3);
        Fill(painter, swatch, static_cast<ColourRef>(cell.m_value));
        return true;
    }
    default:
        break;
    }

    if (lookRect.IsEmpty())
        return false;
    const bool drawText =
        !(type == CellLook::Button && !(state & CellLook::ButtonPush) && cell.m_text.isEmpty());
    if (!lookBehind && drawText)
        DrawCellText(painter, textRect, text, format.m_textFormat);
    const bool result = DrawFrameControl(painter, lookRect, type, state);
    // Drawn late, because the panel fill would wipe out text put there first.
    if (lookBehind && drawText)
        DrawCellText(painter, textRect, text, format.m_textFormat);
    return result;
}

// Draws a control from plain lines and fills in the m_system colours. False means an empty rect or
// a type that has no drawing here.
bool CALXGridCore::DrawFrameControl(QPainter& painter, const GridRect& rect, int type, unsigned state)
{
    if (rect.IsEmpty())
        return false;
    const SystemColours& sys = m_system;
    const bool flat = state & CellLook::Flat;
    const bool inactive = state & CellLook::Inactive;
    const ColourRef glyph = inactive ? sys.m_buttonShadow : sys.m_windowText;

    auto panel = [&](bool pushed)
    {
        Fill(painter, rect, sys.m_buttonFace);
        if (flat || pushed)
            FrameRect(painter, rect, sys.m_buttonShadow);
        else
        {
            Edge(painter, rect, sys.m_buttonHighlight, sys.m_darkShadow);
            GridRect inner = rect;
            inner.Deflate(1);
            Edge(painter, inner, sys.m_buttonFace, sys.m_buttonShadow);
        }
    };
    // A solid triangle pointing down (or up), centred in the rectangle.
    auto arrow = [&](bool down)
    {
        // A quarter of the shorter side, at least 1. In 16 by 18 the size is 4, and a down arrow
        // has lines of 7, 5, 3 and 1 pixels.
        const int size = std::max(1, std::min(rect.Width(), rect.Height()) / 4);
        const int cx = rect.left + rect.Width() / 2;
        const int top = rect.top + (rect.Height() - size) / 2;
        for (int i = 0; i < size; ++i)
        {
            const int half = down ? size - 1 - i : i;
            HLine(painter, cx - half, cx + half + 1, top + i, glyph);
        }
    };

    switch (type)
    {
    case CellLook::Button:
        if (state & CellLook::ButtonPush)
        {
            panel(state & (CellLook::Pushed | CellLook::Checked));
            return true;
        }
        if ((state & 0xF) == CellLook::ButtonRadio)
        {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(ToQColor(sys.m_buttonShadow));
            painter.setBrush(ToQColor(inactive ? sys.m_buttonFace : sys.m_window));
            // Qt's outline adds one pixel on the right and bottom, so the rectangle is made one
            // smaller to stay inside rect.
            painter.drawEllipse(rect.ToQRect().adjusted(0, 0, -1, -1));
            if (state & CellLook::Checked)
            {
                painter.setBrush(ToQColor(glyph));
                painter.drawEllipse(rect.ToQRect().adjusted(4, 4, -5, -5));
            }
            painter.restore();
            return true;
        }
        {
            // DrawCellLook leaves both bits set for value 2 but removes Button3State for value 1,
            // which is how the two marks are told apart.
            const bool indeterminate = (state & CellLook::Button3State) && (state & CellLook::Checked);
            GridRect inner = rect;
            if (flat)
            {
                FrameRect(painter, rect, sys.m_buttonShadow);
                inner.Deflate(1);
            }
            else
            {
                Edge(painter, rect, sys.m_buttonShadow, sys.m_buttonHighlight);
                inner.Deflate(1);
                Edge(painter, inner, sys.m_darkShadow, sys.m_buttonFace);
                inner.Deflate(1);
            }
            Fill(painter, inner, (inactive || indeterminate) ? sys.m_buttonFace : sys.m_window);
            if (state & CellLook::Checked)
            {
                const ColourRef mark = indeterminate ? sys.m_buttonShadow : glyph;
                const int ox = rect.left + 3;
                const int oy = rect.top + 3;
                // Seven columns of three pixels form the tick, each starting at the height
                // kCheckMarkTop gives. The offsets are fixed, so the mark does not grow with rect.
                for (int i = 0; i < 7; ++i)
                    VLine(painter, ox + i, oy + kCheckMarkTop[i], oy + kCheckMarkTop[i] + 3, mark);
            }
        }
        return true;
    case CellLook::Scroll:
        panel(state & CellLook::Pushed);
        if (state & CellLook::ScrollSizeGrip)
            for (int i = 2; i < rect.Height(); i += 4)
                painter.fillRect(QRect(rect.right - i, rect.bottom - 2, i, 1), ToQColor(sys.m_buttonShadow));
        else
            arrow((state & 0x7) == CellLook::ScrollDown || (state & 0x7) == CellLook::ScrollComboBox);
        return true;
    case CellLook::Caption:
        panel(state & CellLook::Pushed);
        {
            const int size = std::min(rect.Width(), rect.Height()) / 2;
            const int x0 = rect.left + (rect.Width() - size) / 2;
            const int y0 = rect.top + (rect.Height() - size) / 2;
            for (int i = 0; i < size; ++i)
            {
                painter.fillRect(QRect(x0 + i, y0 + i, 1, 1), ToQColor(glyph));
                painter.fillRect(QRect(x0 + size - 1 - i, y0 + i, 1, 1), ToQColor(glyph));
            }
        }
        return true;
    case CellLook::Menu:
        arrow(true);
        return true;
    default:
        return false;
    }
}

// Takes data indices, without the fixed columns and rows. A kind not listed, a null pixmap or an
// index outside the list paints nothing, yet DrawCell still keeps the space free.
void CALXGridCore::DrawCellImage(QPainter& painter, int column, int row, QPoint position, QSize size,
                                 bool current)
{
    const QRect target(position, size);
    switch (GetCellImageKind(column, row))
    {
    case CellImage::Bitmap:
    case CellImage::Icon:
    {
        const QPixmap pixmap = GetCellImageHandle(column, row, current);
        if (!pixmap.isNull())
            painter.drawPixmap(target, pixmap);
        break;
    }
    case CellImage::ImageList:
    {
        SImageListDrawParams params;
        params.m_dest = GridRect::FromQRect(target);
        FillCellImageParams(column, row, &params, current);
        if (params.m_pImageList && params.m_index >= 0 &&
            params.m_index < static_cast<int>(params.m_pImageList->size()))
            painter.drawPixmap(params.m_dest.ToQRect(), (*params.m_pImageList)[params.m_index]);
        break;
    }
    case CellImage::ColourPatch:
    {
        SGridCellText cell;
        GetCellText(&cell, column, row);
        if (cell.m_value >= 0)
            painter.fillRect(target, ToQColor(static_cast<ColourRef>(cell.m_value)));
        break;
    }
    default:
        break;
    }
}
