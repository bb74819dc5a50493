#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Runs a study's sync pass (handing what its files were given to the disk) on a thread of its own, so that
// the thread that writes never waits for the disk. Requests that come while a pass runs are served by one
// more pass. The thread starts with the first request; destruction runs a pass still asked for, then joins.
//
// An `interval` makes passes begin at most once per interval. The store uses none (the default): a pass that
// runs beside the writing leaves little for a study's close to wait for, and requests that come during a pass
// are served by one more pass anyway, so a study written faster than real time, or entries committed one
// after another, never make a pass each. Holding passes back to once a second made a night written at full
// speed wait at its close for nearly all of its data. Flush and destruction never wait for the interval.
class CStudySyncer
{
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{0};

    explicit CStudySyncer(std::function<void()> pass, std::chrono::milliseconds interval = kDefaultInterval);
    ~CStudySyncer();
    CStudySyncer(const CStudySyncer&) = delete;
    CStudySyncer& operator=(const CStudySyncer&) = delete;

    void Request();
    // Returns once a pass that began after this call has ended (at once when the thread cannot start).
    void Flush();

private:
    void Run();

    std::function<void()> m_pass;
    std::chrono::milliseconds m_interval;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_thread;
    bool m_started = false;
    bool m_requested = false;
    bool m_stopping = false;
    bool m_flushing = false;   // a Flush waits: the next pass begins at once
    std::uint64_t m_begun = 0; // passes begun
    std::uint64_t m_ended = 0; // passes ended
};
