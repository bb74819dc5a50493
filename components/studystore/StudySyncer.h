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
// Passes begin at most once per `interval`: what a power cut can take is bounded in wall time, and a
// recording hands over every five seconds, so a recording in real time gets a pass for every hand-over.
// Requests that come faster (a study written faster than real time, entries committed one after another)
// are served by one pass when the interval is up instead of a pass each; every file a pass syncs holds
// then all that was asked for. Flush and destruction do not wait for the interval.
class CStudySyncer
{
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{1000};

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
    bool m_flushing = false; // a Flush waits: the next pass begins at once
    std::uint64_t m_begun = 0; // passes begun
    std::uint64_t m_ended = 0; // passes ended
};
