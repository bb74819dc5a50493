// What plug-ins report back through their callback object, taken on the data thread: epoch values and
// plug-in events, event records with their summaries, scored time ranges, and the sample runs and packets
// of asynchronous channels. Reports are checked before anything is kept: a plug-in's numbers and arrays
// are outside input.
#include "platform/com/SafeArray.h"
#include "recording/DataThread.h"
#include "recording/DataThreadNotify.h"
#include "recording/DataThreadOwner.h"
#include "recording/Study.h"

#include <cmath>
#include <cstring>

namespace
{
// Fields 10, 15, 17, 18, 19 and 9 of a record, as an event record's reals carry them.
constexpr std::int32_t kEventRecordReals[] = {10, 15, 17, 18, 19, 9};

// The whole part of `value`, when it has one that an epoch value can hold.
bool WholePart(float value, std::int32_t* whole)
{
    constexpr float kLimit = 2147483648.0f; // 2^31
    if (!std::isfinite(value) || value < -kLimit || value >= kLimit)
        return false;
    *whole = static_cast<std::int32_t>(value);
    return true;
}
} // namespace

bool CDataThread::IsStudyWritable() const
{
    return m_study && !m_writingPaused;
}

void CDataThread::OnPluginEvent(std::int32_t first, std::int32_t second, float value, std::int32_t last)
{
    if (!IsStudyWritable())
        return;
    // A value without a whole part (not a number, infinite, out of range) is not stored as one.
    std::int32_t whole = 0;
    if (WholePart(value, &whole))
        m_study->SetEpochValue(static_cast<std::uint32_t>(first), second, whole);
    auto record = std::make_unique<SPluginEventRecord>();
    record->m_first = first;
    record->m_second = second;
    record->m_value = value;
    record->m_last = last;
    Notify(DTN_PLUGIN_EVENT, std::move(record));
}

bool CDataThread::OnEventRecords(std::int32_t first, SafeArray* records, std::int32_t count)
{
    constexpr auto kFields = static_cast<std::size_t>(CStudy::kSummaryValues);
    // The batch must hold every record it announces; one that does not is refused whole.
    if (!records || records->ElementType() != VT_R4 || count < 0 || first < 0 ||
        static_cast<std::size_t>(count) > records->ElementCount() / kFields)
        return false;
    if (!m_study || !m_study->IsRecording() || m_writingPaused || count == 0)
        return true;
    std::vector<float> values(static_cast<std::size_t>(count) * kFields);
    void* raw = nullptr;
    if (FAILED(records->AccessData(&raw)))
        return false;
    std::memcpy(values.data(), raw, values.size() * sizeof(float));
    records->UnaccessData();
    m_study->WriteSummaryRecords(first, values, count);
    for (std::int32_t i = 0; i < count; ++i)
    {
        const float* fields = values.data() + static_cast<std::size_t>(i) * kFields;
        auto record = std::make_unique<SEventRecord>();
        record->m_number = first + i;
        std::memcpy(record->m_fields, fields, sizeof record->m_fields);
        for (std::size_t k = 0; k < std::size(kEventRecordReals); ++k)
            record->m_values[k] = fields[kEventRecordReals[k]];
        Notify(DTN_EVENT_RECORD, std::move(record));
    }
    return true;
}

bool CDataThread::ExtendTimeRange(std::int32_t kind, std::int16_t flag, double start, double length,
                                  std::int32_t e, std::int32_t f, std::int32_t g)
{
    // A range that ends before it starts, or is not a number, describes no time of the study.
    if (!std::isfinite(start) || !std::isfinite(length) || length < 0.0)
        return false;
    if (!m_study || !m_study->IsRecording() || m_writingPaused)
        return true;
    if (start <= (m_document ? m_document->GetDataTimeThreshold() : 0.0))
        return true;
    // The plug-in reports a start and a length; the study keeps a start and an end.
    if (flag != 0)
        m_study->AddScoredEvent(kind, start, start + length, e, f, g);
    else
        m_study->AddSimpleEvent(kind, start, start + length);
    if (m_document)
        m_document->ExtendDataTimeRange(start, length);
    return true;
}

void CDataThread::OnAsyncSamples(std::int32_t channel, std::int64_t position, const Variant& data)
{
    CAsyncChannel* target = FindAsyncChannel(channel);
    if (!target)
        return;
    target->AddSamples(position, data);
    if (target->TakeNewDataFlag())
        Notify(DTN_ASYNC_DATA, channel);
    if (!IsStudyWritable())
        return;
    while (target->PendingBlocksForStudy() > 0)
        if (const SAsyncSampleBlock* block = target->NextBlockForStudy())
            m_study->WriteAsyncSamples(channel, block->Samples());
}

bool CDataThread::OnAsyncPacket(std::int32_t channel, std::int32_t, const Variant& values)
{
    const SafeArray* source = values.ArrayOrArrayRef();
    if (!source || source->ElementType() != VT_R8 || source->DimensionCount() == 0)
        return false;
    CAsyncChannel* target = FindAsyncChannel(channel);
    if (!target)
        return true;
    // The packet's values as the array's shape gives them, never more than it holds.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(source->DimensionCount()) *
                                                        source->Bounds().back().count,
                                                    source->ElementCount());
    // The plug-in keeps its array: the channel and the study get a copy of their own.
    SafeArray* copy = source->Copy();
    if (!copy)
        return false;
    Variant packet = Variant::Array(copy);
    void* raw = nullptr;
    if (FAILED(copy->AccessData(&raw)))
        return false;
    target->AddPacket(std::span<double>(static_cast<double*>(raw), count));
    copy->UnaccessData();
    Notify(DTN_ASYNC_PACKET, channel);
    if (IsStudyWritable())
        m_study->WriteAsyncPacket(channel, packet);
    return true;
}
