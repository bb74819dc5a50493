/*
 * Draws one pane of traces into an off-screen image while time sweeps from left to right.
 * AdvanceTime moves the cursor, redraws the columns it passed and turns the page; AddTraceSamples
 * then stores data up to that time and redraws the columns it touches. While deferring is on, one
 * strip of columns is kept in m_pending, and methods that change what it would show flush it
 * first. Weights divide the height among the traces, which read page start, last time and cursor
 * through pointers into the pane. Image coordinates start at zero, while returned rectangles are
 * placed by m_rect.
 */
#include "traces/MultiPolyPane.h"

#include "traces/DiscreteTraces.h"
#include "traces/UsrEvent.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace
{
// A trace much lighter than the others asks for no more than this many readable heights.
constexpr double kMaxNeedPerTrace = 4.0;

// The heights of traces of these weights sharing `available` pixels, in order: each its share rounded,
// except that the traces below keep the whole pixels of their shares, whatever the rounding gave above
// them; the last takes what is left.
std::vector<int> ShareHeights(int available, const std::vector<double>& weights)
{
    // Ten pixels for four equal weights give 3, 2, 3 and 2. The first share of 2.5 rounds up to 3;
    // the second is held to 2, because the two traces below it keep 5 whole pixels.
    std::vector<int> heights(weights.size(), 0);
    if (weights.empty() || available < 1)
        return heights;
    double total = 0;
    for (const double weight : weights)
        total += weight;
    int given = 0;
    double later = total;
    const std::size_t last = weights.size() - 1;
    for (std::size_t i = 0; i < last; ++i)
    {
        const double share = total > 0 ? available * weights[i] / total : 0;
        later -= weights[i];
        // Repeated subtraction can leave a tiny negative rest, hence the lower limit of zero.
        const int kept = total > 0 ? static_cast<int>(available * std::max(0.0, later) / total) : 0;
        heights[i] = std::clamp(static_cast<int>(share + 0.5), 0, std::max(0, available - given - kept));
        given += heights[i];
    }
    heights[last] = std::max(0, available - given);
    return heights;
}

// The height of the top line: as high as a horizontal scroll bar.
int ScrollBarHeight()
{
    // A style exists only with a QApplication; under any other application object, or none, the
    // fixed height is used.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return 17;
}

QFont SwissFont(int pixelHeight)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    // Qt refuses pixel sizes of zero or less.
    font.setPixelSize(std::max(1, pixelHeight));
    font.setWeight(QFont::Normal);
    return font;
}
} // namespace

// The label width is read during construction, so its pointer must be valid by then. It also gives
// the cursor its first column, the left edge of the data area.
CMultiPolyPane::CMultiPolyPane(float weight, int* labelWidth, int* rate, CUsrEventList* events, bool* frozen,
                               int index)
    : m_fWeight(weight), m_nIndex(index), m_nTopLine(ScrollBarHeight()), m_pLabelWidth(labelWidth),
      m_pRate(rate), m_nCursorX(*labelWidth), m_pFrozen(frozen), m_pEvents(events)
{
}

CMultiPolyPane::~CMultiPolyPane() = default;

// The length of a page in time units: 30 seconds at a rate of 200 are 6000. Zero means that there
// is no page, and callers test for it before they divide.
long long CMultiPolyPane::PageUnits() const
{
    if (m_nTimebase < 1 || Rate() < 1)
        return 0;
    return static_cast<long long>(m_nTimebase) * Rate();
}

// The last time counts as elapsed, hence the + 1. With a label width of 50, 600 data columns, 6000
// units per page and a page start of 12000, the time 12599 gives 50 + 600 * 600 / 6000 = 110.
int CMultiPolyPane::ColumnOfTime(int lastTime) const
{
    const long long p = PageUnits();
    if (p <= 0)
        return LabelWidth();
    return static_cast<int>(LabelWidth() +
                            DataWidth() * (static_cast<long long>(lastTime) + 1 - m_nPageStart) / p);
}

TraceRect CMultiPolyPane::ToClient(const TraceRect& r) const
{
    // An empty rectangle is returned as it is and not moved to the pane's corner.
    if (r.IsEmpty())
        return {};
    TraceRect result = r;
    result.Offset(m_rect.left, m_rect.top);
    return result;
}

TraceRect CMultiPolyPane::DataArea() const
{
    return {LabelWidth(), m_rect.top, m_rect.right, m_rect.bottom};
}

// Geometry ------------------------------------------------------------------------------------------------

void CMultiPolyPane::SetRect(const TraceRect& rect, const QPaintDevice* dc)
{
    // A kept strip belongs to the image as it is now, so it is drawn before the image is moved or
    // replaced.
    FlushPendingUnlessCovered();
    if (rect == m_rect && m_surface.GetDC())
        return;
    // Only the place changed. The image has its own coordinates from zero, so it can be kept
    // without drawing anything again.
    if (m_surface.GetDC() && rect.Width() == m_rect.Width() && rect.Height() == m_rect.Height())
    {
        m_rect = rect;
        return;
    }
    m_surface.Destroy();
    // A pane squeezed to nothing takes no place, so that nothing is painted or found where it was.
    if (rect.IsEmpty())
        m_rect = rect;
    if (!dc || rect.IsEmpty())
        return;
    if (!m_surface.Create(dc, {0, 0, rect.Width(), rect.Height()}))
        return;
    m_rect = rect;
    // The cursor column depends on the width. Without a last time (-1) there is nothing to derive
    // it from.
    if (m_nLastTime != -1)
        m_nCursorX = ColumnOfTime(m_nLastTime);
    LayoutTraces();
    LayoutTexts(m_surface.GetDC(), Width());
    Redraw(true);
}

void CMultiPolyPane::OnLabelWidthChanged()
{
    // Cursor columns include the label width, so the cursor has to be placed anew before the
    // redraw.
    m_nCursorX = m_nLastTime == -1 ? LabelWidth() : ColumnOfTime(m_nLastTime);
    LayoutTexts(m_surface.GetDC(), Width());
    Redraw(true);
}

std::vector<double> CMultiPolyPane::TraceWeights() const
{
    std::vector<double> weights;
    weights.reserve(m_traces.size());
    for (const CCtlTraceBase* trace : m_traces)
        weights.push_back(trace->GetSizeWeight());
    return weights;
}

void CMultiPolyPane::LayoutTraces()
{
    if (m_traces.empty())
        return;
    const int available = Height() - m_nTopLine;
    if (available < 1)
    {
        // Traces without room get a height of zero, so that HitTestTrace cannot find them at their
        // old place.
        for (CCtlTraceBase* trace : m_traces)
            trace->SetRect({0, 0, Width(), 0});
        return;
    }
    const std::vector<int> heights = ShareHeights(available, TraceWeights());
    int y = m_nTopLine;
    for (std::size_t i = 0; i < m_traces.size(); ++i)
    {
        m_traces[i]->SetRect({0, y, Width(), y + heights[i]});
        y += heights[i];
    }
}

// Finds the smallest height at which each trace with weight gets at least traceHeight pixels. For
// traceHeight 20 and weights 1 and 3 the exact need is 80. The search starts at 78, where
// ShareHeights already gives 20 and 58, so the result is the top line plus 78.
int CMultiPolyPane::GetNeededHeight(int traceHeight) const
{
    const std::vector<double> weights = TraceWeights();
    double total = 0;
    double least = 0;
    for (const double weight : weights)
    {
        total += weight;
        if (weight > 0 && (least == 0 || weight < least))
            least = weight;
    }
    if (weights.empty() || least <= 0)
        return 0;
    // The lightest trace sets the height; a trace far lighter than the rest would ask for pages of it, so
    // the need stays within a few readable heights per trace.
    const double count = static_cast<double>(weights.size());
    const double most = count * traceHeight * kMaxNeedPerTrace;
    // Weights 1 and 0.01 at a traceHeight of 20 would ask for 2020 pixels; the limit makes it 162
    // plus the top line.
    if (traceHeight * total / least > most)
        return m_nTopLine + static_cast<int>(std::ceil(most + count));
    // No taller than readable traces need, so that as many as can be are in view. The rounding may give a
    // trace a pixel more or less than its share, so the height is sought a pixel at a time within a pixel
    // per trace of the one at which the lightest trace's share is readable; the top of that always does.
    const double exact = traceHeight * total / least;
    const int last = static_cast<int>(std::ceil(exact + count));
    int available = std::max(1, static_cast<int>(exact - count));
    for (; available < last; ++available)
    {
        const std::vector<int> heights = ShareHeights(available, weights);
        bool readable = true;
        // Traces without weight get no height of their own and must not keep the search going.
        for (std::size_t i = 0; i < weights.size() && readable; ++i)
            readable = weights[i] <= 0 || heights[i] >= traceHeight;
        if (readable)
            break;
    }
    return m_nTopLine + available;
}

// Limits the weight to 0..100 and stores it only when it differs by more than 0.02 from the
// present one. False means that the stored weight is unchanged.
bool CMultiPolyPane::SetWeight(float weight)
{
    weight = std::clamp(weight, 0.0f, 100.0f);
    const float low = std::max(0.0f, m_fWeight - 0.02f);
    if (weight < low || weight > m_fWeight + 0.02f)
    {
        m_fWeight = weight;
        return true;
    }
    return false;
}

std::vector<std::pair<TraceRect, ColourRef>> CMultiPolyPane::GetSeparatorRects(int y, int width,
                                                                               const SystemColours& colours)
{
    // Four rows in all: one light, two in the face colour and one dark, which gives a raised bar.
    return {{{0, y, width, y + 1}, colours.m_buttonHighlight},
            {{0, y + 1, width, y + 3}, colours.m_buttonFace},
            {{0, y + 3, width, y + 4}, colours.m_buttonShadow}};
}

// Drawing -------------------------------------------------------------------------------------------------

void CMultiPolyPane::Redraw(bool full)
{
    // This also empties m_pending, so that no older strip is painted over the new picture later.
    FlushPendingUnlessCovered();
    TraceDC* dc = m_surface.GetDC();
    const int from = full ? 0 : LabelWidth();
    const TraceRect area{from, 0, Width(), Height()};
    if (!dc || area.IsEmpty())
        return;
    // The order runs from back to front: background, grids, traces, events, cursor bar, and last
    // the texts. Without `full` the painting starts right of the labels and leaves them as they
    // are.
    dc->FillRect(area, m_backColour);
    if (full && !m_traces.empty())
        DrawHeaderCell(dc);
    DrawBackgroundText(dc, from, Width());
    DrawTimeGrid(dc, from, Width());
    DrawTraceGrids(dc, LabelWidth(), Width());
    for (CCtlTraceBase* trace : m_traces)
        trace->Draw(dc, area);
    DrawAllEvents();
    if (!m_traces.empty())
        dc->FillRect({m_nCursorX, 0, m_nCursorX + kCursorWidth, Height()}, m_cursorColour);
    // The top line's texts (the timebase a person clicks) stay readable over traces and the cursor bar.
    DrawTexts(dc, from, Width());
}

void CMultiPolyPane::DrawHeaderCell(TraceDC* dc)
{
    // Needs at least one trace, since the cell ends where the first one begins; Redraw checks
    // this.
    const TraceRect cell{0, 0, LabelWidth() - 1, m_traces.front()->GetRect().top};
    if (cell.IsEmpty())
        return;
    dc->FillRect(cell, dc->Colours().m_buttonFace);
    const QFont& font = NumberFont();
    QString text = QStringLiteral("Pane %1").arg(m_nIndex + 1);
    // A narrow label column gets the bare number: "3" in place of "Pane 3".
    if (dc->MeasureText(font, text).width() >= cell.Width() - 5)
        text = QString::number(m_nIndex + 1);
    const int textHeight = dc->MeasureText(font, text).height();
    dc->TextOut(4, (cell.Height() - textHeight) / 2, text, font, dc->Colours().m_windowText, cell);
}

// Takes columns of the image and returns the same columns with the pane's own rows. While
// deferring, the strip is only remembered, but the returned rectangle is the same.
TraceRect CMultiPolyPane::RedrawColumns(int from, int to)
{
    if (!m_surface.GetDC() || from >= to)
        return {};
    const TraceRect columns{from, 0, to, Height()};
    if (m_bDeferring)
    {
        // There is room for a single kept strip. The old one is drawn now unless the new one
        // covers it.
        FlushPendingUnlessCovered(columns);
        m_pending = columns;
    }
    else
    {
        DrawColumns(from, to);
    }
    return {from, m_rect.top, to, m_rect.bottom};
}

void CMultiPolyPane::DrawColumns(int from, int to)
{
    TraceDC* dc = m_surface.GetDC();
    if (!dc)
        return;
    const TraceRect columns{from, 0, to, Height()};
    dc->FillRect(columns, m_backColour);
    DrawBackgroundText(dc, from, to);
    DrawTimeGrid(dc, from, to);
    DrawTraceGrids(dc, from, to);
    // Traces may draw beyond the columns asked for, so they are clipped to the strip; the rest of
    // the picture was not cleared and must not be painted twice.
    dc->SetClip(columns);
    for (CCtlTraceBase* trace : m_traces)
        trace->Draw(dc, columns);
    dc->ClearClip();
    DrawEventsInColumns(from, to);
    DrawTexts(dc, from, to);
}

void CMultiPolyPane::FlushPendingUnlessCovered(const TraceRect& next)
{
    if (m_pending.IsEmpty())
        return;
    // A kept strip from 100 to 110 is dropped undrawn when 98 to 115 follows, because that
    // repaints it anyway. Before 105 to 120 it has to be drawn. Without an argument it is always
    // drawn.
    const bool covered = !next.IsEmpty() && next.left <= m_pending.left && next.right >= m_pending.right;
    const TraceRect pending = m_pending;
    m_pending = {};
    if (!covered)
        DrawColumns(pending.left, pending.right);
}

void CMultiPolyPane::EndDeferring()
{
    // Deferring ends first, so that later strips are drawn at once; then the one still kept is
    // painted.
    m_bDeferring = false;
    FlushPendingUnlessCovered();
}

void CMultiPolyPane::RedrawBackground()
{
    FlushPendingUnlessCovered();
    TraceDC* dc = m_surface.GetDC();
    if (!dc)
        return;
    // Paints the data area without traces, events or cursor bar.
    dc->FillRect({LabelWidth(), 0, Width(), Height()}, m_backColour);
    DrawBackgroundText(dc, LabelWidth(), Width());
    DrawTimeGrid(dc, LabelWidth(), Width());
    DrawTraceGrids(dc, LabelWidth(), Width());
    DrawTexts(dc, LabelWidth(), Width());
}

void CMultiPolyPane::DrawCursor(int x)
{
    // The bar may stand beside a kept strip; only one it overlaps is drawn first.
    if (x < m_pending.right && x + kCursorWidth > m_pending.left)
        FlushPendingUnlessCovered();
    if (TraceDC* dc = m_surface.GetDC())
    {
        dc->FillRect({x, 0, x + kCursorWidth, Height()}, m_cursorColour);
        // The bar has painted over the top line, so the texts in its columns are drawn again.
        DrawTexts(dc, x, x + kCursorWidth);
    }
}

void CMultiPolyPane::DrawTraceGrids(TraceDC* dc, int from, int to)
{
    for (CCtlTraceBase* trace : m_traces)
        trace->DrawGrid(dc, from, to);
}

// Time ----------------------------------------------------------------------------------------------------

TraceRect CMultiPolyPane::AdvanceTime(int time)
{
    // A strip kept from an earlier call is drawn while the page start and last time are still
    // those it was made for.
    FlushPendingUnlessCovered();
    const bool frozen = Frozen();
    // True when times were skipped. It matters at the end of a page, where the stored data no
    // longer joins up with what follows.
    const bool jumped = time != m_nLastTime + 1;
    m_nLastTime = time;
    // After a clear the page starts at the next time, whatever it is, and so it does when the time runs
    // behind the page (a data time that restarted, as a new recording's does): the sweep begins again at the
    // left edge at once instead of waiting, blank, for the old page's time.
    bool restarted = false;
    if (m_bPageAtNextTime || time < m_nPageStart)
    {
        // Data of a page that the time left behind is cleared with it; ClearData has done so already.
        restarted = !m_bPageAtNextTime;
        m_bPageAtNextTime = false;
        m_nPageStart = time;
        m_nCursorX = LabelWidth();
        m_bPageTurned = false;
        if (restarted)
        {
            ClearTraceData();
            if (!frozen)
                Redraw(false);
        }
    }
    const long long p = PageUnits();
    const int dataWidth = DataWidth();
    if (p <= 0 || dataWidth <= 0)
        return {};
    // A frozen pane sweeps on unseen: its cursor and pages keep up with the data its traces store, so that
    // the resume draws every page where its data lies.
    const long long n = static_cast<long long>(time) + 1 - m_nPageStart;
    // n counts the units of this page including the present one. With 600 columns for 6000 units,
    // the tenth unit moves the cursor one column from the left edge; the nine before it leave it
    // there.
    const int newX = static_cast<int>(dataWidth * n / p + LabelWidth());
    // Starts one column left of the old cursor, so that lines join across the seam. If the cursor
    // moved back, the strip starts at the left edge.
    const int from = newX < m_nCursorX ? LabelWidth() : m_nCursorX - 1;
    m_nCursorX = newX;
    const int to = std::min(newX, Width());
    TraceRect result;
    if (from < to && !frozen)
        result = RedrawColumns(from, to);
    if (n >= p)
    {
        // The strip of the full page has to be drawn before the page start changes, or its data
        // would be placed by the new page.
        FlushPendingUnlessCovered();
        // The new page starts right after the present time and not one page length after the old
        // start. The two differ when a jump went past the end.
        m_nPageStart = time + 1;
        m_nCursorX = LabelWidth();
        // From now on blocks that end on the previous page are still accepted and drawn right of
        // the cursor.
        m_bPageTurned = true;
        if (m_bOffsetAdjustable)
        {
            const TraceRect adjusted = AdjustOffsets(2);
            result = result.IsEmpty() ? adjusted
                                      : TraceRect{std::min(result.left, adjusted.left), m_rect.top,
                                                  std::max(result.right, adjusted.right), m_rect.bottom};
        }
        // After a jump the stored data would stand beside a gap on the wrong page, so the traces
        // are cleared and the whole data area is redrawn.
        if (jumped)
        {
            ClearTraceData();
            if (!frozen)
            {
                Redraw(false);
                result = DataArea();
            }
        }
    }
    if (frozen)
        return {};
    if (restarted)
        result = DataArea();
    if (!result.IsEmpty())
    {
        // The bar is drawn after the strip, which would otherwise cover it, and the reported area
        // grows by its width.
        DrawCursor(m_nCursorX);
        result.right += kCursorWidth;
    }
    return result;
}

// Stores a block of samples that belongs to time already passed and returns the area to repaint.
// AdvanceTime therefore has to run first: a block that ends after the last time is rejected.
TraceRect CMultiPolyPane::AddTraceSamples(CCtlTraceBase* trace, const float* data, int count, int start)
{
    const int r = trace ? trace->GetSampleRate() : 0;
    if (r < 1 || !data || count <= 0)
        return {};
    // Converts samples into units of the pane's rate: 50 samples at a rate of 100 span 100 units
    // at 200. The 64-bit product cannot overflow.
    const long long d = static_cast<long long>(count) * Rate() / r;
    const long long end = start + d;
    if (end > static_cast<long long>(m_nLastTime) + 1)
        return {};
    // The strip depends on the pane's time alone, so it is known before the block changes what a kept
    // strip would show.
    const TraceRect columns = LateBlockColumns(start, d);
    FlushPendingUnlessCovered(columns);
    // Before the first page turn, a block that ends at or before the page start has no place on
    // screen and is not stored.
    if (m_bPageTurned || m_nPageStart < end)
        trace->AddSamples(data, count, start);
    return columns.IsEmpty() ? TraceRect{} : RedrawColumns(columns.left, columns.right);
}

// Finds the columns that a block of d units from `start` can change, widened a little at both ends
// for the lines to its neighbours. With 600 columns for 6000 units, a label width of 50 and a page
// start of 6000, a block of 100 units at 6100 gives 59 to 71, cut off at the cursor.
TraceRect CMultiPolyPane::LateBlockColumns(long long start, long long d) const
{
    // Nothing is drawn while frozen, though AddTraceSamples still stores the samples.
    if (Frozen())
        return {};
    const long long p = PageUnits();
    const int dataWidth = DataWidth();
    if (p <= 0 || dataWidth <= 0)
        return {};
    const int lw = LabelWidth();
    int cur = m_nCursorX;
    if (cur >= Width())
        cur -= dataWidth;
    const long long end = start + d;
    const long long offset = start - m_nPageStart;
    long long from = 0;
    long long to = 0;
    if (start < m_nPageStart)
    {
        // The sweep has already passed over what lies more than a page back, so nothing of the
        // block is visible.
        if (end <= static_cast<long long>(m_nLastTime) + 1 - p)
            return {};
        // Adding p shifts the block to its place on the previous page, of which only the columns
        // from the cursor on are still shown.
        from = std::max<long long>((offset - 1 + p) * dataWidth / p + lw, cur);
        to = std::min<long long>((offset + p + 1 + d) * dataWidth / p + 1 + lw, Width());
    }
    else
    {
        from = std::max<long long>((offset - 1) * dataWidth / p + lw, lw);
        to = std::min<long long>((offset + 1 + d) * dataWidth / p + 1 + lw, cur);
    }
    if (from >= to)
        return {};
    // Only the columns count. The single row just keeps the rectangle from being empty, and
    // RedrawColumns uses the full height.
    return {static_cast<int>(from), 0, static_cast<int>(to), 1};
}

void CMultiPolyPane::ClearData()
{
    FlushPendingUnlessCovered();
    m_nPageStart = m_nLastTime + 1;
    // The page start set above is provisional: AdvanceTime replaces it with the next time it gets,
    // even if that is an earlier one.
    m_bPageAtNextTime = true;
    m_nCursorX = LabelWidth();
    ClearTraceData();
    Redraw(false);
}

// With `now` the pane and its traces change at once, without a redraw here. Otherwise the value
// waits in m_nRequestedTimebase until Restart takes it over.
void CMultiPolyPane::SetTimebase(int seconds, bool now)
{
    m_nRequestedTimebase = seconds;
    if (now)
    {
        m_nTimebase = seconds;
        for (CCtlTraceBase* trace : m_traces)
            trace->SetTimebase(seconds);
    }
    else
    {
        ScheduleRestart();
    }
}

bool CMultiPolyPane::ApplyPendingRestart()
{
    const int rate = std::max(1, Rate());
    // Waits for a whole second: at a rate of 200 the restart happens after time 399 but not after
    // 400. The rate is at least 1 here, so the remainder is always defined.
    if (!m_bRestartPending || (static_cast<long long>(m_nLastTime) + 1) % rate != 0)
        return false;
    Restart();
    m_bRestartPending = false;
    m_nPageStart = m_nLastTime + 1;
    return true;
}

void CMultiPolyPane::Restart()
{
    FlushPendingUnlessCovered();
    // A restart without a new timebase also serves traces inserted without `now`, which get their
    // place only from this layout.
    if (m_nTimebase == m_nRequestedTimebase)
    {
        ClearTraceData();
        LayoutTraces();
    }
    else
    {
        m_nTimebase = m_nRequestedTimebase;
        for (CCtlTraceBase* trace : m_traces)
            trace->SetTimebase(m_nTimebase);
    }
    m_bPageTurned = false;
    m_nCursorX = LabelWidth();
    Redraw(true);
}

void CMultiPolyPane::ClearTraceData()
{
    FlushPendingUnlessCovered();
    for (CCtlTraceBase* trace : m_traces)
        trace->ClearData();
}

// Traces --------------------------------------------------------------------------------------------------

STraceLinks CMultiPolyPane::Links(int* gridByDivisions)
{
    // Hands out the addresses of the pane's own members, so that a trace can follow page and
    // cursor without being told. They hold only as long as the pane exists at the same place.
    return {&m_nPageStart, &m_nLastTime, m_pRate, &m_nCursorX, gridByDivisions};
}

// Gives the trace its label width and pane number and passes ownership to the caller. The trace
// takes part in layout and drawing only after InsertTrace.
CCtlTraceBase* CMultiPolyPane::Adopt(std::unique_ptr<CCtlTraceBase> trace)
{
    trace->SetLabelWidth(LabelWidth());
    trace->SetPaneIndex(m_nIndex);
    return trace.release();
}

CCtlTraceBase* CMultiPolyPane::CreateBlankTrace(int handle, float weight, int* gridByDivisions)
{
    return Adopt(std::make_unique<CCtlTraceBase>(handle, weight, Links(gridByDivisions), false, QString()));
}

CCtlTraceBase* CMultiPolyPane::CreateStepTrace(int handle, float weight, const SStepTraceArgs& a,
                                               int* gridByDivisions)
{
    // A sample rate of 0 selects the variant that takes (time, value) pairs in place of evenly
    // spaced samples; the two methods below choose in the same way.
    if (a.m_sampleRate == 0)
        return Adopt(std::make_unique<CDiscreteStepTrace>(handle, weight, a.m_name, a.m_colour, a.m_steps,
                                                          a.m_labels, a.m_showGrid, Links(gridByDivisions)));
    return Adopt(std::make_unique<CCtlStepTrace>(handle, weight, a.m_sampleRate, a.m_name, a.m_colour,
                                                 a.m_steps, a.m_labels, a.m_sweeping, a.m_showGrid,
                                                 Links(gridByDivisions), a.m_inputName));
}

CCtlTraceBase* CMultiPolyPane::CreateLinearTrace(int handle, float weight, const SLinearTraceArgs& a,
                                                 int* gridByDivisions)
{
    if (a.m_sampleRate == 0)
        return Adopt(std::make_unique<CDiscreteLinearTrace>(handle, weight, a.m_name, a.m_unit, a.m_colour,
                                                            a.m_secondColour, a.m_upper, a.m_lower, a.m_clip,
                                                            a.m_zoom, a.m_gridValue, Links(gridByDivisions)));
    return Adopt(std::make_unique<CCtlLinearTrace>(
        handle, weight, a.m_sampleRate, a.m_name, a.m_unit, a.m_colour, a.m_secondColour, a.m_upper,
        a.m_lower, a.m_clip, a.m_sweeping, a.m_zoom, a.m_gridValue, a.m_showNumericValues,
        Links(gridByDivisions), a.m_inputName));
}

CCtlTraceBase* CMultiPolyPane::CreateACTrace(int handle, float weight, const SACTraceArgs& a,
                                             int* gridByDivisions)
{
    if (a.m_sampleRate == 0)
        return Adopt(std::make_unique<CDiscreteACTrace>(
            handle, weight, a.m_name, a.m_secondLine, a.m_colour, a.m_secondColour, a.m_sensitivity, a.m_clip,
            a.m_zoom, a.m_gridValue, Links(gridByDivisions), a.m_offsetWindow));
    return Adopt(std::make_unique<CCtlACTrace>(handle, weight, a.m_sampleRate, a.m_name, a.m_secondLine,
                                               a.m_colour, a.m_secondColour, a.m_sensitivity, a.m_clip,
                                               a.m_sweeping, a.m_zoom, a.m_gridValue, Links(gridByDivisions),
                                               a.m_inputName, a.m_offsetWindow));
}

// A position outside the present traces, such as -1, appends. Without `now` the trace is in the
// list at once but gets its rectangle from a later layout.
void CMultiPolyPane::InsertTrace(int position, CCtlTraceBase* trace, bool now)
{
    if (position >= 0 && position < GetTraceCount())
        m_traces.insert(m_traces.begin() + position, trace);
    else
        m_traces.push_back(trace);
    trace->SetTimebase(m_nTimebase);
    if (now)
    {
        LayoutTraces();
        Redraw(true);
    }
    else
    {
        ScheduleRestart();
    }
    UpdateOffsetFlag();
}

// Returns the number of traces left, so 0 means that the last one went, and -1 for an unknown
// handle. The trace object itself is not deleted.
int CMultiPolyPane::RemoveTraceByHandle(int handle)
{
    const int index = IndexOfTrace(handle);
    if (index < 0)
        return -1;
    m_traces.erase(m_traces.begin() + index);
    LayoutTraces();
    Redraw(true);
    UpdateOffsetFlag();
    return GetTraceCount();
}

// `to` is the index in the finished order: moving 0 to 2 turns A B C D into B C A D. Moving it to
// 3 appends, because the list is one shorter after the removal.
void CMultiPolyPane::MoveTrace(int from, int to)
{
    const int count = GetTraceCount();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    CCtlTraceBase* trace = m_traces[from];
    m_traces.erase(m_traces.begin() + from);
    if (to < GetTraceCount())
        m_traces.insert(m_traces.begin() + to, trace);
    else
        m_traces.push_back(trace);
    LayoutTraces();
    Redraw(true);
}

void CMultiPolyPane::OnTraceChanged(bool weightChanged)
{
    if (weightChanged)
        LayoutTraces();
    UpdateOffsetFlag();
    Redraw(true);
}

// y counts from the top of the pane. Each trace has its top row but not its bottom one, so
// neighbours never both match and a trace of height zero is not found.
int CMultiPolyPane::HitTestTrace(int y, int* position) const
{
    for (int i = 0; i < GetTraceCount(); ++i)
    {
        const TraceRect& r = m_traces[i]->GetRect();
        if (y >= r.top && y < r.bottom)
        {
            if (position)
                *position = i;
            return m_traces[i]->GetHandle();
        }
    }
    return -1;
}

int CMultiPolyPane::IndexOfTrace(int handle) const
{
    for (int i = 0; i < GetTraceCount(); ++i)
        if (m_traces[i]->GetHandle() == handle)
            return i;
    return -1;
}

// Takes a point in the coordinates of m_rect and finds a boundary within one pixel: one at 100 is
// hit from 99 to 101. The bottom of the last trace is no boundary between traces.
int CMultiPolyPane::HitTestTraceBoundary(QPoint pt) const
{
    if (pt.x() < m_rect.left || pt.x() >= m_rect.right || pt.y() < m_rect.top || pt.y() >= m_rect.bottom)
        return -1;
    const int y = pt.y() - m_rect.top;
    for (int i = 0; i + 1 < GetTraceCount(); ++i)
    {
        const int bottom = m_traces[i]->GetRect().bottom;
        if (bottom - 2 < y && y < bottom + 2)
            return i;
    }
    return -1;
}

int CMultiPolyPane::ClampTraceBoundary(int index, int y) const
{
    if (index < 0 || index >= GetTraceCount())
        return -1;
    // The trace above the boundary keeps its minimum height, and so does each trace below it. When
    // both cannot be met, the result is -1.
    const int lowest = m_traces[index]->GetRect().top + kMinTraceHeight;
    const int highest = Height() - (GetTraceCount() - 1 - index) * kMinTraceHeight;
    if (highest < lowest)
        return -1;
    return std::clamp(y - m_rect.top, lowest, highest) + m_rect.top;
}

// Moves weight between the trace above the boundary and all those below it; the sum stays the
// same, and traces further up keep theirs. With weights 1 and 1, heights 100 and 100 and a top
// line of 20, a boundary at 170 gives newA = 2 * 150 / 200 = 1.5, and the weights become 1.5 and
// 0.5.
void CMultiPolyPane::MoveTraceBoundary(int index, int y)
{
    if (index < 0 || index + 1 >= GetTraceCount())
        return;
    double sumA = 0, sumB = 0;
    int hA = 0, hB = 0;
    for (int i = 0; i < GetTraceCount(); ++i)
    {
        (i <= index ? sumA : sumB) += m_traces[i]->GetSizeWeight();
        (i <= index ? hA : hB) += m_traces[i]->GetRect().Height();
    }
    // Traces below without weight (or no height at all) give no proportion to move: the weights stay.
    if (sumB <= 0 || hA + hB <= 0)
        return;
    const double newA = (sumA + sumB) * (y - m_rect.top - m_nTopLine) / (hA + hB);
    CCtlTraceBase* moved = m_traces[index];
    moved->SetSizeWeight(static_cast<float>(moved->GetSizeWeight() + newA - sumA));
    // One common factor keeps the proportions among the traces below.
    const double factor = (sumA + sumB - newA) / sumB;
    for (int i = index + 1; i < GetTraceCount(); ++i)
        m_traces[i]->SetSizeWeight(static_cast<float>(m_traces[i]->GetSizeWeight() * factor));
    LayoutTraces();
    Redraw(true);
}

TraceRect CMultiPolyPane::AdjustOffsets(int mode)
{
    // Only mode 2 has an effect here; it is what AdvanceTime passes at the turn of a page.
    if (mode != 2 || !m_bOffsetAdjustable)
        return {};
    FlushPendingUnlessCovered();
    for (CCtlTraceBase* trace : m_traces)
        trace->AdjustOffset();
    // A frozen picture stays as it is; the resume draws the data with its new offsets.
    if (Frozen())
        return {};
    Redraw(false);
    return DataArea();
}

void CMultiPolyPane::UpdateOffsetFlag()
{
    // Has to be renewed when traces are added, removed or changed, because AdvanceTime relies on
    // it to skip the adjustment.
    m_bOffsetAdjustable = std::any_of(m_traces.begin(), m_traces.end(),
                                      [](const CCtlTraceBase* t) { return t->CanAdjustOffset(); });
}

// Settings ------------------------------------------------------------------------------------------------

bool CMultiPolyPane::ShowGrid(bool on)
{
    if (on == m_bGridShown)
        return false;
    m_bGridShown = on;
    Redraw(true);
    return true;
}

bool CMultiPolyPane::SetGridColour(ColourRef colour)
{
    if (colour == m_gridColour)
        return false;
    m_gridColour = colour;
    // The colour is kept for later, but while the grid is hidden there is nothing to repaint,
    // which false reports.
    if (!m_bGridShown)
        return false;
    Redraw(true);
    return true;
}

// Fonts ---------------------------------------------------------------------------------------------------

const QFont& CMultiPolyPane::TextFont()
{
    // Made on first use and then kept. The size comes from the top line's height, so a change of
    // that would need the font to be made anew.
    if (!m_textFont)
        m_textFont = SwissFont(m_nTopLine - 1);
    return *m_textFont;
}

const QFont& CMultiPolyPane::NumberFont()
{
    // Four fifths of the top line in whole pixels: a height of 17 gives 13.
    if (!m_numberFont)
        m_numberFont = SwissFont(m_nTopLine * 4 / 5);
    return *m_numberFont;
}

const QFont& CMultiPolyPane::MarkerFont()
{
    if (!m_markerFont)
    {
        // Sized to fit the upright text into the marker strip.
        QFont font = SwissFont(CUsrEvent::kStripWidth - 7);
        font.setItalic(true);
        m_markerFont = font;
    }
    return *m_markerFont;
}
