/*
 * Turns a device's capabilities XML into the sample rates, ranges and filters a data type may
 * choose. ReadDataTypeChoices walks the root's sections once: CHANNELS feeds the union and GROUPS
 * the list of groups, both through MergeLists, which keeps the lists ascending and unique. Text
 * that does not parse yields empty choices rather than an error. ParseWholeInt is a number reader
 * that stands on its own and serves here for group ids.
 */
#include "editor/DeviceCapabilities.h"

#include "platform/NumberText.h"
#include "platform/TextUtil.h"
#include "platform/XmlDom.h"
#include "recording/ChannelCapInfo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// std::unique drops only adjacent equals, so the sort must come first. {128, 256} merged with {64,
// 128} gives {64, 128, 256}.
template <class T> void MergeSorted(std::vector<T>& into, const std::vector<T>& values)
{
    into.insert(into.end(), values.begin(), values.end());
    std::sort(into.begin(), into.end());
    into.erase(std::unique(into.begin(), into.end()), into.end());
}

// Adds to what `lists` already holds, so calling it for one input after another builds their
// union.
void MergeLists(SChoiceLists& lists, const XmlNode& element)
{
    for (const XmlNode& child : element.ChildNodes())
    {
        const std::string name = child.Name();
        if (name == "SAMPLERATE")
        {
            std::vector<std::int32_t> rates = ParseCapabilityIntList(child.Text());
            // A rate of 0 switches an input off: it is no choice for a data type.
            rates.erase(std::remove(rates.begin(), rates.end(), 0), rates.end());
            MergeSorted(lists.m_sampleRates, rates);
        }
        else if (name == "RANGE")
            MergeSorted(lists.m_ranges, ParseCapabilityRealList(child.Text()));
        else if (name == "HPFILTER")
            MergeSorted(lists.m_filters, ParseCapabilityRealList(child.Text()));
    }
}

bool IsVoltageInput(const XmlNode& input)
{
    const XmlNode unit = input.ChildElement("UNIT");
    return unit && EqualsNoCase(unit.Text(), "V");
}

// A group counts with an identifier other than -1 and a name, sample rates and ranges; its filters may
// be missing.
bool ReadGroup(const XmlNode& element, SChannelGroup& group)
{
    const XmlNode id = element.ChildElement("ID");
    const XmlNode name = element.ChildElement("NAME");
    const XmlNode rates = element.ChildElement("SAMPLERATE");
    const XmlNode ranges = element.ChildElement("RANGE");
    // A refusal here or below can leave m_id already set, so the caller must drop the group.
    if (!id || !ParseWholeInt(id.Text(), group.m_id) || group.m_id == -1)
        return false;
    if (!name || name.Text().empty() || !rates || rates.Text().empty() || !ranges || ranges.Text().empty())
        return false;
    group.m_name = name.Text();
    MergeLists(group, element);
    return true;
}
} // namespace

bool ParseWholeInt(std::string_view text, std::int32_t& value)
{
    const std::string trimmed = Trim(text);
    if (trimmed.empty())
        return false;
    // Digits only: no exponent, no hexadecimal, nothing after the number.
    for (char c : trimmed)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+'))
            return false;
    // Text such as 1-2 passes the character check but is not consumed whole, so it is refused
    // here.
    std::size_t used = 0;
    const double number = ParseLeadingDouble(trimmed, &used);
    if (used != trimmed.size() || !std::isfinite(number))
        return false;
    // Rounding comes before the range check: 2147483647.4 is accepted as 2147483647, while
    // 2147483647.5 is refused. In the default rounding mode 2.5 gives 2 and 3.5 gives 4. `value`
    // is written only on success.
    const double rounded = std::nearbyint(number);
    if (rounded < std::numeric_limits<std::int32_t>::min() ||
        rounded > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(rounded);
    return true;
}

SDataTypeChoices ReadDataTypeChoices(std::string_view capabilitiesText)
{
    SDataTypeChoices choices;
    XmlDocument document;
    if (!document.LoadXml(capabilitiesText))
        return choices;
    const XmlNode root = document.SelectSingleNode("./PSGCAPABILITIES");
    if (!root)
        return choices;
    for (const XmlNode& section : root.ChildNodes())
    {
        const std::string name = section.Name();
        if (name == "CHANNELS")
        {
            for (const XmlNode& input : section.ChildNodes())
                if (IsVoltageInput(input))
                    MergeLists(choices.m_union, input);
        }
        else if (name == "GROUPS")
        {
            for (const XmlNode& element : section.ChildNodes())
            {
                // Groups past kMaxChannelGroups are ignored; those that ReadGroup refuses do not
                // use up a place.
                if (element.Name() != "GROUP" || choices.m_groups.size() >= kMaxChannelGroups)
                    continue;
                SChannelGroup group;
                if (!ReadGroup(element, group))
                    continue;
                if (group.m_filters.size() > 1)
                    choices.m_severalFilters = true;
                choices.m_groups.push_back(std::move(group));
            }
        }
    }
    // Waits until the loop is done because GROUPS may follow CHANNELS, and with groups present the
    // union's filters do not count.
    if (!choices.HasGroups() && choices.m_union.m_filters.size() > 1)
        choices.m_severalFilters = true;
    return choices;
}
