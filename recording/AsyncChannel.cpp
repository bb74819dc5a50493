/*
 * Collects one channel's samples in a ring of blocks and its value packets in a second ring, and
 * hands full blocks to a study and a display reader with separate read indexes. AddSamples
 * compares the position of a run with the place of the next sample, lets Seek close any
 * difference, and PutSample fills the current block. A block becomes visible only when
 * m_writeBlock moves past it, under the shared lock. A requested reset hides the blocks at once
 * but normally waits until positions run backwards.
 */
#include "recording/AsyncChannel.h"

#include "foundation/IntegerMath.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "recording/DataFrame.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr VARTYPE kTypeMask = 0xFFF;
} // namespace

// --- SAsyncSampleBlock ---

SAsyncSampleBlock::SAsyncSampleBlock(std::int32_t samplesPerBlock)
    : m_sampleCount(samplesPerBlock), m_buffer(static_cast<std::size_t>(samplesPerBlock) + 4, 0.0f)
{
    // Two guard words sit on either side of the samples: 200 samples take 204 elements, with
    // guards at 0, 1, 202 and 203.
    m_buffer[0] = SGuardWords::kBefore[0];
    m_buffer[1] = SGuardWords::kBefore[1];
    m_buffer[m_buffer.size() - 2] = SGuardWords::kAfter[0];
    m_buffer[m_buffer.size() - 1] = SGuardWords::kAfter[1];
}

bool SAsyncSampleBlock::GuardsIntact() const
{
    const std::size_t n = m_buffer.size();
    return m_buffer[0] == SGuardWords::kBefore[0] && m_buffer[1] == SGuardWords::kBefore[1] &&
           m_buffer[n - 2] == SGuardWords::kAfter[0] && m_buffer[n - 1] == SGuardWords::kAfter[1];
}

void SAsyncSampleBlock::Zero(std::int32_t from)
{
    std::fill(GetSamples() + std::clamp(from, 0, m_sampleCount), GetSamples() + m_sampleCount, 0.0f);
}

// --- SAsyncPacket ---

SAsyncPacket* SAsyncPacket::Create(std::span<double> source)
{
    return new SAsyncPacket(source);
}

// Swaps neighbours in the caller's own buffer before copying it, so the source changes too: 1 2 3
// 4 5 becomes 2 1 4 3 5.
SAsyncPacket::SAsyncPacket(std::span<double> source)
{
    for (std::size_t i = 0; i + 1 < source.size(); i += 2)
        std::swap(source[i], source[i + 1]);
    m_values.assign(source.begin(), source.end());
}

void SAsyncPacket::Release()
{
    if (--m_references == 0)
        delete this;
}

// --- CAsyncChannel ---

CAsyncChannel::CAsyncChannel(std::int32_t channelNumber, std::int32_t samplesPerBlock, std::mutex& sharedLock,
                             std::int32_t blockSpan)
    : m_channelNumber(channelNumber), m_samplesPerBlock(std::max(samplesPerBlock, std::int32_t{1})),
      m_blockSpan(std::max(blockSpan, std::int32_t{1})), m_takesSamples(samplesPerBlock > 0),
      m_lock(sharedLock)
{
    // Count and span are at least 1 here because later code divides by them; a channel without
    // samples still gets blocks, but m_takesSamples keeps it from filling them.
    for (auto& block : m_blocks)
        block = std::make_unique<SAsyncSampleBlock>(m_samplesPerBlock);
    m_blocks[0]->m_start = 0;
}

CAsyncChannel::~CAsyncChannel()
{
    for (SAsyncPacket* packet : m_packets)
        if (packet)
            packet->Release();
}

void CAsyncChannel::AddSamples(std::int64_t position, const Variant& data)
{
    const VARTYPE type = data.Type();
    if ((type & kTypeMask) == VT_R4 && m_takesSamples)
    {
        if ((type & VT_ARRAY) != 0)
        {
            SafeArray* array = data.ArrayOrArrayRef();
            void* raw = nullptr;
            if (array && array->ElementType() == VT_R4 && SUCCEEDED(array->AccessData(&raw)))
            {
                const std::size_t count = array->ElementCount();
                if (count < static_cast<std::size_t>(m_samplesPerBlock) * kMaxRunSeconds)
                {
                    if (position < m_lastPosition && m_resetPending)
                        Reset();
                    // The position at which the next sample belongs: with 20 samples over a span
                    // of 10, block start 30 and write place 10 give 35.
                    const std::int64_t expected =
                        static_cast<std::int64_t>(m_writePosition) * m_blockSpan / m_samplesPerBlock +
                        WriteBlock().m_start;
                    if (position != expected)
                        Seek(position);
                    const auto* values = static_cast<const float*>(raw);
                    for (std::size_t i = 0; i < count; ++i)
                        PutSample(values[i]);
                }
                array->UnaccessData();
            }
        }
        else
            PutSample(data.IsByRef() ? *static_cast<const float*>(data.Ref()) : data.R4());
    }
    m_lastPosition = position;
}

// Fills the block without the lock, since readers stop short of m_writeBlock. It locks to move on,
// so callers must not hold the lock.
void CAsyncChannel::PutSample(float value)
{
    SAsyncSampleBlock& block = WriteBlock();
    block.GetSamples()[m_writePosition] = value;
    if (++m_writePosition < m_samplesPerBlock)
        return;
    m_writePosition = 0;
    m_newData = true;
    const std::int64_t nextStart = block.m_start + m_blockSpan;
    std::lock_guard guard(m_lock);
    m_writeBlock = (m_writeBlock + 1) % kBlocks;
    WriteBlock().m_start = nextStart;
}

// Seek may hold the lock here, so this must not take it. Position 47 with a span of 10 and 20
// samples gives start 40 and write place 14.
void CAsyncChannel::Rebase(SAsyncSampleBlock& block, std::int64_t position)
{
    block.m_start = FloorDiv(position, m_blockSpan) * m_blockSpan;
    const std::int64_t rest = position - block.m_start;
    // The samples before the write place will not be written, so old ones from an earlier round of
    // the ring have to be cleared.
    if (rest != 0)
        block.Zero(0);
    m_writePosition = static_cast<std::int32_t>(rest * m_samplesPerBlock / m_blockSpan);
}

void CAsyncChannel::Seek(std::int64_t position)
{
    SAsyncSampleBlock& block = WriteBlock();
    if (position < block.m_start)
    {
        Rebase(block, position);
        return;
    }
    if (position < block.m_start + m_blockSpan)
    {
        const auto target =
            static_cast<std::int32_t>((position - block.m_start) * m_samplesPerBlock / m_blockSpan);
        if (m_writePosition < target)
        {
            // The target is below m_samplesPerBlock, so these zeros never complete the block and
            // wrap the write place.
            while (m_writePosition < target)
                PutSample(0.0f);
        }
        else
            m_writePosition = target;
        return;
    }
    // Clears what the unfinished block still holds from an earlier round before readers can see
    // it. However long the gap, only this one block is closed, so readers have to go by m_start.
    block.Zero(m_writePosition);
    {
        std::lock_guard guard(m_lock);
        m_writeBlock = (m_writeBlock + 1) % kBlocks;
        Rebase(WriteBlock(), position);
    }
    m_newData = true;
}

bool CAsyncChannel::TakeNewDataFlag()
{
    return std::exchange(m_newData, false);
}

// Adding kBlocks keeps the difference from going negative after the write index wraps.
std::int32_t CAsyncChannel::Pending(std::int32_t readIndex) const
{
    return (m_writeBlock - readIndex + kBlocks) % kBlocks;
}

const SAsyncSampleBlock* CAsyncChannel::Next(std::int32_t& readIndex)
{
    if (readIndex == m_writeBlock)
        return nullptr;
    const SAsyncSampleBlock* block = m_blocks[static_cast<std::size_t>(readIndex)].get();
    readIndex = (readIndex + 1) % kBlocks;
    return block;
}

std::int32_t CAsyncChannel::PendingBlocksForStudy() const
{
    return m_resetPending ? 0 : Pending(m_studyRead);
}

const SAsyncSampleBlock* CAsyncChannel::NextBlockForStudy()
{
    return m_resetPending ? nullptr : Next(m_studyRead);
}

std::int32_t CAsyncChannel::PendingBlocksForDisplay() const
{
    std::lock_guard guard(m_lock);
    return m_resetPending ? 0 : Pending(m_displayRead);
}

const SAsyncSampleBlock* CAsyncChannel::NextBlockForDisplay()
{
    std::lock_guard guard(m_lock);
    return m_resetPending ? nullptr : Next(m_displayRead);
}

// Block readers get nothing from here until Reset runs, while packets are still handed out.
void CAsyncChannel::RequestReset()
{
    m_resetPending = true;
    if (m_lastPosition == -1)
        Reset();
}

// Takes the lock itself, so callers must not hold it. The packets are released afterwards, which
// keeps deletions out of the locked part.
void CAsyncChannel::Reset()
{
    std::array<SAsyncPacket*, kPackets> released{};
    {
        std::lock_guard guard(m_lock);
        m_resetPending = false;
        released = std::exchange(m_packets, {});
        m_newData = false;
        m_writeBlock = m_writePosition = m_studyRead = m_displayRead = 0;
        m_packetWrite = m_packetRead = 0;
        m_blocks[0]->m_start = 0;
    }
    for (SAsyncPacket* packet : released)
        if (packet)
            packet->Release();
}

// The slot may still hold a packet from an earlier round, read or unread; the channel gives up its
// reference outside the lock.
void CAsyncChannel::AddPacket(std::span<double> values)
{
    SAsyncPacket* packet = SAsyncPacket::Create(values);
    SAsyncPacket* dropped = nullptr;
    {
        std::lock_guard guard(m_lock);
        dropped = std::exchange(m_packets[static_cast<std::size_t>(m_packetWrite)], packet);
        m_packetWrite = (m_packetWrite + 1) % kPackets;
    }
    if (dropped)
        dropped->Release();
}

std::int32_t CAsyncChannel::PendingPackets() const
{
    std::lock_guard guard(m_lock);
    return (m_packetWrite - m_packetRead + kPackets) % kPackets;
}

SAsyncPacket::Ref CAsyncChannel::NextPacket()
{
    std::lock_guard guard(m_lock);
    if (m_packetRead == m_packetWrite)
        return nullptr;
    SAsyncPacket* packet = m_packets[static_cast<std::size_t>(m_packetRead)];
    m_packetRead = (m_packetRead + 1) % kPackets;
    if (!packet)
        return nullptr;
    // Counted under the lock, before AddPacket can drop the slot's reference. The slot keeps its
    // own until it is overwritten or reset.
    packet->AddRef();
    return SAsyncPacket::Ref(packet);
}
