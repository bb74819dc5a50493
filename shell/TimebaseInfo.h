#pragma once

#include "foundation/SettingsAccessors.h"

#include <string>
#include <vector>

// The 15 timebases of the trace display, in seconds; row i of the timebase grid, entry i of the
// document's records and item i of the display's timebase choices all mean TimebaseTable[i].
inline constexpr const auto& TimebaseTable = kDisplayTimebases;

// One timebase's vertical grid: the time between minor grid lines and the number of minor intervals per
// major interval, with the choices offered for both.
class CTimebaseInfo
{
public:
    int m_nSeconds = 0;
    int m_nMinorInterval = -1;  // milliseconds
    int m_nMinorsPerMajor = -1;
    bool m_bModified = false;
    std::vector<int> m_minorIntervalChoices;  // milliseconds
    std::vector<int> m_minorsPerMajorChoices;

    // The built-in defaults and minor-interval choices of a timebase of the table, then the stored
    // settings: a stored minor interval or minors-per-major count above 0 replaces the default (it need
    // not be one of the choices). The minors-per-major choices are left empty.
    static CTimebaseInfo Build(int seconds);
    // The built-in record alone; a timebase outside the table keeps seconds and nothing else.
    static CTimebaseInfo BuiltIn(int seconds);

    // The counts for which a major interval divides the timebase exactly and at least two major intervals
    // fit on a page; just 1 when not even two minor intervals fit (or there is no minor interval).
    void ComputeMinorsPerMajorChoices();
};

// "30 s", "1 min", "1 hr".
std::string TimebaseText(int seconds);
// "0.25 s", "2.5 min": minutes from 60000 ms on, two decimals at most.
std::string MinorIntervalText(int milliseconds);
std::string MinorsPerMajorText(int count);
