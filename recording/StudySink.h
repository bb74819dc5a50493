#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class Variant;

// What the study's write status rests on, for the person who is told it.
struct SStudyWriteReport
{
    std::int32_t freeMB = -1;        // the free space last read on the study's disk; -1 when unknown
    std::int32_t lowThresholdMB = 0; // the thresholds of the options it was compared with
    std::int32_t fullThresholdMB = 0;
    std::string failure; // why writing stopped for good; empty while it goes on
    // The study closed whole up to its length, though its manifest could not be written (a full disk);
    // `failure` says what it holds and what it lost.
    bool keptWhole = false;
    // While the journal takes nothing (a full disk): the study time up to which it counts the seconds handed
    // over; -1 when it counts every one.
    std::int32_t journalUpTo = -1;
    double gapSeconds = 0.0; // the study time without data before the blocks written since the last stop
    // What the store could not hand to the disk in its last pass, in its words; it tries again. Empty once a
    // pass handed everything over. With `syncFailing` false, the words name only what failed syncs before
    // covered: the files reach the disk again, but that part of the study may not be on it.
    std::string syncFailure;
    bool syncFailing = false;
    // The store's closing words when the study was closed but what it holds may not all be on the disk.
    std::string closeFailure;
    bool closing = false; // the report of the study's close: what it says is final
};

// A note a person entered while the study records, and what became of it in the study.
struct SNoteFate
{
    enum Fate
    {
        kStored,     // the study's journal or manifest holds it
        kWaiting,    // kept, in order, for the next commit or save the disk takes
        kLost,       // the study did not take it
        kNotYetSafe, // the study's journal holds it, but the disk did not prove it yet (its syncs fail)
    };
    std::string text;
    double time = 0.0; // seconds of the study
    Fate fate = kStored;
};

// What the data thread's block path needs of the study being recorded. The data thread holds one while a
// study exists and calls it on its own thread only.
class IStudySink
{
public:
    virtual ~IStudySink() = default;

    virtual bool IsRecording() const = 0;
    virtual bool IsPatientCalibration() const = 0;
    // Writing was paused by the user: blocks and values are not handed over meanwhile.
    virtual bool IsWritingPaused() const = 0;
    // Seconds of the current recording.
    virtual double GetRecordingTime() const = 0;

    // A frame's data words (sequence number first). `status` gets the study's write status; `appended`
    // tells whether this was the first block written after a resume.
    virtual void WriteBlock(std::span<const std::uint32_t> frame, std::uint32_t tick, int* status,
                            bool* appended) = 0;
    // What the last status of WriteBlock (or a failed start or save) rests on.
    virtual SStudyWriteReport GetWriteReport() const = 0;
    // The device skipped from `last` to `sequence`.
    virtual void LogRawSkip(std::int32_t sequence, std::int32_t last, std::int64_t tick) = 0;
    // No block came for `silenceMs` before `sequence`, whose number is `numbered` on from `last`.
    virtual void LogStall(std::int32_t sequence, std::int32_t last, std::int64_t silenceMs,
                          std::int64_t numbered, std::int64_t tick) = 0;
    // The state of every epoch (the lost-data map's low bytes).
    virtual void SetStages(const std::vector<std::uint8_t>& states) = 0;
    virtual void WriteAsyncSamples(std::int32_t channel, std::span<const float> samples) = 0;
    // An array of 8-byte reals, (time, value) pairs.
    virtual void WriteAsyncPacket(std::int32_t channel, const Variant& packet) = 0;

    // What plug-ins report, through the data thread. Times are seconds of the study.
    virtual void SetEpochValue(std::uint32_t id, std::int32_t epoch, std::int32_t value) = 0;
    // `count` records of twenty values each, for consecutive epochs from `first`.
    virtual void WriteSummaryRecords(std::int32_t first, std::span<const float> records,
                                     std::int32_t count) = 0;
    virtual void AddScoredEvent(std::int32_t type, double start, double end, std::int32_t firstCode,
                                std::int32_t secondCode, std::int32_t value) = 0;
    virtual void AddSimpleEvent(std::int32_t type, double start, double end) = 0;
};
