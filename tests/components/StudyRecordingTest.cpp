#include "components/interfaces/Montage.h"
#include "components/montage/MontageClasses.h"
#include "components/studystore/QvStudyStore.h"
#include "components/studystore/StudyStoreClasses.h"
#include "foundation/SettingsAccessors.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/com/ClassRegistry.h"
#include "recording/RecordingConfig.h"
#include "recording/Study.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/ReplacedFiles.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <regex>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

// A study recorded through the study object into the real study store, read back as a reviewer would.
using ::testing::ElementsAre;

namespace
{
constexpr std::int32_t kBlocksPerSecond = 10;
const std::vector<std::int32_t> kRates = {100, 10};

std::unique_ptr<CRecordingConfig> NightConfig()
{
    auto config = std::make_unique<CRecordingConfig>(kBlocksPerSecond);
    config->AddChannel(CChannelInfo(0, "C3", kRates[0], "V", 0.0005f, 0.3f, 0, "", 0, kChannelSynchronous, 0,
                                    0, {}, 0, false));
    config->AddChannel(CChannelInfo(1, "SpO2", kRates[1], "%", 100.0f, 0.0f, 0, "", 1, kChannelSynchronous,
                                    100, 0, {}, 0, false));
    config->SetCompression(1);
    config->SetScoring(0, 0);
    return config;
}

// Sample k of channel c in block n: distinct for every sample of a night, and exact as a float.
float SampleValue(std::size_t channel, std::int64_t block, std::int32_t k)
{
    return static_cast<float>(static_cast<std::int64_t>(channel) * 4000000 + block * 10 + k);
}

std::vector<std::uint32_t> Frame(std::int32_t number)
{
    std::vector<std::uint32_t> words{static_cast<std::uint32_t>(number)};
    for (std::size_t c = 0; c < kRates.size(); ++c)
    {
        for (std::int32_t k = 0; k < kRates[c] / kBlocksPerSecond; ++k)
        {
            const float value = SampleValue(c, number, k);
            std::uint32_t word;
            std::memcpy(&word, &value, sizeof word);
            words.push_back(word);
        }
    }
    return words;
}

std::vector<float> ReadAll(IQvStudyStore* store, std::int32_t number)
{
    const ComPtr<IQvStoredChannel> channel = ChannelAt(store, number);
    return channel ? ::ReadAll(channel.Get()) : std::vector<float>();
}

// Whether the samples are the first blocks of the channel's recording, in order.
::testing::AssertionResult AreRecordedBlocks(const std::vector<float>& samples, std::size_t channel)
{
    const std::int32_t perBlock = kRates[channel] / kBlocksPerSecond;
    if (samples.size() % static_cast<std::size_t>(perBlock) != 0)
        return ::testing::AssertionFailure() << samples.size() << " samples is not a whole number of blocks";
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        const float expected = SampleValue(channel, static_cast<std::int64_t>(i) / perBlock,
                                           static_cast<std::int32_t>(i % static_cast<std::size_t>(perBlock)));
        if (samples[i] != expected)
            return ::testing::AssertionFailure()
                   << "sample " << i << " is " << samples[i] << ", not " << expected;
    }
    return ::testing::AssertionSuccess();
}

// `count` blocks recorded on into a study taken up again (frames from 10000 on, a tick apart), each stored.
void RecordOn(CStudy& study, std::int32_t count)
{
    ASSERT_TRUE(study.SetRecording(true, std::chrono::system_clock::now() + std::chrono::hours(1)));
    for (std::int32_t n = 0; n < count; ++n)
    {
        int status = -1;
        bool appended = false;
        study.WriteBlock(Frame(10000 + n), static_cast<std::uint32_t>(n), &status, &appended);
        ASSERT_EQ(status, CStudy::kDiskOk) << "frame " << n;
    }
    ASSERT_TRUE(study.SetRecording(false, {}));
}

class StudyRecordingTest : public ::testing::Test
{
protected:
    StudyRecordingTest()
    {
        RegisterMontageClasses(&registry);
        RegisterStudyStoreClasses(&registry);
        ComPtr<IQvMontage> montage;
        registry.CreateInstance(kMontageProgId, &montage);
        montage->Save(layout);
    }

    SStudyServices Services()
    {
        SStudyServices services;
        services.registry = &registry;
        services.freeSpaceMB = freeSpaceMB;
        services.tick = [this] { return tick; };
        return services;
    }

    // A new study in `folder`, recording; in the given study object, or one from the registry.
    std::unique_ptr<CStudy> StartRecording(ComPtr<IQvStudyStore>* store)
    {
        ComPtr<IQvStudyServer> server;
        ComPtr<IQvStudySettings> settings;
        registry.CreateInstance(kStudyServerProgId, &server);
        registry.CreateInstance(kStudySettingsProgId, &settings);
        if (!*store)
            registry.CreateInstance(kStudyStoreProgId, store);
        const std::string text = "<PATIENT><ROOTPATH>" + folder + "</ROOTPATH></PATIENT>";
        auto study = std::make_unique<CStudy>(text, NightConfig(), layout, Services());
        if (!study->ApplyStudySettings(server.Get(), store->Get(), settings.Get(), 0) ||
            !study->CreateStudyFiles(store->Get()) ||
            !study->SetRecording(true, std::chrono::system_clock::now()))
            return nullptr;
        return study;
    }

    TempHome home;
    std::int64_t tick = 5000;
    // The free space the study reads (empty: the computer's own).
    std::function<std::int32_t(const std::string&)> freeSpaceMB = [](const std::string&) { return 100000; };
    std::string layout = home.Path() + "night.pol.xml";
    std::string folder = home.Path() + "studies/night";
    ClassRegistry registry;
};

TOLVANE_THREADED_SUITE(StudyRecordingTest);

TEST_F(StudyRecordingTest, ARecordedStudyReopensAndReadsBackExactly)
{
    constexpr std::int32_t kFrames = 173; // 17.3 s: three hand-overs, two whole seconds at the stop
    {
        ComPtr<IQvStudyStore> store;
        auto study = StartRecording(&store);
        ASSERT_TRUE(study);
        for (std::int32_t n = 0; n < kFrames; ++n)
        {
            int status = -1;
            bool appended = false;
            study->WriteBlock(Frame(n), static_cast<std::uint32_t>(n * 100), &status, &appended);
            ASSERT_EQ(status, CStudy::kDiskOk);
        }
        ASSERT_TRUE(study->SetRecording(false, {}));
        EXPECT_EQ(study->GetRecordedSeconds(), 17);
    }

    auto store = ComPtr<IQvStudyStore>();
    registry.CreateInstance(CLSID_QvStudyStore, &store);
    ASSERT_EQ(store->Open(folder), S_OK);
    CStudy reopened("", NightConfig(), layout, Services());
    ASSERT_TRUE(reopened.OpenStudyFiles(store.Get()));
    EXPECT_EQ(reopened.GetWriterCount(), 2);
    for (std::size_t c = 0; c < kRates.size(); ++c)
    {
        const std::vector<float> samples = ReadAll(store.Get(), static_cast<std::int32_t>(c) + 1);
        EXPECT_EQ(samples.size(), static_cast<std::size_t>(17 * kRates[c]));
        EXPECT_TRUE(AreRecordedBlocks(samples, c));
    }
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 17);
    Variant value;
    store->GetValue("StagingMode", &value);
    EXPECT_EQ(value, Variant("AASM"));
    store->GetValue("NOTCHVALUE", &value);
    EXPECT_EQ(value, Variant(std::int32_t{50}));
    std::string text;
    store->GetMontageText(&text);
    EXPECT_NE(text.find("<"), std::string::npos);
}

// A channel whose stored description cannot be read opens as a stand-in: when the study is taken up again
// nothing is written to it, the tick log says so, and the other channel records as before.
TEST_F(StudyRecordingTest, AChannelTheStoreCouldNotReadIsLeftOutAndTheOthersRecord)
{
    {
        ComPtr<IQvStudyStore> store;
        auto study = StartRecording(&store);
        ASSERT_TRUE(study);
        for (std::int32_t n = 0; n < 20; ++n)
        {
            int status = -1;
            bool appended = false;
            study->WriteBlock(Frame(n), static_cast<std::uint32_t>(n * 100), &status, &appended);
        }
        ASSERT_TRUE(study->SetRecording(false, {}));
    }
    const std::string manifestPath = folder + "/" + CQvStudyStore::kManifestName;
    const std::string manifest = ReadWholeFile(manifestPath);
    const std::string damaged =
        std::regex_replace(manifest, std::regex(R"((name="C3" type="\d+") rate="100")"), "$1 rate=\"fast\"");
    ASSERT_NE(damaged, manifest);
    ASSERT_TRUE(WriteFileAtomic(manifestPath, damaged));
    const std::string unread = ReadWholeFile(folder + "/channel001.f32");

    ComPtr<IQvStudyStore> store;
    registry.CreateInstance(CLSID_QvStudyStore, &store);
    ASSERT_EQ(store->Open(folder), S_FALSE);
    CStudy reopened("", NightConfig(), layout, Services());
    ASSERT_TRUE(reopened.OpenStudyFiles(store.Get()));
    RecordOn(reopened, 60);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(reopened.IsWritingHealthy());
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 8);
    const std::vector<float> spo2 = ReadAll(store.Get(), 2);
    ASSERT_EQ(spo2.size(), static_cast<std::size_t>(8 * kRates[1]));
    EXPECT_EQ(spo2[static_cast<std::size_t>(2 * kRates[1])], SampleValue(1, 10000, 0));
    EXPECT_EQ(ReadWholeFile(folder + "/channel001.f32"), unread);
    std::string wide;
    for (const char ch : std::string("Channel 1 is not recorded"))
        wide += std::string{ch, '\0'};
    EXPECT_NE(ReadWholeFile(folder + "/" + CStudy::kTickLogName).find(wide), std::string::npos);
}

// A study whose second input was made after its first save (the store allows it), and whose journal entry
// describing it reached the disk while its files' names did not: the store's open makes the channel anew as
// long as the study, and taken up again it records on at the study's second like the first.
TEST_F(StudyRecordingTest, AChannelMadeAnewByTheOpenRecordsOnAtTheStudysSecond)
{
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(folder), S_OK);
        ComPtr<IQvChannelList> channels;
        store->GetChannels(channels.Put());
        // Seconds of the night's blocks of the channel's input, from second `from` on.
        const auto record = [&](std::size_t c, std::int32_t from, std::int32_t seconds)
        {
            std::vector<float> samples;
            for (std::int32_t block = from * kBlocksPerSecond; block < (from + seconds) * kBlocksPerSecond;
                 ++block)
                for (std::int32_t k = 0; k < kRates[c] / kBlocksPerSecond; ++k)
                    samples.push_back(SampleValue(c, block, k));
            return WriteFloats(ChannelAt(store.Get(), static_cast<std::int32_t>(c) + 1).Get(), samples);
        };
        const auto add = [&](std::size_t c)
        {
            ComPtr<IQvStoredChannel> channel;
            ASSERT_EQ(channels->CreateChannel(0, channel.Put()), S_OK);
            channel->SetType(1);
            channel->SetSampleRate(kRates[c]);
        };
        add(0);
        ASSERT_EQ(store->Save(), S_OK);
        ASSERT_EQ(record(0, 0, 3), S_OK);
        store->AddRecordedSeconds(3);
        ASSERT_EQ(store->Commit(), S_OK);
        add(1);
        ASSERT_EQ(record(1, 0, 3), S_OK);
        for (std::size_t c = 0; c < kRates.size(); ++c)
            ASSERT_EQ(record(c, 3, 1), S_OK);
        store->AddRecordedSeconds(1);
        ASSERT_EQ(store->Commit(), S_OK);
        ASSERT_EQ(store->Close(), S_OK);
    }
    for (const char* kind : {".f32", ".packets"})
        std::filesystem::remove(folder + "/channel002" + kind);

    ComPtr<IQvStudyStore> store;
    registry.CreateInstance(CLSID_QvStudyStore, &store);
    ASSERT_EQ(store->Open(folder), S_FALSE);
    EXPECT_NE(LastError(store.Get()).find("channel002.f32\" is made anew"), std::string::npos)
        << LastError(store.Get());
    CStudy reopened("", NightConfig(), layout, Services());
    ASSERT_TRUE(reopened.OpenStudyFiles(store.Get()));
    EXPECT_EQ(reopened.GetTakenBack(), "");
    RecordOn(reopened, 20);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(reopened.IsWritingHealthy());
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 6);
    EXPECT_EQ(ChannelsOffTheStudysLength(store.Get()), "");
    const std::vector<float> c3 = ReadAll(store.Get(), 1);
    ASSERT_EQ(c3.size(), static_cast<std::size_t>(6 * kRates[0]));
    EXPECT_TRUE(AreRecordedBlocks({c3.begin(), c3.begin() + 4 * kRates[0]}, 0));
    EXPECT_EQ(c3[static_cast<std::size_t>(4 * kRates[0])], SampleValue(0, 10000, 0));
    const std::vector<float> spo2 = ReadAll(store.Get(), 2);
    ASSERT_EQ(spo2.size(), static_cast<std::size_t>(6 * kRates[1]));
    EXPECT_EQ(std::vector<float>(spo2.begin(), spo2.begin() + 4 * kRates[1]),
              std::vector<float>(static_cast<std::size_t>(4 * kRates[1])))
        << "the stand-in of the samples lost";
    EXPECT_EQ(spo2[static_cast<std::size_t>(4 * kRates[1])], SampleValue(1, 10000, 0));
    ASSERT_EQ(store->Close(), S_OK);
}

// A study whose second channel the disk left 1.5 s short, taken up again: it records on from the 4 s both
// channels hold, with no sample made up, and says what was taken back where the technician is told. A study
// that stores what each channel held was held by its store's open already: taking it up changes nothing.
TEST_F(StudyRecordingTest, AReopenedStudyRecordsOnFromWhatEveryChannelHoldsWithNothingMadeUp)
{
    for (const bool counted : {false, true})
    {
        SCOPED_TRACE(counted ? "counts stored" : "an older writer's study, without counts");
        std::filesystem::remove_all(folder);
        {
            ComPtr<IQvStudyStore> store;
            auto study = StartRecording(&store);
            ASSERT_TRUE(study);
            for (std::int32_t n = 0; n < 60; ++n)
            {
                int status = -1;
                bool appended = false;
                study->WriteBlock(Frame(n), static_cast<std::uint32_t>(n * 100), &status, &appended);
            }
            ASSERT_TRUE(study->SetRecording(false, {}));
            ASSERT_EQ(store->Close(), S_OK);
        }
        // Everything in the manifest, which an older writer wrote without the channels' counts.
        {
            ComPtr<IQvStudyStore> store;
            registry.CreateInstance(CLSID_QvStudyStore, &store);
            ASSERT_EQ(store->Open(folder), S_OK);
            ASSERT_EQ(store->Save(), S_OK);
            ASSERT_EQ(store->Close(), S_OK);
        }
        const std::string manifestPath = folder + "/" + CQvStudyStore::kManifestName;
        const std::string manifest = ReadWholeFile(manifestPath);
        if (!counted)
        {
            const std::string older = std::regex_replace(manifest, std::regex(R"( samples="[^"]*")"), "");
            ASSERT_NE(older, manifest);
            ASSERT_TRUE(WriteFileAtomic(manifestPath, older));
        }
        std::filesystem::resize_file(folder + "/channel002.f32", 45 * sizeof(float));

        ComPtr<IQvStudyStore> store;
        registry.CreateInstance(CLSID_QvStudyStore, &store);
        ASSERT_EQ(store->Open(folder), counted ? S_FALSE : S_OK) << LastError(store.Get());
        const std::string logPath = folder + "/" + CStudy::kTickLogName;
        const std::string logBefore = ReadWholeFile(logPath);
        CStudy reopened("", NightConfig(), layout, Services());
        ASSERT_TRUE(reopened.OpenStudyFiles(store.Get()));
        std::int32_t seconds = 0;
        store->GetRecordedSeconds(&seconds);
        EXPECT_EQ(seconds, 4);
        if (counted)
            EXPECT_EQ(reopened.GetTakenBack(), "");
        else
            EXPECT_NE(reopened.GetTakenBack().find("taken back to the 4 s"), std::string::npos)
                << reopened.GetTakenBack();
        std::string equalised;
        for (const char ch : std::string("equalised"))
            equalised += std::string{ch, '\0'};
        EXPECT_EQ(ReadWholeFile(logPath).find(equalised, logBefore.size()) != std::string::npos, !counted);

        ASSERT_TRUE(reopened.SetRecording(true, std::chrono::system_clock::now() + std::chrono::hours(1)));
        for (std::int32_t n = 0; n < 20; ++n)
        {
            int status = -1;
            bool appended = false;
            reopened.WriteBlock(Frame(10000 + n), static_cast<std::uint32_t>(n), &status, &appended);
        }
        ASSERT_TRUE(reopened.SetRecording(false, {}));
        store->GetRecordedSeconds(&seconds);
        EXPECT_EQ(seconds, 6);
        for (std::size_t c = 0; c < kRates.size(); ++c)
        {
            SCOPED_TRACE("channel " + std::to_string(c + 1));
            const std::vector<float> samples = ReadAll(store.Get(), static_cast<std::int32_t>(c) + 1);
            const std::size_t resumed = static_cast<std::size_t>(4 * kRates[c]);
            ASSERT_EQ(samples.size(), static_cast<std::size_t>(6 * kRates[c]));
            EXPECT_TRUE(
                AreRecordedBlocks({samples.begin(), samples.begin() + static_cast<long>(resumed)}, c));
            EXPECT_EQ(samples[resumed], SampleValue(c, 10000, 0));
        }
        ASSERT_EQ(store->Close(), S_OK);
    }
}

// A disk that fills up in the night: writing pauses with status 2, what was stored before reads back, and a
// hand-over the disk took only part of is completed whole once room is back.
class FillingFiles final : public StudyFiles
{
public:
    int Append(int handle, const void* data, std::size_t size) override
    {
        if (size > budget)
            return ENOSPC;
        budget -= size;
        return StudyFiles::Append(handle, data, size);
    }

    std::size_t budget = 0;
};

TEST_F(StudyRecordingTest, ADiskThatFillsUpStopsWritingAndKeepsWhatWasStored)
{
    auto files = std::make_shared<FillingFiles>();
    // Room for two hand-overs of both channels and the first channel's third.
    files->budget = (2 * 5 * (kRates[0] + kRates[1]) + 5 * kRates[0]) * sizeof(float);
    {
        ComPtr<IQvStudyStore> store(MakeComObject<CQvStudyStore>(files).Get());
        auto study = StartRecording(&store);
        ASSERT_TRUE(study);
        int status = -1;
        bool appended = false;
        for (std::int32_t n = 0; n < 200; ++n)
            study->WriteBlock(Frame(n), static_cast<std::uint32_t>(n), &status, &appended);
        EXPECT_EQ(status, CStudy::kDiskFull);
        EXPECT_TRUE(study->IsWritingHealthy());
        EXPECT_EQ(study->GetRecordedSeconds(), 10);
        // Room is freed before the study closes: the second channel gets the third hand-over too.
        files->budget = std::numeric_limits<std::size_t>::max();
        ASSERT_TRUE(study->SetRecording(false, {}));
    }
    ComPtr<IQvStudyStore> store;
    registry.CreateInstance(kStudyStoreProgId, &store);
    ASSERT_EQ(store->Open(folder), S_OK);
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 15);
    // Both channels end at the fifteen seconds counted, nothing given back and nothing lost.
    const std::size_t expected[] = {15 * 100, 15 * 10};
    for (std::size_t c = 0; c < kRates.size(); ++c)
    {
        SCOPED_TRACE(c);
        const std::vector<float> samples = ReadAll(store.Get(), static_cast<std::int32_t>(c) + 1);
        EXPECT_EQ(samples.size(), expected[c]);
        EXPECT_TRUE(AreRecordedBlocks(samples, c));
    }
}

// A program killed in the middle of a night leaves every sample it handed over readable, and a manifest
// that opens, even when the kill falls on a save.
TEST_F(StudyRecordingTest, AStudyLeftByAKilledProgramReopensWithEverySampleHandedOver)
{
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(progress[0]);
        ComPtr<IQvStudyStore> store;
        auto study = StartRecording(&store);
        if (!study)
            ::_exit(2);
        ComPtr<IQvStudyList> events;
        store->GetUserEvents(events.Put());
        for (std::int32_t n = 0; n < 1000000; ++n)
        {
            int status = 0;
            bool appended = false;
            study->WriteBlock(Frame(n), static_cast<std::uint32_t>(n), &status, &appended);
            if ((n + 1) % (5 * kBlocksPerSecond) == 0)
            {
                ComPtr<IUnknown> item;
                events->CreateItem(item.Put());
                QueryAs<IQvStudyRecord>(item.Get())->SetValue("Value", Variant(n));
                events->Add(item.Get());
                store->Save();
                const std::int32_t handedOver = n + 1;
                if (::write(progress[1], &handedOver, sizeof handedOver) != sizeof handedOver)
                    ::_exit(3);
            }
        }
        ::_exit(0);
    }
    ::close(progress[1]);
    std::int32_t handedOver = 0;
    for (int reports = 0; reports < 20; ++reports)
        ASSERT_TRUE(ReadReport(progress[0], &handedOver)) << "the recording child stopped or hangs";
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(progress[0]);
    EXPECT_TRUE(WIFSIGNALED(status));

    ComPtr<IQvStudyStore> store;
    registry.CreateInstance(kStudyStoreProgId, &store);
    ASSERT_EQ(store->Open(folder), S_OK) << [&]
    {
        std::string error;
        store->GetLastError(&error);
        return error;
    }();
    CStudy reopened("", NightConfig(), layout, Services());
    ASSERT_TRUE(reopened.OpenStudyFiles(store.Get()));
    for (std::size_t c = 0; c < kRates.size(); ++c)
    {
        SCOPED_TRACE(c);
        const std::vector<float> samples = ReadAll(store.Get(), static_cast<std::int32_t>(c) + 1);
        EXPECT_GE(samples.size(), static_cast<std::size_t>(handedOver * kRates[c] / kBlocksPerSecond));
        EXPECT_TRUE(AreRecordedBlocks(samples, c));
    }
    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    std::int32_t count = 0;
    events->Count(&count);
    EXPECT_GE(count, 19);
}

Variant ValueOf(IUnknown* item, const char* name)
{
    Variant value;
    QueryAs<IQvStudyRecord>(item)->GetValue(name, &value);
    return value;
}

// Every record of a list as "name=value" pairs of the names asked for, those it has.
std::vector<std::string> Table(IQvStudyList* list, std::initializer_list<const char*> names)
{
    std::vector<std::string> rows;
    std::int32_t count = 0;
    list->Count(&count);
    for (std::int32_t i = 1; i <= count; ++i)
    {
        ComPtr<IUnknown> item;
        list->Item(Variant(i), item.Put());
        std::string row;
        for (const char* name : names)
        {
            const Variant value = ValueOf(item.Get(), name);
            if (!value.IsEmpty())
                row += std::string(row.empty() ? "" : " ") + name + "=" + value.ToText();
        }
        rows.push_back(row);
    }
    return rows;
}

TEST_F(StudyRecordingTest, EveryKindOfEventIsStoredAtItsTimeWithItsValues)
{
    ComPtr<IQvMontage> montage;
    registry.CreateInstance(kMontageProgId, &montage);
    std::string montageText;
    montage->SaveToText(&montageText);
    {
        ComPtr<IQvStudyStore> store;
        auto study = StartRecording(&store);
        ASSERT_TRUE(study);
        tick += 10250;
        ASSERT_EQ(study->GetRecordingTime(), 10.25);
        study->AddImpedanceReading(study->GetRecordingTime(), -1, 7.5f, -1.0f);
        study->AddUserEvent(2, study->GetRecordingTime(), "Snoring", 0);
        study->SetUserName("tech2");
        study->AddUserEvent(6, 11.0, "not kept", 3);
        study->AddImpedanceReading(12.0, 0, 4.0f, 2.5f);
        study->AddCalibrationEvent(12.0, "not calibrating");
        study->AddScoredEvent(12, 1.5, 4.0, 2, 3, 250);
        study->AddSimpleEvent(13, 5.0, 6.0);
        study->AddBilevelEntry({1, 2, 3, 4, 5, 6, 7, 8}, "titration");
        ASSERT_TRUE(study->SetRecording(false, {}));
        // Not recording: time 0, and no user event for the montage change.
        study->AddBilevelEntry({8, 7, 6, 5, 4, 3, 2, 1}, "after");
        study->AddMontageChange(montageText, "Later");
        study->AddUserEvent(2, 13.0, "not recording", 0);
        store->Save();
    }
    ComPtr<IQvStudyStore> store;
    registry.CreateInstance(kStudyStoreProgId, &store);
    ASSERT_EQ(store->Open(folder), S_OK);
    ComPtr<IQvStudyList> list;
    store->GetUserEvents(list.Put());
    EXPECT_THAT(Table(list.Get(),
                      {"Type", "Time", "Text", "User", "Value", "ChannelIndex", "Impedance", "RefImpedance"}),
                ElementsAre("Type=26 Time=5248 ChannelIndex=0 Impedance=7.5", "Type=2 Time=5248 Text=Snoring",
                            "Type=6 Time=5632 Value=3",
                            "Type=27 Time=6144 User=tech2 ChannelIndex=1 Impedance=4 RefImpedance=2.5"));
    store->GetCalibrationEvents(list.Put());
    EXPECT_TRUE(Table(list.Get(), {"Type"}).empty());
    const ComPtr<IQvScoring> scoring = FirstScoring(store.Get());
    scoring->GetScoredEvents(list.Put());
    EXPECT_THAT(Table(list.Get(), {"Type", "Start", "End", "Flag", "FirstCode", "SecondCode", "Value"}),
                ElementsAre("Type=12 Start=1.5 End=4 Flag=0 FirstCode=2 SecondCode=3 Value=2.5",
                            "Type=13 Start=5 End=6"));
    store->GetBilevelEntries(list.Put());
    EXPECT_THAT(Table(list.Get(), {"Time", "Value1", "Value2", "Value3", "Value8", "Text"}),
                ElementsAre("Time=5248 Value1=1 Value2=2 Value3=3 Value8=8 Text=titration",
                            "Time=0 Value1=8 Value2=7 Value3=6 Value8=1 Text=after"));
    store->GetMontageChanges(list.Put());
    EXPECT_THAT(Table(list.Get(), {"Time"}), ElementsAre("Time=0"));
}

// A note or an entry a person confirmed is in the journal as soon as it is made: a program killed before the
// next hand-over or save still has it. The study is read by a second object while the first still holds it,
// as after a kill.
// Blocks that come in behind the clock: the time the study stamps a value or a reading with runs on with the
// clock and is not taken back when the late blocks are counted.
TEST_F(StudyRecordingTest, TheRecordingTimeNeverStepsBackWhenTheBlocksComeLate)
{
    ComPtr<IQvStudyStore> store;
    auto study = StartRecording(&store);
    ASSERT_TRUE(study);
    double last = 0;
    for (std::int32_t n = 0; n < 16 * kBlocksPerSecond; ++n)
    {
        tick += 1000 / kBlocksPerSecond + (n % 7 == 3 ? 400 : 0);
        const double before = study->GetRecordingTime();
        EXPECT_GE(before, last) << "before block " << n;
        int status = -1;
        bool appended = false;
        study->WriteBlock(Frame(n), static_cast<std::uint32_t>(tick), &status, &appended);
        ASSERT_EQ(status, CStudy::kDiskOk);
        last = study->GetRecordingTime();
        EXPECT_GE(last, before) << "after block " << n;
    }
    EXPECT_EQ(study->GetRecordedSeconds(), 15);
    // A recording started again has a time line of its own.
    ASSERT_TRUE(study->SetRecording(false, {}));
    EXPECT_EQ(study->GetRecordingTime(), 0.0);
    ASSERT_TRUE(study->SetRecording(true, std::chrono::system_clock::now()));
    EXPECT_LT(study->GetRecordingTime(), last);
}

TEST_F(StudyRecordingTest, APersonsNoteAndBilevelEntryAreKeptAtOnce)
{
    ComPtr<IQvStudyStore> store;
    auto study = StartRecording(&store);
    ASSERT_TRUE(study);
    tick += 2000;
    study->AddUserEvent(1, study->GetRecordingTime(), "Patient turned", 0);
    study->AddBilevelEntry({10, 5, 2, 8, 12, 4, 6, 3}, "mask refitted");
    ComPtr<IQvStudyStore> reader;
    registry.CreateInstance(kStudyStoreProgId, &reader);
    ASSERT_EQ(reader->Open(folder), S_OK);
    ComPtr<IQvStudyList> list;
    reader->GetUserEvents(list.Put());
    EXPECT_THAT(Table(list.Get(), {"Type", "Text"}), ElementsAre("Type=1 Text=Patient turned"));
    reader->GetBilevelEntries(list.Put());
    EXPECT_THAT(Table(list.Get(), {"Value1", "Text"}), ElementsAre("Value1=10 Text=mask refitted"));
}

TEST_F(StudyRecordingTest, SummaryValuesGoToTheirPositionsAndLightToTheEpochFlags)
{
    {
        ComPtr<IQvStudyStore> store;
        auto study = StartRecording(&store);
        ASSERT_TRUE(study);
        std::vector<float> values(CStudy::kSummaryValues);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(i) * 10.0f + 2.5f;
        // Epochs 0 to 4 are added blank, then epoch 5; rewriting epoch 1 changes it in place.
        study->WriteSummaryRecords(5, values, 1);
        std::vector<float> second(values.size(), 1.4f);
        study->WriteSummaryRecords(1, second, 1);
        const float position = 2.9f;
        study->WritePositionSummary(7, {&position, 1});
        // Values a field cannot hold: beyond 16 bits they are the nearest it holds, not a number blank.
        std::vector<float> unfit(values.size(), std::numeric_limits<float>::quiet_NaN());
        unfit[0] = 1e9f;
        unfit[1] = -1e9f;
        study->WriteSummaryRecords(6, unfit, 1);
        // Light: 35 s gives epoch 0 (on); 95 s gives epoch 1 the earlier value and epoch 2 the new one (off).
        const auto packet = [](double time, double value)
        {
            SafeArray* array = SafeArray::CreateVector(VT_R8, 0, 2);
            array->PutElement({0}, &time);
            array->PutElement({1}, &value);
            return Variant::Array(array);
        };
        study->LightFromPacket(packet(35.0, 1.0));
        study->LightFromPacket(packet(95.0, 0.0));
        const float off = 0.0f;
        study->SetLightFlags(0, {&off, 1}); // a zero never clears the bit
        ASSERT_TRUE(study->SetRecording(false, {}));
    }
    ComPtr<IQvStudyStore> store;
    registry.CreateInstance(kStudyStoreProgId, &store);
    ASSERT_EQ(store->Open(folder), S_OK);
    ComPtr<IQvStudyList> records;
    store->GetSummaryRecords(2, records.Put());
    std::int32_t count = 0;
    records->Count(&count);
    ASSERT_EQ(count, 8);
    const auto field = [&](std::int32_t number, std::int32_t position)
    {
        ComPtr<IUnknown> item;
        records->Item(Variant(number), item.Put());
        std::int16_t value = -1;
        QueryAs<IQvSummaryRecord>(item.Get())->GetField(position, &value);
        return value;
    };
    // Value i of the record at the position of its column; counts round half up, the last five truncate.
    const std::pair<std::int32_t, std::int16_t> epoch5[] = {
        {8, 3},    {10, 13},  {12, 23},  {14, 33},  {16, 43},  {18, 53},  {20, 63},
        {22, 73},  {24, 83},  {48, 93},  {44, 103}, {52, 113}, {32, 123}, {34, 133},
        {46, 143}, {42, 152}, {28, 162}, {58, 172}, {54, 182}, {56, 192}};
    for (const auto& [position, value] : epoch5)
        EXPECT_EQ(field(6, position), value) << "position " << position;
    EXPECT_EQ(field(2, 8), 1);
    EXPECT_EQ(field(2, 42), 1);
    EXPECT_EQ(field(1, 8), 0);
    EXPECT_EQ(field(7, 58), 0);
    EXPECT_EQ(field(7, 8), 32767);
    EXPECT_EQ(field(7, 10), -32768);
    EXPECT_EQ(field(7, 12), 0);
    EXPECT_EQ(field(8, 58), 2);
    EXPECT_EQ(field(8, 8), 0);

    const ComPtr<IQvScoring> scoring = FirstScoring(store.Get());
    ComPtr<IQvEpochFlags> flags;
    scoring->GetEpochFlags(flags.Put());
    std::vector<int> light;
    for (std::int32_t epoch = 0; epoch < 3; ++epoch)
    {
        std::uint8_t flag = 0;
        flags->GetFlag(epoch, &flag);
        light.push_back(flag);
    }
    EXPECT_THAT(light, ElementsAre(0x80, 0x80, 0));
}

// Files that kill the program at a chosen call: the n-th append (a channel's samples or a journal entry; half
// of it is written first), or the n-th manifest save (after leaving part of the save's temporary file).
class KillingFiles final : public StudyFiles
{
public:
    int Append(int handle, const void* data, std::size_t size) override
    {
        if (++appends == killAtAppend)
        {
            StudyFiles::Append(handle, data, size / 2);
            ::kill(::getpid(), SIGKILL);
        }
        return StudyFiles::Append(handle, data, size);
    }
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* error) override
    {
        if (++saves == killAtSave)
        {
            std::FILE* file = std::fopen(folder.PathOf(name + ".tmp-Kill01").c_str(), "wb");
            std::fwrite(text.data(), 1, text.size() / 2, file);
            std::fclose(file);
            ::kill(::getpid(), SIGKILL);
        }
        return StudyFiles::WriteAtomic(folder, name, text, error);
    }

    int appends = 0;
    int saves = 0;
    int killAtAppend = -1;
    int killAtSave = -1;
};

// Where a night is killed: at an append or a save of the study's files (inside the call), after a frame
// (between calls), or from outside at whatever point the recording child has reached.
struct KillPoint
{
    enum Kind
    {
        AtAppend,
        AtSave,
        AfterFrame,
        FromOutside
    } kind;
    int index;
};

std::string Describe(const KillPoint& point)
{
    static const char* const kinds[] = {"append", "save", "after frame", "from outside after frame"};
    return std::string(kinds[point.kind]) + " " + std::to_string(point.index);
}

// A night recorded through the study object and killed: the study reopens (or, killed while it was being
// created, is created again) with bit-exact samples, every channel of the length of the seconds it counts,
// the events and summaries older than the last hand-over, and recording goes on with the channels aligned.
// Per hand-over the files see three appends: the two channels' samples and the journal entry.
TEST_F(StudyRecordingTest, AKilledNightReopensWithEverythingOlderThanItsLastHandOver)
{
    constexpr std::int32_t kFrames = 400;
    constexpr std::int32_t kFramesPerHandOver = 5 * kBlocksPerSecond;
    std::vector<KillPoint> points = {
        {KillPoint::AtSave, 1},       // the creation's first manifest
        {KillPoint::AtSave, 2},       // the manifest with the channels
        {KillPoint::AtSave, 3},       // the first segment
        {KillPoint::AtAppend, 2},     // the second channel of the first hand-over
        {KillPoint::AtAppend, 3 * 4}, // the journal entry of the fourth hand-over
        {KillPoint::FromOutside, 150},
    };
    std::mt19937 random(53);
    for (int i = 0; i < 3; ++i)
        points.push_back({KillPoint::AtAppend, std::uniform_int_distribution<int>(1, 3 * 7)(random)});
    points.push_back({KillPoint::AfterFrame, std::uniform_int_distribution<int>(0, kFrames - 1)(random)});
    for (const KillPoint& point : points)
    {
        SCOPED_TRACE(Describe(point));
        std::filesystem::remove_all(folder);
        int progress[2], go[2];
        ASSERT_EQ(::pipe(progress), 0);
        ASSERT_EQ(::pipe(go), 0);
        TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::close(progress[0]);
            ::close(go[1]);
            auto files = std::make_shared<KillingFiles>();
            files->killAtAppend = point.kind == KillPoint::AtAppend ? point.index : -1;
            files->killAtSave = point.kind == KillPoint::AtSave ? point.index : -1;
            ComPtr<IQvStudyStore> store(MakeComObject<CQvStudyStore>(files).Get());
            auto study = StartRecording(&store);
            if (!study)
                ::_exit(2);
            std::vector<float> summary(CStudy::kSummaryValues);
            for (std::int32_t n = 0; n < kFrames; ++n)
            {
                tick += 100;
                int status = 0;
                bool appended = false;
                study->WriteBlock(Frame(n), static_cast<std::uint32_t>(tick), &status, &appended);
                if (n % kBlocksPerSecond == kBlocksPerSecond - 1)
                {
                    const std::int32_t second = n / kBlocksPerSecond;
                    study->AddUserEvent(6, study->GetRecordingTime(), "", second);
                    summary[0] = static_cast<float>(second);
                    study->WriteSummaryRecords(second, summary, 1);
                }
                if (::write(progress[1], &n, sizeof n) != sizeof n)
                    ::_exit(3);
                if (point.kind == KillPoint::AfterFrame && n == point.index)
                    ::kill(::getpid(), SIGKILL);
                // From outside the child goes on only when told, then at a millisecond a frame, so that the
                // kill finds it recording.
                char byte = 0;
                if (point.kind == KillPoint::FromOutside && n == point.index && ::read(go[0], &byte, 1) != 1)
                    ::_exit(4);
                if (point.kind == KillPoint::FromOutside && n >= point.index)
                    ::usleep(1000);
            }
            ::_exit(0);
        }
        ::close(progress[1]);
        ::close(go[0]);
        std::int32_t last = -1, report = 0;
        while (ReadReport(progress[0], &report))
        {
            last = report;
            if (point.kind == KillPoint::FromOutside && report == point.index)
            {
                ASSERT_EQ(::write(go[1], "g", 1), 1);
                ::usleep(20000);
                ::kill(child, SIGKILL);
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(progress[0]);
        ::close(go[1]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself";

        ComPtr<IQvStudyStore> store;
        registry.CreateInstance(kStudyStoreProgId, &store);
        CStudy reopened("", NightConfig(), layout, Services());
        const bool opened = SUCCEEDED(store->Open(folder));
        std::vector<std::size_t> left; // what the killed program left of each channel
        for (std::size_t c = 0; opened && c < kRates.size(); ++c)
            left.push_back(ReadAll(store.Get(), static_cast<std::int32_t>(c) + 1).size());
        if (!opened || !reopened.OpenStudyFiles(store.Get()))
        {
            // Killed while it was being created, before its channels were saved: nothing of it was
            // confirmed, and the same folder is made into a study again.
            ASSERT_EQ(last, -1) << "a study that recorded does not open";
            ComPtr<IQvStudyStore> again;
            EXPECT_NE(StartRecording(&again), nullptr) << "a creation cut short is made again";
            continue;
        }
        std::int32_t seconds = -1;
        store->GetRecordedSeconds(&seconds);
        // Frames 0 .. last were processed; a kill from outside may fall after the next frame's hand-over.
        const std::int32_t handOvers = (last + 1) / kFramesPerHandOver;
        EXPECT_GE(seconds, 5 * handOvers);
        EXPECT_LE(seconds, 5 * ((last + 2) / kFramesPerHandOver));
        const std::string log = ReadWholeFile(folder + "/" + CStudy::kTickLogName);
        for (std::size_t c = 0; c < kRates.size(); ++c)
        {
            const std::vector<float> samples = ReadAll(store.Get(), static_cast<std::int32_t>(c) + 1);
            EXPECT_EQ(samples.size(), static_cast<std::size_t>(seconds * kRates[c])) << "channel " << c + 1;
            EXPECT_TRUE(AreRecordedBlocks(samples, c));
            // The tick log (UTF-16) tells of every channel that was cut.
            const std::string line = "Channel " + std::to_string(c + 1) + " equalised";
            std::string wide;
            for (const char ch : line)
                wide += std::string{ch, '\0'};
            EXPECT_EQ(log.find(wide) != std::string::npos, left[c] != samples.size()) << line;
        }
        // An event and a summary a second; those of the seconds before the last hand-over are kept, in order.
        ComPtr<IQvStudyList> events;
        store->GetUserEvents(events.Put());
        const std::vector<std::string> values = Table(events.Get(), {"Value"});
        EXPECT_GE(static_cast<std::int32_t>(values.size()), std::max(0, seconds - 1));
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(values[i], "Value=" + std::to_string(i));
        ComPtr<IQvStudyList> summaries;
        store->GetSummaryRecords(2, summaries.Put());
        std::int32_t summaryCount = 0;
        summaries->Count(&summaryCount);
        EXPECT_GE(summaryCount, std::max(0, seconds - 1));

        // Recording goes on; every channel stays as long as the seconds stored.
        ASSERT_TRUE(reopened.SetRecording(true, std::chrono::system_clock::now() + std::chrono::hours(1)));
        for (std::int32_t n = 0; n < 60; ++n)
        {
            int writeStatus = 0;
            bool appended = false;
            reopened.WriteBlock(Frame(10000 + n), static_cast<std::uint32_t>(n), &writeStatus, &appended);
        }
        ASSERT_TRUE(reopened.SetRecording(false, {}));
        std::int32_t after = 0;
        store->GetRecordedSeconds(&after);
        EXPECT_EQ(after, seconds + 6);
        // The resumed segment starts within the study's day, also when the kill came before its start
        // time was saved.
        EXPECT_GE(reopened.GetRecordedSeconds(), seconds + 6);
        EXPECT_LT(reopened.GetRecordedSeconds(), seconds + 6 + 2 * 3600);
        for (std::size_t c = 0; c < kRates.size(); ++c)
        {
            const std::vector<float> samples = ReadAll(store.Get(), static_cast<std::int32_t>(c) + 1);
            EXPECT_EQ(samples.size(), static_cast<std::size_t>(after * kRates[c])) << "channel " << c + 1;
            if (samples.size() > static_cast<std::size_t>(seconds * kRates[c]))
            {
                EXPECT_EQ(samples[static_cast<std::size_t>(seconds * kRates[c])], SampleValue(c, 10000, 0));
            }
        }
    }
}

// A small disk for a study: a tmpfs mounted for the test (tests run as root), or where mounting is refused,
// files that count the room left and a free-space query that answers from it.
class SmallDisk
{
public:
    SmallDisk(const std::string& path, std::int64_t room) : m_path(path)
    {
        std::filesystem::create_directories(path);
        const std::string options = "size=" + std::to_string(room + (1 << 20));
        m_mounted = ::mount("tolvane-test", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (m_mounted)
            Leave(room);
        else
            m_files->budget = static_cast<std::size_t>(room);
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    std::shared_ptr<StudyFiles> Files() const
    {
        return m_mounted ? DefaultStudyFiles() : std::static_pointer_cast<StudyFiles>(m_files);
    }
    // The free-space query a study is given: the computer's own on the tmpfs.
    std::function<std::int32_t(const std::string&)> FreeSpace() const
    {
        if (m_mounted)
            return {};
        return [files = m_files](const std::string&)
        { return static_cast<std::int32_t>(files->budget >> 20); };
    }
    // The disk fills up (mounted only): ballast leaves `room` bytes free.
    void Leave(std::int64_t room)
    {
        // Manifests that saves replaced give their space back once released: measured after that.
        WaitForReplacedFiles();
        struct statvfs info = {};
        ::statvfs(m_path.c_str(), &info);
        const auto free = static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
        std::FILE* file = std::fopen(Ballast().c_str(), "ab");
        std::vector<char> zeros(1 << 16, 'x');
        for (std::int64_t left = free - room; left > 0; left -= static_cast<std::int64_t>(zeros.size()))
            std::fwrite(zeros.data(), 1, static_cast<std::size_t>(std::min<std::int64_t>(left, zeros.size())),
                        file);
        std::fclose(file);
    }
    // Room comes back.
    void Free(std::int64_t bytes)
    {
        if (m_mounted)
            std::filesystem::resize_file(Ballast(), std::filesystem::file_size(Ballast()) - bytes);
        else
            m_files->budget += static_cast<std::size_t>(bytes);
    }

private:
    std::string Ballast() const { return m_path + "/ballast"; }

    std::string m_path;
    bool m_mounted = false;
    std::shared_ptr<FillingFiles> m_files = std::make_shared<FillingFiles>();
};

// A disk that fills up in the night: writing stops at the full threshold and keeps the reserve, so that the
// closing save succeeds and the channels end equal with every event and second; when room comes back the
// recording goes on in a new segment.
TEST_F(StudyRecordingTest, AFullDiskKeepsItsReserveForTheClosingSaveAndWritingGoesOnWhenRoomIsBack)
{
    SetDiskFullThreshold(2);
    SetDiskLowThreshold(3);
    // Above the low threshold once the new study's journal holds its room ahead.
    SmallDisk disk(home.Path() + "disk", 3 * (1 << 20) + (1 << 19) + CStudyJournal::kRoom);
    RecordProperty("disk", disk.Mounted() ? "tmpfs" : "simulated");
    folder = home.Path() + "disk/night";
    ComPtr<IQvStudyStore> store(MakeComObject<CQvStudyStore>(disk.Files()).Get());
    auto freeSpace = disk.FreeSpace();
    SStudyServices services = Services();
    services.freeSpaceMB = freeSpace;
    ComPtr<IQvStudyServer> server;
    ComPtr<IQvStudySettings> settings;
    registry.CreateInstance(kStudyServerProgId, &server);
    registry.CreateInstance(kStudySettingsProgId, &settings);
    CStudy study("<PATIENT><ROOTPATH>" + folder + "</ROOTPATH></PATIENT>", NightConfig(), layout, services);
    ASSERT_TRUE(study.ApplyStudySettings(server.Get(), store.Get(), settings.Get(), 0));
    ASSERT_TRUE(study.CreateStudyFiles(store.Get()));
    ASSERT_TRUE(study.SetRecording(true, std::chrono::system_clock::now()));
    const auto write = [&](std::int32_t n)
    {
        tick += 100;
        int status = -1;
        bool appended = false;
        study.WriteBlock(Frame(n), static_cast<std::uint32_t>(tick), &status, &appended);
        if (n % kBlocksPerSecond == kBlocksPerSecond - 1)
            study.AddUserEvent(6, study.GetRecordingTime(), "", n / kBlocksPerSecond);
        return status;
    };
    std::int32_t n = 0;
    std::vector<int> statuses;
    for (int status = 0; status != CStudy::kDiskFull && n < 200000; ++n)
    {
        status = write(n);
        if (statuses.empty() || statuses.back() != status)
            statuses.push_back(status);
    }
    EXPECT_THAT(statuses, ElementsAre(CStudy::kDiskOk, CStudy::kDiskLow, CStudy::kDiskFull));
    const std::int32_t full = study.GetRecordedSeconds();
    for (std::int32_t k = 0; k < 100; ++k, ++n)
        EXPECT_EQ(write(n), CStudy::kDiskFull);
    EXPECT_EQ(study.GetRecordedSeconds(), full) << "nothing is written while the disk is full";
    // Room comes back: the recording goes on at the next whole second, in a new segment.
    disk.Free(1 << 20);
    std::int32_t resumed = -1;
    for (std::int32_t k = 0; k < 200; ++k, ++n)
        if (write(n) != CStudy::kDiskFull && resumed < 0)
            resumed = n;
    EXPECT_GE(resumed, 0);
    EXPECT_TRUE(study.SetRecording(false, {})) << "the closing save found its reserve";

    ComPtr<IQvStudyStore> reopened;
    registry.CreateInstance(kStudyStoreProgId, &reopened);
    ASSERT_EQ(reopened->Open(folder), S_OK);
    std::int32_t seconds = 0;
    reopened->GetRecordedSeconds(&seconds);
    EXPECT_GT(seconds, full);
    for (std::size_t c = 0; c < kRates.size(); ++c)
        EXPECT_EQ(ReadAll(reopened.Get(), static_cast<std::int32_t>(c) + 1).size(),
                  static_cast<std::size_t>(seconds * kRates[c]))
            << "channel " << c + 1;
    ComPtr<IQvStudyList> list;
    reopened->GetSegments(list.Put());
    EXPECT_EQ(Table(list.Get(), {"Start"}).size(), 2u);
    reopened->GetUserEvents(list.Put());
    std::int32_t events = 0;
    list->Count(&events);
    EXPECT_GE(events, full);
}

// What a person confirms while the disk is full (notes, a bi-level entry, a montage change) is on the disk at
// once, in the room the study's journal holds for it: a program killed then still has all of it, and every
// channel holds exactly the seconds the study counts. The study is read by a second object while the first
// still holds it, as after a kill.
TEST_F(StudyRecordingTest, WhatAPersonConfirmsOnAFullDiskSurvivesAKill)
{
    SetDiskFullThreshold(1);
    SetDiskLowThreshold(0);
    SmallDisk disk(home.Path() + "disk", 4 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << "a disk that really fills needs a tmpfs mounted as root";
    folder = home.Path() + "disk/night";
    freeSpaceMB = disk.FreeSpace();
    std::string montageText;
    {
        ComPtr<IQvMontage> montage;
        registry.CreateInstance(kMontageProgId, &montage);
        montage->SaveToText(&montageText);
    }
    ComPtr<IQvStudyStore> store;
    auto study = StartRecording(&store);
    ASSERT_TRUE(study);
    std::int32_t n = 0;
    const auto record = [&](std::int32_t seconds)
    {
        int status = -1;
        for (const std::int32_t end = n + seconds * kBlocksPerSecond; n < end; ++n)
        {
            tick += 1000 / kBlocksPerSecond;
            bool appended = false;
            study->WriteBlock(Frame(n), static_cast<std::uint32_t>(tick), &status, &appended);
        }
        return status;
    };
    ASSERT_EQ(record(12), CStudy::kDiskOk);
    disk.Leave(4096);
    std::vector<std::string> notes;
    // The study reads the disk full from the next second on: each note's commit has the journal's room only.
    for (std::int32_t k = 0; k < 12; ++k)
    {
        notes.push_back("Note " + std::to_string(k) + ": " + std::string(300, 'a' + static_cast<char>(k)));
        study->AddUserEvent(CStudy::kNoteEvent, study->GetRecordingTime(), notes.back(), 0);
        record(1);
    }
    EXPECT_EQ(record(1), CStudy::kDiskFull);
    study->AddBilevelEntry({10, 5, 2, 8, 12, 4, 6, 3}, "mask refitted");
    study->AddMontageChange(montageText, "Full disk");
    for (const SNoteFate& note : study->TakeNoteNews())
        EXPECT_EQ(note.fate, SNoteFate::kStored) << note.text;

    ComPtr<IQvStudyStore> reader;
    registry.CreateInstance(kStudyStoreProgId, &reader);
    ASSERT_EQ(reader->Open(folder), S_OK) << LastError(reader.Get());
    ComPtr<IQvStudyList> list;
    reader->GetUserEvents(list.Put());
    std::vector<std::string> kept;
    for (const std::string& row : Table(list.Get(), {"Type", "Text"}))
        if (row.starts_with("Type=1 ") || row.starts_with("Type=15 "))
            kept.push_back(row);
    std::vector<std::string> confirmed;
    for (const std::string& note : notes)
        confirmed.push_back("Type=1 Text=" + note);
    confirmed.push_back("Type=15 Text=Full disk");
    EXPECT_EQ(kept, confirmed);
    reader->GetBilevelEntries(list.Put());
    EXPECT_THAT(Table(list.Get(), {"Text"}), ElementsAre("Text=mask refitted"));
    reader->GetMontageChanges(list.Put());
    EXPECT_THAT(Table(list.Get(), {"Montage"}), ElementsAre("Montage=" + montageText));
    std::int32_t seconds = 0;
    reader->GetRecordedSeconds(&seconds);
    EXPECT_GE(seconds, 12);
    for (std::size_t c = 0; c < kRates.size(); ++c)
    {
        const auto number = static_cast<std::int32_t>(c) + 1;
        EXPECT_EQ(std::filesystem::file_size(folder + "/" + CQvStoredChannel::SampleFileName(number)),
                  static_cast<std::uintmax_t>(seconds * kRates[c]) * sizeof(float))
            << "channel " << number;
    }
}

// Once the room the journal holds is used up on a full disk, what it cannot take is named in the last of
// that room, each item once: the next open says so, and says nothing more once a later commit took it all.
TEST_F(StudyRecordingTest, WhatAFullDiskKeptOutOfTheJournalIsNamedAtTheNextOpen)
{
    SmallDisk disk(home.Path() + "disk", 4 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << "a disk that really fills needs a tmpfs mounted as root";
    folder = home.Path() + "disk/night";
    const auto store = MakeComObject<CQvStudyStore>();
    ASSERT_TRUE(CreateWithChannel(store.Get(), folder)) << LastError(store.Get());
    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    disk.Leave(0);
    const auto note = [&](std::int32_t k)
    {
        const ComPtr<IQvStudyRecord> record = AddRecord(events.Get());
        // An event's time counts 1/512 s: note k at k minutes and k seconds.
        record->SetValue("Time", Variant(k * 61 * 512 + 100));
        record->SetValue("Text", Variant("Note " + std::to_string(k) + " " + std::string(40000, 'x')));
        return store->Commit();
    };
    std::int32_t taken = 0;
    while (taken < 100 && note(taken) == S_OK)
        ++taken;
    EXPECT_GE(taken, 20) << "the room held takes some twenty notes of 40 KB";
    EXPECT_EQ(note(taken + 1), STG_E_MEDIUMFULL);
    // A montage change keeps whole seconds.
    ComPtr<IQvStudyList> changes;
    store->GetMontageChanges(changes.Put());
    AddRecord(changes.Get())->SetValue("Time", Variant(3725));
    EXPECT_EQ(store->Commit(), STG_E_MEDIUMFULL);
    const auto open = [&](HRESULT expected)
    {
        ComPtr<IQvStudyStore> reader;
        registry.CreateInstance(kStudyStoreProgId, &reader);
        EXPECT_EQ(reader->Open(folder), expected);
        return LastError(reader.Get());
    };
    const std::string said = open(S_FALSE);
    const std::string xs = std::string(80 - std::to_string(taken).size() - 6, 'x') + "...\"";
    for (const std::int32_t k : {taken, taken + 1})
    {
        const std::string named =
            "event \"Note " + std::to_string(k) + " " + xs + " of study time " + FormatDuration(k * 61);
        const std::size_t at = said.find(named);
        EXPECT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.find(named, at + 1), std::string::npos) << "named once: " << said;
    }
    EXPECT_NE(said.find("montage change of study time 1:02:05"), std::string::npos) << said;
    EXPECT_EQ(said.find("Note " + std::to_string(taken - 1) + " "), std::string::npos) << said;
    disk.Free(2 << 20);
    ASSERT_EQ(store->Commit(), S_OK) << LastError(store.Get());
    EXPECT_EQ(open(S_OK), "");
    store->Close();
    struct stat journal = {};
    ASSERT_EQ(::stat((folder + "/" + CQvStudyStore::kJournalName).c_str(), &journal), 0);
    EXPECT_LE(journal.st_blocks * 512, (journal.st_size + 4095) / 4096 * 4096)
        << "a closed study's journal holds no space beyond its end";
}

// The journal takes entries where the file system holds space ahead and where it cannot, and a closed
// study's journal holds none beyond its end.
TEST_F(StudyRecordingTest, TheJournalTakesEntriesWithAndWithoutSpaceHeldAheadAndGivesItBackAtClose)
{
    struct FilesWithoutReserve final : StudyFiles
    {
        int Reserve(int, std::int64_t, std::int64_t) override { return EOPNOTSUPP; }
    };
    const std::pair<const char*, std::shared_ptr<StudyFiles>> cases[] = {
        {"held", DefaultStudyFiles()}, {"not held", std::make_shared<FilesWithoutReserve>()}};
    for (const auto& [space, files] : cases)
    {
        SCOPED_TRACE(space);
        const std::string study = folder + "-" + space;
        const auto store = MakeComObject<CQvStudyStore>(files);
        ASSERT_TRUE(CreateWithChannel(store.Get(), study)) << LastError(store.Get());
        ComPtr<IQvStudyList> events;
        store->GetUserEvents(events.Put());
        AddRecord(events.Get())->SetValue("Text", Variant("Lights out"));
        ASSERT_EQ(store->Commit(), S_OK) << LastError(store.Get());
        ComPtr<IQvStudyStore> reader;
        registry.CreateInstance(kStudyStoreProgId, &reader);
        ASSERT_EQ(reader->Open(study), S_OK) << LastError(reader.Get());
        reader->GetUserEvents(events.Put());
        EXPECT_THAT(Table(events.Get(), {"Text"}), ElementsAre("Text=Lights out"));
        store->Close();
        struct stat journal = {};
        ASSERT_EQ(::stat((study + "/" + CQvStudyStore::kJournalName).c_str(), &journal), 0);
        EXPECT_LE(journal.st_blocks * 512, (journal.st_size + 4095) / 4096 * 4096);
    }
}
} // namespace
