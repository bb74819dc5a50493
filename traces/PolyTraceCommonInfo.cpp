/*
 * Holds one trace row's settings, moves them to and from a trace object and changes its scale. The
 * constructor reads a trace as it stands, while LoadFromTrace applies a trace's settings to a row
 * that keeps its own input. Both save methods go through Write. Zooming depends on the channel
 * type: type 0 changes the zoom factor, type 1 changes the upper and lower limits, and other types
 * are left alone.
 */
#include "traces/PolyTraceCommonInfo.h"

#include "traces/TraceProperties.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
const STraceRecordRules kRules{.m_type3IsAc = true,
                               .m_type4IsLinear = true,
                               .m_candidatesMatchRange = true,
                               .m_autoScaleAnyType = false,
                               .m_polarityAnyType = false,
                               .m_steppedGridAndFilters = true,
                               .m_linearLowerBelowUpper = false,
                               .m_zoomResetOnRangeTake = false,
                               .m_filtersOnlyForType0 = true,
                               .m_localeNumbers = true};

constexpr double kMinZoom = 0.01;
constexpr double kMaxZoom = 10000.0;
constexpr double kDefaultRangeLimit = 10000.0;

// The rounding step for limits, chosen by the size of the range. The bounds are exclusive: a range
// of exactly 100 gets step 10, not 50.
double StepOfRange(double range)
{
    if (range > 5000)
        return 1000;
    if (range > 1000)
        return 500;
    if (range > 500)
        return 100;
    if (range > 100)
        return 50;
    if (range > 50)
        return 10;
    if (range > 10)
        return 5;
    if (range > 1)
        return 1;
    return 0.5;
}

// Grid divisions are whole numbers; a grid beyond the integer range is written as its largest value.
std::int32_t Divisions(double grid)
{
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    // Clamped before the cast, which would be undefined outside the integer range. Fractions are
    // dropped, so 4.9 becomes 4.
    return static_cast<std::int32_t>(std::trunc(std::clamp(grid, -kMax, kMax)));
}
} // namespace

CPolyTraceCommonInfo::CPolyTraceCommonInfo(CChannelList* channelList) : CPolyTraceRecord(kRules, channelList)
{
}

CPolyTraceCommonInfo::CPolyTraceCommonInfo(bool gridByDivisions, IQvTrace* trace, CChannelList* channelList)
    : CPolyTraceRecord(kRules, channelList)
{
    using trace_property::Get;
    // A null trace throws before anything is read.
    ThrowIfFailed(trace ? S_OK : E_POINTER);
    ReadChannels(trace);
    m_label = Get(trace, &IQvTrace::GetLabel);
    m_size = Get(trace, &IQvTrace::GetSize);
    m_zoom = Get(trace, &IQvTrace::GetZoom);
    m_highPass = Get(trace, &IQvTrace::GetHighPass);
    m_lowPass = Get(trace, &IQvTrace::GetLowPass);
    m_notch = Get(trace, &IQvTrace::GetNotch) != 0;
    m_grid = ReadGrid(trace, gridByDivisions);
    m_polarity = Get(trace, &IQvTrace::GetPolarity);
    m_clip = Get(trace, &IQvTrace::GetClip) != 0;
    m_autoScale = Get(trace, &IQvTrace::GetAutoScale) != 0;
    m_colour = Get(trace, &IQvTrace::GetColour);
    m_numeric = Get(trace, &IQvTrace::GetNumeric) != 0;
    ReadSign(trace);
    ReadRange(trace);
    // The offset read has a guard of its own: a Trace that cannot answer it reads with the switch off.
    try
    {
        m_offset = Get(trace, &IQvTrace::GetOffset) != 0;
    }
    catch (const ComError&)
    {
        m_offset = false;
    }
}

std::string CPolyTraceCommonInfo::GetDisplayName() const
{
    return m_label.empty() ? GetChannelsText() : m_label;
}

// Without a channel list the offset is forced off. With one, a row whose input is unresolved or
// not of type 0 keeps its present value, whichever way the switch is set.
void CPolyTraceCommonInfo::SetOffset(bool on)
{
    if (!GetChannelList())
        m_offset = false;
    else if (HasResolvedInput() && GetChannelType() == 0)
        m_offset = on;
}

void CPolyTraceCommonInfo::SetNumeric(bool on)
{
    if (HasResolvedInput())
        m_numeric = on;
}

void CPolyTraceCommonInfo::OnSteppedInput()
{
    m_notch = false;
    m_autoScale = false;
    m_numeric = false;
    m_clip = false;
}

void CPolyTraceCommonInfo::ApplyZoom(double zoom, double centre)
{
    const int type = GetChannelType();
    if (type == 0)
    {
        m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
        return;
    }
    if (type != 1)
        return;
    const double span = m_upper - m_lower;
    // This equals (zoom + 1) / 2, so only half of the change is applied: a zoom of 3 halves the
    // range. Limits 40 and 140 with centre 90 then give range 50, step 5 and new limits 65 and
    // 115.
    const double factor = zoom - (zoom - 1) / 2;
    const double range = span / factor;
    // A zoom of -1 or below would give no range at all.
    if (!(factor > 0) || !std::isfinite(range))
        return;
    // Two zero limits count as not set and are replaced by the default, which stays in the record.
    if (m_upperLimit == 0.0 && m_lowerLimit == 0.0)
    {
        m_upperLimit = kDefaultRangeLimit;
        m_lowerLimit = -kDefaultRangeLimit;
    }
    const double step = StepOfRange(range);
    double lo = centre - range / 2;
    // A range that starts at zero keeps its zero line, as long as the centre is zero or lies
    // within the new range.
    if ((centre == 0 && m_lower == 0) || (m_lower == 0 && centre >= 0 && range >= centre))
        lo = 0;
    else
        lo = step * std::trunc(lo / step + 0.5);
    if (centre >= 0 && lo < 0)
        lo = 0;
    double hi = step * std::trunc((lo + range) / step + 0.5);
    if (hi > m_upperLimit)
    {
        // The range is moved back inside the limit instead of being shortened: 80 to 120 with an
        // upper limit of 100 becomes 60 to 100. If the move passes the other limit, the clamping
        // further down trims it.
        lo -= hi - m_upperLimit;
        hi = m_upperLimit;
    }
    else if (lo < m_lowerLimit)
    {
        hi += m_lowerLimit - lo;
        lo = m_lowerLimit;
    }
    // Rounding can swallow a small zoom out. For 0 to 100 about centre 0, a zoom of 0.98 gives a
    // range of about 101, which step 50 rounds back to 100; doubling makes it 200, so the trace
    // does change.
    if (factor < 1 && hi - lo <= span)
        hi = 2 * hi;
    lo = std::max(lo, m_lowerLimit);
    hi = std::min(hi, m_upperLimit);
    // Keeps the upper limit above the lower one, so the next call has a range to divide.
    if (lo >= hi)
        hi = lo + 0.1;
    m_upper = hi;
    m_lower = lo;
}

bool CPolyTraceCommonInfo::ScaleBy(double factor, double centre)
{
    // Written as a negated test so that NaN is refused as well.
    if (!(factor > 0) || !std::isfinite(factor))
        return false;
    const double zoom = m_zoom;
    const double upper = m_upper;
    const double lower = m_lower;
    const int type = GetChannelType();
    if (type == 0)
        ApplyZoom(m_zoom * factor, 0.0);
    else if (type == 1)
    {
        // A row without a range of its own is shown at its channel's range: that is what the person scales.
        if (!(m_upper > m_lower))
            TakeRangeFromChannel();
        ApplyZoom(factor, std::isfinite(centre) ? centre : 0.0);
    }
    // Compared with the values on entry, so a zoom already held at its maximum reports no change,
    // while taking over the channel's range counts as one.
    return zoom != m_zoom || upper != m_upper || lower != m_lower;
}

bool CPolyTraceCommonInfo::TakeAutomaticZoom(double zoom)
{
    // Only an AC trace has a zoom to give; a scale that is no number would leave it unreadable.
    if (GetChannelType() != 0 || !(zoom > 0) || !std::isfinite(zoom))
        return false;
    const double before = m_zoom;
    // The given zoom replaces the old one instead of multiplying it, and is still clamped to the
    // zoom limits.
    ApplyZoom(zoom, 0.0);
    return before != m_zoom;
}

double CPolyTraceCommonInfo::ReadGrid(IQvTrace* trace, bool gridByDivisions) const
{
    using trace_property::Get;
    return gridByDivisions ? Get(trace, &IQvTrace::GetGridDivisions) : Get(trace, &IQvTrace::GetGridSpacing);
}

void CPolyTraceCommonInfo::SaveToTrace(bool gridByDivisions, IQvTrace* trace) const
{
    Write(trace, m_inputName, true, gridByDivisions, false);
}

// Writes this row's settings under another input name. The trace's label is left untouched.
void CPolyTraceCommonInfo::SaveToTraceAs(std::string_view inputName, bool gridByDivisions,
                                         IQvTrace* trace) const
{
    Write(trace, std::string(inputName), false, gridByDivisions, true);
}

void CPolyTraceCommonInfo::Write(IQvTrace* trace, const std::string& inputName, bool withLabel,
                                 bool gridByDivisions, bool spacingFirst) const
{
    using namespace trace_property;
    ThrowIfFailed(trace ? S_OK : E_POINTER);
    if (withLabel)
        Put(trace, &IQvTrace::SetLabel, m_label);
    Put(trace, &IQvTrace::SetInputName, inputName);
    Put(trace, &IQvTrace::SetSize, m_size);
    Put(trace, &IQvTrace::SetColour, m_colour);
    Put(trace, &IQvTrace::SetZoom, m_zoom);
    Put(trace, &IQvTrace::SetClip, Switch16(m_clip));
    // Both grid properties are written and the one not in use is set to 0, so no value from an
    // earlier mode remains. spacingFirst changes only the order of the two writes.
    if (gridByDivisions)
    {
        Put(trace, &IQvTrace::SetGridSpacing, 0.0);
        Put(trace, &IQvTrace::SetGridDivisions, Divisions(m_grid));
    }
    else if (spacingFirst)
    {
        Put(trace, &IQvTrace::SetGridSpacing, m_grid);
        Put(trace, &IQvTrace::SetGridDivisions, 0);
    }
    else
    {
        Put(trace, &IQvTrace::SetGridDivisions, 0);
        Put(trace, &IQvTrace::SetGridSpacing, m_grid);
    }
    Put(trace, &IQvTrace::SetNumeric, Switch16(m_numeric));
    Put(trace, &IQvTrace::SetOffset, Switch32(m_offset));
    Put(trace, &IQvTrace::SetAutoScale, Switch16(m_autoScale));
    WriteRange(trace);
    WriteFilters(trace);
    WriteReference(trace);
}

// Label and input name are not taken over. The type of this row's own channel, not the trace's,
// decides which of the range, filter and reference settings are read.
void CPolyTraceCommonInfo::LoadFromTrace(bool gridByDivisions, IQvTrace* trace)
{
    using trace_property::Get;
    ThrowIfFailed(trace ? S_OK : E_POINTER);
    SetSize(Get(trace, &IQvTrace::GetSize));
    SetColour(Get(trace, &IQvTrace::GetColour));
    ApplyZoom(Get(trace, &IQvTrace::GetZoom), 0.0);
    // Clip and auto scale count as on only at exactly VARIANT_TRUE, while offset and notch accept
    // any value but zero.
    SetClip(Get(trace, &IQvTrace::GetClip) == VARIANT_TRUE);
    m_grid = ReadGrid(trace, gridByDivisions);
    m_offset = Get(trace, &IQvTrace::GetOffset) != 0;
    SetAutoScale(Get(trace, &IQvTrace::GetAutoScale) == VARIANT_TRUE);
    const int type = GetChannelType();
    if (IsLinearType(type))
    {
        // Read after ApplyZoom, so the trace's own limits replace any that the zoom rescaled.
        m_upper = Get(trace, &IQvTrace::GetUpper);
        m_lower = Get(trace, &IQvTrace::GetLower);
    }
    if (type != 2)
    {
        m_lowPass = Get(trace, &IQvTrace::GetLowPass);
        m_highPass = Get(trace, &IQvTrace::GetHighPass);
        SetNotch(Get(trace, &IQvTrace::GetNotch) != 0);
    }
    if (IsAcType(type))
    {
        m_sign = Get(trace, &IQvTrace::GetSign);
        m_polarity = Get(trace, &IQvTrace::GetPolarity);
        SetReferenceName(Get(trace, &IQvTrace::GetReferenceName));
    }
}
