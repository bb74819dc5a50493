/*
 * Collects requests in flags that one worker thread takes up under the lock, running the pass
 * itself unlocked. Flush follows the passes by their counts. One condition variable wakes both the
 * worker and the callers waiting in Flush, hence notify_all.
 */
#include "components/studystore/StudySyncer.h"

#include <system_error>

CStudySyncer::CStudySyncer(std::function<void()> pass, std::chrono::milliseconds interval)
    : m_pass(std::move(pass)), m_interval(interval)
{
}

CStudySyncer::~CStudySyncer()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CStudySyncer::Request()
{
    {
        std::lock_guard lock(m_lock);
        m_requested = true;
        if (!m_started)
        {
            try
            {
                m_thread = std::thread([this] { Run(); });
                m_started = true;
            }
            catch (const std::system_error&)
            {
            }
        }
        if (m_started)
        {
            m_changed.notify_all();
            return;
        }
        m_requested = false;
    }
    // Without a thread the caller waits for the disk after all.
    m_pass();
}

void CStudySyncer::Flush()
{
    std::unique_lock lock(m_lock);
    if (!m_started)
        return;
    // A pass already running may have missed the latest writes, so it does not count: with 3 begun
    // and 2 ended, the wait is for the fourth to end.
    const std::uint64_t target = m_begun + 1;
    m_requested = true;
    m_flushing = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_ended >= target; });
}

void CStudySyncer::Run()
{
    std::unique_lock lock(m_lock);
    std::chrono::steady_clock::time_point nextPass{};
    for (;;)
    {
        m_changed.wait(lock, [this] { return m_requested || m_stopping; });
        if (!m_requested)
            return;
        m_changed.wait_until(lock, nextPass, [this] { return m_stopping || m_flushing; });
        // Cleared before the pass, not after it: a request made while it runs sets the flag again
        // and gets another pass.
        m_requested = false;
        m_flushing = false;
        nextPass = std::chrono::steady_clock::now() + m_interval;
        ++m_begun;
        lock.unlock();
        m_pass();
        lock.lock();
        ++m_ended;
        m_changed.notify_all();
    }
}
