#pragma once

#include <string>
#include <string_view>
#include <vector>

class CChannelInfo;
class CEpochChanInfo;
class CRecordingConfig;

// The channels a trace-row grid offers as inputs: the configuration's channels and the derived channels
// read with a layout, each with its kind flags, limits, range and data-type name.
class CPolyChannelTable
{
public:
    // Kind bits combined with the channel type in the flags.
    static constexpr int kAsynchronous = 0x1000;
    static constexpr int kUserInput = 0x5000;
    static constexpr int kEpochData = 0x2000;

    // Empties the table, then adds the synchronous channels with a rate and, unless `lowRateOnly`, the
    // asynchronous ones. With `lowRateOnly` only synchronous channels of a type above 0 and at most 128
    // samples per second are taken. A null snapshot leaves the table empty.
    void Fill(const CRecordingConfig* config, bool lowRateOnly);
    // One entry from a channel; flags = `flags` | the channel's type.
    void AddChannel(const CChannelInfo& channel, int flags);
    void Add(std::string_view name, int flags, int sampleRate, float upper, float lower, double range, int id,
             std::string_view dataTypeName);
    // An epoch value: rate minus the epoch length, range 1.0, data type "N/A".
    void AddEpochData(const CEpochChanInfo& epochData);
    void Clear() { m_entries.clear(); }
    // Drops the entries from `count` on; nothing when the table is not longer.
    void Truncate(int count);

    // The first entry of exactly this name, or -1.
    int Find(std::string_view name) const;
    int GetCount() const { return static_cast<int>(m_entries.size()); }

    // The caller keeps `i` inside 0 .. count - 1.
    const std::string& GetName(int i) const { return m_entries[static_cast<std::size_t>(i)].m_name; }
    int GetRate(int i) const { return m_entries[static_cast<std::size_t>(i)].m_sampleRate; }
    double GetRange(int i) const { return m_entries[static_cast<std::size_t>(i)].m_range; }
    int GetId(int i) const { return m_entries[static_cast<std::size_t>(i)].m_id; }
    int GetFlags(int i) const { return m_entries[static_cast<std::size_t>(i)].m_flags; }
    float GetUpper(int i) const { return m_entries[static_cast<std::size_t>(i)].m_upper; }
    float GetLower(int i) const { return m_entries[static_cast<std::size_t>(i)].m_lower; }
    const std::string& GetDataTypeName(int i) const
    {
        return m_entries[static_cast<std::size_t>(i)].m_dataTypeName;
    }

private:
    struct Entry
    {
        std::string m_name;
        int m_id = 0;
        int m_sampleRate = 0;
        int m_flags = 0;
        float m_upper = 0;
        float m_lower = 0;
        double m_range = 0;
        std::string m_dataTypeName;
    };

    // Seconds per scoring epoch; its negation is the rate of epoch entries.
    int m_epochLength = 30;
    std::vector<Entry> m_entries;
};
