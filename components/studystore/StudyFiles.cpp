#include "components/studystore/StudyFiles.h"

#include "platform/Files.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <dirent.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Opens without waiting on a pipe or device, then keeps only a regular file.
int OpenRegular(int folder, const std::string& name, int flags)
{
    const int handle = ::openat(folder, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (handle < 0)
        return -1;
    struct stat info
    {
    };
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(handle);
        errno = kNotARegularFile;
        return -1;
    }
    const int status = ::fcntl(handle, F_GETFL);
    if (status < 0 || ::fcntl(handle, F_SETFL, status & ~O_NONBLOCK) != 0)
    {
        const int error = errno;
        ::close(handle);
        errno = error;
        return -1;
    }
    return handle;
}
int OpenFolderHandle(const std::string& path)
{
    return ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}
} // namespace

std::string StudyFolder::PathOf(const std::string& name) const
{
    return StudyFilePath(path, name);
}

std::string StudyFileReason(int error)
{
    if (error == kNotARegularFile)
        return "it is not a regular file (a folder, pipe or device is in its place)";
    if (error == kForeignLink)
        return "it is a link of another user, and the study follows only links of its own user or of root";
    if (IsDiskFull(error))
        return "the study's disk is full (" + std::string(std::strerror(error)) + ")";
    return std::strerror(error);
}

std::string WithStudyFileReason(std::string reason, int error)
{
    const std::string said = StudyFileReason(error);
    if (!IsDiskFull(error) || reason.find(said) != std::string::npos)
        return reason;
    const std::string system = std::strerror(error);
    if (reason.ends_with(system))
        reason.erase(reason.size() - system.size());
    else
        reason += ": ";
    return reason + said;
}

int StudyFiles::Open(const StudyFolder& folder, const std::string& name)
{
    int linked = -1;
    std::string target;
    if (!FollowLinksAt(folder.handle, name, &linked, &target, nullptr, name))
    {
        errno = errno == ELOOP ? ELOOP : kForeignLink;
        return -1;
    }
    // The target is no link: one put in its place meanwhile is not followed.
    const int handle =
        OpenRegular(linked >= 0 ? linked : folder.handle, target, O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW);
    const int failure = errno;
    if (linked >= 0)
        ::close(linked);
    errno = failure;
    return handle;
}

int StudyFiles::OpenNew(const StudyFolder& folder, const std::string& name)
{
    return OpenRegular(folder.handle, name, O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW);
}

int StudyFiles::CreateNew(const StudyFolder& folder, const std::string& name)
{
    return OpenRegular(folder.handle, name, O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW);
}

int StudyFiles::OpenForReading(const StudyFolder& folder, const std::string& name)
{
    return OpenRegular(folder.handle, name, O_RDONLY);
}

int StudyFiles::ReopenForWriting(int* handle, const StudyFolder& folder, const std::string& name)
{
    const int writable = Open(folder, name);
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

int StudyFiles::WriteAt(int handle, std::int64_t offset, const void* data, std::size_t size)
{
    // A handle that appends would append what pwrite writes: the caller, who orders the file's writes, has
    // it write in place meanwhile.
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || ((flags & O_APPEND) != 0 && ::fcntl(handle, F_SETFL, flags & ~O_APPEND) != 0))
        return errno;
    const auto* bytes = static_cast<const char*>(data);
    int error = 0;
    while (size > 0 && error == 0)
    {
        const ssize_t written = ::pwrite(handle, bytes, size, static_cast<off_t>(offset));
        if (written < 0)
            error = errno == EINTR ? 0 : errno;
        else if (written == 0)
            error = ENOSPC;
        else
        {
            bytes += written;
            offset += written;
            size -= static_cast<std::size_t>(written);
        }
    }
    if ((flags & O_APPEND) != 0 && ::fcntl(handle, F_SETFL, flags) != 0 && error == 0)
        error = errno;
    return error;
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

int StudyFiles::Reserve(int handle, std::int64_t offset, std::int64_t length)
{
    int result = 0;
    do
        result = ::fallocate(handle, FALLOC_FL_KEEP_SIZE, offset, length);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

void StudyFiles::GiveBack(int handle, std::int64_t size, std::int64_t length)
{
    // Some file systems free what lies beyond a file's end at a cut to its own length, others only where a
    // hole is punched there.
    if (Size(handle) == size)
        ::ftruncate(handle, size);
    ::fallocate(handle, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, size, length);
}

int StudyFiles::SyncFolder(const StudyFolder& folder)
{
    return ::fsync(folder.handle) == 0 ? 0 : errno;
}

int StudyFiles::SyncFolderEntry(const std::string& path)
{
    const int parent = OpenFolderHandle(ParentFolder(path));
    if (parent < 0)
        return errno;
    const int error = ::fsync(parent) == 0 ? 0 : errno;
    ::close(parent);
    return error;
}

bool StudyFiles::Names(const std::string& path, int handle)
{
    struct stat named
    {
    };
    struct stat held
    {
    };
    return ::stat(path.c_str(), &named) == 0 && ::fstat(handle, &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

int StudyFiles::Rename(const StudyFolder& folder, const std::string& from, const std::string& to)
{
    return MoveFileNoReplaceAt(folder.handle, from, to) ? 0 : errno;
}

int StudyFiles::Replace(const StudyFolder& folder, const std::string& from, const std::string& to)
{
    return ::renameat(folder.handle, from.c_str(), folder.handle, to.c_str()) == 0 ? 0 : errno;
}

int StudyFiles::Remove(const StudyFolder& folder, const std::string& name)
{
    return ::unlinkat(folder.handle, name.c_str(), 0) == 0 ? 0 : errno;
}

int StudyFiles::RemoveFolder(const std::string& path, const StudyFileMark& made)
{
    const StudyFileMark now = StudyFileMark::OfPath(path);
    if (!now.exists || !made.exists || now.device != made.device || now.inode != made.inode)
        return ENOENT;
    return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

bool StudyFiles::List(const StudyFolder& folder, std::vector<std::string>* names)
{
    // A handle of its own: reading the folder moves its position, which the study's handle keeps.
    const int handle = ::openat(folder.handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = handle < 0 ? nullptr : ::fdopendir(handle);
    if (!dir)
    {
        if (handle >= 0)
            ::close(handle);
        return false;
    }
    names->clear();
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names->push_back(entry->d_name);
    ::closedir(dir);
    return true;
}

bool StudyFiles::WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                             std::string* error)
{
    return WriteFileAtomicAt(folder.handle, name, text, error, folder.PathOf(name));
}

bool StudyFiles::ReadText(const StudyFolder& folder, const std::string& name, std::string* text,
                          std::string* error, std::size_t maxBytes)
{
    // One call as a whole: what a derived file access does to single reads is not done to it.
    const std::string path = folder.PathOf(name);
    const int handle = StudyFiles::OpenForReading(folder, name);
    if (handle < 0)
    {
        *error = "cannot open \"" + path + "\": " + StudyFileReason(errno);
        return false;
    }
    const std::int64_t size = StudyFiles::Size(handle);
    int failure = size < 0 ? EIO : 0;
    if (failure == 0 && static_cast<std::uint64_t>(size) > maxBytes)
    {
        StudyFiles::Close(handle);
        *error = "\"" + path + "\" is " + std::to_string(size) + " bytes long; more than " +
                 std::to_string(maxBytes) + " bytes are not read";
        return false;
    }
    std::string read;
    if (failure == 0)
    {
        read.resize(static_cast<std::size_t>(size));
        failure = StudyFiles::Read(handle, 0, read.data(), read.size());
    }
    StudyFiles::Close(handle);
    if (failure != 0)
    {
        *error = "cannot read \"" + path + "\": " + StudyFileReason(failure);
        return false;
    }
    *text = std::move(read);
    return true;
}

int StudyFiles::MakeFolder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

bool StudyFiles::Exists(const std::string& path)
{
    std::error_code code;
    return std::filesystem::exists(path, code);
}

bool StudyFiles::OpenFolder(StudyFolder* folder, std::string* error)
{
    const int handle = OpenFolderHandle(folder->path);
    if (handle < 0)
    {
        *error = "cannot open the study folder \"" + folder->path + "\": " + std::strerror(errno);
        return false;
    }
    if (folder->handle >= 0)
        ::close(folder->handle);
    folder->handle = handle;
    return true;
}

unsigned StudyFiles::User()
{
    return ::geteuid();
}

std::string StudyFiles::BootId()
{
    static const std::string id = []
    {
        std::string text;
        ReadFileText("/proc/sys/kernel/random/boot_id", text, nullptr, 128);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }();
    return id;
}

bool IsOwnFolder(const std::string& folder, unsigned user, std::string* why)
{
    std::string target;
    if (!FollowLinks(folder, target, nullptr))
    {
        *why = "\"" + folder + "\" is reached through a link of another user, which a study does not follow";
        return false;
    }
    struct stat info
    {
    };
    if (::stat(target.c_str(), &info) != 0)
    {
        *why = "\"" + folder + "\" cannot be examined: " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode))
    {
        *why = "\"" + folder + "\" is not a folder";
        return false;
    }
    if (info.st_uid != user)
    {
        *why = "\"" + folder + "\" belongs to another user (" + std::to_string(info.st_uid) +
               "), and a study is made only in a folder of its own user";
        return false;
    }
    return true;
}

std::string StudyFilePath(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string ParentFolder(const std::string& path)
{
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? "/" : std::string(trimmed.substr(0, slash));
}

std::string KeptCopyName(const std::string& name)
{
    return name + ".cut";
}

namespace
{
// The copy at `name` of what earlier cuts kept: a regular file reached through no link, open for reading;
// -1 with errno set (ENOENT when nothing is there, kNotARegularFile for anything but such a file).
int OpenKeptCopy(StudyFiles& files, const StudyFolder& folder, const std::string& name)
{
    struct stat named
    {
    };
    if (::fstatat(folder.handle, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISREG(named.st_mode))
    {
        errno = kNotARegularFile;
        return -1;
    }
    const int handle = files.OpenForReading(folder, name);
    if (handle < 0)
        return -1;
    // A link put in its place meanwhile is not read through.
    struct stat opened
    {
    };
    if (::fstat(handle, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
    {
        files.Close(handle);
        errno = kNotARegularFile;
        return -1;
    }
    return handle;
}

// Appends the bytes [from, end) of `source` to `target` in bounded pieces, so that any size is copied in
// little memory; 0 or the errno.
int CopyBytes(StudyFiles& files, int source, std::int64_t from, std::int64_t end, int target)
{
    constexpr std::int64_t kPiece = 1 << 20;
    std::vector<char> piece(
        static_cast<std::size_t>(std::min(kPiece, std::max<std::int64_t>(end - from, 1))));
    int failure = 0;
    for (std::int64_t at = from; at < end && failure == 0;)
    {
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(end - at, kPiece));
        failure = files.Read(source, at, piece.data(), size);
        if (failure == 0)
            failure = files.Append(target, piece.data(), size);
        at += static_cast<std::int64_t>(size);
    }
    return failure;
}
constexpr std::string_view kPieceStart = "Cut from byte ";

// A piece's first line: where it was cut and its length.
std::string PieceHeader(std::int64_t from, std::int64_t length)
{
    return std::string(kPieceStart) + FormatInt(from) + ", " + FormatInt(length) + " bytes:\n";
}

// The piece header at the start of `text`: its offset, length and size; false when `text` starts with none.
bool ReadPieceHeader(std::string_view text, std::int64_t* from, std::int64_t* length, std::size_t* size)
{
    constexpr std::string_view kMiddle = ", ";
    constexpr std::string_view kEnd = " bytes:\n";
    const auto number = [&text](std::size_t at, std::int64_t* value) -> std::size_t
    {
        const char* begin = text.data() + at;
        const auto [end, failure] = std::from_chars(begin, text.data() + text.size(), *value);
        return failure == std::errc() && *value >= 0 ? static_cast<std::size_t>(end - begin) : 0;
    };
    if (!text.starts_with(kPieceStart))
        return false;
    std::size_t at = kPieceStart.size();
    const std::size_t fromDigits = number(at, from);
    if (fromDigits == 0 || text.substr(at += fromDigits).substr(0, kMiddle.size()) != kMiddle)
        return false;
    at += kMiddle.size();
    const std::size_t lengthDigits = number(at, length);
    if (lengthDigits == 0 || text.substr(at += lengthDigits).substr(0, kEnd.size()) != kEnd)
        return false;
    *size = at + kEnd.size();
    return true;
}

// Whether the copy open as `copy` holds only zeros from `at` to `size`.
bool ZerosFrom(StudyFiles& files, int copy, std::int64_t at, std::int64_t size)
{
    char bytes[4096];
    for (; at < size;)
    {
        const auto read = static_cast<std::size_t>(std::min<std::int64_t>(size - at, sizeof bytes));
        if (files.Read(copy, at, bytes, read) != 0 ||
            std::any_of(bytes, bytes + read, [](char byte) { return byte != 0; }))
            return false;
        at += static_cast<std::int64_t>(read);
    }
    return true;
}

// Where the copy open as `copy` (of `size` bytes) stops holding whole pieces: its size when every piece is
// whole, less when its last piece is the start of one whose adding was cut short (a kill, a full disk:
// that piece's bytes were never cut from their file, so it may go) or whose end reached the disk as zeros
// (its size did before its data), and -1 when the file does not hold pieces as they are kept, or cannot be
// read: a file this store did not write is never changed.
std::int64_t EndOfWholePieces(StudyFiles& files, int copy, std::int64_t size)
{
    char line[80];
    for (std::int64_t at = 0; at < size;)
    {
        const auto read = static_cast<std::size_t>(std::min<std::int64_t>(size - at, sizeof line));
        if (files.Read(copy, at, line, read) != 0)
            return -1;
        const std::string_view text(line, read);
        std::int64_t from = 0, length = 0;
        std::size_t header = 0;
        if (!ReadPieceHeader(text, &from, &length, &header))
        {
            // A header cut short, or followed by nothing but zeros, is the start of a piece; anything else is
            // no copy of ours.
            const std::string_view written = text.substr(0, text.find('\0'));
            const bool started = written.find('\n') == std::string_view::npos &&
                                 (written.starts_with(kPieceStart) ||
                                  kPieceStart.starts_with(written.substr(0, kPieceStart.size())));
            const auto zerosAt = at + static_cast<std::int64_t>(written.size());
            const bool cutShort = written.size() == read ? at + static_cast<std::int64_t>(read) == size
                                                         : ZerosFrom(files, copy, zerosAt, size);
            return started && cutShort ? at : -1;
        }
        const std::int64_t end = at + static_cast<std::int64_t>(header) + length;
        if (end >= size)
            return at;
        char feed = 0;
        if (files.Read(copy, end, &feed, 1) != 0)
            return -1;
        // The last piece, whose line feed reached the disk as a zero, is no piece kept whole.
        if (feed != '\n')
            return feed == 0 && ZerosFrom(files, copy, end, size) ? at : -1;
        at = end + 1;
    }
    return size;
}

// Adds the piece [from, end) of `source` to the kept copy open as `copy`, whose whole pieces end at `whole`
// (what follows is dropped first), and hands it to the disk; 0 or the errno, the copy then cut back to its
// whole pieces.
int AddPiece(StudyFiles& files, int copy, std::int64_t whole, int source, std::int64_t from, std::int64_t end)
{
    const std::string header = PieceHeader(from, end - from);
    int failure = files.Size(copy) == whole ? 0 : files.Truncate(copy, whole);
    if (failure == 0)
        failure = files.Append(copy, header.data(), header.size());
    if (failure == 0)
        failure = CopyBytes(files, source, from, end, copy);
    if (failure == 0)
        failure = files.Append(copy, "\n", 1);
    if (failure == 0)
        failure = files.Sync(copy);
    if (failure != 0)
        files.Truncate(copy, whole);
    return failure;
}
} // namespace

std::string KeepFileTail(StudyFiles& files, int handle, const StudyFolder& folder, const std::string& name,
                         std::int64_t from, std::string* error, std::int64_t to)
{
    const std::string path = folder.PathOf(name);
    const std::int64_t size = files.Size(handle);
    const std::int64_t end = to < 0 ? size : std::min(to, size);
    if (size < 0 || end < from)
    {
        *error = "cannot read the size of \"" + path + "\"";
        errno = EIO;
        return {};
    }
    // One copy per file, however often it is cut. A name taken by anything but such a copy (a link, a folder,
    // a file of other bytes) is passed over for the next one, and the copy is never written through a link.
    std::string side;
    int kept = -1;
    std::int64_t whole = 0;
    for (int n = 1; n <= 100; ++n)
    {
        side = n == 1 ? KeptCopyName(name) : KeptCopyName(name) + "." + FormatInt(n);
        kept = OpenKeptCopy(files, folder, side);
        if (kept < 0 && errno == kNotARegularFile)
            continue;
        if (kept < 0)
            break;
        whole = EndOfWholePieces(files, kept, files.Size(kept));
        if (whole >= 0)
            break;
        files.Close(kept);
        kept = -1;
    }
    int failure = 0;
    if (kept >= 0)
    {
        // A piece is added at the copy's end and synced: what room the disk needs is the piece's own, and a
        // piece cut short by a kill is dropped by the next one.
        const StudyFileMark read = StudyFileMark::OfHandle(kept);
        failure = files.ReopenForWriting(&kept, folder, side);
        // Whatever was put in the copy's place since it was read is not written.
        const StudyFileMark opened = StudyFileMark::OfHandle(kept);
        if (failure == 0 && (opened.device != read.device || opened.inode != read.inode))
            failure = kNotARegularFile;
        if (failure == 0)
            failure = AddPiece(files, kept, whole, handle, from, end);
        files.Close(kept);
    }
    else if (errno != ENOENT)
    {
        failure = errno;
        *error = "cannot read \"" + folder.PathOf(side) + "\": " + StudyFileReason(failure);
        errno = failure;
        return {};
    }
    else
    {
        // The first piece is written to a temporary file, synced, that then takes the copy's name, so that
        // the copy never appears but whole. The temporary file is locked while it is written, so that no
        // clean-up takes it for one a killed save left.
        std::string temp;
        int copy = -1;
        for (int attempt = 0; copy < 0 && attempt < 100; ++attempt)
        {
            temp = TempFileName(side);
            copy = files.CreateNew(folder, temp);
            if (copy < 0 && errno != EEXIST)
                break;
        }
        if (copy < 0)
        {
            failure = errno;
            *error = "cannot make \"" + folder.PathOf(temp) + "\": " + StudyFileReason(failure);
            errno = failure;
            return {};
        }
        ::flock(copy, LOCK_EX | LOCK_NB);
        failure = AddPiece(files, copy, 0, handle, from, end);
        if (failure == 0)
            failure = files.Rename(folder, temp, side);
        if (failure != 0)
            files.Remove(folder, temp);
        files.Close(copy);
        if (failure == 0)
            failure = files.SyncFolder(folder);
    }
    if (failure != 0)
    {
        *error = "cannot keep the end of \"" + path + "\" in \"" + folder.PathOf(side) +
                 "\": " + StudyFileReason(failure);
        errno = failure;
        return {};
    }
    return folder.PathOf(side);
}

bool IsDiskFull(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

namespace
{
// Who writes: the process, its program and user, and the computer.
std::string HolderText()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string program = "a program";
    std::string name;
    if (ReadFileText("/proc/self/comm", name) && !name.empty())
        program = name.substr(0, name.find('\n'));
    return "process " + std::to_string(::getpid()) + " (" + program + ") of user " +
           std::to_string(::geteuid()) + " on " + host;
}
} // namespace

namespace
{
StudyFileMark MarkOf(int result, const struct stat& info)
{
    StudyFileMark mark;
    if (result != 0)
        return mark;
    const auto nanoseconds = [](const timespec& time)
    { return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec; };
    mark.exists = true;
    mark.device = info.st_dev;
    mark.inode = info.st_ino;
    mark.size = info.st_size;
    mark.modified = nanoseconds(info.st_mtim);
    mark.changed = nanoseconds(info.st_ctim);
    return mark;
}
} // namespace

StudyFileMark StudyFileMark::OfName(const StudyFolder& folder, const std::string& name)
{
    struct stat info
    {
    };
    return MarkOf(::fstatat(folder.handle, name.c_str(), &info, 0), info);
}

StudyFileMark StudyFileMark::OfPath(const std::string& path)
{
    struct stat info
    {
    };
    return MarkOf(::stat(path.c_str(), &info), info);
}

StudyFileMark StudyFileMark::OfHandle(int handle)
{
    struct stat info
    {
    };
    return MarkOf(handle < 0 ? -1 : ::fstat(handle, &info), info);
}

StudyWriteLock::~StudyWriteLock()
{
    Unlock();
    if (m_folder.handle >= 0)
        ::close(m_folder.handle);
}

bool StudyWriteLock::SetFolder(StudyFiles& files, const std::string& folder, std::string* error)
{
    std::lock_guard lock(m_lock);
    Unlock();
    m_folder.path = folder;
    return files.OpenFolder(&m_folder, error);
}

void StudyWriteLock::NoteRead(const std::string& name, const StudyFileMark& mark)
{
    std::lock_guard lock(m_lock);
    // A file read again (a channel that a journal entry describes anew) counts as read last.
    m_read[name] = mark;
}

void StudyWriteLock::Unlock()
{
    m_files->Close(m_handle);
    m_handle = -1;
    m_unlockWhenOut = false;
    // The folder stays open: the study's readers read through it.
    if (m_folderLocked)
        ::flock(m_folder.handle, LOCK_UN);
    m_folderLocked = false;
}

std::string StudyWriteLock::HeldReason()
{
    // The holder's name, when its file is there. It is only read, and only from the lock file itself: a
    // link in its place (another name of some other file) is not read through.
    std::string holder;
    const int handle = OpenRegular(m_folder.handle, kFileName, O_RDONLY | O_NOFOLLOW);
    struct stat info
    {
    };
    if (handle >= 0 && ::fstat(handle, &info) == 0 && info.st_nlink == 1)
    {
        holder.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(m_files->Size(handle), 0, 512)));
        if (!holder.empty() && m_files->Read(handle, 0, holder.data(), holder.size()) != 0)
            holder.clear();
    }
    if (handle >= 0)
        ::close(handle);
    return "the study in \"" + m_folder.path + "\" is being written by " +
           (holder.empty() ? std::string("another program") : holder) + "; it may be read here, not written";
}

bool StudyWriteLock::StillHeld(std::string* error)
{
    if (m_files->Names(m_folder.path.empty() ? "." : m_folder.path, m_folder.handle))
        return true;
    UnlockWhenOut();
    m_changed = "the study's folder \"" + m_folder.path +
                "\" is no longer the folder this study object writes (it was moved or replaced); nothing is "
                "written through it any more, open the study where it is now to write it";
    *error = m_changed;
    return false;
}

HRESULT StudyWriteLock::Take(std::string* error)
{
    std::lock_guard lock(m_lock);
    // Asked first: a closed study's lock may still be held for a write that was inside at its close.
    if (m_released)
    {
        *error = "the study in \"" + m_folder.path + "\" was closed; nothing is written through it any more";
        return STG_E_REVERTED;
    }
    if (m_handle >= 0 && m_changed.empty())
    {
        m_unlockWhenOut = false;
        return StillHeld(error) ? S_OK : STG_E_NOTCURRENT;
    }
    if (!m_changed.empty())
    {
        *error = m_changed;
        return STG_E_NOTCURRENT;
    }
    const std::string path = m_folder.PathOf(kFileName);
    if (m_folder.handle < 0)
    {
        *error = "the study folder \"" + m_folder.path + "\" is not open";
        return E_ACCESSDENIED;
    }
    // A file system that locks no folders (some network ones): there, the lock file's lock alone keeps
    // other writers out.
    if (::flock(m_folder.handle, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EWOULDBLOCK)
        {
            *error = HeldReason();
            return STG_E_LOCKVIOLATION;
        }
    }
    else
        m_folderLocked = true;
    // The lock file is written: a link in its place is never followed, whoever made it.
    m_handle = m_files->OpenNew(m_folder, kFileName);
    if (m_handle < 0)
    {
        const int failure = errno;
        Unlock();
        *error = "cannot write \"" + path + "\": " + StudyFileReason(failure);
        return IsDiskFull(failure) ? STG_E_MEDIUMFULL : E_ACCESSDENIED;
    }
    if (::flock(m_handle, LOCK_EX | LOCK_NB) != 0)
    {
        const int failure = errno;
        Unlock();
        if (failure != EWOULDBLOCK)
        {
            *error = "cannot lock \"" + path + "\": " + StudyFileReason(failure);
            return E_ACCESSDENIED;
        }
        *error = HeldReason();
        return STG_E_LOCKVIOLATION;
    }
    // A second name of the lock file is another file's: writing the holder would write that file too.
    struct stat info
    {
    };
    if (::fstat(m_handle, &info) != 0 || info.st_nlink != 1)
    {
        Unlock();
        *error = "\"" + path +
                 "\" has another name (a hard link), and writing it would change that file too; " +
                 "remove it to write the study";
        return E_ACCESSDENIED;
    }
    // The lock file is the one in the folder this writer locked.
    struct stat named
    {
    };
    if (::fstatat(m_folder.handle, kFileName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != info.st_dev || named.st_ino != info.st_ino)
    {
        Unlock();
        *error = "\"" + path + "\" changed while it was being locked; try again";
        return E_ACCESSDENIED;
    }
    if (!StillHeld(error))
        return STG_E_NOTCURRENT;
    // Under the lock nobody else writes: the study is still what this object read, or it is never written
    // through it.
    for (const auto& [file, mark] : m_read)
    {
        if (StudyFileMark::OfName(m_folder, file) == mark)
            continue;
        Unlock();
        m_changed = "the study changed since it was opened; open it again to write it (\"" +
                    m_folder.PathOf(file) + "\" was written by another study object since it was read here)";
        *error = m_changed;
        return STG_E_NOTCURRENT;
    }
    const std::string holder = HolderText();
    int failure = m_files->Size(m_handle) > 0 ? m_files->Truncate(m_handle, 0) : 0;
    if (failure == 0)
        failure = m_files->Append(m_handle, holder.data(), holder.size());
    if (failure != 0)
    {
        Unlock();
        *error = "cannot write \"" + path + "\": " + StudyFileReason(failure);
        return IsDiskFull(failure) ? STG_E_MEDIUMFULL : E_ACCESSDENIED;
    }
    // What writers killed midway left (a cut's copy, a manifest's temporary file) is nobody's now, however
    // new: under the study's lock no writer is between making a temporary file and locking it, and the
    // files a live writer still writes are locked, and stay.
    RemoveUnheldTempFiles(m_folder.handle);
    return S_OK;
}

void StudyWriteLock::NoteFailure(const std::string& reason)
{
    std::lock_guard lock(m_lock);
    m_failure = reason;
}

std::string StudyWriteLock::TakeFailure()
{
    std::lock_guard lock(m_lock);
    return std::exchange(m_failure, {});
}

HRESULT StudyWriteLock::TakeForOpenFiles(std::string* error)
{
    {
        std::lock_guard lock(m_lock);
        if (m_handle >= 0 && m_changed.empty() && !m_released && !m_unlockWhenOut)
            return S_OK;
    }
    return Take(error);
}

bool StudyWriteLock::Held()
{
    std::lock_guard lock(m_lock);
    return m_folderLocked;
}

void StudyWriteLock::Release()
{
    std::lock_guard lock(m_lock);
    m_released = true;
    UnlockWhenOut();
}

void StudyWriteLock::GiveUp()
{
    std::lock_guard lock(m_lock);
    UnlockWhenOut();
}

void StudyWriteLock::UnlockWhenOut()
{
    if (m_inside == 0)
        Unlock();
    else
        m_unlockWhenOut = true;
}

StudyWriteLock::Inside::Inside(StudyWriteLock& lock) : m_writeLock(lock)
{
    std::lock_guard guard(m_writeLock.m_lock);
    ++m_writeLock.m_inside;
}

StudyWriteLock::Inside::~Inside()
{
    std::lock_guard guard(m_writeLock.m_lock);
    if (--m_writeLock.m_inside == 0 && m_writeLock.m_unlockWhenOut)
        m_writeLock.Unlock();
}

std::shared_ptr<StudyFiles> DefaultStudyFiles()
{
    static const auto files = std::make_shared<StudyFiles>();
    return files;
}
