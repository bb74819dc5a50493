#pragma once

#include <array>
#include <string_view>

// One per-epoch value that the online analyses compute: its name, the key the analysis component knows it
// by, its scale and whether only devices of the ORYX family compute it.
struct SEpochValueRow
{
    std::string_view m_name;
    std::string_view m_config;
    float m_lower = 0;
    float m_upper = 20;
    bool m_familyOnly = true;
};

// The six epoch values, in the order the analysis bar adds them to the channel list and the trend graph
// grid offers them. None has a unit.
inline constexpr std::array<SEpochValueRow, 6> EpochValueTable = {{
    {"AI (Last hour)", "ORYX_LASTHOURAI", 0, 20, true},
    {"AI (Total)", "ORYX_TOTALAI", 0, 20, true},
    {"AHI (Last hour)", "ORYX_LASTHOURAHI", 0, 20, true},
    {"AHI (Total)", "ORYX_TOTALAHI", 0, 20, true},
    {"RDI (Last hour)", "ORYX_LASTHOURRDI", 0, 20, true},
    {"RDI (Total)", "ORYX_TOTALRDI", 0, 20, true},
}};
