#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
void SetError(std::string* error, const std::string& what, const std::string& path)
{
    if (error)
        *error = what + " \"" + path + "\": " + std::strerror(errno);
}
} // namespace

bool ReadFileText(const std::string& path, std::string& content, std::string* error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
    {
        SetError(error, "cannot open", path);
        return false;
    }
    // Read straight into a string of the file's size; a file that grows meanwhile is read to its end.
    std::string text;
    struct stat info{};
    std::size_t size = fstat(fileno(file), &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    text.resize(size + 1);
    std::size_t length = 0;
    std::size_t n;
    while ((n = std::fread(text.data() + length, 1, text.size() - length, file)) > 0)
    {
        length += n;
        if (length == text.size())
            text.resize(text.size() * 2);
    }
    text.resize(length);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
    {
        SetError(error, "cannot read", path);
        return false;
    }
    content = std::move(text);
    return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view content, std::string* error)
{
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
    {
        SetError(error, "cannot create a temporary file beside", path);
        return false;
    }
    bool ok = true;
    const char* data = content.data();
    std::size_t left = content.size();
    while (ok && left > 0)
    {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            ok = false;
        else
        {
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // mkstemp creates the file 0600; give it the permissions an ordinary new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat existing = {};
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~mask);
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (!ok)
        SetError(error, "cannot write", path);
    if (::close(fd) != 0 && ok)
    {
        SetError(error, "cannot write", path);
        ok = false;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
    {
        SetError(error, "cannot replace", path);
        ok = false;
    }
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}
