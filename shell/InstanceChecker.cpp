/*
 * Finds out over a local socket whether another instance already listens, and asks it to come
 * forward. TrackFirstInstanceRunning probes with PreviousInstanceRunning and, finding nobody,
 * starts a server kept in the process-wide Holder. A later instance calls PreviousInstanceRunning,
 * which keeps the connection, and then ActivatePreviousInstance, which sends one request byte and
 * reads back a four-byte window handle. The published window and handle are read under s_lock.
 */
#include "shell/InstanceChecker.h"

#include "platform/DataFolders.h"
#include "platform/FileNames.h"
#include "platform/PrivateLocalServer.h"
#include "platform/StringConv.h"
#include "platform/Window.h"

#include <QApplication>
#include <QLocalSocket>
#include <QPointer>
#include <QWidget>

std::mutex CInstanceChecker::s_lock;

namespace
{
constexpr int kAnswerWaitMs = 2000;
constexpr char kActivateRequest = 'A';

// The first instance's server and the window it publishes.
struct FirstInstance
{
    std::unique_ptr<PrivateLocalServer> server;
    QPointer<QWidget> window;
    std::uint32_t handle = 0;
};

std::unique_ptr<FirstInstance>& Holder()
{
    static std::unique_ptr<FirstInstance> holder;
    return holder;
}

// The handle travels lowest byte first, whatever the machine's byte order: 0x01020304 is sent as
// 04 03 02 01. HandleOf reverses this and needs at least four bytes.
QByteArray HandleBytes(std::uint32_t handle)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((handle >> (8 * i)) & 0xFF);
    return bytes;
}

std::uint32_t HandleOf(const QByteArray& bytes)
{
    std::uint32_t handle = 0;
    // Going through unsigned char keeps a byte such as 0xF0 from being sign-extended, which would
    // set all the higher bits of the handle.
    for (int i = 0; i < 4; ++i)
        handle |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return handle;
}
} // namespace

CInstanceChecker::CInstanceChecker(QString instanceName) : m_instanceName(std::move(instanceName))
{
}

CInstanceChecker::~CInstanceChecker() = default;

QString CInstanceChecker::ServerName() const
{
    return ToQString(ServerPath().Text());
}

SocketPath CInstanceChecker::ServerPath() const
{
    const QString digest = ToQString(DataHomeDigest());
    const QString name = QStringLiteral("CInstanceChecker_MMF_") + QCoreApplication::applicationName() +
                         m_instanceName + QLatin1Char('_') + digest;
    SocketPath path =
        IsUsableFileName(FromQString(name)) ? PrivateSocketPath(FromQString(name)) : SocketPath();
    // A name that is no file name of the folder, or too long for an address, is known by its digest.
    if (path.IsEmpty())
        path = PrivateSocketPath(FromQString(QStringLiteral("CInstanceChecker_MMF_") +
                                             QString::number(qHash(name.toUtf8()), 16) + QLatin1Char('_') +
                                             digest));
    return path;
}

void CInstanceChecker::SetClientLimits(int maxClients, std::chrono::milliseconds idle)
{
    m_maxClients = maxClients;
    m_idle = idle;
}

void CInstanceChecker::ResetFirstInstance()
{
    const std::lock_guard lock(s_lock);
    Holder().reset();
}

bool CInstanceChecker::PreviousInstanceRunning()
{
    // Dropping the earlier connection first means that a failed probe leaves m_previous empty, and
    // ActivatePreviousInstance then returns 0.
    m_previous.reset();
    const QString name = ServerName();
    if (name.isEmpty())
        return false;
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(name);
    // Only a first instance of this user counts.
    if (!socket->waitForConnected(kAnswerWaitMs) || !PeerIsThisUser(socket->socketDescriptor()))
        return false;
    m_previous = std::move(socket);
    return true;
}

// False covers more than an earlier instance: it is also returned when there is no usable socket
// path or when listening fails.
bool CInstanceChecker::TrackFirstInstanceRunning(QWidget* window)
{
    if (PreviousInstanceRunning())
        return false;
    const SocketPath path = ServerPath();
    if (path.IsEmpty())
        return false;
    auto first = std::make_unique<FirstInstance>();
    // The answer callback keeps this raw pointer. Moving the unique_ptr into Holder later does not
    // move the object itself, so the pointer stays good while the holder keeps it.
    FirstInstance* published = first.get();
    const auto answer = [published](QLocalSocket* client)
    {
        QObject::connect(client, &QLocalSocket::readyRead, client,
                         [published, client]
                         {
                             // Data without the request byte gets no answer and leaves the
                             // connection open.
                             if (!client->readAll().contains(kActivateRequest))
                                 return;
                             std::uint32_t handle = 0;
                             QPointer<QWidget> window;
                             {
                                 // The lock covers only the copying. Restoring and raising the
                                 // window happen after it is released, so window code does not run
                                 // with s_lock held.
                                 const std::lock_guard lock(s_lock);
                                 handle = published->handle;
                                 window = published->window;
                             }
                             // The window may have been destroyed since it was published; the
                             // stored handle is sent all the same.
                             if (window)
                             {
                                 if (window->isMinimized())
                                     window->showNormal();
                                 window->raise();
                                 window->activateWindow();
                             }
                             // One request, one answer: the connection ends once the answer is out.
                             client->write(HandleBytes(handle));
                             client->disconnectFromServer();
                         });
    };
    first->server =
        std::make_unique<PrivateLocalServer>(answer, PrivateLocalServer::Limits{m_maxClients, m_idle});
    // A socket file left by a program of ours that crashed is replaced.
    if (!first->server->Listen(path))
        return false;
    first->window = window ? window : QApplication::activeWindow();
    first->handle = first->window ? FindWindowHandle(first->window).id : 0;
    const std::lock_guard lock(s_lock);
    Holder() = std::move(first);
    return true;
}

// Uses up the kept connection: a second call returns 0 until PreviousInstanceRunning has succeeded
// again.
std::uint32_t CInstanceChecker::ActivatePreviousInstance()
{
    if (!m_previous)
        return 0;
    std::unique_ptr<QLocalSocket> socket = std::move(m_previous);
    socket->write(&kActivateRequest, 1);
    if (!socket->waitForBytesWritten(kAnswerWaitMs))
        return 0;
    QByteArray answer;
    // A local socket is a byte stream, so the four bytes may come in pieces. Each wait has its own
    // time limit, and a shorter answer counts as none.
    while (answer.size() < 4 && socket->waitForReadyRead(kAnswerWaitMs))
        answer += socket->readAll();
    socket->disconnectFromServer();
    return answer.size() >= 4 ? HandleOf(answer) : 0;
}
