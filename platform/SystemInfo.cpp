/*
 * Asks the system for the user, the host and the free disk space, and turns a failed query into an
 * empty string or -1.
 */
#include "platform/SystemInfo.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

std::string LogonUserName()
{
    passwd entry = {};
    passwd* found = nullptr;
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no fixed limit. The name found points into this buffer, so it
    // is copied into the result before the buffer goes.
    std::vector<char> buffer(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    // A user without a password-file entry (containers): the name the session gives.
    if (const char* user = std::getenv("USER"))
        return user;
    return {};
}

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name) != 0)
        return {};
    // A name that was cut short may come without its terminator.
    name[HOST_NAME_MAX] = '\0';
    return name;
}

std::int32_t FreeDiskSpaceMB(std::string_view folder)
{
    struct statvfs info = {};
    if (folder.empty() || statvfs(std::string(folder).c_str(), &info) != 0)
        return -1;
    // Blocks are counted in units of f_frsize: 1000 blocks of 4096 bytes are 4096000 bytes, which
    // gives 3.
    const unsigned long long mb = static_cast<unsigned long long>(info.f_bavail) *
                                  static_cast<unsigned long long>(info.f_frsize) / 1048576ull;
    return mb > static_cast<unsigned long long>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(mb);
}
