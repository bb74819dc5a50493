/*
 * Fills the configuration snapshot and looks its records up. Each Add method copies its record
 * into a heap object of its own, so a reference or pointer handed out stays good while the lists
 * grow, until the configuration is destroyed. Access by index goes through At, which throws;
 * searches go through FindFirst, which answers null instead.
 */
#include "recording/RecordingConfig.h"

#include <stdexcept>

namespace
{
// Constness of the list does not reach through unique_ptr, so one template serves both kinds of
// getter; the const ones add const again in their return type.
template <class T> T& At(const std::vector<std::unique_ptr<T>>& records, std::int32_t index, const char* what)
{
    // With three records, 0 to 2 pass while -1 and 3 throw; an empty list refuses every index.
    if (index < 0 || static_cast<std::size_t>(index) >= records.size())
        throw std::invalid_argument(what);
    return *records[static_cast<std::size_t>(index)];
}

// The first synchronous channel that matches, else the first asynchronous one; null when none.
template <class Match>
const CChannelInfo* FindFirst(const std::vector<std::unique_ptr<CChannelInfo>>& channels,
                              const std::vector<std::unique_ptr<CChannelInfo>>& asyncChannels, Match match)
{
    for (const auto* list : {&channels, &asyncChannels})
        for (const auto& channel : *list)
            if (match(*channel))
                return channel.get();
    return nullptr;
}
} // namespace

CRecordingConfig::CRecordingConfig(std::int32_t blocksPerSecond) : m_blocksPerSecond(blocksPerSecond)
{
}

// The order of calls matters: CStudy assigns frame words by index, starting at word 1. At 10
// blocks per second, non-discrete channels of rates 40 and 20 start at words 1 and 5.
void CRecordingConfig::AddChannel(const CChannelInfo& channel)
{
    m_channels.push_back(std::make_unique<CChannelInfo>(channel));
}

void CRecordingConfig::AddAsyncChannel(const CChannelInfo& channel)
{
    m_asyncChannels.push_back(std::make_unique<CChannelInfo>(channel));
}

void CRecordingConfig::AddEpochData(const CEpochChanInfo& epochData)
{
    m_epochData.push_back(std::make_unique<CEpochChanInfo>(epochData));
}

const CChannelInfo& CRecordingConfig::GetChannel(std::int32_t index) const
{
    return At(m_channels, index, "synchronous channel index out of range");
}

CChannelInfo& CRecordingConfig::GetChannel(std::int32_t index)
{
    return At(m_channels, index, "synchronous channel index out of range");
}

const CChannelInfo& CRecordingConfig::GetAsyncChannel(std::int32_t index) const
{
    return At(m_asyncChannels, index, "asynchronous channel index out of range");
}

CChannelInfo& CRecordingConfig::GetAsyncChannel(std::int32_t index)
{
    return At(m_asyncChannels, index, "asynchronous channel index out of range");
}

const CEpochChanInfo& CRecordingConfig::GetEpochData(std::int32_t index) const
{
    return At(m_epochData, index, "epoch data index out of range");
}

const CChannelInfo* CRecordingConfig::FindChannel(const std::string& name) const
{
    return FindFirst(m_channels, m_asyncChannels,
                     [&name](const CChannelInfo& c) { return c.GetName() == name; });
}

const CChannelInfo* CRecordingConfig::FindChannelById(std::int32_t id) const
{
    return FindFirst(m_channels, m_asyncChannels, [id](const CChannelInfo& c) { return c.GetId() == id; });
}
