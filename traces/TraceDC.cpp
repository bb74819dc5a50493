/*
 * Paints trace graphics into a caller's QImage through one open QPainter, and writes opaque fills
 * straight into the pixel memory where the image's layout allows it. SetClip and ClearClip record
 * the clip and hand it to ApplyClip and RemoveClip, which keep a second copy for the direct fills,
 * since those bypass the painter's own clipping. The image is held by reference, so it must
 * outlive the context.
 */
#include "traces/TraceDC.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPen>
#include <algorithm>

QPainterDC::QPainterDC(QImage& image) : m_image(image), m_painter(&image)
{
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    const QImage::Format format = image.format();
    // Direct fills need one QRgb per pixel and logical coordinates equal to pixel coordinates;
    // other images go through the painter.
    m_bDirectFill = image.devicePixelRatio() == 1.0 &&
                    (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                     format == QImage::Format_ARGB32_Premultiplied);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        SetColours(SystemColours::FromPalette(QGuiApplication::palette()));
}

QPainterDC::~QPainterDC()
{
    m_painter.end();
}

void QPainterDC::UsePen(ColourRef colour)
{
    // Runs of lines in one colour reuse the pen. TextOut and BlendImage reset m_activePen, so the
    // next line sets its pen again.
    if (colour == m_activePen)
        return;
    QPen pen(ToQColor(colour), 0, Qt::SolidLine);
    pen.setCosmetic(true);
    m_painter.setPen(pen);
    m_activePen = colour;
}

void QPainterDC::FillSolid(QRect rect, const QColor& colour)
{
    if (!m_bDirectFill || colour.alpha() != 255)
    {
        m_painter.fillRect(rect, colour);
        return;
    }
    // Raw writes have no bounds check, so the rectangle is cut to the image and the clip before
    // the row pointer is computed.
    rect &= m_image.rect();
    if (m_clip)
        rect &= *m_clip;
    if (rect.isEmpty())
        return;
    const QRgb pixel = colour.rgb();
    const qsizetype stride = m_image.bytesPerLine();
    uchar* row = m_image.bits() + rect.top() * stride + rect.left() * static_cast<qsizetype>(sizeof(QRgb));
    for (int y = rect.top(); y <= rect.bottom(); ++y, row += stride)
        std::fill_n(reinterpret_cast<QRgb*>(row), rect.width(), pixel);
}

void QPainterDC::FillRect(const TraceRect& rect, ColourRef colour)
{
    if (!rect.IsEmpty() && colour >= 0)
        FillSolid(rect.ToQRect(), ToQColor(colour));
}

void QPainterDC::Polyline(const QPoint* points, int count, ColourRef colour)
{
    if (count < 2)
        return;
    UsePen(colour);
    m_painter.drawPolyline(points, count);
}

void QPainterDC::Line(int x0, int y0, int x1, int y1, ColourRef colour)
{
    // Horizontal and vertical lines are the common case: fill them, leaving the end pixel out.
    if (y0 == y1)
    {
        // A leftward line shifts by one pixel to keep its start and drop its end: from 5 to 2 it
        // fills 3, 4 and 5.
        if (x1 != x0)
            FillSolid(x1 > x0 ? QRect(x0, y0, x1 - x0, 1) : QRect(x1 + 1, y0, x0 - x1, 1), ToQColor(colour));
        return;
    }
    if (x0 == x1)
    {
        FillSolid(y1 > y0 ? QRect(x0, y0, 1, y1 - y0) : QRect(x0, y1 + 1, 1, y0 - y1), ToQColor(colour));
        return;
    }
    UsePen(colour);
    m_painter.drawLine(x0, y0, x1, y1);
}

void QPainterDC::TextOut(int x, int y, const QString& text, const QFont& font, ColourRef colour,
                         const TraceRect& clip)
{
    if (clip.IsEmpty() || text.isEmpty())
        return;
    m_painter.save();
    // An existing clip is narrowed, not replaced, so text stays inside it; restore() then brings
    // the earlier clip back.
    m_painter.setClipRect(clip.ToQRect(), m_painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    m_painter.setFont(font);
    m_painter.setPen(ToQColor(colour));
    // drawText places the baseline at the given point, so the ascent is added to make y the top of
    // the text.
    m_painter.drawText(QPoint(x, y + QFontMetrics(font).ascent()), text);
    m_painter.restore();
    m_activePen = kNoColour;
}

QSize QPainterDC::MeasureText(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

void TraceDC::SetClip(const TraceRect& rect)
{
    m_clip = rect;
    ApplyClip(rect);
}

void TraceDC::ClearClip()
{
    m_clip.reset();
    RemoveClip();
}

CClipScope::CClipScope(TraceDC& dc, const TraceRect& rect) : m_dc(dc), m_before(dc.Clip())
{
    // Nested scopes can only shrink the area. They must end in reverse order, as each puts back
    // the clip it found.
    m_dc.SetClip(m_before ? rect.Intersected(*m_before) : rect);
}

CClipScope::~CClipScope()
{
    if (m_before)
        m_dc.SetClip(*m_before);
    else
        m_dc.ClearClip();
}

void QPainterDC::ApplyClip(const TraceRect& rect)
{
    // An empty clip becomes a null QRect, which makes FillSolid return early, unlike an absent
    // clip, which leaves fills bounded by the image alone.
    m_clip = rect.IsEmpty() ? QRect() : rect.ToQRect();
    m_painter.setClipRect(*m_clip);
}

void QPainterDC::RemoveClip()
{
    m_clip.reset();
    m_painter.setClipping(false);
}

int QPainterDC::LogicalDpiX() const
{
    return m_image.logicalDpiX();
}

void QPainterDC::DottedLine(int x, int y0, int y1, ColourRef colour)
{
    const QColor c = ToQColor(colour);
    // From 3 to 8 the dots fall on 3, 5 and 7.
    for (int y = std::min(y0, y1); y < std::max(y0, y1); y += 2)
        FillSolid(QRect(x, y, 1, 1), c);
}

void QPainterDC::BlendImage(const TraceRect& dest, const QImage& image, QPoint source, int alpha)
{
    if (dest.IsEmpty())
        return;
    m_painter.save();
    m_painter.setOpacity(std::clamp(alpha, 0, 255) / 255.0);
    // The source part has the destination's size, so nothing is scaled.
    m_painter.drawImage(dest.ToQRect(), image, QRect(source, QSize(dest.Width(), dest.Height())));
    m_painter.restore();
    m_activePen = kNoColour;
}
