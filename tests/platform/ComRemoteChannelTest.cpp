// One connection between a client thread and a server thread, each in an apartment of its own: calls and
// their results, an event the server fires while the client's call runs (its by-reference flag set by the
// client), error information, and what each end learns when the other lets go or goes.
#include "platform/com/Apartment.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RemoteChannel.h"
#include "tests/testmain/ApartmentPump.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// The only class the create handler below accepts. The client first asks for kChannelEvents as if
// it were a class, so one id can serve as the unknown class.
constexpr CLSID kChannelClass = MakeGuid("{6E0C7D33-31B5-4A0B-9C25-0A5D6E7B8F11}");
constexpr IID kChannelEvents = MakeGuid("{6E0C7D33-31B5-4A0B-9C25-0A5D6E7B8F12}");

// The server's object: 1 echoes its text, 2 asks the client through its event whether to go on and
// answers with the client's flag, 3 fails with error information.
class ChannelServed final : public ComObject<IDispatch, IConnectionPointContainer>
{
public:
    ChannelServed()
    {
        // The point is held twice: m_events is what Invoke fires through, and m_points is where
        // FindConnectionPoint looks it up. Both must name the same object, or a connected sink
        // would not be the one that is fired at.
        m_events = MakeComObject<DispatchConnectionPoint>(kChannelEvents);
        m_points.Add(ComPtr<IConnectionPoint>(m_events.Get()));
    }
    HRESULT Invoke(DISPID id, unsigned short, std::span<const Variant> arguments, Variant* result) override
    {
        if (id == 1 && arguments.size() == 1)
        {
            *result = Variant("echo " + arguments[0].Text());
            return S_OK;
        }
        if (id == 2)
        {
            VARIANT_BOOL cancel = VARIANT_FALSE;
            // The reference points at a local of the server's thread, so the client's flag has to
            // be back in it before FireInvoke returns, because the result is read from it right
            // after. With no sink connected it stays VARIANT_FALSE.
            const HRESULT hr = m_events->FireInvoke(7, {Variant::ByRef(VT_BOOL, &cancel)});
            *result = Variant::BoolOf(cancel);
            return hr;
        }
        if (id == 3)
        {
            ErrorInfo info;
            info.source = "server";
            info.description = "refused \xC3\xBC";
            // The error information belongs to the server's thread, while the client takes it from
            // its own, so the channel has to carry it along with E_FAIL. The two bytes at the end
            // of the description are one UTF-8 character and must arrive unchanged.
            SetThreadErrorInfo(std::move(info));
            return E_FAIL;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override
    {
        return m_points.Find(iid, point);
    }

private:
    ComPtr<DispatchConnectionPoint> m_events;
    ConnectionPoints m_points;
};

class ChannelSink final : public ComObject<IDispatch>
{
public:
    HRESULT Invoke(DISPID id, unsigned short, std::span<const Variant> arguments, Variant*) override
    {
        // Counted before the arguments are checked, so an event that arrives malformed still shows
        // in the count.
        ++calls;
        if (id != 7 || arguments.size() != 1 || arguments[0].Type() != (VT_BOOL | VT_BYREF))
            return E_INVALIDARG;
        *static_cast<VARIANT_BOOL*>(arguments[0].Ref()) = VARIANT_TRUE;
        return S_OK;
    }
    int calls = 0;

protected:
    void* FindOtherInterface(const IID& iid) override
    {
        // Events arrive through IDispatch::Invoke, so the event interface id is answered with the
        // same IDispatch pointer. Other ids get null.
        return iid == kChannelEvents ? static_cast<IDispatch*>(this) : nullptr;
    }
};

} // namespace

TOLVANE_THREADED_SUITE(ComRemoteChannelTest);

TEST(ComRemoteChannelTest, CallsEventsAndErrorsCrossAndEachEndLearnsOfTheOthersEnd)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // Atomic because the server's thread writes all three while the client's thread reads them.
    std::atomic<int> releasedCount{0};
    std::atomic<bool> serverClosed{false};
    std::atomic<bool> created{false};
    // Apart from the copied descriptor, the thread works on this test's locals by reference, so it
    // must be joined before they go out of scope.
    std::thread server(
        [&, fd = ends[0]]
        {
            ComApartment apartment(ApartmentKind::Queue);
            std::shared_ptr<RemoteChannel> channel = RemoteChannel::Open(fd, {});
            ASSERT_TRUE(channel);
            // The handler and the observers are set before this thread starts to pump.
            channel->SetCreateHandler(
                [&](const CLSID& clsid, const IID&, ComPtr<IDispatch>* object)
                {
                    if (clsid != kChannelClass)
                        return REGDB_E_CLASSNOTREG;
                    *object = ComPtr<IDispatch>(MakeComObject<ChannelServed>().Get());
                    // Set only for the accepted class, so the refused request before it leaves the
                    // flag false.
                    created = true;
                    return S_OK;
                });
            channel->SetObservers([&] { ++releasedCount; }, [&] { serverClosed = true; });
            // Keeps the server's thread in its apartment until the closed observer has run, which
            // the client's Close brings about.
            EXPECT_TRUE(PumpUntil([&] { return serverClosed.load(); }));
            channel.reset();
        });

    {
        ComApartment apartment(ApartmentKind::Queue);
        std::shared_ptr<RemoteChannel> channel = RemoteChannel::Open(ends[1], {});
        ASSERT_TRUE(channel);
        ComPtr<IDispatch> object;
        // The handler's own HRESULT must come back to the client, not a general failure of the
        // channel.
        EXPECT_EQ(channel->CreateObject(kChannelEvents, IDispatch::kIid, object.PutVoid()),
                  REGDB_E_CLASSNOTREG);
        ASSERT_EQ(channel->CreateObject(kChannelClass, IDispatch::kIid, object.PutVoid()), S_OK);
        EXPECT_TRUE(created);

        Variant result;
        ASSERT_EQ(object->Invoke(1, DISPATCH_METHOD, std::vector<Variant>{Variant("a \"text\"")}, &result),
                  S_OK);
        EXPECT_EQ(result.Text(), "echo a \"text\"");

        // The event reaches the client's sink while the client's own call waits, and its flag goes back.
        const auto sink = MakeComObject<ChannelSink>();
        DWORD cookie = 0;
        ASSERT_EQ(ConnectSink(object.Get(), kChannelEvents, sink.Get(), &cookie), S_OK);
        // While this call is open the server fires event 7, the sink turns the flag from
        // VARIANT_FALSE to VARIANT_TRUE, and the server answers with what it then reads.
        ASSERT_EQ(object->Invoke(2, DISPATCH_METHOD, {}, &result), S_OK);
        EXPECT_EQ(sink->calls, 1);
        EXPECT_EQ(result.Type(), VT_BOOL);
        EXPECT_EQ(result.BoolValue(), VARIANT_TRUE);
        EXPECT_EQ(DisconnectSink(object.Get(), kChannelEvents, cookie), S_OK);
        ASSERT_EQ(object->Invoke(2, DISPATCH_METHOD, {}, &result), S_OK);
        EXPECT_EQ(sink->calls, 1) << "no event after the sink is disconnected";
        EXPECT_EQ(result.BoolValue(), VARIANT_FALSE);

        // Clears what an earlier call may have left on this thread, so the information taken below
        // can only come from call 3.
        SetThreadErrorInfo(std::nullopt);
        EXPECT_EQ(object->Invoke(3, DISPATCH_METHOD, {}, nullptr), E_FAIL);
        const std::optional<ErrorInfo> info = TakeThreadErrorInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->source, "server");
        EXPECT_EQ(info->description, "refused \xC3\xBC");
        EXPECT_EQ(object->Invoke(9, DISPATCH_METHOD, {}, nullptr), DISP_E_MEMBERNOTFOUND);

        // Letting go of the object tells the server; the connection stays until this end closes it.
        object.Reset();
        // The release is noticed on the other thread some time after Reset returns, so the count
        // is waited for and not read at once.
        EXPECT_TRUE(PumpUntil([&] { return releasedCount.load() == 1; }));
        EXPECT_FALSE(serverClosed);
        EXPECT_TRUE(channel->IsConnected());
        // Must come before the join below, since the server's thread pumps until it learns of
        // this.
        channel->Close();
        EXPECT_FALSE(channel->IsConnected());
    }
    server.join();
    EXPECT_TRUE(serverClosed);
    EXPECT_EQ(releasedCount.load(), 1) << "nothing more was held when the connection ended";
}

TEST(ComRemoteChannelTest, ACallWhoseServerGoesEndsAsDisconnected)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ComApartment apartment(ApartmentKind::Queue);
    std::shared_ptr<RemoteChannel> channel = RemoteChannel::Open(ends[1], {});
    ASSERT_TRUE(channel);
    // The other end reads the request, then goes without an answer.
    std::thread server(
        [fd = ends[0]]
        {
            char header[4];
            // MSG_WAITALL blocks until four bytes of the request are there, so the end closes
            // while the client's call is under way and not before it.
            [[maybe_unused]] const ssize_t got = ::recv(fd, header, sizeof header, MSG_WAITALL);
            ::close(fd);
        });
    ComPtr<IDispatch> object;
    // The call has to end with an error once the other end closes. A client that went on waiting
    // for an answer would hang here.
    EXPECT_EQ(channel->CreateObject(kChannelClass, IDispatch::kIid, object.PutVoid()), RPC_E_DISCONNECTED);
    server.join();
    EXPECT_FALSE(object);
    EXPECT_FALSE(channel->IsConnected());
}
