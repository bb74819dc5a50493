#include "platform/SharedMemory.h"

#include "platform/DataFolders.h"
#include "platform/NumberText.h"
#include "platform/TestRunMark.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string_view>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Room for the system's limit on a name after the leading "/".
constexpr std::size_t kMaxSystemName = NAME_MAX;
// Where the system keeps the blocks, each a file named as its system name without the leading "/".
constexpr char kBlockFolder[] = "/dev/shm";

std::string UserName()
{
    return FormatString("tolvane-%u", static_cast<unsigned>(getuid()));
}

// Whether the block file `name` of the folder `folder` is this user's and its creator has ended: nobody
// holds its lock. A block is empty until its creator holds it, and so passed over while it is being made.
bool IsOrphan(int folder, const char* name, int fd)
{
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_size <= 0 ||
        info.st_nlink == 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    // Still the file that was examined under its name, not one made since by another start's removal.
    struct stat named = {};
    return fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == info.st_dev &&
           named.st_ino == info.st_ino;
}

// Whether the process `pid` has the file `path` open (but for its descriptor `skipFd`) or mapped.
bool ProcessUses(const std::string& pid, const std::string& path, int skipFd)
{
    bool uses = false;
    const std::string fds = "/proc/" + pid + "/fd";
    if (DIR* links = opendir(fds.c_str()))
    {
        const std::string skipped = FormatInt(skipFd);
        while (const dirent* link = readdir(links))
        {
            char target[PATH_MAX];
            const ssize_t length = readlinkat(dirfd(links), link->d_name, target, sizeof(target) - 1);
            if (skipped != link->d_name && length > 0 &&
                std::string_view(target, static_cast<std::size_t>(length)) == path)
            {
                uses = true;
                break;
            }
        }
        closedir(links);
    }
    std::ifstream maps("/proc/" + pid + "/maps");
    for (std::string line; !uses && std::getline(maps, line);)
        uses = line.ends_with(" " + path);
    return uses;
}

// Whether a process has the block file `path` open or mapped, this one apart from its descriptor `ownFd`: a
// program that holds no lock on its blocks (one of an earlier version) still uses them. Only this user's
// processes can be seen, and only they can have this user's blocks open.
bool IsInUse(const std::string& path, int ownFd)
{
    DIR* processes = opendir("/proc");
    if (!processes)
        return true;
    const std::string self = FormatInt(getpid());
    bool used = false;
    while (const dirent* process = readdir(processes))
    {
        const std::string pid = process->d_name;
        if (pid.find_first_not_of("0123456789") == std::string::npos &&
            ProcessUses(pid, path, pid == self ? ownFd : -1))
        {
            used = true;
            break;
        }
    }
    closedir(processes);
    return used;
}

bool IsPlainNameChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

} // namespace

SharedMemory::~SharedMemory()
{
    Close();
}

std::string SharedMemory::SystemName(std::string_view name)
{
    // The user and a digest of the data home keep installations and tests apart (and a test run's mark
    // tells its blocks from those of any other run); every other character than letters, digits, ".", "_"
    // and "-" is escaped as %XX, so distinct names stay distinct.
    std::string result = "/" + WithTestRunMark(UserName()) + "-" + DataHomeDigest() + "-";
    for (unsigned char c : name)
        result += IsPlainNameChar(c) ? std::string(1, static_cast<char>(c)) : FormatString("%%%02X", c);
    return result;
}

bool SharedMemory::OpenFd(std::string_view name, bool create, std::size_t size)
{
    Close();
    if (name.empty() || (create && size == 0))
        return false;
    const std::string systemName = SystemName(name);
    if (systemName.size() > kMaxSystemName)
        return false;
    int fd = -1;
    if (create)
    {
        fd = shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0)
        {
            // Held before it has a size: a block that has one and is not held is an orphan.
            if (flock(fd, LOCK_SH | LOCK_NB) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)
            {
                close(fd);
                shm_unlink(systemName.c_str());
                return false;
            }
            m_owner = true;
        }
        else if (errno != EEXIST)
            return false;
    }
    if (fd < 0)
    {
        fd = shm_open(systemName.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0)
            return false;
        m_existed = true;
    }
    struct stat info = {};
    if (fstat(fd, &info) != 0 || info.st_size <= 0)
    {
        close(fd);
        if (m_owner)
            shm_unlink(systemName.c_str());
        m_owner = false;
        m_existed = false;
        return false;
    }
    m_fd = fd;
    m_size = static_cast<std::size_t>(info.st_size);
    m_systemName = systemName;
    return true;
}

bool SharedMemory::Create(std::string_view name, std::size_t size)
{
    return OpenFd(name, true, size);
}

bool SharedMemory::Open(std::string_view name)
{
    return OpenFd(name, false, 0);
}

void* SharedMemory::Map()
{
    if (m_data || m_fd < 0)
        return m_data;
    void* data = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    m_data = data == MAP_FAILED ? nullptr : data;
    return m_data;
}

void SharedMemory::Unmap()
{
    if (m_data)
        munmap(m_data, m_size);
    m_data = nullptr;
}

void SharedMemory::Close()
{
    Unmap();
    if (m_fd >= 0)
        close(m_fd);
    if (m_owner)
        shm_unlink(m_systemName.c_str());
    m_fd = -1;
    m_size = 0;
    m_existed = false;
    m_owner = false;
    m_systemName.clear();
}

int SharedMemory::RemoveOrphanedBlocks()
{
    const int folder = open(kBlockFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 0;
    std::vector<std::string> names;
    if (DIR* entries = fdopendir(dup(folder)))
    {
        // Every block of this user's, whichever test run made it.
        const std::string prefix = UserName() + "-";
        while (const dirent* entry = readdir(entries))
            if (std::string_view(entry->d_name).starts_with(prefix))
                names.emplace_back(entry->d_name);
        closedir(entries);
    }
    int removed = 0;
    for (const std::string& name : names)
    {
        const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Unlinked under the lock: a start of ours at the same time finds it gone or held.
        if (IsOrphan(folder, name.c_str(), fd) && !IsInUse(std::string(kBlockFolder) + "/" + name, fd) &&
            unlinkat(folder, name.c_str(), 0) == 0)
            ++removed;
        close(fd);
    }
    close(folder);
    return removed;
}
