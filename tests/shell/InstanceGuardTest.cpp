// The single-instance guard against another local user and against too many or idle connections.
#include "shell/InstanceChecker.h"

#include "platform/PrivateLocalServer.h"
#include "platform/RuntimeFolder.h"
#include "platform/StringConv.h"
#include "platform/WindowTimer.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/testmain/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uid_t kGuardOtherUser = 65534;

// What a probe found, as its process's exit status.
enum GuardProbe
{
    kGuardUnreachable = 10, // the socket could not be connected to, or its name not taken
    kGuardNoAnswer = 11,    // connected, but closed without an answer
    kGuardAnswered = 12,    // connected and answered with a window handle
    kGuardTaken = 13,       // a socket of the prober's listens under the name
    kGuardNoUser = 14,      // the probe could not become the other user
};

sockaddr_un GuardAddress(const std::string& path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

// Connects, asks the first instance to show itself and waits for its answer.
int ProbeConnect(const sockaddr_un& address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return kGuardUnreachable;
    if (::send(fd, "A", 1, MSG_NOSIGNAL) != 1)
        return kGuardNoAnswer;
    char answer[4];
    std::size_t got = 0;
    pollfd wait = {fd, POLLIN, 0};
    while (got < sizeof answer && ::poll(&wait, 1, 30000) == 1)
    {
        const ssize_t n = ::read(fd, answer + got, sizeof answer - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got == sizeof answer ? kGuardAnswered : kGuardNoAnswer;
}

// Makes `folder` (mode 0777) and listens there under the socket's name, as a squatter would.
int ProbeTake(const std::string& folder, const sockaddr_un& address)
{
    ::mkdir(folder.c_str(), 0777);
    ::chmod(folder.c_str(), 0777);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0)
        return kGuardUnreachable;
    ::chmod(address.sun_path, 0777);
    return kGuardTaken; // the socket file stays behind; the listener goes with the process
}

// Runs `probe` in a child process as the other user, while this thread serves the first instance.
int AsOtherUser(const std::function<int()>& probe)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::setgroups(0, nullptr) != 0 ||
            ::setresgid(kGuardOtherUser, kGuardOtherUser, kGuardOtherUser) != 0 ||
            ::setresuid(kGuardOtherUser, kGuardOtherUser, kGuardOtherUser) != 0)
            ::_exit(kGuardNoUser);
        ::_exit(probe());
    }
    int status = 0;
    ProcessEventsUntil([&] { return child <= 0 || ::waitpid(child, &status, WNOHANG) != 0; }, 60000);
    return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True once the server has closed the connection `fd` (its end reads as the end of the stream).
bool ClosedByServer(int fd)
{
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

template <class Condition> bool ServeUntil(Condition done)
{
    return ProcessEventsUntil(done, 30000);
}

// A data home short enough for the guard's folder whatever $TMPDIR is: in the system's temporary folder,
// which also stands for "/tmp/" where the guard falls back to, so that nothing is made outside it.
class ShortHome
{
public:
    ShortHome() { SetSystemTemporaryFolderForTest(m_folder.Path()); }
    ~ShortHome() { SetSystemTemporaryFolderForTest({}); }
    ShortHome(const ShortHome&) = delete;
    ShortHome& operator=(const ShortHome&) = delete;
    const std::string& Path() const { return m_folder.Path(); }

private:
    ShortTempFolder m_folder;
    ScopedVariable m_home{"TOLVANE_HOME", m_folder.Path().c_str()};
};

class InstanceGuardTest : public ::testing::Test
{
protected:
    InstanceGuardTest() { CInstanceChecker::ResetFirstInstance(); }
    ~InstanceGuardTest() override
    {
        CInstanceChecker::ResetFirstInstance();
        for (const int fd : m_clients)
            ::close(fd);
    }
    int Connect(const std::string& path)
    {
        const sockaddr_un address = GuardAddress(path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        m_clients.push_back(fd);
        return fd;
    }

    ShortHome home;
    // The guard then lives in the data home's private folder.
    ScopedVariable runtime{"XDG_RUNTIME_DIR", nullptr};
    ScopedVariable temp{"TMPDIR", (home.Path() + "tmp/").c_str()};
    QWidget window;
    std::vector<int> m_clients;
};

TEST_F(InstanceGuardTest, AnotherUserCanNeitherReachTheGuardNorTakeItsPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run a probe as another user";
    // The data home in a folder everybody may write, as /tmp is: the other user can make folders there.
    ::chmod(home.Path().c_str(), 01777);
    CInstanceChecker first(QStringLiteral("Guard"));
    const std::string path = FromQString(first.ServerName());
    ASSERT_FALSE(path.empty());
    const std::string folder = path.substr(0, path.rfind('/'));
    EXPECT_EQ(folder + "/", PrivateRuntimeFolder());

    // The folder is made as the first instance listens (one another user made before is the next test's),
    // and then its name cannot be taken.
    ASSERT_TRUE(first.TrackFirstInstanceRunning(&window));
    ASSERT_EQ(AsOtherUser([&] { return ProbeTake(folder, GuardAddress(path)); }), kGuardUnreachable);
    struct stat info = {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 077, 0u) << "nobody else may enter the guard's folder";

    // While it runs: the other user cannot connect; this user can, and gets the window.
    EXPECT_EQ(AsOtherUser([&] { return ProbeConnect(GuardAddress(path)); }), kGuardUnreachable);
    // Even where the socket can be reached (its folder and file opened to everybody), the other user's
    // connection is refused by who it is.
    ::chmod(folder.c_str(), 0711);
    ::chmod(path.c_str(), 0777);
    EXPECT_EQ(AsOtherUser([&] { return ProbeConnect(GuardAddress(path)); }), kGuardNoAnswer);
    CInstanceChecker later(QStringLiteral("Guard"));
    EXPECT_TRUE(later.PreviousInstanceRunning());
    ::chmod(folder.c_str(), 0700);
}

// A folder for the guard that another user made first (in a data home everybody may write) is not used:
// the guard goes elsewhere and stays this user's.
TEST_F(InstanceGuardTest, AFolderAnotherUserMadeFirstIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run a probe as another user";
    ::chmod(home.Path().c_str(), 01777);
    const std::string temp = home.Path() + "tmp/";
    ::mkdir(temp.c_str(), 01777);
    ::chmod(temp.c_str(), 01777);
    const std::string squatted = home.Path() + "run";
    CInstanceChecker first(QStringLiteral("Guard"));
    // The socket's name, as the guard would put it in the data home, whose folder is not made before the
    // guard listens; the squatter makes it first.
    const std::string wanted = FromQString(first.ServerName());
    ASSERT_EQ(wanted.rfind(squatted + "/", 0), 0u) << wanted;
    ASSERT_FALSE(std::filesystem::exists(squatted));
    const std::string name = wanted.substr(squatted.size() + 1);
    ASSERT_EQ(AsOtherUser([&] { return ProbeTake(squatted, GuardAddress(squatted + "/" + name)); }),
              kGuardTaken);
    const std::string path = FromQString(first.ServerName());
    EXPECT_EQ(path.rfind(temp + FallbackRuntimeFolderName(), 0), 0u) << path;
    EXPECT_TRUE(first.TrackFirstInstanceRunning(&window))
        << "a socket of another user does not make us second";
    EXPECT_TRUE(CInstanceChecker(QStringLiteral("Guard")).PreviousInstanceRunning());
}

// A data home too deep for the guard's folder puts it in the temporary folder, or in the system's own when
// that is too deep as well, and never where the socket's address would not fit: a later start finds the
// first whatever the length of $TMPDIR. A runtime folder too deep is passed over in the same way. The folder
// goes when the guard does.
TEST_F(InstanceGuardTest, TheFirstInstanceOfADeepDataHomeIsFoundWhateverTheLengthOfTheTemporaryFolder)
{
    const std::string user = FallbackRuntimeFolderName();
    constexpr std::size_t kLongest = 44; // of the folder, for the longest names put in it
    const std::string deep = home.Path() + std::string(60, 'd') + "/";
    const std::string longRuntime = home.Path() + std::string(40, 'r') + "/";
    // A temporary folder whose guard folder has the longest length taken, and one a character longer.
    const std::string fits =
        home.Path() + std::string(kLongest - home.Path().size() - user.size() - 1, 't') + "/";
    const std::string over =
        home.Path() + std::string(kLongest - home.Path().size() - user.size(), 't') + "/";
    for (const std::string& folder : {longRuntime, fits, home.Path() + "tmp/"})
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
    struct Case
    {
        const char* what;
        std::string runtime; // empty: none
        std::string temp;
        std::string folder; // where the guard is
    };
    const Case cases[] = {
        {"a short temporary folder", "", home.Path() + "tmp/", home.Path() + "tmp/" + user},
        {"the longest temporary folder taken", "", fits, fits + user},
        {"a temporary folder a character too long", "", over, home.Path() + user},
        {"a very long temporary folder", "", home.Path() + std::string(200, 'l') + "/", home.Path() + user},
        {"a runtime folder too long", longRuntime, home.Path() + "tmp/", home.Path() + "tmp/" + user},
    };
    const ScopedVariable dataHome("TOLVANE_HOME", deep.c_str());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime.empty() ? nullptr : c.runtime.c_str());
        const ScopedVariable temp("TMPDIR", c.temp.c_str());
        CInstanceChecker first(QStringLiteral("Deep"));
        const std::string path = FromQString(first.ServerName());
        EXPECT_EQ(path.rfind(c.folder, 0), 0u) << path;
        EXPECT_LT(path.size(), sizeof(sockaddr_un::sun_path)) << path;
        ASSERT_TRUE(first.TrackFirstInstanceRunning(&window)) << path;
        CInstanceChecker later(QStringLiteral("Deep"));
        EXPECT_EQ(FromQString(later.ServerName()), path);
        EXPECT_TRUE(later.PreviousInstanceRunning()) << path;
        CInstanceChecker::ResetFirstInstance();
        EXPECT_FALSE(std::filesystem::exists(c.folder)) << "the folder the guard made goes with it";
    }
}

TEST_F(InstanceGuardTest, ConnectionsAreBoundedAndIdleOnesAreClosed)
{
    CInstanceChecker first(QStringLiteral("Bound"));
    first.SetClientLimits(2, std::chrono::hours(1));
    ASSERT_TRUE(first.TrackFirstInstanceRunning(&window));
    const std::string path = FromQString(first.ServerName());
    const int kept[] = {Connect(path), Connect(path)};
    const int extra[] = {Connect(path), Connect(path), Connect(path)};
    EXPECT_TRUE(ServeUntil(
        [&] { return ClosedByServer(extra[0]) && ClosedByServer(extra[1]) && ClosedByServer(extra[2]); }))
        << "connections past the bound are closed";
    EXPECT_FALSE(ClosedByServer(kept[0]) || ClosedByServer(kept[1]));

    CInstanceChecker::ResetFirstInstance();
    CInstanceChecker idle(QStringLiteral("Idle"));
    idle.SetClientLimits(8, std::chrono::milliseconds(0));
    ASSERT_TRUE(idle.TrackFirstInstanceRunning(&window));
    const int quiet = Connect(FromQString(idle.ServerName()));
    EXPECT_TRUE(ServeUntil([&] { return ClosedByServer(quiet); })) << "an idle connection is closed";
}

TEST_F(InstanceGuardTest, DataArrivingStartsAConnectionsIdleWaitAgain)
{
    ManualTimerClock clock;
    const ScopedTimerClock useClock(clock);
    // The server only reads: nothing it writes restarts the wait.
    std::size_t bytesRead = 0;
    PrivateLocalServer server(
        [&](QLocalSocket* client)
        {
            QObject::connect(client, &QLocalSocket::readyRead, client,
                             [&bytesRead, client]
                             { bytesRead += static_cast<std::size_t>(client->readAll().size()); });
        },
        PrivateLocalServer::Limits{8, std::chrono::seconds(10)});
    const SocketPath socket = PrivateSocketPath("idle-restart");
    ASSERT_TRUE(server.Listen(socket));
    const std::string path = socket.Text();
    const int talking = Connect(path);
    const int quiet = Connect(path);
    ASSERT_TRUE(ServeUntil([&] { return server.ClientCount() == 2; }));

    clock.Advance(9000);
    ASSERT_EQ(::send(talking, "x", 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(ServeUntil([&] { return bytesRead == 1; }));
    clock.Advance(1000);
    EXPECT_TRUE(ServeUntil([&] { return ClosedByServer(quiet); }));
    EXPECT_FALSE(ClosedByServer(talking)) << "its wait started again when the byte came";
    clock.Advance(9000);
    EXPECT_TRUE(ServeUntil([&] { return ClosedByServer(talking); }));
}
} // namespace
