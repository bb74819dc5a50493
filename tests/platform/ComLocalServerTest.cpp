// The local server's patience, on a clock the test moves: connections that made no object are closed when
// nothing arrives on them for a while (data restarts the wait), and a server that no client reaches gives
// up on it.
#include "platform/com/Apartment.h"
#include "platform/com/LocalServer.h"
#include "platform/com/RemoteMessage.h"
#include "tests/testmain/ApartmentPump.h"
#include "tests/testmain/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr CLSID kServedClass = MakeGuid("{3C1D5E77-2A4B-4F60-8E9D-7B1A2C3D4E01}");

class Served final : public ComObject<IDispatch>
{
public:
    HRESULT Invoke(DISPID, unsigned short, std::span<const Variant>, Variant*) override { return S_OK; }
};

class LocalServerClockTest : public ::testing::Test
{
protected:
    LocalServerClockTest()
    {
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

    TempHome home;
    ComApartment apartment{ApartmentKind::Queue};
    ClassRegistry registry;
    std::atomic<std::int64_t> nowMs{0};
    RemoteChannel::Limits limits = LocalServer::ServerLimits();
};
} // namespace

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

TEST_F(LocalServerClockTest, AServerNoClientReachesGivesUpAfterItsWait)
{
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
    Advance(1);
    server.CheckIdle();
    EXPECT_TRUE(ended);
    ::close(idle);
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
