/*
 * Turns reports on how a study is being written, and on notes entered during it, into the words
 * and colours the user sees. The functions keep no state between calls: each loads a text by id
 * and fills in clock times, gaps or free space. Writing and disk syncs are described apart, and
 * DescribeRecordingSign then merges the two notices, choosing which one the indicator shows. That
 * merge recognises stopped writing by the notice's colour, so the colours here carry meaning as
 * well as looks. For notes, the last one entered decides the message.
 */
#include "shell/RecordingNotice.h"

#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "recording/DataThreadNotify.h"
#include "recording/Study.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace
{
const ColourRef kWarningColour = MakeColourRef(255, 200, 64);
// Doubles as a marker: DescribeRecordingSign takes a notice in this colour to mean that writing
// has paused or ended. A notice for any lesser trouble must use another colour.
const ColourRef kStoppedColour = MakeColourRef(255, 96, 96);
const ColourRef kNotOnDiskColour = MakeColourRef(255, 150, 40);

std::string ClockText(std::chrono::system_clock::time_point time)
{
    // Qt counts from the same epoch in milliseconds and shows the result in local time.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return FromQString(QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")));
}

// "45 s", "6 min 5 s", "2 h 3 min": a gap as a person reads it.
std::string DurationText(double seconds)
{
    // Rounding comes before the unit is chosen, so 59.6 becomes 60 and reads "1 min 0 s", not "60
    // s". A negative gap counts as 0.
    const auto whole = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    if (whole < 60)
        return FormatString("%lld s", whole);
    if (whole < 3600)
        return FormatString("%lld min %lld s", whole / 60, whole % 60);
    // From an hour up the seconds are dropped: 7399 gives 7399 / 3600 = 2 and 199 / 60 = 3, so "2
    // h 3 min".
    return FormatString("%lld h %lld min", whole / 3600, whole % 3600 / 60);
}

// A time of the study as "1:02:03".
std::string StudyTimeText(double seconds)
{
    // Rounds down, unlike DurationText, because a position in the study counts only full seconds:
    // 3723.9 becomes 3723, shown as "1:02:03". Times before the start show as "0:00:00".
    const auto whole = static_cast<long long>(std::max(0.0, std::floor(seconds)));
    return FormatString("%lld:%02lld:%02lld", whole / 3600, whole % 3600 / 60, whole % 60);
}
} // namespace

SRecordingNotice DescribeWriteStatus(const SWriteReport& report)
{
    const std::string time = ClockText(report.m_time);
    const SStudyWriteReport& disk = report.m_report;
    SRecordingNotice notice;
    switch (report.m_status)
    {
    case CStudy::kDiskLow:
        notice.indicator = LoadString(IDS_STATUS_DISK_LOW);
        notice.colour = kWarningColour;
        notice.message = FormatString(LoadString(IDS_NOTICE_DISK_LOW).c_str(), time.c_str(), disk.freeMB,
                                      disk.lowThresholdMB, disk.fullThresholdMB);
        notice.warning = true;
        break;
    // The free space picks the words. With a full threshold of 500, a reading of -1 means it could
    // not be read, 900 means the disk refused a write despite the room, and 300 means it is full.
    // The failure flag stays false, since the study is only paused.
    case CStudy::kDiskFull:
        notice.indicator = LoadString(IDS_STATUS_DISK_FULL);
        notice.colour = kStoppedColour;
        // A write the disk refused for want of room pauses as well, whatever the free space read (a quota,
        // or space taken between two readings).
        if (disk.freeMB < 0)
            notice.message = FormatString(LoadString(IDS_NOTICE_DISK_UNREADABLE).c_str(), time.c_str());
        else if (disk.freeMB >= disk.fullThresholdMB)
            notice.message =
                FormatString(LoadString(IDS_NOTICE_DISK_REFUSED).c_str(), time.c_str(), disk.freeMB);
        else
            notice.message = FormatString(LoadString(IDS_NOTICE_DISK_FULL).c_str(), time.c_str(), disk.freeMB,
                                          disk.fullThresholdMB);
        // Seconds handed over that the journal did not count are the study's only once room is back.
        if (disk.journalUpTo >= 0)
            notice.message +=
                FormatString(LoadString(IDS_NOTICE_JOURNAL_BEHIND).c_str(), StudyTimeText(disk.journalUpTo).c_str());
        notice.warning = true;
        break;
    // An empty failure means only the close has something to tell. Otherwise keptWhole is tested
    // before closing, so a study that was kept whole is not reported as one that was not kept.
    case CStudy::kWriteFailed:
        notice.indicator = LoadString(IDS_STATUS_WRITE_FAILED);
        notice.colour = kStoppedColour;
        // A study that closed whole without its manifest is not lost: the words say what is kept. A close
        // that could not hand the study to the disk says so after what the closing save said. A close says
        // what the study lacks, not that writing stopped.
        if (disk.failure.empty())
            notice.message = FormatString(LoadString(IDS_NOTICE_CLOSED_NOT_DURABLE).c_str(), time.c_str(),
                                          AsSentence(disk.closeFailure).c_str());
        else
            notice.message = FormatString(LoadString(disk.keptWhole ? IDS_NOTICE_CLOSED_DISK_FULL
                                                     : disk.closing ? IDS_NOTICE_CLOSED_NOT_KEPT
                                                                    : IDS_NOTICE_WRITE_FAILED)
                                              .c_str(),
                                          time.c_str(), AsSentence(disk.failure).c_str());
        // With no failure text, closeFailure is already the message's argument, so it is appended
        // only when both are present.
        if (!disk.failure.empty() && !disk.closeFailure.empty())
            notice.message += " " + AsSentence(disk.closeFailure);
        notice.warning = true;
        notice.failure = true;
        break;
    // The indicator stays empty here, which leaves the status line with its usual text, and the
    // message is logged as information.
    default:
        notice.message = FormatString(LoadString(IDS_NOTICE_DISK_OK).c_str(), time.c_str(), disk.freeMB);
        break;
    }
    return notice;
}

SRecordingSign DescribeRecordingSign(const SRecordingNotice& writing, const SRecordingNotice& disk)
{
    // True for a full disk as well as for a failed write, while writing.failure holds for the
    // failed write alone.
    const bool stopped = writing.colour == kStoppedColour;
    // Once writing has failed, the sync trouble is left out of both the indicator and the tip.
    const bool notOnDisk = disk.warning && !writing.failure;
    // Starts from the writing notice. Sync trouble replaces it unless writing has stopped, so
    // little room left gives way to it, while a pause for a full disk keeps the indicator and gets
    // the sync message as a second line of the tip.
    SRecordingSign sign{writing.indicator, writing.colour, writing.warning ? writing.message : std::string()};
    if (notOnDisk && !stopped)
        sign = {disk.indicator.empty() ? LoadString(IDS_STATUS_NOT_ON_DISK) : disk.indicator, kNotOnDiskColour,
                disk.message};
    // Everything the indicator stands for is in its tip, the most pressing first.
    if (notOnDisk && writing.warning)
        sign.tip = stopped ? writing.message + "\n" + disk.message : disk.message + "\n" + writing.message;
    return sign;
}

SRecordingNotice DescribeWritingResumed(const SWriteReport& report)
{
    SRecordingNotice notice;
    // Resumed with little room left: the status line goes on saying so.
    if (report.m_status == CStudy::kDiskLow)
    {
        notice.indicator = LoadString(IDS_STATUS_DISK_LOW);
        // This colour replaces the stopped one of the pause, so DescribeRecordingSign lets sync
        // trouble take the indicator again.
        notice.colour = kWarningColour;
    }
    notice.message = FormatString(LoadString(IDS_NOTICE_RESUMED).c_str(), ClockText(report.m_time).c_str(),
                                  DurationText(report.m_report.gapSeconds).c_str());
    return notice;
}

SRecordingNotice DescribeSyncStatus(const SWriteReport& report)
{
    SRecordingNotice notice;
    const std::string time = ClockText(report.m_time);
    const std::string& failure = report.m_report.syncFailure;
    // Follows the failure text and not syncFailing, so the warning stays on when syncs work again
    // but earlier data is still in doubt. No colour is set, as DescribeRecordingSign supplies it.
    notice.warning = !failure.empty();
    if (failure.empty())
        notice.message = FormatString(LoadString(IDS_NOTICE_ON_DISK_AGAIN).c_str(), time.c_str());
    else if (report.m_report.syncFailing)
    {
        notice.indicator = LoadString(IDS_STATUS_NOT_ON_DISK);
        notice.message = FormatString(LoadString(IDS_NOTICE_NOT_ON_DISK).c_str(), time.c_str(),
                                      AsSentence(failure).c_str());
    }
    else
    {
        // Syncs succeed again, but what earlier ones failed on stays in doubt for the rest of the study.
        notice.indicator = LoadString(IDS_STATUS_PART_NOT_ON_DISK);
        notice.message = FormatString(LoadString(IDS_NOTICE_ON_DISK_BUT).c_str(), time.c_str(),
                                      AsSentence(failure).c_str());
    }
    return notice;
}

std::string DescribeNoteStored(const std::string& note, std::chrono::system_clock::time_point time,
                               double studySeconds)
{
    // The note is passed as an argument and never as part of the format, so a percent sign typed
    // by the user is shown as it is.
    return FormatString(LoadString(IDS_NOTICE_HOT_KEY_NOTE).c_str(), ClockText(time).c_str(), note.c_str(),
                        StudyTimeText(studySeconds).c_str());
}

SRecordingNotice DescribeNoteNews(const std::vector<SNoteFate>& notes,
                                  std::chrono::system_clock::time_point studyStart)
{
    SRecordingNotice notice;
    // Without notes the notice has an empty message, and back() below must not be reached.
    if (notes.empty())
        return notice;
    const SNoteFate& last = notes.back();
    // A note's time is in seconds from the start of the study: 3723 in a study begun at 22:00:00
    // was entered at 23:02:03. The cast is needed because fractional seconds do not convert to the
    // clock's own ticks implicitly.
    const auto entered = studyStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                          std::chrono::duration<double>(last.time));
    const std::string clock = ClockText(entered);
    const std::string at = StudyTimeText(last.time);
    // Counts stored notes over the whole list, though the number is used only if the last note was
    // stored too.
    const auto stored = std::count_if(notes.begin(), notes.end(),
                                      [](const SNoteFate& note) { return note.fate == SNoteFate::kStored; });
    switch (last.fate)
    {
    case SNoteFate::kWaiting:
        notice.message = FormatString(LoadString(IDS_NOTICE_NOTE_WAITING).c_str(), clock.c_str(),
                                      last.text.c_str(), at.c_str());
        notice.warning = true;
        break;
    case SNoteFate::kLost:
        notice.message =
            FormatString(LoadString(IDS_NOTICE_NOTE_LOST).c_str(), clock.c_str(), last.text.c_str(), at.c_str());
        notice.warning = true;
        break;
    case SNoteFate::kNotYetSafe:
        notice.message = FormatString(LoadString(IDS_NOTICE_NOTE_NOT_SAFE).c_str(), clock.c_str(),
                                      last.text.c_str(), at.c_str());
        notice.warning = true;
        break;
    case SNoteFate::kStored:
        // For fates waiting, stored, stored the count is 2, and the message gives that number with
        // the last note's text. A single stored note reads the same as one told through
        // DescribeNoteStored.
        notice.message = stored > 1 ? FormatString(LoadString(IDS_NOTICE_NOTES_STORED).c_str(), clock.c_str(),
                                                   static_cast<int>(stored), last.text.c_str(), at.c_str())
                                    : DescribeNoteStored(last.text, entered, last.time);
        break;
    }
    return notice;
}
