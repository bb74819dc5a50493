#pragma once

#include "recording/ChannelInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A deep copy of a loaded device configuration that can leave the data thread: the channels split into
// synchronous (in frame order) and asynchronous ones, the epoch data, the default display files and the
// scoring settings. Its owner may keep it after the configuration it came from is gone.
class CRecordingConfig
{
public:
    explicit CRecordingConfig(std::int32_t blocksPerSecond);
    CRecordingConfig(const CRecordingConfig&) = delete;
    CRecordingConfig& operator=(const CRecordingConfig&) = delete;

    // Each appends a copy of the record.
    void AddChannel(const CChannelInfo& channel);
    void AddAsyncChannel(const CChannelInfo& channel);
    void AddEpochData(const CEpochChanInfo& epochData);

    std::int32_t GetChannelCount() const { return static_cast<std::int32_t>(m_channels.size()); }
    std::int32_t GetAsyncChannelCount() const { return static_cast<std::int32_t>(m_asyncChannels.size()); }
    std::int32_t GetEpochDataCount() const { return static_cast<std::int32_t>(m_epochData.size()); }
    // The records themselves; std::invalid_argument for an index outside the array.
    const CChannelInfo& GetChannel(std::int32_t index) const;
    CChannelInfo& GetChannel(std::int32_t index);
    const CChannelInfo& GetAsyncChannel(std::int32_t index) const;
    CChannelInfo& GetAsyncChannel(std::int32_t index);
    const CEpochChanInfo& GetEpochData(std::int32_t index) const;
    // The first synchronous, then the first asynchronous channel of exactly this name; null when none.
    const CChannelInfo* FindChannel(const std::string& name) const;
    // The same by channel id.
    const CChannelInfo* FindChannelById(std::int32_t id) const;

    std::int32_t GetBlocksPerSecond() const { return m_blocksPerSecond; }
    // The data words of a frame of this configuration: the sequence number, the device's words and the
    // plug-in channels' words; 0 when not known.
    std::int32_t GetFrameWords() const { return m_frameWords; }
    void SetFrameWords(std::int32_t words) { m_frameWords = words; }
    const std::string& GetDefaultTraceLayout() const { return m_defaultTraceLayout; }
    const std::string& GetDefaultTrendLayout() const { return m_defaultTrendLayout; }
    const std::string& GetDefaultObsChart() const { return m_defaultObsChart; }
    std::int32_t GetScoreType() const { return m_scoreType; }
    std::int32_t GetScoreMode() const { return m_scoreMode; }
    std::int32_t GetCompression() const { return m_compression; }
    const std::vector<std::string>& GetDataTypeNames() const { return m_dataTypeNames; }

    void SetDefaults(const std::string& traceLayout, const std::string& trendLayout,
                     const std::string& obsChart)
    {
        m_defaultTraceLayout = traceLayout;
        m_defaultTrendLayout = trendLayout;
        m_defaultObsChart = obsChart;
    }
    void SetScoring(std::int32_t scoreType, std::int32_t scoreMode)
    {
        m_scoreType = scoreType;
        m_scoreMode = scoreMode;
    }
    void SetCompression(std::int32_t compression) { m_compression = compression; }
    void SetDataTypeNames(const std::vector<std::string>& names) { m_dataTypeNames = names; }

private:
    std::string m_defaultTraceLayout;
    std::string m_defaultTrendLayout;
    std::string m_defaultObsChart;
    std::int32_t m_scoreType = 0;
    std::vector<std::string> m_dataTypeNames;
    std::int32_t m_scoreMode = 0;
    std::int32_t m_compression = 0;
    std::int32_t m_blocksPerSecond;
    std::int32_t m_frameWords = 0;
    std::vector<std::unique_ptr<CChannelInfo>> m_channels;
    std::vector<std::unique_ptr<CChannelInfo>> m_asyncChannels;
    std::vector<std::unique_ptr<CEpochChanInfo>> m_epochData;
};
