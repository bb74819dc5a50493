/*
 * Shows the traces of a montage in a display widget and feeds them with samples. OnUpdate turns
 * the document's hints into rebuilds, edits of single panes or traces, and data feeds, while
 * OnTimer drains frames and plays paced pages. m_lists holds the buffers of each pane in the row
 * order of the display's traces, and a buffer carries the display handle its samples go to.
 * BindBuffer ties buffers to slots of m_frameLayout, so FeedLiveFrames compares layout ids before
 * it feeds. The plain feed draws a frame at once; the paced feed stores it in rings that
 * OnPacingTick plays by the clock.
 */
#include "shell/NyxarView.h"

#include "components/interfaces/MontageAccess.h"
#include "foundation/WinRegistry.h"
#include "recording/ChannelInfo.h"
#include "recording/ChannelList.h"
#include "recording/DataFrame.h"
#include "recording/DataThread.h"
#include "recording/RecordingConfig.h"
#include "res/BroadcastCodes.h"
#include "res/FrameMessages.h"
#include "shell/NyxarDoc.h"
#include "shell/ViewHints.h"
#include "traces/PolygraphBar.h"

#include <QPrinter>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <algorithm>
#include <cstring>
#include <span>

namespace
{
// The text must be UTF-8, which is how QString::fromStdString decodes it.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Reading one trace's properties; any failure raises ComError.
struct STraceValues
{
    ColourRef colour = 0;
    float weight = 1.0f;
    float zoom = 1.0f;
    std::string input;
    std::string reference;
    std::string label;
    std::int32_t sign = 0;
    bool clip = false;
    bool numeric = false;
    std::int32_t divisions = 0;
    double spacing = 0;

    // Throws at the first getter that fails, so a constructed object has all its fields read.
    // Callers need a ComError handler around it; here those are the try blocks of the montage and
    // trace methods further up the call chain.
    explicit STraceValues(IQvTrace* trace)
    {
        std::int32_t value = 0;
        ThrowIfFailed(trace->GetColour(&value));
        colour = static_cast<ColourRef>(value);
        double real = 0;
        ThrowIfFailed(trace->GetSize(&real));
        weight = static_cast<float>(real);
        ThrowIfFailed(trace->GetZoom(&real));
        zoom = static_cast<float>(real);
        ThrowIfFailed(trace->GetInputName(&input));
        ThrowIfFailed(trace->GetLabel(&label));
        ThrowIfFailed(trace->GetReferenceName(&reference));
        ThrowIfFailed(trace->GetSign(&sign));
        VARIANT_BOOL flag = VARIANT_FALSE;
        ThrowIfFailed(trace->GetClip(&flag));
        // VARIANT_TRUE is -1, not 1, so the flags are compared with VARIANT_FALSE and any nonzero
        // value counts as set.
        clip = flag != VARIANT_FALSE;
        ThrowIfFailed(trace->GetNumeric(&flag));
        numeric = flag != VARIANT_FALSE;
        ThrowIfFailed(trace->GetGridDivisions(&divisions));
        ThrowIfFailed(trace->GetGridSpacing(&spacing));
    }
};

} // namespace

// Takes ownership of a display passed in and makes a CViewDisplay when there is none. The document
// is held as a plain pointer and may be null, which the methods reached without OnUpdate check for
// themselves. The view registers with the document last, once its display and scroll bar exist,
// since a hint may use both.
CNyxarView::CNyxarView(CNyxarDoc* document, QWidget* parent, std::unique_ptr<IViewDisplay> display)
    : QWidget(parent), m_pDoc(document), m_display(std::move(display))
{
    CreateHandle(this);
    OnMessage(WM_TRACEVIEW_NOTIFY, &CNyxarView::OnTraceViewNotify);
    setFocusPolicy(Qt::StrongFocus);
    if (!m_display)
        m_display = std::make_unique<CViewDisplay>();
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->hide();
    // The scroll bar does not move the display itself: each change of its value runs PlaceDisplay,
    // which reads the value back and shifts the widget.
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this] { PlaceDisplay(); });
    if (m_pDoc)
        m_pDoc->AddView(this);
}

CNyxarView::~CNyxarView()
{
    // Leaving the document first keeps hints from arriving while the panes are taken down.
    // RemoveAllPanes still talks to the display, so it has to run before the reset below.
    if (m_pDoc)
        m_pDoc->RemoveView(this);
    RemoveAllPanes();
    // The display goes before the widget it is a child of would delete it.
    m_display.reset();
}

// May be called more than once: the display is created on the first success, and a Create that
// fails leaves m_bDisplayCreated false so that a later call tries again. The grid mode is stored
// for DescribeTrace, so it reaches traces described after this call.
void CNyxarView::OnInitialUpdate(int gridByDivisions)
{
    if (!m_bDisplayCreated)
    {
        QWidget* widget = m_display->Widget();
        // A CQvMultiPolyCtrl needs its own Create call with a rectangle, parent and id. Any other
        // widget is just made a child of the view, and a display without a widget counts as
        // created too.
        if (auto* display = dynamic_cast<CQvMultiPolyCtrl*>(widget))
            m_bDisplayCreated = display->Create(rect(), this, kDisplayId);
        else
        {
            if (widget)
                widget->setParent(this);
            m_bDisplayCreated = true;
        }
    }
    m_nGridByDivisions = gridByDivisions;
    // Qt moves a filter that is already installed on the same object instead of adding it twice,
    // so a repeated call does not double the child notifications.
    if (QWidget* widget = m_display->Widget())
        widget->installEventFilter(this);
    m_display->SetGridByDivisions(gridByDivisions);
    StartFeedTimer();
}

bool CNyxarView::eventFilter(QObject* watched, QEvent* event)
{
    // A click in the display is the child notification the bars hear of.
    if (m_pDoc && event->type() == QEvent::MouseButtonPress && m_display && watched == m_display->Widget())
        m_pDoc->Broadcast(DN_VIEW_CHILD_NOTIFY);
    // The base class result is passed on rather than true, so the click still reaches the display
    // after the broadcast.
    return QWidget::eventFilter(watched, event);
}

// Does nothing when the timer already runs or there is no document to take frames from.
// m_bFeedTimer keeps SetTimer's result, so a failed start can be tried again.
void CNyxarView::StartFeedTimer()
{
    if (!m_bFeedTimer && m_pDoc)
        m_bFeedTimer = SetTimer(kFeedTimer, kFeedIntervalMs);
}

void CNyxarView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceDisplay();
}

// Fits the display into the view, or makes it as tall as its traces need and shifts it up by the
// scroll value. With 900 needed and a view height of 600 the range is 0 to 300, and at value 300
// the widget lies at y = -300 with its last row at the view's lower edge.
void CNyxarView::PlaceDisplay()
{
    QWidget* widget = m_display ? m_display->Widget() : nullptr;
    if (!widget)
        return;
    // Panes too short for their traces make the display taller than the view, which then scrolls it.
    const int needed = m_display->GetNeededHeight(kReadableTraceHeight);
    const bool scrolls = needed > height();
    const int barWidth = scrolls ? m_scrollBar->sizeHint().width() : 0;
    // Narrowing the range can clamp the value, which emits valueChanged and enters this method
    // again. The inner call sets the same range, so nothing changes and it ends there. The value
    // is read for the geometry after this line because it may just have been clamped.
    m_scrollBar->setRange(0, scrolls ? needed - height() : 0);
    m_scrollBar->setPageStep(std::max(1, height()));
    m_scrollBar->setSingleStep(kReadableTraceHeight);
    m_scrollBar->setGeometry(width() - barWidth, 0, barWidth, height());
    m_scrollBar->setVisible(scrolls);
    widget->setGeometry(0, -m_scrollBar->value(), std::max(0, width() - barWidth),
                        scrolls ? needed : height());
}

// Returns null for a pane that does not exist. The list stays owned by the view and is destroyed
// by a rebuild or by the removal of its pane, so the pointer must not be kept across hints.
CTraceHelperList* CNyxarView::GetPaneList(int pane) const
{
    return IsPane(pane) ? m_lists[pane].get() : nullptr;
}

// --- Update hints ---

namespace
{
// Hints after which the panes or their traces may need another height.
bool ChangesLayout(int hint)
{
    switch (hint)
    {
    case HINT_MONTAGE_CHANGED:
    case HINT_CLEAR_PANES:
    case HINT_MONTAGE_CLEARED:
    case HINT_TRACE_CHANGED:
    case HINT_TRACE_INSERTED:
    case HINT_TRACE_DELETED:
    case HINT_PANE_CHANGED:
    case HINT_PANE_ADDED:
    case HINT_PANE_REMOVED:
        return true;
    default:
        return false;
    }
}
} // namespace

// Handles one hint of the document. What argument means depends on the hint: a channel id for
// data, a pane index for added or removed panes, a flag for HINT_VIEW_FLAG. Trace and pane edits
// carry no argument; their place and object are fetched from the document, which must still hold
// that edit while the hint runs.
void CNyxarView::OnUpdate(int hint, std::intptr_t argument)
{
    if (!m_pDoc)
        return;
    int added = -1;
    switch (ViewHintCode(hint))
    {
    case HINT_NEW_FRAME:
        FeedLiveFrames();
        break;
    case HINT_MONTAGE_CHANGED:
        // With this flag down, the next OnPacingTick takes its position from the rings again and
        // does not count the time before the change as steps to catch up.
        m_bPacingStarted = false;
        RestartPacing();
        // Lets FeedLiveFrames rebuild when frames of another layout come, and tells OnPacingTick
        // to clear the display before the first page it plays.
        m_bLayoutApplied = true;
        RebuildFromMontage(m_pDoc->GetMontage().Get());
        break;
    case HINT_ASYNC_DATA:
    {
        const auto channel = static_cast<std::int32_t>(argument);
        const std::span<const float> block = m_pDoc->GetAsyncValues(channel);
        FeedAsyncChannel(channel, block.data(), static_cast<int>(block.size()),
                         static_cast<int>(m_pDoc->GetAsyncBlockStart(channel)));
        break;
    }
    case HINT_DISCRETE_DATA:
    {
        const auto channel = static_cast<std::int32_t>(argument);
        const std::span<const double> pairs = m_pDoc->GetDiscreteValues(channel);
        FeedDiscreteChannel(channel, pairs.data(), static_cast<int>(pairs.size()));
        break;
    }
    case HINT_CLEAR_PANES:
    case HINT_MONTAGE_CLEARED:
        RemoveAllPanes();
        break;
    case HINT_TRACE_CHANGED:
    case HINT_TRACE_INSERTED:
    {
        int pane = 0;
        int row = 0;
        ComPtr<IQvTrace> trace;
        m_pDoc->GetTraceEdit(&pane, &row, &trace);
        const std::shared_ptr<CChannelList> channels = m_pDoc->GetChannelList();
        if (ViewHintCode(hint) == HINT_TRACE_CHANGED)
            UpdateTraceFromMontage(trace.Get(), channels.get(), pane, row);
        else
            InsertTraceFromMontage(trace.Get(), pane, row, channels.get());
        break;
    }
    case HINT_TRACE_DELETED:
    {
        int pane = 0;
        int row = 0;
        m_pDoc->GetTraceEdit(&pane, &row, nullptr);
        DeleteTrace(pane, row);
        break;
    }
    case HINT_PANE_CHANGED:
    {
        ComPtr<IQvTracePane> tracePane;
        const int pane = m_pDoc->GetPaneEdit(&tracePane);
        if (tracePane)
            ApplyPaneSettings(pane, tracePane.Get());
        break;
    }
    case HINT_PANE_ADDED:
    {
        const int pane = static_cast<int>(argument);
        // False when the pane is already there or beyond the limit. Then the pane keeps its
        // timebase and nothing is revealed.
        if (EnsurePaneLists(pane))
        {
            m_display->SetPaneTimebase(pane, kNewPaneTimebase);
            SetTimebaseText(pane, kNewPaneTimebase);
            added = pane;
        }
        break;
    }
    case HINT_PANE_REMOVED:
        RemovePaneList(static_cast<int>(argument));
        break;
    case HINT_AUTOSCALE:
        AutoScaleAll();
        break;
    case HINT_TIMEBASES_SAVED:
        RefreshPaneTimebases();
        break;
    case HINT_TRACE_MOVED:
    {
        int pane = 0;
        int row = 0;
        int target = 0;
        m_pDoc->GetTraceEdit(&pane, &row, nullptr);
        // The pane from GetTraceMove replaces the one GetTraceEdit gave, while the row from
        // GetTraceEdit is the place the trace is moved from.
        m_pDoc->GetTraceMove(&pane, nullptr, &target);
        // The display moves the trace only if the list did. Otherwise the rows of m_lists and of
        // the display would differ, and later edits by row would hit the wrong trace.
        if (IsPane(pane) && m_lists[pane]->Move(row, target))
            m_display->MoveTrace(pane, row, target);
        break;
    }
    case HINT_VIEW_FLAG:
        m_display->LockUpdate(argument != 0);
        break;
    default:
        break;
    }
    // The layout is placed before RevealPane runs, because that method gives up while the scroll
    // bar is hidden and cannot scroll past a range computed for the old height.
    if (ChangesLayout(ViewHintCode(hint)))
        PlaceDisplay();
    // A pane added below the panes in sight would come unseen.
    if (added >= 0)
        RevealPane(added);
}

// Scrolls as little as needed to bring the pane into view, and not at all when it is already fully
// visible or when nothing scrolls.
void CNyxarView::RevealPane(int pane)
{
    const QRect shown = m_display ? m_display->GetPaneRect(pane) : QRect();
    // isHidden tells whether the bar was hidden explicitly, so this also works while the view
    // itself is not shown yet, where isVisible would be false in any case.
    if (shown.isEmpty() || m_scrollBar->isHidden())
        return;
    const int top = m_scrollBar->value();
    if (shown.top() < top)
        m_scrollBar->setValue(shown.top());
    else if (shown.bottom() >= top + height())
        m_scrollBar->setValue(std::min(shown.top(), shown.bottom() + 1 - height()));
}

// --- Layout ---

void CNyxarView::RefreshPaneTimebases()
{
    // The saved grids reach every pane of the layout, also where the timebase stays.
    m_bTimebaseRefresh = true;
    try
    {
        if (const ComPtr<IQvMontage> montage = m_pDoc->GetMontage())
        {
            ComPtr<IQvCollection> panes;
            ThrowIfFailed(montage->GetTracePanes(panes.Put()));
            // The montage may have more or fewer panes than the view has built, so the smaller
            // count is used. Collections of the montage count from 1, hence i + 1 for the item.
            const std::int32_t count = std::min(MontageCount(panes.Get()), m_nPaneCount);
            for (std::int32_t i = 0; i < count; ++i)
                ApplyPaneSettings(i, MontageItem<IQvTracePane>(panes.Get(), i + 1).Get());
        }
    }
    catch (const ComError&)
    {
    }
    // ComError is swallowed above so that this line is reached after a failure as well. A flag
    // left up would make ApplyPaneSettings set the timebase again on every later call.
    m_bTimebaseRefresh = false;
}

// The display drops its traces first, then all slots of m_lists are emptied, and the count goes to
// 0 so that the feeding loops find nothing to visit.
void CNyxarView::RemoveAllPanes()
{
    if (m_display)
        m_display->RemoveAllTraces();
    for (auto& list : m_lists)
        list.reset();
    m_nPaneCount = 0;
}

// Looks a channel up by id, first in the configuration behind the frames and then in the running
// one. A sampled channel that only the running configuration knows gives null, since it has no
// slot in the frames being read.
const CChannelInfo* CNyxarView::FrameChannel(std::int32_t id) const
{
    if (const CChannelInfo* framed =
            m_frameLayout && m_frameLayout->m_config ? m_frameLayout->m_config->FindChannelById(id) : nullptr)
        return framed;
    // The frames keep the layout the device was configured with; the user inputs and other values outside
    // them follow the configuration the data thread took since.
    const CChannelInfo* running = m_runningConfig ? m_runningConfig->FindChannelById(id) : nullptr;
    return running && running->IsAsynchronous() ? running : nullptr;
}

// Builds all panes and traces from the montage anew. False means there was no channel list or
// montage, or a montage call failed. After such a failure the panes and traces made so far stay,
// and m_nPaneCount covers exactly those with a list.
bool CNyxarView::RebuildFromMontage(IQvMontage* montage)
{
    // However the rebuild ends, and whoever asked for it (also the frames of a new configuration), the
    // scroll range follows the traces it leaves.
    const auto placeDisplay = qScopeGuard([this] { PlaceDisplay(); });
    RemoveAllPanes();
    // The traces are bound to the frames the data thread delivers now.
    if (m_pDoc)
        m_frameLayout = m_pDoc->GetFrameLayout();
    // The running configuration must be taken before the traces are added, because FrameChannel
    // uses it for both their rate and their binding. Without a thread it is null and only the
    // frame layout is searched.
    CDataThread* thread = m_pDoc ? m_pDoc->GetDataThread() : nullptr;
    m_runningConfig = thread ? thread->CreateRecordingConfig() : nullptr;
    const std::shared_ptr<CChannelList> channels = m_pDoc ? m_pDoc->GetChannelList() : nullptr;
    if (!channels || !montage)
        return false;
    try
    {
        std::int32_t width = 0;
        ThrowIfFailed(montage->GetLabelWidth(&width));
        m_nLabelWidth = width;
        m_pDoc->SetLabelWidth(width);
        m_display->SetLabelWidth(width);
        ComPtr<IQvCollection> panes;
        ThrowIfFailed(montage->GetTracePanes(panes.Put()));
        const std::int32_t paneCount = std::min(MontageCount(panes.Get()), kMaxPanes);
        for (std::int32_t i = 0; i < paneCount; ++i)
        {
            m_lists[i] = std::make_unique<CTraceHelperList>(m_nBufferMode);
            // The count grows with each list, not after the loop, so a ComError in a later pane
            // cannot leave lists that the count does not cover.
            m_nPaneCount = i + 1;
            const ComPtr<IQvTracePane> pane = MontageItem<IQvTracePane>(panes.Get(), i + 1);
            ApplyPaneSettings(i, pane.Get());
            ComPtr<IQvCollection> traces;
            ThrowIfFailed(pane->GetTraces(traces.Put()));
            const std::int32_t traceCount = std::min(MontageCount(traces.Get()), kMaxTraces);
            for (std::int32_t j = 0; j < traceCount; ++j)
            {
                const ComPtr<IQvTrace> trace = MontageItem<IQvTrace>(traces.Get(), j + 1);
                CTraceHelper* buffer = m_lists[i]->InsertNew(j);
                std::string input;
                ThrowIfFailed(trace->GetInputName(&input));
                // An input that is not in the channel list gives a negative index. DescribeTrace
                // then reports kind -1, and the trace is added as a blank row, which keeps the
                // following rows at their montage positions.
                AddTraceFromMontage(buffer, i, j, trace.Get(), *channels, channels->FindChannel(input));
            }
        }
    }
    catch (const ComError&)
    {
        return false;
    }
    return true;
}

void CNyxarView::SetTimebaseText(int pane, int seconds)
{
    const QString text = TimebaseEntryText(seconds);
    m_display->SetPaneText(pane, 2, &text, kTimebaseTextColour, true);
}

// Copies a pane's settings to the display one after the other. A failing getter ends the copying,
// so settings after it keep their old values, but the display is redrawn either way. The bounds
// are tested against kMaxPanes and not against the panes built.
void CNyxarView::ApplyPaneSettings(int pane, IQvTracePane* tracePane)
{
    if (!tracePane || pane < 0 || pane >= kMaxPanes)
        return;
    try
    {
        std::int32_t seconds = 0;
        ThrowIfFailed(tracePane->GetTimebase(&seconds));
        // The grids depend on the timebase, so they are set again only when it changes or when
        // RefreshPaneTimebases asks for it after the saved grids were changed.
        if (seconds != m_display->GetPaneTimebase(pane) || m_bTimebaseRefresh)
        {
            // -1 for both is passed when the document has no minor grid for this timebase.
            // Otherwise the stored minor value is divided by 1000: 200 becomes 0.2. Both grids go
            // to the display before the timebase itself.
            double minor = -1.0;
            int perMajor = -1;
            if (m_pDoc && m_pDoc->GetTimebaseMinor(seconds) > 0)
            {
                minor = m_pDoc->GetTimebaseMinor(seconds) / 1000.0;
                perMajor = m_pDoc->GetTimebaseMajor(seconds);
            }
            m_display->SetPaneMinorGrid(pane, minor);
            m_display->SetPaneMajorGrid(pane, perMajor);
            m_display->SetPaneTimebase(pane, seconds);
            SetTimebaseText(pane, seconds);
        }
        std::int32_t colour = 0;
        ThrowIfFailed(tracePane->GetBackgroundColour(&colour));
        if (static_cast<ColourRef>(colour) != m_display->GetPaneBackColour(pane))
            m_display->SetPaneBackColour(pane, static_cast<ColourRef>(colour));
        VARIANT_BOOL grid = VARIANT_FALSE;
        ThrowIfFailed(tracePane->GetGridMarkers(&grid));
        m_display->ShowPaneGrid(pane, grid != VARIANT_FALSE);
        ThrowIfFailed(tracePane->GetGridColour(&colour));
        m_display->SetPaneGridColour(pane, static_cast<ColourRef>(colour));
        ThrowIfFailed(tracePane->GetCursorColour(&colour));
        m_display->SetPaneCursorColour(pane, static_cast<ColourRef>(colour));
        double height = 1.0;
        ThrowIfFailed(tracePane->GetHeight(&height));
        m_display->SetPaneHeight(pane, static_cast<float>(height));
    }
    catch (const ComError&)
    {
    }
    m_display->Invalidate();
}

// What the display is given for one trace of the layout.
struct CNyxarView::STraceSpec
{
    // -1 stands for a trace without a known channel and makes AddTraceFromMontage add a blank one.
    // 0, 1 and 2 choose the AC, linear and step trace.
    int kind = -1;
    int rate = 0;
    QString label;
    QString rangeText;
    QString dataType;
    ColourRef colour = 0;
    ColourRef secondColour = 0;
    float sensitivity = 0;
    bool clip = false;
    float weight = 1.0f;
    float zoom = 1.0f;
    float grid = 0;
    float upper = 0;
    float lower = 0;
    bool numeric = false;
    QStringList steps;
};

// Gathers what the display needs for a trace without changing the view. It raises ComError when a
// property cannot be read, so callers run it before they touch the display's trace.
CNyxarView::STraceSpec CNyxarView::DescribeTrace(IQvTrace* trace, const CChannelList& channels,
                                                 int channel) const
{
    const STraceValues values(trace);
    STraceSpec spec;
    const SChannelListEntry* entry = channels.GetChannel(channel);
    spec.kind = entry ? channels.GetEntryType(channel) : -1;
    std::string label = values.label;
    // A trace without a label of its own is named after its input, for kind 0 together with its
    // reference. Input C3 with reference A1 gives "C3+A1" for sign 1 and "C3-A1" for any other
    // sign.
    if (label.empty())
    {
        label = values.input;
        if (spec.kind == 0 && !values.reference.empty())
            label += (values.sign == 1 ? "+" : "-") + values.reference;
    }
    spec.label = Q(label);
    spec.colour = values.colour;
    spec.clip = values.clip;
    spec.weight = values.weight;
    spec.zoom = values.zoom;
    spec.numeric = values.numeric;
    spec.grid =
        m_nGridByDivisions ? static_cast<float>(values.divisions) : static_cast<float>(values.spacing);
    // Without a list entry there is no rate, range or data type to fill in. Label, colour and
    // weight are already set, and the kind is -1.
    if (!entry)
        return spec;
    spec.rate = entry->m_sampleRate;
    // The frames carry the channel at the rate of the configuration the device runs, which neither the
    // inputs grid nor an opened file need share: the trace takes the samples at that rate.
    const CChannelInfo* info = FrameChannel(entry->m_id);
    // If the channel list says 200 but the frames carry the channel at 500, the trace gets 500. At
    // 200 the samples of a block would be spread over the wrong time.
    if (info && !info->IsAsynchronous() && info->GetSampleRate() > 0)
        spec.rate = info->GetSampleRate();
    // Values without a rate (user inputs, discrete values) are drawn as points at their own times.
    if (spec.rate < 0 || (info && info->IsAsynchronous() && info->GetSampleRate() <= 0))
        spec.rate = 0;
    // Their values are scaled by the range that configuration gives the channel, so a signal's trace scales
    // and is labelled by that range too.
    const bool runningRange = info && info->GetRange() > 0.0f;
    // The display matches dropped inputs by data type, so the data-type name is the trace's input name.
    spec.dataType = Q(entry->m_dataTypeName);
    switch (spec.kind)
    {
    case 0:
        spec.sensitivity = runningRange ? info->GetRange() : entry->m_range;
        spec.rangeText = Q(runningRange ? CChannelList::FormatRangeText(info->GetRange(), info->GetUnit(),
                                                                        spec.kind, values.zoom)
                                        : channels.FormatRangeText(channel, values.zoom));
        spec.secondColour = values.zoom == 1.0f ? 0x800000 : 128;
        break;
    case 1:
    {
        double upper = 0;
        double lower = 0;
        ThrowIfFailed(trace->GetUpper(&upper));
        ThrowIfFailed(trace->GetLower(&lower));
        // A layout trace without limits of its own (the server's default is -1 for both) shows its channel's
        // range; an empty range would leave nothing to draw between.
        if (!(upper > lower))
        {
            upper = channels.GetChannelUpper(channel);
            lower = channels.GetChannelLower(channel);
        }
        spec.upper = static_cast<float>(upper);
        spec.lower = static_cast<float>(lower);
        spec.rangeText = Q(channels.FormatRangeText(channel, -1.0f));
        spec.secondColour = 0x800000;
        break;
    }
    case 2:
        for (int s = 0; s < channels.GetStepCount(channel); ++s)
            if (const std::string* name = channels.GetStepName(channel, s))
                spec.steps << Q(*name);
        break;
    default:
        break;
    }
    return spec;
}

// Adds a new display trace at the row and ties the given buffer to it. The buffer must already sit
// at that row in m_lists. Whatever the buffer was bound to before is cleared, and for a known kind
// BindBuffer connects it to its channel.
void CNyxarView::AddTraceFromMontage(CTraceHelper* buffer, int pane, int row, IQvTrace* trace,
                                     const CChannelList& channels, int channel)
{
    if (!buffer || !trace)
        return;
    const STraceSpec spec = DescribeTrace(trace, channels, channel);
    // A pane the display has no timebase for gets the default one before its first trace is added.
    if (m_display->GetPaneTimebase(pane) < 1)
        m_display->SetPaneTimebase(pane, kNewPaneTimebase);
    int handle = -1;
    switch (spec.kind)
    {
    case 0:
        handle = m_display->AddACTrace(pane, row, spec.rate, spec.label, spec.rangeText, spec.colour,
                                       spec.secondColour, spec.sensitivity, spec.clip, spec.weight, spec.zoom,
                                       spec.dataType, true, spec.grid, 0);
        break;
    case 1:
        handle = m_display->AddLinearTrace(pane, row, spec.rate, spec.label, spec.rangeText, spec.colour,
                                           spec.secondColour, spec.upper, spec.lower, spec.clip, spec.weight,
                                           spec.zoom, spec.grid, spec.numeric, spec.dataType, true);
        break;
    case 2:
        handle = m_display->AddStepTrace(pane, row, spec.rate, spec.label,
                                         static_cast<int>(spec.steps.size()), spec.steps, spec.colour,
                                         spec.weight, spec.grid != 0.0f, spec.dataType, true);
        break;
    default:
        handle = m_display->AddBlankTrace(pane, row, spec.weight);
        break;
    }
    // The old binding is cleared before the new handle and kind are stored. If BindBuffer then
    // finds no matching channel in the frames, the buffer stays unbound but still knows its
    // display trace.
    buffer->ClearChannel();
    buffer->m_nTraceHandle = handle;
    buffer->m_nChannelType = spec.kind;
    // A new display trace starts without data: a ticked Auto Scale box scales it once its data has come.
    buffer->m_bAutoScale = false;
    if (spec.kind >= 0)
        BindBuffer(buffer, trace, channels, channel, spec.sensitivity);
}

// Connects a buffer to the place of its channel in the frames, or to the channel id when the
// values come asynchronously. The buffer's handle and kind must be set already, as they are passed
// on to Setup. When the channel is unknown to the configuration, it returns early and the buffer
// gets no samples.
void CNyxarView::BindBuffer(CTraceHelper* buffer, IQvTrace* trace, const CChannelList& channels, int channel,
                            float scale)
{
    VARIANT_BOOL autoScale = VARIANT_FALSE;
    ThrowIfFailed(trace->GetAutoScale(&autoScale));
    // Scaling is scheduled only when the box goes from off to on. Editing another property of a
    // trace whose box stays ticked does not scale the traces again.
    const bool ticked = autoScale != VARIANT_FALSE && !buffer->m_bAutoScale;
    buffer->m_bAutoScale = autoScale != VARIANT_FALSE;
    if (ticked)
        ScheduleAutoScale();
    const CRecordingConfig* config = m_frameLayout ? m_frameLayout->m_config.get() : nullptr;
    const SChannelListEntry* entry = channels.GetChannel(channel);
    const CChannelInfo* info = entry ? FrameChannel(entry->m_id) : nullptr;
    const int blocksPerSecond = config ? config->GetBlocksPerSecond() : 0;
    if (!info || blocksPerSecond < 1)
        return;
    const int handle = buffer->m_nTraceHandle;
    const int kind = buffer->m_nChannelType;
    if (info->IsAsynchronous())
    {
        // Both slots are -1 and the block size is 0, so FeedFrame passes this buffer by. Its
        // values come through FeedAsyncChannel or FeedDiscreteChannel, which look it up by the
        // channel id given here.
        buffer->Setup(-1, -1, 0, 0, true, info->GetId(), 1, 0, scale, handle, kind);
        return;
    }
    // A reference of the configuration is subtracted (sign -1) or added (sign 1).
    int referenceSlot = -1;
    int coefficient = 0;
    std::string reference;
    std::int32_t sign = 0;
    ThrowIfFailed(trace->GetReferenceName(&reference));
    ThrowIfFailed(trace->GetSign(&sign));
    if (!reference.empty() && kind == 0)
    {
        const int referenceIndex = channels.FindChannel(reference);
        const SChannelListEntry* referenceEntry = channels.GetChannel(referenceIndex);
        const CChannelInfo* referenceInfo = referenceEntry ? FrameChannel(referenceEntry->m_id) : nullptr;
        // One sample count per block serves both the signal and its reference when a frame is
        // read, so a reference with another rate is not used. The slot then stays -1 and the
        // coefficient 0, and the signal is shown without its reference.
        if (referenceInfo && !referenceInfo->IsAsynchronous() && referenceInfo->GetSlot() > 0 &&
            referenceInfo->GetSampleRate() == info->GetSampleRate())
        {
            referenceSlot = referenceInfo->GetSlot();
            coefficient = sign == 1 ? 1 : -1;
        }
    }
    // Slots are offsets into the frame's words, and a slot of 0 or less means the channel has no
    // samples there.
    if (info->GetSlot() <= 0)
        return;
    // A signal shown with negative polarity is drawn upside down: its buffer's gain turns the samples over.
    std::int32_t polarity = 1;
    ThrowIfFailed(trace->GetPolarity(&polarity));
    const int gain = kind == 0 && polarity == -1 ? -1 : 1;
    // At 500 samples per second and 10 blocks per second, a block holds 50 samples of this
    // channel.
    const int samplesPerBlock = info->GetSampleRate() / blocksPerSecond;
    buffer->Setup(info->GetSlot(), referenceSlot, m_bPacedFeed ? samplesPerBlock : 0, samplesPerBlock, false,
                  -1, gain, coefficient, scale, handle, kind);
    ApplyTraceFilters(buffer, trace, blocksPerSecond);
    m_nBlocksPerSecond = blocksPerSecond;
    // The plain feed counts time in blocks. The paced feed counts in steps, kStepsPerBlock to a
    // block, so the display is told a rate higher by that factor.
    m_display->SetTimeUnitRate(m_bPacedFeed ? blocksPerSecond * CTraceHelper::kStepsPerBlock
                                            : blocksPerSecond);
}

// Brings an existing row in line with its edited montage trace. The buffer keeps its place in the
// list; the display trace is updated in place if its kind is unchanged and replaced otherwise.
void CNyxarView::UpdateTraceFromMontage(IQvTrace* trace, const CChannelList* channels, int pane, int row)
{
    if (!trace || !channels || !IsPane(pane) || row < 0 || row >= m_lists[pane]->GetCount())
        return;
    CTraceHelper* buffer = m_lists[pane]->GetAt(row);
    try
    {
        std::string input;
        ThrowIfFailed(trace->GetInputName(&input));
        const int channel = channels->FindChannel(input);
        const int handle = buffer->m_nTraceHandle;
        // The input is no longer in the channel list: the display trace is swapped for a blank one
        // at the same row, and the buffer is unbound so that no frame feeds the new handle.
        if (channel < 0)
        {
            m_display->RemoveTrace(handle);
            buffer->ClearChannel();
            buffer->m_nChannelType = -1;
            buffer->m_nTraceHandle = m_display->AddBlankTrace(pane, row, 1.0f);
            return;
        }
        const STraceSpec spec = DescribeTrace(trace, *channels, channel);
        // A display trace cannot change its kind through the Update calls below, so it is removed
        // and added again. AddTraceFromMontage stores the new handle in the same buffer.
        if (spec.kind != m_display->GetTraceType(handle))
        {
            m_display->RemoveTrace(handle);
            AddTraceFromMontage(buffer, pane, row, trace, *channels, channel);
            return;
        }
        switch (spec.kind)
        {
        case 0:
            m_display->UpdateACTrace(handle, spec.label, spec.rangeText, spec.colour, spec.secondColour,
                                     spec.sensitivity, spec.clip, spec.weight, spec.zoom, spec.grid, 0);
            break;
        case 1:
            m_display->UpdateLinearTrace(handle, spec.label, spec.rangeText, spec.colour, spec.secondColour,
                                         spec.upper, spec.lower, spec.clip, spec.weight, spec.zoom, spec.grid,
                                         spec.numeric);
            break;
        case 2:
            m_display->UpdateStepTrace(handle, spec.label, spec.colour, spec.weight, spec.grid != 0.0f);
            break;
        default:
            break;
        }
        // The same channel may now be read against another reference or through other filters.
        buffer->ClearChannel();
        BindBuffer(buffer, trace, *channels, channel, spec.sensitivity);
    }
    catch (const ComError&)
    {
    }
}

// Inserts a row, creating the pane and any missing panes before it if needed. The row may equal
// the trace count, which appends; updating and deleting need a row below the count.
void CNyxarView::InsertTraceFromMontage(IQvTrace* trace, int pane, int row, const CChannelList* channels)
{
    if (!trace || !channels)
        return;
    if (pane >= m_nPaneCount)
        EnsurePaneLists(pane);
    // Checked after EnsurePaneLists, whose result is not looked at: a pane beyond the limit was
    // not created and is refused here.
    if (!IsPane(pane) || row < 0 || row > m_lists[pane]->GetCount())
        return;
    CTraceHelper* buffer = m_lists[pane]->InsertNew(row);
    try
    {
        std::string input;
        ThrowIfFailed(trace->GetInputName(&input));
        const int channel = channels->FindChannel(input);
        if (channel >= 0)
            AddTraceFromMontage(buffer, pane, row, trace, *channels, channel);
        else
            buffer->m_nTraceHandle = m_display->AddBlankTrace(pane, row, 1.0f);
    }
    catch (const ComError&)
    {
    }
}

void CNyxarView::DeleteTrace(int pane, int row)
{
    if (!IsPane(pane) || row < 0 || row >= m_lists[pane]->GetCount())
        return;
    // The display trace goes first, because its handle is read from the buffer that the next line
    // takes out of the list.
    m_display->RemoveTrace(m_lists[pane]->GetAt(row)->m_nTraceHandle);
    m_lists[pane]->RemoveAt(row);
}

// Creates all lists up to the index, since m_lists must have no gap below m_nPaneCount. With 2
// panes and index 4, lists 2, 3 and 4 are made and the count becomes 5. Returns true only if panes
// were added.
bool CNyxarView::EnsurePaneLists(int index)
{
    // A pane beyond the display's ten is refused like one already present.
    if (index < m_nPaneCount || index >= kMaxPanes)
        return false;
    for (int i = m_nPaneCount; i <= index; ++i)
        m_lists[i] = std::make_unique<CTraceHelperList>(m_nBufferMode);
    m_nPaneCount = index + 1;
    return true;
}

void CNyxarView::RemovePaneList(int index)
{
    if (!IsPane(index))
        return;
    m_display->RemovePane(index);
    // Later panes move down by one to match the display's numbering. With 4 panes and index 1,
    // list 2 goes to 1 and 3 to 2, then the last slot is emptied and the count becomes 3. If the
    // last pane is removed, the loop does not run and the reset alone destroys its list.
    for (int i = index; i + 1 < m_nPaneCount; ++i)
        m_lists[i] = std::move(m_lists[i + 1]);
    m_lists[m_nPaneCount - 1].reset();
    --m_nPaneCount;
}

// --- Data ---

int CNyxarView::FeedLiveFrames()
{
    CDataThread* thread = m_pDoc ? m_pDoc->GetDataThread() : nullptr;
    if (!thread)
        return 0;
    int fed = 0;
    while (thread->CopyNextFrame(m_feedFrame))
    {
        const SDataFrame* frame = &m_feedFrame;
        // Frames of a new layout (also the first ones, which may come after the montage was applied before
        // the device was configured): the buffers are bound again to the layout the frames have.
        const bool relayout =
            thread != m_pFeedThread || !m_frameLayout || frame->m_layout != m_frameLayout->m_id;
        if (relayout)
        {
            std::shared_ptr<const SFrameLayout> layout = thread->GetFrameLayout();
            // A frame of a ring being replaced: the new ring's frames follow.
            if (!layout || layout->m_id != frame->m_layout)
                continue;
            m_pFeedThread = thread;
            m_frameLayout = std::move(layout);
            if (m_bLayoutApplied && m_pDoc->GetMontage())
                RebuildFromMontage(m_pDoc->GetMontage().Get());
        }
        if (!m_bOffsetTimerStarted)
        {
            // Set once and not lowered here, so the delayed offset adjustment is started by the
            // first frame fed and by no later one.
            m_bOffsetTimerStarted = true;
            m_bOffsetTimerRunning = SetTimer(kOffsetTimer, kOffsetDelayMs);
        }
        // The words are the samples, as reals.
        m_frameWords.resize(static_cast<std::size_t>(std::max(0, frame->m_count)));
        // The words are copied bit by bit, without numeric conversion, because they already hold
        // float values.
        std::memcpy(m_frameWords.data(), frame->GetSamples(), m_frameWords.size() * sizeof(float));
        SViewFrame view;
        view.words = m_frameWords.data();
        view.count = static_cast<int>(m_frameWords.size());
        view.time = static_cast<int>(frame->m_sampleCounter);
        // A change of layout counts as a new start like a recording start does: samples of the old
        // layout must not stay on the display beside those of the new one.
        view.newStart = relayout || frame->m_recordingStart == 1;
        if (m_bPacedFeed)
        {
            // The order matters. Restarting empties the rings and would wipe this frame if it ran
            // after the append, and it compares the clock with m_nLastFeedTick, which must still
            // hold the time of the previous frame.
            RestartPacingFor(view);
            AppendFrameToRings(view);
            m_nLastFeedTick = Tick();
            m_bFedBefore = true;
        }
        else
            FeedFrame(view);
        ++fed;
    }
    return fed;
}

// Draws one frame at once, block by block for each bound buffer. Drawing of the strips is deferred
// until all traces have their samples.
void CNyxarView::FeedFrame(const SViewFrame& frame)
{
    if (!frame.words)
        return;
    if (frame.newStart)
        m_display->ClearData();
    // The display takes a strip only up to its current time, so the time moves first.
    m_display->DeferStripDrawing(true);
    m_display->SetCurrentTime(frame.time);
    for (int p = 0; p < m_nPaneCount; ++p)
    {
        const CTraceHelperList& list = *m_lists[p];
        for (int r = 0; r < list.GetCount(); ++r)
        {
            CTraceHelper* buffer = list.GetAt(r);
            const int n = buffer->m_nSamplesPerBlock;
            // A buffer is skipped if it is unbound, has no samples per block, or is discrete;
            // discrete values do not come in the frames.
            if (n == 0 || buffer->m_bDiscrete || (buffer->m_nChannelSlot < 1 && buffer->m_nReferenceSlot < 1))
                continue;
            const int slot = buffer->m_nChannelSlot;
            const int referenceSlot = buffer->m_nReferenceSlot;
            // A slot beyond the frame (a layout that changed under the buffers) is skipped, never read.
            if (slot < 1 || slot + n > frame.count || (referenceSlot >= 1 && referenceSlot + n > frame.count))
                continue;
            const float* samples = buffer->Process(
                frame.words + slot, referenceSlot >= 0 ? frame.words + referenceSlot : nullptr);
            m_display->AddSamples(buffer->m_nTraceHandle, samples, n, frame.time);
        }
    }
    m_display->DeferStripDrawing(false);
}

// The paced counterpart of FeedFrame: samples go into each buffer's ring and nothing is drawn
// until OnPacingTick plays them. The same bounds apply, with the ring's own sample count per
// block.
void CNyxarView::AppendFrameToRings(const SViewFrame& frame)
{
    if (!frame.words)
        return;
    for (int p = 0; p < m_nPaneCount; ++p)
    {
        const CTraceHelperList& list = *m_lists[p];
        for (int r = 0; r < list.GetCount(); ++r)
        {
            CTraceHelper* buffer = list.GetAt(r);
            const int n = buffer->m_nRingSamplesPerBlock;
            const int slot = buffer->m_nChannelSlot;
            const int referenceSlot = buffer->m_nReferenceSlot;
            if (n == 0 || !buffer->IsActive() || slot < 1 || slot + n > frame.count ||
                (referenceSlot >= 1 && referenceSlot + n > frame.count))
                continue;
            buffer->Append(frame.words + slot, referenceSlot >= 1 ? frame.words + referenceSlot : nullptr,
                           frame.time);
        }
    }
}

void CNyxarView::ResetRings()
{
    for (int p = 0; p < m_nPaneCount; ++p)
        for (int r = 0; r < m_lists[p]->GetCount(); ++r)
            m_lists[p]->GetAt(r)->ResetRing();
}

// Forgets the position and empties the rings. Callers that want the next tick to begin at the
// rings' newest time also lower m_bPacingStarted.
void CNyxarView::RestartPacing()
{
    m_nPacingPosition = -1;
    ResetRings();
}

void CNyxarView::RestartPacingFor(const SViewFrame& frame)
{
    if (frame.newStart)
    {
        m_display->ClearData();
        RestartPacing();
    }
    else if (m_bFedBefore && Tick() - m_nLastFeedTick > kPacingIdleMs)
    {
        m_display->ClearData();
        RestartPacing();
        m_bPacingStarted = false;
    }
}

// Switches between drawing frames at once and playing them from rings. Calling it with the current
// mode does nothing.
void CNyxarView::SetPacedFeed(bool paced)
{
    if (paced == m_bPacedFeed)
        return;
    m_bPacedFeed = paced;
    // Has to be set before the rebuild below, because the new lists are constructed with this
    // mode.
    m_nBufferMode = paced ? 1 : 0;
    m_nPacingPosition = -1;
    m_bPacingStarted = false;
    m_bFedBefore = false;
    if (paced)
    {
        ReadSimulationPacing();
        // The pacing timer is started only while the steady clock is in use; with a tick source
        // set, no timer drives OnPacingTick.
        if (!m_bPacingTimer && !m_tick)
            m_bPacingTimer = SetTimer(kPacingTimer, kPacingIntervalMs);
    }
    else if (m_bPacingTimer)
    {
        KillTimer(kPacingTimer);
        m_bPacingTimer = false;
    }
    // The buffers are made anew for the feed, and the frames bind them again.
    if (m_pDoc && m_pDoc->GetMontage())
        RebuildFromMontage(m_pDoc->GetMontage().Get());
    // Must follow the rebuild, which stores the layout. With none held, FeedLiveFrames treats the
    // next frame as a change of layout and so as a new start.
    m_frameLayout.reset();
}

void CNyxarView::SetTickSource(std::function<std::int64_t()> tick)
{
    m_tick = std::move(tick);
    if (m_tick && m_bPacingTimer)
    {
        KillTimer(kPacingTimer);
        m_bPacingTimer = false;
    }
}

// The clock of all pacing, in milliseconds. A source set through SetTickSource replaces the steady
// clock.
std::int64_t CNyxarView::Tick() const
{
    return m_tick ? m_tick() : SteadyTickMs();
}

// Plays as many pages from the rings as the clock asks for, one step of time per page, and returns
// the number played. It never plays past the time that all rings with data have reached.
int CNyxarView::OnPacingTick()
{
    // The newest time every active ring has reached.
    int newest = 0;
    for (int p = 0; p < m_nPaneCount; ++p)
        for (int r = 0; r < m_lists[p]->GetCount(); ++r)
        {
            const CTraceHelper* buffer = m_lists[p]->GetAt(r);
            if (!buffer->IsActive() || !buffer->KeepsRing())
                continue;
            const int time = buffer->GetLastTime();
            // This takes the smallest last time, so that no trace is played beyond its data. A
            // time of 0 means nothing has arrived and is left out: 120, 0 and 118 give 118.
            if (time != 0 && (newest == 0 || time < newest))
                newest = time;
        }
    if (newest == 0)
        return 0;
    const std::int64_t now = Tick();
    std::int64_t pages = 1;
    if (m_bPacingStarted)
    {
        const std::int64_t steps = (now - m_nPacingStart) / kPacingIntervalMs;
        // The start moves by whole intervals, not to now, so the remainder is kept. After 2.5
        // intervals 2 steps are played, and the half left over counts towards the next tick.
        m_nPacingStart += steps * kPacingIntervalMs;
        // Behind by more than a step: one page more to catch up.
        pages = steps + (m_nPacingPosition + m_nPacingStep < newest ? 1 : 0);
    }
    else
        m_nPacingPosition = newest - 1;
    int played = 0;
    try
    {
        for (; played < pages && m_nPacingPosition < newest; ++played)
        {
            ++m_nPacingPosition;
            // The first page after a new montage clears the display.
            if (m_bLayoutApplied)
            {
                m_display->ClearData();
                m_bLayoutApplied = false;
            }
            m_display->DeferStripDrawing(true);
            m_display->SetCurrentTime(m_nPacingPosition);
            for (int p = 0; p < m_nPaneCount; ++p)
                for (int r = 0; r < m_lists[p]->GetCount(); ++r)
                {
                    CTraceHelper* buffer = m_lists[p]->GetAt(r);
                    if (!buffer->IsActive() || !buffer->KeepsRing() || buffer->m_nRingSamplesPerBlock == 0)
                        continue;
                    int count = 0;
                    const float* samples = buffer->GetResampled(m_nPacingPosition, &count);
                    m_display->AddSamples(buffer->m_nTraceHandle, samples, count, m_nPacingPosition);
                }
            m_display->DeferStripDrawing(false);
        }
    }
    catch (int)
    {
        // A time no ring covers any more: the pace starts again from the next blocks.
        m_display->DeferStripDrawing(false);
        m_display->ClearData();
        m_bPacingStarted = false;
        RestartPacing();
        return played;
    }
    if (!m_bPacingStarted)
    {
        // The clock is anchored only after the first pages were played without an exception; until
        // then each tick starts over at the newest time.
        m_nPacingStart = now;
        m_bPacingStarted = true;
    }
    return played;
}

// Hands a block of asynchronous values to the matching trace in every pane that has one. The time
// is that of the block's start as the document counts it.
void CNyxarView::FeedAsyncChannel(std::int32_t channel, const float* samples, int count, int time)
{
    if (!samples || count <= 0)
        return;
    // The paced feed counts its time in steps of a block.
    if (m_bPacedFeed && m_nBufferMode > 0)
        time = time * CTraceHelper::kStepsPerBlock / m_nBufferMode;
    for (int p = 0; p < m_nPaneCount; ++p)
        if (const CTraceHelper* buffer = m_lists[p]->FindDiscrete(channel))
            m_display->AddSamples(buffer->m_nTraceHandle, samples, count, time);
}

// count is the number of doubles in the array, not of pairs, and is passed on as it is.
void CNyxarView::FeedDiscreteChannel(std::int32_t channel, const double* pairs, int count)
{
    if (!pairs || count <= 0)
        return;
    for (int p = 0; p < m_nPaneCount; ++p)
        if (const CTraceHelper* buffer = m_lists[p]->FindDiscrete(channel))
        {
            m_display->AddDiscreteSamples(buffer->m_nTraceHandle, pairs, count);
            return;
        }
}

// Reads all four properties before it sets any, so a failing getter leaves the buffer's filters as
// they were. Unlike BindBuffer it raises no ComError. The filters run per block, so the block rate
// must be at least 1.
void CNyxarView::ApplyTraceFilters(CTraceHelper* buffer, IQvTrace* trace, int blocksPerSecond)
{
    if (!buffer || !trace || blocksPerSecond < 1)
        return;
    double highPass = 0;
    double lowPass = 0;
    std::int32_t notch = 0;
    VARIANT_BOOL autoScale = VARIANT_FALSE;
    if (FAILED(trace->GetHighPass(&highPass)) || FAILED(trace->GetLowPass(&lowPass)) ||
        FAILED(trace->GetNotch(&notch)) || FAILED(trace->GetAutoScale(&autoScale)))
        return;
    buffer->SetHighPass(highPass, blocksPerSecond);
    buffer->SetLowPass(lowPass, blocksPerSecond);
    buffer->SetNotch(notch != 0, blocksPerSecond);
    buffer->m_bAutoScale = autoScale != VARIANT_FALSE;
}

// Chooses m_nPacingStep, the lag OnPacingTick allows before it plays an extra page: 23 for drivers
// without "SimDev" in their name. For the others it becomes 103 when SimDevSpeed is 0 and
// SimDevSmooth is not; in the remaining cases the value stays as it is.
void CNyxarView::ReadSimulationPacing()
{
    if (!m_pDoc || m_pDoc->GetDriverName().find("SimDev") == std::string::npos)
    {
        m_nPacingStep = 23;
        return;
    }
    const CWinRegistry settings(true, "Varnholt", "Nyxar");
    if (settings.GetInt("Settings", "SimDevSpeed", 0) != 0)
        return;
    if (settings.GetInt("Settings", "SimDevSmooth", 1) != 0)
        m_nPacingStep = 103;
}

// Joins the names by the sign: C3 and A1 give "C3-A1" for -1, "C3+A1" for 1 and "C3?A1" for any
// other value. Without a reference the sign is ignored.
std::string CNyxarView::FormatTraceName(const std::string& input, const std::string& reference, int sign)
{
    if (reference.empty())
        return input;
    const char* joint = sign == -1 ? "-" : sign == 1 ? "+" : "?";
    return input + joint + reference;
}

void CNyxarView::OnTimer(UINT_PTR id)
{
    if (id == kOffsetTimer)
    {
        // The offset and auto scale timers are meant to fire once per start, so they are killed.
        // This happens before the work is done, so a timer started again during that work keeps
        // running.
        KillTimer(kOffsetTimer);
        m_bOffsetTimerRunning = false;
        OnAdjustOffset();
    }
    else if (id == kFeedTimer)
        FeedLiveFrames();
    else if (id == kPacingTimer)
        OnPacingTick();
    else if (id == kAutoScaleTimer)
    {
        KillTimer(kAutoScaleTimer);
        AutoScaleAll();
    }
}
