/*
 * Holds one recorder's configuration, taken either from an XML document or from the device itself,
 * and keeps it in step with the device. Loading fills the channel lists, checks block sizes and
 * numbers each channel's first word in a data block; ConfigureDevice then writes the inputs to the
 * device and reads them back. The block rate asked for at construction underlies all the word
 * counts, so loading fails without it. Once configured, data blocks are pulled one at a time
 * through a single holder, and CreateRecordingConfig builds a separate object from the loaded
 * state. Failures come back as result codes, often with a message in m_loadError.
 */
#include "recording/DeviceConfig.h"

#include "foundation/SettingsAccessors.h"
#include "platform/FileNames.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/TextUtil.h"
#include "platform/XmlDom.h"
#include "platform/com/SafeArray.h"
#include "recording/QvDevice.h"
#include "recording/RecordingConfig.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace
{
// A trace or trend layout's file name as written in DEFAULTCONFIG: "None" is no layout, and the name
// gets its kind's suffix ("Night" and "Night.pol" both become "Night.pol.xml").
std::string DisplayFileName(std::string name, std::string_view shortSuffix, std::string_view fullSuffix)
{
    if (EqualsNoCase(name, "None"))
        return {};
    // An empty name stays empty instead of turning into a bare suffix.
    if (name.empty())
        return name;
    // The short suffix is tested first, so "Night.pol" gains only the missing ending.
    // "Night.pol.xml" does not end in ".pol", reaches the second test and stays as it is.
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
    // The error_code overload turns a missing or inaccessible path into false instead of an
    // exception. Directories are ruled out here too.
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
    // A name that would lead out of the folder names no chart.
    const std::string path = FileInFolder(
        folder, EndsWithNoCase(name, kConfigurationSuffix) ? name : name + std::string(kConfigurationSuffix));
    // The suffix is added only to look for the file. The caller gets the name without it if it was
    // written without it.
    return !path.empty() && IsReadableFile(path) ? name : std::string();
}
} // namespace

// A call that fails or answers zero or less leaves the member at its initial value, as does a null
// device. HasBlockRate is tested before loading for this reason, since later code divides by the
// block rate.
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
    // The holder is emptied before the array is destroyed, so it never refers to freed memory.
    m_blockHolder.SetArray(nullptr);
    SafeArray::Destroy(lastBlock);
}

// Clears the lists only. Word totals, defaults and the module list keep their values, and pointers
// or references to channels obtained earlier become invalid.
void CDeviceConfig::DeleteChannels()
{
    m_physicalChannels.clear();
    m_derivedChannels.clear();
    m_epochData.clear();
}

// Whole words one channel contributes to one data block, with the remainder dropped: 200 Hz at 10
// blocks per second gives 20 words, 256 Hz gives 25. Slots, totals and the layout check all use
// this same rounding, so they must change together.
std::int32_t CDeviceConfig::WordsPerBlock(std::int32_t sampleRate) const
{
    if (sampleRate <= 0 || !HasBlockRate())
        return 0;
    return sampleRate / m_blocksPerSecond;
}

// Tests a running total, including the channel just added, and on failure names that channel in
// m_loadError. The block rate must be above zero, because it is a divisor here. Position is
// one-based and serves only the message.
bool CDeviceConfig::FitsFrameRing(std::int64_t deviceWords, std::int64_t pluginWords, const CChannelInfo& channel,
                                  const char* kind, std::size_t position)
{
    // With 400 device words and no plugin words a frame takes (1 + 400 + 0 + 4) * 4 = 1620 bytes.
    // The sums are 64-bit so that large rates cannot wrap round and slip under the limit.
    const std::int64_t frameBytes = (1 + deviceWords + pluginWords + 4) * 4;
    if (frameBytes <= kMaxFrameRingBytes / (std::int64_t{m_blocksPerSecond} * 10))
        return true;
    m_loadError = FormatString("%s %d \"%s\" at %d Hz: a data block would need more than the frame ring can hold",
                               kind, static_cast<int>(position), channel.GetName().c_str(),
                               static_cast<int>(channel.GetSampleRate()));
    return false;
}

// Builds the input list from what the device reports instead of from a file. Channels are appended
// without clearing, so the list must be empty beforehand; ConfigureDevice calls this on a fresh
// object.
int CDeviceConfig::ReadDeviceChannels()
{
    m_deviceWordsPerBlock = 0;
    m_pluginWordsPerBlock = 0;
    m_loadError.clear();
    if (!m_device || !HasBlockRate())
        return kConfigFailed;
    try
    {
        std::int64_t words = 0;
        for (std::int32_t i = 0; i < m_deviceChannelCount; ++i)
        {
            ComPtr<IQvDeviceChannel> channel;
            ThrowIfFailed(m_device->GetChannel(i, channel.Put()), "device channel");
            const CChannelInfo& info = m_physicalChannels.emplace_back(channel.Get(), i);
            m_describedInputs = i + 1;
            words += WordsPerBlock(info.GetSampleRate());
            if (!FitsFrameRing(words, 0, info, "input", static_cast<std::size_t>(i) + 1))
                return kConfigFailed;
            // Narrowed only after the size check has passed. If a later input fails, the member
            // still holds the total of those that fitted.
            m_deviceWordsPerBlock = static_cast<std::int32_t>(words);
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
    return LoadFrom(path, nullptr);
}

// The text is parsed in place of the file, and the path is only recorded as the loaded one.
int CDeviceConfig::LoadText(const std::string& path, const std::string& text)
{
    return LoadFrom(path, &text);
}

int CDeviceConfig::LoadFrom(const std::string& path, const std::string* text)
{
    // Cleared first and set again only on full success, so an empty path marks a load that failed.
    // Channels read before the failure are not rolled back.
    m_loadedPath.clear();
    const int result = LoadXml(path, text);
    if (result != kConfigLoaded)
        return result;
    // Too few inputs have been padded with blanks by now, so a mismatch here means the
    // configuration describes more inputs than the device has.
    if (GetChannelCount() != m_deviceChannelCount)
        return kConfigFailed;
    m_loadedPath = path;
    return kConfigLoaded;
}

// Serialising is put off until the text is first asked for. The document is then released and
// later calls return the stored string, until another load supplies a new document.
std::string CDeviceConfig::GetConfigurationText() const
{
    if (m_unserialised)
    {
        m_configurationText = m_unserialised->Xml();
        m_unserialised.reset();
    }
    return m_configurationText;
}

int CDeviceConfig::LoadXml(const std::string& path, const std::string* text)
{
    DeleteChannels();
    m_loadError.clear();
    if (!HasBlockRate())
        return kConfigFailed;
    // Whatever goes wrong, running out of memory included, is a file that did not load.
    try
    {
        auto document = std::make_unique<XmlDocument>();
        if (!(text ? document->LoadXml(*text) : document->Load(path)))
        {
            m_loadError = document->ParseError();
            return kConfigFailed;
        }
        // The sections are found in one pass over the root's children: the first of each name, as a query
        // of ./TOLVANE/<section> would give.
        enum Section
        {
            EpochLength,
            DefaultConfig,
            Device,
            DerivedChannels,
            UserInputs,
            Events,
            EpochDatas
        };
        static constexpr XmlNameTable<7> kSections({"EPOCHLENGTH", "DEFAULTCONFIG", "DEVICE", "DERIVED_CHANNELS",
                                                    "USERINPUTS", "EVENTS", "EPOCHDATAS"});
        std::array<XmlNodeView, 7> sections{};
        XmlNodeView dataTypes;
        const XmlNodeView root = document->DocumentElement().View();
        if (root && root.HasName("TOLVANE"))
            for (const XmlNodeView child : root.Elements())
            {
                const int section = kSections.Find(child);
                if (section == XmlNameTable<7>::kUnknown)
                    continue;
                if (!sections[static_cast<std::size_t>(section)])
                    sections[static_cast<std::size_t>(section)] = child;
                // Looked up in each DEVICE element until one has it, so the data types may come
                // from a later DEVICE than the one the inputs are read from.
                if (section == Device && !dataTypes)
                    dataTypes = child.ChildElement("DATATYPES");
            }
        // Only ownership moves. The document stays at the same place in memory, so the node views
        // taken above remain usable while the member holds it. Serialising it through
        // GetConfigurationText before the sections are read would release it too early.
        m_unserialised = std::move(document);

        // 30 stands when the element is missing.
        m_epochLength = 30;
        if (const XmlNodeView epochLength = sections[EpochLength])
            m_epochLength = epochLength.TextInt(m_scratch);
        // With another root element an empty view is passed, which still resets every default. The
        // load then fails at the device section, because no DEVICE was found.
        ReadDefaults(root && root.HasName("TOLVANE") ? root : XmlNodeView());
        int result = ReadDeviceSection(sections[Device]);
        if (result != kConfigLoaded)
            return result;
        if ((result = ReadDerivedChannels(sections[DerivedChannels])) != kConfigLoaded)
            return result;
        if ((result = ReadUserInputs(sections[UserInputs])) != kConfigLoaded)
            return result;
        if ((result = ReadEvents(sections[Events])) != kConfigLoaded)
            return result;
        ReadEpochData(sections[EpochDatas]);
        ReadDataTypes(dataTypes);
        // Slots depend on the rates of all channels before them, so they are numbered once both
        // lists are complete.
        AssignSlots();
    }
    catch (...)
    {
        return kConfigFailed;
    }
    return kConfigLoaded;
}

void CDeviceConfig::ReadDefaults(XmlNodeView root)
{
    // The first of each value over every DEFAULTCONFIG element, as ./TOLVANE/DEFAULTCONFIG/<value> gives.
    enum Value
    {
        Polygraph,
        Trend,
        ObsChart,
        ScoreType,
        ScoreMode,
        Compression
    };
    static constexpr XmlNameTable<6> kValues(
        {"POLYGRAPH", "TREND1", "OBSERVATIONCHART", "SCORETYPE", "SCOREMODE", "COMPRESSION"});
    std::array<XmlNodeView, 6> values{};
    if (root)
        for (const XmlNodeView defaults : root.Elements())
        {
            if (!defaults.HasName("DEFAULTCONFIG"))
                continue;
            for (const XmlNodeView child : defaults.Elements())
            {
                const int value = kValues.Find(child);
                if (value != XmlNameTable<6>::kUnknown && !values[static_cast<std::size_t>(value)])
                    values[static_cast<std::size_t>(value)] = child;
            }
        }
    // All reads share m_scratch, so each result is copied or used up before the next one is read.
    const auto text = [&](Value value) { return values[value].Text(m_scratch); };

    m_defaultTraceLayout.clear();
    if (values[Polygraph])
        m_defaultTraceLayout = DisplayFileName(std::string(text(Polygraph)), ".pol", kTraceLayoutSuffix);
    m_defaultTrendLayout.clear();
    if (values[Trend])
        m_defaultTrendLayout = DisplayFileName(std::string(text(Trend)), ".tnd", kTrendLayoutSuffix);
    m_defaultObsChart.clear();
    if (values[ObsChart])
        m_defaultObsChart = PresentObsChart(std::string(text(ObsChart)));
    m_scoreType = 0;
    if (values[ScoreType])
    {
        const std::string type = ToUpper(text(ScoreType));
        // Case does not matter, and any other word, or no element at all, gives 0.
        m_scoreType = type == "INFANT" ? 2 : type == "CHILD" ? 1 : 0;
    }
    m_scoreMode = 1;
    if (values[ScoreMode] && ToUpper(text(ScoreMode)) == "AASM")
        m_scoreMode = 0;
    m_compression = 0;
    if (values[Compression])
    {
        // Only 0 to 2 are accepted; a value such as 7 falls back to 0.
        const std::int32_t compression = ParseLeadingInt(text(Compression));
        m_compression = compression >= 0 && compression <= 2 ? compression : 0;
    }
}

// The driver is checked before any input is read: an ID that differs from the driver name, or
// CHANNELS placed ahead of the ID, gives kConfigWrongDevice. Names and the ID are compared without
// regard to case.
int CDeviceConfig::ReadDeviceSection(XmlNodeView device)
{
    try
    {
        if (!device)
            return kConfigFailed;
        bool idSeen = false;
        for (const XmlNodeView child : device.Elements())
        {
            const std::string_view name = child.Name();
            if (EqualsNoCase(name, "ID"))
            {
                if (!EqualsNoCase(child.Text(m_scratch), m_driverName))
                    return kConfigWrongDevice;
                idSeen = true;
            }
            else if (EqualsNoCase(name, "CHANNELS"))
            {
                if (!idSeen)
                    return kConfigWrongDevice;
                AppendPhysicalChannels(child);
                // AppendPhysicalChannels returns nothing, so its message is the sign of failure.
                // This relies on LoadXml having cleared m_loadError at the start.
                if (!m_loadError.empty())
                    return kConfigFailed;
            }
        }
        // Counted before the padding, so ConfigureDevice can tell described inputs from blanks.
        // With 8 device inputs and 6 in the file this is 6, and the entries at index 6 and 7 are
        // blanks to be filled from the device.
        m_describedInputs = GetChannelCount();
        while (GetChannelCount() < m_deviceChannelCount)
            m_physicalChannels.emplace_back();
    }
    catch (...)
    {
        return kConfigFailed;
    }
    return kConfigLoaded;
}

void CDeviceConfig::AppendPhysicalChannels(XmlNodeView channels)
{
    m_deviceWordsPerBlock = 0;
    m_physicalChannels.reserve(static_cast<std::size_t>(m_deviceChannelCount));
    std::int64_t words = 0;
    // Elements only: a comment in a hand-edited file must not shift the inputs after it.
    for (const XmlNodeView element : channels.Elements())
    {
        const CChannelInfo& info = m_physicalChannels.emplace_back(element, m_scratch);
        words += WordsPerBlock(info.GetSampleRate());
        if (!FitsFrameRing(words, 0, info, "input", m_physicalChannels.size()))
            return;
        m_deviceWordsPerBlock = static_cast<std::int32_t>(words);
    }
}

// Gives each channel the index of its first word in a block, physical inputs first and then the
// derived ones. At 10 blocks per second, inputs of 200 and 100 Hz get slots 1 and 21, and the
// first derived channel gets 31. Must run again whenever a rate or the list changes.
void CDeviceConfig::AssignSlots()
{
    // Word 0 comes before the channel data, which is why block sizes elsewhere are one more than
    // the sum of the channels' words.
    std::int32_t slot = 1;
    for (CChannelInfo& channel : m_physicalChannels)
    {
        channel.SetSlot(slot);
        slot += WordsPerBlock(channel.GetSampleRate());
    }
    for (CChannelInfo& channel : m_derivedChannels)
    {
        if (channel.IsAsynchronous())
        {
            // Asynchronous channels take no room in the block, so the slot count does not advance
            // for them.
            channel.SetSlot(-1);
            continue;
        }
        channel.SetSlot(slot);
        slot += WordsPerBlock(channel.GetSampleRate());
    }
}

namespace
{
// An input as the messages name it: its position and the name the configuration gives it, else the device's.
std::string InputName(std::int32_t index, const CChannelInfo& configured, IQvDeviceChannel* channel)
{
    std::string name = configured.GetName();
    if (name.empty() && channel)
    {
        BSTR own;
        if (SUCCEEDED(channel->GetName(&own)))
            name = own;
    }
    return FormatString("input %d \"%s\"", static_cast<int>(index) + 1, name.c_str());
}

// Serves the refusal message only, so a missing channel or a failed call yields 0 instead of
// another error.
std::int32_t DeviceRate(IQvDeviceChannel* channel)
{
    std::int32_t rate = 0;
    return channel && SUCCEEDED(channel->GetSampleRate(&rate)) ? rate : 0;
}
} // namespace

// Writes the inputs in order and stops at the first one that fails, leaving earlier ones already
// changed; ConfigureDevice is what puts the former settings back. Needs exactly one configured
// channel per device input.
int CDeviceConfig::ApplyToDevice()
{
    m_loadError.clear();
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
            const CChannelInfo& info = m_physicalChannels[static_cast<std::size_t>(i)];
            channel->SetType(info.GetType());
            channel->SetName(info.GetName());
            // The rate is the one setting whose refusal ends the write, since it decides how many
            // words the input has in each block. Results of the other setters are not looked at.
            if (FAILED(channel->SetSampleRate(info.GetSampleRate())))
            {
                m_loadError = FormatString("%s: configured %d/s, the device refused it and records %d/s",
                                           InputName(i, info, channel.Get()).c_str(),
                                           static_cast<int>(info.GetSampleRate()),
                                           static_cast<int>(DeviceRate(channel.Get())));
                return kConfigFailed;
            }
            channel->SetHighPassFilter(info.GetHighPassFilter());
            channel->SetRange(info.GetRange());
            // Upper and lower limits go only to linear inputs, step names only to stepped ones.
            // Other types get just the common settings.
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
        if (m_loadError.empty())
            m_loadError = "the device's inputs could not be written";
        return kConfigFailed;
    }
    return kConfigLoaded;
}

// Reads the rates back after ApplyToDevice, as a device may accept a rate and still record at
// another. Slots are computed from the configured rates, so any difference would shift the samples
// of the inputs that follow.
int CDeviceConfig::CheckDeviceLayout()
{
    m_loadError.clear();
    if (!m_device || GetChannelCount() != m_deviceChannelCount || !HasBlockRate())
        return kConfigFailed;
    try
    {
        // Asked for afresh instead of using m_blocksPerSecond, so a changed block rate shows up
        // even if all sample rates agree. An input at 200 Hz has 20 words at 10 blocks per second
        // but 40 at 5.
        std::int32_t blocksPerSecond = 0;
        ThrowIfFailed(m_device->GetBlocksPerSecond(&blocksPerSecond), "blocks per second");
        std::int64_t deviceWords = 0;
        std::int64_t configuredWords = 0;
        for (std::int32_t i = 0; i < m_deviceChannelCount; ++i)
        {
            ComPtr<IQvDeviceChannel> channel;
            ThrowIfFailed(m_device->GetChannel(i, channel.Put()), "device channel");
            if (!channel)
                throw ComError(E_POINTER, "no device channel");
            std::int32_t rate = 0;
            ThrowIfFailed(channel->GetSampleRate(&rate), "sample rate");
            const CChannelInfo& info = m_physicalChannels[static_cast<std::size_t>(i)];
            if (rate != info.GetSampleRate())
            {
                m_loadError = FormatString("%s: configured %d/s, the device records %d/s",
                                           InputName(i, info, channel.Get()).c_str(),
                                           static_cast<int>(info.GetSampleRate()), static_cast<int>(rate));
                return kConfigFailed;
            }
            configuredWords += WordsPerBlock(info.GetSampleRate());
            deviceWords += rate > 0 && blocksPerSecond > 0 ? rate / blocksPerSecond : 0;
        }
        // The stored total is compared as well, because frame sizes are derived from it and not
        // from the channel list.
        if (deviceWords != configuredWords || configuredWords != m_deviceWordsPerBlock)
        {
            m_loadError = FormatString("a data block: configured %d words, the device sends %d",
                                       static_cast<int>(1 + m_deviceWordsPerBlock),
                                       static_cast<int>(1 + deviceWords));
            return kConfigFailed;
        }
    }
    catch (...)
    {
        m_loadError = "the device's inputs could not be read back";
        return kConfigFailed;
    }
    return kConfigLoaded;
}

// Fills in inputs the configuration left out, writes everything to the device and verifies it. If
// either step fails, the former settings are written back.
int CDeviceConfig::ConfigureDevice()
{
    // What the device has now, to give it back when it does not take this configuration whole.
    CDeviceConfig before(m_driverName, m_device.Get(), m_deviceConfigText);
    // A failed read matters at once only if blanks must be filled. Otherwise the configuration is
    // still tried, but there is nothing to restore should it be refused.
    const bool kept = before.ReadDeviceChannels() == kConfigLoaded;
    if (m_describedInputs < GetChannelCount() && m_describedInputs < m_deviceChannelCount)
    {
        if (!kept || before.GetChannelCount() != GetChannelCount())
        {
            m_loadError = "the device's inputs could not be read";
            return kConfigFailed;
        }
        std::int64_t words = 0;
        for (std::int32_t i = 0; i < GetChannelCount(); ++i)
        {
            // Described inputs keep their configured settings; the blanks after them take over
            // what the device has now.
            if (i >= m_describedInputs)
                m_physicalChannels[static_cast<std::size_t>(i)] = before.GetChannel(i);
            words += WordsPerBlock(m_physicalChannels[static_cast<std::size_t>(i)].GetSampleRate());
        }
        // The blanks now count as described, so a second call does not fill them again. Their
        // rates add words to the block, so the total and the slots, including those of derived
        // channels, are worked out anew before the layout check.
        m_describedInputs = GetChannelCount();
        m_deviceWordsPerBlock = static_cast<std::int32_t>(words);
        AssignSlots();
    }
    if (ApplyToDevice() == kConfigLoaded && CheckDeviceLayout() == kConfigLoaded)
        return kConfigLoaded;
    // The result is ignored, as the configuration has failed either way. Any message goes to the
    // temporary object, so this one keeps the reason for the first failure.
    if (kept)
        before.ApplyToDevice();
    return kConfigFailed;
}

// Returns null when there is no block, and the holder then still has the previous one. The
// returned holder is a member: its array lasts until the next block replaces it or this object is
// destroyed, so callers must not free it or keep it longer.
CSafeArrayHolder* CDeviceConfig::GetNextDataBlock()
{
    if (!m_device)
        return nullptr;
    SafeArray* block = nullptr;
    const HRESULT hr = m_device->GetNextDataBlock(&block);
    // Success codes other than S_OK also count as no block.
    if (hr != S_OK || !block)
    {
        // An array handed over with a result that does not count is still ours to free.
        SafeArray::Destroy(block);
        return nullptr;
    }
    SafeArray* const previous = m_blockHolder.GetArray();
    m_blockHolder.SetArray(block);
    // If the device hands over the same array again, destroying it would free the block just
    // stored.
    if (previous != block)
        SafeArray::Destroy(previous);
    return &m_blockHolder;
}

// The id alone decides which list is searched, and the first match wins. The pointer refers into
// that list, so it is good only until the channels are cleared or reloaded. Null means no such id.
const CChannelInfo* CDeviceConfig::FindChannelById(std::int32_t id) const
{
    if (id < kFirstNonPhysicalChannelId)
    {
        for (const CChannelInfo& channel : m_physicalChannels)
            if (channel.GetId() == id)
                return &channel;
        return nullptr;
    }
    for (const CChannelInfo& channel : m_derivedChannels)
        if (channel.GetId() == id)
            return &channel;
    return nullptr;
}

// Channels are added in the order AssignSlots numbers them, physical before derived, with
// asynchronous ones kept apart because they have no slot. The caller owns the result.
std::unique_ptr<CRecordingConfig> CDeviceConfig::CreateRecordingConfig() const
{
    auto snapshot = std::make_unique<CRecordingConfig>(m_blocksPerSecond);
    for (const CChannelInfo& channel : m_physicalChannels)
        snapshot->AddChannel(channel);
    for (const CChannelInfo& channel : m_derivedChannels)
    {
        if (channel.IsAsynchronous())
            snapshot->AddAsyncChannel(channel);
        else
            snapshot->AddChannel(channel);
    }
    for (const auto& epochData : m_epochData)
        snapshot->AddEpochData(*epochData);
    snapshot->SetDefaults(m_defaultTraceLayout, m_defaultTrendLayout, m_defaultObsChart);
    snapshot->SetScoring(m_scoreType, m_scoreMode);
    snapshot->SetCompression(m_compression);
    snapshot->SetDataTypeNames(m_dataTypeNames);
    // With 30 device words and 10 plugin words the frame is 41 words, counting the one ahead of
    // slot 1.
    snapshot->SetFrameWords(1 + m_deviceWordsPerBlock + m_pluginWordsPerBlock);
    return snapshot;
}

// Modules are numbered in the order they are added. DeleteChannels leaves this list alone.
void CDeviceConfig::AddModule(const std::string& module)
{
    m_modules.push_back(module);
}

namespace
{
// Shared bounds check for the getters below: a negative or too large index throws
// std::invalid_argument with the given text instead of reading outside the vector. The reference
// lasts only as long as the element stays where it is in the list.
template <class T> const T& At(const std::vector<T>& items, std::int32_t index, const char* what)
{
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        throw std::invalid_argument(what);
    return items[static_cast<std::size_t>(index)];
}
} // namespace

const CChannelInfo& CDeviceConfig::GetChannel(std::int32_t index) const
{
    return At(m_physicalChannels, index, "physical channel index out of range");
}

const CChannelInfo& CDeviceConfig::GetDerivedChannel(std::int32_t index) const
{
    return At(m_derivedChannels, index, "derived channel index out of range");
}

const CEpochChanInfo& CDeviceConfig::GetEpochData(std::int32_t index) const
{
    // The list holds pointers, so the element found is dereferenced here.
    return *At(m_epochData, index, "epoch data index out of range");
}

const std::string& CDeviceConfig::GetModule(std::int32_t index) const
{
    return At(m_modules, index, "module index out of range");
}
