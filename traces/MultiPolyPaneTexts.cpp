// The parts of a pane behind and above its traces: time grid, top-line texts, background text, and the
// placement of user-event markers on the pane's time scale.
#include "traces/MultiPolyPane.h"

#include "traces/UsrEvent.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kMinGridWidth = 10;
constexpr int kMinorLines = 60;
constexpr int kEpochLines = 200;
constexpr int kHalfSecondLines = 60;
constexpr int kSolidEveryHalfSeconds = 5;
constexpr int kMinBackgroundHeight = 6;
constexpr int kMaxBackgroundHeight = 200;

QFont BackgroundFont(int height)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(height);
    font.setWeight(QFont::Normal);
    return font;
}
} // namespace

// One of three spacings is used: the minor grid when minorSeconds is above 0, epoch lines when the
// timebase is longer than an epoch, and half-second lines otherwise. Positions are pane columns
// counted from the label's right edge, and only those in from .. to - 1 are returned. The checks
// at the top also keep the divisions by timebase and rate away from zero.
std::vector<STimeGridLine> TimeGridLines(int labelWidth, int dataWidth, int timebase, int pageStart, int rate,
                                         double minorSeconds, int minorsPerMajor, int from, int to)
{
    std::vector<STimeGridLine> lines;
    if (dataWidth < kMinGridWidth || timebase < 1 || rate < 1)
        return lines;
    auto add = [&](int count, double first, double spacing, auto solid)
    {
        for (int i = 0; i < count; ++i)
        {
            // Each x is worked out from first and truncated by itself, so rounding errors do not
            // add up along the grid. The spacing is positive, so the first x at or past to ends
            // the loop.
            const int x = static_cast<int>(first + i * spacing);
            if (x >= to)
                break;
            if (x >= from)
                lines.push_back({x, solid(i)});
        }
    };
    if (minorSeconds > 0)
    {
        // A major count of 0 would make every line a division by zero; it counts as one.
        const int major = minorsPerMajor == 0 ? 1 : minorsPerMajor;
        // With 600 data columns, a timebase of 60 and a minor line every 5 seconds, the spacing is
        // 600 / (60 / 5) = 50 columns.
        add(kMinorLines, labelWidth, dataWidth / (timebase / minorSeconds),
            [major](int i) { return i % major == 0; });
    }
    else if (timebase > CMultiPolyPane::kEpochSeconds)
    {
        // Epoch lines at every 30 seconds of absolute time; fractional pixels are kept until the final x.
        const int epoch = CMultiPolyPane::kEpochSeconds;
        const double pixelsPerSecond = static_cast<double>(dataWidth) / timebase;
        // Seconds from the page start to the next epoch boundary. With 30-second epochs, a page
        // start of 2500 samples at rate 100 is second 25, which gives (30 - 25) % 30 = 5. The
        // outer remainder turns a full 30 into 0, so a page starting on a boundary has its line at
        // the first data column.
        const int intoEpoch = (epoch - (pageStart / rate) % epoch) % epoch;
        add(kEpochLines, labelWidth + pixelsPerSecond * intoEpoch, pixelsPerSecond * epoch,
            [](int) { return true; });
    }
    else
    {
        // 600 columns at a timebase of 10 give 600 / 20 = 30 columns per half second, with a solid
        // line every 2.5 seconds.
        add(kHalfSecondLines, labelWidth, dataWidth / (timebase / 0.5),
            [](int i) { return i % kSolidEveryHalfSeconds == 0; });
    }
    return lines;
}

void CMultiPolyPane::DrawTimeGrid(TraceDC* dc, int from, int to)
{
    if (!dc || !m_bGridShown)
        return;
    for (const STimeGridLine& line : TimeGridLines(LabelWidth(), DataWidth(), m_nTimebase, m_nPageStart,
                                                   Rate(), m_dMinorGrid, m_nMinorsPerMajor, from, to))
    {
        if (line.m_solid)
            dc->Line(line.m_x, m_nTopLine, line.m_x, Height(), m_gridColour);
        else
            dc->DottedLine(line.m_x, m_nTopLine, Height(), m_gridColour);
    }
}

// Top-line texts ------------------------------------------------------------------------------------------

void CMultiPolyPane::LayoutTexts(TraceDC* dc, int width)
{
    if (!dc)
        return;
    const int lw = LabelWidth();
    for (int field = 0; field < 3; ++field)
    {
        SPaneText& text = m_texts[field];
        if (!text.m_visible)
            continue;
        const QSize extent = dc->MeasureText(TextFont(), text.m_text);
        int x = lw + 2;
        if (field == 1)
            x = lw + (width - lw - extent.width()) / 2;
        else if (field == 2)
            x = width - 2 - extent.width();
        text.m_rect = {x, 1, x + extent.width(), extent.height() + 1};
    }
}

// A null text hides the field and makes it unclickable; an empty one leaves it visible. The result
// is the text's rectangle in client coordinates, or an empty one for a bad field, a hidden text or
// a pane without a surface.
TraceRect CMultiPolyPane::SetText(int field, const QString* text, ColourRef colour, bool clickable)
{
    if (field < 0 || field > 2)
        return {};
    SPaneText& target = m_texts[field];
    TraceDC* dc = m_surface.GetDC();
    // The old text must be erased before the layout below, which overwrites the rectangle that
    // says where it was drawn.
    if (dc && target.m_visible)
        dc->FillRect(target.m_rect, m_backColour);
    if (!text)
    {
        target.m_text.clear();
        target.m_visible = false;
        target.m_clickable = false;
    }
    else
    {
        target.m_text = *text;
        target.m_colour = colour;
        target.m_clickable = clickable;
        target.m_visible = true;
    }
    // A pane without a surface keeps the text and lays it out when it gets one.
    if (!dc)
        return {};
    LayoutTexts(dc, Width());
    if (target.m_visible)
        DrawTexts(dc, target.m_rect.left, target.m_rect.right);
    return target.m_visible ? ToClient(target.m_rect) : TraceRect{};
}

TraceRect CMultiPolyPane::GetTextRect(int field) const
{
    if (field < 0 || field > 2 || !m_texts[field].m_visible)
        return {};
    return ToClient(m_texts[field].m_rect);
}

// Skips texts that lie wholly outside from .. to - 1. The others start at their full position and
// are only clipped, so a text drawn in several column strips joins up.
void CMultiPolyPane::DrawTexts(TraceDC* dc, int from, int to)
{
    if (!dc)
        return;
    for (const SPaneText& text : m_texts)
    {
        if (!text.m_visible || text.m_rect.right <= from || text.m_rect.left >= to)
            continue;
        // Only the columns being drawn: a text drawn again over its own glyphs outside them would darken
        // their edges.
        const TraceRect clip{std::max(text.m_rect.left, from), text.m_rect.top,
                             std::min(text.m_rect.right, to), text.m_rect.bottom};
        dc->TextOut(text.m_rect.left, text.m_rect.top, text.m_text, TextFont(), text.m_colour, clip);
    }
}

bool CMultiPolyPane::HitTestText(QPoint pt, int* field) const
{
    // Text rectangles are relative to the pane, so the pane's origin is taken off the point first.
    // Right and bottom edges are exclusive.
    const QPoint local = pt - QPoint(m_rect.left, m_rect.top);
    for (int i = 0; i < 3; ++i)
    {
        const TraceRect& r = m_texts[i].m_rect;
        if (m_texts[i].m_clickable && local.x() >= r.left && local.x() < r.right && local.y() >= r.top &&
            local.y() < r.bottom)
        {
            if (field)
                *field = i;
            return true;
        }
    }
    return false;
}

// Background text -----------------------------------------------------------------------------------------

bool CMultiPolyPane::SetBackgroundText(const QString& text, ColourRef colour, int height)
{
    bool changed = false;
    if (text != m_strBackground)
    {
        m_strBackground = text;
        changed = true;
    }
    if (colour != m_backgroundColour)
    {
        m_backgroundColour = colour;
        changed = true;
    }
    // Clamped before the comparison below, so asking for 300 and then 500 gives 200 both times and
    // causes no second redraw.
    height = std::clamp(height, kMinBackgroundHeight, kMaxBackgroundHeight);
    if (text.isEmpty())
    {
        // The font exists only while there is a text; DrawBackgroundText draws nothing without it.
        if (m_backgroundFont)
        {
            m_backgroundFont.reset();
            changed = true;
        }
    }
    else
    {
        if (m_backgroundFont && height != m_nBackgroundHeight)
            m_backgroundFont.reset();
        if (!m_backgroundFont)
        {
            m_backgroundFont = BackgroundFont(height);
            m_nBackgroundHeight = height;
            changed = true;
        }
    }
    if (changed)
        Redraw(false);
    return changed;
}

void CMultiPolyPane::DrawBackgroundText(TraceDC* dc, int from, int to)
{
    if (!dc || !m_backgroundFont || m_strBackground.isEmpty())
        return;
    const QSize extent = dc->MeasureText(*m_backgroundFont, m_strBackground);
    // Centred in the area right of the label. The position does not depend on from and to, which
    // only clip, so partial redraws match a full one.
    const int x = LabelWidth() + (Width() - LabelWidth() - extent.width()) / 2;
    const int y = (Height() - extent.height()) / 2;
    dc->TextOut(x, y, m_strBackground, *m_backgroundFont, m_backgroundColour, {from, 0, to, Height()});
}

// User-event markers --------------------------------------------------------------------------------------

bool CMultiPolyPane::PrepareEventMetrics()
{
    m_nDataWidth = DataWidth();
    if (m_nDataWidth < 1 || m_nTimebase < 1)
        return false;
    m_dSecondsPerPixel = static_cast<double>(m_nTimebase) / m_nDataWidth;
    m_nMarkerWidth = CUsrEvent::kStripWidth;
    MarkerFont();
    return true;
}

double CMultiPolyPane::XToTime(int x) const
{
    const double pageSeconds = static_cast<double>(m_nPageStart) / std::max(1, Rate());
    double t = pageSeconds + (x - LabelWidth()) * m_dSecondsPerPixel;
    // The cursor's column and those right of it still belong to the previous page, one timebase
    // earlier. With a label of 100, 600 data columns, a timebase of 30, a page start at 60 s and
    // the cursor at 400, one pixel is 0.05 s: x = 300 gives 70 s and x = 400 gives 60 + 15 - 30 =
    // 45 s.
    if (x >= m_nCursorX)
        t -= m_nTimebase;
    return t;
}

// The inverse of XToTime, except that the caller says which page the time is on. In the example
// there, 45 s on the previous page gives (45 + 30 - 60) / 0.05 + 100 = 400.
int CMultiPolyPane::TimeToX(double seconds, bool previousPage) const
{
    if (m_dSecondsPerPixel <= 0)
        return LabelWidth();
    const double pageSeconds = static_cast<double>(m_nPageStart) / std::max(1, Rate());
    const double x =
        (seconds + (previousPage ? m_nTimebase : 0) - pageSeconds) / m_dSecondsPerPixel + LabelWidth();
    // Clamped while still a double, since converting a value outside the int range is undefined.
    // Times far off the page end up far outside the pane.
    return static_cast<int>(std::clamp(x, -1e6, 1e6));
}

double CMultiPolyPane::GetOldestTime()
{
    PrepareEventMetrics();
    // The cursor's column is where the previous page begins, so it holds the earliest time.
    return XToTime(m_nCursorX);
}

// Needs a surface and prepared metrics; the drawing methods below check both before calling. The
// pen colour is put back so that later drawing is not affected.
void CMultiPolyPane::DrawEventClipped(const CUsrEvent& event, int x, int clipFrom, int clipTo,
                                      TraceRect* changed)
{
    TraceDC* dc = m_surface.GetDC();
    const ColourRef pen = dc->PenColour();
    // The marker line takes the event's colour.
    dc->SetPenColour(event.m_colour);
    event.Draw(dc, x, m_rect, m_nTopLine, clipFrom, clipTo, changed, MarkerFont());
    dc->SetPenColour(pen);
}

void CMultiPolyPane::DrawEventsInColumns(int from, int to)
{
    if (!m_pEvents || !m_surface.GetDC() || !PrepareEventMetrics())
        return;
    // A marker extends to the right of its x, so the search begins a marker width and one column
    // before from. This finds markers that start earlier but reach into the strip, and the clip
    // cuts off the rest.
    const double low = XToTime(from - m_nMarkerWidth - 1);
    const double high = XToTime(to - 1);
    for (int i = 0; i < m_pEvents->GetCount(); ++i)
    {
        const CUsrEvent& event = m_pEvents->GetAt(i);
        if (low < event.m_dTime && event.m_dTime < high)
            DrawEventClipped(event, TimeToX(event.m_dTime, false), from, to, nullptr);
    }
}

void CMultiPolyPane::DrawAllEvents()
{
    if (!m_pEvents || !m_surface.GetDC() || !PrepareEventMetrics())
        return;
    const int lw = LabelWidth();
    for (int i = 0; i < m_pEvents->GetCount(); ++i)
    {
        const CUsrEvent& event = m_pEvents->GetAt(i);
        const double t = event.m_dTime;
        // On the current page a marker is drawn only if its whole width fits left of the cursor.
        // The lower bound reaches under the label, so a marker that has partly left the data area
        // still shows its remaining part.
        if (XToTime(lw - m_nMarkerWidth) < t && t < XToTime(m_nCursorX - m_nMarkerWidth))
            DrawEventClipped(event, TimeToX(t, false), lw, m_nCursorX, nullptr);
        else if (m_bPageTurned && XToTime(m_nCursorX) < t && t < XToTime(Width()))
            DrawEventClipped(event, TimeToX(t, true), m_nCursorX, Width(), nullptr);
    }
}

void CMultiPolyPane::DrawEvent(int id, TraceRect* changed)
{
    // Cleared first, so the caller gets an empty rectangle when the event is unknown or off the
    // pane.
    if (changed)
        *changed = {};
    const CUsrEvent* event = m_pEvents ? m_pEvents->FindId(id) : nullptr;
    if (!event || !m_surface.GetDC() || !PrepareEventMetrics())
        return;
    const int lw = LabelWidth();
    const double t = event->m_dTime;
    // XToTime takes a timebase off at the cursor's column; adding it back gives the cursor's time
    // on the current page.
    if (XToTime(lw - m_nMarkerWidth) < t && t < XToTime(m_nCursorX) + m_nTimebase)
        DrawEventClipped(*event, TimeToX(t, false), lw, m_nCursorX, changed);
    else if (XToTime(m_nCursorX) < t && t < XToTime(Width()))
        DrawEventClipped(*event, TimeToX(t, true), m_nCursorX, Width(), changed);
}
