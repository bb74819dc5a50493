#pragma once

#include "platform/WindowMessages.h"
#include "platform/com/ComError.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

class QObject;
class Semaphore;

// A message posted to a thread rather than to a window.
struct ThreadMessage
{
    unsigned message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// How a thread's queue is drained: by the thread itself while it waits, or by the Qt event loop running
// on it.
enum class ApartmentKind
{
    Automatic, // the event loop for the application's main thread when a Qt application exists, else the
               // queue
    Queue,
    EventLoop
};

// The queue of one initialised thread: other threads post calls and thread messages to it, and the
// thread runs them in order. Calls made by a component to an object of this thread travel through it,
// so an event sink always runs on the thread that advised it.
class Dispatcher
{
public:
    explicit Dispatcher(ApartmentKind kind);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Thread-safe. False, dropping the item, once the thread has left the apartment.
    bool Post(std::function<void()> call);
    bool PostThreadMessage(unsigned message, WPARAM wParam, LPARAM lParam);

    bool IsCurrentThread() const { return std::this_thread::get_id() == m_thread; }
    bool UsesEventLoop() const { return m_context != nullptr; }
    bool HasPending() const;
    // Readable while something is queued; for poll() alongside other descriptors.
    int Fd() const { return m_fd; }

    // On the owning thread: runs queued calls in order up to the first thread message, which it takes and
    // returns (true). False when the queue ran empty.
    bool PeekMessage(ThreadMessage* message);
    // Where thread messages go on an event-loop thread; without a handler they are dropped.
    void SetThreadMessageHandler(std::function<void(const ThreadMessage&)> handler);

    // Ends the apartment: later posts fail, queued items are dropped.
    void Close();

    // On the owning thread, while it waits for another apartment: the event loop keeps the queue's calls
    // and messages until the last hold is let go (calls from elsewhere wait, as in an apartment).
    void Hold() { ++m_held; }
    void Unhold();

private:
    using Item = std::variant<std::function<void()>, ThreadMessage>;
    bool Push(Item item);
    bool Pop(Item* item);
    void DrainOnEventLoop();

    std::thread::id m_thread;
    int m_fd = -1;
    mutable std::mutex m_lock;
    std::deque<Item> m_queue;
    bool m_closed = false;
    QObject* m_context = nullptr;
    std::function<void(const ThreadMessage&)> m_messageHandler;
    int m_held = 0;
    bool m_drainHeld = false;
};

// The wait of a thread whose call to another apartment is out, for as long as the call is. On a thread
// that runs the event loop, windows keep painting and timers keep running while it waits; input,
// messages posted to the thread's windows and calls from elsewhere are held back until the outermost
// wait ends. On other threads it waits on the descriptor alone.
class OutgoingCallWait
{
public:
    // `wakeFd` becomes readable when the call has news (its answer, or a call of the other end).
    OutgoingCallWait(Dispatcher& dispatcher, int wakeFd);
    ~OutgoingCallWait();
    OutgoingCallWait(const OutgoingCallWait&) = delete;
    OutgoingCallWait& operator=(const OutgoingCallWait&) = delete;

    // Returns when the descriptor is readable or after `timeoutMs` (negative: no limit); the caller
    // reads the descriptor.
    void Wait(int timeoutMs);

private:
    struct EventLoopWait;
    Dispatcher& m_dispatcher;
    int m_wakeFd;
    std::unique_ptr<EventLoopWait> m_loop;
};

// Enters the calling thread into the component layer: S_OK the first time, S_FALSE when it already is
// (each call needs its CoUninitialize). The first call gives the thread its dispatcher.
HRESULT CoInitialize(ApartmentKind kind = ApartmentKind::Automatic);
// The call that balances the first CoInitialize ends the thread's apartment.
void CoUninitialize();
// The calling thread's dispatcher; null when the thread has not initialised the layer.
std::shared_ptr<Dispatcher> CurrentDispatcher();

// CoInitialize for the life of a scope.
class ComApartment
{
public:
    explicit ComApartment(ApartmentKind kind = ApartmentKind::Automatic) : m_result(CoInitialize(kind)) {}
    ~ComApartment() { CoUninitialize(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
};

enum class WaitResult
{
    Semaphore, // one count was taken
    Message,   // the dispatcher has calls or messages queued
    Timeout
};

// The single wait of a worker: for one count of the semaphore or for something queued on its
// dispatcher, at most timeoutMs (negative: no limit). The semaphore wins when both are ready.
WaitResult WaitForSemaphoreOrMessage(Semaphore& semaphore, const Dispatcher& dispatcher, int timeoutMs);
