#include "recording/Study.h"

#include "components/interfaces/Montage.h"
#include "foundation/SettingsAccessors.h"
#include "platform/NumberText.h"
#include "platform/SystemInfo.h"
#include "platform/TextUtil.h"
#include "platform/com/ClassRegistry.h"
#include "recording/DeviceConfig.h"
#include "recording/DeviceStall.h"
#include "recording/RecordingConfig.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace
{
constexpr qsizetype kMaxAuthorLength = 256;
constexpr const char* kScoreTypes[] = {"ADULT", "CHILD", "INFANT"};

std::int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Days since 30 December 1899, as dates are stored.
double ToStoredDate(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    return duration<double>(time.time_since_epoch()).count() / 86400.0 + 25569.0;
}

std::chrono::system_clock::time_point FromStoredDate(double date)
{
    using namespace std::chrono;
    return system_clock::time_point(
        duration_cast<system_clock::duration>(duration<double>((date - 25569.0) * 86400.0)));
}

constexpr char kTickLogTimeFormat[] = "HH:mm:ss dd/MM/yyyy";

// The store's words of what it could not hand to the disk, as they read once the study closes: while the
// study is open they end with what the store does next, and after the close's own try nothing is tried
// again.
std::string AtTheClose(std::string words)
{
    // The store's words end a sentence or go on to what may be lost.
    for (const std::string_view triedAgain : {"; it is tried again.", "; it is tried again;"})
        if (const std::size_t at = words.find(triedAgain); at != std::string::npos)
            words.replace(at, triedAgain.size(), triedAgain.substr(triedAgain.size() - 1));
    return words;
}

bool BuiltFileVersion(std::uint32_t* most, std::uint32_t* least)
{
#if defined(TOLVANE_FILE_VERSION_MS) && defined(TOLVANE_FILE_VERSION_LS)
    *most = TOLVANE_FILE_VERSION_MS;
    *least = TOLVANE_FILE_VERSION_LS;
    return true;
#else
    (void)most;
    (void)least;
    return false;
#endif
}

template <class T> ComPtr<T> Require(IUnknown* object)
{
    ComPtr<T> result = QueryAs<T>(object);
    if (!result)
        throw ComError(E_NOINTERFACE);
    return result;
}
} // namespace

CStudy::CStudy(const std::string& studySettings, std::shared_ptr<const CDeviceConfig> deviceConfig,
               const std::string& traceLayoutPath, SStudyServices services)
    : CStudy(studySettings, deviceConfig->CreateRecordingConfig(), traceLayoutPath, std::move(services))
{
    m_deviceConfig = std::move(deviceConfig);
}

CStudy::CStudy(const std::string& studySettings, std::unique_ptr<CRecordingConfig> snapshot,
               const std::string& traceLayoutPath, SStudyServices services)
    : m_services(std::move(services)), m_studySettings(studySettings), m_traceLayoutPath(traceLayoutPath),
      m_config(std::move(snapshot))
{
    if (!m_services.registry)
        m_services.registry = &DefaultClassRegistry();
    if (!m_services.tick)
        m_services.tick = SteadyMs;
    if (!m_services.freeSpaceMB)
        m_services.freeSpaceMB = GetFreeDiskSpaceMB;
    if (!m_services.logonName)
        m_services.logonName = LogonUserName;
    if (!m_services.fileVersion)
        m_services.fileVersion = BuiltFileVersion;
    if (!m_services.localTime)
        m_services.localTime = []
        { return QDateTime::currentDateTime().toString(kTickLogTimeFormat).toStdString(); };
    m_blocksPerSecond = m_config->GetBlocksPerSecond();
    std::int64_t rates = 0;
    for (std::int32_t i = 0; i < m_config->GetChannelCount(); ++i)
        rates += m_config->GetChannel(i).GetSampleRate();
    const std::int64_t words = m_blocksPerSecond > 0 ? rates / m_blocksPerSecond : 0;
    m_zeroBlock.assign(static_cast<std::size_t>(words) + 1, 0u);
}

CStudy::~CStudy()
{
    // A study let go while it records (the device released, the program quitting) stops as on close, so
    // that its last seconds, events and values are kept.
    if (m_open && m_study && (m_recording || m_patientCalibration))
    {
        SetPatientCalibration(false);
        SetRecording(false, {});
    }
}

std::uint32_t CStudy::Now() const
{
    return static_cast<std::uint32_t>(m_services.tick());
}

std::string CStudy::CreatorFileNames()
{
    std::string names = kTickLogName + std::string("|") + kTimeSyncName;
    for (const char* copy : {kConfigCopyName, kTraceLayoutCopyName, kTrendLayoutCopyName})
        names += "|" + std::string(copy) + "|" + copy + kCopyingSuffix;
    return names;
}

bool CStudy::ApplyStudySettings(IQvStudyServer* server, IQvStudyStore* study, IQvStudySettings* settings,
                                std::int32_t flags)
{
    m_patientName.clear();
    try
    {
        if (!server || !study || !settings)
            throw ComError(E_POINTER);
        Variant replaced;
        ThrowIfFailed(settings->SetValue("StudySettingsXMLString", Variant(m_studySettings), &replaced));
        ThrowIfFailed(settings->SetValue(kCreatorFilesValue, Variant(CreatorFileNames()), &replaced));
        ThrowIfFailed(server->CreateStudy(settings, study, flags | kCreateOverUnrecordedStudy));
        std::string folder;
        ThrowIfFailed(study->GetFolder(&folder));
        m_studyFolder = folder;
        ThrowIfFailed(study->SetValue("NOTCHVALUE", Variant(static_cast<std::int32_t>(GetNotchValue()))));
        ComPtr<IQvPatient> patient;
        ThrowIfFailed(study->GetPatient(patient.Put()));
        Variant surname, givenName;
        ThrowIfFailed(patient->GetValue("Surname", &surname));
        ThrowIfFailed(patient->GetValue("GivenName", &givenName));
        if (surname.Type() == VT_BSTR && givenName.Type() == VT_BSTR)
            m_patientName = surname.Text() + " " + givenName.Text();
        return true;
    }
    catch (const ComError&)
    {
        return false;
    }
}

void CStudy::CreateDataTypes()
{
    const std::vector<std::string>& names = m_config->GetDataTypeNames();
    if (names.empty())
        return;
    ComPtr<IQvStudyList> dataTypes;
    ThrowIfFailed(m_study->GetDataTypes(dataTypes.Put()));
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        ComPtr<IUnknown> item;
        ThrowIfFailed(dataTypes->CreateItem(item.Put()));
        const ComPtr<IQvDataType> dataType = Require<IQvDataType>(item.Get());
        ThrowIfFailed(dataType->SetName(names[i]));
        ThrowIfFailed(dataType->SetIndex(static_cast<std::int32_t>(i)));
        ThrowIfFailed(dataTypes->Add(item.Get()));
    }
}

std::int32_t CStudy::CreateChannelWriter(IQvChannelList* list, const CChannelInfo& channel, std::int32_t slot,
                                         bool asynchronous)
{
    ComPtr<IQvStoredChannel> stored;
    ThrowIfFailed(list->CreateChannel(channel.IsDiscrete() ? 1 : 0, stored.Put()));
    ThrowIfFailed(stored->SetUserInput(channel.IsUserInput() ? VARIANT_TRUE : VARIANT_FALSE));
    switch (channel.GetType())
    {
    case 0:
        ThrowIfFailed(stored->SetType(1));
        ThrowIfFailed(stored->SetRange(channel.GetRange()));
        ThrowIfFailed(stored->SetUnit(channel.GetUnit()));
        break;
    case 1:
        ThrowIfFailed(stored->SetType(2));
        ThrowIfFailed(stored->SetUpper(channel.GetUpper()));
        ThrowIfFailed(stored->SetLower(channel.GetLower()));
        ThrowIfFailed(stored->SetUnit(channel.FormatRange(1.0)));
        break;
    case 2:
    {
        ThrowIfFailed(stored->SetType(3));
        SafeArray* steps =
            SafeArray::CreateVector(VT_BSTR, 0, static_cast<unsigned long>(channel.GetStepCount()));
        Variant names = Variant::Array(steps);
        for (std::int32_t i = 0; i < channel.GetStepCount(); ++i)
            steps->PutElement({static_cast<long>(i)}, &channel.GetStepName(i));
        ThrowIfFailed(stored->SetStepNames(names));
        break;
    }
    default:
        break;
    }
    ThrowIfFailed(stored->SetName(channel.GetName()));
    if (!channel.GetDataType().empty())
    {
        const std::vector<std::string>& names = m_config->GetDataTypeNames();
        for (std::size_t i = 0; i < names.size(); ++i)
        {
            if (names[i] == channel.GetDataType())
            {
                stored->SetDataTypeIndex(static_cast<std::int16_t>(i));
                break;
            }
        }
    }
    ThrowIfFailed(stored->SetSampleRate(channel.IsDiscrete() ? 64 : channel.GetSampleRate()));
    AddWriter(stored, channel, slot, asynchronous);
    return m_writers.back()->perWrite;
}

void CStudy::AddWriter(ComPtr<IQvStoredChannel> channel, const CChannelInfo& info, std::int32_t slot,
                       bool asynchronous)
{
    const std::int32_t rate = info.IsDiscrete() ? 64 : info.GetSampleRate();
    const std::int32_t perWrite =
        asynchronous ? rate : (m_blocksPerSecond > 0 ? rate / m_blocksPerSecond : 0);
    m_writers.push_back(std::make_unique<SChannelWriter>(std::move(channel), rate * 5, perWrite,
                                                         asynchronous ? info.GetId() : slot, asynchronous));
}

void CStudy::KeepScoringObjects(IQvScoring* scoring)
{
    ThrowIfFailed(scoring->GetScoredEvents(m_scoredEvents.Put()));
    ThrowIfFailed(scoring->GetEpochFlags(m_epochFlags.Put()));
    ThrowIfFailed(m_study->GetSummaryRecords(2, m_summaryRecords.Put()));
    ThrowIfFailed(m_study->GetEpochDefinitions(m_epochDefinitions.Put()));
}

void CStudy::StoreCreationDetails(IQvScoring* scoring)
{
    const QString author = QString::fromStdString(m_services.logonName());
    if (!author.isEmpty())
        ThrowIfFailed(scoring->SetText("Author", author.left(kMaxAuthorLength).toStdString()));
    const QString now = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    ThrowIfFailed(scoring->SetText("CreatedOn", now.toStdString()));
}

bool CStudy::WalkRecordedChannels(const std::function<bool(const CChannelInfo&, std::int32_t, bool)>& attach)
{
    // Synchronous channels with a rate take the frame words after the sequence number in order; the
    // writer limit holds for both kinds.
    std::int32_t slot = 1;
    for (std::int32_t i = 0; i < m_config->GetChannelCount() && GetWriterCount() < kMaxWriters; ++i)
    {
        const CChannelInfo& channel = m_config->GetChannel(i);
        if (channel.GetSampleRate() == 0)
            continue;
        if (!attach(channel, slot, false))
            return false;
        slot += m_writers.back()->perWrite;
    }
    m_syncWriterCount = GetWriterCount();
    for (std::int32_t i = 0; i < m_config->GetAsyncChannelCount() && GetWriterCount() < kMaxWriters; ++i)
        if (!attach(m_config->GetAsyncChannel(i), 0, true))
            return false;
    return true;
}

void CStudy::DropWriters()
{
    m_writers.clear();
    m_syncWriterCount = 0;
}

bool CStudy::CreateStudyFiles(IQvStudyStore* study)
{
    m_existingStudy = false;
    m_study = study;
    m_filesError.clear();
    try
    {
        if (!m_study)
            throw ComError(E_POINTER);
        CreateDataTypes();
        ComPtr<IQvChannelList> channels;
        ThrowIfFailed(m_study->GetChannels(channels.Put()));
        m_blocksPerWrite = 5 * m_blocksPerSecond;
        ThrowIfFailed(m_study->SetValue("COMPRESSION", Variant(m_config->GetCompression())));
        WalkRecordedChannels(
            [&](const CChannelInfo& channel, std::int32_t slot, bool asynchronous)
            {
                CreateChannelWriter(channels.Get(), channel, slot, asynchronous);
                return true;
            });

        ComPtr<IQvMontage> montage;
        ThrowIfFailed(m_services.registry->CreateInstance(kMontageProgId, &montage));
        if (FAILED(montage->Load(m_traceLayoutPath)))
        {
            m_filesError = "The trace layout " + m_traceLayoutPath + " could not be read.";
            throw ComError(E_FAIL);
        }
        ThrowIfFailed(m_study->SetMontage(montage.Get()));
        m_open = true;

        const std::int32_t scoreType = m_config->GetScoreType();
        ThrowIfFailed(m_study->SetScoreType(kScoreTypes[scoreType >= 0 && scoreType <= 2 ? scoreType : 0]));
        if (m_config->GetScoreMode() == 1)
            ThrowIfFailed(m_study->SetValue("StagingMode", Variant("RAK")));
        else if (m_config->GetScoreMode() == 0)
            ThrowIfFailed(m_study->SetValue("StagingMode", Variant("AASM")));
        ComPtr<IQvScoringList> scorings;
        ThrowIfFailed(m_study->GetScorings(scorings.Put()));
        ComPtr<IQvScoring> scoring;
        ThrowIfFailed(scorings->Item(1, scoring.Put()));
        StoreCreationDetails(scoring.Get());
        KeepScoringObjects(scoring.Get());
        LoadAnalysisSettings(false);
        LoadEpochDefinitions(true);
        FindLightAndPositionSlots();
        ThrowIfFailed(m_study->Save());
        // Started once the study is saved with its channels: a creation that fails before leaves no log in
        // its folder.
        OpenTickLog();
        KeepStoreWatch();
        return m_open;
    }
    catch (const ComError&)
    {
        NoteStoreError();
        m_open = false;
        DropWriters();
        CloseTickLog();
        return false;
    }
}

void CStudy::NoteStoreError()
{
    if (m_filesError.empty())
        m_filesError = StoreError();
}

bool CStudy::OpenStudyFiles(IQvStudyStore* study)
{
    m_existingStudy = true;
    m_study = study;
    m_filesError.clear();
    try
    {
        if (!m_study)
            throw ComError(E_POINTER);
        ComPtr<IQvChannelList> channels;
        ThrowIfFailed(m_study->GetChannels(channels.Put()));
        std::int32_t stored = 0;
        channels->Count(&stored);
        m_blocksPerWrite = 5 * m_blocksPerSecond;
        // Stored channel n is the n-th writer that creating the study made.
        std::int32_t number = 0;
        const bool enough = WalkRecordedChannels(
            [&](const CChannelInfo& info, std::int32_t slot, bool asynchronous)
            {
                if (++number > stored)
                    return false;
                ComPtr<IQvStoredChannel> channel;
                ThrowIfFailed(channels->Item(Variant(number), channel.Put()));
                // A stored channel without a rate is one whose description the store could not read: it
                // keeps its place and its frame words, and takes no samples, so that the others record.
                std::int32_t rate = 0;
                ThrowIfFailed(channel->GetSampleRate(&rate));
                AddWriter(rate > 0 ? channel : nullptr, info, slot, asynchronous);
                return true;
            });
        if (!enough)
        {
            m_filesError = "The study holds fewer channels than its configuration records.";
            DropWriters();
            return false;
        }
        ComPtr<IQvScoringList> scorings;
        ThrowIfFailed(m_study->GetScorings(scorings.Put()));
        ComPtr<IQvScoring> scoring;
        ThrowIfFailed(scorings->Item(1, scoring.Put()));
        KeepScoringObjects(scoring.Get());
        std::string folder;
        if (SUCCEEDED(m_study->GetFolder(&folder)))
            m_studyFolder = folder;
        OpenTickLog();
        for (std::size_t i = 0; i < m_writers.size(); ++i)
            if (!m_writers[i]->channel)
                WriteTickLine(
                    FormatString("Channel %d is not recorded: the study could not read its description",
                                 static_cast<int>(i) + 1));
        EqualiseChannels();
        NoteConfirmed();
        LoadAnalysisSettings(true);
        LoadEpochDefinitions(false);
        // A reopened study finds its light and position channels as a new one does.
        FindLightAndPositionSlots();
        KeepStoreWatch();
        m_open = true;
        return true;
    }
    catch (const ComError&)
    {
        NoteStoreError();
        m_open = false;
        DropWriters();
        CloseTickLog();
        return false;
    }
}

void CStudy::EqualiseChannels()
{
    // A program killed in the middle of a hand-over leaves the channels it reached one hand-over longer
    // than the others, and a disk that lost what was not yet on it may leave one shorter. Every synchronous
    // channel holds the study's seconds; resuming on unequal channels would shift them for good. The store
    // takes them back to the seconds every one of them holds, as its open does where the study stores what
    // each channel held: nothing is made up, and what it takes back is told.
    m_takenBack.clear();
    std::vector<std::int32_t> numbers;
    std::vector<std::int64_t> before(static_cast<std::size_t>(m_syncWriterCount), -1);
    for (std::int32_t i = 0; i < m_syncWriterCount; ++i)
        if (const auto& channel = m_writers[static_cast<std::size_t>(i)]->channel;
            channel && SUCCEEDED(channel->GetSampleCount(&before[static_cast<std::size_t>(i)])))
            numbers.push_back(i + 1);
    if (numbers.empty())
        return;
    SafeArray* array = SafeArray::CreateVector(VT_I4, 0, static_cast<unsigned long>(numbers.size()));
    const Variant list = Variant::Array(array);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        array->PutElement({static_cast<long>(i)}, &numbers[i]);
    const ComPtr<IQvStudySync> store = QueryAs<IQvStudySync>(m_study.Get());
    const std::int64_t counted = StoredSeconds();
    const HRESULT takenBack = store ? store->TakeBackSeconds(list) : E_NOINTERFACE;
    if (takenBack == S_FALSE)
        m_takenBack = StoreError();
    const std::string refused = !FAILED(takenBack) ? std::string()
                                : takenBack == E_NOINTERFACE
                                    ? ": the study store does not hold channels to its seconds"
                                    : ": " + StoreError();
    const std::int64_t seconds = StoredSeconds();
    if (seconds != counted)
        WriteTickLine(FormatString("Study taken back from %lld s to %lld s, which every channel holds",
                                   static_cast<long long>(counted), static_cast<long long>(seconds)));
    for (const std::int32_t number : numbers)
    {
        const std::size_t i = static_cast<std::size_t>(number) - 1;
        const SChannelWriter& writer = *m_writers[i];
        const std::int64_t expected = seconds * writer.perWrite * m_blocksPerSecond;
        std::int64_t stored = 0;
        writer.channel->GetSampleCount(&stored);
        if (stored == before[i] && stored == expected)
            continue;
        WriteTickLine(stored == expected
                          ? FormatString("Channel %d equalised: %lld samples, trimmed to %lld (%lld s)",
                                         number, static_cast<long long>(before[i]),
                                         static_cast<long long>(expected), static_cast<long long>(seconds))
                          : FormatString("Channel %d could not be equalised: %lld samples for %lld s", number,
                                         static_cast<long long>(stored), static_cast<long long>(seconds)) +
                                refused);
    }
}

std::int64_t CStudy::StoredSeconds() const
{
    std::int32_t recorded = 0, calibration = 0;
    m_study->GetRecordedSeconds(&recorded);
    m_study->GetCalibrationSeconds(&calibration);
    return static_cast<std::int64_t>(recorded) + calibration;
}

int CStudy::DiskStatus()
{
    const std::int32_t free = m_services.freeSpaceMB(m_studyFolder);
    m_writeReport.freeMB = free;
    m_writeReport.lowThresholdMB = GetDiskLowThreshold();
    m_writeReport.fullThresholdMB = GetDiskFullThreshold();
    if (free < 0 || free < m_writeReport.fullThresholdMB)
        return kDiskFull;
    return free < m_writeReport.lowThresholdMB ? kDiskLow : kDiskOk;
}

void CStudy::KeepStoreWatch()
{
    m_sync = QueryAs<IQvStudySync>(m_study.Get());
    m_folderStamp = StampFile(m_studyFolder);
}

bool CStudy::FolderStillThere()
{
    if (!m_folderStamp.exists || !m_writingHealthy)
        return m_writingHealthy;
    const FileStamp now = StampFile(m_studyFolder);
    if (now.exists && now.device == m_folderStamp.device && now.inode == m_folderStamp.inode)
        return true;
    SetWriteFailed(FormatString(LoadString(IDS_WRITE_FOLDER_GONE).c_str(), m_studyFolder.c_str()));
    return false;
}

void CStudy::NoteSyncState()
{
    std::string failure;
    const HRESULT state = m_sync ? m_sync->GetSyncFailure(&failure) : S_OK;
    if (FAILED(state))
        failure.clear();
    const bool failing = state == S_OK && !failure.empty();
    // Told when files stop reaching the disk and when they reach it again, not each time another file is
    // the first that did not.
    m_syncNews = m_syncNews || failing != m_writeReport.syncFailing ||
                 failure.empty() != m_writeReport.syncFailure.empty();
    // The journal's entries taken while its syncs failed are in doubt as the samples are, though written
    // again: the next hand-over saves the study, which writes every entry into a manifest made anew.
    if (m_writeReport.syncFailing && !failing)
        m_saveOwed = true;
    m_writeReport.syncFailing = failing;
    m_writeReport.syncFailure = std::move(failure);
    if (!failing && !m_saveOwed)
        NoteEntriesSafe();
}

void CStudy::SetWriteFailed(const std::string& why)
{
    if (m_writingHealthy || m_writeReport.failure.empty())
        m_writeReport.failure = why;
    m_writingHealthy = false;
}

std::string CStudy::StoreError() const
{
    std::string text;
    if (m_study)
        m_study->GetLastError(&text);
    return text;
}

std::int64_t CStudy::TimeLineBlock(std::int32_t frameNumber) const
{
    return m_timeLineBlocks + (static_cast<std::int64_t>(frameNumber) - m_timeLineFrame);
}

void CStudy::ReanchorTimeLine(std::int32_t frameNumber, std::uint32_t tick)
{
    const std::int64_t b = m_blocksPerSecond > 0 ? m_blocksPerSecond : 1;
    const std::int64_t end = TimeLineBlock(m_lastFrameNumber) + 1;
    const std::int64_t elapsedMs = static_cast<std::uint32_t>(tick - m_lastFrameTick);
    const std::int64_t missing = std::max<std::int64_t>(0, elapsedMs * b / 1000 - 1);
    const std::int64_t seconds = (std::max<std::int64_t>(0, end + missing) + b - 1) / b;
    m_timeLineFrame = frameNumber;
    m_timeLineBlocks = seconds * b;
}

bool CStudy::WriteBlock(std::span<const std::uint32_t> frame, std::uint32_t tick, int* status, bool* appended)
{
    *status = kDiskOk;
    *appended = false;
    if (!m_open || !m_writingHealthy)
    {
        if (!m_writingHealthy)
            *status = kWriteFailed;
        return !m_writingHealthy;
    }
    if (!m_recording && !m_patientCalibration)
        return false;
    if (frame.empty())
        return true;
    const auto number = static_cast<std::int32_t>(frame[0]);
    bool failed = false;
    if (m_lastFrameNumber == -1)
    {
        LogFrameEvent(number, -1, tick);
        if (m_recording)
        {
            // The time line counts from the recording's first frame, whatever the device numbered it.
            m_timeLineFrame = number;
            m_timeLineBlocks = static_cast<std::int64_t>(m_recordedSeconds) * m_blocksPerSecond;
        }
    }
    else if (number != m_lastFrameNumber + 1)
        LogFrameEvent(number, m_lastFrameNumber, tick);
    // A device that numbers its blocks afresh (it started again) goes on in a new segment; so does one
    // whose blocks stopped for longer than their numbers count: the blocks after stand where the clock says.
    const bool restarted = m_lastFrameNumber != -1 && number < m_lastFrameNumber;
    const bool stalled = m_lastFrameNumber != -1 && !restarted &&
                         DeviceStall::UncountedBlocks(static_cast<std::uint32_t>(tick - m_lastFrameTick),
                                                      static_cast<std::int64_t>(number) - m_lastFrameNumber,
                                                      m_blocksPerSecond) > 0;
    if (m_diskFullStopped)
    {
        if (restarted || stalled)
            ReanchorTimeLine(number, tick);
        m_lastFrameNumber = number;
        m_lastFrameTick = tick;
        // The free space is read again once a second of frames.
        if (++m_framesSinceDiskCheck >= std::max(1, m_blocksPerSecond))
        {
            m_framesSinceDiskCheck = 0;
            m_diskStatus = DiskStatus();
            if (!FolderStillThere())
            {
                *status = kWriteFailed;
                return true;
            }
        }
        if (m_diskStatus == kDiskFull)
        {
            *status = kDiskFull;
            return true;
        }
        // Room is back: a hand-over the disk had no room for is completed first, whole, and what the journal
        // did not take goes next; a disk that takes nothing still keeps writing waiting for the next reading.
        if (CompletePendingHandOver() && m_writingHealthy)
            CommitToJournal();
        if (!m_writingHealthy)
        {
            *status = kWriteFailed;
            return true;
        }
        if (m_diskStatus == kDiskFull)
        {
            *status = kDiskFull;
            return true;
        }
        // The recording goes on in a new segment where this frame stands; the seconds between hold no data.
        m_diskFullStopped = false;
        const std::int32_t stoppedAt = m_recordedSeconds;
        RestartTimeLine(number);
        m_writeReport.gapSeconds = m_recordedSeconds - stoppedAt;
    }
    else if (m_lastFrameNumber != -1 && (number != m_lastFrameNumber + 1 || stalled))
    {
        const std::int64_t gap =
            static_cast<std::int64_t>(number) - (static_cast<std::int64_t>(m_lastFrameNumber) + 1);
        if (gap == -1)
            return true; // the last frame again
        if (restarted || stalled)
        {
            CommitPartialSeconds();
            const std::int32_t stoppedAt = m_recordedSeconds;
            ReanchorTimeLine(number, tick);
            RestartTimeLine(number);
            if (stalled)
                m_writeReport.gapSeconds = m_recordedSeconds - stoppedAt;
        }
        else if (gap > 10 * static_cast<std::int64_t>(m_blocksPerSecond))
        {
            CommitPartialSeconds();
            const std::int32_t stoppedAt = m_recordedSeconds;
            RestartTimeLine(number);
            m_writeReport.gapSeconds = m_recordedSeconds - stoppedAt;
        }
        else
        {
            // A short gap is filled with zeros: the time line goes on, without the device's data.
            m_writeReport.gapSeconds = static_cast<double>(gap) / std::max(1, m_blocksPerSecond);
            for (std::int64_t i = 0; i < gap && !failed && !m_diskFullStopped; ++i)
                AppendFrame(m_zeroBlock, tick, status, &failed);
        }
    }
    m_lastFrameNumber = number;
    m_lastFrameTick = tick;
    if (!failed && !m_diskFullStopped)
        *appended = AppendFrame(frame, tick, status, &failed);
    if (m_diskFullStopped)
        *status = kDiskFull;
    SampleLightFromFrame(frame, number);
    return failed;
}

CStudy::HandOver CStudy::HandOverAll(bool wholeSecondsOnly, std::int32_t seconds)
{
    if (!FolderStillThere())
    {
        for (std::int32_t j = 0; j < m_syncWriterCount; ++j)
            m_writers[static_cast<std::size_t>(j)]->Reset();
        m_pendingFrom = -1;
        return HandOver::kFailed;
    }
    for (std::int32_t i = std::max(0, m_pendingFrom); i < m_syncWriterCount; ++i)
    {
        SChannelWriter& writer = *m_writers[static_cast<std::size_t>(i)];
        const std::int32_t collected = writer.fill;
        if (!(wholeSecondsOnly ? writer.FlushWholeSeconds() : writer.Flush()))
            continue;
        const HRESULT error = writer.lastError;
        if (error == STG_E_MEDIUMFULL)
        {
            // The store kept the channel at its last whole hand-over and the array still holds the samples:
            // this channel and those after it hand them over when room is back. The channels before it give
            // theirs back into their arrays at once (a cut of samples no commit counted needs no room), so
            // that a commit meanwhile (a note) finds every channel at one length.
            writer.fill = collected;
            std::int32_t from = i;
            while (from > 0 && m_writers[static_cast<std::size_t>(from - 1)]->ReturnLastHandOver())
                --from;
            m_pendingFrom = from;
            m_pendingWholeSeconds = wholeSecondsOnly;
            m_pendingSeconds = seconds;
            m_pendingCalibration = m_patientCalibration;
            StopForFullDisk();
            return HandOver::kNoRoom;
        }
        // The channels handed over before this one give it back: all keep the length of the seconds
        // counted. Writing stops for good.
        for (std::int32_t j = 0; j < i; ++j)
            m_writers[static_cast<std::size_t>(j)]->TakeBackLastHandOver();
        for (std::int32_t j = i; j < m_syncWriterCount; ++j)
            m_writers[static_cast<std::size_t>(j)]->Reset();
        m_pendingFrom = -1;
        SetWriteFailed(
            FormatString(LoadString(IDS_WRITE_CHANNEL_FAILED).c_str(), i + 1, HResultText(error).c_str()));
        CommitToJournal();
        return HandOver::kFailed;
    }
    m_pendingFrom = -1;
    return HandOver::kDone;
}

bool CStudy::CompletePendingHandOver()
{
    if (m_pendingFrom < 0)
        return true;
    switch (HandOverAll(m_pendingWholeSeconds, m_pendingSeconds))
    {
    case HandOver::kNoRoom:
        return false;
    case HandOver::kFailed:
        return true;
    case HandOver::kDone:
        break;
    }
    CountSeconds(m_pendingSeconds, m_pendingCalibration);
    CommitToJournal();
    return true;
}

bool CStudy::GiveBackPendingHandOver()
{
    if (CompletePendingHandOver())
        return true;
    bool given = true;
    m_givenBackSeconds = m_pendingSeconds;
    for (std::int32_t j = 0; j < m_pendingFrom; ++j)
    {
        SChannelWriter& writer = *m_writers[static_cast<std::size_t>(j)];
        const std::int32_t beyond = writer.lastHandOver;
        if (writer.TakeBackLastHandOver())
        {
            given = false;
            SetWriteFailed(FormatString(LoadString(IDS_WRITE_CHANNEL_NOT_CUT).c_str(), j + 1, beyond));
        }
    }
    for (std::int32_t j = 0; j < m_syncWriterCount; ++j)
        m_writers[static_cast<std::size_t>(j)]->Reset();
    m_pendingFrom = -1;
    return given;
}

void CStudy::CountSeconds(std::int32_t seconds, bool calibration)
{
    if (calibration)
    {
        m_study->AddCalibrationSeconds(seconds);
        m_calibrationSeconds += seconds;
    }
    else
    {
        m_study->AddRecordedSeconds(seconds);
        m_recordedSeconds += seconds;
    }
}

void CStudy::StopForFullDisk()
{
    // The free space is read for the report; whatever it reads, the next try waits for the next reading.
    DiskStatus();
    m_diskStatus = kDiskFull;
    m_diskFullStopped = true;
    m_framesSinceDiskCheck = 0;
}

void CStudy::CommitToJournal()
{
    if (!m_study)
        return;
    const HRESULT committed = m_study->Commit();
    if (SUCCEEDED(committed))
    {
        NoteConfirmed();
        // A save the disk does not take leaves the entries as they were: the next recovery owes another.
        if (std::exchange(m_saveOwed, false) && SUCCEEDED(m_study->Save()))
            NoteConfirmed(true);
        return;
    }
    if (committed == STG_E_MEDIUMFULL)
    {
        // What the journal did not take stays for the next commit or save, which follow when room is back.
        // Seconds handed over meanwhile are not counted by the study until then: the person is told.
        StopForFullDisk();
        std::int32_t recorded = 0, calibration = 0;
        m_study->GetRecordedSeconds(&recorded);
        m_study->GetCalibrationSeconds(&calibration);
        if (recorded + calibration > m_confirmedRecorded + m_confirmedCalibration)
            m_writeReport.journalUpTo = m_confirmedTimeLine;
        return;
    }
    if (FAILED(committed))
    {
        const std::string why = StoreError();
        SetWriteFailed(why.empty() ? LoadString(IDS_WRITE_STORE_REFUSED) : why);
    }
}

void CStudy::CommitPersonEntry(const std::string& text, double time, bool note)
{
    // At once, as an observation row is: a note or an entry a person confirmed is never left waiting for the
    // next hand-over, which a kill would not reach. One the journal cannot take yet stays in the study and
    // goes with the next commit or save that the disk takes.
    m_waitingEntries.push_back({text, time, note});
    if (m_open && m_writingHealthy)
        CommitToJournal();
    // Only a full disk keeps a note for a later commit; once writing stopped for good nothing takes it.
    if (note && !m_waitingEntries.empty())
        m_noteNews.push_back({text, time, m_writingHealthy ? SNoteFate::kWaiting : SNoteFate::kLost});
}

void CStudy::NoteConfirmed(bool proven)
{
    m_study->GetRecordedSeconds(&m_confirmedRecorded);
    m_study->GetCalibrationSeconds(&m_confirmedCalibration);
    m_confirmedTimeLine = m_recordedSeconds;
    for (std::int32_t i = 0; i < m_syncWriterCount; ++i)
        m_writers[static_cast<std::size_t>(i)]->MarkCounted();
    NoteSyncState();
    if (proven)
        NoteEntriesSafe();
    // The journal took them; while the store's files do not reach the disk, no sync proved them there.
    const bool safe = proven || !m_writeReport.syncFailing;
    for (SPersonEntry& entry : m_waitingEntries)
    {
        if (entry.note)
            m_noteNews.push_back(
                {entry.text, entry.time, safe ? SNoteFate::kStored : SNoteFate::kNotYetSafe});
        if (!safe)
            m_unsafeEntries.push_back(std::move(entry));
    }
    m_waitingEntries.clear();
    m_writeReport.journalUpTo = -1;
    m_givenBackSeconds = 0;
}

void CStudy::NoteEntriesSafe()
{
    for (SPersonEntry& entry : m_unsafeEntries)
        if (entry.note)
            m_noteNews.push_back({std::move(entry.text), entry.time, SNoteFate::kStored});
    m_unsafeEntries.clear();
}

void CStudy::NameEntriesNotSafe()
{
    // The store may have handed everything over since they were taken.
    NoteSyncState();
    if (m_unsafeEntries.empty())
        return;
    std::string named;
    for (const SPersonEntry& entry : m_unsafeEntries)
        named += (named.empty() ? "" : ", ") +
                 FormatString(LoadString(IDS_WRITE_LOST_ENTRY).c_str(), entry.text.c_str(),
                              FormatDuration(static_cast<std::int32_t>(entry.time)).c_str());
    const std::string said = FormatString(LoadString(IDS_WRITE_ENTRIES_NOT_SAFE).c_str(), named.c_str());
    m_writeReport.failure = m_writeReport.keptWhole || m_writeReport.failure.empty()
                                ? said
                                : AsSentence(m_writeReport.failure) + " " + said;
    m_writeReport.keptWhole = false;
}

std::int32_t CStudy::UncountedSeconds() const
{
    std::int32_t recorded = 0, calibration = 0;
    m_study->GetRecordedSeconds(&recorded);
    m_study->GetCalibrationSeconds(&calibration);
    return recorded + calibration - m_confirmedRecorded - m_confirmedCalibration + m_givenBackSeconds;
}

bool CStudy::NoteWhatTheDiskHolds()
{
    std::int32_t recorded = 0, calibration = 0;
    std::string failure;
    if (!m_sync || m_sync->SyncNow(&recorded, &calibration) != S_FALSE ||
        FAILED(m_sync->GetSyncFailure(&failure)) || failure.empty())
        return false;
    // Where the time line has gaps, the seconds of recording are said too: the store's close counts those.
    const std::int32_t studyTime = StudyTimeOf(recorded);
    std::string from = FormatDuration(studyTime);
    if (studyTime != recorded)
        from += FormatString(LoadString(IDS_WRITE_OF_RECORDING).c_str(), FormatDuration(recorded).c_str());
    const std::string notOnDisk = FormatString(LoadString(IDS_WRITE_NOT_ON_DISK_FROM).c_str(), from.c_str(),
                                               AtTheClose(failure).c_str());
    // Words that said the study kept are not true of what the disk holds.
    if (m_writeReport.keptWhole || m_writeReport.failure.empty())
        m_writeReport.failure = notOnDisk;
    else
        m_writeReport.failure = AsSentence(m_writeReport.failure) + " " + notOnDisk;
    m_writeReport.keptWhole = false;
    m_writingHealthy = false;
    return true;
}

std::int32_t CStudy::StudyTimeOf(std::int32_t storedSeconds) const
{
    for (auto start = m_segmentStarts.rbegin(); start != m_segmentStarts.rend(); ++start)
        if (start->first <= storedSeconds)
            return start->second + (storedSeconds - start->first);
    return storedSeconds;
}

std::string CStudy::LostSinceConfirmed(std::int32_t seconds) const
{
    std::string lost;
    const auto add = [&lost](const std::string& part) { lost += (lost.empty() ? "" : ", ") + part; };
    if (seconds > 0)
        add(FormatString(LoadString(IDS_WRITE_LOST_SECONDS).c_str(), seconds));
    for (const SPersonEntry& entry : m_waitingEntries)
        add(FormatString(LoadString(IDS_WRITE_LOST_ENTRY).c_str(), entry.text.c_str(),
                         FormatDuration(static_cast<std::int32_t>(entry.time)).c_str()));
    return lost.empty() ? LoadString(IDS_WRITE_LOST_CHANGES) : lost;
}

void CStudy::CloseOnJournal()
{
    // What changed since the last commit goes to the journal, which needs little, and the study opens whole
    // from the manifest before and the journal.
    if (SUCCEEDED(m_study->Commit()))
    {
        NoteConfirmed();
        m_writeReport.keptWhole = true;
        SetWriteFailed(FormatString(LoadString(IDS_WRITE_KEPT_WITHOUT_MANIFEST).c_str(),
                                    FormatDuration(m_recordedSeconds).c_str()));
        return;
    }
    // The journal takes nothing more: the study is what it counted last. Samples handed over since are no
    // part of it and are cut off, as a hand-over that not every channel got is.
    const std::string lost = LostSinceConfirmed(UncountedSeconds());
    bool whole = true;
    for (std::int32_t i = 0; i < m_syncWriterCount; ++i)
    {
        SChannelWriter& writer = *m_writers[static_cast<std::size_t>(i)];
        std::int64_t stored = 0;
        if (writer.channel)
            writer.channel->GetSampleCount(&stored);
        if (writer.CutBackTo(writer.counted))
        {
            whole = false;
            SetWriteFailed(FormatString(LoadString(IDS_WRITE_CHANNEL_BEYOND_STUDY).c_str(), i + 1,
                                        static_cast<long long>(stored - writer.counted)));
        }
    }
    m_recordedSeconds = m_confirmedTimeLine;
    m_calibrationSeconds = m_confirmedCalibration;
    if (!whole)
        return;
    m_writeReport.keptWhole = true;
    SetWriteFailed(FormatString(LoadString(IDS_WRITE_KEPT_UP_TO_JOURNAL).c_str(),
                                FormatDuration(m_recordedSeconds).c_str(), lost.c_str()));
}

bool CStudy::AppendFrame(std::span<const std::uint32_t> words, std::uint32_t tick, int* status, bool* failed)
{
    if (!m_writingHealthy)
    {
        *status = kWriteFailed;
        return false;
    }
    if (m_blocksToSkip > 0)
    {
        --m_blocksToSkip;
        return false;
    }
    // The free space is read once a second of data: a query per frame costs more than the frame.
    if (m_diskStatus < 0 || (m_blocksPerSecond > 0 && m_blockCounter % m_blocksPerSecond == 0))
    {
        m_diskStatus = DiskStatus();
        // A folder that went reads as a disk without free space: it is told as what it is.
        if (!FolderStillThere())
        {
            *failed = true;
            *status = kWriteFailed;
            return false;
        }
    }
    *status = m_diskStatus;
    if (m_diskStatus == kDiskFull)
    {
        // What is left is kept for the closing save: the seconds collected are handed over and writing
        // waits for room.
        CommitPartialSeconds();
        m_diskFullStopped = true;
        m_framesSinceDiskCheck = 0;
        return false;
    }
    for (std::int32_t i = 0; i < m_syncWriterCount; ++i)
        m_writers[static_cast<std::size_t>(i)]->AppendBlock(words);
    ++m_blockCounter;
    if (m_blockCounter < m_blocksPerWrite)
    {
        if (m_blocksPerSecond > 0 && m_blockCounter % m_blocksPerSecond == 0)
            m_wholeSecondTick = tick;
        return true;
    }
    m_blockCounter = 0;
    m_lastWriteTick = tick;
    switch (HandOverAll(false, 5))
    {
    case HandOver::kFailed:
        *failed = true;
        *status = kWriteFailed;
        return true;
    case HandOver::kNoRoom:
        *status = kDiskFull;
        return true;
    case HandOver::kDone:
        break;
    }
    CountSeconds(5, m_patientCalibration);
    (m_patientCalibration ? m_calibrationBaseTick : m_recordingBaseTick) = Now();
    CommitToJournal();
    if (!m_writingHealthy)
    {
        *failed = true;
        *status = kWriteFailed;
    }
    else if (m_diskFullStopped)
        *status = kDiskFull;
    return true;
}

void CStudy::CommitPartialSeconds()
{
    if (!m_open || !m_writingHealthy || (!m_recording && !m_patientCalibration))
        return;
    // Asynchronous writers hold whole seconds only; what they collected since their last hand-over would
    // be lost with the study. Their failures are theirs alone, as for every asynchronous write.
    for (std::size_t i = static_cast<std::size_t>(m_syncWriterCount); i < m_writers.size(); ++i)
        if (m_writers[i]->fill > 0)
            m_writers[i]->Flush();
    // A hand-over the disk had no room for comes first: what was collected since belongs after it. Without
    // room still, what the writers hold waits with it.
    if (!CompletePendingHandOver() || !m_writingHealthy)
        return;
    const std::int32_t seconds = m_syncWriterCount > 0 ? m_writers.front()->GetSecondsBuffered() : 0;
    if (seconds == 0)
    {
        CommitToJournal();
        return;
    }
    const HandOver handedOver = HandOverAll(true, seconds);
    // The writers are empty now (or keep the hand-over for when room is back): the next five-second unit
    // starts afresh, so that its hand-over holds only samples collected after this one.
    m_blockCounter = 0;
    if (handedOver == HandOver::kDone)
    {
        CountSeconds(seconds, m_patientCalibration);
        if (m_patientCalibration)
            m_calibrationBaseTick = Now();
        else
            m_recordingBaseTick += static_cast<std::uint32_t>(seconds) * 1000u;
        CommitToJournal();
    }
    m_lastWriteTick = m_wholeSecondTick;
}

bool CStudy::WriteAsyncSamples(std::int32_t id, std::span<const float> samples)
{
    if ((!m_recording && !m_patientCalibration) || !m_open)
        return true;
    for (std::size_t i = static_cast<std::size_t>(m_syncWriterCount); i < m_writers.size(); ++i)
        if (m_writers[i]->slot == id)
            return !m_writers[i]->AppendSamples(samples);
    return false;
}

void CStudy::WriteAsyncPacket(std::int32_t id, const Variant& packet)
{
    if ((!m_recording && !m_patientCalibration) || !m_open)
        return;
    for (std::size_t i = static_cast<std::size_t>(m_syncWriterCount); i < m_writers.size(); ++i)
    {
        if (m_writers[i]->slot == id)
        {
            m_writers[i]->WritePacket(packet);
            break;
        }
    }
    if (id == m_analysis.lightChannel && m_analysis.lightChannel >= 400)
        LightFromPacket(packet);
}

void CStudy::StartSegment(std::int32_t seconds)
{
    ComPtr<IQvStudyList> segments;
    ThrowIfFailed(m_study->GetSegments(segments.Put()));
    ComPtr<IUnknown> item;
    ThrowIfFailed(segments->CreateItem(item.Put()));
    m_currentSegment = Require<IQvStudyRecord>(item.Get());
    ThrowIfFailed(m_currentSegment->SetValue("Start", Variant(seconds)));
    if (m_locationText == "LOCAL")
    {
        ThrowIfFailed(m_currentSegment->SetValue("Location", Variant("")));
        ThrowIfFailed(m_currentSegment->SetValue("Kind", Variant("LOCAL")));
    }
    else if (!m_locationText.empty())
    {
        ThrowIfFailed(m_currentSegment->SetValue("Location", Variant(m_locationText)));
        ThrowIfFailed(m_currentSegment->SetValue("Kind", Variant("SUBLOCAL")));
    }
    ThrowIfFailed(m_currentSegment->SetValue("Second", Variant(static_cast<std::int32_t>(0))));
    ThrowIfFailed(segments->Add(item.Get()));
    std::int32_t stored = 0;
    ThrowIfFailed(m_study->GetRecordedSeconds(&stored));
    m_segmentStarts.emplace_back(stored, seconds);
    ThrowIfFailed(m_study->Save());
    NoteConfirmed();
}

bool CStudy::SetRecording(bool start, std::chrono::system_clock::time_point time)
{
    if (!m_study)
        return false;
    if (start)
    {
        try
        {
            // A calibration's hand-over still waiting for room is settled before the writers start afresh.
            GiveBackPendingHandOver();
            m_recordingBaseTick = Now();
            ++m_timeLine;
            m_patientCalibration = false;
            m_recordingStartTime = time;
            m_lastFrameNumber = -1;
            m_blockCounter = 0;
            for (std::int32_t i = 0; i < m_syncWriterCount; ++i)
                m_writers[static_cast<std::size_t>(i)]->Reset();
            m_blocksToSkip = 0;
            m_diskStatus = -1;
            m_timeLineFrame = 0;
            m_timeLineBlocks = 0;
            std::int32_t offset = 0;
            if (m_existingStudy)
            {
                double studyStart = 0;
                ThrowIfFailed(m_study->GetStartTime(&studyStart));
                // A study that never got its start time (the program died before the first segment was
                // saved) starts now: counting from the stored date 0 would put the time line over a century
                // on, beyond what its seconds can count.
                if (studyStart <= 0.0)
                {
                    ThrowIfFailed(m_study->SetStartTime(ToStoredDate(time)));
                    studyStart = ToStoredDate(time);
                }
                const auto since = time - FromStoredDate(studyStart);
                // Seconds stay far from the counter's end, whatever the clock says.
                offset = static_cast<std::int32_t>(
                    std::clamp<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count(),
                                             0, std::numeric_limits<std::int32_t>::max() / 2));
                // A computer clock set back since the study began would lay the new segment over the
                // seconds already stored: the time line goes on from them at least.
                std::int32_t stored = 0;
                if (SUCCEEDED(m_study->GetRecordedSeconds(&stored)))
                    offset = std::max(offset, stored);
                m_recordedSeconds = offset;
                m_recordingStartTime = FromStoredDate(studyStart);
            }
            else
                ThrowIfFailed(m_study->SetStartTime(ToStoredDate(time)));
            StartSegment(offset);
        }
        catch (const ComError& error)
        {
            // Nothing will be stored: every block reports the failure rather than a silent success.
            const std::string why = StoreError();
            SetWriteFailed(FormatString(LoadString(IDS_WRITE_NOT_STARTED).c_str(),
                                        why.empty() ? error.what() : why.c_str()));
            return false;
        }
    }
    bool saved = true;
    // The closing save, also for a study whose recording never began (the start waits for the next frame):
    // what it took meanwhile, bi-level entries and montage changes, is kept. A failure is the caller's to
    // report (the journal still holds what was handed over).
    if (!start && m_open)
    {
        if (m_recording)
            CommitPartialSeconds();
        // Still no room for a hand-over: the channels it reached give it back, so that all keep one length.
        const bool equal = GiveBackPendingHandOver();
        const HRESULT save = m_study->Save();
        saved = SUCCEEDED(save) && equal;
        if (SUCCEEDED(save))
            NoteConfirmed(true);
        if (save == STG_E_MEDIUMFULL && equal && m_writingHealthy)
            CloseOnJournal();
        else if (!saved)
        {
            const std::string why = AtTheClose(StoreError());
            SetWriteFailed(FormatString(LoadString(IDS_WRITE_NOT_SAVED).c_str(),
                                        (why.empty() ? LoadString(IDS_WRITE_STORE_REFUSED) : why).c_str()));
            // The study stays as its journal took it last: what came after is named, the seconds recorded
            // since then and the entries that waited.
            const std::int32_t lost = std::max(
                static_cast<std::int32_t>(GetRecordingTime()) - m_confirmedTimeLine, UncountedSeconds());
            if (lost > 0 || !m_waitingEntries.empty())
                m_writeReport.failure =
                    AsSentence(m_writeReport.failure) + " " +
                    FormatString(LoadString(IDS_WRITE_NOT_KEPT).c_str(), LostSinceConfirmed(lost).c_str());
        }
        // A save proves on the disk what it holds, but for what syncs that failed covered; without one, or
        // with such, the store is asked what the disk holds.
        if (FAILED(save))
        {
            NoteWhatTheDiskHolds();
            NameEntriesNotSafe();
        }
        else if (NoteWhatTheDiskHolds())
            saved = false;
    }
    m_recording = start;
    m_diskFullStopped = false;
    if (!start)
        CloseTickLog();
    return saved;
}

void CStudy::SetPatientCalibration(bool on)
{
    if (on)
    {
        m_calibrationBaseTick = Now();
        if (m_study)
            m_study->SetCalibrationTime(ToStoredDate(std::chrono::system_clock::now()));
        m_lastFrameNumber = -1;
    }
    else if (m_patientCalibration)
    {
        CommitPartialSeconds();
        // A study that only calibrated has nothing else that commits its seconds and events.
        if (m_study && m_open && SUCCEEDED(m_study->Save()))
            NoteConfirmed();
    }
    m_patientCalibration = on;
}

void CStudy::RestartTimeLine(std::int32_t frameNumber)
{
    const std::int32_t b = m_blocksPerSecond > 0 ? m_blocksPerSecond : 1;
    const std::int64_t position = std::max<std::int64_t>(0, TimeLineBlock(frameNumber));
    auto seconds = static_cast<std::int32_t>(std::min<std::int64_t>(position / b, INT32_MAX));
    m_recordingBaseTick = Now();
    ++m_timeLine;
    m_blocksToSkip = 0;
    if (position % b != 0)
    {
        seconds += 1;
        m_blocksToSkip = static_cast<std::int32_t>(static_cast<std::int64_t>(seconds) * b - position);
        // The skipped blocks bring the data to the whole second `seconds`, which is reached that much later:
        // the running time counts from there.
        m_recordingBaseTick += static_cast<std::uint32_t>(static_cast<double>(m_blocksToSkip) / b * 1000.0);
    }
    m_blockCounter = 0;
    for (std::int32_t i = 0; i < m_syncWriterCount; ++i)
        m_writers[static_cast<std::size_t>(i)]->Reset();
    m_currentSegment.Reset();
    m_recordedSeconds = seconds;
    try
    {
        StartSegment(seconds);
    }
    catch (const ComError&)
    {
    }
}

double CStudy::GetRecordingTime() const
{
    if (!m_recording || !m_open)
        return 0.0;
    // Signed: the base lies ahead while the blocks of a restart are skipped; a wrap of the tick stays small.
    const auto elapsed = static_cast<std::int32_t>(Now() - m_recordingBaseTick);
    return m_recordingReadings.Give(m_recordedSeconds + std::max(0, elapsed) / 1000.0, m_timeLine);
}

double CStudy::GetCalibrationTime() const
{
    if (!m_patientCalibration || !m_open)
        return 0.0;
    return m_calibrationSeconds + static_cast<std::uint32_t>(Now() - m_calibrationBaseTick) / 1000.0;
}
