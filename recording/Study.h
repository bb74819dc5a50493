#pragma once

#include "components/interfaces/StudyStore.h"
#include "platform/Files.h"
#include "recording/ChannelWriter.h"
#include "recording/RunningTime.h"
#include "recording/StudySink.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CChannelInfo;
class QFile;
struct SAnalysisParamDesc;
struct SAnalysisParamValue;
class CDeviceConfig;
class CRecordingConfig;
class ClassRegistry;

// The analysis settings a study keeps for the recording: input channels -1 and filters 0 when unset.
struct SStudyAnalysisValues
{
    std::int32_t lightChannel = -1;
    std::int32_t airflowChannel = -1;
    float airflowHighPass = 0.0f;
    float airflowLowPass = 0.0f;
    std::int32_t airflowNotch = 0;
    std::int32_t effort1Channel = -1;
    float effort1HighPass = 0.0f;
    float effort1LowPass = 0.0f;
    std::int32_t effort1Notch = 0;
    std::int32_t effort2Channel = -1;
    float effort2HighPass = 0.0f;
    float effort2LowPass = 0.0f;
    std::int32_t effort2Notch = 0;
};

// What a study takes from its surroundings; tests pass their own.
struct SStudyServices
{
    ClassRegistry* registry = nullptr;                           // null: DefaultClassRegistry()
    std::function<std::int64_t()> tick;                          // empty: a monotonic millisecond clock
    std::function<std::int32_t(const std::string&)> freeSpaceMB; // empty: GetFreeDiskSpaceMB
    std::function<std::string()> logonName;                      // empty: LogonUserName
    // The program file's version (most and least significant halves); false when it cannot be read.
    // Empty: the version this program was built with.
    std::function<bool(std::uint32_t*, std::uint32_t*)> fileVersion;
    // Local date and time as "HH:mm:ss dd/MM/yyyy"; empty: the computer's clock.
    std::function<std::string()> localTime;
};

// The study being recorded: the program's side of one stored study. It describes the loaded
// configuration to the study store, then takes the data thread's frames and hands every channel's
// samples over in five-second blocks. Lives on the data thread; ApplyStudySettings alone runs on the
// user-interface thread, before the study is open.
class CStudy
{
public:
    static constexpr char kTickLogName[] = "DataTick.log";
    // The program's other files in a study's folder, beside the store's: the copies of the configuration and
    // display files the study records with (each written first under its name with kCopyingSuffix), and the
    // time-synchronisation file.
    static constexpr char kConfigCopyName[] = "ZelCfg.xml";
    static constexpr char kTraceLayoutCopyName[] = "ZelLayout.pol.xml";
    static constexpr char kTrendLayoutCopyName[] = "ZelTrend.tnd.xml";
    static constexpr char kCopyingSuffix[] = ".part";
    static constexpr char kTimeSyncName[] = "datasync.datasync";
    // Those files' names as the store's creation is told them (kCreatorFilesValue): a study that recorded
    // nothing is made anew over them.
    static std::string CreatorFileNames();
    static constexpr std::int32_t kEpochSeconds = 30;
    static constexpr std::int32_t kSummaryValues = 20;
    // Where the twenty values of an epoch's summary go in a summary record; value 17 is the body position.
    static constexpr std::int32_t kSummaryPositions[kSummaryValues] = {
        8, 10, 12, 14, 16, 18, 20, 22, 24, 48, 44, 52, 32, 34, 46, 42, 28, 58, 54, 56};
    static constexpr std::int32_t kPositionValue = 17;
    static constexpr std::uint8_t kLightFlag = 0x80;
    static constexpr std::int32_t kMaxWriters = 500;
    // Status of WriteBlock.
    static constexpr int kDiskOk = 0;
    static constexpr int kDiskLow = 1;
    static constexpr int kDiskFull = 2;
    static constexpr int kWriteFailed = 3;
    // The user event of a note a person entered (a hot key, the menu).
    static constexpr std::int32_t kNoteEvent = 1;

    // The study shares the device configuration: a configuration the data thread installs later (the
    // device's channels read again, another file loaded) leaves this one alive until the study ends.
    CStudy(const std::string& studySettings, std::shared_ptr<const CDeviceConfig> deviceConfig,
           const std::string& traceLayoutPath, SStudyServices services = {});
    // From a snapshot taken already (the device configuration stays unknown).
    CStudy(const std::string& studySettings, std::unique_ptr<CRecordingConfig> snapshot,
           const std::string& traceLayoutPath, SStudyServices services = {});
    virtual ~CStudy();
    CStudy(const CStudy&) = delete;
    CStudy& operator=(const CStudy&) = delete;

    // Creates the stored study. A folder where a New Study of this program left a study that recorded
    // nothing (its program ended first) is made anew, with the program's own files in it.
    bool ApplyStudySettings(IQvStudyServer* server, IQvStudyStore* study, IQvStudySettings* settings,
                            std::int32_t flags);
    bool CreateStudyFiles(IQvStudyStore* study);
    bool OpenStudyFiles(IQvStudyStore* study);
    // Why the last CreateStudyFiles or OpenStudyFiles failed, for the person to read: the trace layout
    // that could not be read, or what the store said; empty after success or when nothing names it.
    const std::string& GetFilesError() const { return m_filesError; }
    // What the store took back so that every synchronous channel of the study OpenStudyFiles took up holds
    // the study's seconds, in its words; empty when it took nothing back.
    const std::string& GetTakenBack() const { return m_takenBack; }

    void SetUserName(const std::string& name) { m_userName = name; }
    void SetLocation(const std::string& location) { m_locationText = location; }

    bool IsOpen() const { return m_open; }
    bool IsRecording() const { return m_recording; }
    bool IsPatientCalibration() const { return m_patientCalibration; }
    bool IsWritingHealthy() const { return m_writingHealthy; }
    std::int32_t GetRecordedSeconds() const { return m_recordedSeconds; }
    std::int32_t GetCalibrationSeconds() const { return m_calibrationSeconds; }
    std::uint32_t GetLastWriteTick() const { return m_lastWriteTick; }
    // The study's title: the patient's name that ApplyStudySettings read, or what the document set since.
    // Like ApplyStudySettings it belongs to the user-interface thread; the data thread never reads it.
    const std::string& GetPatientName() const { return m_patientName; }
    void SetPatientName(const std::string& name) { m_patientName = name; }
    const std::string& GetStudyFolder() const { return m_studyFolder; }
    std::chrono::system_clock::time_point GetRecordingStartTime() const { return m_recordingStartTime; }
    // The configuration the study records with.
    const CRecordingConfig& GetRecordingConfig() const { return *m_config; }
    std::int32_t GetWriterCount() const { return static_cast<std::int32_t>(m_writers.size()); }
    std::int32_t GetSyncWriterCount() const { return m_syncWriterCount; }
    const SChannelWriter& GetWriter(std::int32_t index) const
    {
        return *m_writers.at(static_cast<std::size_t>(index));
    }

    // Frames: word 0 is the block's sequence number, the synchronous channels' samples follow.
    bool WriteBlock(std::span<const std::uint32_t> frame, std::uint32_t tick, int* status, bool* appended);
    void CommitPartialSeconds();
    bool WriteAsyncSamples(std::int32_t id, std::span<const float> samples);
    void WriteAsyncPacket(std::int32_t id, const Variant& packet);

    // Recording and calibration state. SetRecording is false when the study refused the start.
    // Stopping is false when the closing save failed (what the journal holds is kept all the same).
    bool SetRecording(bool start, std::chrono::system_clock::time_point time);
    void SetPatientCalibration(bool on);
    // A new segment from the whole second at or after the frame's place on the time line, which counts from
    // the recording's first frame (and, after the device numbered its blocks afresh, from the first of
    // those).
    void RestartTimeLine(std::int32_t frameNumber);
    // Writing stopped to keep the disk's reserve for the closing save; it goes on when room is back.
    bool IsStoppedForFullDisk() const { return m_diskFullStopped; }
    // The recording time never goes back within one time line, whose number TimeLine() gives.
    double GetRecordingTime() const;
    std::uint32_t TimeLine() const { return m_timeLine; }
    double GetCalibrationTime() const;
    // Writing that could not start or stopped: blocks report kWriteFailed from here on. The first reason
    // given is kept for the report.
    void SetWriteFailed(const std::string& why);
    // The free space and thresholds of the last disk reading, why writing failed, the last gap.
    const SStudyWriteReport& GetWriteReport() const { return m_writeReport; }
    // What became of the notes entered since the last call: stored, kept for the disk, or not taken.
    std::vector<SNoteFate> TakeNoteNews() { return std::exchange(m_noteNews, {}); }
    // Whether the store began or stopped failing to hand files to the disk (the report's syncFailure) since
    // the last call.
    bool TakeSyncNews() { return std::exchange(m_syncNews, false); }

    // The tick log ties frame numbers to the computer's tick; lines are written only while it is open.
    void OpenTickLog();
    void CloseTickLog();
    bool IsTickLogOpen() const { return m_tickLog != nullptr; }
    // A first frame (last = -1) or a frame that does not follow the last one.
    void LogFrameEvent(std::int32_t number, std::int32_t last, std::uint32_t tick);
    void LogRawSkip(std::int32_t number, std::int32_t last, std::uint32_t tick);
    // No block came for `silenceMs` before `number`, whose number is `numbered` on from `last`: how long,
    // and how much of that the numbers count.
    void LogStall(std::int32_t number, std::int32_t last, std::int64_t silenceMs, std::int64_t numbered,
                  std::uint32_t tick);

    // Events; seconds are study time, stored in 1/512 s.
    static std::int32_t EventTime(double seconds) { return static_cast<std::int32_t>(seconds * 512.0); }
    void AddUserEvent(std::int32_t type, double time, const std::string& text, std::int32_t value);
    void AddCalibrationEvent(double time, const std::string& text);
    void AddImpedanceReading(double time, std::int32_t index, float impedance, float reference);
    void AddScoredEvent(std::int32_t type, double start, double end, std::int32_t firstCode,
                        std::int32_t secondCode, std::int32_t value);
    void AddSimpleEvent(std::int32_t type, double start, double end);
    void AddBilevelEntry(const std::array<double, 8>& values, const std::string& text);
    void AddMontageChange(const std::string& montageText, const std::string& name);

    // Epoch data, flags and summaries; written only while recording on an open study.
    void LoadEpochDefinitions(bool create);
    void SetEpochValue(std::uint32_t id, std::int32_t epoch, std::int32_t value);
    void SetStages(const std::vector<std::uint8_t>& states);
    void WriteSummaryRecords(std::int32_t first, std::span<const float> records, std::int32_t count);
    void SetLightFlags(std::int32_t first, std::span<const float> values);
    void SampleLightFromFrame(std::span<const std::uint32_t> words, std::int32_t number);
    void LightFromPacket(const Variant& packet);
    void WritePositionSummary(std::int32_t first, std::span<const float> values);
    void PositionFromPacket(const Variant& packet);
    std::int32_t EnsureSummaryRecords(std::int32_t epoch);

    // Analysis settings of the configuration: stored with a new study, kept for the recording.
    void LoadAnalysisSettings(bool opening);
    void FindLightAndPositionSlots();
    const SStudyAnalysisValues& GetAnalysisValues() const { return m_analysis; }
    std::int32_t GetLightChannel() const { return m_analysis.lightChannel; }
    std::int32_t GetBodyPositionChannel() const { return m_bodyPositionChannel; }
    std::int32_t GetAirflowChannel() const { return m_analysis.airflowChannel; }
    float GetAirflowHighPass() const { return m_analysis.airflowHighPass; }
    float GetAirflowLowPass() const { return m_analysis.airflowLowPass; }
    std::int32_t GetAirflowNotch() const { return m_analysis.airflowNotch; }
    std::int32_t GetEffort1Channel() const { return m_analysis.effort1Channel; }
    float GetEffort1HighPass() const { return m_analysis.effort1HighPass; }
    float GetEffort1LowPass() const { return m_analysis.effort1LowPass; }
    std::int32_t GetEffort1Notch() const { return m_analysis.effort1Notch; }
    std::int32_t GetEffort2Channel() const { return m_analysis.effort2Channel; }
    float GetEffort2HighPass() const { return m_analysis.effort2HighPass; }
    float GetEffort2LowPass() const { return m_analysis.effort2LowPass; }
    std::int32_t GetEffort2Notch() const { return m_analysis.effort2Notch; }
    std::int32_t GetLightSlot() const { return m_lightSlot; }
    std::int32_t GetPositionSlot() const { return m_positionSlot; }
    const std::array<std::int32_t, 5>& GetPositionCodes() const { return m_positionCodes; }

private:
    void WriteTickLine(const std::string& line);
    // A scored event with its type and times, not yet in the list.
    ComPtr<IQvStudyRecord> NewScoredEvent(std::int32_t type, double start, double end);
    // Fills `record` with the twenty values, or with the body position alone.
    void FillSummary(IQvSummaryRecord* record, const float* values, bool positionOnly);
    void WriteSummaries(std::int32_t first, const float* values, std::int32_t count, std::int32_t stride,
                        bool positionOnly);
    // (time, value) of a packet of 8-byte reals; false for anything else.
    static bool ReadPacketPair(const Variant& packet, double* time, double* value);
    void StoreAnalysisParameter(const SAnalysisParamValue& entry, const SAnalysisParamDesc& desc);
    std::uint32_t Now() const;
    std::int32_t CreateChannelWriter(IQvChannelList* list, const CChannelInfo& channel, std::int32_t slot,
                                     bool asynchronous);
    void AddWriter(ComPtr<IQvStoredChannel> channel, const CChannelInfo& info, std::int32_t slot,
                   bool asynchronous);
    void CreateDataTypes();
    void KeepScoringObjects(IQvScoring* scoring);
    void StoreCreationDetails(IQvScoring* scoring);
    bool AppendFrame(std::span<const std::uint32_t> words, std::uint32_t tick, int* status, bool* failed);
    // Reads the free space of the study's disk into the report and compares it with the thresholds.
    int DiskStatus();
    // Whether the study's folder is still where the study was made or opened. Once it is gone or was moved
    // writing stops for good, saying so: samples handed over after it went would land in files the study no
    // longer counts.
    bool FolderStillThere();
    // Notes the store's report of what it hands to the disk, and the folder as it is now, once the study's
    // files are made or opened.
    void KeepStoreWatch();
    // Reads what the store could not hand to the disk after a commit or save, for the report.
    void NoteSyncState();
    // Why the store refused its last save or commit, as it tells it.
    std::string StoreError() const;
    // What handing every synchronous channel its samples came to.
    enum class HandOver
    {
        kDone,
        kNoRoom, // the disk had no room: writing waits for it, the hand-over is kept to be completed
        kFailed, // writing stopped for good
    };
    // Hands over every synchronous writer, `seconds` of the study; a hand-over the disk had no room for goes
    // on from the channel it stopped at. No room (a full disk, a quota): the channels reached keep what they
    // took, the rest keep theirs, and writing waits for room, as for a full disk the free space shows;
    // nothing is cut, which would need room too. Any other failure: the channels already given this
    // hand-over give it back, so that all keep one length, and writing stops for good.
    HandOver HandOverAll(bool wholeSecondsOnly, std::int32_t seconds);
    // Completes a hand-over the disk had no room for and counts its seconds; false while there is still none.
    bool CompletePendingHandOver();
    // A hand-over still waiting for room when recording stops or starts: the channels it reached give it
    // back, so that every channel keeps the study's length. False when a channel could not.
    bool GiveBackPendingHandOver();
    // Counts seconds every synchronous channel holds now in the study.
    void CountSeconds(std::int32_t seconds, bool calibration);
    // Writing waits for room on the study's disk; the free space is read again for the report.
    void StopForFullDisk();
    // Hands what changed since the last hand-over to the study's journal; a failure stops writing.
    void CommitToJournal();
    // The same for an entry a person made (a note, an event text, a Bi-level entry) while the study is open;
    // `note`: one the person is told of. Kept until a commit or save holds it.
    void CommitPersonEntry(const std::string& text, double time, bool note);
    // The study's journal or manifest took every change: what the channels hold is counted, the entries
    // waiting are stored. Taken while the store's files do not reach the disk, they are not yet safe there
    // (kept in m_unsafeEntries) unless `proven` (a save proved what it holds).
    void NoteConfirmed(bool proven = false);
    // The entries stored while the files did not reach the disk, once the store hands everything over again
    // (or a save proved them): notes are told stored.
    void NoteEntriesSafe();
    // At a close that did not prove the study: the entries still not proven on the disk, named in the report.
    void NameEntriesNotSafe();
    // No room for the manifest at the close: the journal takes the last changes, or the study stays as its
    // journal counted it last, every channel cut back to that. The report says which, and what was lost.
    void CloseOnJournal();
    // At a close: the store proves what it can on the disk, and where it cannot (a save that did not take the
    // study, or syncs that failed on part of it), the report says from which study time on the study may not
    // be on the disk, in place of any words that said it kept; true when it did.
    bool NoteWhatTheDiskHolds();
    // The study time at which the store counted `storedSeconds` of recording: the time line goes on over the
    // gaps between segments, of which the store counts no seconds.
    std::int32_t StudyTimeOf(std::int32_t storedSeconds) const;
    // What the study did not take since it last took its changes, as the person is told it: `seconds` of
    // recording and the entries still waiting.
    std::string LostSinceConfirmed(std::int32_t seconds) const;
    // Seconds handed over that the journal did not count.
    std::int32_t UncountedSeconds() const;
    // The frame's place on the time line, in blocks.
    std::int64_t TimeLineBlock(std::int32_t frameNumber) const;
    // After the device numbered its blocks afresh: the time line goes on from where the last frame ended,
    // plus the time that passed since, to a whole second, at which `frameNumber` now stands.
    void ReanchorTimeLine(std::int32_t frameNumber, std::uint32_t tick);
    // Has the store take every synchronous channel of a reopened study back to the seconds they all hold.
    void EqualiseChannels();
    // The recorded and calibration seconds the store counts.
    std::int64_t StoredSeconds() const;
    // A new segment from `seconds`, labelled by the location text; the study is saved.
    void StartSegment(std::int32_t seconds);
    // Calls `attach` (channel, frame slot, asynchronous) for every channel that gets a writer, in writer
    // order; `attach` adds the writer. False as soon as `attach` is.
    bool WalkRecordedChannels(const std::function<bool(const CChannelInfo&, std::int32_t, bool)>& attach);
    // Frees the writers of a failed create or open.
    void DropWriters();
    // The store's own reason for a failed step, unless one is named already.
    void NoteStoreError();

    SStudyServices m_services;
    std::string m_studyFolder;
    std::chrono::system_clock::time_point m_recordingStartTime{};
    std::string m_studySettings;
    std::string m_traceLayoutPath;
    std::string m_filesError; // see GetFilesError
    std::string m_takenBack;  // see GetTakenBack
    std::shared_ptr<const CDeviceConfig> m_deviceConfig;
    std::unique_ptr<CRecordingConfig> m_config;
    ComPtr<IQvStudyStore> m_study;
    bool m_open = false;
    bool m_writingHealthy = true;
    std::int32_t m_blocksPerSecond = 0;
    std::int32_t m_blockCounter = 0;
    std::int32_t m_blocksPerWrite = 0;
    bool m_recording = false;
    bool m_patientCalibration = false;
    ComPtr<IQvStudyRecord> m_currentSegment;
    std::string m_userName;
    std::vector<std::unique_ptr<SChannelWriter>> m_writers;
    std::int32_t m_syncWriterCount = 0;
    std::int32_t m_recordedSeconds = 0;
    std::int32_t m_calibrationSeconds = 0;
    ComPtr<IQvStudyList> m_scoredEvents;
    ComPtr<IQvEpochFlags> m_epochFlags;
    ComPtr<IQvStudyList> m_summaryRecords;
    ComPtr<IQvEpochDefinitionList> m_epochDefinitions;
    std::uint32_t m_lastWriteTick = 0;
    std::uint32_t m_recordingBaseTick = 0;
    std::uint32_t m_timeLine = 0;
    mutable CRunningTimeReadings m_recordingReadings;
    std::uint32_t m_calibrationBaseTick = 0;
    std::uint32_t m_wholeSecondTick = 0;
    std::string m_patientName;
    std::int32_t m_lastFrameNumber = -1;
    std::vector<std::uint32_t> m_zeroBlock;
    std::int32_t m_blocksToSkip = 0;
    // The time line: frame m_timeLineFrame stands at block m_timeLineBlocks of the study.
    std::int32_t m_timeLineFrame = 0;
    std::int64_t m_timeLineBlocks = 0;
    std::uint32_t m_lastFrameTick = 0;
    int m_diskStatus = -1; // as last read, once a second of data; -1 before the first reading
    bool m_diskFullStopped = false;
    // A hand-over the disk had no room for: the first channel it did not reach (-1: none), whether it hands
    // over whole seconds only, the seconds it holds and whether they are the patient calibration's.
    std::int32_t m_pendingFrom = -1;
    bool m_pendingWholeSeconds = false;
    std::int32_t m_pendingSeconds = 0;
    bool m_pendingCalibration = false;
    SStudyWriteReport m_writeReport;
    // As the last commit or save the store took counted them: the store's seconds and the study time.
    std::int32_t m_confirmedRecorded = 0;
    std::int32_t m_confirmedCalibration = 0;
    std::int32_t m_confirmedTimeLine = 0;
    // Where each segment of this recording began: the seconds of recording the store counted then, and the
    // study time.
    std::vector<std::pair<std::int32_t, std::int32_t>> m_segmentStarts;
    // Seconds of a hand-over that never found room, given back by the channels it reached.
    std::int32_t m_givenBackSeconds = 0;
    // Entries a person made that no commit or save took yet, in order, and the news of notes for the person.
    struct SPersonEntry
    {
        std::string text;
        double time = 0.0;
        bool note = false;
    };
    std::vector<SPersonEntry> m_waitingEntries;
    // Entries the journal took while the store's files did not reach the disk, which no sync proved since.
    std::vector<SPersonEntry> m_unsafeEntries;
    std::vector<SNoteFate> m_noteNews;
    bool m_syncNews = false;
    // The store's files reach the disk again after syncs failed: the next hand-over saves the study.
    bool m_saveOwed = false;
    // The store's report of what it hands to the disk off this thread; null when it has none.
    ComPtr<IQvStudySync> m_sync;
    // The study's folder as it was made or opened; not known for a folder that cannot be looked at.
    FileStamp m_folderStamp;
    std::int32_t m_framesSinceDiskCheck = 0;
    std::string m_locationText;
    bool m_existingStudy = false;
    std::unique_ptr<QFile> m_tickLog;
    std::map<std::uint32_t, ComPtr<IQvEpochDefinition>> m_epochDefinitionMap;
    std::int32_t m_lastLightEpoch = -1;
    float m_lastLightValue = 0.0f;
    std::int32_t m_lastPositionEpoch = -1;
    float m_lastPositionValue = 0.0f;
    // Analysis settings kept for the recording.
    std::optional<std::string> m_treeSection;
    std::optional<std::string> m_groupSection;
    std::int32_t m_notchValue = 0;
    SStudyAnalysisValues m_analysis;
    std::int32_t m_bodyPositionChannel = -1;
    std::int32_t m_lightSlot = -1;
    std::int32_t m_positionSlot = -1;
    std::array<std::int32_t, 5> m_positionCodes{-1, -1, -1, -1, -1};
};
