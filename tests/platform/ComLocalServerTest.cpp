// The local server's patience, on a clock the test moves: connections that made no object are closed when
// no whole message arrives on them for a while (a message restarts the wait, bytes of one do not), a server
// that no client reaches gives up on it, and a client that does not take its replies holds nobody and is
// closed after the send limit.
#include "platform/com/Apartment.h"
#include "platform/com/LocalServer.h"
#include "platform/com/RemoteMessage.h"
#include "tests/testmain/ApartmentPump.h"
#include "tests/testmain/LogCapture.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <linux/sockios.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr CLSID kServedClass = MakeGuid("{3C1D5E77-2A4B-4F60-8E9D-7B1A2C3D4E01}");

// A reply near the largest a frame carries.
constexpr std::size_t kLargeText = 250 * 1000;

std::string LargeText(int n)
{
    return std::string(kLargeText, static_cast<char>('a' + n % 26));
}

// Dispatch id 1 with a number n answers LargeText(n); everything else succeeds with nothing.
class Served final : public ComObject<IDispatch>
{
public:
    HRESULT Invoke(DISPID id, unsigned short, std::span<const Variant> arguments, Variant* result) override
    {
        ++invoked;
        if (id == 1 && arguments.size() == 1 && result)
            *result = Variant(LargeText(arguments[0].I4()));
        return S_OK;
    }
    static inline std::atomic<int> invoked{0};
};

// A client end that reads only when the test lets it, and only as much as it lets it.
class Peer
{
public:
    explicit Peer(int fd) : m_fd(fd) {}
    ~Peer() { ::close(m_fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    int Fd() const { return m_fd; }

    void Send(const RemoteMessage& message)
    {
        std::string body;
        ASSERT_EQ(EncodeRemoteMessage(message, &body), S_OK);
        const std::string frame = RemoteFrame(body);
        ASSERT_EQ(::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    }
    // Takes in what has arrived, at most `most` bytes; false once the server has closed the connection.
    bool Read(std::size_t most = std::numeric_limits<std::size_t>::max())
    {
        char buffer[64 * 1024];
        while (most > 0)
        {
            const ssize_t got = ::recv(m_fd, buffer, std::min(most, sizeof buffer), MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
            if (got < 0)
                break;
            m_inbox.append(buffer, static_cast<std::size_t>(got));
            most -= static_cast<std::size_t>(got);
        }
        return true;
    }
    // The next message that has been taken in whole.
    bool Take(RemoteMessage* message)
    {
        std::uint32_t size = 0;
        if (m_inbox.size() < sizeof size)
            return false;
        std::memcpy(&size, m_inbox.data(), sizeof size);
        if (m_inbox.size() < sizeof size + size)
            return false;
        EXPECT_TRUE(
            DecodeRemoteMessage(std::string_view(m_inbox).substr(sizeof size, size), message, nullptr));
        m_inbox.erase(0, sizeof size + size);
        return true;
    }

private:
    const int m_fd;
    std::string m_inbox;
};

class LocalServerClockTest : public ::testing::Test
{
protected:
    LocalServerClockTest()
    {
        Served::invoked = 0;
        registry.Register({kServedClass, "Test.Served.1", "", "Served", {}, FactoryOf<Served>()});
        limits.clock = [this]
        { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); };
    }

    int Connect(const std::string& path)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    // Sends the request and serves it until its reply is back.
    RemoteMessage Call(int fd, RemoteMessage request)
    {
        std::string body;
        EXPECT_EQ(EncodeRemoteMessage(request, &body), S_OK);
        const std::string frame = RemoteFrame(body);
        EXPECT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
        RemoteMessage reply;
        EXPECT_TRUE(PumpUntil([&] { return Receive(fd, &reply); }));
        return reply;
    }

    // The next whole message, when one has arrived.
    static bool Receive(int fd, RemoteMessage* message)
    {
        std::uint32_t size = 0;
        if (::recv(fd, &size, sizeof size, MSG_PEEK | MSG_DONTWAIT) != sizeof size)
            return false;
        std::string frame(sizeof size + size, '\0');
        if (::recv(fd, frame.data(), frame.size(), MSG_PEEK | MSG_DONTWAIT) !=
            static_cast<ssize_t>(frame.size()))
            return false;
        ::recv(fd, frame.data(), frame.size(), 0);
        return DecodeRemoteMessage(std::string_view(frame).substr(sizeof size), message, nullptr);
    }

    // The server told the connection why and closed it.
    static bool ClosedWithError(int fd)
    {
        RemoteMessage message;
        if (!Receive(fd, &message))
            return false;
        char byte;
        return message.kind == RemoteKind::Error && ::recv(fd, &byte, 1, 0) == 0;
    }

    static RemoteMessage Request(RemoteKind kind, std::uint32_t callId)
    {
        RemoteMessage message;
        message.kind = kind;
        message.callId = callId;
        message.objectId = 99;
        message.guid = kServedClass;
        message.guid2 = IDispatch::kIid;
        return message;
    }

    void Advance(int ms) { nowMs += ms; }

    // Asks for the large text numbered n.
    static RemoteMessage AskLarge(std::uint32_t callId, std::uint32_t objectId, int n)
    {
        RemoteMessage message = Request(RemoteKind::Invoke, callId);
        message.objectId = objectId;
        message.dispid = 1;
        message.flags = DISPATCH_PROPERTYGET;
        message.values.push_back(Variant(static_cast<std::int32_t>(n)));
        return message;
    }

    // A connection that holds the served object; its number.
    std::uint32_t CreateOn(Peer& peer)
    {
        peer.Send(Request(RemoteKind::Create, 1));
        RemoteMessage created;
        EXPECT_TRUE(PumpUntil([&] { return peer.Read() && peer.Take(&created); }));
        EXPECT_EQ(created.hr, S_OK);
        return created.values.size() == 1 ? static_cast<std::uint32_t>(created.values[0].I4()) : 0;
    }

    TempHome home;
    ComApartment apartment{ApartmentKind::Queue};
    ClassRegistry registry;
    std::atomic<std::int64_t> nowMs{0};
    RemoteChannel::Limits limits = LocalServer::ServerLimits();
};
} // namespace

TOLVANE_THREADED_SUITE(LocalServerClockTest);

TEST_F(LocalServerClockTest, AConnectionWithoutAnObjectIsClosedWhenIdleAndDataRestartsItsWait)
{
    LocalServer server(registry, {kServedClass}, limits);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const int silent = Connect(server.SocketPath());
    const int talking = Connect(server.SocketPath());
    const int holding = Connect(server.SocketPath());
    ASSERT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 3; }));
    const RemoteMessage created = Call(holding, Request(RemoteKind::Create, 1));
    ASSERT_EQ(created.hr, S_OK);

    // Shortly before the limit the second one says something (a call of an object it does not hold).
    Advance(LocalServer::kIdleConnectionMs - 1000);
    server.CheckIdle();
    EXPECT_EQ(Call(talking, Request(RemoteKind::Invoke, 2)).hr, RPC_E_INVALID_OBJECT);
    Advance(1000);
    server.CheckIdle();
    EXPECT_TRUE(PumpUntil([&] { return ClosedWithError(silent); })) << "nothing came: closed";
    EXPECT_EQ(server.ConnectionCount(), 2u) << "data restarted the other's wait; an object keeps the third";

    Advance(LocalServer::kIdleConnectionMs);
    server.CheckIdle();
    EXPECT_TRUE(PumpUntil([&] { return ClosedWithError(talking); }));
    EXPECT_EQ(server.ConnectionCount(), 1u) << "the connection that holds the object stays";
    ::close(silent);
    ::close(talking);
    ::close(holding);
}

// Connections that trickle bytes of a request now and then hold no slot: at the idle limit they are closed
// as if silent, however often a byte came, and a real caller then gets its object.
TEST_F(LocalServerClockTest, BytesThatNeverMakeAWholeMessageHoldNoConnection)
{
    LocalServer server(registry, {kServedClass}, limits);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    std::string body;
    ASSERT_EQ(EncodeRemoteMessage(Request(RemoteKind::Create, 1), &body), S_OK);
    const std::string frame = RemoteFrame(body);
    // How much of the request each one sends at once before it trickles: nothing, its length, half of it,
    // all but three bytes (two more come, and it stays one byte short).
    std::vector<std::size_t> sent = {0, sizeof(std::uint32_t), frame.size() / 2, frame.size() - 3};
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(LocalServer::kMaxConnections));
    std::vector<int> tricklers;
    for (std::size_t i = 0; i < sent.size(); ++i)
        tricklers.push_back(Connect(server.SocketPath()));
    ASSERT_TRUE(PumpUntil([&] { return server.ConnectionCount() == sent.size(); }));
    // Sends the next `count` bytes on each and waits until the server has read them.
    const auto trickle = [&](std::optional<std::size_t> count)
    {
        for (std::size_t i = 0; i < tricklers.size(); ++i)
        {
            const std::size_t size = count.value_or(sent[i]);
            const std::size_t from = count ? sent[i] : 0;
            ASSERT_EQ(::send(tricklers[i], frame.data() + from, size, MSG_NOSIGNAL),
                      static_cast<ssize_t>(size));
            sent[i] = from + size;
        }
        const auto unread = [](int fd)
        {
            int bytes = -1;
            return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
        };
        ASSERT_TRUE(PumpUntil(
            [&] {
                return std::all_of(tricklers.begin(), tricklers.end(),
                                   [&](int fd) { return unread(fd) == 0; });
            }));
    };
    trickle(std::nullopt);
    int nowMs = 0;
    for (; nowMs + 4000 < LocalServer::kIdleConnectionMs; nowMs += 4000)
    {
        Advance(4000);
        trickle(1);
        server.CheckIdle();
        ASSERT_EQ(server.ConnectionCount(), tricklers.size()) << "not before the limit, at " << nowMs + 4000;
    }
    Advance(LocalServer::kIdleConnectionMs - 1 - nowMs);
    server.CheckIdle();
    ASSERT_EQ(server.ConnectionCount(), tricklers.size()) << "not before the limit";
    Advance(1);
    server.CheckIdle();
    ASSERT_EQ(server.ConnectionCount(), 0u) << "a byte now and then is no message";
    for (const int fd : tricklers)
    {
        EXPECT_TRUE(ClosedWithError(fd)) << "told why";
        ::close(fd);
    }

    // A caller as a program of the family makes it, on a thread and channel of its own.
    std::atomic<bool> done{false};
    HRESULT created = E_FAIL;
    std::thread caller(
        [&, fd = Connect(server.SocketPath())]
        {
            ComApartment callerApartment(ApartmentKind::Queue);
            std::shared_ptr<RemoteChannel> channel = RemoteChannel::Open(fd, {});
            ComPtr<IDispatch> object;
            created = channel->CreateObject(kServedClass, IDispatch::kIid, object.PutVoid());
            object.Reset();
            channel->Close();
            done = true;
        });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    caller.join();
    EXPECT_EQ(created, S_OK) << "the caller is served";
}

TEST_F(LocalServerClockTest, AServerNoClientReachesGivesUpAfterItsWait)
{
    LogCapture log;
    LocalServer server(registry, {kServedClass}, limits);
    bool ended = false;
    server.SetLastReleased([&] { ended = true; });
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    // A connection that makes nothing does not count as a client.
    const int idle = Connect(server.SocketPath());
    Advance(LocalServer::kNoClientWaitMs - 1);
    server.CheckIdle();
    EXPECT_FALSE(ended);
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, "No client"), 0);
    Advance(1);
    server.CheckIdle();
    EXPECT_TRUE(ended);
    EXPECT_EQ(
        LogCapture::Count(QtWarningMsg, "No client has made an object of this server within 60 s: it ends."),
        1)
        << "the log says why";
    ::close(idle);
}

TEST_F(LocalServerClockTest, AClientThatReadsSlowlyHoldsNoThreadAndIsClosedAfterTheSendLimit)
{
    LogCapture log;
    LocalServer server(registry, {kServedClass}, limits);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    Peer peer(Connect(server.SocketPath()));
    // Connected before the object is made: the server then listens no more.
    const int other = Connect(server.SocketPath());
    const std::uint32_t object = CreateOn(peer);

    // Read as it comes, a large reply arrives whole.
    peer.Send(AskLarge(2, object, 0));
    RemoteMessage reply;
    ASSERT_TRUE(PumpUntil([&] { return peer.Read() && peer.Take(&reply); }));
    EXPECT_EQ(reply.callId, 2u);
    ASSERT_EQ(reply.values.size(), 1u);
    EXPECT_EQ(reply.values[0].Text(), LargeText(0));

    // Then the client asks three times and stops reading: the replies wait, and this thread serves on.
    for (int n = 1; n <= 3; ++n)
        peer.Send(AskLarge(static_cast<std::uint32_t>(10 + n), object, n));
    ASSERT_TRUE(PumpUntil([] { return Served::invoked.load() == 4; }));
    bool posted = false;
    CurrentDispatcher()->Post([&] { posted = true; });
    EXPECT_EQ(Call(other, Request(RemoteKind::Invoke, 5)).hr, RPC_E_INVALID_OBJECT)
        << "another connection is answered meanwhile";
    EXPECT_TRUE(PumpUntil([&] { return posted; }));
    ::close(other);
    EXPECT_TRUE(PumpUntil([&] { return server.ConnectionCount() <= 1; }));
    ASSERT_EQ(server.ConnectionCount(), 1u) << "the client that does not read is still connected";

    // It takes a little every second; what it takes does not restart the limit.
    for (int second = 1; second < RemoteChannel::kSendLimitMs / 1000; ++second)
    {
        Advance(1000);
        ASSERT_TRUE(peer.Read(16 * 1024)) << "still connected after " << second << " s";
        EXPECT_TRUE(PumpUntil([] { return !CurrentDispatcher()->HasPending(); }));
    }
    EXPECT_EQ(server.ConnectionCount(), 1u);
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, "did not take"), 0);
    Advance(1000);
    EXPECT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 0; })) << "closed at the limit";
    EXPECT_TRUE(PumpUntil([&] { return !peer.Read(); }));
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, "did not take a message"), 1) << "the log says why";

    // What it did take came whole and in order.
    int whole = 0;
    while (peer.Take(&reply))
    {
        ++whole;
        EXPECT_EQ(reply.callId, static_cast<std::uint32_t>(10 + whole));
        ASSERT_EQ(reply.values.size(), 1u);
        EXPECT_EQ(reply.values[0].Text(), LargeText(whole));
    }
    EXPECT_GE(whole, 1);
    EXPECT_LT(whole, 3) << "the last reply never went whole";
}

TEST_F(LocalServerClockTest, AClientThatLeavesTooMuchUnreadIsClosedAtOnce)
{
    LogCapture log;
    LocalServer server(registry, {kServedClass}, limits);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    Peer peer(Connect(server.SocketPath()));
    const std::uint32_t object = CreateOn(peer);
    const int asked = static_cast<int>(RemoteChannel::kMaxUnsentBytes / kLargeText) + 2;
    for (int n = 0; n < asked; ++n)
        peer.Send(AskLarge(static_cast<std::uint32_t>(10 + n), object, n));
    EXPECT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 0; })) << "the clock stands still";
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, "would pass the limit"), 1) << "the log says why";
}

// The tests of the whole program shorten the time a server waits for a client's answer to an event; the
// variable never lengthens it, and what is not a whole number of milliseconds is ignored.
TEST(LocalServerLimitsTest, TheEventCallTimeIsShortenedByItsVariableAndNeverLengthened)
{
    const struct
    {
        const char* value;
        int timeoutMs;
    } cases[] = {{nullptr, LocalServer::kEventCallTimeoutMs},
                 {"5000", 5000},
                 {"1", 1},
                 {"60000", LocalServer::kEventCallTimeoutMs},
                 {"30000", LocalServer::kEventCallTimeoutMs},
                 {"0", LocalServer::kEventCallTimeoutMs},
                 {"-5", LocalServer::kEventCallTimeoutMs},
                 {"5 s", LocalServer::kEventCallTimeoutMs},
                 {"", LocalServer::kEventCallTimeoutMs}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv(kEventCallTimeoutVariable, c.value, 1);
        else
            ::unsetenv(kEventCallTimeoutVariable);
        EXPECT_EQ(LocalServer::ServerLimits().callTimeoutMs, c.timeoutMs);
    }
    ::unsetenv(kEventCallTimeoutVariable);
}
