#include "platform/Paths.h"
#include "platform/TextUtil.h"
#include "platform/XmlDom.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ConnectionPoint.h"
#include "recording/DataThread.h"
#include "recording/DataThreadNotify.h"
#include "recording/DataThreadRequests.h"
#include "recording/DeviceConfig.h"
#include "recording/DeviceEvents.h"
#include "recording/DeviceStall.h"
#include "recording/DriverIdentity.h"
#include "recording/ImpedanceData.h"
#include "recording/QvDevEventHandler.h"
#include "recording/RecordingConfig.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <new>

void CQvDevEventHandler::SetThread(CDataThread* thread)
{
    m_owner = std::this_thread::get_id();
    m_thread = thread;
}

HRESULT CQvDevEventHandler::OnDeviceEvent(std::int32_t code, std::int32_t value)
{
    CDataThread* thread = m_thread.load();
    if (!thread)
        return S_OK;
    if (std::this_thread::get_id() != m_owner.load())
    {
        if (!m_wrongThreadReported.exchange(true))
            qWarning("device event %d reached the data thread's sink on another thread; refused", code);
        return RPC_E_WRONG_THREAD;
    }
    thread->OnDeviceEvent(code, value);
    return S_OK;
}

// --- Connection ---

void CDataThread::ConnectDevice()
{
    ReleaseDevice();
    if (!CreateAndAdvise())
    {
        PostConnectionStatus(kConnectionFailed);
        ReleaseSink();
        m_device.Reset();
        return;
    }
    PostConnectionStatus(kConnectionConnected);
    ReadDeviceNames();
}

bool CDataThread::CreateAndAdvise()
{
    std::string progId;
    {
        std::lock_guard guard(m_lock);
        progId = m_driverProgId;
    }
    // A configuration names its driver by the ProgID's driver name; a full ProgID is taken as it is.
    CLSID clsid;
    ComPtr<IQvDevice> device;
    if (!ResolveDriverClass(m_registry, progId, &clsid) || FAILED(m_registry.CreateInstance(clsid, &device)) ||
        !device)
        return false;
    m_device = device;
    m_sink = MakeComObject<CQvDevEventHandler>();
    m_sink->SetThread(this);
    DWORD cookie = 0;
    if (FAILED(ConnectSink(m_device.Get(), _IQvDevEvents::kIid, m_sink.Get(), &cookie)))
        return false;
    m_adviseCookie = cookie;
    BSTR capabilities;
    if (FAILED(m_device->GetCapabilities(&capabilities)))
        return false;
    std::lock_guard guard(m_lock);
    m_capabilities = std::move(capabilities);
    return true;
}

void CDataThread::ReleaseSink()
{
    // Disconnected and detached before it is let go: a driver that lives on must not call into this
    // thread through it.
    if (m_sink)
    {
        if (m_adviseCookie != 0 && m_device)
            DisconnectSink(m_device.Get(), _IQvDevEvents::kIid, m_adviseCookie);
        m_sink->SetThread(nullptr);
    }
    m_adviseCookie = 0;
    m_sink.Reset();
}

void CDataThread::ReleaseDevice()
{
    // A study still open goes with the device, its storage object and its time-synchronisation file; it
    // is stopped first, as on close, so that what it recorded is kept.
    if (m_studyObject)
    {
        FinishStudy();
        m_studyCookie.Revoke();
        m_studyStore.Reset();
    }
    CloseTimeSyncFile();
    ReleaseSink();
    m_device.Reset();
    std::shared_ptr<CDeviceConfig> config;
    {
        std::lock_guard guard(m_lock);
        config = std::move(m_deviceConfig);
    }
    m_configOnDevice = false;
    // Destroyed outside the lock: the configuration releases its own reference to the driver.
    config.reset();
    ReleasePlugins();
    FreeFrameRing();
    m_calibrationPoll = false;
    m_customConfigWait = false;
    // A new device numbers its blocks afresh.
    ReportMismatchedBlocks();
    m_sequenceKnown = false;
    m_mismatchedBlocks = 0;
    m_mismatchRun = false;
    m_misfitLogged = false;
}

void CDataThread::ReadDeviceNames()
{
    std::string driverName;
    std::string deviceName;
    try
    {
        Variant value;
        if (SUCCEEDED(m_device->GetProperty(kDevicePropDriverName, &value)) && value.Type() == VT_BSTR)
            driverName = value.Text();
        value.Clear();
        if (SUCCEEDED(m_device->GetProperty(kDevicePropDeviceName, &value)) && value.Type() == VT_BSTR)
            deviceName = value.Text();
    }
    catch (...)
    {
        driverName.clear();
        deviceName.clear();
    }
    std::lock_guard guard(m_lock);
    m_driverName = driverName.empty() ? m_driverProgId : driverName;
    m_deviceName = deviceName.empty() ? m_connectionText : deviceName;
    if (m_serialLink)
        m_deviceName += kSerialLinkSuffix;
}

void CDataThread::ReadCapabilities()
{
    const std::string text = GetCapabilitiesXml();
    try
    {
        XmlDocument document;
        if (!document.LoadXml(text))
            return;
        const auto yes = [&](const char* name)
        {
            const XmlNode node = document.SelectSingleNode(std::string("./PSGCAPABILITIES/") + name);
            return node && ToUpper(node.Text()) == "YES";
        };
        const auto textOf = [&](const char* name)
        {
            const XmlNode node = document.SelectSingleNode(std::string("./PSGCAPABILITIES/") + name);
            return node ? node.Text() : std::string();
        };
        m_ambulatoryCapable = m_ambulatoryCapable || yes("AMBULATORY");
        m_calSignalCapable = m_calSignalCapable || yes("CALSIGNAL");
        m_customConfigCapable = m_customConfigCapable || yes("CUSTOMCONFIG");
        m_referenceImpedance = m_referenceImpedance || yes("REFIMPEDANCE");
        m_internalCalCapable = m_internalCalCapable || yes("INTERNALCAL");
        const std::string description = textOf("CUSTOMDESCRIPTION");
        const std::string notify = textOf("CUSTOMNOTIFY");
        std::lock_guard guard(m_lock);
        m_customDescription = description;
        m_customNotifyModule = notify;
    }
    catch (const ComError&)
    {
    }
}

void CDataThread::PostConnectionStatus(LPARAM status)
{
    Notify(DTN_CONNECTION, status);
}

// --- Device configuration ---

std::unique_ptr<CDeviceConfig> CDataThread::BuildDeviceConfig()
{
    std::string progId;
    {
        std::lock_guard guard(m_lock);
        progId = m_driverProgId;
    }
    auto config = std::make_unique<CDeviceConfig>(progId, m_device.Get(), m_ambulatorySettings);
    m_blocksPerSecond = config->GetBlocksPerSecond();
    return config;
}

bool CDataThread::SendToDevice(CDeviceConfig& config)
{
    std::string error;
    if (config.ConfigureDevice() != kConfigLoaded)
    {
        error = config.GetLoadError();
        if (error.empty())
            error = "the device did not take the configuration";
        qWarning("The device was not configured: %s", error.c_str());
    }
    std::lock_guard guard(m_lock);
    m_configError = error;
    return error.empty();
}

std::string CDataThread::GetConfigurationError() const
{
    std::lock_guard guard(m_lock);
    return m_configError;
}

std::string CDataThread::GetStudyFilesError() const
{
    std::lock_guard guard(m_lock);
    return m_studyFilesError;
}

std::string CDataThread::GetReopenNotKept() const
{
    std::lock_guard guard(m_lock);
    return m_reopenNotKept;
}

void CDataThread::InstallDeviceConfig(std::shared_ptr<CDeviceConfig> config)
{
    // The device records this configuration only once the configured sequence has run for it.
    m_configOnDevice = false;
    std::shared_ptr<CDeviceConfig> previous = std::move(config);
    {
        std::lock_guard guard(m_lock);
        std::swap(m_deviceConfig, previous);
    }
    // The previous configuration goes outside the lock (it releases its reference to the driver), unless a
    // study still records with it.
    previous.reset();
}

void CDataThread::RunConfiguredSequence(bool configurationDone)
{
    // Blocks that did not fit the earlier ring are reported as that ring's, before the new one is known.
    ReportMismatchedBlocks();
    // The ring, the plug-ins and the asynchronous channels of an earlier configuration are released as
    // they are built again for this one.
    AllocateFrameRing();
    m_configOnDevice = m_deviceConfig != nullptr;
    PostConnectionStatus(kConnectionConfigured);
    InitPlugins();
    if (configurationDone && m_device)
        m_device->ConfigurationDone(kConfigurationApplied);
    Notify(DTN_DEVICE_CONFIGURED, 0);
}

void CDataThread::OnLoadConfiguration(bool notify)
{
    if (!m_device || !m_sink)
        return;
    std::string path;
    std::shared_ptr<const std::string> text;
    {
        std::lock_guard guard(m_lock);
        path = m_configPath;
        text = std::move(m_configText);
    }
    TakeConfiguration(ReadConfiguration(path, text.get()), notify);
}

void CDataThread::OnPrepareConfiguration(TPrepareConfigCmd& command)
{
    // Read while the window checks the file; nothing else runs on this thread until the verdict, so the
    // device is the one read against when the configuration is taken.
    SReadConfig read;
    const bool device = m_device && m_sink;
    if (device)
        read = ReadConfiguration(command.m_path, command.m_text.get());
    if (command.m_verdict->Await() && device)
        TakeConfiguration(std::move(read), true);
}

CDataThread::SReadConfig CDataThread::ReadConfiguration(const std::string& path, const std::string* text)
{
    SReadConfig read;
    read.config = BuildDeviceConfig();
    read.result = text ? read.config->LoadText(path, *text) : read.config->Load(path);
    if (read.result != kConfigLoaded)
        return read;
    try
    {
        read.recording = read.config->CreateRecordingConfig();
    }
    catch (const std::bad_alloc&)
    {
        read.result = kConfigFailed;
    }
    return read;
}

void CDataThread::TakeConfiguration(SReadConfig read, bool notify)
{
    // The device is configured with what was read, unless a study exists: it keeps the layout it records
    // with until it closes, and a configuration taken meanwhile is only the document's to edit.
    const bool toDevice = read.result == kConfigLoaded && read.config && !m_studyObject;
    if (!toDevice)
    {
        std::lock_guard guard(m_lock);
        m_configError.clear();
    }
    else if (!SendToDevice(*read.config))
    {
        // The device records as before, with the configuration it has; the file as it was read stays the
        // pages', which show and save what it holds.
        read.result = kConfigFailed;
        read.config.reset();
    }
    else
    {
        // Inputs the file left out are now the device's own: the snapshot shows them so.
        try
        {
            read.recording = read.config->CreateRecordingConfig();
        }
        catch (const std::bad_alloc&)
        {
            read.recording.reset();
        }
    }
    {
        std::lock_guard guard(m_lock);
        m_loadedConfig = std::move(read.recording);
    }
    // The channels a person or a plug-in fills outside the data blocks (user inputs above all) follow the
    // configuration taken, so that what is entered during a study recorded with it reaches the study.
    if (read.result == kConfigLoaded && read.config)
        BuildAsyncChannels(read.config.get());
    if (read.config)
        InstallDeviceConfig(std::move(read.config));
    // A device configured before is configured anew; one that has not reported its channels yet does so
    // next, with the settings just written, and is configured then.
    if (toDevice && read.result == kConfigLoaded)
    {
        if (m_frameLayoutId != 0)
            RunConfiguredSequence(true);
        m_configOnDevice = true;
    }
    if (notify)
        Notify(DTN_CONFIG_LOADED, read.result != kConfigLoaded ? kConfigLoadFailed
                                  : toDevice                   ? kConfigLoadOnDevice
                                                               : kConfigLoadPagesOnly);
}

// --- Device events ---

void CDataThread::OnDeviceEvent(std::int32_t code, std::int32_t value)
{
    switch (code)
    {
    case DEVEVT_CHANNELS_READY:
        OnChannelsReady();
        break;
    case DEVEVT_DATA:
        OnDataEvent();
        break;
    case DEVEVT_RELOAD_CONFIG:
        OnReloadConfig();
        break;
    case DEVEVT_IMPEDANCE:
        OnImpedanceEvent();
        break;
    case DEVEVT_NOTIFY_5:
        Notify(DTN_DEVICE_NOTIFY_5, value);
        break;
    case DEVEVT_AMBULATORY_ENDED:
        Notify(DTN_AMBULATORY_ENDED, 0);
        m_ambulatoryRecording = false;
        break;
    case DEVEVT_NOTIFY_7:
        Notify(DTN_DEVICE_NOTIFY_7, 0);
        break;
    case DEVEVT_NOTIFY_8:
        Notify(DTN_DEVICE_NOTIFY_8, value);
        break;
    case DEVEVT_CUSTOM_SETTINGS:
        OnCustomSettingsEvent();
        break;
    case DEVEVT_NOTIFY_14:
        Notify(DTN_DEVICE_NOTIFY_14, value);
        break;
    case DEVEVT_NOTIFY_15:
        Notify(DTN_DEVICE_NOTIFY_15, value);
        break;
    case DEVEVT_PLUGIN_BROADCAST:
        m_plugins.DeviceEvent(value);
        break;
    case DEVEVT_TIME_SYNC:
        OnTimeSyncEvent();
        break;
    default:
        // Other codes mean nothing here.
        break;
    }
}

void CDataThread::OnChannelsReady()
{
    if (!m_device)
        return;
    std::unique_ptr<CDeviceConfig> config = BuildDeviceConfig();
    const int result = config->ReadDeviceChannels();
    InstallDeviceConfig(std::move(config));
    if (result != kConfigLoaded)
        PostConnectionStatus(kConnectionFailed);
    else
        RunConfiguredSequence(true);
    m_configurationTick = Now();
}

void CDataThread::OnReloadConfig()
{
    if (!m_device)
        return;
    std::string configPath;
    std::string studyFolder;
    {
        std::lock_guard guard(m_lock);
        configPath = m_configPath;
        studyFolder = m_studyFolder;
    }
    std::unique_ptr<CDeviceConfig> config = BuildDeviceConfig();
    if (m_studyConfig)
    {
        // A study keeps its layout: the device is given the study's configuration again, whatever file was
        // opened since.
        if (SendToDevice(*m_studyConfig))
        {
            InstallDeviceConfig(m_studyConfig);
            RunConfiguredSequence(true);
        }
        else
            PostConnectionStatus(kConnectionWrongConfig);
    }
    else if (!configPath.empty())
    {
        const int result = config->Load(configPath);
        const bool configured = result == kConfigLoaded && SendToDevice(*config);
        // A file the device did not take leaves the configuration it records with.
        if (result != kConfigLoaded || configured)
            InstallDeviceConfig(std::move(config));
        if (!configured)
            PostConnectionStatus(kConnectionWrongConfig);
        else
            RunConfiguredSequence(true);
    }
    else if (!studyFolder.empty())
    {
        int result = config->Load(JoinPath(studyFolder, kStudyConfigFile));
        if (result == kConfigLoaded && !SendToDevice(*config))
            result = kConfigFailed;
        else
            InstallDeviceConfig(std::move(config));
        if (result == kConfigLoaded)
        {
            // The driver is told once the study's own settings arrive, or when the wait runs out.
            RunConfiguredSequence(false);
            m_customConfigWait = true;
            m_customConfigWaitStart = Now();
        }
    }
    else
        InstallDeviceConfig(std::move(config));
    m_configurationTick = Now();
}

void CDataThread::OnDataEvent()
{
    // Only this thread replaces the configuration, so it reads the pointer without the lock.
    CDeviceConfig* config = m_deviceConfig.get();
    if (!config || !m_device)
        return;
    if (m_deviceDelay == -1)
    {
        Variant value;
        m_deviceDelay = SUCCEEDED(m_device->GetProperty(kDevicePropDelay, &value)) && value.Type() == VT_I4
                            ? value.I4()
                            : 0;
    }
    if (m_ambulatoryCapable && m_mode >= kModeAmbulatory)
        ReadDeviceFlags();
    while (CSafeArrayHolder* block = config->GetNextDataBlock())
        ProcessDataBlock(*config, *block);
}

bool CDataThread::ReadBoolProperty(const char* name, bool* flag)
{
    Variant value;
    if (FAILED(m_device->GetProperty(name, &value)) || value.Type() != VT_BOOL)
        return false;
    *flag = value.BoolValue() != VARIANT_FALSE;
    return true;
}

void CDataThread::ReadDeviceFlags()
{
    bool flag = false;
    if (ReadBoolProperty(kDevicePropFlashInserted, &flag))
        m_flashInserted = flag;
    if (ReadBoolProperty(kDevicePropStudyExists, &flag))
        m_studyExists = flag;
    if (ReadBoolProperty(kDevicePropAmbuRecording, &flag))
        m_ambulatoryRecording = flag;
}

namespace
{
std::int32_t SequenceGap(std::int32_t last, std::int32_t sequence)
{
    // Sequence numbers wrap at 32 bits: the distance is taken modulo 2^32 and read as signed, so a
    // number at or behind the last one (a device that started again) is no gap.
    const auto distance = static_cast<std::uint32_t>(sequence) - static_cast<std::uint32_t>(last);
    return std::max(std::int32_t{0}, static_cast<std::int32_t>(distance - 1u));
}
} // namespace

void CDataThread::ProcessDataBlock(const CDeviceConfig& config, CSafeArrayHolder& block)
{
    const SafeArray* array = block.GetArray();
    const auto* words = static_cast<const std::uint32_t*>(block.AccessData());
    if (!words)
        return;
    const bool hasSequence = array->ElementType() == VT_I4 && array->ElementCount() > 0;
    const std::int64_t now = Now();
    const std::int32_t blocksPerSecond = m_blocksPerSecond;
    if ((m_recordingArmed || m_calibrationArmed) && (m_studyObject || m_mode == kModeAmbulatory) &&
        blocksPerSecond > 0 && m_blockCount % blocksPerSecond == 0)
    {
        if (m_recordingArmed)
            BeginRecording();
        else
            BeginPatientCalibration();
    }
    std::int32_t sequence = -1;
    if (hasSequence)
    {
        // The sample counter runs over lost blocks, so data time stays with the device's time, and over
        // the time a stall of the device lost without numbering it, as the study's time line does.
        sequence = static_cast<std::int32_t>(words[0]);
        const std::int32_t gap = m_sequenceKnown ? SequenceGap(m_lastSequence, sequence) : 0;
        const std::int64_t silence = m_sequenceKnown ? now - m_lastSequenceTick : 0;
        const std::int64_t lost =
            DeviceStall::UncountedBlocks(silence, std::int64_t{gap} + 1, blocksPerSecond);
        if (gap > 0 || lost > 0)
        {
            // Reported ranges stay contiguous: what is pending ends before the gap.
            ReportMismatchedBlocks();
            m_sampleCounter += gap + lost;
            if (m_study && gap > 0)
                m_study->LogRawSkip(sequence, m_lastSequence, now);
        }
        if (m_study && silence >= DeviceStall::kLoggedMs)
            m_study->LogStall(sequence, m_lastSequence, silence, std::int64_t{gap} + 1, now);
        m_lastSequence = sequence;
        m_lastSequenceTick = now;
        m_sequenceKnown = true;
        // Every block that arrives counts for the rate, whatever its length.
        CheckDataRate(sequence, now);
    }
    // The device lays its blocks out as it was configured when the ring was built (a configuration taken
    // while a study records is not sent to it). Before any ring there is only the configuration's own.
    const std::int32_t deviceWords =
        m_frameLayoutId != 0 ? m_frameDeviceWords : config.GetDeviceWordsPerBlock();
    const bool fits = hasSequence && array->ElementCount() == 1 + static_cast<std::size_t>(deviceWords);
    if (hasSequence && !fits && !m_misfitLogged)
    {
        m_misfitLogged = true;
        qWarning("A data block of %zu words came where the device's configuration lays out %d; such blocks are "
                 "counted as lost, not read",
                 array->ElementCount(), static_cast<int>(1 + deviceWords));
    }
    if (fits)
        FillFrame({words, array->ElementCount()}, sequence, now);
    block.UnaccessData();
    ReadAmbulatoryDuration(now);
    if (fits)
    {
        ReportMismatchedBlocks();
        m_mismatchRun = false;
        AdvanceFrameRing();
        ++m_sampleCounter;
        ++m_blockCount;
    }
    else if (hasSequence)
    {
        // A block of another layout than the configuration's is lost data: its time is counted, its
        // words are not read. The first of a run is reported at once, the rest once per second.
        if (m_mismatchedBlocks == 0)
            m_mismatchStart = m_sampleCounter;
        ++m_mismatchedBlocks;
        ++m_sampleCounter;
        if (!m_mismatchRun || m_mismatchedBlocks >= m_blocksPerSecond)
            ReportMismatchedBlocks();
        m_mismatchRun = true;
    }
    // A block without a sequence number is left to the next block's gap.
}

void CDataThread::ReadAmbulatoryDuration(std::int64_t now)
{
    if (!m_ambulatoryRecording || !m_device ||
        (m_ambulatoryDurationRead && now - m_ambulatoryDurationTick <= kAmbulatoryDurationMs))
        return;
    m_ambulatoryDurationRead = true;
    m_ambulatoryDurationTick = now;
    Variant value;
    if (SUCCEEDED(m_device->GetProperty(kDevicePropAmbuRecordDuration, &value)) && value.Type() == VT_R8)
    {
        std::lock_guard guard(m_lock);
        m_ambulatoryDuration = value.R8();
        m_ambulatoryDurationAt = now;
    }
}

bool CDataThread::GetAmbulatoryDuration(double* seconds, std::int64_t* tick) const
{
    std::lock_guard guard(m_lock);
    if (m_ambulatoryDurationAt < 0)
        return false;
    *seconds = m_ambulatoryDuration;
    *tick = m_ambulatoryDurationAt;
    return true;
}

void CDataThread::ReportMismatchedBlocks()
{
    const std::int32_t blocksPerSecond = m_blocksPerSecond;
    if (m_mismatchedBlocks == 0 || blocksPerSecond <= 0)
        return;
    Notify(DTN_LOST_DATA,
           std::make_unique<SLostDataRange>(static_cast<double>(m_mismatchStart) / blocksPerSecond,
                                            static_cast<double>(m_mismatchedBlocks) / blocksPerSecond, true));
    m_mismatchStart += m_mismatchedBlocks;
    m_mismatchedBlocks = 0;
}

void CDataThread::OnImpedanceEvent()
{
    SafeArray* impedances = nullptr;
    if (FAILED(m_device ? m_device->GetImpedances(&impedances) : E_POINTER) || !impedances)
        return;
    std::int32_t channelCount = -1;
    {
        std::lock_guard guard(m_lock);
        if (m_deviceConfig)
            channelCount = m_deviceConfig->GetChannelCount();
    }
    if (channelCount < 0)
    {
        SafeArray::Destroy(impedances);
        return;
    }
    Notify(DTN_IMPEDANCE, std::make_unique<CImpedanceData>(impedances, channelCount, m_referenceImpedance));
}

void CDataThread::OnCustomSettingsEvent()
{
    if (!m_device)
        return;
    Variant value;
    if (FAILED(m_device->GetProperty(kDevicePropCustomSettings, &value)) || value.Type() != VT_BSTR)
        return;
    {
        std::lock_guard guard(m_lock);
        m_customSettings = value.Text();
    }
    Notify(DTN_CUSTOM_SETTINGS, 0);
    NotifyPluginsCustom(value.Text());
}

// --- Device-side settings ---

void CDataThread::ExecuteCalRequest(const TCalReqCommand& request)
{
    if (!m_device)
        return;
    try
    {
        ComPtr<IQvDeviceChannel> channel;
        if (FAILED(m_device->GetChannel(request.m_channel, channel.Put())) || !channel)
            return;
        switch (request.m_kind)
        {
        case kCalRequestStop:
            m_calibrationPoll = false;
            break;
        case kCalRequestCalibrate:
            ThrowIfFailed(m_device->CalibrateChannel(request.m_channel), "calibrate channel");
            m_calibrationPoll = true;
            break;
        case kCalRequestReadText:
        {
            BSTR text;
            ThrowIfFailed(channel->GetCalibrationXml(&text), "calibration text");
            Notify(DTN_CAL_INFO, std::make_unique<SCalInfo>(SCalInfo::kChannelText, request.m_channel,
                                                            std::move(text), 0.0f));
            break;
        }
        case kCalRequestWriteText:
            ThrowIfFailed(channel->SetCalibrationXml(request.m_text), "calibration text");
            break;
        default:
            break;
        }
    }
    catch (const ComError&)
    {
    }
}

void CDataThread::ApplyCustomConfig(bool on)
{
    SetDeviceProperty(kDevicePropCustomConfig, Variant::Bool(on));
}
