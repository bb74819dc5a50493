#include "components/studystore/QvStudyStore.h"
#include "platform/TextUtil.h"
#include "tests/components/PowerCutFiles.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string_view>
#include <thread>

// A study after a power cut: the disk keeps only what the store handed to it.
namespace study_power_cut
{
constexpr std::int32_t kChannels = 4;
constexpr std::int32_t kRate = 256;

// Sample j of channel c as the night writes it: distinct, never zero, exact as a float.
float NightSample(std::int32_t channel, std::int64_t j)
{
    return static_cast<float>(channel * 100000 + j + 1);
}

// The whole entries of a journal's bytes, as a reader finds them (after damage too): each its length in
// digits, a line feed, a <COMMIT> document of that length and a line feed.
std::vector<std::string> WholeEntries(const std::string& journal)
{
    std::vector<std::string> entries;
    for (std::size_t mark = journal.find("\n<COMMIT"); mark != std::string::npos;
         mark = journal.find("\n<COMMIT", mark + 1))
    {
        std::size_t digits = mark;
        while (digits > 0 && mark - digits < 9 &&
               std::isdigit(static_cast<unsigned char>(journal[digits - 1])))
            --digits;
        if (digits == mark)
            continue;
        const std::size_t length = std::stoull(journal.substr(digits, mark - digits));
        const std::size_t end = mark + 1 + length;
        if (end < journal.size() && journal[end] == '\n' &&
            std::string_view(journal).substr(mark + 1, length).ends_with("</COMMIT>"))
            entries.push_back(journal.substr(mark + 1, length));
    }
    return entries;
}

// The seconds an image counts as a reader reads it: its manifest's, and those of the whole entries of the
// manifest's generation in its journal.
std::int32_t CountedByWholeEntries(const DiskImage& image)
{
    static const std::regex counted(R"re(recordedSeconds="([0-9]+)")re");
    static const std::regex generation(R"re(journal="([0-9]+)")re");
    static const std::regex entryGeneration(R"re(^<COMMIT generation="([0-9]+)")re");
    const std::string& manifest = image.files.at(CQvStudyStore::kManifestName);
    std::smatch match;
    std::int32_t seconds = 0;
    if (std::regex_search(manifest, match, counted))
        seconds = std::stoi(match[1].str());
    const std::string current = std::regex_search(manifest, match, generation) ? match[1].str() : "";
    const auto journal = image.files.find(CQvStudyStore::kJournalName);
    for (const std::string& entry :
         journal == image.files.end() ? std::vector<std::string>() : WholeEntries(journal->second))
        if (std::regex_search(entry, match, entryGeneration) && match[1].str() == current &&
            std::regex_search(entry, match, counted))
            seconds = std::max(seconds, std::stoi(match[1].str()));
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
        for (std::int32_t c = 0; c < static_cast<std::int32_t>(channels.size()); ++c)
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

    // A channel made mid-night, in step: it holds the night's seconds before it records on with the others.
    void AddChannelInStep()
    {
        ComPtr<IQvChannelList> list;
        store->GetChannels(list.Put());
        ComPtr<IQvStoredChannel> channel;
        ASSERT_EQ(list->CreateChannel(0, channel.Put()), S_OK);
        channel->SetSampleRate(kRate);
        const auto c = static_cast<std::int32_t>(channels.size());
        std::vector<float> caughtUp(static_cast<std::size_t>(seconds) * kRate);
        for (std::size_t j = 0; j < caughtUp.size(); ++j)
            caughtUp[j] = NightSample(c, static_cast<std::int64_t>(j));
        ASSERT_EQ(WriteFloats(channel.Get(), caughtUp), S_OK);
        channels.push_back(channel);
    }

    // The disk as a power cut right after the last cut of the file `name` may leave it: what was synced, and
    // the file at its new length.
    DiskImage RightAfterTheLastCut(const std::string& name)
    {
        const std::vector<FileStep> steps = files->Steps();
        const auto cut = std::find_if(steps.rbegin(), steps.rend(),
                                      [&](const FileStep& step)
                                      { return step.kind == FileStep::Cut && step.name == name; });
        EXPECT_NE(cut, steps.rend()) << name << " was not cut";
        WrittenDisk disk;
        for (auto step = steps.begin(); step != cut.base(); ++step)
            disk.Take(*step);
        DiskImage image = disk.Synced();
        if (cut != steps.rend())
            image.files[name].resize(static_cast<std::size_t>(cut->at));
        return image;
    }

    // The image's files in a folder of that name; its path.
    std::string WriteImage(const DiskImage& image, const std::string& name)
    {
        const std::string path = home.Path() + name;
        std::filesystem::create_directories(path);
        for (const auto& [file, content] : image.files)
            std::ofstream(path + "/" + file, std::ios::binary) << content;
        return path;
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

// A hunt, not a test, for the two tests of a power cut at any point, which then print their figures:
// TOLVANE_POWER_CUT_SEED=S draws the unordered disks from seed S, and TOLVANE_POWER_CUT_FAILING=1 makes syncs
// of that test's night fail (chosen files' next one or two, and for a while every sample file's, as a failing
// disk that comes back would); either also checks the strict model's disk after every step beside the draws.
struct PowerCutHunt
{
    bool on = false;
    std::uint32_t seed = 20240611;
    bool failing = false;
};

PowerCutHunt HuntFromEnvironment()
{
    PowerCutHunt hunt;
    const char* seed = std::getenv("TOLVANE_POWER_CUT_SEED");
    const char* failing = std::getenv("TOLVANE_POWER_CUT_FAILING");
    hunt.failing = failing != nullptr && std::string_view(failing) == "1";
    hunt.on = seed != nullptr || hunt.failing;
    if (seed != nullptr)
        hunt.seed = static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10));
    return hunt;
}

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
    files->SetBeforeSync(
        [&](const std::string& name)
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
        });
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
        {
            // One hand-over at a time, also while a pass's own may start meanwhile: each writes the next
            // second.
            std::lock_guard one(handing);
            HandOver(i % 6 == 5);
        }
        settle();
        files->KeepImages(seconds);
    }
    files->SetBeforeSync({});
    const std::vector<DiskImage> images = files->Images();
    ASSERT_GT(images.size(), 100u) << images.size();

    int longerChannels = 0;
    for (std::size_t i = 0; i < images.size(); ++i)
    {
        SCOPED_TRACE("image " + std::to_string(i));
        const DiskImage& image = images[i];
        const std::string cut = WriteImage(image, "cut" + std::to_string(i));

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
    if (HuntFromEnvironment().on)
        std::printf(
            "power cut hunt, strict, passes as they come: %zu images, %d holding samples beyond the seconds "
            "counted\n",
            images.size(), longerChannels);
}

// A power cut on a disk that keeps what was not synced in part and out of order: a file's size before its
// data, a later hand-over before an earlier one, a journal entry before the name of a file it describes. At
// random cut points (seeded), the study opens with no zeros counted as samples and never fewer seconds than
// the synced files count; what it counted and does not hold is said; and every channel records on at the
// study's second, a channel made mid-night whose files' names the disk did not keep too, also after a save.
TEST_F(StudyPowerCutTest, WritesKeptInPartAndOutOfOrderCountNoZerosAndLeaveEveryChannelRecording)
{
    const PowerCutHunt hunt = HuntFromEnvironment();
    std::mt19937 failures(hunt.seed ^ 0x5eedu);
    StartNight();
    const std::size_t nightStarts = files->Steps().size();
    // While passes are held, the syncing thread waits before a channel's file: hand-overs are committed while
    // no pass runs. Passes run only while the test waits for them, so that the night's steps come in one
    // order, run after run.
    std::mutex gate;
    std::condition_variable changed;
    bool holding = false, parked = false;
    files->SetBeforeSync(
        [&](const std::string& name)
        {
            if (inHandOver || name == CQvStudyStore::kJournalName)
                return;
            std::unique_lock lock(gate);
            parked = holding;
            changed.notify_all();
            changed.wait(lock, [&] { return !holding; });
            parked = false;
        });
    const auto hold = [&](bool passesHeld)
    {
        {
            std::lock_guard lock(gate);
            holding = passesHeld;
        }
        changed.notify_all();
    };
    // Every file durable. In the hunt with failing syncs a failed sync leaves its pass short and no pass
    // follows by itself: a note committed asks for the next.
    int notes = 0;
    const auto allDurable = [&]
    {
        if (!hunt.failing)
            return files->WaitForAllDurable();
        for (int tries = 0; tries < 120; ++tries)
        {
            if (files->WaitForAllDurable(std::chrono::milliseconds(500)))
                return true;
            store->SetValue("Note", Variant("note " + std::to_string(++notes)));
            if (store->Commit() != S_OK)
                return false;
        }
        return false;
    };
    for (int i = 0; i < 24; ++i)
    {
        // One hand-over of every four while passes run, each followed by its pass, which a save makes itself
        // too; three while they are held, then every pass owed runs.
        const bool held = i % 4 != 0;
        // In the hunt with failing syncs: while passes are held, a file's next syncs fail now and then (the
        // channels' or the journal's); every sample file's fail from the pass that ends the third hold to the
        // hand-over after it.
        if (hunt.failing && held && i % 4 != 3 && failures() % 2 == 0)
        {
            const auto c = static_cast<std::int32_t>(failures() % (channels.size() + 1));
            files->FailSyncs(c == 0 ? std::string(CQvStudyStore::kJournalName)
                                    : CQvStoredChannel::SampleFileName(c),
                             1 + static_cast<int>(failures() % 2));
        }
        const bool keepsFailing = hunt.failing && i == 8;
        if (!held)
        {
            files->failSyncs = keepsFailing;
            hold(false);
            if (keepsFailing)
            {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (LastError(store.Get()).find("could not be handed to the disk") == std::string::npos &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            else
            {
                ASSERT_TRUE(allDurable());
            }
        }
        hold(held);
        if (i == 9 || i == 17)
            AddChannelInStep();
        HandOver(i % 8 == 4);
        if (!held)
        {
            files->failSyncs = false;
            ASSERT_TRUE(allDurable());
        }
        else if (i % 4 == 1)
        {
            std::unique_lock lock(gate);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return parked; }));
        }
    }
    hold(false);
    ASSERT_TRUE(allDurable());
    // A night whose syncs failed closes naming what they covered: a disk that failed them may not keep it.
    ASSERT_EQ(store->Close(), hunt.failing ? E_FAIL : S_OK) << LastError(store.Get());
    files->SetBeforeSync({});

    // Two draws of the disk after each step that changed it, each with the seconds its synced files count;
    // in the hunt, the strict model's disk then too.
    std::mt19937 random(hunt.seed);
    WrittenDisk disk;
    std::vector<DiskImage> images;
    std::size_t strictImages = 0;
    const std::vector<FileStep> steps = files->Steps();
    for (std::size_t step = 0; step < steps.size(); ++step)
    {
        if (!disk.Take(steps[step]) || step < nightStarts)
            continue;
        for (int draw = 0; draw < 2; ++draw)
        {
            images.push_back(disk.Unordered(random));
            images.back().durableSeconds = CountedIn(disk.Synced());
        }
        if (hunt.on)
        {
            images.push_back(disk.Synced());
            images.back().durableSeconds = CountedIn(images.back());
            ++strictImages;
        }
    }
    ASSERT_GT(images.size(), 300u);
    int takenBack = 0, madeAnew = 0, countedNotHeld = 0, reopenedSaying = 0;
    for (std::size_t i = 0; i < images.size(); ++i)
    {
        SCOPED_TRACE("image " + std::to_string(i));
        const DiskImage& image = images[i];
        const std::string cut = WriteImage(image, "unordered" + std::to_string(i));

        auto reader = MakeComObject<CQvStudyStore>(std::make_shared<PowerCutFiles>());
        const HRESULT opened = reader->Open(cut);
        const std::string said = LastError(reader.Get());
        ASSERT_TRUE(opened == S_OK || opened == S_FALSE) << said;
        std::int32_t held = -1;
        reader->GetRecordedSeconds(&held);
        EXPECT_GE(held, image.durableSeconds) << said;
        const std::int32_t counted = CountedByWholeEntries(image);
        EXPECT_LE(held, counted);
        if (held < counted)
        {
            EXPECT_EQ(opened, S_FALSE) << "counted " << counted << " s, holds " << held;
            // Seconds taken back, or the entry that counted them named as not replayed (the disk kept it
            // in part).
            EXPECT_TRUE(said.find("taken back") != std::string::npos ||
                        said.find("is not replayed") != std::string::npos)
                << said;
        }
        takenBack += said.find("whose samples match") != std::string::npos;
        EXPECT_EQ(ChannelsOffTheStudysLength(reader.Get()), "") << said;
        std::int32_t count = 0;
        ComPtr<IQvChannelList> list;
        reader->GetChannels(list.Put());
        list->Count(&count);
        bool wrong = false;
        for (std::int32_t c = 0; c < count; ++c)
        {
            // Only a channel made anew, and said so, holds no samples where the study counts seconds.
            const std::string name = CQvStoredChannel::SampleFileName(c + 1);
            const bool anew = said.find("\"" + cut + "/" + name + "\" is made anew") != std::string::npos;
            madeAnew += anew;
            const std::vector<float> samples = ReadAll(ChannelAt(reader.Get(), c + 1).Get());
            for (std::size_t j = 0; j < samples.size(); ++j)
                if (samples[j] != NightSample(c, static_cast<std::int64_t>(j)) && !(anew && samples[j] == 0))
                {
                    ADD_FAILURE() << "channel " << c + 1 << " sample " << j << " is " << samples[j] << "\n"
                                  << said;
                    wrong = true;
                    break;
                }
        }
        countedNotHeld += wrong;

        // Recording on, every channel at the study's second: a second committed, another saved.
        for (const bool save : {false, true})
        {
            for (std::int32_t c = 0; c < count; ++c)
                ASSERT_EQ(
                    WriteFloats(ChannelAt(reader.Get(), c + 1).Get(), std::vector<float>(kRate, -1.0f - c)),
                    S_OK)
                    << "channel " << c + 1 << ": " << LastError(reader.Get()) << "\n"
                    << said;
            reader->AddRecordedSeconds(1);
            const HRESULT written = save ? reader->Save() : reader->Commit();
            EXPECT_TRUE(written == S_OK || (save && written == S_FALSE)) << LastError(reader.Get());
        }
        reader->Close();
        // Opened whole: only a channel file of a description the disk did not keep is said again, kept.
        auto again = MakeComObject<CQvStudyStore>(std::make_shared<PowerCutFiles>());
        const HRESULT reopened = again->Open(cut);
        ASSERT_TRUE(reopened == S_OK || reopened == S_FALSE);
        bool saidAgain = false;
        for (const std::string& line : Split(LastError(again.Get()), '\n'))
        {
            const bool kept =
                line.empty() || line.find("of a channel the study does not describe") != std::string::npos;
            EXPECT_TRUE(kept) << line << "\nthe first open held " << held << " s and said: " << said;
            saidAgain = saidAgain || !kept;
        }
        reopenedSaying += saidAgain;
        EXPECT_EQ(ChannelsOffTheStudysLength(again.Get()), "");
        for (std::int32_t c = 0; c < count; ++c)
        {
            const std::vector<float> samples = ReadAll(ChannelAt(again.Get(), c + 1).Get());
            ASSERT_EQ(samples.size(), static_cast<std::size_t>(held + 2) * kRate) << "channel " << c + 1;
            EXPECT_EQ(samples[static_cast<std::size_t>(held) * kRate], -1.0f - c) << "channel " << c + 1;
            EXPECT_EQ(samples.back(), -1.0f - c) << "channel " << c + 1;
        }
    }
    // The worst moments were met: images whose samples did not match what their journal counted, and images
    // whose journal described a channel whose files' names the disk did not keep.
    EXPECT_GT(takenBack, 0);
    EXPECT_GT(madeAnew, 0);
    if (hunt.on)
        std::printf(
            "power cut hunt, seed %u, %s: %zu images (%zu strict, %zu harsh), %d counted samples the disk "
            "did not hold, %d reopened after recording on said more than a kept file, %d taken back, "
            "%d channels made anew, %d notes committed to ask for a pass\n",
            hunt.seed, hunt.failing ? "failing syncs" : "syncs that succeed", images.size(), strictImages,
            images.size() - strictImages, countedNotHeld, reopenedSaying, takenBack, madeAnew, notes);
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

// Committed samples the writer cuts: the entry that counts the channel without them is on the disk before
// the file is cut, so that a power cut right after the cut, which may leave the file's new length on the
// disk and nothing written since the last syncs, opens with the cut count, nothing said of a power cut, and
// every other channel whole.
TEST_F(StudyPowerCutTest, ACutsEntryIsOnTheDiskBeforeTheFileIsCut)
{
    StartNight();
    // Samples of no counted second, committed with a value and synced by a pass.
    for (std::int32_t c = 0; c < kChannels; ++c)
    {
        std::vector<float> samples(2 * kRate);
        for (std::size_t j = 0; j < samples.size(); ++j)
            samples[j] = NightSample(c, static_cast<std::int64_t>(j));
        ASSERT_EQ(WriteFloats(channels[static_cast<std::size_t>(c)].Get(), samples), S_OK);
    }
    ASSERT_EQ(store->SetValue("Technician", Variant("A")), S_OK);
    ++requests;
    ASSERT_EQ(store->Commit(), S_OK);
    WaitForAllPasses();
    ASSERT_EQ(channels[0]->SetSampleCount(kRate), S_OK) << LastError(store.Get());

    auto reader = MakeComObject<CQvStudyStore>(std::make_shared<PowerCutFiles>());
    EXPECT_EQ(reader->Open(WriteImage(RightAfterTheLastCut(CQvStoredChannel::SampleFileName(1)), "cut")),
              S_OK)
        << LastError(reader.Get());
    for (std::int32_t c = 0; c < kChannels; ++c)
    {
        const std::vector<float> samples = ReadAll(ChannelAt(reader.Get(), c + 1).Get());
        EXPECT_EQ(samples.size(), static_cast<std::size_t>(c == 0 ? kRate : 2 * kRate))
            << "channel " << c + 1;
        for (std::size_t j = 0; j < samples.size(); ++j)
            ASSERT_EQ(samples[j], NightSample(c, static_cast<std::int64_t>(j))) << "channel " << c + 1;
    }
}

// A cut whose entry the disk does not take (the journal's syncs fail) goes on, said as a failed sync, and the
// writer says the disk proven to hold the study no further than a power cut right after the cut leaves it.
TEST_F(StudyPowerCutTest, ACutWhoseEntryCannotBeSyncedIsProvenNoFurtherThanTheCut)
{
    StartNight();
    for (int i = 0; i < 2; ++i)
    {
        HandOver();
        WaitForAllPasses();
    }
    files->FailSyncs(CQvStudyStore::kJournalName, -1);
    ASSERT_EQ(channels[0]->SetSampleCount(kRate), S_OK) << LastError(store.Get());
    EXPECT_NE(LastError(store.Get()).find("the study's journal could not be handed to the disk"),
              std::string::npos)
        << LastError(store.Get());

    auto reader = MakeComObject<CQvStudyStore>(std::make_shared<PowerCutFiles>());
    EXPECT_EQ(reader->Open(WriteImage(RightAfterTheLastCut(CQvStoredChannel::SampleFileName(1)), "cut")),
              S_FALSE);
    std::int32_t held = -1;
    reader->GetRecordedSeconds(&held);
    EXPECT_EQ(held, 1) << LastError(reader.Get());

    const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
    std::int32_t recorded = -1, calibration = -1;
    EXPECT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
    EXPECT_EQ(recorded, held);
    EXPECT_EQ(store->Close(), E_FAIL);
    EXPECT_NE(LastError(store.Get()).find("only as it stood at 0:00:01 of recording"), std::string::npos)
        << LastError(store.Get());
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
// them: it says success only when that try makes the study durable, and otherwise names what is not and how
// far the disk is proven to hold the study. What a failed sync covered stays in doubt once written again and
// synced: a disk that failed a sync may not keep it.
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
    const char* inDoubt = "may not be on the disk: a sync of it failed, and a disk that failed a sync may not keep "
                          "what is written to it again";
    const Case cases[] = {
        {samples, 1, E_FAIL, inDoubt},
        {samples, -1, E_FAIL, "the samples of channel 1 could not be handed to the disk"},
        {CQvStudyStore::kJournalName, 1, E_FAIL, inDoubt},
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
        if (c.failures > 0)
        {
            EXPECT_EQ(files->Syncs(c.file), synced + 1) << "tried again";
        }
        EXPECT_NE(LastError(store.Get()).find(c.said), std::string::npos) << LastError(store.Get());
        EXPECT_NE(LastError(store.Get())
                      .find("the disk is proven to hold the study only as it stood at 0:00:00 of recording; what it "
                            "took after that may not be on the disk."),
                  std::string::npos)
            << LastError(store.Get());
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
         [&]
         {
             ASSERT_EQ(channels[0]->SetSampleCount(kRate / 2), S_OK);
             // The entry that notes the cut is synced before the cut, by no pass.
             ++requests;
         },
         {"rename " + samples + ".cut", "sync folder", std::string("sync ") + CQvStudyStore::kJournalName,
          "cut " + samples}},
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
