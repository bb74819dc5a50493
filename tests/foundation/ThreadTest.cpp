#include "foundation/Thread.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
constexpr int kQuit = -100;

// A request that counts its own deletion.
class CountedCommand : public TCommand
{
public:
    CountedCommand(int id, std::atomic<int>& deleted) : TCommand(id), m_deleted(deleted) {}
    ~CountedCommand() override { ++m_deleted; }

private:
    std::atomic<int>& m_deleted;
};

// Runs one request per wake, as the program's worker threads do, and records the order.
class RecordingThread : public TThread
{
public:
    ~RecordingThread() override { Stop(kInfinite); }

    std::vector<int> m_executed; // written by the worker only; read after it ended

protected:
    int Run() override
    {
        for (;;)
        {
            if (!GetCommandSemaphore().Wait(5000))
                return 2;
            std::unique_ptr<TCommand> command = PopCommand();
            if (command && command->m_id == kQuit)
                return 0;
            if (command)
                m_executed.push_back(command->m_id);
            if (IsStopRequested())
                return 7;
        }
    }
};

// A body that runs until it is woken once.
class BlockedThread : public TThread
{
protected:
    int Run() override { return GetCommandSemaphore().Wait(5000) ? 5 : 2; }
};

TEST(TCommandQueue, HoldsAtMost256InOrderAndFreesWhatItHolds)
{
    std::atomic<int> deleted{0};
    {
        TCommandQueue queue;
        EXPECT_EQ(queue.Pop(), nullptr);
        for (int id = 0; id < TCommandQueue::kMaxCommands; ++id)
            queue.Push(std::make_unique<CountedCommand>(id, deleted));
        queue.Push(std::make_unique<CountedCommand>(999, deleted));
        EXPECT_EQ(deleted.load(), 1); // the 257th is deleted unqueued
        EXPECT_EQ(queue.Count(), TCommandQueue::kMaxCommands);
        EXPECT_EQ(queue.GetSemaphore().Count(), TCommandQueue::kMaxCommands);
        for (int id = 0; id < 10; ++id)
        {
            std::unique_ptr<TCommand> command = queue.Pop();
            ASSERT_NE(command, nullptr);
            EXPECT_EQ(command->m_id, id);
        }
        EXPECT_EQ(deleted.load(), 11);
    }
    EXPECT_EQ(deleted.load(), 257); // destruction freed the 246 still held
}

TEST(TCommandQueue, EmptiedQueueLinksAgainFromTheStart)
{
    std::atomic<int> deleted{0};
    TCommandQueue queue;
    queue.Push(std::make_unique<CountedCommand>(1, deleted));
    EXPECT_EQ(queue.Pop()->m_id, 1);
    EXPECT_EQ(queue.Pop(), nullptr);
    queue.Push(std::make_unique<CountedCommand>(2, deleted));
    queue.Push(std::make_unique<CountedCommand>(3, deleted));
    EXPECT_EQ(queue.Pop()->m_id, 2);
    EXPECT_EQ(queue.Pop()->m_id, 3);
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(TCommand().m_id, -1);
}

// Taking one kind of request out of the middle or the end keeps the rest in order and linked, so that a
// request pushed afterwards still comes last.
TEST(TCommandQueue, TakesTheOldestOfOneKindWhereverItStands)
{
    std::atomic<int> deleted{0};
    TCommandQueue queue;
    for (const int id : {1, 6, 2, 6})
        queue.Push(std::make_unique<CountedCommand>(id, deleted));
    EXPECT_EQ(queue.TakeFirstOf(7), nullptr);
    const std::unique_ptr<TCommand> middle = queue.TakeFirstOf(6);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->m_next, nullptr);
    const std::unique_ptr<TCommand> last = queue.TakeFirstOf(6);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(queue.TakeFirstOf(6), nullptr);
    EXPECT_EQ(queue.Count(), 2);
    queue.Push(std::make_unique<CountedCommand>(3, deleted));
    std::vector<int> order;
    while (std::unique_ptr<TCommand> command = queue.Pop())
        order.push_back(command->m_id);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(deleted.load(), 3);
}

TOLVANE_THREADED_SUITE(TThread);

TEST(TThread, RequestsRunInPushOrderAcrossThreads)
{
    constexpr int kProducers = 3;
    constexpr int kEach = 80; // all fit in the queue even if the worker lags
    std::atomic<int> deleted{0};
    RecordingThread worker;
    ASSERT_TRUE(worker.Start());
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back(
            [&, p]
            {
                for (int i = 0; i < kEach; ++i)
                    worker.PushCommand(std::make_unique<CountedCommand>(p * 1000 + i, deleted));
            });
    for (std::thread& producer : producers)
        producer.join();
    worker.PushCommand(std::make_unique<CountedCommand>(kQuit, deleted));
    ASSERT_EQ(worker.Wait(TThread::kInfinite), TThread::kWaitEnded);
    EXPECT_EQ(worker.GetExitCode(), 0);
    EXPECT_EQ(deleted.load(), kProducers * kEach + 1);
    ASSERT_EQ(worker.m_executed.size(), std::size_t(kProducers * kEach));
    for (int p = 0; p < kProducers; ++p)
    {
        std::vector<int> mine;
        std::copy_if(worker.m_executed.begin(), worker.m_executed.end(), std::back_inserter(mine),
                     [p](int id) { return id / 1000 == p; });
        ASSERT_EQ(mine.size(), std::size_t(kEach));
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end())) << "producer " << p;
    }
}

TEST(TThread, StopEndsAfterTheCurrentWakeAndQueuedRequestsAreFreed)
{
    std::atomic<int> deleted{0};
    {
        RecordingThread worker;
        for (int id = 1; id <= 3; ++id)
            worker.PushCommand(std::make_unique<CountedCommand>(id, deleted));
        worker.RequestStop();
        ASSERT_TRUE(worker.Start());
        EXPECT_EQ(worker.Stop(TThread::kInfinite), 0);
        EXPECT_EQ(worker.GetExitCode(), 7);
        EXPECT_EQ(worker.m_executed, std::vector<int>{1});
        EXPECT_EQ(deleted.load(), 1);
    }
    EXPECT_EQ(deleted.load(), 3);
}

TEST(TThread, LifecycleOfTheBaseBody)
{
    TThread thread;
    EXPECT_EQ(thread.Wait(TThread::kInfinite), 0); // not started
    EXPECT_EQ(thread.GetStatus(), TThread::kStateFailed);
    EXPECT_FALSE(thread.IsStopRequested());
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start());
    EXPECT_EQ(thread.Stop(TThread::kInfinite), 0);
    EXPECT_TRUE(thread.IsStopRequested());
    EXPECT_EQ(thread.Wait(TThread::kInfinite), 0);
    EXPECT_EQ(thread.GetExitCode(), -1);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetStatus(), TThread::kStateFinished);
}

TEST(TThread, TimedWaitsOnARunningBody)
{
    BlockedThread thread;
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(thread.GetExitCode(), TThread::kStillActive);
    EXPECT_EQ(thread.GetStatus(), TThread::kStateRunning);
    EXPECT_EQ(thread.Wait(1), TThread::kWaitTimeout);
    EXPECT_EQ(thread.Wait(1, true), -1);
    EXPECT_EQ(thread.WaitWithMessages(1), -1);
    EXPECT_TRUE(thread.IsRunning()); // nothing ends a thread by force
    thread.PushCommand(std::make_unique<TCommand>(1));
    EXPECT_EQ(thread.Wait(TThread::kInfinite, true), 0);
    EXPECT_EQ(thread.GetExitCode(), 5);
    EXPECT_EQ(thread.WaitWithMessages(TThread::kInfinite), -2); // no longer running
}

TEST(TThread, WaitWithMessagesHandlesTheCallersEvents)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    std::atomic<bool> released{false};
    class WaitsForRelease : public TThread
    {
    public:
        explicit WaitsForRelease(std::atomic<bool>& flag) : m_flag(flag) {}

    protected:
        int Run() override
        {
            for (int slice = 0; slice < 5000 && !m_flag; ++slice)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return m_flag ? 0 : 2;
        }

    private:
        std::atomic<bool>& m_flag;
    } thread(released);
    QTimer::singleShot(0, [&] { released = true; });
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(thread.Wait(20), TThread::kWaitTimeout); // a plain wait leaves the event pending
    EXPECT_EQ(thread.WaitWithMessages(5000), 0);
    EXPECT_EQ(thread.GetExitCode(), 0);
}

TEST(TThread, DestroyingAStartedThreadStopsAndJoinsIt)
{
    // Never waited for: destroying a joinable std::thread would end the process.
    auto finished = std::make_unique<TThread>();
    ASSERT_TRUE(finished->Start());
    finished.reset();

    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    class Polling : public TThread
    {
    public:
        Polling(std::atomic<bool>& entered, std::atomic<bool>& returned)
            : m_entered(entered), m_returned(returned)
        {
        }

    protected:
        int Run() override
        {
            std::atomic<bool>& returned = m_returned;
            m_entered = true;
            while (!IsStopRequested())
                GetCommandSemaphore().Wait(1);
            returned = true;
            return 0;
        }

    private:
        std::atomic<bool>& m_entered;
        std::atomic<bool>& m_returned;
    };
    auto running = std::make_unique<Polling>(entered, returned);
    ASSERT_TRUE(running->Start());
    while (!entered)
        std::this_thread::yield();
    running.reset();
    EXPECT_TRUE(returned.load());
}

TEST(TThread, DestroyingWakesABodyBlockedOnTheCommandSemaphore)
{
    // In a child process with an alarm, so that a body nobody wakes fails the test instead of hanging it.
    EXPECT_EXIT(
        {
            ::alarm(20);
            {
                static std::atomic<bool> entered{false};
                class WaitsForever : public TThread
                {
                protected:
                    int Run() override
                    {
                        entered = true;
                        while (!IsStopRequested())
                            GetCommandSemaphore().Wait(-1);
                        return 0;
                    }
                };
                WaitsForever thread;
                thread.Start();
                // Destroy once the body runs: tearing the object down under a body still being dispatched
                // is a fault of the caller, not what this test is about.
                while (!entered)
                    std::this_thread::yield();
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TThread, TheBodyRunsWithAnAlternateSignalStack)
{
    class Probe : public TThread
    {
    protected:
        int Run() override
        {
            stack_t stack{};
            ::sigaltstack(nullptr, &stack);
            return (stack.ss_flags & SS_DISABLE) ? 0 : static_cast<int>(stack.ss_size / 1024);
        }
    };
    Probe thread;
    ASSERT_TRUE(thread.Start());
    thread.Wait(TThread::kInfinite);
    EXPECT_GE(thread.GetExitCode(), 32);
}

TEST(TThread, PriorityCanBeLoweredWhileRunning)
{
    // Lowering needs no privilege, from the niceness the test runs at (a user who is not root cannot give
    // a thread more than that): the first level below it. A level is five steps of niceness.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    if (nice >= 15)
        GTEST_SKIP() << "the test runs at niceness " << nice << ": there is no level below it";
    const int lowered = -(nice / 5 + 1);
    // The priority is the running body's own once the body runs; set before, it is only kept.
    static std::atomic<bool> entered{false};
    entered = false;
    class Entered : public TThread
    {
    protected:
        int Run() override
        {
            entered = true;
            return GetCommandSemaphore().Wait(5000) ? 5 : 2;
        }
    };
    Entered thread;
    EXPECT_EQ(thread.GetPriority(), 0);
    ASSERT_TRUE(thread.Start());
    while (!entered)
        std::this_thread::yield();
    thread.SetPriority(lowered);
    EXPECT_EQ(thread.GetPriority(), lowered);
    thread.PushCommand(std::make_unique<TCommand>(1));
    EXPECT_EQ(thread.Wait(TThread::kInfinite), 0);
}
} // namespace
