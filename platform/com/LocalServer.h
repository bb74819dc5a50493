#pragma once

#include "platform/RuntimeFolder.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/RemoteChannel.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class Dispatcher;

// Where an object is created: in this process, or by a program of its own (a local server).
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;

// The environment variable that tells a program started by activation on which descriptor it reports
// where it listens.
inline constexpr char kActivationVariable[] = "TOLVANE_ACTIVATION_FD";
// The environment variable that shortens a server's kEventCallTimeoutMs (whole milliseconds; a longer time
// or anything else is ignored).
inline constexpr char kEventCallTimeoutVariable[] = "TOLVANE_EVENT_CALL_TIMEOUT_MS";

// Serves classes of a registry to clients in other processes, one client per process: the first object
// created ends the listening (a second client starts a program of its own). It listens on a socket in the
// private runtime folder (PrivateSocketPath); a connection of another user is refused, as is one beyond a
// few at a time.
// Everything but accepting runs on the thread that starts it, which must be entered into the layer.
class LocalServer
{
public:
    // How long an event call to a client may take before the client counts as gone.
    static constexpr int kEventCallTimeoutMs = 30000;
    // A connection that has made no object is closed once no whole message has arrived on it for this
    // long, whatever bytes of one it sent.
    static constexpr int kIdleConnectionMs = 10000;
    // A server that no client has made an object of within this time ends, as when its activator goes.
    // A shorter wait, in milliseconds, may be asked for in this variable (tests of the program do); a
    // longer one is not taken.
    static constexpr int kNoClientWaitMs = 60000;
    static constexpr char kNoClientWaitVariable[] = "TOLVANE_NO_CLIENT_WAIT_MS";

    // The limits of a server's connections: event calls to a client take at most kEventCallTimeoutMs, or
    // the shorter time kEventCallTimeoutVariable names.
    static RemoteChannel::Limits ServerLimits();

    LocalServer(ClassRegistry& registry, std::vector<CLSID> classes,
                RemoteChannel::Limits limits = ServerLimits());
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // False, with the reason, when the socket cannot be set up. In a program started by activation it
    // then reports the socket to the activator and watches it: an activator that goes before an object has
    // been created (it died, or gave up) leaves no client, as when the last client lets go.
    bool Start(std::string* error);
    // Ends the listening and every connection.
    void Stop();
    const std::string& SocketPath() const { return m_path; }
    // Called on the owning thread when the clients hold no object of this server any more, after one was
    // created (the last client released it, or its connection ended) or after the activator went without
    // one.
    void SetLastReleased(std::function<void()> callback) { m_lastReleased = std::move(callback); }
    bool IsListening() const { return m_listen >= 0; }
    std::size_t ConnectionCount() const { return m_channels.size(); }
    // Run about once a second while listening (owning thread): closes the connections that hold no
    // object and have sent no whole message for kIdleConnectionMs, and gives up on a client when none has
    // made an object within kNoClientWaitMs, as when the activator goes.
    void CheckIdle();

    // In a program started by activation that cannot serve: tells the activator why there will be no
    // socket and forgets the variable. Nothing otherwise.
    static void ReportFailureToActivator(const std::string& reason);

    static constexpr int kMaxConnections = 4;

private:
    void Accept(int activator);
    void ActivatorGone();
    void OpenChannel(int fd);
    void StopListening();
    HRESULT Create(const CLSID& clsid, const IID& iid, ComPtr<IDispatch>* object);
    void CheckReleased();
    std::chrono::steady_clock::time_point Now() const;

    ClassRegistry& m_registry;
    const std::vector<CLSID> m_classes;
    const RemoteChannel::Limits m_limits;
    std::shared_ptr<Dispatcher> m_owner;
    std::shared_ptr<int> m_token = std::make_shared<int>(0);
    std::string m_path;
    SocketFolderHold m_folders;
    int m_listen = -1;
    // The activator's report pipe, kept open while the activator waits for its object.
    int m_activator = -1;
    bool m_activatorGone = false;
    std::thread m_acceptor;
    std::atomic<int> m_connections{0};
    std::vector<std::shared_ptr<RemoteChannel>> m_channels;
    std::function<void()> m_lastReleased;
    bool m_created = false;
    std::chrono::steady_clock::time_point m_startedAt;
    int m_noClientWaitMs = kNoClientWaitMs;
};

// The class a ProgID names in the registry store's classes (following CurVer once); CO_E_CLASSSTRING when
// it is not registered.
HRESULT CLSIDFromRegisteredProgID(std::string_view progId, CLSID* clsid);
// The program registered to serve a class (its LocalServer32 value, without quotes); empty when none is.
std::string RegisteredLocalServer(const CLSID& clsid);

// Starts a local server program as activation does (detached, with "-Embedding", its standard input
// empty and its output in "automation-server.log" of the data home) and waits until it reports its
// process id and socket; false when it does not start or report in time, or reports that it cannot
// serve (`failure`, when given, then says why). `activator` is the caller's end of the report pipe: the
// server waits for an object to be created while it is open, so the caller closes it once it holds one
// (or gives up).
bool LaunchLocalServer(const std::string& program, pid_t* pid, std::string* socketPath, int* activator,
                       std::string* failure = nullptr);

// Creates an object: in process from `registry` when the context allows it and the class is there, else,
// when the context allows it, from the program registered as the class's local server. Activation starts
// that program with "-Embedding" (a process of its own for each object), waits until it listens, connects
// and hands back a proxy whose calls and events travel to it. The calling thread must be entered into the
// layer; its dispatcher delivers the object's events. REGDB_E_CLASSNOTREG when no server is registered,
// CO_E_SERVER_EXEC_FAILURE when the program does not start or report (with error information that says
// why when the program told).
HRESULT CoCreateInstance(const CLSID& clsid, DWORD context, const IID& iid, void** object,
                         ClassRegistry& registry = DefaultClassRegistry());
template <class T>
HRESULT CoCreateInstance(const CLSID& clsid, DWORD context, ComPtr<T>* object,
                         ClassRegistry& registry = DefaultClassRegistry())
{
    return object ? CoCreateInstance(clsid, context, T::kIid, object->PutVoid(), registry) : E_POINTER;
}
