#include "recording/DeviceConfig.h"

#include "foundation/SettingsAccessors.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/TextUtil.h"
#include "platform/XmlDom.h"
#include "platform/com/SafeArray.h"
#include "recording/QvDevice.h"
#include "recording/RecordingConfig.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace
{
// The node's text, or nothing when the node is absent or its text cannot be read. A query that cannot
// run raises, so that the load fails as a whole.
std::optional<std::string> OptionalText(const XmlDocument& document, const char* xpath)
{
    const XmlNode node = document.SelectSingleNode(xpath);
    if (!node)
        return std::nullopt;
    try
    {
        return node.Text();
    }
    catch (const ComError&)
    {
        return std::nullopt;
    }
}

// A trace or trend layout's file name as written in DEFAULTCONFIG: "None" is no layout, and the name
// gets its kind's suffix ("Night" and "Night.pol" both become "Night.pol.xml").
std::string DisplayFileName(std::string name, std::string_view shortSuffix, std::string_view fullSuffix)
{
    if (EqualsNoCase(name, "None"))
        return {};
    if (name.empty())
        return name;
    if (EndsWithNoCase(name, shortSuffix))
        name += kConfigurationSuffix;
    else if (!EndsWithNoCase(name, fullSuffix))
        name += fullSuffix;
    return name;
}

// A file counts as present when it can be opened for reading; another program holding it open does not
// hide it.
bool IsReadableFile(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    const std::ifstream file(path, std::ios::binary);
    return file.is_open();
}

// The observation chart named in DEFAULTCONFIG when its template is in the configuration folder, else
// empty. The name stays as written.
std::string PresentObsChart(const std::string& name)
{
    if (name.empty() || EqualsNoCase(name, "None"))
        return {};
    const std::string folder = GetConfigurationPath();
    if (folder.empty())
        return {};
    std::string path = JoinPath(folder, NormalizeSeparators(name));
    if (!EndsWithNoCase(path, kConfigurationSuffix))
        path += kConfigurationSuffix;
    return IsReadableFile(path) ? name : std::string();
}
} // namespace

CDeviceConfig::CDeviceConfig(const std::string& driverName, IQvDevice* device,
                             const std::string& deviceConfigText)
    : m_device(device), m_driverName(driverName), m_deviceConfigText(deviceConfigText)
{
    if (!m_device)
        return;
    std::int32_t count = 0;
    if (SUCCEEDED(m_device->GetChannelCount(&count)) && count > 0)
        m_deviceChannelCount = count;
    std::int32_t blocksPerSecond = 0;
    if (SUCCEEDED(m_device->GetBlocksPerSecond(&blocksPerSecond)) && blocksPerSecond > 0)
        m_blocksPerSecond = blocksPerSecond;
}

CDeviceConfig::~CDeviceConfig()
{
    DeleteChannels();
    SafeArray* const lastBlock = m_blockHolder.GetArray();
    m_blockHolder.SetArray(nullptr);
    SafeArray::Destroy(lastBlock);
}

void CDeviceConfig::DeleteChannels()
{
    m_physicalChannels.clear();
    m_derivedChannels.clear();
    m_epochData.clear();
}

std::int32_t CDeviceConfig::WordsPerBlock(std::int32_t sampleRate) const
{
    if (sampleRate <= 0 || !HasBlockRate())
        return 0;
    return sampleRate / m_blocksPerSecond;
}

int CDeviceConfig::ReadDeviceChannels()
{
    m_deviceWordsPerBlock = 0;
    m_pluginWordsPerBlock = 0;
    if (!m_device || !HasBlockRate())
        return kConfigFailed;
    try
    {
        for (std::int32_t i = 0; i < m_deviceChannelCount; ++i)
        {
            ComPtr<IQvDeviceChannel> channel;
            ThrowIfFailed(m_device->GetChannel(i, channel.Put()), "device channel");
            auto info = std::make_unique<CChannelInfo>(channel.Get(), i);
            m_deviceWordsPerBlock += WordsPerBlock(info->GetSampleRate());
            m_physicalChannels.push_back(std::move(info));
        }
    }
    catch (...)
    {
        return kConfigFailed;
    }
    AssignSlots();
    return kConfigLoaded;
}

int CDeviceConfig::Load(const std::string& path, int)
{
    m_loadedPath.clear();
    const int result = LoadXml(path);
    if (result != kConfigLoaded)
        return result;
    if (GetChannelCount() != m_deviceChannelCount)
        return kConfigFailed;
    m_loadedPath = path;
    return kConfigLoaded;
}

int CDeviceConfig::LoadXml(const std::string& path)
{
    DeleteChannels();
    if (!HasBlockRate())
        return kConfigFailed;
    XmlDocument document;
    if (!document.Load(path))
        return kConfigFailed;
    try
    {
        m_configurationText = document.Xml();
        ReadDefaults(document);
        int result = ReadDeviceSection(document);
        if (result != kConfigLoaded)
            return result;
        if ((result = ReadDerivedChannels(document)) != kConfigLoaded)
            return result;
        if ((result = ReadUserInputs(document)) != kConfigLoaded)
            return result;
        if ((result = ReadEvents(document)) != kConfigLoaded)
            return result;
        ReadEpochData(document);
        ReadDataTypes(document);
        AssignSlots();
    }
    catch (...)
    {
        return kConfigFailed;
    }
    return kConfigLoaded;
}

void CDeviceConfig::ReadDefaults(const XmlDocument& document)
{
    m_epochLength = 30;
    if (const XmlNode node = document.SelectSingleNode("./TOLVANE/EPOCHLENGTH"))
        m_epochLength = ParseLeadingInt(node.Text());

    m_defaultTraceLayout.clear();
    if (const auto text = OptionalText(document, "./TOLVANE/DEFAULTCONFIG/POLYGRAPH"))
        m_defaultTraceLayout = DisplayFileName(*text, ".pol", kTraceLayoutSuffix);
    m_defaultTrendLayout.clear();
    if (const auto text = OptionalText(document, "./TOLVANE/DEFAULTCONFIG/TREND1"))
        m_defaultTrendLayout = DisplayFileName(*text, ".tnd", kTrendLayoutSuffix);
    m_defaultObsChart.clear();
    if (const auto text = OptionalText(document, "./TOLVANE/DEFAULTCONFIG/OBSERVATIONCHART"))
        m_defaultObsChart = PresentObsChart(*text);

    m_scoreType = 0;
    if (const auto text = OptionalText(document, "./TOLVANE/DEFAULTCONFIG/SCORETYPE"))
    {
        const std::string type = ToUpper(*text);
        m_scoreType = type == "INFANT" ? 2 : type == "CHILD" ? 1 : 0;
    }
    m_scoreMode = 1;
    if (const auto text = OptionalText(document, "./TOLVANE/DEFAULTCONFIG/SCOREMODE"))
    {
        if (ToUpper(*text) == "AASM")
            m_scoreMode = 0;
    }
    m_compression = 0;
    if (const auto text = OptionalText(document, "./TOLVANE/DEFAULTCONFIG/COMPRESSION"))
    {
        const std::int32_t compression = ParseLeadingInt(*text);
        m_compression = compression >= 0 && compression <= 2 ? compression : 0;
    }
}

int CDeviceConfig::ReadDeviceSection(const XmlDocument& document)
{
    try
    {
        const XmlNode device = document.SelectSingleNode("./TOLVANE/DEVICE");
        if (!device)
            return kConfigFailed;
        bool idSeen = false;
        for (const XmlNode& child : device.ChildNodes())
        {
            const std::string name = child.Name();
            if (EqualsNoCase(name, "ID"))
            {
                if (!EqualsNoCase(child.Text(), m_driverName))
                    return kConfigWrongDevice;
                idSeen = true;
            }
            else if (EqualsNoCase(name, "CHANNELS"))
            {
                if (!idSeen)
                    return kConfigWrongDevice;
                AppendPhysicalChannels(child);
            }
        }
        while (GetChannelCount() < m_deviceChannelCount)
            m_physicalChannels.push_back(std::make_unique<CChannelInfo>());
    }
    catch (...)
    {
        return kConfigFailed;
    }
    return kConfigLoaded;
}

void CDeviceConfig::AppendPhysicalChannels(const XmlNode& channels)
{
    m_deviceWordsPerBlock = 0;
    // Elements only: a comment in a hand-edited file must not shift the inputs after it.
    for (const XmlNode& element : channels.ChildElements())
    {
        auto info = std::make_unique<CChannelInfo>(element);
        m_deviceWordsPerBlock += WordsPerBlock(info->GetSampleRate());
        m_physicalChannels.push_back(std::move(info));
    }
}

void CDeviceConfig::AssignSlots()
{
    std::int32_t slot = 1;
    for (const auto& channel : m_physicalChannels)
    {
        channel->SetSlot(slot);
        slot += WordsPerBlock(channel->GetSampleRate());
    }
    for (const auto& channel : m_derivedChannels)
    {
        if (channel->IsAsynchronous())
        {
            channel->SetSlot(-1);
            continue;
        }
        channel->SetSlot(slot);
        slot += WordsPerBlock(channel->GetSampleRate());
    }
}

int CDeviceConfig::ApplyToDevice()
{
    if (!m_device || GetChannelCount() != m_deviceChannelCount)
        return kConfigFailed;
    try
    {
        for (std::int32_t i = 0; i < m_deviceChannelCount; ++i)
        {
            ComPtr<IQvDeviceChannel> channel;
            ThrowIfFailed(m_device->GetChannel(i, channel.Put()), "device channel");
            if (!channel)
                throw ComError(E_POINTER, "no device channel");
            const CChannelInfo& info = *m_physicalChannels[static_cast<std::size_t>(i)];
            channel->SetType(info.GetType());
            channel->SetName(info.GetName());
            ThrowIfFailed(channel->SetSampleRate(info.GetSampleRate()), "sample rate");
            channel->SetHighPassFilter(info.GetHighPassFilter());
            channel->SetRange(info.GetRange());
            if (info.GetType() == kChannelTypeLinear)
            {
                channel->SetUpper(info.GetUpper());
                channel->SetLower(info.GetLower());
            }
            else if (info.GetType() == kChannelTypeStepped)
            {
                channel->SetStepCount(info.GetStepCount());
                for (std::int32_t step = 0; step < info.GetStepCount(); ++step)
                    channel->SetStepName(step, info.GetStepName(step));
            }
        }
    }
    catch (...)
    {
        return kConfigFailed;
    }
    return kConfigLoaded;
}

CSafeArrayHolder* CDeviceConfig::GetNextDataBlock()
{
    if (!m_device)
        return nullptr;
    SafeArray* block = nullptr;
    const HRESULT hr = m_device->GetNextDataBlock(&block);
    if (hr != S_OK || !block)
    {
        // An array handed over with a result that does not count is still ours to free.
        SafeArray::Destroy(block);
        return nullptr;
    }
    SafeArray* const previous = m_blockHolder.GetArray();
    m_blockHolder.SetArray(block);
    if (previous != block)
        SafeArray::Destroy(previous);
    return &m_blockHolder;
}

const CChannelInfo* CDeviceConfig::FindChannelById(std::int32_t id) const
{
    const auto& channels = id < kFirstDerivedChannelId ? m_physicalChannels : m_derivedChannels;
    for (const auto& channel : channels)
        if (channel->GetId() == id)
            return channel.get();
    return nullptr;
}

std::unique_ptr<CRecordingConfig> CDeviceConfig::CreateRecordingConfig() const
{
    auto snapshot = std::make_unique<CRecordingConfig>(m_blocksPerSecond);
    for (const auto& channel : m_physicalChannels)
        snapshot->AddChannel(*channel);
    for (const auto& channel : m_derivedChannels)
    {
        if (channel->IsAsynchronous())
            snapshot->AddAsyncChannel(*channel);
        else
            snapshot->AddChannel(*channel);
    }
    for (const auto& epochData : m_epochData)
        snapshot->AddEpochData(*epochData);
    snapshot->SetDefaults(m_defaultTraceLayout, m_defaultTrendLayout, m_defaultObsChart);
    snapshot->SetScoring(m_scoreType, m_scoreMode);
    snapshot->SetCompression(m_compression);
    snapshot->SetDataTypeNames(m_dataTypeNames);
    return snapshot;
}

void CDeviceConfig::AddModule(const std::string& module)
{
    m_modules.push_back(module);
}

namespace
{
template <class T> const T& At(const std::vector<T>& items, std::int32_t index, const char* what)
{
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        throw std::invalid_argument(what);
    return items[static_cast<std::size_t>(index)];
}
} // namespace

const CChannelInfo& CDeviceConfig::GetChannel(std::int32_t index) const
{
    return *At(m_physicalChannels, index, "physical channel index out of range");
}

const CChannelInfo& CDeviceConfig::GetDerivedChannel(std::int32_t index) const
{
    return *At(m_derivedChannels, index, "derived channel index out of range");
}

const CEpochChanInfo& CDeviceConfig::GetEpochData(std::int32_t index) const
{
    return *At(m_epochData, index, "epoch data index out of range");
}

const std::string& CDeviceConfig::GetModule(std::int32_t index) const
{
    return At(m_modules, index, "module index out of range");
}
