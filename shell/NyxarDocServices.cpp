// What the bars, dialogs and the view reach through the document: the trace layout and its edits, the
// meter list, the trend layout, the shared channel list, calibration requests and the timebases.

#include "shell/NyxarDoc.h"

#include "components/interfaces/Montage.h"
#include "foundation/SettingsAccessors.h"
#include "platform/TextUtil.h"
#include "recording/ChannelList.h"
#include "shell/BroadcastCodes.h"
#include "shell/TimebaseInfo.h"
#include "shell/TrendLayout.h"
#include "shell/ViewHints.h"

void CNyxarDoc::SetMontage(IQvMontage* montage, const std::string& path)
{
    m_strTraceLayoutPath = path;
    m_montage = montage;
    UpdateAllViews(HINT_MONTAGE_CHANGED);
    if (m_frame)
        m_frame->LoadTracePanes(montage);
}

void CNyxarDoc::PaneChanged(int pane, IQvTracePane* tracePane)
{
    m_nPaneEditIndex = pane;
    m_editPane = tracePane;
    UpdateAllViews(HINT_PANE_CHANGED);
    Broadcast(DN_PANE_CHANGED);
}

int CNyxarDoc::GetPaneEdit(ComPtr<IQvTracePane>* tracePane) const
{
    if (tracePane)
        *tracePane = m_editPane;
    return m_nPaneEditIndex;
}

// Every edit tells the view first and the bars second.
void CNyxarDoc::StoreTraceEdit(int pane, int row, IQvTrace* trace, int hint, int code)
{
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

void CNyxarDoc::TraceInserted(int pane, int row, IQvTrace* trace)
{
    StoreTraceEdit(pane, row, trace, HINT_TRACE_INSERTED, DN_PANES_CHANGED);
}

void CNyxarDoc::TraceDeleted(int pane, int row)
{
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
    m_meterBar.Reset();
    if (!meterBar)
        return;
    m_meterBar = meterBar;
    Broadcast(DN_METER_BAR_CHANGED);
}

// --- Trend layout ---

void CNyxarDoc::LoadTrendLayout(const std::string& path)
{
    if (!GetDataThread())
        return;
    m_trendLayout.reset();
    m_strTrendLayoutPath = path;
    if (!path.empty())
    {
        auto layout = std::make_shared<CTrendLayout>(GetChannelList(false));
        if (layout->LoadFromXml(path))
            m_trendLayout = std::move(layout);
        else
            m_strTrendLayoutPath.clear();
    }
    Broadcast(DN_TREND_LAYOUT_LOADED);
}

int CNyxarDoc::GetTrendLabelWidth() const
{
    return m_trendLayout ? m_trendLayout->m_labelWidth : 0;
}

// The trend layout setters change nothing and tell nobody while no layout is loaded.
template <class Value> void CNyxarDoc::SetTrendSetting(Value CTrendLayout::*setting, Value value, int code)
{
    if (!m_trendLayout)
        return;
    m_trendLayout.get()->*setting = value;
    Broadcast(code);
}

void CNyxarDoc::SetTrendGridMarkers(bool on)
{
    SetTrendSetting(&CTrendLayout::m_gridMarkers, on, DN_TREND_GRID_MARKERS);
}

void CNyxarDoc::SetTrendGridColour(std::uint32_t colour)
{
    SetTrendSetting(&CTrendLayout::m_gridColour, colour, DN_TREND_GRID_COLOUR);
}

void CNyxarDoc::SetTrendCursorColour(std::uint32_t colour)
{
    SetTrendSetting(&CTrendLayout::m_cursorColour, colour, DN_TREND_CURSOR_COLOUR);
}

void CNyxarDoc::SetTrendBackgroundColour(std::uint32_t colour)
{
    SetTrendSetting(&CTrendLayout::m_backgroundColour, colour, DN_TREND_BACKGROUND_COLOUR);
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
    m_nChangedInput = value;
    Broadcast(DN_TREND_GRAPH_ADDED, 0);
}

int CNyxarDoc::GetRenamedInput(std::string* name) const
{
    if (name)
        *name = m_strChangedInput;
    return m_nChangedInput;
}

std::shared_ptr<CChannelList> CNyxarDoc::GetChannelList(bool keepCurrent)
{
    if (!m_frame)
        return nullptr;
    bool rebuilt = false;
    std::shared_ptr<CChannelList> list = m_frame->RebuildChannelList(&rebuilt, keepCurrent);
    if (rebuilt && m_trendLayout)
        m_trendLayout->SetChannelList(list);
    return list;
}

bool CNyxarDoc::HasDefaultScoring()
{
    const std::shared_ptr<CChannelList> list = GetChannelList(true);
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

bool CNyxarDoc::IsOryxDevice() const
{
    return ToUpper(m_strDriverName).find("ORYX") != std::string::npos;
}

std::string CNyxarDoc::GetDeviceCapabilities() const
{
    const CDataThread* thread = GetDataThread();
    return thread ? thread->GetCapabilitiesXml() : std::string();
}

std::string CNyxarDoc::GetConnectedDriverName() const
{
    const CDataThread* thread = GetDataThread();
    return thread ? thread->GetDriverName() : std::string();
}

// --- Calibration, technician notes ---

void CNyxarDoc::ClearCalibrationOwner(CCalNotifier* dialog)
{
    if (m_pCalOwner == dialog)
        m_pCalOwner = nullptr;
}

void CNyxarDoc::RequestCalibration(std::int32_t channel, int kind)
{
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
    m_timebases.clear();
    for (int seconds : TimebaseTable)
    {
        auto record = std::make_unique<CTimebaseInfo>();
        record->m_nSeconds = seconds;
        record->m_nMinorInterval = ::GetTimebaseMinor(seconds);
        record->m_nMinorsPerMajor = ::GetTimebaseMajor(seconds);
        m_timebases.push_back(std::move(record));
    }
}

void CNyxarDoc::ReloadTimebases()
{
    for (const std::unique_ptr<CTimebaseInfo>& record : m_timebases)
    {
        record->m_nMinorInterval = ::GetTimebaseMinor(record->m_nSeconds);
        record->m_nMinorsPerMajor = ::GetTimebaseMajor(record->m_nSeconds);
    }
    UpdateAllViews(HINT_TIMEBASES_SAVED);
}

const CTimebaseInfo* CNyxarDoc::FindTimebase(int seconds) const
{
    for (const std::unique_ptr<CTimebaseInfo>& record : m_timebases)
    {
        if (record->m_nSeconds == seconds)
            return record.get();
    }
    return nullptr;
}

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

bool CNyxarDoc::GetTimebaseFlag(int seconds) const
{
    const CTimebaseInfo* record = FindTimebase(seconds);
    return record && record->m_bModified;
}
