/*
 * Turns the stored page into polylines, and draws its grid and label. Draw takes the column path
 * when a pixel holds more than one sample and the sample path otherwise, using the scales
 * RecalcScale has set. Both paths split the page at the cursor: the current sweep to its left,
 * what remains of the previous page to its right. DrawColumns and DrawSamples collect their points
 * in the shared m_points buffer, which grows as needed and is reused.
 */
#include "traces/CtlACTrace.h"

#include "traces/TraceFonts.h"
#include "traces/TracePixels.h"

#include <cmath>
#include <optional>

int CCtlACTrace::ValueToY(float value) const
{
    return m_scale.ValueToY(value);
}

int CCtlACTrace::IndexToX(int index) const
{
    // A sample sits at the right end of its interval, which leaves the origin free for the join
    // value. With 2 pixels per sample and origin 50, index 0 lands on 52 and index 4 on 60.
    return TruncPixel((index + 1) * m_pixelsPerSample + m_xOrigin);
}

void CCtlACTrace::Draw(TraceDC* dc, const TraceRect& columns)
{
    if (!dc)
        return;
    // The label needs no ring, so it is drawn before the scale is tested.
    if (columns.left < DataLeft())
        DrawLabel(*dc);
    if (!HasScale())
        return;
    if (m_samplesPerPixel > 1)
        DrawColumnRange(*dc, columns);
    else
        DrawSampleRange(*dc, columns);
}

void CCtlACTrace::DrawColumnRange(TraceDC& dc, const TraceRect& columns)
{
    const int cursor = CursorX();
    const long long pageAgo = static_cast<long long>(LastTime()) - PageUnits();
    bool behind = false;
    if (m_head > 0)
    {
        // The newest sample lies right of the cursor: the sweep has restarted but this trace has
        // no data for it yet, so its positions up to the head belong to the previous sweep.
        behind = m_sweeping && IndexToX(m_head - 1) > cursor;
        int from = m_xOrigin;
        int to = cursor;
        // Data that ended before this page began must not appear as the current sweep.
        bool skip = m_sweeping && m_endTime < PageStart();
        if (behind)
        {
            from = cursor;
            to = IndexToX(m_head);
            // The leftover sweep is shown until its end is more than a page old.
            skip = m_endTime < pageAgo;
        }
        if (!skip)
        {
            // Starts one column early, so that the line connects with what stands left of the
            // redrawn range.
            from = std::max(from, columns.left - 1);
            to = std::min(to, columns.right);
            if (to > from)
                DrawColumns(dc, from, to - from, false);
        }
    }
    // When the trace is behind, the part right of the cursor has been handled above.
    if (columns.right > cursor && !behind)
    {
        const int from = std::max(cursor, columns.left);
        const int to = std::min(m_rect.right, columns.right);
        if (to > from)
            DrawColumns(dc, from, to - from, true);
    }
}

void CCtlACTrace::DrawSampleRange(TraceDC& dc, const TraceRect& columns)
{
    const int cursor = CursorX();
    // One sample more on each side, so that the lines crossing the edges of the range are drawn
    // too.
    const int i0 = static_cast<int>((columns.left - m_xOrigin) / m_pixelsPerSample) - 1;
    const int i1 = static_cast<int>((columns.right - m_xOrigin) / m_pixelsPerSample) + 1;
    // The ring position of the cursor on a sweeping trace.
    const long long units = PageUnits();
    // With a ring of 1000 on a page of 5000 units, 2500 units elapsed give position 500. The clamp
    // keeps a time outside the page within the ring.
    const int k = units > 0
                      ? static_cast<int>(std::clamp<long long>(
                            (static_cast<long long>(LastTime()) + 1 - PageStart()) * m_ringLength / units, 0,
                            m_ringLength))
                      : 0;
    if (columns.left < cursor && m_head > 0)
    {
        const int first = std::max(i0, 0);
        int last = 0;
        bool skip = false;
        if (m_sweeping)
        {
            // A head beyond the cursor means the stored samples are the previous sweep's, and
            // nothing is drawn on the left.
            last = m_head > k ? 0 : m_head;
            skip = m_endTime < PageStart();
        }
        else
        {
            last = std::min(i1, m_head);
        }
        if (!skip && last > first)
            DrawSamples(dc, first, last - first);
    }
    if (columns.right > cursor)
    {
        int first = 0;
        int last = 0;
        bool skip = false;
        if (m_sweeping)
        {
            first = std::max(i0, k);
            // In that case the old sweep ends at the head; otherwise the previous page reaches up
            // to m_filled.
            last = std::min(i1, m_head > k ? m_head : m_filled);
            skip = m_endTime < static_cast<long long>(LastTime()) - units;
        }
        else
        {
            // With the head at the ring's end, the next page would begin at 0, so the whole ring
            // counts as older.
            first = std::max(i0, m_head == m_ringLength ? 0 : m_head);
            last = std::min(i1, m_filled);
        }
        if (!skip && last > first)
            DrawSamples(dc, first, last - first);
    }
}

void CCtlACTrace::DrawSamples(TraceDC& dc, int first, int count)
{
    if (!HasScale() || first < 0 || count <= 0 || first + count > m_ringLength)
        return;
    if (m_samplesPerPixel > 1)
    {
        const bool previousPage = first >= m_head;
        // The columns that hold the samples: at 4 samples per pixel, 10 to 17 lie in columns 2 to
        // 4, so c0 is 2, c1 is 5 and the width 3.
        const int c0 = static_cast<int>(first / m_samplesPerPixel);
        const int c1 = static_cast<int>((first + count) / m_samplesPerPixel) + 1;
        DrawColumns(dc, c0 + m_xOrigin, c1 - c0, previousPage);
        return;
    }
    // Includes the sample before, to connect with the line already there. At the head this would
    // join two different pages.
    if (first > 0 && first != m_head)
    {
        --first;
        ++count;
    }
    const int m = count + (first == 0 ? 1 : 0);
    if (m < 2)
        return;
    // One place beyond m, because m leaves out the extra point that a start at the head puts in
    // front.
    if (static_cast<int>(m_points.size()) < m + 1)
        m_points.resize(m + 1);
    int used = 0;
    bool joined = false;
    if (first == 0)
    {
        if (std::isfinite(m_joinValue))
            m_points[used++] = QPoint(m_xOrigin, ClampY(ValueToY(m_joinValue)));
    }
    else if (first == m_head)
    {
        // The older page starts from the zero level one sample early; the clip at the cursor below
        // cuts off what lies left of it.
        m_points[used++] = QPoint(IndexToX(first - 1), ClampY(ValueToY(0)));
        joined = true;
    }
    for (int j = 0; j < count; ++j)
    {
        const float v = SampleAt(first + j);
        if (std::isnan(v))
            continue; // a missing value leaves no point; its neighbours join
        m_points[used++] = QPoint(IndexToX(first + j), ClampY(ValueToY(v)));
    }
    if (used < 2)
        return;
    std::optional<CClipScope> clip;
    // A joined line needs the left bound even when values are not clipped; the vertical bounds are
    // then opened wide.
    if (joined || m_clip)
        clip.emplace(dc, TraceRect{joined ? CursorX() : m_xOrigin, m_clip ? m_rect.top : 0, m_rect.right,
                                   m_clip ? m_rect.bottom : 20000});
    dc.Polyline(m_points.data(), used, m_style.m_colour);
}

// Expects a non-empty range inside the ring. Both ways give the same four values, so DrawColumns
// need not know how the page is kept.
SColumnSamples CCtlACTrace::ColumnValues(int column, int from, int to) const
{
    if (m_summarised)
        return m_summary.Column(column, from, to, m_head);
    const float* ring = m_ring.data();
    SColumnSamples values;
    values.m_first = ring[from];
    values.m_last = ring[to - 1];
    float high = SColumnSamples::kNoHigh;
    float low = SColumnSamples::kNoLow;
    for (int i = from; i < to; ++i)
    {
        const float v = ring[i];
        // Comparisons with NaN are false, so NaN drops out here, and a column of nothing else
        // keeps high below low. First and last may still be NaN.
        if (v > high)
            high = v;
        if (v < low)
            low = v;
    }
    values.m_high = high;
    values.m_low = low;
    return values;
}

void CCtlACTrace::DrawColumns(TraceDC& dc, int firstX, int width, bool previousPage)
{
    if (!HasScale() || width <= 0)
        return;
    int first = 0;
    int last = std::min(m_head, m_ringLength);
    int joinPosition = 0;
    float joinValue = m_joinValue;
    if (previousPage)
    {
        // The older page runs from the head to m_filled and joins at the head with value 0, while
        // the current one runs from 0 to the head and joins at 0 with m_joinValue.
        first = m_head >= m_ringLength ? 0 : m_head;
        last = std::min(m_ringLength, m_filled);
        joinPosition = m_head;
        joinValue = 0;
    }
    if (last <= first)
        return;
    // A column yields at most four points: start, high, low and last.
    const size_t needed = static_cast<size_t>(width) * 4;
    if (m_points.size() < needed)
        m_points.resize(needed);
    QPoint* out = m_points.data();
    for (int x = firstX; x < firstX + width; ++x)
    {
        const int p = x - m_xOrigin;
        // Neighbouring columns share a bound, so no sample is lost or counted twice: at 2.5
        // samples per pixel, column 1 covers positions 2 to 4 and column 2 covers 5 and 6. The
        // limits keep the casts within int.
        const int a = std::max(first, static_cast<int>(std::max(p * m_samplesPerPixel, -1.0)));
        const int b = std::min(last, static_cast<int>(std::min((p + 1) * m_samplesPerPixel, 2.0e9)));
        int k = b - a;
        const bool join = a == joinPosition;
        if (k < 1 && !join)
            continue;
        // Only a column that holds samples is read; a joining one may hold none.
        const SColumnSamples column = k >= 1 ? ColumnValues(p, a, b) : SColumnSamples{};
        const float start = join ? joinValue : column.m_first;
        // The join value counts as one more sample, so the column's own samples are still drawn
        // after it.
        if (join)
            ++k;
        if (!std::isnan(start))
            *out++ = QPoint(x, ClampY(ValueToY(start)));
        // With one or two values, start and last already show everything; high and low add
        // something from three on.
        if (k > 2 && column.m_high >= column.m_low)
        {
            *out++ = QPoint(x, ClampY(ValueToY(column.m_high)));
            *out++ = QPoint(x, ClampY(ValueToY(column.m_low)));
        }
        // A joining column without samples has k at 1 or less and no last value to draw.
        if (k > 1 && b > a && !std::isnan(column.m_last))
            *out++ = QPoint(x, ClampY(ValueToY(column.m_last)));
    }
    const int used = static_cast<int>(out - m_points.data());
    if (used < 2)
        return;
    std::optional<CClipScope> clip;
    if (m_clip)
        clip.emplace(dc, TraceRect{m_xOrigin, m_rect.top, m_rect.right, m_rect.bottom});
    dc.Polyline(m_points.data(), used, m_style.m_colour);
}

void CCtlACTrace::DrawGrid(TraceDC* dc, int fromX, int toX)
{
    if (!dc || m_gridValue == 0 || !std::isfinite(m_gridValue))
        return;
    const int top = m_rect.top;
    const int bottom = m_rect.bottom;
    const int h = Height();
    if (GridByDivisions())
    {
        // Here the grid value is a number of rows: 4 on a height of 200 gives 50 pixels each.
        DrawGridRows(*dc, *this, fromX, toX, top, h / m_gridValue, bottom);
        return;
    }
    // The grid value counts thousandths of the sensitivity's unit: height 200, grid value 50, zoom
    // 1 and sensitivity 0.2 give 50 pixels.
    const double step = h * (m_gridValue / 1000) * m_zoom / m_sensitivity;
    // Written as a negation so that NaN is refused too. The loops below rely on a positive step to
    // come to an end.
    if (!(step >= 2) || !std::isfinite(step))
        return;
    const int centre = top + h / 2;
    for (int k = 0;; ++k)
    {
        const double v = centre - k * step;
        // The limit is tested before the cast, which is undefined for a value outside int.
        if (v < -kPixelLimit || static_cast<int>(v) < top - 1)
            break;
        DrawGridLine(*dc, *this, fromX, toX, static_cast<int>(v));
    }
    // Starts at 1, as the centre line has been drawn above.
    for (int k = 1;; ++k)
    {
        const double v = centre + k * step;
        if (v > kPixelLimit)
            break;
        const int y = static_cast<int>(v);
        // A line on the bottom edge is left out when it would be the first below the centre.
        if (y > bottom || (k == 1 && y == bottom))
            break;
        DrawGridLine(*dc, *this, fromX, toX, y);
    }
}

void CCtlACTrace::DrawLabel(TraceDC& dc)
{
    DrawTwoLineLabel(dc, *this, m_style.m_name, m_style.m_secondLine, m_style.m_secondColour);
}

void DrawTwoLineLabel(TraceDC& dc, const CCtlTraceBase& trace, const QString& fullName,
                      const QString& fullSecondLine, ColourRef secondColour)
{
    trace.DrawLabelPanel(dc);
    const TraceRect text = trace.LabelTextRect();
    // The panel is already painted, so a label too small for text still covers its area.
    if (text.Width() < 5 || text.Height() < 5)
        return;
    const QFont nameFont = FitNameFont(GetNameFont(trace), text.Height());
    const QFont& detailFont = GetDetailFont(trace);
    const QString name = FitLabelText(dc, nameFont, fullName, text.Width());
    const QString secondLine = FitLabelText(dc, detailFont, fullSecondLine, text.Width());
    const QSize nameSize = dc.MeasureText(nameFont, name);
    const QSize detailSize = dc.MeasureText(detailFont, secondLine);
    // The name takes precedence and is centred alone when the height cannot hold both lines.
    if (text.Height() < nameSize.height() + detailSize.height())
    {
        dc.TextOut(text.left + (text.Width() - nameSize.width()) / 2,
                   text.top + (text.Height() - nameSize.height()) / 2, name, nameFont, dc.TextColour(), text);
        return;
    }
    const int block = text.top + (text.Height() - nameSize.height() - detailSize.height()) / 2;
    dc.TextOut(text.left + (text.Width() - detailSize.width()) / 2, block + nameSize.height(), secondLine,
               detailFont, secondColour, text);
    dc.TextOut(text.left + (text.Width() - nameSize.width()) / 2, block, name, nameFont, dc.TextColour(),
               text);
}
