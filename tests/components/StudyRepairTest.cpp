#include "components/studystore/QvStudyStore.h"
#include "components/studystore/SampleChecksum.h"
#include "platform/Files.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/components/WritebackFiles.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>

// What an open repairs of a study whose disk did not keep all that was written to it: samples that are not
// those the journal counts, and a channel whose journal entry outlived its files.
// Named: the tests of this folder are built as one unit.
namespace study_repair
{
constexpr std::int32_t kRate = 64;

float Sample(std::int32_t number, std::int64_t j)
{
    return static_cast<float>(number * 100000 + j + 1);
}

std::vector<float> Samples(std::int32_t number, std::int64_t from, std::int64_t count)
{
    std::vector<float> samples;
    for (std::int64_t j = from; j < from + count; ++j)
        samples.push_back(Sample(number, j));
    return samples;
}

// A disk whose sample files stop reaching it once `failing` is set: no sync proves their samples, so that
// every entry written after it vouches for them and an open checks each.
class UnprovenFiles final : public NamedStudyFiles
{
public:
    int Sync(int handle) override
    {
        return failing && NameOf(handle).ends_with(".f32") ? EIO : StudyFiles::Sync(handle);
    }
    // Written in a start of the computer of its own: the opens that follow read the files as after it
    // started again, what a check of failed syncs' spans then reads being what the disk kept.
    std::string BootId() override { return "the recording's start"; }

    std::atomic<bool> failing{false};
};

// A disk that counts the bytes read from the sample files.
class ReadCountingFiles final : public NamedStudyFiles
{
public:
    int Read(int handle, std::int64_t offset, void* data, std::size_t size) override
    {
        if (NameOf(handle).ends_with(".f32"))
            sampleBytes += static_cast<std::int64_t>(size);
        return StudyFiles::Read(handle, offset, data, size);
    }

    std::atomic<std::int64_t> sampleBytes{0};
};

class StudyRepairTest : public ::testing::Test
{
protected:
    // A study of `channels` channels at kRate, saved, then `seconds` hand-overs of a second each, committed
    // one by one; after `added` of them a channel is added, caught up with the study's seconds when
    // `inStep`. The sample files' syncs fail after the save.
    void RecordNight(std::int32_t channels, std::int32_t seconds, std::int32_t added = -1, bool inStep = true)
    {
        auto files = std::make_shared<UnprovenFiles>();
        auto store = MakeComObject<CQvStudyStore>(files);
        ASSERT_EQ(store->Create(folder), S_OK);
        ComPtr<IQvChannelList> list;
        store->GetChannels(list.Put());
        const auto add = [&]
        {
            ComPtr<IQvStoredChannel> channel;
            ASSERT_EQ(list->CreateChannel(0, channel.Put()), S_OK);
            channel->SetSampleRate(kRate);
        };
        for (std::int32_t c = 0; c < channels; ++c)
            add();
        ASSERT_EQ(store->Save(), S_OK);
        files->failing = true;
        for (std::int32_t s = 0; s < seconds; ++s)
        {
            if (s == added)
            {
                add();
                if (inStep)
                {
                    ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), channels + 1).Get(),
                                          Samples(channels + 1, 0, std::int64_t{s} * kRate)),
                              S_OK);
                }
            }
            std::int32_t count = 0;
            list->Count(&count);
            for (std::int32_t number = 1; number <= count; ++number)
            {
                std::int64_t held = 0;
                ChannelAt(store.Get(), number)->GetSampleCount(&held);
                ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), number).Get(), handOver(number, held, kRate)),
                          S_OK);
            }
            store->AddRecordedSeconds(1);
            ASSERT_EQ(store->Commit(), S_OK);
        }
        store->Close();
    }

    // The study taken up again by a writer whose disk proves none of its samples.
    ComPtr<CQvStudyStore> TakeUp() const
    {
        auto files = std::make_shared<UnprovenFiles>();
        files->failing = true;
        auto store = MakeComObject<CQvStudyStore>(files);
        EXPECT_EQ(store->Open(folder), S_OK) << LastError(store.Get());
        return store;
    }

    // A study of one channel at kRate made in `path` and saved.
    static void CreateOneChannel(CQvStudyStore* store, const std::string& path)
    {
        ASSERT_EQ(store->Create(path), S_OK);
        ComPtr<IQvChannelList> list;
        store->GetChannels(list.Put());
        ComPtr<IQvStoredChannel> channel;
        ASSERT_EQ(list->CreateChannel(0, channel.Put()), S_OK);
        channel->SetSampleRate(kRate);
        ASSERT_EQ(store->Save(), S_OK);
    }
    // Channel 1's `second`, committed and synced.
    static void RecordSecond(CQvStudyStore* store, std::int64_t second)
    {
        ASSERT_EQ(WriteFloats(ChannelAt(store, 1).Get(), Samples(1, second * kRate, kRate)), S_OK);
        store->AddRecordedSeconds(1);
        ASSERT_EQ(store->Commit(), S_OK);
        std::int32_t recorded = 0, calibration = 0;
        store->SyncNow(&recorded, &calibration);
    }

    // Each journal entry as `rewrite` makes it of the entry's <COMMIT> document, its length written anew.
    void RewriteEntries(const std::function<std::string(const std::string&)>& rewrite) const
    {
        const std::string journal = folder + "/" + CQvStudyStore::kJournalName;
        const std::string text = ReadWholeFile(journal);
        std::string rewritten;
        static const std::regex entry(R"((\d+)\n(<COMMIT[^\n]*</COMMIT>)\n)");
        for (std::sregex_iterator at(text.begin(), text.end(), entry), end; at != end; ++at)
        {
            const std::string item = rewrite((*at)[2].str());
            rewritten += std::to_string(item.size()) + "\n" + item + "\n";
        }
        ASSERT_TRUE(WriteFileAtomic(journal, rewritten));
    }

    std::string PathOf(std::int32_t number) const
    {
        return folder + "/" + CQvStoredChannel::SampleFileName(number);
    }

    // Channel `number`'s samples from `first` on, `count` of them, as the disk holds them: zeros.
    void ZeroSamples(std::int32_t number, std::int64_t first, std::int64_t count) const
    {
        std::fstream file(PathOf(number), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(first * static_cast<std::int64_t>(sizeof(float)));
        const std::vector<float> zeros(static_cast<std::size_t>(count), 0.0f);
        file.write(reinterpret_cast<const char*>(zeros.data()), static_cast<std::streamsize>(count * 4));
    }

    // The samples RecordNight hands over.
    std::function<std::vector<float>(std::int32_t, std::int64_t, std::int64_t)> handOver = Samples;
    TempHome home;
    std::string folder = home.Path() + "night";
};

TOLVANE_THREADED_SUITE(StudyRepairTest);

// The checksum of a range is the difference of the running values, however the samples were handed over;
// zeros, and the same samples at other positions, have another.
TEST(SampleChecksumTest, ARangeIsHadFromRunningValuesAndTellsZerosAndPlacesApart)
{
    const std::vector<float> samples = {0.5f, -3.0f, 7.25f, 0.0f, 1e-7f, 42.0f, -0.0f, 9.0f};
    const std::uint64_t whole = SampleChecksum::Of(samples.data(), samples.size(), 100);
    for (std::size_t split = 0; split <= samples.size(); ++split)
    {
        const std::uint64_t before = SampleChecksum::Of(samples.data(), split, 100);
        const std::uint64_t after = SampleChecksum::Of(samples.data() + split, samples.size() - split,
                                                       100 + static_cast<std::int64_t>(split));
        EXPECT_EQ(before + after, whole) << split;
        EXPECT_EQ(whole - before, after) << split;
    }
    const std::vector<float> zeros(samples.size(), 0.0f);
    EXPECT_EQ(SampleChecksum::Of(zeros.data(), zeros.size(), 100), SampleChecksum::OfZeros(100, 8));
    EXPECT_NE(SampleChecksum::OfZeros(100, 8) & SampleChecksum::kStoredMask,
              whole & SampleChecksum::kStoredMask);
    EXPECT_NE(SampleChecksum::Of(samples.data(), samples.size(), 101), whole) << "another position";
    std::vector<float> swapped = samples;
    std::swap(swapped[1], swapped[2]);
    EXPECT_NE(SampleChecksum::Of(swapped.data(), swapped.size(), 100), whole) << "two samples swapped";
}

// What an entry stores is the sum its format defines, one term per sample, however it is summed: at every
// count, a multiple of four or not, and at every position, the position's factor wrapping past 32 bits too;
// and, pinned, what a study written today holds, so that studies written before and after read alike.
TEST(SampleChecksumTest, TheSumIsTheFormatsAtEveryCountAndPosition)
{
    const auto term = [](float sample, std::int64_t position)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        const auto factor = static_cast<std::uint32_t>(2 * static_cast<std::uint64_t>(position) + 1);
        return std::uint64_t{bits ^ 0x9E3779B9u} * factor;
    };
    std::vector<float> samples;
    for (int i = 0; i < 13; ++i)
        samples.push_back(i % 5 == 3 ? 0.0f : static_cast<float>(i * i) * -1.25f + 0.5f);
    for (const std::int64_t position : {std::int64_t{0}, std::int64_t{3}, std::int64_t{2147483645},
                                        std::int64_t{4294967294}, std::int64_t{6000000001}})
        for (std::size_t count = 0; count <= samples.size(); ++count)
        {
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < count; ++i)
                sum += term(samples[i], position + static_cast<std::int64_t>(i));
            EXPECT_EQ(SampleChecksum::Of(samples.data(), count, position, SampleChecksum::Form::Linear), sum)
                << count << " samples from " << position;
        }
    const std::vector<float> pinned = {1.5f, -2.0f, 0.0f, 1e-3f, 123456.0f, -0.0f, 7.0f};
    EXPECT_EQ(SampleChecksum::Of(pinned.data(), pinned.size(), 0, SampleChecksum::Form::Linear),
              127136615220u);
    EXPECT_EQ(SampleChecksum::Of(pinned.data(), pinned.size(), 2147483646, SampleChecksum::Form::Linear),
              13215576556974724u);
}

// The form entries are written in: the sum the journal format defines, computed here from each sample's
// bytes as the file holds them (least significant first), pinned so that every computer and every later
// version stores the same; and, unlike the linear form, it tells samples apart that were put in another
// order within a range: two pages holding the same samples in another order swapped, and any shuffle.
TEST(SampleChecksumTest, TheMixedSumIsTheFormatsAndTellsSamplesInAnotherOrderApart)
{
    using SampleChecksum::Form;
    const auto term = [](const std::array<std::uint8_t, 4>& bytes, std::uint64_t position)
    {
        const std::uint64_t bits = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint64_t{bytes[3]} << 24;
        const auto p = static_cast<std::uint32_t>(position);
        const std::uint64_t h = (bits ^ std::uint32_t{p * 0x9E3779B9u}) * std::uint64_t{0x27D4EB2Fu};
        const std::uint64_t v = (h & 0xFFFFFFFFu) ^ (h >> 32) ^ std::uint32_t{p * 0x85EBCA6Bu + 0xC2B2AE35u};
        return v * (v ^ 0x165667B0u);
    };
    // 1.5, -2, 0, 1e-3, 123456, -0, 7 as a sample file holds them.
    const std::vector<std::array<std::uint8_t, 4>> file = {{0x00, 0x00, 0xC0, 0x3F}, {0x00, 0x00, 0x00, 0xC0},
                                                           {0x00, 0x00, 0x00, 0x00}, {0x6F, 0x12, 0x83, 0x3A},
                                                           {0x00, 0x20, 0xF1, 0x47}, {0x00, 0x00, 0x00, 0x80},
                                                           {0x00, 0x00, 0xE0, 0x40}};
    std::vector<float> samples;
    for (const auto& bytes : file)
        samples.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(
            bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24)));
    ASSERT_EQ(samples[0], 1.5f);
    ASSERT_EQ(samples[4], 123456.0f);
    for (const std::int64_t position : {std::int64_t{0}, std::int64_t{5}, std::int64_t{4294967294}})
        for (std::size_t count = 0; count <= samples.size(); ++count)
        {
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < count; ++i)
                sum += term(file[i], static_cast<std::uint64_t>(position) + i);
            EXPECT_EQ(SampleChecksum::Of(samples.data(), count, position), sum)
                << count << " samples from " << position;
        }
    EXPECT_EQ(SampleChecksum::Text(SampleChecksum::Of(samples.data(), samples.size(), 0)), "121470203031341");
    EXPECT_EQ(SampleChecksum::Text(SampleChecksum::Of(samples.data(), samples.size(), 2147483646)),
              "108263513867671");

    // Two pages of a signal of few values (each also of the other sign), the second the first backwards,
    // swapped on the disk: the linear form cannot tell, the mixed one does.
    std::vector<float> pages;
    for (int i = 0; i < 64; ++i)
        pages.push_back(static_cast<float>(i % 5 - 2) * 0.25f);
    pages.insert(pages.end(), pages.rbegin(), pages.rend());
    std::vector<float> swapped(pages.begin() + 64, pages.end());
    swapped.insert(swapped.end(), pages.begin(), pages.begin() + 64);
    ASSERT_NE(swapped, pages);
    EXPECT_EQ(SampleChecksum::Of(swapped.data(), swapped.size(), 1024, Form::Linear),
              SampleChecksum::Of(pages.data(), pages.size(), 1024, Form::Linear));
    const std::uint64_t stored =
        SampleChecksum::Of(pages.data(), pages.size(), 1024) & SampleChecksum::kStoredMask;
    EXPECT_FALSE(SampleChecksum::Matches(SampleChecksum::Of(swapped.data(), swapped.size(), 1024), stored));
    // Shuffles of a range of few distinct values, each a different order: none keeps the stored sum.
    std::mt19937 random(117);
    int told = 0, shuffles = 0;
    for (std::vector<float> shuffled = pages; shuffles < 2000;)
    {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        if (shuffled == pages)
            continue;
        ++shuffles;
        told += !SampleChecksum::Matches(SampleChecksum::Of(shuffled.data(), shuffled.size(), 1024), stored);
    }
    EXPECT_EQ(told, 2000);
}

// Ranges asked in any order (later ones, earlier ones, one apart from what was read, one inside it) have the
// checksums of their samples in either form, and no sample is read twice.
TEST(SampleChecksumTest, RangesAreCheckedReadingEachSampleOnce)
{
    std::vector<float> samples(100000);
    for (std::size_t j = 0; j < samples.size(); ++j)
        samples[j] = static_cast<float>(j % 97) - 40.5f;
    std::vector<int> reads(samples.size());
    SampleChecksum::RangeReader ranges(
        [&](std::int64_t first, std::size_t count, float* out)
        {
            if (first < 0 ||
                first + static_cast<std::int64_t>(count) > static_cast<std::int64_t>(samples.size()))
                return false;
            for (std::size_t j = 0; j < count; ++j)
                ++reads[static_cast<std::size_t>(first) + j];
            std::copy_n(samples.begin() + first, count, out);
            return true;
        },
        {50000, 60000, 40000, 70000, 45000, 55000, 90000, 99000, 20000, 30000, 100001});
    const std::pair<std::int64_t, std::int64_t> asked[] = {{50000, 60000}, {40000, 70000}, {45000, 55000},
                                                           {90000, 99000}, {20000, 30000}, {20000, 99000}};
    for (const auto& [from, to] : asked)
        for (const auto form : {SampleChecksum::Form::Mixed, SampleChecksum::Form::Linear})
        {
            std::uint64_t checksum = 0;
            ASSERT_TRUE(ranges.Of(from, to, form, &checksum)) << from << " to " << to;
            EXPECT_EQ(checksum, SampleChecksum::Of(samples.data() + from, static_cast<std::size_t>(to - from),
                                                   from, form))
                << from << " to " << to;
        }
    EXPECT_EQ(*std::max_element(reads.begin(), reads.end()), 1);
    EXPECT_EQ(ranges.SamplesRead(), 99000 - 20000);
    std::uint64_t checksum = 0;
    EXPECT_FALSE(ranges.Of(99000, 100001, SampleChecksum::Form::Mixed, &checksum)) << "beyond the samples";
}

// Hand-overs committed while no sync made their samples durable, of which the disk kept the entries but not
// every sample: the open takes the study back to the last entry whose samples match in every channel, says
// so, and counts no zeros; a study whose samples all reached the disk opens whole.
TEST_F(StudyRepairTest, SamplesTheDiskDidNotKeepAreTakenBackToTheLastEntryThatMatches)
{
    struct Case
    {
        const char* what;
        std::function<void()> spoil;
        std::int32_t seconds;
        const char* said; // empty: opened S_OK
    };
    const Case cases[] = {
        {"every sample kept", [] {}, 5, ""},
        // The fault seen: a later hand-over and the entries reached the disk, an earlier one did not.
        {"an earlier hand-over lost, a later one kept", [&] { ZeroSamples(2, 2 * kRate, kRate); }, 2,
         "of channel 2 after 2 s is not on the disk as it was handed over"},
        {"a file's size kept before its data", [&] { ZeroSamples(1, 4 * kRate + 10, kRate - 10); }, 4,
         "of channel 1 after 4 s"},
        {"both channels lost a hand-over",
         [&]
         {
             ZeroSamples(1, 3 * kRate, 1);
             ZeroSamples(2, 3 * kRate + 5, 1);
         },
         3, "of channels 1 and 2 after 3 s"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        RecordNight(2, 5);
        ASSERT_FALSE(HasFatalFailure());
        c.spoil();

        auto store = MakeComObject<CQvStudyStore>();
        const HRESULT opened = store->Open(folder);
        const std::string said = LastError(store.Get());
        EXPECT_EQ(opened, *c.said ? S_FALSE : S_OK) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        std::int32_t seconds = -1;
        store->GetRecordedSeconds(&seconds);
        EXPECT_EQ(seconds, c.seconds);
        for (std::int32_t number = 1; number <= 2; ++number)
            EXPECT_EQ(ReadAll(ChannelAt(store.Get(), number).Get()),
                      Samples(number, 0, std::int64_t{c.seconds} * kRate))
                << "channel " << number;
        if (*c.said)
        {
            const std::string kept = "\"" + PathOf(1) + "\" holds " +
                                     std::to_string((5 - c.seconds) * kRate) + " samples after the " +
                                     std::to_string(c.seconds) + " s of the study";
            EXPECT_NE(said.find(kept), std::string::npos) << said;
            EXPECT_NE(said.find("taken back to the " + std::to_string(c.seconds) + " s whose samples match"),
                      std::string::npos)
                << said;
        }
    }
}

// A study written before its entries vouched for their samples (no checksums, no proven counts) opens as it
// did: its entries are taken as they are, sample for sample as the files hold them.
TEST_F(StudyRepairTest, AStudyWrittenBeforeEntriesVouchedOpensAsItDid)
{
    RecordNight(2, 4);
    ASSERT_FALSE(HasFatalFailure());
    // Each entry without what vouches for its samples, nor the spans of failed syncs that came after them.
    RewriteEntries(
        [](const std::string& item)
        {
            const std::string stripped = std::regex_replace(
                item, std::regex(R"( (vouchedFrom|sampleHashSums|failedSyncSpans)="[^"]*")"), "");
            EXPECT_NE(stripped, item);
            return stripped;
        });
    ASSERT_FALSE(HasFatalFailure());
    // Not the samples the journal counted, as the writer had no way of telling.
    ZeroSamples(2, 2 * kRate, kRate);

    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Open(folder), S_OK) << LastError(store.Get());
    std::int32_t seconds = -1;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 4);
    EXPECT_EQ(ReadAll(ChannelAt(store.Get(), 1).Get()), Samples(1, 0, 4 * kRate));
    EXPECT_EQ(ReadAll(ChannelAt(store.Get(), 2).Get()).size(), static_cast<std::size_t>(4 * kRate));
}

// The disk put two pages of a channel in each other's place, each holding the samples of the other in
// another order (a flat signal, the second page the first backwards): the entries that vouch for them find
// it, and the study is taken back to before them.
TEST_F(StudyRepairTest, PagesOfTheSameSamplesSwappedOnTheDiskAreFound)
{
    const auto page = [](std::int64_t j) { return static_cast<float>(j % 5) * 0.25f; };
    handOver = [&](std::int32_t, std::int64_t from, std::int64_t count)
    {
        std::vector<float> samples;
        for (std::int64_t j = from; j < from + count; ++j)
            samples.push_back(j < kRate ? page(j) : j < 2 * kRate ? page(2 * kRate - 1 - j) : Sample(1, j));
        return samples;
    };
    RecordNight(1, 3);
    ASSERT_FALSE(HasFatalFailure());
    const std::string file = ReadWholeFile(PathOf(1));
    const std::size_t pageBytes = kRate * sizeof(float);
    const std::string swapped =
        file.substr(pageBytes, pageBytes) + file.substr(0, pageBytes) + file.substr(2 * pageBytes);
    {
        std::ofstream out(PathOf(1), std::ios::binary | std::ios::in | std::ios::out);
        out.write(swapped.data(), static_cast<std::streamsize>(swapped.size()));
    }

    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Open(folder), S_FALSE);
    const std::string said = LastError(store.Get());
    EXPECT_NE(said.find("taken back to the 0 s whose samples match"), std::string::npos) << said;
    std::int32_t seconds = -1;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(ReadAll(ChannelAt(store.Get(), 1).Get()), std::vector<float>());
}

// A study whose entries vouch with the linear sum that was written before is checked by it: it opens whole
// while its samples are on the disk, and is taken back to the last entry that matches when they are not.
TEST_F(StudyRepairTest, AStudyWhoseEntriesVouchWithTheLinearSumIsCheckedByIt)
{
    for (const bool spoiled : {false, true})
    {
        SCOPED_TRACE(spoiled ? "a hand-over lost" : "every sample kept");
        std::filesystem::remove_all(folder);
        RecordNight(2, 4);
        ASSERT_FALSE(HasFatalFailure());
        // Each entry as the writer before wrote it: the proven counts and the linear sums of what follows
        // them.
        static const std::regex vouched(
            R"re( samples="(\d+) (\d+)" vouchedFrom="(\d+) (\d+)" sampleHashSums="[^"]*")re");
        RewriteEntries(
            [](std::string item)
            {
                std::smatch counts;
                if (!std::regex_search(item, counts, vouched))
                {
                    ADD_FAILURE() << item;
                    return item;
                }
                std::string proven, sums;
                for (std::int32_t number = 1; number <= 2; ++number)
                {
                    const std::int64_t from = std::stoll(counts[2 + number].str());
                    const std::vector<float> held =
                        Samples(number, from, std::stoll(counts[number].str()) - from);
                    proven += (number == 1 ? "" : " ") + std::to_string(from);
                    sums += (number == 1 ? "" : " ") +
                            SampleChecksum::Text(SampleChecksum::Of(held.data(), held.size(), from,
                                                                    SampleChecksum::Form::Linear));
                }
                return item.replace(counts.position(0), counts.length(0),
                                    " samples=\"" + counts[1].str() + " " + counts[2].str() +
                                        "\" provenSamples=\"" + proven + "\" sampleChecksums=\"" + sums +
                                        "\"");
            });
        ASSERT_FALSE(HasFatalFailure());
        if (spoiled)
            ZeroSamples(2, 2 * kRate + 3, 1);

        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Open(folder), spoiled ? S_FALSE : S_OK) << LastError(store.Get());
        const std::int32_t expected = spoiled ? 2 : 4;
        std::int32_t seconds = -1;
        store->GetRecordedSeconds(&seconds);
        EXPECT_EQ(seconds, expected);
        for (std::int32_t number = 1; number <= 2; ++number)
            EXPECT_EQ(ReadAll(ChannelAt(store.Get(), number).Get()), Samples(number, 0, expected * kRate))
                << "channel " << number;
    }
}

// A channel added mid-recording whose journal entry reached the disk before its files' names did: the open
// makes it anew and says so, changing nothing on the disk; it is as long as the study when it was in step
// with the study's seconds (a stand-in of zeros), else empty, and it records on at the study's second like
// every other channel, also after a save.
TEST_F(StudyRepairTest, AChannelWhoseEntryOutlivedItsFilesIsMadeAnewAndRecordsOn)
{
    for (const bool inStep : {true, false})
    {
        SCOPED_TRACE(inStep ? "in step with the study" : "its samples as they come");
        std::filesystem::remove_all(folder);
        RecordNight(2, 5, 3, inStep);
        ASSERT_FALSE(HasFatalFailure());
        for (const char* kind : {".f32", ".packets"})
            std::filesystem::remove(folder + "/channel003" + kind);
        const auto before = FolderContent(folder);

        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Open(folder), S_FALSE);
        const std::string said = LastError(store.Get());
        EXPECT_NE(said.find("\"" + PathOf(3) +
                            "\" is made anew: channel 3 was described on the disk, but its "
                            "files were not"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("not replayed"), std::string::npos) << said;
        std::int32_t seconds = -1;
        store->GetRecordedSeconds(&seconds);
        EXPECT_EQ(seconds, 5);
        const std::int64_t standIn = inStep ? 5 * kRate : 0;
        EXPECT_NE(said.find(inStep ? "it holds the study's 5 s without samples (zeros)"
                                   : "samples the study counted of it are lost; "),
                  std::string::npos)
            << said;
        EXPECT_EQ(ReadAll(ChannelAt(store.Get(), 3).Get()),
                  std::vector<float>(static_cast<std::size_t>(standIn)));
        EXPECT_EQ(FolderContent(folder), before) << "opening changes nothing";

        // Recording on: a second committed, another saved; the channel takes both at the study's second.
        for (const bool save : {false, true})
        {
            for (std::int32_t number = 1; number <= 3; ++number)
                ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), number).Get(),
                                      std::vector<float>(kRate, -1.0f * number)),
                          S_OK)
                    << "channel " << number << ": " << LastError(store.Get());
            store->AddRecordedSeconds(1);
            ASSERT_EQ(save ? store->Save() : store->Commit(), S_OK) << LastError(store.Get());
        }
        ASSERT_EQ(store->Close(), S_OK) << LastError(store.Get());
        auto reopened = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(reopened->Open(folder), S_OK) << LastError(reopened.Get());
        std::vector<float> expected(static_cast<std::size_t>(standIn));
        expected.insert(expected.end(), 2 * kRate, -3.0f);
        EXPECT_EQ(ReadAll(ChannelAt(reopened.Get(), 3).Get()), expected);
        if (inStep)
        {
            EXPECT_EQ(ChannelsOffTheStudysLength(reopened.Get()), "");
        }
        for (std::int32_t number = 1; number <= 2; ++number)
            EXPECT_EQ(ReadAll(ChannelAt(reopened.Get(), number).Get()).size(),
                      static_cast<std::size_t>(7 * kRate));
    }
}

// A sample file whose size reached the disk before its data holds zeros after what the study counted of
// it: they are no samples of the study, whether the channel is in step with the study's seconds or was added
// part-way, its samples as they come.
TEST_F(StudyRepairTest, ZerosAfterWhatTheStudyCountedOfAChannelAreNotCounted)
{
    for (const std::int32_t grown : {1, 3})
    {
        SCOPED_TRACE("channel " + std::to_string(grown) + " grew");
        std::filesystem::remove_all(folder);
        RecordNight(2, 5, 3, false);
        ASSERT_FALSE(HasFatalFailure());
        {
            std::ofstream file(PathOf(grown), std::ios::binary | std::ios::app);
            const std::string zeros(1024, '\0');
            file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }

        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Open(folder), S_OK) << LastError(store.Get());
        std::int32_t seconds = -1;
        store->GetRecordedSeconds(&seconds);
        EXPECT_EQ(seconds, 5);
        for (std::int32_t number = 1; number <= 2; ++number)
            EXPECT_EQ(ReadAll(ChannelAt(store.Get(), number).Get()), Samples(number, 0, 5 * kRate))
                << "channel " << number;
        EXPECT_EQ(ReadAll(ChannelAt(store.Get(), 3).Get()), Samples(3, 0, 2 * kRate));
    }
}

// Samples cut and written anew while no sync proves them: the entry that counts them vouches for them as
// they stand, whether the cut fell on a hand-over's end, inside one, or into samples a commit counted.
TEST_F(StudyRepairTest, SamplesWrittenAgainAfterACutAreVouchedForAsTheyStand)
{
    struct Case
    {
        const char* what;
        std::int64_t uncounted; // written after the third second's commit, before the cut
        std::int64_t cutTo;
    };
    const Case cases[] = {
        {"a hand-over taken back before its commit", kRate, 3 * kRate},
        {"a cut inside a hand-over", kRate, 3 * kRate - 5},
        {"a cut into counted samples", 0, 2 * kRate},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        RecordNight(2, 3);
        ASSERT_FALSE(HasFatalFailure());
        {
            const ComPtr<CQvStudyStore> store = TakeUp();
            for (std::int32_t number = 1; number <= 2; ++number)
            {
                const ComPtr<IQvStoredChannel> channel = ChannelAt(store.Get(), number);
                ASSERT_EQ(WriteFloats(channel.Get(), Samples(number, 3 * kRate, c.uncounted)), S_OK);
                ASSERT_EQ(channel->SetSampleCount(c.cutTo), S_OK);
                std::vector<float> again = Samples(number, c.cutTo, 4 * kRate - c.cutTo);
                for (float& sample : again)
                    sample = -sample;
                ASSERT_EQ(WriteFloats(channel.Get(), again), S_OK);
            }
            store->AddRecordedSeconds(1);
            ASSERT_EQ(store->Commit(), S_OK);
            store->Close();
        }
        auto reopened = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(reopened->Open(folder), S_OK) << LastError(reopened.Get());
        for (std::int32_t number = 1; number <= 2; ++number)
        {
            std::vector<float> expected = Samples(number, 0, 4 * kRate);
            for (std::int64_t j = c.cutTo; j < 4 * kRate; ++j)
                expected[static_cast<std::size_t>(j)] = -expected[static_cast<std::size_t>(j)];
            EXPECT_EQ(ReadAll(ChannelAt(reopened.Get(), number).Get()), expected) << "channel " << number;
        }
    }
}

// A night on a disk that proves none of its samples, longer than the counts a channel remembers: every entry
// still vouches for its samples exactly, so that the open takes the study back to the hand-over before the
// one the disk lost, not further.
TEST_F(StudyRepairTest, ANightLongerThanTheCountsAChannelRemembersIsVouchedForToItsEnd)
{
    constexpr std::int32_t kSeconds = 300;
    RecordNight(1, kSeconds);
    ASSERT_FALSE(HasFatalFailure());
    ZeroSamples(1, std::int64_t{kSeconds - 10} * kRate + 7, 1);

    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Open(folder), S_FALSE);
    const std::string said = LastError(store.Get());
    EXPECT_NE(said.find("taken back to the 290 s whose samples match"), std::string::npos) << said;
    std::int32_t seconds = -1;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, kSeconds - 10);
    EXPECT_EQ(ReadAll(ChannelAt(store.Get(), 1).Get()), Samples(1, 0, std::int64_t{kSeconds - 10} * kRate));
}

// A disk that proves no sample for a minute, while every second is committed: each entry vouches for all
// the samples since the last proven ones, but the open reads each of them once to check them all (and once
// more to keep what is not proven for its writer), not once per entry.
TEST_F(StudyRepairTest, AnOutageIsCheckedReadingEachSampleOnce)
{
    constexpr std::int32_t kSeconds = 60;
    RecordNight(1, kSeconds);
    ASSERT_FALSE(HasFatalFailure());
    // Lost halfway: the open checks the entries back to the one before it.
    ZeroSamples(1, std::int64_t{kSeconds / 2} * kRate + 3, 1);

    auto files = std::make_shared<ReadCountingFiles>();
    auto store = MakeComObject<CQvStudyStore>(files);
    ASSERT_EQ(store->Open(folder), S_FALSE);
    std::int32_t seconds = -1;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, kSeconds / 2);
    const std::int64_t outage = std::int64_t{kSeconds} * kRate * sizeof(float);
    EXPECT_LE(files->sampleBytes, 2 * outage);
}

// A sync of channel 1's samples that failed during the recording, whose samples were written again and
// synced, the study saved and closed with nothing said: the disk may still not hold them (a disk that said
// the sync succeeded and kept zeros), nor what was written after them into the page they end in (a file
// system that could not note the page's block as written reads all of it as zeros). The study keeps the span
// the failure covered, to the end of that page, and what its samples must sum to, and every open checks it
// and says what the disk did not keep, also after a later writer saved the study; an open reads no more than
// that span, and nothing of a study that never saw a failed sync.
TEST_F(StudyRepairTest, WhatFailedSyncsCoveredIsCheckedAtEveryOpen)
{
    struct Case
    {
        const char* what;
        bool syncFails;
        // The samples [zeroFrom, zeroTo) the disk holds as zeros.
        std::int64_t zeroFrom = 0;
        std::int64_t zeroTo = 0;
        // The later writer cuts the channel before the span and writes it anew: the span is gone with the
        // cut.
        bool cut = false;
    };
    const Case cases[] = {
        {"no sync failed", false},
        {"the disk kept what was written again", true},
        {"the disk kept zeros", true, kRate, 2 * kRate},
        {"the disk kept zeros after the failure, in the page it ends in", true, 2 * kRate + 5, 4 * kRate},
        {"the disk kept zeros, then the channel was cut before them", true, kRate, 2 * kRate, true},
    };
    // The four seconds lie in one page: the span runs from the failure to the end of what was written.
    const std::string said =
        "\"" + PathOf(1) + "\" does not hold samples 64 (0:00:01) to 256 (0:00:04) as they were recorded";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        const std::string cache = home.Path() + "cache-" + std::to_string(&c - cases);
        auto files = std::make_shared<WritebackFiles>();
        {
            auto store = MakeComObject<CQvStudyStore>(files);
            ASSERT_NO_FATAL_FAILURE(CreateOneChannel(store.Get(), cache));
            for (std::int64_t second = 0; second < 4; ++second)
            {
                if (second == 1 && c.syncFails)
                    files->FailSyncs(CQvStoredChannel::SampleFileName(1), 1);
                ASSERT_NO_FATAL_FAILURE(RecordSecond(store.Get(), second));
            }
            ASSERT_EQ(store->Save(), S_OK) << LastError(store.Get());
            // Its writer cannot tell: it names the span as one the disk may not hold.
            ASSERT_EQ(store->Close(), c.syncFails ? E_FAIL : S_OK) << LastError(store.Get());
            EXPECT_EQ(LastError(store.Get()).find("what the study took from 0:00:01 to 0:00:04 of recording may "
                                                  "not be on the disk") != std::string::npos,
                      c.syncFails)
                << LastError(store.Get());
        }
        files->WriteImage(folder);
        const bool zeroed = c.zeroTo > c.zeroFrom;
        if (zeroed)
            ZeroSamples(1, c.zeroFrom, c.zeroTo - c.zeroFrom);

        auto counting = std::make_shared<ReadCountingFiles>();
        auto store = MakeComObject<CQvStudyStore>(counting);
        ASSERT_EQ(store->Open(folder), zeroed ? S_FALSE : S_OK) << LastError(store.Get());
        EXPECT_EQ(LastError(store.Get()).find(said) != std::string::npos, zeroed) << LastError(store.Get());
        EXPECT_EQ(counting->sampleBytes, c.syncFails ? 3 * kRate * std::int64_t{sizeof(float)} : 0);
        std::vector<float> expected = Samples(1, 0, 4 * kRate);
        if (zeroed)
            std::fill(expected.begin() + c.zeroFrom, expected.begin() + c.zeroTo, 0.0f);
        EXPECT_EQ(ReadAll(ChannelAt(store.Get(), 1).Get()), expected);

        // A later writer records on and saves: the span is kept, and checked again.
        const ComPtr<IQvStoredChannel> channel = ChannelAt(store.Get(), 1);
        if (c.cut)
        {
            ASSERT_EQ(channel->SetSampleCount(kRate / 2), S_OK);
            std::vector<float> anew = Samples(1, kRate / 2, 4 * kRate - kRate / 2);
            for (float& sample : anew)
                sample = -sample;
            ASSERT_EQ(WriteFloats(channel.Get(), anew), S_OK);
        }
        ASSERT_EQ(WriteFloats(channel.Get(), Samples(1, 4 * kRate, kRate)), S_OK);
        store->AddRecordedSeconds(1);
        ASSERT_EQ(store->Save(), S_OK) << LastError(store.Get());
        // Read after the computer started again, a span the disk kept is proven; one it did not is named.
        const bool stillSaid = zeroed && !c.cut;
        ASSERT_EQ(store->Close(), stillSaid ? E_FAIL : S_OK) << LastError(store.Get());
        auto reopened = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(reopened->Open(folder), stillSaid ? S_FALSE : S_OK) << LastError(reopened.Get());
        EXPECT_EQ(LastError(reopened.Get()).find(said) != std::string::npos, stillSaid)
            << LastError(reopened.Get());
    }
}

// The same after a kill: the span a failed sync covered goes into the journal's entries with the channel's
// description, as far as the channel then holds it, so that an open of the disk as the kill left it checks
// it and says what the disk did not keep although a later sync said it did.
TEST_F(StudyRepairTest, WhatFailedSyncsCoveredIsCheckedAfterAKill)
{
    auto files = std::make_shared<WritebackFiles>();
    auto store = MakeComObject<CQvStudyStore>(files);
    ASSERT_NO_FATAL_FAILURE(CreateOneChannel(store.Get(), folder));
    for (std::int64_t second = 0; second < 4; ++second)
    {
        if (second == 1)
            files->FailSyncs(CQvStoredChannel::SampleFileName(1), 1);
        // Each second committed, then synced: the sync of second 1 fails, those after it succeed.
        RecordSecond(store.Get(), second);
    }
    EXPECT_EQ(files->FailedSyncs(), 1);
    const std::string disk = home.Path() + "disk";
    files->WriteImage(disk);
    store->Close();
    // The disk kept zeros where the failed sync's page was, after the failure too.
    {
        std::fstream file(disk + "/" + CQvStoredChannel::SampleFileName(1),
                          std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(kRate * static_cast<std::int64_t>(sizeof(float)));
        const std::vector<float> zeros(2 * kRate, 0.0f);
        file.write(reinterpret_cast<const char*>(zeros.data()), static_cast<std::streamsize>(zeros.size() * 4));
    }
    auto reader = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reader->Open(disk), S_FALSE);
    const std::string said = LastError(reader.Get());
    EXPECT_NE(said.find("does not hold samples 64 (0:00:01) to "), std::string::npos) << said;
}

// A writer that takes the study up again holds no proof of its own of what the study's last writer wrote
// after the samples its entries name proven: its entries name no more proven either, and vouch for the rest,
// so that what the disk lost of it is found at the open.
TEST_F(StudyRepairTest, AStudyTakenUpAgainVouchesForWhatItsWriterBeforeDidNotProve)
{
    RecordNight(2, 3);
    ASSERT_FALSE(HasFatalFailure());
    {
        const ComPtr<CQvStudyStore> store = TakeUp();
        for (std::int32_t number = 1; number <= 2; ++number)
            ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), number).Get(), Samples(number, 3 * kRate, kRate)),
                      S_OK);
        store->AddRecordedSeconds(1);
        ASSERT_EQ(store->Commit(), S_OK);
        store->Close();
    }
    ZeroSamples(2, kRate, kRate);

    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Open(folder), S_FALSE);
    const std::string said = LastError(store.Get());
    EXPECT_NE(said.find("taken back to the 1 s whose samples match"), std::string::npos) << said;
    for (std::int32_t number = 1; number <= 2; ++number)
        EXPECT_EQ(ReadAll(ChannelAt(store.Get(), number).Get()), Samples(number, 0, kRate))
            << "channel " << number;
}

// A study whose writer's disk failed a sync of its samples, taken up again by a writer whose disk works:
// what it holds that no sync proved is written again before its first sync proves it, so that the disk
// holds every second its entries count, sample for sample.
TEST_F(StudyRepairTest, WhatAStudyTakenUpAgainHoldsUnprovenIsWrittenAgainBeforeASyncProvesIt)
{
    auto files = std::make_shared<WritebackFiles>();
    const std::string sampleFile = CQvStoredChannel::SampleFileName(1);
    {
        auto store = MakeComObject<CQvStudyStore>(files);
        ASSERT_NO_FATAL_FAILURE(CreateOneChannel(store.Get(), folder));
        RecordSecond(store.Get(), 0);
        files->FailSyncs(sampleFile, -1);
        RecordSecond(store.Get(), 1);
        EXPECT_EQ(store->Close(), E_FAIL);
    }
    files->FailSyncs(sampleFile, 0);
    {
        auto store = MakeComObject<CQvStudyStore>(files);
        ASSERT_EQ(store->Open(folder), S_OK) << LastError(store.Get());
        RecordSecond(store.Get(), 2);
        EXPECT_EQ(store->Close(), S_OK) << LastError(store.Get());
    }

    const std::string disk = home.Path() + "disk";
    files->WriteImage(disk);
    auto reader = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reader->Open(disk), S_OK) << LastError(reader.Get());
    std::int32_t seconds = -1;
    reader->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 3);
    EXPECT_EQ(ReadAll(ChannelAt(reader.Get(), 1).Get()), Samples(1, 0, 3 * kRate));
}
// A writer whose syncs of channel 1's samples keep failing, the disk as it stands when the program is
// killed, its journal on it: the open takes the study back to what the disk holds, and does not say that
// the computer stopped, which it did not.
TEST_F(StudyRepairTest, AnOpenAfterADiskThatKeptFailingDoesNotSayTheComputerStopped)
{
    auto files = std::make_shared<WritebackFiles>();
    const std::string disk = home.Path() + "disk";
    {
        auto store = MakeComObject<CQvStudyStore>(files);
        ASSERT_NO_FATAL_FAILURE(CreateOneChannel(store.Get(), folder));
        const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
        std::int32_t recorded = 0, calibration = 0;
        RecordSecond(store.Get(), 0);
        ASSERT_EQ(sync->SyncNow(&recorded, &calibration), S_OK);
        files->FailSyncs(CQvStoredChannel::SampleFileName(1), -1);
        for (std::int64_t second = 1; second < 4; ++second)
        {
            RecordSecond(store.Get(), second);
            EXPECT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
        }
        // The journal reached the disk by the system's own writeback, as it does on a file system that had
        // room for it and not for the samples.
        files->WriteImage(disk);
        std::filesystem::copy_file(folder + "/" + CQvStudyStore::kJournalName,
                                   disk + "/" + CQvStudyStore::kJournalName,
                                   std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(store->Close(), E_FAIL);
    }
    auto reader = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reader->Open(disk), S_FALSE);
    const std::string said = LastError(reader.Get());
    EXPECT_NE(said.find("(the computer stopped, or the disk failed, before it was written): it is taken back to "
                        "the 1 s whose samples match"),
              std::string::npos)
        << said;
    EXPECT_EQ(ReadAll(ChannelAt(reader.Get(), 1).Get()), Samples(1, 0, kRate));
}
} // namespace study_repair
