/*
 * Moves one compact trace row between memory and a Trace object, one property call at a time. The
 * channels are resolved first on reading, because the sign and range steps depend on what was
 * found. Nothing is rolled back on writing: when a call raises, the properties before it stay
 * written.
 */
#include "traces/PolyTraceInfo.h"

#include "traces/TraceProperties.h"

namespace
{
// The record keeps a pointer to these rules, not a copy, so they have static storage and outlive
// the rows.
const STraceRecordRules kRules{.m_type3IsAc = false,
                               .m_type4IsLinear = false,
                               .m_candidatesMatchRange = false,
                               .m_autoScaleAnyType = true,
                               .m_polarityAnyType = true,
                               .m_steppedGridAndFilters = false,
                               .m_linearLowerBelowUpper = true,
                               .m_zoomResetOnRangeTake = true,
                               .m_filtersOnlyForType0 = false,
                               .m_localeNumbers = false};
} // namespace

CPolyTraceInfo::CPolyTraceInfo(CChannelList* channelList) : CPolyTraceRecord(kRules, channelList)
{
}

CPolyTraceInfo::CPolyTraceInfo(IQvTrace* trace, CChannelList* channelList)
    : CPolyTraceRecord(kRules, channelList)
{
    using trace_property::Get;
    ThrowIfFailed(trace ? S_OK : E_POINTER);
    // Must precede the zoom and range reads: resolving a linear input takes the channel's own
    // range and resets the zoom to 1.0, which would overwrite values already read.
    ReadChannels(trace);
    m_size = Get(trace, &IQvTrace::GetSize);
    m_zoom = Get(trace, &IQvTrace::GetZoom);
    m_highPass = Get(trace, &IQvTrace::GetHighPass);
    m_lowPass = Get(trace, &IQvTrace::GetLowPass);
    m_notch = Get(trace, &IQvTrace::GetNotch) != 0;
    m_grid = Get(trace, &IQvTrace::GetGridSpacing);
    m_polarity = Get(trace, &IQvTrace::GetPolarity);
    m_clip = Get(trace, &IQvTrace::GetClip) != 0;
    m_autoScale = Get(trace, &IQvTrace::GetAutoScale) != 0;
    m_colour = Get(trace, &IQvTrace::GetColour);
    ReadSign(trace);
    // Replaces the channel's range taken during ReadChannels with the stored one.
    ReadRange(trace);
}

void CPolyTraceInfo::SaveToTrace(IQvTrace* trace) const
{
    using namespace trace_property;
    ThrowIfFailed(trace ? S_OK : E_POINTER);
    Put(trace, &IQvTrace::SetInputName, m_inputName);
    Put(trace, &IQvTrace::SetSize, m_size);
    Put(trace, &IQvTrace::SetColour, m_colour);
    Put(trace, &IQvTrace::SetZoom, m_zoom);
    Put(trace, &IQvTrace::SetClip, Switch16(m_clip));
    Put(trace, &IQvTrace::SetGridSpacing, m_grid);
    Put(trace, &IQvTrace::SetAutoScale, Switch16(m_autoScale));
    WriteRange(trace);
    WriteFilters(trace);
    WriteReference(trace);
}
