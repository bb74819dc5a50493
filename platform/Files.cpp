#include "platform/Files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// A save writes "<file>.tmp-" plus six letters or digits and holds a lock on it from just after it is
// created until it is renamed or removed.
constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;
static_assert(kTempMarker.size() + kTempSuffixLength == kTempNameExtraBytes);
// A temporary file nobody holds and nobody wrote for this long belongs to a save that was killed: the only
// moment a live save does not hold its file is between creating and locking it.
constexpr auto kStaleAge = std::chrono::seconds(10);

void SetError(std::string* error, const std::string& what, const std::string& path)
{
    if (error)
        *error = what + " \"" + path + "\": " + std::strerror(errno);
}

std::string TempSuffix()
{
    static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kTempSuffixLength] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    {
        thread_local std::minstd_rand fallback{static_cast<unsigned>(::gettid())};
        for (unsigned char& c : random)
            c = static_cast<unsigned char>(fallback());
    }
    std::string suffix;
    for (const unsigned char c : random)
        suffix += kCharacters[c % (sizeof kCharacters - 1)];
    return suffix;
}

// Creates and locks a new temporary file beside `path`. The file gets the permissions an ordinary new
// file gets (the kernel applies the umask), so the process umask is never touched.
int CreateTempFile(int folder, const std::string& path, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temp = TempFileName(path);
        const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            ::flock(fd, LOCK_EX);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Replacing a file frees the blocks of the file it replaces, which on a journalling file system costs about
// as much as writing the new one. A save holds the replaced file open across the rename, so that the freeing
// waits for that last reference, and hands it here to be closed off the saving thread. Every save first waits
// for the closes of earlier ones, so that in a nearly full folder one save's space is back before the next.
// The closer is never destroyed: what it holds at exit the kernel closes.
//
// A child made by fork has none of its parent's threads: it gets a closer of its own, with nothing handed
// over and no thread yet, and closes its copies of the handles its parent had handed over. The parent's
// closer is left as the child found it (its lock may have been held by a thread the child does not have).
class ReplacedFileCloser
{
public:
    static ReplacedFileCloser& Instance()
    {
        static const bool registered = [] { return ::pthread_atfork(Prepare, Parent, Child) == 0; }();
        (void)registered;
        return *Slot();
    }

    void Close(int fd)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_started)
            {
                try
                {
                    std::thread([this] { Run(); }).detach();
                    m_started = true;
                }
                catch (const std::system_error&)
                {
                }
            }
            if (m_started)
            {
                m_fds.push_back(fd);
                m_changed.notify_all();
                return;
            }
        }
        ::close(fd);
    }

    // Returns once every file handed over so far is closed.
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_fds.empty() && !m_closing; });
    }

private:
    // Around fork: the lock is taken so that the child's copy of the list is whole.
    static ReplacedFileCloser*& Slot();
    static void Prepare() { Slot()->m_mutex.lock(); }
    static void Parent() { Slot()->m_mutex.unlock(); }
    static void Child()
    {
        for (const int fd : Slot()->m_fds)
            ::close(fd);
        Slot() = new ReplacedFileCloser;
    }

    [[noreturn]] void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            m_changed.wait(lock, [this] { return !m_fds.empty(); });
            std::vector<int> fds;
            fds.swap(m_fds);
            m_closing = true;
            lock.unlock();
            for (const int fd : fds)
                ::close(fd);
            lock.lock();
            m_closing = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_fds;
    bool m_started = false;
    bool m_closing = false;
};

ReplacedFileCloser*& ReplacedFileCloser::Slot()
{
    static ReplacedFileCloser* instance = new ReplacedFileCloser;
    return instance;
}

bool IsTempSuffix(std::string_view suffix)
{
    return suffix.size() == kTempSuffixLength &&
           std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// "<fileName>.tmp-XXXXXX"; any file's when `fileName` is empty.
bool IsTempNameOf(std::string_view name, std::string_view fileName)
{
    const std::size_t tail = kTempMarker.size() + kTempSuffixLength;
    if (name.size() <= tail || (!fileName.empty() && name.size() != fileName.size() + tail))
        return false;
    return name.starts_with(fileName) && name.substr(name.size() - tail).starts_with(kTempMarker) &&
           IsTempSuffix(name.substr(name.size() - kTempSuffixLength));
}

std::chrono::system_clock::time_point ModifiedAt(const struct stat& info)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Removes, in the open folder `dir`, the temporary files (of `fileName`, or of any file when it is empty)
// that saves killed midway left: files that no save holds locked and that were not written to for a while.
// Goes `depth` levels into sub-folders (never through links).
int RemoveStaleTemps(int dirFd, std::string_view fileName, int depth, bool anyAge = false)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir)
    {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (depth > 0 && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN))
        {
            const int sub =
                ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
            {
                removed += RemoveStaleTemps(sub, fileName, depth - 1, anyAge);
                continue;
            }
        }
        if (!IsTempNameOf(name, fileName))
            continue;
        const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat info = {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            (anyAge || now - ModifiedAt(info) > kStaleAge) && ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int OpenFolder(const std::string& folder)
{
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A folder, relative to `at`, to make, rename and remove files in: one that may be written but not read is
// opened all the same (it is then not synced, and not cleaned).
int OpenFolderAt(int at, const std::string& folder)
{
    const int fd = ::openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 || errno != EACCES ? fd : ::openat(at, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

bool FollowLinks(const std::string& path, std::string& target, std::string* error)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat info = {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        {
            target = std::move(current);
            return true;
        }
        if (info.st_uid != ::geteuid() && info.st_uid != 0)
        {
            if (error)
                *error = "\"" + path + "\" is not saved: the link \"" + current + "\" belongs to another user (" +
                         std::to_string(info.st_uid) + "), and a save follows only links of its own user or of root";
            return false;
        }
        std::array<char, 4096> link{};
        const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) == link.size())
        {
            SetError(error, "cannot follow the link", path);
            return false;
        }
        std::string next(link.data(), static_cast<std::size_t>(length));
        if (next.front() != '/')
            next = (current.find('/') == std::string::npos ? std::string() : FolderOf(current)) + next;
        current = std::move(next);
    }
    errno = ELOOP;
    SetError(error, "cannot follow the link", path);
    return false;
}

bool FollowLinksAt(int at, const std::string& name, int* folder, std::string* target, std::string* error,
                   const std::string& shown)
{
    *folder = -1;
    *target = name;
    // The link as a path, for the error.
    std::string current = shown;
    const auto failed = [&](int code)
    {
        if (*folder >= 0)
            ::close(*folder);
        *folder = -1;
        errno = code;
        return false;
    };
    for (int hops = 0; hops < 40; ++hops)
    {
        const int in = *folder >= 0 ? *folder : at;
        struct stat info = {};
        if (::fstatat(in, target->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))
            return true;
        if (info.st_uid != ::geteuid() && info.st_uid != 0)
        {
            if (error)
                *error = "\"" + shown + "\" is not saved: the link \"" + current + "\" belongs to another user (" +
                         std::to_string(info.st_uid) + "), and a save follows only links of its own user or of root";
            return failed(EACCES);
        }
        std::array<char, 4096> link{};
        const ssize_t length = ::readlinkat(in, target->c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) == link.size())
        {
            SetError(error, "cannot follow the link", shown);
            return failed(EACCES);
        }
        const std::string next(link.data(), static_cast<std::size_t>(length));
        current = next.front() == '/' || current.find('/') == std::string::npos ? next : FolderOf(current) + next;
        const std::size_t slash = next.rfind('/');
        if (slash == std::string::npos)
        {
            *target = next;
            continue;
        }
        const int opened = OpenFolderAt(in, slash == 0 ? "/" : next.substr(0, slash));
        if (opened < 0)
        {
            SetError(error, "cannot create a temporary file beside", shown);
            return failed(errno);
        }
        if (*folder >= 0)
            ::close(*folder);
        *folder = opened;
        *target = next.substr(slash + 1);
    }
    SetError(error, "cannot follow the link", shown);
    return failed(ELOOP);
}

namespace
{
// A file whose bits let nobody write it is read-only, also for root (which permission bits do not stop);
// for anyone else a file is read-only when this user may not write it.
bool RefusesWrites(int folder, const std::string& name, const struct stat& info)
{
    if ((info.st_mode & 0222) == 0)
        return true;
    return ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT;
}

// Whole megabytes, rounded up, from one megabyte on; bytes below.
std::string SizeText(std::uint64_t bytes)
{
    constexpr std::uint64_t kMegabyte = 1024 * 1024;
    if (bytes < kMegabyte)
        return std::to_string(bytes) + " bytes";
    return std::to_string((bytes + kMegabyte - 1) / kMegabyte) + " MB";
}

void SetTooLarge(std::string* error, const std::string& path, std::uint64_t size, std::size_t maxBytes,
                 bool atLeast)
{
    if (error)
        *error = "\"" + path + "\" is " + (atLeast ? "more than " : "") + SizeText(size) +
                 " long; files over " + SizeText(maxBytes) + " are not read";
}

// Makes a rename in the open folder durable. False only when the system reports that it could not write the
// folder; a file system that cannot sync folders at all, or a folder opened only to be written in, counts as
// done.
bool SyncOpenFolder(int folder)
{
    return ::fsync(folder) == 0 || errno == EINVAL || errno == EROFS || errno == EBADF;
}

} // namespace

bool ReadFileText(const std::string& path, std::string& content, std::string* error, std::size_t maxBytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        SetError(error, "cannot open", path);
        return false;
    }
    // Straight into a string of the file's size plus one byte, so that a file read whole is known to be at
    // its end by one short read; a file that grows meanwhile is read on to its end, or to the limit.
    struct stat info{};
    const std::size_t size =
        ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    if (size > maxBytes)
    {
        ::close(fd);
        SetTooLarge(error, path, size, maxBytes, false);
        return false;
    }
    std::string text;
    std::size_t length = 0;
    bool failed = false;
    bool tooLarge = false;
    try
    {
        text.resize(size + 1);
        for (;;)
        {
            const ssize_t n = ::read(fd, text.data() + length, text.size() - length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                failed = n < 0;
                break;
            }
            length += static_cast<std::size_t>(n);
            if (length == text.size())
            {
                if (length > maxBytes)
                {
                    tooLarge = true;
                    break;
                }
                text.resize(maxBytes - length < length ? maxBytes + 1 : length * 2);
            }
            else if (length == size && S_ISREG(info.st_mode))
                break; // the whole file as fstat measured it, and a short read at its end
        }
    }
    catch (const std::bad_alloc&)
    {
        ::close(fd);
        if (error)
            *error = "\"" + path + "\": not enough memory to read " + SizeText(std::max(size, length));
        return false;
    }
    ::close(fd);
    if (tooLarge)
    {
        SetTooLarge(error, path, maxBytes, maxBytes, true);
        return false;
    }
    if (failed)
    {
        SetError(error, "cannot read", path);
        return false;
    }
    text.resize(length);
    content = std::move(text);
    return true;
}

namespace
{
// The save of WriteFileAtomic, of the file `name` (no link) in the open folder `folder`; `path` names it.
bool WriteInFolder(int folder, const std::string& name, std::string_view content, std::string* error,
                   const std::string& path)
{
    struct stat existing = {};
    const bool exists = ::fstatat(folder, name.c_str(), &existing, 0) == 0;
    if (exists && !S_ISREG(existing.st_mode))
    {
        if (error)
            *error = "\"" + path + "\" is " + (S_ISDIR(existing.st_mode) ? "a folder" : "not a regular file");
        errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (exists && RefusesWrites(folder, name, existing))
    {
        if (error)
            *error = "\"" + path + "\" is read-only";
        errno = EACCES;
        return false;
    }
    ReplacedFileCloser::Instance().Wait();
    std::string temp;
    const int fd = CreateTempFile(folder, name, temp);
    if (fd < 0)
    {
        SetError(error, "cannot create a temporary file beside", path);
        return false;
    }
    // The system's error of the step that failed, for the caller to tell a full disk from the rest.
    int failure = 0;
    const auto failed = [&failure](bool ok)
    {
        if (!ok && failure == 0)
            failure = errno;
        return !ok;
    };
    bool ok = true;
    const char* data = content.data();
    std::size_t left = content.size();
    while (ok && left > 0)
    {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = ENOSPC;
        if (written <= 0)
            ok = !failed(false);
        else
        {
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // A file that is replaced keeps its owner where we may give it (root may; others only their own groups)
    // and its permissions.
    if (ok && exists)
    {
        [[maybe_unused]] const int owned = ::fchown(fd, existing.st_uid, existing.st_gid);
        ok = !failed(::fchmod(fd, existing.st_mode & 07777) == 0);
    }
    ok = ok && !failed(::fsync(fd) == 0);
    if (!ok)
        SetError(error, "cannot write", path);
    // The file replaced (if any) is held open by path only: no read access is needed.
    const int replaced = ok ? ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    // The temporary file stays locked until it has its final name, so no cleaner takes it for a dead save's.
    if (ok && ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0)
    {
        failed(false);
        SetError(error, "cannot replace", path);
        ok = false;
    }
    if (!ok)
        ::unlinkat(folder, temp.c_str(), 0);
    if (ok && !SyncOpenFolder(folder))
    {
        failed(false);
        SetError(error, "cannot make the save durable in the folder of", path);
        ok = false;
    }
    ::close(fd);
    if (replaced >= 0)
    {
        if (ok)
            ReplacedFileCloser::Instance().Close(replaced);
        else
            ::close(replaced);
    }
    if (ok)
    {
        const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (own >= 0)
            RemoveStaleTemps(own, name, 0);
        return true;
    }
    errno = failure;
    return false;
}

} // namespace

bool WriteFileAtomicAt(int folder, const std::string& name, std::string_view content, std::string* error,
                       const std::string& path)
{
    // Through a link the file it names is replaced, in its own folder, so the link stays a link.
    int linked = -1;
    std::string target;
    if (!FollowLinksAt(folder, name, &linked, &target, error, path))
    {
        if (errno != ELOOP)
            errno = EACCES;
        return false;
    }
    const bool ok = WriteInFolder(linked >= 0 ? linked : folder, target, content, error, path);
    const int failure = errno;
    if (linked >= 0)
        ::close(linked);
    errno = failure;
    return ok;
}

bool WriteFileAtomic(const std::string& path, std::string_view content, std::string* error)
{
    const int folder = OpenFolderAt(AT_FDCWD, FolderOf(path));
    if (folder < 0)
    {
        SetError(error, "cannot create a temporary file beside", path);
        return false;
    }
    const bool ok = WriteFileAtomicAt(folder, FileNameOf(path), content, error, path);
    const int failure = errno;
    ::close(folder);
    errno = failure;
    return ok;
}

int RemoveStaleTempFiles(const std::string& folder, int depth)
{
    const int fd = OpenFolder(folder);
    return fd < 0 ? 0 : RemoveStaleTemps(fd, {}, depth);
}

int RemoveUnheldTempFiles(int folder)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? 0 : RemoveStaleTemps(fd, {}, 0, true);
}

bool MoveFileNoReplaceAt(int folder, const std::string& from, const std::string& to)
{
    return ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0;
}

void IgnoreFileSizeSignal()
{
    struct sigaction current = {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        !(current.sa_flags & SA_SIGINFO))
        std::signal(SIGXFSZ, SIG_IGN);
}

FileStamp StampFile(const std::string& path)
{
    struct stat info = {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return {};
    const auto nanoseconds = [](const timespec& time)
    { return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec; };
    return {
        true, info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::string TempFileName(const std::string& path)
{
    return path + std::string(kTempMarker) + TempSuffix();
}

bool MoveFileNoReplace(const std::string& from, const std::string& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool FolderTakesFiles(const std::string& folder)
{
    std::string base = folder;
    if (base.empty() || base.back() != '/')
        base += '/';
    std::string temp;
    const int fd = CreateTempFile(AT_FDCWD, base + ".probe", temp);
    if (fd < 0)
        return false;
    ::unlink(temp.c_str());
    ::close(fd);
    return true;
}

FileLock::FileLock(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd >= 0)
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR)
        {
        }
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
