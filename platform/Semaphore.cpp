/*
 * The count lives in an eventfd in semaphore mode, where a read takes one, a write adds to it, and
 * poll reports it readable while it is above zero. Release and Count need the number itself, so
 * they drain it by single reads and write it back under m_lock. TryWait and Wait read without that
 * lock, and Wait alternates between TryWait and poll until it gets a count or its time is up.
 */
#include "platform/Semaphore.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

Semaphore::Semaphore(long initial, long maximum) : m_maximum(maximum)
{
    if (initial < 0 || maximum <= 0 || initial > maximum)
        throw std::invalid_argument("bad semaphore counts");
    // Non-blocking reads let the drain loops stop at zero, and let TryWait return at once.
    m_fd = ::eventfd(static_cast<unsigned>(initial), EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error("cannot create a semaphore");
}

Semaphore::~Semaphore()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

long Semaphore::Count() const
{
    // The count of a semaphore eventfd is not readable without taking it; poll says only "above zero",
    // so count by draining and restoring under the release lock.
    std::lock_guard guard(m_lock);
    long count = 0;
    std::uint64_t one = 0;
    while (::read(m_fd, &one, sizeof one) == sizeof one)
        ++count;
    if (count > 0)
    {
        const std::uint64_t back = static_cast<std::uint64_t>(count);
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &back, sizeof back);
    }
    return count;
}

bool Semaphore::Release(long count)
{
    if (count <= 0)
        return false;
    std::lock_guard guard(m_lock);
    long current = 0;
    std::uint64_t one = 0;
    while (::read(m_fd, &one, sizeof one) == sizeof one)
        ++current;
    // With a maximum of 5 and 3 drained, a count of 2 writes back 5, while a count of 3 writes
    // back the same 3 and returns false.
    const bool fits = current + count <= m_maximum;
    const std::uint64_t total = static_cast<std::uint64_t>(current + (fits ? count : 0));
    if (total > 0)
    {
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &total, sizeof total);
    }
    return fits;
}

bool Semaphore::TryWait()
{
    std::uint64_t one = 0;
    return ::read(m_fd, &one, sizeof one) == sizeof one;
}

bool Semaphore::Wait(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;)
    {
        if (TryWait())
            return true;
        int wait = -1;
        if (timeoutMs >= 0)
        {
            // Rounded up, so that 0.4 ms left polls for 1 ms; cut down to 0 it would time out
            // early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            wait = static_cast<int>(left.count());
        }
        // Readable does not mean taken: another thread may read first, so the loop goes back to
        // TryWait. An interrupted poll does the same, with the time left worked out anew.
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, wait) < 0 && errno != EINTR)
            return false;
    }
}
