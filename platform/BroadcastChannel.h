#pragma once

#include "platform/RuntimeFolder.h"
#include "platform/WindowMessages.h"

#include <QObject>
#include <functional>
#include <string>

class PrivateLocalServer;
class QLocalSocket;

// Carries registered window messages to the other running instances of the program. Each instance
// listens on a local socket in a folder of its data home (or, where the data home is too deep for a
// socket address, of the user's runtime folder) that only this user may enter (connections of other users
// are refused); a broadcast connects to every other socket there and hands over the message by name, and
// the receiving instance posts it, under its own number for that name, to its top-level windows. The
// sending instance does not receive its own broadcast. Sockets left behind by instances that died are
// removed when a broadcast finds them.
class BroadcastChannel : public QObject
{
public:
    using Receiver = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;

    explicit BroadcastChannel(QObject* parent = nullptr);
    // A channel for one of several instances inside this process: it listens under its own name (letters
    // and digits), hands what arrives to the receiver in place of the top-level windows, and never takes
    // posts to HWND_BROADCAST. Instances of other processes reach it as any other.
    BroadcastChannel(std::string instanceName, Receiver receiver, QObject* parent = nullptr);
    ~BroadcastChannel() override;

    // Starts listening; the process's channel also takes posts to HWND_BROADCAST. False when the socket
    // cannot be set up, or for the process's channel when another one listens already.
    bool Start();
    void Stop();
    bool IsListening() const;

    // Sends a registered message to the other live instances; returns how many were reached, or -1 when
    // the message is not a registered one.
    int Broadcast(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // The folder of the instances' sockets, ending in "/"; empty when there is no private place for them.
    static std::string InstancesFolder();

private:
    // The socket of the instance `name`; empty when it has no place.
    static SocketPath InstanceSocket(const std::string& name);
    void Accept(QLocalSocket* socket);
    void ReadFrom(QLocalSocket* socket);
    void Deliver(const QByteArray& line);

    bool IsProcessChannel() const { return !m_receiver; }

    PrivateLocalServer* m_server = nullptr;
    std::string m_instanceName;
    std::string m_fixedName;
    Receiver m_receiver;
};
