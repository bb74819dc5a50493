/*
 * Builds and queries the list of selectable signals, held in two separate arrays: channels and
 * epoch values. Both add methods fill an entry with MakeEntry and store it with Append, whose
 * returned pointer lets the caller attach step names with AddStep before the next add can move the
 * entry. The getters by index go through the bounds check in GetChannel, so a bad index gives a
 * neutral value. FormatRangeText turns a range, unit and display factor into a label and needs no
 * list in its static form.
 */
#include "recording/ChannelList.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <new>

namespace
{
constexpr char kNoRangeText[] = "???";

// "50.0" -> "50", "2.50" -> "2.5", "0.00" -> "0".
void TrimTrailingZeros(std::string& number)
{
    // Relies on a decimal point in the text: "100.0" stops at the point and gives "100", but a
    // bare "100" would shrink to "1". The callers therefore ask for at least one decimal.
    while (!number.empty() && number.back() == '0')
        number.pop_back();
    if (!number.empty() && number.back() == '.')
        number.pop_back();
}
} // namespace

// Written out because the step list has a single owner and must be duplicated, not shared. A field
// added to the struct has to be added here too, or copies lose it.
SChannelListEntry::SChannelListEntry(const SChannelListEntry& other)
    : m_id(other.m_id), m_name(other.m_name), m_type(other.m_type), m_range(other.m_range),
      m_sampleRate(other.m_sampleRate), m_upper(other.m_upper), m_lower(other.m_lower), m_unit(other.m_unit),
      m_pStepList(other.m_pStepList ? std::make_unique<SChannelStepList>(*other.m_pStepList) : nullptr),
      m_dataTypeName(other.m_dataTypeName), m_userInput(other.m_userInput), m_derived(other.m_derived)
{
}

SChannelListEntry& SChannelListEntry::operator=(const SChannelListEntry& other)
{
    if (this != &other)
    {
        // The copy is made before anything is changed, so an allocation that throws leaves this
        // entry as it was; the move that follows cannot throw.
        SChannelListEntry copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void SChannelListEntry::AddStep(std::string_view name)
{
    // Entries without steps carry only a null pointer instead of ten empty strings.
    if (!m_pStepList)
        m_pStepList = std::make_unique<SChannelStepList>();
    if (m_pStepList->m_count >= SChannelStepList::kMaxSteps)
        return;
    // The right side is evaluated first, so the count rises only once the string has been built.
    m_pStepList->m_names[static_cast<std::size_t>(m_pStepList->m_count++)] = std::string(name);
}

void CChannelList::Reserve(int channels, int epochValues)
{
    // Reserving changes no entry, so a failure in the first array may skip the second. When it
    // does reallocate, entry pointers handed out earlier become invalid.
    try
    {
        m_channels.reserve(static_cast<std::size_t>(std::max(channels, 0)));
        m_epochValues.reserve(static_cast<std::size_t>(std::max(epochValues, 0)));
    }
    catch (const std::bad_alloc&)
    {
        // The entries are added one by one as before.
    }
}

SChannelListEntry* CChannelList::Append(std::vector<SChannelListEntry>& entries, SChannelListEntry&& entry)
{
    // Covers the growth of the array only; the entry's strings were already built by the caller.
    // Growth moves the older entries, because their move constructor is noexcept, so step lists
    // change owner without being copied.
    try
    {
        entries.push_back(std::move(entry));
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    return &entries.back();
}

SChannelListEntry CChannelList::MakeEntry(std::int32_t id, std::string_view name, int sampleRate, int type,
                                          float range, float upper, float lower, std::string_view unit,
                                          std::string_view dataTypeName, std::uint8_t userInput,
                                          std::uint8_t derived)
{
    // The texts are copied into the entry's own strings, so the views need not outlive the call.
    // The step list starts out null.
    SChannelListEntry entry;
    entry.m_id = id;
    entry.m_name = name;
    entry.m_sampleRate = sampleRate;
    entry.m_type = type;
    entry.m_range = range;
    entry.m_upper = upper;
    entry.m_lower = lower;
    entry.m_unit = unit;
    entry.m_dataTypeName = dataTypeName;
    entry.m_userInput = userInput;
    entry.m_derived = derived;
    return entry;
}

SChannelListEntry* CChannelList::AddChannel(std::int32_t id, std::string_view name, int sampleRate, int type,
                                            float range, float upper, float lower, std::string_view unit,
                                            std::string_view dataTypeName, std::uint8_t userInput,
                                            std::uint8_t derived)
{
    return Append(m_channels, MakeEntry(id, name, sampleRate, type, range, upper, lower, unit, dataTypeName,
                                        userInput, derived));
}

SChannelListEntry* CChannelList::AddEpochValue(std::int32_t id, std::string_view name, int type, float range,
                                               float upper, float lower, std::string_view unit)
{
    // Epoch values have no sample rate of their own; the fixed negative rate marks them, and the
    // data type and both flags stay empty.
    return Append(m_epochValues,
                  MakeEntry(id, name, kEpochSampleRate, type, range, upper, lower, unit, {}, 0, 0));
}

const SChannelListEntry* CChannelList::GetChannel(int index) const
{
    // The range is checked as int before the cast, since a negative index would turn into a huge
    // unsigned one.
    return index >= 0 && index < GetChannelCount() ? &m_channels[static_cast<std::size_t>(index)] : nullptr;
}

const SChannelListEntry* CChannelList::GetEpochValue(int index) const
{
    return index >= 0 && index < GetEpochValueCount() ? &m_epochValues[static_cast<std::size_t>(index)]
                                                      : nullptr;
}

int CChannelList::FindChannel(std::string_view name) const
{
    for (int i = 0; i < GetChannelCount(); ++i)
        if (m_channels[static_cast<std::size_t>(i)].m_name == name)
            return i;
    return -1;
}

const SChannelListEntry* CChannelList::FindChannelById(std::int32_t id) const
{
    // If two channels share an id, the one added first wins.
    for (const SChannelListEntry& entry : m_channels)
        if (entry.m_id == id)
            return &entry;
    return nullptr;
}

std::string CChannelList::GetChannelName(std::int32_t id) const
{
    const SChannelListEntry* entry = FindChannelById(id);
    return entry ? entry->m_name : std::string();
}

std::int32_t CChannelList::GetEntryId(int index) const
{
    const SChannelListEntry* entry = GetChannel(index);
    // A result of 0 does not tell a missing entry from one whose id is 0; compare the index with
    // GetChannelCount when that matters.
    return entry ? entry->m_id : 0;
}

std::string CChannelList::GetEntryName(int index) const
{
    const SChannelListEntry* entry = GetChannel(index);
    return entry ? entry->m_name : std::string();
}

int CChannelList::GetEntryType(int index) const
{
    const SChannelListEntry* entry = GetChannel(index);
    return entry ? entry->m_type : 0;
}

int CChannelList::GetEntrySampleRate(int index) const
{
    const SChannelListEntry* entry = GetChannel(index);
    return entry ? entry->m_sampleRate : 0;
}

bool CChannelList::IsEntryDerived(int index) const
{
    const SChannelListEntry* entry = GetChannel(index);
    return entry && entry->m_derived != 0;
}

double CChannelList::GetEntryRange(int index) const
{
    const SChannelListEntry* entry = GetChannel(index);
    // Widening keeps the float's rounding: a range of 0.1f comes back as about 0.1000000015 and
    // does not equal the double 0.1.
    return entry ? entry->m_range : 0.0;
}

double CChannelList::GetChannelUpper(int index) const
{
    const SChannelListEntry* entry = GetChannel(index);
    return entry ? entry->m_upper : 0.0;
}

double CChannelList::GetChannelLower(int index) const
{
    const SChannelListEntry* entry = GetChannel(index);
    return entry ? entry->m_lower : 0.0;
}

int CChannelList::GetStepCount(int index) const
{
    const SChannelListEntry* entry = GetChannel(index);
    return entry && entry->m_pStepList ? entry->m_pStepList->m_count : 0;
}

const std::string* CChannelList::GetStepName(int index, int step) const
{
    const SChannelListEntry* entry = GetChannel(index);
    // The bound is the number of steps added, not kMaxSteps, so unfilled places are not handed out
    // as empty names. The names live in their own allocation, so growth of the channel array does
    // not move them.
    if (!entry || !entry->m_pStepList || step < 0 || step >= entry->m_pStepList->m_count)
        return nullptr;
    return &entry->m_pStepList->m_names[static_cast<std::size_t>(step)];
}

std::string CChannelList::FormatRangeText(int index, float factor) const
{
    const SChannelListEntry* entry = GetChannel(index);
    if (!entry)
        return {};
    return FormatRangeText(entry->m_range, entry->m_unit, entry->m_type, factor);
}

std::string CChannelList::FormatRangeText(float range, const std::string& unit, int type, float factor)
{
    // Tested before factor 0, so a stepped or linear channel shows its unit even at factor 0.
    if (factor == -1.0f || type != 0)
        return unit;
    if (factor == 0.0f)
        return kNoRangeText;

    const double value = static_cast<double>(range) / static_cast<double>(factor);
    std::string number;
    std::string suffix;
    // Volts are scaled by the size of the quotient: range 1 at factor 2 is 0.5, giving "500.0" and
    // then "500 mV"; range 1 at factor 10000 is 0.0001, giving "100 uV".
    if (unit == "V")
    {
        if (value >= 1.0)
        {
            number = FormatFixed(value, 1);
            suffix = " V";
        }
        else if (value >= 0.001)
        {
            number = FormatFixed(value * 1000.0, 1);
            suffix = " mV";
        }
        else
        {
            number = FormatFixed(value * 1000000.0, 2);
            suffix = " uV";
        }
    }
    else
    {
        // Other units are not scaled: range 100 in "%" at factor 1 gives "100.000000", trimmed to
        // "100 %".
        number = FormatFixed(value, 6);
        suffix = " " + unit;
    }
    TrimTrailingZeros(number);
    return number + suffix;
}
