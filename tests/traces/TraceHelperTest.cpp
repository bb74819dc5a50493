/*
 * Checks the helper that turns raw channel blocks into display samples and can also keep them in a
 * ring for play-out. Setup fixes the channel, gain and block lengths; the filter setters come
 * after it because the rate follows from the block length. Process combines, scales and filters
 * one block for display, while Append stores a block in the ring under its time and GetResampled
 * reads it back in twenty steps per block.
 */
#include "traces/TraceHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
std::vector<float> Sine(double hz, double rate, int n, int offset = 0)
{
    std::vector<float> samples(n);
    for (int i = 0; i < n; ++i)
        samples[i] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * (i + offset) / rate));
    return samples;
}

// The first half is left out so that the start-up swing of a filter does not count; 40 blocks of
// 256 samples leave the last 5,120 to measure.
double PeakOfLastHalf(const std::vector<float>& samples)
{
    double peak = 0;
    for (std::size_t i = samples.size() / 2; i < samples.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<double>(samples[i])));
    return peak;
}

// Runs `seconds` one-second blocks through the display buffer and keeps the output.
std::vector<float> RunBlocks(CTraceHelper& helper, double hz, int rate, int seconds)
{
    std::vector<float> out;
    for (int s = 0; s < seconds; ++s)
    {
        // A frequency of 0 stands for a constant level of 1, since a sine at 0 Hz would be all
        // zeros.
        const std::vector<float> block =
            hz == 0 ? std::vector<float>(rate, 1.0f) : Sine(hz, rate, rate, s * rate);
        const float* processed = helper.Process(block.data(), nullptr);
        out.insert(out.end(), processed, processed + rate);
    }
    return out;
}

// The constructor argument 1 gives the helper a ring. Gain 1 and no reference keep the stored
// samples equal to the input.
std::unique_ptr<CTraceHelper> RingHelper(int ringSamplesPerBlock)
{
    auto helper = std::make_unique<CTraceHelper>(1);
    helper->Setup(0, -1, ringSamplesPerBlock, ringSamplesPerBlock, false, -1, 1, 0, 1.0f, 3, 0);
    return helper;
}
} // namespace

TEST(TraceHelper, RingGeometryFollowsTheBlockLength)
{
    const struct
    {
        // A block is padded up to a multiple of 20 so that it divides into 20 whole steps: 256
        // becomes 260, and 260 / 20 is 13. The ring holds 30 blocks at their unpadded length, 30 *
        // 256 = 7680, and the increment is the distance moved in it per padded sample, 256 / 260.
        int m, padded, step, ring;
        double increment;
    } cases[] = {{256, 260, 13, 7680, 256.0 / 260}, {200, 200, 10, 6000, 1.0}, {1, 20, 1, 30, 0.05}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m);
        const auto owned = RingHelper(c.m);
        CTraceHelper& helper = *owned;
        EXPECT_EQ(helper.PaddedBlockLength(), c.padded);
        EXPECT_EQ(helper.StepLength(), c.step);
        EXPECT_EQ(helper.RingLength(), c.ring);
        EXPECT_DOUBLE_EQ(helper.ReadIncrement(), c.increment);
        EXPECT_EQ(static_cast<int>(helper.Ring().size()), c.ring);
    }
}

TEST(TraceHelper, CombinesBlockAndReferenceWithGainAndCoefficient)
{
    CTraceHelper helper;
    helper.Setup(2, 5, 0, 3, false, -1, 2, -1, 1.0f, 0, 0);
    const float block[] = {1, 2, 3};
    const float reference[] = {0.5f, 0.5f, 4};
    // The reference is scaled by the coefficient and added to the block, and the sum is multiplied
    // by the gain: (1 - 0.5) * 2 = 1 and (3 - 4) * 2 = -2. With no reference block the gain alone
    // applies.
    const float* with = helper.Process(block, reference);
    EXPECT_EQ(std::vector<float>(with, with + 3), (std::vector<float>{1, 3, -2}));
    const float* without = helper.Process(block, nullptr);
    EXPECT_EQ(std::vector<float>(without, without + 3), (std::vector<float>{2, 4, 6}));
    // Without a reference slot the reference block is not used even when one is given.
    helper.m_nReferenceSlot = -1;
    const float* ignored = helper.Process(block, reference);
    EXPECT_EQ(std::vector<float>(ignored, ignored + 3), (std::vector<float>{2, 4, 6}));
}

// The rate is samples per block times blocks per second. A corner counts only above 0 and below
// half that rate; otherwise the getter reports 0, which means off.
TEST(TraceHelper, FilterCornersAreDesignedOnlyBelowHalfTheRate)
{
    const struct
    {
        int samplesPerBlock, blocksPerSecond;
        double highPass, lowPass;
        double expectHigh, expectLow;
    } cases[] = {
        {256, 1, 0.3, 0, 0.3, 0},  // 256 Hz: 0.3 Hz high-pass
        {256, 1, 128, 0, 0, 0},    // half the rate: off
        {64, 4, 0.5, 70, 0.5, 70}, // rate 256 from 4 blocks per second
        {256, 1, -1, 200, 0, 0},   // negative and above half the rate: off
        {0, 1, 0.3, 35, 0, 0},     // an unbound display buffer has no rate
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.samplesPerBlock << " x " << c.blocksPerSecond);
        CTraceHelper helper;
        helper.Setup(0, -1, 0, c.samplesPerBlock, false, -1, 1, 0, 1.0f, 0, 0);
        helper.SetHighPass(c.highPass, c.blocksPerSecond);
        helper.SetLowPass(c.lowPass, c.blocksPerSecond);
        EXPECT_EQ(helper.HighPassCorner(), c.expectHigh);
        EXPECT_EQ(helper.LowPassCorner(), c.expectLow);
    }
}

// At 104 Hz, where half the rate is 52, the notch still stays off; at 106 it is on at 50 Hz.
TEST(TraceHelper, NotchNeedsARateWellAboveTwiceTheMains)
{
    const struct
    {
        int rate;
        bool on;
        int expect;
    } cases[] = {{100, true, 0}, {104, true, 0}, {106, true, 50}, {128, true, 50}, {256, false, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        CTraceHelper helper;
        helper.Setup(0, -1, 0, c.rate, false, -1, 1, 0, 1.0f, 0, 0);
        helper.SetNotch(c.on, 1);
        EXPECT_EQ(helper.NotchFrequency(), c.expect);
    }
}

TEST(TraceHelper, FiltersShapeTheSignal)
{
    // High-pass 0.3 Hz at 256 Hz removes a constant level.
    CTraceHelper highPass;
    highPass.Setup(0, -1, 0, 256, false, -1, 1, 0, 1.0f, 0, 0);
    highPass.SetHighPass(0.3, 1);
    EXPECT_LT(PeakOfLastHalf(RunBlocks(highPass, 0, 256, 40)), 0.01);

    // Low-pass 15 Hz at 256 Hz keeps 2 Hz and strongly damps 60 Hz.
    CTraceHelper lowPass;
    lowPass.Setup(0, -1, 0, 256, false, -1, 1, 0, 1.0f, 0, 0);
    lowPass.SetLowPass(15, 1);
    EXPECT_GT(PeakOfLastHalf(RunBlocks(lowPass, 2, 256, 4)), 0.95);
    // Turning the filter off and on again separates the two runs, so the 60 Hz one does not simply
    // follow on from the 2 Hz one.
    lowPass.SetLowPass(0, 1);
    lowPass.SetLowPass(15, 1);
    EXPECT_LT(PeakOfLastHalf(RunBlocks(lowPass, 60, 256, 4)), 0.1);

    // The mains notch at 128 Hz damps 50 Hz and leaves 10 Hz.
    CTraceHelper notch;
    notch.Setup(0, -1, 0, 128, false, -1, 1, 0, 1.0f, 0, 0);
    notch.SetNotch(true, 1);
    EXPECT_LT(PeakOfLastHalf(RunBlocks(notch, 50, 128, 20)), 0.1);
    notch.SetNotch(false, 1);
    notch.SetNotch(true, 1);
    EXPECT_GT(PeakOfLastHalf(RunBlocks(notch, 10, 128, 20)), 0.8);
}

TEST(TraceHelper, AnEmptyRingHasNoPlayOut)
{
    const auto owned = RingHelper(200);
    CTraceHelper& helper = *owned;
    EXPECT_EQ(helper.GetLastTime(), 0);
    int count = 0;
    // Play-out with nothing to give is reported by throwing an int, so a caller has to catch that
    // type.
    EXPECT_THROW(helper.GetResampled(0, &count), int);
}

TEST(TraceHelper, PlaysOutEachBlockInTwentyInterpolatedSteps)
{
    const auto owned = RingHelper(10);
    CTraceHelper& helper = *owned;
    std::vector<float> block(10);
    for (int b = 0; b < 3; ++b)
    {
        for (int i = 0; i < 10; ++i)
            block[i] = static_cast<float>(b * 10 + i);
        helper.Append(block.data(), nullptr, b);
    }
    // The last time is the start of the newest block, 2 * 20, not its end.
    EXPECT_EQ(helper.GetLastTime(), 40);
    EXPECT_EQ(helper.StepLength(), 1);
    // Block 1 plays at times 20..39; half a ring sample per step.
    int count = 0;
    // Time 39 is 19 steps into block 1, position 9.5, so its 19.5 is interpolated between the last
    // sample of block 1 and the first of block 2. Time 58 falls on position 9 of block 2, the last
    // sample stored.
    const struct
    {
        int time;
        float value;
    } steps[] = {{20, 10.0f}, {21, 10.5f}, {22, 11.0f}, {39, 19.5f}, {40, 20.0f}, {58, 29.0f}};
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.time);
        const float* out = helper.GetResampled(s.time, &count);
        EXPECT_EQ(count, 1);
        EXPECT_FLOAT_EQ(out[0], s.value);
    }
    // Before the oldest block there is nothing to play.
    EXPECT_THROW(helper.GetResampled(-1, &count), int);
    helper.ResetRing();
    EXPECT_EQ(helper.GetLastTime(), 0);
    EXPECT_THROW(helper.GetResampled(20, &count), int);
}

TEST(TraceHelper, TheThirtyFirstBlockOverwritesTheFirstSlot)
{
    const auto owned = RingHelper(20);
    CTraceHelper& helper = *owned;
    const std::vector<float> block(20, 1.0f);
    for (int b = 0; b < 31; ++b)
        helper.Append(block.data(), nullptr, 100 + b);
    // The ring has 30 slots. The 31st block, with time 130, goes back to slot 0, slot 1 still
    // holds time 101, and the write position is one block of 20 samples in.
    EXPECT_EQ(helper.BlockTime(0), 130);
    EXPECT_EQ(helper.BlockTime(1), 101);
    EXPECT_EQ(helper.WritePosition(), 20);
    EXPECT_EQ(helper.GetLastTime(), 130 * 20);
    int blockPlay = 0;
    // The search is for a block starting strictly before the given time: the newest starts exactly
    // at 2600, so the answer is slot 29 with time 129.
    EXPECT_EQ(helper.FindBlockBefore(130 * 20, &blockPlay), 29);
    EXPECT_EQ(blockPlay, 129 * 20);
}

TEST(TraceHelper, BlocksLongerThanAnyFixedBufferAreProcessedWhole)
{
    const int n = 50000;
    CTraceHelper helper;
    helper.Setup(0, -1, 0, n, false, -1, 3, 0, 1.0f, 0, 0);
    const std::vector<float> block(n, 2.0f);
    const float* out = helper.Process(block.data(), nullptr);
    EXPECT_EQ(out[0], 6.0f);
    EXPECT_EQ(out[n - 1], 6.0f);
}

TEST(TraceHelperList, InsertsMovesRemovesAndFindsDiscreteBuffers)
{
    CTraceHelperList ring(1);
    CTraceHelper* a = ring.InsertNew(0);
    // An index past the end appends, so after the three insertions the order is a, c, b; moving
    // the first to place 2 makes it c, b, a.
    CTraceHelper* b = ring.InsertNew(5);
    CTraceHelper* c = ring.InsertNew(1);
    EXPECT_TRUE(a->KeepsRing());
    ASSERT_EQ(ring.GetCount(), 3);
    EXPECT_EQ(ring.GetAt(1), c);
    EXPECT_TRUE(ring.Move(0, 2));
    EXPECT_EQ(ring.GetAt(2), a);
    EXPECT_EQ(ring.GetAt(0), c);
    EXPECT_FALSE(ring.Move(0, 3));
    EXPECT_FALSE(ring.Move(-1, 0));
    b->m_bDiscrete = true;
    b->m_nDiscreteId = 7;
    // This one has the same id but is not marked discrete, so the search must pass over it
    // although it stands before b.
    c->m_nDiscreteId = 7;
    EXPECT_EQ(ring.FindDiscrete(7), b);
    EXPECT_EQ(ring.FindDiscrete(8), nullptr);
    ring.RemoveAt(1);
    EXPECT_EQ(ring.GetCount(), 2);
    EXPECT_EQ(ring.FindDiscrete(7), nullptr);

    CTraceHelperList plain(0);
    EXPECT_FALSE(plain.InsertNew(0)->KeepsRing());
}

TEST(TraceHelper, IsActiveOnlyWhenBoundToAContinuousChannel)
{
    CTraceHelper helper;
    EXPECT_FALSE(helper.IsActive());
    helper.Setup(4, -1, 0, 256, false, -1, 1, 0, 1.0f, 0, 0);
    EXPECT_TRUE(helper.IsActive());
    helper.ClearChannel();
    EXPECT_FALSE(helper.IsActive());
    EXPECT_EQ(helper.m_nSamplesPerBlock, 0);
    // A channel slot is set, yet the discrete flag alone is enough to make the helper inactive.
    helper.Setup(4, -1, 0, 256, true, 9, 1, 0, 1.0f, 0, 0);
    EXPECT_FALSE(helper.IsActive());
}
