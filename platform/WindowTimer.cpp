/*
 * Supplies repeating timers from a process-wide current clock, which is the Qt-backed one until a
 * scope swaps in another. Timers on the manual clock and the clock itself point at each other: a
 * started timer is listed in the clock, and whichever dies first unhooks itself from the other.
 * Ticks on that clock run inside Advance.
 */
#include "platform/WindowTimer.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>

namespace
{

class QtWindowTimer : public WindowTimer
{
public:
    QtWindowTimer(QObject* context, std::function<void()> tick) : m_timer(new QTimer(context))
    {
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(tick));
    }
    ~QtWindowTimer() override
    {
        // The timer may be killed from its own tick, so it goes away once that has returned.
        if (m_timer)
        {
            m_timer->stop();
            m_timer->deleteLater();
        }
    }
    void Start(unsigned intervalMs) override
    {
        // QTimer takes a signed int, so a larger interval is capped rather than turning negative.
        if (m_timer)
            m_timer->start(static_cast<int>(std::min<unsigned>(intervalMs, INT32_MAX)));
    }

private:
    // Becomes null when the context, the timer's parent, is destroyed first and deletes it.
    QPointer<QTimer> m_timer;
};

class QtTimerClock : public TimerClock
{
public:
    std::unique_ptr<WindowTimer> CreateTimer(QObject* context, std::function<void()> tick) override
    {
        return std::make_unique<QtWindowTimer>(context, std::move(tick));
    }
};

QtTimerClock g_qtClock;
std::atomic<TimerClock*> g_current{&g_qtClock};

} // namespace

TimerClock& CurrentTimerClock()
{
    return *g_current.load();
}

ScopedTimerClock::ScopedTimerClock(TimerClock& clock) : m_previous(g_current.exchange(&clock))
{
}

// Restores unconditionally, so nested scopes must end in reverse order of creation.
ScopedTimerClock::~ScopedTimerClock()
{
    g_current.store(m_previous);
}

class ManualTimerClock::Timer : public WindowTimer
{
public:
    Timer(ManualTimerClock& clock, std::function<void()> tick) : m_clock(&clock), m_tick(std::move(tick)) {}
    ~Timer() override
    {
        if (m_clock)
            std::erase(m_clock->m_timers, this);
    }

    void Start(unsigned intervalMs) override
    {
        if (!m_clock)
            return;
        // At least 1, since with a zero interval the due time would never pass the end and Advance
        // would loop forever.
        m_interval = std::max<unsigned>(intervalMs, 1);
        m_due = m_clock->m_now + m_interval;
        // A restart keeps the single existing entry.
        if (std::find(m_clock->m_timers.begin(), m_clock->m_timers.end(), this) == m_clock->m_timers.end())
            m_clock->m_timers.push_back(this);
    }

    // Null once the clock is gone; the timer then never fires.
    ManualTimerClock* m_clock;
    std::function<void()> m_tick;
    std::int64_t m_interval = 1;
    std::int64_t m_due = 0;
};

ManualTimerClock::~ManualTimerClock()
{
    for (Timer* timer : m_timers)
        timer->m_clock = nullptr;
}

std::unique_ptr<WindowTimer> ManualTimerClock::CreateTimer(QObject*, std::function<void()> tick)
{
    return std::make_unique<Timer>(*this, std::move(tick));
}

void ManualTimerClock::Advance(std::int64_t ms)
{
    const std::int64_t end = m_now + std::max<std::int64_t>(ms, 0);
    for (;;)
    {
        // A tick may start, restart or destroy timers, so the earliest one is looked up afresh each time.
        auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                     [](const Timer* a, const Timer* b) { return a->m_due < b->m_due; });
        if (next == m_timers.end() || (*next)->m_due > end)
            break;
        Timer* timer = *next;
        m_now = timer->m_due;
        // Moved on before the tick, so a Start inside it wins. With interval 10 started at 0,
        // Advance(25) ticks at 10 and 20, leaving 30 due.
        timer->m_due += timer->m_interval;
        // Copied because the tick may destroy its timer, and the stored function with it.
        const std::function<void()> tick = timer->m_tick;
        tick();
    }
    m_now = end;
}

int ManualTimerClock::RunningTimers() const
{
    return static_cast<int>(m_timers.size());
}
