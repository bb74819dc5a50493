/*
 * Stacks panes of traces in one window, passes samples and time steps to them and turns what they
 * changed into repaints. The control owns the traces in m_traces; m_handles maps a trace's lasting
 * handle to its shifting index there, while the panes refer to the same traces in display order.
 * Setters that name a missing pane create it together with the ones before it. Drawing goes into
 * the panes' images, and paintEvent copies the invalidated parts to the window. Between
 * DeferStripDrawing(true) and DeferStripDrawing(false) the invalidated rectangles are collected
 * and merged instead of being passed on singly.
 */
#include "traces/QvMultiPolyCtrl.h"

#include "grid/GridMessages.h"
#include "res/FrameMessages.h"
#include "traces/CtlLinearTrace.h"
#include "traces/CtlStepTrace.h"
#include "traces/DiscreteTraces.h"

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace
{
// The heights of panes of these weights sharing `available` pixels: each the whole pixels of its share,
// the last what is left.
std::vector<int> SharePaneHeights(int available, const std::vector<double>& weights)
{
    std::vector<int> heights(weights.size(), 0);
    if (weights.empty() || available <= 0)
        return heights;
    double total = 0;
    for (const double weight : weights)
        total += weight;
    int given = 0;
    for (std::size_t i = 0; i + 1 < weights.size(); ++i)
    {
        // The shares are truncated and the last pane takes the remainder, so the heights add up to
        // the available pixels: 100 pixels over weights 1, 1 and 1 give 33, 33 and 34. With a
        // total of zero the last pane gets everything.
        heights[i] = total > 0 ? static_cast<int>(available * weights[i] / total) : 0;
        given += heights[i];
    }
    heights.back() = std::max(0, available - given);
    return heights;
}
} // namespace

CQvMultiPolyCtrl::CQvMultiPolyCtrl()
{
    m_handles.fill(-1);
    // Qt erases nothing before a paint, so paintEvent has to cover the panes and separators
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    OnMessage(WM_GRID_DRAGQUERY,
              [this](Message& m) { return OnGridDragQuery(reinterpret_cast<SDragInfo*>(m.wParam)); });
    OnMessage(WM_TRACE_DROP_QUERY,
              [this](Message& m) { return OnTraceDropQuery(reinterpret_cast<SDragInfo*>(m.wParam)); });
    bool created = false;
    // Pane 0 exists before the window does; Create lays it out once the size is known.
    EnsurePane(0, &created);
}

CQvMultiPolyCtrl::~CQvMultiPolyCtrl()
{
    EndDragImage();
    DeleteAllTracesAndPanes();
}

bool CQvMultiPolyCtrl::Create(const QRect& rect, QWidget* parent, UINT id)
{
    m_nId = id;
    setParent(parent);
    setGeometry(rect);
    if (!CreateHandle(this))
        return false;
    m_infoWnd.SetOwner(this);
    m_infoWnd.SetAutoHide(false);
    m_bPurgeTimer = SetTimer(kPurgeTimer, kTimerIntervalMs);
    show();
    RecalcLayout(width(), height());
    return true;
}

// Leaves m_handles as it is. A caller that goes on using the control must reset the table as well,
// as RemoveAllTraces does, or old entries would point at traces added later.
void CQvMultiPolyCtrl::DeleteAllTracesAndPanes()
{
    m_traces.clear();
    for (auto& pane : m_panes)
        pane.reset();
    m_nPaneCount = 0;
}

void CQvMultiPolyCtrl::RemoveAllTraces()
{
    DeleteAllTracesAndPanes();
    m_handles.fill(-1);
    // Handles are numbered from 0 again, so a handle kept from before this call may come to name a
    // new trace.
    m_nNextHandle = 0;
    m_nCurrentTime = -1;
    bool created = false;
    EnsurePane(0, &created);
    InvalidateAll();
}

// Keeps the panes, traces and handles. A current time of -1 means that no data runs, the state in
// which AddTrace and SetPaneTimebase take effect at once.
void CQvMultiPolyCtrl::ClearData()
{
    m_events.RemoveAll();
    for (int i = 0; i < m_nPaneCount; ++i)
        m_panes[i]->ClearData();
    m_nCurrentTime = -1;
    InvalidateAll();
}

void CQvMultiPolyCtrl::InvalidateRect(const TraceRect& rect)
{
    if (rect.IsEmpty())
        return;
    if (!m_bDeferring)
    {
        update(rect.ToQRect());
        return;
    }
    // A frame's time step and blocks invalidate overlapping strips of a pane again and again: each pane's
    // strip goes to the window once, when the frame ends.
    for (TraceRect& kept : m_deferredUpdates)
    {
        // Strips of the same rows that overlap or touch are joined: 100 to 110 and 108 to 115
        // become 100 to 115, while 200 to 210 stays an entry of its own. A grown strip is not
        // compared with the other entries again; the region built in DeferStripDrawing unites what
        // still overlaps.
        const bool sameRows = kept.top == rect.top && kept.bottom == rect.bottom;
        if (sameRows && rect.left <= kept.right && rect.right >= kept.left)
        {
            kept.left = std::min(kept.left, rect.left);
            kept.right = std::max(kept.right, rect.right);
            return;
        }
    }
    m_deferredUpdates.push_back(rect);
}

void CQvMultiPolyCtrl::InvalidateAll()
{
    InvalidateRect({0, 0, width(), height()});
}

// Traces ---------------------------------------------------------------------------------------------------

int CQvMultiPolyCtrl::AllocHandle()
{
    // Unused numbers are given out first. The handle of a removed trace is taken again only when
    // all kMaxHandles numbers have been used, and then the lowest free one is chosen.
    if (m_nNextHandle < kMaxHandles)
        return m_nNextHandle++;
    for (int h = 0; h < kMaxHandles; ++h)
        if (m_handles[h] == -1)
            return h;
    return -1;
}

// Null for a handle without a trace. The index is also checked against the number of traces, so an
// entry beyond the end of m_traces is not followed.
CCtlTraceBase* CQvMultiPolyCtrl::GetTrace(int handle) const
{
    const int index = HandleIndex(handle);
    if (index < 0 || index >= GetTraceCount())
        return nullptr;
    return m_traces[index].get();
}

// The common path of the four Add methods: `make` builds the trace for the pane and handle it is
// given, and the control takes ownership. Answers the handle, or -1 when the pane number is out of
// range or no handle is free. In the second case a pane created on the way stays.
template <class Make> int CQvMultiPolyCtrl::AddTrace(int pane, int position, Make make)
{
    bool created = false;
    if (!EnsurePane(pane, &created))
        return -1;
    const int handle = AllocHandle();
    if (handle < 0)
        return -1;
    CMultiPolyPane* target = m_panes[pane].get();
    std::unique_ptr<CCtlTraceBase> trace(make(*target, handle));
    trace->SetPaneIndex(pane);
    CCtlTraceBase* raw = trace.get();
    m_traces.push_back(std::move(trace));
    // The trace was appended, so its index is the last one. DeleteTraceAt keeps this entry right
    // when traces before it go.
    m_handles[handle] = static_cast<short>(m_traces.size() - 1);
    // A blank row, or any row while no data runs, is laid out at once; otherwise it waits for the pane's
    // restart at the next whole second.
    const bool now = raw->GetTraceType() == -1 || m_nCurrentTime == -1;
    target->InsertTrace(position, raw, now);
    // A new pane takes height from the others, so the whole window is repainted. If the row still
    // waits for a restart, the other panes with the same timebase are asked to restart too, so
    // that they stay together.
    if (created)
        InvalidateAll();
    else if (now || target->ApplyPendingRestart())
        InvalidateRect(target->GetRect());
    else
        SyncPanesWithTimebase(pane, target->m_nTimebase);
    return handle;
}

int CQvMultiPolyCtrl::AddBlankTrace(int pane, int position, float weight)
{
    // The lambda may hold its arguments by reference because AddTrace calls it before returning
    // and does not keep it.
    return AddTrace(pane, position,
                    [&](CMultiPolyPane& p, int handle)
                    { return p.CreateBlankTrace(handle, weight, &m_nGridByDivisions); });
}

int CQvMultiPolyCtrl::AddStepTrace(int pane, int position, int sampleRate, const QString& name, int steps,
                                   const QStringList& labels, ColourRef colour, float weight, bool showGrid,
                                   const QString& inputName, bool sweeping)
{
    const SStepTraceArgs args{sampleRate, name, steps, labels, colour, showGrid, inputName, sweeping};
    return AddTrace(pane, position,
                    [&](CMultiPolyPane& p, int handle)
                    { return p.CreateStepTrace(handle, weight, args, &m_nGridByDivisions); });
}

int CQvMultiPolyCtrl::AddLinearTrace(int pane, int position, int sampleRate, const QString& name,
                                     const QString& unit, ColourRef colour, ColourRef secondColour,
                                     float upper, float lower, bool clip, float weight, float zoom,
                                     float gridValue, bool showNumericValues, const QString& inputName,
                                     bool sweeping)
{
    const SLinearTraceArgs args{sampleRate, name, unit, colour,    secondColour,      upper,
                                lower,      clip, zoom, gridValue, showNumericValues, inputName,
                                sweeping};
    return AddTrace(pane, position,
                    [&](CMultiPolyPane& p, int handle)
                    { return p.CreateLinearTrace(handle, weight, args, &m_nGridByDivisions); });
}

int CQvMultiPolyCtrl::AddACTrace(int pane, int position, int sampleRate, const QString& name,
                                 const QString& secondLine, ColourRef colour, ColourRef secondColour,
                                 float sensitivity, bool clip, float weight, float zoom,
                                 const QString& inputName, bool sweeping, double gridValue, int offsetWindow)
{
    const SACTraceArgs args{sampleRate, name, secondLine, colour,   secondColour, sensitivity,
                            clip,       zoom, inputName,  sweeping, gridValue,    offsetWindow};
    return AddTrace(pane, position,
                    [&](CMultiPolyPane& p, int handle)
                    { return p.CreateACTrace(handle, weight, args, &m_nGridByDivisions); });
}

void CQvMultiPolyCtrl::UpdateStepTrace(int handle, const QString& name, ColourRef colour, float weight,
                                       bool showGrid)
{
    CCtlTraceBase* trace = GetTrace(handle);
    // The type codes are 0 for AC, 1 for linear and 2 for step traces. A handle of another type is
    // ignored, so an update cannot turn one kind of trace into another.
    if (!trace || trace->GetTraceType() != 2)
        return;
    // Read before Update overwrites it; OnTraceUpdated needs the old weight to tell whether the
    // row heights change.
    const float oldWeight = trace->GetSizeWeight();
    // A sampled and a discrete trace share the type code but are different classes, so the cast
    // decides which Update runs.
    if (auto* sampled = dynamic_cast<CCtlStepTrace*>(trace))
        sampled->Update(name, colour, weight, showGrid);
    else if (auto* discrete = dynamic_cast<CDiscreteStepTrace*>(trace))
        discrete->Update(name, colour, weight, showGrid);
    OnTraceUpdated(trace, oldWeight);
}

void CQvMultiPolyCtrl::UpdateLinearTrace(int handle, const QString& name, const QString& unit,
                                         ColourRef colour, ColourRef secondColour, float upper, float lower,
                                         bool clip, float weight, float zoom, float gridValue,
                                         bool showNumericValues)
{
    CCtlTraceBase* trace = GetTrace(handle);
    if (!trace || trace->GetTraceType() != 1)
        return;
    const float oldWeight = trace->GetSizeWeight();
    // The discrete variant takes no showNumericValues, so that argument has no effect on it.
    if (auto* sampled = dynamic_cast<CCtlLinearTrace*>(trace))
        sampled->Update(name, unit, colour, secondColour, upper, lower, clip, weight, zoom, gridValue,
                        showNumericValues);
    else if (auto* discrete = dynamic_cast<CDiscreteLinearTrace*>(trace))
        discrete->Update(name, unit, colour, secondColour, upper, lower, clip, weight, zoom, gridValue);
    OnTraceUpdated(trace, oldWeight);
}

void CQvMultiPolyCtrl::UpdateACTrace(int handle, const QString& name, const QString& secondLine,
                                     ColourRef colour, ColourRef secondColour, float sensitivity, bool clip,
                                     float weight, float zoom, double gridValue, int offsetWindow)
{
    CCtlTraceBase* trace = GetTrace(handle);
    if (!trace || trace->GetTraceType() != 0)
        return;
    const float oldWeight = trace->GetSizeWeight();
    // The offset window reaches only the sampled variant.
    if (auto* sampled = dynamic_cast<CCtlACTrace*>(trace))
        sampled->Update(name, secondLine, colour, secondColour, sensitivity, clip, weight, zoom, gridValue,
                        offsetWindow);
    else if (auto* discrete = dynamic_cast<CDiscreteACTrace*>(trace))
        discrete->Update(name, secondLine, colour, secondColour, sensitivity, clip, weight, zoom, gridValue);
    OnTraceUpdated(trace, oldWeight);
}

void CQvMultiPolyCtrl::OnTraceUpdated(CCtlTraceBase* trace, float oldWeight)
{
    if (CMultiPolyPane* pane = GetPane(trace->GetPaneIndex()))
    {
        // Weights are relative within the pane, so a changed one affects the other rows' heights
        // too. The pane is told whether that is the case.
        pane->OnTraceChanged(trace->GetSizeWeight() != oldWeight);
        InvalidateRect(pane->GetRect());
    }
}

// Destroys the trace and closes the gap in m_traces. If handles 5, 6 and 7 have the indexes 0, 1
// and 2, deleting index 1 sets handle 6 to -1 and moves handle 7 to index 1. The pane is not told:
// the caller must take the trace out of it or discard the pane.
void CQvMultiPolyCtrl::DeleteTraceAt(int index)
{
    // Read first, since the erase destroys the trace.
    const int handle = m_traces[index]->GetHandle();
    m_traces.erase(m_traces.begin() + index);
    if (handle >= 0 && handle < kMaxHandles)
        m_handles[handle] = -1;
    for (short& entry : m_handles)
        if (entry > index)
            --entry;
}

// The pane lets go of the trace before DeleteTraceAt destroys it; the other way round the pane
// would hold a dangling pointer. An unknown handle does nothing.
void CQvMultiPolyCtrl::RemoveTrace(int handle)
{
    CCtlTraceBase* trace = GetTrace(handle);
    if (!trace)
        return;
    CMultiPolyPane* pane = GetPane(trace->GetPaneIndex());
    if (pane)
        pane->RemoveTraceByHandle(handle);
    DeleteTraceAt(m_handles[handle]);
    if (pane)
        InvalidateRect(pane->GetRect());
}

int CQvMultiPolyCtrl::GetTraceType(int handle) const
{
    const CCtlTraceBase* trace = GetTrace(handle);
    return trace ? trace->GetTraceType() : -1;
}

void CQvMultiPolyCtrl::MoveTrace(int pane, int from, int to)
{
    if (CMultiPolyPane* p = GetPane(pane))
    {
        p->MoveTrace(from, to);
        InvalidateRect(p->GetRect());
    }
}

bool CQvMultiPolyCtrl::GetTraceMinMax(int handle, double seconds, float* min, float* max)
{
    CCtlTraceBase* trace = GetTrace(handle);
    // The clamp keeps the time within the range of int before the cast, which drops the fraction.
    return trace && trace->GetMinMax(static_cast<int>(std::clamp(seconds, -1e9, 1e9)), min, max);
}

double CQvMultiPolyCtrl::GetTraceLastValue(int handle) const
{
    const CCtlTraceBase* trace = GetTrace(handle);
    return trace ? trace->GetLastValue() : 0;
}

void CQvMultiPolyCtrl::SetTraceAuxValue(int handle, int value)
{
    CCtlTraceBase* trace = GetTrace(handle);
    if (!trace)
        return;
    trace->SetAuxValue(value);
    // Passes the current weight as the old one: an auxiliary value does not change the row
    // heights.
    OnTraceUpdated(trace, trace->GetSizeWeight());
}

int CQvMultiPolyCtrl::HitTestTrace(int y, int* pane, int* position) const
{
    for (int i = 0; i < m_nPaneCount; ++i)
    {
        const TraceRect& r = m_panes[i]->GetRect();
        // The bottom edge belongs to the separator, so a y on a separator lies in no pane and
        // gives -1 for both the handle and the pane. The position is then left unwritten.
        if (y >= r.top && y < r.bottom)
        {
            if (pane)
                *pane = i;
            // The pane counts y from its own top.
            return m_panes[i]->HitTestTrace(y - r.top, position);
        }
    }
    if (pane)
        *pane = -1;
    return -1;
}

// Restores the table from the handles the traces carry themselves, for when the order of m_traces
// has changed. Answers the number of traces.
int CQvMultiPolyCtrl::RebuildHandleTable()
{
    m_handles.fill(-1);
    for (int i = 0; i < GetTraceCount(); ++i)
    {
        const int handle = m_traces[i]->GetHandle();
        if (handle >= 0 && handle < kMaxHandles)
            m_handles[handle] = static_cast<short>(i);
    }
    return GetTraceCount();
}

// Data and time --------------------------------------------------------------------------------------------

void CQvMultiPolyCtrl::AddSamples(int handle, const float* data, int count, int startTime)
{
    CCtlTraceBase* trace = GetTrace(handle);
    if (!trace || !data || count <= 0)
        return;
    CMultiPolyPane* pane = GetPane(trace->GetPaneIndex());
    // The samples of a sweeping trace are drawn by its pane, which answers the strip to repaint.
    // Other traces only take the samples in, and nothing is invalidated here.
    if (trace->IsSweeping() && pane)
        InvalidateRect(pane->AddTraceSamples(trace, data, count, startTime));
    else
    {
        // What a kept strip shows is drawn before the trace's data changes under it.
        if (pane)
            pane->EndDeferring();
        // The frame goes on, so the pane returns to collecting strips for the samples that follow.
        if (pane && m_bDeferring)
            pane->BeginDeferring();
        trace->AddSamples(data, count, startTime);
    }
}

// Brackets one frame: true before its samples and time step, false after them. On false the panes
// first finish their kept strips, then the collected rectangles go to the window.
void CQvMultiPolyCtrl::DeferStripDrawing(bool defer)
{
    m_bDeferring = defer;
    for (int i = 0; i < m_nPaneCount; ++i)
    {
        if (defer)
            m_panes[i]->BeginDeferring();
        else
            m_panes[i]->EndDeferring();
    }
    if (!defer && !m_deferredUpdates.empty())
    {
        // A region unites the rectangles, so pixels covered twice are painted once and the window
        // gets a single update.
        QRegion region;
        for (const TraceRect& rect : m_deferredUpdates)
            region += rect.ToQRect();
        update(region);
        m_deferredUpdates.clear();
    }
}

void CQvMultiPolyCtrl::AddDiscreteSamples(int handle, const double* pairs, int count)
{
    CCtlTraceBase* trace = GetTrace(handle);
    CMultiPolyPane* pane = trace ? GetPane(trace->GetPaneIndex()) : nullptr;
    if (!pane || !pairs || count <= 0)
        return;
    TraceDC* dc = pane->GetSurfaceDC();
    if (!dc)
        return;
    int from = 0;
    int to = 0;
    const TraceRect& r = pane->GetRect();
    // False means that the new values were drawn straight onto the pane's surface between `from`
    // and `to`. True means that this did not suffice: the pane is redrawn, and everything to the
    // right of the labels is repainted.
    if (!trace->AddDiscreteSamples(pairs, count, dc, &from, &to))
    {
        InvalidateRect({from, r.top, to, r.bottom});
    }
    else
    {
        pane->Redraw(false);
        InvalidateRect({m_nLabelWidth, r.top, r.right, r.bottom});
    }
}

void CQvMultiPolyCtrl::SetCurrentTime(int time)
{
    // Without a time unit or traces there is nothing to advance, and m_nCurrentTime keeps its
    // value; at -1, new traces are still laid out at once.
    if (m_nTimeUnitRate <= 0 || m_traces.empty())
        return;
    for (int i = 0; i < m_nPaneCount; ++i)
        InvalidateRect(m_panes[i]->AdvanceTime(time));
    m_nCurrentTime = time;
    // Runs after every pane has reached the new time. Restarts put off by AddTrace or
    // SetPaneTimebase happen here once they are due, and then the whole pane has changed.
    for (int i = 0; i < m_nPaneCount; ++i)
        if (m_panes[i]->ApplyPendingRestart())
            InvalidateRect(m_panes[i]->GetRect());
}

void CQvMultiPolyCtrl::AdjustOffsets(int mode)
{
    for (int i = 0; i < m_nPaneCount; ++i)
        InvalidateRect(m_panes[i]->AdjustOffsets(mode));
}

void CQvMultiPolyCtrl::ToggleFreeze()
{
    if (!m_bFrozen)
    {
        // The panes were given the address of this flag, so setting it is enough to reach them.
        m_bFrozen = true;
        return;
    }
    // Cleared before the redraws because the panes see the flag itself; the redraw then brings the
    // images up to date.
    m_bFrozen = false;
    for (int i = 0; i < m_nPaneCount; ++i)
        m_panes[i]->Redraw(false);
    InvalidateAll();
}

void CQvMultiPolyCtrl::LockUpdate(bool lock)
{
    // While updates are disabled Qt ignores update calls; enabling them again repaints the whole
    // widget. Calls are not counted, so one unlock ends several locks.
    setUpdatesEnabled(!lock);
}

void CQvMultiPolyCtrl::SyncPanesWithTimebase(int pane, int seconds)
{
    for (int i = 0; i < m_nPaneCount; ++i)
    {
        if (i == pane || m_panes[i]->m_nTimebase != seconds)
            continue;
        // The value is the one the pane already has; the call is made for the restart that comes
        // with it. With false the restart may wait, as in SetPaneTimebase.
        m_panes[i]->SetTimebase(seconds, false);
        if (m_panes[i]->ApplyPendingRestart())
            InvalidateRect(m_panes[i]->GetRect());
    }
}

// Panes ----------------------------------------------------------------------------------------------------

bool CQvMultiPolyCtrl::EnsurePane(int pane, bool* created)
{
    // Writes `created` only when panes were made, so the caller must set it to false beforehand.
    // False is answered only for a number outside 0 to kMaxPanes - 1.
    if (pane < 0 || pane >= kMaxPanes)
        return false;
    if (pane < m_nPaneCount)
        return true;
    // Pane numbers have no gaps: with one pane present, asking for pane 3 makes 1, 2 and 3.
    for (int i = m_nPaneCount; i <= pane; ++i)
    {
        // The panes get the addresses of the label width, time unit, events and frozen flag, so
        // they see changes without a call and must not outlive the control.
        m_panes[i] = std::make_unique<CMultiPolyPane>(1.0f, &m_nLabelWidth, &m_nTimeUnitRate, &m_events,
                                                      &m_bFrozen, i);
        if (!m_strNewPaneBackground.isEmpty() && m_nNewPaneBackgroundHeight > 0)
            m_panes[i]->SetBackgroundText(m_strNewPaneBackground, m_newPaneBackgroundColour,
                                          m_nNewPaneBackgroundHeight);
    }
    // Raised before the layout, which counts the panes through it.
    m_nPaneCount = pane + 1;
    if (GetSafeHwnd() && width() > 0 && height() > 0)
        RecalcLayout(width(), height());
    if (created)
        *created = true;
    return true;
}

CMultiPolyPane* CQvMultiPolyCtrl::PaneForSetter(int pane, bool* created)
{
    *created = false;
    return EnsurePane(pane, created) ? m_panes[pane].get() : nullptr;
}

void CQvMultiPolyCtrl::InvalidatePaneOrAll(int pane, bool created)
{
    if (created)
        InvalidateAll();
    else
        InvalidateRect(m_panes[pane]->GetRect());
}

std::vector<double> CQvMultiPolyCtrl::PaneWeights() const
{
    std::vector<double> weights;
    for (int i = 0; i < m_nPaneCount; ++i)
        weights.push_back(m_panes[i]->GetWeight());
    return weights;
}

int CQvMultiPolyCtrl::GetNeededHeight(int traceHeight) const
{
    const std::vector<double> weights = PaneWeights();
    double total = 0;
    for (const double weight : weights)
        total += weight;
    std::vector<int> needs;
    double estimate = 0;
    for (int i = 0; i < m_nPaneCount; ++i)
    {
        // The total height at which this pane's share meets its need; the largest over the panes
        // counts. Weights 1 and 3 with needs 50 and 90 give 200 and 120, so the estimate is 200.
        // Panes without weight or need do not take part.
        needs.push_back(weights[i] > 0 ? m_panes[i]->GetNeededHeight(traceHeight) : 0);
        if (needs.back() > 0)
            estimate = std::max(estimate, needs.back() * total / weights[i]);
    }
    if (estimate <= 0)
        return 0;
    // The least height at which every pane's whole pixels reach its need: near the estimate, which the
    // panes' truncated shares may miss by a pixel.
    const int separators = m_nPaneCount >= 2 ? kSeparator * (m_nPaneCount - 1) : 0;
    // Starts one pixel below the estimate because the last pane also gets the truncated pixels:
    // weights 1 and 1 with needs 50 and 51 are estimated at 102, yet 101 splits into 50 and 51.
    // The minimum keeps the value within int before the cast.
    int available = std::max(1, static_cast<int>(std::min<double>(estimate, kMaxNeededHeight)) - 1);
    for (; available + separators < kMaxNeededHeight; ++available)
    {
        const std::vector<int> heights = SharePaneHeights(available, weights);
        bool enough = true;
        for (std::size_t i = 0; i < needs.size() && enough; ++i)
            enough = heights[i] >= needs[i];
        if (enough)
            break;
    }
    // At the limit the answer may be less than the panes need.
    return std::min(available + separators, kMaxNeededHeight);
}

void CQvMultiPolyCtrl::RecalcLayout(int cx, int cy)
{
    m_separators.clear();
    if (m_nPaneCount == 0)
        return;
    const int available = m_nPaneCount >= 2 ? cy - kSeparator * (m_nPaneCount - 1) : cy;
    if (available <= 0)
    {
        // With no room left beside the separators, every pane gets an empty rectangle and no
        // window.
        for (int i = 0; i < m_nPaneCount; ++i)
            m_panes[i]->SetRect({}, nullptr);
        return;
    }
    const std::vector<int> heights = SharePaneHeights(available, PaneWeights());
    int y = 0;
    for (int i = 0; i + 1 < m_nPaneCount; ++i)
    {
        m_panes[i]->SetRect({0, y, cx, y + heights[i]}, this);
        // The top edge of the separator below this pane. The next pane starts kSeparator pixels
        // further down.
        m_separators.push_back(y + heights[i]);
        y += heights[i] + kSeparator;
    }
    m_panes[m_nPaneCount - 1]->SetRect({0, y, cx, y + heights.back()}, this);
}

void CQvMultiPolyCtrl::SetPaneTimebase(int pane, int seconds)
{
    bool created = false;
    CMultiPolyPane* p = PaneForSetter(pane, &created);
    if (!p)
        return;
    // While no data runs the timebase takes effect at once. Otherwise the pane may have to wait
    // for its restart, and the panes that already have this timebase are asked to restart along
    // with it.
    if (m_nCurrentTime == -1)
    {
        p->SetTimebase(seconds, true);
        p->Redraw(true);
        InvalidateRect(p->GetRect());
    }
    else
    {
        p->SetTimebase(seconds, false);
        if (p->ApplyPendingRestart())
            InvalidateRect(p->GetRect());
        else
            SyncPanesWithTimebase(pane, seconds);
    }
    if (created)
        InvalidateAll();
}

// The getters create no pane, unlike the setters; a missing one gives -1 here.
int CQvMultiPolyCtrl::GetPaneTimebase(int pane) const
{
    return IsPane(pane) ? m_panes[pane]->m_nTimebase : -1;
}

void CQvMultiPolyCtrl::SetPaneBackColour(int pane, ColourRef colour)
{
    bool created = false;
    if (CMultiPolyPane* p = PaneForSetter(pane, &created))
    {
        p->m_backColour = colour;
        p->Redraw(true);
        InvalidatePaneOrAll(pane, created);
    }
}

ColourRef CQvMultiPolyCtrl::GetPaneBackColour(int pane) const
{
    return IsPane(pane) ? m_panes[pane]->m_backColour : -1;
}

void CQvMultiPolyCtrl::ShowPaneGrid(int pane, bool on)
{
    bool created = false;
    if (CMultiPolyPane* p = PaneForSetter(pane, &created))
        if (p->ShowGrid(on) || created)
            InvalidatePaneOrAll(pane, created);
}

void CQvMultiPolyCtrl::SetPaneGridColour(int pane, ColourRef colour)
{
    bool created = false;
    if (CMultiPolyPane* p = PaneForSetter(pane, &created))
        if (p->SetGridColour(colour) || created)
            InvalidatePaneOrAll(pane, created);
}

void CQvMultiPolyCtrl::SetPaneCursorColour(int pane, ColourRef colour)
{
    bool created = false;
    if (CMultiPolyPane* p = PaneForSetter(pane, &created))
    {
        // No repaint is asked for in an existing pane; only a new pane, which shifts the others,
        // needs one here.
        p->m_cursorColour = colour;
        if (created)
            InvalidateAll();
    }
}

void CQvMultiPolyCtrl::SetPaneMinorGrid(int pane, double seconds)
{
    bool created = false;
    if (CMultiPolyPane* p = PaneForSetter(pane, &created))
    {
        p->SetMinorGrid(seconds);
        if (created)
            InvalidateAll();
    }
}

void CQvMultiPolyCtrl::SetPaneMajorGrid(int pane, int minorsPerMajor)
{
    bool created = false;
    if (CMultiPolyPane* p = PaneForSetter(pane, &created))
    {
        p->SetMajorGrid(minorsPerMajor);
        if (created)
            InvalidateAll();
    }
}

void CQvMultiPolyCtrl::SetPaneHeight(int pane, float weight)
{
    bool created = false;
    CMultiPolyPane* p = PaneForSetter(pane, &created);
    if (!p)
        return;
    if (p->SetWeight(weight))
    {
        // Weights are shares of the window height, so changing one moves the other panes as well.
        RecalcLayout(width(), height());
        InvalidateAll();
    }
    else if (created)
    {
        InvalidateAll();
    }
}

float CQvMultiPolyCtrl::GetPaneHeight(int pane) const
{
    return IsPane(pane) ? m_panes[pane]->GetWeight() : 0.0f;
}

// The weights stand in display order and end with -1.0: rows of 1, 2 and 1 give 1, 2, 1, -1. With
// kMaxTraceHeights traces or more there is no end mark, so a reader must also stop at that count.
// The buffer belongs to the control and is overwritten by the next call for any pane.
const float* CQvMultiPolyCtrl::GetPaneTraceHeights(int pane)
{
    if (!IsPane(pane))
        return nullptr;
    const CMultiPolyPane& p = *m_panes[pane];
    const int count = std::min(p.GetTraceCount(), kMaxTraceHeights);
    for (int i = 0; i < count; ++i)
        m_traceHeights[i] = p.GetTrace(i)->GetSizeWeight();
    if (count < kMaxTraceHeights)
        m_traceHeights[count] = -1.0f;
    return m_traceHeights.data();
}

void CQvMultiPolyCtrl::SetPaneText(int pane, int field, const QString* text, ColourRef colour, bool clickable)
{
    bool created = false;
    CMultiPolyPane* p = PaneForSetter(pane, &created);
    if (!p)
        return;
    // Taken before the change. Both rectangles are repainted, so a long text replaced by a short
    // one leaves no remains.
    const TraceRect before = p->GetTextRect(field);
    const TraceRect after = p->SetText(field, text, colour, clickable);
    if (created)
    {
        InvalidateAll();
        return;
    }
    InvalidateRect(before);
    InvalidateRect(after);
}

void CQvMultiPolyCtrl::GetLastTextClick(QPoint* point, int* pane, int* field) const
{
    if (point)
        *point = m_ptTextClick;
    if (pane)
        *pane = m_nTextPane;
    if (field)
        *field = m_nTextField;
}

void CQvMultiPolyCtrl::SetPaneBackgroundText(int pane, const QString& text, ColourRef colour, int height)
{
    // Pane -1 stands for all panes, present and future: the text is also remembered for those
    // EnsurePane makes later. An empty text or a height of 0 ends that.
    if (pane == -1)
    {
        const bool forget = text.isEmpty() || height == 0;
        m_strNewPaneBackground = forget ? QString() : text;
        m_newPaneBackgroundColour = colour;
        m_nNewPaneBackgroundHeight = forget ? 0 : height;
        for (int i = 0; i < m_nPaneCount; ++i)
            if (m_panes[i]->SetBackgroundText(text, colour, height))
                InvalidateRect(m_panes[i]->GetRect());
        return;
    }
    if (IsPane(pane) && m_panes[pane]->SetBackgroundText(text, colour, height))
        InvalidateRect(m_panes[pane]->GetRect());
}

void CQvMultiPolyCtrl::RemovePane(int pane)
{
    if (!IsPane(pane))
        return;
    for (int position = m_panes[pane]->GetTraceCount() - 1; position >= 0; --position)
    {
        const int handle = m_panes[pane]->GetTrace(position)->GetHandle();
        // The index is looked up anew for each trace because every deletion shifts the ones behind
        // it. The pane itself is not told, since it is discarded just below.
        if (HandleIndex(handle) >= 0)
            DeleteTraceAt(m_handles[handle]);
    }
    for (int i = pane; i + 1 < m_nPaneCount; ++i)
    {
        // The later panes move down one place: removing pane 1 of four turns 2 into 1 and 3 into
        // 2. Their traces must follow, because a trace's pane is found through the index it
        // stores.
        m_panes[i] = std::move(m_panes[i + 1]);
        m_panes[i]->SetIndex(i);
        for (int t = 0; t < m_panes[i]->GetTraceCount(); ++t)
            m_panes[i]->GetTrace(t)->SetPaneIndex(i);
    }
    // Holds the removed pane itself if that was the last one; otherwise it was already emptied by
    // the move.
    m_panes[m_nPaneCount - 1].reset();
    --m_nPaneCount;
    if (GetSafeHwnd())
    {
        if (width() > 0 && height() > 0)
            RecalcLayout(width(), height());
        InvalidateAll();
    }
}

void CQvMultiPolyCtrl::SetLabelWidth(int pixels)
{
    // The panes read this member through its address, while the traces have to be told. Both have
    // the new width before the panes react to it.
    m_nLabelWidth = pixels;
    for (auto& trace : m_traces)
        trace->SetLabelWidth(pixels);
    for (int i = 0; i < m_nPaneCount; ++i)
        m_panes[i]->OnLabelWidthChanged();
    InvalidateAll();
}

// User events and timers -----------------------------------------------------------------------------------

int CQvMultiPolyCtrl::AddUserEvent(double seconds, const QString& text, ColourRef colour)
{
    // The event is stored once in the list the panes share; each pane then draws it and answers
    // the area it changed.
    const int id = m_events.Add(seconds, text, colour == kNoColour ? m_defaultEventColour : colour);
    for (int i = 0; i < m_nPaneCount; ++i)
    {
        TraceRect changed;
        m_panes[i]->DrawEvent(id, &changed);
        InvalidateRect(changed);
    }
    return id;
}

void CQvMultiPolyCtrl::PurgeOldEvents()
{
    if (m_nPaneCount < 1)
        return;
    // Panes may reach back to different times, so the earliest one decides: with 120 and 90, only
    // events older than 90 go.
    double oldest = m_panes[0]->GetOldestTime();
    for (int i = 1; i < m_nPaneCount; ++i)
        oldest = std::min(oldest, m_panes[i]->GetOldestTime());
    m_events.RemoveOlderThan(oldest);
}

void CQvMultiPolyCtrl::OnTimer(UINT_PTR id)
{
    if (id == kPurgeTimer)
    {
        // The purge comes one tick after kPurgeEveryTicks is reached, since the count must exceed
        // it.
        if (++m_nTicks > kPurgeEveryTicks)
        {
            m_nTicks = 0;
            PurgeOldEvents();
        }
    }
    else if (id == kHoverTimer)
    {
        OnHoverTimer();
    }
}

// Posted rather than sent, so the parent handles it after the current call has returned and may
// then change panes or traces. Without a parent window it is dropped.
void CQvMultiPolyCtrl::NotifyParent(int code, LPARAM data)
{
    if (const HWND parent = FindWindowHandle(parentWidget()))
        PostMessage(parent, WM_TRACEVIEW_NOTIFY, static_cast<WPARAM>(code), data);
}

// Painting -------------------------------------------------------------------------------------------------

void CQvMultiPolyCtrl::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRegion& region = event->region();
    for (int i = 0; i < m_nPaneCount; ++i)
    {
        const QRect paneRect = m_panes[i]->GetRect().ToQRect();
        const QImage* image = m_panes[i]->GetImage();
        // Only the parts to be painted are copied: a sweep step changes a strip a few pixels wide.
        for (const QRect& rect : region)
        {
            const QRect part = rect & paneRect;
            if (part.isEmpty())
                continue;
            // A rectangular clip lets the painter copy rows directly rather than span by span.
            painter.setClipRect(part);
            // The source part is the same rectangle counted from the pane's corner, because the
            // image begins there. A pane without an image is shown black.
            if (image)
                painter.drawImage(part.topLeft(), *image, part.translated(-paneRect.topLeft()));
            else
                painter.fillRect(part, Qt::black);
        }
    }
    // The clip still holds the last part painted and would cut off the separators.
    painter.setClipping(false);
    const SystemColours colours = SystemColours::FromPalette(palette());
    // Only what is to be painted of the separators: a sweep step crosses them with a strip a few pixels wide.
    for (const int y : m_separators)
        for (const auto& [rect, colour] : CMultiPolyPane::GetSeparatorRects(y, width(), colours))
            for (const QRect& part : region)
                if (const QRect shown = part & rect.ToQRect(); !shown.isEmpty())
                    painter.fillRect(shown, ToQColor(colour));
    // The resize bar being dragged shows inverted over whatever lies beneath.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // -1 marks a bar that is not being dragged. White flips every colour bit, so a value of 0x30
    // beneath the bar shows as 0xCF.
    for (const int* bar : {&m_nPaneBar, &m_nSplitterBar, &m_nTraceBar})
        if (*bar != -1)
            painter.fillRect(BarRect(*bar).ToQRect(), Qt::white);
}

void CQvMultiPolyCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Takes the size from the event. No repaint is asked for here, as Qt paints a resized widget
    // anew.
    RecalcLayout(event->size().width(), event->size().height());
}
