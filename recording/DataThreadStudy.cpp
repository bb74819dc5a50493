// The data thread's study: creating it and its files, starting and ending recording and patient
// calibration at whole seconds of data, pausing, impedances, events, closing, and time synchronisation.
#include "foundation/SettingsAccessors.h"
#include "platform/Paths.h"
#include "platform/com/ClassRegistry.h"
#include "recording/DataThread.h"
#include "recording/DataThreadNotify.h"
#include "recording/DataThreadRequests.h"
#include "recording/DeviceConfig.h"
#include "recording/ImpedanceData.h"
#include "recording/StudyLink.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <array>

namespace
{
constexpr std::int64_t kNsPerMs = 1000000;

void PutLe64(unsigned char* out, std::int64_t value)
{
    const auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}
} // namespace

HRESULT CDataThread::GetStudyObject(ComPtr<IQvStudyStore>* object) const
{
    if (!object)
        return E_POINTER;
    return m_studyCookie.GetInterface(object);
}

std::string CDataThread::GetStudyName() const
{
    std::lock_guard guard(m_lock);
    return m_studyName;
}

void CDataThread::SetStudyTitle(const std::string& title)
{
    std::lock_guard guard(m_lock);
    if (CStudy* study = m_studyPointer.load())
        study->SetPatientName(title);
}

std::string CDataThread::GetStudyConfigurationPath() const
{
    std::lock_guard guard(m_lock);
    return m_studyConfigPath;
}

std::string CDataThread::GetStudyTraceLayoutPath() const
{
    std::lock_guard guard(m_lock);
    return m_traceLayoutPath;
}

std::string CDataThread::GetLastStudyFolder() const
{
    std::lock_guard guard(m_lock);
    return m_lastStudyFolder;
}

void CDataThread::DeleteStudy()
{
    m_study.reset();
    {
        // Under the lock: SetStudyTitle reaches the study from another thread while holding it.
        std::lock_guard guard(m_lock);
        m_studyPointer = nullptr;
        m_studyName.clear();
        m_studyConfigPath.clear();
    }
    m_studyConfig.reset();
    m_studyObject.reset();
    PublishStudyState();
}

void CDataThread::PublishStudyState()
{
    const CStudy* study = m_studyObject.get();
    m_studyPresent = study != nullptr;
    m_studyOpen = study && study->IsOpen();
    m_studyRecording = study && study->IsRecording();
    m_studyCalibrating = study && study->IsPatientCalibration();
    SStudyTimes times;
    if (study)
    {
        times.recording = study->GetRecordingTime();
        times.calibration = study->GetCalibrationTime();
        times.recorded = study->GetRecordedSeconds();
        times.timeLine = study->TimeLine();
    }
    times.tick = Now();
    const SStudyAnalysisValues analysis = study ? study->GetAnalysisValues() : SStudyAnalysisValues();
    std::lock_guard guard(m_lock);
    m_studyTimes = times;
    m_studyAnalysis = analysis;
    // The next recording, of this study or another, reads its time afresh.
    if (!m_studyRecording)
        m_recordingReadings = {};
}

double CDataThread::GetRecordingSeconds() const
{
    const std::int64_t now = Now();
    if (IsRecording())
    {
        std::lock_guard guard(m_lock);
        return m_recordingReadings.Give(
            m_studyTimes.recording +
                static_cast<double>(std::max<std::int64_t>(0, now - m_studyTimes.tick)) / 1000.0,
            m_studyTimes.timeLine);
    }
    double seconds = 0;
    std::int64_t tick = 0;
    if (!m_ambulatoryRecording || !GetAmbulatoryDuration(&seconds, &tick))
        return 0.0;
    if (now - tick > 0 && now - tick < 1000)
        seconds += static_cast<double>(now - tick) / 1000.0;
    return seconds;
}

double CDataThread::GetCalibrationSeconds() const
{
    if (!HasStudy())
        return 0.0;
    const std::int64_t now = Now();
    std::lock_guard guard(m_lock);
    return m_studyCalibrating
               ? m_studyTimes.calibration +
                     static_cast<double>(std::max<std::int64_t>(0, now - m_studyTimes.tick)) / 1000.0
               : m_studyTimes.calibration;
}

std::int32_t CDataThread::GetStudyDurationSeconds() const
{
    if (!HasStudy())
        return 0;
    std::lock_guard guard(m_lock);
    return m_studyTimes.recorded;
}

void CDataThread::CreateStudy()
{
    // A second request never destroys a study that exists: it may be recording.
    if (m_studyObject)
    {
        Notify(DTN_STUDY_CREATED, 0);
        return;
    }
    m_blockCount = 0;
    // The storage object of an earlier study goes, with its table entry. It is closed, so that it no longer
    // writes the study however long a view holds it: the study may be taken up again now.
    m_studyCookie.Revoke();
    if (m_studyStore)
        m_studyStore->Close();
    m_studyStore.Reset();
    std::string settings, layout, userName;
    {
        std::lock_guard guard(m_lock);
        settings = m_studySettingsXml;
        layout = m_traceLayoutPath;
        userName = m_pendingUserName;
    }
    try
    {
        // A study records only the layout the device sends: a configuration the device was not configured
        // with would cut its blocks wrongly.
        if (!m_deviceConfig || !m_configOnDevice)
            throw ComError(E_UNEXPECTED);
        ThrowIfFailed(m_registry.CreateInstance(CLSID_QvStudyStore, &m_studyStore));
        ThrowIfFailed(m_studyCookie.Register(m_studyStore.Get()));
        m_studyObject = std::make_unique<CStudy>(settings, m_deviceConfig, layout, m_studyServices);
        if (!userName.empty())
            m_studyObject->SetUserName(userName);
        {
            std::lock_guard guard(m_lock);
            m_studyObject->SetLocation(m_locationText);
        }
        m_study = std::make_unique<CStudyLink>(*m_studyObject, m_writingPaused);
        m_studyPointer = m_studyObject.get();
        m_studyConfig = m_deviceConfig;
        // Every asynchronous channel the study records has its buffer from now on, even without plug-ins.
        BuildAsyncChannels(m_deviceConfig.get());
        m_firstFrame = false;
        m_lastWriteStatus = 0;
        m_resumeArmed = false;
        Notify(DTN_STUDY_CREATED, 1);
    }
    catch (const ComError&)
    {
        DeleteStudy();
        m_studyCookie.Revoke();
        m_studyStore.Reset();
        Notify(DTN_STUDY_CREATED, 0);
    }
}

void CDataThread::CreateStudyFiles()
{
    if (!m_studyObject)
    {
        Notify(DTN_STUDY_FILES_CREATED, 0);
        return;
    }
    m_blockCount = 0;
    std::string existing;
    {
        std::lock_guard guard(m_lock);
        existing = m_studyFolder;
    }
    bool ok = false;
    std::string why, notKept;
    if (existing.empty())
    {
        ok = m_studyObject->CreateStudyFiles(m_studyStore.Get());
        if (ok)
            m_studyStore->SetValue("Device", Variant(GetDeviceName()));
    }
    else if (const HRESULT opened = m_studyStore->Open(existing); FAILED(opened))
        m_studyStore->GetLastError(&why);
    else
    {
        // What the open could not read, and the seconds the store took back from the channels, are told
        // with the study: they are not there to record on.
        if (opened == S_FALSE)
            m_studyStore->GetLastError(&notKept);
        ok = m_studyObject->OpenStudyFiles(m_studyStore.Get());
        if (const std::string& takenBack = m_studyObject->GetTakenBack(); !takenBack.empty())
            notKept += (notKept.empty() ? "" : "\n") + takenBack;
    }
    if (!ok && why.empty())
        why = m_studyObject->GetFilesError();
    {
        std::lock_guard guard(m_lock);
        m_studyFilesError = why;
        m_reopenNotKept = ok ? notKept : std::string();
    }
    if (!ok)
    {
        DeleteStudy();
        m_studyCookie.Revoke();
        m_studyStore->Close();
        m_studyStore.Reset();
    }
    else
    {
        std::lock_guard guard(m_lock);
        m_studyName = m_studyObject->GetStudyFolder();
    }
    Notify(DTN_STUDY_FILES_CREATED, ok ? 1 : 0);
}

void CDataThread::ArmRecordingStart()
{
    if (m_studyObject || m_mode == kModeAmbulatory)
        m_recordingArmed = true;
}

void CDataThread::BeginRecording()
{
    if (!m_studyObject && m_mode != kModeAmbulatory)
        return;
    m_recordingArmed = false;
    ResetPlugins();
    bool existing = false;
    {
        std::lock_guard guard(m_lock);
        existing = !m_studyFolder.empty();
    }
    if (m_mode != kModeLocal && m_mode != kModeLocalAndAmbulatory)
        m_ambulatoryRecording = true;
    else if (m_studyObject)
    {
        std::chrono::system_clock::time_point start;
        {
            std::lock_guard guard(m_lock);
            start = m_recordingStartTime;
        }
        if (!m_studyObject->SetRecording(true, start))
        {
            // Nothing will be stored: the user is told so, never that the study records.
            m_lastWriteStatus = CStudy::kWriteFailed;
            NotifyWriting(DTN_WRITE_STATUS, CStudy::kWriteFailed, CStudy::kWriteFailed,
                          m_studyObject->GetWriteReport());
            return;
        }
        if (existing)
        {
            m_timeOffsetNs = static_cast<std::int64_t>(m_studyObject->GetRecordedSeconds()) * 1000 * kNsPerMs;
            std::lock_guard guard(m_lock);
            m_recordingStartTime = m_studyObject->GetRecordingStartTime();
        }
    }
    ResetBuffers();
    // A new study holds every user input's value from its start, whether or not anyone opens the window
    // where they are entered; a study recording again goes on from the values it holds.
    if (m_studyObject && m_studyObject->IsRecording() && !existing)
        RecordInitialUserInputs();
    m_firstFrame = false;
    PublishStudyState();
    Notify(DTN_RECORDING_STARTED, 0);
    m_sampleCounter = existing && m_studyObject
                          ? static_cast<std::int64_t>(m_studyObject->GetRecordedSeconds()) * m_blocksPerSecond
                          : 0;
    if (m_mode > kModeLocal && m_device)
    {
        SetDeviceProperty(kDevicePropAmbulatory, Variant::Bool(true));
        if (m_mode == kModeAmbulatory)
            m_studyExists = true;
        m_ambulatoryActive = true;
    }
}

void CDataThread::SetPatientCalibration(bool on)
{
    if (!m_studyObject)
        return;
    if (on)
        m_calibrationArmed = true;
    else
    {
        m_calibrationArmed = false;
        m_studyObject->SetPatientCalibration(false);
    }
}

void CDataThread::BeginPatientCalibration()
{
    if (!m_studyObject)
        return;
    m_studyObject->SetPatientCalibration(true);
    PublishStudyState();
    m_calibrationArmed = false;
    m_firstFrame = false;
    ResetPlugins();
    ResetBuffers();
    m_sampleCounter = 0;
}

void CDataThread::CloseStudy(bool stopAmbulatory)
{
    // The device's own recording ends only when the close asks for it: a technician may leave a home
    // recording running while the study here closes.
    if (m_device && stopAmbulatory && (m_ambulatoryRecording || m_ambulatoryActive))
    {
        SetDeviceProperty(kDevicePropAmbulatory, Variant::Bool(false));
        m_ambulatoryStopped = true;
    }
    // With no study here, the device's recording was the study: this program's part of it ends either way.
    if (m_device && m_ambulatoryRecording && !m_studyObject)
        Notify(DTN_STUDY_CLOSED, 0);
    if (m_device && m_ambulatoryActive && !stopAmbulatory && GetRadioDisableOnClose())
        m_device->SetProperty(kDevicePropDisableRadio, nullptr);
    if (!m_studyObject)
        return;
    const std::uint32_t lastWriteTick = m_studyObject->GetLastWriteTick();
    {
        std::lock_guard guard(m_lock);
        m_lastStudyFolder = m_studyObject->GetStudyFolder();
    }
    const std::int32_t recordedSeconds = FinishStudy();
    m_lastRecordedSeconds = recordedSeconds;
    // The time-sync file is one of the study's files: it is closed before the study is told gone, so that
    // whoever hears that (another writer taking the study up) finds none of its files open.
    if (m_timeSyncFile)
    {
        TimeSyncCheckpoint(static_cast<std::int64_t>(recordedSeconds) * m_blocksPerSecond - 1, lastWriteTick);
        CloseTimeSyncFile();
    }
    Notify(DTN_STUDY_CLOSED, static_cast<LPARAM>(lastWriteTick));
    m_firstFrame = false;
}

std::int32_t CDataThread::FinishStudy()
{
    m_recordingArmed = false;
    m_calibrationArmed = false;
    // A study whose files were never made has nothing to stop or save: it only goes.
    bool kept = true;
    if (m_studyObject->IsOpen())
    {
        m_studyObject->SetPatientCalibration(false);
        kept = m_studyObject->SetRecording(false, {});
        // The notes the closing save stored are told first; those it could not store are named in the report.
        NotifyStudyNews();
    }
    SStudyWriteReport report = m_studyObject->GetWriteReport();
    const std::int32_t recordedSeconds = m_studyObject->GetRecordedSeconds();
    DeleteStudy();
    // A closed study is no longer this program's to write: its storage object lets go of the study's lock and
    // files, so that another program may take it up at once. The object stays registered until the next study
    // replaces it, for the document to read what it holds; its writes are refused. A close that could not
    // hand the study's files to the disk says so, and how far the disk is proven to hold the study.
    if (m_studyStore && FAILED(m_studyStore->Close()))
    {
        m_studyStore->GetLastError(&report.closeFailure);
        if (report.closeFailure.empty())
            report.closeFailure = LoadString(IDS_WRITE_STORE_REFUSED);
        kept = false;
    }
    // The user must not take the study for complete.
    if (!kept)
    {
        report.closing = true;
        m_lastWriteStatus = CStudy::kWriteFailed;
        NotifyWriting(DTN_WRITE_STATUS, CStudy::kWriteFailed, CStudy::kWriteFailed, report);
    }
    return recordedSeconds;
}

void CDataThread::SetWritePaused(bool paused)
{
    if (m_writingPaused && !paused)
        m_resumeArmed = true;
    m_writingPaused = paused;
    if (m_studyObject && m_studyObject->IsRecording())
        m_studyObject->CommitPartialSeconds();
}

void CDataThread::ExecuteStudyRequest(TCommand& command)
{
    switch (command.m_id)
    {
    case DTREQ_CREATE_STUDY:
        CreateStudy();
        break;
    case DTREQ_CREATE_STUDY_FILES:
        CreateStudyFiles();
        break;
    case DTREQ_START_RECORDING:
        ArmRecordingStart();
        break;
    case DTREQ_PATIENT_CALIBRATION:
        SetPatientCalibration(command.m_param != 0);
        break;
    case DTREQ_CLOSE_STUDY:
        CloseStudy(command.m_param != 0);
        break;
    case DTREQ_PAUSE_WRITING:
        SetWritePaused(command.m_param != 0);
        break;
    default:
        break;
    }
    PublishStudyState();
    if (!m_studyObject)
        return;
    CStudy& study = *m_studyObject;
    switch (command.m_id)
    {
    case DTREQ_SAVE_IMPEDANCE:
        if (const auto* request = dynamic_cast<const TSaveImpedanceCmd*>(&command);
            request && study.IsRecording())
        {
            const double time = study.GetRecordingTime();
            for (std::int32_t i = 0; i < request->GetCount(); ++i)
            {
                std::int32_t position = 0;
                float value = 0, second = 0;
                if (!request->GetEntry(i, &position, &value, &second))
                    continue;
                study.AddImpedanceReading(time, position, value > 0 ? value / 1000.0f : value,
                                          second > 0 ? second / 1000.0f : second);
            }
        }
        break;
    case DTREQ_USER_EVENT:
        if (const auto* request = dynamic_cast<const TUsrEventCmd*>(&command))
            study.AddUserEvent(request->m_kind, request->m_time, request->m_text,
                               static_cast<std::int32_t>(command.m_param));
        break;
    case DTREQ_CAL_EVENT:
        if (const auto* request = dynamic_cast<const TCalEventCmd*>(&command))
            study.AddCalibrationEvent(request->m_time, request->m_text);
        break;
    case DTREQ_BILEVEL_ENTRY:
        if (const auto* request = dynamic_cast<const TBilevelEntry*>(&command))
        {
            const auto& n = request->m_integers;
            study.AddBilevelEntry({static_cast<double>(n[0]), static_cast<double>(n[1]), request->m_real,
                                   static_cast<double>(n[2]), static_cast<double>(n[3]),
                                   static_cast<double>(n[4]), static_cast<double>(n[5]),
                                   static_cast<double>(n[6])},
                                  request->m_text);
        }
        break;
    case DTREQ_MONTAGE_CHANGE:
        if (const auto* request = dynamic_cast<const TMontageChangeCmd*>(&command))
        {
            study.AddMontageChange(request->m_montage, request->m_name);
            Notify(DTN_MONTAGE_CHANGED, 0);
        }
        break;
    case DTREQ_SET_STUDY_TEXT:
    {
        std::lock_guard guard(m_lock);
        study.SetLocation(m_locationText);
        break;
    }
    default:
        break;
    }
    // The person hears whether the notes of the request were stored or are kept for the disk.
    NotifyStudyNews();
}

// --- The block path's part ---

void CDataThread::OnFirstRecordedFrame(std::int32_t sequence, std::int64_t now)
{
    const std::int64_t perBlock = 1000 / std::max(std::int32_t{1}, m_blocksPerSecond.load());
    m_firstBlockDeviceMs =
        static_cast<std::int64_t>(sequence) * 1000 / std::max(std::int32_t{1}, m_blocksPerSecond.load()) +
        perBlock - 770;
    OpenTimeSyncFile(now);
}

void CDataThread::AfterStudyWrite(std::int64_t sampleCounter, bool appended, std::int64_t now)
{
    if (m_resumeArmed && appended)
    {
        m_resumeArmed = false;
        NotifyWriting(DTN_WRITING_RESUMED,
                      static_cast<LPARAM>(now - 1000 / std::max(std::int32_t{1}, m_blocksPerSecond.load())),
                      m_lastWriteStatus, m_study->GetWriteReport());
    }
    if (m_study->IsRecording() && sampleCounter - m_lastSyncCounter >= m_syncInterval)
        TimeSyncCheckpoint(sampleCounter, now);
}

// --- Time synchronisation ---

void CDataThread::OpenTimeSyncFile(std::int64_t now)
{
    CloseTimeSyncFile();
    std::string folder;
    {
        std::lock_guard guard(m_lock);
        folder = m_timeSyncFolder;
    }
    if (folder.empty() && m_studyObject)
        folder = m_studyObject->GetStudyFolder();
    m_timeSyncFile = std::fopen(JoinPath(folder, CStudy::kTimeSyncName).c_str(), "wb");
    if (!m_timeSyncFile)
        return;
    bool capable = false;
    m_timeSyncCapable = ReadBoolProperty(kDevicePropHasTimeSync, &capable) && capable;
    const std::int32_t blocksPerSecond = m_blocksPerSecond;
    m_syncStartTick = now;
    if (m_timeSyncCapable)
        SetDeviceProperty(kDevicePropTimeSync, Variant());
    else
    {
        // The first record ties the start to the device's delay.
        unsigned char record[16];
        PutLe64(record, 0);
        PutLe64(record + 8, static_cast<std::int64_t>(std::max(0, m_deviceDelay)) * kNsPerMs);
        std::fwrite(record, 1, sizeof record, m_timeSyncFile);
        std::fflush(m_timeSyncFile);
    }
    // Checkpoints count from this recording's first sample counter, whichever device: one left from an
    // earlier recording would put them off.
    bool existing = false;
    {
        std::lock_guard guard(m_lock);
        existing = !m_studyFolder.empty();
    }
    m_lastSyncCounter = existing && m_studyObject
                            ? static_cast<std::int64_t>(m_studyObject->GetRecordedSeconds()) * blocksPerSecond
                            : 0;
    m_syncInterval = static_cast<std::int64_t>(blocksPerSecond) * 60;
}

void CDataThread::CloseTimeSyncFile()
{
    if (m_timeSyncFile)
        std::fclose(m_timeSyncFile);
    m_timeSyncFile = nullptr;
}

void CDataThread::TimeSyncCheckpoint(std::int64_t sampleCounter, std::int64_t tick)
{
    if (m_timeSyncCapable)
        SetDeviceProperty(kDevicePropTimeSync, Variant());
    else
        WriteTimeSyncRecord(sampleCounter * 1000, tick);
    m_lastSyncCounter = sampleCounter;
}

void CDataThread::WriteTimeSyncRecord(std::int64_t deviceValue, std::int64_t tick)
{
    const std::int32_t blocksPerSecond = m_blocksPerSecond;
    if (!m_timeSyncFile || blocksPerSecond <= 0)
        return;
    std::int64_t deviceNs = deviceValue * kNsPerMs / blocksPerSecond;
    const std::int64_t computerNs =
        static_cast<std::int64_t>(static_cast<std::uint32_t>(tick - m_syncStartTick)) * kNsPerMs;
    if (!m_timeSyncCapable && m_deviceDelay >= 0)
        deviceNs += static_cast<std::int64_t>(m_deviceDelay) * kNsPerMs - m_timeOffsetNs;
    unsigned char record[16];
    PutLe64(record, computerNs);
    PutLe64(record + 8, deviceNs);
    std::fwrite(record, 1, sizeof record, m_timeSyncFile);
    std::fflush(m_timeSyncFile);
}

void CDataThread::OnTimeSyncEvent()
{
    if (!m_timeSyncCapable || !m_device)
        return;
    Variant value;
    if (FAILED(m_device->GetProperty(kDevicePropTimeSync, &value)))
        return;
    SafeArray* array = value.ArrayValue();
    if (!array || array->ElementCount() < 3)
        return;
    std::array<std::uint32_t, 3> words{};
    for (long i = 0; i < 3; ++i)
        if (FAILED(array->GetElement({i}, &words[static_cast<std::size_t>(i)])))
            return;
    const std::int64_t v =
        (static_cast<std::int64_t>(words[1]) * 1000 + words[2] / 1000000 - m_firstBlockDeviceMs) *
        m_blocksPerSecond;
    WriteTimeSyncRecord(v, static_cast<std::int64_t>(words[0]));
}
