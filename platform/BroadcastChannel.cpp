#include "platform/BroadcastChannel.h"

#include "platform/DataFolders.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/Window.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// A socket path must fit the system's address (108 bytes with the terminator).
constexpr std::size_t kMaxSocketPath = 100;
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

std::string BroadcastChannel::InstancesFolder()
{
    const std::string folder = DataHomeFolder() + "instances/";
    if (folder.size() + 12 <= kMaxSocketPath)
        return folder;
    // A data home too deep for a socket address: a private folder in the temporary folder, named after
    // the user and the data home.
    return FormatString("%s/tolvane-%u-%s/", FromQString(QDir::tempPath()).c_str(),
                        static_cast<unsigned>(getuid()), DataHomeDigest().c_str());
}

bool BroadcastChannel::Start()
{
    Stop();
    if (!IsProcessChannel() && (m_fixedName.empty() || m_fixedName.find_first_of("/\\\t\n") != std::string::npos))
        return false;
    BroadcastChannel* none = nullptr;
    if (IsProcessChannel() && !g_listening.compare_exchange_strong(none, this))
        return false;
    const std::string folder = InstancesFolder();
    std::error_code error;
    fs::create_directories(folder, error);
    fs::permissions(folder, fs::perms::owner_all, error);
    m_instanceName = IsProcessChannel() ? FormatInt(getpid()) : m_fixedName;
    const QString path = ToQString(folder + m_instanceName);
    // A socket of an earlier process with the same id is dead by now.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path))
    {
        delete m_server;
        m_server = nullptr;
        if (IsProcessChannel())
            g_listening.store(nullptr);
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &BroadcastChannel::Accept);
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
    m_server->close();
    delete m_server;
    m_server = nullptr;
    if (IsProcessChannel())
        g_listening.store(nullptr);
}

bool BroadcastChannel::IsListening() const
{
    return m_server && m_server->isListening();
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
    for (const fs::directory_entry& entry : fs::directory_iterator(InstancesFolder(), error))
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
        socket.write(line);
        if (socket.waitForBytesWritten(kWriteMs) || socket.bytesToWrite() == 0)
            ++reached;
        socket.disconnectFromServer();
    }
    return reached;
}

void BroadcastChannel::Accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection())
    {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this,
                [this, socket]
                {
                    ReadFrom(socket);
                    socket->deleteLater();
                });
        ReadFrom(socket);
    }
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
