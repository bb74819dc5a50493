/*
 * Collects one channel's samples in a locked array and passes them to its stored channel in
 * batches. The append methods copy to position `fill`; HandOver unlocks the array, writes it,
 * locks it again and empties it. `data` may be used only while the lock is held. `lastHandOver`
 * keeps the size of the last batch so that it can be taken back. True means failure from the
 * hand-over and cut-back methods, but success from EnsureArray, ReturnLastHandOver and
 * WritePacket.
 */
#include "recording/ChannelWriter.h"

#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

#include <algorithm>
#include <cstring>

SChannelWriter::SChannelWriter(ComPtr<IQvStoredChannel> storedChannel, std::int32_t capacityValue,
                               std::int32_t perWriteValue, std::int32_t slotValue, bool asynchronousWriter)
    : channel(std::move(storedChannel)), capacity(std::max(capacityValue, 0)),
      perWrite(std::max(perWriteValue, 0)), slot(slotValue), asynchronous(asynchronousWriter)
{
}

SChannelWriter::~SChannelWriter()
{
    if (samples)
    {
        // The array normally stays locked between hand-overs, and a locked array cannot be
        // destroyed.
        while (samples->LockCount() > 0)
            samples->Unlock();
        SafeArray::Destroy(samples);
    }
}

bool SChannelWriter::EnsureArray()
{
    // An array that exists without `data` is one whose lock failed; it is not created a second
    // time.
    if (samples)
        return data != nullptr;
    samples = SafeArray::CreateVector(VT_R4, asynchronous ? 1 : 0, static_cast<unsigned long>(capacity));
    if (!samples)
        return false;
    void* locked = nullptr;
    if (FAILED(samples->AccessData(&locked)))
        return false;
    data = static_cast<float*>(locked);
    fill = 0;
    return true;
}

void SChannelWriter::AppendBlock(std::span<const std::uint32_t> frame)
{
    // EnsureArray runs first even for a negative slot, so a later Flush finds an array and does
    // not report E_OUTOFMEMORY.
    if (!EnsureArray() || slot < 0)
        return;
    const auto first = static_cast<std::size_t>(slot);
    // The last block may be cut to the room left: with capacity 1000, fill 900 and perWrite 200,
    // 100 samples are taken. Nothing is handed over here, so the caller must flush before the
    // array is full.
    const std::int32_t count = std::min<std::int32_t>(perWrite, capacity - fill);
    if (count <= 0 || first + static_cast<std::size_t>(count) > frame.size())
        return;
    // The frame's words hold float bit patterns; a numeric conversion would destroy the values.
    std::memcpy(data + fill, frame.data() + first, static_cast<std::size_t>(count) * sizeof(float));
    fill += count;
}

bool SChannelWriter::HandOver(std::int32_t count)
{
    lastError = S_OK;
    if (!samples)
    {
        lastError = E_OUTOFMEMORY;
        return true;
    }
    if (!channel)
    {
        // A channel that is not stored: its samples are collected, to count the seconds, and let go.
        fill = 0;
        lastHandOver = 0;
        return false;
    }
    const long lower = samples->Bounds()[0].lowerBound;
    // The pointer is good only under the lock, which must go before the array can be resized.
    data = nullptr;
    bool failed = FAILED(samples->Unlock());
    if (!failed)
    {
        // The array is shrunk for the write so that the stored channel sees only collected
        // samples: 400 of 1000 are passed as an array of 400, then it grows back, keeping its
        // lower bound.
        if (count != capacity)
            failed = FAILED(samples->Redim({static_cast<unsigned long>(count), lower}));
        if (!failed)
        {
            const HRESULT written = channel->WriteSamples(samples);
            // Success codes other than S_OK count as failure too; lastError then becomes E_FAIL
            // below.
            failed = written != S_OK;
            lastError = written;
        }
        // Depends on the write alone: if resizing or locking fails afterwards, the samples are
        // stored all the same and can still be taken back.
        lastHandOver = failed ? 0 : count;
        if (count != capacity && FAILED(samples->Redim({static_cast<unsigned long>(capacity), lower})))
            failed = true;
    }
    void* locked = nullptr;
    if (FAILED(samples->AccessData(&locked)))
        failed = true;
    else
        data = static_cast<float*>(locked);
    // Emptied after a failure as well, so a failed batch is not offered again.
    fill = 0;
    if (failed && SUCCEEDED(lastError))
        lastError = E_FAIL;
    return failed;
}

bool SChannelWriter::TakeBackLastHandOver()
{
    std::int64_t stored = 0;
    if (!channel || FAILED(channel->GetSampleCount(&stored)) || stored < lastHandOver)
        return true;
    const bool failed = CutBackTo(stored - lastHandOver);
    // Cleared so that a second call cannot cut off samples of an earlier batch.
    lastHandOver = 0;
    return failed;
}

bool SChannelWriter::ReturnLastHandOver()
{
    std::int64_t stored = 0;
    // The array must be empty because the samples return to its start.
    if (!channel || lastHandOver <= 0 || fill != 0 || lastHandOver > capacity || !EnsureArray() ||
        FAILED(channel->GetSampleCount(&stored)) || stored < lastHandOver)
        return false;
    SafeArray* back = nullptr;
    if (FAILED(channel->ReadSamples(stored - lastHandOver, lastHandOver, &back)) || !back)
        return false;
    void* values = nullptr;
    const bool read = back->ElementCount() == static_cast<std::size_t>(lastHandOver) &&
                      SUCCEEDED(back->AccessData(&values));
    if (read)
    {
        std::memcpy(data, values, static_cast<std::size_t>(lastHandOver) * sizeof(float));
        back->UnaccessData();
    }
    SafeArray::Destroy(back);
    // The stored channel is cut only after the samples were copied back, so a failed read loses
    // nothing; if the cut fails, `fill` stays 0 and the copy is ignored.
    if (!read || FAILED(channel->SetSampleCount(stored - lastHandOver)))
        return false;
    fill = lastHandOver;
    lastHandOver = 0;
    return true;
}

bool SChannelWriter::CutBackTo(std::int64_t count)
{
    std::int64_t stored = 0;
    if (!channel)
        return false;
    if (FAILED(channel->GetSampleCount(&stored)))
        return true;
    return stored > count && FAILED(channel->SetSampleCount(count));
}

void SChannelWriter::MarkCounted()
{
    if (channel)
        channel->GetSampleCount(&counted);
}

bool SChannelWriter::Flush()
{
    return HandOver(fill);
}

std::int32_t SChannelWriter::GetSecondsBuffered() const
{
    // The capacity is five seconds: with 1000 and fill 450, a second is 200 samples and 2 seconds
    // are whole. FlushWholeSeconds then hands over 400 and the other 50 are dropped. A capacity
    // below 5 gives 0 here, hence the test before dividing.
    const std::int32_t perSecond = capacity / 5;
    return perSecond > 0 ? fill / perSecond : 0;
}

bool SChannelWriter::FlushWholeSeconds()
{
    const std::int32_t whole = (capacity / 5) * GetSecondsBuffered();
    if (!samples || whole < 1)
        return false;
    return HandOver(whole);
}

bool SChannelWriter::AppendSamples(std::span<const float> block)
{
    if (!EnsureArray())
        return true;
    const std::int32_t count =
        std::min<std::int32_t>({perWrite, capacity - fill, static_cast<std::int32_t>(block.size())});
    if (count > 0)
    {
        std::memcpy(data + fill, block.data(), static_cast<std::size_t>(count) * sizeof(float));
        fill += count;
    }
    // Handing over as soon as the array is full leaves room for the next block.
    return fill >= capacity ? HandOver(fill) : false;
}

bool SChannelWriter::WritePacket(const Variant& packet)
{
    return channel && SUCCEEDED(channel->WritePacket(packet));
}
