#pragma once

#include "platform/ui/ColourRef.h"

#include <chrono>
#include <string>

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

// DTN_WRITE_STATUS and DTN_WRITING_RESUMED; their time is the report's, as the computer's clock shows it.
SRecordingNotice DescribeWriteStatus(const SWriteReport& report);
SRecordingNotice DescribeWritingResumed(const SWriteReport& report);
// The status bar's message for a note stored at `studySeconds` (by a hot key or the menu), entered at
// `time`.
std::string DescribeNoteStored(const std::string& note, std::chrono::system_clock::time_point time,
                               double studySeconds);
