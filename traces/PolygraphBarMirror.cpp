// The trace-level half of the trace-pane bar: the grid's reports become document operations carrying a
// fresh montage Trace, with the optional propagation of an edit to the rows of the same data type, the
// adoption of filters by a row with a new input, and the drops of inputs from the configuration grids.

#include "traces/PolygraphBar.h"

#include "foundation/SettingsAccessors.h"
#include "grid/DragInfo.h"
#include "grid/GridMessages.h"
#include "platform/NumberText.h"
#include "platform/com/ClassRegistry.h"
#include "res/BroadcastCodes.h"
#include "res/FrameMessages.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "traces/PolyDisplayChange.h"
#include "traces/PolyGridNotify.h"

#include <QCheckBox>
#include <cmath>
#include <optional>

namespace
{
// Puts the edited row's value of one column into a Trace; the columns that hold no value of their own
// (Input, Upper, Lower, Numeric) put nothing. Results are not looked at.
void OverwriteProperty(IQvTrace* t, int columnId, const CPolyTraceCommonInfo& r, bool gridByDivisions)
{
    switch (columnId)
    {
    case POLY_COLUMN_NAME:
        t->SetLabel(r.GetLabel());
        break;
    case POLY_COLUMN_SIGN:
        t->SetSign(r.GetSign());
        break;
    case POLY_COLUMN_REF:
        t->SetReferenceName(r.GetReferenceName());
        break;
    case POLY_COLUMN_COLOUR:
        t->SetColour(r.GetColour());
        break;
    case POLY_COLUMN_ZOOM:
        t->SetZoom(r.GetZoom());
        break;
    case POLY_COLUMN_SIZE:
        t->SetSize(r.GetSize());
        break;
    case POLY_COLUMN_GRIDS:
        if (gridByDivisions)
            t->SetGridDivisions(static_cast<std::int32_t>(std::trunc(r.GetGrid())));
        else
            t->SetGridSpacing(r.GetGrid());
        break;
    case POLY_COLUMN_POLARITY:
        t->SetPolarity(r.GetPolarity());
        break;
    case POLY_COLUMN_HIGH_PASS:
        t->SetHighPass(r.GetHighPass());
        break;
    case POLY_COLUMN_LOW_PASS:
        t->SetLowPass(r.GetLowPass());
        break;
    case POLY_COLUMN_NOTCH:
        t->SetNotch(r.GetNotch() ? GetNotchValue() : 0);
        break;
    case POLY_COLUMN_CLIP:
        t->SetClip(r.GetClip() ? VARIANT_TRUE : VARIANT_FALSE);
        break;
    case POLY_COLUMN_AUTO_SCALE:
        t->SetAutoScale(r.GetAutoScale() ? VARIANT_TRUE : VARIANT_FALSE);
        break;
    case POLY_COLUMN_OFFSET:
        t->SetOffset(r.GetOffset() ? 1 : 0);
        break;
    default:
        break;
    }
}
} // namespace

ComPtr<IQvTrace> CPolygraphBar::NewTrace() const
{
    ComPtr<IQvTrace> trace;
    if (FAILED(m_registry.CreateInstance(kTraceProgId, &trace)))
        return nullptr;
    return trace;
}

void CPolygraphBar::WriteRow(int row, IQvTrace* trace)
{
    m_grid->Rows().SaveRowToTrace(row, trace, m_grid->IsGridByDivisions());
}

bool CPolygraphBar::ReadBack(int row, IQvTrace* trace)
{
    CPolyTraceCommonInfo* record = m_grid->GetRow(row);
    if (!record)
        return false;
    const CPolyTraceCommonInfo before = *record;
    try
    {
        m_grid->Rows().ApplyTraceToRow(row, trace, m_grid->IsGridByDivisions());
        return true;
    }
    catch (const ComError&)
    {
        // A row half read from a Trace would show settings the document never received.
        *record = before;
        m_grid->InvalidateRow(row);
        return false;
    }
}

LRESULT CPolygraphBar::OnPolyGridNotify(WPARAM code, LPARAM data)
{
    if (!m_document)
        return 0;
    const int row = static_cast<int>(data);
    switch (static_cast<int>(code))
    {
    case PGN_CELL_CHANGED:
    case PGN_ROW_REBUILT:
    case PGN_ROW_INSERTED:
    {
        const int edited = code == PGN_CELL_CHANGED ? PolyNotifyLow(data) : row;
        const ComPtr<IQvTrace> trace = NewTrace();
        if (!trace)
            return 0;
        WriteRow(edited, trace.Get());
        if (code == PGN_ROW_INSERTED)
        {
            m_document->TraceInserted(m_paneIndex, edited, trace.Get());
            return 0;
        }
        m_document->TraceChanged(m_paneIndex, edited, trace.Get());
        if (code == PGN_ROW_REBUILT)
            AdoptDataTypeFilters(edited);
        else if (m_applyToDataType->isChecked())
            PropagateCellChange(edited, PolyNotifyHigh(data));
        break;
    }
    case PGN_ROW_DELETED:
        m_document->TraceDeleted(m_paneIndex, row);
        break;
    case PGN_PANE_DELETED:
        if (const HWND frame = m_document->GetMainFrameWindow())
            PostMessage(frame, WM_DELETE_PANE, 10, m_paneIndex);
        break;
    case PGN_ROW_MOVED:
        m_document->TraceMoved(m_paneIndex, PolyNotifyLow(data), PolyNotifyHigh(data));
        break;
    default:
        break;
    }
    return 0;
}

void CPolygraphBar::PropagateCellChange(int row, int columnId)
{
    const CPolyTraceCommonInfo* edited = m_grid->GetRow(row);
    if (!edited)
        return;
    const std::string dataType = edited->GetInputDataTypeName();
    if (dataType.empty() || dataType == LoadString(IDS_DATATYPE_NONE))
        return;
    const bool gridByDivisions = m_grid->IsGridByDivisions();
    for (int other = 0; other < m_grid->Rows().GetRowCount(); ++other)
    {
        if (other == row)
            continue;
        const ComPtr<IQvTrace> trace = NewTrace();
        if (!trace)
            return;
        if (m_grid->GetRow(other)->GetInputDataTypeName() != dataType)
            continue;
        WriteRow(other, trace.Get());
        OverwriteProperty(trace.Get(), columnId, *edited, gridByDivisions);
        m_document->TraceChanged(m_paneIndex, other, trace.Get());
        // Reading a Trace back keeps a row's label, so a new name is given to the row itself; else the
        // document would show a name that the pane's rows, and so the saved layout, do not hold.
        if (columnId == POLY_COLUMN_NAME)
            m_grid->GetRow(other)->SetLabel(edited->GetLabel());
        // A Trace that cannot be read back ends the propagation: the rows after it keep their settings,
        // which is what the document holds for them.
        if (!ReadBack(other, trace.Get()))
            return;
    }
}

void CPolygraphBar::OnInputRenamed(const std::string& previous, const std::string& name)
{
    // A layout file holds the old name until it is saved again; a layout made from the configuration has
    // no file to keep in step.
    const bool edited = !m_document->GetTraceLayoutPath().empty();
    for (const int row : m_grid->RenameChannel(previous, name, edited))
        if (const ComPtr<IQvTrace> trace = NewTrace())
        {
            WriteRow(row, trace.Get());
            m_document->TraceChanged(m_paneIndex, row, trace.Get());
        }
}

void CPolygraphBar::OnInputSettingsChanged(const std::string& name)
{
    m_grid->RepaintRowsUsing(name);
    // The display describes a trace by its input (kind, limits, unit): rows showing it are sent again.
    for (int row = 0; row < m_grid->Rows().GetRowCount(); ++row)
    {
        const CPolyTraceCommonInfo* record = m_grid->GetRow(row);
        if (!record || (record->GetInputName() != name && record->GetReferenceName() != name))
            continue;
        if (const ComPtr<IQvTrace> trace = NewTrace())
        {
            WriteRow(row, trace.Get());
            m_document->TraceChanged(m_paneIndex, row, trace.Get());
        }
    }
}

void CPolygraphBar::OnTraceScaled(int scaledBy)
{
    const SPolyDisplayChange& change = m_document->GetDisplayChange();
    const int row = change.m_traceIndex;
    CPolyTraceCommonInfo* record = m_grid->GetRow(row);
    if (!record)
        return;
    // The record holds floats: the wheel's 0.8 is taken as 0.8, not as the float nearest to it, so that
    // repeated turns leave zooms a person can read in the grid and in the saved layout.
    const auto exact = [](float value) { return ParseLeadingDouble(FormatShortestFloat(value)); };
    const bool changed = scaledBy == kScaledByStep
                             ? record->ScaleBy(exact(change.m_scaleFactor), exact(change.m_scaleValue))
                             : record->TakeAutomaticZoom(exact(change.m_scaleFactor));
    if (!changed)
        return;
    // A ticked box's fit is what the layout asks for: the layout as saved still holds it.
    if (scaledBy != kScaledByAutoScaleBox)
        m_grid->Rows().SetModified(true);
    m_grid->InvalidateRow(row);
    if (const ComPtr<IQvTrace> trace = NewTrace())
    {
        WriteRow(row, trace.Get());
        m_document->TraceChanged(m_paneIndex, row, trace.Get());
    }
}

void CPolygraphBar::AdoptDataTypeFilters(int row)
{
    const CPolyTraceCommonInfo* record = m_grid->GetRow(row);
    if (!record)
        return;
    if (!record->IsAcType(record->GetChannelType()))
        return;
    const std::string dataType = record->GetInputDataTypeName();
    if (dataType.empty())
        return;

    struct Agreed
    {
        double highPass;
        double lowPass;
        bool notch;
    };
    std::optional<Agreed> first;
    bool sameHighPass = true;
    bool sameLowPass = true;
    bool sameNotch = true;
    for (int other = 0; other < m_grid->Rows().GetRowCount(); ++other)
    {
        const CPolyTraceCommonInfo* r = m_grid->GetRow(other);
        if (other == row || r->GetInputDataTypeName() != dataType)
            continue;
        if (!first)
        {
            first = Agreed{r->GetHighPass(), r->GetLowPass(), r->GetNotch()};
            continue;
        }
        sameHighPass = sameHighPass && r->GetHighPass() == first->highPass;
        sameLowPass = sameLowPass && r->GetLowPass() == first->lowPass;
        sameNotch = sameNotch && r->GetNotch() == first->notch;
    }
    if (!first)
        return;
    const ComPtr<IQvTrace> trace = NewTrace();
    if (!trace)
        return;
    WriteRow(row, trace.Get());
    if (sameHighPass)
        trace->SetHighPass(first->highPass);
    if (sameLowPass)
        trace->SetLowPass(first->lowPass);
    if (sameNotch)
        trace->SetNotch(first->notch ? 1 : 0);
    if (!sameHighPass && !sameLowPass && !sameNotch)
        return;
    m_document->TraceChanged(m_paneIndex, row, trace.Get());
    ReadBack(row, trace.Get());
}

void CPolygraphBar::DropChannel(const SDragInfo& drag)
{
    const int channelId = static_cast<int>(drag.m_sourceHandle);
    const bool control = drag.m_keyFlags & MouseKey::Control;
    const bool shift = drag.m_keyFlags & MouseKey::Shift;
    if (control)
        m_grid->SetRowInput(drag.m_rowIndex, channelId);
    else if (shift)
        m_grid->SetRowReference(drag.m_rowIndex, channelId);
    else
        m_grid->InsertChannelRow(drag.m_rowIndex, channelId);
}
