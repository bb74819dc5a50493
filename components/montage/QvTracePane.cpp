/*
 * Implements a pane: display values passed through the montage_detail helpers, and one trace
 * collection that the constructor makes. The layout reader sets the values first, then fills the
 * collection through the pointer that GetTraces returns.
 */
#include "components/montage/QvTracePane.h"

#include "components/montage/PropertyAccess.h"
#include "components/montage/QvCollection.h"

using namespace montage_detail;

// Made up front so that a new pane already has a collection to hand out; ReadPane calls Add on it
// without a null test. The id passed is that of the items' interface.
CQvTracePane::CQvTracePane() : m_traces(MakeComObject<CQvCollection>(IQvTrace::kIid))
{
}

HRESULT CQvTracePane::GetTraces(IQvCollection** traces)
{
    // Hands out the pane's own collection, not a copy, so a trace the caller adds becomes part of
    // the pane.
    return m_traces.CopyTo(traces);
}

HRESULT CQvTracePane::GetTimebase(std::int32_t* value)
{
    return ReadValue(m_timebase, value);
}

HRESULT CQvTracePane::SetTimebase(std::int32_t value)
{
    return WriteValue(m_timebase, value);
}

HRESULT CQvTracePane::GetBackgroundColour(std::int32_t* value)
{
    return ReadValue(m_backgroundColour, value);
}

HRESULT CQvTracePane::SetBackgroundColour(std::int32_t value)
{
    return WriteValue(m_backgroundColour, value);
}

HRESULT CQvTracePane::GetGridMarkers(VARIANT_BOOL* value)
{
    return ReadValue(m_gridMarkers, value);
}

HRESULT CQvTracePane::SetGridMarkers(VARIANT_BOOL value)
{
    // Leaves m_gridColour alone, so markers switched off and on again keep their colour.
    return WriteSwitch(m_gridMarkers, value);
}

HRESULT CQvTracePane::GetEpochMarkers(VARIANT_BOOL* value)
{
    return ReadValue(m_epochMarkers, value);
}

HRESULT CQvTracePane::SetEpochMarkers(VARIANT_BOOL value)
{
    return WriteSwitch(m_epochMarkers, value);
}

HRESULT CQvTracePane::GetGridColour(std::int32_t* value)
{
    return ReadValue(m_gridColour, value);
}

HRESULT CQvTracePane::SetGridColour(std::int32_t value)
{
    return WriteValue(m_gridColour, value);
}

HRESULT CQvTracePane::GetEpochColour(std::int32_t* value)
{
    return ReadValue(m_epochColour, value);
}

HRESULT CQvTracePane::SetEpochColour(std::int32_t value)
{
    return WriteValue(m_epochColour, value);
}

HRESULT CQvTracePane::GetCursorColour(std::int32_t* value)
{
    return ReadValue(m_cursorColour, value);
}

HRESULT CQvTracePane::SetCursorColour(std::int32_t value)
{
    return WriteValue(m_cursorColour, value);
}

HRESULT CQvTracePane::GetHeight(double* value)
{
    return ReadValue(m_height, value);
}

HRESULT CQvTracePane::SetHeight(double value)
{
    return WriteReal(m_height, value);
}
