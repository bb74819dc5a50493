#include "platform/PrivateLocalServer.h"

#include "platform/DataFolders.h"
#include "platform/Paths.h"
#include "platform/WindowTimer.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Socket addresses hold 108 bytes; the names put in the folder take up to about 60.
constexpr std::size_t kMaxRuntimeFolder = 44;
constexpr char kSystemTemporaryFolder[] = "/tmp/";

std::string& SystemTemporaryFolder()
{
    static std::string folder = kSystemTemporaryFolder;
    return folder;
}

void SetReason(std::string* error, const std::string& folder, const std::string& why)
{
    if (error)
        *error = "\"" + folder + "\" " + why;
}

// The folder text without its closing separator, so that opening it never follows a link in its place.
std::string WithoutClosingSeparator(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Checks the open folder `fd`; with `close`, a folder of ours that others may enter is closed to them.
bool CheckPrivate(int fd, const std::string& folder, bool close, std::string* error)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
    {
        SetReason(error, folder, std::string("cannot be examined: ") + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode))
    {
        SetReason(error, folder, "is not a folder");
        return false;
    }
    if (info.st_uid != ::geteuid())
    {
        SetReason(error, folder, "belongs to another user (" + std::to_string(info.st_uid) + ")");
        return false;
    }
    if ((info.st_mode & 077) == 0)
        return true;
    if (close && ::fchmod(fd, 0700) == 0)
        return true;
    SetReason(error, folder, "may be entered by other users");
    return false;
}

bool IsPrivateFolder(const std::string& folder, bool close, std::string* error)
{
    const std::string path = WithoutClosingSeparator(folder);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        SetReason(error, folder,
                  errno == ELOOP || errno == ENOTDIR
                      ? std::string("is not a folder")
                      : std::string("cannot be opened: ") + std::strerror(errno));
        return false;
    }
    const bool ok = CheckPrivate(fd, folder, close, error);
    ::close(fd);
    return ok;
}
} // namespace

bool MakePrivateFolder(const std::string& folder, std::string* error)
{
    const std::string path = WithoutClosingSeparator(folder);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    {
        SetReason(error, folder, std::string("cannot be made: ") + std::strerror(errno));
        return false;
    }
    return IsPrivateFolder(folder, true, error);
}

std::string PrivateRuntimeFolder(std::string* error)
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
    {
        // The system's folder is taken as it is or not at all.
        const std::string folder = FolderText(runtime);
        if (folder.size() <= kMaxRuntimeFolder && IsPrivateFolder(folder, false, nullptr))
            return folder;
    }
    // In the data home, where nobody else can make the folder first; in the temporary folder when the
    // data home is too deep for socket addresses, and in the system's own when that is too deep as well:
    // every start of this user on the data home comes to the same folder, and its sockets fit an address.
    const std::string own = DataHomeFolder() + "run/";
    if (own.size() <= kMaxRuntimeFolder && CreateFolders(DataHomeFolder()) && MakePrivateFolder(own, error))
        return own;
    const std::string user = "tolvane-" + std::to_string(::geteuid()) + "/";
    const char* temp = std::getenv("TMPDIR");
    std::string folder = FolderText(temp && *temp == '/' ? temp : SystemTemporaryFolder()) + user;
    if (folder.size() > kMaxRuntimeFolder)
        folder = SystemTemporaryFolder() + user;
    return MakePrivateFolder(folder, error) ? folder : std::string();
}

void SetSystemTemporaryFolderForTest(const std::string& folder)
{
    SystemTemporaryFolder() = folder.empty() ? std::string(kSystemTemporaryFolder) : FolderText(folder);
}

bool PeerIsThisUser(qintptr descriptor)
{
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
        m_timer = CurrentTimerClock().CreateTimer(this,
                                                  [client]
                                                  {
                                                      client->abort();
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
    Close();
}

bool PrivateLocalServer::Listen(const QString& path)
{
    Close();
    if (!IsPrivateFolder(FolderPart(path.toStdString()), false, nullptr))
        return false;
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path))
    {
        Close();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &PrivateLocalServer::Accept);
    return true;
}

void PrivateLocalServer::Close()
{
    if (!m_server)
        return;
    m_server->close();
    // The connections are the server's children and go with it.
    delete m_server;
    m_server = nullptr;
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
    connect(client, &QObject::destroyed, this, [this] { --m_clients; });
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    auto* idle = new IdleWatch(client, m_limits.idle);
    connect(client, &QLocalSocket::readyRead, idle, &IdleWatch::Restart);
    connect(client, &QLocalSocket::bytesWritten, idle, &IdleWatch::Restart);
    if (m_onClient)
        m_onClient(client);
}
