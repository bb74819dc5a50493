#include "platform/com/Apartment.h"

#include "platform/Semaphore.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <cerrno>
#include <chrono>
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
    int initialisations = 0;
    std::shared_ptr<Dispatcher> dispatcher;
};

thread_local ThreadApartment t_apartment;
} // namespace

Dispatcher::Dispatcher(ApartmentKind kind) : m_thread(std::this_thread::get_id())
{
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
        if (m_queue.empty())
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
        }
        m_queue.push_back(std::move(item));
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
    Item item;
    while (Pop(&item))
    {
        if (auto* call = std::get_if<std::function<void()>>(&item))
        {
            (*call)();
            continue;
        }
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
    ThreadMessage message;
    while (PeekMessage(&message))
        if (m_messageHandler)
            m_messageHandler(message);
}

void Dispatcher::Close()
{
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
        std::shared_ptr<Dispatcher> dispatcher = std::move(t_apartment.dispatcher);
        dispatcher->Close();
    }
}

std::shared_ptr<Dispatcher> CurrentDispatcher()
{
    return t_apartment.dispatcher;
}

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
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return WaitResult::Timeout;
            wait = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{semaphore.Fd(), POLLIN, 0}, {dispatcher.Fd(), POLLIN, 0}};
        if (::poll(fds, 2, wait) < 0 && errno != EINTR)
            return WaitResult::Timeout;
    }
}
