/*
 * Copies a montage Trace into a plain struct and back, one tested property call per field. Reading
 * and writing go through the same properties in the same order, so whatever the struct holds
 * reaches the Trace it is written to. Both functions stop with ComError at the first failed call;
 * the offset alone may fail, and only while reading.
 */
#include "traces/TraceSnapshot.h"

#include "traces/TraceProperties.h"

STraceSnapshot ReadTraceSnapshot(IQvTrace* trace)
{
    using trace_property::Get;
    // A null Trace is turned into E_POINTER here, so callers see it as a ComError like any other
    // failure and the member calls below never go through a null pointer.
    ThrowIfFailed(trace ? S_OK : E_POINTER);
    STraceSnapshot s;
    s.m_isDerived = Get(trace, &IQvTrace::GetIsDerived);
    s.m_label = Get(trace, &IQvTrace::GetLabel);
    s.m_formula = Get(trace, &IQvTrace::GetFormula);
    s.m_inputName = Get(trace, &IQvTrace::GetInputName);
    s.m_referenceName = Get(trace, &IQvTrace::GetReferenceName);
    s.m_size = Get(trace, &IQvTrace::GetSize);
    s.m_colour = Get(trace, &IQvTrace::GetColour);
    s.m_zoom = Get(trace, &IQvTrace::GetZoom);
    s.m_clip = Get(trace, &IQvTrace::GetClip);
    s.m_gridDivisions = Get(trace, &IQvTrace::GetGridDivisions);
    s.m_upper = Get(trace, &IQvTrace::GetUpper);
    s.m_lower = Get(trace, &IQvTrace::GetLower);
    s.m_lowPass = Get(trace, &IQvTrace::GetLowPass);
    s.m_highPass = Get(trace, &IQvTrace::GetHighPass);
    s.m_notch = Get(trace, &IQvTrace::GetNotch);
    s.m_numeric = Get(trace, &IQvTrace::GetNumeric);
    s.m_sign = Get(trace, &IQvTrace::GetSign);
    s.m_polarity = Get(trace, &IQvTrace::GetPolarity);
    s.m_gridSpacing = Get(trace, &IQvTrace::GetGridSpacing);
    s.m_autoScale = Get(trace, &IQvTrace::GetAutoScale);
    // As for a row, a Trace that cannot answer the offset reads with it off.
    try
    {
        s.m_offset = Get(trace, &IQvTrace::GetOffset);
    }
    catch (const ComError&)
    {
        // Get throws before it can assign, so nothing half-read has to be undone.
        s.m_offset = 0;
    }
    return s;
}

void WriteTraceSnapshot(const STraceSnapshot& s, IQvTrace* trace)
{
    using trace_property::Put;
    ThrowIfFailed(trace ? S_OK : E_POINTER);
    // The properties are set one by one with no way back: when a call fails, those before it keep
    // their new values. The offset goes last and, unlike in reading, its failure is raised.
    Put(trace, &IQvTrace::SetIsDerived, s.m_isDerived);
    Put(trace, &IQvTrace::SetLabel, s.m_label);
    Put(trace, &IQvTrace::SetFormula, s.m_formula);
    Put(trace, &IQvTrace::SetInputName, s.m_inputName);
    Put(trace, &IQvTrace::SetReferenceName, s.m_referenceName);
    Put(trace, &IQvTrace::SetSize, s.m_size);
    Put(trace, &IQvTrace::SetColour, s.m_colour);
    Put(trace, &IQvTrace::SetZoom, s.m_zoom);
    Put(trace, &IQvTrace::SetClip, s.m_clip);
    Put(trace, &IQvTrace::SetGridDivisions, s.m_gridDivisions);
    Put(trace, &IQvTrace::SetUpper, s.m_upper);
    Put(trace, &IQvTrace::SetLower, s.m_lower);
    Put(trace, &IQvTrace::SetLowPass, s.m_lowPass);
    Put(trace, &IQvTrace::SetHighPass, s.m_highPass);
    Put(trace, &IQvTrace::SetNotch, s.m_notch);
    Put(trace, &IQvTrace::SetNumeric, s.m_numeric);
    Put(trace, &IQvTrace::SetSign, s.m_sign);
    Put(trace, &IQvTrace::SetPolarity, s.m_polarity);
    Put(trace, &IQvTrace::SetGridSpacing, s.m_gridSpacing);
    Put(trace, &IQvTrace::SetAutoScale, s.m_autoScale);
    Put(trace, &IQvTrace::SetOffset, s.m_offset);
}
