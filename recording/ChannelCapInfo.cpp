/*
 * Turns the XML description of a device input into lists of offered sample rates, ranges and
 * filters, and keeps the current choice as a position in each list. Construction fills the lists
 * from the capabilities; a configuration element or a configuration channel then moves the
 * positions and replaces name, unit, limits and steps. A configuration value the device does not
 * offer is kept beside the list and selected by the special position kFileValue, which the getters
 * resolve. Named data types are a second route to the same positions, and their choices must be
 * filled before a configuration's data type can be found by name.
 */
#include "recording/ChannelCapInfo.h"

#include "platform/NumberText.h"
#include "platform/TextUtil.h"
#include "platform/XmlDom.h"
#include "platform/com/ComError.h"
#include "recording/ChannelInfo.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <algorithm>
#include <stdexcept>

namespace
{
// Tokens between commas; empty tokens (leading, doubled or trailing commas) are skipped.
template <class Convert> void AppendCommaList(std::string_view text, Convert convert)
{
    std::size_t start = 0;
    // Running up to and including size() lets a trailing comma end normally. "1,,2" gives tokens
    // at 0 and 3: the empty stretch at 2 fails the test below, and the last step sets start to 5,
    // past the size of 4.
    while (start <= text.size())
    {
        // find gives npos after the last comma; the minimum turns that into the end of the text,
        // so the last token needs no case of its own.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start)
            convert(text.substr(start, comma - start));
        start = comma + 1;
    }
}

} // namespace

std::vector<std::int32_t> ParseCapabilityIntList(std::string_view text)
{
    std::vector<std::int32_t> values;
    AppendCommaList(text, [&values](std::string_view token) { values.push_back(ParseLeadingInt(token)); });
    return values;
}

std::vector<float> ParseCapabilityRealList(std::string_view text)
{
    std::vector<float> values;
    // A value that is no finite float is not offered.
    AppendCommaList(text,
                    [&values](std::string_view token)
                    {
                        if (float value = 0.0f; StoreFiniteFloat(token, value))
                            values.push_back(value);
                    });
    return values;
}

float ParseCapabilityReal(std::string_view text)
{
    // Narrowing matters because selections are found by exact comparison: 0.3 held as a double is
    // not equal to 0.3f, so an offered value would not be recognised.
    return static_cast<float>(ParseLeadingDouble(text));
}

namespace
{
// Position of the first element equal to value, or `current` when there is none.
// The value may be of another type that compares with the list's (a text view for a list of strings).
template <class T, class V>
std::int32_t IndexOf(const std::vector<T>& values, const V& value, std::int32_t current)
{
    const auto it = std::find(values.begin(), values.end(), value);
    // With duplicates the first position wins. Callers pass as `current` whatever a miss should
    // mean: the old position, the first entry, or kFileValue.
    return it == values.end() ? current : static_cast<std::int32_t>(it - values.begin());
}

template <class T> T ValueAt(const std::vector<T>& values, std::int32_t index)
{
    // A position outside the list yields 0 or an empty string, so an input that offers nothing can
    // still be queried.
    return index >= 0 && static_cast<std::size_t>(index) < values.size()
               ? values[static_cast<std::size_t>(index)]
               : T{};
}

// The value at a selection: the file's own at kFileValue, else the offered one.
template <class T> T Selected(const std::vector<T>& offered, std::int32_t index, T fileValue)
{
    // kFileValue is negative, so it has to be caught before ValueAt, which would answer 0 for it.
    return index == CChannelCapInfo::kFileValue ? fileValue : ValueAt(offered, index);
}

// Selects the offered value equal to the file's, else the file's own value, which is kept for it.
template <class T>
void SelectFileValue(const std::vector<T>& offered, T value, std::int32_t& index, T& fileValue)
{
    // With 128 and 256 offered, a file value of 256 selects position 1 and leaves fileValue alone;
    // 200 selects kFileValue and is stored, so the getter returns 200.
    index = IndexOf(offered, value, CChannelCapInfo::kFileValue);
    if (index == CChannelCapInfo::kFileValue)
        fileValue = value;
}

template <class T> T OfferedAt(const std::vector<T>& values, std::int32_t index)
{
    // Stricter than ValueAt: callers here ask for a list entry, so kFileValue is refused like any
    // other position outside the list.
    if (index < 0 || static_cast<std::size_t>(index) >= values.size())
        throw std::invalid_argument("offered value index out of range");
    return values[static_cast<std::size_t>(index)];
}
} // namespace

CDataTypeList ReadDataTypeDefs(std::string_view text)
{
    CDataTypeList dataTypes;
    XmlDocument document;
    if (!document.LoadXml(text))
        return dataTypes;
    const XmlNode root = document.DocumentElement();
    if (!root || root.Name() != "DATATYPES")
        return dataTypes;
    for (const XmlNode& element : root.ChildElements())
    {
        if (element.Name() != "DATATYPE")
            continue;
        // These defaults remain where an element is absent. A SAMPLERATE element without a number
        // is different: it reads 0, not -1.
        auto dataType = std::make_unique<CDataTypeDef>(std::string(), -1, -1.0f, -1.0f);
        for (const XmlNode& child : element.ChildElements())
        {
            const std::string name = child.Name();
            if (name == "NAME")
                dataType->m_name = child.Text();
            else if (name == "SAMPLERATE")
                dataType->m_sampleRate = ParseLeadingInt(child.Text());
            else if (name == "RANGE")
                StoreFiniteFloat(child.Text(), dataType->m_range);
            else if (name == "HPFILTER")
                StoreFiniteFloat(child.Text(), dataType->m_highPassFilter);
        }
        dataTypes.push_back(std::move(dataType));
    }
    return dataTypes;
}

// The message is built here so that what() can stay noexcept and only hand out a pointer, valid as
// long as the exception object.
CCapException::CCapException(std::int32_t id, const std::string& name)
    : m_id(id), m_name(name),
      m_message(FormatString("Capability parsing error: ID=%d, Name=%s.", static_cast<int>(id), name.c_str()))
{
}

CChannelCapInfo::CChannelCapInfo(const XmlNode& element)
{
    try
    {
        ReadCapabilities(element);
    }
    catch (const std::exception&)
    {
        // The members hold what was read before the failure, so an ID or NAME that comes later in
        // the element is missing and the id may still be -1.
        throw CCapException(m_id, m_name);
    }
    // Position 0 of the choices must exist from the start, because the data type index begins at
    // 0.
    m_dataTypeChoices.push_back(LoadString(IDS_DATATYPE_NONE));
}

// Children are taken in document order. Name, unit and limits are stored twice, as the
// capabilities' copy and as the current setting, so that a later change to the setting does not
// lose the device's own value. Repeated list elements add to the lists.
void CChannelCapInfo::ReadCapabilities(const XmlNode& element)
{
    for (const XmlNode& child : element.ChildElements())
    {
        const std::string name = child.Name();
        if (name == "ID")
            m_id = ParseLeadingInt(child.Text());
        else if (name == "TYPE")
            m_capType = ParseLeadingInt(child.Text());
        else if (name == "NAME")
            m_capName = m_name = child.Text();
        else if (name == "SAMPLERATE")
            ParseSampleRates(child.Text());
        else if (name == "UNIT")
            m_capUnit = m_unit = child.Text();
        else if (name == "RANGE")
            ParseRanges(child.Text());
        else if (name == "HPFILTER")
            ParseHighPassFilters(child.Text());
        else if (name == "IMPEDANCE")
        {
            if (EqualsNoCase(child.Text(), "yes"))
                m_impedance = true;
        }
        else if (name == "UPPER")
        {
            // Parsing into a local first changes both copies together or neither.
            if (float upper = 0.0f; StoreFiniteFloat(child.Text(), upper))
                m_capUpper = m_upper = upper;
        }
        else if (name == "LOWER")
        {
            if (float lower = 0.0f; StoreFiniteFloat(child.Text(), lower))
                m_capLower = m_lower = lower;
        }
        else if (name == "STEPS")
        {
            std::string scratch;
            AppendStepNames(child.View(), m_stepNames, scratch);
        }
    }
}

// Name, step names and the stored file values are not touched. The file values stop showing
// because no position is kFileValue any more.
void CChannelCapInfo::ResetToDefault()
{
    m_unit = m_capUnit;
    m_upper = m_capUpper;
    m_lower = m_capLower;
    m_type = -1;
    m_sampleRateIndex = m_rangeIndex = m_filterIndex = m_dataTypeIndex = 0;
    // Repeated resets must not offer "(none)" twice.
    const std::string none = LoadString(IDS_DATATYPE_NONE);
    if (m_dataTypeChoices.empty() || m_dataTypeChoices.front() != none)
        m_dataTypeChoices.insert(m_dataTypeChoices.begin(), none);
}

void CChannelCapInfo::ParseSampleRates(std::string_view text)
{
    const std::vector<std::int32_t> values = ParseCapabilityIntList(text);
    m_sampleRates.insert(m_sampleRates.end(), values.begin(), values.end());
}

void CChannelCapInfo::ParseRanges(std::string_view text)
{
    const std::vector<float> values = ParseCapabilityRealList(text);
    m_ranges.insert(m_ranges.end(), values.begin(), values.end());
}

void CChannelCapInfo::ParseHighPassFilters(std::string_view text)
{
    const std::vector<float> values = ParseCapabilityRealList(text);
    m_filters.insert(m_filters.end(), values.begin(), values.end());
}

// All three values must be offered, each in its own list; the device is not asked about particular
// combinations. Exact float comparison works for values that were narrowed from the same decimal
// text.
bool CChannelCapInfo::Supports(std::int32_t sampleRate, float range, float highPassFilter) const
{
    return std::find(m_sampleRates.begin(), m_sampleRates.end(), sampleRate) != m_sampleRates.end() &&
           std::find(m_ranges.begin(), m_ranges.end(), range) != m_ranges.end() &&
           std::find(m_filters.begin(), m_filters.end(), highPassFilter) != m_filters.end();
}

bool CChannelCapInfo::Supports(const CDataTypeDef& dataType) const
{
    return Supports(dataType.m_sampleRate, dataType.m_range, dataType.m_highPassFilter);
}

// Null entries are passed over. The result points into the list, which keeps ownership, so it must
// not outlive the entry.
const CDataTypeDef* CChannelCapInfo::FindDataType(const std::string& name, const CDataTypeList& dataTypes)
{
    for (const auto& dataType : dataTypes)
        if (dataType && dataType->m_name == name)
            return dataType.get();
    return nullptr;
}

// The three values are looked up independently. If the rate is offered but the range is not, the
// rate position moves and the range position stays, even when that is kFileValue.
void CChannelCapInfo::SelectDataType(const CDataTypeDef* dataType)
{
    if (!dataType)
        return;
    m_sampleRateIndex = IndexOf(m_sampleRates, dataType->m_sampleRate, m_sampleRateIndex);
    m_rangeIndex = IndexOf(m_ranges, dataType->m_range, m_rangeIndex);
    m_filterIndex = IndexOf(m_filters, dataType->m_highPassFilter, m_filterIndex);
}

bool CChannelCapInfo::FillDataTypeChoices(const CDataTypeList& dataTypes)
{
    // The name has to be taken before the list is rebuilt, since the index only has meaning in the
    // old list.
    const std::string previous = ValueAt(m_dataTypeChoices, m_dataTypeIndex);

    m_dataTypeChoices.clear();
    m_dataTypeChoices.push_back(LoadString(IDS_DATATYPE_NONE));
    for (const auto& dataType : dataTypes)
        if (dataType && Supports(*dataType))
            m_dataTypeChoices.push_back(dataType->m_name);
    m_dataTypeIndex = 0;

    const CDataTypeDef* chosen = nullptr;
    if (!previous.empty())
    {
        const auto it = std::find(m_dataTypeChoices.begin(), m_dataTypeChoices.end(), previous);
        if (it != m_dataTypeChoices.end())
        {
            // Names may repeat, and this finds the first one, which need not be the supported
            // entry that put the name in the choices. Hence the second Supports test.
            chosen = FindDataType(previous, dataTypes);
            if (chosen && Supports(*chosen))
                m_dataTypeIndex = static_cast<std::int32_t>(it - m_dataTypeChoices.begin());
        }
    }

    // Names are compared, not positions. If "A" drops out of "(none)", "A", "B" while "B" is
    // chosen, the index goes from 2 to 1 but the choice counts as unchanged.
    bool changed = previous != m_dataTypeChoices[static_cast<std::size_t>(m_dataTypeIndex)];
    // The same name can now stand for other values, or the values may have been selected
    // separately; either way they are brought back in line with the data type. Supports has passed
    // by this point, so all three are found.
    if (m_dataTypeIndex > 0 && chosen &&
        (chosen->m_sampleRate != GetSampleRate() || chosen->m_range != GetRange() ||
         chosen->m_highPassFilter != GetHighPassFilter()))
    {
        SelectDataType(chosen);
        changed = true;
    }
    return changed;
}

// Not const, because an index out of range is repaired: that call returns an empty name, and the
// next one returns the first choice.
std::string CChannelCapInfo::GetDataTypeName()
{
    if (m_dataTypeIndex < 0 || static_cast<std::size_t>(m_dataTypeIndex) >= m_dataTypeChoices.size())
    {
        m_dataTypeIndex = 0;
        return {};
    }
    return m_dataTypeChoices[static_cast<std::size_t>(m_dataTypeIndex)];
}

std::int32_t CChannelCapInfo::GetSampleRate() const
{
    return Selected(m_sampleRates, m_sampleRateIndex, m_fileSampleRate);
}

float CChannelCapInfo::GetRange() const
{
    return Selected(m_ranges, m_rangeIndex, m_fileRange);
}

float CChannelCapInfo::GetHighPassFilter() const
{
    return Selected(m_filters, m_filterIndex, m_fileFilter);
}

std::int32_t CChannelCapInfo::GetOfferedSampleRate(std::int32_t index) const
{
    return OfferedAt(m_sampleRates, index);
}

float CChannelCapInfo::GetOfferedRange(std::int32_t index) const
{
    return OfferedAt(m_ranges, index);
}

float CChannelCapInfo::GetOfferedHighPassFilter(std::int32_t index) const
{
    return OfferedAt(m_filters, index);
}

void CChannelCapInfo::LoadFromConfigXml(const XmlNode& element)
{
    if (!element)
        ThrowIfFailed(E_POINTER, "LoadFromConfigXml on a null XML node");
    LoadFromConfigXml(element.View());
}

void CChannelCapInfo::LoadFromConfigXml(const XmlNodeView& element)
{
    // The enumerators must keep the order of the names in kNames, because Find's result is used
    // directly as the case label. Add new names at the same place in both.
    enum
    {
        kType,
        kName,
        kSampleRate,
        kUnit,
        kRange,
        kHighPass,
        kUpper,
        kLower,
        kDataType,
        kSteps
    };
    static constexpr XmlNameTable<10> kNames(
        {"TYPE", "NAME", "SAMPLERATE", "UNIT", "RANGE", "HPFILTER", "UPPER", "LOWER", "DATATYPE", "STEPS"});
    // One buffer serves all children, so each case copies or parses its text before the next child
    // is read.
    std::string scratch;
    // An ID child is not applied: the input keeps the id of the capabilities.
    for (const XmlNodeView child : element.Elements())
    {
        switch (kNames.Find(child))
        {
        case kType:
            // A stored -1 means no chosen type, and GetType then falls back to the capabilities'
            // type.
            m_type = child.TextInt(scratch);
            break;
        case kName:
            m_name = child.Text(scratch);
            break;
        case kSampleRate:
            SelectFileValue(m_sampleRates, child.TextInt(scratch), m_sampleRateIndex, m_fileSampleRate);
            break;
        case kUnit:
            m_unit = child.Text(scratch);
            break;
        case kRange:
            SelectFileValue(m_ranges, ParseCapabilityReal(child.Text(scratch)), m_rangeIndex, m_fileRange);
            break;
        case kHighPass:
            SelectFileValue(m_filters, ParseCapabilityReal(child.Text(scratch)), m_filterIndex, m_fileFilter);
            break;
        case kUpper:
            StoreFiniteFloat(child.Text(scratch), m_upper);
            break;
        case kLower:
            StoreFiniteFloat(child.Text(scratch), m_lower);
            break;
        case kDataType:
            // Only the name is selected here; rate, range and filter come from their own elements.
            // A name not among the current choices keeps the old index, so FillDataTypeChoices has
            // to run first for anything but "(none)" to match.
            m_dataTypeIndex = IndexOf(m_dataTypeChoices, child.Text(scratch), m_dataTypeIndex);
            break;
        case kSteps:
            // The configuration's steps replace the capabilities' ones instead of adding to them.
            // Without a STEPS element the existing names remain.
            m_stepNames.clear();
            AppendStepNames(child, m_stepNames, scratch);
            break;
        default:
            break;
        }
    }
}

void CChannelCapInfo::ApplyChannelInfo(const CChannelInfo& channel)
{
    m_type = channel.GetType();
    m_name = channel.GetName();
    // A rate that is not offered falls back to the first one, while filter and range below keep
    // their present selection. None of the three uses kFileValue here.
    m_sampleRateIndex = IndexOf(m_sampleRates, channel.GetSampleRate(), 0);
    // This is display text, not always a bare unit: a type 0 channel with range 0.5 and unit "V"
    // gives 500 mV, while a linear channel gives just its unit.
    m_unit = channel.FormatRange(1.0);
    m_filterIndex = IndexOf(m_filters, channel.GetHighPassFilter(), m_filterIndex);
    m_rangeIndex = IndexOf(m_ranges, channel.GetRange(), m_rangeIndex);
    m_upper = channel.GetUpper();
    m_lower = channel.GetLower();
    if (m_type == kChannelTypeStepped)
    {
        m_stepNames.clear();
        for (std::int32_t i = 0; i < channel.GetStepCount(); ++i)
            m_stepNames.push_back(channel.GetStepName(i));
    }
}

void CChannelCapInfo::SetLinear(float upper, float lower, const std::string& unit)
{
    m_upper = upper;
    m_lower = lower;
    m_unit = unit;
    m_type = kChannelTypeLinear;
}

// With -1 the capabilities' type applies again and the unit follows it. The limits keep their last
// values, and the step names are emptied, including any read from the capabilities.
void CChannelCapInfo::ClearType()
{
    m_type = -1;
    m_stepNames.clear();
    m_unit = m_capUnit;
}
