/*
 * Accepts local socket connections of the running user, up to a limit, and hands each to a
 * callback. Listen opens the socket, Accept drains what is waiting, and Admit checks, counts and
 * wires up each connection. An IdleWatch then closes a connection on which no data moves for the
 * set time.
 */
#include "platform/PrivateLocalServer.h"

#include "platform/WindowTimer.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

bool PeerIsThisUser(qintptr descriptor)
{
    // The ids come from the kernel, not from data the peer sends. A negative descriptor or a
    // failed query counts as another user.
    ucred peer = {};
    socklen_t size = sizeof peer;
    return descriptor >= 0 &&
           ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == ::geteuid();
}

namespace
{
// The idle limit of one connection, on the window timers' clock: once it passes without a restart, the
// connection is closed.
class IdleWatch : public QObject
{
public:
    IdleWatch(QLocalSocket* client, std::chrono::milliseconds idle)
        : QObject(client), m_intervalMs(static_cast<unsigned>(idle.count()))
    {
        // The watch is a child of the client, so the captured pointer is good for as long as the
        // timer exists.
        m_timer = CurrentTimerClock().CreateTimer(this,
                                                  [client]
                                                  {
                                                      client->abort();
                                                      // Not deleted on the spot, as the client owns the
                                                      // timer whose callback is still running.
                                                      client->deleteLater();
                                                  });
        Restart();
    }
    void Restart() { m_timer->Start(m_intervalMs); }

private:
    unsigned m_intervalMs;
    std::unique_ptr<WindowTimer> m_timer;
};
} // namespace

PrivateLocalServer::PrivateLocalServer(ClientHandler onClient, Limits limits, QObject* parent)
    : QObject(parent), m_onClient(std::move(onClient)), m_limits(limits)
{
}

PrivateLocalServer::PrivateLocalServer(ClientHandler onClient, QObject* parent)
    : PrivateLocalServer(std::move(onClient), Limits(), parent)
{
}

PrivateLocalServer::~PrivateLocalServer()
{
    // Done while the members still exist, because each connection destroyed here lowers m_clients.
    Close();
}

bool PrivateLocalServer::Listen(const SocketPath& path)
{
    Close();
    if (!m_folders.Take(path))
        return false;
    const QString name = QString::fromStdString(path.Text());
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    // Has to be set before listen, which creates the socket with these rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name))
    {
        Close();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &PrivateLocalServer::Accept);
    return true;
}

void PrivateLocalServer::Close()
{
    if (m_server)
    {
        // Closing removes the socket file. The connections are the server's children and go with it.
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    m_folders.Release();
}

bool PrivateLocalServer::IsListening() const
{
    return m_server && m_server->isListening();
}

void PrivateLocalServer::Accept()
{
    while (QLocalSocket* client = m_server->nextPendingConnection())
        Admit(client);
}

void PrivateLocalServer::Admit(QLocalSocket* client)
{
    if (m_clients >= m_limits.maxClients || !PeerIsThisUser(client->socketDescriptor()))
    {
        client->abort();
        client->deleteLater();
        return;
    }
    ++m_clients;
    // Counts down on destruction, not on disconnecting, so a closed connection keeps its place
    // until it is deleted.
    connect(client, &QObject::destroyed, this, [this] { --m_clients; });
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    auto* idle = new IdleWatch(client, m_limits.idle);
    connect(client, &QLocalSocket::readyRead, idle, &IdleWatch::Restart);
    connect(client, &QLocalSocket::bytesWritten, idle, &IdleWatch::Restart);
    if (m_onClient)
        m_onClient(client);
}
