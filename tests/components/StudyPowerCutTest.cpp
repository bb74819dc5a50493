#include "components/studystore/QvStudyStore.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string_view>
#include <thread>

// A study after a power cut: the disk keeps only what the store handed to it.
// Named: the tests of this folder are built as one unit.
namespace study_power_cut
{
constexpr std::int32_t kChannels = 4;
constexpr std::int32_t kRate = 256;

// Sample j of channel c as the night writes it: distinct, exact as a float.
float NightSample(std::int32_t channel, std::int64_t j)
{
    return static_cast<float>(channel * 100000 + j);
}

// The files a power cut leaves, by name, and what a completed sync pass had made durable before it.
struct DiskImage
{
    std::map<std::string, std::string> files;
    std::int32_t durableSeconds = 0;
};

// A disk that keeps of each file only what was synced, and of the folder only the names that a folder sync
// (or a save, which syncs it) made durable. After each sync the disk as a power cut would leave it is kept,
// and the order of syncs, renames and cuts is logged.
class PowerCutFiles final : public NamedStudyFiles
{
public:
    int Truncate(int handle, std::int64_t size) override
    {
        Log("cut " + NameOf(handle));
        return StudyFiles::Truncate(handle, size);
    }
    int Sync(int handle) override
    {
        const std::string name = NameOf(handle);
        if (beforeSync)
            beforeSync(name);
        if ((failSyncs && name.ends_with(".f32")) || TakeFailure(name))
        {
            Log("failed sync " + name);
            return EIO;
        }
        // What was written before the sync began is what it makes durable.
        std::string content(static_cast<std::size_t>(std::max<std::int64_t>(StudyFiles::Size(handle), 0)),
                            '\0');
        if (!content.empty() && StudyFiles::Read(handle, 0, content.data(), content.size()) != 0)
            content.clear();
        // The disk here is the model: the real files need not reach the test machine's disk.
        const int failure = 0;
        {
            std::lock_guard lock(m_lock);
            m_log.push_back("sync " + name);
            if (failure == 0)
            {
                m_synced[name] = std::move(content);
                ++m_syncs[name];
                Keep();
            }
        }
        m_changed.notify_all();
        return failure;
    }
    int SyncFolder(const StudyFolder&) override
    {
        const int failure = 0;
        std::lock_guard lock(m_lock);
        m_log.push_back("sync folder");
        if (failure == 0)
        {
            m_durableNames = m_names;
            Keep();
        }
        return failure;
    }
    int SyncFolderEntry(const std::string& path) override
    {
        Log("sync entry " + path);
        return StudyFiles::SyncFolderEntry(path);
    }
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* error) override
    {
        if (!StudyFiles::WriteAtomic(folder, name, text, error))
            return false;
        std::lock_guard lock(m_lock);
        m_log.push_back("save " + name);
        m_names.insert(name);
        m_synced[name] = std::string(text);
        m_durableNames = m_names;
        Keep();
        return true;
    }
    int Rename(const StudyFolder& folder, const std::string& from, const std::string& to) override
    {
        return Renamed(StudyFiles::Rename(folder, from, to), from, to);
    }
    int Replace(const StudyFolder& folder, const std::string& from, const std::string& to) override
    {
        return Renamed(StudyFiles::Replace(folder, from, to), from, to);
    }
    // The name `from` now names nothing and `to` what it named, when the renaming went ahead.
    int Renamed(int failure, const std::string& from, const std::string& to)
    {
        std::lock_guard lock(m_lock);
        if (failure == 0)
        {
            m_log.push_back("rename " + to);
            m_names.erase(from);
            m_names.insert(to);
            if (const auto synced = m_synced.find(from); synced != m_synced.end())
            {
                m_synced[to] = std::move(synced->second);
                m_synced.erase(synced);
            }
        }
        return failure;
    }

    // Images are kept from now on, each with the seconds a completed pass had made durable by then.
    void KeepImages(std::int32_t durableSeconds)
    {
        std::lock_guard lock(m_lock);
        m_keeping = true;
        m_durableSeconds = durableSeconds;
    }
    std::vector<DiskImage> Images() const
    {
        std::lock_guard lock(m_lock);
        return m_images;
    }
    std::vector<std::string> TakeLog()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_log, {});
    }
    int Syncs(const std::string& name) const
    {
        std::lock_guard lock(m_lock);
        const auto found = m_syncs.find(name);
        return found == m_syncs.end() ? 0 : found->second;
    }
    // Waits (bounded) until `name` was synced `wanted()` times, looked at after each sync.
    bool WaitForSyncs(const std::string& name, const std::function<int()>& wanted)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_syncs[name] >= wanted(); });
    }

    // Waits (bounded) until what the file at `path` holds is what the last sync of it, by `name`, made
    // durable, looked at after each sync.
    bool WaitForAllSynced(const std::string& name, const std::string& path)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60),
                                  [&]
                                  {
                                      std::error_code ignored;
                                      return m_synced[name].size() ==
                                             std::filesystem::file_size(path, ignored);
                                  });
    }

    // Called on the syncing thread before each sync, with the file's name.
    std::function<void(const std::string&)> beforeSync;
    // Syncs of sample files fail (a failing disk).
    std::atomic<bool> failSyncs{false};
    // The next `count` syncs of `name` fail; all of them with -1.
    void FailSyncs(const std::string& name, int count)
    {
        std::lock_guard lock(m_lock);
        m_failing[name] = count;
    }

private:
    void Opened(const std::string& name) override
    {
        std::lock_guard lock(m_lock);
        m_names.insert(name);
    }
    void Log(const std::string& line)
    {
        std::lock_guard lock(m_lock);
        m_log.push_back(line);
    }
    bool TakeFailure(const std::string& name)
    {
        std::lock_guard lock(m_lock);
        int& count = m_failing[name];
        if (count == 0)
            return false;
        if (count > 0)
            --count;
        return true;
    }
    // Under m_lock.
    void Keep()
    {
        if (!m_keeping)
            return;
        DiskImage image;
        image.durableSeconds = m_durableSeconds;
        for (const std::string& name : m_durableNames)
        {
            const auto synced = m_synced.find(name);
            image.files[name] = synced == m_synced.end() ? std::string() : synced->second;
        }
        m_images.push_back(std::move(image));
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<std::string> m_names;
    std::set<std::string> m_durableNames;
    std::map<std::string, std::string> m_synced;
    std::map<std::string, int> m_syncs;
    std::map<std::string, int> m_failing;
    std::vector<std::string> m_log;
    bool m_keeping = false;
    std::int32_t m_durableSeconds = 0;
    std::vector<DiskImage> m_images;
};

// The seconds the image's manifest or journal counts: the night only adds seconds, so the most any of them
// counts.
std::int32_t CountedIn(const DiskImage& image)
{
    static const std::regex counted(R"re(recordedSeconds="([0-9]+)")re");
    std::int32_t seconds = 0;
    for (const char* name : {CQvStudyStore::kManifestName, CQvStudyStore::kJournalName})
    {
        const auto file = image.files.find(name);
        if (file == image.files.end())
            continue;
        for (std::sregex_iterator at(file->second.begin(), file->second.end(), counted), end; at != end; ++at)
            seconds = std::max(seconds, std::stoi((*at)[1].str()));
    }
    return seconds;
}

class StudyPowerCutTest : public ::testing::Test
{
protected:
    // A study of kChannels channels at kRate, saved, whose every sync pass has ended.
    void StartNight()
    {
        ASSERT_EQ(store->Create(folder), S_OK);
        WaitForPasses(++requests);
        ComPtr<IQvChannelList> list;
        store->GetChannels(list.Put());
        for (std::int32_t c = 0; c < kChannels; ++c)
        {
            ComPtr<IQvStoredChannel> channel;
            ASSERT_EQ(list->CreateChannel(0, channel.Put()), S_OK);
            channel->SetSampleRate(kRate);
            channels.push_back(channel);
        }
        ASSERT_EQ(store->Save(), S_OK);
        WaitForPasses(++requests);
    }

    // One second of every channel, then its commit (or a save): the writer's hand-over.
    void HandOver(bool save = false)
    {
        // The syncs a save makes itself are no pass's.
        inHandOver = true;
        const std::shared_ptr<void> ended(nullptr, [](void*) { inHandOver = false; });
        const std::int64_t first = std::int64_t{seconds} * kRate;
        for (std::int32_t c = 0; c < kChannels; ++c)
        {
            std::vector<float> second(kRate);
            for (std::int32_t k = 0; k < kRate; ++k)
                second[static_cast<std::size_t>(k)] = NightSample(c, first + k);
            EXPECT_EQ(WriteFloats(channels[static_cast<std::size_t>(c)].Get(), second), S_OK);
        }
        ++seconds;
        store->AddRecordedSeconds(1);
        ++requests;
        EXPECT_EQ(save ? store->Save() : store->Commit(), S_OK);
    }

    // Every pass asked for has ended: a pass serves each commit, one by one.
    void WaitForPasses(int count)
    {
        ASSERT_TRUE(files->WaitForSyncs(CQvStudyStore::kJournalName, [count] { return count; }));
    }
    void WaitForAllPasses()
    {
        ASSERT_TRUE(files->WaitForSyncs(CQvStudyStore::kJournalName, [this] { return requests.load(); }));
    }

    static thread_local bool inHandOver;

    TempHome home;
    std::string folder = home.Path() + "night";
    std::shared_ptr<PowerCutFiles> files = std::make_shared<PowerCutFiles>();
    ComPtr<CQvStudyStore> store = MakeComObject<CQvStudyStore>(files);
    std::vector<ComPtr<IQvStoredChannel>> channels;
    std::atomic<int> requests{0};
    std::atomic<std::int32_t> seconds{0};
};

TOLVANE_THREADED_SUITE(StudyPowerCutTest);

thread_local bool StudyPowerCutTest::inHandOver = false;

// A power cut at any point of a night, also while a hand-over falls between a channel's sync and the
// journal's: the study opens S_OK with the seconds its journal counts, never fewer than a completed pass made
// durable, with its channels of one length and in order; what a channel holds beyond is kept beside by the
// writer that records on, which appends every channel at the same second.
TEST_F(StudyPowerCutTest, APowerCutAtAnyPointLeavesEveryChannelAtTheSecondsTheStudyCounts)
{
    StartNight();
    // Hand-overs by a writer of their own in the middle of a pass: after the second channel's sync, and after
    // every channel's sync before the journal's, committed or saved. They are started by the syncing thread
    // and not waited for there: a pass may hold the study while they would commit.
    int pass = 0, handedOverIn = -1;
    std::mutex started, handing;
    std::vector<std::thread> handOvers;
    files->beforeSync = [&](const std::string& name)
    {
        if (inHandOver)
            return;
        const bool save = name == CQvStudyStore::kJournalName && pass % 4 == 2;
        // One a pass (its channels may be synced twice): each asks for a pass of its own.
        if (((name == CQvStoredChannel::SampleFileName(2) && pass % 4 == 0) ||
             (name == CQvStudyStore::kJournalName && pass % 4 == 1) || save) &&
            std::exchange(handedOverIn, pass) != pass)
        {
            std::lock_guard lock(started);
            handOvers.emplace_back(
                [this, save, &handing]
                {
                    std::lock_guard one(handing);
                    HandOver(save);
                });
        }
        if (name == CQvStudyStore::kJournalName)
            ++pass;
    };
    // Every hand-over ended and the journal on the disk with what it counts: one started before the last
    // pass's journal sync is in the list once that sync is done. (A pass during which an entry was written
    // leaves the journal to the next one.)
    const auto settle = [&]
    {
        for (;;)
        {
            ASSERT_TRUE(files->WaitForAllSynced(CQvStudyStore::kJournalName,
                                                folder + "/" + CQvStudyStore::kJournalName));
            std::vector<std::thread> ended;
            {
                std::lock_guard lock(started);
                ended.swap(handOvers);
            }
            if (ended.empty())
                return;
            for (std::thread& handOver : ended)
                handOver.join();
        }
    };
    files->KeepImages(0);
    for (int i = 0; i < 24; ++i)
    {
        HandOver(i % 6 == 5);
        settle();
        files->KeepImages(seconds);
    }
    files->beforeSync = {};
    const std::vector<DiskImage> images = files->Images();
    ASSERT_GT(images.size(), 100u) << images.size();

    int longerChannels = 0;
    for (std::size_t i = 0; i < images.size(); ++i)
    {
        SCOPED_TRACE("image " + std::to_string(i));
        const DiskImage& image = images[i];
        const std::string cut = home.Path() + "cut" + std::to_string(i);
        std::filesystem::create_directories(cut);
        for (const auto& [name, content] : image.files)
            std::ofstream(cut + "/" + name, std::ios::binary) << content;

        auto reader = MakeComObject<CQvStudyStore>(std::make_shared<PowerCutFiles>());
        const HRESULT opened = reader->Open(cut);
        ASSERT_TRUE(opened == S_OK || opened == S_FALSE) << LastError(reader.Get());
        std::int32_t held = -1;
        reader->GetRecordedSeconds(&held);
        EXPECT_GE(held, image.durableSeconds);
        EXPECT_EQ(ChannelsOffTheStudysLength(reader.Get()), "");
        bool longer = false;
        for (std::int32_t c = 0; c < kChannels; ++c)
        {
            const std::vector<float> samples = ReadAll(ChannelAt(reader.Get(), c + 1).Get());
            for (std::size_t j = 0; j < samples.size(); ++j)
                if (samples[j] != NightSample(c, static_cast<std::int64_t>(j)))
                {
                    ADD_FAILURE() << "channel " << c + 1 << " sample " << j << " is " << samples[j];
                    break;
                }
            const std::size_t kept = static_cast<std::size_t>(held) * kRate * sizeof(float);
            const std::string name = CQvStoredChannel::SampleFileName(c + 1);
            longer = longer || image.files.at(name).size() > kept;
        }
        // The journal went to the disk only after the samples it counts: nothing it counts is missing.
        EXPECT_EQ(held, CountedIn(image));
        EXPECT_EQ(opened, S_OK) << LastError(reader.Get());

        // Recording on: a second more in every channel, each at the study's end.
        for (std::int32_t c = 0; c < kChannels; ++c)
            ASSERT_EQ(WriteFloats(ChannelAt(reader.Get(), c + 1).Get(), std::vector<float>(kRate, -1.0f - c)),
                      S_OK);
        reader->AddRecordedSeconds(1);
        ASSERT_EQ(reader->Commit(), S_OK);
        reader->Close();
        auto again = MakeComObject<CQvStudyStore>(std::make_shared<PowerCutFiles>());
        ASSERT_EQ(again->Open(cut), S_OK) << LastError(again.Get());
        EXPECT_EQ(ChannelsOffTheStudysLength(again.Get()), "");
        for (std::int32_t c = 0; c < kChannels; ++c)
        {
            const std::vector<float> samples = ReadAll(ChannelAt(again.Get(), c + 1).Get());
            EXPECT_EQ(samples.size(), static_cast<std::size_t>(held + 1) * kRate) << "channel " << c + 1;
            if (samples.size() > static_cast<std::size_t>(held) * kRate)
            {
                EXPECT_EQ(samples[static_cast<std::size_t>(held) * kRate], -1.0f - c) << "channel " << c + 1;
            }
        }
        bool keptBeside = false;
        for (const std::string& name : FilesNamed(cut, "channel"))
            keptBeside = keptBeside || name.ends_with(".f32.cut");
        EXPECT_EQ(keptBeside, longer) << "what is cut is kept beside";
        longerChannels += longer;
    }
    // The worst moments were met: some images held samples beyond what they counted.
    EXPECT_GT(longerChannels, 0);
}

// A channel that lost the end of its samples (a disk that kept its length but not its bytes, say): the
// study opens taken back to the seconds every channel holds, and names what it does not read of the others
// and where their writer keeps it.
TEST_F(StudyPowerCutTest, AChannelShortOfTheCountedSecondsTakesTheStudyBackAndNamesWhatIsCut)
{
    StartNight();
    for (int i = 0; i < 3; ++i)
        HandOver();
    ASSERT_EQ(store->Close(), S_OK);
    const std::uintmax_t kept = std::uintmax_t{2} * kRate * sizeof(float);
    std::filesystem::resize_file(folder + "/" + CQvStoredChannel::SampleFileName(1), kept);

    auto reader = MakeComObject<CQvStudyStore>(std::make_shared<PowerCutFiles>());
    ASSERT_EQ(reader->Open(folder), S_FALSE) << LastError(reader.Get());
    std::int32_t held = -1;
    reader->GetRecordedSeconds(&held);
    EXPECT_EQ(held, 2);
    const std::string said = LastError(reader.Get());
    EXPECT_NE(said.find("taken back to the 2 s"), std::string::npos) << said;
    std::set<std::string> cut;
    for (std::int32_t c = 2; c <= kChannels; ++c)
    {
        const std::string name = CQvStoredChannel::SampleFileName(c) + ".cut";
        EXPECT_NE(said.find(name + "\" as the bytes from offset " + std::to_string(kept)), std::string::npos)
            << said;
        cut.insert(name);
    }
    EXPECT_EQ(said.find(CQvStoredChannel::SampleFileName(1) + ".cut"), std::string::npos) << said;
    EXPECT_EQ(ChannelsOffTheStudysLength(reader.Get()), "");

    // Its writer keeps them there before it records on.
    for (std::int32_t c = 1; c <= kChannels; ++c)
        ASSERT_EQ(WriteFloats(ChannelAt(reader.Get(), c).Get(), std::vector<float>(kRate)), S_OK);
    EXPECT_EQ(reader->Close(), S_OK);
    std::set<std::string> beside;
    for (const std::string& name : FilesNamed(folder, "channel"))
        if (name.ends_with(".cut"))
        {
            beside.insert(name);
            const std::vector<KeptPiece> pieces = KeptPieces(folder + "/" + name);
            EXPECT_TRUE(pieces.size() == 1 && pieces[0].from == static_cast<std::int64_t>(kept)) << name;
        }
    EXPECT_EQ(beside, cut);
}

// A reader's files, whose study's writer commits while the reader opens it: `meanwhile` runs once, when the
// reader reaches `step`: "journal", the journal opened for reading after every channel's size was read, or
// "list", the folder listed after the journal was read.
class WriterBetweenStepsFiles final : public StudyFiles
{
public:
    int OpenForReading(const StudyFolder& folder, const std::string& name) override
    {
        if (name == CQvStudyStore::kJournalName)
            Meanwhile("journal");
        return StudyFiles::OpenForReading(folder, name);
    }
    bool List(const StudyFolder& folder, std::vector<std::string>* names) override
    {
        Meanwhile("list");
        return StudyFiles::List(folder, names);
    }

    std::string_view step;
    std::function<void()> meanwhile;

private:
    void Meanwhile(std::string_view at)
    {
        if (meanwhile && step == at)
            std::exchange(meanwhile, {})();
    }
};

// A reader that opens the study while its writer records, the writer committing a hand-over between the
// reader's steps, is told of no power cut: it opens S_OK with the seconds of the journal it read, every
// channel at their length.
TEST_F(StudyPowerCutTest, AReaderOpeningWhileItsWriterCommitsIsToldOfNoPowerCut)
{
    StartNight();
    HandOver();
    for (const std::string_view step : {"journal", "list"})
    {
        SCOPED_TRACE(step);
        auto readerFiles = std::make_shared<WriterBetweenStepsFiles>();
        readerFiles->step = step;
        readerFiles->meanwhile = [this] { HandOver(); };
        auto reader = MakeComObject<CQvStudyStore>(readerFiles);
        EXPECT_EQ(reader->Open(folder), S_OK) << LastError(reader.Get());
        EXPECT_FALSE(readerFiles->meanwhile) << "the writer committed meanwhile";
        std::int32_t held = -1;
        reader->GetRecordedSeconds(&held);
        EXPECT_EQ(held, step == "journal" ? seconds.load() : seconds - 1);
        EXPECT_EQ(ChannelsOffTheStudysLength(reader.Get()), "");
        EXPECT_EQ(reader->Close(), S_OK);
    }
}

// A sample file whose sync fails is tried again by the next pass and said meanwhile; a close that cannot
// make the samples durable does not report success.
TEST_F(StudyPowerCutTest, ASampleFileThatCannotBeSyncedIsTriedAgainAndSaid)
{
    StartNight();
    files->failSyncs = true;
    HandOver();
    const std::string said = "the samples of channel 1 could not be handed to the disk";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (LastError(store.Get()).find(said) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(LastError(store.Get()).find(said), std::string::npos) << LastError(store.Get());
    ASSERT_EQ(files->Syncs(CQvStoredChannel::SampleFileName(1)), 0);
    // Nor is the journal that counts those samples made durable before them.
    EXPECT_EQ(files->Syncs(CQvStudyStore::kJournalName), requests - 1);

    // Nothing more is written to the channels: the next pass tries their files again all the same.
    files->failSyncs = false;
    store->SetValue("Note", Variant("later"));
    ++requests;
    ASSERT_EQ(store->Commit(), S_OK);
    WaitForPasses(requests - 1);
    for (std::int32_t c = 1; c <= kChannels; ++c)
        EXPECT_EQ(files->Syncs(CQvStoredChannel::SampleFileName(c)), 1) << "channel " << c;

    files->failSyncs = true;
    HandOver();
    EXPECT_EQ(store->Close(), E_FAIL);
    EXPECT_NE(LastError(store.Get()).find("could not be handed to the disk"), std::string::npos)
        << LastError(store.Get());
}

// A close tries once more what a pass could not hand to the disk, the samples or the journal that counts
// them: it says success only when that try makes the study durable, and names what is not otherwise.
TEST_F(StudyPowerCutTest, ACloseTriesAFailedSyncAgainAndSaysWhenItStillFails)
{
    struct Case
    {
        std::string file;
        int failures;
        HRESULT closed;
        const char* said;
    };
    const std::string samples = CQvStoredChannel::SampleFileName(1);
    const Case cases[] = {
        {samples, 1, S_OK, ""},
        {samples, -1, E_FAIL, "the samples of channel 1 could not be handed to the disk"},
        {CQvStudyStore::kJournalName, 1, S_OK, ""},
        {CQvStudyStore::kJournalName, -1, E_FAIL, "the study's journal could not be handed to the disk"},
    };
    int night = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file + " failing " + std::to_string(c.failures));
        folder = home.Path() + "night" + std::to_string(++night);
        store = MakeComObject<CQvStudyStore>(files);
        channels.clear();
        seconds = 0;
        requests = files->Syncs(CQvStudyStore::kJournalName);
        StartNight();
        const int synced = files->Syncs(c.file);
        files->FailSyncs(c.file, c.failures);
        // One pass, whose first sync of the file fails; the close's try is the only one after it.
        HandOver();
        EXPECT_EQ(store->Close(), c.closed) << LastError(store.Get());
        files->FailSyncs(c.file, 0);
        if (c.closed == S_OK)
        {
            EXPECT_EQ(files->Syncs(c.file), synced + 1) << "tried again";
        }
        else
        {
            EXPECT_NE(LastError(store.Get()).find(c.said), std::string::npos) << LastError(store.Get());
            EXPECT_NE(LastError(store.Get()).find("may not survive a power cut"), std::string::npos);
        }
    }
}

// Whether `steps` come in `log` in this order (others between them).
::testing::AssertionResult InOrder(const std::vector<std::string>& log, const std::vector<std::string>& steps)
{
    auto at = log.begin();
    for (const std::string& step : steps)
    {
        at = std::find(at, log.end(), step);
        if (at == log.end())
        {
            std::string all;
            for (const std::string& line : log)
                all += line + "; ";
            return ::testing::AssertionFailure() << "no \"" << step << "\" in order in: " << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// The folder is synced where a name in it must survive a power cut: after a cut's copy is named, before the
// file is cut; and after channel files were made, before the journal entry that describes them. A new
// study's folder, and each folder made with it, is named for good in its parent before it is written to.
TEST_F(StudyPowerCutTest, TheFolderIsSyncedWhereANameMustSurviveAPowerCut)
{
    const std::string ward = home.Path() + "ward";
    folder = ward + "/night";
    files->TakeLog();
    StartNight();
    EXPECT_TRUE(InOrder(files->TakeLog(), {"sync entry " + folder, "sync entry " + ward,
                                           std::string("sync ") + CQvStudyStore::kJournalName}));
    HandOver();
    WaitForAllPasses();
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> steps;
    };
    const std::string samples = CQvStoredChannel::SampleFileName(1);
    const Case cases[] = {
        {"a cut keeps a copy",
         [&] { ASSERT_EQ(channels[0]->SetSampleCount(kRate / 2), S_OK); },
         {"rename " + samples + ".cut", "sync folder", "cut " + samples}},
        {"a channel is made",
         [&]
         {
             ComPtr<IQvChannelList> list;
             store->GetChannels(list.Put());
             ComPtr<IQvStoredChannel> channel;
             ASSERT_EQ(list->CreateChannel(0, channel.Put()), S_OK);
             ++requests;
             ASSERT_EQ(store->Commit(), S_OK);
             WaitForAllPasses();
         },
         {"sync folder", std::string("sync ") + CQvStudyStore::kJournalName}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        files->TakeLog();
        c.act();
        EXPECT_TRUE(InOrder(files->TakeLog(), c.steps));
    }
}
} // namespace study_power_cut
