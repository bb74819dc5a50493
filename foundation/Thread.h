#pragma once

#include "platform/Semaphore.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <latch>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>

// One request to a worker thread. Subclasses carry their own data and free it in their destructors.
class TCommand
{
public:
    TCommand() = default;
    explicit TCommand(int id) : m_id(id) {}
    virtual ~TCommand() = default;
    TCommand(const TCommand&) = delete;
    TCommand& operator=(const TCommand&) = delete;

    // The request code; -1 marks a request made without one.
    int m_id = -1;
    // A request-specific value: a flag, an index, or a pointer to data the request owns.
    std::intptr_t m_param = 0;
    // The queue's link to the next newer request; owned by the queue while queued.
    TCommand* m_next = nullptr;
};

// Requests for one worker thread, oldest first, with a semaphore that counts one wake per request held.
class TCommandQueue
{
public:
    static constexpr int kMaxCommands = 256;

    TCommandQueue();
    // Frees the requests still held.
    ~TCommandQueue();
    TCommandQueue(const TCommandQueue&) = delete;
    TCommandQueue& operator=(const TCommandQueue&) = delete;

    // Any thread may push. A request pushed while kMaxCommands are held is deleted without being queued.
    void Push(std::unique_ptr<TCommand> command);
    // The oldest request, or null when none is held. Only the worker thread pops, one pop per semaphore wake.
    std::unique_ptr<TCommand> Pop();
    // The oldest request of kind `id`, taken out of the queue wherever it stands, or null. For a worker
    // that has stopped and looks at what it leaves: the semaphore keeps a wake nobody waits for any more.
    std::unique_ptr<TCommand> TakeFirstOf(int id) { return TakeFirstOf({id}); }
    // The oldest request of any of these kinds, as above.
    std::unique_ptr<TCommand> TakeFirstOf(std::initializer_list<int> ids);
    int Count() const;

    // Counts the requests pushed and not yet waited for; pollable through its descriptor.
    Semaphore& GetSemaphore() { return m_semaphore; }

private:
    mutable std::mutex m_lock;
    Semaphore m_semaphore{0, kMaxCommands + 1};
    TCommand m_sentinel;
    TCommand* m_tail = &m_sentinel;
    int m_count = 0;
};

// Base of a worker thread driven by requests: a subclass supplies the body (Run), waits on the command
// semaphore, pops one request per wake and tests IsStopRequested after each.
class TThread
{
public:
    static constexpr unsigned kInfinite = 0xFFFFFFFF;
    // Results of Wait without the terminate option.
    static constexpr int kWaitEnded = 0;
    static constexpr int kWaitTimeout = 258;
    // The exit code while the body still runs.
    static constexpr int kStillActive = 259;

    static constexpr int kStateNotStarted = 0;
    static constexpr int kStateRunning = 1;
    static constexpr int kStateFinished = 3;
    static constexpr int kStateFailed = 4;

    // `priority` in the platform's thread levels (-2 lowest .. 2 highest); applied as far as the system
    // allows.
    explicit TThread(int priority = 0);
    // A thread still running is asked to stop and joined: destroying a running std::thread would end the
    // process. Subclasses whose body uses their own members stop the thread in their own destructor.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    virtual void RequestStop();
    bool IsStopRequested() const { return m_stopRequested.load(); }

    // Starts the body on a new thread; false when a thread already exists or cannot be created (state 4).
    bool Start();
    // 0 at once when not running; else waits up to `ms` for the body to return: 0 it returned, 258 the time
    // ran out. With `terminateOnTimeout`: 0 returned, -1 timed out (the thread cannot be ended by force here
    // and is left running), -2 anything else.
    int Wait(unsigned ms, bool terminateOnTimeout = false);
    // As Wait, while handling the calling thread's events: 0 the body returned, -1 the time ran out, -2 not
    // running.
    int WaitWithMessages(unsigned ms, bool terminateOnTimeout = false);
    // RequestStop, then Wait(ms) without the terminate option.
    int Stop(unsigned ms);

    bool IsRunning() const { return m_state.load() == kStateRunning; }
    void SetFinished() { m_state = kStateFinished; }
    // 4 no thread, 1 still running, 3 ended.
    int GetStatus() const;
    // Run's result once it returned, kStillActive before.
    int GetExitCode() const;
    int GetPriority() const;
    void SetPriority(int priority);

    // Queues a request for the body; see TCommandQueue::Push.
    void PushCommand(std::unique_ptr<TCommand> command) { m_queue->Push(std::move(command)); }

protected:
    // The thread body; the result becomes the exit code.
    virtual int Run();

    std::unique_ptr<TCommand> PopCommand() { return m_queue->Pop(); }
    std::unique_ptr<TCommand> TakeQueuedCommand(std::initializer_list<int> ids)
    {
        return m_queue->TakeFirstOf(ids);
    }
    Semaphore& GetCommandSemaphore() { return m_queue->GetSemaphore(); }

private:
    static void ThreadEntry(TThread* self);
    void ApplyPriority() const;

    std::unique_ptr<TCommandQueue> m_queue;
    std::atomic<int> m_state{kStateNotStarted};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<int> m_priority;
    std::atomic<pid_t> m_tid{0};
    // Taken while a priority is given to the running thread: the body's start, which gives the priority set
    // before it, never overrides one set meanwhile.
    mutable std::mutex m_priorityLock;
    // Holds the body back until Start has finished setting up the thread object.
    std::latch m_started{1};
    mutable std::mutex m_endLock;
    std::condition_variable m_endSignal;
    bool m_ended = false;
    int m_exitCode = kStillActive;
    std::unique_ptr<std::thread> m_thread;
};
