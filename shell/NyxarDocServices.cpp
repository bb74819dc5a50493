// What the bars, dialogs and the view reach through the document: the trace layout and its edits, the
// meter list, the trend layout, the shared channel list, calibration requests and the timebases.

#include "shell/NyxarDoc.h"

#include "components/interfaces/Montage.h"
#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"
#include "platform/TextUtil.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "platform/ui/ColourRef.h"
#include "recording/ChannelList.h"
#include "recording/RecordingConfig.h"
#include "res/BroadcastCodes.h"
#include "shell/TimebaseInfo.h"
#include "shell/ViewHints.h"
#include "trends/TrendLayout.h"

// Keeps the layouts, the latest edits and the timebase records in document members and tells the
// views and bars when they change. The usual pattern is to store first and notify second: a
// notification carries a hint or code and at most a number, and getters such as GetTraceEdit and
// GetRenamedInput hand out the rest. Members must therefore be complete before UpdateAllViews or
// Broadcast runs. Default layouts are built from objects made by the class registry, and device
// requests go through the data thread, doing nothing when there is none.
void CNyxarDoc::SetMontage(IQvMontage* montage, const std::string& path)
{
    m_strTraceLayoutPath = path;
    m_montage = montage;
    UpdateAllViews(HINT_MONTAGE_CHANGED);
    if (m_frame)
        m_frame->LoadTracePanes(montage);
}

namespace
{
constexpr ColourRef kDefaultLayoutCursor = MakeColourRef(32, 32, 144);
constexpr ColourRef kDefaultLayoutBackground = MakeColourRef(240, 255, 232);
constexpr std::int32_t kFastPaneTimebase = 30;
constexpr std::int32_t kSlowPaneTimebase = 120;
// Channels sampled faster than this go to the fast pane.
constexpr std::int32_t kSlowPaneHighestRate = 64;

// A pane of the default layout; raises ComError when the server fails.
ComPtr<IQvTracePane> MakeDefaultPane(const ClassRegistry& registry, std::int32_t timebase)
{
    ComPtr<IQvTracePane> pane;
    ThrowIfFailed(registry.CreateInstance(kTracePaneProgId, &pane));
    // A creation that reports success but yields no object is also turned into a ComError, so the
    // calls below never go through a null pointer.
    ThrowIfFailed(pane ? S_OK : E_POINTER);
    ThrowIfFailed(pane->SetCursorColour(kDefaultLayoutCursor));
    ThrowIfFailed(pane->SetBackgroundColour(kDefaultLayoutBackground));
    ThrowIfFailed(pane->SetTimebase(timebase));
    return pane;
}

// BuildDefaultTraceLayout fills a pane only by adding to this collection, so it has to be the
// pane's own and not a copy.
ComPtr<IQvCollection> TracesOf(IQvTracePane* pane)
{
    ComPtr<IQvCollection> traces;
    ThrowIfFailed(pane->GetTraces(traces.Put()));
    ThrowIfFailed(traces ? S_OK : E_POINTER);
    return traces;
}
} // namespace

// A registry set on the document takes precedence over the default one; the layout scan creates
// its montage through here too.
const ClassRegistry& CNyxarDoc::Registry() const
{
    return m_registry ? *m_registry : DefaultClassRegistry();
}

void CNyxarDoc::BuildDefaultTraceLayout()
{
    // The old layout goes first, so without a configuration, or after a failure, the document has
    // no layout rather than an outdated one.
    m_montage.Reset();
    const CRecordingConfig* config = GetConfiguration();
    if (!config)
        return;
    const ClassRegistry& registry = Registry();
    // Built in a local and stored in m_montage only once every step has succeeded; a ComError
    // halfway never leaves a partial layout in the document.
    ComPtr<IQvMontage> montage;
    try
    {
        ThrowIfFailed(registry.CreateInstance(kMontageProgId, &montage));
        ThrowIfFailed(montage ? S_OK : E_POINTER);
        const ComPtr<IQvTracePane> fast = MakeDefaultPane(registry, kFastPaneTimebase);
        const ComPtr<IQvTracePane> slow = MakeDefaultPane(registry, kSlowPaneTimebase);
        const ComPtr<IQvCollection> fastTraces = TracesOf(fast.Get());
        const ComPtr<IQvCollection> slowTraces = TracesOf(slow.Get());
        ComPtr<IQvCollection> panes;
        ThrowIfFailed(montage->GetTracePanes(panes.Put()));
        ThrowIfFailed(panes ? S_OK : E_POINTER);
        for (std::int32_t i = 0; i < config->GetChannelCount(); ++i)
        {
            const CChannelInfo& channel = config->GetChannel(i);
            // A channel without a positive sample rate gets no trace.
            if (channel.GetSampleRate() <= 0)
                continue;
            ComPtr<IQvTrace> trace;
            ThrowIfFailed(registry.CreateInstance(kTraceProgId, &trace));
            ThrowIfFailed(trace ? S_OK : E_POINTER);
            ThrowIfFailed(trace->SetInputName(channel.GetName()));
            // Only linear channels pass on their limits; traces of other types keep whatever
            // limits they were created with.
            if (channel.GetType() == kChannelTypeLinear)
            {
                ThrowIfFailed(trace->SetUpper(channel.GetUpper()));
                ThrowIfFailed(trace->SetLower(channel.GetLower()));
            }
            // The limit itself belongs to the slow pane: a channel at 64 goes there, one at 65 to
            // the fast pane.
            ThrowIfFailed(
                (channel.GetSampleRate() > kSlowPaneHighestRate ? fastTraces : slowTraces)->Add(trace.Get()));
        }
        // Fast pane first, slow pane second; both are added even when no channel fell into one of
        // them.
        ThrowIfFailed(panes->Add(fast.Get()));
        ThrowIfFailed(panes->Add(slow.Get()));
    }
    catch (const ComError&)
    {
        // m_montage stays empty from the reset above, and neither the frame nor the views are
        // told.
        return;
    }
    m_montage = montage;
    if (m_frame)
        m_frame->LoadTracePanes(m_montage.Get());
    UpdateAllViews(HINT_MONTAGE_CHANGED);
}

void CNyxarDoc::BuildDefaultTraceLayoutIfNone()
{
    // A configuration file brings its own layout, or none: only the device's own configuration (a first
    // start, a new configuration) is shown in the default layout.
    if (m_montage || !m_strTraceLayoutPath.empty() || !m_strConfigPath.empty() || !GetConfiguration())
        return;
    // Read before the build, which can set the mark through the frame. A mark that was there
    // already stands for a real edit and has to survive.
    const bool edited = m_frame && m_frame->AreDefaultsModified();
    BuildDefaultTraceLayout();
    // The built layout has no file and leaves the configuration's layout name as it was: showing it is no
    // edit of the configuration, though the defaults bar hears of a loaded layout.
    if (m_frame && !edited)
        m_frame->ClearDefaultsModified();
}

void CNyxarDoc::PaneChanged(int pane, IQvTracePane* tracePane)
{
    // Stored before the notifications, so that a receiver calling GetPaneEdit gets this pane and
    // not the previous one.
    m_nPaneEditIndex = pane;
    m_editPane = tracePane;
    UpdateAllViews(HINT_PANE_CHANGED);
    Broadcast(DN_PANE_CHANGED);
}

// The pane may be left out by passing null; the index is returned regardless.
int CNyxarDoc::GetPaneEdit(ComPtr<IQvTracePane>* tracePane) const
{
    if (tracePane)
        *tracePane = m_editPane;
    return m_nPaneEditIndex;
}

// Every edit tells the view first and the bars second.
void CNyxarDoc::StoreTraceEdit(int pane, int row, IQvTrace* trace, int hint, int code)
{
    // These members hold only the latest edit, and the next one overwrites them. Receivers have to
    // fetch it with GetTraceEdit while they handle the notification.
    m_nEditPane = pane;
    m_nEditRow = row;
    m_editTrace = trace;
    UpdateAllViews(hint);
    Broadcast(code);
}

void CNyxarDoc::TraceChanged(int pane, int row, IQvTrace* trace)
{
    StoreTraceEdit(pane, row, trace, HINT_TRACE_CHANGED, DN_TRACE_CHANGED);
}

// Insertions, deletions and moves reach the bars under the same code; only the view hint tells
// them apart.
void CNyxarDoc::TraceInserted(int pane, int row, IQvTrace* trace)
{
    StoreTraceEdit(pane, row, trace, HINT_TRACE_INSERTED, DN_PANES_CHANGED);
}

void CNyxarDoc::TraceDeleted(int pane, int row)
{
    // The null trace replaces the one kept from an earlier edit, so the document holds no
    // reference to it after a deletion.
    StoreTraceEdit(pane, row, nullptr, HINT_TRACE_DELETED, DN_PANES_CHANGED);
}

void CNyxarDoc::TraceMoved(int pane, int row, int targetRow)
{
    m_nEditPane = pane;
    m_nEditRow = row;
    m_nEditTarget = targetRow;
    UpdateAllViews(HINT_TRACE_MOVED);
    Broadcast(DN_PANES_CHANGED);
}

// Each output is optional; a caller passes null for what it does not need.
void CNyxarDoc::GetTraceEdit(int* pane, int* row, ComPtr<IQvTrace>* trace) const
{
    if (pane)
        *pane = m_nEditPane;
    if (row)
        *row = m_nEditRow;
    if (trace)
        *trace = m_editTrace;
}

void CNyxarDoc::GetTraceMove(int* pane, ComPtr<IQvTrace>* trace, int* targetRow) const
{
    if (pane)
        *pane = m_nEditPane;
    if (trace)
        *trace = m_editTrace;
    if (targetRow)
        *targetRow = m_nEditTarget;
}

void CNyxarDoc::SetMeterBar(IQvMeterBar* meterBar)
{
    // A null argument only lets go of the held bar and returns without a broadcast.
    m_meterBar.Reset();
    if (!meterBar)
        return;
    m_meterBar = meterBar;
    Broadcast(DN_METER_BAR_CHANGED);
}

// --- Trend layout ---

void CNyxarDoc::LoadTrendLayout(const std::string& path)
{
    // Without a data thread nothing happens at all: the loaded layout and its path stay, and no
    // broadcast is sent.
    if (!GetDataThread())
        return;
    // Dropped before GetChannelList runs below, so a rebuilt channel list is not handed to the
    // layout that is being replaced.
    m_trendLayout.reset();
    m_strTrendLayoutPath = path;
    if (!path.empty())
    {
        // The editor has no study: every graph is built from the configuration's channels and reads nothing.
        auto layout = std::make_shared<CTrendLayout>(GetChannelList(false));
        // Stamped before it is read: a change made after the stamp shows when the layout is saved.
        const FileStamp version = StampFile(path);
        if (layout->LoadFromXml(path, nullptr, true, 1))
        {
            // The layout and its known version are stored only after a successful read. A failed
            // read clears the path too, so layout and path are either both set or both empty.
            m_trendLayout = std::move(layout);
            SetKnownVersion(path, version);
        }
        else
            m_strTrendLayoutPath.clear();
    }
    // Sent after a load, a failed load and an unload by empty path alike; listeners have to cope
    // with there being no layout.
    Broadcast(DN_TREND_LAYOUT_LOADED);
}

int CNyxarDoc::GetTrendLabelWidth() const
{
    return m_trendLayout ? m_trendLayout->GetLabelWidth() : 0;
}

// The trend layout setters change nothing and tell nobody while no layout is loaded.
template <class Value>
void CNyxarDoc::SetTrendSetting(void (CTrendLayout::*setter)(Value), Value value, int code)
{
    if (!m_trendLayout)
        return;
    (m_trendLayout.get()->*setter)(value);
    Broadcast(code);
}

void CNyxarDoc::SetTrendGridMarkers(bool on)
{
    SetTrendSetting(&CTrendLayout::SetShowGrid, on, DN_TREND_GRID_MARKERS);
}

// Value is deduced from both the setter and the argument, and the two must agree exactly; hence
// the cast to ColourRef here and in the other colour setters.
void CNyxarDoc::SetTrendGridColour(std::uint32_t colour)
{
    SetTrendSetting(&CTrendLayout::SetGridColour, static_cast<ColourRef>(colour), DN_TREND_GRID_COLOUR);
}

void CNyxarDoc::SetTrendCursorColour(std::uint32_t colour)
{
    SetTrendSetting(&CTrendLayout::SetCursorColour, static_cast<ColourRef>(colour), DN_TREND_CURSOR_COLOUR);
}

void CNyxarDoc::SetTrendBackgroundColour(std::uint32_t colour)
{
    SetTrendSetting(&CTrendLayout::SetBackgroundColour, static_cast<ColourRef>(colour),
                    DN_TREND_BACKGROUND_COLOUR);
}

void CNyxarDoc::SetSelectedTrendGraph(int index, const std::string& name)
{
    m_nSelectedTrendGraph = index;
    m_strSelectedTrendGraph = name;
    Broadcast(DN_TREND_GRAPH_CHANGED);
}

int CNyxarDoc::GetSelectedTrendGraph(std::string* name) const
{
    if (name)
        *name = m_strSelectedTrendGraph;
    return m_nSelectedTrendGraph;
}

bool CNyxarDoc::GetLastTrendSample(int, int* epoch, float* value, int* count) const
{
    if (epoch)
        *epoch = m_lastTrendSample.epoch;
    if (value)
        *value = m_lastTrendSample.value;
    if (count)
        *count = m_lastTrendSample.count;
    // The outputs are written even when the result is false, so callers must test it before using
    // them; only a count above zero makes the sample valid.
    return m_lastTrendSample.count > 0;
}

// The graph's number travels with the broadcast; nothing is stored in the document.
void CNyxarDoc::NotifyTrendGraphAdded(int graph)
{
    Broadcast(DN_TREND_GRAPH_ADDED, graph);
}

void CNyxarDoc::NotifyTrendGraphRemoved(int graph)
{
    Broadcast(DN_TREND_GRAPH_REMOVED, graph);
}

// --- Inputs and channels ---

void CNyxarDoc::NotifyInputChanged(const std::string& name, int value)
{
    m_strChangedInput = name;
    // Clears the name left by an earlier rename, which GetRenamedInput would otherwise still
    // report next to this value change.
    m_strRenamedFrom.clear();
    m_nChangedInput = value;
    Broadcast(DN_INPUT_CHANGED, 0);
}

void CNyxarDoc::NotifyInputRenamed(const std::string& previous, const std::string& name)
{
    m_strChangedInput = name;
    m_strRenamedFrom = previous;
    // Takes the place of the value. Both kinds of change use the same broadcast code, and this
    // marker is how a receiver recognises a rename.
    m_nChangedInput = kInputRenamed;
    Broadcast(DN_INPUT_CHANGED, 0);
}

// Answers for either kind of change: the result is the new value or kInputRenamed, and the
// previous name is empty after a value change.
int CNyxarDoc::GetRenamedInput(std::string* name, std::string* previous) const
{
    if (name)
        *name = m_strChangedInput;
    if (previous)
        *previous = m_strRenamedFrom;
    return m_nChangedInput;
}

std::shared_ptr<CChannelList> CNyxarDoc::GetChannelList(bool keepCurrent)
{
    if (!m_frame)
        return nullptr;
    bool rebuilt = false;
    std::shared_ptr<CChannelList> list = m_frame->RebuildChannelList(&rebuilt, keepCurrent);
    // A loaded trend layout keeps its own reference to the channel list, so it has to be given the
    // new one whenever the frame rebuilds it.
    if (rebuilt && m_trendLayout)
        m_trendLayout->SetChannelList(list);
    return list;
}

bool CNyxarDoc::HasDefaultScoring()
{
    const std::shared_ptr<CChannelList> list = GetChannelList(true);
    // Having no list, as when there is no frame, counts as false and not as default scoring.
    return list && list->m_scoringType == 0;
}

int CNyxarDoc::GetBodyPositionChannel()
{
    return m_frame ? m_frame->GetBodyPositionChannel() : -1;
}

int CNyxarDoc::GetLightChannel()
{
    return m_frame ? m_frame->GetLightChannel() : -1;
}

// Matches anywhere in the name and in either case, using the name stored in the document.
bool CNyxarDoc::IsOryxDevice() const
{
    return ToUpper(m_strDriverName).find("ORYX") != std::string::npos;
}

std::string CNyxarDoc::GetDeviceCapabilities() const
{
    const CDataThread* thread = GetDataThread();
    return thread ? thread->GetCapabilitiesXml() : std::string();
}

// Asks the data thread for the name, unlike IsOryxDevice, which reads the stored one; empty when
// there is no thread.
std::string CNyxarDoc::GetConnectedDriverName() const
{
    const CDataThread* thread = GetDataThread();
    return thread ? thread->GetDriverName() : std::string();
}

// --- Calibration, technician notes ---

void CNyxarDoc::ClearCalibrationOwner(CCalNotifier* dialog)
{
    // Only the current owner can remove itself. A dialog that closes after another has taken over
    // leaves the new owner in place.
    if (m_pCalOwner == dialog)
        m_pCalOwner = nullptr;
}

void CNyxarDoc::RequestCalibration(std::int32_t channel, int kind)
{
    // Without a data thread the request is dropped, and the caller is not told.
    if (CDataThread* thread = GetDataThread())
        thread->RequestCalibration(channel, kind);
}

void CNyxarDoc::SetCalibrationOverride(std::int32_t channel, const std::string& calibrationXml)
{
    if (CDataThread* thread = GetDataThread())
        thread->RequestCalibrationText(channel, calibrationXml);
}

CTechNoteStore* CNyxarDoc::GetTechnicianNotes() const
{
    return m_app ? m_app->GetTechnicianNotes() : nullptr;
}

// --- Timebases ---

void CNyxarDoc::LoadTimebases()
{
    const CTimebaseReadBatch batch;
    // Every open asks; the settings are read again only when their file changed since.
    const std::shared_ptr<const void> content = batch.Content();
    // The empty test makes the first call read the settings whatever the content comparison says.
    if (!m_timebases.empty() && IsSameContent(m_timebasesReadFrom, content))
        return;
    m_timebasesReadFrom = content;
    // Destroys the old records, so a pointer obtained from FindTimebase must not be kept across
    // this call.
    m_timebases.clear();
    for (int seconds : TimebaseTable)
    {
        auto record = std::make_unique<CTimebaseInfo>();
        record->m_nSeconds = seconds;
        // The leading "::" selects the settings accessor. The member function of the same name
        // searches m_timebases, where this record is not yet entered, and would return -1.
        record->m_nMinorInterval = ::GetTimebaseMinor(seconds);
        record->m_nMinorsPerMajor = ::GetTimebaseMajor(seconds);
        m_timebases.push_back(std::move(record));
    }
}

void CNyxarDoc::ReloadTimebases()
{
    const CTimebaseReadBatch batch;
    for (const std::unique_ptr<CTimebaseInfo>& record : m_timebases)
    {
        // Refreshes the existing records in place, so pointers to them stay valid, and leaves
        // m_bModified alone. Here too "::" matters: the member function would only return the
        // value already held.
        record->m_nMinorInterval = ::GetTimebaseMinor(record->m_nSeconds);
        record->m_nMinorsPerMajor = ::GetTimebaseMajor(record->m_nSeconds);
    }
    UpdateAllViews(HINT_TIMEBASES_SAVED);
}

// The record stays owned by m_timebases; null means that no record has this number of seconds.
const CTimebaseInfo* CNyxarDoc::FindTimebase(int seconds) const
{
    for (const std::unique_ptr<CTimebaseInfo>& record : m_timebases)
    {
        if (record->m_nSeconds == seconds)
            return record.get();
    }
    return nullptr;
}

// Looks only at the loaded records and gives -1 for an unknown timebase, as it does before
// LoadTimebases has run.
int CNyxarDoc::GetTimebaseMinor(int seconds) const
{
    const CTimebaseInfo* record = FindTimebase(seconds);
    return record ? record->m_nMinorInterval : -1;
}

int CNyxarDoc::GetTimebaseMajor(int seconds) const
{
    const CTimebaseInfo* record = FindTimebase(seconds);
    return record ? record->m_nMinorsPerMajor : -1;
}

// An unknown timebase reads as false, the same as a known one that is not modified.
bool CNyxarDoc::GetTimebaseFlag(int seconds) const
{
    const CTimebaseInfo* record = FindTimebase(seconds);
    return record && record->m_bModified;
}
