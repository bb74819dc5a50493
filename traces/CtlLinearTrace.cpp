/*
 * Maps values between a lower and an upper limit to pixel rows, and draws the grid, limit texts,
 * name and optional numbers that go with them. Layout and drawing are separate steps: RecalcScale
 * lets the axis work out rows and grid lines from the rectangle and copies the rows into the scale
 * and clip fields, and the draw methods then read those results. A change of limits, grid value or
 * rectangle therefore has to pass through RecalcScale before the next drawing. The scale, grid and
 * label functions take plain values and a CCtlTraceBase, so they do not depend on CCtlLinearTrace.
 */
#include "traces/CtlLinearTrace.h"

#include "traces/TraceFonts.h"
#include "traces/TracePixels.h"

#include <cmath>

namespace
{
// More lines than this cannot be told apart on any screen; the count stays bounded for any grid value.
constexpr double kMaxGridLines = 100000;
} // namespace

// The offset moves the middle of the limits to zero, so that value lands on the centre row and
// zoom stretches around it. For a rectangle from 0 to 200 with limits 0 and 10 at zoom 1, the
// margin is 5, the scale -190 / 10 = -19 and the offset -5; value 10 gives 5 * -19 + 100.5 = 5.5,
// which is row 5, the top clip row.
SLinearScale ComputeLinearScale(const TraceRect& rect, double upper, double lower, double zoom)
{
    SLinearScale scale;
    const int h = rect.Height();
    scale.m_scale.m_yCentre = h / 2.0 + rect.top + 0.5;
    const int margin = std::clamp(h / 20, 1, 5);
    scale.m_clipTop = rect.top + margin;
    scale.m_clipBottom = rect.bottom - margin - 1;
    const double range = upper - lower;
    // The scale is negative because rows grow downwards while values grow upwards. Equal limits
    // give scale 0, which puts every finite value on the centre row instead of dividing by zero.
    const double yScale = range == 0 ? 0 : -(h - 2 * margin) / range * zoom;
    scale.m_scale.m_yScale = std::isfinite(yScale) ? yScale : 0;
    scale.m_scale.m_yOffset = std::isfinite(range) ? -range / 2 - lower : 0;
    return scale;
}

// With clip rows 5 and 205, limits 0 and 10 and a grid value of 2, the step is 200 / 10 * 2 = 40
// pixels and the lines lie 0, 40, 80, 120, 160 and 200 pixels above the lower clip row.
SGridLines ComputeGridLines(bool byDivisions, double gridValue, double upper, double lower, int clipTop,
                            int clipBottom)
{
    SGridLines lines;
    if (!std::isfinite(gridValue))
        return lines;
    if (byDivisions)
    {
        // Clamped before the cast, since converting a double outside the range of int is
        // undefined. A negative grid value stays negative here.
        lines.m_count = static_cast<int>(std::clamp(gridValue, -kMaxGridLines, kMaxGridLines));
        return lines;
    }
    const int h = clipBottom - clipTop;
    const double r = std::abs(upper - lower);
    const double g = gridValue;
    // A flat range or a step that is not positive gives no spacing grid.
    if (h <= 0 || !(g > 0) || !(r > 0) || !std::isfinite(r))
        return lines;
    lines.m_count = static_cast<int>(std::min(r / g, kMaxGridLines));
    lines.m_pixelStep = h / r * g;
    // Lines belong on multiples of the step, so a lower limit between two multiples needs the
    // distance up to the next one. With step 2, a lower limit of 1 gives (0 + 1) * 2 - 1 = 1, and
    // one of -3 gives -(1 * 2 - 3) = 1, the distance to -2. The two branches are needed because
    // trunc rounds toward zero, which is down for positive values and up for negative ones.
    if (std::fmod(lower, g) != 0)
    {
        const double distance =
            lower > 0 ? (std::trunc(lower / g) + 1) * g - lower : -(std::trunc(-lower / g) * g + lower);
        lines.m_firstOffset = distance / r * h;
    }
    // The division counted gaps, so one more line is added if it still falls inside the height.
    // Limits 0 and 10 with step 2 go from 5 to 6 lines; limits 1 and 11 start 20 pixels up, the
    // sixth would be at 220 of 200, and the count stays 5.
    if (static_cast<long long>(lines.m_count * lines.m_pixelStep + lines.m_firstOffset) <= h)
        ++lines.m_count;
    return lines;
}

// The rows must come first, because the grid is measured between the clip rows they provide.
void SLinearAxis::Recalc(const TraceRect& rect, double zoom, bool byDivisions)
{
    m_rows = ComputeLinearScale(rect, m_upper, m_lower, zoom);
    m_gridLines =
        ComputeGridLines(byDivisions, m_gridValue, m_upper, m_lower, m_rows.m_clipTop, m_rows.m_clipBottom);
}

void SLinearAxis::DrawGrid(TraceDC& dc, const CCtlTraceBase& trace, int fromX, int toX,
                           bool byDivisions) const
{
    // Zero has to be turned away here because the division branch divides by the grid value.
    if (m_gridValue == 0 || !std::isfinite(m_gridValue))
        return;
    const int clipTop = m_rows.m_clipTop;
    const int clipBottom = m_rows.m_clipBottom;
    if (byDivisions)
    {
        // Four divisions between rows 5 and 205 give a step of 50 and lines at 5, 55, 105, 155 and
        // 205. The extra row at the end keeps the last line when the added steps come out slightly
        // above the lower clip row. A negative grid value gives a negative step, which
        // DrawGridRows ignores.
        DrawGridRows(dc, trace, fromX, toX, clipTop, (clipBottom - clipTop) / m_gridValue, clipBottom + 1);
        return;
    }
    // From the lower limit upwards.
    for (int i = 0; i < m_gridLines.m_count; ++i)
        DrawGridLine(dc, trace, fromX, toX,
                     clipBottom - TruncPixel(i * m_gridLines.m_pixelStep + m_gridLines.m_firstOffset));
}

// The upper limit alone sets the decimals, so both texts of a trace agree: with an upper limit of
// 20, a lower limit of -0.25 is also written with one decimal.
QString FormatLimit(double value, double upper)
{
    return FormatTraceNumber(value, upper >= 10 ? 1 : 2, true);
}

// Works from right to left: ticks at the border, limit texts beside them, then name and unit in
// the space that remains. It reads the clip rows from the label, so they must already match the
// trace's rectangle.
void DrawLinearLabel(TraceDC& dc, const CCtlTraceBase& trace, const SLinearLabel& label)
{
    trace.DrawLabelPanel(dc);
    const TraceRect& rect = trace.GetRect();
    const int origin = trace.DataLeft();
    const TraceRect text = trace.LabelTextRect();
    const QFont& stepFont = GetStepFont(trace);
    dc.Line(origin - 4, label.m_clipTop, origin - 1, label.m_clipTop, dc.PenColour());
    dc.Line(origin - 4, label.m_clipBottom, origin - 1, label.m_clipBottom, dc.PenColour());

    const QString upperText = FormatLimit(label.m_upper, label.m_upper);
    const QString lowerText = FormatLimit(label.m_lower, label.m_upper);
    const QSize upperSize = dc.MeasureText(stepFont, upperText);
    const QSize lowerSize = dc.MeasureText(stepFont, lowerText);
    int edge = origin - 1;
    const int h = rect.Height();
    const bool fits =
        label.m_limitsNeedBoth ? h >= upperSize.height() + lowerSize.height() : h >= upperSize.height();
    if (fits)
    {
        const int upperX = origin - upperSize.width() - 5;
        // Each limit is centred on its tick but pushed back inside the rectangle, as the margin
        // may be smaller than half the text height.
        const int upperY = std::max(label.m_clipTop - upperSize.height() / 2, rect.top);
        const int lowerX = origin - lowerSize.width() - 5;
        int lowerY = label.m_clipBottom - lowerSize.height() / 2;
        if (lowerY + lowerSize.height() > rect.bottom)
            lowerY = rect.bottom - lowerSize.height();
        dc.TextOut(upperX, upperY, upperText, stepFont, dc.TextColour(), text);
        dc.TextOut(lowerX, lowerY, lowerText, stepFont, dc.TextColour(), text);
        edge = std::min({edge, upperX, lowerX});
    }
    // The name column ends halfway between the leftmost limit text and the data area. With the
    // left edge at 0, the data area at 100 and limit texts starting at 65, mid is 82 and the name
    // may be 80 pixels wide.
    const int mid = (edge + origin) / 2;
    if (rect.left + 4 >= mid)
        return;
    const QFont nameFont = FitNameFont(GetNameFont(trace), text.Height());
    const QFont& detailFont = GetDetailFont(trace);
    const QString name = FitLabelText(dc, nameFont, label.m_name, mid - rect.left - 2);
    const QString unit = FitLabelText(dc, detailFont, label.m_unit, mid - rect.left - 2);
    const QSize nameSize = dc.MeasureText(nameFont, name);
    const QSize unitSize = dc.MeasureText(detailFont, unit);
    // When name and unit do not fit one above the other, the unit is dropped and the name is
    // centred alone.
    if (text.Height() < nameSize.height() + unitSize.height())
    {
        dc.TextOut((rect.left + mid - nameSize.width()) / 2, (h - nameSize.height()) / 2 + rect.top, name,
                   nameFont, dc.TextColour(), text);
        return;
    }
    const int block = (h - nameSize.height() - unitSize.height()) / 2 + rect.top;
    dc.TextOut((rect.left + mid - unitSize.width()) / 2, block + nameSize.height(), unit, detailFont,
               label.m_unitColour, text);
    dc.TextOut((rect.left + mid - nameSize.width()) / 2, block, name, nameFont, dc.TextColour(), text);
}

CCtlLinearTrace::CCtlLinearTrace(int handle, float sizeWeight, int sampleRate, const QString& name,
                                 const QString& unit, ColourRef colour, ColourRef secondColour, float upper,
                                 float lower, bool clip, bool sweeping, float zoom, float gridValue,
                                 bool showNumericValues, const STraceLinks& links, const QString& inputName)
    : CCtlACTrace(handle, sizeWeight, sampleRate, name, unit, colour, secondColour, upper - lower, clip,
                  sweeping, 1.0f, 0.0, links, inputName, 0),
      m_axis{upper, lower, gridValue, {}, {}}, m_showNumericValues(showNumericValues)
{
    // The layout runs here because m_axis does not exist yet while the base constructor runs, and
    // a virtual call made there would not reach this class.
    RecalcScale();
}

void CCtlLinearTrace::Update(const QString& name, const QString& unit, ColourRef colour,
                             ColourRef secondColour, float upper, float lower, bool clip, float sizeWeight,
                             float zoom, float gridValue, bool showNumericValues)
{
    m_style = {name, unit, colour, secondColour};
    // Replacing the whole axis also resets its rows and grid lines, so RecalcScale has to follow
    // before anything is drawn.
    m_axis = {upper, lower, gridValue, {}, {}};
    m_clip = clip;
    m_sizeWeight = sizeWeight;
    m_showNumericValues = showNumericValues;
    RecalcScale();
}

// The base step comes first so that the rows taken from the axis are the ones that stay. The grid
// lines follow the division switch as it reads at this moment.
void CCtlLinearTrace::RecalcScale()
{
    CCtlACTrace::RecalcScale();
    m_axis.Recalc(m_rect, m_zoom, GridByDivisions());
    m_scale = m_axis.m_rows.m_scale;
    m_clipTop = m_axis.m_rows.m_clipTop;
    m_clipBottom = m_axis.m_rows.m_clipBottom;
    if (m_showNumericValues)
    {
        // Moves each colour channel halfway to white, so the numbers are paler than the line: 100
        // becomes 100 + 77 = 177, and 255 stays 255.
        auto half = [](int c) { return c + (255 - c) / 2; };
        m_numericColour =
            MakeColourRef(half(ColourRefRed(m_style.m_colour)), half(ColourRefGreen(m_style.m_colour)),
                          half(ColourRefBlue(m_style.m_colour)));
    }
}

void CCtlLinearTrace::DrawGrid(TraceDC* dc, int fromX, int toX)
{
    if (!dc || DataWidth() < 1)
        return;
    // A grid with as many lines as the trace has rows would fill the area, so it is left out; the
    // numeric values are still written.
    if (m_axis.m_gridLines.m_count < Height())
        m_axis.DrawGrid(*dc, *this, fromX, toX, GridByDivisions());
    if (m_showNumericValues)
        DrawNumericValues(*dc, fromX, toX);
}

// The position at m_head itself counts as the old page, so it can show only right of the cursor.
bool CCtlLinearTrace::ShowsValueAt(long long position, bool leftOfCursor) const
{
    if (position >= m_filled)
        return false;
    if (!m_sweeping)
        return true;
    // A sweeping trace shows the new page left of its cursor and what is left of the page before right of it,
    // as its line does: a value is written only where the line it belongs to is drawn.
    if (leftOfCursor)
        return position < m_head && m_endTime >= PageStart();
    return position >= m_head && m_endTime >= static_cast<long long>(LastTime()) - PageUnits();
}

// Writes one number per logical inch of width. The caller has already made sure that DataWidth is
// at least 1, which the division below relies on.
void CCtlLinearTrace::DrawNumericValues(TraceDC& dc, int fromX, int toX)
{
    const int d = dc.LogicalDpiX();
    // A spacing below 1 would keep the loop from advancing.
    if (d < 1 || m_ringLength <= 0)
        return;
    const int cursor = CursorX();
    const int labelWidth = m_labelWidth;
    // Texts are clipped to their own side of the cursor, so a number of one page is cut at the
    // cursor and does not run into the other page.
    auto narrowed = [&](int left, int right) {
        return TraceRect{std::max(left, fromX), 0, std::min(right, toX), 30000};
    };
    const TraceRect before = narrowed(m_xOrigin, cursor);
    const TraceRect after = narrowed(cursor, m_rect.right);
    const QFont& font = GetValueFont();
    for (long long p = d / 2 + m_rect.left; p + labelWidth < toX; p += d)
    {
        const long long x = p + labelWidth;
        if (x + d <= fromX)
            continue;
        // Multiplied out first so that whole positions stay whole.
        const double position =
            static_cast<double>(p - m_rect.left) * m_timebase * m_sampleRate / DataWidth();
        const long long i = static_cast<long long>(position);
        // Positions grow with x, so no later one can be filled either.
        if (i >= m_filled)
            break;
        if (!ShowsValueAt(i, x < cursor))
            continue;
        const float v = SampleAt(static_cast<int>(i));
        if (!std::isfinite(v))
            continue;
        const QString text = FormatTraceNumber(v, v < 10 ? 1 : 0, false);
        const int y = ClampY(ValueToY(v));
        const TraceRect& clip = x < cursor ? before : after;
        if (!clip.IsEmpty() && x + d > clip.left && x < clip.right)
            dc.TextOut(static_cast<int>(x), y, text, font, m_numericColour, clip);
    }
}

void CCtlLinearTrace::DrawLabel(TraceDC& dc)
{
    DrawLinearLabel(dc, *this,
                    {m_style.m_name, m_style.m_secondLine, m_style.m_secondColour, m_axis.m_upper,
                     m_axis.m_lower, m_clipTop, m_clipBottom, true});
}

// Values of magnitude 1 and above get one decimal and smaller ones three, so small readings keep
// their digits. Without a newest sample the text is empty, with no unit left standing alone.
QString CCtlLinearTrace::GetValueText() const
{
    float v = 0;
    if (!NewestSample(v))
        return {};
    const bool whole = v >= 1 || v <= -1;
    return FormatTraceNumber(v, whole ? 1 : 3, true) + QLatin1Char(' ') + m_style.m_secondLine;
}
