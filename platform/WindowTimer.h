#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

// One repeating timer of a window; destroying it stops it.
class WindowTimer
{
public:
    virtual ~WindowTimer() = default;
    // Starts firing every `intervalMs`, counted from now; a running timer starts over.
    virtual void Start(unsigned intervalMs) = 0;
};

// The source of window timers. The program uses Qt's timers; a test installs a ManualTimerClock and moves
// its time on by hand, so timed behaviour is tested without waiting.
class TimerClock
{
public:
    virtual ~TimerClock() = default;
    // A stopped timer whose ticks run `tick`; `context` is the object whose thread runs them.
    virtual std::unique_ptr<WindowTimer> CreateTimer(QObject* context, std::function<void()> tick) = 0;
};

// The clock new window timers come from.
TimerClock& CurrentTimerClock();

// Makes `clock` the current one while it lives. Timers made before keep their clock.
class ScopedTimerClock
{
public:
    explicit ScopedTimerClock(TimerClock& clock);
    ~ScopedTimerClock();
    ScopedTimerClock(const ScopedTimerClock&) = delete;
    ScopedTimerClock& operator=(const ScopedTimerClock&) = delete;

private:
    TimerClock* m_previous;
};

// A clock that moves only when told: Advance runs the ticks that fall due, in time order, on the calling
// thread (call it on the windows' thread).
class ManualTimerClock : public TimerClock
{
public:
    ManualTimerClock() = default;
    ~ManualTimerClock() override;
    ManualTimerClock(const ManualTimerClock&) = delete;
    ManualTimerClock& operator=(const ManualTimerClock&) = delete;

    std::unique_ptr<WindowTimer> CreateTimer(QObject* context, std::function<void()> tick) override;

    void Advance(std::int64_t ms);
    std::int64_t Now() const { return m_now; }
    // Timers that are started and not yet destroyed.
    int RunningTimers() const;

private:
    class Timer;
    friend class Timer;
    std::int64_t m_now = 0;
    std::vector<Timer*> m_timers;
};
