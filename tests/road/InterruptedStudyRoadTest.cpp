// A study the program left behind when it died while recording: the next start names it and what was
// recovered, once, and reads it without writing.
#include "tests/road/RoadFixture.h"

#include "components/interfaces/StudyStore.h"
#include "components/studystore/QvStudyStore.h"
#include "components/studystore/StudyStoreClasses.h"
#include "platform/Files.h"
#include "shell/InterruptedStudy.h"
#include "tests/components/NamedStudyFiles.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/LogCapture.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QStatusBar>
#include <gmock/gmock.h>

#include <fstream>
#include <unistd.h>

using ::testing::HasSubstr;

namespace
{

// What a kill leaves of a study that recorded 42 seconds and took three events: the manifest saved when the
// study's files were made, the rest in the journal only.
void LeaveKilledStudy(const std::string& folder)
{
    ClassRegistry classes;
    ASSERT_EQ(RegisterStudyStoreClasses(&classes), S_OK);
    ComPtr<IQvStudyStore> store;
    ASSERT_EQ(classes.CreateInstance(kStudyStoreProgId, &store), S_OK);
    ASSERT_EQ(store->Create(folder), S_OK);
    ASSERT_EQ(store->Save(), S_OK);
    ASSERT_EQ(store->AddRecordedSeconds(42), S_OK);
    ComPtr<IQvStudyList> events;
    ASSERT_EQ(store->GetUserEvents(events.Put()), S_OK);
    for (int i = 0; i < 3; ++i)
    {
        ComPtr<IUnknown> item;
        ASSERT_EQ(events->CreateItem(item.Put()), S_OK);
        ComPtr<IQvStudyRecord> event;
        ASSERT_EQ(item.As(&event), S_OK);
        event->SetValue("Type", Variant(std::int32_t{1}));
        event->SetValue("Text", Variant(std::string("note")));
        ASSERT_EQ(events->Add(item.Get()), S_OK);
    }
    ASSERT_EQ(store->Commit(), S_OK);
    // No save and no close: the process is gone.
}
} // namespace

TOLVANE_THREADED_SUITE(RoadTest);

TEST_F(RoadTest, TheNextStartNamesAStudyLeftBehindWhileRecordingOnce)
{
    const std::string folder = home.Path() + "studies/PT_0043/";
    LeaveKilledStudy(folder);
    ASSERT_FALSE(HasFatalFailure());

    // A note of a process that still runs is its study recording: nothing is said, the note stays.
    ASSERT_TRUE(CreateFolders(UserDataFolder()));
    ASSERT_TRUE(
        WriteFileAtomic(InterruptedStudy::NotePath(), std::to_string(::getppid()) + "\n" + folder + "\n"));
    EXPECT_EQ(InterruptedStudy::TakeReport(registry), "");
    EXPECT_TRUE(FileExists(InterruptedStudy::NotePath()));

    InterruptedStudy::NoteRecording(folder);
    const std::string manifest = FileText(folder + "study.xml");
    const std::string journal = FileText(folder + "study.journal");
    LogCapture log;
    Start();
    ASSERT_FALSE(HasFatalFailure());
    QStatusBar* bar = frame->statusBar();
    const std::string told = FromQString(bar->toolTip().isEmpty() ? bar->currentMessage() : bar->toolTip());
    EXPECT_THAT(told, HasSubstr(folder));
    EXPECT_THAT(told, HasSubstr("42 s of recording and 3 entries"));
    EXPECT_EQ(log.Count(QtWarningMsg, "\"" + folder + "\" was interrupted"), 1);
    // Told once; reading it wrote nothing.
    EXPECT_FALSE(FileExists(InterruptedStudy::NotePath()));
    EXPECT_EQ(InterruptedStudy::TakeReport(registry), "");
    EXPECT_EQ(FileText(folder + "study.xml"), manifest);
    EXPECT_EQ(FileText(folder + "study.journal"), journal);
}

TEST_F(RoadTest, TheNextStartSaysWhatAStudyLeftBehindDidNotKeep)
{
    // A study that still reads but says it lost something (here bytes of its journal that are no entry, as
    // a full disk's unstored entries or a channel short of the counted seconds are said) is named with
    // those words, not only with what was recovered.
    const std::string folder = home.Path() + "studies/PT_0044/";
    LeaveKilledStudy(folder);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(std::ofstream(folder + "study.journal", std::ios::binary | std::ios::app)
                << "these bytes are no entry\n");
    InterruptedStudy::NoteRecording(folder);

    ClassRegistry classes;
    ASSERT_EQ(RegisterStudyStoreClasses(&classes), S_OK);
    const std::string told = InterruptedStudy::TakeReport(classes);
    EXPECT_THAT(told, HasSubstr("42 s of recording and 3 entries"));
    EXPECT_THAT(told, HasSubstr("What was not kept: "));
    EXPECT_THAT(told, HasSubstr("\"" + folder + "study.journal\" cannot be read from offset"));
}

TEST_F(RoadTest, TheNextStartSaysHowFarTheDiskWasProvenToHoldAStudyLeftBehind)
{
    // The program died while its disk failed every sync of the samples: the files read back as it left
    // them, which the disk may not hold. What was recovered is said with how far its writer proved it.
    struct FailingSamples final : NamedStudyFiles
    {
        int Sync(int handle) override
        {
            return failing && NameOf(handle).ends_with(".f32") ? EIO : StudyFiles::Sync(handle);
        }
        std::atomic<bool> failing{false};
    };
    const std::string folder = home.Path() + "studies/PT_0045/";
    {
        auto files = std::make_shared<FailingSamples>();
        auto store = MakeComObject<CQvStudyStore>(files);
        const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), folder);
        ASSERT_TRUE(channel);
        channel->SetSampleRate(10);
        ASSERT_EQ(WriteFloats(channel.Get(), std::vector<float>(20, 1.0f)), S_OK);
        store->AddRecordedSeconds(2);
        ASSERT_EQ(store->Save(), S_OK);
        files->failing = true;
        for (int s = 0; s < 5; ++s)
        {
            ASSERT_EQ(WriteFloats(channel.Get(), std::vector<float>(10, 2.0f)), S_OK);
            store->AddRecordedSeconds(1);
            ASSERT_EQ(store->Commit(), S_OK);
        }
        // No close: the process is gone.
    }
    InterruptedStudy::NoteRecording(folder);
    ClassRegistry classes;
    ASSERT_EQ(RegisterStudyStoreClasses(&classes), S_OK);
    const std::string told = InterruptedStudy::TakeReport(classes);
    EXPECT_THAT(told, HasSubstr("recovered: 7 s of recording and 0 entries."));
    EXPECT_THAT(told,
                HasSubstr("Its writer proved the disk to hold it only as it stood at 0:00:02 of recording"));
}
