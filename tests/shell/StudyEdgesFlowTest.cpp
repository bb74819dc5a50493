// What the program says and keeps at the edges of a night: a close that did not keep the study whole is
// shown before the program ends, and a New Study whose program was killed leaves no folder that refuses its
// patient.
#include "components/interfaces/StudyStore.h"
#include "platform/SharedMemory.h"
#include "platform/StringConv.h"
#include "recording/DataThread.h"
#include "recording/DataThreadNotify.h"
#include "recording/Study.h"
#include "res/CommandIds.h"
#include "tests/components/FullDiskFiles.h"
#include "tests/shell/AcquisitionFlowFixture.h"
#include "tests/testmain/LogCapture.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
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
    // Said as what the closed study lacks: writing that stops is no news of a study that closed.
    const QRegularExpression words(
        QRegularExpression::escape(
            ToQString("The study closed, but not all of it is kept: The study's folder \"" + folder +
                      "\" is gone or was moved.")) +
        QStringLiteral(" Not kept: (\\d+ s of recording, )?\"TECH IN ROOM\" of study time 0:00:\\d\\d\\.$"));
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
// said again at each look while it lasts. Once the store's syncs succeed again the status bar says the files
// reach the disk again, once, as a warning that names the span the failed syncs covered: a disk that failed a
// sync may not keep what was written to it again. The study is never said safe on the disk after it.
TEST_F(FailingSyncFlowTest, AStoresSyncFailureIsShownAsAWarningAndTheAllClearOnlyWhenItIsOver)
{
    LogCapture log;
    Connect();
    const std::string folder = home.Path() + "studies/P-40";
    ASSERT_NO_FATAL_FAILURE(RecordStudy("P-40"));
    const std::string warning = "Not yet safe on the disk: In \"" + folder + "\" ";
    const std::string reachesAgain = "The study's files reach the disk again, but not all of the study is proven "
                                     "on it: In \"" + folder + "\" what the study took from ";
    // Each time the status bar says the files reach the disk again, with what the store said at that moment.
    std::vector<std::string> saidAtAllClear;
    QObject::connect(frame->statusBar(), &QStatusBar::messageChanged, frame.get(),
                     [&](const QString& message)
                     {
                         // The bar shows a long message cut short; its tip holds it whole.
                         if (AfterClockTime(FromQString(message)).starts_with("The study's files reach the disk"))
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
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return AfterClockTime(StatusMessage(*frame)).starts_with(reachesAgain); }, 20000))
        << StatusMessage(*frame);
    ASSERT_EQ(saidAtAllClear.size(), 1u) << "shown once";
    EXPECT_EQ(saidAtAllClear.front().find("could not be handed to the disk"), std::string::npos)
        << "shown only once the store's syncs succeed: " << saidAtAllClear.front();
    EXPECT_NE(saidAtAllClear.front().find("a disk that failed a sync may not keep what is written to it again"),
              std::string::npos)
        << saidAtAllClear.front();
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, reachesAgain), 1);
    EXPECT_EQ(LogCapture::Count(QtInfoMsg, "The study's files are safe on the disk again."), 0);
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
}

// The recording indicator through a night as the technician sees it: recording; a disk that fails (the
// indicator's words and colour say the study is not yet safe on the disk, its tip the whole warning); a note
// taken meanwhile, said not yet safe in the status bar's message while the indicator stays; the disk back (the
// indicator says part of the study may not be on the disk, for good: the span the failed syncs covered); a write that fails for good, which neither the disk's all-clear nor a note after
// takes from the indicator. A click on the indicator shows its whole text. Close Study then says the failure
// in a box.
TEST_F(FailingSyncFlowTest, TheRecordingIndicatorSaysTheStudyIsNotSafeOnTheDiskUntilItIs)
{
    const LogCapture log;
    Connect();
    const std::string folder = home.Path() + "studies/P-41";
    ASSERT_NO_FATAL_FAILURE(RecordStudy("P-41"));
    const QLabel* line = frame->StatusLine();
    const auto postWriting = [&](WPARAM code, int status, SStudyWriteReport report)
    {
        ASSERT_TRUE(
            PostMessage(frame->GetSafeHwnd(), WM_DATATHREAD_NOTIFY, code, code == DTN_STUDY_SYNC ? 0 : status,
                        std::make_unique<SWriteReport>(status, std::chrono::system_clock::now(), report)));
    };
    int notes = 0;
    const auto note = [&]
    {
        const std::string text = "NOTE " + std::to_string(++notes);
        AnswerTechnicianNote(text.c_str());
        ASSERT_TRUE(frame->ExecuteCommand(ID_TECHNICIAN_NOTE));
        boxes.dialogAnswer = nullptr;
    };
    SStudyWriteReport failed;
    failed.failure = "The study's journal could not be written: Input/output error";
    const std::string notSafe = "Not yet safe on the disk: In \"" + folder + "\" ";
    const std::string reachesAgain = "The study's files reach the disk again, but not all of the study is proven "
                                     "on it: In \"" + folder + "\" what the study took from ";
    const std::string writingFailed =
        "Writing failed: The study's journal could not be written: Input/output error. Nothing more of this "
        "study is stored.";
    const QColor green(128, 240, 128), orange(255, 150, 40), red(255, 96, 96);
    struct Step
    {
        const char* what;
        std::function<void()> act;
        const char* indicator;
        QColor colour;
        std::string tip;     // how the tip begins after its clock time; empty: no tip
        std::string message; // how the status bar's message begins after its clock time; empty: any
    };
    const Step steps[] = {
        {"recording", [] {}, "Recording", green, "", ""},
        {"not yet safe", [&] { Disk().failSyncs = true; }, "Recording - not yet safe on the disk", orange,
         notSafe, notSafe},
        {"a note while not yet safe", note, "Recording - not yet safe on the disk", orange, notSafe,
         "Note \"NOTE 1\" of study time "},
        {"on the disk again, but", [&] { Disk().failSyncs = false; }, "Recording - part may not be on the disk",
         orange, reachesAgain, reachesAgain},
        {"a note then", note, "Recording - part may not be on the disk", orange, reachesAgain,
         "Note \"NOTE 2\" stored at study time "},
        {"writing failed", [&] { postWriting(DTN_WRITE_STATUS, CStudy::kWriteFailed, failed); },
         "Writing failed", red, writingFailed, writingFailed},
        {"the disk's all-clear after", [&] { postWriting(DTN_STUDY_SYNC, CStudy::kDiskOk, {}); },
         "Writing failed", red, writingFailed, writingFailed},
        {"a note after", note, "Writing failed", red, writingFailed, writingFailed},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.act();
        const auto shows = [&]
        {
            return FromQString(line->text()) == step.indicator &&
                   AfterClockTime(StatusMessage(*frame)).starts_with(step.message) &&
                   (step.tip.empty() ? line->toolTip().isEmpty()
                                     : AfterClockTime(FromQString(line->toolTip())).starts_with(step.tip));
        };
        EXPECT_TRUE(ProcessEventsUntil(shows, 20000))
            << FromQString(line->text()) << " | tip: " << FromQString(line->toolTip())
            << " | message: " << StatusMessage(*frame);
        EXPECT_EQ(line->palette().color(QPalette::Window), step.colour);
        // A click on the indicator shows its whole text, for a screen where no pointer rests on it.
        if (!step.tip.empty())
        {
            const std::size_t shown = boxes.boxes.size();
            QMouseEvent click(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                              Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(const_cast<QLabel*>(line), &click);
            EXPECT_TRUE(ProcessEventsUntil([&] { return boxes.boxes.size() == shown + 1; }, 20000));
            EXPECT_EQ(boxes.boxes.back().text, FromQString(line->toolTip()));
        }
        if (std::string(step.what) == "a note while not yet safe")
            SaveScreenshot(*frame, "recording-not-yet-safe-after-a-note");
    }
    // The note after the failure was stored and told (in the log): the indicator and the message stayed.
    EXPECT_TRUE(ProcessEventsUntil([] { return LogCapture::Count(QtInfoMsg, "Note \"NOTE 3\" stored") == 1; },
                                   20000));
    EXPECT_EQ(FromQString(line->text()), "Writing failed");
    EXPECT_EQ(AfterClockTime(StatusMessage(*frame)), writingFailed);
    const std::size_t asked = boxes.boxes.size();
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.boxes.size() == asked + 2; }, 20000))
        << "Close Study asks, then says what the study did not keep";
    // The study's own writing did not fail (the failure above was only told to the window): its close says
    // what the disk may not hold.
    EXPECT_TRUE(AfterClockTime(boxes.boxes.back().text)
                    .starts_with("The study closed, but not all of it is kept: What the study holds from study "
                                 "time 0:00:00 on may not be on the disk: In \"" + folder + "\" what the study took from "))
        << boxes.boxes.back().text;
    EXPECT_EQ(boxes.boxes.back().flags & MB_ICONMASK, MB_ICONWARNING);
}

// Close Study on a disk that keeps failing: a box says what the closed study may lack, as the status bar
// does, in words that agree with each other and with what the store proved on the disk: from when on the
// study may not be on the disk is where the disk is proven to hold it; nothing is said to be tried again,
// nor that writing stops.
TEST_F(FailingSyncFlowTest, CloseStudyOnAFailingDiskSaysInABoxWhatTheDiskMayNotHold)
{
    Connect();
    ASSERT_NO_FATAL_FAILURE(RecordStudy("P-42"));
    CDataThread* thread = document.GetDataThread();
    ASSERT_TRUE(ProcessEventsUntil([&] { return thread->GetStudyDurationSeconds() >= 5; }, 60000));
    Disk().failSyncs = true;
    const QLabel* line = frame->StatusLine();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return line->text() == QStringLiteral("Recording - not yet safe on the disk"); }, 20000));
    const std::int32_t failingSince = thread->GetStudyDurationSeconds();
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return thread->GetStudyDurationSeconds() >= failingSince + 5; }, 60000));

    const std::size_t asked = boxes.boxes.size();
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.boxes.size() == asked + 2; }, 20000))
        << "Close Study asks, then says what the study may lack";
    const MessageBoxRequest& told = boxes.boxes.back();
    EXPECT_EQ(told.flags & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(told.text, StatusMessage(*frame)) << "the status bar says the same";
    const QString text = ToQString(AfterClockTime(told.text));
    EXPECT_TRUE(text.startsWith(QStringLiteral("The study closed, but not all of it is kept: ")))
        << told.text;
    EXPECT_FALSE(text.contains(QStringLiteral("tried again"))) << told.text;
    EXPECT_FALSE(text.contains(QStringLiteral("Nothing more of this study is stored"))) << told.text;
    const QRegularExpressionMatch from =
        QRegularExpression(QStringLiteral("from study time (\\d+:\\d\\d:\\d\\d) on may not be on the disk"))
            .match(text);
    const QRegularExpressionMatch proven =
        QRegularExpression(QStringLiteral("the disk is proven to hold the study only as it stood at "
                                          "(\\d+:\\d\\d:\\d\\d) of recording"))
            .match(text);
    ASSERT_TRUE(from.hasMatch()) << told.text;
    ASSERT_TRUE(proven.hasMatch()) << told.text;
    EXPECT_EQ(from.captured(1), proven.captured(1)) << "one study, without gaps: the same time";
    EXPECT_EQ(line->text(), QStringLiteral("Not Recording"));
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
