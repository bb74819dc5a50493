#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Runs a study's sync pass (handing what its files were given to the disk) on a thread of its own, so that
// the thread that writes never waits for the disk. Requests that come while a pass runs are served by one
// more pass. The thread starts with the first request; destruction runs a pass still asked for, then joins.
class CStudySyncer
{
public:
    explicit CStudySyncer(std::function<void()> pass);
    ~CStudySyncer();
    CStudySyncer(const CStudySyncer&) = delete;
    CStudySyncer& operator=(const CStudySyncer&) = delete;

    void Request();
    // Returns once a pass that began after this call has ended (at once when the thread cannot start).
    void Flush();

private:
    void Run();

    std::function<void()> m_pass;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_thread;
    bool m_started = false;
    bool m_requested = false;
    bool m_stopping = false;
    std::uint64_t m_begun = 0; // passes begun
    std::uint64_t m_ended = 0; // passes ended
};
