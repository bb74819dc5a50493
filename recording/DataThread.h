#pragma once

#include "foundation/Thread.h"
#include "platform/WindowMessages.h"
#include "platform/com/ComPtr.h"
#include "recording/AsyncChannel.h"
#include "recording/DataFrame.h"
#include "recording/DataRateCheck.h"
#include "recording/LostDataMap.h"
#include "recording/PluginHost.h"
#include "recording/QvDevice.h"
#include "recording/Study.h"
#include "recording/StudySink.h"
#include "recording/StudyStoreGitCookie.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class CDeviceConfig;
class CQvDevEventHandler;
class CRecordingConfig;
class CSafeArrayHolder;
class ClassRegistry;
class Dispatcher;
class IDataThreadDocument;
class MessagePayload;
class TCalReqCommand;
class TPrepareConfigCmd;
class CConfigVerdict;
class CDataThread;

// A configuration file the data thread reads while the window checks it (CDataThread::PrepareConfiguration).
// Accept() has the thread take it as LoadConfiguration would have; dropped without that, it is discarded
// and the thread is as it was. The window decides at once, without waiting for the data thread and before
// anything modal: the thread waits for the decision.
class CPreparedConfig
{
public:
    CPreparedConfig(CDataThread& thread, std::string path, std::shared_ptr<CConfigVerdict> verdict);
    ~CPreparedConfig();
    CPreparedConfig(const CPreparedConfig&) = delete;
    CPreparedConfig& operator=(const CPreparedConfig&) = delete;

    void Accept();
    void Reject();

private:
    CDataThread& m_thread;
    std::string m_path;
    std::shared_ptr<CConfigVerdict> m_verdict;
};

// The data thread's current tick: milliseconds of a monotonic clock.
using TickSource = std::function<std::int64_t()>;
std::int64_t SteadyTickMs();

// What the data thread takes from its surroundings beyond its creation arguments; tests pass their own.
struct SDataThreadServices
{
    ClassRegistry* registry = nullptr; // where drivers are created by ProgID; null: DefaultClassRegistry()
    TickSource tick;                   // empty: SteadyTickMs
    // Where the storage object is handed to other threads; null: the program's table.
    ComPtr<IGlobalInterfaceTable> interfaceTable;
    // What a study created here takes; its registry and tick default to the thread's.
    SStudyServices study;
};

// The document's worker for everything that touches the device: it owns the driver and its event sink
// and the device configuration, executes requests one per wake, and answers only by posting
// WM_DATATHREAD_NOTIFY to the main window. Queries may be called from any thread: what they read is
// guarded by a lock that is never held across a driver call, or is atomic.
class CDataThread : public TThread
{
public:
    static constexpr int kWaitMs = 500;
    static constexpr std::int64_t kTickIntervalMs = 500;
    static constexpr std::int64_t kCustomConfigWaitMs = 4000;
    // Modes of the New Study dialog.
    static constexpr int kModeLocal = 0;
    static constexpr int kModeAmbulatory = 1; // the device records by itself; no study here
    static constexpr int kModeLocalAndAmbulatory = 2;
    // The file a study folder keeps its configuration in.
    static constexpr const char* kStudyConfigFile = CStudy::kConfigCopyName;
    static constexpr char kSerialLinkSuffix[] = " (Irda)";
    // How often the device's ambulatory recording length is read while it records by itself.
    static constexpr std::int64_t kAmbulatoryDurationMs = 500;

    CDataThread(HWND mainWindow, IDataThreadDocument* document, int mode, std::string ambulatorySettings,
                bool serialLink, SDataThreadServices services = {});
    // Stops a thread still running (its body uses this object's members), then frees what it owns.
    ~CDataThread() override;

    // Queues DTREQ_QUIT, then waits without limit for the body to return.
    void Stop();
    // The thread's message queue once the body has entered its apartment, else null. A WM_QUIT thread
    // message posted to it stops the thread like Stop.
    std::shared_ptr<Dispatcher> GetDispatcher() const;

    // Requests; any thread; none waits. Each stores its texts, then queues its request.
    void Connect(const std::string& driverProgId, const std::string& connection,
                 const std::string& configPath);
    void ConnectToStudy(const std::string& driverProgId, const std::string& connection,
                        const std::string& studyFolder);
    // `text`, when given, holds the file's bytes as the caller read them, so that the file is read once.
    void LoadConfiguration(const std::string& configPath, std::shared_ptr<const std::string> text = nullptr);
    // Reads `configPath` (from `text` when given) on the data thread while the caller checks the file; see
    // CPreparedConfig.
    std::unique_ptr<CPreparedConfig> PrepareConfiguration(const std::string& configPath,
                                                          std::shared_ptr<const std::string> text = nullptr);
    void NewStudy(const std::string& configPath, const std::string& studySettingsXml,
                  const std::string& traceLayoutPath);
    // The mode and ambulatory settings the thread was made with, replaced for the studies to come: a
    // thread that runs before the user chose how to record takes the choice here, ahead of the
    // configuration the study loads.
    void SetStudyMode(int mode, const std::string& ambulatorySettings);
    void CreateStudyFilesRequest();
    void StartRecording();
    void PatientCalibrationRequest(bool on);
    void CloseStudyRequest(bool stopAmbulatory);
    void PauseWritingRequest(bool paused);
    void AddUserInputPoint(std::int32_t channel, double value);
    void AddUserEvent(std::int32_t kind, double time, const std::string& text, std::int32_t value);
    void AddCalibrationEvent(double time, const std::string& text);
    void AddBilevelEntry(std::int32_t first, std::int32_t second, double real, std::int32_t third,
                         std::int32_t fourth, std::int32_t fifth, std::int32_t sixth, std::int32_t seventh,
                         const std::string& text);
    void ChangeMontage(const std::string& montage, const std::string& name);
    void SetUser(const std::string& name);
    void SetStudyText(const std::string& timeSyncFolder, const std::string& location);
    void RequestCalibration(std::int32_t channel, int kind);
    void RequestCalibrationText(std::int32_t channel, const std::string& text);
    void SetCalSignal(bool on);
    void SetCustomConfig(bool on);
    void SetDeviceFlag(bool on);
    void SetCustomSettings(const std::string& text);
    void SetImpedanceThreshold(float thresholdKOhm);
    void SendToDevice(const std::string& text);
    void InvokePlugin(std::int32_t index, std::int32_t flags);
    // Queues any request; the queue owns it from here (a full queue deletes it).
    void PostCommand(std::unique_ptr<TCommand> command);

    // Queries; any thread.
    // A new snapshot of the device configuration, null before one exists.
    std::unique_ptr<CRecordingConfig> CreateRecordingConfig() const;
    // The snapshot of the configuration file as the last load request read it (also when the device refused
    // it), taken once: the device may have replaced the configuration by the time the load's notification
    // is handled.
    std::unique_ptr<CRecordingConfig> TakeLoadedConfig();
    // Why the device did not take the configuration last loaded against it (the input and both values);
    // empty when it took it.
    std::string GetConfigurationError() const;
    // Why the last request to make or open the study's files failed (the trace layout, what the store
    // said); empty after success or when nothing names it.
    std::string GetStudyFilesError() const;
    // What the store said the study that the last request took up again does not hold: what its open could
    // not read and the seconds it took back to what every channel holds; empty when nothing, and after a
    // new study's files were made.
    std::string GetReopenNotKept() const;
    std::string GetCapabilitiesXml() const;
    bool IsAmbulatoryCapable() const { return m_ambulatoryCapable; }
    bool IsCalSignalCapable() const { return m_calSignalCapable; }
    bool IsCustomConfigCapable() const { return m_customConfigCapable; }
    bool IsInternalCalCapable() const { return m_internalCalCapable; }
    std::string GetCustomDescription() const;
    std::string GetDriverName() const;
    std::string GetDeviceName() const;
    std::string GetCustomSettingsText() const;
    bool IsAmbulatoryRecording() const { return m_ambulatoryRecording; }
    bool IsFlashInserted() const { return m_flashInserted; }
    bool IsStudyOnDevice() const { return m_studyExists; }
    // The device was told to record ambulatory for the study.
    bool IsAmbulatoryActive() const { return m_ambulatoryActive; }
    // The study's state as the data thread last published it (after each study request and when a
    // recording or a patient calibration begins at its frame).
    // A study exists; with `open`, it must also have its files open.
    bool HasStudy(bool open = false) const { return open ? m_studyOpen.load() : m_studyPresent.load(); }
    // A study exists and records.
    bool IsRecording() const { return m_studyRecording; }
    bool IsRecordingOrAmbulatory() const { return IsRecording() || IsAmbulatoryRecording(); }
    bool IsAmbulatory() const { return m_ambulatoryRecording || m_ambulatoryActive; }
    // A study exists and is in patient calibration.
    bool IsPatientCalibration() const { return m_studyCalibrating; }
    // While the study records, its recording time (seconds); while the device records ambulatory, the
    // device's last recording duration, plus the part of a second since it was read; else 0.
    double GetRecordingSeconds() const;
    // The study's calibration time (seconds), 0 without a study.
    double GetCalibrationSeconds() const;
    // The seconds the study has recorded, 0 without a study.
    std::int32_t GetStudyDurationSeconds() const;
    // The device's last answer to "AmbuRecordDuration" while it recorded ambulatory, and the tick of that
    // read; false before the first answer.
    bool GetAmbulatoryDuration(double* seconds, std::int64_t* tick) const;
    std::chrono::system_clock::time_point GetRecordingStartTime() const;
    // Blocks delivered (gaps included) / blocks per second.
    double GetDataSeconds() const;
    std::string GetDefaultPolygraph() const;
    std::string GetDefaultTrend() const;
    std::int32_t GetScoreType() const;
    int GetMode() const { return m_mode.load(); }
    // The study's analysis settings as the data thread last published them: channels -1 and filters 0
    // without a study.
    std::int32_t GetLightChannel() const { return StudyAnalysis().lightChannel; }
    std::int32_t GetAirflowChannel() const { return StudyAnalysis().airflowChannel; }
    float GetAirflowHighPass() const { return StudyAnalysis().airflowHighPass; }
    float GetAirflowLowPass() const { return StudyAnalysis().airflowLowPass; }
    std::int32_t GetAirflowNotch() const { return StudyAnalysis().airflowNotch; }
    std::int32_t GetEffort1Channel() const { return StudyAnalysis().effort1Channel; }
    float GetEffort1HighPass() const { return StudyAnalysis().effort1HighPass; }
    float GetEffort1LowPass() const { return StudyAnalysis().effort1LowPass; }
    std::int32_t GetEffort1Notch() const { return StudyAnalysis().effort1Notch; }
    std::int32_t GetEffort2Channel() const { return StudyAnalysis().effort2Channel; }
    float GetEffort2HighPass() const { return StudyAnalysis().effort2HighPass; }
    float GetEffort2LowPass() const { return StudyAnalysis().effort2LowPass; }
    std::int32_t GetEffort2Notch() const { return StudyAnalysis().effort2Notch; }
    // The loaded plug-ins, in load order. GetPluginName leaves `name` as it was for an index outside the
    // list and gives an empty name for a plug-in that did not tell its name.
    std::int32_t GetPluginCount() const;
    void GetPluginName(std::int32_t index, std::string* name) const;
    // The derived channels of the device's configuration that no plug-in computes, in the configuration's
    // order: their modules could not be loaded when the plug-ins were last set up (DTN_DEVICE_CONFIGURED
    // follows). A study stores their words as they are, 0.
    std::vector<SUncomputedChannel> GetUncomputedChannels() const;
    // The study the thread created, null without one. The document applies the study settings to it
    // (CStudy::ApplyStudySettings) after DTN_STUDY_CREATED and before asking for the files; nothing else
    // may call it off the data thread.
    CStudy* GetStudy() const { return m_studyPointer.load(); }
    // Gives the study, when there is one, the title the document shows for it. The title belongs to the
    // user-interface thread, as ApplyStudySettings does; the lock keeps a study the data thread is closing
    // out of reach.
    void SetStudyTitle(const std::string& title);
    // The study's storage object, fetched through the Global Interface Table: a reference of the caller's.
    HRESULT GetStudyObject(ComPtr<IQvStudyStore>* object) const;
    // The folder and recorded seconds of the study closed last.
    std::string GetLastStudyFolder() const;
    // The folder of the running study once its files exist; empty otherwise.
    std::string GetStudyName() const;
    // The configuration file New Study gave the thread, while its study exists; else empty.
    std::string GetStudyConfigurationPath() const;
    // The trace layout file New Study gave the thread; empty when it gave none.
    std::string GetStudyTraceLayoutPath() const;
    std::int32_t GetLastRecordedSeconds() const { return m_lastRecordedSeconds; }
    const std::string& GetSharedMemoryName() const { return m_sharedMemoryName; }

    // Frames; any thread. The trace view reads them (CopyNextFrame: a ring built again meanwhile frees the
    // slot GetNextFrame handed out).
    const SDataFrame* GetNextFrame() { return m_frames.GetNextFrame(); }
    bool CopyNextFrame(SDataFrame& target) { return m_frames.CopyNextFrame(target); }
    std::int32_t GetPendingFrameCount() const { return m_frames.GetPendingFrameCount(); }
    std::int32_t GetFrameRingSize() const { return m_frames.Size(); }
    // A copy of the newest frame, leaving the trace view's reading where it is; false when there is none.
    bool CopyNewestFrame(SDataFrame& target) const { return m_frames.CopyNewestFrame(target); }
    // The layout of the ring's frames, null without a ring. A frame whose SDataFrame::m_layout is not its
    // id belongs to a ring that is being replaced.
    std::shared_ptr<const SFrameLayout> GetFrameLayout() const;
    // Asynchronous channels, for the display; any thread.
    const SAsyncSampleBlock* GetNextAsyncBlock(std::int32_t channel);
    // Takes every block of the channel waiting for the display and copies the samples of the last one;
    // false (nothing copied) when none waited. The copy is made while the channel cannot be released.
    bool TakeNewestAsyncBlock(std::int32_t channel, std::vector<float>& samples,
                              std::int64_t* start = nullptr);
    SAsyncPacket::Ref GetNextAsyncPacket(std::int32_t channel);
    std::vector<std::uint16_t> GetLostDataMap() const { return m_lostDataMap.Entries(); }

    // On the data thread: the event sink's entry.
    void OnDeviceEvent(std::int32_t code, std::int32_t value);
    // On the data thread: the study that blocks and values go to (null: none). The thread owns it.
    void SetStudy(std::unique_ptr<IStudySink> study);
    // Any thread (the map has its own lock).
    void SetEpochFlag(std::int32_t index, std::int32_t value);
    // On the data thread.
    void MergeLostMap(std::int32_t first, std::span<const std::int32_t> values);
    CAsyncChannel* FindAsyncChannel(std::int32_t channel) const;
    // On the data thread: what plug-ins report through their callback object (DataThreadPluginOutput.cpp).
    // A report that cannot be taken as given is dropped whole, and the receivers that answer say false.
    void OnPluginEvent(std::int32_t first, std::int32_t second, float value, std::int32_t last);
    bool OnEventRecords(std::int32_t first, SafeArray* records, std::int32_t count);
    bool ExtendTimeRange(std::int32_t kind, std::int16_t flag, double start, double length, std::int32_t e,
                         std::int32_t f, std::int32_t g);
    void OnAsyncSamples(std::int32_t channel, std::int64_t position, const Variant& data);
    bool OnAsyncPacket(std::int32_t channel, std::int32_t unused, const Variant& values);
    const CPluginHost& GetPluginHost() const { return m_plugins; }
    // On the data thread: reads the capability flags from the capabilities text. Nothing calls it on a
    // connection, so the flags keep their initial values unless an owner asks for this.
    void ReadCapabilities();

protected:
    int Run() override;

private:
    friend class CPreparedConfig;
    // Thread body (DataThread.cpp).
    void DrainMessages(Dispatcher& dispatcher);
    void OnTick();
    void DisableRadioOnClose();
    std::int64_t Now() const { return m_tick(); }
    void Notify(WPARAM code, LPARAM value);
    void Notify(WPARAM code, std::unique_ptr<MessagePayload> record);
    // DTN_WRITE_STATUS (status) or DTN_WRITING_RESUMED (tick), each with the study's report at this time.
    void NotifyWriting(WPARAM code, LPARAM value, int status, const SStudyWriteReport& report);
    // Tells the window what became of the notes entered since it was last told (DTN_NOTE_FATE), and what the
    // study's store could not hand to the disk when that changed (DTN_STUDY_SYNC).
    void NotifyStudyNews();

    // Requests (DataThreadRequests.cpp).
    void ProcessCommand();
    void Execute(TCommand& command);
    void ExecuteDeviceRequest(TCommand& command);
    void SetDeviceProperty(const char* name, Variant value);

    // Device (DataThreadDevice.cpp).
    void ConnectDevice();
    bool CreateAndAdvise();
    void ReleaseDevice();
    void ReleaseSink();
    void OnLoadConfiguration(bool notify);
    void OnPrepareConfiguration(TPrepareConfigCmd& command);
    // A configuration file read against the device, and what it takes to record it.
    struct SReadConfig
    {
        std::unique_ptr<CDeviceConfig> config;
        int result = 0;
        std::unique_ptr<CRecordingConfig> recording;
    };
    SReadConfig ReadConfiguration(const std::string& path, const std::string* text);
    void TakeConfiguration(SReadConfig read, bool notify);
    std::unique_ptr<CDeviceConfig> BuildDeviceConfig();
    // Writes the configuration to the device and checks that the device now records its layout; on failure
    // the reason is kept for GetConfigurationError and logged, and false is returned.
    bool SendToDevice(CDeviceConfig& config);
    void InstallDeviceConfig(std::shared_ptr<CDeviceConfig> config);
    void RunConfiguredSequence(bool configurationDone);
    void OnChannelsReady();
    void OnReloadConfig();
    void OnDataEvent();
    void ReadDeviceFlags();
    // Counts the block, or, when its length is not the configuration's frame (word 0, the sequence number,
    // then the device's words), counts it as lost and reports it.
    void ProcessDataBlock(const CDeviceConfig& config, CSafeArrayHolder& block);
    // Posts DTN_LOST_DATA for the blocks of another layout not yet reported.
    void ReportMismatchedBlocks();
    // While the device records ambulatory, at most every kAmbulatoryDurationMs.
    void ReadAmbulatoryDuration(std::int64_t now);

    // Frames, rate and plug-ins (DataThreadFrames.cpp).
    void AllocateFrameRing();
    void FreeFrameRing();
    void AdvanceFrameRing();
    void ResetBuffers();
    void CheckDataRate(std::int32_t sequence, std::int64_t tick);
    // Puts a block's words (sequence number first) through the plug-ins into the write slot and hands the
    // slot to the study; the counters are the caller's.
    void FillFrame(std::span<const std::uint32_t> block, std::int32_t sequence, std::int64_t now);
    void HandFrameToStudy(SDataFrame& frame, std::int32_t sequence, std::int64_t now);
    void InitPlugins();
    // The asynchronous channels of a configuration (none without one) and of the study, if one exists;
    // channels of the same number and rate keep what they hold.
    void BuildAsyncChannels(const CDeviceConfig* config);
    void ReleasePlugins();
    // The plug-ins' names and the derived channels left without one, for the queries, taken again after
    // the list changed.
    void PublishPluginNames(std::vector<SUncomputedChannel> uncomputed = {});
    void ResetPlugins();
    void NotifyPluginsCustom(const std::string& value);
    void OnUserInputPoint(std::int32_t channel, double value, double time);
    // Every user input of the study at its initial value (a stepped input at its initial step), at the
    // study's start.
    void RecordInitialUserInputs();
    void ExecuteUserInputPoint(const TCommand& command);
    void InvokePluginSettings(std::int32_t parameter);
    // Study (DataThreadStudy.cpp).
    void CreateStudy();
    void CreateStudyFiles();
    void DeleteStudy();
    void ArmRecordingStart();
    void BeginRecording();
    void SetPatientCalibration(bool on);
    void BeginPatientCalibration();
    void CloseStudy(bool stopAmbulatory);
    // Ends the study (which exists) as closing does: recording and calibration stop, the study is saved and
    // goes, and its storage object is closed. A close that did not keep the study whole, or could not make
    // it durable, is told (DTN_WRITE_STATUS). Returns the seconds the study recorded.
    std::int32_t FinishStudy();
    void PublishStudyState();
    void SetWritePaused(bool paused);
    void ExecuteStudyRequest(TCommand& command);
    void OnFirstRecordedFrame(std::int32_t sequence, std::int64_t now);
    void AfterStudyWrite(std::int64_t sampleCounter, bool appended, std::int64_t now);
    // A study exists and writing is not paused.
    bool IsStudyWritable() const;
    // Time synchronisation: 16-byte records of computer and device nanoseconds.
    void OpenTimeSyncFile(std::int64_t now);
    void CloseTimeSyncFile();
    void TimeSyncCheckpoint(std::int64_t sampleCounter, std::int64_t tick);
    void WriteTimeSyncRecord(std::int64_t deviceValue, std::int64_t tick);
    void OnTimeSyncEvent();
    // With m_lock held.
    CAsyncChannel* FindAsyncChannelLocked(std::int32_t channel) const;
    void OnImpedanceEvent();
    void OnCustomSettingsEvent();
    void ReadDeviceNames();
    void ExecuteCalRequest(const TCalReqCommand& request);
    void ApplyCustomConfig(bool on);
    void PostConnectionStatus(LPARAM status);
    bool ReadBoolProperty(const char* name, bool* value);

    // Creation arguments.
    const HWND m_mainWindow;
    IDataThreadDocument* const m_document;
    std::atomic<int> m_mode;
    std::string m_ambulatorySettings; // data thread only, once running
    const bool m_serialLink;
    ClassRegistry& m_registry;
    const TickSource m_tick;
    const std::string m_sharedMemoryName;

    // Texts written by request operations and queries' state; guarded by m_lock, which is never held
    // across a call into the driver.
    mutable std::mutex m_lock;
    std::shared_ptr<Dispatcher> m_dispatcher;
    std::string m_driverProgId;
    std::string m_connectionText;
    std::string m_configPath;
    std::string m_studyConfigPath;
    // The bytes of m_configPath as the document read them for the next DTREQ_LOAD_CONFIG; null: read the
    // file.
    std::shared_ptr<const std::string> m_configText;
    std::string m_studyFolder;
    std::string m_studySettingsXml;
    std::string m_traceLayoutPath;
    std::string m_customSettingsRequest;
    std::string m_timeSyncFolder;
    std::string m_locationText;
    std::string m_pendingUserName;
    std::string m_capabilities;
    std::unique_ptr<CRecordingConfig> m_loadedConfig;
    std::string m_driverName;
    std::string m_deviceName;
    std::string m_customSettings;
    std::string m_customNotifyModule;
    std::string m_customDescription;
    // Shared with the study being recorded, which keeps the configuration it was made with.
    std::shared_ptr<CDeviceConfig> m_deviceConfig;
    std::string m_configError; // see GetConfigurationError
    std::string m_studyFilesError; // see GetStudyFilesError
    std::string m_reopenNotKept;   // see GetReopenNotKept
    std::shared_ptr<const SFrameLayout> m_frameLayout;
    std::chrono::system_clock::time_point m_recordingStartTime;
    double m_ambulatoryDuration = 0.0;
    std::int64_t m_ambulatoryDurationAt = -1;

    // Data thread only.
    bool m_ambulatoryDurationRead = false;
    std::int64_t m_ambulatoryDurationTick = 0;
    ComPtr<IQvDevice> m_device;
    ComPtr<CQvDevEventHandler> m_sink;
    DWORD m_adviseCookie = 0;
    bool m_tickStarted = false;
    std::int64_t m_lastTickPass = 0;
    bool m_calibrationPoll = false;
    bool m_customConfigWait = false;
    std::int64_t m_customConfigWaitStart = 0;
    std::int64_t m_configurationTick = 0;
    std::int32_t m_deviceDelay = -1;
    std::int32_t m_lastSequence = 0;
    std::int64_t m_lastSequenceTick = 0; // when the block numbered m_lastSequence came
    bool m_sequenceKnown = false; // false until the connected device's first block
    // Blocks whose length did not fit the configuration, not yet reported, from this sample counter.
    std::int64_t m_mismatchStart = 0;
    std::int32_t m_mismatchedBlocks = 0;
    bool m_mismatchRun = false; // the last block did not fit
    // The study's configuration while it exists: the device is configured with nothing else until it closes.
    std::shared_ptr<CDeviceConfig> m_studyConfig;
    // The device records m_deviceConfig's layout, or will once it reports its channels: the settings were
    // written to it and read back.
    bool m_configOnDevice = false;
    // A block of another length than the ring's was logged since the ring was built.
    bool m_misfitLogged = false;
    // The layout the ring and the shared block were built for; blocks are copied within it until the next
    // configured sequence builds them again.
    std::int32_t m_frameDeviceWords = 0;
    std::int32_t m_framePluginWords = 0;
    std::uint32_t m_lastFrameLayout = 0; // the id the last ring was given
    std::uint32_t m_frameLayoutId = 0;   // the ring's now; 0 without a ring
    CDataRateCheck m_rateCheck;
    CPluginHost m_plugins;
    std::unique_ptr<IStudySink> m_study;
    // The study this thread created (m_study is its link), its storage object and that object's entry.
    std::unique_ptr<CStudy> m_studyObject;
    std::atomic<CStudy*> m_studyPointer{nullptr};
    ComPtr<IQvStudyStore> m_studyStore;
    CStudyStoreGitCookie m_studyCookie;
    SStudyServices m_studyServices;
    std::string m_lastStudyFolder;
    std::string m_studyName;
    std::atomic<std::int32_t> m_lastRecordedSeconds{0};
    // What the queries above read of the study; written on the data thread only (PublishStudyState).
    std::atomic<bool> m_studyPresent{false};
    std::atomic<bool> m_studyOpen{false};
    std::atomic<bool> m_studyRecording{false};
    std::atomic<bool> m_studyCalibrating{false};
    // The study's times when last published (under m_lock): the running times go on from them by the
    // ticks since `tick`.
    struct SStudyTimes
    {
        double recording = 0;
        double calibration = 0;
        std::int32_t recorded = 0;
        std::int64_t tick = 0;
        std::uint32_t timeLine = 0;
    };
    SStudyTimes m_studyTimes;
    // The recording time the document was given (under m_lock): reckoned on from the last published times,
    // it would go back when the next ones come in behind the reckoning.
    mutable CRunningTimeReadings m_recordingReadings;
    // The study's analysis settings when last published (under m_lock).
    SStudyAnalysisValues StudyAnalysis() const
    {
        std::lock_guard guard(m_lock);
        return m_studyAnalysis;
    }
    SStudyAnalysisValues m_studyAnalysis;
    std::vector<std::string> m_pluginNames; // under m_lock
    std::vector<SUncomputedChannel> m_uncomputedChannels; // under m_lock
    bool m_recordingArmed = false;
    bool m_calibrationArmed = false;
    bool m_resumeArmed = false;
    bool m_writingPaused = false;
    // Time synchronisation.
    std::FILE* m_timeSyncFile = nullptr;
    bool m_timeSyncCapable = false;
    std::int64_t m_syncStartTick = -1;
    std::int64_t m_syncInterval = 1000000;
    std::int64_t m_lastSyncCounter = 0;
    std::int64_t m_firstBlockDeviceMs = 0;
    std::int64_t m_timeOffsetNs = 0;
    int m_lastWriteStatus = 0;
    std::atomic<bool> m_ambulatoryActive{false};
    bool m_ambulatoryStopped = false;

    // Read by queries on other threads.
    std::atomic<bool> m_ambulatoryCapable{false};
    std::atomic<bool> m_calSignalCapable{false};
    std::atomic<bool> m_customConfigCapable{false};
    std::atomic<bool> m_internalCalCapable{false};
    std::atomic<bool> m_referenceImpedance{false};
    std::atomic<bool> m_flashInserted{false};
    std::atomic<bool> m_studyExists{false};
    std::atomic<bool> m_ambulatoryRecording{false};
    std::atomic<bool> m_firstFrame{false};
    std::atomic<std::int32_t> m_blocksPerSecond{0};
    std::atomic<std::int64_t> m_sampleCounter{0};
    std::atomic<std::int64_t> m_blockCount{0};

    // Each guarded by its own lock; none is held while the driver, a plug-in or the study is called, the
    // lost-data map's aside.
    CFrameRing m_frames;
    CLostDataMap m_lostDataMap;
    mutable std::mutex m_asyncLock; // shared by every asynchronous channel's buffers
    std::vector<std::unique_ptr<CAsyncChannel>> m_asyncChannels;
};
