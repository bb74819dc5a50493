/*
 * Holds sample frames between guard words and passes them from one writer to readers through a
 * ring. The writer fills the frame from GetWriteFrame and publishes it with Advance; readers take
 * the oldest unread frame, or copy the newest one without moving an index. `m_lock` protects the
 * slots and indexes, not the words the writer is filling. Equal read and write indexes mean an
 * empty ring, so at most one frame fewer than its size can be pending.
 */
#include "recording/DataFrame.h"

#include <algorithm>
#include <bit>
#include <new>

void SGuardWords::Write(std::span<std::uint32_t> buffer)
{
    // The buffer must have at least four words; SDataFrame ensures this by adding four to its
    // count.
    const std::size_t n = buffer.size();
    buffer[0] = std::bit_cast<std::uint32_t>(kBefore[0]);
    buffer[1] = std::bit_cast<std::uint32_t>(kBefore[1]);
    buffer[n - 2] = std::bit_cast<std::uint32_t>(kAfter[0]);
    buffer[n - 1] = std::bit_cast<std::uint32_t>(kAfter[1]);
}

bool SGuardWords::Intact(std::span<const std::uint32_t> buffer)
{
    const std::size_t n = buffer.size();
    // The size is tested first, since n - 2 would wrap around for a shorter buffer.
    return n >= 4 && buffer[0] == std::bit_cast<std::uint32_t>(kBefore[0]) &&
           buffer[1] == std::bit_cast<std::uint32_t>(kBefore[1]) &&
           buffer[n - 2] == std::bit_cast<std::uint32_t>(kAfter[0]) &&
           buffer[n - 1] == std::bit_cast<std::uint32_t>(kAfter[1]);
}

std::size_t CopyWordsBounded(std::span<std::uint32_t> target, std::span<const std::uint32_t> source)
{
    const std::size_t n = std::min(target.size(), source.size());
    std::copy_n(source.begin(), n, target.begin());
    // Clears what the source did not cover, so no old words remain: 3 words into a target of 5
    // copies 3, zeroes 2 and returns 3.
    std::fill(target.begin() + static_cast<std::ptrdiff_t>(n), target.end(), 0u);
    return n;
}

// Two guard words stand on each side: a count of 100 gives 104 words with the data at 2 to 101.
// The size comes from the clamped m_count, so that member must be initialized before m_words.
SDataFrame::SDataFrame(std::int32_t count)
    : m_count(std::max(count, std::int32_t{0})), m_words(static_cast<std::size_t>(m_count) + 4, 0u)
{
    SGuardWords::Write(m_words);
}

void CFrameRing::Allocate(std::int32_t blocksPerSecond, std::int32_t count, std::uint32_t layout)
{
    // The old frames go first, so both rings never occupy memory together. The new ones are built
    // outside the lock, which keeps readers from waiting on allocation.
    Free();
    std::vector<std::unique_ptr<SDataFrame>> frames(static_cast<std::size_t>(std::max(blocksPerSecond, 0)) *
                                                   kSeconds);
    for (auto& slot : frames)
    {
        try
        {
            slot = std::make_unique<SDataFrame>(count);
            slot->m_layout = layout;
        }
        catch (const std::bad_alloc&)
        {
            // The slot stays null and the ring keeps its size, so users of a slot must test for
            // null.
            slot.reset();
        }
    }
    std::lock_guard guard(m_lock);
    // Slots and indexes change under one lock; a reader never sees new slots with old indexes.
    m_slots = std::move(frames);
    m_count = count;
    m_write = m_read = 0;
    m_newest = -1;
}

void CFrameRing::Free()
{
    // Declared outside the locked block so that the frames are destroyed after the lock is
    // released. Frame pointers handed out earlier are invalid from then on.
    std::vector<std::unique_ptr<SDataFrame>> frames;
    {
        std::lock_guard guard(m_lock);
        frames.swap(m_slots);
        m_write = m_read = 0;
        m_newest = -1;
        m_count = 0;
    }
}

void CFrameRing::Reset()
{
    std::lock_guard guard(m_lock);
    m_write = m_read = 0;
    m_newest = -1;
}

SDataFrame* CFrameRing::GetWriteFrame()
{
    // Only the writer changes the slots and the write index, so it reads them without the lock; the slot
    // handed out stays its own until Advance, since no reader takes the slot at the write index.
    return m_slots.empty() ? nullptr : m_slots[static_cast<std::size_t>(m_write)].get();
}

void CFrameRing::Advance()
{
    std::lock_guard guard(m_lock);
    if (m_slots.empty())
        return;
    // Noted before the index moves on: in a ring of 10, writing slot 9 leaves newest 9 and write
    // 0.
    m_newest = m_write;
    m_write = (m_write + 1) % Size();
}

const SDataFrame* CFrameRing::GetNextFrame()
{
    std::lock_guard guard(m_lock);
    if (m_slots.empty() || m_write == m_read)
        return nullptr;
    const SDataFrame* frame = m_slots[static_cast<std::size_t>(m_read)].get();
    if (!frame)
        return nullptr;
    m_read = (m_read + 1) % Size();
    // The pointer is used after the lock is released; the content holds only until the writer
    // comes round to this slot or the ring is freed.
    return frame;
}

bool CFrameRing::CopyNextFrame(SDataFrame& target)
{
    std::lock_guard guard(m_lock);
    if (m_slots.empty() || m_write == m_read || !m_slots[static_cast<std::size_t>(m_read)])
        return false;
    // Copied under the lock, so Free cannot delete the frame midway.
    target = *m_slots[static_cast<std::size_t>(m_read)];
    m_read = (m_read + 1) % Size();
    return true;
}

bool CFrameRing::CopyNewestFrame(SDataFrame& target) const
{
    std::lock_guard guard(m_lock);
    // The newest index is -1 whenever the slots are empty, so this test also covers a freed ring.
    if (m_newest < 0 || !m_slots[static_cast<std::size_t>(m_newest)])
        return false;
    target = *m_slots[static_cast<std::size_t>(m_newest)];
    return true;
}

std::int32_t CFrameRing::GetPendingFrameCount() const
{
    std::lock_guard guard(m_lock);
    // Adding the size keeps the difference positive after a wrap: size 50, write 3 and read 48
    // give 5.
    return m_slots.empty() ? 0 : (m_write - m_read + Size()) % Size();
}

std::int32_t CFrameRing::WriteIndex() const
{
    std::lock_guard guard(m_lock);
    return m_write;
}
