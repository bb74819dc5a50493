#include "platform/RuntimeFolder.h"

#include "platform/DataFolders.h"
#include "platform/Paths.h"
#include "platform/TestRunMark.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The names put in the runtime folder take up to about 56 bytes of an address.
constexpr std::size_t kMaxRuntimeFolder = 44;
constexpr char kSystemTemporaryFolder[] = "/tmp/";
// A folder another program of ours removes while this one makes it is made again, a few times at most.
constexpr int kHoldAttempts = 8;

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

// Whether `info` describes a folder (not a link) of this user's.
bool IsOwnFolder(const struct stat& info, const std::string& folder, std::string* error)
{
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
    return true;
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
    if (!IsOwnFolder(info, folder, error))
        return false;
    if ((info.st_mode & 077) == 0)
        return true;
    if (close && ::fchmod(fd, 0700) == 0)
        return true;
    SetReason(error, folder, "may be entered by other users");
    return false;
}

// Opens the folder itself, never a link in its place; -1, with the reason (and errno), when it cannot.
int OpenFolder(const std::string& folder, std::string* error)
{
    const int fd =
        ::open(WithoutClosingSeparator(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        const int failure = errno;
        SetReason(error, folder,
                  failure == ELOOP || failure == ENOTDIR
                      ? std::string("is not a folder")
                      : std::string("cannot be opened: ") + std::strerror(failure));
        errno = failure;
    }
    return fd;
}

bool CheckFolder(const std::string& folder, bool close, std::string* error)
{
    const int fd = OpenFolder(folder, error);
    if (fd < 0)
        return false;
    const bool ok = CheckPrivate(fd, folder, close, error);
    ::close(fd);
    return ok;
}

// Whether `folder` can be made the private runtime folder: it is missing, or a folder of this user's (one
// open to others is closed when a socket comes into it).
bool CanBePrivate(const std::string& folder, std::string* error)
{
    struct stat info = {};
    if (::lstat(WithoutClosingSeparator(folder).c_str(), &info) == 0)
        return IsOwnFolder(info, folder, error);
    if (errno == ENOENT)
        return true;
    SetReason(error, folder, std::string("cannot be examined: ") + std::strerror(errno));
    return false;
}

// The private runtime folder as the folder `made` (empty, or a name ending in "/") in `base`.
bool ChooseRuntimeFolder(std::string* base, std::string* made, std::string* error)
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
    {
        // The system's folder is taken as it is or not at all.
        const std::string folder = FolderText(runtime);
        if (folder.size() <= kMaxRuntimeFolder && CheckFolder(folder, false, nullptr))
        {
            *base = folder;
            made->clear();
            return true;
        }
    }
    // In the data home, where nobody else can make the folder first; in the temporary folder when the
    // data home is too deep for socket addresses, and in the system's own when that is too deep as well:
    // every start of this user on the data home comes to the same folder, and its sockets fit an address.
    const std::string home = DataHomeFolder();
    const std::string own = "run/";
    if (home.size() + own.size() <= kMaxRuntimeFolder && CreateFolders(home) &&
        CanBePrivate(home + own, error))
    {
        *base = home;
        *made = own;
        return true;
    }
    *made = FallbackRuntimeFolderName();
    const char* temp = std::getenv("TMPDIR");
    *base = FolderText(temp && *temp == '/' ? temp : SystemTemporaryFolder());
    if (base->size() + made->size() > kMaxRuntimeFolder)
        *base = SystemTemporaryFolder();
    return CanBePrivate(*base + *made, error);
}

// Makes the folder when missing, opens it and locks it shared; -1 when it cannot, with `removed` set when
// another program removed it meanwhile (then it may be made again).
int HoldFolder(const std::string& folder, bool* removed, std::string* error)
{
    *removed = false;
    if (::mkdir(WithoutClosingSeparator(folder).c_str(), 0700) != 0 && errno != EEXIST)
    {
        SetReason(error, folder, std::string("cannot be made: ") + std::strerror(errno));
        return -1;
    }
    const int fd = OpenFolder(folder, error);
    if (fd < 0)
    {
        *removed = errno == ENOENT;
        return -1;
    }
    int locked = 0;
    while ((locked = ::flock(fd, LOCK_SH)) != 0 && errno == EINTR)
    {
    }
    struct stat info = {};
    if (locked != 0 || ::fstat(fd, &info) != 0)
    {
        SetReason(error, folder, std::string("cannot be held: ") + std::strerror(errno));
        ::close(fd);
        return -1;
    }
    // A program that released the folder last removed it between our opening and our lock.
    if (info.st_nlink == 0)
    {
        *removed = true;
        ::close(fd);
        return -1;
    }
    if (!CheckPrivate(fd, folder, true, error))
    {
        ::close(fd);
        return -1;
    }
    return fd;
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
    return CheckFolder(folder, true, error);
}

bool IsPrivateFolder(const std::string& folder, std::string* error)
{
    return CheckFolder(folder, false, error);
}

std::string PrivateRuntimeFolder(std::string* error)
{
    std::string base;
    std::string made;
    return ChooseRuntimeFolder(&base, &made, error) ? base + made : std::string();
}

void UsePrivateRuntimeFolderWhenUnset()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return;
    const std::string folder = PrivateRuntimeFolder();
    if (!folder.empty() && MakePrivateFolder(folder))
        ::setenv("XDG_RUNTIME_DIR", WithoutClosingSeparator(folder).c_str(), 1);
}

std::string FallbackRuntimeFolderName()
{
    return WithTestRunMark("tolvane-" + std::to_string(::geteuid())) + "/";
}

void SetSystemTemporaryFolderForTest(const std::string& folder)
{
    SystemTemporaryFolder() = folder.empty() ? std::string(kSystemTemporaryFolder) : FolderText(folder);
}

SocketPath SocketPath::Sibling(std::string_view name) const
{
    return SocketPathUnder(base, FolderPart(below) + std::string(name));
}

SocketPath SocketPathUnder(std::string base, std::string below)
{
    if (below.empty() || base.size() + below.size() > kMaxSocketPath)
        return {};
    return {std::move(base), std::move(below)};
}

SocketPath PrivateSocketPath(std::string_view name, std::string* error)
{
    std::string base;
    std::string made;
    if (!ChooseRuntimeFolder(&base, &made, error))
        return {};
    SocketPath path = SocketPathUnder(base, made + std::string(name));
    if (path.IsEmpty() && error)
        *error = "the socket path is too long for an address: " + base + made + std::string(name);
    return path;
}

SocketFolderHold::~SocketFolderHold()
{
    Release();
}

bool SocketFolderHold::Take(const SocketPath& path, std::string* error)
{
    Release();
    if (path.IsEmpty())
    {
        if (error)
            *error = "there is no path for the socket";
        return false;
    }
    std::vector<std::string> folders;
    for (std::size_t at = path.below.find('/'); at != std::string::npos; at = path.below.find('/', at + 1))
        folders.push_back(path.base + path.below.substr(0, at + 1));
    if (folders.empty())
        return IsPrivateFolder(path.base, error);
    for (int attempt = 0; attempt < kHoldAttempts; ++attempt)
    {
        bool removed = false;
        for (const std::string& folder : folders)
        {
            const int fd = HoldFolder(folder, &removed, error);
            if (fd < 0)
                break;
            m_held.push_back({folder, fd});
        }
        if (m_held.size() == folders.size())
            return true;
        // What was held stays: the program that removed the folder is on its way out, and the next
        // attempt makes it again.
        for (const Held& held : m_held)
            ::close(held.fd);
        m_held.clear();
        if (!removed)
            return false;
    }
    SetReason(error, folders.front(), "was removed each time it was made");
    return false;
}

void SocketFolderHold::Release()
{
    for (auto held = m_held.rbegin(); held != m_held.rend(); ++held)
    {
        // Held by nobody else, no socket comes into the folder before it is gone; one with anything in it
        // stays.
        if (::flock(held->fd, LOCK_EX | LOCK_NB) == 0)
            ::rmdir(WithoutClosingSeparator(held->folder).c_str());
        ::close(held->fd);
    }
    m_held.clear();
}
