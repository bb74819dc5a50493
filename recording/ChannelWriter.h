#pragma once

#include "components/interfaces/StudyStore.h"

#include <cstdint>
#include <span>

class SafeArray;
class Variant;

// One recorded channel's samples on their way to its stored channel: collected in an array of five
// seconds that stays locked between hand-overs. A hand-over gives the stored channel exactly the samples
// collected since the last one, never a stale or unfilled tail.
struct SChannelWriter
{
    // Synchronous: `perWrite` samples of each frame from word `slot`. Asynchronous: `perWrite` samples
    // per block and `slot` is the channel id. Without a stored channel the samples are collected and
    // dropped at each hand-over, which succeeds.
    SChannelWriter(ComPtr<IQvStoredChannel> channel, std::int32_t capacity, std::int32_t perWrite,
                   std::int32_t slot, bool asynchronous);
    ~SChannelWriter();
    SChannelWriter(const SChannelWriter&) = delete;
    SChannelWriter& operator=(const SChannelWriter&) = delete;

    // Copies this channel's words of the frame; words beyond the frame or the array are not taken.
    void AppendBlock(std::span<const std::uint32_t> frame);
    // Hands over what was collected; true when that failed.
    bool Flush();
    // Hands over the whole seconds collected and drops the rest; nothing when not one second is there.
    // True when the hand-over failed.
    bool FlushWholeSeconds();
    std::int32_t GetSecondsBuffered() const;
    // Takes one block of an asynchronous channel, handing over when the array is full; true on failure.
    bool AppendSamples(std::span<const float> samples);
    bool WritePacket(const Variant& packet);
    void Reset() { fill = 0; }
    // Takes the last hand-over back out of the stored channel (a hand-over that the other channels did not
    // get); true when that failed.
    bool TakeBackLastHandOver();
    // Takes the last hand-over back out of the stored channel into the empty array, as if it had not been
    // made, to be handed over again; false (the stored channel keeps it) when that cannot be done.
    bool ReturnLastHandOver();
    // Cuts the stored channel back to `count` samples when it holds more; true when that failed.
    bool CutBackTo(std::int64_t count);
    // The stored channel's samples now are what the study counts (its journal or manifest took them).
    void MarkCounted();

    ComPtr<IQvStoredChannel> channel;
    SafeArray* samples = nullptr;
    std::int32_t capacity;
    std::int32_t perWrite;
    std::int32_t slot;
    std::int32_t fill = 0;
    float* data = nullptr;
    bool asynchronous;
    std::int32_t lastHandOver = 0; // samples the last successful hand-over gave the stored channel
    std::int64_t counted = 0;      // the stored channel's samples that the study's last commit or save counts
    HRESULT lastError = S_OK;      // why the last hand-over failed

private:
    bool EnsureArray();
    // Hands over the first `count` samples; true when that failed.
    bool HandOver(std::int32_t count);
};
