#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <string>

class QLocalServer;
class QLocalSocket;

// Local sockets that only this user can reach. A socket lives in a folder of this user's that nobody else
// may enter (so nobody else can connect to it, nor put a socket of their own in its place), and every
// connection is checked for the user on its other end, too.

// The user's runtime folder, ending in "/" and short enough for the addresses of the sockets put in it:
// $XDG_RUNTIME_DIR when it is a folder of this user that nobody else may enter, else "run/" in the data
// home (or, when that is too deep, "$TMPDIR/tolvane-<uid>/", or "/tmp/tolvane-<uid>/" when $TMPDIR is too
// deep as well), made when missing and checked the same way. Empty, with the reason, when none is private.
std::string PrivateRuntimeFolder(std::string* error = nullptr);
// Puts `folder` in the place of "/tmp/" for PrivateRuntimeFolder; empty restores "/tmp/".
void SetSystemTemporaryFolderForTest(const std::string& folder);

// Makes `folder` (its parent must exist) when missing, as a folder only this user may enter, and checks
// that it is one: a folder, not a link, of this user, closed to others (a folder of ours that is open to
// others is closed). False, with the reason, when it is not.
bool MakePrivateFolder(const std::string& folder, std::string* error = nullptr);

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

    // Listens at the socket `path`, whose folder must be private (MakePrivateFolder); a socket file left
    // there by a process of ours that ended is replaced.
    bool Listen(const QString& path);
    void Close();
    bool IsListening() const;
    int ClientCount() const { return m_clients; }

private:
    void Accept();
    void Admit(QLocalSocket* client);

    QLocalServer* m_server = nullptr;
    ClientHandler m_onClient;
    Limits m_limits;
    int m_clients = 0;
};
