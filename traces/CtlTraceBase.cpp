/*
 * Provides what the trace kinds share: the rectangle, the label panel, the values read through
 * links, and grid line helpers. SetRect and SetLabelWidth store their value and then call the
 * virtual LayoutForRect, through which a kind can refresh what it derives from them. The data and
 * query methods here are neutral defaults, so a plain CCtlTraceBase works as a blank row that
 * draws only its panel.
 */
#include "traces/CtlTraceBase.h"

#include "traces/TracePixels.h"

#include <algorithm>
#include <cmath>

// The links are kept as pointers and read at each use, so the integers behind them must outlive
// the trace.
CCtlTraceBase::CCtlTraceBase(int handle, float sizeWeight, const STraceLinks& links, bool sweeping,
                             const QString& inputName)
    : m_handle(handle), m_sizeWeight(sizeWeight), m_inputName(inputName), m_sweeping(sweeping), m_links(links)
{
    LayoutLabelPanel();
}

int CCtlTraceBase::UnitRate() const
{
    return std::max(1, Read(m_links.m_timeUnitRate));
}

void CCtlTraceBase::SetRect(const TraceRect& rect)
{
    m_rect = rect;
    LayoutForRect();
}

void CCtlTraceBase::SetLabelWidth(int pixels)
{
    m_labelWidth = pixels;
    LayoutForRect();
}

void CCtlTraceBase::LayoutForRect()
{
    LayoutLabelPanel();
}

// The panel stops one pixel short of the data area to leave a column for the border line. With
// left 0 and label width 100, the face spans 0 to 99, the border is at x = 99 and the data starts
// at 100.
void CCtlTraceBase::LayoutLabelPanel()
{
    const int a = m_rect.left;
    const int b = m_rect.top;
    const int c = m_rect.bottom;
    const int d = m_rect.left + m_labelWidth - 1;
    m_panel.m_face = {a, b, d, c};
    m_panel.m_highlightLeft = {a, b, a + 1, c};
    m_panel.m_highlightTop = {a, b, d, b + 1};
    m_panel.m_shadowRight = {d - 1, b, d, c};
    m_panel.m_shadowBottom = {a, c - 1, d, c};
}

// The order matters: the edges go over the face, and the shadows come last so that they win the
// two corners they share with the highlights.
void CCtlTraceBase::DrawLabelPanel(TraceDC& dc) const
{
    const SystemColours& colours = dc.Colours();
    dc.FillRect(m_panel.m_face, colours.m_buttonFace);
    dc.FillRect(m_panel.m_highlightLeft, colours.m_buttonHighlight);
    dc.FillRect(m_panel.m_highlightTop, colours.m_buttonHighlight);
    dc.FillRect(m_panel.m_shadowRight, colours.m_buttonShadow);
    dc.FillRect(m_panel.m_shadowBottom, colours.m_buttonShadow);
    const int border = m_rect.left + m_labelWidth - 1;
    dc.Line(border, m_rect.top, border, m_rect.bottom, dc.PenColour());
}

TraceRect CCtlTraceBase::LabelTextRect() const
{
    TraceRect text{m_rect.left, m_rect.top, m_rect.left + m_labelWidth - 1, m_rect.bottom};
    text.Deflate(1);
    return text;
}

void CCtlTraceBase::Draw(TraceDC* dc, const TraceRect& columns)
{
    if (dc)
        DrawLabelPanel(*dc);
}

void CCtlTraceBase::AddSamples(const float* samples, int count, int startTime)
{
}

void CCtlTraceBase::SetTimebase(int seconds)
{
    m_timebase = seconds;
}

void CCtlTraceBase::ClearData()
{
}

int CCtlTraceBase::GetSampleRate() const
{
    return 0;
}

// -1 stands apart from the numbers the linear and step traces return, 1 and 2.
int CCtlTraceBase::GetTraceType() const
{
    return -1;
}

void CCtlTraceBase::SetAuxValue(int value)
{
}

void CCtlTraceBase::DrawGrid(TraceDC* dc, int fromX, int toX)
{
}

bool CCtlTraceBase::AddDiscreteSamples(const double* pairs, int count, TraceDC* dc, int* fromX, int* toX)
{
    return false;
}

bool CCtlTraceBase::IsDiscrete() const
{
    return false;
}

// The outputs are left untouched, so a caller must look at the result before reading them.
bool CCtlTraceBase::GetMinMax(int seconds, float* min, float* max)
{
    return false;
}

// Lays the trace out for another rectangle, draws it there and then restores both rectangle and
// layout. The second layout call is needed because derived rows and panel would otherwise still
// fit the foreign rectangle. There is a single saved rectangle, so calls on one trace must not be
// nested.
void CCtlTraceBase::DrawInto(TraceDC* dc, int left, int top, int right, int bottom)
{
    m_savedRect = m_rect;
    m_rect = {left, top, right, bottom};
    LayoutForRect();
    Draw(dc, m_rect);
    m_rect = m_savedRect;
    LayoutForRect();
}

QString CCtlTraceBase::GetValueText() const
{
    return {};
}

double CCtlTraceBase::GetLastValue() const
{
    return 0;
}

void CCtlTraceBase::AdjustOffset()
{
}

bool CCtlTraceBase::CanAdjustOffset() const
{
    return false;
}

// The offset is added before scaling, so it is in value units while the centre is in pixels. With
// a scale of 0 every finite value gives the centre row.
int SValueScale::ValueToY(double value) const
{
    return TruncPixel((value + m_yOffset) * m_yScale + m_yCentre);
}

void DrawGridLine(TraceDC& dc, const CCtlTraceBase& trace, int fromX, int toX, int y)
{
    const int from = std::max(fromX, trace.DataLeft());
    const int to = std::min(toX, trace.GetRect().right);
    if (to > from)
        dc.Line(from, y, to, y, kTraceGridColour);
}

void DrawGridRows(TraceDC& dc, const CCtlTraceBase& trace, int fromX, int toX, double first, double step,
                  double last)
{
    // The negated test also turns away NaN, and zero or negative steps that would keep the loop
    // from ending.
    if (!(step >= 2) || !std::isfinite(step))
        return;
    // Fractions are kept while adding and cut only for drawing, so rounding does not build up:
    // from 0 to 100 in steps of 33.3 the rows are 0, 33, 66 and 99.
    for (double v = first; v <= last; v += step)
        DrawGridLine(dc, trace, fromX, toX, static_cast<int>(v));
}
