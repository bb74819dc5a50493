/*
 * Turns calls on CDataThread into queued TCommand objects and runs them one at a time on the data
 * thread. Paths, connection texts and some settings are stored in members under m_lock before a
 * plain command is queued; other requests carry their values in a command class of their own.
 * ProcessCommand pops a command and Execute picks its handler by m_id, passing most study and
 * device work on to ExecuteStudyRequest and ExecuteDeviceRequest. A command that relies on stored
 * members sees what they hold when it runs, not when it was queued.
 */
#include "recording/DataThreadRequests.h"
#include "recording/DataThread.h"
#include "recording/DataThreadNotify.h"
#include "recording/ImpedanceData.h"

// --- Request operations: store the texts, then queue ---

void CDataThread::PostCommand(std::unique_ptr<TCommand> command)
{
    // An empty pointer is dropped here, because Execute takes a reference and needs a real
    // command.
    if (command)
        PushCommand(std::move(command));
}

namespace
{
// On/off requests pass 1 or 0 as the parameter, and their handlers test it against zero.
std::unique_ptr<TCommand> Plain(int id, std::intptr_t parameter = 0)
{
    auto command = std::make_unique<TCommand>(id);
    command->m_param = parameter;
    return command;
}
} // namespace

void CDataThread::Connect(const std::string& driverProgId, const std::string& connection,
                          const std::string& configPath)
{
    {
        // The texts are in place before the command is queued, so the data thread cannot start
        // connecting ahead of them.
        std::lock_guard guard(m_lock);
        m_driverProgId = driverProgId;
        m_connectionText = connection;
        m_configPath = configPath;
        // Bytes kept from an earlier LoadConfiguration belong to another file and must not be
        // paired with the new path.
        m_configText.reset();
        // An empty folder is what later makes CreateStudyFiles create new files instead of opening
        // existing ones.
        m_studyFolder.clear();
    }
    PostCommand(Plain(DTREQ_CONNECT));
}

// Queues the same command as Connect; the stored texts make the difference. A folder that is not
// empty makes CreateStudyFiles open that study and BeginRecording go on from its recorded seconds.
// Each of the two calls clears the other's path, so a folder and a configuration path are not left
// over together.
void CDataThread::ConnectToStudy(const std::string& driverProgId, const std::string& connection,
                                 const std::string& studyFolder)
{
    {
        std::lock_guard guard(m_lock);
        m_driverProgId = driverProgId;
        m_connectionText = connection;
        m_studyFolder = studyFolder;
        m_configPath.clear();
        m_configText.reset();
    }
    PostCommand(Plain(DTREQ_CONNECT));
}

void CDataThread::LoadConfiguration(const std::string& configPath, std::shared_ptr<const std::string> text)
{
    {
        // Path and text change under one lock, so a reader that holds it gets a matching pair.
        std::lock_guard guard(m_lock);
        m_configPath = configPath;
        m_configText = std::move(text);
    }
    PostCommand(Plain(DTREQ_LOAD_CONFIG));
}

// The queued command and the returned handle share one verdict, so either may be destroyed first.
// The caller answers through the handle with Accept or Reject, and dropping the handle counts as a
// refusal.
std::unique_ptr<CPreparedConfig> CDataThread::PrepareConfiguration(const std::string& configPath,
                                                                   std::shared_ptr<const std::string> text)
{
    auto verdict = std::make_shared<CConfigVerdict>();
    PostCommand(std::make_unique<TPrepareConfigCmd>(configPath, std::move(text), verdict));
    return std::make_unique<CPreparedConfig>(*this, configPath, std::move(verdict));
}

// The handle keeps only a reference to the thread, so the thread must still exist when Accept is
// called.
CPreparedConfig::CPreparedConfig(CDataThread& thread, std::string path, std::shared_ptr<CConfigVerdict> verdict)
    : m_thread(thread), m_path(std::move(path)), m_verdict(std::move(verdict))
{
}

// Without a verdict, a data thread waiting in Await would wait forever. After Accept this changes
// nothing, since the first verdict stands.
CPreparedConfig::~CPreparedConfig() { Reject(); }

void CPreparedConfig::Accept()
{
    // The path is the thread's configuration from here on, as LoadConfiguration makes it.
    {
        const std::lock_guard guard(m_thread.m_lock);
        m_thread.m_configPath = m_path;
        m_thread.m_configText.reset();
    }
    // Given last and outside the lock: it wakes the waiting data thread, which then finds the path
    // in place and m_lock free of this call.
    m_verdict->Give(true);
}

// A verdict already given stays.
void CPreparedConfig::Reject() { m_verdict->Give(false); }

void CDataThread::NewStudy(const std::string& configPath, const std::string& studySettingsXml,
                           const std::string& traceLayoutPath)
{
    {
        std::lock_guard guard(m_lock);
        m_configPath = configPath;
        // The study's path is kept apart from the thread's own, because DeleteStudy clears this
        // one and leaves m_configPath.
        m_studyConfigPath = configPath;
        m_configText.reset();
        m_studySettingsXml = studySettingsXml;
        m_traceLayoutPath = traceLayoutPath;
    }
    PostCommand(Plain(DTREQ_CREATE_STUDY));
}

void CDataThread::SetStudyMode(int mode, const std::string& ambulatorySettings)
{
    // The mode travels in the command, so requests queued earlier still run under the old one.
    PostCommand(std::make_unique<TStudyModeCmd>(mode, ambulatorySettings));
}

void CDataThread::CreateStudyFilesRequest()
{
    PostCommand(Plain(DTREQ_CREATE_STUDY_FILES));
}

void CDataThread::StartRecording()
{
    m_firstFrame = false;
    {
        std::lock_guard guard(m_lock);
        // This is the moment of the request, not of the first stored data: the command only arms
        // recording, and BeginRecording later hands this time to the study. For a study that is
        // continued, BeginRecording replaces it with the study's own start time.
        m_recordingStartTime = std::chrono::system_clock::now();
    }
    PostCommand(Plain(DTREQ_START_RECORDING));
}

void CDataThread::PatientCalibrationRequest(bool on)
{
    m_firstFrame = false;
    // Switching on only arms calibration, which BeginPatientCalibration starts later; switching
    // off ends it as soon as the command runs.
    PostCommand(Plain(DTREQ_PATIENT_CALIBRATION, on ? 1 : 0));
}

void CDataThread::CloseStudyRequest(bool stopAmbulatory)
{
    PostCommand(Plain(DTREQ_CLOSE_STUDY, stopAmbulatory ? 1 : 0));
}

void CDataThread::PauseWritingRequest(bool paused)
{
    PostCommand(Plain(DTREQ_PAUSE_WRITING, paused ? 1 : 0));
}

void CDataThread::AddUserInputPoint(std::int32_t channel, double value)
{
    PostCommand(std::make_unique<TUsrInputPoint>(channel, value));
}

void CDataThread::AddUserEvent(std::int32_t kind, double time, const std::string& text, std::int32_t value)
{
    PostCommand(std::make_unique<TUsrEventCmd>(kind, time, text, value));
}

void CDataThread::AddCalibrationEvent(double time, const std::string& text)
{
    PostCommand(std::make_unique<TCalEventCmd>(time, text));
}

void CDataThread::AddBilevelEntry(std::int32_t first, std::int32_t second, double real, std::int32_t third,
                                  std::int32_t fourth, std::int32_t fifth, std::int32_t sixth,
                                  std::int32_t seventh, const std::string& text)
{
    PostCommand(
        std::make_unique<TBilevelEntry>(first, second, real, third, fourth, fifth, sixth, seventh, text));
}

void CDataThread::ChangeMontage(const std::string& montage, const std::string& name)
{
    PostCommand(std::make_unique<TMontageChangeCmd>(montage, name));
}

void CDataThread::SetUser(const std::string& name)
{
    PostCommand(std::make_unique<TSetUserCmd>(name));
}

void CDataThread::SetStudyText(const std::string& timeSyncFolder, const std::string& location)
{
    {
        std::lock_guard guard(m_lock);
        m_timeSyncFolder = timeSyncFolder;
        m_locationText = location;
    }
    // The command hands only the location to an existing study; without one, CreateStudy picks it
    // up. The folder is read when the time-sync file is opened.
    PostCommand(Plain(DTREQ_SET_STUDY_TEXT));
}

void CDataThread::RequestCalibration(std::int32_t channel, int kind)
{
    PostCommand(std::make_unique<TCalReqCommand>(channel, kind));
}

void CDataThread::RequestCalibrationText(std::int32_t channel, const std::string& text)
{
    PostCommand(std::make_unique<TCalReqCommand>(channel, kCalRequestWriteText, text));
}

void CDataThread::SetCalSignal(bool on)
{
    PostCommand(Plain(DTREQ_CAL_SIGNAL, on ? 1 : 0));
}

void CDataThread::SetCustomConfig(bool on)
{
    PostCommand(Plain(DTREQ_CUSTOM_CONFIG, on ? 1 : 0));
}

void CDataThread::SetDeviceFlag(bool on)
{
    PostCommand(Plain(DTREQ_SET_DEVICE_FLAG, on ? 1 : 0));
}

void CDataThread::SetCustomSettings(const std::string& text)
{
    {
        std::lock_guard guard(m_lock);
        m_customSettingsRequest = text;
    }
    PostCommand(Plain(DTREQ_CUSTOM_SETTINGS));
}

void CDataThread::SetImpedanceThreshold(float thresholdKOhm)
{
    PostCommand(std::make_unique<TImpThresholdCmd>(thresholdKOhm));
}

void CDataThread::SendToDevice(const std::string& text)
{
    PostCommand(std::make_unique<TSendTextCmd>(text));
}

void CDataThread::InvokePlugin(std::int32_t index, std::int32_t flags)
{
    // The low four bits hold the flags and the rest the index: index 2 with flags 5 gives 37.
    // Higher flag bits are cut off, so they cannot change the index.
    PostCommand(Plain(DTREQ_INVOKE_PLUGIN, static_cast<std::intptr_t>(index) * 16 + (flags & 0xF)));
}

// --- Execution on the data thread ---

void CDataThread::ProcessCommand()
{
    // Runs at most one command and does nothing on an empty queue; the command is freed once
    // Execute returns.
    if (std::unique_ptr<TCommand> command = PopCommand())
        Execute(*command);
}

void CDataThread::Execute(TCommand& command)
{
    switch (command.m_id)
    {
    case DTREQ_CONNECT:
        ConnectDevice();
        break;
    case DTREQ_LOAD_CONFIG:
        OnLoadConfiguration(true);
        break;
    case DTREQ_PREPARE_CONFIG:
        // This cast is unchecked, so the id must be queued only with a TPrepareConfigCmd, as
        // PrepareConfiguration does.
        OnPrepareConfiguration(static_cast<TPrepareConfigCmd&>(command));
        break;
    case DTREQ_CREATE_STUDY:
        // The device records by itself in this mode: nothing is created here.
        if (m_mode == kModeAmbulatory)
            Notify(DTN_STUDY_FILES_CREATED, 1);
        else
            CreateStudy();
        // This case does not go through ExecuteStudyRequest, which publishes by itself, so the
        // state other threads read is refreshed here.
        PublishStudyState();
        break;
    case DTREQ_CREATE_STUDY_FILES:
    case DTREQ_START_RECORDING:
    case DTREQ_PATIENT_CALIBRATION:
    case DTREQ_CLOSE_STUDY:
    case DTREQ_PAUSE_WRITING:
    case DTREQ_SAVE_IMPEDANCE:
    case DTREQ_USER_EVENT:
    case DTREQ_CAL_EVENT:
    case DTREQ_BILEVEL_ENTRY:
    case DTREQ_MONTAGE_CHANGE:
    case DTREQ_SET_STUDY_TEXT:
        ExecuteStudyRequest(command);
        break;
    case DTREQ_SET_STUDY_MODE:
        if (const auto* request = dynamic_cast<const TStudyModeCmd*>(&command))
        {
            // The check below compares modes by size, so the numeric order of the mode constants
            // matters.
            m_mode = request->m_mode;
            m_ambulatorySettings = request->m_ambulatorySettings;
            // The device's own recording is followed on its data events only when it says it has one.
            if (request->m_mode >= kModeAmbulatory)
                ReadCapabilities();
        }
        break;
    case DTREQ_SET_USER:
        // Kept until a study exists to take it.
        if (const auto* request = dynamic_cast<const TSetUserCmd*>(&command))
        {
            std::lock_guard guard(m_lock);
            m_pendingUserName = request->m_name;
        }
        break;
    case DTREQ_CAL_REQUEST:
    case DTREQ_SEND_TO_DEVICE:
    case DTREQ_SET_DEVICE_FLAG:
    case DTREQ_CAL_SIGNAL:
    case DTREQ_CUSTOM_SETTINGS:
    case DTREQ_CUSTOM_CONFIG:
    case DTREQ_IMPEDANCE_THRESHOLD:
        ExecuteDeviceRequest(command);
        break;
    case DTREQ_USER_INPUT_POINT:
        ExecuteUserInputPoint(command);
        break;
    case DTREQ_INVOKE_PLUGIN:
        InvokePluginSettings(static_cast<std::int32_t>(command.m_param));
        break;
    default:
        // DTREQ_QUIT only wakes the thread; unknown ids are ignored.
        break;
    }
}

void CDataThread::ExecuteDeviceRequest(TCommand& command)
{
    // Without a device the request is dropped, not kept for a later connection.
    if (!m_device)
        return;
    switch (command.m_id)
    {
    case DTREQ_CAL_REQUEST:
        if (const auto* request = dynamic_cast<const TCalReqCommand*>(&command))
            ExecuteCalRequest(*request);
        break;
    case DTREQ_SEND_TO_DEVICE:
        if (const auto* request = dynamic_cast<const TSendTextCmd*>(&command))
            m_device->SendText(request->m_text);
        break;
    case DTREQ_SET_DEVICE_FLAG:
        m_device->SetOptionFlag(command.m_param != 0 ? 1 : 0);
        break;
    case DTREQ_CAL_SIGNAL:
        SetDeviceProperty(kDevicePropCalSignal, Variant::Bool(command.m_param != 0));
        break;
    case DTREQ_CUSTOM_SETTINGS:
    {
        std::string text;
        {
            // The text is copied so that m_lock is not held during the driver call. If two texts
            // are set before the first command runs, both commands send the second.
            std::lock_guard guard(m_lock);
            text = m_customSettingsRequest;
        }
        SetDeviceProperty(kDevicePropCustomSettings, Variant(text));
        break;
    }
    case DTREQ_CUSTOM_CONFIG:
        ApplyCustomConfig(command.m_param != 0);
        break;
    case DTREQ_IMPEDANCE_THRESHOLD:
        // The request is in kOhm and the device gets ohms: 5 becomes 5000.
        if (const auto* request = dynamic_cast<const TImpThresholdCmd*>(&command))
            SetDeviceProperty(kDevicePropImpedanceThreshold, Variant(request->m_threshold * 1000.0f));
        break;
    default:
        break;
    }
}

// Checks the device itself because study and time-sync code call it too, outside
// ExecuteDeviceRequest's check. The driver's result is not passed on, so callers cannot tell
// whether the property was taken.
void CDataThread::SetDeviceProperty(const char* name, Variant value)
{
    if (m_device)
        m_device->SetProperty(name, &value);
}
