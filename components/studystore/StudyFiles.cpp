#include "components/studystore/StudyFiles.h"

#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int StudyFiles::Open(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

int StudyFiles::OpenForReading(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int StudyFiles::ReopenForWriting(int* handle, const std::string& path)
{
    const int writable = Open(path);
    if (writable < 0)
        return errno;
    if (*handle < 0)
    {
        *handle = writable;
        return 0;
    }
    // dup2 swaps the file behind the number in one step: a sync pass holding the number never sees it closed.
    const int error = ::dup2(writable, *handle) < 0 ? errno : 0;
    Close(writable);
    return error;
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

int StudyFiles::SyncFolder(const std::string& folder)
{
    const int handle = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return errno;
    const int error = ::fsync(handle) == 0 ? 0 : errno;
    ::close(handle);
    return error;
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

std::string KeepFileTail(StudyFiles& files, int handle, const std::string& path, std::int64_t from,
                         std::string* error, std::int64_t to)
{
    const std::int64_t size = files.Size(handle);
    const std::int64_t end = to < 0 ? size : std::min(to, size);
    if (size < 0 || end < from)
    {
        *error = "cannot read the size of \"" + path + "\"";
        return {};
    }
    std::string side = path + ".cut-" + std::to_string(from);
    for (int n = 2; files.Exists(side); ++n)
        side = path + ".cut-" + std::to_string(from) + "-" + std::to_string(n);
    const int copy = files.Open(side);
    if (copy < 0)
    {
        *error = "cannot make \"" + side + "\": " + std::strerror(errno);
        return {};
    }
    constexpr std::int64_t kPiece = 1 << 20;
    std::vector<char> piece(
        static_cast<std::size_t>(std::min(kPiece, std::max<std::int64_t>(end - from, 1))));
    int failure = 0;
    for (std::int64_t at = from; at < end && failure == 0;)
    {
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(end - at, kPiece));
        failure = files.Read(handle, at, piece.data(), size);
        if (failure == 0)
            failure = files.Append(copy, piece.data(), size);
        at += static_cast<std::int64_t>(size);
    }
    if (failure == 0)
        failure = files.Sync(copy);
    files.Close(copy);
    const std::size_t slash = path.rfind('/');
    if (failure == 0)
        failure = files.SyncFolder(slash == std::string::npos ? std::string(".") : path.substr(0, slash));
    if (failure != 0)
    {
        *error = "cannot keep the end of \"" + path + "\" in \"" + side + "\": " + std::strerror(failure);
        return {};
    }
    return side;
}

std::shared_ptr<StudyFiles> DefaultStudyFiles()
{
    static const auto files = std::make_shared<StudyFiles>();
    return files;
}
