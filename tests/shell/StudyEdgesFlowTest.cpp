// What the program says and keeps at the edges of a night: a close that did not keep the study whole is
// shown before the program ends, and a New Study whose program was killed leaves no folder that refuses its
// patient.
#include "components/interfaces/StudyStore.h"
#include "platform/SharedMemory.h"
#include "platform/StringConv.h"
#include "recording/DataThread.h"
#include "res/CommandIds.h"
#include "tests/components/FullDiskFiles.h"
#include "tests/shell/AcquisitionFlowFixture.h"
#include "tests/testmain/LogCapture.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QApplication>
#include <QEvent>
#include <QStatusBar>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
enum class Leaving
{
    Exit,
    WindowClose,
};

class LeavingWithAStudyTest : public AcquisitionFlowTest, public ::testing::WithParamInterface<Leaving>
{
};

TOLVANE_THREADED_SUITE(LeavingWithAStudyTest);

// The study's folder goes while it records and a note is entered after, then the program is left with Yes to
// Close Study's question: what the close did not keep is shown before the program ends, not only in the
// status bar that goes with the window.
TEST_P(LeavingWithAStudyTest, WhatTheClosedStudyDidNotKeepIsShownBeforeTheProgramEnds)
{
    Connect();
    const std::string folder = home.Path() + "studies/P-21";
    ASSERT_NO_FATAL_FAILURE(RecordStudy("P-21"));
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return document.GetDataThread()->GetStudyDurationSeconds() >= 5; }, 60000));
    std::filesystem::rename(folder, folder + ".moved");
    const std::string gone = "Writing failed: The study's folder \"" + folder + "\" is gone or was moved.";
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return AfterClockTime(StatusMessage(*frame)).starts_with(gone); }, 20000))
        << StatusMessage(*frame);
    AnswerTechnicianNote("TECH IN ROOM");
    ASSERT_TRUE(frame->ExecuteCommand(ID_TECHNICIAN_NOTE));
    boxes.dialogAnswer = nullptr;

    boxes.boxes.clear();
    boxes.boxAnswers.push_back(IDYES);
    if (GetParam() == Leaving::Exit)
        ASSERT_TRUE(frame->ExecuteCommand(ID_APP_EXIT));
    else
        frame->close();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(document.GetDataThread(), nullptr);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "Close the study of Ode, Ann? Recording stops.");
    const MessageBoxRequest& told = boxes.boxes[1];
    EXPECT_EQ(told.flags & MB_ICONMASK, MB_ICONWARNING);
    const QRegularExpression words(
        QRegularExpression::escape(ToQString(gone)) +
        QStringLiteral(" Not kept: (\\d+ s of recording, )?\"TECH IN ROOM\" of study time "
                       "0:00:\\d\\d\\. Nothing more of this study is stored\\."));
    EXPECT_TRUE(words.match(ToQString(AfterClockTime(told.text))).hasMatch()) << told.text;
}

INSTANTIATE_TEST_SUITE_P(Commands, LeavingWithAStudyTest,
                         ::testing::Values(Leaving::Exit, Leaving::WindowClose),
                         [](const ::testing::TestParamInfo<Leaving>& info)
                         { return std::string(info.param == Leaving::Exit ? "Exit" : "WindowClose"); });

// A program whose studies are written to a disk whose syncs fail while the test says so.
class FailingSyncFlowTest : public AcquisitionFlowTest
{
protected:
    FailingSyncFlowTest() : AcquisitionFlowTest(std::make_shared<FullDiskFiles>()) {}
    FullDiskFiles& Disk() { return static_cast<FullDiskFiles&>(*studyFiles); }
    // What the recording study's store says it could not hand to the disk; "?" when there is no study.
    std::string StoreSyncFailure() const
    {
        ComPtr<IQvStudyStore> recording;
        const CDataThread* thread = document.GetDataThread();
        const ComPtr<IQvStudySync> sync = thread && thread->GetStudyObject(&recording) == S_OK
                                              ? QueryAs<IQvStudySync>(recording.Get())
                                              : ComPtr<IQvStudySync>();
        std::string failure = "?";
        if (sync)
            sync->GetSyncFailure(&failure);
        return failure;
    }
};

TOLVANE_THREADED_SUITE(FailingSyncFlowTest);

// What the study's store could not hand to the disk is shown in the status bar and logged as a warning, and
// said again at each look while it lasts; that the files are safe on the disk again is shown only once the
// store no longer says otherwise, and is no warning.
TEST_F(FailingSyncFlowTest, AStoresSyncFailureIsShownAsAWarningAndTheAllClearOnlyWhenItIsOver)
{
    LogCapture log;
    Connect();
    const std::string folder = home.Path() + "studies/P-40";
    ASSERT_NO_FATAL_FAILURE(RecordStudy("P-40"));
    const std::string warning = "Not yet safe on the disk: In \"" + folder + "\" ";
    const std::string allClear = "The study's files are safe on the disk again.";
    // Each all-clear the status bar shows, with what the store said at that moment.
    std::vector<std::string> saidAtAllClear;
    QObject::connect(frame->statusBar(), &QStatusBar::messageChanged, frame.get(),
                     [&](const QString& message)
                     {
                         if (AfterClockTime(FromQString(message)) == allClear)
                             saidAtAllClear.push_back(StoreSyncFailure());
                     });

    Disk().failSyncs = true;
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return AfterClockTime(StatusMessage(*frame)).starts_with(warning); }, 20000))
        << StatusMessage(*frame);
    const std::string shown = AfterClockTime(StatusMessage(*frame));
    EXPECT_NE(shown.find("could not be handed to the disk"), std::string::npos) << shown;
    EXPECT_NE(StoreSyncFailure(), "") << "the store says so too";
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, warning), 1);
    // A few more commits while the disk still fails: the warning stays.
    const std::int32_t failingSince = document.GetDataThread()->GetStudyDurationSeconds();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return document.GetDataThread()->GetStudyDurationSeconds() >= failingSince + 3; }, 20000));
    EXPECT_TRUE(AfterClockTime(StatusMessage(*frame)).starts_with(warning)) << StatusMessage(*frame);
    EXPECT_EQ(saidAtAllClear, std::vector<std::string>());

    Disk().failSyncs = false;
    ASSERT_TRUE(ProcessEventsUntil([&] { return AfterClockTime(StatusMessage(*frame)) == allClear; }, 20000))
        << StatusMessage(*frame);
    EXPECT_EQ(saidAtAllClear, std::vector<std::string>{""}) << "shown once, when the store said nothing";
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, allClear), 0);
    EXPECT_EQ(LogCapture::Count(QtInfoMsg, allClear), 1);
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
}

// Drops every paint: the raster engine hands large fills to pool threads, which a forked child does not
// have, and it would wait for them for ever.
class NoPainting final : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest;
    }
};

// Runs `work` in a child process, which kills itself with SIGKILL once `work` returns true; true when the
// child was killed so, false when `work` gave up (returned false) or the child ended otherwise. The child
// runs the program's windows without drawing them; what it left in shared memory is removed, as the next
// start of the program removes it.
bool KilledChild(const std::function<bool()>& work)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        NoPainting noPainting;
        qApp->installEventFilter(&noPainting);
        if (work())
            ::kill(::getpid(), SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    const bool killed = child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
                        WTERMSIG(status) == SIGKILL;
    SharedMemory::RemoveOrphanedBlocks();
    return killed;
}

// The points of a New Study, each before its study counted a second, at which a test below kills its program.
enum class KillPoint
{
    RightAfterOk,
    FolderMade,
    ChannelsDescribed,
    ProgramFilesIn,
    RecordingNothingCounted,
};

class KilledNewStudyFixture : public AcquisitionFlowTest
{
protected:
    // New Study of `id` in a program that is killed once `killedAt` holds (checked as its events run).
    void KillNewStudy(const char* id, const std::function<bool()>& killedAt)
    {
        ASSERT_TRUE(KilledChild(
            [&]
            {
                Connect();
                AnswerNewStudy(id);
                if (HasFatalFailure() || !frame->ExecuteCommand(ID_NEW_STUDY))
                    return false;
                return ProcessEventsUntil(killedAt, 60000);
            }))
            << "killed at its point";
    }
    // Whether the New Study of `id` reached the point.
    bool Reached(KillPoint point, const char* id) const
    {
        const CDataThread* thread = document.GetDataThread();
        switch (point)
        {
        case KillPoint::RightAfterOk:
            return true;
        case KillPoint::FolderMade:
            return Holds(id, "study.xml");
        case KillPoint::ChannelsDescribed:
            return Holds(id, CStudy::kTickLogName);
        case KillPoint::ProgramFilesIn:
            return Holds(id, CStudy::kConfigCopyName);
        case KillPoint::RecordingNothingCounted:
            return thread && thread->IsRecording() && thread->GetRecordingSeconds() >= 2 &&
                   thread->GetStudyDurationSeconds() == 0;
        }
        return false;
    }
    std::string Folder(const char* id) const { return home.Path() + "studies/" + id; }
    bool Holds(const char* id, const char* name) const
    {
        return std::filesystem::exists(Folder(id) + "/" + name);
    }
    // The seconds the study in the folder recorded, as a reader opens it; -1 when it does not open.
    std::int32_t RecordedSeconds(const char* id)
    {
        ComPtr<IQvStudyStore> store;
        std::int32_t seconds = -1;
        if (SUCCEEDED(registry.CreateInstance(kStudyStoreProgId, &store)) &&
            SUCCEEDED(store->Open(Folder(id))))
            store->GetRecordedSeconds(&seconds);
        return seconds;
    }
};

// Each point a test of its own, run in a process of its own (tests/shell/CMakeLists.txt): a kill and a night
// recorded again take seconds each, and all of them in one process took minutes on a busy machine.
class KilledNewStudyTest : public KilledNewStudyFixture, public ::testing::WithParamInterface<KillPoint>
{
};

TOLVANE_THREADED_SUITE(KilledNewStudyTest);

// A program killed at any point of a New Study before its study recorded a second (before the folder exists,
// once the study describes its channels, once the program's own files are in, while it records its first
// seconds): New Study of the same patient then records.
TEST_P(KilledNewStudyTest, ANewStudyKilledBeforeItRecordedWedgesNoPatient)
{
    TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
    const char* id = "P-30";
    KillNewStudy(id, [this, id] { return Reached(GetParam(), id); });

    Connect();
    ASSERT_LE(RecordedSeconds(id), 0) << "nothing was counted before the kill";
    boxes.boxes.clear();
    ASSERT_NO_FATAL_FAILURE(RecordStudy(id));
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    EXPECT_EQ(document.GetStudyFolder(), Folder(id));
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    ExpectStudyKept(Folder(id), 0);
}

std::string KillPointName(const ::testing::TestParamInfo<KillPoint>& info)
{
    constexpr const char* names[] = {"RightAfterOk", "FolderMade", "ChannelsDescribed", "ProgramFilesIn",
                                     "RecordingNothingCounted"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Points, KilledNewStudyTest,
                         ::testing::Values(KillPoint::RightAfterOk, KillPoint::FolderMade,
                                           KillPoint::ChannelsDescribed, KillPoint::ProgramFilesIn,
                                           KillPoint::RecordingNothingCounted),
                         KillPointName);

class KilledCountedStudyTest : public KilledNewStudyFixture
{
};

TOLVANE_THREADED_SUITE(KilledCountedStudyTest);

// A program killed after its New Study's first seconds were counted keeps them: the folder refuses a new
// study of its patient and opens with them.
TEST_F(KilledCountedStudyTest, ANewStudyKilledAfterItsFirstSecondsKeepsThem)
{
    TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
    KillNewStudy("P-35",
                 [this]
                 {
                     const CDataThread* thread = document.GetDataThread();
                     return thread && thread->GetStudyDurationSeconds() >= 5;
                 });

    Connect();
    ASSERT_GE(RecordedSeconds("P-35"), 5);
    AnswerNewStudy("P-35");
    boxes.dialogAnswer = [enter = boxes.dialogAnswer](QDialog& dialog)
    {
        enter(dialog);
        return IDCANCEL;
    };
    boxes.boxes.clear();
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "The folder \"" + Folder("P-35") +
                                       "\" already holds a study of patient P-35. Choose another patient ID "
                                       "or study folder.");
    EXPECT_GE(RecordedSeconds("P-35"), 5);
}
} // namespace
