#pragma once

#include "platform/com/ComPtr.h"
#include "recording/ChannelInfo.h"
#include "recording/SafeArrayHolder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CRecordingConfig;
class IQvDevice;
class XmlDocument;
class XmlNode;
class XmlNodeView;

// Results of the loaders.
constexpr int kConfigLoaded = 0;
constexpr int kConfigFailed = 1;      // unreadable, malformed, or does not fit the device's inputs
constexpr int kConfigWrongDevice = 2; // made for another device (DEVICE/ID), or CHANNELS before ID

// The most memory the data thread's frame ring (ten seconds of blocks, each a frame of the sequence word,
// the channels' words and four guard words of 32 bits) may take; a configuration needing more fails to load.
constexpr std::int64_t kMaxFrameRingBytes = std::int64_t{1} << 30;

// Channel ids from this value up are derived channels and user inputs; below it, physical inputs.
constexpr std::int32_t kFirstNonPhysicalChannelId = 400;

// The recording configuration as loaded against the connected device: its physical inputs (from the
// driver's own settings or from a configuration file laid onto the inputs by position), the derived
// channels, user inputs and epoch data, the defaults, and the layout of a data block. Owned and used by
// the data thread; a snapshot (CreateRecordingConfig) is what leaves it.
class CDeviceConfig
{
public:
    // Asks the device for its channel count and its blocks per second. A failed or non-positive rate
    // makes every later build fail with kConfigFailed, so that nothing divides by it.
    CDeviceConfig(const std::string& driverName, IQvDevice* device, const std::string& deviceConfigText);
    ~CDeviceConfig();
    CDeviceConfig(const CDeviceConfig&) = delete;
    CDeviceConfig& operator=(const CDeviceConfig&) = delete;

    // Deletes the physical, derived and epoch records (the module list and data-type names stay).
    void DeleteChannels();
    // Builds the physical inputs from the driver's channel objects; 0, or 1 on any failure (the inputs
    // read so far stay).
    int ReadDeviceChannels();
    // Loads a configuration file (root TOLVANE) against the device; kConfigLoaded, kConfigFailed or
    // kConfigWrongDevice. The second argument is not used.
    int Load(const std::string& path, int unused = 0);
    // The same from the bytes already read from `path`: the file is not read again.
    int LoadText(const std::string& path, const std::string& text);
    // Reads the file, or `text` when given, in place of the file.
    int LoadXml(const std::string& path, const std::string* text = nullptr);
    // Section readers, in the order LoadXml runs them, each given its section element (null when the
    // file has none).
    int ReadDeviceSection(XmlNodeView device);
    int ReadDerivedChannels(XmlNodeView section);
    int ReadUserInputs(XmlNodeView section);
    int ReadEvents(XmlNodeView section);
    void ReadEpochData(XmlNodeView section);
    int ReadDataTypes(XmlNodeView section);
    // Gives every channel its first word in a data frame (word 0 is the sequence number); -1 for the
    // asynchronous ones.
    void AssignSlots();
    // Writes the physical inputs' settings into the driver's channel objects; 0, or 1 on failure. A sample
    // rate the device refuses fails, and the load error names the input with both rates; what the device
    // refuses of the other settings is left as the device has it.
    int ApplyToDevice();
    // Reads the device's inputs back: 0 when it records this configuration's layout (the rate of every input,
    // the words of a block), else 1 with the load error naming the first input that differs and both values.
    int CheckDeviceLayout();
    // ApplyToDevice, then CheckDeviceLayout: 0 when the device now records this configuration. Inputs the
    // file did not describe (padded by the load) first take the device's own settings, so that they are
    // recorded as the device sends them. On failure the device's inputs are given back the settings they
    // had, and the load error says why.
    int ConfigureDevice();
    // The driver's next data block, or null. The configuration owns the arrays it takes: the previous
    // block is destroyed when the next is taken, the last one with the configuration.
    CSafeArrayHolder* GetNextDataBlock();
    // Ids below kFirstNonPhysicalChannelId among the physical inputs, others among the derived channels.
    const CChannelInfo* FindChannelById(std::int32_t id) const;
    // A new independent snapshot for the caller.
    std::unique_ptr<CRecordingConfig> CreateRecordingConfig() const;
    void AddModule(const std::string& module);

    std::int32_t GetChannelCount() const { return static_cast<std::int32_t>(m_physicalChannels.size()); }
    const CChannelInfo& GetChannel(std::int32_t index) const;
    std::int32_t GetDerivedChannelCount() const
    {
        return static_cast<std::int32_t>(m_derivedChannels.size());
    }
    // std::invalid_argument for an index outside the derived channels.
    const CChannelInfo& GetDerivedChannel(std::int32_t index) const;
    std::int32_t GetEpochDataCount() const { return static_cast<std::int32_t>(m_epochData.size()); }
    const CEpochChanInfo& GetEpochData(std::int32_t index) const;
    std::int32_t GetDeviceChannelCount() const { return m_deviceChannelCount; }
    std::int32_t GetBlocksPerSecond() const { return m_blocksPerSecond; }
    std::int32_t GetDeviceWordsPerBlock() const { return m_deviceWordsPerBlock; }
    std::int32_t GetPluginWordsPerBlock() const { return m_pluginWordsPerBlock; }
    std::int32_t GetModuleCount() const { return static_cast<std::int32_t>(m_modules.size()); }
    const std::string& GetModule(std::int32_t index) const;
    // The loaded file as the DOM serialises it; made when first asked for (on the data thread).
    std::string GetConfigurationText() const;
    // Why the last build or load failed, when the reason is more than the result code tells (a block that
    // does not fit the frame ring names the input); empty otherwise.
    const std::string& GetLoadError() const { return m_loadError; }
    std::string GetLoadedPath() const { return m_loadedPath; }
    std::string GetDefaultTraceLayout() const { return m_defaultTraceLayout; }
    std::string GetDefaultTrendLayout() const { return m_defaultTrendLayout; }
    std::string GetDefaultObsChart() const { return m_defaultObsChart; }
    std::int32_t GetScoreType() const { return m_scoreType; }
    std::int32_t GetScoreMode() const { return m_scoreMode; }
    std::int32_t GetCompression() const { return m_compression; }
    std::int32_t GetEpochLength() const { return m_epochLength; }
    const std::vector<std::string>& GetDataTypeNames() const { return m_dataTypeNames; }
    const std::string& GetDeviceConfigText() const { return m_deviceConfigText; }

private:
    int LoadFrom(const std::string& path, const std::string* text);
    bool HasBlockRate() const { return m_blocksPerSecond >= 1; }
    // Words a channel of this rate takes in every block; a negative rate takes none.
    std::int32_t WordsPerBlock(std::int32_t sampleRate) const;
    void ReadDefaults(XmlNodeView root);
    void AppendPhysicalChannels(XmlNodeView channels);
    // Whether frames of these words, ten seconds of them, fit the frame ring; when not, the load error
    // names the channel (`kind` and its 1-based position) that went over.
    bool FitsFrameRing(std::int64_t deviceWords, std::int64_t pluginWords, const CChannelInfo& channel,
                       const char* kind, std::size_t position);

    std::vector<std::string> m_modules;
    ComPtr<IQvDevice> m_device;
    std::int32_t m_deviceChannelCount = 0;
    std::int32_t m_describedInputs = 0; // physical inputs the loaded file described; the rest are padding
    // Held by value: a load makes one allocation for all the inputs, and one for all the derived channels,
    // not one per channel.
    std::vector<CChannelInfo> m_physicalChannels;
    std::vector<CChannelInfo> m_derivedChannels;
    std::vector<std::unique_ptr<CEpochChanInfo>> m_epochData;
    std::string m_driverName;
    std::int32_t m_blocksPerSecond = 0;
    mutable std::string m_configurationText;
    mutable std::unique_ptr<XmlDocument> m_unserialised; // the loaded document until its text is asked for
    std::string m_loadError;
    std::string m_scratch; // text buffer of the readers, reused across one load
    std::int32_t m_epochLength = 30;
    std::int32_t m_deviceWordsPerBlock = 0;
    std::int32_t m_pluginWordsPerBlock = 0;
    std::string m_defaultTraceLayout;
    std::string m_defaultTrendLayout;
    std::string m_defaultObsChart;
    std::int32_t m_scoreType = 0;
    std::int32_t m_scoreMode = 1;
    std::string m_loadedPath;
    std::vector<std::string> m_dataTypeNames;
    std::string m_deviceConfigText;
    std::int32_t m_compression = 0;
    CSafeArrayHolder m_blockHolder;
};
