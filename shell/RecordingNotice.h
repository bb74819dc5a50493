#pragma once

#include "platform/ui/ColourRef.h"

#include <chrono>
#include <string>
#include <vector>

struct SNoteFate;
struct SWriteReport;

// What the main window tells of a study's writing or of a note entered while it records: the status line's
// text while the study records (empty: the usual one), the status bar's message, which also goes to the
// log, and how the message is logged.
struct SRecordingNotice
{
    std::string indicator;
    ColourRef colour = 0;
    std::string message;
    bool warning = false; // logged as a warning, else as information
    bool failure = false; // the study is no longer stored: told on after it closed
};

// The recording indicator while a study records, as the study's writing and its disk last told: its words
// (empty: the document's own), colour, and the whole of what was told, its tool tip. It lasts until what it
// says changes, whatever the status bar says meanwhile.
struct SRecordingSign
{
    std::string indicator;
    ColourRef colour = 0;
    std::string tip;
};

// The sign from the last DTN_WRITE_STATUS or DTN_WRITING_RESUMED told (`writing`) and the last DTN_STUDY_SYNC
// (`disk`: a warning while the study's files are not yet safe on the disk). A study no longer written, or
// paused for a full disk, says so first; then files not yet safe on the disk; then little room left.
SRecordingSign DescribeRecordingSign(const SRecordingNotice& writing, const SRecordingNotice& disk);

// DTN_WRITE_STATUS, DTN_WRITING_RESUMED and DTN_STUDY_SYNC; their time is the report's, as the computer's
// clock shows it.
SRecordingNotice DescribeWriteStatus(const SWriteReport& report);
SRecordingNotice DescribeWritingResumed(const SWriteReport& report);
// DTN_STUDY_SYNC: what the study's store could not hand to the disk (it tries again), or that it has handed
// everything again. The status line says it through DescribeRecordingSign.
SRecordingNotice DescribeSyncStatus(const SWriteReport& report);
// The status bar's message for a note stored at `studySeconds` (by a hot key or the menu), entered at
// `time`.
std::string DescribeNoteStored(const std::string& note, std::chrono::system_clock::time_point time,
                               double studySeconds);
// What became of notes, in the order they were entered, of a study that began at `studyStart`: the last
// one's fate, or how many were stored together; a note not stored is a warning.
SRecordingNotice DescribeNoteNews(const std::vector<SNoteFate>& notes,
                                  std::chrono::system_clock::time_point studyStart);
