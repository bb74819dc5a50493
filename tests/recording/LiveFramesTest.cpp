#include "recording/LiveFrames.h"

#include <bit>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// A frame of `count` words whose samples are index + word / 10.
std::vector<std::int32_t> Frame(std::int64_t index, int count)
{
    std::vector<std::int32_t> words(count);
    for (int i = 0; i < count; ++i)
        words[i] = std::bit_cast<std::int32_t>(static_cast<float>(index) + i / 10.0f);
    return words;
}

void Push(CLiveFrames& frames, std::int64_t index, int count)
{
    const std::vector<std::int32_t> words = Frame(index, count);
    frames.Push(index, words.data(), count);
}
} // namespace

TEST(LiveFrames, AReaderGetsEachFrameOnceInOrderAndLosesOnlyWhatWasOverwritten)
{
    CLiveFrames frames;
    std::vector<float> samples;
    EXPECT_EQ(frames.CopySince(-1, 0, &samples).frames, 0);
    frames.Reset(3);
    for (std::int64_t i = 0; i < 5; ++i)
        Push(frames, i, 3);

    // A new reader gets all that is held, then only what is new.
    CLiveFrames::SCopy copy = frames.CopySince(-1, 0, &samples);
    ASSERT_EQ(copy.frames, 5);
    EXPECT_EQ(copy.first, 0);
    EXPECT_EQ(copy.wordsPerFrame, 3);
    EXPECT_FLOAT_EQ(samples[3 * 4 + 2], 4.2f);
    const int generation = copy.generation;
    Push(frames, 5, 3);
    copy = frames.CopySince(generation, 5, &samples);
    ASSERT_EQ(copy.frames, 1);
    EXPECT_FLOAT_EQ(samples[0], 5.0f);
    EXPECT_EQ(frames.CopySince(generation, 6, &samples).frames, 0);

    // Frames of another length, old or repeated indexes are refused.
    const std::vector<std::int32_t> wrong = Frame(6, 4);
    frames.Push(6, wrong.data(), 4);
    Push(frames, 3, 3);
    Push(frames, 5, 3);
    frames.Push(6, nullptr, 3);
    EXPECT_EQ(frames.CopySince(generation, 6, &samples).frames, 0);

    // A reader far behind gets the newest capacity of frames, starting after what was overwritten.
    for (std::int64_t i = 6; i < 6 + CLiveFrames::kCapacity + 10; ++i)
        Push(frames, i, 3);
    copy = frames.CopySince(generation, 6, &samples);
    EXPECT_EQ(copy.frames, CLiveFrames::kCapacity);
    EXPECT_EQ(copy.first, 16);
    EXPECT_FLOAT_EQ(samples[0], 16.0f);
}

TEST(LiveFrames, AGapOrANewLayoutStartsAfresh)
{
    CLiveFrames frames;
    std::vector<float> samples;
    frames.Reset(2);
    for (std::int64_t i = 0; i < 4; ++i)
        Push(frames, i, 2);
    const int generation = frames.CopySince(-1, 0, &samples).generation;
    // Lost blocks: nothing from before the gap is handed out as if it were contiguous with what follows.
    Push(frames, 10, 2);
    CLiveFrames::SCopy copy = frames.CopySince(generation, 2, &samples);
    ASSERT_EQ(copy.frames, 1);
    EXPECT_EQ(copy.first, 10);

    frames.Reset(5);
    copy = frames.CopySince(generation, 11, &samples);
    EXPECT_NE(copy.generation, generation);
    EXPECT_EQ(copy.frames, 0);
    EXPECT_EQ(copy.wordsPerFrame, 5);
    Push(frames, 0, 5);
    copy = frames.CopySince(generation, 11, &samples); // another generation: from the oldest held
    EXPECT_EQ(copy.frames, 1);
    EXPECT_EQ(copy.first, 0);
}
