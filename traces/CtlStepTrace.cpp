#include "traces/CtlStepTrace.h"

#include "traces/TraceFonts.h"
#include "traces/TracePixels.h"

#include <cmath>

int SStepScale::ValueToY(double value) const
{
    return TruncPixel((value + m_yOffset) * m_yScale + m_yCentre);
}

SStepScale ComputeStepScale(const TraceRect& rect, int steps)
{
    const double n = std::max(steps, 1);
    const double h = rect.Height();
    return {-n * 0.5, h / n, h / n / 2 * (n + 1) + rect.top};
}

void DrawStepGrid(TraceDC& dc, const CCtlTraceBase& trace, int fromX, int toX, const SStepScale& scale, int steps)
{
    for (int i = 0; i < steps; ++i)
        DrawGridLine(dc, trace, fromX, toX, scale.ValueToY(i));
}

void DrawStepLabel(TraceDC& dc, const CCtlTraceBase& trace, const QString& name, const QStringList& labels,
                   const SStepScale& scale)
{
    trace.DrawLabelPanel(dc);
    const TraceRect& rect = trace.GetRect();
    const int origin = trace.DataLeft();
    TraceRect text{rect.left, rect.top, origin - 1, rect.bottom};
    text.Deflate(1);
    const QFont& stepFont = GetStepFont(trace);
    const int steps = static_cast<int>(labels.size());
    const bool withLabels = 7LL * steps < rect.Height();
    int edge = origin - 4;
    for (int i = 0; i < steps; ++i) {
        const int y = scale.ValueToY(i);
        dc.Line(origin - 4, y, origin - 1, y, dc.PenColour());
        if (!withLabels)
            continue;
        const QSize size = dc.MeasureText(stepFont, labels[i]);
        const int x = origin - size.width() - 5;
        dc.TextOut(x, y - size.height() / 2, labels[i], stepFont, dc.TextColour(), text);
        edge = std::min(edge, x);
    }
    if (rect.left + 4 >= edge)
        return;
    const QFont& nameFont = GetNameFont(trace);
    const QSize nameSize = dc.MeasureText(nameFont, name);
    dc.TextOut((rect.left + edge - nameSize.width()) / 2, (rect.top + rect.bottom - nameSize.height()) / 2, name,
               nameFont, dc.TextColour(), text);
}

QString StepLabelOf(double value, const QStringList& labels, int steps)
{
    if (!std::isfinite(value))
        return {};
    const double step = std::trunc(value);
    if (step < 0 || step >= steps || step >= labels.size())
        return {};
    return labels[static_cast<int>(step)];
}

int FitStepCount(int steps)
{
    return std::clamp(steps, 1, kMaxSteps);
}

QStringList FitStepLabels(const QStringList& labels, int steps)
{
    const int count = FitStepCount(steps);
    QStringList fitted = labels.mid(0, count);
    while (fitted.size() < count)
        fitted.append(QString());
    return fitted;
}

CCtlStepTrace::CCtlStepTrace(int handle, float sizeWeight, int sampleRate, const QString& name, ColourRef colour,
                             int steps, const QStringList& labels, bool sweeping, bool showGrid,
                             const STraceLinks& links, const QString& inputName)
    : CCtlACTrace(handle, sizeWeight, sampleRate, name, QString(), colour, 0, static_cast<float>(FitStepCount(steps)),
                  false, sweeping, 1.0f, 0.0, links, inputName, 0),
      m_steps(FitStepCount(steps)), m_labels(FitStepLabels(labels, steps)), m_showGrid(showGrid)
{
    RecalcScale();
}

void CCtlStepTrace::Update(const QString& name, ColourRef colour, float sizeWeight, bool showGrid)
{
    m_name = name;
    m_colour = colour;
    m_sizeWeight = sizeWeight;
    m_showGrid = showGrid;
    RecalcScale();
}

void CCtlStepTrace::RecalcScale()
{
    CCtlACTrace::RecalcScale();
    const SStepScale scale = ComputeStepScale(m_rect, m_steps);
    m_yOffset = scale.m_yOffset;
    m_yScale = scale.m_yScale;
    m_yCentre = scale.m_yCentre;
    m_clipTop = m_rect.top;
    m_clipBottom = m_rect.bottom - 1;
}

void CCtlStepTrace::DrawGrid(TraceDC* dc, int fromX, int toX)
{
    if (dc && m_showGrid)
        DrawStepGrid(*dc, *this, fromX, toX, Scale(), m_steps);
}

void CCtlStepTrace::DrawLabel(TraceDC& dc)
{
    DrawStepLabel(dc, *this, m_name, m_labels, Scale());
}

QString CCtlStepTrace::GetValueText() const
{
    float v = 0;
    if (!NewestSample(v))
        return {};
    return StepLabelOf(v, m_labels, m_steps);
}
