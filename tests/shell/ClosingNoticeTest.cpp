#include "recording/DataThreadNotify.h"
#include "recording/Study.h"
#include "shell/RecordingNotice.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace
{

// What the status bar says when the closing save failed: a study that closed whole without its manifest is
// told as kept, with what the technician should do; any other failure as writing that stopped.
TEST(ClosingNoticeTest, AStudyClosedWholeWithoutItsManifestIsToldAsKept)
{
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(QDateTime(QDate(2026, 3, 4), QTime(6, 30, 1)).toMSecsSinceEpoch()));
    struct Case
    {
        bool keptWhole;
        const char* failure;
        const char* message;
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
         "06:30:01 Writing failed: The study could not be saved: The study store refused the data. Nothing "
         "more of this study is stored."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failure);
        SStudyWriteReport report;
        report.failure = c.failure;
        report.keptWhole = c.keptWhole;
        const SRecordingNotice notice = DescribeWriteStatus(SWriteReport(CStudy::kWriteFailed, at, report));
        EXPECT_EQ(notice.message, c.message);
        EXPECT_TRUE(notice.failure) << "told on after the study closed";
    }
}

} // namespace
