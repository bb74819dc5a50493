/*
 * Draws a user event as a vertical line with a translucent label reading upwards, and keeps the
 * list of events. Draw paints the label into an off-screen strip as high as the pane below its top
 * line, then blends only the lower part that holds text.
 */
#include "traces/UsrEvent.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

namespace
{
constexpr int kTextMargin = 10;
constexpr int kTextX = 2;
constexpr int kTextBaselineFromBottom = 5;
} // namespace

// Tries the longest cut first and drops one character at a time: "abcd" is tried as "abc...",
// "ab...", "a..." and "...". The uncut text is not tried, so Draw calls this only after finding it
// too wide.
QString CUsrEvent::FitText(TraceDC* dc, const QFont& font, const QString& text, int maxWidth)
{
    const QString ellipsis = QStringLiteral("...");
    QString candidate = ellipsis;
    for (int n = static_cast<int>(text.size()) - 1; n >= 0; --n)
    {
        candidate = text.left(n) + ellipsis;
        if (dc->MeasureText(font, candidate).width() <= maxWidth)
            break;
    }
    return candidate;
}

void CUsrEvent::Draw(TraceDC* dc, int x, const TraceRect& paneRect, int top, int clipFrom, int clipTo,
                     TraceRect* changed, const QFont& font) const
{
    const int h = paneRect.Height() - top;
    if (!dc || h <= 0)
        return;
    QImage strip(kStripWidth, h, QImage::Format_RGB32);
    if (strip.isNull())
        return;
    strip.fill(ToQColor(kStripColour));

    QString text = m_strText;
    // The text is turned by 90 degrees, so its width is held against the strip's height.
    if (h < dc->MeasureText(font, text).width() + kTextMargin)
        text = FitText(dc, font, text, std::max(h - kTextMargin, kTextMargin));
    const int len = std::min(dc->MeasureText(font, text).width() + kTextMargin, h);
    {
        QPainter painter(&strip);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The text runs upwards from near the strip's lower end.
        painter.translate(kTextX, h - kTextBaselineFromBottom);
        painter.rotate(-90);
        painter.drawText(QPoint(0, QFontMetrics(font).ascent()), text);
    }

    {
        const CClipScope clip(*dc, {clipFrom, top, clipTo, paneRect.Height()});
        // With h = 200 and a text 50 wide, len is 60: rows 140 to 199 of the strip land at the
        // pane's lower end.
        dc->BlendImage({x, top + h - len, x + kStripWidth, top + h}, strip, QPoint(0, h - len), kStripAlpha);
        dc->Line(x, top, x, paneRect.Height(), dc->PenColour());
    }
    if (changed)
        *changed = {paneRect.left + std::max(x, clipFrom), paneRect.top + top,
                    paneRect.left + std::min(x + kStripWidth, clipTo), paneRect.top + top + h};
}

int CUsrEventList::Add(double seconds, const QString& text, ColourRef colour)
{
    const int id = m_nNextId++;
    m_events.emplace_back(id, seconds, text, colour);
    return id;
}

void CUsrEventList::RemoveOlderThan(double seconds)
{
    // An event at exactly `seconds` stays.
    std::erase_if(m_events, [seconds](const CUsrEvent& e) { return e.m_dTime < seconds; });
}

const CUsrEvent* CUsrEventList::FindId(int id) const
{
    for (const CUsrEvent& e : m_events)
        if (e.m_nId == id)
            return &e;
    return nullptr;
}
