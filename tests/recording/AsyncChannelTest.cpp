/*
 * Feeds sample runs and value packets into an asynchronous channel and checks what its readers get
 * back. Runs arrive as variants at a data block position and are laid into fixed-length sample
 * blocks; a block can be read once later samples close it, and the study and display readers
 * advance separately. Packets go through a ring instead, with the two values of each pair
 * exchanged on the way in. The reset and ring tests depend on call order, since a pending reset
 * and the read index carry over from one call to the next.
 */
#include "recording/AsyncChannel.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{
// Packs the floats as a one-dimensional VT_R4 array, the form of run the channel takes; the type
// test below shows that a plain 8-byte real is dropped.
Variant SampleRun(const std::vector<float>& values)
{
    SafeArray* array = SafeArray::CreateVector(VT_R4, 0, static_cast<unsigned long>(values.size()));
    void* data = nullptr;
    // The unlock belongs inside this branch: it pairs only with an AccessData call that succeeded.
    if (array && SUCCEEDED(array->AccessData(&data)))
    {
        std::copy(values.begin(), values.end(), static_cast<float*>(data));
        array->UnaccessData();
    }
    return Variant::Array(array);
}

// A null block gives an empty vector, so a missing block shows up as a failed match instead of a
// crash.
std::vector<float> SamplesOf(const SAsyncSampleBlock* block)
{
    return block ? std::vector<float>(block->Samples().begin(), block->Samples().end())
                 : std::vector<float>{};
}

// Ten samples a second over blocks of five data blocks: two samples per position.
class AsyncChannelTest : public ::testing::Test
{
protected:
    // Declared before the channel because members are built in declaration order and destroyed in
    // reverse: the mutex must exist for as long as the channel that was given it.
    std::mutex lock;
    CAsyncChannel channel{1001, 10, lock, 5};
};
} // namespace

TEST_F(AsyncChannelTest, APositionAheadIsFilledWithZerosAndALaterBlockClosesTheCurrentOne)
{
    channel.AddSamples(0, SampleRun({1, 2}));
    // Position 2 starts at sample 2 * 2 = 4, so samples 2 and 3 become zeros. The block is still
    // open, hence no new-data flag and nothing pending.
    channel.AddSamples(2, SampleRun({3})); // position 1 missing inside the block
    EXPECT_FALSE(channel.TakeNewDataFlag());
    EXPECT_EQ(channel.PendingBlocksForStudy(), 0);
    channel.AddSamples(12, SampleRun({5, 6})); // two blocks on, in the middle of one
    EXPECT_TRUE(channel.TakeNewDataFlag());
    // Taking the flag clears it, so a second call reports nothing until another block closes.
    EXPECT_FALSE(channel.TakeNewDataFlag());

    ASSERT_EQ(channel.PendingBlocksForStudy(), 1);
    const SAsyncSampleBlock* first = channel.NextBlockForStudy();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_start, 0);
    EXPECT_THAT(SamplesOf(first), ElementsAre(1, 2, 0, 0, 3, 0, 0, 0, 0, 0));
    EXPECT_TRUE(first->GuardsIntact());
    EXPECT_EQ(channel.NextBlockForStudy(), nullptr);

    // The display reads the same block on its own index.
    ASSERT_EQ(channel.PendingBlocksForDisplay(), 1);
    // Same pointer, not an equal copy: both readers share one block object.
    EXPECT_EQ(channel.NextBlockForDisplay(), first);

    // Position 11 is sample 2 of the block starting at 10. Writing resumes at sample 3, so the 5
    // and 6 stored at samples 4 and 5 are lost to the zero fill up to position 14, sample 8. Of
    // the six values that follow, 7 and 8 complete this block and the rest open the next.
    channel.AddSamples(11, SampleRun({9})); // back inside the block: written over from there
    channel.AddSamples(14, SampleRun({7, 8, 9, 10, 11, 12}));
    const SAsyncSampleBlock* second = channel.NextBlockForStudy();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_start, 10);
    EXPECT_THAT(SamplesOf(second), ElementsAre(0, 0, 9, 0, 0, 0, 0, 0, 7, 8));
    EXPECT_TRUE(second->GuardsIntact());
}

TEST_F(AsyncChannelTest, RunsOfAMinuteOrMoreAndOtherTypesAreDropped)
{
    struct Case
    {
        const char* what;
        Variant data;
    };
    const Case cases[] = {
        {"a minute of samples", SampleRun(std::vector<float>(10 * 60, 1.0f))},
        {"8-byte reals", Variant(2.5)},
        {"integers", Variant(std::int32_t{3})},
    };
    std::int64_t position = 0;
    for (const Case& c : cases)
    {
        channel.AddSamples(position, c.data);
        // The last position advances even though the run itself is dropped.
        EXPECT_EQ(channel.GetLastPosition(), position) << c.what;
        EXPECT_FALSE(channel.TakeNewDataFlag()) << c.what;
        position += 100;
    }
    // Just under a minute is taken.
    channel.AddSamples(0, SampleRun(std::vector<float>(10 * 60 - 1, 1.0f)));
    // 599 samples make 59 full blocks of ten; the remaining nine sit in the open block.
    EXPECT_EQ(channel.PendingBlocksForStudy(), 59);
}

TEST_F(AsyncChannelTest, AnEarlierPositionWhileAResetIsPendingResetsFirst)
{
    channel.AddSamples(0, SampleRun(std::vector<float>(25, 1.0f)));
    channel.RequestReset();
    EXPECT_EQ(channel.PendingBlocksForStudy(), 0); // nothing is read meanwhile
    channel.AddSamples(3, SampleRun({2}));         // not before the last position: no reset yet
    EXPECT_EQ(channel.NextBlockForStudy(), nullptr);
    // Position 0 lies before the last position, 3, so the pending reset runs first and this run
    // then starts an empty block.
    channel.AddSamples(0, SampleRun({3, 4}));
    EXPECT_EQ(channel.PendingBlocksForStudy(), 0);
    // Samples 2 and 3 are zero-filled, six fives complete the block and the last two spill into
    // the next.
    channel.AddSamples(2, SampleRun(std::vector<float>(8, 5.0f)));
    const SAsyncSampleBlock* block = channel.NextBlockForStudy();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->m_start, 0);
    EXPECT_THAT(SamplesOf(block), ElementsAre(3, 4, 0, 0, 5, 5, 5, 5, 5, 5));
}

TEST(AsyncChannelRateTest, AChannelWithoutARateTakesPacketsOnly)
{
    std::mutex lock;
    for (std::int32_t rate : {0, -1})
    {
        CAsyncChannel channel(400, rate, lock, 10);
        EXPECT_FALSE(channel.TakesSampleRuns());
        channel.AddSamples(5, SampleRun({1, 2, 3}));
        channel.AddSamples(50, SampleRun({1}));
        EXPECT_EQ(channel.PendingBlocksForStudy(), 0);
        EXPECT_FALSE(channel.TakeNewDataFlag());
        std::vector<double> pair = {1.0, 2.0};
        channel.AddPacket(pair);
        EXPECT_EQ(channel.PendingPackets(), 1);
    }
}

TEST(AsyncPacketTest, PairsAreExchangedInThePacketAndTheSourceAlike)
{
    struct Case
    {
        std::vector<double> source;
        std::vector<double> swapped;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, {2, 1, 4, 3}},
        {{1, 2, 3}, {2, 1, 3}}, // a trailing odd value stays where it is
        {{7}, {7}},
        {{}, {}},
    };
    // Iterates by copy because Create exchanges the pairs in the caller's vector too, and the
    // table is const.
    for (Case c : cases)
    {
        SAsyncPacket::Ref packet(SAsyncPacket::Create(c.source));
        EXPECT_THAT(c.source, ElementsAreArray(c.swapped));
        EXPECT_THAT(std::vector<double>(packet->Values().begin(), packet->Values().end()),
                    ElementsAreArray(c.swapped));
    }
}

TEST_F(AsyncChannelTest, TheTwentyFirstPacketOverwritesTheFirstWhileAReaderKeepsIt)
{
    std::vector<double> values = {10.0, 1.0};
    channel.AddPacket(values);
    SAsyncPacket::Ref held = channel.NextPacket();
    ASSERT_NE(held, nullptr);
    // Twenty more packets bring the write side round to the slot after packet 1, which is where
    // the read index stands.
    for (int i = 2; i <= 21; ++i)
    {
        std::vector<double> next = {static_cast<double>(i * 10), static_cast<double>(i)};
        channel.AddPacket(next);
    }
    // The ring's slot 0 now holds packet 21; the reader's packet lives on.
    EXPECT_THAT(std::vector<double>(held->Values().begin(), held->Values().end()), ElementsAre(1.0, 10.0));
    held.reset();
    // The read index was not moved: a full turn past it reads as nothing pending.
    EXPECT_EQ(channel.PendingPackets(), 0);
    std::vector<double> last = {220.0, 22.0};
    // Goes into slot 1, the next to be read, so the reader jumps from packet 1 to packet 22 and
    // does not get those between.
    channel.AddPacket(last);
    SAsyncPacket::Ref newest = channel.NextPacket();
    ASSERT_NE(newest, nullptr);
    EXPECT_THAT(std::vector<double>(newest->Values().begin(), newest->Values().end()),
                ElementsAre(22.0, 220.0));

    channel.Reset();
    EXPECT_EQ(channel.PendingPackets(), 0);
    EXPECT_EQ(channel.NextPacket(), nullptr);
    // A packet handed out before the reset stays the reader's.
    EXPECT_EQ(newest->Values()[0], 22.0);
}
