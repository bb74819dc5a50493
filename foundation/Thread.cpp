/*
 * Runs a worker body on its own thread and feeds it requests through a bounded linked queue. Push
 * appends a request and releases the semaphore once, and the body is expected to pop once per
 * wake. Start launches ThreadEntry, which applies the priority, waits for the latch, calls Run and
 * records the result under m_endLock. The waiting functions sleep on the condition signalled at
 * that point.
 */
#include "foundation/Thread.h"

#include "platform/ThreadSignalStack.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

namespace
{
// Platform thread levels to nice values: each level is five nice steps, higher levels are lower nice values.
constexpr int kNicePerLevel = 5;
// The longest WaitWithMessages sleeps between two rounds of event handling.
constexpr auto kPumpSlice = std::chrono::milliseconds(2);

int NiceForPriority(int priority)
{
    // Level 2 becomes nice -10 and level -2 becomes 10; level 5 would be -25 and is held at -20.
    return std::clamp(-priority * kNicePerLevel, -20, 19);
}
} // namespace

TCommandQueue::TCommandQueue() = default;

TCommandQueue::~TCommandQueue()
{
    while (std::unique_ptr<TCommand> command = Pop())
    {
    }
}

void TCommandQueue::Push(std::unique_ptr<TCommand> command)
{
    if (!command)
        return;
    {
        // The limit is tested under the lock, so concurrent pushers cannot pass it.
        std::lock_guard guard(m_lock);
        // Leaving here also skips the semaphore release, so a dropped request causes no wake.
        if (m_count >= kMaxCommands)
            return; // `command` is deleted on leaving
        command->m_next = nullptr;
        // On an empty queue m_tail is the sentinel, so the first request is linked like any other.
        // From here the chain owns it.
        m_tail->m_next = command.get();
        m_tail = command.release();
        ++m_count;
    }
    // Released after the lock is dropped, so the woken worker does not run straight into a held
    // mutex.
    m_semaphore.Release();
}

std::unique_ptr<TCommand> TCommandQueue::Pop()
{
    std::lock_guard guard(m_lock);
    if (m_count == 0)
        return nullptr;
    std::unique_ptr<TCommand> oldest(m_sentinel.m_next);
    m_sentinel.m_next = oldest->m_next;
    oldest->m_next = nullptr;
    // The tail pointed at the request just removed; without this reset the next Push would write
    // through a dangling pointer.
    if (--m_count == 0)
        m_tail = &m_sentinel;
    return oldest;
}

std::unique_ptr<TCommand> TCommandQueue::TakeFirstOf(std::initializer_list<int> ids)
{
    std::lock_guard guard(m_lock);
    // `before` trails one node behind, so unlinking needs no special case for the first request.
    // Queue order decides, not the order of ids: with 3, 7, 9 queued, {9, 7} takes 7.
    for (TCommand* before = &m_sentinel; before->m_next; before = before->m_next)
    {
        if (std::find(ids.begin(), ids.end(), before->m_next->m_id) == ids.end())
            continue;
        std::unique_ptr<TCommand> taken(before->m_next);
        before->m_next = taken->m_next;
        taken->m_next = nullptr;
        // Taking the newest request moves the tail back to its predecessor.
        if (m_tail == taken.get())
            m_tail = before;
        --m_count;
        return taken;
    }
    return nullptr;
}

int TCommandQueue::Count() const
{
    std::lock_guard guard(m_lock);
    return m_count;
}

TThread::TThread(int priority) : m_queue(std::make_unique<TCommandQueue>()), m_priority(priority)
{
}

TThread::~TThread()
{
    if (m_thread && m_thread->joinable())
    {
        m_stopRequested = true;
        // A body blocked on the command semaphore wakes, finds no request and sees the stop.
        m_queue->GetSemaphore().Release();
        m_thread->join();
    }
}

void TThread::RequestStop()
{
    // Only sets the flag; a body blocked on the semaphore sees it at its next wake.
    m_stopRequested = true;
}

int TThread::Run()
{
    return -1;
}

bool TThread::Start()
{
    // m_thread stays set after the body ends, so an object runs its body once. A failed creation
    // leaves it null, and Start may be tried again.
    if (m_thread)
        return false;
    // Set before the latch opens, so a quick body's finished state cannot be overwritten.
    m_state = kStateRunning;
    try
    {
        m_thread = std::make_unique<std::thread>(&TThread::ThreadEntry, this);
    }
    catch (const std::system_error&)
    {
        m_state = kStateFailed;
        return false;
    }
    m_started.count_down();
    return true;
}

void TThread::ThreadEntry(TThread* self)
{
    // The crash report needs it when the body overflows its stack.
    const ThreadSignalStack signalStack;
    {
        std::lock_guard guard(self->m_priorityLock);
        self->m_tid = ::gettid();
        self->ApplyPriority();
    }
    // GetStatus reads m_thread without a lock, so the body must not run while Start is still
    // assigning it.
    self->m_started.wait();
    const int code = self->Run();
    {
        // Exit code and end flag change together, so whoever sees m_ended also sees the final
        // code.
        std::lock_guard guard(self->m_endLock);
        self->m_exitCode = code;
        self->m_ended = true;
    }
    self->m_state = kStateFinished;
    self->m_endSignal.notify_all();
}

int TThread::Wait(unsigned ms, bool terminateOnTimeout)
{
    // SetFinished also changes this state, so after it the call returns at once even if the body
    // still runs.
    if (m_state.load() != kStateRunning)
        return kWaitEnded;
    std::unique_lock lock(m_endLock);
    const auto ended = [this] { return m_ended; };
    bool done = true;
    if (ms == kInfinite)
        m_endSignal.wait(lock, ended);
    else
        done = m_endSignal.wait_for(lock, std::chrono::milliseconds(ms), ended);
    if (!terminateOnTimeout)
        return done ? kWaitEnded : kWaitTimeout;
    // A thread cannot be ended by force here: a body that outlives the time-out keeps running.
    return done ? 0 : -1;
}

int TThread::WaitWithMessages(unsigned ms, bool terminateOnTimeout)
{
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    QCoreApplication* application = QCoreApplication::instance();
    // Events are handled only when the caller is on the application object's thread; other callers
    // just wait in slices.
    const bool pump = application && application->thread() == QThread::currentThread();
    if (m_state.load() != kStateRunning)
        return -2;
    for (;;)
    {
        std::unique_lock lock(m_endLock);
        if (m_ended)
            return 0;
        if (m_state.load() != kStateRunning)
            return -2; // marked finished while the body still runs
        auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(kPumpSlice);
        if (ms != kInfinite)
        {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
            // The last slice shrinks to the time left: with 5 ms allowed and 4 gone, it is 1 ms.
            // As the end is tested first, a time-out of 0 is a single check.
            const auto remaining = std::chrono::milliseconds(ms) - elapsed;
            if (remaining.count() <= 0)
                return -1;
            slice = std::min(slice, remaining);
        }
        if (m_endSignal.wait_for(lock, slice, [this] { return m_ended; }))
            return 0;
        // An event handler may call GetStatus or Wait on this object, which lock the same
        // non-recursive mutex, so it must be free here.
        lock.unlock();
        if (pump)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

int TThread::Stop(unsigned ms)
{
    RequestStop();
    return Wait(ms, false);
}

int TThread::GetStatus() const
{
    if (!m_thread)
        return kStateFailed;
    std::lock_guard guard(m_endLock);
    // Relies on m_ended, not m_state, so SetFinished does not affect the answer.
    return m_ended ? kStateFinished : kStateRunning;
}

int TThread::GetExitCode() const
{
    std::lock_guard guard(m_endLock);
    return m_exitCode;
}

int TThread::GetPriority() const
{
    const pid_t tid = m_tid.load();
    // Once the body has ended, the system may give its thread id to another thread, so the stored
    // level is returned.
    if (!tid || GetStatus() != kStateRunning)
        return m_priority.load();
    // -1 is a valid nice value, so only errno tells an error apart.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0)
        return m_priority.load();
    return -nice / kNicePerLevel;
}

void TThread::SetPriority(int priority)
{
    // GetStatus takes m_endLock inside this lock; keep that order everywhere. A level set before
    // the body starts is stored and applied by ThreadEntry.
    std::lock_guard guard(m_priorityLock);
    m_priority = priority;
    if (GetStatus() == kStateRunning)
        ApplyPriority();
}

void TThread::ApplyPriority() const
{
    const pid_t tid = m_tid.load();
    // An id of 0 would mean the calling thread, so nothing is applied until the worker has
    // recorded its own.
    if (tid)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid),
                      NiceForPriority(m_priority.load())); // best effort
}
