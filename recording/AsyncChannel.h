#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class Variant;

// One second of an asynchronous channel's samples, between guard words as in a data frame.
struct SAsyncSampleBlock
{
    explicit SAsyncSampleBlock(std::int32_t samplesPerBlock);

    float* GetSamples() { return m_buffer.data() + 2; }
    std::span<const float> Samples() const
    {
        return {m_buffer.data() + 2, static_cast<std::size_t>(m_sampleCount)};
    }
    bool GuardsIntact() const;
    void Zero(std::int32_t from);

    std::int64_t m_start = -1; // position (in data blocks) of the first sample
    std::int32_t m_sampleCount = 0;
    std::vector<float> m_buffer; // guards and samples
};

// A packet of (time, value) pairs, shared by reference count between the channel's ring and its readers.
class SAsyncPacket
{
public:
    struct Releaser
    {
        void operator()(SAsyncPacket* packet) const { packet->Release(); }
    };
    using Ref = std::unique_ptr<SAsyncPacket, Releaser>;

    // Takes the values as pairs and exchanges the two values of each pair, in the packet and in `source`
    // alike. A trailing odd value is kept as it is. The count is 1.
    static SAsyncPacket* Create(std::span<double> source);
    void AddRef() { ++m_references; }
    // Deletes the packet when the last reference goes.
    void Release();
    std::span<const double> Values() const { return m_values; }

private:
    explicit SAsyncPacket(std::span<double> source);
    ~SAsyncPacket() = default;

    std::vector<double> m_values;
    std::atomic<int> m_references{1};
};

// The buffers of one asynchronous channel: a ring of one-second sample blocks that the study writer and
// the display read independently, and a ring of packets. The data thread writes; the display reads under
// the shared lock, which also publishes the write block's advance.
class CAsyncChannel
{
public:
    static constexpr std::int32_t kBlocks = 70;
    static constexpr std::int32_t kPackets = 20;
    // Runs of this many seconds or more are dropped whole.
    static constexpr std::int32_t kMaxRunSeconds = 60;

    // A channel of rate 0 or less (user inputs, discrete values) takes packets only: its blocks hold one
    // sample and sample runs are refused.
    CAsyncChannel(std::int32_t channelNumber, std::int32_t samplesPerBlock, std::mutex& sharedLock,
                  std::int32_t blockSpan);
    ~CAsyncChannel();
    CAsyncChannel(const CAsyncChannel&) = delete;
    CAsyncChannel& operator=(const CAsyncChannel&) = delete;

    // A run of 4-byte reals (or one value) at `position`, counted in data blocks. Other types change
    // nothing but the last position received.
    void AddSamples(std::int64_t position, const Variant& data);
    bool TakeNewDataFlag();

    std::int32_t PendingBlocksForStudy() const;
    const SAsyncSampleBlock* NextBlockForStudy();
    std::int32_t PendingBlocksForDisplay() const;
    const SAsyncSampleBlock* NextBlockForDisplay();

    void RequestReset();
    void Reset();

    // `values` becomes the newest packet (pairs exchanged in place); a full ring drops its oldest.
    void AddPacket(std::span<double> values);
    std::int32_t PendingPackets() const;
    // The oldest unread packet with a reference of the caller's own, or null.
    SAsyncPacket::Ref NextPacket();

    std::int32_t GetChannelNumber() const { return m_channelNumber; }
    std::int32_t GetSamplesPerBlock() const { return m_samplesPerBlock; }
    bool TakesSampleRuns() const { return m_takesSamples; }
    std::int64_t GetLastPosition() const { return m_lastPosition; }

private:
    void PutSample(float value);
    void Seek(std::int64_t position);
    void Rebase(SAsyncSampleBlock& block, std::int64_t position);
    SAsyncSampleBlock& WriteBlock() { return *m_blocks[static_cast<std::size_t>(m_writeBlock)]; }
    void AdvanceWriteBlock();
    std::int32_t Pending(std::int32_t readIndex) const;
    const SAsyncSampleBlock* Next(std::int32_t& readIndex);

    const std::int32_t m_channelNumber;
    const std::int32_t m_samplesPerBlock;
    const std::int32_t m_blockSpan;
    const bool m_takesSamples;
    std::mutex& m_lock;
    std::array<std::unique_ptr<SAsyncSampleBlock>, kBlocks> m_blocks;
    std::int32_t m_writeBlock = 0;
    std::int32_t m_writePosition = 0;
    bool m_newData = false;
    std::atomic<bool> m_resetPending{false};
    std::int64_t m_lastPosition = -1;
    std::int32_t m_studyRead = 0;
    std::int32_t m_displayRead = 0;
    std::array<SAsyncPacket*, kPackets> m_packets{};
    std::int32_t m_packetWrite = 0;
    std::int32_t m_packetRead = 0;
};
