#include "components/studystore/QvStudyStore.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyNight.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/components/WritebackFiles.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>

// A disk that drops what a failed sync covered: what the study and its writer say kept is on the disk.
// Named: the tests of this folder are built as one unit.
namespace study_sync_proof
{
std::string Said(IQvStudySync* sync)
{
    std::string failure;
    sync->GetSyncFailure(&failure);
    return failure;
}

// Opens the study that `files` left on its disk, in `folder`: it opens whole and holds at least `seconds`,
// every sample of every channel as `expected` (channel, sample) gives it.
::testing::AssertionResult HoldsOnTheDisk(const WritebackFiles& files, const std::string& folder,
                                          std::int32_t seconds,
                                          const std::function<float(std::int32_t, std::int64_t)>& expected)
{
    files.WriteImage(folder);
    auto reader = MakeComObject<CQvStudyStore>();
    if (const HRESULT opened = reader->Open(folder); opened != S_OK)
        return ::testing::AssertionFailure() << "opened " << opened << ": " << LastError(reader.Get());
    std::int32_t held = 0;
    reader->GetRecordedSeconds(&held);
    if (held < seconds)
        return ::testing::AssertionFailure() << "holds " << held << " s of the " << seconds << " s said kept";
    if (const std::string off = ChannelsOffTheStudysLength(reader.Get()); !off.empty())
        return ::testing::AssertionFailure() << off;
    const std::vector<std::vector<float>> channels = AllSamples(reader.Get());
    for (std::int32_t c = 1; c <= static_cast<std::int32_t>(channels.size()); ++c)
    {
        const std::vector<float>& samples = channels[static_cast<std::size_t>(c) - 1];
        for (std::size_t j = 0; j < samples.size(); ++j)
            if (samples[j] != expected(c, static_cast<std::int64_t>(j)))
                return ::testing::AssertionFailure()
                       << "channel " << c << " sample " << j << " is " << samples[j] << ", not "
                       << expected(c, static_cast<std::int64_t>(j));
    }
    return ::testing::AssertionSuccess();
}

struct Case
{
    std::int32_t blocksPerSecond;
    // The file whose syncs fail: channel 1's samples, or the journal.
    const char* file;
    // Every sync of it fails from then on (else one does).
    bool keepsFailing;
};
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.file << (c.keepsFailing ? " keeps failing" : " fails once") << " at " << c.blocksPerSecond
         << " blocks/s";
}

class StudySyncProofTest : public StudyNightTest, public ::testing::WithParamInterface<Case>
{
protected:
    StudySyncProofTest()
        : StudyNightTest(GetParam().blocksPerSecond,
                         {8 * GetParam().blocksPerSecond, 2 * GetParam().blocksPerSecond})
    {
    }

    // `seconds` more of the night, its clock going with its blocks.
    void Record(CStudy& study, std::int32_t seconds)
    {
        const std::int32_t blocks = seconds * GetParam().blocksPerSecond;
        for (std::int32_t end = m_block + blocks; m_block < end; ++m_block)
        {
            m_now = std::int64_t{m_block} * 1000 / GetParam().blocksPerSecond;
            int status = -1;
            bool appended = false;
            study.WriteBlock(Frame(m_block), static_cast<std::uint32_t>(m_now), &status, &appended);
            ASSERT_EQ(status, CStudy::kDiskOk) << "block " << m_block;
        }
    }
    // Sample j of channel c as Frame writes it.
    float Expected(std::int32_t channel, std::int64_t j) const
    {
        const std::int64_t perBlock = channel == 1 ? 8 : 2;
        return static_cast<float>(j / perBlock * 100 + j % perBlock);
    }
    ::testing::AssertionResult Holds(std::int32_t seconds, const std::string& image)
    {
        return HoldsOnTheDisk(*files, home.Path() + image, seconds,
                              [this](std::int32_t c, std::int64_t j) { return Expected(c, j); });
    }

    std::shared_ptr<WritebackFiles> files = std::make_shared<WritebackFiles>();
    ComPtr<CQvStudyStore> store = MakeComObject<CQvStudyStore>(files);
    std::atomic<std::int64_t> m_now{0};
    std::int32_t m_block = 0;
};

TOLVANE_THREADED_SUITE(StudySyncProofTest);
TOLVANE_THREADED_SUITE(StudySyncBoundTest);

// A sync of channel 1's samples or of the journal fails and drops what it covered, once or from then on. The
// study says its files are not safe on the disk while syncs fail. One that failed once is written again and
// synced by the next pass, and the study then says its files reach the disk again, but goes on naming the span
// the failure covered: a disk that failed a sync may not keep what is written to it again. The close names
// it, and how far the disk holds the study; a journal's is made good by the closing save, which writes every
// entry into a manifest made anew. One that keeps failing is said at every look. The study read back from the
// disk holds every second that was said kept, sample for sample.
TEST_P(StudySyncProofTest, WhatAFailedSyncCoveredIsSaidKeptOnlyOnceWrittenAgainAndSynced)
{
    const Case& c = GetParam();
    const bool journal = c.file == std::string(CQvStudyStore::kJournalName);
    auto study = StartRecording(store.Get(), [this] { return m_now.load(); });
    ASSERT_TRUE(study);
    const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
    std::int32_t recorded = -1, calibration = -1;
    Record(*study, 10);
    ASSERT_EQ(sync->SyncNow(&recorded, &calibration), S_OK);
    ASSERT_EQ(recorded, 10);

    files->FailSyncs(c.file, c.keepsFailing ? -1 : 1);
    Record(*study, 10);
    const HRESULT first = sync->SyncNow(&recorded, &calibration);
    ASSERT_TRUE(c.keepsFailing ? files->FailedSyncs() >= 1 : files->FailedSyncs() == 1)
        << files->FailedSyncs() << " syncs failed in the passes since";
    EXPECT_EQ(first == S_FALSE, !Said(sync.Get()).empty()) << Said(sync.Get());
    if (first == S_FALSE)
    {
        EXPECT_EQ(recorded, 10) << "proven as far as the last sync that proved the study";
    }
    const HRESULT second = sync->SyncNow(&recorded, &calibration);
    const std::string said = Said(sync.Get());
    std::string failure;
    const HRESULT failing = sync->GetSyncFailure(&failure);
    // A failed sync of a journal whose every byte was proven before costs nothing.
    const bool costNothing = journal && !c.keepsFailing && said.empty();
    EXPECT_EQ(second, costNothing ? S_OK : S_FALSE);
    EXPECT_EQ(recorded, costNothing ? 20 : 10);
    if (c.keepsFailing)
    {
        EXPECT_EQ(failing, S_OK);
        EXPECT_NE(said.find(journal ? "the study's journal could not be handed to the disk: Input/output error"
                                    : "the samples of channel 1 could not be handed to the disk: Input/output error"),
                  std::string::npos)
            << said;
    }
    else if (!costNothing)
    {
        EXPECT_EQ(failing, S_FALSE) << "syncs succeed again";
        EXPECT_EQ(said.find("could not be handed to the disk"), std::string::npos) << said;
        EXPECT_NE(said.find("what the study took from 0:00:10 to "), std::string::npos) << said;
        EXPECT_NE(said.find("a disk that failed a sync may not keep what is written to it again"), std::string::npos)
            << said;
    }
    EXPECT_TRUE(Holds(recorded, "running"));

    // The close: a save proves all it holds, and does so past a journal that keeps failing; samples taken
    // while a sync failed (a disk that failed the journal's may have lost theirs) make it fail, and the words
    // say what may be missing.
    const bool samplesInDoubt = !costNothing;
    EXPECT_EQ(study->SetRecording(false, {}), !samplesInDoubt);
    const SStudyWriteReport report = study->GetWriteReport();
    study.reset();
    EXPECT_EQ(store->Close(), samplesInDoubt ? E_FAIL : S_OK) << LastError(store.Get());
    EXPECT_FALSE(report.keptWhole);
    if (samplesInDoubt)
    {
        EXPECT_NE(
            report.failure.find("What the study holds from study time 0:00:10 on may not be on the disk: "),
            std::string::npos)
            << report.failure;
        // Proven up to the span; after it too where it ended before the study did.
        const std::string closed = LastError(store.Get());
        EXPECT_TRUE(closed.find("the disk is proven to hold the study only as it stood at 0:00:10 of recording; "
                                "what it took after that may not be on the disk.") != std::string::npos ||
                    (!c.keepsFailing &&
                     closed.find("the disk is proven to hold what the study took up to 0:00:10 and "
                                 "from ") != std::string::npos))
            << closed;
    }
    else
    {
        EXPECT_EQ(report.failure, "");
    }
    EXPECT_TRUE(Holds(c.keepsFailing && !journal ? 10 : 20, "closed"));
}

INSTANTIATE_TEST_SUITE_P(Disks, StudySyncProofTest,
                         ::testing::Values(Case{2, "channel001.f32", false}, Case{2, "channel001.f32", true},
                                           Case{2, CQvStudyStore::kJournalName, false},
                                           Case{2, CQvStudyStore::kJournalName, true},
                                           Case{16, "channel001.f32", false},
                                           Case{16, "channel001.f32", true},
                                           Case{16, CQvStudyStore::kJournalName, false},
                                           Case{16, CQvStudyStore::kJournalName, true}));
// A disk that fails for a while: the study names the span of study time its failed syncs covered, and keeps
// naming it after the disk takes writes again, also once what was kept is written again and synced (a disk
// that failed a sync may not keep that, whatever later syncs say); past the bound what was not kept is read
// back from the file and written again with the rest. What comes after the span is written, synced and proven as before, and a save goes through. The study
// read back from the disk holds what was said kept, and the words name no error the disk did not give. A
// writer that takes the study up again in the same start of the computer goes on naming the span; one after
// the computer started again finds it whole and is bound by nothing of it.
TEST(StudySyncBoundTest, PastTheBoundTheSpanThatMayBeLostIsNamedAndWhatFollowsIsProvenAgain)
{
    constexpr std::int32_t kRate = 1024;
    const struct
    {
        const char* what;
        std::int64_t keptBytes;
    } bounds[] = {
        {"within the bound", CSyncProof::kStudyBytes},
        // What is not kept is read back from the file and written again with the rest.
        {"past the bound", std::int64_t{16} << 10},
    };
    for (const auto& bound : bounds)
    {
        SCOPED_TRACE(bound.what);
        TempHome home;
        const std::string folder = home.Path() + "night";
        auto files = std::make_shared<WritebackFiles>();
        auto store = MakeComObject<CQvStudyStore>(files, CQvStudyStore::kMaxManifestBytes, bound.keptBytes);
        const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), folder);
        ASSERT_TRUE(channel);
        channel->SetSampleRate(kRate);
        ASSERT_EQ(store->Save(), S_OK);
        const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
        std::int64_t written = 0;
        const auto seconds = [&](IQvStudyStore* study, std::int32_t count)
        {
            for (std::int32_t s = 0; s < count; ++s)
            {
                std::vector<float> second(kRate);
                for (float& sample : second)
                    sample = static_cast<float>(written++);
                ASSERT_EQ(WriteFloats(ChannelAt(study, 1).Get(), second), S_OK);
                study->AddRecordedSeconds(1);
                ASSERT_EQ(study->Commit(), S_OK);
            }
        };
        std::int32_t recorded = -1, calibration = -1;
        seconds(store.Get(), 2);
        ASSERT_EQ(sync->SyncNow(&recorded, &calibration), S_OK);

        files->FailSyncs(CQvStoredChannel::SampleFileName(1), -1, EROFS);
        seconds(store.Get(), 6);
        EXPECT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
        const std::string lost = "what the study took from 0:00:02 to ";
        const std::string why = "a disk that failed a sync may not keep what";
        std::string failure;
        EXPECT_EQ(sync->GetSyncFailure(&failure), S_OK) << "syncs fail";
        EXPECT_NE(failure.find(lost), std::string::npos) << failure;

        files->FailSyncs(CQvStoredChannel::SampleFileName(1), 0);
        seconds(store.Get(), 1);
        const int failedSyncs = files->FailedSyncs();
        EXPECT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
        EXPECT_EQ(recorded, 2);
        EXPECT_EQ(sync->GetSyncFailure(&failure), S_FALSE) << "syncs succeed; the words name what may be lost";
        const std::string said = Said(sync.Get());
        EXPECT_NE(said.find(lost), std::string::npos) << said;
        EXPECT_NE(said.find(why), std::string::npos) << said;
        EXPECT_EQ(said.find("could not be handed to the disk"), std::string::npos) << said;
        EXPECT_EQ(said.find("Input/output error"), std::string::npos) << said;
        // What follows is handed over and proven: a save goes through, and its manifest is on the disk with
        // every sample after the span.
        seconds(store.Get(), 2);
        EXPECT_EQ(store->Save(), S_OK) << LastError(store.Get());
        EXPECT_EQ(files->FailedSyncs(), failedSyncs);
        EXPECT_EQ(store->Close(), E_FAIL);
        const std::string closed = LastError(store.Get());
        EXPECT_NE(closed.find(lost), std::string::npos) << closed;
        EXPECT_NE(closed.find(why), std::string::npos) << closed;
        EXPECT_NE(closed.find("the disk is proven to hold what the study took up to 0:00:02 and from "),
                  std::string::npos)
            << closed;
        EXPECT_NE(closed.find(" to 0:00:11 of recording; "), std::string::npos) << closed;
        EXPECT_EQ(closed.find("Input/output error"), std::string::npos) << closed;
        EXPECT_EQ(closed.find("Read-only file system"), std::string::npos) << closed;
        files->WriteImage(home.Path() + "image");
        {
            auto reader = MakeComObject<CQvStudyStore>();
            // The open checks the span the failed syncs covered: the disk holds it.
            ASSERT_EQ(reader->Open(home.Path() + "image"), S_OK) << LastError(reader.Get());
            std::int32_t held = 0;
            reader->GetRecordedSeconds(&held);
            EXPECT_EQ(held, 11);
            const std::vector<float> samples = ReadAll(ChannelAt(reader.Get(), 1).Get());
            ASSERT_EQ(samples.size(), std::size_t{11} * kRate);
            std::size_t differ = 0;
            for (std::size_t j = 0; j < samples.size(); ++j)
                differ += samples[j] != static_cast<float>(j);
            EXPECT_EQ(differ, 0u) << "samples are not as written";
            // A reader says nothing of it at its close.
            EXPECT_EQ(reader->Close(), S_OK) << LastError(reader.Get());
        }
        // A writer that takes the study up again, on a disk as this one left it, that keeps healthy.
        for (const bool startedAgain : {false, true})
        {
            SCOPED_TRACE(startedAgain ? "after the computer started again" : "in the same start of the computer");
            auto again = std::make_shared<WritebackFiles>();
            again->StartFromDiskOf(*files);
            if (startedAgain)
                again->StartComputerAgain();
            auto next = MakeComObject<CQvStudyStore>(again, CQvStudyStore::kMaxManifestBytes, bound.keptBytes);
            const HRESULT opened = next->Open(folder);
            ASSERT_EQ(opened, S_OK) << LastError(next.Get());
            const ComPtr<IQvStudySync> nextSync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(next.Get()));
            // Said from the start, before this writer wrote anything; past the bound the disk did lose it.
            const bool whole = startedAgain;
            EXPECT_EQ(nextSync->SyncNow(&recorded, &calibration), whole ? S_OK : S_FALSE) << Said(nextSync.Get());
            EXPECT_EQ(Said(nextSync.Get()).find(lost) != std::string::npos, !whole) << Said(nextSync.Get());
            written = std::int64_t{11} * kRate;
            seconds(next.Get(), 1);
            EXPECT_EQ(nextSync->SyncNow(&recorded, &calibration), whole ? S_OK : S_FALSE) << Said(nextSync.Get());
            EXPECT_EQ(recorded, whole ? 12 : 2);
            EXPECT_EQ(next->Save(), S_OK) << LastError(next.Get());
            EXPECT_EQ(next->Close(), whole ? S_OK : E_FAIL) << LastError(next.Get());
            std::filesystem::remove_all(folder);
            files->WriteImage(folder);
        }
    }
}
} // namespace study_sync_proof
