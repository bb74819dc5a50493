#include "components/studystore/StudySyncer.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// A pass that counts itself. An interval far longer than any test keeps the second pass waiting for as long
// as the test looks at it, so what is checked never depends on how fast the machine is.
struct CountedPasses
{
    std::atomic<int> passes{0};
    std::function<void()> Pass()
    {
        return [this] { ++passes; };
    }
    bool WaitFor(int count) const
    {
        for (int i = 0; i < 20000 && passes.load() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return passes.load() >= count;
    }
};

constexpr std::chrono::milliseconds kHour{3600 * 1000};

TOLVANE_THREADED_SUITE(StudySyncerTest);

TEST(StudySyncerTest, RequestsWithinTheIntervalWaitForOnePassThatDestructionRunsAtOnce)
{
    CountedPasses counted;
    {
        CStudySyncer syncer(counted.Pass(), kHour);
        syncer.Request();
        ASSERT_TRUE(counted.WaitFor(1)); // the first request is served at once
        for (int i = 0; i < 100; ++i)
            syncer.Request();
        EXPECT_EQ(counted.passes.load(), 1); // the rest wait for the interval: no pass each
    }
    // What was asked for still reaches the disk when the study closes, without waiting out the hour.
    EXPECT_EQ(counted.passes.load(), 2);
}

TEST(StudySyncerTest, FlushDoesNotWaitForTheInterval)
{
    CountedPasses counted;
    CStudySyncer syncer(counted.Pass(), kHour);
    syncer.Request();
    ASSERT_TRUE(counted.WaitFor(1));
    syncer.Request();
    syncer.Flush();
    EXPECT_EQ(counted.passes.load(), 2);
    syncer.Flush(); // nothing asked for: Flush still ends with a pass that began after it
    EXPECT_EQ(counted.passes.load(), 3);
}

TEST(StudySyncerTest, WithoutAnIntervalEveryRequestAfterAPassGetsOne)
{
    CountedPasses counted;
    CStudySyncer syncer(counted.Pass(), std::chrono::milliseconds(0));
    for (int i = 1; i <= 5; ++i)
    {
        syncer.Request();
        ASSERT_TRUE(counted.WaitFor(i));
    }
    EXPECT_EQ(counted.passes.load(), 5);
}
} // namespace
