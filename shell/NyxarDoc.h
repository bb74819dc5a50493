#pragma once

#include "components/interfaces/VideoServer.h"
#include "platform/Files.h"
#include "platform/com/ComPtr.h"
#include "platform/com/OnlineApplication.h"
#include "platform/ui/ColourRef.h"
#include "recording/DataFrame.h"
#include "recording/DataThreadOwner.h"
#include "shell/ConfigurationParse.h"
#include "shell/DocumentFrame.h"
#include "shell/NotifierRegistry.h"
#include "traces/PolyDisplayChange.h"
#include "traces/PolyDocument.h"
#include "traces/PolyFileInfo.h"
#include "trends/TrendDocument.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CDocDispatchDriver;
class CChannelList;
class ClassRegistry;
class CRecordingConfig;
struct SLostDataRange;
class CTimebaseInfo;
class CTrendLayout;
struct SCalInfo;
class IQvMeterBar;
class IQvStudyStore;
class QObject;
class QPainter;
class IQvMontage;
class IQvTrace;
class IQvTracePane;
class TCommand;

// One observation-chart template of the configuration folder.
struct CObsFileInfo
{
    CObsFileInfo() = default;
    // From a full path: the file name is its last part; the title is the file name without its extension
    // and, when it has one, also without the extension that then remains (Night.obs.xml gives Night).
    explicit CObsFileInfo(const std::string& path);
    void Set(std::string fileName, std::string title, std::string path)
    {
        m_fileName = std::move(fileName);
        m_title = std::move(title);
        m_path = std::move(path);
    }
    const std::string& GetFileName() const { return m_fileName; }
    const std::string& GetPath() const { return m_path; }
    const std::string& GetTitle() const { return m_title; }

    std::string m_fileName; // with its extensions
    std::string m_path;
    std::string m_title;    // the file name without its two extensions (or its one)
};

// Whether a file name is an observation-chart template's: it ends in ".xml" in any case, and the name
// without that has the extension ".obs" in exactly this case (Night.obs.XML is one, Night.OBS.xml is not).
bool IsObsChartName(const std::string& fileName);

// The display files of the configuration folder, in the order the folder lists them.
struct SDisplayFileLists
{
    std::vector<CPolyFileInfo> m_traceLayouts;
    std::vector<CPolyFileInfo> m_trendLayouts;
    std::vector<CObsFileInfo> m_obsCharts;
};

// The calibration dialog that asked the device for readings: the document hands it the device's answers
// while it is the calibration owner.
class CCalNotifier
{
public:
    virtual ~CCalNotifier() = default;
    // The device's current reading of the input under calibration.
    virtual void OnRawValue(float reading) = 0;
    // The calibration text the device holds for the input; empty when it holds none.
    virtual void OnCalibrationXml(std::string text) = 0;
    // The input under calibration: a text the device sends for another input is not this owner's.
    virtual std::int32_t GetCalibrationChannel() const = 0;
};

// The program's one document: the open recording configuration, its device driver and data connection,
// its display files, and the shared state the bars and the view reach through it. It tells the view with
// update hints and the bars with broadcasts. User-interface thread only, except ExtendDataTimeRange.
class CNyxarDoc final : public IPolyDocument,
                  public ITrendDocument,
                  public ITrendViewDocument,
                  public QvVid::CMovieNotifications
{
public:
    // Document states.
    static constexpr int kStateNone = 0;
    static constexpr int kStateLoading = 1;
    static constexpr int kStateConfigured = 2;
    static constexpr int kStateError = 3;
    static constexpr int kStateConnected = 6;
    // A study records: entered when the data thread reports the recording's start, left for
    // kStateConfigured when it reports the study closed.
    static constexpr int kStateRecording = 4;

    explicit CNyxarDoc(IDocumentApp* app = nullptr, SDataThreadServices services = {});
    ~CNyxarDoc();
    CNyxarDoc(const CNyxarDoc&) = delete;
    CNyxarDoc& operator=(const CNyxarDoc&) = delete;

    void SetFrame(IDocumentFrame* frame) { m_frame = frame; }
    void SetApp(IDocumentApp* app) { m_app = app; }
    void AddView(IDocumentView* view);
    void RemoveView(IDocumentView* view);
    void UpdateAllViews(int hint, std::intptr_t argument = 0);

    // --- Bars' notifiers ---
    void AddNotifier(CToolBarNotifier* notifier) { m_notifiers.AddNotifier(notifier); }
    void RemoveNotifier(CToolBarNotifier* notifier) { m_notifiers.RemoveNotifier(notifier); }
    // DN_CONFIG_LOADING and DN_CONFIG_LOADED share one parse of the configuration file among their receivers.
    int Broadcast(int code, std::intptr_t parameter = 0, const CToolBarNotifier* sender = nullptr) override;
    const CNotifierRegistry& Notifiers() const { return m_notifiers; }
    CNotifierRegistry& Notifiers() { return m_notifiers; }

    // --- Opening, saving, closing ---

    // Opens a configuration file of the application's driver. A file of another device, or one that cannot
    // be read, is refused with "Config not valid" and leaves the document as it was. Always true.
    bool OnOpenDocument(const std::string& path);
    // Why the last open refused its file (the file named in it); empty when the file was taken.
    const std::string& GetOpenRefusal() const { return m_strOpenRefusal; }
    // Writes the configuration through the frame; asks before overwriting another existing file.
    bool OnSaveDocument(const std::string& path);
    void OnCloseDocument();
    void OnFileSave();
    void OnFileSaveAs();
    bool CanFileSave();
    // Save As names the pages' file: not while the pages still show another.
    bool CanFileSaveAs() const { return !GetConfigurationPlaces().pagesLoading; }

    void StartDataConnection();
    // Handles a WM_DATATHREAD_NOTIFY (wParam, lParam) forwarded by the frame.
    LRESULT OnDataThreadMessage(WPARAM code, LPARAM parameter);
    // DTN_CAL_INFO: the record goes to the calibration owner, if any (the message frees it).
    void OnCalibrationInfo(const SCalInfo* info);
    // `reloadPages` false: the pages hold the file already and keep what they show.
    void ReloadConfiguration(bool loaded, bool reloadPages = true);
    // The configuration snapshot, taken from the data thread on first use; null before one is loaded.
    CRecordingConfig* GetConfiguration() override;
    std::string GetConfigurationPath() const { return m_strConfigPath; }
    // The configuration file parsed, for the bars reading it on a load broadcast: every receiver of one load
    // gets the same parse. Null when the file cannot be read or is malformed. Read it only; keep it no longer
    // than the notification that asked for it.
    std::shared_ptr<const XmlDocument> GetConfigurationXml();
    // Whether the document keeps a parse of the configuration now (after a load broadcast it keeps none).
    bool HoldsConfigurationXml() const { return m_configurationParse.HoldsParse(); }
    void NewConfiguration();
    void CloseConfiguration();

    // The configurations the window deals with, in one place: the file a study records with, the file the
    // configuration pages hold (the one a save writes), and the file the device was last configured with.
    // The title, the commands and the close of a study read them here.
    struct SConfigurationPlaces
    {
        bool study = false;    // the data thread has a study
        std::string recording; // the study's configuration file; empty without a study
        std::string pages;     // empty: the pages hold the device's own settings, no file
        std::string device;    // empty: the device has its own settings (or what it has is not known)
        // The pages still show the file held before `pages`: the data thread has not reported its read yet.
        bool pagesLoading = false;
        // The pages hold the configuration the study records with (or no study records).
        bool PagesRecord() const { return !study || recording == pages; }
    };
    SConfigurationPlaces GetConfigurationPlaces() const;
    // Opening a configuration now would connect another device (the application's driver is no longer the
    // one the document is connected to): a study would end with the device it records from.
    bool WouldConnectAnotherDevice() const;
    void ClearTraceLayout();
    bool IsAutomated() const;

    void SetState(int state);
    int GetState() const { return m_nState; }
    // Sets the title the state calls for; `text` counts only while the device is configured.
    void SetTitle(const char* text = nullptr);
    const std::string& GetTitle() const { return m_strTitle; }
    bool IsConnected() const { return m_bConnected; }
    std::string GetDriverName() const { return m_strDriverName; }
    std::string GetDriverDisplayName() const { return m_strDriverDisplayName; }

    // --- Status line of a recording ---

    struct SStatusLine
    {
        std::string text;
        ColourRef colour = 0;
        int number = 0; // 35 a state of the recording, 40 an override, 200 paused
        std::string tip; // the whole of what an override stands for
    };
    // What the status line says now: paused, patient calibration, "Not Recording" while the device is
    // configured (or "Monitor Mode" with /m), an ambulatory recording, then an override, then the status
    // text.
    SStatusLine GetStatusText() const;
    void SetStatusText(const std::string& text, ColourRef colour, int number);
    void SetStatusOverride(const std::string& text, ColourRef colour, const std::string& tip = {});

    // The recorded time range (the data thread calls ExtendDataTimeRange on its own thread).
    void ExtendDataTimeRange(double start, double length) { m_dataThread.ExtendDataTimeRange(start, length); }
    // The range's start and length in seconds while a data thread exists and a range is set; else the start
    // is -1 and the length 0.
    void GetDataTimeRange(double* start, double* length) const;
    // The range unset again.
    void ResetDataTimeRange() { m_dataThread.ResetDataTimeRange(); }
    // The latest data time is the largest time given here (seconds; 0 at first).
    void SetLatestDataTime(double seconds);
    double GetLatestDataTime() const { return m_dLatestDataTime; }
    CDataThread* GetDataThread() const { return m_dataThread.GetDataThread(); }
    CDataThreadOwner& DataThreadOwner() { return m_dataThread; }

    // --- Display files of the configuration folder ---

    std::string GetConfigurationFolder() const;
    void ScanDisplayFiles(bool traceLayouts, bool trendLayouts, bool charts);
    void LoadDisplayFiles();
    void ClearFileLists();
    const SDisplayFileLists& GetFileLists() const { return m_fileLists; }
    std::string MakeConfigurationPath(const std::string& name, bool computeOnly);
    std::string SetTraceLayoutName(const std::string& name, bool computeOnly);
    std::string SetTrendLayoutName(const std::string& name, bool computeOnly);
    std::string SetObsChartName(const std::string& name, bool computeOnly);
    std::string GetConfigurationName() const;
    std::string GetTraceLayoutName() const;
    std::string GetTrendLayoutName() const;
    std::string GetObsChartName() const;
    std::string GetTraceLayoutPath() const override { return m_strTraceLayoutPath; }
    std::string GetTrendLayoutPath() const override { return m_strTrendLayoutPath; }
    std::string GetObsChartPath() const { return m_strObsChartPath; }
    void SelectObsChart(const std::string& title);
    // The path without a final ".xml" (any case), after its last separator.
    static std::string GetFileTitle(const std::string& path);
    // The version of a file as this document last read or wrote it (no stamp for a file it never read or
    // wrote), so that a save does not silently overwrite what another program or instance saved since.
    FileStamp GetKnownVersion(const std::string& path) const;
    void SetKnownVersion(const std::string& path, const FileStamp& stamp) { m_knownVersions[path] = stamp; }

    // --- Services for the bars ---

    void SetMontage(IQvMontage* montage, const std::string& path);
    // The layout the panes were just saved as: the document's own from now on, without a rebuild of the
    // view (which shows it already) or a broadcast (the panes hold it already).
    void SetWrittenTraceLayout(IQvMontage* montage) { m_montage = montage; }
    // A trace layout made from the configuration: a 30-second pane of its fast channels (above 64 samples
    // per second) and a 120-second pane of the slower ones. It has no file: the layout path stays. Any
    // failure leaves no trace layout.
    void BuildDefaultTraceLayout();
    ComPtr<IQvMontage> GetMontage() const override { return m_montage; }
    void PaneChanged(int pane, IQvTracePane* tracePane) override;
    int GetPaneEdit(ComPtr<IQvTracePane>* tracePane) const;
    void TraceChanged(int pane, int row, IQvTrace* trace) override;
    void TraceInserted(int pane, int row, IQvTrace* trace) override;
    void TraceDeleted(int pane, int row) override;
    void TraceMoved(int pane, int row, int targetRow) override;
    void GetTraceEdit(int* pane, int* row, ComPtr<IQvTrace>* trace) const;
    void GetTraceMove(int* pane, ComPtr<IQvTrace>* trace, int* targetRow) const;
    void SetLabelWidth(int pixels) { m_nLabelWidth = pixels; }
    int GetLabelWidth() const { return m_nLabelWidth; }
    SPolyDisplayChange& GetDisplayChange() override { return m_displayChange; }
    // The application's preference for trace grids.
    bool IsGridByDivisions() const override { return m_app && m_app->IsGridByDivisions(); }
    // The frame's window, which takes the data thread's messages too.
    HWND GetMainFrameWindow() const override { return m_frame ? m_frame->GetDataThreadReceiver() : HWND{}; }

    void SetMeterBar(IQvMeterBar* meterBar);
    ComPtr<IQvMeterBar> GetMeterBar() const { return m_meterBar; }

    // --- Live values for the meters ---

    // The meters hear of new frame values at most this often per second of data.
    static constexpr int kMeterUpdatesPerSecond = 4;
    // The newest data frame, copied out of the data thread's ring when the thread reports one; null before
    // the first and after a new configuration snapshot.
    const SDataFrame* GetCurrentFrame() const { return m_currentFrameLayout ? &m_currentFrame : nullptr; }
    // Where the current frame holds each channel's samples: the layout the device was configured with when
    // the ring was built, which a configuration opened since does not change (it is not sent to the
    // device). Null without a current frame.
    const SFrameLayout* GetCurrentFrameLayout() const;
    // The layout of the frames the data thread delivers now; null before its first ring.
    std::shared_ptr<const SFrameLayout> GetFrameLayout() const;
    // The samples of an asynchronous channel's newest one-second block, and the (time, value) pairs of a
    // discrete channel's newest packet; empty before any arrived.
    std::span<const float> GetAsyncValues(std::int32_t channel) const;
    std::span<const double> GetDiscreteValues(std::int32_t channel) const;
    // Where the newest block of GetAsyncValues starts, in data blocks; -1 before any arrived.
    std::int64_t GetAsyncBlockStart(std::int32_t channel) const;

    void LoadTrendLayout(const std::string& path);
    std::shared_ptr<CTrendLayout> GetTrendLayout() const { return m_trendLayout; }
    // The one layout the document loads, whatever the number.
    std::shared_ptr<CTrendLayout> GetTrendLayout(int) const override { return m_trendLayout; }
    int GetTrendLabelWidth() const override;
    void SetTrendGridMarkers(bool on) override;
    void SetTrendGridColour(std::uint32_t colour) override;
    void SetTrendCursorColour(std::uint32_t colour) override;
    void SetTrendBackgroundColour(std::uint32_t colour) override;
    void SetSelectedTrendGraph(int index, const std::string& name) override;
    int GetSelectedTrendGraph(std::string* name) const override;
    // Every epoch of this program is 30 seconds long.
    int GetEpochLength() const override { return 30; }
    // The live data path never fills the record in the configuration editor: false, with zeros.
    bool GetLastTrendSample(int code, int* epoch, float* value, int* count) const override;
    void NotifyTrendGraphAdded(int graph) override;
    void NotifyTrendGraphRemoved(int graph) override;

    void NotifyInputChanged(const std::string& name, int value);
    // An input took a new name: the bars keep what refers to it (trace rows, meters) on the new name.
    void NotifyInputRenamed(const std::string& previous, const std::string& name);
    int GetRenamedInput(std::string* name, std::string* previous) const override;
    // The shared channel list; a holder keeps the list it got alive. Null without a frame.
    std::shared_ptr<CChannelList> GetChannelList(bool keepCurrent = false) override;
    bool HasDefaultScoring();
    int GetBodyPositionChannel();
    int GetLightChannel();
    bool IsOryxDevice() const override;
    std::string GetDeviceCapabilities() const;
    std::string GetConnectedDriverName() const;

    void SetCalibrationOwner(CCalNotifier* dialog) { m_pCalOwner = dialog; }
    void ClearCalibrationOwner(CCalNotifier* dialog);
    CCalNotifier* GetCalibrationOwner() const { return m_pCalOwner; }
    void RequestCalibration(std::int32_t channel, int kind);
    void SetCalibrationOverride(std::int32_t channel, const std::string& calibrationXml);

    CTechNoteStore* GetTechnicianNotes() const;
    // Hands the command to the data thread, which owns it from then on; without a thread it is freed.
    void QueueCommand(std::unique_ptr<TCommand> command) { m_dataThread.QueueCommand(std::move(command)); }

    void LoadTimebases();
    void ReloadTimebases();
    int GetTimebaseMinor(int seconds) const;
    int GetTimebaseMajor(int seconds) const;
    bool GetTimebaseFlag(int seconds) const;
    // The study's title, which the floating trend and observation chart bars show in their captions.
    const std::string& GetStudyTitle() const override { return m_strStudyTitle; }
    // The study's title, shown in the window title and broadcast (DN_STUDY_TITLE_CHANGED).
    void SetStudyTitle(const std::string& title);
    // Applies the study settings to the data thread's new study (before its files exist); on success the
    // patient's name becomes the study title, shown in the window title, and the study's folder is kept.
    // False without a study or when the settings are refused.
    bool RefreshStudyTitle();
    // Opens the application's stored study in the data thread's study object and takes the patient's
    // surname and given name as the study title; false when the study cannot be opened.
    bool LoadPatientName();
    // The patient's values (name, text) corrected while a study is open, stored in the study at once: its
    // journal holds them when this returns. False, with the store's reason, when the study refused them;
    // true without a study.
    bool StoreStudyPatient(const std::vector<std::pair<std::string, std::string>>& values, std::string* problem);
    // The folder of the study the document last applied settings to or opened; empty before.
    const std::string& GetStudyFolder() const { return m_strStudyFolder; }

    // --- Operations of a recording (NyxarDocAcquisition.cpp) ---

    // Copies the configuration, the trace layout and the trend layout into the study's folder as
    // ZelCfg.xml, ZelLayout.pol.xml and ZelTrend.tnd.xml; a file there already is never replaced. The
    // configuration and trace layout are those the study records with (the document's own when New Study
    // gave none). Nothing without a data thread or a study folder. Runs when the study's files are created.
    // A copy that cannot be made (its source cannot be read, the folder takes no file) leaves nothing in the
    // folder and is said in a warning, which names the file and why (in the log only while automated).
    void CopyConfigurationToStudy();
    // The copy itself, into `folder`; a file whose path is empty (the trend layout when none is set) is not
    // copied. False when a copy could not be made: `problems` then gets a line for each, the file's name in
    // the folder and why.
    static bool CopyFilesToStudyFolder(const std::string& folder, const std::string& configPath,
                                       const std::string& traceLayoutPath, const std::string& trendLayoutPath,
                                       std::string* problems = nullptr);
    // A user event (kind 1) at `time` seconds; the views and bars hear of it.
    void AddEventText(const std::string& text, double time);
    // A value event (kind 15).
    void AddValueEvent(const std::string& text, double time);
    // A calibration event at the calibration time now.
    void AddCalibrationEventText(const std::string& text);
    // The technician note at `index` (nothing outside the list) as an event at the recording time: a
    // calibration event during patient calibration, else a user event (kind 1).
    void AddTechNoteEvent(int index);
    // A technician's note: a calibration event at the calibration time now during patient calibration, else
    // a user event (kind 1) at `time` seconds.
    void AddNoteText(const std::string& text, double time);
    // While recording only: the note bound to hot key F5 + `key` (key 0 to 4), as a user event. True when
    // a note was entered (GetEventText and GetEventTime tell it).
    bool AddHotKeyEvent(int key);
    const std::string& GetEventText() const { return m_strEventText; }
    double GetEventTime() const { return m_dEventTime; }
    // Packets the device lost, told by the preference: 1 always as text, 2 while recording as an event.
    void ReportLostData(std::int32_t packets);
    // "I=%d E=%d O2=%s" of the last bi-level entry, the oxygen in the user's locale.
    std::string FormatBilevelText() const;
    struct SBilevelValues
    {
        int ipap = 0, epap = 0, ipapMin = 0, ipapMax = 0, epapMin = 0, epapMax = 0, pressureSupport = 0;
        double oxygen = 0;
        std::string text;
    };
    const SBilevelValues& GetBilevelValues() const { return m_bilevel; }
    // Bi-level Pressure: the entry dialog with the last values; OK enters the values given.
    void OnBilevelPressure();
    // Keeps an entry and queues it to the data thread (DN_BILEVEL_ENTRY); nothing without a data thread.
    // The texts are as the entry dialog gives them: integers, the oxygen in the user's locale.
    void EnterBilevelValues(const std::vector<std::string>& integers, const std::string& oxygen,
                            const std::string& text);
    // While recording: notes a montage change for the next SendMontageChange.
    void NoteMontageChange(bool changed, const std::string& text);
    const std::string& GetMontageChangeNote() const { return m_strMontageNote; }
    void SendMontageChange(const std::string& montage);
    // While a study records, a change of the trace layout (one loaded, panes or traces edited; `code` is
    // the broadcast that tells of it) is noted under the layout's name and sent with the layout as the panes
    // show it, once the command that made it is done.
    void NoteMontageEdit(int code);
    // The study's card: a frame, "Patient Name: <title>" and the recording's start date.
    void DrawStudyPlacard(QPainter& painter, int width, int height) const;
    // Deletes a file or a folder with its content; true when it is gone. To the trash when asked and the
    // desktop has one, else for good.
    static bool DeleteFileOrFolder(const std::string& path, bool toRecycleBin);
    // The views hear of a drag in the inputs grid (HINT_VIEW_FLAG).
    void NotifyViewsOfFlag(bool flag);
    // Forwarded to the data thread; neutral answers without one.
    bool IsRecording() const;
    bool IsRecordingOrAmbulatory() const;
    bool HasStudy() const;
    bool IsAmbulatoryRecording() const;
    bool IsAmbulatory() const;
    bool IsPatientCalibration() const;
    std::chrono::system_clock::time_point GetRecordingStartTime() const;
    double GetDataSeconds() const;
    std::int32_t GetStudyDuration() const;
    double GetRecordingSeconds() const;
    double GetCalibrationSeconds() const;
    std::string GetCustomSettingsText() const;
    // The running study's analysis settings: channels -1 and filters 0 without a data thread or a study.
    std::int32_t GetAirflowChannel() const;
    float GetAirflowHighPass() const;
    float GetAirflowLowPass() const;
    std::int32_t GetAirflowNotch() const;
    std::int32_t GetEffort1Channel() const;
    float GetEffort1HighPass() const;
    float GetEffort1LowPass() const;
    std::int32_t GetEffort1Notch() const;
    std::int32_t GetEffort2Channel() const;
    float GetEffort2HighPass() const;
    float GetEffort2LowPass() const;
    std::int32_t GetEffort2Notch() const;
    // The data thread's plug-ins; a name is empty for an index outside the list.
    std::int32_t GetPluginCount() const;
    std::string GetPluginName(std::int32_t index) const;
    // The study object of automation clients: made on first use, pointed back at this document and asked
    // for IPSGStudy (whatever `iid` names).
    HRESULT GetAutomationStudy(const IID& iid, void** object);
    // The document's automation object, if a host gives it one; told (NotifyRelease) before the document
    // deletes it, at the document's end or when another replaces it.
    void SetDispatchDriver(std::unique_ptr<CDocDispatchDriver> driver);
    CDocDispatchDriver* GetDispatchDriver() const { return m_pDispatchDriver.get(); }
    void SetCalSignal(bool on);
    void SetCustomConfig(bool on);
    void SetCustomSettings(const std::string& text);
    void SetImpedanceThreshold(float kOhm);
    void AddUserInputPoint(std::int32_t input, double value);
    void InvokePlugin(std::int32_t index, std::int32_t flags);
    // The same with the flags as a text, a whole number from 0 to 15; false, with nothing asked of the plug-in,
    // for any other text and without a data thread.
    bool InvokePlugin(std::int32_t index, const std::string& flags);
    // Marks an epoch of the lost-data map (its low byte the state) as set here.
    void SetEpochFlag(std::int32_t epoch, std::int32_t value);
    // The device's state as the data thread last read it: a memory card in the device, a study stored on
    // it, an ambulatory recording running on it (IsAmbulatoryRecording), and the device told to record
    // ambulatory by this program's study.
    bool IsFlashInserted() const;
    bool IsStudyOnDevice() const;
    bool IsAmbulatoryActive() const;
    void SetDeviceFlag(bool on);
    bool GetDeviceFlag() const { return m_bDeviceFlag; }
    // The running study's object, which keeps the observation chart's confirmed rows; null while there is
    // no study. Asked of the data thread each time, so that a study that ended is never written to.
    ComPtr<IQvStudyStore> GetObservationStore();
    // The data thread's study object; E_FAIL without a data thread.
    HRESULT CreateObservationStore(ComPtr<IQvStudyStore>* store);
    // The video component's notifications: nothing here follows a movie.
    void OnMovieOpened(const std::string&) override {}
    void OnMovieStarted() override {}
    void OnMovieStopped() override {}
    void OnMoviePosition(double) override {}
    void OnMovieClosed() override {}
    // Both layout managers are offered once the data connection is started.
    bool CanManageLayouts() const { return m_bConnected; }
    // The layout manager for trace or trend layouts; afterwards the folder is rescanned and the current
    // layout takes its new name when files changed.
    void OnManageTraceLayouts();
    void OnManageTrendLayouts();

private:
    // The driver's display name, else its name.
    const std::string& DeviceName() const;
    // What the title names: the open configuration, else the device.
    std::string OpenItemName() const;
    // While a study records: the configuration it records with (else what is open) and its patient, and
    // the configuration the pages hold when that is another; the modified mark follows the pages' name.
    std::string RecordingItemName() const;
    const CTimebaseInfo* FindTimebase(int seconds) const;
    // A study closed: the device still has the study's configuration. The configuration the pages hold,
    // opened during the study, goes to the device now, as its open would have sent it.
    void LoadPagesOntoDevice();
    void ManageLayouts(bool traceLayouts);
    int ShowMessage(const std::string& text, unsigned flags) const;
    void TakeSnapshot();
    // The default trace layout, when the document shows the device's own configuration and no trace layout.
    void BuildDefaultTraceLayoutIfNone();
    const ClassRegistry& Registry() const;
    void SelectDefaultDisplayFiles();
    // DN_CONFIG_LOADING then DN_CONFIG_LOADED, the two under one parse of the file.
    void BroadcastConfigurationLoad();
    void LoadDefaultLayout(const std::string& fileName, std::string_view suffix,
                           void (IDocumentFrame::*load)(const std::string&),
                           void (IDocumentFrame::*select)(const std::string&));
    void StoreTraceEdit(int pane, int row, IQvTrace* trace, int hint, int code);
    void OnFrameReady();
    void OnAsyncData(std::int32_t channel);
    void OnAsyncPacket(std::int32_t channel);
    void ClearLiveValues();
    // After a load: a configuration the device did not take is said in the status bar, with why; a load
    // that went through takes a notice of an earlier one away. Derived channels of the device's
    // configuration that no module computes are said there too, once the device is configured.
    void TellConfigurationRefused(bool loaded);
    // As a study begins recording: its derived channels that no module computes, in a message box.
    void TellStudyChannelsNotComputed();
    // Blocks of the device that fit no frame: the live traces stop, and the person is told once.
    void OnLostData(const SLostDataRange* range);
    // The device is configured anew: a stop told before is over.
    void ForgetLostData();
    // In the status bar (`shown`) and the program's log (`logged`).
    void TellLiveData(const std::string& shown, const std::string& logged, bool stopped);
    bool TryTraceLayout(IQvMontage* montage, const std::string& path);
    // The study's files exist: the configuration and layouts go into its folder, and the study is noted as
    // recording until it closes.
    void OnStudyFilesCreated();
    void ForgetStudyNote();
    void SendNotedMontageChange();
    std::string LayoutPath(const std::string& name, const char* extension) const;
    std::string NameDisplayFile(const std::string& name, const char* extension, bool computeOnly, std::string& path,
                                int code);
    template <class Value> void SetTrendSetting(void (CTrendLayout::*setter)(Value), Value value, int code);

    // Tells the views, and the frame's status display, that the status line may have changed.
    void ShowStatusLine();

    IDocumentApp* m_app = nullptr;
    IDocumentFrame* m_frame = nullptr;
    std::vector<IDocumentView*> m_views;
    ClassRegistry* m_registry = nullptr;

    std::string m_strTitle;
    int m_nState = kStateNone;
    // The status line's own values; nothing in the editor pauses or calibrates, so both flags stay false.
    bool m_bPaused = false;
    bool m_bPatientCalibration = false;
    SStatusLine m_status;
    std::string m_strStatusOverride;
    std::string m_statusOverrideTip;
    ColourRef m_statusOverrideColour = 0;
    CDataThreadOwner m_dataThread;
    std::unique_ptr<CRecordingConfig> m_pConfig;
    ComPtr<IQvMontage> m_montage;
    CNotifierRegistry m_notifiers;
    bool m_bConnected = false;
    // The bars were given the connected device's capabilities: a later "configured" report of the same
    // connection must not empty grids that a configuration has since filled.
    bool m_bBarsHaveDevice = false;
    std::string m_strDriverName;
    std::string m_strDriverDisplayName;
    std::string m_strConnectionString;
    std::shared_ptr<CTrendLayout> m_trendLayout;
    std::string m_strConfigPath;
    CConfigurationParse m_configurationParse;
    // The file opened whose read the data thread has not yet reported to the pages (pagesLoading while it is
    // still the document's file).
    std::string m_strPagesLoading;
    // The file the device was last configured with (SConfigurationPlaces::device).
    std::string m_strDevicePath;
    // The next configuration load reported goes to the device only: the pages hold that file already, with
    // edits of their own that a reload would drop.
    bool m_bDeviceOnlyLoad = false;
    std::map<std::string, FileStamp> m_knownVersions;
    // The file the last open refused (empty when it opened one).
    std::string m_strRefusedPath;
    std::string m_strOpenRefusal;
    ComPtr<IQvTrace> m_editTrace;
    int m_nEditPane = 0;
    int m_nEditRow = 0;
    int m_nEditTarget = 0;
    ComPtr<IQvTracePane> m_editPane;
    int m_nPaneEditIndex = 0;
    SPolyDisplayChange m_displayChange{};
    CCalNotifier* m_pCalOwner = nullptr;
    std::string m_strTrendLayoutPath;
    int m_nSelectedTrendGraph = -1;
    std::string m_strSelectedTrendGraph;
    // The live data path's last trend sample; nothing fills it in the configuration editor.
    struct STrendSample
    {
        int epoch = 0;
        float value = 0.0f;
        int count = 0;
    } m_lastTrendSample;
    ComPtr<IQvMeterBar> m_meterBar;
    SDataFrame m_currentFrame{0};
    std::shared_ptr<const SFrameLayout> m_currentFrameLayout; // the current frame's; null: no current frame
    std::int64_t m_nMeterFrameCounter = -1; // sample counter of the frame the meters were last told of
    bool m_bLostBlocksTold = false;
    std::map<std::int32_t, std::vector<float>> m_asyncValues;
    std::map<std::int32_t, std::int64_t> m_asyncStarts;
    std::map<std::int32_t, std::vector<double>> m_discreteValues;
    std::int32_t m_nBlocksPerSecond = 0;
    int m_nLabelWidth = 100;
    std::string m_strTraceLayoutPath;
    std::string m_strObsChartPath;
    std::string m_strStudyTitle;
    std::string m_strStudyFolder;
    std::string m_strEventText;
    double m_dEventTime = 0;
    SBilevelValues m_bilevel;
    // Clients may hold it past the document: its pointer back is cleared when the document goes.
    ComPtr<CPSGStudy> m_automationStudy;
    std::unique_ptr<CDocDispatchDriver> m_pDispatchDriver;
    bool m_bMontageChanged = false;
    std::string m_strMontageNote;
    // The montage changes of one command go to the study together, once the command is done; the context
    // drops a send still queued when the document goes.
    bool m_bMontageSendQueued = false;
    // The changes queued include a layout loaded: they go under its name.
    bool m_bMontageLoadNoted = false;
    std::unique_ptr<QObject> m_montageSendContext;
    // This document's study is noted as recording (InterruptedStudy).
    bool m_bStudyNoted = false;
    bool m_bDeviceFlag = false;
    double m_dLatestDataTime = 0.0;
    SDisplayFileLists m_fileLists;
    std::vector<std::unique_ptr<CTimebaseInfo>> m_timebases;
    // The settings content m_timebases were read from (CAppRegistry::HeldContent).
    std::weak_ptr<const void> m_timebasesReadFrom;
    std::string m_strChangedInput;
    std::string m_strRenamedFrom; // the input's name before, for a rename
    int m_nChangedInput = 0;
};
