/*
 * Keeps a trend control in step with a document's trend layout. Document notices enter through
 * Notify and are sorted in Handle, which loads a layout, passes samples to its helpers or moves
 * new values from the helpers to the control. Each helper stores the handle of its graph in the
 * control, and that handle links the two sides. Control events travel the other way, through
 * OnControlEvent, and go out as broadcasts on the frame's document. Without a layout, most notices
 * have no effect, so a layout has to be applied before data can show.
 */
#include "trends/TrendBar.h"

#include "foundation/AppServices.h"
#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "res/BroadcastCodes.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "trends/ChannelTrendHelpers.h"
#include "trends/EpochTrendHelpers.h"
#include "trends/EventTrendHelper.h"
#include "trends/PolyTrendInfo.h"
#include "trends/StageTrendHelpers.h"
#include "trends/TrendDocument.h"
#include "trends/TrendLayout.h"

#include <QKeyEvent>
#include <QStyle>
#include <QWheelEvent>
#include <cmath>
#include <exception>
#include <vector>

namespace
{
// The cast picks the signed 32-bit variant type, whatever integer type ColourRef is.
Variant ColourVariant(ColourRef colour)
{
    return Variant(static_cast<std::int32_t>(colour));
}

// A one-dimensional array variant of 32-bit integers or of texts; empty when it cannot be made.
template <class T> Variant ArrayVariant(VARTYPE type, const std::vector<T>& elements)
{
    SafeArray* array = SafeArray::CreateVector(type, 0, static_cast<unsigned long>(elements.size()));
    if (!array)
        return Variant();
    // One element that fails gives up the whole array, which is destroyed here because no variant
    // holds it yet. The caller then gets an empty variant, never a partly filled array.
    for (std::size_t k = 0; k < elements.size(); ++k)
        if (FAILED(array->PutElement({static_cast<long>(k)}, &elements[k])))
        {
            SafeArray::Destroy(array);
            return Variant();
        }
    return Variant::Array(array);
}

Variant Texts(const std::vector<std::string>& texts)
{
    return ArrayVariant(VT_BSTR, texts);
}

// The body positions a position graph shows, in the order of their codes, and their colours.
constexpr std::array<std::int32_t, 5> kPositionColours = {0x0000FF, 0xFF0000, 0x00A000, 0xFF00FF, 0x0040A0};
// Runs parallel to kPositionColours: entry k of both describes the same position. Adding or moving
// a position means changing both, since AddGraph sends the label count as the number of steps for
// the two arrays.
constexpr std::array<unsigned, 5> kPositionLabels = {IDS_POSITION_RIGHT, IDS_POSITION_BACK, IDS_POSITION_LEFT,
                                                     IDS_POSITION_FRONT, IDS_POSITION_UPRIGHT};
} // namespace

CTrendBar::CTrendBar(const ClassRegistry& registry, DocumentResolver resolver, FrameDocument frameDocument,
                     QWidget* parent)
    : QWidget(parent), m_registry(registry), m_resolver(std::move(resolver)),
      m_frameDocument(std::move(frameDocument))
{
    setObjectName(QStringLiteral("trendBar"));
    // Lets the bar take the keyboard focus by click or tab, which focusInEvent and keyPressEvent
    // depend on.
    setFocusPolicy(Qt::StrongFocus);
    // Room for the time axis and a strip or two, as every bar's page has.
    setMinimumSize(120, 60);
}

CTrendBar::~CTrendBar() = default;

// Sets up the control before its events are connected, so the handler isn't called for these first
// settings. False means that there is no usable control; the bar itself can still be used and
// notified.
bool CTrendBar::CreateControl()
{
    try
    {
        if (!m_control.Create(m_registry, this, rect()))
            return false;
        m_control.SetAutoScroll(false);
        m_control.SetBorderStyle(2);
        // The handler holds a bare this, so it must not be called once the bar is gone. ComError
        // is stopped inside it, so a failing call back into the control doesn't travel out through
        // the control's own event code.
        m_control.ConnectEvents(DIID_TrendControlEvents,
                                [this](DISPID id, std::span<const Variant> arguments)
                                {
                                    try
                                    {
                                        OnControlEvent(id, arguments);
                                    }
                                    catch (const ComError&)
                                    {
                                    }
                                });
        return true;
    }
    catch (const std::exception&)
    {
        // The bar shows nothing, but it still follows the document.
        return false;
    }
}

// Null for a null document and for a bar built without a resolver, so callers test the result
// alone.
ITrendViewDocument* CTrendBar::Resolve(CNyxarDoc* document) const
{
    return document && m_resolver ? m_resolver(document) : nullptr;
}

// Only ComError is held back here. What Handle had done before the failure stays done, and the
// remaining steps of that notice are skipped.
void CTrendBar::Notify(CNyxarDoc* document, int code, std::intptr_t parameter)
{
    m_document = document;
    // A call the control fails leaves the view as far as it got; the document and the other bars go on.
    try
    {
        Handle(document, code, parameter);
    }
    catch (const ComError&)
    {
    }
}

// What parameter means depends on the code: a number, a graph index, a length of data or a pointer
// to a record or window. Pointers are read during the call and not kept by this class, so the
// sender needs to keep them valid only until Notify returns.
void CTrendBar::Handle(CNyxarDoc* document, int code, std::intptr_t parameter)
{
    switch (code)
    {
    case DN_TREND_VIEW_RESET:
        // With the length at 0, graphs added after the reset load no old values. Dropping the
        // layout makes the notices that need one do nothing until another is applied.
        m_dataLength = 0;
        m_control.ClearGraphs();
        m_layout.reset();
        break;
    case DN_TREND_CONTROL_OPTION:
        m_control.SetMode(static_cast<std::int32_t>(parameter));
        break;
    case DN_TREND_LAYOUT_LOADED:
        // A layout loaded under another number is not this bar's and leaves its graphs alone.
        if (parameter == m_layoutNumber)
            ApplyTrendLayout(document);
        break;
    case DN_TREND_DATA_AVAILABLE:
        ReadNewData(static_cast<int>(parameter));
        break;
    case DN_TREND_VALUE:
        if (ITrendViewDocument* services = Resolve(document); services && m_layout)
        {
            int epoch = 0;
            float value = 0.0f;
            int count = 0;
            // The notice names only the channel code; the sample itself has to be fetched from the
            // document. The zeros above stand if the call writes nothing.
            services->GetLastTrendSample(static_cast<int>(parameter), &epoch, &value, &count);
            m_layout->DispatchValue(static_cast<std::uint32_t>(parameter), epoch, value, count);
        }
        break;
    case DN_EPOCH_VALUES:
        if (const auto* record = reinterpret_cast<const SEpochValues*>(parameter); record && m_layout)
        {
            // One epoch record feeds several graphs: the spectrum takes it whole, and the five
            // averages take one value each, under their own codes and with a count of 1.
            m_layout->DispatchSpectrum(*record);
            m_layout->DispatchValue(CTrendLayout::kEmgCode, record->m_epoch, record->m_avgEmg, 1);
            m_layout->DispatchValue(CTrendLayout::kRemCode, record->m_epoch, record->m_rem, 1);
            m_layout->DispatchValue(CTrendLayout::kAlphaCode, record->m_epoch, record->m_alpha, 1);
            m_layout->DispatchValue(CTrendLayout::kDeltaCode, record->m_epoch, record->m_delta, 1);
            m_layout->DispatchValue(CTrendLayout::kCpapCode, record->m_epoch, record->m_cpap, 1);
        }
        break;
    case DN_TREND_EVENT_WINDOW:
        if (const auto* window = reinterpret_cast<const STrendWindow*>(parameter))
            ShowEventWindow(window->start, window->length);
        break;
    case DN_TREND_HYPNOGRAM_WINDOW:
        if (const auto* window = reinterpret_cast<const STrendWindow*>(parameter))
            ShowHypnogramWindow(window->start, window->length);
        break;
    case DN_TREND_GRAPH_CHANGED:
        if (ITrendViewDocument* services = Resolve(document))
        {
            std::string text;
            // An index of -1 means that no graph is selected, and nothing is rebuilt.
            if (const int index = services->GetSelectedTrendGraph(&text); index != -1)
                RebuildGraph(index, text);
        }
        break;
    case DN_TREND_GRAPH_ADDED:
        // The blank graph goes in at the same index in the layout and in the control, so the two
        // orders stay alike. A null helper means the layout refused it, and the control is then
        // not touched.
        if (m_layout)
            if (CTrendHelper* helper = m_layout->InsertBlankGraph(static_cast<int>(parameter)))
                helper->SetGraphHandle(m_control.AddGraph(static_cast<std::int32_t>(parameter), helper->GetSize()));
        break;
    case DN_TREND_GRAPH_REMOVED:
        // The layout goes first because it gives back the handle that the control needs. With -1
        // there is no graph to take out of the control.
        if (m_layout)
            if (const int handle = m_layout->RemoveGraph(static_cast<int>(parameter)); handle != -1)
                m_control.RemoveGraph(handle);
        break;
    case DN_EPOCH_LENGTH:
        if (ITrendViewDocument* services = Resolve(document))
            m_epochLength = services->GetEpochLength();
        break;
    case DN_TREND_GRID_MARKERS:
        if (m_layout)
            m_control.SetShowGrid(m_layout->GetShowGrid());
        break;
    case DN_TREND_GRID_COLOUR:
        if (m_layout)
            m_control.SetGridColour(m_layout->GetGridColour());
        break;
    case DN_TREND_CURSOR_COLOUR:
        if (m_layout)
            m_control.SetCursorColour(m_layout->GetCursorColour());
        break;
    case DN_TREND_BACKGROUND_COLOUR:
        if (m_layout)
            m_control.SetBackColour(m_layout->GetBackgroundColour());
        break;
    default:
        break;
    }
}

// The position counter goes back with the graphs, so the next layout fills the control from the
// top.
void CTrendBar::RemoveAllGraphs()
{
    m_control.ClearGraphs();
    m_nextPosition = 0;
}

// Clears the control before looking for the document, so the old graphs are gone even when no
// layout can be had. The general settings are then sent ahead of the graphs.
void CTrendBar::ApplyTrendLayout(CNyxarDoc* document)
{
    RemoveAllGraphs();
    ITrendViewDocument* services = Resolve(document);
    if (!services)
        return;
    m_layout = services->GetTrendLayout(m_layoutNumber);
    if (!m_layout)
        return;
    m_control.SetLabelWidth(m_layout->GetLabelWidth());
    m_control.SetShowGrid(m_layout->GetShowGrid());
    m_control.SetGridColour(m_layout->GetGridColour());
    m_control.SetCursorColour(m_layout->GetCursorColour());
    m_control.SetBackColour(m_layout->GetBackgroundColour());
    // The position moves on only when the control took the graph, so a refused one leaves no gap:
    // if the second of three is refused, the third stands at position 1.
    for (int index = 0; index < m_layout->GetGraphCount(); ++index)
        if (AddGraph(*m_layout->GetGraph(index), m_nextPosition))
            ++m_nextPosition;
}

// Picks the control's add call by kind and by helper class together: the kind says which graph is
// wanted, and the cast gives access to its settings. A helper whose class and kind don't match
// falls through to the plain graph at the end. Where a line graph passes a sample rate, the graphs
// with one value per epoch pass the epoch length negated, so 30 s goes out as -30. The result is
// false when the control gave no graph.
bool CTrendBar::AddGraph(CTrendHelper& helper, int position)
{
    const int kind = helper.GetKind();
    const float size = helper.GetSize();
    const ColourRef colour = helper.GetColour();
    std::int32_t handle = -1;
    // Cleared for stepped channels, events and plain graphs, which don't get their existing values
    // through AppendExistingValues.
    bool withValues = true;
    if (const auto* line = dynamic_cast<const CLinearTrendHelper*>(&helper); line && kind == TREND_KIND_LINE)
        handle = m_control.AddLineGraph(position, line->GetSampleRate(), line->GetName(), line->GetLower(),
                                        line->GetUpper(), line->GetUnit(), line->GetClip() != 0, colour, size,
                                        line->GetGrid());
    else if (const auto* step = dynamic_cast<const CStepTrendHelper*>(&helper); step && kind == TREND_KIND_STEP)
    {
        // A stepped channel without step labels (one taken from a study) has nothing to show its steps by.
        if (step->GetStepLabelCount() == 0)
            return false;
        std::vector<std::string> labels;
        for (int k = 0; k < step->GetStepLabelCount(); ++k)
            labels.push_back(step->GetStepLabel(k));
        handle = m_control.AddStepGraph(position, step->GetSampleRate(), step->GetName(), step->GetStepLabelCount(),
                                        ColourVariant(colour), Texts(labels), size, step->GetGrid());
        withValues = false;
    }
    else if (const auto* events = dynamic_cast<const CEventTrendHelper*>(&helper); events && kind == TREND_KIND_EVENT)
    {
        handle = m_control.AddEventGraph(position, events->GetDisplayName(), colour, size);
        withValues = false;
        // Events are loaded in this branch, from time 0 to the span reached so far, because they
        // are pairs of doubles and can't use the float path below. The handle is stored before the
        // query, and a graph that could not be made is not queried.
        helper.SetGraphHandle(handle);
        const double* pairs = nullptr;
        if (const int count = handle != -1 ? helper.QueryEvents(0, m_eventSpan, &pairs) : 0; count != 0 && pairs)
            m_control.AppendEvents(handle, pairs, count);
    }
    else if (const auto* hypnogram = dynamic_cast<const CHypnogramTrendHelper*>(&helper);
             hypnogram && kind == TREND_KIND_HYPNOGRAM)
        handle = m_control.AddHypnogramGraph(position, hypnogram->GetDisplayName(), -hypnogram->GetEpochLength(),
                                             size, hypnogram->GetAgeClass(), hypnogram->GetStagingFlag(),
                                             hypnogram->GetDisplayMode());
    else if (const auto* spectrum = dynamic_cast<const CSpectrumTrendHelper*>(&helper);
             spectrum && kind == TREND_KIND_SPECTRUM)
        handle = m_control.AddSpectrumGraph(position, spectrum->GetDisplayName(), -spectrum->GetEpochLength(), size);
    else if (const auto* average = dynamic_cast<const CMaxValueTrendHelper*>(&helper); average && IsAverageKind(kind))
        handle = m_control.AddAverageGraph(position, average->GetDisplayName(), -average->GetEpochLength(),
                                           average->GetMax(), colour, size);
    else if (const auto* positions = dynamic_cast<const CPositionTrendHelper*>(&helper);
             positions && kind == TREND_KIND_POSITION)
    {
        std::vector<std::string> labels;
        for (unsigned id : kPositionLabels)
            labels.push_back(LoadString(id));
        // Takes its step colours from the table, one for each position, instead of the helper's
        // single colour.
        handle = m_control.AddStepGraph(
            position, -m_epochLength, positions->GetDisplayName(), static_cast<std::int32_t>(labels.size()),
            ArrayVariant(VT_I4, std::vector<std::int32_t>(kPositionColours.begin(), kPositionColours.end())),
            Texts(labels), size, positions->GetGridFlag());
        m_control.AttachState(handle);
    }
    else if (const auto* light = dynamic_cast<const CStageLightTrendHelper*>(&helper);
             light && kind == TREND_KIND_STAGE_LIGHT)
    {
        // Two steps, with the labels in the order of the values the helper gives: 0 is off and 1
        // is on.
        handle = m_control.AddStepGraph(position, -m_epochLength, light->GetDisplayName(), 2, ColourVariant(colour),
                                        Texts({LoadString(IDS_OFF), LoadString(IDS_ON)}), size, light->GetGridFlag());
        m_control.AttachState(handle);
    }
    else if (const auto* cpap = dynamic_cast<const CCPAPTrendHelper*>(&helper); cpap && kind == TREND_KIND_AVG_CPAP)
        handle = m_control.AddLineGraph(position, -kTrendEpochSeconds, cpap->GetDisplayName(), cpap->GetLower(),
                                        cpap->GetUpper(), std::string(), true, colour, size, cpap->GetGrid());
    else
    {
        // Blank space, TcCO2 and heart rate, and anything else: a plain graph.
        handle = m_control.AddGraph(position, size);
        withValues = false;
    }
    // Has to come before the values are appended, since AppendExistingValues takes the handle from
    // the helper. A failed add stores -1 here, replacing any handle from an earlier graph.
    helper.SetGraphHandle(handle);
    if (handle != -1 && withValues)
        AppendExistingValues(helper);
    return handle != -1;
}

// Brings a new graph up to the data already announced. For the stage and spectrum helpers this
// read also moves their cursor, so the next ReadNewData carries on after these values instead of
// sending them twice.
void CTrendBar::AppendExistingValues(CTrendHelper& helper)
{
    // Nothing has been announced since the last reset, so there is nothing to catch up on.
    if (m_dataLength <= 0)
        return;
    const float* values = nullptr;
    if (const int count = helper.GetValues(0, m_dataLength, &values); count > 0 && values)
        m_control.AppendValues(helper.GetGraphHandle(), values, count);
}

void CTrendBar::ReadNewData(int upTo)
{
    // Kept even without a layout, so that a layout applied later loads its graphs up to this
    // point.
    m_dataLength = upTo;
    if (!m_layout)
        return;
    const int span = m_eventSpan;
    // Grows in whole steps: a span that is two and a half steps short gains three. The control is
    // told once, after the loop, and only if the span changed.
    while (m_eventSpan < upTo)
        m_eventSpan += kSpanStep;
    if (m_eventSpan != span)
        m_control.SetTimeSpan(m_eventSpan);
    for (int index = 0; index < m_layout->GetGraphCount(); ++index)
    {
        CTrendHelper& helper = *m_layout->GetGraph(index);
        const int handle = helper.GetGraphHandle();
        // Event graphs deliver pairs of doubles and are finished here; the float path below is for
        // the others.
        if (helper.IsEventGraph())
        {
            const double* pairs = nullptr;
            if (const int count = helper.TakePendingEvents(upTo, &pairs); count > 0 && pairs)
                m_control.AppendEvents(handle, pairs, count);
            continue;
        }
        const float* values = nullptr;
        // Preset because a helper need not write it: the spectrum helper leaves it alone, and its
        // rows are then appended.
        int firstIndex = -1;
        const int count = helper.GetNewValues(upTo, &values, &firstIndex);
        // Also passes over the hypnogram, whose GetNewValues gives 0; its values come through
        // ShowHypnogramWindow.
        if (count <= 0 || !values)
            continue;
        // Any other index replaces values from there on: a stage light graph moved back to epoch
        // 12 overwrites from 12 instead of growing by epochs it already shows.
        if (firstIndex == -1)
            m_control.AppendValues(handle, values, count);
        else
            m_control.SetValues(handle, values, count, firstIndex);
    }
}

void CTrendBar::ShowEventWindow(double start, double length)
{
    if (!m_layout)
        return;
    // Has to run before the loop, which collects from each event helper what this load added.
    m_layout->LoadEventsFromSource(start, length);
    for (int index = 0; index < m_layout->GetGraphCount(); ++index)
    {
        auto* events = dynamic_cast<CEventTrendHelper*>(m_layout->GetGraph(index));
        if (!events)
            continue;
        std::vector<double> pairs;
        const int count = events->TakeAddedEvents(&pairs);
        // The range is set even when the window brought no events. In that case SetEvents isn't
        // called, so the graph moves to the window without being given a new list.
        m_control.SetGraphTimeRange(events->GetGraphHandle(), start, length);
        // The count is in events and the call wants doubles, so 3 events are sent as 6.
        if (count > 0)
            m_control.SetEvents(events->GetGraphHandle(), pairs.data(), 2 * count);
    }
}

void CTrendBar::ShowHypnogramWindow(double start, double length)
{
    if (!m_layout)
        return;
    int handle = -1;
    int firstEpoch = 0;
    int epochCount = 0;
    std::vector<float> values;
    // The layout finds the hypnogram and reports its handle, the first epoch and the number of
    // epochs. The values are written from that epoch on, so showing a window twice doesn't
    // lengthen the graph.
    if (m_layout->GetHypnogramData(start, length, &handle, &firstEpoch, &epochCount, &values))
        m_control.SetValues(handle, values.data(), epochCount, firstEpoch);
}

// Takes changed settings into an existing graph. If the layout replaced the helper, the control's
// graph is removed and a new one is added at the same index; otherwise the existing graph is only
// updated. An index outside the layout is ignored.
void CTrendBar::RebuildGraph(int index, const std::string& graphXml)
{
    if (!m_layout || index < 0 || index >= m_layout->GetGraphCount())
        return;
    // Read before the replacement, because the new helper doesn't stand for the graph still in the
    // control, and the old handle is needed to remove it.
    const int handle = m_layout->GetGraph(index)->GetGraphHandle();
    if (m_layout->ReplaceGraphFromXml(index, graphXml, 1))
    {
        m_control.RemoveGraph(handle);
        if (CTrendHelper* replaced = m_layout->GetGraph(index))
            AddGraph(*replaced, index);
    }
    else
        UpdateGraph(*m_layout->GetGraph(index));
}

// Mirrors the cases of AddGraph but keeps the graph, its handle and its values, and sends only
// settings. A kind without a branch here, such as blank space, is left as it is. A kind added to
// AddGraph needs its branch here too, or its changed settings won't reach the control.
void CTrendBar::UpdateGraph(CTrendHelper& helper)
{
    const int kind = helper.GetKind();
    const int handle = helper.GetGraphHandle();
    const float size = helper.GetSize();
    const ColourRef colour = helper.GetColour();
    if (const auto* line = dynamic_cast<const CLinearTrendHelper*>(&helper); line && kind == TREND_KIND_LINE)
        m_control.UpdateLineGraph(handle, line->GetLower(), line->GetUpper(), line->GetClip() != 0, colour, size,
                                  line->GetGrid());
    else if (const auto* step = dynamic_cast<const CStepTrendHelper*>(&helper); step && kind == TREND_KIND_STEP)
        m_control.UpdateStepGraph(handle, ColourVariant(colour), size, step->GetGrid());
    else if (kind == TREND_KIND_EVENT)
        m_control.UpdateEventGraph(handle, colour, size);
    else if (const auto* hypnogram = dynamic_cast<const CHypnogramTrendHelper*>(&helper);
             hypnogram && kind == TREND_KIND_HYPNOGRAM)
        m_control.UpdateHypnogramGraph(handle, size, hypnogram->GetAgeClass(), hypnogram->GetStagingFlag(),
                                       hypnogram->GetDisplayMode());
    else if (kind == TREND_KIND_SPECTRUM)
        m_control.UpdateSpectrumGraph(handle, size);
    else if (const auto* average = dynamic_cast<const CMaxValueTrendHelper*>(&helper); average && IsAverageKind(kind))
        m_control.UpdateAverageGraph(handle, average->GetMax(), colour, size);
    else if (const auto* positions = dynamic_cast<const CPositionTrendHelper*>(&helper);
             positions && kind == TREND_KIND_POSITION)
        m_control.UpdateStepGraph(handle, ColourVariant(colour), size, positions->GetGridFlag());
    else if (const auto* light = dynamic_cast<const CStageLightTrendHelper*>(&helper);
             light && kind == TREND_KIND_STAGE_LIGHT)
        m_control.UpdateStepGraph(handle, ColourVariant(colour), size, light->GetGridFlag());
    else if (const auto* cpap = dynamic_cast<const CCPAPTrendHelper*>(&helper); cpap && kind == TREND_KIND_AVG_CPAP)
        m_control.UpdateLineGraph(handle, cpap->GetLower(), cpap->GetUpper(), true, colour, size, cpap->GetGrid());
}

// Applies a change to the selected time window and then shows the graph again from epoch 0. Only
// the first helper of the given class is handled, and nothing happens without a selection. The
// window is in seconds with its end included: 60 to 149 covers epochs 2 to 4.
template <class Helper, class Set, class Count>
void CTrendBar::SetForWindow(Set set, Count count)
{
    if (!m_layout || m_windowStart == -1 || m_windowEnd == -1)
        return;
    for (int index = 0; index < m_layout->GetGraphCount(); ++index)
        if (auto* helper = dynamic_cast<Helper*>(m_layout->GetGraph(index)))
        {
            // Epochs of 30 s, whatever the epoch length.
            set(*helper, m_windowStart / kTrendEpochSeconds, m_windowEnd / kTrendEpochSeconds);
            // Counted after the change has been written, and the values are read after it as well,
            // so the graph shows the new state. A count of 40 reads 1200 seconds.
            const int epochs = count(*helper);
            m_control.SetGraphTimeRange(helper->GetGraphHandle(), 0, epochs);
            const float* values = nullptr;
            if (const int read = helper->GetValues(0, epochs * kTrendEpochSeconds, &values); read > 0 && values)
                m_control.AppendValues(helper->GetGraphHandle(), values, read);
            return;
        }
}

void CTrendBar::SetPositionForWindow(int value)
{
    SetForWindow<CPositionTrendHelper>(
        [value](CPositionTrendHelper& helper, int first, int last) { helper.SetPosition(value, first, last); },
        [](const CPositionTrendHelper& helper) { return helper.GetSummaryCount(); });
}

// The count is the helper's next unread epoch, so the graph is shown again only as far as it had
// been read. Epochs beyond that get their flag in the study and appear with later reads.
void CTrendBar::SetStageLightForWindow(bool on)
{
    SetForWindow<CStageLightTrendHelper>(
        [on](CStageLightTrendHelper& helper, int first, int last) { helper.SetStageLight(on, first, last); },
        [](const CStageLightTrendHelper& helper) { return helper.GetNextEpoch(); });
}

// Goes to the frame's document, not to the one last seen in Notify. m_sender goes along with the
// notice, and nothing is sent when no document resolves.
void CTrendBar::BroadcastFromBar(int code, std::intptr_t parameter)
{
    if (ITrendViewDocument* services = Resolve(m_frameDocument ? m_frameDocument() : nullptr))
        services->Broadcast(code, parameter, m_sender);
}

void CTrendBar::OnControlEvent(DISPID id, std::span<const Variant> arguments)
{
    // An argument the control didn't send reads as 0, so no case below has to check how many
    // arrived.
    const auto argument = [arguments](std::size_t i) { return i < arguments.size() ? arguments[i].ToInt32() : 0; };
    switch (id)
    {
    case DISPID_TRENDEVENT_GRAPH_MOVED:
    {
        const int from = argument(0);
        const int to = argument(1);
        // The layout follows the view, so that the editor's later rows name the same graphs in both.
        if (m_layout)
            m_layout->MoveGraph(from, to);
        // Packs both rows into one number, from in the low 16 bits and to in the high 16: a move
        // from 2 to 5 gives 0x00050002. The unsigned cast keeps a large row from being shifted
        // into a sign bit.
        BroadcastFromBar(DN_TREND_GRAPH_MOVED,
                         static_cast<std::intptr_t>((from & 0xFFFF) | (static_cast<std::uint32_t>(to & 0xFFFF) << 16)));
        break;
    }
    case DISPID_TRENDEVENT_GRAPH_SIZES_CHANGED:
        // Strictly fewer than the limit, since one entry past the heights is needed for the
        // closing -1. With three graphs, entries 0 to 3 are preset, the control writes its
        // heights, and entry 3 is set to -1 again.
        if (m_layout && m_layout->GetGraphCount() < kMaxReportedGraphs)
        {
            // A -1 ends the heights, whatever the control writes before it.
            const auto count = static_cast<std::size_t>(m_layout->GetGraphCount());
            std::fill(m_graphSizes.begin(), m_graphSizes.begin() + static_cast<std::ptrdiff_t>(count) + 1, -1.0f);
            m_control.GetGraphSizes(m_graphSizes.data());
            m_graphSizes[count] = -1.0f;
            // Sends the address of a member array, so it stays valid after this event, but the
            // next change of sizes overwrites its contents.
            BroadcastFromBar(DN_TREND_GRAPH_SIZES, reinterpret_cast<std::intptr_t>(m_graphSizes.data()));
        }
        break;
    case DISPID_TRENDEVENT_LABEL_WIDTH_CHANGED:
        if (m_layout)
            m_layout->SetLabelWidth(argument(0));
        break;
    case DISPID_TRENDEVENT_GRAPH_DOUBLE_CLICK:
        BroadcastFromBar(DN_TREND_GRAPH_FOCUSED, argument(1));
        break;
    case DISPID_TRENDEVENT_TIME_WINDOW_SELECTED:
        // A start of -1 drops the selection, and both ends are cleared because SetForWindow tests
        // each of them. Otherwise the end is the last second inside the window: start 60 and
        // length 90 give 149.
        if (const int start = argument(0); start == -1)
            m_windowStart = m_windowEnd = -1;
        else
        {
            m_windowStart = start;
            m_windowEnd = start + argument(1) - 1;
        }
        break;
    case DISPID_TRENDEVENT_GRAPH_CONTEXT:
        // The focus notice counts graphs from 1, so the row in this event is raised by one: row 0
        // goes out as 1.
        BroadcastFromBar(DN_TREND_GRAPH_FOCUSED, argument(0) + 1);
        break;
    default:
        break;
    }
}

// A wheel step of 120 gives 1.1, 240 gives 1.21 and -120 about 0.91, so a step forward and a step
// back cancel out. A result that overflows or falls to 0 becomes 1, which leaves the zoom
// unchanged.
double CTrendBar::ZoomFactor(int delta)
{
    const double factor = std::pow(1.1, delta / 120.0);
    return std::isfinite(factor) && factor > 0.0 ? factor : 1.0;
}

void CTrendBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Null when there is no control window, as after a failed CreateControl; the bar then resizes
    // alone.
    if (QWidget* window = m_control.GetControlWindow())
    {
        window->setGeometry(0, 0, width(), height());
        window->update();
    }
}

void CTrendBar::wheelEvent(QWheelEvent* event)
{
    // Only the band of the time axis at the top zooms; elsewhere the wheel goes on to the dock.
    const int y = static_cast<int>(event->position().y());
    // The band is as high as the current style's scroll bar is thick, so it changes with the
    // style.
    const int band = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int delta = event->angleDelta().y();
    // A purely horizontal wheel movement has a delta of 0 here and is passed on as well.
    if (y >= 0 && y < band && delta != 0)
    {
        try
        {
            m_control.Zoom(static_cast<float>(ZoomFactor(delta)));
        }
        catch (const ComError&)
        {
        }
        // Accepted even if the zoom failed, so a wheel turn over the time axis doesn't also scroll
        // the parent.
        event->accept();
        return;
    }
    event->ignore();
}

// Tells the document which graph is selected as soon as the bar gets the focus. No selection, or a
// control that can't answer, is reported as -1.
void CTrendBar::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    std::int32_t selected = 0;
    try
    {
        m_control.GetSelectedGraph(&selected);
    }
    catch (const ComError&)
    {
        // Set again because the call may have written a number before it failed.
        selected = 0;
    }
    BroadcastFromBar(DN_TREND_GRAPH_FOCUSED, selected > 0 ? selected : -1);
}

void CTrendBar::keyPressEvent(QKeyEvent* event)
{
    // Only F1 alone opens the help topic; with a modifier held, and for every other key, the base
    // class decides.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier)
    {
        ShowContextHelp(this, kHelpTopic);
        return;
    }
    QWidget::keyPressEvent(event);
}

// The channel list answers a text index with its first channel of exactly that name.
ComPtr<IQvStoredChannel> CTrendBar::FindStoredChannel(const std::string& name, IQvStudyStore* study)
{
    ComPtr<IQvChannelList> channels;
    ComPtr<IQvStoredChannel> channel;
    // The order of the tests matters: each pointer is checked before it is used. A missing study,
    // an unreadable list and a name that isn't found all end in the same empty pointer, so the
    // caller can't tell them apart.
    if (!study || FAILED(study->GetChannels(channels.Put())) || !channels ||
        FAILED(channels->Item(Variant(name), channel.Put())))
        return {};
    return channel;
}
