#include "components/studystore/QvStudyStore.h"
#include "platform/NumberText.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyNight.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/components/WritebackFiles.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

// What a writer's own changes and a study taken up again leave proven: a cut the writer made is no power
// cut, and what one writer proved is all the next one believes.
// Named: the tests of this folder are built as one unit.
namespace study_writer_proof
{
std::vector<float> Ramp(float first, std::int64_t count)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (std::size_t j = 0; j < samples.size(); ++j)
        samples[j] = first + static_cast<float>(j);
    return samples;
}

std::int64_t CountOf(IQvStudyStore* store, std::int32_t number)
{
    std::int64_t count = -1;
    ChannelAt(store, number)->GetSampleCount(&count);
    return count;
}

// A study that `store` makes in `folder`, with `count` channels at `rate`.
void CreateWithChannels(CQvStudyStore* store, const std::string& folder, int count, std::int32_t rate)
{
    ASSERT_EQ(store->Create(folder), S_OK);
    ComPtr<IQvChannelList> list;
    store->GetChannels(list.Put());
    for (int c = 0; c < count; ++c)
    {
        ComPtr<IQvStoredChannel> channel;
        ASSERT_EQ(list->CreateChannel(0, channel.Put()), S_OK);
        channel->SetSampleRate(rate);
    }
}

class StudyWriterProofTest : public ::testing::Test
{
protected:
    TempHome home;
    std::string folder = home.Path() + "night";
};

TOLVANE_THREADED_SUITE(StudyWriterProofTest);

// Samples the writer cut after a commit counted them are its own change: the study reopens with what each
// channel holds, whole, nothing said of a power cut; the samples committed and not cut are all there. Cut
// before the close, and cut before a later commit.
TEST_F(StudyWriterProofTest, ACutAfterACommitIsNoPowerCut)
{
    for (const bool commitAfterCut : {false, true})
    {
        SCOPED_TRACE(commitAfterCut ? "committed after the cut" : "closed after the cut");
        std::filesystem::remove_all(folder);
        {
            auto store = MakeComObject<CQvStudyStore>();
            ASSERT_NO_FATAL_FAILURE(CreateWithChannels(store.Get(), folder, 2, 100));
            for (std::int32_t number = 1; number <= 2; ++number)
                ASSERT_EQ(
                    WriteFloats(ChannelAt(store.Get(), number).Get(), Ramp(1000.0f * (number - 1), 2000)),
                    S_OK);
            ASSERT_EQ(store->Save(), S_OK);
            for (std::int32_t number = 1; number <= 2; ++number)
                ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), number).Get(),
                                      Ramp(1000.0f * (number - 1) + 2000.0f, 200)),
                          S_OK);
            ASSERT_EQ(store->SetValue("Technician", Variant("A")), S_OK);
            ASSERT_EQ(store->Commit(), S_OK);
            ASSERT_EQ(ChannelAt(store.Get(), 1)->SetSampleCount(2100), S_OK);
            if (commitAfterCut)
            {
                ASSERT_EQ(store->Commit(), S_OK);
            }
            ASSERT_EQ(store->Close(), S_OK) << LastError(store.Get());
        }
        auto reader = MakeComObject<CQvStudyStore>();
        EXPECT_EQ(reader->Open(folder), S_OK) << LastError(reader.Get());
        EXPECT_EQ(CountOf(reader.Get(), 1), 2100);
        EXPECT_EQ(CountOf(reader.Get(), 2), 2200);
        EXPECT_EQ(ReadAll(ChannelAt(reader.Get(), 2).Get()).back(), 1000.0f + 2199.0f);
        Variant technician;
        reader->GetValue("Technician", &technician);
        EXPECT_EQ(technician.Text(), "A");
    }
}
// A study whose writer's disk failed the syncs of channel 1's samples and of channel 2's packets from 0:00:02
// on, taken up again by a second writer (the program started again over the same files): it believes proven
// only what the first one proved. On a disk that keeps failing it says so as far as 0:00:02 and no further;
// on a healthy one it writes again what the first could not prove, samples and packets, as it writes on or as
// it saves without writing, and the disk then holds all of it.
TEST_F(StudyWriterProofTest, AStudyTakenUpAgainIsProvenOnlyAsFarAsItsWriterProvedIt)
{
    constexpr std::int32_t kRate = 2048; // a second longer than a page of the disk, so that spans end inside the samples
    const auto second = [&](IQvStudyStore* store, std::int32_t s)
    {
        for (std::int32_t number = 1; number <= 2; ++number)
            ASSERT_EQ(WriteFloats(ChannelAt(store, number).Get(), Ramp(1000.0f * number + s * kRate, kRate)),
                      S_OK);
        ASSERT_EQ(ChannelAt(store, 2)->WritePacket(Variant(static_cast<double>(s))), S_OK);
        store->AddRecordedSeconds(1);
        ASSERT_EQ(store->Commit(), S_OK);
    };
    const struct
    {
        const char* what;
        bool healthy;
        bool writes;
    } cases[] = {
        {"taken up on a healthy disk, written on", true, true},
        {"taken up on a healthy disk, saved without a write", true, false},
        {"taken up on a disk that keeps failing", false, true},
    };
    for (const auto& [what, healthy, writes] : cases)
    {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(folder);
        auto first = std::make_shared<WritebackFiles>();
        {
            auto store = MakeComObject<CQvStudyStore>(first);
            ASSERT_NO_FATAL_FAILURE(CreateWithChannels(store.Get(), folder, 2, kRate));
            ASSERT_EQ(store->Save(), S_OK);
            const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
            std::int32_t recorded = -1, calibration = -1;
            for (std::int32_t s = 0; s < 8; ++s)
            {
                if (s == 2)
                {
                    ASSERT_EQ(sync->SyncNow(&recorded, &calibration), S_OK);
                    first->FailSyncs(CQvStoredChannel::SampleFileName(1), -1);
                    first->FailSyncs(CQvStoredChannel::PacketFileName(2), -1);
                }
                // A pass between hand-overs, as the syncer makes one a second: the next entry carries the
                // span its failed syncs covered.
                if (s > 2)
                    sync->SyncNow(&recorded, &calibration);
                second(store.Get(), s);
            }
            EXPECT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
            EXPECT_EQ(recorded, 2);
            // Killed here: its files as they stand, the last entry's span as far as the pass before it.
            std::filesystem::copy(folder, folder + "-killed", std::filesystem::copy_options::recursive);
            EXPECT_EQ(store->Close(), E_FAIL);
        }
        std::filesystem::remove_all(folder);
        std::filesystem::rename(folder + "-killed", folder);
        auto files = std::make_shared<WritebackFiles>();
        files->StartFromDiskOf(*first);
        if (!healthy)
            files->FailSyncs(CQvStoredChannel::SampleFileName(1), -1);
        auto store = MakeComObject<CQvStudyStore>(files);
        ASSERT_EQ(store->Open(folder), S_OK) << LastError(store.Get());
        const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
        std::int32_t recorded = -1, calibration = -1;
        EXPECT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
        EXPECT_EQ(recorded, 2) << "proven as the first writer left it";
        if (writes)
            second(store.Get(), 8);
        else
            EXPECT_EQ(store->Save(), S_OK) << LastError(store.Get());
        // Written again and synced on a healthy disk, what the first writer's failed syncs covered is still
        // in doubt in this start of the computer, as far as that writer left the channel unproven: the disk
        // that failed its syncs may not keep it.
        EXPECT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
        EXPECT_EQ(recorded, 2);
        EXPECT_EQ(store->Close(), E_FAIL);
        EXPECT_NE(LastError(store.Get()).find("the disk is proven to hold " +
                                              std::string(healthy && writes ? "what the study took up to 0:00:02 and from "
                                                                             : "the study only as it stood at 0:00:02")),
                  std::string::npos)
            << LastError(store.Get());
        // As far as the first writer left it unproven, beyond the span its last entry carried.
        EXPECT_EQ(LastError(store.Get()).find("what the study took from 0:00:02 to 0:00:08 of recording may not be") !=
                      std::string::npos,
                  healthy)
            << LastError(store.Get());
        EXPECT_NE(LastError(store.Get()).find(healthy ? "a disk that failed a sync may not keep what is written to it"
                                                      : "could not be handed to the disk"),
                  std::string::npos)
            << LastError(store.Get());
        // The disk read back holds what was said proven, and on a healthy disk all that was written again,
        // samples and packets, as they were written.
        const std::int32_t kept = !healthy ? 2 : writes ? 9 : 8;
        files->WriteImage(home.Path() + "image");
        auto reader = MakeComObject<CQvStudyStore>();
        ASSERT_TRUE(SUCCEEDED(reader->Open(home.Path() + "image"))) << LastError(reader.Get());
        std::int32_t held = 0;
        reader->GetRecordedSeconds(&held);
        EXPECT_GE(held, kept);
        for (std::int32_t number = 1; number <= 2; ++number)
        {
            const std::vector<float> samples = ReadAll(ChannelAt(reader.Get(), number).Get());
            ASSERT_GE(samples.size(), static_cast<std::size_t>(kept * kRate)) << "channel " << number;
            for (std::size_t j = 0; j < static_cast<std::size_t>(kept * kRate); ++j)
                ASSERT_EQ(samples[j], 1000.0f * number + static_cast<float>(j)) << "channel " << number;
        }
        std::int32_t packets = 0;
        ChannelAt(reader.Get(), 2)->GetPacketCount(&packets);
        EXPECT_GE(packets, kept);
        std::filesystem::remove_all(home.Path() + "image");
    }
}
// A writer whose journal syncs failed from 0:00:02 to its close, and writers that take the study up after it,
// each recording a second: the entries at the journal's tail were never proven. On a healthy disk a writer's
// syncs write them again before they prove them, and the disk read back holds every entry, those of the
// writers before and its own; on a disk whose journal syncs keep failing it says the study proven only as far
// as the disk holds it, and its own entries tell the next writer no more.
TEST_F(StudyWriterProofTest, JournalEntriesAWriterBeforeCouldNotProveAreWrittenAgainByTheNext)
{
    constexpr std::int32_t kRate = 100;
    const auto second = [&](IQvStudyStore* store, std::int32_t s)
    {
        ASSERT_EQ(WriteFloats(ChannelAt(store, 1).Get(), Ramp(static_cast<float>(s * kRate), kRate)), S_OK);
        store->AddRecordedSeconds(1);
        ASSERT_EQ(store->SetValue("Technician", Variant(FormatInt(s))), S_OK);
        ASSERT_EQ(store->Commit(), S_OK);
    };
    const struct
    {
        const char* what;
        std::vector<bool> healthy; // the disk of each writer that takes the study up, in turn
    } cases[] = {
        {"taken up on a healthy disk", {true}},
        {"taken up on a disk whose journal keeps failing, then on a healthy one", {false, true}},
    };
    for (const auto& [what, takers] : cases)
    {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(folder);
        auto before = std::make_shared<WritebackFiles>();
        std::int32_t s = 0;
        {
            auto store = MakeComObject<CQvStudyStore>(before);
            ASSERT_NO_FATAL_FAILURE(CreateWithChannels(store.Get(), folder, 1, kRate));
            ASSERT_EQ(store->Save(), S_OK);
            const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
            std::int32_t recorded = -1, calibration = -1;
            for (; s < 6; ++s)
            {
                if (s == 2)
                {
                    ASSERT_EQ(sync->SyncNow(&recorded, &calibration), S_OK);
                    before->FailSyncs(CQvStudyStore::kJournalName, -1);
                }
                ASSERT_NO_FATAL_FAILURE(second(store.Get(), s));
                sync->SyncNow(&recorded, &calibration);
            }
            EXPECT_EQ(recorded, 2);
            EXPECT_EQ(store->Close(), E_FAIL);
        }
        for (const bool healthy : takers)
        {
            auto files = std::make_shared<WritebackFiles>();
            files->StartFromDiskOf(*before);
            if (!healthy)
                files->FailSyncs(CQvStudyStore::kJournalName, -1);
            auto store = MakeComObject<CQvStudyStore>(files);
            ASSERT_EQ(store->Open(folder), S_OK) << LastError(store.Get());
            ASSERT_NO_FATAL_FAILURE(second(store.Get(), s++));
            const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
            std::int32_t recorded = -1, calibration = -1;
            // What the failed syncs before covered stays in doubt in this start of the computer, however
            // healthy the disk is now.
            EXPECT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
            EXPECT_EQ(recorded, 2);
            EXPECT_EQ(store->Close(), E_FAIL) << LastError(store.Get());

            // The disk read back holds what was said proven, and on a healthy disk every entry.
            files->WriteImage(home.Path() + "image");
            auto reader = MakeComObject<CQvStudyStore>();
            EXPECT_EQ(reader->Open(home.Path() + "image"), S_OK) << LastError(reader.Get());
            std::int32_t held = -1;
            reader->GetRecordedSeconds(&held);
            EXPECT_GE(held, recorded);
            if (healthy)
            {
                EXPECT_EQ(held, s);
                Variant technician;
                reader->GetValue("Technician", &technician);
                EXPECT_EQ(technician.Text(), FormatInt(s - 1));
            }
            std::filesystem::remove_all(home.Path() + "image");
            before = files;
        }
    }
}
// A channel's failed sync made good while an entry is committed: the journal is not synced in that pass, and
// the entries it held from before are not proven, so the failure is not taken back before the pass that syncs
// the journal.
TEST_F(StudyWriterProofTest, TheDiskIsNotSaidSafeAgainBeforeTheJournalIsProven)
{
    auto files = std::make_shared<WritebackFiles>();
    auto store = MakeComObject<CQvStudyStore>(files);
    const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), folder);
    ASSERT_TRUE(channel);
    channel->SetSampleRate(100);
    ASSERT_EQ(store->Save(), S_OK);
    const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
    std::int32_t recorded = -1, calibration = -1;
    const auto second = [&](float first)
    {
        ASSERT_EQ(WriteFloats(channel.Get(), Ramp(first, 100)), S_OK);
        store->AddRecordedSeconds(1);
        ASSERT_EQ(store->Commit(), S_OK);
    };
    second(0);
    ASSERT_EQ(sync->SyncNow(&recorded, &calibration), S_OK);
    files->FailSyncs(CQvStoredChannel::SampleFileName(1), -1);
    second(100);
    ASSERT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
    files->FailSyncs(CQvStoredChannel::SampleFileName(1), 0);

    // The next pass makes the channel good; an entry comes while it syncs the channel. The failure said
    // when the journal is synced next is the one said before.
    bool committed = false;
    std::vector<std::string> saidAtJournalSync;
    files->beforeSync = [&](const std::string& name)
    {
        if (name == CQvStoredChannel::SampleFileName(1) && !committed)
        {
            committed = true;
            // From a thread of its own, as the recorder commits: the syncer holds the channel's sync.
            std::thread([&] {
                store->AddRecordedSeconds(1);
                EXPECT_EQ(store->Commit(), S_OK);
            }).join();
        }
        else if (name == CQvStudyStore::kJournalName)
        {
            std::string said;
            sync->GetSyncFailure(&said);
            saidAtJournalSync.push_back(said);
        }
    };
    second(200);
    sync->SyncNow(&recorded, &calibration);
    EXPECT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
    std::string failure;
    EXPECT_EQ(sync->GetSyncFailure(&failure), S_FALSE) << "syncs succeed again: " << failure;
    files->beforeSync = {};
    EXPECT_TRUE(committed);
    ASSERT_FALSE(saidAtJournalSync.empty());
    EXPECT_NE(saidAtJournalSync.front().find("could not be handed to the disk"), std::string::npos)
        << "said to reach the disk again before the journal was proven: " << saidAtJournalSync.front();
    // What the failed sync covered stays named.
    EXPECT_EQ(recorded, 1);
    EXPECT_NE(failure.find("what the study took from 0:00:01 to "), std::string::npos) << failure;
    EXPECT_EQ(store->Close(), E_FAIL);
}

// A night recorded while the study's files stop reaching the disk: what a person enters meanwhile is not
// said stored until the disk proves it.
class EntriesWhileTheDiskFailsTest : public StudyNightTest
{
protected:
    EntriesWhileTheDiskFailsTest() : StudyNightTest(2, {16, 4}) {}

    void Record(CStudy& study, std::int32_t seconds)
    {
        for (const std::int32_t end = m_block + seconds * 2; m_block < end; ++m_block)
        {
            m_now = std::int64_t{m_block} * 500;
            int status = -1;
            bool appended = false;
            study.WriteBlock(Frame(m_block), static_cast<std::uint32_t>(m_now), &status, &appended);
        }
    }
    // The fates told of notes since the last look, as "<text>: <fate>".
    static std::vector<std::string> Fates(CStudy& study)
    {
        std::vector<std::string> fates;
        for (const SNoteFate& note : study.TakeNoteNews())
            fates.push_back(note.text + ": " + std::to_string(note.fate));
        return fates;
    }
    static std::string Fate(const char* text, SNoteFate::Fate fate)
    {
        return std::string(text) + ": " + std::to_string(fate);
    }

    std::shared_ptr<WritebackFiles> files = std::make_shared<WritebackFiles>();
    ComPtr<CQvStudyStore> store = MakeComObject<CQvStudyStore>(files);
    std::atomic<std::int64_t> m_now{0};
    std::int32_t m_block = 0;
};

TOLVANE_THREADED_SUITE(EntriesWhileTheDiskFailsTest);

// A note and a bi-level entry taken while the journal's syncs fail are stored in the journal, but the note is
// said not yet safe on the disk until a sync proves it, and then said stored; one taken while a channel's
// syncs fail and never proven is named at the close, which no save proved. What was said stored is on the
// disk read back.
TEST_F(EntriesWhileTheDiskFailsTest, AnEntryIsSaidSafeOnlyOnceASyncProvesIt)
{
    auto study = StartRecording(store.Get(), [this] { return m_now.load(); });
    ASSERT_TRUE(study);
    const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
    std::int32_t recorded = -1, calibration = -1;
    Record(*study, 4);
    ASSERT_EQ(sync->SyncNow(&recorded, &calibration), S_OK);

    files->FailSyncs(CQvStudyStore::kJournalName, -1);
    Record(*study, 2);
    ASSERT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
    study->AddUserEvent(CStudy::kNoteEvent, study->GetRecordingTime(), "A", 0);
    study->AddBilevelEntry({10, 5, 2, 8, 12, 4, 6, 3}, "mask refitted");
    EXPECT_EQ(Fates(*study), std::vector<std::string>{Fate("A", SNoteFate::kNotYetSafe)});

    // Written again and synced, the journal's entries are still in doubt (a disk that failed a sync may not
    // keep what is written to it again) until the next hand-over saves the study, which writes them into a
    // manifest made anew; only then is the note told stored.
    files->FailSyncs(CQvStudyStore::kJournalName, 0);
    EXPECT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
    std::string failure;
    EXPECT_EQ(sync->GetSyncFailure(&failure), S_FALSE) << failure;
    EXPECT_EQ(Fates(*study), std::vector<std::string>{});
    Record(*study, 5);
    EXPECT_EQ(Fates(*study), std::vector<std::string>{Fate("A", SNoteFate::kStored)});
    // The samples taken while the journal's syncs failed stay in doubt: a disk that failed one file's sync
    // may have lost another's.
    EXPECT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
    files->WriteImage(home.Path() + "image");
    {
        auto reader = MakeComObject<CQvStudyStore>();
        ASSERT_TRUE(SUCCEEDED(reader->Open(home.Path() + "image"))) << LastError(reader.Get());
        EXPECT_EQ(EventTexts(reader.Get()), std::vector<std::string>{"A"});
    }

    files->FailSyncs(CQvStoredChannel::SampleFileName(1), -1);
    Record(*study, 5);
    ASSERT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
    const double noted = study->GetRecordingTime();
    study->AddUserEvent(CStudy::kNoteEvent, noted, "B", 0);
    EXPECT_EQ(Fates(*study), std::vector<std::string>{Fate("B", SNoteFate::kNotYetSafe)});
    EXPECT_FALSE(study->SetRecording(false, {}));
    const std::string said = study->GetWriteReport().failure;
    EXPECT_NE(said.find("not proven on it since: \"B\" of study time " +
                        FormatDuration(static_cast<std::int32_t>(noted)) + "."),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("\"A\""), std::string::npos) << said;
    study.reset();
    store->Close();
}
} // namespace study_writer_proof
