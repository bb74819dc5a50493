#pragma once

#include "platform/WindowMessages.h"
#include "platform/WindowTimer.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class QObject;
class WindowReceiver;

// Base of the typed data a posted message carries by pointer. The receiver owns it: it is freed after
// the handler returns (unless the handler moved it out), also when no handler takes the message, and a
// post that fails frees it at once.
class MessagePayload
{
public:
    virtual ~MessagePayload() = default;
};

// One message as its handler sees it.
struct Message
{
    UINT message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::unique_ptr<MessagePayload> payload;

    // The payload as the type the code promises; null when there is none or it is of another type.
    template <class T> T* Payload() const { return dynamic_cast<T*>(payload.get()); }
};

// What makes an object a window: a handle in the process-wide table, a table of message handlers by
// number, and timers by id. A window class derives from its Qt class and from this, binds itself with
// CreateHandle(this) and fills its handler table in its constructor. Messages and timers are handled on
// the thread of the bound object.
class MessageWindow
{
public:
    MessageWindow() = default;
    virtual ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Gives this window a new handle bound to `object` and its thread; a handle held before is destroyed.
    // Call it on the object's thread.
    HWND CreateHandle(QObject* object);
    // Ends the handle: later posts to it fail and its timers stop. The destructor does this too.
    // Call it on the window's thread.
    void DestroyHandle();
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Starts timer `id` firing every `elapseMs` on the window's thread, restarting it when it runs
    // already. False without a handle or off the window's thread.
    bool SetTimer(UINT_PTR id, UINT elapseMs);
    bool KillTimer(UINT_PTR id);

    // Runs a message through the handler table (what posted and sent messages end in).
    LRESULT Dispatch(Message& message) { return WindowProc(message); }
    // Handles now, in order, the messages posted to this window that wait (also those their handlers post),
    // as the event loop would next. On the window's own thread only, and not while posted messages are held
    // (HoldPostedMessages); false then.
    bool HandlePostedMessages();

protected:
    using Handler = std::function<LRESULT(Message&)>;

    // Sets the handler of a message number, replacing an earlier one.
    void OnMessage(UINT message, Handler handler);
    template <class T> void OnMessage(UINT message, LRESULT (T::*member)(Message&))
    {
        T* self = static_cast<T*>(this);
        OnMessage(message, [self, member](Message& m) { return (self->*member)(m); });
    }
    template <class T> void OnMessage(UINT message, LRESULT (T::*member)(WPARAM, LPARAM))
    {
        T* self = static_cast<T*>(this);
        OnMessage(message, [self, member](Message& m) { return (self->*member)(m.wParam, m.lParam); });
    }

    // Every message passes here: the handler of its number; else WM_TIMER goes to OnTimer; else
    // DefWindowProc.
    virtual LRESULT WindowProc(Message& message);
    // The answer to a message nobody handles: 0.
    virtual LRESULT DefWindowProc(Message& message);
    virtual void OnTimer(UINT_PTR id) {}

private:
    friend class WindowReceiver;
    bool OnOwnThread() const;

    HWND m_hWnd;
    QPointer<WindowReceiver> m_receiver;
    std::unordered_map<UINT, Handler> m_handlers;
    std::unordered_map<UINT_PTR, std::unique_ptr<WindowTimer>> m_timers;
};

// True while the handle names a live window.
bool IsWindow(HWND window);

// The handle of the window bound to `object` (CreateHandle); 0 when it has none.
HWND WindowHandleOf(const QObject* object);
// The handle of the nearest window bound to `object` or to one of its parents; 0 when there is none.
HWND FindWindowHandle(const QObject* object);

// Queues a message to the window's thread; callable from any thread. False when the window is gone.
// Messages posted to one window are handled one by one in the order they were posted, also from inside a
// handler's own event loop; a burst of posts wakes the window's thread once.
// To HWND_BROADCAST: a registered message goes to the other running instances (BroadcastChannel).
bool PostMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// As above with an owning payload; the payload is freed here when the post fails.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                 std::unique_ptr<MessagePayload> payload);

// While one lives, messages posted to this thread's windows stay queued; once the last one goes they are
// handled, in order. Sent messages still arrive. A thread waiting for another apartment's answer holds
// them, so that no handler runs in the middle of what is waiting.
class HoldPostedMessages
{
public:
    HoldPostedMessages();
    ~HoldPostedMessages();
    HoldPostedMessages(const HoldPostedMessages&) = delete;
    HoldPostedMessages& operator=(const HoldPostedMessages&) = delete;
};

// Runs the window's handler and returns its result; 0 when the window is gone. On the window's own
// thread the handler runs at once. From another thread the call is queued to the window's thread and
// the caller blocks until it has run; so never send from a thread the window's thread may be waiting
// for (that would deadlock), and never to a window whose thread runs no event loop.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Posts to every live window whose widget is a top-level window; returns how many got it.
int PostToTopLevelWindows(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// The timer calls by handle; they work on the window's own thread only.
bool SetTimer(HWND window, UINT_PTR id, UINT elapseMs);
bool KillTimer(HWND window, UINT_PTR id);

// The process-wide number of a message name: the same name (letter case ignored) always gives the same
// number in kFirstRegisteredMessage..kLastRegisteredMessage. 0 for an empty name or a full range.
UINT RegisterWindowMessage(std::string_view name);
// The name a registered number came from; empty for any other number.
std::string RegisteredMessageName(UINT message);

// Where posts to HWND_BROADCAST go; BroadcastChannel installs itself here while it runs. An empty
// function makes such posts fail.
void SetInstanceBroadcaster(std::function<bool(UINT, WPARAM, LPARAM)> broadcaster);
