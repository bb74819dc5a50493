/*
 * Keeps one trace row in step with a channel list: names are held as text, indices point into the
 * current list, and -1 marks an index that is not resolved. Changing the input rebuilds the
 * reference candidates, may take the channel's range and drops a reference that no longer fits.
 * Setters and cell texts depend on the input's type and on the rules the derived form supplies.
 * The transfer steps use the same type tests, but let an unresolved row through so that its
 * settings survive a round trip.
 */
#include "traces/PolyTraceRecord.h"

#include "platform/NumberText.h"
#include "recording/ChannelList.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "traces/TraceProperties.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kSteppedType = 2;
} // namespace

// False without a list, so a caller that got true may use the list and the index at once.
bool CPolyTraceRecord::IsInsideList(int index) const
{
    return m_channelList && index >= 0 && index < m_channelList->GetChannelCount();
}

bool CPolyTraceRecord::HasResolvedInput() const
{
    return IsInsideList(m_inputIndex);
}

int CPolyTraceRecord::FindName(std::string_view name) const
{
    return m_channelList ? m_channelList->FindChannel(name) : -1;
}

// The first match wins. A result other than -1 also proves that there is a list, which
// SetInputById and SetReferenceById rely on.
int CPolyTraceRecord::FindId(int channelId) const
{
    if (!m_channelList)
        return -1;
    for (int i = 0; i < m_channelList->GetChannelCount(); ++i)
        if (m_channelList->GetEntryId(i) == channelId)
            return i;
    return -1;
}

void CPolyTraceRecord::SetChannelList(CChannelList* channelList)
{
    m_channelList = channelList;
    // A row that was not resolved before stays so here, even if the new list has its name;
    // ResolveIndices does that lookup.
    if (!m_channelList || m_inputName.empty() || m_inputIndex == -1)
        return;
    // Assigned directly instead of through SetInputIndex, so the row keeps its own range and zoom
    // when the list is replaced.
    m_inputIndex = FindName(m_inputName);
    if (m_inputIndex == -1)
    {
        // Both names stay, which lets ResolveIndices find the channels again in a later list.
        m_referenceIndex = -1;
        m_referencePosition = -1;
        return;
    }
    // Candidates are indices into the list, so those from the previous list mean nothing now. They
    // must be ready before SetReferenceName searches them for the position.
    RebuildReferenceCandidates();
    // The copy keeps the argument from being a view of the very string that SetReferenceName
    // assigns.
    if (!m_referenceName.empty())
        SetReferenceName(std::string(m_referenceName));
}

bool CPolyTraceRecord::ResolveIndices()
{
    bool changed = false;
    if (!m_inputName.empty())
    {
        const int index = FindName(m_inputName);
        if (index != m_inputIndex)
        {
            m_inputIndex = index;
            // GetChannelType already sees the new index here, so a linear row gets the range of
            // the channel it now points at.
            if (IsLinearType(GetChannelType()))
                TakeRangeFromChannel();
            changed = true;
        }
    }
    if (!m_referenceName.empty())
    {
        const int index = FindName(m_referenceName);
        if (index != m_referenceIndex)
        {
            m_referenceIndex = index;
            changed = true;
        }
    }
    return changed;
}

bool CPolyTraceRecord::SetInputName(std::string_view name)
{
    m_inputName = name;
    // The name is kept even when the lookup fails. The index is then -1, and a reference is
    // dropped because nothing can be compatible with an unresolved input.
    const bool referenceDropped = SetInputIndex(FindName(m_inputName));
    // An unresolved input has type -1 and so clears the filters too; stored filter values have to
    // be read after the name is set.
    if (m_rules->m_filtersOnlyForType0 && GetChannelType() != 0)
    {
        m_highPass = 0.0;
        m_lowPass = 0.0;
        m_notch = false;
    }
    return referenceDropped;
}

bool CPolyTraceRecord::SetInputIndex(int index)
{
    if (index != m_inputIndex)
    {
        // Taken before the index changes, since GetChannelType works from m_inputIndex.
        const int previousType = GetChannelType();
        m_inputIndex = index;
        RebuildReferenceCandidates();
        const int type = GetChannelType();
        if (IsLinearType(type))
            TakeRangeFromChannel();
        // The hook marks a real change of type: 0 to 2 calls it, while -1 to 2 (a first
        // resolution) and 2 to 2 do not, so a row being read is not altered by it.
        if (previousType != -1 && previousType != type && type == kSteppedType)
            OnSteppedInput();
    }
    // Tested even when the index is unchanged. A reference name that was not found has index -1,
    // counts as incompatible and is dropped as well.
    if (!m_referenceName.empty() && !IsReferenceCompatible(m_referenceIndex))
    {
        m_referenceName.clear();
        m_referenceIndex = -1;
        m_referencePosition = -1;
        return true;
    }
    return false;
}

bool CPolyTraceRecord::SetInputById(int channelId)
{
    const int index = FindId(channelId);
    if (index == -1)
        return true;
    m_inputName = m_channelList->GetEntryName(index);
    // Cleared before the input changes, so SetInputIndex has no reference to drop and returns
    // false. A true result from this method therefore means that the id was not found.
    m_referenceName.clear();
    m_referenceIndex = -1;
    m_referencePosition = -1;
    return SetInputIndex(index);
}

void CPolyTraceRecord::RebuildReferenceCandidates()
{
    m_referenceCandidates.clear();
    // Type 0 implies a list and an index inside it, so the reads below need no further test. Other
    // types, and unresolved inputs, end with no candidates.
    if (GetChannelType() != 0)
        return;
    const int rate = m_channelList->GetEntrySampleRate(m_inputIndex);
    // Ranges are compared in single precision, so two that differ beyond it still match.
    const float range = static_cast<float>(m_channelList->GetEntryRange(m_inputIndex));
    for (int i = 0; i < m_channelList->GetChannelCount(); ++i)
    {
        if (m_channelList->GetEntryType(i) != 0 || m_channelList->GetEntrySampleRate(i) != rate)
            continue;
        if (m_rules->m_candidatesMatchRange && static_cast<float>(m_channelList->GetEntryRange(i)) != range)
            continue;
        // The input is not excluded: it shares its own type and rate, so it normally stands among
        // its own candidates.
        m_referenceCandidates.push_back(i);
    }
}

// Stores the name whether or not it is found, and does not test compatibility. A channel that
// exists but is no candidate gets an index and position -1.
void CPolyTraceRecord::SetReferenceName(std::string_view name)
{
    m_referenceName = name;
    const int index = m_referenceName.empty() ? -1 : FindName(m_referenceName);
    m_referenceIndex = index;
    m_referencePosition = -1;
    if (index == -1)
        return;
    // The position counts within the candidates, not the list: with candidates 0, 2 and 5, channel
    // 5 has position 2.
    const auto found = std::find(m_referenceCandidates.begin(), m_referenceCandidates.end(), index);
    if (found != m_referenceCandidates.end())
        m_referencePosition = static_cast<int>(found - m_referenceCandidates.begin());
}

bool CPolyTraceRecord::RenameChannel(std::string_view previous, std::string_view name)
{
    // The indices stay: they point at the same channel of the list, whose next build has the new name.
    bool renamed = false;
    // An empty previous name must match nothing, or a row without a reference would gain one.
    if (!previous.empty() && m_inputName == previous)
    {
        m_inputName = name;
        renamed = true;
    }
    if (!previous.empty() && m_referenceName == previous)
    {
        m_referenceName = name;
        renamed = true;
    }
    return renamed;
}

void CPolyTraceRecord::SetReferenceById(int channelId)
{
    const int index = FindId(channelId);
    // An unknown id clears the reference, because an empty name resolves to -1.
    SetReferenceName(index == -1 ? std::string() : m_channelList->GetEntryName(index));
}

// Range is not compared, even under the rule that candidates match it, so a kept reference need
// not be among the candidates.
bool CPolyTraceRecord::IsReferenceCompatible(int index) const
{
    return IsInsideList(index) && HasResolvedInput() && m_channelList->GetEntryType(index) == 0 &&
           m_channelList->GetEntryType(m_inputIndex) == 0 &&
           m_channelList->GetEntrySampleRate(index) == m_channelList->GetEntrySampleRate(m_inputIndex);
}

int CPolyTraceRecord::GetChannelType() const
{
    return HasResolvedInput() ? m_channelList->GetEntryType(m_inputIndex) : -1;
}

int CPolyTraceRecord::GetInputSampleRate() const
{
    return m_channelList ? m_channelList->GetEntrySampleRate(m_inputIndex) : -1;
}

std::string CPolyTraceRecord::GetInputDataTypeName() const
{
    return HasResolvedInput() ? m_channelList->GetChannel(m_inputIndex)->m_dataTypeName : std::string();
}

void CPolyTraceRecord::TakeRangeFromChannel()
{
    // An unresolved row keeps its limits, but the zoom reset below still applies to it.
    if (HasResolvedInput())
    {
        m_upper = m_channelList->GetChannelUpper(m_inputIndex);
        m_lower = m_channelList->GetChannelLower(m_inputIndex);
    }
    if (m_rules->m_zoomResetOnRangeTake)
        m_zoom = 1.0;
}

std::string CPolyTraceRecord::GetReferenceChoiceText(int choice) const
{
    // Choice 0 is the empty entry, so choice n stands for candidate n - 1: with candidates 0, 2
    // and 5, choice 3 names channel 5.
    if (choice <= 0 || !m_channelList || choice > static_cast<int>(m_referenceCandidates.size()))
        return {};
    return m_channelList->GetEntryName(m_referenceCandidates[static_cast<std::size_t>(choice - 1)]);
}

int CPolyTraceRecord::GetReferenceSelection() const
{
    // Without a reference the position is -1, which gives choice 0; position 2 gives choice 3. A
    // name with at most one candidate gives -1, as that single candidate is normally the input
    // itself.
    if (m_referenceName.empty() || m_referenceCandidates.size() > 1)
        return m_referencePosition + 1;
    return -1;
}

void CPolyTraceRecord::SetSignSelection(int selection)
{
    if (selection == 0)
        m_sign = 1;
    else if (selection == 1)
        m_sign = -1;
}

void CPolyTraceRecord::SetSignText(std::string_view text)
{
    if (text == "+")
        m_sign = 1;
    else if (text == "-")
        m_sign = -1;
}

void CPolyTraceRecord::SetPolaritySelection(int selection)
{
    if (!m_rules->m_polarityAnyType && !IsAcType(GetChannelType()))
        return;
    if (selection == 0)
        m_polarity = 1;
    else if (selection == 1)
        m_polarity = -1;
}

void CPolyTraceRecord::SetPolarityText(std::string_view text)
{
    if (text == LoadString(IDS_TRACE_POSITIVE))
        m_polarity = 1;
    else if (text == LoadString(IDS_TRACE_NEGATIVE))
        m_polarity = -1;
}

// Refused for stepped and unresolved rows; SetClip follows the same test.
void CPolyTraceRecord::SetNotch(bool on)
{
    if (HasResolvedInput() && GetChannelType() != kSteppedType)
        m_notch = on;
}

void CPolyTraceRecord::SetClip(bool on)
{
    if (HasResolvedInput() && GetChannelType() != kSteppedType)
        m_clip = on;
}

void CPolyTraceRecord::SetAutoScale(bool on)
{
    if (HasResolvedInput() && (m_rules->m_autoScaleAnyType || GetChannelType() == 0))
        m_autoScale = on;
}

bool CPolyTraceRecord::ParseNumber(std::string_view text, const NumberLocale& locale, double& value) const
{
    if (m_rules->m_localeNumbers)
        return ParseLocaleNumber(text, value, locale);
    // C conventions: the longest numeric prefix, 0 without digits.
    const double parsed = ParseLeadingDouble(text);
    // Infinity and NaN are refused with `value` untouched, so the setters keep what they had.
    if (!std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

std::string CPolyTraceRecord::FormatNumber(double value, int decimals, const NumberLocale& locale) const
{
    if (!m_rules->m_localeNumbers)
        return FormatFixed(value, decimals);
    std::string text;
    FormatLocaleNumber(value, decimals, false, text, locale);
    return text;
}

void CPolyTraceRecord::SetZoomText(std::string_view text, const NumberLocale& locale)
{
    double value = 0;
    // The limits lie inside what IsValid accepts, so a typed zoom cannot make the row invalid: 0
    // becomes 0.01 and 20000 becomes 10000.
    if (ParseNumber(text, locale, value))
        m_zoom = std::clamp(value, 0.01, 10000.0);
}

void CPolyTraceRecord::SetSizeText(std::string_view text, const NumberLocale& locale)
{
    double value = 0;
    // The same limits as in IsValid; a typed 250 becomes 100.
    if (ParseNumber(text, locale, value))
        m_size = std::clamp(value, 0.1, 100.0);
}

void CPolyTraceRecord::SetGridText(std::string_view text, const NumberLocale& locale)
{
    if (m_rules->m_steppedGridAndFilters && GetChannelType() == kSteppedType)
    {
        // A stepped row uses the grid field as a switch, 1.0 or 0.0; a text other than the "On"
        // string turns it off.
        m_grid = text == LoadString(IDS_TRACE_ON) ? 1.0 : 0.0;
        return;
    }
    double value = 0;
    if (ParseNumber(text, locale, value))
        m_grid = std::max(value, 0.0);
}

void CPolyTraceRecord::SetUpperText(std::string_view text, const NumberLocale& locale)
{
    double value = 0;
    // The two limits are not compared here, since they are typed one after the other and may be
    // reversed in between. IsValid judges the pair.
    if (GetChannelType() == 1 && ParseNumber(text, locale, value))
        m_upper = value;
}

void CPolyTraceRecord::SetLowerText(std::string_view text, const NumberLocale& locale)
{
    double value = 0;
    if (GetChannelType() == 1 && ParseNumber(text, locale, value))
        m_lower = value;
}

// `field` is the filter member the caller passes in. 0 is accepted and shows as off; a refused
// text leaves the member as it was.
void CPolyTraceRecord::SetFrequencyText(std::string_view text, const NumberLocale& locale, double& field)
{
    double value = 0;
    if (HasResolvedInput() && GetChannelType() != kSteppedType && ParseNumber(text, locale, value) &&
        value >= 0)
        field = value;
}

void CPolyTraceRecord::SetHighPassText(std::string_view text, const NumberLocale& locale)
{
    SetFrequencyText(text, locale, m_highPass);
}

void CPolyTraceRecord::SetLowPassText(std::string_view text, const NumberLocale& locale)
{
    SetFrequencyText(text, locale, m_lowPass);
}

std::string CPolyTraceRecord::GetSignText() const
{
    return m_sign == 1 ? "+" : m_sign == -1 ? "-" : "";
}

int CPolyTraceRecord::GetSignSelection() const
{
    return m_sign == 1 ? 0 : m_sign == -1 ? 1 : -1;
}

std::string CPolyTraceRecord::GetChannelsText() const
{
    if (m_referenceName.empty())
        return m_inputName;
    // ReadSign stores whatever number the Trace returns, so a sign other than 1 or -1 is possible
    // and shows as "?".
    const char* sign = m_sign == 1 ? "+" : m_sign == -1 ? "-" : "?";
    return m_inputName + sign + m_referenceName;
}

std::string CPolyTraceRecord::GetZoomText(const NumberLocale& locale) const
{
    return IsAcType(GetChannelType()) ? FormatNumber(m_zoom, 2, locale)
                                      : LoadString(IDS_TRACE_NOT_APPLICABLE);
}

std::string CPolyTraceRecord::GetSizeText(const NumberLocale& locale) const
{
    return FormatNumber(m_size, 1, locale);
}

std::string CPolyTraceRecord::GetGridText(const NumberLocale& locale) const
{
    if (m_rules->m_steppedGridAndFilters && GetChannelType() == kSteppedType)
        return LoadString(m_grid != 0.0 ? IDS_TRACE_ON : IDS_TRACE_OFF);
    return FormatNumber(m_grid, 2, locale);
}

int CPolyTraceRecord::GetGridValue() const
{
    // The numbers run against the stored switch: 0 for on, 1 for off. A numeric grid gives -1.
    if (m_rules->m_steppedGridAndFilters && GetChannelType() == kSteppedType)
        return m_grid == 0.0 ? 1 : 0;
    return -1;
}

std::string CPolyTraceRecord::GetPolarityText() const
{
    if (!m_rules->m_polarityAnyType && !IsAcType(GetChannelType()))
        return LoadString(IDS_TRACE_NOT_APPLICABLE);
    return LoadString(m_polarity == -1 ? IDS_TRACE_NEGATIVE : IDS_TRACE_POSITIVE);
}

std::string CPolyTraceRecord::FormatRangeValue(double value, const NumberLocale& locale) const
{
    if (!IsLinearType(GetChannelType()))
        return LoadString(IDS_TRACE_NOT_APPLICABLE);
    // Both limits share the decimals chosen from their distance: -50 to 50 spans 100 and shows
    // none, 0 to 5 shows two, 0 to 0.5 shows three. A reversed range has a negative span and also
    // shows three.
    const double span = m_upper - m_lower;
    const int decimals = span >= 100 ? 0 : span >= 10 ? 1 : span >= 1 ? 2 : 3;
    return FormatNumber(value, decimals, locale);
}

std::string CPolyTraceRecord::GetUpperText(const NumberLocale& locale) const
{
    return FormatRangeValue(m_upper, locale);
}

std::string CPolyTraceRecord::GetLowerText(const NumberLocale& locale) const
{
    return FormatRangeValue(m_lower, locale);
}

std::string CPolyTraceRecord::FormatFrequency(double hz, const NumberLocale& locale) const
{
    if (m_rules->m_steppedGridAndFilters && GetChannelType() == kSteppedType)
        return LoadString(IDS_TRACE_NOT_APPLICABLE);
    // A corner at or below 0 is no filter; layouts may hold negative values from elsewhere.
    if (hz <= 0)
        return LoadString(IDS_TRACE_OFF);
    // The bounds are exclusive: 35 shows no decimals, exactly 10 shows one, and exactly 1 shows
    // two.
    return FormatNumber(hz, hz > 10 ? 0 : hz > 1 ? 1 : 2, locale) + " Hz";
}

std::string CPolyTraceRecord::GetHighPassText(const NumberLocale& locale) const
{
    return FormatFrequency(m_highPass, locale);
}

std::string CPolyTraceRecord::GetLowPassText(const NumberLocale& locale) const
{
    return FormatFrequency(m_lowPass, locale);
}

bool CPolyTraceRecord::IsValid() const
{
    if (m_inputIndex < 0 || m_inputName.empty())
        return false;
    // A reference that is named but not found makes the row invalid, while a row with no reference
    // passes.
    if (m_referenceIndex == -1 && !m_referenceName.empty())
        return false;
    if (m_referenceIndex >= 0)
    {
        if (!IsInsideList(m_referenceIndex) || !HasResolvedInput())
            return false;
        if (m_channelList->GetEntrySampleRate(m_inputIndex) !=
                m_channelList->GetEntrySampleRate(m_referenceIndex) ||
            m_channelList->GetEntryType(m_inputIndex) != m_channelList->GetEntryType(m_referenceIndex))
            return false;
    }
    // Written as negated ranges so that NaN, which fails every comparison, is rejected.
    if (!(m_zoom > 0 && m_zoom <= 10000) || !(m_size >= 0.1 && m_size <= 100))
        return false;
    // Under this rule a type 1 row with limits 5 and -5 reversed is invalid; under the other it
    // passes, because the limits merely have to differ.
    if (m_rules->m_linearLowerBelowUpper)
        return GetChannelType() != 1 || m_lower < m_upper;
    return !IsLinearType(GetChannelType()) || m_upper != m_lower;
}

void CPolyTraceRecord::ReadChannels(IQvTrace* trace)
{
    using trace_property::Get;
    // The input comes first because it rebuilds the candidates that the reference is then looked
    // up in, and it may drop a reference held earlier.
    SetInputName(Get(trace, &IQvTrace::GetInputName));
    const std::string reference = Get(trace, &IQvTrace::GetReferenceName);
    // With the input missing, the name alone is stored, so WriteReference can hand it back
    // unchanged.
    if (m_inputIndex == -1)
        KeepReferenceName(reference);
    else
        SetReferenceName(reference);
}

void CPolyTraceRecord::ReadSign(IQvTrace* trace)
{
    if (m_referenceName.empty())
        return;
    std::int32_t sign = 0;
    // Called directly instead of through the raising helper, so a failure leaves the current sign
    // in place.
    if (SUCCEEDED(trace->GetSign(&sign)))
        m_sign = sign;
}

void CPolyTraceRecord::ReadRange(IQvTrace* trace)
{
    // An unresolved row has type -1 and fails the linear test, so it needs its own condition; its
    // limits are kept for writing back.
    if (!IsLinearType(GetChannelType()) && !IsUnresolved())
        return;
    m_upper = trace_property::Get(trace, &IQvTrace::GetUpper);
    m_lower = trace_property::Get(trace, &IQvTrace::GetLower);
}

void CPolyTraceRecord::WriteRange(IQvTrace* trace) const
{
    // Mirrors ReadRange: an AC row leaves the limits on the Trace untouched.
    if (!IsLinearType(GetChannelType()) && !IsUnresolved())
        return;
    trace_property::Put(trace, &IQvTrace::SetUpper, m_upper);
    trace_property::Put(trace, &IQvTrace::SetLower, m_lower);
}

void CPolyTraceRecord::WriteFilters(IQvTrace* trace) const
{
    using namespace trace_property;
    // Type -1 passes this test, so an unresolved row writes its filters too.
    if (GetChannelType() == kSteppedType)
        return;
    Put(trace, &IQvTrace::SetLowPass, m_lowPass);
    Put(trace, &IQvTrace::SetHighPass, m_highPass);
    Put(trace, &IQvTrace::SetNotch, Switch32(m_notch));
}

void CPolyTraceRecord::WriteReference(IQvTrace* trace) const
{
    using trace_property::Put;
    if (!IsAcType(GetChannelType()) && !IsUnresolved())
        return;
    // Written even without a reference, although ReadSign skips such a row; it then carries the
    // sign it already held.
    Put(trace, &IQvTrace::SetSign, m_sign);
    Put(trace, &IQvTrace::SetPolarity, m_polarity);
    if (!m_referenceName.empty())
        Put(trace, &IQvTrace::SetReferenceName, m_referenceName);
}
