/*
 * Draws a trace whose samples select one of a list of labelled steps, each step having its own
 * horizontal band. The axis holds the step count, the labels and the grid switch, and keeps as
 * many labels as steps so that a checked step can index the list directly. RecalcScale turns the
 * rectangle and step count into the value scale, which grid, ticks and labels share, so they meet
 * on the same rows. The value text is the label of the newest sample rather than its number.
 */
#include "traces/CtlStepTrace.h"

#include "traces/TraceFonts.h"
#include "traces/TracePixels.h"

#include <cmath>
#include <limits>

// The scale is positive, so higher steps lie lower, and each whole value falls in the middle of
// its band. Four steps over 100 pixels from row 0 give offset -2, scale 25 and centre 62.5: step 0
// lands on row 12 and step 3 on row 87. At least one step is assumed, which keeps the divisions
// valid.
SValueScale ComputeStepScale(const TraceRect& rect, int steps)
{
    const double n = std::max(steps, 1);
    const double h = rect.Height();
    SValueScale scale;
    scale.m_yOffset = -n * 0.5;
    scale.m_yScale = h / n;
    scale.m_yCentre = h / n / 2 * (n + 1) + rect.top;
    return scale;
}

namespace
{
int FitStepCount(int steps)
{
    return std::clamp(steps, 1, kMaxSteps);
}
} // namespace

// m_labels is cut with m_steps, which works because m_steps is declared before it and so is
// initialised first; swapping the two fields would read an unset count.
SStepAxis::SStepAxis(int steps, const QStringList& labels, bool showGrid)
    : m_steps(FitStepCount(steps)), m_labels(labels.mid(0, m_steps)), m_showGrid(showGrid)
{
    while (m_labels.size() < m_steps)
        m_labels.append(QString());
}

void SStepAxis::DrawGrid(TraceDC& dc, const CCtlTraceBase& trace, int fromX, int toX,
                         const SValueScale& scale) const
{
    if (!m_showGrid)
        return;
    for (int i = 0; i < m_steps; ++i)
        DrawGridLine(dc, trace, fromX, toX, scale.ValueToY(i));
}

void SStepAxis::DrawLabel(TraceDC& dc, const CCtlTraceBase& trace, const QString& name,
                          const SValueScale& scale) const
{
    trace.DrawLabelPanel(dc);
    const TraceRect& rect = trace.GetRect();
    const int origin = trace.DataLeft();
    const TraceRect text = trace.LabelTextRect();
    // Labels need more than 7 pixels per step: ten steps show them from a height of 71 on. The
    // product is taken in 64 bits.
    const bool withLabels = 7LL * m_steps < rect.Height();
    // Steps lower than their labels would write the labels over each other: the labels shrink toward the
    // height of a step while they stay readable, and one that still overlaps the label written above it is
    // left out (its tick stays).
    constexpr int kSmallestStepLabel = 8;
    const QFont stepFont = FitFontHeight(GetStepFont(trace), rect.Height() / m_steps, kSmallestStepLabel);
    int edge = origin - 4;
    // Starting at the smallest int lets the first label pass the overlap test. After that it holds
    // the row just below the last label written; skipped labels do not move it.
    int freeFrom = std::numeric_limits<int>::min();
    for (int i = 0; i < m_steps; ++i)
    {
        const int y = scale.ValueToY(i);
        dc.Line(origin - 4, y, origin - 1, y, dc.PenColour());
        if (!withLabels)
            continue;
        const QSize size = dc.MeasureText(stepFont, m_labels[i]);
        const int top = y - size.height() / 2;
        if (top < freeFrom)
            continue;
        const int x = origin - size.width() - 5;
        dc.TextOut(x, top, m_labels[i], stepFont, dc.TextColour(), text);
        freeFrom = top + size.height();
        // Tracks the leftmost label, so the name is fitted into what is left of the column;
        // without labels that space reaches to the ticks.
        edge = std::min(edge, x);
    }
    if (rect.left + 4 >= edge)
        return;
    const QFont nameFont = FitNameFont(GetNameFont(trace), text.Height());
    const QString shown = FitLabelText(dc, nameFont, name, edge - rect.left - 2);
    const QSize nameSize = dc.MeasureText(nameFont, shown);
    dc.TextOut((rect.left + edge - nameSize.width()) / 2, (rect.top + rect.bottom - nameSize.height()) / 2,
               shown, nameFont, dc.TextColour(), text);
}

// The range is checked on the double before the cast, so a huge sample cannot overflow the int.
// 2.9 selects step 2, and -0.5 truncates to zero and selects step 0.
QString SStepAxis::LabelOf(double value) const
{
    if (!std::isfinite(value))
        return {};
    const double step = std::trunc(value);
    if (step < 0 || step >= m_steps)
        return {};
    return m_labels[static_cast<int>(step)];
}

// The step count is limited here as well, because the base constructor needs it as the value range
// before m_axis is built.
CCtlStepTrace::CCtlStepTrace(int handle, float sizeWeight, int sampleRate, const QString& name,
                             ColourRef colour, int steps, const QStringList& labels, bool sweeping,
                             bool showGrid, const STraceLinks& links, const QString& inputName)
    : CCtlACTrace(handle, sizeWeight, sampleRate, name, QString(), colour, 0,
                  static_cast<float>(std::clamp(steps, 1, kMaxSteps)), false, sweeping, 1.0f, 0.0, links,
                  inputName, 0),
      m_axis(steps, labels, showGrid)
{
    RecalcScale();
}

// Step count and labels stay as constructed; only the look and the size weight change.
void CCtlStepTrace::Update(const QString& name, ColourRef colour, float sizeWeight, bool showGrid)
{
    m_style.m_name = name;
    m_style.m_colour = colour;
    m_sizeWeight = sizeWeight;
    m_axis.m_showGrid = showGrid;
    RecalcScale();
}

// The bands fill the full height, so the clip rows are the first and last row of the rectangle,
// with no margin. The base step runs first so that these values are the ones that stay.
void CCtlStepTrace::RecalcScale()
{
    CCtlACTrace::RecalcScale();
    m_scale = ComputeStepScale(m_rect, m_axis.m_steps);
    m_clipTop = m_rect.top;
    m_clipBottom = m_rect.bottom - 1;
}

void CCtlStepTrace::DrawGrid(TraceDC* dc, int fromX, int toX)
{
    if (dc)
        m_axis.DrawGrid(*dc, *this, fromX, toX, m_scale);
}

void CCtlStepTrace::DrawLabel(TraceDC& dc)
{
    m_axis.DrawLabel(dc, *this, m_style.m_name, m_scale);
}

QString CCtlStepTrace::GetValueText() const
{
    float v = 0;
    if (!NewestSample(v))
        return {};
    return m_axis.LabelOf(v);
}
