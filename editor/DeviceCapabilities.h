#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a data type may choose: sample rates, ranges and hardware filters, each ascending and unique.
struct SChoiceLists
{
    std::vector<std::int32_t> m_sampleRates;
    std::vector<float> m_ranges;
    std::vector<float> m_filters;
};

// A channel group of the device: inputs that share one choice of sample rate, range and filter.
struct SChannelGroup : SChoiceLists
{
    std::int32_t m_id = -1;
    std::string m_name;
};

constexpr std::size_t kMaxChannelGroups = 30;

// The data-type choices of a capabilities text: the union over the voltage inputs, and the groups.
// With groups, every data type takes its choices from its group instead of the union.
struct SDataTypeChoices
{
    SChoiceLists m_union;
    std::vector<SChannelGroup> m_groups;
    // A group offers more than one filter, or (without groups) the union does.
    bool m_severalFilters = false;

    bool HasGroups() const { return !m_groups.empty(); }
};

// Reads the choices of a capabilities text (root PSGCAPABILITIES). A text that does not parse, or has
// another root, offers nothing.
SDataTypeChoices ReadDataTypeChoices(std::string_view capabilitiesText);

// A whole text read as an integer the way a person or a driver writes one: blanks around it, an optional
// sign, digits and an optional fraction (rounded half to even). False for anything else, including a
// value outside 32 bits.
bool ParseWholeInt(std::string_view text, std::int32_t& value);
