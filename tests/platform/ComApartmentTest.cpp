/*
 * Checks how calls, events and interface pointers cross threads in the COM layer. A thread that
 * calls CoInitialize gets a dispatcher, which it drains itself with PeekMessage or, on the Qt main
 * thread, through the event loop. A connection point delivers each event on the thread that
 * advised the sink, so events fired elsewhere wait in that thread's dispatcher. The global
 * interface table passes pointers between threads by cookie. Two tests compare the live object
 * count before and after to show that no reference is left behind.
 */
#include "platform/Semaphore.h"
#include "platform/com/Apartment.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace
{
// The worker loop below ends when PeekMessage hands it this message.
constexpr unsigned kQuitMessage = 0x0012;
// How long a wait for another thread's work may take before the test gives up: only a run that would
// hang meets it, also under the thread sanitizer on a busy machine.
constexpr auto kApartmentPatience = std::chrono::seconds(60);
// The same limit as above in milliseconds, 60 * 1000, in the form ProcessEventsUntil takes. Change
// the two together.
constexpr int kApartmentPatienceMs = 60000;

class IEvents : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{C1D2E3F4-A5B6-4C7D-8E9F-0A1B2C3D4E5F}");
    virtual HRESULT OnEvent(int value) = 0;
};

// Records on which thread and with what each event arrived.
class EventSink final : public ComObject<IEvents>
{
public:
    // One lock covers both pushes, so entry i of the threads and entry i of the values belong to
    // the same event.
    HRESULT OnEvent(int value) override
    {
        std::lock_guard guard(m_lock);
        m_threads.push_back(std::this_thread::get_id());
        m_values.push_back(value);
        return S_OK;
    }
    // Returns a copy made under the lock, so a test can walk through it while events are still
    // arriving.
    std::vector<std::thread::id> Threads() const
    {
        std::lock_guard guard(m_lock);
        return m_threads;
    }
    std::vector<int> Values() const
    {
        std::lock_guard guard(m_lock);
        return m_values;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::thread::id> m_threads;
    std::vector<int> m_values;
};

// The value is captured by copy, because a call queued for another thread can run after this
// function has returned.
HRESULT Fire(ConnectionPoint<IEvents>& point, int value)
{
    return point.Fire([value](IEvents* sink) { return sink->OnEvent(value); });
}
} // namespace

TOLVANE_THREADED_SUITE(Apartment);

// Initialisation is counted per thread. The second CoInitialize answers S_FALSE and needs its own
// CoUninitialize, so the dispatcher survives the first one and ends with the second.
TEST(Apartment, InitialisationNestsAndTheLastUninitialiseEndsTheDispatcher)
{
    EXPECT_EQ(CurrentDispatcher(), nullptr);
    EXPECT_EQ(CoInitialize(ApartmentKind::Queue), S_OK);
    // This shared pointer keeps the dispatcher object alive after the apartment has ended, so the
    // test can check that it then refuses calls and messages.
    const std::shared_ptr<Dispatcher> dispatcher = CurrentDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    EXPECT_EQ(CoInitialize(), S_FALSE);
    CoUninitialize();
    EXPECT_EQ(CurrentDispatcher(), dispatcher);
    CoUninitialize();
    EXPECT_EQ(CurrentDispatcher(), nullptr);
    EXPECT_FALSE(dispatcher->Post([] {}));
    EXPECT_FALSE(dispatcher->PostThreadMessage(kQuitMessage, 0, 0));
}

// The queue holds call a, a message, then call b. The first PeekMessage runs a and stops at the
// message, leaving b pending. The second runs b, finds no message and returns false.
TEST(Apartment, RunsCallsInOrderAndStopsAtEachThreadMessage)
{
    ComApartment apartment(ApartmentKind::Queue);
    Dispatcher& dispatcher = *CurrentDispatcher();
    std::vector<std::string> ran;
    dispatcher.Post([&] { ran.push_back("a"); });
    dispatcher.PostThreadMessage(0x400, 7, -9);
    dispatcher.Post([&] { ran.push_back("b"); });

    ThreadMessage message;
    ASSERT_TRUE(dispatcher.PeekMessage(&message));
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
    EXPECT_EQ(message.message, 0x400u);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(message.lParam, -9);
    EXPECT_TRUE(dispatcher.HasPending());
    EXPECT_FALSE(dispatcher.PeekMessage(&message));
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(dispatcher.HasPending());
}

// The cases share one semaphore and one dispatcher, so each must leave both empty for the next.
TEST(Apartment, WaitsForTheSemaphoreOrTheDispatcherOrTheTimeOut)
{
    ComApartment apartment(ApartmentKind::Queue);
    Dispatcher& dispatcher = *CurrentDispatcher();
    Semaphore requests(0, 257);
    const struct
    {
        const char* what;
        long releases;
        bool post;
        WaitResult expected;
    } cases[] = {
        {"request", 1, false, WaitResult::Semaphore},
        {"message", 0, true, WaitResult::Message},
        {"request wins over message", 1, true, WaitResult::Semaphore},
        {"nothing", 0, false, WaitResult::Timeout},
    };
    for (const auto& c : cases)
    {
        if (c.releases)
            requests.Release(c.releases);
        if (c.post)
            dispatcher.PostThreadMessage(kQuitMessage, 0, 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitForSemaphoreOrMessage(requests, dispatcher, 5), c.expected) << c.what;
        if (c.expected == WaitResult::Timeout)
        {
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
        }
        // The wait itself takes the released count. A count left over would wake the next case for
        // the wrong reason.
        EXPECT_EQ(requests.Count(), 0) << c.what << ": exactly one count per wake";
        // Empties the queue. After "request wins over message" the message is still there, and
        // without this loop the "nothing" case would report it and not time out.
        while (dispatcher.PeekMessage(nullptr))
        {
        }
    }

    // A real wake from another thread, well before a long time-out.
    std::thread releaser(
        [&]
        {
            // The short sleep gives the main thread time to enter its wait, so the release has to
            // wake it.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            requests.Release();
        });
    EXPECT_EQ(WaitForSemaphoreOrMessage(requests, dispatcher, 10000), WaitResult::Semaphore);
    releaser.join();
}

// The worker advises the sink and then loops as a data thread would, while two other threads fire
// at it. All four events must arrive on the worker, in the order fired.
TEST(Apartment, EventsFiredFromAnyThreadArriveOnTheAdvisingWorker)
{
    // Taken outside the inner block, so every smart pointer in that block has released its object
    // before the count is compared.
    const long before = LiveComObjectCount();
    {
        const ComPtr<ConnectionPoint<IEvents>> point = MakeComObject<ConnectionPoint<IEvents>>();
        const ComPtr<EventSink> sink = MakeComObject<EventSink>();
        // The worker fulfils this promise only after Advise, so nothing is fired before the sink
        // is connected.
        std::promise<std::shared_ptr<Dispatcher>> advised;
        // Written by the worker before it fulfils the promise and read here after the join, so it
        // needs no lock.
        std::thread::id workerId;
        Semaphore requests(0, 10);
        // Atomic because the main thread polls it while the worker counts.
        std::atomic<int> requestsServed{0};

        // The worker loop of a data thread: requests, queued calls, and a quit message that ends it.
        std::thread worker(
            [&]
            {
                ComApartment apartment;
                workerId = std::this_thread::get_id();
                DWORD cookie = 0;
                EXPECT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
                advised.set_value(CurrentDispatcher());
                for (bool running = true; running;)
                {
                    // Whatever ends the wait, a request, a message or the 500 ms time-out, the
                    // queue is drained afterwards, so a served request never holds back queued
                    // events.
                    const WaitResult woke = WaitForSemaphoreOrMessage(requests, *CurrentDispatcher(), 500);
                    if (woke == WaitResult::Semaphore)
                        ++requestsServed;
                    ThreadMessage message;
                    // `running` is tested first, so nothing more is taken from the queue after the
                    // quit message. Calls queued before that message have already run by then,
                    // because PeekMessage runs them on its way to it.
                    while (running && CurrentDispatcher()->PeekMessage(&message))
                        running = message.message != kQuitMessage;
                }
                // Unadvise runs while the apartment still exists, on the thread that advised.
                point->Unadvise(cookie);
            });
        const std::shared_ptr<Dispatcher> workerQueue = advised.get_future().get();
        std::thread firer(
            [&]
            {
                for (int value = 1; value <= 3; ++value)
                    EXPECT_EQ(Fire(*point, value), S_OK);
            });
        // Joining here puts events 1 to 3 in the queue before 4 is fired, which makes the expected
        // order certain.
        firer.join();
        requests.Release();
        const auto deadline = std::chrono::steady_clock::now() + kApartmentPatience;
        while (requestsServed.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Fire(*point, 4); // from this thread too
        // Posted after event 4, so the worker delivers that event before it sees the quit message.
        workerQueue->PostThreadMessage(kQuitMessage, 0, 0);
        worker.join();

        EXPECT_EQ(sink->Values(), (std::vector<int>{1, 2, 3, 4}));
        for (const std::thread::id& id : sink->Threads())
            EXPECT_EQ(id, workerId);
        EXPECT_EQ(requestsServed.load(), 1);
        EXPECT_EQ(point->ConnectionCount(), 0u);
        EXPECT_EQ(workerQueue->Post([] {}), false); // the worker has left the layer
    }
    EXPECT_EQ(LiveComObjectCount(), before);
}

TEST(Apartment, EventsFiredFromAWorkerArriveOnTheQtMainThread)
{
    // QCoreApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "tolvane_platform_tests";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    // A process may hold only one application object, so one that already exists is used. `app` is
    // declared before the apartment and is therefore destroyed after it.
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    ComApartment apartment; // the main thread of a Qt application: drained by its event loop
    ASSERT_TRUE(CurrentDispatcher()->UsesEventLoop());
    const ComPtr<ConnectionPoint<IEvents>> point = MakeComObject<ConnectionPoint<IEvents>>();
    const ComPtr<EventSink> sink = MakeComObject<EventSink>();
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);

    EXPECT_EQ(Fire(*point, 1), S_OK); // on the advising thread: called at once
    EXPECT_EQ(sink->Values(), std::vector<int>{1});

    // Fire returns S_OK once the call is queued. It does not wait for the sink, otherwise this
    // join would block, as the main thread is not running its event loop.
    std::thread worker([&] { EXPECT_EQ(Fire(*point, 2), S_OK); });
    worker.join();
    EXPECT_EQ(sink->Values().size(), 1u); // queued until the event loop runs
    ProcessEventsUntil([&] { return sink->Values().size() >= 2; }, kApartmentPatienceMs);
    EXPECT_EQ(sink->Values(), (std::vector<int>{1, 2}));
    for (const std::thread::id& id : sink->Threads())
        EXPECT_EQ(id, std::this_thread::get_id());

    // Thread messages to an event-loop thread go to its handler, on that thread.
    std::vector<unsigned> messages;
    CurrentDispatcher()->SetThreadMessageHandler(
        [&](const ThreadMessage& message)
        {
            EXPECT_TRUE(CurrentDispatcher()->IsCurrentThread());
            messages.push_back(message.message);
        });
    // The dispatcher is captured here, on the main thread. Asked for inside the lambda,
    // CurrentDispatcher would answer for the poster's own thread.
    std::thread poster([queue = CurrentDispatcher()] { EXPECT_TRUE(queue->PostThreadMessage(0x401, 0, 0)); });
    poster.join();
    ProcessEventsUntil([&] { return !messages.empty(); }, kApartmentPatienceMs);
    EXPECT_EQ(messages, std::vector<unsigned>{0x401});

    std::vector<ConnectionData> connections;
    ASSERT_EQ(point->EnumConnections(&connections), S_OK);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].cookie, cookie);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    // The cookie is spent after the first Unadvise, so using it again is refused.
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

TOLVANE_THREADED_SUITE(GlobalInterfaceTable);

// One thread registers an object and another fetches it by cookie and revokes it. Then two threads
// work on the same table at once.
TEST(GlobalInterfaceTable, HandsObjectsBetweenThreadsByCookie)
{
    const long before = LiveComObjectCount();
    {
        const ComPtr<IGlobalInterfaceTable> table = CreateGlobalInterfaceTable();
        const ComPtr<EventSink> object = MakeComObject<EventSink>();
        DWORD cookie = 0;
        ASSERT_EQ(table->RegisterInterfaceInGlobal(object.Get(), IEvents::kIid, &cookie), S_OK);
        EXPECT_NE(cookie, 0u);
        DWORD refused = 0;
        // The sink does not implement this interface, so the table refuses the registration at
        // once and not at a later fetch.
        EXPECT_EQ(table->RegisterInterfaceInGlobal(object.Get(), IGlobalInterfaceTable::kIid, &refused),
                  E_NOINTERFACE);

        std::thread other(
            [&]
            {
                ComPtr<IEvents> fetched;
                ASSERT_EQ(table->GetInterfaceFromGlobal(cookie, IEvents::kIid, fetched.PutVoid()), S_OK);
                // The other thread gets the very same pointer, with no proxy between, so calls
                // through it run directly on that thread.
                EXPECT_EQ(fetched.Get(), static_cast<IEvents*>(object.Get()));
                // Revoking drops only the table's hold. `fetched` keeps its own reference until
                // the lambda ends.
                EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
            });
        other.join();
        void* gone = nullptr;
        EXPECT_EQ(table->GetInterfaceFromGlobal(cookie, IEvents::kIid, &gone), E_INVALIDARG);
        EXPECT_EQ(gone, nullptr);
        EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);

        // Two threads registering, fetching and revoking at once get distinct cookies and lose nothing.
        std::vector<DWORD> cookies[2];
        // Each thread records its cookies in a vector of its own, so the table and the object are
        // all that the two share.
        const auto churn = [&](std::vector<DWORD>* seen)
        {
            for (int i = 0; i < 200; ++i)
            {
                DWORD own = 0;
                ASSERT_EQ(table->RegisterInterfaceInGlobal(object.Get(), IEvents::kIid, &own), S_OK);
                seen->push_back(own);
                ComPtr<IEvents> fetched;
                ASSERT_EQ(table->GetInterfaceFromGlobal(own, IEvents::kIid, fetched.PutVoid()), S_OK);
                ASSERT_EQ(table->RevokeInterfaceFromGlobal(own), S_OK);
            }
        };
        std::thread first(churn, &cookies[0]);
        std::thread second(churn, &cookies[1]);
        first.join();
        second.join();
        std::vector<DWORD> all = cookies[0];
        all.insert(all.end(), cookies[1].begin(), cookies[1].end());
        std::sort(all.begin(), all.end());
        // Sorting brings equal cookies together, so unique returns the end only if all 400, 200
        // from each thread, differ. A cookie must therefore not be handed out again even after it
        // was revoked.
        EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
        // AddRef returns the new count: 1 for `object` plus 1 for this call gives 2. The Release
        // below takes this extra reference back, or the live count at the end would be too high.
        EXPECT_EQ(object->AddRef(), 2u); // the table holds nothing any more
        object->Release();
    }
    EXPECT_EQ(LiveComObjectCount(), before);
}
