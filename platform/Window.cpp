#include "platform/Window.h"

#include "platform/TextUtil.h"
#include "platform/WindowTimer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <vector>

namespace
{

// Wakes a window's thread to take the window's posted messages; one is on its way at a time, however many
// messages are posted meanwhile.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kSentEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A message sent from another thread; the sender waits on the promise, which answers 0 if the event is
// dropped because the window went away.
class SentEvent : public QEvent
{
public:
    explicit SentEvent(Message message) : QEvent(kSentEvent), m_message(std::move(message))
    {
        m_published.store(true, std::memory_order_release);
    }
    ~SentEvent() override
    {
        Received();
        if (!m_answered)
            m_result.set_value(0);
    }
    // The window's thread takes the event through this acquire. Qt's own hand-over orders it already, but
    // out of sight of a thread sanitizer (its mutex is its own); this makes what the sender built, the
    // promise's shared state among it, visibly ordered before the answer and the event's deletion.
    Message& Received()
    {
        (void)m_published.load(std::memory_order_acquire);
        return m_message;
    }
    void Answer(LRESULT result)
    {
        m_answered = true;
        m_result.set_value(result);
    }

    std::promise<LRESULT> m_result;

private:
    Message m_message;
    bool m_answered = false;
    std::atomic<bool> m_published{false};
};

// Windows of this thread whose posted messages wait while a hold lives (HoldPostedMessages).
struct PostedHold
{
    int depth = 0;
    std::vector<QPointer<QObject>> waiting;
};
thread_local PostedHold t_postedHold;

struct WindowTable
{
    // Recursive: a payload freed while the lock is held may post again.
    std::recursive_mutex lock;
    std::unordered_map<std::uint32_t, WindowReceiver*> windows;
    std::uint32_t lastId = 0;
    std::function<bool(UINT, WPARAM, LPARAM)> broadcaster;
};

WindowTable& Table()
{
    // Never destroyed: windows may still go away during exit.
    static WindowTable* table = new WindowTable;
    return *table;
}

struct MessageNames
{
    std::mutex lock;
    std::map<std::string, UINT> numbers; // by upper-case name
    std::vector<std::string> names;      // by number - kFirstRegisteredMessage, as first registered
};

MessageNames& Names()
{
    static MessageNames* names = new MessageNames;
    return *names;
}

// A window's posted messages, oldest first, in a ring that keeps its storage: posting allocates only while
// the ring grows to the longest burst it has held, never per message.
class PostedMessages
{
public:
    bool Empty() const { return m_size == 0; }
    void Push(Message message)
    {
        if (m_size == m_slots.size())
            Grow();
        m_slots[(m_head + m_size) % m_slots.size()] = std::move(message);
        ++m_size;
    }
    Message Pop()
    {
        Message message = std::move(m_slots[m_head]);
        m_slots[m_head].payload.reset();
        m_head = (m_head + 1) % m_slots.size();
        --m_size;
        return message;
    }

private:
    void Grow()
    {
        std::vector<Message> grown(std::max<std::size_t>(16, m_slots.size() * 2));
        for (std::size_t i = 0; i < m_size; ++i)
            grown[i] = std::move(m_slots[(m_head + i) % m_slots.size()]);
        m_slots.swap(grown);
        m_head = 0;
    }

    std::vector<Message> m_slots;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

} // namespace

// The Qt side of a window: a child of the bound object, so it lives in the object's thread and receives
// the window's messages as events there.
//
// Posted messages wait in the window's own queue, and a post wakes the window's thread only when no wake-up
// is on its way already: waking a thread costs the poster a system call (an event descriptor write), which
// the data thread would otherwise pay for every block it hands on. The window's thread takes the messages one
// by one, oldest first, so each is delivered once and in the order posted to that window; one that is still
// queued when the window goes is freed with it.
class WindowReceiver : public QObject
{
public:
    WindowReceiver(QObject* parent, MessageWindow* window, HWND handle)
        : QObject(parent), m_window(window), m_handle(handle)
    {
    }
    ~WindowReceiver() override { Unlist(); }

    // Takes the window out of the table; afterwards nothing more is dispatched.
    void Unlist()
    {
        std::lock_guard guard(Table().lock);
        auto found = Table().windows.find(m_handle.id);
        if (found != Table().windows.end() && found->second == this)
            Table().windows.erase(found);
        m_window = nullptr;
    }

    // Any thread, with the table's lock held so the receiver stays alive.
    void Enqueue(Message message)
    {
        std::lock_guard guard(m_queueLock);
        m_queue.Push(std::move(message));
        WakeLocked();
    }

    // The queued messages, handled now on the window's thread.
    void HandleQueued() { TakePosted(); }

    bool event(QEvent* event) override
    {
        if (event->type() == kWakeEvent)
        {
            // Held: the wake-up comes again once the hold ends, and meanwhile the messages stay queued.
            if (t_postedHold.depth > 0)
                t_postedHold.waiting.emplace_back(this);
            else
                TakePosted();
            return true;
        }
        if (event->type() == kSentEvent)
        {
            auto* sent = static_cast<SentEvent*>(event);
            if (m_window)
                sent->Answer(m_window->Dispatch(sent->Received()));
            return true;
        }
        return QObject::event(event);
    }

    MessageWindow* m_window;
    const HWND m_handle;

private:
    // Posts the wake-up unless one is on its way. Posted with the queue's lock held, so a message sent to
    // the window after a post is never handled before it.
    void WakeLocked()
    {
        if (m_wakePending)
            return;
        m_wakePending = true;
        QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
    }

    void TakePosted()
    {
        {
            std::lock_guard guard(m_queueLock);
            m_wakePending = false;
        }
        const QPointer<WindowReceiver> alive(this);
        while (alive && m_window)
        {
            Message message;
            {
                std::lock_guard guard(m_queueLock);
                if (m_queue.Empty())
                    return;
                message = m_queue.Pop();
                // A handler may run an event loop of its own (a modal dialog): the messages behind this
                // one must keep arriving there.
                if (!m_queue.Empty())
                    WakeLocked();
            }
            m_window->Dispatch(message);
        }
    }

    std::mutex m_queueLock;
    PostedMessages m_queue;
    bool m_wakePending = false;
};

MessageWindow::~MessageWindow()
{
    DestroyHandle();
}

HWND MessageWindow::CreateHandle(QObject* object)
{
    DestroyHandle();
    if (!object)
        return {};
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    // Ids go up and wrap; a live id, 0 and the broadcast id are skipped, so stale handles stay stale for
    // as long as possible.
    do
        ++table.lastId;
    while (table.lastId == 0 || table.lastId == HWND_BROADCAST.id || table.windows.count(table.lastId));
    m_hWnd = HWND{table.lastId};
    auto* receiver = new WindowReceiver(object, this, m_hWnd);
    m_receiver = receiver;
    table.windows.emplace(m_hWnd.id, receiver);
    return m_hWnd;
}

void MessageWindow::DestroyHandle()
{
    m_timers.clear();
    if (m_receiver)
    {
        m_receiver->Unlist();
        // Deleted later: this may run inside one of the receiver's own events. The bound object deletes it
        // anyway when it goes first.
        m_receiver->deleteLater();
    }
    m_receiver = nullptr;
    m_hWnd = {};
}

bool MessageWindow::HandlePostedMessages()
{
    if (!OnOwnThread() || t_postedHold.depth > 0)
        return false;
    m_receiver->HandleQueued();
    return true;
}

bool MessageWindow::OnOwnThread() const
{
    return m_receiver && m_receiver->thread() == QThread::currentThread();
}

bool MessageWindow::SetTimer(UINT_PTR id, UINT elapseMs)
{
    if (!OnOwnThread())
        return false;
    auto& timer = m_timers[id];
    if (!timer)
        timer = CurrentTimerClock().CreateTimer(m_receiver,
                                                [this, id]
                                                {
                                                    Message message{WM_TIMER, id, 0, nullptr};
                                                    Dispatch(message);
                                                });
    timer->Start(elapseMs);
    return true;
}

bool MessageWindow::KillTimer(UINT_PTR id)
{
    if (!OnOwnThread())
        return false;
    return m_timers.erase(id) > 0;
}

void MessageWindow::OnMessage(UINT message, Handler handler)
{
    m_handlers[message] = std::move(handler);
}

LRESULT MessageWindow::WindowProc(Message& message)
{
    auto found = m_handlers.find(message.message);
    if (found != m_handlers.end())
    {
        // A copy, so a handler may replace its own entry.
        const Handler handler = found->second;
        return handler(message);
    }
    if (message.message == WM_TIMER)
    {
        OnTimer(message.wParam);
        return 0;
    }
    return DefWindowProc(message);
}

LRESULT MessageWindow::DefWindowProc(Message&)
{
    return 0;
}

bool IsWindow(HWND window)
{
    std::lock_guard guard(Table().lock);
    return Table().windows.count(window.id) > 0;
}

HWND WindowHandleOf(const QObject* object)
{
    if (!object)
        return {};
    for (QObject* child : object->children())
        if (auto* receiver = dynamic_cast<WindowReceiver*>(child); receiver && receiver->m_window)
            return receiver->m_handle;
    return {};
}

HWND FindWindowHandle(const QObject* object)
{
    for (; object; object = object->parent())
        if (const HWND handle = WindowHandleOf(object))
            return handle;
    return {};
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessage(window, message, wParam, lParam, nullptr);
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                 std::unique_ptr<MessagePayload> payload)
{
    // No window has the null handle: a sender without a window (a data thread run headless) fails at
    // once, without the table's lock.
    if (window == HWND{})
        return false;
    WindowTable& table = Table();
    std::unique_lock guard(table.lock);
    if (window == HWND_BROADCAST)
    {
        const auto broadcaster = table.broadcaster;
        guard.unlock();
        return broadcaster && broadcaster(message, wParam, lParam);
    }
    auto found = table.windows.find(window.id);
    if (found == table.windows.end())
        return false;
    // Queued under the lock: the receiver cannot be deleted meanwhile, and if it is deleted before the
    // message is taken, the message and its payload go with it.
    found->second->Enqueue(Message{message, wParam, lParam, std::move(payload)});
    return true;
}

HoldPostedMessages::HoldPostedMessages()
{
    ++t_postedHold.depth;
}

HoldPostedMessages::~HoldPostedMessages()
{
    if (--t_postedHold.depth > 0)
        return;
    const std::vector<QPointer<QObject>> waiting = std::move(t_postedHold.waiting);
    t_postedHold.waiting.clear();
    for (const QPointer<QObject>& receiver : waiting)
        if (receiver)
            QCoreApplication::postEvent(receiver, new QEvent(kWakeEvent));
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowTable& table = Table();
    std::unique_lock guard(table.lock);
    auto found = table.windows.find(window.id);
    if (found == table.windows.end())
        return 0;
    WindowReceiver* receiver = found->second;
    if (receiver->thread() == QThread::currentThread())
    {
        // Only this thread can destroy the window, so it stays valid after the lock is released.
        MessageWindow* target = receiver->m_window;
        guard.unlock();
        Message sent{message, wParam, lParam, nullptr};
        return target ? target->Dispatch(sent) : 0;
    }
    auto* event = new SentEvent(Message{message, wParam, lParam, nullptr});
    std::future<LRESULT> result = event->m_result.get_future();
    QCoreApplication::postEvent(receiver, event);
    guard.unlock();
    return result.get();
}

int PostToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    int count = 0;
    for (const auto& [id, receiver] : table.windows)
    {
        const auto* widget = qobject_cast<const QWidget*>(receiver->parent());
        if (widget && widget->isWindow())
        {
            receiver->Enqueue(Message{message, wParam, lParam, nullptr});
            ++count;
        }
    }
    return count;
}

namespace
{

MessageWindow* WindowOnThisThread(HWND window)
{
    std::lock_guard guard(Table().lock);
    auto found = Table().windows.find(window.id);
    if (found == Table().windows.end() || found->second->thread() != QThread::currentThread())
        return nullptr;
    return found->second->m_window;
}

} // namespace

bool SetTimer(HWND window, UINT_PTR id, UINT elapseMs)
{
    MessageWindow* target = WindowOnThisThread(window);
    return target && target->SetTimer(id, elapseMs);
}

bool KillTimer(HWND window, UINT_PTR id)
{
    MessageWindow* target = WindowOnThisThread(window);
    return target && target->KillTimer(id);
}

UINT RegisterWindowMessage(std::string_view name)
{
    if (name.empty())
        return 0;
    MessageNames& names = Names();
    std::lock_guard guard(names.lock);
    const std::string key = ToUpper(name);
    auto found = names.numbers.find(key);
    if (found != names.numbers.end())
        return found->second;
    const std::size_t count = names.names.size();
    if (count > kLastRegisteredMessage - kFirstRegisteredMessage)
        return 0;
    const UINT number = kFirstRegisteredMessage + static_cast<UINT>(count);
    names.numbers.emplace(key, number);
    names.names.emplace_back(name);
    return number;
}

std::string RegisteredMessageName(UINT message)
{
    MessageNames& names = Names();
    std::lock_guard guard(names.lock);
    if (message < kFirstRegisteredMessage || message - kFirstRegisteredMessage >= names.names.size())
        return {};
    return names.names[message - kFirstRegisteredMessage];
}

void SetInstanceBroadcaster(std::function<bool(UINT, WPARAM, LPARAM)> broadcaster)
{
    std::lock_guard guard(Table().lock);
    Table().broadcaster = std::move(broadcaster);
}
