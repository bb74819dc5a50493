// The program as a local automation server, driven from other processes: a client program that runs the
// whole life of a server, a client killed midway, and peers that send what a client never would.
#include "platform/RegistryStore.h"
#include "platform/RuntimeFolder.h"
#include "platform/com/Apartment.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/LocalServer.h"
#include "platform/com/OnlineApplication.h"
#include "platform/com/RemoteMessage.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// The program as it names itself (in the servers' command lines and its registration): by its absolute path.
std::string Program()
{
    return BuildPath(TOLVANE_PROGRAM);
}

constexpr uid_t kNobody = 65534;

// What a process's file says; empty when the process has gone meanwhile (its files then fail to read).
std::string ReadProcFile(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// Live server processes of this test's data home (a zombie has ended).
std::vector<pid_t> ServerProcesses(const std::string& home)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error))
    {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string command = ReadProcFile(entry.path() / "cmdline");
        if (command.find(Program() + '\0' + "-Embedding") != 0)
            continue;
        const std::string environment = '\0' + ReadProcFile(entry.path() / "environ");
        const std::string status = ReadProcFile(entry.path() / "status");
        if (environment.find(std::string("\0TOLVANE_HOME=", 14) + home + '\0') == std::string::npos ||
            status.find("State:\tZ") != std::string::npos)
            continue;
        found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// A program run with its output (and, with `withErrors`, its error output) read line by line.
class Child
{
public:
    explicit Child(const std::vector<std::string>& arguments, bool withErrors = false)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::dup2(out[1], 1);
            if (withErrors)
                ::dup2(out[1], 2);
            std::vector<char*> argv;
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = ::fdopen(out[0], "r");
    }
    ~Child()
    {
        if (m_pid > 0 && !m_ended)
        {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_out)
            std::fclose(m_out);
    }
    // The next line of output; false at its end.
    bool ReadLine(std::string* line)
    {
        char buffer[1024];
        if (!m_out || !std::fgets(buffer, sizeof buffer, m_out))
            return false;
        *line = buffer;
        m_output += buffer;
        return true;
    }
    std::string ReadAll()
    {
        std::string line;
        while (ReadLine(&line))
        {
        }
        return m_output;
    }
    int Wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Kill() { ::kill(m_pid, SIGKILL); }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    std::string m_output;
    bool m_ended = false;
};

int RunProgram(const std::vector<std::string>& arguments)
{
    Child child(arguments);
    child.ReadAll();
    return child.Wait();
}

class AutomationServerTest : public ::testing::Test
{
protected:
    ~AutomationServerTest() override
    {
        // A server left by a failed test must not outlive it.
        for (const pid_t pid : ServerProcesses(home.Path()))
            ::kill(pid, SIGKILL);
    }

    TempHome home;
};

// --- Raw peers ---

int Connect(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        return -1;
    }
    const timeval timeout{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

void SendBytes(int fd, const std::string& bytes)
{
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

std::string Body(const RemoteMessage& message)
{
    std::string body;
    EXPECT_EQ(EncodeRemoteMessage(message, &body), S_OK);
    return body;
}

// The next message the server sends; false when the connection ends first.
bool Receive(int fd, RemoteMessage* message)
{
    std::uint32_t size = 0;
    if (::recv(fd, &size, sizeof size, MSG_WAITALL) != sizeof size || size > kMaxRemoteFrame)
        return false;
    std::string body(size, '\0');
    if (::recv(fd, body.data(), size, MSG_WAITALL) != static_cast<ssize_t>(size))
        return false;
    return DecodeRemoteMessage(body, message, nullptr);
}

// The server closed the connection: an orderly end, or a reset when it left bytes of ours unread (the
// rest of a frame it refused). A read that timed out is no end.
bool ConnectionEnds(int fd)
{
    char byte;
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

RemoteMessage Request(RemoteKind kind, std::uint32_t callId, std::uint32_t objectId = 0)
{
    RemoteMessage message;
    message.kind = kind;
    message.callId = callId;
    message.objectId = objectId;
    return message;
}

// Connects from a forked child that runs as another user: with `reachFolder` the child keeps root's file
// rights (the folder's and socket's modes let it through) and only its credentials are another user's.
// The child's exit code: 0 connected and refused by the server, 1 connect failed, 2 anything else.
int ConnectAsOtherUser(const std::string& path, bool reachFolder)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
            ::syscall(SYS_setresuid, reachFolder ? 0 : kNobody, kNobody, reachFolder ? 0 : kNobody) != 0)
            ::_exit(2);
        if (reachFolder)
            ::setfsuid(0);
        const int fd = Connect(path);
        if (fd < 0)
            ::_exit(1);
        RemoteMessage refusal;
        ::_exit(Receive(fd, &refusal) && refusal.kind == RemoteKind::Error && refusal.hr == E_ACCESSDENIED &&
                        ConnectionEnds(fd)
                    ? 0
                    : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST_F(AutomationServerTest, AClientRunsTheServersWholeLife)
{
    ASSERT_EQ(RunProgram({Program(), "-RegServer"}), 0);
    const std::string configuration = home.Path() + "amplifier.xml";
    fs::copy_file(TOLVANE_GOLDEN_DIR "/amplifier.xml", configuration);

    Child client({TOLVANE_AUTOMATION_CLIENT, "cycle", configuration});
    const std::string output = client.ReadAll();
    EXPECT_EQ(client.Wait(), 0) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    EXPECT_NE(output.find("done"), std::string::npos) << output;
    EXPECT_TRUE(WaitFor([&] { return ServerProcesses(home.Path()).empty(); })) << "the server process ended";
}

TEST_F(AutomationServerTest, RegistrationWritesAndRemovesEveryServerKey)
{
    ASSERT_EQ(RunProgram({Program(), "/RegServer"}), 0);
    const std::string classKey = "Software\\Classes\\CLSID\\{E9BA010E-02C6-49F4-B865-B613BF0D72A8}";
    struct Entry
    {
        std::string key;
        std::string value; // "" is the key's default value
        std::string text;
    };
    const std::vector<Entry> entries = {
        {"Software\\Classes\\AppID\\{FFB9CA79-59CC-4d8e-B779-27DC2EA26970}", "", "Varnholt Nyxar3"},
        {"Software\\Classes\\AppID\\Nyxar.EXE", "AppID", "{FFB9CA79-59CC-4d8e-B779-27DC2EA26970}"},
        {"Software\\Classes\\Nyxar.Application", "", "Varnholt Nyxar3 Application"},
        {"Software\\Classes\\Nyxar.Application\\CurVer", "", "Nyxar.Application.1"},
        {"Software\\Classes\\Nyxar.Application\\CLSID", "", "{E9BA010E-02C6-49F4-B865-B613BF0D72A8}"},
        {"Software\\Classes\\Nyxar.Application.1\\CLSID", "", "{E9BA010E-02C6-49F4-B865-B613BF0D72A8}"},
        {classKey, "", "Varnholt Nyxar3 Application"},
        {classKey, "AppID", "{FFB9CA79-59CC-4d8e-B779-27DC2EA26970}"},
        {classKey + "\\ProgID", "", "Nyxar.Application.1"},
        {classKey + "\\VersionIndependentProgID", "", "Nyxar.Application"},
        {classKey + "\\LocalServer32", "", Program()},
        {classKey + "\\TypeLib", "", "{B561F7A9-1959-4e24-80EC-001C6E547C95}"},
    };
    const RegistryKey machine = RegistryKey::Root(RegistryRoot::LocalMachine);
    for (const Entry& entry : entries)
    {
        RegistryKey key;
        RegistryValue value;
        ASSERT_EQ(machine.Open(entry.key, KEY_READ, key), ERROR_SUCCESS) << entry.key;
        ASSERT_EQ(key.QueryValue(entry.value, value), ERROR_SUCCESS) << entry.key << " " << entry.value;
        EXPECT_EQ(RegistryStringText(value.data), entry.text) << entry.key;
    }
    RegistryKey key;
    EXPECT_EQ(machine.Open(classKey + "\\Programmable", KEY_READ, key), ERROR_SUCCESS);

    ASSERT_EQ(RunProgram({Program(), "-UnregServer"}), 0);
    for (const Entry& entry : entries)
        EXPECT_NE(machine.Open(entry.key, KEY_READ, key), ERROR_SUCCESS) << entry.key << " stays";
    EXPECT_EQ(machine.Open("Software\\Classes\\AppID", KEY_READ, key), ERROR_SUCCESS)
        << "shared by all servers";
    EXPECT_EQ(machine.Open("Software\\Classes\\CLSID", KEY_READ, key), ERROR_SUCCESS)
        << "shared by all classes";
}

TEST_F(AutomationServerTest, EachClientHasAServerOfItsOwnThatEndsWhenTheClientDies)
{
    ASSERT_EQ(RunProgram({Program(), "-RegServer"}), 0);
    const auto holdingClient = []
    {
        auto client = std::make_unique<Child>(std::vector<std::string>{TOLVANE_AUTOMATION_CLIENT, "hold"});
        std::string line;
        while (client->ReadLine(&line) && line != "ready\n")
            EXPECT_EQ(line.find("FAIL"), std::string::npos) << line;
        EXPECT_EQ(line, "ready\n");
        return client;
    };
    const std::unique_ptr<Child> first = holdingClient();
    ASSERT_EQ(ServerProcesses(home.Path()).size(), 1u);
    const std::unique_ptr<Child> second = holdingClient();
    const std::vector<pid_t> servers = ServerProcesses(home.Path());
    ASSERT_EQ(servers.size(), 2u) << "a process for each client";
    // A server's output is its own, not its client's.
    for (const pid_t server : servers)
        for (const int fd : {1, 2})
        {
            std::error_code error;
            const fs::path target =
                fs::read_symlink("/proc/" + std::to_string(server) + "/fd/" + std::to_string(fd), error);
            EXPECT_EQ(target.string(), home.Path() + "automation-server.log") << "descriptor " << fd;
        }

    first->Kill();
    first->Wait();
    EXPECT_TRUE(WaitFor([&] { return ServerProcesses(home.Path()).size() == 1; }))
        << "a hidden server that no client holds ends";
    const std::vector<pid_t> left = ServerProcesses(home.Path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(std::find(servers.begin(), servers.end(), left[0]), servers.end())
        << "the other client's server serves on";
    second->Kill();
    second->Wait();
    EXPECT_TRUE(WaitFor([&] { return ServerProcesses(home.Path()).empty(); }));
}

TEST_F(AutomationServerTest, APeerThatIsNoProperClientIsRefusedAndTheServerServesOn)
{
    pid_t server = 0;
    std::string path;
    int activator = -1;
    ASSERT_TRUE(LaunchLocalServer(Program(), &server, &path, &activator));

    // Each case on a connection of its own: what it sends, and the error the server ends it with.
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const RemoteMessage request = Request(RemoteKind::Invoke, 1, 1);
    const std::uint32_t huge = 0x7FFFFFFF;
    std::string cutText = Body(
        [&]
        {
            RemoteMessage invoke = Request(RemoteKind::Invoke, 1, 1);
            invoke.values.push_back(Variant(std::string("a text")));
            return invoke;
        }());
    cutText.resize(cutText.size() - 4);
    std::string unknownKind = Body(request);
    unknownKind[0] = 42;
    const Case cases[] = {
        {"a frame beyond the limit", std::string(reinterpret_cast<const char*>(&huge), 4) + "xxxx"},
        {"an empty frame", std::string(4, '\0')},
        {"a message cut short", RemoteFrame(cutText)},
        {"a message of no known kind", RemoteFrame(unknownKind)},
        {"a reply to no call", RemoteFrame(Body(Request(RemoteKind::Reply, 7)))},
    };
    for (const Case& c : cases)
    {
        const int fd = Connect(path);
        ASSERT_GE(fd, 0) << c.what;
        SendBytes(fd, c.bytes);
        RemoteMessage answer;
        ASSERT_TRUE(Receive(fd, &answer)) << c.what;
        EXPECT_EQ(answer.kind, RemoteKind::Error) << c.what;
        EXPECT_EQ(answer.hr, RPC_E_INVALID_DATA) << c.what;
        EXPECT_TRUE(answer.error && !answer.error->description.empty()) << c.what;
        EXPECT_TRUE(ConnectionEnds(fd)) << c.what;
        ::close(fd);
    }

    // Another user: the socket's folder keeps it out; given the folder's rights, its credentials do.
    if (::geteuid() == 0)
    {
        EXPECT_EQ(ConnectAsOtherUser(path, false), 1) << "the private folder refuses another user";
        EXPECT_EQ(ConnectAsOtherUser(path, true), 0) << "the server refuses another user's credentials";
    }

    // Only a few connections at a time. A call on each shows that it was taken in (an object it does not
    // hold is reported as such); the refused ones above may still be on their way out.
    std::vector<int> held;
    for (int i = 0; i < LocalServer::kMaxConnections; ++i)
        ASSERT_TRUE(WaitFor(
            [&]
            {
                const int fd = Connect(path);
                SendBytes(fd, RemoteFrame(Body(Request(RemoteKind::Invoke, 3, 99))));
                RemoteMessage reply;
                if (Receive(fd, &reply) && reply.kind == RemoteKind::Reply)
                {
                    EXPECT_EQ(reply.hr, RPC_E_INVALID_OBJECT);
                    held.push_back(fd);
                    return true;
                }
                ::close(fd);
                return false;
            }));
    const int extra = Connect(path);
    RemoteMessage refusal;
    ASSERT_TRUE(Receive(extra, &refusal));
    EXPECT_EQ(refusal.hr, RPC_E_CALL_REJECTED);
    ::close(extra);

    // The server still serves a proper client: it creates the object, answers, and ends once the client
    // lets it go.
    RemoteMessage create = Request(RemoteKind::Create, 4);
    create.guid = MakeGuid("{E9BA010E-02C6-49F4-B865-B613BF0D72A8}");
    create.guid2 = MakeGuid("{C26421AE-A724-447D-A65B-AD32A30D8B88}");
    SendBytes(held[0], RemoteFrame(Body(create)));
    RemoteMessage created;
    ASSERT_TRUE(Receive(held[0], &created));
    ASSERT_EQ(created.hr, S_OK);
    ASSERT_EQ(created.values.size(), 1u);
    // Single use: once the object is made, no other connection gets one, and nobody new is listened to.
    create.callId = 6;
    SendBytes(held[1], RemoteFrame(Body(create)));
    RemoteMessage second;
    ASSERT_TRUE(Receive(held[1], &second));
    EXPECT_EQ(second.hr, CO_E_SERVER_STOPPING);
    EXPECT_LT(Connect(path), 0);
    RemoteMessage ping = Request(RemoteKind::Invoke, 5, static_cast<std::uint32_t>(created.values[0].I4()));
    ping.dispid = 5;
    ping.flags = DISPATCH_METHOD;
    SendBytes(held[0], RemoteFrame(Body(ping)));
    RemoteMessage pong;
    ASSERT_TRUE(Receive(held[0], &pong));
    EXPECT_EQ(pong.hr, S_OK);
    ::close(activator);
    for (const int fd : held)
        ::close(fd);
    EXPECT_TRUE(WaitFor([&] { return ServerProcesses(home.Path()).empty(); }));
}

TEST_F(AutomationServerTest, AServerWhoseActivatorIsGoneBeforeItReportsEndsInOrder)
{
    // The activator died before the program could tell it where it listens.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    ::close(report[0]);
    ::setenv(kActivationVariable, std::to_string(report[1]).c_str(), 1);
    Child server({Program(), "-Embedding"});
    ::unsetenv(kActivationVariable);
    ::close(report[1]);
    server.ReadAll();
    EXPECT_EQ(server.Wait(), 0) << "the program ends by itself, not by a signal";
}

TEST_F(AutomationServerTest, AServerWhoseActivatorGoesBeforeCreatingEnds)
{
    // A client that dies between the start and its object leaves a hidden server that nobody would end.
    pid_t server = 0;
    std::string path;
    int activator = -1;
    ASSERT_TRUE(LaunchLocalServer(Program(), &server, &path, &activator));
    ASSERT_EQ(ServerProcesses(home.Path()), std::vector<pid_t>{server});
    // A connection that creates nothing does not keep it either.
    const int idle = Connect(path);
    ASSERT_GE(idle, 0);
    ::close(activator);
    EXPECT_TRUE(WaitFor([&] { return ServerProcesses(home.Path()).empty(); }));
    EXPECT_TRUE(ConnectionEnds(idle));
    ::close(idle);
}

TEST_F(AutomationServerTest, AClientThatNeverAnswersTheClosesQuestionCountsAsGoneAndTheCloseGoesOn)
{
    ASSERT_EQ(RunProgram({Program(), "-RegServer"}), 0);
    // The server the client starts waits 5 s for an answer, not its full time.
    ::setenv(kEventCallTimeoutVariable, "5000", 1);
    Child client({TOLVANE_AUTOMATION_CLIENT, "hang"});
    ::unsetenv(kEventCallTimeoutVariable);
    std::string line;
    while (client.ReadLine(&line) && line != "ok quit\n")
        EXPECT_EQ(line.find("FAIL"), std::string::npos) << line;
    ASSERT_EQ(line, "ok quit\n");
    // The server asks the client before its window closes; the client never answers.
    EXPECT_TRUE(WaitFor([&] { return ServerProcesses(home.Path()).empty(); }))
        << "the close went on once the client's time was up";
    std::string log;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            log = ReadProcFile(home.Path() + "automation-server.log");
            return log.find("did not answer") != std::string::npos;
        }))
        << "the server's log says why: " << log;
    EXPECT_NE(log.find("did not answer the call of dispatch id " + std::to_string(DISPID_BeforeCloseEvent) +
                       " within 5000 ms"),
              std::string::npos)
        << "it was the close's question that went unanswered: " << log;
}

TEST_F(AutomationServerTest, AServerThatCannotListenTellsItsActivatorWhyAndEnds)
{
    ASSERT_EQ(RunProgram({Program(), "-RegServer"}), 0);
    // Files stand where the socket's folder would be made: in the data home and, when that is too deep, in
    // a temporary folder short enough for the socket's address. The server must not listen elsewhere.
    const ShortTempFolder temporary;
    std::string folder = temporary.Path() + FallbackRuntimeFolderName();
    folder.pop_back();
    for (const std::string& taken : {home.Path() + "run", folder})
        ASSERT_TRUE(std::ofstream(taken).good()) << taken;

    HRESULT hr = S_OK;
    std::optional<ErrorInfo> info;
    {
        const ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
        const ScopedVariable temporaryFolder("TMPDIR", temporary.Path().c_str());
        ComApartment apartment(ApartmentKind::Queue);
        SetThreadErrorInfo(std::nullopt);
        ComPtr<IDispatch> object;
        hr = CoCreateInstance(CLSID_Application, CLSCTX_LOCAL_SERVER, &object);
        info = TakeThreadErrorInfo();
    }

    EXPECT_EQ(hr, CO_E_SERVER_EXEC_FAILURE);
    ASSERT_TRUE(info) << "the activator learns why";
    EXPECT_NE(info->description.find(folder), std::string::npos) << info->description;
    EXPECT_TRUE(WaitFor([&] { return ServerProcesses(home.Path()).empty(); })) << "the server ended";
}

TEST_F(AutomationServerTest, AnEmbeddedStartThatNoClientReachesEnds)
{
    // Started as for a client, with no activator and nobody connecting, on a wait shorter than its minute
    // (the minute itself is the clock test's).
    const auto started = std::chrono::steady_clock::now();
    ::setenv(LocalServer::kNoClientWaitVariable, "2500", 1);
    Child server({Program(), "-Embedding"}, true);
    ::unsetenv(LocalServer::kNoClientWaitVariable);
    const std::string output = server.ReadAll();
    EXPECT_EQ(server.Wait(), 0) << "the program ends by itself, not by a signal";
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500))
        << "it waited for a client";
    EXPECT_NE(output.find("No client has made an object of this server within 2.5 s: it ends."),
              std::string::npos)
        << output;
}
