#pragma once

#include "platform/RuntimeFolder.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <string>

class QLocalServer;
class QLocalSocket;

// Local sockets that only this user can reach: each lies where RuntimeFolder.h says, and every connection
// is checked for the user on its other end, too.

// True when the process at the other end of the connected local socket `descriptor` runs as this user.
bool PeerIsThisUser(qintptr descriptor);

// A local server that takes connections of this user only, holds no more than a bound number of them at a
// time, and drops one that stays idle for too long. Connections beyond the bound, of other users, or that
// fall idle are closed by the server.
class PrivateLocalServer : public QObject
{
public:
    struct Limits
    {
        int maxClients = 8;
        std::chrono::milliseconds idle = std::chrono::seconds(10);
    };
    using ClientHandler = std::function<void(QLocalSocket*)>;

    // `onClient` gets each accepted connection; the connection belongs to the server, which deletes it
    // once it is closed.
    PrivateLocalServer(ClientHandler onClient, Limits limits, QObject* parent = nullptr);
    PrivateLocalServer(ClientHandler onClient, QObject* parent = nullptr);
    ~PrivateLocalServer() override;

    // Listens at the socket `path`, holding its folders (SocketFolderHold) until Close; a socket file left
    // there by a process of ours that ended is replaced.
    bool Listen(const SocketPath& path);
    void Close();
    bool IsListening() const;
    int ClientCount() const { return m_clients; }

private:
    void Accept();
    void Admit(QLocalSocket* client);

    QLocalServer* m_server = nullptr;
    SocketFolderHold m_folders;
    ClientHandler m_onClient;
    Limits m_limits;
    int m_clients = 0;
};
