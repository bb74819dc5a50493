/*
 * Builds a flat list of channels from a recording configuration, with derived epoch values added
 * separately. Every entry goes through Add, which copies the strings, so the table does not depend
 * on the configuration afterwards. Positions follow the order of adding, and Truncate can cut the
 * list back to an earlier count.
 */
#include "traces/PolyChannelTable.h"

#include "recording/ChannelInfo.h"
#include "recording/RecordingConfig.h"

void CPolyChannelTable::Fill(const CRecordingConfig* config, bool lowRateOnly)
{
    Clear();
    if (!config)
        return;
    for (std::int32_t i = 0; i < config->GetChannelCount(); ++i)
    {
        const CChannelInfo& channel = config->GetChannel(i);
        const int rate = channel.GetSampleRate();
        if (rate <= 0)
            continue;
        if (lowRateOnly && (channel.GetType() <= 0 || rate > 128))
            continue;
        AddChannel(channel, 0);
    }
    if (lowRateOnly)
        return;
    for (std::int32_t i = 0; i < config->GetAsyncChannelCount(); ++i)
    {
        const CChannelInfo& channel = config->GetAsyncChannel(i);
        // The kUserInput bits include the kAsynchronous bit, so a test for that bit finds user
        // inputs too. No rate check is made here, unlike for synchronous channels.
        AddChannel(channel, channel.IsUserInput() ? kUserInput : kAsynchronous);
    }
}

void CPolyChannelTable::AddChannel(const CChannelInfo& channel, int flags)
{
    Add(channel.GetName(), flags | channel.GetType(), channel.GetSampleRate(), channel.GetUpper(),
        channel.GetLower(), channel.GetRange(), channel.GetId(), channel.GetDataType());
}

void CPolyChannelTable::Add(std::string_view name, int flags, int sampleRate, float upper, float lower,
                            double range, int id, std::string_view dataTypeName)
{
    m_entries.push_back(
        {std::string(name), id, sampleRate, flags, upper, lower, range, std::string(dataTypeName)});
}

void CPolyChannelTable::AddEpochData(const CEpochChanInfo& epochData)
{
    // The negative rate marks seconds per value instead of samples per second: a 30-second epoch
    // is stored as -30.
    Add(epochData.GetName(), epochData.GetType() | kEpochData, -m_epochLength, epochData.GetUpper(),
        epochData.GetLower(), 1.0, static_cast<int>(epochData.GetId()), "N/A");
}

void CPolyChannelTable::Truncate(int count)
{
    // Only ever shrinks; a negative count is refused before the cast could turn it into a huge
    // size.
    if (count >= 0 && count < GetCount())
        m_entries.resize(static_cast<std::size_t>(count));
}

int CPolyChannelTable::Find(std::string_view name) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].m_name == name)
            return static_cast<int>(i);
    return -1;
}
