#pragma once

#include "platform/Window.h"
#include "recording/StudySink.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The data thread's one message to the main window. wParam is a DTN_ code; lParam its value. A record
// posted with a code travels as the message's owning payload (the receiver frees it, also for codes it
// ignores, and a failed post frees it); lParam then carries the record's address for reading only, but
// for DTN_WRITE_STATUS, DTN_WRITING_RESUMED and DTN_STUDY_SYNC, whose lParam keeps its value and whose record
// adds to it.
constexpr UINT WM_DATATHREAD_NOTIFY = WM_USER + 44;

constexpr WPARAM DTN_CONNECTION = 1;            // kConnection... below
constexpr WPARAM DTN_FRAME_READY = 2;           // 0
constexpr WPARAM DTN_CONFIG_LOADED = 4;         // kConfigLoad... below
constexpr WPARAM DTN_STUDY_FILES_CREATED = 5;   // 1 success, 0 failure
constexpr WPARAM DTN_STUDY_CLOSED = 6;          // the study's last write tick, or 0
constexpr WPARAM DTN_ASYNC_DATA = 7;            // channel number
constexpr WPARAM DTN_RECORDING_STARTED = 8;     // 0
constexpr WPARAM DTN_PLUGIN_EVENT = 10;         // SPluginEventRecord
constexpr WPARAM DTN_EVENT_RECORD = 11;         // SEventRecord
constexpr WPARAM DTN_CAL_INFO = 12;             // SCalInfo
constexpr WPARAM DTN_LOST_DATA = 13;            // SLostDataRange
constexpr WPARAM DTN_ASYNC_PACKET = 15;         // channel number
constexpr WPARAM DTN_FIRST_RECORDED_FRAME = 16; // tick at which the first recorded frame began
constexpr WPARAM DTN_STUDY_CREATED = 18;        // 1 success, 0 failure
constexpr WPARAM DTN_IMPEDANCE = 21;            // CImpedanceData (recording/ImpedanceData.h)
constexpr WPARAM DTN_DEVICE_NOTIFY_5 = 24;      // the device event's value
constexpr WPARAM DTN_WRITE_STATUS = 29;         // the study's new write status; SWriteReport
constexpr WPARAM DTN_AMBULATORY_ENDED = 30;     // 0
constexpr WPARAM DTN_MONTAGE_CHANGED = 32;      // 0
constexpr WPARAM DTN_DEVICE_NOTIFY_7 = 33;      // 0
constexpr WPARAM DTN_CUSTOM_SETTINGS = 34;      // 0; the driver's custom settings text was stored
constexpr WPARAM DTN_DEVICE_NOTIFY_8 = 36;      // the device event's value
constexpr WPARAM DTN_DEVICE_NOTIFY_14 = 50;     // the device event's value
constexpr WPARAM DTN_DATA_RATE_ERROR = 51;      // expected / measured time x 1000, at most once per thread
constexpr WPARAM DTN_WRITING_RESUMED = 52;      // first block written after a resume: its tick; SWriteReport
constexpr WPARAM DTN_DEVICE_NOTIFY_15 = 53;     // the device event's value
constexpr WPARAM DTN_DEVICE_CONFIGURED = 54;    // 0; the device configuration and what hangs on it are ready
constexpr WPARAM DTN_NOTE_FATE = 55;            // SNoteNews
constexpr WPARAM DTN_STUDY_SYNC = 56;           // 0; SWriteReport, whose syncFailure changed
// Posted to the same window by the application's key handling, never by the data thread.
constexpr WPARAM DTN_HOTKEY = 70;

// lParam values of DTN_CONNECTION.
constexpr LPARAM kConnectionFailed = 0; // creating, advising, capabilities, or reading the channels failed
constexpr LPARAM kConnectionConfigured = 1;  // the device configuration was built and is ready
constexpr LPARAM kConnectionConnected = 2;   // driver created, sink advised, capabilities read
constexpr LPARAM kConnectionWrongConfig = 3; // the connection's configuration file does not fit the device

// DTN_CONFIG_LOADED: whether the file was read, and whether the device took it. A study keeps the device's
// configuration while it records: a file loaded meanwhile is read for the pages only. The notice says which,
// as the load found it: the study may have closed before the window reads the notice.
constexpr LPARAM kConfigLoadFailed = 0;
constexpr LPARAM kConfigLoadPagesOnly = 1;
constexpr LPARAM kConfigLoadOnDevice = 2;

// DTN_CAL_INFO: a calibration reading (kind 1, value) or a channel's calibration text (kind 2).
struct SCalInfo final : MessagePayload
{
    static constexpr int kReading = 1;
    static constexpr int kChannelText = 2;

    SCalInfo(int kind, int channel, std::string text, float value)
        : m_kind(kind), m_channel(channel), m_text(std::move(text)), m_value(value)
    {
    }

    int m_kind = kReading;
    int m_channel = 0;    // kind 2 only
    std::string m_text;   // kind 2 only
    float m_value = 0.0f; // kind 1 only
};

// DTN_LOST_DATA: the stretch of recorded time that changed state, in seconds; also the time of data
// blocks dropped because their length did not fit the device configuration (at most one post per second
// of such blocks).
struct SLostDataRange final : MessagePayload
{
    SLostDataRange(double start, double length, bool blocksMisfit = false)
        : m_start(start), m_length(length), m_blocksMisfit(blocksMisfit)
    {
    }
    double m_start = 0.0;
    double m_length = 0.0;
    bool m_blocksMisfit = false; // dropped blocks, not a change of the recorded state
};

// DTN_WRITE_STATUS, DTN_WRITING_RESUMED and DTN_STUDY_SYNC: the status (for DTN_WRITING_RESUMED the one the
// blocks are written with again), when it came, and what it rests on.
struct SWriteReport final : MessagePayload
{
    SWriteReport(int status, std::chrono::system_clock::time_point time, SStudyWriteReport report)
        : m_status(status), m_time(time), m_report(std::move(report))
    {
    }
    int m_status = 0;
    std::chrono::system_clock::time_point m_time;
    SStudyWriteReport m_report;
};

// DTN_NOTE_FATE: what became of notes entered while the study records, in the order they were entered.
struct SNoteNews final : MessagePayload
{
    explicit SNoteNews(std::vector<SNoteFate> notes) : m_notes(std::move(notes)) {}
    std::vector<SNoteFate> m_notes;
};

// DTN_PLUGIN_EVENT: a copy of one plug-in event, so the receiver never reads memory the data thread
// overwrites.
struct SPluginEventRecord final : MessagePayload
{
    std::int32_t m_first = 0;
    std::int32_t m_second = 0;
    float m_value = 0.0f;
    std::int32_t m_last = 0;
};

// DTN_EVENT_RECORD: a copy of one record of an event batch.
struct SEventRecord final : MessagePayload
{
    std::int32_t m_number = 0;
    std::int32_t m_fields[9] = {};
    float m_values[6] = {};
};
