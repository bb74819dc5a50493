#include "recording/DataThreadNotify.h"
#include "recording/Study.h"
#include "shell/RecordingNotice.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace
{

// What the status bar says when the closing save failed: a study that closed whole without its manifest is
// told as kept, with what the technician should do; any other failure as what the closed study lacks, never
// as writing that stops (it is closed). A close that could not hand the study to the disk says so, after
// what the save said. A failure while the study records says that writing stopped.
TEST(ClosingNoticeTest, AStudyClosedWholeWithoutItsManifestIsToldAsKept)
{
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(QDateTime(QDate(2026, 3, 4), QTime(6, 30, 1)).toMSecsSinceEpoch()));
    struct Case
    {
        bool keptWhole;
        const char* failure;
        const char* message;
        const char* closeFailure = "";
        bool closing = true;
    };
    const Case cases[] = {
        {true,
         "The study is kept whole up to 8:12:40 and opens, but its manifest could not be written: the "
         "study's "
         "disk is full. Free space on the disk so that the manifest can be written.",
         "06:30:01 Disk full at closing: The study is kept whole up to 8:12:40 and opens, but its manifest "
         "could not be written: the study's disk is full. Free space on the disk so that the manifest can be "
         "written."},
        {false, "The study could not be saved: The study store refused the data",
         "06:30:01 The study closed, but not all of it is kept: The study could not be saved: The study "
         "store refused the data."},
        // The study was saved, but its files could not all be handed to the disk at the close.
        {false, "",
         "06:30:01 Writing failed at closing: The study in \"/s\" was closed, but its journal could "
         "not be handed to the disk; what it holds may not survive a power cut.",
         "The study in \"/s\" was closed, but its journal could not be handed to the disk; what it holds may "
         "not survive a power cut."},
        // Both: what the save said first.
        {false, "The study could not be saved: No space left on device",
         "06:30:01 The study closed, but not all of it is kept: The study could not be saved: No space left "
         "on device. The study in \"/s\" was closed, but its journal could not be handed to the disk.",
         "The study in \"/s\" was closed, but its journal could not be handed to the disk"},
        // While the study records.
        {false, "The study's journal could not be written: No space left on device",
         "06:30:01 Writing failed: The study's journal could not be written: No space left on device. "
         "Nothing more of this study is stored.",
         "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failure);
        SStudyWriteReport report;
        report.failure = c.failure;
        report.keptWhole = c.keptWhole;
        report.closeFailure = c.closeFailure;
        report.closing = c.closing;
        const SRecordingNotice notice = DescribeWriteStatus(SWriteReport(CStudy::kWriteFailed, at, report));
        EXPECT_EQ(notice.message, c.message);
        EXPECT_TRUE(notice.failure) << "told on after the study closed";
    }
}

// A pause whose journal entry found no room says up to where the journal counts the recording.
TEST(ClosingNoticeTest, APauseTheJournalDidNotTakeSaysWhatItCounts)
{
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(QDateTime(QDate(2026, 3, 4), QTime(6, 30, 1)).toMSecsSinceEpoch()));
    for (const std::int32_t journalUpTo : {-1, 75})
    {
        SCOPED_TRACE(journalUpTo);
        SStudyWriteReport report;
        report.freeMB = 0;
        report.fullThresholdMB = 50;
        report.journalUpTo = journalUpTo;
        const std::string paused =
            "06:30:01 Disk full: recording paused. 0 MB free, below the threshold of 50 MB in the options. "
            "Recording resumes when space is freed on the study's disk.";
        EXPECT_EQ(DescribeWriteStatus(SWriteReport(CStudy::kDiskFull, at, report)).message,
                  journalUpTo < 0 ? paused
                                  : paused + " The study's journal counts the recording up to 0:01:15: what was "
                                             "recorded after is counted when room is back, and cut off if the "
                                             "study is closed before.");
    }
}

// What became of notes is told as the study took them: stored, one or several at once, waiting for the disk
// (a warning), or not taken.
TEST(ClosingNoticeTest, ANoteIsToldStoredOnlyWhenTheStudyHoldsIt)
{
    const auto start = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(QDateTime(QDate(2026, 3, 4), QTime(22, 0, 0)).toMSecsSinceEpoch()));
    struct Case
    {
        std::vector<SNoteFate> notes;
        const char* message;
        bool warning;
    };
    const Case cases[] = {
        {{{"TECH IN ROOM", 75.5, SNoteFate::kStored}},
         "22:01:15 Note \"TECH IN ROOM\" stored at study time 0:01:15.", false},
        {{{"A", 70, SNoteFate::kStored}, {"B", 80, SNoteFate::kStored}},
         "22:01:20 2 notes stored, the last \"B\" at study time 0:01:20.",
         false},
        {{{"A", 60, SNoteFate::kStored},
          {"B", 70, SNoteFate::kLost},
          {"C", 75, SNoteFate::kWaiting},
          {"D", 80, SNoteFate::kStored}},
         "22:01:20 2 notes stored, the last \"D\" at study time 0:01:20.",
         false},
        {{{"TECH IN ROOM", 90, SNoteFate::kWaiting}},
         "22:01:30 Note \"TECH IN ROOM\" of study time 0:01:30 is not stored yet: the study's disk is full. It "
         "is stored, in order, as soon as the disk takes it.",
         true},
        {{{"TECH IN ROOM", 90, SNoteFate::kLost}},
         "22:01:30 Note \"TECH IN ROOM\" of study time 0:01:30 could not be stored in the study.", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        const SRecordingNotice notice = DescribeNoteNews(c.notes, start);
        EXPECT_EQ(notice.message, c.message);
        EXPECT_EQ(notice.warning, c.warning);
        EXPECT_FALSE(notice.failure);
    }
}

// The recording indicator from what the writing and the disk told last: a study no longer written or paused
// for a full disk says that first, then files not yet safe on the disk, then little room; its tip holds all
// of what it stands for, the most pressing first. The all-clear and an ordinary note leave the indicator to
// the writing.
TEST(ClosingNoticeTest, TheRecordingIndicatorSaysTheMostPressingAndItsTipAllOfIt)
{
    const SRecordingNotice none;
    const SRecordingNotice notOnDisk{"", 0, "03:05:09 Not yet safe on the disk: In \"/s\" ...", true, false};
    const SRecordingNotice safeAgain{"", 0, "03:05:19 The study's files are safe on the disk again.", false,
                                     false};
    const SRecordingNotice low{"Recording - disk space low", MakeColourRef(255, 200, 64),
                               "03:05:00 Disk space low", true, false};
    const SRecordingNotice full{"Disk full: recording paused", MakeColourRef(255, 96, 96),
                                "03:05:01 Disk full", true, false};
    const SRecordingNotice failed{"Writing failed", MakeColourRef(255, 96, 96), "03:05:02 Writing failed: x",
                                  true, true};
    const SRecordingNotice sufficient{"", 0, "03:06:00 Disk space sufficient again: 900 MB free.", false,
                                      false};
    struct Case
    {
        const char* what;
        const SRecordingNotice& writing;
        const SRecordingNotice& disk;
        SRecordingSign sign;
    };
    const Case cases[] = {
        {"recording", none, none, {"", 0, ""}},
        {"not yet safe",
         none,
         notOnDisk,
         {"Recording - not yet safe on the disk", MakeColourRef(255, 150, 40), notOnDisk.message}},
        {"safe again", none, safeAgain, {"", 0, ""}},
        {"room again, not yet safe",
         sufficient,
         notOnDisk,
         {"Recording - not yet safe on the disk", MakeColourRef(255, 150, 40), notOnDisk.message}},
        {"little room, not yet safe",
         low,
         notOnDisk,
         {"Recording - not yet safe on the disk", MakeColourRef(255, 150, 40),
          notOnDisk.message + "\n" + low.message}},
        {"little room, safe again", low, safeAgain, {low.indicator, low.colour, low.message}},
        {"full, not yet safe",
         full,
         notOnDisk,
         {full.indicator, full.colour, full.message + "\n" + notOnDisk.message}},
        {"writing failed", failed, none, {failed.indicator, failed.colour, failed.message}},
        {"writing failed, not yet safe",
         failed,
         notOnDisk,
         {failed.indicator, failed.colour, failed.message}},
        {"writing failed, safe again", failed, safeAgain, {failed.indicator, failed.colour, failed.message}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const SRecordingSign sign = DescribeRecordingSign(c.writing, c.disk);
        EXPECT_EQ(sign.indicator, c.sign.indicator);
        EXPECT_EQ(sign.colour, c.sign.colour);
        EXPECT_EQ(sign.tip, c.sign.tip);
    }
}

// What the store could not hand to the disk is told in the status bar as a warning; once its syncs succeed
// again, that the files reach the disk again but for the span the failed syncs covered, still a warning; and
// once it handed everything over with nothing in doubt, that it did. The recording indicator is the sign's
// (DescribeRecordingSign), from the words the notice gives it.
TEST(ClosingNoticeTest, FilesNotYetOnTheDiskAreToldAndSoIsTheirArrival)
{
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(QDateTime(QDate(2026, 3, 4), QTime(3, 5, 9)).toMSecsSinceEpoch()));
    SStudyWriteReport report;
    report.syncFailure =
        "In \"/s\" the study's journal could not be handed to the disk: Input/output error; it is "
        "tried again.";
    report.syncFailing = true;
    SRecordingNotice notice = DescribeSyncStatus(SWriteReport(CStudy::kDiskOk, at, report));
    EXPECT_EQ(notice.message, "03:05:09 Not yet safe on the disk: In \"/s\" the study's journal could not be "
                              "handed to the disk: Input/output error; it is tried again.");
    EXPECT_TRUE(notice.warning);
    EXPECT_EQ(notice.indicator, "Recording - not yet safe on the disk");
    report.syncFailure = "In \"/s\" what the study took from study time 0:10:00 to 0:10:30 may not be on the disk.";
    report.syncFailing = false;
    notice = DescribeSyncStatus(SWriteReport(CStudy::kDiskOk, at, report));
    EXPECT_EQ(notice.message, "03:05:09 The study's files reach the disk again, but not all of the study is proven "
                              "on it: In \"/s\" what the study took from study time 0:10:00 to 0:10:30 may not be "
                              "on the disk.");
    EXPECT_TRUE(notice.warning);
    EXPECT_EQ(notice.indicator, "Recording - part may not be on the disk");
    EXPECT_EQ(DescribeRecordingSign({}, notice).indicator, "Recording - part may not be on the disk");
    report.syncFailure.clear();
    notice = DescribeSyncStatus(SWriteReport(CStudy::kDiskOk, at, report));
    EXPECT_EQ(notice.message, "03:05:09 The study's files are safe on the disk again.");
    EXPECT_FALSE(notice.warning);
    EXPECT_FALSE(notice.failure);
}
} // namespace
