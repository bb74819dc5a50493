/*
 * Checks a counting semaphore with a maximum: Release adds to the count or refuses as a whole, and
 * TryWait and Wait each take one.
 */
#include "platform/Semaphore.h"
#include "tests/testmain/ThreadedSuites.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

TOLVANE_THREADED_SUITE(Semaphore);

TEST(Semaphore, CountsUpToItsMaximumAndRefusesMore)
{
    Semaphore semaphore(0, 3);
    EXPECT_TRUE(semaphore.Release(2));
    EXPECT_FALSE(semaphore.Release(2)); // 4 would pass the maximum: nothing added
    EXPECT_EQ(semaphore.Count(), 2);
    EXPECT_TRUE(semaphore.Release());
    EXPECT_FALSE(semaphore.Release());
    EXPECT_TRUE(semaphore.TryWait());
    EXPECT_TRUE(semaphore.Wait(0));
    // Two of the three have been taken, so one is left and this call need not block.
    EXPECT_TRUE(semaphore.Wait(-1));
    EXPECT_FALSE(semaphore.TryWait());
    EXPECT_FALSE(semaphore.Wait(0));
    EXPECT_THROW(Semaphore(2, 1), std::invalid_argument);
}

TEST(Semaphore, WakesAWaiterOnAnotherThread)
{
    Semaphore semaphore(0, 10);
    std::atomic<int> taken{0};
    std::thread waiter([&] {
        // The time-out keeps a lost wake-up from blocking the join for good.
        for (int i = 0; i < 5; ++i)
            if (semaphore.Wait(5000))
                ++taken;
    });
    for (int i = 0; i < 5; ++i)
        while (!semaphore.Release())
            std::this_thread::yield();
    waiter.join();
    EXPECT_EQ(taken.load(), 5);
    EXPECT_EQ(semaphore.Count(), 0);
}

TEST(Semaphore, ATimedWaitLastsItsWholeTimeOut)
{
    Semaphore semaphore(0, 1);
    // Read before the wait begins, on a clock that does not jump, so the measured time cannot come
    // out too short.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore.Wait(5));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
}
