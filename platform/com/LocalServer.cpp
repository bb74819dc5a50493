/*
 * Runs an object in a process of its own and connects its client over a Unix socket. On the
 * client's side CoCreateInstance finds the program in the registry, LaunchLocalServer starts it
 * and reads its process id and socket path from a pipe, and ActivateLocalServer connects and asks
 * for the object. On the server's side Start listens and writes that report; an acceptor thread
 * posts new connections to the owner thread, where channels, creation and release checks run.
 * After its one object is made the server stops listening. The pipe stays open so that the server
 * notices when its activator goes.
 */
#include "platform/com/LocalServer.h"

#include "platform/DataFolders.h"
#include "platform/NumberText.h"
#include "platform/RegistryStore.h"
#include "platform/com/Apartment.h"
#include "platform/com/ErrorInfo.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// How long a started program may take to listen; a start under the sanitizers on a busy machine is slow.
constexpr int kActivationTimeoutMs = 120000;
constexpr char kClassesKey[] = "Software\\Classes\\";

// A whole decimal number; -1 when the text is anything else.
long long ParseWhole(std::string_view text)
{
    long long value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must reach to the end of the text: "12x" gives -1, and so do an empty text and a
    // number too large for the type.
    return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

// `ms`, or the shorter time in whole milliseconds that the environment variable names: the tests of the
// whole program shorten a wait so as not to sit it out; nothing lengthens one.
int ShortenedByEnvironment(const char* variable, int ms)
{
    const char* text = std::getenv(variable);
    const long long shorter = text ? ParseWhole(text) : -1;
    // With 5000 ms, "200" gives 200, while "9000", "0" and "abc" leave 5000.
    return shorter > 0 && shorter < ms ? static_cast<int>(shorter) : ms;
}

bool SocketAddress(const std::string& path, sockaddr_un* address)
{
    *address = {};
    address->sun_family = AF_UNIX;
    // The terminating zero has to fit too: with the 108 bytes Linux has here, a path of 107
    // characters is the longest accepted.
    if (path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string DefaultValue(const std::string& path)
{
    RegistryKey key;
    RegistryValue value;
    // A missing key, a missing value and a value that is no string all give an empty text, which
    // callers treat as not registered.
    if (RegistryKey::Root(RegistryRoot::LocalMachine).Open(path, KEY_READ, key) != ERROR_SUCCESS ||
        key.QueryValue("", value) != ERROR_SUCCESS || (value.type != REG_SZ && value.type != REG_EXPAND_SZ))
        return {};
    return RegistryStringText(value.data);
}

// Reads the started program's report, "<pid> <socket path>" or "- <why it cannot serve>", until it ends
// the line or closes.
bool ReadReport(int fd, pid_t* pid, std::string* path, std::string* failure)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers all the reads, so a report arriving in small pieces cannot stretch the
    // wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kActivationTimeoutMs);
    std::string line;
    while (line.find('\n') == std::string::npos && line.size() < 512)
    {
        // Rounded up, so that a remainder of less than a millisecond is still waited for and not
        // taken as the end.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) == 0)
            return false;
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file: all write ends are closed, so the program has ended or closed the pipe.
        // Without a newline by now the report is rejected below.
        if (got <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    // Only the first space separates, so the path may contain more: in "4711 /run/a b" the space
    // is at 4 and the newline at 13, which leaves 13 - 4 - 1 = 8 characters, "/run/a b".
    const std::size_t end = line.find('\n');
    const std::size_t space = line.find(' ');
    if (end == std::string::npos || space == std::string::npos || space > end)
        return false;
    if (line.starts_with("- "))
    {
        if (failure)
            *failure = line.substr(2, end - 2);
        return false;
    }
    *pid = static_cast<pid_t>(ParseWhole(std::string_view(line).substr(0, space)));
    *path = line.substr(space + 1, end - space - 1);
    return *pid > 0 && !path->empty();
}

// The output of a started server: its own, not its client's. The file is started afresh once it has
// grown large.
int OpenServerOutput()
{
    const std::string home = DataHomeFolder();
    CreateFolders(home);
    const std::string path = home + "automation-server.log";
    struct stat info = {};
    const bool large = ::stat(path.c_str(), &info) == 0 && info.st_size > 1024 * 1024;
    // Appending keeps servers that run at the same time from overwriting each other's lines. Only
    // the user may read the file.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (large ? O_TRUNC : 0), 0600);
}

// Starts the program detached from this process (it outlives its client when the user takes it over),
// with the write end of `report` open for it.
bool StartServerProgram(const std::string& program, int reportFd)
{
    const std::string variable = std::string(kActivationVariable) + "=" + FormatInt(reportFd);
    // All strings and arrays are built before the fork: the child must not allocate, since another
    // thread may have held the heap's lock at that moment.
    std::vector<std::string> environment;
    // An activation variable this process inherited is left out, so that the program sees only the
    // descriptor meant for it.
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, kActivationVariable, std::strlen(kActivationVariable)) != 0)
            environment.emplace_back(*entry);
    environment.push_back(variable);
    // Pointers are taken only once the list is complete, because growing it would move the
    // strings.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string embedding = "-Embedding";
    std::string path = program;
    char* argv[] = {path.data(), embedding.data(), nullptr};

    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = OpenServerOutput();
    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close(input);
        ::close(output);
        return false;
    }
    if (child == 0)
    {
        // Only calls that are safe after a fork of a threaded process, up to the program's start.
        ::setsid();
        // The second fork lets the process in between exit at once, so the server is no child that
        // this process would have to reap. Since the server is not the leader of the new session,
        // it cannot pick up a controlling terminal either.
        const pid_t server = ::fork();
        if (server != 0)
            ::_exit(server < 0 ? 1 : 0);
        const int nowhere = output >= 0 ? output : input;
        if (input < 0 || nowhere < 0 || ::dup2(input, 0) < 0 || ::dup2(nowhere, 1) < 0 ||
            ::dup2(nowhere, 2) < 0)
            ::_exit(126);
        ::fcntl(reportFd, F_SETFD, 0);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(input);
    if (output >= 0)
        ::close(output);
    int status = 0;
    // Reaps the process in between, which exits right after its fork, so this wait is short.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // Success means only that the second fork worked. A program that could not be executed shows
    // later, as a pipe that closes without a report.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a program started by activation: writes the report line on the descriptor the environment names,
// once, and forgets the variable. The descriptor, kept open, or -1.
int TakeActivatorReport(const std::string& line)
{
    const char* variable = std::getenv(kActivationVariable);
    if (!variable)
        return -1;
    const long long fd = ParseWhole(variable);
    ::unsetenv(kActivationVariable);
    struct stat info = {};
    // Only the pipe activation handed over; a stray variable must not make us write into another file.
    if (fd < 3 || fd > 65535 || ::fstat(static_cast<int>(fd), &info) != 0 || !S_ISFIFO(info.st_mode))
        return -1;
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    if (!line.empty())
    {
        // An activator that has gone already must not end this program with SIGPIPE: the signal is held
        // back for the write and taken when it came, and the watch of the pipe sees that it has gone.
        sigset_t pipeSignal;
        sigset_t previous;
        ::sigemptyset(&pipeSignal);
        ::sigaddset(&pipeSignal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
        // EPIPE means that the activator has closed its end and that a SIGPIPE is now pending for
        // this thread.
        if (::write(static_cast<int>(fd), line.data(), line.size()) < 0 && errno == EPIPE)
        {
            // A zero timeout takes the pending signal without waiting. It has to be taken before
            // the old mask returns, or it would be delivered then.
            const timespec now = {};
            ::sigtimedwait(&pipeSignal, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    return static_cast<int>(fd);
}

HRESULT ActivateLocalServer(const CLSID& clsid, const IID& iid, void** object)
{
    if (!CurrentDispatcher())
        return CO_E_NOTINITIALIZED;
    const std::string program = RegisteredLocalServer(clsid);
    if (program.empty())
        return REGDB_E_CLASSNOTREG;
    pid_t serverPid = 0;
    std::string path;
    sockaddr_un address;
    int activator = -1;
    std::string failure;
    if (!LaunchLocalServer(program, &serverPid, &path, &activator, &failure))
    {
        // Only a reason the program reported itself is passed on; a timeout or a failed start
        // gives the bare error code.
        if (!failure.empty())
        {
            ErrorInfo info;
            info.description = "The server cannot serve: " + failure;
            SetThreadErrorInfo(std::move(info));
        }
        return CO_E_SERVER_EXEC_FAILURE;
    }
    // Closed once this call is done, whatever its result: a server that has made no object by then ends.
    const std::unique_ptr<int, void (*)(int*)> closeActivator(&activator, [](int* fd) { ::close(*fd); });
    if (!SocketAddress(path, &address))
        return CO_E_SERVER_EXEC_FAILURE;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return CO_E_SERVER_EXEC_FAILURE;
    // For the connecting side Linux reports the process that called listen, so its id can be
    // compared with the one in the report.
    ucred peer = {};
    socklen_t size = sizeof peer;
    // Only the program this call started, running as this user, is talked to.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid() ||
        peer.pid != serverPid)
    {
        ::close(fd);
        return CO_E_SERVER_EXEC_FAILURE;
    }
    const std::shared_ptr<RemoteChannel> channel = RemoteChannel::Open(fd, {});
    if (!channel)
        return CO_E_SERVER_EXEC_FAILURE;
    return channel->CreateObject(clsid, iid, object);
}
} // namespace

// On success the read end of the pipe is left open in `activator` and belongs to the caller;
// closing it tells the server that its activator has gone. On failure it is -1.
bool LaunchLocalServer(const std::string& program, pid_t* pid, std::string* socketPath, int* activator,
                       std::string* failure)
{
    *activator = -1;
    if (::access(program.c_str(), X_OK) != 0)
        return false;
    int report[2];
    // Both ends are closed on exec, so programs that other threads start meanwhile do not inherit
    // them. The child lifts this for the write end just before it starts the server.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const bool started = StartServerProgram(program, report[1]);
    ::close(report[1]);
    // This process has closed its own write end by now. Otherwise a server that died without a
    // report would leave the read waiting for the whole timeout.
    const bool reported = started && ReadReport(report[0], pid, socketPath, failure);
    if (!reported)
    {
        ::close(report[0]);
        return false;
    }
    *activator = report[0];
    return true;
}

// --- Server ---

RemoteChannel::Limits LocalServer::ServerLimits()
{
    RemoteChannel::Limits limits;
    limits.callTimeoutMs = ShortenedByEnvironment(kEventCallTimeoutVariable, kEventCallTimeoutMs);
    return limits;
}

std::chrono::steady_clock::time_point LocalServer::Now() const
{
    // The start time and the idle check must both come from this clock, or their difference would
    // mean nothing.
    return m_limits.clock ? m_limits.clock() : std::chrono::steady_clock::now();
}

LocalServer::LocalServer(ClassRegistry& registry, std::vector<CLSID> classes, RemoteChannel::Limits limits)
    : m_registry(registry), m_classes(std::move(classes)), m_limits(limits)
{
}

LocalServer::~LocalServer()
{
    Stop();
}

bool LocalServer::Start(std::string* error)
{
    const auto fail = [&](std::string reason)
    {
        if (error)
            *error = std::move(reason);
        // Start can fail at any stage; StopListening tests each resource and undoes only what
        // exists.
        StopListening();
        return false;
    };
    // The thread that calls Start becomes the owner. The acceptor posts its work here, so the
    // channel list and the flags are touched by one thread and need no lock.
    m_owner = CurrentDispatcher();
    if (!m_owner)
        return fail("the thread is not entered into the component layer");
    std::string reason;
    const ::SocketPath path = PrivateSocketPath("tolvane-server-" + FormatInt(::getpid()), &reason);
    if (path.IsEmpty() || !m_folders.Take(path, &reason))
        return fail(reason);
    m_path = path.Text();
    sockaddr_un address;
    if (!SocketAddress(m_path, &address))
        return fail("the socket path is too long: " + m_path);
    // A socket of an earlier process with the same id is dead by now.
    ::unlink(m_path.c_str());
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The mode is set before listen: until then a connection is refused, so nobody can connect
    // while the permissions are still wider.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(m_path.c_str(), 0600) != 0 || ::listen(m_listen, kMaxConnections) != 0)
        return fail("cannot listen on " + m_path + ": " + std::strerror(errno));
    // Reported only once the socket listens, so the client may connect as soon as it has read the
    // line. Without an activator this is -1, and only the socket is watched.
    m_activator = TakeActivatorReport(FormatInt(::getpid()) + " " + m_path + "\n");
    m_noClientWaitMs = ShortenedByEnvironment(kNoClientWaitVariable, kNoClientWaitMs);
    m_startedAt = Now();
    // The thread gets a copy of the descriptor, which it may set to -1 for itself; the member
    // keeps the number for StopListening to close.
    m_acceptor = std::thread([this, activator = m_activator] { Accept(activator); });
    return true;
}

void LocalServer::Accept(int activator)
{
    using Clock = std::chrono::steady_clock;
    auto nextCheck = Clock::now() + std::chrono::seconds(1);
    for (;;)
    {
        // Tested on each round and not only after a timeout, so a stream of connections cannot
        // hold off the idle check.
        if (Clock::now() >= nextCheck)
        {
            nextCheck = Clock::now() + std::chrono::seconds(1);
            // The weak token tells whether the server has been stopped since the post; `this` is
            // used only while the token lives. Check and call both run on the owner thread, so
            // Stop cannot come in between.
            m_owner->Post(
                [this, token = std::weak_ptr<int>(m_token)]
                {
                    if (!token.expired())
                        CheckIdle();
                });
        }
        // The activator's end of the pipe closing shows as an error on this end.
        pollfd ready[2] = {{m_listen, POLLIN, 0}, {activator, 0, 0}};
        const auto untilCheck =
            std::chrono::ceil<std::chrono::milliseconds>(nextCheck - Clock::now()).count();
        // A negative timeout would wait without end, so a check that is overdue is clamped to 0.
        // Without an activator the second entry is left out.
        const int polled =
            ::poll(ready, activator >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(untilCheck, 0)));
        if (polled < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (polled == 0)
            continue;
        // No events are asked for on the pipe, but poll reports errors and hang-ups regardless.
        if (activator >= 0 && ready[1].revents != 0)
        {
            // Left in the set, the closed pipe would make each further poll return at once.
            activator = -1;
            m_owner->Post(
                [this, token = std::weak_ptr<int>(m_token)]
                {
                    if (!token.expired())
                        ActivatorGone();
                });
        }
        if (ready[0].revents == 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // StopListening ends the thread this way: its shutdown wakes the poll, and accept then
            // fails on the socket.
            return;
        }
        ucred peer = {};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid())
        {
            RemoteChannel::SendError(fd, E_ACCESSDENIED, "the server serves its own user only");
            ::close(fd);
            continue;
        }
        if (m_connections.load() >= kMaxConnections)
        {
            RemoteChannel::SendError(fd, RPC_E_CALL_REJECTED, "too many connections");
            ::close(fd);
            continue;
        }
        // Counted before the post, so that connections still waiting in the owner's queue count
        // towards the limit.
        ++m_connections;
        const bool posted = m_owner->Post(
            [this, fd, token = std::weak_ptr<int>(m_token)]
            {
                if (token.expired())
                    ::close(fd);
                else
                    OpenChannel(fd);
            });
        if (!posted)
            ::close(fd);
    }
}

void LocalServer::OpenChannel(int fd)
{
    const std::shared_ptr<RemoteChannel> channel = RemoteChannel::Open(fd, m_limits);
    if (!channel)
    {
        --m_connections;
        return;
    }
    channel->SetCreateHandler([this](const CLSID& clsid, const IID& iid, ComPtr<IDispatch>* object)
                              { return Create(clsid, iid, object); });
    // The raw pointer serves only for comparison. A shared pointer in the channel's own observer
    // would make the channel keep itself alive.
    RemoteChannel* raw = channel.get();
    channel->SetObservers([this] { CheckReleased(); },
                          [this, raw]
                          {
                              --m_connections;
                              std::erase_if(m_channels,
                                            [raw](const auto& held) { return held.get() == raw; });
                          });
    // From here on this list keeps the channel alive, until the closing observer takes it out.
    m_channels.push_back(channel);
}

HRESULT LocalServer::Create(const CLSID& clsid, const IID& iid, ComPtr<IDispatch>* object)
{
    // Single use: the one object this process serves has been made.
    if (m_created)
        return CO_E_SERVER_STOPPING;
    // The registry may know more classes than this server offers, so the offered ones are checked
    // first.
    if (std::find(m_classes.begin(), m_classes.end(), clsid) == m_classes.end())
        return REGDB_E_CLASSNOTREG;
    HRESULT hr = m_registry.CreateInstance(clsid, object);
    if (SUCCEEDED(hr))
    {
        // The query only tests that the object has the interface asked for; the reference it gives
        // is dropped again, and the caller gets the dispatch pointer.
        ComPtr<IUnknown> asked;
        hr = (*object)->QueryInterface(iid, asked.PutVoid());
    }
    if (FAILED(hr))
    {
        // The object goes and `m_created` stays false, so a client may try again after a failure.
        object->Reset();
        return hr;
    }
    m_created = true;
    // Ends the accepting of further clients and closes the activator's pipe; channels that are
    // open stay open.
    StopListening();
    return S_OK;
}

void LocalServer::CheckIdle()
{
    const auto idle = std::chrono::milliseconds(kIdleConnectionMs);
    // Closing a channel makes its observer erase it from the member list, so the loop runs over a
    // copy.
    const std::vector<std::shared_ptr<RemoteChannel>> channels = m_channels;
    // A channel that holds objects is kept however long it is quiet; only one holding nothing can
    // time out.
    for (const auto& channel : channels)
        if (channel->HeldCount() == 0 && channel->IdleFor() >= idle)
            channel->CloseWithError(RPC_E_TIMEOUT, "the connection was idle for too long");
    // A server nobody has used is ended as if its activator had gone. The flag set by that keeps
    // this from happening again at the next check.
    if (!m_created && !m_activatorGone && Now() - m_startedAt >= std::chrono::milliseconds(m_noClientWaitMs))
    {
        qWarning("No client has made an object of this server within %s s: it ends.",
                 FormatShortest(m_noClientWaitMs / 1000.0).c_str());
        ActivatorGone();
    }
}

void LocalServer::ActivatorGone()
{
    m_activatorGone = true;
    CheckReleased();
}

void LocalServer::CheckReleased()
{
    // A server that has just started holds no objects either; without this test it would count as
    // finished before its client had connected.
    if (!m_created && !m_activatorGone)
        return;
    for (const auto& channel : m_channels)
        if (channel->HeldCount() > 0)
            return;
    // May run more than once, since each later check that finds nothing held calls it again.
    if (m_lastReleased)
        m_lastReleased();
}

void LocalServer::StopListening()
{
    // The order matters: shutdown wakes the acceptor, join waits for it, and only then are the
    // descriptors closed. Closed earlier, their numbers could be given to other files while the
    // acceptor still used them.
    if (m_listen >= 0)
        ::shutdown(m_listen, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    if (m_listen >= 0)
    {
        ::close(m_listen);
        ::unlink(m_path.c_str());
    }
    // With the members back at -1 a second call does nothing, which Stop relies on after Create
    // has already stopped the listening.
    m_listen = -1;
    m_folders.Release();
    if (m_activator >= 0)
        ::close(m_activator);
    m_activator = -1;
}

void LocalServer::Stop()
{
    // Has to come first: the acceptor reads `m_token`, so it must have ended before the token is
    // replaced.
    StopListening();
    // Dropping the token turns work still in the owner's queue into no-ops; a connection waiting
    // there is just closed.
    m_token.reset();
    m_token = std::make_shared<int>(0);
    // Closing tells the observers, which take the channel out of the list.
    const std::vector<std::shared_ptr<RemoteChannel>> channels = m_channels;
    for (const auto& channel : channels)
        channel->Close();
    m_channels.clear();
}

void LocalServer::ReportFailureToActivator(const std::string& reason)
{
    // Keeps the line within what the reader takes: 2 + 400 + 1 = 403 characters, below its 512. A
    // newline inside the reason would end the report early.
    std::string line = reason.substr(0, 400);
    std::replace(line.begin(), line.end(), '\n', ' ');
    // The variable is gone once a report has been made, so after a Start that has reported this
    // writes nothing.
    const int fd = TakeActivatorReport("- " + line + "\n");
    if (fd >= 0)
        ::close(fd);
}

// --- Client ---

HRESULT CLSIDFromRegisteredProgID(std::string_view progId, CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    std::string name(progId);
    // A ProgID without a version may name its current one: if "App.Doc" has the CurVer
    // "App.Doc.2", the class id is read from "App.Doc.2". Only one such step is followed.
    const std::string current = DefaultValue(kClassesKey + name + "\\CurVer");
    if (!current.empty())
        name = current;
    // A missing key gives an empty text, which Parse rejects, so an unknown name and a malformed
    // class id end in the same error.
    const std::optional<Guid> found = Guid::Parse(DefaultValue(kClassesKey + name + "\\CLSID"));
    if (!found)
        return CO_E_CLASSSTRING;
    *clsid = *found;
    return S_OK;
}

std::string RegisteredLocalServer(const CLSID& clsid)
{
    std::string program =
        DefaultValue(kClassesKey + std::string("CLSID\\") + clsid.ToString() + "\\LocalServer32");
    // Only a pair of quotes around the whole value is removed. The rest is taken as the program's
    // path, not split into arguments. The length test keeps a single quote from counting as both
    // ends.
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
        program = program.substr(1, program.size() - 2);
    return program;
}

HRESULT CoCreateInstance(const CLSID& clsid, DWORD context, const IID& iid, void** object,
                         ClassRegistry& registry)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The in-process class wins when both contexts are allowed. One the registry does not know
    // falls through to the local server, if that is allowed too.
    if ((context & CLSCTX_INPROC_SERVER) && registry.Describe(clsid, nullptr))
        return registry.CreateInstance(clsid, iid, object);
    if (context & CLSCTX_LOCAL_SERVER)
        return ActivateLocalServer(clsid, iid, object);
    return REGDB_E_CLASSNOTREG;
}
