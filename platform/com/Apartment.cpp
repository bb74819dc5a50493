/*
 * Gives a thread a queue of calls and thread messages that other threads can post to, and ways to
 * wait on it. CoInitialize creates the queue for the calling thread and the matching last
 * CoUninitialize closes it. An eventfd mirrors whether the queue holds anything, so a wait can
 * poll it beside other descriptors. Where the dispatcher has a Qt context object, each push also
 * schedules a drain on the event loop; an OutgoingCallWait there holds those drains back and
 * replays them when it ends.
 */
#include "platform/com/Apartment.h"

#include "platform/Semaphore.h"
#include "platform/Window.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
bool IsQtMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

struct ThreadApartment
{
    // Nesting depth of CoInitialize on this thread; the dispatcher is created on the step from 0
    // to 1 and given up on the step back to 0.
    int initialisations = 0;
    std::shared_ptr<Dispatcher> dispatcher;
};

thread_local ThreadApartment t_apartment;
} // namespace

Dispatcher::Dispatcher(ApartmentKind kind) : m_thread(std::this_thread::get_id())
{
    // Non-blocking matters because Close reads the counter even when nothing was written, and a
    // blocking read of a zero counter would hang.
    m_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error("cannot create a thread queue");
    if (kind == ApartmentKind::EventLoop || (kind == ApartmentKind::Automatic && IsQtMainThread()))
        m_context = new QObject;
}

Dispatcher::~Dispatcher()
{
    Close();
    ::close(m_fd);
}

bool Dispatcher::Push(Item item)
{
    {
        std::lock_guard guard(m_lock);
        if (m_closed)
            return false;
        // Only the step from empty to non-empty writes, so the descriptor is readable while the
        // queue holds items: three pushes in a row leave the counter at 1, and the Pop that takes
        // the third item resets it.
        if (m_queue.empty())
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
        }
        m_queue.push_back(std::move(item));
        // Scheduled under the lock because Close takes m_context away under the same lock, so the
        // object cannot be deleted between this test and the call.
        if (m_context)
            QMetaObject::invokeMethod(
                m_context, [this] { DrainOnEventLoop(); }, Qt::QueuedConnection);
    }
    return true;
}

bool Dispatcher::Pop(Item* item)
{
    std::lock_guard guard(m_lock);
    if (m_queue.empty())
        return false;
    *item = std::move(m_queue.front());
    m_queue.pop_front();
    if (m_queue.empty())
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_fd, &count, sizeof count);
    }
    return true;
}

bool Dispatcher::Post(std::function<void()> call)
{
    if (!call)
        return false;
    return Push(Item(std::move(call)));
}

bool Dispatcher::PostThreadMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    return Push(Item(ThreadMessage{message, wParam, lParam}));
}

bool Dispatcher::HasPending() const
{
    std::lock_guard guard(m_lock);
    return !m_queue.empty();
}

bool Dispatcher::PeekMessage(ThreadMessage* message)
{
    // Posted calls are run here in queue order until a thread message turns up. Pop has released
    // the lock by then, so a call may itself post to this dispatcher.
    Item item;
    while (Pop(&item))
    {
        if (auto* call = std::get_if<std::function<void()>>(&item))
        {
            (*call)();
            continue;
        }
        // The message has already left the queue, so a null pointer discards it.
        if (message)
            *message = std::get<ThreadMessage>(item);
        return true;
    }
    return false;
}

void Dispatcher::SetThreadMessageHandler(std::function<void(const ThreadMessage&)> handler)
{
    m_messageHandler = std::move(handler);
}

void Dispatcher::DrainOnEventLoop()
{
    if (m_held > 0)
    {
        // The scheduled drain is used up by returning here, so the flag tells Unhold to schedule
        // another.
        m_drainHeld = true;
        return;
    }
    ThreadMessage message;
    while (PeekMessage(&message))
        if (m_messageHandler)
            m_messageHandler(message);
}

void Dispatcher::Close()
{
    // Safe to repeat: a second run, such as the destructor's after CoUninitialize, finds an empty
    // queue and a null context.
    std::deque<Item> dropped;
    QObject* context = nullptr;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        dropped.swap(m_queue);
        std::swap(context, m_context);
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_fd, &count, sizeof count);
    }
    // Dropped calls release what they captured outside the lock, as a release may post again. The
    // context's pending invocations go with it.
    dropped.clear();
    delete context;
}

void Dispatcher::Unhold()
{
    // Holds nest, so only the last release replays a skipped drain. It is queued rather than run
    // here, which keeps the calls out of the stack of the wait that is ending.
    if (--m_held > 0 || !m_drainHeld)
        return;
    m_drainHeld = false;
    std::lock_guard guard(m_lock);
    if (m_context && !m_queue.empty())
        QMetaObject::invokeMethod(
            m_context, [this] { DrainOnEventLoop(); }, Qt::QueuedConnection);
}

namespace
{
// One notifier per descriptor on this thread, shared by the waits nested on it: a second notifier of the
// same descriptor would put the first one out of action.
struct SharedNotifier
{
    std::unique_ptr<QSocketNotifier> notifier;
    int users = 0;
};
thread_local std::map<int, SharedNotifier> t_notifiers;
} // namespace

// What wakes the event loop of a wait on the event-loop thread: the descriptor, or the time limit. The
// events are taken by hand rather than by a nested loop, which an application on its way out would end
// at once.
struct OutgoingCallWait::EventLoopWait
{
    explicit EventLoopWait(int fd) : fd(fd)
    {
        SharedNotifier& shared = t_notifiers[fd];
        if (shared.users++ == 0)
            shared.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        timer.setSingleShot(true);
    }
    ~EventLoopWait()
    {
        const auto found = t_notifiers.find(fd);
        if (--found->second.users == 0)
            t_notifiers.erase(found);
    }

    int fd;
    QTimer timer;
    HoldPostedMessages posted;
};

OutgoingCallWait::OutgoingCallWait(Dispatcher& dispatcher, int wakeFd)
    : m_dispatcher(dispatcher), m_wakeFd(wakeFd)
{
    if (!dispatcher.UsesEventLoop() || !IsQtMainThread())
        return;
    m_dispatcher.Hold();
    m_loop = std::make_unique<EventLoopWait>(wakeFd);
}

OutgoingCallWait::~OutgoingCallWait()
{
    if (!m_loop)
        return;
    // The timer and the notifier share go first, before drains are allowed again.
    m_loop.reset();
    m_dispatcher.Unhold();
}

void OutgoingCallWait::Wait(int timeoutMs)
{
    if (!m_loop)
    {
        pollfd ready{m_wakeFd, POLLIN, 0};
        ::poll(&ready, 1, timeoutMs);
        return;
    }
    // A descriptor that is already readable ends the wait without handling any Qt events.
    pollfd ready{m_wakeFd, POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0)
        return;
    if (timeoutMs >= 0)
        m_loop->timer.start(timeoutMs);
    // Returns after whatever events woke it, not only the descriptor or the timer, so callers must
    // test their own condition again. With a negative limit no timer runs.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    m_loop->timer.stop();
}

HRESULT CoInitialize(ApartmentKind kind)
{
    if (t_apartment.initialisations++ > 0)
        return S_FALSE;
    t_apartment.dispatcher = std::make_shared<Dispatcher>(kind);
    return S_OK;
}

void CoUninitialize()
{
    if (t_apartment.initialisations <= 0)
        return;
    if (--t_apartment.initialisations == 0)
    {
        // Moved out first, so that anything released by Close already sees CurrentDispatcher() as
        // null. Other holders of the pointer keep the object alive, but their posts now return
        // false.
        std::shared_ptr<Dispatcher> dispatcher = std::move(t_apartment.dispatcher);
        dispatcher->Close();
    }
}

std::shared_ptr<Dispatcher> CurrentDispatcher()
{
    return t_apartment.dispatcher;
}

// The semaphore is tried before the queue, so it wins when both are ready. A pending message is
// only reported, not taken; a negative limit waits without end.
WaitResult WaitForSemaphoreOrMessage(Semaphore& semaphore, const Dispatcher& dispatcher, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;)
    {
        if (semaphore.TryWait())
            return WaitResult::Semaphore;
        if (dispatcher.HasPending())
            return WaitResult::Message;
        int wait = -1;
        if (timeoutMs >= 0)
        {
            // Rounded up so that 0.4 ms left polls for 1 ms; rounding down would give 0 and spin
            // until the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return WaitResult::Timeout;
            wait = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{semaphore.Fd(), POLLIN, 0}, {dispatcher.Fd(), POLLIN, 0}};
        // An interrupted poll goes round again, with the time left worked out from the fixed
        // deadline, so signals do not lengthen the wait.
        if (::poll(fds, 2, wait) < 0 && errno != EINTR)
            return WaitResult::Timeout;
    }
}
