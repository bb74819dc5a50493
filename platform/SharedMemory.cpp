#include "platform/SharedMemory.h"

#include "platform/DataFolders.h"
#include "platform/NumberText.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Room for the system's limit on a name after the leading "/".
constexpr std::size_t kMaxSystemName = NAME_MAX;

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
    // The user and a digest of the data home keep installations and tests apart; every other character
    // than letters, digits, ".", "_" and "-" is escaped as %XX, so distinct names stay distinct.
    std::string result =
        FormatString("/tolvane-%u-%s-", static_cast<unsigned>(getuid()), DataHomeDigest().c_str());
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
            if (ftruncate(fd, static_cast<off_t>(size)) != 0)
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
