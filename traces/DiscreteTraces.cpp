/*
 * Stores (time, value) pairs that arrive at irregular moments in one growing list and draws them
 * as a stepped line that sweeps over the pane. AddDiscreteSamples filters a block, makes room
 * through Reserve, takes back stored pairs that the block overlaps and draws just the new piece,
 * while Draw paints a whole range of columns again. Both go through DrawPoints, which relies on
 * the scales from RecalcScale, so a change of rectangle, timebase or limits has to end there. The
 * linear and step variants share the list and the horizontal scale but replace the vertical scale,
 * the grid and the label.
 */
#include "traces/DiscreteTraces.h"

#include "traces/TracePixels.h"

#include <climits>
#include <cmath>

CDiscreteACTrace::CDiscreteACTrace(int handle, float sizeWeight, const QString& name,
                                   const QString& secondLine, ColourRef colour, ColourRef secondColour,
                                   double sensitivity, bool clip, float zoom, double gridValue,
                                   const STraceLinks& links, int /*offsetWindowSeconds*/)
    : CCtlTraceBase(handle, sizeWeight, links, true, QString()),
      m_sensitivity(sensitivity), m_style{name, secondLine, colour, secondColour}, m_clip(clip), m_zoom(zoom),
      m_gridValue(gridValue)
{
}

void CDiscreteACTrace::Update(const QString& name, const QString& secondLine, ColourRef colour,
                              ColourRef secondColour, double sensitivity, bool clip, float sizeWeight,
                              float zoom, double gridValue)
{
    m_style = {name, secondLine, colour, secondColour};
    m_sensitivity = sensitivity;
    m_clip = clip;
    m_sizeWeight = sizeWeight;
    m_zoom = zoom;
    m_gridValue = gridValue;
    RecalcScale();
}

void CDiscreteACTrace::LayoutForRect()
{
    // The base class goes first because the scales are computed from the laid-out rectangle.
    // RecalcScale is virtual, so a derived trace gets its own vertical scale here too.
    CCtlTraceBase::LayoutForRect();
    RecalcScale();
}

// Computes pixels per second and pixels per unit of value. With a data area 600 wide and a
// timebase of 30, m_xScale is 20; with a height of 100, a sensitivity of 50 and a zoom of 1, the
// vertical scale is -2, negative because y grows downwards. A sensitivity of zero gives no finite
// scale, and 0 is stored instead.
void CDiscreteACTrace::RecalcScale()
{
    m_xOrigin = DataLeft();
    // No page length or no data area: every time maps to the data area's left edge.
    m_xScale = (m_timebase > 0 && DataWidth() > 0) ? static_cast<double>(DataWidth()) / m_timebase : 0;
    const double yScale = -Height() / m_sensitivity * m_zoom;
    m_scale.m_yScale = std::isfinite(yScale) ? yScale : 0;
    m_scale.m_yCentre = Height() / 2.0 + m_rect.top + 0.5;
    m_scale.m_yOffset = 0;
}

void CDiscreteACTrace::SetTimebase(int seconds)
{
    m_timebase = seconds;
    RecalcScale();
    // The stored pairs stay. Only the part right of the cursor is held back, until
    // AddDiscreteSamples finds a pair later than one page length.
    m_previousPageVisible = false;
}

void CDiscreteACTrace::ClearData()
{
    // Only the count goes back to zero; the list keeps its capacity for the pairs to come.
    m_count = 0;
    m_previousPageVisible = false;
}

// With a page start of 60 s, 20 pixels per second and an origin of 50, the time 65 lands on column
// 150.
int CDiscreteACTrace::TimeToXCurrent(double t) const
{
    return TruncPixel((t - PageStartSeconds()) * m_xScale + m_xOrigin);
}

// Measures from the start of the page before. With a page start of 60 s, a timebase of 30, 20
// pixels per second and an origin of 50, the time 45 is 15 s into that page and lands on column
// 350.
int CDiscreteACTrace::TimeToXPrevious(double t) const
{
    return TruncPixel((t - (PageStartSeconds() - m_timebase)) * m_xScale + m_xOrigin);
}

int CDiscreteACTrace::ValueToY(double v) const
{
    return m_scale.ValueToY(v);
}

// Searches from the oldest pair on and so relies on ascending times. A pair exactly at t does not
// count as after it, so the result minus one is the last pair at or before t, which DrawPoints
// starts from.
int CDiscreteACTrace::FirstPairAfter(double t) const
{
    const int pairs = PairCount();
    for (int i = 0; i < pairs; ++i)
    {
        if (TimeOf(i) > t)
            return i;
    }
    return pairs;
}

// Makes room for `needed` more doubles, first by dropping old pairs and only then by growing the
// list. Sums are formed in 64 bits so that they cannot overflow. On false the list has not grown,
// though old pairs may have been dropped.
bool CDiscreteACTrace::Reserve(int needed)
{
    const long long capacity = Capacity();
    if (m_count + static_cast<long long>(needed) <= capacity)
        return true;
    // Shed what lies before the visible range, keeping one pair there for the staircase to start from.
    const double reference = m_previousPageVisible ? LastTimeSeconds() - m_timebase : PageStartSeconds();
    int first = 2 * FirstPairAfter(reference);
    // No pair lies after the reference time, so nothing is dropped.
    if (first == m_count)
        first = 0;
    // Moving the list pays only when more than ten pairs lie before the range. With first at 40,
    // 38 doubles go and pair 19 becomes pair 0.
    if (first > 20)
    {
        const int drop = first - 2;
        std::copy(m_list.begin() + drop, m_list.begin() + m_count, m_list.begin());
        m_count -= drop;
    }
    const long long wanted = m_count + static_cast<long long>(needed);
    if (wanted <= capacity)
        return true;
    // Doubles the capacity once and then up to ten times more, so one call can grow the list to at
    // most 2048 times its size. The count has to stay within an int.
    long long grown = capacity * 2;
    for (int doubling = 0; doubling < 10 && wanted > grown; ++doubling)
        grown *= 2;
    if (wanted > grown || grown > INT_MAX)
        return false;
    m_list.resize(static_cast<size_t>(grown));
    return true;
}

// Returns true when the block replaced stored pairs; nothing is drawn then, and the picture needs
// a full redraw. False covers both refused blocks and plain appends, and fromX..toX then tells
// which columns were drawn.
bool CDiscreteACTrace::AddDiscreteSamples(const double* pairs, int count, TraceDC* dc, int* fromX, int* toX)
{
    if (fromX)
        *fromX = 0;
    if (toX)
        *toX = 0;
    if (!pairs || count < 2)
        return false;
    // A trailing odd double has no partner.
    const int given = count - count % 2;
    // Reserve grows by doubling, which cannot start from an empty list, so the first block sets
    // the capacity: 600 doubles give 1024.
    if (m_list.empty())
    {
        long long capacity = kFirstCapacity;
        while (capacity < given)
            capacity *= 2;
        if (capacity > kFirstCapacityLimit)
            return false;
        m_list.assign(static_cast<size_t>(capacity), 0.0);
    }
    // Pairs without a finite time or with a NaN value are skipped.
    std::vector<double> incoming;
    incoming.reserve(given);
    for (int i = 0; i < given; i += 2)
    {
        if (std::isfinite(pairs[i]) && !std::isnan(pairs[i + 1]))
        {
            incoming.push_back(pairs[i]);
            incoming.push_back(pairs[i + 1]);
        }
    }
    const int n = static_cast<int>(incoming.size());
    if (n == 0)
        return false;
    // Room is made before overlapping pairs are taken back. Taking them back only lowers the
    // count, so the room found here still suffices.
    if (!Reserve(n))
        return false;
    bool redrawAll = false;
    const double firstNewTime = incoming[0];
    // Keeps the times ascending from block to block. With pairs stored at 1, 2, 3 and 4, a block
    // that starts at 3 removes those at 3 and 4 before it is appended.
    if (m_count > 0 && TimeOf(PairCount() - 1) >= firstNewTime)
    {
        redrawAll = true;
        while (m_count > 0 && TimeOf(PairCount() - 1) >= firstNewTime)
            m_count -= 2;
    }
    // Drawing starts at the last pair stored before this block, so that the new piece joins the
    // line already there. It is -1 when no pair was left, which the call below raises to 0.
    const int firstNew = PairCount() - 1;
    std::copy(incoming.begin(), incoming.end(), m_list.begin() + m_count);
    m_count += n;
    if (!m_previousPageVisible && TimeOf(PairCount() - 1) > m_timebase)
        m_previousPageVisible = true;
    if (!redrawAll && dc)
    {
        TraceRect columns = m_rect;
        columns.left += m_labelWidth;
        DrawPoints(*dc, columns, std::max(firstNew, 0), fromX, toX);
    }
    return redrawAll;
}

void CDiscreteACTrace::Draw(TraceDC* dc, const TraceRect& columns)
{
    if (!dc)
        return;
    // The label is painted only when the columns reach left of the data area, so redrawing a strip
    // of data leaves it alone.
    if (columns.left < DataLeft())
        DrawLabel(*dc);
    if (DataLeft() < columns.right)
    {
        int from = 0;
        int to = 0;
        DrawPoints(*dc, columns, 0, &from, &to);
    }
}

// Draws up to two pieces: the end of the previous page right of the cursor and the current page
// left of it. Each has its own clip rectangle, because its line may begin or end beyond its
// columns.
void CDiscreteACTrace::DrawPoints(TraceDC& dc, const TraceRect& columns, int firstPair, int* fromX, int* toX)
{
    int minX = INT_MAX;
    int maxX = INT_MIN;
    const int cursor = CursorX();
    const int pairs = PairCount();
    // Without m_clip the curve may leave the trace's own rows; the clip rectangles then limit the
    // columns alone.
    const int top = m_clip ? m_rect.top : 0;
    const int bottom = m_clip ? m_rect.bottom : 20000;
    if (m_previousPageVisible && pairs > 0 &&
        std::max(cursor, columns.left) < std::min(m_rect.right, columns.right))
    {
        // The previous page shows only what the sweep has not yet covered. With a timebase of 30,
        // a page start of 60 and a last time of 70, that is 40 to 60. The pairs chosen reach one
        // step beyond both ends where the list has them, so the line runs to the edges.
        const double tA = LastTimeSeconds() - m_timebase;
        const double tB = PageStartSeconds();
        int i0 = std::max(FirstPairAfter(tA) - 1, 0);
        int i1 = pairs - 1;
        for (int i = i0; i < pairs; ++i)
        {
            if (TimeOf(i) >= tB)
            {
                i1 = i;
                break;
            }
        }
        i0 = std::max(i0, firstPair);
        if (i0 < i1)
        {
            const CClipScope clip(dc, {cursor, top, m_rect.right, bottom});
            DrawStaircase(dc, i0, i1, true, minX, maxX);
        }
    }
    if (pairs > 0 && std::max(m_xOrigin, columns.left) < std::min(cursor, columns.right))
    {
        int i0 = std::max(FirstPairAfter(PageStartSeconds()) - 1, 0);
        const int i1 = pairs - 1;
        i0 = std::max(i0, firstPair);
        // A piece needs two pairs, except when the list holds a single one: DrawStaircase then
        // adds a point at the left edge to start from.
        if (i0 < i1 || (i0 == 0 && i1 == 0))
        {
            {
                const CClipScope clip(dc, {m_xOrigin, top, cursor, bottom});
                // Continue the staircase from the part drawn before.
                while (i0 > 0 && TimeToXCurrent(TimeOf(i0)) > m_lastDrawnX)
                    --i0;
                DrawStaircase(dc, i0, i1, false, minX, maxX);
            }
            // The next call steps back to a pair at or left of this column, so no gap opens
            // between the two pieces.
            m_lastDrawnX = cursor;
        }
    }
    // When neither piece was drawn, minX and maxX still have their starting values, from is not
    // below to, and no columns are reported.
    const int from = std::max(minX, m_xOrigin);
    const int to = std::min(maxX, m_rect.right);
    if (from < to)
    {
        if (fromX)
            *fromX = from;
        if (toX)
            *toX = to;
    }
}

void CDiscreteACTrace::DrawStaircase(TraceDC& dc, int first, int last, bool previousPage, int& minX,
                                     int& maxX)
{
    std::vector<QPoint> points;
    // Two points for each pair and one for the start at the left edge: pairs 0 to 2 give seven.
    points.reserve(2 * static_cast<size_t>(last - first + 1) + 1);
    // Pair 0 has no predecessor, so the line begins at the left edge of the data area at that
    // pair's own height.
    if (first == 0)
        points.emplace_back(m_xOrigin, ValueToY(ValueOf(0)));
    for (int i = first; i <= last; ++i)
    {
        const double t = TimeOf(i);
        const int x = previousPage ? TimeToXPrevious(t) : TimeToXCurrent(t);
        const int y = ValueToY(ValueOf(i));
        if (!points.empty())
            points.emplace_back(points.back().x(), y);
        points.emplace_back(x, y);
    }
    // The range is widened and not set anew, so that DrawPoints gets the columns of both pieces
    // together.
    for (const QPoint& p : points)
    {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
    }
    dc.Polyline(points.data(), static_cast<int>(points.size()), m_style.m_colour);
}

void CDiscreteACTrace::DrawGrid(TraceDC* dc, int fromX, int toX)
{
    if (!dc || m_gridValue == 0 || !std::isfinite(m_gridValue))
        return;
    const int h = Height();
    const int top = m_rect.top;
    const int bottom = m_rect.bottom;
    if (GridByDivisions())
    {
        DrawGridRows(*dc, *this, fromX, toX, top, h / m_gridValue, bottom);
        return;
    }
    // The grid value counts in units, thousandths or millionths, depending on the size of the
    // sensitivity. At a height of 100, a sensitivity of 0.5 and a grid value of 100 mean a spacing
    // of 0.1 and a line every 20 pixels.
    const double magnitude = std::abs(m_sensitivity);
    const double spacing = magnitude >= 1       ? m_gridValue
                           : magnitude >= 0.001 ? m_gridValue / 1000
                                                : m_gridValue / 1e6;
    const int step = TruncPixel(h / m_sensitivity * spacing);
    // Lines closer than two pixels would fill the trace, and a step of zero would never end the
    // loops below.
    if (step < 2)
        return;
    const int centre = h / 2 + top;
    for (int y = centre; y >= top; y -= step)
        DrawGridLine(*dc, *this, fromX, toX, y);
    for (int y = centre + step; y <= bottom; y += step)
        DrawGridLine(*dc, *this, fromX, toX, y);
}

void CDiscreteACTrace::DrawLabel(TraceDC& dc)
{
    DrawTwoLineLabel(dc, *this, m_style.m_name, m_style.m_secondLine, m_style.m_secondColour);
}

CDiscreteLinearTrace::CDiscreteLinearTrace(int handle, float sizeWeight, const QString& name,
                                           const QString& unit, ColourRef colour, ColourRef secondColour,
                                           double upper, double lower, bool clip, float zoom,
                                           double gridValue, const STraceLinks& links)
    : CDiscreteACTrace(handle, sizeWeight, name, unit, colour, secondColour, upper - lower, clip, zoom, 0.0,
                       links, 0),
      m_axis{upper, lower, gridValue, {}, {}}
{
    // The base constructor computes no scale, and m_axis exists only from here on, so the first
    // computation belongs in this body.
    RecalcScale();
}

void CDiscreteLinearTrace::Update(const QString& name, const QString& unit, ColourRef colour,
                                  ColourRef secondColour, double upper, double lower, bool clip,
                                  float sizeWeight, float /*zoom*/, double gridValue)
{
    m_style = {name, unit, colour, secondColour};
    // A new axis drops what was computed for the old limits, so RecalcScale has to follow before
    // anything is drawn.
    m_axis = {upper, lower, gridValue, {}, {}};
    m_clip = clip;
    m_sizeWeight = sizeWeight;
    RecalcScale();
}

void CDiscreteLinearTrace::RecalcScale()
{
    CDiscreteACTrace::RecalcScale();
    m_axis.Recalc(m_rect, m_zoom, GridByDivisions());
    // The base call has set the horizontal scale, which stays; only the vertical one is replaced
    // by that of the axis.
    m_scale = m_axis.m_rows.m_scale;
}

void CDiscreteLinearTrace::DrawGrid(TraceDC* dc, int fromX, int toX)
{
    if (dc)
        m_axis.DrawGrid(*dc, *this, fromX, toX, GridByDivisions());
}

void CDiscreteLinearTrace::DrawLabel(TraceDC& dc)
{
    DrawLinearLabel(dc, *this,
                    {m_style.m_name, m_style.m_secondLine, m_style.m_secondColour, m_axis.m_upper,
                     m_axis.m_lower, m_axis.m_rows.m_clipTop, m_axis.m_rows.m_clipBottom, false});
}

CDiscreteStepTrace::CDiscreteStepTrace(int handle, float sizeWeight, const QString& name, ColourRef colour,
                                       int steps, const QStringList& labels, bool showGrid,
                                       const STraceLinks& links)
    : CDiscreteACTrace(handle, sizeWeight, name, QString(), colour, 0, std::clamp(steps, 1, kMaxSteps), false,
                       1.0f, 0.0, links, 0),
      m_axis(steps, labels, showGrid)
{
    RecalcScale();
}

void CDiscreteStepTrace::Update(const QString& name, ColourRef colour, float sizeWeight, bool showGrid)
{
    m_style.m_name = name;
    m_style.m_colour = colour;
    m_sizeWeight = sizeWeight;
    m_axis.m_showGrid = showGrid;
    RecalcScale();
}

void CDiscreteStepTrace::RecalcScale()
{
    CDiscreteACTrace::RecalcScale();
    // Replaces the vertical scale that the base class derived from the clamped number of steps;
    // the horizontal one stays.
    m_scale = ComputeStepScale(m_rect, m_axis.m_steps);
}

void CDiscreteStepTrace::DrawGrid(TraceDC* dc, int fromX, int toX)
{
    if (dc)
        m_axis.DrawGrid(*dc, *this, fromX, toX, m_scale);
}

void CDiscreteStepTrace::DrawLabel(TraceDC& dc)
{
    m_axis.DrawLabel(dc, *this, m_style.m_name, m_scale);
}
