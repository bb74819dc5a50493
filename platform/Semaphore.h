#pragma once

#include <mutex>

// A counting semaphore with a maximum count, as the request queues use it. It can be waited on alone or,
// through its descriptor, together with other sources (a thread's message queue) in one poll.
class Semaphore
{
public:
    Semaphore(long initial, long maximum);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds `count`; false, changing nothing, when that would pass the maximum.
    bool Release(long count = 1);
    // Takes one count; waits at most timeoutMs (negative: forever). False on time-out.
    bool Wait(int timeoutMs);
    // Takes one count when one is there, without waiting.
    bool TryWait();
    long Count() const;
    long Maximum() const { return m_maximum; }

    // Readable while the count is above zero; for poll() alongside other descriptors.
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
    long m_maximum;
    // eventfd keeps the count; this lock makes "check the maximum, then add" one step.
    mutable std::mutex m_lock;
};
