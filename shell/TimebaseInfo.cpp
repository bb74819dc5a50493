/*
 * Builds the grid settings of a timebase and the texts that display them. Build starts from the
 * built-in table and lays the stored settings over it. ComputeMinorsPerMajorChoices derives its
 * list from the timebase and the current minor interval, so it has to run again after either
 * changes.
 */
#include "shell/TimebaseInfo.h"

#include "platform/NumberText.h"

#include <cmath>

namespace
{

// Intervals are in milliseconds: {10, 500, 5, ...} means a minor line every 0.5 s and a major line
// every 2.5 s.
struct BuiltInTimebase
{
    int seconds;
    int minorInterval;
    int minorsPerMajor;
    std::vector<int> minorChoices;
};

const std::vector<BuiltInTimebase>& BuiltInTimebases()
{
    static const std::vector<BuiltInTimebase> table = {
        {1, 500, 1, {100, 250, 500}},
        {2, 500, 1, {100, 250, 500, 1000}},
        {5, 500, 5, {250, 500, 1000, 2500}},
        {10, 500, 5, {250, 500, 1000, 2500, 5000}},
        {15, 500, 5, {250, 500, 1000, 2500, 5000, 10000}},
        {20, 500, 5, {500, 1000, 2500, 5000, 10000}},
        {30, 500, 5, {500, 1000, 2500, 5000, 10000}},
        {60, 30000, 1, {1000, 2500, 5000, 10000, 30000}},
        {120, 30000, 1, {2500, 5000, 10000, 30000, 60000}},
        {180, 30000, 1, {2500, 5000, 10000, 30000, 60000}},
        {300, 30000, 1, {5000, 10000, 30000, 60000, 150000}},
        {600, 30000, 1, {10000, 30000, 60000, 150000, 300000}},
        {1200, 30000, 1, {30000, 60000, 150000, 300000, 600000}},
        {1800, 30000, 1, {30000, 60000, 150000, 300000, 600000}},
        {3600, 60000, 1, {60000, 150000, 300000, 600000, 1800000}},
    };
    return table;
}

// "%.2f" without trailing zeros and without a trailing point.
std::string ShortDecimal(double value)
{
    std::string text = FormatString("%.2f", value);
    // The format always leaves a decimal point, which stops the trimming before the whole part:
    // "10.00" becomes "10." and then "10", while "2.50" becomes "2.5".
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

} // namespace

CTimebaseInfo CTimebaseInfo::BuiltIn(int seconds)
{
    CTimebaseInfo info;
    info.m_nSeconds = seconds;
    for (const BuiltInTimebase& row : BuiltInTimebases())
    {
        if (row.seconds != seconds)
            continue;
        info.m_nMinorInterval = row.minorInterval;
        info.m_nMinorsPerMajor = row.minorsPerMajor;
        info.m_minorIntervalChoices = row.minorChoices;
    }
    return info;
}

CTimebaseInfo CTimebaseInfo::Build(int seconds)
{
    CTimebaseInfo info = BuiltIn(seconds);
    // Zero or a negative value counts as not stored and keeps the default.
    if (const int minor = GetTimebaseMinor(seconds); minor > 0)
        info.m_nMinorInterval = minor;
    if (const int major = GetTimebaseMajor(seconds); major > 0)
        info.m_nMinorsPerMajor = major;
    return info;
}

void CTimebaseInfo::ComputeMinorsPerMajorChoices()
{
    m_minorsPerMajorChoices.clear();
    // Four-byte reals, so that the counts agree with the other program's grid.
    const float page = static_cast<float>(m_nSeconds) * 1000.0f;
    // The factor 2 limits the count so that two major intervals still fit: 10 s at 500 ms gives
    // 10000 / 1000 = 10.
    const float whole = m_nMinorInterval > 0 ? std::floor(page / (static_cast<float>(m_nMinorInterval) * 2.0f)) : 0.0f;
    // The upper bound keeps the conversion to int defined for very large quotients.
    const int n = whole > 0.0f && whole < 1e6f ? static_cast<int>(whole) : 0;
    if (n <= 0)
    {
        m_minorsPerMajorChoices.push_back(1);
        return;
    }
    for (int i = 1; i <= n; ++i)
    {
        // For 10 s at 500 ms, count 4 gives 5 majors and is kept, count 3 gives 6.67 and is not;
        // the list becomes 1, 2, 4, 5, 10.
        const float majors = page / (static_cast<float>(m_nMinorInterval) * static_cast<float>(i));
        if (majors == std::floor(majors))
            m_minorsPerMajorChoices.push_back(i);
    }
}

std::string TimebaseText(int seconds)
{
    // The built-in timebases are either under a minute or whole minutes, so one unit is enough: 30
    // gives "30 s", 1200 gives "20 min" and 3600 gives "1 hr".
    if (const int rest = seconds % 60; rest > 0)
        return FormatString("%i s", rest);
    const int minutes = seconds / 60;
    if (minutes % 60 == 0)
        return FormatString("%i hr", minutes / 60);
    return FormatString("%i min", minutes);
}

std::string MinorIntervalText(int milliseconds)
{
    // 30000 gives "30 s" and 150000 gives "2.5 min"; the floating-point divisor keeps the
    // fraction.
    if (milliseconds >= 60000)
        return ShortDecimal(milliseconds / 60000.0) + " min";
    return ShortDecimal(milliseconds / 1000.0) + " s";
}

std::string MinorsPerMajorText(int count)
{
    return FormatString("%i", count);
}
