/*
 * Lets code that knows only IStudySink write into a CStudy. Calls are passed on unchanged apart
 * from narrowed ticks, and methods such as SetStages and AddScoredEvent do their own checks that
 * the study is recording and open. The study and the pause flag are held by reference, so both
 * must outlive the link.
 */
#pragma once

#include "recording/Study.h"
#include "recording/StudySink.h"

// The data thread's block path onto the study it created: the study's own calls, and the thread's pause.
class CStudyLink final : public IStudySink
{
public:
    // The flag is bound, not copied, so a later change of it shows in the next IsWritingPaused.
    CStudyLink(CStudy& study, const bool& writingPaused) : m_study(study), m_writingPaused(writingPaused) {}

    bool IsRecording() const override { return m_study.IsRecording(); }
    bool IsPatientCalibration() const override { return m_study.IsPatientCalibration(); }
    // This only reports the pause. WriteBlock below does not test it, so the caller has to ask
    // first.
    bool IsWritingPaused() const override { return m_writingPaused; }
    double GetRecordingTime() const override { return m_study.GetRecordingTime(); }
    void WriteBlock(std::span<const std::uint32_t> frame, std::uint32_t tick, int* status,
                    bool* appended) override
    {
        m_study.WriteBlock(frame, tick, status, appended);
    }
    SStudyWriteReport GetWriteReport() const override { return m_study.GetWriteReport(); }
    void LogRawSkip(std::int32_t sequence, std::int32_t last, std::int64_t tick) override
    {
        // The log prints ticks of 32 bits, so the higher bits are dropped: 4294967301 becomes 5.
        m_study.LogRawSkip(sequence, last, static_cast<std::uint32_t>(tick));
    }
    void LogStall(std::int32_t sequence, std::int32_t last, std::int64_t silenceMs, std::int64_t numbered,
                  std::int64_t tick) override
    {
        // Only the tick is narrowed; the silence and the numbered count keep their 64 bits.
        m_study.LogStall(sequence, last, silenceMs, numbered, static_cast<std::uint32_t>(tick));
    }
    void SetStages(const std::vector<std::uint8_t>& states) override { m_study.SetStages(states); }
    void WriteAsyncSamples(std::int32_t channel, std::span<const float> samples) override
    {
        m_study.WriteAsyncSamples(channel, samples);
    }
    void WriteAsyncPacket(std::int32_t channel, const Variant& packet) override
    {
        m_study.WriteAsyncPacket(channel, packet);
    }
    void SetEpochValue(std::uint32_t id, std::int32_t epoch, std::int32_t value) override
    {
        m_study.SetEpochValue(id, epoch, value);
    }
    void WriteSummaryRecords(std::int32_t first, std::span<const float> records, std::int32_t count) override
    {
        m_study.WriteSummaryRecords(first, records, count);
    }
    void AddScoredEvent(std::int32_t type, double start, double end, std::int32_t firstCode,
                        std::int32_t secondCode, std::int32_t value) override
    {
        m_study.AddScoredEvent(type, start, end, firstCode, secondCode, value);
    }
    void AddSimpleEvent(std::int32_t type, double start, double end) override
    {
        m_study.AddSimpleEvent(type, start, end);
    }

private:
    CStudy& m_study;
    const bool& m_writingPaused;
};
