/*
 * Builds the description of one recording channel from explicit values, from a live device channel
 * or from a configuration's XML element, and formats its range for display. The sources differ in
 * how they fail: a device error leaves the constructor as an exception, while an XML error is
 * absorbed and marked by a sample rate of 0. Both XML constructors share one element reader, and
 * the step-name reader is also used for device capabilities.
 */
#include "recording/ChannelInfo.h"

#include "platform/NumberText.h"
#include "platform/XmlDom.h"
#include "platform/com/ComError.h"
#include "recording/QvDevice.h"

#include <stdexcept>

namespace
{
// The number with `digits` decimals, trailing zeros trimmed, in the user's number format.
std::string LocaleNumber(double value, int digits, const NumberLocale& locale)
{
    std::string text;
    FormatLocaleNumber(value, digits, true, text, locale);
    return text;
}
} // namespace

CChannelInfo::CChannelInfo(std::int32_t type, std::string name, std::int32_t sampleRate, std::string unit,
                           float range, float highPassFilter, std::int32_t slot, std::string module, std::int32_t id,
                           std::int32_t asyncMode, float upper, float lower, std::vector<std::string> steps,
                           float initialValue, bool userInput)
    : m_type(type), m_sampleRate(sampleRate), m_name(std::move(name)), m_unit(std::move(unit)), m_range(range),
      m_highPassFilter(highPassFilter), m_slot(slot), m_module(std::move(module)), m_id(id), m_asyncMode(asyncMode),
      m_upper(upper), m_lower(lower), m_initialValue(initialValue), m_userInput(userInput)
{
    // Steps passed for any other type are dropped, so the list stays empty for them.
    if (type == kChannelTypeStepped)
        m_stepNames = std::move(steps);
}

// Any failing call throws, so no half-read channel results. The type has to be read before the
// limits and steps, because it decides which of them are requested at all.
CChannelInfo::CChannelInfo(IQvDeviceChannel* channel, std::int32_t index) : m_id(index)
{
    if (!channel)
        throw ComError(E_POINTER, "no channel object");
    ThrowIfFailed(channel->GetSampleRate(&m_sampleRate), "channel sample rate");
    ThrowIfFailed(channel->GetName(&m_name), "channel name");
    ThrowIfFailed(channel->GetUnit(&m_unit), "channel unit");
    ThrowIfFailed(channel->GetRange(&m_range), "channel range");
    ThrowIfFailed(channel->GetHighPassFilter(&m_highPassFilter), "channel high-pass filter");
    ThrowIfFailed(channel->GetType(&m_type), "channel type");
    if (m_type == kChannelTypeLinear)
    {
        ThrowIfFailed(channel->GetUpper(&m_upper), "channel upper limit");
        ThrowIfFailed(channel->GetLower(&m_lower), "channel lower limit");
    }
    else if (m_type == kChannelTypeStepped)
    {
        std::int32_t count = 0;
        ThrowIfFailed(channel->GetStepCount(&count), "channel step count");
        for (std::int32_t i = 0; i < count; ++i)
        {
            BSTR step;
            ThrowIfFailed(channel->GetStepName(i, &step), "channel step name");
            m_stepNames.push_back(std::move(step));
        }
    }
}

CChannelInfo::CChannelInfo(const XmlNode& element) : m_id(-1000)
{
    std::string scratch;
    try
    {
        ReadElement(element.View(), scratch);
    }
    catch (...)
    {
        // The caller sees a channel it cannot record from; what was read stays for its messages.
        m_sampleRate = 0;
    }
}

// Same result as the constructor above, but the text buffer is the caller's and can be reused over
// many channels. An element without an ID keeps -1000.
CChannelInfo::CChannelInfo(XmlNodeView element, std::string& scratch) : m_id(-1000)
{
    try
    {
        ReadElement(element, scratch);
    }
    catch (...)
    {
        // Overwrites a rate that may already have been read before the failure, so a partly read
        // channel is still marked.
        m_sampleRate = 0;
    }
}

void CChannelInfo::ReadElement(XmlNodeView element, std::string& scratch)
{
    // The order must match kFields below, since the position found there selects the case.
    // Elements with other names are ignored, and for a repeated single value the last one counts.
    enum Field
    {
        SampleRate,
        Name,
        Id,
        Type,
        Unit,
        Range,
        Upper,
        Lower,
        Steps,
        HighPassFilter,
        DataType
    };
    static constexpr XmlNameTable<11> kFields({"SAMPLERATE", "NAME", "ID", "TYPE", "UNIT", "RANGE", "UPPER",
                                               "LOWER", "STEPS", "HPFILTER", "DATATYPE"});
    for (const XmlNodeView child : element.Elements())
    {
        switch (kFields.Find(child))
        {
        case SampleRate: m_sampleRate = child.TextInt(scratch); break;
        case Name: m_name = child.Text(scratch); break;
        case Id: m_id = child.TextInt(scratch); break;
        case Type: m_type = child.TextInt(scratch); break;
        case Unit: m_unit = child.Text(scratch); break;
        case Range:
            StoreFiniteFloat(child.TextReal(scratch), m_range);
            break;
        case Upper:
            StoreFiniteFloat(child.TextReal(scratch), m_upper);
            break;
        case Lower:
            StoreFiniteFloat(child.TextReal(scratch), m_lower);
            break;
        case Steps:
            // Steps are stored whatever the type, because TYPE may come later in the element than
            // STEPS.
            AppendStepNames(child, m_stepNames, scratch);
            break;
        case HighPassFilter:
            StoreFiniteFloat(child.TextReal(scratch), m_highPassFilter);
            break;
        case DataType: m_dataType = child.Text(scratch); break;
        default: break;
        }
    }
}

// Appends without clearing, so a caller that wants to replace the names empties the list first.
// Each STEP adds an entry, even one without text, which keeps later step positions right; other
// children are skipped. The names are copies, so scratch can be reused at once.
void AppendStepNames(XmlNodeView steps, std::vector<std::string>& names, std::string& scratch)
{
    for (const XmlNodeView step : steps.Elements())
        if (step.HasName("STEP"))
            names.emplace_back(step.Text(scratch));
}

// The reference points into the channel's own list and is valid only while that list is unchanged.
const std::string& CChannelInfo::GetStepName(std::int32_t index) const
{
    if (index < 0 || index >= GetStepCount())
        throw std::invalid_argument("step index out of range");
    return m_stepNames[static_cast<std::size_t>(index)];
}

std::string CChannelInfo::FormatRange(double divisor, const NumberLocale& locale) const
{
    // Only units of exactly "V" are scaled; others get up to four decimals and the unit as it
    // stands. The scale follows the divided value: range 2 with divisor 10 is 0.2, shown as 200
    // mV, and 0.00005 is shown as 50 uV.
    if (m_type == 0 || m_type == 3)
    {
        const double value = m_range / divisor;
        if (m_unit != "V")
            return LocaleNumber(value, 4, locale) + " " + m_unit;
        if (value >= 1.0)
            return LocaleNumber(value, 1, locale) + " V";
        // A range of 0.001 still counts as millivolts: held as a float it is slightly above the
        // double 0.001, so it shows as 1 mV.
        if (value >= 0.001)
            return LocaleNumber(value * 1000.0, 1, locale) + " mV";
        return LocaleNumber(value * 1000000.0, 2, locale) + " uV";
    }
    // For these types the numeric range plays no part, and the divisor is ignored. Types not
    // handled here or above give an empty text.
    if (m_type == kChannelTypeLinear || m_type == 4)
        return m_unit;
    return {};
}
