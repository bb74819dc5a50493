#include "tests/recording/DataThreadFixture.h"

#include "components/interfaces/Montage.h"
#include "components/montage/MontageClasses.h"
#include "components/studystore/QvStudyStore.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/components/FullDiskFiles.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/WritebackFiles.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

// Close Study on the data thread while the study's disk is full, as the program runs it.
namespace data_thread_full_disk
{
constexpr std::int32_t kBps = 10;

class DataThreadFullDiskTest : public DataThreadTest
{
protected:
    DataThreadFullDiskTest()
    {
        // The study the data thread makes writes through `files`, or `storeFiles` when set.
        registry.Register({CLSID_QvStudyStore,
                           kStudyStoreProgId,
                           {},
                           "Sleep study",
                           {},
                           [this](const IID& iid, void** object)
                           {
                               return MakeComObject<CQvStudyStore>(
                                          storeFiles ? storeFiles : std::shared_ptr<StudyFiles>(files))
                                   ->QueryInterface(iid, object);
                           }});
        registry.Register(
            {CLSID_QvStudyServer, kStudyServerProgId, {}, "Study server", {}, FactoryOf<CQvStudyServer>()});
        registry.Register({CLSID_QvStudySettings,
                           kStudySettingsProgId,
                           {},
                           "Study settings",
                           {},
                           FactoryOf<CQvStudySettings>()});
        RegisterMontageClasses(&registry);
        ComPtr<IQvMontage> montage;
        registry.CreateInstance(kMontageProgId, &montage);
        montage->Save(layout);
    }
    ~DataThreadFullDiskTest() override { StopThread(); }

    // Connected at kBps, a study made with its settings applied as the document does, recording.
    void StartRecording()
    {
        const std::string configPath = JoinPath(home.Path(), "config.xml");
        ASSERT_TRUE(WriteFileAtomic(
            configPath, "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" + std::string(kSimulatedPsgProgId) +
                            "</ID>" + DefaultChannelsXml(PsgDeviceModel()) + "</DEVICE></TOLVANE>"));
        StartThread();
        ConnectAndLoad(configPath, kBps);
        thread->NewStudy(configPath, "<PATIENT><ROOTPATH>" + folder + "</ROOTPATH></PATIENT>", layout);
        Settle();
        ASSERT_TRUE(ApplyStudySettingsAsTheDocumentDoes());
        thread->CreateStudyFilesRequest();
        Settle();
        ASSERT_EQ(window.notices.back().code, DTN_STUDY_FILES_CREATED);
        ASSERT_EQ(window.notices.back().value, 1);
        thread->StartRecording();
        Settle();
    }
    void Blocks(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            clock->Advance(1000 / kBps);
            Pump();
            while (thread->GetNextFrame())
            {
            }
        }
    }
    // The last DTN_WRITE_STATUS's report.
    const SWriteReport* LastWriteReport() const
    {
        for (auto notice = window.notices.rbegin(); notice != window.notices.rend(); ++notice)
            if (notice->code == DTN_WRITE_STATUS)
                return dynamic_cast<const SWriteReport*>(notice->record.get());
        return nullptr;
    }
    // The sync reports (DTN_STUDY_SYNC) so far: what each said the store could not hand to the disk.
    std::vector<std::string> SyncReports() const
    {
        std::vector<std::string> said;
        for (const Notice& notice : window.notices)
            if (const auto* report = dynamic_cast<const SWriteReport*>(notice.record.get());
                report && notice.code == DTN_STUDY_SYNC)
                said.push_back(report->m_report.syncFailure);
        return said;
    }
    // Waits until the study's store says (or no longer says) that a file could not be handed to the disk:
    // words it gives with S_FALSE name only what syncs that failed before covered.
    ::testing::AssertionResult WaitForSyncFailure(bool failing)
    {
        ComPtr<IQvStudyStore> recording;
        if (thread->GetStudyObject(&recording) != S_OK)
            return ::testing::AssertionFailure() << "no study";
        const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(recording.Get());
        if (!sync)
            return ::testing::AssertionFailure() << "the store tells nothing of its syncing";
        std::string failure;
        if (ProcessEventsUntil(
                [&]
                {
                    const HRESULT said = sync->GetSyncFailure(&failure);
                    return SUCCEEDED(said) && (said == S_OK && !failure.empty()) == failing;
                },
                20000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the store says \"" << failure << "\"";
    }
    // The seconds of recording the study's store proves on the disk after a pass of its own; -1 when it
    // cannot prove all it holds.
    std::int32_t ProvenNow()
    {
        ComPtr<IQvStudyStore> recording;
        if (thread->GetStudyObject(&recording) != S_OK)
            return -1;
        const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(recording.Get());
        std::int32_t proven = -1, calibration = -1;
        return sync && sync->SyncNow(&proven, &calibration) == S_OK ? proven : -1;
    }
    // Every DTN_NOTE_FATE so far, a note a line: "stored|waiting|lost <text> <seconds>".
    std::string NoteFates() const
    {
        static const char* const kFates[] = {"stored", "waiting", "lost"};
        std::string lines;
        for (const Notice& notice : window.notices)
            if (const auto* news = dynamic_cast<const SNoteNews*>(notice.record.get());
                news && notice.code == DTN_NOTE_FATE)
                for (const SNoteFate& note : news->m_notes)
                    lines += std::string(kFates[note.fate]) + " " + note.text + " " +
                             std::to_string(static_cast<int>(note.time)) + "\n";
        return lines;
    }
    // Records 11 s, then the next hand-over of samples finds the disk full: the study pauses.
    void RecordUntilTheSamplesFindNoRoom()
    {
        StartRecording();
        Blocks(11 * kBps);
        files->room = 0;
        Blocks(5 * kBps);
        ASSERT_TRUE(files->full);
        ASSERT_EQ(LastWriteReport() ? LastWriteReport()->m_status : -1, CStudy::kDiskFull);
    }
    // The texts of the study's user events, as a reader opens it, with its seconds; every channel must hold
    // them.
    std::vector<std::string> StoredNotes(std::int32_t* seconds)
    {
        ComPtr<IQvStudyStore> store(MakeComObject<CQvStudyStore>().Get());
        EXPECT_EQ(store->Open(folder), S_OK) << LastError(store.Get());
        store->GetRecordedSeconds(seconds);
        EXPECT_EQ(ChannelsOffTheStudysLength(store.Get()), "");
        std::vector<std::string> texts = EventTexts(store.Get());
        store->Close();
        return texts;
    }

    std::shared_ptr<FullDiskFiles> files = std::make_shared<FullDiskFiles>();
    std::shared_ptr<StudyFiles> storeFiles;
    TempHome home;
    std::string layout = home.Path() + "night.pol.xml";
    std::string folder = home.Path() + "studies/night";
};

TOLVANE_THREADED_SUITE(DataThreadFullDiskTest);

// The disk fills in a hand-over that only the first channel got, which it gives back at once, and Close Study
// comes while it is still full: every channel of the study reads back at the study's seconds, and the status
// report says what is kept.
TEST_F(DataThreadFullDiskTest, CloseStudyOnAFullDiskKeepsEveryChannelAtTheStudysLength)
{
    StartRecording();
    Blocks(11 * kBps);
    // Room for the first channel's next hand-over only.
    ComPtr<IQvStudyStore> recording;
    ASSERT_EQ(thread->GetStudyObject(&recording), S_OK);
    std::int32_t rate = 0;
    ChannelAt(recording.Get(), 1)->GetSampleRate(&rate);
    files->room = static_cast<std::size_t>(5 * rate) * sizeof(float);
    Blocks(5 * kBps);
    ASSERT_TRUE(files->full);
    ASSERT_EQ(LastWriteReport() ? LastWriteReport()->m_status : -1, CStudy::kDiskFull);
    std::int64_t first = 0;
    ChannelAt(recording.Get(), 1)->GetSampleCount(&first);
    ASSERT_EQ(first, 10 * rate) << "the first channel gave back at once the hand-over the others did not get";
    recording.Reset();

    thread->CloseStudyRequest(false);
    Settle();
    const SWriteReport* closing = LastWriteReport();
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->m_status, CStudy::kWriteFailed);
    EXPECT_TRUE(closing->m_report.keptWhole);
    EXPECT_EQ(closing->m_report.failure,
              "The study is kept whole up to 0:00:10 and opens, but its manifest could not be written: the "
              "study's disk is full. Free space on the disk so that the manifest can be written.");

    ComPtr<IQvStudyStore> store(MakeComObject<CQvStudyStore>().Get());
    ASSERT_EQ(store->Open(folder), S_OK) << LastError(store.Get());
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 10);
    EXPECT_EQ(ChannelsOffTheStudysLength(store.Get()), "");
}

// Notes entered while the study is paused on a full disk: the first goes to the journal, whose last block
// takes it; once the journal takes nothing more, the next are said to wait, not to be stored. Space freed
// before the close stores them, in order, and says so; a close with the disk still full keeps the study as
// its journal holds it and names the notes it could not store.
TEST_F(DataThreadFullDiskTest, NotesOnAFullDiskAreSaidStoredOnlyOnceTheStudyHoldsThem)
{
    enum class Freed
    {
        BeforeClose, // and the recording took it
        AtClose,     // only the closing save finds the room
        Never,
    };
    struct Case
    {
        const char* what;
        Freed freed;
        const char* fates; // told before the close, and by it
        std::vector<std::string> stored;
        const char* closing; // the closing report's failure; null: the close stored the study
    };
    const Case cases[] = {
        {"freed before the close",
         Freed::BeforeClose,
         "stored N1 12\nwaiting N2 13\nwaiting N3 14\nstored N2 13\nstored N3 14\n",
         {"N1", "N2", "N3"},
         nullptr},
        {"freed as the study closes",
         Freed::AtClose,
         "stored N1 12\nwaiting N2 13\nwaiting N3 14\nstored N2 13\nstored N3 14\n",
         {"N1", "N2", "N3"},
         nullptr},
        {"closed while full",
         Freed::Never,
         "stored N1 12\nwaiting N2 13\nwaiting N3 14\n",
         {"N1"},
         "The study is kept up to 0:00:10 in every channel, as far as its journal reached; the study's disk "
         "is "
         "full and did not take: 5 s of recording, \"N2\" of study time 0:00:13, \"N3\" of study time "
         "0:00:14."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        window.notices.clear();
        std::filesystem::remove_all(folder);
        files = std::make_shared<FullDiskFiles>();
        RecordUntilTheSamplesFindNoRoom();
        thread->AddUserEvent(CStudy::kNoteEvent, 12.0, "N1", 0);
        Settle();
        files->journalRoom = 0;
        thread->AddUserEvent(CStudy::kNoteEvent, 13.0, "N2", 0);
        thread->AddUserEvent(CStudy::kNoteEvent, 14.0, "N3", 0);
        Settle();
        if (c.freed != Freed::Never)
        {
            files->full = false;
            files->room = SIZE_MAX;
            files->journalRoom = SIZE_MAX;
        }
        if (c.freed == Freed::BeforeClose)
            Blocks(2 * kBps);
        thread->CloseStudyRequest(false);
        Settle();
        EXPECT_EQ(NoteFates(), c.fates);
        const SWriteReport* closing = LastWriteReport();
        ASSERT_TRUE(closing);
        if (c.closing)
        {
            EXPECT_EQ(closing->m_status, CStudy::kWriteFailed);
            EXPECT_TRUE(closing->m_report.keptWhole);
            EXPECT_EQ(closing->m_report.failure, c.closing);
        }
        else
            EXPECT_NE(closing->m_status, CStudy::kWriteFailed) << closing->m_report.failure;
        std::int32_t seconds = 0;
        EXPECT_EQ(StoredNotes(&seconds), c.stored);
        if (c.freed == Freed::BeforeClose)
            EXPECT_GE(seconds, 15);
        else
            EXPECT_EQ(seconds, c.freed == Freed::Never ? 10 : 15);
        StopThread();
    }
}

// The journal takes no entry once the disk is full, while the sample files still take the next hand-over:
// the pause says up to where the journal counts the recording, and a close on the still full disk cuts every
// channel back to the seconds the study counts and says so.
TEST_F(DataThreadFullDiskTest, SecondsTheJournalDidNotCountAreCutOffAtAClose)
{
    StartRecording();
    Blocks(11 * kBps);
    files->journalRoom = 0;
    Blocks(5 * kBps);
    const SWriteReport* paused = LastWriteReport();
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->m_status, CStudy::kDiskFull);
    EXPECT_EQ(paused->m_report.journalUpTo, 10);
    files->full = true;

    thread->CloseStudyRequest(false);
    Settle();
    const SWriteReport* closing = LastWriteReport();
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->m_status, CStudy::kWriteFailed);
    EXPECT_TRUE(closing->m_report.keptWhole);
    EXPECT_EQ(
        closing->m_report.failure,
        "The study is kept up to 0:00:10 in every channel, as far as its journal reached; the study's disk "
        "is full and did not take: 5 s of recording.");
    EXPECT_EQ(thread->GetLastRecordedSeconds(), 10);
    std::int32_t seconds = 0;
    StoredNotes(&seconds);
    EXPECT_EQ(seconds, 10);
}
// Exit queues the study's close and stops the data thread at once: the notes entered just before are stored
// all the same, in order, also when the thread sees the stop before it reached them.
TEST_F(DataThreadFullDiskTest, AStopKeepsTheNotesEnteredBeforeTheStudysClose)
{
    StartRecording();
    Blocks(12 * kBps);
    // Queued on the thread itself together with the stop: its loop sees the stop before it takes a request.
    // Waited for before the thread is stopped from here, which would otherwise end the thread before its
    // turn came.
    OnThread(
        [this]
        {
            thread->AddUserEvent(CStudy::kNoteEvent, 11.0, "N1", 0);
            thread->AddUserEvent(CStudy::kNoteEvent, 11.5, "N2", 0);
            thread->CloseStudyRequest(false);
            thread->RequestStop();
        });
    ASSERT_FALSE(HasFatalFailure());
    StopThread();
    std::int32_t seconds = 0;
    EXPECT_EQ(StoredNotes(&seconds), (std::vector<std::string>{"N1", "N2"}));
    EXPECT_EQ(seconds, 12);
}

// A second pause says afresh up to when the journal counts: after the journal took everything again, a
// hand-over that finds no room for its samples pauses with a journal that counts every second handed over.
TEST_F(DataThreadFullDiskTest, ASecondPauseSaysWhereTheJournalCountsAfresh)
{
    StartRecording();
    Blocks(11 * kBps);
    files->journalRoom = 0;
    Blocks(5 * kBps);
    ASSERT_TRUE(LastWriteReport());
    ASSERT_EQ(LastWriteReport()->m_report.journalUpTo, 10);

    files->journalRoom = SIZE_MAX;
    Blocks(3 * kBps);
    ASSERT_NE(LastWriteReport()->m_status, CStudy::kDiskFull) << "recording resumed";
    files->room = 0;
    Blocks(6 * kBps);
    const SWriteReport* paused = LastWriteReport();
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->m_status, CStudy::kDiskFull);
    EXPECT_EQ(paused->m_report.journalUpTo, -1) << "the journal counts every second handed over";
}

// A study folder that goes while the study records (moved aside, or moved and another made in its place) is
// told as such, never as a full disk: writing stops for good at once, so that no channel takes a second the
// study does not count, a note entered after is said not stored rather than waiting for room, and the close
// names what it did not keep.
TEST_F(DataThreadFullDiskTest, AStudyFolderThatGoesIsToldAsSuchAndNothingIsPromisedForIt)
{
    for (const bool replaced : {false, true})
    {
        SCOPED_TRACE(replaced ? "another folder in its place" : "moved aside");
        window.notices.clear();
        const std::string aside = folder + ".moved";
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(aside);
        StartRecording();
        Blocks(12 * kBps);
        std::filesystem::rename(folder, aside);
        if (replaced)
            std::filesystem::create_directory(folder);
        Blocks(kBps);
        const std::string gone = "The study's folder \"" + folder + "\" is gone or was moved.";
        const SWriteReport* failed = LastWriteReport();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->m_status, CStudy::kWriteFailed);
        EXPECT_EQ(failed->m_report.failure, gone);
        thread->AddUserEvent(CStudy::kNoteEvent, 13.0, "N1", 0);
        Settle();
        EXPECT_EQ(NoteFates(), "lost N1 13\n");
        Blocks(4 * kBps);

        thread->CloseStudyRequest(false);
        Settle();
        const SWriteReport* closing = LastWriteReport();
        ASSERT_TRUE(closing);
        EXPECT_EQ(closing->m_status, CStudy::kWriteFailed);
        EXPECT_FALSE(closing->m_report.keptWhole);
        EXPECT_EQ(closing->m_report.failure,
                  gone + " Not kept: 7 s of recording, \"N1\" of study time 0:00:13.");
        for (const Notice& notice : window.notices)
            EXPECT_FALSE(notice.code == DTN_WRITE_STATUS && notice.value == CStudy::kDiskFull)
                << "never a full disk";

        ComPtr<IQvStudyStore> store(MakeComObject<CQvStudyStore>().Get());
        ASSERT_EQ(store->Open(aside), S_OK) << LastError(store.Get());
        std::int32_t seconds = 0;
        store->GetRecordedSeconds(&seconds);
        EXPECT_EQ(seconds, 10);
        EXPECT_EQ(ChannelsOffTheStudysLength(store.Get()), "");
        store->Close();
        StopThread();
    }
}

// What the store could not hand to the disk reaches the window while the study records (once when it starts,
// once when it is over), and a close that cannot make the study durable says so rather than only that the
// study closed.
TEST_F(DataThreadFullDiskTest, FilesTheStoreCouldNotHandToTheDiskAreTold)
{
    StartRecording();
    Blocks(6 * kBps);
    // The next commit's pass cannot sync; the commit after it finds that.
    files->failSyncs = true;
    Blocks(5 * kBps);
    ASSERT_TRUE(WaitForSyncFailure(true));
    Blocks(5 * kBps);
    ASSERT_EQ(SyncReports().size(), 1u) << ::testing::PrintToString(SyncReports());
    EXPECT_NE(SyncReports().back().find("could not be handed to the disk"), std::string::npos)
        << SyncReports().back();
    EXPECT_NE(SyncReports().back().find("it is tried again"), std::string::npos) << SyncReports().back();
    Blocks(5 * kBps);
    EXPECT_EQ(SyncReports().size(), 1u)
        << "told once while it lasts: " << ::testing::PrintToString(SyncReports());

    // The next commit's pass hands everything over; the commit after it finds that.
    files->failSyncs = false;
    Blocks(5 * kBps);
    ASSERT_TRUE(WaitForSyncFailure(false));
    Blocks(5 * kBps);
    ASSERT_EQ(SyncReports().size(), 2u);
    EXPECT_EQ(SyncReports().back().find("could not be handed to the disk"), std::string::npos)
        << "the files reach the disk again: " << SyncReports().back();
    EXPECT_NE(SyncReports().back().find("may not be on the disk: a sync of it failed, and a disk that failed a "
                                        "sync may not keep what is written to it again"),
              std::string::npos)
        << SyncReports().back();

    files->failSyncs = true;
    Blocks(5 * kBps);
    ASSERT_TRUE(WaitForSyncFailure(true));
    thread->CloseStudyRequest(false);
    Settle();
    const SWriteReport* closing = LastWriteReport();
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->m_status, CStudy::kWriteFailed);
    // The closing save does not write a manifest whose counts its samples may not back: it is refused for the
    // same files, and the close says how far the disk is proven to hold the study.
    EXPECT_NE(closing->m_report.failure.find("could not be handed to the disk"), std::string::npos)
        << closing->m_report.failure;
    EXPECT_NE(closing->m_report.closeFailure.find("the disk is proven to hold the study only as it stood at"),
              std::string::npos)
        << closing->m_report.closeFailure;
    EXPECT_EQ(window.notices.back().code, DTN_STUDY_CLOSED);
}
// A disk whose syncs of the first channel's samples fail from a point on and drop what they covered, as
// Linux's do: a failure of the disk (EIO), or a thin disk whose backing store filled (ENOSPC, which makes the
// closing save find no room for the manifest, and the study close on its journal). The window goes on saying
// so, and Close Study says from which study time on the study may not be on the disk, never that it is kept
// whole. The study read back from the disk holds that time, sample for sample as recorded.
TEST_F(DataThreadFullDiskTest, CloseStudyOnADiskThatKeepsFailingItsSyncsSaysWhatMayNotBeOnTheDisk)
{
    for (const int error : {EIO, ENOSPC})
    {
        SCOPED_TRACE(error);
        folder = home.Path() + "studies/failing" + std::to_string(error);
        auto disk = std::make_shared<WritebackFiles>();
        storeFiles = disk;
        window.notices.clear();
        StartRecording();
        Blocks(11 * kBps);
        ASSERT_EQ(ProvenNow(), 10);

        disk->FailSyncs(CQvStoredChannel::SampleFileName(1), -1, error);
        Blocks(10 * kBps);
        ASSERT_TRUE(WaitForSyncFailure(true));
        Blocks(5 * kBps);
        ASSERT_FALSE(SyncReports().empty());
        EXPECT_NE(SyncReports().back(), "") << "the window still says it";

        thread->CloseStudyRequest(false);
        Settle();
        const SWriteReport* closing = LastWriteReport();
        ASSERT_TRUE(closing);
        const SStudyWriteReport& report = closing->m_report;
        EXPECT_EQ(closing->m_status, CStudy::kWriteFailed);
        EXPECT_FALSE(report.keptWhole);
        EXPECT_EQ(report.failure.find("kept whole"), std::string::npos) << report.failure;
        EXPECT_NE(
            report.failure.find("What the study holds from study time 0:00:10 on may not be on the disk: In"),
            std::string::npos)
            << report.failure;
        EXPECT_NE(
            report.closeFailure.find("the disk is proven to hold the study only as it stood at 0:00:10 of "
                                     "recording"),
            std::string::npos)
            << report.closeFailure;
        EXPECT_EQ(window.notices.back().code, DTN_STUDY_CLOSED);

        // The disk as it stands holds the 10 s, each sample as the files the program wrote hold it.
        const std::string image = home.Path() + "image" + std::to_string(error);
        disk->WriteImage(image);
        ComPtr<IQvStudyStore> onDisk(MakeComObject<CQvStudyStore>().Get());
        ASSERT_EQ(onDisk->Open(image), S_OK) << LastError(onDisk.Get());
        std::int32_t seconds = 0;
        onDisk->GetRecordedSeconds(&seconds);
        EXPECT_GE(seconds, 10);
        ComPtr<IQvStudyStore> written(MakeComObject<CQvStudyStore>().Get());
        ASSERT_TRUE(SUCCEEDED(written->Open(folder))) << LastError(written.Get());
        const std::vector<std::vector<float>> kept = AllSamples(onDisk.Get());
        const std::vector<std::vector<float>> all = AllSamples(written.Get());
        ASSERT_EQ(kept.size(), all.size());
        for (std::size_t c = 0; c < kept.size(); ++c)
        {
            ASSERT_LE(kept[c].size(), all[c].size()) << "channel " << c + 1;
            EXPECT_TRUE(std::equal(kept[c].begin(), kept[c].end(), all[c].begin())) << "channel " << c + 1;
        }
        EXPECT_EQ(ChannelsOffTheStudysLength(onDisk.Get()), "");
        onDisk->Close();
        written->Close();
        StopThread();
    }
}

// The same after a stall of the device that is a gap of the study: Close Study says from which study time on
// the study may not be on the disk, and how many seconds of recording that is, as the store's close counts
// what the disk is proven to hold, so that the two agree; nothing of the closed study is said to be tried
// again.
TEST_F(DataThreadFullDiskTest, CloseStudyOnAFailingDiskAfterAGapSaysBothTimesThatAgree)
{
    folder = home.Path() + "studies/gap";
    auto disk = std::make_shared<WritebackFiles>();
    storeFiles = disk;
    StartRecording();
    Blocks(6 * kBps);
    Device().Sim().InjectSequenceGap(30 * kBps);
    Blocks(6 * kBps);
    ASSERT_GT(ProvenNow(), 5);

    disk->FailSyncs(CQvStoredChannel::SampleFileName(1), -1, EIO);
    Blocks(10 * kBps);
    ASSERT_TRUE(WaitForSyncFailure(true));
    thread->CloseStudyRequest(false);
    Settle();
    const SWriteReport* closing = LastWriteReport();
    ASSERT_TRUE(closing);
    std::smatch from;
    ASSERT_TRUE(std::regex_search(
        closing->m_report.failure, from,
        std::regex(
            "from study time 0:00:(\\d\\d) \\(0:00:(\\d\\d) of recording\\) on may not be on the disk")))
        << closing->m_report.failure;
    EXPECT_EQ(std::stoi(from[1].str()) - std::stoi(from[2].str()), 30) << "the gap lies between the two";
    EXPECT_NE(closing->m_report.closeFailure.find(
                  "the disk is proven to hold the study only as it stood at 0:00:" + from[2].str() +
                  " of recording"),
              std::string::npos)
        << closing->m_report.closeFailure;
    EXPECT_EQ(closing->m_report.failure.find("tried again"), std::string::npos)
        << "said of a study that closed: " << closing->m_report.failure;
    EXPECT_TRUE(closing->m_report.closing);
    StopThread();
}
} // namespace data_thread_full_disk
