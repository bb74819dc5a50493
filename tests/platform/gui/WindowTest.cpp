#include "platform/Window.h"
#include "platform/WindowTimer.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QApplication>
#include <atomic>
#include <gmock/gmock.h>
#include <memory>
#include <thread>

namespace
{

using ::testing::ElementsAre;

TOLVANE_THREADED_SUITE(WindowTest);

TEST(WindowTest, PostToDestroyedWindowFailsAndFreesItsPayload)
{
    auto window = std::make_unique<RecordingWindow>();
    const HWND stale = window->GetSafeHwnd();
    ASSERT_TRUE(IsWindow(stale));
    window.reset();

    int freed = 0;
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_FALSE(
        PostMessage(stale, RecordingWindow::kHandled, 1, 2, std::make_unique<CountedPayload>(&freed)));
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(
        PostMessage(HWND{}, RecordingWindow::kHandled, 0, 0, std::make_unique<CountedPayload>(&freed)));
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(SendMessage(stale, RecordingWindow::kHandled, 4), 0);

    // A window made afterwards gets a handle of its own, so the stale one still reaches nothing.
    RecordingWindow later;
    EXPECT_NE(later.GetSafeHwnd(), stale);
    EXPECT_FALSE(PostMessage(stale, RecordingWindow::kHandled));
    QCoreApplication::processEvents();
    EXPECT_TRUE(later.received.empty());
}

TEST(WindowTest, ReceiverFreesPayloadWhetherHandledIgnoredOrUndelivered)
{
    struct Case
    {
        const char* name;
        UINT message;
        bool destroyBeforeDelivery;
        int expectedRecords;
    } cases[] = {
        {"handled", RecordingWindow::kHandled, false, 1},
        {"no handler", WM_USER + 77, false, 1},
        {"window gone before delivery", RecordingWindow::kHandled, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int freed = 0;
        auto window = std::make_unique<RecordingWindow>();
        ASSERT_TRUE(
            PostMessage(window->GetSafeHwnd(), c.message, 3, 4, std::make_unique<CountedPayload>(&freed, 9)));
        EXPECT_EQ(freed, 0);
        if (c.destroyBeforeDelivery)
            window.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(freed, 1);
        if (window)
        {
            ASSERT_EQ(static_cast<int>(window->received.size()), c.expectedRecords);
            EXPECT_EQ(window->received[0].message, c.message);
            EXPECT_EQ(window->received[0].payloadValue, 9);
        }
    }
}

TEST(WindowTest, PostsFromWorkerArriveOnWindowThreadInOrder)
{
    RecordingWindow window;
    const HWND handle = window.GetSafeHwnd();
    constexpr int kCount = 200;
    std::atomic<int> failed = 0;
    std::thread worker(
        [&]
        {
            for (int i = 0; i < kCount; ++i)
                if (!PostMessage(handle, RecordingWindow::kHandled, static_cast<WPARAM>(i), -i))
                    ++failed;
        });
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.received.size() == kCount; }));
    worker.join();
    EXPECT_EQ(failed, 0);
    for (int i = 0; i < kCount; ++i)
    {
        EXPECT_EQ(window.received[i].wParam, static_cast<WPARAM>(i));
        EXPECT_EQ(window.received[i].lParam, -i);
        EXPECT_EQ(window.received[i].thread, qApp->thread());
    }
}

// Counts the events that reach the Qt side of a window: each is one wake-up of the window's thread.
class WindowEventCounter : public QObject
{
public:
    explicit WindowEventCounter(QObject* window) : m_window(window) { qApp->installEventFilter(this); }
    ~WindowEventCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent*) override
    {
        if (watched->parent() == m_window)
            ++count;
        return false;
    }

private:
    QObject* m_window;
};

TEST(WindowTest, BurstOfPostsWakesWindowThreadOnceAndStaysInOrderBeforeLaterSend)
{
    RecordingWindow window;
    const HWND handle = window.GetSafeHwnd();
    WindowEventCounter events(&window);
    constexpr int kCount = 300;
    int freed = 0;
    std::atomic<LRESULT> sent = 0;
    std::atomic<bool> posted = false;
    std::thread worker(
        [&]
        {
            for (int i = 0; i < kCount; ++i)
                PostMessage(handle, RecordingWindow::kHandled, static_cast<WPARAM>(i), i,
                            std::make_unique<CountedPayload>(&freed, i));
            posted = true;
            posted.notify_one();
            // Blocks until the window's thread answers: everything posted before must be handled first.
            sent = SendMessage(handle, RecordingWindow::kHandled, 1000);
        });
    // The window's thread takes up the burst only once it is whole: on a busy machine a worker preempted
    // between posts would otherwise see each post handled, and woken for, before the next.
    posted.wait(false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return sent.load() != 0; }));
    worker.join();
    ASSERT_EQ(window.received.size(), static_cast<std::size_t>(kCount + 1));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(window.received[i].payloadValue, i);
    EXPECT_EQ(window.received[kCount].wParam, 1000u);
    EXPECT_EQ(freed, kCount);
    // The whole burst took a wake-up of the window's thread, not one a post: the send and the wait for it
    // add one or two of their own.
    EXPECT_LE(events.count, 4);
}

TEST(WindowTest, PostsFromHandlersWhileOthersWaitArriveOnceInOrder)
{
    // Each handled message posts one or two more while earlier ones still wait, so the window's queue wraps
    // round and grows while it holds messages; every message carries a payload that must be freed once.
    constexpr UINT kChain = WM_USER + 12;
    constexpr int kLast = 600;
    class ChainWindow : public QWidget, public MessageWindow
    {
    public:
        ChainWindow()
        {
            CreateHandle(this);
            OnMessage(kChain,
                      [this](Message& message)
                      {
                          auto* payload = message.Payload<CountedPayload>();
                          received.push_back(payload ? payload->value : -1);
                          const int more = received.size() % 3 == 0 ? 2 : 1;
                          for (int i = 0; i < more && posted < kLast; ++i, ++posted)
                              PostMessage(GetSafeHwnd(), kChain, 0, 0,
                                          std::make_unique<CountedPayload>(&freed, posted));
                          return LRESULT{0};
                      });
        }
        std::vector<int> received;
        int posted = 0;
        int freed = 0;
    } window;
    for (; window.posted < 13; ++window.posted)
        ASSERT_TRUE(PostMessage(window.GetSafeHwnd(), kChain, 0, 0,
                                std::make_unique<CountedPayload>(&window.freed, window.posted)));
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.received.size() == kLast; }));
    QCoreApplication::processEvents();
    std::vector<int> expected(kLast);
    for (int i = 0; i < kLast; ++i)
        expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(window.received, expected);
    EXPECT_EQ(window.freed, kLast);
}

TEST(WindowTest, QueuedPostsKeepArrivingInsideHandlersOwnEventLoop)
{
    // A handler that runs an event loop of its own, as a modal dialog does, until two later posts came.
    constexpr UINT kOpen = WM_USER + 10;
    constexpr UINT kLater = WM_USER + 11;
    class ModalWindow : public QWidget, public MessageWindow
    {
    public:
        ModalWindow()
        {
            CreateHandle(this);
            OnMessage(kOpen,
                      [this](Message&)
                      {
                          reachedInside = ProcessEventsUntil([this] { return later.size() == 2; }, 2000);
                          return LRESULT{0};
                      });
            OnMessage(kLater,
                      [this](Message& message)
                      {
                          later.push_back(static_cast<int>(message.wParam));
                          return LRESULT{0};
                      });
        }
        std::vector<int> later;
        bool reachedInside = false;
    } window;
    ASSERT_TRUE(PostMessage(window.GetSafeHwnd(), kOpen));
    ASSERT_TRUE(PostMessage(window.GetSafeHwnd(), kLater, 1));
    ASSERT_TRUE(PostMessage(window.GetSafeHwnd(), kLater, 2));
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.later.size() == 2; }, 4000));
    EXPECT_TRUE(window.reachedInside);
    EXPECT_THAT(window.later, ElementsAre(1, 2));
}

TEST(WindowTest, SendRunsHandlerOnWindowThread)
{
    RecordingWindow window;
    const HWND handle = window.GetSafeHwnd();

    // On the window's thread: at once, without an event loop.
    EXPECT_EQ(SendMessage(handle, RecordingWindow::kHandled, 21), 42);
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(SendMessage(handle, WM_USER + 5), -1) << "unhandled codes get DefWindowProc's answer";

    // From a worker: the worker blocks until the window's thread ran the handler.
    std::atomic<LRESULT> result = 0;
    std::atomic<bool> done = false;
    std::thread worker(
        [&]
        {
            result = SendMessage(handle, RecordingWindow::kHandled, 50);
            done = true;
        });
    ASSERT_TRUE(ProcessEventsUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result, 100);
    ASSERT_EQ(window.received.size(), 3u);
    EXPECT_EQ(window.received[2].thread, qApp->thread());
}

TEST(WindowTest, SendFromWorkerReturnsZeroWhenWindowGoesAwayMeanwhile)
{
    auto window = std::make_unique<RecordingWindow>();
    const HWND handle = window->GetSafeHwnd();
    std::atomic<LRESULT> result = 99;
    std::atomic<bool> sending = false;
    std::atomic<bool> done = false;
    std::thread worker(
        [&]
        {
            sending = true;
            result = SendMessage(handle, RecordingWindow::kHandled, 50);
            done = true;
        });
    // Give the worker a moment to queue its call, then take the window away under it: the queued call is
    // dropped and the worker must come back, not hang.
    while (!sending)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    window.reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result, 0);
}

TEST(WindowTest, RegisteredMessagesAreStableByName)
{
    const UINT settings = RegisterWindowMessage("QvQuillon3SysMod**");
    EXPECT_GE(settings, kFirstRegisteredMessage);
    EXPECT_LE(settings, kLastRegisteredMessage);
    EXPECT_EQ(RegisterWindowMessage("QvQuillon3SysMod**"), settings);
    EXPECT_EQ(RegisterWindowMessage("qvquillon3sysmod**"), settings) << "names ignore letter case";
    const UINT other = RegisterWindowMessage("TolvaneOther");
    EXPECT_NE(other, settings);
    EXPECT_GE(other, kFirstRegisteredMessage);
    EXPECT_EQ(RegisteredMessageName(settings), "QvQuillon3SysMod**");
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
    EXPECT_EQ(RegisteredMessageName(WM_USER), "");
    EXPECT_EQ(RegisteredMessageName(kLastRegisteredMessage), "");

    std::atomic<UINT> fromWorker = 0;
    std::thread([&] { fromWorker = RegisterWindowMessage("QVQUILLON3SYSMOD**"); }).join();
    EXPECT_EQ(fromWorker, settings);
}

TEST(WindowTest, TimersFireRestartAndStopOnInjectedClock)
{
    ManualTimerClock clock;
    ScopedTimerClock use(clock);
    auto window = std::make_unique<RecordingWindow>();
    const HWND handle = window->GetSafeHwnd();

    ASSERT_TRUE(SetTimer(handle, 7, 100));
    clock.Advance(99);
    EXPECT_TRUE(window->timers.empty());
    clock.Advance(1);
    EXPECT_THAT(window->timers, ElementsAre(7u));
    clock.Advance(250); // 200 and 300
    EXPECT_EQ(window->timers.size(), 3u);

    // Setting the same id again restarts its period from now (350): next at 450, not 400.
    window->timers.clear();
    ASSERT_TRUE(SetTimer(handle, 7, 100));
    clock.Advance(60);
    EXPECT_TRUE(window->timers.empty());
    clock.Advance(40);
    EXPECT_THAT(window->timers, ElementsAre(7u));

    // Two timers interleave in time order.
    window->timers.clear();
    ASSERT_TRUE(KillTimer(handle, 7));
    ASSERT_TRUE(SetTimer(handle, 1, 30));
    ASSERT_TRUE(SetTimer(handle, 2, 50));
    clock.Advance(100);
    EXPECT_THAT(window->timers, ElementsAre(1u, 2u, 1u, 1u, 2u));

    window->timers.clear();
    EXPECT_TRUE(KillTimer(handle, 1));
    EXPECT_FALSE(KillTimer(handle, 1)) << "already killed";
    EXPECT_FALSE(KillTimer(handle, 99)) << "never set";
    clock.Advance(100);
    EXPECT_THAT(window->timers, ElementsAre(2u, 2u));

    // Only the window's thread may set its timers; a destroyed window's timers stop.
    bool setFromWorker = true;
    std::thread([&] { setFromWorker = SetTimer(handle, 3, 10); }).join();
    EXPECT_FALSE(setFromWorker);
    EXPECT_EQ(clock.RunningTimers(), 1);
    window.reset();
    EXPECT_EQ(clock.RunningTimers(), 0);
    EXPECT_FALSE(SetTimer(handle, 1, 10));
}

// A window whose WM_TIMER handler comes from its table rather than OnTimer, and that kills its timer
// from inside the tick.
class OneShotWindow : public QWidget, public MessageWindow
{
public:
    OneShotWindow()
    {
        CreateHandle(this);
        OnMessage(WM_TIMER, &OneShotWindow::OnTimerMessage);
    }
    std::vector<UINT_PTR> ticks;

private:
    LRESULT OnTimerMessage(WPARAM id, LPARAM)
    {
        ticks.push_back(id);
        KillTimer(id);
        return 0;
    }
};

TEST(WindowTest, QtTimerTicksOnWindowThreadAndCanBeKilledFromItsTick)
{
    OneShotWindow window;
    ASSERT_TRUE(window.SetTimer(12, 1));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !window.ticks.empty(); }));
    // A few more periods pass without another tick.
    ProcessEventsUntil([] { return false; }, 10);
    EXPECT_THAT(window.ticks, ElementsAre(12u));

    ManualTimerClock clock;
    ScopedTimerClock use(clock);
    ASSERT_TRUE(window.SetTimer(5, 10));
    clock.Advance(50);
    EXPECT_THAT(window.ticks, ElementsAre(12u, 5u));
    EXPECT_EQ(clock.RunningTimers(), 0);
}

} // namespace
