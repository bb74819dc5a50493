#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "recording/DataThread.h"
#include "recording/DataThreadNotify.h"
#include "recording/DataThreadRequests.h"
#include "recording/DeviceConfig.h"
#include "recording/RecordingConfig.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>

// --- Frame ring ---

void CDataThread::AllocateFrameRing()
{
    const CDeviceConfig* config = m_deviceConfig.get();
    m_frameDeviceWords = config ? config->GetDeviceWordsPerBlock() : 0;
    m_framePluginWords = config ? config->GetPluginWordsPerBlock() : 0;
    auto layout = std::make_shared<SFrameLayout>();
    // Never 0, which marks a frame of no ring.
    m_lastFrameLayout =
        m_lastFrameLayout == std::numeric_limits<std::uint32_t>::max() ? 1 : m_lastFrameLayout + 1;
    layout->m_id = m_lastFrameLayout;
    if (config)
        layout->m_config = config->CreateRecordingConfig();
    // Readers take a frame only together with the layout of its id, so frames of the ring being replaced
    // are skipped however the two meet.
    {
        std::lock_guard guard(m_lock);
        m_frameLayout = std::move(layout);
    }
    m_frameLayoutId = m_lastFrameLayout;
    m_misfitLogged = false;
    m_frames.Allocate(m_blocksPerSecond, 1 + m_frameDeviceWords + m_framePluginWords, m_frameLayoutId);
}

void CDataThread::FreeFrameRing()
{
    m_frames.Free();
    m_frameLayoutId = 0;
    std::lock_guard guard(m_lock);
    m_frameLayout.reset();
}

std::shared_ptr<const SFrameLayout> CDataThread::GetFrameLayout() const
{
    std::lock_guard guard(m_lock);
    return m_frameLayout;
}

void CDataThread::AdvanceFrameRing()
{
    m_frames.Advance();
    Notify(DTN_FRAME_READY, 0);
    // The next block's slot was last written a ring length ago and has left the cache since: asking for
    // its lines now lets them arrive while the next block is taken from the driver.
    if (const SDataFrame* next = m_frames.GetWriteFrame())
        for (std::size_t i = 0; i < next->m_words.size(); i += 16)
            __builtin_prefetch(next->m_words.data() + i, 1, 3);
}

void CDataThread::ResetBuffers()
{
    m_frames.Reset();
    std::lock_guard guard(m_lock);
    for (const auto& channel : m_asyncChannels)
        channel->RequestReset();
}

// --- Data blocks ---

void CDataThread::CheckDataRate(std::int32_t sequence, std::int64_t tick)
{
    if (const std::optional<std::int32_t> error = m_rateCheck.Check(sequence, tick, m_blocksPerSecond))
        Notify(DTN_DATA_RATE_ERROR, *error);
}

void CDataThread::FillFrame(std::span<const std::uint32_t> block, std::int32_t sequence, std::int64_t now)
{
    SDataFrame* frame = m_frames.GetWriteFrame();
    // Every copy stays inside the layout the ring and the shared block were built for, whatever the block's
    // length: a configuration loaded since may describe longer or shorter blocks.
    const auto deviceEnd = static_cast<std::size_t>(1 + m_frameDeviceWords);
    if (m_plugins.IsMapped() && m_plugins.HasPlugins())
    {
        const std::int32_t blocksPerSecond = std::max(std::int32_t{1}, m_blocksPerSecond.load());
        m_plugins.RunBlock(block, deviceEnd, frame ? frame->Data() : std::span<std::uint32_t>(),
                           m_sampleCounter, 1000 / blocksPerSecond);
    }
    else if (frame)
        CopyWordsBounded(frame->Data(), block.first(std::min(deviceEnd, block.size())));
    if (!frame)
        return;
    frame->m_sampleCounter = m_sampleCounter;
    HandFrameToStudy(*frame, sequence, now);
}

void CDataThread::HandFrameToStudy(SDataFrame& frame, std::int32_t sequence, std::int64_t now)
{
    if (!m_study && !m_ambulatoryRecording)
        return;
    const bool recording = m_study && m_study->IsRecording();
    const bool calibration = m_study && m_study->IsPatientCalibration();
    frame.m_recordingStart = 0;
    if (!m_firstFrame && (m_ambulatoryRecording || recording || calibration))
    {
        frame.m_recordingStart = 1;
        const std::int64_t firstTick = now - 1000 / std::max(std::int32_t{1}, m_blocksPerSecond.load());
        m_firstFrame = true;
        if (recording)
        {
            Notify(DTN_FIRST_RECORDED_FRAME, static_cast<LPARAM>(firstTick));
            OnFirstRecordedFrame(sequence, now);
        }
    }
    if (!m_study || m_study->IsWritingPaused())
        return;
    int status = m_lastWriteStatus;
    bool appended = false;
    m_study->WriteBlock(frame.Data(), static_cast<std::uint32_t>(now), &status, &appended);
    // Notes kept while the disk was full are stored by the commit that room let through.
    NotifyStudyNews();
    if (status != m_lastWriteStatus)
    {
        // Room came back after a full disk: the first block written again is announced, with the gap.
        if (m_lastWriteStatus == CStudy::kDiskFull &&
            (status == CStudy::kDiskOk || status == CStudy::kDiskLow))
            m_resumeArmed = true;
        m_lastWriteStatus = status;
        NotifyWriting(DTN_WRITE_STATUS, status, status, m_study->GetWriteReport());
    }
    AfterStudyWrite(frame.m_sampleCounter, appended, now);
}

void CDataThread::SetStudy(std::unique_ptr<IStudySink> study)
{
    m_study = std::move(study);
}

// --- Lost-data map ---

void CDataThread::SetEpochFlag(std::int32_t index, std::int32_t value)
{
    m_lostDataMap.SetEpochFlag(index, value);
}

void CDataThread::MergeLostMap(std::int32_t first, std::span<const std::int32_t> values)
{
    if (!m_study || m_study->IsWritingPaused())
        return;
    m_lostDataMap.Merge(first, values,
                        [&](const std::vector<std::uint8_t>& states, std::int32_t lowest, std::int32_t end)
                        {
                            m_study->SetStages(states);
                            Notify(DTN_LOST_DATA,
                                   std::make_unique<SLostDataRange>(
                                       static_cast<double>(lowest) * CLostDataMap::kEpochSeconds,
                                       static_cast<double>(end - lowest) * CLostDataMap::kEpochSeconds));
                        });
}

// --- Plug-ins and asynchronous channels ---

void CDataThread::InitPlugins()
{
    // The asynchronous channels stay until they are built again below: a study that records keeps its
    // own, whatever configuration the device has taken since it began.
    m_plugins.Release();
    PublishPluginNames();
    const CDeviceConfig* config = m_deviceConfig.get();
    // A channel whose module cannot be loaded is recorded all the same, as zeros: the window must say so.
    std::vector<SUncomputedChannel> uncomputed;
    const auto leftOut = [&](const CChannelInfo& channel, HRESULT failure)
    {
        const bool installed = failure != REGDB_E_CLASSNOTREG && failure != CO_E_CLASSSTRING;
        uncomputed.push_back({channel.GetName(), channel.GetModule(), installed});
        qWarning("The derived channel \"%s\" is not computed: its module %s could not be loaded (0x%08x).",
                 channel.GetName().c_str(), channel.GetModule().c_str(), static_cast<unsigned>(failure));
    };
    // Without the plug-ins' shared memory the channels a person fills (user inputs) are still wanted, and
    // those the configuration already has are kept rather than made again.
    if (!config || !m_plugins.Map(m_sharedMemoryName, 1 + m_frameDeviceWords + m_framePluginWords, this))
    {
        for (std::int32_t i = 0; config && i < config->GetDerivedChannelCount(); ++i)
            if (!config->GetDerivedChannel(i).GetModule().empty())
                leftOut(config->GetDerivedChannel(i), E_UNEXPECTED);
        PublishPluginNames(std::move(uncomputed));
        BuildAsyncChannels(config);
        return;
    }
    const std::string text = config->GetConfigurationText();
    const std::int32_t blocksPerSecond = m_blocksPerSecond;
    for (std::int32_t i = 0; i < config->GetDerivedChannelCount(); ++i)
    {
        const CChannelInfo& channel = config->GetDerivedChannel(i);
        HRESULT failure = S_OK;
        if (!channel.GetModule().empty() && !m_plugins.IsPluginLoaded(channel.GetModule()) &&
            !m_plugins.LoadPlugin(channel.GetModule(), channel.GetId(), text, blocksPerSecond, &failure))
            leftOut(channel, failure);
    }
    for (std::int32_t i = 0; i < config->GetModuleCount(); ++i)
        if (!m_plugins.IsPluginLoaded(config->GetModule(i)))
            m_plugins.LoadPlugin(config->GetModule(i), 0, text, blocksPerSecond);
    PublishPluginNames(std::move(uncomputed));
    BuildAsyncChannels(config);
}

void CDataThread::BuildAsyncChannels(const CDeviceConfig* config)
{
    const std::int32_t blocksPerSecond = m_blocksPerSecond;
    std::vector<std::unique_ptr<CAsyncChannel>> previous;
    {
        std::lock_guard guard(m_lock);
        previous.swap(m_asyncChannels);
    }
    std::vector<std::unique_ptr<CAsyncChannel>> channels;
    const auto add = [&](const CChannelInfo& channel)
    {
        const std::int32_t id = channel.GetId();
        const std::int32_t rate = channel.GetSampleRate();
        for (const auto& made : channels)
            if (made->GetChannelNumber() == id)
                return;
        // A channel of the same number and rate keeps what it holds (a channel holds at least one sample a
        // block, so a rate of 0 is kept as 1).
        for (auto& kept : previous)
            if (kept && kept->GetChannelNumber() == id &&
                kept->GetSamplesPerBlock() == std::max(rate, std::int32_t{1}))
            {
                channels.push_back(std::move(kept));
                return;
            }
        channels.push_back(std::make_unique<CAsyncChannel>(id, rate, m_asyncLock, blocksPerSecond));
    };
    for (std::int32_t i = 0; config && i < config->GetDerivedChannelCount(); ++i)
        if (config->GetDerivedChannel(i).IsAsynchronous())
            add(config->GetDerivedChannel(i));
    // A study records the channels of the configuration it was created with, whatever was taken since:
    // what a person enters into them during the study must reach it.
    if (m_studyObject)
    {
        const CRecordingConfig& recorded = m_studyObject->GetRecordingConfig();
        for (std::int32_t i = 0; i < recorded.GetAsyncChannelCount(); ++i)
            add(recorded.GetAsyncChannel(i));
    }
    {
        std::lock_guard guard(m_lock);
        m_asyncChannels = std::move(channels);
    }
    // Channels no longer wanted go outside the lock.
}

void CDataThread::PublishPluginNames(std::vector<SUncomputedChannel> uncomputed)
{
    std::vector<std::string> names;
    for (const CPluginHost::CPlugin& plugin : m_plugins.Plugins())
        names.push_back(plugin.m_name);
    std::lock_guard guard(m_lock);
    m_pluginNames = std::move(names);
    m_uncomputedChannels = std::move(uncomputed);
}

std::vector<SUncomputedChannel> CDataThread::GetUncomputedChannels() const
{
    std::lock_guard guard(m_lock);
    return m_uncomputedChannels;
}

std::int32_t CDataThread::GetPluginCount() const
{
    std::lock_guard guard(m_lock);
    return static_cast<std::int32_t>(m_pluginNames.size());
}

void CDataThread::GetPluginName(std::int32_t index, std::string* name) const
{
    std::lock_guard guard(m_lock);
    if (name && index >= 0 && static_cast<std::size_t>(index) < m_pluginNames.size())
        *name = m_pluginNames[static_cast<std::size_t>(index)];
}

void CDataThread::ReleasePlugins()
{
    m_plugins.Release();
    PublishPluginNames();
    std::vector<std::unique_ptr<CAsyncChannel>> channels;
    {
        std::lock_guard guard(m_lock);
        channels.swap(m_asyncChannels);
    }
}

void CDataThread::ResetPlugins()
{
    if (m_deviceConfig)
        m_plugins.ResetPlugins();
}

void CDataThread::NotifyPluginsCustom(const std::string& value)
{
    std::string module;
    {
        std::lock_guard guard(m_lock);
        module = m_customNotifyModule;
    }
    if (!module.empty())
        m_plugins.NotifyCustom(module, value);
}

void CDataThread::InvokePluginSettings(std::int32_t parameter)
{
    if (m_mainWindow == HWND{})
        return;
    m_plugins.ShowSettings(parameter / 16, m_mainWindow, parameter % 16);
}

CAsyncChannel* CDataThread::FindAsyncChannelLocked(std::int32_t channel) const
{
    for (const auto& candidate : m_asyncChannels)
        if (candidate->GetChannelNumber() == channel)
            return candidate.get();
    return nullptr;
}

CAsyncChannel* CDataThread::FindAsyncChannel(std::int32_t channel) const
{
    std::lock_guard guard(m_lock);
    return FindAsyncChannelLocked(channel);
}

const SAsyncSampleBlock* CDataThread::GetNextAsyncBlock(std::int32_t channel)
{
    // The list's lock keeps the channel alive while it is read; the channel takes its own lock inside.
    std::lock_guard guard(m_lock);
    CAsyncChannel* found = FindAsyncChannelLocked(channel);
    return found && found->PendingBlocksForDisplay() > 0 ? found->NextBlockForDisplay() : nullptr;
}

bool CDataThread::TakeNewestAsyncBlock(std::int32_t channel, std::vector<float>& samples, std::int64_t* start)
{
    std::lock_guard guard(m_lock);
    CAsyncChannel* found = FindAsyncChannelLocked(channel);
    const SAsyncSampleBlock* newest = nullptr;
    while (found && found->PendingBlocksForDisplay() > 0)
        newest = found->NextBlockForDisplay();
    if (!newest)
        return false;
    const std::span<const float> values = newest->Samples();
    samples.assign(values.begin(), values.end());
    if (start)
        *start = newest->m_start;
    return true;
}

SAsyncPacket::Ref CDataThread::GetNextAsyncPacket(std::int32_t channel)
{
    std::lock_guard guard(m_lock);
    CAsyncChannel* found = FindAsyncChannelLocked(channel);
    return found ? found->NextPacket() : nullptr;
}

void CDataThread::ExecuteUserInputPoint(const TCommand& command)
{
    const auto* request = dynamic_cast<const TUsrInputPoint*>(&command);
    if (!request)
        return;
    const double time = m_study && m_study->IsRecording()
                            ? m_study->GetRecordingTime()
                            : static_cast<double>(Now() - m_configurationTick) / 1000.0;
    OnUserInputPoint(request->m_channel, request->m_value, time);
}

void CDataThread::RecordInitialUserInputs()
{
    if (!m_studyObject)
        return;
    const CRecordingConfig& config = m_studyObject->GetRecordingConfig();
    for (std::int32_t i = 0; i < config.GetAsyncChannelCount(); ++i)
    {
        const CChannelInfo& input = config.GetAsyncChannel(i);
        if (!input.IsUserInput())
            continue;
        double value = input.GetInitialValue();
        // A step the input does not have is its first, as the window shows it.
        if (input.GetType() == kChannelTypeStepped && (value < 0 || value >= input.GetStepCount()))
            value = 0;
        OnUserInputPoint(input.GetId(), value, 0.0);
    }
}

void CDataThread::OnUserInputPoint(std::int32_t channel, double value, double time)
{
    CAsyncChannel* target = FindAsyncChannel(channel);
    if (!target)
        return;
    const SafeArrayBound bounds[] = {{2, 0}, {1, 0}};
    SafeArray* array = SafeArray::Create(VT_R8, bounds);
    if (!array)
        return;
    Variant packet = Variant::Array(array);
    void* raw = nullptr;
    if (SUCCEEDED(array->AccessData(&raw)))
    {
        auto* values = static_cast<double*>(raw);
        values[0] = value;
        values[1] = time;
        // The packet takes the pair as (time, value) and turns the array round with it.
        target->AddPacket(std::span<double>(values, 2));
        array->UnaccessData();
        Notify(DTN_ASYNC_PACKET, channel);
        if (m_study)
            m_study->WriteAsyncPacket(channel, packet);
    }
    packet.Clear();
    m_plugins.UserInputPoint(channel, static_cast<float>(value));
}
