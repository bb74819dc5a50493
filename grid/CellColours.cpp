/*
 * Turns a Qt palette into the grid's colour set, passes part of that set on to a cell's colour
 * scheme, and paints the focus frame. The set is a plain copy, so a palette change shows only
 * after FromPalette and SetSystemColours have run again.
 */
#include "grid/CellColours.h"

#include <QPainter>

SystemColours SystemColours::FromPalette(const QPalette& palette)
{
    SystemColours c;
    // Every role is read from the Active group, so the colours do not depend on whether the window
    // is active.
    c.m_window = ToColourRef(palette.color(QPalette::Active, QPalette::Base));
    c.m_windowText = ToColourRef(palette.color(QPalette::Active, QPalette::Text));
    c.m_highlight = ToColourRef(palette.color(QPalette::Active, QPalette::Highlight));
    c.m_highlightText = ToColourRef(palette.color(QPalette::Active, QPalette::HighlightedText));
    c.m_buttonFace = ToColourRef(palette.color(QPalette::Active, QPalette::Button));
    c.m_buttonShadow = ToColourRef(palette.color(QPalette::Active, QPalette::Dark));
    c.m_buttonHighlight = ToColourRef(palette.color(QPalette::Active, QPalette::Light));
    c.m_darkShadow = ToColourRef(palette.color(QPalette::Active, QPalette::Shadow));
    c.m_windowFrame = ToColourRef(palette.color(QPalette::Active, QPalette::WindowText));
    return c;
}

void SFocusFrame::Draw(QPainter& painter, const GridRect& rect) const
{
    if (rect.IsEmpty())
        return;
    const QColor frame = ToQColor(m_frame);
    if (m_solid)
    {
        // Four strips one pixel thick leave the inside untouched. The right and bottom edges are
        // exclusive: with right at 30 the last strip is drawn at x = 29.
        painter.fillRect(QRect(rect.left, rect.top, rect.Width(), 1), frame);
        painter.fillRect(QRect(rect.left, rect.bottom - 1, rect.Width(), 1), frame);
        painter.fillRect(QRect(rect.left, rect.top, 1, rect.Height()), frame);
        painter.fillRect(QRect(rect.right - 1, rect.top, 1, rect.Height()), frame);
        return;
    }
    // Unlike the solid frame, the dotted one fills the whole rectangle first, covering what was
    // painted there.
    painter.fillRect(rect.ToQRect(), ToQColor(m_background));
    painter.save();
    QPen pen(frame, 1, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen makes drawRect cover one pixel more than the size given, hence the - 1.
    painter.drawRect(QRect(rect.left, rect.top, rect.Width() - 1, rect.Height() - 1));
    painter.restore();
}

void SCellColours::SetSystemColours(const SystemColours& system)
{
    m_cellBack = system.m_window;
    m_cellText = system.m_windowText;
    m_currentBack = system.m_window;
    m_currentText = system.m_windowText;
    m_selectedBack = system.m_highlight;
    m_selectedText = system.m_highlightText;
    m_borderLeft = m_borderTop = m_borderRight = m_borderBottom = system.m_buttonFace;
    m_borderFlag = 0;
    // Only the background follows the system; the frame's own colour, its solid flag and the font
    // pointers stay as they were.
    m_focusFrame.m_background = system.m_window;
}
