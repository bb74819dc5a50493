#pragma once

#include "components/interfaces/StudyStore.h"
#include "recording/ChannelWriter.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CChannelInfo;
class CDeviceConfig;
class CRecordingConfig;
class ClassRegistry;

// What a study takes from its surroundings; tests pass their own.
struct SStudyServices
{
    ClassRegistry* registry = nullptr;                           // null: DefaultClassRegistry()
    std::function<std::int64_t()> tick;                          // empty: a monotonic millisecond clock
    std::function<std::int32_t(const std::string&)> freeSpaceMB; // empty: GetFreeDiskSpaceMB
    std::function<std::string()> logonName;                      // empty: LogonUserName
};

// The study being recorded: the program's side of one stored study. It describes the loaded
// configuration to the study store, then takes the data thread's frames and hands every channel's
// samples over in five-second blocks. Lives on the data thread; ApplyStudySettings alone runs on the
// user-interface thread, before the study is open.
class CStudy
{
public:
    static constexpr std::int32_t kMaxWriters = 500;
    // Status of WriteBlock.
    static constexpr int kDiskOk = 0;
    static constexpr int kDiskLow = 1;
    static constexpr int kDiskFull = 2;
    static constexpr int kWriteFailed = 3;

    CStudy(const std::string& studySettings, CDeviceConfig* deviceConfig, const std::string& traceLayoutPath,
           SStudyServices services = {});
    // From a snapshot taken already (the device configuration stays unknown).
    CStudy(const std::string& studySettings, std::unique_ptr<CRecordingConfig> snapshot,
           const std::string& traceLayoutPath, SStudyServices services = {});
    virtual ~CStudy();
    CStudy(const CStudy&) = delete;
    CStudy& operator=(const CStudy&) = delete;

    bool ApplyStudySettings(IQvStudyServer* server, IQvStudyStore* study, IQvStudySettings* settings,
                            std::int32_t flags);
    bool CreateStudyFiles(IQvStudyStore* study);
    bool OpenStudyFiles(IQvStudyStore* study);

    void SetUserName(const std::string& name) { m_userName = name; }
    void SetLocation(const std::string& location) { m_locationText = location; }

    bool IsOpen() const { return m_open; }
    bool IsRecording() const { return m_recording; }
    bool IsPatientCalibration() const { return m_patientCalibration; }
    bool IsWritingHealthy() const { return m_writingHealthy; }
    std::int32_t GetRecordedSeconds() const { return m_recordedSeconds; }
    std::int32_t GetCalibrationSeconds() const { return m_calibrationSeconds; }
    std::uint32_t GetLastWriteTick() const { return m_lastWriteTick; }
    const std::string& GetPatientName() const { return m_patientName; }
    const std::string& GetStudyFolder() const { return m_studyFolder; }
    std::chrono::system_clock::time_point GetRecordingStartTime() const { return m_recordingStartTime; }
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
    bool SetRecording(bool start, std::chrono::system_clock::time_point time);
    void SetPatientCalibration(bool on);
    void RestartTimeLine(std::int32_t frameNumber);
    double GetRecordingTime() const;
    double GetCalibrationTime() const;

private:
    std::uint32_t Now() const;
    std::int32_t CreateChannelWriter(IQvChannelList* list, const CChannelInfo& channel, std::int32_t slot,
                                     bool asynchronous);
    void AddWriter(ComPtr<IQvStoredChannel> channel, const CChannelInfo& info, std::int32_t slot,
                   bool asynchronous);
    void CreateDataTypes();
    void KeepScoringObjects(IQvScoring* scoring);
    void StoreCreationDetails(IQvScoring* scoring);
    bool AppendFrame(std::span<const std::uint32_t> words, std::uint32_t tick, int* status, bool* failed);
    int DiskStatus() const;
    // A new segment from `seconds`, labelled by the location text; the study is saved.
    void StartSegment(std::int32_t seconds);
    // Calls `attach` (channel, frame slot, asynchronous) for every channel that gets a writer, in writer
    // order; `attach` adds the writer. False as soon as `attach` is.
    bool WalkRecordedChannels(const std::function<bool(const CChannelInfo&, std::int32_t, bool)>& attach);
    // Frees the writers of a failed create or open.
    void DropWriters();

    SStudyServices m_services;
    std::string m_studyFolder;
    std::chrono::system_clock::time_point m_recordingStartTime{};
    std::string m_studySettings;
    std::string m_traceLayoutPath;
    CDeviceConfig* m_deviceConfig;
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
    std::uint32_t m_calibrationBaseTick = 0;
    std::uint32_t m_wholeSecondTick = 0;
    std::string m_patientName;
    std::int32_t m_lastFrameNumber = -1;
    std::vector<std::uint32_t> m_zeroBlock;
    std::int32_t m_blocksToSkip = 0;
    std::string m_locationText;
    bool m_existingStudy = false;
};
