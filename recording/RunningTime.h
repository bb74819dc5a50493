#pragma once

#include <cstdint>

// The readings of a running time (the recording time a note or a value is stamped with). The time is
// reckoned from the last whole seconds counted and the clock since, and the next count can come in behind
// that reckoning when the data arrives late; a reading never goes back behind one already given, it stays
// there until the time catches up. A new time line (a recording started, the device's blocks numbered
// afresh) starts the readings again: it is told by its number.
class CRunningTimeReadings
{
public:
    double Give(double seconds, std::uint32_t timeLine)
    {
        if (timeLine != m_timeLine || seconds > m_given)
        {
            m_timeLine = timeLine;
            m_given = seconds;
        }
        return m_given;
    }

private:
    std::uint32_t m_timeLine = 0;
    double m_given = 0;
};
