#pragma once

#include <atomic>
#include <cstdint>

// The time a simulated device produces its data against, in milliseconds.
class SimClock
{
public:
    virtual ~SimClock() = default;
    virtual std::int64_t NowMs() const = 0;
};

// Real time (a monotonic clock).
class SteadySimClock final : public SimClock
{
public:
    std::int64_t NowMs() const override;
};

// Time that moves only when a test moves it; safe to read from the device's thread.
class ManualSimClock final : public SimClock
{
public:
    std::int64_t NowMs() const override { return m_now.load(); }
    void Advance(std::int64_t ms) { m_now += ms; }
    void Set(std::int64_t ms) { m_now = ms; }

private:
    std::atomic<std::int64_t> m_now{0};
};
