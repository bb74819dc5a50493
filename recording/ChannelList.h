#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The step names of a stepped channel, at most ten.
struct SChannelStepList
{
    static constexpr int kMaxSteps = 10;

    std::array<std::string, kMaxSteps> m_names;
    int m_count = 0;
};

// One signal the bars and displays can choose: a physical input, a user input, an analysis-derived
// channel or an epoch value.
struct SChannelListEntry
{
    SChannelListEntry() = default;
    SChannelListEntry(const SChannelListEntry& other);
    SChannelListEntry& operator=(const SChannelListEntry& other);
    SChannelListEntry(SChannelListEntry&&) noexcept = default;
    SChannelListEntry& operator=(SChannelListEntry&&) noexcept = default;

    // Appends a step name; an eleventh and later name is dropped.
    void AddStep(std::string_view name);

    std::int32_t m_id = 0;
    std::string m_name;
    // 0 plain signal shown by its range, 1 linear between lower and upper, 2 stepped.
    int m_type = 0;
    // Full-scale range of a type-0 signal (volts when the unit is "V").
    float m_range = 0;
    // Samples per second; -1 for user inputs and rate-less derived channels, -30 for epoch values.
    int m_sampleRate = 0;
    float m_upper = 0;
    float m_lower = 0;
    std::string m_unit;
    // None until the first step is added.
    std::unique_ptr<SChannelStepList> m_pStepList;
    std::string m_dataTypeName;
    std::uint8_t m_userInput = 0;
    std::uint8_t m_derived = 0;
};

// The channels a configuration offers (physical inputs, then user inputs, then analysis-derived
// channels) and, apart from them, the per-epoch analysis values. Filled once by the configuration bars
// and rebuilt as a whole when one of them changes its channels.
class CChannelList
{
public:
    static constexpr int kScoringAasm = 0;
    static constexpr int kScoringRandk = 1;
    static constexpr int kEpochSampleRate = -30;

    // The stored entry, or null when the array cannot grow. Pointers to entries stay valid until the
    // next entry is added to the same array.
    SChannelListEntry* AddChannel(std::int32_t id, std::string_view name, int sampleRate, int type,
                                  float range, float upper, float lower, std::string_view unit,
                                  std::string_view dataTypeName, std::uint8_t userInput,
                                  std::uint8_t derived);
    SChannelListEntry* AddEpochValue(std::int32_t id, std::string_view name, int type, float range,
                                     float upper, float lower, std::string_view unit);

    // Room for that many channels and epoch values, so that a list built again at its old size grows once.
    void Reserve(int channels, int epochValues);

    int GetChannelCount() const { return static_cast<int>(m_channels.size()); }
    int GetEpochValueCount() const { return static_cast<int>(m_epochValues.size()); }
    // Null outside 0 to count-1.
    const SChannelListEntry* GetChannel(int index) const;
    const SChannelListEntry* GetEpochValue(int index) const;

    // Exact, case-sensitive; the first match in channel order. Epoch values are not searched.
    int FindChannel(std::string_view name) const;
    const SChannelListEntry* FindChannelById(std::int32_t id) const;
    // Empty when no channel has the id.
    std::string GetChannelName(std::int32_t id) const;

    // Field getters of the channel array; an index outside the array gives 0 or an empty text.
    std::int32_t GetEntryId(int index) const;
    std::string GetEntryName(int index) const;
    int GetEntryType(int index) const;
    int GetEntrySampleRate(int index) const;
    bool IsEntryDerived(int index) const;
    // The 32-bit range and limits widened to double, as the trace rows compare and copy them.
    double GetEntryRange(int index) const;
    double GetChannelUpper(int index) const;
    double GetChannelLower(int index) const;

    int GetStepCount(int index) const;
    // Null when the channel or the step does not exist.
    const std::string* GetStepName(int index, int step) const;

    // The range label of a channel at a display factor: "500 mV", "100 uV", "100 %", the unit alone for
    // factor -1 and for channels that are not plain signals, "???" for factor 0.
    std::string FormatRangeText(int index, float factor) const;
    // The same label for a range, unit and channel type of any source.
    static std::string FormatRangeText(float range, const std::string& unit, int type, float factor);

    // Written directly by the defaults bar while the list is rebuilt.
    int m_scoringMode = kScoringAasm;
    // 0 adult, 1 child, 2 infant.
    int m_scoringType = 0;

private:
    static SChannelListEntry MakeEntry(std::int32_t id, std::string_view name, int sampleRate, int type,
                                       float range, float upper, float lower, std::string_view unit,
                                       std::string_view dataTypeName, std::uint8_t userInput,
                                       std::uint8_t derived);
    static SChannelListEntry* Append(std::vector<SChannelListEntry>& entries, SChannelListEntry&& entry);

    std::vector<SChannelListEntry> m_channels;
    std::vector<SChannelListEntry> m_epochValues;
};
