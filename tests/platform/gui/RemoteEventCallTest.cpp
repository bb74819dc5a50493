// An event call from the window thread to a client in another apartment that does not answer: the window
// keeps painting and its timers run while the call waits, what would re-enter is held back until it
// ends, and after the time limit the client counts as gone.
#include "WindowTestSupport.h"

#include "platform/com/Apartment.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/RemoteChannel.h"
#include "tests/testmain/ApartmentPump.h"
#include "tests/testmain/LogCapture.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <thread>

namespace
{
constexpr CLSID kEventClass = MakeGuid("{0F6C2A51-7D3B-4C8E-9E1A-5B2D4C6E8A01}");
constexpr IID kEvents = MakeGuid("{0F6C2A51-7D3B-4C8E-9E1A-5B2D4C6E8A02}");
constexpr DISPID kAsk = 7;

// The served object: its only use is the connection point the test fires.
class EventSource final : public ComObject<IDispatch, IConnectionPointContainer>
{
public:
    EventSource()
    {
        events = MakeComObject<DispatchConnectionPoint>(kEvents);
        m_points.Add(ComPtr<IConnectionPoint>(events.Get()));
    }
    HRESULT Invoke(DISPID, unsigned short, std::span<const Variant>, Variant*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override
    {
        return m_points.Find(iid, point);
    }

    ComPtr<DispatchConnectionPoint> events;

private:
    ConnectionPoints m_points;
};

// A client's sink that does not come back from the event until the test lets it (or a minute passes).
class HangingSink final : public ComObject<IDispatch>
{
public:
    HRESULT Invoke(DISPID, unsigned short, std::span<const Variant> arguments, Variant*) override
    {
        std::unique_lock guard(lock);
        ++calls;
        woken.wait_for(guard, std::chrono::minutes(1), [this] { return released; });
        if (!arguments.empty() && arguments[0].IsByRef())
            *static_cast<VARIANT_BOOL*>(arguments[0].Ref()) = VARIANT_TRUE;
        return S_OK;
    }
    void LetGo()
    {
        std::lock_guard guard(lock);
        released = true;
        woken.notify_all();
    }

    std::mutex lock;
    std::condition_variable woken;
    bool released = false;
    std::atomic<int> calls{0};

protected:
    void* FindOtherInterface(const IID& iid) override
    {
        return iid == kEvents ? static_cast<IDispatch*>(this) : nullptr;
    }
};

class PaintCounter : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};
} // namespace

TOLVANE_THREADED_SUITE(RemoteEventCallTest);

TEST(RemoteEventCallTest, AClientThatDoesNotAnswerLeavesTheWindowLiveAndCountsAsGoneAfterTheLimit)
{
    ComApartment apartment;
    ASSERT_TRUE(CurrentDispatcher()->UsesEventLoop());
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::atomic<std::int64_t> nowMs{0};
    RemoteChannel::Limits limits;
    limits.callTimeoutMs = 30000;
    limits.clock = [&]
    { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); };
    std::shared_ptr<RemoteChannel> server = RemoteChannel::Open(ends[0], limits);
    ASSERT_TRUE(server);
    ComPtr<EventSource> source = MakeComObject<EventSource>();
    server->SetCreateHandler(
        [&](const CLSID&, const IID&, ComPtr<IDispatch>* object)
        {
            *object = ComPtr<IDispatch>(source.Get());
            return S_OK;
        });
    bool serverClosed = false;
    server->SetObservers({}, [&] { serverClosed = true; });

    const auto sink = MakeComObject<HangingSink>();
    std::atomic<bool> advised{false};
    std::atomic<bool> clientDone{false};
    std::thread client(
        [&, fd = ends[1]]
        {
            ComApartment clientApartment(ApartmentKind::Queue);
            std::shared_ptr<RemoteChannel> channel = RemoteChannel::Open(fd, {});
            ComPtr<IDispatch> object;
            DWORD cookie = 0;
            if (SUCCEEDED(channel->CreateObject(kEventClass, IDispatch::kIid, object.PutVoid())) &&
                SUCCEEDED(ConnectSink(object.Get(), kEvents, sink.Get(), &cookie)))
                advised = true;
            PumpUntil([&] { return !channel->IsConnected(); });
            object.Reset();
            channel->Close();
            clientDone = true;
        });
    ASSERT_TRUE(ProcessEventsUntil([&] { return advised.load(); }, 60000));
    ASSERT_EQ(source->events->ConnectionCount(), 1u);

    // While the event waits: a timer of the window's thread runs and the window paints; once it has seen
    // both and the client holds the event, the clock passes the limit (the window may paint before the
    // event has reached the client, on a busy machine).
    PaintCounter window;
    window.resize(100, 100);
    window.show();
    bool inCall = false;
    int ticksInCall = 0;
    int paintsBefore = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         if (!inCall)
                             return;
                         ++ticksInCall;
                         window.update();
                         if (window.paints > paintsBefore && sink->calls.load() > 0)
                             nowMs += limits.callTimeoutMs;
                     });
    timer.start(5);
    // What would re-enter: a call from elsewhere and a message posted to a window.
    bool heldCallRan = false;
    bool heldCallRanInCall = false;
    RecordingWindow messages;
    paintsBefore = window.paints;
    inCall = true;
    ASSERT_TRUE(CurrentDispatcher()->Post(
        [&]
        {
            heldCallRan = true;
            heldCallRanInCall = inCall;
        }));
    ASSERT_TRUE(PostMessage(messages.GetSafeHwnd(), RecordingWindow::kHandled, 5, 0));

    LogCapture log;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    const HRESULT hr = source->events->FireInvoke(kAsk, {Variant::ByRef(VT_BOOL, &cancel)});
    inCall = false;
    const bool receivedInCall = !messages.received.empty();

    EXPECT_EQ(hr, RPC_E_TIMEOUT);
    EXPECT_EQ(sink->calls.load(), 1) << "the event reached the client";
    EXPECT_GT(ticksInCall, 0) << "timers ran while the call waited";
    EXPECT_GT(window.paints, paintsBefore) << "the window painted while the call waited";
    EXPECT_FALSE(receivedInCall) << "a posted message waits for the call";
    EXPECT_FALSE(heldCallRanInCall) << "a call from elsewhere waits for the call";
    EXPECT_EQ(cancel, VARIANT_FALSE) << "a client that did not answer cancels nothing";
    EXPECT_EQ(log.Count(QtWarningMsg, "did not answer"), 1);

    // Once the call is over, what waited runs, and the client's sinks are gone: a second firing is not
    // held up by it.
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return heldCallRan && !messages.received.empty() && serverClosed; }));
    EXPECT_EQ(source->events->ConnectionCount(), 0u) << "the silent client's sink was let go";
    EXPECT_EQ(source->events->FireInvoke(kAsk, {Variant::ByRef(VT_BOOL, &cancel)}), S_OK);
    EXPECT_EQ(sink->calls.load(), 1);

    sink->LetGo();
    client.join();
    EXPECT_TRUE(clientDone);
    server.reset();
}
