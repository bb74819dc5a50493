#include "platform/Files.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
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
// A save writes "<file>.tmp-" plus six characters and holds a lock on it until it is renamed or removed.
constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;
// A temporary file nobody holds and nobody wrote for this long belongs to a save that was killed.
constexpr auto kStaleAge = std::chrono::minutes(1);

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
int CreateTempFile(const std::string& path, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temp = path + std::string(kTempMarker) + TempSuffix();
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

bool IsTempNameOf(std::string_view name, std::string_view fileName)
{
    return name.size() == fileName.size() + kTempMarker.size() + kTempSuffixLength &&
           name.starts_with(fileName) && name.substr(fileName.size()).starts_with(kTempMarker);
}

// Removes the temporary files of earlier saves of `path` that were killed midway: files that no save
// holds locked and that were not written to for a while.
void RemoveStaleTempFiles(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(dir))
    {
        if (!IsTempNameOf(entry->d_name, fileName))
            continue;
        const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat info = {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        {
            const auto written = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(info.st_mtim.tv_sec) +
                    std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
            if (now - written > kStaleAge)
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}
} // namespace

bool ReadFileText(const std::string& path, std::string& content, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        SetError(error, "cannot open", path);
        return false;
    }
    // Straight into a string of the file's size plus one byte, so that a file read whole is known to be at
    // its end by one short read; a file that grows meanwhile is read on to its end.
    struct stat info{};
    const std::size_t size =
        ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    std::string text(size + 1, '\0');
    std::size_t length = 0;
    bool failed = false;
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
            text.resize(text.size() * 2);
        else if (length == size && S_ISREG(info.st_mode))
            break; // the whole file as fstat measured it, and a short read at its end
    }
    ::close(fd);
    if (failed)
    {
        SetError(error, "cannot read", path);
        return false;
    }
    text.resize(length);
    content = std::move(text);
    return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view content, std::string* error)
{
    ReplacedFileCloser::Instance().Wait();
    std::string temp;
    const int fd = CreateTempFile(path, temp);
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
    // A file that is replaced keeps its permissions.
    struct stat existing = {};
    if (ok && ::stat(path.c_str(), &existing) == 0)
        ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
    ok = ok && ::fsync(fd) == 0;
    if (!ok)
        SetError(error, "cannot write", path);
    // Closing releases the lock; the file was written just now, so no cleaner takes it for a dead save's.
    if (::close(fd) != 0 && ok)
    {
        SetError(error, "cannot write", path);
        ok = false;
    }
    // The file replaced (if any) is held open by path only: no read access is needed, and a link is held as
    // the link it is.
    const int replaced = ok ? ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
    {
        SetError(error, "cannot replace", path);
        ok = false;
    }
    if (replaced >= 0)
    {
        if (ok)
            ReplacedFileCloser::Instance().Close(replaced);
        else
            ::close(replaced);
    }
    if (!ok)
        ::unlink(temp.c_str());
    if (ok)
        RemoveStaleTempFiles(path);
    return ok;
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
    const int fd = CreateTempFile(base + ".probe", temp);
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
