/*
 * Keeps the most recent frames in a ring shared by one writer and its readers under a lock. Reset
 * sizes the ring and must come before Push, which refuses frames while the width is 0. A reader
 * passes the generation and next index it knows to CopySince and continues from first + frames.
 */
#include "recording/LiveFrames.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace
{
// Generations are unique over every store, so a reader that moves to another data thread starts again.
std::atomic<int> g_lastGeneration{0};
} // namespace

void CLiveFrames::Reset(int wordsPerFrame)
{
    std::lock_guard guard(m_lock);
    m_generation = ++g_lastGeneration;
    m_wordsPerFrame = std::max(0, wordsPerFrame);
    m_ring.assign(static_cast<std::size_t>(m_wordsPerFrame) * kCapacity, 0.0f);
    m_newest = -1;
    m_held = 0;
}

void CLiveFrames::Push(std::int64_t index, const std::int32_t* words, int count)
{
    std::lock_guard guard(m_lock);
    // Repeated or late indices are dropped; as the newest starts at -1, negative ones are too,
    // which keeps the slot number below valid.
    if (!words || count != m_wordsPerFrame || count == 0 || index <= m_newest)
        return;
    // A jump (lost blocks) leaves no stale frames between: what is held stays contiguous.
    if (m_newest >= 0 && index != m_newest + 1)
        m_held = 0;
    float* slot = m_ring.data() + static_cast<std::size_t>(index % kCapacity) * m_wordsPerFrame;
    for (int i = 0; i < count; ++i)
        slot[i] = std::bit_cast<float>(words[i]);
    m_newest = index;
    m_held = std::min(m_held + 1, kCapacity);
}

CLiveFrames::SCopy CLiveFrames::CopySince(int generation, std::int64_t next,
                                          std::vector<float>* samples) const
{
    std::lock_guard guard(m_lock);
    SCopy copy;
    copy.generation = m_generation;
    copy.wordsPerFrame = m_wordsPerFrame;
    if (!samples || m_held == 0)
        return copy;
    // With frame 600 newest and 512 held, the oldest is 89: a reader asking from 50 gets 89 to
    // 600, one asking from 599 gets two frames.
    const std::int64_t oldest = m_newest - m_held + 1;
    copy.first = generation == m_generation ? std::max(next, oldest) : oldest;
    if (copy.first > m_newest)
        return copy;
    copy.frames = static_cast<int>(m_newest - copy.first + 1);
    samples->resize(static_cast<std::size_t>(copy.frames) * m_wordsPerFrame);
    // Frames are copied one at a time because the ring wraps: frame 511 is in slot 511 and frame
    // 512 in slot 0.
    for (int f = 0; f < copy.frames; ++f)
    {
        const std::int64_t index = copy.first + f;
        std::memcpy(samples->data() + static_cast<std::size_t>(f) * m_wordsPerFrame,
                    m_ring.data() + static_cast<std::size_t>(index % kCapacity) * m_wordsPerFrame,
                    sizeof(float) * static_cast<std::size_t>(m_wordsPerFrame));
    }
    return copy;
}
