// Studies recorded through the data thread from the simulated amplifier into the real study store, and
// read back as a reviewer would.
#include "tests/recording/DataThreadFixture.h"

#include "components/interfaces/Montage.h"
#include "components/montage/MontageClasses.h"
#include "components/studystore/StudyStoreClasses.h"
#include "foundation/SettingsAccessors.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "tests/components/StoredStudy.h"
#include "recording/ImpedanceData.h"
#include "tests/testmain/FileSizeLimit.h"
#include "tests/testmain/LogCapture.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

#include <QFile>
#include <QtGlobal>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <latch>
#include <limits>
#include <map>
#include <regex>
#include <thread>

using ::testing::Each;
using ::testing::ElementsAre;

namespace
{
constexpr std::int32_t kBps = 10;

struct StoredEvent
{
    std::int32_t type = 0;
    std::int32_t time = 0;
    std::string text; // "Text", or the montage change's user event's name
    std::int32_t value = -1;
    std::int32_t channelIndex = -1;
    double impedance = -1, reference = -1;
    bool hasText = false, hasReference = false;
};

Variant ValueOf(IQvStudyRecord* record, const char* name)
{
    Variant value;
    record->GetValue(name, &value);
    return value;
}

std::vector<ComPtr<IQvStudyRecord>> Records(IQvStudyList* list)
{
    std::vector<ComPtr<IQvStudyRecord>> records;
    std::int32_t count = 0;
    list->Count(&count);
    for (std::int32_t i = 1; i <= count; ++i)
    {
        ComPtr<IUnknown> item;
        list->Item(Variant(i), item.Put());
        records.push_back(QueryAs<IQvStudyRecord>(item.Get()));
    }
    return records;
}

// Where each of the study's segments starts, in seconds of the study, in order.
std::vector<std::int32_t> SegmentStarts(IQvStudyStore* store)
{
    ComPtr<IQvStudyList> segments;
    store->GetSegments(segments.Put());
    std::vector<std::int32_t> starts;
    for (const ComPtr<IQvStudyRecord>& segment : Records(segments.Get()))
        starts.push_back(ValueOf(segment.Get(), "Start").ToInt32());
    return starts;
}

// The tick log as text lines (after the byte-order mark), and whether it starts with one.
std::vector<std::string> TickLogLines(const std::string& path, bool* bom)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    *bom = bytes.startsWith("\xFF\xFE");
    QString text;
    for (qsizetype i = *bom ? 2 : 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8))));
    std::vector<std::string> lines;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        lines.push_back(line.toStdString());
    return lines;
}

std::vector<std::array<std::int64_t, 2>> TimeSyncRecords(const std::string& path)
{
    std::string bytes;
    std::vector<std::array<std::int64_t, 2>> records;
    if (!ReadFileText(path, bytes))
        return records;
    EXPECT_EQ(bytes.size() % 16, 0u);
    for (std::size_t at = 0; at + 16 <= bytes.size(); at += 16)
    {
        std::array<std::int64_t, 2> record{};
        for (int half = 0; half < 2; ++half)
        {
            std::uint64_t value = 0;
            for (int i = 7; i >= 0; --i)
                value = (value << 8) | static_cast<unsigned char>(bytes[at + half * 8 + i]);
            record[static_cast<std::size_t>(half)] = static_cast<std::int64_t>(value);
        }
        records.push_back(record);
    }
    return records;
}

// A plug-in that reports what the test asks of it, from its per-block call, through the host's callback
// object; the report runs on the data thread.
class ReportingPlugin final : public ComObject<IZelPlugin>
{
public:
    using Report = std::function<void(IZelNotify*, std::int32_t)>;
    explicit ReportingPlugin(const Report* report) : m_report(report) {}
    HRESULT ProcessBlock(std::int32_t counter) override
    {
        if (*m_report)
            (*m_report)(m_notify.Get(), counter);
        return S_OK;
    }
    HRESULT Setup(std::int32_t, const BSTR&, std::int32_t) override { return S_OK; }
    HRESULT GetName(BSTR* name) override
    {
        *name = "Scorer";
        return S_OK;
    }
    HRESULT Initialise(IZelNotify* notify, const BSTR&, std::int32_t) override
    {
        m_notify = notify;
        return S_OK;
    }
    HRESULT Reset() override { return S_OK; }
    HRESULT ShowSettings(HWND, std::int32_t) override { return S_OK; }
    HRESULT Tick(std::int32_t) override { return S_OK; }
    HRESULT UserInputPoint(std::int32_t, float) override { return S_OK; }
    HRESULT Notify(const BSTR&, Variant*) override { return S_OK; }

private:
    const Report* m_report;
    ComPtr<IZelNotify> m_notify;
};

constexpr char kScorerModule[] = "Test.Scorer";
constexpr std::int32_t kScorerChannel = 1001; // the scorer's asynchronous channel, two samples a second

// An array of 4-byte or 8-byte reals of the given extents.
template <typename T>
SafeArray* ArrayOf(std::initializer_list<SafeArrayBound> bounds, const std::vector<T>& values)
{
    SafeArray* array = SafeArray::Create(sizeof(T) == 4 ? VT_R4 : VT_R8,
                                         std::span<const SafeArrayBound>(bounds.begin(), bounds.size()));
    void* raw = nullptr;
    array->AccessData(&raw);
    std::memcpy(raw, values.data(), values.size() * sizeof(T));
    array->UnaccessData();
    return array;
}

class DataThreadStudyTest : public DataThreadTest
{
protected:
    DataThreadStudyTest()
    {
        RegisterStudyStoreClasses(&registry);
        RegisterMontageClasses(&registry);
        registry.Register({MakeGuid("{6C2E9A14-3B7D-4F08-9E51-A4D7C03B82F6}"),
                           kScorerModule,
                           {},
                           "scorer",
                           {},
                           [this](const IID& iid, void** object)
                           { return MakeComObject<ReportingPlugin>(&report)->QueryInterface(iid, object); }});
        ComPtr<IQvMontage> montage;
        registry.CreateInstance(kMontageProgId, &montage);
        montage->Save(layout);
        montage->SaveToText(&montageText);
    }
    // The plug-in reads `report`: the thread goes first.
    ~DataThreadStudyTest() override { StopThread(); }

    std::string Configuration() const
    {
        return "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" + std::string(kSimulatedPsgProgId) + "</ID>" +
               ChannelsXml(PsgDeviceModel(), rates) + "</DEVICE>" +
               (withScorer
                    ? "<DERIVED_CHANNELS><DERIVED><NAME>Snore rate</NAME><TYPE>1</TYPE><ID>" +
                          std::to_string(kScorerChannel) + "</ID><MODULE>" + kScorerModule +
                          "</MODULE><SAMPLERATE>2</SAMPLERATE><ASYNCHRONOUS>Yes</ASYNCHRONOUS></DERIVED>"
                          "</DERIVED_CHANNELS>"
                    : std::string()) +
               userInputs +
               "<EPOCHDATAS><EPOCHDATA><ID>7</ID><NAME>Snore index</NAME><UNIT>/h</UNIT>"
               "<CONFIG>window=30</CONFIG></EPOCHDATA></EPOCHDATAS>" +
               analysis + "</TOLVANE>";
    }
    // The id of the simulated amplifier's input of that name.
    static std::int32_t InputId(const std::string& name)
    {
        const std::vector<SimInputSpec>& inputs = PsgDeviceModel().inputs;
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i].name == name)
                return static_cast<std::int32_t>(i);
        return -1;
    }

    // Connected at kBps, a study created with its settings applied as the document does, files made.
    void CreateStudy(SStudyServices studyServices = {})
    {
        Connect(CDataThread::kModeLocal, std::move(studyServices));
        StartStudy();
    }
    // Connected at kBps, a study created with its settings applied as the document does; no files made yet.
    void NewStudy(SStudyServices studyServices = {})
    {
        Connect(CDataThread::kModeLocal, std::move(studyServices));
        ApplyNewStudy();
    }
    // A study of `configPath` in `folder` on the connected thread, its settings applied as the document
    // does, files made.
    void StartStudy()
    {
        ApplyNewStudy();
        if (HasFatalFailure())
            return;
        thread->CreateStudyFilesRequest();
        Settle();
        ASSERT_EQ(window.notices.back().code, DTN_STUDY_FILES_CREATED);
        ASSERT_EQ(window.notices.back().value, 1);
        ReadFrames();
    }
    // A study of `configPath` in `folder` on the connected thread, its settings applied as the document
    // does; no files made yet.
    void ApplyNewStudy()
    {
        const int created = window.CountOf(DTN_STUDY_CREATED);
        thread->NewStudy(configPath, "<PATIENT><ROOTPATH>" + folder + "</ROOTPATH></PATIENT>", layout);
        Settle();
        ASSERT_EQ(window.CountOf(DTN_STUDY_CREATED), created + 1);
        ASSERT_EQ(window.notices.back().value, 1);
        ASSERT_TRUE(ApplyStudySettingsAsTheDocumentDoes());
    }
    // The study in `study` taken up again by a new data thread, as a program started on it does: the
    // configuration read from its folder, the study applied, and its files opened.
    void TakeUpStudy(const std::string& study)
    {
        StartThread();
        thread->ConnectToStudy(kProgId, "Bedside 3", study);
        Settle();
        Pump();
        Device().Sim().RaiseEvent(DEVEVT_RELOAD_CONFIG, 0);
        Pump();
        thread->NewStudy(configPath, "<PATIENT><ROOTPATH>" + study + "</ROOTPATH></PATIENT>", layout);
        Settle();
        ASSERT_EQ(LastValue(DTN_STUDY_CREATED), 1);
        thread->CreateStudyFilesRequest();
        Settle();
        ASSERT_EQ(window.notices.back().code, DTN_STUDY_FILES_CREATED);
    }
    void Connect(int mode, SStudyServices studyServices = {})
    {
        configPath = JoinPath(home.Path(), "config.xml");
        ASSERT_TRUE(WriteFileAtomic(configPath, Configuration()));
        SDataThreadServices services;
        services.registry = &registry;
        services.tick = [clock = clock] { return clock->NowMs(); };
        services.study = std::move(studyServices);
        thread = std::make_unique<CDataThread>(window.GetSafeHwnd(), nullptr, mode, std::string(), false,
                                               std::move(services));
        ASSERT_TRUE(thread->Start());
        ASSERT_TRUE(ProcessEventsUntil([&] { return thread->GetDispatcher() != nullptr; }));
        ConnectAndLoad(configPath, kBps);
    }

    // One block of data time; the frames are kept by sequence number.
    void Blocks(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            clock->Advance(1000 / kBps);
            Pump();
            ReadFrames();
        }
    }
    void ReadFrames()
    {
        while (const SDataFrame* frame = thread->GetNextFrame())
        {
            const std::span<const std::uint32_t> data = frame->Data();
            frames[data[0]] = std::vector<std::uint32_t>(data.begin(), data.end());
            sampleCounters[data[0]] = frame->m_sampleCounter;
            if (frame->m_recordingStart == 1)
                firstRecorded = static_cast<std::int64_t>(data[0]);
            order.push_back(data[0]);
        }
    }
    // The value of the last notice of that code, or -1.
    LPARAM LastValue(WPARAM code) const
    {
        for (auto notice = window.notices.rbegin(); notice != window.notices.rend(); ++notice)
            if (notice->code == code)
                return notice->value;
        return -1;
    }
    // Why writing failed, as the last DTN_WRITE_STATUS told it.
    std::string FailureTold() const
    {
        for (auto notice = window.notices.rbegin(); notice != window.notices.rend(); ++notice)
            if (notice->code == DTN_WRITE_STATUS)
            {
                const auto* report = dynamic_cast<const SWriteReport*>(notice->record.get());
                return report ? report->m_report.failure : "(no report)";
            }
        return "(no status)";
    }
    ComPtr<IQvStudyStore> Reopen()
    {
        ComPtr<IQvStudyStore> store;
        registry.CreateInstance(kStudyStoreProgId, &store);
        EXPECT_EQ(store->Open(folder), S_OK);
        return store;
    }
    // Frame slots and rates of the recorded channels, in stored order.
    std::vector<std::pair<std::int32_t, std::int32_t>> RecordedChannels() const
    {
        std::vector<std::pair<std::int32_t, std::int32_t>> channels;
        std::int32_t slot = 1;
        const std::vector<SimInputSpec>& inputs = PsgDeviceModel().inputs;
        for (std::size_t i = 0; i < inputs.size(); ++i)
        {
            const std::int32_t rate = i < rates.size() ? rates[i] : inputs[i].sampleRates.front();
            if (rate == 0)
                continue;
            channels.emplace_back(slot, rate);
            slot += rate / kBps;
        }
        return channels;
    }

    TempHome home;
    std::string configPath;
    std::string layout = home.Path() + "night.pol.xml";
    std::string folder = home.Path() + "studies/night";
    std::string montageText;
    std::string analysis;    // the configuration's ANALYSIS_PARAMS element
    std::string userInputs;  // the configuration's USERINPUTS element
    bool withScorer = false; // the configuration has the scorer plug-in and its asynchronous channel
    // The inputs' rates in the device's order; beyond them, each input's first.
    std::vector<std::int32_t> rates;
    // What the scorer reports at a sample counter while the study records; on the data thread.
    ReportingPlugin::Report report;
    std::map<std::uint32_t, std::vector<std::uint32_t>> frames;
    std::map<std::uint32_t, std::int64_t> sampleCounters; // of each frame read, by its number
    std::vector<std::uint32_t> order;
    std::int64_t firstRecorded = -1;
};

TOLVANE_THREADED_SUITE(DataThreadStudyTest);

TEST_F(DataThreadStudyTest, ARecordedMinuteReadsBackWhereItWasPut)
{
    hiddenProperty = kDevicePropHasTimeSync; // a device without time synchronisation of its own
    withScorer = true;
    // The scorer: two samples every whole second for 63 seconds, and at 25 s an epoch value, two event
    // records with their summaries, a scored and a simple event.
    std::vector<float> summaries(2 * CStudy::kSummaryValues);
    for (std::size_t i = 0; i < summaries.size(); ++i)
        summaries[i] = static_cast<float>(i) + 0.25f;
    report = [&](IZelNotify* notify, std::int32_t counter)
    {
        if (!thread->GetStudy()->IsRecording())
            return;
        if (counter % kBps == 0 && counter < 630)
        {
            const float second = static_cast<float>(counter / kBps * 10);
            Variant run = Variant::Array(ArrayOf<float>({{2, 0}}, {second, second + 1}));
            notify->AsyncSamples(kScorerChannel, counter, &run);
        }
        if (counter != 250)
            return;
        notify->PluginEvent(7, 0, 42.6f, 1);
        Variant records =
            Variant::Array(ArrayOf<float>({{static_cast<unsigned long>(summaries.size()), 0}}, summaries));
        notify->EventRecords(0, records.ArrayValue(), 2);
        notify->TimeRange(12, 1, 18.0, 1.5, 3, 4, 250);
        notify->TimeRange(13, 0, 19.0, 0.5, 0, 0, 0);
    };
    CreateStudy();
    EXPECT_EQ(thread->GetStudyName(), folder) << "the running study's folder, for the copies into it";
    thread->SetStudyText("", "Ward 3");
    // Armed in the middle of a second: the recording starts with the block whose count is 20.
    Blocks(15);
    thread->StartRecording();
    Settle();
    Blocks(5);
    EXPECT_EQ(firstRecorded, -1);
    Blocks(1);
    ASSERT_EQ(firstRecorded, static_cast<std::int64_t>(order[20]));
    EXPECT_EQ(window.CountOf(DTN_RECORDING_STARTED), 1);
    const std::int64_t startTick = clock->NowMs();

    Blocks(199); // 20 s recorded
    auto impedance = std::make_unique<TSaveImpedanceCmd>(2);
    impedance->AddEntry(0, 5000.0f, -1.0f);
    impedance->AddEntry(3, 12000.0f, 8000.0f);
    thread->PostCommand(std::move(impedance));
    thread->AddUserEvent(3, 10.25, "Lights off", 0);
    Settle();
    Blocks(50); // 25 s
    thread->ChangeMontage(montageText, "Sleep");
    Settle();
    Blocks(50); // 30 s, then a pause of three seconds
    thread->PauseWritingRequest(true);
    Settle();
    Blocks(30);
    thread->PauseWritingRequest(false);
    Settle();
    Blocks(200);
    thread->AddUserEvent(6, 50.5, "ignored", 3);
    Settle();
    Blocks(120); // 650 blocks since the start: 65 s
    thread->CloseStudyRequest(false);
    Settle();

    EXPECT_EQ(window.CountOf(DTN_WRITING_RESUMED), 1);
    EXPECT_EQ(window.CountOf(DTN_MONTAGE_CHANGED), 1);
    EXPECT_EQ(window.CountOf(DTN_WRITE_STATUS), 0);
    EXPECT_EQ(window.CountOf(DTN_PLUGIN_EVENT), 1);
    EXPECT_EQ(window.CountOf(DTN_EVENT_RECORD), 2);
    ASSERT_EQ(window.notices.back().code, DTN_STUDY_CLOSED);
    EXPECT_EQ(thread->GetLastStudyFolder(), folder);
    EXPECT_TRUE(thread->GetStudyName().empty());
    EXPECT_EQ(thread->GetLastRecordedSeconds(), 65);

    const ComPtr<IQvStudyStore> store = Reopen();
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 65);

    // Every sample of every channel, the paused blocks as zeros.
    ComPtr<IQvChannelList> channels;
    store->GetChannels(channels.Put());
    const auto recorded = RecordedChannels();
    std::int32_t count = 0;
    channels->Count(&count);
    ASSERT_EQ(count, static_cast<std::int32_t>(recorded.size()) + 1); // the scorer's channel last
    for (std::int32_t c = 0; c < static_cast<std::int32_t>(recorded.size()); ++c)
    {
        ComPtr<IQvStoredChannel> channel;
        channels->Item(Variant(c + 1), channel.Put());
        const auto [slot, rate] = recorded[static_cast<std::size_t>(c)];
        const std::int32_t perBlock = rate / kBps;
        const std::vector<float> samples = ReadAll(channel.Get());
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(65 * rate)) << "channel " << c;
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            const auto block = static_cast<std::int64_t>(i) / perBlock;
            const bool paused = block >= 300 && block < 330;
            float expected = 0.0f;
            if (!paused)
            {
                const std::vector<std::uint32_t>& words =
                    frames.at(static_cast<std::uint32_t>(firstRecorded + block));
                std::memcpy(&expected,
                            &words[static_cast<std::size_t>(
                                slot + static_cast<std::int32_t>(i % static_cast<std::size_t>(perBlock)))],
                            sizeof expected);
            }
            ASSERT_EQ(samples[i], expected) << "channel " << c << " sample " << i;
        }
    }

    // The scorer's channel: every second it reported, the three after the last five-second hand-over too,
    // the paused ones included (the channel kept them until writing resumed).
    {
        ComPtr<IQvStoredChannel> channel;
        channels->Item(Variant(count), channel.Put());
        const std::vector<float> samples = ReadAll(channel.Get());
        ASSERT_EQ(samples.size(), 2u * 63u);
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(samples[i], static_cast<float>(i / 2 * 10 + i % 2)) << "sample " << i;
    }

    // One segment from the start.
    ComPtr<IQvStudyList> segments;
    store->GetSegments(segments.Put());
    const auto segmentRecords = Records(segments.Get());
    ASSERT_EQ(segmentRecords.size(), 1u);
    EXPECT_EQ(ValueOf(segmentRecords[0].Get(), "Start"), Variant(std::int32_t{0}));
    EXPECT_EQ(ValueOf(segmentRecords[0].Get(), "Location"), Variant("Ward 3"));
    EXPECT_EQ(ValueOf(segmentRecords[0].Get(), "Kind"), Variant("SUBLOCAL"));

    // Events in 1/512 s, in the order they were asked for.
    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    std::vector<std::string> table;
    for (const ComPtr<IQvStudyRecord>& event : Records(events.Get()))
        table.push_back(
            ValueOf(event.Get(), "Type").ToText() + " " + ValueOf(event.Get(), "Time").ToText() + " " +
            ValueOf(event.Get(), "Text").ToText() + "|" + ValueOf(event.Get(), "Value").ToText() + "|" +
            ValueOf(event.Get(), "ChannelIndex").ToText() + "|" + ValueOf(event.Get(), "Impedance").ToText() +
            "|" + ValueOf(event.Get(), "RefImpedance").ToText());
    EXPECT_THAT(table, ElementsAre("5 10240 ||1|5|", "27 10240 ||4|12|8", "3 5248 Lights off||||",
                                   "15 12800 Sleep||||", "6 25856 |3|||"));

    ComPtr<IQvStudyList> changes;
    store->GetMontageChanges(changes.Put());
    const auto changeRecords = Records(changes.Get());
    ASSERT_EQ(changeRecords.size(), 1u);
    EXPECT_EQ(ValueOf(changeRecords[0].Get(), "Time"), Variant(std::int32_t{25}));
    EXPECT_EQ(ValueOf(changeRecords[0].Get(), "Montage"), Variant(montageText));

    // The epoch value found by its definition's id.
    ComPtr<IQvEpochDefinitionList> definitions;
    store->GetEpochDefinitions(definitions.Put());
    ComPtr<IQvEpochDefinition> definition;
    ASSERT_EQ(definitions->Item(Variant(std::int32_t{0}), definition.Put()), S_OK);
    std::string id, name;
    definition->GetIdText(&id);
    definition->GetName(&name);
    float value = 0;
    definition->GetEpochValue(0, &value);
    EXPECT_EQ(id + " " + name, "7 Snore index");
    EXPECT_EQ(value, 42.0f);

    // The scorer's summaries, one record per epoch, each value at its position; its events with their
    // ends where the reported lengths put them.
    ComPtr<IQvStudyList> summaryList;
    store->GetSummaryRecords(2, summaryList.Put());
    std::vector<std::string> summaryFields;
    for (std::int32_t number = 1; number <= 2; ++number)
    {
        ComPtr<IUnknown> item;
        summaryList->Item(Variant(number), item.Put());
        const auto record = QueryAs<IQvSummaryRecord>(item.Get());
        ASSERT_TRUE(record);
        for (const std::int32_t position : {8, 28, 58})
        {
            std::int16_t field = -1;
            record->GetField(position, &field);
            summaryFields.push_back(std::to_string(field));
        }
    }
    EXPECT_THAT(summaryFields, ElementsAre("0", "16", "17", "20", "36", "37"));
    const ComPtr<IQvScoring> scoring = FirstScoring(store.Get());
    ComPtr<IQvStudyList> scored;
    scoring->GetScoredEvents(scored.Put());
    std::vector<std::string> scoredTable;
    for (const ComPtr<IQvStudyRecord>& event : Records(scored.Get()))
        scoredTable.push_back(
            ValueOf(event.Get(), "Type").ToText() + " " + ValueOf(event.Get(), "Start").ToText() + "-" +
            ValueOf(event.Get(), "End").ToText() + " " + ValueOf(event.Get(), "FirstCode").ToText() + "|" +
            ValueOf(event.Get(), "SecondCode").ToText() + "|" + ValueOf(event.Get(), "Value").ToText());
    EXPECT_THAT(scoredTable, ElementsAre("12 18-19.5 3|4|2.5", "13 19-19.5 ||"));

    // The tick log: the start, and the pause seen as a skip of 30 frames.
    bool bom = false;
    const std::vector<std::string> lines = TickLogLines(JoinPath(folder, CStudy::kTickLogName), &bom);
    EXPECT_TRUE(bom);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "Recording Start: Data Tick=" + std::to_string(firstRecorded) +
                            ", PC Tick=" + std::to_string(static_cast<std::uint32_t>(startTick)));
    EXPECT_EQ(lines[3], "Recording skip: Data Tick=" + std::to_string(firstRecorded + 330) +
                            ", Last=" + std::to_string(firstRecorded + 299) +
                            ", PC Tick=" + std::to_string(static_cast<std::uint32_t>(startTick + 330 * 100)));

    // Time synchronisation without the device's help: the delay at the start, a checkpoint after 600
    // blocks, one at the close.
    const auto records = TimeSyncRecords(JoinPath(folder, "datasync.datasync"));
    ASSERT_EQ(records.size(), 3u);
    constexpr std::int64_t kDelayNs = 100 * 1000000LL;
    EXPECT_EQ(records[0], (std::array<std::int64_t, 2>{0, kDelayNs}));
    EXPECT_EQ(records[1], (std::array<std::int64_t, 2>{600 * 100 * 1000000LL, 60000 * 1000000LL + kDelayNs}));
    EXPECT_EQ(records[2][1], 64900 * 1000000LL + kDelayNs);
}

TEST_F(DataThreadStudyTest, APlugInsReportsAreCheckedAndTakenFromTheDataThreadOnly)
{
    withScorer = true;
    std::map<std::string, HRESULT> answers;
    std::vector<double> plugInPair{4.0, 12.5}; // (value, time) as the plug-in keeps it
    report = [&](IZelNotify* notify, std::int32_t counter)
    {
        if (counter != 10 || !thread->GetStudy()->IsRecording())
            return;
        answers["not a number"] = notify->PluginEvent(7, 0, std::numeric_limits<float>::quiet_NaN(), 0);
        answers["too large"] = notify->PluginEvent(7, 1, 1e12f, 0);
        answers["whole part"] = notify->PluginEvent(7, 2, 5.9f, 0);
        // Two records announced, one held; a count below zero.
        const std::vector<float> one(CStudy::kSummaryValues, 3.0f);
        Variant records = Variant::Array(ArrayOf<float>({{static_cast<unsigned long>(one.size()), 0}}, one));
        answers["records beyond the array"] = notify->EventRecords(0, records.ArrayValue(), 2);
        answers["records below zero"] = notify->EventRecords(0, records.ArrayValue(), -1);
        answers["ends before it starts"] = notify->TimeRange(12, 1, 5.0, -1.0, 1, 2, 100);
        answers["no start"] =
            notify->TimeRange(12, 1, std::numeric_limits<double>::quiet_NaN(), 1.0, 1, 2, 100);
        // A 1 x 2 array: its shape claims four values, it holds two.
        Variant packet = Variant::Array(ArrayOf<double>({{1, 0}, {2, 0}}, plugInPair));
        answers["packet"] = notify->AsyncPacket(kScorerChannel, 0, &packet);
        plugInPair.assign(2, -1.0);
        packet.ArrayValue()->GetElement({0, 0}, &plugInPair[0]);
        packet.ArrayValue()->GetElement({0, 1}, &plugInPair[1]);
        // A worker thread of the plug-in's own.
        std::thread([&] { answers["other thread"] = notify->PluginEvent(7, 3, 9.0f, 0); }).join();
    };
    CreateStudy();
    thread->StartRecording();
    Settle();
    Blocks(30);
    EXPECT_EQ(answers["not a number"], S_OK);
    EXPECT_EQ(answers["whole part"], S_OK);
    EXPECT_EQ(answers["records beyond the array"], E_INVALIDARG);
    EXPECT_EQ(answers["records below zero"], E_INVALIDARG);
    EXPECT_EQ(answers["ends before it starts"], E_INVALIDARG);
    EXPECT_EQ(answers["no start"], E_INVALIDARG);
    EXPECT_EQ(answers["packet"], S_OK);
    EXPECT_EQ(answers["other thread"], RPC_E_WRONG_THREAD);
    // The plug-in's array is its own still; the channel took the pair it holds, turned to (time, value).
    EXPECT_THAT(plugInPair, ElementsAre(4.0, 12.5));
    const SAsyncPacket::Ref packet = thread->GetNextAsyncPacket(kScorerChannel);
    ASSERT_TRUE(packet);
    EXPECT_THAT(std::vector<double>(packet->Values().begin(), packet->Values().end()),
                ElementsAre(12.5, 4.0));
    EXPECT_EQ(window.CountOf(DTN_PLUGIN_EVENT), 3);
    EXPECT_EQ(window.CountOf(DTN_EVENT_RECORD), 0);
    thread->CloseStudyRequest(false);
    Settle();

    const ComPtr<IQvStudyStore> store = Reopen();
    ComPtr<IQvEpochDefinitionList> definitions;
    store->GetEpochDefinitions(definitions.Put());
    ComPtr<IQvEpochDefinition> definition;
    ASSERT_EQ(definitions->Item(Variant(std::int32_t{0}), definition.Put()), S_OK);
    std::vector<std::string> values;
    for (std::int32_t epoch = 0; epoch < 4; ++epoch)
    {
        float value = -1;
        const HRESULT stored = definition->GetEpochValue(epoch, &value);
        values.push_back(stored == S_OK ? std::to_string(static_cast<int>(value)) : "none");
    }
    EXPECT_THAT(values, ElementsAre("0", "0", "5", "none"));
    ComPtr<IQvStudyList> summaries;
    store->GetSummaryRecords(2, summaries.Put());
    std::int32_t count = -1;
    summaries->Count(&count);
    EXPECT_EQ(count, 0);
    const ComPtr<IQvScoring> scoring = FirstScoring(store.Get());
    ComPtr<IQvStudyList> scored;
    scoring->GetScoredEvents(scored.Put());
    EXPECT_TRUE(Records(scored.Get()).empty());
}

TEST_F(DataThreadStudyTest, AJumpInTheDataAFullDiskAndADeviceThatStopsLeaveAReadableStudy)
{
    std::atomic<std::int32_t> freeMB{100000};
    SStudyServices services;
    services.freeSpaceMB = [&](const std::string&) { return freeMB.load(); };
    CreateStudy(services);
    thread->StartRecording();
    Settle();
    Blocks(73);
    const std::int64_t first = firstRecorded;
    ASSERT_GE(first, 0);
    // The device's numbers jump by 15.3 s: the study restarts its time line at the next whole second,
    // counted from the recording's first frame (not from the device's first block).
    Device().Sim().InjectSequenceGap(153);
    Blocks(1);
    const std::int64_t jumped = first + 73 + 153;
    ASSERT_EQ(order.back(), static_cast<std::uint32_t>(jumped));
    const std::int64_t restart = (jumped - first + kBps - 1) / kBps;
    Blocks(30);
    // The free space is read at the next whole second of data; writing then stops, keeping the disk's
    // reserve for the closing save.
    freeMB = 0;
    Blocks(kBps);
    EXPECT_EQ(LastValue(DTN_WRITE_STATUS), CStudy::kDiskFull);
    // The device sends nothing more; the study is closed with blocks not yet handed over.
    clock->Advance(2000);
    thread->CloseStudyRequest(false);
    Settle();
    ASSERT_EQ(window.notices.back().code, DTN_STUDY_CLOSED);

    const ComPtr<IQvStudyStore> store = Reopen();
    EXPECT_THAT(SegmentStarts(store.Get()), ElementsAre(0, static_cast<std::int32_t>(restart)));
    // 7 whole seconds before the jump; after it the blocks up to the whole second are skipped, and the rest
    // is written up to the whole second at which the full disk was seen.
    const std::int64_t skipped = restart * kBps - (jumped - first);
    const std::int64_t after = (31 - skipped + kBps - 1) / kBps;
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 7 + after);                                // seconds stored
    EXPECT_EQ(thread->GetLastRecordedSeconds(), restart + after); // where the time line ended
    ComPtr<IQvChannelList> channels;
    store->GetChannels(channels.Put());
    ComPtr<IQvStoredChannel> channel;
    channels->Item(Variant(std::int32_t{1}), channel.Put());
    const std::int32_t rate = RecordedChannels()[0].second;
    const std::vector<float> samples = ReadAll(channel.Get());
    ASSERT_EQ(samples.size(), static_cast<std::size_t>((7 + after) * rate));
    const std::int32_t perBlock = rate / kBps;
    const auto sampleOf = [&](std::int64_t sequence)
    {
        float value = 0;
        std::memcpy(&value, &frames.at(static_cast<std::uint32_t>(sequence))[1], sizeof value);
        return value;
    };
    EXPECT_EQ(samples[static_cast<std::size_t>(69 * perBlock)], sampleOf(first + 69));
    EXPECT_EQ(samples[static_cast<std::size_t>(70 * perBlock)], sampleOf(first + restart * kBps));

    bool bom = false;
    const std::vector<std::string> lines = TickLogLines(JoinPath(folder, CStudy::kTickLogName), &bom);
    ASSERT_GE(lines.size(), 5u);
    const std::string jump = "Data Tick=" + std::to_string(jumped) + ", Last=" + std::to_string(first + 72);
    EXPECT_EQ(lines[3].rfind("Raw data skip: Raw Tick=" + std::to_string(jumped) +
                                 ", Last=" + std::to_string(first + 72) + ", PC Tick=",
                             0),
              0u)
        << lines[3];
    EXPECT_EQ(lines[4].rfind("Recording skip: " + jump, 0), 0u) << lines[4];
}

// A disk that fills pauses the recording, keeping its reserve; once space is freed the recording goes on
// in a new segment, and the first block written again is announced with the study time that holds no data.
// Every status comes with the free space and the thresholds it was compared with.
TEST_F(DataThreadStudyTest, AFullDiskPausesTheRecordingAndFreedSpaceResumesItWithTheGapTold)
{
    const std::int32_t low = GetDiskLowThreshold();
    const std::int32_t full = GetDiskFullThreshold();
    std::atomic<std::int32_t> freeMB{low + 1000};
    SStudyServices services;
    services.freeSpaceMB = [&](const std::string&) { return freeMB.load(); };
    CreateStudy(services);
    thread->StartRecording();
    Settle();
    Blocks(4 * kBps);
    ASSERT_GE(firstRecorded, 0);
    freeMB = (low + full) / 2;
    Blocks(kBps);
    freeMB = full / 2;
    Blocks(kBps);
    ASSERT_EQ(LastValue(DTN_WRITE_STATUS), CStudy::kDiskFull);
    // Half a minute without room, then space is freed.
    Blocks(30 * kBps);
    EXPECT_EQ(window.CountOf(DTN_WRITING_RESUMED), 0);
    freeMB = low + 2000;
    Blocks(8 * kBps);
    thread->CloseStudyRequest(false);
    Settle();

    std::vector<std::vector<std::int32_t>> statuses; // status, free MB, low and full thresholds
    const SWriteReport* resumed = nullptr;
    for (const Notice& notice : window.notices)
    {
        const auto* report = dynamic_cast<const SWriteReport*>(notice.record.get());
        if (notice.code == DTN_WRITE_STATUS)
        {
            ASSERT_NE(report, nullptr);
            EXPECT_EQ(report->m_status, notice.value);
            statuses.push_back({report->m_status, report->m_report.freeMB, report->m_report.lowThresholdMB,
                                report->m_report.fullThresholdMB});
        }
        else if (notice.code == DTN_WRITING_RESUMED)
        {
            ASSERT_EQ(resumed, nullptr) << "announced once";
            resumed = report;
        }
    }
    EXPECT_EQ(statuses,
              (std::vector<std::vector<std::int32_t>>{{CStudy::kDiskLow, (low + full) / 2, low, full},
                                                      {CStudy::kDiskFull, full / 2, low, full},
                                                      {CStudy::kDiskOk, low + 2000, low, full}}));
    ASSERT_NE(resumed, nullptr) << "the resume after the full disk is announced";
    EXPECT_EQ(resumed->m_status, CStudy::kDiskOk);

    // The study: the seconds before the full disk and after the resume, the new segment where the resume
    // stands; the gap told is the time line's stretch without data, about the half minute.
    const ComPtr<IQvStudyStore> store = Reopen();
    std::int32_t stored = 0;
    store->GetRecordedSeconds(&stored);
    const std::vector<std::int32_t> starts = SegmentStarts(store.Get());
    ASSERT_EQ(starts.size(), 2u);
    const std::int32_t timeLineEnd = thread->GetLastRecordedSeconds();
    EXPECT_DOUBLE_EQ(resumed->m_report.gapSeconds, timeLineEnd - stored);
    EXPECT_NEAR(resumed->m_report.gapSeconds, 31.0, 2.0);
    EXPECT_EQ(starts[0], 0);
    // Five seconds or so before the disk filled; the rest, some eight seconds, in the new segment.
    const std::int32_t after = timeLineEnd - starts[1];
    EXPECT_NEAR(stored - after, 5, 1) << "stored " << stored << ", time line end " << timeLineEnd;
    EXPECT_NEAR(after, 8, 1);
}

// A disk that fills at once, between two readings of its free space: the seconds collected, handed over as
// writing pauses for the full disk the next reading shows, find no room after the channels of the lower rates
// took them (writes beyond a file-size limit fail as on a full disk, also for root). That is the same full
// disk: writing pauses, it is told once, it is tried again at each reading while the disk takes nothing, and
// once it does the hand-over is completed whole and recording resumes. Every channel holds the study's
// seconds and not one sample collected before the disk filled is lost.
TEST_F(DataThreadStudyTest, AHandOverThatFindsTheDiskFullPausesAndIsCompletedWholeWhenRoomIsBack)
{
    constexpr std::int32_t kPlenty = 100000;
    std::atomic<std::int32_t> freeMB{kPlenty};
    SStudyServices services;
    services.freeSpaceMB = [&](const std::string&) { return freeMB.load(); };
    // The snore channel at its highest rate grows its file faster than the study's journal grows.
    for (const SimInputSpec& input : PsgDeviceModel().inputs)
        rates.push_back(input.name == "Snore" ? input.sampleRates.back() : input.sampleRates.front());
    CreateStudy(services);
    thread->StartRecording();
    Settle();
    Blocks(22 * kBps + 3);
    ASSERT_GE(firstRecorded, 0);
    const std::int64_t framesBefore = static_cast<std::int64_t>(order.back()) - firstRecorded + 1;
    ASSERT_NE(framesBefore % kBps, 0);
    // What the next reading hands over: every whole second of data up to it.
    const std::int64_t secondsBefore = (framesBefore + kBps - 1) / kBps;

    // The channel of the highest rate has the largest file; no other file of the study comes near it.
    const std::vector<std::pair<std::int32_t, std::int32_t>> recorded = RecordedChannels();
    std::size_t fastest = 0;
    for (std::size_t i = 0; i < recorded.size(); ++i)
        if (recorded[i].second > recorded[fastest].second)
            fastest = i;
    ASSERT_GT(fastest, 0u) << "channels before the fastest take the hand-over";
    std::uintmax_t largest = 0, largestOther = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::uintmax_t& kind = entry.path().extension() == ".f32" ? largest : largestOther;
        kind = std::max(kind, std::filesystem::file_size(entry.path()));
    }
    ASSERT_GT(largest, largestOther + 16384);
    {
        // The disk fills: the free space reads nothing from now on, and the fastest channel's file cannot
        // grow.
        const ScopedFileSizeLimit fullDisk(static_cast<rlim_t>(largest + 1));
        ASSERT_TRUE(fullDisk.IsSet());
        freeMB = 0;
        Blocks(3 * kBps);
        // Space is freed as the free space reads it, but the disk still takes nothing.
        freeMB = kPlenty;
        Blocks(3 * kBps);
        EXPECT_EQ(window.CountOf(DTN_WRITING_RESUMED), 0);
    }
    Blocks(3 * kBps);
    ASSERT_EQ(window.CountOf(DTN_WRITING_RESUMED), 1) << FailureTold();
    Blocks(6 * kBps);
    thread->CloseStudyRequest(false);
    Settle();

    std::vector<int> statuses;
    for (const Notice& notice : window.notices)
        if (notice.code == DTN_WRITE_STATUS)
            statuses.push_back(static_cast<int>(notice.value));
    EXPECT_THAT(statuses, ElementsAre(CStudy::kDiskFull, CStudy::kDiskOk)) << FailureTold();

    const ComPtr<IQvStudyStore> store = Reopen();
    std::int32_t stored = 0;
    store->GetRecordedSeconds(&stored);
    ComPtr<IQvStudyList> segments;
    store->GetSegments(segments.Put());
    const std::vector<ComPtr<IQvStudyRecord>> parts = Records(segments.Get());
    ASSERT_EQ(parts.size(), 2u);
    const std::int32_t resumedAt = ValueOf(parts[1].Get(), "Start").ToInt32();
    const std::int32_t after = thread->GetLastRecordedSeconds() - resumedAt;
    EXPECT_EQ(stored - after, secondsBefore) << "every second collected before the disk filled is stored";
    EXPECT_GE(after, 6);
    // Every channel holds the study's seconds; those before the disk filled are the device's samples.
    for (std::size_t i = 0; i < recorded.size(); ++i)
    {
        SCOPED_TRACE("channel " + std::to_string(i + 1));
        const auto [slot, rate] = recorded[i];
        const std::vector<float> samples =
            ReadAll(ChannelAt(store.Get(), static_cast<std::int32_t>(i + 1)).Get());
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(stored) * static_cast<std::size_t>(rate));
        const std::int32_t perBlock = rate / kBps;
        std::size_t differing = 0;
        for (std::int64_t k = 0; k < secondsBefore * rate; ++k)
        {
            float value = 0;
            std::memcpy(
                &value,
                &frames.at(static_cast<std::uint32_t>(firstRecorded + k / perBlock))[slot + k % perBlock],
                sizeof value);
            differing += samples[static_cast<std::size_t>(k)] == value ? 0 : 1;
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(DataThreadStudyTest, ARecordingThatCannotStartIsReportedAsAFailedWrite)
{
    CreateStudy();
    // The study's folder has gone: the recording's first segment cannot be saved.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    thread->StartRecording();
    Settle();
    Blocks(3);
    EXPECT_EQ(window.CountOf(DTN_RECORDING_STARTED), 0);
    EXPECT_EQ(window.CountOf(DTN_FIRST_RECORDED_FRAME), 0);
    ASSERT_EQ(window.CountOf(DTN_WRITE_STATUS), 1);
    EXPECT_EQ(LastValue(DTN_WRITE_STATUS), CStudy::kWriteFailed);
    EXPECT_EQ(FailureTold().rfind("The recording could not start: ", 0), 0u) << FailureTold();
}

TEST_F(DataThreadStudyTest, TheStorageObjectIsHandedOutThroughTheTableAndReplacedByTheNextStudy)
{
    CreateStudy();
    ComPtr<IQvStudyStore> first;
    ASSERT_EQ(thread->GetStudyObject(&first), S_OK);
    std::string firstFolder;
    first->GetFolder(&firstFolder);
    EXPECT_EQ(firstFolder, folder);
    EXPECT_EQ(thread->GetStudyObject(nullptr), E_POINTER);

    // A second request keeps the study that exists.
    thread->NewStudy(configPath, "<PATIENT><ROOTPATH>" + folder + "2</ROOTPATH></PATIENT>", layout);
    Settle();
    EXPECT_EQ(window.notices.back().code, DTN_STUDY_CREATED);
    EXPECT_EQ(window.notices.back().value, 0);
    EXPECT_NE(thread->GetStudy(), nullptr);
    ComPtr<IQvStudyStore> same;
    ASSERT_EQ(thread->GetStudyObject(&same), S_OK);
    EXPECT_EQ(same.Get(), first.Get());

    // After closing, the next study's object replaces the first, whose table entry goes with it.
    thread->CloseStudyRequest(false);
    Settle();
    same.Reset();
    const auto references = [&]
    {
        const ULONG count = first->AddRef();
        first->Release();
        return count;
    };
    const ULONG beforeNext = references();
    thread->NewStudy(configPath, "<PATIENT><ROOTPATH>" + folder + "2</ROOTPATH></PATIENT>", layout);
    Settle();
    EXPECT_EQ(window.notices.back().value, 1);
    ComPtr<IQvStudyStore> next;
    ASSERT_EQ(thread->GetStudyObject(&next), S_OK);
    EXPECT_NE(next.Get(), first.Get());
    EXPECT_EQ(references(), beforeNext - 2); // the table's reference and the thread's

    // The first study's object, replaced, no longer writes its study however long it is held: the study
    // may be taken up again.
    ComPtr<IQvStudyStore> again;
    registry.CreateInstance(kStudyStoreProgId, &again);
    ASSERT_TRUE(SUCCEEDED(again->Open(folder)));
    again->AddRecordedSeconds(1);
    EXPECT_EQ(again->Commit(), S_OK);
}

// Close Study lets go of the study at once: none of its files stays open for writing and another writer takes
// it up, while the window may still read what the closed study's object holds.
TEST_F(DataThreadStudyTest, CloseStudyLetsGoOfTheStudysLockAndFiles)
{
    CreateStudy();
    thread->StartRecording();
    Settle();
    Blocks(7 * kBps);
    ASSERT_FALSE(FilesOpenForWriting(folder).empty()) << "a study that records writes its files";
    ComPtr<IQvStudyStore> held;
    ASSERT_EQ(thread->GetStudyObject(&held), S_OK);
    thread->CloseStudyRequest(false);
    Settle();
    ASSERT_EQ(window.notices.back().code, DTN_STUDY_CLOSED);

    EXPECT_THAT(FilesOpenForWriting(folder), ::testing::IsEmpty());
    std::int32_t seconds = 0;
    EXPECT_EQ(held->GetRecordedSeconds(&seconds), S_OK);
    EXPECT_EQ(seconds, thread->GetLastRecordedSeconds()) << "the closed study's object still reads";
    EXPECT_GE(seconds, 6);
    ComPtr<IQvStudyStore> still;
    ASSERT_EQ(thread->GetStudyObject(&still), S_OK);
    EXPECT_EQ(still.Get(), held.Get());
    EXPECT_TRUE(FAILED(held->Commit())) << "and writes nothing";

    // Another program takes the study up to write it, as a scorer or an archiver does.
    ComPtr<IQvStudyStore> other;
    registry.CreateInstance(kStudyStoreProgId, &other);
    ASSERT_EQ(other->Open(folder), S_OK);
    ASSERT_EQ(other->AddRecordedSeconds(1), S_OK);
    std::string why;
    EXPECT_EQ(other->Commit(), S_OK) << (other->GetLastError(&why), why);
}

// A study whose files cannot be made lets go of its folder, however long a view holds its storage object:
// the held object no longer writes, what the creation made is gone, and another may make the study.
TEST_F(DataThreadStudyTest, AStudyWhoseFilesCannotBeMadeLetsGoOfItsFolder)
{
    NewStudy();
    ComPtr<IQvStudyStore> held;
    ASSERT_EQ(thread->GetStudyObject(&held), S_OK);
    // The trace layout has gone: the study's montage cannot be made.
    ASSERT_TRUE(std::filesystem::remove(layout));
    thread->CreateStudyFilesRequest();
    Settle();
    ASSERT_EQ(window.notices.back().code, DTN_STUDY_FILES_CREATED);
    ASSERT_EQ(window.notices.back().value, 0);
    EXPECT_EQ(thread->GetStudyFilesError(), "The trace layout " + layout + " could not be read.");
    ComPtr<IQvStudyStore> none;
    EXPECT_TRUE(FAILED(thread->GetStudyObject(&none))) << "the table entry went with the study";

    held->AddRecordedSeconds(1);
    EXPECT_TRUE(FAILED(held->Commit()));
    EXPECT_FALSE(std::filesystem::exists(folder));
    ComPtr<IQvStudyStore> again;
    registry.CreateInstance(kStudyStoreProgId, &again);
    ASSERT_EQ(again->Create(folder), S_OK);
    again->AddRecordedSeconds(1);
    EXPECT_EQ(again->Commit(), S_OK);
}

// A study taken up from a folder the store cannot open says what the store said.
TEST_F(DataThreadStudyTest, AStudyFolderThatCannotBeTakenUpSaysWhatTheStoreSaid)
{
    // The folder holds the study's configuration and no study.
    const std::string taken = home.Path() + "studies/taken";
    ASSERT_TRUE(std::filesystem::create_directories(taken));
    configPath = JoinPath(taken, CDataThread::kStudyConfigFile);
    ASSERT_TRUE(WriteFileAtomic(configPath, Configuration()));
    TakeUpStudy(taken);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(window.notices.back().value, 0);
    EXPECT_THAT(thread->GetStudyFilesError(),
                ::testing::StartsWith("The study in \"" + taken + "\" cannot be opened: "));
}

// A study taken up again whose channels do not hold the seconds it counted (an older writer's, which stores
// no per-channel counts) says, with the study, the seconds its store took back.
TEST_F(DataThreadStudyTest, AStudyTakenUpAgainSaysTheSecondsItsStoreTookBack)
{
    CreateStudy();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(thread->GetReopenNotKept(), "") << "a new study";
    StopThread();
    {
        ComPtr<IQvStudyStore> store;
        registry.CreateInstance(kStudyStoreProgId, &store);
        ASSERT_EQ(store->Open(folder), S_OK);
        ASSERT_EQ(store->AddRecordedSeconds(2), S_OK);
        ASSERT_EQ(store->Save(), S_OK);
        ASSERT_EQ(store->Close(), S_OK);
    }
    const std::string manifestPath = JoinPath(folder, "study.xml");
    std::string manifest;
    ASSERT_TRUE(ReadFileText(manifestPath, manifest));
    const std::string older = std::regex_replace(manifest, std::regex(R"( samples="[^"]*")"), "");
    ASSERT_NE(older, manifest);
    ASSERT_TRUE(WriteFileAtomic(manifestPath, older));
    configPath = JoinPath(folder, CDataThread::kStudyConfigFile);
    ASSERT_TRUE(WriteFileAtomic(configPath, Configuration()));

    TakeUpStudy(folder);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(window.notices.back().value, 1) << thread->GetStudyFilesError();
    EXPECT_NE(thread->GetReopenNotKept().find("The study counted 2 s, but not every channel holds them"),
              std::string::npos)
        << thread->GetReopenNotKept();
}

// A study records only the layout the device sends: while the configuration taken last is not on the device
// (a file of another device was opened), the data thread refuses a study, and takes one once it is.
TEST_F(DataThreadStudyTest, AStudyIsRefusedWhileTheConfigurationIsNotOnTheDevice)
{
    Connect(CDataThread::kModeLocal);
    const std::string other = JoinPath(home.Path(), "other.xml");
    ASSERT_TRUE(WriteFileAtomic(other, "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>Someone.Else</ID>" +
                                           SimInputsXml() + "</DEVICE></TOLVANE>"));
    thread->LoadConfiguration(other);
    Settle();
    ASSERT_EQ(LastValue(DTN_CONFIG_LOADED), 0);
    thread->NewStudy(configPath, "<PATIENT><ROOTPATH>" + folder + "</ROOTPATH></PATIENT>", layout);
    Settle();
    EXPECT_EQ(LastValue(DTN_STUDY_CREATED), 0);
    ComPtr<IQvStudyStore> store;
    EXPECT_TRUE(FAILED(thread->GetStudyObject(&store)));

    thread->LoadConfiguration(configPath);
    Settle();
    ASSERT_EQ(LastValue(DTN_CONFIG_LOADED), kConfigLoadOnDevice);
    ApplyNewStudy();
}

TEST_F(DataThreadStudyTest, AnalysisSettingsAreStoredAndFindTheLightAndPositionChannels)
{
    analysis = "<ANALYSIS_PARAMS><LIGHT><LIGHT_CHANNEL>" + std::to_string(InputId("Light")) +
               "</LIGHT_CHANNEL></LIGHT><POSITION><BODY_POSITION_CHANNEL>" +
               std::to_string(InputId("Position")) + "</BODY_POSITION_CHANNEL></POSITION></ANALYSIS_PARAMS>";
    CreateStudy();
    std::int32_t lightSlot = -1, positionSlot = -1;
    std::array<std::int32_t, 5> codes{};
    OnThread(
        [&]
        {
            lightSlot = thread->GetStudy()->GetLightSlot();
            positionSlot = thread->GetStudy()->GetPositionSlot();
            codes = thread->GetStudy()->GetPositionCodes();
        });
    // Both found, though the position channel comes first; steps Right, Left, Supine, Prone, Upright.
    std::int32_t slot = 1;
    std::map<std::string, std::int32_t> slotOf;
    for (const SimInputSpec& input : PsgDeviceModel().inputs)
    {
        slotOf[input.name] = slot;
        slot += input.sampleRates.front() / kBps;
    }
    EXPECT_EQ(lightSlot, slotOf["Light"]);
    EXPECT_EQ(positionSlot, slotOf["Position"]);
    EXPECT_EQ(codes, (std::array<std::int32_t, 5>{0, 2, 1, 3, 4}));

    // The light of an epoch is sampled from its first recorded frame.
    thread->StartRecording();
    Settle();
    Blocks(20);
    thread->CloseStudyRequest(false);
    Settle();
    const ComPtr<IQvStudyStore> store = Reopen();
    Variant stored;
    store->GetValue("LIGHT CHANNEL", &stored);
    EXPECT_EQ(stored, Variant("Light"));
    store->GetValue("BODY POSITION CHANNEL", &stored);
    EXPECT_EQ(stored, Variant("Position"));
    const ComPtr<IQvScoring> scoring = FirstScoring(store.Get());
    ComPtr<IQvEpochFlags> flags;
    scoring->GetEpochFlags(flags.Put());
    std::uint8_t flag = 0;
    flags->GetFlag(static_cast<std::int32_t>(firstRecorded / kBps / 30), &flag);
    float light = 0;
    std::memcpy(&light,
                &frames.at(static_cast<std::uint32_t>(firstRecorded))[static_cast<std::size_t>(lightSlot)],
                sizeof light);
    EXPECT_EQ(flag & CStudy::kLightFlag, light != 0.0f ? CStudy::kLightFlag : 0);
}

TEST_F(DataThreadStudyTest, ABodyPositionUserInputGetsItsPositionCodesFromItsStepNames)
{
    struct Case
    {
        std::vector<std::string> steps;
        std::array<std::int32_t, 5> codes; // 0 right, 1 back, 2 left, 3 front, 4 upright
    };
    const Case cases[] = {{{"Supine", "Prone", "Left", "Right"}, {1, 3, 2, 0, 4}},
                          {{"Standing", "", "Back"}, {1, 1, 1, 1, 4}},
                          {{"Front", "Upright", "vertical", "Lateral", "r", "Back"}, {3, 4, 4, 2, 0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.steps.front());
        std::string steps;
        for (const std::string& step : c.steps)
            steps += "<STEP>" + step + "</STEP>";
        userInputs = "<USERINPUTS><INPUT><NAME>Body</NAME><ID>450</ID><TYPE>2</TYPE><STEPS>" + steps +
                     "</STEPS></INPUT></USERINPUTS>";
        analysis = "<ANALYSIS_PARAMS><POSITION><BODY_POSITION_CHANNEL>450</BODY_POSITION_CHANNEL></POSITION>"
                   "</ANALYSIS_PARAMS>";
        CreateStudy();
        std::array<std::int32_t, 5> codes{};
        OnThread([&] { codes = thread->GetStudy()->GetPositionCodes(); });
        EXPECT_EQ(codes, c.codes);
        StopThread();
        window.notices.clear();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
}

// A position packet (time in seconds, step index) summarises the epoch of its time with the step's position
// code; the epochs it skipped keep the last position, a packet of an epoch already summarised changes nothing
// and a step beyond the five known ones is no position (-1).
TEST_F(DataThreadStudyTest, PositionPacketsSummariseTheirEpochsWithTheStepsPositionCodes)
{
    userInputs = "<USERINPUTS><INPUT><NAME>Body</NAME><ID>450</ID><TYPE>2</TYPE><STEPS><STEP>Supine</STEP>"
                 "<STEP>Prone</STEP><STEP>Left</STEP><STEP>Right</STEP></STEPS></INPUT></USERINPUTS>";
    analysis = "<ANALYSIS_PARAMS><POSITION><BODY_POSITION_CHANNEL>450</BODY_POSITION_CHANNEL></POSITION>"
               "</ANALYSIS_PARAMS>";
    CreateStudy();
    thread->StartRecording();
    Settle();
    Blocks(1);
    const auto packet = [](double time, double step)
    {
        SafeArray* array = SafeArray::CreateVector(VT_R8, 0, 2);
        array->PutElement({0}, &time);
        array->PutElement({1}, &step);
        return Variant::Array(array);
    };
    OnThread(
        [&]
        {
            CStudy* study = thread->GetStudy();
            study->PositionFromPacket(packet(65.0, 2));  // epoch 2, left
            study->PositionFromPacket(packet(40.0, 1));  // epoch 1: already past
            study->PositionFromPacket(packet(65.5, 0));  // epoch 2 again
            study->PositionFromPacket(packet(160.0, 1)); // epoch 5, prone; 3 and 4 stay left
            study->PositionFromPacket(packet(199.0, 9)); // epoch 6, no such step
        });
    thread->CloseStudyRequest(false);
    Settle();
    const ComPtr<IQvStudyStore> store = Reopen();
    ComPtr<IQvStudyList> records;
    store->GetSummaryRecords(2, records.Put());
    std::int32_t count = 0;
    records->Count(&count);
    ASSERT_EQ(count, 7);
    std::vector<std::int16_t> positions;
    for (std::int32_t epoch = 2; epoch < count; ++epoch)
    {
        ComPtr<IUnknown> item;
        records->Item(Variant(epoch + 1), item.Put());
        std::int16_t value = 0;
        QueryAs<IQvSummaryRecord>(item.Get())
            ->GetField(CStudy::kSummaryPositions[CStudy::kPositionValue], &value);
        positions.push_back(value);
    }
    EXPECT_EQ(positions, (std::vector<std::int16_t>{2, 2, 2, 3, -1}));
}

TEST_F(DataThreadStudyTest, PatientCalibrationStartsAtAWholeSecondAndKeepsItsEvents)
{
    CreateStudy();
    Blocks(3);
    thread->PatientCalibrationRequest(true);
    Settle();
    Blocks(7);
    EXPECT_EQ(firstRecorded, -1);
    Blocks(1);
    ASSERT_EQ(firstRecorded, static_cast<std::int64_t>(order[10]));
    Blocks(24);
    thread->AddCalibrationEvent(2.5, "Eyes closed");
    Settle();
    thread->PatientCalibrationRequest(false);
    thread->CloseStudyRequest(false);
    Settle();
    const ComPtr<IQvStudyStore> store = Reopen();
    std::int32_t seconds = 0;
    store->GetCalibrationSeconds(&seconds);
    EXPECT_EQ(seconds, 2);
    ComPtr<IQvStudyList> events;
    store->GetCalibrationEvents(events.Put());
    const auto records = Records(events.Get());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(ValueOf(records[0].Get(), "Time"), Variant(std::int32_t{1280}));
    EXPECT_EQ(ValueOf(records[0].Get(), "Text"), Variant("Eyes closed"));
    bool bom = false;
    const std::vector<std::string> lines = TickLogLines(JoinPath(folder, CStudy::kTickLogName), &bom);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind("PatientCal Start: Data Tick=" + std::to_string(firstRecorded) + ", ", 0), 0u);
}

TEST_F(DataThreadStudyTest, ADeviceWithTimeSynchronisationAnswersEveryMinute)
{
    CreateStudy();
    thread->StartRecording();
    Settle();
    Blocks(605);
    thread->CloseStudyRequest(false);
    Settle();
    // The device's answers to the request at the start and to the one after 600 blocks; the request at
    // the close is answered after the file is closed.
    const auto records = TimeSyncRecords(JoinPath(folder, "datasync.datasync"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][0], 100 * 1000000LL); // answered one block after the first recorded frame
    EXPECT_EQ(records[1][0] - records[0][0], 60000 * 1000000LL);
    EXPECT_EQ(records[1][1] - records[0][1], 60000 * 1000000LL);
    EXPECT_EQ(Device().CountOf("SetProperty(TimeSync=)"), 3);
}

TEST_F(DataThreadStudyTest, AnAmbulatoryRecordingStartsOnTheDeviceWithoutAStudy)
{
    Connect(CDataThread::kModeAmbulatory);
    thread->NewStudy(configPath, "<STUDY/>", layout);
    Settle();
    EXPECT_EQ(thread->GetStudy(), nullptr);
    Blocks(4);
    thread->StartRecording();
    Settle();
    Blocks(6);
    EXPECT_FALSE(thread->IsAmbulatoryRecording());
    Blocks(1);
    EXPECT_TRUE(thread->IsAmbulatoryRecording());
    EXPECT_TRUE(thread->IsStudyOnDevice());
    EXPECT_EQ(Device().CountOf("SetProperty(Ambulatory=True)"), 1);
    EXPECT_EQ(window.CountOf(DTN_RECORDING_STARTED), 1);
    // While the device records by itself its recording's length is read, at most every 500 ms.
    EXPECT_EQ(Device().CountOf("GetProperty(AmbuRecordDuration)"), 1);
    const std::int64_t firstRead = clock->NowMs();
    Blocks(20);
    EXPECT_EQ(Device().CountOf("GetProperty(AmbuRecordDuration)"), 4);
    double duration = -1;
    std::int64_t readAt = -1;
    ASSERT_TRUE(thread->GetAmbulatoryDuration(&duration, &readAt));
    EXPECT_EQ(readAt, firstRead + 1800);
    EXPECT_GE(duration, 0.0);
    thread->CloseStudyRequest(true);
    Settle();
    EXPECT_EQ(Device().CountOf("SetProperty(Ambulatory=False)"), 1);
    EXPECT_EQ(LastValue(DTN_STUDY_CLOSED), 0);
}

// Exit answered Yes queues the close of the study and stops the thread at once. A thread busy with
// something else when both arrive leaves the other queued requests, but still closes the study as asked:
// the device's own recording ends with it.
TEST_F(DataThreadStudyTest, AStopRightAfterCloseStudyStillEndsTheDevicesOwnRecording)
{
    Connect(CDataThread::kModeAmbulatory);
    thread->NewStudy(configPath, "<STUDY/>", layout);
    Settle();
    thread->StartRecording();
    Settle();
    Blocks(7);
    ASSERT_TRUE(thread->IsAmbulatoryRecording());

    std::latch release(1);
    std::atomic<bool> busy{false};
    std::atomic<int> deleted{0};
    thread->PostCommand(std::make_unique<MarkerCommand>(&deleted,
                                                        [&]
                                                        {
                                                            busy = true;
                                                            release.wait();
                                                        }));
    thread->CloseStudyRequest(true);
    thread->PostCommand(std::make_unique<MarkerCommand>(&deleted));
    while (!busy)
        std::this_thread::yield();
    std::thread stopper([&] { thread->Stop(); });
    while (!thread->IsStopRequested())
        std::this_thread::yield();
    release.count_down();
    stopper.join();

    EXPECT_EQ(Device().CountOf("SetProperty(Ambulatory=False)"), 1);
    // The rest of the queue is still dropped unrun, and freed with the thread, before the counter goes.
    EXPECT_EQ(deleted.load(), 1);
    thread.reset();
    EXPECT_EQ(deleted.load(), 2);
}

// A close while the device records by itself ends the device's recording only when it asks to: left running,
// the study here still ends, and the device's radio goes off when the setting says so.
struct SAmbulatoryCloseCase
{
    const char* name;
    int mode;
    bool stopAmbulatory;
};

class DataThreadAmbulatoryCloseTest : public DataThreadStudyTest,
                                      public ::testing::WithParamInterface<SAmbulatoryCloseCase>
{
protected:
    // The amplifier, able to record by itself as a home recorder does.
    DataThreadAmbulatoryCloseTest()
    {
        static const SimDeviceModel ambulatory = []
        {
            SimDeviceModel psg = PsgDeviceModel();
            psg.ambulatory = true;
            return psg;
        }();
        model = &ambulatory;
    }
    ~DataThreadAmbulatoryCloseTest() override
    {
        StopThread();
        ResetAllSettingsCachesForTest();
    }
    bool DeviceRecords()
    {
        Variant value;
        return SUCCEEDED(Device().Sim().GetProperty(kDevicePropAmbuRecording, &value)) &&
               value.BoolValue() != VARIANT_FALSE;
    }
};

TOLVANE_THREADED_SUITE(DataThreadAmbulatoryCloseTest);

TEST_P(DataThreadAmbulatoryCloseTest, TheDevicesOwnRecordingEndsOnlyWhenTheCloseAsks)
{
    const SAmbulatoryCloseCase& c = GetParam();
    SetRadioDisableOnClose(1);
    Connect(c.mode);
    // New Study tells the thread the mode chosen; with the device recording by itself, no study is made here.
    thread->SetStudyMode(c.mode, std::string());
    if (c.mode == CDataThread::kModeAmbulatory)
    {
        thread->NewStudy(configPath, "<STUDY/>", layout);
        Settle();
    }
    else
        StartStudy();
    ASSERT_FALSE(HasFatalFailure());
    thread->StartRecording();
    Settle();
    Blocks(kBps + 1);
    ASSERT_TRUE(DeviceRecords());
    ASSERT_TRUE(thread->IsAmbulatoryRecording());

    thread->CloseStudyRequest(c.stopAmbulatory);
    Settle();
    EXPECT_EQ(DeviceRecords(), !c.stopAmbulatory);
    EXPECT_EQ(Device().CountOf("SetProperty(Ambulatory=False)"), c.stopAmbulatory ? 1 : 0);
    EXPECT_EQ(window.CountOf(DTN_STUDY_CLOSED), 1) << "the study here ends either way";
    EXPECT_FALSE(thread->HasStudy());
    EXPECT_EQ(Device().Sim().IsRadioDisabled(), !c.stopAmbulatory);
    // A device whose recording was ended keeps its radio when the program lets it go.
    StopThread();
    EXPECT_EQ(Device().Sim().IsRadioDisabled(), !c.stopAmbulatory);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataThreadAmbulatoryCloseTest,
    ::testing::Values(
        SAmbulatoryCloseCase{"AmbulatoryOnlyStopped", CDataThread::kModeAmbulatory, true},
        SAmbulatoryCloseCase{"AmbulatoryOnlyLeftRunning", CDataThread::kModeAmbulatory, false},
        SAmbulatoryCloseCase{"LocalAndAmbulatoryStopped", CDataThread::kModeLocalAndAmbulatory, true},
        SAmbulatoryCloseCase{"LocalAndAmbulatoryLeftRunning", CDataThread::kModeLocalAndAmbulatory, false}),
    [](const ::testing::TestParamInfo<SAmbulatoryCloseCase>& info) { return std::string(info.param.name); });

// The data thread stopped in the middle of a recording (the program quits, the device is released)
// stops the study as closing does: its events and recorded seconds are kept.
TEST_F(DataThreadStudyTest, AThreadStoppedWhileRecordingKeepsTheStudysEventsAndSeconds)
{
    CreateStudy();
    thread->StartRecording();
    Settle();
    Blocks(30);
    for (int i = 0; i < 3; ++i)
        thread->AddUserEvent(2, 1.0 + i, "event " + std::to_string(i), 0);
    Blocks(43);
    StopThread();

    const ComPtr<IQvStudyStore> store = Reopen();
    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    std::vector<std::string> texts;
    for (const ComPtr<IQvStudyRecord>& event : Records(events.Get()))
        texts.push_back(ValueOf(event.Get(), "Text").ToText());
    EXPECT_THAT(texts, ElementsAre("event 0", "event 1", "event 2"));
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 7);
}

// The study's state and times, as the document reads them from its own thread: the recording begins at a
// whole second of data, and its time runs on with the clock between the data thread's passes.
TEST_F(DataThreadStudyTest, TheStudysStateAndTimesAreReadOffTheDataThread)
{
    CreateStudy();
    EXPECT_TRUE(thread->HasStudy());
    EXPECT_TRUE(thread->HasStudy(true));
    EXPECT_FALSE(thread->IsRecording());
    EXPECT_EQ(thread->GetRecordingSeconds(), 0.0);
    thread->StartRecording();
    Settle();
    Blocks(3 * kBps);
    ASSERT_TRUE(thread->IsRecording());
    EXPECT_TRUE(thread->IsRecordingOrAmbulatory());
    EXPECT_FALSE(thread->IsPatientCalibration());
    const double at = thread->GetRecordingSeconds();
    EXPECT_GT(at, 1.0);
    EXPECT_LE(at, 3.0);
    clock->Advance(250);
    EXPECT_NEAR(thread->GetRecordingSeconds(), at + 0.25, 1e-6);
    // The recorded seconds count as the study commits them.
    Blocks(10 * kBps);
    const std::int32_t recorded = thread->GetStudyDurationSeconds();
    EXPECT_GE(recorded, 1);
    EXPECT_LE(recorded, 13);

    thread->CloseStudyRequest(false);
    Settle();
    EXPECT_FALSE(thread->HasStudy());
    EXPECT_FALSE(thread->IsRecording());
    EXPECT_EQ(thread->GetRecordingSeconds(), 0.0);
    EXPECT_EQ(thread->GetStudyDurationSeconds(), 0);
}

// The data comes in behind the clock (a device that hands over its blocks late, a busy machine): the time
// the document reads runs on with the clock and is not taken back when the late blocks are counted, so a
// note taken after another never gets an earlier time.
TEST_F(DataThreadStudyTest, TheRecordingTimeNeverStepsBackWhenTheDataComesLate)
{
    CreateStudy();
    thread->StartRecording();
    Settle();
    const std::int64_t started = clock->NowMs();
    Blocks(kBps / 2);
    ASSERT_TRUE(thread->IsRecording());
    double last = thread->GetRecordingSeconds();
    // Late by up to 0.4 s, across three of the study's five-second commits.
    for (int step = 0; step < 16 * kBps; ++step)
    {
        clock->Advance(1000 / kBps + (step % 7 == 3 ? 400 : 0));
        const double before = thread->GetRecordingSeconds();
        EXPECT_GE(before, last) << "before the blocks of step " << step;
        Pump();
        ReadFrames();
        last = thread->GetRecordingSeconds();
        EXPECT_GE(last, before) << "after the blocks of step " << step;
    }
    // Held, never run ahead: once the data is in, the time is the clock's since the start.
    Blocks(kBps);
    EXPECT_NEAR(thread->GetRecordingSeconds(), static_cast<double>(clock->NowMs() - started) / 1000.0, 0.15);
    EXPECT_GE(thread->GetStudyDurationSeconds(), 20);

    // A study recording anew reads its time from its own start, not from the readings given before.
    thread->CloseStudyRequest(false);
    Settle();
    folder = home.Path() + "studies/second";
    StartStudy();
    thread->StartRecording();
    Settle();
    Blocks(kBps);
    EXPECT_LT(thread->GetRecordingSeconds(), 2.0);
}

// The device's blocks stop for 30 s, then come again: numbered on over the stall (the device counted what
// it did not send) or on from where they stopped (it lost that time). The time a note is stamped with is
// neither run ahead of the data nor held after it: notes taken every 5 s during and after the stall carry
// times 5 s apart, one after the stall the time of the block it is taken beside, where the study stores that
// block; the stall's 30 s are a gap of the study, and its log says how long the device sent nothing.
class DataThreadStallTest : public DataThreadStudyTest, public ::testing::WithParamInterface<bool>
{
};
TOLVANE_THREADED_SUITE(DataThreadStallTest);

TEST_P(DataThreadStallTest, NotesDuringAndAfterADeviceStallCarryTheTimeOfTheirData)
{
    const bool numberedOver = GetParam();
    constexpr int kStallSeconds = 30;
    CreateStudy();
    thread->StartRecording();
    Settle();
    Blocks(10 * kBps);
    ASSERT_TRUE(thread->IsRecording());
    ASSERT_GE(firstRecorded, 0);
    std::vector<double> noteTimes;
    const auto takeNote = [&]
    {
        const double time = thread->GetRecordingSeconds();
        thread->AddUserEvent(CStudy::kNoteEvent, time, "note " + std::to_string(noteTimes.size()), 0);
        Settle();
        noteTimes.push_back(time);
        return time;
    };
    const double dataBefore = static_cast<double>(order.back() - firstRecorded + 1) / kBps;
    EXPECT_NEAR(takeNote(), dataBefore, 0.15);

    const std::uint32_t beforeStall = order.back();
    Device().Sim().SetRateFactor(0.0);
    for (int step = 0; step < kStallSeconds / 5; ++step)
    {
        clock->Advance(5000);
        Pump();
        ReadFrames();
        takeNote();
    }
    ASSERT_EQ(order.back(), beforeStall) << "no block came during the stall";
    if (numberedOver)
        Device().Sim().InjectSequenceGap(kStallSeconds * kBps);
    Device().Sim().SetRateFactor(1.0);
    std::vector<double> afterStall; // the note's time less the time of the blocks since the stall
    const std::uint32_t firstAfter = beforeStall + 1 + (numberedOver ? kStallSeconds * kBps : 0);
    for (int step = 0; step < 6; ++step)
    {
        Blocks(5 * kBps);
        afterStall.push_back(takeNote() - static_cast<double>(order.back() - firstAfter + 1) / kBps);
    }
    // The displays and the epochs place the blocks after the stall where the study does.
    EXPECT_EQ(sampleCounters.at(firstAfter) - sampleCounters.at(beforeStall), kStallSeconds * kBps + 1);
    for (std::size_t i = 1; i < noteTimes.size(); ++i)
        EXPECT_NEAR(noteTimes[i] - noteTimes[i - 1], 5.0, 0.15) << "between notes " << i - 1 << " and " << i;

    thread->CloseStudyRequest(false);
    Settle();
    const ComPtr<IQvStudyStore> store = Reopen();
    const std::int32_t resumedAt = static_cast<std::int32_t>(dataBefore) + kStallSeconds;
    ASSERT_THAT(SegmentStarts(store.Get()), ElementsAre(0, resumedAt));
    // The blocks after the stall stand from its start on: a note beside them has their time.
    for (std::size_t i = 0; i < afterStall.size(); ++i)
        EXPECT_NEAR(afterStall[i], resumedAt, 0.15) << "note " << i * 5 + 5 << " s after the stall";
    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    std::vector<double> stored;
    for (const ComPtr<IQvStudyRecord>& event : Records(events.Get()))
        if (ValueOf(event.Get(), "Type").ToInt32() == CStudy::kNoteEvent)
            stored.push_back(ValueOf(event.Get(), "Time").ToInt32() / 512.0);
    ASSERT_EQ(stored.size(), noteTimes.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_NEAR(stored[i], noteTimes[i], 0.01) << "note " << i;

    bool bom = false;
    const std::vector<std::string> lines = TickLogLines(JoinPath(folder, CStudy::kTickLogName), &bom);
    const auto stall =
        std::find_if(lines.begin(), lines.end(),
                     [](const std::string& line) { return line.rfind("Recording stall: ", 0) == 0; });
    ASSERT_NE(stall, lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(stall->rfind(FormatString("Recording stall: no blocks for 30.1 s, their numbers count %s s, "
                                        "Data Tick=%u, Last=%u, PC Tick=",
                                        numberedOver ? "30.1" : "0.1", firstAfter, beforeStall),
                           0),
              0u)
        << *stall;
}

INSTANTIATE_TEST_SUITE_P(Numbering, DataThreadStallTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "NumberedOverTheStall" : "NumberedOnFromWhereItStopped"; });

// Entries the study takes before its recording begins (the start waits for the next frame) are kept when
// the study closes without a frame recorded: the close commits the study whether or not it recorded.
TEST_F(DataThreadStudyTest, EntriesTakenBeforeTheFirstRecordedFrameAreKeptByTheClose)
{
    CreateStudy();
    thread->AddBilevelEntry(12, 6, 2.5, 10, 20, 4, 9, 5, "before the start");
    thread->StartRecording();
    thread->AddBilevelEntry(14, 7, 3.0, 10, 20, 4, 9, 5, "armed");
    thread->CloseStudyRequest(false);
    Settle();
    ASSERT_EQ(window.notices.back().code, DTN_STUDY_CLOSED);
    EXPECT_EQ(window.CountOf(DTN_WRITE_STATUS), 0);

    const ComPtr<IQvStudyStore> store = Reopen();
    ComPtr<IQvStudyList> entries;
    ASSERT_EQ(store->GetBilevelEntries(entries.Put()), S_OK);
    std::vector<std::pair<std::string, double>> kept;
    for (const ComPtr<IQvStudyRecord>& entry : Records(entries.Get()))
        kept.emplace_back(ValueOf(entry.Get(), "Text").ToText(), ValueOf(entry.Get(), "Time").ToDouble());
    EXPECT_THAT(kept, ElementsAre(std::pair<std::string, double>("before the start", 0),
                                  std::pair<std::string, double>("armed", 0)));
}

// What a person enters into a user input while the study records reaches the study as (recording time,
// value), whatever configuration the device takes in between, and is read back after the close.
TEST_F(DataThreadStudyTest, AUserInputEnteredDuringTheStudyIsStoredAtItsRecordingTime)
{
    const std::string other = JoinPath(home.Path(), "other.xml");
    ASSERT_TRUE(WriteFileAtomic(other, "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" +
                                           std::string(kSimulatedPsgProgId) + "</ID>" + SimInputsXml() +
                                           "</DEVICE></TOLVANE>"));
    struct Case
    {
        const char* between; // what happens after the recording began, before the entries
        std::function<void()> happen;
        std::function<void()> afterEach = [] {}; // right after each entry, before its hand-over
    };
    const Case cases[] = {
        {"nothing", [] {}},
        {"the device reports its own channels again",
         [&]
         {
             Device().Sim().RaiseEvent(DEVEVT_CHANNELS_READY, 0);
             Pump();
         }},
        {"another configuration without the input is taken and applied",
         [&]
         {
             thread->LoadConfiguration(other);
             Settle();
             Device().Sim().RaiseEvent(DEVEVT_RELOAD_CONFIG, 0);
             Pump();
         }},
        {"the device reports its own channels again while an entry waits for its hand-over", [] {},
         [&]
         {
             Device().Sim().RaiseEvent(DEVEVT_CHANNELS_READY, 0);
             Pump();
         }},
    };
    userInputs = "<USERINPUTS><INPUT><NAME>Temp</NAME><ID>400</ID><TYPE>1</TYPE><UPPER>40</UPPER><LOWER>30"
                 "</LOWER><UNIT>C</UNIT><INITIALVALUE>35</INITIALVALUE></INPUT></USERINPUTS>";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.between);
        CreateStudy();
        thread->StartRecording();
        Settle();
        Blocks(2 * kBps);
        ASSERT_TRUE(thread->IsRecording());
        c.happen();
        std::vector<std::array<double, 2>> entered;
        for (const double value : {35.5, 36.0})
        {
            Blocks(kBps + 3);
            entered.push_back({thread->GetRecordingSeconds(), value});
            thread->AddUserInputPoint(400, value);
            Settle();
            c.afterEach();
        }
        Blocks(kBps);
        thread->CloseStudyRequest(false);
        Settle();
        ASSERT_EQ(window.notices.back().code, DTN_STUDY_CLOSED);

        const ComPtr<IQvStudyStore> store = Reopen();
        ComPtr<IQvChannelList> channels;
        ASSERT_EQ(store->GetChannels(channels.Put()), S_OK);
        ComPtr<IQvStoredChannel> temp;
        ASSERT_EQ(channels->Item(Variant("Temp"), temp.Put()), S_OK);
        std::int32_t count = 0;
        ASSERT_EQ(temp->GetPacketCount(&count), S_OK);
        std::vector<std::array<double, 2>> stored;
        for (std::int32_t i = 0; i < count; ++i)
        {
            Variant packet;
            ASSERT_EQ(temp->ReadPacket(i, &packet), S_OK);
            ASSERT_EQ(packet.ArrayValue()->ElementCount(), 2u);
            std::array<double, 2> pair{};
            packet.ArrayValue()->GetElement({0}, &pair[0]);
            packet.ArrayValue()->GetElement({1}, &pair[1]);
            stored.push_back(pair);
        }
        // The input's initial value from the study's start, then each entry.
        std::vector<std::array<double, 2>> expected{{0.0, 35.0}};
        expected.insert(expected.end(), entered.begin(), entered.end());
        EXPECT_EQ(stored.size(), expected.size());
        for (std::size_t i = 0; i < std::min(stored.size(), expected.size()); ++i)
        {
            EXPECT_NEAR(stored[i][0], expected[i][0], 0.001) << i;
            EXPECT_EQ(stored[i][1], expected[i][1]) << i;
        }
        EXPECT_GT(entered[1][0], entered[0][0] + 1.0);

        StopThread();
        window.notices.clear();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
}

// A stepped user input holds its initial step from the study's start, or its first step when the initial step
// is one it does not have.
TEST_F(DataThreadStudyTest, ASteppedUserInputStartsAtItsInitialStepOrElseAtItsFirst)
{
    struct Case
    {
        const char* name;
        const char* initialStep;
        double stored;
    };
    const Case cases[] = {{"Mask", "2", 2.0}, {"Past the last", "3", 0.0}, {"Below the first", "-1", 0.0}};
    userInputs = "<USERINPUTS>";
    int id = 400;
    for (const Case& c : cases)
        userInputs += "<INPUT><NAME>" + std::string(c.name) + "</NAME><ID>" + std::to_string(++id) +
                      "</ID><TYPE>2</TYPE><STEPS><STEP>Nasal</STEP><STEP>Full face</STEP><STEP>Oral</STEP>"
                      "</STEPS><INITIALSTEP>" +
                      c.initialStep + "</INITIALSTEP></INPUT>";
    userInputs += "</USERINPUTS>";
    CreateStudy();
    thread->StartRecording();
    Settle();
    Blocks(kBps);
    thread->CloseStudyRequest(false);
    Settle();
    ASSERT_EQ(window.notices.back().code, DTN_STUDY_CLOSED);

    const ComPtr<IQvStudyStore> store = Reopen();
    ComPtr<IQvChannelList> channels;
    ASSERT_EQ(store->GetChannels(channels.Put()), S_OK);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ComPtr<IQvStoredChannel> input;
        ASSERT_EQ(channels->Item(Variant(c.name), input.Put()), S_OK);
        std::int32_t count = 0;
        ASSERT_EQ(input->GetPacketCount(&count), S_OK);
        ASSERT_EQ(count, 1);
        Variant packet;
        ASSERT_EQ(input->ReadPacket(0, &packet), S_OK);
        ASSERT_EQ(packet.ArrayValue()->ElementCount(), 2u);
        std::array<double, 2> pair{-1.0, -1.0};
        packet.ArrayValue()->GetElement({0}, &pair[0]);
        packet.ArrayValue()->GetElement({1}, &pair[1]);
        EXPECT_EQ(pair[0], 0.0) << "at the study's start";
        EXPECT_EQ(pair[1], c.stored);
    }
}

// The window's thread reads the study's analysis settings and the plug-ins' names while the data thread
// runs: neutral without a study, the configuration's values while one exists, neutral again after it.
TEST_F(DataThreadStudyTest, AnalysisValuesAndPlugInNamesAreReadFromTheWindowsThread)
{
    withScorer = true;
    analysis = "<ANALYSIS_PARAMS><LIGHT><LIGHT_CHANNEL>" + std::to_string(InputId("Light")) +
               "</LIGHT_CHANNEL></LIGHT><AIRFLOW><AIRFLOW_CHANNEL>3</AIRFLOW_CHANNEL><AIRFLOW_HP>0.25</AIRFLOW_HP>"
               "<AIRFLOW_LP>15.5</AIRFLOW_LP><AIRFLOW_NOTCH>1</AIRFLOW_NOTCH></AIRFLOW>"
               "<EFFORT1><EFFORT1_CHANNEL>4</EFFORT1_CHANNEL><EFFORT1_HP>0.5</EFFORT1_HP>"
               "<EFFORT1_LP>10</EFFORT1_LP><EFFORT1_NOTCH>1</EFFORT1_NOTCH></EFFORT1>"
               "<EFFORT2><EFFORT2_CHANNEL>5</EFFORT2_CHANNEL><EFFORT2_HP>0.75</EFFORT2_HP>"
               "<EFFORT2_LP>12</EFFORT2_LP><EFFORT2_NOTCH>0</EFFORT2_NOTCH></EFFORT2></ANALYSIS_PARAMS>";
    struct Reading
    {
        std::int32_t light, airflow, effort1, effort2;
        float filters[6];
        std::int32_t notches[3];
    };
    const auto read = [this]
    {
        return Reading{thread->GetLightChannel(),
                       thread->GetAirflowChannel(),
                       thread->GetEffort1Channel(),
                       thread->GetEffort2Channel(),
                       {thread->GetAirflowHighPass(), thread->GetAirflowLowPass(), thread->GetEffort1HighPass(),
                        thread->GetEffort1LowPass(), thread->GetEffort2HighPass(), thread->GetEffort2LowPass()},
                       {thread->GetAirflowNotch(), thread->GetEffort1Notch(), thread->GetEffort2Notch()}};
    };
    const auto expectNeutral = [](const Reading& r)
    {
        EXPECT_EQ(r.light, -1);
        EXPECT_EQ(r.airflow, -1);
        EXPECT_EQ(r.effort1, -1);
        EXPECT_EQ(r.effort2, -1);
        EXPECT_THAT(r.filters, Each(0.0f));
        EXPECT_THAT(r.notches, Each(0));
    };
    CreateStudy();
    const Reading live = read();
    EXPECT_EQ(live.light, InputId("Light"));
    EXPECT_EQ(live.airflow, 3);
    EXPECT_EQ(live.effort1, 4);
    EXPECT_EQ(live.effort2, 5);
    EXPECT_THAT(live.filters, ElementsAre(0.25f, 15.5f, 0.5f, 10.0f, 0.75f, 12.0f));
    EXPECT_THAT(live.notches, ElementsAre(1, 1, 0));
    ASSERT_EQ(thread->GetPluginCount(), 1);
    std::string name = "before";
    thread->GetPluginName(0, &name);
    EXPECT_EQ(name, "Scorer");
    for (const std::int32_t outside : {-1, 1})
    {
        name = "before";
        thread->GetPluginName(outside, &name);
        EXPECT_EQ(name, "before") << outside;
    }

    thread->CloseStudyRequest(false);
    Settle();
    expectNeutral(read());
    // The device goes with the thread, and its plug-ins with it.
    thread->Stop();
    EXPECT_EQ(thread->GetPluginCount(), 0);
}

// The document gives the study its title from the window's thread, also while the data thread closes it.
TEST_F(DataThreadStudyTest, AStudysTitleIsSetFromAnotherThreadWhileTheStudyCloses)
{
    CreateStudy();
    thread->SetStudyTitle("Ode Ann");
    ASSERT_NE(thread->GetStudy(), nullptr);
    EXPECT_EQ(thread->GetStudy()->GetPatientName(), "Ode Ann");
    std::atomic<bool> closed{false};
    std::thread titler(
        [&]
        {
            for (int i = 0; !closed; ++i)
                thread->SetStudyTitle("Title " + std::to_string(i));
        });
    thread->CloseStudyRequest(false);
    Settle();
    closed = true;
    titler.join();
    EXPECT_EQ(thread->GetStudy(), nullptr);
    thread->SetStudyTitle("Nobody"); // no study: nothing to set, no harm
}

// A closing save that fails (here the manifest's place is taken by a folder) is reported as a failed write
// before the study is reported closed.
TEST_F(DataThreadStudyTest, AClosingSaveThatFailsIsReported)
{
    CreateStudy();
    thread->StartRecording();
    Settle();
    Blocks(20);
    const std::string manifest = JoinPath(folder, "study.xml");
    std::filesystem::remove(manifest);
    std::filesystem::create_directories(JoinPath(manifest, "taken"));
    thread->CloseStudyRequest(false);
    Settle();
    std::vector<LPARAM> statuses;
    for (const auto& notice : window.notices)
        if (notice.code == DTN_WRITE_STATUS)
            statuses.push_back(notice.value);
    EXPECT_THAT(statuses, ElementsAre(CStudy::kWriteFailed));
    EXPECT_EQ(FailureTold().rfind("The study could not be saved: ", 0), 0u) << FailureTold();
    ASSERT_GE(window.notices.size(), 2u);
    EXPECT_EQ(window.notices[window.notices.size() - 2].code, DTN_WRITE_STATUS);
    EXPECT_EQ(window.notices.back().code, DTN_STUDY_CLOSED);
}
} // namespace

namespace
{
// The simulated amplifier's inputs at the rates they start with, and at the highest each offers.
std::vector<std::int32_t> StartingRates()
{
    std::vector<std::int32_t> rates;
    for (const SimInputSpec& input : PsgDeviceModel().inputs)
        rates.push_back(input.sampleRates.front());
    return rates;
}

std::vector<std::int32_t> HighestRates()
{
    std::vector<std::int32_t> rates;
    for (const SimInputSpec& input : PsgDeviceModel().inputs)
        rates.push_back(*std::max_element(input.sampleRates.begin(), input.sampleRates.end()));
    return rates;
}

// `rates` with the named inputs at other rates.
std::vector<std::int32_t> With(std::vector<std::int32_t> rates, const std::map<std::string, std::int32_t>& changes)
{
    const std::vector<SimInputSpec>& inputs = PsgDeviceModel().inputs;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (const auto found = changes.find(inputs[i].name); found != changes.end())
            rates[i] = found->second;
    return rates;
}
} // namespace

class DataThreadLayoutTest : public DataThreadStudyTest
{
protected:
    void WriteRates(const std::string& name, const std::vector<std::int32_t>& rates)
    {
        configPath = JoinPath(home.Path(), name + ".xml");
        ASSERT_TRUE(WriteFileAtomic(configPath, "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" +
                                                    std::string(kSimulatedPsgProgId) + "</ID>" +
                                                    ChannelsXml(PsgDeviceModel(), rates) + "</DEVICE></TOLVANE>"));
        folder = home.Path() + "studies/" + name;
    }
    // A study of the thread's configuration records `seconds`, from its first block, and closes.
    void Record(int seconds)
    {
        StartStudy();
        firstRecorded = -1;
        thread->StartRecording();
        Settle();
        Blocks(seconds * kBps);
        thread->CloseStudyRequest(false);
        Settle();
        ASSERT_EQ(window.notices.back().code, DTN_STUDY_CLOSED);
    }
    // The stored study holds, for every input recorded at `rates`, rate x `seconds` samples of that input
    // as the device sent them; blocks from `lostFrom` on, `lost` of them, as zeros.
    void ExpectStoredInputs(const std::vector<std::int32_t>& rates, int seconds, std::int64_t lostFrom = 0,
                            std::int64_t lost = 0)
    {
        ASSERT_GE(firstRecorded, 0);
        const ComPtr<IQvStudyStore> store = Reopen();
        std::int32_t stored = 0;
        store->GetRecordedSeconds(&stored);
        EXPECT_EQ(stored, seconds);
        ComPtr<IQvChannelList> channels;
        store->GetChannels(channels.Put());
        std::int32_t count = 0;
        channels->Count(&count);
        const std::vector<SimInputSpec>& inputs = PsgDeviceModel().inputs;
        std::int32_t number = 0;
        for (std::size_t input = 0; input < inputs.size(); ++input)
        {
            if (rates[input] == 0)
                continue;
            SCOPED_TRACE(inputs[input].name + " at " + std::to_string(rates[input]) + "/s");
            ComPtr<IQvStoredChannel> channel;
            ASSERT_EQ(channels->Item(Variant(++number), channel.Put()), S_OK);
            BSTR name;
            channel->GetName(&name);
            EXPECT_EQ(name, inputs[input].name);
            std::int32_t rate = 0;
            channel->GetSampleRate(&rate);
            EXPECT_EQ(rate, rates[input]);
            const std::int32_t perBlock = rates[input] / kBps;
            const std::vector<float> samples = ReadAll(channel.Get());
            ASSERT_EQ(samples.size(), static_cast<std::size_t>(seconds * rates[input]));
            for (std::size_t i = 0; i < samples.size(); ++i)
            {
                const auto block = static_cast<std::int64_t>(i) / perBlock;
                const std::optional<float> sent =
                    block >= lostFrom && block < lostFrom + lost
                        ? 0.0f
                        : Device().Sim().SentSample(static_cast<std::int32_t>(input),
                                                    static_cast<std::int32_t>(firstRecorded + block),
                                                    static_cast<std::int32_t>(i % static_cast<std::size_t>(perBlock)));
                ASSERT_TRUE(sent.has_value());
                ASSERT_EQ(samples[i], *sent) << "sample " << i;
            }
        }
        EXPECT_EQ(count, number) << "an input not recorded has no channel";
    }
    std::int32_t DeviceRate(const std::string& name)
    {
        ComPtr<IQvDeviceChannel> channel;
        Device().Sim().GetChannel(InputId(name), channel.Put());
        std::int32_t rate = -1;
        channel->GetSampleRate(&rate);
        return rate;
    }
};

TOLVANE_THREADED_SUITE(DataThreadLayoutTest);

// Each configuration is loaded as New Study loads it, against the same amplifier in turn, recorded for three
// seconds and read back: the device records what the configuration says, or the load fails naming the input.
TEST_F(DataThreadLayoutTest, AStudyHoldsEachInputAtItsConfiguredRateOrTheLoadSaysWhichInputTheDeviceRefused)
{
    struct Case
    {
        const char* what;
        std::vector<std::int32_t> rates;
        std::string refused; // empty: recorded
    };
    const Case cases[] = {
        {"one input raised", With(StartingRates(), {{"F3", 200}}), ""},
        {"every input at its highest rate", HighestRates(), ""},
        {"one lowered", With(HighestRates(), {{"C4", 100}}), ""},
        {"a spare input switched on", With(StartingRates(), {{"Spare 2", 50}}), ""},
        {"an input switched off", StartingRates(), ""},
        {"a rate the device does not offer",
         With(StartingRates(), {{"F3", 500}, {"C3", 300}}),
         "input 3 \"C3\": configured 300/s, the device refused it and records 100/s"},
    };
    Connect(CDataThread::kModeLocal);
    int number = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteRates("case " + std::to_string(++number), c.rates);
        thread->LoadConfiguration(configPath);
        Settle();
        EXPECT_EQ(LastValue(DTN_CONFIG_LOADED), c.refused.empty() ? kConfigLoadOnDevice : kConfigLoadFailed);
        EXPECT_EQ(thread->GetConfigurationError(), c.refused);
        if (!c.refused.empty())
            continue;
        Record(3);
        ExpectStoredInputs(c.rates, 3);
    }
    // The refused configuration left the device as it records: what was written before the refusal is
    // taken back, and the blocks keep the layout of the frames.
    EXPECT_EQ(DeviceRate("F3"), 100);
    EXPECT_EQ(DeviceRate("C3"), 100);
    const std::size_t before = order.size();
    Blocks(kBps);
    EXPECT_EQ(order.size(), before + kBps);
}

// A device reconfigured behind the program's back while a study records: its blocks are not cut into the
// study's channels but stored as lost time, and the log says so once with both lengths.
TEST_F(DataThreadLayoutTest, BlocksOfAnotherLengthAreCountedLostAndNotCut)
{
    LogCapture log;
    const std::vector<std::int32_t> rates = StartingRates();
    std::int32_t words = 1;
    for (const std::int32_t rate : rates)
        words += rate / kBps;
    CreateStudy();
    thread->StartRecording();
    Settle();
    Blocks(kBps);
    ASSERT_TRUE(thread->IsRecording());
    ComPtr<IQvDeviceChannel> f3;
    ASSERT_EQ(Device().Sim().GetChannel(0, f3.Put()), S_OK);
    const auto reconfigure = [&](std::int32_t rate)
    {
        ASSERT_EQ(f3->SetSampleRate(rate), S_OK);
        ASSERT_EQ(Device().Sim().ConfigurationDone(kConfigurationApplied), S_OK);
    };
    reconfigure(500);
    Blocks(kBps / 2);
    reconfigure(100);
    Blocks(kBps / 2 + kBps);
    thread->CloseStudyRequest(false);
    Settle();
    ASSERT_EQ(window.notices.back().code, DTN_STUDY_CLOSED);

    ExpectStoredInputs(rates, 3, kBps, kBps / 2);
    bool misfitReported = false;
    for (const Notice& notice : window.notices)
        if (const auto* range = dynamic_cast<const SLostDataRange*>(notice.record.get()))
            misfitReported = misfitReported || range->m_blocksMisfit;
    EXPECT_TRUE(misfitReported);
    const std::string told = "A data block of " + std::to_string(words + 40) +
                             " words came where the device's configuration lays out " + std::to_string(words);
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, "A data block of "), 1);
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, told), 1);
}

// A device that takes a rate and then records another, or goes over to another block rate, says so only when
// read back: the load fails naming what differs, and the device records on with the settings it had.
TEST_F(DataThreadLayoutTest, ADeviceThatTakesARateAndThenWorksWithAnotherFailsTheLoadAndGetsItsSettingsBack)
{
    const std::vector<std::int32_t> rates = With(StartingRates(), {{"F3", 500}, {"C3", 200}});
    std::int32_t words = 0;
    for (const std::int32_t rate : rates)
        words += rate / kBps;
    struct Case
    {
        const char* what;
        std::int32_t recorded;
        std::int32_t blocksPerSecond;
        std::string told;
    };
    const Case cases[] = {
        {"an input records another rate", 500, 0,
         "input 3 \"C3\": configured 200/s, the device records 500/s"},
        {"the device sends blocks at another block rate", 200, kBps / 2,
         "a data block: configured " + std::to_string(1 + words) + " words, the device sends " +
             std::to_string(1 + 2 * words)},
    };
    Connect(CDataThread::kModeLocal);
    int number = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Device().Sim().DriftRate(InputId("C3"), 200, c.recorded, c.blocksPerSecond);
        WriteRates("drift " + std::to_string(++number), rates);
        thread->LoadConfiguration(configPath);
        Settle();
        EXPECT_EQ(LastValue(DTN_CONFIG_LOADED), 0);
        EXPECT_EQ(thread->GetConfigurationError(), c.told);
        const std::vector<std::int32_t> starting = StartingRates();
        for (std::size_t input = 0; input < starting.size(); ++input)
            EXPECT_EQ(DeviceRate(PsgDeviceModel().inputs[input].name), starting[input])
                << PsgDeviceModel().inputs[input].name;
        const std::size_t before = order.size();
        Blocks(kBps);
        EXPECT_EQ(order.size(), before + kBps) << "the blocks keep the layout of the frames";
        Device().Sim().DriftRate(InputId("C3"), 0, 0, 0);
        Device().Sim().SetBlocksPerSecond(kBps);
    }
}

// A configuration opened while a study records, here of other rates, is only the document's to edit: the
// device keeps the study's layout, also when it asks to be configured again. Once the study is closed the
// device's next request gets the file opened last.
TEST_F(DataThreadLayoutTest, AConfigurationOpenedDuringAStudyReachesTheDeviceOnlyAfterTheStudyCloses)
{
    Connect(CDataThread::kModeLocal);
    StartStudy();
    firstRecorded = -1;
    thread->StartRecording();
    Settle();
    Blocks(kBps);
    const std::string studyFolder = folder;
    WriteRates("raised", With(StartingRates(), {{"F3", 200}, {"C3", 500}}));
    folder = studyFolder;
    thread->LoadConfiguration(configPath);
    Settle();
    EXPECT_EQ(LastValue(DTN_CONFIG_LOADED), kConfigLoadPagesOnly);
    EXPECT_EQ(DeviceRate("F3"), 100) << "opened while the study records";
    Blocks(kBps);
    Device().Sim().RaiseEvent(DEVEVT_RELOAD_CONFIG, 0);
    Pump();
    EXPECT_EQ(DeviceRate("F3"), 100) << "asked for by the device while the study records";
    EXPECT_EQ(DeviceRate("C3"), 100);
    Blocks(kBps);
    thread->CloseStudyRequest(false);
    Settle();
    ASSERT_EQ(window.notices.back().code, DTN_STUDY_CLOSED);
    ExpectStoredInputs(StartingRates(), 3);

    Device().Sim().RaiseEvent(DEVEVT_RELOAD_CONFIG, 0);
    Pump();
    EXPECT_EQ(DeviceRate("F3"), 200) << "asked for by the device after the study closed";
    EXPECT_EQ(DeviceRate("C3"), 500);
}
