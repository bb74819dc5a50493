#include "recording/DataFrame.h"
#include "recording/DataRateCheck.h"
#include "recording/LostDataMap.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <thread>
#include <vector>

using ::testing::ElementsAre;

TOLVANE_THREADED_SUITE(FrameRingTest);

TEST(FrameRingTest, TenSecondsOfSlotsAndTheWriteIndexWraps)
{
    CFrameRing ring;
    ring.Allocate(25, 1 + 32);
    ASSERT_EQ(ring.Size(), 250);
    for (int i = 0; i < 249; ++i)
        ring.Advance();
    EXPECT_EQ(ring.WriteIndex(), 249);
    EXPECT_EQ(ring.GetPendingFrameCount(), 249);
    ring.Advance();
    EXPECT_EQ(ring.WriteIndex(), 0);
    // A full turn looks empty to a reader that never read.
    EXPECT_EQ(ring.GetPendingFrameCount(), 0);
    EXPECT_EQ(ring.GetNextFrame(), nullptr);

    // Rates above 25 blocks per second get a ring of their own size.
    ring.Allocate(100, 5);
    EXPECT_EQ(ring.Size(), 1000);
    EXPECT_EQ(ring.WriteIndex(), 0);
}

TEST(FrameRingTest, ReadersTakeFramesOldestFirstUntilTheWriterIsReached)
{
    CFrameRing ring;
    ring.Allocate(1, 3);
    for (std::uint32_t sequence : {7u, 8u})
    {
        SDataFrame* frame = ring.GetWriteFrame();
        ASSERT_NE(frame, nullptr);
        frame->GetSamples()[0] = sequence;
        ring.Advance();
    }
    const SDataFrame* first = ring.GetNextFrame();
    const SDataFrame* second = ring.GetNextFrame();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetSamples()[0], 7u);
    EXPECT_EQ(second->GetSamples()[0], 8u);
    EXPECT_EQ(ring.GetNextFrame(), nullptr);
    ring.Advance();
    ring.Reset();
    EXPECT_EQ(ring.GetPendingFrameCount(), 0);
}

TEST(FrameRingTest, TheNewestFrameIsCopiedWithoutTakingItFromTheReader)
{
    CFrameRing ring;
    ring.Allocate(1, 3);
    SDataFrame copy(0);
    EXPECT_FALSE(ring.CopyNewestFrame(copy)); // nothing written yet
    for (std::uint32_t sequence : {7u, 8u})
    {
        SDataFrame* frame = ring.GetWriteFrame();
        frame->GetSamples()[0] = sequence;
        frame->m_sampleCounter = sequence;
        ring.Advance();
    }
    // The slot being filled next is not the one copied.
    ring.GetWriteFrame()->GetSamples()[0] = 99;
    ASSERT_TRUE(ring.CopyNewestFrame(copy));
    EXPECT_EQ(copy.m_count, 3);
    EXPECT_EQ(copy.GetSamples()[0], 8u);
    EXPECT_EQ(copy.m_sampleCounter, 8);
    EXPECT_TRUE(copy.GuardsIntact());
    EXPECT_EQ(ring.GetPendingFrameCount(), 2);
    EXPECT_EQ(ring.GetNextFrame()->GetSamples()[0], 7u);

    // An emptied or rebuilt ring has no newest frame until the writer moves on.
    for (const auto& empty :
         {std::function<void()>([&] { ring.Reset(); }), std::function<void()>([&] { ring.Allocate(1, 3); })})
    {
        empty();
        EXPECT_FALSE(ring.CopyNewestFrame(copy));
        ring.Advance();
        EXPECT_TRUE(ring.CopyNewestFrame(copy));
    }
}

TEST(FrameRingTest, AReaderCopiesTheFramesInOrderWhileTheWriterBuildsTheRingAgain)
{
    CFrameRing ring;
    ring.Allocate(2, 3, 5);
    SDataFrame copy(0);
    EXPECT_FALSE(ring.CopyNextFrame(copy));
    for (std::uint32_t sequence : {7u, 8u})
    {
        ring.GetWriteFrame()->GetSamples()[0] = sequence;
        ring.Advance();
    }
    for (std::uint32_t sequence : {7u, 8u})
    {
        ASSERT_TRUE(ring.CopyNextFrame(copy));
        EXPECT_EQ(copy.GetSamples()[0], sequence);
        EXPECT_EQ(copy.m_layout, 5u);
        EXPECT_TRUE(copy.GuardsIntact());
    }
    EXPECT_FALSE(ring.CopyNextFrame(copy));

    // A ring built again and freed under a reader on another thread: every copy is whole.
    std::atomic<bool> done{false};
    std::thread reader(
        [&]
        {
            SDataFrame taken(0);
            while (!done)
            {
                if (ring.CopyNextFrame(taken))
                {
                    EXPECT_TRUE(taken.GuardsIntact());
                }
            }
        });
    for (std::uint32_t layout = 1; layout <= 200; ++layout)
    {
        ring.Allocate(25, 64, layout);
        for (int block = 0; block < 10; ++block)
        {
            ring.GetWriteFrame()->GetSamples()[0] = layout;
            ring.Advance();
        }
        if (layout % 3 == 0)
            ring.Free();
    }
    done = true;
    reader.join();
}

TEST(FrameRingTest, ReadersNeverSeeAFrameTheWriterIsFilling)
{
    // The writer fills every word of a frame with its block number, and readers on two threads check each
    // frame they take for one number throughout, and for numbers that only go up; a small ring, so that the
    // writer comes round to the slots the readers are copying.
    constexpr std::int32_t kWords = 700;
    constexpr std::uint32_t kBlocks = 20000;
    CFrameRing ring;
    ring.Allocate(1, kWords, 3);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, backwards{0}, taken{0};
    auto read = [&]
    {
        SDataFrame frame(0);
        std::uint32_t last = 0;
        while (!done)
        {
            if (!ring.CopyNextFrame(frame))
                continue;
            const std::span<const std::uint32_t> data = frame.Data();
            if (!std::all_of(data.begin(), data.end(), [&](std::uint32_t w) { return w == data[0]; }) ||
                !frame.GuardsIntact())
                ++torn;
            // Two readers share the frames, so each sees a rising subset of the numbers.
            if (data[0] <= last)
                ++backwards;
            last = data[0];
            ++taken;
        }
    };
    std::thread first(read), second(read);
    // Every few hundred blocks the writer goes on only once a reader has taken a frame since the last time:
    // on a busy machine the writer could otherwise fill every block before a reader is scheduled, and the
    // readers would check nothing. A writer that came round to the readers' slot exactly leaves nothing
    // pending, and then there is nothing to wait for.
    constexpr std::uint32_t kBlocksPerCheck = 500;
    int takenBefore = 0;
    const auto readersTook = [&]
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (taken.load() == takenBefore && ring.GetPendingFrameCount() > 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        const int now = taken.load();
        const bool tookOne = now > takenBefore || ring.GetPendingFrameCount() == 0;
        takenBefore = now;
        return tookOne;
    };
    for (std::uint32_t block = 1; block <= kBlocks; ++block)
    {
        if (block % kBlocksPerCheck == 0 && !readersTook())
        {
            ADD_FAILURE() << "no reader took a frame before block " << block;
            break;
        }
        SDataFrame* frame = ring.GetWriteFrame();
        if (!frame)
        {
            ADD_FAILURE() << "no slot for block " << block;
            break;
        }
        const std::span<std::uint32_t> data = frame->Data();
        std::fill(data.begin(), data.end(), block);
        ring.Advance();
    }
    while (ring.GetPendingFrameCount() > 0)
        std::this_thread::yield();
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_GT(taken.load(), 0);
}

TEST(FrameRingTest, CopiesStayInsideTheFrameAndZeroWhatTheBlockLacks)
{
    struct Case
    {
        std::vector<std::uint32_t> block;
        std::vector<std::uint32_t> data;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4}}, // longer block: cut at the frame's end
        {{1, 2}, {1, 2, 0, 0}},                // shorter block: the rest reads 0, not stale words
        {{}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SDataFrame frame(4);
        std::fill(frame.Data().begin(), frame.Data().end(), 99u);
        CopyWordsBounded(frame.Data(), c.block);
        EXPECT_EQ(std::vector<std::uint32_t>(frame.Data().begin(), frame.Data().end()), c.data);
        EXPECT_TRUE(frame.GuardsIntact());
    }
    SDataFrame frame(2);
    frame.m_words.back() = 0;
    EXPECT_FALSE(frame.GuardsIntact());
}

namespace
{
// Feeds consecutive blocks at `blocksPerSecond` x `speed` from `start` for `seconds`; every error seen.
std::vector<std::int32_t> Feed(CDataRateCheck& check, std::int32_t* sequence, std::int64_t* tick,
                               double speed, int seconds, std::int32_t blocksPerSecond = 10)
{
    std::vector<std::int32_t> errors;
    const auto step = static_cast<std::int64_t>(1000.0 / blocksPerSecond / speed);
    for (int i = 0; i < seconds * 1000 / step; ++i)
    {
        if (std::optional<std::int32_t> error = check.Check(*sequence, *tick, blocksPerSecond))
            errors.push_back(*error);
        // Numbers wrap at 32 bits as a device's do.
        *sequence = static_cast<std::int32_t>(static_cast<std::uint32_t>(*sequence) + 1u);
        *tick += step;
    }
    return errors;
}
} // namespace

TEST(DataRateCheckTest, HalfSpeedIsReportedOnceAfterSixtySeconds)
{
    CDataRateCheck check;
    std::int32_t sequence = 0;
    std::int64_t tick = 5000;
    EXPECT_TRUE(Feed(check, &sequence, &tick, 0.5, 59).empty());
    // Blocks of 100 ms arriving every 200 ms: half the expected rate.
    EXPECT_THAT(Feed(check, &sequence, &tick, 0.5, 2), ElementsAre(500));
    EXPECT_FALSE(check.IsEnabled());
    EXPECT_TRUE(Feed(check, &sequence, &tick, 0.5, 120).empty());
}

TEST(DataRateCheckTest, RatesWithinThirtyPercentAreNotErrors)
{
    for (double speed : {1.0, 0.8, 1.25})
    {
        CDataRateCheck check;
        std::int32_t sequence = 2147483000; // the numbers wrap inside the window
        std::int64_t tick = 0;
        EXPECT_TRUE(Feed(check, &sequence, &tick, speed, 200, 25).empty()) << speed;
        EXPECT_TRUE(check.IsEnabled());
    }
}

TEST(DataRateCheckTest, AGapOrAPauseStartsTheWindowAgain)
{
    struct Case
    {
        const char* what;
        std::int32_t skip;
        std::int64_t pause;
    };
    for (const Case& c : {Case{"gap", 5, 0}, Case{"pause", 0, 3001}, Case{"number back", -20, 0}})
    {
        CDataRateCheck check;
        std::int32_t sequence = 0;
        std::int64_t tick = 0;
        EXPECT_TRUE(Feed(check, &sequence, &tick, 0.5, 40).empty());
        sequence += c.skip;
        tick += c.pause;
        // The restarted window needs sixty seconds of its own.
        EXPECT_TRUE(Feed(check, &sequence, &tick, 0.5, 59).empty()) << c.what;
        EXPECT_EQ(Feed(check, &sequence, &tick, 0.5, 2).size(), 1u) << c.what;
    }
    // A pause of exactly three seconds keeps the window.
    CDataRateCheck check;
    std::int32_t sequence = 0;
    std::int64_t tick = 0;
    EXPECT_TRUE(Feed(check, &sequence, &tick, 0.5, 40).empty());
    tick += 3000 - 200;
    EXPECT_EQ(Feed(check, &sequence, &tick, 0.5, 21).size(), 1u);
}

TEST(LostDataMapTest, MergeKeepsLocalEntriesButCountsThemAsChanged)
{
    CLostDataMap map;
    ASSERT_TRUE(map.SetEpochFlag(3, 0x1F7));
    EXPECT_THAT(map.Entries(), ElementsAre(0, 0, 0, 0x1F7));

    std::vector<std::uint8_t> states;
    std::int32_t first = -1;
    std::int32_t end = -1;
    const auto changed = [&](const std::vector<std::uint8_t>& s, std::int32_t f, std::int32_t e)
    {
        states = s;
        first = f;
        end = e;
    };
    const std::int32_t values[] = {0, 9, 4, 0x12345};
    ASSERT_TRUE(map.Merge(2, values, changed));
    // Entry 2 already held 0; 3 is local and stays, yet it is the first difference.
    EXPECT_THAT(map.Entries(), ElementsAre(0, 0, 0, 0x1F7, 4, 0x2345));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(end, 6);
    EXPECT_THAT(states, ElementsAre(0, 0, 0, 0xF7, 4, 0x45));

    first = -1;
    const std::int32_t same[] = {4, 0x2345};
    ASSERT_TRUE(map.Merge(4, same, changed));
    EXPECT_EQ(first, -1);
}

TEST(LostDataMapTest, IndicesOutsideTheBoundChangeNothing)
{
    CLostDataMap map;
    const std::int32_t one[] = {1};
    for (std::int32_t index : {-1, CLostDataMap::kMaxEpochs, 2147483647})
    {
        EXPECT_FALSE(map.SetEpochFlag(index, 1)) << index;
        EXPECT_FALSE(map.Merge(index, one, {})) << index;
    }
    EXPECT_TRUE(map.Entries().empty());
}
