#include "components/studystore/StudyFiles.h"

#include "platform/Files.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int StudyFiles::Open(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void StudyFiles::Close(int handle)
{
    if (handle >= 0)
        ::close(handle);
}

int StudyFiles::Append(int handle, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(handle, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int StudyFiles::Truncate(int handle, std::int64_t size)
{
    return ::ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

std::int64_t StudyFiles::Size(int handle)
{
    struct stat info
    {
    };
    return ::fstat(handle, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

int StudyFiles::Read(int handle, std::int64_t offset, void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t got = ::pread(handle, bytes, size, static_cast<off_t>(offset));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return EIO;
        bytes += got;
        offset += got;
        size -= static_cast<std::size_t>(got);
    }
    return 0;
}

int StudyFiles::Sync(int handle)
{
    return ::fdatasync(handle) == 0 ? 0 : errno;
}

bool StudyFiles::List(const std::string& folder, std::vector<std::string>* names)
{
    std::error_code code;
    std::filesystem::directory_iterator it(folder, code);
    if (code)
        return false;
    names->clear();
    for (const auto& entry : it)
        names->push_back(entry.path().filename().string());
    return true;
}

bool StudyFiles::WriteAtomic(const std::string& path, std::string_view text, std::string* error)
{
    return WriteFileAtomic(path, text, error);
}

bool StudyFiles::ReadText(const std::string& path, std::string* text, std::string* error)
{
    return ReadFileText(path, *text, error);
}

bool StudyFiles::MakeFolder(const std::string& path, std::string* error)
{
    std::error_code code;
    std::filesystem::create_directories(path, code);
    if (code && error)
        *error = code.message();
    return !code;
}

bool StudyFiles::Exists(const std::string& path)
{
    std::error_code code;
    return std::filesystem::exists(path, code);
}

std::string StudyFilePath(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::shared_ptr<StudyFiles> DefaultStudyFiles()
{
    static const auto files = std::make_shared<StudyFiles>();
    return files;
}
