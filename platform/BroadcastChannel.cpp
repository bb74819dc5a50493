#include "platform/BroadcastChannel.h"

#include "platform/DataFolders.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/PrivateLocalServer.h"
#include "platform/StringConv.h"
#include "platform/Window.h"

#include <QLocalSocket>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// The room an instance's name has in its socket's path: a process id, or the name of an instance within a
// process.
constexpr std::size_t kMaxInstanceName = 12;
constexpr int kConnectMs = 500;
constexpr int kWriteMs = 1000;
// A longer line is not ours; the connection is dropped.
constexpr qsizetype kMaxLine = 4096;

// The socket is named after the process, so one channel per process listens at a time.
std::atomic<BroadcastChannel*> g_listening{nullptr};

template <class T> bool ParseWhole(const QByteArray& text, T& value)
{
    const char* end = text.constData() + text.size();
    const auto [stop, error] = std::from_chars(text.constData(), end, value);
    return error == std::errc() && stop == end && !text.isEmpty();
}

} // namespace

BroadcastChannel::BroadcastChannel(QObject* parent) : QObject(parent)
{
}

BroadcastChannel::BroadcastChannel(std::string instanceName, Receiver receiver, QObject* parent)
    : QObject(parent), m_fixedName(std::move(instanceName)), m_receiver(std::move(receiver))
{
}

BroadcastChannel::~BroadcastChannel()
{
    Stop();
}

SocketPath BroadcastChannel::InstanceSocket(const std::string& name)
{
    // In the data home, where every start on it looks; in the user's private runtime folder, in a folder
    // named after the data home, when the data home is too deep for a socket address. The longest name
    // decides, so that every instance takes the same folder.
    const std::string longest(kMaxInstanceName, '0');
    SocketPath path = SocketPathUnder(DataHomeFolder(), "instances/" + longest);
    if (path.IsEmpty())
        path = PrivateSocketPath("instances-" + DataHomeDigest() + "/" + longest);
    return path.IsEmpty() || name.size() > kMaxInstanceName ? SocketPath() : path.Sibling(name);
}

std::string BroadcastChannel::InstancesFolder()
{
    return FolderPart(InstanceSocket("0").Text());
}

bool BroadcastChannel::Start()
{
    Stop();
    if (!IsProcessChannel() &&
        (m_fixedName.empty() || m_fixedName.find_first_of("/\\\t\n") != std::string::npos))
        return false;
    BroadcastChannel* none = nullptr;
    if (IsProcessChannel() && !g_listening.compare_exchange_strong(none, this))
        return false;
    m_instanceName = IsProcessChannel() ? FormatInt(getpid()) : m_fixedName;
    CreateFolders(DataHomeFolder());
    // Only this user may enter the folder, so nobody else reaches the sockets or puts one there. A socket
    // of an earlier process with the same id is dead by now: Listen replaces it.
    m_server = new PrivateLocalServer([this](QLocalSocket* socket) { Accept(socket); }, this);
    if (!m_server->Listen(InstanceSocket(m_instanceName)))
    {
        delete m_server;
        m_server = nullptr;
        if (IsProcessChannel())
            g_listening.store(nullptr);
        return false;
    }
    if (IsProcessChannel())
        SetInstanceBroadcaster([this](UINT message, WPARAM wParam, LPARAM lParam)
                               { return Broadcast(message, wParam, lParam) >= 0; });
    return true;
}

void BroadcastChannel::Stop()
{
    if (!m_server)
        return;
    if (IsProcessChannel())
        SetInstanceBroadcaster(nullptr);
    m_server->Close();
    delete m_server;
    m_server = nullptr;
    if (IsProcessChannel())
        g_listening.store(nullptr);
}

bool BroadcastChannel::IsListening() const
{
    return m_server && m_server->IsListening();
}

int BroadcastChannel::Broadcast(UINT message, WPARAM wParam, LPARAM lParam)
{
    const std::string name = RegisteredMessageName(message);
    if (name.empty())
        return -1;
    const QByteArray line = ToQString(m_instanceName).toUtf8() + '\t' +
                            ToQString(name).toUtf8().toPercentEncoding() + '\t' +
                            QByteArray::fromStdString(FormatUInt(wParam)) + '\t' +
                            QByteArray::fromStdString(FormatInt(lParam)) + '\n';
    int reached = 0;
    std::error_code error;
    const std::string folder = InstancesFolder();
    if (folder.empty() || !IsPrivateFolder(folder))
        return 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    {
        if (entry.path().filename().string() == m_instanceName || !entry.is_socket(error))
            continue;
        QLocalSocket socket;
        socket.connectToServer(ToQString(entry.path().string()));
        if (!socket.waitForConnected(kConnectMs))
        {
            // Nobody listens there any more: the instance died without cleaning up.
            if (socket.error() == QLocalSocket::ConnectionRefusedError)
                fs::remove(entry.path(), error);
            continue;
        }
        // Whatever listens there must be this user's (only root could have put it there).
        if (!PeerIsThisUser(socket.socketDescriptor()))
            continue;
        socket.write(line);
        if (socket.waitForBytesWritten(kWriteMs) || socket.bytesToWrite() == 0)
            ++reached;
        socket.disconnectFromServer();
    }
    return reached;
}

void BroadcastChannel::Accept(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { ReadFrom(socket); });
    ReadFrom(socket);
}

void BroadcastChannel::ReadFrom(QLocalSocket* socket)
{
    while (socket->canReadLine())
    {
        QByteArray line = socket->readLine(kMaxLine);
        if (line.endsWith('\n'))
            line.chop(1);
        Deliver(line);
    }
    if (socket->bytesAvailable() > kMaxLine)
        socket->abort();
}

void BroadcastChannel::Deliver(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() != 4)
        return;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    if (!ParseWhole(fields[2], wParam) || !ParseWhole(fields[3], lParam))
        return;
    // A message of our own never comes back to us.
    if (FromQString(QString::fromUtf8(fields[0])) == m_instanceName)
        return;
    const std::string name = FromQString(QString::fromUtf8(QByteArray::fromPercentEncoding(fields[1])));
    const UINT message = RegisterWindowMessage(name);
    if (!message)
        return;
    if (m_receiver)
        m_receiver(message, wParam, lParam);
    else
        PostToTopLevelWindows(message, wParam, lParam);
}
