#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// Guard words around a frame's data (and an asynchronous block's samples): the 4-byte reals 7.0 and 19.0
// before, 29.0 and 41.0 after. A write past either end shows as a changed guard.
struct SGuardWords
{
    static constexpr float kBefore[2] = {7.0f, 19.0f};
    static constexpr float kAfter[2] = {29.0f, 41.0f};
    // Writes the guards around `data` words of a buffer of data + 4 words.
    static void Write(std::span<std::uint32_t> buffer);
    static bool Intact(std::span<const std::uint32_t> buffer);
};

// Copies min(source, target) words and zero-fills the rest of the target; the words copied.
std::size_t CopyWordsBounded(std::span<std::uint32_t> target, std::span<const std::uint32_t> source);

class CRecordingConfig;

// Which channel's samples sit where in the frames of one ring: the device configuration the ring was built
// for, as the device was told it at the configured sequence. A configuration loaded since is not sent to
// the device, so the device's blocks, and the frames, keep this layout until the next ring.
struct SFrameLayout
{
    std::uint32_t m_id = 0; // carried by every frame of the ring (SDataFrame::m_layout); never 0
    std::shared_ptr<const CRecordingConfig> m_config;
};

// One slot of the data thread's frame ring: a data block as the user interface and the study see it.
// Data word 0 is the block's sequence number, then the device's words, then the plug-in channels' words.
struct SDataFrame
{
    explicit SDataFrame(std::int32_t count);

    std::uint32_t* GetSamples() { return m_words.data() + 2; }
    const std::uint32_t* GetSamples() const { return m_words.data() + 2; }
    std::span<std::uint32_t> Data() { return {GetSamples(), static_cast<std::size_t>(m_count)}; }
    std::span<const std::uint32_t> Data() const { return {GetSamples(), static_cast<std::size_t>(m_count)}; }
    bool GuardsIntact() const { return SGuardWords::Intact(m_words); }

    std::uint8_t m_recordingStart = 0; // 1 only in the first frame of a recording or patient calibration
    std::int64_t m_sampleCounter = 0;
    // The layout of the ring the frame belongs to (SFrameLayout::m_id); 0 for a frame of no ring.
    std::uint32_t m_layout = 0;
    std::int32_t m_count = 0;
    std::vector<std::uint32_t> m_words; // guards and data, zero data at first
};

// The ring of frames the data thread fills, ten seconds of blocks long. The writer moves on with Advance;
// readers take the oldest unread frame. The lock covers the indices only: a slot stays untouched until the
// writer comes round to it again, a ring length later. One thread writes: it alone builds, empties and
// frees the ring and moves the write index (always under the lock), so it reads the slots and the write
// index without the lock, and a block costs it one lock, in Advance.
class CFrameRing
{
public:
    static constexpr std::int32_t kSeconds = 10;

    // blocksPerSecond x 10 slots of `count` data words each, every one marked with `layout`; a failed slot
    // allocation leaves that slot null. Any earlier ring is freed first.
    void Allocate(std::int32_t blocksPerSecond, std::int32_t count, std::uint32_t layout = 0);
    void Free();
    // Empties the ring (the slots are kept).
    void Reset();
    // The writer: the slot the next block goes into; null without a ring or for a slot that failed to
    // allocate.
    SDataFrame* GetWriteFrame();
    void Advance();
    // Any thread: the oldest unread frame, or null. The slot stays valid only until the ring is built again:
    // a reader on another thread than the writer takes a copy instead (CopyNextFrame).
    const SDataFrame* GetNextFrame();
    // Any thread: copies the oldest unread frame into `target` and moves on; false when none is unread. The
    // copy is made under the lock, so a ring built again meanwhile cannot free the slot under the reader.
    bool CopyNextFrame(SDataFrame& target);
    std::int32_t GetPendingFrameCount() const;
    // Any thread: copies the frame written last into `target`, without moving the read index; false when
    // none was written since the ring was built or emptied. The copy is made under the lock, so neither
    // the writer (which never writes the newest slot) nor a new ring can change the slot meanwhile.
    bool CopyNewestFrame(SDataFrame& target) const;

    std::int32_t Size() const { return static_cast<std::int32_t>(m_slots.size()); }
    std::int32_t Count() const { return m_count; }
    std::int32_t WriteIndex() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<SDataFrame>> m_slots;
    std::int32_t m_count = 0;
    std::int32_t m_write = 0;
    std::int32_t m_read = 0;
    std::int32_t m_newest = -1; // the slot written last, -1 for none
};
