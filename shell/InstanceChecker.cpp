#include "shell/InstanceChecker.h"

#include "platform/DataFolders.h"
#include "platform/StringConv.h"
#include "platform/Window.h"

#include <QApplication>
#include <QLocalServer>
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
    std::unique_ptr<QLocalServer> server;
    QPointer<QWidget> window;
    std::uint32_t handle = 0;
};

std::unique_ptr<FirstInstance>& Holder()
{
    static std::unique_ptr<FirstInstance> holder;
    return holder;
}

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
    for (int i = 0; i < 4; ++i)
        handle |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return handle;
}
} // namespace

CInstanceChecker::CInstanceChecker(QString instanceName) : m_instanceName(std::move(instanceName)) {}

CInstanceChecker::~CInstanceChecker() = default;

QString CInstanceChecker::ServerName() const
{
    return QStringLiteral("CInstanceChecker_MMF_") + QCoreApplication::applicationName() + m_instanceName +
           QLatin1Char('_') + ToQString(DataHomeDigest());
}

void CInstanceChecker::ResetFirstInstance()
{
    const std::lock_guard lock(s_lock);
    Holder().reset();
}

bool CInstanceChecker::PreviousInstanceRunning()
{
    m_previous = std::make_unique<QLocalSocket>();
    m_previous->connectToServer(ServerName());
    if (m_previous->waitForConnected(kAnswerWaitMs))
        return true;
    m_previous.reset();
    return false;
}

bool CInstanceChecker::TrackFirstInstanceRunning(QWidget* window)
{
    if (PreviousInstanceRunning())
        return false;
    auto first = std::make_unique<FirstInstance>();
    first->server = std::make_unique<QLocalServer>();
    // A socket file left by a program that crashed would refuse the name.
    QLocalServer::removeServer(ServerName());
    if (!first->server->listen(ServerName()))
        return false;
    first->window = window ? window : QApplication::activeWindow();
    first->handle = first->window ? FindWindowHandle(first->window).id : 0;
    FirstInstance* published = first.get();
    QObject::connect(first->server.get(), &QLocalServer::newConnection, first->server.get(),
                     [published]
                     {
                         while (QLocalSocket* client = published->server->nextPendingConnection())
                         {
                             QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
                             QObject::connect(client, &QLocalSocket::readyRead, client,
                                              [published, client]
                                              {
                                                  if (!client->readAll().contains(kActivateRequest))
                                                      return;
                                                  std::uint32_t handle = 0;
                                                  QPointer<QWidget> window;
                                                  {
                                                      const std::lock_guard lock(s_lock);
                                                      handle = published->handle;
                                                      window = published->window;
                                                  }
                                                  if (window)
                                                  {
                                                      if (window->isMinimized())
                                                          window->showNormal();
                                                      window->raise();
                                                      window->activateWindow();
                                                  }
                                                  client->write(HandleBytes(handle));
                                                  client->flush();
                                              });
                         }
                     });
    const std::lock_guard lock(s_lock);
    Holder() = std::move(first);
    return true;
}

std::uint32_t CInstanceChecker::ActivatePreviousInstance()
{
    if (!m_previous)
        return 0;
    std::unique_ptr<QLocalSocket> socket = std::move(m_previous);
    socket->write(&kActivateRequest, 1);
    if (!socket->waitForBytesWritten(kAnswerWaitMs))
        return 0;
    QByteArray answer;
    while (answer.size() < 4 && socket->waitForReadyRead(kAnswerWaitMs))
        answer += socket->readAll();
    socket->disconnectFromServer();
    return answer.size() >= 4 ? HandleOf(answer) : 0;
}
